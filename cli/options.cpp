/*
 * Builds and reads the command line from one table: each OptionRow gives an option's names, its
 * value placeholder, the set of commands taking it, its help group, help and default text, and an
 * apply function that checks the value and writes it into CliOptions. ParseOptions finds rows
 * through FindOption and also records every argument that is not batch-only, as written, for each
 * movie's own conversion. CommandHelp and ManPage render the same rows, with CommandRows and
 * ExitRows, into --help text and a roff page, expanding @FORMATS@ and @EXTENSIONS@ from the output
 * format rows. An option name may head several rows for different commands; the first row taking
 * the command wins.
 */
#include "cli/options.h"

#include <algorithm>
#include <charconv>
#include <cstring>
#include <map>

#include "app/movie/movie_state.h"

#ifndef FW_VERSION
#error "FW_VERSION is set by the build from the project's version"
#endif

namespace fw::cli {

namespace {

using namespace fw::exporter;

// Command ids are bits, and a row's commands field is tested with &: kStills matches capture and
// render but not convert.
constexpr CommandSet kStills = kCapture | kRender;
constexpr CommandSet kPictures = kConvert | kCapture | kRender;
constexpr CommandSet kAll = kInfo | kPictures;

// The columns of --help: options from 2, their help from 24, lines up to 78.
constexpr size_t kHelpColumn = 24;
constexpr size_t kLineWidth = 78;

// The whole text must be one base-10 integer within [lo, hi]: "12x", "+5", " 5" and an overflowing
// value all give nullopt, and "-5" passes only when lo allows it.
std::optional<int64_t> Integer(const std::string& text, int64_t lo, int64_t hi) {
  int64_t v = 0;
  auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), v);
  if (text.empty() || ec != std::errc() || end != text.data() + text.size() || v < lo || v > hi) return std::nullopt;
  return v;
}

// The target is written only on success; false becomes ParseOptions' invalid-value error.
template <class T>
bool SetInteger(const std::string& v, int64_t lo, int64_t hi, T& out) {
  auto n = Integer(v, lo, hi);
  if (n) out = static_cast<T>(*n);
  return n.has_value();
}

// The optional form records that the option was given at all, which the commands test, as render
// does with --frame and --ticks.
template <class T>
bool SetInteger(const std::string& v, int64_t lo, int64_t hi, std::optional<T>& out) {
  auto n = Integer(v, lo, hi);
  if (n) out = static_cast<T>(*n);
  return n.has_value();
}

template <class T>
bool Pick(const std::map<std::string, T>& table, const std::string& v, T& out) {
  // Keys match exactly and case-sensitively: "Best" is not "best".
  auto it = table.find(v);
  if (it == table.end()) return false;
  out = it->second;
  return true;
}

// Shared by --tga-colors and --tiff-colors.
const std::map<std::string, DepthChoice> kDepths = {
    {"mono", DepthChoice::kMonochrome}, {"256", DepthChoice::k256}, {"24", DepthChoice::k24}};

bool ApplySize(const std::string& v, CliOptions& o) {
  // Split at the first x or X: "320x" sets only the width, "x240" only the height, "x" alone is
  // refused, and "320x240x" fails because "240x" is not an integer.
  const size_t x = v.find_first_of("xX");
  if (x == std::string::npos) return false;
  const std::string w = v.substr(0, x), h = v.substr(x + 1);
  if (w.empty() && h.empty()) return false;
  SizeRequest size;
  if (!w.empty() && !SetInteger(w, 1, 10000, size.width)) return false;
  if (!h.empty() && !SetInteger(h, 1, 10000, size.height)) return false;
  // The whole request is replaced, so "--size 320x --size x240" leaves only the height.
  o.size = size;
  return true;
}

bool ApplyFormat(const std::string& v, CliOptions& o) {
  const OutputFormatRow* row = FormatByName(v);
  // One picture has no animated form: "gif" is the still one there.
  if (row && row->animated && o.command != kConvert) row = RowForExtension(v);
  if (!row) return false;
  o.format = row;
  // The format is kept both as a row, which the still commands read for its extension, and as an
  // id in the export settings.
  o.round.settings.output_format = row->id;
  return true;
}

// Both take 0 to INT32_MAX; an --end below --start is not refused here.
bool ApplyStartOrEnd(const std::string& v, std::optional<int64_t>& out) { return SetInteger(v, 0, INT32_MAX, out); }

// The value is stored even when empty; the false return then makes it a usage error.
bool NotEmpty(const std::string& v, std::string& out) {
  out = v;
  return !v.empty();
}

}  // namespace

const OutputFormatRow* FormatByName(const std::string& name) {
  // A command-line name is tried first; a plain extension is accepted only when its row has a
  // command-line name, so formats without one cannot be named.
  if (const OutputFormatRow* row = RowForCliName(name)) return row;
  // A still format also answers to its other extensions ("jpeg", "tiff").
  const OutputFormatRow* row = RowForExtension(name);
  return row && row->cli_name ? row : nullptr;
}

// The lookup maps are function-local statics, built on the first call, so the captureless apply
// lambdas can use them. Flag rows return true through an assignment's value: !(x = false) and
// o.help = true both yield true. Row order decides the help order within a group and which of two
// rows sharing a name FindOption finds.
const std::vector<OptionRow>& OptionRows() {
  static const std::map<std::string, GifQuality> qualities = {
      {"best", GifQuality::kBest}, {"good", GifQuality::kGood}, {"general", GifQuality::kGeneral}};
  static const std::map<std::string, BmpColors> bmp = {{"bw", BmpColors::kBlackWhite},
                                                       {"bw-dither", BmpColors::kBlackWhiteDithering},
                                                       {"16", BmpColors::k16},
                                                       {"256", BmpColors::k256},
                                                       {"24", BmpColors::k24}};
  static const std::map<std::string, DepthChoice> png = {{"256", DepthChoice::k256}, {"24", DepthChoice::k24}};
  static const std::map<std::string, TiffCompression> tiffc = {{"none", TiffCompression::kNone},
                                                               {"lzw", TiffCompression::kLzw},
                                                               {"jpeg", TiffCompression::kJpeg},
                                                               {"zip", TiffCompression::kZip}};
  static const std::map<std::string, IcoColors> icoc = {
      {"16", IcoColors::k16}, {"256", IcoColors::k256}, {"16m", IcoColors::k16M}};
  // The resize filter is stored as its index, 0 to 2.
  static const std::map<std::string, int32_t> filters = {{"smooth", 0}, {"sharpen", 1}, {"sawtooth", 2}};
  // An effect's command-line word maps to the name the export settings hold, as "black-white" to
  // "Black/White".
  static const std::map<std::string, std::string> effects = {{"none", "None"},           {"black-white", "Black/White"},
                                                             {"grayscale", "GrayScale"}, {"emboss", "Emboss"},
                                                             {"invert", "Invert"},       {"blur", "Blur"},
                                                             {"sharpen", "Sharpen"},     {"noise", "Noise"},
                                                             {"brighten", "Brighten"},   {"red", "Red"},
                                                             {"green", "Green"},         {"blue", "Blue"}};

  // clang-format off
  static const std::vector<OptionRow> rows = {
      // name, short, value, commands, group, help, default, apply[, hint, batch only]
      {"--format", nullptr, "FMT", kConvert, "Output",
       "one of these (or any of its file extensions); without it, the extension of -o FILE chooses\n@FORMATS@",
       "gif", ApplyFormat},
      {"--format", nullptr, "FMT", kStills, "Output",
       "the picture's format when FILE is - or has no extension, one of these\n@FORMATS@", nullptr, ApplyFormat},
      {"--output", "-o", "FILE", kConvert, "Output",
       "write to FILE: the animated GIF itself, or for stills FILE's name with the picture's number before its "
       "extension (out.png: out0.png, out1.png ...); - writes the file, or the pictures one after another, to "
       "standard output, which may then not be a terminal", "the movie's name, beside it",
       [](const std::string& v, CliOptions& o) { return NotEmpty(v, o.output); }},
      {"--output", "-o", "FILE", kCapture, "Output",
       "the picture file to write; its extension chooses the format, a name without one gets \".jpg\"; - writes "
       "the picture to standard output", "required",
       [](const std::string& v, CliOptions& o) { return NotEmpty(v, o.output); }},
      {"--output", "-o", "FILE", kRender, "Output",
       "the picture file to write; its extension chooses the format, a name without one gets \".png\"; - writes "
       "the picture to standard output", "required",
       [](const std::string& v, CliOptions& o) { return NotEmpty(v, o.output); }},
      {"--dest", nullptr, "DIR", kConvert, "Output",
       "write into DIR, made when missing (its parent must exist); with many movies each folder's layout is kept "
       "below DIR: FOLDER/a/b.swf becomes DIR/a/b.gif", "the movie's folder",
       [](const std::string& v, CliOptions& o) {
         // Three places take the folder: the export settings for one movie, and batch.dest for the
         // many-movie run, which this row's batch-only flag keeps out of each movie's own
         // arguments.
         o.round.settings.output_option = OutputOption::kToFolder;
         o.round.settings.output_dir = v;
         o.batch.dest = v;
         return !v.empty();
       }, nullptr, true},

      {"--quality", nullptr, "Q", kConvert, "Animated GIF",
       "best: one palette for the whole film, built from the colours of every frame and stored once; a film of at "
       "most 256 colours keeps each colour exactly, a richer one gets 255 colours that follow its tones, each pixel "
       "drawn in the nearest\ngood: the 216 web colours, dithered (areas that do not move keep their dither from "
       "frame to frame)\ngeneral: the 216 web colours, each pixel the nearest", "best",
       [](const std::string& v, CliOptions& o) { return Pick(qualities, v, o.round.settings.gif_quality); }},
      {"--delay", nullptr, "SECONDS", kConvert, "Animated GIF",
       "delay of every frame, 0 to 655.35; 'movie': each picture lasts its step of frames at the movie's frame "
       "rate (60 ms with --timed), so the film plays at the movie's speed, a GIF rounding the running total to "
       "hundredths (24 fps: 4, 4, 4, 5... hundredths); applies to WebP and APNG too, and a video's frame rate "
       "follows it", "0.1",
       [](const std::string& v, CliOptions& o) {
         ExportSettings& s = o.round.settings;
         // movie_speed is set on every --delay, so a later number turns off an earlier "movie",
         // and "movie" leaves gif_delay as it was.
         s.movie_speed = v == "movie";
         if (s.movie_speed) return true;
         // The field holds at most 655.35 s; a script asking for more means a mistake.
         auto d = ReadDecimal(v);
         // The check is in hundredths, rounded half to even, and must fit 65535: 655.35 gives
         // 65535 and passes, while 655.36 gives 65536 and 700 gives 70000 and both are refused;
         // anything above 1000 is refused before the product is taken.
         if (!d || *d < 0 || *d > 1000 || movie::RoundHalfEven(*d * 100.0L) > 65535) return false;
         // The text is kept as typed, not the parsed number.
         s.gif_delay = v;
         return true;
       }},
      {"--no-loop", nullptr, nullptr, kConvert, "Animated GIF", "play once instead of looping for ever", nullptr,
       [](const std::string&, CliOptions& o) { return !(o.round.settings.gif_loop = false); }},
      {"--lossy", nullptr, "N", kConvert, "Animated GIF",
       "smaller files for a little colour noise: the coder may write a colour up to N/2 away (RGB distance) from a "
       "pixel's own where that codes shorter; 0 is off, 20 to 200 typical, at most 1000; the web colours of good "
       "and general lie 51 apart, so there it takes N of 102 or more", "0",
       [](const std::string& v, CliOptions& o) { return SetInteger(v, 0, 1000, o.round.settings.gif_lossy); },
       "a whole number from 0 to 1000"},

      {"--webp-lossy", nullptr, nullptr, kConvert, "WebP and video",
       "WebP: lossy (photos, gradients, video-like films); lossless is the default and suits drawn films", nullptr,
       [](const std::string&, CliOptions& o) { return !(o.round.settings.webp_lossless = false); }},
      {"--webp-quality", nullptr, "N", kConvert, "WebP and video",
       "WebP: 0 to 100; lossy quality, or how hard lossless works to be small", "75",
       [](const std::string& v, CliOptions& o) { return SetInteger(v, 0, 100, o.round.settings.webp_quality); }},
      {"--crf", nullptr, "N", kConvert, "WebP and video",
       "MP4 and WebM: constant quality, lower is better: 0 to 51 for MP4 (23), 0 to 63 for WebM (32)", "auto",
       [](const std::string& v, CliOptions& o) { return SetInteger(v, 0, 63, o.round.settings.video_crf); }},

      {"--jpeg-quality", nullptr, "N", kConvert, "Still formats", "1 to 100", "80",
       [](const std::string& v, CliOptions& o) { return SetInteger(v, 1, 100, o.round.settings.jpeg_quality); }},
      {"--bmp-colors", nullptr, "C", kConvert, "Still formats", "bw, bw-dither, 16, 256 or 24", "24",
       [](const std::string& v, CliOptions& o) { return Pick(bmp, v, o.round.settings.bmp_colors); }},
      {"--tga-colors", nullptr, "C", kConvert, "Still formats", "mono, 256 or 24", "24",
       [](const std::string& v, CliOptions& o) { return Pick(kDepths, v, o.round.settings.tga_colors); }},
      {"--tga-rle", nullptr, nullptr, kConvert, "Still formats", "run-length compressed TGA", nullptr,
       [](const std::string&, CliOptions& o) { return o.round.settings.tga_compression = true; }},
      {"--tiff-colors", nullptr, "C", kConvert, "Still formats", "mono, 256 or 24", "24",
       [](const std::string& v, CliOptions& o) { return Pick(kDepths, v, o.round.settings.tiff_colors); }},
      {"--tiff-compression", nullptr, "C", kConvert, "Still formats", "none, lzw, jpeg or zip", "none",
       [](const std::string& v, CliOptions& o) { return Pick(tiffc, v, o.round.settings.tiff_compression); }},
      {"--png-colors", nullptr, "C", kConvert, "Still formats",
       "256 (the export's palette picture) or 24 (true colour)", "256",
       [](const std::string& v, CliOptions& o) { return Pick(png, v, o.round.settings.png_colors); }},
      {"--ico-size", nullptr, "N", kConvert, "Still formats", "16, 32 or 64", "32",
       [](const std::string& v, CliOptions& o) {
         // The string test limits the size to exactly 16, 32 or 64, so "016" or "48" fail even
         // though SetInteger's range alone would take 48.
         return (v == "16" || v == "32" || v == "64") && SetInteger(v, 16, 64, o.round.settings.ico_size);
       }},
      {"--ico-colors", nullptr, "C", kConvert, "Still formats", "16, 256 or 16m", "256",
       [](const std::string& v, CliOptions& o) { return Pick(icoc, v, o.round.settings.ico_colors); }},
      {"--ico-transparent", nullptr, "RRGGBB", kConvert, "Still formats",
       "make pixels of exactly this colour transparent", "off",
       [](const std::string& value, CliOptions& o) {
         // A leading '#' is optional; exactly six hex digits must remain, so stoul cannot fail or
         // exceed 24 bits.
         const std::string v = !value.empty() && value[0] == '#' ? value.substr(1) : value;
         if (v.size() != 6 || v.find_first_not_of("0123456789abcdefABCDEF") != std::string::npos) return false;
         const unsigned long n = std::stoul(v, nullptr, 16);
         o.round.settings.ico_transparent = true;
         // Each cast keeps the low 8 bits of the shifted value: "#ff8000" gives red 255, green
         // 128, blue 0.
         o.round.settings.ico_transparent_color = {static_cast<uint8_t>(n >> 16), static_cast<uint8_t>(n >> 8),
                                                   static_cast<uint8_t>(n)};
         return true;
       }},

      {"--start", nullptr, "N", kConvert, "Frames", "first frame of the work area, from 0", "0",
       [](const std::string& v, CliOptions& o) { return ApplyStartOrEnd(v, o.start); }},
      {"--end", nullptr, "N", kConvert, "Frames",
       "end of the work area, not taken itself; the frame count takes the last frame too", "the movie's last",
       [](const std::string& v, CliOptions& o) { return ApplyStartOrEnd(v, o.end); }},
      {"--step", nullptr, "N", kConvert, "Frames", "take a picture every N frames, 1 to 10000", "1",
       [](const std::string& v, CliOptions& o) { return SetInteger(v, 1, 10000, o.round.step); }},
      {"--timed", nullptr, "COUNT", kConvert, "Frames",
       "take COUNT pictures (1 to 10000) 60 ms of movie time apart while the movie plays, for movies whose "
       "animation does not advance their frames", "30 for one-frame movies",
       [](const std::string& v, CliOptions& o) { return SetInteger(v, 1, 10000, o.timed); }},
      {"--frame", nullptr, "N", kCapture, "Frames", "the frame to capture, from 0", "required",
       [](const std::string& v, CliOptions& o) { return SetInteger(v, 0, INT32_MAX, o.frame); }},
      {"--frame", nullptr, "N", kRender, "Frames", "root frame N (from 0), as playing from the start shows it", "0",
       [](const std::string& v, CliOptions& o) { return SetInteger(v, 0, 1 << 30, o.frame); }},
      {"--ticks", nullptr, "N", kRender, "Frames",
       "instead of --frame: play from the start for N frame periods, frame actions honoured; the first period "
       "shows frame 0", nullptr,
       [](const std::string& v, CliOptions& o) { return SetInteger(v, 1, 10'000'000, o.ticks); }},

      {"--size", nullptr, "WxH", kConvert | kCapture, "Pictures",
       "output size, 1 to 10000 each; give one side alone (320x, x240) and the other follows the movie's "
       "proportion", "the movie's size, at most 10000 each", ApplySize},
      {"--size", nullptr, "WxH", kRender, "Pictures",
       "picture size, the movie fitted in and centred (show all); give one side alone (320x, x240) and the other "
       "follows the movie's proportion", "the movie's size", ApplySize},
      {"--filter", nullptr, "F", kConvert | kCapture, "Pictures", "resize filter: smooth, sharpen or sawtooth",
       "sharpen", [](const std::string& v, CliOptions& o) { return Pick(filters, v, o.round.resize_filter); }},
      {"--effect", nullptr, "E", kConvert, "Pictures",
       "none, black-white, grayscale, emboss, invert, blur, sharpen, noise, brighten, red, green or blue", "none",
       [](const std::string& v, CliOptions& o) { return Pick(effects, v, o.round.colour_effect); }},

      {"--yes", nullptr, nullptr, kPictures, "Existing files", "overwrite existing files without asking", nullptr,
       [](const std::string&, CliOptions& o) { return (o.overwrite = Overwrite::kYes) == Overwrite::kYes; }},
      {"--no-clobber", nullptr, nullptr, kConvert, "Existing files",
       "keep every existing file (answers No: in stepping mode the declined frame is offered again under the next "
       "number)\nWithout either, the question is asked on the terminal (OK, Yes to all, No, Cancel); without a "
       "terminal, nothing is written when a file exists.", nullptr,
       [](const std::string&, CliOptions& o) { return (o.overwrite = Overwrite::kNo) == Overwrite::kNo; }},

      {"--json", nullptr, nullptr, kConvert, "Reporting",
       "print one JSON line on standard output, also when the conversion fails: files written, pictures, "
       "seconds, exit code, error", nullptr,
       [](const std::string&, CliOptions& o) { return o.json = o.batch.json = true; }, nullptr, true},
      {"--quiet", "-q", nullptr, kPictures, "Reporting",
       "no progress, summary, notes or warnings on standard error; errors are still said", nullptr,
       [](const std::string&, CliOptions& o) { return o.quiet = o.batch.quiet = true; }, nullptr, true},
      {"--help", "-h", nullptr, kAll, "Reporting", "show this help", nullptr,
       [](const std::string&, CliOptions& o) { return o.help = true; }},
      {"--version", nullptr, nullptr, kAll, "Reporting", "print the program's version", nullptr,
       [](const std::string&, CliOptions& o) { return o.version = true; }},

      {"--recursive", nullptr, nullptr, kConvert, "Many movies",
       "take the movies of the folders below too; links to folders are not followed, links to files only while "
       "they stay inside the folder given", nullptr,
       [](const std::string&, CliOptions& o) { return o.batch.recursive = o.batch.asked = true; }, nullptr, true},
      {"--jobs", nullptr, "N", kConvert, "Many movies", "convert N movies at once, 1 to 1024",
       "one per processor",
       [](const std::string& v, CliOptions& o) { return o.batch.asked = SetInteger(v, 1, 1024, o.batch.jobs); },
       nullptr, true},
      {"--max-memory", nullptr, "MIB", kConvert, "Many movies",
       "address space each movie's process may use, 256 to 1048576 MiB; a run takes at most N times this", "2048",
       [](const std::string& v, CliOptions& o) {
         // asked takes the parse result, so it is true only when a valid value was given, as for
         // --jobs and --report.
         return o.batch.asked = SetInteger(v, 256, 1 << 20, o.batch.max_memory_mib);
       }, nullptr, true},
      {"--report", nullptr, "FILE", kConvert, "Many movies",
       "append one JSON line per movie to FILE, written to disk as each movie ends: input, status (ok, partial, "
       "failed or skipped), reason, outputs (path, bytes), pictures, frames, seconds, movie (version, width, "
       "height, frame_count, bytes). A name that is not UTF-8 is also given as its bytes in base64 "
       "(input_base64, path_base64); those bytes are what --resume compares.", nullptr,
       [](const std::string& v, CliOptions& o) { return o.batch.asked = NotEmpty(v, o.batch.report); }, nullptr,
       true},
      {"--resume", nullptr, nullptr, kConvert, "Many movies",
       "with --report: skip the movies FILE says were converted (ok or partial) whose files are all still there, "
       "at their size and named as this run names them; a last line cut short by a crash is ignored", nullptr,
       [](const std::string&, CliOptions& o) { return o.batch.resume = o.batch.asked = true; }, nullptr, true},
  };
  // clang-format on
  return rows;
}

// Each row holds the id, the name, a one-line summary, the synopsis (one usage line per "\n"), the
// description, and notes (nullptr for none) whose "\n" separate paragraphs.
const std::vector<CommandRow>& CommandRows() {
  static const std::vector<CommandRow> rows = {
      {kInfo, "info", "print what the movie's header says, as JSON", "info MOVIE",
       "Prints one JSON object describing MOVIE's header: path, signature, rect_twips, width, height, compressed, "
       "version, frame_rate, frame_count, background.",
       nullptr},
      {kConvert, "convert", "export movies (or folders of them) as animated GIFs or stills",
       "convert MOVIE [OPTIONS]\nconvert MOVIE|FOLDER... [OPTIONS]",
       "Converts the SWF movie MOVIE into one animated GIF or one picture per sampled frame, as the export dialog "
       "does. Files are named after the movie: NAME.gif for an animated GIF, NAME00.jpg, NAME01.jpg ... for stills "
       "(the number padded to the width of the picture count). MOVIE - reads the movie from standard input; it "
       "then needs -o.",
       "Several movies and folders may be given. Each folder's movies (*.swf in any letter case) are converted "
       "with the same options, each by its own process. Runs sharing a report share its movies: a movie another "
       "run is converting is left to it, and one it converted meanwhile is skipped. Existing files are not asked "
       "about: without --yes or --no-clobber a movie whose file exists fails. On a terminal one progress line "
       "covers the run.\n"
       "Without --json, the written files are listed one per line on standard output unless it is a terminal, "
       "wherever standard error goes (a name holding a newline or another control character in double quotes "
       "with C escapes); with --json, one JSON line per movie instead. On a terminal standard error shows a "
       "progress bar.\n"
       "Ctrl-C or SIGTERM cancels: stills written so far stay, an animated GIF is not written at all and an "
       "existing one keeps its bytes.\n"
       "A movie that ends before its declared length or its End tag is converted as far as it goes, with a "
       "warning naming what is missing."},
      {kCapture, "capture", "save one frame as a picture (--frame N -o FILE)",
       "capture MOVIE --frame N -o FILE [OPTIONS]",
       "Saves frame N of the SWF movie MOVIE as one picture, the way the Capture button does: drawn at the output "
       "size and resampled once with the resize filter; the colour effect is not applied. The format follows "
       "FILE's extension: @EXTENSIONS@. MOVIE - reads the movie from standard input.",
       "The written file's name is printed on standard output."},
      {kRender, "render", "draw one frame of the movie into a picture",
       "render MOVIE [--frame N | --ticks N] -o FILE [OPTIONS]",
       "Writes one picture of MOVIE as the player draws it, either a root frame reached directly (--frame) or what "
       "playing shows after a number of frame periods (--ticks), which is what the timed export sees. The format "
       "follows FILE's extension as for capture; an existing FILE is kept unless --yes. MOVIE - reads the movie "
       "from standard input.",
       nullptr},
  };
  return rows;
}

// An id with no row gets the first row, info, rather than nothing.
const CommandRow& CommandInfo(Command command) {
  for (const CommandRow& row : CommandRows())
    if (row.id == command) return row;
  return CommandRows().front();
}

const std::vector<ExitRow>& ExitRows() {
  // Each row holds a code, the commands it applies to, its meaning, and the text added for runs of
  // many movies (nullptr for none).
  static const std::vector<ExitRow> rows = {
      {kExitOk, kAll, "done", "every movie converted or skipped"},
      {kExitFailed, kAll,
       "the movie cannot be read, a file exists (without --yes) or cannot be written, the destination is refused, "
       "pictures were lost or nothing was written (an empty or reversed work area, say)",
       "any movie failed (the others are still converted)"},
      {kExitUsage, kAll, "wrong usage: an unknown option, a wrong value, a frame beyond the movie", nullptr},
      {kExitCancelled, kConvert, "cancelled by Ctrl-C or SIGTERM",
       "the movies being converted are not reported; --resume converts them"},
      {kExitPartial, kConvert, "the movie ends early: what it holds was converted",
       "none failed but some ended early (status partial in the report)"},
  };
  return rows;
}

// What code `row` means for `command`.
static std::string ExitMeaning(const ExitRow& row, CommandSet commands) {
  std::string text = row.meaning;
  // The many-movie clause is added only when the commands include convert: code 0 reads "done" for
  // info and "done; with many movies, every movie converted or skipped" for convert.
  if (row.many_movies && (commands & kConvert)) text.append("; with many movies, ").append(row.many_movies);
  return text;
}

const OptionRow* FindOption(Command command, const std::string& name) {
  for (const OptionRow& row : OptionRows()) {
    // Rows not taking this command are skipped, so an option of another command is reported as
    // unknown.
    if (!(row.commands & command)) continue;
    // Names match whole: short names are single options such as -o or -q, so "-qh" or "-ofile" is
    // unknown.
    if (name == row.name || (row.short_name && name == row.short_name)) return &row;
  }
  return nullptr;
}

std::string ParseOptions(Command command, const std::vector<std::string>& args, CliOptions& o) {
  o.command = command;
  bool options_ended = false;
  for (size_t i = 0; i < args.size(); ++i) {
    const std::string& arg = args[i];
    // A lone "-", an empty argument and anything not starting with '-' are movies, as is every
    // argument after "--".
    if (options_ended || arg == "-" || arg.empty() || arg[0] != '-') {
      o.inputs.push_back(arg);
      continue;
    }
    if (arg == "--") {
      options_ended = true;
      continue;
    }
    std::string name = arg;
    std::optional<std::string> inline_value;
    if (arg.compare(0, 2, "--") == 0) {
      // Only a long option takes NAME=VALUE, so "-o=x" is looked up whole and is unknown; the
      // value is everything after the first '=', possibly empty.
      if (size_t eq = arg.find('='); eq != std::string::npos) {
        inline_value = arg.substr(eq + 1);
        name.erase(eq);
      }
    }
    const OptionRow* row = FindOption(command, name);
    // The first unknown option ends parsing with its name; the rest are not looked at.
    if (!row) return "unknown option '" + name + "'";
    std::string value;
    if (row->value) {
      if (inline_value) {
        value = *inline_value;
      } else if (i + 1 < args.size()) {
        // The next argument is the value whatever it looks like: "-o -" names standard output, and
        // "--output --yes" names a file called --yes.
        value = args[++i];
      } else {
        return "option " + name + " needs a value";
      }
    } else if (inline_value) {
      // A flag given "=VALUE" is refused, even "--yes=".
      return "option " + name + " takes no value";
    }
    if (!row->apply(value, o)) {
      std::string text = "invalid value '" + value + "' for " + name;
      // The hint, where a row has one, states the accepted range, as for --lossy.
      return row->value_hint ? text + " (" + row->value_hint + ")" : text;
    }
    // Help and version end parsing at once: later arguments are neither checked nor recorded.
    if (o.help || o.version) return {};
    // Every other option is handed to each movie's conversion as it was written.
    if (!row->batch_only)
      o.batch.movie_args.insert(o.batch.movie_args.end(), args.begin() + (&arg - args.data()),
                                args.begin() + static_cast<long>(i) + 1);
  }
  // Only a full parse copies the movies into the batch.
  o.batch.inputs = o.inputs;
  return {};
}

namespace {

// `text` wrapped into lines of at most kLineWidth, each after `indent` spaces but
// the first, which continues `line`; "\n" in the text starts a new line.
void Wrap(const std::string& text, size_t indent, std::string& line, std::string& out) {
  // The text is cut at each '\n' into paragraphs and each paragraph at single spaces into words;
  // the empty words left by runs of spaces are dropped.
  size_t pos = 0;
  while (pos <= text.size()) {
    size_t nl = text.find('\n', pos);
    const std::string para = text.substr(pos, nl == std::string::npos ? std::string::npos : nl - pos);
    size_t w = 0;
    // The first word placed on a line is never checked against the width, so a word longer than a
    // line overflows it, and the paragraph's first word joins whatever line already holds, such as
    // the exit-code prefix.
    bool first_word = true;
    while (w < para.size()) {
      size_t end = para.find(' ', w);
      if (end == std::string::npos) end = para.size();
      const std::string word = para.substr(w, end - w);
      w = end + 1;
      if (word.empty()) continue;
      // A word that would take the line past 78 together with its space flushes the line and
      // starts a new one of indent spaces.
      if (!first_word && line.size() + 1 + word.size() > kLineWidth) {
        out += line + "\n";
        line = std::string(indent, ' ');
        first_word = true;
      }
      if (!first_word) line += ' ';
      line += word;
      first_word = false;
    }
    // The last paragraph's line stays in line for the caller to finish; the "<=" lets an empty
    // text, or one ending in '\n', still run once.
    if (nl == std::string::npos) break;
    out += line + "\n";
    line = std::string(indent, ' ');
    pos = nl + 1;
  }
}

// The formats `command` writes, from the output rows.
std::vector<const OutputFormatRow*> Formats(Command command) {
  std::vector<const OutputFormatRow*> out;
  for (const OutputFormatRow& row : OutputFormats())
    if (row.cli_name && (command == kConvert || !row.animated)) out.push_back(&row);
  return out;
}

// A format's name with its longer spellings (jpeg, tiff, targa). Every extension of
// a format is taken, but the short ones would only crowd the list.
std::string FormatNames(const OutputFormatRow& row) {
  std::string names = row.cli_name;
  for (const char* ext : row.extensions)
    if (std::strlen(ext) > std::strlen(row.cli_name) && FormatByName(ext) == &row) names.append("|").append(ext);
  return names;
}

std::string OptionLabel(const OptionRow& row) {
  // For example "-o, --output FILE", or "--no-loop" for a flag without a short name.
  std::string label = row.short_name ? std::string(row.short_name) + ", " + row.name : row.name;
  return row.value ? label + " " + row.value : label;
}

// `text` with every `marker` replaced.
std::string Replace(std::string text, const std::string& marker, const std::string& with) {
  // The search resumes after the inserted text, so a replacement holding the marker does not loop:
  // "a\nb", with "\n" made "\n\n", gives "a\n\nb".
  for (size_t at = text.find(marker); at != std::string::npos; at = text.find(marker, at + with.size()))
    text.replace(at, marker.size(), with);
  return text;
}

// The writable extensions of the capture, as "a, b or c".
std::string CaptureExtensions() {
  std::vector<std::string> names;
  for (const OutputFormatRow& row : OutputFormats()) {
    // Writable formats with a capture position of 0 or more contribute all their extensions, in
    // the order of the output rows.
    if (!row.writable || row.capture_position < 0) continue;
    for (const char* ext : row.extensions) names.emplace_back(ext);
  }
  std::string text;
  for (size_t i = 0; i < names.size(); ++i)
    text += names[i] + (i + 1 == names.size() ? "" : i + 2 == names.size() ? " or " : ", ");
  return text;
}

std::string Described(const char* text) { return Replace(text, "@EXTENSIONS@", CaptureExtensions()); }

// Groups in the order of their first row.
std::vector<std::string> Groups(CommandSet commands) {
  std::vector<std::string> groups;
  // A group appears once, at its first row taking one of the commands, so group order follows the
  // table.
  for (const OptionRow& row : OptionRows())
    if ((row.commands & commands) && std::find(groups.begin(), groups.end(), row.group) == groups.end())
      groups.emplace_back(row.group);
  return groups;
}

std::string ExitText(Command command) {
  std::string text = "Exit status:\n";
  for (const ExitRow& row : ExitRows()) {
    if (!(row.commands & command)) continue;
    // The prefix "  N  " is five characters for a one-digit code, which is why continuation lines
    // are indented 5.
    std::string line = "  " + std::to_string(row.code) + "  ";
    Wrap(ExitMeaning(row, command), 5, line, text);
    text += line + "\n";
  }
  return text;
}

}  // namespace

std::string CommandHelp(Command command) {
  const CommandRow& c = CommandInfo(command);
  std::string out, line;
  std::string synopsis = c.synopsis;
  bool first = true;
  // The first synopsis line follows "Usage: " and each further one seven spaces, which lines them
  // up.
  for (size_t pos = 0; pos < synopsis.size();) {
    size_t nl = synopsis.find('\n', pos);
    if (nl == std::string::npos) nl = synopsis.size();
    out += std::string(first ? "Usage: " : "       ") + "framewell-cli " + synopsis.substr(pos, nl - pos) + "\n";
    first = false;
    pos = nl + 1;
  }
  out += "\n";
  Wrap(Described(c.description), 0, line, out);
  out += line + "\n";
  for (const std::string& group : Groups(command)) {
    out += "\n" + group + ":\n";
    for (const OptionRow& row : OptionRows()) {
      // Rows are filtered by command again inside each group, in table order.
      if (!(row.commands & command) || group != row.group) continue;
      line = "  " + OptionLabel(row);
      // A label longer than 22 characters gets a line of its own, and its help starts on the next
      // line at column 24: "  --tiff-compression C" is 22 characters and stays, "
      // --ico-transparent RRGGBB" at 26 does not.
      if (line.size() + 2 > kHelpColumn) {
        out += line + "\n";
        line.clear();
      }
      // Here line is at most 22 characters long or empty, so resize pads it out to the help
      // column.
      line.resize(kHelpColumn, ' ');
      // The formats are a table of their own, one a line, not wrapped.
      const std::string help = row.help;
      const size_t marker = help.find("\n@FORMATS@");
      Wrap(help.substr(0, marker), kHelpColumn, line, out);
      if (marker != std::string::npos) {
        for (const OutputFormatRow* f : Formats(command)) {
          out += line + "\n";
          // Each format goes on its own line, indented 26, with its names padded to column 40 (or
          // two spaces past them when longer), then its help.
          line = std::string(kHelpColumn + 2, ' ') + FormatNames(*f);
          line.resize(std::max(line.size() + 2, kHelpColumn + 16), ' ');
          line += f->cli_help;
        }
      }
      if (row.default_text) {
        const std::string d = std::string("[") + row.default_text + "]";
        // The default in brackets ends at column 78 when it fits after at least one space;
        // otherwise it moves to a new line indented to the help column.
        if (line.size() + 1 + d.size() > kLineWidth) {
          out += line + "\n";
          line = std::string(kHelpColumn, ' ');
        }
        line.resize(std::max(line.size() + 1, kLineWidth - d.size()), ' ');
        line += d;
      }
      out += line + "\n";
    }
  }
  if (c.notes) {
    line.clear();
    out += "\n";
    // Doubling each '\n' makes every notes paragraph end its line and be followed by an empty one.
    Wrap(Replace(c.notes, "\n", "\n\n"), 0, line, out);
    out += line + "\n";
  }
  return out + "\n" + ExitText(command);
}

std::string ProgramHelp() {
  std::string out = "Usage: framewell-cli COMMAND [ARGS...]\n       framewell-cli --help | --version\n\nCommands:\n";
  for (const CommandRow& c : CommandRows()) {
    std::string line = "  " + std::string(c.name);
    // Command names are padded to 12 columns so the summaries line up.
    line.resize(12, ' ');
    out += line + c.summary + "\n";
  }
  return out + "\nRun 'framewell-cli COMMAND --help' for a command's options.\n";
}

// FW_VERSION comes from the build; without it the file does not compile.
std::string VersionText() { return std::string("framewell-cli ") + FW_VERSION + "\n"; }

namespace {

// Text for roff: backslashes doubled, a leading dot or quote kept from being read as
// a request, minus signs as such.
std::string Roff(const std::string& text) {
  std::string out;
  for (size_t i = 0; i < text.size(); ++i) {
    const char ch = text[i];
    if (ch == '\\') {
      // \e prints a backslash, \- a real minus sign, and a newline becomes a .br line break.
      out += "\\e";
    } else if (ch == '-') {
      out += "\\-";
    } else if (ch == '\n') {
      out += "\n.br\n";
    } else {
      // A dot or apostrophe at a line's start, including right after an inserted .br, gets the
      // zero-width \& so roff does not read it as a request.
      if ((ch == '.' || ch == '\'') && (out.empty() || out.back() == '\n')) out += "\\&";
      out += ch;
    }
  }
  return out;
}

std::string CommandNames(CommandSet commands) {
  std::string out;
  // Names follow CommandRows order, comma-separated: kStills gives "capture, render".
  for (const CommandRow& c : CommandRows())
    if (commands & c.id) out.append(out.empty() ? "" : ", ").append(c.name);
  return out;
}

}  // namespace

std::string ManPage() {
  // FW_RELEASE_MONTH is also taken from the build.
  std::string m = std::string(".TH FRAMEWELL-CLI 1 \"") + FW_RELEASE_MONTH + "\" \"Framewell " + FW_VERSION +
                  "\" \"User Commands\"\n";
  m += ".SH NAME\nframewell-cli \\- Framewell's converter on the command line\n.SH SYNOPSIS\n";
  for (const CommandRow& c : CommandRows()) {
    std::string synopsis = c.synopsis;
    for (size_t pos = 0; pos < synopsis.size();) {
      size_t nl = synopsis.find('\n', pos);
      if (nl == std::string::npos) nl = synopsis.size();
      // Each synopsis line is its own bold program name, followed by the rest roffed and then a
      // break.
      m += ".B framewell-cli\n" + Roff(synopsis.substr(pos, nl - pos)) + "\n.br\n";
      pos = nl + 1;
    }
  }
  m += ".B framewell-cli\n\\-\\-help | \\-\\-version\n.SH DESCRIPTION\n";
  m += "Framewell turns Flash movies (SWF files) into animated GIFs and still pictures. framewell\\-cli does "
       "it without a window, over the same engine as\n.BR framewell (1).\n";
  for (const CommandRow& c : CommandRows()) {
    m += ".TP\n.B " + std::string(c.name) + "\n" + Roff(Described(c.description)) + "\n";
    // Roff turns each '\n' of the notes into .br; those become .IP, so each note is an indented
    // paragraph of its own.
    if (c.notes) m += ".IP\n" + Replace(Roff(c.notes), "\n.br\n", "\n.IP\n") + "\n";
  }
  m += ".SH OPTIONS\nEach option is written\n.B \\-\\-name VALUE\nor\n.BR \\-\\-name=VALUE ;\n.B \\-\\-\nends "
       "the options, so that a movie named like one may follow;\n.B \\-\nalone is standard input or output. "
       "Under each option, the commands that take it.\n";
  for (const std::string& group : Groups(kAll)) {
    m += ".SS " + group + "\n";
    for (const OptionRow& row : OptionRows()) {
      if (group != row.group) continue;
      const std::string label = Roff(row.short_name ? std::string(row.short_name) + ", " + row.name : row.name);
      // With a value, .BI alternates bold and italic: the quoted label with its trailing space in
      // bold, the value in italic.
      m += row.value ? ".TP\n.BI \"" + label + " \" " + row.value + "\n" : ".TP\n.B " + label + "\n";
      // The format list is built for every row, from convert's formats for a row convert takes and
      // from the capture ones otherwise; rows without @FORMATS@ leave it unused.
      std::string formats;
      // Appended piece by piece: GCC 12 takes `"literal" + std::string&&` for an
      // overlapping copy (-Wrestrict) in a release build.
      for (const OutputFormatRow* f : Formats(row.commands & kConvert ? kConvert : kCapture))
        formats.append("\n").append(FormatNames(*f)).append(": ").append(f->cli_help);
      m.append("(").append(CommandNames(row.commands)).append(") ");
      // The marker is replaced before Roff, so the inserted newlines become breaks and the minus
      // signs in format names are escaped.
      m += Roff(Replace(row.help, "\n@FORMATS@", formats));
      if (row.default_text) m += Roff(std::string(" [") + row.default_text + "]");
      m += "\n";
    }
  }
  m += ".SH EXIT STATUS\n";
  // Every exit row is listed with the commands it applies to, and its meaning is taken for that
  // same set.
  for (const ExitRow& row : ExitRows())
    m.append(".TP\n.B ")
        .append(std::to_string(row.code))
        .append("\n(")
        .append(CommandNames(row.commands))
        .append(") ")
        .append(Roff(ExitMeaning(row, row.commands)))
        .append("\n");
  // The examples and the sections after them are already roff with their escapes written by hand,
  // so they do not pass through Roff.
  m += R"(.SH EXAMPLES
.TP
.B framewell\-cli convert intro.swf
intro.gif beside the movie, at the best quality.
.TP
.B framewell\-cli convert intro.swf \-\-quality good \-\-lossy 80 \-o small.gif
A smaller GIF: web colours, dithered, lossy coding.
.TP
.B framewell\-cli convert intro.swf \-\-start 10 \-\-end 40 \-\-step 2 \-\-size 320x \-\-effect grayscale
Frames 10 to 39, every second one, 320 pixels wide with the height in proportion, in shades of grey.
.TP
.B framewell\-cli convert intro.swf \-o frame.png \-\-png\-colors 24
One true-colour PNG per frame: frame0.png, frame1.png ...
.TP
.B framewell\-cli convert in \-\-recursive \-\-dest out \-\-jobs 8 \-\-report out/report.jsonl \-\-resume
Every movie below the folder in, into the same layout below out, eight at once; run again, it goes on where it stopped.
.TP
.B curl \-s https://example.org/a.swf | framewell\-cli convert \- \-o \- > a.gif
From a pipe to a pipe.
.TP
.B framewell\-cli capture intro.swf \-\-frame 12 \-o shot.jpg
One frame as a JPEG picture.
.TP
.B framewell\-cli convert \-q \-\-yes \-\- \-odd\-name.swf | xargs ls \-l
Quietly, replacing earlier files, a movie whose name starts with a minus; the written files are listed on standard output.
.SH FILES
.TP
.I MOVIE.gif, MOVIEnn.EXT
What convert writes beside the movie, or below
.BR \-\-dest .
A file is replaced only once its successor is completely written.
.TP
.I FILE.jsonl
The report of
.BR \-\-report ,
one JSON line per movie, read back by
.BR \-\-resume .
.TP
.I $TMPDIR
A movie read from standard input, and pictures written to standard output, are kept there while the command runs.
.SH SEE ALSO
.BR framewell (1)
)";
  return m;
}

}  // namespace fw::cli
