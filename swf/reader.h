// Bounds-checked reading of the little-endian and bit-packed fields SWF data is made
// of. Reading past the end never touches memory outside the buffer: it sets the
// error flag and yields zeros, so a parser can read a whole record and then decide
// once whether it was complete.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace fw::swf {

class Reader {
 public:
  Reader() = default;
  Reader(const uint8_t* data, size_t size) : data_(data), size_(size) {}

  size_t pos() const { return pos_; }
  size_t size() const { return size_; }
  size_t remaining() const { return pos_ < size_ ? size_ - pos_ : 0; }
  bool error() const { return error_; }
  bool at_end() const { return pos_ >= size_; }
  const uint8_t* data() const { return data_; }
  const uint8_t* here() const { return data_ + (pos_ < size_ ? pos_ : size_); }

  void align() { bit_count_ = 0; }

  uint8_t u8() {
    align();
    if (pos_ >= size_) {
      error_ = true;
      return 0;
    }
    return data_[pos_++];
  }
  uint16_t u16() {
    uint16_t lo = u8();
    return static_cast<uint16_t>(lo | (u8() << 8));
  }
  int16_t s16() { return static_cast<int16_t>(u16()); }
  uint32_t u32() {
    uint32_t lo = u16();
    return lo | (static_cast<uint32_t>(u16()) << 16);
  }
  int32_t s32() { return static_cast<int32_t>(u32()); }
  // 8.8 and 16.16 fixed point.
  double fixed8() { return s16() / 256.0; }
  double fixed16() { return s32() / 65536.0; }

  // Encoded 32-bit unsigned as ActionScript 3 and DefineSceneAndFrameLabelData store it.
  uint32_t encoded_u32() {
    uint32_t v = 0;
    for (int i = 0; i < 5; ++i) {
      uint8_t b = u8();
      v |= static_cast<uint32_t>(b & 0x7f) << (7 * i);
      if (!(b & 0x80)) break;
    }
    return v;
  }

  uint32_t ub(int n) {
    // A byte's worth of bits at a time: shapes of millions of edges are read here.
    uint32_t v = 0;
    while (n > 0) {
      if (bit_count_ == 0) {
        if (pos_ >= size_) {
          // The bits past the end read as zeros after those that were there.
          error_ = true;
          return n >= 32 ? 0 : v << n;
        }
        bit_buf_ = data_[pos_++];
        bit_count_ = 8;
      }
      const int take = n < bit_count_ ? n : bit_count_;
      bit_count_ -= take;
      v = (v << take) | ((bit_buf_ >> bit_count_) & ((1u << take) - 1));
      n -= take;
    }
    return v;
  }
  int32_t sb(int n) {
    if (n <= 0) return 0;
    uint32_t v = ub(n);
    if (n < 32 && (v & (1u << (n - 1)))) v |= ~0u << n;
    return static_cast<int32_t>(v);
  }
  double fb(int n) { return sb(n) / 65536.0; }

  // Zero-terminated string; an unterminated one ends at the buffer's end.
  std::string str() {
    align();
    std::string s;
    while (pos_ < size_ && data_[pos_] != 0) s.push_back(static_cast<char>(data_[pos_++]));
    if (pos_ < size_)
      ++pos_;
    else
      error_ = true;
    return s;
  }

  void skip(size_t n) {
    align();
    if (n > remaining()) {
      pos_ = size_;
      error_ = true;
      return;
    }
    pos_ += n;
  }
  // A sub-reader over the next n bytes (clipped to what remains); advances past them.
  Reader sub(size_t n) {
    align();
    if (n > remaining()) {
      error_ = true;
      n = remaining();
    }
    Reader r(data_ + pos_, n);
    pos_ += n;
    return r;
  }
  void seek(size_t p) {
    align();
    pos_ = p <= size_ ? p : size_;
  }

 private:
  const uint8_t* data_ = nullptr;
  size_t size_ = 0;
  size_t pos_ = 0;
  uint32_t bit_buf_ = 0;
  int bit_count_ = 0;
  bool error_ = false;
};

}  // namespace fw::swf
