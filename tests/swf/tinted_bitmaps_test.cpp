// Bitmaps under colour transforms: the recoloured pixels, the store that keeps them
// within its memory, and a player that recolours a bitmap once per transform and
// draws from what it kept, picture after picture, exactly as from a fresh recolouring.
// The audit's movie of a thousand tinted bitmaps must pass within this binary's
// ctest TIMEOUT.
#include <gtest/gtest.h>

#include <QImage>

#include "swf/tinted_bitmaps.h"
#include "tests/support/hostile_movies.h"
#include "tests/swf/swf_test_util.h"

namespace fwtest {
namespace {

using fw::swf::Player;
using fw::swf::Recolour;
using fw::swf::TintedBitmaps;
using Cx = fw::swf::CxForm;

Cx Transform(double mr, double mg, double mb, double ma, double ar, double ag, double ab, double aa) {
  Cx c;
  c.mr = mr, c.mg = mg, c.mb = mb, c.ma = ma;
  c.ar = ar, c.ag = ag, c.ab = ab, c.aa = aa;
  return c;
}

TEST(SwfTintedBitmaps, RecolouringTransformsEachPixelUnpremultiplied) {
  struct Case {
    const char* name;
    QRgb pixel;  // premultiplied
    Cx cx;
    QRgb want;   // premultiplied
    int tol;
  } cases[] = {
      {"multiply and add, clamped", qRgba(100, 50, 200, 255), Transform(0.5, 1, 1, 1, 0, -60, 100, 0),
       qRgba(50, 0, 255, 255), 0},
      {"alpha added to an opaque pixel stays opaque", qRgba(10, 20, 30, 255), Transform(1, 1, 1, 1, 0, 0, 0, 90),
       qRgba(10, 20, 30, 255), 0},
      // (200, 100, 0) at half alpha; blue + 100 unpremultiplied is + 50 stored.
      {"half alpha: colours transformed unpremultiplied", qRgba(100, 50, 0, 128),
       Transform(1, 1, 1, 1, 0, 0, 100, 0), qRgba(100, 50, 50, 128), 1},
      {"alpha halved", qRgba(200, 0, 0, 255), Transform(1, 1, 1, 0.5, 0, 0, 0, 0), qRgba(100, 0, 0, 127), 1},
      {"transparent stays transparent", qRgba(0, 0, 0, 0), Transform(1, 1, 1, 1, 0, 255, 0, 128), qRgba(0, 0, 0, 0),
       0},
      {"made transparent", qRgba(90, 90, 90, 255), Transform(1, 1, 1, 0, 0, 0, 0, 0), qRgba(0, 0, 0, 0), 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    QImage src(3, 2, QImage::Format_ARGB32_Premultiplied);
    src.fill(c.pixel);
    const QImage out = Recolour(src, c.cx);
    ASSERT_EQ(out.size(), src.size());
    ASSERT_EQ(out.format(), QImage::Format_ARGB32_Premultiplied);
    for (int y = 0; y < 2; ++y)
      for (int x = 0; x < 3; ++x) {
        const QRgb got = reinterpret_cast<const QRgb*>(out.constScanLine(y))[x];
        EXPECT_NEAR(qAlpha(got), qAlpha(c.want), c.tol);
        EXPECT_TRUE(Near(got & 0xffffffu, c.want & 0xffffffu, c.tol)) << std::hex << got << " want " << c.want;
      }
  }
}

TEST(SwfTintedBitmaps, KeepsTheMostRecentlyUsedWithinItsBudget) {
  QImage kilobyte(16, 16, QImage::Format_ARGB32_Premultiplied);  // 1,024 bytes
  kilobyte.fill(0xff336699);
  const Cx red = Transform(1, 0, 0, 1, 0, 0, 0, 0), green = Transform(0, 1, 0, 1, 0, 0, 0, 0);
  TintedBitmaps kept(3 * 1024);
  kept.Keep(1, red, kilobyte);
  kept.Keep(1, green, kilobyte);  // the same bitmap under another transform: its own entry
  kept.Keep(2, red, kilobyte);
  EXPECT_EQ(kept.size(), 3u);
  EXPECT_EQ(kept.bytes(), 3 * 1024);
  ASSERT_NE(kept.Find(1, red), nullptr);  // now the most recently used
  kept.Keep(3, red, kilobyte);            // over budget: the least recently used goes
  EXPECT_EQ(kept.Find(1, green), nullptr);
  EXPECT_NE(kept.Find(1, red), nullptr);
  EXPECT_NE(kept.Find(2, red), nullptr);
  EXPECT_NE(kept.Find(3, red), nullptr);
  EXPECT_EQ(kept.bytes(), 3 * 1024);
  // A picture larger than the whole budget is not kept, and drops nothing.
  kept.Keep(4, red, QImage(64, 64, QImage::Format_ARGB32_Premultiplied));
  EXPECT_EQ(kept.Find(4, red), nullptr);
  EXPECT_EQ(kept.size(), 3u);
}

QImage Picture(const Player& p) { return RenderPlayer(p, 550, 400); }

TEST(SwfTintedBitmaps, ABitmapIsRecolouredOncePerTransform) {
  // A thousand placements under one transform, or a hundred in turn: recolouring
  // each placement afresh (32 million pixels) would exceed what one picture may do.
  for (int transforms : {1, 100}) {
    SCOPED_TRACE(transforms);
    Player p(LoadMovie(TintedBitmapMovie(1'000, transforms)));
    Picture(p);
    EXPECT_FALSE(p.LastPictureCut());
  }
}

TEST(SwfTintedBitmaps, KeptBitmapsDrawAsFreshlyRecolouredOnes) {
  auto movie = LoadMovie(TintedBitmapMovie(100));
  Player fresh(movie);
  const QImage first = Picture(fresh);  // every bitmap recoloured for this picture
  ASSERT_FALSE(fresh.LastPictureCut());
  EXPECT_EQ(Picture(fresh), first);  // every bitmap from the store
  // Another player whose store was filled by a picture of another size.
  Player warmed(movie);
  RenderPlayer(warmed, 200, 150);
  EXPECT_EQ(Picture(warmed), first);
}

TEST(SwfTintedBitmaps, TheAuditMovieCompletesOnceItsBitmapsAreKept) {
  // A thousand transforms of an 8 x 4096 bitmap: more recolouring than one picture
  // may do, so the first picture is cut short; the next ones recolour only what the
  // first left out, and then nothing.
  Player p(LoadMovie(HostileMovies().at(3).make()));
  ASSERT_EQ(HostileMovies().at(3).name, "tinted_tall_bitmap");
  Picture(p);
  EXPECT_TRUE(p.LastPictureCut());
  const QImage second = Picture(p);
  EXPECT_FALSE(p.LastPictureCut());
  EXPECT_EQ(Picture(p), second);
  EXPECT_FALSE(p.LastPictureCut());
}

}  // namespace
}  // namespace fwtest
