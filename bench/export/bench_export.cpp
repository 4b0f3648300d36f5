// Exporting a 100-frame 550 x 400 movie to an animated GIF in each quality (0 "Best",
// 1 "General", 2 "Good"), with the time split into drawing, resizing, reducing,
// encoding and optimising (resizing runs only at another output size); and the
// same 100 pictures, written as PNG, made into a GIF by ImageMagick's convert and by
// ffmpeg's palettegen + paletteuse in the same run (time and file size).
#include <benchmark/benchmark.h>

#include <QDir>
#include <QImage>
#include <QTemporaryDir>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "app/export/batch_export.h"
#include "app/export/export_gif.h"
#include "app/export/export_pieces.h"
#include "app/movie/flash_player.h"
#include "tests/support/quiet_caller.h"
#include "tests/support/swf_builder.h"

namespace {

using namespace fw::exporter;
using namespace fwtest;

constexpr int kFrames = 100;
constexpr int kTw = 20;

// Builds the raw bytes of a linear gradient fill: the type byte, a matrix, a one-byte stop count,
// then each stop as a ratio and RGBA. SWF's gradient square is 32768 twips wide, so scaling by w /
// 32768 stretches it to the box; for the sky, w = 550 * 20 = 11000 gives sx ≈ 0.336, and tx, ty
// move its centre to the box's centre.
Bytes GradientFill(int32_t x, int32_t y, int32_t w, int32_t h, std::initializer_list<std::pair<uint8_t, Rgba>> stops) {
  BitWriter b;
  b.u8(0x10);  // linear gradient
  Matrix m;
  m.sx = w / 32768.0;
  m.sy = h / 32768.0;
  m.r0 = m.r1 = 0;
  m.tx = x + w / 2;
  m.ty = y + h / 2;
  write_matrix(b, m);
  // The count is a single byte, so the stop list must stay under 256 entries.
  b.u8(static_cast<uint8_t>(stops.size()));
  for (const auto& [ratio, c] : stops) {
    b.u8(ratio);
    b.u8(c.r), b.u8(c.g), b.u8(c.b), b.u8(c.a);
  }
  return b.take();
}

// A cartoon-like movie: a gradient sky, a ground, twelve tinted balls moving on
// their own paths and a turning square, anti-aliased edges everywhere.
Bytes BenchMovie() {
  MovieBuilder movie;
  movie.signature("FWS").version(10).size_px(550, 400).frame_rate(24);
  TagStream& t = movie.tags();
  t.background(0x1b, 0x22, 0x3a);
  ShapeBuilder sky;
  sky.set_styles(-1, sky.add_raw_fill(GradientFill(0, 0, 550 * kTw, 300 * kTw,
                                                   {{0, {30, 60, 140, 255}}, {255, {250, 170, 120, 255}}})),
                 -1);
  sky.rect(0, 0, 550 * kTw, 300 * kTw);
  t.define_shape(1, sky);
  ShapeBuilder ball;
  ball.set_styles(-1, ball.add_solid_fill({255, 255, 255, 255}), ball.add_line_style(3 * kTw, {20, 20, 20, 255}));
  ball.ellipse(0, 0, 26 * kTw, 26 * kTw);
  t.define_shape(2, ball);
  ShapeBuilder square;
  square.set_styles(-1, square.add_solid_fill({250, 196, 72, 255}), -1);
  square.rect(-50 * kTw, -50 * kTw, 100 * kTw, 100 * kTw);
  t.define_shape(3, square);
  ShapeBuilder ground;
  ground.set_styles(-1, ground.add_solid_fill({52, 90, 60, 255}), -1);
  ground.rect(0, 300 * kTw, 550 * kTw, 100 * kTw);
  t.define_shape(4, ground);

  // Sky (depth 1) and ground (depth 2) are placed once, before the frame loop, and stay under the
  // square (depth 3) and the balls (depths 10 to 21) in every frame.
  Place p;
  p.depth = 1, p.character = 1;
  t.place(p);
  p = Place{};
  p.depth = 2, p.character = 4;
  t.place(p);
  for (int f = 0; f < kFrames; ++f) {
    // One full turn over the movie: frame 25 of 100 gives a = π/2.
    double a = 2 * M_PI * f / kFrames;
    Place sq;
    sq.depth = 3;
    // Frame 0 places the character at the depth; later frames only move it, changing just its
    // matrix.
    sq.move = f > 0;
    if (f == 0) sq.character = 3;
    Matrix m;
    // A rotation with no scaling: at a = π/2, sx = sy = 0 and r0 = 1, r1 = -1, the square turned a
    // quarter about the stage centre (275, 200).
    m.sx = m.sy = std::cos(a);
    m.r0 = std::sin(a);
    m.r1 = -std::sin(a);
    m.tx = 275 * kTw;
    m.ty = 200 * kTw;
    sq.matrix = m;
    t.place(sq);
    for (int b = 0; b < 12; ++b) {
      Place pb;
      pb.depth = static_cast<uint16_t>(10 + b);
      pb.move = f > 0;
      if (f == 0) pb.character = 2;
      // b % 3 gives three speeds (one, two or three turns over the movie) and + b staggers the
      // starts; ball 4 has phase = 2a + 4.
      double phase = a * (1 + b % 3) + b;
      // x swings 230 px either side of 275 (45 to 505); y uses 1.3 × phase, so the path is not a
      // closed circle over the movie.
      pb.matrix = Matrix::translate(static_cast<int32_t>((275 + 230 * std::cos(phase)) * kTw),
                                    static_cast<int32_t>((200 + 160 * std::sin(phase * 1.3)) * kTw));
      CxForm c;
      // Multipliers 128 ± 127 stay within 1 to 255 and depend only on b, so each ball keeps one
      // tint through the movie.
      c.mr = static_cast<int16_t>(128 + 127 * std::sin(b));
      c.mg = static_cast<int16_t>(128 + 127 * std::cos(b * 2));
      c.mb = static_cast<int16_t>(128 + 127 * std::sin(b * 3 + 1));
      pb.cxform = c;
      t.place(pb);
    }
    t.show_frame();
  }
  t.end();
  return movie.build();
}

// Writes the movie and the PNG pictures of all its frames into one temporary folder, shared by
// every benchmark here; QTemporaryDir removes it when the static is destroyed.
struct Fixture {
  QTemporaryDir dir;
  std::string movie_path;
  std::string png_pattern;
  Fixture() {
    movie_path = dir.path().toStdString() + "/bench.swf";
    write_file(movie_path, BenchMovie());
    // The peers get the very pictures our export draws.
    fw::movie::FlashPlayerCore player;
    player.SetMovie(QString::fromStdString(movie_path));
    for (int f = 0; f < kFrames; ++f) {
      player.GotoFrame(f);
      char name[32];
      // Zero-padded names keep f000 to f099 in frame order, both for ffmpeg's %03d pattern and for
      // the shell's f*.png glob.
      std::snprintf(name, sizeof name, "/f%03d.png", f);
      player.Grab(QSize(550, 400)).convertToFormat(QImage::Format_RGB888).save(dir.path() + name, "PNG");
    }
    png_pattern = dir.path().toStdString() + "/f%03d.png";
  }
};

// Built on the first call, which each benchmark makes before its timed loop, so drawing the
// fixture is never timed.
Fixture& Shared() {
  static Fixture f;
  return f;
}

// Each iteration builds a fresh player, state and engine, so nothing drawn in one export is reused
// by the next.
void BM_ExportAnimatedGif(benchmark::State& state) {
  Fixture& fx = Shared();
  const auto quality = static_cast<GifQuality>(state.range(0));
  StepTimes steps_total;
  GifTimes gif_total;
  double bytes = 0;
  for (auto _ : state) {
    fw::movie::FlashPlayerCore player;
    player.SetMovie(QString::fromStdString(fx.movie_path));
    fw::movie::MovieState movie;
    movie.movie_path = fx.movie_path;
    movie.movie_width = 550, movie.movie_height = 400;
    movie.end_frame = movie.max_frame = movie.last_frame = kFrames - 1;
    ExportRoundSettings s;
    // size 0: the movie's own; 1: 440 x 320, drawn at that size and resampled once.
    s.output_width = state.range(1) == 0 ? 550 : 440;
    s.output_height = state.range(1) == 0 ? 400 : 320;
    s.settings.gif_quality = quality;
    s.settings.output_option = OutputOption::kToFolder;
    s.settings.output_dir = fx.dir.path().toStdString() + "/out";
    // Every one of the 100 frames: the work area reaches one past the last frame,
    // where the loop stops by itself after taking the last.
    movie.end_frame = kFrames;
    fw::processing::WorkImage image;
    RenderPlayer render(player);
    WorkImageSteps steps(player, image);
    fwtest::QuietCaller caller(s);
    GifTimes gt;
    BatchExport engine(movie, render, steps, RealGifFactory(&gt), caller);
    ExportReport r = engine.Run();
    if (r.pictures != kFrames) state.SkipWithError("not every frame was exported");
    bytes = static_cast<double>(std::filesystem::file_size(r.files.at(0)));
    steps_total.drawing += steps.times().drawing;
    steps_total.resizing += steps.times().resizing;
    gif_total.reducing += gt.reducing;
    gif_total.encoding += gt.encoding;
    gif_total.optimising += gt.optimising;
  }
  // Totals over the iterations (three) divided into mean seconds per export; bytes is the last
  // file's size.
  const double n = static_cast<double>(state.iterations());
  state.counters["drawing_s"] = steps_total.drawing / n;
  state.counters["resizing_s"] = steps_total.resizing / n;
  state.counters["reducing_s"] = gif_total.reducing / n;
  state.counters["encoding_s"] = gif_total.encoding / n;
  state.counters["optimising_s"] = gif_total.optimising / n;
  state.counters["bytes"] = bytes;
}
// range(0) is the GifQuality value and range(1) picks the size; only General runs at 440 × 320, so
// resizing_s is non-zero only there.
BENCHMARK(BM_ExportAnimatedGif)
    ->ArgNames({"quality", "size"})
    ->Args({static_cast<int>(GifQuality::kBest), 0})
    ->Args({static_cast<int>(GifQuality::kGeneral), 0})
    ->Args({static_cast<int>(GifQuality::kGood), 0})
    ->Args({static_cast<int>(GifQuality::kGeneral), 1})
    ->Unit(benchmark::kMillisecond)
    ->Iterations(3);

// Runs a peer's command line per iteration; its wall time is the iteration's time.
void RunPeer(benchmark::State& state, const std::string& command, const std::string& out) {
  // Only the system() call is timed; a non-zero exit ends the benchmark at once, and bytes is the
  // output file of the last run.
  for (auto _ : state) {
    auto t0 = std::chrono::steady_clock::now();
    int rc = std::system(command.c_str());
    auto t1 = std::chrono::steady_clock::now();
    if (rc != 0) {
      state.SkipWithError(("peer failed: " + command).c_str());
      return;
    }
    state.SetIterationTime(std::chrono::duration<double>(t1 - t0).count());
  }
  state.counters["bytes"] = static_cast<double>(std::filesystem::file_size(out));
}

void BM_Peer_ImageMagickConvert(benchmark::State& state) {
  Fixture& fx = Shared();
  std::string dir = fx.dir.path().toStdString();
  std::string out = dir + "/im.gif";
  // -delay 10 is in hundredths of a second, 0.1 s a picture, matching ffmpeg's -framerate 10.
  RunPeer(state, "convert -delay 10 -loop 0 '" + dir + "'/f*.png '" + out + "'", out);
}
BENCHMARK(BM_Peer_ImageMagickConvert)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(2);

void BM_Peer_FfmpegPalette(benchmark::State& state) {
  Fixture& fx = Shared();
  std::string out = fx.dir.path().toStdString() + "/ff.gif";
  // split feeds the pictures twice: palettegen builds one palette from all of them, then
  // paletteuse maps each picture to it.
  RunPeer(state,
          "ffmpeg -v error -y -framerate 10 -i '" + fx.png_pattern +
              "' -filter_complex '[0:v]split[a][b];[a]palettegen[p];[b][p]paletteuse' '" + out + "'",
          out);
}
BENCHMARK(BM_Peer_FfmpegPalette)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(3);

}  // namespace
