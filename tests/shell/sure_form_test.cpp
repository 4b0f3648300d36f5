// The message dialog: the buttons of each kind and their places, the answer flags
// and when they are cleared, the close button, the right mouse button, "\r".
#include <gtest/gtest.h>

#include <QApplication>
#include <QTest>
#include <QTimer>
#include <functional>
#include <vector>

#include "app/shell/sure_form.h"
#include "app/shell/art.h"
#include "app/shell/forms.h"
#include "tests/shell/shell_test_util.h"

namespace {

// Each test points the global sure_Form at this fixture's form and clears it afterwards, so code
// that reaches the dialog through that pointer, such as ShowSureForm, acts on this instance.
struct SureFixture : ::testing::Test {
  void SetUp() override { sure_Form = &form; }
  void TearDown() override { sure_Form = nullptr; }

  // Shows the dialog (as its callers do, but without a nested loop) and clicks.
  void ShowAs(int32_t kind, const QString& text = QStringLiteral("  question")) {
    form.sure_kind = kind;
    form.sure_text = text;
    // Hiding first makes each call a fresh show even when the form is already up, because showing
    // is when the answer flags get cleared.
    form.hide();
    form.show();
  }
  static void Click(TOrvImage* b, Qt::MouseButton button = Qt::LeftButton) {
    fwtest::Press(b, button);
    fwtest::Release(b, button);
  }
  // The red byte at the middle of a button's face and of a sheet cell.
  static QRgb Face(TOrvImage* b) { return b->Picture().BitmapImage().pixel(37, 20); }
  // The sheet holds cells 75 wide; column c starts at c * 75 and row_y is a row's top. Column 0 is
  // the normal face, 1 the hovered face and 2 the pressed one, so Cell(1, kNoRow) reads (112,
  // kNoRow + 20).
  static QRgb Cell(int column, int row_y) {
    return Tsure_Form::ButtonSheet().pixel(column * 75 + 37, row_y + 20);
  }

  Tsure_Form form;
};

// A separate instance is used here, so the fixture's shown form cannot affect what a new form
// starts with.
TEST_F(SureFixture, CreatedHiddenWithClearedFlags) {
  Tsure_Form fresh;
  EXPECT_FALSE(fresh.isVisible());
  EXPECT_EQ(fresh.sure_kind, skAsk);
  EXPECT_FALSE(fresh.sure_yes || fresh.sure_all || fresh.sure_cancel);
  EXPECT_EQ(fresh.size(), QSize(363, 197));
  EXPECT_EQ(fresh.OrvButton2->geometry(), QRect(306, 1, 45, 19));
  EXPECT_TRUE(fresh.OrvButton2->Ani());
  EXPECT_EQ(fresh.Label1->pos(), QPoint(56, 70));
}

TEST_F(SureFixture, EachKindShowsItsButtonsAtTheirPlaces) {
  struct Case {
    int32_t kind;
    std::vector<std::pair<TOrvImage* Tsure_Form::*, int>> shown;
  };
  const std::vector<Case> cases = {
      {skAsk, {{&Tsure_Form::OK_button, 96}, {&Tsure_Form::cancel_button, 192}}},
      {skNotice, {{&Tsure_Form::OK_button, 142}}},
      {skOverwrite,
       {{&Tsure_Form::OK_button, 32}, {&Tsure_Form::YESALL_button, 107},
        {&Tsure_Form::NO_button, 182}, {&Tsure_Form::cancel_button, 257}}},
  };
  const std::vector<TOrvImage* Tsure_Form::*> all = {&Tsure_Form::OK_button, &Tsure_Form::YESALL_button,
                                                     &Tsure_Form::NO_button, &Tsure_Form::cancel_button};
  // Every kind must show exactly the listed buttons and hide the rest of the four. All shown
  // buttons sit at y 148 with size 75 by 29. In skOverwrite the x values step by 75, so the four
  // buttons touch.
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "kind " << c.kind);
    ShowAs(c.kind);
    int visible = 0;
    for (auto member : all) visible += (form.*member)->isVisible() ? 1 : 0;
    EXPECT_EQ(visible, static_cast<int>(c.shown.size()));
    for (const auto& [member, x] : c.shown) {
      TOrvImage* b = form.*member;
      EXPECT_TRUE(b->isVisible());
      EXPECT_EQ(b->geometry(), QRect(x, 148, 75, 29));
    }
    form.hide();
  }
}

// Every answer hides the form. OK sets only yes, Yes to all sets yes and all, No leaves all three
// false, and Cancel sets only cancel.
TEST_F(SureFixture, AnswersSetTheirFlags) {
  struct Case {
    const char* name;
    TOrvImage* Tsure_Form::*button;
    bool yes, all, cancel;
  };
  for (const Case& c : std::vector<Case>{{"OK", &Tsure_Form::OK_button, true, false, false},
                                         {"Yes to all", &Tsure_Form::YESALL_button, true, true, false},
                                         {"No", &Tsure_Form::NO_button, false, false, false},
                                         {"Cancel", &Tsure_Form::cancel_button, false, false, true}}) {
    SCOPED_TRACE(c.name);
    ShowAs(skOverwrite);
    Click(form.*c.button);
    EXPECT_FALSE(form.isVisible());
    EXPECT_EQ(form.sure_yes, c.yes);
    EXPECT_EQ(form.sure_all, c.all);
    EXPECT_EQ(form.sure_cancel, c.cancel);
  }
  // The focus is seen: the focused button looks different from itself unfocused.
  ShowAs(skAsk);
  // The window is activated and events are processed so that the focus lands on OK before the
  // grab. Tab then moves the focus to Cancel, and OK's face must change.
  form.activateWindow();
  QCoreApplication::processEvents();
  const QImage focused = form.OK_button->grab().toImage();
  QTest::keyClick(form.OK_button, Qt::Key_Tab);
  EXPECT_TRUE(form.cancel_button->hasFocus());
  EXPECT_NE(form.OK_button->grab().toImage(), focused);
  form.hide();
}

TEST_F(SureFixture, CloseButtonAnswersLikeNo) {
  ShowAs(skOverwrite);
  Click(form.NO_button);
  // The flags after No are recorded so that the close button can be checked against them.
  const bool no[3] = {form.sure_yes, form.sure_all, form.sure_cancel};
  ShowAs(skOverwrite);
  fwtest::Press(form.OrvButton2, Qt::LeftButton);
  fwtest::Release(form.OrvButton2, Qt::LeftButton);
  EXPECT_FALSE(form.isVisible());
  EXPECT_EQ(form.sure_yes, no[0]);
  EXPECT_EQ(form.sure_all, no[1]);
  EXPECT_EQ(form.sure_cancel, no[2]);
  EXPECT_FALSE(form.sure_yes || form.sure_all || form.sure_cancel);
}

TEST_F(SureFixture, ShowingAgainClearsAnEarlierYesToAll) {
  ShowAs(skOverwrite);
  Click(form.YESALL_button);
  ASSERT_TRUE(form.sure_all);
  // Showing again must clear all three flags, so a Yes to all never carries over to the next
  // question.
  ShowAs(skOverwrite);
  EXPECT_FALSE(form.sure_yes);
  EXPECT_FALSE(form.sure_all);
  EXPECT_FALSE(form.sure_cancel);
  // The kind stays what the last caller set.
  EXPECT_EQ(form.sure_kind, skOverwrite);
}

// The right button must leave the dialog open and set no flag, and OK's face must stay on its
// normal sheet cell.
TEST_F(SureFixture, RightButtonChangesNothing) {
  ShowAs(skAsk);
  const QRgb normal = Face(form.OK_button);
  EXPECT_EQ(normal, Cell(0, Tsure_Form::kOkRow));
  Click(form.OK_button, Qt::RightButton);
  EXPECT_TRUE(form.isVisible());
  EXPECT_FALSE(form.sure_yes);
  EXPECT_EQ(Face(form.OK_button), normal);
}

TEST_F(SureFixture, MiddleButtonActsLikeLeft) {
  ShowAs(skAsk);
  // The middle button answers like the left one.
  Click(form.cancel_button, Qt::MiddleButton);
  EXPECT_FALSE(form.isVisible());
  EXPECT_TRUE(form.sure_cancel);
}

TEST_F(SureFixture, ButtonsShowTheirSheetCells) {
  ShowAs(skOverwrite);
  TOrvImage* b = form.NO_button;
  EXPECT_EQ(Face(b), Cell(0, Tsure_Form::kNoRow));
  // Entering shows column 1 and pressing shows column 2. Leaving while still pressed goes back to
  // column 0.
  fwtest::Enter(b);
  EXPECT_EQ(Face(b), Cell(1, Tsure_Form::kNoRow));
  fwtest::Press(b, Qt::LeftButton);
  EXPECT_EQ(Face(b), Cell(2, Tsure_Form::kNoRow));
  fwtest::Leave(b);
  EXPECT_EQ(Face(b), Cell(0, Tsure_Form::kNoRow));
  // The cells differ, so the checks above see the right ones.
  EXPECT_NE(Cell(0, Tsure_Form::kNoRow), Cell(1, Tsure_Form::kNoRow));
  EXPECT_NE(Cell(1, Tsure_Form::kNoRow), Cell(2, Tsure_Form::kNoRow));
  // The release acts wherever the pointer is by then.
  fwtest::Release(b, Qt::LeftButton, QPoint(200, 200));
  EXPECT_FALSE(form.isVisible());
}

TEST_F(SureFixture, CarriageReturnBreaksTheLineAndLeadingSpacesStay) {
  // "\r" must become "\n" and the leading spaces must stay. The label must be at least two lines
  // tall, with 2 pixels of slack.
  ShowAs(skAsk, QStringLiteral("          intro.gif\ralready exist,overwrite currently file?"));
  EXPECT_EQ(form.Label1->text(),
            QStringLiteral("          intro.gif\nalready exist,overwrite currently file?"));
  const int one_line = QFontMetrics(form.Label1->font()).height();
  EXPECT_GE(form.Label1->height(), 2 * one_line - 2);
}

// The form neither sets nor clears the label's hint: it stays through showing and answering until
// the caller clears it.
TEST_F(SureFixture, TheLabelsHintIsTheCallersToShowAndClear) {
  // A caller that shortens a long name puts the whole name in the label's hint.
  const QString full = QStringLiteral("a-very-long-movie-name-that-needs-shortening-in-the-question.gif");
  form.Label1->setToolTip(full);
  ShowAs(skOverwrite, full.left(40) + QStringLiteral("...\ralready exist,overwrite currently file?"));
  EXPECT_EQ(form.Label1->toolTip(), full);
  EXPECT_TRUE(form.Label1->text().startsWith(full.left(40) + QStringLiteral("...\n")));
  Click(form.NO_button);
  form.Label1->setToolTip(QString());
  ShowAs(skNotice);
  EXPECT_TRUE(form.Label1->toolTip().isEmpty());
}

TEST_F(SureFixture, ShowSureFormCentresOnTheCallerAndRunsModally) {
  QWidget caller;
  caller.setGeometry(100, 80, 790, 530);
  caller.show();
  // The zero timer fires inside the modal loop that ShowSureForm runs, checks the form and clicks
  // OK, so the call returns.
  QTimer::singleShot(0, &form, [this] {
    EXPECT_TRUE(form.isVisible());
    EXPECT_TRUE(form.isModal());
    Click(form.OK_button);
  });
  ShowSureForm(&caller, skNotice, QStringLiteral("          Please select output folder!"));
  EXPECT_TRUE(form.sure_yes);
  const QRect c = caller.frameGeometry();
  // The form is centred on the caller's frame using integer halves of 363 and 197, that is 181 and
  // 98. A frame of 790 by 530 at (100, 80) would put the form at (314, 247).
  EXPECT_EQ(form.pos(), QPoint(c.left() + c.width() / 2 - 363 / 2, c.top() + c.height() / 2 - 197 / 2));
}

// The keyboard as a person uses it: the dialog comes up with the focus on OK (a
// visible ring), Tab and Shift+Tab go through the shown buttons, Enter and Space
// answer with the focused one, Escape closes it as its close button does.
TEST_F(SureFixture, KeyboardReachesAndPressesEveryAnswer) {
  struct Case {
    const char* keys;
    std::vector<Qt::Key> presses;
    bool yes, all, cancel;
  };
  const std::vector<Case> cases = {
      {"Enter on OK", {Qt::Key_Return}, true, false, false},
      {"Tab, Space on Yes to all", {Qt::Key_Tab, Qt::Key_Space}, true, true, false},
      {"Tab Tab, Enter on No", {Qt::Key_Tab, Qt::Key_Tab, Qt::Key_Enter}, false, false, false},
      {"Shift+Tab, Space on Cancel", {Qt::Key_Backtab, Qt::Key_Space}, false, false, true},
      {"Escape", {Qt::Key_Escape}, false, false, false},
  };
  // Each case starts from a fresh show with the focus on OK. Each key goes to whatever has the
  // focus at that moment, so Tab presses move along the buttons. Backtab is sent with Shift, and
  // Escape must leave all three flags false, as the close button does.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.keys);
    ShowAs(skOverwrite);
    form.activateWindow();
    QCoreApplication::processEvents();
    ASSERT_TRUE(form.OK_button->hasFocus());
    for (Qt::Key k : c.presses) {
      QWidget* at = QApplication::focusWidget();
      ASSERT_NE(at, nullptr);
      // Both Return and Enter are covered, in the first and third cases.
      QTest::keyClick(at, k, k == Qt::Key_Backtab ? Qt::ShiftModifier : Qt::NoModifier);
    }
    EXPECT_FALSE(form.isVisible());
    EXPECT_EQ(form.sure_yes, c.yes);
    EXPECT_EQ(form.sure_all, c.all);
    EXPECT_EQ(form.sure_cancel, c.cancel);
  }
}

}  // namespace
