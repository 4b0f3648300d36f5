// Lossy LZW: read back with giflib, every pixel within the threshold of its own
// colour, transparent pixels exactly where they were, smaller files as N grows.
#include <gtest/gtest.h>

#include <cmath>
#include <sstream>

#include "app/gif/gif_image.h"
#include "app/gif/gif_lzw.h"
#include "tests/gif/gif_decode.h"
#include "tests/gif/gif_test_util.h"

namespace {

using namespace fw::gif;

// A 64-entry table of dark-to-light greens with small steps, so that neighbours
// lie within a lossy threshold of each other, and one far colour.
std::vector<TGIFColor> Ramp() {
  std::vector<TGIFColor> t;
  for (int i = 0; i < 63; ++i) t.push_back({static_cast<uint8_t>(i), static_cast<uint8_t>(60 + 3 * i), 40});
  t.push_back({255, 0, 255});
  return t;
}

// A gradient with noise of a few steps: what lossy coding is for. Index 63 (far
// from the rest) sprinkled in, and `transparent` in a block when not -1.
std::vector<uint8_t> NoisyGradient(int w, int h, int transparent) {
  std::vector<uint8_t> px(static_cast<std::size_t>(w * h));
  const std::vector<uint8_t> noise = fwtest::Noise(px.size(), 5, 77);
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) {
      const std::size_t i = static_cast<std::size_t>(y * w + x);
      px[i] = static_cast<uint8_t>(std::clamp(x * 60 / w + noise[i] - 2, 0, 62));
      if ((x * 7 + y * 13) % 97 == 0) px[i] = 63;
      if (transparent >= 0 && x >= w / 3 && x < w / 2 && y >= h / 4 && y < h / 2) px[i] = static_cast<uint8_t>(transparent);
      if (transparent >= 0 && (x + y) % 11 == 0) px[i] = static_cast<uint8_t>(transparent);
    }
  return px;
}

std::vector<uint8_t> Written(int lossy, int w, int h, const std::vector<uint8_t>& px, int transparent) {
  TGIFImage gif;
  gif.Lossy = lossy;
  auto& f = gif.Images().Add(std::make_unique<TGIFSubImage>(gif));
  f.SetPixels(static_cast<uint16_t>(w), static_cast<uint16_t>(h), px);
  const std::vector<TGIFColor> table = Ramp();
  f.LocalColors().Assign(table.data(), static_cast<int>(table.size()));
  if (transparent >= 0) {
    auto& gce = f.ExtList().Add(std::make_unique<TGIFGraphicControlExtension>(f));
    gce.SetTransparentOn(true);
    gce.SetTransparentIndex(static_cast<uint8_t>(transparent));
  }
  return fwtest::WriteGif(gif);
}

struct LossyCase {
  int lossy;
  int transparent;  // -1: none
};

class LossyCoding : public ::testing::TestWithParam<LossyCase> {};

// Every decoded pixel lies within the threshold of its own colour; a transparent
// pixel decodes transparent, and no other pixel does.
TEST_P(LossyCoding, ErrorStaysWithinTheThreshold) {
  const LossyCase& c = GetParam();
  const int w = 120, h = 70;
  const std::vector<uint8_t> px = NoisyGradient(w, h, c.transparent);
  const fwtest::DecodedGif d = fwtest::DecodeGif(Written(c.lossy, w, h, px, c.transparent));
  ASSERT_TRUE(d.ok) << d.error;
  ASSERT_EQ(d.frames.size(), 1u);
  const auto& f = d.frames[0];
  ASSERT_EQ(f.indexes.size(), px.size());
  const std::vector<TGIFColor> table = Ramp();
  const double limit = LossyThreshold(c.lossy);
  double worst = 0;
  std::size_t changed = 0;
  for (std::size_t i = 0; i < px.size(); ++i) {
    const bool was_transparent = px[i] == c.transparent;
    ASSERT_EQ(f.indexes[i] == c.transparent, was_transparent) << "pixel " << i;
    if (was_transparent) continue;
    const TGIFColor& a = table[px[i]];
    const TGIFColor& b = table.at(f.indexes[i]);
    const double dist = std::hypot(a.Red - b.Red, a.Green - b.Green, a.Blue - b.Blue);
    worst = std::max(worst, dist);
    changed += f.indexes[i] != px[i];
  }
  EXPECT_LE(worst, limit);
  EXPECT_GT(changed, px.size() / 20) << "the lossy coder swapped next to nothing";
}

INSTANTIATE_TEST_SUITE_P(Thresholds, LossyCoding,
                         ::testing::Values(LossyCase{20, -1}, LossyCase{80, -1}, LossyCase{200, -1},
                                           LossyCase{80, 30}, LossyCase{200, 0}),
                         [](const auto& info) {
                           return "n" + std::to_string(info.param.lossy) +
                                  (info.param.transparent >= 0 ? "_t" + std::to_string(info.param.transparent) : "");
                         });

// Off by default: the image codes exactly as it always did. On: the file shrinks as
// N grows, and by a good part at the common settings.
TEST(LossyCoding, OffByDefaultAndSmallerAsNGrows) {
  EXPECT_EQ(TGIFImage().Lossy, 0);
  EXPECT_EQ(LossyThreshold(0), 0);
  EXPECT_EQ(LossyThreshold(-5), 0);
  const int w = 200, h = 120;
  const std::vector<uint8_t> px = NoisyGradient(w, h, -1);
  const std::vector<uint8_t> exact = Written(0, w, h, px, -1);
  const fwtest::DecodedGif d = fwtest::DecodeGif(exact);
  ASSERT_TRUE(d.ok) << d.error;
  EXPECT_EQ(d.frames.at(0).indexes, px);
  std::size_t previous = exact.size();
  for (int n : {10, 20, 40, 80, 120, 200}) {
    const std::size_t size = Written(n, w, h, px, -1).size();
    EXPECT_LE(size, previous) << "N = " << n;
    previous = size;
  }
  EXPECT_LT(Written(80, w, h, px, -1).size(), exact.size() * 3 / 4);
}

// Lossy coding never makes a frame larger than exact coding, whatever the picture:
// where following near strings would cost more codes than it saves, the exact
// codes are written.
TEST(LossyCoding, NeverLargerThanExact) {
  const int w = 160, h = 90;
  const std::size_t n = static_cast<std::size_t>(w * h);
  std::vector<uint8_t> random = fwtest::Noise(n, 63, 5);
  std::vector<uint8_t> near_pairs(n), repeating(n), flat(n, 7);
  const std::vector<uint8_t> coin = fwtest::Noise(n, 2, 9);
  for (std::size_t i = 0; i < n; ++i) {
    near_pairs[i] = static_cast<uint8_t>(2 * ((i / 5) % 31) + coin[i]);
    repeating[i] = static_cast<uint8_t>((i * 7) % 61);
  }
  const struct {
    const char* name;
    std::vector<uint8_t> px;
  } pictures[] = {{"noisy gradient", NoisyGradient(w, h, -1)},
                  {"random entries", random},
                  {"runs of two near entries", near_pairs},
                  {"repeating pattern", repeating},
                  {"flat", flat}};
  for (const auto& p : pictures) {
    const std::size_t exact = Written(0, w, h, p.px, -1).size();
    for (int lossy : {4, 20, 40, 80, 200, 1000}) {
      const std::vector<uint8_t> bytes = Written(lossy, w, h, p.px, -1);
      EXPECT_LE(bytes.size(), exact) << p.name << ", N = " << lossy;
      EXPECT_TRUE(fwtest::DecodeGif(bytes).ok) << p.name << ", N = " << lossy;
    }
  }
}

// Keeping a full dictionary: on pictures whose codes fill it, giflib reads the
// stream back to the very indexes, the frame is never longer than with the classic
// clear, and a picture that keeps repeating what filled it (a page of text lines, a
// long gradient) codes shorter; a picture that never fills it codes the same.
TEST(FullDictionary, KeptWhileItServes) {
  const struct {
    const char* name;
    int w, h;
    std::vector<uint8_t> (*make)(int w, int h);
    bool shorter;
  } cases[] = {
      {"lines of text", 600, 300,
       [](int w, int h) {
         std::vector<uint8_t> px(static_cast<std::size_t>(w * h), 0);
         for (int y = 0; y < h; ++y)
           for (int x = 0; x < w; ++x)
             if (y % 12 < 8 && (x * 31 + (y % 12) * 17 + (x / 7) * 5) % 11 < 3)
               px[static_cast<std::size_t>(y * w + x)] = static_cast<uint8_t>(1 + (x + y) % 4);
         return px;
       },
       true},
      {"noisy gradient", 300, 200, [](int w, int h) { return NoisyGradient(w, h, -1); }, false},
      {"small flat", 40, 30, [](int w, int h) { return std::vector<uint8_t>(static_cast<std::size_t>(w * h), 3); },
       false},
  };
  for (const auto& c : cases) {
    const std::vector<uint8_t> px = c.make(c.w, c.h);
    std::vector<uint8_t> sizes[2];
    for (bool keep : {false, true}) {
      TGIFImage gif;
      gif.KeepFullDictionary = keep;
      auto& f = gif.Images().Add(std::make_unique<TGIFSubImage>(gif));
      f.SetPixels(static_cast<uint16_t>(c.w), static_cast<uint16_t>(c.h), px);
      const std::vector<TGIFColor> table = Ramp();
      f.LocalColors().Assign(table.data(), static_cast<int>(table.size()));
      sizes[keep] = fwtest::WriteGif(gif);
      const fwtest::DecodedGif d = fwtest::DecodeGif(sizes[keep]);
      ASSERT_TRUE(d.ok) << c.name << ": " << d.error;
      EXPECT_EQ(d.frames.at(0).indexes, px) << c.name;
    }
    EXPECT_LE(sizes[1].size(), sizes[0].size()) << c.name;
    if (c.shorter) {
      EXPECT_LT(sizes[1].size(), sizes[0].size()) << c.name;
    }
  }
}

// With nothing near enough to swap (a threshold below the smallest step between
// distinct colours), the lossy coder writes the very code stream of the exact one:
// long inputs pass the 4094-code reset, narrow and wide code sizes alike.
TEST(LossyCoding, NothingToSwapGivesTheExactCodeStream) {
  for (int bits : {2, 5, 8}) {
    const int colours = 1 << bits;
    std::vector<TGIFColor> table;
    for (int i = 0; i < colours; ++i) table.push_back({static_cast<uint8_t>(i * 255 / colours), 0, static_cast<uint8_t>(i % 2 * 200)});
    const std::vector<uint8_t> px = fwtest::Noise(30000, colours, static_cast<uint32_t>(bits));
    std::vector<uint8_t> exact, lossy;
    {
      TGIFWriter w(exact);
      TLZWEncoder().Encode(w, px.data(), px.size(), bits, colours);
      w.Flush();
    }
    {
      TGIFWriter w(lossy);
      TLZWEncoder().EncodeLossy(w, px.data(), px.size(), bits, colours, TLossyColors{table.data(), colours, 0, -1});
      w.Flush();
    }
    EXPECT_EQ(lossy, exact) << bits << " bits";
  }
}

}  // namespace
