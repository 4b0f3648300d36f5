// Video frames for test movies, encoded with libavcodec's own encoders: what a movie's
// VideoFrame tags carry for Sorenson H.263 (`flv1`) and screen video (`flashsv`).
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "tests/support/swf_builder.h"

namespace fwtest {

// One picture: `w` x `h` pixels, 0xRRGGBB each, row by row.
struct VideoPicture {
  int w = 0, h = 0;
  std::vector<uint32_t> rgb;
  static VideoPicture Solid(int w, int h, uint32_t rgb) { return {w, h, std::vector<uint32_t>(size_t(w) * h, rgb)}; }
};

// The packets of `pictures` encoded by libavcodec's encoder of the codec named `codec`, a keyframe every
// `keyframe_every` pictures (the first is always one), each picture given as it
// comes (no reordering). Empty when the encoder is missing or refuses.
std::vector<Bytes> EncodeVideo(const std::string& codec, const std::vector<VideoPicture>& pictures,
                               int keyframe_every);
// The same for `count` pictures made one at a time, for long or large videos.
std::vector<Bytes> EncodeVideo(const std::string& codec, size_t count,
                               const std::function<VideoPicture(size_t)>& picture, int keyframe_every);

}  // namespace fwtest
