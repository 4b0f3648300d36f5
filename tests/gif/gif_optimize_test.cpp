// Frame optimisation and colour-table unification: the cases the export meets, and
// the appearance of whole animations before and after, read back with giflib.
#include <gtest/gtest.h>

#include <QTemporaryDir>

#include <fstream>
#include <functional>
#include <map>
#include <sstream>

#include "app/gif/gif_image.h"
#include "app/gif/gif_stream.h"
#include "tests/gif/gif_decode.h"
#include "tests/gif/gif_test_util.h"

namespace {

using namespace fw::gif;

// The export's frame: a picture with its own table, and a control extension.
TGIFSubImage& AddFrame(TGIFImage& gif, int w, int h, std::vector<uint8_t> idx, const std::vector<TGIFColor>& table,
                       int delay) {
  auto& f = gif.Images().Add(std::make_unique<TGIFSubImage>(gif));
  f.SetPixels(static_cast<uint16_t>(w), static_cast<uint16_t>(h), std::move(idx));
  f.LocalColors().Assign(table.data(), static_cast<int>(table.size()));
  f.ExtList().Add(std::make_unique<TGIFGraphicControlExtension>(f)).DelayCs = static_cast<uint16_t>(delay);
  return f;
}

const std::vector<TGIFColor> kTable = {{255, 0, 0}, {0, 255, 0}, {0, 0, 255}, {255, 255, 255}, {9, 9, 9}};

// The canvas as shown after each frame of a decoded file (fwtest::ShownPictures),
// consecutive repeats collapsed.
using Canvas = std::vector<uint32_t>;  // 0xRRGGBB, fwtest::kNothingShown where nothing is shown
std::vector<Canvas> Appearance(const fwtest::DecodedGif& d) {
  std::vector<Canvas> shown;
  for (Canvas& canvas : fwtest::ShownPictures(d))
    if (shown.empty() || shown.back() != canvas) shown.push_back(std::move(canvas));
  return shown;
}

fwtest::DecodedGif Decode(const TGIFImage& gif) {
  auto d = fwtest::DecodeGif(fwtest::WriteGif(gif));
  EXPECT_TRUE(d.ok) << d.error;
  return d;
}

TEST(GifCompact, IdenticalFramesCollapseAndHandTheirDelayToTheFrameBefore) {
  const std::vector<uint8_t> a = {0, 1, 2, 3, 0, 1, 2, 3, 0};
  std::vector<uint8_t> b = a;
  b[4] = 4;
  TGIFImage gif;
  AddFrame(gif, 3, 3, a, kTable, 10);
  AddFrame(gif, 3, 3, a, kTable, 20);  // equal to opaque frame 0: gone, delay to frame 0
  AddFrame(gif, 3, 3, b, kTable, 30);  // one pixel differs: becomes transparent
  AddFrame(gif, 3, 3, b, kTable, 40);  // equal to frame 2: gone, delay to frame 2
  gif.CompactFrames();
  ASSERT_EQ(gif.FrameCount(), 2);
  EXPECT_EQ(gif.Images()[0].ControlExt()->DelayCs, 30);
  EXPECT_FALSE(gif.Images()[0].IsTransparent());
  EXPECT_EQ(gif.Images()[0].FrameWidth(), 3);
  const TGIFSubImage& f1 = gif.Images()[1];
  EXPECT_EQ(f1.ControlExt()->DelayCs, 70);
  EXPECT_TRUE(f1.IsTransparent());
}

TEST(GifCompact, OnePixelChangeLeavesOneTransparentPixelFrame) {
  std::vector<uint8_t> a(6 * 5, 1), b = a;
  b[3 * 6 + 4] = 2;  // (4, 3)
  TGIFImage gif;
  AddFrame(gif, 6, 5, a, kTable, 10);
  AddFrame(gif, 6, 5, b, kTable, 10);
  gif.CompactFrames();
  ASSERT_EQ(gif.FrameCount(), 2);
  const TGIFSubImage& f = gif.Images()[1];
  EXPECT_EQ(f.OffsetX(), 4);
  EXPECT_EQ(f.OffsetY(), 3);
  EXPECT_EQ(f.FrameWidth(), 1);
  EXPECT_EQ(f.FrameHeight(), 1);
  ASSERT_NE(f.ControlExt(), nullptr);
  EXPECT_TRUE(f.ControlExt()->TransparentOn());
  // The pixel keeps its colour; the transparent index is another entry, and the
  // table keeps only those two.
  EXPECT_EQ(f.LocalColors()[f.IndexData()[0]], (TGIFColor{0, 0, 255}));
  EXPECT_NE(f.TransparentIndex(), f.IndexData()[0]);
  EXPECT_EQ(f.LocalColors().EntryCount(), 2);
  auto d = Decode(gif);
  ASSERT_EQ(d.frames.size(), 2u);
  EXPECT_EQ(d.frames[1].left, 4);
  EXPECT_EQ(d.frames[1].top, 3);
  EXPECT_EQ(d.frames[1].transparent, f.TransparentIndex());
  EXPECT_EQ(d.width, 6);
  EXPECT_EQ(d.height, 5);
}

TEST(GifCompact, NoDelayRemovesOpaqueFramesControlExtensions) {
  std::vector<uint8_t> a(4, 0), b = {0, 1, 2, 3}, c = {3, 3, 3, 3};
  TGIFImage gif;
  AddFrame(gif, 2, 2, a, kTable, 0);
  AddFrame(gif, 2, 2, b, kTable, 0);  // shares pixel (0,0) with frame 0: transparent
  AddFrame(gif, 2, 2, c, kTable, 0);  // shares pixel (1,1) with frame 1: transparent
  AddFrame(gif, 2, 2, a, kTable, 0);  // nothing in common with frame 2: stays opaque
  gif.CompactFrames();
  ASSERT_EQ(gif.FrameCount(), 4);
  const bool transparent[] = {false, true, true, false};
  for (int i = 0; i < 4; ++i) {
    SCOPED_TRACE(i);
    const TGIFSubImage& f = gif.Images()[i];
    EXPECT_EQ(f.IsTransparent(), transparent[i]);
    if (transparent[i]) {
      ASSERT_NE(f.ControlExt(), nullptr);
      EXPECT_EQ(f.ControlExt()->DelayCs, 0);
      EXPECT_EQ(f.ExtList().Count(), 1);
    } else {
      EXPECT_EQ(f.ControlExt(), nullptr);
      EXPECT_EQ(f.ExtList().Count(), 0);
    }
  }
}

TEST(GifCompact, OneFrameImageLosesLoopingAndControlExtensions) {
  struct Case {
    const char* name;
    bool wait;
    bool transparent;
    int remaining;
  } cases[] = {{"plain", false, false, 0}, {"waits for input", true, false, 1}, {"transparent", false, true, 1}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TGIFImage gif;
    auto& f = gif.Images().Add(std::make_unique<TGIFSubImage>(gif));
    f.SetPixels(2, 1, {0, 1});
    f.LocalColors().Assign(kTable.data(), 2);
    auto& loop = f.ExtList().Add(std::make_unique<TGIFAppExtNSLoop>(f));
    loop.LoopCount = 0;
    auto& gce = f.ExtList().Add(std::make_unique<TGIFGraphicControlExtension>(f));
    gce.DelayCs = 10;
    gce.WaitInput = c.wait;
    if (c.transparent) {
      gce.SetTransparentOn(true);
      gce.SetTransparentIndex(1);
    }
    auto& comment = f.ExtList().Add(std::make_unique<TGIFCommentExtension>(f));
    comment.Text = "made elsewhere";
    gif.CompactFrames();
    ASSERT_EQ(gif.FrameCount(), 1);
    EXPECT_EQ(f.ExtList().Count(), c.remaining);
    EXPECT_EQ(f.ControlExt() != nullptr, c.remaining == 1);
    auto d = Decode(gif);
    EXPECT_FALSE(d.frames[0].has_loop);
  }
}

TEST(GifCompact, LoopingExtensionStaysOnFrameZeroOfAnAnimation) {
  TGIFImage gif;
  auto& f0 = AddFrame(gif, 2, 1, {0, 1}, kTable, 10);
  f0.ExtList().Delete(0);
  f0.ExtList().Add(std::make_unique<TGIFAppExtNSLoop>(f0));
  f0.ExtList().Add(std::make_unique<TGIFGraphicControlExtension>(f0)).DelayCs = 10;
  AddFrame(gif, 2, 1, {2, 3}, kTable, 10);
  gif.CompactFrames();
  auto d = Decode(gif);
  ASSERT_EQ(d.frames.size(), 2u);
  EXPECT_TRUE(d.frames[0].has_loop);
  EXPECT_EQ(d.frames[0].loop_count, 0);
  EXPECT_EQ(d.frames[0].delay_cs, 10);
}

TEST(GifCompact, SortColorTable) {
  // Already ordered by use: unused entries stay, the sort flag is still set.
  TGIFImage gif;
  auto& f = AddFrame(gif, 4, 1, {0, 0, 1, 0}, kTable, 0);
  f.LocalColors().SortColorTable();
  EXPECT_TRUE(f.LocalColors().SortedFlag);
  EXPECT_EQ(f.LocalColors().EntryCount(), 5);
  EXPECT_EQ(f.IndexData(), (std::vector<uint8_t>{0, 0, 1, 0}));

  // Out of order: entries move, pixels follow, unused entries go.
  auto& g = AddFrame(gif, 5, 1, {3, 1, 3, 3, 1}, kTable, 0);
  g.ControlExt()->SetTransparentOn(true);
  g.ControlExt()->SetTransparentIndex(1);
  g.LocalColors().SortColorTable();
  EXPECT_TRUE(g.LocalColors().SortedFlag);
  ASSERT_EQ(g.LocalColors().EntryCount(), 2);
  EXPECT_EQ(g.LocalColors()[0], kTable[3]);
  EXPECT_EQ(g.LocalColors()[1], kTable[1]);
  EXPECT_EQ(g.IndexData(), (std::vector<uint8_t>{0, 1, 0, 0, 1}));
  EXPECT_EQ(g.TransparentIndex(), 1);
}

TEST(GifCompact, TransparencyNobodyUsesIsDropped) {
  // Index 4 is declared transparent but no pixel uses it. Sorting drops the unused
  // entry; the frame must not end up hiding one of its real colours instead.
  TGIFImage gif;
  auto& f = AddFrame(gif, 4, 1, {2, 0, 2, 1}, kTable, 10);
  f.ControlExt()->SetTransparentOn(true);
  f.ControlExt()->SetTransparentIndex(4);
  const auto before = Appearance(Decode(gif));
  gif.CompactFrames();
  EXPECT_FALSE(gif.Images()[0].IsTransparent());
  auto d = Decode(gif);
  EXPECT_EQ(d.frames[0].transparent, -1);
  EXPECT_EQ(Appearance(d), before);
}

TEST(GifCompact, FrameDataOutOfStepWithItsSizeIsRefused) {
  TGIFImage gif;
  AddFrame(gif, 4, 1, {0, 1, 2, 3}, kTable, 10);
  auto& f = AddFrame(gif, 4, 1, {0, 1, 2, 3}, kTable, 10);
  f.SetFrameHeight(3);  // data not grown with it
  EXPECT_THROW(gif.CompactFrames(), std::logic_error);
  EXPECT_THROW(gif.UnifyColorTables(), std::logic_error);
  EXPECT_THROW(fwtest::WriteGif(gif), std::logic_error);
  EXPECT_EQ(gif.Images()[1].IndexData().size(), 4u);
}

TEST(GifCompact, FullTablesAreCutToTheChangedBlock) {
  std::vector<TGIFColor> full(256);
  for (int i = 0; i < 256; ++i) full[static_cast<std::size_t>(i)] = {static_cast<uint8_t>(i), 0, 0};
  // Both frames use every entry, so sorting leaves no room either.
  std::vector<uint8_t> px(512);
  for (int i = 0; i < 512; ++i) px[static_cast<std::size_t>(i)] = static_cast<uint8_t>(i);
  std::vector<uint8_t> px2 = px;
  for (int i = 256; i < 512; ++i) px2[static_cast<std::size_t>(i)] = static_cast<uint8_t>(511 - i);
  TGIFImage gif;
  AddFrame(gif, 32, 16, px, full, 5);
  AddFrame(gif, 32, 16, px2, full, 5);  // top half unchanged, the bottom half shows every entry
  const auto before = Appearance(Decode(gif));
  gif.CompactFrames();
  ASSERT_EQ(gif.FrameCount(), 2);
  // No entry is free for transparency, so the frame stays opaque, cut to the rows
  // that changed.
  const TGIFSubImage& f = gif.Images()[1];
  EXPECT_FALSE(f.IsTransparent());
  EXPECT_EQ(f.OffsetY(), 8);
  EXPECT_EQ(f.FrameWidth(), 32);
  EXPECT_EQ(f.FrameHeight(), 8);
  EXPECT_EQ(Appearance(Decode(gif)), before);
}

TEST(GifCompact, DisposalRules) {
  // Disposal 2 on a frame fully covered by an opaque successor becomes 0.
  {
    TGIFImage gif;
    auto& f0 = AddFrame(gif, 3, 1, {0, 1, 2}, kTable, 5);
    f0.ControlExt()->DisposalCode = 2;
    AddFrame(gif, 3, 1, {3, 4, 3}, kTable, 5);
    gif.CompactFrames();
    EXPECT_EQ(gif.Images()[0].ControlExt()->DisposalCode, 0);
  }
  // A smaller successor inside it leaves the rest of the frame to be cleared: the
  // disposal stays, and so does what the viewer sees.
  {
    TGIFImage gif;
    auto& f0 = AddFrame(gif, 3, 1, {0, 1, 2}, kTable, 5);
    f0.ControlExt()->DisposalCode = 2;
    auto& f1 = AddFrame(gif, 1, 1, {3}, kTable, 5);
    f1.SetOffsetX(1);
    const auto before = Appearance(Decode(gif));
    gif.CompactFrames();
    EXPECT_EQ(gif.Images()[0].ControlExt()->DisposalCode, 2);
    EXPECT_EQ(Appearance(Decode(gif)), before);
  }
  // A predecessor with disposal 3 is skipped: frame 2 is compared with frame 0.
  {
    TGIFImage gif;
    AddFrame(gif, 3, 1, {0, 1, 2}, kTable, 5);
    auto& mid = AddFrame(gif, 3, 1, {3, 3, 3}, kTable, 5);
    mid.ControlExt()->DisposalCode = 3;
    // Not covering frame 1 entirely, so frame 1's disposal stays.
    AddFrame(gif, 3, 1, {1, 2, 4}, kTable, 5).SetOffsetX(1);
    const auto before = Appearance(Decode(gif));
    gif.CompactFrames();
    ASSERT_EQ(gif.FrameCount(), 3);
    EXPECT_EQ(gif.Images()[1].ControlExt()->DisposalCode, 3);
    const TGIFSubImage& last = gif.Images()[2];
    EXPECT_TRUE(last.IsTransparent());
    EXPECT_EQ(last.OffsetX(), 3);
    EXPECT_EQ(last.FrameWidth(), 1);
    EXPECT_EQ(Appearance(Decode(gif)), before);
  }
  // A frame equal to what a restoring predecessor leaves behind still shows that
  // canvas for its delay, so it is kept; a clearing frame keeps its whole area.
  {
    TGIFImage gif;
    AddFrame(gif, 3, 1, {0, 1, 2}, kTable, 5);
    auto& mid = AddFrame(gif, 3, 1, {3, 3, 3}, kTable, 5);
    mid.ControlExt()->DisposalCode = 3;
    auto& last = AddFrame(gif, 3, 1, {0, 1, 2}, kTable, 5);
    last.ControlExt()->DisposalCode = 2;
    const auto before = Appearance(Decode(gif));
    gif.CompactFrames();
    ASSERT_EQ(gif.FrameCount(), 3);
    EXPECT_EQ(gif.Images()[2].FrameWidth(), 3);
    EXPECT_EQ(Appearance(Decode(gif)), before);
  }
}

TEST(GifCompact, SharedTransparentIndexNeverHidesAColour) {
  // Global table; frame 2 is transparent with index 0, which frame 1 shows as a
  // colour. Masking frame 1 must not borrow index 0 for its transparency.
  TGIFImage gif;
  gif.GlobalColors().Assign(kTable.data(), 5);
  AddFrame(gif, 3, 1, {1, 1, 1}, {}, 5);
  AddFrame(gif, 3, 1, {1, 0, 2}, {}, 5);
  auto& f2 = AddFrame(gif, 3, 1, {0, 0, 3}, {}, 5);
  f2.ControlExt()->SetTransparentOn(true);
  f2.ControlExt()->SetTransparentIndex(0);
  const auto before = Appearance(Decode(gif));
  gif.CompactFrames();
  EXPECT_EQ(Appearance(Decode(gif)), before);
  ASSERT_TRUE(gif.Images()[1].IsTransparent());
}

TEST(GifUnify, OneGlobalTableWithBlackLastForTransparency) {
  TGIFImage gif;
  const std::vector<TGIFColor> other = {{1, 2, 3}, {0, 255, 0}, {200, 100, 50}};
  AddFrame(gif, 4, 2, {0, 1, 2, 3, 3, 3, 3, 3}, kTable, 10);
  AddFrame(gif, 4, 2, {0, 1, 2, 1, 0, 0, 0, 0}, other, 10);
  AddFrame(gif, 4, 2, {2, 2, 2, 2, 0, 0, 0, 0}, other, 10);
  const auto before = Appearance(Decode(gif));
  gif.CompactFrames();
  gif.UnifyColorTables();
  bool anyTransparent = false;
  const int n = gif.GlobalColors().EntryCount();
  ASSERT_GT(n, 0);
  ASSERT_LE(n, 256);
  for (int i = 0; i < gif.FrameCount(); ++i) {
    const TGIFSubImage& f = gif.Images()[i];
    EXPECT_EQ(f.LocalColors().EntryCount(), 0) << i;
    if (f.IsTransparent()) {
      anyTransparent = true;
      // Not the black at the end: the lowest entry the frame does not show, so its
      // codes need no more bits than its colours do.
      EXPECT_LT(f.TransparentIndex(), n - 1);
    }
  }
  ASSERT_TRUE(anyTransparent);
  EXPECT_EQ(gif.GlobalColors()[n - 1], (TGIFColor{0, 0, 0}));
  EXPECT_TRUE(gif.GlobalColors().SortedFlag);
  // The shared green (0,255,0) is one entry.
  int greens = 0;
  for (int i = 0; i < n; ++i) greens += gif.GlobalColors()[i] == TGIFColor{0, 255, 0};
  EXPECT_EQ(greens, 1);
  EXPECT_EQ(Appearance(Decode(gif)), before);
}

// A frame drawing from the start of a large shared table needs only the bits of its
// largest index; a decoder reads it back the same.
TEST(GifUnify, FramesCodeWithTheBitsOfTheirLargestIndex) {
  struct Case {
    int largest;
    int code_size;
  } cases[] = {{1, 2}, {3, 2}, {4, 3}, {100, 7}, {127, 7}, {128, 8}, {199, 8}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.largest);
    TGIFImage gif;
    std::vector<TGIFColor> table;
    for (int i = 0; i < 200; ++i) table.push_back({static_cast<uint8_t>(i), 7, 7});
    gif.GlobalColors().Assign(table.data(), 200);
    std::vector<uint8_t> px = {0, 1, static_cast<uint8_t>(c.largest), 1, 0, 1};
    gif.Images().Add(std::make_unique<TGIFSubImage>(gif)).SetPixels(3, 2, px);
    const auto bytes = fwtest::WriteGif(gif);
    // Screen (13), the 256-entry table, the image descriptor (10), then the code size.
    ASSERT_EQ(bytes.at(13 + 768), 0x2C);
    EXPECT_EQ(bytes.at(13 + 768 + 10), c.code_size);
    const auto d = fwtest::DecodeGif(bytes);
    ASSERT_TRUE(d.ok) << d.error;
    EXPECT_EQ(d.frames.at(0).indexes, px);
  }
}

TEST(GifUnify, TooManyColoursGoToTheNearestChannelSum) {
  // 300 colours over two frames: the 256 most used stay, the rest are mapped by
  // the difference of channel sums.
  TGIFImage gif;
  for (int k = 0; k < 2; ++k) {
    std::vector<TGIFColor> table;
    std::vector<uint8_t> px;
    for (int i = 0; i < 150; ++i) {
      table.push_back({static_cast<uint8_t>(k * 100 + i), static_cast<uint8_t>(i), 7});
      for (int u = 0; u < (k == 0 ? 3 : 1) + (i < 50 ? 1 : 0); ++u) px.push_back(static_cast<uint8_t>(i));
    }
    px.resize(500, 0);
    auto& f = gif.Images().Add(std::make_unique<TGIFSubImage>(gif));
    f.SetPixels(25, 20, px);
    f.LocalColors().Assign(table.data(), static_cast<int>(table.size()));
  }
  gif.UnifyColorTables();
  EXPECT_EQ(gif.GlobalColors().EntryCount(), 256);
  auto d = Decode(gif);
  ASSERT_EQ(d.frames.size(), 2u);
  for (std::size_t k = 0; k < 2; ++k)
    for (uint8_t i : d.frames[k].indexes) EXPECT_LT(i, 256);
}

TEST(GifOptimize, AnimationLooksTheSameAfterOptimising) {
  // A small moving scene: a square walks over a textured background, with pauses.
  for (bool unify : {false, true}) {
    SCOPED_TRACE(unify);
    TGIFImage gif;
    const int w = 23, h = 17;
    std::vector<TGIFColor> table;
    for (int i = 0; i < 40; ++i) table.push_back({static_cast<uint8_t>(i * 6), static_cast<uint8_t>(255 - i * 5), 77});
    std::vector<uint8_t> background = fwtest::Noise(static_cast<std::size_t>(w * h), 30, 5);
    const int positions[] = {0, 3, 3, 6, 9, 9, 9, 12, 2};
    for (int pos : positions) {
      std::vector<uint8_t> px = background;
      for (int y = 4; y < 9; ++y)
        for (int x = pos; x < pos + 5; ++x) px[static_cast<std::size_t>(y * w + x)] = 35;
      AddFrame(gif, w, h, px, table, 4);
    }
    gif.Images()[0].ExtList().Add(std::make_unique<TGIFAppExtNSLoop>(gif.Images()[0]));
    const auto before = Appearance(Decode(gif));
    const std::size_t bytesBefore = fwtest::WriteGif(gif).size();
    gif.CompactFrames();
    if (unify) gif.UnifyColorTables();
    const auto after = Decode(gif);
    EXPECT_EQ(Appearance(after), before);
    EXPECT_EQ(after.frames.size(), 6u);  // the three repeated positions are gone
    EXPECT_LT(fwtest::WriteGif(gif).size(), bytesBefore);
  }
}

TEST(GifOptimize, RandomAnimationsLookTheSame) {
  // Small random animations: frames at random places with local or global tables,
  // some already transparent, few colours so that the unified table holds them all.
  uint32_t seed = 2024;
  auto rnd = [&](int n) {
    seed = seed * 1664525u + 1013904223u;
    return static_cast<int>((seed >> 8) % static_cast<uint32_t>(n));
  };
  for (int round = 0; round < 400; ++round) {
    SCOPED_TRACE(round);
    TGIFImage gif;
    const bool global = rnd(3) == 0;
    const bool withDisposal = rnd(2) == 0;
    std::vector<TGIFColor> palette;
    for (int i = 0; i < 6; ++i)
      palette.push_back({static_cast<uint8_t>(rnd(4) * 80), static_cast<uint8_t>(rnd(4) * 80), static_cast<uint8_t>(i)});
    if (global) gif.GlobalColors().Assign(palette.data(), 6);
    const int cw = 2 + rnd(8), ch = 2 + rnd(6);
    const int frames = 2 + rnd(5);
    std::vector<uint8_t> base(static_cast<std::size_t>(cw * ch));
    for (auto& b : base) b = static_cast<uint8_t>(rnd(3));
    for (int k = 0; k < frames; ++k) {
      // Frame 0 covers the canvas; later ones a random part of it, mostly unchanged.
      const int x = k ? rnd(cw) : 0, y = k ? rnd(ch) : 0;
      const int w = k ? 1 + rnd(cw - x) : cw, h = k ? 1 + rnd(ch - y) : ch;
      std::vector<uint8_t> px(static_cast<std::size_t>(w * h));
      for (int yy = 0; yy < h; ++yy)
        for (int xx = 0; xx < w; ++xx) {
          uint8_t& b = base[static_cast<std::size_t>((y + yy) * cw + x + xx)];
          if (rnd(4) == 0) b = static_cast<uint8_t>(rnd(6));
          px[static_cast<std::size_t>(yy * w + xx)] = b;
        }
      std::vector<TGIFColor> local;
      if (!global) {
        // Each frame lists the colours in its own order.
        std::vector<int> order = {0, 1, 2, 3, 4, 5};
        for (int i = 5; i > 0; --i) std::swap(order[static_cast<std::size_t>(i)], order[static_cast<std::size_t>(rnd(i + 1))]);
        std::vector<uint8_t> where(6);
        for (int i = 0; i < 6; ++i) {
          local.push_back(palette[static_cast<std::size_t>(order[static_cast<std::size_t>(i)])]);
          where[static_cast<std::size_t>(order[static_cast<std::size_t>(i)])] = static_cast<uint8_t>(i);
        }
        for (auto& p : px) p = where[p];
      }
      auto& f = AddFrame(gif, w, h, px, local, rnd(3) * 5);
      if (withDisposal) f.ControlExt()->DisposalCode = static_cast<uint8_t>(rnd(4));
      f.SetOffsetX(static_cast<uint16_t>(x));
      f.SetOffsetY(static_cast<uint16_t>(y));
      if (k > 0 && rnd(3) == 0) {
        // Already transparent where the frame holds one particular index.
        f.ControlExt()->SetTransparentOn(true);
        f.ControlExt()->SetTransparentIndex(px[0]);
      }
    }
    const auto before = Appearance(Decode(gif));
    auto dump = [&](const char* when) {
      std::string s = std::string(when) + (global ? " global" : " local") + "\n";
      for (int i = 0; i < gif.FrameCount(); ++i) {
        const auto& f = gif.Images()[i];
        s += "frame " + std::to_string(i) + " at " + std::to_string(f.OffsetX()) + "," + std::to_string(f.OffsetY()) + " " +
             std::to_string(f.FrameWidth()) + "x" + std::to_string(f.FrameHeight()) + " T=" +
             (f.IsTransparent() ? std::to_string(f.TransparentIndex()) : "-") + " disp=" +
             std::to_string(f.ControlExt() ? f.ControlExt()->DisposalCode : 0) + " px:";
        for (uint8_t b : f.IndexData()) s += " " + std::to_string(b);
        s += " table:";
        for (int c = 0; c < f.ActiveColors().EntryCount(); ++c)
          s += " " + std::to_string(f.ActiveColors()[c].Red) + "/" + std::to_string(f.ActiveColors()[c].Green) + "/" + std::to_string(f.ActiveColors()[c].Blue);
        s += "\n";
      }
      return s;
    };
    const std::string was = dump("before");
    gif.CompactFrames();
    ASSERT_EQ(Appearance(Decode(gif)), before) << "after CompactFrames\n" << was << dump("after");
    gif.UnifyColorTables();
    ASSERT_EQ(Appearance(Decode(gif)), before) << "after UnifyColorTables";
  }
}

// --- What the viewer sees, and for how long -----------------------------------------

// The animation as shown: each canvas with the hundredths it stays, consecutive
// equal canvases joined. A file of one frame is a still (no delay of its own).
struct Showing {
  Canvas canvas;
  int cs;
  friend bool operator==(const Showing&, const Showing&) = default;
};
std::vector<Showing> Timeline(const fwtest::DecodedGif& d) {
  std::vector<Showing> out;
  std::vector<Canvas> shown = fwtest::ShownPictures(d);
  for (std::size_t k = 0; k < shown.size(); ++k) {
    if (!out.empty() && out.back().canvas == shown[k])
      out.back().cs += d.frames[k].delay_cs;
    else
      out.push_back({std::move(shown[k]), d.frames[k].delay_cs});
  }
  return out;
}

int TotalCs(const std::vector<Showing>& t) {
  int sum = 0;
  for (const Showing& s : t) sum += s.cs;
  return sum;
}

enum class Quality { kGeneral, kGood, kBest };

// Small films as the builder of test movies would draw them, 24-bit pictures.
using Painter = std::function<QRgb(int x, int y, int frame)>;
std::vector<QImage> Paint(int w, int h, int frames, const Painter& paint) {
  std::vector<QImage> out;
  for (int k = 0; k < frames; ++k) {
    QImage img(w, h, QImage::Format_RGB32);
    for (int y = 0; y < h; ++y)
      for (int x = 0; x < w; ++x) img.setPixel(x, y, paint(x, y, k));
    out.push_back(img);
  }
  return out;
}

// The frames of the export for `q`, indexed as the streamed writer makes them: the
// pictures reduced one after another to the web palette for "General" and "Good",
// the film's pictures drawn from its one palette for "Best".
std::vector<QImage> FramesFor(Quality q, const std::vector<QImage>& pictures, const QString& folder) {
  if (q != Quality::kBest) {
    TAnimationReducer reducer(rdWeb216, q == Quality::kGood ? dkFloydSteinberg : dkNearest, 8);
    std::vector<QImage> out;
    for (const QImage& p : pictures) out.push_back(reducer.Reduce(p));
    return out;
  }
  TGIFFilm film(folder.toStdString());
  for (const QImage& p : pictures) film.Add(p);
  std::vector<QImage> out;
  film.Reduce({}, [&](const QImage& indexed) { out.push_back(indexed); });
  return out;
}

void Configure(Quality q, ReductionMethod& r, DitherKind& d) {
  r = q == Quality::kBest ? rdOctree : rdWeb216;
  d = q == Quality::kGood ? dkFloydSteinberg : dkNearest;
}

void AddExtensions(TGIFSubImage& f, int index, uint16_t delay) {
  if (index == 0) f.ExtList().Add(std::make_unique<TGIFAppExtNSLoop>(f));
  f.ExtList().Add(std::make_unique<TGIFGraphicControlExtension>(f)).DelayCs = delay;
}

std::vector<uint8_t> ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  const std::string b = s.str();
  return {b.begin(), b.end()};
}

struct FilmCase {
  const char* name;
  int w, h, frames;
  Painter paint;
};

// Gradient colours, smooth enough that dithering spreads them over many entries.
QRgb Gradient(int x, int y) { return qRgb(x * 255 / 31, y * 255 / 19, (x + y) * 255 / 50); }

const FilmCase kFilms[] = {
    {"still", 20, 12, 5, [](int x, int y, int) { return Gradient(x, y); }},
    {"still then moving", 24, 16, 8,
     [](int x, int y, int k) {
       const int at = 2 + 2 * std::max(0, k - 3);
       return (x >= at && x < at + 5 && y >= 4 && y < 10) ? qRgb(200, 30, 30) : qRgb(255, 255, 255);
     }},
    {"moving", 24, 16, 6,
     [](int x, int y, int k) {
       const int at = 1 + 3 * k;
       if (x >= at && x < at + 4 && y >= 3 + k && y < 9 + k) return qRgb(20, 20, 120);
       return (x / 4 + y / 4) % 2 ? qRgb(240, 240, 200) : qRgb(90, 160, 90);
     }},
    // Over 256 colours in every picture: "Best" frames use every entry of their table.
    {"256-colour frames", 32, 20, 5,
     [](int x, int y, int k) {
       if (x >= 4 * k && x < 4 * k + 3 && y >= 5 && y < 9) return qRgb(255, 255, 255);
       return qRgb((x * 8) & 255, (y * 13) & 255, (x * y * 3) & 255);
     }},
    {"dithered gradient", 32, 20, 6,
     [](int x, int y, int k) {
       if (x >= 5 * k && x < 5 * k + 4 && y >= 8 && y < 12) return qRgb(0, 0, 0);
       return Gradient(x, y);
     }},
};

// For every small film and every quality: the optimised file (in memory and
// streamed, as the export writes it) shows exactly the unoptimised file's
// pictures, each for exactly as long, and the whole lasts pictures x delay.
TEST(GifOptimize, EveryQualityShowsTheSamePicturesForTheSameTime) {
  for (const FilmCase& film : kFilms) {
    for (Quality q : {Quality::kGeneral, Quality::kGood, Quality::kBest}) {
      SCOPED_TRACE(std::string(film.name) + (q == Quality::kBest ? " Best" : q == Quality::kGood ? " Good" : " General"));
      QTemporaryDir dir;
      const std::vector<QImage> frames = FramesFor(q, Paint(film.w, film.h, film.frames, film.paint), dir.path());
      ASSERT_EQ(static_cast<int>(frames.size()), film.frames);
      const bool unify = q != Quality::kBest;

      TGIFImage plain, compact;
      TGIFStream stream(dir.path().toStdString());
      for (TGIFImage* g : {&plain, &compact}) Configure(q, g->Reduction, g->Dither);
      Configure(q, stream.Reduction, stream.Dither);
      for (int k = 0; k < film.frames; ++k) {
        for (TGIFImage* g : {&plain, &compact}) AddExtensions(g->Images()[g->AppendFrame(frames[k])], k, 10);
        AddExtensions(stream.AppendFrame(frames[k]), k, 10);
      }
      const auto before = Timeline(Decode(plain));
      ASSERT_EQ(TotalCs(before), 10 * film.frames);

      compact.CompactFrames();
      if (unify) compact.UnifyColorTables();
      stream.CompactFrames();
      const std::string path = dir.filePath("film.gif").toStdString();
      ASSERT_TRUE(stream.WriteToFile(path, unify));
      const auto streamed = fwtest::DecodeGif(ReadFile(path));
      ASSERT_TRUE(streamed.ok) << streamed.error;

      for (const auto& after_file : {streamed, Decode(compact)}) {
        const auto after = Timeline(after_file);
        if (after_file.frames.size() == 1) {
          // Nothing ever changed: one still picture, which shows for as long as any.
          ASSERT_EQ(before.size(), 1u);
          EXPECT_EQ(after.at(0).canvas, before[0].canvas);
        } else {
          EXPECT_EQ(after, before);
          EXPECT_EQ(TotalCs(after), 10 * film.frames);
          EXPECT_EQ(after_file.frames[0].has_loop, true);
        }
      }
      EXPECT_LT(ReadFile(path).size(), fwtest::WriteGif(plain).size());
    }
  }
}

// A frame may hold 655.35 s; what a vanished frame hands on beyond that stays on a
// kept frame that shows nothing new, so the animation keeps its whole length.
TEST(GifCompact, DelaysBeyondSixteenBitsAreSplitNotWrapped) {
  const std::vector<uint8_t> a = {0, 1, 2, 3}, b = {0, 1, 2, 4};
  auto build = [&](auto&& add) {
    add(a, 40000);
    add(a, 40000);  // equal: 25535 fit into frame 0, 14465 stay on a frame of their own
    add(a, 30000);  // equal: joins the kept remainder
    add(b, 100);
  };
  TGIFImage gif;
  build([&](const std::vector<uint8_t>& px, int delay) { AddFrame(gif, 2, 2, px, kTable, delay); });
  gif.CompactFrames();
  const auto d = Decode(gif);
  ASSERT_EQ(d.frames.size(), 3u);
  EXPECT_EQ(d.frames[0].delay_cs, 65535);
  EXPECT_EQ(d.frames[1].delay_cs, 44465);
  EXPECT_EQ(d.frames[1].width * d.frames[1].height, 1);
  EXPECT_EQ(d.frames[1].indexes[0], d.frames[1].transparent);
  EXPECT_EQ(d.frames[2].delay_cs, 100);
  const auto t = Timeline(d);
  ASSERT_EQ(t.size(), 2u);
  EXPECT_EQ(t[0].cs, 110000);
  EXPECT_EQ(TotalCs(t), 110100);

  // The stream hands delays on the same way.
  QTemporaryDir dir;
  TGIFStream stream(dir.path().toStdString());
  build([&](const std::vector<uint8_t>& px, int delay) {
    auto& f = stream.AppendFrame(fwtest::Indexed(2, 2, px, {qRgb(255, 0, 0), qRgb(0, 255, 0), qRgb(0, 0, 255),
                                                            qRgb(255, 255, 255), qRgb(9, 9, 9)}));
    f.ExtList().Add(std::make_unique<TGIFGraphicControlExtension>(f)).DelayCs = static_cast<uint16_t>(delay);
  });
  const std::string path = dir.filePath("long.gif").toStdString();
  ASSERT_TRUE(stream.WriteToFile(path, false));
  const auto streamed = fwtest::DecodeGif(ReadFile(path));
  ASSERT_TRUE(streamed.ok) << streamed.error;
  EXPECT_EQ(Timeline(streamed), t);
}

// Unchanged pixels become transparent only where that codes shorter: inside a run
// of their own colour they keep it. A wide bar that grows by a few pixels at its
// end would otherwise break each row into a transparent and a coloured part.
TEST(GifCompact, UnchangedPixelsKeepTheirColourWhereThatCodesShorter) {
  const int w = 64, h = 24;
  auto bar = [&](int end) {
    std::vector<uint8_t> px(static_cast<std::size_t>(w * h), 3);
    for (int y = 4; y < 20; ++y)
      for (int x = 8; x < end; ++x) px[static_cast<std::size_t>(y * w + x)] = (x + y) % 7 == 0 ? 1 : 0;
    return px;
  };
  TGIFImage gif, masked_everywhere;
  for (TGIFImage* g : {&gif, &masked_everywhere}) {
    AddFrame(*g, w, h, bar(40), kTable, 10);
    AddFrame(*g, w, h, bar(56), kTable, 10);
  }
  const auto before = Timeline(Decode(gif));
  gif.CompactFrames();
  EXPECT_EQ(Timeline(Decode(gif)), before);
  // What making every unchanged pixel transparent would give, for comparison.
  TGIFSubImage& f = masked_everywhere.Images()[1];
  const std::vector<uint8_t> prev = masked_everywhere.Images()[0].IndexData();
  auto& gce = *f.ControlExt();
  gce.SetTransparentOn(true);
  gce.SetTransparentIndex(4);
  for (std::size_t i = 0; i < prev.size(); ++i)
    if (f.IndexData()[i] == prev[i]) f.IndexData()[i] = 4;
  f.TrimTransparent();
  EXPECT_EQ(Timeline(Decode(masked_everywhere)), before);
  EXPECT_LT(fwtest::WriteGif(gif).size(), fwtest::WriteGif(masked_everywhere).size());
}

TEST(GifOptimize, NothingToDoWithoutFrames) {
  TGIFImage gif;
  gif.CompactFrames();
  gif.UnifyColorTables();
  EXPECT_EQ(gif.FrameCount(), 0);
  EXPECT_EQ(gif.GlobalColors().EntryCount(), 0);
}

}  // namespace
