// How small and how faithful our animated GIFs are, against the tools users know,
// in one run over nine kinds of animation:
//  - six movies exported by the batch engine: a moving rectangle (10 frames at
//    320 x 240, 100 frames at 550 x 400), samples/demo.swf, two corpus movies
//    (acid-blend-2-t40, sd-background; skipped when the corpus is absent) and a
//    rectangle that holds still for its first four frames;
//  - three 100-frame 550 x 400 frame sets fed straight to the GIF engine: a flat
//    cartoon drawn here, ffmpeg's testsrc2 and its mandelbrot zoom.
// For each and each quality: our bytes against `gifsicle -O3` run on our own output
// (it keeps the decoded frames and only recodes them; goal <= 1.00x), the PSNR of
// the decoded animation against the drawn pictures, and whether it lasts exactly
// pictures x delay; beside them ffmpeg's two-pass palette GIF (palettegen +
// paletteuse) of the same pictures, with its bytes, PSNR and time. The table at
// the end is what to report.
#include <benchmark/benchmark.h>
#include <gif_lib.h>

#include <QImage>
#include <QTemporaryDir>

#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "app/export/batch_export.h"
#include "app/export/export_gif.h"
#include "app/export/export_pieces.h"
#include "app/movie/flash_player.h"
#include "tests/support/quiet_caller.h"
#include "app/movie/swf_parser.h"
#include "tests/support/swf_builder.h"

namespace {

using namespace fw::exporter;
using namespace fwtest;

constexpr int kTw = 20;
constexpr uint16_t kDelay = 10;  // 0.1 s, the export's default

// A white stage with a red, dark-edged rectangle gliding across it by fractions of
// a pixel (so its edges are anti-aliased differently in every frame). With `hold`,
// it stands still for the first `hold` frames.
Bytes RectangleMovie(int w, int h, int frames, int hold) {
  MovieBuilder movie;
  movie.signature("FWS").version(10).size_px(w, h).frame_rate(10);
  TagStream& t = movie.tags();
  t.background(255, 255, 255);
  ShapeBuilder r;
  r.set_styles(-1, r.add_solid_fill({210, 40, 40, 255}), r.add_line_style(2 * kTw, {30, 30, 60, 255}));
  r.rect(0, 0, w / 5 * kTw, h / 5 * kTw);
  t.define_shape(1, r);
  for (int f = 0; f < frames; ++f) {
    const int moved = std::max(0, f - std::max(0, hold - 1));
    Place p;
    p.depth = 1;
    p.move = f > 0;
    if (f == 0) p.character = 1;
    const double step = (w * 0.6) / std::max(1, frames - 1);
    p.matrix = Matrix::translate(static_cast<int32_t>((w / 10.0 + moved * step) * kTw + 7),
                                 static_cast<int32_t>((h / 8.0 + moved * step * 0.37) * kTw + 3));
    t.place(p);
    t.show_frame();
  }
  t.end();
  return movie.build();
}

// Flat cartoon colours: sky, grass, a house and an outlined disc rolling by.
QImage Cartoon(int shift) {
  QImage img(550, 400, QImage::Format_RGB888);
  for (int y = 0; y < 400; ++y) {
    uint8_t* row = img.scanLine(y);
    for (int x = 0; x < 550; ++x) {
      uint8_t r = 102, g = 204, b = 255;
      if (y > 280) r = 51, g = 153, b = 51;
      const int dx = x - 80 - shift, dy = y - 230, d = dx * dx + dy * dy;
      if (d < 50 * 50) r = 255, g = 204, b = 0;
      if (d >= 47 * 47 && d < 50 * 50) r = g = b = 0;
      if (x > 350 && x < 480 && y > 180 && y < 300) r = 153, g = 51, b = 0;
      if (x > 390 && x < 420 && y > 240 && y < 300) r = 51, g = 0, b = 0;
      row[3 * x] = r, row[3 * x + 1] = g, row[3 * x + 2] = b;
    }
  }
  return img;
}

struct Case {
  std::string name;
  std::string movie;           // an SWF exported by the batch engine, or
  std::vector<QImage> frames;  // pictures fed straight to the GIF engine
  bool skipped = false;
  std::string why;
  double drawn_seconds = 0;
};

struct Row {
  double bytes = 0, gifsicle = 0, psnr = 0, seconds = 0;
  int pictures_shown = 0, pictures = 0;
};
struct Peer {
  double bytes = 0, psnr = 0, seconds = 0;
};

struct Workspace {
  QTemporaryDir dir;
  std::vector<Case> cases;
  std::map<std::string, std::map<GifQuality, Row>> ours;
  std::map<std::string, Peer> ffmpeg;
  ~Workspace();
  std::string Path(const std::string& name) const { return dir.path().toStdString() + "/" + name; }
};

bool Run(const std::string& command) { return std::system(command.c_str()) == 0; }

// The pictures of an ffmpeg source, decoded to frames in the set-up.
std::vector<QImage> FfmpegSource(const Workspace& ws, const std::string& source, std::string& why) {
  const std::string raw = ws.Path(source + ".rgb");
  if (!Run("ffmpeg -v error -y -f lavfi -i '" + source + "=size=550x400:rate=10' -frames:v 100 -f rawvideo -pix_fmt rgb24 '" +
           raw + "'")) {
    why = "ffmpeg failed (is it installed?)";
    return {};
  }
  std::ifstream in(raw, std::ios::binary);
  std::vector<QImage> frames;
  for (int i = 0; i < 100; ++i) {
    QImage img(550, 400, QImage::Format_RGB888);
    for (int y = 0; y < 400; ++y) in.read(reinterpret_cast<char*>(img.scanLine(y)), 550 * 3);
    if (!in) break;
    frames.push_back(img);
  }
  std::filesystem::remove(raw);
  if (frames.size() != 100) why = "ffmpeg gave fewer than 100 frames";
  return frames;
}

// Every frame of a movie as the export's player draws it.
std::vector<QImage> DrawMovie(const std::string& path, double& seconds) {
  fw::movie::FlashPlayerCore player;
  player.SetMovie(QString::fromStdString(path));
  std::vector<QImage> frames;
  if (player.ReadyState() != 4) return frames;
  const fw::movie::TwipsRect r = fw::movie::TSWFParser().ReadRect(path);
  const QSize size((r.right - r.left) / 20, (r.bottom - r.top) / 20);
  auto t0 = std::chrono::steady_clock::now();
  for (int f = 0; f < player.TotalFrames(); ++f) {
    player.GotoFrame(f);
    frames.push_back(player.Grab(size).convertToFormat(QImage::Format_RGB888));
  }
  seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
  return frames;
}

Workspace& Shared() {
  static Workspace ws;
  static bool made = false;
  if (made) return ws;
  made = true;
  // FW_BENCH_KEEP=1 keeps the files (named in the output) for a closer look.
  if (std::getenv("FW_BENCH_KEEP") != nullptr) {
    ws.dir.setAutoRemove(false);
    std::printf("files in %s\n", ws.dir.path().toStdString().c_str());
  }
  auto movie_case = [&](const std::string& name, const std::string& path) {
    Case c;
    c.name = name;
    c.movie = path;
    if (!std::filesystem::exists(path)) {
      c.skipped = true;
      c.why = "absent: " + path;
    }
    ws.cases.push_back(std::move(c));
  };
  write_file(ws.Path("rect10.swf"), RectangleMovie(320, 240, 10, 0));
  write_file(ws.Path("rect100.swf"), RectangleMovie(550, 400, 100, 0));
  write_file(ws.Path("held.swf"), RectangleMovie(320, 240, 10, 4));
  movie_case("rectangle 10 x 320x240", ws.Path("rect10.swf"));
  movie_case("rectangle 100 x 550x400", ws.Path("rect100.swf"));
  movie_case("samples/demo.swf", std::string(FW_SOURCE_DIR) + "/samples/demo.swf");
  movie_case("acid-blend-2-t40", std::string(FW_SHARED_DIR) + "/corpus/acid-blend-2-t40/movie.swf");
  movie_case("sd-background", std::string(FW_SHARED_DIR) + "/corpus/sd-background/movie.swf");
  movie_case("rectangle held 4 frames", ws.Path("held.swf"));
  for (Case& c : ws.cases)
    if (!c.skipped) {
      c.frames = DrawMovie(c.movie, c.drawn_seconds);
      if (c.frames.empty()) c.skipped = true, c.why = "the player cannot open " + c.movie;
    }

  Case cartoon;
  cartoon.name = "flat cartoon 100 x 550x400";
  for (int i = 0; i < 100; ++i) cartoon.frames.push_back(Cartoon(i * 4));
  ws.cases.push_back(std::move(cartoon));
  for (const char* source : {"testsrc2", "mandelbrot"}) {
    Case c;
    c.name = std::string(source) + " 100 x 550x400";
    c.frames = FfmpegSource(ws, source, c.why);
    c.skipped = c.frames.size() != 100;
    ws.cases.push_back(std::move(c));
  }
  return ws;
}

// --- Reading a GIF back: the pictures a viewer shows, one per 0.1 s -----------------

struct Shown {
  std::vector<QImage> pictures;  // one per kDelay hundredths
  bool ok = false;
};

Shown Play(const std::string& path, std::size_t still_for) {
  Shown out;
  int err = 0;
  GifFileType* gif = DGifOpenFileName(path.c_str(), &err);
  if (gif == nullptr) return out;
  if (DGifSlurp(gif) != GIF_OK) {
    DGifCloseFile(gif, &err);
    return out;
  }
  const int w = gif->SWidth, h = gif->SHeight;
  QImage canvas(w, h, QImage::Format_RGB888);
  canvas.fill(Qt::black);
  int owed = 0;  // hundredths not yet turned into pictures
  for (int i = 0; i < gif->ImageCount; ++i) {
    const SavedImage& s = gif->SavedImages[i];
    GraphicsControlBlock gcb{};
    gcb.TransparentColor = NO_TRANSPARENT_COLOR;
    DGifSavedExtensionToGCB(gif, i, &gcb);
    const ColorMapObject* map = s.ImageDesc.ColorMap ? s.ImageDesc.ColorMap : gif->SColorMap;
    const QImage before = canvas;
    for (int y = 0; y < s.ImageDesc.Height; ++y)
      for (int x = 0; x < s.ImageDesc.Width; ++x) {
        const int px = s.RasterBits[y * s.ImageDesc.Width + x];
        const int cx = s.ImageDesc.Left + x, cy = s.ImageDesc.Top + y;
        if (px == gcb.TransparentColor || cx >= w || cy >= h || map == nullptr || px >= map->ColorCount) continue;
        uint8_t* p = canvas.scanLine(cy) + 3 * cx;
        p[0] = map->Colors[px].Red, p[1] = map->Colors[px].Green, p[2] = map->Colors[px].Blue;
      }
    owed += gcb.DelayTime;
    while (owed >= kDelay / 2) {
      out.pictures.push_back(canvas);
      owed -= kDelay;
    }
    if (gcb.DisposalMode == DISPOSE_BACKGROUND) {
      for (int y = s.ImageDesc.Top; y < std::min(h, s.ImageDesc.Top + s.ImageDesc.Height); ++y)
        for (int x = s.ImageDesc.Left; x < std::min(w, s.ImageDesc.Left + s.ImageDesc.Width); ++x)
          std::fill_n(canvas.scanLine(y) + 3 * x, 3, 0);
    } else if (gcb.DisposalMode == DISPOSE_PREVIOUS) {
      canvas = before;
    }
  }
  // A single picture is a still: it shows for as long as the animation would have.
  if (gif->ImageCount == 1) {
    const QImage still = out.pictures.empty() ? canvas : out.pictures.front();
    out.pictures.assign(still_for, still);
  }
  DGifCloseFile(gif, &err);
  out.ok = true;
  return out;
}

// PSNR of the shown pictures against the drawn ones, over every channel of every
// pixel; a missing or extra picture compares with black.
double Psnr(const std::vector<QImage>& drawn, const std::vector<QImage>& shown) {
  double sum = 0, count = 0;
  for (std::size_t i = 0; i < std::max(drawn.size(), shown.size()); ++i) {
    const QImage& a = i < drawn.size() ? drawn[i] : drawn.back();
    QImage b = i < shown.size() ? shown[i] : QImage(a.size(), QImage::Format_RGB888);
    if (i >= shown.size()) b.fill(Qt::black);
    for (int y = 0; y < a.height(); ++y) {
      const uint8_t* pa = a.constScanLine(y);
      const uint8_t* pb = y < b.height() ? b.constScanLine(y) : nullptr;
      for (int x = 0; x < a.width() * 3; ++x) {
        const double d = pa[x] - ((pb && x < b.width() * 3) ? pb[x] : 0);
        sum += d * d;
      }
      count += a.width() * 3;
    }
  }
  const double mse = sum / std::max(1.0, count);
  return mse == 0 ? 99.0 : 10 * std::log10(255.0 * 255.0 / mse);
}

double FileBytes(const std::string& p) { return static_cast<double>(std::filesystem::file_size(p)); }

// The movie through the batch engine, every frame, at its own size. Returns the file.
std::string ExportMovie(const Case& c, GifQuality quality, const std::string& dest) {
  fw::movie::FlashPlayerCore player;
  player.SetMovie(QString::fromStdString(c.movie));
  fw::movie::MovieState movie;
  movie.movie_path = c.movie;
  movie.movie_width = c.frames[0].width();
  movie.movie_height = c.frames[0].height();
  movie.max_frame = movie.last_frame = player.TotalFrames() - 1;
  // One past the last frame: the loop takes the last one and stops by itself.
  movie.end_frame = player.TotalFrames();
  ExportRoundSettings s;
  s.output_width = movie.movie_width;
  s.output_height = movie.movie_height;
  s.settings.gif_quality = quality;
  s.settings.output_option = OutputOption::kToFolder;
  s.settings.output_dir = dest;
  fw::processing::WorkImage image;
  RenderPlayer render(player);
  WorkImageSteps steps(player, image);
  fwtest::QuietCaller caller(s);
  BatchExport engine(movie, render, steps, RealGifFactory(), caller);
  ExportReport r = engine.Run();
  return r.files.empty() ? std::string() : r.files.at(0);
}

// The pictures straight into the GIF engine, as the batch engine hands them over.
void EncodeFrames(const Case& c, GifQuality quality, const std::string& path) {
  auto gif = RealGifFactory()(quality);
  gif->SetWorkFolder(std::filesystem::path(path).parent_path().string());
  auto add = [&](const QImage& picture) {
    const int32_t i = gif->AppendFrame(picture);
    if (i == 0) gif->AddLoopExtension(i);
    gif->AddDelayExtension(i, kDelay);
  };
  if (quality == GifQuality::kBest) {
    for (const QImage& f : c.frames) gif->AddFilmPicture(f);
    gif->ReduceFilm({}, add);
    gif->CompactFrames();
  } else {
    for (const QImage& f : c.frames) add(f);
    gif->CompactFrames();
    gif->UnifyColorTables();
  }
  gif->WriteToFile(path, {});
}

const char* QualityName(GifQuality q) {
  return q == GifQuality::kBest ? "Best" : q == GifQuality::kGood ? "Good" : "General";
}

void BM_Ours(benchmark::State& state, int index, GifQuality quality) {
  Workspace& ws = Shared();
  const Case& c = ws.cases[static_cast<std::size_t>(index)];
  if (c.skipped) {
    state.SkipWithError(("skipped: " + c.why).c_str());
    return;
  }
  const std::string dest = ws.Path("out" + std::to_string(index) + QualityName(quality));
  std::filesystem::create_directories(dest);
  std::string file = dest + "/ours.gif";
  double seconds = 0;
  for (auto _ : state) {
    auto t0 = std::chrono::steady_clock::now();
    if (!c.movie.empty()) {
      file = ExportMovie(c, quality, dest);
    } else {
      EncodeFrames(c, quality, file);
    }
    seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    state.SetIterationTime(seconds);
  }
  if (file.empty() || !std::filesystem::exists(file)) {
    state.SkipWithError("no file was written");
    return;
  }
  Row row;
  row.seconds = seconds;
  row.bytes = FileBytes(file);
  const std::string squeezed = dest + "/gifsicle.gif";
  if (Run("gifsicle -O3 '" + file + "' -o '" + squeezed + "'")) row.gifsicle = FileBytes(squeezed);
  const Shown shown = Play(file, c.frames.size());
  row.pictures_shown = static_cast<int>(shown.pictures.size());
  row.pictures = static_cast<int>(c.frames.size());
  row.psnr = Psnr(c.frames, shown.pictures);
  ws.ours[c.name][quality] = row;
  state.counters["bytes"] = row.bytes;
  state.counters["gifsicle_O3_bytes"] = row.gifsicle;
  state.counters["vs_gifsicle"] = row.gifsicle > 0 ? row.bytes / row.gifsicle : 0;
  state.counters["psnr_db"] = row.psnr;
  state.counters["pictures_shown"] = row.pictures_shown;
  state.counters["pictures"] = row.pictures;
  state.SetLabel(c.name + " / " + QualityName(quality));
}

void BM_FfmpegTwoPass(benchmark::State& state, int index) {
  Workspace& ws = Shared();
  const Case& c = ws.cases[static_cast<std::size_t>(index)];
  if (c.skipped) {
    state.SkipWithError(("skipped: " + c.why).c_str());
    return;
  }
  const std::string raw = ws.Path("in" + std::to_string(index) + ".rgb");
  {
    std::ofstream out(raw, std::ios::binary);
    for (const QImage& f : c.frames)
      for (int y = 0; y < f.height(); ++y) out.write(reinterpret_cast<const char*>(f.constScanLine(y)), f.width() * 3);
  }
  const std::string gif = ws.Path("ffmpeg" + std::to_string(index) + ".gif");
  const std::string cmd = "ffmpeg -v error -y -f rawvideo -pix_fmt rgb24 -s " + std::to_string(c.frames[0].width()) +
                          "x" + std::to_string(c.frames[0].height()) + " -framerate 10 -i '" + raw +
                          "' -filter_complex '[0:v]split[a][b];[a]palettegen[p];[b][p]paletteuse' '" + gif + "'";
  double seconds = 0;
  for (auto _ : state) {
    auto t0 = std::chrono::steady_clock::now();
    if (!Run(cmd)) {
      state.SkipWithError("ffmpeg failed (is it installed?)");
      return;
    }
    seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    state.SetIterationTime(seconds);
  }
  std::filesystem::remove(raw);
  Peer p;
  p.seconds = seconds;
  p.bytes = FileBytes(gif);
  p.psnr = Psnr(c.frames, Play(gif, c.frames.size()).pictures);
  ws.ffmpeg[c.name] = p;
  state.counters["bytes"] = p.bytes;
  state.counters["psnr_db"] = p.psnr;
  state.SetLabel(c.name + " / ffmpeg palettegen+paletteuse");
}

Workspace::~Workspace() {
  auto ratio = [](const Row& r) {
    char b[32];
    std::snprintf(b, sizeof b, "%.3fx", r.gifsicle > 0 ? r.bytes / r.gifsicle : 0.0);
    return std::string(b);
  };
  // Times: our "General" export (for a movie: drawing its pictures included), and
  // ffmpeg's from raw pictures; a movie's pictures must be drawn for ffmpeg too, so
  // the ratio adds the drawing time to ffmpeg's.
  std::printf("\n| animation | General vs gifsicle -O3 | Good | Best | pictures shown / drawn | Good bytes, dB | Best bytes, dB | "
              "ffmpeg two-pass bytes, dB | General s | drawing s | ffmpeg s | (drawing + ffmpeg) / General |\n");
  std::printf("|---|---|---|---|---|---|---|---|---|---|---|---|\n");
  for (const Case& c : cases) {
    if (c.skipped) {
      std::printf("| %s | skipped (%s) |||||||||| \n", c.name.c_str(), c.why.c_str());
      continue;
    }
    auto it = ours.find(c.name);
    if (it == ours.end()) continue;
    auto& q = it->second;
    const Row& gen = q[GifQuality::kGeneral];
    const Row& good = q[GifQuality::kGood];
    const Row& best = q[GifQuality::kBest];
    const Peer& ff = ffmpeg[c.name];
    const double drawing = c.movie.empty() ? 0.0 : c.drawn_seconds;
    std::printf("| %s | %s | %s | %s | %d/%d/%d of %d | %.0f, %.1f | %.0f, %.1f | %.0f, %.1f | %.3f | %.3f | %.3f | %.1fx |\n",
                c.name.c_str(), ratio(gen).c_str(), ratio(good).c_str(), ratio(best).c_str(), gen.pictures_shown,
                good.pictures_shown, best.pictures_shown, gen.pictures, good.bytes, good.psnr, best.bytes, best.psnr,
                ff.bytes, ff.psnr, gen.seconds, drawing, ff.seconds,
                gen.seconds > 0 ? (drawing + ff.seconds) / gen.seconds : 0.0);
  }
  std::fflush(stdout);
}

// Registered before main runs; the cases are made on first use.
const int kRegistered = [] {
  const char* names[] = {"rect10",  "rect100",   "demo",     "acid_blend_2_t40", "sd_background",
                         "held4",   "cartoon",   "testsrc2", "mandelbrot"};
  for (int i = 0; i < 9; ++i) {
    for (GifQuality q : {GifQuality::kGeneral, GifQuality::kGood, GifQuality::kBest})
      benchmark::RegisterBenchmark((std::string("BM_Ours/") + names[i] + "/" + QualityName(q)).c_str(), BM_Ours, i, q)
          ->UseManualTime()
          ->Unit(benchmark::kMillisecond)
          ->Iterations(2);
    benchmark::RegisterBenchmark((std::string("BM_FfmpegTwoPass/") + names[i]).c_str(), BM_FfmpegTwoPass, i)
        ->UseManualTime()
        ->Unit(benchmark::kMillisecond)
        ->Iterations(2);
  }
  return 0;
}();

}  // namespace
