#include "app/shell/flash_player_host.h"

#include <QPainter>
#include <QResizeEvent>

FlashPlayer::FlashPlayer(QWidget* parent) : QWidget(parent) {
  setAttribute(Qt::WA_OpaquePaintEvent);
  resize(478, 318);
  core_.SetSize(size());
  // The clock is read in small steps; the player turns the time passed into frames.
  clock_.setInterval(10);
  clock_.setTimerType(Qt::PreciseTimer);
  connect(&clock_, &QTimer::timeout, this, &FlashPlayer::ClockTick);
}

FlashPlayer::~FlashPlayer() { clock_.stop(); }

void FlashPlayer::SetBackgroundColor(int color) {
  core_.SetBackgroundColor(color);
  update();
}

void FlashPlayer::SetScaleMode(int mode) {
  core_.SetScaleMode(mode);
  update();
}

void FlashPlayer::SetBGColor(const QString& color) {
  core_.SetBGColor(color);
  update();
}

void FlashPlayer::SetMovie(const QString& path) {
  clock_.stop();
  core_.SetMovie(path);
  update();
}

void FlashPlayer::Zoom(int factor) {
  core_.Zoom(factor);
  update();
}

void FlashPlayer::Play() {
  core_.Play();
  FollowPlaying();
}

void FlashPlayer::Stop() {
  core_.Stop();
  FollowPlaying();
  update();
}

void FlashPlayer::Back() {
  core_.Back();
  FollowPlaying();
  update();
}

void FlashPlayer::Forward() {
  core_.Forward();
  FollowPlaying();
  update();
}

void FlashPlayer::StopPlay() {
  core_.StopPlay();
  FollowPlaying();
  update();
}

void FlashPlayer::GotoFrame(int frame) {
  core_.GotoFrame(frame);
  update();
}

void FlashPlayer::FollowPlaying() {
  if (core_.IsPlaying()) {
    if (!clock_.isActive()) {
      since_.start();
      clock_.start();
    }
  } else {
    clock_.stop();
  }
}

void FlashPlayer::ClockTick() {
  const qint64 ms = since_.restart();
  const int before = core_.CurrentFrame();
  core_.AdvanceClock(static_cast<double>(ms));
  if (core_.CurrentFrame() != before || core_.IsPlaying()) update();
  if (!core_.IsPlaying()) clock_.stop();
}

QImage FlashPlayer::Grab() const { return core_.Grab(size()); }

void FlashPlayer::PaintTo(QPainter& canvas, const QRect& area) const { core_.PaintTo(canvas, area); }

void FlashPlayer::paintEvent(QPaintEvent*) {
  QPainter p(this);
  if (core_.ReadyState() != fw::movie::FlashPlayerCore::kReadyLoaded) {
    p.fillRect(rect(), Qt::black);
    return;
  }
  core_.PaintTo(p, rect());
}

void FlashPlayer::resizeEvent(QResizeEvent* event) {
  QWidget::resizeEvent(event);
  core_.SetSize(event->size());
}
