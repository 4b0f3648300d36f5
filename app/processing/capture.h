// The single-frame capture's picture: the frame the preview stands on, drawn by the
// render player at the recipe's output size and resampled once with its filter
// (always, even at the same size). The colour effect is not applied. Writing it to
// a file, with the save dialog and the overwrite question, is the export core's
// (app/export/capture_file.h).
#pragma once

#include "app/movie/flash_player.h"
#include "app/processing/picture_recipe.h"
#include "app/processing/work_image.h"

namespace fw::processing {

// Grabs frame `frame` of `render_player` at output_width x output_height into
// `image` and resamples it there once with the resize filter. Throws PictureError
// when a side of the output is 0 (nothing is drawn then and `image` keeps its
// picture).
void GrabForCapture(movie::FlashPlayerCore& render_player, int frame, const PictureRecipe& recipe, WorkImage& image);

}  // namespace fw::processing
