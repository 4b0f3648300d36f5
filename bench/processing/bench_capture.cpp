// One press of the Capture button on the demo movie: the render player's picture at
// the output size, the one resampling with each filter, and the whole capture to a
// PNG file (grab, resample, write, replace). A capture should feel immediate, well
// under the tenth of a second a click is answered in.
#include <benchmark/benchmark.h>

#include <QTemporaryDir>

#include "app/export/capture_file.h"
#include "app/processing/capture.h"
#include "app/processing/output_settings.h"

namespace {

const QString kDemo = QStringLiteral(FW_SOURCE_DIR "/samples/demo.swf");

struct ToFile : fw::exporter::CaptureCaller {
  std::string path;
  std::optional<std::string> AskFileName() override { return path; }
  bool AskOverwrite(const std::string&, const std::string&) override { return true; }
};

// Arguments: output width, height, filter (0 Smooth, 1 Sharpen, 2 Sawtooth).
void BM_GrabForCapture(benchmark::State& state) {
  fw::movie::FlashPlayerCore player;
  player.SetMovie(kDemo);
  fw::processing::OutputSettings out;
  out.output_width = static_cast<int32_t>(state.range(0));
  out.output_height = static_cast<int32_t>(state.range(1));
  out.resize_filter = static_cast<int32_t>(state.range(2));
  fw::processing::WorkImage image;
  int frame = 0;
  for (auto _ : state) {
    fw::processing::GrabForCapture(player, frame, out, image);
    frame = (frame + 7) % 60;
    benchmark::DoNotOptimize(image.Picture().constBits());
  }
}
BENCHMARK(BM_GrabForCapture)
    ->Args({550, 400, 0})
    ->Args({550, 400, 1})
    ->Args({550, 400, 2})
    ->Args({1100, 800, 1})
    ->Unit(benchmark::kMillisecond);

void BM_CaptureToPng(benchmark::State& state) {
  fw::movie::FlashPlayerCore player;
  player.SetMovie(kDemo);
  fw::processing::OutputSettings out;
  out.output_width = static_cast<int32_t>(state.range(0));
  out.output_height = static_cast<int32_t>(state.range(1));
  fw::processing::WorkImage image;
  QTemporaryDir dir;
  ToFile caller;
  caller.path = dir.filePath(QStringLiteral("capture.png")).toStdString();
  for (auto _ : state) {
    fw::exporter::CaptureToFile(player, 17, out, image, caller);
  }
}
BENCHMARK(BM_CaptureToPng)->Args({550, 400})->Args({1100, 800})->Unit(benchmark::kMillisecond);

}  // namespace
