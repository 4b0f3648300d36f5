// The in-memory animated GIF: frames with their colour tables and extensions,
// collected one picture at a time, optimised and written as one GIF file.
//
// Typical use (the animated export):
//
//   fw::gif::TGIFImage gif;                      // defaults: rdWeb216, dkNearest, 8 bits
//   gif.Reduction = fw::gif::rdWeb216;
//   gif.Dither = fw::gif::dkFloydSteinberg;
//   for (each picture) {
//     int i = gif.AppendFrame(picture);          // QImage, 24-bit or indexed
//     fw::gif::TGIFSubImage& frame = gif.Images()[i];
//     if (i == 0 && loop) {
//       auto& ns = frame.ExtList().Add(std::make_unique<fw::gif::TGIFAppExtNSLoop>(frame));
//       ns.LoopCount = 0;                        // for ever
//     }
//     auto& gce = frame.ExtList().Add(std::make_unique<fw::gif::TGIFGraphicControlExtension>(frame));
//     gce.DelayCs = 10;                          // 0.1 s
//   }
//   gif.CompactFrames();
//   gif.UnifyColorTables();                      // one global table ("General", "Good")
//   if (gif.FrameCount() > 0) gif.WriteToFile(path);
//
// Colour reduction itself lives in gif_reduce.h. Nothing here reads GIF files.
// Not thread-safe: one image belongs to one thread.
#pragma once

#include <QImage>

#include <array>
#include <cstdint>
#include <iosfwd>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "app/gif/gif_reduce.h"

namespace fw::gif {

// The writer's own errors, with exactly one of these messages:
//   "Color not in color table"  an index at or above the colour limit while coding;
//   "Color table overflow"      a 257th colour appended to a table;
//   "Unsupported GIF version"   writing an image without frames;
// and, from colour reduction, "Failed to allocate memory for GIF DIB".
// File-system failures of WriteToFile are std::runtime_error naming the file.
class GIFException : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// The largest colour distance, sqrt(dR^2 + dG^2 + dB^2), that lossy LZW of level
// `lossy` (TGIFImage::Lossy, the command line's --lossy N) lets a pixel move: 0 for
// N <= 0, else N / 2.
int LossyThreshold(int lossy);

// Process-wide defaults copied by every new TGIFImage. The program never changes them.
extern ReductionMethod DefaultReduction;  // rdWeb216
extern DitherKind DefaultDither;          // dkNearest
extern int DefaultPaletteBits;            // 8

struct TGIFColor {
  uint8_t Red = 0;
  uint8_t Green = 0;
  uint8_t Blue = 0;
  friend bool operator==(const TGIFColor&, const TGIFColor&) = default;
};

class TGIFImage;
class TGIFSubImage;
class TGIFWriter;  // the buffered byte sink of the writer (internal)

// Base of everything written into the file. Each item knows its image.
class TGIFItem {
 public:
  explicit TGIFItem(TGIFImage& image) : image_(&image) {}
  virtual ~TGIFItem() = default;
  TGIFItem(const TGIFItem&) = delete;
  TGIFItem& operator=(const TGIFItem&) = delete;

  TGIFImage& Image() const { return *image_; }
  // The GIF version this item needs: 1 = "87a", 2 = "89a".
  virtual int Version() const = 0;
  // Writes the item's bytes.
  virtual void SaveToStream(TGIFWriter& writer) const = 0;

 private:
  TGIFImage* image_;
};

// An ordered list that owns its items: deleting an entry destroys the item.
template <class T>
class TGIFList {
 public:
  TGIFList() = default;
  TGIFList(const TGIFList&) = delete;
  TGIFList& operator=(const TGIFList&) = delete;
  ~TGIFList() { Clear(); }

  int Count() const { return static_cast<int>(items_.size()); }
  T& operator[](int index) const { return *items_.at(static_cast<std::size_t>(index)); }

  // Appends `item` and returns it, typed as given.
  template <class U>
  U& Add(std::unique_ptr<U> item) {
    U& ref = *item;
    items_.push_back(std::move(item));
    return ref;
  }
  // Index of `item`, or -1.
  int IndexOf(const T* item) const {
    for (std::size_t i = 0; i < items_.size(); ++i)
      if (items_[i].get() == item) return static_cast<int>(i);
    return -1;
  }
  // Removes entry `index` and destroys it. The entry leaves the list before its
  // destructor runs, so the destructor sees a consistent list.
  void Delete(int index) {
    std::unique_ptr<T> doomed = std::move(items_.at(static_cast<std::size_t>(index)));
    items_.erase(items_.begin() + index);
    doomed.reset();
  }
  void Clear() {
    while (!items_.empty()) Delete(Count() - 1);
  }

 private:
  std::vector<std::unique_ptr<T>> items_;
};

// A colour table of up to 256 RGB entries.
class TGIFColorMap {
 public:
  static constexpr int kMaxEntries = 256;
  virtual ~TGIFColorMap() = default;

  int EntryCount() const { return count_; }
  const TGIFColor& operator[](int index) const { return entries_.at(static_cast<std::size_t>(index)); }
  void SetColor(int index, TGIFColor color);  // index < EntryCount()
  // The table is ordered by importance; written as the GIF sort flag.
  bool SortedFlag = false;

  // 0 for an empty table, else the smallest e >= 1 with 2^e >= EntryCount().
  int SizeExponent() const;
  // Adds an entry at the end and returns its index; clears SortedFlag. Throws
  // GIFException "Color table overflow" when 256 entries are already present.
  int AppendColor(TGIFColor color);
  // Empties the table and clears SortedFlag.
  void Clear();
  // Replaces the table with `count` (0..256) entries, SortedFlag cleared.
  void Assign(const TGIFColor* colors, int count);
  // Keeps the first `count` entries (count <= EntryCount()).
  void Truncate(int count);

  // Orders the table by use, most used first, rewriting the pixels (and the
  // transparent indexes) of the frames using it; see CompactFrames.
  virtual void SortColorTable() = 0;

 private:
  std::array<TGIFColor, kMaxEntries> entries_{};
  int count_ = 0;
};

class TGIFGlobalColorMap : public TGIFColorMap {
 public:
  explicit TGIFGlobalColorMap(TGIFImage& image) : image_(&image) {}
  void SortColorTable() override;

 private:
  TGIFImage* image_;
};

class TGIFLocalColorMap : public TGIFColorMap {
 public:
  explicit TGIFLocalColorMap(TGIFSubImage& frame) : frame_(&frame) {}
  void SortColorTable() override;

 private:
  TGIFSubImage* frame_;
};

// The logical screen.
class TGIFHeader : public TGIFItem {
 public:
  explicit TGIFHeader(TGIFImage& image) : TGIFItem(image), GlobalColors(image) {}

  // Grows automatically when a frame's right or bottom edge lies beyond it; never
  // shrinks by itself.
  uint16_t CanvasWidth = 0;
  uint16_t CanvasHeight = 0;
  uint8_t BackIndex = 0;   // always 0 in this program
  uint8_t AspectByte = 0;  // always 0 in this program
  TGIFGlobalColorMap GlobalColors;

  int Version() const override;  // 89a when GlobalColors is sorted or AspectByte != 0
  void SaveToStream(TGIFWriter& writer) const override;  // signature + screen + table
};

// Base of the extensions written in front of a frame. An extension belongs to one
// frame: it is created for the frame (not yet in its ExtList; the creator appends
// it) and must not outlive the frame.
class TGIFExtension : public TGIFItem {
 public:
  explicit TGIFExtension(TGIFSubImage& frame);
  ~TGIFExtension() override;

  // The frame, or nullptr once the frame is being destroyed.
  TGIFSubImage* Frame() const { return frame_; }
  virtual uint8_t Label() const = 0;  // 0xF9, 0xFF, 0xFE
  int Version() const override { return 2; }

 private:
  friend class TGIFSubImage;
  TGIFSubImage* frame_;
};

using TGIFExtensionList = TGIFList<TGIFExtension>;

// Delay, disposal and transparency of one frame.
// Creating one sets every field to 0/false and, when the frame has no ControlExt
// yet, makes it the frame's ControlExt. It is destroyed by deleting it from the
// frame's ExtList (or, before it was added, by its owner); destroying it clears the
// frame's transparency if it was transparent, and ControlExt if it pointed to it.
class TGIFGraphicControlExtension : public TGIFExtension {
 public:
  explicit TGIFGraphicControlExtension(TGIFSubImage& frame);
  ~TGIFGraphicControlExtension() override;

  uint16_t DelayCs = 0;      // hundredths of a second
  uint8_t DisposalCode = 0;  // 0..7 (written & 7)
  bool WaitInput = false;

  bool TransparentOn() const { return transparent_on_; }
  // Also makes the frame's IsTransparent() follow.
  void SetTransparentOn(bool on);
  uint8_t TransparentIndex() const { return transparent_index_; }
  // An index not below the frame's active table's EntryCount (when that table is not
  // empty) stores 0 instead.
  void SetTransparentIndex(uint8_t index);

  uint8_t Label() const override { return 0xF9; }
  void SaveToStream(TGIFWriter& writer) const override;  // 21 F9 04 ...

 private:
  bool transparent_on_ = false;
  uint8_t transparent_index_ = 0;
};

// An application extension: 8-byte identifier, 3-byte authentication code, then the
// raw data sub-blocks. Any identity other than the looping extension's counts as
// unknown and is removed by CompactFrames.
class TGIFApplicationExtension : public TGIFExtension {
 public:
  TGIFApplicationExtension(TGIFSubImage& frame, std::string identifier,
                           std::string authentication);
  const std::string& Identifier() const { return identifier_; }
  const std::string& Authentication() const { return authentication_; }
  std::vector<uint8_t> Data;  // written in sub-blocks of up to 255 bytes

  uint8_t Label() const override { return 0xFF; }
  void SaveToStream(TGIFWriter& writer) const override;

 protected:
  virtual void SaveData(TGIFWriter& writer) const;

 private:
  std::string identifier_;      // 8 bytes (padded with spaces / cut)
  std::string authentication_;  // 3 bytes
};

// The looping extension ("NETSCAPE" "2.0").
class TGIFAppExtNSLoop : public TGIFApplicationExtension {
 public:
  explicit TGIFAppExtNSLoop(TGIFSubImage& frame);
  uint16_t LoopCount = 0;   // 0 = for ever
  uint32_t BufferHint = 0;  // 0 = not written

 protected:
  void SaveData(TGIFWriter& writer) const override;
};

// A comment; the program never creates one, CompactFrames removes any.
class TGIFCommentExtension : public TGIFExtension {
 public:
  explicit TGIFCommentExtension(TGIFSubImage& frame) : TGIFExtension(frame) {}
  std::string Text;
  uint8_t Label() const override { return 0xFE; }
  void SaveToStream(TGIFWriter& writer) const override;
};

// One frame.
class TGIFSubImage : public TGIFItem {
 public:
  explicit TGIFSubImage(TGIFImage& image);
  ~TGIFSubImage() override;

  // Position and size on the logical screen. Setting any of them grows the canvas
  // to the frame's right and bottom edge. Throws std::out_of_range when an edge
  // would pass 65535 (the canvas could not hold it).
  uint16_t OffsetX() const { return offset_x_; }
  uint16_t OffsetY() const { return offset_y_; }
  uint16_t FrameWidth() const { return width_; }
  uint16_t FrameHeight() const { return height_; }
  void SetOffsetX(uint16_t x) { SetBounds(x, offset_y_, width_, height_); }
  void SetOffsetY(uint16_t y) { SetBounds(offset_x_, y, width_, height_); }
  void SetFrameWidth(uint16_t w) { SetBounds(offset_x_, offset_y_, w, height_); }
  void SetFrameHeight(uint16_t h) { SetBounds(offset_x_, offset_y_, width_, h); }
  void SetBounds(uint16_t x, uint16_t y, uint16_t w, uint16_t h);

  // FrameWidth x FrameHeight indexes, rows top to bottom, no padding. Whoever
  // changes the size keeps this in step (or uses SetPixels); the writer refuses a
  // frame whose data does not match its size (std::logic_error).
  std::vector<uint8_t>& IndexData() { return index_data_; }
  const std::vector<uint8_t>& IndexData() const { return index_data_; }
  // Sets the size and the indexes together (indexes.size() must be w * h).
  void SetPixels(uint16_t w, uint16_t h, std::vector<uint8_t> indexes);
  // No index data, or a zero width or height.
  bool Empty() const;

  TGIFLocalColorMap& LocalColors() { return local_colors_; }
  const TGIFLocalColorMap& LocalColors() const { return local_colors_; }
  // LocalColors when it has entries, else the image's global table.
  const TGIFColorMap& ActiveColors() const;
  bool HasLocalColors() const { return local_colors_.EntryCount() > 0; }

  // Extensions written in front of the frame, in list order.
  TGIFExtensionList& ExtList() { return ext_list_; }
  const TGIFExtensionList& ExtList() const { return ext_list_; }
  // The frame's control extension (not owned; it lives in ExtList), or nullptr.
  TGIFGraphicControlExtension* ControlExt() const { return control_ext_; }
  // True while the control extension declares a transparent index.
  bool IsTransparent() const { return is_transparent_; }
  // The control extension's TransparentIndex (0 without one).
  uint8_t TransparentIndex() const;

  // Makes the frame empty: no pixels, no colour table, no extensions.
  void Clear();

  // Against `previous`, the frame shown before (its own pixels): a pixel equal to
  // it (same index of the same table, or the same RGB colour) is unchanged. Outside
  // the block of changed pixels every unchanged pixel becomes transparent; inside
  // it, each one becomes transparent or keeps its colour, whichever the LZW coder
  // writes shorter. The transparent index is the frame's own, else an entry that no
  // changed pixel shows, else black appended. With none of these (every entry of a
  // full table changes somewhere), the frame is cut to the changed block instead,
  // opaque. A frame equal to `previous` ends all transparent.
  void MaskUnchanged(const TGIFSubImage& previous);
  // The two halves of that, for a writer that knows the frame's final table only
  // later. MarkUnchanged cuts the frame to the block of pixels that differ from
  // `previous` (compared as MaskUnchanged does; nullptr: every pixel is new) and
  // returns, for each pixel of the block, kNew, kUnchanged or kHidden (transparent
  // already); an empty answer when every pixel is new. A frame equal to `previous`
  // ends empty, its extensions kept.
  static constexpr uint8_t kNew = 0, kUnchanged = 1, kHidden = 2;
  std::vector<uint8_t> MarkUnchanged(const TGIFSubImage* previous);
  // Given those roles (one per pixel) and the table the frame is written with, each
  // unchanged pixel becomes the transparent index or keeps its colour, whichever the
  // LZW coder writes shorter, counted with the code size the frame will have. The
  // transparent index is the lowest entry no new pixel shows (black appended to a
  // table of its own that has none free); without hidden pixels, the frame may also
  // end opaque with every colour kept. Throws std::logic_error when the roles do not
  // match the pixels, or hidden pixels find no entry free.
  void ChooseTransparency(const std::vector<uint8_t>& roles);
  // Cuts transparent columns and rows from the borders; a frame that is nothing but
  // transparent becomes empty (Clear). Its own table then loses the entries no pixel
  // shows. Only for a non-empty transparent frame.
  void TrimTransparent();
  // Its own table keeps only the entries its pixels (or its transparent index)
  // use, in their order; the pixels follow.
  void PackColorTable();
  // A transparent frame drawing from the global table takes as its transparent
  // index the lowest entry none of its other pixels shows, when that is lower: the
  // largest index it shows sets how many bits its codes need.
  void LowerTransparentIndex();

  int Version() const override;  // 89a with a sorted local table or any extension
  void SaveToStream(TGIFWriter& writer) const override;

 private:
  friend class TGIFGraphicControlExtension;
  friend class TGIFExtension;
  uint16_t offset_x_ = 0, offset_y_ = 0, width_ = 0, height_ = 0;
  std::vector<uint8_t> index_data_;
  TGIFLocalColorMap local_colors_;
  TGIFExtensionList ext_list_;
  TGIFGraphicControlExtension* control_ext_ = nullptr;
  bool is_transparent_ = false;
};

using TGIFImageList = TGIFList<TGIFSubImage>;

// Adds `delay` hundredths, those of a frame that vanished, to `before`, the frame
// shown before it (given a control extension when it has none), as far as its
// 16-bit delay holds them; returns the hundredths that did not fit.
uint16_t HandOnDelay(TGIFSubImage& before, uint16_t delay);
// Makes `frame` one that shows nothing new for `delay` hundredths: a single
// transparent pixel at (0, 0), with nothing but its control extension.
void KeepTimeOnly(TGIFSubImage& frame, uint16_t delay);

// The image: header, frames and the reduction settings for 24-bit pictures.
class TGIFImage {
 public:
  // From the process-wide defaults; no frames, empty global table, 0 x 0 canvas.
  TGIFImage();
  ~TGIFImage();
  TGIFImage(const TGIFImage&) = delete;
  TGIFImage& operator=(const TGIFImage&) = delete;

  ReductionMethod Reduction;
  DitherKind Dither;
  int PaletteBits;
  // Lossy LZW when above 0 (about 20..200 is typical; 0, the default, keeps every
  // pixel): the coder may write a colour within LossyThreshold(Lossy) of a pixel's
  // own where that makes a longer string (see TLZWEncoder::EncodeLossy).
  int Lossy = 0;
  // When true, a frame whose codes fill the LZW dictionary is also coded keeping
  // the full dictionary for as long as it serves (TLZWEncoder::DeferClear), and the
  // shorter coding is written; decoders read both alike. Off by default: the codes
  // are then exactly the classic coder's.
  bool KeepFullDictionary = false;

  TGIFHeader& Header() { return *header_; }
  const TGIFHeader& Header() const { return *header_; }
  TGIFGlobalColorMap& GlobalColors() { return header_->GlobalColors; }
  const TGIFGlobalColorMap& GlobalColors() const { return header_->GlobalColors; }
  TGIFImageList& Images() { return images_; }
  const TGIFImageList& Images() const { return images_; }
  int FrameCount() const { return images_.Count(); }

  // Appends `picture` as a new frame at (0, 0) and returns its index (0 for the first).
  //  - QImage::Format_Indexed8, Format_Mono, Format_MonoLSB: used directly; the
  //    picture's colour table becomes LocalColors, its indexes IndexData;
  //  - any other format: reduced with ReduceToIndexed(picture, Reduction, Dither,
  //    PaletteBits); LocalColors gets all 256 entries of the result (unsorted);
  //  - a null or zero-sized picture: an empty frame, still appended.
  // The canvas grows to the frame. Throws std::out_of_range for a picture wider or
  // higher than 65535, and what ReduceToIndexed throws.
  int AppendFrame(const QImage& picture);

  // Frame optimisation, run once before writing: sorts and trims colour tables,
  // makes unchanged pixels transparent where that codes shorter, cuts frames to
  // the block that changed, drops frames that show nothing new, removes extensions
  // that carry nothing. What the viewer sees stays the same, frame for frame, and
  // for as long: a frame that disappears hands its delay to the frame before it
  // (what 16 bits cannot hold stays on a one-pixel transparent frame). Frames that
  // clear or restore their area (disposal 2 or 3) keep it. Does nothing without
  // frames. Throws std::logic_error for a frame whose IndexData does not match its
  // size.
  void CompactFrames();
  // Replaces every frame's table by one global table of at most 256 entries (255 +
  // black when any frame is transparent; black is then every transparent index).
  // Colours beyond those go to the entry with the nearest sum of channels.
  void UnifyColorTables();

  // Writes the GIF: signature, screen, global table, every frame, trailer.
  // Throws GIFException "Unsupported GIF version" without frames, "Color not in color
  // table" for an index at or above a frame's colour limit, and std::runtime_error
  // when the stream fails.
  void WriteToStream(std::ostream& out) const;
  // Writes the GIF to `path`, replacing an existing file only once the whole image
  // is written: the bytes go to a temporary file beside it which is renamed over it.
  // On any failure the temporary file is removed, an existing file stays as it was,
  // and the error is thrown (GIFException as above, or std::runtime_error for the
  // file system).
  void WriteToFile(const std::string& path) const;

  // Used by the frames to grow the canvas.
  void GrowCanvas(int right, int bottom);

 private:
  std::unique_ptr<TGIFHeader> header_;
  TGIFImageList images_;
};

}  // namespace fw::gif
