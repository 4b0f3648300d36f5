// The main window's output-size group, filter list and effects panel as a user
// meets them: keys typed into the real size boxes, picks from the lists, the panel
// sliding out and docked beside the window.
#include <gtest/gtest.h>

#include <QAbstractItemView>
#include <QClipboard>
#include <QDir>
#include <QElapsedTimer>
#include <QKeyEvent>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <vector>

#include "app/processing/capture.h"
#include "app/processing/colour_effects.h"
#include "app/shell/flash_player_host.h"
#include "app/shell/art.h"
#include "app/shell/capture_dialog.h"
#include "app/shell/effects_panel.h"
#include "app/shell/forms.h"
#include "app/shell/main_form.h"
#include "platform/application.h"

namespace {

// A shown and active main window at (100, 60), so keys and clicks reach the size boxes as a user's
// would.
struct OutputControls : ::testing::Test {
  // The program's font, as start-up sets it for every window.
  static void SetUpTestSuite() { QApplication::setFont(fw::shell::UiFont(11)); }
  // Puts the default font back so later suites are not measured at the program's font.
  static void TearDownTestSuite() { QApplication::setFont(QFont()); }
  void SetUp() override {
    Form1 = &form;
    form.show();  // showing centres the window; then it is put where the tests expect it
    form.move(100, 60);
    // An active window is needed for focus and key clicks to land in the editors.
    QApplication::setActiveWindow(&form);
  }
  void TearDown() override {
    // Both globals are cleared here; the EffectsPanel fixture is the one that sets Form3.
    Form1 = nullptr;
    Form3 = nullptr;
  }
  // Selects the box's text and types `keys`, one key at a time.
  void Type(TSkinSpinEdit* box, const char* keys) {
    box->Editor()->setFocus();
    // Selecting first means the typed keys replace the whole value instead of being added to it.
    box->Editor()->selectAll();
    QTest::keyClicks(box->Editor(), QString::fromLatin1(keys));
  }
  TForm1 form;
};

// A 320 x 240 movie gives ratio 1.33; with the lock on, a typed width of 640 gives height 480, and
// a typed height of 100 gives width 100 * 320 / 240 = 133.3, shown as 133.
TEST_F(OutputControls, TypedSizesFollowTheLockAndSwitchTheList) {
  form.Output().MovieOpened(320, 240);
  ASSERT_EQ(form.ComboBox2->currentText(), QStringLiteral("Original Size"));
  EXPECT_EQ(form.CheckBox5->text(), QStringLiteral("  Constrain Proportion  1.33 : 1"));

  int picks = 0;
  QObject::connect(form.ComboBox2, &QComboBox::activated, [&picks] { ++picks; });
  Type(form.pic_width, "640");
  EXPECT_EQ(form.ComboBox2->currentText(), QStringLiteral("User-defined"));
  EXPECT_EQ(picks, 0);  // shown, not picked: the sizes are the typed ones
  EXPECT_EQ(form.pic_width->text(), QStringLiteral("640"));
  EXPECT_EQ(form.pic_height->text(), QStringLiteral("480"));
  // The typed size reaches the output settings, not only the box's text.
  EXPECT_EQ(form.Output().output_height, 480);

  Type(form.pic_height, "100");
  EXPECT_EQ(form.pic_width->text(), QStringLiteral("133"));
}

// Tab passing through the size boxes and a modifier alone type nothing: the list
// keeps "Original Size"; the first real key switches it.
TEST_F(OutputControls, PassingThroughTheSizeBoxesKeepsTheChoice) {
  form.Output().MovieOpened(320, 240);
  // Each key is sent straight to the width editor, and the list must still show the movie's size
  // after every one of them.
  for (auto [key, modifiers] : {std::pair{Qt::Key_Tab, Qt::NoModifier}, std::pair{Qt::Key_Backtab, Qt::ShiftModifier},
                                std::pair{Qt::Key_Shift, Qt::ShiftModifier}}) {
    QKeyEvent press(QEvent::KeyPress, key, modifiers);
    QApplication::sendEvent(form.pic_width->Editor(), &press);
    EXPECT_EQ(form.ComboBox2->currentText(), QStringLiteral("Original Size")) << key;
  }
  // Right arrow only moves the caret, yet it counts as a real key and switches the list.
  QTest::keyClick(form.pic_height->Editor(), Qt::Key_Right);
  EXPECT_EQ(form.ComboBox2->currentText(), QStringLiteral("User-defined"));
}

// Typing 12 first checks that opening a movie overwrites a value the user typed; 550 x 400 gives
// 1.375, shown as 1.38 with the locale's decimal point.
TEST_F(OutputControls, OpeningAMovieFillsTheBoxesAndTheCaption) {
  Type(form.pic_width, "12");
  ASSERT_TRUE(form.session.Open(std::string(FW_SOURCE_DIR) + "/samples/demo.swf").ok());
  EXPECT_EQ(form.pic_width->text(), QStringLiteral("550"));
  EXPECT_EQ(form.pic_height->text(), QStringLiteral("400"));
  EXPECT_EQ(form.CheckBox5->text(),
            QStringLiteral("  Constrain Proportion  1") + QLocale().decimalPoint() + QStringLiteral("38 : 1"));
  // RoundSettings of empty input reports the opened movie's width.
  EXPECT_EQ(form.session.RoundSettings({}).output_width, 550);
}

// The lock starts on, so one click turns it off and the height no longer follows; typed values
// outside 0 to 10000 are clamped to the nearer limit.
TEST_F(OutputControls, TypedLimitsAreClampedNotRefused) {
  form.CheckBox5->click();  // lock off: each box on its own
  struct Case {
    const char* keys;
    const char* shown;
    int value;
  };
  for (const Case& c : std::vector<Case>{{"20000", "10000", 10000}, {"-5", "0", 0}, {"123", "123", 123}}) {
    SCOPED_TRACE(c.keys);
    Type(form.pic_width, c.keys);
    EXPECT_EQ(form.pic_width->text(), QString::fromLatin1(c.shown));
    EXPECT_EQ(form.pic_width->value(), c.value);
  }
  // Letters are shown but change nothing; leaving the box shows the value again.
  Type(form.pic_width, "abc");
  EXPECT_EQ(form.pic_width->value(), 123);
  // Moving the focus away rewrites the editor's text from the value it holds.
  form.pic_height->Editor()->setFocus();
  EXPECT_EQ(form.pic_width->text(), QStringLiteral("123"));
}

// Pasting an 11-digit number, beyond 32-bit range, reports the conversion error exactly once and
// keeps the earlier value 77.
TEST_F(OutputControls, APastedNumberBeyond32BitsShowsTheConversionError) {
  form.CheckBox5->click();
  Type(form.pic_width, "77");
  QStringList shown;
  fw::platform::Application::SetErrorReporter([&shown](const QString& t) { shown << t; });
  QApplication::clipboard()->setText(QStringLiteral("99999999999"));
  form.pic_width->Editor()->selectAll();
  form.pic_width->Editor()->paste();
  // The reporter is reset before asserting, so a failing check cannot leave it pointing at this
  // test's local list.
  fw::platform::Application::SetErrorReporter({});
  ASSERT_EQ(shown.size(), 1);
  EXPECT_EQ(shown.last(), QStringLiteral("'99999999999' is not a valid integer value"));
  EXPECT_EQ(form.pic_width->value(), 77);
}

// Points 5 pixels in from the right edge near the top and bottom hit the up and down arrows: two
// ups and a down take 10 to 11, and the Up key then gives 12.
TEST_F(OutputControls, ArrowsStepTheValue) {
  form.CheckBox5->click();
  Type(form.pic_width, "10");
  const QPoint up(form.pic_width->width() - 5, 4);
  const QPoint down(form.pic_width->width() - 5, form.pic_width->height() - 4);
  QTest::mouseClick(form.pic_width, Qt::LeftButton, Qt::NoModifier, up);
  QTest::mouseClick(form.pic_width, Qt::LeftButton, Qt::NoModifier, up);
  QTest::mouseClick(form.pic_width, Qt::LeftButton, Qt::NoModifier, down);
  EXPECT_EQ(form.pic_width->value(), 11);
  QTest::keyClick(form.pic_width->Editor(), Qt::Key_Up);
  EXPECT_EQ(form.pic_width->text(), QStringLiteral("12"));
}

// Locked at 550 x 400, a width of 100 gives height 100 * 400 / 550 = 72.7, shown as 73;
// setCurrentIndex does not emit activated, so ComboBox2Change is called by hand.
TEST_F(OutputControls, UserDefinedResetsTheSizesAndFocusesTheWidth) {
  form.Output().MovieOpened(550, 400);
  Type(form.pic_width, "100");
  EXPECT_EQ(form.pic_height->text(), QStringLiteral("73"));
  form.ComboBox2->setCurrentIndex(1);
  form.ComboBox2Change();
  EXPECT_EQ(form.pic_width->text(), QStringLiteral("550"));
  EXPECT_EQ(form.pic_height->text(), QStringLiteral("400"));
  EXPECT_TRUE(form.pic_width->Editor()->hasFocus());
  EXPECT_EQ(form.CheckBox5->text(), QStringLiteral("  Constrain Proportion  1.38 : 1"));

  // Unlocking drops the ratio from the caption.
  form.CheckBox5->click();
  EXPECT_EQ(form.CheckBox5->text(), QStringLiteral("  Constrain Proportion"));
  EXPECT_FALSE(form.Output().proportion_locked);
}

// setCurrentIndex does not emit activated, so the signal is sent by hand; each index is stored as
// resize_filter as it stands.
TEST_F(OutputControls, FilterListIsReadAsTheIndex) {
  for (int i : {0, 2, 1}) {
    form.ComboBox1->setCurrentIndex(i);
    emit form.ComboBox1->activated(i);
    EXPECT_EQ(form.Output().resize_filter, i);
  }
}

// No text of the group is cut at the program's font: every list item fits its
// list, the lock caption fits its box with the widest ratio, and the controls
// stay inside the window's panel.
TEST_F(OutputControls, TextsAreNeverClipped) {
  // Each item must fit in the list's width minus its text margin and arrow.
  for (TSkinComboBox* list : {form.ComboBox2, form.ComboBox1}) {
    const QFontMetrics fm(list->font());
    for (int i = 0; i < list->count(); ++i) {
      SCOPED_TRACE(list->itemText(i).toStdString());
      EXPECT_LE(fm.horizontalAdvance(list->itemText(i)),
                list->width() - TSkinComboBox::kTextMargin - TSkinComboBox::kArrowWidth);
    }
    // 766 is the right edge that the group's controls must stay within.
    EXPECT_LE(list->geometry().right(), 766);
  }
  EXPECT_LT(form.Label44->geometry().right(), form.ComboBox2->x());
  EXPECT_LT(form.Label18->geometry().right(), form.ComboBox1->x());
  // 10000 by 1 is the widest ratio the clamped boxes allow, so it gives the longest caption.
  form.Output().MovieOpened(10000, 1);
  EXPECT_EQ(form.CheckBox5->text(), QStringLiteral("  Constrain Proportion  10000 : 1"));
  EXPECT_GE(form.CheckBox5->width(), form.CheckBox5->sizeHint().width());
  EXPECT_LE(form.CheckBox5->geometry().right(), 766);
  for (QLabel* l : {form.Label44, form.Label14, form.Label15, form.Label18}) {
    SCOPED_TRACE(l->text().toStdString());
    EXPECT_GE(l->width(), l->sizeHint().width());
  }
  // Each label must end before the control it names begins.
  EXPECT_LT(form.Label14->geometry().right(), form.pic_width->x());
  EXPECT_LT(form.Label15->geometry().right(), form.pic_height->x());
  EXPECT_LT(form.pic_width->geometry().right(), form.Label15->x());
}

// The capture saves the preview's current frame at the output size; the effect chosen here must
// not reach it.
TEST_F(OutputControls, CaptureButtonSavesThePreviewsFrameAtTheOutputSizeWithoutEffect) {
  QTemporaryDir dir;
  ASSERT_TRUE(dir.isValid());
  ASSERT_TRUE(form.session.Open(std::string(FW_SOURCE_DIR) + "/samples/demo.swf").ok());
  Type(form.pic_width, "200");  // locked: 200 x 145
  form.ShowColourEffect(4);     // "Invert" reaches exports only
  // The preview is moved to frame 9, the frame the expected picture is grabbed from.
  form.session.preview_player().GotoFrame(9);
  const QString path = dir.filePath(QStringLiteral("frame.png"));
  QString opened_in, offered;
  // Answers the save dialog once it is up (the capture lets messages run before).
  QTimer answer;
  answer.setInterval(20);
  // Polls every 20 ms for the modal save dialog, records its folder and offered name, picks the
  // target path and accepts; it stops itself on the first find so it answers only once.
  QObject::connect(&answer, &QTimer::timeout, &form, [&] {
    auto* dialog = qobject_cast<TSaveImageDialog*>(QApplication::activeModalWidget());
    if (!dialog) return;
    answer.stop();
    opened_in = dialog->directory().absolutePath();
    offered = dialog->selectedFiles().value(0);
    dialog->selectFile(path);
    QMetaObject::invokeMethod(dialog, "accept");
  });
  answer.start();
  // Blocks in the modal dialog until the timer accepts it.
  form.CAP_BUTTONClick();
  // The dialog opens in the movie's folder and offers the movie's name with the .jpg extension.
  EXPECT_EQ(opened_in, QDir(QStringLiteral(FW_SOURCE_DIR "/samples")).absolutePath());
  EXPECT_TRUE(offered.endsWith(QStringLiteral("/demo.jpg"))) << offered.toStdString();
  const QImage saved(path);
  ASSERT_EQ(saved.size(), QSize(200, 145));
  // The test expects the render player to be hidden once the capture is done.
  EXPECT_FALSE(form.render_player->isVisible());

  // The expected picture is built apart from the form: a fresh core, the same frame 9, and plain
  // settings carrying only the size, so no effect applies.
  fw::movie::FlashPlayerCore player;
  player.SetMovie(QStringLiteral(FW_SOURCE_DIR "/samples/demo.swf"));
  fw::processing::OutputSettings plain;
  plain.output_width = 200;
  plain.output_height = 145;
  fw::processing::WorkImage expected;
  fw::processing::GrabForCapture(player, 9, plain, expected);
  // The file is a PNG, so it is lossless and can be compared pixel for pixel.
  EXPECT_EQ(saved.convertToFormat(QImage::Format_RGB888), expected.Picture());
}

// Each case gives a type index to pick (-1 keeps JPEG), the name typed and the file expected: a
// bare name gains the picked type's first extension, while a typed extension is kept.
TEST(CaptureSaveDialog, TypesDefaultExtensionAndPreview) {
  QTemporaryDir dir;
  ASSERT_TRUE(dir.isValid());
  QImage picture(40, 30, QImage::Format_RGB32);
  picture.fill(Qt::red);
  ASSERT_TRUE(picture.save(dir.filePath(QStringLiteral("old.png"))));

  struct Case {
    int type;  // picked in the type list; -1 leaves the one it opens with
    const char* typed;
    const char* chosen;
  };
  for (const Case& c : std::vector<Case>{{-1, "shot", "shot.jpg"},
                                         {6, "shot", "shot.png"},
                                         {0, "shot", "shot.tif"},
                                         {-1, "shot.bmp", "shot.bmp"}}) {
    SCOPED_TRACE(c.typed);
    TSaveImageDialog dialog;
    QStringList filters;
    QString selected;
    bool preview_shown = false;
    // singleShot(0) fires once Execute's modal loop is running, so the dialog is driven from
    // inside that loop.
    QTimer::singleShot(0, &dialog, [&] {
      filters = dialog.nameFilters();
      selected = dialog.selectedNameFilter();
      // Reporting a real image as the current file must make the preview show a pixmap.
      emit dialog.currentChanged(dir.filePath(QStringLiteral("old.png")));
      preview_shown = !dialog.Preview()->pixmap().isNull();
      if (c.type >= 0) {
        // Index 6 is PNG and index 0 is TIFF in the list checked below.
        dialog.selectNameFilter(filters.value(c.type));
        emit dialog.filterSelected(filters.value(c.type));
      }
      dialog.selectFile(dir.filePath(QString::fromLatin1(c.typed)));
      QMetaObject::invokeMethod(&dialog, "accept");
    });
    // Execute returns the chosen path, or no value when the dialog is rejected.
    const std::optional<QString> chosen = dialog.Execute(dir.path(), QStringLiteral("demo"));
    // Only what the writer produces is offered, in the list's order.
    EXPECT_EQ(filters, QStringList({"TIFF Bitmap (*.tif;*.tiff;*.fax;*.g3n;*.g3f;*.xif)", "CompuServe Bitmap (*.gif)",
                                    "JPEG Bitmap (*.jpg;*.jpeg;*.jpe;*.jif)", "PaintBrush (*.pcx)",
                                    "Windows Bitmap (*.bmp;*.dib;*.rle)", "Windows Icon (*.ico)",
                                    "Portable Network Graphics (*.png)",
                                    "Targa Bitmap (*.tga;*.targa;*.vda;*.icb;*.vst;*.pix)",
                                    "Portable Pixmap, GrayMap, BitMap (*.pxm;*.ppm;*.pgm;*.pbm)",
                                    "WebP (*.webp)"}));
    EXPECT_EQ(selected, QStringLiteral("JPEG Bitmap (*.jpg;*.jpeg;*.jpe;*.jif)"));
    EXPECT_TRUE(preview_shown);
    ASSERT_TRUE(chosen.has_value());
    EXPECT_EQ(*chosen, dir.filePath(QString::fromLatin1(c.chosen)));
  }
  TSaveImageDialog dialog;
  // Rejecting from inside the loop must give no value.
  QTimer::singleShot(0, &dialog, [&] { dialog.reject(); });
  EXPECT_FALSE(dialog.Execute(dir.path(), QStringLiteral("demo")).has_value());
}

// Adds an effects panel built with the main window and registered as Form3 on top of the window
// fixture.
struct EffectsPanel : OutputControls {
  void SetUp() override {
    OutputControls::SetUp();
    Form3 = &panel;
  }
  // Being a member of the derived fixture, the panel is destroyed before the base fixture's form.
  TForm3 panel{&form};
};

// OrvButton1Click slides the panel out in 11 steps that each sleep kSlideSleepMs, and returns only
// when the slide is done, so at least 11 sleeps have passed.
TEST_F(EffectsPanel, SlidesOutDockedBesideTheWindowIn11Steps) {
  QElapsedTimer t;
  t.start();
  form.OrvButton1Click();
  EXPECT_GE(t.elapsed(), 11 * TForm3::kSlideSleepMs);
  EXPECT_EQ(panel.last_slide_steps, 11);
  EXPECT_TRUE(panel.isVisible());
  EXPECT_FALSE(form.OrvButton1->isEnabled());
  EXPECT_TRUE(form.panel_docked);
  EXPECT_EQ(panel.pos(), QPoint(100 + 790 - 2, 60));
  // The last step leaves the two leftmost columns cut off.
  EXPECT_FALSE(panel.mask().contains(QPoint(1, 264)));
  EXPECT_TRUE(panel.mask().contains(QPoint(2, 264)));

  // Docked, each window moves the other.
  form.move(150, 80);
  EXPECT_EQ(panel.pos(), QPoint(150 + 790 - 2, 80));
  // Moving the panel drags the window back by the same offset: 700 - 790 + 2 = -88.
  panel.move(700, 30);
  EXPECT_EQ(form.pos(), QPoint(700 - 790 + 2, 30));
  EXPECT_TRUE(form.panel_docked);

  // Closing slides back in, again in 11 steps, hides the panel, re-enables the opening button and
  // shows None as the effect.
  panel.OrvButton4Click();
  EXPECT_EQ(panel.last_slide_steps, 11);
  EXPECT_FALSE(panel.isVisible());
  EXPECT_TRUE(form.OrvButton1->isEnabled());
  EXPECT_EQ(form.Label11->text(), QStringLiteral("None"));
}

// For each of the 12 tags: opening the panel and clicking that tag's button hides the panel and
// puts its name, its setting and its ImageList1 icon on the main window.
TEST_F(EffectsPanel, EachButtonShowsItsEffectOnTheMainWindow) {
  for (int tag = 0; tag < 12; ++tag) {
    const std::string name(fw::processing::kColourEffectNames[static_cast<size_t>(tag)]);
    SCOPED_TRACE(name);
    form.OrvButton1Click();
    QTest::mouseClick(panel.effect_buttons[static_cast<size_t>(tag)], Qt::LeftButton);
    EXPECT_FALSE(panel.isVisible());
    EXPECT_EQ(form.Label11->text().toStdString(), name);
    EXPECT_EQ(form.Output().colour_effect, name);
    EXPECT_EQ(form.effects_Image->Picture().BitmapImage().convertToFormat(QImage::Format_ARGB32),
              form.ImageList1[tag].convertToFormat(QImage::Format_ARGB32));
    EXPECT_GE(form.Label11->width(), form.Label11->sizeHint().width());
  }
}

TEST_F(EffectsPanel, AClosedPanelStaysHiddenWhenTheWindowMoves) {
  form.OrvButton1Click();
  // Picking tag 4 through the panel closes it, and the later move of the window must not show it
  // again.
  panel.OrvButton1Click(4);
  form.move(300, 100);
  EXPECT_FALSE(panel.isVisible());
  // Reopened, it slides out at the window's new place.
  form.OrvButton1Click();
  EXPECT_EQ(panel.pos(), QPoint(300 + 790 - 2, 100));
}

}  // namespace
