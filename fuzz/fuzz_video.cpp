// libFuzzer target for the video path: the input is one video stream (a codec, its
// flags and its frames), put in a movie that shows frame n at root frame n. The
// movie must play forwards, jump back and forth and draw without fault, in bounded
// time and memory, whatever the frames hold.
//
// Input: byte 0 the codec (2..7 after reduction), byte 1 the deblocking and smoothing
// flags, then frames, each a 16-bit little-endian length and its bytes.
#include <QImage>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "swf/movie.h"
#include "swf/player.h"
#include "tests/support/video_frames.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 2) return 0;
  const uint8_t codec = static_cast<uint8_t>(2 + data[0] % 6);
  const uint8_t flags = data[1];
  std::vector<fwtest::Bytes> frames;
  for (size_t pos = 2; pos + 2 <= size && frames.size() < 64;) {
    const size_t len = std::min<size_t>(data[pos] | (data[pos + 1] << 8), size - pos - 2);
    frames.emplace_back(data + pos + 2, data + pos + 2 + len);
    pos += 2 + len;
  }
  if (frames.empty()) return 0;
  const fwtest::VideoMovie v{.codec = codec,
                            .packets = std::move(frames),
                            .deblocking = static_cast<uint8_t>((flags >> 1) & 7),
                            .smoothing = (flags & 1) != 0};
  fw::swf::LoadLimits limits;
  // A decoded frame at most a million pixels: the fuzzer's memory limit is tight.
  limits.max_bitmap_pixels = 1 << 20;
  std::string error;
  auto movie = fw::swf::Movie::FromBytes(fwtest::BuildVideoMovie(v), &error, limits);
  if (!movie) return 0;
  fw::swf::Player player(movie);
  QImage img(64, 48, QImage::Format_RGB32);
  const int total = player.TotalFrames();
  for (int n = 0; n < total; ++n) {
    player.GotoFrame(n);
    player.Render(img);
  }
  for (int n : {total / 2, 0, total - 1, 1}) {
    player.GotoFrame(n);
    player.Render(img);
  }
  return 0;
}
