#include "app/movie/movie_state.h"

#include <cfenv>
#include <cmath>

namespace fw::movie {

PixelSize MovieSizeFromRect(const TwipsRect& r) {
  // Computed in 64 bits: a hostile header can hold edges 2^31 apart.
  int64_t w = (static_cast<int64_t>(r.right) - r.left) / 20;
  int64_t h = (static_cast<int64_t>(r.bottom) - r.top) / 20;
  PixelSize s;
  s.width = w < 1 ? kDefaultMovieWidth : static_cast<int32_t>(w);
  s.height = h < 1 ? kDefaultMovieHeight : static_cast<int32_t>(h);
  return s;
}

int64_t RoundHalfEven(long double v) {
  // nearbyint follows the current rounding mode, which is to-nearest-even unless
  // someone changed it; say so explicitly rather than rely on it.
  int old = std::fegetround();
  std::fesetround(FE_TONEAREST);
  long double r = std::nearbyintl(v);
  std::fesetround(old);
  return static_cast<int64_t>(r);
}

int32_t PictureCount(int64_t start_frame, int64_t end_frame, double step) {
  long double q = static_cast<long double>(end_frame - start_frame) / step;
  return static_cast<int32_t>(RoundHalfEven(q));
}

}  // namespace fw::movie
