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
#include "tests/support/long_movie.h"

using namespace fwtest;
using namespace fw::exporter;

namespace {

constexpr int kFrames = 3000;
constexpr int kWidth = kLongMovieWidth, kHeight = kLongMovieHeight;
constexpr int64_t kCeilingBytes = int64_t{64} << 20;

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
  write_file(movie.movie_path, LongMovie(kFrames));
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
