// Subcommands of framewell-cli. Each takes its arguments (without the program and
// subcommand names) and returns the process exit code.
#pragma once

#include <string>
#include <vector>

namespace fw::cli {

using Args = std::vector<std::string>;

// Exit codes every subcommand uses.
inline constexpr int kExitOk = 0;
inline constexpr int kExitFailed = 1;  // bad movie, unreadable file, refused destination
inline constexpr int kExitUsage = 2;
inline constexpr int kExitCancelled = 3;
// The movie ends before its declared length or its End tag: what it holds was
// converted, with a warning naming what is missing.
inline constexpr int kExitPartial = 4;

// What a conversion says when --no-clobber kept every file: it exits 0 having
// written nothing, which a batch reports as skipped.
inline constexpr const char* kAllKeptText = "nothing written: every file exists and was kept";

int cmd_info(const Args& args);
int cmd_convert(const Args& args);
int cmd_capture(const Args& args);
int cmd_render(const Args& args);

// Prints "framewell-cli: <message>" on stderr.
void print_error(const std::string& message);

}  // namespace fw::cli
