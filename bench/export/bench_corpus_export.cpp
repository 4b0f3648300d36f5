// The whole animated export of every corpus movie (drawing included, as the export
// dialog and framewell-cli run it) in each quality, beside ffmpeg's two-pass palette
// GIF (palettegen + paletteuse) made from the same pictures drawn beforehand as PNG
// files, in the same run. The table at the end gives each film's time ratio, ours
// over ffmpeg's (goal <= 0.5x), and where our time went.
//
//   FW_CORPUS_FILTER=acid-large   only the movies whose name holds that text
//   FW_BENCH_OUT=DIR              keeps every GIF as DIR/NAME.QUALITY.gif, for
//                                 comparing the bytes of two builds with cmp
#include <benchmark/benchmark.h>

#include <QImage>
#include <QTemporaryDir>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "app/export/batch_export.h"
#include "app/export/export_gif.h"
#include "app/export/export_pieces.h"
#include "app/movie/flash_player.h"
#include "app/movie/swf_parser.h"
#include "tests/support/quiet_caller.h"

namespace {

using namespace fw::exporter;

const std::string kCorpus = std::string(FW_SHARED_DIR) + "/corpus";

const char* QualityName(GifQuality q) {
  return q == GifQuality::kBest ? "Best" : q == GifQuality::kGood ? "Good" : "General";
}

double Seconds(std::chrono::steady_clock::time_point since) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - since).count();
}

struct Film {
  std::string name, movie;
  int width = 0, height = 0, pictures = 0;
  double ffmpeg_s = -1;
  std::map<GifQuality, double> ours_s, drawing_s, bytes;
};

struct Workspace {
  QTemporaryDir dir;
  std::vector<Film> films;
  ~Workspace();
};

Workspace& Shared() {
  static Workspace ws;
  return ws;
}

std::vector<std::string> CorpusNames() {
  std::vector<std::string> names;
  std::ifstream in(kCorpus + "/manifest.tsv");
  const char* filter = std::getenv("FW_CORPUS_FILTER");
  std::string line;
  std::getline(in, line);  // the header
  while (std::getline(in, line)) {
    const std::string name = line.substr(0, line.find('\t'));
    if (!name.empty() && (filter == nullptr || name.find(filter) != std::string::npos)) names.push_back(name);
  }
  return names;
}

// The export's own settings for the movie: every frame, at its own size.
struct Export {
  fw::movie::FlashPlayerCore player;
  fw::movie::MovieState movie;
  ExportRoundSettings settings;
  Export(const Film& f, GifQuality quality, const std::string& dest) {
    player.SetMovie(QString::fromStdString(f.movie));
    movie.movie_path = f.movie;
    movie.movie_width = f.width, movie.movie_height = f.height;
    movie.max_frame = movie.last_frame = player.TotalFrames() - 1;
    movie.end_frame = player.TotalFrames();  // one past the last: the loop takes it and stops
    settings.output_width = f.width, settings.output_height = f.height;
    settings.settings.gif_quality = quality;
    settings.settings.output_option = OutputOption::kToFolder;
    settings.settings.output_dir = dest;
  }
};

// The steps of the export, each picture it takes also kept as a PNG file.
class RecordingSteps : public PictureSteps {
 public:
  RecordingSteps(PictureSteps& steps, std::string folder) : steps_(steps), folder_(std::move(folder)) {}
  void GrabFrame(const fw::processing::PictureRecipe& r) override { steps_.GrabFrame(r); }
  void ResizeToOutput(const fw::processing::PictureRecipe& r) override { steps_.ResizeToOutput(r); }
  void ApplyColourEffect(const fw::processing::PictureRecipe& r) override { steps_.ApplyColourEffect(r); }
  void WriteStill(const std::string& path, int32_t format, const ExportSettings& s) override {
    steps_.WriteStill(path, format, s);
  }
  QImage Picture() override {
    QImage picture = steps_.Picture();
    char name[32];
    std::snprintf(name, sizeof name, "/f%05d.png", count++);
    picture.convertToFormat(QImage::Format_RGB888).save(QString::fromStdString(folder_ + name), "PNG", 0);
    return picture;
  }
  std::string TakeWarning() override { return steps_.TakeWarning(); }
  int count = 0;

 private:
  PictureSteps& steps_;
  std::string folder_;
};

// The very pictures the export takes (over time for a one-frame movie), as PNG
// files for ffmpeg: made once, not timed.
void DrawPngs(Film& f, const std::string& folder) {
  std::filesystem::create_directories(folder);
  Export e(f, GifQuality::kGeneral, folder);
  fw::processing::WorkImage image;
  RenderPlayer render(e.player);
  WorkImageSteps steps(e.player, image);
  RecordingSteps recording(steps, folder);
  fwtest::QuietCaller caller(e.settings);
  BatchExport(e.movie, render, recording, RealGifFactory(), caller).Run();
  f.pictures = recording.count;
}

void BM_FfmpegTwoPass(benchmark::State& state, std::size_t index) {
  Film& f = Shared().films[index];
  const std::string folder = Shared().dir.path().toStdString() + "/" + f.name;
  DrawPngs(f, folder);
  const std::string cmd = "ffmpeg -v error -y -framerate 10 -i '" + folder +
                          "/f%05d.png' -filter_complex '[0:v]split[a][b];[a]palettegen[p];[b][p]paletteuse' '" +
                          folder + "/ffmpeg.gif'";
  for (auto _ : state) {
    const auto t0 = std::chrono::steady_clock::now();
    if (std::system(cmd.c_str()) != 0) {
      state.SkipWithError("ffmpeg failed (is it installed?)");
      return;
    }
    f.ffmpeg_s = Seconds(t0);
    state.SetIterationTime(f.ffmpeg_s);
  }
  std::filesystem::remove_all(folder);
  state.counters["pictures"] = f.pictures;
  state.SetLabel(f.name);
}

void BM_Ours(benchmark::State& state, std::size_t index, GifQuality quality) {
  Film& f = Shared().films[index];
  const std::string dest = Shared().dir.path().toStdString() + "/out-" + f.name + "-" + QualityName(quality);
  std::filesystem::create_directories(dest);
  std::string file;
  for (auto _ : state) {
    const auto t0 = std::chrono::steady_clock::now();
    Export e(f, quality, dest);
    fw::processing::WorkImage image;
    RenderPlayer render(e.player);
    WorkImageSteps steps(e.player, image);
    fwtest::QuietCaller caller(e.settings);
    BatchExport engine(e.movie, render, steps, RealGifFactory(), caller);
    const ExportReport r = engine.Run();
    f.ours_s[quality] = Seconds(t0);
    f.drawing_s[quality] = steps.times().drawing;
    state.SetIterationTime(f.ours_s[quality]);
    file = r.files.empty() ? std::string() : r.files.front();
  }
  if (file.empty()) {
    state.SkipWithError("no GIF was written");
    return;
  }
  f.bytes[quality] = static_cast<double>(std::filesystem::file_size(file));
  if (const char* keep = std::getenv("FW_BENCH_OUT")) {
    std::filesystem::create_directories(keep);
    std::filesystem::copy_file(file, std::string(keep) + "/" + f.name + "." + QualityName(quality) + ".gif",
                               std::filesystem::copy_options::overwrite_existing);
  }
  std::filesystem::remove_all(dest);
  state.counters["drawing_s"] = f.drawing_s[quality];
  state.counters["bytes"] = f.bytes[quality];
  if (f.ffmpeg_s > 0) state.counters["vs_ffmpeg"] = f.ours_s[quality] / f.ffmpeg_s;
  state.SetLabel(f.name + " / " + QualityName(quality));
}

Workspace::~Workspace() {
  std::printf("\n| film | pictures | ffmpeg s | General s (ratio) | Good s (ratio) | Best s (ratio) | drawing s |\n");
  std::printf("|---|---|---|---|---|---|---|\n");
  double worst = 0;
  std::string worst_at;
  for (const Film& f : films) {
    if (f.ffmpeg_s <= 0) continue;
    std::printf("| %s | %d | %.3f |", f.name.c_str(), f.pictures, f.ffmpeg_s);
    for (GifQuality q : {GifQuality::kGeneral, GifQuality::kGood, GifQuality::kBest}) {
      auto it = f.ours_s.find(q);
      if (it == f.ours_s.end()) {
        std::printf(" - |");
        continue;
      }
      const double ratio = it->second / f.ffmpeg_s;
      if (ratio > worst) worst = ratio, worst_at = f.name + " " + QualityName(q);
      std::printf(" %.3f (%.2fx) |", it->second, ratio);
    }
    const auto d = f.drawing_s.find(GifQuality::kGeneral);
    std::printf(" %.3f |\n", d == f.drawing_s.end() ? 0.0 : d->second);
  }
  std::printf("\nlargest ratio: %.2fx (%s)\n", worst, worst_at.c_str());
  std::fflush(stdout);
}

// Registered before main runs: per movie, ffmpeg first (its pictures drawn in its
// set-up), then ours in each quality.
const int kRegistered = [] {
  Workspace& ws = Shared();
  for (const std::string& name : CorpusNames()) {
    Film f;
    f.name = name;
    f.movie = kCorpus + "/" + name + "/movie.swf";
    const fw::movie::TwipsRect r = fw::movie::TSWFParser().ReadRect(f.movie);
    f.width = (r.right - r.left) / 20, f.height = (r.bottom - r.top) / 20;
    if (f.width <= 0 || f.height <= 0) continue;
    ws.films.push_back(f);
  }
  for (std::size_t i = 0; i < ws.films.size(); ++i) {
    const std::string& name = ws.films[i].name;
    benchmark::RegisterBenchmark(("BM_FfmpegTwoPass/" + name).c_str(), BM_FfmpegTwoPass, i)
        ->UseManualTime()
        ->Unit(benchmark::kMillisecond)
        ->Iterations(1);
    for (GifQuality q : {GifQuality::kGeneral, GifQuality::kGood, GifQuality::kBest})
      benchmark::RegisterBenchmark(("BM_Ours/" + name + "/" + QualityName(q)).c_str(), BM_Ours, i, q)
          ->UseManualTime()
          ->Unit(benchmark::kMillisecond)
          ->Iterations(1);
  }
  return 0;
}();

}  // namespace
