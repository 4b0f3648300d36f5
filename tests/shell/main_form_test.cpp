// The main window as a frame: its set-up in FormCreate, the controls at their
// places, the frame buttons, the docked effects panel, the mouse hook and the
// keyboard preview; and start-up's six windows.
#include <gtest/gtest.h>

#include <QDesktopServices>
#include <QFileInfo>
#include <QUrl>
#include <vector>

#include "app/shell/run_form.h"
#include "app/shell/sure_form.h"
#include "app/shell/about_form.h"
#include "app/shell/effects_panel.h"
#include "app/shell/flash_player_host.h"
#include "app/shell/forms.h"
#include "app/shell/logo_flash.h"
#include "app/shell/main_form.h"
#include "app/shell/startup.h"
#include "platform/paths.h"
#include "tests/shell/shell_test_util.h"

namespace {

// Records what the windows hand to the desktop instead of opening it.
class UrlRecorder : public QObject {
  Q_OBJECT
 public:
  // Registers this object as the desktop handler for each scheme the windows use, so an opened URL
  // lands in Open instead of launching anything; the slot is looked up by name, so it must stay a
  // slot called Open.
  UrlRecorder() {
    for (const char* scheme : {"file", "https", "http", "mailto"}) {
      QDesktopServices::setUrlHandler(QString::fromLatin1(scheme), this, "Open");
    }
  }
  // Unregisters the same four schemes, so later tests go back to the normal handlers rather than
  // to a recorder that no longer exists.
  ~UrlRecorder() override {
    for (const char* scheme : {"file", "https", "http", "mailto"}) {
      QDesktopServices::unsetUrlHandler(QString::fromLatin1(scheme));
    }
  }
  // URLs in the order they were handed over; tests index into it by click order.
  std::vector<QUrl> opened;
 public slots:
  void Open(const QUrl& url) { opened.push_back(url); }
};

// Code under test reaches the main window through the global Form1, so the fixture points it at
// its own window for the test and clears it afterwards so no later test sees a destroyed form.
struct MainFormFixture : ::testing::Test {
  void SetUp() override { Form1 = &form; }
  void TearDown() override { Form1 = nullptr; }
  TForm1 form;
};

// exe_dir is joined directly with file names (see the help page URL below), so it must end in
// exactly one slash and name the program's own folder.
TEST_F(MainFormFixture, ExeDirEndsInExactlyOneSlash) {
  ASSERT_FALSE(form.exe_dir.isEmpty());
  EXPECT_TRUE(form.exe_dir.endsWith(QLatin1Char('/')));
  EXPECT_FALSE(form.exe_dir.endsWith(QStringLiteral("//")));
  EXPECT_TRUE(QFileInfo(form.exe_dir).isDir());
  // Canonical paths are compared so that links or a trailing slash cannot make the same folder
  // look different.
  EXPECT_EQ(QFileInfo(form.exe_dir).canonicalFilePath(),
            QFileInfo(QCoreApplication::applicationDirPath()).canonicalFilePath());
}

// Worked cases for the slash helper: a folder without a slash gains one, one or two trailing
// slashes collapse to one, and the root stays "/".
TEST(ExeDir, AFolderAlreadyEndingInASlashGetsNoSecondOne) {
  struct Case { const char* dir; const char* expected; };
  for (const Case& c : std::vector<Case>{{"/opt/Framewell", "/opt/Framewell/"},
                                         {"/opt/Framewell/", "/opt/Framewell/"},
                                         {"/opt/Framewell//", "/opt/Framewell/"},
                                         {"/", "/"}}) {
    SCOPED_TRACE(c.dir);
    EXPECT_EQ(fw::platform::with_trailing_slash(c.dir), c.expected);
  }
}

// Pins the window's state right after construction and before any show: frameless, hidden, and
// every transport button disabled until a movie is open.
TEST_F(MainFormFixture, FrameAndStartValues) {
  EXPECT_EQ(form.size(), QSize(790, 530));
  EXPECT_EQ(form.windowTitle(), QStringLiteral("FRAMEWELL ANIMATION"));
  EXPECT_TRUE(form.windowFlags() & Qt::FramelessWindowHint);
  EXPECT_FALSE(form.isVisible());
  // The rounded outline leaves out the corners and the first row and column.
  EXPECT_TRUE(form.mask().contains(QPoint(400, 265)));
  EXPECT_FALSE(form.mask().contains(QPoint(0, 0)));
  EXPECT_FALSE(form.mask().contains(QPoint(789, 529)));
  // No movie is loaded yet, so there is no frame range and the ratio is zero; the lock starts on,
  // matching the checked CheckBox5.
  EXPECT_EQ(form.movie.last_frame, 0);
  EXPECT_EQ(form.Output().proportion_ratio, 0.0);
  EXPECT_TRUE(form.Output().proportion_locked);
  EXPECT_TRUE(form.CheckBox5->isChecked());
  EXPECT_FALSE(form.updating_edits);
  // The strip bitmap has the same 219 x 15 size as PaintBox1's place, checked in the next test.
  EXPECT_EQ(form.strip_bitmap.size(), QSize(219, 15));
  // The mouse hook exists from construction; the close tests expect FormCloseQuery to remove it.
  EXPECT_NE(form.mouse_hook, nullptr);
  for (TOrvButton* b : {form.PLAY_BUTTON, form.PAUSE_BUTTON, form.STOP_BUTTON, form.PREV_BUTTON,
                        form.NEXT_BUTTON, form.CAP_BUTTON}) {
    EXPECT_FALSE(b->isEnabled());
  }
  EXPECT_TRUE(form.OPEN_BUTTON->isEnabled());
  EXPECT_EQ(form.path->text(), QStringLiteral("Click 'Open' button to load your SWF file."));
  EXPECT_TRUE(form.path->isReadOnly());
}

// Places are fixed and in form coordinates, because the controls sit over a fixed 790 x 530
// background image.
TEST_F(MainFormFixture, ControlsStandAtTheirPlaces) {
  struct Case { const char* name; QWidget* w; QRect place; };
  for (const Case& c : std::vector<Case>{
           {"MAIN_IMAGE", form.MAIN_IMAGE, {0, 0, 790, 530}},
           {"EXIT_BUTTON", form.EXIT_BUTTON, {731, 2, 45, 21}},
           {"MIN_BUTTON", form.MIN_BUTTON, {704, 2, 27, 21}},
           {"HELP_BUTTON", form.HELP_BUTTON, {7, 496, 67, 21}},
           {"ABOUT_BUTTON", form.ABOUT_BUTTON, {79, 496, 67, 21}},
           {"HOME_BUTTON", form.HOME_BUTTON, {151, 496, 67, 21}},
           {"EMAIL_BUTTON", form.EMAIL_BUTTON, {223, 496, 67, 21}},
           {"OPEN_BUTTON", form.OPEN_BUTTON, {380, 49, 67, 31}},
           {"path", form.path, {99, 54, 265, 21}},
           {"Panel3", form.Panel3, {21, 87, 478, 318}},
           {"PLAY_BUTTON", form.PLAY_BUTTON, {26, 419, 34, 31}},
           {"CAP_BUTTON", form.CAP_BUTTON, {226, 419, 34, 31}},
           {"PaintBox1", form.PaintBox1, {274, 427, 219, 15}},
           {"Panel1", form.Panel1, {274, 408, 11, 18}},
           {"Panel2", form.Panel2, {481, 408, 11, 18}},
           {"SpeedButton1", form.SpeedButton1, {276, 444, 58, 16}},
           {"SpeedButton2", form.SpeedButton2, {385, 444, 58, 16}},
           {"SS_EDIT", form.SS_EDIT, {341, 444, 41, 17}},
           {"ES_EDIT", form.ES_EDIT, {449, 444, 41, 17}},
           {"RUN_BUTTON", form.RUN_BUTTON, {649, 474, 93, 44}},
       }) {
    // All cases share one EXPECT, so the trace names the failing control.
    SCOPED_TRACE(c.name);
    EXPECT_EQ(c.w->geometry(), c.place);
  }
  // Every image button's strip has four frames of the button's size.
  for (TOrvButton* b : form.findChildren<TOrvButton*>()) {
    // Buttons found this way have no name at hand, so the trace uses their x position instead.
    SCOPED_TRACE(b->geometry().x());
    // A strip four times the button's width holds four frames side by side, the layout the button
    // draws its frames from.
    EXPECT_EQ(b->Picture().Width(), 4 * b->width());
    EXPECT_EQ(b->Picture().Height(), b->height());
  }
  const QStringList hints = {QStringLiteral("Play"), QStringLiteral("Pause"), QStringLiteral("Stop"),
                             QStringLiteral("Previous frame"), QStringLiteral("Next frame"),
                             QStringLiteral("Capture")};
  int i = 0;
  for (TOrvButton* b : {form.PLAY_BUTTON, form.PAUSE_BUTTON, form.STOP_BUTTON, form.PREV_BUTTON,
                        form.NEXT_BUTTON, form.CAP_BUTTON}) {
    EXPECT_EQ(b->toolTip(), hints[i++]);
  }
  // main_button3 carries a 300 x 261 sheet and stays hidden; the start-up test shows the message
  // dialog drawing from this same sheet.
  EXPECT_EQ(form.main_button3->Picture().BitmapImage().size(), QSize(300, 261));
  EXPECT_FALSE(form.main_button3->isVisibleTo(&form));
  // Twelve 32 x 32 icons, one for each effect tag 0 to 11 used by the effects panel tests.
  EXPECT_EQ(form.ImageList1.size(), 12);
  for (const QImage& icon : form.ImageList1) EXPECT_EQ(icon.size(), QSize(32, 32));
}

// Both players live in Panel3; the preview player starts hidden, while the render player counts as
// visible but sits at x 900, past the right edge of the 478-wide panel.
TEST_F(MainFormFixture, PlayersAreCreatedInThePreviewPanel) {
  ASSERT_TRUE(form.movie.player_ready);
  ASSERT_NE(form.preview_player, nullptr);
  ASSERT_NE(form.render_player, nullptr);
  EXPECT_EQ(form.preview_player->parentWidget(), form.Panel3);
  EXPECT_EQ(form.render_player->parentWidget(), form.Panel3);
  EXPECT_EQ(form.preview_player->BackgroundColor(), -1);
  EXPECT_EQ(form.render_player->BackgroundColor(), -1);
  EXPECT_FALSE(form.preview_player->isVisibleTo(form.Panel3));
  EXPECT_TRUE(form.render_player->isVisibleTo(form.Panel3));
  EXPECT_EQ(form.render_player->x(), 900);

  // FormCloseQuery returns true to allow closing and is expected to tear down both players, the
  // hook and the strip bitmap, so each is checked afterwards.
  EXPECT_TRUE(form.FormCloseQuery());
  EXPECT_FALSE(form.movie.player_ready);
  EXPECT_EQ(form.preview_player, nullptr);
  EXPECT_EQ(form.render_player, nullptr);
  EXPECT_EQ(form.mouse_hook, nullptr);
  EXPECT_TRUE(form.strip_bitmap.isNull());
}

// Loads a sample movie into the render player and checks that the widget paints exactly what the
// core's own Grab returns at the same size.
TEST_F(MainFormFixture, PlayerHostShowsTheEnginesFrame) {
  FlashPlayer* p = form.render_player;
  ASSERT_NE(p, nullptr);
  p->SetMovie(QStringLiteral(FW_SOURCE_DIR "/samples/demo.swf"));
  ASSERT_EQ(p->ReadyState(), 4);
  EXPECT_EQ(p->TotalFrames(), 60);
  p->resize(110, 80);
  p->GotoFrame(30);
  EXPECT_EQ(p->CurrentFrame(), 30);
  const QImage shown = p->grab().toImage();
  EXPECT_EQ(shown.size(), QSize(110, 80));
  // Both sides are converted to RGB32 so a difference in pixel format or alpha cannot fail the
  // comparison.
  EXPECT_EQ(shown.convertToFormat(QImage::Format_RGB32),
            p->core().Grab(QSize(110, 80)).convertToFormat(QImage::Format_RGB32));
  p->Play();
  EXPECT_TRUE(p->IsPlaying());
  p->StopPlay();
  EXPECT_FALSE(p->IsPlaying());
  // A text file is no movie: the ready state changes, yet the widget still paints something rather
  // than a null pixmap.
  p->SetMovie(QStringLiteral(FW_SOURCE_DIR "/README.md"));
  EXPECT_NE(p->ReadyState(), 4);
  EXPECT_FALSE(p->grab().isNull());
}

// The clicks go through the real button widgets, and the recorder catches the three URLs in click
// order.
TEST_F(MainFormFixture, FrameButtonsOpenHelpHomePageAndMail) {
  UrlRecorder rec;
  form.show();
  QTest::mouseClick(form.HELP_BUTTON, Qt::LeftButton, Qt::NoModifier, QPoint(5, 5));
  QTest::mouseClick(form.HOME_BUTTON, Qt::LeftButton, Qt::NoModifier, QPoint(5, 5));
  QTest::mouseClick(form.EMAIL_BUTTON, Qt::LeftButton, Qt::NoModifier, QPoint(5, 5));
  ASSERT_EQ(rec.opened.size(), 3u);
  // The help page is a local file beside the program, built from exe_dir plus its name, which is
  // why exe_dir must end with exactly one slash.
  EXPECT_EQ(rec.opened[0], QUrl::fromLocalFile(form.exe_dir + QStringLiteral("Framewell HELP.html")));
  EXPECT_EQ(rec.opened[1], QUrl(QStringLiteral(FW_HOME_PAGE)));
  EXPECT_EQ(rec.opened[2], QUrl(QStringLiteral("mailto:" FW_SUPPORT_EMAIL)));
}

// After minimising, the state is reset and the window shown again, so the exit click lands on a
// visible button.
TEST_F(MainFormFixture, ExitClosesAndMinimiseMinimises) {
  form.show();
  QTest::mouseClick(form.MIN_BUTTON, Qt::LeftButton, Qt::NoModifier, QPoint(5, 5));
  EXPECT_TRUE(form.windowState() & Qt::WindowMinimized);
  form.setWindowState(Qt::WindowNoState);
  form.show();
  QTest::mouseClick(form.EXIT_BUTTON, Qt::LeftButton, Qt::NoModifier, QPoint(5, 5));
  EXPECT_FALSE(form.isVisible());
  EXPECT_FALSE(form.movie.player_ready);  // FormCloseQuery ran
  EXPECT_EQ(form.mouse_hook, nullptr);
}

// Centring uses integer halves; on a 1920 x 1080 screen the window goes to (960 - 395, 540 - 265)
// = (565, 275).
TEST_F(MainFormFixture, ShowingCentresOnTheScreen) {
  form.show();
  const QRect g = form.screen()->geometry();
  EXPECT_EQ(form.pos(), QPoint(g.width() / 2 - 790 / 2, g.height() / 2 - 530 / 2));
}

// The panel is reached through the Form3 global; the first move happens before docking is switched
// on, so only the second move may drag the panel.
TEST_F(MainFormFixture, DockedPanelFollowsTheWindowWithATwoPixelOverlap) {
  TForm3 panel;
  Form3 = &panel;
  form.show();
  form.move(100, 50);
  QCoreApplication::processEvents();
  form.panel_docked = true;
  form.move(130, 70);
  QCoreApplication::processEvents();
  // Docked place: the window's x plus its 790 width minus a 2-pixel overlap, at the same y, so 130
  // + 790 - 2 = 918.
  EXPECT_EQ(panel.pos(), QPoint(130 + 790 - 2, 70));
  EXPECT_TRUE(form.panel_docked);
  // Not docked: the panel stays where it is.
  form.panel_docked = false;
  form.move(10, 10);
  QCoreApplication::processEvents();
  // (918, 70) is where the docked move left the panel, so it did not follow the undocked move.
  EXPECT_EQ(panel.pos(), QPoint(918, 70));
  // Cleared before the panel goes out of scope so the global never points at a destroyed window.
  Form3 = nullptr;
}

// A spy hook records each mouse message with its target widget and passes it on with
// CallNextHookEx so the rest of the chain still runs.
TEST_F(MainFormFixture, MouseHookSeesPressesOnTheMarkers) {
  std::vector<std::pair<int, QWidget*>> seen;
  // spy is captured by reference and assigned before any mouse event fires, so the lambda sees the
  // real handle when it chains.
  fw::platform::HHOOK spy = fw::platform::SetWindowsHookEx(
      fw::platform::WH_MOUSE, [&](int code, int msg, const fw::platform::MOUSEHOOKSTRUCT& rec) {
        seen.emplace_back(msg, rec.hwnd);
        return fw::platform::CallNextHookEx(spy, code, msg, rec);
      });
  form.show();
  fwtest::Press(form.Panel1, Qt::LeftButton, QPoint(3, 3));
  fwtest::Release(form.Panel1, Qt::LeftButton, QPoint(3, 3));
  // Unhooked before any ASSERT, so a failing assertion cannot return early and leave the spy in
  // the chain still referring to this test's locals.
  fw::platform::UnhookWindowsHookEx(spy);
  // Exactly one down and one up must reach the hook, both aimed at Panel1.
  ASSERT_EQ(seen.size(), 2u);
  EXPECT_EQ(seen[0], std::make_pair(fw::platform::WM_LBUTTONDOWN, static_cast<QWidget*>(form.Panel1)));
  EXPECT_EQ(seen[1], std::make_pair(fw::platform::WM_LBUTTONUP, static_cast<QWidget*>(form.Panel1)));
}

// The path box is read-only; a key typed into it replaces its text with the reminder to use Open
// instead of editing it.
TEST_F(MainFormFixture, AKeyInThePathBoxShowsTheOpenHint) {
  form.show();
  form.activateWindow();
  form.path->setFocus();
  QTest::keyClick(form.path, Qt::Key_A);
  EXPECT_EQ(form.path->text(), QStringLiteral("Please click 'Open' button to load your SWF file."));
}

// CreateForms builds all six windows through their globals without showing any of them; FreeForms
// is expected to null the globals again.
TEST(Startup, CreatesTheSixWindowsHiddenAndFreesThem) {
  fw::shell::CreateForms(*qApp);
  ASSERT_NE(Form1, nullptr);
  ASSERT_NE(RUN_FORM, nullptr);
  ASSERT_NE(about_form, nullptr);
  ASSERT_NE(logo_flash, nullptr);
  ASSERT_NE(sure_Form, nullptr);
  ASSERT_NE(Form3, nullptr);
  EXPECT_EQ(QApplication::applicationName(), QStringLiteral("Framewell"));
  for (QWidget* w : std::vector<QWidget*>{Form1, RUN_FORM, about_form, logo_flash, sure_Form, Form3}) {
    EXPECT_FALSE(w->isVisible());
  }
  // The message dialog draws from the main window's sheet.
  EXPECT_EQ(Tsure_Form::ButtonSheet(), Form1->main_button3->Picture().BitmapImage());
  // The about box is placed at a fixed point rather than centred.
  EXPECT_EQ(about_form->pos(), QPoint(417, 334));
  EXPECT_EQ(about_form->Label6->text(), QStringLiteral("3.5"));
  EXPECT_EQ(about_form->Label2->text(), QStringLiteral(FW_HOME_PAGE));
  EXPECT_EQ(about_form->Label4->text(), QStringLiteral("Learn more information please visit"));
  // Only three of the six globals are checked after freeing.
  fw::shell::FreeForms();
  EXPECT_EQ(Form1, nullptr);
  EXPECT_EQ(logo_flash, nullptr);
  EXPECT_EQ(sure_Form, nullptr);
}

// Clicking the link label opens the home page but leaves the box up; OrvButton2 is the button that
// closes it.
TEST(AboutBox, LinkOpensTheHomePageAndStaysOpenCloseButtonCloses) {
  UrlRecorder rec;
  Tabout_form about;
  about.show();
  QTest::mouseClick(about.Label2, Qt::LeftButton, Qt::NoModifier, QPoint(3, 3));
  ASSERT_EQ(rec.opened.size(), 1u);
  EXPECT_EQ(rec.opened[0], QUrl(QStringLiteral(FW_HOME_PAGE)));
  EXPECT_TRUE(about.isVisible());
  QTest::mouseClick(about.OrvButton2, Qt::LeftButton, Qt::NoModifier, QPoint(5, 5));
  EXPECT_FALSE(about.isVisible());
}

// The help page is copied into the build tree next to the program, so this test needs the program
// target to have been built.
TEST(HelpPage, ShipsBesideTheProgram) {
  const QFileInfo help(QStringLiteral(FW_BINARY_DIR "/app/shell/Framewell HELP.html"));
  ASSERT_TRUE(help.exists()) << "build the Framewell target";
  QFile f(help.filePath());
  ASSERT_TRUE(f.open(QIODevice::ReadOnly));
  const QByteArray html = f.readAll();
  // Checks two markers in the page rather than its whole text.
  EXPECT_TRUE(html.contains("<title>Framewell Help</title>"));
  EXPECT_TRUE(html.contains("Yes to all"));
}

}  // namespace

#include "main_form_test.moc"
