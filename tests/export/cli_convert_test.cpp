// framewell-cli convert and capture end to end on builder movies, the files read
// back by ffmpeg and ImageMagick.
#include <gtest/gtest.h>

#include <QImage>
#include <QProcess>
#include <QTemporaryDir>
#include <QThread>
#include <algorithm>
#include <cctype>
#include <csignal>
#include <filesystem>
#include <fstream>
#include <sstream>

#include <sys/stat.h>

#include "tests/cli/run_cli.h"
#include "tests/support/hostile_movies.h"
#include "tests/support/swf_builder.h"

namespace fs = std::filesystem;
using namespace fwtest;

namespace {

constexpr int kTw = 20;

// A movie of `frames` frames, w x h, in which a coloured bar moves right one step
// per frame over a two-colour background, so that no two frames look alike.
Bytes MovingBarMovie(int frames, int w, int h, double rate = 12) {
  MovieBuilder movie;
  movie.size_px(w, h).frame_rate(rate);
  TagStream& t = movie.tags();
  t.background(240, 240, 230);
  ShapeBuilder half;
  half.set_styles(-1, half.add_solid_fill({40, 80, 160, 255}), -1);
  half.rect(0, h / 2 * kTw, w * kTw, h / 2 * kTw);
  t.define_shape(1, half);
  ShapeBuilder bar;
  bar.set_styles(-1, bar.add_solid_fill({220, 40, 40, 255}), -1);
  bar.rect(0, 0, 6 * kTw, h * kTw);
  t.define_shape(2, bar);
  Place p;
  p.depth = 1, p.character = 1;
  t.place(p);
  for (int f = 0; f < frames; ++f) {
    Place b;
    b.depth = 2;
    b.move = f > 0;
    if (f == 0) b.character = 2;
    b.matrix = Matrix::translate(f * 8 * kTw, 0);
    t.place(b);
    t.show_frame();
  }
  t.end();
  return movie.build();
}

// A one-frame movie whose only life is a sprite turning through four colours.
Bytes SpriteOnlyMovie() {
  MovieBuilder movie;
  movie.size_px(40, 30).frame_rate(24);
  TagStream& t = movie.tags();
  TagStream inner;
  const Rgba colours[4] = {{255, 0, 0, 255}, {0, 160, 0, 255}, {0, 0, 255, 255}, {250, 200, 0, 255}};
  for (int i = 0; i < 4; ++i) {
    ShapeBuilder s;
    s.set_styles(-1, s.add_solid_fill(colours[i]), -1);
    s.rect(0, 0, 40 * kTw, 30 * kTw);
    t.define_shape(static_cast<uint16_t>(10 + i), s);
  }
  for (int i = 0; i < 4; ++i) {
    Place p;
    p.depth = 1;
    p.character = static_cast<uint16_t>(10 + i);
    p.move = i > 0;
    inner.place(p);
    inner.show_frame();
  }
  inner.end();
  t.define_sprite(1, inner);
  Place p;
  p.depth = 1, p.character = 1;
  t.place(p);
  t.show_frame();
  t.end();
  return movie.build();
}

bool HaveTool(const char* name) { return fwtest::run_program("sh", {"-c", QString("command -v ") + name}).exit_code == 0; }

std::vector<std::string> Lines(const std::string& s) {
  std::vector<std::string> out;
  std::stringstream in(s);
  for (std::string line; std::getline(in, line);)
    if (!line.empty()) out.push_back(line);
  return out;
}

class CliConvert : public ::testing::Test {
 protected:
  void SetUp() override {
    dir = tmp.path().toStdString();
    movie = dir + "/bars.swf";
    write_file(movie, MovingBarMovie(7, 64, 48));
  }
  QTemporaryDir tmp;
  std::string dir, movie;
};

}  // namespace

// An animated GIF that ffmpeg and ImageMagick both decode to the expected frame
// count, size and delays.
TEST_F(CliConvert, AnimatedGifDecodesInFfmpegAndImageMagick) {
  CliResult r = run_cli({"convert", movie, "--delay", "0.2", "--quality", "good"});
  ASSERT_EQ(r.exit_code, 0) << r.err;
  const std::string gif = dir + "/bars.gif";
  EXPECT_EQ(Lines(r.out), std::vector<std::string>{gif});  // one line per written file
  ASSERT_TRUE(fs::exists(gif));

  if (!HaveTool("identify") || !HaveTool("ffprobe")) GTEST_SKIP() << "ImageMagick or ffmpeg missing";
  // Frames 0..5 (the end frame is not taken).
  fwtest::CliResult im = fwtest::run_program("identify", {"-format", "%T %W %H\\n", QString::fromStdString(gif)});
  ASSERT_EQ(im.exit_code, 0);
  EXPECT_EQ(Lines(im.out), std::vector<std::string>(6, "20 64 48"));
  fwtest::CliResult ff = fwtest::run_program("ffprobe", {"-v", "error", "-count_frames", "-select_streams", "v:0", "-show_entries",
                                "stream=width,height,nb_read_frames", "-of", "csv=p=0", QString::fromStdString(gif)});
  ASSERT_EQ(ff.exit_code, 0);
  EXPECT_EQ(Lines(ff.out), std::vector<std::string>{"64,48,6"});
  fwtest::CliResult fd = fwtest::run_program("ffprobe", {"-v", "error", "-select_streams", "v:0", "-show_entries", "packet=duration_time",
                                "-of", "csv=p=0", QString::fromStdString(gif)});
  ASSERT_EQ(fd.exit_code, 0);
  EXPECT_EQ(Lines(fd.out), std::vector<std::string>(6, "0.200000"));
}

// --delay movie: each picture lasts its frames at the movie's rate, the GIF's running
// total rounded to hundredths (24 fps: 4, 4, 4, 5...). The other animations are one
// file each with the same timing, as ffprobe and webpmux read them.
TEST_F(CliConvert, MovieSpeedAndTheOtherAnimations) {
  if (!HaveTool("ffprobe") || !HaveTool("webpmux")) GTEST_SKIP() << "ffmpeg or webp tools missing";
  const std::string film = dir + "/film24.swf";
  write_file(film, MovingBarMovie(9, 64, 48, 24));
  CliResult r = run_cli({"convert", film, "--delay", "movie", "--quality", "good"});
  ASSERT_EQ(r.exit_code, 0) << r.err;
  fwtest::CliResult fd =
      fwtest::run_program("ffprobe", {"-v", "error", "-select_streams", "v:0", "-show_entries", "packet=duration",
                                      "-of", "csv=p=0", QString::fromStdString(dir + "/film24.gif")});
  EXPECT_EQ(Lines(fd.out), (std::vector<std::string>{"4", "4", "4", "5", "4", "4", "4", "4"}));

  struct Case {
    const char* format;
    const char* ext;
  };
  for (const Case c : {Case{"webp", "webp"}, Case{"apng", "png"}, Case{"mp4", "mp4"}, Case{"webm", "webm"}}) {
    SCOPED_TRACE(c.format);
    r = run_cli({"convert", film, "--format", c.format, "--delay", "movie", "--step", "2"});
    ASSERT_EQ(r.exit_code, 0) << r.err;
    const std::string out = dir + "/film24." + c.ext;
    EXPECT_EQ(Lines(r.out), std::vector<std::string>{out});
    // Four pictures of two frames at 24 fps: a third of a second.
    double seconds = 0;
    if (std::string(c.format) == "webp") {
      fwtest::CliResult info = fwtest::run_program("webpmux", {"-info", QString::fromStdString(out)});
      ASSERT_EQ(info.exit_code, 0);
      for (const std::string& line : Lines(info.out)) {
        std::istringstream fields(line);
        std::string no, w, h, alpha;
        int x = 0, y = 0, duration = 0;
        if (line.find(':') != std::string::npos &&
            std::isdigit(static_cast<unsigned char>(line[line.find_first_not_of(' ')])) &&
            fields >> no >> w >> h >> alpha >> x >> y >> duration)
          seconds += duration / 1000.0;
      }
    } else {
      // The container's length, or the packets' where it states none (APNG); WebM
      // states only its own.
      fwtest::CliResult p = fwtest::run_program(
          "ffprobe", {"-v", "error", "-select_streams", "v:0", "-show_entries", "packet=duration_time", "-of",
                      "csv=p=0", QString::fromStdString(out)});
      fwtest::CliResult whole = fwtest::run_program(
          "ffprobe", {"-v", "error", "-show_entries", "format=duration", "-of", "csv=p=0", QString::fromStdString(out)});
      if (std::isdigit(static_cast<unsigned char>(whole.out[0]))) seconds = std::stod(whole.out);
      ASSERT_EQ(p.exit_code, 0) << p.err;
      double packets = 0;
      for (const std::string& line : Lines(p.out))
        if (std::isdigit(static_cast<unsigned char>(line[0]))) packets += std::stod(line);
      if (seconds == 0) seconds = packets;
    }
    EXPECT_NEAR(seconds, 4 * 2 / 24.0, 0.002);
  }
  // Wrong values are refused before anything is done.
  EXPECT_EQ(run_cli({"convert", film, "--format", "mp4", "--crf", "64"}).exit_code, 2);
  EXPECT_EQ(run_cli({"convert", film, "--delay", "fast"}).exit_code, 2);
  EXPECT_EQ(run_cli({"convert", film, "--format", "webp", "--webp-quality", "101"}).exit_code, 2);
}

// One still per picture in each of the eight still formats, readable by ImageMagick.
TEST_F(CliConvert, EveryStillFormat) {
  if (!HaveTool("identify")) GTEST_SKIP() << "ImageMagick missing";
  struct Case {
    const char* format;
    const char* ext;
    std::vector<std::string> extra;
    const char* size;  // as identify reports it
  };
  const Case cases[] = {
      {"still-gif", "gif", {}, "32x24"},  {"jpg", "jpg", {"--jpeg-quality", "50"}, "32x24"},
      {"bmp", "bmp", {"--bmp-colors", "16"}, "32x24"}, {"tga", "tga", {"--tga-rle"}, "32x24"},
      {"tif", "tif", {"--tiff-compression", "lzw"}, "32x24"}, {"pcx", "pcx", {}, "32x24"},
      {"png", "png", {}, "32x24"},      {"ico", "ico", {"--ico-size", "16"}, "16x16"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.format);
    const std::string out = dir + "/" + c.format;
    std::vector<std::string> args = {"convert", movie, "--format", c.format, "--dest", out, "--size", "32x24",
                                     "--step", "2"};
    args.insert(args.end(), c.extra.begin(), c.extra.end());
    CliResult r = run_cli(args);
    ASSERT_EQ(r.exit_code, 0) << r.err;
    // Round(6 / 2) = 3 pictures: frames 0, 2, 4.
    std::vector<std::string> expected;
    for (int i = 0; i < 3; ++i) expected.push_back(out + "/bars" + std::to_string(i) + "." + c.ext);
    EXPECT_EQ(Lines(r.out), expected);
    for (const std::string& f : expected) {
      fwtest::CliResult id = fwtest::run_program("identify", {"-format", "%wx%h\\n", QString::fromStdString(f)});
      EXPECT_EQ(id.exit_code, 0) << f;
      EXPECT_EQ(Lines(id.out), std::vector<std::string>{c.size}) << f;
    }
  }
}

TEST_F(CliConvert, ExistingFilesWithoutATerminal) {
  ASSERT_EQ(run_cli({"convert", movie, "--format", "png", "--end", "3"}).exit_code, 0);
  const std::string first = dir + "/bars0.png";
  const auto before = fs::last_write_time(first);
  // Neither --yes nor --no-clobber and nobody to ask: nothing is written.
  CliResult r = run_cli({"convert", movie, "--format", "png", "--end", "3"});
  EXPECT_EQ(r.exit_code, 1);
  EXPECT_NE(r.err.find("bars0.png exists"), std::string::npos) << r.err;
  EXPECT_TRUE(r.out.empty());
  EXPECT_EQ(fs::last_write_time(first), before);
  // No to all keeps every file, and reports none written.
  r = run_cli({"convert", movie, "--format", "png", "--end", "3", "--no-clobber", "--json"});
  EXPECT_EQ(r.exit_code, 0) << r.err;
  EXPECT_NE(r.out.find("\"files_written\":0"), std::string::npos) << r.out;
  EXPECT_EQ(fs::last_write_time(first), before);
  // Yes to all replaces them.
  r = run_cli({"convert", movie, "--format", "png", "--end", "3", "--yes", "--json"});
  EXPECT_EQ(r.exit_code, 0) << r.err;
  EXPECT_NE(r.out.find("\"files_written\":3"), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("\"pictures\":3"), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("\"seconds\":"), std::string::npos) << r.out;
}

TEST_F(CliConvert, RefusalsAndUsage) {
  struct Case {
    std::vector<std::string> args;
    int code;
    const char* says;
  };
  const Case cases[] = {
      {{"convert", movie, "--dest", dir + "/no/such"}, 1, "Error! current path is disabled!"},
      {{"convert", dir + "/missing.swf"}, 1, "missing.swf"},
      {{"convert", movie, "--format", "jp2"}, 2, "--format"},  // a type only the capture's list names
      {{"convert", movie, "--delay", "700"}, 2, "--delay"},
      {{"convert", movie, "--delay", "0.5.1"}, 2, "--delay"},
      {{"convert", movie, "--step", "0"}, 2, "--step"},
      {{"convert", movie, "--size", "0x10"}, 2, "--size"},
      {{"convert", movie, "--end", "8"}, 2, "frames are 0 to 6 (--end 7 takes the last)"},
      {{"convert", movie, "--bogus"}, 2, "--bogus"},
      {{"convert", movie, "--no-loop=1"}, 2, "takes no value"},
      {{"convert", movie, "--lossy", "-5"}, 2, "invalid value '-5' for --lossy (a whole number from 0 to 1000)"},
      {{"convert", movie, "--lossy", "lots"}, 2, "invalid value 'lots' for --lossy"},
      {{"convert", movie, "--lossy", "1001"}, 2, "--lossy"},
      {{"convert", movie, "--lossy", "2.5"}, 2, "--lossy"},
      {{"convert", movie, "--lossy"}, 2, "--lossy"},
      {{"convert"}, 2, "no movie"},
  };
  for (const Case& c : cases) {
    CliResult r = run_cli(c.args);
    EXPECT_EQ(r.exit_code, c.code) << c.args.back() << ": " << r.err;
    EXPECT_NE(r.err.find(c.says), std::string::npos) << r.err;
  }
  CliResult help = run_cli({"convert", "--help"});
  EXPECT_EQ(help.exit_code, 0);
  for (const char* opt : {"--format",
                          "--dest",
                          "--quality",
                          "--delay",
                          "--no-loop",
                          "--jpeg-quality",
                          "--bmp-colors",
                          "--tga-colors",
                          "--tga-rle",
                          "--tiff-colors",
                          "--tiff-compression",
                          "--ico-size",
                          "--ico-colors",
                          "--ico-transparent",
                          "--start",
                          "--end",
                          "--step",
                          "--timed",
                          "--size",
                          "--filter",
                          "--effect",
                          "--yes",
                          "--no-clobber",
                          "--json",
                          "--lossy",
                          "--png-colors",
                          "--output",
                          "--quiet",
                          "--version"})
    EXPECT_NE(help.out.find(opt), std::string::npos) << opt;
}

// A compression the chosen depth cannot hold is written another way, and the user
// is told which; a pairing that fits says nothing.
TEST_F(CliConvert, TiffCompressionFallbackIsReported) {
  CliResult r = run_cli({"convert", movie, "--format", "tif", "--tiff-colors", "mono", "--tiff-compression", "jpeg",
                         "--end", "1", "--json"});
  ASSERT_EQ(r.exit_code, 0) << r.err;
  EXPECT_NE(r.out.find("\"files_written\":1"), std::string::npos) << r.out;
  EXPECT_NE(r.err.find("written with LZW compression instead"), std::string::npos) << r.err;
  r = run_cli({"convert", movie, "--format", "tif", "--tiff-compression", "jpeg", "--end", "1", "--yes"});
  ASSERT_EQ(r.exit_code, 0) << r.err;
  EXPECT_EQ(r.err.find("note:"), std::string::npos) << r.err;
}

// A one-frame movie is exported over time while it plays: its sprite moves on.
TEST_F(CliConvert, OneFrameMovieIsTimed) {
  const std::string m = dir + "/spin.swf";
  write_file(m, SpriteOnlyMovie());
  CliResult r = run_cli({"convert", m, "--timed", "4", "--format", "png", "--json"});
  ASSERT_EQ(r.exit_code, 0) << r.err;
  EXPECT_NE(r.out.find("\"pictures\":4"), std::string::npos) << r.out;
  QImage first(QString::fromStdString(dir + "/spin0.png"));
  QImage second(QString::fromStdString(dir + "/spin1.png"));
  ASSERT_FALSE(first.isNull());
  ASSERT_FALSE(second.isNull());
  EXPECT_NE(first.pixel(20, 15), second.pixel(20, 15));  // 60 ms of play moved the sprite on
}

// A character the movie never shows is never read: a huge one costs nothing and a
// broken one changes nothing. A broken one that is shown is drawn as far as it reads,
// with a warning.
TEST_F(CliConvert, UnusedCharactersAreNeverReadAndABrokenShownOneIsWarnedAbout) {
  MovieBuilder broken;
  broken.size_px(40, 30);
  ShapeBuilder cut;
  cut.set_styles(-1, cut.add_solid_fill({0, 0, 255, 255}), -1);
  cut.rect(0, 0, 40 * kTw, 30 * kTw);
  Bytes body = cut.define_body(2, 3);
  body.resize(body.size() - 3);  // the outline breaks off
  broken.tags().background(255, 255, 255);
  broken.tags().tag(32, body);
  ShapeBuilder dot;
  dot.set_styles(-1, dot.add_solid_fill({200, 40, 40, 255}), -1);
  dot.rect(0, 0, 10 * kTw, 10 * kTw);
  broken.tags().define_shape(1, dot);
  broken.tags().place({.depth = 1, .character = 1});
  broken.tags().show_frame().end();
  const Bytes unused_broken = broken.build();
  broken.tags() = TagStream();
  broken.tags().background(255, 255, 255);
  broken.tags().tag(32, body);
  broken.tags().place({.depth = 1, .character = 2});
  broken.tags().show_frame().end();
  const Bytes shown_broken = broken.build();

  struct Case {
    const char* name;
    Bytes movie;
    bool warned;
    int x, y;
    QRgb colour;
  };
  const Case cases[] = {
      {"huge", UnusedManyEdgeShapeMovie(1'000'000), false, 150, 150, qRgb(200, 40, 40)},
      {"unused_broken", unused_broken, false, 5, 5, qRgb(200, 40, 40)},
      {"shown_broken", shown_broken, true, 0, 0, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string m = dir + "/" + c.name + ".swf";
    write_file(m, c.movie);
    CliResult r = run_cli({"convert", m, "--timed", "1", "--format", "png"});
    ASSERT_EQ(r.exit_code, 0) << r.err;
    EXPECT_EQ(r.err.find("damaged") != std::string::npos, c.warned) << r.err;
    if (c.warned) {
      EXPECT_NE(r.err.find("warning: picture 0 drawn in part: a character of the movie is damaged"), std::string::npos)
          << r.err;
    }
    QImage pic(QString::fromStdString(dir + "/" + c.name + "0.png"));
    ASSERT_FALSE(pic.isNull());
    if (!c.warned) {
      EXPECT_EQ(pic.pixel(c.x, c.y) & 0xffffff, c.colour & 0xffffff);
    }
  }
  // The same warning from a single picture.
  CliResult r = run_cli({"render", dir + "/shown_broken.swf", "-o", dir + "/one.png"});
  EXPECT_EQ(r.exit_code, 0) << r.err;
  EXPECT_NE(r.err.find("warning: drawn in part: a character of the movie is damaged"), std::string::npos) << r.err;
}

TEST_F(CliConvert, Capture) {
  const std::string out = dir + "/shot.png";
  CliResult r = run_cli({"capture", movie, "--frame", "3", "-o", out, "--size", "128x96", "--filter", "sawtooth"});
  ASSERT_EQ(r.exit_code, 0) << r.err;
  QImage img(QString::fromStdString(out));
  ASSERT_EQ(img.size(), QSize(128, 96));
  // Frame 3: the red bar stands at x 24..29 of the movie, 48..59 at twice the size.
  EXPECT_EQ(qRed(img.pixel(52, 10)), 220);
  EXPECT_NE(qRed(img.pixel(20, 10)), 220);
  // An existing file is kept unless --yes.
  r = run_cli({"capture", movie, "--frame", "0", "-o", out});
  EXPECT_EQ(r.exit_code, 1);
  EXPECT_EQ(QImage(QString::fromStdString(out)).size(), QSize(128, 96));
  r = run_cli({"capture", movie, "--frame", "0", "-o", out, "--yes"});
  EXPECT_EQ(r.exit_code, 0) << r.err;
  EXPECT_EQ(QImage(QString::fromStdString(out)).size(), QSize(64, 48));
  // A name without an extension becomes a JPEG.
  r = run_cli({"capture", movie, "--frame", "0", "-o", dir + "/noext"});
  EXPECT_EQ(r.exit_code, 0) << r.err;
  EXPECT_TRUE(fs::exists(dir + "/noext.jpg"));
  EXPECT_EQ(run_cli({"capture", movie, "--frame", "9", "-o", dir + "/x.png"}).exit_code, 2);
  EXPECT_EQ(run_cli({"capture", movie, "-o", dir + "/x.png"}).exit_code, 2);
  EXPECT_EQ(run_cli({"capture", movie, "--frame", "0", "-o", dir + "/x.xyz"}).exit_code, 2);
}

// Ctrl-C or SIGTERM in the middle of an animated export with --yes: exit 3, the
// existing GIF keeps its bytes, nothing is listed, no temporary or work file stays.
TEST_F(CliConvert, InterruptLeavesTheExistingGifAsItWas) {
  const std::string gif = dir + "/bars.gif";
  const std::string precious = "GIF89a the user's own animation";
  struct Case {
    int signal;
    const char* quality;
  };
  for (const Case& c : {Case{SIGINT, "general"}, Case{SIGTERM, "best"}, Case{SIGINT, "good"}}) {
    SCOPED_TRACE(std::string(c.quality) + " " + std::to_string(c.signal));
    { std::ofstream(gif, std::ios::binary) << precious; }
    QProcess p;
    p.start(QStringLiteral(FW_CLI), {"convert", QString::fromStdString(movie), "--timed", "10000", "--size",
                                     "200x150", "--quality", c.quality, "--yes", "--json"});
    ASSERT_TRUE(p.waitForStarted());
    QThread::msleep(1500);
    ASSERT_EQ(p.state(), QProcess::Running) << "the export ended before it could be interrupted";
    ::kill(static_cast<pid_t>(p.processId()), c.signal);
    ASSERT_TRUE(p.waitForFinished(60000));
    EXPECT_EQ(p.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(p.exitCode(), 3) << p.readAllStandardError().toStdString();
    const std::string out = p.readAllStandardOutput().toStdString();
    EXPECT_EQ(out.find("bars.gif"), std::string::npos) << out;
    std::ifstream in(gif, std::ios::binary);
    std::stringstream bytes;
    bytes << in.rdbuf();
    EXPECT_EQ(bytes.str(), precious);
    std::vector<std::string> entries;
    for (const auto& e : fs::directory_iterator(dir)) entries.push_back(e.path().filename().string());
    std::sort(entries.begin(), entries.end());
    EXPECT_EQ(entries, (std::vector<std::string>{"bars.gif", "bars.swf"}));
  }
}

// The end of the work area is not taken itself, so the frame count as the end takes
// the last frame; a range that holds no picture writes nothing and says why.
TEST_F(CliConvert, WorkAreaReachesTheLastFrameAndAnEmptyOneFails) {
  struct Case {
    std::vector<std::string> range;
    int code;
    std::vector<std::string> files;  // of the 7-frame movie, as PNG into out/
    const char* says;
  };
  const Case cases[] = {
      {{"--end", "7"}, 0, {"bars0", "bars1", "bars2", "bars3", "bars4", "bars5", "bars6"}, ""},
      {{"--start", "6", "--end", "7"}, 0, {"bars0"}, ""},
      {{"--start", "3", "--end", "3"}, 1, {}, "nothing written: the work area 3 to 3 at step 1 holds no picture"},
      {{"--start", "5", "--end", "2"}, 1, {}, "nothing written: the work area 5 to 2 at step 1 holds no picture"},
      {{"--step", "20"}, 1, {}, "nothing written: the work area 0 to 6 at step 20 holds no picture"},
      {{"--end", "8"}, 2, {}, "the movie's frames are 0 to 6"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.range.back());
    const std::string out = dir + "/out";
    fs::remove_all(out);
    std::vector<std::string> args = {"convert", movie, "--format", "png", "--dest", out, "--json"};
    args.insert(args.end(), c.range.begin(), c.range.end());
    CliResult r = run_cli(args);
    EXPECT_EQ(r.exit_code, c.code) << r.err;
    EXPECT_NE(r.err.find(c.says), std::string::npos) << r.err;
    std::vector<std::string> written;
    if (fs::exists(out))
      for (const auto& e : fs::directory_iterator(out)) written.push_back(e.path().stem().string());
    std::sort(written.begin(), written.end());
    EXPECT_EQ(written, c.files);
  }
  // The last frame is the movie's last: the bar stands at its right.
  ASSERT_EQ(run_cli({"convert", movie, "--format", "png", "--dest", dir + "/last", "--start", "6", "--end", "7"})
                .exit_code, 0);
  QImage last(QString::fromStdString(dir + "/last/bars0.png"));
  ASSERT_FALSE(last.isNull());
  EXPECT_EQ(qRed(last.pixel(50, 10)), 220);  // frame 6: the bar at x 48..53
}

// A movie that ends before its declared length or its End tag is converted as far
// as it goes, with a warning naming what is missing and exit status 4.
TEST_F(CliConvert, AMovieThatEndsEarlyIsConvertedAsFarAsItGoes) {
  const Bytes whole = MovingBarMovie(10, 64, 48);
  MovieBuilder no_end;
  no_end.size_px(40, 30);
  ShapeBuilder dot;
  dot.set_styles(-1, dot.add_solid_fill({200, 40, 40, 255}), -1);
  dot.rect(0, 0, 10 * kTw, 10 * kTw);
  no_end.tags().define_shape(1, dot);
  no_end.tags().place({.depth = 1, .character = 1});
  no_end.tags().show_frame().show_frame();
  Bytes cws = [&] {
    MovieBuilder m;
    m.signature("CWS").size_px(64, 48);
    for (int f = 0; f < 10; ++f) m.tags().background(static_cast<uint8_t>(20 * f), 0, 0).show_frame();
    m.tags().end();
    Bytes b = m.build();
    b.resize(b.size() - 12);  // the compressed stream breaks off
    return b;
  }();
  struct Case {
    const char* name;
    Bytes movie;
    int code;
    const char* says;  // empty: no warning
  };
  const Case cases[] = {
      {"whole", whole, 0, ""},
      {"cut", Bytes(whole.begin(), whole.begin() + static_cast<long>(whole.size() * 6 / 10)), 4,
       "of the 10 it declares are missing; converted as far as it goes"},
      {"no_end", no_end.build(), 4, "its End tag is missing"},
      {"cws_cut", cws, 4, "the movie ends early"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string m = dir + "/" + c.name + ".swf";
    write_file(m, c.movie);
    CliResult r = run_cli({"convert", m, "--format", "png", "--end", "1", "--json"});
    EXPECT_EQ(r.exit_code, c.code) << r.err;
    EXPECT_EQ(r.err.find("ends early") != std::string::npos, c.code == 4) << r.err;
    EXPECT_NE(r.err.find(c.says), std::string::npos) << r.err;
    EXPECT_NE(r.out.find("\"files_written\":1"), std::string::npos) << r.out;
    EXPECT_TRUE(fs::exists(dir + "/" + c.name + "0.png"));
  }
}

// Anything but a regular file as the movie is refused at once with what it is,
// never waited on.
TEST_F(CliConvert, AMovieThatIsNotARegularFileIsRefused) {
  const std::string fifo = dir + "/pipe.swf";
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  struct Case {
    std::vector<std::string> args;
    const char* says;
  };
  const Case cases[] = {
      {{"convert", fifo}, "pipe.swf: a FIFO, not a regular file"},
      {{"capture", fifo, "--frame", "0", "-o", dir + "/x.png"}, "pipe.swf: a FIFO, not a regular file"},
      {{"render", fifo, "-o", dir + "/x.png"}, "pipe.swf: a FIFO, not a regular file"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.args[0]);
    CliResult r = run_cli(c.args, 30000);
    EXPECT_EQ(r.exit_code, 1) << r.err;
    EXPECT_NE(r.err.find(c.says), std::string::npos) << r.err;
  }
}

// A refused destination says the fixed text, the folder and why.
TEST_F(CliConvert, ARefusedDestinationSaysWhy) {
  write_file(dir + "/afile", Bytes{'x'});
  struct Case {
    std::string dest;
    std::string says;
  };
  const Case cases[] = {
      {dir + "/afile", "Error! current path is disabled! (" + dir + "/afile): it is a file, not a folder"},
      {dir + "/no/such", "Error! current path is disabled! (" + dir + "/no/such): its parent folder " + dir +
                             "/no does not exist"},
      {dir + "/afile/below", "its parent " + dir + "/afile is a file"},
  };
  for (const Case& c : cases) {
    for (const char* many : {"", "--recursive"}) {
      SCOPED_TRACE(c.dest + " " + many);
      std::vector<std::string> args = {"convert", movie, "--dest", c.dest};
      if (*many) args.push_back(many);
      CliResult r = run_cli(args);
      EXPECT_EQ(r.exit_code, 1) << r.err;
      EXPECT_NE(r.err.find(c.says), std::string::npos) << r.err;
    }
  }
}

// Killed at any moment (here: after a while of an animated export), the program
// leaves the existing GIF as it was and no file of its own in the folder.
TEST_F(CliConvert, KilledOutrightItLeavesNoFileOfItsOwn) {
  const std::string gif = dir + "/bars.gif";
  { std::ofstream(gif, std::ios::binary) << "GIF89a the user's own"; }
  QProcess p;
  p.start(QStringLiteral(FW_CLI), {"convert", QString::fromStdString(movie), "--timed", "10000", "--size", "200x150",
                                   "--yes"});
  ASSERT_TRUE(p.waitForStarted());
  QThread::msleep(1500);
  ::kill(static_cast<pid_t>(p.processId()), SIGKILL);
  ASSERT_TRUE(p.waitForFinished(10000));
  std::vector<std::string> entries;
  for (const auto& e : fs::directory_iterator(dir)) entries.push_back(e.path().filename().string());
  std::sort(entries.begin(), entries.end());
  EXPECT_EQ(entries, (std::vector<std::string>{"bars.gif", "bars.swf"}));
  std::ifstream in(gif, std::ios::binary);
  std::stringstream bytes;
  bytes << in.rdbuf();
  EXPECT_EQ(bytes.str(), "GIF89a the user's own");
}

// Without a terminal, written files are listed one a line; a name holding a
// newline is quoted so it stays one line.
TEST_F(CliConvert, ANameWithANewlineIsListedQuoted) {
  const std::string odd = dir + "/two\nlines.swf";
  write_file(odd, MovingBarMovie(3, 16, 16));
  CliResult r = run_cli({"convert", odd, "--format", "png"});
  ASSERT_EQ(r.exit_code, 0) << r.err;
  EXPECT_EQ(Lines(r.out), (std::vector<std::string>{"\"" + dir + "/two\\nlines0.png\"",
                                                    "\"" + dir + "/two\\nlines1.png\""}));
  EXPECT_TRUE(fs::exists(dir + "/two\nlines1.png"));
}
