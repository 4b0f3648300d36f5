// Helpers shared by the engine's tests: loading built movies and reading pixels.
#pragma once

#include <gtest/gtest.h>

#include <QImage>
#include <memory>
#include <string>

#include "swf/movie.h"
#include "swf/player.h"
#include "tests/support/swf_builder.h"

namespace fwtest {

inline std::shared_ptr<const fw::swf::Movie> LoadMovie(const Bytes& bytes) {
  std::string error;
  auto m = fw::swf::Movie::FromBytes(bytes, &error);
  EXPECT_TRUE(m) << error;
  return m;
}

inline QImage RenderPlayer(const fw::swf::Player& p, int w, int h) {
  QImage img(w, h, QImage::Format_RGB32);
  img.fill(Qt::magenta);
  p.Render(img);
  return img;
}

inline uint32_t Rgb(const QImage& img, int x, int y) { return img.pixel(x, y) & 0xffffffu; }

// Channels within `tol` of each other.
inline bool Near(uint32_t a, uint32_t b, int tol = 3) {
  for (int s = 0; s < 24; s += 8) {
    int d = static_cast<int>((a >> s) & 0xff) - static_cast<int>((b >> s) & 0xff);
    if (d > tol || d < -tol) return false;
  }
  return true;
}

#define EXPECT_PIXEL(img, x, y, rgb, tol)                                                        \
  EXPECT_TRUE(::fwtest::Near(::fwtest::Rgb(img, x, y), rgb, tol))                               \
      << "pixel (" << (x) << "," << (y) << ") is #" << std::hex << ::fwtest::Rgb(img, x, y)    \
      << ", want #" << (rgb) << std::dec

// A square shape of `size` twips at the origin, filled with one colour.
inline ShapeBuilder SolidSquare(int32_t size, Rgba c) {
  ShapeBuilder s;
  s.set_styles(-1, s.add_solid_fill(c), -1);
  s.rect(0, 0, size, size);
  return s;
}

}  // namespace fwtest
