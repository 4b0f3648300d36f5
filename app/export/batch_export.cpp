#include "app/export/batch_export.h"

#include <QString>
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <filesystem>
#include <stdexcept>
#include <system_error>

#include "app/export/animation_writer.h"
#include "app/export/destination.h"
#include "app/export/output_formats.h"
#include "platform/atomic_file.h"
#include "platform/spool_file.h"

namespace fw::exporter {

namespace {

std::string BaseName(const std::string& movie_path) {
  size_t slash = movie_path.rfind('/');
  std::string name = slash == std::string::npos ? movie_path : movie_path.substr(slash + 1);
  size_t dot = name.rfind('.');
  if (dot != std::string::npos) name.erase(dot);
  return name;
}

// A directory of that name is not a file that could be overwritten; writing there
// fails and loses the picture like any other write error.
bool FileExists(const std::string& path) {
  std::error_code ec;
  auto st = std::filesystem::status(path, ec);
  return !ec && std::filesystem::exists(st) && !std::filesystem::is_directory(st);
}

// Clears the busy flag and the hourglass however Run leaves.
struct BusyGuard {
  bool& busy;
  ExportCaller& caller;
  bool cursor = false;
  ~BusyGuard() {
    if (cursor) caller.SetBusyCursor(false);
    busy = false;
  }
};

}  // namespace

std::string ExportFileName(const ExportSettings& settings, const std::string& movie_path, int32_t round,
                           int32_t pic_count, const std::string& extension) {
  std::string name =
      NamingFolder(settings, movie_path) + BaseName(settings.output_name.empty() ? movie_path : settings.output_name);
  if (IsAnimated(settings.output_format)) return name + "." + ExtensionFor(settings.output_format);
  std::string number = std::to_string(round);
  size_t width = std::to_string(pic_count).size();
  if (number.size() < width) number.insert(0, width - number.size(), '0');
  return name + number + "." + extension;
}

OverwriteText OverwriteQuestionFor(const std::string& path) {
  size_t slash = path.rfind('/');
  std::string name = slash == std::string::npos ? path : path.substr(slash + 1);
  OverwriteText out;
  // Counted in characters, not bytes, so a name is never cut inside a character.
  std::u32string chars = QString::fromStdString(name).toStdU32String();
  if (chars.size() > 40) {
    out.hint = name;
    name = QString::fromStdU32String(chars.substr(0, 40)).toStdString() + "...";
  }
  out.text = name + "\r" + kOverwriteQuestion;
  return out;
}

std::string ProgressText(int32_t value, int32_t maximum) {
  long double share = static_cast<long double>(value) / (static_cast<long double>(maximum) + 1.0L) * 100.0L;
  return std::to_string(movie::RoundHalfEven(share)) + " %";
}

Fraction PictureLength(const ExportRoundSettings& round, double frame_rate, bool timed) {
  if (round.settings.movie_speed) {
    if (timed) return {kTimedWaitMs, 1000};
    // A movie's rate is a fixed-point number of 1/256 frames a second.
    const int64_t rate = movie::RoundHalfEven(static_cast<long double>(frame_rate) * 256.0L);
    if (rate > 0) return {static_cast<int64_t>(std::max<int32_t>(1, round.step)) * 256, rate};
  }
  const double seconds = DelaySeconds(round.settings.gif_delay);
  const long double ms = std::clamp(static_cast<long double>(seconds) * 1000.0L, 0.0L, 655350.0L);
  return {movie::RoundHalfEven(ms), 1000};
}

struct BatchExport::RunState {
  std::unique_ptr<AnimatedGif> gif;            // only for an animated GIF
  std::unique_ptr<AnimationWriter> animation;  // WebP, APNG, MP4, WebM: made with the first picture
  bool animated = false;                       // one file for the whole export
  FrameClock clock;                            // the GIF's timeline at movie speed
  std::string file_name;             // the last one built
  std::string confirmed;             // the animated file the user said may be replaced
  std::string kept;                  // the animated file the user said must stay as it is
  int32_t frames_added = 0;
  ExportReport report;
  // Taken once, at the start: the extension, the picture count and the mode.
  std::string extension;
  int32_t pic_count = 0;
  bool timed = false;
  bool sure_all = false;  // every existing file may be overwritten
  int32_t position = 0;   // of the progress bar
  std::string stopped_by; // the destination took no more files
};

BatchExport::BatchExport(movie::MovieState& movie, ExportPlayer& player, PictureSteps& steps,
                         AnimatedGifFactory make_gif, ExportCaller& caller)
    : movie_(movie), player_(player), steps_(steps), make_gif_(std::move(make_gif)), caller_(caller) {}

void BatchExport::AddFrame(RunState& run, AnimatedGif& gif, const QImage& picture, const ExportRoundSettings& rs) {
  int32_t index = gif.AppendFrame(picture);
  if (index == 0 && rs.settings.gif_loop) gif.AddLoopExtension(0);
  double seconds = DelaySeconds(rs.settings.gif_delay);
  if (rs.settings.movie_speed) {
    // The running total is rounded, not each picture, so the film keeps its time.
    const int64_t hundredths = run.clock.Step(PictureLength(rs, player_.FrameRate(), run.timed), 100);
    gif.AddDelayExtension(index, static_cast<uint16_t>(std::clamp<int64_t>(hundredths, 0, 65535)));
  } else {
    gif.AddDelayExtension(index, DelayHundredths(seconds));
    caller_.SetDelayText(ShortestDecimal(seconds));
  }
}

void BatchExport::AddAnimationFrame(RunState& run, const QImage& picture, const ExportRoundSettings& rs) {
  if (!run.animation) {
    const ExportSettings& s = rs.settings;
    AnimationOptions options;
    options.format = s.output_format;
    options.loop = s.gif_loop;
    options.webp_lossless = s.webp_lossless;
    options.webp_quality = s.webp_quality;
    options.video_crf = s.video_crf;
    run.animation = OpenAnimation(run.file_name, options);
  }
  run.animation->AddFrame(picture, PictureLength(rs, player_.FrameRate(), run.timed));
  if (!rs.settings.movie_speed) caller_.SetDelayText(ShortestDecimal(DelaySeconds(rs.settings.gif_delay)));
}

ExportReport BatchExport::Run() {
  busy_ = true;
  BusyGuard guard{busy_, caller_};
  RunState run;
  if (!Start(run)) return run.report;
  for (int32_t round = 0; round < run.pic_count; ++round)
    if (!Round(run, round)) break;
  return Finish(run, guard.cursor);
}

bool BatchExport::Start(RunState& run) {
  ExportReport& report = run.report;
  ExportRoundSettings start = caller_.ReadSettings();
  DestinationCheck destination = CheckDestination(start.settings);
  if (destination.accepted) {
    // Found now rather than after every picture has been drawn.
    const std::string folder = NamingFolder(start.settings, movie_.movie_path);
    std::string problem = WritableProblem(folder);
    if (problem.empty() && IsAnimated(start.settings.output_format))
      problem = ReplaceProblem(
          ExportFileName(start.settings, movie_.movie_path, 0, 1, ExtensionFor(start.settings.output_format)));
    if (!problem.empty()) destination = {false, kPathDisabledText, problem};
  }
  if (!destination.accepted) {
    caller_.ShowNotice(destination.message);
    report.refused = true;
    report.refusal_reason = destination.reason;
    return false;
  }

  run.extension = ExtensionFor(start.settings.output_format);
  run.animated = IsAnimated(start.settings.output_format);
  const int32_t start_step = std::max<int32_t>(1, start.step);
  run.pic_count = movie::PictureCount(movie_.start_frame, movie_.end_frame, start_step);
  run.timed = start.special_mode || movie_.max_frame == 0;
  if (start.special_mode) player_.Play();
  if (run.timed) run.pic_count = start.timed_count;
  movie_.pic_count = run.pic_count;
  report.pic_count = run.pic_count;
  report.timed = run.timed;
  std::string work;
  if (start.settings.output_format == kAnimatedGif) {
    const std::string folder = NamingFolder(start.settings, movie_.movie_path);
    std::string problem;
    work = WorkFolder(folder.empty() ? std::string(".") : folder, start, run.pic_count, problem);
    if (!problem.empty()) {
      caller_.ShowNotice(kPathDisabledText);
      report.refused = true;
      report.refusal_reason = problem;
      return false;
    }
  }

  cancel_.store(false);
  caller_.ShowProgress(0, run.pic_count, "0 %");
  caller_.LetMessagesRun();

  if (start.settings.output_format == kAnimatedGif) {
    run.gif = make_gif_(start.settings.gif_quality);
    run.gif->SetWorkFolder(work);
    run.gif->SetLossy(start.settings.gif_lossy);
  }
  return true;
}

// The destination, or the system's temporary folder when that has more room;
// `problem` says why when the work files are not expected to fit there.
std::string BatchExport::WorkFolder(const std::string& destination, const ExportRoundSettings& start,
                                    int32_t pictures, std::string& problem) {
  auto room = [&](const std::string& folder) {
    return free_space_ ? free_space_(folder) : platform::FreeBytes(folder);
  };
  const std::string temporary = platform::TemporaryFolder();
  const uint64_t at_destination = room(destination);
  const uint64_t at_temporary = temporary.empty() ? 0 : room(temporary);
  const bool to_temporary = at_temporary > at_destination;
  const uint64_t free = to_temporary ? at_temporary : at_destination;
  const double per_pixel =
      start.settings.gif_quality == GifQuality::kBest ? kWorkBytesPerPixel + kFilmWorkBytesPerPixel : kWorkBytesPerPixel;
  const double needed = per_pixel * std::max(0, pictures) * std::max(0, start.output_width) *
                        std::max(0, start.output_height);
  if (free == UINT64_MAX || needed <= static_cast<double>(free)) return to_temporary ? temporary : destination;
  auto mb = [](double bytes) { return std::to_string(static_cast<long long>(std::ceil(bytes / 1e6))); };
  problem = "not enough free space for the GIF's work files: about " + mb(needed) + " MB needed, " +
            mb(static_cast<double>(free)) + " MB free in " + (to_temporary ? temporary : destination);
  return {};
}

bool BatchExport::Round(RunState& run, int32_t round) {
  ExportReport& report = run.report;
  if (cancel_.load()) {
    report.cancelled = true;
    return false;
  }
  bool leave = false;
  try {
    ++run.position;
    caller_.ShowProgress(run.position, run.pic_count, ProgressText(run.position, run.pic_count));
    caller_.LetMessagesRun();

    // Everything but what was taken at the start is read again in every round.
    ExportRoundSettings rs = caller_.ReadSettings();
    const bool animated = IsAnimated(rs.settings.output_format);
    run.file_name = ExportFileName(rs.settings, movie_.movie_path, round, run.pic_count, run.extension);

    // One file, one question: once the user keeps the animated file, every later
    // round for it is declined without asking again.
    if (animated && !run.kept.empty() && run.file_name == run.kept) {
      ++report.declined;
      ++report.rounds_ended;
      return true;
    }
    if (!run.sure_all && FileExists(run.file_name)) {
      OverwriteText question = OverwriteQuestionFor(run.file_name);
      OverwriteAnswer answer = caller_.AskOverwrite(question.text, question.hint);
      caller_.LetMessagesRun();
      if (answer == OverwriteAnswer::kCancel) {
        report.overwrite_cancelled = true;
        return false;
      }
      if (answer == OverwriteAnswer::kNo) {
        // Nothing grabbed, the player not moved: the next round offers the same
        // frame under the next number.
        if (animated) run.kept = run.file_name;
        ++report.declined;
        ++report.rounds_ended;
        return true;
      }
      // The one animated file is confirmed once for the whole export.
      if (answer == OverwriteAnswer::kYesToAll || animated) run.sure_all = true;
      if (animated) run.confirmed = run.file_name;
    }

    steps_.GrabFrame(rs);
    if (std::string warning = steps_.TakeWarning(); !warning.empty()) caller_.PictureWarning(round, warning);
    if (rs.output_width != movie_.movie_width || rs.output_height != movie_.movie_height)
      steps_.ResizeToOutput(rs);
    steps_.ApplyColourEffect(rs);
    caller_.LetMessagesRun();

    if (animated && rs.settings.output_format != kAnimatedGif) {
      AddAnimationFrame(run, steps_.Picture(), rs);
      ++run.frames_added;
    } else if (animated) {
      if (!run.gif) throw std::runtime_error("no animation was started for this export");
      if (rs.settings.gif_quality == GifQuality::kBest) {
        run.gif->AddFilmPicture(steps_.Picture());
      } else {
        AddFrame(run, *run.gif, steps_.Picture(), rs);
        ++run.frames_added;
      }
    } else {
      steps_.WriteStill(run.file_name, rs.settings.output_format, rs.settings);
      ++report.pictures;
      report.files.push_back(run.file_name);
      caller_.FileWritten(run.file_name);
    }

    if (!run.timed) {
      int32_t current = player_.CurrentFrame();
      if (current >= player_.TotalFrames() - 1) {
        leave = true;  // this round's picture is done; the movie has no more frames
      } else {
        int64_t next = static_cast<int64_t>(current) + std::max<int32_t>(1, rs.step);
        player_.GotoFrame(static_cast<int32_t>(std::min<int64_t>(next, INT32_MAX)));
      }
    } else {
      caller_.Wait(kTimedWaitMs);
      caller_.LetMessagesRun();
    }
  } catch (const platform::FileSystemError& e) {
    if (e.destination_unusable()) {
      // Every picture after it would fail the same way: one message ends the export.
      run.stopped_by = e.what();
      return false;
    }
    ++report.pictures_lost;
    caller_.PictureLost(round, e.what());
  } catch (const std::exception& e) {
    // One picture's error costs that picture only; the player stays where it is.
    ++report.pictures_lost;
    caller_.PictureLost(round, e.what());
  } catch (...) {
    ++report.pictures_lost;
    caller_.PictureLost(round, "unknown error");
  }
  if (leave) return false;
  if (cancel_.load()) {
    report.cancelled = true;
    return false;
  }
  ++report.rounds_ended;
  return true;
}

ExportReport BatchExport::Finish(RunState& run, bool& cursor) {
  ExportReport& report = run.report;
  if (!run.stopped_by.empty()) {
    run.gif.reset();  // the work files go with it
    throw std::runtime_error(run.stopped_by);
  }

  caller_.SetBusyCursor(true);
  cursor = true;
  // A stop asked for from here on ends the finishing work too: what was collected
  // is then not written, and an existing file stays as it was.
  cancels_before_finish_ = cancel_requests_.load();
  finishing_ = true;
  bool finish_stopped = false;
  if (run.gif && !Discarding()) finish_stopped = !FinishAnimation(run, run.position, run.pic_count);
  if (run.animation && !Discarding()) finish_stopped = !FinishOtherAnimation(run);
  finishing_ = false;
  caller_.SetBusyCursor(false);
  cursor = false;
  if (Discarding() || finish_stopped) {
    // Nothing of the animation is kept; the target is as it was.
    report.cancelled = true;
    report.last_file_name = run.file_name;
    caller_.LetMessagesRun();
    return report;
  }

  report.last_file_name = run.file_name;
  if (run.animated && report.overwrite_cancelled) {
    caller_.LetMessagesRun();
    return report;
  }
  caller_.ShowProgress(run.position, run.pic_count, "100 %");
  if (report.declined != report.rounds_ended) {
    caller_.LetMessagesRun();
    report.finish_asked = true;
    bool open = caller_.AskOpenFolder(kFinishQuestion);
    caller_.LetMessagesRun();
    if (open) caller_.OpenFolder(MovieFolder(run.file_name));
  }
  caller_.LetMessagesRun();
  return report;
}

bool BatchExport::FinishAnimation(RunState& run, int32_t position, int32_t pic_count) {
  AnimatedGif& gif = *run.gif;
  ExportRoundSettings rs = caller_.ReadSettings();
  auto stop = [this] { return FinishStopped(); };
  // The bar stays full and its text says what the program does while the file is
  // made, and moves again over the frames as they are written.
  caller_.ShowProgress(position, pic_count, kFinishingText);
  caller_.LetMessagesRun();
  // A film holding pictures is always turned into frames, even if the quality was
  // switched away from "Best" meanwhile: those pictures would otherwise be lost.
  if (gif.FilmCount() > 0 || rs.settings.gif_quality == GifQuality::kBest) {
    if (const int32_t film = gif.FilmCount(); film > 0) {
      int32_t slot_index = 0;
      const bool done = gif.ReduceFilm(stop, [&](const QImage& slot) {
        caller_.ShowProgress(++slot_index, film, kFinishingText);
        caller_.Wait(kFilmSlotWaitMs);
        caller_.LetMessagesRun();
        AddFrame(run, gif, slot, rs);
        ++run.frames_added;
      });
      if (!done) return !FinishStopped();
    }
    if (FinishStopped()) return false;
    gif.CompactFrames();
  } else {
    gif.CompactFrames();
    if (FinishStopped()) return false;
    gif.UnifyColorTables();
  }
  if (FinishStopped()) return false;
  if (gif.FrameCount() > 0 && !run.file_name.empty() && MayReplace(run)) {
    const int32_t frames = gif.FrameCount();
    int32_t written = 0;
    auto write_stop = [&] {
      caller_.ShowProgress(std::min(++written, frames), frames, kFinishingText);
      caller_.LetMessagesRun();
      return FinishStopped();
    };
    if (!gif.WriteToFile(run.file_name, write_stop)) return !FinishStopped();
    run.report.pictures = run.frames_added;
    run.report.files.push_back(run.file_name);
    caller_.FileWritten(run.file_name);
  }
  return true;
}

bool BatchExport::FinishOtherAnimation(RunState& run) {
  caller_.ShowProgress(run.position, run.pic_count, kFinishingText);
  caller_.LetMessagesRun();
  if (FinishStopped()) return false;
  if (run.animation->FrameCount() > 0 && MayReplace(run)) {
    run.animation->Finish();
    run.report.pictures = run.frames_added;
    run.report.files.push_back(run.file_name);
    caller_.FileWritten(run.file_name);
  }
  run.animation.reset();
  return true;
}

// An existing file is replaced only with the user's yes for that very file: the
// file may have appeared, or the destination changed, after the question was asked.
bool BatchExport::MayReplace(RunState& run) {
  if (run.file_name == run.confirmed || !FileExists(run.file_name)) return true;
  OverwriteText question = OverwriteQuestionFor(run.file_name);
  OverwriteAnswer answer = caller_.AskOverwrite(question.text, question.hint);
  caller_.LetMessagesRun();
  if (answer == OverwriteAnswer::kCancel) run.report.overwrite_cancelled = true;
  if (answer == OverwriteAnswer::kNo) ++run.report.declined;
  return answer == OverwriteAnswer::kOk || answer == OverwriteAnswer::kYesToAll;
}

}  // namespace fw::exporter
