// The twelve colour effects an export can give every picture, with their exact
// integer arithmetic. The effect is chosen by its name, as the effects panel shows
// it; ApplyColourEffect runs the one named on the work image in place.
#pragma once

#include <array>
#include <cstdint>
#include <string_view>

#include <QImage>

#include "app/processing/work_image.h"

namespace fw::processing {

// The names by the tag of their panel button, 0..11.
inline constexpr std::array<std::string_view, 12> kColourEffectNames = {
    "None", "Black/White", "GrayScale", "Emboss", "Invert", "Blur",
    "Sharpen", "Noise", "Brighten", "Red", "Green", "Blue"};

// The random numbers of "Noise": one integer in -25..24 per pixel, uniform. A seeded
// source gives the same picture every time (for tests); the default one is seeded
// from the system's entropy.
class NoiseSource {
 public:
  NoiseSource();
  explicit NoiseSource(uint64_t seed) : state_(seed) {}
  int Next() {
    // splitmix64: cheap per pixel and well mixed; multiply-shift then maps its top
    // 32 bits onto 0..49 with a bias below 1e-8.
    uint64_t z = (state_ += 0x9E3779B97F4A7C15ull);
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
    z ^= z >> 31;
    return static_cast<int>(((z >> 32) * 50u) >> 32) - 25;
  }

 private:
  uint64_t state_;
};

// Runs the effect named `effect` on the work image: "Black/White", "GrayScale",
// "Emboss", "Invert", "Blur", "Sharpen", "Noise", "Brighten", "Red", "Green",
// "Blue", compared exactly and case-sensitively; "None" and any other text change
// nothing. An indexed picture is made 24-bit first; "Black/White" leaves an indexed
// picture of two colours (black 0, white 1). `noise` is used by "Noise" only; null
// takes a process-wide source. Throws PictureError when memory runs out.
void ApplyColourEffect(WorkImage& image, std::string_view effect, NoiseSource* noise = nullptr);

// The single effects on a 24-bit picture (Format_RGB888), in place. An empty
// picture is left alone.
void GrayScaleEffect(QImage& picture);
void EmbossEffect(QImage& picture);
void InvertEffect(QImage& picture);
void BlurEffect(QImage& picture);
void SharpenEffect(QImage& picture);
void NoiseEffect(QImage& picture, NoiseSource& noise);
void BrightenEffect(QImage& picture);
// Keeps channel `keep` (0 red, 1 green, 2 blue) and sets the other two to 0.
void ChannelEffect(QImage& picture, int keep);

}  // namespace fw::processing
