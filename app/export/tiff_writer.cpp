// One-page TIFF through libtiff: black and white (1 bit, min-is-black), a 256-entry
// palette (8 bits) or RGB (3 x 8 bits, contiguous), in strips of libtiff's default
// size, with no, LZW, JPEG (quality from the save parameters) or Deflate
// compression. JPEG cannot code a palette or 1-bit picture: those fall back to LZW
// and the report says so.
#include <cstdarg>
#include <cstdio>
#include <string>
#include <vector>

#include <tiffio.h>

#include "app/export/still_common.h"
#include "platform/atomic_file.h"

namespace fw::exporter {
namespace {

// Keeps only the first error, prefixed by its module, in the string behind `user`; text longer
// than the buffer is cut. Returning 1 marks the message as handled, so libtiff's global handler
// does not also print it.
int OnTiffError(TIFF*, void* user, const char* module, const char* fmt, va_list ap) {
  auto* message = static_cast<std::string*>(user);
  char buf[512];
  std::vsnprintf(buf, sizeof buf, fmt, ap);
  if (message->empty()) *message = std::string(module ? module : "libtiff") + ": " + buf;
  return 1;
}

// Warnings are dropped the same way.
int OnTiffWarning(TIFF*, void*, const char*, const char*, va_list) { return 1; }

uint16_t CompressionTag(processing::TiffCompression c) {
  switch (c) {
    case processing::TiffCompression::kNone: return COMPRESSION_NONE;        // 1
    case processing::TiffCompression::kLzw: return COMPRESSION_LZW;          // 5
    case processing::TiffCompression::kJpeg: return COMPRESSION_JPEG;        // 7
    case processing::TiffCompression::kZip: return COMPRESSION_DEFLATE;  // 32946
  }
  // Reached only for a value outside the enum.
  return COMPRESSION_NONE;
}

const char* DepthName(detail::Depth d) {
  // Called only for a non-RGB depth after kPalette16 has become kPalette256, so these two names
  // cover every case.
  return d == detail::Depth::kBlackWhite ? "black-and-white" : "256-colour";
}

class TiffFile {
 public:
  // The handlers are set before the open, so errors from opening land in `message` as well. If the
  // options cannot be allocated, libtiff's defaults apply and `message` stays empty.
  TiffFile(const std::string& path, std::string& message) {
    TIFFOpenOptions* opts = TIFFOpenOptionsAlloc();
    if (opts) {
      TIFFOpenOptionsSetErrorHandlerExtR(opts, OnTiffError, &message);
      TIFFOpenOptionsSetWarningHandlerExtR(opts, OnTiffWarning, nullptr);
    }
    tif_ = TIFFOpenExt(path.c_str(), "w", opts);
    if (opts) TIFFOpenOptionsFree(opts);
  }
  // The destructor closes without checking the result, which covers paths that throw before Close.
  ~TiffFile() {
    if (tif_) TIFFClose(tif_);
  }
  TIFF* get() const { return tif_; }
  // Closes the file, flushing what is buffered; false when that fails.
  bool Close() {
    TIFF* t = tif_;
    tif_ = nullptr;
    if (!t) return false;
    // tif_ is cleared first so the destructor never closes the handle twice. TIFFClose reports
    // nothing, so the flush result is the only failure check.
    bool ok = TIFFFlush(t) == 1;
    TIFFClose(t);
    return ok;
  }

 private:
  TIFF* tif_ = nullptr;
};

}  // namespace

StillWriteReport WriteTiff(const WorkImage& image, const std::string& path) {
  detail::Depth depth = detail::DepthOf(image, "TIFF");
  // A 16-colour request is reduced and written as a 256-entry palette.
  if (depth == detail::Depth::kPalette16) depth = detail::Depth::kPalette256;
  const QImage pic = detail::PictureAtDepth(image, depth);
  detail::CheckSize(pic, "TIFF");
  const auto& params = image.Params();

  StillWriteReport report;
  processing::TiffCompression compression = params.tiff_compression;
  if (compression == processing::TiffCompression::kJpeg && depth != detail::Depth::kRgb24) {
    compression = processing::TiffCompression::kLzw;
    report.note = std::string("JPEG compression cannot hold a ") + DepthName(depth) +
                  " TIFF; written with LZW compression instead";
  }
  const uint16_t tag = CompressionTag(compression);
  // Checked before anything is opened, so an unsupported codec leaves no file behind.
  if (!TIFFIsCODECConfigured(tag)) {
    throw StillWriteError("This build of libtiff cannot write compression " + std::to_string(tag));
  }

  platform::AtomicFile file(path);
  std::string message;
  // `message` is declared before `tiff`, so it outlives the handler that writes through its
  // address.
  TiffFile tiff(file.temp_path(), message);
  TIFF* tif = tiff.get();
  if (!tif) throw StillWriteError("Cannot write the TIFF file \"" + path + "\": " + message);
  const int w = pic.width(), h = pic.height();
  const uint16_t samples = depth == detail::Depth::kRgb24 ? 3 : 1;
  const uint16_t bits = depth == detail::Depth::kBlackWhite ? 1 : 8;
  bool ok = TIFFSetField(tif, TIFFTAG_IMAGEWIDTH, static_cast<uint32_t>(w)) &&
            TIFFSetField(tif, TIFFTAG_IMAGELENGTH, static_cast<uint32_t>(h)) &&
            TIFFSetField(tif, TIFFTAG_SAMPLESPERPIXEL, samples) && TIFFSetField(tif, TIFFTAG_BITSPERSAMPLE, bits) &&
            TIFFSetField(tif, TIFFTAG_PLANARCONFIG, PLANARCONFIG_CONTIG) &&
            TIFFSetField(tif, TIFFTAG_ORIENTATION, ORIENTATION_TOPLEFT) &&
            TIFFSetField(tif, TIFFTAG_COMPRESSION, tag);
  if (ok && depth == detail::Depth::kRgb24) ok = TIFFSetField(tif, TIFFTAG_PHOTOMETRIC, PHOTOMETRIC_RGB);
  // With the packing below, index 1 (white) becomes bit 1, which is the bright value under
  // min-is-black.
  if (ok && depth == detail::Depth::kBlackWhite) ok = TIFFSetField(tif, TIFFTAG_PHOTOMETRIC, PHOTOMETRIC_MINISBLACK);
  std::vector<uint16_t> map(3 * 256, 0);
  if (ok && depth == detail::Depth::kPalette256) {
    for (int i = 0; i < pic.colorCount() && i < 256; ++i) {
      QRgb c = pic.color(i);
      // Multiplying by 257 spreads 8 bits over libtiff's 16-bit map: 255 gives 65535 and 128 gives
      // 32896. Entries past the picture's table stay 0.
      map[static_cast<size_t>(i)] = static_cast<uint16_t>(qRed(c) * 257);
      map[static_cast<size_t>(256 + i)] = static_cast<uint16_t>(qGreen(c) * 257);
      map[static_cast<size_t>(512 + i)] = static_cast<uint16_t>(qBlue(c) * 257);
    }
    ok = TIFFSetField(tif, TIFFTAG_PHOTOMETRIC, PHOTOMETRIC_PALETTE) &&
         TIFFSetField(tif, TIFFTAG_COLORMAP, map.data(), map.data() + 256, map.data() + 512);
  }
  if (ok && compression == processing::TiffCompression::kJpeg) {
    // The quality is a codec pseudo-tag, so it can only be set after COMPRESSION has installed the
    // JPEG codec.
    ok = TIFFSetField(tif, TIFFTAG_JPEGQUALITY, std::clamp(params.tiff_jpeg_quality, 1, 100));
  }
  // The default strip size depends on the width, samples and bits tags, so this must come after
  // them.
  if (ok) ok = TIFFSetField(tif, TIFFTAG_ROWSPERSTRIP, TIFFDefaultStripSize(tif, 0));

  // The byte count follows from the tags: 1 bit and width 10 gives 2 bytes; RGB and width 10 gives
  // 30 bytes.
  const tmsize_t line = TIFFScanlineSize(tif);
  std::vector<uint8_t> row(static_cast<size_t>(line > 0 ? line : 0));
  for (int y = 0; ok && y < h; ++y) {
    const uint8_t* src = pic.constScanLine(y);
    if (bits == 1) {
      std::fill(row.begin(), row.end(), 0);
      // Pixels are packed most significant bit first, so x = 9 goes to bit 6 of byte 1. The row is
      // zeroed each time, so the unused tail bits are 0.
      for (int x = 0; x < w; ++x) row[static_cast<size_t>(x / 8)] |= static_cast<uint8_t>((src[x] & 1) << (7 - x % 8));
    } else {
      // Only w * samples bytes are copied, so any padding at the end of a QImage row is left out.
      std::copy(src, src + static_cast<ptrdiff_t>(w) * samples, row.begin());
    }
    // Rows are written in order from 0 to h - 1, as libtiff's scanline interface requires for
    // compressed strips.
    ok = TIFFWriteScanline(tif, row.data(), static_cast<uint32_t>(y), 0) == 1;
  }
  if (ok) ok = TIFFWriteDirectory(tif) == 1;
  // Close runs even after a failure, so the handle is released before the throw; a failed flush
  // also counts as a failure.
  if (!tiff.Close()) ok = false;
  if (!ok) {
    throw StillWriteError("Cannot write the TIFF file \"" + path + "\"" + (message.empty() ? "" : ": " + message));
  }
  // Only here does the temporary file take the place of `path`; any throw above skips this step.
  file.commit();
  return report;
}

}  // namespace fw::exporter
