/*
 * Hands the first argument to one subcommand: program-wide help and version are answered first,
 * then the name is matched against each runner's command name from the command table, and anything
 * a subcommand throws becomes an error line and exit code 1.
 */
#include <QCoreApplication>
#include <cstdio>
#include <exception>
#include <string>

#include "cli/commands.h"
#include "cli/options.h"

namespace {

struct Runner {
  fw::cli::Command command;
  int (*run)(const fw::cli::Args&);
};

const Runner kRunners[] = {
    {fw::cli::kInfo, fw::cli::cmd_info},
    {fw::cli::kConvert, fw::cli::cmd_convert},
    {fw::cli::kCapture, fw::cli::cmd_capture},
    {fw::cli::kRender, fw::cli::cmd_render},
};

}  // namespace

namespace fw::cli {
void print_error(const std::string& message) { std::fprintf(stderr, "framewell-cli: %s\n", message.c_str()); }
}  // namespace fw::cli

int main(int argc, char** argv) {
  // QtGui needs an application object for fonts and pictures; no window is opened.
  QCoreApplication app(argc, argv);
  // No command at all is a usage error: the program help goes to standard error and the exit code
  // is 2.
  if (argc < 2) {
    std::fputs(fw::cli::ProgramHelp().c_str(), stderr);
    return fw::cli::kExitUsage;
  }
  std::string name = argv[1];
  if (name == "--help" || name == "-h" || name == "help") {
    std::fputs(fw::cli::ProgramHelp().c_str(), stdout);
    return fw::cli::kExitOk;
  }
  if (name == "--version") {
    std::fputs(fw::cli::VersionText().c_str(), stdout);
    return fw::cli::kExitOk;
  }
  for (const Runner& r : kRunners) {
    if (name != fw::cli::CommandInfo(r.command).name) continue;
    // The subcommand sees only what follows its name.
    fw::cli::Args args(argv + 2, argv + argc);
    try {
      return r.run(args);
    } catch (const std::exception& e) {
      fw::cli::print_error(e.what());
      return fw::cli::kExitFailed;
    }
  }
  fw::cli::print_error("unknown command '" + name + "'");
  std::fputs(fw::cli::ProgramHelp().c_str(), stderr);
  return fw::cli::kExitUsage;
}
