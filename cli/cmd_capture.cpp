// framewell-cli capture MOVIE --frame N -o FILE: the "Capture" button's one picture,
// taken at the output size, always resampled once with the filter, without the
// colour effect, in the format of the file's extension.
#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "app/export/capture_file.h"
#include "cli/commands.h"
#include "cli/export_common.h"

namespace fw::cli {

namespace {

const char kCaptureHelp[] = R"(Usage: framewell-cli capture MOVIE --frame N -o FILE [OPTIONS]

Saves frame N of the SWF movie MOVIE as one picture, the way the Capture button
does: drawn at the output size and resampled once with the resize filter; the
colour effect is not applied. The format follows FILE's extension:
@EXTENSIONS@.
A FILE without an extension gets ".jpg".

Options:
  --frame N       the frame to capture, from 0                     (required)
  -o, --output FILE
                  the picture file to write                        (required)
  --size WxH      output size, 1 to 10000 each        [the movie's size]
  --filter F      resize filter: smooth, sharpen or sawtooth     [sharpen]
  --yes           overwrite FILE when it exists (otherwise nothing is written)
  -h, --help      show this help

Exit status: 0 done, 1 bad movie, existing or unwritable file, 2 wrong usage.
)";

// The extensions the picture writer knows (the writable types of the Capture
// button's save dialog), checked before the movie is opened so that a wrong name is
// a usage error.
bool KnownExtension(const std::string& ext) {
  for (const exporter::CaptureFileType& type : exporter::CaptureFileTypes()) {
    if (!type.writable) continue;
    for (const char* known : type.extensions) {
      if (ext == known) return true;
    }
  }
  return false;
}

// The help with the writable extensions of the capture's types in place of its
// marker, wrapped as the rest of the text.
std::string CaptureHelp() {
  std::vector<std::string> names;
  for (const exporter::CaptureFileType& type : exporter::CaptureFileTypes()) {
    if (!type.writable) continue;
    for (const char* ext : type.extensions) names.emplace_back(ext);
  }
  std::string text, line;
  for (size_t i = 0; i < names.size(); ++i) {
    const std::string word = names[i] + (i + 1 == names.size() ? "" : i + 2 == names.size() ? " or" : ",");
    if (!line.empty() && line.size() + 1 + word.size() > 78) {
      text += line + "\n";
      line.clear();
    }
    line += (line.empty() ? "" : " ") + word;
  }
  text += line;
  std::string help = kCaptureHelp;
  const std::string marker = "@EXTENSIONS@";
  help.replace(help.find(marker), marker.size(), text);
  return help;
}

// The save dialog's answer is the file given on the command line; an existing file
// was already refused unless --yes was given.
struct CommandLineCapture : exporter::CaptureCaller {
  std::string file;
  std::optional<std::string> AskFileName() override { return file; }
  bool AskOverwrite(const std::string&, const std::string&) override { return true; }
};

}  // namespace

int cmd_capture(const Args& args) {
  std::string movie_path, output;
  std::optional<int64_t> frame;
  std::optional<QSize> size;
  int filter = 1;
  bool yes = false;

  OptionReader r(args);
  std::string error;
  while (!r.done() && error.empty()) {
    const std::string a = r.next();
    if (a == "-h" || a == "--help") {
      std::fputs(CaptureHelp().c_str(), stdout);
      return kExitOk;
    } else if (a == "--frame") {
      std::string v = r.value(a, error);
      frame = ParseInteger(v, 0, INT32_MAX);
      if (error.empty() && !frame) error = "invalid value '" + v + "' for --frame";
    } else if (a == "-o" || a == "--output") {
      output = r.value(a, error);
      if (error.empty() && output.empty()) error = "empty file name for " + a;
    } else if (a == "--size") {
      std::string v = r.value(a, error);
      size = ParseSize(v);
      if (error.empty() && !size) error = "invalid value '" + v + "' for --size";
    } else if (a == "--filter") {
      std::string v = r.value(a, error);
      filter = ParseFilter(v);
      if (error.empty() && filter < 0) error = "invalid value '" + v + "' for --filter";
    } else if (a == "--yes") {
      yes = true;
    } else if (a.size() > 1 && a[0] == '-') {
      error = "unknown option '" + a + "'";
    } else if (movie_path.empty()) {
      movie_path = a;
    } else {
      error = "more than one movie given";
    }
    if (error.empty() && r.has_inline_value() && (a == "--yes")) error = "option --yes takes no value";
  }
  if (error.empty() && movie_path.empty()) error = "no movie given";
  if (error.empty() && !frame) error = "--frame is required";
  if (error.empty() && output.empty()) error = "-o FILE is required";
  if (!error.empty()) {
    print_error(error);
    print_error("try 'framewell-cli capture --help'");
    return kExitUsage;
  }

  // A name typed without an extension gets the first one of the selected type, JPEG.
  std::filesystem::path out_path(output);
  if (!out_path.has_extension()) output += ".jpg";
  std::string ext = std::filesystem::path(output).extension().string().substr(1);
  for (char& c : ext) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  if (!KnownExtension(ext)) {
    print_error("cannot write pictures of type '." + ext + "'");
    return kExitUsage;
  }

  session::Session session;
  if (!OpenMovie(movie_path, session, error)) {
    print_error(error);
    return kExitFailed;
  }
  const movie::MovieState& state = session.state();
  if (*frame > state.last_frame) {
    print_error("the movie's frames are 0 to " + std::to_string(state.last_frame));
    return kExitUsage;
  }
  std::error_code ec;
  if (std::filesystem::exists(output, ec) && !yes) {
    print_error(output + " exists; not overwritten (use --yes to overwrite it)");
    return kExitFailed;
  }

  processing::OutputSettings& settings = session.output();
  if (size) {
    settings.output_width = size->width();
    settings.output_height = size->height();
  }
  settings.resize_filter = filter;
  CommandLineCapture answers;
  answers.file = output;
  try {
    session.Capture(answers, static_cast<int>(*frame));
  } catch (const std::exception& e) {
    print_error(output + ": " + e.what());
    return kExitFailed;
  }
  std::printf("%s\n", output.c_str());
  return kExitOk;
}

}  // namespace fw::cli
