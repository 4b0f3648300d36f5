// Indexed pictures from 24-bit ones, through the GIF engine's ReduceToIndexed: the
// black-and-white conversions and the 16- and 256-colour palettes that the colour
// effect and the still writers need, as QImages (Format_Indexed8).
#pragma once

#include <QImage>

namespace fw::processing {

// Every pixel black (index 0) or white (index 1) by its luminance 77R + 150G + 29B,
// above 32512 being white; with `stucki` the error is diffused (Stucki), else each
// pixel is mapped alone. The colour table is exactly {black, white}.
QImage ReduceToBlackWhite(const QImage& picture, bool stucki);

// A palette of 2^palette_bits colours (1..8) chosen by the octree quantizer, each
// pixel mapped to its nearest entry without dithering. The colour table has exactly
// 2^palette_bits entries, unused ones black.
QImage ReduceToPalette(const QImage& picture, int palette_bits);

}  // namespace fw::processing
