#include "app/processing/palette.h"

#include "app/gif/gif_reduce.h"
#include "app/processing/work_image.h"

namespace fw::processing {
namespace {

// ReduceToIndexed's result always carries 256 colours, the unused ones black; the
// callers here want the table to end with the palette.
QImage Reduced(const QImage& picture, gif::ReductionMethod method, gif::DitherKind dither, int bits, int entries) {
  if (picture.isNull() || picture.width() < 1 || picture.height() < 1) {
    throw PictureError("There is no picture to reduce");
  }
  QImage indexed = gif::ReduceToIndexed(picture, method, dither, bits);
  if (indexed.isNull()) throw PictureError("The picture could not be reduced");
  QList<QRgb> table = indexed.colorTable();
  table.resize(entries);
  indexed.setColorTable(table);
  return indexed;
}

}  // namespace

QImage ReduceToBlackWhite(const QImage& picture, bool stucki) {
  return Reduced(picture, gif::rdBlackWhite, stucki ? gif::dkStucki : gif::dkNearest, 8, 2);
}

QImage ReduceToPalette(const QImage& picture, int palette_bits) {
  if (palette_bits < 1 || palette_bits > 8) throw PictureError("A palette has 1 to 8 bits");
  return Reduced(picture, gif::rdOctree, gif::dkNearest, palette_bits, 1 << palette_bits);
}

}  // namespace fw::processing
