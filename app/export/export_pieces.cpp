#include "app/export/export_pieces.h"

#include <chrono>
#include <stdexcept>

#include "app/processing/resample.h"

namespace fw::exporter {

namespace {

using Clock = std::chrono::steady_clock;

// Adds the time until it goes out of scope to `sink`.
class Timer {
 public:
  explicit Timer(double* sink) : sink_(sink), start_(Clock::now()) {}
  ~Timer() {
    if (sink_) *sink_ += std::chrono::duration<double>(Clock::now() - start_).count();
  }

 private:
  double* sink_;
  Clock::time_point start_;
};

}  // namespace

void WorkImageSteps::GrabFrame(int32_t width, int32_t height) {
  Timer t(&times_.drawing);
  if (width < 1 || height < 1)
    throw processing::PictureError("output size " + std::to_string(width) + " x " + std::to_string(height) +
                                   " holds no picture");
  player_.SetSize(QSize(width, height));
  image_.Assign(player_.Grab(QSize(width, height)));
}

void WorkImageSteps::ResizeToOutput(int32_t width, int32_t height, int32_t resize_filter) {
  Timer t(&times_.resizing);
  auto filter = resize_filter >= 0 && resize_filter <= 2 ? static_cast<processing::ResizeFilter>(resize_filter)
                                                          : processing::ResizeFilter::kSharpen;
  processing::ResizeToOutput(image_, width, height, filter);
}

void WorkImageSteps::ApplyColourEffect(const std::string& colour_effect) {
  Timer t(&times_.effects);
  processing::ApplyColourEffect(image_, colour_effect, noise_);
}

void WorkImageSteps::WriteStill(const std::string& path, int32_t output_format, const ExportSettings& settings) {
  Timer t(&times_.writing);
  last_note_ = SaveStill(image_, output_format, settings, path).note;
}



}  // namespace fw::exporter
