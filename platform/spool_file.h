// Work files for data too large to keep in memory: an unnamed temporary file that
// no one else can see and that vanishes with its last descriptor, so nothing is
// left behind however the program ends.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace fw::platform {

// Bytes an unprivileged user may still write on the file system of `folder`;
// UINT64_MAX when that cannot be told.
uint64_t FreeBytes(const std::string& folder);
// The system's temporary folder, where a work file goes when no folder is named.
std::string TemporaryFolder();

class SpoolFile {
 public:
  // An empty work file on the file system of `folder` (the system's temporary
  // folder when empty). Throws std::runtime_error with the reason when none can be
  // made there.
  explicit SpoolFile(const std::string& folder = {});
  ~SpoolFile();
  SpoolFile(const SpoolFile&) = delete;
  SpoolFile& operator=(const SpoolFile&) = delete;

  // Appends at the end. Throws std::runtime_error with the reason (a full disk, for
  // example).
  void Write(const void* data, std::size_t size);
  // Reading starts again at the beginning (writing still appends).
  void Rewind();
  // Reads exactly `size` bytes; throws std::runtime_error when the file ends first.
  void Read(void* data, std::size_t size);
  uint64_t size() const { return size_; }

 private:
  void Drain();
  int fd_ = -1;
  uint64_t size_ = 0;
  uint64_t read_at_ = 0;
  std::string buffer_;  // written bytes not yet handed to the file
};

}  // namespace fw::platform
