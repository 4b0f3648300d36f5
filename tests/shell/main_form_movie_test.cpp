// The main window's movie controls over the session: opening through the open
// dialog, both failure messages, the edits' key filter and clamps, the space key,
// marker drags through the mouse hook, the capture modes and the preview showing
// the engine's frame.
#include <gtest/gtest.h>

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QMessageBox>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <functional>
#include <memory>

#include "app/shell/flash_player_host.h"
#include "app/shell/forms.h"
#include "app/shell/main_form.h"
#include "app/shell/startup.h"
#include "app/shell/sure_form.h"
#include "tests/shell/shell_test_util.h"
#include "tests/support/swf_builder.h"

namespace {

const QString kDemo = QStringLiteral(FW_SOURCE_DIR "/samples/demo.swf");

// Runs `act` on the first modal window of type T once it is up, polling until the
// returned timer is deleted.
template <class T>
std::unique_ptr<QTimer> WhenModal(std::function<void(T*)> act) {
  auto poll = std::make_unique<QTimer>();
  poll->setInterval(20);
  QTimer* p = poll.get();
  QObject::connect(p, &QTimer::timeout, [p, act] {
    if (auto* w = qobject_cast<T*>(QApplication::activeModalWidget())) {
      p->stop();
      act(w);
    }
  });
  p->start();
  return poll;
}

struct MovieControls : ::testing::Test {
  void SetUp() override {
    Form1 = &form;
    sure_Form = &sure;
    form.show();
    form.activateWindow();
  }
  void TearDown() override {
    sure_Form = nullptr;
    Form1 = nullptr;
  }

  // Clicks Open, picks `file` in the dialog (or cancels when empty) and returns the
  // message dialog's text, empty when none came up.
  QString Open(const QString& file) {
    QString message;
    std::unique_ptr<QTimer> message_poll;
    auto dialog_poll = WhenModal<QFileDialog>([&](QFileDialog* d) {
      EXPECT_EQ(d->nameFilters(), QStringList({QStringLiteral("Flash SWF (*.swf)"), QStringLiteral("Other Media (*)")}));
      EXPECT_EQ(d->selectedNameFilter(), QStringLiteral("Flash SWF (*.swf)"));
      EXPECT_TRUE(d->windowFlags() & Qt::WindowStaysOnTopHint);
      if (file.isEmpty()) {
        d->reject();
        return;
      }
      d->selectFile(file);
      static_cast<QDialog*>(d)->accept();
      message_poll = WhenModal<Tsure_Form>([&](Tsure_Form* s) {
        message = s->sure_text;
        EXPECT_EQ(s->sure_kind, skNotice);
        s->reject();
      });
    });
    form.OPEN_BUTTONClick();
    QCoreApplication::processEvents();
    return message;
  }

  QStringList Labels() const {
    return {form.size_info->text(), form.aspect_info->text(), form.frame_info->text(), form.work_info->text(),
            form.total_info->text()};
  }

  Tsure_Form sure;
  TForm1 form;
};

// A movie given on the command line (the desktop entry's %f) opens as one picked in
// the Open dialog; without one nothing opens, and a bad one says why.
TEST_F(MovieControls, AMovieGivenOnTheCommandLineOpens) {
  const QString before = form.path->text();
  fw::shell::OpenMovieGivenAtStart({QStringLiteral("framewell")});
  EXPECT_EQ(form.path->text(), before);
  fw::shell::OpenMovieGivenAtStart({QStringLiteral("framewell"), kDemo});
  EXPECT_EQ(form.path->text(), kDemo);
  EXPECT_EQ(Labels(), QStringList({"550 x 400", "1.38 : 1", "59 Frames.", "59 Frames.", "Total:59 Frames."}));
  EXPECT_TRUE(form.preview_player->isVisible());
  QString message;
  auto poll = WhenModal<Tsure_Form>([&](Tsure_Form* s) {
    message = s->sure_text;
    s->reject();
  });
  fw::shell::OpenMovieGivenAtStart({QStringLiteral("framewell"), QStringLiteral("/no/such/movie.swf")});
  EXPECT_FALSE(message.isEmpty());
  EXPECT_EQ(form.path->text(), kDemo);  // the open movie stays
}

TEST_F(MovieControls, OpeningTheDemoFillsLabelsEditsAndPreview) {
  EXPECT_EQ(Open(kDemo), QString());
  EXPECT_EQ(form.path->text(), kDemo);
  EXPECT_EQ(Labels(), QStringList({"550 x 400", "1.38 : 1", "59 Frames.", "59 Frames.", "Total:59 Frames."}));
  EXPECT_TRUE(form.total_info->isVisible());
  EXPECT_EQ(form.SS_EDIT->text(), "0");
  EXPECT_EQ(form.ES_EDIT->text(), "59");
  for (TOrvButton* b : {form.PLAY_BUTTON, form.PAUSE_BUTTON, form.STOP_BUTTON, form.PREV_BUTTON, form.NEXT_BUTTON,
                        form.CAP_BUTTON}) {
    EXPECT_TRUE(b->isEnabled());
  }
  EXPECT_TRUE(form.OPEN_BUTTON->isEnabled());
  EXPECT_EQ(form.preview_player->geometry(), QRect(21, 0, 437, 318));
  EXPECT_TRUE(form.preview_player->isVisible());
  EXPECT_EQ(form.render_player->geometry(), QRect(900, 0, 550, 400));
  EXPECT_EQ(form.pic_width->value(), 550);
  EXPECT_EQ(form.pic_height->value(), 400);
  EXPECT_EQ(form.CheckBox5->text(), "  Constrain Proportion  1.38 : 1");
  EXPECT_TRUE(form.work_image->isVisible());
  EXPECT_EQ(form.work_image->geometry(), QRect(285, 415, 207, 4));
  EXPECT_TRUE(form.RadioButton1->isChecked());
  EXPECT_TRUE(form.IPS->isEnabled());
  EXPECT_FALSE(form.IPS1->isEnabled());

  // The preview shows the engine's frame at the preview's size.
  form.preview_player->GotoFrame(30);
  form.preview_player->ShowLatestPicture();
  const QImage shown = form.preview_player->grab().toImage().convertToFormat(QImage::Format_RGB32);
  EXPECT_EQ(shown, form.session.preview_player().Grab(QSize(437, 318)).convertToFormat(QImage::Format_RGB32));

  // Cancelling the dialog changes nothing.
  EXPECT_EQ(Open(QString()), QString());
  EXPECT_EQ(form.path->text(), kDemo);
  EXPECT_EQ(form.frame_info->text(), "59 Frames.");
}

// A path too long for its box loses its middle, never the file's name, and shows
// whole in the tooltip; one that fits, and the prompts, are shown as they are.
TEST_F(MovieControls, ALongPathKeepsItsFileNameInSight) {
  QTemporaryDir dir;
  ASSERT_TRUE(dir.isValid());
  const QString folder = dir.filePath(QStringLiteral("a folder with a rather long name/and another one below it"));
  ASSERT_TRUE(QDir().mkpath(folder));
  const QString movie = folder + QStringLiteral("/the movie.swf");
  ASSERT_TRUE(QFile::copy(kDemo, movie));
  EXPECT_EQ(Open(movie), QString());
  EXPECT_EQ(form.path->text(), movie);
  const QString shown = form.path->ShownText();
  EXPECT_NE(shown, movie);
  EXPECT_TRUE(shown.contains(QChar(0x2026))) << shown.toStdString();
  EXPECT_TRUE(shown.endsWith(QStringLiteral("movie.swf"))) << shown.toStdString();
  EXPECT_TRUE(shown.startsWith(movie.left(3))) << shown.toStdString();
  EXPECT_EQ(form.path->toolTip(), movie);

  form.pathKeyPress();
  EXPECT_EQ(form.path->ShownText(), form.path->text());
  EXPECT_EQ(form.path->toolTip(), QString());

  ASSERT_TRUE(QFile::copy(kDemo, dir.filePath(QStringLiteral("d.swf"))));
  EXPECT_EQ(Open(dir.filePath(QStringLiteral("d.swf"))), QString());
  if (form.fontMetrics().horizontalAdvance(dir.filePath(QStringLiteral("d.swf"))) < 200) {
    EXPECT_EQ(form.path->ShownText(), form.path->text());
    EXPECT_EQ(form.path->toolTip(), QString());
  }
}

TEST_F(MovieControls, FailedOpensShowTheirMessagesAndKeepTheMovie) {
  QTemporaryDir dir;
  const QString bad_zlib = dir.filePath("bad.swf");
  {
    QFile f(bad_zlib);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(QByteArray::fromHex("435753" "0a" "64000000" "123456789a"));
  }
  ASSERT_EQ(Open(kDemo), QString());
  const QStringList labels = Labels();
  const int width = form.pic_width->value(), height = form.pic_height->value();

  // A file the player cannot show, and an unreadable header: the message, then the
  // window as it was, the previous movie whole and playable.
  for (const auto& [file, message] : {std::pair{QStringLiteral(FW_SOURCE_DIR "/README.md"),
                                                "       Can not be recognize the SWF format!"},
                                      std::pair{bad_zlib, "       Can not be recognize the video format!"}}) {
    SCOPED_TRACE(file.toStdString());
    EXPECT_EQ(Open(file), message);
    EXPECT_EQ(form.path->text(), kDemo);
    EXPECT_TRUE(form.preview_player->isVisible());
    EXPECT_TRUE(form.movie.player_ready);
    EXPECT_EQ(Labels(), labels);
    EXPECT_EQ(form.pic_width->value(), width);
    EXPECT_EQ(form.pic_height->value(), height);
    for (TOrvButton* b : {form.PLAY_BUTTON, form.CAP_BUTTON}) EXPECT_TRUE(b->isEnabled());
    EXPECT_TRUE(form.OPEN_BUTTON->isEnabled());
  }
}

// With no movie open, a failed open leaves none (no sizes read from the file's
// bytes, playback off), and the export button answers with its message.
TEST_F(MovieControls, FailedFirstOpenLeavesNoMovieAndExportAnswers) {
  EXPECT_EQ(Open(QStringLiteral(FW_SOURCE_DIR "/README.md")), "       Can not be recognize the SWF format!");
  EXPECT_EQ(form.path->text(), QStringLiteral("Click 'Open' button to load your SWF file."));
  EXPECT_FALSE(form.PLAY_BUTTON->isEnabled());
  EXPECT_EQ(form.movie.movie_width, 0);
  EXPECT_EQ(Labels().mid(0, 4), QStringList({"", "", "", ""}));
  QString said;
  auto poll = WhenModal<QMessageBox>([&](QMessageBox* box) {
    said = box->text();
    box->accept();
  });
  form.RUN_BUTTONClick();
  EXPECT_EQ(said, QStringLiteral("Please input SWF file."));
}

TEST_F(MovieControls, EditsTakeOnlyDigitsAndClamp) {
  ASSERT_EQ(Open(kDemo), QString());
  form.ES_EDIT->setFocus();
  form.ES_EDIT->selectAll();
  QTest::keyClicks(form.ES_EDIT, "4x-0");
  QTest::keyClick(form.ES_EDIT, Qt::Key_Return);
  EXPECT_EQ(form.ES_EDIT->text(), "40");
  EXPECT_EQ(form.movie.end_frame, 40);
  QTest::keyClick(form.ES_EDIT, Qt::Key_Backspace);  // discarded
  EXPECT_EQ(form.ES_EDIT->text(), "40");
  form.ES_EDIT->setCursorPosition(0);
  QTest::keyClick(form.ES_EDIT, Qt::Key_Delete);  // still works: "0" is not above the start
  QTest::keyClick(form.ES_EDIT, Qt::Key_Return);
  EXPECT_EQ(form.ES_EDIT->text(), "1");
  EXPECT_EQ(form.movie.end_frame, 1);
  form.ES_EDIT->selectAll();
  QTest::keyClicks(form.ES_EDIT, "500");
  QTest::keyClick(form.ES_EDIT, Qt::Key_Return);
  EXPECT_EQ(form.ES_EDIT->text(), "59");

  form.SS_EDIT->setFocus();
  form.SS_EDIT->selectAll();
  QTest::keyClicks(form.SS_EDIT, "999");
  QTest::keyClick(form.SS_EDIT, Qt::Key_Return);
  EXPECT_EQ(form.SS_EDIT->text(), "58");
  EXPECT_EQ(form.movie.start_frame, 58);
  EXPECT_EQ(form.Panel1->x(), 274 + qRound(58 * 207.0 / 59));
  EXPECT_EQ(form.work_info->text(), "1 Frames.");
  EXPECT_EQ(form.preview_player->CurrentFrame(), 58);
}

// A typed frame is checked once the person has finished typing it: with the start
// at 12, "45" gives 45 (not 13 at its "4"), whether the typing ends with Enter, with
// the focus leaving, or with a pause; the clamps and their texts stay as they were.
TEST_F(MovieControls, TypedFramesCountWhenTypingEnds) {
  ASSERT_EQ(Open(kDemo), QString());
  // Focus moves send their events in the active window only.
  form.activateWindow();
  QCoreApplication::processEvents();
  ASSERT_TRUE(form.isActiveWindow());
  struct Case {
    const char* how;
    std::function<void()> finish;
  };
  const std::vector<Case> cases = {
      {"Enter", [&] { QTest::keyClick(form.ES_EDIT, Qt::Key_Return); }},
      {"Tab", [&] { QTest::keyClick(form.ES_EDIT, Qt::Key_Tab); }},
      // The pause timer's own call, without waiting for the clock.
      {"pause", [&] {
         EXPECT_TRUE(form.edit_pause->isActive());
         form.FinishTypedFrame(form.typing_edit());
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.how);
    form.SS_EDIT->setFocus();
    form.SS_EDIT->selectAll();
    QTest::keyClicks(form.SS_EDIT, "12");
    QTest::keyClick(form.SS_EDIT, Qt::Key_Return);
    ASSERT_EQ(form.movie.start_frame, 12);
    form.ES_EDIT->setFocus();
    form.ES_EDIT->selectAll();
    QTest::keyClicks(form.ES_EDIT, "59");
    QTest::keyClick(form.ES_EDIT, Qt::Key_Return);
    ASSERT_EQ(form.movie.end_frame, 59);
    form.ES_EDIT->selectAll();
    QTest::keyClicks(form.ES_EDIT, "45");
    EXPECT_EQ(form.ES_EDIT->text(), "45");
    EXPECT_EQ(form.movie.end_frame, 59) << "not taken while typing";
    c.finish();
    EXPECT_EQ(form.ES_EDIT->text(), "45");
    EXPECT_EQ(form.movie.end_frame, 45);
    EXPECT_EQ(form.work_info->text(), "33 Frames.");
    EXPECT_FALSE(form.edit_pause->isActive());
  }
  // The clamps: an end not above the start becomes start + 1, shown in the edit.
  form.ES_EDIT->setFocus();
  form.ES_EDIT->selectAll();
  QTest::keyClicks(form.ES_EDIT, "5");
  QTest::keyClick(form.ES_EDIT, Qt::Key_Return);
  EXPECT_EQ(form.ES_EDIT->text(), "13");
  EXPECT_EQ(form.movie.end_frame, 13);
  // Export takes a number still being typed (the export dialog is not made here).
  form.ES_EDIT->selectAll();
  QTest::keyClicks(form.ES_EDIT, "30");
  ASSERT_EQ(RUN_FORM, nullptr);
  form.RUN_BUTTONClick();
  EXPECT_EQ(form.movie.end_frame, 30);
}

// With a movie open, Tab goes through every control the keyboard can work, in the
// order the eye reads the window, and round again; Enter on a focused button presses it.
TEST_F(MovieControls, TabReachesEveryButtonInReadingOrder) {
  ASSERT_EQ(Open(kDemo), QString());
  const QList<QWidget*> expected = {
      form.OPEN_BUTTON, form.path,        form.PLAY_BUTTON, form.PAUSE_BUTTON, form.STOP_BUTTON, form.PREV_BUTTON,
      form.NEXT_BUTTON, form.CAP_BUTTON,  form.SS_EDIT,     form.ES_EDIT,      form.ComboBox2,   form.pic_width,
      form.pic_height,  form.CheckBox5,   form.ComboBox1,   form.RadioButton1, form.IPS,         form.RadioButton3,
      form.OrvButton1,  form.RUN_BUTTON,  form.HELP_BUTTON, form.ABOUT_BUTTON, form.HOME_BUTTON, form.EMAIL_BUTTON,
      form.MIN_BUTTON,  form.EXIT_BUTTON, form.OPEN_BUTTON};
  form.OPEN_BUTTON->setFocus();
  QCoreApplication::processEvents();
  auto owner = [&](QWidget* focused) {
    for (QWidget* w : expected)
      if (focused == w || (focused && w->isAncestorOf(focused))) return w;
    return focused;
  };
  for (qsizetype i = 1; i < expected.size(); ++i) {
    ASSERT_NE(form.focusWidget(), nullptr);
    QTest::keyClick(form.focusWidget(), Qt::Key_Tab);
    EXPECT_EQ(owner(form.focusWidget()), expected[i]) << "stop " << i;
  }
  int played = 0;
  QObject::connect(form.NEXT_BUTTON, &TOrvButton::OnClick, [&] { ++played; });
  form.NEXT_BUTTON->setFocus();
  QTest::keyClick(form.NEXT_BUTTON, Qt::Key_Return);
  EXPECT_EQ(played, 1);
  EXPECT_EQ(form.preview_player->CurrentFrame(), 1);
}

// Tab leaves the frame edits for the next control in both directions, and only a
// typed character replaces the path with the hint to use Open.
TEST_F(MovieControls, TabLeavesTheFrameEditsAndOnlyCharactersReplaceThePath) {
  ASSERT_EQ(Open(kDemo), QString());
  for (QLineEdit* edit : {form.SS_EDIT, form.ES_EDIT}) {
    for (Qt::Key k : {Qt::Key_Tab, Qt::Key_Backtab}) {
      edit->setFocus();
      QTest::keyClick(edit, k, k == Qt::Key_Backtab ? Qt::ShiftModifier : Qt::NoModifier);
      EXPECT_NE(QApplication::focusWidget(), edit) << edit->objectName().toStdString() << " kept the focus";
    }
  }
  form.path->setFocus();
  for (auto [key, mods] : {std::pair{Qt::Key_Tab, Qt::NoModifier}, std::pair{Qt::Key_Left, Qt::NoModifier},
                           std::pair{Qt::Key_End, Qt::NoModifier}, std::pair{Qt::Key_Shift, Qt::ShiftModifier},
                           std::pair{Qt::Key_C, Qt::ControlModifier}}) {
    form.path->setFocus();
    QTest::keyClick(form.path, key, mods);
    EXPECT_EQ(form.path->text(), kDemo) << key;
  }
  form.path->setFocus();
  QTest::keyClick(form.path, Qt::Key_A);
  EXPECT_EQ(form.path->text(), QStringLiteral("Please click 'Open' button to load your SWF file."));
}

TEST_F(MovieControls, SpaceKeyPlaysAndPausesWithoutReachingTheFocusedControl) {
  ASSERT_EQ(Open(kDemo), QString());
  form.RadioButton3->setFocus();
  QTest::keyClick(form.RadioButton3, Qt::Key_Space);
  EXPECT_TRUE(form.preview_player->IsPlaying());
  EXPECT_TRUE(form.Timer1->isActive());
  EXPECT_FALSE(form.RadioButton3->isChecked());
  QTest::keyClick(form.RadioButton3, Qt::Key_Space);
  EXPECT_FALSE(form.preview_player->IsPlaying());
  EXPECT_TRUE(form.Timer1->isActive());  // the space key leaves the timer running
  // Stop returns to the start and shows it.
  form.preview_player->GotoFrame(20);
  form.STOP_BUTTONClick();
  EXPECT_FALSE(form.Timer1->isActive());
  EXPECT_EQ(form.preview_player->CurrentFrame(), 0);
  EXPECT_EQ(form.SS_EDIT->text(), "0");
}

TEST_F(MovieControls, PlayingFollowsThePlayerAndHaltsAtTheEnd) {
  ASSERT_EQ(Open(kDemo), QString());
  form.ES_EDIT->setText("6");  // 6 frames at 24 per second: a quarter of a second
  form.PLAY_BUTTONClick();
  ASSERT_TRUE(form.Timer1->isActive());
  QTRY_VERIFY_WITH_TIMEOUT(!form.Timer1->isActive(), 5000);
  EXPECT_FALSE(form.preview_player->IsPlaying());
  EXPECT_GE(form.movie.cur_frame, 6);
  EXPECT_EQ(form.SS_EDIT->text().toLongLong(), form.movie.cur_frame);
}

TEST_F(MovieControls, DraggingAMarkerSetsTheWorkAreaOnTheDrop) {
  ASSERT_EQ(Open(kDemo), QString());
  // Through the window system, as the mouse hook sees only what it delivers.
  QTest::mousePress(form.Panel2, Qt::LeftButton, Qt::NoModifier, QPoint(5, 5));
  QTest::mouseMove(form.Panel2, QPoint(-20, 5));
  QTest::mouseMove(form.Panel2, QPoint(-20, 5));  // the marker moved under the pointer
  QTest::mouseMove(form.Panel2, QPoint(5, 5));
  EXPECT_EQ(form.Panel2->x(), 431);
  EXPECT_EQ(form.movie.end_frame, 59);  // only the drop sets it
  QTest::mouseRelease(form.Panel2, Qt::LeftButton, Qt::NoModifier, QPoint(5, 5));
  const int64_t end = qRound(157 * 59 / 207.0);
  EXPECT_EQ(form.movie.end_frame, end);
  EXPECT_EQ(form.ES_EDIT->text(), QString::number(end));
  EXPECT_EQ(form.Panel2->x(), 431);  // stays where it was dropped
  EXPECT_EQ(form.work_image->width(), 431 - 274);
  EXPECT_EQ(form.work_info->text(), QString::number(end) + " Frames.");
}

TEST_F(MovieControls, OneFrameMovieOpensInTheTimedModeWithTheRangeToolsInert) {
  QTemporaryDir dir;
  const QString one = dir.filePath("one.swf");
  fwtest::MovieBuilder m;
  m.size_px(320, 240);
  m.tags().background(200, 10, 10).show_frame().end();
  m.write(one.toStdString());
  form.IPS1->setValue(12);
  ASSERT_EQ(Open(one), QString());
  EXPECT_TRUE(form.RadioButton3->isChecked());
  EXPECT_EQ(form.IPS1->value(), 30);
  EXPECT_TRUE(form.IPS1->isEnabled());
  EXPECT_FALSE(form.IPS->isEnabled());
  EXPECT_FALSE(form.total_info->isVisibleTo(&form));
  EXPECT_EQ(form.frame_info->text(), "0 Frames.");
  EXPECT_EQ(form.preview_player->geometry(), QRect(79, 39, 320, 240));
  // Nothing on the strip, the buttons or the edits changes the work area.
  QTest::mouseClick(form.PaintBox1, Qt::LeftButton, Qt::NoModifier, QPoint(100, 5));
  form.SpeedButton2Click();
  form.SS_EDIT->setText("5");
  EXPECT_EQ(form.movie.start_frame, 0);
  EXPECT_EQ(form.movie.end_frame, 0);
  EXPECT_EQ(form.ES_EDIT->text(), "0");
}

TEST_F(MovieControls, StripClickMovesThePlayheadAndFillsTheStripUpToIt) {
  QTemporaryDir dir;
  const QString long_movie = dir.filePath("m208.swf");
  fwtest::MovieBuilder m;
  for (int i = 0; i < 208; ++i) m.tags().show_frame();
  m.tags().end();
  m.write(long_movie.toStdString());
  ASSERT_EQ(Open(long_movie), QString());

  QTest::mouseClick(form.PaintBox1, Qt::LeftButton, Qt::NoModifier, QPoint(106, 7));
  EXPECT_EQ(form.SS_EDIT->text(), "100");
  EXPECT_EQ(form.preview_player->CurrentFrame(), 100);
  EXPECT_EQ(form.movie.start_frame, 0);
  // Columns 6 to 106 show the fill's column, the rest the strip's background.
  const QImage strip = form.PaintBox1->grab().toImage().convertToFormat(QImage::Format_RGB32);
  const QImage background = form.Image1->Picture().ToImage().convertToFormat(QImage::Format_RGB32);
  const QImage fill = form.Image2->Picture().ToImage().convertToFormat(QImage::Format_RGB32);
  ASSERT_EQ(strip.size(), QSize(219, 15));
  ASSERT_NE(fill.pixel(0, 7), background.pixel(106, 7));
  for (int x : {6, 50, 106}) EXPECT_EQ(strip.pixel(x, 7), fill.pixel(0, 7)) << x;
  for (int x : {5, 107, 150}) EXPECT_EQ(strip.pixel(x, 7), background.pixel(x, 7)) << x;
  // A click left of the strip's first column does nothing.
  QTest::mouseClick(form.PaintBox1, Qt::LeftButton, Qt::NoModifier, QPoint(5, 7));
  EXPECT_EQ(form.SS_EDIT->text(), "100");
}

TEST_F(MovieControls, CaptureModesEnableTheirControls) {
  form.RadioButton3->setChecked(true);
  EXPECT_TRUE(form.IPS1->isEnabled());
  EXPECT_TRUE(form.Label1->isEnabled());
  EXPECT_FALSE(form.IPS->isEnabled());
  EXPECT_FALSE(form.Label6->isEnabled());
  EXPECT_EQ(form.session.capture_mode(), fw::session::CaptureMode::kSpecial);
  form.RadioButton1->setChecked(true);
  EXPECT_FALSE(form.IPS1->isEnabled());
  EXPECT_TRUE(form.IPS->isEnabled());
  EXPECT_EQ(form.session.capture_mode(), fw::session::CaptureMode::kGeneral);
}

TEST_F(MovieControls, RunWithoutAMovieAsksForOne) {
  QString text;
  auto poll = WhenModal<QMessageBox>([&](QMessageBox* box) {
    text = box->text();
    box->accept();
  });
  form.RUN_BUTTONClick();
  EXPECT_EQ(text, "Please input SWF file.");
}

}  // namespace
