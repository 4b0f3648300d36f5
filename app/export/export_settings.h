// The export's choices (destination, output format and each format's options) with
// the program's start values, and the reading of the animated GIF's delay text
// (output_formats.h has the formats themselves). Widget-free: the export dialog
// holds these values in its controls, the command line fills them from options,
// and the batch engine (batch_export.h) reads them.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "app/processing/work_image.h"

namespace fw::exporter {

enum class OutputOption : int32_t {
  kOriginalFolder = 0,  // the movie's own folder
  kToFolder = 1,        // the folder typed or chosen by the user
};

// Indexes of the output format list, in the list's order; output_formats.h has the
// row of each.
enum OutputFormat : int32_t {
  kAnimatedGif = 0,
  kStillGif = 1,
  kJpeg = 2,
  kBmp = 3,
  kTga = 4,
  kTiff = 5,
  kPcx = 6,
  kPng = 7,
  kIco = 8,
  // After the first nine, so a stored number keeps its meaning.
  kWebp = 9,   // animated WebP
  kApng = 10,  // animated PNG
  kMp4 = 11,   // H.264 video
  kWebm = 12,  // VP9 video
};
inline constexpr int32_t kOutputFormatCount = 13;

enum class GifQuality { kBest, kGeneral, kGood };
enum class BmpColors { kBlackWhite, kBlackWhiteDithering, k16, k256, k24 };
enum class DepthChoice { kMonochrome, k256, k24 };  // TGA and TIFF
using processing::TiffCompression;
enum class IcoColors { k16, k256, k16M };

struct Rgb {
  uint8_t r = 0, g = 0, b = 0;
  bool operator==(const Rgb&) const = default;
};

struct ExportSettings {
  OutputOption output_option = OutputOption::kOriginalFolder;
  std::string output_dir;          // as typed; may be empty
  // The name the files are called by instead of the movie's (its extension does not
  // count); empty for the movie's (command line only).
  std::string output_name;
  int32_t output_format = kAnimatedGif;
  std::string gif_delay = "0.1";   // seconds as typed, "." as decimal point; not checked here
  GifQuality gif_quality = GifQuality::kBest;
  bool gif_loop = true;
  int32_t gif_lossy = 0;           // lossy LZW of the animated GIF, 0 = off (command line only)
  // Every animation: each picture lasts `step` frames at the movie's frame rate (60 ms
  // in the timed mode) instead of gif_delay.
  bool movie_speed = false;
  bool webp_lossless = true;
  int32_t webp_quality = 75;       // 0..100: lossy quality, or lossless effort
  int32_t video_crf = -1;          // MP4 and WebM constant quality; -1: the codec's usual (23 H.264, 32 VP9)
  int32_t jpeg_quality = 80;       // 1..100
  BmpColors bmp_colors = BmpColors::k24;
  DepthChoice tga_colors = DepthChoice::k24;
  bool tga_compression = false;
  DepthChoice tiff_colors = DepthChoice::k24;
  TiffCompression tiff_compression = TiffCompression::kNone;
  DepthChoice png_colors = DepthChoice::k256;  // 256 or 24 (command line only)
  int32_t ico_size = 32;           // 16, 32 or 64
  IcoColors ico_colors = IcoColors::k256;
  bool ico_transparent = false;
  Rgb ico_transparent_color{255, 255, 255};
};

// The GIF delay as the export reads it: a decimal number with "." as the decimal
// point (optional sign, optional exponent, surrounding blanks ignored). nullopt when
// the text is not such a number, for example "0.5.1", "", "abc", "inf".
std::optional<double> ReadDecimal(std::string_view text);

// Seconds of `gif_delay`: the number, or 0.1 when the text is not one.
double DelaySeconds(std::string_view gif_delay);

// The graphic control extension's 16-bit delay: Round(seconds x 100), ties to even,
// of which the field keeps the low 16 bits (655.36 s wraps to 0, -0.01 s to 65535).
uint16_t DelayHundredths(double seconds);

// Shortest decimal form the delay edit is rewritten with: "0.05", "0.1", "0", "5".
std::string ShortestDecimal(double seconds);

}  // namespace fw::exporter
