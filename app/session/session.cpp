/*
 * Drives the movie session: opening a file, playback of the preview player, the frame strip and
 * its two markers, the start and end edits, capture, and the hand-over to an export. Of the two
 * player cores, front_ is the preview when both show the movie and the render player otherwise,
 * and frame totals are read from it. Open tries the file on the render player before any state
 * changes, then fills state_, view_ and output_ and resets the work area. The range methods keep
 * start below end and call RefreshWorkArea, which recomputes the picture count. Marker pixels and
 * frames convert through strip_scale, which is 0 for a one-frame movie.
 */
#include "app/session/session.h"

#include <algorithm>
#include <charconv>
#include <limits>

#include "app/movie/swf_parser.h"
#include "swf/movie.h"

namespace fw::session {

namespace {

using movie::FlashPlayerCore;
using movie::RoundHalfEven;

// The player takes 32-bit frames; the record holds 64-bit ones.
int ToPlayerFrame(int64_t frame) {
  // Values outside the int range saturate; for example, 3000000000 becomes 2147483647.
  return static_cast<int>(std::clamp<int64_t>(frame, std::numeric_limits<int>::min(), std::numeric_limits<int>::max()));
}

// An edit's text as a decimal integer, 0 when it is not one (or too large for one).
int64_t EditNumber(const std::string& text) {
  int64_t v = 0;
  const char* end = text.data() + text.size();
  auto [p, ec] = std::from_chars(text.data(), end, v);
  // Anything after the digits makes the whole text 0: "12a" gives 0, as do an empty text and an
  // out-of-range number. A leading minus is accepted, so "-5" gives -5.
  if (text.empty() || ec != std::errc() || p != end) return 0;
  return v;
}

std::string Frames(int64_t n) { return std::to_string(n) + " Frames."; }

}  // namespace

QRect FitPreview(int32_t movie_width, int32_t movie_height, QSize panel) {
  const double ratio = static_cast<double>(movie_width) / movie_height;
  int64_t w = movie_width;
  int64_t h = movie_height;
  // The movie is only ever shrunk, never enlarged. For example, 800 x 600 in a 400 x 400 panel: w
  // = 400, h = round(400 / 1.333) = 300, which fits the height. The rect is then (0, 50, 400,
  // 300).
  if (panel.width() < w) {
    w = panel.width();
    h = RoundHalfEven(static_cast<long double>(w) / ratio);
  }
  if (panel.height() < h) {
    h = panel.height();
    w = RoundHalfEven(static_cast<long double>(h) * ratio);
  }
  const int width = static_cast<int>(w);
  const int height = static_cast<int>(h);
  return QRect(panel.width() / 2 - width / 2, panel.height() / 2 - height / 2, width, height);
}

// --- Session ---

Session::Session(Players players)
    : preview_(std::make_unique<FlashPlayerCore>()),
      render_(std::make_unique<FlashPlayerCore>()),
      players_(players),
      front_(players == Players::kBoth ? preview_.get() : render_.get()) {
  preview_->SetBackgroundColor(-1);
  render_->SetBackgroundColor(-1);
  preview_->SetSize(QSize(kPanelWidth, kPanelHeight));
  render_->SetSize(QSize(kPanelWidth, kPanelHeight));
  // The players are taken as ready from the start; SetPlayersExist and each successful Open set
  // this again.
  state_.player_ready = true;
}

Session::~Session() = default;

void Session::SetPlayersExist(bool exist) {
  players_exist_ = exist;
  state_.player_ready = exist;
}

void Session::BeginOpen() {
  preview_->Stop();
  // A timed export leaves the render player playing; it is about to be reloaded.
  render_->StopPlay();
}

OpenResult Session::Open(const std::string& path) {
  OpenResult result;
  // Everything about the new file is found out before anything changes: a file that
  // cannot be opened leaves the previous movie whole (its players, labels, sizes,
  // work area and buttons), or no movie when there was none.
  movie::PixelSize size;
  // The previous size is captured before anything changes, so the failure paths can put the render
  // player back on the old movie path at its old size.
  const QSize render_size = render_->Size();
  auto restore_render = [&] {
    render_->SetMovieFile(state_.movie_path);
    render_->SetSize(render_size);
  };
  // Both players show the one movie read once: reading is most of an open's cost.
  std::string load_error;
  std::shared_ptr<const swf::Movie> movie;
  try {
    const movie::TwipsRect rect = movie::TSWFParser().ReadRect(path);
    size = movie::MovieSizeFromRect(rect);
    movie = swf::Movie::FromFile(path, &load_error);
    // The render player tries the file first: it is hidden and no timer drives it.
    render_->SetParsedMovie(path, movie, load_error);
  } catch (const std::exception& e) {
    restore_render();
    result.outcome = OpenOutcome::kNotVideo;
    result.message = kNotVideoMessage;
    result.detail = path + ": " + e.what();
    return result;
  }
  // A file that parsed but did not load, or has no frames, is refused as not a movie. The render
  // player is restored only after its load error has been read into the detail.
  if (render_->ReadyState() != FlashPlayerCore::kReadyLoaded || render_->TotalFrames() < 1) {
    result.outcome = OpenOutcome::kNotSwf;
    result.message = kNotSwfMessage;
    result.detail = path + ": not a movie the player can show";
    if (!render_->LoadError().empty()) result.detail += " (" + render_->LoadError() + ")";
    restore_render();
    return result;
  }

  view_.path_text = path;
  view_.path_chosen = true;
  state_.movie_path = path;
  state_.movie_width = size.width;
  state_.movie_height = size.height;
  // The ratio is written before ConstrainProportion runs, so the lock arithmetic already uses the
  // new movie's shape.
  output_.proportion_ratio = static_cast<double>(size.width) / size.height;

  const QSize movie_size(size.width, size.height);
  view_.preview_rect = FitPreview(size.width, size.height);
  view_.render_rect = QRect(kRenderPlayerLeft, view_.render_rect.y(), size.width, size.height);
  preview_->SetSize(view_.preview_rect.size());
  // The preview is fitted into the panel, while the render player takes the movie's own size in
  // pixels.
  render_->SetSize(movie_size);

  for (FlashPlayerCore* p : {preview_.get(), render_.get()}) p->SetScaleMode(0);
  for (FlashPlayerCore* p : {preview_.get(), render_.get()}) p->SetBGColor(QStringLiteral("0"));
  // With a single player, front_ is the render player, which already holds the movie.
  if (players_ == Players::kBoth) preview_->SetParsedMovie(path, std::move(movie), load_error);

  state_.start_frame = 0;
  // Frames are 0-based, so a 100-frame movie gives end_frame = max_frame = 99.
  state_.end_frame = state_.max_frame = static_cast<int64_t>(front_->TotalFrames()) - 1;

  // Sides are clamped to the size boxes' range; a movie 12000 wide gives an output width of 10000.
  output_.output_width = std::clamp(size.width, 0, processing::kMaxOutputSide);
  output_.output_height = std::clamp(size.height, 0, processing::kMaxOutputSide);
  hooks_->ConstrainProportion(output_);

  state_.last_frame = static_cast<int64_t>(front_->TotalFrames()) - 1;
  // A last_frame of 0 means a one-frame movie: it switches to the timed mode with the default
  // count and hides the total label.
  if (state_.last_frame != 0) {
    mode_ = CaptureMode::kGeneral;
    ips_ = 1;
    view_.total_info_visible = true;
  } else {
    mode_ = CaptureMode::kSpecial;
    ips1_ = kDefaultTimedCount;
    view_.total_info_visible = false;
  }
  view_.size_info = std::to_string(size.width) + " x " + std::to_string(size.height);
  // For example, 800 x 600 is written "1.33 : 1", using the user's decimal separator.
  view_.aspect_info = processing::FormatHashDotHash(static_cast<double>(size.width) / size.height,
                                                    QString(output_.decimal_separator).toStdString()) + " : 1";
  view_.frame_info = Frames(state_.last_frame);
  RefreshWorkArea();
  // The start edit shows "0", matching start_frame reset above.
  result.writes.ss_edit.emplace(1, '0');
  result.writes.es_edit = std::to_string(state_.end_frame);
  view_.work_image_visible = true;
  state_.cur_frame = 0;
  view_.playback_enabled = true;
  view_.start_marker_left = kStartMarkerHome;
  view_.end_marker_left = kEndMarkerHome;
  // A movie that opens is one the players can drive.
  state_.player_ready = players_exist_;
  view_.preview_visible = true;
  view_.render_visible = true;
  return result;
}

void Session::SetStep(int32_t ips) {
  ips_ = ips;
  RefreshCount();
}

void Session::RefreshCount() {
  // The step box never goes below 1; a direct caller's 0 counts as 1 rather than
  // divide by it.
  state_.pic_count = movie::PictureCount(state_.start_frame, state_.end_frame, std::max(ips_, 1));
  view_.total_info = TotalText();
}

std::string Session::TotalText() const {
  // No picture is taken from an empty or reversed work area; the label says so
  // rather than show a count the export will not take.
  return "Total:" + std::to_string(std::max(state_.pic_count, 0)) + " Frames.";
}

void Session::RefreshWorkArea() {
  // The label shows the span, not the frame count; a work area of 0..99 reads "99 Frames.".
  view_.work_info = Frames(state_.end_frame - state_.start_frame);
  RefreshCount();
}

void Session::SetWorkArea(int64_t start_frame, int64_t end_frame) {
  state_.start_frame = start_frame;
  state_.end_frame = end_frame;
  // In a one-frame movie strip_scale is 0, so the markers stay where they are.
  if (state_.last_frame != 0) {
    view_.start_marker_left = MarkerLeftFor(start_frame);
    view_.end_marker_left = MarkerLeftFor(end_frame);
  }
  RefreshWorkArea();
}

int64_t Session::TotalFramesLessOne() const { return static_cast<int64_t>(front_->TotalFrames()) - 1; }

// --- Playback ---

bool Session::Play() {
  // Playing from at or past the end first rewinds to the start frame, so a finished range plays
  // again from its start.
  if (preview_->CurrentFrame() >= state_.end_frame) preview_->GotoFrame(ToPlayerFrame(state_.start_frame));
  preview_->Play();
  return true;
}

void Session::Pause() { preview_->StopPlay(); }

EditWrites Session::Stop() {
  preview_->Stop();
  preview_->GotoFrame(ToPlayerFrame(state_.start_frame));
  state_.cur_frame = state_.start_frame;
  EditWrites w;
  w.ss_edit = std::to_string(state_.cur_frame);
  return w;
}

// The strip follows the frame stepped to, as it follows playing.
void Session::PreviousFrame() {
  if (!ready()) return;
  preview_->Back();
  state_.cur_frame = preview_->CurrentFrame();
}

void Session::NextFrame() {
  if (!ready()) return;
  preview_->Forward();
  state_.cur_frame = preview_->CurrentFrame();
}

Session::Tick Session::TimerTick() {
  Tick t;
  t.frame = preview_->CurrentFrame();
  state_.cur_frame = t.frame;
  // Playback stops once the preview reaches end_frame, and finished tells the caller the range is
  // done.
  if (t.frame >= state_.end_frame) {
    t.finished = true;
    preview_->StopPlay();
  }
  return t;
}

bool Session::SpaceKey() {
  // Toggles playback; the result is true only when playback was started.
  if (preview_->IsPlaying()) {
    preview_->StopPlay();
    return false;
  }
  return Play();
}

// --- Strip ---

double Session::strip_scale() const {
  // Pixels per frame across the strip; with last_frame 99, each frame moves a marker kStripSpan /
  // 99 pixels.
  return state_.last_frame != 0 ? kStripSpan / static_cast<double>(state_.last_frame) : 0.0;
}

int32_t Session::MarkerLeftFor(int64_t frame) const {
  const long double pos = static_cast<long double>(frame) * strip_scale();
  return static_cast<int32_t>(kStartMarkerHome + RoundHalfEven(pos));
}

int64_t Session::FrameForMarker(int32_t left) const {
  const double s = strip_scale();
  if (s == 0) return 0;
  // The inverse of MarkerLeftFor, rounding half to even; with no scale, every position maps to
  // frame 0.
  return RoundHalfEven(static_cast<long double>(left - kStartMarkerHome) / s);
}

std::optional<int32_t> Session::StripFill() const {
  if (!ready() || state_.last_frame == 0) return std::nullopt;
  const int64_t w = RoundHalfEven(static_cast<long double>(state_.cur_frame) * strip_scale());
  // Bounded so the fill width always fits in an int32.
  return static_cast<int32_t>(std::clamp<int64_t>(w, -1, 1 << 20));
}

std::optional<EditWrites> Session::StripClick(int32_t x) {
  // A click left of the first strip column is ignored. Otherwise the frame is the offset divided
  // by the scale and rounded, and the playhead jumps there.
  if (!ready() || state_.last_frame == 0 || x < kStripFirstColumn) return std::nullopt;
  const int64_t f = RoundHalfEven(static_cast<long double>(x - kStripFirstColumn) / strip_scale());
  state_.cur_frame = f;
  preview_->GotoFrame(ToPlayerFrame(f));
  EditWrites w;
  w.ss_edit = std::to_string(f);
  return w;
}

// --- Range ---

bool Session::SetStartFromPlayhead() {
  if (state_.last_frame == 0) return false;
  const int64_t c = preview_->CurrentFrame();
  state_.cur_frame = c;
  // A playhead beyond the last frame is recorded as the current frame but not taken as the start;
  // true is returned either way.
  if (TotalFramesLessOne() >= c) {
    state_.start_frame = c;
    view_.start_marker_left = MarkerLeftFor(c);
    RefreshWorkArea();
  }
  return true;
}

std::optional<EditWrites> Session::SetEndFromPlayhead() {
  if (state_.last_frame == 0) return std::nullopt;
  const int64_t c = preview_->CurrentFrame();
  state_.cur_frame = c;
  EditWrites w;
  // Frame 0 is never taken as the end, so the edit is left unwritten then.
  if (c > 0) {
    state_.end_frame = c;
    view_.end_marker_left = MarkerLeftFor(c);
    RefreshWorkArea();
    w.es_edit = std::to_string(c);
  }
  return w;
}

EditAnswer Session::StartEdited(const std::string& text) {
  EditAnswer a;
  if (state_.last_frame == 0 || !ready()) return a;
  a.acted = true;
  int64_t n = EditNumber(text);
  const int64_t t = TotalFramesLessOne();
  bool clamped = false;
  // The rules run in order, and the last one wins. With 100 frames (t = 99) and end 50, "70"
  // becomes 49 with correction "49". With end 0, the start would be -1 and ends at 0.
  if (n >= t) {
    n = t - 1;
    clamped = true;
  }
  // A start typed at or past the end stops just before it, as the start marker does.
  if (n >= state_.end_frame) {
    n = state_.end_frame - 1;
    clamped = true;
  }
  if (n < 0) {
    n = 0;
    clamped = true;
  }
  // A correction is sent only when a rule changed the number and the shown text differs from it.
  if (clamped && std::to_string(n) != text) a.correction = std::to_string(n);
  preview_->GotoFrame(ToPlayerFrame(n));
  state_.cur_frame = n;
  state_.start_frame = n;
  view_.start_marker_left = MarkerLeftFor(n);
  RefreshWorkArea();
  return a;
}

EditAnswer Session::EndEdited(const std::string& text) {
  EditAnswer a;
  if (state_.last_frame == 0 || !ready()) return a;
  a.acted = true;
  int64_t n = EditNumber(text);
  const int64_t t = TotalFramesLessOne();
  bool clamped = false;
  // The end is first capped at the last frame, then kept above the start, and the second rule
  // wins. With start 10, "5" becomes 11 and "200" becomes 99 for a 100-frame movie.
  if (n >= t) {
    n = t;
    clamped = true;
  }
  if (n <= state_.start_frame) {
    n = state_.start_frame + 1;
    clamped = true;
  }
  if (clamped && std::to_string(n) != text) a.correction = std::to_string(n);
  preview_->GotoFrame(ToPlayerFrame(n));
  state_.cur_frame = n;
  state_.end_frame = n;
  view_.end_marker_left = MarkerLeftFor(n);
  RefreshWorkArea();
  return a;
}

EditWrites Session::MouseMessage(int32_t message, Marker target, int32_t screen_x) {
  constexpr int32_t kMove = 512, kLeftDown = 513, kLeftUp = 514;
  EditWrites w;
  // A drag starts on any press over a marker, before the movie check below, so dragging_ can be
  // set with no movie.
  if (message == kLeftDown && target != Marker::kNone) {
    drag_x_ = screen_x;
    dragging_ = true;
  }
  if (state_.last_frame == 0) return w;
  // Markers act only once a movie has opened and enabled playback.
  const bool loaded = view_.playback_enabled;
  if (message == kLeftUp && dragging_) {
    dragging_ = false;
    if (target != Marker::kNone && loaded) {
      int64_t p = 0;
      if (target == Marker::kStart) {
        // A dropped start is kept within 0..max_frame-1 and a dropped end within 1..max_frame. The
        // markers themselves are not snapped to these frames.
        p = FrameForMarker(view_.start_marker_left);
        if (p >= state_.max_frame) p = state_.max_frame - 1;
        if (p < 0) p = 0;
      } else {
        p = FrameForMarker(view_.end_marker_left);
        if (p > state_.max_frame) p = state_.max_frame;
        if (p <= 0) p = 1;
      }
      // The busy cursor covers only the seek, which can be slow on a large movie.
      hooks_->SetBusyCursor(true);
      preview_->GotoFrame(ToPlayerFrame(p));
      hooks_->SetBusyCursor(false);
      state_.cur_frame = p;
      // The marker stays where it was dropped.
      if (target == Marker::kStart) {
        state_.start_frame = p;
        w.ss_edit = std::to_string(p);
      } else {
        state_.end_frame = p;
        w.es_edit = std::to_string(p);
      }
      RefreshWorkArea();
    }
  }
  // The marker moves by the mouse delta since the last message. Start stays from its home up to
  // one pixel left of the end marker, and the end stays from one pixel right of the start up to
  // its home. For example, start at 120 and end at 130 with a move of +20 gives 129.
  if (message == kMove && dragging_ && loaded) {
    if (target == Marker::kStart) {
      int32_t left = view_.start_marker_left + (screen_x - drag_x_);
      if (left < kStartMarkerHome) left = kStartMarkerHome;
      if (left >= view_.end_marker_left) left = view_.end_marker_left - 1;
      view_.start_marker_left = left;
      drag_x_ = screen_x;
    } else if (target == Marker::kEnd) {
      int32_t left = view_.end_marker_left + (screen_x - drag_x_);
      if (left > kEndMarkerHome) left = kEndMarkerHome;
      if (view_.start_marker_left >= left) left = view_.start_marker_left + 1;
      view_.end_marker_left = left;
      drag_x_ = screen_x;
    }
  }
  return w;
}

// --- Capture ---

exporter::CaptureOutcome Session::Capture(exporter::CaptureCaller& caller) {
  // The frame is read before any dialog opens: the preview may go on playing.
  return Capture(caller, preview_->CurrentFrame());
}

exporter::CaptureOutcome Session::Capture(exporter::CaptureCaller& caller, int frame) {
  // The picture comes from the render player at the requested frame, made with the output recipe
  // and written with the session's save parameters.
  return exporter::CaptureToFile(*render_, frame, output_, save_image_, caller);
}

// --- Export ---

HandOver Session::HandOverToExport() {
  // Both players are parked on the start frame, and the render player takes the output size the
  // export draws at.
  if (front_->Movie().isEmpty()) return HandOver::kNoMovie;
  if (state_.movie_path.empty()) return HandOver::kNoPath;
  preview_->GotoFrame(ToPlayerFrame(state_.start_frame));
  preview_->StopPlay();
  view_.render_visible = true;
  render_->GotoFrame(ToPlayerFrame(state_.start_frame));
  render_->StopPlay();
  const QSize out(output_.output_width, output_.output_height);
  render_->SetSize(out);
  view_.render_rect.setSize(out);
  // A step of 0 or less would give no pictures, so it is raised to 1 before the export reads it.
  if (ips_ <= 0) ips_ = 1;
  return HandOver::kReady;
}

exporter::ExportRoundSettings Session::RoundSettings(const exporter::ExportSettings& settings) const {
  exporter::ExportRoundSettings r;
  r.settings = settings;
  // Only the recipe part of the output settings is copied: size, filter and effect.
  r.Recipe() = output_.Recipe();
  r.step = ips_;
  r.timed_count = ips1_;
  r.special_mode = mode_ == CaptureMode::kSpecial;
  return r;
}

std::unique_ptr<ExportRun> Session::PrepareExport(exporter::ExportCaller& caller,
                                                  exporter::AnimatedGifFactory make_gif) {
  return std::make_unique<ExportRun>(*this, caller, std::move(make_gif));
}

// The run drives the session's render player and save image, and its engine works on the session's
// own state_.
ExportRun::ExportRun(Session& session, exporter::ExportCaller& caller, exporter::AnimatedGifFactory make_gif)
    : player_(session.render_player()),
      steps_(session.render_player(), session.save_image()),
      engine_(session.state_, player_, steps_, std::move(make_gif), caller) {}

}  // namespace fw::session
