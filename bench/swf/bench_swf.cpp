// The player engine's speed: milliseconds per frame drawing the sample movie and the
// reference corpus at their own size and at twice it, and stepping through 1,000
// frames of a long movie against going to 1,000 random frames of it; the audit's
// million-edge shape and tinted bitmaps; every frame of acid-large-timeline; exporting a stage-sized H.263 video;
// the same script loop in the ActionScript 3 machine and in the ActionScript 1/2 one.
#include <benchmark/benchmark.h>

#include <QDir>
#include <QImage>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "swf/movie.h"
#include "swf/player.h"
#include "tests/support/abc_builder.h"
#include "tests/support/hostile_movies.h"
#include "tests/support/swf_builder.h"
#include "tests/support/video_frames.h"

namespace {

using fw::swf::Movie;
using fw::swf::Player;

std::shared_ptr<const Movie> LoadFile(const std::string& path) {
  std::string error;
  return Movie::FromFile(path, &error);
}

QSize OwnSize(const Movie& m, int scale) {
  const QRectF r = m.header.frame;
  return QSize(std::max(1, static_cast<int>(r.width()) / 20) * scale, std::max(1, static_cast<int>(r.height()) / 20) * scale);
}

// Every frame of the sample in turn; the counter is milliseconds per drawn frame.
void BM_RenderSample(benchmark::State& state) {
  auto movie = LoadFile(std::string(FW_SOURCE_DIR) + "/samples/demo.swf");
  if (!movie) {
    state.SkipWithError("samples/demo.swf not found");
    return;
  }
  Player p(movie);
  QImage img(OwnSize(*movie, static_cast<int>(state.range(0))), QImage::Format_RGB32);
  int frame = 0;
  for (auto _ : state) {
    p.GotoFrame(frame);
    frame = (frame + 1) % p.TotalFrames();
    p.Render(img);
    benchmark::DoNotOptimize(img.constBits());
  }
}
// Time per iteration is the time per drawn frame.
BENCHMARK(BM_RenderSample)->Arg(1)->Arg(2)->ArgName("scale")->Unit(benchmark::kMillisecond);

// One corpus movie's first frame per iteration, the movies in turn: time per
// iteration is the mean time per drawn frame over the corpus.
void BM_RenderCorpus(benchmark::State& state) {
  const QString dir = qEnvironmentVariable("FW_SHARED_DIR", FW_SHARED_DIR) + "/corpus";
  std::vector<std::unique_ptr<Player>> players;
  std::vector<QImage> images;
  for (const QString& name : QDir(dir).entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
    auto movie = LoadFile((dir + "/" + name + "/movie.swf").toStdString());
    if (!movie) continue;
    players.push_back(std::make_unique<Player>(movie));
    images.emplace_back(OwnSize(*movie, static_cast<int>(state.range(0))), QImage::Format_RGB32);
  }
  if (players.empty()) {
    state.SkipWithError("no corpus beside the repository (../shared/corpus)");
    return;
  }
  size_t i = 0;
  for (auto _ : state) {
    players[i]->Render(images[i]);
    benchmark::DoNotOptimize(images[i].constBits());
    i = (i + 1) % players.size();
  }
  state.counters["movies"] = static_cast<double>(players.size());
}
BENCHMARK(BM_RenderCorpus)->Arg(1)->Arg(2)->ArgName("scale")->Unit(benchmark::kMillisecond)->Iterations(92 * 3);

// One script of the first frame runs a loop of kLoopTurns turns: a sum of products
// in locals (registers) and a property of the timeline written each turn. Time per
// iteration is one script; items are loop turns.
constexpr int kLoopTurns = 5000;

std::shared_ptr<const Movie> LoopMovie(bool as3) {
  using namespace fwtest;
  MovieBuilder mb;
  mb.version(as3 ? 10 : 8).size_px(100, 100).frame_rate(30);
  TagStream& t = mb.tags();
  if (as3) {
    AbcBuilder abc;
    AbcCode ctor(abc);
    ctor.enter().getlocal(0).constructsuper(0);
    ctor.pushint(0).setlocal(1).pushint(0).setlocal(2);
    ctor.label("loop").getlocal(1).getlocal(2).pushint(2).op(0xa2).add().setlocal(1);  // s = s + i * 2
    ctor.getlocal(0).getlocal(2).setproperty("count");                                // this.count = i
    ctor.op(0xc2).u30(2);                                                             // i++
    ctor.getlocal(2).pushint(kLoopTurns).branch(0x15, "loop");                       // iflt
    ctor.returnvoid();
    AbcBuilder::ClassDef main{"Main", "MovieClip"};
    main.iinit = abc.method(ctor, 0, 4);
    AbcCode cinit(abc);
    cinit.returnvoid();
    main.cinit = abc.method(cinit);
    std::vector<uint32_t> classes{abc.add_class(main)};
    abc.add_class_script(classes);
    AddAs3(t, abc, "Main");
  } else {
    ActionWriter a;
    a.set_var("s", 0).set_var("i", 0);
    a.label("loop").push_str("s").get_var("s").get_var("i").push_int(2).op(0x0c).op(0x47).op(0x1d);
    a.push_str("count").get_var("i").op(0x1d);
    a.push_str("i").get_var("i").op(0x50).op(0x1d);
    a.get_var("i").push_int(kLoopTurns).op(0x48).if_true("loop");
    t.do_action(a);
  }
  t.show_frame();
  t.end();
  std::string error;
  return Movie::FromBytes(mb.build(), &error);
}

void BM_ScriptLoop(benchmark::State& state) {
  auto movie = LoopMovie(state.range(0) == 3);
  for (auto _ : state) {
    Player p(movie);
    p.BeginPlay();
    benchmark::DoNotOptimize(p.CurrentFrame());
  }
  state.SetItemsProcessed(state.iterations() * kLoopTurns);
}
BENCHMARK(BM_ScriptLoop)->Arg(3)->Arg(2)->ArgName("actionscript")->Unit(benchmark::kMillisecond);

// A long movie: 5,000 root frames; 40 shapes move every frame and 8 looping sprites
// of 12 frames each animate inside.
std::shared_ptr<const Movie> LongMovie() {
  using namespace fwtest;
  MovieBuilder mb;
  mb.size_px(400, 300).frame_rate(30);
  TagStream& t = mb.tags();
  ShapeBuilder s;
  s.set_styles(-1, s.add_solid_fill({200, 80, 40, 255}), -1);
  s.rect(0, 0, 400, 400);
  t.define_shape(1, s);
  TagStream sprite;
  for (int f = 0; f < 12; ++f) {
    sprite.place({.depth = 1, .character = 1, .move = f > 0, .matrix = Matrix::translate(f * 40, 0)});
    sprite.show_frame();
  }
  sprite.end();
  t.define_sprite(2, sprite);
  for (int d = 0; d < 8; ++d) t.place({.depth = static_cast<uint16_t>(100 + d), .character = 2,
                                       .matrix = Matrix::translate(d * 900, 4000)});
  for (int f = 0; f < 5000; ++f) {
    for (int d = 0; d < 40; ++d)
      t.place({.depth = static_cast<uint16_t>(d + 1), .character = f == 0 ? std::optional<uint16_t>(1) : std::nullopt,
               .move = f > 0, .matrix = Matrix::translate((f * 7 + d * 150) % 7600, (d * 170) % 5600)});
    t.show_frame();
  }
  t.end();
  std::string error;
  return Movie::FromBytes(mb.build(), &error);
}

void BM_StepThrough1000(benchmark::State& state) {
  auto movie = LongMovie();
  Player p(movie);
  for (auto _ : state) {
    state.PauseTiming();
    p.GotoFrame(2000);
    state.ResumeTiming();
    for (int f = 2001; f <= 3000; ++f) p.GotoFrame(f);
    benchmark::DoNotOptimize(p.CurrentFrame());
  }
}
BENCHMARK(BM_StepThrough1000)->Unit(benchmark::kMillisecond);

void BM_GotoRandom1000(benchmark::State& state) {
  auto movie = LongMovie();
  Player p(movie);
  p.GotoFrame(4999);  // snapshots along the way, as a first pass through the movie leaves them
  std::mt19937 rng(7);
  std::vector<int> targets(1000);
  for (int& t : targets) t = static_cast<int>(rng() % 5000);
  for (auto _ : state) {
    for (int t : targets) p.GotoFrame(t);
    benchmark::DoNotOptimize(p.CurrentFrame());
  }
}
BENCHMARK(BM_GotoRandom1000)->Unit(benchmark::kMillisecond);

// The same without snapshots: every backward jump replays from frame 0.
void BM_GotoRandom1000NoSnapshots(benchmark::State& state) {
  auto movie = LongMovie();
  Player p(movie);
  p.SetSnapshotInterval(0);
  std::mt19937 rng(7);
  std::vector<int> targets(1000);
  for (int& t : targets) t = static_cast<int>(rng() % 5000);
  for (auto _ : state) {
    for (int t : targets) p.GotoFrame(t);
    benchmark::DoNotOptimize(p.CurrentFrame());
  }
}
BENCHMARK(BM_GotoRandom1000NoSnapshots)->Unit(benchmark::kMillisecond)->Iterations(1);

}  // namespace

// The audit's million-edge shape: what "info" reads (the header and the background),
// loading the movie (the shape waits unread until a player shows it), drawing it
// once read (the picture's budget cuts it short instead of rasterising a million
// edges per row), and loading and drawing together, which is where reading the shape
// is paid.
namespace {

std::string MillionEdgeFile() {
  static const std::string path = [] {
    std::string p = QDir::tempPath().toStdString() + "/fw-bench-million-edges.swf";
    fwtest::write_file(p, fwtest::ManyEdgeShapeMovie(1'000'000));
    return p;
  }();
  return path;
}

void BM_MillionEdgeInfo(benchmark::State& state) {
  const std::string path = MillionEdgeFile();
  for (auto _ : state) {
    fw::swf::MovieSummary s;
    std::string error;
    benchmark::DoNotOptimize(Movie::ReadSummary(path, s, &error));
  }
}
BENCHMARK(BM_MillionEdgeInfo)->Unit(benchmark::kMillisecond);

void BM_MillionEdgeFullLoad(benchmark::State& state) {
  const std::string path = MillionEdgeFile();
  for (auto _ : state) benchmark::DoNotOptimize(LoadFile(path));
}
BENCHMARK(BM_MillionEdgeFullLoad)->Unit(benchmark::kMillisecond)->Iterations(3);

void BM_MillionEdgeRender(benchmark::State& state) {
  auto movie = LoadFile(MillionEdgeFile());
  Player p(movie);
  QImage img(550, 400, QImage::Format_RGB32);
  for (auto _ : state) {
    p.Render(img);
    benchmark::DoNotOptimize(img.constBits());
  }
  state.counters["cut"] = p.LastPictureCut() ? 1 : 0;
}
BENCHMARK(BM_MillionEdgeRender)->Unit(benchmark::kMillisecond);

// What the "render" command pays: loading the movie and drawing its picture once.
void LoadAndRender(benchmark::State& state, const std::string& path) {
  QImage img(550, 400, QImage::Format_RGB32);
  for (auto _ : state) {
    auto movie = LoadFile(path);
    Player p(movie);
    p.Render(img);
    benchmark::DoNotOptimize(img.constBits());
  }
}

void BM_MillionEdgeLoadAndRender(benchmark::State& state) { LoadAndRender(state, MillionEdgeFile()); }
BENCHMARK(BM_MillionEdgeLoadAndRender)->Unit(benchmark::kMillisecond)->Iterations(3);

// The million-edge shape defined but never placed: loading and drawing the movie
// should cost what its small visible square costs.
void BM_MillionEdgeUnusedLoadAndRender(benchmark::State& state) {
  static const std::string path = [] {
    std::string p = QDir::tempPath().toStdString() + "/fw-bench-million-edges-unused.swf";
    fwtest::write_file(p, fwtest::UnusedManyEdgeShapeMovie(1'000'000));
    return p;
  }();
  LoadAndRender(state, path);
}
BENCHMARK(BM_MillionEdgeUnusedLoadAndRender)->Unit(benchmark::kMillisecond);

}  // namespace

// The corpus movie of one JPEG zoomed over 587 frames at 60 fps (9.8 s of movie):
// every frame gone to and drawn at the movie's size, as a convert does. Time per
// iteration is the whole movie's drawing (at least ten times faster than real time
// is under a tenth of movie_s); items are frames.
namespace {

void BM_AcidLargeTimeline(benchmark::State& state) {
  const QString path =
      qEnvironmentVariable("FW_SHARED_DIR", FW_SHARED_DIR) + "/corpus/acid-large-timeline/movie.swf";
  auto movie = LoadFile(path.toStdString());
  if (!movie) {
    state.SkipWithError("acid-large-timeline not found (../shared/corpus)");
    return;
  }
  QImage img(OwnSize(*movie, 1), QImage::Format_RGB32);
  int64_t frames = 0;
  for (auto _ : state) {
    Player p(movie);  // a fresh player, as each convert starts with
    for (int f = 0; f < p.TotalFrames(); ++f) {
      p.GotoFrame(f);
      p.Render(img);
      benchmark::DoNotOptimize(img.constBits());
    }
    frames += p.TotalFrames();
  }
  state.SetItemsProcessed(frames);
  state.counters["movie_s"] = movie->root.frame_count() / movie->header.frame_rate;
}
// Wall time, and the CPU time of every thread (the drawing of large pictures is
// shared among threads).
BENCHMARK(BM_AcidLargeTimeline)->Unit(benchmark::kMillisecond)->MeasureProcessCPUTime()->UseRealTime();

}  // namespace

// The audit's tinted bitmap: an 8 x 4096 bitmap placed 1,000 times, each under its
// own colour transform. The first picture of a fresh player recolours what it
// draws; later pictures of the same player find the recoloured bitmaps kept.
namespace {

std::shared_ptr<const Movie> TintedMovie() {
  std::string error;
  return Movie::FromBytes(fwtest::TintedBitmapMovie(1'000), &error);
}

void BM_TintedBitmapFirstPicture(benchmark::State& state) {
  auto movie = TintedMovie();
  QImage img(550, 400, QImage::Format_RGB32);
  bool cut = false;
  for (auto _ : state) {
    Player p(movie);
    p.Render(img);
    cut = p.LastPictureCut();
    benchmark::DoNotOptimize(img.constBits());
  }
  state.counters["cut"] = cut ? 1 : 0;
}
BENCHMARK(BM_TintedBitmapFirstPicture)->Unit(benchmark::kMillisecond);

void BM_TintedBitmapNextPicture(benchmark::State& state) {
  auto movie = TintedMovie();
  Player p(movie);
  QImage img(550, 400, QImage::Format_RGB32);
  p.Render(img);
  for (auto _ : state) {
    p.Render(img);
    benchmark::DoNotOptimize(img.constBits());
  }
  state.counters["cut"] = p.LastPictureCut() ? 1 : 0;
}
BENCHMARK(BM_TintedBitmapNextPicture)->Unit(benchmark::kMillisecond);

}  // namespace

namespace {

// A 550 x 400 intro of Sorenson H.263 video filling the stage, 24 frames a second, a
// keyframe every 48 frames: a textured picture moving a few pixels each frame, so
// that inter frames carry real work.
std::shared_ptr<const Movie> H263Movie(int frames) {
  const uint16_t w = 550, h = 400;
  std::vector<fwtest::VideoPicture> pictures;
  for (int f = 0; f < frames; ++f) {
    fwtest::VideoPicture pic{w, h, std::vector<uint32_t>(size_t(w) * h)};
    for (int y = 0; y < h; ++y)
      for (int x = 0; x < w; ++x) {
        const int u = x + 3 * f, v = y + 2 * f;
        pic.rgb[size_t(y) * w + x] = (uint32_t((u * 7) ^ (v * 3)) & 0xff) << 16 | (uint32_t(u + v) & 0xff) << 8 |
                                     (uint32_t(u * v / 64) & 0xff);
      }
    pictures.push_back(std::move(pic));
  }
  const fwtest::VideoMovie video{
      .codec = 2, .packets = fwtest::EncodeVideo("flv1", pictures, 48), .w = w, .h = h, .stage_w = w, .stage_h = h};
  std::string error;
  return Movie::FromBytes(fwtest::BuildVideoMovie(video), &error);
}

// Exporting the video movie frame after frame at its own size. "frames_per_s" above
// the movie's 24 frames a second means exporting keeps ahead of playing; their ratio
// is how many times faster than real time it goes.
void BM_ExportH263Video(benchmark::State& state) {
  auto movie = H263Movie(96);
  if (!movie || movie->Find(1) == nullptr) {
    state.SkipWithError("the video frames could not be encoded");
    return;
  }
  Player p(movie);
  QImage img(550, 400, QImage::Format_RGB32);
  int frame = 0;
  for (auto _ : state) {
    p.GotoFrame(frame);
    frame = (frame + 1) % p.TotalFrames();
    p.Render(img);
    benchmark::DoNotOptimize(img.constBits());
    if (p.LastPictureDamaged() || p.LastPictureCut()) {
      state.SkipWithError("a video frame did not decode whole");
      break;
    }
  }
  state.counters["frames_per_s"] = benchmark::Counter(static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_ExportH263Video)->Unit(benchmark::kMillisecond);

}  // namespace
