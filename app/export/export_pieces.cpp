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

exporting::DepthColors DepthFrom(DepthChoice d) {
  switch (d) {
    case DepthChoice::kMonochrome: return exporting::DepthColors::kMonochrome;
    case DepthChoice::k256: return exporting::DepthColors::k256;
    case DepthChoice::k24: break;
  }
  return exporting::DepthColors::k24;
}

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
  last_note_ = exporting::SaveStill(image_, output_format, StillOptionsFrom(settings), path).note;
}

exporting::StillFormatOptions StillOptionsFrom(const ExportSettings& s) {
  exporting::StillFormatOptions o;
  o.jpeg_quality = s.jpeg_quality;
  switch (s.bmp_colors) {
    case BmpColors::kBlackWhite: o.bmp_colors = exporting::BmpColors::kBlackWhite; break;
    case BmpColors::kBlackWhiteDithering: o.bmp_colors = exporting::BmpColors::kBlackWhiteDithering; break;
    case BmpColors::k16: o.bmp_colors = exporting::BmpColors::k16; break;
    case BmpColors::k256: o.bmp_colors = exporting::BmpColors::k256; break;
    case BmpColors::k24: o.bmp_colors = exporting::BmpColors::k24; break;
  }
  o.tga_colors = DepthFrom(s.tga_colors);
  o.tga_compression = s.tga_compression;
  o.tiff_colors = DepthFrom(s.tiff_colors);
  o.tiff_compression = static_cast<processing::TiffCompression>(static_cast<int32_t>(s.tiff_compression));
  o.ico_size = s.ico_size;
  switch (s.ico_colors) {
    case IcoColors::k16: o.ico_colors = exporting::IcoColors::k16; break;
    case IcoColors::k256: o.ico_colors = exporting::IcoColors::k256; break;
    case IcoColors::k16M: o.ico_colors = exporting::IcoColors::k16M; break;
  }
  o.ico_transparent = s.ico_transparent;
  o.ico_transparent_color = qRgb(s.ico_transparent_color.r, s.ico_transparent_color.g, s.ico_transparent_color.b);
  return o;
}


}  // namespace fw::exporter
