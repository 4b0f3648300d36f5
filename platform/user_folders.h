// The folders the installer and the uninstaller place things in, and who counts as
// an administrator. The names follow the shell's own (documents, desktop, the
// Programs folder of the menu); underneath they are the freedesktop (XDG) folders.
#pragma once

#include <QString>

namespace fw::platform {

// The administrator test: the effective user is root.
bool IsUserAnAdmin();

// The user's documents folder (XDG_DOCUMENTS_DIR, usually ~/Documents), without a
// trailing '/'.
QString DocumentsFolder();

// The user's desktop folder (XDG_DESKTOP_DIR, usually ~/Desktop), without a
// trailing '/'. The folder is not created.
QString DesktopFolder();

// The Programs folder of the applications menu: for root the system-wide
// /usr/local/share/applications, for anyone else $XDG_DATA_HOME/applications
// (usually ~/.local/share/applications). Empty when it cannot be determined.
QString ProgramsFolder();

// The menu folder a program's entries are grouped in, inside ProgramsFolder().
inline constexpr const char* kMenuGroup = "Framewell";

}  // namespace fw::platform
