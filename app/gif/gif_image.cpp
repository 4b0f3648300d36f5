/*
 * Holds an animated GIF in memory and writes it out as one file. AppendFrame turns each QImage
 * into an indexed frame with its own colour table. WriteToFile then goes through WriteToStream,
 * which writes the header's screen descriptor and global table, then each frame in list order (its
 * extensions, its image descriptor, its local table and its LZW codes), then the trailer byte.
 * Frames, extensions and colour tables keep pointers back to their image or frame. A frame's
 * control_ext_ and is_transparent_ are changed by its graphic control extension, so destruction
 * order matters: extensions before their frame, and frames before the header.
 */
#include "app/gif/gif_image.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fstream>
#include <new>
#include <ostream>

#include "app/gif/gif_lzw.h"
#include "platform/atomic_file.h"

namespace fw::gif {

ReductionMethod DefaultReduction = rdWeb216;
DitherKind DefaultDither = dkNearest;
int DefaultPaletteBits = 8;

// --- Colour tables ------------------------------------------------------------------

void TGIFColorMap::SetColor(int index, TGIFColor color) {
  // Only entries already present can be changed; AppendColor or Assign grows the table.
  if (index < 0 || index >= count_) throw std::out_of_range("colour table index beyond its entries");
  entries_[static_cast<std::size_t>(index)] = color;
}

// Example: 5 entries: e=1 (2<5), e=2 (4<5), e=3 (8>=5), so 3. One entry gives 1, the smallest
// table a GIF can declare, and 256 entries give 8.
int TGIFColorMap::SizeExponent() const {
  if (count_ == 0) return 0;
  int e = 1;
  while ((1 << e) < count_) ++e;
  return e;
}

// Returns the index the colour lands on, the count before the increment.
int TGIFColorMap::AppendColor(TGIFColor color) {
  if (count_ >= kMaxEntries) throw GIFException("Color table overflow");
  entries_[static_cast<std::size_t>(count_)] = color;
  SortedFlag = false;
  return count_++;
}

void TGIFColorMap::Clear() {
  count_ = 0;
  SortedFlag = false;
}

void TGIFColorMap::Assign(const TGIFColor* colors, int count) {
  // The count is checked before anything is copied, so a bad count throws with the table
  // unchanged.
  if (count < 0 || count > kMaxEntries) throw GIFException("Color table overflow");
  std::copy(colors, colors + count, entries_.begin());
  count_ = count;
  SortedFlag = false;
}

void TGIFColorMap::Truncate(int count) {
  // A count that is negative or not below EntryCount() leaves the table unchanged.
  if (count >= 0 && count < count_) count_ = count;
}

namespace {

// Writes a table padded with black to 2^SizeExponent entries.
void SaveColorTable(TGIFWriter& w, const TGIFColorMap& map) {
  // Example: 5 entries, exponent 3, so 8 entries are written: the 5 colours, then 3 black.
  const int size = 1 << map.SizeExponent();
  for (int i = 0; i < size; ++i) {
    if (i < map.EntryCount()) {
      const TGIFColor& c = map[i];
      const uint8_t rgb[3] = {c.Red, c.Green, c.Blue};
      w.Write(rgb, 3);
    } else {
      const uint8_t zero[3] = {0, 0, 0};
      w.Write(zero, 3);
    }
  }
}

}  // namespace

// --- Header -------------------------------------------------------------------------

int TGIFHeader::Version() const { return (GlobalColors.SortedFlag || AspectByte != 0) ? 2 : 1; }

void TGIFHeader::SaveToStream(TGIFWriter& w) const {
  const TGIFImage& image = Image();
  int version = Version();
  // Largest table exponent and colour resolution over the global and local tables.
  int bits = GlobalColors.SizeExponent();
  // An empty global table gives -1 here.
  int resolution = GlobalColors.SizeExponent() - 1;
  // The version, the table exponent and the colour resolution are all maxima over the header and
  // every frame.
  for (int i = 0; i < image.FrameCount(); ++i) {
    const TGIFSubImage& frame = image.Images()[i];
    version = std::max(version, frame.Version());
    bits = std::max(bits, frame.LocalColors().SizeExponent());
    resolution = std::max(resolution, frame.LocalColors().SizeExponent() - 1);
  }
  // Example: an empty global table and frames with 256-entry local tables give bits 8 and
  // resolution 7.
  SaveScreen(w, version, CanvasWidth, CanvasHeight, BackIndex, AspectByte, GlobalColors, bits, resolution);
}

void SaveScreen(TGIFWriter& w, int version, uint16_t width, uint16_t height, uint8_t back_index, uint8_t aspect,
                const TGIFColorMap& global_colors, int bits, int resolution) {
  // From TGIFHeader::SaveToStream this happens only when every table is empty.
  if (resolution < 0) resolution = 7;
  w.Write(version == 2 ? "GIF89a" : "GIF87a", 6);
  w.WriteWord(width);
  w.WriteWord(height);
  const bool global = global_colors.EntryCount() > 0;
  // Packed byte: bit 7 marks a global table, bits 4-6 hold the colour resolution, bit 3 is the
  // sort flag, and bits 0-2 hold bits minus one.
  uint8_t packed = 0;
  if (global) packed |= 0x80;
  packed |= static_cast<uint8_t>((resolution & 7) << 4);
  if (global && global_colors.SortedFlag) packed |= 0x08;
  packed |= static_cast<uint8_t>((bits - 1) & 7);
  w.WriteByte(packed);
  w.WriteByte(back_index);
  w.WriteByte(aspect);
  if (global) SaveColorTable(w, global_colors);
}

// --- Extensions ---------------------------------------------------------------------

TGIFExtension::TGIFExtension(TGIFSubImage& frame) : TGIFItem(frame.Image()), frame_(&frame) {}

// Extensions leave the frame's list before they are destroyed (TGIFList::Delete), and
// a frame detaches its extensions before destroying them, so there is nothing to undo.
TGIFExtension::~TGIFExtension() = default;

TGIFGraphicControlExtension::TGIFGraphicControlExtension(TGIFSubImage& frame)
    : TGIFExtension(frame) {
  // Only the first control extension made for a frame becomes its ControlExt; later ones do not
  // replace it.
  if (frame.control_ext_ == nullptr) frame.control_ext_ = this;
}

TGIFGraphicControlExtension::~TGIFGraphicControlExtension() {
  TGIFSubImage* frame = Frame();
  // A null frame means the frame's destructor is running and has already reset its own fields.
  if (frame == nullptr) return;
  // Transparency is cleared only when this extension had turned it on.
  if (transparent_on_) frame->is_transparent_ = false;
  if (frame->control_ext_ == this) frame->control_ext_ = nullptr;
}

void TGIFGraphicControlExtension::SetTransparentOn(bool on) {
  transparent_on_ = on;
  // The frame's is_transparent_ is read directly by the writer, so it is kept in step here.
  if (TGIFSubImage* frame = Frame()) frame->is_transparent_ = on;
}

void TGIFGraphicControlExtension::SetTransparentIndex(uint8_t index) {
  const TGIFSubImage* frame = Frame();
  if (frame != nullptr) {
    const TGIFColorMap& table = frame->ActiveColors();
    // Example: a 16-entry table and index 20 store 0. An empty table accepts any index.
    if (table.EntryCount() > 0 && index >= table.EntryCount()) index = 0;
  }
  transparent_index_ = index;
}

void TGIFGraphicControlExtension::SaveToStream(TGIFWriter& w) const {
  // Disposal goes in bits 2-4, user input in bit 1 and the transparency flag in bit 0; the block
  // ends with a zero terminator.
  const uint8_t packed = static_cast<uint8_t>(((DisposalCode & 7) << 2) | (WaitInput ? 2 : 0) |
                                              (transparent_on_ ? 1 : 0));
  const uint8_t head[4] = {0x21, 0xF9, 0x04, packed};
  w.Write(head, 4);
  w.WriteWord(DelayCs);
  w.WriteByte(transparent_index_);
  w.WriteByte(0);
}

namespace {

std::string Fixed(std::string s, std::size_t n) {
  // Pads with spaces or cuts to n bytes, so the fixed-width Write calls below never read past the
  // string.
  s.resize(n, ' ');
  return s;
}

void SaveSubBlocks(TGIFWriter& w, const uint8_t* data, std::size_t size) {
  // Example: 600 bytes become sub-blocks of 255, 255 and 90 bytes. Empty data writes nothing, and
  // the caller writes the terminating 0.
  while (size > 0) {
    const std::size_t n = std::min<std::size_t>(size, 255);
    w.WriteByte(static_cast<uint8_t>(n));
    w.Write(data, n);
    data += n;
    size -= n;
  }
}

}  // namespace

TGIFApplicationExtension::TGIFApplicationExtension(TGIFSubImage& frame, std::string identifier,
                                                   std::string authentication)
    : TGIFExtension(frame),
      identifier_(Fixed(std::move(identifier), 8)),
      authentication_(Fixed(std::move(authentication), 3)) {}

void TGIFApplicationExtension::SaveToStream(TGIFWriter& w) const {
  // 0x0B is the 11 bytes of identifier plus authentication that follow.
  const uint8_t head[3] = {0x21, 0xFF, 0x0B};
  w.Write(head, 3);
  w.Write(identifier_.data(), 8);
  w.Write(authentication_.data(), 3);
  SaveData(w);
  w.WriteByte(0);
}

void TGIFApplicationExtension::SaveData(TGIFWriter& w) const {
  SaveSubBlocks(w, Data.data(), Data.size());
}

TGIFAppExtNSLoop::TGIFAppExtNSLoop(TGIFSubImage& frame)
    : TGIFApplicationExtension(frame, "NETSCAPE", "2.0") {}

void TGIFAppExtNSLoop::SaveData(TGIFWriter& w) const {
  // A 3-byte sub-block with id 1 holds the loop count. The optional hint is a 5-byte sub-block
  // with id 2 holding the 32-bit value as two words, low word first.
  w.WriteByte(0x03);
  w.WriteByte(0x01);
  w.WriteWord(LoopCount);
  if (BufferHint != 0) {
    w.WriteByte(0x05);
    w.WriteByte(0x02);
    w.WriteWord(static_cast<uint16_t>(BufferHint & 0xFFFF));
    w.WriteWord(static_cast<uint16_t>(BufferHint >> 16));
  }
}

void TGIFCommentExtension::SaveToStream(TGIFWriter& w) const {
  w.WriteByte(0x21);
  w.WriteByte(0xFE);
  SaveSubBlocks(w, reinterpret_cast<const uint8_t*>(Text.data()), Text.size());
  w.WriteByte(0);
}

// --- Frames -------------------------------------------------------------------------

TGIFSubImage::TGIFSubImage(TGIFImage& image) : TGIFItem(image), local_colors_(*this) {}

TGIFSubImage::~TGIFSubImage() {
  // The extensions must not reach back into a frame that is going away.
  for (int i = 0; i < ext_list_.Count(); ++i) ext_list_[i].frame_ = nullptr;
  control_ext_ = nullptr;
  is_transparent_ = false;
}

void TGIFSubImage::SetBounds(uint16_t x, uint16_t y, uint16_t w, uint16_t h) {
  // Sums are taken in int so that an overflow can be seen. Example: x 65000 + w 1000 = 66000
  // throws with nothing changed.
  const int right = int{x} + int{w};
  const int bottom = int{y} + int{h};
  if (right > 0xFFFF || bottom > 0xFFFF)
    throw std::out_of_range("GIF frame reaches beyond 65535 pixels");
  offset_x_ = x;
  offset_y_ = y;
  width_ = w;
  height_ = h;
  Image().GrowCanvas(right, bottom);
}

void TGIFSubImage::SetPixels(uint16_t w, uint16_t h, std::vector<uint8_t> indexes) {
  // Checked before SetBounds, so a mismatch, or an edge SetBounds refuses, leaves the pixels as
  // they were.
  if (indexes.size() != std::size_t{w} * std::size_t{h})
    throw std::invalid_argument("GIF frame indexes do not match its size");
  SetBounds(offset_x_, offset_y_, w, h);
  index_data_ = std::move(indexes);
}

bool TGIFSubImage::Empty() const { return index_data_.empty() || width_ == 0 || height_ == 0; }

const TGIFColorMap& TGIFSubImage::ActiveColors() const {
  if (local_colors_.EntryCount() > 0) return local_colors_;
  return Image().GlobalColors();
}

uint8_t TGIFSubImage::TransparentIndex() const {
  return control_ext_ ? control_ext_->TransparentIndex() : 0;
}

void TGIFSubImage::Clear() {
  // shrink_to_fit releases the buffer of a frame that is kept but empty. The offsets stay.
  index_data_.clear();
  index_data_.shrink_to_fit();
  width_ = 0;
  height_ = 0;
  local_colors_.Clear();
  // The frame's back pointers are still set, so the control extension's destructor resets
  // control_ext_ and is_transparent_.
  ext_list_.Clear();
}

int TGIFSubImage::Version() const {
  int v = local_colors_.SortedFlag ? 2 : 1;
  for (int i = 0; i < ext_list_.Count(); ++i) v = std::max(v, ext_list_[i].Version());
  return v;
}

void TGIFSubImage::SaveToStream(TGIFWriter& w) const {
  // Extensions are written even for an empty frame, which then writes nothing else.
  for (int i = 0; i < ext_list_.Count(); ++i) ext_list_[i].SaveToStream(w);
  if (Empty()) return;
  if (index_data_.size() != std::size_t{width_} * std::size_t{height_})
    throw std::logic_error("GIF frame indexes do not match its size");

  const bool local = local_colors_.EntryCount() > 0;
  w.WriteByte(0x2C);
  w.WriteWord(offset_x_);
  w.WriteWord(offset_y_);
  w.WriteWord(width_);
  w.WriteWord(height_);
  uint8_t packed = 0;
  // Packed byte: bit 7 marks a local table, bit 5 is its sort flag, and bits 0-2 hold its exponent
  // minus one. Interlacing is never set.
  if (local) {
    packed = 0x80;
    if (local_colors_.SortedFlag) packed |= 0x20;
    packed |= static_cast<uint8_t>((local_colors_.SizeExponent() - 1) & 7);
  }
  w.WriteByte(packed);
  if (local) SaveColorTable(w, local_colors_);

  int bits;
  int limit;
  // With its own table, the code size is that table's exponent and any index at or above its entry
  // count is refused.
  if (local) {
    bits = local_colors_.SizeExponent();
    limit = local_colors_.EntryCount();
  } else {
    const TGIFImage& image = Image();
    bits = image.GlobalColors().SizeExponent();
    // Without one, the code size starts from the largest exponent of any table in the image.
    for (int i = 0; i < image.FrameCount(); ++i)
      bits = std::max(bits, image.Images()[i].LocalColors().SizeExponent());
    limit = 1 << bits;
    // Codes need only the bits of the largest index the frame shows: a frame that
    // draws from the start of the shared table codes shorter. (An index beyond the
    // table keeps the table's size, and the coder refuses it.)
    if (!index_data_.empty()) {
      const int top = *std::max_element(index_data_.begin(), index_data_.end());
      // Example: a global table of 200 entries (exponent 8) and a largest index of 5 give needed =
      // 3 (2<=5, 4<=5, 8>5), so bits 3 while the limit stays 256.
      if (top < image.GlobalColors().EntryCount() || image.GlobalColors().EntryCount() == 0) {
        int needed = 1;
        while ((1 << needed) <= top) ++needed;
        bits = std::min(bits, needed);
      }
    }
  }
  TLZWEncoder encoder;
  // The exact coding; with KeepFullDictionary, a frame that fills the dictionary
  // is also coded keeping the full dictionary while it serves, and the shorter
  // coding is taken.
  const auto exact = [&](std::vector<uint8_t>& out) {
    {
      TGIFWriter cw(out);
      // The encoder is reused, so DeferClear is set before each run to keep one run's setting out
      // of the next.
      encoder.DeferClear = false;
      encoder.Encode(cw, index_data_.data(), index_data_.size(), bits, limit);
      // The inner writer is flushed and goes out of scope before `out` is compared or swapped.
      cw.Flush();
    }
    // Filled() reports on the run just made, so it must be read before the second Encode.
    if (Image().KeepFullDictionary && encoder.Filled()) {
      std::vector<uint8_t> kept;
      TGIFWriter kw(kept);
      encoder.DeferClear = true;
      encoder.Encode(kw, index_data_.data(), index_data_.size(), bits, limit);
      kw.Flush();
      if (kept.size() < out.size()) out.swap(kept);
    }
  };
  const int threshold = LossyThreshold(Image().Lossy);
  if (threshold > 0) {
    const TGIFColorMap& table = ActiveColors();
    std::vector<TGIFColor> colours(static_cast<std::size_t>(table.EntryCount()));
    for (int i = 0; i < table.EntryCount(); ++i) colours[static_cast<std::size_t>(i)] = table[i];
    // A frame that is not transparent passes -1 as its transparent index.
    const TLossyColors lossy{colours.data(), table.EntryCount(), threshold, is_transparent_ ? TransparentIndex() : -1};
    // Following near strings can cost more codes than it saves (a dictionary
    // filled with strings that do not come back): the exact coding is written
    // instead when it is shorter, so a lossy frame never grows.
    std::vector<uint8_t> near, plain;
    {
      TGIFWriter nw(near);
      encoder.EncodeLossy(nw, index_data_.data(), index_data_.size(), bits, limit, lossy);
      nw.Flush();
    }
    exact(plain);
    // A tie keeps the exact coding.
    const std::vector<uint8_t>& shorter = near.size() < plain.size() ? near : plain;
    w.Write(shorter.data(), shorter.size());
  } else if (Image().KeepFullDictionary) {
    std::vector<uint8_t> plain;
    exact(plain);
    w.Write(plain.data(), plain.size());
  } else {
    // Without either option, the codes go straight to the file's writer with no buffer to compare.
    encoder.Encode(w, index_data_.data(), index_data_.size(), bits, limit);
  }
}

// --- Image --------------------------------------------------------------------------

TGIFImage::TGIFImage()
    : Reduction(DefaultReduction),
      Dither(DefaultDither),
      PaletteBits(DefaultPaletteBits),
      header_(std::make_unique<TGIFHeader>(*this)) {}

TGIFImage::~TGIFImage() {
  // Frames first: they refer to the header's global table.
  images_.Clear();
}

void TGIFImage::GrowCanvas(int right, int bottom) {
  // SetBounds has already refused edges above 65535, so these casts keep the value.
  if (right > header_->CanvasWidth) header_->CanvasWidth = static_cast<uint16_t>(right);
  if (bottom > header_->CanvasHeight) header_->CanvasHeight = static_cast<uint16_t>(bottom);
}

namespace {

// The frame's table and indexes from a picture: indexed pictures as they are, any
// other through the image's colour reduction.
void FillFrame(TGIFSubImage& frame, const QImage& picture, const TGIFImage& image) {
  QImage indexed;
  const QImage::Format f = picture.format();
  // An indexed picture keeps its own table and indexes; mono pictures are first widened to 8-bit
  // indexes.
  if (f == QImage::Format_Indexed8) {
    indexed = picture;
  } else if (f == QImage::Format_Mono || f == QImage::Format_MonoLSB) {
    indexed = picture.convertToFormat(QImage::Format_Indexed8);
    if (indexed.isNull()) throw GIFException("Failed to allocate memory for GIF DIB");
  } else {
    indexed = ReduceToIndexed(picture, image.Reduction, image.Dither, image.PaletteBits);
  }
  const QList<QRgb> table = indexed.colorTable();
  std::vector<TGIFColor> colors;
  // The table is capped at 256 entries, the most a GIF table holds.
  for (qsizetype i = 0; i < table.size() && i < TGIFColorMap::kMaxEntries; ++i)
    colors.push_back({static_cast<uint8_t>(qRed(table[i])), static_cast<uint8_t>(qGreen(table[i])),
                      static_cast<uint8_t>(qBlue(table[i]))});
  frame.LocalColors().Assign(colors.data(), static_cast<int>(colors.size()));

  // AppendFrame has already refused sizes above 65535, so the casts keep the value.
  const auto w = static_cast<uint16_t>(indexed.width());
  const auto h = static_cast<uint16_t>(indexed.height());
  std::vector<uint8_t> data(std::size_t{w} * h);
  // Rows are copied one by one because QImage pads each scanline to 4 bytes. Example: width 10 has
  // bytesPerLine 12, and only 10 bytes per row are taken.
  for (int y = 0; y < h; ++y)
    std::memcpy(data.data() + std::size_t{w} * static_cast<std::size_t>(y), indexed.constScanLine(y), w);
  // The new frame sits at (0, 0), so SetPixels grows the canvas to the picture's size.
  frame.SetPixels(w, h, std::move(data));
}

}  // namespace

int TGIFImage::AppendFrame(const QImage& picture) {
  // Checked first, so an oversized picture throws before any frame is made.
  if (picture.width() > 0xFFFF || picture.height() > 0xFFFF)
    throw std::out_of_range("Picture too large for a GIF frame");
  // The frame is complete before it joins the list, so a failure leaves the image as
  // it was.
  try {
    auto frame = std::make_unique<TGIFSubImage>(*this);
    // A null or zero-sized picture still adds a frame, an empty one.
    if (!picture.isNull() && picture.width() > 0 && picture.height() > 0) FillFrame(*frame, picture, *this);
    images_.Add(std::move(frame));
  } catch (const std::bad_alloc&) {
    // Only allocation failures are renamed; other exceptions, from reduction or SetBounds, pass
    // through as they are, and the unique_ptr frees the unfinished frame.
    throw GIFException("Failed to allocate memory for GIF DIB");
  }
  return FrameCount() - 1;
}

void TGIFImage::WriteToStream(std::ostream& out) const {
  // An image without frames is refused before anything is written.
  if (FrameCount() == 0) throw GIFException("Unsupported GIF version");
  TGIFWriter writer(out);
  header_->SaveToStream(writer);
  for (int i = 0; i < FrameCount(); ++i) images_[i].SaveToStream(writer);
  writer.WriteByte(0x3B);
  // Flush pushes the writer's buffered bytes into `out`, so stream errors show up before the
  // function returns.
  writer.Flush();
}

void TGIFImage::WriteToFile(const std::string& path) const {
  // Checked before a temporary file is made, so nothing is created for it.
  if (FrameCount() == 0) throw GIFException("Unsupported GIF version");
  platform::AtomicFile file(path);
  {
    auto fail = [&](int err) {
      // A failure that set no errno is reported as EIO.
      if (err == 0) err = EIO;
      throw platform::FileSystemError("Cannot write \"" + path + "\": " + std::strerror(err), err);
    };
    // errno is reset before each step so that `fail` reports the error of that step, not an
    // earlier one.
    errno = 0;
    std::ofstream out(file.temp_path(), std::ios::binary | std::ios::trunc);
    if (!out) fail(errno);
    try {
      errno = 0;
      WriteToStream(out);
    } catch (const std::runtime_error& e) {
      // The writer's own errors are rethrown unchanged; any other runtime_error from writing
      // becomes a FileSystemError naming the file.
      if (dynamic_cast<const GIFException*>(&e)) throw;
      fail(errno);
    }
    errno = 0;
    // Closing flushes the stream, so a full disk can first show up here.
    out.close();
    if (!out) fail(errno);
  }
  // Runs only after every step has succeeded, once the stream scope has closed the temporary file.
  file.commit();
}

}  // namespace fw::gif
