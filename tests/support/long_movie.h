// The film of the long-export test and benchmark: a bar moving on every frame over
// two colours and a square changing colour every seventh frame, so every frame
// differs from the one before.
#pragma once

#include "tests/support/swf_builder.h"

namespace fwtest {

inline constexpr int kLongMovieWidth = 200, kLongMovieHeight = 150;

Bytes LongMovie(int frames);

}  // namespace fwtest
