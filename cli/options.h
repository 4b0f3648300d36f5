// The command line of framewell-cli as tables: its commands, every option of every
// command as one row (name, value, help, default, what it sets), and the exit
// statuses. The parser, each command's --help and the manual page all read them,
// so an option is added by adding its row, and the three cannot tell different
// stories. The still formats come from the rows of output_formats.h.
#pragma once

#include <QSize>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "app/export/batch_export.h"
#include "app/export/output_formats.h"
#include "cli/batch.h"
#include "cli/commands.h"

namespace fw::cli {

// Each row says which commands take it, as a set of these bits.
enum Command : unsigned { kInfo = 1u, kConvert = 2u, kCapture = 4u, kRender = 8u };
using CommandSet = unsigned;

// --size: either side may be left out ("320x", "x240"), to follow the movie's
// proportion as "Constrain Proportion" does in the window.
struct SizeRequest {
  std::optional<int32_t> width, height;
  bool given() const { return width || height; }
};

enum class Overwrite { kAsk, kYes, kNo };

// Everything the options of any command set; each command reads its own part.
struct CliOptions {
  Command command = kConvert;
  std::vector<std::string> inputs;  // the arguments that are no options, in order
  bool help = false;
  bool version = false;
  bool quiet = false;  // no progress, summary, notes or warnings on standard error
  bool json = false;
  std::string output;                                 // -o; "-" is standard output
  const exporter::OutputFormatRow* format = nullptr;  // --format; nullptr when not given
  exporter::ExportRoundSettings round;                // the export's choices, step and picture recipe
  std::optional<int64_t> start, end, frame, ticks;
  std::optional<int32_t> timed;
  SizeRequest size;
  Overwrite overwrite = Overwrite::kAsk;
  BatchOptions batch;  // what only a run over many movies uses
};

struct OptionRow {
  const char* name;        // "--size"
  const char* short_name;  // "-o", or nullptr
  const char* value;       // what --help calls its value ("WxH"); nullptr for a flag
  CommandSet commands;     // an option may have one row per meaning, for different commands
  const char* group;       // the heading it is listed under
  // What --help says, wrapped to the column; "@FORMATS@" stands for the formats
  // the command writes, one a line, from the output rows.
  const char* help;
  const char* default_text;  // shown as "[...]" after the help; nullptr for none
  // Reads the value (empty for a flag) into the options; false when it is not one of
  // the values the help names.
  bool (*apply)(const std::string& value, CliOptions& o);
  // Added to "invalid value 'V' for NAME" in parentheses; nullptr for nothing.
  const char* value_hint = nullptr;
  // Taken by the run over many movies itself rather than handed to each movie's
  // conversion.
  bool batch_only = false;
};

const std::vector<OptionRow>& OptionRows();

struct CommandRow {
  Command id;
  const char* name;
  const char* summary;   // one line, for the command list
  const char* synopsis;  // the usage lines, "framewell-cli " left out, one a line
  const char* description;
  const char* notes;  // said after the options; nullptr for none
};

const std::vector<CommandRow>& CommandRows();
const CommandRow& CommandInfo(Command command);

struct ExitRow {
  int code;
  CommandSet commands;
  const char* meaning;
  const char* many_movies;  // what it means for a convert of many movies; nullptr: the same
};

const std::vector<ExitRow>& ExitRows();

// Parses the arguments of `command` (without the program and command names): options
// as "--name VALUE", "--name=VALUE" or a flag, "--" ending the options, "-" a
// positional argument. Returns the usage error, empty when the arguments are fine.
// With --help or --version it stops there, the rest unchecked.
std::string ParseOptions(Command command, const std::vector<std::string>& args, CliOptions& o);

// The row named `name` ("--size", "-o") that `command` takes; nullptr for none.
const OptionRow* FindOption(Command command, const std::string& name);

// The format row named `name` on the command line: a row's own name, or for a
// still format also one of its extensions ("jpeg", "tiff").
const exporter::OutputFormatRow* FormatByName(const std::string& name);

// Each command's --help, and the program's own (every command).
std::string CommandHelp(Command command);
std::string ProgramHelp();
// "framewell-cli VERSION".
std::string VersionText();
// The manual page, in roff, from the same tables.
std::string ManPage();

}  // namespace fw::cli
