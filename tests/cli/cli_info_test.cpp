#include <gtest/gtest.h>

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <filesystem>

#include "tests/cli/run_cli.h"
#include "tests/support/swf_builder.h"

namespace fs = std::filesystem;

namespace {
QJsonObject parse_json(const std::string& s) {
  QJsonParseError err{};
  QJsonDocument d = QJsonDocument::fromJson(QByteArray::fromStdString(s), &err);
  EXPECT_EQ(err.error, QJsonParseError::NoError) << s;
  return d.object();
}
}  // namespace

TEST(CliInfo, ReportsHeaderFactsOfA550x400Movie) {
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
  EXPECT_EQ(o["rect_twips"].toArray(), (QJsonArray{0, 0, 11000, 8000}));
  fs::remove_all(dir);
}

TEST(CliInfo, MissingFileAndWrongUsage) {
  auto missing = fwtest::run_cli({"info", "/nonexistent/dir/movie.swf"});
  EXPECT_EQ(missing.exit_code, 1);
  EXPECT_TRUE(missing.out.empty());
  EXPECT_NE(missing.err.find("/nonexistent/dir/movie.swf"), std::string::npos) << missing.err;
  EXPECT_EQ(std::count(missing.err.begin(), missing.err.end(), '\n'), 1) << missing.err;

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
