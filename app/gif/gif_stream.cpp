#include "app/gif/gif_stream.h"

#include <zlib.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <exception>
#include <future>
#include <memory>
#include <stdexcept>
#include <unordered_set>
#include <vector>

#include "app/gif/gif_lzw.h"
#include "app/gif/work_file.h"
#include "app/gif/work_queue.h"
#include "platform/atomic_file.h"
#include "platform/processes.h"

namespace fw::gif {
namespace {

enum : uint8_t { kExtLoop = 1, kExtControl = 2 };

// Pixels of the frames being coded at once when the GIF is written.
constexpr std::size_t kInFlightPixels = std::size_t{32} << 20;

uint32_t ColourKey(const TGIFColor& c) {
  return (uint32_t{c.Red} << 16) | (uint32_t{c.Green} << 8) | c.Blue;
}

bool UsesIndex(const TGIFSubImage& f, uint8_t index) {
  const auto& d = f.IndexData();
  return std::find(d.begin(), d.end(), index) != d.end();
}

// A copy of a frame's pixels, table and transparency: what the next frame is
// compared with.
std::unique_ptr<TGIFImage> CopyForMasking(const TGIFSubImage& f) {
  auto image = std::make_unique<TGIFImage>();
  image->AppendFrame(QImage());
  TGIFSubImage& c = image->Images()[0];
  c.SetBounds(f.OffsetX(), f.OffsetY(), 0, 0);
  c.SetPixels(f.FrameWidth(), f.FrameHeight(), f.IndexData());
  std::vector<TGIFColor> colours;
  for (int i = 0; i < f.LocalColors().EntryCount(); ++i) colours.push_back(f.LocalColors()[i]);
  c.LocalColors().Assign(colours.data(), static_cast<int>(colours.size()));
  c.LocalColors().SortedFlag = f.LocalColors().SortedFlag;
  if (f.IsTransparent()) {
    auto& gce = c.ExtList().Add(std::make_unique<TGIFGraphicControlExtension>(c));
    gce.SetTransparentOn(true);
    gce.SetTransparentIndex(f.TransparentIndex());
  }
  return image;
}

// Little pieces of the work file's records.
template <class T>
void Put(std::string& out, T v) {
  out.append(reinterpret_cast<const char*>(&v), sizeof v);
}
template <class T>
T Take(WorkFile& in) {
  T v{};
  in.Get(&v, sizeof v);
  return v;
}

[[noreturn]] void FailWrite(const std::string& path, int err) {
  if (err == 0) err = EIO;
  throw platform::FileSystemError("Cannot write \"" + path + "\": " + std::strerror(err), err);
}

void WriteAll(std::FILE* f, const std::vector<uint8_t>& bytes, const std::string& path) {
  errno = 0;
  if (!bytes.empty() && std::fwrite(bytes.data(), 1, bytes.size(), f) != bytes.size()) FailWrite(path, errno);
}

}  // namespace

// Compresses the work file's records and appends them, in order, on a thread of its
// own, so that the next picture is reduced meanwhile. At most a few records wait; a
// failure is reported by the next call.
class TGIFStream::Spooler {
 public:
  explicit Spooler(WorkFile& file) : file_(file), queue_(1, kWaiting) {}
  // `head` is the record up to its pixels; `plain` the pixels (and roles).
  void Add(std::string head, std::vector<uint8_t> plain) {
    Settle(false);
    auto record = std::make_shared<Record>(Record{std::move(head), std::move(plain)});
    pending_.push_back(queue_.Add([this, record] { Write(*record); }));
  }
  // Waits until every record is in the file; then `sizes` holds each one's size
  // as deflate codes it alone (what the table's order weighs frames by).
  void Finish() { Settle(true); }
  const std::vector<uint64_t>& sizes() const { return sizes_; }

 private:
  static constexpr std::size_t kWaiting = 4;
  struct Record {
    std::string head;
    std::vector<uint8_t> plain;
  };
  // Rethrows the first failure among the records written so far (all of them when
  // `all`, waiting for the rest). Once one failed, the file misses a record: every
  // later call fails the same way.
  void Settle(bool all) {
    if (error_) std::rethrow_exception(error_);
    while (!pending_.empty() &&
           (all || pending_.front().wait_for(std::chrono::seconds(0)) == std::future_status::ready)) {
      std::future<void> done = std::move(pending_.front());
      pending_.pop_front();
      try {
        done.get();
      } catch (...) {
        error_ = std::current_exception();
        throw;
      }
    }
  }
  void Write(Record& r) {
    if (failed_) return;  // a record is missing already; what follows is never read
    failed_ = true;
    uLongf packed_size = compressBound(static_cast<uLong>(r.plain.size()));
    packed_.resize(packed_size);
    if (compress2(packed_.data(), &packed_size, r.plain.data(), static_cast<uLong>(r.plain.size()), 1) != Z_OK)
      throw GIFException("Failed to allocate memory for GIF DIB");
    file_.Put(r.head.data(), r.head.size());
    file_.Put(r.plain.data(), r.plain.size());
    sizes_.push_back(packed_size);
    failed_ = false;
  }

  WorkFile& file_;
  std::vector<uint8_t> packed_;  // the queue's thread's own
  std::vector<uint64_t> sizes_;  // written by the queue's one thread, read after Finish
  bool failed_ = false;          // the queue's thread's own
  std::deque<std::future<void>> pending_;
  std::exception_ptr error_;
  WorkQueue queue_;  // last: its thread ends before the rest goes
};

TGIFStream::TGIFStream(std::string work_folder)
    : Reduction(DefaultReduction),
      Dither(DefaultDither),
      PaletteBits(DefaultPaletteBits),
      Lossy(0),
      work_folder_(std::move(work_folder)),
      window_(std::make_unique<TGIFImage>()) {}

TGIFStream::~TGIFStream() = default;

uint64_t TGIFStream::WorkFileBytes() const { return spool_ ? spool_->size() : 0; }

int TGIFStream::FrameCount() const { return emitted_ + (held_ ? 1 : 0) + (pending_ ? 1 : 0); }

void TGIFStream::CheckFrame(const QImage& picture) const {
  if (finished_) throw std::logic_error("no frame may follow CompactFrames");
  if (picture.isNull() || picture.width() <= 0 || picture.height() <= 0)
    throw std::invalid_argument("an empty picture cannot be a frame of the animation");
  if (picture.format() == QImage::Format_Indexed8 && picture.colorTable().isEmpty())
    throw std::invalid_argument("an indexed picture without colours cannot be a frame of the animation");
}

TGIFSubImage& TGIFStream::AppendFrame(const QImage& picture) {
  CheckFrame(picture);
  if (pending_) Process();
  // Made with the first frame, so a folder that cannot take it is known at once.
  if (!spool_) {
    // Pixels and roles: twice the picture's pixels a record.
    spool_ = std::make_unique<WorkFile>(work_folder_, 2 * std::size_t(picture.width()) * std::size_t(picture.height()));
    spooler_ = std::make_unique<Spooler>(*spool_);
  }
  window_->Reduction = Reduction;
  window_->Dither = Dither;
  window_->PaletteBits = PaletteBits;
  const QImage::Format format = picture.format();
  const bool indexed =
      format == QImage::Format_Indexed8 || format == QImage::Format_Mono || format == QImage::Format_MonoLSB;
  int index;
  if (indexed) {
    index = window_->AppendFrame(picture);
  } else {
    // Reduced here rather than by the frame, so that areas that hold still keep
    // their dithered indexes from picture to picture.
    if (!reducer_) reducer_ = std::make_unique<TAnimationReducer>(Reduction, Dither, PaletteBits);
    index = window_->AppendFrame(reducer_->Reduce(picture));
  }
  TGIFSubImage& frame = window_->Images()[index];
  canvas_width_ = std::max(canvas_width_, int{frame.OffsetX()} + frame.FrameWidth());
  canvas_height_ = std::max(canvas_height_, int{frame.OffsetY()} + frame.FrameHeight());
  pending_ = true;
  ++appended_;
  return frame;
}

// CompactFrames' phases 1 to 4 for the newest frame, but for the choice of which
// unchanged pixels turn transparent, which waits for the final table.
void TGIFStream::Process() {
  TGIFImage& win = *window_;
  const int k = win.FrameCount() - 1;
  TGIFSubImage& f = win.Images()[k];
  pending_ = false;
  if (f.IndexData().size() != std::size_t{f.FrameWidth()} * f.FrameHeight())
    throw std::logic_error("GIF frame indexes do not match its size");
  if (f.ControlExt() && f.ControlExt()->DisposalCode != 0) {
    win.Images().Delete(k);
    throw std::logic_error("frames of a streamed GIF keep no disposal");
  }
  if (f.IsTransparent() && !UsesIndex(f, f.TransparentIndex())) f.ControlExt()->SetTransparentOn(false);

  std::unique_ptr<TGIFImage> before = CopyForMasking(f);
  new_roles_ = f.MarkUnchanged(previous_ ? &previous_->Images()[0] : nullptr);
  // The kept frame may instead restore the canvas it was drawn on once shown; where
  // this frame differs less from that canvas than from the kept frame's picture (an
  // element that shows for a while, then goes), it is drawn against that canvas.
  bool restores = false;
  if (held_ && base_ && !f.Empty()) {
    std::unique_ptr<TGIFImage> other = CopyForMasking(before->Images()[0]);
    TGIFSubImage& g = other->Images()[0];
    std::vector<uint8_t> roles = g.MarkUnchanged(&base_->Images()[0]);
    const std::size_t area = std::size_t{g.FrameWidth()} * g.FrameHeight();
    if (area < std::size_t{f.FrameWidth()} * f.FrameHeight()) {
      restores = true;
      if (g.Empty()) {
        // Nothing to draw once the canvas is back, but this frame's time must still
        // pass after the kept frame's.
        KeepTimeOnly(f, f.ControlExt() ? f.ControlExt()->DelayCs : 0);
        new_roles_.assign(1, TGIFSubImage::kHidden);
      } else {
        f.SetBounds(g.OffsetX(), g.OffsetY(), 0, 0);
        f.SetPixels(g.FrameWidth(), g.FrameHeight(), std::move(g.IndexData()));
        new_roles_ = std::move(roles);
      }
      TGIFSubImage& kept = win.Images()[0];
      TGIFGraphicControlExtension* gce = kept.ControlExt();
      if (gce == nullptr) gce = &kept.ExtList().Add(std::make_unique<TGIFGraphicControlExtension>(kept));
      gce->DisposalCode = 3;
    }
  }
  std::unique_ptr<TGIFImage> shown_before = std::move(previous_);  // the screen before this frame
  previous_ = std::move(before);

  if (f.Empty()) {
    // Its time goes to the frame shown before it, as CompactFrames hands it on.
    const uint16_t delay = f.ControlExt() ? f.ControlExt()->DelayCs : 0;
    const uint16_t rest = held_ ? HandOnDelay(win.Images()[0], delay) : 0;
    if (rest == 0) {
      win.Images().Delete(k);
      return;
    }
    KeepTimeOnly(f, rest);
    new_roles_.assign(1, TGIFSubImage::kHidden);
  }
  f.PackColorTable();
  // What this frame is drawn on: the canvas the kept frame restores, else the
  // screen as it was.
  if (!restores) base_ = std::move(shown_before);
  if (held_) Finalize(false);
  held_roles_ = std::move(new_roles_);
  held_ = true;
}

// CompactFrames' phase 5 for the kept frame, which then goes to the work file. Its
// control extension stays for now: whether it is needed is known when the frame is
// written.
void TGIFStream::Finalize(bool single) {
  TGIFSubImage& f = window_->Images()[0];
  const bool first = emitted_ == 0;
  TGIFExtensionList& list = f.ExtList();
  for (int e = list.Count() - 1; e >= 0; --e) {
    TGIFExtension& ext = list[e];
    bool drop = false;
    if (dynamic_cast<TGIFAppExtNSLoop*>(&ext) != nullptr) {
      drop = !(first && !single);
    } else if (auto* gce = dynamic_cast<TGIFGraphicControlExtension*>(&ext)) {
      drop = held_roles_.empty() && (gce->DelayCs == 0 || single) && !gce->WaitInput &&
             (gce->DisposalCode < 2 || single);
    } else {
      drop = true;
    }
    if (drop) list.Delete(e);
  }
  Spool(f, held_roles_);
  ++emitted_;
  window_->Images().Delete(0);
  held_ = false;
}

void TGIFStream::Spool(const TGIFSubImage& f, const std::vector<uint8_t>& roles) {
  std::string rec;
  Put<uint16_t>(rec, f.OffsetX());
  Put<uint16_t>(rec, f.OffsetY());
  Put<uint16_t>(rec, f.FrameWidth());
  Put<uint16_t>(rec, f.FrameHeight());
  const TGIFColorMap& table = f.LocalColors();
  Put<uint16_t>(rec, static_cast<uint16_t>(table.EntryCount()));
  Put<uint8_t>(rec, table.SortedFlag ? 1 : 0);
  for (int i = 0; i < table.EntryCount(); ++i) {
    Put<uint8_t>(rec, table[i].Red);
    Put<uint8_t>(rec, table[i].Green);
    Put<uint8_t>(rec, table[i].Blue);
  }
  const TGIFExtensionList& list = f.ExtList();
  Put<uint8_t>(rec, static_cast<uint8_t>(list.Count()));
  for (int e = 0; e < list.Count(); ++e) {
    if (const auto* loop = dynamic_cast<const TGIFAppExtNSLoop*>(&list[e])) {
      Put<uint8_t>(rec, kExtLoop);
      Put<uint16_t>(rec, loop->LoopCount);
      Put<uint32_t>(rec, loop->BufferHint);
    } else if (const auto* gce = dynamic_cast<const TGIFGraphicControlExtension*>(&list[e])) {
      Put<uint8_t>(rec, kExtControl);
      Put<uint16_t>(rec, gce->DelayCs);
      Put<uint8_t>(rec, gce->DisposalCode);
      Put<uint8_t>(rec, gce->WaitInput ? 1 : 0);
    } else {
      throw std::logic_error("a streamed GIF keeps only looping and control extensions");
    }
  }
  const std::vector<uint8_t>& data = f.IndexData();
  if (!roles.empty() && roles.size() != data.size()) throw std::logic_error("GIF frame roles do not match its pixels");
  Put<uint8_t>(rec, roles.empty() ? 0 : 1);
  // The pixels, then their roles: one block for the compressor.
  std::vector<uint8_t> plain(data);
  plain.insert(plain.end(), roles.begin(), roles.end());
  spooler_->Add(std::move(rec), std::move(plain));

  // What the one global table will need.
  const int size = table.EntryCount();
  std::array<uint64_t, 256> uses{};
  std::array<bool, 256> needed{};
  bool may_hide = false;
  for (std::size_t i = 0; i < data.size(); ++i) {
    const uint8_t role = roles.empty() ? TGIFSubImage::kNew : roles[i];
    if (role == TGIFSubImage::kHidden) {
      may_hide = true;
      continue;
    }
    const uint8_t px = data[i] >= size ? 0 : data[i];
    ++uses[px];
    if (role == TGIFSubImage::kNew) {
      needed[px] = true;
    } else {
      may_hide = true;
    }
  }
  FrameNeeds need;
  need.may_hide = may_hide;
  for (int i = 0; i < size; ++i) {
    if (uses[static_cast<std::size_t>(i)] == 0) continue;
    const uint32_t key = ColourKey(table[i]);
    colour_uses_[key] += uses[static_cast<std::size_t>(i)];
    if (needed[static_cast<std::size_t>(i)]) need.colours.push_back(key);
  }
  std::sort(need.colours.begin(), need.colours.end());
  need.colours.erase(std::unique(need.colours.begin(), need.colours.end()), need.colours.end());
  needs_.push_back(std::move(need));
}

namespace {

// The largest index a frame shows sets the bits of all its codes, so the order of
// the one table decides them. Three ways of growing it, frame by frame, are tried
// and the one whose frames need the fewest bits (weighted by their area) is kept:
//  - by frames in order of how many colours they need, fewest first;
//  - by the frame that misses the fewest colours at each step;
//  - by colours in order of the area of the frames that need them.
// A frame's colours go in most needed first; colours no new pixel shows come last,
// by use.
class TableOrderer {
 public:
  TableOrderer(const std::vector<std::vector<uint32_t>>& sets, const std::vector<uint64_t>& areas,
               const std::unordered_map<uint32_t, uint64_t>& uses)
      : areas_(areas), uses_(uses) {
    for (std::size_t f = 0; f < sets.size(); ++f) {
      sets_.emplace_back();
      for (uint32_t key : sets[f]) {
        auto [it, added] = number_.emplace(key, static_cast<uint32_t>(key_of_.size()));
        if (added) {
          key_of_.push_back(key);
          needed_by_.emplace_back();
        }
        needed_by_[it->second].push_back(static_cast<uint32_t>(f));
        sets_.back().push_back(it->second);
      }
    }
  }

  std::vector<uint32_t> Best() const {
    std::vector<uint32_t> best = FewestColoursFirst();
    uint64_t best_cost = Cost(best);
    for (std::vector<uint32_t> other : {FewestMissingFirst(), ByArea()}) {
      const uint64_t cost = Cost(other);
      if (cost < best_cost) best = std::move(other), best_cost = cost;
    }
    std::vector<uint32_t> order;
    for (uint32_t c : best) order.push_back(key_of_[c]);
    std::vector<uint32_t> rest;
    for (const auto& [key, count] : uses_)
      if (number_.count(key) == 0) rest.push_back(key);
    std::sort(rest.begin(), rest.end(), [&](uint32_t a, uint32_t b) {
      const uint64_t ua = uses_.at(a), ub = uses_.at(b);
      return ua != ub ? ua > ub : a < b;
    });
    order.insert(order.end(), rest.begin(), rest.end());
    return order;
  }

 private:
  // Adds the colours of frame `f` not yet placed, most needed first.
  void Add(std::size_t f, std::vector<bool>& placed, std::vector<uint32_t>& order,
           std::vector<uint32_t>* missing) const {
    std::vector<uint32_t> adding;
    for (uint32_t c : sets_[f])
      if (!placed[c]) adding.push_back(c);
    std::sort(adding.begin(), adding.end(), [&](uint32_t a, uint32_t b) {
      if (needed_by_[a].size() != needed_by_[b].size()) return needed_by_[a].size() > needed_by_[b].size();
      return key_of_[a] < key_of_[b];
    });
    for (uint32_t c : adding) {
      placed[c] = true;
      order.push_back(c);
      if (missing)
        for (uint32_t g : needed_by_[c]) --(*missing)[g];
    }
  }
  std::vector<uint32_t> FewestColoursFirst() const {
    std::vector<std::size_t> frames(sets_.size());
    for (std::size_t f = 0; f < frames.size(); ++f) frames[f] = f;
    std::stable_sort(frames.begin(), frames.end(), [&](std::size_t a, std::size_t b) {
      if (sets_[a].size() != sets_[b].size()) return sets_[a].size() < sets_[b].size();
      return areas_[a] > areas_[b];
    });
    std::vector<bool> placed(key_of_.size(), false);
    std::vector<uint32_t> order;
    for (std::size_t f : frames) Add(f, placed, order, nullptr);
    return order;
  }
  std::vector<uint32_t> FewestMissingFirst() const {
    std::vector<uint32_t> missing(sets_.size());
    for (std::size_t f = 0; f < sets_.size(); ++f) missing[f] = static_cast<uint32_t>(sets_[f].size());
    std::vector<bool> placed(key_of_.size(), false);
    std::vector<uint32_t> order;
    for (;;) {
      std::size_t next = sets_.size();
      for (std::size_t f = 0; f < sets_.size(); ++f) {
        if (missing[f] == 0) continue;
        if (next == sets_.size() || missing[f] < missing[next] ||
            (missing[f] == missing[next] && areas_[f] > areas_[next]))
          next = f;
      }
      if (next == sets_.size()) break;
      Add(next, placed, order, &missing);
    }
    return order;
  }
  std::vector<uint32_t> ByArea() const {
    std::vector<uint64_t> weight(key_of_.size(), 0);
    for (std::size_t f = 0; f < sets_.size(); ++f)
      for (uint32_t c : sets_[f]) weight[c] += areas_[f];
    std::vector<uint32_t> order(key_of_.size());
    for (uint32_t c = 0; c < order.size(); ++c) order[c] = c;
    std::sort(order.begin(), order.end(), [&](uint32_t a, uint32_t b) {
      if (weight[a] != weight[b]) return weight[a] > weight[b];
      const uint64_t ua = uses_.at(key_of_[a]), ub = uses_.at(key_of_[b]);
      return ua != ub ? ua > ub : key_of_[a] < key_of_[b];
    });
    return order;
  }
  // Area x code bits over the frames, the transparent index taken as the lowest
  // entry the frame does not need.
  uint64_t Cost(const std::vector<uint32_t>& order) const {
    std::vector<uint32_t> at(key_of_.size());
    for (uint32_t i = 0; i < order.size(); ++i) at[order[i]] = i;
    uint64_t cost = 0;
    std::vector<bool> taken;
    for (std::size_t f = 0; f < sets_.size(); ++f) {
      uint32_t top = 0;
      taken.assign(sets_[f].size() + 1, false);
      for (uint32_t c : sets_[f]) {
        top = std::max(top, at[c]);
        if (at[c] < taken.size()) taken[at[c]] = true;
      }
      uint32_t t = 0;
      while (taken[t]) ++t;
      top = std::max(top, t);
      int bits = 2;
      while ((1u << bits) <= top) ++bits;
      cost += areas_[f] * static_cast<uint64_t>(bits + 1);
    }
    return cost;
  }

  std::vector<std::vector<uint32_t>> sets_;
  const std::vector<uint64_t>& areas_;
  const std::unordered_map<uint32_t, uint64_t>& uses_;
  std::unordered_map<uint32_t, uint32_t> number_;
  std::vector<uint32_t> key_of_;
  std::vector<std::vector<uint32_t>> needed_by_;
};

}  // namespace

std::vector<uint32_t> TGIFStream::TableOrder() const {
  std::vector<std::vector<uint32_t>> sets;
  std::vector<uint64_t> areas;
  for (const FrameNeeds& n : needs_) {
    sets.push_back(n.colours);
    areas.push_back(n.weight);
  }
  return TableOrderer(sets, areas, colour_uses_).Best();
}

void TGIFStream::CompactFrames() {
  if (finished_) return;
  finished_ = true;
  if (pending_) Process();
  if (held_) Finalize(emitted_ == 0);
  if (spooler_) {
    spooler_->Finish();
    for (std::size_t i = 0; i < needs_.size(); ++i) needs_[i].weight = spooler_->sizes()[i];
    spool_->Rewind();  // all on disk
  }
  previous_.reset();
  base_.reset();
}

// A frame read back from the work file, becomes its bytes in the file.
void TGIFStream::CodeFrame(FrameWork& job, TGIFImage& out, const FrameCoding& coding) {
  out.AppendFrame(QImage());
  struct Drop {
    TGIFImage& image;
    ~Drop() {
      while (image.FrameCount() > 0) image.Images().Delete(0);
    }
  } drop{out};
  TGIFSubImage& f = out.Images()[0];
  const int count = static_cast<int>(job.colours.size());
  f.LocalColors().Assign(job.colours.data(), count);
  f.LocalColors().SortedFlag = job.sorted;
  for (const FrameWork::Extension& ext : job.extensions) {
    if (ext.loop) {
      auto& loop = f.ExtList().Add(std::make_unique<TGIFAppExtNSLoop>(f));
      loop.LoopCount = ext.loop_count;
      loop.BufferHint = ext.buffer_hint;
    } else {
      auto& gce = f.ExtList().Add(std::make_unique<TGIFGraphicControlExtension>(f));
      gce.DelayCs = ext.delay;
      gce.DisposalCode = ext.disposal;
      gce.WaitInput = ext.wait;
    }
  }
  // The pixels, then their roles, as the work file keeps them.
  const std::size_t n = std::size_t{job.w} * job.h;
  std::vector<uint8_t> data = std::move(job.plain);
  std::vector<uint8_t> roles(data.begin() + static_cast<std::ptrdiff_t>(n), data.end());
  data.resize(n);
  f.SetBounds(job.x, job.y, 0, 0);

  // An index beyond the frame's table shows its first colour, as UnifyColorTables
  // takes it.
  for (uint8_t& px : data)
    if (px >= count) px = 0;
  bool shares = coding.all_shared;
  std::array<uint8_t, 256> map{};
  std::array<bool, 256> kept{};  // the global table holds the colour exactly
  for (int c = 0; c < count; ++c) {
    const uint32_t key = ColourKey(job.colours[static_cast<std::size_t>(c)]);
    auto it = coding.new_index->find(key);
    map[static_cast<std::size_t>(c)] = it == coding.new_index->end() ? 0 : it->second;
    kept[static_cast<std::size_t>(c)] = coding.held->count(key) > 0;
  }
  if (!shares) {
    shares = !job.need->may_hide || static_cast<int>(job.need->colours.size()) < coding.table_size;
    for (std::size_t p = 0; p < n && shares; ++p)
      if ((roles.empty() || roles[p] == TGIFSubImage::kNew) && !kept[data[p]]) shares = false;
    // A frame whose new pixels need every entry has none left to hide its unchanged
    // ones, with its own table no more than with the shared one: when the shared
    // table holds all its colours and none of its pixels must be hidden, it is drawn
    // opaque from the shared table, and its own table is not written.
    if (!shares) {
      shares = true;
      for (std::size_t p = 0; p < n && shares; ++p)
        if (!kept[data[p]] || (!roles.empty() && roles[p] == TGIFSubImage::kHidden)) shares = false;
    }
  }
  if (shares) {
    // UnifyColorTables for this frame: its own table goes and its pixels take the
    // global table's indexes. An unchanged pixel whose colour the table does not
    // hold exactly can only show the canvas.
    for (std::size_t p = 0; p < n; ++p) {
      if (!roles.empty() && roles[p] == TGIFSubImage::kUnchanged && !kept[data[p]]) roles[p] = TGIFSubImage::kHidden;
      data[p] = map[data[p]];
    }
    f.LocalColors().Clear();
  }
  f.SetPixels(job.w, job.h, std::move(data));
  f.ChooseTransparency(roles);
  // A control extension that carries nothing is left out.
  if (const TGIFGraphicControlExtension* gce = f.ControlExt();
      gce != nullptr && (gce->DelayCs == 0 || coding.single) && !gce->TransparentOn() && !gce->WaitInput &&
      (gce->DisposalCode < 2 || coding.single)) {
    for (int e = f.ExtList().Count() - 1; e >= 0; --e)
      if (&f.ExtList()[e] == gce) f.ExtList().Delete(e);
  }
  job.bytes.clear();
  TGIFWriter writer(job.bytes);
  f.SaveToStream(writer);
  writer.Flush();
}

// The one table of UnifyColorTables, in the order that lets most frames code with
// the fewest bits: colours by the area of the frames whose new pixels need them
// (then by use, then by colour), as many as fit; the rest go to the entry with the
// nearest sum of channels. Black is added for the transparent pixels only when a
// frame that may hide some needs every other entry. Without `unify` no colour may
// change: the frames share that table when every colour fits in it, and otherwise
// only the frames whose new colours it holds (with an entry free when they may
// hide pixels) share it, the others keeping their own.
TGIFStream::Table TGIFStream::ChooseTable(bool unify) const {
  Table out;
  // Which colours the table holds: the most used.
  std::vector<std::pair<uint32_t, uint64_t>> by_use(colour_uses_.begin(), colour_uses_.end());
  std::sort(by_use.begin(), by_use.end(), [](const auto& a, const auto& b) {
    return a.second != b.second ? a.second > b.second : a.first < b.first;
  });
  const std::size_t fitting = std::min<std::size_t>(by_use.size(), 256);
  bool entry_needed = false, may_hide = false;
  for (const FrameNeeds& n : needs_) {
    entry_needed = entry_needed || (n.may_hide && n.colours.size() >= fitting);
    may_hide = may_hide || n.may_hide;
  }
  // When colours must be merged, which are kept is UnifyColorTables' choice.
  if (unify && by_use.size() > 256) entry_needed = may_hide;
  out.all_shared = unify || by_use.size() + (entry_needed ? 1 : 0) <= 256;
  const bool transparent_entry = entry_needed && out.all_shared;
  const std::size_t room = std::min<std::size_t>(by_use.size(), transparent_entry ? 255 : 256);
  for (std::size_t i = 0; i < room; ++i) out.held.insert(by_use[i].first);
  // In which order: see TableOrder.
  std::vector<TGIFColor>& table = out.colours;
  for (const uint32_t key : TableOrder()) {
    if (out.held.count(key) == 0) continue;
    out.new_index[key] = static_cast<uint8_t>(table.size());
    table.push_back({static_cast<uint8_t>(key >> 16), static_cast<uint8_t>(key >> 8), static_cast<uint8_t>(key)});
  }
  // The rest go to the held colour with the nearest sum of channels, the most used
  // among equals.
  for (std::size_t i = room; unify && i < by_use.size(); ++i) {
    const uint32_t key = by_use[i].first;
    const int sum = static_cast<int>((key >> 16) + ((key >> 8) & 255) + (key & 255));
    int best = 765;
    uint32_t nearest = by_use[0].first;
    for (std::size_t e = 0; e < room; ++e) {
      const uint32_t k = by_use[e].first;
      const int d = std::abs(sum - static_cast<int>((k >> 16) + ((k >> 8) & 255) + (k & 255)));
      if (d < best) {
        best = d;
        nearest = k;
      }
    }
    out.new_index[key] = out.new_index[nearest];
  }
  if (transparent_entry) table.push_back({0, 0, 0});
  return out;
}

// The header, the screen descriptor and the global table.
void TGIFStream::WriteScreen(std::FILE* fp, const Table& table, const std::string& path) const {
  TGIFImage image;
  TGIFColorMap& global = image.GlobalColors();
  global.Assign(table.colours.data(), static_cast<int>(table.colours.size()));
  global.SortedFlag = true;
  std::vector<uint8_t> bytes;
  TGIFWriter w(bytes);
  // The global table is sorted, which needs 89a. When some frames keep their own
  // tables it has 256 entries, so its exponent is the largest of all.
  const int version = 2;
  const int bits = global.SizeExponent();
  const int resolution = bits - 1;
  SaveScreen(w, version, static_cast<uint16_t>(canvas_width_), static_cast<uint16_t>(canvas_height_), 0, 0, global,
             bits, resolution);
  w.Flush();
  WriteAll(fp, bytes, path);
}

// The next frame's record in the work file.
std::unique_ptr<TGIFStream::FrameWork> TGIFStream::ReadFrame() {
  auto job = std::make_unique<FrameWork>();
  job->x = Take<uint16_t>(*spool_), job->y = Take<uint16_t>(*spool_);
  job->w = Take<uint16_t>(*spool_), job->h = Take<uint16_t>(*spool_);
  const auto count = Take<uint16_t>(*spool_);
  job->sorted = Take<uint8_t>(*spool_) != 0;
  job->colours.resize(count);
  for (TGIFColor& c : job->colours) {
    c.Red = Take<uint8_t>(*spool_);
    c.Green = Take<uint8_t>(*spool_);
    c.Blue = Take<uint8_t>(*spool_);
  }
  const auto extensions = Take<uint8_t>(*spool_);
  for (int e = 0; e < extensions; ++e) {
    FrameWork::Extension ext;
    ext.loop = Take<uint8_t>(*spool_) == kExtLoop;
    if (ext.loop) {
      ext.loop_count = Take<uint16_t>(*spool_);
      ext.buffer_hint = Take<uint32_t>(*spool_);
    } else {
      ext.delay = Take<uint16_t>(*spool_);
      ext.disposal = Take<uint8_t>(*spool_);
      ext.wait = Take<uint8_t>(*spool_) != 0;
    }
    job->extensions.push_back(ext);
  }
  job->has_roles = Take<uint8_t>(*spool_) != 0;
  job->plain.resize(std::size_t{job->w} * job->h * (job->has_roles ? 2 : 1));
  spool_->Get(job->plain.data(), job->plain.size());
  return job;
}

// Frames are read back in order here and coded by a few threads at once (the
// choice of transparent pixels is most of the work), at most `in_flight` of them
// held at a time; each is written as soon as it and those before it are done.
bool TGIFStream::CodeFrames(std::FILE* fp, const Table& table, const std::string& path,
                            const std::function<bool()>& stop) {
  const FrameCoding coding{&table.new_index, &table.held, table.all_shared, static_cast<int>(table.colours.size()),
                           emitted_ == 1, &path};
  // Each frame held costs about four times its pixels; the frames held together
  // stay within kInFlightPixels, so a huge canvas is coded with fewer threads.
  const std::size_t canvas = std::max<std::size_t>(1, std::size_t(canvas_width_) * std::size_t(canvas_height_));
  const int fitting = static_cast<int>(std::clamp<std::size_t>(kInFlightPixels / canvas, 1, 16));
  const int threads = Threads > 0 ? Threads : std::clamp(platform::UsableProcessorCount(), 1, 8);
  const int workers = std::min({threads, emitted_, fitting}) > 1 ? std::min({threads, emitted_, fitting}) : 0;
  const int in_flight = std::max(1, std::min(2 * workers, fitting));
  struct Slot {
    std::unique_ptr<FrameWork> job;
    std::future<void> done;
  };
  std::vector<Slot> ring(static_cast<std::size_t>(in_flight));
  // Declared after the ring, so that its threads end before the jobs go.
  WorkQueue coders(workers, static_cast<std::size_t>(in_flight));
  int written = 0;
  auto write_next = [&] {
    Slot& slot = ring[static_cast<std::size_t>(written % in_flight)];
    slot.done.get();
    WriteAll(fp, slot.job->bytes, path);
    slot.job.reset();
    ++written;
  };

  spool_->Rewind();
  for (int i = 0; i < emitted_; ++i) {
    if (stop && stop()) return false;
    if (i - written >= in_flight) write_next();
    Slot& slot = ring[static_cast<std::size_t>(i % in_flight)];
    slot.job = ReadFrame();
    slot.job->need = &needs_[static_cast<std::size_t>(i)];
    FrameWork* job = slot.job.get();
    slot.done = coders.Add([job, &coding, &table, this] {
      TGIFImage image;
      image.Lossy = Lossy;
      image.KeepFullDictionary = true;
      image.GlobalColors().Assign(table.colours.data(), static_cast<int>(table.colours.size()));
      CodeFrame(*job, image, coding);
    });
  }
  while (written < emitted_) write_next();
  return true;
}

bool TGIFStream::WriteToFile(const std::string& path, bool unify, const std::function<bool()>& stop) {
  CompactFrames();
  if (emitted_ == 0) throw GIFException("Unsupported GIF version");
  const Table table = ChooseTable(unify);

  platform::AtomicFile file(path);
  std::FILE* fp = std::fopen(file.temp_path().c_str(), "wb");
  if (fp == nullptr) FailWrite(path, errno);
  struct Closer {
    std::FILE*& f;
    ~Closer() {
      if (f) std::fclose(f);
    }
  } closer{fp};
  WriteScreen(fp, table, path);
  if (!CodeFrames(fp, table, path, stop)) return false;
  errno = 0;
  if (std::fputc(0x3B, fp) == EOF) FailWrite(path, errno);
  std::FILE* done = fp;
  fp = nullptr;
  errno = 0;
  if (std::fclose(done) != 0) FailWrite(path, errno);
  if (stop && stop()) return false;
  file.commit();
  return true;
}

// --- The film of "Best" -------------------------------------------------------------

TGIFFilm::TGIFFilm(std::string work_folder) : work_folder_(std::move(work_folder)) {}
TGIFFilm::~TGIFFilm() = default;

uint64_t TGIFFilm::WorkFileBytes() const { return spool_ ? spool_->size() : 0; }

void TGIFFilm::Add(const QImage& picture) {
  QImage rgb = picture.format() == QImage::Format_RGB888 ? picture : picture.convertToFormat(QImage::Format_RGB888);
  if (rgb.isNull() && !picture.isNull()) throw GIFException("Failed to allocate memory for GIF DIB");
  const auto w = static_cast<uint32_t>(std::max(0, rgb.width()));
  const auto h = static_cast<uint32_t>(std::max(0, rgb.height()));
  if (!spool_) spool_ = std::make_unique<WorkFile>(work_folder_, std::size_t{w} * 3 * h);
  std::string rec;
  Put<uint32_t>(rec, w);
  Put<uint32_t>(rec, h);
  spool_->Put(rec.data(), rec.size());
  for (uint32_t y = 0; y < h; ++y) spool_->Put(rgb.constScanLine(static_cast<int>(y)), std::size_t{w} * 3);
  width_ = std::max(width_, static_cast<int>(w));
  ++count_;
}

QImage TGIFFilm::Next() {
  const auto w = Take<uint32_t>(*spool_);
  const auto h = Take<uint32_t>(*spool_);
  if (std::size_t{w} * h > std::size_t{1} << 28) throw std::runtime_error("Cannot read the film's work file: its pictures are damaged");
  QImage picture(static_cast<int>(w), static_cast<int>(h), QImage::Format_RGB888);
  if (picture.isNull() && w > 0 && h > 0) throw GIFException("Failed to allocate memory for GIF DIB");
  for (uint32_t y = 0; y < h; ++y) spool_->Get(picture.scanLine(static_cast<int>(y)), std::size_t{w} * 3);
  return picture;
}

bool TGIFFilm::Reduce(const std::function<bool()>& stop, const std::function<void(const QImage&)>& each) {
  if (count_ == 0) return true;
  TFilmReducer reducer(width_, Dither);
  spool_->Rewind();
  for (int i = 0; i < count_; ++i) {
    if (stop && stop()) return false;
    reducer.Insert(Next());
  }
  spool_->Rewind();
  for (int i = 0; i < count_; ++i) {
    if (stop && stop()) return false;
    each(reducer.Map(Next()));
  }
  return true;
}

}  // namespace fw::gif
