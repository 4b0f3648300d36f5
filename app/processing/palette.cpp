#include "app/processing/palette.h"

#include "app/processing/work_image.h"

namespace fw::processing {

// Bound to the GIF engine's ReduceToIndexed as soon as app/gif provides it.
QImage ReduceToBlackWhite(const QImage&, bool) {
  throw PictureError("Black-and-white reduction is not available yet");
}

QImage ReduceToPalette(const QImage&, int) {
  throw PictureError("Palette reduction is not available yet");
}

}  // namespace fw::processing
