#include "app/export/export_pieces.h"

#include <stdexcept>

#include "app/export/step_timer.h"
#include "app/processing/resample.h"
#include "swf/player.h"

namespace fw::exporter {

void WorkImageSteps::GrabFrame(int32_t width, int32_t height) {
  StepTimer t(&times_.drawing);
  if (width < 1 || height < 1)
    throw processing::PictureError("output size " + std::to_string(width) + " x " + std::to_string(height) +
                                   " holds no picture");
  player_.SetSize(QSize(width, height));
  image_.Assign(player_.Grab(QSize(width, height)));
  if (player_.engine() && player_.engine()->LastPictureCut())
    warning_ = "drawn in part: the movie asks for more drawing than one picture may take";
  else if (player_.engine() && player_.engine()->LastPictureDamaged())
    warning_ = "drawn in part: a character of the movie is damaged";
}

void WorkImageSteps::ResizeToOutput(int32_t width, int32_t height, int32_t resize_filter) {
  StepTimer t(&times_.resizing);
  auto filter = resize_filter >= 0 && resize_filter <= 2 ? static_cast<processing::ResizeFilter>(resize_filter)
                                                          : processing::ResizeFilter::kSharpen;
  processing::ResizeToOutput(image_, width, height, filter);
}

void WorkImageSteps::ApplyColourEffect(const std::string& colour_effect) {
  StepTimer t(&times_.effects);
  processing::ApplyColourEffect(image_, colour_effect, noise_);
}

void WorkImageSteps::WriteStill(const std::string& path, int32_t output_format, const ExportSettings& settings) {
  StepTimer t(&times_.writing);
  last_note_ = SaveStill(image_, output_format, settings, path).note;
}

}  // namespace fw::exporter
