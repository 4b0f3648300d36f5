#include "setup/install_actions.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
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

// The desktop entry is saved under a name without extension and then moved to its
// ".desktop" name, so an earlier entry of that name is replaced only by a whole one.
// Returns false when the move fails.
bool MakeDesktopEntry(const QString& desktop_folder, const QString& destination,
                      const QString& entry_path) {
  const QString saved = desktop_folder + QStringLiteral("/") + ProgramFileName();
  platform::SaveShellLink(saved,
                          {.target = destination + ProgramFileName(),
                           .working_directory = destination},
                          /*executable=*/true);
  QFile::remove(entry_path);
  return QFile::rename(saved, entry_path);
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

QString RecommendedDestination() {
  return platform::DocumentsFolder() + QStringLiteral("/Framewell");
}

InstallRequest RequestFor(const QString& destination, bool desktop_icon) {
  return {.destination = destination,
          .desktop_icon = desktop_icon,
          .desktop_folder = platform::DesktopFolder(),
          .programs_folder = platform::ProgramsFolder(),
          .home_page = QStringLiteral(FW_HOME_PAGE)};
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

  if (request.desktop_icon) {
    const QString entry =
        request.desktop_folder + QLatin1Char('/') + ProgramFileName() + kLinkExt;
    if (!MakeDesktopEntry(request.desktop_folder, destination, entry)) observer.Beep();
    list << entry;
  }

  // The menu folder: without a Programs folder there is nowhere to make it.
  const QString menu = request.programs_folder.isEmpty()
                           ? QString()
                           : request.programs_folder + QLatin1Char('/') +
                                 QString::fromLatin1(platform::kMenuGroup) + QLatin1Char('/');
  if (menu.isEmpty() || !QDir().mkpath(menu)) {
    observer.StartMenuFolderFailed();
  } else {
    const QString web = menu + QStringLiteral("Framewell on the Web") + kLinkExt;
    const QString uninstall = menu + QStringLiteral("Uninstall") + kLinkExt;
    const QString help = menu + QStringLiteral("Framewell Help") + kLinkExt;
    const QString program = menu + QStringLiteral("Framewell") + kLinkExt;
    try {
      CreateShortcut(request.home_page, web);
      CreateShortcut(destination + UninstallFileName(), uninstall);
      CreateShortcut(destination + HelpFileName(), help);
      CreateShortcut(destination + ProgramFileName(), program);
      list << program << help << uninstall << web;
    } catch (const std::runtime_error&) {
      // The entries made so far stay; none is listed, as the step ends here.
    }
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
