// Video frames for test movies, encoded with libavcodec's own encoders: what a movie's
// VideoFrame tags carry for Sorenson H.263 (`flv1`), screen video (`flashsv`) and
// H.264 (`h264`), and the movie that plays them.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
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
// comes (no reordering). For `h264` they are the AVC packets a movie carries: first
// the decoder's configuration, then one per picture. Empty when the encoder is
// missing or refuses.
std::vector<Bytes> EncodeVideo(const std::string& codec, const std::vector<VideoPicture>& pictures,
                               int keyframe_every);
// The same for `count` pictures made one at a time, for long or large videos.
std::vector<Bytes> EncodeVideo(const std::string& codec, size_t count,
                               const std::function<VideoPicture(size_t)>& picture, int keyframe_every);

// A movie of one video stream, character 1: root frame n carries video frame n and
// shows it through the placement's ratio, as authoring tools write it.
struct VideoMovie {
  uint8_t codec = 2;  // as DefineVideoStream numbers them: 2 Sorenson H.263 .. 7 H.264
  std::vector<Bytes> packets;
  uint16_t w = 64, h = 48;  // the size the stream declares
  int stage_w = 64, stage_h = 48;
  double frame_rate = 24;
  uint8_t deblocking = 0;
  bool smoothing = false;
  Matrix matrix;
  std::optional<CxForm> cxform;
  bool mask = false;  // a mask over the stage's left half, its top 32 pixels
};
Bytes BuildVideoMovie(const VideoMovie& v);

}  // namespace fwtest
