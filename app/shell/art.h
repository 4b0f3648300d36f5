// The program's look: every background, button strip, sprite sheet and icon is a
// vector drawing in resources/art, rendered to pixels once at start-up at exactly
// the size its drawing declares (the sizes the windows' geometry relies on).
#pragma once

#include <QImage>
#include <QString>
#include <QStringList>

#include "app/shell/picture.h"

namespace fw::shell {

// Renders every drawing into the cache; later look-ups are free.
void LoadArt();

// The names of the drawings shipped with the program (file names without ".svg").
QStringList ArtNames();

// A rendered drawing (ARGB32); a null image for an unknown name.
QImage ArtImage(const QString& name);
TPicture ArtPicture(const QString& name);

// The font family of every window, installed with the program's packages; Qt
// falls back to another sans-serif face where it is missing.
inline constexpr const char* kUiFontFamily = "Inter";
QFont UiFont(int pixel_size, int weight = 400);

// The style of the standard controls (edits, spin boxes, lists, check and radio
// boxes, tool tips) in the program's look: controls with zone "stage" sit on the
// dark preview area, the others on the light panel.
QString StyleSheet();

// The look of the standard message boxes (the error box, the installer's and the
// uninstaller's questions and messages): the light panel and buttons of the
// program's own dialogs; the answer Enter gives at first (its button's property
// "primary") has the primary look, the focused one a ring.
// StyleSheet() holds it; the installer and the uninstaller set it alone.
QString MessageBoxStyle();

}  // namespace fw::shell
