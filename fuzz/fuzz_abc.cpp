// libFuzzer target: any bytes as ActionScript 3 bytecode. The input is one byte n,
// then the document class's name in n bytes, then the bytecode; it is wrapped in a
// movie of a DoABC and a SymbolClass record and three frames, which then plays.
// Reading the bytecode must refuse it or give a file; running it must stay within
// the script limits and leave the movie playing, without fault.
#include <QImage>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "swf/movie.h"
#include "swf/player.h"

namespace {

void Tag(std::vector<uint8_t>& out, uint16_t code, const std::vector<uint8_t>& body) {
  const uint32_t len = static_cast<uint32_t>(body.size());
  const uint16_t head = static_cast<uint16_t>((code << 6) | 0x3f);
  out.push_back(head & 0xff);
  out.push_back(head >> 8);
  for (int i = 0; i < 4; ++i) out.push_back(static_cast<uint8_t>(len >> (8 * i)));
  out.insert(out.end(), body.begin(), body.end());
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1) return 0;
  const size_t n = std::min<size_t>(data[0], size - 1);
  const std::string name(reinterpret_cast<const char*>(data + 1), n);
  // A 100 x 100 pixel stage: RECT of 12-bit fields 0, 2000, 0, 2000.
  std::vector<uint8_t> body{0x60, 0x00, 0x3e, 0x80, 0x00, 0x3e, 0x80};
  body.push_back(0);
  body.push_back(10);  // 10 frames a second
  body.push_back(3);
  body.push_back(0);  // 3 frames
  std::vector<uint8_t> abc{0x01, 0x00, 0x00, 0x00, 0x00};  // flags, empty name
  abc.insert(abc.end(), data + 1 + n, data + size);
  Tag(body, 82, abc);
  std::vector<uint8_t> symbols{1, 0, 0, 0};
  symbols.insert(symbols.end(), name.begin(), name.end());
  symbols.push_back(0);
  Tag(body, 76, symbols);
  for (int f = 0; f < 3; ++f) Tag(body, 1, {});
  Tag(body, 0, {});
  std::vector<uint8_t> file{'F', 'W', 'S', 10};
  const uint32_t total = static_cast<uint32_t>(body.size() + 8);
  for (int i = 0; i < 4; ++i) file.push_back(static_cast<uint8_t>(total >> (8 * i)));
  file.insert(file.end(), body.begin(), body.end());

  std::string error;
  auto movie = fw::swf::Movie::FromBytes(file, &error);
  if (!movie) return 0;
  fw::swf::Player player(movie);
  player.BeginPlay();
  for (int i = 0; i < 4; ++i) player.Tick();
  QImage img(32, 32, QImage::Format_RGB32);
  player.Render(img);
  return 0;
}
