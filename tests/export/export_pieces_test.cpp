// The engine on its real pieces (player, work image, writers, animated GIF) for what
// only they show: the pictures are the movie's frames at the output size, the
// colour effect reaches them, and one work image serves export after export.
#include <gtest/gtest.h>

#include <QImage>

#include "app/export/export_pieces.h"
#include "tests/export/export_fakes.h"
#include "tests/gif/gif_decode.h"
#include "tests/support/swf_builder.h"

using namespace fwtest;
using namespace fw::exporter;

namespace {

constexpr int kTw = 20;

// 5 frames, 40 x 30: a red square steps right 8 pixels a frame over a
// blue-to-yellow gradient of many colours.
Bytes SquareMovie() {
  MovieBuilder movie;
  movie.size_px(40, 30).frame_rate(12);
  TagStream& t = movie.tags();
  t.background(255, 255, 255);
  for (int i = 0; i < 40; ++i) {
    ShapeBuilder col;
    col.set_styles(-1, col.add_solid_fill({static_cast<uint8_t>(i * 6), static_cast<uint8_t>(i * 6),
                                           static_cast<uint8_t>(255 - i * 6), 255}), -1);
    col.rect(i * kTw, 0, kTw, 30 * kTw);
    t.define_shape(static_cast<uint16_t>(100 + i), col);
    Place p;
    p.depth = static_cast<uint16_t>(1 + i);
    p.character = static_cast<uint16_t>(100 + i);
    t.place(p);
  }
  ShapeBuilder sq;
  sq.set_styles(-1, sq.add_solid_fill({255, 0, 0, 255}), -1);
  sq.rect(0, 10 * kTw, 8 * kTw, 8 * kTw);
  t.define_shape(1, sq);
  for (int f = 0; f < 5; ++f) {
    Place p;
    p.depth = 60;
    p.move = f > 0;
    if (f == 0) p.character = 1;
    p.matrix = Matrix::translate(f * 8 * kTw, 0);
    t.place(p);
    t.show_frame();
  }
  t.end();
  return movie.build();
}

struct RealRig {
  QTemporaryDir tmp;
  std::string dir = tmp.path().toStdString();
  fw::movie::FlashPlayerCore player;
  fw::processing::WorkImage image;
  RenderPlayer render{player};
  WorkImageSteps steps{player, image};
  FakePlayer unused{1};
  ScriptedCaller caller{unused};
  fw::movie::MovieState movie;
  BatchExport engine{movie, render, steps, RealGifFactory(), caller};

  RealRig() {
    movie.movie_path = dir + "/sq.swf";
    write_file(movie.movie_path, SquareMovie());
    player.SetMovie(QString::fromStdString(movie.movie_path));
    movie.movie_width = 40, movie.movie_height = 30;
    movie.end_frame = movie.max_frame = movie.last_frame = player.TotalFrames() - 1;
    caller.settings.output_width = 40, caller.settings.output_height = 30;
    caller.answers = {OverwriteAnswer::kYesToAll};
  }
  void Rewind() {
    player.GotoFrame(0);
    player.StopPlay();
  }
};

}  // namespace

TEST(RealPieces, StillsShowTheSampledFramesAtTheOutputSize) {
  RealRig rig;
  ASSERT_EQ(rig.player.TotalFrames(), 5);
  rig.caller.settings.settings.output_format = kPng;
  rig.caller.settings.output_width = 80;  // twice the movie: drawn large, then resampled once
  rig.caller.settings.output_height = 60;
  rig.caller.settings.step = 2;
  rig.Rewind();
  ExportReport r = rig.engine.Run();
  ASSERT_EQ(r.files.size(), 2u);  // Round(4 / 2): frames 0 and 2
  for (int i = 0; i < 2; ++i) {
    QImage img(QString::fromStdString(r.files[i]));
    ASSERT_EQ(img.size(), QSize(80, 60));
    const int x = (i * 2 * 8 + 4) * 2;  // the square's middle
    EXPECT_EQ(img.pixel(x, 28), qRgb(255, 0, 0)) << "picture " << i;
  }
}

TEST(RealPieces, EffectReachesEveryPicture) {
  RealRig rig;
  rig.caller.settings.settings.output_format = kBmp;
  rig.caller.settings.colour_effect = "Invert";
  rig.caller.settings.step = 4;
  rig.Rewind();
  ExportReport r = rig.engine.Run();
  ASSERT_EQ(r.files.size(), 1u);
  QImage img(QString::fromStdString(r.files[0]));
  EXPECT_EQ(img.pixel(4, 14), qRgb(0, 255, 255));  // the red square, inverted
}

// A black-and-white BMP export leaves 1-bit parameters in the work image; the next
// "Best" animation still gets its full palette.
TEST(RealPieces, BestAfterBlackAndWhiteBmpKeepsItsColours) {
  RealRig rig;
  rig.caller.settings.settings.output_format = kBmp;
  rig.caller.settings.settings.bmp_colors = BmpColors::kBlackWhite;
  rig.Rewind();
  ASSERT_EQ(rig.engine.Run().files.size(), 4u);
  rig.caller.settings.settings.output_format = kAnimatedGif;
  rig.Rewind();
  ExportReport r = rig.engine.Run();
  ASSERT_EQ(r.files.size(), 1u);
  std::string bytes = Slurp(r.files[0]);
  DecodedGif g = DecodeGif(std::vector<uint8_t>(bytes.begin(), bytes.end()));
  ASSERT_TRUE(g.ok) << g.error;
  ASSERT_EQ(g.frames.size(), 4u);
  std::set<std::tuple<int, int, int>> colours;
  const DecodedFrame& f = g.frames[0];
  const auto& table = f.local_colors.empty() ? g.global_colors : f.local_colors;
  for (uint8_t i : f.indexes) colours.insert({table[i].r, table[i].g, table[i].b});
  EXPECT_GT(colours.size(), 30u);
}

// Timed mode on the real player: the movie plays on between pictures by the
// caller's clock, 60 ms each.
TEST(RealPieces, TimedPicturesFollowThePlayingMovie) {
  RealRig rig;
  rig.caller.settings.settings.output_format = kPng;
  rig.caller.settings.special_mode = true;
  rig.caller.settings.timed_count = 3;
  struct Clock : ScriptedCaller {
    using ScriptedCaller::ScriptedCaller;
    fw::movie::FlashPlayerCore* player = nullptr;
    void Wait(int32_t ms) override { player->AdvanceClock(ms); }
  };
  Clock clock(rig.unused);
  clock.settings = rig.caller.settings;
  clock.player = &rig.player;
  BatchExport engine(rig.movie, rig.render, rig.steps, RealGifFactory(), clock);
  rig.Rewind();
  ExportReport r = engine.Run();
  ASSERT_EQ(r.files.size(), 3u);
  EXPECT_TRUE(rig.player.IsPlaying());
  // 12 frames a second: 60 ms is under one frame period, 120 ms over one.
  EXPECT_EQ(QImage(QString::fromStdString(r.files[0])).pixel(4, 14), qRgb(255, 0, 0));
  EXPECT_EQ(QImage(QString::fromStdString(r.files[2])).pixel(12, 14), qRgb(255, 0, 0));
}
