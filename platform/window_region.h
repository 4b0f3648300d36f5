// Window shapes and window dragging for the borderless windows of the main
// application. The calls keep the names the windows are written against
// (CreateRoundRectRgn, SetWindowRgn, the move system command) and translate them
// to Qt's masks and system moves.
#pragma once

#include <QRegion>

class QWidget;

namespace fw::platform {

// The system command a borderless window sends itself to be dragged by the mouse
// as if its caption were held.
inline constexpr int SC_DRAGMOVE = 61458;

// A rectangle from (x1, y1) to (x2, y2), right and bottom edges excluded, whose
// corners are cut by ellipses of w x h pixels. A rectangle with no area gives an
// empty region.
QRegion CreateRoundRectRgn(int x1, int y1, int x2, int y2, int w, int h);

// Shows only the part of the window inside the region. An empty region hides the
// whole window (Qt's empty mask would show all of it instead, so an empty region
// becomes a one-pixel mask outside the window).
void SetWindowRgn(QWidget* window, const QRegion& region);

// Gives up any mouse grab and hands the window to the window system to be moved by
// the pointer (the effect of releasing the capture and sending SC_DRAGMOVE).
// Returns false where the window system cannot move windows this way; the window
// then moves with the pointer under our own drag until the button is released.
bool ReleaseCaptureAndDrag(QWidget* window);

}  // namespace fw::platform
