/*
 * Carries out the per-picture steps on the shared work image, each timed by a StepTimer into its
 * own StepTimes field for the length of the call.
 */
#include "app/export/export_pieces.h"

#include <stdexcept>

#include "app/export/step_timer.h"
#include "app/processing/resample.h"
#include "swf/player.h"

namespace fw::exporter {

void WorkImageSteps::GrabFrame(const processing::PictureRecipe& recipe) {
  StepTimer t(&times_.drawing);
  const int32_t width = recipe.output_width, height = recipe.output_height;
  // A zero or negative size, such as 0 x 480, is refused before the player is resized.
  if (width < 1 || height < 1)
    throw processing::PictureError("output size " + std::to_string(width) + " x " + std::to_string(height) +
                                   " holds no picture");
  player_.SetSize(QSize(width, height));
  image_.Assign(player_.Grab(QSize(width, height)));
  if (player_.engine()) {
    // An empty note leaves any earlier warning waiting for TakeWarning.
    if (std::string note = player_.engine()->LastPictureNote(); !note.empty()) warning_ = std::move(note);
  }
}

void WorkImageSteps::ResizeToOutput(const processing::PictureRecipe& recipe) {
  StepTimer t(&times_.resizing);
  processing::ResizeToOutput(image_, recipe.output_width, recipe.output_height, recipe.Filter());
}

void WorkImageSteps::ApplyColourEffect(const processing::PictureRecipe& recipe) {
  StepTimer t(&times_.effects);
  processing::ApplyColourEffect(image_, recipe.colour_effect, noise_);
}

void WorkImageSteps::WriteStill(const std::string& path, int32_t output_format, const ExportSettings& settings) {
  StepTimer t(&times_.writing);
  last_note_ = SaveStill(image_, output_format, settings, path).note;
}

}  // namespace fw::exporter
