// Internal to the GIF writer (and its tests and benchmarks): the buffered byte sink
// and the LZW coder of the image data. Program code uses gif_image.h.
#pragma once

#include <cstddef>
#include <cstdint>
#include <iosfwd>
#include <utility>
#include <vector>

namespace fw::gif {

// The byte sink every item writes through. Bytes are gathered in a buffer and
// handed on in large pieces, so the stream sees whole sub-blocks.
class TGIFWriter {
 public:
  explicit TGIFWriter(std::ostream& out);
  explicit TGIFWriter(std::vector<uint8_t>& out);
  ~TGIFWriter();  // does not flush: an unfinished image is not handed on
  TGIFWriter(const TGIFWriter&) = delete;
  TGIFWriter& operator=(const TGIFWriter&) = delete;

  void WriteByte(uint8_t b) {
    if (used_ == sizeof buffer_) Drain();
    buffer_[used_++] = b;
  }
  void WriteWord(uint16_t w) {  // little-endian
    WriteByte(static_cast<uint8_t>(w & 0xFF));
    WriteByte(static_cast<uint8_t>(w >> 8));
  }
  void Write(const void* data, std::size_t size);
  // Hands the buffer on; throws std::runtime_error when the stream failed.
  void Flush();

 private:
  void Drain();
  std::ostream* stream_ = nullptr;
  std::vector<uint8_t>* vector_ = nullptr;
  std::size_t used_ = 0;
  uint8_t buffer_[65536];
};

class TGIFColorMap;
struct TGIFColor;

// The signature, logical screen descriptor and global table as the header writes
// them: `version` 1 = "87a", 2 = "89a"; `bits` the table size field's exponent and
// `resolution` the colour resolution field (7 when below 0).
void SaveScreen(TGIFWriter& writer, int version, uint16_t width, uint16_t height, uint8_t back_index,
                uint8_t aspect, const TGIFColorMap& global, int bits, int resolution);

class TGIFEncoder {
 public:
  virtual ~TGIFEncoder() = default;
  // Writes the image data of one frame: the minimum code size byte, the data
  // sub-blocks, the 0x00 terminator.
  //   bitsPerPixel: the table's SizeExponent (0..8); the minimum code size is
  //                 max(bitsPerPixel, 2);
  //   colorLimit:   every index must lie below it, else GIFException
  //                 "Color not in color table" (nothing of this frame is written).
  virtual void Encode(TGIFWriter& writer, const uint8_t* indexes, std::size_t count,
                      int bitsPerPixel, int colorLimit) = 0;
};

// Variable-length-code LZW as GIF decoders expect it: a clear code first; width
// grows when the next free code no longer fits, checked after every written code
// other than a clear code; the highest assigned code is 4094, after which the next
// miss writes its prefix and a clear code (both at 12 bits) and the coder restarts
// at m + 1 bits. Codes are packed least significant bit first into sub-blocks of
// 255 bytes.
// The colours a lossy coding may swap: the frame's active table and how far a
// written colour may lie from the pixel's own.
struct TLossyColors {
  const TGIFColor* colors = nullptr;  // the table, `count` entries
  int count = 0;
  int threshold = 0;    // largest distance sqrt(dR^2 + dG^2 + dB^2) accepted
  int transparent = -1; // the frame's transparent index, -1 without: never swapped
};

class TLZWEncoder : public TGIFEncoder {
 public:
  TLZWEncoder();
  ~TLZWEncoder() override;
  void Encode(TGIFWriter& writer, const uint8_t* indexes, std::size_t count, int bitsPerPixel,
              int colorLimit) override;
  // Lossy coding: the current string grows by a pixel also when the dictionary
  // holds it with an index whose colour lies within `lossy.threshold` of the
  // pixel's (the nearest such one), so runs that differ by a little noise become
  // one code. Every decoded pixel stays within the threshold of its own colour; a
  // transparent pixel stays transparent and no other pixel becomes transparent.
  // The stream is plain GIF LZW; a threshold of 0 only swaps entries of equal
  // colour. Throws as Encode does.
  void EncodeLossy(TGIFWriter& writer, const uint8_t* indexes, std::size_t count, int bitsPerPixel,
                   int colorLimit, const TLossyColors& lossy);

  // When true, Encode does not clear a full dictionary at once: it goes on with
  // the strings it holds, at 12 bits, and clears only once they serve clearly worse
  // than when it filled (a long gradient or a page of text reuses them for a long
  // way). Decoders read such a stream as usual. Off by default.
  bool DeferClear = false;
  // Whether the last Encode filled the dictionary: only then can DeferClear change
  // its codes.
  bool Filled() const { return filled_; }

 private:
  bool filled_ = false;
  // Open addressing over (prefix code << 8 | index); each slot holds the key in its
  // high 20 bits and the code in its low 12. Sized for a load factor below one half
  // at the largest dictionary (4,089 entries).
  static constexpr unsigned kHashBits = 13;
  std::vector<uint32_t> hash_;
  // Per code, the entry most recently made from it: (index << 16 | code). Flat
  // areas repeat the same extensions, and this answers them with one load instead
  // of a hash probe; the hash stays the authority.
  std::vector<uint32_t> recent_;
  // Lossy coding: each code's last index and its children as a list (first child,
  // next sibling), which the near matches walk.
  std::vector<uint8_t> suffix_;
  std::vector<uint16_t> child_, sibling_;
  std::vector<std::pair<unsigned, std::size_t>> stack_;
  std::pair<unsigned, std::size_t> Furthest(unsigned start, std::size_t at, const uint8_t* indexes, std::size_t count,
                                            const TLossyColors& lossy, long limit, int& budget);
};

}  // namespace fw::gif
