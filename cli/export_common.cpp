#include "cli/export_common.h"

#include <fcntl.h>
#include <unistd.h>

#include <charconv>
#include <cstdio>

#include "platform/regular_file.h"


namespace fw::cli {

std::string OptionReader::next() {
  inline_value_.reset();
  std::string a = args_[i_++];
  if (a.size() > 2 && a.compare(0, 2, "--") == 0) {
    size_t eq = a.find('=');
    if (eq != std::string::npos) {
      inline_value_ = a.substr(eq + 1);
      a.erase(eq);
    }
  }
  return a;
}

std::string OptionReader::value(const std::string& option, std::string& error) {
  if (inline_value_) {
    std::string v = *inline_value_;
    inline_value_.reset();
    return v;
  }
  if (i_ >= args_.size()) {
    error = "option " + option + " needs a value";
    return {};
  }
  return args_[i_++];
}

std::optional<int64_t> ParseInteger(const std::string& text, int64_t lo, int64_t hi) {
  int64_t v = 0;
  auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), v);
  if (text.empty() || ec != std::errc() || end != text.data() + text.size() || v < lo || v > hi) return std::nullopt;
  return v;
}

std::optional<QSize> ParseSize(const std::string& text) {
  size_t x = text.find_first_of("xX");
  if (x == std::string::npos) return std::nullopt;
  auto w = ParseInteger(text.substr(0, x), 1, 10000);
  auto h = ParseInteger(text.substr(x + 1), 1, 10000);
  if (!w || !h) return std::nullopt;
  return QSize(static_cast<int>(*w), static_cast<int>(*h));
}

int ParseFilter(const std::string& text) {
  if (text == "smooth") return 0;
  if (text == "sharpen") return 1;
  if (text == "sawtooth") return 2;
  return -1;
}

bool OpenMovie(const std::string& path, session::Session& session, std::string& error) {
  // Opening a FIFO would wait for a writer for ever. A missing file is left to
  // the open operation, which says so in its words.
  std::string why;
  const int fd = platform::OpenRegularFile(path, O_RDONLY, why);
  if (fd < 0 && ::access(path.c_str(), F_OK) == 0) {
    error = path + ": " + why;
    return false;
  }
  if (fd >= 0) ::close(fd);
  const session::OpenResult r = session.Open(path);
  if (!r.ok()) error = r.detail;
  return r.ok();
}

std::string ListedName(const std::string& path) {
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

}  // namespace fw::cli
