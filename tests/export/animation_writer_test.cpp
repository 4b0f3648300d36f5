// The animations beside GIF, each file read back by decoders other than its writer:
// ffprobe and ffmpeg for APNG, MP4 and WebM, webpmux and libwebp's animation
// decoder for WebP. A table of cases per format: still, moving, alpha, odd size,
// one picture.
#include <gtest/gtest.h>

#include <QImage>
#include <QPainter>
#include <QTemporaryDir>
#include <cctype>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <numeric>
#include <sstream>

#include <webp/demux.h>

#include "app/export/animation_writer.h"
#include "app/export/export_settings.h"
#include "tests/cli/run_cli.h"
#include "tests/export/decoders.h"

namespace fs = std::filesystem;
using namespace fw::exporter;

namespace {

bool HaveTool(const char* name) {
  return fwtest::run_program("sh", {"-c", QString("command -v ") + name}).exit_code == 0;
}

// Picture `i` of a film: a vertical gradient with a square that moves when
// `moving`; with `alpha` the left quarter is fully transparent and the square half so.
QImage Picture(QSize size, int i, bool moving, bool alpha) {
  QImage image(size, QImage::Format_ARGB32);
  for (int y = 0; y < size.height(); ++y)
    for (int x = 0; x < size.width(); ++x)
      image.setPixel(x, y, qRgb(40 + 150 * y / size.height(), 90, 200 - 120 * x / size.width()));
  QPainter p(&image);
  p.setCompositionMode(QPainter::CompositionMode_Source);
  const int side = std::max(4, size.height() / 3);
  const int x = moving ? (i * 5) % std::max(1, size.width() - side) : 2;
  p.fillRect(QRect(x, size.height() / 3, side, side), alpha ? QColor(250, 220, 0, 128) : QColor(250, 220, 0));
  if (alpha) p.fillRect(QRect(0, 0, size.width() / 4, size.height()), Qt::transparent);
  p.end();
  return alpha ? image : image.convertToFormat(QImage::Format_RGB888);
}

double Psnr(const QImage& a, const QImage& b) {
  const QImage x = a.convertToFormat(QImage::Format_RGB888), y = b.convertToFormat(QImage::Format_RGB888);
  double sum = 0;
  for (int r = 0; r < x.height(); ++r)
    for (int c = 0; c < x.width() * 3; ++c) {
      const double d = x.constScanLine(r)[c] - y.constScanLine(r)[c];
      sum += d * d;
    }
  const double mse = sum / (x.width() * x.height() * 3.0);
  return mse == 0 ? 99 : 10 * std::log10(255.0 * 255.0 / mse);
}

struct Readback {
  int width = 0, height = 0, frames = 0;
  double seconds = 0;  // the whole film
  int loops = -1;      // 0 for ever; -1 unknown
  bool alpha = false;
  std::vector<QImage> pictures;  // decoded, RGBA
  std::string error;
};

std::vector<std::string> Lines(const std::string& s) {
  std::vector<std::string> out;
  std::stringstream in(s);
  for (std::string line; std::getline(in, line);)
    if (!line.empty()) out.push_back(line);
  return out;
}

// ffprobe for the facts, ffmpeg for the pictures (every frame as it is stored).
Readback ReadWithFfmpeg(const std::string& path, bool vp9_alpha) {
  Readback r;
  const QString file = QString::fromStdString(path);
  auto probe = fwtest::run_program("ffprobe",
                                   {"-v", "error", "-select_streams", "v:0", "-show_entries",
                                    "stream=width,height,pix_fmt:stream_tags=alpha_mode", "-of", "default=nw=1", file});
  if (probe.exit_code != 0) return r.error = "ffprobe: " + probe.err, r;
  for (const std::string& line : Lines(probe.out)) {
    if (line.rfind("width=", 0) == 0) r.width = std::stoi(line.substr(6));
    if (line.rfind("height=", 0) == 0) r.height = std::stoi(line.substr(7));
    if (line == "pix_fmt=rgba" || line == "TAG:alpha_mode=1" || line == "TAG:ALPHA_MODE=1") r.alpha = true;
  }
  auto packets = fwtest::run_program("ffprobe", {"-v", "error", "-select_streams", "v:0", "-show_entries",
                                                 "packet=pts_time,duration_time", "-of", "csv=p=0", file});
  if (packets.exit_code != 0) return r.error = "ffprobe: " + packets.err, r;
  double end = 0;
  for (const std::string& line : Lines(packets.out)) {
    // Lines of side data and packets without a time say nothing about the length.
    const size_t comma = line.find(',');
    if (line.empty() || !std::isdigit(static_cast<unsigned char>(line[0])) || comma == std::string::npos) continue;
    const double pts = std::stod(line.substr(0, comma));
    const std::string d = line.substr(comma + 1);
    end = std::max(end, pts + (d.empty() || !std::isdigit(static_cast<unsigned char>(d[0])) ? 0 : std::stod(d)));
  }
  // WebM keeps the film's length in its segment rather than in every block.
  auto format =
      fwtest::run_program("ffprobe", {"-v", "error", "-show_entries", "format=duration", "-of", "csv=p=0", file});
  if (format.exit_code == 0 && !format.out.empty() && std::isdigit(static_cast<unsigned char>(format.out[0])))
    end = std::max(end, std::stod(format.out));
  r.seconds = end;
  QStringList args = {"-v", "error"};
  if (vp9_alpha)
    args << "-c:v"
         << "libvpx-vp9";
  args << "-i" << file << "-fps_mode"
       << "passthrough"
       << "-f"
       << "rawvideo"
       << "-pix_fmt"
       << "rgba"
       << "-";
  QProcess p;
  p.start("ffmpeg", args);
  p.closeWriteChannel();
  p.waitForFinished(120000);
  const QByteArray raw = p.readAllStandardOutput();
  const qsizetype frame_bytes = static_cast<qsizetype>(r.width) * r.height * 4;
  if (frame_bytes == 0 || raw.size() % frame_bytes != 0) return r.error = "ffmpeg decoded a partial frame", r;
  r.frames = static_cast<int>(raw.size() / frame_bytes);
  for (int i = 0; i < r.frames; ++i)
    r.pictures.push_back(QImage(reinterpret_cast<const uchar*>(raw.constData()) + i * frame_bytes, r.width, r.height,
                                QImage::Format_RGBA8888)
                             .copy());
  return r;
}

// The APNG's play count, from its animation control chunk.
int ApngPlays(const std::string& path) {
  const std::vector<uint8_t> bytes = fwtest::ReadAll(path);
  const std::string s(bytes.begin(), bytes.end());
  const size_t at = s.find("acTL");
  if (at == std::string::npos || at + 12 > s.size()) return -1;
  return (bytes[at + 8] << 24) | (bytes[at + 9] << 16) | (bytes[at + 10] << 8) | bytes[at + 11];
}

// webpmux for the container's facts, libwebp's animation decoder for the pictures.
Readback ReadWebp(const std::string& path) {
  Readback r;
  auto info = fwtest::run_program("webpmux", {"-info", QString::fromStdString(path)});
  if (info.exit_code != 0) return r.error = "webpmux: " + info.out + info.err, r;
  for (const std::string& line : Lines(info.out)) {
    int no = 0, w = 0, h = 0, x = 0, y = 0, duration = 0;
    char alpha[8] = {};
    if (std::sscanf(line.c_str(), "Canvas size: %d x %d", &w, &h) == 2) r.width = w, r.height = h;
    if (const size_t at = line.find("Loop Count"); at != std::string::npos)
      std::sscanf(line.c_str() + line.find(':', at) + 1, "%d", &r.loops);
    // "  1:    64    48    no        0        0      100 ..."
    if (std::sscanf(line.c_str(), " %d: %d %d %7s %d %d %d", &no, &w, &h, alpha, &x, &y, &duration) == 7)
      r.seconds += duration / 1000.0, ++r.frames;
  }
  const std::vector<uint8_t> bytes = fwtest::ReadAll(path);
  WebPData data{bytes.data(), bytes.size()};
  WebPAnimDecoderOptions options;
  WebPAnimDecoderOptionsInit(&options);
  options.color_mode = MODE_RGBA;
  WebPAnimDecoder* decoder = WebPAnimDecoderNew(&data, &options);
  if (!decoder) return r.error = "libwebp cannot decode the animation", r;
  uint8_t* buf = nullptr;
  int timestamp = 0;
  while (WebPAnimDecoderHasMoreFrames(decoder) && WebPAnimDecoderGetNext(decoder, &buf, &timestamp))
    r.pictures.push_back(QImage(buf, r.width, r.height, QImage::Format_RGBA8888).copy());
  WebPAnimDecoderDelete(decoder);
  // The container's transparency flag is also set for frames that only leave the
  // unchanged parts of the canvas alone, so the film's alpha is what it shows.
  for (const QImage& p : r.pictures)
    for (int y = 0; y < p.height(); ++y)
      for (int x = 0; x < p.width(); ++x) r.alpha = r.alpha || qAlpha(p.pixel(x, y)) < 255;
  return r;
}

struct Case {
  std::string name;
  int32_t format;
  QSize size;
  int frames;
  bool moving;
  bool alpha;
  bool loop = true;
  Fraction length{1, 10};
};

std::string CaseName(const ::testing::TestParamInfo<Case>& info) { return info.param.name; }

class AnimationFiles : public ::testing::TestWithParam<Case> {};

TEST_P(AnimationFiles, ReadBackByIndependentDecoders) {
  const Case& c = GetParam();
  if (!HaveTool("ffprobe") || !HaveTool("webpmux")) GTEST_SKIP() << "ffmpeg or webp tools missing";
  QTemporaryDir tmp;
  const char* ext = c.format == kWebp ? "webp" : c.format == kApng ? "png" : c.format == kMp4 ? "mp4" : "webm";
  const std::string path = tmp.path().toStdString() + "/film." + ext;
  AnimationOptions options;
  options.format = c.format;
  options.loop = c.loop;
  options.alpha = c.alpha;
  std::vector<QImage> sources;
  {
    auto writer = OpenAnimation(path, options);
    for (int i = 0; i < c.frames; ++i) {
      sources.push_back(Picture(c.size, i, c.moving, c.alpha));
      writer->AddFrame(sources.back(), c.length);
    }
    EXPECT_FALSE(fs::exists(path)) << "the target appears only once the file is complete";
    writer->Finish();
  }
  const Readback r = c.format == kWebp ? ReadWebp(path) : ReadWithFfmpeg(path, c.format == kWebm && c.alpha);
  ASSERT_TRUE(r.error.empty()) << r.error;

  const bool video = c.format == kMp4 || c.format == kWebm;
  // The video codecs need even sizes: one more column or row, never a stretched picture.
  EXPECT_EQ(r.width, video ? (c.size.width() + 1) & ~1 : c.size.width());
  EXPECT_EQ(r.height, video ? (c.size.height() + 1) & ~1 : c.size.height());
  // FFmpeg writes an APNG of one picture as a plain PNG, which has no length.
  const bool plain_png = c.format == kApng && c.frames == 1;
  const double expected_seconds = c.frames * static_cast<double>(c.length.num) / c.length.den;
  if (!plain_png) {
    EXPECT_NEAR(r.seconds, expected_seconds, 0.0015);
  }
  if (c.format == kWebp) {
    // Identical neighbours may be stored once, shown for their summed time.
    EXPECT_LE(r.frames, c.frames);
    if (c.moving) {
      EXPECT_EQ(r.frames, c.frames);
    }
    EXPECT_EQ(r.loops, c.loop ? 0 : 1);
  } else {
    EXPECT_EQ(r.frames, c.frames);
  }
  if (c.format == kApng) {
    EXPECT_EQ(ApngPlays(path), plain_png ? -1 : c.loop ? 0 : 1);
  }
  EXPECT_EQ(r.alpha, c.alpha);

  // Every stored picture looks like its source: exact for APNG and lossless WebP.
  const bool exact = c.format == kApng || c.format == kWebp;
  ASSERT_FALSE(r.pictures.empty());
  for (size_t i = 0; i < r.pictures.size() && i < sources.size(); ++i) {
    const QImage source = sources[c.format == kWebp && !c.moving ? 0 : i];
    const QImage decoded = r.pictures[i].copy(QRect(QPoint(0, 0), c.size));
    if (c.alpha) {
      EXPECT_EQ(qAlpha(decoded.pixel(0, 0)), 0) << "picture " << i;
      EXPECT_EQ(qAlpha(decoded.pixel(c.size.width() - 1, c.size.height() - 1)), 255) << "picture " << i;
    }
    // Compare the opaque part only: transparent pixels have no colour to keep.
    const QRect opaque(c.alpha ? c.size.width() / 4 : 0, 0, c.size.width() - (c.alpha ? c.size.width() / 4 : 0),
                       c.size.height());
    const double psnr = Psnr(source.convertToFormat(QImage::Format_RGBA8888).copy(opaque), decoded.copy(opaque));
    if (exact && !c.alpha) {
      EXPECT_EQ(psnr, 99) << "picture " << i;
    }
    // 4:2:0 colour on pictures this small costs the video formats some decibels.
    EXPECT_GT(psnr, video ? 22 : 30) << "picture " << i;
  }
  if (c.format == kMp4) {
    // +faststart: the index comes before the pictures, so a player starts at once.
    const std::vector<uint8_t> bytes = fwtest::ReadAll(path);
    const std::string s(bytes.begin(), bytes.end());
    EXPECT_LT(s.find("moov"), s.find("mdat"));
  }
}

std::vector<Case> Cases() {
  std::vector<Case> cases;
  struct Format {
    const char* name;
    int32_t id;
    bool alpha;
  };
  for (const Format f : {Format{"Webp", kWebp, true}, Format{"Apng", kApng, true}, Format{"Mp4", kMp4, false},
                         Format{"Webm", kWebm, true}}) {
    const std::string n = f.name;
    auto name = [&](const char* what) { return n + what; };
    cases.push_back({name("Still"), f.id, {48, 32}, 3, false, false});
    cases.push_back({name("Moving"), f.id, {64, 48}, 6, true, false, true, {1, 24}});
    cases.push_back({name("OddSize"), f.id, {33, 25}, 4, true, false, false});
    cases.push_back({name("OnePicture"), f.id, {40, 30}, 1, false, false, true, {1, 2}});
    if (f.alpha) cases.push_back({name("Alpha"), f.id, {48, 32}, 4, true, true});
  }
  // The WebP film is encoded in runs; one crossing runs must join without a seam.
  cases.push_back({"WebpAcrossRuns", kWebp, {32, 24}, 260, true, false, true, {1, 12}});
  cases.push_back({"WebpAlphaAcrossRuns", kWebp, {32, 24}, 250, true, true, false, {1, 30}});
  return cases;
}

INSTANTIATE_TEST_SUITE_P(Formats, AnimationFiles, ::testing::ValuesIn(Cases()), CaseName);

// A dropped writer leaves the target as it was; a format that is not an animation
// is refused.
TEST(AnimationWriter, DroppedWriterKeepsTheOldFileAndBadFormatsAreRefused) {
  QTemporaryDir tmp;
  const std::string path = tmp.path().toStdString() + "/old.webp";
  {
    std::ofstream old(path, std::ios::binary);
    old << "old";
  }
  {
    AnimationOptions options;
    options.format = kWebp;
    auto writer = OpenAnimation(path, options);
    writer->AddFrame(Picture({16, 16}, 0, false, false), {1, 10});
  }
  EXPECT_EQ(fwtest::ReadAll(path), (std::vector<uint8_t>{'o', 'l', 'd'}));
  AnimationOptions gif;
  gif.format = kAnimatedGif;
  EXPECT_THROW(OpenAnimation(path, gif), std::invalid_argument);
  AnimationOptions mp4;
  mp4.format = kMp4;
  EXPECT_THROW(OpenAnimation(path, mp4)->Finish(), std::runtime_error) << "no pictures, no file";
}

// The clock rounds the running total: 24 pictures a second in hundredths.
TEST(FrameClock, RoundsTheTotalNotEachPicture) {
  FrameClock clock;
  std::vector<int64_t> hundredths;
  for (int i = 0; i < 24; ++i) hundredths.push_back(clock.Step({1, 24}, 100));
  EXPECT_EQ(std::vector<int64_t>(hundredths.begin(), hundredths.begin() + 6), (std::vector<int64_t>{4, 4, 4, 5, 4, 4}));
  EXPECT_EQ(std::accumulate(hundredths.begin(), hundredths.end(), int64_t{0}), 100);
  EXPECT_EQ(clock.Total(), (Fraction{1, 1}));
  // Lengths of different denominators add exactly.
  FrameClock mixed;
  mixed.Advance({1, 3});
  mixed.Advance({1, 6});
  EXPECT_EQ(mixed.Total(), (Fraction{1, 2}));
  EXPECT_EQ(mixed.Ticks(Fraction{1, 4}), 2);
}

}  // namespace
