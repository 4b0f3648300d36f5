#include "app/export/setup_ini.h"

#include <QString>
#include <QStringDecoder>
#include <cerrno>
#include <charconv>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <system_error>
#include <unistd.h>

#include "platform/atomic_file.h"
#include "platform/paths.h"

namespace fw::exporter {

namespace {

// Far beyond any file the program writes; a bigger one is not read at all.
constexpr std::uintmax_t kMaxSetupBytes = 1 << 20;

std::string_view Trim(std::string_view s) {
  size_t b = s.find_first_not_of(" \t");
  if (b == std::string_view::npos) return {};
  size_t e = s.find_last_not_of(" \t");
  return s.substr(b, e - b + 1);
}

bool SameName(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; };
    if (lower(a[i]) != lower(b[i])) return false;
  }
  return true;
}

// The section a "[name]" line opens; nullopt for any other line.
std::optional<std::string_view> SectionOf(std::string_view line) {
  std::string_view t = Trim(line);
  if (t.empty() || t.front() != '[') return std::nullopt;
  t.remove_prefix(1);
  size_t close = t.find(']');
  return Trim(close == std::string_view::npos ? t : t.substr(0, close));
}

// The key of a "key=value" line; nullopt for a comment or a line without "=".
std::optional<std::string_view> KeyOf(std::string_view line) {
  std::string_view t = Trim(line);
  if (t.empty() || t.front() == ';' || t.front() == '[') return std::nullopt;
  size_t eq = t.find('=');
  if (eq == std::string_view::npos) return std::nullopt;
  return Trim(t.substr(0, eq));
}

// The whole file, or nullopt when it is missing, not a regular file, too large or
// unreadable.
std::optional<std::string> ReadSmallFile(const std::string& path) {
  if (path.empty()) return std::nullopt;
  std::error_code ec;
  if (!std::filesystem::is_regular_file(path, ec)) return std::nullopt;
  auto size = std::filesystem::file_size(path, ec);
  if (ec || size > kMaxSetupBytes) return std::nullopt;
  std::ifstream in(path, std::ios::binary);
  if (!in) return std::nullopt;
  std::string bytes(static_cast<size_t>(size), '\0');
  in.read(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  bytes.resize(static_cast<size_t>(in.gcount()));
  if (in.bad()) return std::nullopt;
  return bytes;
}

bool HasLineBreak(std::string_view s) { return s.find_first_of("\r\n") != std::string_view::npos; }

bool IsUtf8(std::string_view bytes) {
  QStringDecoder utf8(QStringDecoder::Utf8);
  // The decoding happens when the result becomes a string.
  const QString text = utf8.decode(QByteArrayView(bytes.data(), static_cast<qsizetype>(bytes.size())));
  return !utf8.hasError();
}

// The file's bytes when it may be rewritten: missing (empty text) or a regular file
// of at most kMaxSetupBytes that reads whole as UTF-8 text. Anything else would
// lose or re-encode what could not be read, so it throws std::runtime_error and the
// file is left alone.
std::string ReadForRewrite(const std::string& path) {
  std::error_code ec;
  const auto status = std::filesystem::symlink_status(path, ec);
  if (status.type() == std::filesystem::file_type::not_found) return {};
  if (!std::filesystem::is_regular_file(std::filesystem::status(path, ec)))
    throw std::runtime_error("the file is not a regular file");
  const auto size = std::filesystem::file_size(path, ec);
  if (ec) throw std::runtime_error("the file cannot be examined: " + ec.message());
  if (size > kMaxSetupBytes) throw std::runtime_error("the file is too large to be kept whole");
  auto bytes = ReadSmallFile(path);
  if (!bytes || bytes->size() != size) throw std::runtime_error("the file cannot be read whole");
  // A NUL is no part of a text file (UTF-16 text is full of them, and its ASCII
  // letters would still pass as UTF-8).
  if (bytes->find('\0') != std::string::npos || !IsUtf8(*bytes))
    throw std::runtime_error("the file is not UTF-8 text");
  return *bytes;
}

// Writes the three keys into the file at `path`, keeping the rest of it. Throws
// std::runtime_error when the file cannot be written or kept whole.
void WriteKeys(const std::string& path, const SetupChoices& choices) {
  std::error_code ec;
  if (std::filesystem::exists(path, ec) && ::access(path.c_str(), W_OK) != 0)
    throw std::runtime_error(std::string("the file is read-only: ") + std::strerror(errno));
  const std::string old = ReadForRewrite(path);
  IniText ini = IniText::Parse(old);
  if (!HasLineBreak(choices.output_dir)) ini.Set(kSetupSection, kKeyOutputDir, choices.output_dir);
  ini.Set(kSetupSection, kKeyOutputOption, choices.output_option == OutputOption::kOriginalFolder ? "0" : "1");
  ini.Set(kSetupSection, kKeyOutputFormat, std::to_string(choices.output_format));
  // A byte-order mark the file had stays. Appended rather than put before the
  // serialised text: GCC 12 takes `"literal" + std::string&&` for an overlapping
  // copy (-Wrestrict) in a release build.
  std::string text = old.compare(0, 3, "\xEF\xBB\xBF") == 0 ? "\xEF\xBB\xBF" : "";
  text += ini.Serialize();
  platform::write_file_atomically(path, text.data(), text.size());
}

}  // namespace

SetupLocations DefaultSetupLocations(const std::string& exe_dir) {
  SetupLocations where;
  std::string dir = exe_dir;
  if (!dir.empty() && dir.back() != '/') dir += '/';
  where.beside_program = dir + kSetupFileName;

  // XDG base directories: a relative $XDG_CONFIG_HOME is ignored.
  const char* xdg = std::getenv("XDG_CONFIG_HOME");
  const char* home = std::getenv("HOME");
  std::string config;
  if (xdg && xdg[0] == '/') {
    config = xdg;
  } else if (home && home[0] == '/') {
    config = std::string(home) + "/.config";
  }
  if (!config.empty()) {
    if (config.back() != '/') config += '/';
    where.user_config = config + "Framewell/" + kSetupFileName;
  }
  where.program_folder_is_users = platform::program_folder_is_users(dir.empty() ? "." : dir);
  return where;
}

IniText IniText::Parse(std::string_view bytes) {
  if (bytes.substr(0, 3) == "\xEF\xBB\xBF") bytes.remove_prefix(3);
  QStringDecoder utf8(QStringDecoder::Utf8);
  QString text = utf8.decode(QByteArrayView(bytes.data(), static_cast<qsizetype>(bytes.size())));
  if (utf8.hasError()) text = QString::fromLatin1(bytes.data(), static_cast<qsizetype>(bytes.size()));
  const std::string clean = text.toStdString();

  IniText ini;
  std::string_view rest = clean;
  while (!rest.empty()) {
    size_t nl = rest.find('\n');
    std::string_view line = rest.substr(0, nl);
    rest = nl == std::string_view::npos ? std::string_view() : rest.substr(nl + 1);
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    ini.lines_.emplace_back(line);
  }
  return ini;
}

std::optional<std::string> IniText::Value(std::string_view section, std::string_view key) const {
  bool inside = false, seen = false;
  for (const std::string& line : lines_) {
    if (auto s = SectionOf(line)) {
      // Only the first section of that name counts.
      if (inside) return std::nullopt;
      inside = !seen && SameName(*s, section);
      seen = seen || inside;
      continue;
    }
    if (!inside) continue;
    auto k = KeyOf(line);
    if (!k || !SameName(*k, key)) continue;
    std::string_view v = Trim(std::string_view(line).substr(line.find('=') + 1));
    if (v.size() >= 2 && v.front() == '"' && v.back() == '"') v = v.substr(1, v.size() - 2);
    return std::string(v);
  }
  return std::nullopt;
}

void IniText::Set(std::string_view section, std::string_view key, std::string_view value) {
  std::string v(value);
  if (!v.empty() && (v.front() == ' ' || v.front() == '\t' || v.back() == ' ' || v.back() == '\t' ||
                     (v.size() >= 2 && v.front() == '"' && v.back() == '"')))
    v = "\"" + v + "\"";
  const std::string entry = std::string(key) + "=" + v;

  size_t header = lines_.size();
  for (size_t i = 0; i < lines_.size(); ++i) {
    auto s = SectionOf(lines_[i]);
    if (s && SameName(*s, section)) {
      header = i;
      break;
    }
  }
  if (header == lines_.size()) {
    if (!lines_.empty() && !Trim(lines_.back()).empty()) lines_.emplace_back();
    lines_.push_back("[" + std::string(section) + "]");
    lines_.push_back(entry);
    return;
  }
  // A new key goes after the section's last non-blank line, before any blank
  // lines that separate it from the next section.
  size_t insert_at = header + 1;
  for (size_t i = header + 1; i < lines_.size() && !SectionOf(lines_[i]); ++i) {
    auto k = KeyOf(lines_[i]);
    if (k && SameName(*k, key)) {
      lines_[i] = entry;
      return;
    }
    if (!Trim(lines_[i]).empty()) insert_at = i + 1;
  }
  lines_.insert(lines_.begin() + static_cast<std::ptrdiff_t>(insert_at), entry);
}

std::string IniText::Serialize() const {
  std::string out;
  for (const std::string& line : lines_) out += line + "\r\n";
  return out;
}

OutputOption ReadOutputOption(std::string_view value) {
  return value == "0" ? OutputOption::kOriginalFolder : OutputOption::kToFolder;
}

std::optional<int32_t> ReadOutputFormat(std::string_view value) {
  std::string_view t = Trim(value);
  if (!t.empty() && t.front() == '+') t.remove_prefix(1);
  if (t.empty()) return std::nullopt;
  int32_t n = 0;
  auto [end, ec] = std::from_chars(t.data(), t.data() + t.size(), n);
  if (ec != std::errc() || end != t.data() + t.size()) return std::nullopt;
  return n;
}

SetupChoices ReadSetup(const SetupLocations& where) {
  SetupChoices out;
  for (const std::string& path : {where.beside_program, where.user_config}) {
    auto bytes = ReadSmallFile(path);
    if (!bytes) continue;
    IniText ini = IniText::Parse(*bytes);
    if (auto v = ini.Value(kSetupSection, kKeyOutputDir)) out.output_dir = *v;
    if (auto v = ini.Value(kSetupSection, kKeyOutputOption)) out.output_option = ReadOutputOption(*v);
    if (auto v = ini.Value(kSetupSection, kKeyOutputFormat)) {
      // A number that cannot be read gives the start value rather than an error
      // each time the dialog comes up.
      out.output_format = ReadOutputFormat(*v).value_or(kAnimatedGif);
    }
  }
  return out;
}

SetupWriteResult WriteSetup(const SetupLocations& where, const SetupChoices& choices) {
  SetupWriteResult result;
  if (where.program_folder_is_users) {
    try {
      WriteKeys(where.beside_program, choices);
      result.ok = true;
      result.written_to = where.beside_program;
    } catch (const std::exception& e) {
      result.failed_path = where.beside_program;
      result.error = e.what();
    }
  } else {
    result.failed_path = where.beside_program;
    result.error = "the program is installed into the system";
  }

  std::error_code ec;
  const bool user_copy_exists = !where.user_config.empty() && std::filesystem::exists(where.user_config, ec);
  if (where.user_config.empty() || (result.ok && !user_copy_exists)) return result;
  try {
    std::filesystem::create_directories(std::filesystem::path(where.user_config).parent_path(), ec);
    WriteKeys(where.user_config, choices);
    if (!result.ok) {
      result = {};
      result.ok = true;
      result.written_to = where.user_config;
    }
  } catch (const std::exception& e) {
    if (!result.ok) {
      result.failed_path = where.user_config;
      result.error = e.what();
    }
  }
  return result;
}

}  // namespace fw::exporter
