// A still WebP for the capture: lossless, full colour, through libwebp.
#include <webp/encode.h>

#include "app/export/still_common.h"

namespace fw::exporter {

std::vector<uint8_t> EncodeWebp(const WorkImage& image) {
  // Converted to packed 3-byte RGB, the layout WebPEncodeLosslessRGB reads; bytesPerLine is passed
  // as the stride because QImage pads each row.
  const QImage pic = image.Picture().convertToFormat(QImage::Format_RGB888);
  detail::CheckSize(pic, "WebP", WEBP_MAX_DIMENSION);
  uint8_t* data = nullptr;
  const size_t size = WebPEncodeLosslessRGB(pic.constBits(), pic.width(), pic.height(),
                                            static_cast<int>(pic.bytesPerLine()), &data);
  if (size == 0) {
    // A zero size means failure; any buffer that was set is still freed before throwing.
    WebPFree(data);
    throw StillWriteError("WebP compression failed");
  }
  // Copied so the caller owns plain vector memory and the libwebp buffer can be freed at once.
  std::vector<uint8_t> out(data, data + size);
  WebPFree(data);
  return out;
}

void WriteWebp(const WorkImage& image, const std::string& path) { detail::WriteAtomically(path, EncodeWebp(image)); }

}  // namespace fw::exporter
