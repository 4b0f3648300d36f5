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

constexpr unsigned kTableBits = 13;  // the encoder's hash table: 2^13 slots
inline uint32_t HashOf(uint32_t key) { return (key * 2654435761u) >> (32 - kTableBits); }
// The slot holding `key` (its place left in `h`), or the empty slot where it would go.
inline uint32_t Probe(const uint32_t* table, uint32_t key, uint32_t& h) {
  h = HashOf(key);
  uint32_t slot;
  while ((slot = table[h]) != kEmptySlot && (slot >> 12) != key) h = (h + 1) & ((1u << kTableBits) - 1);
  return slot;
}

// Checked before anything of the frame is written; an index byte can never reach
// 256, so a full table needs no look at the pixels.
void CheckLimit(const uint8_t* indexes, std::size_t count, int colorLimit) {
  if (colorLimit >= 256) return;
  const uint8_t limit = static_cast<uint8_t>(std::max(colorLimit, 0));
  uint8_t worst = 0;
  for (std::size_t i = 0; i < count; ++i) worst = std::max(worst, indexes[i]);
  if (count > 0 && worst >= limit) throw GIFException("Color not in color table");
}

constexpr uint16_t kNoCode = 0xFFFF;

// Squared distance between two entries' colours; beyond `limit` for the transparent
// index and for indexes outside the table, which only stand for themselves.
long Distance(const TLossyColors& lossy, long limit, unsigned a, unsigned b) {
  if (static_cast<int>(a) == lossy.transparent || static_cast<int>(b) == lossy.transparent ||
      static_cast<int>(a) >= lossy.count || static_cast<int>(b) >= lossy.count)
    return limit + 1;
  const TGIFColor& x = lossy.colors[a];
  const TGIFColor& y = lossy.colors[b];
  const long dr = x.Red - y.Red, dg = x.Green - y.Green, db = x.Blue - y.Blue;
  return dr * dr + dg * dg + db * db;
}
// The code side both coders share: the code size byte, the opening clear code,
// code widths growing with the dictionary, the clear when it is full, the end code.
class CodeStream {
 public:
  CodeStream(TGIFWriter& writer, int bitsPerPixel)
      : m_(static_cast<unsigned>(std::clamp(bitsPerPixel, 2, 8))), clear_(1u << m_), out_(writer) {
    writer.WriteByte(static_cast<uint8_t>(m_));
    out_.Put(clear_, width_);
  }
  unsigned Roots() const { return clear_; }
  // Writes the code of the string just ended. False when the dictionary was full
  // and has been cleared (the caller forgets its entries and adds none); else the
  // caller adds its new entry under NewCode().
  bool Emit(unsigned code) {
    out_.Put(code, width_);
    // Checked after the code is written and before this step's entry is added,
    // which is the moment decoders widen their reads.
    Widen();
    if (next_ <= kLastCode) return true;
    filled_ = true;
    if (defer_) return false;
    Clear();
    return false;
  }
  // A clear code now, the dictionary starting again.
  void Clear() {
    out_.Put(clear_, width_);
    width_ = m_ + 1;
    next_ = clear_ + 2;
  }
  bool Full() const { return next_ > kLastCode; }
  bool Filled() const { return filled_; }
  void SetDeferred(bool defer) { defer_ = defer; }
  unsigned NewCode() { return next_++; }
  // The last string (none for an empty picture), the end code and the terminator.
  void Finish(bool has_last, unsigned last) {
    if (has_last) {
      out_.Put(last, width_);
      Widen();
    }
    out_.Put(clear_ + 1, width_);
    out_.Finish();
  }

 private:
  void Widen() {
    if (next_ > (1u << width_) - 1 && width_ < kMaxWidth) ++width_;
  }
  const unsigned m_, clear_;
  unsigned width_ = m_ + 1;
  unsigned next_ = clear_ + 2;
  bool defer_ = false;
  bool filled_ = false;
  BlockPacker out_;
};

// Entries the lossy coder looks at to choose among near colours, per code written.
constexpr int kLookAhead = 256;

}  // namespace

TLZWEncoder::TLZWEncoder() : hash_(std::size_t{1} << kHashBits, kEmptySlot), recent_(4096, kEmptySlot) {
  static_assert(kHashBits == kTableBits);
}
TLZWEncoder::~TLZWEncoder() = default;

int LossyThreshold(int lossy) {
  // N = 20 accepts a distance of 10 (about 6 levels on each channel at once), so
  // that the usual settings already reach the neighbours of a palette that follows
  // a photograph's tones; N = 100 accepts 50.
  return lossy <= 0 ? 0 : std::max(1, lossy / 2);
}

void TLZWEncoder::Encode(TGIFWriter& writer, const uint8_t* indexes, std::size_t count,
                         int bitsPerPixel, int colorLimit) {
  CheckLimit(indexes, count, colorLimit);

  uint32_t* table = hash_.data();
  uint32_t* recent = recent_.data();
  std::fill(hash_.begin(), hash_.end(), kEmptySlot);
  std::fill(recent_.begin(), recent_.end(), kEmptySlot);

  CodeStream out(writer, bitsPerPixel);
  out.SetDeferred(DeferClear);
  filled_ = false;
  if (count == 0) {
    out.Finish(false, 0);
    return;
  }

  // With DeferClear, how well the full dictionary serves: codes written in the
  // current window, where it started, and the first window's pixels.
  constexpr std::size_t kFullWindow = 512;
  std::size_t full_codes = 0, window_start = 0, full_rate = 0;
  unsigned prefix = indexes[0];
  for (std::size_t i = 1; i < count; ++i) {
    const unsigned p = indexes[i];
    const uint32_t hint = recent[prefix];
    if ((hint >> 16) == p) {
      prefix = hint & 0xFFFF;
      continue;
    }
    const uint32_t key = (static_cast<uint32_t>(prefix) << 8) | p;
    uint32_t h;
    const uint32_t slot = Probe(table, key, h);
    if (slot != kEmptySlot) {
      prefix = slot & 0xFFF;
      continue;
    }
    bool wipe = false;
    if (out.Emit(prefix)) {
      const unsigned next = out.NewCode();
      table[h] = (key << 12) | next;
      recent[key >> 8] = (p << 16) | next;
    } else if (!out.Full()) {
      wipe = true;
    } else if (++full_codes == kFullWindow) {
      // Pixels per code over the last window, against the first window after the
      // dictionary filled: a quarter worse, and it is cleared.
      const std::size_t rate = i - window_start;
      if (full_rate == 0) {
        full_rate = rate;
      } else if (4 * rate < 3 * full_rate) {
        out.Clear();
        wipe = true;
        full_rate = 0;
      }
      window_start = i;
      full_codes = 0;
    }
    if (wipe) {
      std::fill(hash_.begin(), hash_.end(), kEmptySlot);
      std::fill(recent_.begin(), recent_.end(), kEmptySlot);
      full_codes = 0;
      window_start = i;
    }
    prefix = p;
  }
  filled_ = out.Filled();
  out.Finish(true, prefix);
}

void TLZWEncoder::EncodeLossy(TGIFWriter& writer, const uint8_t* indexes, std::size_t count, int bitsPerPixel,
                              int colorLimit, const TLossyColors& lossy) {
  CheckLimit(indexes, count, colorLimit);

  CodeStream out(writer, bitsPerPixel);
  uint32_t* table = hash_.data();
  std::fill(hash_.begin(), hash_.end(), kEmptySlot);
  suffix_.assign(4096, 0);
  child_.assign(4096, kNoCode);
  sibling_.assign(4096, kNoCode);
  for (unsigned c = 0; c < out.Roots(); ++c) suffix_[c] = static_cast<uint8_t>(c);

  const long limit = static_cast<long>(lossy.threshold) * lossy.threshold;
  const auto distance = [&](unsigned a, unsigned b) { return Distance(lossy, limit, a, b); };

  if (count == 0) {
    out.Finish(false, 0);
    return;
  }

  unsigned prefix = indexes[0];
  for (std::size_t i = 1; i < count; ++i) {
    const unsigned p = indexes[i];
    const uint32_t key = (static_cast<uint32_t>(prefix) << 8) | p;
    uint32_t h;
    const uint32_t slot = Probe(table, key, h);
    if (slot != kEmptySlot) {
      prefix = slot & 0xFFF;
      continue;
    }
    // The string does not go on with this pixel. It may with a near colour: of the
    // entries that do, the one from which the dictionary reaches furthest ahead
    // (each further pixel matched exactly or nearly, a few hundred entries looked
    // at in all), the nearer colour between equals.
    unsigned chosen = kNoCode;
    std::size_t reach = 0;
    long chosen_distance = 0;
    int budget = kLookAhead;
    for (unsigned c = child_[prefix]; c != kNoCode && budget > 0; c = sibling_[c]) {
      const long d = distance(p, suffix_[c]);
      if (d > limit) continue;
      const auto [node, at] = Furthest(c, i, indexes, count, lossy, limit, budget);
      if (chosen == kNoCode || at > reach || (at == reach && d < chosen_distance)) {
        chosen = node;
        reach = at;
        chosen_distance = d;
      }
    }
    if (chosen != kNoCode) {
      prefix = chosen;
      i = reach;
      continue;
    }
    if (!out.Emit(prefix)) {
      std::fill(hash_.begin(), hash_.end(), kEmptySlot);
      std::fill(child_.begin(), child_.end(), kNoCode);
    } else {
      const unsigned next = out.NewCode();
      table[h] = (key << 12) | next;
      suffix_[next] = static_cast<uint8_t>(p);
      child_[next] = kNoCode;
      sibling_[next] = child_[prefix];
      child_[prefix] = static_cast<uint16_t>(next);
    }
    prefix = p;
  }
  out.Finish(true, prefix);
}

// Depth first from `start` (the string up to pixel `at`): each next pixel followed
// by the entry of its own index first, then by those of near colours, until
// `budget` entries have been looked at. The entry reached for the furthest pixel.
std::pair<unsigned, std::size_t> TLZWEncoder::Furthest(unsigned start, std::size_t at, const uint8_t* indexes,
                                                       std::size_t count, const TLossyColors& lossy, long limit,
                                                       int& budget) {
  unsigned best = start;
  std::size_t best_at = at;
  stack_.clear();
  stack_.emplace_back(start, at);
  while (!stack_.empty() && budget > 0) {
    const auto [node, j] = stack_.back();
    stack_.pop_back();
    --budget;
    if (j > best_at) {
      best = node;
      best_at = j;
    }
    if (j + 1 >= count) continue;
    const unsigned q = indexes[j + 1];
    unsigned exact = kNoCode;
    for (unsigned c = child_[node]; c != kNoCode; c = sibling_[c]) {
      if (suffix_[c] == q)
        exact = c;
      else if (Distance(lossy, limit, q, suffix_[c]) <= limit)
        stack_.emplace_back(c, j + 1);
    }
    if (exact != kNoCode) stack_.emplace_back(exact, j + 1);
  }
  return {best, best_at};
}

}  // namespace fw::gif
