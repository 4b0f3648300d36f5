// ZSoft PCX version 5: one plane of 8-bit indexes, run-length coded per scan line
// (lines padded to an even byte count), then the 256-colour palette behind the 0x0C
// marker at the end of the file.
#include "app/export/still_common.h"

namespace fw::exporter {

std::vector<uint8_t> EncodePcx(const WorkImage& image) {
  // PCX as written here always carries the 256-colour palette.
  const QImage pic = detail::PictureAtDepth(image, detail::Depth::kPalette256);
  detail::CheckSize(pic, "PCX", 65535);
  const int w = pic.width(), h = pic.height();
  const int bytes_per_line = w + (w & 1);

  std::vector<uint8_t> out;
  out.reserve(128 + static_cast<size_t>(bytes_per_line) * static_cast<size_t>(h) + 769);
  detail::ByteSink s(out);
  s.U8(10);  // ZSoft
  s.U8(5);   // version 3.0 and later, with a 256-colour palette
  s.U8(1);   // run-length encoding
  s.U8(8);   // bits per pixel per plane
  s.U16(0);
  s.U16(0);
  s.U16(static_cast<unsigned>(w - 1));
  s.U16(static_cast<unsigned>(h - 1));
  s.U16(72);
  s.U16(72);
  s.Zeros(48);  // 16-colour header palette, unused at 8 bits
  s.U8(0);
  s.U8(1);  // planes
  s.U16(static_cast<unsigned>(bytes_per_line));
  s.U16(1);  // colour palette
  s.U16(0);
  s.U16(0);
  s.Zeros(54);

  std::vector<uint8_t> line(static_cast<size_t>(bytes_per_line), 0);
  for (int y = 0; y < h; ++y) {
    std::copy(pic.constScanLine(y), pic.constScanLine(y) + w, line.begin());
    size_t i = 0;
    while (i < line.size()) {
      const uint8_t v = line[i];
      size_t run = 1;
      while (i + run < line.size() && run < 63 && line[i + run] == v) ++run;
      // A single byte below 0xC0 stands for itself; anything else needs a count.
      if (run > 1 || v >= 0xC0) s.U8(0xC0u | static_cast<unsigned>(run));
      s.U8(v);
      i += run;
    }
  }
  s.U8(0x0C);
  for (int i = 0; i < 256; ++i) {
    QRgb c = i < pic.colorCount() ? pic.color(i) : qRgb(0, 0, 0);
    s.U8(static_cast<unsigned>(qRed(c)));
    s.U8(static_cast<unsigned>(qGreen(c)));
    s.U8(static_cast<unsigned>(qBlue(c)));
  }
  return out;
}

void WritePcx(const WorkImage& image, const std::string& path) { detail::WriteAtomically(path, EncodePcx(image)); }

}  // namespace fw::exporter
