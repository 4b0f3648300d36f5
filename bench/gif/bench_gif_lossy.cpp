// Lossy LZW and the colours of "Best" and "Good", measured in one run:
//  - BM_LzwEncode: the lossy coder's speed next to the exact one on the same frame
//    (a 550 x 400 picture reduced to the film palette of "Best"), by --lossy N;
//  - BM_LossyAgainstGifsicle: on a few frame sets (samples/demo.swf and a corpus
//    movie exported by framewell-cli as PNG pictures, ffmpeg's testsrc2), our
//    "Best" GIF at --lossy N against `gifsicle -O3 --lossy=N` run on our lossless
//    "Best" GIF; for each, bytes and PSNR of the decoded animation against the drawn
//    pictures. The table printed at the end puts gifsicle's bytes beside ours at
//    the same PSNR (interpolated on its curve of N);
//  - BM_StableDither: "Good" with the stable dither against the picture-by-picture
//    one on the same sets: PSNR against the drawn pictures and file bytes.
#include <benchmark/benchmark.h>
#include <gif_lib.h>

#include <QDir>
#include <QImage>
#include <QTemporaryDir>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <vector>

#include "app/gif/gif_image.h"
#include "app/gif/gif_lzw.h"
#include "app/gif/gif_reduce.h"
#include "app/gif/gif_stream.h"
#include "bench/gif/gif_measure.h"

namespace {

using namespace fw::gif;
using namespace fw::bench;

struct FrameSet {
  std::string name;
  std::vector<QImage> pictures;
};

// The frame sets, made once: pictures as the export draws them.
const std::vector<FrameSet>& Sets() {
  static QTemporaryDir dir;
  static std::vector<FrameSet> sets = [] {
    std::vector<FrameSet> s;
    const std::string root = dir.path().toStdString();
    const auto movie = [&](const std::string& name, const std::string& swf, const std::string& extra) {
      const std::string out = root + "/" + name;
      std::filesystem::create_directories(out);
      if (!std::filesystem::exists(swf) ||
          !Run(std::string("'") + FW_CLI + "' convert '" + swf + "' --format png --yes --dest '" + out + "' " + extra))
        return;
      FrameSet f{name, LoadPictures(QString::fromStdString(out), 60)};
      if (!f.pictures.empty()) s.push_back(std::move(f));
    };
    movie("demo.swf", std::string(FW_SOURCE_DIR) + "/samples/demo.swf", "");
    movie("acid-blend-2-t40", std::string(FW_SHARED_DIR) + "/corpus/acid-blend-2-t40/movie.swf", "--size 275x200");
    const std::string src = root + "/testsrc2";
    std::filesystem::create_directories(src);
    if (Run("ffmpeg -v error -f lavfi -i testsrc2=size=320x240:rate=10 -frames:v 40 '" + src + "/f%03d.png'"))
      s.push_back({"testsrc2", LoadPictures(QString::fromStdString(src), 40)});
    return s;
  }();
  return sets;
}

// "Best" as the export makes it, at lossy level `lossy`.
void WriteBest(const std::vector<QImage>& pictures, int lossy, const std::string& path, const QString& work) {
  TGIFFilm film(work.toStdString());
  for (const QImage& p : pictures) film.Add(p);
  TGIFStream stream(work.toStdString());
  stream.Reduction = rdOctree;
  stream.Lossy = lossy;
  bool first = true;
  film.Reduce({}, [&](const QImage& slot) {
    TGIFSubImage& f = stream.AppendFrame(slot);
    if (first) f.ExtList().Add(std::make_unique<TGIFAppExtNSLoop>(f));
    f.ExtList().Add(std::make_unique<TGIFGraphicControlExtension>(f)).DelayCs = kDelay;
    first = false;
  });
  stream.WriteToFile(path, false);
}

struct Point {
  int n;
  double bytes, psnr;
};
std::map<std::string, std::vector<Point>> g_ours, g_gifsicle;
struct Stable {
  double psnr_before = 0, psnr_after = 0, bytes_before = 0, bytes_after = 0;
};
std::map<std::string, Stable> g_stable;

const int kLevels[] = {0, 20, 40, 80, 120, 200};

void BM_LossyAgainstGifsicle(benchmark::State& state) {
  const auto& sets = Sets();
  if (sets.empty()) {
    state.SkipWithError("no frame set could be made (framewell-cli, ffmpeg)");
    return;
  }
  QTemporaryDir dir;
  const std::string root = dir.path().toStdString();
  for (auto _ : state) {
    for (const FrameSet& set : sets) {
      const int w = set.pictures[0].width(), h = set.pictures[0].height();
      const std::string lossless = root + "/" + set.name + "-0.gif";
      for (int n : kLevels) {
        const std::string ours = root + "/" + set.name + "-" + std::to_string(n) + ".gif";
        WriteBest(set.pictures, n, ours, dir.path());
        g_ours[set.name].push_back({n, static_cast<double>(Slurp(ours).size()), Psnr(Shown(ours, w, h), set.pictures)});
        const std::string theirs = root + "/" + set.name + "-gifsicle-" + std::to_string(n) + ".gif";
        if (Run("gifsicle -O3 " + (n > 0 ? "--lossy=" + std::to_string(n) + " " : std::string()) + "'" + lossless +
                "' -o '" + theirs + "'"))
          g_gifsicle[set.name].push_back(
              {n, static_cast<double>(Slurp(theirs).size()), Psnr(Shown(theirs, w, h), set.pictures)});
      }
    }
  }
}
BENCHMARK(BM_LossyAgainstGifsicle)->Iterations(1)->Unit(benchmark::kSecond);

void BM_StableDither(benchmark::State& state) {
  const auto& sets = Sets();
  QTemporaryDir dir;
  for (auto _ : state) {
    for (const FrameSet& set : sets) {
      const int w = set.pictures[0].width(), h = set.pictures[0].height();
      const std::string after = dir.path().toStdString() + "/" + set.name + "-stable.gif";
      const std::string before = dir.path().toStdString() + "/" + set.name + "-plain.gif";
      {
        TGIFStream stream(dir.path().toStdString());
        stream.Dither = dkFloydSteinberg;
        for (const QImage& p : set.pictures) {
          TGIFSubImage& f = stream.AppendFrame(p);
          f.ExtList().Add(std::make_unique<TGIFGraphicControlExtension>(f)).DelayCs = kDelay;
        }
        stream.WriteToFile(after, true);
      }
      {
        // Every picture reduced on its own: the indexed pictures go in as they are.
        TGIFStream stream(dir.path().toStdString());
        for (const QImage& p : set.pictures) {
          TGIFSubImage& f = stream.AppendFrame(ReduceToIndexed(p, rdWeb216, dkFloydSteinberg, 8));
          f.ExtList().Add(std::make_unique<TGIFGraphicControlExtension>(f)).DelayCs = kDelay;
        }
        stream.WriteToFile(before, true);
      }
      Stable& s = g_stable[set.name];
      s.psnr_after = Psnr(Shown(after, w, h), set.pictures);
      s.psnr_before = Psnr(Shown(before, w, h), set.pictures);
      s.bytes_after = static_cast<double>(Slurp(after).size());
      s.bytes_before = static_cast<double>(Slurp(before).size());
    }
  }
}
BENCHMARK(BM_StableDither)->Iterations(1)->Unit(benchmark::kSecond);

// One 550 x 400 picture with soft gradients and noise, reduced to its own octree
// palette, coded exactly and lossily.
void BM_LzwEncode(benchmark::State& state) {
  const int lossy = static_cast<int>(state.range(0));
  QImage p(550, 400, QImage::Format_RGB888);
  uint32_t seed = 7;
  for (int y = 0; y < 400; ++y)
    for (int x = 0; x < 550; ++x) {
      seed = seed * 1664525u + 1013904223u;
      const int n = static_cast<int>(seed >> 28);
      p.setPixel(x, y, qRgb((x * 255 / 550 + n) & 255, (y * 255 / 400 + n) & 255, ((x + y) / 4 + n) & 255));
    }
  const QImage reduced = ReduceToIndexed(p, rdOctree, dkNearest, 8);
  std::vector<uint8_t> indexes;
  for (int y = 0; y < 400; ++y) indexes.insert(indexes.end(), reduced.constScanLine(y), reduced.constScanLine(y) + 550);
  std::vector<TGIFColor> table;
  for (QRgb c : reduced.colorTable())
    table.push_back({static_cast<uint8_t>(qRed(c)), static_cast<uint8_t>(qGreen(c)), static_cast<uint8_t>(qBlue(c))});
  TLZWEncoder encoder;
  std::vector<uint8_t> out;
  for (auto _ : state) {
    out.clear();
    TGIFWriter w(out);
    if (lossy == 0)
      encoder.Encode(w, indexes.data(), indexes.size(), 8, 256);
    else
      encoder.EncodeLossy(w, indexes.data(), indexes.size(), 8, 256,
                          TLossyColors{table.data(), 256, LossyThreshold(lossy), -1});
    w.Flush();
  }
  state.SetItemsProcessed(state.iterations() * static_cast<int64_t>(indexes.size()));
  state.counters["bytes"] = static_cast<double>(out.size());
}
BENCHMARK(BM_LzwEncode)->Arg(0)->Arg(20)->Arg(80)->Arg(200)->Unit(benchmark::kMillisecond);

// gifsicle's bytes at `psnr`, on the straight line between the two points of its
// curve around it; 0 outside the curve.
double BytesAt(const std::vector<Point>& curve, double psnr) {
  for (std::size_t i = 0; i + 1 < curve.size(); ++i) {
    const Point& a = curve[i];
    const Point& b = curve[i + 1];
    const double hi = std::max(a.psnr, b.psnr), lo = std::min(a.psnr, b.psnr);
    if (psnr <= hi && psnr >= lo) {
      if (hi == lo) return std::min(a.bytes, b.bytes);
      const double t = (psnr - a.psnr) / (b.psnr - a.psnr);
      return a.bytes + t * (b.bytes - a.bytes);
    }
  }
  return 0;
}

void PrintTables() {
  if (!g_ours.empty()) {
    std::printf("\nLossy \"Best\": ours at --lossy N, gifsicle -O3 --lossy=N on our lossless file\n");
    std::printf("(saved: the share of its own lossless file each coder saves at our PSNR, which sets aside\n"
                " how well each optimises frames; gifsicle's at our PSNR is read off its curve of N)\n");
    std::printf("%-18s %5s %10s %8s | %10s %8s | %15s %7s | %9s %9s\n", "frames", "N", "our bytes", "our dB",
                "gifsicle", "its dB", "gifsicle@our dB", "ratio", "we save", "it saves");
    for (const auto& [name, points] : g_ours) {
      const auto& theirs = g_gifsicle[name];
      for (std::size_t i = 0; i < points.size(); ++i) {
        const Point& p = points[i];
        const Point t = i < theirs.size() ? theirs[i] : Point{p.n, 0, 0};
        const double at = BytesAt(theirs, p.psnr);
        char ratio[16] = "-", ours_saved[16] = "-", theirs_saved[16] = "-";
        if (at > 0) {
          std::snprintf(ratio, sizeof ratio, "%.3fx", p.bytes / at);
          std::snprintf(theirs_saved, sizeof theirs_saved, "%.1f%%", 100 * (1 - at / theirs.front().bytes));
        }
        std::snprintf(ours_saved, sizeof ours_saved, "%.1f%%", 100 * (1 - p.bytes / points.front().bytes));
        std::printf("%-18s %5d %10.0f %8.2f | %10.0f %8.2f | %15.0f %7s | %9s %9s\n", name.c_str(), p.n, p.bytes,
                    p.psnr, t.bytes, t.psnr, at, ratio, ours_saved, theirs_saved);
      }
    }
  }
  if (!g_stable.empty()) {
    std::printf("\n\"Good\": stable dither against each picture dithered on its own\n");
    std::printf("%-18s %10s %10s %10s %10s\n", "frames", "dB before", "dB after", "B before", "B after");
    for (const auto& [name, s] : g_stable)
      std::printf("%-18s %10.2f %10.2f %10.0f %10.0f\n", name.c_str(), s.psnr_before, s.psnr_after, s.bytes_before,
                  s.bytes_after);
  }
}

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  PrintTables();
  return 0;
}
