// Truevision TGA 2.0: 24-bit true colour (type 2, or 10 with run-length packets),
// 8-bit colour-mapped with a 256-entry 24-bit map (type 1 / 9), and black and white
// as 8-bit grey holding only 0 and 255 (type 3, never compressed): TGA readers know
// no 1-bit pixel depth. Rows are stored top-down with the origin flag set to the
// upper left corner: some readers hand rows over in stored order and only note the
// orientation, which would turn a bottom-up file upside down in their output.
// Run-length packets never cross a row. The file ends with the TGA 2.0 footer.
#include <cstring>

#include "app/export/still_common.h"

namespace fw::exporter {
namespace {

// Appends one row of `count` pixels of kBpp bytes as run-length packets: a run of
// at least two equal pixels becomes a repeat packet, anything else literal packets,
// each packet at most 128 pixels.
template <int kBpp>
void PackRow(const uint8_t* px, int count, detail::ByteSink& s) {
  auto same = [px](int a, int b) { return std::memcmp(px + a * kBpp, px + b * kBpp, kBpp) == 0; };
  int i = 0;
  while (i < count) {
    int run = 1;
    while (i + run < count && run < 128 && same(i, i + run)) ++run;
    if (run >= 2) {
      s.U8(0x80u | static_cast<unsigned>(run - 1));
      s.Bytes(px + i * kBpp, kBpp);
      i += run;
      continue;
    }
    int lit = 1;
    while (i + lit < count && lit < 128 && !(i + lit + 1 < count && same(i + lit, i + lit + 1))) ++lit;
    s.U8(static_cast<unsigned>(lit - 1));
    s.Bytes(px + i * kBpp, static_cast<size_t>(lit * kBpp));
    i += lit;
  }
}

}  // namespace

std::vector<uint8_t> EncodeTga(const WorkImage& image) {
  detail::Depth depth = detail::DepthOf(image, "TGA");
  if (depth == detail::Depth::kPalette16) depth = detail::Depth::kPalette256;  // TGA maps are 8-bit indexes
  const QImage pic = detail::PictureAtDepth(image, depth);
  detail::CheckSize(pic, "TGA");
  const bool rle = image.Params().tga_compression && depth != detail::Depth::kBlackWhite;
  const bool mapped = depth == detail::Depth::kPalette256;
  const int bpp = depth == detail::Depth::kRgb24 ? 3 : 1;
  const int w = pic.width(), h = pic.height();

  std::vector<uint8_t> out;
  out.reserve(18 + 768 + static_cast<size_t>(w) * static_cast<size_t>(h) * static_cast<size_t>(bpp) + 26);
  detail::ByteSink s(out);
  s.U8(0);                // no image id
  s.U8(mapped ? 1 : 0);   // colour map present
  unsigned type = depth == detail::Depth::kRgb24 ? 2 : (mapped ? 1 : 3);
  s.U8(rle ? type + 8 : type);
  s.U16(0);               // first map entry
  s.U16(mapped ? 256 : 0);
  s.U8(mapped ? 24 : 0);  // map entry size
  s.U16(0);
  s.U16(0);
  s.U16(static_cast<unsigned>(w));
  s.U16(static_cast<unsigned>(h));
  s.U8(static_cast<unsigned>(bpp * 8));
  s.U8(0x20);  // no alpha bits, origin upper left
  if (mapped) {
    for (int i = 0; i < 256; ++i) {
      QRgb c = i < pic.colorCount() ? pic.color(i) : qRgb(0, 0, 0);
      s.U8(static_cast<unsigned>(qBlue(c)));
      s.U8(static_cast<unsigned>(qGreen(c)));
      s.U8(static_cast<unsigned>(qRed(c)));
    }
  }
  std::vector<uint8_t> row(static_cast<size_t>(w) * static_cast<size_t>(bpp));
  for (int y = 0; y < h; ++y) {
    const uint8_t* src = pic.constScanLine(y);
    if (bpp == 3) {
      for (int x = 0; x < w; ++x) {
        row[static_cast<size_t>(3 * x)] = src[3 * x + 2];
        row[static_cast<size_t>(3 * x + 1)] = src[3 * x + 1];
        row[static_cast<size_t>(3 * x + 2)] = src[3 * x];
      }
    } else if (mapped) {
      std::memcpy(row.data(), src, static_cast<size_t>(w));
    } else {
      for (int x = 0; x < w; ++x) row[static_cast<size_t>(x)] = src[x] ? 255 : 0;
    }
    if (rle && bpp == 3) PackRow<3>(row.data(), w, s);
    else if (rle) PackRow<1>(row.data(), w, s);
    else s.Bytes(row.data(), row.size());
  }
  // TGA 2.0 footer without extension or developer areas.
  s.U32(0);
  s.U32(0);
  s.Bytes("TRUEVISION-XFILE.", 18);  // with its terminating NUL
  return out;
}

void WriteTga(const WorkImage& image, const std::string& path) { detail::WriteAtomically(path, EncodeTga(image)); }

}  // namespace fw::exporter
