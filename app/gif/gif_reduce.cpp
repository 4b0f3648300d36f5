#include "app/gif/gif_reduce.h"

#include <algorithm>
#include <array>
#include <climits>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <new>
#include <stdexcept>
#include <vector>

#include "app/gif/gif_image.h"

namespace fw::gif {
namespace {

struct Rgb {
  int r = 0, g = 0, b = 0;
};

[[noreturn]] void NoMemory() { throw GIFException("Failed to allocate memory for GIF DIB"); }

// --- Lookups: a colour to a palette index and that entry's colour. ---------------

class TMonochromeLookup {
 public:
  int Lookup(int r, int g, int b, Rgb& out) const {
    // Luminance in 1/256ths; the threshold sits just below mid grey.
    if (77 * r + 150 * g + 29 * b > 32512) {
      out = {255, 255, 255};
      return 1;
    }
    out = {0, 0, 0};
    return 0;
  }
};

class TNetscapeColorLookup {
 public:
  int Lookup(int r, int g, int b, Rgb& out) const {
    // (v + 3) div 51 puts the step between levels at 48, not at the midpoint 25.5:
    // kept so that every frame maps the same way as the program always did.
    int qr = (r + 3) / 51, qg = (g + 3) / 51, qb = (b + 3) / 51;
    out = {qr * 51, qg * 51, qb * 51};
    return qr * 36 + qg * 6 + qb;
  }
};

// Nearest palette entry by |dR| + |dG| + |dB| through a cache of one cell per 5-bit
// colour cube. A colour that is a palette entry maps to that entry (the first of
// equal ones): its cell may hold other entries too, and a cell-wide answer would
// turn, say, white into the near-white anti-aliased edge sharing its cell, although
// the palette holds white itself. Any other colour gets the cell's answer, which is
// the nearest entry for the first colour of the cell looked up, so which entry it
// gets can depend on the order of earlier lookups.
class TFastColorLookup {
 public:
  explicit TFastColorLookup(const std::vector<Rgb>& palette) : palette_(palette) {
    cells_.assign(32768, kEmpty);
    owners_.assign(32768, 0);
    first_.assign(32768, 0);
    // The entries of each cell, distinct colours only, in index order.
    std::vector<std::pair<uint16_t, uint16_t>> byCell;  // (cell, entry)
    for (std::size_t i = 0; i < palette_.size(); ++i) {
      const auto c = static_cast<uint16_t>(Cell(palette_[i].r, palette_[i].g, palette_[i].b));
      if (cells_[c] == kEmpty) cells_[c] = static_cast<uint16_t>(i);
      bool repeated = false;
      for (const auto& [cell, entry] : byCell) {
        const Rgb& e = palette_[entry];
        if (cell == c && e.r == palette_[i].r && e.g == palette_[i].g && e.b == palette_[i].b) repeated = true;
      }
      if (!repeated) byCell.emplace_back(c, static_cast<uint16_t>(i));
    }
    std::stable_sort(byCell.begin(), byCell.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
    for (std::size_t k = 0; k < byCell.size(); ++k) {
      const uint16_t c = byCell[k].first;
      if (owners_[c]++ == 0) first_[c] = static_cast<uint16_t>(k);
      members_.push_back(byCell[k].second);
    }
  }
  int Lookup(int r, int g, int b, Rgb& out) {
    const std::size_t c = Cell(r, g, b);
    uint16_t& cell = cells_[c];
    if (owners_[c] > 1) {
      // Several colours of the palette share the cell: an exact one wins over the
      // cell's answer.
      const uint16_t* m = members_.data() + first_[c];
      for (uint16_t k = 0; k < owners_[c]; ++k) {
        const Rgb& e = palette_[m[k]];
        if (e.r == r && e.g == g && e.b == b) {
          out = e;
          return m[k];
        }
      }
    }
    if (cell == kEmpty) {
      int best = 0, bestDist = 1 << 30;
      for (std::size_t i = 0; i < palette_.size(); ++i) {
        const Rgb& e = palette_[i];
        int d = std::abs(r - e.r) + std::abs(g - e.g) + std::abs(b - e.b);
        if (d < bestDist) {
          bestDist = d;
          best = static_cast<int>(i);
        }
      }
      cell = static_cast<uint16_t>(best);
    }
    out = palette_[cell];
    return cell;
  }

 private:
  static constexpr uint16_t kEmpty = 0xFFFF;
  static std::size_t Cell(int r, int g, int b) {
    return (static_cast<std::size_t>(r >> 3) << 10) | (static_cast<std::size_t>(g >> 3) << 5) |
           static_cast<std::size_t>(b >> 3);
  }
  const std::vector<Rgb>& palette_;
  std::vector<uint16_t> cells_;
  // Per cell, the distinct palette colours in it: how many, and where their entries
  // start in members_.
  std::vector<uint16_t> owners_;
  std::vector<uint16_t> first_;
  std::vector<uint16_t> members_;
};

// --- Octree quantiser. ------------------------------------------------------------

class TColorQuantizer {
 public:
  explicit TColorQuantizer(int leafLimit) : limit_(leafLimit) { nodes_.reserve(4096); }

  void Insert(int r, int g, int b) {
    if (root_ < 0) root_ = NewNode(0);
    int node = root_;
    int depth = 0;
    while (!nodes_[static_cast<std::size_t>(node)].leaf) {
      int shift = 7 - depth;
      int ci = (((r >> shift) & 1) << 2) | (((g >> shift) & 1) << 1) | ((b >> shift) & 1);
      int child = nodes_[static_cast<std::size_t>(node)].child[ci];
      if (child < 0) {
        child = NewNode(depth + 1);
        nodes_[static_cast<std::size_t>(node)].child[ci] = child;
      }
      node = child;
      ++depth;
    }
    TOctreeNode& leaf = nodes_[static_cast<std::size_t>(node)];
    leaf.count += 1;
    leaf.red += static_cast<uint64_t>(r);
    leaf.green += static_cast<uint64_t>(g);
    leaf.blue += static_cast<uint64_t>(b);
    while (leaves_ > limit_) Reduce();
  }

  // Folds nodes until at most `limit` leaves are left.
  void Shrink(int limit) {
    limit_ = limit;
    while (leaves_ > limit_) Reduce();
  }
  // True once a node was folded: the source had more colours than leaves.
  bool Folded() const { return folded_; }

  // Leaf colours depth first from the root, children in index order.
  std::vector<Rgb> Palette() const {
    std::vector<Rgb> out;
    if (root_ >= 0) Collect(root_, out);
    return out;
  }

 private:
  struct TOctreeNode {
    bool leaf = false;
    uint64_t count = 0;
    uint64_t red = 0, green = 0, blue = 0;
    std::array<int, 8> child{-1, -1, -1, -1, -1, -1, -1, -1};
  };

  int NewNode(int depth) {
    int id;
    if (!free_.empty()) {
      id = free_.back();
      free_.pop_back();
      nodes_[static_cast<std::size_t>(id)] = TOctreeNode{};
    } else {
      id = static_cast<int>(nodes_.size());
      nodes_.emplace_back();
    }
    if (depth >= 8) {
      nodes_[static_cast<std::size_t>(id)].leaf = true;
      ++leaves_;
    } else {
      reducible_[static_cast<std::size_t>(depth)].push_back(id);  // back = newest
    }
    return id;
  }

  // Folds the newest inner node of the deepest level into a leaf.
  void Reduce() {
    int depth = 7;
    while (depth > 0 && reducible_[static_cast<std::size_t>(depth)].empty()) --depth;
    auto& list = reducible_[static_cast<std::size_t>(depth)];
    if (list.empty()) {  // only the root is left and it is a leaf already
      leaves_ = limit_;
      return;
    }
    int id = list.back();
    list.pop_back();
    folded_ = true;
    TOctreeNode& n = nodes_[static_cast<std::size_t>(id)];
    int children = 0;
    uint64_t count = n.count, red = 0, green = 0, blue = 0;
    for (int& c : n.child) {
      if (c < 0) continue;
      const TOctreeNode& k = nodes_[static_cast<std::size_t>(c)];
      count += k.count;
      red += k.red;
      green += k.green;
      blue += k.blue;
      free_.push_back(c);
      c = -1;
      ++children;
    }
    n.count = count;
    n.red = red;
    n.green = green;
    n.blue = blue;
    n.leaf = true;
    leaves_ -= children - 1;
  }

  void Collect(int id, std::vector<Rgb>& out) const {
    const TOctreeNode& n = nodes_[static_cast<std::size_t>(id)];
    if (n.leaf) {
      if (n.count == 0)
        out.push_back({0, 0, 0});
      else
        out.push_back({static_cast<int>(n.red / n.count), static_cast<int>(n.green / n.count),
                       static_cast<int>(n.blue / n.count)});
      return;
    }
    for (int c : n.child)
      if (c >= 0) Collect(c, out);
  }

  int limit_;
  int leaves_ = 0;
  int root_ = -1;
  bool folded_ = false;
  std::vector<TOctreeNode> nodes_;
  std::vector<int> free_;
  std::array<std::vector<int>, 8> reducible_;
};

// --- Pixel walkers. ---------------------------------------------------------------

inline int Clamp255(int v) { return v < 0 ? 0 : (v > 255 ? 255 : v); }

struct Picture {
  const QImage* src;  // Format_RGB888
  QImage* dst;        // Format_Indexed8
  int width;
  int height;
  // The animation's previous picture (Format_RGB888) and its indexes, the same size
  // and palette; nullptr when there is none. `palette` holds the entries' colours.
  const QImage* before = nullptr;
  const QImage* beforeIndexes = nullptr;
  const std::vector<Rgb>* palette = nullptr;
};

// A pixel that has not changed since the previous picture keeps its index there:
// error diffusion would otherwise scatter the changes' error into areas that hold
// still, and they would flicker from picture to picture. The kept entry's error
// is diffused as any other, so the areas around keep their tone.
inline bool Kept(const Picture& pic, int y, int x, Rgb& out, int& index) {
  if (pic.before == nullptr) return false;
  const uint8_t* a = pic.src->constScanLine(y) + 3 * x;
  const uint8_t* b = pic.before->constScanLine(y) + 3 * x;
  if (a[0] != b[0] || a[1] != b[1] || a[2] != b[2]) return false;
  index = pic.beforeIndexes->constScanLine(y)[x];
  out = (*pic.palette)[static_cast<std::size_t>(index)];
  return true;
}

// Plain mapping (TDitherEngine): the lookup of each pixel, in serpentine order.
template <class Lookup>
void WalkNearest(const Picture& pic, Lookup& lookup) {
  int dir = 1;
  Rgb out;
  for (int y = 0; y < pic.height; ++y) {
    const uint8_t* s = pic.src->constScanLine(y);
    uint8_t* d = pic.dst->scanLine(y);
    int x = dir > 0 ? 0 : pic.width - 1;
    for (int i = 0; i < pic.width; ++i, x += dir) {
      const uint8_t* px = s + 3 * x;
      d[x] = static_cast<uint8_t>(lookup.Lookup(px[0], px[1], px[2], out));
    }
    dir = -dir;
  }
}

// TFloydSteinbergDitherer. The error of a pixel is stored into the slot the walk is
// on and read back from that same slot by the next row, so the three terms for the
// row below land one column further back along the producing row's direction than
// the textbook layout; files made this way look the way users know them to.
template <class Lookup>
void WalkFloydSteinberg(const Picture& pic, Lookup& lookup) {
  const int w = pic.width;
  std::vector<int> errors(3 * static_cast<std::size_t>(w + 2), 0);
  int* err[3] = {errors.data(), errors.data() + (w + 2), errors.data() + 2 * (w + 2)};
  int dir = 1;
  Rgb out;
  for (int y = 0; y < pic.height; ++y) {
    const uint8_t* s = pic.src->constScanLine(y);
    uint8_t* d = pic.dst->scanLine(y);
    int carry[3] = {0, 0, 0}, under[3] = {0, 0, 0}, underBehind[3] = {0, 0, 0};
    int slot = dir > 0 ? 0 : w + 1;
    int x = dir > 0 ? 0 : w - 1;
    for (int i = 0; i < w; ++i, x += dir, slot += dir) {
      const uint8_t* px = s + 3 * x;
      int v[3];
      for (int c = 0; c < 3; ++c) v[c] = Clamp255(px[c] + (err[c][slot] + carry[c] + 8) / 16);
      int kept;
      if (Kept(pic, y, x, out, kept))
        d[x] = static_cast<uint8_t>(kept);
      else
        d[x] = static_cast<uint8_t>(lookup.Lookup(v[0], v[1], v[2], out));
      const int chosen[3] = {out.r, out.g, out.b};
      for (int c = 0; c < 3; ++c) {
        int e = v[c] - chosen[c];
        if (e != 0) {
          err[c][slot] = underBehind[c] + 3 * e;
          underBehind[c] = under[c] + 5 * e;
          under[c] = e;
          carry[c] = 7 * e;
        } else {
          carry[c] = 0;
        }
      }
    }
    for (int c = 0; c < 3; ++c) err[c][slot] = underBehind[c];
    dir = -dir;
  }
}

// TStuckiDitherer (a T5by3Ditherer): errors spread over this row and the two below,
// weights 8 4 / 2 4 8 4 2 / 1 2 4 2 1 in 42nds.
template <class Lookup>
void WalkStucki(const Picture& pic, Lookup& lookup) {
  const int w = pic.width;
  const std::size_t span = static_cast<std::size_t>(w + 4);
  std::vector<int> storage(9 * span, 0);
  // rows[c][0] current, [1] next, [2] the row after.
  std::array<std::array<int*, 3>, 3> rows;
  for (int c = 0; c < 3; ++c)
    for (int r = 0; r < 3; ++r)
      rows[static_cast<std::size_t>(c)][static_cast<std::size_t>(r)] =
          storage.data() + (static_cast<std::size_t>(c) * 3 + static_cast<std::size_t>(r)) * span;
  int dir = 1;
  Rgb out;
  for (int y = 0; y < pic.height; ++y) {
    const uint8_t* s = pic.src->constScanLine(y);
    uint8_t* d = pic.dst->scanLine(y);
    int slot = dir > 0 ? 2 : w + 1;
    int x = dir > 0 ? 0 : w - 1;
    for (int i = 0; i < w; ++i, x += dir, slot += dir) {
      const uint8_t* px = s + 3 * x;
      int v[3];
      for (int c = 0; c < 3; ++c) v[c] = Clamp255(px[c] + (rows[static_cast<std::size_t>(c)][0][slot] + 21) / 42);
      int kept;
      if (Kept(pic, y, x, out, kept))
        d[x] = static_cast<uint8_t>(kept);
      else
        d[x] = static_cast<uint8_t>(lookup.Lookup(v[0], v[1], v[2], out));
      const int chosen[3] = {out.r, out.g, out.b};
      for (int c = 0; c < 3; ++c) {
        int e = v[c] - chosen[c];
        if (e == 0) continue;
        int* cur = rows[static_cast<std::size_t>(c)][0] + slot;
        int* nxt = rows[static_cast<std::size_t>(c)][1] + slot;
        int* aft = rows[static_cast<std::size_t>(c)][2] + slot;
        const int d1 = dir, d2 = 2 * dir;
        cur[d1] += 8 * e;
        cur[d2] += 4 * e;
        nxt[-d2] += 2 * e;
        nxt[-d1] += 4 * e;
        nxt[0] += 8 * e;
        nxt[d1] += 4 * e;
        nxt[d2] += 2 * e;
        aft[-d2] += e;
        aft[-d1] += 2 * e;
        aft[0] += 4 * e;
        aft[d1] += 2 * e;
        aft[d2] += e;
      }
    }
    for (auto& r : rows) {
      std::fill(r[0], r[0] + span, 0);
      std::rotate(r.begin(), r.begin() + 1, r.end());  // current <- next <- after <- cleared
    }
    dir = -dir;
  }
}

// Error diffusion for a palette that stands for the picture's own colours: the
// usual Floyd-Steinberg layout (7 ahead; 3, 5, 1 below behind, under and ahead),
// serpentine, each error held to kErrorCap so that an edge's error does not trail
// across a flat area as streaks. A pixel that holds still keeps its index (Kept).
template <class Lookup>
void WalkDiffused(const Picture& pic, Lookup& lookup) {
  constexpr int kErrorCap = 40;
  const int w = pic.width;
  // Errors in 16ths, one row ahead and the row below, with a slot either side.
  std::vector<int> storage(6 * static_cast<std::size_t>(w + 2), 0);
  int* here = storage.data();
  int* below = storage.data() + 3 * (w + 2);
  int dir = 1;
  Rgb out;
  for (int y = 0; y < pic.height; ++y) {
    const uint8_t* s = pic.src->constScanLine(y);
    uint8_t* d = pic.dst->scanLine(y);
    int x = dir > 0 ? 0 : w - 1;
    for (int i = 0; i < w; ++i, x += dir) {
      const uint8_t* px = s + 3 * x;
      int* e0 = here + 3 * (x + 1);
      int v[3];
      for (int c = 0; c < 3; ++c) v[c] = Clamp255(px[c] + (e0[c] >= 0 ? e0[c] + 8 : e0[c] - 8) / 16);
      int kept;
      if (Kept(pic, y, x, out, kept))
        d[x] = static_cast<uint8_t>(kept);
      else
        d[x] = static_cast<uint8_t>(lookup.Lookup(v[0], v[1], v[2], out));
      const int chosen[3] = {out.r, out.g, out.b};
      for (int c = 0; c < 3; ++c) {
        const int e = std::clamp(v[c] - chosen[c], -kErrorCap, kErrorCap);
        here[3 * (x + 1 + dir) + c] += 7 * e;
        below[3 * (x + 1 - dir) + c] += 3 * e;
        below[3 * (x + 1) + c] += 5 * e;
        below[3 * (x + 1 + dir) + c] += e;
      }
    }
    std::swap(here, below);
    std::fill(below, below + 3 * (w + 2), 0);
    dir = -dir;
  }
}

template <class Lookup>
void Walk(const Picture& pic, DitherKind dither, Lookup& lookup) {
  switch (dither) {
    case dkFloydSteinberg: WalkFloydSteinberg(pic, lookup); break;
    case dkStucki: WalkStucki(pic, lookup); break;
    case dkNearest:
    default: WalkNearest(pic, lookup); break;
  }
}

}  // namespace

namespace {

// ReduceToIndexed; with `before` (the previous picture of an animation, Format_RGB888,
// and its reduction) the unchanged pixels of an error diffusion keep their indexes
// when the palette is the same.
QImage Reduce(const QImage& source, ReductionMethod method, DitherKind dither, int paletteBits,
              const QImage* before, const QImage* beforeIndexes) {
  if (source.isNull() || source.width() <= 0 || source.height() <= 0) return QImage();
  if (method == rdOctree && (paletteBits < 1 || paletteBits > 8))
    throw std::invalid_argument("ReduceToIndexed: paletteBits must be 1..8");

  try {
    QImage rgb = source.format() == QImage::Format_RGB888
                     ? source
                     : source.convertToFormat(QImage::Format_RGB888);
    if (rgb.isNull()) NoMemory();
    QImage result(source.width(), source.height(), QImage::Format_Indexed8);
    if (result.isNull()) NoMemory();
    Picture pic{&rgb, &result, source.width(), source.height()};
    std::vector<Rgb> palette;
    // Whether the previous picture's indexes mean the same colours here.
    auto keepFromBefore = [&] {
      if (before == nullptr || dither == dkNearest || before->size() != rgb.size() ||
          beforeIndexes->size() != rgb.size())
        return;
      const QList<QRgb> table = beforeIndexes->colorTable();
      for (std::size_t i = 0; i < palette.size(); ++i)
        if (table.value(static_cast<qsizetype>(i)) != qRgb(palette[i].r, palette[i].g, palette[i].b)) return;
      pic.before = before;
      pic.beforeIndexes = beforeIndexes;
      pic.palette = &palette;
    };

    switch (method) {
      case rdBlackWhite: {
        palette = {{0, 0, 0}, {255, 255, 255}};
        keepFromBefore();
        TMonochromeLookup lookup;
        Walk(pic, dither, lookup);
        break;
      }
      case rdOctree: {
        TColorQuantizer quantizer(1 << paletteBits);
        for (int y = 0; y < pic.height; ++y) {
          const uint8_t* s = rgb.constScanLine(y);
          for (int x = 0; x < pic.width; ++x) quantizer.Insert(s[3 * x], s[3 * x + 1], s[3 * x + 2]);
        }
        palette = quantizer.Palette();
        palette.resize(std::size_t{1} << paletteBits, Rgb{0, 0, 0});
        keepFromBefore();
        TFastColorLookup lookup(palette);
        Walk(pic, dither, lookup);
        break;
      }
      case rdWeb216:
      default: {
        palette.reserve(216);
        for (int r = 0; r < 6; ++r)
          for (int g = 0; g < 6; ++g)
            for (int b = 0; b < 6; ++b) palette.push_back({51 * r, 51 * g, 51 * b});
        keepFromBefore();
        TNetscapeColorLookup lookup;
        Walk(pic, dither, lookup);
        break;
      }
    }

    QList<QRgb> table(256, qRgb(0, 0, 0));
    for (std::size_t i = 0; i < palette.size() && i < 256; ++i)
      table[static_cast<qsizetype>(i)] = qRgb(palette[i].r, palette[i].g, palette[i].b);
    result.setColorTable(table);
    return result;
  } catch (const std::bad_alloc&) {
    NoMemory();
  }
}

}  // namespace

QImage ReduceToIndexed(const QImage& source, ReductionMethod method, DitherKind dither, int paletteBits) {
  return Reduce(source, method, dither, paletteBits, nullptr, nullptr);
}

TAnimationReducer::TAnimationReducer(ReductionMethod method, DitherKind dither, int paletteBits)
    : method_(method), dither_(dither), bits_(paletteBits) {}

QImage TAnimationReducer::Reduce(const QImage& picture) {
  QImage rgb = picture.format() == QImage::Format_RGB888 ? picture : picture.convertToFormat(QImage::Format_RGB888);
  if (rgb.isNull() && !picture.isNull()) NoMemory();
  const bool follows = !before_.isNull();
  QImage result = gif::Reduce(rgb, method_, dither_, bits_, follows ? &before_ : nullptr,
                              follows ? &beforeIndexes_ : nullptr);
  // Only error diffusion needs the previous picture.
  if (dither_ != dkNearest) {
    before_ = rgb;
    beforeIndexes_ = result;
  }
  return result;
}

// --- The film's palette --------------------------------------------------------------

namespace {

// The eye's weights for the squared channel differences: green most, blue least.
constexpr int kWeightRed = 3, kWeightGreen = 4, kWeightBlue = 2;

inline int BinOf(int r, int g, int b) { return ((r >> 2) << 12) | ((g >> 2) << 6) | (b >> 2); }

inline int64_t Weighted(int dr, int dg, int db) {
  return int64_t{kWeightRed} * dr * dr + int64_t{kWeightGreen} * dg * dg + int64_t{kWeightBlue} * db * db;
}

int Nearest(const std::vector<Rgb>& palette, int r, int g, int b) {
  int best = 0;
  int64_t best_distance = INT64_MAX;
  for (std::size_t i = 0; i < palette.size(); ++i) {
    const int64_t d = Weighted(r - palette[i].r, g - palette[i].g, b - palette[i].b);
    if (d < best_distance) best_distance = d, best = static_cast<int>(i);
  }
  return best;
}

// Nearest entries of the refined palette, remembered per exact colour.
class TExactLookup {
 public:
  explicit TExactLookup(const std::vector<Rgb>& palette)
      : palette_(palette), index_(std::size_t{1} << 24), known_((std::size_t{1} << 24) / 64, 0) {}
  int Lookup(int r, int g, int b, Rgb& out) {
    const uint32_t key = (static_cast<uint32_t>(r) << 16) | (static_cast<uint32_t>(g) << 8) | static_cast<uint32_t>(b);
    uint64_t& word = known_[key >> 6];
    const uint64_t bit = uint64_t{1} << (key & 63);
    if ((word & bit) == 0) {
      index_[key] = static_cast<uint8_t>(Nearest(palette_, r, g, b));
      word |= bit;
    }
    out = palette_[index_[key]];
    return index_[key];
  }

 private:
  const std::vector<Rgb>& palette_;
  std::vector<uint8_t> index_;
  std::vector<uint64_t> known_;
};

}  // namespace

std::vector<std::array<int, 3>> FilmPalette(const std::vector<TColorBin>& bins,
                                            const std::vector<std::array<int, 3>>& seeds, int limit) {
  struct Point {
    double c[3];
    double weight;
  };
  std::vector<Point> points;
  for (const TColorBin& b : bins)
    if (b.count > 0) {
      const double n = static_cast<double>(b.count);
      points.push_back(
          {{static_cast<double>(b.red) / n, static_cast<double>(b.green) / n, static_cast<double>(b.blue) / n}, n});
    }
  const std::size_t k =
      std::min<std::size_t>(static_cast<std::size_t>(std::max(1, limit)), std::max<std::size_t>(seeds.size(), 1));
  std::vector<std::array<double, 3>> centre(k, {0, 0, 0});
  for (std::size_t i = 0; i < k && i < seeds.size(); ++i)
    centre[i] = {double(seeds[i][0]), double(seeds[i][1]), double(seeds[i][2])};
  if (points.empty()) return seeds;
  const double w[3] = {kWeightRed, kWeightGreen, kWeightBlue};
  auto dist = [&](const double* a, const std::array<double, 3>& b) {
    const double d0 = a[0] - b[0], d1 = a[1] - b[1], d2 = a[2] - b[2];
    return w[0] * d0 * d0 + w[1] * d1 * d1 + w[2] * d2 * d2;
  };
  std::vector<uint16_t> owner(points.size(), 0);
  std::vector<double> error(points.size(), 0);
  // Each pass: every point to its nearest centre (a centre more than twice as far
  // from the last owner as the point is cannot be nearer), then each centre to the
  // mean of its points.
  std::vector<double> between(k * k);
  for (int pass = 0; pass < 24; ++pass) {
    for (std::size_t a = 0; a < k; ++a)
      for (std::size_t b = 0; b < k; ++b) between[a * k + b] = dist(centre[a].data(), centre[b]);
    for (std::size_t p = 0; p < points.size(); ++p) {
      std::size_t best = owner[p];
      double best_d = dist(points[p].c, centre[best]);
      const double* row = &between[best * k];
      const std::size_t from = best;
      for (std::size_t c = 0; c < k; ++c) {
        if (c == from || row[c] >= 4 * best_d) continue;
        const double d = dist(points[p].c, centre[c]);
        if (d < best_d) best_d = d, best = c;
      }
      owner[p] = static_cast<uint16_t>(best);
      error[p] = best_d * points[p].weight;
    }
    std::vector<std::array<double, 4>> sum(k, {0, 0, 0, 0});
    for (std::size_t p = 0; p < points.size(); ++p) {
      auto& s = sum[owner[p]];
      for (int c = 0; c < 3; ++c) s[static_cast<std::size_t>(c)] += points[p].c[c] * points[p].weight;
      s[3] += points[p].weight;
    }
    double moved = 0;
    std::vector<std::size_t> idle;
    for (std::size_t c = 0; c < k; ++c) {
      if (sum[c][3] == 0) {
        idle.push_back(c);
        continue;
      }
      const std::array<double, 3> next = {sum[c][0] / sum[c][3], sum[c][1] / sum[c][3], sum[c][2] / sum[c][3]};
      moved = std::max(moved, dist(next.data(), centre[c]));
      centre[c] = next;
    }
    // An entry no pixel takes goes where the error is largest.
    for (std::size_t c : idle) {
      const auto worst = std::max_element(error.begin(), error.end()) - error.begin();
      if (error[static_cast<std::size_t>(worst)] <= 0) break;
      centre[c] = {points[worst].c[0], points[worst].c[1], points[worst].c[2]};
      error[static_cast<std::size_t>(worst)] = 0;
      moved = 1e9;
    }
    if (moved < 0.05) break;
  }
  std::vector<std::array<int, 3>> out;
  for (const auto& c : centre)
    out.push_back({std::clamp(static_cast<int>(std::lround(c[0])), 0, 255),
                   std::clamp(static_cast<int>(std::lround(c[1])), 0, 255),
                   std::clamp(static_cast<int>(std::lround(c[2])), 0, 255)});
  return out;
}

struct TFilmReducer::State {
  State(int w, DitherKind d) : width(w), dither(d), quantizer(256), bins(std::size_t{1} << 18) {}
  int width;
  DitherKind dither;
  TColorQuantizer quantizer;
  std::vector<TColorBin> bins;  // every pixel of the film, for refining a folded palette
  bool refined = false;
  std::vector<Rgb> palette;
  std::unique_ptr<TFastColorLookup> lookup;  // one cache for the whole film, as in one walk
  std::unique_ptr<TExactLookup> exact;       // for a refined palette
  QList<QRgb> table;
  int64_t row = 0;  // rows of the film mapped so far: their parity sets the direction
  QImage before, beforeIndexes;  // the previous picture, for a diffusion that holds still
};

TFilmReducer::TFilmReducer(int filmWidth, DitherKind dither)
    : state_(std::make_unique<State>(std::max(0, filmWidth), dither)) {}
TFilmReducer::~TFilmReducer() = default;

namespace {

QImage AsRgb888(const QImage& picture) {
  QImage rgb = picture.format() == QImage::Format_RGB888 ? picture : picture.convertToFormat(QImage::Format_RGB888);
  if (rgb.isNull() && !picture.isNull()) NoMemory();
  return rgb;
}

void Count(TColorBin& bin, int r, int g, int b, uint64_t n) {
  bin.count += n;
  bin.red += n * static_cast<uint64_t>(r);
  bin.green += n * static_cast<uint64_t>(g);
  bin.blue += n * static_cast<uint64_t>(b);
}

}  // namespace

void TFilmReducer::Insert(const QImage& picture) {
  const QImage rgb = AsRgb888(picture);
  State& s = *state_;
  const int w = std::min(rgb.width(), s.width);
  for (int y = 0; y < rgb.height(); ++y) {
    const uint8_t* px = rgb.constScanLine(y);
    for (int x = 0; x < w;) {
      // A run of one colour is counted at once.
      const uint8_t* p = px + 3 * x;
      int run = 1;
      while (x + run < w && p[3 * run] == p[0] && p[3 * run + 1] == p[1] && p[3 * run + 2] == p[2]) ++run;
      for (int i = 0; i < run; ++i) s.quantizer.Insert(p[0], p[1], p[2]);
      Count(s.bins[static_cast<std::size_t>(BinOf(p[0], p[1], p[2]))], p[0], p[1], p[2], static_cast<uint64_t>(run));
      x += run;
    }
    for (int x = w; x < s.width; ++x) s.quantizer.Insert(0, 0, 0);
    if (w < s.width) Count(s.bins[0], 0, 0, 0, static_cast<uint64_t>(s.width - w));
  }
}

QImage TFilmReducer::Map(const QImage& picture) {
  State& s = *state_;
  if (!s.lookup && !s.exact) {
    // A film of more colours than the palette holds leaves one entry free, for the
    // transparent index of the frames that share the palette as the global table.
    if (s.quantizer.Folded()) {
      s.quantizer.Shrink(255);
      std::vector<std::array<int, 3>> seeds;
      for (const Rgb& c : s.quantizer.Palette()) seeds.push_back({c.r, c.g, c.b});
      for (const auto& c : FilmPalette(s.bins, seeds, 255)) s.palette.push_back({c[0], c[1], c[2]});
      s.refined = true;
      s.exact = std::make_unique<TExactLookup>(s.palette);
    } else {
      s.palette = s.quantizer.Palette();
      if (s.palette.empty()) s.palette.push_back({0, 0, 0});
      // Only the film's own colours are looked up: the black that pads the table is
      // never chosen, so the frames use no more colours than the film has leaves.
      s.lookup = std::make_unique<TFastColorLookup>(s.palette);
    }
    s.bins = {};
    s.table = QList<QRgb>(256, qRgb(0, 0, 0));
    for (std::size_t i = 0; i < s.palette.size() && i < 256; ++i)
      s.table[static_cast<qsizetype>(i)] = qRgb(s.palette[i].r, s.palette[i].g, s.palette[i].b);
  }
  if (picture.isNull() || picture.width() <= 0 || picture.height() <= 0) return QImage();
  try {
    const QImage rgb = AsRgb888(picture);
    QImage out(rgb.width(), rgb.height(), QImage::Format_Indexed8);
    if (out.isNull()) NoMemory();
    out.setColorTable(s.table);
    if (s.refined) {
      Picture pic{&rgb, &out, rgb.width(), rgb.height()};
      if (s.dither != dkNearest && s.before.size() == rgb.size()) {
        pic.before = &s.before;
        pic.beforeIndexes = &s.beforeIndexes;
        pic.palette = &s.palette;
      }
      if (s.dither == dkNearest) {
        WalkNearest(pic, *s.exact);
      } else {
        WalkDiffused(pic, *s.exact);
        s.before = rgb;
        s.beforeIndexes = out;
      }
      return out;
    }
    const int w = std::min(rgb.width(), s.width);
    // Black beside a narrower picture is looked up too; one lookup stands for all
    // of it, since only a cell's first lookup changes the cache.
    const bool padded = w < s.width;
    Rgb chosen;
    for (int y = 0; y < rgb.height(); ++y, ++s.row) {
      const uint8_t* px = rgb.constScanLine(y);
      uint8_t* d = out.scanLine(y);
      if (s.row % 2 == 0) {
        for (int x = 0; x < w; ++x)
          d[x] = static_cast<uint8_t>(s.lookup->Lookup(px[3 * x], px[3 * x + 1], px[3 * x + 2], chosen));
        if (padded) s.lookup->Lookup(0, 0, 0, chosen);
      } else {
        if (padded) s.lookup->Lookup(0, 0, 0, chosen);
        for (int x = w - 1; x >= 0; --x)
          d[x] = static_cast<uint8_t>(s.lookup->Lookup(px[3 * x], px[3 * x + 1], px[3 * x + 2], chosen));
      }
      for (int x = w; x < rgb.width(); ++x) d[x] = 0;
    }
    return out;
  } catch (const std::bad_alloc&) {
    NoMemory();
  }
}

}  // namespace fw::gif
