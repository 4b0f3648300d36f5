// A long movie exported as an animated GIF in every quality holds a few pictures,
// not the whole film: the memory the export adds stays under a ceiling that a
// film kept in memory (90 MB of frames, 270 MB of "Best" pictures) would pass.
#include <gtest/gtest.h>

#include <QImage>
#include <malloc.h>
#if defined(__SANITIZE_ADDRESS__)
extern "C" size_t __sanitizer_get_current_allocated_bytes();  // the sanitizer runtime's
#endif
#include <fstream>
#include <sstream>

#include "app/export/export_pieces.h"
#include "tests/export/export_fakes.h"
#include "tests/gif/gif_decode.h"
#include "tests/support/swf_builder.h"

using namespace fwtest;
using namespace fw::exporter;

namespace {

constexpr int kTw = 20;
constexpr int kFrames = 3000;
constexpr int kWidth = 200, kHeight = 150;
constexpr int64_t kCeilingBytes = int64_t{64} << 20;

// A bar that moves on every frame (wrapping at the right edge) over two colours,
// and a square that changes colour every seventh frame: no two neighbours alike.
Bytes LongMovie() {
  MovieBuilder movie;
  movie.size_px(kWidth, kHeight).frame_rate(30);
  TagStream& t = movie.tags();
  t.background(240, 240, 230);
  ShapeBuilder half;
  half.set_styles(-1, half.add_solid_fill({40, 80, 160, 255}), -1);
  half.rect(0, kHeight / 2 * kTw, kWidth * kTw, kHeight / 2 * kTw);
  t.define_shape(1, half);
  ShapeBuilder bar;
  bar.set_styles(-1, bar.add_solid_fill({220, 40, 40, 255}), -1);
  bar.rect(0, 0, 6 * kTw, kHeight * kTw);
  t.define_shape(2, bar);
  for (int c = 0; c < 8; ++c) {
    ShapeBuilder sq;
    sq.set_styles(-1, sq.add_solid_fill({static_cast<uint8_t>(c * 30), 200, static_cast<uint8_t>(255 - c * 30), 255}),
                  -1);
    sq.rect(10 * kTw, 10 * kTw, 30 * kTw, 30 * kTw);
    t.define_shape(static_cast<uint16_t>(10 + c), sq);
  }
  Place p;
  p.depth = 1, p.character = 1;
  t.place(p);
  for (int f = 0; f < kFrames; ++f) {
    Place b;
    b.depth = 2;
    b.move = f > 0;
    if (f == 0) b.character = 2;
    b.matrix = Matrix::translate(((f * 7) % (kWidth - 6)) * kTw, 0);
    t.place(b);
    if (f % 7 == 0) {
      if (f > 0) t.remove(3);
      Place s;
      s.depth = 3;
      s.character = static_cast<uint16_t>(10 + (f / 7) % 8);
      t.place(s);
    }
    t.show_frame();
  }
  t.end();
  return movie.build();
}

// Bytes the program has allocated now (freed memory a sanitizer holds back does not
// count).
int64_t AllocatedBytes() {
#if defined(__SANITIZE_ADDRESS__)
  return static_cast<int64_t>(__sanitizer_get_current_allocated_bytes());
#else
  const struct mallinfo2 m = mallinfo2();
  return static_cast<int64_t>(m.uordblks + m.hblkhd);
#endif
}

}  // namespace

class LongExport : public ::testing::TestWithParam<GifQuality> {};

TEST_P(LongExport, MemoryDoesNotGrowWithTheFilm) {
  QTemporaryDir tmp;
  const std::string dir = tmp.path().toStdString();
  fw::movie::FlashPlayerCore player;
  fw::processing::WorkImage image;
  RenderPlayer render{player};
  WorkImageSteps steps{player, image};
  FakePlayer unused{1};
  ScriptedCaller caller{unused};
  fw::movie::MovieState movie;
  BatchExport engine{movie, render, steps, RealGifFactory(), caller};
  movie.movie_path = dir + "/long.swf";
  write_file(movie.movie_path, LongMovie());
  player.SetMovie(QString::fromStdString(movie.movie_path));
  ASSERT_EQ(player.TotalFrames(), kFrames);
  movie.movie_width = kWidth, movie.movie_height = kHeight;
  movie.end_frame = movie.max_frame = movie.last_frame = player.TotalFrames() - 1;
  caller.settings.output_width = kWidth, caller.settings.output_height = kHeight;
  caller.settings.settings.output_format = kAnimatedGif;
  caller.settings.settings.gif_quality = GetParam();
  player.GotoFrame(0);
  player.StopPlay();

  // Sampled whenever the engine lets messages run: in every round, between the
  // film's pictures and around the writing.
  const int64_t before = AllocatedBytes();
  int64_t peak = before;
  caller.on_messages = [&](int) { peak = std::max(peak, AllocatedBytes()); };
  ExportReport r = engine.Run();
  peak = std::max(peak, AllocatedBytes());
  ASSERT_EQ(r.files.size(), 1u);
  EXPECT_EQ(r.pictures, kFrames - 1);
  EXPECT_LT(peak - before, kCeilingBytes) << "the export added " << ((peak - before) >> 20) << " MiB";

  std::ifstream f(r.files[0], std::ios::binary);
  std::string bytes((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
  DecodedGif g = DecodeGif(std::vector<uint8_t>(bytes.begin(), bytes.end()));
  ASSERT_TRUE(g.ok) << g.error;
  EXPECT_EQ(g.width, kWidth);
  EXPECT_EQ(g.height, kHeight);
  EXPECT_EQ(g.frames.size(), static_cast<size_t>(kFrames - 1));  // every frame differs from the one before
}

INSTANTIATE_TEST_SUITE_P(Qualities, LongExport,
                         ::testing::Values(GifQuality::kGeneral, GifQuality::kGood, GifQuality::kBest),
                         [](const auto& info) {
                           return std::string(info.param == GifQuality::kGeneral ? "General"
                                              : info.param == GifQuality::kGood  ? "Good"
                                                                                 : "Best");
                         });
