#include "platform/user_folders.h"

#include <QDir>
#include <QStandardPaths>
#include <unistd.h>

namespace fw::platform {

namespace {
QString Clean(const QString& path) {
  if (path.isEmpty()) return {};
  return QDir::cleanPath(path);
}
}  // namespace

bool IsUserAnAdmin() { return ::geteuid() == 0; }

QString DocumentsFolder() {
  return Clean(QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation));
}

QString DesktopFolder() {
  return Clean(QStandardPaths::writableLocation(QStandardPaths::DesktopLocation));
}

QString ProgramsFolder() {
  if (IsUserAnAdmin()) return QStringLiteral("/usr/local/share/applications");
  const QString folder =
      Clean(QStandardPaths::writableLocation(QStandardPaths::ApplicationsLocation));
  // Without a home folder Qt answers with a relative path; that is no place to write.
  return QDir::isAbsolutePath(folder) ? folder : QString();
}

}  // namespace fw::platform
