// FlashPlayer: the movie player as a control of the main window. It hosts the
// widget-free player operations (fw::movie::FlashPlayerCore), keeps their names,
// drives the player's clock while it plays and paints the current frame at the
// control's size. The core is its own, or one the session owns; after the session
// drove a hosted core, Follow() brings the control up to date.
//
// A picture of a heavy movie can take seconds to draw. A control told to
// DrawOffWindowThread() draws a copy of its core that follows every change of it
// (FlashPlayerCore::SetChangeSink) on a thread of its own, and paints the last
// picture that copy finished; the window's thread only moves the movie on.
#pragma once

#include <QElapsedTimer>
#include <QImage>
#include <QString>
#include <QTimer>
#include <QWidget>
#include <memory>
#include <string>

namespace fw::shell {
class PictureThread;
}

#include "app/movie/flash_player.h"

class FlashPlayer : public QWidget {
  Q_OBJECT
 public:
  explicit FlashPlayer(QWidget* parent = nullptr);
  // Hosts `core`, which must outlive the control.
  explicit FlashPlayer(fw::movie::FlashPlayerCore& core, QWidget* parent = nullptr);
  ~FlashPlayer() override;

  // Runs the clock while the core plays, stops it otherwise, and repaints.
  void Follow();

  // From now on the pictures are drawn on a thread of the control's own. Call it
  // before the core holds a movie.
  void DrawOffWindowThread();
  bool DrawsOffWindowThread() const { return drawer_ != nullptr; }
  // Waits until the picture of the core's present state is drawn and shows it (a
  // control drawing on its own thread is otherwise a picture behind for a moment).
  void ShowLatestPicture();

  // --- Properties ---
  void SetBackgroundColor(int color);
  int BackgroundColor() const { return core_->BackgroundColor(); }
  void SetScaleMode(int mode);
  int ScaleMode() const { return core_->ScaleMode(); }
  void SetBGColor(const QString& color);
  QString BGColor() const { return core_->BGColor(); }
  void SetMovie(const QString& path);
  QString Movie() const { return core_->Movie(); }
  int TotalFrames() const { return core_->TotalFrames(); }
  int ReadyState() const { return core_->ReadyState(); }

  // --- Methods ---
  void Zoom(int factor);
  void Play();
  void Stop();
  void Back();
  void Forward();
  void StopPlay();
  void GotoFrame(int frame);
  int CurrentFrame() const { return core_->CurrentFrame(); }
  bool IsPlaying() const { return core_->IsPlaying(); }

  // A colour effect shown on the painted picture (the player's own pictures, which
  // capture and export take, stay as they are); "None" shows the movie as it is.
  void SetShownEffect(const std::string& effect);
  const std::string& ShownEffect() const { return shown_effect_; }

  // The current picture at the control's size, as painting shows it.
  QImage Grab() const;
  void PaintTo(QPainter& canvas, const QRect& area) const;

  fw::movie::FlashPlayerCore& core() { return *core_; }

 protected:
  void paintEvent(QPaintEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;

 private:
  void ClockTick();
  // Repaints with the core's present state.
  void Redraw();
  // The picture the drawing thread finished.
  void PictureDrawn();
  void FollowPlaying();
  // Milliseconds until the core's next frame is due.
  int NextTickIn() const;

  std::unique_ptr<fw::movie::FlashPlayerCore> own_core_;
  fw::movie::FlashPlayerCore* core_;
  QTimer clock_;
  QElapsedTimer since_;
  double phase_ms_ = 0;  // time into the current frame period, as the core counts it
  std::string shown_effect_ = "None";
  std::unique_ptr<fw::shell::PictureThread> drawer_;
  QImage drawn_;         // the last picture drawn off the window's thread
  QString drawn_movie_;  // the movie it shows
};
