// Windows icon with one image: the picture stretched to the icon's square (Lanczos-3
// for the colours; the transparency mask by the nearest-pixel rule, so that a pixel
// is either wholly transparent or not), stored as a DIB of 4 or 8 bits with a
// palette or of 32 bits with alpha, followed by the 1-bit AND mask. Pixels of
// exactly the transparent colour get opacity 0: their mask bit is set, their colour
// is black (so the classic AND/XOR drawing shows the background) and at 32 bits
// their alpha is 0.
#include <string>

#include "app/export/still_common.h"
#include "app/processing/palette.h"
#include "app/processing/resample.h"

namespace fw::exporter {
namespace {

// The transparency mask at the icon's size: true where the source pixel chosen by
// the nearest-pixel rule has exactly the transparent colour.
std::vector<bool> TransparencyMask(const QImage& rgb, int w, int h, QRgb key) {
  std::vector<bool> mask(static_cast<size_t>(w) * static_cast<size_t>(h), false);
  const int64_t sw = rgb.width(), sh = rgb.height();
  for (int y = 0; y < h; ++y) {
    const uint8_t* row = rgb.constScanLine(static_cast<int>(y * sh / h));
    for (int x = 0; x < w; ++x) {
      const uint8_t* p = row + 3 * (x * sw / w);
      mask[static_cast<size_t>(y) * static_cast<size_t>(w) + static_cast<size_t>(x)] =
          p[0] == qRed(key) && p[1] == qGreen(key) && p[2] == qBlue(key);
    }
  }
  return mask;
}

}  // namespace

std::vector<uint8_t> EncodeIco(const WorkImage& image) {
  if (image.IsNull()) throw processing::PictureError("There is no picture to write");
  const auto& p = image.Params();
  const QSize size = p.icon_sizes.empty() ? QSize(32, 32) : p.icon_sizes.front();
  const int bits = p.icon_bit_counts.empty() ? 8 : p.icon_bit_counts.front();
  if (size.width() < 1 || size.height() < 1 || size.width() > 256 || size.height() > 256) {
    throw StillWriteError("An icon image must be 1 to 256 pixels wide and high, not " + std::to_string(size.width()) +
                          " x " + std::to_string(size.height()));
  }
  if (bits != 4 && bits != 8 && bits != 32) {
    throw StillWriteError("An icon image is written with 4, 8 or 32 bits per pixel, not " + std::to_string(bits));
  }
  const int w = size.width(), h = size.height();
  const QImage source = image.RgbCopy();
  QImage colour = processing::Resample(source, w, h, processing::ResizeFilter::kSharpen);
  std::vector<bool> mask = p.icon_transparent ? TransparencyMask(source, w, h, p.icon_transparent_color)
                                              : std::vector<bool>(static_cast<size_t>(w * h), false);
  auto clear = [&](int x, int y) { return mask[static_cast<size_t>(y * w + x)]; };
  for (int y = 0; y < h; ++y) {
    uint8_t* row = colour.scanLine(y);
    for (int x = 0; x < w; ++x) {
      if (clear(x, y)) row[3 * x] = row[3 * x + 1] = row[3 * x + 2] = 0;
    }
  }

  QImage indexed;
  int palette = 0;
  if (bits != 32) {
    indexed = processing::ReduceToPalette(colour, bits);
    palette = 1 << bits;
    // Transparent pixels take a black entry when the palette has one.
    int black = -1;
    for (int i = 0; i < std::min(palette, indexed.colorCount()) && black < 0; ++i) {
      if ((indexed.color(i) & 0xFFFFFF) == 0) black = i;
    }
    for (int y = 0; y < h && black >= 0; ++y) {
      uint8_t* row = indexed.scanLine(y);
      for (int x = 0; x < w; ++x) {
        if (clear(x, y)) row[x] = static_cast<uint8_t>(black);
      }
    }
  }

  const uint32_t xor_stride = ((static_cast<uint32_t>(w) * static_cast<uint32_t>(bits) + 31) / 32) * 4;
  const uint32_t and_stride = ((static_cast<uint32_t>(w) + 31) / 32) * 4;
  const uint32_t image_bytes = 40 + 4 * static_cast<uint32_t>(palette) + (xor_stride + and_stride) * static_cast<uint32_t>(h);

  std::vector<uint8_t> out;
  out.reserve(22 + image_bytes);
  detail::ByteSink s(out);
  s.U16(0);
  s.U16(1);  // icon
  s.U16(1);  // one image
  s.U8(static_cast<unsigned>(w == 256 ? 0 : w));
  s.U8(static_cast<unsigned>(h == 256 ? 0 : h));
  s.U8(bits == 4 ? 16 : 0);
  s.U8(0);
  s.U16(1);
  s.U16(static_cast<unsigned>(bits));
  s.U32(image_bytes);
  s.U32(22);
  // The DIB's height counts the colour rows and the mask rows.
  s.U32(40);
  s.U32(static_cast<uint32_t>(w));
  s.U32(static_cast<uint32_t>(2 * h));
  s.U16(1);
  s.U16(static_cast<unsigned>(bits));
  s.U32(0);
  s.U32((xor_stride + and_stride) * static_cast<uint32_t>(h));
  s.U32(0);
  s.U32(0);
  s.U32(static_cast<uint32_t>(palette));
  s.U32(0);
  for (int i = 0; i < palette; ++i) {
    QRgb c = i < indexed.colorCount() ? indexed.color(i) : qRgb(0, 0, 0);
    s.U8(static_cast<unsigned>(qBlue(c)));
    s.U8(static_cast<unsigned>(qGreen(c)));
    s.U8(static_cast<unsigned>(qRed(c)));
    s.U8(0);
  }
  std::vector<uint8_t> row(xor_stride);
  for (int y = h - 1; y >= 0; --y) {
    std::fill(row.begin(), row.end(), 0);
    if (bits == 32) {
      const uint8_t* src = colour.constScanLine(y);
      for (int x = 0; x < w; ++x) {
        uint8_t* d = &row[static_cast<size_t>(4 * x)];
        d[0] = src[3 * x + 2];
        d[1] = src[3 * x + 1];
        d[2] = src[3 * x];
        d[3] = clear(x, y) ? 0 : 255;
      }
    } else {
      const uint8_t* src = indexed.constScanLine(y);
      for (int x = 0; x < w; ++x) {
        if (bits == 8) row[static_cast<size_t>(x)] = src[x];
        else row[static_cast<size_t>(x / 2)] |= static_cast<uint8_t>((src[x] & 0x0F) << (x % 2 ? 0 : 4));
      }
    }
    s.Bytes(row.data(), row.size());
  }
  std::vector<uint8_t> and_row(and_stride);
  for (int y = h - 1; y >= 0; --y) {
    std::fill(and_row.begin(), and_row.end(), 0);
    for (int x = 0; x < w; ++x) {
      if (clear(x, y)) and_row[static_cast<size_t>(x / 8)] |= static_cast<uint8_t>(0x80 >> (x % 8));
    }
    s.Bytes(and_row.data(), and_row.size());
  }
  return out;
}

void WriteIco(const WorkImage& image, const std::string& path) { detail::WriteAtomically(path, EncodeIco(image)); }

}  // namespace fw::exporter
