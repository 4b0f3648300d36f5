#include "uninstall/uninstall_actions.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <sys/stat.h>

#include "platform/paths.h"
#include "platform/processes.h"
#include "platform/user_folders.h"
#include "setup/install_actions.h"

namespace fw::uninstall {

namespace {

QString ExecutableName(const char* base) {
  return QString::fromLatin1(base) + QString::fromLatin1(platform::kExecutableSuffix);
}

// `path` lies strictly inside `root` (both clean and absolute).
bool Inside(const QString& path, const QString& root) {
  if (root.isEmpty()) return false;
  if (root == QLatin1String("/")) return path.size() > 1;
  return path.startsWith(root + QLatin1Char('/'));
}

// `path` is `root` or lies inside it.
bool WithinOrAt(const QString& path, const QString& root) {
  return !root.isEmpty() && (path == root || Inside(path, root));
}

QString Canonical(const QString& path) { return QFileInfo(path).canonicalFilePath(); }

}  // namespace

Role RoleForName(const QString& executable_file_name) {
  return executable_file_name == ExecutableName("Uninstall") ? Role::Launcher : Role::Remover;
}

bool MainProgramRunning(qint64 self_pid, const QString& proc_root) {
  const QString setup = ExecutableName("FramewellSetup");
  for (const platform::PROCESSENTRY32& p : platform::ProcessSnapshot(proc_root)) {
    if (p.th32ProcessID == self_pid || p.szExeFile == setup) continue;
    if (p.szExeFile.contains(QLatin1String("Framewell"), Qt::CaseSensitive)) return true;
  }
  return false;
}

std::optional<QString> CopyToPrivateFolder(const QString& executable, const QString& list,
                                           const QString& install_folder,
                                           const QString& temp_root) {
  QByteArray pattern = QFile::encodeName(temp_root + QStringLiteral("/Framewell-uninstall-XXXXXX"));
  if (::mkdtemp(pattern.data()) == nullptr) return std::nullopt;
  const QString folder = QFile::decodeName(pattern) + QLatin1Char('/');
  const QString copy = folder + ExecutableName(kTempCopyName);
  if (!QFile::copy(executable, copy)) return std::nullopt;
  QFile::setPermissions(copy, QFile::permissions(executable));
  // A missing list is the copy's to report.
  QFile::copy(list, folder + QString::fromLatin1(setup::kUninstallListName));
  QFile origin(folder + QString::fromLatin1(kOriginFileName));
  if (!origin.open(QIODevice::WriteOnly)) return std::nullopt;
  origin.write(install_folder.toUtf8() + "\n");
  return copy;
}

AllowedFolders AllowedFoldersFor(const QString& exe_dir) {
  AllowedFolders allowed{.installation = exe_dir,
                         .desktop = platform::DesktopFolder(),
                         .applications = platform::ProgramsFolder()};
  QFile origin(exe_dir + QLatin1Char('/') + QString::fromLatin1(kOriginFileName));
  if (origin.open(QIODevice::ReadOnly)) {
    allowed.installation = QString::fromUtf8(origin.readLine()).trimmed();
  }
  return allowed;
}

QString RefusalFor(const QString& path, const AllowedFolders& allowed) {
  if (!QDir::isAbsolutePath(path)) return QStringLiteral("not a full path");
  const QString clean = QDir::cleanPath(path);
  QStringList roots;
  for (const QString& r : {allowed.installation, allowed.desktop, allowed.applications}) {
    if (QDir::isAbsolutePath(r)) roots << QDir::cleanPath(r);
  }

  struct stat st {};
  const QByteArray native = QFile::encodeName(clean);
  const bool exists = ::lstat(native.constData(), &st) == 0;
  if (exists && S_ISDIR(st.st_mode)) return QStringLiteral("a folder");
  if (exists && !S_ISREG(st.st_mode) && !S_ISLNK(st.st_mode)) {
    return QStringLiteral("neither a file nor a link");
  }

  // Judged by where the folder holding it really is: a link on the way that leads out
  // of the allowed folders must not carry the removal with it, and a folder reached
  // through another spelling of its path is still the same folder.
  const QString real_parent = Canonical(QFileInfo(clean).absolutePath());
  for (const QString& root : roots) {
    const QString real_root = Canonical(root);
    if (real_parent.isEmpty()) {
      // No such folder, so nothing to remove; it must still be named inside.
      if (Inside(clean, root) || (!real_root.isEmpty() && Inside(clean, real_root))) return {};
    } else if (!real_root.isEmpty() && WithinOrAt(real_parent, real_root)) {
      return {};
    }
  }
  return QStringLiteral("outside the installation, desktop and applications folders");
}

LoadedList LoadList(const QString& list_path, const AllowedFolders& allowed) {
  LoadedList result;
  QFile file(list_path);
  if (!file.open(QIODevice::ReadOnly)) return result;
  QString text = QString::fromUtf8(file.readAll());
  if (file.error() != QFileDevice::NoError) return result;
  text.replace(QLatin1String("\r\n"), QLatin1String("\n"));
  text.replace(QLatin1Char('\r'), QLatin1Char('\n'));
  QStringList lines = text.split(QLatin1Char('\n'));
  if (text.endsWith(QLatin1Char('\n'))) lines.removeLast();
  result.line_count = static_cast<int>(lines.size());
  if (lines.isEmpty() || lines.first() != QLatin1String(setup::kUninstallMarker)) {
    result.status = ListStatus::NoMarker;
    return result;
  }
  for (qsizetype i = 1; i < lines.size(); ++i) {
    const QString& line = lines[i];
    if (line.isEmpty()) continue;
    const QString why = RefusalFor(line, allowed);
    if (!why.isEmpty()) {
      result.status = ListStatus::Refused;
      result.reason = QStringLiteral("line %1 \"%2\": %3").arg(i + 1).arg(line, why);
      result.paths.clear();
      return result;
    }
    result.paths << line;
  }
  result.status = ListStatus::Ok;
  return result;
}

bool RemoveListedPath(const QString& path) {
  const QByteArray native = QFile::encodeName(QDir::cleanPath(path));
  struct stat st {};
  if (::lstat(native.constData(), &st) != 0) return false;
  if (!S_ISREG(st.st_mode) && !S_ISLNK(st.st_mode)) return false;
  return ::unlink(native.constData()) == 0;  // unlink removes a link, not its target
}

bool CanReachMenuGroup(const QString& applications) { return QDir::isAbsolutePath(applications); }

void DeleteMenuGroupIfEmpty(const QString& applications) {
  if (!CanReachMenuGroup(applications)) return;
  const QByteArray group = QFile::encodeName(
      QDir::cleanPath(applications + QLatin1Char('/') + QString::fromLatin1(platform::kMenuGroup)));
  ::rmdir(group.constData());  // fails, and keeps the folder, while anything is left in it
}

}  // namespace fw::uninstall
