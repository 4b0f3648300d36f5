#include "platform/atomic_file.h"

#include <atomic>
#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <random>
#include <set>
#include <stdexcept>

#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

namespace fw::platform {
namespace {

std::string dir_of(const std::string& path) {
  auto slash = path.find_last_of('/');
  if (slash == std::string::npos) return ".";
  if (slash == 0) return "/";
  return path.substr(0, slash);
}

std::string base_of(const std::string& path) {
  auto slash = path.find_last_of('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

[[noreturn]] void fail(const std::string& what, const std::string& path, int err) {
  throw FileSystemError(what + " \"" + path + "\": " + std::strerror(err), err);
}

// A named temporary file is ".NAME" + kMark + six characters: hidden from file
// managers, and told apart from anything a user would name a file, so a later run
// can remove what a killed one left.
constexpr char kMark[] = ".framewell-";
constexpr size_t kRandom = 6;
constexpr time_t kStaleSeconds = 60;

bool IsOurTemporaryName(const std::string& name) {
  const size_t mark = sizeof kMark - 1;
  if (name.size() < 1 + mark + kRandom || name[0] != '.') return false;
  if (name.compare(name.size() - kRandom - mark, mark, kMark) != 0) return false;
  for (size_t i = name.size() - kRandom; i < name.size(); ++i)
    if (!std::isalnum(static_cast<unsigned char>(name[i]))) return false;
  return true;
}

std::string RandomSuffix() {
  static const char kChars[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
  thread_local std::mt19937_64 gen{std::random_device{}() ^ static_cast<uint64_t>(::getpid())};
  std::string s(kRandom, 'x');
  for (char& c : s) c = kChars[gen() % (sizeof kChars - 1)];
  return s;
}

// The temporary files now open under a name, for RemoveAllTemporaries: fixed slots,
// so a signal handler can read them without allocating or locking.
constexpr int kSlots = 32;
enum : int { kFree, kFilling, kReady };
struct Slot {
  std::atomic<int> state{kFree};
  char path[4096] = {};
};
Slot g_slots[kSlots];

int Register(const std::string& path) {
  if (path.size() >= sizeof g_slots[0].path) return -1;
  for (int i = 0; i < kSlots; ++i) {
    int expected = kFree;
    if (!g_slots[i].state.compare_exchange_strong(expected, kFilling, std::memory_order_acquire)) continue;
    std::memcpy(g_slots[i].path, path.c_str(), path.size() + 1);
    g_slots[i].state.store(kReady, std::memory_order_release);
    return i;
  }
  return -1;
}

void Unregister(int slot) {
  if (slot >= 0) g_slots[slot].state.store(kFree, std::memory_order_release);
}

// The permissions the target keeps, or those a newly created file would get.
mode_t ModeFor(const std::string& target) {
  mode_t mask = ::umask(0);
  ::umask(mask);
  struct stat st {};
  return ::stat(target.c_str(), &st) == 0 ? (st.st_mode & 07777) : (0666 & ~mask);
}

// Gives the temporary file a fresh hidden name beside the target (by linking the
// unnamed file there, or by creating it); returns the name. Throws on failure.
std::string NewName(const std::string& target, int unnamed_fd, const std::string& unnamed_path, int& fd_out) {
  const std::string stem = dir_of(target) + "/." + base_of(target) + kMark;
  for (int attempt = 0; attempt < 100; ++attempt) {
    std::string name = stem + RandomSuffix();
    if (unnamed_fd >= 0) {
      if (::linkat(AT_FDCWD, unnamed_path.c_str(), AT_FDCWD, name.c_str(), AT_SYMLINK_FOLLOW) == 0) return name;
    } else {
      fd_out = ::open(name.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
      if (fd_out >= 0) return name;
    }
    if (errno != EEXIST) fail(unnamed_fd >= 0 ? "Cannot write" : "Cannot create a file beside", target, errno);
  }
  fail("Cannot create a file beside", target, EEXIST);
}

}  // namespace

void AtomicFile::RemoveAllTemporaries() {
  for (Slot& s : g_slots)
    if (s.state.load(std::memory_order_acquire) == kReady) ::unlink(s.path);
}

int AtomicFile::RemoveStaleTemporaries(const std::string& folder) {
  const int dir = ::open(folder.empty() ? "." : folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (dir < 0) return 0;
  DIR* d = ::fdopendir(::dup(dir));
  int removed = 0;
  const time_t now = ::time(nullptr);
  while (d) {
    const dirent* e = ::readdir(d);
    if (!e) break;
    const std::string name = e->d_name;
    if (!IsOurTemporaryName(name)) continue;
    const int fd = ::openat(dir, name.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) continue;
    struct stat held {}, now_named {};
    // A writer holds its file locked for as long as it lives; the age covers the
    // moment between its creating the file and locking it.
    if (::fstat(fd, &held) == 0 && S_ISREG(held.st_mode) && held.st_uid == ::geteuid() &&
        now - held.st_mtime > kStaleSeconds && ::flock(fd, LOCK_EX | LOCK_NB) == 0 &&
        ::fstatat(dir, name.c_str(), &now_named, AT_SYMLINK_NOFOLLOW) == 0 && now_named.st_ino == held.st_ino &&
        now_named.st_dev == held.st_dev && ::unlinkat(dir, name.c_str(), 0) == 0)
      ++removed;
    ::close(fd);
  }
  if (d) ::closedir(d);
  ::close(dir);
  return removed;
}

bool FileSystemError::destination_unusable() const {
  switch (error_number_) {
    case ENOSPC:
    case EDQUOT:
    case EROFS:
    case EACCES:
    case EPERM:
    case ENOENT:
    case ENOTDIR:
    case EIO:
      return true;
    default:
      return false;
  }
}

AtomicFile::AtomicFile(std::string target) : target_(std::move(target)) {
  const std::string dir = dir_of(target_);
  const mode_t mode = ModeFor(target_);
#ifdef O_TMPFILE
  fd_ = ::open(dir.c_str(), O_TMPFILE | O_RDWR | O_CLOEXEC, 0600);
  if (fd_ >= 0) {
    // Writers open the file by name: its entry under /proc names it while it has
    // no name of its own. Without /proc the named way is taken.
    temp_ = "/proc/self/fd/" + std::to_string(fd_);
    if (::access(temp_.c_str(), W_OK) == 0) {
      ::fchmod(fd_, mode);
      unnamed_ = true;
      return;
    }
    ::close(fd_);
    fd_ = -1;
    temp_.clear();
  } else if (errno == EACCES || errno == EROFS || errno == ENOSPC || errno == EDQUOT || errno == ENOENT ||
             errno == ENOTDIR) {
    fail("Cannot create a file beside", target_, errno);
  }
#endif
  // A file system without unnamed files: a hidden named one, locked while it is
  // written so another run never takes it for one a killed program left.
  static std::mutex cleaned_mutex;
  static std::set<std::string> cleaned;
  {
    std::lock_guard<std::mutex> lock(cleaned_mutex);
    if (cleaned.insert(dir).second) RemoveStaleTemporaries(dir);
  }
  temp_ = NewName(target_, -1, {}, fd_);
  ::flock(fd_, LOCK_EX | LOCK_NB);
  ::fchmod(fd_, mode);
  slot_ = Register(temp_);
}

AtomicFile::~AtomicFile() {
  if (!committed_ && !unnamed_ && !temp_.empty()) ::unlink(temp_.c_str());
  Unregister(slot_);
  if (fd_ >= 0) ::close(fd_);
}

void AtomicFile::commit() {
  ::fsync(fd_);
  if (unnamed_)
    CommitUnnamed();
  else
    CommitNamed();
  committed_ = true;
}

bool AtomicFile::commit_new() {
  ::fsync(fd_);
  // A hard link never replaces: it fails on a taken name, whatever holds it.
  if (::linkat(AT_FDCWD, temp_.c_str(), AT_FDCWD, target_.c_str(), unnamed_ ? AT_SYMLINK_FOLLOW : 0) != 0)
    return false;
  if (!unnamed_) {
    ::unlink(temp_.c_str());
    Unregister(slot_);
    slot_ = -1;
  }
  committed_ = true;
  return true;
}

void AtomicFile::CommitUnnamed() {
  // Where no file is in the way, the finished file takes the target's name at once.
  if (::linkat(AT_FDCWD, temp_.c_str(), AT_FDCWD, target_.c_str(), AT_SYMLINK_FOLLOW) == 0) return;
  if (errno != EEXIST) fail("Cannot write", target_, errno);
  // An existing target is replaced in one step: the file gets a hidden name for
  // the moment of the rename over it.
  int unused = -1;
  const std::string named = NewName(target_, fd_, temp_, unused);
  slot_ = Register(named);
  const int err = ::rename(named.c_str(), target_.c_str()) == 0 ? 0 : errno;
  if (err) ::unlink(named.c_str());
  Unregister(slot_);
  slot_ = -1;
  if (err) fail("Cannot write", target_, err);
}

void AtomicFile::CommitNamed() {
  if (::rename(temp_.c_str(), target_.c_str()) != 0) {
    int err = errno;
    ::unlink(temp_.c_str());
    temp_.clear();
    fail("Cannot write", target_, err);
  }
  Unregister(slot_);
  slot_ = -1;
}

void write_file_atomically(const std::string& target, const void* data, std::size_t size) {
  AtomicFile file(target);
  FILE* f = std::fopen(file.temp_path().c_str(), "wb");
  if (!f) fail("Cannot write", target, errno);
  std::size_t written = size ? std::fwrite(data, 1, size, f) : 0;
  int err = (written == size) ? 0 : (errno ? errno : EIO);
  if (std::fclose(f) != 0 && err == 0) err = errno ? errno : EIO;
  if (err) fail("Cannot write", target, err);
  file.commit();
}

}  // namespace fw::platform
