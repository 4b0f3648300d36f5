// Colour reduction: palettes, lookups, the serpentine walk and both error
// diffusions, on small pictures whose results are worked out by hand.
#include <gtest/gtest.h>

#include <set>

#include "app/gif/gif_image.h"
#include "app/gif/gif_reduce.h"

namespace {

using namespace fw::gif;

QImage Rgb(int w, int h, const std::vector<QRgb>& pixels) {
  QImage img(w, h, QImage::Format_RGB888);
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) img.setPixel(x, y, pixels[static_cast<std::size_t>(y * w + x)]);
  return img;
}

QImage Filled(int w, int h, QRgb c) { return Rgb(w, h, std::vector<QRgb>(static_cast<std::size_t>(w * h), c)); }

std::vector<uint8_t> Indexes(const QImage& img) {
  std::vector<uint8_t> out;
  for (int y = 0; y < img.height(); ++y)
    for (int x = 0; x < img.width(); ++x) out.push_back(img.constScanLine(y)[x]);
  return out;
}

TEST(GifReduce, ResultFormatForEveryMethodAndMapping) {
  const QImage src = Rgb(3, 2, {qRgb(10, 200, 30), qRgb(0, 0, 0), qRgb(255, 255, 255), qRgb(90, 90, 90),
                                qRgb(250, 1, 128), qRgb(33, 66, 99)});
  const std::pair<ReductionMethod, int> methods[] = {{rdBlackWhite, 2}, {rdWeb216, 216}, {rdOctree, 256}};
  for (auto [method, palette] : methods) {
    for (DitherKind dither : {dkNearest, dkFloydSteinberg, dkStucki}) {
      SCOPED_TRACE(testing::Message() << "method " << method << " dither " << dither);
      QImage out = ReduceToIndexed(src, method, dither, 8);
      ASSERT_EQ(out.format(), QImage::Format_Indexed8);
      EXPECT_EQ(out.size(), src.size());
      ASSERT_EQ(out.colorCount(), 256);
      for (int i = palette; i < 256; ++i) {
        EXPECT_EQ(out.color(i), qRgb(0, 0, 0)) << i;
      }
      for (uint8_t idx : Indexes(out)) EXPECT_LT(idx, palette);
    }
  }
  // Other source formats are read as 24-bit; alpha is ignored.
  QImage argb(2, 1, QImage::Format_ARGB32);
  argb.setPixel(0, 0, qRgba(255, 255, 255, 255));
  argb.setPixel(1, 0, qRgba(0, 0, 0, 255));
  EXPECT_EQ(Indexes(ReduceToIndexed(argb, rdBlackWhite, dkNearest, 8)), (std::vector<uint8_t>{1, 0}));
  EXPECT_TRUE(ReduceToIndexed(QImage(), rdWeb216, dkNearest, 8).isNull());
  EXPECT_TRUE(ReduceToIndexed(QImage(0, 5, QImage::Format_RGB888), rdOctree, dkNearest, 8).isNull());
  EXPECT_THROW(ReduceToIndexed(src, rdOctree, dkNearest, 9), std::invalid_argument);
  EXPECT_THROW(ReduceToIndexed(src, rdOctree, dkNearest, 0), std::invalid_argument);
}

TEST(GifReduce, OddSizesStayInsideTheirBuffers) {
  // The error buffers are one row wide with a margin; narrow and odd pictures walk
  // their edges in both directions (checked by AddressSanitizer).
  const std::pair<int, int> sizes[] = {{1, 1}, {1, 9}, {9, 1}, {2, 2}, {3, 4}, {13, 5}, {31, 3}};
  uint32_t seed = 77;
  for (auto [w, h] : sizes) {
    std::vector<QRgb> px;
    for (int i = 0; i < w * h; ++i) {
      seed = seed * 1664525u + 1013904223u;
      px.push_back(qRgb(static_cast<int>(seed >> 24), static_cast<int>((seed >> 16) & 255), static_cast<int>((seed >> 8) & 255)));
    }
    const QImage src = Rgb(w, h, px);
    for (ReductionMethod m : {rdBlackWhite, rdWeb216, rdOctree})
      for (DitherKind d : {dkNearest, dkFloydSteinberg, dkStucki})
        for (int bits : {1, 8}) {
          QImage out = ReduceToIndexed(src, m, d, bits);
          const int limit = m == rdBlackWhite ? 2 : m == rdWeb216 ? 216 : 1 << bits;
          for (uint8_t i : Indexes(out)) ASSERT_LT(i, limit) << w << "x" << h << " " << m << " " << d;
        }
  }
}

TEST(GifReduce, BlackWhiteThreshold) {
  struct {
    QRgb colour;
    uint8_t index;
  } cases[] = {
      {qRgb(127, 127, 127), 0},  // L = 32512
      {qRgb(0, 169, 247), 1},    // L = 32513
      {qRgb(128, 128, 128), 1},
      {qRgb(255, 0, 0), 0},      // L = 19635
      {qRgb(0, 255, 0), 1},      // L = 38250
      {qRgb(255, 255, 255), 1},
      {qRgb(0, 0, 0), 0},
  };
  for (const auto& c : cases) {
    QImage out = ReduceToIndexed(Filled(2, 2, c.colour), rdBlackWhite, dkNearest, 8);
    EXPECT_EQ(Indexes(out), std::vector<uint8_t>(4, c.index)) << std::hex << c.colour;
    EXPECT_EQ(out.color(0), qRgb(0, 0, 0));
    EXPECT_EQ(out.color(1), qRgb(255, 255, 255));
  }
}

TEST(GifReduce, Web216Levels) {
  struct {
    int value;
    int level;
  } cases[] = {{0, 0}, {47, 0}, {48, 1}, {98, 1}, {99, 2}, {149, 2}, {150, 3}, {200, 3}, {201, 4}, {251, 4}, {252, 5}, {255, 5}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.value);
    // The value in each channel in turn, the others 0: index 36r + 6g + b.
    const QRgb colours[] = {qRgb(c.value, 0, 0), qRgb(0, c.value, 0), qRgb(0, 0, c.value)};
    const int weights[] = {36, 6, 1};
    for (int ch = 0; ch < 3; ++ch) {
      QImage out = ReduceToIndexed(Filled(1, 1, colours[ch]), rdWeb216, dkNearest, 8);
      ASSERT_EQ(Indexes(out)[0], c.level * weights[ch]);
    }
  }
  QImage out = ReduceToIndexed(Filled(1, 1, qRgb(0, 0, 0)), rdWeb216, dkNearest, 8);
  for (int r = 0; r < 6; ++r)
    for (int g = 0; g < 6; ++g)
      for (int b = 0; b < 6; ++b) ASSERT_EQ(out.color(36 * r + 6 * g + b), qRgb(51 * r, 51 * g, 51 * b));
}

TEST(GifReduce, OctreeOneColour) {
  QImage out = ReduceToIndexed(Filled(7, 5, qRgb(12, 200, 77)), rdOctree, dkNearest, 8);
  EXPECT_EQ(out.color(0), qRgb(12, 200, 77));
  for (int i = 1; i < 256; ++i) EXPECT_EQ(out.color(i), qRgb(0, 0, 0));
  EXPECT_EQ(Indexes(out), std::vector<uint8_t>(35, 0));
  // With fewer palette bits the palette is still 2^bits long, then black.
  QImage small = ReduceToIndexed(Filled(3, 3, qRgb(12, 200, 77)), rdOctree, dkFloydSteinberg, 3);
  EXPECT_EQ(small.color(0), qRgb(12, 200, 77));
  EXPECT_EQ(Indexes(small), std::vector<uint8_t>(9, 0));
}

TEST(GifReduce, OctreeKeepsUpTo256ColoursExactly) {
  // 256 colours, each in a cell of its own, in a scrambled order.
  std::vector<QRgb> pixels;
  for (int i = 0; i < 256; ++i) {
    int k = (i * 97) % 256;
    pixels.push_back(qRgb((k & 7) * 32 + 5, ((k >> 3) & 7) * 32 + 9, (k >> 6) * 64 + 17));
  }
  QImage out = ReduceToIndexed(Rgb(16, 16, pixels), rdOctree, dkNearest, 8);
  const QList<QRgb> table = out.colorTable();
  std::set<QRgb> palette(table.begin(), table.end());
  EXPECT_EQ(palette.size(), 256u);
  std::vector<uint8_t> idx = Indexes(out);
  for (std::size_t i = 0; i < pixels.size(); ++i) EXPECT_EQ(out.color(idx[i]), pixels[i]) << i;
}

// A colour that is a palette entry maps to that entry, although its cache cell is
// claimed by another: white next to the near-white edges sharing its cell.
TEST(GifReduce, OctreeColoursSharingACellMapToTheirOwnEntries) {
  struct Case {
    std::vector<QRgb> pixels;
    std::vector<QRgb> palette;  // tree order
    std::vector<uint8_t> indexes;
  };
  const Case cases[] = {
      {{qRgb(9, 9, 9), qRgb(8, 8, 8), qRgb(9, 9, 9)}, {qRgb(8, 8, 8), qRgb(9, 9, 9)}, {1, 0, 1}},
      {{qRgb(255, 255, 255), qRgb(253, 248, 248), qRgb(255, 255, 255), qRgb(250, 250, 250)},
       {qRgb(250, 250, 250), qRgb(253, 248, 248), qRgb(255, 255, 255)},
       {2, 1, 2, 0}},
  };
  for (const Case& c : cases) {
    const QImage out =
        ReduceToIndexed(Rgb(static_cast<int>(c.pixels.size()), 1, c.pixels), rdOctree, dkNearest, 8);
    for (std::size_t i = 0; i < c.palette.size(); ++i) EXPECT_EQ(out.color(static_cast<int>(i)), c.palette[i]) << i;
    EXPECT_EQ(Indexes(out), c.indexes);
  }
}

TEST(GifReduce, OctreeFoldsTheNewestDeepestNode) {
  // Leaf limit 4 (2 bits). A=(3,3,0) and C=(0,1,2) part at depth 6, as do
  // B=(1,128,3) and D=(0,128,1); E=(3,128,128) is a fifth leaf. Folding the newest
  // depth-7 nodes changes nothing (one child each); at depth 6 the newest is E's
  // (one child), then B's, which merges B and D into (0,128,2). Folding the oldest
  // first would have merged A and C instead. Palette order is depth first: C before
  // A (child 1 before child 6). A's cell (0,0,0) is claimed by C's entry 0, yet A, an
  // entry itself, maps to its own.
  QImage out = ReduceToIndexed(Rgb(5, 1, {qRgb(3, 3, 0), qRgb(1, 128, 3), qRgb(0, 1, 2), qRgb(0, 128, 1),
                                          qRgb(3, 128, 128)}),
                               rdOctree, dkNearest, 2);
  EXPECT_EQ(out.color(0), qRgb(0, 1, 2));
  EXPECT_EQ(out.color(1), qRgb(3, 3, 0));
  EXPECT_EQ(out.color(2), qRgb(0, 128, 2));
  EXPECT_EQ(out.color(3), qRgb(3, 128, 128));
  EXPECT_EQ(out.color(4), qRgb(0, 0, 0));
  EXPECT_EQ(Indexes(out), (std::vector<uint8_t>{1, 2, 0, 2, 3}));
}

TEST(GifReduce, OctreeCacheFollowsTheSerpentineWalk) {
  // With a leaf limit of 2 all four colours fold into one leaf: palette (13,17,25),
  // then black. (16,15,0) and (16,8,0) share cache cell (2,1,0); (16,15,0) is nearer
  // entry 0 (30 < 31), (16,8,0) nearer black (24 < 37). Row 1 runs right to left, so
  // (16,8,0) claims the cell first and both pixels of row 1 get black.
  QImage out = ReduceToIndexed(Rgb(2, 2, {qRgb(15, 7, 40), qRgb(7, 40, 60), qRgb(16, 15, 0), qRgb(16, 8, 0)}),
                               rdOctree, dkNearest, 1);
  EXPECT_EQ(out.color(0), qRgb(13, 17, 25));
  EXPECT_EQ(out.color(1), qRgb(0, 0, 0));
  EXPECT_EQ(Indexes(out), (std::vector<uint8_t>{0, 0, 1, 1}));
}

// 4 x 3 of grey 100 against black and white. Grey keeps the three channels equal,
// so one channel is followed; 100 -> black (e = +v), above 127 -> white (e = v-255).
//
// Floyd-Steinberg, error slots 0..5, v = 100 + (slot + carry + 8) div 16:
//  row 0 ->  x0 s0: v100 B e100   s0=300  uB=500  u=100  c=700
//            x1 s1: v144 W e-111  s1=167  uB=-455 u=-111 c=-777
//            x2 s2: v52  B e52    s2=-299 uB=149  u=52   c=364
//            x3 s3: v123 B e123   s3=518  uB=667  u=123  c=861   end: s4=667
//  row 1 <-  x3 s5: v100 B e100   s5=300  uB=500  u=100  c=700
//            x2 s4: v185 W e-70   s4=290  uB=-250 u=-70  c=-490
//            x1 s3: v102 B e102   s3=56   uB=440  u=102  c=714
//            x0 s2: v126 B e126   s2=818  uB=732                 end: s1=732
//  row 2 ->  x0 s0: v119 B (reads s0 = 300)   x1 s1: v198 W
//            x2 s2: v126 B                    x3 s3: v159 W
// (Textbook Floyd-Steinberg gives 1 0 0 1 for row 1.)
//
// Stucki, slots 0..7 (x at x+2), v = 100 + (cur + 21) div 42:
//  row 0 ->  x0: v100 B   x1: v119 B   x2: v132 W   x3: v89 B
//  row 1 <-  x3: v111 B   x2: v122 B   x1: v159 W   x0: v118 B
//  row 2 ->  x0: v131 W   x1: v100 B   x2: v140 W   x3: v121 B
TEST(GifReduce, HandWorkedErrorDiffusion) {
  const QImage grey = Filled(4, 3, qRgb(100, 100, 100));
  EXPECT_EQ(Indexes(ReduceToIndexed(grey, rdBlackWhite, dkFloydSteinberg, 8)),
            (std::vector<uint8_t>{0, 1, 0, 0, /**/ 0, 0, 1, 0, /**/ 0, 1, 0, 1}));
  EXPECT_EQ(Indexes(ReduceToIndexed(grey, rdBlackWhite, dkStucki, 8)),
            (std::vector<uint8_t>{0, 0, 1, 0, /**/ 0, 1, 0, 0, /**/ 1, 0, 1, 0}));
  EXPECT_EQ(Indexes(ReduceToIndexed(grey, rdBlackWhite, dkNearest, 8)), std::vector<uint8_t>(12, 0));
}

TEST(GifReduce, DiffusionOfExactPaletteColoursEqualsNearest) {
  std::vector<QRgb> pixels;
  for (int i = 0; i < 7 * 5; ++i) pixels.push_back(qRgb(51 * (i % 6), 51 * ((i / 6) % 6), 51 * ((i * 7) % 6)));
  const QImage src = Rgb(7, 5, pixels);
  const auto nearest = Indexes(ReduceToIndexed(src, rdWeb216, dkNearest, 8));
  EXPECT_EQ(Indexes(ReduceToIndexed(src, rdWeb216, dkFloydSteinberg, 8)), nearest);
  EXPECT_EQ(Indexes(ReduceToIndexed(src, rdWeb216, dkStucki, 8)), nearest);
}

TEST(GifReduce, DiffusionKeepsTheAverageTone) {
  // A 64 x 64 ramp dithered to black and white keeps its mean brightness; a broken
  // error layout drifts far from it.
  std::vector<QRgb> pixels;
  long sum = 0;
  for (int y = 0; y < 64; ++y)
    for (int x = 0; x < 64; ++x) {
      int v = (x * 4 + y) % 256;
      sum += v;
      pixels.push_back(qRgb(v, v, v));
    }
  const QImage src = Rgb(64, 64, pixels);
  for (DitherKind d : {dkFloydSteinberg, dkStucki}) {
    auto idx = Indexes(ReduceToIndexed(src, rdBlackWhite, d, 8));
    long white = 0;
    for (uint8_t i : idx) white += i;
    EXPECT_NEAR(static_cast<double>(white) * 255.0 / 4096.0, static_cast<double>(sum) / 4096.0, 4.0) << d;
  }
}

TEST(GifReduce, AppendFrameUsesTheImageSettings) {
  TGIFImage gif;
  gif.Reduction = rdBlackWhite;
  gif.Dither = dkStucki;
  gif.AppendFrame(Filled(4, 3, qRgb(100, 100, 100)));
  EXPECT_EQ(gif.Images()[0].IndexData(), (std::vector<uint8_t>{0, 0, 1, 0, 0, 1, 0, 0, 1, 0, 1, 0}));
  EXPECT_EQ(gif.Images()[0].LocalColors()[1], (TGIFColor{255, 255, 255}));
}

// --- Stable dithering ---------------------------------------------------------------

// A soft ramp (dithering needed everywhere) with a 6 x 6 block of another colour at
// `block_x`.
QImage RampWithBlock(int w, int h, int block_x) {
  QImage p(w, h, QImage::Format_RGB888);
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) p.setPixel(x, y, qRgb(20 + x * 200 / w, 90 + y * 3, 140 - x / 2));
  for (int y = 4; y < 10; ++y)
    for (int x = block_x; x < block_x + 6; ++x) p.setPixel(x, y, qRgb(230, 30, 200));
  return p;
}

// Where the picture did not change, the indexes of the previous picture stay, for
// every error diffusion and palette: the dither adds no motion. What changed is
// dithered afresh; a picture of another size, or without diffusion, is reduced as
// ReduceToIndexed does.
TEST(AnimationReducer, UnchangedPixelsKeepTheirIndexes) {
  const int w = 40, h = 24;
  for (ReductionMethod method : {rdWeb216, rdBlackWhite, rdOctree}) {
    for (DitherKind dither : {dkFloydSteinberg, dkStucki}) {
      SCOPED_TRACE(testing::Message() << "method " << method << " dither " << dither);
      TAnimationReducer reducer(method, dither, 8);
      QImage before = RampWithBlock(w, h, 2);
      QImage previous = reducer.Reduce(before);
      EXPECT_EQ(previous, ReduceToIndexed(before, method, dither, 8));
      std::size_t differ_plain = 0;
      for (int step = 1; step < 5; ++step) {
        const QImage now = RampWithBlock(w, h, 2 + 7 * step);
        const QImage out = reducer.Reduce(now);
        const QImage plain = ReduceToIndexed(now, method, dither, 8);
        const bool same_palette = out.colorTable() == previous.colorTable();
        EXPECT_EQ(out.colorTable(), plain.colorTable());
        for (int y = 0; y < h; ++y)
          for (int x = 0; x < w; ++x) {
            if (now.pixel(x, y) != before.pixel(x, y)) continue;
            if (same_palette) {
              ASSERT_EQ(out.pixelIndex(x, y), previous.pixelIndex(x, y)) << x << "," << y;
            }
            differ_plain += plain.pixelIndex(x, y) != previous.pixelIndex(x, y);
          }
        before = now;
        previous = out;
      }
      // Without it the still pixels would flicker (the octree's palette changes with
      // the block's place, so it keeps nothing and is left out).
      if (method != rdOctree) {
        EXPECT_GT(differ_plain, 0u);
      }
    }
  }
  TAnimationReducer reducer(rdWeb216, dkFloydSteinberg, 8);
  reducer.Reduce(RampWithBlock(w, h, 2));
  const QImage other = RampWithBlock(w + 1, h, 9);
  EXPECT_EQ(reducer.Reduce(other), ReduceToIndexed(other, rdWeb216, dkFloydSteinberg, 8));
  TAnimationReducer nearest(rdWeb216, dkNearest, 8);
  nearest.Reduce(RampWithBlock(w, h, 2));
  EXPECT_EQ(nearest.Reduce(RampWithBlock(w, h, 9)), ReduceToIndexed(RampWithBlock(w, h, 9), rdWeb216, dkNearest, 8));
}

}  // namespace
