// The demo movie shipped in samples/: made by code so it can be regenerated.
#pragma once

#include "tests/support/swf_builder.h"

namespace fwsamples {

// 550 x 400, 60 frames at 24 fps: a ball on a wave path changing hue, a spinning
// rounded square, and a row of bouncing dots.
fwtest::Bytes demo_movie();

}  // namespace fwsamples
