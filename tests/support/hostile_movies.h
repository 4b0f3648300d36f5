// Small movies that ask for a great deal of work: the cases an audit of the engine
// found, rebuilt with the movie builder. Tests bound their time; benchmarks measure
// it.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "tests/support/swf_builder.h"

namespace fwtest {

struct HostileMovie {
  std::string name;
  std::function<Bytes()> make;  // builds the movie (some take a while to build)
};

// One shape of `edges` straight edges (a zig-zag band), placed once.
Bytes ManyEdgeShapeMovie(int edges);
// The same shape defined but never placed: a small square is all the movie shows.
Bytes UnusedManyEdgeShapeMovie(int edges);
// A mask of `mask_edges` edges over `objects` small shapes.
Bytes DetailedMaskMovie(int mask_edges, int objects);
// A shape whose clipped bitmap fill reaches thousands of pixels past the bitmap's
// edges, placed `placements` times.
Bytes PaddedBitmapMovie(int placements);
// An 8 x 4096 bitmap placed `placements` times under `transforms` colour transforms
// taken in turn (0: each placement under its own).
Bytes TintedBitmapMovie(int placements, int transforms = 0);
// A sprite of `depth` nested levels, each placing the level below `fan` times.
Bytes SpriteFanMovie(int depth, int fan);
// A morph shape of `edges` edges placed `placements` times at different ratios.
Bytes ManyMorphsMovie(int edges, int placements);

// A movie that shows a red square in its first frame, then holds a tag of `zeros`
// zero bytes (a code no player reads) before its End: compressed with the signature's
// method ("CWS" or "ZWS"), a few hundred KB that inflate to as much as `zeros`.
Bytes DecompressionBombMovie(const std::string& signature, uint64_t zeros);
// One frame with a square placed once, then moved `moves` times by PlaceObject2.
Bytes PlacementBombMovie(int moves);

// All of them at the sizes the audit used (or the largest the engine accepts).
std::vector<HostileMovie> HostileMovies();

}  // namespace fwtest
