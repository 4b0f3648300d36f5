// The engine with the real animated GIF: every quality, looping and delays, read
// back with giflib; "Best" draws every frame from one palette of the whole film.
#include <gtest/gtest.h>

#include <set>
#include <tuple>

#include "app/export/export_gif.h"
#include "tests/export/export_fakes.h"
#include "tests/gif/gif_decode.h"

using namespace fwtest;

namespace {

std::vector<uint8_t> ReadBytes(const std::string& path) {
  std::string s = Slurp(path);
  return std::vector<uint8_t>(s.begin(), s.end());
}

// A picture with many colours that differ from frame to frame: over 256 colours in
// every frame, several thousand over the film.
void Gradient(QImage& img, int32_t frame) {
  for (int y = 0; y < img.height(); ++y)
    for (int x = 0; x < img.width(); ++x)
      img.setPixel(x, y, qRgb((frame * 50 + x * 6) & 255, (y * 8 + frame * 20) & 255, (x * y + frame * 90) & 255));
}

// Colours the frame's pixels show, from its own table or the global one.
std::set<std::tuple<int, int, int>> ShownColours(const DecodedGif& g, const DecodedFrame& f) {
  const auto& table = f.local_colors.empty() ? g.global_colors : f.local_colors;
  std::set<std::tuple<int, int, int>> out;
  for (uint8_t i : f.indexes) {
    if (i == f.transparent) continue;
    const DecodedColor& c = table.at(i);
    out.insert({c.r, c.g, c.b});
  }
  return out;
}

}  // namespace

struct GifCase {
  GifQuality quality;
  bool loop;
  const char* delay;
  int delay_cs;
};

class RealGifTable : public ::testing::TestWithParam<GifCase> {};

TEST_P(RealGifTable, ReadsBackWithGiflib) {
  const GifCase& c = GetParam();
  Rig rig(5, "intro.swf", fw::exporter::RealGifFactory());
  rig.Area(0, 4, 1);  // four pictures, frames 0..3
  rig.Format(kAnimatedGif);
  rig.caller.settings.output_width = 40;
  rig.caller.settings.output_height = 30;
  rig.caller.settings.settings.gif_quality = c.quality;
  rig.caller.settings.settings.gif_loop = c.loop;
  rig.caller.settings.settings.gif_delay = c.delay;
  rig.steps.painter = Gradient;
  ExportReport r = rig.engine.Run();
  ASSERT_EQ(r.files, std::vector<std::string>{rig.File("intro.gif")});
  EXPECT_EQ(r.pictures, 4);

  DecodedGif g = DecodeGif(ReadBytes(rig.File("intro.gif")));
  ASSERT_TRUE(g.ok) << g.error;
  EXPECT_EQ(g.version, "89a");
  EXPECT_EQ(g.width, 40);
  EXPECT_EQ(g.height, 30);
  ASSERT_EQ(g.frames.size(), 4u);
  std::set<std::tuple<int, int, int>> all;
  for (size_t i = 0; i < g.frames.size(); ++i) {
    const DecodedFrame& f = g.frames[i];
    EXPECT_EQ(f.has_loop, c.loop && i == 0) << "frame " << i;
    if (f.has_loop) {
      EXPECT_EQ(f.loop_count, 0);
    }
    EXPECT_EQ(f.delay_cs, c.delay_cs) << "frame " << i;
    auto shown = ShownColours(g, f);
    all.insert(shown.begin(), shown.end());
  }
  if (c.quality == GifQuality::kBest) {
    // Each frame keeps its own table, and all of them draw from one palette.
    for (const DecodedFrame& f : g.frames) EXPECT_FALSE(f.local_colors.empty());
    EXPECT_LE(all.size(), 256u);
    EXPECT_GT(all.size(), 100u);  // the film's colours, not a fixed palette
  } else {
    // One global table, web colours only.
    for (const DecodedFrame& f : g.frames) EXPECT_TRUE(f.local_colors.empty());
    for (const auto& [r_, g_, b_] : all) {
      EXPECT_EQ(r_ % 51, 0);
      EXPECT_EQ(g_ % 51, 0);
      EXPECT_EQ(b_ % 51, 0);
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Qualities, RealGifTable,
                         ::testing::Values(GifCase{GifQuality::kBest, true, "0.1", 10},
                                           GifCase{GifQuality::kBest, false, "0.05", 5},
                                           GifCase{GifQuality::kGeneral, true, "0.5", 50},
                                           GifCase{GifQuality::kGeneral, false, "2", 200},
                                           GifCase{GifQuality::kGood, true, "x", 10},
                                           GifCase{GifQuality::kGood, false, "0.8", 80}),
                         [](const auto& info) { return "case" + std::to_string(info.index); });
