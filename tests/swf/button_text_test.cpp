// Buttons at rest and edit text fields, drawn from builder movies.
#include <gtest/gtest.h>

#include "tests/swf/swf_test_util.h"

namespace fwtest {
namespace {

using fw::swf::Player;

constexpr int kPx = 20;  // twips per pixel
constexpr uint32_t kRed = 0xff0000, kGreen = 0x00ff00, kBlue = 0x0000ff, kWhite = 0xffffff;

Matrix At(int x_px, int y_px) { return Matrix::translate(x_px * kPx, y_px * kPx); }

// Shapes 1 red, 2 green, 3 blue, 4 black: 20 px squares.
MovieBuilder Shapes() {
  MovieBuilder mb;
  mb.size_px(100, 100);
  mb.tags().background(255, 255, 255);
  mb.tags().define_shape(1, SolidSquare(20 * kPx, {255, 0, 0, 255}));
  mb.tags().define_shape(2, SolidSquare(20 * kPx, {0, 255, 0, 255}));
  mb.tags().define_shape(3, SolidSquare(20 * kPx, {0, 0, 255, 255}));
  mb.tags().define_shape(4, SolidSquare(20 * kPx, {0, 0, 0, 255}));
  return mb;
}

QImage Show(MovieBuilder& mb, int ticks = 1) {
  mb.tags().show_frame().show_frame().end();
  Player p(LoadMovie(mb.build()));
  p.BeginPlay();
  for (int t = 1; t < ticks; ++t) p.Tick();
  return RenderPlayer(p, 100, 100);
}

TEST(SwfButton, AtRestShowsTheUpStateOnly) {
  for (int version : {1, 2}) {
    SCOPED_TRACE("DefineButton" + std::string(version == 2 ? "2" : ""));
    MovieBuilder mb = Shapes();
    // Every state at the same place; only the up record may show.
    mb.tags().define_button(9, version,
                            {{.states = 2, .character = 2, .depth = 2, .matrix = At(10, 10)},
                             {.states = 1, .character = 1, .depth = 1, .matrix = At(10, 10)},
                             {.states = 4, .character = 3, .depth = 3, .matrix = At(10, 10)},
                             {.states = 8, .character = 4, .depth = 4, .matrix = At(10, 10)}});
    mb.tags().place({.depth = 1, .character = 9, .matrix = At(30, 40)});
    QImage img = Show(mb);
    EXPECT_PIXEL(img, 45, 55, kRed, 0);   // the button's origin plus the record's offset
    EXPECT_PIXEL(img, 35, 45, kWhite, 0);  // nothing at the button's origin itself
  }
}

TEST(SwfButton, RecordsStackByDepthNotByOrder) {
  MovieBuilder mb = Shapes();
  mb.tags().define_button(9, 2,
                          {{.states = 1 | 2, .character = 3, .depth = 5, .matrix = At(10, 10)},
                           {.states = 1, .character = 1, .depth = 1, .matrix = At(0, 0)}});
  mb.tags().place({.depth = 1, .character = 9});
  QImage img = Show(mb);
  EXPECT_PIXEL(img, 15, 15, kBlue, 0);  // depth 5 over depth 1 where they overlap
  EXPECT_PIXEL(img, 5, 5, kRed, 0);
}

TEST(SwfButton, ColourTransformsOfRecordsAndOfTheButton) {
  {
    SCOPED_TRACE("DefineButton2 record transform");
    MovieBuilder mb = Shapes();
    CxForm to_blue{.mr = 0, .mg = 0, .mb = 0, .ab = 255};
    mb.tags().define_button(9, 2, {{.states = 1, .character = 1, .depth = 1, .cxform = to_blue}});
    mb.tags().place({.depth = 1, .character = 9});
    EXPECT_PIXEL(Show(mb), 10, 10, kBlue, 0);
  }
  {
    SCOPED_TRACE("DefineButtonCxform on a DefineButton, under the placement's transform");
    MovieBuilder mb = Shapes();
    mb.tags().define_button(9, 1, {{.states = 1, .character = 1, .depth = 1}});
    mb.tags().define_button_cxform(9, CxForm{.mr = 0, .ag = 255});  // red becomes green
    CxForm half_blue{.ab = 128};
    mb.tags().place({.depth = 1, .character = 9, .cxform = half_blue});
    EXPECT_PIXEL(Show(mb), 10, 10, 0x00ff80u, 1);
  }
}

TEST(SwfButton, SpritesInTheUpStatePlay) {
  MovieBuilder mb = Shapes();
  TagStream s;
  s.place({.depth = 1, .character = 1}).show_frame();
  s.place({.depth = 2, .character = 2}).show_frame();
  s.end();
  mb.tags().define_sprite(8, s);
  mb.tags().define_button(9, 2, {{.states = 1, .character = 8, .depth = 1}});
  mb.tags().place({.depth = 1, .character = 9});
  mb.tags().show_frame().show_frame().end();
  auto m = LoadMovie(mb.build());
  Player played(m);
  played.BeginPlay();
  EXPECT_PIXEL(RenderPlayer(played, 100, 100), 10, 10, kRed, 0);
  played.Tick();
  EXPECT_PIXEL(RenderPlayer(played, 100, 100), 10, 10, kGreen, 0);
  Player jumped(m);
  jumped.GotoFrame(1);
  EXPECT_EQ(RenderPlayer(jumped, 100, 100), RenderPlayer(played, 100, 100));
}

// --- Edit text -------------------------------------------------------------------

// An embedded DefineFont3 (20480 units per em): "A" a block 0.5 em wide and 0.8 em
// high on the baseline, "B" the same block half as high, " " empty; advances 0.6 em
// for the letters and 0.3 em for the space; ascent 0.8 em, descent 0.2 em. At 20 px
// a letter is 10 x 16 px and a line 20 px.
constexpr int kEm = 20480;
TagStream::Font BlockFont() {
  ShapeBuilder a, b, space;
  a.set_styles(-1, 1, -1);
  a.rect(0, -kEm * 4 / 5, kEm / 2, kEm * 4 / 5);
  b.set_styles(-1, 1, -1);
  b.rect(0, -kEm * 2 / 5, kEm / 2, kEm * 2 / 5);
  TagStream::Font f;
  f.name = "Blocks";
  f.glyphs = {a, b, space};
  f.codes = {'A', 'B', ' '};
  f.advances = {kEm * 3 / 5, kEm * 3 / 5, kEm * 3 / 10};
  f.ascent = kEm * 4 / 5;
  f.descent = kEm / 5;
  f.kerning = {{'A', 'B', -kEm / 10}};  // B closer to A by 2 px, where kerning is asked for
  return f;
}

// A 200 x 100 px field at the origin in the block font, 20 px high, dark blue text.
TagStream::EditText BlockField(const std::string& text) {
  TagStream::EditText e;
  e.bounds = {0, 200 * kPx, 0, 100 * kPx};
  e.text = text;
  e.font_id = 5;
  e.height = 20 * kPx;
  e.color = Rgba{0, 0, 200, 255};
  e.use_outlines = true;
  e.multiline = true;
  return e;
}

QImage ShowField(const TagStream::EditText& e, int w = 200, int h = 100) {
  MovieBuilder mb;
  mb.size_px(w, h);
  mb.tags().background(255, 255, 255);
  mb.tags().define_font(5, BlockFont());
  mb.tags().define_edit_text(6, e);
  mb.tags().place({.depth = 1, .character = 6});
  mb.tags().show_frame().end();
  Player p(LoadMovie(mb.build()));
  p.BeginPlay();
  return RenderPlayer(p, w, h);
}

constexpr uint32_t kInk = 0x0000c8;

TEST(SwfEditText, EmbeddedGlyphsSitInsideTheGutter) {
  // Text starts 2 px in from the field's edge; the first baseline is at 2 + 16 px.
  QImage img = ShowField(BlockField("AB"));
  EXPECT_PIXEL(img, 7, 4, kInk, 0);     // A: x 2..12, y 2..18
  EXPECT_PIXEL(img, 7, 19, kWhite, 0);  // nothing below the baseline
  EXPECT_PIXEL(img, 1, 10, kWhite, 0);  // the gutter
  EXPECT_PIXEL(img, 19, 14, kInk, 0);   // B after an advance of 12 px: x 14..24, y 10..18
  EXPECT_PIXEL(img, 19, 6, kWhite, 0);
}

TEST(SwfEditText, AlignmentMarginsAndIndent) {
  struct Case {
    const char* name;
    uint8_t align;
    uint16_t left, right, indent;
    int ink_x, clear_x;  // a column inside the first A, and one left of it
  } cases[] = {
      {"left", 0, 0, 0, 0, 7, 1},
      {"right: the line of 24 px ends 2 px from the edge", 1, 0, 0, 0, 179, 172},
      {"centre", 2, 0, 0, 0, 93, 86},
      {"left margin 10 px and indent 5 px", 0, 10 * kPx, 0, 5 * kPx, 22, 15},
      {"right margin moves a right-aligned line", 1, 0, 30 * kPx, 0, 149, 142},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TagStream::EditText e = BlockField("AB");
    e.layout = true;
    e.align = c.align;
    e.left_margin = c.left;
    e.right_margin = c.right;
    e.indent = c.indent;
    QImage img = ShowField(e);
    EXPECT_PIXEL(img, c.ink_x, 10, kInk, 0);
    EXPECT_PIXEL(img, c.clear_x, 10, kWhite, 0);
  }
}

TEST(SwfEditText, WordWrapMultilineAndLeading) {
  // A 40 px field holds "AB " (30 px) but not "AB A" (42 px).
  auto field = [](bool wrap, bool multiline, int16_t leading, const std::string& text) {
    TagStream::EditText e = BlockField(text);
    e.bounds = {0, 40 * kPx, 0, 100 * kPx};
    e.word_wrap = wrap;
    e.multiline = multiline;
    e.layout = leading != 0;
    e.leading = leading;
    return ShowField(e);
  };
  QImage wrapped = field(true, true, 0, "AB AB");
  EXPECT_PIXEL(wrapped, 7, 30, kInk, 0);    // second line: baseline 18 + 4 + 16 = 38
  EXPECT_PIXEL(wrapped, 35, 10, kWhite, 0);  // nothing after the space on line one
  QImage unwrapped = field(false, true, 0, "AB AB");
  EXPECT_PIXEL(unwrapped, 7, 30, kWhite, 0);  // one line, cut at the field's edge
  EXPECT_PIXEL(unwrapped, 35, 10, kInk, 0);   // the second A starts at 32 px
  QImage spaced = field(true, true, 10 * kPx, "AB AB");
  EXPECT_PIXEL(spaced, 7, 45, kInk, 0);  // leading 10 px: baseline 48
  EXPECT_PIXEL(spaced, 7, 29, kWhite, 0);
  QImage newline = field(false, true, 0, "A\rB");
  EXPECT_PIXEL(newline, 7, 34, kInk, 0);  // B on line two: y 30..38
  EXPECT_PIXEL(newline, 7, 25, kWhite, 0);
  QImage single = field(false, false, 0, "A\rB");
  EXPECT_PIXEL(single, 19, 14, kInk, 0);  // a single-line field keeps one line
  EXPECT_PIXEL(single, 7, 34, kWhite, 0);
}

TEST(SwfEditText, HtmlSubset) {
  TagStream::EditText e = BlockField(
      "<p align=\"right\"><font color=\"#00ff00\">A</font>B</p><p>A<br>&lt;<font size=\"10\">A</font></p>");
  e.html = true;
  QImage img = ShowField(e);
  EXPECT_PIXEL(img, 179, 10, kGreen, 0);  // the right-aligned A in green
  EXPECT_PIXEL(img, 191, 14, kInk, 0);    // B in the field's colour
  EXPECT_PIXEL(img, 7, 30, kInk, 0);      // second paragraph
  // After <br>: "<" has no glyph in the font but its 20 px size sets the line's
  // ascent (baseline 42 + 16); then a 10 px A of 5 x 8 px.
  EXPECT_PIXEL(img, 4, 54, kInk, 0);
  EXPECT_PIXEL(img, 4, 48, kWhite, 0);
  EXPECT_PIXEL(img, 8, 54, kWhite, 0);
}

TEST(SwfEditText, KerningWhereTheHtmlAsksForIt) {
  TagStream::EditText e = BlockField("<font kerning=\"1\">AB</font><br>AB");
  e.html = true;
  QImage img = ShowField(e);
  EXPECT_PIXEL(img, 12, 14, kInk, 0);  // kerned: B at x 12..22
  EXPECT_PIXEL(img, 22, 14, kWhite, 0);
  EXPECT_PIXEL(img, 12, 34, kWhite, 0);  // not kerned: B at x 14..24
  EXPECT_PIXEL(img, 23, 34, kInk, 0);
}

TEST(SwfEditText, BorderBackgroundAndClipping) {
  MovieBuilder mb;
  mb.size_px(100, 100);
  mb.tags().background(255, 0, 0);
  mb.tags().define_font(5, BlockFont());
  TagStream::EditText e = BlockField("AAAAAAAA");
  e.bounds = {0, 50 * kPx, 0, 10 * kPx};  // too small for the letters
  e.border = true;
  mb.tags().define_edit_text(6, e);
  mb.tags().place({.depth = 1, .character = 6, .matrix = At(20, 20)});
  mb.tags().show_frame().end();
  Player p(LoadMovie(mb.build()));
  QImage img = RenderPlayer(p, 100, 100);
  EXPECT_PIXEL(img, 10, 10, kRed, 0);      // outside the field
  EXPECT_PIXEL(img, 20, 25, 0x000000, 0);  // left border
  EXPECT_PIXEL(img, 69, 25, 0x000000, 0);  // right border
  EXPECT_PIXEL(img, 25, 25, kInk, 0);      // text
  EXPECT_PIXEL(img, 21, 21, kWhite, 0);    // background
  EXPECT_PIXEL(img, 25, 32, kRed, 0);      // the letters are cut at the field's bottom
}

// Device text: DejaVu glyphs of the named face, in the field's colour and box.
TEST(SwfEditText, DeviceFontText) {
  auto render = [](const std::string& face, const std::string& text) {
    MovieBuilder mb;
    mb.size_px(200, 80);
    mb.tags().background(255, 255, 255);
    TagStream::Font f;
    f.version = 2;
    f.name = face;  // no glyphs: a device font
    mb.tags().define_font(5, f);
    TagStream::EditText e;
    e.bounds = {0, 200 * kPx, 0, 60 * kPx};
    e.text = text;
    e.font_id = 5;
    e.height = 40 * kPx;
    e.color = Rgba{0, 0, 0, 255};
    mb.tags().define_edit_text(6, e);
    mb.tags().place({.depth = 1, .character = 6});
    mb.tags().show_frame().end();
    Player p(LoadMovie(mb.build()));
    return RenderPlayer(p, 200, 80);
  };
  auto dark = [](const QImage& img, int y0, int y1) {
    int n = 0;
    for (int y = y0; y < y1; ++y)
      for (int x = 0; x < img.width(); ++x) n += qGray(img.pixel(x, y)) < 96;
    return n;
  };
  QImage sans = render("_sans", "HHHH");
  EXPECT_GT(dark(sans, 0, 60), 800);  // four 40 px letters: a lot of ink
  EXPECT_EQ(dark(sans, 60, 80), 0);   // none below the field
  EXPECT_EQ(dark(render("_sans", ""), 0, 80), 0);
  EXPECT_NE(render("_typewriter", "HHHH"), sans);  // another face, other glyphs
  // The first H's stem starts near the gutter, not far into the field.
  int first = -1;
  for (int x = 0; x < 200 && first < 0; ++x)
    if (qGray(sans.pixel(x, 30)) < 96) first = x;
  EXPECT_GE(first, 2);
  EXPECT_LE(first, 10);
}

TEST(SwfEditText, VariableBoundTextFollowsTheVariable) {
  for (const std::string var : {"score", "_root.score", "/:score"}) {
    SCOPED_TRACE(var);
    MovieBuilder mb;
    mb.size_px(200, 100);
    mb.tags().background(255, 255, 255);
    mb.tags().define_font(5, BlockFont());
    TagStream::EditText e = BlockField("B");
    e.variable = var;
    mb.tags().define_edit_text(6, e);
    mb.tags().place({.depth = 1, .character = 6});
    // Frame 0 reads the field's variable (its initial text) into "seen"; frame 1
    // sets the variable to "A" when it was "B".
    ActionWriter f0;
    f0.push_str("seen").get_var("score").op(0x1d);
    mb.tags().do_action(f0).show_frame();
    ActionWriter f1;
    f1.get_var("seen").push_str("B").op(0x13).op(0x12).if_true("end");
    f1.push_str("score").push_str("A").op(0x1d).label("end");
    mb.tags().do_action(f1).show_frame();
    mb.tags().show_frame().end();
    Player p(LoadMovie(mb.build()));
    p.BeginPlay();
    EXPECT_PIXEL(RenderPlayer(p, 200, 100), 7, 5, kWhite, 0);  // "B" is low
    EXPECT_PIXEL(RenderPlayer(p, 200, 100), 7, 15, kInk, 0);
    p.Tick();
    EXPECT_PIXEL(RenderPlayer(p, 200, 100), 7, 5, kInk, 0);  // now "A"
  }
}

}  // namespace
}  // namespace fwtest
