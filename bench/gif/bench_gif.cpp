// The GIF engine against its peers: LZW coding next to giflib's EGifPutLine on the
// same indexes, colour reduction per method and mapping, frame optimisation on a
// 100-frame animation, and the optimised file size next to `gifsicle -O2`.
//
// Ratios to report: ours / giflib in megapixels per second (items_per_second) and
// in bytes; our optimised size / gifsicle's.
#include <benchmark/benchmark.h>
#include <gif_lib.h>

#include <QImage>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "app/gif/gif_image.h"
#include "app/gif/gif_lzw.h"
#include "app/gif/gif_reduce.h"

namespace {

using namespace fw::gif;

constexpr int kW = 550;
constexpr int kH = 400;

// Advances a 32-bit linear congruential state, wrapping modulo 2^32, and returns only its top 24
// bits, dropping the low bits that repeat on short periods. From seed 0 the state becomes
// 1013904223 and the result is 3960563.
uint32_t Next(uint32_t& seed) {
  seed = seed * 1664525u + 1013904223u;
  return seed >> 8;
}

// Flat cartoon-like colours: a sky, ground, a few filled shapes with outlines.
QImage Cartoon(int shift = 0) {
  // Every pixel is painted by a chain of overrides in which the last matching test wins: sky, then
  // grass below row 280, the disc, its outline ring, the house, and the door inside the house.
  QImage img(kW, kH, QImage::Format_RGB888);
  for (int y = 0; y < kH; ++y) {
    uint8_t* row = img.scanLine(y);
    for (int x = 0; x < kW; ++x) {
      uint8_t r = 102, g = 204, b = 255;  // sky
      if (y > 280) r = 51, g = 153, b = 51;  // grass
      // The disc is centred at (150 + shift, 200) with radius 60, so a larger shift moves it
      // right. The ring 58 <= r < 60 then paints its outline black over the disc colour.
      int dx = x - 150 - shift, dy = y - 200;
      if (dx * dx + dy * dy < 60 * 60) r = 255, g = 204, b = 0;                 // sun-like disc
      if (dx * dx + dy * dy >= 58 * 58 && dx * dx + dy * dy < 60 * 60) r = g = b = 0;  // outline
      if (x > 350 && x < 480 && y > 180 && y < 300) r = 153, g = 51, b = 0;     // house
      if (x > 390 && x < 420 && y > 240 && y < 300) r = 51, g = 0, b = 0;       // door
      row[3 * x] = r;
      row[3 * x + 1] = g;
      row[3 * x + 2] = b;
    }
  }
  return img;
}

// A smooth two-way gradient with dark "text" strokes laid over it.
QImage GradientWithText() {
  QImage img(kW, kH, QImage::Format_RGB888);
  uint32_t seed = 42;
  std::vector<std::pair<int, int>> glyphs;
  // The grid is 6 lines of 40 cells, each cell kept when Next % 5 != 0, so about four in five
  // survive. Positions run from x 30..498 and y 60..310.
  for (int line = 0; line < 6; ++line)
    for (int c = 0; c < 40; ++c)
      if (Next(seed) % 5 != 0) glyphs.push_back({30 + c * 12, 60 + line * 50});
  for (int y = 0; y < kH; ++y) {
    uint8_t* row = img.scanLine(y);
    for (int x = 0; x < kW; ++x) {
      row[3 * x] = static_cast<uint8_t>(x * 255 / kW);
      row[3 * x + 1] = static_cast<uint8_t>(y * 255 / kH);
      row[3 * x + 2] = static_cast<uint8_t>(255 - (x + y) * 255 / (kW + kH));
    }
  }
  for (auto [gx, gy] : glyphs) {
    // The low 4 bits of shape pick the strokes. s 0 and 1 are vertical strokes 14 rows tall at gx
    // and gx+7; s 2 and 3 are horizontal strokes 7 wide at gy and gy+13. The largest x is 498+7+1
    // = 506 < kW and the largest y is 310+13 = 323 < kH, so writes stay inside the image.
    uint32_t shape = Next(seed);
    for (int s = 0; s < 4; ++s) {
      if (!(shape & (1u << s))) continue;
      for (int t = 0; t < 14; ++t) {
        int x = gx + (s < 2 ? s * 7 : t / 2), y = gy + (s < 2 ? t : (s - 2) * 13);
        uint8_t* p = img.scanLine(y) + 3 * x;
        p[0] = p[1] = p[2] = 16;
        // The neighbouring pixel is also written, so every stroke is two pixels wide.
        p[3] = p[4] = p[5] = 16;
      }
    }
  }
  return img;
}

std::vector<uint8_t> Indexes(const QImage& indexed) {
  // The copy goes row by row because QImage rows are 32-bit aligned, so a 550-byte row sits in a
  // wider scanline. The input must have one byte per pixel and be at least kW by kH.
  std::vector<uint8_t> out(static_cast<std::size_t>(kW) * kH);
  for (int y = 0; y < kH; ++y) std::copy_n(indexed.constScanLine(y), kW, out.data() + static_cast<std::size_t>(y) * kW);
  return out;
}

// The three kinds of content as the writer sees it: frame indexes into a 256 table.
const std::vector<uint8_t>& Content(int kind) {
  // These function-local statics are built on the first call. That call happens before the timed
  // loops, so reduction cost never enters the LZW timings. Kind 2 is uniform random bytes over
  // 0..255, the hardest case for the coder.
  static const std::vector<uint8_t> flat = Indexes(ReduceToIndexed(Cartoon(), rdWeb216, dkNearest, 8));
  static const std::vector<uint8_t> text = Indexes(ReduceToIndexed(GradientWithText(), rdWeb216, dkFloydSteinberg, 8));
  static const std::vector<uint8_t> noise = [] {
    std::vector<uint8_t> v(static_cast<std::size_t>(kW) * kH);
    uint32_t seed = 7;
    for (auto& b : v) b = static_cast<uint8_t>(Next(seed));
    return v;
  }();
  // Any kind other than 0 or 1 selects the noise indexes.
  return kind == 0 ? flat : kind == 1 ? text : noise;
}

const char* KindName(int kind) { return kind == 0 ? "flat" : kind == 1 ? "gradient_text" : "noise"; }

void BM_Lzw_Ours(benchmark::State& state) {
  const auto& idx = Content(static_cast<int>(state.range(0)));
  std::vector<uint8_t> out;
  // Reserving twice the input size keeps the vector from reallocating inside the timed loop.
  out.reserve(idx.size() * 2);
  TLZWEncoder encoder;
  for (auto _ : state) {
    out.clear();
    TGIFWriter writer(out);
    encoder.Encode(writer, idx.data(), idx.size(), 8, 256);
    writer.Flush();
    benchmark::DoNotOptimize(out.data());
  }
  // One item is one pixel, so items_per_second reads as pixels per second.
  state.SetItemsProcessed(static_cast<int64_t>(state.iterations()) * kW * kH);
  // Only the output of the final iteration is reported, which is the same for every iteration
  // since the input is fixed.
  state.counters["bytes"] = static_cast<double>(out.size());
  state.SetLabel(KindName(static_cast<int>(state.range(0))));
}
BENCHMARK(BM_Lzw_Ours)->DenseRange(0, 2)->Unit(benchmark::kMillisecond);

// This is giflib's output callback. UserData is the pointer handed to EGifOpen, and returning n
// reports every byte as written.
int AppendBytes(GifFileType* gif, const GifByteType* data, int n) {
  auto* out = static_cast<std::vector<uint8_t>*>(gif->UserData);
  out->insert(out->end(), data, data + n);
  return n;
}

// giflib on the very same indexes. Its file carries a 13-byte screen, a 768-byte
// table and a 10-byte descriptor around the image data, subtracted in "bytes".
void BM_Lzw_Giflib(benchmark::State& state) {
  const auto& idx = Content(static_cast<int>(state.range(0)));
  std::vector<uint8_t> out;
  out.reserve(idx.size() * 2);
  // One 256-entry map is made outside the loop, reused as the local table of each image, and freed
  // after the loop.
  ColorMapObject* map = GifMakeMapObject(256, nullptr);
  std::vector<GifPixelType> row(kW);
  for (auto _ : state) {
    out.clear();
    int err = 0;
    GifFileType* gif = EGifOpen(&out, AppendBytes, &err);
    // The nullptr screen map means no global table is written, so the only table is the 768-byte
    // local one.
    EGifPutScreenDesc(gif, kW, kH, 8, 0, nullptr);
    EGifPutImageDesc(gif, 0, 0, kW, kH, false, map);
    for (int y = 0; y < kH; ++y) {
      // The indexes are copied into a separate row buffer because EGifPutLine takes a non-const
      // pixel pointer.
      std::copy_n(idx.data() + static_cast<std::size_t>(y) * kW, kW, row.begin());
      if (EGifPutLine(gif, row.data(), kW) != GIF_OK) state.SkipWithError("EGifPutLine failed");
    }
    EGifCloseFile(gif, &err);
    benchmark::DoNotOptimize(out.data());
  }
  GifFreeMapObject(map);
  state.SetItemsProcessed(static_cast<int64_t>(state.iterations()) * kW * kH);
  // Subtracting 13 + 768 + 10 + 1 from the whole file leaves roughly the coded image data,
  // comparable with "bytes" of BM_Lzw_Ours.
  state.counters["bytes"] = static_cast<double>(out.size()) - 13 - 768 - 10 - 1;
  state.SetLabel(KindName(static_cast<int>(state.range(0))));
}
BENCHMARK(BM_Lzw_Giflib)->DenseRange(0, 2)->Unit(benchmark::kMillisecond);

// A photo-like picture: gradients, shapes and a little grain.
const QImage& Picture() {
  // Each channel is the mean of the gradient-with-text and cartoon pictures plus grain in -4..+4,
  // clamped to 0..255. For example, 100 and 51 average to 75 and land in 71..79.
  static const QImage img = [] {
    QImage p = GradientWithText();
    QImage c = Cartoon();
    uint32_t seed = 3;
    for (int y = 0; y < kH; ++y)
      for (int x = 0; x < kW; ++x) {
        uint8_t* a = p.scanLine(y) + 3 * x;
        const uint8_t* b = c.constScanLine(y) + 3 * x;
        for (int k = 0; k < 3; ++k)
          a[k] = static_cast<uint8_t>(std::clamp((a[k] + b[k]) / 2 + static_cast<int>(Next(seed) % 9) - 4, 0, 255));
      }
    return p;
  }();
  return img;
}

void BM_Reduce(benchmark::State& state) {
  // The two ranges are cast straight to the enums. The label arrays below are indexed by the same
  // ranges, so they must stay in the enums' 0..2 order.
  const auto method = static_cast<ReductionMethod>(state.range(0));
  const auto dither = static_cast<DitherKind>(state.range(1));
  const QImage& src = Picture();
  for (auto _ : state) benchmark::DoNotOptimize(ReduceToIndexed(src, method, dither, 8));
  state.SetItemsProcessed(static_cast<int64_t>(state.iterations()) * kW * kH);
  static const char* methods[] = {"rdBlackWhite", "rdWeb216", "rdOctree"};
  static const char* dithers[] = {"dkNearest", "dkFloydSteinberg", "dkStucki"};
  state.SetLabel(std::string(methods[state.range(0)]) + "/" + dithers[state.range(1)]);
}
// The product runs 3 methods x 3 dithers = 9 cases.
BENCHMARK(BM_Reduce)->ArgsProduct({{0, 1, 2}, {0, 1, 2}})->Unit(benchmark::kMillisecond);

// 100 frames as the "General" export builds them: a disc moves over a still scene,
// every frame reduced on its own, with a 0.1 s control extension each.
void BuildAnimation(TGIFImage& gif) {
  static const std::vector<QImage> frames = [] {
    std::vector<QImage> v;
    // Cartoon(2 * (i % 60)) moves the disc 0..118 pixels. Frames 60..99 repeat the positions of
    // frames 0..39.
    for (int i = 0; i < 100; ++i) v.push_back(ReduceToIndexed(Cartoon(2 * (i % 60)), rdWeb216, dkNearest, 8));
    return v;
  }();
  for (const QImage& f : frames) {
    // AppendFrame returns the new frame's index, used to reach it in Images().
    int i = gif.AppendFrame(f);
    TGIFSubImage& frame = gif.Images()[i];
    // Only frame 0 carries the loop extension. Each frame gets a 10 cs delay.
    if (i == 0) frame.ExtList().Add(std::make_unique<TGIFAppExtNSLoop>(frame));
    frame.ExtList().Add(std::make_unique<TGIFGraphicControlExtension>(frame)).DelayCs = 10;
  }
}

void BM_CompactAndUnify_100Frames(benchmark::State& state) {
  for (auto _ : state) {
    // Building and destroying the animation are both kept out of the timing, so only CompactFrames
    // and UnifyColorTables are measured.
    state.PauseTiming();
    auto gif = std::make_unique<TGIFImage>();
    BuildAnimation(*gif);
    state.ResumeTiming();
    gif->CompactFrames();
    gif->UnifyColorTables();
    benchmark::DoNotOptimize(gif->FrameCount());
    state.PauseTiming();
    gif.reset();
    state.ResumeTiming();
  }
  // One item is one frame of the 100.
  state.SetItemsProcessed(static_cast<int64_t>(state.iterations()) * 100);
}
BENCHMARK(BM_CompactAndUnify_100Frames)->Unit(benchmark::kMillisecond)->Iterations(5);

// This overload throws std::filesystem::filesystem_error if the file is missing.
std::uintmax_t FileSize(const std::string& p) { return std::filesystem::file_size(p); }

// Sizes: the unoptimised file, ours after CompactFrames (the "Best" path) and after
// CompactFrames + UnifyColorTables ("General"), and gifsicle -O2 on the unoptimised
// file, timed as a subprocess.
void BM_OptimisedSize_vs_Gifsicle(benchmark::State& state) {
  // The process id in the directory name keeps concurrent runs from sharing files.
  const std::string dir = std::filesystem::temp_directory_path().string() + "/fw_bench_gif_" + std::to_string(::getpid());
  std::filesystem::create_directories(dir);
  const std::string raw = dir + "/raw.gif", opt = dir + "/gifsicle.gif";
  TGIFImage plain;
  BuildAnimation(plain);
  // raw.gif is written once, before the loop, and gifsicle always reads this same file.
  plain.WriteToFile(raw);

  double gifsicleSeconds = 0, oursSeconds = 0;
  std::uintmax_t compactSize = 0, unifiedSize = 0, gifsicleSize = 0;
  for (auto _ : state) {
    TGIFImage gif;
    BuildAnimation(gif);
    auto t1 = std::chrono::steady_clock::now();
    // The "ours" time spans CompactFrames and writing compact.gif only; the UnifyColorTables pass
    // after t2 is sized but not timed.
    gif.CompactFrames();
    gif.WriteToFile(dir + "/compact.gif");
    auto t2 = std::chrono::steady_clock::now();
    compactSize = FileSize(dir + "/compact.gif");
    gif.UnifyColorTables();
    gif.WriteToFile(dir + "/unified.gif");
    unifiedSize = FileSize(dir + "/unified.gif");
    oursSeconds += std::chrono::duration<double>(t2 - t1).count();

    auto t3 = std::chrono::steady_clock::now();
    // Paths are single-quoted for the shell. A nonzero exit, such as gifsicle not being found,
    // stops the loop through SkipWithError.
    const std::string cmd = "gifsicle -O2 '" + raw + "' -o '" + opt + "'";
    if (std::system(cmd.c_str()) != 0) {
      state.SkipWithError("gifsicle failed (is it installed?)");
      break;
    }
    auto t4 = std::chrono::steady_clock::now();
    gifsicleSeconds += std::chrono::duration<double>(t4 - t3).count();
    gifsicleSize = FileSize(opt);
  }
  const double n = static_cast<double>(state.iterations());
  state.counters["raw_bytes"] = static_cast<double>(FileSize(raw));
  state.counters["compact_bytes"] = static_cast<double>(compactSize);
  state.counters["compact_unified_bytes"] = static_cast<double>(unifiedSize);
  state.counters["gifsicle_O2_bytes"] = static_cast<double>(gifsicleSize);
  // A value below 1 means our compacted file is smaller than gifsicle's.
  state.counters["compact_vs_gifsicle"] = static_cast<double>(compactSize) / static_cast<double>(gifsicleSize);
  state.counters["ours_compact_write_s"] = oursSeconds / n;
  state.counters["gifsicle_O2_s"] = gifsicleSeconds / n;
  std::filesystem::remove_all(dir);
}
BENCHMARK(BM_OptimisedSize_vs_Gifsicle)->Unit(benchmark::kMillisecond)->Iterations(3);

}  // namespace
