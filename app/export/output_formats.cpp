/*
 * Builds one static table of output formats and the lookups over it. Each row pairs a format's
 * names, captions, extensions and flags with an option function and a writer. The option function
 * turns the export's settings into save parameters on the work image, and the writer then codes
 * one picture from those parameters, so the option function has to run first. FormatRow reads the
 * table by position, so the export list's rows come first, in id order, and the capture-only rows
 * follow them.
 */
#include "app/export/output_formats.h"

#include <QColor>

#include <cctype>

#include "app/processing/palette.h"

namespace fw::exporter {
namespace {

using processing::SaveParams;

// Both overloads only record bit depth and samples per pixel, leaving the pixels as they are.
void SetDepth(SaveParams& p, int bits, int samples) {
  p.bits_per_sample = bits;
  p.samples_per_pixel = samples;
}

// A value outside the three listed choices leaves the parameters unchanged.
void SetDepth(SaveParams& p, DepthChoice colours) {
  switch (colours) {
    case DepthChoice::kMonochrome: SetDepth(p, 1, 1); break;
    case DepthChoice::k256: SetDepth(p, 8, 1); break;
    case DepthChoice::k24: SetDepth(p, 8, 3); break;
  }
}

// Used by still GIF and PCX: the export's choices are ignored, and the picture is always marked as
// one 8-bit index sample.
void Palette256(WorkImage& image, const ExportSettings&) { SetDepth(image.Params(), 8, 1); }

// The quality is copied without any range check; EncodeJpeg clamps it to 1..100 when it codes.
void JpegOptions(WorkImage& image, const ExportSettings& options) {
  SaveParams& p = image.Params();
  p.jpeg_quality = options.jpeg_quality;
  // The texts are filled the first time only and then kept with the work image.
  if (p.exif_make.empty()) {
    // Only the make is tested, so once these are set, later calls keep all four values,
    // exif_present included.
    p.exif_make = "Orv";
    p.exif_model = "Tarrow Digital Studio";
    p.exif_software = "Framewell";
    p.exif_present = true;
  }
}

void BmpOptions(WorkImage& image, const ExportSettings& options) {
  SaveParams& p = image.Params();
  // The black-and-white choices are the only ones here that change the pixels themselves; the
  // others only record a depth.
  switch (options.bmp_colors) {
    case BmpColors::kBlackWhite:
    case BmpColors::kBlackWhiteDithering:
      // The reduced picture replaces the work image's, as a 1-bit picture.
      image.AssignIndexed(
          processing::ReduceToBlackWhite(image.RgbCopy(), options.bmp_colors == BmpColors::kBlackWhiteDithering));
      SetDepth(p, 1, 1);
      break;
    // Sixteen colours are kept as one 4-bit index per pixel.
    case BmpColors::k16: SetDepth(p, 4, 1); break;
    case BmpColors::k256: SetDepth(p, 8, 1); break;
    case BmpColors::k24: SetDepth(p, 8, 3); break;
  }
}

void TgaOptions(WorkImage& image, const ExportSettings& options) {
  SetDepth(image.Params(), options.tga_colors);
  image.Params().tga_compression = options.tga_compression;
}

void TiffOptions(WorkImage& image, const ExportSettings& options) {
  SaveParams& p = image.Params();
  SetDepth(p, options.tiff_colors);
  p.tiff_compression = options.tiff_compression;
  // The TIFF's JPEG quality is fixed, whatever options.jpeg_quality holds.
  p.tiff_jpeg_quality = 90;
}

// The export's palette picture, unless true colour is asked for.
void PngOptions(WorkImage& image, const ExportSettings& options) {
  // Every choice other than k24, monochrome included, gives an 8-bit index picture.
  SetDepth(image.Params(), 8, options.png_colors == DepthChoice::k24 ? 3 : 1);
}

void IcoOptions(WorkImage& image, const ExportSettings& options) {
  SaveParams& p = image.Params();
  // Only one square size is written, ico_size on each side.
  p.icon_sizes = {QSize(options.ico_size, options.ico_size)};
  switch (options.ico_colors) {
    case IcoColors::k16:
      p.icon_bit_counts = {4};
      SetDepth(p, 4, 1);
      break;
    case IcoColors::k256:
      p.icon_bit_counts = {8};
      SetDepth(p, 8, 1);
      break;
    case IcoColors::k16M:
      p.icon_bit_counts = {32};
      SetDepth(p, 8, 3);
      break;
  }
  p.icon_transparent = options.ico_transparent;
  // qRgb packs the three channels with full alpha.
  p.icon_transparent_color =
      qRgb(options.ico_transparent_color.r, options.ico_transparent_color.g, options.ico_transparent_color.b);
}

// Writers that report nothing beyond the file.
template <void (*Write)(const WorkImage&, const std::string&)>
StillWriteReport Plain(const WorkImage& image, const std::string& path) {
  // Any exception from Write passes straight through, so the empty report is returned only after
  // the file has been written.
  Write(image, path);
  return {};
}

}  // namespace

// The table is built on the first call and never changes afterwards, so the row pointers the
// lookups return stay valid for the rest of the run.
const std::vector<OutputFormatRow>& OutputFormats() {
  // clang-format off
  static const std::vector<OutputFormatRow> rows = {
      // id, cli name, cli help, export caption, capture caption, capture place, extensions,
      // writable, animated, options, writer
      {kAnimatedGif, "gif", "animated GIF", "Animation GIF (*.gif)", nullptr, -1, {"gif"},
       true, true, nullptr, nullptr},
      {kStillGif, "still-gif", "one GIF per picture", "Still GIF (*.gif)", "CompuServe Bitmap", 1, {"gif"},
       true, false, Palette256, Plain<WriteGif>},
      {kJpeg, "jpg", "JPEG with EXIF", "JPEG Bitmap (*.jpg)", "JPEG Bitmap", 2, {"jpg", "jpeg", "jpe", "jif"},
       true, false, JpegOptions, Plain<WriteJpeg>},
      {kBmp, "bmp", "Windows bitmap", "Windows Bitmap (*.bmp)", "Windows Bitmap", 4, {"bmp", "dib", "rle"},
       true, false, BmpOptions, Plain<WriteBmp>},
      {kTga, "tga", "Targa", "Targa Bitmap (*.tga)", "Targa Bitmap", 7, {"tga", "targa", "vda", "icb", "vst", "pix"},
       true, false, TgaOptions, Plain<WriteTga>},
      {kTiff, "tif", "TIFF", "TIFF Bitmap (*.tif)", "TIFF Bitmap", 0, {"tif", "tiff", "fax", "g3n", "g3f", "xif"},
       true, false, TiffOptions, WriteTiff},
      {kPcx, "pcx", "PaintBrush", "PaintBrush (*.pcx)", "PaintBrush", 3, {"pcx"},
       true, false, Palette256, Plain<WritePcx>},
      {kPng, "png", "PNG", "Portable Network Graphics (*.png)", "Portable Network Graphics", 6, {"png"},
       true, false, PngOptions, Plain<WritePng>},
      {kIco, "ico", "Windows icon", "Windows Icon (*.ico)", "Windows Icon", 5, {"ico"},
       true, false, IcoOptions, Plain<WriteIco>},
      // The animations after the first nine, so the numbers kept in Setup.ini keep
      // their meaning.
      {kWebp, "webp", "animated WebP: full colour, a fraction of a GIF's bytes, for web pages and chats",
       "Animation WebP (*.webp)", nullptr, -1, {"webp"}, true, true, nullptr, nullptr},
      {kApng, "apng", "animated PNG: every colour kept exactly, read by every browser",
       "Animation PNG (*.png)", nullptr, -1, {"png", "apng"}, true, true, nullptr, nullptr},
      {kMp4, "mp4", "H.264 video: the smallest, for video sites, phones and players",
       "MP4 Video (*.mp4)", nullptr, -1, {"mp4"}, true, true, nullptr, nullptr},
      {kWebm, "webm", "VP9 video: small, for web pages",
       "WebM Video (*.webm)", nullptr, -1, {"webm"}, true, true, nullptr, nullptr},
      // Only the capture's save dialog offers these.
      {-1, nullptr, nullptr, nullptr, "Portable Pixmap, GrayMap, BitMap", 8, {"pxm", "ppm", "pgm", "pbm"},
       true, false, nullptr, Plain<WritePortableMap>},
      {-1, nullptr, nullptr, nullptr, "Wireless Bitmap", 9, {"wbmp"}, false, false, nullptr, nullptr},
      {-1, nullptr, nullptr, nullptr, "WebP", 20, {"webp"}, true, false, nullptr, Plain<WriteWebp>},
      {-1, nullptr, nullptr, nullptr, "JPEG2000", 10, {"jp2"}, false, false, nullptr, nullptr},
      {-1, nullptr, nullptr, nullptr, "JPEG2000 Code Stream", 11, {"j2k", "jpc", "j2c"}, false, false, nullptr, nullptr},
      {-1, nullptr, nullptr, nullptr, "PostScript Level 2", 12, {"ps", "eps"}, false, false, nullptr, nullptr},
      {-1, nullptr, nullptr, nullptr, "Adobe PDF", 13, {"pdf"}, false, false, nullptr, nullptr},
      {-1, nullptr, nullptr, nullptr, "Multipage PCX", 14, {"dcx"}, false, false, nullptr, nullptr},
      {-1, nullptr, nullptr, nullptr, "Photoshop PSD", 15, {"psd"}, false, false, nullptr, nullptr},
      {-1, nullptr, nullptr, nullptr, "Vectorial objects", 16, {"iev"}, false, false, nullptr, nullptr},
      {-1, nullptr, nullptr, nullptr, "Layers", 17, {"lyr"}, false, false, nullptr, nullptr},
      {-1, nullptr, nullptr, nullptr, "Layers and objects", 18, {"all"}, false, false, nullptr, nullptr},
      {-1, nullptr, nullptr, nullptr, "Video for Windows", 19, {"avi"}, false, false, nullptr, nullptr},
  };
  // clang-format on
  return rows;
}

// Example: FormatRow(2) gives the JPEG row. The capture-only id -1 gives nullptr, because the
// lower bound is checked before indexing.
const OutputFormatRow* FormatRow(int32_t format) {
  if (format < 0 || format >= kOutputFormatCount) return nullptr;
  return &OutputFormats()[static_cast<size_t>(format)];
}

const OutputFormatRow* RowForExtension(std::string_view extension) {
  std::string lower(extension);
  // Going through unsigned char keeps bytes above 127 from reaching tolower as negative values.
  for (char& c : lower) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  for (const OutputFormatRow& row : OutputFormats()) {
    // Skipping animated rows makes "webp" find the capture's still WebP row and makes "apng" find
    // nothing.
    if (row.animated) continue;
    // Table order decides between rows that share an extension; the first one wins.
    for (const char* e : row.extensions) {
      if (lower == e) return &row;
    }
  }
  return nullptr;
}

const OutputFormatRow* RowForCliName(std::string_view name) {
  for (const OutputFormatRow& row : OutputFormats()) {
    // Rows without a command-line name are skipped, and the comparison is case-sensitive, unlike
    // RowForExtension.
    if (row.cli_name && name == row.cli_name) return &row;
  }
  return nullptr;
}

bool IsAnimated(int32_t format) {
  const OutputFormatRow* row = FormatRow(format);
  // An index outside the export list gives false, because FormatRow returns nullptr for it.
  return row && row->animated;
}

std::string ExtensionFor(int32_t format) {
  const OutputFormatRow* row = FormatRow(format);
  // Example: ExtensionFor(4) gives "bmp", the first in that row's list, while ExtensionFor(-1)
  // falls back to the still GIF row's "gif".
  return row ? row->extensions.front() : FormatRow(kStillGif)->extensions.front();
}

}  // namespace fw::exporter
