// Replacing files: a writer killed at any point leaves the target as it was and no
// file of its own; a finished one replaces the target keeping its permissions; and
// what a killed writer left on a file system without unnamed files is cleaned up
// without touching anything a live writer or the user holds.
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include "platform/atomic_file.h"
#include "platform/regular_file.h"

namespace fs = std::filesystem;
using fw::platform::AtomicFile;

namespace {

class Folder : public ::testing::Test {
 protected:
  void SetUp() override {
    char name[] = "/tmp/fw-atomic-XXXXXX";
    ASSERT_NE(::mkdtemp(name), nullptr);
    dir = name;
  }
  void TearDown() override { fs::remove_all(dir); }
  std::string Path(const std::string& name) const { return dir + "/" + name; }
  std::set<std::string> Entries() const {
    std::set<std::string> out;
    for (const auto& e : fs::directory_iterator(dir)) out.insert(e.path().filename().string());
    return out;
  }
  static std::string Read(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
  }
  static void Write(const std::string& path, const std::string& text) {
    std::ofstream(path, std::ios::binary) << text;
  }
  std::string dir;
};

}  // namespace

// A writer killed (SIGKILL: no destructor, no handler) while it writes, or after it
// wrote everything but before it committed: the target keeps its bytes, or stays
// absent, and nothing else is in the folder.
TEST_F(Folder, AKilledWriterLeavesNothingBehind) {
  struct Case {
    const char* name;
    bool target_exists;
    bool closed;  // the writer finished writing and closed its file
  };
  for (const Case& c : {Case{"new, mid-write", false, false}, Case{"existing, mid-write", true, false},
                        Case{"existing, written", true, true}}) {
    SCOPED_TRACE(c.name);
    const std::string target = Path("film.gif");
    fs::remove(target);
    if (c.target_exists) Write(target, "the user's own film");
    const pid_t pid = ::fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
      auto* file = new AtomicFile(target);  // never destroyed: the process dies first
      FILE* f = std::fopen(file->temp_path().c_str(), "wb");
      if (!f) ::_exit(2);
      std::fputs("GIF89a half a film", f);
      if (c.closed)
        std::fclose(f);
      else
        std::fflush(f);
      ::raise(SIGKILL);
      ::_exit(3);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(pid, &status, 0), pid);
    ASSERT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL) << status;
    EXPECT_EQ(Entries(), c.target_exists ? std::set<std::string>{"film.gif"} : std::set<std::string>{});
    if (c.target_exists) {
      EXPECT_EQ(Read(target), "the user's own film");
    }
  }
}

// A committed file takes the target's place whole, with the target's permissions,
// or those of a new file; an uncommitted one is dropped.
TEST_F(Folder, CommitReplacesWholeKeepingPermissions) {
  const mode_t mask = ::umask(022);
  struct Case {
    const char* name;
    bool exists;
    mode_t mode;  // of the existing target
    bool commit;
    const char* after;
    mode_t mode_after;
  };
  const Case cases[] = {
      {"new", false, 0, true, "new bytes", 0644},
      {"existing", true, 0640, true, "new bytes", 0640},
      {"abandoned", true, 0600, false, "old bytes", 0600},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string target = Path(std::string(c.name) + ".png");
    if (c.exists) {
      Write(target, "old bytes");
      ::chmod(target.c_str(), c.mode);
    }
    {
      AtomicFile file(target);
      Write(file.temp_path(), "new bytes");
      if (c.commit) file.commit();
    }
    EXPECT_EQ(Read(target), c.after);
    struct stat st {};
    ASSERT_EQ(::stat(target.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, c.mode_after);
  }
  EXPECT_EQ(Entries(), (std::set<std::string>{"new.png", "existing.png", "abandoned.png"}));
  ::umask(mask);
}

// Named temporary files of this program older than a minute go unless a writer
// holds them; anything else stays.
TEST_F(Folder, StaleTemporariesOfThisProgramAloneAreRemoved) {
  struct Case {
    const char* name;
    int age_seconds;
    bool held;
    bool stays;
  };
  const Case cases[] = {
      {".film.gif.framewell-Ab12Cd", 600, false, false},  // left by a killed run
      {".film.gif.framewell-Zz99Yy", 5, false, true},     // just made
      {".still.png.framewell-Qq11Ww", 600, true, true},   // a live writer's
      {".notes.txt.backup", 600, false, true},            // the user's own
      {".film.gif.framewell-short", 600, false, true},    // not a name this program makes
      {"film.gif.framewell-Ab12Cd", 600, false, true},    // not hidden
  };
  std::vector<int> held;
  for (const Case& c : cases) {
    Write(Path(c.name), "bytes");
    const struct timespec times[2] = {{::time(nullptr) - c.age_seconds, 0}, {::time(nullptr) - c.age_seconds, 0}};
    ::utimensat(AT_FDCWD, Path(c.name).c_str(), times, 0);
    if (c.held) {
      held.push_back(::open(Path(c.name).c_str(), O_RDONLY));
      ASSERT_EQ(::flock(held.back(), LOCK_EX), 0);
    }
  }
  EXPECT_EQ(AtomicFile::RemoveStaleTemporaries(dir), 1);
  for (const Case& c : cases) EXPECT_EQ(fs::exists(Path(c.name)), c.stays) << c.name;
  for (int fd : held) ::close(fd);
}

// Opening for reading or appending refuses what is not a regular file, at once.
TEST_F(Folder, OnlyRegularFilesAreOpened) {
  ASSERT_EQ(::mkfifo(Path("pipe").c_str(), 0600), 0);
  fs::create_directory(Path("folder"));
  Write(Path("file"), "x");
  struct Case {
    const char* name;
    int flags;
    const char* says;  // empty: opened
  };
  const Case cases[] = {
      {"pipe", O_RDONLY, "a FIFO, not a regular file"},
      {"pipe", O_WRONLY | O_CREAT | O_APPEND, "a FIFO, not a regular file"},
      {"folder", O_RDONLY, "a folder, not a regular file"},
      {"file", O_RDONLY, ""},
      {"new", O_WRONLY | O_CREAT | O_APPEND, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.name) + " " + std::to_string(c.flags));
    std::string error;
    const int fd = fw::platform::OpenRegularFile(Path(c.name), c.flags, error);
    EXPECT_EQ(fd >= 0, std::string(c.says).empty()) << error;
    EXPECT_EQ(error, c.says);
    if (fd >= 0) ::close(fd);
  }
}
