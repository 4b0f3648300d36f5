// Embedded video (DefineVideoStream and its VideoFrame tags), decoded with FFmpeg's
// libavcodec: Sorenson H.263, screen video 1 and 2, On2 VP6 with and without alpha,
// and H.264.
//
// Decoding is stateful: an inter frame needs the frames before it back to the last
// keyframe. A VideoDecoder keeps that state for one player from picture to picture,
// so playing on decodes one frame per picture and a jump decodes from the last
// keyframe at or before the frame shown. The caller pays for every frame decoded
// out of its picture's budget of video pixels; a picture whose budget runs out shows
// the last frame decoded, and the next picture goes on from there.
#pragma once

#include <QImage>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>

#include "swf/movie.h"

namespace fw::swf {

// Whether a VideoFrame packet of `codec` decodes without the frames before it, read
// from its header. A packet too short to say is not a keyframe.
bool IsVideoKeyframe(uint8_t codec, const uint8_t* data, size_t size);

class VideoDecoder {
 public:
  explicit VideoDecoder(const VideoDef& def);
  ~VideoDecoder();
  VideoDecoder(const VideoDecoder&) = delete;
  VideoDecoder& operator=(const VideoDecoder&) = delete;

  // The picture of frame `n`: the last frame the stream holds at or before it, as
  // far as it decodes (premultiplied ARGB, at the size the stream codes; null when
  // nothing could be decoded yet). `spend` is asked for the pixels of each frame
  // before it is decoded; when it refuses, decoding stops and `cut` is set. A frame
  // that does not decode sets `damaged` and leaves the picture of the last one that
  // did.
  QImage FrameAt(int n, const std::function<bool(int64_t)>& spend, bool& damaged, bool& cut);

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

}  // namespace fw::swf
