/*
 * Plumbing the subcommands share: ReadCommandLine turns ParseOptions' result into help, version or
 * a usage error; StdinMovie spools standard input into an unnamed temporary file reachable through
 * its /proc/self/fd path; PictureTarget, with StdoutFolder behind it, sends one picture to a named
 * file or to standard output. A picture command calls Choose, then Prepare, writes to path(), then
 * Deliver; the folder Prepare makes for "-o -" lives inside the target and is removed with it.
 * ListedName and the terminal checks serve listings and questions.
 */
#include "cli/export_common.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>

#include "platform/regular_file.h"

namespace fw::cli {

// ParseOptions stops at its first error, so --help wins only when it came first: 'info --help
// --bogus' prints the help, while 'info --bogus --help' is a usage error.
std::optional<int> ReadCommandLine(Command command, const Args& args, CliOptions& o) {
  const std::string error = ParseOptions(command, args, o);
  if (o.help) {
    std::fputs(CommandHelp(command).c_str(), stdout);
    return kExitOk;
  }
  if (o.version) {
    std::fputs(VersionText().c_str(), stdout);
    return kExitOk;
  }
  if (!error.empty()) return UsageError(command, error);
  return std::nullopt;
}

int UsageError(Command command, const std::string& message) {
  print_error(message);
  print_error(std::string("try 'framewell-cli ") + CommandInfo(command).name + " --help'");
  return kExitUsage;
}

namespace {

std::string TemporaryFolder() {
  const char* dir = std::getenv("TMPDIR");
  // An unset or empty TMPDIR falls back to /tmp.
  return dir && *dir ? dir : "/tmp";
}

// Writes all of `size` bytes to `fd`, through interruptions.
bool WriteAll(int fd, const char* data, size_t size) {
  while (size > 0) {
    const ssize_t n = ::write(fd, data, size);
    // An interrupted write is retried; a return of 0 counts as failure, so the loop cannot spin
    // for ever.
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    data += n;
    size -= static_cast<size_t>(n);
  }
  return true;
}

}  // namespace

StdinMovie::~StdinMovie() {
  if (fd_ >= 0) ::close(fd_);
}

bool StdinMovie::Read(std::string& error) {
  const std::string folder = TemporaryFolder();
  // O_TMPFILE makes a file with no name in the folder, so nothing is left behind once the
  // descriptor closes; O_CLOEXEC keeps it out of child processes.
  fd_ = ::open(folder.c_str(), O_TMPFILE | O_RDWR | O_CLOEXEC, 0600);
  if (fd_ < 0) {
    // A file system without unnamed files: a named one, unnamed at once.
    std::string name = folder + "/framewell-cli.XXXXXX";
    fd_ = ::mkostemp(name.data(), O_CLOEXEC);
    if (fd_ >= 0) ::unlink(name.c_str());
  }
  if (fd_ < 0) {
    error = "cannot keep the movie read from standard input in " + folder + ": " + std::strerror(errno);
    return false;
  }
  char buf[1 << 16];
  for (;;) {
    const ssize_t n = ::read(STDIN_FILENO, buf, sizeof buf);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      error = std::string("standard input: ") + std::strerror(errno);
      return false;
    }
    // End of input ends the copy; an empty standard input gives an empty movie file and still
    // succeeds.
    if (n == 0) return true;
    if (!WriteAll(fd_, buf, static_cast<size_t>(n))) {
      error = "cannot keep the movie read from standard input in " + folder + ": " + std::strerror(errno);
      return false;
    }
  }
}

// Every occurrence of the path is replaced, left to right: with fd_ 3, "/proc/self/fd/3: bad
// header" becomes "-: bad header", and a text without the path comes back unchanged.
std::string StdinMovie::Named(std::string text) const {
  const std::string p = path();
  std::string out;
  size_t from = 0;
  for (size_t at = text.find(p); at != std::string::npos; at = text.find(p, from)) {
    out.append(text, from, at - from).append("-");
    from = at + p.size();
  }
  return out.append(text, from);
}

StdoutFolder::~StdoutFolder() {
  if (folder_.empty()) return;
  std::error_code ec;
  // The error_code form keeps a failing removal from throwing out of the destructor.
  std::filesystem::remove_all(folder_, ec);
}

bool StdoutFolder::Make(std::string& error) {
  std::string name = TemporaryFolder() + "/framewell-cli.XXXXXX";
  if (!::mkdtemp(name.data())) {
    error = "cannot make a work folder in " + TemporaryFolder() + ": " + std::strerror(errno);
    return false;
  }
  folder_ = name;
  return true;
}

bool StdoutFolder::CopyOut(const std::vector<std::string>& files, std::string& error) {
  // Text still in the stdio buffer is flushed first, so it comes before the raw bytes written to
  // descriptor 1.
  std::fflush(stdout);
  for (const std::string& file : files) {
    const int fd = ::open(file.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
      error = file + ": " + std::strerror(errno);
      return false;
    }
    char buf[1 << 16];
    ssize_t n = 0;
    while ((n = ::read(fd, buf, sizeof buf)) > 0 || (n < 0 && errno == EINTR)) {
      if (n > 0 && !WriteAll(STDOUT_FILENO, buf, static_cast<size_t>(n))) {
        error = std::string("standard output: ") + std::strerror(errno);
        ::close(fd);
        return false;
      }
    }
    ::close(fd);
  }
  return true;
}

std::string PictureTarget::Choose(const CliOptions& o, const char* default_extension) {
  if (o.output.empty()) return "-o FILE is required";
  to_stdout_ = o.output == "-";
  // --format's first extension, or the command's default, is the type used both for "-" and for a
  // name given without an extension.
  const std::string chosen = o.format ? o.format->extensions.front() : default_extension;
  if (to_stdout_) {
    if (!StdoutTakesBytes()) return "standard output is a terminal; redirect it, or name a file with -o FILE";
    extension_ = chosen;
    return {};
  }
  path_ = o.output;
  // A name typed without an extension gets the chosen type's first one.
  if (!std::filesystem::path(path_).has_extension()) path_ += "." + chosen;
  extension_ = std::filesystem::path(path_).extension().string().substr(1);
  for (char& c : extension_) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  const exporter::OutputFormatRow* row = exporter::RowForExtension(extension_);
  if (!row || !row->writable) return "cannot write pictures of type '." + extension_ + "'";
  return {};
}

bool PictureTarget::Prepare(const CliOptions& o, std::string& error) {
  if (to_stdout_) {
    if (!spool_.Make(error)) return false;
    // The spooled picture keeps the chosen extension, since the writer takes its format from the
    // file name's extension.
    path_ = spool_.folder() + "/picture." + extension_;
    return true;
  }
  std::error_code ec;
  // Only --yes sets kYes; an error while checking counts as not existing, so the write goes ahead.
  if (std::filesystem::exists(path_, ec) && o.overwrite != Overwrite::kYes) {
    error = path_ + " exists; not overwritten (use --yes to overwrite it)";
    return false;
  }
  return true;
}

bool PictureTarget::Deliver(std::string& error) {
  if (to_stdout_) return StdoutFolder::CopyOut({path_}, error);
  // The name goes through ListedName so that each written file stays one line.
  std::printf("%s\n", ListedName(path_).c_str());
  return true;
}

bool StdoutTakesBytes() { return !StdoutIsTerminal(); }

bool MoviePath(const std::string& named, StdinMovie& stdin_movie, std::string& path, std::string& error) {
  if (named != "-") {
    path = named;
    return true;
  }
  if (!stdin_movie.Read(error)) return false;
  path = stdin_movie.path();
  return true;
}

bool OpenMovie(const std::string& path, session::Session& session, std::string& error) {
  // Opening a FIFO would wait for a writer for ever. A missing file is left to
  // the open operation, which says so in its words.
  std::string why;
  const int fd = platform::OpenRegularFile(path, O_RDONLY, why);
  // The refusal is reported only for a path that exists, such as a FIFO; a missing path falls
  // through to session.Open, which reports it.
  if (fd < 0 && ::access(path.c_str(), F_OK) == 0) {
    error = path + ": " + why;
    return false;
  }
  if (fd >= 0) ::close(fd);
  const session::OpenResult r = session.Open(path);
  if (!r.ok()) error = r.detail;
  return r.ok();
}

void ApplyOutputSize(const SizeRequest& size, processing::OutputSettings& output) {
  if (!size.given()) return;
  if (size.width && size.height) {
    output.output_width = *size.width;
    output.output_height = *size.height;
    return;
  }
  // "Constrain Proportion" ticked, then the one box typed into.
  output.lock_checked = true;
  // The lock is turned on before the one side is set, so setting it moves the other side the way
  // the window's size boxes do.
  output.LockClicked();
  if (size.width) {
    output.width.SetValue(*size.width);
  } else {
    output.height.SetValue(*size.height);
  }
  // A very flat movie may round its other side to 0: it is drawn one pixel thick.
  output.output_width = std::max(output.output_width, 1);
  output.output_height = std::max(output.output_height, 1);
}

std::string ListedName(const std::string& path) {
  // Bytes of 0x80 and above pass unchanged, so UTF-8 names stay plain; an empty path is plain too.
  bool plain = path.empty() || path[0] != '"';
  for (unsigned char c : path) plain = plain && c >= 0x20 && c != 0x7f;
  if (plain) return path;
  std::string out = "\"";
  for (unsigned char c : path) {
    if (c == '"' || c == '\\') {
      out += '\\';
      out += static_cast<char>(c);
    } else if (c == '\n') {
      out += "\\n";
    } else if (c == '\t') {
      out += "\\t";
    } else if (c < 0x20 || c == 0x7f) {
      char esc[8];
      // Other control bytes become three-digit octal: 0x01 gives \001 and 0x7f gives \177.
      std::snprintf(esc, sizeof esc, "\\%03o", c);
      out += esc;
    } else {
      out += static_cast<char>(c);
    }
  }
  return out + "\"";
}

bool CanAskOnTerminal() { return isatty(STDIN_FILENO) && isatty(STDERR_FILENO); }
bool StderrIsTerminal() { return isatty(STDERR_FILENO); }
bool StdoutIsTerminal() { return isatty(STDOUT_FILENO); }

}  // namespace fw::cli
