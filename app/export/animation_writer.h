// The animations beside GIF: animated WebP (libwebp's animation encoder), animated
// PNG, H.264 in MP4 and VP9 in WebM (FFmpeg's libavcodec and libavformat). Each
// takes the export's pictures one at a time with how long each is shown, and
// streams them into a temporary file beside the target, so an export holds a few
// pictures whatever its length; Finish puts the complete file in place of the
// target, and a writer dropped before that leaves the target as it was.
//
// Timing: the pictures' lengths are summed exactly (frame_clock.h) and the total
// rounded to the format's unit, so the file lasts as long as its pictures say.
// Lengths below 1/100 s are shown for 1/100 s, the shortest a viewer keeps.
//
// APNG is written by FFmpeg's muxer, which stores a film of one picture as a plain
// PNG.
//
// Size: the first picture's size is the film's; a later picture of another size is
// cut or padded to it at its top left. The video formats need even sizes: an odd
// width or height gets one more column or row of black (transparent for a
// transparent WebM), never a stretched picture.
#pragma once

#include <QImage>
#include <cstdint>
#include <memory>
#include <string>

#include "app/export/frame_clock.h"

namespace fw::exporter {

struct AnimationOptions {
  int32_t format = 0;  // kWebp, kApng, kMp4 or kWebm (export_settings.h)
  bool loop = true;    // WebP and APNG: play for ever, else once
  bool webp_lossless = true;
  int32_t webp_quality = 75;  // 0..100
  int32_t video_crf = -1;     // -1: 23 for H.264, 32 for VP9
  bool alpha = false;         // keep the pictures' transparency (WebP, APNG, WebM)
};

class AnimationWriter {
 public:
  virtual ~AnimationWriter() = default;
  // Adds a picture shown for `length`. Throws std::runtime_error when the encoder or
  // the file fails.
  virtual void AddFrame(const QImage& picture, Fraction length) = 0;
  virtual int32_t FrameCount() const = 0;
  // Completes the file and puts it in place of the target.
  virtual void Finish() = 0;
};

// A writer for `target`; its temporary file is made at once (FileSystemError when the
// folder takes no files). Throws std::invalid_argument for a format that is not one
// of these animations.
std::unique_ptr<AnimationWriter> OpenAnimation(const std::string& target, const AnimationOptions& options);

}  // namespace fw::exporter
