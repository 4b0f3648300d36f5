// Reads GIF bytes back with giflib, the independent decoder the writer is checked
// against, into plain values the tests compare with what was written.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace fwtest {

struct DecodedColor {
  int r = 0, g = 0, b = 0;
  friend bool operator==(const DecodedColor&, const DecodedColor&) = default;
};

struct DecodedFrame {
  int left = 0, top = 0, width = 0, height = 0;
  std::vector<uint8_t> indexes;
  std::vector<DecodedColor> local_colors;  // as stored (padded size)
  bool has_control = false;
  int delay_cs = 0;
  int disposal = 0;
  int transparent = -1;  // -1: none
  bool has_loop = false;
  int loop_count = -1;
};

struct DecodedGif {
  bool ok = false;
  std::string error;
  std::string version;  // "87a" / "89a"
  int width = 0, height = 0;
  std::vector<DecodedColor> global_colors;  // as stored
  bool global_sorted = false;
  std::vector<DecodedFrame> frames;
};

DecodedGif DecodeGif(const std::vector<uint8_t>& bytes);

}  // namespace fwtest

namespace fwtest {
// A one-frame GIF of `indexes` made by giflib's encoder (EGifPutLine), with a local
// table of 2^bits grey entries. Empty on failure.
std::vector<uint8_t> GiflibEncode(int width, int height, const std::vector<uint8_t>& indexes, int bits);
}  // namespace fwtest

namespace fwtest {
constexpr uint32_t kNothingShown = 0xFFFFFFFFu;
// The picture on the screen after each frame (0xRRGGBB per pixel of the logical
// screen, kNothingShown where no frame has drawn), one per frame: transparent pixels
// show what was there, disposal 2 clears the frame's rectangle and 3 restores it.
std::vector<std::vector<uint32_t>> ShownPictures(const DecodedGif& d);
}  // namespace fwtest
