// Frame and colour-table optimisation, run on the finished image just before it is
// written: CompactFrames (with SortColorTable, MaskUnchanged, TrimTransparent) and
// UnifyColorTables (TColorMapOptimizer).
#include <algorithm>
#include <array>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <numeric>
#include <stdexcept>
#include <vector>

#include "app/gif/gif_image.h"

namespace fw::gif {
namespace {

bool UsesGlobal(const TGIFSubImage& f) { return f.LocalColors().EntryCount() == 0; }

int32_t ColourKey(const TGIFColor& c) { return (int32_t{c.Red} << 16) | (int32_t{c.Green} << 8) | c.Blue; }

// The frame operations walk IndexData by FrameWidth x FrameHeight; a frame whose
// data was resized apart from its size is refused before anything is touched.
void CheckPixels(const TGIFSubImage& f) {
  if (!f.Empty() && f.IndexData().size() != std::size_t{f.FrameWidth()} * f.FrameHeight())
    throw std::logic_error("GIF frame indexes do not match its size");
}

void CheckAllPixels(const TGIFImage& image) {
  for (int i = 0; i < image.FrameCount(); ++i) CheckPixels(image.Images()[i]);
}

// Sorts `map` by the use counts of `frames` (all the frames whose active table it
// is) and rewrites those frames.
void SortTable(TGIFColorMap& map, const std::vector<TGIFSubImage*>& frames) {
  const int count = map.EntryCount();
  if (count <= 1) return;
  map.SortedFlag = true;

  std::array<uint64_t, 256> uses{};
  for (const TGIFSubImage* f : frames)
    for (uint8_t px : f->IndexData()) ++uses[px];

  // (use count, old index), most used first; ties keep the old order.
  std::vector<int> order(static_cast<std::size_t>(count));
  std::iota(order.begin(), order.end(), 0);
  std::stable_sort(order.begin(), order.end(), [&](int a, int b) {
    return uses[static_cast<std::size_t>(a)] > uses[static_cast<std::size_t>(b)];
  });
  bool same = true;
  for (int i = 0; i < count; ++i) same = same && order[static_cast<std::size_t>(i)] == i;
  if (same) return;  // unused entries are kept in this case

  std::array<uint8_t, 256> remap{};
  for (int i = 0; i < 256; ++i) remap[static_cast<std::size_t>(i)] = static_cast<uint8_t>(i);
  for (int n = 0; n < count; ++n) remap[static_cast<std::size_t>(order[static_cast<std::size_t>(n)])] = static_cast<uint8_t>(n);

  for (TGIFSubImage* f : frames) {
    for (uint8_t& px : f->IndexData()) px = remap[px];
    // Still within the old entry count here, so the index is kept as mapped. An
    // unused transparent index may land beyond the trimmed table; CompactFrames
    // then drops that frame's transparency instead of hiding a real colour.
    if (f->IsTransparent()) f->ControlExt()->SetTransparentIndex(remap[f->TransparentIndex()]);
  }
  std::vector<TGIFColor> moved(static_cast<std::size_t>(count));
  int used = 0;
  for (int n = 0; n < count; ++n) {
    const int old = order[static_cast<std::size_t>(n)];
    moved[static_cast<std::size_t>(n)] = map[old];
    if (uses[static_cast<std::size_t>(old)] > 0) ++used;
  }
  const bool sorted = map.SortedFlag;
  map.Assign(moved.data(), used);
  map.SortedFlag = sorted;
}

bool Overlap(const TGIFSubImage& a, const TGIFSubImage& b, int& x0, int& y0, int& x1, int& y1) {
  x0 = std::max<int>(a.OffsetX(), b.OffsetX());
  y0 = std::max<int>(a.OffsetY(), b.OffsetY());
  x1 = std::min<int>(a.OffsetX() + a.FrameWidth(), b.OffsetX() + b.FrameWidth());
  y1 = std::min<int>(a.OffsetY() + a.FrameHeight(), b.OffsetY() + b.FrameHeight());
  return x0 < x1 && y0 < y1;
}

bool Inside(const TGIFSubImage& inner, const TGIFSubImage& outer) {
  return inner.OffsetX() >= outer.OffsetX() && inner.OffsetY() >= outer.OffsetY() &&
         inner.OffsetX() + inner.FrameWidth() <= outer.OffsetX() + outer.FrameWidth() &&
         inner.OffsetY() + inner.FrameHeight() <= outer.OffsetY() + outer.FrameHeight();
}

bool UsesIndex(const TGIFSubImage& f, uint8_t index) {
  const auto& d = f.IndexData();
  return std::find(d.begin(), d.end(), index) != d.end();
}

bool UsesOtherThan(const TGIFSubImage& f, uint8_t index) {
  const auto& d = f.IndexData();
  return std::any_of(d.begin(), d.end(), [&](uint8_t px) { return px != index; });
}

int Disposal(const TGIFSubImage& f) { return f.ControlExt() ? f.ControlExt()->DisposalCode : 0; }

}  // namespace

void TGIFLocalColorMap::SortColorTable() { SortTable(*this, {frame_}); }

void TGIFGlobalColorMap::SortColorTable() {
  std::vector<TGIFSubImage*> frames;
  for (int i = 0; i < image_->FrameCount(); ++i)
    if (UsesGlobal(image_->Images()[i])) frames.push_back(&image_->Images()[i]);
  SortTable(*this, frames);
}

namespace {

constexpr uint8_t kChanged = TGIFSubImage::kNew;
constexpr uint8_t kUnchanged = TGIFSubImage::kUnchanged;
constexpr uint8_t kHidden = TGIFSubImage::kHidden;

// The dictionary of the LZW coder (gif_lzw.cpp), followed while choosing: same
// codes, same widths, same restart once code 4094 has been given out, so the bits
// it counts are the bits the coder will write.
class LzwTrie {
 public:
  explicit LzwTrie(int bits)
      : m_(static_cast<unsigned>(std::clamp(bits, 2, 8))), first_((1u << m_) + 2), next_(first_), width_(m_ + 1) {
    slots_.assign(kSlots, kEmpty);
    recent_.assign(4096, kEmpty);
    written_ = width_;  // the clear code in front
  }
  // The code of `prefix` followed by `index`, or -1.
  int Child(int prefix, uint8_t index) const {
    // Runs and repeated rows ask for the child made last; that needs no probe.
    const uint32_t hint = recent_[static_cast<std::size_t>(prefix)];
    if ((hint >> 16) == index) return static_cast<int>(hint & 0xFFFF);
    const uint32_t key = (static_cast<uint32_t>(prefix) << 8) | index;
    for (uint32_t h = Hash(key);; h = (h + 1) & (kSlots - 1)) {
      const uint32_t slot = slots_[h];
      if (slot == kEmpty) return -1;
      if ((slot >> 12) == key) return static_cast<int>(slot & 0xFFF);
    }
  }
  // What the coder does when `index` does not follow the string `prefix`: writes
  // the prefix's code, then adds the new string or restarts.
  void Miss(int prefix, uint8_t index) {
    Code();
    if (next_ > 4094) {
      written_ += width_;  // the clear code
      width_ = m_ + 1;
      std::fill(slots_.begin(), slots_.end(), kEmpty);
      std::fill(recent_.begin(), recent_.end(), kEmpty);
      next_ = first_;
      return;
    }
    const uint32_t key = (static_cast<uint32_t>(prefix) << 8) | index;
    uint32_t h = Hash(key);
    while (slots_[h] != kEmpty) h = (h + 1) & (kSlots - 1);
    slots_[h] = (key << 12) | next_;
    recent_[static_cast<std::size_t>(prefix)] = (uint32_t{index} << 16) | next_;
    ++next_;
  }
  // Bytes of the image data once the last string's code and the end code are
  // written: the code size byte, the sub-blocks with their lengths, the terminator.
  std::size_t Finish() {
    Code();
    written_ += width_;
    return Bytes();
  }
  // The bytes written so far, with the framing: never more than Finish gives.
  std::size_t Bytes() const {
    const std::size_t data = static_cast<std::size_t>((written_ + 7) / 8);
    return 1 + data + (data + 254) / 255 + 1;
  }

 private:
  void Code() {
    written_ += width_;
    if (next_ > (1u << width_) - 1 && width_ < 12) ++width_;
  }
  static constexpr uint32_t kSlots = 1u << 13;
  static constexpr uint32_t kEmpty = 0xFFFFFFFFu;
  static uint32_t Hash(uint32_t key) { return (key * 2654435761u) >> (32 - 13); }
  unsigned m_, first_, next_, width_;
  uint64_t written_ = 0;
  std::vector<uint32_t> slots_;
  std::vector<uint32_t> recent_;  // per code: (index << 16) | the child made last
};

// Chooses, for every unchanged pixel, between the transparent index `t` and its own
// colour so that the LZW coder's strings run as long as they can: each string is
// grown as far as the dictionary allows over every choice still open (a greedy
// longest match, following a few strings at once), and the next one starts with the
// choice that reaches further. Changed pixels keep their index, hidden ones are `t`.
// Choose returns the bytes the coder will write for the result.
class LzwChooser {
 public:
  LzwChooser(const std::vector<uint8_t>& px, const std::vector<uint8_t>& kind, uint8_t t)
      : px_(px), kind_(kind), t_(t) {}

  // Stops once the bytes reach `limit` (then returned): such a choice cannot win.
  std::size_t Choose(int bits, std::vector<uint8_t>& out, std::size_t limit) {
    const std::size_t n = px_.size();
    out.assign(n, 0);
    LzwTrie trie(bits);
    trie_ = &trie;
    steps_.resize(kWidth * 4097);
    starts_.resize(4098);
    int prefix = -1;
    std::size_t pos = 0;
    uint8_t o[2];
    while (pos < n) {
      // The transparent index first: on a tie it wins, as it repeats most.
      const int k = Options(pos, o);
      uint8_t first = o[0];
      if (k == 2) first = Better(pos, o[0], o[1]);
      if (prefix >= 0) {
        trie.Miss(prefix, first);
        if (trie.Bytes() >= limit) return limit;
      }
      const std::size_t len = Walk(pos, first);
      // Back from the first string of the deepest level.
      int at = 0;
      for (std::size_t d = len; d-- > 0;) {
        const Step& s = steps_[starts_[d] + static_cast<std::size_t>(at)];
        out[pos + d] = s.index;
        if (d == len - 1) prefix = s.node;
        at = s.parent;
      }
      pos += len;
    }
    return trie.Finish();
  }

 private:
  static constexpr std::size_t kWidth = 4;       // strings followed at once
  static constexpr std::size_t kLookahead = 24;  // how far the first index is judged
  struct Step {
    int16_t node;
    int16_t parent;  // its place in the level before
    uint8_t index;
  };

  int Options(std::size_t i, uint8_t* o) const {
    const uint8_t k = kind_[i];
    if (k == kChanged) {
      o[0] = px_[i];
      return 1;
    }
    o[0] = t_;
    if (k == kHidden || px_[i] == t_) return 1;
    o[1] = px_[i];
    return 2;
  }
  // Which of `a` and `b` (preferred on a tie) starts the longer string at `pos`.
  // Mostly the next pixel alone decides; only when both go on is it looked further.
  uint8_t Better(std::size_t pos, uint8_t a, uint8_t b) const {
    if (pos + 1 >= px_.size()) return a;
    uint8_t o[2];
    const int k = Options(pos + 1, o);
    bool goes_a = false, goes_b = false;
    for (int i = 0; i < k; ++i) {
      goes_a = goes_a || trie_->Child(a, o[i]) >= 0;
      goes_b = goes_b || trie_->Child(b, o[i]) >= 0;
    }
    if (goes_a != goes_b) return goes_a ? a : b;
    if (!goes_a) return a;
    return Reach(pos, b, kLookahead) > Reach(pos, a, kLookahead) ? b : a;
  }
  // How many pixels (up to `limit`) a string starting at `pos` with `first` covers.
  std::size_t Reach(std::size_t pos, uint8_t first, std::size_t limit) const {
    int cur[kWidth], next[kWidth];
    std::size_t count = 1, len = 1;
    cur[0] = first;
    uint8_t o[2];
    const std::size_t n = px_.size();
    while (pos + len < n && len < limit) {
      const int k = Options(pos + len, o);
      std::size_t made = 0;
      for (std::size_t a = 0; a < count && made < kWidth; ++a)
        for (int b = 0; b < k && made < kWidth; ++b) {
          const int child = trie_->Child(cur[a], o[b]);
          if (child >= 0) next[made++] = child;
        }
      if (made == 0) break;
      std::copy_n(next, made, cur);
      count = made;
      ++len;
    }
    return len;
  }
  // As Reach, keeping every level for the walk back.
  std::size_t Walk(std::size_t pos, uint8_t first) {
    std::size_t len = 1;
    starts_[0] = 0;
    steps_[0] = {first, -1, first};
    starts_[1] = 1;
    uint8_t o[2];
    const std::size_t n = px_.size();
    while (pos + len < n && len < 4096) {
      const int k = Options(pos + len, o);
      const std::size_t from = starts_[len - 1], to = starts_[len];
      std::size_t made = to;
      for (std::size_t a = from; a < to && made - to < kWidth; ++a)
        for (int b = 0; b < k && made - to < kWidth; ++b) {
          const int child = trie_->Child(steps_[a].node, o[b]);
          if (child >= 0) steps_[made++] = {static_cast<int16_t>(child), static_cast<int16_t>(a - from), o[b]};
        }
      if (made == to) break;
      ++len;
      starts_[len] = made;
    }
    return len;
  }

  const std::vector<uint8_t>& px_;
  const std::vector<uint8_t>& kind_;
  uint8_t t_;
  LzwTrie* trie_ = nullptr;
  std::vector<Step> steps_;
  std::vector<std::size_t> starts_;
};

// The bytes the LZW coder writes for the `count` indexes `at(0)`, `at(1)` ..., or
// `limit` once they reach it: the coding is only counted to see whether it is
// shorter than another, and a busy frame's losing choices end early.
template <class At>
std::size_t CodedSize(std::size_t count, int bits, At at, std::size_t limit = SIZE_MAX) {
  LzwTrie trie(bits);
  if (count == 0) return trie.Finish();
  int prefix = at(0);
  for (std::size_t i = 1; i < count; ++i) {
    const uint8_t p = at(i);
    const int child = trie.Child(prefix, p);
    if (child >= 0) {
      prefix = child;
      continue;
    }
    trie.Miss(prefix, p);
    if (trie.Bytes() >= limit) return limit;
    prefix = p;
  }
  return trie.Finish();
}

// Keeps the block (x0, y0)-(x1, y1) of the frame's pixels (frame coordinates).
std::vector<uint8_t> Crop(const std::vector<uint8_t>& v, int w, int x0, int y0, int x1, int y1) {
  std::vector<uint8_t> out(static_cast<std::size_t>(x1 - x0) * static_cast<std::size_t>(y1 - y0));
  for (int y = y0; y < y1; ++y)
    std::copy_n(v.data() + static_cast<std::size_t>(y) * w + x0, x1 - x0,
                out.data() + static_cast<std::size_t>(y - y0) * static_cast<std::size_t>(x1 - x0));
  return out;
}

// The bits the writer codes a frame with when `top` is its largest index.
int NeededBits(int top) {
  int bits = 1;
  while ((1 << bits) <= top) ++bits;
  return bits;
}

enum class Pick { kAllTransparent, kFollowStrings, kKeepColours };

// The shortest of three ways to code a block whose unchanged pixels may turn into
// the transparent index `t`: all of them, as the coder's strings go (`strings`: the
// roles that choice may use; `chosen` gets its pixels), or none (counted with
// `keep_bits`; 0: not allowed). Following the strings pays where unchanged pixels are
// many (`choosable`); a few scattered ones are settled by the two plain choices
// alone. Equal sizes keep the earlier choice.
Pick Shortest(const std::vector<uint8_t>& px, const std::vector<uint8_t>& roles, const std::vector<uint8_t>& strings,
              uint8_t t, int bits, std::size_t choosable, int keep_bits, std::vector<uint8_t>& chosen) {
  const std::size_t all = CodedSize(px.size(), bits, [&](std::size_t i) { return roles[i] == kChanged ? px[i] : t; });
  // The plain choices are counted first: following the strings costs most, and it
  // stops as soon as it cannot beat them (it wins ties with keeping the colours).
  const std::size_t keep =
      keep_bits > 0 ? CodedSize(px.size(), keep_bits, [&](std::size_t i) { return px[i]; }, all) : all;
  const std::size_t limit = keep < all ? keep + 1 : all;
  if (choosable * 8 >= px.size() && LzwChooser(px, strings, t).Choose(bits, chosen, limit) < limit)
    return Pick::kFollowStrings;
  return keep < all ? Pick::kKeepColours : Pick::kAllTransparent;
}

}  // namespace

void TGIFSubImage::PackColorTable() {
  TGIFSubImage& f = *this;
  TGIFLocalColorMap& table = f.LocalColors();
  const int count = table.EntryCount();
  if (count <= 1 || f.Empty()) return;
  std::array<bool, 256> used{};
  for (uint8_t px : f.IndexData()) used[px] = true;
  // An index beyond the table is the writer's error to report, not to hide.
  for (int i = count; i < 256; ++i)
    if (used[static_cast<std::size_t>(i)]) return;
  if (f.IsTransparent()) used[f.TransparentIndex()] = true;
  std::array<uint8_t, 256> remap{};
  std::vector<TGIFColor> kept;
  for (int i = 0; i < count; ++i)
    if (used[static_cast<std::size_t>(i)]) {
      remap[static_cast<std::size_t>(i)] = static_cast<uint8_t>(kept.size());
      kept.push_back(table[i]);
    }
  if (static_cast<int>(kept.size()) == count) return;
  for (uint8_t& px : f.IndexData()) px = remap[px];
  const bool sorted = table.SortedFlag;
  const bool transparent = f.IsTransparent();
  const uint8_t t = remap[f.TransparentIndex()];
  table.Assign(kept.data(), static_cast<int>(kept.size()));
  table.SortedFlag = sorted;
  if (transparent) f.ControlExt()->SetTransparentIndex(t);
}

void TGIFSubImage::LowerTransparentIndex() {
  if (!IsTransparent() || HasLocalColors() || Empty()) return;
  const uint8_t t = TransparentIndex();
  std::array<bool, 256> used{};
  for (uint8_t px : index_data_)
    if (px != t) used[px] = true;
  int lowest = 0;
  while (lowest < t && used[static_cast<std::size_t>(lowest)]) ++lowest;
  if (lowest >= t) return;
  for (uint8_t& px : index_data_)
    if (px == t) px = static_cast<uint8_t>(lowest);
  control_ext_->SetTransparentIndex(static_cast<uint8_t>(lowest));
}

void TGIFSubImage::MaskUnchanged(const TGIFSubImage& previous) {
  TGIFSubImage& f = *this;
  const TGIFSubImage& p = previous;
  if (f.Empty() || p.Empty()) return;
  CheckPixels(f);
  CheckPixels(p);
  if (Disposal(p) == 2 || Disposal(p) == 3) return;
  int ox0, oy0, ox1, oy1;
  if (!Overlap(f, p, ox0, oy0, ox1, oy1)) return;

  // Which pixels show what the canvas already holds there (the predecessor's own
  // pixel, by colour), which are new, and which are transparent already.
  const int w = f.FrameWidth(), h = f.FrameHeight();
  const bool was_transparent = f.IsTransparent();
  const uint8_t old_t = f.TransparentIndex();
  const TGIFColorMap& ftable = f.ActiveColors();
  const TGIFColorMap& ptable = p.ActiveColors();
  const bool pTransparent = p.IsTransparent();
  const int pt = p.TransparentIndex();
  const bool fGlobal = UsesGlobal(f);
  const bool sameTable = fGlobal && UsesGlobal(p);
  // Colours as numbers, so a pixel is compared with one load each; an index beyond
  // its table (or the predecessor's transparent one) matches nothing.
  std::array<int32_t, 256> fkey, pkey;
  for (int i = 0; i < 256; ++i) {
    fkey[static_cast<std::size_t>(i)] = i < ftable.EntryCount() ? ColourKey(ftable[i]) : -1;
    pkey[static_cast<std::size_t>(i)] = i < ptable.EntryCount() ? ColourKey(ptable[i]) : -2;
  }
  if (pTransparent) pkey[static_cast<std::size_t>(pt)] = -2;
  std::vector<uint8_t>& px = f.IndexData();
  auto kind_of = [&](int x, int y) -> uint8_t {
    const uint8_t fp = px[static_cast<std::size_t>(y) * w + x];
    if (was_transparent && fp == old_t) return kHidden;
    const int cx = f.OffsetX() + x, cy = f.OffsetY() + y;
    if (cx < ox0 || cx >= ox1 || cy < oy0 || cy >= oy1) return kChanged;
    const uint8_t pp = p.IndexData()[static_cast<std::size_t>(cy - p.OffsetY()) * p.FrameWidth() + (cx - p.OffsetX())];
    return (fkey[fp] == pkey[pp] || (sameTable && fp == pp && pkey[pp] != -2)) ? kUnchanged : kChanged;
  };
  bool any_unchanged = false;
  int cx0 = w, cy0 = h, cx1 = 0, cy1 = 0;  // the changed pixels' bounding box
  std::array<uint32_t, 256> changed_uses{}, unchanged_uses{};
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) {
      const uint8_t k = kind_of(x, y);
      if (k == kHidden) continue;
      const uint8_t fp = px[static_cast<std::size_t>(y) * w + x];
      if (k == kUnchanged) {
        any_unchanged = true;
        ++unchanged_uses[fp];
      } else {
        ++changed_uses[fp];
        cx0 = std::min(cx0, x), cy0 = std::min(cy0, y);
        cx1 = std::max(cx1, x + 1), cy1 = std::max(cy1, y + 1);
      }
    }
  if (!any_unchanged) return;

  // The transparent index: the frame's own; else an entry no new pixel shows (the
  // pixels of that colour are all unchanged, so hiding them shows the same), the
  // one most used by unchanged pixels; else black appended when the table has room.
  int t = was_transparent ? old_t : -1;
  bool append = false;
  if (t < 0) {
    const int entries = std::max(ftable.EntryCount(), 1);
    for (int c = 0; c < entries; ++c)
      if (changed_uses[static_cast<std::size_t>(c)] == 0 &&
          (t < 0 || unchanged_uses[static_cast<std::size_t>(c)] > unchanged_uses[static_cast<std::size_t>(t)]))
        t = c;
    if (t < 0 && ftable.EntryCount() < 256) {
      t = ftable.EntryCount();
      append = true;
    }
  }
  const bool empty_box = cx1 <= cx0;

  if (t < 0) {
    // Every entry shows a new pixel: no transparency. The frame still shrinks to
    // the changed block (outside it, it repeats the canvas), unless it clears its
    // area afterwards, which must stay as large.
    if (Disposal(f) == 2 || empty_box) return;
    if (cx0 == 0 && cy0 == 0 && cx1 == w && cy1 == h) return;
    std::vector<uint8_t> block = Crop(px, w, cx0, cy0, cx1, cy1);
    index_data_ = std::move(block);
    SetBounds(static_cast<uint16_t>(offset_x_ + cx0), static_cast<uint16_t>(offset_y_ + cy0),
              static_cast<uint16_t>(cx1 - cx0), static_cast<uint16_t>(cy1 - cy0));
    f.PackColorTable();
    return;
  }

  // Outside the changed block every pixel becomes transparent (all of them are
  // unchanged or hidden), so the block is what trimming keeps. Inside it, each
  // unchanged pixel is transparent or keeps its colour, whichever codes shorter: the
  // string-following choice, all transparent, and all kept (with nothing
  // transparent outside the block: no transparency at all) are counted and compared.
  const uint8_t tt = static_cast<uint8_t>(t);
  // Counted as coded with 8-bit codes: the code size the file ends with follows from
  // the table the frame finally draws from (one shared table in most films), and
  // which choice is shorter can turn with it.
  constexpr int bits = 8;
  Pick pick = Pick::kAllTransparent;
  std::vector<uint8_t> bpx, bkind, greedy;
  if (!empty_box) {
    bpx = Crop(px, w, cx0, cy0, cx1, cy1);
    bkind.resize(bpx.size());
    const int bw = cx1 - cx0;
    std::size_t choosable = 0;
    for (int y = cy0; y < cy1; ++y)
      for (int x = cx0; x < cx1; ++x) {
        const std::size_t i = static_cast<std::size_t>(y - cy0) * bw + (x - cx0);
        bkind[i] = kind_of(x, y);
        choosable += bkind[i] == kUnchanged && bpx[i] != tt;
      }
    const bool whole = cx0 == 0 && cy0 == 0 && cx1 == w && cy1 == h;
    const bool needs_t = was_transparent || !whole;
    if (choosable > 0) {
      pick = Shortest(bpx, bkind, bkind, tt, bits, choosable, bits, greedy);
      if (pick == Pick::kKeepColours && !needs_t) return;  // as it was: opaque, every pixel its own colour
    }
  }

  if (append) {
    if (!fGlobal) {
      t = f.LocalColors().AppendColor({0, 0, 0});
    } else {
      t = f.Image().GlobalColors().AppendColor({0, 0, 0});
    }
  }
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) {
      uint8_t& v = px[static_cast<std::size_t>(y) * w + x];
      if (x < cx0 || x >= cx1 || y < cy0 || y >= cy1) {
        v = tt;
        continue;
      }
      const std::size_t i = static_cast<std::size_t>(y - cy0) * (cx1 - cx0) + (x - cx0);
      if (bkind[i] == kChanged) continue;
      if (pick == Pick::kFollowStrings)
        v = greedy[i];
      else if (pick == Pick::kAllTransparent || bkind[i] == kHidden)
        v = tt;
    }
  if (!was_transparent) {
    TGIFGraphicControlExtension* gce = f.ControlExt();
    if (gce == nullptr) gce = &f.ExtList().Add(std::make_unique<TGIFGraphicControlExtension>(f));
    gce->SetTransparentOn(true);
    gce->SetTransparentIndex(tt);
  }
}

std::vector<uint8_t> TGIFSubImage::MarkUnchanged(const TGIFSubImage* previous) {
  CheckPixels(*this);
  std::vector<uint8_t> roles;
  if (Empty()) return roles;
  const int w = width_, h = height_;
  const bool was_transparent = IsTransparent();
  const uint8_t old_t = TransparentIndex();
  // Colours as numbers, so a pixel is compared with one load each; an index beyond
  // its table (or the predecessor's transparent one) matches nothing.
  const TGIFColorMap& ftable = ActiveColors();
  std::array<int32_t, 256> fkey, pkey;
  for (int i = 0; i < 256; ++i) fkey[static_cast<std::size_t>(i)] = i < ftable.EntryCount() ? ColourKey(ftable[i]) : -1;
  int ox0 = 0, oy0 = 0, ox1 = 0, oy1 = 0;  // the overlap, in this frame's coordinates
  const TGIFSubImage* p = previous;
  if (p != nullptr && !p->Empty()) {
    CheckPixels(*p);
    const TGIFColorMap& ptable = p->ActiveColors();
    for (int i = 0; i < 256; ++i) pkey[static_cast<std::size_t>(i)] = i < ptable.EntryCount() ? ColourKey(ptable[i]) : -2;
    if (p->IsTransparent()) pkey[p->TransparentIndex()] = -2;
    int x0, y0, x1, y1;
    if (Overlap(*this, *p, x0, y0, x1, y1)) {
      ox0 = x0 - offset_x_, oy0 = y0 - offset_y_, ox1 = x1 - offset_x_, oy1 = y1 - offset_y_;
    }
  }
  roles.assign(index_data_.size(), kChanged);
  int cx0 = w, cy0 = h, cx1 = 0, cy1 = 0;  // the new pixels' bounding box
  bool any_other = false;
  for (int y = 0; y < h; ++y) {
    const uint8_t* row = index_data_.data() + static_cast<std::size_t>(y) * w;
    uint8_t* role = roles.data() + static_cast<std::size_t>(y) * w;
    if (y >= oy0 && y < oy1) {
      const uint8_t* prow = p->IndexData().data() +
                            static_cast<std::size_t>(y + offset_y_ - p->OffsetY()) * p->FrameWidth() +
                            (offset_x_ - p->OffsetX());
      for (int x = ox0; x < ox1; ++x) role[x] = fkey[row[x]] == pkey[prow[x]] ? kUnchanged : kChanged;
    }
    if (was_transparent)
      for (int x = 0; x < w; ++x)
        if (row[x] == old_t) role[x] = kHidden;
    int first = 0, last = w - 1;
    while (first < w && role[first] != kChanged) ++first;
    if (first == w) {
      any_other = true;
      continue;
    }
    while (role[last] != kChanged) --last;
    any_other = any_other || first > 0 || last < w - 1 ||
                std::any_of(role + first, role + last, [](uint8_t r) { return r != kChanged; });
    cx0 = std::min(cx0, first), cx1 = std::max(cx1, last + 1);
    cy0 = std::min(cy0, y), cy1 = std::max(cy1, y + 1);
  }
  if (cx1 <= cx0) {
    // Nothing new: the frame shows nothing.
    index_data_.clear();
    SetBounds(offset_x_, offset_y_, 0, 0);
    local_colors_.Clear();
    roles.clear();
    return roles;
  }
  if (!any_other) {
    roles.clear();
    return roles;
  }
  if (cx0 != 0 || cy0 != 0 || cx1 != w || cy1 != h) {
    roles = Crop(roles, w, cx0, cy0, cx1, cy1);
    index_data_ = Crop(index_data_, w, cx0, cy0, cx1, cy1);
    SetBounds(static_cast<uint16_t>(offset_x_ + cx0), static_cast<uint16_t>(offset_y_ + cy0),
              static_cast<uint16_t>(cx1 - cx0), static_cast<uint16_t>(cy1 - cy0));
  }
  if (std::all_of(roles.begin(), roles.end(), [](uint8_t r) { return r == kChanged; })) roles.clear();
  return roles;
}

void TGIFSubImage::ChooseTransparency(const std::vector<uint8_t>& roles) {
  if (Empty() || roles.empty()) {
    if (IsTransparent()) control_ext_->SetTransparentOn(false);
    return;
  }
  if (roles.size() != index_data_.size()) throw std::logic_error("GIF frame roles do not match its pixels");
  const std::vector<uint8_t>& px = index_data_;
  std::array<bool, 256> shown{};
  int top_new = 0, top_all = 0;
  bool hidden = false;
  std::size_t unchanged = 0;
  for (std::size_t i = 0; i < px.size(); ++i) {
    const uint8_t r = roles[i];
    if (r == kChanged) {
      shown[px[i]] = true;
      top_new = std::max<int>(top_new, px[i]);
      top_all = std::max<int>(top_all, px[i]);
    } else if (r == kUnchanged) {
      ++unchanged;
      top_all = std::max<int>(top_all, px[i]);
    } else {
      hidden = true;
    }
  }
  const int entries = std::max(ActiveColors().EntryCount(), 1);
  int t = 0;
  while (t < entries && shown[static_cast<std::size_t>(t)]) ++t;
  if (t == entries) {
    if (HasLocalColors() && entries < 256) {
      t = local_colors_.AppendColor({0, 0, 0});
    } else if (!hidden) {
      // No entry is free: every pixel keeps its colour.
      if (IsTransparent()) control_ext_->SetTransparentOn(false);
      return;
    } else {
      throw std::logic_error("no colour table entry is free for the frame's transparent pixels");
    }
  }
  const uint8_t tt = static_cast<uint8_t>(t);

  // Counted with the bits the frame will be written with: the new pixels and the
  // transparent index set them. A kept colour beyond them would widen every code of
  // the frame, so such pixels are left transparent when strings are followed.
  const int bits = NeededBits(std::max(top_new, t));
  const int limit = (1 << bits) - 1;
  std::vector<uint8_t> narrowed;
  const std::vector<uint8_t>* usable = &roles;
  if (top_all > limit) {
    narrowed = roles;
    for (std::size_t i = 0; i < px.size(); ++i)
      if (narrowed[i] == kUnchanged && px[i] > limit) narrowed[i] = kHidden;
    usable = &narrowed;
  }
  std::vector<uint8_t> chosen;
  const Pick pick = Shortest(px, roles, *usable, tt, bits, unchanged, !hidden && unchanged > 0 ? NeededBits(top_all) : 0,
                             chosen);
  bool any_transparent = false;
  if (pick != Pick::kKeepColours) {
    for (std::size_t i = 0; i < px.size(); ++i) {
      if (roles[i] == kChanged) continue;
      index_data_[i] = pick == Pick::kFollowStrings ? chosen[i] : tt;
      any_transparent = any_transparent || index_data_[i] == tt;
    }
  }
  if (!any_transparent) {
    if (IsTransparent()) control_ext_->SetTransparentOn(false);
    return;
  }
  TGIFGraphicControlExtension* gce = control_ext_;
  if (gce == nullptr) gce = &ext_list_.Add(std::make_unique<TGIFGraphicControlExtension>(*this));
  gce->SetTransparentOn(true);
  gce->SetTransparentIndex(tt);
}

void TGIFSubImage::TrimTransparent() {
  if (Empty() || !IsTransparent()) return;
  CheckPixels(*this);
  const uint8_t t = TransparentIndex();
  const int w = width_, h = height_;
  auto column_clear = [&](int x, int top, int bottom) {
    for (int y = top; y < bottom; ++y)
      if (index_data_[static_cast<std::size_t>(y) * w + x] != t) return false;
    return true;
  };
  auto row_clear = [&](int y, int left, int right) {
    const uint8_t* row = index_data_.data() + static_cast<std::size_t>(y) * w;
    return std::all_of(row + left, row + right, [&](uint8_t px) { return px == t; });
  };
  int left = 0, right = w;
  while (left < right && column_clear(left, 0, h)) ++left;
  while (right > left && column_clear(right - 1, 0, h)) --right;
  if (left == right) {
    Clear();
    return;
  }
  int top = 0, bottom = h;
  while (top < bottom && row_clear(top, left, right)) ++top;
  while (bottom > top && row_clear(bottom - 1, left, right)) --bottom;
  if (left == 0 && top == 0 && right == w && bottom == h) return;

  const int nw = right - left, nh = bottom - top;
  std::vector<uint8_t> block(static_cast<std::size_t>(nw) * nh);
  for (int y = 0; y < nh; ++y)
    std::copy_n(index_data_.data() + static_cast<std::size_t>(y + top) * w + left, nw,
                block.data() + static_cast<std::size_t>(y) * nw);
  index_data_ = std::move(block);
  SetBounds(static_cast<uint16_t>(offset_x_ + left), static_cast<uint16_t>(offset_y_ + top),
            static_cast<uint16_t>(nw), static_cast<uint16_t>(nh));
  PackColorTable();
}

uint16_t HandOnDelay(TGIFSubImage& before, uint16_t delay) {
  if (delay == 0) return 0;
  TGIFGraphicControlExtension* gce = before.ControlExt();
  if (gce == nullptr) gce = &before.ExtList().Add(std::make_unique<TGIFGraphicControlExtension>(before));
  const uint16_t room = static_cast<uint16_t>(65535 - gce->DelayCs);
  const uint16_t taken = std::min(room, delay);
  gce->DelayCs = static_cast<uint16_t>(gce->DelayCs + taken);
  return static_cast<uint16_t>(delay - taken);
}

void KeepTimeOnly(TGIFSubImage& frame, uint16_t delay) {
  frame.Clear();
  if (frame.Image().GlobalColors().EntryCount() == 0) {
    const TGIFColor black{0, 0, 0};
    frame.LocalColors().Assign(&black, 1);
  }
  frame.SetBounds(0, 0, 0, 0);
  frame.SetPixels(1, 1, {0});
  auto& gce = frame.ExtList().Add(std::make_unique<TGIFGraphicControlExtension>(frame));
  gce.DelayCs = delay;
  gce.SetTransparentOn(true);
  gce.SetTransparentIndex(0);
}

void TGIFImage::CompactFrames() {
  if (FrameCount() == 0) return;
  CheckAllPixels(*this);

  // 1. Colour tables by use.
  if (GlobalColors().EntryCount() > 0) GlobalColors().SortColorTable();
  for (int i = 0; i < FrameCount(); ++i)
    if (images_[i].LocalColors().EntryCount() > 0) images_[i].LocalColors().SortColorTable();

  // 2. Transparency nobody uses; disposal that an opaque, covered successor makes moot.
  int n = FrameCount();
  for (int i = 0; i < n; ++i) {
    TGIFSubImage& f = images_[i];
    if (f.IsTransparent() && !UsesIndex(f, f.TransparentIndex())) f.ControlExt()->SetTransparentOn(false);
  }
  // Clearing or restoring a frame's area is moot only when the next frame paints
  // over all of it: the next frame must cover this one (not merely lie inside it,
  // which would leave the rest of this frame showing) and must not itself restore
  // the canvas it found.
  for (int i = 0; i + 1 < n; ++i) {
    TGIFSubImage& f = images_[i];
    if (f.ControlExt() == nullptr || (f.ControlExt()->DisposalCode != 2 && f.ControlExt()->DisposalCode != 3))
      continue;
    const TGIFSubImage& next = images_[i + 1];
    if (!next.IsTransparent() && !next.Empty() && Inside(f, next) && Disposal(next) != 3)
      f.ControlExt()->DisposalCode = 0;
  }

  // 3. Masking from the end, so each frame meets its predecessor's own pixels.
  for (int k = n - 1; k >= 1; --k) {
    int p = k - 1;
    while (p > 0 && Disposal(images_[p]) == 3) --p;
    images_[k].MaskUnchanged(images_[p]);
  }

  // 4. Trimming; frames with nothing left go, handing their delay to the frame
  // before them, so the animation keeps its length. Delays are handed on from the
  // first frame onwards, as the streamed writer does: what a control extension
  // cannot hold stays on a frame that shows nothing new, which takes the next ones.
  std::vector<int> vanished(static_cast<std::size_t>(n), -1);  // delay of a frame left empty
  for (int k = n - 1; k >= 0; --k) {
    TGIFSubImage& f = images_[k];
    if (f.Empty() || !f.IsTransparent()) continue;
    // A frame that clears its area afterwards must keep that area. A frame after one
    // that clears or restores shows the canvas so made for its delay, even when it
    // paints nothing itself, so it stays.
    if (Disposal(f) == 2) continue;
    if (k > 0 && (Disposal(images_[k - 1]) == 2 || Disposal(images_[k - 1]) == 3) &&
        !UsesOtherThan(f, f.TransparentIndex()))
      continue;
    const uint16_t delay = f.ControlExt() ? f.ControlExt()->DelayCs : 0;
    f.TrimTransparent();
    if (f.Empty()) vanished[static_cast<std::size_t>(k)] = delay;
  }
  for (int k = 0, was = 0; was < n; ++was) {
    const int delay = vanished[static_cast<std::size_t>(was)];
    if (delay < 0) {
      ++k;
      continue;
    }
    const uint16_t rest = k > 0 ? HandOnDelay(images_[k - 1], static_cast<uint16_t>(delay)) : 0;
    if (rest > 0) {
      KeepTimeOnly(images_[k], rest);
      ++k;
    } else {
      images_.Delete(k);
    }
  }
  for (int k = 0; k < FrameCount(); ++k) images_[k].PackColorTable();

  // 5. Extensions that carry nothing, and frames left with nothing at all.
  for (int k = FrameCount() - 1; k >= 0; --k) {
    TGIFSubImage& f = images_[k];
    TGIFExtensionList& list = f.ExtList();
    for (int e = list.Count() - 1; e >= 0; --e) {
      TGIFExtension& ext = list[e];
      bool drop = false;
      if (dynamic_cast<TGIFAppExtNSLoop*>(&ext) != nullptr) {
        drop = !(k == 0 && FrameCount() > 1);
      } else if (auto* gce = dynamic_cast<TGIFGraphicControlExtension*>(&ext)) {
        const bool single = FrameCount() == 1;
        drop = (gce->DelayCs == 0 || single) && !gce->TransparentOn() && !gce->WaitInput &&
               (gce->DisposalCode < 2 || single);
      } else {
        drop = true;  // comments, plain text, unknown application extensions
      }
      if (drop) list.Delete(e);
    }
    if (f.Empty() && list.Count() == 0) images_.Delete(k);
  }
}

// --- UnifyColorTables ---------------------------------------------------------------

namespace {

struct Record {
  uint32_t count = 0;
  int oldIndex = 0;
  int newIndex = 256;  // not yet assigned
  TGIFColor color;
  int histogram = 0;
  Record* link = nullptr;  // the record standing for this duplicate colour
};

struct THistogram {
  const TGIFColorMap* table = nullptr;
  std::vector<TGIFSubImage*> frames;
  std::vector<Record> records;
  std::array<uint8_t, 256> map{};  // old index -> new index
};

}  // namespace

// TColorMapOptimizer: all tables become one global table.
void TGIFImage::UnifyColorTables() {
  CheckAllPixels(*this);
  std::vector<std::unique_ptr<THistogram>> histograms;
  bool transparencyUsed = false;

  auto count_frames = [&](THistogram& h) {
    const int size = h.table->EntryCount();
    h.records.resize(static_cast<std::size_t>(size));
    for (int i = 0; i < size; ++i) {
      h.records[static_cast<std::size_t>(i)].oldIndex = i;
      h.records[static_cast<std::size_t>(i)].color = (*h.table)[i];
    }
    for (TGIFSubImage* f : h.frames) {
      const bool transparent = f->IsTransparent();
      const uint8_t t = f->TransparentIndex();
      bool seen = false;
      for (uint8_t& px : f->IndexData()) {
        if (transparent && px == t) {
          seen = true;
          continue;
        }
        if (px >= size) px = 0;
        if (size > 0) ++h.records[px].count;
      }
      if (seen) transparencyUsed = true;
      if (transparent && !seen) {
        f->ControlExt()->SetTransparentIndex(0);
        f->ControlExt()->SetTransparentOn(false);
      }
    }
  };

  // 1. Histograms: the global table's frames, then each frame with its own table.
  if (GlobalColors().EntryCount() > 0) {
    auto h = std::make_unique<THistogram>();
    h->table = &GlobalColors();
    for (int i = 0; i < FrameCount(); ++i)
      if (!images_[i].Empty() && UsesGlobal(images_[i])) h->frames.push_back(&images_[i]);
    if (!h->frames.empty()) histograms.push_back(std::move(h));
  }
  for (int i = 0; i < FrameCount(); ++i) {
    if (images_[i].Empty() || UsesGlobal(images_[i])) continue;
    auto h = std::make_unique<THistogram>();
    h->table = &images_[i].LocalColors();
    h->frames.push_back(&images_[i]);
    histograms.push_back(std::move(h));
  }
  for (auto& h : histograms) count_frames(*h);

  // 2. Each histogram by use, unused entries cut.
  std::vector<Record*> all;
  for (std::size_t hi = 0; hi < histograms.size(); ++hi) {
    auto& recs = histograms[hi]->records;
    std::stable_sort(recs.begin(), recs.end(),
                     [](const Record& a, const Record& b) { return a.count > b.count; });
    while (!recs.empty() && recs.back().count == 0) recs.pop_back();
    for (Record& r : recs) {
      r.histogram = static_cast<int>(hi);
      all.push_back(&r);  // 3. one combined list
    }
  }

  // 3. Equal colours merged into the first of them.
  auto colour_key = [](const Record* r) {
    return (uint32_t{r->color.Red} << 16) | (uint32_t{r->color.Green} << 8) | r->color.Blue;
  };
  std::stable_sort(all.begin(), all.end(),
                   [&](const Record* a, const Record* b) { return colour_key(a) < colour_key(b); });
  for (std::size_t i = 1; i < all.size(); ++i) {
    Record* first = all[i - 1]->link ? all[i - 1]->link : all[i - 1];
    if (colour_key(all[i]) != colour_key(first)) continue;
    first->count += all[i]->count;
    all[i]->count = 0;
    all[i]->link = first;
  }

  // 4. The new table: the most used colours, leaving room for black when needed.
  std::stable_sort(all.begin(), all.end(), [](const Record* a, const Record* b) { return a->count > b->count; });
  const std::size_t room = transparencyUsed ? 255 : 256;
  std::vector<TGIFColor> table;
  std::size_t taken = 0;
  while (taken < all.size() && taken < room && all[taken]->count > 0) {
    all[taken]->newIndex = static_cast<int>(taken);
    table.push_back(all[taken]->color);
    ++taken;
  }

  // 5. Colours that did not fit go to the entry with the nearest channel sum;
  // duplicates follow the record they were merged into (resolved after those).
  for (std::size_t i = taken; i < all.size(); ++i) {
    Record* r = all[i];
    if (r->count == 0) continue;
    const int sum = r->color.Red + r->color.Green + r->color.Blue;
    int best = 765, bestIndex = 0;
    for (std::size_t e = 0; e < table.size(); ++e) {
      const int d = std::abs(sum - (table[e].Red + table[e].Green + table[e].Blue));
      if (d < best) {
        best = d;
        bestIndex = static_cast<int>(e);
      }
    }
    r->newIndex = bestIndex;
  }
  for (std::size_t i = taken; i < all.size(); ++i)
    if (all[i]->count == 0 && all[i]->link) all[i]->newIndex = all[i]->link->newIndex;

  // 6. Black closes the table and is the transparent index of every frame.
  int transparentIndex = 0;
  if (transparencyUsed) {
    transparentIndex = static_cast<int>(table.size());
    table.push_back({0, 0, 0});
  }

  for (auto& h : histograms) {
    h->map.fill(0);
    for (const Record& r : h->records)
      h->map[static_cast<std::size_t>(r.oldIndex)] = static_cast<uint8_t>(r.newIndex >= 256 ? 0 : r.newIndex);
  }

  // 7. One global table.
  for (int i = 0; i < FrameCount(); ++i) images_[i].LocalColors().Clear();
  GlobalColors().Assign(table.data(), static_cast<int>(table.size()));
  GlobalColors().SortedFlag = true;

  // 8. Pixels through their table's mapping.
  for (auto& h : histograms) {
    for (TGIFSubImage* f : h->frames) {
      const bool transparent = f->IsTransparent();
      const uint8_t oldT = f->TransparentIndex();
      for (uint8_t& px : f->IndexData())
        px = (transparent && px == oldT) ? static_cast<uint8_t>(transparentIndex) : h->map[px];
      if (transparent) f->ControlExt()->SetTransparentIndex(static_cast<uint8_t>(transparentIndex));
      f->LowerTransparentIndex();
    }
  }
}

}  // namespace fw::gif
