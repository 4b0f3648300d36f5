// What the export dialog adds to the engine, without windows: the message dialog's
// flags as answers, the close button during an export, and the start button's
// sequence of export, Setup.ini and closing.
#include <gtest/gtest.h>

#include <filesystem>

#include "app/export/dialog_rules.h"
#include "tests/export/export_fakes.h"

namespace fs = std::filesystem;
using namespace fwtest;
using A = OverwriteAnswer;
using Flags = ScriptedCaller::SureFlags;

TEST(DialogRules, FlagsReadAsAnswers) {
  struct Case {
    bool yes, all, cancel;
    A expected;
  };
  // The dialog's four buttons, its close button (all flags clear), and flag sets
  // no button leaves but a reader must still take safely (Cancel wins).
  for (Case c : {Case{true, false, false, A::kOk}, Case{true, true, false, A::kYesToAll},
                 Case{false, false, false, A::kNo}, Case{false, false, true, A::kCancel},
                 Case{true, true, true, A::kCancel}, Case{false, true, false, A::kNo}}) {
    SCOPED_TRACE(testing::Message() << c.yes << c.all << c.cancel);
    EXPECT_EQ(AnswerFromFlags(c.yes, c.all, c.cancel), c.expected);
  }
}

// "No" once, then "Yes to all": the first picture is kept, the same frame comes
// under the next number, the rest are overwritten without another question.
TEST(DialogRules, NoOnceThenYesToAllThroughTheFlags) {
  Rig rig(5);
  rig.Area(0, 4, 1);
  rig.Format(kJpeg);
  for (int i = 0; i < 4; ++i) rig.Touch("intro" + std::to_string(i) + ".jpg");
  rig.caller.sure_answers = {Flags{false, false, false}, Flags{true, true, false}};
  ExportReport r = rig.engine.Run();
  EXPECT_EQ(rig.caller.questions.size(), 2u);
  EXPECT_EQ(rig.Content("intro0.jpg"), "old");
  EXPECT_EQ(rig.Content("intro1.jpg"), "frame 0 format 2");
  EXPECT_EQ(rig.Content("intro3.jpg"), "frame 2 format 2");
  EXPECT_EQ(r.declined, 1);
  EXPECT_TRUE(r.finish_asked);
}

// The close button while an animated GIF is collected: the loop ends, the GIF
// holds the frames so far, and the finish question still comes.
TEST(DialogRules, CloseButtonDuringAnExport) {
  Rig rig(20);
  rig.Area(0, 19, 1);
  rig.Format(kAnimatedGif);
  rig.caller.settings.settings.gif_quality = GifQuality::kGeneral;
  // Messages run once at the start and twice in each round: pressed before the
  // fifth picture is handed on.
  rig.PressCloseAt(1 + 2 * 5);
  ExportReport r = rig.engine.Run();
  EXPECT_TRUE(r.cancelled);
  EXPECT_EQ(rig.gif.frames.size(), 5u);
  EXPECT_EQ(rig.gif.written_to, rig.File("intro.gif"));
  EXPECT_TRUE(r.finish_asked);
  EXPECT_FALSE(rig.engine.busy());
}

struct StartFixture : ::testing::Test {
  Rig rig{4};
  SetupLocations where{rig.dir + "prog/Setup.ini", rig.dir + "home/Framewell/Setup.ini"};
  SetupChoices shown{"", OutputOption::kToFolder, kJpeg};
  void SetUp() override {
    fs::create_directories(rig.dir + "prog");
    rig.Area(0, 3, 1);
    rig.Format(kJpeg);
  }
  StartOutcome Start() {
    return RunExportThenSave([this] { return rig.engine.Run(); }, where, [this] { return shown; });
  }
};

TEST_F(StartFixture, RefusedDestinationStillKeepsTheChoicesAndCloses) {
  rig.caller.settings.settings.output_option = OutputOption::kToFolder;
  rig.caller.settings.settings.output_dir = "";
  StartOutcome o = Start();
  EXPECT_TRUE(o.report.refused);
  EXPECT_EQ(rig.caller.notices, std::vector<std::string>{"          Please select output folder!"});
  EXPECT_TRUE(o.close_dialog);
  EXPECT_EQ(ReadSetup(where), shown);
  EXPECT_EQ(Slurp(where.beside_program), "[Setup]\r\nOutputDir=\r\nOutputOption=1\r\nOutputFormat=2\r\n");
}

TEST_F(StartFixture, ChoicesAreTakenAfterTheExport) {
  // The user picks another format while the export runs; that is what is kept.
  rig.caller.on_messages = [this](int) { shown.output_format = kPng; };
  StartOutcome o = Start();
  EXPECT_TRUE(o.close_dialog);
  EXPECT_EQ(o.report.files.size(), 3u);
  EXPECT_EQ(ReadSetup(where).output_format, kPng);
}

TEST_F(StartFixture, ErrorAfterTheLoopSavesNothingAndKeepsTheDialog) {
  rig.Format(kAnimatedGif);
  rig.gif.fail_write = true;
  StartOutcome o = Start();
  EXPECT_EQ(o.export_error, "disk full");
  EXPECT_FALSE(o.close_dialog);
  EXPECT_FALSE(fs::exists(where.beside_program));
  EXPECT_FALSE(rig.engine.busy());
}

TEST_F(StartFixture, UnwritableSettingsNeverStopTheExport) {
  where.beside_program = rig.dir + "intro.swf/Setup.ini";  // below a file
  where.user_config = rig.dir + "intro.swf/cfg/Setup.ini";
  rig.Touch("intro.swf");
  StartOutcome o = Start();
  EXPECT_EQ(o.report.files.size(), 3u) << "every picture is written";
  EXPECT_FALSE(o.saved.ok);
  EXPECT_EQ(o.saved.failed_path, where.user_config);
  EXPECT_FALSE(o.close_dialog) << "the dialog stays with the user's choices";
}
