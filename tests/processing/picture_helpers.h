// Small pictures for the pipeline tests: built pixel by pixel, compared exactly.
#pragma once

#include <QImage>

#include <cstdint>
#include <functional>
#include <random>
#include <string>

namespace fwtest {

// Channels are plain ints, so values outside 0..255 survive here; equality compares all three and
// is what SamePixels and the tests' EXPECT_EQ use.
struct Rgb {
  int r = 0, g = 0, b = 0;
  friend bool operator==(const Rgb&, const Rgb&) = default;
};

// Writes three bytes per pixel straight into each RGB888 scan line in R, G, B order, calling the
// callback once per pixel, row by row from the top; the uint8_t cast keeps only the low 8 bits of
// each channel.
inline QImage MakeRgb(int w, int h, const std::function<Rgb(int, int)>& colour) {
  QImage img(w, h, QImage::Format_RGB888);
  for (int y = 0; y < h; ++y) {
    uint8_t* p = img.scanLine(y);
    for (int x = 0; x < w; ++x) {
      Rgb c = colour(x, y);
      p[3 * x] = static_cast<uint8_t>(c.r);
      p[3 * x + 1] = static_cast<uint8_t>(c.g);
      p[3 * x + 2] = static_cast<uint8_t>(c.b);
    }
  }
  return img;
}

inline QImage Flat(int w, int h, Rgb c) {
  return MakeRgb(w, h, [c](int, int) { return c; });
}

// The generator draws r, g, b in that order for each pixel in row order, so the same seed and size
// always give the same picture.
inline QImage RandomRgb(int w, int h, uint32_t seed) {
  std::mt19937 rng(seed);
  return MakeRgb(w, h, [&rng](int, int) {
    return Rgb{static_cast<int>(rng() & 255), static_cast<int>(rng() & 255), static_cast<int>(rng() & 255)};
  });
}

// Goes through QImage::pixel, so an indexed picture is read through its colour table; alpha is
// dropped.
inline Rgb At(const QImage& img, int x, int y) {
  QRgb c = img.pixel(x, y);
  return {qRed(c), qGreen(c), qBlue(c)};
}

// Pixel-exact equality of two pictures' colours, whatever their formats.
inline bool SamePixels(const QImage& a, const QImage& b, std::string* where = nullptr) {
  if (a.size() != b.size()) {
    if (where) *where = "sizes differ";
    return false;
  }
  for (int y = 0; y < a.height(); ++y) {
    for (int x = 0; x < a.width(); ++x) {
      // Colours are compared, not formats or bytes, so an Indexed8 picture can equal an RGB888
      // one.
      if (!(At(a, x, y) == At(b, x, y))) {
        if (where) *where = "first difference at " + std::to_string(x) + "," + std::to_string(y);
        return false;
      }
    }
  }
  return true;
}

}  // namespace fwtest
