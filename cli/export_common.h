// What `convert` and `capture` share: reading option values, opening a movie the
// way the main window opens it, and asking on the terminal.
#pragma once

#include <QSize>
#include <optional>
#include <string>
#include <vector>

#include "app/session/session.h"
#include "cli/commands.h"

namespace fw::cli {

// Walks the arguments of a subcommand: options as "--name VALUE" or "--name=VALUE",
// flags as "--name", and positional arguments.
class OptionReader {
 public:
  explicit OptionReader(const Args& args) : args_(args) {}
  bool done() const { return i_ >= args_.size(); }
  // The next argument; for "--name=value" the part before "=".
  std::string next();
  // The value of the option just read; sets `error` when there is none.
  std::string value(const std::string& option, std::string& error);
  // True when the option just read carried "=value" (wrong for a flag).
  bool has_inline_value() const { return inline_value_.has_value(); }
  // Index of the next argument to be read.
  size_t position() const { return i_; }

 private:
  const Args& args_;
  size_t i_ = 0;
  std::optional<std::string> inline_value_;
};

// A whole decimal number in [lo, hi], or nullopt.
std::optional<int64_t> ParseInteger(const std::string& text, int64_t lo, int64_t hi);
// "WxH" with both sides in 1..10000, or nullopt.
std::optional<QSize> ParseSize(const std::string& text);
// "smooth" 0, "sharpen" 1, "sawtooth" 2, or -1.
int ParseFilter(const std::string& text);

// Opens `path` into `session` through the main window's open operation; on failure
// returns false with a message naming the file and the reason in `error`.
bool OpenMovie(const std::string& path, session::Session& session, std::string& error);

// A file name as one line of a listing: as it is, or, when it holds a control
// character (a newline would split it) or starts with a double quote, in double
// quotes with C escapes ("a\nb.gif").
std::string ListedName(const std::string& path);

// True when standard input and standard error are both terminals, so a question can
// be asked and answered.
bool CanAskOnTerminal();
bool StderrIsTerminal();

}  // namespace fw::cli
