// What FramewellSetup's "Install" does, without windows: create the destination
// folder, write the carried payload files into it, make the desktop and menu
// entries and write the installed-file list Uninstall.txt the uninstaller works
// from. The wizard (setup_form.h) calls Install() and shows what it reports.
#pragma once

#include <QString>
#include <QStringList>

namespace fw::setup {

// First line of every installed-file list; the uninstaller refuses any other.
inline constexpr const char* kUninstallMarker = "Tarrow Photo Editor Uninstall";
inline constexpr const char* kUninstallListName = "Uninstall.txt";
inline constexpr const char* kSettingsFileName = "Setup.ini";

// The payload FramewellSetup carries, in the order it is written.
inline constexpr int kPayloadCount = 3;
// The name payload `n` (1..3) gets in the destination folder: the help page, the
// program, the uninstaller.
QString PayloadFileName(int n);
// The resource type and name payload `n` is carried under ("1a" and "a1" for n = 1).
QString PayloadResourceType(int n);
QString PayloadResourceName(int n);
// Whether payload `n` is a program, written with its run bits.
bool PayloadIsProgram(int n);

// The program's and the uninstaller's file names, and the names of the entries.
QString ProgramFileName();    // "Framewell"
QString UninstallFileName();  // "Uninstall"
QString HelpFileName();       // "Framewell HELP.html"

// Messages of the installation, exactly as shown.
inline constexpr const char* kCreateFolderFailed =
    "Create folder failed ! \rPlease check your system privileges,if you don't convinced "
    "that,you can setup to recommended directory.";
inline constexpr const char* kSetupDamaged =
    "Setup be damaged! Please check your system privileges,if you don't convinced that,you "
    "can setup to recommended directory.";
inline constexpr const char* kStartMenuFailed = "Error! Can not create Start Menu Folder!";
inline constexpr const char* kLinkExtensionError = "EXT name only is 'LNK'!";
// Asked before an entry replaces a file of that name Setup did not make (%1: its path).
inline constexpr const char* kReplaceForeignEntry =
    "\"%1\" already exists and was not made by Setup.\rReplace it with Setup's entry?";

// The program's icon, written beside the program for the entries to show.
QString IconFileName();  // "Framewell.svg"
// The names the installation gives files in the destination folder, and the
// entries it makes: "Framewell.desktop" on the desktop and the menu folder's four.
QStringList InstalledFileNames();
QString DesktopEntryFileName();
QStringList MenuEntryFileNames();
// The product's home page (a build setting), the target of "Framewell on the Web".
QString HomePage();
// The menu category of the installed entries.
inline constexpr const char* kEntryCategories = "Graphics;2DGraphics;RasterGraphics;";

// Whether the desktop entry at `path` is one an installation into `installation`
// made: a regular file (not a link) whose program, or the document it opens, lies
// in that folder, or a link entry to `home_page`.
bool EntryIsOurs(const QString& path, const QString& installation, const QString& home_page);

// The bytes an installation writes: the payload and the icon. The Folder page
// states it as the disk space required.
qint64 InstalledBytes();

// The non-administrator's destination: the documents folder + "/Framewell".
QString RecommendedDestination();

struct InstallRequest {
  QString destination;       // as typed or picked; a trailing '/' is kept
  bool desktop_icon = true;  // "Create a desktop icon"
  QString desktop_folder;    // where the desktop entry goes
  QString programs_folder;   // the menu's Programs folder; empty when unknown
  QString home_page;         // target of "Framewell on the Web"
};

// The request for the current user's folders.
InstallRequest RequestFor(const QString& destination, bool desktop_icon);

// What the installation tells the wizard while it runs. Every call comes on the
// caller's thread; the wizard shows pages and messages from them.
class InstallObserver {
 public:
  virtual ~InstallObserver() = default;
  // The destination folder exists; payload writing starts (the Installing page).
  virtual void Started(const QString& /*destination*/) {}
  // Before payload n is opened: the window's pending messages may run.
  virtual void BeforePayload(int /*n*/) {}
  // Payload n has been written to `path`.
  virtual void PayloadWritten(int /*n*/, const QString& /*path*/) {}
  // The desktop entry could not be put under its final name.
  virtual void Beep() {}
  // An entry's name is taken by a file Setup did not make: replace it? No by default.
  virtual bool ReplaceForeignFile(const QString& /*path*/) { return false; }
  // The menu folder could not be created (the message kStartMenuFailed).
  virtual void StartMenuFolderFailed() {}
};

enum class InstallResult {
  Installed,          // payload, entries and the list are written
  FolderFailed,       // the destination could not be created; nothing was written
  PayloadDamaged,     // a payload could not be opened or written; no list was written
};

// Runs the installation. `list` (when given) receives the installed-file list as
// written, one path per element after the marker. Entries are written under their
// final names only (through a temporary file of the installation's own beside
// them); a folder or anything else that is not a file is never replaced, and a file
// Setup did not make (neither this installation's entry nor one another
// installation's list still names) only when the observer says so. The list names
// exactly the entries that were made.
InstallResult Install(const InstallRequest& request, InstallObserver& observer,
                      QStringList* list = nullptr);

// Shortcut creation for the menu entries: a desktop entry at `link_path` that
// starts or opens `target`, in the target's folder. Throws std::runtime_error with
// kLinkExtensionError when the path does not end in ".desktop" (any case), and
// std::runtime_error when the entry cannot be written.
void CreateShortcut(const QString& target, const QString& link_path);

// The list's file form: the lines, each ended by CR LF, in UTF-8.
QByteArray ListFileBytes(const QStringList& lines);

}  // namespace fw::setup
