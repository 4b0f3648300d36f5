// What Uninstall does, without windows. Started as "Uninstall" from the
// installation folder it checks that Framewell is not running, copies itself and
// the installed-file list into a private temporary folder and starts that copy;
// the copy (any other name) reads the list and removes what it names.
//
// The list is outside input: it is checked whole before anything is removed, and
// it is bounded (a list larger than any Setup writes is refused unread). It may
// name only what an installation makes: the installation's own files (by their
// names, directly in the installation folder), the desktop entry and the menu
// folder's entries. Any other line refuses the whole list. Only regular files and
// links are removed (a link itself, never what it points to), never a folder, and
// an entry on the desktop or in the menu only while it is still the one Setup
// wrote (its program lies in the installation); one the user has replaced stays.
#pragma once

#include <QString>
#include <QStringList>
#include <optional>

#include "setup/install_actions.h"

namespace fw::uninstall {

// Messages, exactly as shown.
inline constexpr const char* kConfirmRemove =
    "Are you sure you want to completely remove Framewell Converter and all of it's "
    "components?";
inline constexpr const char* kProgramRunning = "Framewell Converter Runing\uFF0C" "Can't Uninstall!";
inline constexpr const char* kUninstallError = "Uninstall error!";
inline constexpr const char* kGroupNotDeleted =
    "Can not delete program item,Uninstall not be complete.";
inline constexpr const char* kRemoved = "Framewell was successfully removed from your computer.";
// A list beyond the bounds below: "Uninstall error!" with the reason.
inline constexpr const char* kListTooLarge =
    "Uninstall error!\rUninstall.txt is larger than any list Setup writes; nothing was removed.";

// The bounds of a list: Setup writes at most a dozen lines of one path each.
inline constexpr qint64 kMaxListBytes = 64 * 1024;
inline constexpr int kMaxListLineBytes = 4096;
inline constexpr int kMaxListLines = 256;

// The name of the temporary copy, and of the file that tells it where the list came
// from.
inline constexpr const char* kTempCopyName = "TarrowUtemp";
inline constexpr const char* kOriginFileName = "Uninstall.dir";

enum class Role {
  Launcher,  // started as "Uninstall": ask, check, copy away, start the copy
  Remover,   // any other name: remove what the list beside it names
};

// Chosen by the running executable's file name, compared case-sensitively.
Role RoleForName(const QString& executable_file_name);

// Whether a process other than this one and FramewellSetup runs a program whose
// executable file name contains "Framewell" (case-sensitive).
bool MainProgramRunning(qint64 self_pid, const QString& proc_root = QStringLiteral("/proc"));

// Role 1's copy: a new private folder (mode 0700, made by mkdtemp) under `temp_root`
// receives `executable` as kTempCopyName (run bits kept), `list` as Uninstall.txt,
// and kOriginFileName holding `install_folder`. Returns the copy's path, or nothing
// when the folder cannot be made or the program cannot be copied.
std::optional<QString> CopyToPrivateFolder(const QString& executable, const QString& list,
                                           const QString& install_folder,
                                           const QString& temp_root);

// The folders a list may name paths in.
struct AllowedFolders {
  QString installation;  // the folder Uninstall was started from
  QString desktop;
  QString applications;  // the menu's Programs folder; empty when unknown
  QString home_page = setup::HomePage();  // what the "on the Web" entry leads to
};

// For the remover started from `exe_dir`: its installation folder is the one the
// launcher recorded beside the copy, else `exe_dir` itself.
AllowedFolders AllowedFoldersFor(const QString& exe_dir);

enum class ListStatus {
  Ok,
  Unreadable,  // missing, unreadable or not a regular file
  NoMarker,    // the first line is not the marker
  Refused,     // a line names something that may not be removed
  TooLarge,    // beyond kMaxListBytes, kMaxListLineBytes or kMaxListLines
};

// Whether the list file may be read at all: a regular file (a pipe would never
// end) within kMaxListBytes. Ok, Unreadable or TooLarge.
ListStatus CheckListFile(const QString& list_path);

struct LoadedList {
  ListStatus status = ListStatus::Unreadable;
  QStringList paths;  // the paths after the marker, in file order (blank lines left out)
  int line_count = 0; // lines of the file, the marker included
  QString reason;     // for Refused: the line and why, for logs and tests
};

// Reads and checks the list (CheckListFile first). Lines end in CR LF, LF or CR.
LoadedList LoadList(const QString& list_path, const AllowedFolders& allowed);

// Why `path` may not be listed, or an empty string when it may: it must be the
// full path of one of the installation's files in the installation folder, of the
// desktop entry or of one of the menu folder's entries (each folder reached without
// passing through a link), and name a regular file, a link or nothing at all.
QString RefusalFor(const QString& path, const AllowedFolders& allowed);

// Removes one listed path: a regular file or a link (the link itself). False when
// there was nothing to remove or it could not be removed.
bool RemoveListedPath(const QString& path);

// Removes one path of a checked list, checking it again first: an entry on the
// desktop or in the menu only while Setup's (setup::EntryIsOurs). False when it was
// kept or there was nothing to remove.
bool RemoveInstalledPath(const QString& path, const AllowedFolders& allowed);

// The group command: removes the menu folder kMenuGroup of `applications` when it is
// empty. False when no applications folder is known (the group cannot be reached).
bool CanReachMenuGroup(const QString& applications);
void DeleteMenuGroupIfEmpty(const QString& applications);

}  // namespace fw::uninstall
