// Single-frame capture on the real player, resampler and writers, with a scripted
// save dialog and question; the files are read back by ImageMagick and libpng.
#include "app/export/capture_file.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QTemporaryDir>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "app/export/still_writers.h"
#include "app/processing/capture.h"
#include "app/processing/colour_effects.h"
#include "app/processing/output_settings.h"
#include "app/processing/resample.h"
#include "tests/export/decoders.h"

namespace fw::exporter {
namespace {

using processing::OutputSettings;
using processing::PictureError;
using processing::WorkImage;
using processing::kColourEffectNames;

// Every test in the fixture loads this sample movie, and SetUp stops the test if it fails to load.
const std::string kDemo = std::string(FW_SOURCE_DIR) + "/samples/demo.swf";

// The save dialog and the question, answered from a script.
struct ScriptedCaller : CaptureCaller {
  std::optional<std::string> file_name;
  // answer_ok is what the overwrite question returns, asked counts how often it was put, and
  // question and hint keep the arguments of the last call.
  bool answer_ok = true;
  int asked = 0;
  std::string question, hint;
  std::optional<std::string> AskFileName() override { return file_name; }
  bool AskOverwrite(const std::string& text, const std::string& h) override {
    ++asked;
    question = text;
    hint = h;
    return answer_ok;
  }
};

// Each test gets a freshly loaded player, an empty temporary folder and output settings opened at
// 80 x 60, which is the size most checks below expect.
class Capture : public ::testing::Test {
 protected:
  void SetUp() override {
    player.SetMovie(QString::fromStdString(kDemo));
    // An assertion in SetUp ends the test before its body runs, so no test body works on a movie
    // that failed to load.
    ASSERT_EQ(player.ReadyState(), movie::FlashPlayerCore::kReadyLoaded) << player.LoadError();
    ASSERT_TRUE(dir.isValid());
    output.MovieOpened(80, 60);
  }
  // Joins a bare file name onto the temporary folder, which QTemporaryDir removes with everything
  // in it when the fixture is destroyed.
  std::string Path(const std::string& name) const { return dir.filePath(QString::fromStdString(name)).toStdString(); }

  movie::FlashPlayerCore player;
  QTemporaryDir dir;
  OutputSettings output;
  WorkImage image;
  ScriptedCaller caller;
};

// The list has 21 entries, so valid indices run from 0 to 20; index 21 lies past the end and
// yields an empty filter.
TEST(CaptureTypes, TheSaveDialogsListAndItsDefaultExtension) {
  const auto& types = CaptureFileTypes();
  ASSERT_EQ(types.size(), 21u);
  EXPECT_EQ(CaptureFilter(0), "TIFF Bitmap (*.tif;*.tiff;*.fax;*.g3n;*.g3f;*.xif)");
  EXPECT_EQ(CaptureFilter(kCaptureDefaultType), "JPEG Bitmap (*.jpg;*.jpeg;*.jpe;*.jif)");
  EXPECT_EQ(CaptureFilter(8), "Portable Pixmap, GrayMap, BitMap (*.pxm;*.ppm;*.pgm;*.pbm)");
  EXPECT_EQ(CaptureFilter(19), "Video for Windows (*.avi)");
  EXPECT_EQ(CaptureFilter(20), "WebP (*.webp)");
  EXPECT_EQ(CaptureFilter(21), "");

  struct Case {
    const char* name;
    int type;
    const char* result;
  };
  // An extension is added only when the name has none; the dot in the folder "/a.b" does not count
  // as one, and an empty name stays empty.
  for (const Case& c : std::vector<Case>{{"/a/shot", kCaptureDefaultType, "/a/shot.jpg"},
                                         {"/a/shot", 6, "/a/shot.png"},
                                         {"/a/shot.bmp", kCaptureDefaultType, "/a/shot.bmp"},
                                         {"/a.b/shot", 0, "/a.b/shot.tif"},
                                         {"", 0, ""}}) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(WithDefaultExtension(c.name, c.type), c.result);
  }
}

// Every extension the writer knows gives a file of the output size that another
// decoder reads; the colours are those of the grab within what the format keeps.
TEST_F(Capture, EachWritableExtension) {
  player.GotoFrame(0);
  WorkImage expected;
  // The expected picture is grabbed from the same frame and settings that CaptureToFile uses
  // below, so each written file can be compared against it.
  GrabForCapture(player, 5, output, expected);
  struct Case {
    const char* ext;
    double min_psnr;  // against the captured picture; 99: every pixel equal; 0: size only
  };
  // "TIF", "dib" and "targa" check upper case and alternative spellings; pgm and pbm still get the
  // 80 x 60 size check, because a zero PSNR only skips the colour comparison.
  const std::vector<Case> cases = {
      {"png", 99}, {"bmp", 99}, {"tga", 99}, {"ppm", 99}, {"tif", 99}, {"jpg", 30},
      {"jpeg", 30}, {"gif", 20}, {"pcx", 20}, {"pgm", 0}, {"pbm", 0}, {"ico", 0},
      {"TIF", 99}, {"dib", 99}, {"targa", 99}, {"webp", 99}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.ext);
    const std::string path = Path(std::string("shot.") + c.ext);
    caller.file_name = path;
    // Each extension writes a new file name, so the overwrite question must never be asked in this
    // loop.
    EXPECT_EQ(CaptureToFile(player, 5, output, image, caller), CaptureOutcome::kSaved);
    EXPECT_EQ(caller.asked, 0);
    // ImageMagick knows Targa files by the extension "tga" only.
    std::string readable = path;
    if (std::string(c.ext) == "targa") {
      readable = Path("targa-copy.tga");
      std::filesystem::copy_file(path, readable, std::filesystem::copy_options::overwrite_existing);
    }
    const fwtest::Decoded d = fwtest::MagickDecode(readable);
    ASSERT_TRUE(d.error.empty()) << d.error;
    // The icon is checked for width alone and skips the size and colour checks that the other
    // formats get.
    if (std::string(c.ext) == "ico") {
      EXPECT_EQ(d.width, 32);  // an icon is written at its icon size
      continue;
    }
    EXPECT_EQ(d.width, 80);
    EXPECT_EQ(d.height, 60);
    if (c.min_psnr > 0) {
      EXPECT_GE(fwtest::Psnr(d, expected.Picture()), c.min_psnr);
    }
  }
}

// For each refused extension, CaptureToFile throws StillWriteError, creates no new file, and
// leaves an existing file byte for byte as it was, even when the overwrite answer is yes.
TEST_F(Capture, RefusedExtensionsWriteNothingAndKeepAnExistingFile) {
  for (const char* ext : {"pdf", "avi", "wbmp", "jp2", "psd", "lyr", "xyz"}) {
    SCOPED_TRACE(ext);
    const std::string fresh = Path(std::string("fresh.") + ext);
    caller.file_name = fresh;
    EXPECT_THROW(CaptureToFile(player, 0, output, image, caller), exporter::StillWriteError);
    EXPECT_FALSE(std::filesystem::exists(fresh));

    const std::string old = Path(std::string("old.") + ext);
    std::ofstream(old) << "keep me";
    caller.file_name = old;
    caller.answer_ok = true;
    EXPECT_THROW(CaptureToFile(player, 0, output, image, caller), exporter::StillWriteError);
    EXPECT_EQ(fwtest::ReadAll(old), (std::vector<uint8_t>{'k', 'e', 'e', 'p', ' ', 'm', 'e'}));
  }
  // No temporary file, visible or hidden, may be left behind by the refused writes.
  EXPECT_TRUE(QDir(dir.path()).entryList({QStringLiteral("*.tmp*"), QStringLiteral(".*tmp*")}, QDir::Files | QDir::Hidden)
                  .isEmpty());
}

TEST_F(Capture, OverwriteQuestionAndItsAnswers) {
  // 45 'n' characters plus ".png" gives 49 characters, which is long enough for the question to
  // shorten it.
  const std::string name = std::string(45, 'n') + ".png";  // 49 characters
  const std::string path = Path(name);
  std::ofstream(path) << "old";

  caller.file_name = path;
  caller.answer_ok = false;
  EXPECT_EQ(CaptureToFile(player, 0, output, image, caller), CaptureOutcome::kKept);
  // The question shows the first 40 characters, then "...", then "\r" and the fixed text, while
  // the hint carries the full name.
  EXPECT_EQ(caller.question, std::string(40, 'n') + "...\ralready exist,overwrite currently file?");
  EXPECT_EQ(caller.hint, name);
  // The three bytes written as "old" are still the file's whole content, so the answer "no" wrote
  // nothing.
  EXPECT_EQ(fwtest::ReadAll(path).size(), 3u);
  EXPECT_FALSE(image.IsNull());  // the work image keeps the picture

  caller.answer_ok = true;
  // The file name is the same as before, but the answer is now yes, so the old three-byte file is
  // replaced by a PNG that is 80 pixels wide.
  EXPECT_EQ(CaptureToFile(player, 0, output, image, caller), CaptureOutcome::kSaved);
  EXPECT_EQ(fwtest::LibPngDecode(path).width, 80);

  const std::string short_path = Path("short.png");
  std::ofstream(short_path) << "old";
  caller.file_name = short_path;
  caller.answer_ok = false;
  EXPECT_EQ(CaptureToFile(player, 0, output, image, caller), CaptureOutcome::kKept);
  // "short.png" has 9 characters, so it appears in full, and the hint is then empty.
  EXPECT_EQ(caller.question, "short.png\ralready exist,overwrite currently file?");
  EXPECT_EQ(caller.hint, "");
}

TEST_F(Capture, AFailedWriteAfterTheQuestionLeavesWhatWasThere) {
  // The name is taken by a folder: the question is asked and answered OK, the new
  // picture is written beside it, and replacing the folder fails; the folder, its
  // content and the folder around it are as they were.
  const std::string taken = Path("taken.png");
  std::filesystem::create_directory(taken);
  std::ofstream(taken + "/inside.txt") << "keep";
  caller.file_name = taken;
  caller.answer_ok = true;
  // The exact exception type is left open; the test only needs the capture to throw after the
  // question has been asked once.
  EXPECT_ANY_THROW(CaptureToFile(player, 0, output, image, caller));
  EXPECT_EQ(caller.asked, 1);
  EXPECT_TRUE(std::filesystem::is_directory(taken));
  EXPECT_EQ(fwtest::ReadAll(taken + "/inside.txt").size(), 4u);
  // Only the folder itself is listed, so the picture written beside it has been removed again.
  EXPECT_EQ(QDir(dir.path()).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot),
            QStringList{QStringLiteral("taken.png")});
}

TEST_F(Capture, CancelWritesNothingAndKeepsThePicture) {
  caller.file_name.reset();
  // With no file name, the outcome is kCancelled, yet the work image still holds the 80-pixel-wide
  // grab.
  EXPECT_EQ(CaptureToFile(player, 3, output, image, caller), CaptureOutcome::kCancelled);
  EXPECT_EQ(image.Width(), 80);
  EXPECT_TRUE(QDir(dir.path()).entryList(QDir::Files | QDir::NoDotAndDotDot).isEmpty());
}

TEST_F(Capture, NoColourEffectReachesACapture) {
  caller.file_name = Path("plain.png");
  ASSERT_EQ(CaptureToFile(player, 7, output, image, caller), CaptureOutcome::kSaved);
  const fwtest::Decoded plain = fwtest::LibPngDecode(Path("plain.png"));
  // Each name in kColourEffectNames is applied in turn, and every capture must match the plain one
  // pixel for pixel.
  for (std::string_view effect : kColourEffectNames) {
    SCOPED_TRACE(std::string(effect));
    output.colour_effect = std::string(effect);
    const std::string path = Path("effect.png");
    // Removing the file first keeps the overwrite question out of the loop.
    std::filesystem::remove(path);
    caller.file_name = path;
    ASSERT_EQ(CaptureToFile(player, 7, output, image, caller), CaptureOutcome::kSaved);
    EXPECT_EQ(fwtest::LibPngDecode(path).rgba, plain.rgba);
  }
}

TEST_F(Capture, PlayerDrawsAtTheOutputSizeAndTheFilterAlwaysRuns) {
  // At the movie's own size "Sharpen" and "Sawtooth" keep the grab as it is, while
  // "Smooth" softens it: the resampling runs even at the same size.
  output.MovieOpened(320, 240);
  // The reference picture is the player's own drawing at 320 x 240, converted to the same RGB888
  // format as the work image so the two can be compared.
  const QImage raw = [&] {
    player.Zoom(0);
    player.SetScaleMode(0);
    return player.Grab(QSize(320, 240)).convertToFormat(QImage::Format_RGB888);
  }();
  for (int filter : {0, 1, 2}) {
    SCOPED_TRACE(filter);
    output.resize_filter = filter;
    player.GotoFrame(0);
    GrabForCapture(player, 0, output, image);
    ASSERT_EQ(image.Picture().size(), QSize(320, 240));
    // Filter 0 must change the grab even at the same size, while filters 1 and 2 must leave it
    // equal to the raw drawing.
    if (filter == 0) {
      EXPECT_NE(image.Picture(), raw);
    } else {
      EXPECT_EQ(image.Picture(), raw);
    }
  }
  // Twice the movie's size: the player itself draws at 640 x 480.
  output.lock_checked = false;
  output.LockClicked();
  output.width.SetValue(640);
  output.height.SetValue(480);
  output.resize_filter = 1;
  GrabForCapture(player, 0, output, image);
  EXPECT_EQ(image.Picture().size(), QSize(640, 480));
  // With filter 1 at 640 x 480, the result must equal the player's own drawing at that size, so
  // nothing was enlarged from a smaller grab.
  EXPECT_EQ(image.Picture(), player.Grab(QSize(640, 480)).convertToFormat(QImage::Format_RGB888));
}

TEST_F(Capture, ZeroSideIsRefusedAndKeepsTheWorkImage) {
  // This first grab fills the work image at 80 x 60, and the failed capture below must leave it
  // unchanged.
  GrabForCapture(player, 0, output, image);
  output.lock_checked = false;
  output.LockClicked();
  output.height.SetValue(0);
  caller.file_name = Path("zero.png");
  // A zero height throws PictureError before any file is written.
  EXPECT_THROW(CaptureToFile(player, 0, output, image, caller), PictureError);
  EXPECT_EQ(image.Picture().size(), QSize(80, 60));
  EXPECT_FALSE(std::filesystem::exists(Path("zero.png")));
}

}  // namespace
}  // namespace fw::exporter
