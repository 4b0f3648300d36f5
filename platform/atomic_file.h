// Replacing a user's file safely: every writer of the program writes into a
// temporary file beside the target and renames it over the target only when the
// whole file is written. A failure, an exception or a crash leaves the old file as
// it was, and the temporary file is removed.
#pragma once

#include <string>

namespace fw::platform {

class AtomicFile {
 public:
  // Creates a unique, empty temporary file in the target's folder (same file system,
  // so the final rename is atomic). Throws std::runtime_error naming the target when
  // the folder is not writable.
  explicit AtomicFile(std::string target);
  ~AtomicFile();  // removes the temporary file unless commit() succeeded

  AtomicFile(const AtomicFile&) = delete;
  AtomicFile& operator=(const AtomicFile&) = delete;

  // Where the writer writes. Valid until commit() or destruction.
  const std::string& temp_path() const { return temp_; }
  const std::string& target() const { return target_; }

  // Flushes the temporary file to disk and renames it over the target. Throws
  // std::runtime_error on failure; the temporary file is then removed.
  void commit();

 private:
  std::string target_;
  std::string temp_;
  bool committed_ = false;
};

// Convenience for writers that produce their bytes in memory.
void write_file_atomically(const std::string& target, const void* data, std::size_t size);

}  // namespace fw::platform
