// FlashPlayerCore: the operations the program uses on its movie player, without any
// widget. The windows host one of these in a widget; the export, capture, the
// command line and the tests drive it directly.
//
// Frames count from 0. Every operation is safe without a movie or with a broken
// one: ReadyState() then is not 4 and the frame operations do nothing.
//
// Time: the player never reads a clock of its own. While it plays, the host calls
// AdvanceClock(ms) with the time that passed (or Tick() per frame period); each
// frame period the movie moves on by one frame, as playing does: the root advances
// (and loops at its end) while it plays, root and sprite frame actions run, and
// sprites keep moving even when a root action stopped the root.
//
// GotoFrame(n) is exact and repeatable: it shows what playing from frame 0 shows at
// frame n (sprites included), without following the root's frame actions, whatever
// happened before. CurrentFrame() returns n right after it, and the next paint shows
// frame n. GotoFrame past the last frame goes to the last frame; below 0, to frame 0.
#pragma once

#include <QImage>
#include <QPainter>
#include <QRect>
#include <QSize>
#include <QString>
#include <functional>
#include <memory>
#include <string>

namespace fw::swf {
class Movie;
class Player;
}  // namespace fw::swf

namespace fw::movie {

class FlashPlayerCore {
 public:
  static constexpr int kReadyLoaded = 4;
  static constexpr int kReadyNone = 0;

  FlashPlayerCore();
  ~FlashPlayerCore();
  FlashPlayerCore(const FlashPlayerCore&) = delete;
  FlashPlayerCore& operator=(const FlashPlayerCore&) = delete;

  // --- Properties ---
  // Loads the movie at `path` (an empty path unloads). ReadyState() and TotalFrames()
  // are valid on return. The player stands on frame 0 and does not play.
  void SetMovie(const QString& path);
  // The same for a file name as the file system holds it: bytes, which need not be
  // UTF-8 (old archives name files in Latin-1) and which text would not keep.
  void SetMovieFile(const std::string& path);
  // The same with the movie already read from `path` (null when it could not be,
  // `error` saying why): players showing one file share one parsed movie, which is
  // never changed once read.
  void SetParsedMovie(const std::string& path, std::shared_ptr<const fw::swf::Movie> movie,
                      const std::string& error);
  QString Movie() const { return movie_path_; }
  int ReadyState() const;   // 4: loaded; 0: no usable movie
  int TotalFrames() const;  // 0 when not ready
  // Why the last SetMovie did not give a usable movie (empty when it did).
  const std::string& LoadError() const { return load_error_; }

  // -1 (the default) keeps the movie's own background; otherwise 0xRRGGBB.
  void SetBackgroundColor(int rgb) {
    background_color_ = rgb;
    Changed([rgb](FlashPlayerCore& c) { c.SetBackgroundColor(rgb); });
  }
  int BackgroundColor() const { return background_color_; }
  // "0" or "" keeps the movie's background; "#rrggbb" or "rrggbb" sets one.
  void SetBGColor(const QString& color);
  QString BGColor() const { return bg_color_; }
  // 0 show all (default), 1 no border, 2 exact fit, 3 no scale.
  void SetScaleMode(int mode) {
    scale_mode_ = mode;
    Changed([mode](FlashPlayerCore& c) { c.SetScaleMode(mode); });
  }
  int ScaleMode() const { return scale_mode_; }

  // --- Methods ---
  // percent > 0 shows that share of the current view (50 doubles the size); 0 shows
  // the whole movie again.
  void Zoom(int percent);
  void Play();
  void Stop();      // halts; the frame stays
  void StopPlay();  // halts; the frame stays
  void Back();      // one frame back and halt (stays on frame 0)
  void Forward();   // one frame on and halt (stays on the last frame)
  void GotoFrame(int frame);
  int CurrentFrame() const;
  bool IsPlaying() const;

  // --- Clock ---
  double FrameRate() const;         // frames per second used for playing
  void AdvanceClock(double ms);     // runs the frame periods that fit into the time passed
  void Tick();                      // one frame period now (no effect unless playing)

  // --- Painting ---
  void SetSize(QSize size) { size_ = size; }
  QSize Size() const { return size_; }
  // Paints the current picture into `area` of `painter`: the stage placed by the
  // scale mode and zoom, the rest in the background colour.
  void PaintTo(QPainter& painter, const QRect& area) const;
  // The current picture at `size` (or at Size()), 32-bit RGB.
  QImage Grab(QSize size) const;
  QImage Grab() const { return Grab(size_); }

  // The movie's background as shown (the override when one is set), 0xRRGGBB.
  int ShownBackground() const;
  const fw::swf::Player* engine() const { return player_.get(); }

  // --- Following ---
  // Every later change of what the player shows (movie, frame, playing, clock,
  // background, scale mode, zoom) is also handed to `sink` as a call that makes the
  // same change to another core. The player is deterministic, so a copy that started
  // empty with this one and takes every call shows the same pictures: a host draws
  // that copy on a thread of its own while this core stays on the window's thread.
  // `sink` runs on whichever thread made the change; an empty one ends it.
  using Change = std::function<void(FlashPlayerCore&)>;
  void SetChangeSink(std::function<void(Change)> sink) { sink_ = std::move(sink); }

 private:
  void StopPlayHere();  // StopPlay without handing it on (a part of another change)
  void Changed(Change change) const {
    if (sink_) sink_(std::move(change));
  }

  QString movie_path_;
  std::string load_error_;
  std::unique_ptr<fw::swf::Player> player_;
  int background_color_ = -1;
  QString bg_color_ = QStringLiteral("0");
  int bg_override_ = -1;
  int scale_mode_ = 0;
  double zoom_ = 1.0;
  bool playing_ = false;
  double clock_ms_ = 0;
  QSize size_;
  std::function<void(Change)> sink_;
};

}  // namespace fw::movie
