// The export dialog: its layout (and nothing clipped), the destination look, the
// format list and its setup groups, the delay presets and key filter, the JPEG
// label, the colour swatch and folder browser, Setup.ini at each showing and after
// start, the close button while busy, and the caller's questions through the
// message dialog.
#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QApplication>
#include <QDesktopServices>
#include <QUrl>
#include <QStyle>
#include <QStyleOptionGroupBox>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <set>
#include <thread>
#include <vector>

#include "app/shell/forms.h"
#include "app/shell/run_form.h"
#include "app/shell/sure_form.h"
#include "platform/application.h"
#include "tests/shell/shell_test_util.h"

namespace fs = std::filesystem;
namespace ex = fw::exporter;

namespace {

// Each test gets a fresh export dialog, its message dialog and a temporary folder. errors collects
// every text that would have gone to the error box.
struct RunFormFixture : ::testing::Test {
  QTemporaryDir tmp;
  std::string dir = tmp.path().toStdString() + "/";
  TRUN_FORM form;
  Tsure_Form sure;
  std::vector<QString> errors;

  void SetUp() override {
    // sure_Form is the global message dialog the code under test and the answerers use. TearDown
    // clears it so that it never points at a destroyed fixture member.
    sure_Form = &sure;
    // Two Setup.ini places: one beside the program, which PutSetup and SetupText use, and one
    // under a home folder. Only the program's folder is created here.
    form.setup_locations = {dir + "prog/Setup.ini", dir + "home/Framewell/Setup.ini"};
    fs::create_directories(dir + "prog");
    // Error texts go to errors instead of a box. TearDown puts the normal box back.
    fw::platform::Application::SetErrorReporter([this](const QString& t) { errors.push_back(t); });
  }
  void TearDown() override {
    sure_Form = nullptr;
    fw::platform::Application::SetErrorReporter({});
  }
  // Opening the std::ofstream truncates the file, so each call leaves only the given text.
  void PutSetup(const std::string& text) { std::ofstream(form.setup_locations.beside_program) << text; }
  // Reads in binary so that "\r\n" comes back as written, which the exact text comparisons need.
  std::string SetupText() {
    std::ifstream f(form.setup_locations.beside_program, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(f), {});
  }
  // A showing as the export button makes it, without a nested loop.
  void Show() {
    // Hiding first makes every call a new showing. A show() on a window that is already visible
    // sends no show event, so the show-time work would not run again.
    form.hide();
    form.show();
  }
  // Presses and releases the left button at a point, by default (3, 3), which lies inside even the
  // smallest controls.
  static void Click(QWidget* w, QPoint at = QPoint(3, 3)) {
    fwtest::Press(w, Qt::LeftButton, at);
    fwtest::Release(w, Qt::LeftButton, at);
  }
};

// Records what the dialog hands to the desktop instead of opening it.
class UrlRecorder : public QObject {
  Q_OBJECT
 public:
  // Registers this object as the handler for file URLs, so the dialog's opening of a folder calls
  // Open instead of the desktop. The destructor removes the handler so that other tests are
  // unaffected.
  UrlRecorder() { QDesktopServices::setUrlHandler(QStringLiteral("file"), this, "Open"); }
  ~UrlRecorder() override { QDesktopServices::unsetUrlHandler(QStringLiteral("file")); }
  std::vector<QUrl> opened;
 public slots:
  void Open(const QUrl& url) { opened.push_back(url); }
};

// Answers the message dialog with `button` each time it comes up.
class SureAnswerer : public QObject {
 public:
  // Every 5 ms, while the message dialog is visible, records its label's text and tooltip, then
  // presses the button the function returns. The timer keeps firing while the question waits for
  // its answer.
  explicit SureAnswerer(std::function<TOrvImage*()> button) : button_(std::move(button)) {
    timer_.setInterval(5);
    connect(&timer_, &QTimer::timeout, this, [this] {
      if (!sure_Form || !sure_Form->isVisible()) return;
      texts.push_back(sure_Form->Label1->text());
      hints.push_back(sure_Form->Label1->toolTip());
      // The button is chosen again at each showing, so the choice can depend on which buttons that
      // question shows.
      TOrvImage* b = button_();
      fwtest::Press(b, Qt::LeftButton);
      fwtest::Release(b, Qt::LeftButton);
    });
    timer_.start();
  }
  std::vector<QString> texts, hints;

 private:
  std::function<TOrvImage*()> button_;
  QTimer timer_;
};

}  // namespace

// Fixed window size, no frame, and a mask with cut corners: the centre is inside, while the
// top-left and bottom-right pixels are outside.
TEST_F(RunFormFixture, WindowAndControlsAtTheirPlaces) {
  EXPECT_EQ(form.size(), QSize(459, 326));
  EXPECT_TRUE(form.windowFlags() & Qt::FramelessWindowHint);
  EXPECT_TRUE(form.mask().contains(QPoint(229, 163)));
  EXPECT_FALSE(form.mask().contains(QPoint(0, 0)));
  EXPECT_FALSE(form.mask().contains(QPoint(458, 325)));

  struct Place {
    const char* name;
    QWidget* w;
    QRect rect;  // an empty size: a caption, kept near its place as far as the font allows
  };
  // Rectangles are relative to each control's parent. The format controls after Label4 lie inside
  // their setup groups, so their coordinates are small.
  const std::vector<Place> places = {
      {"Image1", form.Image1, {0, 0, 459, 326}},
      {"Label1", form.Label1, {24, 48, 0, 0}},
      {"RadioButton1", form.RadioButton1, {32, 68, 0, 0}},
      {"RadioButton2", form.RadioButton2, {32, 90, 0, 0}},
      {"Edit1", form.Edit1, {111, 88, 282, 19}},
      {"openfolderbutton", form.openfolderbutton, {400, 88, 20, 20}},
      {"Label2", form.Label2, {24, 116, 0, 0}},
      {"Label3", form.Label3, {48, 137, 0, 0}},
      {"ComboBox1", form.ComboBox1, {112, 134, 281, 20}},
      {"Label4", form.Label4, {16, 240, 0, 0}},
      {"Gauge1", form.Gauge1, {16, 264, 321, 15}},
      {"OrvButton1", form.OrvButton1, {355, 228, 84, 84}},
      {"OrvButton2", form.OrvButton2, {399, 1, 45, 19}},
      {"Label5", form.Label5, {50, 13, 0, 0}},
      {"ani_delay1", form.ani_delay1, {137, 10, 81, 21}},
      {"ani_delay", form.ani_delay, {139, 12, 59, 17}},
      {"Cycle_check", form.Cycle_check, {225, 11, 0, 0}},
      {"Label6", form.Label6, {31, 36, 0, 0}},
      {"RadioButton4", form.RadioButton4, {76, 35, 0, 0}},
      {"RadioButton5", form.RadioButton5, {148, 35, 0, 0}},
      {"RadioButton3", form.RadioButton3, {210, 35, 0, 0}},
      {"Label7", form.Label7, {40, 18, 0, 0}},
      {"Label8", form.Label8, {113, 19, 0, 0}},
      {"jpeg_quality", form.jpeg_quality, {32, 37, 209, 12}},
      {"bmp_bw", form.bmp_bw, {64, 12, 0, 0}},
      {"bmp_bw1", form.bmp_bw1, {144, 12, 0, 0}},
      {"bmp_16", form.bmp_16, {11, 34, 0, 0}},
      {"bmp_256", form.bmp_256, {88, 34, 0, 0}},
      {"bmp_24", form.bmp_24, {168, 34, 0, 0}},
      {"tga_comession", form.tga_comession, {102, 11, 0, 0}},
      {"tga_bw", form.tga_bw, {8, 34, 0, 0}},
      {"tga_256", form.tga_256, {98, 34, 0, 0}},
      {"tga_24", form.tga_24, {176, 34, 0, 0}},
      {"Label11", form.Label11, {64, 12, 0, 0}},
      {"TIF_COMBOBOX1", form.TIF_COMBOBOX1, {136, 9, 132, 21}},
      {"TIF_BW", form.TIF_BW, {11, 34, 0, 0}},
      {"TIF_256", form.TIF_256, {100, 34, 0, 0}},
      {"TIF_24", form.TIF_24, {171, 34, 0, 0}},
      {"ico_tc", form.ico_tc, {68, 10, 0, 0}},
      {"ico_c", form.ico_c, {158, 9, 57, 17}},
  };
  for (const Place& p : places) {
    SCOPED_TRACE(p.name);
    // Sized controls must sit exactly at their rectangle. Captions only need to be within 12
    // pixels across and 2 down, because their width follows the font.
    if (!p.rect.size().isEmpty()) {
      EXPECT_EQ(p.w->geometry(), p.rect);
    } else {
      EXPECT_NEAR(p.w->x(), p.rect.x(), 12);
      EXPECT_NEAR(p.w->y(), p.rect.y(), 2);
    }
  }
  // All six setup groups are 281 wide. The icon group is taller than the others, at 66.
  const std::vector<std::pair<QGroupBox*, int>> heights = {{form.gif_setup, 56},  {form.jpeg_setup, 57},
                                                           {form.bmp_setup, 57},  {form.tga_setup, 57},
                                                           {form.TIF_SETUP, 57}, {form.ICO_SETUP, 66}};
  for (auto [g, h] : heights) {
    EXPECT_EQ(g->size(), QSize(281, h));
    EXPECT_EQ(g->title(), QStringLiteral("Setup"));
  }
  EXPECT_TRUE(form.OrvButton1->Ani());
  EXPECT_TRUE(form.OrvButton2->Ani());
  // MAIN_BUTTON5 stays hidden; it only holds the 80 × 20 strip whose first face is painted onto
  // the folder button.
  EXPECT_FALSE(form.MAIN_BUTTON5->isVisible());
  EXPECT_EQ(form.MAIN_BUTTON5->Picture().Width(), 80);
  EXPECT_EQ(form.MAIN_BUTTON5->Picture().Height(), 20);
}

// Every caption is shown whole, inside its window or group, and no two controls
// of one group cover each other (the delay edit lies over its list on purpose).
TEST_F(RunFormFixture, NothingClipped) {
  Show();
  QList<QWidget*> all = form.findChildren<QWidget*>();
  for (QWidget* w : all) {
    // Only controls placed directly on the form or on a group box are checked; deeper children
    // belong to their own control.
    if (w->parentWidget() != &form && !qobject_cast<QGroupBox*>(w->parentWidget())) continue;
    // The background image covers the whole window, and the hidden strip is never seen, so neither
    // can be clipped.
    if (w == form.Image1 || w == form.MAIN_BUTTON5) continue;
    SCOPED_TRACE(w->metaObject()->className() + (": " + w->objectName()).toStdString() +
                 (qobject_cast<QAbstractButton*>(w) ? " " + qobject_cast<QAbstractButton*>(w)->text().toStdString()
                  : qobject_cast<QLabel*>(w)          ? " " + qobject_cast<QLabel*>(w)->text().toStdString()
                                                      : std::string()));
    // The parent's rectangle less one pixel on each side, so a control that touches the border
    // counts as clipped.
    const QRect inside = w->parentWidget()->rect().adjusted(1, 1, -1, -1);
    EXPECT_TRUE(inside.contains(w->geometry())) << "at " << w->x() << "," << w->y() << " " << w->width() << "x"
                                                << w->height();
    if (qobject_cast<QLabel*>(w) || qobject_cast<QAbstractButton*>(w)) {
      // A label or button narrower than its size hint would cut its caption. Height is only
      // required up to the smaller of its hint and 17.
      EXPECT_GE(w->width(), w->sizeHint().width());
      EXPECT_GE(w->height(), std::min(w->sizeHint().height(), 17));
    }
  }
  for (QGroupBox* g : form.SetupGroups()) {
    QList<QWidget*> kids = g->findChildren<QWidget*>(Qt::FindDirectChildrenOnly);
    // The group's "Setup" caption stays clear too.
    QStyleOptionGroupBox opt;
    opt.initFrom(g);
    opt.text = g->title();
    opt.subControls = QStyle::SC_GroupBoxLabel | QStyle::SC_GroupBoxFrame;
    // Asks the group's style for the rectangle where the group draws its title, built from the
    // same options the group uses.
    const QRect title = g->style()->subControlRect(QStyle::CC_GroupBox, &opt, QStyle::SC_GroupBoxLabel, g);
    EXPECT_FALSE(title.isEmpty());
    for (QWidget* w : kids) {
      // The part the control really fills: its size hint, clipped to its actual size.
      const QRect used(w->pos(), w->sizeHint().boundedTo(w->size()));
      EXPECT_FALSE(used.intersects(title))
          << w->objectName().toStdString() << " under the caption of " << g->objectName().toStdString() << " ("
          << used.x() << "," << used.y() << " " << used.width() << "x" << used.height() << " against " << title.x()
          << "," << title.y() << " " << title.width() << "x" << title.height() << ")";
    }
    for (QWidget* a : kids) {
      for (QWidget* b : kids) {
        // Ordering the pointers checks each pair once and never a control against itself. Hidden
        // controls cannot cover anything.
        if (a >= b || a->isHidden() || b->isHidden()) continue;
        // The delay edit lies over its list, and the quality label between the two
        // words of the Low/High label, on purpose.
        auto pair = [&](QWidget* x, QWidget* y) { return (a == x && b == y) || (a == y && b == x); };
        if (pair(form.ani_delay, form.ani_delay1) || pair(form.Label7, form.Label8)) continue;
        // Radio buttons and check boxes reach to their caption's end; compare those
        // parts only.
        auto used = [](QWidget* w) { return QRect(w->pos(), w->sizeHint().boundedTo(w->size())); };
        EXPECT_FALSE(used(a).intersects(used(b))) << a->objectName().toStdString() << " / "
                                                  << b->objectName().toStdString() << " in "
                                                  << g->objectName().toStdString();
      }
    }
  }
}

// Thirteen formats, in a fixed order, because Setup.ini and the settings store the format as an
// index into this list.
TEST_F(RunFormFixture, FormatListAndItsGroups) {
  const std::vector<const char*> captions = {
      "Animation GIF (*.gif)", "Still GIF (*.gif)",       "JPEG Bitmap (*.jpg)",   "Windows Bitmap (*.bmp)",
      "Targa Bitmap (*.tga)",  "TIFF Bitmap (*.tif)",     "PaintBrush (*.pcx)",    "Portable Network Graphics (*.png)",
      "Windows Icon (*.ico)",  "Animation WebP (*.webp)", "Animation PNG (*.png)", "MP4 Video (*.mp4)",
      "WebM Video (*.webm)"};
  // The first nine as they always were, the animations after them.
  ASSERT_EQ(form.ComboBox1->count(), 13);
  for (int i = 0; i < 13; ++i) EXPECT_EQ(form.ComboBox1->itemText(i).toStdString(), captions[i]);

  Show();
  // The group each format shows, by index. Still GIF, PCX and PNG have no setup group, and both
  // videos share one.
  const std::vector<QGroupBox*> shown = {
      form.gif_setup, nullptr,        form.jpeg_setup, form.bmp_setup,  form.tga_setup,   form.TIF_SETUP,  nullptr,
      nullptr,        form.ICO_SETUP, form.webp_setup, form.apng_setup, form.video_setup, form.video_setup};
  for (int i = 0; i < 13; ++i) {
    SCOPED_TRACE(captions[i]);
    form.ComboBox1->setCurrentIndex(i);
    for (QGroupBox* g : form.SetupGroups()) EXPECT_EQ(g->isVisible(), g == shown[i]) << g->objectName().toStdString();
    if (shown[i]) {
      // Whichever group shows sits in the one place under the format list.
      EXPECT_EQ(shown[i]->pos(), QPoint(112, 158));
    }
    // Every animation shows the one delay row; a video does not loop.
    const bool animation = i == 0 || i >= 9;
    EXPECT_EQ(form.ani_delay->isVisible(), animation);
    if (animation) {
      EXPECT_EQ(form.ani_delay->parentWidget(), shown[i]);
    }
    // Only indices 0, 9 and 10 show the loop box; the two videos, 11 and 12, hide it.
    EXPECT_EQ(form.Cycle_check->isVisible(), animation && i < 11);
  }
}

// Index 9 is animated WebP. Choosing the last delay preset shows the "Movie speed" text, and the
// settings then carry movie_speed.
TEST_F(RunFormFixture, MovieSpeedIsTheLastDelayPreset) {
  Show();
  form.ComboBox1->setCurrentIndex(9);
  form.ani_delay1->setCurrentIndex(form.ani_delay1->count() - 1);
  form.ani_delay1Select();
  EXPECT_EQ(form.ani_delay->text(), QStringLiteral("Movie speed"));
  fw::exporter::ExportSettings s = form.Settings();
  EXPECT_TRUE(s.movie_speed);
  // With movie speed on, gif_delay keeps the last number, here the start preset's 0.1.
  EXPECT_EQ(s.gif_delay, "0.1");
  EXPECT_EQ(s.output_format, fw::exporter::kWebp);
  // A preset with a number leaves movie speed.
  form.ani_delay1->setCurrentIndex(3);
  form.ani_delay1Select();
  s = form.Settings();
  EXPECT_FALSE(s.movie_speed);
  EXPECT_EQ(s.gif_delay, "0.5");
  // The new groups' own choices.
  form.webp_lossless->setChecked(false);
  form.webp_quality->setValue(60);
  form.video_crf->setValue(30);
  s = form.Settings();
  EXPECT_FALSE(s.webp_lossless);
  EXPECT_EQ(s.webp_quality, 60);
  EXPECT_EQ(s.video_crf, 30);
}

// With no Setup.ini, the start state is: the first destination button, an empty and disabled
// folder edit, animated GIF with its group, and an empty progress gauge.
TEST_F(RunFormFixture, FirstShowingWithoutSetupIni) {
  Show();
  EXPECT_TRUE(form.RadioButton1->isChecked());
  EXPECT_EQ(form.Edit1->text(), QString());
  EXPECT_FALSE(form.Edit1->isEnabled());
  EXPECT_FALSE(form.openfolderbutton->isEnabled());
  EXPECT_EQ(form.ComboBox1->currentIndex(), 0);
  EXPECT_TRUE(form.gif_setup->isVisible());
  EXPECT_EQ(form.Label8->text(), QStringLiteral("Quality : 80"));
  EXPECT_EQ(form.Label4->text(), QStringLiteral("Current Progress :"));
  EXPECT_EQ(form.Gauge1->Progress(), 0);
  EXPECT_EQ(form.Gauge1->Text(), QString());
  EXPECT_FALSE(form.export_busy);
  // The frame bitmap exists once the dialog is shown; closing frees it again.
  EXPECT_FALSE(form.frame_bitmap.isNull());

  // The start values of every choice.
  const ex::ExportSettings s = form.Settings();
  // A default-built ExportSettings holds the start values, so every choice must equal it; the
  // delay list starts at its third item.
  const ex::ExportSettings d;
  EXPECT_EQ(s.gif_delay, d.gif_delay);
  EXPECT_EQ(s.gif_quality, d.gif_quality);
  EXPECT_EQ(s.gif_loop, d.gif_loop);
  EXPECT_EQ(s.jpeg_quality, d.jpeg_quality);
  EXPECT_EQ(s.bmp_colors, d.bmp_colors);
  EXPECT_EQ(s.tga_colors, d.tga_colors);
  EXPECT_EQ(s.tga_compression, d.tga_compression);
  EXPECT_EQ(s.tiff_colors, d.tiff_colors);
  EXPECT_EQ(s.tiff_compression, d.tiff_compression);
  EXPECT_EQ(s.ico_size, d.ico_size);
  EXPECT_EQ(s.ico_colors, d.ico_colors);
  EXPECT_EQ(s.ico_transparent, d.ico_transparent);
  EXPECT_EQ(s.ico_transparent_color, d.ico_transparent_color);
  EXPECT_EQ(form.ani_delay1->currentIndex(), 2);
}

TEST_F(RunFormFixture, EachShowingRestoresSetupIni) {
  struct Case {
    const char* text;
    bool to_folder;
    QString dir;
    int format;
  };
  // LF and CRLF files both parse. OutputOption 1 or 2 chooses the folder, and 0 or a missing key
  // does not. A non-number format gives 0, and 13, past the thirteen entries, leaves no format
  // chosen (-1).
  for (const Case& c : std::vector<Case>{
           {"[Setup]\r\nOutputDir=/srv/out\r\nOutputOption=1\r\nOutputFormat=2\r\n", true, "/srv/out", 2},
           {"[Setup]\nOutputOption=2\nOutputFormat=8\n", true, "", 8},
           {"[Setup]\nOutputOption=0\nOutputFormat=gif\n", false, "", 0},
           {"[Setup]\nOutputFormat=12\n", false, "", 12},  // WebM, after the first nine
           {"[Setup]\nOutputFormat=13\n", false, "", -1},
       }) {
    SCOPED_TRACE(c.text);
    PutSetup(c.text);
    // Each case follows the one before without a fresh fixture. A missing OutputDir must still
    // empty the edit the case before filled.
    Show();
    EXPECT_EQ(form.RadioButton2->isChecked(), c.to_folder);
    EXPECT_EQ(form.Edit1->isEnabled(), c.to_folder);
    EXPECT_EQ(form.Edit1->text(), c.dir);
    EXPECT_EQ(form.ComboBox1->currentIndex(), c.format);
    int visible = 0;
    for (QGroupBox* g : form.SetupGroups()) visible += g->isVisible();
    // Only a chosen JPEG, icon, animated GIF or WebM shows a group; with no format chosen, none
    // shows.
    EXPECT_EQ(visible, c.format == 2 || c.format == 8 || c.format == 0 || c.format == 12 ? 1 : 0);
  }
}

// The chosen destination's caption takes one colour and the other caption another, swapping on
// each click, while the folder edit and button follow the second choice.
TEST_F(RunFormFixture, DestinationLook) {
  Show();
  auto colour = [](QWidget* w) { return w->palette().color(QPalette::WindowText).rgb(); };
  EXPECT_EQ(colour(form.RadioButton1), TRUN_FORM::kChosenCaption);
  EXPECT_EQ(colour(form.RadioButton2), TRUN_FORM::kOtherCaption);

  form.RadioButton2->click();
  EXPECT_EQ(colour(form.RadioButton2), TRUN_FORM::kChosenCaption);
  EXPECT_EQ(colour(form.RadioButton1), TRUN_FORM::kOtherCaption);
  EXPECT_TRUE(form.Edit1->isEnabled());
  EXPECT_TRUE(form.openfolderbutton->isEnabled());
  // Offscreen, the window may not be active, so focus may be on no widget at all.
  EXPECT_TRUE(form.Edit1->hasFocus() || QApplication::focusWidget() == nullptr);

  // Clicking the edit paints the strip's first face onto the folder button.
  form.openfolderbutton->PictureCanvas()->fill(Qt::red);
  Click(form.Edit1);
  const QImage face = form.openfolderbutton->Picture().BitmapImage();
  const QImage cell = form.MAIN_BUTTON5->Picture().ToImage();
  EXPECT_EQ(face.pixel(10, 10), cell.pixel(10, 10));
  // Beyond the first cell, the face differs from that cell's pixel.
  EXPECT_NE(face.pixel(30, 10), cell.pixel(10, 10)) << "only the left cell is painted";

  form.RadioButton1->click();
  EXPECT_FALSE(form.Edit1->isEnabled());
  EXPECT_FALSE(form.openfolderbutton->isEnabled());
}

TEST_F(RunFormFixture, FolderBrowserAndColourChooser) {
  Show();
  form.RadioButton2->click();
  form.Edit1->setText(QStringLiteral("/kept"));
  QString offered;
  // The folder browser is replaced. An empty return means cancelled, which leaves the edit as it
  // was.
  form.browse_folder = [&](QWidget*, const QString& start) {
    offered = start;
    return QString();  // cancelled
  };
  form.openfolderbuttonClick();
  EXPECT_EQ(form.Edit1->text(), QStringLiteral("/kept"));
  // "/kept" does not exist, so the browser starts at the home folder; an existing folder is
  // offered as it is.
  EXPECT_EQ(offered, QDir::homePath()) << "a folder that does not exist starts at home";
  form.Edit1->setText(QString::fromStdString(dir));
  form.browse_folder = [&](QWidget*, const QString& start) {
    offered = start;
    return QStringLiteral("/srv/pictures");
  };
  // A real click on the button takes the same path as the click handler and puts the chosen folder
  // in the edit.
  Click(form.openfolderbutton, QPoint(10, 10));
  EXPECT_EQ(offered, QString::fromStdString(dir));
  EXPECT_EQ(form.Edit1->text(), QStringLiteral("/srv/pictures"));

  int asked = 0;
  QColor answer;
  form.choose_colour = [&](QWidget*, const QColor&) {
    ++asked;
    return answer;
  };
  form.ComboBox1->setCurrentIndex(ex::kIco);
  Click(form.ico_c);
  // The swatch only opens the colour chooser while the transparent-colour box is ticked.
  EXPECT_EQ(asked, 0) << "only while TranspColor is ticked";
  form.ico_tc->setChecked(true);
  // An invalid QColor stands for a cancelled chooser: the swatch keeps its start colour, white.
  answer = QColor();  // cancelled
  Click(form.ico_c);
  EXPECT_EQ(asked, 1);
  EXPECT_EQ(form.ico_c->Color(), QColor(Qt::white));
  answer = QColor(255, 0, 255);
  Click(form.ico_c);
  EXPECT_EQ(form.ico_c->Color(), QColor(255, 0, 255));
  // The chosen swatch colour reaches the settings as an Rgb, together with the ticked transparent
  // flag.
  EXPECT_EQ(form.Settings().ico_transparent_color, (ex::Rgb{255, 0, 255}));
  EXPECT_TRUE(form.Settings().ico_transparent);
}

// Each delay preset writes its number into the edit and selects it. Typing is filtered so that
// only digits and dots go in.
TEST_F(RunFormFixture, DelayPresetsAndKeyFilter) {
  Show();
  struct Case {
    int item;
    const char* text;
  };
  for (Case c : {Case{0, "0"}, Case{1, "0.05"}, Case{2, "0.1"}, Case{3, "0.5"}, Case{4, "0.8"}, Case{5, "1"},
                 Case{6, "2"}, Case{7, "5"}}) {
    form.ani_delay1->setCurrentIndex(c.item);
    // setCurrentIndex alone does not emit activated, so the signal is emitted here as a user's
    // choice would emit it.
    emit form.ani_delay1->activated(c.item);
    EXPECT_EQ(form.ani_delay->text().toStdString(), c.text);
    EXPECT_EQ(form.ani_delay->selectedText().toStdString(), c.text);
  }
  form.ani_delay->clear();
  form.ani_delay->setFocus();
  QTest::keyClicks(form.ani_delay, QStringLiteral("a0x.5 .1s"));
  // The filter keeps digits and dots, even a second dot: "a0x.5 .1s" gives "0.5.1".
  EXPECT_EQ(form.ani_delay->text(), QStringLiteral("0.5.1")) << "letters and blanks are swallowed";
  QTest::keyClick(form.ani_delay, Qt::Key_Backspace);
  QTest::keyClick(form.ani_delay, Qt::Key_Left);
  QTest::keyClick(form.ani_delay, Qt::Key_Delete);
  // Editing keys pass the filter. Backspace takes the last 1 ("0.5."), Left moves before the dot,
  // and Delete removes it, leaving "0.5".
  EXPECT_EQ(form.ani_delay->text(), QStringLiteral("0.5"));
}

// The JPEG label follows the slider. End goes to 100, Right at 100 stays there, and a click near
// the left end gives 1, the lowest quality.
TEST_F(RunFormFixture, JpegQualityLabelAndChoices) {
  Show();
  form.ComboBox1->setCurrentIndex(ex::kJpeg);
  form.jpeg_quality->SetPosition(60);
  EXPECT_EQ(form.Label8->text(), QStringLiteral("Quality : 60"));
  EXPECT_EQ(form.Settings().jpeg_quality, 60);
  form.jpeg_quality->setFocus();
  QTest::keyClick(form.jpeg_quality, Qt::Key_End);
  EXPECT_EQ(form.Label8->text(), QStringLiteral("Quality : 100"));
  QTest::keyClick(form.jpeg_quality, Qt::Key_Right);
  EXPECT_EQ(form.jpeg_quality->Position(), 100);
  Click(form.jpeg_quality, QPoint(6, 6));
  EXPECT_EQ(form.jpeg_quality->Position(), 1);
  EXPECT_GE(form.Label8->width(), form.Label8->sizeHint().width());

  // Every group's choices reach the settings.
  form.RadioButton5->setChecked(true);
  form.Cycle_check->setChecked(false);
  form.bmp_bw1->setChecked(true);
  form.tga_256->setChecked(true);
  form.tga_comession->setChecked(true);
  form.TIF_BW->setChecked(true);
  form.TIF_COMBOBOX1->setCurrentIndex(3);
  form.ico_size_64->setChecked(true);
  form.ico_16->setChecked(true);
  const ex::ExportSettings s = form.Settings();
  EXPECT_EQ(s.gif_quality, ex::GifQuality::kGood);
  EXPECT_FALSE(s.gif_loop);
  EXPECT_EQ(s.bmp_colors, ex::BmpColors::kBlackWhiteDithering);
  EXPECT_EQ(s.tga_colors, ex::DepthChoice::k256);
  EXPECT_TRUE(s.tga_compression);
  EXPECT_EQ(s.tiff_colors, ex::DepthChoice::kMonochrome);
  EXPECT_EQ(s.tiff_compression, ex::TiffCompression::kZip);
  EXPECT_EQ(s.ico_size, 64);
  EXPECT_EQ(s.ico_colors, ex::IcoColors::k16);
}

// run_export is replaced, so start runs nothing real. The dialog is busy while it runs, no longer
// busy afterwards, and hidden.
TEST_F(RunFormFixture, StartSavesSetupIniAndCloses) {
  Show();
  form.RadioButton2->click();
  form.Edit1->setText(QStringLiteral("/srv/out"));
  form.ComboBox1->setCurrentIndex(ex::kPng);
  bool busy_inside = false;
  form.run_export = [&](TRUN_FORM& f) {
    busy_inside = f.export_busy;
    return ex::ExportReport{};
  };
  form.OrvButton1Click();
  EXPECT_TRUE(busy_inside);
  EXPECT_FALSE(form.export_busy);
  EXPECT_FALSE(form.isVisible());
  // Setup.ini is written with CRLF: the folder, 1 for the folder choice and 7, the PNG index.
  EXPECT_EQ(SetupText(), "[Setup]\r\nOutputDir=/srv/out\r\nOutputOption=1\r\nOutputFormat=7\r\n");

  // The next showing restores them, whatever the controls showed meanwhile.
  form.RadioButton1->click();
  form.ComboBox1->setCurrentIndex(0);
  Show();
  EXPECT_TRUE(form.RadioButton2->isChecked());
  EXPECT_EQ(form.Edit1->text(), QStringLiteral("/srv/out"));
  EXPECT_EQ(form.ComboBox1->currentIndex(), ex::kPng);
  EXPECT_TRUE(errors.empty());
}

// "blocked" is a plain file, so neither Setup.ini place under it can be written. The export still
// runs once, and the one message names the home place.
TEST_F(RunFormFixture, FailedWriteReportsAndKeepsTheDialog) {
  std::ofstream(dir + "blocked") << "a file";
  form.setup_locations = {dir + "blocked/Setup.ini", dir + "blocked/cfg/Setup.ini"};
  Show();
  form.ComboBox1->setCurrentIndex(ex::kBmp);
  int runs = 0;
  form.run_export = [&](TRUN_FORM&) {
    ++runs;
    return ex::ExportReport{};
  };
  form.OrvButton1Click();
  EXPECT_EQ(runs, 1);
  ASSERT_EQ(errors.size(), 1u);
  EXPECT_EQ(errors[0], QStringLiteral("Unable to write to ") + QString::fromStdString(dir + "blocked/cfg/Setup.ini"));
  // A failed write keeps the dialog open with the user's choices, so they can try again.
  EXPECT_TRUE(form.isVisible());
  EXPECT_EQ(form.ComboBox1->currentIndex(), ex::kBmp);
}

TEST_F(RunFormFixture, ErrorAfterTheLoopGoesToTheErrorBox) {
  Show();
  // An exception from the export reaches the error box with its what() text. The dialog stays, no
  // Setup.ini is written and the busy flag is cleared.
  form.run_export = [](TRUN_FORM&) -> ex::ExportReport { throw std::runtime_error("disk full"); };
  form.OrvButton1Click();
  EXPECT_EQ(errors, std::vector<QString>{QStringLiteral("disk full")});
  EXPECT_TRUE(form.isVisible());
  // The file is written only after run_export returns, so a throw leaves no file behind.
  EXPECT_FALSE(fs::exists(form.setup_locations.beside_program));
  EXPECT_FALSE(form.export_busy);
}

// While busy, the close button and Escape each call request_cancel and leave the dialog open, and
// a second start is ignored. Once idle, the close button hides the dialog.
TEST_F(RunFormFixture, CloseButtonWhileBusyAsksToStop) {
  Show();
  int cancels = 0;
  int starts = 0;
  form.request_cancel = [&] { ++cancels; };
  form.run_export = [&](TRUN_FORM& f) {
    ++starts;
    Click(f.OrvButton2);
    f.OrvButton1Click();  // ignored while busy
    f.reject();           // Escape: the close button's rule
    EXPECT_TRUE(f.isVisible());
    return ex::ExportReport{};
  };
  form.OrvButton1Click();
  EXPECT_EQ(starts, 1);
  // Two cancels: one from the close button, one from reject.
  EXPECT_EQ(cancels, 2);
  EXPECT_TRUE(form.export_cancel);
  EXPECT_FALSE(form.isVisible()) << "closed after the export as usual";

  Show();
  Click(form.OrvButton2);
  EXPECT_FALSE(form.isVisible());
  // Closing the dialog when idle frees its frame bitmap.
  EXPECT_TRUE(form.frame_bitmap.isNull()) << "freed when the dialog closes";
}

// Each block's answerer is destroyed at the block's end, stopping its timer, so only the next
// block's answerer presses buttons.
TEST_F(RunFormFixture, QuestionsGoThroughTheMessageDialog) {
  Show();
  {
    SureAnswerer yes_all([&] { return sure.YESALL_button; });
    const std::string long_name = std::string(45, 'n') + ".gif";
    // The question shows the name cut to 40 characters plus "..."; the second argument, the full
    // name, becomes the label's tooltip only while the question shows.
    EXPECT_EQ(form.AskOverwrite(long_name.substr(0, 40) + "...\ralready exist,overwrite currently file?", long_name),
              ex::OverwriteAnswer::kYesToAll);
    ASSERT_EQ(yes_all.texts.size(), 1u);
    EXPECT_EQ(yes_all.hints[0], QString::fromStdString(long_name)) << "the full name is the label's hint";
    EXPECT_EQ(sure.Label1->toolTip(), QString()) << "and switched off afterwards";
  }
  {
    SureAnswerer no([&] { return sure.NO_button; });
    // An empty full name sets no hint. An overwrite question marks the dialog as skOverwrite.
    EXPECT_EQ(form.AskOverwrite("a.gif\rq", ""), ex::OverwriteAnswer::kNo);
    EXPECT_EQ(sure.sure_kind, skOverwrite);
  }
  {
    SureAnswerer cancel([&] { return sure.cancel_button; });
    EXPECT_EQ(form.AskOverwrite("a.gif\rq", ""), ex::OverwriteAnswer::kCancel);
    // The finish question returns true only for OK and marks the dialog as skAsk.
    EXPECT_FALSE(form.AskOpenFolder(ex::kFinishQuestion));
    EXPECT_EQ(sure.sure_kind, skAsk);
  }
  {
    SureAnswerer ok([&] { return sure.OK_button; });
    EXPECT_EQ(form.AskOverwrite("a.gif\rq", ""), ex::OverwriteAnswer::kOk);
    EXPECT_TRUE(form.AskOpenFolder(ex::kFinishQuestion));
    // A notice has only OK, marks the dialog as skNotice and shows its text unchanged.
    form.ShowNotice("          Please select output folder!");
    EXPECT_EQ(sure.sure_kind, skNotice);
    EXPECT_EQ(ok.texts.back(), QStringLiteral("          Please select output folder!"));
  }
  // Yes to the finish question opens the folder with the desktop's file manager.
  {
    UrlRecorder urls;
    // OpenFolder hands the folder to the desktop as a file URL, which the recorder catches.
    form.OpenFolder(dir);
    // A relative folder typed as "name:..." is still a folder, not an address.
    const QString was = QDir::currentPath();
    QDir::setCurrent(QString::fromStdString(dir));
    form.OpenFolder("mailto:x/");
    QDir::setCurrent(was);
    ASSERT_EQ(urls.opened.size(), 2u);
    EXPECT_EQ(QDir(urls.opened[0].toLocalFile()), QDir(QString::fromStdString(dir)));
    EXPECT_TRUE(urls.opened[1].isLocalFile());
    // The relative folder resolves against the current directory, and its trailing slash is
    // dropped.
    EXPECT_EQ(urls.opened[1].toLocalFile(), QString::fromStdString(dir) + QStringLiteral("mailto:x"));
  }
  // ShowProgress sets the gauge's maximum, its position and its text in one call.
  form.ShowProgress(3, 4, "60 %");
  EXPECT_EQ(form.Gauge1->MaxValue(), 4);
  EXPECT_EQ(form.Gauge1->Progress(), 3);
  EXPECT_EQ(form.Gauge1->Text(), QStringLiteral("60 %"));
  form.SetDelayText("0.5");
  EXPECT_EQ(form.ani_delay->text(), QStringLiteral("0.5"));
}

// The keyboard: Tab reaches the start and close buttons (after the choices), Space
// or Enter on them press them, Enter anywhere starts, Escape closes.
TEST_F(RunFormFixture, KeyboardReachesStartAndCloseAndEnterStarts) {
  // Counts starts without exporting, so only the keyboard paths are checked.
  int runs = 0;
  form.run_export = [&](TRUN_FORM&) {
    ++runs;
    return ex::ExportReport{};
  };
  Show();
  // Activating the window and running pending events lets focus and key presses reach the form
  // offscreen.
  form.activateWindow();
  QCoreApplication::processEvents();
  form.ComboBox1->setFocus();
  std::set<QWidget*> reached;
  // Forty Tab presses go round the focus chain, recording every control that takes focus.
  for (int i = 0; i < 40; ++i) {
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
    reached.insert(QApplication::focusWidget());
  }
  EXPECT_TRUE(reached.count(form.OrvButton1)) << "Tab reaches start";
  EXPECT_TRUE(reached.count(form.OrvButton2)) << "Tab reaches close";

  form.OrvButton1->setFocus();
  // Space on the focused start button starts the export, which then closes the dialog.
  QTest::keyClick(form.OrvButton1, Qt::Key_Space);
  EXPECT_EQ(runs, 1);
  EXPECT_FALSE(form.isVisible());

  Show();
  form.Edit1->setFocus();
  QTest::keyClick(form.Edit1, Qt::Key_Return);  // Enter in a text box starts too
  EXPECT_EQ(runs, 2);
  EXPECT_FALSE(form.isVisible());

  Show();
  form.ani_delay->setFocus();
  // Escape closes from any control without starting.
  QTest::keyClick(form.ani_delay, Qt::Key_Escape);
  EXPECT_FALSE(form.isVisible());
  EXPECT_EQ(runs, 2);
  Show();
  form.OrvButton2->setFocus();
  QTest::keyClick(form.OrvButton2, Qt::Key_Return);
  EXPECT_FALSE(form.isVisible());
  EXPECT_EQ(runs, 2) << "Enter on the close button closes";
}

// The wait reads a clock the test moves: only the logic is checked, never how soon
// the machine gives the test the processor.
TEST_F(RunFormFixture, WaitLetsWindowMessagesRunUntilItsClockHasPassed) {
  Show();
  double now = 1000;
  int sleeps = 0;
  // wait_clock is a pair of callbacks: the current time in ms, and a sleep that here only moves
  // that time on.
  form.wait_clock = {[&] { return now; }, [&](int32_t ms) {
                       now += ms;
                       ++sleeps;
                     }};
  std::vector<double> moved;
  form.advance_movie_clock = [&](double ms) { moved.push_back(ms); };
  // The first call starts the movie's clock and moves it by 0.
  form.AdvanceMovieClock();  // the export's start: the movie's clock starts here
  now += 25;                 // a round's own work
  int delivered = 0;
  QMetaObject::invokeMethod(&form, [&] { ++delivered; }, Qt::QueuedConnection);
  // Wait counts 60 ms from its own start, 1025 to 1085, in 60 sleeps of 1 ms, running window
  // messages between them, so the queued call runs.
  form.Wait(60);
  EXPECT_EQ(delivered, 1) << "window messages ran during the wait";
  EXPECT_EQ(sleeps, 60);
  EXPECT_DOUBLE_EQ(now, 1085);
  // The movie moves on by all the time since it last did, the round's work included.
  EXPECT_EQ(moved, (std::vector<double>{0, 85}));
}

// Off the window's thread the export sees the dialog as on it: its settings read,
// progress, questions and texts arrive on the window's thread in the order made,
// the wait sleeps on the export's own thread, and an error comes back to the window.
TEST_F(RunFormFixture, WorkOffTheWindowThreadTalksToTheDialogInOrder) {
  Show();
  // From here, RunWork runs its function on another thread and returns its report.
  form.export_off_thread = true;
  double now = 0;
  std::thread::id slept_on;
  form.wait_clock = {[&] { return now; }, [&](int32_t ms) {
                       now += ms;
                       slept_on = std::this_thread::get_id();
                     }};
  form.advance_movie_clock = [](double) {};
  form.ani_delay->setText(QStringLiteral("0.50"));
  // The answerer runs on the window's thread, so it can only answer if the question reaches that
  // thread.
  SureAnswerer yes([&] { return sure.YESALL_button; });
  std::thread::id worked_on;
  ex::OverwriteAnswer answer{};
  ex::ExportRoundSettings read;
  const ex::ExportReport report = form.RunWork([&] {
    worked_on = std::this_thread::get_id();
    // Caller gives the export's side of the dialog: every call on it reaches the dialog on the
    // window's thread.
    ex::ExportCaller& c = form.Caller();
    read = c.ReadSettings();
    c.ShowProgress(1, 4, "20 %");
    c.SetDelayText("0.5");
    answer = c.AskOverwrite("a.gif\ralready exist,overwrite currently file?", "");
    c.ShowProgress(2, 4, "40 %");
    c.Wait(60);
    return ex::ExportReport{.pic_count = 4};
  });
  EXPECT_NE(worked_on, std::this_thread::get_id());
  EXPECT_EQ(slept_on, worked_on);
  EXPECT_EQ(report.pic_count, 4);
  // The settings are read as typed, "0.50", before SetDelayText changes the text.
  EXPECT_EQ(read.settings.gif_delay, "0.50");
  EXPECT_EQ(answer, ex::OverwriteAnswer::kYesToAll);
  // Lets any queued progress and text updates run, so the last values show.
  QCoreApplication::processEvents();
  EXPECT_EQ(form.Gauge1->Text(), QStringLiteral("40 %"));
  EXPECT_EQ(form.Gauge1->Progress(), 2);
  EXPECT_EQ(form.ani_delay->text(), QStringLiteral("0.5"));
  // An exception thrown by the work comes back out of RunWork on the calling thread.
  EXPECT_THROW(form.RunWork([]() -> ex::ExportReport { throw std::runtime_error("disk full"); }), std::runtime_error);
}

#include "run_form_test.moc"
