#include "app/shell/flash_player_host.h"

#include <QPainter>
#include <QResizeEvent>
#include <algorithm>
#include <cmath>
#include <exception>

#include "app/processing/colour_effects.h"

FlashPlayer::FlashPlayer(QWidget* parent) : FlashPlayer(*new fw::movie::FlashPlayerCore, parent) {
  own_core_.reset(core_);
}

FlashPlayer::FlashPlayer(fw::movie::FlashPlayerCore& core, QWidget* parent) : QWidget(parent), core_(&core) {
  setAttribute(Qt::WA_OpaquePaintEvent);
  resize(478, 318);
  core_->SetSize(size());
  clock_.setSingleShot(true);
  clock_.setTimerType(Qt::PreciseTimer);
  connect(&clock_, &QTimer::timeout, this, &FlashPlayer::ClockTick);
}

FlashPlayer::~FlashPlayer() { clock_.stop(); }

void FlashPlayer::SetBackgroundColor(int color) {
  core_->SetBackgroundColor(color);
  update();
}

void FlashPlayer::SetScaleMode(int mode) {
  core_->SetScaleMode(mode);
  update();
}

void FlashPlayer::SetBGColor(const QString& color) {
  core_->SetBGColor(color);
  update();
}

void FlashPlayer::SetMovie(const QString& path) {
  clock_.stop();
  core_->SetMovie(path);
  update();
}

void FlashPlayer::Zoom(int factor) {
  core_->Zoom(factor);
  update();
}

void FlashPlayer::Play() {
  core_->Play();
  FollowPlaying();
}

void FlashPlayer::Stop() {
  core_->Stop();
  FollowPlaying();
  update();
}

void FlashPlayer::Back() {
  core_->Back();
  FollowPlaying();
  update();
}

void FlashPlayer::Forward() {
  core_->Forward();
  FollowPlaying();
  update();
}

void FlashPlayer::StopPlay() {
  core_->StopPlay();
  FollowPlaying();
  update();
}

void FlashPlayer::GotoFrame(int frame) {
  core_->GotoFrame(frame);
  update();
}

void FlashPlayer::Follow() {
  FollowPlaying();
  update();
}

void FlashPlayer::FollowPlaying() {
  if (core_->IsPlaying()) {
    if (!clock_.isActive()) {
      since_.start();
      phase_ms_ = 0;
      clock_.start(NextTickIn());
    }
  } else {
    clock_.stop();
  }
}

int FlashPlayer::NextTickIn() const {
  const double period = 1000.0 / std::max(core_->FrameRate(), 0.01);
  return std::max(1, static_cast<int>(std::ceil(period - phase_ms_)));
}

void FlashPlayer::ClockTick() {
  // The clock fires once per frame period, when the core's next frame is due, so
  // frames are shown evenly spaced and each picture is drawn once.
  const double ms = static_cast<double>(since_.nsecsElapsed()) / 1e6;
  since_.restart();
  const int before = core_->CurrentFrame();
  core_->AdvanceClock(ms);
  const double period = 1000.0 / std::max(core_->FrameRate(), 0.01);
  phase_ms_ += ms;
  if (phase_ms_ >= period || core_->CurrentFrame() != before) {
    phase_ms_ = std::fmod(phase_ms_, period);
    update();
  }
  if (core_->IsPlaying()) {
    clock_.start(NextTickIn());
  } else {
    clock_.stop();
    update();
  }
}

QImage FlashPlayer::Grab() const { return core_->Grab(size()); }

void FlashPlayer::PaintTo(QPainter& canvas, const QRect& area) const { core_->PaintTo(canvas, area); }

void FlashPlayer::SetShownEffect(const std::string& effect) {
  shown_effect_ = effect;
  update();
}

void FlashPlayer::paintEvent(QPaintEvent*) {
  QPainter p(this);
  if (core_->ReadyState() != fw::movie::FlashPlayerCore::kReadyLoaded) {
    p.fillRect(rect(), Qt::black);
    return;
  }
  if (shown_effect_ == "None") {
    core_->PaintTo(p, rect());
    return;
  }
  // The effect runs on the picture as shown, with the export's own arithmetic.
  try {
    fw::processing::WorkImage shown;
    shown.Assign(core_->Grab(size()));
    fw::processing::ApplyColourEffect(shown, shown_effect_);
    p.drawImage(0, 0, shown.Picture());
  } catch (const std::exception&) {
    core_->PaintTo(p, rect());
  }
}

void FlashPlayer::resizeEvent(QResizeEvent* event) {
  QWidget::resizeEvent(event);
  core_->SetSize(event->size());
}
