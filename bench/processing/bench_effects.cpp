// Each colour effect on one 550 x 400 picture, as the export runs it per picture.
#include <benchmark/benchmark.h>

#include <string>

#include "app/processing/colour_effects.h"
#include "bench/processing/bench_picture.h"

namespace {

// The argument indexes kColourEffectNames, and DenseRange(1, 11) runs entries 1 to 11, so entry 0
// is never timed; the effect's name becomes the report label.
void BM_ColourEffect(benchmark::State& state) {
  const std::string_view name = fw::processing::kColourEffectNames[static_cast<size_t>(state.range(0))];
  const QImage src = BenchPicture();
  fw::processing::NoiseSource noise(1);
  fw::processing::WorkImage image;
  for (auto _ : state) {
    // The source is copied back in with timing paused, so every pass starts from the same picture
    // and only ApplyColourEffect is measured.
    state.PauseTiming();
    image.Assign(src.copy());
    state.ResumeTiming();
    fw::processing::ApplyColourEffect(image, name, &noise);
    benchmark::DoNotOptimize(image.Picture().constBits());
  }
  state.SetLabel(std::string(name));
}
BENCHMARK(BM_ColourEffect)->DenseRange(1, 11)->Unit(benchmark::kMicrosecond);

}  // namespace
