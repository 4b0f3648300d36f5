// framewell-cli convert MOVIE [options]: the export of the main window and the
// export dialog, every choice an option, run by the same batch engine.
#include <QElapsedTimer>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <algorithm>
#include <atomic>
#include <csignal>
#include <cstdio>
#include <filesystem>
#include <iostream>
#include <map>
#include <optional>
#include <thread>

#include <unistd.h>

#include "app/export/batch_export.h"
#include "app/export/destination.h"
#include "app/export/output_formats.h"
#include "cli/batch.h"
#include "cli/commands.h"
#include "cli/export_common.h"
#include "platform/atomic_file.h"
#include "swf/player.h"

namespace fw::cli {

namespace {

using namespace fw::exporter;

// What a movie that ends early lacks, for its warning.
std::string EarlyEndText(const swf::Movie& m) {
  std::string text = "the movie ends early, after " + std::to_string(m.bytes_held) + " of its " +
                     std::to_string(m.header.file_length) + " bytes: ";
  if (m.frames_held < m.header.frame_count)
    text += "frames " + std::to_string(m.frames_held) + " to " + std::to_string(m.header.frame_count - 1) +
            " of the " + std::to_string(m.header.frame_count) + " it declares are missing";
  else
    text += "its End tag is missing";
  return text + "; converted as far as it goes";
}

// Ctrl-C (or SIGTERM) stops the export and keeps nothing of an animated GIF: the
// engine stops at its next picture or frame. Should it not have returned within
// the grace time (one long picture), or at a second signal, the program ends at
// once; its temporary files go and every target stays as it was.
constexpr int kGraceMs = 800;
std::atomic<BatchExport*> g_running{nullptr};
std::atomic<int> g_signals{0};

[[noreturn]] void EndAtOnce() {
  platform::AtomicFile::RemoveAllTemporaries();
  static const char kText[] = "framewell-cli: cancelled\n";
  [[maybe_unused]] ssize_t n = ::write(STDERR_FILENO, kText, sizeof kText - 1);
  ::_exit(kExitCancelled);
}

void OnInterrupt(int) {
  // Before the export has started nothing is written yet: the program ends at once.
  if (g_signals.fetch_add(1) > 0 || !g_running.load()) EndAtOnce();
  if (BatchExport* e = g_running.load()) e->RequestCancel();
}

// Watches the grace time after the first signal while the export runs.
class CancelWatch {
 public:
  CancelWatch() : thread_([this] { Watch(); }) {}
  ~CancelWatch() {
    done_.store(true);
    thread_.join();
  }

 private:
  void Watch() {
    while (!done_.load()) {
      if (g_signals.load() > 0) {
        for (int waited = 0; waited < kGraceMs && !done_.load(); waited += 10)
          std::this_thread::sleep_for(std::chrono::milliseconds(10));
        if (!done_.load()) EndAtOnce();
        return;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
  }
  std::atomic<bool> done_{false};
  std::thread thread_;
};

// A file name as the user sees it: "-o a.gif" writes into "." and lists "a.gif".
std::string Shown(const CliOptions& o, const std::string& path) {
  const bool bare = !o.output.empty() && o.output != "-" && o.batch.dest.empty() &&
                    std::filesystem::path(o.output).parent_path().empty();
  return bare && path.compare(0, 2, "./") == 0 ? path.substr(2) : path;
}

class CliCaller : public ExportCaller {
 public:
  CliCaller(const CliOptions& o, movie::FlashPlayerCore& player)
      : options_(o), player_(player), bar_(StderrIsTerminal() && !o.json && !o.quiet), ask_(CanAskOnTerminal()) {}

  ExportRoundSettings ReadSettings() override { return options_.round; }
  // Said after the export, with the reason it gives.
  void ShowNotice(const std::string& text) override {
    const std::string& dir = options_.round.settings.output_dir;
    notice = Trim(text) + (dir.empty() ? "" : " (" + dir + ")");
  }

  OverwriteAnswer AskOverwrite(const std::string& text, const std::string& hint) override {
    using O = Overwrite;
    if (options_.overwrite == O::kYes) return OverwriteAnswer::kYesToAll;
    if (options_.overwrite == O::kNo) return OverwriteAnswer::kNo;
    std::string name = hint.empty() ? text.substr(0, text.find('\r')) : hint;
    if (!ask_) {
      print_error(Shown(options_, name) + " exists; not overwritten (use --yes or --no-clobber)");
      refused_overwrite = true;
      return OverwriteAnswer::kCancel;
    }
    ClearBar();
    for (;;) {
      std::fprintf(stderr, "%s already exist,overwrite currently file?\n[o]k, [y]es to all, [n]o, [c]ancel: ",
                   name.c_str());
      std::fflush(stderr);
      std::string line;
      if (!std::getline(std::cin, line)) return OverwriteAnswer::kCancel;
      char c = line.empty() ? ' ' : static_cast<char>(std::tolower(static_cast<unsigned char>(line[0])));
      if (c == 'o') return OverwriteAnswer::kOk;
      if (c == 'y') return OverwriteAnswer::kYesToAll;
      if (c == 'n') return OverwriteAnswer::kNo;
      if (c == 'c') return OverwriteAnswer::kCancel;
    }
  }

  // Nothing to open from a terminal.
  bool AskOpenFolder(const std::string&) override { return false; }
  void OpenFolder(const std::string&) override {}

  void ShowProgress(int32_t value, int32_t maximum, const std::string& text) override {
    if (!bar_ || maximum <= 0) return;
    const int width = 30;
    int filled = static_cast<int>(static_cast<int64_t>(width) * std::clamp(value, 0, maximum) / maximum);
    std::fprintf(stderr, "\r[%s%s] %5s  %d/%d", std::string(filled, '#').c_str(),
                 std::string(width - filled, ' ').c_str(), text.c_str(), value, maximum);
    std::fflush(stderr);
    bar_shown_ = true;
  }
  void LetMessagesRun() override {}
  // Movie time, not wall time: the pictures of the timed mode come out the same on
  // every machine.
  void Wait(int32_t milliseconds) override { player_.AdvanceClock(milliseconds); }

  void PictureLost(int32_t round, const std::string& error) override {
    ClearBar();
    print_error("picture " + std::to_string(round) + " lost: " + error);
  }
  // Said for the first picture; the count comes at the end.
  void PictureWarning(int32_t round, const std::string& warning) override {
    if (warned++ > 0 || options_.quiet) return;
    ClearBar();
    print_error("warning: picture " + std::to_string(round) + " " + warning);
  }
  void FileWritten(const std::string& path) override {
    // Standard output lists the files wherever standard error goes, unless it is the
    // terminal itself (the progress and the summary say it there); with --json or
    // -o - it holds something else.
    if (options_.json || options_.output == "-" || StdoutIsTerminal()) return;
    ClearBar();
    std::printf("%s\n", ListedName(Shown(options_, path)).c_str());
    std::fflush(stdout);
  }

  void ClearBar() {
    if (bar_shown_) std::fprintf(stderr, "\n");
    bar_shown_ = false;
  }

  bool refused_overwrite = false;
  int32_t warned = 0;
  std::string notice;

 private:
  static std::string Trim(const std::string& s) {
    size_t b = s.find_first_not_of(' ');
    return b == std::string::npos ? std::string() : s.substr(b);
  }
  const CliOptions& options_;
  movie::FlashPlayerCore& player_;
  bool bar_;
  bool ask_;
  bool bar_shown_ = false;
};

}  // namespace

namespace {

// The lowered extension of `path`'s file name, without the dot; empty for none.
std::string LowerExtension(const std::string& path) {
  std::string ext = std::filesystem::path(path).extension().string();
  if (!ext.empty()) ext.erase(0, 1);
  for (char& c : ext) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return ext;
}

// Where -o sends the files: its folder (the current one when it names none, or
// --dest's) and its name; the format from its extension unless --format chose.
std::string ApplyOutputFile(CliOptions& o) {
  ExportSettings& s = o.round.settings;
  const std::filesystem::path file(o.output);
  if (!o.format) {
    const std::string ext = LowerExtension(o.output);
    if (!ext.empty()) {
      o.format = FormatByName(ext);
      if (!o.format) return "cannot tell a format from '." + ext + "' in -o " + o.output + "; choose one with --format";
      s.output_format = o.format->id;
    }
  }
  const std::string folder = file.parent_path().string();
  if (!folder.empty() && !o.batch.dest.empty()) return "-o " + o.output + " and --dest both name the folder";
  if (file.filename().empty() || o.output.back() == '/') return "-o " + o.output + " names a folder; use --dest DIR";
  if (o.batch.dest.empty()) {
    s.output_option = OutputOption::kToFolder;
    s.output_dir = folder.empty() ? "." : folder;
  }
  s.output_name = file.filename().string();
  return {};
}

}  // namespace

int cmd_convert(const Args& args) {
  CliOptions o;
  if (auto code = ReadCommandLine(kConvert, args, o)) return *code;
  BatchOptions& b = o.batch;
  if (o.inputs.empty()) return UsageError(kConvert, "no movie given");
  if (b.resume && b.report.empty()) return UsageError(kConvert, "--resume needs --report FILE");
  const std::string named = o.inputs.front();
  const bool to_stdout = o.output == "-";

  // One movie named as a file converts here, as it always has; several, a folder or
  // a batch option make a batch run of one process per movie.
  std::error_code ec;
  if (o.inputs.size() > 1 || b.asked || (named != "-" && std::filesystem::is_directory(named, ec))) {
    if (!o.output.empty()) return UsageError(kConvert, "-o names the output of one movie; use --dest DIR for many");
    if (std::find(o.inputs.begin(), o.inputs.end(), "-") != o.inputs.end())
      return UsageError(kConvert, "a movie from standard input (-) is converted alone");
    b.animated = IsAnimated(o.round.settings.output_format);
    b.extension = ExtensionFor(o.round.settings.output_format);
    return RunBatch(b);
  }
  if (named == "-" && o.output.empty())
    return UsageError(kConvert, "a movie read from standard input needs -o FILE, or -o - for standard output");
  if (to_stdout && o.json) return UsageError(kConvert, "--json and -o - would both write to standard output");
  if (to_stdout && !b.dest.empty()) return UsageError(kConvert, "-o - and --dest both name where the files go");
  if (to_stdout && !StdoutTakesBytes())
    return UsageError(kConvert, "standard output is a terminal; redirect it, or name a file with -o FILE");
  StdoutFolder spool;
  std::string error;
  if (to_stdout) {
    if (!spool.Make(error)) {
      print_error(error);
      return kExitFailed;
    }
    o.round.settings.output_option = OutputOption::kToFolder;
    o.round.settings.output_dir = spool.folder();
    o.round.settings.output_name = "picture";
    o.overwrite = Overwrite::kYes;  // the folder is new and the program's own
  } else if (!o.output.empty()) {
    if (std::string why = ApplyOutputFile(o); !why.empty()) return UsageError(kConvert, why);
  }

  // With --json the outcome is one line on standard output, whatever it is.
  QJsonObject j{{"files_written", 0}, {"pictures", 0}, {"seconds", 0.0}, {"files", QJsonArray()}};
  auto finish = [&](int code, const std::string& message) {
    // -q keeps the failures alone.
    if (!message.empty() && (!o.quiet || (code != kExitOk && code != kExitPartial))) print_error(message);
    if (o.json) {
      j["exit_code"] = code;
      if (!message.empty())
        j[code == kExitOk || code == kExitPartial ? "warning" : "error"] = QString::fromStdString(message);
      std::printf("%s\n", QJsonDocument(j).toJson(QJsonDocument::Compact).constData());
    }
    return code;
  };

  // Ctrl-C cancels from here on, while the movie opens too.
  auto previous_int = std::signal(SIGINT, OnInterrupt);
  auto previous_term = std::signal(SIGTERM, OnInterrupt);
  StdinMovie stdin_movie;
  std::string movie_path;
  if (!MoviePath(named, stdin_movie, movie_path, error)) return finish(kExitFailed, error);
  session::Session session(session::Players::kRenderOnly);
  if (!OpenMovie(movie_path, session, error)) return finish(kExitFailed, stdin_movie.Named(error));
  const movie::MovieState& state = session.state();
  const int64_t last = state.last_frame;
  j["movie"] = QJsonObject{
      {"width", state.movie_width}, {"height", state.movie_height}, {"frame_count", static_cast<double>(last + 1)}};
  // The end is not taken itself: the frame count as the end takes the last frame.
  if ((o.start && *o.start > last) || (o.end && *o.end > last + 1)) {
    return finish(kExitUsage, "the movie's frames are 0 to " + std::to_string(last) + " (--end " +
                                  std::to_string(last + 1) + " takes the last)");
  }
  if (o.start || o.end) session.SetWorkArea(o.start.value_or(state.start_frame), o.end.value_or(state.end_frame));

  // A one-frame movie opens in the timed mode with 30 pictures, as in the window.
  if (o.timed) {
    session.SetCaptureMode(session::CaptureMode::kSpecial);
    session.SetTimedCount(*o.timed);
  }
  session.SetStep(o.round.step);
  processing::OutputSettings& output = session.output();
  ApplyOutputSize(o.size, output);
  output.resize_filter = o.round.resize_filter;
  output.colour_effect = o.round.colour_effect;
  o.round = session.RoundSettings(o.round.settings);

  const ExportSettings& s = o.round.settings;
  const bool timed = o.round.special_mode || state.max_frame == 0;
  const int32_t count = timed ? o.round.timed_count : state.pic_count;
  j["frames"] = static_cast<double>(timed ? 1 : std::abs(state.end_frame - state.start_frame) + 1);
  // Said when the export has written nothing.
  const std::string nothing_written =
      count > 0 ? "nothing written"
                : "nothing written: the work area " + std::to_string(state.start_frame) + " to " +
                      std::to_string(state.end_frame) + " at step " + std::to_string(o.round.step) +
                      " holds no picture";
  const swf::Movie& loaded = session.render_player().engine()->movie();
  const std::string ended_early = loaded.ended_early ? EarlyEndText(loaded) : std::string();

  // Without a terminal to ask on, refuse before anything is written rather than
  // stop half way.
  if (o.overwrite == Overwrite::kAsk && !CanAskOnTerminal() && CheckDestination(s).accepted) {
    const std::string ext = ExtensionFor(s.output_format);
    const int32_t names = IsAnimated(s.output_format) ? std::min(count, 1) : count;
    for (int32_t i = 0; i < names; ++i) {
      std::string name = ExportFileName(s, state.movie_path, i, count, ext);
      std::error_code ec;
      if (std::filesystem::exists(name, ec) && !std::filesystem::is_directory(name, ec))
        return finish(kExitFailed,
                      Shown(o, name) + " exists; nothing written (use --yes to overwrite or --no-clobber to keep it)");
    }
  }

  // The hand-over to the export: the render player on the first frame, halted, at
  // the output size.
  session.HandOverToExport();
  CliCaller caller(o, session.render_player());
  std::unique_ptr<session::ExportRun> run = session.PrepareExport(caller);
  BatchExport& engine = run->engine();

  QElapsedTimer clock;
  clock.start();
  engine.SetCancelMode(BatchExport::CancelMode::kDiscard);
  g_running.store(&engine);
  ExportReport report;
  int code = kExitOk;
  std::string message;
  {
    CancelWatch watch;
    try {
      report = engine.Run();
    } catch (const std::exception& e) {
      caller.ClearBar();
      message = stdin_movie.Named(e.what());
      code = kExitFailed;
    }
  }
  std::signal(SIGINT, previous_int);
  std::signal(SIGTERM, previous_term);
  g_running.store(nullptr);
  caller.ClearBar();
  const double seconds = clock.nsecsElapsed() / 1e9;
  // A choice the format cannot hold (JPEG compression for a black-and-white or
  // palette TIFF) was written another way; the settings are the same for every
  // picture, so saying it once covers them all.
  if (!o.quiet && !run->steps().last_write_note().empty()) print_error("note: " + run->steps().last_write_note());
  if (!o.quiet && caller.warned > 1)
    print_error("warning: " + std::to_string(caller.warned) + " pictures drawn in part");

  if (code == kExitOk) {
    if (report.refused) {
      message = caller.notice + (report.refusal_reason.empty() ? "" : ": " + report.refusal_reason);
      code = kExitFailed;
    } else if (caller.refused_overwrite) {
      code = kExitFailed;
    } else if (report.cancelled || report.overwrite_cancelled) {
      message = "cancelled";
      code = kExitCancelled;
    } else if (report.pictures_lost > 0) {
      message = std::to_string(report.pictures_lost) + " of " + std::to_string(report.pic_count) + " pictures lost";
      code = kExitFailed;
    } else if (report.files.empty() && report.declined > 0 && report.declined == report.rounds_ended) {
      // The user's own choice (--no-clobber): every file is there already.
      message = kAllKeptText;
    } else if (report.files.empty()) {
      message = nothing_written;
      code = kExitFailed;
    } else if (!ended_early.empty()) {
      message = "warning: " + ended_early;
      code = kExitPartial;
    }
  }
  if (to_stdout && (code == kExitOk || code == kExitPartial) && !StdoutFolder::CopyOut(report.files, error)) {
    message = error;
    code = kExitFailed;
  }
  QJsonArray files;
  for (const auto& f : report.files) files.append(QString::fromStdString(Shown(o, f)));
  j["files_written"] = static_cast<int>(report.files.size());
  j["pictures"] = report.pictures;
  j["seconds"] = seconds;
  j["files"] = files;
  if (!o.json && !o.quiet && StderrIsTerminal() && !report.files.empty()) {
    std::fprintf(stderr, "%zu file%s written, %d picture%s, %.2f s\n", report.files.size(),
                 report.files.size() == 1 ? "" : "s", report.pictures, report.pictures == 1 ? "" : "s", seconds);
  }
  return finish(code, message);
}

}  // namespace fw::cli
