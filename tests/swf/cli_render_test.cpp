// framewell-cli render and the player fields of framewell-cli info.
#include <gtest/gtest.h>

#include <QImage>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTemporaryDir>

#include "tests/cli/run_cli.h"
#include "tests/swf/swf_test_util.h"

namespace fwtest {
namespace {

constexpr int kPx = 20;

// 60x40 movie, 3 frames: a red 10 px square at x = 0, 20, 40; frame 1 stops.
std::string WriteMovie(const QTemporaryDir& dir, const std::string& sig = "CWS") {
  MovieBuilder mb;
  mb.signature(sig).version(9).size_px(60, 40).frame_rate(8);
  mb.tags().background(0x12, 0x34, 0x56);
  mb.tags().define_shape(1, SolidSquare(10 * kPx, {255, 0, 0, 255}));
  for (int f = 0; f < 3; ++f) {
    mb.tags().place({.depth = 1, .character = 1, .move = f > 0, .matrix = Matrix::translate(f * 20 * kPx, 0)});
    if (f == 1) mb.tags().do_action({act_stop()});
    mb.tags().show_frame();
  }
  mb.tags().end();
  std::string path = dir.filePath("movie.swf").toStdString();
  mb.write(path);
  return path;
}

TEST(CliRender, FramesTicksAndSizes) {
  QTemporaryDir dir;
  const std::string movie = WriteMovie(dir);
  const std::string out = dir.filePath("out.png").toStdString();
  struct Case {
    std::vector<std::string> args;
    QSize size;
    int red_x, red_y;  // a pixel inside the square
  } cases[] = {
      {{"--frame", "0"}, {60, 40}, 5, 5},
      {{"--frame", "2"}, {60, 40}, 45, 5},
      {{"--frame", "9"}, {60, 40}, 45, 5},  // past the end: the last frame
      {{}, {60, 40}, 5, 5},
      {{"--ticks", "1"}, {60, 40}, 5, 5},
      {{"--ticks", "5"}, {60, 40}, 25, 5},  // frame 1 stops the movie
      {{"--frame", "2", "--size", "120x120"}, {120, 120}, 95, 35},  // doubled, centred
  };
  for (const Case& c : cases) {
    std::vector<std::string> args{"render", movie, "-o", out};
    args.insert(args.end(), c.args.begin(), c.args.end());
    CliResult r = run_cli(args);
    ASSERT_EQ(r.exit_code, 0) << r.err;
    QImage img(QString::fromStdString(out));
    ASSERT_EQ(img.size(), c.size);
    EXPECT_PIXEL(img, c.red_x, c.red_y, 0xff0000u, 0);
  }
  // Show all: the bands around the stage have the movie's background.
  QImage img(QString::fromStdString(out));
  EXPECT_PIXEL(img, 60, 10, 0x123456u, 0);
}

TEST(CliRender, ErrorsAndUsage) {
  QTemporaryDir dir;
  const std::string movie = WriteMovie(dir);
  const std::string bad = dir.filePath("bad.swf").toStdString();
  write_file(bad, Bytes{'n', 'o', 't', ' ', 'a', ' ', 'm', 'o', 'v', 'i', 'e'});
  const std::string out = dir.filePath("keep.png").toStdString();
  write_file(out, Bytes{'o', 'l', 'd'});
  struct Case {
    std::vector<std::string> args;
    int code;
  } cases[] = {
      {{"render", bad, "-o", out}, 1},
      {{"render", dir.filePath("missing.swf").toStdString(), "-o", out}, 1},
      {{"render", movie, "-o", dir.filePath("no/such/dir/x.png").toStdString()}, 1},
      {{"render", movie}, 2},
      {{"render", "-o", out}, 2},
      {{"render", movie, "-o", out, "--frame", "-1"}, 2},
      {{"render", movie, "-o", out, "--frame", "x"}, 2},
      {{"render", movie, "-o", out, "--ticks", "0"}, 2},
      {{"render", movie, "-o", out, "--size", "10"}, 2},
      {{"render", movie, "-o", out, "--size", "0x10"}, 2},
      {{"render", movie, "-o", out, "--frame", "1", "--ticks", "2"}, 2},
      {{"render", movie, "-o", out, "--bogus"}, 2},
  };
  for (const Case& c : cases) {
    CliResult r = run_cli(c.args);
    EXPECT_EQ(r.exit_code, c.code) << c.args.back() << ": " << r.err;
    EXPECT_NE(r.err.find("framewell-cli: "), std::string::npos);
  }
  // A failed render leaves the existing file alone.
  QFile f(QString::fromStdString(out));
  ASSERT_TRUE(f.open(QIODevice::ReadOnly));
  EXPECT_EQ(f.readAll(), QByteArray("old"));
}

TEST(CliInfo, PlayerFields) {
  QTemporaryDir dir;
  for (const char* sig : {"FWS", "CWS", "ZWS"}) {
    const std::string movie = WriteMovie(dir, sig);
    CliResult r = run_cli({"info", movie});
    ASSERT_EQ(r.exit_code, 0) << r.err;
    QJsonObject o = QJsonDocument::fromJson(QByteArray::fromStdString(r.out)).object();
    EXPECT_EQ(o["version"].toInt(), 9);
    EXPECT_EQ(o["compressed"].toBool(), std::string(sig) != "FWS");
    EXPECT_DOUBLE_EQ(o["frame_rate"].toDouble(), 8.0);
    EXPECT_EQ(o["frame_count"].toInt(), 3);
    EXPECT_EQ(o["background"].toString(), "#123456");
    EXPECT_TRUE(o["ready"].toBool());
  }
  // Not a movie (a header the reader accepts but no body, an empty file, text): one
  // line naming the file and why, exit 1, nothing on standard output.
  const std::string broken = dir.filePath("broken.swf").toStdString();
  write_file(broken, Bytes{'F', 'W', 'S', 7, 20, 0, 0, 0, 0x00});
  const std::string empty = dir.filePath("empty.swf").toStdString();
  write_file(empty, Bytes{});
  const std::string text = dir.filePath("notes.swf").toStdString();
  write_file(text, Bytes{'h', 'e', 'l', 'l', 'o', ' ', 'w', 'o', 'r', 'l', 'd', '\n'});
  for (const std::string& bad : {broken, empty, text}) {
    CliResult r = run_cli({"info", bad});
    EXPECT_EQ(r.exit_code, 1) << bad << ": " << r.out;
    EXPECT_TRUE(r.out.empty()) << r.out;
    EXPECT_NE(r.err.find(bad), std::string::npos) << r.err;
    EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 1) << r.err;
  }
}

}  // namespace
}  // namespace fwtest
