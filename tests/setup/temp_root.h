// A temporary root for installing into: HOME and the XDG folders point into a fresh
// temporary folder for the test's lifetime, so the installer's and uninstaller's
// desktop, documents and applications folders are the test's own.
#pragma once

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <gtest/gtest.h>
#include <map>
#include <optional>
#include <string>

#include "setup/install_actions.h"
#include "uninstall/uninstall_actions.h"

namespace fwtest {

class TempRoot : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(dir_.isValid());
    root = dir_.path();
    for (const char* sub : {"home", "config", "data", "cache", "runtime", "home/Desk top"}) {
      ASSERT_TRUE(QDir().mkpath(root + QLatin1Char('/') + QLatin1String(sub)));
    }
    QFile::setPermissions(root + QStringLiteral("/runtime"),
                          QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    Set("HOME", root + QStringLiteral("/home"));
    Set("XDG_CONFIG_HOME", root + QStringLiteral("/config"));
    Set("XDG_DATA_HOME", root + QStringLiteral("/data"));
    Set("XDG_CACHE_HOME", root + QStringLiteral("/cache"));
    Set("XDG_RUNTIME_DIR", root + QStringLiteral("/runtime"));
    // A desktop folder with a space in its name, as user-dirs.dirs may give it.
    QFile dirs(root + QStringLiteral("/config/user-dirs.dirs"));
    ASSERT_TRUE(dirs.open(QIODevice::WriteOnly));
    dirs.write("XDG_DESKTOP_DIR=\"$HOME/Desk top\"\n");
    dirs.close();
    desktop = root + QStringLiteral("/home/Desk top");
    applications = root + QStringLiteral("/data/applications");
  }

  void TearDown() override {
    for (auto& [name, old] : saved_) {
      if (old) qputenv(name.c_str(), *old);
      else qunsetenv(name.c_str());
    }
  }

  // The request the wizard makes, with the menu's Programs folder kept inside the
  // root even when the tests run as root (whose Programs folder is system-wide).
  fw::setup::InstallRequest Request(const QString& destination, bool desktop_icon = true) const {
    fw::setup::InstallRequest r = fw::setup::RequestFor(destination, desktop_icon);
    r.programs_folder = applications;
    return r;
  }

  fw::uninstall::AllowedFolders Allowed(const QString& installation) const {
    return {.installation = installation, .desktop = desktop, .applications = applications};
  }

  QString Path(const QString& relative) const { return root + QLatin1Char('/') + relative; }

  QString root, desktop, applications;

 private:
  void Set(const char* name, const QString& value) {
    if (!saved_.count(name)) {
      saved_[name] = qEnvironmentVariableIsSet(name) ? std::optional<QByteArray>(qgetenv(name))
                                                     : std::nullopt;
    }
    qputenv(name, QFile::encodeName(value));
  }

  QTemporaryDir dir_;
  std::map<std::string, std::optional<QByteArray>> saved_;
};

inline QByteArray ReadAll(const QString& path) {
  QFile f(path);
  return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

inline bool WriteAll(const QString& path, const QByteArray& bytes) {
  QFile f(path);
  return f.open(QIODevice::WriteOnly) && f.write(bytes) == bytes.size();
}

inline bool Exists(const QString& path) {
  return QFileInfo(path).exists() || QFileInfo(path).isSymLink();
}

}  // namespace fwtest
