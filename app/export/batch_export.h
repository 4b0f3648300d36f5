// The batch conversion engine: takes the pictures of a movie's work area, one per
// sampling step or over time while the movie plays, puts each through the picture
// steps (grab, resize, colour effect) and writes it as a still file or collects it
// as a frame of one animated GIF, asking before it overwrites a file.
//
// Widget-free. The engine talks to whoever runs it (the export dialog, the command
// line, a test) only through ExportCaller, and to the player, the picture steps and
// the GIF writer through the small interfaces below, so each can be replaced by a
// fake. The real adapters over the player engine, the picture pipeline and the GIF
// writer are in export_pieces.h.
#pragma once

#include <QImage>
#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "app/export/export_settings.h"
#include "app/export/frame_clock.h"
#include "app/movie/movie_state.h"
#include "app/processing/picture_recipe.h"

namespace fw::exporter {

// What the export reads from its caller's controls: once when it starts and again in
// every round, so a change made while an export runs reaches the rounds to come.
// The picture recipe (output size, filter, effect) is the output settings' own,
// copied whole.
struct ExportRoundSettings : processing::PictureRecipe {
  ExportSettings settings;
  int32_t step = 1;            // frames between two pictures; below 1 counts as 1
  int32_t timed_count = 30;    // pictures of the timed mode
  bool special_mode = false;   // "For Special SWF": pictures over time from the playing movie
};

// The operations of the render player the export drives. Before an export the
// player holds the movie, stands on the work area's first frame, is halted and has
// the output size.
class ExportPlayer {
 public:
  virtual ~ExportPlayer() = default;
  virtual int32_t TotalFrames() = 0;
  virtual int32_t CurrentFrame() = 0;
  virtual void GotoFrame(int32_t frame) = 0;
  virtual void Play() = 0;
  // Frames per second the movie plays at; 0 when unknown (the delay text then times
  // a "Movie speed" animation).
  virtual double FrameRate() { return 0; }
};

// The per-picture steps over the work image. Any of them may throw; the engine then
// loses that one picture and goes on.
class PictureSteps {
 public:
  virtual ~PictureSteps() = default;
  // Paints the render player's current frame at the recipe's output size into the
  // work image.
  virtual void GrabFrame(const processing::PictureRecipe& recipe) = 0;
  // Resamples the work image to the output size with the recipe's filter.
  virtual void ResizeToOutput(const processing::PictureRecipe& recipe) = 0;
  virtual void ApplyColourEffect(const processing::PictureRecipe& recipe) = 0;
  // Writes the work image as a still file of `output_format` (anything outside
  // 1..8 is written as a still GIF) with the format's options from `settings`.
  virtual void WriteStill(const std::string& path, int32_t output_format, const ExportSettings& settings) = 0;
  // The work image's picture: 24-bit RGB (or indexed after a black-and-white effect).
  virtual QImage Picture() = 0;
  // What the last GrabFrame could not do in full (a movie asking for more drawing
  // than one picture may take: the picture shows what was drawn until then), once;
  // empty when it drew everything.
  virtual std::string TakeWarning() { return {}; }
};

// The animated GIF being built. Created once per animated export, for its quality.
// Its frames are optimised as they arrive and wait in a work file, so an export holds
// a few pictures in memory whatever its length.
class AnimatedGif {
 public:
  virtual ~AnimatedGif() = default;
  // The folder for the work files: the destination's, or the system's temporary
  // folder when that has more room. Called before the first picture.
  virtual void SetWorkFolder(const std::string& /*folder*/) {}
  // Lossy LZW for the written frames (0: off, every pixel kept). Called before the
  // first picture.
  virtual void SetLossy(int32_t /*lossy*/) {}
  // Adds a frame: a 24-bit picture is reduced with the image's reduction and
  // dithering; an indexed picture (Format_Indexed8) keeps its colours. Returns the
  // new frame's index. Extensions go on the newest frame only.
  virtual int32_t AppendFrame(const QImage& picture) = 0;
  // A looping extension (loop for ever) on `frame`.
  virtual void AddLoopExtension(int32_t frame) = 0;
  // A graphic control extension with the delay on `frame`.
  virtual void AddDelayExtension(int32_t frame, uint16_t hundredths) = 0;
  // Quality "Best": the film, every picture kept until the end.
  virtual void AddFilmPicture(const QImage& picture) = 0;
  virtual int32_t FilmCount() = 0;
  // Turns every picture of the film, in order, into an indexed picture drawn from
  // one palette of at most 256 colours built over the whole film, and hands each to
  // `each`. Asks `stop` before every picture; false when it stopped there.
  virtual bool ReduceFilm(const std::function<bool()>& stop, const std::function<void(const QImage&)>& each) = 0;
  virtual void CompactFrames() = 0;
  virtual void UnifyColorTables() = 0;
  virtual int32_t FrameCount() = 0;
  // Writes the file, replacing `path` only once it is complete. Asks `stop` before
  // every frame; false (and nothing written) when it stopped.
  virtual bool WriteToFile(const std::string& path, const std::function<bool()>& stop) = 0;
  // The most its work files took on disk at once, so far.
  virtual uint64_t WorkFileBytes() { return 0; }
};
using AnimatedGifFactory = std::function<std::unique_ptr<AnimatedGif>(GifQuality)>;

enum class OverwriteAnswer { kOk, kYesToAll, kNo, kCancel };

// The export's caller: its controls, its questions and its message loop.
class ExportCaller {
 public:
  virtual ~ExportCaller() = default;
  virtual ExportRoundSettings ReadSettings() = 0;
  // A notice with an OK button (a refused destination).
  virtual void ShowNotice(const std::string& text) = 0;
  // The overwrite question (OK, Yes to all, No, Cancel). `text` holds the file's
  // name, cut to 40 characters and "..." when longer, a "\r" and the question;
  // `hint` is the full name when it was cut, else empty.
  virtual OverwriteAnswer AskOverwrite(const std::string& text, const std::string& hint) = 0;
  // The finish question (OK, Cancel); true for OK.
  virtual bool AskOpenFolder(const std::string& text) = 0;
  virtual void OpenFolder(const std::string& folder) = 0;
  // Progress bar: minimum 0, `maximum`, `value`, and the text it shows.
  virtual void ShowProgress(int32_t value, int32_t maximum, const std::string& text) = 0;
  // Let pending window messages run: the place where the caller's close button can
  // call BatchExport::RequestCancel and its controls can change the settings.
  virtual void LetMessagesRun() = 0;
  // The timed mode's pause between pictures, on the caller's clock (the player keeps
  // playing meanwhile).
  virtual void Wait(int32_t milliseconds) = 0;
  virtual void SetBusyCursor(bool /*busy*/) {}
  // The delay edit is rewritten with the delay as read ("0.50" -> "0.5").
  virtual void SetDelayText(const std::string& /*text*/) {}
  // A picture lost to an error inside its round. The dialog says nothing; the
  // command line warns.
  virtual void PictureLost(int32_t /*round*/, const std::string& /*error*/) {}
  // A picture kept, but drawn in part (PictureSteps::TakeWarning says why).
  virtual void PictureWarning(int32_t /*round*/, const std::string& /*warning*/) {}

  virtual void FileWritten(const std::string& /*path*/) {}
};

inline constexpr const char* kOverwriteQuestion = "already exist,overwrite currently file?";
inline constexpr const char* kFinishQuestion =
    "                 Generation process finish!\r         Do you want to open destination folder?";
// The least room the work files of an animated GIF are expected to take, in bytes per
// picture and pixel: a sixteenth of a byte for the frames (one index a pixel before
// compression), three times that for the pictures "Best" keeps until its palette is
// made (red, green and blue).
inline constexpr double kWorkBytesPerPixel = 1.0 / 16;
inline constexpr double kFilmWorkBytesPerPixel = 3.0 / 16;
// The progress text while an animated GIF's frames are turned into the file.
inline constexpr const char* kFinishingText = "Writing the GIF\u2026";
inline constexpr int32_t kTimedWaitMs = 60;
inline constexpr int32_t kFilmSlotWaitMs = 10;

// The file name of `round`: folder + base + number + "." + extension, or one name
// folder + base + ".gif" for an animated GIF. The base is the movie's file name with
// everything from its last "." cut; the number is padded with "0" to as many digits
// as `pic_count` has.
std::string ExportFileName(const ExportSettings& settings, const std::string& movie_path, int32_t round,
                           int32_t pic_count, const std::string& extension);

struct OverwriteText {
  std::string text;
  std::string hint;  // the full name when the shown one was cut
};
// The overwrite question for `path`: its name without folder, cut to 40 characters
// followed by "..." when longer, then "\r" and the question.
OverwriteText OverwriteQuestionFor(const std::string& path);

// The progress bar's text after `value` of `maximum` rounds: Round(value /
// (maximum + 1) x 100) and " %" (the last of 4 rounds shows "80 %").
std::string ProgressText(int32_t value, int32_t maximum);

// How long each picture of an animation is shown. "Movie speed": the sampling step's
// frames at the movie's `frame_rate` (the timed mode's kTimedWaitMs of movie time);
// otherwise, and for a movie of unknown rate, the delay text (0.1 s when it is not a
// number), to the millisecond.
Fraction PictureLength(const ExportRoundSettings& round, double frame_rate, bool timed);

// What one export did.
struct ExportReport {
  bool refused = false;             // the destination was refused; nothing was done
  bool cancelled = false;           // stopped by RequestCancel
  bool overwrite_cancelled = false; // Cancel answered to an overwrite question
  std::string refusal_reason;       // why the destination was refused, when it was not a setting
  bool timed = false;
  int32_t pic_count = 0;
  int32_t rounds_ended = 0;    // rounds that ran to their end (declined and failed ones included)
  int32_t declined = 0;        // rounds whose file the user chose to keep
  int32_t pictures = 0;        // stills written plus frames of the written GIF
  int32_t pictures_lost = 0;   // rounds that failed
  bool finish_asked = false;
  std::vector<std::string> files;  // written, in order
  std::string last_file_name;
};

// RunExport's engine. One instance per caller; Run may be called again after it
// returns. The movie state, player, steps and caller must outlive it.
class BatchExport {
 public:
  BatchExport(movie::MovieState& movie, ExportPlayer& player, PictureSteps& steps, AnimatedGifFactory make_gif,
              ExportCaller& caller);

  // Runs one export to its end. Writes `pic_count` back into the movie state. A
  // destination that cannot take files (or an animated target that cannot be
  // replaced) is refused before the first picture, with the notice of a refused
  // folder and the reason in the report. A destination that stops taking files
  // during the export (a full disk) ends it with one error, thrown after the engine
  // has cleaned up, as is an error after the picture loop (building the shared
  // palette, writing the GIF); everything else returns normally.
  ExportReport Run();

  // What a cancel does with an animated GIF collected so far.
  enum class CancelMode {
    kKeepCollected,  // the window's close button: the frames so far are written
    kDiscard,        // an interrupted command: nothing is written, the target stays as it was
  };
  void SetCancelMode(CancelMode mode) { cancel_mode_ = mode; }
  // How the room left on a folder's file system is found (platform::FreeBytes unless
  // set): the animated GIF's work files go to the destination or to the system's
  // temporary folder, whichever has more, and an export they cannot fit in is refused
  // before its first picture.
  void SetFreeSpaceProbe(std::function<uint64_t(const std::string&)> probe) { free_space_ = std::move(probe); }

  // The close button while an export runs: the loop ends at its next test. With
  // kDiscard, the finishing work (the film's palette, writing) stops too, at its next
  // frame. Safe to call from a signal handler.
  void RequestCancel() {
    cancel_.store(true);
    cancel_requests_.fetch_add(1);
  }
  bool busy() const { return busy_; }

 private:
  struct RunState;
  // The start: the destination checked, the picture count and mode taken, the GIF
  // begun. False when the destination is refused.
  bool Start(RunState& run);
  // One picture; false when the loop ends here.
  bool Round(RunState& run, int32_t round);
  // After the loop: the GIF finished and written, the finish question.
  ExportReport Finish(RunState& run, bool& cursor);
  void AddFrame(RunState& run, AnimatedGif& gif, const QImage& picture, const ExportRoundSettings& rs);
  // The pictures of WebP, APNG, MP4 and WebM: one more frame of the animation.
  void AddAnimationFrame(RunState& run, const QImage& picture, const ExportRoundSettings& rs);
  bool FinishOtherAnimation(RunState& run);
  // False when a stop asked for while finishing ended it before the file was written.
  bool FinishAnimation(RunState& run, int32_t position, int32_t pic_count);
  bool MayReplace(RunState& run);
  std::string WorkFolder(const std::string& destination, const ExportRoundSettings& start, int32_t pictures,
                         std::string& problem);

  movie::MovieState& movie_;
  ExportPlayer& player_;
  PictureSteps& steps_;
  AnimatedGifFactory make_gif_;
  ExportCaller& caller_;
  bool Discarding() const { return cancel_.load() && cancel_mode_ == CancelMode::kDiscard; }
  // The finishing work stops on a discarding cancel, or on any stop asked for after
  // the picture loop had ended.
  bool FinishStopped() const {
    return Discarding() || (finishing_ && cancel_requests_.load() > cancels_before_finish_);
  }

  std::atomic<bool> cancel_{false};
  std::atomic<int32_t> cancel_requests_{0};  // every stop asked for, counted
  int32_t cancels_before_finish_ = 0;
  bool finishing_ = false;
  CancelMode cancel_mode_ = CancelMode::kKeepCollected;
  bool busy_ = false;
  std::function<uint64_t(const std::string&)> free_space_;
};

}  // namespace fw::exporter
