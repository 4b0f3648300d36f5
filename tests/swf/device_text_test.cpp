// Device-font text fits where the author saw it fit: the faces standing in for the
// common ones have their advance widths, so a field's lines break, centre and clip
// as they did on the authoring machine. Device text turned or skewed is not drawn.
#include <gtest/gtest.h>

#include <map>

#include "swf/edit_text.h"
#include "tests/swf/swf_test_util.h"

namespace fwtest {
namespace {

using fw::swf::Player;

constexpr int kGutter = 40;  // twips between a field's edge and its text

// Advance widths of the faces authors used, in 2048ths of an em, as their makers
// publish them: what the stand-in faces must match.
const std::map<char, int> kArial = {{'H', 1479}, {'e', 1139}, {'l', 455}, {'o', 1139},
                                    {' ', 569},  {'W', 1933}, {'r', 682}, {'d', 1139}};
const std::map<char, int> kTimes = {{'H', 1479}, {'e', 909}, {'l', 569}, {'o', 1024},
                                    {' ', 512},  {'W', 1933}, {'r', 682}, {'d', 1024}};
const std::map<char, int> kCourier = {{'H', 1229}, {'e', 1229}, {'l', 1229}, {'o', 1229},
                                      {' ', 1229}, {'W', 1229}, {'r', 1229}, {'d', 1229}};

double WidthOf(const std::string& text, const std::map<char, int>& advances, double size) {
  double units = 0;
  for (char c : text) units += advances.at(c);
  return units * size / 2048;
}

std::shared_ptr<const fw::swf::Movie> AnyMovie() {
  MovieBuilder mb;
  mb.tags().show_frame().end();
  return LoadMovie(mb.build());
}

// A multiline, word-wrapping HTML field at (1000, 500) `width` twips wide.
fw::swf::EditTextDef Field(double width, int align) {
  fw::swf::EditTextDef def;
  def.bounds = QRectF(1000, 500, width, 2000);
  def.word_wrap = def.multiline = def.html = true;
  def.align = align;
  def.height = 240;
  return def;
}

// Baselines of the laid-out glyphs, top to bottom.
std::vector<double> Baselines(const fw::swf::TextLayout& layout) {
  std::vector<double> out;
  for (const auto& g : layout.glyphs)
    if (out.empty() || std::abs(out.back() - g.transform.dy()) > 1) out.push_back(g.transform.dy());
  return out;
}

struct FitCase {
  const char* face;
  const std::map<char, int>* advances;
};

class DeviceTextFit : public ::testing::TestWithParam<FitCase> {};

// A field just wide enough for the text shows it on one line, its width that of the
// author's face; centred, it sits in the middle; right-aligned, at the right edge;
// a field a little narrower breaks it between the words.
TEST_P(DeviceTextFit, LinesBreakAndAlignAsInTheAuthorsFace) {
  const FitCase c = GetParam();
  const std::string text = "Hello World";
  const double want = WidthOf(text, *c.advances, 240);
  const std::string html = std::string("<font face=\"") + c.face + "\">" + text + "</font>";
  auto movie = AnyMovie();
  auto cache = fw::swf::MakeTextCache();
  for (int align : {0, 1, 2}) {
    const double box = want + 2 * kGutter + 4;
    const fw::swf::TextLayout fit = fw::swf::LayOutEditText(*movie, Field(box, align), html, *cache);
    ASSERT_FALSE(fit.glyphs.empty()) << c.face;
    EXPECT_TRUE(fit.device);
    EXPECT_EQ(Baselines(fit).size(), 1u) << c.face << " align " << align;
    EXPECT_NEAR(fit.text_rect.width(), want, 1.0) << c.face;
    const double first_x = fit.glyphs.front().transform.dx() - 1000 - kGutter;
    const double expected_x = align == 0 ? 0 : align == 1 ? 4 : 2;
    EXPECT_NEAR(first_x, expected_x, 0.5) << c.face << " align " << align;
    const fw::swf::TextLayout narrow =
        fw::swf::LayOutEditText(*movie, Field(want + 2 * kGutter - 20, align), html, *cache);
    EXPECT_EQ(Baselines(narrow).size(), 2u) << c.face << " align " << align;
  }
}

INSTANTIATE_TEST_SUITE_P(
    Faces, DeviceTextFit,
    ::testing::Values(FitCase{"Arial", &kArial}, FitCase{"Helvetica", &kArial}, FitCase{"_sans", &kArial},
                      FitCase{"Times New Roman", &kTimes}, FitCase{"_serif", &kTimes},
                      FitCase{"Courier New", &kCourier}, FitCase{"_typewriter", &kCourier}),
    [](const ::testing::TestParamInfo<FitCase>& info) {
      std::string name;
      for (char ch : std::string(info.param.face))
        if (std::isalnum(static_cast<unsigned char>(ch))) name.push_back(ch);
      return name;
    });

// A name with no stand-in and no installed face still gets glyphs (DejaVu's).
TEST(SwfDeviceText, AnUnknownFaceFallsBackToAnInstalledOne) {
  auto movie = AnyMovie();
  auto cache = fw::swf::MakeTextCache();
  for (const char* face : {"No Such Face 123", "Fancy Serif Display", "Odd Mono"}) {
    const std::string html = std::string("<font face=\"") + face + "\">Hello</font>";
    const fw::swf::TextLayout layout = fw::swf::LayOutEditText(*movie, Field(4000, 0), html, *cache);
    EXPECT_EQ(layout.glyphs.size(), 5u) << face;
    EXPECT_GT(layout.text_rect.width(), 240) << face;
  }
}

// Text in a clip turned or skewed: device glyphs are not drawn, embedded ones are.
TEST(SwfDeviceText, TurnedOrSkewedDeviceTextIsNotDrawnEmbeddedTextIs) {
  auto ink = [](bool embedded, const Matrix& m) {
    MovieBuilder mb;
    mb.size_px(200, 200);
    mb.tags().background(255, 255, 255);
    ShapeBuilder block;
    block.set_styles(-1, 1, -1);
    block.rect(0, -16384, 10240, 16384);
    TagStream::Font f;
    f.name = "_sans";
    if (embedded) {
      f.glyphs = {block};
      f.codes = {'H'};
      f.advances = {12288};
      f.ascent = 16384;
      f.descent = 4096;
    }
    mb.tags().define_font(5, f);
    TagStream::EditText e;
    e.bounds = {0, 160 * 20, 0, 60 * 20};
    e.text = "HHHH";
    e.font_id = 5;
    e.height = 40 * 20;
    e.color = Rgba{0, 0, 0, 255};
    e.use_outlines = embedded;
    mb.tags().define_edit_text(6, e);
    TagStream inner;
    inner.place({.depth = 1, .character = 6});
    inner.show_frame().end();
    mb.tags().define_sprite(7, inner);
    mb.tags().place({.depth = 1, .character = 7, .matrix = m});
    mb.tags().show_frame().end();
    Player p(LoadMovie(mb.build()));
    const QImage img = RenderPlayer(p, 200, 200);
    int n = 0;
    for (int y = 0; y < img.height(); ++y)
      for (int x = 0; x < img.width(); ++x) n += qGray(img.pixel(x, y)) < 96;
    return n;
  };
  const Matrix upright = Matrix::translate(400, 1000);
  const Matrix turned{0.866, 0.866, 0.5, -0.5, 1200, 400};
  const Matrix skewed{1, 1, 0, 0.3, 400, 1000};
  EXPECT_GT(ink(false, upright), 400);
  EXPECT_EQ(ink(false, turned), 0);
  EXPECT_EQ(ink(false, skewed), 0);
  EXPECT_GT(ink(true, upright), 400);
  EXPECT_GT(ink(true, turned), 400);
  EXPECT_GT(ink(true, skewed), 400);
}

}  // namespace
}  // namespace fwtest
