// The output settings through the session on samples/demo.swf (550 x 400): the open
// operation's lock step, every colour effect reaching every exported picture, none
// reaching a capture, and a capture equal to framewell-cli's pixel for pixel.
#include <gtest/gtest.h>

#include <QDir>
#include <QImage>
#include <QProcess>
#include <QTemporaryDir>
#include <string>
#include <vector>

#include "app/processing/colour_effects.h"
#include "app/session/session.h"
#include "tests/support/quiet_caller.h"

namespace {

using fw::exporter::CaptureOutcome;
using fw::processing::OutputSettings;
using fw::session::Session;

// FW_SOURCE_DIR comes from the build; the tests below rely on this movie being 550 x 400.
const std::string kDemo = std::string(FW_SOURCE_DIR) + "/samples/demo.swf";

// The window's part of opening: the lock box's click after the sizes are set.
struct LockHook : fw::session::SessionHooks {
  // Must be set before Session::Open, which calls ConstrainProportion and dereferences it; SetUp
  // assigns it first.
  Session* session = nullptr;
  void ConstrainProportion(OutputSettings& out) override {
    out.AfterOpen(session->state().movie_width, session->state().movie_height);
  }
};

// Records each written path in order; any notice or lost picture fails the test instead of being
// shown.
struct BmpCaller : fwtest::QuietCaller {
  BmpCaller(Session& s, std::string dir) : session(s), folder(std::move(dir)) {}
  fw::exporter::ExportRoundSettings ReadSettings() override {
    fw::exporter::ExportSettings settings;
    settings.output_option = fw::exporter::OutputOption::kToFolder;
    settings.output_dir = folder;
    // 24-bit BMP keeps every picture exactly as the effect left it.
    settings.output_format = fw::exporter::kBmp;
    // The session fills in the rest of the round, including the output size and effect it
    // currently holds.
    return session.RoundSettings(settings);
  }
  void ShowNotice(const std::string& text) override { ADD_FAILURE() << text; }
  void PictureLost(int32_t round, const std::string& error) override {
    ADD_FAILURE() << "picture " << round << ": " << error;
  }
  void FileWritten(const std::string& path) override { files.push_back(path); }
  Session& session;
  std::string folder;
  std::vector<std::string> files;
};

struct NamedFile : fw::exporter::CaptureCaller {
  std::string path;
  // The same path is returned on every call and overwriting is always agreed to, so repeated
  // captures to shot.png replace one another.
  std::optional<std::string> AskFileName() override { return path; }
  bool AskOverwrite(const std::string&, const std::string&) override { return true; }
};

class OutputThroughSession : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(dir.isValid());
    hook.session = &session;
    // The hook must be installed before Open so that opening runs the lock step.
    session.SetHooks(&hook);
    ASSERT_TRUE(session.Open(kDemo).ok());
  }
  // Types a width into the locked width box, key by key.
  void TypeWidth(const char* keys) {
    QString text;
    for (const char* k = keys; *k; ++k) {
      // As in the settings tests, each key first switches the list to "User-defined", then the box
      // receives the text grown by one character.
      session.output().KeyInSizeBox();
      text += QLatin1Char(*k);
      session.output().width.Type(text);
    }
  }
  // Exports frames 10..12 as 24-bit BMP stills into a fresh folder; the pictures read back.
  std::vector<QImage> ExportPictures(const std::string& effect) {
    session.output().colour_effect = effect;
    session.StartEdited("10");
    session.EndEdited("12");
    EXPECT_EQ(session.HandOverToExport(), fw::session::HandOver::kReady);
    // A new numbered folder per call, so no run writes over the files of an earlier one.
    const std::string folder = dir.filePath(QString::fromStdString("run" + std::to_string(runs++))).toStdString();
    QDir().mkpath(QString::fromStdString(folder));
    BmpCaller caller(session, folder);
    session.PrepareExport(caller)->Run();
    std::vector<QImage> pictures;
    for (const std::string& f : caller.files) {
      // Converted to RGB888 so both the exact comparison with RgbCopy and the byte scan below see
      // three bytes per pixel.
      pictures.push_back(QImage(QString::fromStdString(f)).convertToFormat(QImage::Format_RGB888));
    }
    return pictures;
  }

  Session session;
  LockHook hook;
  QTemporaryDir dir;
  int runs = 0;
};

TEST_F(OutputThroughSession, OpeningRunsTheLockStepAndTheBoxesFollowIt) {
  const OutputSettings& out = session.output();
  EXPECT_EQ(out.width.Text().toStdString(), "550");
  EXPECT_EQ(out.height.Text().toStdString(), "400");
  EXPECT_EQ(out.lock_caption.toStdString().substr(0, 24), "  Constrain Proportion  ");
  EXPECT_DOUBLE_EQ(out.proportion_ratio, 1.375);
  TypeWidth("100");
  EXPECT_EQ(session.RoundSettings({}).output_width, 100);
  // 100 / 1.375 = 72.7, rounded to 73.
  EXPECT_EQ(session.RoundSettings({}).output_height, 73);
  EXPECT_EQ(out.size_choice, 1);
}

TEST_F(OutputThroughSession, EveryEffectReachesEveryExportedPicture) {
  // 220 / 1.375 = 160 exactly.
  TypeWidth("220");  // 220 x 160: the export resizes, then applies the effect
  const std::vector<QImage> plain = ExportPictures("None");
  ASSERT_EQ(plain.size(), 2u);

  for (const QImage& p : plain) ASSERT_EQ(p.size(), QSize(220, 160));
  // Starts at the second name; the "None" run above is the baseline each effect is compared
  // against.
  for (size_t tag = 1; tag < fw::processing::kColourEffectNames.size(); ++tag) {
    const std::string effect(fw::processing::kColourEffectNames[tag]);
    SCOPED_TRACE(effect);
    const std::vector<QImage> got = ExportPictures(effect);
    ASSERT_EQ(got.size(), plain.size());
    for (size_t i = 0; i < got.size(); ++i) {
      fw::processing::WorkImage expected;
      expected.Assign(plain[i]);
      // For Noise this seeded result is not compared; only the bound on each channel is checked
      // below.
      fw::processing::NoiseSource seeded(7);
      fw::processing::ApplyColourEffect(expected, effect, &seeded);
      if (effect == "Noise") {
        // Random, but within -25..24 of the plain picture on every channel.
        ASSERT_NE(got[i], plain[i]);
        int worst = 0;
        for (int y = 0; y < got[i].height(); ++y) {
          const uchar* a = got[i].constScanLine(y);
          const uchar* b = plain[i].constScanLine(y);
          // The inner loop runs over every byte of the row, so all three channels count toward the
          // worst difference.
          for (int x = 0; x < 3 * got[i].width(); ++x) worst = std::max(worst, std::abs(a[x] - b[x]));
        }
        // Noise lies in -25..24, so no channel may differ by more than 25.
        EXPECT_LE(worst, 25);
      } else {
        // Applying the effect to the plain exported picture must give exactly the exported one,
        // which shows the effect runs after the resize.
        EXPECT_EQ(got[i], expected.RgbCopy()) << "picture " << i;

      }
    }
  }
}

TEST_F(OutputThroughSession, NoEffectReachesACaptureAndItEqualsTheCommandLines) {
  // 320 / 1.375 = 232.7, rounded to 233.
  TypeWidth("320");  // 320 x 233
  session.output().resize_filter = 0;  // "Smooth": softened even at the output size
  session.preview_player().GotoFrame(17);
  NamedFile plain;
  plain.path = dir.filePath(QStringLiteral("plain.png")).toStdString();
  ASSERT_EQ(session.Capture(plain), CaptureOutcome::kSaved);
  const QImage reference(QString::fromStdString(plain.path));
  ASSERT_EQ(reference.size(), QSize(320, 233));

  for (std::string_view effect : fw::processing::kColourEffectNames) {
    SCOPED_TRACE(std::string(effect));
    session.output().colour_effect = std::string(effect);
    NamedFile shot;
    shot.path = dir.filePath(QStringLiteral("shot.png")).toStdString();
    ASSERT_EQ(session.Capture(shot), CaptureOutcome::kSaved);
    // Every name, Noise included, must give a file equal to the plain capture, since captures take
    // no colour effect.
    EXPECT_EQ(QImage(QString::fromStdString(shot.path)), reference);
  }

  const QString cli_out = dir.filePath(QStringLiteral("cli.png"));
  QProcess cli;
  cli.start(QStringLiteral(FW_CLI),
            {QStringLiteral("capture"), QString::fromStdString(kDemo), QStringLiteral("--frame"), QStringLiteral("17"),
             QStringLiteral("-o"), cli_out, QStringLiteral("--size"), QStringLiteral("320x233"),
             QStringLiteral("--filter"), QStringLiteral("smooth")});
  // The timeout is 120000 ms, two minutes, for the separate process to render and save.
  ASSERT_TRUE(cli.waitForFinished(120000));
  ASSERT_EQ(cli.exitCode(), 0) << cli.readAllStandardError().toStdString();
  // The file read back may load in another format than the reference, so it is converted before
  // the pixel comparison.
  EXPECT_EQ(QImage(cli_out).convertToFormat(reference.format()), reference);
}

}  // namespace
