// The dictionary reads shapes, morph shapes, fonts and bitmaps when a player first
// asks for them: what is never shown costs nothing, reading late draws the same
// picture as reading everything first, players on several threads share the reading,
// and a damaged definition that is drawn draws what could be read and says so.
#include <gtest/gtest.h>

#include <QBuffer>
#include <QDir>
#include <QImage>
#include <algorithm>
#include <thread>

#include "tests/swf/swf_test_util.h"

namespace fwtest {
namespace {

using fw::swf::CharKind;
using fw::swf::Movie;
using fw::swf::Player;

constexpr int kPx = 20;

Matrix Scale(double k) {
  Matrix m;
  m.sx = m.sy = k;
  return m;
}

Bytes Jpeg(const QImage& img) {
  QByteArray data;
  QBuffer buf(&data);
  buf.open(QIODevice::WriteOnly);
  EXPECT_TRUE(img.save(&buf, "JPG", 90));
  return Bytes(data.begin(), data.end());
}

// A full JPEG split into its tables (quantisation and Huffman) and the picture
// without them, as DefineBits and JPEGTables store it.
std::pair<Bytes, Bytes> SplitJpeg(const Bytes& jpeg) {
  Bytes tables{0xff, 0xd8}, image{0xff, 0xd8};
  size_t i = 2;
  while (i + 4 <= jpeg.size() && jpeg[i] == 0xff) {
    const uint8_t marker = jpeg[i + 1];
    const size_t len = (static_cast<size_t>(jpeg[i + 2]) << 8) | jpeg[i + 3];
    Bytes& to = (marker == 0xdb || marker == 0xc4) ? tables : image;
    to.insert(to.end(), jpeg.begin() + static_cast<std::ptrdiff_t>(i),
              jpeg.begin() + static_cast<std::ptrdiff_t>(i + 2 + len));
    i += 2 + len;
    if (marker == 0xda) break;
  }
  image.insert(image.end(), jpeg.begin() + static_cast<std::ptrdiff_t>(i), jpeg.end());
  tables.insert(tables.end(), {0xff, 0xd9});
  return {tables, image};
}

// The body of the only tag in `t` (the builder writes short or long headers).
Bytes OnlyTagBody(const TagStream& t) {
  const Bytes& d = t.data();
  size_t len = (d[0] | d[1] << 8) & 0x3f, at = 2;
  if (len == 0x3f) {
    len = d[2] | d[3] << 8 | d[4] << 16 | static_cast<size_t>(d[5]) << 24;
    at = 6;
  }
  return Bytes(d.begin() + static_cast<std::ptrdiff_t>(at), d.begin() + static_cast<std::ptrdiff_t>(at + len));
}

// The first `keep` bytes of a definition tag's body, written back as the same tag.
void DefineCut(TagStream& into, uint16_t code, const TagStream& whole, size_t keep) {
  Bytes body = OnlyTagBody(whole);
  body.resize(std::min(keep, body.size()));
  into.tag(code, body);
}

// A square outline with many edges (a zig-zag top), so a cut keeps part of it.
ShapeBuilder Jagged(Rgba c) {
  ShapeBuilder s;
  s.set_styles(-1, s.add_solid_fill(c), -1);
  s.move_to(0, 0);
  for (int i = 1; i <= 40; ++i) s.line_to(i * 100, (i % 2) * 100);
  s.line_to(4000, 4000);
  s.line_to(0, 4000);
  s.line_to(0, 0);
  return s;
}

// Four frames of every kind of waiting definition: shapes with gradient and bitmap
// fills, a lossless bitmap, a JPEG with separate tables (other tables follow it), a
// morph shape, text in an embedded font; one shape appears only in the last frame
// and one is never shown.
Bytes EveryKindMovie() {
  MovieBuilder mb;
  mb.size_px(120, 90).frame_rate(12);
  TagStream& t = mb.tags();
  t.background(250, 250, 240);
  Bytes px;
  for (int y = 0; y < 8; ++y)
    for (int x = 0; x < 8; ++x) px.insert(px.end(), {255, static_cast<uint8_t>(x * 30), static_cast<uint8_t>(y * 30), 90});
  t.define_bits_lossless(1, 5, 8, 8, px, true);
  QImage pic(16, 16, QImage::Format_RGB32);
  for (int y = 0; y < 16; ++y)
    for (int x = 0; x < 16; ++x) pic.setPixel(x, y, x < 8 ? qRgb(240, 120, 0) : qRgb(0, 128, 128));
  const auto [tables, image] = SplitJpeg(Jpeg(pic));
  t.jpeg_tables(tables);
  t.define_bits_jpeg(6, 2, image);
  t.jpeg_tables({0xff, 0xd8, 0xff, 0xd9});  // tables that follow are not the picture's
  ShapeBuilder grad;
  Matrix gm = Scale(0.05);
  gm.tx = gm.ty = 800;
  grad.set_styles(-1, grad.add_raw_fill(gradient_fill(0x10, gm, {{0, {255, 0, 0, 255}}, {255, {0, 0, 255, 255}}})), -1);
  grad.ellipse(800, 800, 700, 500);
  t.define_shape(3, grad);
  ShapeBuilder tiled;
  tiled.set_styles(-1, tiled.add_raw_fill(bitmap_fill(0x40, 1, Scale(20))), -1);
  tiled.rect(0, 0, 30 * kPx, 30 * kPx);
  t.define_shape(4, tiled);
  t.define_morph(5, SolidSquare(20 * kPx, {0, 150, 0, 255}), SolidSquare(20 * kPx, {150, 0, 150, 255}));
  ShapeBuilder g0, g1;
  g0.set_styles(-1, 1, -1);
  g0.rect(0, -700, 500, 700);
  g1.set_styles(-1, 1, -1);
  g1.ellipse(300, -300, 300, 300);
  t.define_font(7, 2, {g0, g1}, "Lazy");
  TagStream::TextRun run{.font_id = 7, .color = {20, 20, 120, 255}, .x = 0, .y = 400, .height = 400,
                         .glyphs = {{0, 300}, {1, 300}, {0, 300}}};
  t.define_text(8, 2, {0, 1200, 0, 600}, Matrix{}, {run});
  t.define_shape(9, Jagged({90, 60, 20, 255}));
  t.define_shape(10, SolidSquare(50 * kPx, {0, 0, 0, 255}));  // never shown
  for (int f = 0; f < 4; ++f) {
    if (f == 0) {
      t.place({.depth = 1, .character = 3});
      t.place({.depth = 2, .character = 4, .matrix = Matrix::translate(60 * kPx, 0)});
      t.place({.depth = 3, .character = 1, .matrix = Matrix::translate(0, 50 * kPx)});
      t.place({.depth = 4, .character = 2, .matrix = Matrix::translate(20 * kPx, 50 * kPx)});
      t.place({.depth = 5, .character = 5, .matrix = Matrix::translate(60 * kPx, 50 * kPx), .ratio = 0});
      t.place({.depth = 6, .character = 8, .matrix = Matrix::translate(5 * kPx, 75 * kPx)});
    } else {
      t.place({.depth = 5, .move = true, .ratio = static_cast<uint16_t>(f * 20000)});
    }
    if (f == 3) t.place({.depth = 7, .character = 9, .matrix = Matrix::translate(80 * kPx, 10 * kPx)});
    t.show_frame();
  }
  t.end();
  return mb.build();
}

std::vector<QImage> EveryFrame(const std::shared_ptr<const Movie>& movie, int w, int h) {
  Player p(movie);
  std::vector<QImage> out;
  for (int f = 0; f < p.TotalFrames(); ++f) {
    p.GotoFrame(f);
    out.push_back(RenderPlayer(p, w, h));
  }
  return out;
}

TEST(SwfDictionary, CharactersWaitUntilAPlayerAsksForThem) {
  auto movie = LoadMovie(EveryKindMovie());
  ASSERT_TRUE(movie);
  const auto& dict = movie->dict;
  // Two bitmaps, four shapes, a morph and a font wait; the text is read with the movie.
  EXPECT_EQ(dict.size(), 9u);
  EXPECT_EQ(dict.Waiting(), 8u);
  EXPECT_EQ(dict.KindOf(10), CharKind::Shape);
  EXPECT_EQ(dict.KindOf(7), CharKind::Font);
  EXPECT_EQ(dict.KindOf(2), CharKind::Bitmap);
  EXPECT_FALSE(dict.KindOf(11).has_value());
  EXPECT_EQ(dict.Ids(CharKind::Shape), (std::vector<uint16_t>{3, 4, 9, 10}));
  EXPECT_EQ(dict.Waiting(), 8u);  // asking what a character is reads nothing

  Player p(movie);  // places the first frame
  RenderPlayer(p, 120, 90);  // draws the text's font and the tiled bitmap
  EXPECT_EQ(dict.Waiting(), 2u);  // the last frame's shape and the one never shown
  p.GotoFrame(3);
  RenderPlayer(p, 120, 90);
  EXPECT_EQ(dict.Waiting(), 1u);
  const fw::swf::Character* unused = movie->Find(10);
  ASSERT_TRUE(unused);
  EXPECT_EQ(unused->kind, CharKind::Shape);
  EXPECT_EQ(unused->id, 10);
  EXPECT_EQ(movie->Find(10), unused);  // read once
  EXPECT_EQ(dict.Waiting(), 0u);
  EXPECT_FALSE(p.LastPictureDamaged());
}

// Reading every character first, in reverse order, draws the same pictures as
// reading each as it is first shown.
TEST(SwfDictionary, ReadingLateDrawsWhatReadingFirstDraws) {
  const Bytes bytes = EveryKindMovie();
  auto late = LoadMovie(bytes);
  auto early = LoadMovie(bytes);
  ASSERT_TRUE(late && early);
  std::vector<uint16_t> ids = early->dict.Ids();
  std::reverse(ids.begin(), ids.end());
  for (uint16_t id : ids) ASSERT_TRUE(early->Find(id));
  ASSERT_EQ(early->dict.Waiting(), 0u);
  const auto a = EveryFrame(late, 120, 90), b = EveryFrame(early, 120, 90);
  ASSERT_EQ(a.size(), 4u);
  for (size_t f = 0; f < a.size(); ++f) EXPECT_EQ(a[f], b[f]) << "frame " << f;
  // Each kind drew: the JPEG's orange half, the lossless bitmap, the late shape.
  EXPECT_PIXEL(a[0], 22, 55, 0xf07800u, 24);
  EXPECT_NE(Rgb(a[0], 2, 52), 0xfafaf0u);
  EXPECT_PIXEL(a[0], 85, 40, 0xfafaf0u, 0);
  EXPECT_PIXEL(a[3], 85, 40, 0x5a3c14u, 2);
}

// The same over the reference corpus: the first picture of every movie.
TEST(SwfDictionary, CorpusPicturesDoNotDependOnWhenCharactersAreRead) {
  const QDir dir(qEnvironmentVariable("FW_SHARED_DIR", FW_SHARED_DIR) + "/corpus");
  const QStringList names = dir.entryList(QDir::Dirs | QDir::NoDotAndDotDot);
  if (names.isEmpty()) GTEST_SKIP() << "no corpus beside the repository";
  for (const QString& name : names) {
    SCOPED_TRACE(name.toStdString());
    const std::string path = dir.filePath(name + "/movie.swf").toStdString();
    std::string error;
    auto late = Movie::FromFile(path, &error);
    auto early = Movie::FromFile(path, &error);
    if (!late) continue;
    ASSERT_TRUE(early);
    std::vector<uint16_t> ids = early->dict.Ids();
    std::reverse(ids.begin(), ids.end());
    for (uint16_t id : ids) early->Find(id);
    const QRectF r = late->header.frame;
    const int w = std::clamp(static_cast<int>(r.width()) / kPx, 1, 800);
    const int h = std::clamp(static_cast<int>(r.height()) / kPx, 1, 800);
    Player a(late), b(early);
    EXPECT_EQ(RenderPlayer(a, w, h), RenderPlayer(b, w, h));
  }
}

// Players on four threads over one movie read each character once and draw what a
// single player draws.
TEST(SwfDictionary, PlayersOnSeveralThreadsShareOneMovie) {
  const Bytes bytes = EveryKindMovie();
  const auto reference = EveryFrame(LoadMovie(bytes), 120, 90);
  auto shared = LoadMovie(bytes);
  // First every thread asks for every character at once, each starting elsewhere:
  // all get the same character, read once.
  const std::vector<uint16_t> ids = shared->dict.Ids();
  std::vector<std::vector<const fw::swf::Character*>> found(4);
  std::vector<std::thread> threads;
  for (size_t i = 0; i < found.size(); ++i)
    threads.emplace_back([&, i] {
      for (size_t k = 0; k < ids.size(); ++k) found[i].push_back(shared->Find(ids[(i * 3 + k) % ids.size()]));
      std::rotate(found[i].rbegin(), found[i].rbegin() + static_cast<std::ptrdiff_t>(i * 3 % ids.size()),
                  found[i].rend());
    });
  for (auto& t : threads) t.join();
  for (size_t i = 1; i < found.size(); ++i) EXPECT_EQ(found[i], found[0]);
  EXPECT_EQ(shared->dict.Waiting(), 0u);
  threads.clear();

  shared = LoadMovie(bytes);
  std::vector<std::vector<QImage>> got(4);
  for (size_t i = 0; i < got.size(); ++i)
    threads.emplace_back([&, i] {
      Player p(shared);
      // Each starts at another frame, so that they ask for characters in another order.
      for (int k = 0; k < 4; ++k) {
        const int f = static_cast<int>((i + static_cast<size_t>(k)) % 4);
        p.GotoFrame(f);
        QImage img(120, 90, QImage::Format_RGB32);
        img.fill(Qt::magenta);
        p.Render(img);
        got[i].push_back(img);
      }
    });
  for (auto& t : threads) t.join();
  for (size_t i = 0; i < got.size(); ++i)
    for (int k = 0; k < 4; ++k) EXPECT_EQ(got[i][static_cast<size_t>(k)], reference[(i + static_cast<size_t>(k)) % 4]);
  EXPECT_EQ(shared->dict.Waiting(), 1u);  // only the shape never shown
}

// A definition whose tag breaks off: unused it changes nothing; drawn, it draws what
// could be read, the rest of the picture is whole, and the picture says so.
TEST(SwfDictionary, ADamagedDefinitionDrawsWhatCouldBeReadAndSaysSo) {
  TagStream whole_shape, whole_bitmap, whole_morph, whole_font;
  whole_shape.define_shape(20, Jagged({200, 0, 0, 255}));
  Bytes px(16 * 16 * 4, 200);
  whole_bitmap.define_bits_lossless(20, 5, 16, 16, px, true);
  whole_morph.define_morph(20, Jagged({200, 0, 0, 255}), Jagged({0, 0, 200, 255}));
  ShapeBuilder g;
  g.set_styles(-1, 1, -1);
  g.rect(0, -700, 500, 700);
  whole_font.define_font(21, 2, {g, g, g}, "Cut");
  struct Case {
    const char* name;
    uint16_t code;
    const TagStream* whole;
    size_t keep;
    bool is_font;
  };
  const Case cases[] = {
      {"shape cut in its outline", 32, &whole_shape, 40, false},
      {"shape cut in its header", 32, &whole_shape, 3, false},
      {"bitmap cut in its header", 36, &whole_bitmap, 5, false},
      {"morph shape cut in its start outline", 46, &whole_morph, 40, false},
      {"font cut in its glyph table", 48, &whole_font, 12, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    for (bool placed : {false, true}) {
      SCOPED_TRACE(placed ? "placed" : "unused");
      MovieBuilder mb;
      mb.size_px(100, 100);
      TagStream& t = mb.tags();
      t.background(255, 255, 255);
      DefineCut(t, c.code, *c.whole, c.keep);
      t.define_shape(1, SolidSquare(20 * kPx, {0, 0, 255, 255}));
      t.place({.depth = 1, .character = 1, .matrix = Matrix::translate(70 * kPx, 70 * kPx)});
      if (placed && c.is_font) {
        TagStream::TextRun run{.font_id = 21, .color = {0, 0, 0, 255}, .height = 400, .glyphs = {{0, 300}, {2, 300}}};
        t.define_text(22, 2, {0, 1200, 0, 600}, Matrix::translate(0, 20 * kPx), {run});
        t.place({.depth = 2, .character = 22});
      } else if (placed) {
        t.place({.depth = 2, .character = 20});
      }
      t.show_frame().end();
      auto movie = LoadMovie(mb.build());
      ASSERT_TRUE(movie);
      Player p(movie);
      QImage img = RenderPlayer(p, 100, 100);
      EXPECT_EQ(p.LastPictureDamaged(), placed);
      EXPECT_FALSE(p.LastPictureCut());
      EXPECT_PIXEL(img, 80, 80, 0x0000ffu, 0);  // the whole character is drawn
      EXPECT_PIXEL(img, 65, 40, 0xffffffu, 0);
      // Drawing it again: read once, the same picture.
      EXPECT_EQ(RenderPlayer(p, 100, 100), img);
      EXPECT_EQ(p.LastPictureDamaged(), placed);
    }
  }
}

}  // namespace
}  // namespace fwtest
