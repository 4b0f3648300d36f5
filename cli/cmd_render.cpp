// framewell-cli render MOVIE: draws one picture of a movie into a picture file, either a
// root frame reached directly (--frame) or what playing shows after a number of
// frame periods (--ticks), which is what the timed export sees.
#include <QImage>
#include <algorithm>
#include <cstdio>
#include <string>

#include <unistd.h>

#include "app/export/still_writers.h"
#include "app/movie/movie_state.h"
#include "app/movie/swf_parser.h"
#include "app/processing/output_settings.h"
#include "cli/commands.h"
#include "cli/export_common.h"
#include "platform/regular_file.h"
#include "swf/player.h"

namespace fw::cli {

int cmd_render(const Args& args) {
  CliOptions o;
  if (auto code = ReadCommandLine(kRender, args, o)) return *code;
  if (o.inputs.empty()) return UsageError(kRender, "no movie given");
  if (o.inputs.size() > 1) return UsageError(kRender, "more than one movie given");
  if (o.frame && o.ticks) return UsageError(kRender, "--frame and --ticks exclude each other");
  // Reference pictures are compared pixel for pixel: a name without an extension
  // gets a lossless PNG.
  PictureTarget target;
  if (std::string why = target.Choose(o, "png"); !why.empty()) return UsageError(kRender, why);

  StdinMovie stdin_movie;
  std::string movie_path, error;
  if (!MoviePath(o.inputs.front(), stdin_movie, movie_path, error)) {
    print_error(error);
    return kExitFailed;
  }
  const std::string shown = o.inputs.front();
  // A FIFO would keep the open waiting for a writer.
  if (std::string kind = platform::NotARegularFile(movie_path);
      !kind.empty() && ::access(movie_path.c_str(), F_OK) == 0) {
    print_error(shown + ": " + kind);
    return kExitFailed;
  }
  auto movie = swf::Movie::FromFile(movie_path, &error);
  if (!movie) {
    print_error(shown + ": " + stdin_movie.Named(error));
    return kExitFailed;
  }
  const QRectF r = movie->header.frame;
  movie::TwipsRect tr{static_cast<int32_t>(r.left()), static_cast<int32_t>(r.top()), static_cast<int32_t>(r.right()),
                      static_cast<int32_t>(r.bottom())};
  const movie::PixelSize px = movie::MovieSizeFromRect(tr);
  // The movie's size, or --size with a side left out following its proportion by
  // the rule of the window's size boxes.
  processing::OutputSettings size;
  size.MovieOpened(std::clamp(px.width, 1, 10000), std::clamp(px.height, 1, 10000));
  ApplyOutputSize(o.size, size);
  const int width = size.output_width, height = size.output_height;
  if (!target.Prepare(o, error)) {
    print_error(error);
    return kExitFailed;
  }

  swf::Player player(movie);
  if (o.ticks) {
    player.BeginPlay();
    for (long long t = 1; t < *o.ticks; ++t) player.Tick();
  } else {
    player.GotoFrame(static_cast<int>(o.frame.value_or(0)));
  }
  QImage img(width, height, QImage::Format_RGB32);
  if (img.isNull()) {
    print_error("not enough memory for a " + std::to_string(width) + "x" + std::to_string(height) + " picture");
    return kExitFailed;
  }
  player.Render(img);
  if (const std::string note = player.LastPictureNote(); !note.empty() && !o.quiet) print_error("warning: " + note);
  try {
    // True colour at the writers' start parameters, in the format of the extension;
    // the file is replaced only once the new one is complete.
    processing::WorkImage picture;
    picture.Assign(img);
    exporter::SaveByExtension(picture, target.path());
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
