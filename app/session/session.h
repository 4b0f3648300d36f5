// Session: the open movie and everything the program does with it, without any
// widget. It owns the movie's record (MovieState), the two players (the preview the
// user watches and the render player export and capture take their pictures from),
// the output settings, the sampling choice and the work image, and it performs the
// open operation, playback, the frame range rules and the hand-over to export.
//
// The main window and framewell-cli both run on it: a window handler reads its
// controls, calls one operation here, and shows the answer (the labels, the
// markers, the players' places and what to write into the frame edits). Numbers
// follow the main window's client pixels: the preview panel is 478 x 318, the frame
// strip's markers run from left 274 to 481.
//
// Nothing here repaints a player widget; a window hosting the players refreshes them
// after each call (they may have moved, played or stopped).
#pragma once

#include <QRect>
#include <QSize>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "app/export/batch_export.h"
#include "app/export/export_gif.h"
#include "app/export/export_pieces.h"
#include "app/movie/flash_player.h"
#include "app/movie/movie_state.h"
#include "app/export/capture_file.h"
#include "app/processing/output_settings.h"
#include "app/processing/work_image.h"

namespace fw::session {

// --- Geometry of the main window's movie controls ---
inline constexpr int32_t kPanelWidth = 478;  // Panel3, the black preview panel
inline constexpr int32_t kPanelHeight = 318;
inline constexpr int32_t kRenderPlayerLeft = 900;  // beyond the panel's visible width
inline constexpr int32_t kStartMarkerHome = 274;   // Panel1's left with the work area at frame 0
inline constexpr int32_t kEndMarkerHome = 481;     // Panel2's left with the work area at the last frame
inline constexpr int32_t kMarkerBarOffset = 11;    // work_image starts this far right of Panel1
inline constexpr int32_t kStripFirstColumn = 6;    // the strip's usable columns: 6..213 of PaintBox1
inline constexpr double kStripSpan = 207.0;        // pixels the strip gives frames 0..last_frame

// --- Texts ---
inline constexpr const char* kNotSwfMessage = "       Can not be recognize the SWF format!";
inline constexpr const char* kNotVideoMessage = "       Can not be recognize the video format!";
inline constexpr const char* kNoMovieForExport = "Please input SWF file.";
inline constexpr const char* kPathPrompt = "Click 'Open' button to load your SWF file.";
inline constexpr const char* kStepLabel = "frames snatch at a picture.";
inline constexpr int32_t kDefaultTimedCount = 30;  // IPS1 for a one-frame movie

// Where the preview player stands in the panel for a movie of that size: the movie
// fitted into the panel keeping its proportion (Round, ties to even) and centred
// with (panel div 2) - (own div 2).
QRect FitPreview(int32_t movie_width, int32_t movie_height, QSize panel = QSize(kPanelWidth, kPanelHeight));

enum class CaptureMode {
  kGeneral,  // "General": a picture every IPS frames of the work area
  kSpecial,  // "For Special SWF": IPS1 pictures over time from the playing movie
};

enum class Marker { kNone, kStart, kEnd };  // Panel1, Panel2

// What the movie controls show. The window copies these into its controls after
// every operation.
struct MovieView {
  std::string path_text = kPathPrompt;  // the `path` box (black once a movie is chosen)
  bool path_chosen = false;             // false: the silver prompt is shown
  std::string size_info, aspect_info, frame_info, work_info, total_info;
  bool total_info_visible = true;
  bool playback_enabled = false;  // PLAY, PAUSE, STOP, PREV, NEXT and CAP
  bool work_image_visible = false;
  int32_t start_marker_left = kStartMarkerHome;  // Panel1
  int32_t end_marker_left = kEndMarkerHome;      // Panel2
  QRect preview_rect;  // in Panel3
  bool preview_visible = false;
  QRect render_rect{kRenderPlayerLeft, 0, kPanelWidth, kPanelHeight};
  bool render_visible = true;
  // work_image (the bar over the work area): left and width; top 415, height 4.
  int32_t WorkBarLeft() const { return start_marker_left + kMarkerBarOffset; }
  int32_t WorkBarWidth() const { return end_marker_left - start_marker_left; }
};

// Texts the program writes into the frame edits. The window writes them with
// `updating_edits` set, so the edits' change handlers stay idle.
struct EditWrites {
  std::optional<std::string> ss_edit;
  std::optional<std::string> es_edit;
};

// The answer of a typed frame edit.
struct EditAnswer {
  bool acted = false;  // false: the conditions kept the handler idle
  // A corrected text the edit must show. The window writes it without the guard;
  // the handler then runs once more on it with the same outcome.
  std::optional<std::string> correction;
};

enum class OpenOutcome {
  kOpened,
  kNotSwf,    // the player loaded the file but could not show it (ReadyState not 4)
  kNotVideo,  // the header could not be read, or a player failed
};

struct OpenResult {
  OpenOutcome outcome = OpenOutcome::kOpened;
  std::string message;  // the message dialog's text for a failure (kNotSwfMessage, kNotVideoMessage)
  std::string detail;   // why, naming the file (for the command line)
  EditWrites writes;    // "0" and the last frame into SS_EDIT and ES_EDIT on success
  bool ok() const { return outcome == OpenOutcome::kOpened; }
};

enum class HandOver {
  kReady,    // both players on the work area's first frame, the render player at the output size
  kNoMovie,  // the preview holds no movie: show kNoMovieForExport in a standard message box
  kNoPath,   // the last open failed: do nothing
};

// What the window hosting the session provides while the session works.
class SessionHooks {
 public:
  virtual ~SessionHooks() = default;
  // Opening set the output size to the movie's size: the "Constrain Proportion"
  // step (CheckBox5Click) may now retake the ratio or the size boxes. Does nothing
  // by default.
  virtual void ConstrainProportion(processing::OutputSettings& /*output*/) {}
  // The hourglass while the preview seeks to a dropped marker's frame.
  virtual void SetBusyCursor(bool /*busy*/) {}
};

class ExportRun;

// Which players an open loads: both for the windows; only the render player for a
// caller that shows no preview (the command line), which then holds the movie once.
enum class Players { kBoth, kRenderOnly };

class Session {
 public:
  explicit Session(Players players = Players::kBoth);
  ~Session();
  Session(const Session&) = delete;
  Session& operator=(const Session&) = delete;

  void SetHooks(SessionHooks* hooks) { hooks_ = hooks; }
  // The window could not create its player controls: the players may not be driven.
  void SetPlayersExist(bool exist);
  // The user's decimal separator, one for the aspect label and the lock caption
  // (the system locale's until set; an empty text changes nothing).
  void SetDecimalSeparator(const std::string& separator) {
    if (!separator.empty()) output_.decimal_separator = QString::fromStdString(separator).front();
  }

  const movie::MovieState& state() const { return state_; }
  const MovieView& view() const { return view_; }
  processing::OutputSettings& output() { return output_; }
  const processing::OutputSettings& output() const { return output_; }
  movie::FlashPlayerCore& preview_player() { return *preview_; }
  movie::FlashPlayerCore& render_player() { return *render_; }
  processing::WorkImage& save_image() { return save_image_; }

  // --- Opening ---
  // Before the open dialog: halts both players.
  void BeginOpen();
  // The open operation on a chosen file: header, sizes, both players, the work area,
  // the output size, the capture mode, the labels, the markers. A file that cannot
  // be opened (see OpenOutcome) changes nothing: the previous movie stays whole, or
  // there stays no movie.
  OpenResult Open(const std::string& path);

  // --- Capture mode and sampling (RadioButton1/3, IPS, IPS1) ---
  CaptureMode capture_mode() const { return mode_; }
  void SetCaptureMode(CaptureMode mode) { mode_ = mode; }
  bool step_enabled() const { return mode_ == CaptureMode::kGeneral; }         // IPS, Label6
  bool timed_count_enabled() const { return mode_ == CaptureMode::kSpecial; }  // IPS1, Label1
  int32_t step() const { return ips_; }
  void SetStep(int32_t ips);  // IPSChange: refreshes the picture count and total_info
  int32_t timed_count() const { return ips1_; }
  void SetTimedCount(int32_t ips1) { ips1_ = ips1; }

  // --- Playback (PLAY, PAUSE, STOP, PREV, NEXT, Timer1, space key) ---
  // Returns true: the window starts its 30 ms timer.
  bool Play();
  void Pause();  // the window stops its timer
  EditWrites Stop();  // the window stops its timer; the playhead is back on the start
  void PreviousFrame();
  void NextFrame();
  struct Tick {
    int64_t frame = 0;      // written into SS_EDIT
    bool finished = false;  // the work area's end is reached: the window stops its timer
  };
  Tick TimerTick();
  // The space key: pauses a playing movie (the timer keeps running) or plays a halted
  // one. Returns true when the window must start its timer.
  bool SpaceKey();

  // --- Frame strip (PaintBox1) ---
  // Pixels per frame on the strip (207 / last_frame); 0 for a one-frame movie.
  double strip_scale() const;
  // Marker left for frame f: 274 + Round(f x scale).
  int32_t MarkerLeftFor(int64_t frame) const;
  // Frame for a marker's left: Round((left - 274) / scale).
  int64_t FrameForMarker(int32_t left) const;
  // The strip's fill: columns 6 to 6 + w are filled. nullopt: the strip is not painted
  // (no usable player or a one-frame movie); a negative w paints the background only.
  std::optional<int32_t> StripFill() const;
  // A click at x of the strip: the playhead goes to that frame (not limited to the
  // movie). Returns what to write, or nothing when the click does nothing.
  std::optional<EditWrites> StripClick(int32_t x);

  // --- Range (SpeedButton1/2, SS_EDIT, ES_EDIT, marker drags) ---
  // StartFrame / EndFrame from the playhead. Return false when they do nothing.
  bool SetStartFromPlayhead();
  std::optional<EditWrites> SetEndFromPlayhead();
  // A typed start or end (the edit's whole text).
  EditAnswer StartEdited(const std::string& text);
  EditAnswer EndEdited(const std::string& text);
  // The edits' key filter: only the digits 0 to 9 are typed.
  static bool AcceptsEditCharacter(char32_t c) { return c >= U'0' && c <= U'9'; }
  // The mouse hook's view of one mouse message (512 move, 513 left press, 514 left
  // release) at screen x, aimed at `target`. Moves the markers within their clamps
  // while a marker is dragged; a drop sets the work area. Returns the edit to write
  // after a drop.
  EditWrites MouseMessage(int32_t message, Marker target, int32_t screen_x);
  bool dragging() const { return dragging_; }

  // Sets the work area directly, as the command line's options do; the caller has
  // checked the frames. Refreshes work_info, pic_count and total_info.
  void SetWorkArea(int64_t start_frame, int64_t end_frame);

  // --- Export ---
  // RUN_BUTTONClick before the dialog shows: both players on the work area's first
  // frame and halted, the render player shown at the output size; a sampling step
  // below 1 becomes 1.
  HandOver HandOverToExport();
  // The choices an export round reads, from the session's output settings and
  // sampling, with the export dialog's `settings`.
  exporter::ExportRoundSettings RoundSettings(const exporter::ExportSettings& settings) const;
  // A fully wired export over the render player, the work image and the real GIF
  // writer, run for `caller`. The session must outlive it.
  std::unique_ptr<ExportRun> PrepareExport(exporter::ExportCaller& caller,
                                           exporter::AnimatedGifFactory make_gif = exporter::RealGifFactory());

  // --- Capture (CAP_BUTTON) ---
  // The frame the preview stands on, taken by the render player at the output size,
  // resampled once with the filter (no colour effect) and saved where the caller's
  // save dialog says, in the format of its extension. Errors are thrown; an existing
  // file is then left as it was.
  exporter::CaptureOutcome Capture(exporter::CaptureCaller& caller);
  // The same for a given frame (a caller without a preview, the command line).
  exporter::CaptureOutcome Capture(exporter::CaptureCaller& caller, int frame);

 private:
  friend class ExportRun;
  void RefreshWorkArea();
  void RefreshCount();
  std::string TotalText() const;
  int64_t TotalFramesLessOne() const;
  bool ready() const { return state_.player_ready; }

  movie::MovieState state_;
  MovieView view_;
  processing::OutputSettings output_;
  processing::WorkImage save_image_;
  std::unique_ptr<movie::FlashPlayerCore> preview_;
  std::unique_ptr<movie::FlashPlayerCore> render_;
  Players players_;
  movie::FlashPlayerCore* front_;  // the player the frame count and readiness are read from
  SessionHooks default_hooks_;
  SessionHooks* hooks_ = &default_hooks_;
  bool players_exist_ = true;
  CaptureMode mode_ = CaptureMode::kGeneral;
  int32_t ips_ = 1;
  int32_t ips1_ = kDefaultTimedCount;
  bool dragging_ = false;
  int32_t drag_x_ = 0;
};

// One export of the session's movie: the render player, the picture steps over the
// session's work image, the GIF factory and the batch engine, wired for one caller.
// The caller's Wait must let the render player's movie time pass
// (render_player().AdvanceClock) for the timed mode's pictures to differ.
class ExportRun {
 public:
  ExportRun(Session& session, exporter::ExportCaller& caller, exporter::AnimatedGifFactory make_gif);
  exporter::ExportReport Run() { return engine_.Run(); }
  // The close button while the export runs; safe from a signal handler.
  void RequestCancel() { engine_.RequestCancel(); }
  bool busy() const { return engine_.busy(); }
  exporter::WorkImageSteps& steps() { return steps_; }
  exporter::BatchExport& engine() { return engine_; }

 private:
  exporter::RenderPlayer player_;
  exporter::WorkImageSteps steps_;
  exporter::BatchExport engine_;
};

}  // namespace fw::session
