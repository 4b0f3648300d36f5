// Pieces the still writers share: little-endian byte output, the picture at the
// depth the save parameters ask for, and the atomic hand-over to the file.
#pragma once

#include <QImage>

#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

#include "app/export/still_writers.h"

namespace fw::exporter::detail {

class ByteSink {
 public:
  explicit ByteSink(std::vector<uint8_t>& out) : out_(out) {}
  void U8(unsigned v) { out_.push_back(static_cast<uint8_t>(v)); }
  void U16(unsigned v) {
    U8(v & 0xFF);
    U8((v >> 8) & 0xFF);
  }
  void U32(uint32_t v) {
    U16(v & 0xFFFF);
    U16(v >> 16);
  }
  void Bytes(const void* p, size_t n) {
    const auto* b = static_cast<const uint8_t*>(p);
    out_.insert(out_.end(), b, b + n);
  }
  void Zeros(size_t n) { out_.insert(out_.end(), n, 0); }
  size_t Size() const { return out_.size(); }

 private:
  std::vector<uint8_t>& out_;
};

// Colour depths a writer can be asked for.
enum class Depth { kBlackWhite, kPalette16, kPalette256, kRgb24 };

// The depth of (bits per sample, samples per pixel); other pairings throw
// StillWriteError naming `format`.
Depth DepthOf(const WorkImage& image, const char* format);

// The work image's picture at `depth`: Format_RGB888 for kRgb24, otherwise
// Format_Indexed8 whose colour table has at most 2, 16 or 256 entries (for
// kBlackWhite exactly {black, white}). Throws PictureError for an empty picture.
QImage PictureAtDepth(const WorkImage& image, Depth depth);

// Writes `bytes` to `path`, replacing it only when everything is written.
void WriteAtomically(const std::string& path, const std::vector<uint8_t>& bytes);

// Largest side a writer accepts, so that header fields and sizes cannot overflow.
inline constexpr int kMaxSide = 65535;
void CheckSize(const QImage& picture, const char* format, int max_side = kMaxSide);

}  // namespace fw::exporter::detail
