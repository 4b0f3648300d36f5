// The image buttons: frame choice, the Picture rule, the fade's arithmetic and
// its reversal, press and release, the disabled frame and the picture canvas.
#include <gtest/gtest.h>

#include <QPainter>
#include <QSignalSpy>
#include <vector>

#include "app/shell/orv_button.h"
#include "tests/shell/shell_test_util.h"

namespace {

// A strip of four w x h frames whose red bytes are the given values.
QImage Strip(int w, int h, std::array<int, 4> red) {
  // Green and blue are fixed at 7 and 9, so only the red byte tells the frames apart and
  // fwtest::Red can read which frame or blend is drawn.
  QImage img(4 * w, h, QImage::Format_ARGB32);
  for (int k = 0; k < 4; ++k) {
    for (int y = 0; y < h; ++y) {
      // Frame k covers strip columns k*w up to k*w + w - 1.
      for (int x = 0; x < w; ++x) img.setPixel(k * w + x, y, qRgb(red[static_cast<size_t>(k)], 7, 9));
    }
  }
  return img;
}

// Each test starts from a shown button whose four frames differ only in red, so every drawn state
// maps to one number.
struct ButtonFixture : ::testing::Test {
  // Normal frame black, hover white, pressed 100, disabled 50 (red byte).
  void SetUp() override {
    // SetPicture sizes the button to one frame, 10 x 5 here (strip width 40 div 4).
    button.SetPicture(TPicture::FromBitmap(Strip(10, 5, {0, 255, 100, 50})));
    button.show();
  }
  // Red byte of what the button currently draws.
  int Shown() const { return fwtest::Red(button.Surface()); }
  TOrvButton button;
};

// fade_table(level, d) is level * d / 256 floored: 10 and 255 give 2550 / 256 = 9.96, floored to
// 9; negatives floor downward too, so 1 and -255 give -1 and 255 and -255 give -255 rather than
// -254.
TEST(OrvButton, FadeTableIsTheFlooredShare) {
  struct Case { int level, d, expected; };
  for (const Case& c : std::vector<Case>{{0, 255, 0}, {10, 255, 9}, {20, 255, 19}, {30, 255, 29},
                                         {255, 255, 254}, {255, -255, -255}, {128, -1, -1},
                                         {1, -255, -1}, {250, 255, 249}, {100, 0, 0}}) {
    SCOPED_TRACE(testing::Message() << "level " << c.level << " d " << c.d);
    EXPECT_EQ(TOrvButton::fade_table(c.level, c.d), c.expected);
  }
}

// A fresh button is 105 x 105, with no fade and level 0.
TEST(OrvButton, NewButtonIs105Square) {
  TOrvButton b;
  EXPECT_EQ(b.size(), QSize(105, 105));
  EXPECT_FALSE(b.Ani());
  EXPECT_EQ(b.fade_level(), 0);
}

// SetPicture resizes the button to one frame of the strip and turns Ani on: 268 div 4 = 67 wide,
// 21 high.
TEST(OrvButton, PictureSizesTheButtonAndSwitchesAniOn) {
  TOrvButton b;
  b.resize(30, 30);
  b.SetPicture(TPicture::FromBitmap(QImage(268, 21, QImage::Format_ARGB32)));
  EXPECT_EQ(b.size(), QSize(67, 21));
  EXPECT_TRUE(b.Ani());

  // A strip whose width is no multiple of 4 gives width div 4.
  b.SetPicture(TPicture::FromBitmap(QImage(139, 31, QImage::Format_ARGB32)));
  // 139 div 4 = 34; the three leftover columns are ignored.
  EXPECT_EQ(b.size(), QSize(34, 31));
}

// An empty picture changes neither size nor Ani; LoadPicture, the path for pictures stored with a
// form, also keeps both even for a full strip.
TEST(OrvButton, EmptyOrStoredPictureKeepsSizeAndAni) {
  TOrvButton b;
  b.resize(45, 19);
  b.SetPicture(TPicture());
  EXPECT_EQ(b.size(), QSize(45, 19));
  EXPECT_FALSE(b.Ani());
  // A picture stored with a form is placed as it is.
  b.LoadPicture(TPicture::FromBitmap(QImage(268, 21, QImage::Format_ARGB32)));
  EXPECT_EQ(b.size(), QSize(45, 19));
  EXPECT_FALSE(b.Ani());
}

// With no picture, fading, pressing, releasing and painting must all cope; Surface stays null
// throughout while grab still yields an image.
TEST(OrvButton, EmptyPictureDrawsNothingAndFadesHarmlessly) {
  TOrvButton b;
  b.resize(20, 20);
  b.SetAni(true);
  b.show();
  fwtest::Enter(&b);
  // 30 ticks are more than the 26 that a full fade takes.
  for (int i = 0; i < 30; ++i) b.fade_timerTimer();
  EXPECT_TRUE(b.Surface().isNull());
  EXPECT_FALSE(b.grab().isNull());
  fwtest::Press(&b, Qt::LeftButton);
  fwtest::Release(&b, Qt::LeftButton);
  EXPECT_TRUE(b.Surface().isNull());
}

// Frame 3 (red 50) is drawn while disabled; enabling again returns to frame 0.
TEST_F(ButtonFixture, RestShowsNormalFrameAndDisabledShowsFrame3) {
  EXPECT_EQ(Shown(), 0);
  button.setEnabled(false);
  EXPECT_EQ(Shown(), 50);
  button.setEnabled(true);
  EXPECT_EQ(Shown(), 0);
}

// Entering starts the 10 ms timer with the fade rising; the loop ticks by hand and is capped at
// 100 so a timer that never stops cannot hang the test.
TEST_F(ButtonFixture, FadeInReadsEveryTenthLevelThenTheHoverFrame) {
  fwtest::Enter(&button);
  EXPECT_TRUE(button.fade_rising());
  EXPECT_TRUE(button.fade_timer()->isActive());
  EXPECT_EQ(button.fade_timer()->interval(), 10);
  std::vector<int> seen;
  int ticks = 0;
  while (button.fade_timer()->isActive() && ticks < 100) {
    button.fade_timerTimer();
    ++ticks;
    seen.push_back(Shown());
  }
  // 26 ticks: each tick draws the current level and then adds 10, covering levels 0, 10, ... 250.
  ASSERT_EQ(ticks, 26);
  // Levels 0, 10, ..., 240 blend to level * 255 div 256; the last tick blends 250
  // and then draws the hover frame itself.
  for (int i = 0; i < 25; ++i) EXPECT_EQ(seen[static_cast<size_t>(i)], (i * 10 * 255) >> 8) << i;
  EXPECT_EQ(seen[0], 0);
  EXPECT_EQ(seen[1], 9);
  EXPECT_EQ(seen[2], 19);
  EXPECT_EQ(seen[3], 29);
  // The last tick ends on the hover frame itself, 255, not on the 249 that level 250 would blend
  // to.
  EXPECT_EQ(seen.back(), 255);
  // The level stops at 255, and both direction flags clear once the fade ends.
  EXPECT_EQ(button.fade_level(), 255);
  EXPECT_FALSE(button.fade_rising());
  EXPECT_FALSE(button.fade_falling());
}

// Fading out mirrors fading in: the first tick draws level 255 (254), the next 245 (244), and the
// last tick draws the normal frame itself, again in 26 ticks.
TEST_F(ButtonFixture, FadeOutFromHoverEndsOnTheNormalFrame) {
  fwtest::Enter(&button);
  while (button.fade_timer()->isActive()) button.fade_timerTimer();
  fwtest::Leave(&button);
  EXPECT_TRUE(button.fade_falling());
  std::vector<int> seen;
  while (button.fade_timer()->isActive()) {
    button.fade_timerTimer();
    seen.push_back(Shown());
  }
  ASSERT_EQ(seen.size(), 26u);
  EXPECT_EQ(seen[0], 254);  // level 255
  // 245 * 255 = 62475, and 62475 >> 8 = 244.
  EXPECT_EQ(seen[1], (245 * 255) >> 8);
  EXPECT_EQ(seen.back(), 0);
  EXPECT_EQ(button.fade_level(), 0);
}

// Three rising ticks draw levels 0, 10 and 20 and leave the level at 30; Leave turns the fade
// round from 30, not from 255, so the next ticks draw 29, then 19, down to 0.
TEST_F(ButtonFixture, LeavingDuringAFadeReversesItFromTheLevelReached) {
  fwtest::Enter(&button);
  button.fade_timerTimer();  // draws 0
  button.fade_timerTimer();  // draws 10
  button.fade_timerTimer();  // draws 20
  EXPECT_EQ(button.fade_level(), 30);
  fwtest::Leave(&button);
  button.fade_timerTimer();
  EXPECT_EQ(Shown(), (30 * 255) >> 8);
  button.fade_timerTimer();
  EXPECT_EQ(Shown(), (20 * 255) >> 8);
  button.fade_timerTimer();
  button.fade_timerTimer();
  EXPECT_EQ(Shown(), 0);  // level 0 blends to the normal frame
  // Reaching level 0 still takes one more tick to stop the timer; that tick draws the normal frame
  // again.
  button.fade_timerTimer();
  EXPECT_EQ(Shown(), 0);
  EXPECT_FALSE(button.fade_timer()->isActive());
  EXPECT_EQ(button.fade_level(), 0);
}

// Without Ani no timer runs, and the hover and normal frames switch at once.
TEST_F(ButtonFixture, WithoutAniEnterAndLeaveSwitchFramesAtOnce) {
  button.SetAni(false);
  fwtest::Enter(&button);
  EXPECT_FALSE(button.fade_timer()->isActive());
  EXPECT_EQ(Shown(), 255);
  fwtest::Leave(&button);
  EXPECT_EQ(Shown(), 0);
}

// A disabled button keeps frame 3 and starts no fade, yet still emits OnMouseEnter and
// OnMouseLeave; once per loop pass gives counts of 2.
TEST_F(ButtonFixture, DisabledButtonIgnoresEnterAndLeaveButReportsThem) {
  QSignalSpy entered(&button, &TOrvButton::OnMouseEnter);
  QSignalSpy left(&button, &TOrvButton::OnMouseLeave);
  for (bool ani : {true, false}) {
    SCOPED_TRACE(ani ? "Ani" : "no Ani");
    button.SetAni(ani);
    button.setEnabled(false);
    fwtest::Enter(&button);
    EXPECT_FALSE(button.fade_timer()->isActive());
    EXPECT_FALSE(button.fade_rising());
    EXPECT_EQ(Shown(), 50);
    fwtest::Leave(&button);
    EXPECT_FALSE(button.fade_timer()->isActive());
    EXPECT_EQ(Shown(), 50);
    // Re-enabled at the end of each pass so the next pass starts from an enabled button with the
    // other Ani setting.
    button.setEnabled(true);
  }
  EXPECT_EQ(entered.count(), 2);
  EXPECT_EQ(left.count(), 2);
}

// One tick into the fade, a press stops the timer, jumps the level to 255 and shows frame 2 (red
// 100); release shows the hover frame and emits OnClick.
TEST_F(ButtonFixture, PressShowsPressedAndReleaseShowsHoverThenClicks) {
  QSignalSpy clicked(&button, &TOrvButton::OnClick);
  QSignalSpy down(&button, &TOrvButton::OnMouseDown);
  fwtest::Enter(&button);
  button.fade_timerTimer();
  fwtest::Press(&button, Qt::LeftButton);
  EXPECT_FALSE(button.fade_timer()->isActive());
  EXPECT_FALSE(button.fade_rising());
  EXPECT_EQ(button.fade_level(), 255);
  EXPECT_EQ(Shown(), 100);
  EXPECT_EQ(down.count(), 1);
  fwtest::Release(&button, Qt::LeftButton);
  EXPECT_EQ(Shown(), 255);
  EXPECT_EQ(clicked.count(), 1);
  // A later leave fades out from the hover picture.
  fwtest::Leave(&button);
  button.fade_timerTimer();
  // A fade out from level 255 first draws 254.
  EXPECT_EQ(Shown(), 254);
}

// Releasing at (40, 40) is outside the 10 x 5 button, so OnMouseUp fires but OnClick does not.
TEST_F(ButtonFixture, ReleaseOutsideTheButtonIsNoClick) {
  QSignalSpy clicked(&button, &TOrvButton::OnClick);
  QSignalSpy up(&button, &TOrvButton::OnMouseUp);
  fwtest::Press(&button, Qt::LeftButton);
  fwtest::Release(&button, Qt::LeftButton, QPoint(40, 40));
  EXPECT_EQ(up.count(), 1);
  EXPECT_EQ(clicked.count(), 0);
}

// The right button emits OnMouseDown carrying which button it was, but draws no pressed frame and
// never clicks.
TEST_F(ButtonFixture, RightButtonReportsButDoesNotPressOrClick) {
  QSignalSpy clicked(&button, &TOrvButton::OnClick);
  QSignalSpy down(&button, &TOrvButton::OnMouseDown);
  fwtest::Press(&button, Qt::RightButton);
  EXPECT_EQ(Shown(), 0);
  EXPECT_EQ(down.count(), 1);
  EXPECT_EQ(down.at(0).at(0).value<Qt::MouseButton>(), Qt::RightButton);
  fwtest::Release(&button, Qt::RightButton);
  EXPECT_EQ(Shown(), 0);
  EXPECT_EQ(clicked.count(), 0);
}

TEST_F(ButtonFixture, FadeUsesTheControlWidthAsFrameWidth) {
  // A button wider than a strip frame takes frame 1 from x = width, not from the
  // strip's own frame width.
  button.resize(20, 5);
  fwtest::Enter(&button);
  button.fade_timerTimer();
  button.fade_timerTimer();  // level 10: frame 0 is x 0..19 (0 and 255), frame 1 x 20..39 (100 and 50)
  // At column 0, level 10 blends 0 towards 100: (10 * 100) >> 8 = 1000 / 256, floored to 3.
  EXPECT_EQ(fwtest::Red(button.Surface(), 0), (10 * 100) >> 8);
  // At column 15 it blends 255 towards 50: 10 * -205 = -2050, and -2050 >> 8 floors to -9, giving
  // 246 rather than 247.
  EXPECT_EQ(fwtest::Red(button.Surface(), 15), 255 + ((10 * (50 - 255)) >> 8));
}

// On an empty picture, PictureCanvas creates a bitmap of the control's 20 x 20 size and hands it
// out for drawing; Invalidate redraws the button from it.
TEST(OrvButtonCanvas, EmptyPictureBecomesABitmapOfTheControlsSize) {
  TOrvButton b;
  b.resize(20, 20);
  QImage* canvas = b.PictureCanvas();
  ASSERT_NE(canvas, nullptr);
  EXPECT_EQ(canvas->size(), QSize(20, 20));
  QPainter(canvas).fillRect(0, 0, 5, 20, QColor(200, 0, 0));
  b.Invalidate();
  // Frame 0 of a 20-pixel strip is 5 pixels wide: the red cell.
  EXPECT_EQ(b.Surface().width(), 5);
  EXPECT_EQ(fwtest::Red(b.Surface()), 200);
}

// A drawing-based picture holds no bitmap, so PictureCanvas must throw std::runtime_error with
// this exact message; reaching FAIL means nothing was thrown.
TEST(OrvButtonCanvas, DrawingIsNoBitmapAndRaisesTheError) {
  TOrvButton b;
  b.LoadPicture(TPicture::FromDrawing(
      "<svg xmlns='http://www.w3.org/2000/svg' width='8' height='2'><rect width='8' height='2'/></svg>"));
  ASSERT_FALSE(b.Picture().IsEmpty());
  try {
    b.PictureCanvas();
    FAIL() << "no error";
  } catch (const std::runtime_error& e) {
    EXPECT_STREQ(e.what(), "Can only modify an image if it contains a bitmap");
  }
}

// TOrvImage emits its enter and leave signals once each, after its own handling.
TEST(OrvImage, ReportsEnterAndLeaveAfterItsOwnHandling) {
  TOrvImage img;
  img.resize(75, 29);
  img.show();
  QSignalSpy entered(&img, &TOrvImage::OnMouseEnter);
  QSignalSpy left(&img, &TOrvImage::OnMouseLeave);
  fwtest::Enter(&img);
  fwtest::Leave(&img);
  EXPECT_EQ(entered.count(), 1);
  EXPECT_EQ(left.count(), 1);
  // Drawing into a picture-less control creates its bitmap at the control's size.
  QImage sheet(300, 261, QImage::Format_ARGB32);
  sheet.fill(qRgb(1, 2, 3));
  sheet.setPixel(75, 58, qRgb(222, 0, 0));
  // Copies the 75 x 29 cell at (75, 58) of the sheet into the picture-less image; the marker pixel
  // at the cell's top-left corner should show up in the copy as red 222.
  CopySheetCell(&img, sheet, 75, 58, 75, 29);
  ASSERT_TRUE(img.Picture().HasBitmap());
  EXPECT_EQ(img.Picture().Width(), 75);
  EXPECT_EQ(img.Picture().Height(), 29);
  EXPECT_EQ(fwtest::Red(img.Picture().BitmapImage()), 222);
}

}  // namespace
