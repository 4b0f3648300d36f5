// Edge cases of features the engine draws, as the reference player shows them:
// gradient stops that share a ratio or sit at the ends, and masks inside masks.
#include <gtest/gtest.h>

#include "tests/swf/swf_test_util.h"

namespace fwtest {
namespace {

using fw::swf::Player;

constexpr int kPx = 20;

TEST(SwfEdgeCases, GradientRatiosSharedAndAtTheEnds) {
  // A linear gradient over 512 px: ratio r sits at x = r * 512 / 255, two pixels an entry.
  Matrix span;
  span.sx = span.sy = 512.0 * kPx / 32768.0;
  span.tx = 256 * kPx;
  span.ty = 5 * kPx;
  const Rgba red{255, 0, 0, 255}, green{0, 255, 0, 255}, blue{0, 0, 255, 255}, black{0, 0, 0, 255},
      white{255, 255, 255, 255};
  struct Probe {
    int x;
    uint32_t rgb;
    int tol;
  };
  struct Case {
    const char* name;
    std::vector<GradStop> stops;
    std::vector<Probe> probes;
  } cases[] = {
      {"three stops at ratio 128 each take one entry: green, blue, black",
       {{0, red}, {128, green}, {128, blue}, {128, black}, {255, white}},
       {{128, 0x808000, 12}, {259, 0x0000c0, 64}, {262, 0x000000, 40}, {500, 0xf8f8f8, 12}}},
      {"ratios 0 and 255 only", {{0, red}, {255, blue}}, {{1, 0xff0000, 6}, {256, 0x800080, 6}, {510, 0x0000ff, 6}}},
      {"one stop at 255 colours everything", {{255, green}}, {{5, 0x00ff00, 0}, {500, 0x00ff00, 0}}},
      {"stops sharing ratio 255: the first shows", {{0, red}, {255, blue}, {255, green}}, {{510, 0x0000ff, 6}}},
      {"stops sharing ratio 0: the later one follows one entry on",
       {{0, red}, {0, green}, {255, blue}},
       {{6, 0x00f00f, 24}, {256, 0x008080, 10}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ShapeBuilder s;
    s.set_styles(-1, s.add_raw_fill(gradient_fill(0x10, span, c.stops)), -1);
    s.rect(0, 0, 512 * kPx, 10 * kPx);
    MovieBuilder mb;
    mb.size_px(512, 10);
    mb.tags().define_shape(1, s, 3);
    mb.tags().place({.depth = 1, .character = 1});
    mb.tags().show_frame().end();
    Player p(LoadMovie(mb.build()));
    QImage img = RenderPlayer(p, 512, 10);
    for (const Probe& pr : c.probes) EXPECT_PIXEL(img, pr.x, 5, pr.rgb, pr.tol);
  }
}

TEST(SwfEdgeCases, MasksInsideMasksIntersect) {
  // Mask A (x 0..60) clips depths up to 10; mask B (x 40..100) clips up to 5.
  MovieBuilder mb;
  mb.size_px(100, 100);
  mb.tags().background(255, 255, 255);
  ShapeBuilder strip;
  strip.set_styles(-1, strip.add_solid_fill({0, 0, 0, 255}), -1);
  strip.rect(0, 0, 60 * kPx, 100 * kPx);
  mb.tags().define_shape(1, strip);
  mb.tags().define_shape(2, SolidSquare(100 * kPx, {255, 0, 0, 255}));
  mb.tags().define_shape(3, SolidSquare(100 * kPx, {0, 255, 0, 255}));
  mb.tags().place({.depth = 1, .character = 1, .clip_depth = 10});
  mb.tags().place({.depth = 2, .character = 1, .matrix = Matrix::translate(40 * kPx, 0), .clip_depth = 5});
  mb.tags().place({.depth = 3, .character = 2});                                          // red: under A and B
  mb.tags().place({.depth = 7, .character = 3, .matrix = Matrix::translate(0, 70 * kPx)});  // green: under A only
  mb.tags().place({.depth = 12, .character = 3, .matrix = Matrix::translate(90 * kPx, 0)});  // green: above both
  mb.tags().show_frame().end();
  Player p(LoadMovie(mb.build()));
  QImage img = RenderPlayer(p, 100, 100);
  EXPECT_PIXEL(img, 50, 30, 0xff0000u, 0);  // inside both masks
  EXPECT_PIXEL(img, 20, 30, 0xffffffu, 0);  // inside A only: red is clipped by B too
  EXPECT_PIXEL(img, 70, 30, 0xffffffu, 0);  // inside B only
  EXPECT_PIXEL(img, 20, 80, 0x00ff00u, 0);  // green under A
  EXPECT_PIXEL(img, 80, 80, 0xffffffu, 0);  // green outside A
  EXPECT_PIXEL(img, 95, 30, 0x00ff00u, 0);  // past both clip depths: not clipped
}

}  // namespace
}  // namespace fwtest
