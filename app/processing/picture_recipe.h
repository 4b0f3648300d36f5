// How every picture of an export or a capture is made from a grabbed frame: the
// output size the player draws at, the resize filter and the colour effect. The
// output settings hold one, an export round embeds a copy, and the picture steps
// and the capture take it whole.
#pragma once

#include <cstdint>
#include <string>

#include "app/processing/resample.h"

namespace fw::processing {

struct PictureRecipe {
  int32_t output_width = 0;   // 0..kMaxOutputSide, the width box's value
  int32_t output_height = 0;  // 0..kMaxOutputSide, the height box's value
  int32_t resize_filter = 1;  // 0 "Smooth", 1 "Sharpen", 2 "Sawtooth"
  std::string colour_effect = "None";

  // The filter of resize_filter; a value outside the list resizes as "Sharpen",
  // the list's start choice.
  ResizeFilter Filter() const {
    return resize_filter >= 0 && resize_filter <= 2 ? static_cast<ResizeFilter>(resize_filter) : ResizeFilter::kSharpen;
  }

  const PictureRecipe& Recipe() const { return *this; }
  PictureRecipe& Recipe() { return *this; }
  bool operator==(const PictureRecipe&) const = default;
};

}  // namespace fw::processing
