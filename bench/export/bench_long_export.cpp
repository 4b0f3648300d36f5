// Animated exports of 300, 3,000 and 18,000 frames in each GIF quality (0 "Best",
// 1 "General", 2 "Good"), at 200 x 150 and at 550 x 400 ("large"), and in the other
// animations (BM_LongAnimation: 9 WebP, 10 APNG, 11 MP4, 12 WebM): the time, and the
// peak memory the export adds ("peak_MiB", measured from the process's high-water
// mark), which must stay flat whatever the length.
#include <benchmark/benchmark.h>

#include <QTemporaryDir>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "app/export/batch_export.h"
#include "app/export/export_gif.h"
#include "app/export/export_pieces.h"
#include "app/export/output_formats.h"
#include "app/movie/flash_player.h"
#include "tests/support/long_movie.h"
#include "tests/support/quiet_caller.h"

namespace {

using namespace fw::exporter;
using namespace fwtest;

// Scans /proc/self/status for the line that begins with `field`, reads the kB number after it and
// returns it in bytes; returns -1 when no line matches.
int64_t StatusBytes(const char* field) {
  std::ifstream in("/proc/self/status");
  for (std::string line; std::getline(in, line);) {
    if (line.rfind(field, 0) != 0) continue;
    std::istringstream s(line.substr(std::string(field).size()));
    int64_t kb = 0;
    s >> kb;
    return kb * 1024;
  }
  return -1;
}

// The movie's own size, or 550 x 400 (drawn at that size) when `large`.
void LongExport(benchmark::State& state, int32_t format, GifQuality quality, bool large) {
  const int frames = static_cast<int>(state.range(0));
  QTemporaryDir tmp;
  const std::string path = tmp.path().toStdString() + "/long.swf";
  write_file(path, LongMovie(frames));
  double peak_mib = 0, file_mib = 0;
  for (auto _ : state) {
    fw::movie::FlashPlayerCore player;
    fw::processing::WorkImage image;
    RenderPlayer render{player};
    WorkImageSteps steps{player, image};
    fwtest::QuietCaller caller;
    fw::movie::MovieState movie;
    movie.movie_path = path;
    player.SetMovie(QString::fromStdString(path));
    movie.movie_width = kLongMovieWidth, movie.movie_height = kLongMovieHeight;
    movie.end_frame = movie.max_frame = movie.last_frame = player.TotalFrames() - 1;
    // With `large`, the output is 550 x 400 whatever the movie's own size.
    caller.settings.output_width = large ? 550 : kLongMovieWidth;
    caller.settings.output_height = large ? 400 : kLongMovieHeight;
    caller.settings.settings.output_format = format;
    caller.settings.settings.gif_quality = quality;
    BatchExport engine{movie, render, steps, RealGifFactory(), caller};
    { std::ofstream("/proc/self/clear_refs") << "5"; }
    // Writing "5" to clear_refs just before resets VmHWM to the current RSS, so the high-water
    // mark read after the run holds only the export's own peak.
    const int64_t before = StatusBytes("VmRSS:");
    ExportReport r = engine.Run();
    // Peak minus the RSS before, in MiB: for example, 100 MiB before and 130 MiB peak give 30.
    peak_mib = static_cast<double>(StatusBytes("VmHWM:") - before) / (1 << 20);
    if (r.files.size() != 1) state.SkipWithError("no animation was written");
    std::error_code ec;
    file_mib = static_cast<double>(
                   std::filesystem::file_size(tmp.path().toStdString() + "/long." + ExtensionFor(format), ec)) /
               (1 << 20);
  }
  state.counters["peak_MiB"] = peak_mib;
  state.counters["file_MiB"] = file_mib;
  // A rate of frames/1000 per second, inverted, gives seconds × 1000 / frames: 3,000 frames in 6 s
  // give 2 ms per frame.
  state.counters["ms_per_frame"] =
      benchmark::Counter(static_cast<double>(frames) / 1000.0, benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}
void BM_LongExport(benchmark::State& state) {
  // range(1) is the GifQuality index (0, 1, 2); a nonzero range(2) exports large.
  LongExport(state, kAnimatedGif, static_cast<GifQuality>(state.range(1)), state.range(2) != 0);
}
void BM_LongAnimation(benchmark::State& state) {
  // range(1) is the output format code; these runs use GIF quality Best and the movie's own size.
  LongExport(state, static_cast<int32_t>(state.range(1)), GifQuality::kBest, false);
}
// Three lengths by four formats make 12 runs, each exporting once.
BENCHMARK(BM_LongAnimation)
    ->ArgsProduct({{300, 3000, 18000}, {kWebp, kApng, kMp4, kWebm}})
    ->ArgNames({"frames", "format"})
    ->Iterations(1)
    ->Unit(benchmark::kSecond);
// Three lengths, three qualities and two sizes make 18 runs.
BENCHMARK(BM_LongExport)
    ->ArgsProduct({{300, 3000, 18000}, {0, 1, 2}, {0, 1}})
    ->ArgNames({"frames", "quality", "large"})
    ->Iterations(1)
    ->Unit(benchmark::kSecond);

}  // namespace
