// libFuzzer target: any bytes as a movie file. Loading must give a clear refusal or
// a movie; a movie must then go to frames, play and draw without fault, in bounded
// time and memory.
#include <QImage>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "swf/movie.h"
#include "swf/player.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::vector<uint8_t> bytes(data, data + size);
  fw::swf::LoadLimits limits;
  // Smaller caps than a real run: the fuzzer's memory limit is tighter than a user's.
  limits.max_body_bytes = 16u << 20;
  limits.max_bitmap_pixels = 1 << 20;
  limits.max_total_pixels = 1 << 22;
  limits.max_commands = 200'000;
  limits.max_shape_edges = 400'000;
  std::string error;
  auto movie = fw::swf::Movie::FromBytes(bytes, &error, limits);
  if (!movie) return 0;
  fw::swf::Player player(movie);
  QImage img(48, 36, QImage::Format_RGB32);
  player.Render(img);
  const int total = player.TotalFrames();
  player.GotoFrame(total - 1);
  player.Render(img);
  player.GotoFrame(total / 2);
  player.BeginPlay();
  for (int i = 0; i < 4; ++i) player.Tick();
  player.Render(img);
  fw::swf::RenderOptions o;
  o.scale_mode = fw::swf::ScaleMode::ExactFit;
  QImage wide(64, 16, QImage::Format_RGB32);
  player.Render(wide, o);
  // A picture format the compositor cannot read draws through one of its own.
  QImage other(40, 30, QImage::Format_ARGB32);
  player.Render(other);
  // Definitions no picture asked for are read only when asked: ask for every one, so
  // that their readers meet the input too.
  for (uint16_t id : movie->dict.Ids()) movie->Find(id);
  return 0;
}
