// Still GIF: one image with its own colour table of up to 256 colours (the octree
// palette for a 24-bit picture, the picture's own colours for an indexed one),
// written by the GIF engine.
#include <sstream>

#include "app/export/still_common.h"
#include "app/gif/gif_image.h"

namespace fw::exporter {

std::vector<uint8_t> EncodeGif(const WorkImage& image) {
  QImage pic = detail::PictureAtDepth(image, detail::Depth::kPalette256);
  detail::CheckSize(pic, "GIF");
  // The table ends with the highest index used, so a picture of few colours gets a
  // small table.
  int used = 1;
  for (int y = 0; y < pic.height(); ++y) {
    const uchar* row = pic.constScanLine(y);
    for (int x = 0; x < pic.width(); ++x) used = std::max(used, static_cast<int>(row[x]) + 1);
  }
  QList<QRgb> table = pic.colorTable();
  table.resize(used);
  pic.setColorTable(table);

  gif::TGIFImage gif;
  gif.AppendFrame(pic);
  std::ostringstream out;
  gif.WriteToStream(out);
  const std::string bytes = out.str();
  return {bytes.begin(), bytes.end()};
}

void WriteGif(const WorkImage& image, const std::string& path) { detail::WriteAtomically(path, EncodeGif(image)); }

}  // namespace fw::exporter
