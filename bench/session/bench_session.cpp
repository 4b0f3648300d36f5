// What the main window asks of the session while a movie is open: opening it into
// both players, and one frame of the playing preview (a frame period of the movie's
// clock, then the picture drawn at the preview's size, as the preview control does
// once per period). The preview plays without stutter while a frame costs well
// under the period (41.7 ms at the demo's 24 frames per second).
#include <benchmark/benchmark.h>

#include <QImage>
#include <QPainter>

#include "app/session/session.h"

namespace {

const std::string kDemo = FW_SOURCE_DIR "/samples/demo.swf";

// The windows' open (both players) against the command line's (the render player
// alone): with one parsed movie shared by both players the two cost about the same.
void BM_OpenDemo(benchmark::State& state) {
  fw::session::Session session(static_cast<fw::session::Players>(state.range(0)));
  for (auto _ : state) {
    auto r = session.Open(kDemo);
    if (!r.ok()) state.SkipWithError(r.detail.c_str());
    benchmark::DoNotOptimize(r);
  }
}
BENCHMARK(BM_OpenDemo)
    ->ArgName("render_only")
    ->Arg(static_cast<int>(fw::session::Players::kBoth))
    ->Arg(static_cast<int>(fw::session::Players::kRenderOnly))
    ->Unit(benchmark::kMillisecond);

void BM_PreviewFrame(benchmark::State& state) {
  fw::session::Session session;
  if (!session.Open(kDemo).ok()) {
    state.SkipWithError("demo.swf does not open");
    return;
  }
  auto& preview = session.preview_player();
  const QRect area(QPoint(0, 0), session.view().preview_rect.size());  // 437 x 318
  QImage canvas(area.size(), QImage::Format_RGB32);
  const double period = 1000.0 / preview.FrameRate();
  session.Play();
  for (auto _ : state) {
    preview.AdvanceClock(period);
    QPainter p(&canvas);
    preview.PaintTo(p, area);
  }
  state.counters["period_ms"] = period;
  state.counters["frames_per_s"] = benchmark::Counter(static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_PreviewFrame)->Unit(benchmark::kMillisecond);

}  // namespace
