// Start-up of the main application: the title, the six windows in their order,
// the splash, then the main window's message loop.
#pragma once

#include <QApplication>

namespace fw::shell {

// Creates every window once (main window, export dialog, about box, splash,
// message dialog, effects panel), centres and shows the splash modally and frees
// it, shows the main window and runs the message loop until it closes.
int RunFramewell(QApplication& app);

// After the splash: a movie given on the command line (a file manager's "Open
// With", the desktop entry's %f) is opened as if picked in the Open dialog. Qt's own
// options are gone from `arguments` already; the first other one is the movie.
void OpenMovieGivenAtStart(const QStringList& arguments);

// The start-up steps before the splash: title, look and the six windows.
void CreateForms(QApplication& app);

// Connects the export dialog to the main window's session: its export, the output
// and sampling choices, the movie clock of the timed mode, Setup.ini beside exe_dir.
void WireExportDialog();
// Frees the windows in the reverse order of their creation.
void FreeForms();

}  // namespace fw::shell
