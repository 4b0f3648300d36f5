// The batch engine's animated GIF: a TGIFStream set up for the export's quality,
// with the looping and delay extensions, and for "Best" the film (TGIFFilm) whose
// one palette is built over every picture at the end.
#pragma once

#include "app/export/batch_export.h"

namespace fw::exporter {

// Time spent in the GIF's own work, summed over an export (for the benchmarks).
struct GifTimes {
  double reducing = 0;    // colour reduction of the frames, and of the film for "Best"
  double optimising = 0;  // CompactFrames and UnifyColorTables
  double encoding = 0;    // LZW coding and writing the file
};

// Makes real animated GIFs. `times`, when given, collects where their time went.
AnimatedGifFactory RealGifFactory(GifTimes* times = nullptr);

}  // namespace fw::exporter
