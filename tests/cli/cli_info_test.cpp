/*
 * Tests the info command by building movies with the test builder, running the program through
 * run_cli, and checking its exit code and the JSON it prints. One test writes one movie per
 * signature spelling and batch-converts the folder with a JSON-lines report. It then checks that
 * info, a render and the report agree for each movie. Other tests cover a missing file, wrong
 * usage and the sample movie in the source tree.
 */
#include <gtest/gtest.h>

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QImage>
#include <filesystem>
#include <fstream>
#include <map>

#include "tests/cli/run_cli.h"
#include "tests/support/swf_builder.h"

namespace fs = std::filesystem;

namespace {
// Parses one JSON text into an object. A parse error is recorded as a failed expectation showing
// the text, and the test goes on with the empty object Qt returns for a document that is not an
// object.
QJsonObject parse_json(const std::string& s) {
  QJsonParseError err{};
  QJsonDocument d = QJsonDocument::fromJson(QByteArray::fromStdString(s), &err);
  EXPECT_EQ(err.error, QJsonParseError::NoError) << s;
  return d.object();
}
}  // namespace

TEST(CliInfo, ReportsHeaderFactsOfA550x400Movie) {
  // The process id keeps this folder apart from runs of the same test at the same time; the folder
  // is removed at the end.
  fs::path dir = fs::temp_directory_path() / ("fw-cli-" + std::to_string(::getpid()));
  fs::create_directories(dir);
  std::string path = (dir / "movie.swf").string();
  fwtest::MovieBuilder m;
  m.signature("cWs").size_px(550, 400);
  m.tags().background(10, 20, 30).show_frame().end();
  m.write(path);

  auto r = fwtest::run_cli({"info", path});
  ASSERT_EQ(r.exit_code, 0) << r.err;
  QJsonObject o = parse_json(r.out);
  EXPECT_EQ(o["path"].toString().toStdString(), path);
  EXPECT_EQ(o["signature"].toString(), "cWs");
  EXPECT_EQ(o["width"].toInt(), 550);
  EXPECT_EQ(o["height"].toInt(), 400);
  // 550 x 400 pixels at 20 twips a pixel gives 11000 x 8000 twips, with the rectangle starting at
  // 0, 0.
  EXPECT_EQ(o["rect_twips"].toArray(), (QJsonArray{0, 0, 11000, 8000}));
  fs::remove_all(dir);
}

// Every container in any letter case is read by the one reader: info, the pictures
// convert and render write, and the batch report agree on the size and the version.
TEST(CliInfo, EveryContainerReadsAlikeEverywhere) {
  fs::path dir = fs::temp_directory_path() / ("fw-cli-all-" + std::to_string(::getpid()));
  fs::create_directories(dir / "in");
  // Upper and mixed case spellings of each container are written so that the reader must accept
  // them alike.
  const char* const sigs[] = {"FWS", "CWS", "ZWS", "cws", "zWs"};
  for (const char* sig : sigs) {
    fwtest::MovieBuilder m;
    m.signature(sig).version(10).size_px(550, 400);
    m.tags().background(10, 20, 30).show_frame().show_frame().end();
    m.write((dir / "in" / (std::string(sig) + ".swf")).string());
  }
  const std::string report = (dir / "report.jsonl").string();
  auto batch = fwtest::run_cli({"convert", (dir / "in").string(), "--dest", (dir / "out").string(), "--format", "png",
                                "--report", report, "--yes"});
  ASSERT_EQ(batch.exit_code, 0) << batch.err;
  std::map<std::string, QJsonObject> lines;
  {
    std::ifstream in(report);
    for (std::string line; std::getline(in, line);) {
      const QJsonObject o = parse_json(line);
      // Keys each report line by the stem of its input, which is the signature used as the file
      // name, so each movie is looked up below; a second line with the same stem would replace the
      // first.
      lines[fs::path(o["input"].toString().toStdString()).stem().string()] = o;
    }
  }
  for (const char* sig : sigs) {
    SCOPED_TRACE(sig);
    const std::string path = (dir / "in" / (std::string(sig) + ".swf")).string();
    auto r = fwtest::run_cli({"info", path});
    ASSERT_EQ(r.exit_code, 0) << r.err;
    const QJsonObject o = parse_json(r.out);
    EXPECT_EQ(o["width"].toInt(), 550);
    EXPECT_EQ(o["height"].toInt(), 400);
    EXPECT_EQ(o["version"].toInt(), 10);
    const std::string png = (dir / (std::string(sig) + ".png")).string();
    ASSERT_EQ(fwtest::run_cli({"render", path, "-o", png}).exit_code, 0);
    EXPECT_EQ(QImage(QString::fromStdString(png)).size(), QSize(550, 400));
    ASSERT_EQ(lines.count(sig), 1u);
    const QJsonObject line = lines[sig];
    EXPECT_EQ(line["status"].toString(), "ok");
    EXPECT_EQ(line["movie"]["version"].toInt(), 10);
    ASSERT_FALSE(line["outputs"].toArray().isEmpty());
    // Only the first output is opened, though two frames may have written more than one picture.
    const QString picture = line["outputs"][0]["path"].toString();
    EXPECT_EQ(QImage(picture).size(), QSize(550, 400)) << picture.toStdString();
  }
  fs::remove_all(dir);
}

TEST(CliInfo, MissingFileAndWrongUsage) {
  auto missing = fwtest::run_cli({"info", "/nonexistent/dir/movie.swf"});
  EXPECT_EQ(missing.exit_code, 1);
  EXPECT_TRUE(missing.out.empty());
  EXPECT_NE(missing.err.find("/nonexistent/dir/movie.swf"), std::string::npos) << missing.err;
  // The error names the path on exactly one line, and nothing goes to standard output.
  EXPECT_EQ(std::count(missing.err.begin(), missing.err.end(), '\n'), 1) << missing.err;

  // Usage errors exit with 2, while the unreadable file above exits with 1.
  EXPECT_EQ(fwtest::run_cli({"info"}).exit_code, 2);
  EXPECT_EQ(fwtest::run_cli({"info", "a.swf", "b.swf"}).exit_code, 2);
  EXPECT_EQ(fwtest::run_cli({"no-such-command"}).exit_code, 2);
  EXPECT_EQ(fwtest::run_cli({}).exit_code, 2);
}

TEST(CliInfo, SampleMovieIsA550x400Movie) {
  auto r = fwtest::run_cli({"info", std::string(FW_SOURCE_DIR) + "/samples/demo.swf"});
  ASSERT_EQ(r.exit_code, 0) << r.err;
  QJsonObject o = parse_json(r.out);
  EXPECT_EQ(o["width"].toInt(), 550);
  EXPECT_EQ(o["height"].toInt(), 400);
}
