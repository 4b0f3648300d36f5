// Replacing a user's file safely: every writer of the program writes into a
// temporary file in the target's folder, which is linked in as the target only when
// the whole file is written. A failure, an exception or a crash leaves the old file
// as it was. The temporary file has no name while it is written (an unnamed file of
// the folder's file system), so even a killed program leaves nothing behind; where
// the file system has no unnamed files, it is a hidden named one, which the next
// run of the program in that folder removes.
#pragma once

#include <stdexcept>
#include <string>

namespace fw::platform {

// A failure of the file system, with the system's error number (ENOSPC for a full
// disk, EACCES for a folder that may not be written, ...); what() carries the reason.
class FileSystemError : public std::runtime_error {
 public:
  FileSystemError(const std::string& what, int error_number) : std::runtime_error(what), error_number_(error_number) {}
  int error_number() const { return error_number_; }
  // True when the error says that the folder takes no more files at all (full disk,
  // quota, read-only file system, no permission, folder gone), not that this one
  // file failed.
  bool destination_unusable() const;

 private:
  int error_number_;
};

class AtomicFile {
 public:
  // Creates an empty temporary file in the target's folder (same file system, so
  // linking it in is atomic). Throws FileSystemError naming the target when the
  // folder is not writable.
  explicit AtomicFile(std::string target);
  ~AtomicFile();  // drops the temporary file unless commit() succeeded

  AtomicFile(const AtomicFile&) = delete;
  AtomicFile& operator=(const AtomicFile&) = delete;

  // Where the writer writes: a path that opens the temporary file (for an unnamed
  // one, its entry under /proc/self/fd). Valid until commit() or destruction.
  const std::string& temp_path() const { return temp_; }
  const std::string& target() const { return target_; }

  // Flushes the temporary file to disk and puts it in place of the target. Throws
  // std::runtime_error on failure; the temporary file is then dropped.
  void commit();

  // Puts the finished file in place only where the target's name is free; false
  // (the temporary file still dropped on destruction) when anything holds the name.
  bool commit_new();

  // Removes the named temporary files of every AtomicFile still open, for a program
  // that must end at once (a second Ctrl-C): the targets stay as they were. Safe to
  // call from a signal handler or another thread.
  static void RemoveAllTemporaries();

  // Removes the named temporary files of this program in `folder` that no running
  // writer holds and that are older than a minute: what a killed program left on a
  // file system without unnamed files. Returns how many went.
  static int RemoveStaleTemporaries(const std::string& folder);

 private:
  void CommitUnnamed();
  void CommitNamed();

  std::string target_;
  std::string temp_;
  int fd_ = -1;          // the temporary file, open for its whole life
  bool unnamed_ = false;
  bool committed_ = false;
  int slot_ = -1;  // in the list of open named temporary files
};

// Convenience for writers that produce their bytes in memory.
void write_file_atomically(const std::string& target, const void* data, std::size_t size);

}  // namespace fw::platform
