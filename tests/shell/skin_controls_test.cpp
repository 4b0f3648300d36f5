// The own skinned controls: the gauge's range and filled share, the track bar's
// range, keys, mouse and change signal, the swatch's presses, the spread label.
#include <gtest/gtest.h>

#include <QSignalSpy>
#include <QTest>

#include "app/shell/skin_controls.h"
#include "tests/shell/shell_test_util.h"

// Each case sets the maximum before the progress on the same gauge, so it starts from the previous
// case's values. The expectations clamp progress to 0..max, and a maximum of zero or below leaves
// progress 0 and share 0. For example, max 4 with progress 3 gives 3/4 = 0.75, and progress 9
// clamps to 4 with share 1.0.
TEST(TGauge, ProgressStaysInItsRangeAndFills) {
  TGauge g;
  g.resize(321, 15);
  struct Case {
    int32_t max, progress;
    int32_t shown;
    double share;
  };
  for (Case c : {Case{4, 0, 0, 0.0}, Case{4, 3, 3, 0.75}, Case{4, 9, 4, 1.0}, Case{4, -2, 0, 0.0},
                 Case{0, 5, 0, 0.0}, Case{-3, 1, 0, 0.0}}) {
    SCOPED_TRACE(testing::Message() << c.max << " " << c.progress);
    g.SetMaxValue(c.max);
    g.SetProgress(c.progress);
    EXPECT_EQ(g.Progress(), c.shown);
    EXPECT_DOUBLE_EQ(g.FilledShare(), c.share);
  }
  g.SetText(QStringLiteral("80 %"));
  EXPECT_EQ(g.Text(), QStringLiteral("80 %"));
  EXPECT_FALSE(g.grab().isNull());
}

TEST(TTrackBar, KeysMouseAndChanges) {
  TTrackBar t;
  t.setGeometry(0, 0, 209, 12);
  t.SetRange(1, 100);
  QSignalSpy changes(&t, &TTrackBar::OnChange);
  // The spy counts OnChange emissions, so repeating a position must emit nothing; 500 is then
  // clamped to the range top, 100.
  t.SetPosition(80);
  EXPECT_EQ(changes.count(), 1);
  t.SetPosition(80);
  EXPECT_EQ(changes.count(), 1) << "no change, no signal";
  t.SetPosition(500);
  EXPECT_EQ(t.Position(), 100);
  struct Key {
    Qt::Key key;
    int expected;
  };
  // The keys run in order starting from 100. PageDown from 99 lands on 90 and PageUp from 1 on 10,
  // not 89 and 11. Down at 1 stays at 1.
  for (Key k : {Key{Qt::Key_Left, 99}, Key{Qt::Key_PageDown, 90}, Key{Qt::Key_Home, 1}, Key{Qt::Key_Down, 1},
                Key{Qt::Key_PageUp, 10}, Key{Qt::Key_End, 100}}) {
    QTest::keyClick(&t, k.key);
    EXPECT_EQ(t.Position(), k.expected) << k.key;
  }
  // The ends of the groove and its middle.
  EXPECT_EQ(t.PositionAt(0), 1);
  // The bar is 209 wide, so 208 is its last pixel: 0 maps to 1, 208 to 100 and 104 to about 50.
  EXPECT_EQ(t.PositionAt(208), 100);
  EXPECT_NEAR(t.PositionAt(104), 50, 1);
  // PositionAt must undo ThumbCentre, or a click on the thumb would move it.
  EXPECT_EQ(t.PositionAt(t.ThumbCentre(60)), 60);
  // A press in the middle, a drag to the right end and a release there must leave the bar at its
  // top.
  fwtest::Press(&t, Qt::LeftButton, QPoint(104, 6));
  QTest::mouseMove(&t, QPoint(208, 6));
  fwtest::Release(&t, Qt::LeftButton, QPoint(208, 6));
  EXPECT_EQ(t.Position(), 100);
}

TEST(TColorSwatch, ReportsPressesAndShowsItsColour) {
  TColorSwatch s;
  s.resize(57, 17);
  QSignalSpy presses(&s, &TColorSwatch::OnMouseDown);
  fwtest::Press(&s, Qt::RightButton, QPoint(5, 6));
  ASSERT_EQ(presses.count(), 1);
  EXPECT_EQ(presses[0][0].value<Qt::MouseButton>(), Qt::RightButton);
  s.SetColor(QColor(27, 34, 58));
  // The pixel (28, 8) is near the middle of the 57 by 17 swatch.
  EXPECT_EQ(s.grab().toImage().pixelColor(28, 8), QColor(27, 34, 58));
}

TEST(TSpreadLabel, WordsAtBothEnds) {
  TSpreadLabel l(QStringLiteral("Low High"));
  l.resize(193, l.sizeHint().height());
  const QImage img = l.grab().toImage();
  // A pixel counts as ink when it is not transparent and its gray is below 200.
  auto inked = [&](int x0, int x1) {
    for (int x = x0; x < x1; ++x)
      for (int y = 0; y < img.height(); ++y)
        if (qAlpha(img.pixel(x, y)) > 0 && qGray(img.pixel(x, y)) < 200) return true;
    return false;
  };
  EXPECT_TRUE(inked(0, 20));
  // The label is 193 wide, so this is its last 20 pixels, where the second word must be drawn.
  EXPECT_TRUE(inked(173, 193));
  EXPECT_FALSE(inked(60, 130)) << "nothing between the words";
}
