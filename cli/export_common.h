// What the commands share: reading their command line from the option table,
// opening a movie the way the main window opens it, a movie read from standard
// input, files bound for standard output, and asking on the terminal.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "app/session/session.h"
#include "cli/commands.h"
#include "cli/options.h"

namespace fw::cli {

// Parses `args` for `command` into `o`. Answers --help and --version, and says a
// usage error with the hint to the help; the exit code then, nullopt to go on.
std::optional<int> ReadCommandLine(Command command, const Args& args, CliOptions& o);

// Says a usage error of `command` with the hint to its help; returns kExitUsage.
int UsageError(Command command, const std::string& message);

// A movie named "-": standard input copied into an unnamed temporary file, which
// vanishes with the program however it ends. `path()` opens it while it lives.
class StdinMovie {
 public:
  StdinMovie() = default;
  ~StdinMovie();
  StdinMovie(const StdinMovie&) = delete;
  StdinMovie& operator=(const StdinMovie&) = delete;
  // Copies standard input; false with the reason in `error`.
  bool Read(std::string& error);
  std::string path() const { return "/proc/self/fd/" + std::to_string(fd_); }
  // `text` with the temporary path shown as "-", as the user named the movie.
  std::string Named(std::string text) const;

 private:
  int fd_ = -1;
};

// Files bound for standard output ("-o -") are written into a private folder
// first, then copied out in their order: a picture writer needs a file it can
// replace, a pipe is none. The folder goes with this object.
class StdoutFolder {
 public:
  StdoutFolder() = default;
  ~StdoutFolder();
  StdoutFolder(const StdoutFolder&) = delete;
  StdoutFolder& operator=(const StdoutFolder&) = delete;
  // Makes the folder; false with the reason in `error`.
  bool Make(std::string& error);
  const std::string& folder() const { return folder_; }
  // Copies each file to standard output, in order; false with the reason.
  static bool CopyOut(const std::vector<std::string>& files, std::string& error);

 private:
  std::string folder_;
};

// Where capture and render write their one picture: -o FILE, its format from its
// extension (a name without one gets --format's, or the command's own), or "-o -"
// through a private folder to standard output.
class PictureTarget {
 public:
  // From -o and --format; returns the usage error, empty when fine.
  std::string Choose(const CliOptions& o, const char* default_extension);
  // Before writing: the private folder of "-o -", or the refusal of an existing file
  // without --yes. False with the reason in `error`.
  bool Prepare(const CliOptions& o, std::string& error);
  const std::string& path() const { return path_; }
  // After writing: the picture copied to standard output, or its name printed there.
  bool Deliver(std::string& error);

 private:
  std::string path_;
  std::string extension_;
  bool to_stdout_ = false;
  StdoutFolder spool_;
};

// Standard output may take the bytes of a picture: "-o -" is refused on a terminal.
bool StdoutTakesBytes();

// The movie's path as the commands open it: a named file as it is, "-" through
// `stdin_movie` (read here). False with the reason in `error`.
bool MoviePath(const std::string& named, StdinMovie& stdin_movie, std::string& path, std::string& error);

// Opens `path` into `session` through the main window's open operation; on failure
// returns false with a message naming the file and the reason in `error`.
bool OpenMovie(const std::string& path, session::Session& session, std::string& error);

// Sets the output size of a `--size` request on the movie just opened: a side left
// out follows the movie's proportion by the lock rule of the window's size boxes.
void ApplyOutputSize(const SizeRequest& size, processing::OutputSettings& output);

// A file name as one line of a listing: as it is, or, when it holds a control
// character (a newline would split it) or starts with a double quote, in double
// quotes with C escapes ("a\nb.gif").
std::string ListedName(const std::string& path);

// True when standard input and standard error are both terminals, so a question can
// be asked and answered.
bool CanAskOnTerminal();
bool StderrIsTerminal();
bool StdoutIsTerminal();

}  // namespace fw::cli
