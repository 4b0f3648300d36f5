// The batch engine's real pieces: the render player (the widget-free player
// operations), the per-picture steps over the work image (grab, resize, colour
// effect, still writers) and the animated GIF (TGIFImage with its reduction,
// optimisation and writer, in export_gif.h). The export dialog and framewell-cli plug these into
// BatchExport; tests plug in fakes instead.
#pragma once

#include <memory>
#include <utility>

#include "app/export/batch_export.h"
#include "app/export/export_gif.h"
#include "app/export/still_writers.h"
#include "app/movie/flash_player.h"
#include "app/processing/colour_effects.h"
#include "app/processing/work_image.h"

namespace fw::exporter {

class RenderPlayer : public ExportPlayer {
 public:
  explicit RenderPlayer(movie::FlashPlayerCore& player) : player_(player) {}
  int32_t TotalFrames() override { return player_.TotalFrames(); }
  int32_t CurrentFrame() override { return player_.CurrentFrame(); }
  void GotoFrame(int32_t frame) override { player_.GotoFrame(frame); }
  void Play() override { player_.Play(); }
  double FrameRate() override { return player_.FrameRate(); }

 private:
  movie::FlashPlayerCore& player_;
};

// Times spent in each step, summed over an export (for the benchmarks).
struct StepTimes {
  double drawing = 0, resizing = 0, effects = 0, writing = 0;  // seconds
};

class WorkImageSteps : public PictureSteps {
 public:
  // `image` is the work image: it keeps its save parameters from one export to the
  // next, as the writers expect.
  WorkImageSteps(movie::FlashPlayerCore& player, processing::WorkImage& image) : player_(player), image_(image) {}
  void GrabFrame(const processing::PictureRecipe& recipe) override;
  void ResizeToOutput(const processing::PictureRecipe& recipe) override;
  void ApplyColourEffect(const processing::PictureRecipe& recipe) override;
  void WriteStill(const std::string& path, int32_t output_format, const ExportSettings& settings) override;
  QImage Picture() override { return image_.Picture(); }
  std::string TakeWarning() override { return std::exchange(warning_, {}); }

  // Seeds "Noise" (tests); by default it draws from the process-wide source.
  void SetNoise(processing::NoiseSource* noise) { noise_ = noise; }
  const StepTimes& times() const { return times_; }
  // What the last still write could not do exactly as asked (for example a TIFF
  // compression the depth cannot hold); empty when it wrote as asked.
  const std::string& last_write_note() const { return last_note_; }

 private:
  movie::FlashPlayerCore& player_;
  processing::WorkImage& image_;
  processing::NoiseSource* noise_ = nullptr;
  StepTimes times_;
  std::string last_note_;
  std::string warning_;
};

}  // namespace fw::exporter
