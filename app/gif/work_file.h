// The animated GIF's work files: records written in order and read back in order,
// compressed as one stream (zstd) whose window reaches the record before, so a
// picture that differs little from the previous one costs little on disk. The file
// itself is an unnamed temporary file (platform::SpoolFile): it vanishes with the
// object, or with the program however it ends.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace fw::platform {
class SpoolFile;
}

namespace fw::gif {

class WorkFile {
 public:
  // In `folder` (the system's temporary folder when empty); `record_bytes` is about
  // the size of one record. Throws std::runtime_error with the reason when no file
  // can be made there.
  WorkFile(const std::string& folder, std::size_t record_bytes);
  ~WorkFile();
  WorkFile(const WorkFile&) = delete;
  WorkFile& operator=(const WorkFile&) = delete;

  // Appends. Throws std::runtime_error with the reason (a full disk, for example).
  void Put(const void* data, std::size_t size);
  // Writing ends (for good) and reading starts again at the first record.
  void Rewind();
  // Reads exactly `size` bytes; throws std::runtime_error when the file ends first
  // or is damaged.
  void Get(void* data, std::size_t size);
  // Bytes on disk.
  uint64_t size() const;

 private:
  void Drain(int mode);
  struct Codec;
  std::unique_ptr<platform::SpoolFile> file_;
  std::unique_ptr<Codec> codec_;
  std::vector<uint8_t> buffer_;  // compressed bytes on their way out or in
  std::size_t in_at_ = 0, in_end_ = 0;
  uint64_t read_ = 0;  // compressed bytes taken from the file
  bool writing_ = true;
};

}  // namespace fw::gif
