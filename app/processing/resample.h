// Resampling a picture to the output size with the three filters of the main
// window's "Interpolation Option for resize:" list.
//
// "Smooth" (cubic B-spline) and "Sharpen" (Lanczos-3) are separable filters that
// map pixel centres onto pixel centres; when a side shrinks, the kernel is widened
// by the reduction factor so that every source pixel contributes. Samples beyond an
// edge take the edge pixel's value. "Sawtooth" takes, for destination pixel (x, y),
// the source pixel (x * sw / dw, y * sh / dh) with the divisions truncating, and no
// filtering at all.
//
// At the same size "Sharpen" and "Sawtooth" return the picture unchanged, while
// "Smooth" softens it slightly (the B-spline weights 1/6, 4/6, 1/6).
#pragma once

#include <QImage>

#include "app/processing/work_image.h"

namespace fw::processing {

// The value is the index of the filter in the list.
enum class ResizeFilter { kSmooth = 0, kSharpen = 1, kSawtooth = 2 };

// A new 24-bit picture of width x height resampled from `source` (24-bit or
// indexed). Throws PictureError when the source is empty or a side of the output is
// below 1; the source is never changed.
QImage Resample(const QImage& source, int width, int height, ResizeFilter filter);

// Resamples the work image to output_width x output_height with `filter`. Exactly
// one resampling runs, also when the picture already has that size. An indexed
// picture becomes 24-bit. Throws PictureError (the work image then keeps its
// picture) when either size is 0 or negative, or the picture is empty.
void ResizeToOutput(WorkImage& image, int output_width, int output_height, ResizeFilter filter);

}  // namespace fw::processing
