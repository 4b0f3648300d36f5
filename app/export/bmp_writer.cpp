// Windows BMP: BITMAPFILEHEADER + BITMAPINFOHEADER, uncompressed (BI_RGB), rows
// bottom-up, each padded to 4 bytes; 1, 4 and 8 bits with a palette of B, G, R, 0
// entries, 24 bits as B, G, R.
#include "app/export/still_common.h"

namespace fw::exporter {
namespace {

// The sizes of BITMAPFILEHEADER and BITMAPINFOHEADER as written below; together with the palette
// they give the pixel data's offset.
constexpr uint32_t kFileHeaderSize = 14;
constexpr uint32_t kInfoHeaderSize = 40;
constexpr uint32_t kPixelsPerMetre = 2835;  // 72 dpi

// Bits per pixel for each depth.
int BitsOf(detail::Depth depth) {
  switch (depth) {
    case detail::Depth::kBlackWhite: return 1;
    case detail::Depth::kPalette16: return 4;
    case detail::Depth::kPalette256: return 8;
    case detail::Depth::kRgb24: return 24;
  }
  // Reached only by a depth value outside the listed ones, which is then written as 24 bits.
  return 24;
}

}  // namespace

std::vector<uint8_t> EncodeBmp(const WorkImage& image) {
  const detail::Depth depth = detail::DepthOf(image, "BMP");
  const QImage pic = detail::PictureAtDepth(image, depth);
  // Fails when either side is over 32767 pixels.
  detail::CheckSize(pic, "BMP", 32767);
  const int bits = BitsOf(depth);
  const uint32_t w = static_cast<uint32_t>(pic.width()), h = static_cast<uint32_t>(pic.height());
  // Each row is rounded up to a whole number of 32-bit words: width 10 at 24 bits needs 30 bytes
  // and takes 32; at 4 bits it takes 8.
  const uint32_t stride = ((w * static_cast<uint32_t>(bits) + 31) / 32) * 4;
  // 2, 16 or 256 entries; a 24-bit file has no palette.
  const uint32_t palette = bits == 24 ? 0 : (1u << bits);
  const uint64_t pixel_bytes = static_cast<uint64_t>(stride) * h;
  // For 8 bits: 14 + 40 + 4 x 256 = 1078, where the pixels start.
  const uint64_t offset = kFileHeaderSize + kInfoHeaderSize + 4ull * palette;
  // The header's size and offset fields are 32-bit, so a file that would not fit them is refused
  // before any byte is written.
  if (offset + pixel_bytes > 0xFFFFFFFFull) throw StillWriteError("The picture is too large for a BMP file");

  std::vector<uint8_t> out;
  out.reserve(static_cast<size_t>(offset + pixel_bytes));
  detail::ByteSink s(out);
  s.U8('B');
  s.U8('M');
  s.U32(static_cast<uint32_t>(offset + pixel_bytes));
  s.U32(0);
  s.U32(static_cast<uint32_t>(offset));
  s.U32(kInfoHeaderSize);
  s.U32(w);
  s.U32(h);  // positive: rows stored bottom-up
  s.U16(1);
  s.U16(static_cast<unsigned>(bits));
  s.U32(0);  // BI_RGB
  s.U32(static_cast<uint32_t>(pixel_bytes));
  s.U32(kPixelsPerMetre);
  s.U32(kPixelsPerMetre);
  s.U32(palette);
  s.U32(0);
  for (uint32_t i = 0; i < palette; ++i) {
    // Entries past the picture's own colours are written as black so the palette always has its
    // full length.
    QRgb c = static_cast<int>(i) < pic.colorCount() ? pic.color(static_cast<int>(i)) : qRgb(0, 0, 0);
    s.U8(static_cast<unsigned>(qBlue(c)));
    s.U8(static_cast<unsigned>(qGreen(c)));
    s.U8(static_cast<unsigned>(qRed(c)));
    s.U8(0);
  }
  std::vector<uint8_t> row(stride);
  // The last scanline is written first, matching the positive height written above.
  for (int y = static_cast<int>(h) - 1; y >= 0; --y) {
    const uint8_t* src = pic.constScanLine(y);
    // The row buffer is reused, so it is cleared to keep padding and unset bits at zero.
    std::fill(row.begin(), row.end(), 0);
    if (bits == 24) {
      for (uint32_t x = 0; x < w; ++x) {
        // The three bytes of each source pixel are written in reverse order to give B, G, R.
        row[3 * x] = src[3 * x + 2];
        row[3 * x + 1] = src[3 * x + 1];
        row[3 * x + 2] = src[3 * x];
      }
    } else if (bits == 8) {
      std::copy(src, src + w, row.begin());
    } else if (bits == 4) {
      // Two pixels a byte, the even one in the high nibble: x = 0 shifts by 4, x = 1 by 0.
      for (uint32_t x = 0; x < w; ++x) row[x / 2] |= static_cast<uint8_t>((src[x] & 0x0F) << (x % 2 ? 0 : 4));
    } else {
      // Eight pixels a byte, leftmost in the highest bit: x = 0 lands in bit 7, x = 9 in bit 6 of
      // byte 1.
      for (uint32_t x = 0; x < w; ++x) row[x / 8] |= static_cast<uint8_t>((src[x] & 1) << (7 - x % 8));
    }
    s.Bytes(row.data(), row.size());
  }
  return out;
}

// The whole file is built in memory before WriteAtomically is called.
void WriteBmp(const WorkImage& image, const std::string& path) { detail::WriteAtomically(path, EncodeBmp(image)); }

}  // namespace fw::exporter
