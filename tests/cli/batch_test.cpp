// framewell-cli convert over folders of builder movies: what is found, what the
// report says, resuming after a killed run, and parallel runs writing the same bytes.
#include <gtest/gtest.h>

#include <QByteArray>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QTemporaryDir>
#include <QThread>
#include <csignal>
#include <filesystem>
#include <fstream>
#include <map>
#include <set>
#include <sstream>

#include <sys/stat.h>
#include <unistd.h>

#include "tests/cli/run_cli.h"
#include "tests/support/swf_builder.h"

namespace fs = std::filesystem;
using namespace fwtest;

namespace {

constexpr int kTw = 20;

// `frames` frames of a bar in `shade` moving over the stage, so that each movie and
// each frame differ.
Bytes BarMovie(int frames, uint8_t shade) {
  MovieBuilder movie;
  movie.size_px(48, 32).frame_rate(12);
  TagStream& t = movie.tags();
  t.background(240, 240, 230);
  ShapeBuilder bar;
  bar.set_styles(-1, bar.add_solid_fill({shade, 40, static_cast<uint8_t>(255 - shade), 255}), -1);
  bar.rect(0, 0, 6 * kTw, 32 * kTw);
  t.define_shape(1, bar);
  for (int f = 0; f < frames; ++f) {
    Place p;
    p.depth = 1;
    p.move = f > 0;
    if (f == 0) p.character = 1;
    p.matrix = Matrix::translate(f * 5 * kTw, 0);
    t.place(p);
    t.show_frame();
  }
  t.end();
  return movie.build();
}


void Write(const std::string& path, const std::string& text) { std::ofstream(path, std::ios::binary) << text; }

std::string Read(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

// The report's lines by input path (the bytes when the name is not UTF-8); a line
// that does not parse is kept under "" so a test sees it.
std::multimap<std::string, QJsonObject> ReadReport(const std::string& path) {
  std::multimap<std::string, QJsonObject> out;
  std::istringstream in(Read(path));
  for (std::string line; std::getline(in, line);) {
    const QJsonObject o = QJsonDocument::fromJson(QByteArray::fromStdString(line)).object();
    std::string input = o["input"].toString().toStdString();
    if (o.contains("input_base64"))
      input = QByteArray::fromBase64(o["input_base64"].toString().toLatin1()).toStdString();
    out.emplace(o.isEmpty() ? "" : input, o);
  }
  return out;
}

std::map<std::string, std::string> Status(const std::multimap<std::string, QJsonObject>& report) {
  std::map<std::string, std::string> out;
  // Appended in two steps: GCC 12 takes `"," + std::string&&` for an overlapping
  // copy (-Wrestrict) in a release build.
  for (const auto& [input, line] : report) {
    std::string& statuses = out[input];
    if (!statuses.empty()) statuses += ',';
    statuses += line["status"].toString().toStdString();
  }
  return out;
}

// Every file below `root`, by relative path, with its bytes.
std::map<std::string, std::string> Tree(const std::string& root) {
  std::map<std::string, std::string> out;
  for (const auto& e : fs::recursive_directory_iterator(root))
    if (e.is_regular_file()) out[fs::relative(e.path(), root).string()] = Read(e.path().string());
  return out;
}

class CliBatch : public ::testing::Test {
 protected:
  void SetUp() override { dir = tmp.path().toStdString(); }
  // Qt cannot name every file a test makes.
  void TearDown() override { fs::remove_all(dir); }
  std::string Path(const std::string& rel) { return dir + "/" + rel; }
  void Movie(const std::string& rel, int frames, uint8_t shade) {
    fs::create_directories(fs::path(Path(rel)).parent_path());
    write_file(Path(rel), BarMovie(frames, shade));
  }
  QTemporaryDir tmp;
  std::string dir;
};

}  // namespace

// A folder tree with movies that cannot be converted among good ones: the good ones
// are converted into the same layout below --dest, every movie has its line, and
// the run ends with 1.
TEST_F(CliBatch, FolderTreeWithBadMoviesConvertsTheRest) {
  Movie("in/a.swf", 3, 10);
  Movie("in/sub/b.SWF", 4, 90);
  Movie("in/sub/deep/c.swf", 5, 170);
  Movie("elsewhere.swf", 2, 250);
  Write(Path("in/notes.txt"), "not a movie, and not named as one");
  Write(Path("in/fake.swf"), "<html>a page saved under a movie's name</html>");
  Movie("in/caf\xe9.swf", 2, 30);  // Latin-1, as old archives name files
  Bytes broken = BarMovie(3, 40);
  broken[0] = 'C';  // claims zlib compression its body does not have
  write_file(Path("in/broken.swf"), broken);
  fs::create_symlink("nothing-here.swf", Path("in/gone.swf"));
  fs::create_symlink("../elsewhere.swf", Path("in/outside.swf"));
  fs::create_symlink("sub/deep/c.swf", Path("in/inside.swf"));
  fs::create_directory_symlink("..", Path("in/sub/loop"));  // links to folders are not taken
  ASSERT_EQ(::mkfifo(Path("in/pipe.swf").c_str(), 0600), 0);
  // Root reads a file whatever its mode; the dangling link stands for it there.
  const bool can_lock = ::geteuid() != 0;
  if (can_lock) {
    Movie("in/locked.swf", 2, 60);
    fs::permissions(Path("in/locked.swf"), fs::perms::none);
  }

  CliResult r = run_cli({"convert", Path("in"), "--recursive", "--dest", Path("out"), "--report", Path("report.jsonl"),
                         "--jobs", "3"});
  EXPECT_EQ(r.exit_code, 1) << r.err;
  const auto report = ReadReport(Path("report.jsonl"));
  std::map<std::string, std::string> expected = {
      {Path("in/a.swf"), "ok"},           {Path("in/sub/b.SWF"), "ok"},     {Path("in/sub/deep/c.swf"), "ok"},
      {Path("in/inside.swf"), "ok"},      {Path("in/fake.swf"), "failed"},  {Path("in/broken.swf"), "failed"},
      {Path("in/gone.swf"), "failed"},    {Path("in/outside.swf"), "skipped"}, {Path("in/pipe.swf"), "skipped"},
      {Path("in/caf\xe9.swf"), "ok"}};
  if (can_lock) expected[Path("in/locked.swf")] = "failed";
  EXPECT_EQ(Status(report), expected) << r.err;
  for (const auto& [input, line] : report) {
    if (line["status"] != "ok") {
      EXPECT_FALSE(line["reason"].toString().isEmpty()) << input;
    }
  }
  // A name that is not UTF-8 is kept in bytes beside a readable form.
  const QJsonObject odd = report.find(Path("in/caf\xe9.swf"))->second;
  EXPECT_EQ(odd["input"].toString().toStdString(), Path("in/caf\uFFFD.swf"));
  EXPECT_EQ(QByteArray::fromBase64(odd["input_base64"].toString().toLatin1()).toStdString(), Path("in/caf\xe9.swf"));
  EXPECT_EQ(QByteArray::fromBase64(odd["outputs"][0]["path_base64"].toString().toLatin1()).toStdString(),
            Path("out/caf\xe9.gif"));
  // Each failure is also said on standard error.
  EXPECT_NE(r.err.find("fake.swf"), std::string::npos) << r.err;

  std::set<std::string> written;
  for (const auto& [rel, bytes] : Tree(Path("out"))) written.insert(rel);
  EXPECT_EQ(written, (std::set<std::string>{"a.gif", "caf\xe9.gif", "inside.gif", "sub/b.gif", "sub/deep/c.gif"}));

  // An ok line carries what the movie is and what was written, read back here.
  ASSERT_EQ(report.count(Path("in/sub/deep/c.swf")), 1u);
  const QJsonObject c = report.find(Path("in/sub/deep/c.swf"))->second;
  const QJsonArray outputs = c["outputs"].toArray();
  ASSERT_EQ(outputs.size(), 1);
  EXPECT_EQ(outputs[0]["path"].toString().toStdString(), Path("out/sub/deep/c.gif"));
  EXPECT_EQ(outputs[0]["bytes"].toInteger(), static_cast<qint64>(fs::file_size(Path("out/sub/deep/c.gif"))));
  EXPECT_EQ(c["pictures"].toInt(), 4);  // the work area ends on the last frame, not taken itself
  EXPECT_EQ(c["frames"].toInt(), 5);
  EXPECT_GE(c["seconds"].toDouble(), 0.0);
  const QJsonObject movie = c["movie"].toObject();
  EXPECT_EQ(movie["version"].toInt(), 10);
  EXPECT_EQ(movie["frame_count"].toInt(), 5);
  EXPECT_EQ(movie["width"].toInt(), 48);
  EXPECT_EQ(movie["height"].toInt(), 32);
  EXPECT_EQ(movie["bytes"].toInteger(), static_cast<qint64>(fs::file_size(Path("in/sub/deep/c.swf"))));

  // Without --recursive only the folder's own movies; beside each movie without --dest.
  fs::remove(Path("in/pipe.swf"));
  r = run_cli({"convert", Path("in"), "--yes"});
  EXPECT_EQ(r.exit_code, 1) << r.err;
  EXPECT_TRUE(fs::exists(Path("in/a.gif")));
  EXPECT_TRUE(fs::exists(Path("in/inside.gif")));
  EXPECT_FALSE(fs::exists(Path("in/sub/b.gif")));
  // Without a terminal the written files are listed, one a line.
  EXPECT_NE(r.out.find(Path("in/a.gif") + "\n"), std::string::npos) << r.out;
}

// Four movies at once write exactly the bytes one at a time writes, in the same
// layout; so do still pictures.
TEST_F(CliBatch, FourJobsWriteWhatOneJobWrites) {
  for (int i = 0; i < 8; ++i) Movie("in/" + std::string(i % 2 ? "odd/" : "") + "m" + std::to_string(i) + ".swf", 3 + i, static_cast<uint8_t>(30 * i));
  for (const char* format : {"gif", "png"}) {
    SCOPED_TRACE(format);
    const std::string one = Path(std::string("one-") + format), four = Path(std::string("four-") + format);
    CliResult r1 = run_cli({"convert", Path("in"), "--recursive", "--format", format, "--dest", one, "--jobs", "1"});
    CliResult r4 = run_cli({"convert", Path("in"), "--recursive", "--format", format, "--dest", four, "--jobs", "4"});
    ASSERT_EQ(r1.exit_code, 0) << r1.err;
    ASSERT_EQ(r4.exit_code, 0) << r4.err;
    const auto a = Tree(one), b = Tree(four);
    EXPECT_EQ(a.size(), static_cast<size_t>(std::count(r1.out.begin(), r1.out.end(), '\n')));
    EXPECT_TRUE(a == b);
    EXPECT_TRUE(a.count(std::string("odd/m1") + (std::string(format) == "gif" ? ".gif" : "0.png"))) << "layout";
  }
}

// A run killed after its first movie is resumed: the movies reported converted are
// left alone, the rest converted, a torn last line ignored, and a movie whose file
// went missing converted again. A name JSON must escape survives the round trip.
TEST_F(CliBatch, ResumeAfterAKilledRunFinishesTheRest) {
  const std::vector<std::string> names = {"m1.swf", "m2.swf", "m3.swf", "say \"hi\" \\ now.swf", "m5.swf", "m6.swf"};
  for (size_t i = 0; i < names.size(); ++i) Movie("in/" + names[i], 30, static_cast<uint8_t>(40 * i));
  const std::string report = Path("report.jsonl");
  const QStringList args = {"convert", QString::fromStdString(Path("in")), "--dest", QString::fromStdString(Path("out")),
                            "--report", QString::fromStdString(report), "--jobs", "1", "--size", "240x160"};
  QProcess p;
  p.start(QStringLiteral(FW_CLI), args);
  ASSERT_TRUE(p.waitForStarted());
  for (int waited = 0; Read(report).find('\n') == std::string::npos && waited < 60000; waited += 5) QThread::msleep(5);
  ::kill(static_cast<pid_t>(p.processId()), SIGKILL);
  ASSERT_TRUE(p.waitForFinished(10000));
  const auto first = ReadReport(report);
  ASSERT_GE(first.size(), 1u);
  ASSERT_LT(first.size(), names.size()) << "the run ended before it could be killed";
  std::map<std::string, fs::file_time_type> kept;
  for (const auto& [input, line] : first) {
    ASSERT_EQ(line["status"].toString().toStdString(), "ok") << QJsonDocument(line).toJson().toStdString();
    kept[input] = fs::last_write_time(Path("out/") + fs::path(input).stem().string() + ".gif");
  }
  // The killed movie's process went with the run: it left no file behind.
  QThread::msleep(300);
  EXPECT_EQ(Tree(Path("out")).size(), first.size());

  { std::ofstream(report, std::ios::app) << R"({"input":")" << Path("in/m6.swf") << R"(","status":"o)"; }
  CliResult r = run_cli({"convert", Path("in"), "--dest", Path("out"), "--report", report, "--resume", "--jobs", "2",
                         "--size", "240x160", "--yes"});
  EXPECT_EQ(r.exit_code, 0) << r.err;
  const auto second = ReadReport(report);
  std::map<std::string, std::string> want;
  for (const std::string& n : names) want[Path("in/" + n)] = "ok";
  for (const auto& [input, line] : first) want[input] = "ok,skipped";
  auto got = Status(second);
  EXPECT_EQ(got.erase(""), 1u) << "the torn line stays, unread";
  EXPECT_EQ(got, want);
  for (const auto& [input, time] : kept)
    EXPECT_EQ(fs::last_write_time(Path("out/") + fs::path(input).stem().string() + ".gif"), time) << input;
  EXPECT_EQ(Tree(Path("out")).size(), names.size());
  ASSERT_EQ(second.count(Path("in/say \"hi\" \\ now.swf")), 1u);
  EXPECT_EQ(second.find(Path("in/say \"hi\" \\ now.swf"))->second["outputs"][0]["path"].toString().toStdString(),
            Path("out/say \"hi\" \\ now.gif"));

  // A file gone since: that movie alone is converted again.
  fs::remove(Path("out/m2.gif"));
  r = run_cli({"convert", Path("in"), "--dest", Path("out"), "--report", report, "--resume", "--size", "240x160",
               "--json"});
  EXPECT_EQ(r.exit_code, 0) << r.err;
  size_t converted = 0;
  std::istringstream lines(r.out);
  for (std::string line; std::getline(lines, line);) {
    const QJsonObject o = QJsonDocument::fromJson(QByteArray::fromStdString(line)).object();
    if (o["status"] == "ok") {
      ++converted;
      EXPECT_EQ(o["input"].toString().toStdString(), Path("in/m2.swf"));
    }
  }
  EXPECT_EQ(converted, 1u) << r.out;
}

// One progress line for the whole run on a terminal (here a pseudo-terminal made
// by script(1)), redrawn in place; none without one.
TEST_F(CliBatch, ProgressOnATerminalOnly) {
  for (int i = 0; i < 3; ++i) Movie("in/m" + std::to_string(i) + ".swf", 3, static_cast<uint8_t>(60 * i));
  Write(Path("in/bad.swf"), "not a movie");
  CliResult plain = run_cli({"convert", Path("in"), "--dest", Path("plain")});
  EXPECT_EQ(plain.exit_code, 1);
  EXPECT_EQ(plain.err.find('\r'), std::string::npos) << plain.err;
  EXPECT_EQ(plain.err.find("elapsed"), std::string::npos) << plain.err;

  if (fwtest::run_program("sh", {"-c", "command -v script"}).exit_code != 0) GTEST_SKIP() << "script(1) missing";
  const std::string command = std::string(FW_CLI) + " convert '" + Path("in") + "' --dest '" + Path("tty") + "'";
  const fwtest::CliResult run = fwtest::run_program("script", {"-qec", QString::fromStdString(command), "/dev/null"});
  const std::string tty = run.out + run.err;
  EXPECT_EQ(run.exit_code, 1) << tty;
  EXPECT_NE(tty.find("\r\033[K4/4 movies  6 pictures"), std::string::npos) << tty;
  EXPECT_NE(tty.find("elapsed"), std::string::npos) << tty;
  EXPECT_NE(tty.find("bad.swf: "), std::string::npos) << tty;
  EXPECT_NE(tty.find("4 of 4 movies done, 1 failed, 6 pictures"), std::string::npos) << tty;
  // The files are not listed on a terminal: the line says how far the run is.
  EXPECT_EQ(tty.find(Path("tty/m0.gif")), std::string::npos) << tty;
}

// Ctrl-C stops the run: the movies in progress are not reported and leave no file.
TEST_F(CliBatch, InterruptStopsTheRun) {
  Movie("in/a.swf", 2, 10);
  Movie("in/b.swf", 2, 200);
  QProcess p;
  p.start(QStringLiteral(FW_CLI), {"convert", QString::fromStdString(Path("in")), "--timed", "10000", "--size",
                                   "200x150", "--report", QString::fromStdString(Path("r.jsonl")), "--jobs", "2"});
  ASSERT_TRUE(p.waitForStarted());
  // The run takes Ctrl-C once it starts converting: wait for its first movie's
  // process rather than for a time, which a busy machine may not keep.
  const std::string children =
      "/proc/" + std::to_string(p.processId()) + "/task/" + std::to_string(p.processId()) + "/children";
  for (int i = 0; i < 600 && Read(children).empty(); ++i) QThread::msleep(50);
  ASSERT_FALSE(Read(children).empty());
  ASSERT_EQ(p.state(), QProcess::Running);
  ::kill(static_cast<pid_t>(p.processId()), SIGINT);
  ASSERT_TRUE(p.waitForFinished(30000));
  EXPECT_EQ(p.exitStatus(), QProcess::NormalExit);
  EXPECT_EQ(p.exitCode(), 3) << p.readAllStandardError().toStdString();
  EXPECT_EQ(Read(Path("r.jsonl")), "");
  EXPECT_EQ(Tree(Path("in")).size(), 2u);
}

TEST_F(CliBatch, WrongUsage) {
  Movie("in/a.swf", 2, 10);
  const std::string in = Path("in");
  struct Case {
    std::vector<std::string> args;
    const char* says;
  };
  const Case cases[] = {
      {{"convert", in, "--jobs", "0"}, "--jobs"},
      {{"convert", in, "--jobs", "four"}, "--jobs"},
      {{"convert", in, "--max-memory", "1"}, "--max-memory"},
      {{"convert", in, "--report", ""}, "--report"},
      {{"convert", in, "--resume"}, "--resume needs --report"},
      {{"convert", in, Path("in/a.swf"), "--recursive=yes"}, "takes no value"},
      {{"convert", in, "--format", "heic"}, "--format"},
  };
  for (const Case& c : cases) {
    CliResult r = run_cli(c.args);
    EXPECT_EQ(r.exit_code, 2) << c.says << ": " << r.err;
    EXPECT_NE(r.err.find(c.says), std::string::npos) << r.err;
  }
  EXPECT_FALSE(fs::exists(Path("in/a.gif")));
}

// The recipes of docs/batch.md (GNU parallel, the Kubernetes Job's script, the Slurm
// array's script), run by tests/cli/batch_recipes.sh on an archive of builder movies.
TEST_F(CliBatch, RecipesOfTheBatchGuide) {
  Movie("archive/in/a.swf", 3, 10);
  Movie("archive/in/sub/b.SWF", 4, 90);
  Movie("archive/in/sub/deep/c d.swf", 5, 170);
  Write(Path("archive/in/sub/bad.swf"), "not a movie");
  QProcess p;
  p.start("bash", {FW_SOURCE_DIR "/tests/cli/batch_recipes.sh", FW_CLI, FW_SOURCE_DIR,
                   QString::fromStdString(Path("archive"))});
  ASSERT_TRUE(p.waitForFinished(240000));
  const std::string said = (p.readAllStandardOutput() + p.readAllStandardError()).toStdString();
  if (p.exitCode() == 77) GTEST_SKIP() << said;
  EXPECT_EQ(p.exitCode(), 0) << said;
  EXPECT_NE(said.find("Slurm array: ok"), std::string::npos) << said;
}

namespace {

// The first line of the report for `input`, or an empty object.
QJsonObject LineFor(const std::multimap<std::string, QJsonObject>& report, const std::string& input) {
  auto it = report.find(input);
  return it == report.end() ? QJsonObject() : it->second;
}

// A one-frame movie that takes a while to open: a million moves of one shape.
Bytes SlowToOpenMovie() {
  MovieBuilder movie;
  movie.size_px(32, 32);
  TagStream& t = movie.tags();
  ShapeBuilder dot;
  dot.set_styles(-1, dot.add_solid_fill({200, 40, 40, 255}), -1);
  dot.rect(0, 0, 4 * kTw, 4 * kTw);
  t.define_shape(1, dot);
  for (int i = 0; i < 1'000'000; ++i) {
    Place p;
    p.depth = 1;
    p.move = i > 0;
    if (i == 0) p.character = 1;
    p.matrix = Matrix::translate((i % 500) * kTw / 20, 0);
    t.place(p);
  }
  t.show_frame();
  t.end();
  return movie.build();
}

// The processes `pid` has started.
std::vector<pid_t> Children(pid_t pid) {
  std::vector<pid_t> out;
  std::istringstream in(Read("/proc/" + std::to_string(pid) + "/task/" + std::to_string(pid) + "/children"));
  for (pid_t c; in >> c;) out.push_back(c);
  return out;
}

}  // namespace

// A movie whose conversion wrote nothing is not "ok": nothing to take is a failure
// with its reason, files all kept by --no-clobber a skip; neither is done for
// --resume.
TEST_F(CliBatch, NothingWrittenIsNotOk) {
  Movie("in/five.swf", 5, 10);
  struct Case {
    const char* name;
    std::vector<std::string> extra;
    int code;
    const char* status;
    const char* reason;
  };
  const Case cases[] = {
      {"step past the end", {"--step", "20"}, 1, "failed",
       "nothing written: the work area 0 to 4 at step 20 holds no picture"},
      {"every file kept", {"--no-clobber"}, 0, "skipped", "nothing written: every file exists and was kept"},
  };
  write_file(Path("in/five.gif"), Bytes{'G', 'I', 'F'});
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    fs::remove(Path("r.jsonl"));
    std::vector<std::string> args = {"convert", Path("in"), "--report", Path("r.jsonl")};
    args.insert(args.end(), c.extra.begin(), c.extra.end());
    CliResult r = run_cli(args);
    EXPECT_EQ(r.exit_code, c.code) << r.err;
    const QJsonObject line = LineFor(ReadReport(Path("r.jsonl")), Path("in/five.swf"));
    EXPECT_EQ(line["status"].toString().toStdString(), c.status);
    EXPECT_EQ(line["reason"].toString().toStdString(), c.reason);
    EXPECT_TRUE(line["outputs"].toArray().isEmpty());
    // Resumed with what does write, the movie is converted.
    r = run_cli({"convert", Path("in"), "--report", Path("r.jsonl"), "--resume", "--yes"});
    EXPECT_EQ(r.exit_code, 0) << r.err;
    EXPECT_EQ(Status(ReadReport(Path("r.jsonl")))[Path("in/five.swf")], std::string(c.status) + ",ok");
  }
}

// --resume skips a movie only for a line saying it is done whose files are there
// and named as this run names them.
TEST_F(CliBatch, ResumeTrustsOnlyLinesThatMatchThisRun) {
  Movie("in/m.swf", 3, 10);
  CliResult r = run_cli({"convert", Path("in"), "--format", "png", "--report", Path("png.jsonl")});
  ASSERT_EQ(r.exit_code, 0) << r.err;
  const std::string png_line = Read(Path("png.jsonl"));
  const std::string input = Path("in/m.swf");
  struct Case {
    const char* name;
    std::string earlier;  // the report before the resumed run
    const char* now;      // the resumed GIF run's status for the movie
  };
  const Case cases[] = {
      {"ok, nothing written", R"({"input":")" + input + R"(","status":"ok","outputs":[]})" "\n", "ok"},
      {"ok, another format's files", png_line, "ok"},
      {"partial, its files there", "", "skipped"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::string earlier = c.earlier;
    if (earlier.empty()) {
      // The GIF run's own line, turned into a partial one.
      fs::remove(Path("in/m.gif"));
      ASSERT_EQ(run_cli({"convert", Path("in"), "--report", Path("gif.jsonl")}).exit_code, 0);
      earlier = Read(Path("gif.jsonl"));
      earlier.replace(earlier.find(R"("status":"ok")"), 13, R"("status":"partial")");
    }
    Write(Path("r.jsonl"), earlier);
    r = run_cli({"convert", Path("in"), "--report", Path("r.jsonl"), "--resume", "--yes", "--json"});
    EXPECT_EQ(r.exit_code, 0) << r.err;
    EXPECT_EQ(QJsonDocument::fromJson(QByteArray::fromStdString(r.out)).object()["status"].toString().toStdString(),
              c.now)
        << r.out;
  }
}

// A movie that ends early is converted as far as it goes, reported "partial" with
// what is missing, ends the run with 4 when nothing failed, and counts as done.
TEST_F(CliBatch, AMovieThatEndsEarlyIsPartial) {
  Movie("in/whole.swf", 10, 10);
  Bytes cut = BarMovie(10, 90);
  cut.resize(cut.size() * 6 / 10);
  write_file(Path("in/cut.swf"), cut);
  CliResult r = run_cli({"convert", Path("in"), "--dest", Path("out"), "--report", Path("r.jsonl")});
  EXPECT_EQ(r.exit_code, 4) << r.err;
  auto report = ReadReport(Path("r.jsonl"));
  EXPECT_EQ(Status(report), (std::map<std::string, std::string>{{Path("in/whole.swf"), "ok"},
                                                                 {Path("in/cut.swf"), "partial"}}));
  const QJsonObject partial = LineFor(report, Path("in/cut.swf"));
  EXPECT_NE(partial["reason"].toString().toStdString().find("the movie ends early, after "), std::string::npos)
      << partial["reason"].toString().toStdString();
  EXPECT_EQ(partial["outputs"].toArray().size(), 1);
  EXPECT_NE(r.err.find("cut.swf: warning: the movie ends early"), std::string::npos) << r.err;
  // Done for --resume; a failure beside it makes the run's status 1.
  Write(Path("in/bad.swf"), "not a movie");
  r = run_cli({"convert", Path("in"), "--dest", Path("out"), "--report", Path("r.jsonl"), "--resume"});
  EXPECT_EQ(r.exit_code, 1) << r.err;
  EXPECT_EQ(Status(ReadReport(Path("r.jsonl"))),
            (std::map<std::string, std::string>{{Path("in/whole.swf"), "ok,skipped"},
                                                {Path("in/cut.swf"), "partial,skipped"},
                                                {Path("in/bad.swf"), "failed"}}));
}

// A FIFO as a movie named on the command line or as the report is refused with a
// line saying what it is; nothing waits on it.
TEST_F(CliBatch, WhatIsNotARegularFileIsRefused) {
  Movie("in/a.swf", 2, 10);
  ASSERT_EQ(::mkfifo(Path("pipe.swf").c_str(), 0600), 0);
  ASSERT_EQ(::mkfifo(Path("report.fifo").c_str(), 0600), 0);
  CliResult r = run_cli({"convert", Path("in/a.swf"), Path("pipe.swf"), "--report", Path("r.jsonl")}, 30000);
  EXPECT_EQ(r.exit_code, 1) << r.err;
  const QJsonObject pipe = LineFor(ReadReport(Path("r.jsonl")), Path("pipe.swf"));
  EXPECT_EQ(pipe["status"].toString().toStdString(), "failed");
  EXPECT_EQ(pipe["reason"].toString().toStdString(), "a FIFO, not a regular file");
  EXPECT_EQ(LineFor(ReadReport(Path("r.jsonl")), Path("in/a.swf"))["status"].toString().toStdString(), "ok");

  for (const char* resume : {"", "--resume"}) {
    SCOPED_TRACE(resume);
    std::vector<std::string> args = {"convert", Path("in"), "--report", Path("report.fifo"), "--yes"};
    if (*resume) args.push_back(resume);
    r = run_cli(args, 30000);
    EXPECT_EQ(r.exit_code, 1) << r.err;
    EXPECT_NE(r.err.find(Path("report.fifo") + ": a FIFO, not a regular file"), std::string::npos) << r.err;
  }
}

// The report is read a bounded line at a time: a line longer than any movie's is
// passed over, and the lines around it still count.
TEST_F(CliBatch, AnOverlongReportLineIsPassedOver) {
  Movie("in/a.swf", 2, 10);
  ASSERT_EQ(run_cli({"convert", Path("in"), "--report", Path("r.jsonl")}).exit_code, 0);
  // Were it read, this line would say the movie failed and have it converted again.
  const std::string padding(5 << 20, 'x');
  { std::ofstream(Path("r.jsonl"), std::ios::app) << R"({"input":")" << Path("in/a.swf") << R"(","status":"failed","pad":")" << padding << "\"}\n"; }
  CliResult r = run_cli({"convert", Path("in"), "--report", Path("r.jsonl"), "--resume", "--json"});
  EXPECT_EQ(r.exit_code, 0) << r.err;
  EXPECT_NE(r.out.find(R"("status":"skipped")"), std::string::npos) << r.out.substr(0, 300);
}

// Two runs started together on the same movies, destination and report convert
// each movie once between them: a movie one is converting the other leaves to it.
TEST_F(CliBatch, TwoRunsOnOneReportShareTheMovies) {
  for (int i = 0; i < 10; ++i) Movie("in/m" + std::to_string(i) + ".swf", 6, static_cast<uint8_t>(20 * i));
  const QStringList args = {"convert", QString::fromStdString(Path("in")), "--dest", QString::fromStdString(Path("out")),
                            "--report", QString::fromStdString(Path("r.jsonl")), "--resume", "--yes",
                            "--jobs", "2", "--size", "160x120"};
  QProcess a, b;
  a.start(QStringLiteral(FW_CLI), args);
  b.start(QStringLiteral(FW_CLI), args);
  ASSERT_TRUE(a.waitForFinished(120000));
  ASSERT_TRUE(b.waitForFinished(120000));
  EXPECT_EQ(a.exitCode(), 0) << a.readAllStandardError().toStdString();
  EXPECT_EQ(b.exitCode(), 0) << b.readAllStandardError().toStdString();
  const auto report = ReadReport(Path("r.jsonl"));
  EXPECT_EQ(report.size(), 20u);
  std::map<std::string, int> ok;
  for (const auto& [input, line] : report) {
    const std::string status = line["status"].toString().toStdString();
    if (status == "ok") ++ok[input];
    else
      EXPECT_EQ(status, "skipped") << input;
  }
  EXPECT_EQ(ok.size(), 10u);
  for (const auto& [input, n] : ok) EXPECT_EQ(n, 1) << input;
  EXPECT_EQ(Tree(Path("out")).size(), 10u);
}

// Ctrl-C while the movies are still being opened (before a conversion is ready for
// it) cancels the run like at any other moment: no movie is reported.
TEST_F(CliBatch, InterruptWhileMoviesOpenReportsNothing) {
  const Bytes slow = SlowToOpenMovie();
  for (const char* name : {"in/a.swf", "in/b.swf"}) {
    fs::create_directories(Path("in"));
    write_file(Path(name), slow);
  }
  QProcess p;
  p.start(QStringLiteral(FW_CLI), {"convert", QString::fromStdString(Path("in")), "--report",
                                   QString::fromStdString(Path("r.jsonl")), "--jobs", "2"});
  ASSERT_TRUE(p.waitForStarted());
  const pid_t run = static_cast<pid_t>(p.processId());
  for (int waited = 0; Children(run).size() < 2 && waited < 20000; waited += 2) QThread::msleep(2);
  ::kill(run, SIGINT);
  ASSERT_TRUE(p.waitForFinished(60000));
  const std::string err = p.readAllStandardError().toStdString();
  EXPECT_EQ(p.exitCode(), 3) << err;
  EXPECT_EQ(Read(Path("r.jsonl")), "");
  EXPECT_EQ(err.find("SIGINT"), std::string::npos) << err;
  EXPECT_EQ(err.find("failed"), std::string::npos) << err;
}

// The plain listing keeps one file a line: a name holding a newline is quoted.
TEST_F(CliBatch, ListingQuotesANameWithANewline) {
  Movie("in/a\nb.swf", 2, 10);
  CliResult r = run_cli({"convert", Path("in"), "--dest", Path("out")});
  ASSERT_EQ(r.exit_code, 0) << r.err;
  EXPECT_EQ(r.out, "\"" + Path("out/a\\nb.gif") + "\"\n");
  EXPECT_TRUE(fs::exists(Path("out/a\nb.gif")));
}
