/*
 * Wraps an swf::Player with play state, a frame clock, zoom and a background for a host. Most
 * changing methods first pass Changed a lambda that repeats the same call on another
 * FlashPlayerCore; those that need a player return before that when none is loaded, so nothing is
 * passed. AdvanceClock turns elapsed milliseconds into player ticks at FrameRate, and PaintTo and
 * Grab draw the current frame over the chosen background.
 */
#include "app/movie/flash_player.h"

#include <algorithm>

#include "swf/player.h"

namespace fw::movie {

FlashPlayerCore::FlashPlayerCore() = default;
FlashPlayerCore::~FlashPlayerCore() = default;

void FlashPlayerCore::SetMovie(const QString& path) { SetMovieFile(path.toStdString()); }

void FlashPlayerCore::SetMovieFile(const std::string& path) {
  std::string error;
  std::shared_ptr<const fw::swf::Movie> movie;
  if (!path.empty()) movie = fw::swf::Movie::FromFile(path, &error);
  SetParsedMovie(path, std::move(movie), error);
}

void FlashPlayerCore::SetParsedMovie(const std::string& path, std::shared_ptr<const fw::swf::Movie> movie,
                                     const std::string& error) {
  // Captures by value; the shared_ptr copy lets the repeated call share the parsed movie instead
  // of parsing again. Every load then resets play state, clock and zoom.
  Changed([path, movie, error](FlashPlayerCore& c) { c.SetParsedMovie(path, movie, error); });
  movie_path_ = QString::fromStdString(path);
  player_.reset();
  load_error_.clear();
  playing_ = false;
  clock_ms_ = 0;
  zoom_ = 1.0;
  // An empty path gives the error "no movie"; a failed parse keeps the reason Movie::FromFile
  // gave.
  if (path.empty()) {
    load_error_ = "no movie";
    return;
  }
  if (!movie) {
    load_error_ = error;
    return;
  }
  player_ = std::make_unique<fw::swf::Player>(std::move(movie));
}

int FlashPlayerCore::ReadyState() const { return player_ ? kReadyLoaded : kReadyNone; }
int FlashPlayerCore::TotalFrames() const { return player_ ? player_->TotalFrames() : 0; }

void FlashPlayerCore::SetBGColor(const QString& color) {
  Changed([color](FlashPlayerCore& c) { c.SetBGColor(color); });
  bg_color_ = color;
  QString s = color.trimmed();
  if (s.startsWith('#')) s.remove(0, 1);
  bool ok = false;
  int v = s.toInt(&ok, 16);
  // Only exactly six hex digits count: "#ff8000" gives 0xff8000, while "fff" or non-hex text gives
  // -1, meaning no override.
  bg_override_ = (s.size() == 6 && ok) ? v : -1;
}

void FlashPlayerCore::Zoom(int percent) {
  Changed([percent](FlashPlayerCore& c) { c.Zoom(percent); });
  // The percent divides the current zoom, so Zoom(50) turns 1.0 into 2.0 and repeated calls
  // compound within 1/64..64; 0 or less resets to 1.
  if (percent <= 0)
    zoom_ = 1.0;
  else
    zoom_ = std::clamp(zoom_ * 100.0 / percent, 1.0 / 64, 64.0);
}

void FlashPlayerCore::Play() {
  if (!player_) return;
  Changed([](FlashPlayerCore& c) { c.Play(); });
  playing_ = true;
  player_->SetRootPlaying(true);
  player_->BeginPlay();
}

void FlashPlayerCore::Stop() { StopPlay(); }

void FlashPlayerCore::StopPlay() {
  Changed([](FlashPlayerCore& c) { c.StopPlay(); });
  // StopPlayHere is the part not passed to Changed, so Back and Forward stop without a separate
  // stop being repeated.
  StopPlayHere();
}

void FlashPlayerCore::StopPlayHere() {
  playing_ = false;
  clock_ms_ = 0;
  if (player_) player_->SetRootPlaying(false);
}

void FlashPlayerCore::Back() {
  if (!player_) return;
  Changed([](FlashPlayerCore& c) { c.Back(); });
  StopPlayHere();
  // Clamped at frame 0; Forward likewise stays on the last frame.
  player_->GotoFrame(std::max(0, player_->CurrentFrame() - 1));
}

void FlashPlayerCore::Forward() {
  if (!player_) return;
  Changed([](FlashPlayerCore& c) { c.Forward(); });
  StopPlayHere();
  player_->GotoFrame(std::min(player_->TotalFrames() - 1, player_->CurrentFrame() + 1));
}

void FlashPlayerCore::GotoFrame(int frame) {
  if (!player_) return;
  Changed([frame](FlashPlayerCore& c) { c.GotoFrame(frame); });
  player_->GotoFrame(frame);
  clock_ms_ = 0;
  // Going to a frame keeps playing if the player was playing.
  player_->SetRootPlaying(playing_);
}

int FlashPlayerCore::CurrentFrame() const { return player_ ? player_->CurrentFrame() : 0; }

// Also false when the player reports its root timeline as not playing, even with playing_ set.
bool FlashPlayerCore::IsPlaying() const { return player_ && playing_ && player_->RootPlaying(); }

double FlashPlayerCore::FrameRate() const {
  if (!player_) return 0;
  // Rates below 0.01 play at 12; rates above 1000 are capped at 1000.
  const double r = player_->movie().header.frame_rate;
  // A rate of 0 (or absurdly low) would freeze the movie; such movies play at 12.
  return r >= 0.01 ? std::min(r, 1000.0) : 12.0;
}

void FlashPlayerCore::AdvanceClock(double ms) {
  if (!player_ || !playing_ || ms <= 0) return;
  Changed([ms](FlashPlayerCore& c) { c.AdvanceClock(ms); });
  // At 25 fps the period is 40 ms: 100 ms of clock gives two ticks and leaves 20 ms for the next
  // call.
  const double period = 1000.0 / FrameRate();
  clock_ms_ += ms;
  // A host that stalled for a long time catches up with a bounded number of frames.
  int budget = 64;
  while (clock_ms_ >= period && budget-- > 0) {
    clock_ms_ -= period;
    player_->Tick();
  }
  // After 64 ticks any whole period still waiting is dropped rather than carried into the next
  // call.
  if (clock_ms_ >= period) clock_ms_ = 0;
}

void FlashPlayerCore::Tick() {
  if (!player_ || !playing_) return;
  Changed([](FlashPlayerCore& c) { c.Tick(); });
  player_->Tick();
}

int FlashPlayerCore::ShownBackground() const {
  // Precedence: background_color_, then SetBGColor's override, then the movie's own colour, and
  // white with no movie.
  if (background_color_ >= 0) return background_color_ & 0xffffff;
  if (bg_override_ >= 0) return bg_override_;
  if (!player_) return 0xffffff;
  const auto& b = player_->movie().background;
  return (b.r << 16) | (b.g << 8) | b.b;
}

void FlashPlayerCore::PaintTo(QPainter& painter, const QRect& area) const {
  const int bg = ShownBackground();
  if (!player_) {
    painter.fillRect(area, QColor((bg >> 16) & 0xff, (bg >> 8) & 0xff, bg & 0xff));
    return;
  }
  fw::swf::RenderOptions o;
  // Clamped before the cast so an out-of-range int never becomes an unnamed ScaleMode.
  o.scale_mode = static_cast<fw::swf::ScaleMode>(std::clamp(scale_mode_, 0, 3));
  o.zoom = zoom_;
  o.background = fw::swf::Rgba{static_cast<uint8_t>((bg >> 16) & 0xff), static_cast<uint8_t>((bg >> 8) & 0xff),
                               static_cast<uint8_t>(bg & 0xff), 255};
  player_->Render(painter, area, o);
}

QImage FlashPlayerCore::Grab(QSize size) const {
  // An empty size, or an image that cannot be allocated, returns a null image.
  if (size.width() <= 0 || size.height() <= 0) return {};
  QImage img(size, QImage::Format_RGB32);
  if (img.isNull()) return img;
  QPainter p(&img);
  PaintTo(p, img.rect());
  p.end();
  return img;
}

}  // namespace fw::movie
