#include "app/processing/colour_effects.h"

#include <algorithm>
#include <random>

#include "app/processing/palette.h"

namespace fw::processing {

NoiseSource::NoiseSource() {
  std::random_device entropy;
  state_ = (static_cast<uint64_t>(entropy()) << 32) ^ entropy();
}

namespace {

inline uint8_t ClampByte(int v) { return static_cast<uint8_t>(v < 0 ? 0 : (v > 255 ? 255 : v)); }

// bits() makes the picture's data its own (a shared picture is copied first) and
// gives null when that copy cannot be had; every effect checks it before writing.
bool Usable(QImage& picture) {
  return !picture.isNull() && picture.format() == QImage::Format_RGB888 && picture.bits() != nullptr;
}

// Runs `table` over every byte of every row (the effects that treat the three
// channels alike and each pixel alone).
void MapBytes(QImage& picture, const uint8_t (&table)[256]) {
  const size_t len = static_cast<size_t>(picture.width()) * 3;
  for (int y = 0; y < picture.height(); ++y) {
    uint8_t* row = picture.scanLine(y);
    for (size_t i = 0; i < len; ++i) row[i] = table[row[i]];
  }
}

// One diagonal pass of distance d, in place: rows from the bottom up, each from left
// to right, so the two lower neighbours are read with the values this pass has
// already written and the two upper ones with their old values. `combine` gets the
// pixel's own channel value and the sum of its four diagonal neighbours.
template <typename Combine>
void DiagonalPass(QImage& picture, int d, Combine combine) {
  const int w = picture.width(), h = picture.height();
  for (int y = h - 1; y >= 0; --y) {
    const uint8_t* above = picture.constScanLine(std::max(y - d, 0));
    const uint8_t* below = picture.constScanLine(std::min(y + d, h - 1));
    uint8_t* row = picture.scanLine(y);
    for (int x = 0; x < w; ++x) {
      const size_t l = static_cast<size_t>(std::max(x - d, 0)) * 3;
      const size_t r = static_cast<size_t>(std::min(x + d, w - 1)) * 3;
      uint8_t* p = row + static_cast<size_t>(x) * 3;
      for (size_t c = 0; c < 3; ++c) {
        int sum = above[l + c] + above[r + c] + below[l + c] + below[r + c];
        p[c] = combine(p[c], sum);
      }
    }
  }
}

NoiseSource& SharedNoise() {
  static NoiseSource source;
  return source;
}

}  // namespace

void GrayScaleEffect(QImage& picture) {
  if (!Usable(picture)) return;
  const int w = picture.width();
  for (int y = 0; y < picture.height(); ++y) {
    uint8_t* p = picture.scanLine(y);
    for (int x = 0; x < w; ++x, p += 3) {
      const uint8_t g = static_cast<uint8_t>((21 * p[0] + 71 * p[1] + 8 * p[2]) / 100);
      p[0] = p[1] = p[2] = g;
    }
  }
}

void EmbossEffect(QImage& picture) {
  if (!Usable(picture)) return;
  const size_t len = static_cast<size_t>(picture.width()) * 3;
  for (int y = 0; y < picture.height(); ++y) {
    uint8_t* row = picture.scanLine(y);
    // Left to right, so the right neighbour still holds its value from before.
    for (size_t i = 0; i + 3 < len; ++i) row[i] = static_cast<uint8_t>((row[i + 3] + 255 - row[i]) / 2);
    row[len - 3] = row[len - 2] = row[len - 1] = 127;
  }
}

void InvertEffect(QImage& picture) {
  if (!Usable(picture)) return;
  uint8_t table[256];
  for (int v = 0; v < 256; ++v) table[v] = static_cast<uint8_t>(255 - v);
  MapBytes(picture, table);
}

void BlurEffect(QImage& picture) {
  if (!Usable(picture)) return;
  for (int d = 1; d <= 3; ++d) {
    DiagonalPass(picture, d, [](int, int sum) { return static_cast<uint8_t>(sum / 4); });
  }
}

void SharpenEffect(QImage& picture) {
  if (!Usable(picture)) return;
  // Division by -6 truncates toward zero, as the integer division of the source
  // arithmetic does; only then is the value clamped.
  DiagonalPass(picture, 1, [](int own, int sum) { return ClampByte((-10 * own + sum) / -6); });
}

void NoiseEffect(QImage& picture, NoiseSource& noise) {
  if (!Usable(picture)) return;
  const int w = picture.width();
  for (int y = 0; y < picture.height(); ++y) {
    uint8_t* p = picture.scanLine(y);
    for (int x = 0; x < w; ++x, p += 3) {
      const int n = noise.Next();
      p[0] = ClampByte(p[0] + n);
      p[1] = ClampByte(p[1] + n);
      p[2] = ClampByte(p[2] + n);
    }
  }
}

void BrightenEffect(QImage& picture) {
  if (!Usable(picture)) return;
  // The picture screen-blended with itself: 255 - (255 - a)(255 - b) div 256, a = b.
  uint8_t table[256];
  for (int v = 0; v < 256; ++v) table[v] = static_cast<uint8_t>(255 - (255 - v) * (255 - v) / 256);
  MapBytes(picture, table);
}

void ChannelEffect(QImage& picture, int keep) {
  if (!Usable(picture)) return;
  const int w = picture.width();
  for (int y = 0; y < picture.height(); ++y) {
    uint8_t* p = picture.scanLine(y);
    for (int x = 0; x < w; ++x, p += 3) {
      for (int c = 0; c < 3; ++c) {
        if (c != keep) p[c] = 0;
      }
    }
  }
}

void ApplyColourEffect(WorkImage& image, std::string_view effect, NoiseSource* noise) {
  static constexpr std::string_view kKnown[] = {"Black/White", "GrayScale", "Emboss", "Invert",
                                                "Blur",        "Sharpen",   "Noise",  "Brighten",
                                                "Red",         "Green",     "Blue"};
  if (std::find(std::begin(kKnown), std::end(kKnown), effect) == std::end(kKnown)) return;
  if (image.IsNull()) return;
  if (effect == "Black/White") {
    image.AssignIndexed(ReduceToBlackWhite(image.RgbCopy(), false));
    return;
  }
  // The effects run on the picture itself: they keep its size and 24-bit format, so
  // working on a copy and drawing it back would give the same pixels.
  QImage& picture = image.RgbPicture();
  if (effect == "GrayScale") GrayScaleEffect(picture);
  else if (effect == "Emboss") EmbossEffect(picture);
  else if (effect == "Invert") InvertEffect(picture);
  else if (effect == "Blur") BlurEffect(picture);
  else if (effect == "Sharpen") SharpenEffect(picture);
  else if (effect == "Noise") NoiseEffect(picture, noise ? *noise : SharedNoise());
  else if (effect == "Brighten") BrightenEffect(picture);
  else if (effect == "Red") ChannelEffect(picture, 0);
  else if (effect == "Green") ChannelEffect(picture, 1);
  else if (effect == "Blue") ChannelEffect(picture, 2);
}

}  // namespace fw::processing
