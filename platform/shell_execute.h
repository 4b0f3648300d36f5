// Handing a document, web address, e-mail address or folder to the desktop, the
// way the windows ask the shell to "open" something.
#pragma once

#include <QString>
#include <QUrl>

namespace fw::platform {

inline constexpr int SW_SHOWNORMAL = 1;

// What ShellExecute would open for `file`: "MAILTO:" and other scheme prefixes
// give that address (the scheme in lower case), anything else a local file.
QUrl ShellTarget(const QString& file);

// Opens `file` with the desktop's default application. `operation` ("open" or
// empty for the default verb), `parameters`, `directory` and `show_cmd` are kept
// for the callers' sake; the desktop chooses how to show the result. Returns false
// when nothing could open it; callers of the main application do not test it.
bool ShellExecute(const QString& operation, const QString& file,
                  const QString& parameters = {}, const QString& directory = {},
                  int show_cmd = SW_SHOWNORMAL);

}  // namespace fw::platform
