// Independent readers for the still-writer tests: libjpeg, libpng and libtiff in
// process, ImageMagick's convert and identify as separate programs. Each returns
// the decoded picture as RGBA bytes plus what the file says about itself.
#pragma once

#include <QImage>
#include <QProcess>
#include <QStringList>

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include <jpeglib.h>
#include <png.h>
#include <tiffio.h>

namespace fwtest {

// Holds one reader's result. When `error` is set, `rgba` may be empty or only partly filled, so
// the accessors below are meant for results without an error. They do no bounds checks.
struct Decoded {
  int width = 0, height = 0;
  std::vector<uint8_t> rgba;  // 4 bytes per pixel, rows top to bottom
  std::string error;          // empty when decoded
  // Pixels are packed with no row padding. For example, x=2, y=1 in a 40-wide picture is at byte
  // 4*(1*40+2) = 168.
  uint8_t R(int x, int y) const { return rgba[static_cast<size_t>(4 * (y * width + x))]; }
  uint8_t G(int x, int y) const { return rgba[static_cast<size_t>(4 * (y * width + x) + 1)]; }
  uint8_t B(int x, int y) const { return rgba[static_cast<size_t>(4 * (y * width + x) + 2)]; }
  uint8_t A(int x, int y) const { return rgba[static_cast<size_t>(4 * (y * width + x) + 3)]; }
};

// An unreadable or missing file gives an empty vector rather than an error, so callers find out
// through the decoder that reads the bytes.
inline std::vector<uint8_t> ReadAll(const std::string& path) {
  std::ifstream f(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(f), std::istreambuf_iterator<char>()};
}

// --- ImageMagick --------------------------------------------------------------

inline std::string RunTool(const QString& tool, const QStringList& args, QByteArray* out_bytes = nullptr) {
  // A program that cannot start also makes waitForFinished return false, so it reports "timed out"
  // as well. After a real timeout, the second wait lets the killed process end before QProcess is
  // destroyed.
  QProcess p;
  p.start(tool, args);
  if (!p.waitForFinished(60000)) {
    p.kill();
    p.waitForFinished();
    return "timed out";
  }
  // Stdout is handed back even when the tool then fails. When `out_bytes` is given, success is the
  // empty string and any other text is a failure.
  QByteArray out = p.readAllStandardOutput();
  if (out_bytes) *out_bytes = out;
  if (p.exitStatus() != QProcess::NormalExit || p.exitCode() != 0) {
    return "failed: " + p.readAllStandardError().toStdString();
  }
  return out_bytes ? std::string() : out.toStdString();
}

// identify -format with `format`, for the file's first image.
inline std::string Identify(const std::string& path, const std::string& format) {
  // The "[0]" suffix picks the first image, so an animated GIF gives one answer instead of one per
  // frame.
  return RunTool("identify", {"-format", QString::fromStdString(format), QString::fromStdString(path) + "[0]"});
}

inline Decoded MagickDecode(const std::string& path) {
  Decoded d;
  std::string size = Identify(path, "%w %h");
  // A failure text such as "failed: ..." does not parse as two numbers, so it ends up in `error`.
  if (std::sscanf(size.c_str(), "%d %d", &d.width, &d.height) != 2) {
    d.error = "identify: " + size;
    return d;
  }
  QByteArray raw;
  // "-depth 8" with "rgba:-" makes convert write raw 8-bit RGBA to stdout, which is the layout
  // Decoded uses.
  std::string err = RunTool("convert", {QString::fromStdString(path) + "[0]", "-depth", "8", "rgba:-"}, &raw);
  if (!err.empty()) {
    d.error = "convert: " + err;
    return d;
  }
  // For a 40 x 30 picture, 4 * 40 * 30 = 4,800 bytes are expected. Any other count means the two
  // tools disagreed about the picture.
  if (raw.size() != 4LL * d.width * d.height) {
    d.error = "convert gave " + std::to_string(raw.size()) + " bytes";
    return d;
  }
  d.rgba.assign(raw.begin(), raw.end());
  return d;
}

// --- libjpeg ------------------------------------------------------------------

inline Decoded LibJpegDecode(const std::string& path) {
  Decoded d;
  std::vector<uint8_t> bytes = ReadAll(path);
  jpeg_decompress_struct cinfo;
  jpeg_error_mgr jerr;
  cinfo.err = jpeg_std_error(&jerr);
  // Test files are small and well formed; a broken one fails the test through
  // libjpeg's default exit, which is acceptable in a test binary.
  jpeg_create_decompress(&cinfo);
  jpeg_mem_src(&cinfo, bytes.data(), static_cast<unsigned long>(bytes.size()));
  jpeg_read_header(&cinfo, TRUE);
  // This has to be set between reading the header and starting decompression. A greyscale JPEG
  // then also arrives as three channels, so the row buffer of 3 * width always fits.
  cinfo.out_color_space = JCS_RGB;
  jpeg_start_decompress(&cinfo);
  d.width = static_cast<int>(cinfo.output_width);
  d.height = static_cast<int>(cinfo.output_height);
  d.rgba.resize(static_cast<size_t>(4 * d.width * d.height));
  std::vector<uint8_t> row(static_cast<size_t>(3 * d.width));
  while (cinfo.output_scanline < cinfo.output_height) {
    // output_scanline is read before jpeg_read_scanlines advances it, so it names the row being
    // read.
    int y = static_cast<int>(cinfo.output_scanline);
    JSAMPROW r = row.data();
    jpeg_read_scanlines(&cinfo, &r, 1);
    for (int x = 0; x < d.width; ++x) {
      for (int c = 0; c < 3; ++c) d.rgba[static_cast<size_t>(4 * (y * d.width + x) + c)] = row[static_cast<size_t>(3 * x + c)];
      // JPEG has no alpha, so every pixel is given full opacity.
      d.rgba[static_cast<size_t>(4 * (y * d.width + x) + 3)] = 255;
    }
  }
  jpeg_finish_decompress(&cinfo);
  jpeg_destroy_decompress(&cinfo);
  return d;
}

// --- libpng -------------------------------------------------------------------

struct PngInfo {
  int bit_depth = 0, colour_type = -1, palette_entries = 0;
};

// With `info`, the file is read a second time only to pull values that the simplified libpng API
// does not expose.
inline Decoded LibPngDecode(const std::string& path, PngInfo* info = nullptr) {
  Decoded d;
  png_image img{};
  img.version = PNG_IMAGE_VERSION;
  if (!png_image_begin_read_from_file(&img, path.c_str())) {
    d.error = img.message;
    return d;
  }
  if (info) {
    std::vector<uint8_t> bytes = ReadAll(path);
    // IHDR is the first chunk: depth and colour type at bytes 24 and 25.
    info->bit_depth = bytes.size() > 25 ? bytes[24] : 0;
    // The 8-byte signature comes first, then IHDR's length, type, width and height of 4 bytes
    // each, so depth is at byte 24 and colour type at byte 25.
    info->colour_type = bytes.size() > 25 ? bytes[25] : -1;
    info->palette_entries = static_cast<int>(img.colormap_entries);
  }
  // PNG_IMAGE_SIZE depends on `format`, so the format must be set before the buffer is sized. A
  // row stride of 0 means packed rows from top to bottom.
  img.format = PNG_FORMAT_RGBA;
  d.width = static_cast<int>(img.width);
  d.height = static_cast<int>(img.height);
  d.rgba.resize(PNG_IMAGE_SIZE(img));
  if (!png_image_finish_read(&img, nullptr, d.rgba.data(), 0, nullptr)) d.error = img.message;
  return d;
}

// --- libtiff ------------------------------------------------------------------

struct TiffInfo {
  uint16_t compression = 0, bits = 0, samples = 0, photometric = 0;
};

inline Decoded LibTiffDecode(const std::string& path, TiffInfo* info = nullptr) {
  Decoded d;
  TIFF* tif = TIFFOpen(path.c_str(), "r");
  if (!tif) {
    d.error = "TIFFOpen failed";
    return d;
  }
  uint32_t w = 0, h = 0;
  TIFFGetField(tif, TIFFTAG_IMAGEWIDTH, &w);
  TIFFGetField(tif, TIFFTAG_IMAGELENGTH, &h);
  if (info) {
    // The defaulted form fills in libtiff's default when a tag is absent. Photometric uses the
    // plain form, so it stays 0 if its tag is missing.
    TIFFGetFieldDefaulted(tif, TIFFTAG_COMPRESSION, &info->compression);
    TIFFGetFieldDefaulted(tif, TIFFTAG_BITSPERSAMPLE, &info->bits);
    TIFFGetFieldDefaulted(tif, TIFFTAG_SAMPLESPERPIXEL, &info->samples);
    TIFFGetField(tif, TIFFTAG_PHOTOMETRIC, &info->photometric);
  }
  d.width = static_cast<int>(w);
  d.height = static_cast<int>(h);
  std::vector<uint32_t> px(static_cast<size_t>(w) * h);
  // This converts any sample layout to packed 8-bit RGBA words. ORIENTATION_TOPLEFT puts rows top
  // to bottom, matching Decoded.
  if (!TIFFReadRGBAImageOriented(tif, w, h, px.data(), ORIENTATION_TOPLEFT, 0)) {
    d.error = "TIFFReadRGBAImage failed";
  } else {
    d.rgba.resize(px.size() * 4);
    for (size_t i = 0; i < px.size(); ++i) {
      d.rgba[4 * i] = static_cast<uint8_t>(TIFFGetR(px[i]));
      d.rgba[4 * i + 1] = static_cast<uint8_t>(TIFFGetG(px[i]));
      d.rgba[4 * i + 2] = static_cast<uint8_t>(TIFFGetB(px[i]));
      d.rgba[4 * i + 3] = static_cast<uint8_t>(TIFFGetA(px[i]));
    }
  }
  // The file is closed on both the failure path and the success path.
  TIFFClose(tif);
  return d;
}

// --- comparisons ----------------------------------------------------------------

// Number of pixels whose colour differs from `expected` (alpha ignored); -1 when the
// sizes differ.
inline long CountColourDifferences(const Decoded& d, const QImage& expected) {
  // -1 tells a size mismatch apart from a count of 0 differences.
  if (d.width != expected.width() || d.height != expected.height()) return -1;
  long n = 0;
  for (int y = 0; y < d.height; ++y) {
    for (int x = 0; x < d.width; ++x) {
      QRgb c = expected.pixel(x, y);
      if (d.R(x, y) != qRed(c) || d.G(x, y) != qGreen(c) || d.B(x, y) != qBlue(c)) ++n;
    }
  }
  return n;
}

// There is no size check here, so the caller makes sure the sizes match first, for example with
// CountColourDifferences.
inline double Psnr(const Decoded& d, const QImage& expected) {
  double se = 0;
  for (int y = 0; y < d.height; ++y) {
    for (int x = 0; x < d.width; ++x) {
      QRgb c = expected.pixel(x, y);
      double dr = d.R(x, y) - qRed(c), dg = d.G(x, y) - qGreen(c), db = d.B(x, y) - qBlue(c);
      se += dr * dr + dg * dg + db * db;
    }
  }
  // The error is averaged over three channels per pixel. An MSE of 1 gives 10*log10(65025), about
  // 48.1 dB. Identical pictures, which would be infinite, return 99.
  double mse = se / (3.0 * d.width * d.height);
  return mse == 0 ? 99.0 : 10.0 * std::log10(255.0 * 255.0 / mse);
}

}  // namespace fwtest
