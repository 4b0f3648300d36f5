// The engine with the real animated GIF: every quality, looping and delays, read
// back with giflib; "Best" draws every frame from one palette of the whole film.
#include <gtest/gtest.h>

#include <QTemporaryDir>

#include <cmath>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <set>
#include <tuple>

#include "app/export/export_gif.h"
#include "tests/export/export_fakes.h"
#include "app/gif/gif_image.h"
#include "tests/gif/gif_decode.h"
#include "platform/spool_file.h"

using namespace fwtest;

namespace {

std::vector<uint8_t> ReadBytes(const std::string& path) {
  std::string s = Slurp(path);
  return std::vector<uint8_t>(s.begin(), s.end());
}

// A picture with many colours that differ from frame to frame: over 256 colours in
// every frame, several thousand over the film.
void Gradient(QImage& img, int32_t frame) {
  for (int y = 0; y < img.height(); ++y)
    for (int x = 0; x < img.width(); ++x)
      img.setPixel(x, y, qRgb((frame * 50 + x * 6) & 255, (y * 8 + frame * 20) & 255, (x * y + frame * 90) & 255));
}

// Colours the frame's pixels show, from its own table or the global one.
std::set<std::tuple<int, int, int>> ShownColours(const DecodedGif& g, const DecodedFrame& f) {
  const auto& table = f.local_colors.empty() ? g.global_colors : f.local_colors;
  std::set<std::tuple<int, int, int>> out;
  for (uint8_t i : f.indexes) {
    if (i == f.transparent) continue;
    const DecodedColor& c = table.at(i);
    out.insert({c.r, c.g, c.b});
  }
  return out;
}

}  // namespace

struct GifCase {
  GifQuality quality;
  bool loop;
  const char* delay;
  int delay_cs;
};

class RealGifTable : public ::testing::TestWithParam<GifCase> {};

TEST_P(RealGifTable, ReadsBackWithGiflib) {
  const GifCase& c = GetParam();
  Rig rig(5, "intro.swf", fw::exporter::RealGifFactory());
  rig.Area(0, 4, 1);  // four pictures, frames 0..3
  rig.Format(kAnimatedGif);
  rig.caller.settings.output_width = 40;
  rig.caller.settings.output_height = 30;
  rig.caller.settings.settings.gif_quality = c.quality;
  rig.caller.settings.settings.gif_loop = c.loop;
  rig.caller.settings.settings.gif_delay = c.delay;
  rig.steps.painter = Gradient;
  ExportReport r = rig.engine.Run();
  ASSERT_EQ(r.files, std::vector<std::string>{rig.File("intro.gif")});
  EXPECT_EQ(r.pictures, 4);

  DecodedGif g = DecodeGif(ReadBytes(rig.File("intro.gif")));
  ASSERT_TRUE(g.ok) << g.error;
  EXPECT_EQ(g.version, "89a");
  EXPECT_EQ(g.width, 40);
  EXPECT_EQ(g.height, 30);
  ASSERT_EQ(g.frames.size(), 4u);
  std::set<std::tuple<int, int, int>> all;
  for (size_t i = 0; i < g.frames.size(); ++i) {
    const DecodedFrame& f = g.frames[i];
    EXPECT_EQ(f.has_loop, c.loop && i == 0) << "frame " << i;
    if (f.has_loop) {
      EXPECT_EQ(f.loop_count, 0);
    }
    EXPECT_EQ(f.delay_cs, c.delay_cs) << "frame " << i;
    auto shown = ShownColours(g, f);
    all.insert(shown.begin(), shown.end());
  }
  if (c.quality == GifQuality::kBest) {
    // One palette drawn from the whole film, stored once as the global table; a
    // film of so many colours gets 255, one entry left for the transparent index.
    EXPECT_FALSE(g.global_colors.empty());
    for (const DecodedFrame& f : g.frames) EXPECT_TRUE(f.local_colors.empty());
    EXPECT_LE(all.size(), 255u);
    EXPECT_GT(all.size(), 100u);  // the film's colours, not a fixed palette
  } else {
    // One global table, web colours only.
    for (const DecodedFrame& f : g.frames) EXPECT_TRUE(f.local_colors.empty());
    for (const auto& [r_, g_, b_] : all) {
      EXPECT_EQ(r_ % 51, 0);
      EXPECT_EQ(g_ % 51, 0);
      EXPECT_EQ(b_ % 51, 0);
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Qualities, RealGifTable,
                         ::testing::Values(GifCase{GifQuality::kBest, true, "0.1", 10},
                                           GifCase{GifQuality::kBest, false, "0.05", 5},
                                           GifCase{GifQuality::kGeneral, true, "0.5", 50},
                                           GifCase{GifQuality::kGeneral, false, "2", 200},
                                           GifCase{GifQuality::kGood, true, "x", 10},
                                           GifCase{GifQuality::kGood, false, "0.8", 80}),
                         [](const auto& info) { return "case" + std::to_string(info.index); });

// The export's lossy setting reaches the coder: off, the file is the one of an
// export that never heard of it; on, it is smaller, and every pixel on the screen
// stays within the threshold of the lossless file's.
TEST(RealGifLossy, SettingReachesTheCoder) {
  std::vector<uint8_t> bytes[3];
  const int32_t settings[3] = {-1, 0, 120};  // -1: left at its default
  for (int i = 0; i < 3; ++i) {
    Rig rig(5, "soft.swf", fw::exporter::RealGifFactory());
    rig.Area(0, 4, 1);
    rig.Format(kAnimatedGif);
    rig.caller.settings.output_width = 60;
    rig.caller.settings.output_height = 40;
    if (settings[i] >= 0) rig.caller.settings.settings.gif_lossy = settings[i];
    rig.steps.painter = [](QImage& img, int32_t frame) {
      for (int y = 0; y < img.height(); ++y)
        for (int x = 0; x < img.width(); ++x)
          img.setPixel(x, y, qRgb(40 + x + (x * y + frame) % 5, 90 + y / 2, 120 + ((x + y * 3) % 7)));
    };
    ASSERT_EQ(rig.engine.Run().files.size(), 1u);
    bytes[i] = ReadBytes(rig.File("soft.gif"));
  }
  EXPECT_EQ(bytes[0], bytes[1]);
  EXPECT_LT(bytes[2].size(), bytes[1].size() * 9 / 10);
  const DecodedGif exact = DecodeGif(bytes[1]), lossy = DecodeGif(bytes[2]);
  ASSERT_TRUE(exact.ok && lossy.ok);
  const auto a = ShownPictures(exact), b = ShownPictures(lossy);
  ASSERT_EQ(a.size(), b.size());
  const double limit = fw::gif::LossyThreshold(120);
  for (std::size_t f = 0; f < a.size(); ++f)
    for (std::size_t k = 0; k < a[f].size(); ++k) {
      const auto channel = [](uint32_t v, int shift) { return static_cast<int>((v >> shift) & 255); };
      const double d = std::hypot(channel(a[f][k], 16) - channel(b[f][k], 16), channel(a[f][k], 8) - channel(b[f][k], 8),
                                  channel(a[f][k], 0) - channel(b[f][k], 0));
      ASSERT_LE(d, limit) << "picture " << f << " pixel " << k;
    }
}

// --- Cancel that loses nothing -------------------------------------------------------

namespace {

// The real GIF, with a hand on the moments the engine asks whether to stop: the
// cancel can be pressed in the middle of the film's passes or of the writing.
class CancelAt : public AnimatedGif {
 public:
  enum class Phase { kNone, kFilmPass, kWriting };
  CancelAt(std::unique_ptr<AnimatedGif> real, Phase phase, int ask, std::function<void()> cancel)
      : real_(std::move(real)), phase_(phase), ask_(ask), cancel_(std::move(cancel)) {}
  void SetWorkFolder(const std::string& f) override { real_->SetWorkFolder(f); }
  int32_t AppendFrame(const QImage& p) override { return real_->AppendFrame(p); }
  void AddLoopExtension(int32_t f) override { real_->AddLoopExtension(f); }
  void AddDelayExtension(int32_t f, uint16_t cs) override { real_->AddDelayExtension(f, cs); }
  void AddFilmPicture(const QImage& p) override { real_->AddFilmPicture(p); }
  int32_t FilmCount() override { return real_->FilmCount(); }
  bool ReduceFilm(const std::function<bool()>& stop, const std::function<void(const QImage&)>& each) override {
    return real_->ReduceFilm(Hand(Phase::kFilmPass, stop), each);
  }
  void CompactFrames() override { real_->CompactFrames(); }
  void UnifyColorTables() override { real_->UnifyColorTables(); }
  int32_t FrameCount() override { return real_->FrameCount(); }
  bool WriteToFile(const std::string& path, const std::function<bool()>& stop) override {
    return real_->WriteToFile(path, Hand(Phase::kWriting, stop));
  }

 private:
  std::function<bool()> Hand(Phase phase, const std::function<bool()>& stop) {
    return [this, phase, stop] {
      if (phase == phase_ && ++asked_ == ask_) cancel_();
      return stop();
    };
  }
  std::unique_ptr<AnimatedGif> real_;
  Phase phase_;
  int ask_;
  int asked_ = 0;
  std::function<void()> cancel_;
};

struct CancelCase {
  const char* name;
  GifQuality quality;
  CancelAt::Phase phase;
  int at;  // the round (kNone) or the ask of the phase at which Cancel is pressed
};

std::vector<std::string> FolderEntries(const std::string& dir) {
  std::vector<std::string> out;
  for (const auto& e : std::filesystem::directory_iterator(dir)) out.push_back(e.path().filename().string());
  std::sort(out.begin(), out.end());
  return out;
}

}  // namespace

class CancelLosesNothing : public ::testing::TestWithParam<CancelCase> {};

// An interrupted command (kDiscard): whatever the phase, the existing GIF keeps its
// bytes, nothing is listed, and no work or temporary file is left.
TEST_P(CancelLosesNothing, ExistingGifKeepsItsBytes) {
  const CancelCase& c = GetParam();
  std::unique_ptr<Rig> rig;
  auto factory = [&](GifQuality q) -> std::unique_ptr<AnimatedGif> {
    return std::make_unique<CancelAt>(fw::exporter::RealGifFactory()(q), c.phase, c.at,
                                      [&] { rig->engine.RequestCancel(); });
  };
  rig = std::make_unique<Rig>(30, "intro.swf", factory);
  rig->Area(0, 24, 1);
  rig->Format(kAnimatedGif);
  rig->caller.settings.settings.gif_quality = c.quality;
  rig->steps.painter = Gradient;
  rig->caller.answers = {OverwriteAnswer::kYesToAll};
  const std::string precious = "GIF89a the user's own animation";
  { std::ofstream(rig->File("intro.gif"), std::ios::binary) << precious; }
  int rounds = 0;
  if (c.phase == CancelAt::Phase::kNone) {
    rig->caller.on_read = [&](int, ExportRoundSettings&) {
      if (++rounds == c.at + 1) rig->engine.RequestCancel();
    };
  }
  rig->engine.SetCancelMode(BatchExport::CancelMode::kDiscard);

  ExportReport r = rig->engine.Run();
  EXPECT_TRUE(r.cancelled);
  EXPECT_TRUE(r.files.empty());
  EXPECT_TRUE(rig->caller.written.empty());
  EXPECT_EQ(Slurp(rig->File("intro.gif")), precious);
  EXPECT_EQ(FolderEntries(rig->dir), std::vector<std::string>{"intro.gif"});
  EXPECT_FALSE(rig->engine.busy());
}

INSTANTIATE_TEST_SUITE_P(
    Phases, CancelLosesNothing,
    ::testing::Values(CancelCase{"drawing_general", GifQuality::kGeneral, CancelAt::Phase::kNone, 5},
                      CancelCase{"drawing_best", GifQuality::kBest, CancelAt::Phase::kNone, 5},
                      CancelCase{"drawing_last_round", GifQuality::kGood, CancelAt::Phase::kNone, 24},
                      CancelCase{"palette_pass", GifQuality::kBest, CancelAt::Phase::kFilmPass, 10},
                      CancelCase{"mapping_pass", GifQuality::kBest, CancelAt::Phase::kFilmPass, 30},
                      CancelCase{"writing_general", GifQuality::kGeneral, CancelAt::Phase::kWriting, 3},
                      CancelCase{"writing_best", GifQuality::kBest, CancelAt::Phase::kWriting, 1},
                      CancelCase{"writing_last_frame", GifQuality::kGood, CancelAt::Phase::kWriting, 24}),
    [](const auto& info) { return std::string(info.param.name); });

// The window's close button keeps what was collected, as always; but a file that
// appeared after the question (or was never asked about) is replaced only with the
// user's yes for it.
TEST(CancelInTheWindow, KeepsTheFramesButAsksForAFileNotConfirmed) {
  for (OverwriteAnswer answer : {OverwriteAnswer::kNo, OverwriteAnswer::kOk}) {
    Rig rig(10, "intro.swf", fw::exporter::RealGifFactory());
    rig.Area(0, 9, 1);
    rig.Format(kAnimatedGif);
    rig.caller.settings.settings.gif_quality = GifQuality::kGeneral;
    rig.caller.answers = {answer};
    rig.steps.painter = [&](QImage& img, int32_t frame) {
      // A mark of its own, so no picture repeats the one before (and vanishes).
      img.setPixel(1 + frame, 1, qRgb(255, 255, 255));
      if (frame == 2) {
        rig.Touch("intro.gif");  // someone else's file, made after the round's check
        rig.engine.RequestCancel();
      }
    };
    ExportReport r = rig.engine.Run();
    EXPECT_TRUE(r.cancelled);
    ASSERT_EQ(rig.caller.questions.size(), 1u);
    if (answer == OverwriteAnswer::kNo) {
      EXPECT_EQ(rig.Content("intro.gif"), "old");
      EXPECT_TRUE(r.files.empty());
    } else {
      DecodedGif g = DecodeGif(ReadBytes(rig.File("intro.gif")));
      ASSERT_TRUE(g.ok) << g.error;
      EXPECT_EQ(g.frames.size(), 3u);  // the rounds before the cancel
      EXPECT_EQ(r.files, std::vector<std::string>{rig.File("intro.gif")});
    }
  }
}

// --- Every picture's time kept --------------------------------------------------------

// A rectangle that holds still for its first four pictures of 0.1 s, then moves:
// the pictures that show nothing new vanish, but their time stays with the picture
// before them, so the ten pictures last exactly 1 s in every quality.
TEST(RealGifTime, HeldStillMovieLastsItsPicturesTimesTheDelay) {
  for (GifQuality q : {GifQuality::kGeneral, GifQuality::kGood, GifQuality::kBest}) {
    SCOPED_TRACE(static_cast<int>(q));
    Rig rig(11, "held.swf", fw::exporter::RealGifFactory());
    rig.Area(0, 10, 1);
    rig.Format(kAnimatedGif);
    rig.caller.settings.output_width = 40;
    rig.caller.settings.output_height = 30;
    rig.caller.settings.settings.gif_quality = q;
    rig.caller.settings.settings.gif_delay = "0.1";
    rig.steps.painter = [](QImage& img, int32_t frame) {
      const int at = 3 + 3 * std::max(0, frame - 3);
      for (int y = 0; y < img.height(); ++y)
        for (int x = 0; x < img.width(); ++x)
          img.setPixel(x, y, (x >= at && x < at + 8 && y >= 10 && y < 20) ? qRgb(200, 30, 30) : qRgb(250, 250, 250));
    };
    ExportReport r = rig.engine.Run();
    ASSERT_EQ(r.pictures, 10);
    DecodedGif g = DecodeGif(ReadBytes(rig.File("held.gif")));
    ASSERT_TRUE(g.ok) << g.error;
    // Frames 1 to 3 repeat frame 0: seven frames, the first showing for 0.4 s.
    ASSERT_EQ(g.frames.size(), 7u);
    int total = 0;
    for (const DecodedFrame& f : g.frames) total += f.delay_cs;
    EXPECT_EQ(total, 100);
    EXPECT_EQ(g.frames[0].delay_cs, 40);
    EXPECT_TRUE(g.frames[0].has_loop);
  }
}

// --- Work files -------------------------------------------------------------------------

namespace {

// A dark-edged disc rolling over a sky and a ground, anti-aliased: a cartoon.
QImage Cartoon(int frame) {
  QImage img(160, 120, QImage::Format_RGB888);
  for (int y = 0; y < img.height(); ++y)
    for (int x = 0; x < img.width(); ++x) {
      const double dx = x - 20 - frame * 2.3, dy = y - 60, d = std::sqrt(dx * dx + dy * dy);
      QRgb c = y > 90 ? qRgb(51, 153, 51) : qRgb(102, 204, 255);
      if (d < 18) c = qRgb(255, 204, 0);
      if (d >= 16 && d < 18) c = qRgb(0, 0, 0);
      if (d >= 18 && d < 19) c = qRgb(120, 160, 200);  // the edge, half covered
      img.setPixel(x, y, c);
    }
  return img;
}

// Each picture a bit more of a many-coloured gradient: a wipe.
QImage Wipe(int frame) {
  QImage img(160, 120, QImage::Format_RGB888);
  img.fill(Qt::white);
  for (int y = 0; y < img.height(); ++y)
    for (int x = 0; x < std::min(img.width(), frame * 4); ++x) img.setPixel(x, y, qRgb(x, y * 2, (x + y) & 255));
  return img;
}

}  // namespace

struct WorkCase {
  const char* name;
  QImage (*picture)(int);
  GifQuality quality;
};

class WorkFiles : public ::testing::TestWithParam<WorkCase> {};

// The work files of the frames, at their largest, take no more room on disk than the
// GIF made from them. ("Best" also keeps its pictures whole until its palette is
// made, which takes more.)
TEST_P(WorkFiles, NoLargerThanTheGif) {
  const WorkCase& c = GetParam();
  QTemporaryDir dir;
  auto gif = fw::exporter::RealGifFactory()(c.quality);
  gif->SetWorkFolder(dir.path().toStdString());
  auto add = [&](const QImage& picture) {
    const int32_t i = gif->AppendFrame(picture);
    if (i == 0) gif->AddLoopExtension(i);
    gif->AddDelayExtension(i, 10);
  };
  for (int i = 0; i < 40; ++i) {
    if (c.quality == GifQuality::kBest) {
      gif->AddFilmPicture(c.picture(i));
    } else {
      add(c.picture(i));
    }
  }
  if (c.quality == GifQuality::kBest) {
    ASSERT_TRUE(gif->ReduceFilm({}, add));
  }
  gif->CompactFrames();
  if (c.quality != GifQuality::kBest) gif->UnifyColorTables();
  const std::string path = dir.path().toStdString() + "/out.gif";
  ASSERT_TRUE(gif->WriteToFile(path, [] { return false; }));
  EXPECT_GT(gif->WorkFileBytes(), 0u);
  EXPECT_LE(gif->WorkFileBytes(), std::filesystem::file_size(path));
  // Nothing of them is left beside the GIF.
  std::vector<std::string> entries;
  for (const auto& e : std::filesystem::directory_iterator(dir.path().toStdString()))
    entries.push_back(e.path().filename().string());
  EXPECT_EQ(entries, std::vector<std::string>{"out.gif"});
}

INSTANTIATE_TEST_SUITE_P(Films, WorkFiles,
                         ::testing::Values(WorkCase{"cartoon_general", Cartoon, GifQuality::kGeneral},
                                           WorkCase{"cartoon_good", Cartoon, GifQuality::kGood},
                                           WorkCase{"wipe_general", Wipe, GifQuality::kGeneral},
                                           WorkCase{"wipe_good", Wipe, GifQuality::kGood}),
                         [](const auto& info) { return std::string(info.param.name); });

namespace {

// The real GIF, telling where its work files go.
class WorkFolderSeen : public AnimatedGif {
 public:
  WorkFolderSeen(std::unique_ptr<AnimatedGif> real, std::string& seen) : real_(std::move(real)), seen_(seen) {}
  void SetWorkFolder(const std::string& f) override {
    seen_ = f;
    real_->SetWorkFolder(f);
  }
  int32_t AppendFrame(const QImage& p) override { return real_->AppendFrame(p); }
  void AddLoopExtension(int32_t f) override { real_->AddLoopExtension(f); }
  void AddDelayExtension(int32_t f, uint16_t cs) override { real_->AddDelayExtension(f, cs); }
  void AddFilmPicture(const QImage& p) override { real_->AddFilmPicture(p); }
  int32_t FilmCount() override { return real_->FilmCount(); }
  bool ReduceFilm(const std::function<bool()>& stop, const std::function<void(const QImage&)>& each) override {
    return real_->ReduceFilm(stop, each);
  }
  void CompactFrames() override { real_->CompactFrames(); }
  void UnifyColorTables() override { real_->UnifyColorTables(); }
  int32_t FrameCount() override { return real_->FrameCount(); }
  bool WriteToFile(const std::string& path, const std::function<bool()>& stop) override {
    return real_->WriteToFile(path, stop);
  }

 private:
  std::unique_ptr<AnimatedGif> real_;
  std::string& seen_;
};

struct RoomCase {
  const char* name;
  uint64_t destination, temporary;  // free bytes
  GifQuality quality;
  const char* folder;  // where the work files go; "" when the export is refused
};

}  // namespace

class WorkRoom : public ::testing::TestWithParam<RoomCase> {};

// The work files go where there is more room, the destination or the system's
// temporary folder; when they are not expected to fit there, the export is refused
// before its first picture with the reason, and nothing is written.
TEST_P(WorkRoom, MostRoomOrARefusalWithTheReason) {
  const RoomCase& c = GetParam();
  std::string seen;
  Rig rig(30, "intro.swf", [&](GifQuality q) -> std::unique_ptr<AnimatedGif> {
    return std::make_unique<WorkFolderSeen>(fw::exporter::RealGifFactory()(q), seen);
  });
  rig.Area(0, 29, 1);  // 30 pictures of 40 x 30: 1,200 pixels each
  rig.Format(kAnimatedGif);
  rig.caller.settings.output_width = 40;
  rig.caller.settings.output_height = 30;
  rig.caller.settings.settings.gif_quality = c.quality;
  const std::string temporary = fw::platform::TemporaryFolder();
  rig.engine.SetFreeSpaceProbe([&](const std::string& folder) { return folder == temporary ? c.temporary : c.destination; });
  ExportReport r = rig.engine.Run();
  if (std::string(c.folder).empty()) {
    EXPECT_TRUE(r.refused);
    EXPECT_NE(r.refusal_reason.find("not enough free space for the GIF's work files"), std::string::npos)
        << r.refusal_reason;
    EXPECT_NE(r.refusal_reason.find(" MB needed, "), std::string::npos) << r.refusal_reason;
    EXPECT_TRUE(seen.empty());
    EXPECT_EQ(rig.steps.grabs, 0);
    EXPECT_FALSE(std::filesystem::exists(rig.File("intro.gif")));
    return;
  }
  EXPECT_FALSE(r.refused) << r.refusal_reason;
  EXPECT_EQ(seen, std::string(c.folder) == "temporary" ? temporary : rig.dir);
  EXPECT_TRUE(std::filesystem::exists(rig.File("intro.gif")));
}

// 30 pictures of 1,200 pixels: 2,250 bytes expected for the frames, 9,000 with the
// film of "Best".
INSTANTIATE_TEST_SUITE_P(
    Cases, WorkRoom,
    ::testing::Values(RoomCase{"destination_roomier", 1u << 30, 1u << 20, GifQuality::kGeneral, "destination"},
                      RoomCase{"temporary_roomier", 1u << 20, 1u << 30, GifQuality::kGood, "temporary"},
                      RoomCase{"equal_stays_at_destination", 1u << 20, 1u << 20, GifQuality::kBest, "destination"},
                      RoomCase{"unknown_room_is_taken", UINT64_MAX, 0, GifQuality::kGeneral, "destination"},
                      RoomCase{"no_room_anywhere", 1000, 2000, GifQuality::kGeneral, ""},
                      RoomCase{"best_needs_room_for_its_film", 4000, 5000, GifQuality::kBest, ""}),
    [](const auto& info) { return std::string(info.param.name); });
