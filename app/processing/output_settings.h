// OutputSettings: the output size, its lock, the resize filter and the colour effect,
// as the main window's output controls hold them. One instance lives in the
// session for the whole run; nothing of it is saved.
#pragma once

#include <cstdint>
#include <string>

namespace fw::processing {

inline constexpr int32_t kMaxOutputSide = 10000;

struct OutputSettings {
  int32_t output_width = 0;   // 0..kMaxOutputSide, the width box's value
  int32_t output_height = 0;  // 0..kMaxOutputSide
  int32_t size_choice = 0;    // 0 "Original Size", 1 "User-defined"
  bool proportion_locked = true;
  double proportion_ratio = 0.0;  // width / height; 0 before the first movie
  int32_t resize_filter = 1;      // 0 "Smooth", 1 "Sharpen", 2 "Sawtooth"
  std::string colour_effect = "None";
};

}  // namespace fw::processing
