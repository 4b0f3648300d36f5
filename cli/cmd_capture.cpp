// framewell-cli capture MOVIE --frame N -o FILE: the "Capture" button's one picture,
// taken at the output size, always resampled once with the filter, without the
// colour effect, in the format of the file's extension.
#include <cstdio>
#include <string>

#include "app/export/capture_file.h"
#include "cli/commands.h"
#include "cli/export_common.h"

namespace fw::cli {

namespace {

// The save dialog's answer is the file given on the command line; an existing file
// was already refused unless --yes was given.
struct CommandLineCapture : exporter::CaptureCaller {
  std::string file;
  std::optional<std::string> AskFileName() override { return file; }
  bool AskOverwrite(const std::string&, const std::string&) override { return true; }
};

}  // namespace

int cmd_capture(const Args& args) {
  CliOptions o;
  if (auto code = ReadCommandLine(kCapture, args, o)) return *code;
  if (o.inputs.empty()) return UsageError(kCapture, "no movie given");
  if (o.inputs.size() > 1) return UsageError(kCapture, "more than one movie given");
  if (!o.frame) return UsageError(kCapture, "--frame is required");
  // A name typed without an extension gets the first one of the selected type, JPEG.
  PictureTarget target;
  if (std::string why = target.Choose(o, "jpg"); !why.empty()) return UsageError(kCapture, why);

  StdinMovie stdin_movie;
  std::string movie_path, error;
  session::Session session;
  if (!MoviePath(o.inputs.front(), stdin_movie, movie_path, error) || !OpenMovie(movie_path, session, error)) {
    print_error(stdin_movie.Named(error));
    return kExitFailed;
  }
  const movie::MovieState& state = session.state();
  if (*o.frame > state.last_frame) {
    print_error("the movie's frames are 0 to " + std::to_string(state.last_frame));
    return kExitUsage;
  }
  if (!target.Prepare(o, error)) {
    print_error(error);
    return kExitFailed;
  }

  processing::OutputSettings& settings = session.output();
  ApplyOutputSize(o.size, settings);
  settings.resize_filter = o.round.resize_filter;
  CommandLineCapture answers;
  answers.file = target.path();
  try {
    session.Capture(answers, static_cast<int>(*o.frame));
  } catch (const std::exception& e) {
    print_error(target.path() + ": " + e.what());
    return kExitFailed;
  }
  if (!target.Deliver(error)) {
    print_error(error);
    return kExitFailed;
  }
  return kExitOk;
}

}  // namespace fw::cli
