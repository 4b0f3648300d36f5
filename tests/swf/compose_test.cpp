// Objects drawn through a layer of their own: every blend mode against a known
// backdrop, alpha and erase inside and outside a layer, colour transforms and masks
// on layers, every filter kind with its flags, filters in list order and at the
// output's size, and cached bitmaps on the pixel grid.
#include <gtest/gtest.h>

#include <QImage>
#include <functional>

#include "tests/swf/swf_test_util.h"

namespace fwtest {
namespace {

using fw::swf::Player;

constexpr int kPx = 20;
const Rgba kWhite{255, 255, 255, 255}, kRed{255, 0, 0, 255}, kBlue{0, 0, 255, 255};

QImage RenderMovie(MovieBuilder& mb, int w = 100, int h = 100) {
  auto m = LoadMovie(mb.build());
  if (!m) return {};
  Player p(m);
  return RenderPlayer(p, w, h);
}

ShapeBuilder Square(int x, int y, int size, Rgba c) {
  ShapeBuilder s;
  s.set_styles(-1, s.add_solid_fill(c), -1);
  s.rect(x * kPx, y * kPx, size * kPx, size * kPx);
  return s;
}

// --- Blend modes ------------------------------------------------------------------

// Backdrop (200,100,50) over the stage; the object (100,150,250) covers the left half
// with the given mode. Expected values follow the separable blend formulas.
TEST(SwfBlend, EveryModeAgainstABackdrop) {
  struct Case {
    const char* name;
    uint8_t mode;
    uint8_t alpha;
    uint32_t want;
  } cases[] = {
      {"normal (0)", 0, 255, 0x6496fa},
      {"normal (1)", 1, 255, 0x6496fa},
      {"layer", 2, 255, 0x6496fa},
      {"multiply", 3, 255, 0x4e3b31},
      {"multiply, half transparent object", 3, 128, 0x8b4f31},
      {"screen", 4, 255, 0xdebffb},
      {"lighten", 5, 255, 0xc896fa},
      {"darken", 6, 255, 0x646432},
      {"difference", 7, 255, 0x6432c8},
      {"add", 8, 255, 0xfffaff},
      {"subtract", 9, 255, 0x640000},
      {"invert", 10, 255, 0x379bcd},
      {"alpha without a layer draws nothing", 11, 255, 0xc86432},
      {"erase without a layer draws nothing", 12, 255, 0xc86432},
      {"overlay", 13, 255, 0xbc7662},
      {"hardlight", 14, 255, 0x9d7ff7},
      {"unknown mode 15 draws as normal", 15, 255, 0x6496fa},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    MovieBuilder mb;
    mb.size_px(100, 100);
    mb.tags().background(255, 255, 255);
    mb.tags().define_shape(1, Square(0, 0, 100, {200, 100, 50, 255}));
    mb.tags().define_shape(2, Square(0, 0, 50, {100, 150, 250, c.alpha}));
    mb.tags().place({.depth = 1, .character = 1});
    mb.tags().place({.depth = 2, .character = 2, .blend_mode = c.mode});
    mb.tags().show_frame().end();
    QImage img = RenderMovie(mb);
    EXPECT_PIXEL(img, 25, 25, c.want, 3);
    EXPECT_PIXEL(img, 75, 25, 0xc86432u, 0);  // the backdrop beside the object is untouched
    EXPECT_PIXEL(img, 25, 75, 0xc86432u, 0);
  }
}

// A sprite in layer mode holding a red square and, over its left half, a quarter
// opaque square in alpha or erase mode: the layer's own alpha is multiplied by it or
// by its complement there, and the layer then lies over the white stage.
TEST(SwfBlend, AlphaAndEraseActOnTheEnclosingLayer) {
  struct Case {
    const char* name;
    uint8_t mode;
    uint32_t left, right;
  } cases[] = {
      {"alpha keeps a quarter", 11, 0xffbfbf, 0xff0000},
      {"erase keeps three quarters", 12, 0xff4040, 0xff0000},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    MovieBuilder mb;
    mb.size_px(100, 100);
    mb.tags().background(255, 255, 255);
    mb.tags().define_shape(1, Square(0, 0, 100, kRed));
    mb.tags().define_shape(2, Square(0, 0, 50, {0, 0, 0, 64}));
    TagStream inner;
    inner.place({.depth = 1, .character = 1});
    inner.place({.depth = 2, .character = 2, .blend_mode = c.mode});
    inner.show_frame().end();
    mb.tags().define_sprite(3, inner);
    mb.tags().place({.depth = 1, .character = 3, .blend_mode = 2});
    mb.tags().show_frame().end();
    QImage img = RenderMovie(mb);
    EXPECT_PIXEL(img, 25, 25, c.left, 3);
    EXPECT_PIXEL(img, 75, 25, c.right, 0);
    EXPECT_PIXEL(img, 25, 75, c.right, 0);
  }
}

// A half transparent sprite of two overlapping squares: drawn as it is, the overlap
// shows both squares; as a layer, the colour transform acts on the finished picture
// and only the top square shows there.
TEST(SwfBlend, ColourTransformOfALayerActsOnTheWhole) {
  for (bool layer : {false, true}) {
    SCOPED_TRACE(layer ? "layer" : "no layer");
    MovieBuilder mb;
    mb.size_px(100, 100);
    mb.tags().background(255, 255, 255);
    mb.tags().define_shape(1, Square(0, 0, 100, kRed));
    mb.tags().define_shape(2, Square(0, 0, 50, kBlue));
    TagStream inner;
    inner.place({.depth = 1, .character = 1});
    inner.place({.depth = 2, .character = 2});
    inner.show_frame().end();
    mb.tags().define_sprite(3, inner);
    CxForm half;
    half.ma = 128;
    Place p{.depth = 1, .character = 3, .cxform = half};
    if (layer) p.blend_mode = 2;
    mb.tags().place(p);
    mb.tags().show_frame().end();
    QImage img = RenderMovie(mb);
    EXPECT_PIXEL(img, 75, 75, 0xff7f7fu, 3);
    // Blue at half over (red at half over white) without the layer.
    EXPECT_PIXEL(img, 25, 25, layer ? 0x7f7fffu : 0x7f3fbfu, 4);
  }
}

// A multiply object under a mask that covers the top half only.
TEST(SwfBlend, LayersComposeInsideTheirMask) {
  MovieBuilder mb;
  mb.size_px(100, 100);
  mb.tags().background(255, 255, 255);
  mb.tags().define_shape(1, Square(0, 0, 100, {200, 100, 50, 255}));
  ShapeBuilder mask;
  mask.set_styles(-1, mask.add_solid_fill(kBlue), -1);
  mask.rect(0, 0, 100 * kPx, 50 * kPx);
  mb.tags().define_shape(2, mask);
  mb.tags().define_shape(3, Square(0, 0, 100, {100, 150, 250, 255}));
  mb.tags().place({.depth = 1, .character = 1});
  mb.tags().place({.depth = 2, .character = 2, .clip_depth = 3});
  mb.tags().place({.depth = 3, .character = 3, .blend_mode = 3});
  mb.tags().show_frame().end();
  QImage img = RenderMovie(mb);
  EXPECT_PIXEL(img, 50, 25, 0x4e3b31u, 3);
  EXPECT_PIXEL(img, 50, 75, 0xc86432u, 0);
}

// Blend modes inside a layer act on the layer, not on the stage below it: a
// difference square inside a layer sprite over nothing is the square itself.
TEST(SwfBlend, ModesInsideALayerSeeOnlyTheLayer) {
  MovieBuilder mb;
  mb.size_px(100, 100);
  mb.tags().background(255, 255, 255);
  mb.tags().define_shape(1, Square(0, 0, 50, {100, 150, 250, 255}));
  TagStream inner;
  inner.place({.depth = 1, .character = 1, .blend_mode = 7});
  inner.show_frame().end();
  mb.tags().define_sprite(2, inner);
  mb.tags().place({.depth = 1, .character = 2, .blend_mode = 2});
  // The same sprite without a layer, beside it: its square acts on the white stage.
  mb.tags().place({.depth = 2, .character = 2, .matrix = Matrix::translate(50 * kPx, 0)});
  mb.tags().show_frame().end();
  QImage img = RenderMovie(mb);
  EXPECT_PIXEL(img, 25, 25, 0x6496fau, 3);  // difference with nothing: the square itself
  EXPECT_PIXEL(img, 75, 25, 0x9b6905u, 3);  // difference with white
}

// --- Filters -----------------------------------------------------------------------

// A red 40 px square at (30,30) on white, with the given filters.
QImage Filtered(const std::vector<FilterSpec>& filters, int scale = 1) {
  MovieBuilder mb;
  mb.size_px(100, 100);
  mb.tags().background(255, 255, 255);
  mb.tags().define_shape(1, Square(30, 30, 40, kRed));
  mb.tags().place({.depth = 1, .character = 1, .filters = filter_list(filters)});
  mb.tags().show_frame().end();
  return RenderMovie(mb, 100 * scale, 100 * scale);
}

FilterSpec Shadow(double distance, double angle = 0) {
  FilterSpec f;
  f.kind = FilterSpec::DropShadow;
  f.color = {0, 0, 0, 255};
  f.blur_x = f.blur_y = 0;
  f.distance = distance;
  f.angle = angle;
  return f;
}

FilterSpec Glow(Rgba c, double blur, double strength = 1) {
  FilterSpec f;
  f.kind = FilterSpec::Glow;
  f.color = c;
  f.blur_x = f.blur_y = blur;
  f.strength = strength;
  return f;
}

FilterSpec SwapRedBlue() {
  FilterSpec f;
  f.kind = FilterSpec::ColorMatrix;
  f.matrix = {0, 0, 1, 0, 0, 0, 1, 0, 0, 0, 1, 0, 0, 0, 0, 0, 0, 0, 1, 0};
  return f;
}

TEST(SwfFilters, EveryKindAndFlag) {
  struct Probe {
    int x, y;
    uint32_t rgb;
    int tol;
  };
  struct Case {
    const char* name;
    std::vector<FilterSpec> filters;
    std::vector<Probe> probes;
  };
  FilterSpec blur;
  blur.kind = FilterSpec::Blur;
  blur.blur_x = blur.blur_y = 8;
  FilterSpec blur_x_only = blur;
  blur_x_only.blur_y = 0;
  FilterSpec blur_3 = blur;
  blur_3.passes = 3;
  FilterSpec blur_0 = blur;
  blur_0.passes = 0;
  FilterSpec knockout = Shadow(10), inner = Shadow(10), hide = Shadow(10), down = Shadow(10, 1.5707963);
  knockout.knockout = true;
  inner.inner = true;
  hide.hide_object = true;
  FilterSpec inner_glow = Glow(kBlue, 8), strong_glow = Glow(kBlue, 8, 2), knockout_glow = Glow(kBlue, 8);
  inner_glow.inner = true;
  knockout_glow.knockout = true;
  FilterSpec bevel;
  bevel.kind = FilterSpec::Bevel;
  bevel.highlight = kWhite;
  bevel.color = {0, 0, 0, 255};
  bevel.blur_x = bevel.blur_y = 2;
  bevel.distance = 3;
  bevel.inner = true;
  FilterSpec outer_bevel = bevel;
  outer_bevel.inner = false;
  FilterSpec grad_glow;
  grad_glow.kind = FilterSpec::GradientGlow;
  grad_glow.colors = {{0, 255, 0, 0}, {0, 255, 0, 255}};
  grad_glow.ratios = {0, 255};
  grad_glow.blur_x = grad_glow.blur_y = 8;
  grad_glow.distance = 0;
  FilterSpec grad_bevel;
  grad_bevel.kind = FilterSpec::GradientBevel;
  grad_bevel.colors = {{255, 255, 255, 255}, {0, 0, 0, 0}, {0, 0, 0, 255}};
  grad_bevel.ratios = {0, 128, 255};
  grad_bevel.blur_x = grad_bevel.blur_y = 2;
  grad_bevel.distance = 3;
  grad_bevel.inner = true;
  FilterSpec halve;  // colours halved, alpha kept
  halve.kind = FilterSpec::Convolution;
  halve.kernel = {0, 0, 0, 0, 0.5f, 0, 0, 0, 0};
  halve.preserve_alpha = true;
  FilterSpec shift;  // each pixel takes its left neighbour's colour: one pixel right
  shift.kind = FilterSpec::Convolution;
  shift.kernel = {0, 0, 0, 1, 0, 0, 0, 0, 0};
  shift.clamp = false;
  FilterSpec bias = halve;
  bias.kernel = {0, 0, 0, 0, 0, 0, 0, 0, 0};
  bias.bias = 64;
  const Case cases[] = {
      // Box of 8 px: pixel 28's window [24.5, 32.5] holds 2.5 px of the square.
      {"blur", {blur}, {{50, 50, 0xff0000, 0}, {28, 50, 0xffafaf, 12}, {20, 50, 0xffffff, 0}}},
      {"blur one way", {blur_x_only}, {{28, 50, 0xffafaf, 12}, {50, 28, 0xffffff, 0}}},
      {"three passes reach further", {blur_3}, {{20, 50, 0xffffff, 30}, {24, 50, 0xfff0f0, 12}}},
      {"quality 0 does not blur", {blur_0}, {{28, 50, 0xffffff, 0}, {31, 50, 0xff0000, 0}}},
      {"drop shadow", {Shadow(10)}, {{50, 50, 0xff0000, 0}, {75, 50, 0x000000, 0}, {25, 50, 0xffffff, 0}}},
      {"drop shadow downwards", {down}, {{50, 75, 0x000000, 0}, {75, 50, 0xffffff, 0}}},
      {"knockout", {knockout}, {{50, 50, 0xffffff, 0}, {75, 50, 0x000000, 0}}},
      {"inner shadow", {inner}, {{35, 50, 0x000000, 0}, {60, 50, 0xff0000, 0}, {75, 50, 0xffffff, 0}}},
      {"hide object", {hide}, {{50, 50, 0x000000, 0}, {35, 50, 0xffffff, 0}, {75, 50, 0x000000, 0}}},
      {"glow", {Glow(kBlue, 8)}, {{50, 50, 0xff0000, 0}, {28, 50, 0xafafff, 12}, {20, 50, 0xffffff, 0}}},
      {"strong glow", {strong_glow}, {{28, 50, 0x6060ff, 14}}},
      // Pixel 31's window [27.5, 35.5] lies 2.5 px outside the square.
      {"inner glow", {inner_glow}, {{31, 50, 0xaf0050, 12}, {50, 50, 0xff0000, 0}, {28, 50, 0xffffff, 0}}},
      {"knockout glow", {knockout_glow}, {{50, 50, 0xffffff, 0}, {28, 50, 0xafafff, 12}}},
      // The light comes from the top left: lit edges there, shaded ones bottom right.
      {"bevel", {bevel}, {{30, 50, 0xffffff, 24}, {69, 50, 0x000000, 24}, {50, 50, 0xff0000, 0}, {25, 25, 0xffffff, 0}}},
      {"outer bevel", {outer_bevel}, {{69, 50, 0xff0000, 0}, {70, 50, 0x000000, 40}, {70, 20, 0xffffff, 0}}},
      // The ramp's alpha follows the glow's: green at 3.5 / 8 at pixel 29.
      {"gradient glow", {grad_glow}, {{29, 50, 0x8fff8f, 12}, {50, 50, 0xff0000, 0}, {18, 50, 0xffffff, 0}}},
      {"gradient bevel", {grad_bevel}, {{30, 50, 0xffffff, 24}, {69, 50, 0x000000, 24}, {50, 50, 0xff0000, 0}}},
      {"convolution", {halve}, {{50, 50, 0x800000, 1}, {20, 20, 0xffffff, 0}}},
      {"convolution, no clamp", {shift}, {{30, 50, 0xffffff, 0}, {70, 50, 0xff0000, 0}}},
      {"convolution bias", {bias}, {{50, 50, 0x404040, 1}}},
      {"colour matrix", {SwapRedBlue()}, {{50, 50, 0x0000ff, 0}, {20, 20, 0xffffff, 0}}},
      // In list order: the glow made blue is then turned red, the object blue.
      {"glow then matrix", {Glow(kBlue, 8), SwapRedBlue()}, {{50, 50, 0x0000ff, 0}, {28, 50, 0xffafaf, 12}}},
      {"matrix then glow", {SwapRedBlue(), Glow(kBlue, 8)}, {{50, 50, 0x0000ff, 0}, {28, 50, 0xafafff, 12}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    QImage img = Filtered(c.filters);
    for (const Probe& p : c.probes) EXPECT_PIXEL(img, p.x, p.y, p.rgb, p.tol);
  }
}

// Distances and blur sizes are stage pixels: drawn twice as large, the shadow moves
// twice as far.
TEST(SwfFilters, DistancesFollowTheOutputSize) {
  QImage img = Filtered({Shadow(10)}, 2);
  EXPECT_PIXEL(img, 100, 100, 0xff0000u, 0);
  EXPECT_PIXEL(img, 155, 100, 0x000000u, 0);  // 20 device px past the right edge at 140
  EXPECT_PIXEL(img, 165, 100, 0xffffffu, 0);
}

// A filter's picture reaches past the object's bounds, and past the view's edge the
// object still casts into the view.
TEST(SwfFilters, DrawIntoEnlargedBoundsAndFromOutsideTheView) {
  MovieBuilder mb;
  mb.size_px(100, 100);
  mb.tags().background(255, 255, 255);
  mb.tags().define_shape(1, Square(0, 0, 40, kRed));
  // The square lies left of the stage; its shadow falls 50 px right, into view.
  mb.tags().place({.depth = 1,
                   .character = 1,
                   .matrix = Matrix::translate(-45 * kPx, 30 * kPx),
                   .filters = filter_list({Shadow(50)})});
  mb.tags().show_frame().end();
  QImage img = RenderMovie(mb);
  EXPECT_PIXEL(img, 10, 50, 0x000000u, 0);
  EXPECT_PIXEL(img, 2, 50, 0xffffffu, 0);
  EXPECT_PIXEL(img, 10, 20, 0xffffffu, 0);
}

// Filters are decoded with care: a list cut short keeps the filters read in full and
// one with an unknown id stops there; neither stops the movie.
TEST(SwfFilters, BrokenListsKeepWhatWasWhole) {
  Bytes cut = filter_list({SwapRedBlue(), Glow(kBlue, 8)});
  cut.resize(cut.size() - 5);
  Bytes unknown = filter_list({SwapRedBlue()});
  unknown[0] = 2;
  unknown.push_back(9);
  for (const Bytes& list : {cut, unknown}) {
    MovieBuilder mb;
    mb.size_px(100, 100);
    mb.tags().background(255, 255, 255);
    mb.tags().define_shape(1, Square(30, 30, 40, kRed));
    mb.tags().place({.depth = 1, .character = 1, .filters = list});
    mb.tags().show_frame().end();
    QImage img = RenderMovie(mb);
    EXPECT_PIXEL(img, 50, 50, 0x0000ffu, 0);
    EXPECT_PIXEL(img, 28, 50, 0xffffffu, 0);
  }
}

// --- Cached bitmaps ------------------------------------------------------------------

// A square placed half a pixel off the grid: drawn directly its edge pixel is half
// covered; as a cached bitmap it sits on whole pixels with sharp edges.
TEST(SwfCache, CachedObjectsSitOnThePixelGrid) {
  for (bool cached : {false, true}) {
    SCOPED_TRACE(cached ? "cached" : "direct");
    MovieBuilder mb;
    mb.size_px(100, 100);
    mb.tags().background(255, 255, 255);
    mb.tags().define_shape(1, Square(0, 0, 40, kRed));
    Place p{.depth = 1, .character = 1, .matrix = Matrix::translate(30 * kPx + 10, 30 * kPx)};
    if (cached) p.cache_as_bitmap = true;
    mb.tags().place(p);
    mb.tags().show_frame().end();
    QImage img = RenderMovie(mb);
    if (cached) {
      EXPECT_PIXEL(img, 30, 50, 0xffffffu, 0);
      EXPECT_PIXEL(img, 31, 50, 0xff0000u, 0);
    } else {
      EXPECT_PIXEL(img, 30, 50, 0xff8080u, 8);
    }
    EXPECT_PIXEL(img, 50, 50, 0xff0000u, 0);
  }
}

// The cached picture takes the object's colour transform as a whole, and a cached
// sprite shows its children as they are now.
TEST(SwfCache, CachedSpriteWithColourTransform) {
  MovieBuilder mb;
  mb.size_px(100, 100);
  mb.tags().background(255, 255, 255);
  mb.tags().define_shape(1, Square(0, 0, 100, kRed));
  mb.tags().define_shape(2, Square(0, 0, 50, kBlue));
  TagStream inner;
  inner.place({.depth = 1, .character = 1});
  inner.place({.depth = 2, .character = 2});
  inner.show_frame().end();
  mb.tags().define_sprite(3, inner);
  CxForm cx;
  cx.mr = cx.mg = cx.mb = 0;
  cx.ag = 255;  // everything green
  mb.tags().place({.depth = 1, .character = 3, .cxform = cx, .cache_as_bitmap = true});
  mb.tags().show_frame().end();
  QImage img = RenderMovie(mb);
  EXPECT_PIXEL(img, 25, 25, 0x00ff00u, 0);
  EXPECT_PIXEL(img, 75, 75, 0x00ff00u, 0);
}

// Layers are only made where something asks for them; the picture of a movie
// without any is unchanged, and one drawn into a painter that is not a picture in
// memory still composes its blend modes.
TEST(SwfBlend, PainterOnAnotherDeviceStillComposes) {
  MovieBuilder mb;
  mb.size_px(100, 100);
  mb.tags().background(255, 255, 255);
  mb.tags().define_shape(1, Square(0, 0, 100, {200, 100, 50, 255}));
  mb.tags().define_shape(2, Square(0, 0, 50, {100, 150, 250, 255}));
  mb.tags().place({.depth = 1, .character = 1});
  mb.tags().place({.depth = 2, .character = 2, .blend_mode = 3});
  mb.tags().show_frame().end();
  auto m = LoadMovie(mb.build());
  ASSERT_TRUE(m);
  Player p(m);
  // Format_RGB888 is no format the compositor reads: the player draws through a
  // picture of its own.
  QImage img(100, 100, QImage::Format_RGB888);
  img.fill(Qt::magenta);
  p.Render(img);
  EXPECT_PIXEL(img, 25, 25, 0x4e3b31u, 3);
  EXPECT_PIXEL(img, 75, 75, 0xc86432u, 0);
}

}  // namespace
}  // namespace fwtest
