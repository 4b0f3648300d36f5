// framewell-cli info MOVIE: what the program learns about a movie when it opens it.
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <cstdio>
#include <fstream>

#include "app/movie/movie_state.h"
#include "app/movie/swf_parser.h"
#include "cli/commands.h"
#include "cli/export_common.h"
#include "swf/movie.h"

namespace fw::cli {

// Exactly one movie is taken; "-" is first copied from standard input, and every error message
// shows that copy's path as "-" through Named. The header summary and the frame rectangle come
// from two separate reads of the file, then its first bytes once more, and all of it goes out as
// one compact JSON line on standard output.
int cmd_info(const Args& args) {
  CliOptions options;
  if (auto code = ReadCommandLine(kInfo, args, options)) return *code;
  if (options.inputs.size() != 1)
    return UsageError(kInfo, options.inputs.empty() ? "no movie given" : "more than one movie given");
  StdinMovie stdin_movie;
  std::string path, error;
  if (!MoviePath(options.inputs.front(), stdin_movie, path, error)) {
    print_error(error);
    return kExitFailed;
  }

  // Only what is reported is read: the header and the background, not the
  // characters, so a movie of enormous shapes answers at once.
  swf::MovieSummary summary;
  if (!swf::Movie::ReadSummary(path, summary, &error)) {
    print_error(options.inputs.front() + ": " + stdin_movie.Named(error));
    return kExitFailed;
  }
  movie::TwipsRect rect;
  try {
    // The parser reports failure by throwing, unlike ReadSummary's false return; either one ends
    // the command with exit code 1.
    rect = movie::TSWFParser().ReadRect(path);
  } catch (const std::exception& e) {
    print_error(stdin_movie.Named(e.what()));
    return kExitFailed;
  }
  std::ifstream f(path, std::ios::binary);
  // A file shorter than three bytes leaves gcount below 3, so the signature holds only the bytes
  // actually read, possibly none.
  char sig[3] = {0, 0, 0};
  f.read(sig, 3);
  std::streamsize sig_len = f.gcount();

  movie::PixelSize px = movie::MovieSizeFromRect(rect);
  QJsonObject o;
  o["path"] = QString::fromStdString(options.inputs.front());
  o["signature"] = QString::fromLatin1(sig, static_cast<qsizetype>(sig_len));
  o["rect_twips"] = QJsonArray{rect.left, rect.top, rect.right, rect.bottom};
  o["width"] = px.width;
  o["height"] = px.height;
  const swf::Header& h = summary.header;
  o["compressed"] = h.compressed();
  o["version"] = h.version;
  o["frame_rate"] = h.frame_rate;
  o["frame_count"] = h.frame_count;
  const swf::Rgba& b = summary.background;
  // Alpha is dropped and each channel becomes two lower-case hex digits: red 255, green 128, blue
  // 0 gives "#ff8000".
  o["background"] = QString::asprintf("#%02x%02x%02x", b.r, b.g, b.b);
  o["ready"] = true;
  QByteArray json = QJsonDocument(o).toJson(QJsonDocument::Compact);
  std::printf("%s\n", json.constData());
  return kExitOk;
}

}  // namespace fw::cli
