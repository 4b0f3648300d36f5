// The wizard driven as a user drives it, on the offscreen platform, installing the
// test payload into a temporary root. Message boxes are answered by the test.
#include "setup/setup_form.h"

#include <QApplication>
#include <QCheckBox>
#include <QSignalSpy>
#include <QElapsedTimer>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QRadioButton>
#include <QTest>

#include "platform/message_box.h"
#include "platform/user_folders.h"
#include "tests/setup/temp_root.h"

namespace {

using fw::setup::TForm1;

// Holds one message box the wizard showed: its text, its caption, and its type flags as passed to
// the handler.
struct Message {
  QString text, caption;
  int type;
};

class SetupForm : public fwtest::TempRoot {
 protected:
  // The handler is installed before the form is built, so every message box is recorded and
  // answered with `answer` instead of being shown. MakeRequest sends each installation into the
  // temporary root through the fixture's Request.
  void SetUp() override {
    fwtest::TempRoot::SetUp();
    fw::platform::SetMessageBoxHandler([this](const QString& text, const QString& caption, int type) {
      messages.push_back({text, caption, type});
      return answer;
    });
    form = std::make_unique<TForm1>();
    form->MakeRequest = [this](const QString& d, bool icon) { return Request(d, icon); };
    form->show();
  }
  // The form is destroyed while the handler still points at this fixture, and only then is the
  // handler cleared.
  void TearDown() override {
    form.reset();
    fw::platform::SetMessageBoxHandler({});
    fwtest::TempRoot::TearDown();
  }

  // Clicks only a visible, enabled button, so a click that a user could not make fails the test
  // instead of doing nothing unnoticed.
  void Click(QPushButton* b) {
    ASSERT_TRUE(b->isVisible()) << b->text().toStdString();
    ASSERT_TRUE(b->isEnabled()) << b->text().toStdString();
    QTest::mouseClick(b, Qt::LeftButton);
  }

  // Welcome -> Licence (accepted) -> Folder.
  void ToFolderPage() {
    Click(form->Next1);
    // The radio button is clicked at a point near its left edge rather than at its centre.
    QTest::mouseClick(form->RadioButton1, Qt::LeftButton, {}, QPoint(6, 8));
    Click(form->Next1_5);
  }

  std::unique_ptr<TForm1> form;
  std::vector<Message> messages;
  // The default answer is "No", so a Cancel or replace question keeps the wizard and the user's
  // file unless a test says otherwise.
  int answer = fw::platform::IDNO;
};

// The form starts on Panel1 with every other page hidden. Edit1 holds /opt/Framewell until the
// folder page adjusts it.
TEST_F(SetupForm, WindowAndStartPage) {
  EXPECT_EQ(form->windowTitle(), QStringLiteral("Setup-Framewell"));
  EXPECT_EQ(form->size(), QSize(494, 358));
  EXPECT_EQ(form->CurrentPage(), form->Panel1);
  for (QWidget* p : {form->Panel1_5, form->Panel2, form->Panel3, form->Panel4, form->Panel5,
                     form->Panel6}) {
    EXPECT_FALSE(p->isVisible());
  }
  EXPECT_TRUE(form->RadioButton2->isChecked());
  EXPECT_TRUE(form->CheckBox1->isChecked() && form->CheckBox3->isChecked());
  // No Quick Launch bar on Linux: the choice is off, cannot be ticked, and says why.
  EXPECT_FALSE(form->CheckBox2->isChecked());
  EXPECT_FALSE(form->CheckBox2->isEnabled());
  EXPECT_EQ(form->CheckBox2->toolTip(), QString::fromLatin1(fw::setup::kQuickLaunchNote));
  EXPECT_EQ(form->Edit1->text(), QStringLiteral("/opt/Framewell"));
}

// Next1_5 is enabled only while RadioButton1 is checked, and checking RadioButton2 again disables
// it.
TEST_F(SetupForm, LicenceGateOpensOnlyOnAcceptance) {
  Click(form->Next1);
  EXPECT_EQ(form->CurrentPage(), form->Panel1_5);
  EXPECT_FALSE(form->Next1_5->isEnabled());
  EXPECT_FALSE(form->Memo1->toPlainText().isEmpty());
  EXPECT_TRUE(form->Memo1->isReadOnly());
  QTest::mouseClick(form->RadioButton1, Qt::LeftButton, {}, QPoint(6, 8));
  EXPECT_TRUE(form->Next1_5->isEnabled());
  QTest::mouseClick(form->RadioButton2, Qt::LeftButton, {}, QPoint(6, 8));
  EXPECT_FALSE(form->Next1_5->isEnabled());
  Click(form->Back1_5);
  EXPECT_EQ(form->CurrentPage(), form->Panel1);
}

// An administrator gets /opt/Framewell. Anyone else gets the documents folder under the temporary
// root, and it is set again every time the page is entered from the licence page.
TEST_F(SetupForm, FolderPageFollowsTheAdministratorRule) {
  ToFolderPage();
  EXPECT_EQ(form->CurrentPage(), form->Panel2);
  const QString expected = fw::platform::IsUserAnAdmin()
                               ? QStringLiteral("/opt/Framewell")
                               : root + QStringLiteral("/home/Documents/Framewell");
  EXPECT_EQ(form->Edit1->text(), expected);
  // Back and forward again: a typed folder is replaced again for a non-administrator.
  form->Edit1->setText(QStringLiteral("/typed"));
  Click(form->Back2);
  Click(form->Next1_5);
  EXPECT_EQ(form->Edit1->text(),
            fw::platform::IsUserAnAdmin() ? QStringLiteral("/typed") : expected);
}

// Label20 shows the folder exactly as typed, trailing slash included. Each task label is shown
// only when its check box is ticked, whether or not CheckBox2 can be ticked by a user.
TEST_F(SetupForm, ReadyPageEchoesTheChoices) {
  ToFolderPage();
  form->Edit1->setText(Path(QStringLiteral("dest/")));
  Click(form->Next2);
  EXPECT_EQ(form->CurrentPage(), form->Panel3);
  struct Case { bool desktop, quick; } cases[] = {{true, true}, {false, true}, {false, false}};
  for (const Case& c : cases) {
    form->CheckBox1->setChecked(c.desktop);
    form->CheckBox2->setChecked(c.quick);
    Click(form->Next3);
    EXPECT_EQ(form->CurrentPage(), form->Panel4);
    EXPECT_EQ(form->Label20->text(), Path(QStringLiteral("dest/")));
    EXPECT_EQ(form->Label_desktop_task->isVisible(), c.desktop);
    EXPECT_EQ(form->Label_quick_task->isVisible(), c.quick);
    Click(form->Back4);
  }
}

// The folder is taken when leaving the Tasks page (Next3), so the later edit must not create
// "elsewhere". The progress bar ends at 3, one step for each payload, and Label30 shows the
// installed uninstaller.
TEST_F(SetupForm, InstallThenFinishStartsTheInstalledProgram) {
  ToFolderPage();
  const QString dest = Path(QStringLiteral("My Programs/Framewell"));
  form->Edit1->setText(dest);
  Click(form->Next2);
  form->CheckBox2->setChecked(false);
  Click(form->Next3);
  // A change of the folder after the Tasks page is not used.
  form->Edit1->setText(Path(QStringLiteral("elsewhere")));
  Click(form->Install4);

  EXPECT_EQ(form->CurrentPage(), form->Panel6);
  EXPECT_TRUE(messages.empty());
  EXPECT_EQ(form->ProgressBar1->value(), 3);
  EXPECT_EQ(form->Label30->text(), dest + QStringLiteral("/Uninstall"));
  EXPECT_TRUE(QFileInfo::exists(dest + QStringLiteral("/Uninstall.txt")));
  EXPECT_FALSE(QFileInfo::exists(Path(QStringLiteral("elsewhere"))));

  Click(form->Finish6);
  EXPECT_FALSE(form->isVisible());
  // The stand-in program leaves a mark when it has been started.
  QElapsedTimer t;
  t.start();
  // The program starts as a separate process, so the test polls every 50 ms for up to 10 seconds
  // for the file it writes.
  while (!QFileInfo::exists(dest + QStringLiteral("/started")) && t.elapsed() < 10000) {
    QTest::qWait(50);
  }
  EXPECT_TRUE(QFileInfo::exists(dest + QStringLiteral("/started")));
}

TEST_F(SetupForm, FinishWithoutLaunchStartsNothing) {
  ToFolderPage();
  const QString dest = Path(QStringLiteral("fw"));
  form->Edit1->setText(dest);
  Click(form->Next2);
  Click(form->Next3);
  Click(form->Install4);
  ASSERT_EQ(form->CurrentPage(), form->Panel6);
  // With CheckBox3 unticked, Finish must start nothing. The 300 ms wait gives a wrongly started
  // program time to leave its file.
  form->CheckBox3->setChecked(false);
  Click(form->Finish6);
  QTest::qWait(300);
  EXPECT_FALSE(QFileInfo::exists(dest + QStringLiteral("/started")));
}

// A regular file in the path makes the folder impossible to create, so Install4 shows one message
// and returns to the folder page.
TEST_F(SetupForm, FolderThatCannotBeMadeLeadsBackToTheFolderPage) {
  ASSERT_TRUE(fwtest::WriteAll(Path(QStringLiteral("file")), "x"));
  ToFolderPage();
  form->Edit1->setText(Path(QStringLiteral("file/Framewell")));
  Click(form->Next2);
  Click(form->Next3);
  Click(form->Install4);
  ASSERT_EQ(messages.size(), 1u);
  EXPECT_EQ(messages[0].text,
            QStringLiteral("Create folder failed ! \rPlease check your system privileges,if you "
                           "don't convinced that,you can setup to recommended directory."));
  EXPECT_EQ(messages[0].caption, QStringLiteral("Setup-Framewell"));
  EXPECT_EQ(form->CurrentPage(), form->Panel2);
}

TEST_F(SetupForm, CancelAsksWithTheFullWidthComma) {
  const QString question = QStringLiteral(
      "Exit Setup is not complete\uFF0CIf you exit now, the program will not be installed.\r"
      "You may run setup again another time to complete the installed.\rExit Setup?");
  // Cancel on the welcome page asks a Yes/No question. "No" leaves the wizard open.
  answer = fw::platform::IDNO;
  Click(form->Cancel1);
  ASSERT_EQ(messages.size(), 1u);
  EXPECT_EQ(messages[0].text, question);
  EXPECT_EQ(messages[0].caption, QStringLiteral("Tip"));
  EXPECT_EQ(messages[0].type, fw::platform::MB_YESNO | fw::platform::MB_ICONQUESTION);
  EXPECT_TRUE(form->isVisible());

  // Closing through the title bar asks the same; "No" keeps the wizard.
  form->close();
  EXPECT_EQ(messages.size(), 2u);
  EXPECT_TRUE(form->isVisible());

  // "Yes" on the licence page's Cancel closes the wizard.
  answer = fw::platform::IDYES;
  Click(form->Next1);
  Click(form->Cancel1_5);
  EXPECT_FALSE(form->isVisible());
}

// The text is read on the folder page, before installing, and must equal RequiredSpaceText of the
// bytes that the installation then writes, not counting Uninstall.txt.
TEST_F(SetupForm, RequiredSpaceIsWhatTheInstallationWrites) {
  ToFolderPage();
  const QString dest = Path(QStringLiteral("fw"));
  form->Edit1->setText(dest);
  const QString shown = form->Label_space->text();
  Click(form->Next2);
  Click(form->Next3);
  Click(form->Install4);
  ASSERT_EQ(form->CurrentPage(), form->Panel6);
  qint64 written = 0;
  for (const QFileInfo& f : QDir(dest).entryInfoList(QDir::Files)) {
    if (f.fileName() != QStringLiteral("Uninstall.txt")) written += f.size();
  }
  EXPECT_EQ(shown, fw::setup::RequiredSpaceText(written));
  // These cases require rounding up to a tenth of a MB. For example, 1 byte gives 0.1, one byte
  // over 1 MB gives 1.1, and 3,303,014 bytes is just under 3.15 MB but still gives 3.2.
  struct Case { qint64 bytes; const char* text; } cases[] = {
      {0, "0.0"}, {1, "0.1"}, {(1 << 20) / 10 * 26, "2.6"}, {3'303'014, "3.2"}, {1 << 20, "1.0"},
      {(1 << 20) + 1, "1.1"}};
  for (const Case& c : cases) {
    EXPECT_EQ(fw::setup::RequiredSpaceText(c.bytes),
              QStringLiteral("The program requires at least %1 MB of disk space.").arg(QLatin1String(c.text)));
  }
}

TEST_F(SetupForm, UsersOwnDesktopEntryIsReplacedOnlyWhenTheUserSaysSo) {
  const QString entry = desktop + QStringLiteral("/Framewell.desktop");
  const QByteArray mine = "[Desktop Entry]\nType=Application\nExec=/usr/bin/mine\n";
  // Each answer gets a fresh form and a freshly written user entry, and the message list is
  // cleared, so each round asks exactly one question.
  for (int a : {fw::platform::IDNO, fw::platform::IDYES}) {
    SCOPED_TRACE(a);
    ASSERT_TRUE(fwtest::WriteAll(entry, mine));
    form = std::make_unique<TForm1>();
    form->MakeRequest = [this](const QString& d, bool icon) { return Request(d, icon); };
    form->show();
    messages.clear();
    answer = a;
    ToFolderPage();
    form->Edit1->setText(Path(QStringLiteral("fw")));
    Click(form->Next2);
    Click(form->Next3);
    Click(form->Install4);
    ASSERT_EQ(form->CurrentPage(), form->Panel6);
    ASSERT_EQ(messages.size(), 1u);
    EXPECT_EQ(messages[0].text,
              QStringLiteral("\"%1\" already exists and was not made by Setup.\rReplace it with Setup's entry?")
                  .arg(entry));
    EXPECT_EQ(messages[0].caption, QStringLiteral("Tip"));
    EXPECT_EQ(messages[0].type, fw::platform::MB_YESNO | fw::platform::MB_ICONQUESTION);
    EXPECT_EQ(fwtest::ReadAll(entry) == mine, a == fw::platform::IDNO);
  }
}

// Closing on the finished page asks no question, and even with CheckBox3 ticked by default it
// starts nothing.
TEST_F(SetupForm, ClosingOnTheFinishedPageAsksNothingAndStartsNothing) {
  ToFolderPage();
  const QString dest = Path(QStringLiteral("fw"));
  form->Edit1->setText(dest);
  Click(form->Next2);
  Click(form->Next3);
  Click(form->Install4);
  ASSERT_EQ(form->CurrentPage(), form->Panel6);
  form->close();
  EXPECT_TRUE(messages.empty());
  EXPECT_FALSE(form->isVisible());
  QTest::qWait(300);
  EXPECT_FALSE(QFileInfo::exists(dest + QStringLiteral("/started")));
}

}  // namespace

namespace {

// The wizard with the keyboard alone, as a person uses it: keys go to the control
// that has the focus.
class SetupKeyboard : public SetupForm {
 protected:
  // The form must be the active window before keys are sent, or the focus widget that Press
  // targets may be missing.
  void SetUp() override {
    SetupForm::SetUp();
    QApplication::setActiveWindow(form.get());
    ASSERT_TRUE(QTest::qWaitForWindowActive(form.get()));
  }
  // The key goes to the focused widget, or to the form if nothing has focus. The 150 ms wait lets
  // a button's animated click take effect before the next check.
  void Press(Qt::Key key, Qt::KeyboardModifiers mods = Qt::NoModifier) {
    QWidget* target = QApplication::focusWidget() ? QApplication::focusWidget() : form.get();
    QTest::keyClick(target, key, mods);
    QTest::qWait(150);  // an animated click lands
  }
  // The controls Tab visits from the page's default, once round.
  QList<QWidget*> TabRound() {
    QList<QWidget*> seen;
    // The loop stops when Tab returns to a widget already seen, or after 20 presses, so the result
    // is one cycle that starts at the current focus.
    for (int i = 0; i < 20; ++i) {
      QWidget* w = QApplication::focusWidget();
      if (!w || seen.contains(w)) break;
      seen << w;
      Press(Qt::Key_Tab);
    }
    return seen;
  }
};

TEST_F(SetupKeyboard, EnterPressesTheHighlightedButtonThroughTheWholeInstallation) {
  EXPECT_EQ(QApplication::focusWidget(), form->Next1);
  // Next1 has the focus at start, so Enter presses it.
  Press(Qt::Key_Return);
  ASSERT_EQ(form->CurrentPage(), form->Panel1_5);
  // Next is off until the licence is accepted: Enter does nothing, arrows choose.
  Press(Qt::Key_Return);
  EXPECT_EQ(form->CurrentPage(), form->Panel1_5);
  // On the licence page the focus sits on RadioButton2, and Up moves the choice to RadioButton1,
  // which enables Next1_5.
  EXPECT_EQ(QApplication::focusWidget(), form->RadioButton2);
  Press(Qt::Key_Up);
  EXPECT_TRUE(form->RadioButton1->isChecked());
  EXPECT_TRUE(form->Next1_5->isEnabled());
  Press(Qt::Key_Return);
  ASSERT_EQ(form->CurrentPage(), form->Panel2);
  // Type the folder: Tab round to the edit, select all, type, Enter.
  while (QApplication::focusWidget() != form->Edit1) Press(Qt::Key_Tab);
  const QString dest = Path(QStringLiteral("keyboard"));
  // Ctrl+A selects the existing folder text so that the typed path replaces it instead of being
  // appended.
  QTest::keyClick(form->Edit1, Qt::Key_A, Qt::ControlModifier);
  QTest::keyClicks(form->Edit1, dest);
  Press(Qt::Key_Return);
  ASSERT_EQ(form->CurrentPage(), form->Panel3);
  Press(Qt::Key_Return);
  ASSERT_EQ(form->CurrentPage(), form->Panel4);
  // The ready page puts the focus on Install4, so Enter starts the installation.
  EXPECT_EQ(QApplication::focusWidget(), form->Install4);
  Press(Qt::Key_Return);
  ASSERT_EQ(form->CurrentPage(), form->Panel6);
  EXPECT_TRUE(QFileInfo::exists(dest + QStringLiteral("/Uninstall.txt")));
  // Space takes the focused check box's tick off; Enter is Finish.
  Press(Qt::Key_Tab);
  ASSERT_EQ(QApplication::focusWidget(), form->CheckBox3);
  Press(Qt::Key_Space);
  EXPECT_FALSE(form->CheckBox3->isChecked());
  // Ended must be emitted exactly once when Finish is pressed.
  QSignalSpy ended(form.get(), &TForm1::Ended);
  Press(Qt::Key_Return);
  EXPECT_EQ(ended.count(), 1);
  EXPECT_FALSE(form->isVisible());
  EXPECT_TRUE(messages.empty());
}

TEST_F(SetupKeyboard, TabReachesEveryControlOfEachPageInOrder) {
  ToFolderPage();
  // ShowPage jumps straight to each page. Each round starts at that page's default button and ends
  // at Back.
  form->ShowPage(form->Panel1_5);
  EXPECT_EQ(TabRound(), (QList<QWidget*>{form->Next1_5, form->Cancel1_5, form->Memo1,
                                         form->RadioButton1, form->Back1_5}));
  form->ShowPage(form->Panel2);
  EXPECT_EQ(TabRound(), (QList<QWidget*>{form->Next2, form->Cancel2, form->Edit1, form->Browse2,
                                         form->Back2}));
  form->ShowPage(form->Panel3);
  // The Quick Launch choice is off and out of the round.
  EXPECT_EQ(TabRound(), (QList<QWidget*>{form->Next3, form->Cancel3, form->CheckBox1, form->Back3}));
  form->ShowPage(form->Panel4);
  EXPECT_EQ(TabRound(), (QList<QWidget*>{form->Install4, form->Cancel4, form->Back4}));
  form->ShowPage(form->Panel1);
  EXPECT_EQ(TabRound(), (QList<QWidget*>{form->Next1, form->Cancel1}));
  // Shift+Tab goes back the same way.
  Press(Qt::Key_Tab, Qt::ShiftModifier);
  EXPECT_EQ(QApplication::focusWidget(), form->Cancel1);
}

TEST_F(SetupKeyboard, EscapeIsCancelAndTheFocusIsVisible) {
  // Each button is drawn differently while it has the focus.
  const QImage next_focused = form->Next1->grab().toImage();
  Press(Qt::Key_Tab);
  ASSERT_EQ(QApplication::focusWidget(), form->Cancel1);
  const QImage cancel_focused = form->Cancel1->grab().toImage();
  EXPECT_NE(form->Next1->grab().toImage(), next_focused);
  Press(Qt::Key_Tab);
  EXPECT_NE(form->Cancel1->grab().toImage(), cancel_focused);

  answer = fw::platform::IDNO;
  // Escape asks the same Cancel question. "No" keeps the wizard, and "Yes" emits Ended once and
  // hides it.
  Press(Qt::Key_Escape);
  ASSERT_EQ(messages.size(), 1u);
  EXPECT_EQ(messages[0].caption, QStringLiteral("Tip"));
  EXPECT_TRUE(messages[0].text.endsWith(QStringLiteral("Exit Setup?")));
  EXPECT_TRUE(form->isVisible());
  answer = fw::platform::IDYES;
  QSignalSpy ended(form.get(), &TForm1::Ended);
  Press(Qt::Key_Escape);
  EXPECT_EQ(messages.size(), 2u);
  EXPECT_EQ(ended.count(), 1);
  EXPECT_FALSE(form->isVisible());
}

}  // namespace
