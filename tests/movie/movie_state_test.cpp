/*
 * Checks the movie state's start values, how the picture count rounds, and how a twips rectangle
 * becomes a pixel size, including fallbacks and extreme input.
 */
#include <gtest/gtest.h>

#include "app/movie/movie_state.h"

using namespace fw::movie;

TEST(MovieState, StartValues) {
  MovieState s;
  EXPECT_TRUE(s.movie_path.empty());
  EXPECT_EQ(s.movie_width, 0);
  EXPECT_EQ(s.movie_height, 0);
  EXPECT_EQ(s.last_frame + s.start_frame + s.end_frame + s.max_frame + s.cur_frame, 0);
  EXPECT_EQ(s.pic_count, 0);
  EXPECT_FALSE(s.player_ready);
  // The frame fields must be 64-bit and the count and sizes 32-bit, checked at compile time.
  static_assert(sizeof(s.last_frame) == 8 && sizeof(s.pic_count) == 4 && sizeof(s.movie_width) == 4);
}

TEST(MovieState, PictureCountRoundsTiesToEven) {
  struct Case {
    int64_t start, end;
    double step;
    int32_t count;
  } cases[] = {
      {0, 99, 1, 99}, {0, 9, 2, 4} /* 4.5 -> 4 */, {0, 10, 4, 2} /* 2.5 -> 2 */, {0, 6, 4, 2} /* 1.5 -> 2 */,
      {0, 7, 2, 4} /* 3.5 -> 4 */, {10, 5, 1, -5}, {0, 0, 1, 0}, {0, 801, 2, 400} /* 400.5 */, {0, 803, 2, 402},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << c.start << ".." << c.end << " step " << c.step);
    // A reversed range gives a negative count, as 10..5 step 1 gives -5.
    EXPECT_EQ(PictureCount(c.start, c.end, c.step), c.count);
  }
}

TEST(MovieState, SizeFromRectangleFallsBackBelowOnePixel) {
  EXPECT_EQ(MovieSizeFromRect({0, 0, 11000, 8000}).width, 550);
  // 19 twips truncate to 0 pixels, so the fallback width 478 applies.
  EXPECT_EQ(MovieSizeFromRect({0, 0, 19, 8000}).width, 478);
  EXPECT_EQ(MovieSizeFromRect({100, 0, 0, 8000}).width, 478);  // reversed edges
  // Extreme edges from a hostile header neither overflow nor go below 1.
  auto s = MovieSizeFromRect({INT32_MIN, INT32_MIN, INT32_MAX, INT32_MAX});
  // The span 4294967295 twips, taken in a wider type, over 20 truncates to 214748364.
  EXPECT_EQ(s.width, 214748364);
  EXPECT_EQ(s.height, 214748364);
}
