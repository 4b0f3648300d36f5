/*
 * Collects written bytes in a buffer of one MiB and hands them to an unnamed work file, or to a
 * named one unlinked at once. Writes append at size_ with pwrite, and reads follow read_at_ with
 * pread, so the two offsets are independent. Rewind and Read drain the buffer first, so reading
 * sees every byte written so far.
 */
#include "platform/spool_file.h"

#include "platform/atomic_file.h"

#include <fcntl.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <QDir>
#include <cerrno>
#include <cstring>
#include <stdexcept>

namespace fw::platform {
namespace {

constexpr std::size_t kBufferBytes = std::size_t{1} << 20;

[[noreturn]] void Fail(const std::string& what, int err) {
  throw FileSystemError(what + ": " + std::strerror(err), err);
}

}  // namespace

uint64_t FreeBytes(const std::string& folder) {
  struct statvfs st {};
  // An empty folder means the current one. The result is the blocks left to unprivileged users
  // times the fragment size.
  if (::statvfs(folder.empty() ? "." : folder.c_str(), &st) != 0) return UINT64_MAX;
  return static_cast<uint64_t>(st.f_bavail) * st.f_frsize;
}

std::string TemporaryFolder() { return QDir::tempPath().toStdString(); }

SpoolFile::SpoolFile(const std::string& folder) {
  std::string dir = folder.empty() ? TemporaryFolder() : folder;
  if (dir.empty()) dir = ".";
#ifdef O_TMPFILE
  // fd_ stays -1 when O_TMPFILE is missing or refused, which leads into the fallback below.
  fd_ = ::open(dir.c_str(), O_TMPFILE | O_RDWR | O_CLOEXEC, 0600);
#endif
  if (fd_ < 0) {
    // File systems without unnamed files: a named one, unlinked at once.
    std::string name = dir + "/.framewell-work.XXXXXX";
    fd_ = ::mkostemp(name.data(), O_CLOEXEC);
    if (fd_ < 0) Fail("Cannot make a work file in \"" + dir + "\"", errno);
    ::unlink(name.c_str());
  }
  buffer_.reserve(kBufferBytes);
}

SpoolFile::~SpoolFile() {
  if (fd_ >= 0) ::close(fd_);
}

void SpoolFile::Drain() {
  const char* p = buffer_.data();
  std::size_t left = buffer_.size();
  while (left > 0) {
    ssize_t n = ::pwrite(fd_, p, left, static_cast<off_t>(size_));
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      // pwrite returning 0 is reported as a full disk. The buffer is emptied before throwing, so
      // the unwritten bytes are dropped rather than retried on the next call.
      int err = n < 0 ? errno : ENOSPC;
      buffer_.clear();
      Fail("Cannot write the work file", err);
    }
    p += n;
    left -= static_cast<std::size_t>(n);
    size_ += static_cast<uint64_t>(n);
  }
  buffer_.clear();
}

void SpoolFile::Write(const void* data, std::size_t size) {
  // Example: with 900 KiB buffered, a 200 KiB write would pass 1 MiB, so the buffer is drained
  // first and the 200 KiB is then buffered.
  if (buffer_.size() + size > kBufferBytes) Drain();
  // A write of 1 MiB or more is never kept in memory; it goes to the file at once.
  if (size >= kBufferBytes) {
    buffer_.assign(static_cast<const char*>(data), size);
    Drain();
    return;
  }
  buffer_.append(static_cast<const char*>(data), size);
}

void SpoolFile::Rewind() {
  Drain();
  read_at_ = 0;
}

void SpoolFile::Read(void* data, std::size_t size) {
  if (!buffer_.empty()) Drain();
  auto* p = static_cast<char*>(data);
  while (size > 0) {
    ssize_t n = ::pread(fd_, p, size, static_cast<off_t>(read_at_));
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) Fail("Cannot read the work file", errno);
    // A zero-byte read means the file ended before `size` bytes were read, so this is an error
    // with no errno.
    if (n == 0) throw std::runtime_error("Cannot read the work file: it ends too soon");
    p += n;
    size -= static_cast<std::size_t>(n);
    read_at_ += static_cast<uint64_t>(n);
  }
}

}  // namespace fw::platform
