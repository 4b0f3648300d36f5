// The export dialog running real exports through a session, wired as start-up
// wires it: the files equal framewell-cli convert's byte for byte, a 1,000-frame
// export keeps the window live and stops at the close button, and the timed mode
// takes its pictures on the real clock.
#include <gtest/gtest.h>

#include <QDir>
#include <QProcess>
#include <QTemporaryDir>
#include <QTimer>
#include <filesystem>
#include <fstream>
#include <memory>

#include "app/session/session.h"
#include "app/shell/forms.h"
#include "app/shell/run_form.h"
#include "app/shell/sure_form.h"
#include "tests/shell/shell_test_util.h"
#include "tests/support/swf_builder.h"

namespace fs = std::filesystem;
namespace ex = fw::exporter;

namespace {

std::string Slurp(const std::string& path) {
  std::ifstream f(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(f), {});
}

std::vector<std::string> FilesIn(const std::string& dir) {
  std::vector<std::string> names;
  for (const auto& e : fs::directory_iterator(dir)) names.push_back(e.path().filename().string());
  std::sort(names.begin(), names.end());
  return names;
}

// A movie of `frames` frames, each a different grey, at 25 frames a second.
std::string WriteGreyMovie(const std::string& path, int frames, int w, int h) {
  fwtest::MovieBuilder m;
  m.size_px(w, h).frame_rate(25);
  fwtest::TagStream& t = m.tags();
  t.background(0, 0, 0);
  fwtest::ShapeBuilder full;
  full.set_styles(-1, full.add_solid_fill({255, 255, 255, 255}), -1);
  full.rect(0, 0, w * 20, h * 20);
  t.define_shape(1, full);
  for (int i = 0; i < frames; ++i) {
    fwtest::Place p;
    p.depth = 1;
    if (i == 0) p.character = 1;
    p.move = i > 0;
    const auto g = static_cast<int16_t>(i * 255 / std::max(frames - 1, 1));
    p.cxform = fwtest::CxForm{256, 256, 256, 256, static_cast<int16_t>(g - 255), static_cast<int16_t>(g - 255),
                              static_cast<int16_t>(g - 255), 0};
    t.place(p).show_frame();
  }
  t.end();
  fwtest::write_file(path, m.build());
  return path;
}

// Dismisses every message dialog with its Cancel (or OK when that is its only
// button), as a user who does not want the folder opened.
class SureDismisser : public QObject {
 public:
  SureDismisser() {
    timer_.setInterval(5);
    connect(&timer_, &QTimer::timeout, this, [this] {
      if (!sure_Form || !sure_Form->isVisible()) return;
      ++shown;
      TOrvImage* b = sure_Form->cancel_button->isVisible() ? sure_Form->cancel_button : sure_Form->OK_button;
      fwtest::Press(b, Qt::LeftButton);
      fwtest::Release(b, Qt::LeftButton);
    });
    timer_.start();
  }
  int shown = 0;

 private:
  QTimer timer_;
};

struct DialogExport : ::testing::Test {
  QTemporaryDir tmp;
  std::string dir = tmp.path().toStdString() + "/";
  fw::session::Session session;
  TRUN_FORM form;
  Tsure_Form sure;
  ex::ExportReport last;

  void SetUp() override {
    sure_Form = &sure;
    form.setup_locations = {dir + "prog/Setup.ini", ""};
    fs::create_directories(dir + "prog");
    // As start-up wires the dialog to the main window's session.
    form.read_main_window = [this] { return session.RoundSettings({}); };
    form.advance_movie_clock = [this](double ms) { session.render_player().AdvanceClock(ms); };
    form.export_off_thread = true;
    form.run_export = [this](TRUN_FORM& dialog) {
      auto run = session.PrepareExport(dialog.Caller());
      dialog.request_cancel = [&run] { run->RequestCancel(); };
      last = dialog.RunWork([&run] { return run->Run(); });
      dialog.request_cancel = {};
      return last;
    };
  }
  void TearDown() override { sure_Form = nullptr; }

  void Open(const std::string& movie) { ASSERT_TRUE(session.Open(movie).ok()); }
  // The RUN button's hand-over, then the dialog: shows it, chooses the folder, lets
  // `choose` set the format's controls and presses start.
  void Export(const std::string& into, int format, const std::function<void()>& choose = {}) {
    ASSERT_EQ(session.HandOverToExport(), fw::session::HandOver::kReady);
    form.show();
    EXPECT_EQ(form.frame_bitmap.size(), QSize(session.output().output_width, session.output().output_height));
    form.RadioButton2->click();
    form.Edit1->setText(QString::fromStdString(into));
    form.ComboBox1->setCurrentIndex(format);
    if (choose) choose();
    SureDismisser dismiss;
    form.OrvButton1Click();
  }
  int Cli(const QStringList& args) {
    QProcess p;
    p.start(QStringLiteral(FW_CLI), QStringList{QStringLiteral("convert")} + args);
    p.waitForFinished(120000);
    EXPECT_EQ(p.exitCode(), 0) << p.readAllStandardError().toStdString();
    return p.exitCode();
  }
};

}  // namespace

TEST_F(DialogExport, WritesTheSameFilesAsTheCommandLine) {
  const std::string movie = std::string(FW_SOURCE_DIR) + "/samples/demo.swf";
  Open(movie);
  // A narrower work area, a step, another size, filter and effect than the start values.
  session.SetWorkArea(4, 40);
  session.SetStep(5);
  session.output().output_width = 137;
  session.output().output_height = 100;
  session.output().resize_filter = 0;
  session.output().colour_effect = "Emboss";
  const QStringList common = {QString::fromStdString(movie), QStringLiteral("--start"), QStringLiteral("4"),
                              QStringLiteral("--end"), QStringLiteral("40"), QStringLiteral("--step"),
                              QStringLiteral("5"), QStringLiteral("--size"), QStringLiteral("137x100"),
                              QStringLiteral("--filter"), QStringLiteral("smooth"), QStringLiteral("--effect"),
                              QStringLiteral("emboss"), QStringLiteral("--yes")};
  struct Case {
    const char* name;
    int format;
    std::function<void(TRUN_FORM&)> choose;
    QStringList cli;
  };
  const std::vector<Case> cases = {
      {"gif", ex::kAnimatedGif,
       [](TRUN_FORM& f) {
         f.RadioButton4->setChecked(true);
         f.ani_delay->setText(QStringLiteral("0.05"));
       },
       {"--format", "gif", "--quality", "general", "--delay", "0.05"}},
      // The dialog keeps its choices from the export before: set every one.
      {"gif-best", ex::kAnimatedGif,
       [](TRUN_FORM& f) {
         f.RadioButton3->setChecked(true);
         f.ani_delay->setText(QStringLiteral("0.1"));
         f.Cycle_check->setChecked(false);
       },
       {"--format", "gif", "--quality", "best", "--no-loop"}},
      {"jpg", ex::kJpeg, [](TRUN_FORM& f) { f.jpeg_quality->SetPosition(60); },
       {"--format", "jpg", "--jpeg-quality", "60"}},
      {"ico", ex::kIco,
       [](TRUN_FORM& f) {
         f.ico_size_64->setChecked(true);
         f.ico_tc->setChecked(true);
         f.ico_c->SetColor(QColor(0, 0, 0));
       },
       {"--format", "ico", "--ico-size", "64", "--ico-transparent", "000000"}},
      {"tif", ex::kTiff,
       [](TRUN_FORM& f) {
         f.TIF_256->setChecked(true);
         f.TIF_COMBOBOX1->setCurrentIndex(1);
       },
       {"--format", "tif", "--tiff-colors", "256", "--tiff-compression", "lzw"}},
      {"bmp", ex::kBmp, [](TRUN_FORM& f) { f.bmp_16->setChecked(true); }, {"--format", "bmp", "--bmp-colors", "16"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string mine = dir + c.name + "-dialog", theirs = dir + c.name + "-cli";
    Export(mine, c.format, [&] { c.choose(form); });
    EXPECT_FALSE(form.isVisible());
    fs::create_directories(theirs);
    Cli(common + c.cli + QStringList{QStringLiteral("--dest"), QString::fromStdString(theirs)});
    const std::vector<std::string> names = FilesIn(mine);
    ASSERT_EQ(names, FilesIn(theirs));
    ASSERT_FALSE(names.empty());
    for (const std::string& n : names) EXPECT_TRUE(Slurp(mine + "/" + n) == Slurp(theirs + "/" + n)) << n << " differs";
  }
}

TEST_F(DialogExport, ThousandFramesStayLiveAndStopAtTheCloseButton) {
  Open(WriteGreyMovie(dir + "long.swf", 1001, 24, 16));
  int presses = 0;
  QTimer live;
  live.setInterval(2);
  QObject::connect(&live, &QTimer::timeout, [&] {
    // The user presses the close button once a third of the pictures are done.
    if (form.export_busy && form.Gauge1->Progress() >= 333 && presses == 0) {
      ++presses;
      fwtest::Press(form.OrvButton2, Qt::LeftButton);
      fwtest::Release(form.OrvButton2, Qt::LeftButton);
    }
  });
  live.start();
  Export(dir + "long", ex::kPng);
  EXPECT_EQ(last.pic_count, 1000);
  EXPECT_TRUE(last.cancelled);
  EXPECT_TRUE(form.export_cancel);
  const size_t written = FilesIn(dir + "long").size();
  EXPECT_EQ(presses, 1) << "the window answered during the export";
  EXPECT_GE(written, 333u);
  EXPECT_LT(written, 1000u);
  EXPECT_EQ(form.Gauge1->Text(), QStringLiteral("100 %"));
}

// Keeping an existing animated GIF is one answer for the one file: the question
// comes once, the file stays as it was, and no finish question follows.
TEST_F(DialogExport, NoToAnExistingAnimatedGifIsAskedOnce) {
  Open(WriteGreyMovie(dir + "kept.swf", 40, 16, 16));
  fs::create_directories(dir + "kept");
  const std::string gif = dir + "kept/kept.gif";
  std::ofstream(gif, std::ios::binary) << "the user's own file";
  ASSERT_EQ(session.HandOverToExport(), fw::session::HandOver::kReady);
  form.show();
  form.RadioButton2->click();
  form.Edit1->setText(QString::fromStdString(dir + "kept"));
  form.ComboBox1->setCurrentIndex(ex::kAnimatedGif);
  std::vector<QString> asked;
  QTimer answer;
  answer.setInterval(5);
  QObject::connect(&answer, &QTimer::timeout, [&] {
    if (!sure_Form->isVisible()) return;
    asked.push_back(sure_Form->Label1->text());
    TOrvImage* b = sure_Form->NO_button->isVisible() ? sure_Form->NO_button : sure_Form->cancel_button;
    fwtest::Press(b, Qt::LeftButton);
    fwtest::Release(b, Qt::LeftButton);
  });
  answer.start();
  form.OrvButton1Click();
  ASSERT_EQ(asked.size(), 1u);
  EXPECT_TRUE(asked[0].startsWith(QStringLiteral("kept.gif")));
  EXPECT_EQ(last.declined, 39);
  EXPECT_EQ(last.rounds_ended, 39);
  EXPECT_FALSE(last.finish_asked);
  EXPECT_EQ(Slurp(gif), "the user's own file");
  EXPECT_FALSE(form.isVisible());
}

TEST_F(DialogExport, TimedModeTakesPicturesOnTheRealClock) {
  Open(WriteGreyMovie(dir + "timed.swf", 250, 8, 8));
  session.SetCaptureMode(fw::session::CaptureMode::kSpecial);
  session.SetTimedCount(4);
  QElapsedTimer clock;
  clock.start();
  Export(dir + "timed", ex::kPng);
  EXPECT_GE(clock.elapsed(), 4 * 60);
  EXPECT_TRUE(last.timed);
  ASSERT_EQ(FilesIn(dir + "timed").size(), 4u);
  // At 25 frames a second, at least 60 ms pass between pictures: every picture shows
  // a later frame than the one before.
  std::vector<std::string> pictures;
  for (const std::string& n : FilesIn(dir + "timed")) pictures.push_back(Slurp(dir + "timed/" + n));
  for (size_t i = 1; i < pictures.size(); ++i) EXPECT_NE(pictures[i], pictures[i - 1]) << i;
  EXPECT_GE(session.render_player().CurrentFrame(), 4);
}
