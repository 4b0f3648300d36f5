// The batch engine's cases driven through a scripted caller and fakes: picture
// counts and frames, file names, the overwrite answers, cancellation, timed mode,
// delays and looping, "Best", lost pictures and settings read in every round.
#include <gtest/gtest.h>

#include <QTemporaryDir>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "app/export/batch_export.h"
#include "app/export/destination.h"
#include "app/export/output_formats.h"
#include "tests/export/export_fakes.h"

namespace fs = std::filesystem;
using namespace fwtest;

namespace {

std::string Frame(int n, int format = kJpeg) {
  return "frame " + std::to_string(n) + " format " + std::to_string(format);
}

}  // namespace

// Stepping: how many pictures, which frames, under which numbers.
struct StepCase {
  const char* label;
  int32_t total;
  int64_t start, end;
  int32_t step;
  int32_t pic_count;
  std::vector<int32_t> frames;  // grabbed, in order; file i holds frames[i]
  int32_t rounds_ended;
  bool finish_asked;
};

class StepTable : public ::testing::TestWithParam<StepCase> {};

TEST_P(StepTable, CountsFramesAndNumbers) {
  const StepCase& c = GetParam();
  SCOPED_TRACE(c.label);
  Rig rig(c.total);
  rig.Area(c.start, c.end, c.step);
  rig.Format(kJpeg);
  ExportReport r = rig.engine.Run();

  EXPECT_EQ(r.pic_count, c.pic_count);
  EXPECT_EQ(rig.movie.pic_count, c.pic_count);
  EXPECT_FALSE(r.timed);
  EXPECT_FALSE(rig.player.playing);
  EXPECT_EQ(rig.steps.grabbed_frames, c.frames);
  ASSERT_EQ(r.files.size(), c.frames.size());
  const int width = static_cast<int>(std::to_string(c.pic_count).size());
  for (size_t i = 0; i < c.frames.size(); ++i) {
    std::string number = std::to_string(i);
    number.insert(0, width - number.size(), '0');
    EXPECT_EQ(r.files[i], rig.File("intro" + number + ".jpg"));
    EXPECT_EQ(Slurp(r.files[i]), Frame(c.frames[i]));
  }
  EXPECT_EQ(r.rounds_ended, c.rounds_ended);
  EXPECT_EQ(r.finish_asked, c.finish_asked);
  EXPECT_EQ(rig.caller.progress.back(), "100 %");
  EXPECT_FALSE(rig.engine.busy());
}

INSTANTIATE_TEST_SUITE_P(
    WorkAreas, StepTable,
    ::testing::Values(
        // The end frame itself is not taken.
        StepCase{"0..9 step 1", 10, 0, 9, 1, 9, {0, 1, 2, 3, 4, 5, 6, 7, 8}, 9, true},
        // Round(4.5) = 4.
        StepCase{"0..9 step 2", 10, 0, 9, 2, 4, {0, 2, 4, 6}, 4, true},
        // Round(2.5) = 2 and Round(1.5) = 2.
        StepCase{"0..10 step 4", 11, 0, 10, 4, 2, {0, 4}, 2, true},
        StepCase{"0..6 step 4", 11, 0, 6, 4, 2, {0, 4}, 2, true},
        // 12 pictures number from 00 to 11.
        StepCase{"12 pictures", 13, 0, 12, 1, 12, {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11}, 12, true},
        // The movie's last frame comes before the count: that picture is written,
        // then the loop is left, and that round does not count.
        StepCase{"last frame first", 7, 0, 9, 3, 3, {0, 3, 6}, 2, true},
        // Empty and reversed work areas take no picture and ask nothing.
        StepCase{"empty", 10, 4, 4, 1, 0, {}, 0, false},
        StepCase{"reversed", 10, 6, 2, 1, -4, {}, 0, false}),
    [](const auto& info) {
      std::string s = info.param.label;
      for (char& ch : s)
        if (!isalnum(static_cast<unsigned char>(ch))) ch = '_';
      return s;
    });

TEST(BatchExport, FileNames) {
  ExportSettings s;
  s.output_format = kJpeg;
  EXPECT_EQ(ExportFileName(s, "/m/intro.swf", 0, 12, "jpg"), "/m/intro00.jpg");
  EXPECT_EQ(ExportFileName(s, "/m/intro.swf", 11, 12, "jpg"), "/m/intro11.jpg");
  EXPECT_EQ(ExportFileName(s, "/m/intro.swf", 7, 100, "jpg"), "/m/intro007.jpg");
  EXPECT_EQ(ExportFileName(s, "/m/intro.swf", 8, 9, "jpg"), "/m/intro8.jpg");
  // A name without "." stays whole; only the last extension is cut.
  EXPECT_EQ(ExportFileName(s, "/m/intro", 3, 12, "jpg"), "/m/intro03.jpg");
  EXPECT_EQ(ExportFileName(s, "/m/my.intro.swf", 3, 12, "jpg"), "/m/my.intro03.jpg");
  EXPECT_EQ(ExportFileName(s, "intro.swf", 0, 1, "jpg"), "intro0.jpg");
  s.output_option = OutputOption::kToFolder;
  s.output_dir = "/out";
  EXPECT_EQ(ExportFileName(s, "/m/intro.swf", 0, 12, "jpg"), "/out/intro00.jpg");
  s.output_dir = "/out/";
  EXPECT_EQ(ExportFileName(s, "/m/intro.swf", 0, 12, "jpg"), "/out/intro00.jpg");
  s.output_format = kAnimatedGif;
  EXPECT_EQ(ExportFileName(s, "/m/intro.swf", 5, 12, "gif"), "/out/intro.gif");
  // No format selected: picture by picture, as GIF.
  s.output_format = -1;
  EXPECT_EQ(ExportFileName(s, "/m/intro.swf", 5, 12, ExtensionFor(-1)), "/out/intro05.gif");
}

TEST(BatchExport, IntoChosenFolderAndAnimatedName) {
  Rig rig(13);
  rig.Area(0, 12, 1);
  rig.Format(kJpeg);
  rig.caller.settings.settings.output_option = OutputOption::kToFolder;
  rig.caller.settings.settings.output_dir = rig.dir + "out";
  ExportReport r = rig.engine.Run();
  ASSERT_EQ(r.files.size(), 12u);
  EXPECT_EQ(r.files.front(), rig.dir + "out/intro00.jpg");
  EXPECT_EQ(r.files.back(), rig.dir + "out/intro11.jpg");
  EXPECT_TRUE(fs::exists(rig.dir + "out/intro11.jpg"));

  Rig gif(13);
  gif.Area(0, 12, 1);
  gif.Format(kAnimatedGif);
  ExportReport g = gif.engine.Run();
  EXPECT_EQ(g.files, std::vector<std::string>{gif.File("intro.gif")});
  EXPECT_EQ(gif.gif.frames.size(), 12u);
  EXPECT_EQ(g.pictures, 12);
}

TEST(BatchExport, MovieNameWithoutDot) {
  Rig rig(4, "intro");
  rig.Area(0, 3, 1);
  rig.Format(kPng);
  ExportReport r = rig.engine.Run();
  EXPECT_EQ(r.files, (std::vector<std::string>{rig.File("intro0.png"), rig.File("intro1.png"), rig.File("intro2.png")}));
}

// The four answers of the overwrite question, for still files and for the one
// animated GIF. Four rounds over frames 0..3; every file exists beforehand.
struct OverwriteCase {
  const char* label;
  int32_t format;
  std::vector<OverwriteAnswer> answers;  // the last one repeats
  size_t questions;
  std::vector<std::string> contents;  // still: intro0..3.jpg afterwards; gif: intro.gif
  std::vector<int32_t> gif_frames;    // frames the GIF holds when written
  int32_t declined, rounds_ended;
  bool hundred, finish_asked;
};

class OverwriteTable : public ::testing::TestWithParam<OverwriteCase> {};

TEST_P(OverwriteTable, Answers) {
  const OverwriteCase& c = GetParam();
  SCOPED_TRACE(c.label);
  Rig rig(5);
  rig.Area(0, 4, 1);
  rig.Format(c.format);
  rig.caller.settings.settings.gif_quality = GifQuality::kGeneral;
  rig.caller.answers.assign(c.answers.begin(), c.answers.end());
  const bool animated = c.format == kAnimatedGif;
  if (animated) {
    rig.Touch("intro.gif");
  } else {
    for (int i = 0; i < 4; ++i) rig.Touch("intro" + std::to_string(i) + ".jpg");
  }
  ExportReport r = rig.engine.Run();

  EXPECT_EQ(rig.caller.questions.size(), c.questions);
  std::string expected_q = std::string(animated ? "intro.gif" : "intro0.jpg") + "\r" + kOverwriteQuestion;
  if (!rig.caller.questions.empty()) {
    EXPECT_EQ(rig.caller.questions.front(), expected_q);
  }
  if (animated) {
    ASSERT_EQ(c.contents.size(), 1u);
    EXPECT_EQ(rig.Content("intro.gif"), c.contents[0]);
    std::vector<int32_t> frames;
    for (const auto& f : rig.gif.frames) frames.push_back(f.frame);
    EXPECT_EQ(frames, c.gif_frames);
  } else {
    for (int i = 0; i < 4; ++i)
      EXPECT_EQ(rig.Content("intro" + std::to_string(i) + ".jpg"), c.contents[i]) << "file " << i;
  }
  EXPECT_EQ(r.declined, c.declined);
  EXPECT_EQ(r.rounds_ended, c.rounds_ended);
  EXPECT_EQ(rig.caller.progress.back() == "100 %", c.hundred);
  EXPECT_EQ(r.finish_asked, c.finish_asked);
}

using A = OverwriteAnswer;
INSTANTIATE_TEST_SUITE_P(
    Answers, OverwriteTable,
    ::testing::Values(
        // OK overwrites this file and asks again for the next.
        OverwriteCase{"still OK", kJpeg, {A::kOk}, 4, {Frame(0), Frame(1), Frame(2), Frame(3)}, {}, 0, 4, true, true},
        OverwriteCase{"still Yes to all", kJpeg, {A::kYesToAll}, 1,
                      {Frame(0), Frame(1), Frame(2), Frame(3)}, {}, 0, 4, true, true},
        // No keeps the file and offers the same frame under the next number.
        OverwriteCase{"still No then OK", kJpeg, {A::kNo, A::kOk}, 4,
                      {"old", Frame(0), Frame(1), Frame(2)}, {}, 1, 4, true, true},
        OverwriteCase{"still No to all", kJpeg, {A::kNo}, 4, {"old", "old", "old", "old"}, {}, 4, 4, true, false},
        // Cancel keeps what was written and still asks when a counted round wrote.
        OverwriteCase{"still OK then Cancel", kJpeg, {A::kOk, A::kCancel}, 2,
                      {Frame(0), "old", "old", "old"}, {}, 0, 1, true, true},
        OverwriteCase{"still Cancel", kJpeg, {A::kCancel}, 1, {"old", "old", "old", "old"}, {}, 0, 0, true, false},
        // The one GIF is confirmed once, and replaced at the end.
        OverwriteCase{"gif OK", kAnimatedGif, {A::kOk}, 1, {"gif of 4 frames"}, {0, 1, 2, 3}, 0, 4, true, true},
        OverwriteCase{"gif Yes to all", kAnimatedGif, {A::kYesToAll}, 1, {"gif of 4 frames"}, {0, 1, 2, 3}, 0, 4,
                      true, true},
        // No keeps the one GIF: asked once, every round declined, no frame added.
        OverwriteCase{"gif No then OK", kAnimatedGif, {A::kNo, A::kOk}, 1, {"old"}, {}, 4, 4, true, false},
        OverwriteCase{"gif No to all", kAnimatedGif, {A::kNo}, 1, {"old"}, {}, 4, 4, true, false},
        // Cancel: no file, no "100 %", no finish question.
        OverwriteCase{"gif Cancel", kAnimatedGif, {A::kCancel}, 1, {"old"}, {}, 0, 0, false, false},
        OverwriteCase{"gif No then Cancel", kAnimatedGif, {A::kNo, A::kCancel}, 1, {"old"}, {}, 4, 4, true,
                      false}),
    [](const auto& info) {
      std::string s = info.param.label;
      for (char& ch : s)
        if (!isalnum(static_cast<unsigned char>(ch))) ch = '_';
      return s;
    });

TEST(BatchExport, LongNameIsCutInTheQuestion) {
  const std::string name45 = "a_movie_with_a_name_of_forty_five_characters";  // + "0.jpg"
  Rig rig(2, name45 + ".swf");
  rig.Area(0, 1, 1);
  rig.Format(kJpeg);
  rig.Touch(name45 + "0.jpg");
  rig.caller.answers = {A::kOk};
  rig.engine.Run();
  ASSERT_EQ(rig.caller.questions.size(), 1u);
  EXPECT_EQ(rig.caller.questions[0], (name45 + "0.jpg").substr(0, 40) + "...\r" + kOverwriteQuestion);
  EXPECT_EQ(rig.caller.hints[0], name45 + "0.jpg");
  // Characters, not bytes: a 41-letter name of two-byte letters is cut after 40 letters.
  std::string umlauts;
  for (int i = 0; i < 41; ++i) umlauts += "\xc3\xa4";
  OverwriteText t = OverwriteQuestionFor("/x/" + umlauts);
  EXPECT_EQ(t.text, umlauts.substr(0, 80) + "...\r" + kOverwriteQuestion);
  EXPECT_EQ(OverwriteQuestionFor("/x/" + umlauts.substr(0, 80)).hint, "");
}

TEST(BatchExport, CancelEndsTheLoopAtTheNextTest) {
  for (int32_t format : {kJpeg, kAnimatedGif}) {
    SCOPED_TRACE(format);
    Rig rig(10);
    rig.Area(0, 9, 1);
    rig.Format(format);
    rig.caller.settings.settings.gif_quality = GifQuality::kGood;
    rig.caller.open_folder = true;
    // The close button pressed while the third round runs.
    int rounds_seen = 0;
    rig.caller.on_read = [&](int, ExportRoundSettings&) { ++rounds_seen; };
    rig.caller.on_messages = [&](int) {
      if (rounds_seen == 4) rig.engine.RequestCancel();  // the start's read and three rounds'
    };
    ExportReport r = rig.engine.Run();
    EXPECT_TRUE(r.cancelled);
    // The third round still finishes its picture; it does not count.
    EXPECT_EQ(rig.steps.grabbed_frames, (std::vector<int32_t>{0, 1, 2}));
    EXPECT_EQ(r.rounds_ended, 2);
    EXPECT_TRUE(r.finish_asked);
    ASSERT_EQ(rig.caller.opened.size(), 1u);
    EXPECT_EQ(rig.caller.opened[0], rig.dir);
    if (format == kAnimatedGif) {
      EXPECT_EQ(rig.gif.frames.size(), 3u);  // written with what was collected
      EXPECT_EQ(r.files, std::vector<std::string>{rig.File("intro.gif")});
    } else {
      EXPECT_EQ(r.files.size(), 3u);
    }
  }
}

// While the GIF is made from the pictures the bar says so and moves over the frames
// written; the close button stops it there too: nothing is written, the file that
// was there stays, and no finish question follows.
TEST(BatchExport, FinishingShowsItsProgressAndStopsAtTheCloseButton) {
  for (bool close : {false, true}) {
    SCOPED_TRACE(close ? "closed while finishing" : "finished");
    Rig rig(5);
    rig.Area(0, 4, 1);
    rig.Format(kAnimatedGif);
    rig.caller.settings.settings.gif_quality = GifQuality::kGeneral;
    rig.caller.answers = {OverwriteAnswer::kOk};
    rig.Touch("intro.gif");
    // Settings are read at the start, in each of the 4 rounds, then once to finish.
    if (close) rig.caller.on_read = [&](int read, ExportRoundSettings&) {
      if (read == 6) rig.engine.RequestCancel();
    };
    ExportReport r = rig.engine.Run();
    const std::vector<std::string> finishing(rig.caller.progress.begin() + 5, rig.caller.progress.end());
    ASSERT_FALSE(finishing.empty());
    EXPECT_EQ(finishing.front(), kFinishingText);
    if (close) {
      EXPECT_TRUE(r.cancelled);
      EXPECT_EQ(rig.Content("intro.gif"), "old");
      EXPECT_TRUE(r.files.empty());
      EXPECT_FALSE(r.finish_asked);
      EXPECT_NE(rig.caller.progress.back(), "100 %");
    } else {
      EXPECT_EQ(rig.Content("intro.gif"), "gif of 4 frames");
      EXPECT_EQ(rig.caller.progress.back(), "100 %");
      EXPECT_TRUE(r.finish_asked);
    }
  }
}

TEST(BatchExport, ProgressTexts) {
  Rig rig(5);
  rig.Area(0, 4, 1);
  rig.Format(kPng);
  rig.engine.Run();
  EXPECT_EQ(rig.caller.progress, (std::vector<std::string>{"0 %", "20 %", "40 %", "60 %", "80 %", "100 %"}));
  EXPECT_EQ(rig.caller.last_maximum, 4);
  EXPECT_EQ(ProgressText(1, 2), "33 %");
  EXPECT_EQ(ProgressText(1, 7), "12 %");  // 12.5 ties to even
}

// A one-frame movie is exported over time in both modes; only "For Special SWF"
// sets the player playing. A longer movie in that mode is timed too.
TEST(BatchExport, TimedMode) {
  struct Case {
    int32_t total;
    bool special;
    bool playing;
  };
  for (Case c : {Case{1, false, false}, Case{1, true, true}, Case{10, true, true}}) {
    SCOPED_TRACE(testing::Message() << c.total << " frames, special " << c.special);
    Rig rig(c.total);
    rig.Area(0, c.total - 1, 1);
    rig.Format(kBmp);
    rig.caller.settings.special_mode = c.special;
    rig.caller.settings.timed_count = 5;
    ExportReport r = rig.engine.Run();
    EXPECT_TRUE(r.timed);
    EXPECT_EQ(r.pic_count, 5);
    EXPECT_EQ(rig.player.playing, c.playing);
    EXPECT_TRUE(rig.player.gotos.empty());  // never stepped
    EXPECT_EQ(r.files.size(), 5u);
    EXPECT_EQ(rig.caller.waits, std::vector<int32_t>(5, kTimedWaitMs));
    EXPECT_EQ(r.rounds_ended, 5);
    std::vector<int32_t> expected;
    for (int32_t i = 0; i < 5; ++i) expected.push_back(c.playing ? i % c.total : 0);
    EXPECT_EQ(rig.steps.grabbed_frames, expected);
  }
  // After a timed export, "General" steps again.
  Rig rig(10);
  rig.Area(0, 9, 3);
  rig.Format(kBmp);
  rig.caller.settings.special_mode = true;
  rig.engine.Run();
  rig.caller.settings.special_mode = false;
  rig.Format(kPng);
  rig.player.playing = false;
  rig.player.current = 0;
  ExportReport r = rig.engine.Run();
  EXPECT_FALSE(r.timed);
  EXPECT_EQ(r.pic_count, 3);
  EXPECT_EQ(rig.player.gotos, (std::vector<int32_t>{3, 6, 9}));
}

// Delays read from the delay text, the rewritten text, and the looping extension.
struct DelayCase {
  const char* text;
  bool loop;
  const char* frame0_ext;  // extensions of frame 0, in order
  const char* rewritten;
};

class DelayTable : public ::testing::TestWithParam<DelayCase> {};

TEST_P(DelayTable, ExtensionsOfTheFrames) {
  const DelayCase& c = GetParam();
  SCOPED_TRACE(c.text);
  Rig rig(3);
  rig.Area(0, 2, 1);
  rig.Format(kAnimatedGif);
  rig.caller.settings.settings.gif_quality = GifQuality::kGeneral;
  rig.caller.settings.settings.gif_delay = c.text;
  rig.caller.settings.settings.gif_loop = c.loop;
  rig.engine.Run();
  ASSERT_EQ(rig.gif.frames.size(), 2u);
  std::string ext0;
  for (const auto& e : rig.gif.frames[0].extensions) ext0 += (ext0.empty() ? "" : ", ") + e;
  EXPECT_EQ(ext0, c.frame0_ext);
  // Only frame 0 loops; every frame has its delay.
  EXPECT_EQ(rig.gif.frames[1].extensions.size(), 1u);
  EXPECT_EQ(rig.caller.delay_texts.back(), c.rewritten);
  EXPECT_EQ(rig.gif.compacts, 1);
  EXPECT_EQ(rig.gif.unifies, 1);
}

INSTANTIATE_TEST_SUITE_P(Delays, DelayTable,
                         ::testing::Values(DelayCase{"0.05", true, "loop, delay 5", "0.05"},
                                           DelayCase{"0.1", true, "loop, delay 10", "0.1"},
                                           DelayCase{"0", true, "loop, delay 0", "0"},
                                           DelayCase{"abc", true, "loop, delay 10", "0.1"},
                                           DelayCase{"0.5.1", false, "delay 10", "0.1"},
                                           DelayCase{"0.50", false, "delay 50", "0.5"},
                                           DelayCase{"", false, "delay 10", "0.1"}),
                         [](const auto& info) { return "case" + std::to_string(info.index); });

// "Movie speed": each picture lasts its step at the movie's rate, the GIF's running
// total rounded to hundredths; the timed mode's pictures last 60 ms; a movie of
// unknown rate falls back to the delay text.
struct MovieSpeedCase {
  double rate;
  int32_t step;
  bool timed;
  GifQuality quality;
  std::vector<int> delays;
};

class MovieSpeedTable : public ::testing::TestWithParam<MovieSpeedCase> {};

TEST_P(MovieSpeedTable, DelaysKeepTheMoviesTime) {
  const MovieSpeedCase& c = GetParam();
  Rig rig(13);
  rig.player.rate = c.rate;
  rig.Area(0, 12, c.step);
  rig.Format(kAnimatedGif);
  rig.caller.settings.settings.gif_quality = c.quality;
  rig.caller.settings.settings.movie_speed = true;
  rig.caller.settings.settings.gif_delay = "0.5";
  rig.caller.settings.special_mode = c.timed;
  rig.caller.settings.timed_count = 4;
  rig.engine.Run();
  std::vector<int> delays;
  for (const auto& f : rig.gif.frames)
    for (const auto& e : f.extensions)
      if (e.rfind("delay ", 0) == 0) delays.push_back(std::stoi(e.substr(6)));
  EXPECT_EQ(delays, c.delays);
  // The delay edit keeps its text: nothing is rewritten at movie speed.
  EXPECT_TRUE(rig.caller.delay_texts.empty() || c.rate == 0);
}

INSTANTIATE_TEST_SUITE_P(
    Rates, MovieSpeedTable,
    ::testing::Values(MovieSpeedCase{24, 1, false, GifQuality::kGeneral, {4, 4, 4, 5, 4, 4, 4, 4, 5, 4, 4, 4}},
                      MovieSpeedCase{24, 1, false, GifQuality::kBest, {4, 4, 4, 5, 4, 4, 4, 4, 5, 4, 4, 4}},
                      MovieSpeedCase{12, 2, false, GifQuality::kGood, {17, 16, 17, 17, 16, 17}},
                      MovieSpeedCase{30, 4, false, GifQuality::kGeneral, {13, 14, 13}},
                      MovieSpeedCase{24, 1, true, GifQuality::kGeneral, {6, 6, 6, 6}},
                      MovieSpeedCase{0, 1, false, GifQuality::kGeneral, std::vector<int>(12, 50)}),
    [](const auto& info) { return "case" + std::to_string(info.index); });

TEST(ExportSettings, PictureLength) {
  ExportRoundSettings round;
  round.settings.gif_delay = "0.25";
  EXPECT_EQ(PictureLength(round, 24, false), (Fraction{250, 1000}));
  round.settings.movie_speed = true;
  round.step = 3;
  EXPECT_EQ(PictureLength(round, 24, false), (Fraction{3 * 256, 24 * 256}));
  EXPECT_EQ(PictureLength(round, 23.98046875, false), (Fraction{3 * 256, 6139}));  // 8.8 fixed point
  EXPECT_EQ(PictureLength(round, 24, true), (Fraction{60, 1000}));
  EXPECT_EQ(PictureLength(round, 0, false), (Fraction{250, 1000}));
}

// The animations beside GIF go through the same rounds into one file named after the
// movie; nothing is written when every round is declined.
TEST(BatchExport, OtherAnimationsAreOneFile) {
  for (int32_t format : {kWebp, kApng, kMp4, kWebm}) {
    SCOPED_TRACE(format);
    Rig rig(5);
    rig.Area(0, 4, 1);
    rig.Format(format);
    ExportReport r = rig.engine.Run();
    const std::string file = rig.dir + "intro." + ExtensionFor(format);
    EXPECT_EQ(r.files, std::vector<std::string>{file});
    EXPECT_EQ(r.pictures, 4);
    EXPECT_GT(std::filesystem::file_size(file), 0u);
    EXPECT_TRUE(r.finish_asked);
    // Existing file, answered No: it stays as it was and nothing else is written.
    Rig again(5);
    again.Area(0, 4, 1);
    again.Format(format);
    again.movie.movie_path = file.substr(0, file.rfind('.')) + ".swf";
    again.caller.answers = {OverwriteAnswer::kNo};
    const auto before = std::filesystem::file_size(file);
    ExportReport kept = again.engine.Run();
    EXPECT_TRUE(kept.files.empty());
    EXPECT_EQ(std::filesystem::file_size(file), before);
  }
}

TEST(ExportSettings, DelayReading) {
  EXPECT_EQ(ReadDecimal(" 2.5 "), 2.5);
  EXPECT_EQ(ReadDecimal(".5"), 0.5);
  EXPECT_EQ(ReadDecimal("5."), 5.0);
  EXPECT_EQ(ReadDecimal("1e1"), 10.0);
  for (const char* bad : {"", ".", "0,5", "1..2", "inf", "nan", "0x10", "1e", "- 1", "1 2"})
    EXPECT_FALSE(ReadDecimal(bad).has_value()) << bad;
  EXPECT_EQ(DelayHundredths(0.125), 12);  // 12.5 ties to even
  EXPECT_EQ(DelayHundredths(0.375), 38);
  EXPECT_EQ(DelayHundredths(655.35), 65535);
  EXPECT_EQ(DelayHundredths(655.36), 0);    // only the low 16 bits are kept
  EXPECT_EQ(DelayHundredths(700), 70000 - 65536);
  EXPECT_EQ(DelayHundredths(-0.01), 65535);
  EXPECT_EQ(DelayHundredths(1e300), DelayHundredths(1e300));  // no overflow trap
  EXPECT_EQ(ShortestDecimal(5), "5");
  EXPECT_EQ(ShortestDecimal(0.8), "0.8");
  EXPECT_EQ(ExtensionFor(8), "ico");
  EXPECT_EQ(ExtensionFor(9), "webp");  // the animations follow the first nine
  EXPECT_EQ(ExtensionFor(kOutputFormatCount), "gif");
}

// "Best": the pictures wait in the film until the end, are reduced to one palette
// together, and only then become frames, compacted but not unified.
TEST(BatchExport, BestCollectsTheFilmFirst) {
  Rig rig(4);
  rig.Area(0, 3, 1);
  rig.Format(kAnimatedGif);
  ExportReport r = rig.engine.Run();
  EXPECT_EQ(rig.gif.quality, GifQuality::kBest);
  EXPECT_EQ(rig.gif.reduced_pictures, 3);
  EXPECT_TRUE(rig.gif.reduced_before_first_frame);
  ASSERT_EQ(rig.gif.frames.size(), 3u);
  for (size_t i = 0; i < 3; ++i) {
    EXPECT_TRUE(rig.gif.frames[i].indexed);
    EXPECT_EQ(rig.gif.frames[i].table, rig.gif.frames[0].table);
    EXPECT_EQ(rig.gif.frames[i].frame, static_cast<int32_t>(i));
  }
  EXPECT_EQ(rig.gif.frames[0].extensions, (std::vector<std::string>{"loop", "delay 10"}));
  EXPECT_EQ(rig.gif.compacts, 1);
  EXPECT_EQ(rig.gif.unifies, 0);
  EXPECT_EQ(r.pictures, 3);
  // A 10 ms pause between film slots.
  EXPECT_EQ(rig.caller.waits, std::vector<int32_t>(3, kFilmSlotWaitMs));
}

TEST(BatchExport, NoFramesNoFile) {
  for (GifQuality q : {GifQuality::kBest, GifQuality::kGeneral}) {
    Rig rig(5);
    rig.Area(3, 3, 1);  // no rounds
    rig.Format(kAnimatedGif);
    rig.caller.settings.settings.gif_quality = q;
    ExportReport r = rig.engine.Run();
    EXPECT_TRUE(r.files.empty());
    EXPECT_FALSE(fs::exists(rig.File("intro.gif")));
    EXPECT_EQ(rig.caller.progress.back(), "100 %");
    EXPECT_FALSE(r.finish_asked);
  }
}

// A failing picture is lost silently, the player stays, and the next round takes
// the same frame under the next number; the failed round counts.
TEST(BatchExport, ErrorInARoundLosesOnlyThatPicture) {
  Rig rig(10);
  rig.Area(0, 4, 1);
  rig.Format(kJpeg);
  rig.steps.fail_grabs = {2};
  ExportReport r = rig.engine.Run();
  EXPECT_EQ(rig.caller.lost_rounds, std::vector<int32_t>{1});
  EXPECT_EQ(r.rounds_ended, 4);
  EXPECT_EQ(rig.Content("intro0.jpg"), Frame(0));
  EXPECT_FALSE(fs::exists(rig.File("intro1.jpg")));
  EXPECT_EQ(rig.Content("intro2.jpg"), Frame(1));
  EXPECT_EQ(rig.Content("intro3.jpg"), Frame(2));
}

TEST(BatchExport, ErrorAfterTheLoopIsThrownAndCleansUp) {
  Rig rig(3);
  rig.Area(0, 2, 1);
  rig.Format(kAnimatedGif);
  rig.gif.fail_write = true;
  EXPECT_THROW(rig.engine.Run(), std::runtime_error);
  EXPECT_FALSE(rig.engine.busy());
  ASSERT_FALSE(rig.caller.cursor_log.empty());
  EXPECT_FALSE(rig.caller.cursor_log.back());
  EXPECT_TRUE(rig.caller.finish_questions.empty());
}

// Settings read again in every round reach the rounds still to come; those taken
// at the start (extension, count) do not change.
TEST(BatchExport, SettingsReadInEveryRound) {
  Rig rig(20);
  rig.Area(0, 8, 1);
  rig.Format(kJpeg);
  rig.caller.on_read = [](int read, ExportRoundSettings& s) {
    if (read == 3) {  // before the second round
      s.step = 3;
      s.colour_effect = "Invert";
      s.output_width = 40;
      s.output_height = 20;
      s.resize_filter = 0;
      s.settings.output_format = kPng;  // written as PNG, still named .jpg
    }
  };
  ExportReport r = rig.engine.Run();
  EXPECT_EQ(r.pic_count, 8);
  EXPECT_EQ(rig.steps.grabbed_frames, (std::vector<int32_t>{0, 1, 4, 7, 10, 13, 16, 19}));
  EXPECT_EQ(rig.steps.effects.front(), "None");
  EXPECT_EQ(rig.steps.effects.back(), "Invert");
  ASSERT_EQ(rig.steps.resizes.size(), 7u);  // only where the size differs from the movie's
  EXPECT_EQ(rig.steps.resizes[0].w, 40);
  EXPECT_EQ(rig.steps.resizes[0].filter, 0);
  EXPECT_EQ(rig.Content("intro1.jpg"), Frame(1, kPng));
  // Frame 19 is the movie's last: the loop ends there with every picture taken.
  EXPECT_EQ(r.rounds_ended, 7);
}

TEST(Destination, Rules) {
  QTemporaryDir tmp;
  const std::string root = tmp.path().toStdString();
  ExportSettings s;
  EXPECT_TRUE(CheckDestination(s).accepted);  // the movie's folder is not checked
  EXPECT_EQ(NamingFolder(s, "/a/b/m.swf"), "/a/b/");
  EXPECT_EQ(NamingFolder(s, "m.swf"), "");
  s.output_option = OutputOption::kToFolder;
  EXPECT_EQ(CheckDestination(s).message, "          Please select output folder!");
  s.output_dir = root + "/new";
  EXPECT_TRUE(CheckDestination(s).accepted);
  EXPECT_TRUE(fs::is_directory(root + "/new"));  // made, one level
  s.output_dir = root + "/missing/new";
  DestinationCheck d = CheckDestination(s);
  EXPECT_FALSE(d.accepted);
  EXPECT_EQ(d.message, "          Error! current path is disabled!");
  EXPECT_FALSE(fs::exists(root + "/missing"));
  std::ofstream(root + "/file") << "x";
  s.output_dir = root + "/file";
  EXPECT_FALSE(CheckDestination(s).accepted);
}

TEST(BatchExport, RefusedDestinationDoesNothing) {
  Rig rig(5);
  rig.Area(0, 4, 1);
  rig.caller.settings.settings.output_option = OutputOption::kToFolder;
  ExportReport r = rig.engine.Run();
  EXPECT_TRUE(r.refused);
  EXPECT_EQ(rig.caller.notices, std::vector<std::string>{kSelectFolderText});
  EXPECT_EQ(rig.steps.grabs, 0);
  EXPECT_TRUE(rig.caller.progress.empty());
  EXPECT_FALSE(rig.engine.busy());
}


// A destination that takes no files is refused before the first picture, with the
// notice of a refused folder and the reason; so is an animated target that is a
// folder and could never be replaced.
TEST(BatchExport, UnwritableDestinationIsRefusedBeforeDrawing) {
  struct Case {
    const char* name;
    int32_t format;
    std::string folder;  // empty: the movie's own folder
    bool gif_folder;     // a folder named like the animated GIF
  };
  for (const Case& c : {Case{"no files in /proc", kJpeg, "/proc", false},
                        Case{"no GIF in /proc", kAnimatedGif, "/proc", false},
                        Case{"GIF name taken by a folder", kAnimatedGif, "", true}}) {
    SCOPED_TRACE(c.name);
    Rig rig(10);
    rig.Area(0, 9, 1);
    rig.Format(c.format);
    if (!c.folder.empty()) {
      rig.caller.settings.settings.output_option = OutputOption::kToFolder;
      rig.caller.settings.settings.output_dir = c.folder;
    }
    if (c.gif_folder) fs::create_directory(rig.File("intro.gif"));
    ExportReport r = rig.engine.Run();
    EXPECT_TRUE(r.refused);
    EXPECT_FALSE(r.refusal_reason.empty());
    EXPECT_EQ(rig.caller.notices, std::vector<std::string>{kPathDisabledText});
    EXPECT_EQ(rig.steps.grabs, 0);
    EXPECT_TRUE(rig.caller.progress.empty());
    EXPECT_FALSE(rig.engine.busy());
  }
}

// A folder that stops taking files (a full disk) ends the export with one error
// instead of losing every picture after it one by one.
TEST(BatchExport, FullDiskStopsWithOneError) {
  Rig rig(10);
  rig.Area(0, 9, 1);
  rig.Format(kPng);
  rig.steps.fail_writes_from = 3;
  try {
    rig.engine.Run();
    FAIL() << "the export went on";
  } catch (const std::runtime_error& e) {
    EXPECT_NE(std::string(e.what()).find("No space left"), std::string::npos) << e.what();
  }
  EXPECT_EQ(rig.steps.grabs, 3);
  EXPECT_TRUE(rig.caller.lost_rounds.empty());
  EXPECT_TRUE(fs::exists(rig.File("intro1.png")));
  EXPECT_FALSE(fs::exists(rig.File("intro2.png")));
  EXPECT_FALSE(rig.engine.busy());
}
