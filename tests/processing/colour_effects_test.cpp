// The colour effects' arithmetic on small fixtures whose results were worked out by
// hand, including the in-place order of the diagonal passes.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "app/processing/colour_effects.h"
#include "tests/processing/picture_helpers.h"

namespace fw::processing {
namespace {

using fwtest::At;
using fwtest::Flat;
using fwtest::MakeRgb;
using fwtest::Rgb;

Rgb Grey(int v) { return {v, v, v}; }

// A picture from rows of grey levels (top row first).
QImage GreyRows(const std::vector<std::vector<int>>& rows) {
  return MakeRgb(static_cast<int>(rows[0].size()), static_cast<int>(rows.size()),
                 [&rows](int x, int y) { return Grey(rows[static_cast<size_t>(y)][static_cast<size_t>(x)]); });
}

QImage Row(const std::vector<Rgb>& pixels) {
  return MakeRgb(static_cast<int>(pixels.size()), 1, [&pixels](int x, int) { return pixels[static_cast<size_t>(x)]; });
}

struct EffectCase {
  const char* label;
  const char* effect;
  QImage input;
  QImage expected;
};

TEST(ApplyColourEffect, EdgeCases) {
  const QImage dot5 = GreyRows({{100, 100, 100, 100, 100},
                                {100, 100, 100, 100, 100},
                                {100, 100, 200, 100, 100},
                                {100, 100, 100, 100, 100},
                                {100, 100, 100, 100, 100}});
  const QImage varied = MakeRgb(1, 4, [](int, int y) { return Rgb{y * 60, 255 - y * 30, 7}; });
  const EffectCase cases[] = {
      {"Emboss 1 pixel wide is all 127", "Emboss", varied, Flat(1, 4, Grey(127))},
      {"Emboss flat area is 127", "Emboss", Flat(4, 3, {90, 10, 250}), Flat(4, 3, Grey(127))},
      {"Emboss uses the right neighbour", "Emboss", Row({{10, 0, 255}, {200, 0, 0}, {30, 5, 5}}),
       Row({{222, 127, 0}, {42, 130, 130}, Grey(127)})},
      {"Brighten 0, 128, 255", "Brighten", Row({Grey(0), Grey(128), Grey(255)}),
       Row({Grey(1), Grey(192), Grey(255)})},
      {"GrayScale of red, green, blue", "GrayScale", Row({{255, 0, 0}, {0, 255, 0}, {0, 0, 255}}),
       Row({Grey(53), Grey(181), Grey(20)})},
      {"Invert", "Invert", Row({{0, 200, 255}}), Row({{255, 55, 0}})},
      {"Red keeps red", "Red", Row({{10, 20, 30}}), Row({{10, 0, 0}})},
      {"Green keeps green", "Green", Row({{10, 20, 30}}), Row({{0, 20, 0}})},
      {"Blue keeps blue", "Blue", Row({{10, 20, 30}}), Row({{0, 0, 30}})},
      {"Sharpen flat area", "Sharpen", Flat(4, 4, Grey(100)), Flat(4, 4, Grey(100))},
      // Bottom row first, lower neighbours already rewritten: the row under the
      // bright pixel reads its old 200 (83), the row over it reads the new 255 (73).
      {"Sharpen 200 amid 100", "Sharpen", dot5,
       GreyRows({{104, 99, 109, 98, 105},
                 {99, 73, 100, 73, 99},
                 {102, 100, 255, 100, 102},
                 {100, 83, 100, 83, 100},
                 {100, 100, 100, 100, 100}})},
      {"Blur flat area", "Blur", Flat(5, 6, {40, 80, 160}), Flat(5, 6, {40, 80, 160})},
      // One row: the upper and lower neighbours are the row itself, read half
      // rewritten; passes of distance 1, 2, 3 give 0 0 120 180, 60 120 120 150,
      // then this.
      {"Blur one row, three passes in place", "Blur", GreyRows({{0, 0, 0, 240}}),
       GreyRows({{105, 127, 127, 127}})},
      {"Blur 1 x 1", "Blur", Flat(1, 1, {9, 99, 199}), Flat(1, 1, {9, 99, 199})},
      {"None changes nothing", "None", Row({{1, 2, 3}}), Row({{1, 2, 3}})},
      {"names are case-sensitive", "grayscale", Row({{1, 2, 3}}), Row({{1, 2, 3}})},
      {"unknown name changes nothing", "Sepia", Row({{1, 2, 3}}), Row({{1, 2, 3}})},
  };
  for (const EffectCase& c : cases) {
    SCOPED_TRACE(c.label);
    WorkImage image;
    image.Assign(c.input);
    ApplyColourEffect(image, c.effect);
    std::string where;
    EXPECT_TRUE(fwtest::SamePixels(image.Picture(), c.expected, &where)) << where;
    EXPECT_EQ(image.Picture().format(), QImage::Format_RGB888);
  }
}

TEST(ApplyColourEffect, BlackWhiteSplitsAtLuminance32512) {
  // 77R + 150G + 29B: grey 127 is exactly 32512 (black), grey 128 is 32768 (white);
  // pure red 19635 is black, pure green 38250 white; (255, 126, 0) is 38535 white
  // and (100, 150, 0) 30200 black.
  WorkImage image;
  image.Assign(Row({Grey(127), Grey(128), {255, 0, 0}, {0, 255, 0}, {255, 126, 0}, {100, 150, 0}}));
  ApplyColourEffect(image, "Black/White");
  const QImage& out = image.Picture();
  ASSERT_EQ(out.format(), QImage::Format_Indexed8);
  EXPECT_EQ(out.colorTable(), (QList<QRgb>{qRgb(0, 0, 0), qRgb(255, 255, 255)}));
  std::string where;
  EXPECT_TRUE(fwtest::SamePixels(out, Row({Grey(0), Grey(255), Grey(0), Grey(255), Grey(255), Grey(0)}), &where))
      << where;
  // Plain mapping, no diffusion: a flat grey just above the threshold is all white.
  WorkImage flat;
  flat.Assign(Flat(17, 9, Grey(128)));
  ApplyColourEffect(flat, "Black/White");
  EXPECT_TRUE(fwtest::SamePixels(flat.Picture(), Flat(17, 9, Grey(255))));
}

TEST(ApplyColourEffect, NoiseAddsOneValueInRangePerPixel) {
  WorkImage image;
  image.Assign(Flat(64, 64, Grey(128)));
  NoiseSource noise(42);
  ApplyColourEffect(image, "Noise", &noise);
  int lo = 1000, hi = -1000;
  long sum = 0;
  for (int y = 0; y < 64; ++y) {
    for (int x = 0; x < 64; ++x) {
      Rgb p = At(image.Picture(), x, y);
      ASSERT_EQ(p.r, p.g);
      ASSERT_EQ(p.r, p.b);
      lo = std::min(lo, p.r - 128);
      hi = std::max(hi, p.r - 128);
      sum += p.r - 128;
    }
  }
  EXPECT_EQ(lo, -25);
  EXPECT_EQ(hi, 24);
  EXPECT_NEAR(static_cast<double>(sum) / 4096, -0.5, 0.7);  // uniform on -25..24

  // The same seed gives the same picture; the ends are clamped.
  WorkImage again;
  again.Assign(Flat(64, 64, Grey(128)));
  NoiseSource same(42);
  ApplyColourEffect(again, "Noise", &same);
  EXPECT_TRUE(fwtest::SamePixels(image.Picture(), again.Picture()));

  for (int level : {0, 255}) {
    WorkImage edge;
    edge.Assign(Flat(32, 32, Grey(level)));
    NoiseSource n(1);
    ApplyColourEffect(edge, "Noise", &n);
    for (int y = 0; y < 32; ++y) {
      for (int x = 0; x < 32; ++x) {
        int v = At(edge.Picture(), x, y).r;
        ASSERT_TRUE(level == 0 ? (v >= 0 && v <= 24) : (v >= 230 && v <= 255)) << v;
      }
    }
  }
}

TEST(ApplyColourEffect, IndexedPicturesAreTakenAsColour) {
  QImage indexed(2, 1, QImage::Format_Indexed8);
  indexed.setColorTable({qRgb(0, 0, 0), qRgb(255, 255, 255)});
  indexed.setPixel(0, 0, 0);
  indexed.setPixel(1, 0, 1);
  WorkImage image;
  image.AssignIndexed(indexed);
  ApplyColourEffect(image, "Invert");
  EXPECT_EQ(image.Picture().format(), QImage::Format_RGB888);
  EXPECT_EQ(At(image.Picture(), 0, 0), Grey(255));
  EXPECT_EQ(At(image.Picture(), 1, 0), Grey(0));
}

TEST(ApplyColourEffect, EmptyWorkImageIsLeftAlone) {
  WorkImage image;
  for (std::string_view name : kColourEffectNames) EXPECT_NO_THROW(ApplyColourEffect(image, name)) << name;
}

}  // namespace
}  // namespace fw::processing
