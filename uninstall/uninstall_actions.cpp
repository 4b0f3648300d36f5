/*
 * Decides an uninstall executable's role, checks the list file Setup writes, and removes only the
 * listed paths that match files or entries Setup makes in known folders. The launcher copies
 * itself, the list and an origin file into a fresh private folder under the temp root. In that
 * copy, AllowedFoldersFor reads the origin file back to learn the installation folder. LoadList
 * bounds the list's size, line count and line length, requires the marker as its first line, and
 * refuses the whole list at the first path RefusalFor rejects. RemoveInstalledPath checks each
 * path again before unlinking it, and DeleteMenuGroupIfEmpty removes the menu group folder only
 * once it is empty.
 */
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

// canonicalFilePath gives an empty string for a path that does not exist, which SameFolder uses to
// fall back to comparing spellings.
QString Canonical(const QString& path) { return QFileInfo(path).canonicalFilePath(); }

// The same folder, by its clean spelling or, where both exist, by where it really is.
bool SameFolder(const QString& a, const QString& b) {
  // An empty or relative side never matches, so an unset allowed folder matches nothing.
  if (a.isEmpty() || b.isEmpty() || !QDir::isAbsolutePath(a) || !QDir::isAbsolutePath(b)) return false;
  const QString ca = Canonical(a), cb = Canonical(b);
  // Canonical forms are used only when both paths exist; if either is missing, the cleaned
  // spellings are compared, so "/opt/fw/x/.." equals "/opt/fw".
  if (!ca.isEmpty() && !cb.isEmpty()) return ca == cb;
  return QDir::cleanPath(a) == QDir::cleanPath(b);
}

enum class Kind { None, InstalledFile, Entry };

// What a listed path is: one of the installation's files, one of its entries, or
// nothing the installation makes.
Kind KindOf(const QString& clean, const AllowedFolders& allowed) {
  const QFileInfo info(clean);
  const QString name = info.fileName();
  const QString folder = info.absolutePath();
  // The file must sit directly in the installation folder, since folder is the file's own parent;
  // a file of that name in a subfolder is None.
  if (setup::InstalledFileNames().contains(name) && SameFolder(folder, allowed.installation)) {
    return Kind::InstalledFile;
  }
  if (name == setup::DesktopEntryFileName() && SameFolder(folder, allowed.desktop)) return Kind::Entry;
  // Menu entries count only inside kMenuGroup under an absolute applications folder, so a cleared
  // applications folder turns every menu entry into None.
  if (setup::MenuEntryFileNames().contains(name) && QDir::isAbsolutePath(allowed.applications) &&
      SameFolder(folder, allowed.applications + QLatin1Char('/') + QString::fromLatin1(platform::kMenuGroup))) {
    return Kind::Entry;
  }
  return Kind::None;
}

}  // namespace

Role RoleForName(const QString& executable_file_name) {
  // Only the exact name "Uninstall" plus the suffix is the launcher; any other name, "uninstall"
  // included, is the remover.
  return executable_file_name == ExecutableName("Uninstall") ? Role::Launcher : Role::Remover;
}

bool MainProgramRunning(qint64 self_pid, const QString& proc_root) {
  const QString setup = ExecutableName("FramewellSetup");
  for (const platform::PROCESSENTRY32& p : platform::ProcessSnapshot(proc_root)) {
    // Its own process and Setup are skipped; any other process whose name contains "Framewell",
    // case and all, counts as running.
    if (p.th32ProcessID == self_pid || p.szExeFile == setup) continue;
    if (p.szExeFile.contains(QLatin1String("Framewell"), Qt::CaseSensitive)) return true;
  }
  return false;
}

std::optional<QString> CopyToPrivateFolder(const QString& executable, const QString& list,
                                           const QString& install_folder,
                                           const QString& temp_root) {
  QByteArray pattern = QFile::encodeName(temp_root + QStringLiteral("/Framewell-uninstall-XXXXXX"));
  // mkdtemp replaces the XXXXXX in pattern's own buffer, so pattern then names the created folder,
  // which is made with mode 0700.
  if (::mkdtemp(pattern.data()) == nullptr) return std::nullopt;
  const QString folder = QFile::decodeName(pattern) + QLatin1Char('/');
  const QString copy = folder + ExecutableName(kTempCopyName);
  if (!QFile::copy(executable, copy)) return std::nullopt;
  // Permission bits are carried over so the copy stays executable.
  QFile::setPermissions(copy, QFile::permissions(executable));
  // A missing or unreadable list is the copy's to report; one that is not a regular
  // file of a list's size is not copied (a pipe would never end).
  if (CheckListFile(list) == ListStatus::Ok) {
    QFile::copy(list, folder + QString::fromLatin1(setup::kUninstallListName));
  }
  // The origin file's first line is the installation folder, which AllowedFoldersFor reads back in
  // the copy; without it the copy would treat the temporary folder as the installation.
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
    // Without an origin file, as in a form started in place, installation stays the executable's
    // own folder.
    allowed.installation = QString::fromUtf8(origin.readLine()).trimmed();
  }
  return allowed;
}

QString RefusalFor(const QString& path, const AllowedFolders& allowed) {
  if (!QDir::isAbsolutePath(path)) return QStringLiteral("not a full path");
  const QString clean = QDir::cleanPath(path);

  struct stat st {};
  const QByteArray native = QFile::encodeName(clean);
  // lstat judges a link as the link itself. A missing path passes these checks and is judged by
  // its name and folder only.
  const bool exists = ::lstat(native.constData(), &st) == 0;
  if (exists && S_ISDIR(st.st_mode)) return QStringLiteral("a folder");
  if (exists && !S_ISREG(st.st_mode) && !S_ISLNK(st.st_mode)) {
    return QStringLiteral("neither a file nor a link");
  }
  // Judged by the folder that really holds it (SameFolder), so a link on the way
  // cannot carry the removal out of the installation's folders.
  if (KindOf(clean, allowed) == Kind::None) {
    return QStringLiteral("not a file or entry Setup makes");
  }
  return {};
}

ListStatus CheckListFile(const QString& list_path) {
  struct stat st {};
  if (::stat(QFile::encodeName(list_path).constData(), &st) != 0 || !S_ISREG(st.st_mode)) {
    return ListStatus::Unreadable;
  }
  // A size exactly kMaxListBytes is Ok; one byte more is TooLarge.
  return st.st_size > kMaxListBytes ? ListStatus::TooLarge : ListStatus::Ok;
}

LoadedList LoadList(const QString& list_path, const AllowedFolders& allowed) {
  LoadedList result;
  result.status = CheckListFile(list_path);
  if (result.status != ListStatus::Ok) return result;
  result.status = ListStatus::Unreadable;
  QFile file(list_path);
  if (!file.open(QIODevice::ReadOnly)) return result;
  // Read no further than the bound, whatever the file has grown to since.
  const QByteArray bytes = file.read(kMaxListBytes + 1);
  if (file.error() != QFileDevice::NoError) return result;
  if (bytes.size() > kMaxListBytes) {
    result.status = ListStatus::TooLarge;
    return result;
  }
  QString text = QString::fromUtf8(bytes);
  // CRLF is replaced before a lone CR, so "a\r\nb" splits into two lines rather than three.
  text.replace(QLatin1String("\r\n"), QLatin1String("\n"));
  text.replace(QLatin1Char('\r'), QLatin1Char('\n'));
  QStringList lines = text.split(QLatin1Char('\n'));
  // Dropping the empty piece after a final newline keeps line_count to real lines: "M\r\n/a\r\n"
  // gives ["M", "/a"], count 2.
  if (text.endsWith(QLatin1Char('\n'))) lines.removeLast();
  result.line_count = static_cast<int>(lines.size());
  if (lines.size() > kMaxListLines) {
    result.status = ListStatus::TooLarge;
    return result;
  }
  for (const QString& line : lines) {
    if (line.toUtf8().size() > kMaxListLineBytes) {
      result.status = ListStatus::TooLarge;
      return result;
    }
  }
  if (lines.isEmpty() || lines.first() != QLatin1String(setup::kUninstallMarker)) {
    result.status = ListStatus::NoMarker;
    return result;
  }
  for (qsizetype i = 1; i < lines.size(); ++i) {
    const QString& line = lines[i];
    // Blank lines are skipped rather than refused.
    if (line.isEmpty()) continue;
    const QString why = RefusalFor(line, allowed);
    if (!why.isEmpty()) {
      result.status = ListStatus::Refused;
      result.reason = QStringLiteral("line %1 \"%2\": %3").arg(i + 1).arg(line, why);
      // Clearing paths makes a refused list remove nothing at all, not the paths before the bad
      // line.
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
  // A missing path, a folder or any other kind returns false without an unlink.
  if (!S_ISREG(st.st_mode) && !S_ISLNK(st.st_mode)) return false;
  return ::unlink(native.constData()) == 0;  // unlink removes a link, not its target
}

bool RemoveInstalledPath(const QString& path, const AllowedFolders& allowed) {
  // The same checks as at load time are made again just before removal, since the path may have
  // changed since LoadList.
  if (!RefusalFor(path, allowed).isEmpty()) return false;
  const QString clean = QDir::cleanPath(path);
  // An entry in an allowed folder is removed only if EntryIsOurs matches it to this installation
  // and home page.
  if (KindOf(clean, allowed) == Kind::Entry &&
      !setup::EntryIsOurs(clean, allowed.installation, allowed.home_page)) {
    return false;  // the user's own file of that name, or an entry of another installation
  }
  return RemoveListedPath(clean);
}

bool CanReachMenuGroup(const QString& applications) { return QDir::isAbsolutePath(applications); }

void DeleteMenuGroupIfEmpty(const QString& applications) {
  if (!CanReachMenuGroup(applications)) return;
  const QByteArray group = QFile::encodeName(
      QDir::cleanPath(applications + QLatin1Char('/') + QString::fromLatin1(platform::kMenuGroup)));
  ::rmdir(group.constData());  // fails, and keeps the folder, while anything is left in it
}

}  // namespace fw::uninstall
