/*
 * Tells whether a path is a regular file, and opens one without hanging on it. KindOf turns a stat
 * mode into the reason text that both functions report. NotARegularFile goes through stat, so
 * links are followed. OpenRegularFile opens without blocking, checks the opened descriptor itself,
 * and only then restores blocking reads and writes.
 */
#include "platform/regular_file.h"

#include <cerrno>
#include <cstring>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace fw::platform {
namespace {

// Empty only for a regular file, so callers test the result with empty().
std::string KindOf(mode_t mode) {
  if (S_ISREG(mode)) return {};
  if (S_ISFIFO(mode)) return "a FIFO, not a regular file";
  if (S_ISDIR(mode)) return "a folder, not a regular file";
  if (S_ISSOCK(mode)) return "a socket, not a regular file";
  if (S_ISCHR(mode) || S_ISBLK(mode)) return "a device, not a regular file";
  return "not a regular file";
}

}  // namespace

std::string NotARegularFile(const std::string& path) {
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0) return std::strerror(errno);
  return KindOf(st.st_mode);
}

int OpenRegularFile(const std::string& path, int flags, std::string& error) {
  const int fd = ::open(path.c_str(), flags | O_NONBLOCK | O_NOCTTY | O_CLOEXEC, 0666);
  if (fd < 0) {
    // A FIFO opened for writing with no reader says ENXIO; say what it is instead.
    struct stat st {};
    error = errno == ENXIO && ::stat(path.c_str(), &st) == 0 ? KindOf(st.st_mode) : std::strerror(errno);
    return -1;
  }
  struct stat st {};
  // The descriptor is checked rather than the path, so the file judged is the very one opened,
  // even if the path is swapped between open and check.
  if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    error = ::fstat(fd, &st) == 0 ? KindOf(st.st_mode) : std::strerror(errno);
    ::close(fd);
    return -1;
  }
  ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK);
  return fd;
}

}  // namespace fw::platform
