// The bitmap filters a placement can carry (drop shadow, blur, glow, bevel,
// gradient glow, gradient bevel, convolution, colour matrix): decoding the FILTERLIST
// bytes kept on the object, how far each filter reaches past the object, and running
// a filter over the object's picture.
//
// Pictures are QImage::Format_ARGB32_Premultiplied. Distances and blur sizes are in
// stage pixels; `scale` (device pixels per stage pixel) makes them follow the size
// the movie is drawn at.
#pragma once

#include <QImage>
#include <QMargins>
#include <array>
#include <cstdint>
#include <vector>

#include "swf/types.h"

namespace fw::swf {

struct Filter {
  enum Kind : uint8_t {
    DropShadow = 0,
    Blur = 1,
    Glow = 2,
    Bevel = 3,
    GradientGlow = 4,
    Convolution = 5,
    ColorMatrix = 6,
    GradientBevel = 7,
  };
  Kind kind = Blur;
  Rgba color;      // shadow, glow; the shadow side of a bevel
  Rgba highlight;  // bevel
  double blur_x = 0, blur_y = 0;  // stage pixels
  double angle = 0;               // radians
  double distance = 0;            // stage pixels
  double strength = 1;
  bool inner = false, knockout = false, hide_object = false, on_top = false;
  int passes = 1;
  // Gradient glow and bevel: colours with their ratios (0..255).
  std::vector<Rgba> colors;
  std::vector<uint8_t> ratios;
  // Convolution.
  int matrix_x = 0, matrix_y = 0;
  float divisor = 1, bias = 0;
  std::vector<float> kernel;
  Rgba default_color;
  bool clamp = true, preserve_alpha = false;
  // Colour matrix: four rows of five, the last column an offset in 0..255.
  std::array<float, 20> matrix{};
};

// Memory the filters and layers reuse from one object to the next, so that drawing
// many filtered objects does not keep asking the system for fresh pages. It keeps a
// bounded amount between uses.
class FilterScratch {
 public:
  std::vector<float> TakeFloats(size_t n, float fill);
  void Give(std::vector<float>&& v);
  // A transparent premultiplied picture over `memory`, taken from the scratch; give
  // the memory back with GiveImage once the picture is gone.
  QImage TakeImage(int w, int h, std::vector<uint32_t>& memory);
  void GiveImage(std::vector<uint32_t>&& memory);
  // Lines and rows the blur passes work in.
  std::vector<float> line, copy, sums;

 private:
  std::vector<std::vector<float>> floats_;
  std::vector<std::vector<uint32_t>> images_;
  size_t kept_ = 0;             // floats and pixels held in the pools
};

// The filters of a FILTERLIST (count byte first). A list cut short or with an
// unknown filter id keeps the filters read in full before it.
std::vector<Filter> DecodeFilters(const std::vector<uint8_t>& bytes);
// The FILTERLIST bytes DecodeFilters reads back as `filters` (filters a script sets).
std::vector<uint8_t> EncodeFilters(const std::vector<Filter>& filters);

// How many device pixels the filters, applied in order, draw beyond the object; with
// `reach`, how far beyond a spot they read the object to draw it.
QMargins FilterMargins(const std::vector<Filter>& filters, double scale, bool reach = false);

// Runs one filter over `img` in place; the picture must already hold the margins.
void ApplyFilter(QImage& img, const Filter& f, double scale, FilterScratch& scratch);

}  // namespace fw::swf
