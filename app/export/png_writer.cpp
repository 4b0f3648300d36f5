// PNG through libpng: a palette image (colour type 3) at 1, 4 or 8 bits with a PLTE
// holding the colours the pixels use, or RGB at 8 bits per channel; filters and
// zlib level at libpng's defaults.
#include <csetjmp>
#include <cstring>
#include <new>

#include <png.h>

#include "app/export/still_common.h"

namespace fw::exporter {
namespace {

struct PngSink {
  std::vector<uint8_t>* out;
  char message[256];
};

void OnPngWrite(png_structp png, png_bytep data, size_t length) {
  auto* sink = static_cast<PngSink*>(png_get_io_ptr(png));
  bool failed = false;
  try {
    sink->out->insert(sink->out->end(), data, data + length);
  } catch (const std::bad_alloc&) {
    failed = true;
  }
  if (failed) png_error(png, "out of memory");
}

void OnPngFlush(png_structp) {}

void OnPngError(png_structp png, png_const_charp msg) {
  auto* sink = static_cast<PngSink*>(png_get_error_ptr(png));
  std::strncpy(sink->message, msg, sizeof sink->message - 1);
  png_longjmp(png, 1);
}

void OnPngWarning(png_structp, png_const_charp) {}

// Only plain C objects live in this frame, so the longjmp of an error skips no
// destructor. `palette` is null for RGB.
bool Compress(PngSink* sink, png_bytep* rows, int width, int height, int bit_depth, const png_color* palette,
              int palette_size) {
  png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, sink, OnPngError, OnPngWarning);
  if (!png) {
    std::strcpy(sink->message, "out of memory");
    return false;
  }
  png_infop info = png_create_info_struct(png);
  if (!info || setjmp(png_jmpbuf(png))) {
    if (!info) std::strcpy(sink->message, "out of memory");
    png_destroy_write_struct(&png, &info);
    return false;
  }
  png_set_write_fn(png, sink, OnPngWrite, OnPngFlush);
  png_set_IHDR(png, info, static_cast<png_uint_32>(width), static_cast<png_uint_32>(height), bit_depth,
               palette ? PNG_COLOR_TYPE_PALETTE : PNG_COLOR_TYPE_RGB, PNG_INTERLACE_NONE,
               PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
  if (palette) png_set_PLTE(png, info, palette, palette_size);
  png_write_info(png, info);
  if (bit_depth < 8) png_set_packing(png);  // rows hold one index per byte
  png_write_image(png, rows);
  png_write_end(png, info);
  png_destroy_write_struct(&png, &info);
  return true;
}

}  // namespace

std::vector<uint8_t> EncodePng(const WorkImage& image) {
  const detail::Depth depth = detail::DepthOf(image, "PNG");
  const QImage pic = detail::PictureAtDepth(image, depth);
  detail::CheckSize(pic, "PNG", 1000000);
  const bool rgb = depth == detail::Depth::kRgb24;
  int bit_depth = 8;
  if (depth == detail::Depth::kBlackWhite) bit_depth = 1;
  if (depth == detail::Depth::kPalette16) bit_depth = 4;

  // PLTE holds the entries up to the highest index used, at least one.
  int used = 0;
  std::vector<png_color> palette;
  if (!rgb) {
    for (int y = 0; y < pic.height(); ++y) {
      const uchar* row = pic.constScanLine(y);
      for (int x = 0; x < pic.width(); ++x) used = std::max(used, static_cast<int>(row[x]) + 1);
    }
    for (int i = 0; i < used; ++i) {
      QRgb c = pic.color(i);
      palette.push_back({static_cast<png_byte>(qRed(c)), static_cast<png_byte>(qGreen(c)),
                         static_cast<png_byte>(qBlue(c))});
    }
  }
  std::vector<png_bytep> rows(static_cast<size_t>(pic.height()));
  for (int y = 0; y < pic.height(); ++y) rows[static_cast<size_t>(y)] = const_cast<png_bytep>(pic.constScanLine(y));

  std::vector<uint8_t> out;
  PngSink sink{&out, {}};
  if (!Compress(&sink, rows.data(), pic.width(), pic.height(), bit_depth, rgb ? nullptr : palette.data(), used)) {
    throw StillWriteError(std::string("PNG compression failed: ") + sink.message);
  }
  return out;
}

void WritePng(const WorkImage& image, const std::string& path) { detail::WriteAtomically(path, EncodePng(image)); }

}  // namespace fw::exporter
