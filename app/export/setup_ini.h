// Setup.ini: the three export choices the program keeps from one run to the next
// (destination folder, destination option, output format), in section "Setup".
//
// A copy of the program in a folder of the user's own keeps the file beside itself.
// A copy installed into the system (a folder the user does not own, or /usr and the
// like, where the package manager owns every file) never writes there: its choices
// live in the user's copy, $XDG_CONFIG_HOME/Framewell/Setup.ini
// (~/.config/Framewell/Setup.ini). The user's copy is read after the one beside the
// program and wins key by key; choices also go to it when the program's folder
// cannot take them. Widget-free: the export dialog reads and writes through this,
// tests drive it directly.
//
// The text is UTF-8 with "\r\n" line ends. Reading is forgiving: a missing,
// unreadable, oversized or garbled file, or a key that cannot be read, gives that
// key's default. Writing replaces the file whole (never half-written) and keeps
// every other section, key and comment in it; a file that cannot be read whole as
// UTF-8 text (too large, another encoding, unreadable) is never rewritten: the
// choices go to the user's copy instead and the file keeps every byte.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "app/export/export_settings.h"

namespace fw::exporter {

inline constexpr const char* kSetupFileName = "Setup.ini";
inline constexpr const char* kSetupSection = "Setup";
inline constexpr const char* kKeyOutputDir = "OutputDir";
inline constexpr const char* kKeyOutputOption = "OutputOption";
inline constexpr const char* kKeyOutputFormat = "OutputFormat";

// The persisted choices; the start values are the defaults of a missing file.
struct SetupChoices {
  std::string output_dir;                                    // "OutputDir", as typed
  OutputOption output_option = OutputOption::kOriginalFolder;  // "OutputOption"
  int32_t output_format = kAnimatedGif;                      // "OutputFormat"; may lie outside 0..8
  bool operator==(const SetupChoices&) const = default;
};

// The two places of the file, in reading order.
struct SetupLocations {
  std::string beside_program;  // exe_dir + "Setup.ini"
  std::string user_config;     // the user's copy; empty when there is no home to put it in
  // False for a copy installed into the system: the file beside it is read (as
  // defaults an administrator may put there) but never written.
  bool program_folder_is_users = true;
};

// `exe_dir` + "Setup.ini", the user's copy under $XDG_CONFIG_HOME (or
// $HOME/.config when that is unset or not absolute), and whether `exe_dir` is the
// user's own (platform::program_folder_is_users).
SetupLocations DefaultSetupLocations(const std::string& exe_dir);

// The text of an INI file, kept line by line so that a rewrite changes only the
// keys it sets. Section and key names compare without regard to ASCII case, as the
// system's profile functions do.
class IniText {
 public:
  IniText() = default;
  // Decodes UTF-8 (a leading byte-order mark is skipped); bytes that are not UTF-8
  // are read as Latin-1, so an older file written in a one-byte code page still
  // gives its folder name.
  static IniText Parse(std::string_view bytes);

  // The value of `key` in `section`: blanks around it dropped, and one pair of
  // double quotes around the whole value removed. nullopt when absent.
  std::optional<std::string> Value(std::string_view section, std::string_view key) const;
  // Sets the value in place, or appends the key at the end of its section, or the
  // section at the end of the text. A value with blanks at either end, or wrapped
  // in quotes, is written in quotes so it reads back as it was.
  void Set(std::string_view section, std::string_view key, std::string_view value);

  // UTF-8, every line ended by "\r\n".
  std::string Serialize() const;

 private:
  std::vector<std::string> lines_;
};

// "OutputOption": "0" is the movie's own folder; any other text, an empty one
// included, is the chosen folder.
OutputOption ReadOutputOption(std::string_view value);
// "OutputFormat": a whole decimal number in the 32-bit range, blanks around it
// allowed; nullopt for anything else.
std::optional<int32_t> ReadOutputFormat(std::string_view value);

// The choices as the dialog takes them when it comes up: each key from the user's
// copy when it has it, else from the file beside the program, else its default.
SetupChoices ReadSetup(const SetupLocations& where);

struct SetupWriteResult {
  bool ok = false;
  std::string written_to;   // the file that now holds the choices
  std::string failed_path;  // when not ok: the file that could not be written
  std::string error;        // when not ok: why
};

// Writes the three keys, in the order OutputDir, OutputOption, OutputFormat, into
// the file beside the program (only where the program's folder is the user's), or
// into the user's copy when that fails or the existing file cannot be kept whole
// (its folder is made). A user's copy that already exists is brought up to date as well, so it
// cannot hide the newer choices when it is read last. A folder name holding a line
// break cannot be kept in a line of text: OutputDir then keeps its old value.
SetupWriteResult WriteSetup(const SetupLocations& where, const SetupChoices& choices);

}  // namespace fw::exporter
