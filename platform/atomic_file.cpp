#include "platform/atomic_file.h"

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <stdexcept>
#include <sys/stat.h>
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

// The temporary files now open, for RemoveAllTemporaries: fixed slots, so a signal
// handler can read them without allocating or locking.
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

}  // namespace

void AtomicFile::RemoveAllTemporaries() {
  for (Slot& s : g_slots)
    if (s.state.load(std::memory_order_acquire) == kReady) ::unlink(s.path);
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
  // A dot file in the same folder: hidden from file managers while it is written.
  std::string pattern = dir_of(target_) + "/." + base_of(target_) + ".XXXXXX";
  std::string buf = pattern;
  int fd = ::mkstemp(buf.data());
  if (fd < 0) fail("Cannot create a file beside", target_, errno);
  // Keep the permissions a newly created file would get, not mkstemp's 0600.
  mode_t mask = ::umask(0);
  ::umask(mask);
  struct stat st {};
  mode_t mode = (::stat(target_.c_str(), &st) == 0) ? (st.st_mode & 07777) : (0666 & ~mask);
  ::fchmod(fd, mode);
  ::close(fd);
  temp_ = buf;
  slot_ = Register(temp_);
}

AtomicFile::~AtomicFile() {
  if (!committed_ && !temp_.empty()) ::unlink(temp_.c_str());
  Unregister(slot_);
}

void AtomicFile::commit() {
  int fd = ::open(temp_.c_str(), O_RDONLY);
  if (fd >= 0) {
    ::fsync(fd);
    ::close(fd);
  }
  if (::rename(temp_.c_str(), target_.c_str()) != 0) {
    int err = errno;
    ::unlink(temp_.c_str());
    temp_.clear();
    fail("Cannot write", target_, err);
  }
  committed_ = true;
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
