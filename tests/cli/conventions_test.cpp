// framewell-cli as the other command-line tools of the system are used: its exit
// statuses, --version, -q, "--", "-" for standard input and output, -o, --size with
// one side, format names by extension, and the manual page written from the same
// table as --help.
#include <gtest/gtest.h>

#include <QBuffer>
#include <QImage>
#include <QImageReader>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTemporaryDir>
#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>

#include "tests/cli/run_cli.h"
#include "tests/support/swf_builder.h"

namespace fs = std::filesystem;
using namespace fwtest;

namespace {

constexpr int kTw = 20;

// 64 x 32, four frames, a bar moving right over a two-colour background.
Bytes BarMovie() {
  MovieBuilder movie;
  movie.size_px(64, 32).frame_rate(12);
  TagStream& t = movie.tags();
  t.background(240, 240, 230);
  ShapeBuilder half;
  half.set_styles(-1, half.add_solid_fill({40, 80, 160, 255}), -1);
  half.rect(0, 16 * kTw, 64 * kTw, 16 * kTw);
  t.define_shape(1, half);
  ShapeBuilder bar;
  bar.set_styles(-1, bar.add_solid_fill({220, 40, 40, 255}), -1);
  bar.rect(0, 0, 6 * kTw, 32 * kTw);
  t.define_shape(2, bar);
  t.place({.depth = 1, .character = 1});
  for (int f = 0; f < 4; ++f) {
    Place b;
    b.depth = 2;
    b.move = f > 0;
    if (f == 0) b.character = 2;
    b.matrix = Matrix::translate(f * 10 * kTw, 0);
    t.place(b);
    t.show_frame();
  }
  t.end();
  return movie.build();
}

std::string ReadAll(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

std::vector<std::string> Lines(const std::string& s) {
  std::vector<std::string> out;
  std::stringstream in(s);
  for (std::string line; std::getline(in, line);)
    if (!line.empty()) out.push_back(line);
  return out;
}

QSize PictureSize(const std::string& path) { return QImageReader(QString::fromStdString(path)).size(); }

// The colour type of a PNG's header: 2 true colour, 3 palette.
int PngColourType(const std::string& bytes) { return bytes.size() > 25 ? static_cast<unsigned char>(bytes[25]) : -1; }

class CliConventions : public ::testing::Test {
 protected:
  void SetUp() override {
    dir = tmp.path().toStdString();
    movie = dir + "/bar.swf";
    const Bytes b = BarMovie();
    bytes.assign(b.begin(), b.end());
    write_file(movie, b);
  }
  // framewell-cli run in `dir` through the shell, for names relative to it.
  CliResult RunIn(const std::string& command) {
    return run_program("sh", {"-c", QString::fromStdString("cd '" + dir + "' && " + command)});
  }
  QTemporaryDir tmp;
  std::string dir, movie, bytes;
};

}  // namespace

// Every command's exit statuses as a table: what is wrong, the code, and what is said.
TEST_F(CliConventions, ExitStatusesOfEveryCommand) {
  write_file(dir + "/kept.png", Bytes{'o', 'l', 'd'});
  struct Case {
    std::vector<std::string> args;
    int code;
    std::string says;  // on standard error; empty: nothing
  };
  const std::string kept = dir + "/kept.png";
  const Case cases[] = {
      {{}, 2, "Usage: framewell-cli COMMAND"},
      {{"bogus"}, 2, "unknown command 'bogus'"},
      {{"info"}, 2, "no movie given"},
      {{"info", movie, "--frame", "1"}, 2, "unknown option '--frame'"},
      {{"info", dir + "/missing.swf"}, 1, "missing.swf"},
      {{"info", movie}, 0, ""},
      {{"convert", movie, "--size", "x"}, 2, "invalid value 'x' for --size"},
      {{"convert", movie, "--size", "0x"}, 2, "invalid value '0x' for --size"},
      {{"convert", movie, "--png-colors", "16"}, 2, "invalid value '16' for --png-colors"},
      {{"convert", "-", "--format", "png"}, 2, "needs -o FILE"},
      {{"convert", movie, movie, "-o", dir + "/x.gif"}, 2, "-o names the output of one movie"},
      {{"convert", movie, "-o", dir + "/x.xyz"}, 2, "cannot tell a format from '.xyz'"},
      {{"convert", movie, "-o", "-", "--json"}, 2, "would both write to standard output"},
      {{"convert", movie, "-o", dir + "/x.gif", "--dest", dir}, 2, "both name the folder"},
      {{"convert", movie, "--end", "1", "--start", "1"}, 1, "holds no picture"},
      {{"capture", movie, "--frame", "0", "-o", kept}, 1, "kept.png exists"},
      {{"capture", movie, "--frame", "0", "-o", "-", "--format", "avi"}, 2, "invalid value 'avi' for --format"},
      {{"capture", movie, "--frame", "4", "-o", dir + "/c.png"}, 2, "frames are 0 to 3"},
      {{"render", movie, "-o", kept}, 1, "kept.png exists"},
      {{"render", movie, "-o", dir + "/x.xyz"}, 2, "cannot write pictures of type '.xyz'"},
      {{"render", movie, "--ticks", "2", "--frame", "1", "-o", dir + "/r.png"}, 2, "exclude each other"},
  };
  for (const Case& c : cases) {
    std::string shown;
    for (const std::string& a : c.args) shown += a + " ";
    SCOPED_TRACE(shown);
    CliResult r = run_cli(c.args);
    EXPECT_EQ(r.exit_code, c.code) << r.err;
    if (c.says.empty()) {
      EXPECT_EQ(r.err, "");
    } else {
      EXPECT_NE(r.err.find(c.says), std::string::npos) << r.err;
    }
  }
  EXPECT_EQ(ReadAll(kept), "old");
}

// One version: the program's, each command's and the manual page's.
TEST_F(CliConventions, OneVersionEverywhere) {
  for (const std::vector<std::string>& args :
       std::vector<std::vector<std::string>>{{"--version"}, {"convert", "--version"}, {"render", "--version"}}) {
    CliResult r = run_cli(args);
    EXPECT_EQ(r.exit_code, 0) << r.err;
    EXPECT_EQ(r.out, std::string("framewell-cli ") + FW_VERSION + "\n");
  }
  CliResult man = run_program(QStringLiteral(FW_MANPAGE), {});
  EXPECT_NE(man.out.find(std::string("\"Framewell ") + FW_VERSION + "\""), std::string::npos);
  // The package's changelog and the software centres' description name the same.
  const std::string packaging = std::string(FW_SOURCE_DIR) + "/packaging/";
  EXPECT_EQ(ReadAll(packaging + "changelog").rfind(std::string("framewell (") + FW_VERSION + ")", 0), 0u);
  EXPECT_NE(ReadAll(packaging + "org.example.Framewell.metainfo.xml")
                .find(std::string("<release version=\"") + FW_VERSION + "\""),
            std::string::npos);
}

// "--" ends the options, so a movie may be named like one; -q leaves standard error
// silent while standard output still lists the files.
TEST_F(CliConventions, DoubleDashAndQuiet) {
  write_file(dir + "/-odd.swf", BarMovie());
  CliResult r = RunIn(std::string(FW_CLI) + " convert -odd.swf");
  EXPECT_EQ(r.exit_code, 2);
  EXPECT_NE(r.err.find("unknown option '-odd.swf'"), std::string::npos) << r.err;
  r = RunIn(std::string(FW_CLI) + " convert -q --yes -- -odd.swf");
  EXPECT_EQ(r.exit_code, 0) << r.err;
  EXPECT_EQ(r.err, "");
  EXPECT_EQ(Lines(r.out), std::vector<std::string>{"-odd.gif"});
  EXPECT_TRUE(fs::exists(dir + "/-odd.gif"));
}

// A size with one side keeps the movie's proportion (64 x 32), in every command.
TEST_F(CliConventions, SizeWithOneSideKeepsTheProportion) {
  struct Case {
    const char* size;
    QSize expected;
  };
  for (const Case& c : {Case{"32x", {32, 16}}, Case{"x8", {16, 8}}, Case{"20x5", {20, 5}}, Case{"1x", {1, 1}}}) {
    SCOPED_TRACE(c.size);
    const std::string out = dir + "/" + c.size;
    CliResult r = run_cli({"convert", movie, "--size", c.size, "--format", "png", "--dest", out, "--end", "1"});
    ASSERT_EQ(r.exit_code, 0) << r.err;
    EXPECT_EQ(PictureSize(out + "/bar0.png"), c.expected);
    r = run_cli({"capture", movie, "--frame", "1", "--size", c.size, "-o", out + "/c.png"});
    ASSERT_EQ(r.exit_code, 0) << r.err;
    EXPECT_EQ(PictureSize(out + "/c.png"), c.expected);
    r = run_cli({"render", movie, "--size", c.size, "-o", out + "/r.png"});
    ASSERT_EQ(r.exit_code, 0) << r.err;
    EXPECT_EQ(PictureSize(out + "/r.png"), c.expected);
  }
}

// --format takes a format's other extensions too, and PNG comes in true colour
// when asked.
TEST_F(CliConventions, FormatAliasesAndTrueColourPng) {
  struct Case {
    std::vector<std::string> options;
    const char* file;
    const char* magic;
  };
  const Case cases[] = {
      {{"--format", "jpeg"}, "bar0.jpg", "\xff\xd8"},
      {{"--format", "tiff"}, "bar0.tif", "II"},
      {{"--format", "png"}, "bar0.png", "\x89PNG"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.file);
    std::vector<std::string> args = {"convert", movie, "--end", "1", "--dest", dir + "/out", "--yes"};
    args.insert(args.end(), c.options.begin(), c.options.end());
    CliResult r = run_cli(args);
    ASSERT_EQ(r.exit_code, 0) << r.err;
    EXPECT_EQ(ReadAll(dir + "/out/" + c.file).rfind(c.magic, 0), 0u);
  }
  EXPECT_EQ(PngColourType(ReadAll(dir + "/out/bar0.png")), 3);
  CliResult r = run_cli(
      {"convert", movie, "--end", "1", "--dest", dir + "/out", "--yes", "--format", "png", "--png-colors", "24"});
  ASSERT_EQ(r.exit_code, 0) << r.err;
  EXPECT_EQ(PngColourType(ReadAll(dir + "/out/bar0.png")), 2);
}

// render writes the format its file's extension names and keeps an existing file
// unless --yes, as capture does.
TEST_F(CliConventions, RenderFollowsCapturesRules) {
  const std::string jpg = dir + "/x.jpg";
  CliResult r = run_cli({"render", movie, "-o", jpg});
  ASSERT_EQ(r.exit_code, 0) << r.err;
  EXPECT_EQ(Lines(r.out), std::vector<std::string>{jpg});
  const std::string first = ReadAll(jpg);
  EXPECT_EQ(first.rfind("\xff\xd8", 0), 0u);
  r = run_cli({"render", movie, "--frame", "3", "-o", jpg});
  EXPECT_EQ(r.exit_code, 1);
  EXPECT_EQ(ReadAll(jpg), first);
  r = run_cli({"render", movie, "--frame", "3", "-o", jpg, "--yes"});
  EXPECT_EQ(r.exit_code, 0) << r.err;
  EXPECT_NE(ReadAll(jpg), first);
  r = run_cli({"render", movie, "-o", dir + "/plain"});
  EXPECT_EQ(r.exit_code, 0) << r.err;
  EXPECT_EQ(ReadAll(dir + "/plain.png").rfind("\x89PNG", 0), 0u);
}

// -o names the file, its extension the format; "-" reads the movie from standard
// input and writes the pictures to standard output.
TEST_F(CliConventions, OutputFileAndPipes) {
  CliResult r = run_cli({"convert", movie, "-o", dir + "/anim.gif"});
  ASSERT_EQ(r.exit_code, 0) << r.err;
  EXPECT_EQ(Lines(r.out), std::vector<std::string>{dir + "/anim.gif"});
  r = run_cli({"convert", movie, "-o", dir + "/pic.png"});
  ASSERT_EQ(r.exit_code, 0) << r.err;
  EXPECT_EQ(Lines(r.out), (std::vector<std::string>{dir + "/pic0.png", dir + "/pic1.png", dir + "/pic2.png"}));

  struct Pipe {
    std::vector<std::string> args;
    const char* format;  // what the bytes on standard output decode as
    QSize size;
  };
  const Pipe pipes[] = {
      {{"convert", "-", "-o", "-"}, "gif", {64, 32}},
      {{"convert", "-", "-o", "-", "--size", "x16"}, "gif", {32, 16}},
      {{"capture", "-", "--frame", "2", "-o", "-", "--format", "png"}, "png", {64, 32}},
      {{"capture", movie, "--frame", "2", "-o", "-"}, "jpeg", {64, 32}},
      {{"render", "-", "-o", "-"}, "png", {64, 32}},
  };
  for (const Pipe& p : pipes) {
    SCOPED_TRACE(p.args[0] + " " + p.format);
    r = run_cli(p.args, 120000, bytes);
    ASSERT_EQ(r.exit_code, 0) << r.err;
    QByteArray data = QByteArray::fromStdString(r.out);
    QBuffer buffer(&data);
    QImageReader reader(&buffer);
    EXPECT_EQ(reader.format(), QByteArray(p.format));
    EXPECT_EQ(reader.size(), p.size);
  }
  // Every picture of a still export, one after another.
  r = run_cli({"convert", "-", "-o", "-", "--format", "png"}, 120000, bytes);
  ASSERT_EQ(r.exit_code, 0) << r.err;
  size_t pngs = 0;
  for (size_t at = r.out.find("\x89PNG"); at != std::string::npos; at = r.out.find("\x89PNG", at + 1)) ++pngs;
  EXPECT_EQ(pngs, 3u);
  r = run_cli({"info", "-"}, 120000, bytes);
  ASSERT_EQ(r.exit_code, 0) << r.err;
  EXPECT_EQ(QJsonDocument::fromJson(QByteArray::fromStdString(r.out)).object()["width"].toInt(), 64);
  // A movie on standard input that is none is named "-".
  r = run_cli({"convert", "-", "-o", dir + "/no.gif"}, 120000, "not a movie");
  EXPECT_EQ(r.exit_code, 1);
  EXPECT_EQ(r.err.find("/proc/"), std::string::npos) << r.err;
  EXPECT_FALSE(fs::exists(dir + "/no.gif"));
}

// A failing run with --json still prints its line, with the code and the reason.
TEST_F(CliConventions, AFailingRunPrintsItsJsonLine) {
  struct Case {
    std::vector<std::string> args;
    int code;
    const char* error;
  };
  const Case cases[] = {
      {{"convert", dir + "/missing.swf", "--json"}, 1, "missing.swf"},
      {{"convert", movie, "--json", "--end", "9"}, 2, "frames are 0 to 3"},
      {{"convert", movie, "--json", "--start", "2", "--end", "2"}, 1, "holds no picture"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.error);
    CliResult r = run_cli(c.args);
    EXPECT_EQ(r.exit_code, c.code) << r.err;
    ASSERT_EQ(Lines(r.out).size(), 1u) << r.out;
    const QJsonObject j = QJsonDocument::fromJson(QByteArray::fromStdString(r.out)).object();
    EXPECT_EQ(j["exit_code"].toInt(), c.code);
    EXPECT_EQ(j["files_written"].toInt(), 0);
    EXPECT_NE(j["error"].toString().toStdString().find(c.error), std::string::npos) << r.out;
  }
}

// Standard output lists the written files whether standard error is a terminal or
// not (here it is one, through script(1)).
TEST_F(CliConventions, TheListDoesNotDependOnStandardError) {
  if (run_program("sh", {"-c", "command -v script"}).exit_code != 0) GTEST_SKIP() << "script(1) missing";
  const std::string list = dir + "/list.txt";
  CliResult r = run_program("script", {"-qec",
                                       QString::fromStdString(std::string(FW_CLI) + " convert '" + movie +
                                                              "' --format png --yes > '" + list + "'"),
                                       "/dev/null"});
  ASSERT_EQ(r.exit_code, 0) << r.out << r.err;
  EXPECT_EQ(Lines(ReadAll(list)), (std::vector<std::string>{dir + "/bar0.png", dir + "/bar1.png", dir + "/bar2.png"}));
  EXPECT_NE(r.out.find("3 files written"), std::string::npos) << r.out;  // the terminal's summary
}

// The manual page is written from the table --help reads: every option of every
// command's help is in it, with the sections a manual page has.
TEST(CliManPage, HoldsEveryOptionOfTheHelp) {
  const CliResult man = run_program(QStringLiteral(FW_MANPAGE), {});
  ASSERT_EQ(man.exit_code, 0);
  for (const char* section : {".SH SYNOPSIS", ".SH OPTIONS", ".SH EXIT STATUS", ".SH EXAMPLES", ".SH FILES"})
    EXPECT_NE(man.out.find(section), std::string::npos) << section;
  std::set<std::string> options;
  for (const char* command : {"info", "convert", "capture", "render"}) {
    const CliResult help = run_cli({command, "--help"});
    ASSERT_EQ(help.exit_code, 0) << command;
    EXPECT_NE(man.out.find(std::string(".B ") + command), std::string::npos) << command;
    // An option's line starts "  --name" or "  -x, --name".
    for (std::string line : Lines(help.out)) {
      if (line.compare(0, 3, "  -") != 0) continue;
      if (line.size() > 6 && line[3] != '-' && line.compare(4, 2, ", ") == 0) line.erase(2, 4);
      if (line.compare(2, 2, "--") != 0) continue;
      options.insert(line.substr(2, line.find_first_not_of("abcdefghijklmnopqrstuvwxyz0123456789-", 2) - 2));
    }
  }
  for (const char* some : {"--version", "--png-colors", "--frame", "--ticks", "--recursive"})
    EXPECT_EQ(options.count(some), 1u) << some;
  for (const std::string& o : options) {
    std::string roff;
    for (char c : o) roff += c == '-' ? std::string("\\-") : std::string(1, c);
    EXPECT_NE(man.out.find(roff), std::string::npos) << o;
  }
  // The page reads without a warning.
  if (run_program("sh", {"-c", "command -v groff"}).exit_code != 0) GTEST_SKIP() << "groff missing";
  const CliResult groff = run_program("sh", {"-c", QString("%1 | groff -man -Tutf8 -ww -z").arg(FW_MANPAGE)});
  EXPECT_EQ(groff.exit_code, 0);
  EXPECT_EQ(groff.err, "");
}
