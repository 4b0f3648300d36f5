// framewell-cli render MOVIE: draws one picture of a movie into a PNG file, either a
// root frame reached directly (--frame) or what playing shows after a number of
// frame periods (--ticks), which is what the timed export sees.
#include <QBuffer>
#include <QImage>
#include <QImageWriter>
#include <cstdio>
#include <optional>
#include <string>

#include <unistd.h>

#include "app/movie/movie_state.h"
#include "app/movie/swf_parser.h"
#include "cli/commands.h"
#include "platform/atomic_file.h"
#include "platform/regular_file.h"
#include "swf/player.h"

namespace fw::cli {

namespace {

const char kUsage[] =
    "Usage: framewell-cli render MOVIE [--frame N | --ticks N] -o OUT.png [--size WxH]\n"
    "\n"
    "Writes one picture of MOVIE as a PNG.\n"
    "  --frame N    root frame N (from 0), as playing from the start shows it (default 0)\n"
    "  --ticks N    play from the start for N frame periods, frame actions honoured;\n"
    "               the first period shows frame 0\n"
    "  --size WxH   picture size; the movie is fitted in and centred (show all);\n"
    "               default: the movie's own size\n";

bool ParseInt(const std::string& s, long long lo, long long hi, long long& out) {
  if (s.empty()) return false;
  size_t used = 0;
  try {
    out = std::stoll(s, &used, 10);
  } catch (...) {
    return false;
  }
  return used == s.size() && out >= lo && out <= hi;
}

}  // namespace

int cmd_render(const Args& args) {
  if (args.size() == 1 && (args[0] == "--help" || args[0] == "-h")) {
    std::printf("%s", kUsage);
    return kExitOk;
  }
  std::string movie_path, out_path;
  std::optional<long long> frame, ticks;
  int width = 0, height = 0;
  auto usage = [](const std::string& why) {
    print_error(why);
    std::fprintf(stderr, "%s", kUsage);
    return kExitUsage;
  };
  for (size_t i = 0; i < args.size(); ++i) {
    const std::string& a = args[i];
    auto value = [&](std::string& v) {
      if (i + 1 >= args.size()) return false;
      v = args[++i];
      return true;
    };
    std::string v;
    if (a == "--frame") {
      long long n;
      if (!value(v) || !ParseInt(v, 0, 1 << 30, n)) return usage("--frame needs a frame number from 0");
      frame = n;
    } else if (a == "--ticks") {
      long long n;
      if (!value(v) || !ParseInt(v, 1, 10'000'000, n)) return usage("--ticks needs a count from 1");
      ticks = n;
    } else if (a == "-o" || a == "--output") {
      if (!value(out_path) || out_path.empty()) return usage("-o needs a file name");
    } else if (a == "--size") {
      long long w, h;
      size_t x = std::string::npos;
      if (!value(v) || (x = v.find('x')) == std::string::npos || !ParseInt(v.substr(0, x), 1, 10000, w) ||
          !ParseInt(v.substr(x + 1), 1, 10000, h))
        return usage("--size needs WxH, each from 1 to 10000");
      width = static_cast<int>(w);
      height = static_cast<int>(h);
    } else if (!a.empty() && a[0] == '-') {
      return usage("unknown option " + a);
    } else if (movie_path.empty()) {
      movie_path = a;
    } else {
      return usage("more than one movie given");
    }
  }
  if (movie_path.empty()) return usage("no movie given");
  if (out_path.empty()) return usage("no output file given (-o OUT.png)");
  if (frame && ticks) return usage("--frame and --ticks exclude each other");

  std::string error;
  // A FIFO would keep the open waiting for a writer.
  if (std::string kind = platform::NotARegularFile(movie_path); !kind.empty() && ::access(movie_path.c_str(), F_OK) == 0) {
    print_error(movie_path + ": " + kind);
    return kExitFailed;
  }
  auto movie = swf::Movie::FromFile(movie_path, &error);
  if (!movie) {
    print_error(movie_path + ": " + error);
    return kExitFailed;
  }
  if (width == 0) {
    const QRectF r = movie->header.frame;
    movie::TwipsRect tr{static_cast<int32_t>(r.left()), static_cast<int32_t>(r.top()), static_cast<int32_t>(r.right()),
                        static_cast<int32_t>(r.bottom())};
    movie::PixelSize px = movie::MovieSizeFromRect(tr);
    width = std::clamp(px.width, 1, 10000);
    height = std::clamp(px.height, 1, 10000);
  }
  swf::Player player(movie);
  if (ticks) {
    player.BeginPlay();
    for (long long t = 1; t < *ticks; ++t) player.Tick();
  } else {
    player.GotoFrame(static_cast<int>(frame.value_or(0)));
  }
  QImage img(width, height, QImage::Format_RGB32);
  if (img.isNull()) {
    print_error("not enough memory for a " + std::to_string(width) + "x" + std::to_string(height) + " picture");
    return kExitFailed;
  }
  player.Render(img);
  if (const std::string note = player.LastPictureNote(); !note.empty()) print_error("warning: " + note);
  QByteArray png;
  QBuffer buf(&png);
  buf.open(QIODevice::WriteOnly);
  QImageWriter writer(&buf, "png");
  if (!writer.write(img)) {
    print_error("cannot encode the picture: " + writer.errorString().toStdString());
    return kExitFailed;
  }
  try {
    platform::write_file_atomically(out_path, png.constData(), static_cast<size_t>(png.size()));
  } catch (const std::exception& e) {
    print_error(e.what());
    return kExitFailed;
  }
  return kExitOk;
}

}  // namespace fw::cli
