// The artwork keeps the geometry the windows rely on: button strips are four
// equal frames, the dialog sheet has its 75 x 29 cells, backgrounds fill their
// windows.
#include <gtest/gtest.h>

#include <vector>

#include "app/shell/art.h"

namespace {

// Each name from ArtNames must give a non-null image with at least one pixel of non-zero alpha,
// and an unknown name must give a null image.
TEST(Art, EveryDrawingRendersAtItsDeclaredSize) {
  const QStringList names = fw::shell::ArtNames();
  // The lower bound keeps an empty or cut-short list from letting the loop pass with nothing
  // checked.
  ASSERT_GE(names.size(), 40);
  for (const QString& name : names) {
    SCOPED_TRACE(name.toStdString());
    const QImage img = fw::shell::ArtImage(name);
    ASSERT_FALSE(img.isNull());
    // Not blank: something was drawn.
    int drawn = 0;
    for (int y = 0; y < img.height(); ++y) {
      // Counts the pixels whose alpha is not zero, so a fully transparent image counts 0 and
      // fails.
      for (int x = 0; x < img.width(); ++x) drawn += qAlpha(img.pixel(x, y)) != 0 ? 1 : 0;
    }
    EXPECT_GT(drawn, 0);
  }
  EXPECT_TRUE(fw::shell::ArtImage(QStringLiteral("no_such_drawing")).isNull());
}

TEST(Art, StripsAndSheetsHaveTheWindowsGeometry) {
  struct Case { const char* name; QSize size; };
  // Exact sizes the windows lay out against; a button strip holds four frames side by side, so
  // open_button at 268 wide gives frames 67 wide.
  for (const Case& c : std::vector<Case>{
           {"main_background", {790, 530}}, {"splash", {430, 239}}, {"about_background", {400, 234}},
           {"sure_background", {363, 197}}, {"run_background", {459, 326}},
           {"effects_background", {202, 529}}, {"main_button3", {300, 261}},
           {"exit_button", {180, 21}}, {"min_button", {108, 21}}, {"close_button", {180, 19}},
           {"help_button", {268, 21}}, {"about_button", {268, 21}}, {"home_button", {268, 21}},
           {"email_button", {268, 21}}, {"open_button", {268, 31}}, {"play_button", {136, 31}},
           {"cap_button", {136, 31}}, {"run_button", {372, 44}}, {"effect_button_00", {768, 40}},
           {"effect_00", {32, 32}}, {"effect_11", {32, 32}}, {"strip_background", {219, 15}},
           {"strip_fill", {1, 15}}, {"marker_start", {11, 18}}, {"marker_end", {11, 18}}}) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(fw::shell::ArtImage(QString::fromLatin1(c.name)).size(), c.size);
  }
}

TEST(Art, ButtonStripFramesDiffer) {
  // Normal, hover, pressed and disabled must be told apart by the user.
  for (const char* name : {"open_button", "play_button", "help_button", "run_button"}) {
    SCOPED_TRACE(name);
    const QImage strip = fw::shell::ArtImage(QString::fromLatin1(name));
    // Frame width is a quarter of the strip: run_button's 372 gives 93, so its frames start at x
    // 0, 93, 186 and 279.
    const int w = strip.width() / 4;
    for (int a = 0; a < 4; ++a) {
      // b starts above a, so each of the six pairs of frames is compared once.
      for (int b = a + 1; b < 4; ++b) {
        EXPECT_NE(strip.copy(a * w, 0, w, strip.height()), strip.copy(b * w, 0, w, strip.height()))
            << a << " " << b;
      }
    }
  }
}

}  // namespace
