// What each character and style draws, checked on pixels of small pictures: fill and
// line styles, morphs, every bitmap kind, masks, colour transforms and text.
#include <gtest/gtest.h>

#include <QBuffer>
#include <QImage>

#include "tests/swf/swf_test_util.h"

namespace fwtest {
namespace {

using fw::swf::Player;

constexpr int kPx = 20;

// A 100x100 movie on white with shape 1 placed at the origin.
QImage DrawShape(const ShapeBuilder& s, int version = 3, std::optional<CxForm> cx = std::nullopt,
                 const std::function<void(TagStream&)>& defs = {}) {
  MovieBuilder mb;
  mb.size_px(100, 100);
  mb.tags().background(255, 255, 255);
  if (defs) defs(mb.tags());
  mb.tags().define_shape(1, s, version);
  mb.tags().place({.depth = 1, .character = 1, .cxform = cx});
  mb.tags().show_frame().end();
  auto m = LoadMovie(mb.build());
  if (!m) return {};
  Player p(m);
  return RenderPlayer(p, 100, 100);
}

ShapeBuilder FilledSquare(Bytes fill) {
  ShapeBuilder s;
  s.set_styles(-1, s.add_raw_fill(std::move(fill)), -1);
  s.rect(0, 0, 100 * kPx, 100 * kPx);
  return s;
}

// Gradient space is 32768 twips wide; this matrix spans it over `px` pixels from x0.
Matrix GradientSpan(double x0_px, double px) {
  Matrix m;
  m.sx = m.sy = px * kPx / 32768.0;
  m.tx = static_cast<int32_t>((x0_px + px / 2) * kPx);
  m.ty = 50 * kPx;
  return m;
}

const Rgba kRed{255, 0, 0, 255}, kBlue{0, 0, 255, 255}, kGreen{0, 255, 0, 255};

TEST(SwfDrawing, GradientFills) {
  struct Case {
    const char* name;
    Bytes fill;
    int x, y;
    uint32_t rgb;
    int tol;
  } cases[] = {
      {"linear start", gradient_fill(0x10, GradientSpan(0, 100), {{0, kRed}, {255, kBlue}}), 1, 50, 0xfa0005, 8},
      {"linear middle", gradient_fill(0x10, GradientSpan(0, 100), {{0, kRed}, {255, kBlue}}), 50, 50, 0x7f007f, 6},
      {"linear end", gradient_fill(0x10, GradientSpan(0, 100), {{0, kRed}, {255, kBlue}}), 98, 50, 0x0500fa, 8},
      {"linear-RGB middle", gradient_fill(0x10, GradientSpan(0, 100), {{0, kRed}, {255, kBlue}}, 0, 1), 50, 50,
       0xbc00bc, 8},
      {"three stops", gradient_fill(0x10, GradientSpan(0, 100), {{0, kRed}, {128, kGreen}, {255, kBlue}}), 50, 50,
       0x00ff00, 8},
      {"radial centre", gradient_fill(0x12, GradientSpan(0, 100), {{0, kRed}, {255, kBlue}}), 50, 50, 0xff0000, 8},
      {"radial rim", gradient_fill(0x12, GradientSpan(0, 100), {{0, kRed}, {255, kBlue}}), 50, 1, 0x0000ff, 12},
      {"radial corner pads", gradient_fill(0x12, GradientSpan(0, 100), {{0, kRed}, {255, kBlue}}), 2, 2, 0x0000ff, 0},
      {"focal point moved right", gradient_fill(0x13, GradientSpan(0, 100), {{0, kRed}, {255, kBlue}}, 0, 0, 0.8),
       88, 50, 0xff0000, 40},
      // The gradient covers 0..50 px; at 60 px it is past its end by a fifth.
      {"pad spread", gradient_fill(0x10, GradientSpan(0, 50), {{0, kRed}, {255, kBlue}}, 0), 60, 50, 0x0000ff, 0},
      {"reflect spread", gradient_fill(0x10, GradientSpan(0, 50), {{0, kRed}, {255, kBlue}}, 1), 60, 50, 0x3300cc,
       12},
      {"repeat spread", gradient_fill(0x10, GradientSpan(0, 50), {{0, kRed}, {255, kBlue}}, 2), 60, 50, 0xcc0033,
       12},
      {"alpha stop over white", gradient_fill(0x10, GradientSpan(0, 100), {{0, {0, 0, 0, 0}}, {255, {0, 0, 0, 0}}}),
       50, 50, 0xffffff, 0},
      {"no stops paints black", gradient_fill(0x10, GradientSpan(0, 100), {}), 50, 50, 0x000000, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    QImage img = DrawShape(FilledSquare(c.fill), 4);
    EXPECT_PIXEL(img, c.x, c.y, c.rgb, c.tol);
  }
  // The focal gradient's bright point is off centre: left of the centre is bluer.
  QImage focal = DrawShape(FilledSquare(gradient_fill(0x13, GradientSpan(0, 100), {{0, kRed}, {255, kBlue}}, 0, 0,
                                                      0.8)),
                           4);
  EXPECT_LT(qRed(focal.pixel(20, 50)), qRed(focal.pixel(80, 50)));
}

// A 2x2 bitmap (red, green / blue, white) as DefineBitsLossless format 5.
void Checker(TagStream& t, uint16_t id = 10) {
  Bytes px = {255, 255, 0, 0, 255, 0, 255, 0, 255, 0, 0, 255, 255, 255, 255, 255};
  t.define_bits_lossless(id, 5, 2, 2, px, false);
}

TEST(SwfDrawing, BitmapFills) {
  Matrix ten;  // one bitmap pixel = 10 px
  ten.sx = ten.sy = 10 * kPx;
  struct Case {
    const char* name;
    uint8_t type;
    int x, y;
    uint32_t rgb;
    int tol;
  } cases[] = {
      {"repeat, inside", 0x42, 5, 5, 0xff0000, 0},
      {"repeat, second tile", 0x42, 25, 5, 0xff0000, 0},
      {"repeat, second tile row", 0x42, 35, 35, 0xffffff, 0},
      {"clipped, edge goes on", 0x43, 45, 5, 0x00ff00, 0},
      {"clipped, far corner", 0x43, 90, 90, 0xffffff, 0},
      {"hard edges", 0x42, 9, 5, 0xff0000, 0},
      {"smoothed edges blend", 0x40, 9, 5, 0x8c7300, 40},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    QImage img = DrawShape(FilledSquare(bitmap_fill(c.type, 10, ten)), 3, std::nullopt, [](TagStream& t) { Checker(t); });
    EXPECT_PIXEL(img, c.x, c.y, c.rgb, c.tol);
  }
  // A fill naming a bitmap that does not exist draws nothing.
  QImage none = DrawShape(FilledSquare(bitmap_fill(0x40, 99, ten)));
  EXPECT_PIXEL(none, 50, 50, 0xffffffu, 0);
}

// A scaled bitmap shows, in each device pixel, the texel under the pixel's centre
// (unsmoothed) or the texels around it weighed by the distance to their centres
// (smoothed), wherever it lies on the pixel grid: the rule of the reference player,
// checked on an 8-pixel row of 1-pixel black and white columns.
TEST(SwfDrawing, ScaledBitmapsShowTheTexelsUnderEachPixelsCentre) {
  auto stripes = [](TagStream& t) {
    Bytes px;
    for (int y = 0; y < 8; ++y)
      for (int x = 0; x < 8; ++x) {
        const uint8_t v = (x & 1) ? 255 : 0;
        px.insert(px.end(), {255, v, v, v});
      }
    t.define_bits_lossless(10, 5, 8, 8, px, false);
  };
  struct Case {
    const char* what;
    uint8_t type;       // 0x43 unsmoothed, 0x41 smoothed
    double scale;       // device pixels per texel
    int offset_twips;   // of the bitmap, right and down
    int x;              // device column looked at, row 3 of the bitmap
    uint32_t rgb;
  } cases[] = {
      // Centre 0.5 lies on texel 1.0: the white column, not the black one.
      {"halved, first pixel", 0x43, 0.5, 0, 0, 0xffffff},
      {"halved, third pixel", 0x43, 0.5, 0, 2, 0xffffff},
      // Half a pixel to the right: pixel 1's centre lies on texel 1.0.
      {"half a pixel off", 0x43, 1, 10, 1, 0xffffff},
      {"half a pixel off, next", 0x43, 1, 10, 2, 0x000000},
      {"a quarter off, tripled", 0x43, 3, 5, 3, 0xffffff},
      // Smoothed, a centre half-way between two texel centres takes both alike.
      {"smoothed, half a pixel off", 0x41, 1, 10, 2, 0x808080},
      {"smoothed, on a texel centre", 0x41, 1, 0, 3, 0xffffff},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Matrix m;
    m.sx = m.sy = c.scale * kPx;
    m.tx = m.ty = c.offset_twips;
    QImage img = DrawShape(FilledSquare(bitmap_fill(c.type, 10, m)), 3, std::nullopt, stripes);
    EXPECT_PIXEL(img, c.x, static_cast<int>(3 * c.scale), c.rgb, 2);
  }
}

TEST(SwfDrawing, AClippedBitmapsEdgesGoOnOnEverySide) {
  // The checker (red, green / blue, white) at 10 px a pixel in the middle of a 100 px
  // outline: each side carries its edge row or column on, each corner its pixel.
  Matrix m;
  m.sx = m.sy = 10 * kPx;
  m.tx = m.ty = 40 * kPx;
  struct Case {
    const char* name;
    int x, y;
    uint32_t rgb;
  } cases[] = {
      {"above left", 5, 5, 0xff0000},   {"above", 45, 5, 0xff0000},   {"above", 55, 20, 0x00ff00},
      {"above right", 95, 5, 0x00ff00}, {"right", 95, 45, 0x00ff00},  {"right", 80, 55, 0xffffff},
      {"below right", 95, 95, 0xffffff}, {"below", 55, 95, 0xffffff}, {"below", 45, 80, 0x0000ff},
      {"below left", 5, 95, 0x0000ff},  {"left", 5, 55, 0x0000ff},    {"left", 20, 45, 0xff0000},
      {"inside", 45, 45, 0xff0000},     {"inside", 55, 55, 0xffffff},
  };
  QImage img = DrawShape(FilledSquare(bitmap_fill(0x43, 10, m)), 3, std::nullopt, [](TagStream& t) { Checker(t); });
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_PIXEL(img, c.x, c.y, c.rgb, 0);
  }
}

TEST(SwfDrawing, AClippedBitmapFarOffOrHugeStillCarriesItsEdgesOn) {
  // The checker far to the right of the picture (its left column carried on over
  // the whole outline), and enlarged so much that its two rows meet in the picture's
  // middle row, its right edge 30 px in (hard edges only: smoothing blends the rows).
  struct Case {
    const char* name;
    double scale;
    int32_t tx, ty;
    uint32_t top, bottom;  // at (50, 5) and (50, 95)
    std::vector<uint8_t> types;
  } cases[] = {
      {"ten million pixels off", 10, 10'000'000 * kPx, 45 * kPx, 0xff0000, 0x0000ff, {0x41, 0x43}},
      // About the largest scale a fill's matrix holds (16.16 in 31 bits).
      {"a pixel of 800", 800, -1'570 * kPx, -750 * kPx, 0x00ff00, 0xffffff, {0x43}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Matrix m;
    m.sx = m.sy = c.scale * kPx;
    m.tx = c.tx;
    m.ty = c.ty;
    for (uint8_t type : c.types) {
      QImage img = DrawShape(FilledSquare(bitmap_fill(type, 10, m)), 3, std::nullopt, [](TagStream& t) { Checker(t); });
      EXPECT_PIXEL(img, 50, 5, c.top, 0);
      EXPECT_PIXEL(img, 50, 95, c.bottom, 0);
    }
  }
}

TEST(SwfDrawing, AClippedBitmapsEdgesMeetItWithoutSeams) {
  // One colour all over: wherever the picture ends and its drawn-out edges begin, turned,
  // shrunk below a pixel a bitmap pixel or enlarged, smoothed or not, the outline shows
  // that colour and nothing of the background.
  Bytes px(4 * 4, 0);
  for (size_t i = 0; i < px.size(); i += 4) px[i] = px[i + 1] = 255;  // opaque red (ARGB)
  struct Case {
    const char* name;
    double scale, turn_degrees;
    uint8_t type;
  } cases[] = {
      {"enlarged", 13.3, 0, 0x41},   {"enlarged, hard", 13.3, 0, 0x43}, {"turned", 9.7, 30, 0x41},
      {"turned, hard", 9.7, 30, 0x43}, {"shrunk", 0.37, 0, 0x41},       {"shrunk and turned", 0.37, 75, 0x41},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const double a = c.turn_degrees * 3.14159265358979 / 180;
    Matrix m;
    m.sx = m.sy = c.scale * std::cos(a) * kPx;
    m.r0 = c.scale * std::sin(a) * kPx;
    m.r1 = -m.r0;
    m.tx = 41 * kPx + 7;
    m.ty = 37 * kPx + 3;
    QImage img = DrawShape(FilledSquare(bitmap_fill(c.type, 10, m)), 3, std::nullopt,
                           [&](TagStream& t) { t.define_bits_lossless(10, 5, 2, 2, px, true); });
    int other = 0;
    for (int y = 0; y < 100; ++y)
      for (int x = 0; x < 100; ++x) other += Rgb(img, x, y) != 0xff0000u;
    EXPECT_EQ(other, 0);
  }
}

// An 8x8 two-colour GIF, written by hand: Qt reads GIF but does not write it. The
// LZW stream restarts after every two pixels so its codes stay 3 bits wide.
Bytes TwoColourGif(Rgba left, Rgba right) {
  Bytes g{'G', 'I', 'F', '8', '9', 'a', 8, 0, 8, 0, 0x81, 0, 0};
  g.insert(g.end(), {left.r, left.g, left.b, right.r, right.g, right.b, 0, 0, 0, 0, 0, 0});
  g.insert(g.end(), {0x2c, 0, 0, 0, 0, 8, 0, 8, 0, 0, 2});
  Bytes lzw;
  uint32_t acc = 0;
  int bits = 0;
  auto put = [&](uint32_t code) {
    acc |= code << bits;
    bits += 3;
    while (bits >= 8) {
      lzw.push_back(static_cast<uint8_t>(acc & 0xff));
      acc >>= 8;
      bits -= 8;
    }
  };
  for (int i = 0; i < 64; i += 2) {
    put(4);  // clear
    put((i % 8) < 4 ? 0 : 1);
    put(((i + 1) % 8) < 4 ? 0 : 1);
  }
  put(5);  // end
  if (bits) lzw.push_back(static_cast<uint8_t>(acc & 0xff));
  for (size_t i = 0; i < lzw.size(); i += 255) {
    size_t n = std::min<size_t>(255, lzw.size() - i);
    g.push_back(static_cast<uint8_t>(n));
    g.insert(g.end(), lzw.begin() + static_cast<std::ptrdiff_t>(i), lzw.begin() + static_cast<std::ptrdiff_t>(i + n));
  }
  g.push_back(0);
  g.push_back(0x3b);
  return g;
}

Bytes Encode(const QImage& img, const char* format, int quality = 100) {
  QByteArray data;
  QBuffer buf(&data);
  buf.open(QIODevice::WriteOnly);
  EXPECT_TRUE(img.save(&buf, format, quality));
  return Bytes(data.begin(), data.end());
}

// Splits a full JPEG into the table stream (quantisation and Huffman tables) and the
// image stream without them, as DefineBits with JPEGTables stores it.
std::pair<Bytes, Bytes> SplitJpeg(const Bytes& jpeg) {
  Bytes tables{0xff, 0xd8}, image{0xff, 0xd8};
  size_t i = 2;
  while (i + 4 <= jpeg.size() && jpeg[i] == 0xff) {
    uint8_t marker = jpeg[i + 1];
    size_t len = (static_cast<size_t>(jpeg[i + 2]) << 8) | jpeg[i + 3];
    Bytes seg(jpeg.begin() + static_cast<std::ptrdiff_t>(i), jpeg.begin() + static_cast<std::ptrdiff_t>(i + 2 + len));
    Bytes& to = (marker == 0xdb || marker == 0xc4) ? tables : image;
    to.insert(to.end(), seg.begin(), seg.end());
    i += 2 + len;
    if (marker == 0xda) break;
  }
  image.insert(image.end(), jpeg.begin() + static_cast<std::ptrdiff_t>(i), jpeg.end());
  tables.push_back(0xff);
  tables.push_back(0xd9);
  return {tables, image};
}

TEST(SwfDrawing, EveryBitmapKind) {
  // An 8x8 picture: left half orange, right half teal.
  QImage pic(8, 8, QImage::Format_RGB32);
  for (int y = 0; y < 8; ++y)
    for (int x = 0; x < 8; ++x) pic.setPixel(x, y, x < 4 ? qRgb(240, 120, 0) : qRgb(0, 128, 128));
  const Bytes jpeg = Encode(pic, "JPG"), png = Encode(pic, "PNG");
  const Bytes gif = TwoColourGif({240, 120, 0, 255}, {0, 128, 128, 255});
  const auto [tables, image] = SplitJpeg(jpeg);
  Bytes half_alpha(64, 128);
  // 8x8 as lossless: palette (format 3, rows padded to 4), 15-bit (format 4) and
  // 32-bit (format 5), with and without alpha.
  auto palette = [](bool alpha) {
    Bytes b;
    for (Rgba c : {Rgba{240, 120, 0, 255}, Rgba{0, 128, 128, 255}}) {
      b.insert(b.end(), {c.r, c.g, c.b});
      if (alpha) b.push_back(c.a);
    }
    for (int y = 0; y < 8; ++y)
      for (int x = 0; x < 8; ++x) b.push_back(x < 4 ? 0 : 1);
    return b;
  };
  Bytes fifteen, argb, xrgb;
  for (int y = 0; y < 8; ++y)
    for (int x = 0; x < 8; ++x) {
      uint16_t v = x < 4 ? static_cast<uint16_t>((30 << 10) | (15 << 5) | 0) : static_cast<uint16_t>((0 << 10) | (16 << 5) | 16);
      fifteen.push_back(static_cast<uint8_t>(v >> 8));
      fifteen.push_back(static_cast<uint8_t>(v & 0xff));
      Rgba c = x < 4 ? Rgba{240, 120, 0, 255} : Rgba{0, 128, 128, 255};
      argb.insert(argb.end(), {c.a, c.r, c.g, c.b});
      xrgb.insert(xrgb.end(), {0xff, c.r, c.g, c.b});
    }
  struct Case {
    const char* name;
    std::function<void(TagStream&)> define;
    bool half_transparent;
    int tol;
  } cases[] = {
      {"DefineBits + JPEGTables", [&](TagStream& t) { t.jpeg_tables(tables).define_bits_jpeg(6, 10, image); }, false, 24},
      {"DefineBitsJPEG2 JPEG", [&](TagStream& t) { t.define_bits_jpeg(21, 10, jpeg); }, false, 24},
      {"DefineBitsJPEG2 with stray markers", [&](TagStream& t) {
         Bytes odd{0xff, 0xd9, 0xff, 0xd8};
         odd.insert(odd.end(), jpeg.begin(), jpeg.end());
         t.define_bits_jpeg(21, 10, odd);
       }, false, 24},
      {"DefineBitsJPEG2 PNG", [&](TagStream& t) { t.define_bits_jpeg(21, 10, png); }, false, 0},
      {"DefineBitsJPEG2 GIF", [&](TagStream& t) { t.define_bits_jpeg(21, 10, gif); }, false, 8},
      {"DefineBitsJPEG3 alpha", [&](TagStream& t) { t.define_bits_jpeg(35, 10, jpeg, half_alpha); }, true, 24},
      {"DefineBitsJPEG4 alpha", [&](TagStream& t) { t.define_bits_jpeg(90, 10, jpeg, half_alpha); }, true, 24},
      {"Lossless palette", [&](TagStream& t) { t.define_bits_lossless(10, 3, 8, 8, palette(false), false, 2); }, false, 0},
      {"Lossless 15-bit", [&](TagStream& t) { t.define_bits_lossless(10, 4, 8, 8, fifteen, false); }, false, 8},
      {"Lossless 24-bit", [&](TagStream& t) { t.define_bits_lossless(10, 5, 8, 8, xrgb, false); }, false, 0},
      {"Lossless2 palette", [&](TagStream& t) { t.define_bits_lossless(10, 3, 8, 8, palette(true), true, 2); }, false, 0},
      {"Lossless2 32-bit", [&](TagStream& t) { t.define_bits_lossless(10, 5, 8, 8, argb, true); }, false, 0},
  };
  Matrix scale;  // one bitmap pixel = 10 px: 80x80 px
  scale.sx = scale.sy = 10 * kPx;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ShapeBuilder s;
    s.set_styles(-1, s.add_raw_fill(bitmap_fill(0x43, 10, scale)), -1);
    s.rect(0, 0, 80 * kPx, 80 * kPx);
    QImage img = DrawShape(s, 3, std::nullopt, c.define);
    uint32_t left = 0xf07800, right = 0x008080;
    // Half alpha over white: the colours as stored (they count as multiplied by the
    // alpha, the orange's red held to it) plus half the white.
    if (c.half_transparent) left = 0xfff77f, right = 0x7fffff;
    EXPECT_PIXEL(img, 15, 40, left, c.tol);
    EXPECT_PIXEL(img, 65, 40, right, c.tol);
    EXPECT_PIXEL(img, 95, 95, 0xffffffu, 0);
  }
}

// The colours of a JPEG with an alpha plane come multiplied by that alpha already:
// authoring tools write transparent pixels black and edges no brighter than their
// alpha, and the reference player draws them so. Half alpha over grey 128 adds half
// the grey to the colour as stored; a colour above its alpha (as lossy coding may
// leave one) is held to it. Both tags, with the reference player's pixels.
TEST(SwfDrawing, JpegAlphaPlaneColoursArePremultiplied) {
  struct Case {
    const char* what;
    QRgb stored;
    uint32_t want;
  } cases[] = {
      {"within its alpha", qRgb(100, 60, 20), 0xa37c53},
      {"red above its alpha", qRgb(200, 100, 40), 0xc0a468},
  };
  Matrix scale;  // one bitmap pixel = 10 px
  scale.sx = scale.sy = 10 * kPx;
  for (const Case& c : cases) {
    QImage pic(8, 8, QImage::Format_RGB32);
    pic.fill(c.stored);
    const Bytes jpeg = Encode(pic, "JPG");
    for (uint16_t code : {35, 90}) {
      MovieBuilder mb;
      mb.size_px(100, 100);
      mb.tags().background(128, 128, 128);
      mb.tags().define_bits_jpeg(code, 10, jpeg, Bytes(64, 128));
      ShapeBuilder s;
      s.set_styles(-1, s.add_raw_fill(bitmap_fill(0x43, 10, scale)), -1);
      s.rect(0, 0, 80 * kPx, 80 * kPx);
      mb.tags().define_shape(1, s, 3);
      mb.tags().place({.depth = 1, .character = 1});
      mb.tags().show_frame().end();
      auto movie = LoadMovie(mb.build());
      ASSERT_TRUE(movie);
      Player p(movie);
      EXPECT_PIXEL(RenderPlayer(p, 100, 100), 40, 40, c.want, 6) << c.what << ", tag " << code;
    }
  }
}

TEST(SwfDrawing, LineStyles) {
  auto segment = [](std::optional<LineStyle2> l2, uint16_t width = 10 * kPx) {
    ShapeBuilder s;
    int line = l2 ? s.add_line_style2(*l2) : s.add_line_style(width, {0, 0, 0, 255});
    s.set_styles(-1, -1, line);
    s.move_to(20 * kPx, 50 * kPx);
    s.line_to(80 * kPx, 50 * kPx);
    return s;
  };
  auto corner = [](int join) {
    ShapeBuilder s;
    LineStyle2 l{.width = 10 * kPx, .color = {0, 0, 0, 255}, .join = join, .miter_limit = 4};
    s.set_styles(-1, -1, s.add_line_style2(l));
    s.move_to(20 * kPx, 80 * kPx);
    s.line_to(20 * kPx, 20 * kPx);
    s.line_to(80 * kPx, 20 * kPx);
    return s;
  };
  const LineStyle2 base{.width = 10 * kPx, .color = {0, 0, 0, 255}};
  struct Case {
    const char* name;
    ShapeBuilder shape;
    int version;
    int x, y;
    uint32_t rgb;
    int tol;
  } cases[] = {
      {"on the line", segment(std::nullopt), 3, 50, 52, 0x000000, 0},
      {"beside the line", segment(std::nullopt), 3, 50, 58, 0xffffff, 0},
      {"round cap of a plain line", segment(std::nullopt), 3, 17, 50, 0x000000, 0},
      {"round cap leaves the corner", segment(std::nullopt), 3, 15, 45, 0xffffff, 40},
      {"no cap", segment(LineStyle2{base.width, base.color, 1, 1}), 4, 17, 50, 0xffffff, 0},
      {"square cap", segment(LineStyle2{base.width, base.color, 2, 2}), 4, 16, 46, 0x000000, 0},
      {"hairline is one pixel", segment(std::nullopt, 0), 3, 50, 50, 0x000000, 130},
      {"hairline has no width", segment(std::nullopt, 0), 3, 50, 52, 0xffffff, 0},
      {"miter join fills the corner", corner(2), 4, 16, 16, 0x000000, 0},
      {"bevel join cuts it", corner(1), 4, 16, 16, 0xffffff, 0},
      {"round join rounds it", corner(0), 4, 15, 15, 0xffffff, 60},
      {"filled line takes its fill",
       segment(LineStyle2{.width = 10 * kPx, .fill = gradient_fill(0x10, GradientSpan(0, 100), {{0, kRed}, {255, kRed}})}),
       4, 50, 50, 0xff0000, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_PIXEL(DrawShape(c.shape, c.version), c.x, c.y, c.rgb, c.tol);
  }
}

TEST(SwfDrawing, LineWidthUnderScaling) {
  // A 1 px line in a shape placed at 6x: a scaling line is 6 px wide, a line that
  // keeps its width stays 1 px.
  for (bool keep : {false, true}) {
    ShapeBuilder s;
    LineStyle2 l{.width = 1 * kPx, .color = {0, 0, 0, 255}, .no_hscale = keep, .no_vscale = keep};
    s.set_styles(-1, -1, s.add_line_style2(l));
    s.move_to(0, 8 * kPx);
    s.line_to(16 * kPx, 8 * kPx);
    MovieBuilder mb;
    mb.size_px(100, 100);
    mb.tags().background(255, 255, 255);
    mb.tags().define_shape(1, s, 4);
    Matrix six;
    six.sx = six.sy = 6;
    mb.tags().place({.depth = 1, .character = 1, .matrix = six});
    mb.tags().show_frame().end();
    Player p(LoadMovie(mb.build()));
    QImage img = RenderPlayer(p, 100, 100);
    EXPECT_PIXEL(img, 50, 46, keep ? 0xffffffu : 0x000000u, 0) << (keep ? "kept" : "scaled");
  }
}

TEST(SwfDrawing, WindingRules) {
  // Two overlapping squares drawn the same way round in one fill style.
  for (bool nonzero : {false, true}) {
    ShapeBuilder s;
    s.set_nonzero_winding(nonzero);
    s.set_styles(-1, s.add_solid_fill(kBlue), -1);
    s.rect(10 * kPx, 10 * kPx, 50 * kPx, 50 * kPx);
    s.rect(40 * kPx, 40 * kPx, 50 * kPx, 50 * kPx);
    QImage img = DrawShape(s, 4);
    EXPECT_PIXEL(img, 20, 20, 0x0000ffu, 0);
    EXPECT_PIXEL(img, 50, 50, nonzero ? 0x0000ffu : 0xffffffu, 0) << (nonzero ? "non-zero" : "even-odd");
  }
}

TEST(SwfDrawing, MorphAtRatios) {
  // A red 20 px square at x 0 becomes a blue one at x 60, 40 px wide.
  ShapeBuilder a, b;
  a.set_styles(-1, a.add_solid_fill(kRed), -1);
  a.rect(0, 40 * kPx, 20 * kPx, 20 * kPx);
  b.set_styles(-1, b.add_solid_fill(kBlue), -1);
  b.rect(60 * kPx, 40 * kPx, 40 * kPx, 20 * kPx);
  struct Case {
    uint16_t ratio;
    int inside_x, outside_x;
    uint32_t rgb;
  } cases[] = {{0, 10, 30, 0xff0000}, {32768, 40, 25, 0x7f0080}, {65535, 80, 55, 0x0000ff}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.ratio);
    MovieBuilder mb;
    mb.size_px(100, 100);
    mb.tags().background(255, 255, 255);
    mb.tags().define_morph(1, a, b);
    mb.tags().place({.depth = 1, .character = 1, .ratio = c.ratio});
    mb.tags().show_frame().end();
    Player p(LoadMovie(mb.build()));
    QImage img = RenderPlayer(p, 100, 100);
    EXPECT_PIXEL(img, c.inside_x, 50, c.rgb, 3);
    EXPECT_PIXEL(img, c.outside_x, 50, 0xffffffu, 0);
  }
}

TEST(SwfDrawing, MasksClipTheDepthsAboveThem) {
  MovieBuilder mb;
  mb.size_px(100, 100);
  mb.tags().background(255, 255, 255);
  mb.tags().define_shape(1, SolidSquare(100 * kPx, kRed));
  mb.tags().define_shape(2, SolidSquare(40 * kPx, {0, 0, 0, 255}));  // the mask
  mb.tags().define_shape(3, SolidSquare(100 * kPx, kGreen));
  mb.tags().place({.depth = 1, .character = 2, .matrix = Matrix::translate(30 * kPx, 30 * kPx), .clip_depth = 3});
  mb.tags().place({.depth = 2, .character = 1});
  mb.tags().place({.depth = 5, .character = 3, .matrix = Matrix::translate(80 * kPx, 80 * kPx)});
  mb.tags().show_frame().end();
  Player p(LoadMovie(mb.build()));
  QImage img = RenderPlayer(p, 100, 100);
  EXPECT_PIXEL(img, 50, 50, 0xff0000u, 0);  // inside the mask
  EXPECT_PIXEL(img, 10, 10, 0xffffffu, 0);  // outside: clipped away, the mask itself unseen
  EXPECT_PIXEL(img, 90, 90, 0x00ff00u, 0);  // above the clip depth: not clipped
  EXPECT_PIXEL(img, 75, 75, 0xffffffu, 0);
}

TEST(SwfDrawing, ColourTransformsMultiplyDownTheNesting) {
  // Sprite 20 holds a white square with a transform halving red; the sprite is placed
  // with half alpha and +64 blue. Over white: red 0.5*255, alpha 0.5, blue clamps.
  MovieBuilder mb;
  mb.size_px(100, 100);
  mb.tags().background(0, 0, 0);
  mb.tags().define_shape(1, SolidSquare(50 * kPx, {255, 255, 255, 255}));
  TagStream inner;
  CxForm half_red;
  half_red.mr = 128;
  inner.place({.depth = 1, .character = 1, .cxform = half_red});
  inner.show_frame().end();
  mb.tags().define_sprite(20, inner);
  CxForm outer;
  outer.ma = 128;
  outer.ab = 64;
  mb.tags().place({.depth = 1, .character = 20, .cxform = outer});
  mb.tags().place({.depth = 2, .character = 1, .matrix = Matrix::translate(50 * kPx, 50 * kPx), .cxform = outer});
  mb.tags().show_frame().end();
  Player p(LoadMovie(mb.build()));
  QImage img = RenderPlayer(p, 100, 100);
  EXPECT_PIXEL(img, 25, 25, 0x407f7fu, 3);  // (128, 255, 255) at half alpha over black
  EXPECT_PIXEL(img, 75, 75, 0x7f7f7fu, 3);  // white at half alpha over black
  EXPECT_PIXEL(img, 75, 25, 0x000000u, 0);
}

TEST(SwfDrawing, ColourTransformOfBitmapsKeepsTransparentPixelsTransparent) {
  // A 2x1 bitmap: an opaque red pixel and a fully transparent one, each 20 px wide,
  // under a transform that adds half alpha and full green, over blue.
  Bytes argb = {255, 255, 0, 0, 0, 0, 0, 0};
  Matrix scale;
  scale.sx = scale.sy = 20 * kPx;
  ShapeBuilder s;
  s.set_styles(-1, s.add_raw_fill(bitmap_fill(0x43, 10, scale)), -1);
  s.rect(0, 0, 40 * kPx, 20 * kPx);
  CxForm cx;
  cx.ag = 255;
  cx.aa = 128;
  MovieBuilder mb;
  mb.size_px(100, 100);
  mb.tags().background(0, 0, 255);
  mb.tags().define_bits_lossless(10, 5, 2, 1, argb, true);
  mb.tags().define_shape(1, s);
  mb.tags().place({.depth = 1, .character = 1, .cxform = cx});
  mb.tags().show_frame().end();
  Player p(LoadMovie(mb.build()));
  QImage img = RenderPlayer(p, 100, 100);
  EXPECT_PIXEL(img, 10, 10, 0xffff00u, 0);  // red + green, still opaque
  EXPECT_PIXEL(img, 30, 10, 0x0000ffu, 0);  // transparent stays transparent
}

TEST(SwfDrawing, APictureDrawsABoundedAmountOfOutline) {
  // 80 copies of a 50,000-edge scribble exceed what one picture draws (3 million
  // records): the copies up to the bound are drawn, the rest and what lies above are
  // left out, instead of the picture taking minutes.
  ShapeBuilder scribble;
  scribble.set_styles(-1, scribble.add_solid_fill({0, 0, 0, 255}), -1);
  scribble.move_to(0, 0);
  for (int i = 0; i < 50000; ++i) scribble.line_to((i % 2) * 10 * kPx, (i / 2) % 200);
  MovieBuilder mb;
  mb.size_px(100, 100);
  mb.tags().background(255, 255, 255);
  mb.tags().define_shape(1, scribble);
  mb.tags().define_shape(2, SolidSquare(50 * kPx, kRed));
  for (int d = 1; d <= 80; ++d) mb.tags().place({.depth = static_cast<uint16_t>(d), .character = 1});
  mb.tags().place({.depth = 100, .character = 2, .matrix = Matrix::translate(50 * kPx, 50 * kPx)});
  mb.tags().show_frame().end();
  Player p(LoadMovie(mb.build()));
  QImage img = RenderPlayer(p, 100, 100);
  EXPECT_PIXEL(img, 5, 5, 0x000000u, 0);    // the first copies are there
  EXPECT_PIXEL(img, 75, 75, 0xffffffu, 0);  // the square above them is not
}

TEST(SwfDrawing, StaticTextDrawsGlyphs) {
  // Glyph 0: a full em square; glyph 1: its left half. Text of height 20 px: glyph 0
  // at x 10 px, glyph 1 advanced by 30 px.
  for (int version : {1, 2, 3}) {
    SCOPED_TRACE("DefineFont" + std::to_string(version));
    const int em = version == 3 ? 20480 : 1024;
    ShapeBuilder g0, g1;
    g0.set_styles(-1, 1, -1);
    g0.rect(0, -em, em, em);
    g1.set_styles(-1, 1, -1);
    g1.rect(0, -em, em / 2, em);
    MovieBuilder mb;
    mb.size_px(100, 100);
    mb.tags().background(255, 255, 255);
    mb.tags().define_font(5, version, {g0, g1});
    TagStream::TextRun run{.font_id = 5, .color = {0, 0, 200, 255}, .x = 10 * kPx, .y = 50 * kPx,
                           .height = 20 * kPx, .glyphs = {{0, 30 * kPx}, {1, 30 * kPx}}};
    mb.tags().define_text(6, version == 1 ? 1 : 2, {0, 100 * kPx, 0, 100 * kPx}, Matrix{}, {run});
    mb.tags().place({.depth = 1, .character = 6});
    mb.tags().show_frame().end();
    Player p(LoadMovie(mb.build()));
    QImage img = RenderPlayer(p, 100, 100);
    EXPECT_PIXEL(img, 20, 40, 0x0000c8u, 0);  // glyph 0 covers 10..30 x 30..50
    EXPECT_PIXEL(img, 20, 55, 0xffffffu, 0);  // below the baseline
    EXPECT_PIXEL(img, 45, 40, 0x0000c8u, 0);  // glyph 1 covers 40..50
    EXPECT_PIXEL(img, 55, 40, 0xffffffu, 0);
  }
}

}  // namespace
}  // namespace fwtest
