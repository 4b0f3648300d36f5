// The window-system stand-ins: the rounded region, the mouse hook chain, what the
// shell opens, and the error box for exceptions that escape a handler.
#include <gtest/gtest.h>

#include <stdexcept>
#include <vector>

#include "platform/application.h"
#include "platform/mouse_hook.h"
#include "platform/shell_execute.h"
#include "platform/window_region.h"
#include "tests/shell/shell_test_util.h"

namespace {

using namespace fw::platform;

// CreateRoundRectRgn takes left, top, right, bottom and the corner ellipse's width and height.
// Right and bottom are one past the last covered pixel, so (1, 1, 790, 530) covers x 1 to 789 and
// y 1 to 529.
TEST(RoundRectRegion, CornersAreCutAndRightAndBottomEdgesExcluded) {
  const QRegion r = CreateRoundRectRgn(1, 1, 790, 530, 9, 9);
  // The bounding rectangle is 790 − 1 = 789 wide and 530 − 1 = 529 high, starting at (1, 1).
  EXPECT_EQ(r.boundingRect(), QRect(1, 1, 789, 529));
  // Each case is a point and whether the region must contain it: corner points, edge points,
  // points just past the exclusive right and bottom edges, and the middle.
  struct Case { int x, y; bool inside; };
  // A 9 x 9 corner cuts two pixels from the outer row and one from the next.
  for (const Case& c : std::vector<Case>{{1, 1, false}, {2, 1, false}, {3, 1, true}, {1, 2, false},
                                         {2, 2, true}, {5, 1, true}, {1, 5, true}, {400, 1, true},
                                         {1, 300, true}, {789, 529, false}, {787, 529, true},
                                         {788, 529, false}, {788, 528, true}, {789, 528, false},
                                         {789, 300, true}, {790, 300, false}, {400, 530, false},
                                         {0, 300, false}, {400, 265, true}}) {
    // Names the point in any failure message, since the loop runs every case in one test.
    SCOPED_TRACE(testing::Message() << c.x << "," << c.y);
    EXPECT_EQ(r.contains(QPoint(c.x, c.y)), c.inside);
  }
}

// A region with no area must give an empty region, and applying it must leave nothing of the
// window showing.
TEST(RoundRectRegion, NoAreaGivesAnEmptyRegionThatHidesTheWindow) {
  EXPECT_TRUE(CreateRoundRectRgn(0, 0, 0, 0, 9, 9).isEmpty());
  // Equal left and right (50 and 50) give no width, so the region is empty even with a height of
  // 300.
  EXPECT_TRUE(CreateRoundRectRgn(50, 0, 50, 300, 9, 9).isEmpty());
  QWidget w;
  w.resize(202, 529);
  SetWindowRgn(&w, CreateRoundRectRgn(0, 0, 0, 0, 9, 9));
  // Qt would show the whole window for an empty mask; nothing of it must show.
  EXPECT_FALSE(w.mask().isEmpty());
  // The mask is not empty, yet no part of it falls inside the window's rectangle, so no pixel of
  // the window shows.
  EXPECT_TRUE(w.mask().intersected(w.rect()).isEmpty());
  // A partial region shows that part only (the effects panel's slide).
  SetWindowRgn(&w, CreateRoundRectRgn(100, 0, 202, 529, 9, 9));
  // From x 100 to the exclusive 202, the region is 102 wide, and only that strip of the 202-wide
  // window stays visible.
  EXPECT_EQ(w.mask().boundingRect(), QRect(100, 0, 102, 529));
}

// Two WH_MOUSE hooks form a chain. The one installed last runs first and hands each message on
// through CallNextHookEx. The older hook ends the chain by not calling on.
TEST(MouseHook, SeesEachMessageOnceAtItsControlAndPassesItOn) {
  QWidget window;
  window.resize(200, 100);
  auto* child = new QWidget(&window);
  child->setGeometry(10, 10, 50, 50);
  window.show();

  std::vector<std::pair<int, QWidget*>> first, second;
  // The older hook is the chain's end. It records each message and returns 7 without calling the
  // next hook.
  HHOOK older = SetWindowsHookEx(WH_MOUSE, [&](int code, int msg, const MOUSEHOOKSTRUCT& rec) {
    second.emplace_back(msg, rec.hwnd);
    EXPECT_EQ(code, HC_ACTION);
    return intptr_t{7};
  });
  // Set to null before the lambda that captures it by reference, so the lambda reads the handle
  // only after SetWindowsHookEx has stored it.
  HHOOK newer = nullptr;
  newer = SetWindowsHookEx(WH_MOUSE, [&](int code, int msg, const MOUSEHOOKSTRUCT& rec) {
    first.emplace_back(msg, rec.hwnd);
    // The record's point is in screen coordinates: the child's (5, 6) mapped to global.
    EXPECT_EQ(rec.pt, child->mapToGlobal(QPoint(5, 6)));
    return CallNextHookEx(newer, code, msg, rec);
  });
  ASSERT_NE(older, nullptr);
  ASSERT_NE(newer, nullptr);
  // Any hook type other than WH_MOUSE, here 2, is refused with a null handle.
  EXPECT_EQ(SetWindowsHookEx(2, [](int, int, const MOUSEHOOKSTRUCT&) { return intptr_t{0}; }), nullptr);

  // The child ignores the press, which then climbs to the window: still one call.
  fwtest::Press(child, Qt::LeftButton, QPoint(5, 6));
  fwtest::Release(child, Qt::LeftButton, QPoint(5, 6));
  ASSERT_EQ(first.size(), 2u);
  EXPECT_EQ(first[0], std::make_pair(WM_LBUTTONDOWN, child));
  EXPECT_EQ(first[1], std::make_pair(WM_LBUTTONUP, child));
  // Passing each message on through CallNextHookEx gives the older hook the same messages, with
  // the same controls, in the same order.
  EXPECT_EQ(second, first);

  // Unhooking succeeds once for a handle; a second try on the same handle fails.
  EXPECT_TRUE(UnhookWindowsHookEx(newer));
  EXPECT_FALSE(UnhookWindowsHookEx(newer));
  fwtest::Press(child, Qt::RightButton, QPoint(5, 6));
  // With the newer hook gone, only the older one sees the right-button press.
  EXPECT_EQ(first.size(), 2u);
  ASSERT_EQ(second.size(), 3u);
  EXPECT_EQ(second[2].first, WM_RBUTTONDOWN);
  fwtest::Release(child, Qt::RightButton, QPoint(5, 6));
  // Removes the last hook so that later tests run with an empty chain.
  EXPECT_TRUE(UnhookWindowsHookEx(older));
}

// MouseMessageFor turns a Qt event type and button into the message number the hook receives; an
// event that is not a mouse event gives 0.
TEST(MouseHook, MessageCodes) {
  EXPECT_EQ(MouseMessageFor(QEvent::MouseMove, Qt::NoButton), 512);
  EXPECT_EQ(MouseMessageFor(QEvent::MouseButtonPress, Qt::LeftButton), 513);
  EXPECT_EQ(MouseMessageFor(QEvent::MouseButtonRelease, Qt::LeftButton), 514);
  EXPECT_EQ(MouseMessageFor(QEvent::MouseButtonPress, Qt::MiddleButton), 519);
  EXPECT_EQ(MouseMessageFor(QEvent::KeyPress, Qt::NoButton), 0);
}

// ShellTarget turns what the windows open into a URL. A scheme in any case stays an address, an
// absolute path becomes a file URL, and a folder's trailing slash goes. Both sides compare as
// decoded local paths where they can.
TEST(ShellExecute, TargetsOfTheThingsTheWindowsOpen) {
  struct Case { QString file; QString url; };
  for (const Case& c : std::vector<Case>{
           {QStringLiteral("MAILTO:support@example.org"), QStringLiteral("mailto:support@example.org")},
           {QStringLiteral("https://www.example.org/framewell/"), QStringLiteral("https://www.example.org/framewell/")},
           {QStringLiteral("/opt/Framewell/Framewell HELP.html"),
            QStringLiteral("file:///opt/Framewell/Framewell HELP.html")},
           {QStringLiteral("/tmp/out/"), QStringLiteral("file:///tmp/out")}}) {
    SCOPED_TRACE(c.file.toStdString());
    EXPECT_EQ(ShellTarget(c.file).toString(QUrl::PreferLocalFile | QUrl::FullyDecoded),
              QUrl(c.url).toString(QUrl::PreferLocalFile | QUrl::FullyDecoded));
  }
  // An empty file name opens nothing and reports failure.
  EXPECT_FALSE(ShellExecute(QStringLiteral("open"), QString()));
}

// Throws from its event handler, as a faulty handler would.
class Faulty : public QObject {
 public:
  // Counts the User events that reached the handler, including those that threw.
  int seen = 0;
  // Other event types go to QObject. The first User event throws a std::exception, the second
  // throws an int, and the third is handled normally.
  bool event(QEvent* e) override {
    if (e->type() != QEvent::User) return QObject::event(e);
    ++seen;
    if (seen == 1) throw std::runtime_error("Unexpected failure");
    if (seen == 2) throw 42;
    return true;
  }
};

TEST(ErrorBox, ExceptionInAHandlerIsShownAndTheProgramGoesOn) {
  std::vector<QString> shown;
  // The reporter replaces the error box, so the test records each text instead of showing a
  // window.
  Application::SetErrorReporter([&](const QString& text) { shown.push_back(text); });
  Faulty faulty;
  for (int i = 0; i < 3; ++i) QCoreApplication::postEvent(&faulty, new QEvent(QEvent::User));
  // Delivers all three posted events in one call. The handler's two throws must not stop the third
  // from arriving.
  QCoreApplication::sendPostedEvents(&faulty, QEvent::User);
  // An empty reporter restores the normal error box for the tests that follow.
  Application::SetErrorReporter({});
  // Every event reached the handler: the first two errors did not stop the program.
  EXPECT_EQ(faulty.seen, 3);
  ASSERT_EQ(shown.size(), 2u);
  EXPECT_EQ(shown[0], QStringLiteral("Unexpected failure"));
  // A std::exception shows its what() text; anything else thrown shows the fixed "Unknown error."
  // text.
  EXPECT_EQ(shown[1], QStringLiteral("Unknown error."));
}

}  // namespace
