// The export dialog's 1,000-picture export (a 1,001-frame 200 x 150 movie to PNG
// stills) through the session, next to the same export with a headless caller that
// lets no window messages run. Counters: pictures a second, and the longest and the
// mean time between two turns of the window's message loop during the dialog's
// export (what decides how live the window feels). Run on the offscreen platform.
#include <benchmark/benchmark.h>

#include <QApplication>
#include <QElapsedTimer>
#include <QTemporaryDir>
#include <algorithm>
#include <filesystem>

#include "app/session/session.h"
#include "app/shell/run_form.h"
#include "tests/support/quiet_caller.h"
#include "tests/support/swf_builder.h"

namespace {

namespace ex = fw::exporter;

constexpr int kFrames = 1001;

std::string LongMovie(const std::string& dir) {
  fwtest::MovieBuilder m;
  m.size_px(200, 150).frame_rate(25);
  fwtest::TagStream& t = m.tags();
  t.background(10, 20, 40);
  fwtest::ShapeBuilder box;
  box.set_styles(-1, box.add_solid_fill({240, 120, 30, 255}), -1);
  box.rect(0, 0, 40 * 20, 40 * 20);
  t.define_shape(1, box);
  for (int i = 0; i < kFrames; ++i) {
    fwtest::Place p;
    p.depth = 1;
    if (i == 0) p.character = 1;
    p.move = i > 0;
    p.matrix = fwtest::Matrix::translate((i % 160) * 20, (i % 110) * 20);
    t.place(p).show_frame();
  }
  t.end();
  const std::string path = dir + "/long.swf";
  fwtest::write_file(path, m.build());
  return path;
}

// The dialog, timing the turns of its message loop.
class TimedDialog : public TRUN_FORM {
 public:
  void LetMessagesRun() override {
    if (clock.isValid()) {
      const double ms = static_cast<double>(clock.nsecsElapsed()) / 1e6;
      longest = std::max(longest, ms);
      total += ms;
      ++turns;
    }
    TRUN_FORM::LetMessagesRun();
    clock.restart();
  }
  void Reset() {
    clock.invalidate();
    longest = total = 0;
    turns = 0;
  }
  QElapsedTimer clock;
  double longest = 0, total = 0;
  int turns = 0;
};

// The same export with nobody to answer: no message loop, no questions.
class Headless : public fwtest::QuietCaller {
 public:
  explicit Headless(fw::session::Session& s) : session_(s) {}
  ex::ExportRoundSettings ReadSettings() override { return session_.RoundSettings(export_settings); }
  ex::ExportSettings export_settings;

 private:
  fw::session::Session& session_;
};

struct World {
  QTemporaryDir tmp;
  fw::session::Session session;
  World() {
    session.Open(LongMovie(tmp.path().toStdString()));
  }
  std::string Out(const char* name) {
    const std::string d = tmp.path().toStdString() + "/" + name;
    std::filesystem::remove_all(d);
    return d;
  }
};

ex::ExportSettings PngInto(const std::string& dir) {
  ex::ExportSettings s;
  s.output_option = ex::OutputOption::kToFolder;
  s.output_dir = dir;
  s.output_format = ex::kPng;
  return s;
}

void BM_DialogExport(benchmark::State& state) {
  World w;
  TimedDialog dialog;
  dialog.setup_locations = {w.tmp.path().toStdString() + "/Setup.ini", ""};
  dialog.read_main_window = [&] { return w.session.RoundSettings({}); };
  double longest = 0, mean = 0;
  int64_t pictures = 0;
  for (auto _ : state) {
    const std::string out = w.Out("dialog");
    w.session.HandOverToExport();
    dialog.show();
    dialog.RadioButton2->setChecked(true);
    dialog.Edit1->setText(QString::fromStdString(out));
    dialog.ComboBox1->setCurrentIndex(ex::kPng);
    dialog.Reset();
    auto run = w.session.PrepareExport(dialog);
    dialog.export_busy = true;
    ex::ExportReport r = run->Run();
    dialog.export_busy = false;
    // The finish question would wait for the user; the export is done before it.
    pictures += r.pictures;
    longest = std::max(longest, dialog.longest);
    mean = dialog.turns ? dialog.total / dialog.turns : 0;
  }
  state.counters["pictures_per_s"] = benchmark::Counter(static_cast<double>(pictures), benchmark::Counter::kIsRate);
  state.counters["longest_turn_gap_ms"] = longest;
  state.counters["mean_turn_gap_ms"] = mean;
}

void BM_HeadlessExport(benchmark::State& state) {
  World w;
  Headless caller(w.session);
  int64_t pictures = 0;
  for (auto _ : state) {
    caller.export_settings = PngInto(w.Out("headless"));
    w.session.HandOverToExport();
    auto run = w.session.PrepareExport(caller);
    pictures += run->Run().pictures;
  }
  state.counters["pictures_per_s"] = benchmark::Counter(static_cast<double>(pictures), benchmark::Counter::kIsRate);
}

BENCHMARK(BM_DialogExport)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_HeadlessExport)->Unit(benchmark::kMillisecond)->Iterations(3);

}  // namespace

int main(int argc, char** argv) {
  if (!qEnvironmentVariableIsSet("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  QApplication app(argc, argv);
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
