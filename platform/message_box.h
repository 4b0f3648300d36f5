// Plain message boxes of the installer and the uninstaller, with the flags and
// answers they are written against (MB_YESNO, MB_ICONQUESTION, IDYES...). A
// carriage return in the text starts a new line, as it does in such a box.
#pragma once

#include <QString>
#include <functional>

class QWidget;

namespace fw::platform {

inline constexpr int MB_OK = 0x00;
inline constexpr int MB_YESNO = 0x04;
inline constexpr int MB_ICONERROR = 0x10;
inline constexpr int MB_ICONQUESTION = 0x20;
inline constexpr int MB_ICONWARNING = 0x30;
inline constexpr int MB_ICONINFORMATION = 0x40;

inline constexpr int IDOK = 1;
inline constexpr int IDYES = 6;
inline constexpr int IDNO = 7;

// Shows the box modally over `owner` (or the screen) and returns the answer.
int MessageBox(QWidget* owner, const QString& text, const QString& caption, int type);

// Marks `button` as a box's primary answer (the property "primary" the program's
// style draws), in effect at once.
void MarkPrimary(QWidget* button);

// Replaces the box, for tests that answer it; an empty function restores it.
using MessageBoxHandler =
    std::function<int(const QString& text, const QString& caption, int type)>;
void SetMessageBoxHandler(MessageBoxHandler handler);

// The system's short warning sound.
void MessageBeep();

}  // namespace fw::platform
