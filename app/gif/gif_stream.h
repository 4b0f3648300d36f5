// An animated GIF of any length in the memory of a few pictures: TGIFStream takes
// the frames of an export one at a time, optimises each as soon as the next one
// arrives (what CompactFrames does needs only the frame before), keeps the
// optimised frames in a work file, and writes the GIF from there at the end, with
// one global table: UnifyColorTables' ("General", "Good"), or one that keeps every
// colour ("Best", whose frames share one palette).
//
// For frames as the export makes them (full pictures appended at (0, 0), a looping
// extension on the first one, a control extension with a delay and disposal 0 on
// each), the screen shows what TGIFImage's file shows after CompactFrames and
// UnifyColorTables, from a smaller file: the stream chooses which unchanged pixels
// turn transparent only when it writes the frames, knowing the bits each frame's
// codes will have; it orders the one table so that frames needing few colours find
// them first; a kept frame may restore the canvas it was drawn on (disposal 3) when
// the next frame is then smaller; and it codes the frames on a few threads at once.
// 24-bit pictures are reduced as TAnimationReducer does (dithered areas that hold
// still keep their indexes). When more than 256 colours must be merged, the colours
// kept may differ from TGIFImage's.
//
//   fw::gif::TGIFStream gif(folder);             // the work file goes into folder
//   gif.Reduction = fw::gif::rdWeb216;
//   for (each picture) {
//     fw::gif::TGIFSubImage& frame = gif.AppendFrame(picture);
//     ... add its extensions, as with TGIFImage ...
//   }
//   gif.CompactFrames();                          // no frame may follow
//   if (gif.FrameCount() > 0) gif.WriteToFile(path, /*unify=*/true);
//
// Not thread-safe: one stream belongs to one thread (WriteToFile starts its own).
#pragma once

#include <QImage>

#include <cstdint>
#include <cstdio>
#include <functional>
#include <memory>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "app/gif/gif_image.h"

namespace fw::gif {

class WorkFile;

class TGIFStream {
 public:
  // The work file is made in `work_folder` (the system's temporary folder when
  // empty) when the first frame is appended. Settings from the process-wide defaults.
  explicit TGIFStream(std::string work_folder = {});
  ~TGIFStream();
  TGIFStream(const TGIFStream&) = delete;
  TGIFStream& operator=(const TGIFStream&) = delete;

  ReductionMethod Reduction;
  DitherKind Dither;
  int PaletteBits;
  // Lossy LZW for the written frames, as TGIFImage::Lossy (0: off).
  int Lossy;
  // Threads that code the frames when the file is written (0: one per processor, at
  // most 8). The file is the same whatever their number.
  int Threads = 0;

  // Appends `picture` as the next frame (reduced as TGIFImage::AppendFrame does) and
  // returns it, for its extensions; it stays open for them until the next call.
  // Throws std::invalid_argument for a null picture or an indexed one without
  // colours, std::logic_error after CompactFrames or for a frame given a disposal,
  // what reduction throws, and std::runtime_error when the work file cannot be
  // written (the reason included; the work file is written on a thread of its own,
  // so such a failure may come with a later call, CompactFrames included).
  TGIFSubImage& AppendFrame(const QImage& picture);
  // Throws what AppendFrame throws for `picture` before any work: for a caller that
  // hands the work to another thread.
  void CheckFrame(const QImage& picture) const;
  // Ends the frames: the last one is optimised. Called once, before WriteToFile.
  void CompactFrames();
  // Frames the file will hold; exact once CompactFrames has run.
  int FrameCount() const;
  // Bytes the work file takes on disk (its frames, compressed): exact once
  // CompactFrames has run.
  uint64_t WorkFileBytes() const;

  // Writes the GIF to `path` as TGIFImage::WriteToFile does (a temporary file
  // renamed over the target only when complete). `unify`: one global table, as
  // UnifyColorTables makes it. Otherwise no colour changes: the frames share one
  // global table of all their colours when those fit in 256 entries (with the
  // transparent one when a frame is transparent); when they do not, the table holds
  // the 256 most used colours and only the frames whose new colours it holds (with
  // an entry free when they have transparent pixels) use it, the others keep their
  // own. `stop` is asked before every frame; when it answers true, nothing is
  // written and false is returned.
  // Throws GIFException "Unsupported GIF version" without frames, std::runtime_error
  // with the reason when the file system fails.
  bool WriteToFile(const std::string& path, bool unify, const std::function<bool()>& stop = {});

 private:
  // The phases of WriteToFile.
  struct Table;
  Table ChooseTable(bool unify) const;
  void WriteScreen(std::FILE* fp, const Table& table, const std::string& path) const;
  bool CodeFrames(std::FILE* fp, const Table& table, const std::string& path, const std::function<bool()>& stop);

  void Process();
  void Finalize(bool single);
  void Spool(const TGIFSubImage& frame, const std::vector<uint8_t>& roles);
  std::vector<uint32_t> TableOrder() const;
  struct FrameNeeds;
  // A frame read back from the work file on its way into the GIF.
  struct FrameWork {
    uint16_t x = 0, y = 0, w = 0, h = 0;
    std::vector<TGIFColor> colours;
    bool sorted = false;
    struct Extension {
      bool loop = false;
      uint16_t loop_count = 0;
      uint32_t buffer_hint = 0;
      uint16_t delay = 0;
      uint8_t disposal = 0;
      bool wait = false;
    };
    std::vector<Extension> extensions;
    std::vector<uint8_t> plain;  // its pixels, then their roles when it has them
    bool has_roles = false;
    const FrameNeeds* need = nullptr;
    std::vector<uint8_t> bytes;  // as written
  };
  std::unique_ptr<FrameWork> ReadFrame();
  // The one global table, and how the frames' colours find their entries in it.
  struct Table {
    std::vector<TGIFColor> colours;
    std::unordered_map<uint32_t, uint8_t> new_index;
    std::unordered_set<uint32_t> held;  // colours the table holds as they are: the most used
    bool all_shared = true;             // every frame draws from it
  };
  // What every frame's coding needs from the one table.
  struct FrameCoding {
    const std::unordered_map<uint32_t, uint8_t>* new_index;
    const std::unordered_set<uint32_t>* held;  // colours the table holds as they are
    bool all_shared;
    int table_size;
    bool single;  // the file has one frame
    const std::string* path;  // the GIF's, for messages
  };
  static void CodeFrame(FrameWork& job, TGIFImage& out, const FrameCoding& coding);

  std::string work_folder_;
  std::unique_ptr<WorkFile> spool_;
  class Spooler;
  std::unique_ptr<Spooler> spooler_;  // writes spool_; made with it
  // Frames still in work: the last kept frame (its delay may still grow), then the
  // newest frame while its extensions are added.
  std::unique_ptr<TGIFImage> window_;
  // The newest frame as it was before masking: the next frame is compared with it.
  std::unique_ptr<TGIFImage> previous_;
  // The canvas the kept frame was drawn on, as a frame: what the screen returns to
  // when that frame restores what it covered (disposal 3) instead of staying.
  std::unique_ptr<TGIFImage> base_;
  // Reduces the 24-bit pictures, the previous one in mind.
  std::unique_ptr<TAnimationReducer> reducer_;
  bool pending_ = false;
  bool held_ = false;
  bool finished_ = false;
  int emitted_ = 0;
  int appended_ = 0;
  // What the header needs from all frames.
  int canvas_width_ = 0, canvas_height_ = 0;
  // The roles of the pixels of the kept frame and of the newest one
  // (TGIFSubImage::MarkUnchanged); which unchanged pixels turn transparent is chosen
  // when the frames are written, once their final table is known.
  std::vector<uint8_t> held_roles_, new_roles_;
  // By colour (0xRRGGBB), over all frames: how many pixels show it.
  std::unordered_map<uint32_t, uint64_t> colour_uses_;
  // Per spooled frame: the colours its new pixels show, and whether any of its
  // pixels may be transparent (so it needs an entry none of them shows). The table is
  // ordered from these, so that frames that need few colours find them first and
  // code with fewer bits.
  struct FrameNeeds {
    std::vector<uint32_t> colours;
    uint64_t weight = 0;  // its bytes in the work file: near what it codes to
    bool may_hide = false;
  };
  std::vector<FrameNeeds> needs_;
};

// The film of quality "Best": every picture of the export, kept in a work file
// until the end, when one palette is built over all of them (TFilmReducer) and each
// comes back drawn from it. Memory: one picture and the palette's octree.
class TGIFFilm {
 public:
  explicit TGIFFilm(std::string work_folder = {});
  ~TGIFFilm();
  TGIFFilm(const TGIFFilm&) = delete;
  TGIFFilm& operator=(const TGIFFilm&) = delete;

  // How a film of more than 256 colours is mapped to its palette (TFilmReducer).
  DitherKind Dither = dkNearest;

  // Keeps `picture` (any format; taken as 24-bit). Throws std::runtime_error with
  // the reason when the work file cannot be written.
  void Add(const QImage& picture);
  int Count() const { return count_; }
  // Bytes the work file takes on disk once every picture is in.
  uint64_t WorkFileBytes() const;
  // The first pass builds the palette over every picture, the second hands each
  // picture back, in order, as an indexed picture of its own size with the shared
  // 256-entry table. `stop` is asked before every picture of both passes; when it
  // answers true the work ends there and false is returned.
  bool Reduce(const std::function<bool()>& stop, const std::function<void(const QImage&)>& each);

 private:
  QImage Next();
  std::string work_folder_;
  std::unique_ptr<WorkFile> spool_;
  int count_ = 0;
  int width_ = 0;
};

}  // namespace fw::gif
