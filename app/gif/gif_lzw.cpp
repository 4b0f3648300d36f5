#include "app/gif/gif_lzw.h"

#include <algorithm>
#include <cstring>
#include <ostream>
#include <stdexcept>

#include "app/gif/gif_image.h"

namespace fw::gif {

TGIFWriter::TGIFWriter(std::ostream& out) : stream_(&out) {}
TGIFWriter::TGIFWriter(std::vector<uint8_t>& out) : vector_(&out) {}
TGIFWriter::~TGIFWriter() = default;

void TGIFWriter::Write(const void* data, std::size_t size) {
  const auto* p = static_cast<const uint8_t*>(data);
  while (size > 0) {
    if (used_ == sizeof buffer_) Drain();
    std::size_t n = std::min(size, sizeof buffer_ - used_);
    std::memcpy(buffer_ + used_, p, n);
    used_ += n;
    p += n;
    size -= n;
  }
}

void TGIFWriter::Drain() {
  if (used_ == 0) return;
  if (vector_) {
    vector_->insert(vector_->end(), buffer_, buffer_ + used_);
  } else {
    stream_->write(reinterpret_cast<const char*>(buffer_), static_cast<std::streamsize>(used_));
    if (!*stream_) throw std::runtime_error("Cannot write the GIF data to its stream");
  }
  used_ = 0;
}

void TGIFWriter::Flush() {
  Drain();
  if (stream_) {
    stream_->flush();
    if (!*stream_) throw std::runtime_error("Cannot write the GIF data to its stream");
  }
}

namespace {

constexpr uint32_t kEmptySlot = 0xFFFFFFFFu;  // key 0xFFFFF never occurs: prefixes stop at 4094
constexpr unsigned kLastCode = 4094;          // highest code ever assigned
constexpr unsigned kMaxWidth = 12;

// Gathers coded bytes into 255-byte sub-blocks, each written with its length in
// front as soon as it is full.
class BlockPacker {
 public:
  explicit BlockPacker(TGIFWriter& w) : writer_(w) {}

  void Put(unsigned code, unsigned width) {
    acc_ |= static_cast<uint64_t>(code) << bits_;
    bits_ += width;
    while (bits_ >= 8) {
      Byte(static_cast<uint8_t>(acc_));
      acc_ >>= 8;
      bits_ -= 8;
    }
  }
  // Pads the last bits to a byte, writes the last (short) block and the terminator.
  void Finish() {
    if (bits_ > 0) Byte(static_cast<uint8_t>(acc_));
    acc_ = 0;
    bits_ = 0;
    if (used_ > 0) {
      block_[0] = static_cast<uint8_t>(used_);
      writer_.Write(block_, used_ + 1);
      used_ = 0;
    }
    writer_.WriteByte(0);
  }

 private:
  void Byte(uint8_t b) {
    block_[1 + used_++] = b;
    if (used_ == 255) {
      block_[0] = 255;
      writer_.Write(block_, 256);
      used_ = 0;
    }
  }

  TGIFWriter& writer_;
  uint64_t acc_ = 0;
  unsigned bits_ = 0;
  unsigned used_ = 0;
  uint8_t block_[256];
};

inline uint32_t HashOf(uint32_t key) { return (key * 2654435761u) >> (32 - 13); }

}  // namespace

TLZWEncoder::TLZWEncoder() : hash_(std::size_t{1} << kHashBits, kEmptySlot), recent_(4096, kEmptySlot) {}
TLZWEncoder::~TLZWEncoder() = default;

void TLZWEncoder::Encode(TGIFWriter& writer, const uint8_t* indexes, std::size_t count,
                         int bitsPerPixel, int colorLimit) {
  // Checked before anything of the frame is written; an index byte can never reach
  // 256, so a full table needs no look at the pixels.
  if (colorLimit < 256) {
    const uint8_t limit = static_cast<uint8_t>(std::max(colorLimit, 0));
    uint8_t worst = 0;
    for (std::size_t i = 0; i < count; ++i) worst = std::max(worst, indexes[i]);
    if (count > 0 && worst >= limit) throw GIFException("Color not in color table");
  }

  const unsigned m = static_cast<unsigned>(std::clamp(bitsPerPixel, 2, 8));
  writer.WriteByte(static_cast<uint8_t>(m));

  const unsigned clear = 1u << m;
  const unsigned eoi = clear + 1;
  unsigned width = m + 1;
  unsigned next = clear + 2;
  const uint32_t mask = (1u << kHashBits) - 1;
  uint32_t* table = hash_.data();
  uint32_t* recent = recent_.data();
  std::fill(hash_.begin(), hash_.end(), kEmptySlot);
  std::fill(recent_.begin(), recent_.end(), kEmptySlot);

  BlockPacker out(writer);
  out.Put(clear, width);
  if (count == 0) {
    out.Put(eoi, width);
    out.Finish();
    return;
  }

  unsigned prefix = indexes[0];
  for (std::size_t i = 1; i < count; ++i) {
    const unsigned p = indexes[i];
    const uint32_t hint = recent[prefix];
    if ((hint >> 16) == p) {
      prefix = hint & 0xFFFF;
      continue;
    }
    const uint32_t key = (static_cast<uint32_t>(prefix) << 8) | p;
    uint32_t h = HashOf(key);
    uint32_t slot;
    while ((slot = table[h]) != kEmptySlot) {
      if ((slot >> 12) == key) break;
      h = (h + 1) & mask;
    }
    if (slot != kEmptySlot) {
      prefix = slot & 0xFFF;
      continue;
    }
    out.Put(prefix, width);
    // Checked after the code is written and before this step's entry is added,
    // which is the moment decoders widen their reads.
    if (next > (1u << width) - 1 && width < kMaxWidth) ++width;
    prefix = p;
    if (next > kLastCode) {
      out.Put(clear, width);
      width = m + 1;
      next = clear + 2;
      std::fill(hash_.begin(), hash_.end(), kEmptySlot);
      std::fill(recent_.begin(), recent_.end(), kEmptySlot);
    } else {
      table[h] = (key << 12) | next;
      recent[key >> 8] = (p << 16) | next;
      ++next;
    }
  }
  out.Put(prefix, width);
  if (next > (1u << width) - 1 && width < kMaxWidth) ++width;
  out.Put(eoi, width);
  out.Finish();
}

}  // namespace fw::gif
