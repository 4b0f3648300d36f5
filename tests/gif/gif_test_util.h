// Small helpers shared by the GIF tests.
#pragma once

#include <QImage>

#include <cstdint>
#include <sstream>
#include <string>
#include <vector>

#include "app/gif/gif_image.h"

namespace fwtest {

// Serializes through WriteToStream into a string buffer and copies each char as one byte; any
// exception from the writer passes through.
inline std::vector<uint8_t> WriteGif(const fw::gif::TGIFImage& gif) {
  std::ostringstream out;
  gif.WriteToStream(out);
  const std::string s = out.str();
  return {s.begin(), s.end()};
}

// "21 F9 04" -> bytes; text in quotes is taken literally: "\"GIF\" 38".
inline std::vector<uint8_t> Hex(const std::string& text) {
  std::vector<uint8_t> out;
  for (std::size_t i = 0; i < text.size();) {
    char c = text[i];
    if (c == ' ') {
      ++i;
    } else if (c == '"') {
      // Characters between the quotes go out as their own byte values, so "GIF" gives 47 49 46,
      // and scanning resumes after the closing quote.
      std::size_t end = text.find('"', i + 1);
      for (std::size_t k = i + 1; k < end; ++k) out.push_back(static_cast<uint8_t>(text[k]));
      i = end + 1;
    } else {
      // Any other token is read as exactly two hex digits, e.g. "F9" becomes 249.
      out.push_back(static_cast<uint8_t>(std::stoi(text.substr(i, 2), nullptr, 16)));
      i += 2;
    }
  }
  return out;
}

inline std::string ToHex(const std::vector<uint8_t>& bytes) {
  std::string s;
  char buf[4];
  for (uint8_t b : bytes) {
    // Two digits, a space and the terminator fill the four-byte buffer; {0x21, 0xF9} becomes "21
    // F9 ".
    std::snprintf(buf, sizeof buf, "%02X ", b);
    s += buf;
  }
  return s;
}

// An indexed picture with the given table and indexes (row-major, no padding).
inline QImage Indexed(int w, int h, const std::vector<uint8_t>& idx, const std::vector<QRgb>& table) {
  QImage img(w, h, QImage::Format_Indexed8);
  img.setColorTable(QList<QRgb>(table.begin(), table.end()));
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) img.scanLine(y)[x] = idx[static_cast<std::size_t>(y * w + x)];
  return img;
}

inline std::vector<QRgb> Gray(int n) {
  std::vector<QRgb> t;
  for (int i = 0; i < n; ++i) t.push_back(qRgb(i, i, i));
  return t;
}

// Deterministic pseudo-random bytes below `limit`.
inline std::vector<uint8_t> Noise(std::size_t n, int limit, uint32_t seed = 12345) {
  std::vector<uint8_t> v(n);
  for (auto& b : v) {
    seed = seed * 1664525u + 1013904223u;
    // Taking the high bits avoids the short cycles of this generator's low bits; the same seed
    // always yields the same sequence.
    b = static_cast<uint8_t>((seed >> 16) % static_cast<uint32_t>(limit));
  }
  return v;
}

}  // namespace fwtest
