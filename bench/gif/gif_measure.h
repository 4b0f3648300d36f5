// What the GIF benchmarks share: drawing frame sets, reading a GIF back as a
// viewer shows it, and comparing that with the drawn pictures.
#pragma once

#include <gif_lib.h>

#include <QDir>
#include <QImage>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace fw::bench {

inline constexpr uint16_t kDelay = 10;

inline bool Run(const std::string& command) { return std::system((command + " >/dev/null 2>&1").c_str()) == 0; }

inline std::vector<QImage> LoadPictures(const QString& folder, int limit) {
  std::vector<QImage> out;
  QStringList names = QDir(folder).entryList({"*.png"}, QDir::Files, QDir::Name);
  for (const QString& n : names) {
    if (static_cast<int>(out.size()) >= limit) break;
    QImage p(folder + "/" + n);
    if (!p.isNull()) out.push_back(p.convertToFormat(QImage::Format_RGB888));
  }
  return out;
}

inline std::vector<uint8_t> Slurp(const std::string& path) {
  std::ifstream f(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(f), std::istreambuf_iterator<char>()};
}

// The pictures a GIF shows, one per picture of the film (a frame held for k
// delays counts k times), as 0xRRGGBB.
inline std::vector<std::vector<uint32_t>> Shown(const std::string& path, int width, int height) {
  std::vector<std::vector<uint32_t>> out;
  int err = 0;
  GifFileType* gif = DGifOpenFileName(path.c_str(), &err);
  if (!gif) return out;
  if (DGifSlurp(gif) != GIF_OK) {
    DGifCloseFile(gif, &err);
    return out;
  }
  std::vector<uint32_t> canvas(static_cast<std::size_t>(width) * height, 0);
  for (int i = 0; i < gif->ImageCount; ++i) {
    const SavedImage& im = gif->SavedImages[i];
    GraphicsControlBlock gcb{};
    gcb.TransparentColor = NO_TRANSPARENT_COLOR;
    gcb.DelayTime = kDelay;
    DGifSavedExtensionToGCB(gif, i, &gcb);
    const ColorMapObject* map = im.ImageDesc.ColorMap ? im.ImageDesc.ColorMap : gif->SColorMap;
    const std::vector<uint32_t> before = gcb.DisposalMode == DISPOSE_PREVIOUS ? canvas : std::vector<uint32_t>();
    for (int y = 0; y < im.ImageDesc.Height; ++y)
      for (int x = 0; x < im.ImageDesc.Width; ++x) {
        const int px = im.RasterBits[y * im.ImageDesc.Width + x];
        const int cx = im.ImageDesc.Left + x, cy = im.ImageDesc.Top + y;
        if (px == gcb.TransparentColor || cx >= width || cy >= height || map == nullptr || px >= map->ColorCount)
          continue;
        const GifColorType& c = map->Colors[px];
        canvas[static_cast<std::size_t>(cy) * width + cx] = (uint32_t{c.Red} << 16) | (uint32_t{c.Green} << 8) | c.Blue;
      }
    for (int k = 0; k < std::max(1, gcb.DelayTime / kDelay); ++k) out.push_back(canvas);
    // What the frame leaves behind: the canvas as it was (3), or its area cleared (2).
    if (gcb.DisposalMode == DISPOSE_PREVIOUS) {
      canvas = before;
    } else if (gcb.DisposalMode == DISPOSE_BACKGROUND) {
      for (int y = im.ImageDesc.Top; y < std::min(height, im.ImageDesc.Top + im.ImageDesc.Height); ++y)
        for (int x = im.ImageDesc.Left; x < std::min(width, im.ImageDesc.Left + im.ImageDesc.Width); ++x)
          canvas[static_cast<std::size_t>(y) * width + x] = 0;
    }
  }
  DGifCloseFile(gif, &err);
  return out;
}

// PSNR over every channel of every picture; a GIF showing fewer pictures (a frame
// whose delay was lost) is compared on its last one.
inline double Psnr(const std::vector<std::vector<uint32_t>>& shown, const std::vector<QImage>& drawn) {
  if (shown.empty()) return 0;
  double sum = 0;
  std::size_t n = 0;
  for (std::size_t i = 0; i < drawn.size(); ++i) {
    const std::vector<uint32_t>& s = shown[std::min(i, shown.size() - 1)];
    const QImage& d = drawn[i];
    for (int y = 0; y < d.height(); ++y) {
      const uint8_t* row = d.constScanLine(y);
      for (int x = 0; x < d.width(); ++x) {
        const uint32_t v = s[static_cast<std::size_t>(y) * d.width() + x];
        const int e[3] = {static_cast<int>(v >> 16 & 255) - row[3 * x], static_cast<int>(v >> 8 & 255) - row[3 * x + 1],
                          static_cast<int>(v & 255) - row[3 * x + 2]};
        sum += e[0] * e[0] + e[1] * e[1] + e[2] * e[2];
        n += 3;
      }
    }
  }
  const double mse = sum / static_cast<double>(n);
  return mse == 0 ? 99.0 : 10 * std::log10(255.0 * 255.0 / mse);
}

}  // namespace fw::bench
