// Setup.ini: defaults, forgiving reading of odd and broken files, the exact text
// written, other content kept, the user's copy read last and used when the
// program's folder cannot be written.
#include <gtest/gtest.h>

#include <QTemporaryDir>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <unistd.h>

#include "app/export/setup_ini.h"

namespace fs = std::filesystem;
using namespace fw::exporter;

namespace {

// Read in binary so CR LF line ends can be compared byte for byte with what was written.
std::string Slurp(const std::string& path) {
  std::ifstream f(path, std::ios::binary);
  std::stringstream s;
  s << f.rdbuf();
  return s.str();
}

// Parent folders are made first so a file can be placed where no folder exists yet. Binary mode
// keeps every byte, so CR LF and invalid UTF-8 reach the reader exactly as given.
void Put(const std::string& path, const std::string& bytes) {
  fs::create_directories(fs::path(path).parent_path());
  std::ofstream(path, std::ios::binary) << bytes;
}

// Each test gets its own temporary root with only the program's folder made. The user's copy has
// no folder until a write or `Put` creates one, so a test can tell whether the user's copy was
// written.
struct SetupFixture : ::testing::Test {
  QTemporaryDir tmp;
  std::string root = tmp.path().toStdString();
  SetupLocations where{root + "/opt/Framewell/Setup.ini", root + "/home/.config/Framewell/Setup.ini"};
  void SetUp() override { fs::create_directories(root + "/opt/Framewell"); }
};

}  // namespace

// Both a missing file and locations with empty paths give default-constructed choices.
TEST_F(SetupFixture, NoFileGivesTheStartValues) {
  EXPECT_EQ(ReadSetup(where), SetupChoices{});
  EXPECT_EQ(ReadSetup(SetupLocations{}), SetupChoices{});
  const SetupChoices d = ReadSetup(where);
  EXPECT_EQ(d.output_dir, "");
  EXPECT_EQ(d.output_option, OutputOption::kOriginalFolder);
  EXPECT_EQ(d.output_format, kAnimatedGif);
}

// What one file beside the program reads as.
struct ReadCase {
  const char* label;
  std::string text;
  // The choices `ReadSetup` returns when this text sits beside the program and no user's copy
  // exists.
  SetupChoices expected;
};

class SetupReadTable : public SetupFixture, public ::testing::WithParamInterface<ReadCase> {};

TEST_P(SetupReadTable, Reads) {
  Put(where.beside_program, GetParam().text);
  EXPECT_EQ(ReadSetup(where), GetParam().expected) << GetParam().label;
}

using OO = OutputOption;
// The table shows that `OutputOption` 0 means the original folder and any other value, even empty
// or a word, means the chosen folder. An unparsable format becomes 0 while the other keys are
// still read. A well-formed number outside the list, such as 12 or -1, is kept as it is. A byte
// that is not valid UTF-8, such as `\xE9`, is read as one-byte text and converted to UTF-8.
INSTANTIATE_TEST_SUITE_P(
    Files, SetupReadTable,
    ::testing::Values(
        ReadCase{"as written", "[Setup]\r\nOutputDir=/srv/out\r\nOutputOption=1\r\nOutputFormat=2\r\n",
                 {"/srv/out", OO::kToFolder, 2}},
        ReadCase{"unix line ends, blanks", "[ Setup ]\n  OutputDir = /a b \nOutputOption=0\nOutputFormat= 7 \n",
                 {"/a b", OO::kOriginalFolder, 7}},
        ReadCase{"names in another case", "[SETUP]\noutputdir=/x\nOUTPUTOPTION=1\noutputformat=3\n",
                 {"/x", OO::kToFolder, 3}},
        ReadCase{"option 2 is the chosen folder", "[Setup]\nOutputOption=2\n", {"", OO::kToFolder, 0}},
        ReadCase{"empty option is the chosen folder", "[Setup]\nOutputOption=\n", {"", OO::kToFolder, 0}},
        ReadCase{"word option is the chosen folder", "[Setup]\nOutputOption=yes\n", {"", OO::kToFolder, 0}},
        ReadCase{"format not a number", "[Setup]\nOutputDir=/k\nOutputFormat=gif\n", {"/k", OO::kOriginalFolder, 0}},
        ReadCase{"format with a fraction", "[Setup]\nOutputFormat=3.5\n", {"", OO::kOriginalFolder, 0}},
        ReadCase{"format beyond 32 bits", "[Setup]\nOutputFormat=99999999999\n", {"", OO::kOriginalFolder, 0}},
        ReadCase{"format outside the list kept", "[Setup]\nOutputFormat=12\n", {"", OO::kOriginalFolder, 12}},
        ReadCase{"negative format kept", "[Setup]\nOutputFormat=-1\n", {"", OO::kOriginalFolder, -1}},
        ReadCase{"keys of another section", "[Other]\nOutputDir=/no\nOutputFormat=4\n[Setup]\nOutputOption=1\n",
                 {"", OO::kToFolder, 0}},
        ReadCase{"only the first Setup section", "[Setup]\nOutputFormat=5\n[Setup]\nOutputFormat=6\nOutputDir=/2\n",
                 {"", OO::kOriginalFolder, 5}},
        ReadCase{"quoted folder keeps its blanks", "[Setup]\nOutputDir=\"  /lead \"\n", {"  /lead ", OO::kOriginalFolder, 0}},
        ReadCase{"comment and junk lines", "; note\n[Setup]\n;OutputFormat=3\njunk line\nOutputFormat=8\n",
                 {"", OO::kOriginalFolder, 8}},
        ReadCase{"byte-order mark", "\xEF\xBB\xBF[Setup]\r\nOutputDir=/bom\r\n", {"/bom", OO::kOriginalFolder, 0}},
        ReadCase{"UTF-8 folder", "[Setup]\nOutputDir=/home/zo\xC3\xAB/\xE5\x9B\xBE\n",
                 {"/home/zo\xC3\xAB/\xE5\x9B\xBE", OO::kOriginalFolder, 0}},
        ReadCase{"one-byte code page folder", "[Setup]\nOutputDir=/caf\xE9\n", {"/caf\xC3\xA9", OO::kOriginalFolder, 0}},
        ReadCase{"binary garbage", std::string("\x00\xFF\x13[\x01=\n\x89PNG", 11), {}},
        ReadCase{"empty file", "", {}},
        ReadCase{"section without keys", "[Setup]\n", {}}),
    [](const auto& info) {
      // Parameter names may hold only letters, digits and underscores, so "as written" becomes
      // "as_written" and "UTF-8 folder" becomes "UTF_8_folder".
      std::string n = info.param.label;
      for (char& c : n)
        if (!std::isalnum(static_cast<unsigned char>(c))) c = '_';
      return n;
    });

TEST_F(SetupFixture, UnreadableFilesGiveTheStartValues) {
  // A folder at the file's path cannot be read as a file.
  fs::create_directories(where.beside_program);  // a folder named Setup.ini
  EXPECT_EQ(ReadSetup(where), SetupChoices{});
  fs::remove(where.beside_program);
  // `2 << 20` is 2 MiB of ';'. The whole file is refused even though its Setup section comes
  // first, so `OutputFormat=3` is never seen.
  Put(where.beside_program, "[Setup]\nOutputFormat=3\n" + std::string(2 << 20, ';'));
  EXPECT_EQ(ReadSetup(where), SetupChoices{}) << "a file of megabytes is not read";
}

TEST_F(SetupFixture, WritesTheThreeKeysInOrderAsUtf8WithCrLf) {
  const SetupChoices c{"/home/zo\xC3\xAB/out", OO::kToFolder, 2};
  SetupWriteResult r = WriteSetup(where, c);
  ASSERT_TRUE(r.ok) << r.error;
  EXPECT_EQ(r.written_to, where.beside_program);
  // The section, then `OutputDir`, `OutputOption` and `OutputFormat` in that order, each ended by
  // CR LF, with the UTF-8 folder bytes unchanged.
  EXPECT_EQ(Slurp(where.beside_program),
            "[Setup]\r\nOutputDir=/home/zo\xC3\xAB/out\r\nOutputOption=1\r\nOutputFormat=2\r\n");
  EXPECT_FALSE(fs::exists(where.user_config)) << "no user's copy while the program's folder takes the file";
  EXPECT_EQ(ReadSetup(where), c);

  // Blanks at the ends of a folder name survive the round trip.
  const SetupChoices blanks{"  /spaced ", OO::kOriginalFolder, 0};
  ASSERT_TRUE(WriteSetup(where, blanks).ok);
  EXPECT_EQ(ReadSetup(where), blanks);
  // `kOriginalFolder` is written as 0.
  EXPECT_NE(Slurp(where.beside_program).find("OutputOption=0\r\n"), std::string::npos);
}

TEST_F(SetupFixture, RewriteKeepsEverythingElse) {
  Put(where.beside_program,
      "; written by hand\n[Window]\nLeft=10\n\n[setup]\nOutputFormat=5\nExtra=keep me\n\n[Last]\nA=1\n");
  ASSERT_TRUE(WriteSetup(where, {"/new", OO::kToFolder, 3}).ok);
  // The section is found without regard to case. `OutputFormat` is replaced where it stands, and
  // the two missing keys are added at the end of that section, before its blank line. Every line
  // end in the file becomes CR LF, while comments and other sections stay as they were.
  EXPECT_EQ(Slurp(where.beside_program),
            "; written by hand\r\n[Window]\r\nLeft=10\r\n\r\n[setup]\r\nOutputFormat=3\r\nExtra=keep me\r\n"
            "OutputDir=/new\r\nOutputOption=1\r\n\r\n[Last]\r\nA=1\r\n");
}

TEST_F(SetupFixture, FolderWithALineBreakLeavesTheOldFolder) {
  ASSERT_TRUE(WriteSetup(where, {"/old", OO::kToFolder, 1}).ok);
  ASSERT_TRUE(WriteSetup(where, {"/evil\nOutputFormat=7", OO::kOriginalFolder, 4}).ok);
  // The folder with a line break is not stored, so no `OutputFormat=7` line can appear. The other
  // two choices are still saved, which gives format 4 and the original-folder option.
  EXPECT_EQ(ReadSetup(where), (SetupChoices{"/old", OO::kOriginalFolder, 4}));
}

// Folders cannot be created below a file, whatever the user's permissions, so writing beside the
// program fails and the user's copy is tried.
TEST_F(SetupFixture, UnwritableProgramFolderFallsBackToTheUsersCopy) {
  // A program folder that cannot hold a file, whoever runs the test: its parent is a file.
  Put(root + "/blocked", "not a folder");
  where.beside_program = root + "/blocked/Setup.ini";
  const SetupChoices c{"/srv/pics", OO::kToFolder, 8};
  SetupWriteResult r = WriteSetup(where, c);
  ASSERT_TRUE(r.ok) << r.error;
  EXPECT_EQ(r.written_to, where.user_config);
  // The user's copy gets the same exact text as the program's copy would.
  EXPECT_EQ(Slurp(where.user_config), "[Setup]\r\nOutputDir=/srv/pics\r\nOutputOption=1\r\nOutputFormat=8\r\n");
  EXPECT_EQ(ReadSetup(where), c) << "the next showing restores the choices";
}

// The program's file is checked before the user's copy is pointed below it, so both paths end up
// below an existing file.
TEST_F(SetupFixture, NowhereToWriteIsReportedAndChangesNothing) {
  Put(where.beside_program, "[Setup]\r\nOutputFormat=3\r\n");
  where.user_config = root + "/opt/Framewell/Setup.ini/Setup.ini";  // below a file
  const std::string before = Slurp(where.beside_program);
  where.beside_program = root + "/opt/Framewell/Setup.ini/x/Setup.ini";
  SetupWriteResult r = WriteSetup(where, {"/a", OO::kToFolder, 1});
  EXPECT_FALSE(r.ok);
  // The path reported is the user's copy, the last place tried.
  EXPECT_EQ(r.failed_path, where.user_config);
  EXPECT_FALSE(r.error.empty());
  // The existing file at the old program path keeps its bytes.
  EXPECT_EQ(Slurp(root + "/opt/Framewell/Setup.ini"), before);

  // With no user's copy to fall back to, the failure names the program's path.
  SetupLocations no_home{root + "/opt/Framewell/Setup.ini/y/Setup.ini", ""};
  r = WriteSetup(no_home, {});
  EXPECT_FALSE(r.ok);
  EXPECT_EQ(r.failed_path, no_home.beside_program);
}

TEST_F(SetupFixture, UsersCopyIsReadLastKeyByKeyAndKeptUpToDate) {
  Put(where.beside_program, "[Setup]\r\nOutputDir=/shipped\r\nOutputFormat=3\r\n");
  Put(where.user_config, "[Setup]\r\nOutputFormat=5\r\n");
  // The user's copy is read after the program's file and overrides only the keys it holds. The
  // folder comes from the shipped file and the format comes from the user's copy.
  EXPECT_EQ(ReadSetup(where), (SetupChoices{"/shipped", OO::kOriginalFolder, 5}));

  // Once the program's folder takes the choices, the user's copy must not hide them.
  const SetupChoices c{"/mine", OO::kToFolder, 7};
  // The user's copy still says 5, yet the next read must give 7, so this write has to bring the
  // user's copy into line as well.
  ASSERT_TRUE(WriteSetup(where, c).ok);
  EXPECT_EQ(ReadSetup(where), c);
  EXPECT_EQ(ReadSetup({where.beside_program, ""}), c);
}

// Both variables are saved and restored, because the test changes the process environment for
// every later test.
TEST(SetupLocations, UserCopyFollowsTheConfigHome) {
  const char* old_xdg = std::getenv("XDG_CONFIG_HOME");
  const char* old_home = std::getenv("HOME");
  const std::string keep_xdg = old_xdg ? old_xdg : "", keep_home = old_home ? old_home : "";

  setenv("HOME", "/home/ann", 1);
  setenv("XDG_CONFIG_HOME", "/cfg/", 1);
  EXPECT_EQ(DefaultSetupLocations("/opt/fw/").beside_program, "/opt/fw/Setup.ini");
  // The program folder's path is joined the same way with or without a trailing slash.
  EXPECT_EQ(DefaultSetupLocations("/opt/fw").beside_program, "/opt/fw/Setup.ini");
  // The trailing slash of `XDG_CONFIG_HOME` does not double up in the path.
  EXPECT_EQ(DefaultSetupLocations("/opt/fw/").user_config, "/cfg/Framewell/Setup.ini");
  setenv("XDG_CONFIG_HOME", "relative/cfg", 1);  // ignored, as the base directory rules say
  EXPECT_EQ(DefaultSetupLocations("/opt/fw/").user_config, "/home/ann/.config/Framewell/Setup.ini");
  unsetenv("XDG_CONFIG_HOME");
  EXPECT_EQ(DefaultSetupLocations("/opt/fw/").user_config, "/home/ann/.config/Framewell/Setup.ini");
  unsetenv("HOME");
  // With neither variable set there is no user's copy, shown as an empty path.
  EXPECT_EQ(DefaultSetupLocations("/opt/fw/").user_config, "");

  if (old_xdg) setenv("XDG_CONFIG_HOME", keep_xdg.c_str(), 1);
  if (old_home) setenv("HOME", keep_home.c_str(), 1);
}

// Files that cannot be read whole as UTF-8 text: saving must leave every byte of
// them and put the choices into the user's copy, which is then what is read.
TEST_F(SetupFixture, FileThatCannotBeKeptWholeIsLeftAloneAndTheUsersCopyTakesTheChoices) {
  // Each case covers something that can be read but not rewritten whole: too large, not UTF-8, or
  // UTF-16.
  struct Case {
    const char* what;
    std::string bytes;
  } cases[] = {
      {"over 1 MiB with another section",
       "[Other]\r\nKeep=" + std::string((1 << 20) + 16, 'x') + "\r\n[Setup]\r\nOutputFormat=3\r\n"},
      {"Latin-1", "[Setup]\r\nOutputDir=/caf\xE9\r\n[Mine]\r\nNote=d\xE9j\xE0 vu\r\n"},
      {"UTF-16 with its mark", std::string("\xFF\xFE[\0S\0e\0t\0u\0p\0]\0\r\0\n\0", 20)},
      {"UTF-16 without a mark", std::string("[\0S\0e\0t\0u\0p\0]\0\r\0\n\0", 18)},
  };
  const SetupChoices c{"/srv/new", OO::kToFolder, 4};
  for (const Case& k : cases) {
    SCOPED_TRACE(k.what);
    // The user's copy is removed for each case, so each write has to create it again.
    fs::remove(where.user_config);
    Put(where.beside_program, k.bytes);
    const SetupWriteResult r = WriteSetup(where, c);
    ASSERT_TRUE(r.ok) << r.error;
    EXPECT_EQ(r.written_to, where.user_config);
    EXPECT_EQ(Slurp(where.beside_program), k.bytes);
    // The choices come back because the user's copy is read last.
    EXPECT_EQ(ReadSetup(where), c);
  }
}

// A leading UTF-8 byte-order mark stays in front of the rewritten text.
TEST_F(SetupFixture, RewriteKeepsAByteOrderMark) {
  Put(where.beside_program, "\xEF\xBB\xBF[Setup]\r\nOutputDir=/a\r\n");
  ASSERT_TRUE(WriteSetup(where, {"/b", OO::kToFolder, 2}).ok);
  EXPECT_EQ(Slurp(where.beside_program),
            "\xEF\xBB\xBF[Setup]\r\nOutputDir=/b\r\nOutputOption=1\r\nOutputFormat=2\r\n");
}

// Clearing `program_folder_is_users` marks the folder as the system's even though this test can
// write it.
TEST_F(SetupFixture, SystemCopyNeverWritesBesideItself) {
  // A folder the program could write (root writes /usr), marked as the system's.
  where.program_folder_is_users = false;
  Put(where.beside_program, "[Setup]\r\nOutputDir=/admin-default\r\n");
  const std::string before = Slurp(where.beside_program);
  const SetupChoices c{"/mine", OO::kToFolder, 5};
  const SetupWriteResult r = WriteSetup(where, c);
  ASSERT_TRUE(r.ok) << r.error;
  EXPECT_EQ(r.written_to, where.user_config);
  EXPECT_EQ(Slurp(where.beside_program), before);
  EXPECT_EQ(ReadSetup(where), c);

  // With the system file gone, a write still goes only to the user's copy.
  fs::remove(where.beside_program);
  ASSERT_TRUE(WriteSetup(where, c).ok);
  EXPECT_FALSE(fs::exists(where.beside_program)) << "nothing is created beside a system copy";
}

TEST(SetupLocations, OnlyAFolderOfTheUsersOwnKeepsTheFileBesideTheProgram) {
  QTemporaryDir tmp;
  const std::string own = tmp.path().toStdString() + "/own";
  const std::string other = tmp.path().toStdString() + "/other";
  fs::create_directories(own);
  fs::create_directories(other);
  // Someone else's folder: for root, one given to "nobody"; for anyone else, the
  // root-owned top of the file system stands in.
  const bool root = ::geteuid() == 0;
  // Only root can give a folder away; 65534 is used as another owner's user and group.
  if (root) {
    ASSERT_EQ(::chown(other.c_str(), 65534, 65534), 0);
  }
  struct Case {
    std::string dir;
    bool users;
  } cases[] = {
      {own + "/", true},
      {root ? other + "/" : std::string("/"), false},
      {"/usr/lib/framewell/", false},  // the package's folder, also when root runs it
      {"/usr/bin/", false},
      {tmp.path().toStdString() + "/missing/", false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(DefaultSetupLocations(c.dir).program_folder_is_users, c.users) << c.dir;
  }
}
