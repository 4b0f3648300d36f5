#include "app/shell/flash_player_host.h"

#include <QPainter>
#include <QResizeEvent>
#include <algorithm>
#include <cmath>
#include <condition_variable>
#include <exception>
#include <mutex>
#include <thread>
#include <tuple>
#include <vector>

#include "app/processing/colour_effects.h"

namespace {

// The picture of `core` at `size` as the control shows it: with `effect` applied,
// with the export's own arithmetic (the player's own pictures, which capture and
// export take, stay as they are).
QImage ShownPicture(const fw::movie::FlashPlayerCore& core, QSize size, const std::string& effect) {
  QImage picture = core.Grab(size);
  if (effect == "None" || picture.isNull()) return picture;
  try {
    fw::processing::WorkImage shown;
    shown.Assign(picture);
    fw::processing::ApplyColourEffect(shown, effect);
    return shown.Picture();
  } catch (const std::exception&) {
    return picture;
  }
}

}  // namespace

namespace fw::shell {

// Draws a copy of a control's core that takes every change of it, on a thread of
// its own. Changes are applied as they come, so none pile up; a picture is drawn
// when asked for, of the copy's state then, and requests that come while one is
// drawn are answered together by the next.
class PictureThread {
 public:
  using Change = fw::movie::FlashPlayerCore::Change;

  // `drawn` runs on the drawing thread after each picture.
  explicit PictureThread(std::function<void()> drawn) : drawn_(std::move(drawn)), thread_([this] { Run(); }) {}
  ~PictureThread() {
    {
      std::lock_guard<std::mutex> lock(m_);
      quit_ = true;
    }
    wake_.notify_all();
    thread_.join();
  }
  PictureThread(const PictureThread&) = delete;
  PictureThread& operator=(const PictureThread&) = delete;

  void Take(Change change) {
    {
      std::lock_guard<std::mutex> lock(m_);
      changes_.push_back(std::move(change));
    }
    wake_.notify_all();
  }

  // Asks for the picture of every change taken so far; returns the request's number.
  uint64_t Request(QSize size, const std::string& effect) {
    uint64_t n;
    {
      std::lock_guard<std::mutex> lock(m_);
      size_ = size;
      effect_ = effect;
      n = ++wanted_;
    }
    wake_.notify_all();
    return n;
  }

  void WaitFor(uint64_t n) {
    std::unique_lock<std::mutex> lock(m_);
    done_.wait(lock, [&] { return drawn_n_ >= n || quit_; });
  }

  // The last picture and the movie it shows.
  std::pair<QImage, QString> Latest() {
    std::lock_guard<std::mutex> lock(m_);
    return {picture_, picture_movie_};
  }

 private:
  void Run() {
    fw::movie::FlashPlayerCore copy;
    for (;;) {
      std::vector<Change> changes;
      QSize size;
      std::string effect;
      uint64_t n = 0;
      {
        std::unique_lock<std::mutex> lock(m_);
        wake_.wait(lock, [&] { return quit_ || !changes_.empty() || wanted_ > drawn_n_; });
        if (quit_) return;
        changes.swap(changes_);
        if (wanted_ > drawn_n_) {
          n = wanted_;
          size = size_;
          effect = effect_;
        }
      }
      for (Change& c : changes) c(copy);
      if (n == 0) continue;
      QImage picture = size.isEmpty() ? QImage() : ShownPicture(copy, size, effect);
      {
        std::lock_guard<std::mutex> lock(m_);
        picture_ = std::move(picture);
        picture_movie_ = copy.Movie();
        drawn_n_ = n;
      }
      done_.notify_all();
      drawn_();
    }
  }

  std::function<void()> drawn_;
  std::mutex m_;
  std::condition_variable wake_, done_;
  std::vector<Change> changes_;
  QSize size_;
  std::string effect_;
  uint64_t wanted_ = 0, drawn_n_ = 0;
  QImage picture_;
  QString picture_movie_;
  bool quit_ = false;
  std::thread thread_;  // last: starts once everything above is made
};

}  // namespace fw::shell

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

FlashPlayer::~FlashPlayer() {
  clock_.stop();
  if (drawer_) {
    core_->SetChangeSink({});
    drawer_.reset();
  }
}

void FlashPlayer::DrawOffWindowThread() {
  if (drawer_) return;
  // Shown on the window's thread. The thread ends before the control does, and a
  // call still queued for a control that is gone is dropped.
  drawer_ = std::make_unique<fw::shell::PictureThread>([this] {
    QMetaObject::invokeMethod(
        this, [this] { PictureDrawn(); }, Qt::QueuedConnection);
  });
  fw::shell::PictureThread* drawer = drawer_.get();
  core_->SetChangeSink([drawer](fw::movie::FlashPlayerCore::Change change) { drawer->Take(std::move(change)); });
  Redraw();
}

void FlashPlayer::Redraw() {
  if (!drawer_) {
    update();
    return;
  }
  drawer_->Request(size(), shown_effect_);
}

void FlashPlayer::PictureDrawn() {
  std::tie(drawn_, drawn_movie_) = drawer_->Latest();
  update();
}

void FlashPlayer::ShowLatestPicture() {
  if (!drawer_) {
    repaint();
    return;
  }
  drawer_->WaitFor(drawer_->Request(size(), shown_effect_));
  PictureDrawn();
  repaint();
}

void FlashPlayer::SetBackgroundColor(int color) {
  core_->SetBackgroundColor(color);
  Redraw();
}

void FlashPlayer::SetScaleMode(int mode) {
  core_->SetScaleMode(mode);
  Redraw();
}

void FlashPlayer::SetBGColor(const QString& color) {
  core_->SetBGColor(color);
  Redraw();
}

void FlashPlayer::SetMovie(const QString& path) {
  clock_.stop();
  core_->SetMovie(path);
  Redraw();
}

void FlashPlayer::Zoom(int factor) {
  core_->Zoom(factor);
  Redraw();
}

void FlashPlayer::Play() {
  core_->Play();
  FollowPlaying();
}

void FlashPlayer::Stop() {
  core_->Stop();
  FollowPlaying();
  Redraw();
}

void FlashPlayer::Back() {
  core_->Back();
  FollowPlaying();
  Redraw();
}

void FlashPlayer::Forward() {
  core_->Forward();
  FollowPlaying();
  Redraw();
}

void FlashPlayer::StopPlay() {
  core_->StopPlay();
  FollowPlaying();
  Redraw();
}

void FlashPlayer::GotoFrame(int frame) {
  core_->GotoFrame(frame);
  Redraw();
}

void FlashPlayer::Follow() {
  FollowPlaying();
  Redraw();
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
    Redraw();
  }
  if (core_->IsPlaying()) {
    clock_.start(NextTickIn());
  } else {
    clock_.stop();
    Redraw();
  }
}

QImage FlashPlayer::Grab() const { return core_->Grab(size()); }

void FlashPlayer::PaintTo(QPainter& canvas, const QRect& area) const { core_->PaintTo(canvas, area); }

void FlashPlayer::SetShownEffect(const std::string& effect) {
  shown_effect_ = effect;
  Redraw();
}

void FlashPlayer::paintEvent(QPaintEvent*) {
  QPainter p(this);
  if (core_->ReadyState() != fw::movie::FlashPlayerCore::kReadyLoaded) {
    p.fillRect(rect(), Qt::black);
    return;
  }
  if (drawer_) {
    // The last picture finished; until the first one of this movie is, the movie's
    // background (a picture of the movie shown before is not this one's).
    if (drawn_.isNull() || drawn_movie_ != core_->Movie()) {
      const int bg = core_->ShownBackground();
      p.fillRect(rect(), QColor((bg >> 16) & 0xff, (bg >> 8) & 0xff, bg & 0xff));
    } else {
      p.drawImage(rect(), drawn_);
    }
    return;
  }
  if (shown_effect_ == "None") {
    core_->PaintTo(p, rect());
    return;
  }
  p.drawImage(0, 0, ShownPicture(*core_, size(), shown_effect_));
}

void FlashPlayer::resizeEvent(QResizeEvent* event) {
  QWidget::resizeEvent(event);
  core_->SetSize(event->size());
  if (drawer_) Redraw();
}
