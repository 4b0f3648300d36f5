// FlashPlayer: the movie player as a control of the main window. It hosts the
// widget-free player operations (fw::movie::FlashPlayerCore), keeps their names,
// drives the player's clock while it plays and paints the current frame at the
// control's size.
#pragma once

#include <QElapsedTimer>
#include <QImage>
#include <QString>
#include <QTimer>
#include <QWidget>

#include "app/movie/flash_player.h"

class FlashPlayer : public QWidget {
  Q_OBJECT
 public:
  explicit FlashPlayer(QWidget* parent = nullptr);
  ~FlashPlayer() override;

  // --- Properties ---
  void SetBackgroundColor(int color);
  int BackgroundColor() const { return core_.BackgroundColor(); }
  void SetScaleMode(int mode);
  int ScaleMode() const { return core_.ScaleMode(); }
  void SetBGColor(const QString& color);
  QString BGColor() const { return core_.BGColor(); }
  void SetMovie(const QString& path);
  QString Movie() const { return core_.Movie(); }
  int TotalFrames() const { return core_.TotalFrames(); }
  int ReadyState() const { return core_.ReadyState(); }

  // --- Methods ---
  void Zoom(int factor);
  void Play();
  void Stop();
  void Back();
  void Forward();
  void StopPlay();
  void GotoFrame(int frame);
  int CurrentFrame() const { return core_.CurrentFrame(); }
  bool IsPlaying() const { return core_.IsPlaying(); }

  // The current picture at the control's size, as painting shows it.
  QImage Grab() const;
  void PaintTo(QPainter& canvas, const QRect& area) const;

  fw::movie::FlashPlayerCore& core() { return core_; }

 protected:
  void paintEvent(QPaintEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;

 private:
  void ClockTick();
  void FollowPlaying();

  fw::movie::FlashPlayerCore core_;
  QTimer clock_;
  QElapsedTimer since_;
};
