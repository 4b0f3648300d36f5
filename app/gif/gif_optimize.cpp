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

void TGIFSubImage::MaskUnchanged(const TGIFSubImage& previous) {
  TGIFSubImage& f = *this;
  const TGIFSubImage& p = previous;
  if (f.Empty() || p.Empty()) return;
  CheckPixels(f);
  CheckPixels(p);
  if (Disposal(p) == 2 || Disposal(p) == 3) return;
  int x0, y0, x1, y1;
  if (!Overlap(f, p, x0, y0, x1, y1)) return;

  bool chosen = f.IsTransparent();
  int t = chosen ? f.TransparentIndex() : -1;
  if (!chosen && f.ActiveColors().EntryCount() >= 256) return;

  const TGIFColorMap& ptable = p.ActiveColors();
  const bool pTransparent = p.IsTransparent();
  const int pt = p.TransparentIndex();
  const bool fGlobal = UsesGlobal(f);
  const bool sameTable = fGlobal && UsesGlobal(p);
  for (int y = y0; y < y1; ++y) {
    uint8_t* frow = f.IndexData().data() + static_cast<std::size_t>(y - f.OffsetY()) * f.FrameWidth();
    const uint8_t* prow = p.IndexData().data() + static_cast<std::size_t>(y - p.OffsetY()) * p.FrameWidth();
    for (int x = x0; x < x1; ++x) {
      uint8_t& fp = frow[x - f.OffsetX()];
      const uint8_t pp = prow[x - p.OffsetX()];
      if (chosen && fp == t) continue;
      if (pTransparent && pp == pt) continue;
      const TGIFColorMap& ftable = f.ActiveColors();
      const bool equal = (sameTable && fp == pp) ||
                         (fp < ftable.EntryCount() && pp < ptable.EntryCount() && ftable[fp] == ptable[pp]);
      if (!equal) continue;
      if (!chosen) {
        if (!fGlobal) {
          t = f.LocalColors().AppendColor({0, 0, 0});
        } else {
          TGIFImage& image = f.Image();
          // Another frame's transparent index is shared only when none of this
          // frame's own pixels shows that entry as a colour: those would vanish.
          for (int i = 0; i < image.FrameCount() && t < 0; ++i) {
            const TGIFSubImage& o = image.Images()[i];
            if (&o != &f && o.IsTransparent() && UsesGlobal(o) && !UsesIndex(f, o.TransparentIndex()))
              t = o.TransparentIndex();
          }
          if (t < 0) t = image.GlobalColors().AppendColor({0, 0, 0});
        }
        chosen = true;
      }
      fp = static_cast<uint8_t>(t);
    }
  }
  if (!f.IsTransparent() && chosen) {
    TGIFGraphicControlExtension* gce = f.ControlExt();
    if (gce == nullptr) gce = &f.ExtList().Add(std::make_unique<TGIFGraphicControlExtension>(f));
    gce->SetTransparentOn(true);
    gce->SetTransparentIndex(static_cast<uint8_t>(t));
  }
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

  // 4. Trimming; frames with nothing left go, handing their delay to a transparent
  // predecessor (an opaque one keeps its own timing and the delay is dropped).
  for (int k = FrameCount() - 1; k >= 0; --k) {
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
    if (!f.Empty()) continue;
    if (k > 0 && images_[k - 1].IsTransparent()) {
      TGIFGraphicControlExtension* gce = images_[k - 1].ControlExt();
      gce->DelayCs = static_cast<uint16_t>(gce->DelayCs + delay);
    }
    images_.Delete(k);
  }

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
    }
  }
}

}  // namespace fw::gif
