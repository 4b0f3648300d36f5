// The animations beside GIF against our own GIFs and against the tools users know,
// in one run, on the same pre-drawn PNG pictures (10 a second):
//  - frame sets: samples/demo.swf and two corpus movies drawn by framewell-cli,
//    ffmpeg's testsrc2;
//  - ours: "Best" and "Good" GIF, WebP lossless and lossy (quality 75), APNG, MP4
//    (CRF 23) and WebM (CRF 32), each timed from reading the PNG pictures to the
//    finished file;
//  - peers on the same PNG files: img2webp (-lossless / -lossy -q 75 -m 4), ffmpeg
//    to APNG, to H.264 (-crf 23 -pix_fmt yuv420p) and to VP9 (-crf 32 -b:v 0,
//    deadline good, cpu-used 4, row-mt, as our writer sets it).
// Counters per film and format: bytes, PSNR of the decoded film against the
// pictures (ffmpeg decodes all but WebP, which libwebp's animation decoder reads),
// our seconds, the peer's seconds, their ratio (goal <= 1.2), and the bytes and
// PSNR beside our GIFs (WebP lossless: <= 0.7x "Best"'s bytes at >= its PSNR;
// WebP lossy and MP4: <= 0.3x "Good"'s bytes at >= its PSNR).
#include <benchmark/benchmark.h>

#include <QDir>
#include <QImage>
#include <QProcess>
#include <QTemporaryDir>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <string>
#include <vector>

#include <webp/demux.h>

#include "app/export/animation_writer.h"
#include "app/export/export_gif.h"
#include "app/export/export_settings.h"

namespace {

using namespace fw::exporter;
using Clock = std::chrono::steady_clock;

bool Run(const std::string& command) { return std::system((command + " >/dev/null 2>&1").c_str()) == 0; }

double Seconds(Clock::time_point since) { return std::chrono::duration<double>(Clock::now() - since).count(); }

std::vector<QImage> LoadPictures(const std::string& folder) {
  std::vector<QImage> out;
  const QStringList names = QDir(QString::fromStdString(folder)).entryList({"*.png"}, QDir::Files, QDir::Name);
  for (const QString& n : names) {
    QImage p(QString::fromStdString(folder) + "/" + n);
    if (!p.isNull()) out.push_back(p.convertToFormat(QImage::Format_RGB888));
  }
  return out;
}

struct FrameSet {
  std::string name, folder;  // folder: f000.png, f001.png ...
  std::vector<QImage> pictures;
};

// Renames a folder's PNG pictures to f000.png ... in their order, the pattern the
// peers read.
void Number(const std::string& folder, int limit) {
  const QStringList names = QDir(QString::fromStdString(folder)).entryList({"*.png"}, QDir::Files, QDir::Name);
  for (int i = 0; i < names.size(); ++i) {
    const std::string from = folder + "/" + names[i].toStdString();
    if (i >= limit) {
      std::filesystem::remove(from);
      continue;
    }
    char to[32];
    std::snprintf(to, sizeof to, "/n%03d.png", i);
    std::filesystem::rename(from, folder + to);
  }
}

const std::vector<FrameSet>& Sets() {
  static QTemporaryDir dir;
  static std::vector<FrameSet> sets = [] {
    std::vector<FrameSet> s;
    const std::string root = dir.path().toStdString();
    const auto add = [&](const std::string& name, const std::string& folder) {
      Number(folder, 60);
      FrameSet f{name, folder, LoadPictures(folder)};
      if (!f.pictures.empty()) s.push_back(std::move(f));
    };
    const auto movie = [&](const std::string& name, const std::string& swf, const std::string& extra) {
      const std::string out = root + "/" + name;
      std::filesystem::create_directories(out);
      if (std::filesystem::exists(swf) &&
          Run(std::string("'") + FW_CLI + "' convert '" + swf + "' --format png --yes --dest '" + out + "' " + extra))
        add(name, out);
    };
    movie("demo", std::string(FW_SOURCE_DIR) + "/samples/demo.swf", "");
    movie("acid-blend-2-t40", std::string(FW_SHARED_DIR) + "/corpus/acid-blend-2-t40/movie.swf", "--size 275x200");
    movie("sd-background", std::string(FW_SHARED_DIR) + "/corpus/sd-background/movie.swf", "");
    const std::string src = root + "/testsrc2";
    std::filesystem::create_directories(src);
    if (Run("ffmpeg -v error -f lavfi -i testsrc2=size=320x240:rate=10 -frames:v 40 '" + src + "/f%03d.png'"))
      add("testsrc2", src);
    return s;
  }();
  return sets;
}

double Psnr(const std::vector<QImage>& pictures, const std::vector<QImage>& shown) {
  if (shown.size() < pictures.size()) return 0;
  double sum = 0, count = 0;
  for (size_t i = 0; i < pictures.size(); ++i) {
    const QImage& a = pictures[i];
    const QImage b = shown[i].convertToFormat(QImage::Format_RGB888);
    for (int y = 0; y < a.height(); ++y)
      for (int x = 0; x < a.width() * 3; ++x) {
        const double d = a.constScanLine(y)[x] - b.constScanLine(y)[x];
        sum += d * d;
      }
    count += a.width() * a.height() * 3.0;
  }
  const double mse = sum / count;
  return mse == 0 ? 99 : 10 * std::log10(255.0 * 255.0 / mse);
}

// One picture per 0.1 s of the film, cut to the pictures' size (the video formats
// add a row or column to odd sizes).
std::vector<QImage> DecodeWithFfmpeg(const std::string& path, QSize size) {
  const QSize even((size.width() + 1) & ~1, (size.height() + 1) & ~1);
  std::vector<QImage> out;
  for (QSize s : {size, even}) {
    QProcess p;
    p.start("ffmpeg", {"-v", "error", "-i", QString::fromStdString(path), "-fps_mode", "cfr", "-r", "10", "-f",
                       "rawvideo", "-pix_fmt", "rgb24", "-"});
    p.closeWriteChannel();
    p.waitForFinished(600000);
    const QByteArray raw = p.readAllStandardOutput();
    const qsizetype bytes = static_cast<qsizetype>(s.width()) * s.height() * 3;
    if (raw.isEmpty() || raw.size() % bytes != 0) continue;
    for (qsizetype at = 0; at + bytes <= raw.size(); at += bytes)
      out.push_back(QImage(reinterpret_cast<const uchar*>(raw.constData() + at), s.width(), s.height(),
                           static_cast<qsizetype>(s.width()) * 3, QImage::Format_RGB888)
                        .copy(QRect(QPoint(0, 0), size)));
    return out;
  }
  return out;
}

std::vector<QImage> DecodeWebp(const std::string& path) {
  std::ifstream f(path, std::ios::binary);
  const std::vector<uint8_t> bytes{std::istreambuf_iterator<char>(f), std::istreambuf_iterator<char>()};
  WebPData data{bytes.data(), bytes.size()};
  WebPAnimDecoderOptions o;
  WebPAnimDecoderOptionsInit(&o);
  o.color_mode = MODE_RGBA;
  std::vector<QImage> out;
  WebPAnimDecoder* d = WebPAnimDecoderNew(&data, &o);
  if (!d) return out;
  WebPAnimInfo info;
  WebPAnimDecoderGetInfo(d, &info);
  uint8_t* buf = nullptr;
  int ts = 0;
  while (WebPAnimDecoderHasMoreFrames(d) && WebPAnimDecoderGetNext(d, &buf, &ts)) {
    // A frame held for several pictures is shown for each of them.
    const QImage frame =
        QImage(buf, static_cast<int>(info.canvas_width), static_cast<int>(info.canvas_height), QImage::Format_RGBA8888)
            .convertToFormat(QImage::Format_RGB888);
    while (static_cast<int>(out.size()) * 100 < ts) out.push_back(frame);
  }
  WebPAnimDecoderDelete(d);
  return out;
}

double FileBytes(const std::string& path) {
  std::error_code ec;
  return static_cast<double>(std::filesystem::file_size(path, ec));
}

// Our "Best" or "Good" GIF, as the export makes it (film or frame by frame).
void WriteGif(const std::vector<QImage>& pictures, GifQuality quality, const std::string& folder,
              const std::string& path) {
  std::unique_ptr<AnimatedGif> gif = RealGifFactory()(quality);
  gif->SetWorkFolder(folder);
  auto add = [&](const QImage& p) {
    const int32_t i = gif->AppendFrame(p);
    if (i == 0) gif->AddLoopExtension(0);
    gif->AddDelayExtension(i, 10);
  };
  if (quality == GifQuality::kBest) {
    for (const QImage& p : pictures) gif->AddFilmPicture(p);
    gif->ReduceFilm([] { return false; }, add);
    gif->CompactFrames();
  } else {
    for (const QImage& p : pictures) add(p);
    gif->CompactFrames();
    gif->UnifyColorTables();
  }
  gif->WriteToFile(path, [] { return false; });
}

struct Row {
  double bytes = 0, psnr = 0, ours_s = 0, peer_s = 0;
};
std::map<std::string, std::map<std::string, Row>> g_table;  // film -> format -> row

struct Kind {
  const char* name;
  int32_t format;  // kAnimatedGif for the GIFs
  GifQuality quality;
  bool lossless;
  const char* ext;
  const char* peer;  // shell command with IN (the folder) and OUT, or nullptr
};

const Kind kKinds[] = {
    {"gif-best", kAnimatedGif, GifQuality::kBest, true, "gif", nullptr},
    {"gif-good", kAnimatedGif, GifQuality::kGood, true, "gif", nullptr},
    {"webp-lossless", kWebp, GifQuality::kBest, true, "webp",
     "img2webp -loop 0 -lossless -q 75 -m 4 -d 100 IN/*.png -o OUT"},
    {"webp-lossy", kWebp, GifQuality::kBest, false, "webp",
     "img2webp -loop 0 -lossy -q 75 -m 4 -d 100 IN/*.png -o OUT"},
    {"apng", kApng, GifQuality::kBest, true, "png",
     "ffmpeg -v error -y -framerate 10 -i IN/n%03d.png -pix_fmt rgb24 -plays 0 -f apng OUT"},
    {"mp4", kMp4, GifQuality::kBest, true, "mp4",
     "ffmpeg -v error -y -framerate 10 -i IN/n%03d.png -c:v libx264 -crf 23 -pix_fmt yuv420p "
     "-vf 'pad=ceil(iw/2)*2:ceil(ih/2)*2' -movflags +faststart OUT"},
    {"webm", kWebm, GifQuality::kBest, true, "webm",
     "ffmpeg -v error -y -framerate 10 -i IN/n%03d.png -c:v libvpx-vp9 -crf 32 -b:v 0 -deadline good -cpu-used 4 "
     "-row-mt 1 -pix_fmt yuv420p -vf 'pad=ceil(iw/2)*2:ceil(ih/2)*2' OUT"},
};

std::string Replace(std::string s, const std::string& what, const std::string& with) {
  for (size_t at = s.find(what); at != std::string::npos; at = s.find(what, at + with.size()))
    s.replace(at, what.size(), with);
  return s;
}

void BM_Animation(benchmark::State& state) {
  const std::vector<FrameSet>& sets = Sets();
  const size_t set_index = static_cast<size_t>(state.range(0));
  if (set_index >= sets.size()) return state.SkipWithError("frame set not available");
  const FrameSet& set = sets[set_index];
  const Kind& kind = kKinds[state.range(1)];
  QTemporaryDir out_dir;
  const std::string ours = out_dir.path().toStdString() + "/ours." + kind.ext;
  const std::string peer = out_dir.path().toStdString() + "/peer." + kind.ext;
  Row row;
  for (auto _ : state) {
    const auto start = Clock::now();
    // Ours from the PNG files, as the peers read them.
    const std::vector<QImage> pictures = LoadPictures(set.folder);
    if (kind.format == kAnimatedGif) {
      WriteGif(pictures, kind.quality, out_dir.path().toStdString(), ours);
    } else {
      AnimationOptions o;
      o.format = kind.format;
      o.webp_lossless = kind.lossless;
      auto writer = OpenAnimation(ours, o);
      for (const QImage& p : pictures) writer->AddFrame(p, {1, 10});
      writer->Finish();
    }
    row.ours_s = Seconds(start);
    if (kind.peer) {
      const auto peer_start = Clock::now();
      if (!Run(Replace(Replace(kind.peer, "IN", "'" + set.folder + "'"), "OUT", "'" + peer + "'")))
        state.SkipWithError("the peer failed (ffmpeg and webp installed?)");
      row.peer_s = Seconds(peer_start);
    }
  }
  const QSize size = set.pictures.front().size();
  row.bytes = FileBytes(ours);
  row.psnr = Psnr(set.pictures, kind.format == kWebp ? DecodeWebp(ours) : DecodeWithFfmpeg(ours, size));
  state.counters["bytes"] = row.bytes;
  state.counters["psnr"] = row.psnr;
  state.counters["ours_s"] = row.ours_s;
  if (kind.peer) {
    state.counters["peer_s"] = row.peer_s;
    state.counters["time_vs_peer"] = row.ours_s / row.peer_s;
    state.counters["peer_bytes"] = FileBytes(peer);
    state.counters["peer_psnr"] =
        Psnr(set.pictures, kind.format == kWebp ? DecodeWebp(peer) : DecodeWithFfmpeg(peer, size));
  }
  g_table[set.name][kind.name] = row;
  state.SetLabel(set.name + " " + kind.name);
}
BENCHMARK(BM_Animation)
    ->ArgsProduct({{0, 1, 2, 3}, {0, 1, 2, 3, 4, 5, 6}})
    ->ArgNames({"film", "kind"})
    ->Iterations(1)
    ->Unit(benchmark::kMillisecond);

// The goals, once every film has run: each format beside our GIFs.
struct Summary {
  ~Summary() {
    if (g_table.empty()) return;
    std::printf("\n%-18s %-14s %10s %7s %9s %9s %7s  %s\n", "film", "format", "bytes", "PSNR", "ours_s", "peer_s",
                "ratio", "vs GIF");
    for (const auto& [film, rows] : g_table) {
      const Row best = rows.count("gif-best") ? rows.at("gif-best") : Row{};
      const Row good = rows.count("gif-good") ? rows.at("gif-good") : Row{};
      for (const auto& [name, r] : rows) {
        std::string vs;
        char text[96] = "";
        if (name == "webp-lossless" && best.bytes > 0)
          std::snprintf(text, sizeof text, "%.2fx Best's bytes, PSNR %+.1f", r.bytes / best.bytes, r.psnr - best.psnr);
        if ((name == "webp-lossy" || name == "mp4" || name == "webm") && good.bytes > 0)
          std::snprintf(text, sizeof text, "%.2fx Good's bytes, PSNR %+.1f", r.bytes / good.bytes, r.psnr - good.psnr);
        std::printf("%-18s %-14s %10.0f %7.2f %9.3f %9.3f %7.2f  %s\n", film.c_str(), name.c_str(), r.bytes, r.psnr,
                    r.ours_s, r.peer_s, r.peer_s > 0 ? r.ours_s / r.peer_s : 0.0, text);
      }
    }
  }
} g_summary;

}  // namespace
