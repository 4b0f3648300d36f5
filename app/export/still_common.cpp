/*
 * Turns a work image into the QImage a still writer encodes, and hands the finished bytes to the
 * file. DepthOf maps the save parameters to a Depth, and PictureAtDepth builds the picture at that
 * depth: it keeps an indexed picture's own colours where its pixels fit, and otherwise reduces an
 * RGB copy. CheckSize bounds both sides before a writer fills its headers, and WriteAtomically
 * passes the encoded bytes to the platform's atomic write.
 */
#include "app/export/still_common.h"

#include <string>

#include "app/processing/palette.h"
#include "platform/atomic_file.h"

namespace fw::exporter::detail {

Depth DepthOf(const WorkImage& image, const char* format) {
  const auto& p = image.Params();
  if (p.samples_per_pixel == 3 && p.bits_per_sample == 8) return Depth::kRgb24;
  if (p.samples_per_pixel == 1) {
    if (p.bits_per_sample == 1) return Depth::kBlackWhite;
    if (p.bits_per_sample == 4) return Depth::kPalette16;
    if (p.bits_per_sample == 8) return Depth::kPalette256;
  }
  // Any pairing not matched above ends here, such as 16 bits with 3 samples or 8 bits with 4
  // samples.
  throw StillWriteError(std::string(format) + " cannot be written with " + std::to_string(p.bits_per_sample) +
                        " bits per sample and " + std::to_string(p.samples_per_pixel) + " samples per pixel");
}

namespace {

// Alpha is masked off, so only the order black then white and exactly two entries count; a table
// of white then black fails.
bool IsBlackWhiteTable(const QImage& indexed) {
  return indexed.colorCount() == 2 && (indexed.color(0) & 0xFFFFFF) == 0 &&
         (indexed.color(1) & 0xFFFFFF) == 0xFFFFFF;
}

// Reads one byte per pixel, so it expects an 8-bit indexed picture; an empty picture gives 0.
int HighestIndex(const QImage& indexed) {
  int top = 0;
  for (int y = 0; y < indexed.height(); ++y) {
    const uchar* row = indexed.constScanLine(y);
    for (int x = 0; x < indexed.width(); ++x) top = std::max(top, static_cast<int>(row[x]));
  }
  return top;
}

// The indexed picture with its colour table cut to `entries` (the pixels must not
// use more).
QImage WithTableOf(QImage indexed, int entries) {
  QList<QRgb> table = indexed.colorTable();
  table.resize(entries);
  indexed.setColorTable(table);
  return indexed;
}

}  // namespace

QImage PictureAtDepth(const WorkImage& image, Depth depth) {
  if (image.IsNull()) throw processing::PictureError("There is no picture to write");
  const QImage& pic = image.Picture();
  switch (depth) {
    case Depth::kRgb24:
      return image.RgbCopy();
    case Depth::kBlackWhite:
      // Reused as it is only when index 0 is black and index 1 is white, so the writers' reading
      // of the indices holds.
      if (image.IsIndexed() && IsBlackWhiteTable(pic)) return pic;
      return processing::ReduceToBlackWhite(image.RgbCopy(), false);
    case Depth::kPalette16:
    case Depth::kPalette256: {
      const int limit = depth == Depth::kPalette16 ? 16 : 256;
      // An indexed picture whose pixels fit keeps its own colours (a black-and-white
      // picture stays exactly black and white); the table is cut to what is used.
      if (image.IsIndexed()) {
        int top = HighestIndex(pic);
        // Example: a 256-entry table whose highest used index is 9, at limit 16, keeps max(10,
        // min(256, 16)) = 16 entries. If the highest index were 20, the test fails and the picture
        // is reduced afresh.
        if (top < limit) return WithTableOf(pic, std::max(top + 1, std::min(pic.colorCount(), limit)));
      }
      // The bit count passed is 4 for 16 colours and 8 for 256.
      return processing::ReduceToPalette(image.RgbCopy(), depth == Depth::kPalette16 ? 4 : 8);
    }
  }
  // Reached only for a depth value outside the named ones.
  return image.RgbCopy();
}

void WriteAtomically(const std::string& path, const std::vector<uint8_t>& bytes) {
  platform::write_file_atomically(path, bytes.data(), bytes.size());
}

void CheckSize(const QImage& picture, const char* format, int max_side) {
  // Either side alone above max_side throws; with the default, every side fits a 16-bit header
  // field.
  if (picture.width() > max_side || picture.height() > max_side) {
    throw StillWriteError(std::string(format) + " cannot hold a picture of " + std::to_string(picture.width()) +
                          " x " + std::to_string(picture.height()) + " pixels (at most " +
                          std::to_string(max_side) + " per side)");
  }
}

}  // namespace fw::exporter::detail
