// framewell-cli convert MOVIE [options]: the export of the main window and the
// export dialog, every choice an option, run by the same batch engine.
#include <QElapsedTimer>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <algorithm>
#include <atomic>
#include <csignal>
#include <cstdio>
#include <filesystem>
#include <iostream>
#include <map>
#include <optional>
#include <thread>

#include <unistd.h>

#include "app/export/batch_export.h"
#include "app/export/destination.h"
#include "app/export/output_formats.h"
#include "cli/batch.h"
#include "cli/commands.h"
#include "cli/export_common.h"
#include "platform/atomic_file.h"
#include "swf/player.h"

namespace fw::cli {

namespace {

using namespace fw::exporter;

const char kConvertHelp[] = R"(Usage: framewell-cli convert MOVIE [OPTIONS]
       framewell-cli convert MOVIE|FOLDER... [OPTIONS]

Converts the SWF movie MOVIE into one animated GIF or one picture per sampled
frame, as the export dialog does. Files are named after the movie: NAME.gif for
an animated GIF, NAME00.jpg, NAME01.jpg ... for stills (the number padded to the
width of the picture count).

Output:
  --format FMT          one of these                                 [gif]
@FORMATS@  --dest DIR            write into DIR, made when missing (its parent must
                        exist)                          [the movie's folder]
Animated GIF:
  --quality Q           best: one palette for the whole film, built from
                        the colours of every frame and stored once; a film
                        of at most 256 colours keeps each colour exactly, a
                        richer one gets 255 colours that follow its tones,
                        each pixel drawn in the nearest
                        good: the 216 web colours, dithered (areas that do
                        not move keep their dither from frame to frame)
                        general: the 216 web colours, each pixel the
                        nearest                                      [best]
  --delay SECONDS       delay of every frame, 0 to 655.35             [0.1]
  --no-loop             play once instead of looping for ever
  --lossy N             smaller files for a little colour noise: the coder
                        may write a colour up to N/2 away (RGB distance)
                        from a pixel's own where that codes shorter; 0 is
                        off, 20 to 200 typical, at most 1000; the web
                        colours of good and general lie 51 apart, so
                        there it takes N of 102 or more                 [0]
Every animation (gif, webp, apng, mp4, webm):
  --delay movie         each picture lasts its step of frames at the movie's
                        frame rate (60 ms with --timed), so the film plays
                        at the movie's speed; GIF rounds the running total
                        to hundredths (24 fps: 4, 4, 4, 5... hundredths)
  --delay and --no-loop above apply to WebP and APNG too; a video's frame
  rate follows the delay.
  --webp-lossy          WebP: lossy (photos, gradients, video-like films);
                        lossless is the default and suits drawn films
  --webp-quality N      WebP: 0 to 100; lossy quality, or how hard lossless
                        works to be small                              [75]
  --crf N               MP4 and WebM: constant quality, lower is better:
                        0 to 51 for MP4 [23], 0 to 63 for WebM [32]
Still formats:
  --jpeg-quality N      1 to 100                                       [80]
  --bmp-colors C        bw, bw-dither, 16, 256 or 24                   [24]
  --tga-colors C        mono, 256 or 24                                [24]
  --tga-rle             run-length compressed TGA
  --tiff-colors C       mono, 256 or 24                                [24]
  --tiff-compression C  none, lzw, jpeg or zip                       [none]
  --ico-size N          16, 32 or 64                                   [32]
  --ico-colors C        16, 256 or 16m                                [256]
  --ico-transparent RRGGBB
                        make pixels of exactly this colour transparent [off]
Frames:
  --start N             first frame of the work area, from 0            [0]
  --end N               end of the work area, not taken itself; the frame
                        count takes the last frame too   [the movie's last]
  --step N              take a picture every N frames, 1 to 10000       [1]
  --timed COUNT         take COUNT pictures (1 to 10000) 60 ms of movie time
                        apart while the movie plays, for movies whose
                        animation does not advance their frames
                                                 [30 for one-frame movies]
Pictures:
  --size WxH            output size, 1 to 10000 each
                        [the movie's size, at most 10000 each]
  --filter F            resize filter: smooth, sharpen or sawtooth [sharpen]
  --effect E            none, black-white, grayscale, emboss, invert, blur,
                        sharpen, noise, brighten, red, green or blue  [none]
Existing files:
  --yes                 overwrite existing files without asking
  --no-clobber          keep every existing file (answers No: in stepping
                        mode the declined frame is offered again under the
                        next number)
                        Without either, the question is asked on the
                        terminal (OK, Yes to all, No, Cancel); without a
                        terminal, nothing is written when a file exists.
Reporting:
  --json                print one JSON line: files written, pictures, seconds
  -h, --help            show this help
Many movies:
  Several movies and folders may be given. Each folder's movies (*.swf in any
  letter case) are converted with the same options, each by its own process.
  --recursive           take the movies of the folders below too; links to
                        folders are not followed, links to files only while
                        they stay inside the folder given
  --dest DIR            keeps each folder's layout below DIR: FOLDER/a/b.swf
                        becomes DIR/a/b.gif
  --jobs N              convert N movies at once, 1 to 1024
                                                   [one per processor]
  --max-memory MIB      address space each movie's process may use, 256 to
                        1048576 MiB; a run takes at most N times this  [2048]
  --report FILE         append one JSON line per movie to FILE, written to
                        disk as each movie ends: input, status (ok, partial,
                        failed or skipped), reason, outputs (path, bytes),
                        pictures, frames, seconds, movie (version, width,
                        height, frame_count, bytes). A name that is not UTF-8 is also
                        given as its bytes in base64 (input_base64,
                        path_base64); those bytes are what --resume compares.
  --resume              with --report: skip the movies FILE says were
                        converted (ok or partial) whose files are all still
                        there, at their size and named as this run names
                        them; a last line cut short by a crash is ignored
  Runs sharing a report share its movies: a movie another run is converting is
  left to it, and one it converted meanwhile is skipped.
  Existing files are not asked about: without --yes or --no-clobber a movie
  whose file exists fails. On a terminal one progress line covers the run;
  otherwise the written files are listed on standard output, or with --json
  the report lines.

Without --json, the written files are listed one per line on standard output
when standard error is not a terminal (a name holding a newline or another
control character in double quotes with C escapes); on a terminal a progress
bar is shown.

Ctrl-C or SIGTERM cancels: stills written so far stay, an animated GIF is not
written at all and an existing one keeps its bytes.

A movie that ends before its declared length or its End tag is converted as
far as it goes, with a warning naming what is missing.

Exit status: 0 done, 1 bad movie, refused destination, lost pictures or
nothing written (an empty or reversed work area, say), 2 wrong usage,
3 cancelled, 4 the movie ends early (what it holds was converted). For many
movies: 0 every movie converted or skipped, 1 any failed (the others are
still converted), 2 wrong usage, 3 cancelled (the movies being converted are
not reported; --resume converts them), 4 none failed but some ended early
(status partial in the report).
)";

struct ConvertOptions {
  std::string movie;
  BatchOptions batch;  // movies, folders and what only a batch run uses
  ExportRoundSettings round;
  std::optional<int64_t> start, end;
  std::optional<int32_t> timed;
  std::optional<QSize> size;
  enum class Overwrite { kAsk, kYes, kNo } overwrite = Overwrite::kAsk;
  bool json = false;
};

// The help with the format list of the output rows in place of its marker.
std::string ConvertHelp() {
  std::string list;
  for (const OutputFormatRow& row : OutputFormats()) {
    if (!row.cli_name) continue;
    std::string line = std::string(24, ' ') + row.cli_name;
    line.resize(std::max<size_t>(line.size() + 2, 36), ' ');
    list += line + row.cli_help + "\n";
  }
  std::string help = kConvertHelp;
  const std::string marker = "@FORMATS@";
  help.replace(help.find(marker), marker.size(), list);
  return help;
}

template <class T>
bool Pick(const std::map<std::string, T>& table, const std::string& text, T& out) {
  auto it = table.find(text);
  if (it == table.end()) return false;
  out = it->second;
  return true;
}

// Parses the arguments; returns an error text, empty when they are fine.
std::string ParseConvertArgs(const Args& args, ConvertOptions& o, bool& help) {
  static const std::map<std::string, GifQuality> qualities = {
      {"best", GifQuality::kBest}, {"good", GifQuality::kGood}, {"general", GifQuality::kGeneral}};
  static const std::map<std::string, BmpColors> bmp = {{"bw", BmpColors::kBlackWhite},
                                                       {"bw-dither", BmpColors::kBlackWhiteDithering},
                                                       {"16", BmpColors::k16},
                                                       {"256", BmpColors::k256},
                                                       {"24", BmpColors::k24}};
  static const std::map<std::string, DepthChoice> depth = {
      {"mono", DepthChoice::kMonochrome}, {"256", DepthChoice::k256}, {"24", DepthChoice::k24}};
  static const std::map<std::string, TiffCompression> tiffc = {{"none", TiffCompression::kNone},
                                                               {"lzw", TiffCompression::kLzw},
                                                               {"jpeg", TiffCompression::kJpeg},
                                                               {"zip", TiffCompression::kZip}};
  static const std::map<std::string, IcoColors> icoc = {
      {"16", IcoColors::k16}, {"256", IcoColors::k256}, {"16m", IcoColors::k16M}};
  static const std::map<std::string, std::string> effects = {
      {"none", "None"},     {"black-white", "Black/White"}, {"grayscale", "GrayScale"}, {"emboss", "Emboss"},
      {"invert", "Invert"}, {"blur", "Blur"},               {"sharpen", "Sharpen"},     {"noise", "Noise"},
      {"brighten", "Brighten"}, {"red", "Red"},             {"green", "Green"},         {"blue", "Blue"}};

  ExportSettings& s = o.round.settings;
  OptionReader r(args);
  std::string error;
  auto bad = [](const std::string& opt, const std::string& v) { return "invalid value '" + v + "' for " + opt; };
  BatchOptions& b = o.batch;
  while (!r.done()) {
    const size_t first = r.position();
    bool handed_on = true;
    const std::string a = r.next();
    auto val = [&]() { return r.value(a, error); };
    if (a == "-h" || a == "--help") {
      help = true;
      return {};
    } else if (a == "--format") {
      std::string v = val();
      const OutputFormatRow* row = RowForCliName(v);
      if (error.empty() && !row) return bad(a, v);
      if (row) s.output_format = row->id;
    } else if (a == "--dest") {
      std::string v = val();
      if (error.empty() && v.empty()) return bad(a, v);
      s.output_option = OutputOption::kToFolder;
      s.output_dir = v;
      b.dest = v;
      handed_on = false;  // each movie gets its own folder under it
    } else if (a == "--jobs") {
      std::string v = val();
      auto n = ParseInteger(v, 1, 1024);
      if (error.empty() && !n) return bad(a, v);
      if (n) b.jobs = static_cast<int>(*n);
      handed_on = false, b.asked = true;
    } else if (a == "--max-memory") {
      std::string v = val();
      auto n = ParseInteger(v, 256, 1 << 20);
      if (error.empty() && !n) return bad(a, v);
      if (n) b.max_memory_mib = *n;
      handed_on = false, b.asked = true;
    } else if (a == "--report") {
      std::string v = val();
      if (error.empty() && v.empty()) return bad(a, v);
      b.report = v;
      handed_on = false, b.asked = true;
    } else if (a == "--resume") {
      b.resume = true;
      handed_on = false, b.asked = true;
    } else if (a == "--recursive") {
      b.recursive = true;
      handed_on = false, b.asked = true;
    } else if (a == "--quality") {
      std::string v = val();
      if (error.empty() && !Pick(qualities, v, s.gif_quality)) return bad(a, v);
    } else if (a == "--webp-lossy") {
      s.webp_lossless = false;
    } else if (a == "--webp-quality" || a == "--crf") {
      std::string v = val();
      auto n = ParseInteger(v, 0, a == "--crf" ? 63 : 100);
      if (error.empty() && !n) return bad(a, v);
      if (n) (a == "--crf" ? s.video_crf : s.webp_quality) = static_cast<int32_t>(*n);
    } else if (a == "--delay") {
      std::string v = val();
      if (!error.empty()) break;
      s.movie_speed = v == "movie";
      auto d = s.movie_speed ? std::optional<double>(0.1) : ReadDecimal(v);
      // The field holds at most 655.35 s; a script asking for more means a mistake.
      if (!d || *d < 0 || *d > 1000 || movie::RoundHalfEven(*d * 100.0L) > 65535) return bad(a, v);
      if (!s.movie_speed) s.gif_delay = v;
    } else if (a == "--lossy") {
      std::string v = val();
      auto n = ParseInteger(v, 0, 1000);
      if (error.empty() && !n) return bad(a, v) + " (a whole number from 0 to 1000)";
      if (n) s.gif_lossy = static_cast<int32_t>(*n);
    } else if (a == "--no-loop") {
      s.gif_loop = false;
    } else if (a == "--jpeg-quality") {
      std::string v = val();
      auto n = ParseInteger(v, 1, 100);
      if (error.empty() && !n) return bad(a, v);
      if (n) s.jpeg_quality = static_cast<int32_t>(*n);
    } else if (a == "--bmp-colors") {
      std::string v = val();
      if (error.empty() && !Pick(bmp, v, s.bmp_colors)) return bad(a, v);
    } else if (a == "--tga-colors") {
      std::string v = val();
      if (error.empty() && !Pick(depth, v, s.tga_colors)) return bad(a, v);
    } else if (a == "--tga-rle") {
      s.tga_compression = true;
    } else if (a == "--tiff-colors") {
      std::string v = val();
      if (error.empty() && !Pick(depth, v, s.tiff_colors)) return bad(a, v);
    } else if (a == "--tiff-compression") {
      std::string v = val();
      if (error.empty() && !Pick(tiffc, v, s.tiff_compression)) return bad(a, v);
    } else if (a == "--ico-size") {
      std::string v = val();
      if (error.empty() && v != "16" && v != "32" && v != "64") return bad(a, v);
      if (error.empty()) s.ico_size = std::stoi(v);
    } else if (a == "--ico-colors") {
      std::string v = val();
      if (error.empty() && !Pick(icoc, v, s.ico_colors)) return bad(a, v);
    } else if (a == "--ico-transparent") {
      std::string v = val();
      if (!error.empty()) break;
      if (!v.empty() && v[0] == '#') v.erase(0, 1);
      auto n = v.size() == 6 && v.find_first_not_of("0123456789abcdefABCDEF") == std::string::npos
                   ? std::optional<unsigned long>(std::stoul(v, nullptr, 16))
                   : std::nullopt;
      if (!n) return bad(a, v);
      s.ico_transparent = true;
      s.ico_transparent_color = {static_cast<uint8_t>(*n >> 16), static_cast<uint8_t>(*n >> 8),
                                 static_cast<uint8_t>(*n)};
    } else if (a == "--start" || a == "--end") {
      std::string v = val();
      auto n = ParseInteger(v, 0, INT32_MAX);
      if (error.empty() && !n) return bad(a, v);
      (a == "--start" ? o.start : o.end) = n;
    } else if (a == "--step") {
      std::string v = val();
      auto n = ParseInteger(v, 1, 10000);
      if (error.empty() && !n) return bad(a, v);
      if (n) o.round.step = static_cast<int32_t>(*n);
    } else if (a == "--timed") {
      std::string v = val();
      auto n = ParseInteger(v, 1, 10000);
      if (error.empty() && !n) return bad(a, v);
      if (n) o.timed = static_cast<int32_t>(*n);
    } else if (a == "--size") {
      std::string v = val();
      o.size = ParseSize(v);
      if (error.empty() && !o.size) return bad(a, v);
    } else if (a == "--filter") {
      std::string v = val();
      o.round.resize_filter = ParseFilter(v);
      if (error.empty() && o.round.resize_filter < 0) return bad(a, v);
    } else if (a == "--effect") {
      std::string v = val();
      if (error.empty() && !Pick(effects, v, o.round.colour_effect)) return bad(a, v);
    } else if (a == "--yes") {
      o.overwrite = ConvertOptions::Overwrite::kYes;
    } else if (a == "--no-clobber") {
      o.overwrite = ConvertOptions::Overwrite::kNo;
    } else if (a == "--json") {
      o.json = true;
      b.json = true;
      handed_on = false;  // a batch prints its report lines instead
    } else if (a.size() > 1 && a[0] == '-') {
      return "unknown option '" + a + "'";
    } else {
      b.inputs.push_back(a);
      handed_on = false;
    }
    if (!error.empty()) return error;
    if (r.has_inline_value()) return "option " + a + " takes no value";
    // Every other option is handed to each movie's conversion as it was written.
    if (handed_on) b.movie_args.insert(b.movie_args.end(), args.begin() + first, args.begin() + r.position());
  }
  if (!error.empty()) return error;
  if (b.inputs.empty()) return "no movie given";
  if (b.resume && b.report.empty()) return "--resume needs --report FILE";
  o.movie = b.inputs.front();
  return {};
}

// What a movie that ends early lacks, for its warning.
std::string EarlyEndText(const swf::Movie& m) {
  std::string text = "the movie ends early, after " + std::to_string(m.bytes_held) + " of its " +
                     std::to_string(m.header.file_length) + " bytes: ";
  if (m.frames_held < m.header.frame_count)
    text += "frames " + std::to_string(m.frames_held) + " to " + std::to_string(m.header.frame_count - 1) +
            " of the " + std::to_string(m.header.frame_count) + " it declares are missing";
  else
    text += "its End tag is missing";
  return text + "; converted as far as it goes";
}

// Ctrl-C (or SIGTERM) stops the export and keeps nothing of an animated GIF: the
// engine stops at its next picture or frame. Should it not have returned within
// the grace time (one long picture), or at a second signal, the program ends at
// once; its temporary files go and every target stays as it was.
constexpr int kGraceMs = 800;
std::atomic<BatchExport*> g_running{nullptr};
std::atomic<int> g_signals{0};

[[noreturn]] void EndAtOnce() {
  platform::AtomicFile::RemoveAllTemporaries();
  static const char kText[] = "framewell-cli: cancelled\n";
  [[maybe_unused]] ssize_t n = ::write(STDERR_FILENO, kText, sizeof kText - 1);
  ::_exit(kExitCancelled);
}

void OnInterrupt(int) {
  // Before the export has started nothing is written yet: the program ends at once.
  if (g_signals.fetch_add(1) > 0 || !g_running.load()) EndAtOnce();
  if (BatchExport* e = g_running.load()) e->RequestCancel();
}

// Watches the grace time after the first signal while the export runs.
class CancelWatch {
 public:
  CancelWatch() : thread_([this] { Watch(); }) {}
  ~CancelWatch() {
    done_.store(true);
    thread_.join();
  }

 private:
  void Watch() {
    while (!done_.load()) {
      if (g_signals.load() > 0) {
        for (int waited = 0; waited < kGraceMs && !done_.load(); waited += 10)
          std::this_thread::sleep_for(std::chrono::milliseconds(10));
        if (!done_.load()) EndAtOnce();
        return;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
  }
  std::atomic<bool> done_{false};
  std::thread thread_;
};

class CliCaller : public ExportCaller {
 public:
  CliCaller(const ConvertOptions& o, movie::FlashPlayerCore& player)
      : options_(o), player_(player), bar_(StderrIsTerminal() && !o.json), ask_(CanAskOnTerminal()) {}

  ExportRoundSettings ReadSettings() override { return options_.round; }
  // Said after the export, with the reason it gives.
  void ShowNotice(const std::string& text) override {
    const std::string& dir = options_.round.settings.output_dir;
    notice = Trim(text) + (dir.empty() ? "" : " (" + dir + ")");
  }

  OverwriteAnswer AskOverwrite(const std::string& text, const std::string& hint) override {
    using O = ConvertOptions::Overwrite;
    if (options_.overwrite == O::kYes) return OverwriteAnswer::kYesToAll;
    if (options_.overwrite == O::kNo) return OverwriteAnswer::kNo;
    std::string name = hint.empty() ? text.substr(0, text.find('\r')) : hint;
    if (!ask_) {
      print_error(name + " exists; not overwritten (use --yes or --no-clobber)");
      refused_overwrite = true;
      return OverwriteAnswer::kCancel;
    }
    ClearBar();
    for (;;) {
      std::fprintf(stderr, "%s already exist,overwrite currently file?\n[o]k, [y]es to all, [n]o, [c]ancel: ",
                   name.c_str());
      std::fflush(stderr);
      std::string line;
      if (!std::getline(std::cin, line)) return OverwriteAnswer::kCancel;
      char c = line.empty() ? ' ' : static_cast<char>(std::tolower(static_cast<unsigned char>(line[0])));
      if (c == 'o') return OverwriteAnswer::kOk;
      if (c == 'y') return OverwriteAnswer::kYesToAll;
      if (c == 'n') return OverwriteAnswer::kNo;
      if (c == 'c') return OverwriteAnswer::kCancel;
    }
  }

  // Nothing to open from a terminal.
  bool AskOpenFolder(const std::string&) override { return false; }
  void OpenFolder(const std::string&) override {}

  void ShowProgress(int32_t value, int32_t maximum, const std::string& text) override {
    if (!bar_ || maximum <= 0) return;
    const int width = 30;
    int filled = static_cast<int>(static_cast<int64_t>(width) * std::clamp(value, 0, maximum) / maximum);
    std::fprintf(stderr, "\r[%s%s] %5s  %d/%d", std::string(filled, '#').c_str(),
                 std::string(width - filled, ' ').c_str(), text.c_str(), value, maximum);
    std::fflush(stderr);
    bar_shown_ = true;
  }
  void LetMessagesRun() override {}
  // Movie time, not wall time: the pictures of the timed mode come out the same on
  // every machine.
  void Wait(int32_t milliseconds) override { player_.AdvanceClock(milliseconds); }

  void PictureLost(int32_t round, const std::string& error) override {
    ClearBar();
    print_error("picture " + std::to_string(round) + " lost: " + error);
  }
  // Said for the first picture; the count comes at the end.
  void PictureWarning(int32_t round, const std::string& warning) override {
    if (warned++ > 0) return;
    ClearBar();
    print_error("warning: picture " + std::to_string(round) + " " + warning);
  }
  void FileWritten(const std::string& path) override {
    if (!bar_ && !options_.json) std::printf("%s\n", ListedName(path).c_str());
  }

  void ClearBar() {
    if (bar_shown_) std::fprintf(stderr, "\n");
    bar_shown_ = false;
  }

  bool refused_overwrite = false;
  int32_t warned = 0;
  std::string notice;

 private:
  static std::string Trim(const std::string& s) {
    size_t b = s.find_first_not_of(' ');
    return b == std::string::npos ? std::string() : s.substr(b);
  }
  const ConvertOptions& options_;
  movie::FlashPlayerCore& player_;
  bool bar_;
  bool ask_;
  bool bar_shown_ = false;
};

}  // namespace

int cmd_convert(const Args& args) {
  ConvertOptions o;
  bool help = false;
  std::string usage_error = ParseConvertArgs(args, o, help);
  if (help) {
    std::fputs(ConvertHelp().c_str(), stdout);
    return kExitOk;
  }
  if (!usage_error.empty()) {
    print_error(usage_error);
    print_error("try 'framewell-cli convert --help'");
    return kExitUsage;
  }
  // One movie named as a file converts here, as it always has; several, a folder or
  // a batch option make a batch run of one process per movie.
  std::error_code ec;
  if (o.batch.inputs.size() > 1 || o.batch.asked || std::filesystem::is_directory(o.movie, ec)) {
    o.batch.animated = IsAnimated(o.round.settings.output_format);
    o.batch.extension = ExtensionFor(o.round.settings.output_format);
    return RunBatch(o.batch);
  }

  // Ctrl-C cancels from here on, while the movie opens too.
  auto previous_int = std::signal(SIGINT, OnInterrupt);
  auto previous_term = std::signal(SIGTERM, OnInterrupt);
  session::Session session(session::Players::kRenderOnly);
  std::string error;
  if (!OpenMovie(o.movie, session, error)) {
    print_error(error);
    return kExitFailed;
  }
  const movie::MovieState& state = session.state();
  const int64_t last = state.last_frame;
  // The end is not taken itself: the frame count as the end takes the last frame.
  if ((o.start && *o.start > last) || (o.end && *o.end > last + 1)) {
    print_error("the movie's frames are 0 to " + std::to_string(last) + " (--end " + std::to_string(last + 1) +
                " takes the last)");
    return kExitUsage;
  }
  if (o.start || o.end) session.SetWorkArea(o.start.value_or(state.start_frame), o.end.value_or(state.end_frame));

  // A one-frame movie opens in the timed mode with 30 pictures, as in the window.
  if (o.timed) {
    session.SetCaptureMode(session::CaptureMode::kSpecial);
    session.SetTimedCount(*o.timed);
  }
  session.SetStep(o.round.step);
  processing::OutputSettings& output = session.output();
  if (o.size) {
    output.output_width = o.size->width();
    output.output_height = o.size->height();
  }
  output.resize_filter = o.round.resize_filter;
  output.colour_effect = o.round.colour_effect;
  o.round = session.RoundSettings(o.round.settings);

  const ExportSettings& s = o.round.settings;
  const bool timed = o.round.special_mode || state.max_frame == 0;
  const int32_t count = timed ? o.round.timed_count : state.pic_count;
  // Said when the export has written nothing, so that --json still gives its line.
  const std::string nothing_written =
      count > 0 ? "nothing written"
                : "nothing written: the work area " + std::to_string(state.start_frame) + " to " +
                      std::to_string(state.end_frame) + " at step " + std::to_string(o.round.step) +
                      " holds no picture";
  const swf::Movie& loaded = session.render_player().engine()->movie();
  const std::string ended_early = loaded.ended_early ? EarlyEndText(loaded) : std::string();

  // Without a terminal to ask on, refuse before anything is written rather than
  // stop half way.
  if (o.overwrite == ConvertOptions::Overwrite::kAsk && !CanAskOnTerminal() && CheckDestination(s).accepted) {
    const std::string ext = ExtensionFor(s.output_format);
    const int32_t names = IsAnimated(s.output_format) ? std::min(count, 1) : count;
    for (int32_t i = 0; i < names; ++i) {
      std::string name = ExportFileName(s, state.movie_path, i, count, ext);
      std::error_code ec;
      if (std::filesystem::exists(name, ec) && !std::filesystem::is_directory(name, ec)) {
        print_error(name + " exists; nothing written (use --yes to overwrite or --no-clobber to keep it)");
        return kExitFailed;
      }
    }
  }

  // The hand-over to the export: the render player on the first frame, halted, at
  // the output size.
  session.HandOverToExport();
  CliCaller caller(o, session.render_player());
  std::unique_ptr<session::ExportRun> run = session.PrepareExport(caller);
  BatchExport& engine = run->engine();

  QElapsedTimer clock;
  clock.start();
  engine.SetCancelMode(BatchExport::CancelMode::kDiscard);
  g_running.store(&engine);
  ExportReport report;
  int code = kExitOk;
  {
    CancelWatch watch;
    try {
      report = engine.Run();
    } catch (const std::exception& e) {
      caller.ClearBar();
      print_error(e.what());
      code = kExitFailed;
    }
  }
  std::signal(SIGINT, previous_int);
  std::signal(SIGTERM, previous_term);
  g_running.store(nullptr);
  caller.ClearBar();
  const double seconds = clock.nsecsElapsed() / 1e9;
  // A choice the format cannot hold (JPEG compression for a black-and-white or
  // palette TIFF) was written another way; the settings are the same for every
  // picture, so saying it once covers them all.
  if (!run->steps().last_write_note().empty()) print_error("note: " + run->steps().last_write_note());
  if (caller.warned > 1) print_error("warning: " + std::to_string(caller.warned) + " pictures drawn in part");

  if (code == kExitOk) {
    if (report.refused) {
      print_error(caller.notice + (report.refusal_reason.empty() ? "" : ": " + report.refusal_reason));
      code = kExitFailed;
    } else if (caller.refused_overwrite) {
      code = kExitFailed;
    } else if (report.cancelled || report.overwrite_cancelled) {
      print_error("cancelled");
      code = kExitCancelled;
    } else if (report.pictures_lost > 0) {
      print_error(std::to_string(report.pictures_lost) + " of " + std::to_string(report.pic_count) +
                  " pictures lost");
      code = kExitFailed;
    } else if (report.files.empty() && report.declined > 0 && report.declined == report.rounds_ended) {
      // The user's own choice (--no-clobber): every file is there already.
      print_error(kAllKeptText);
    } else if (report.files.empty()) {
      print_error(nothing_written);
      code = kExitFailed;
    } else if (!ended_early.empty()) {
      print_error("warning: " + ended_early);
      code = kExitPartial;
    }
  }
  if (o.json) {
    QJsonObject j;
    QJsonArray files;
    for (const auto& f : report.files) files.append(QString::fromStdString(f));
    j["files_written"] = static_cast<int>(report.files.size());
    j["pictures"] = report.pictures;
    j["seconds"] = seconds;
    j["files"] = files;
    j["exit_code"] = code;
    // What a batch report keeps of the movie: its frames and size, and the frames the
    // pictures were taken from.
    j["movie"] = QJsonObject{{"width", state.movie_width},
                             {"height", state.movie_height},
                             {"frame_count", static_cast<double>(state.last_frame + 1)}};
    j["frames"] = static_cast<double>(timed ? 1 : std::abs(state.end_frame - state.start_frame) + 1);
    std::printf("%s\n", QJsonDocument(j).toJson(QJsonDocument::Compact).constData());
  } else if (StderrIsTerminal() && !report.files.empty()) {
    std::fprintf(stderr, "%zu file%s written, %d picture%s, %.2f s\n", report.files.size(),
                 report.files.size() == 1 ? "" : "s", report.pictures, report.pictures == 1 ? "" : "s", seconds);
  }
  return code;
}

}  // namespace fw::cli
