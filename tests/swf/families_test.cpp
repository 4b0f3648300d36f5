// Rules checked against reference pictures of small movies, family by family: blend
// modes at the edges of their range with layer alpha, several background colours,
// and placements onto a taken depth.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>

#include "tests/swf/swf_test_util.h"

namespace fwtest {
namespace {

using fw::swf::Player;

// Adding and subtracting use the object's premultiplied colour: a half-transparent
// object adds half its colour to what it covers, clamped at white and black, where
// the blend function of the other modes would mix the sum back with the backdrop.
TEST(SwfFamilies, AddAndSubtractUseThePremultipliedColour) {
  struct Case {
    uint8_t mode;  // 8 add, 9 subtract
    Rgba below, above;
  };
  const std::vector<Case> cases = {
      {8, {85, 136, 85, 255}, {119, 185, 85, 168}},  // green past white
      {8, {250, 10, 128, 255}, {200, 200, 0, 255}},  // opaque: the plain sum
      {8, {0, 0, 0, 255}, {255, 255, 255, 40}},
      {9, {102, 136, 170, 255}, {82, 222, 10, 176}},  // green below black
      {9, {10, 250, 128, 255}, {200, 200, 0, 255}},
      {9, {255, 255, 255, 255}, {255, 0, 128, 40}},
  };
  for (const Case& c : cases) {
    MovieBuilder mb;
    mb.size_px(20, 20);
    mb.tags().background(255, 255, 255);
    mb.tags().define_shape(1, SolidSquare(400, c.below), 3);
    mb.tags().define_shape(2, SolidSquare(400, c.above), 3);
    TagStream inner;
    inner.place({.depth = 1, .character = 2});
    inner.show_frame().end();
    mb.tags().define_sprite(3, inner);
    mb.tags().place({.depth = 1, .character = 1});
    Place top{.depth = 2, .character = 3};
    top.blend_mode = c.mode;
    mb.tags().place(top);
    mb.tags().show_frame().end();
    Player p(LoadMovie(mb.build()));
    auto channel = [&](uint8_t d, uint8_t s) {
      const int premultiplied = static_cast<int>(std::lround(s * c.above.a / 255.0));
      return std::clamp(c.mode == 8 ? d + premultiplied : d - premultiplied, 0, 255);
    };
    const uint32_t want = uint32_t(channel(c.below.r, c.above.r)) << 16 | uint32_t(channel(c.below.g, c.above.g)) << 8 |
                          uint32_t(channel(c.below.b, c.above.b));
    EXPECT_PIXEL(RenderPlayer(p, 20, 20), 10, 10, want, 2) << "mode " << int(c.mode) << " alpha " << int(c.above.a);
  }
}

// The first SetBackgroundColor of a movie stays for its whole run; later ones change
// nothing, in the picture and in the summary alike.
TEST(SwfFamilies, TheFirstBackgroundColourStays) {
  MovieBuilder mb;
  mb.size_px(20, 20);
  mb.tags().background(255, 0, 0).show_frame();
  mb.tags().background(0, 0, 255).show_frame();
  mb.tags().background(0, 255, 0).show_frame().end();
  const Bytes bytes = mb.build();
  auto movie = LoadMovie(bytes);
  ASSERT_TRUE(movie);
  Player p(movie);
  for (int frame = 0; frame < 3; ++frame) {
    p.GotoFrame(frame);
    EXPECT_PIXEL(RenderPlayer(p, 20, 20), 5, 5, 0xff0000u, 0) << "frame " << frame;
  }
  const std::string path = ::testing::TempDir() + "/backgrounds.swf";
  write_file(path, bytes);
  fw::swf::MovieSummary summary;
  ASSERT_TRUE(fw::swf::Movie::ReadSummary(path, summary, nullptr));
  EXPECT_EQ(summary.background, (fw::swf::Rgba{255, 0, 0, 255}));
}

// A placement that names a character onto a depth already taken, without the move
// flag, leaves the object there alone, in SWF 5 as in later versions.
TEST(SwfFamilies, APlacementOntoATakenDepthLeavesTheObjectAlone) {
  for (uint8_t version : {4, 5, 8}) {
    MovieBuilder mb;
    mb.version(version).size_px(40, 40);
    mb.tags().background(255, 255, 255);
    mb.tags().define_shape(1, SolidSquare(400, {255, 0, 0, 255}), 1);
    ShapeBuilder later;
    later.set_styles(-1, later.add_solid_fill({0, 0, 255, 255}), -1);
    later.rect(200, 200, 400, 400);
    mb.tags().define_shape(2, later, 1);
    mb.tags().place({.depth = 1, .character = 1}).show_frame();
    mb.tags().place({.depth = 1, .character = 2}).show_frame().end();
    Player p(LoadMovie(mb.build()));
    p.GotoFrame(1);
    const QImage img = RenderPlayer(p, 40, 40);
    EXPECT_PIXEL(img, 5, 5, 0xff0000u, 0) << "SWF " << int(version);
    EXPECT_PIXEL(img, 25, 25, 0xffffffu, 0) << "SWF " << int(version);
  }
}

// HTML runs switching between regular, bold and italic take their glyphs from the
// embedded font of the field's name in that style: authoring tools embed each style
// as a font of its own holding only the characters set in it.
TEST(SwfFamilies, HtmlRunsTakeTheEmbeddedFontOfTheirStyle) {
  constexpr int kEm = 20480;
  auto block_font = [](uint16_t code, bool bold, bool italic, int height) {
    ShapeBuilder g;
    g.set_styles(-1, 1, -1);
    g.rect(0, -height, kEm / 2, height);
    TagStream::Font f;
    f.name = "Blocks";
    f.bold = bold;
    f.italic = italic;
    f.glyphs = {g};
    f.codes = {code};
    f.advances = {kEm * 3 / 5};
    f.ascent = kEm * 4 / 5;
    f.descent = kEm / 5;
    return f;
  };
  MovieBuilder mb;
  mb.size_px(120, 40);
  mb.tags().background(255, 255, 255);
  mb.tags().define_font(5, block_font('A', false, false, kEm * 4 / 5));  // the field's font
  mb.tags().define_font(7, block_font('B', true, false, kEm * 4 / 5));
  mb.tags().define_font(8, block_font('C', false, true, kEm * 4 / 5));
  TagStream::EditText e;
  e.bounds = {0, 120 * 20, 0, 40 * 20};
  e.text = "A<b>B</b><i>C</i>A";
  e.font_id = 5;
  e.height = 20 * 20;
  e.color = Rgba{0, 0, 0, 255};
  e.use_outlines = true;
  e.html = true;
  mb.tags().define_edit_text(6, e);
  mb.tags().place({.depth = 1, .character = 6});
  mb.tags().show_frame().end();
  Player p(LoadMovie(mb.build()));
  const QImage img = RenderPlayer(p, 120, 40);
  // Letters 12 px apart from 2 px in, each a block 10 px wide.
  for (int letter = 0; letter < 4; ++letter) EXPECT_PIXEL(img, 2 + 12 * letter + 5, 10, 0x000000u, 8) << letter;
}

}  // namespace
}  // namespace fwtest
