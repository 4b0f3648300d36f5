#include "setup/install_actions.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <cerrno>
#include <stdexcept>
#include <sys/stat.h>

#include "platform/atomic_file.h"
#include "platform/paths.h"
#include "platform/resources.h"
#include "platform/shell_link.h"
#include "platform/user_folders.h"

#ifndef FW_HOME_PAGE
#define FW_HOME_PAGE "https://www.example.org/framewell/"
#endif

namespace fw::setup {

namespace {

const QString kSuffix = QString::fromLatin1(platform::kExecutableSuffix);
const QString kIconResource = QStringLiteral(":/setup-icon/app_icon.svg");
const QString kLinkExt = QString::fromLatin1(platform::kLinkExtension);

mode_t Umask() {
  const mode_t mask = ::umask(0);
  ::umask(mask);
  return mask;
}

// Writes payload n to `path` through a file beside it, so an earlier installation's
// file (even a running program) is replaced whole or not at all.
bool WritePayload(int n, const QString& path) {
  const QString resource = platform::FindResource(PayloadResourceName(n), PayloadResourceType(n));
  if (resource.isEmpty()) return false;
  QFile in(resource);
  if (!in.open(QIODevice::ReadOnly)) return false;
  try {
    platform::AtomicFile file(QFile::encodeName(path).toStdString());
    QFile out(QFile::decodeName(file.temp_path().c_str()));
    if (!out.open(QIODevice::WriteOnly)) return false;
    constexpr qint64 kChunk = 1 << 20;
    while (!in.atEnd()) {
      const QByteArray chunk = in.read(kChunk);
      if (chunk.isEmpty() && !in.atEnd()) return false;
      if (out.write(chunk) != chunk.size()) return false;
    }
    if (!out.flush()) return false;
    const mode_t mode = (PayloadIsProgram(n) ? 0777 : 0666) & ~Umask();
    if (::fchmod(out.handle(), mode) != 0) return false;
    out.close();
    file.commit();
  } catch (const std::runtime_error&) {
    return false;
  }
  return true;
}

// Writes the icon the entries show; false when it cannot be written.
bool WriteIcon(const QString& path) {
  QFile in(kIconResource);
  if (!in.open(QIODevice::ReadOnly)) return false;
  const QByteArray bytes = in.readAll();
  try {
    platform::write_file_atomically(QFile::encodeName(path).toStdString(), bytes.constData(),
                                    static_cast<std::size_t>(bytes.size()));
  } catch (const std::runtime_error&) {
    return false;
  }
  return true;
}

enum class Placed { Made, Declined, Failed };

bool AnotherInstallationsEntry(const QString& path, const platform::DesktopEntryInfo& entry);

// Puts an entry under its final name. A free name is taken without replacing
// anything that appears there meanwhile; an entry this installation made earlier is
// replaced; a file (or link) of someone else's only when the observer agrees; a
// folder or anything else never.
Placed PlaceEntry(const QString& path, const platform::ShellLink& link, bool executable,
                  const QString& destination, const QString& home_page, InstallObserver& observer) {
  struct stat st {};
  if (::lstat(QFile::encodeName(path).constData(), &st) != 0) {
    if (errno != ENOENT) return Placed::Failed;
    return platform::SaveNewShellLink(path, link, executable) ? Placed::Made : Placed::Failed;
  }
  if (!S_ISREG(st.st_mode) && !S_ISLNK(st.st_mode)) return Placed::Failed;
  const auto entry = platform::ReadDesktopEntry(path);
  const bool setups = EntryIsOurs(path, destination, home_page) ||
                      (entry && AnotherInstallationsEntry(path, *entry));
  if (!setups && !observer.ReplaceForeignFile(path)) {
    return Placed::Declined;
  }
  return platform::SaveShellLink(path, link, executable) ? Placed::Made : Placed::Failed;
}

bool Inside(const QString& path, const QString& folder) {
  const QString f = QDir::cleanPath(folder);
  if (f.isEmpty() || !QDir::isAbsolutePath(f)) return false;
  const QString p = QDir::cleanPath(path);
  return f == QLatin1String("/") ? p.size() > 1 : p.startsWith(f + QLatin1Char('/'));
}

}  // namespace

QString PayloadFileName(int n) {
  switch (n) {
    case 1: return HelpFileName();
    case 2: return ProgramFileName();
    case 3: return UninstallFileName();
    default: return {};
  }
}

QString PayloadResourceType(int n) { return QStringLiteral("%1a").arg(n); }
QString PayloadResourceName(int n) { return QStringLiteral("a%1").arg(n); }
bool PayloadIsProgram(int n) { return n == 2 || n == 3; }

QString ProgramFileName() { return QStringLiteral("Framewell") + kSuffix; }
QString UninstallFileName() { return QStringLiteral("Uninstall") + kSuffix; }
QString HelpFileName() { return QStringLiteral("Framewell HELP.html"); }

QString IconFileName() { return QStringLiteral("Framewell.svg"); }

QStringList InstalledFileNames() {
  return {HelpFileName(), ProgramFileName(), UninstallFileName(), QString::fromLatin1(kSettingsFileName),
          IconFileName(), QString::fromLatin1(kUninstallListName)};
}

QString DesktopEntryFileName() { return ProgramFileName() + kLinkExt; }

QStringList MenuEntryFileNames() {
  return {QStringLiteral("Framewell on the Web") + kLinkExt, QStringLiteral("Uninstall") + kLinkExt,
          QStringLiteral("Framewell Help") + kLinkExt, QStringLiteral("Framewell") + kLinkExt};
}

QString HomePage() { return QStringLiteral(FW_HOME_PAGE); }

namespace {

// The program an application entry starts, or the document it opens; empty for
// anything else.
QString EntryTarget(const platform::DesktopEntryInfo& entry) {
  if (entry.type != QLatin1String("Application") || entry.exec.isEmpty()) return {};
  // A document is handed to the desktop's opener: the document is what it names.
  const bool opener = entry.exec.first() == QLatin1String("xdg-open");
  if (opener && entry.exec.size() != 2) return {};
  const QString target = opener ? entry.exec[1] : entry.exec.first();
  return QDir::isAbsolutePath(target) ? QDir::cleanPath(target) : QString();
}

// Whether another installation made the entry at `path` and still accounts for it:
// the folder of the entry's program holds an installed-file list naming it.
bool AnotherInstallationsEntry(const QString& path, const platform::DesktopEntryInfo& entry) {
  const QString target = EntryTarget(entry);
  if (target.isEmpty()) return false;
  QFile list(QFileInfo(target).absolutePath() + QLatin1Char('/') + QString::fromLatin1(kUninstallListName));
  if (QFileInfo(list.fileName()).size() > 64 * 1024 || !QFileInfo(list.fileName()).isFile() ||
      !list.open(QIODevice::ReadOnly)) {
    return false;
  }
  const QStringList lines = QString::fromUtf8(list.read(64 * 1024)).split(QStringLiteral("\r\n"));
  return lines.value(0) == QLatin1String(kUninstallMarker) && lines.contains(path);
}

}  // namespace

bool EntryIsOurs(const QString& path, const QString& installation, const QString& home_page) {
  const auto entry = platform::ReadDesktopEntry(path);
  if (!entry) return false;
  if (entry->type == QLatin1String("Link")) return !home_page.isEmpty() && entry->url == home_page;
  const QString target = EntryTarget(*entry);
  return !target.isEmpty() && Inside(target, installation);
}

qint64 InstalledBytes() {
  qint64 total = QFileInfo(kIconResource).size();
  for (int n = 1; n <= kPayloadCount; ++n) {
    const QString resource = platform::FindResource(PayloadResourceName(n), PayloadResourceType(n));
    if (!resource.isEmpty()) total += QFileInfo(resource).size();
  }
  return total;
}

QString RecommendedDestination() {
  return platform::DocumentsFolder() + QStringLiteral("/Framewell");
}

InstallRequest RequestFor(const QString& destination, bool desktop_icon) {
  return {.destination = destination,
          .desktop_icon = desktop_icon,
          .desktop_folder = platform::DesktopFolder(),
          .programs_folder = platform::ProgramsFolder(),
          .home_page = HomePage()};
}

void CreateShortcut(const QString& target, const QString& link_path) {
  if (!link_path.endsWith(kLinkExt, Qt::CaseInsensitive)) {
    throw std::runtime_error(kLinkExtensionError);
  }
  const QFileInfo info(target);
  const bool local = QDir::isAbsolutePath(target);
  const platform::ShellLink link{
      .target = target,
      .working_directory = local ? info.absolutePath() : QString()};
  if (!platform::SaveShellLink(link_path, link)) {
    throw std::runtime_error("Cannot write " + QFile::encodeName(link_path).toStdString());
  }
}

QByteArray ListFileBytes(const QStringList& lines) {
  QByteArray bytes;
  for (const QString& line : lines) bytes += line.toUtf8() + "\r\n";
  return bytes;
}

InstallResult Install(const InstallRequest& request, InstallObserver& observer,
                      QStringList* list_out) {
  // The list names full paths, which the uninstaller checks; a relative folder would
  // depend on where Setup happened to be started.
  const QString& typed = request.destination;
  if (typed.isEmpty() || !QDir::isAbsolutePath(typed)) return InstallResult::FolderFailed;
  if (!QFileInfo(typed).isDir() && !QDir().mkpath(typed)) return InstallResult::FolderFailed;
  if (!QFileInfo(typed).isDir()) return InstallResult::FolderFailed;

  observer.Started(typed);
  const QString destination =
      typed.endsWith(QLatin1Char('/')) ? typed : typed + QLatin1Char('/');
  QStringList list{QString::fromLatin1(kUninstallMarker)};

  for (int n = 1; n <= kPayloadCount; ++n) {
    observer.BeforePayload(n);
    const QString path = destination + PayloadFileName(n);
    if (!WritePayload(n, path)) return InstallResult::PayloadDamaged;
    list << path;
    observer.PayloadWritten(n, path);
  }
  list << destination + QString::fromLatin1(kSettingsFileName);

  // The icon the entries show; without it they show the desktop's default one.
  const QString icon_path = destination + IconFileName();
  const bool icon = WriteIcon(icon_path);
  if (icon) list << icon_path;
  const QString program_icon = icon ? icon_path : QString();
  const QString categories = QString::fromLatin1(kEntryCategories);

  if (request.desktop_icon) {
    const QString entry = request.desktop_folder + QLatin1Char('/') + DesktopEntryFileName();
    const platform::ShellLink link{.target = destination + ProgramFileName(),
                                   .working_directory = destination,
                                   .icon = program_icon,
                                   .categories = categories};
    switch (PlaceEntry(entry, link, /*executable=*/true, destination, request.home_page, observer)) {
      case Placed::Made: list << entry; break;
      case Placed::Failed: observer.Beep(); break;
      case Placed::Declined: break;
    }
  }

  // The menu folder: without a Programs folder there is nowhere to make it.
  const QString menu = request.programs_folder.isEmpty()
                           ? QString()
                           : request.programs_folder + QLatin1Char('/') +
                                 QString::fromLatin1(platform::kMenuGroup) + QLatin1Char('/');
  if (menu.isEmpty() || !QDir().mkpath(menu)) {
    observer.StartMenuFolderFailed();
  } else {
    // Made in this order; listed in the order program, help, uninstaller, web page.
    const QStringList names = MenuEntryFileNames();
    const QString targets[] = {request.home_page, destination + UninstallFileName(),
                               destination + HelpFileName(), destination + ProgramFileName()};
    const QString icons[] = {QString(), program_icon, QStringLiteral("help-browser"), program_icon};
    QStringList made;
    for (int i = 0; i < 4; ++i) {
      const QString path = menu + names[i];
      const bool local = QDir::isAbsolutePath(targets[i]);
      const platform::ShellLink link{
          .target = targets[i],
          .working_directory = local ? QFileInfo(targets[i]).absolutePath() : QString(),
          .icon = icons[i],
          .categories = local ? categories : QString()};
      const Placed placed = PlaceEntry(path, link, /*executable=*/false, destination, request.home_page, observer);
      if (placed == Placed::Failed) break;  // the step ends here, as any error ends it
      if (placed == Placed::Made) made.prepend(path);
    }
    // Only what was made is listed, so that the uninstaller removes nothing else.
    list << made;
  }

  const QString list_path = destination + QString::fromLatin1(kUninstallListName);
  list << list_path;
  const QByteArray bytes = ListFileBytes(list);
  try {
    platform::write_file_atomically(QFile::encodeName(list_path).toStdString(), bytes.constData(),
                                    static_cast<std::size_t>(bytes.size()));
  } catch (const std::runtime_error&) {
    // The payload is in place; without its list the installation cannot be undone.
    return InstallResult::PayloadDamaged;
  }
  if (list_out) *list_out = list;
  return InstallResult::Installed;
}

}  // namespace fw::setup
