#include "app/processing/capture.h"

#include <string>

#include "app/processing/resample.h"

namespace fw::processing {

void GrabForCapture(movie::FlashPlayerCore& render_player, int frame, const PictureRecipe& recipe, WorkImage& image) {
  const int w = recipe.output_width;
  const int h = recipe.output_height;
  if (w < 1 || h < 1) {
    throw PictureError("A picture of " + std::to_string(w) + " x " + std::to_string(h) +
                       " pixels cannot be captured: set an output size of at least 1 x 1");
  }
  // The player draws the whole movie at exactly the output size.
  render_player.Zoom(0);
  render_player.SetScaleMode(0);
  render_player.SetSize(QSize(w, h));
  render_player.GotoFrame(frame);
  image.Assign(render_player.Grab(QSize(w, h)));
  // Always one resampling, even at the same size: "Smooth" softens a capture a
  // little where an export at the movie's size is left alone.
  ResizeToOutput(image, w, h, recipe.Filter());
}

}  // namespace fw::processing
