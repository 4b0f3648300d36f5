// The record of the one open movie: where it is, its frame size, its frames, the
// work area to export, the playhead and the picture count.
#pragma once

#include <cstdint>
#include <string>

#include "app/movie/swf_parser.h"

namespace fw::movie {

struct MovieState {
  std::string movie_path;   // empty when no movie is open or the last open failed
  int32_t movie_width = 0;  // pixels
  int32_t movie_height = 0;
  int64_t last_frame = 0;   // TotalFrames - 1; 0 marks a one-frame movie
  int64_t start_frame = 0;  // work area, frames counted from 0
  int64_t end_frame = 0;
  int64_t max_frame = 0;    // TotalFrames - 1; 0 makes an export take pictures over time
  int64_t cur_frame = 0;    // frame of the preview as last shown
  int32_t pic_count = 0;    // may be negative for a reversed work area
  bool player_ready = false;
};

// The preview panel's size, used when a header gives a frame size below 1 pixel.
inline constexpr int32_t kDefaultMovieWidth = 478;
inline constexpr int32_t kDefaultMovieHeight = 318;

struct PixelSize {
  int32_t width = 0;
  int32_t height = 0;
};

// Frame size in pixels from the header rectangle: twips div 20 (truncating toward
// zero), with sizes below 1 pixel replaced by the preview panel's.
PixelSize MovieSizeFromRect(const TwipsRect& r);

// Round to nearest with ties to even, as every count and size of the program does.
int64_t RoundHalfEven(long double v);

// Pictures an export takes in stepping mode: (end - start) / step, rounded.
int32_t PictureCount(int64_t start_frame, int64_t end_frame, double step);

}  // namespace fw::movie
