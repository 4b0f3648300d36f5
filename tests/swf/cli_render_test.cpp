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
    std::vector<std::string> args{"render", movie, "-o", out, "--yes"};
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

// Style changes part way along an outline (fills on both sides of shared edges,
// line styles switching without a move, curves, a fill on the left side only) and a
// morph between two such shapes, drawn exactly as the committed picture shows.
// The picture was drawn before the outline records were slimmed; any change in how
// a record's styles are found shows up as changed pixels.
TEST(CliRender, StyleChangesAlongAnOutline) {
  const Rgba red{220, 30, 30, 255}, green{30, 160, 60, 255}, blue{40, 60, 220, 160};
  ShapeBuilder s;
  const int a = s.add_solid_fill(red), b = s.add_solid_fill(green), c = s.add_solid_fill(blue);
  const int thin = s.add_line_style(2 * kPx, {0, 0, 0, 255}), thick = s.add_line_style(5 * kPx, {250, 150, 0, 200});
  s.set_styles(0, a, thin);
  s.move_to(10 * kPx, 10 * kPx);
  s.line_to(40 * kPx, 10 * kPx);
  s.set_styles(b, a, thick);  // the edge between the two squares: green on one side, red on the other
  s.line_to(40 * kPx, 40 * kPx);
  s.set_styles(0, a, thin);
  s.curve_to(25 * kPx, 60 * kPx, 10 * kPx, 40 * kPx);
  s.set_styles(-1, -1, 0);
  s.line_to(10 * kPx, 10 * kPx);
  s.set_styles(0, b, thick);
  s.move_to(40 * kPx, 10 * kPx);
  s.curve_to(55 * kPx, 0, 70 * kPx, 10 * kPx);
  s.set_styles(-1, -1, thin);
  s.line_to(70 * kPx, 40 * kPx);
  s.line_to(40 * kPx, 40 * kPx);
  s.set_styles(c, 0, 0);  // left side only, drawn the other way round
  s.move_to(50 * kPx, 20 * kPx);
  s.line_to(50 * kPx, 60 * kPx);
  s.line_to(90 * kPx, 60 * kPx);
  s.set_styles(-1, -1, thick);
  s.curve_to(100 * kPx, 35 * kPx, 90 * kPx, 20 * kPx);
  s.line_to(50 * kPx, 20 * kPx);

  // The morph's end: the same edges, moved and reshaped.
  ShapeBuilder e;
  e.add_solid_fill(blue);
  e.add_solid_fill(red);
  e.add_solid_fill(green);
  e.add_line_style(4 * kPx, {0, 0, 200, 255});
  e.add_line_style(1 * kPx, {0, 0, 0, 255});
  e.set_styles(0, a, thin);
  e.move_to(15 * kPx, 5 * kPx);
  e.line_to(45 * kPx, 15 * kPx);
  e.set_styles(b, a, thick);
  e.line_to(40 * kPx, 50 * kPx);
  e.set_styles(0, a, thin);
  e.curve_to(20 * kPx, 55 * kPx, 5 * kPx, 40 * kPx);
  e.set_styles(-1, -1, 0);
  e.line_to(15 * kPx, 5 * kPx);
  e.set_styles(0, b, thick);
  e.move_to(45 * kPx, 15 * kPx);
  e.curve_to(60 * kPx, 20 * kPx, 75 * kPx, 5 * kPx);
  e.set_styles(-1, -1, thin);
  e.line_to(80 * kPx, 45 * kPx);
  e.line_to(40 * kPx, 50 * kPx);
  e.set_styles(c, 0, 0);
  e.move_to(55 * kPx, 25 * kPx);
  e.line_to(45 * kPx, 65 * kPx);
  e.line_to(95 * kPx, 55 * kPx);
  e.set_styles(-1, -1, thick);
  e.curve_to(90 * kPx, 30 * kPx, 95 * kPx, 25 * kPx);
  e.line_to(55 * kPx, 25 * kPx);

  MovieBuilder mb;
  mb.size_px(220, 80).frame_rate(8);
  mb.tags().background(255, 255, 255);
  mb.tags().define_shape(1, s);
  mb.tags().define_morph(2, s, e);
  mb.tags().place({.depth = 1, .character = 1});
  mb.tags().place({.depth = 2, .character = 2, .matrix = Matrix::translate(110 * kPx, 0), .ratio = 21845});
  mb.tags().show_frame().end();
  QTemporaryDir dir;
  const std::string movie = dir.filePath("styles.swf").toStdString();
  mb.write(movie);
  const std::string out = dir.filePath("styles.png").toStdString();
  CliResult r = run_cli({"render", movie, "-o", out});
  ASSERT_EQ(r.exit_code, 0) << r.err;
  const QImage got = QImage(QString::fromStdString(out)).convertToFormat(QImage::Format_RGB32);
  const QImage want = QImage(QString(FW_SOURCE_DIR) + "/tests/swf/pictures/style_changes.png")
                          .convertToFormat(QImage::Format_RGB32);
  ASSERT_FALSE(want.isNull());
  ASSERT_EQ(got.size(), want.size());
  int differ = 0;
  for (int y = 0; y < got.height(); ++y)
    for (int x = 0; x < got.width(); ++x) differ += got.pixel(x, y) != want.pixel(x, y);
  EXPECT_EQ(differ, 0) << "pixels unlike the committed picture";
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
