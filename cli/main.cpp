#include <QCoreApplication>
#include <cstdio>
#include <cstring>
#include <exception>
#include <string>

#include "cli/commands.h"

namespace {

struct Command {
  const char* name;
  int (*run)(const fw::cli::Args&);
  const char* synopsis;
};

const Command kCommands[] = {
    {"info", fw::cli::cmd_info, "info MOVIE                 print what the movie's header says, as JSON"},
    {"convert", fw::cli::cmd_convert, "convert MOVIE... [OPTIONS] export movies (or folders of them) as animated GIFs or stills"},
    {"capture", fw::cli::cmd_capture, "capture MOVIE [OPTIONS]    save one frame as a picture (--frame N -o FILE)"},
    {"render", fw::cli::cmd_render, "render MOVIE -o OUT.png    draw one frame of the movie into a PNG"},
};

void usage(FILE* out) {
  std::fprintf(out, "Usage: framewell-cli COMMAND [ARGS...]\n\nCommands:\n");
  for (const Command& c : kCommands) std::fprintf(out, "  %s\n", c.synopsis);
  std::fprintf(out, "\nRun 'framewell-cli COMMAND --help' for a command's options.\n");
}

}  // namespace

namespace fw::cli {
void print_error(const std::string& message) { std::fprintf(stderr, "framewell-cli: %s\n", message.c_str()); }
}  // namespace fw::cli

int main(int argc, char** argv) {
  // QtGui needs an application object for fonts and pictures; no window is opened.
  QCoreApplication app(argc, argv);
  if (argc < 2) {
    usage(stderr);
    return fw::cli::kExitUsage;
  }
  std::string name = argv[1];
  if (name == "--help" || name == "-h" || name == "help") {
    usage(stdout);
    return fw::cli::kExitOk;
  }
  for (const Command& c : kCommands) {
    if (name != c.name) continue;
    fw::cli::Args args(argv + 2, argv + argc);
    try {
      return c.run(args);
    } catch (const std::exception& e) {
      fw::cli::print_error(e.what());
      return fw::cli::kExitFailed;
    }
  }
  fw::cli::print_error("unknown command '" + name + "'");
  usage(stderr);
  return fw::cli::kExitUsage;
}
