// Fakes for driving the batch engine without a player, a picture pipeline or a GIF
// writer: a player that counts frames, picture steps that paint the frame number
// into the picture and write it into the file, a GIF that records its frames and
// extensions, and a caller that answers from a script.
#pragma once

#include <QImage>
#include <QTemporaryDir>
#include <algorithm>
#include <cerrno>
#include <deque>
#include <fstream>
#include <sstream>
#include <functional>
#include <set>
#include <stdexcept>
#include <string>
#include <vector>

#include "app/export/batch_export.h"
#include "app/export/dialog_rules.h"
#include "app/movie/movie_state.h"
#include "platform/atomic_file.h"

namespace fwtest {

using namespace fw::exporter;

class FakePlayer : public ExportPlayer {
 public:
  explicit FakePlayer(int32_t total) : total(total) {}
  int32_t TotalFrames() override { return total; }
  int32_t CurrentFrame() override { return current; }
  void GotoFrame(int32_t f) override {
    gotos.push_back(f);
    current = f;
  }
  void Play() override { playing = true; }
  double FrameRate() override { return rate; }
  // The timed mode's clock: a playing movie moves on one frame per wait and loops.
  void Advance() {
    if (playing && total > 0) current = (current + 1) % total;
  }

  int32_t total;
  int32_t current = 0;
  bool playing = false;
  double rate = 0;  // frames a second; 0 unknown
  std::vector<int32_t> gotos;
};

// The frame a fake picture shows, painted into its red channel.
inline int32_t FrameOf(const QImage& img) { return qRed(img.pixel(0, 0)); }

class FakeSteps : public PictureSteps {
 public:
  explicit FakeSteps(FakePlayer& p) : player(p) {}
  void GrabFrame(const fw::processing::PictureRecipe& recipe) override {
    const int32_t w = recipe.output_width, h = recipe.output_height;
    ++grabs;
    if (fail_grabs.count(grabs)) throw std::runtime_error("grab failed");
    picture = QImage(std::max(1, w), std::max(1, h), QImage::Format_RGB888);
    picture.fill(qRgb(player.current, 0, 0));
    if (painter) painter(picture, player.current);
    grabbed_frames.push_back(player.current);
  }
  void ResizeToOutput(const fw::processing::PictureRecipe& r) override {
    resizes.push_back({r.output_width, r.output_height, r.resize_filter});
    picture = picture.scaled(r.output_width, r.output_height);
  }
  void ApplyColourEffect(const fw::processing::PictureRecipe& r) override { effects.push_back(r.colour_effect); }
  void WriteStill(const std::string& path, int32_t format, const ExportSettings&) override {
    ++writes;
    if (fail_writes_from > 0 && writes >= fail_writes_from)
      throw fw::platform::FileSystemError("Cannot write \"" + path + "\": No space left on device", ENOSPC);
    std::ofstream f(path, std::ios::trunc);
    if (!f) throw std::runtime_error("cannot write " + path);
    f << "frame " << FrameOf(picture) << " format " << format;
  }
  QImage Picture() override { return picture; }

  FakePlayer& player;
  // Paints more than the frame's flat colour into the picture (keep pixel (0, 0)).
  std::function<void(QImage&, int32_t frame)> painter;
  QImage picture;
  int grabs = 0;
  std::set<int> fail_grabs;  // 1-based grab numbers that throw
  int writes = 0;
  int fail_writes_from = 0;  // 1-based: this write and every later one find the disk full
  std::vector<int32_t> grabbed_frames;
  struct Resize {
    int32_t w, h, filter;
  };
  std::vector<Resize> resizes;
  std::vector<std::string> effects;
};

// What the fake GIF was asked to do.
struct GifLog {
  GifQuality quality = GifQuality::kGeneral;
  struct Frame {
    int32_t frame;          // the movie frame the picture shows (red channel)
    bool indexed = false;   // arrived already indexed
    QList<QRgb> table;      // its colour table when indexed
    std::vector<std::string> extensions;  // "loop", "delay N", in order
  };
  std::vector<Frame> frames;
  int reduced_pictures = -1;  // pictures given to ReduceToSharedPalette
  bool reduced_before_first_frame = false;
  int compacts = 0, unifies = 0;
  std::string written_to;
  bool fail_write = false;
  bool fail_film = false;
};

class FakeGif : public AnimatedGif {
 public:
  explicit FakeGif(GifLog& log) : log(log) {}
  int32_t AppendFrame(const QImage& p) override {
    GifLog::Frame f;
    f.indexed = p.format() == QImage::Format_Indexed8;
    if (f.indexed) {
      f.table = p.colorTable();
      f.frame = qRed(p.color(p.pixelIndex(0, 0)));
    } else {
      f.frame = FrameOf(p);
    }
    log.frames.push_back(f);
    return static_cast<int32_t>(log.frames.size()) - 1;
  }
  void AddLoopExtension(int32_t frame) override { log.frames.at(frame).extensions.push_back("loop"); }
  void AddDelayExtension(int32_t frame, uint16_t cs) override {
    log.frames.at(frame).extensions.push_back("delay " + std::to_string(cs));
  }
  void AddFilmPicture(const QImage& p) override {
    if (log.fail_film) throw std::runtime_error("disk full");
    film.push_back(FrameOf(p));
  }
  int32_t FilmCount() override { return static_cast<int32_t>(film.size()); }
  bool ReduceFilm(const std::function<bool()>& stop, const std::function<void(const QImage&)>& each) override {
    log.reduced_pictures = static_cast<int>(film.size());
    log.reduced_before_first_frame = log.frames.empty();
    // One palette for the film: the frame numbers as red levels.
    QList<QRgb> table;
    for (int i = 0; i < 256; ++i) table.push_back(qRgb(i, 0, 0));
    for (int32_t frame : film) {
      if (stop()) return false;
      QImage idx(4, 4, QImage::Format_Indexed8);
      idx.setColorTable(table);
      idx.fill(static_cast<uint>(frame));
      each(idx);
    }
    return true;
  }
  void CompactFrames() override { ++log.compacts; }
  void UnifyColorTables() override { ++log.unifies; }
  int32_t FrameCount() override { return static_cast<int32_t>(log.frames.size()); }
  bool WriteToFile(const std::string& path, const std::function<bool()>& stop) override {
    if (log.fail_write) throw std::runtime_error("disk full");
    if (stop()) return false;
    std::ofstream f(path, std::ios::trunc);
    f << "gif of " << log.frames.size() << " frames";
    log.written_to = path;
    return true;
  }
  std::vector<int32_t> film;
  GifLog& log;
};

class ScriptedCaller : public ExportCaller {
 public:
  explicit ScriptedCaller(FakePlayer& p) : player(p) {}

  ExportRoundSettings ReadSettings() override {
    ++reads;
    if (on_read) on_read(reads, settings);
    return settings;
  }
  void ShowNotice(const std::string& text) override { notices.push_back(text); }
  OverwriteAnswer AskOverwrite(const std::string& text, const std::string& hint) override {
    questions.push_back(text);
    hints.push_back(hint);
    if (!sure_answers.empty()) {
      // The export dialog's way: the message dialog's flags after it has closed.
      SureFlags f = sure_answers.front();
      if (sure_answers.size() > 1) sure_answers.pop_front();
      return AnswerFromFlags(f.yes, f.all, f.cancel);
    }
    if (answers.empty()) return OverwriteAnswer::kCancel;
    OverwriteAnswer a = answers.front();
    if (answers.size() > 1) answers.pop_front();  // the last answer repeats
    return a;
  }
  bool AskOpenFolder(const std::string& text) override {
    finish_questions.push_back(text);
    return open_folder;
  }
  void OpenFolder(const std::string& folder) override { opened.push_back(folder); }
  void ShowProgress(int32_t value, int32_t maximum, const std::string& text) override {
    progress.push_back(text);
    last_value = value;
    last_maximum = maximum;
  }
  void LetMessagesRun() override {
    ++message_runs;
    if (message_runs == close_at_message_run && close_button) close_button();
    if (on_messages) on_messages(message_runs);
  }
  void Wait(int32_t ms) override {
    waits.push_back(ms);
    if (ms == kTimedWaitMs) player.Advance();
  }
  void SetBusyCursor(bool busy) override { cursor_log.push_back(busy); }
  void SetDelayText(const std::string& t) override { delay_texts.push_back(t); }
  void PictureLost(int32_t round, const std::string&) override { lost_rounds.push_back(round); }
  void FileWritten(const std::string& path) override { written.push_back(path); }

  FakePlayer& player;
  ExportRoundSettings settings;
  std::function<void(int, ExportRoundSettings&)> on_read;
  std::function<void(int)> on_messages;
  std::deque<OverwriteAnswer> answers;
  // Answers as the message dialog leaves its flags (sure_yes, sure_all,
  // sure_cancel); used instead of `answers` when given. The last one repeats.
  struct SureFlags {
    bool yes = false, all = false, cancel = false;
  };
  std::deque<SureFlags> sure_answers;
  // The export dialog's close button, pressed while messages run for the n-th time.
  std::function<void()> close_button;
  int close_at_message_run = -1;
  bool open_folder = false;
  int reads = 0, message_runs = 0;
  int32_t last_value = -1, last_maximum = -1;
  std::vector<std::string> notices, questions, hints, finish_questions, opened, progress, delay_texts, written;
  std::vector<int32_t> waits, lost_rounds;
  std::vector<bool> cursor_log;
};

inline std::string Slurp(const std::string& path) {
  std::ifstream f(path);
  std::stringstream s;
  s << f.rdbuf();
  return s.str();
}

// One export's world: a movie of `total` frames in a temporary folder.
struct Rig {
  QTemporaryDir tmp;
  std::string dir;
  FakePlayer player;
  FakeSteps steps{player};
  ScriptedCaller caller{player};
  GifLog gif;
  fw::movie::MovieState movie;
  BatchExport engine;

  // `make_gif` replaces the fake GIF (which records into `gif`) with another.
  explicit Rig(int32_t total, const std::string& movie_name = "intro.swf", AnimatedGifFactory make_gif = {})
      : dir(tmp.path().toStdString() + "/"),
        player(total),
        engine(movie, player, steps,
               make_gif ? make_gif : AnimatedGifFactory([this](GifQuality q) {
                 gif.quality = q;
                 return std::make_unique<FakeGif>(gif);
               }),
               caller) {
    movie.movie_path = dir + movie_name;
    movie.movie_width = 20;
    movie.movie_height = 10;
    movie.last_frame = movie.max_frame = movie.end_frame = total - 1;
    caller.settings.output_width = 20;
    caller.settings.output_height = 10;
  }
  void Area(int64_t start, int64_t end, int32_t step) {
    movie.start_frame = start;
    movie.end_frame = end;
    caller.settings.step = step;
    player.current = static_cast<int32_t>(start);  // the hand-over puts the player there
  }
  void Format(int32_t f) { caller.settings.settings.output_format = f; }
  // The close button as the export dialog wires it: it asks the engine to stop.
  void PressCloseAt(int message_run) {
    caller.close_button = [this] { engine.RequestCancel(); };
    caller.close_at_message_run = message_run;
  }
  std::string File(const std::string& name) const { return dir + name; }
  void Touch(const std::string& name) { std::ofstream(File(name)) << "old"; }
  // "frame N format F" as the fake writer puts it, or "old", or "" when missing.
  std::string Content(const std::string& name) const { return Slurp(File(name)); }
};

}  // namespace fwtest
