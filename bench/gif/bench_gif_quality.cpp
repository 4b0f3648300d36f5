// Bytes against picture quality, per film and against the peers, in one run: four
// kinds of film drawn by framewell-cli (flat, vector, blended bitmaps, photograph)
// and, for each,
//  - ours: "Best" and "Photo" at --lossy 0, 20, 40, 80 and 160, with the bytes of
//    `gifsicle -O3` run on each of our files (goal: ours <= 1.00x);
//  - ffmpeg's two-pass palette (palettegen + paletteuse) at 16, 32, 64, 128 and 256
//    colours, without dither, with its default dither and with Bayer's;
//  - `gifsicle -O3 --lossy=N` run on our lossless "Best" file, N as ours.
// PSNR is over every channel of every picture the decoded GIF shows, against the
// drawn pictures. The table printed at the end has one line per point; with
// FW_BENCH_TSV=FILE the same points are written there for scripts/plot_gif_quality.py.
// FW_BENCH_FRAMES caps the pictures per film (default 120).
#include <benchmark/benchmark.h>

#include <QImage>
#include <QTemporaryDir>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "app/gif/gif_image.h"
#include "app/gif/gif_reduce.h"
#include "app/gif/gif_stream.h"
#include "bench/gif/gif_measure.h"

namespace {

using namespace fw::gif;
using namespace fw::bench;

// A film whose drawing failed keeps an empty pictures vector, so indexes still match the
// registration order in kRegistered.
struct Film {
  std::string name, kind;
  std::vector<QImage> pictures;
};

// gifsicle stays 0 when no gifsicle -O3 pass was asked for or it failed. PrintTable then leaves
// the ratio blank.
struct Point {
  std::string film, kind, who, setting;
  double bytes = 0, psnr = 0, gifsicle = 0;
};

// This list is shared by every benchmark, filled in run order, and printed once after all have
// run.
std::vector<Point>& Points() {
  static std::vector<Point> points;
  return points;
}

// The directory lives until program exit. QTemporaryDir removes it and everything written under it
// on destruction.
QTemporaryDir& Work() {
  static QTemporaryDir dir;
  return dir;
}

int FrameCap() {
  const char* v = std::getenv("FW_BENCH_FRAMES");
  // Unset gives 120. A non-numeric or non-positive value gives 1, because atoi returns 0 and max
  // lifts it.
  return v ? std::max(1, std::atoi(v)) : 120;
}

const std::vector<Film>& Films() {
  // The films are drawn once, on the first call from any benchmark. Later calls reuse them.
  static const std::vector<Film> films = [] {
    std::vector<Film> out;
    const std::string root = Work().path().toStdString();
    const std::string shared = FW_SHARED_DIR;
    // This order must match names[] in kRegistered, since benchmarks find films by index.
    const struct {
      const char* name;
      const char* kind;
      std::string swf;
    } movies[] = {
        {"gt-coffee", "flat", shared + "/corpus-realworld/gt-coffee/movie.swf"},
        {"ep-semaforo", "vector", shared + "/corpus-realworld/ep-semaforo/movie.swf"},
        {"acid-blend-2-t40", "blended bitmaps", shared + "/corpus/acid-blend-2-t40/movie.swf"},
        {"acid-large-timeline", "photograph", shared + "/corpus/acid-large-timeline/movie.swf"},
    };
    for (const auto& m : movies) {
      const std::string dir = root + "/" + m.name;
      std::filesystem::create_directories(dir);
      const std::string convert =
          std::string("'") + FW_CLI + "' convert '" + m.swf + "' --format png --yes --dest '" + dir + "'";
      // A film shorter than the cap refuses the --end: it is drawn whole.
      if (!std::filesystem::exists(m.swf) || !(Run(convert + " --end " + std::to_string(FrameCap())) || Run(convert))) {
        std::fprintf(stderr, "skipped %s: cannot draw %s\n", m.name, m.swf.c_str());
        out.push_back({m.name, m.kind, {}});
        continue;
      }
      // LoadPictures also caps at FrameCap, which matters when the film was drawn whole without
      // --end.
      out.push_back({m.name, m.kind, LoadPictures(QString::fromStdString(dir), FrameCap())});
    }
    return out;
  }();
  return films;
}

// A film as the export makes it for "Best" (dkNearest) or "Photo" (dithered).
void WriteFilm(const std::vector<QImage>& pictures, DitherKind dither, int lossy, const std::string& path) {
  const std::string work = Work().path().toStdString();
  TGIFFilm film(work);
  film.Dither = dither;
  for (const QImage& p : pictures) film.Add(p);
  TGIFStream stream(work);
  stream.Reduction = rdOctree;
  stream.Lossy = lossy;
  bool first = true;
  // Reduce hands back each reduced slot in order. The first flag puts the loop extension on the
  // first frame only.
  film.Reduce({}, [&](const QImage& slot) {
    TGIFSubImage& f = stream.AppendFrame(slot);
    if (first) f.ExtList().Add(std::make_unique<TGIFAppExtNSLoop>(f));
    first = false;
    f.ExtList().Add(std::make_unique<TGIFGraphicControlExtension>(f)).DelayCs = kDelay;
  });
  // Frames are compacted before writing, so sizes and PSNR measure the optimised file.
  stream.CompactFrames();
  stream.WriteToFile(path, false);
}

double Bytes(const std::string& path) {
  std::error_code ec;
  // The error_code overload does not throw, so a file that was never written counts as 0 bytes.
  const auto n = std::filesystem::file_size(path, ec);
  return ec ? 0.0 : static_cast<double>(n);
}

Point Measure(const Film& film, const std::string& who, const std::string& setting, const std::string& gif,
              bool squeeze) {
  Point p{film.name, film.kind, who, setting};
  p.bytes = Bytes(gif);
  const QImage& first = film.pictures.front();
  // The GIF is read back at the first picture's size, which assumes every picture of the film
  // shares it.
  p.psnr = Psnr(Shown(gif, first.width(), first.height()), film.pictures);
  // The squeezed copy goes next to the GIF with an .O3.gif suffix. A failed run leaves gifsicle at
  // 0.
  if (squeeze && Run("gifsicle -O3 '" + gif + "' -o '" + gif + ".O3.gif'")) p.gifsicle = Bytes(gif + ".O3.gif");
  return p;
}

// Level 0 must come first: later levels of "Best" reuse its lossless file as gifsicle's input.
constexpr int kLossy[] = {0, 20, 40, 80, 160};

void BM_Ours(benchmark::State& state, int index, DitherKind dither) {
  const auto& films = Films();
  if (static_cast<std::size_t>(index) >= films.size() || films[static_cast<std::size_t>(index)].pictures.empty()) {
    state.SkipWithError("film not drawn");
    return;
  }
  const Film& film = films[static_cast<std::size_t>(index)];
  const char* who = dither == dkNearest ? "Best" : "Photo";
  for (auto _ : state) {
    for (int lossy : kLossy) {
      const std::string gif =
          Work().path().toStdString() + "/" + film.name + "-" + who + "-" + std::to_string(lossy) + ".gif";
      const auto t0 = std::chrono::steady_clock::now();
      WriteFilm(film.pictures, dither, lossy, gif);
      // Each level gets its own counter keys, so levels do not overwrite one another.
      state.counters["seconds_lossy_" + std::to_string(lossy)] =
          std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
      Point p = Measure(film, who, "lossy " + std::to_string(lossy), gif, true);
      state.counters["psnr_lossy_" + std::to_string(lossy)] = p.psnr;
      state.counters["bytes_lossy_" + std::to_string(lossy)] = p.bytes;
      Points().push_back(p);
      // gifsicle's lossy peers are made only for "Best". Their input is the -0 file written
      // earlier in this same loop.
      if (lossy > 0 && dither == dkNearest) {
        // gifsicle's lossy coder on our lossless file, at the same N.
        const std::string base = Work().path().toStdString() + "/" + film.name + "-" + who + "-0.gif";
        const std::string peer = gif + ".gifsicle.gif";
        if (Run("gifsicle -O3 --lossy=" + std::to_string(lossy) + " '" + base + "' -o '" + peer + "'"))
          Points().push_back(Measure(film, "gifsicle --lossy", "lossy " + std::to_string(lossy), peer, false));
      }
    }
  }
  state.SetLabel(film.name + " / " + who);
}

void BM_Ffmpeg(benchmark::State& state, int index) {
  const auto& films = Films();
  if (static_cast<std::size_t>(index) >= films.size() || films[static_cast<std::size_t>(index)].pictures.empty()) {
    state.SkipWithError("film not drawn");
    return;
  }
  const Film& film = films[static_cast<std::size_t>(index)];
  const std::string root = Work().path().toStdString();
  const std::string raw = root + "/" + film.name + ".rgb";
  {
    // Each row is written separately because QImage scanlines are padded. The result is packed
    // rgb24, matching -pix_fmt rgb24.
    std::ofstream out(raw, std::ios::binary);
    for (const QImage& f : film.pictures)
      for (int y = 0; y < f.height(); ++y) out.write(reinterpret_cast<const char*>(f.constScanLine(y)), f.width() * 3);
  }
  const std::string size = std::to_string(film.pictures[0].width()) + "x" + std::to_string(film.pictures[0].height());
  for (auto _ : state) {
    // This gives 5 colour counts x 3 dithers = 15 ffmpeg runs per film.
    for (int colours : {16, 32, 64, 128, 256})
      for (const char* dither : {"none", "sierra2_4a", "bayer"}) {
        const std::string setting = std::to_string(colours) + " colours, " + dither;
        const std::string gif = root + "/" + film.name + "-ffmpeg-" + std::to_string(colours) + dither + ".gif";
        // split feeds the same frames to palettegen, which builds one palette for the whole film,
        // and to paletteuse, which maps each frame onto that palette.
        const std::string cmd =
            "ffmpeg -v error -y -f rawvideo -pix_fmt rgb24 -s " + size + " -framerate 10 -i '" + raw +
            "' -filter_complex '[0:v]split[a][b];[a]palettegen=max_colors=" + std::to_string(colours) +
            "[p];[b][p]paletteuse=dither=" + dither + "' '" + gif + "'";
        // The first failure ends the whole benchmark rather than skipping one setting.
        if (!Run(cmd)) {
          state.SkipWithError("ffmpeg failed (is it installed?)");
          return;
        }
        Points().push_back(Measure(film, "ffmpeg two-pass", setting, gif, false));
      }
  }
  std::filesystem::remove(raw);
  state.SetLabel(film.name + " / ffmpeg");
}

void PrintTable() {
  std::printf("\n| film | kind | who | setting | bytes | PSNR dB | vs gifsicle -O3 |\n|---|---|---|---|---|---|---|\n");
  for (const Point& p : Points()) {
    char ratio[32] = "";
    // The ratio is ours over gifsicle -O3 on the same file; 1.000x or less meets the stated goal.
    if (p.gifsicle > 0) std::snprintf(ratio, sizeof ratio, "%.3fx", p.bytes / p.gifsicle);
    std::printf("| %s | %s | %s | %s | %.0f | %.2f | %s |\n", p.film.c_str(), p.kind.c_str(), p.who.c_str(),
                p.setting.c_str(), p.bytes, p.psnr, ratio);
  }
  // The TSV is written only when FW_BENCH_TSV names a file. It holds the same points, with
  // gifsicle bytes as 0 where none were measured.
  if (const char* tsv = std::getenv("FW_BENCH_TSV")) {
    std::ofstream out(tsv);
    out << "film\tkind\twho\tsetting\tbytes\tpsnr_db\tgifsicle_O3_bytes\n";
    for (const Point& p : Points())
      out << p.film << '\t' << p.kind << '\t' << p.who << '\t' << p.setting << '\t' << p.bytes << '\t' << p.psnr << '\t'
          << p.gifsicle << '\n';
  }
}

// Initialising this namespace-scope constant registers twelve benchmarks (three per film) before
// main runs. i is the film's index in Films().
const int kRegistered = [] {
  const char* names[] = {"flat", "vector", "blended", "photo"};
  for (int i = 0; i < 4; ++i) {
    benchmark::RegisterBenchmark((std::string("BM_Best/") + names[i]).c_str(), BM_Ours, i, dkNearest)
        ->Iterations(1)
        ->Unit(benchmark::kSecond);
    benchmark::RegisterBenchmark((std::string("BM_Photo/") + names[i]).c_str(), BM_Ours, i, dkFloydSteinberg)
        ->Iterations(1)
        ->Unit(benchmark::kSecond);
    benchmark::RegisterBenchmark((std::string("BM_Ffmpeg/") + names[i]).c_str(), BM_Ffmpeg, i)
        ->Iterations(1)
        ->Unit(benchmark::kSecond);
  }
  return 0;
}();

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  // The table is printed after Shutdown, once every benchmark has added its points.
  PrintTable();
  return 0;
}
