// The widget-free player operations the program drives: loading, readiness, frame
// operations, playing on a steppable clock, background and scale mode.
#include <gtest/gtest.h>

#include <QDir>
#include <QTemporaryDir>
#include <filesystem>
#include <vector>

#include "app/movie/flash_player.h"
#include "tests/swf/swf_test_util.h"

namespace fwtest {
namespace {

using fw::movie::FlashPlayerCore;

constexpr int kPx = 20;

// 200x100 movie at 10 fps, 5 frames: a red square walking right 20 px per frame
// over a dark blue background; frame 3 stops the root when played.
std::string WriteWalker(const QTemporaryDir& dir) {
  MovieBuilder mb;
  mb.size_px(200, 100).frame_rate(10);
  mb.tags().background(0, 0, 80);
  mb.tags().define_shape(1, SolidSquare(20 * kPx, {255, 0, 0, 255}));
  for (int f = 0; f < 5; ++f) {
    mb.tags().place({.depth = 1, .character = 1, .move = f > 0, .matrix = Matrix::translate(f * 20 * kPx, 40 * kPx)});
    if (f == 3) mb.tags().do_action({act_stop()});
    mb.tags().show_frame();
  }
  mb.tags().end();
  std::string path = dir.filePath("walker.swf").toStdString();
  mb.write(path);
  return path;
}

int RedColumn(const QImage& img) {
  for (int f = 0; f < 10; ++f)
    if (Rgb(img, f * 20 + 10, 50) == 0xff0000u) return f;
  return -1;
}

TEST(FlashPlayerCore, LoadsAndReportsAtOnce) {
  QTemporaryDir dir;
  FlashPlayerCore p;
  EXPECT_NE(p.ReadyState(), 4);
  EXPECT_EQ(p.TotalFrames(), 0);
  p.SetMovie(QString::fromStdString(WriteWalker(dir)));
  EXPECT_EQ(p.ReadyState(), 4);
  EXPECT_EQ(p.TotalFrames(), 5);
  EXPECT_EQ(p.CurrentFrame(), 0);
  EXPECT_FALSE(p.IsPlaying());
  EXPECT_DOUBLE_EQ(p.FrameRate(), 10);
}

// A name that is not UTF-8 (Latin-1 "café") is opened as the bytes it is: as text
// it would name another file.
TEST(FlashPlayerCore, LoadsAFileNamedInBytesThatAreNotUtf8) {
  QTemporaryDir dir;
  const std::string latin1 = dir.path().toStdString() + "/caf\xe9.swf";
  std::filesystem::rename(WriteWalker(dir), latin1);
  FlashPlayerCore p;
  p.SetMovieFile(latin1);
  EXPECT_EQ(p.ReadyState(), 4) << p.LoadError();
  EXPECT_EQ(p.TotalFrames(), 5);
  std::filesystem::remove(latin1);  // which the temporary folder could not name
}

TEST(FlashPlayerCore, WhatIsNotAMovieIsNotReady) {
  QTemporaryDir dir;
  const QString text = dir.filePath("notes.swf"), missing = dir.filePath("missing.swf");
  write_file(text.toStdString(), Bytes{'h', 'e', 'l', 'l', 'o', ' ', 'w', 'o', 'r', 'l', 'd'});
  for (const QString& path : {text, missing, QString()}) {
    FlashPlayerCore p;
    p.SetMovie(QString::fromStdString(WriteWalker(dir)));
    p.SetMovie(path);
    EXPECT_NE(p.ReadyState(), 4) << path.toStdString();
    EXPECT_EQ(p.TotalFrames(), 0);
    EXPECT_FALSE(p.LoadError().empty());
    // Every operation is harmless without a movie.
    p.Play();
    p.Tick();
    p.GotoFrame(3);
    p.Back();
    p.Forward();
    EXPECT_EQ(p.CurrentFrame(), 0);
    EXPECT_FALSE(p.IsPlaying());
    QImage img = p.Grab(QSize(20, 10));
    EXPECT_EQ(img.size(), QSize(20, 10));
  }
}

TEST(FlashPlayerCore, FrameOperations) {
  QTemporaryDir dir;
  FlashPlayerCore p;
  p.SetMovie(QString::fromStdString(WriteWalker(dir)));
  p.SetSize(QSize(200, 100));
  p.GotoFrame(2);
  EXPECT_EQ(p.CurrentFrame(), 2);
  EXPECT_EQ(RedColumn(p.Grab()), 2);
  p.Forward();
  EXPECT_EQ(p.CurrentFrame(), 3);
  p.Forward();
  p.Forward();
  EXPECT_EQ(p.CurrentFrame(), 4);  // stays on the last frame
  p.Back();
  EXPECT_EQ(p.CurrentFrame(), 3);
  EXPECT_EQ(RedColumn(p.Grab()), 3);
  p.GotoFrame(99);
  EXPECT_EQ(p.CurrentFrame(), 4);
  p.GotoFrame(0);
  p.Back();
  EXPECT_EQ(p.CurrentFrame(), 0);
}

TEST(FlashPlayerCore, PlaysOnTheClockAndHonoursStopActions) {
  QTemporaryDir dir;
  FlashPlayerCore p;
  p.SetMovie(QString::fromStdString(WriteWalker(dir)));
  p.AdvanceClock(500);  // not playing: nothing moves
  EXPECT_EQ(p.CurrentFrame(), 0);
  p.Play();
  EXPECT_TRUE(p.IsPlaying());
  p.AdvanceClock(99);  // less than one period of 100 ms
  EXPECT_EQ(p.CurrentFrame(), 0);
  p.AdvanceClock(1);
  EXPECT_EQ(p.CurrentFrame(), 1);
  p.AdvanceClock(230);
  EXPECT_EQ(p.CurrentFrame(), 3);  // frame 3 stops the movie
  EXPECT_FALSE(p.IsPlaying());
  p.AdvanceClock(1000);
  EXPECT_EQ(p.CurrentFrame(), 3);
  p.Play();  // plays on past the stop
  p.Tick();
  EXPECT_EQ(p.CurrentFrame(), 4);
  p.Tick();
  EXPECT_EQ(p.CurrentFrame(), 0);  // loops
  p.StopPlay();
  EXPECT_FALSE(p.IsPlaying());
  p.Tick();
  EXPECT_EQ(p.CurrentFrame(), 0);
  p.Play();
  p.Stop();
  p.AdvanceClock(1000);
  EXPECT_EQ(p.CurrentFrame(), 0);
}

TEST(FlashPlayerCore, BackgroundAndShowAll) {
  QTemporaryDir dir;
  FlashPlayerCore p;
  p.SetMovie(QString::fromStdString(WriteWalker(dir)));
  p.SetBackgroundColor(-1);
  p.SetBGColor("0");
  p.SetScaleMode(0);
  // 200x100 into 100x100: half size, centred vertically; the bands above and below
  // show the movie's background too.
  QImage img = p.Grab(QSize(100, 100));
  EXPECT_PIXEL(img, 5, 2, 0x000050u, 0);
  EXPECT_PIXEL(img, 95, 97, 0x000050u, 0);
  EXPECT_PIXEL(img, 5, 50, 0xff0000u, 0);  // the square: 10x10 at (0, 45)
  EXPECT_PIXEL(img, 15, 50, 0x000050u, 0);
  // An explicit colour replaces the movie's.
  p.SetBGColor("#00ff00");
  EXPECT_PIXEL(p.Grab(QSize(100, 100)), 50, 5, 0x00ff00u, 0);
  p.SetBackgroundColor(0x123456);
  EXPECT_PIXEL(p.Grab(QSize(100, 100)), 50, 5, 0x123456u, 0);
  p.SetBackgroundColor(-1);
  p.SetBGColor("0");
  // Zoom 50 doubles the picture around its centre; Zoom 0 resets.
  p.Zoom(50);
  EXPECT_PIXEL(p.Grab(QSize(200, 100)), 5, 50, 0x000050u, 0);
  p.Zoom(0);
  EXPECT_PIXEL(p.Grab(QSize(200, 100)), 5, 50, 0xff0000u, 0);
  // Two players side by side keep their own state.
  FlashPlayerCore q;
  q.SetMovie(p.Movie());
  q.GotoFrame(4);
  EXPECT_EQ(p.CurrentFrame(), 0);
  EXPECT_EQ(q.CurrentFrame(), 4);
}

TEST(FlashPlayerCore, NoBackgroundTagMeansWhite) {
  QTemporaryDir dir;
  MovieBuilder mb;
  mb.size_px(10, 10);
  mb.tags().show_frame().end();
  std::string path = dir.filePath("white.swf").toStdString();
  mb.write(path);
  FlashPlayerCore p;
  p.SetMovie(QString::fromStdString(path));
  EXPECT_PIXEL(p.Grab(QSize(10, 10)), 5, 5, 0xffffffu, 0);
}

// A copy that takes every change handed on shows what the player shows, however
// the changes mix playing, stops by script, jumps, stepping, zoom and background.
TEST(FlashPlayerCore, ACopyTakingEveryChangeShowsTheSamePictures) {
  QTemporaryDir dir;
  const std::string path = WriteWalker(dir);
  FlashPlayerCore p;
  FlashPlayerCore copy;
  std::vector<FlashPlayerCore::Change> changes;
  p.SetChangeSink([&](FlashPlayerCore::Change c) { changes.push_back(std::move(c)); });
  auto same = [&](const char* after) {
    for (auto& c : changes) c(copy);
    changes.clear();
    EXPECT_EQ(copy.CurrentFrame(), p.CurrentFrame()) << after;
    EXPECT_EQ(copy.IsPlaying(), p.IsPlaying()) << after;
    EXPECT_EQ(copy.Grab(QSize(200, 100)), p.Grab(QSize(200, 100))) << after;
  };
  p.SetMovie(QString::fromStdString(path));
  same("loading");
  p.Play();
  p.AdvanceClock(150);
  same("playing");
  p.AdvanceClock(400);  // frame 3 stops the root
  same("a stop by script");
  p.GotoFrame(1);
  p.Forward();
  p.Forward();
  p.Back();
  same("jumps and steps");
  p.Play();
  p.Tick();
  p.StopPlay();
  same("a tick");
  p.Zoom(50);
  p.SetScaleMode(2);
  p.SetBGColor(QStringLiteral("#00ff00"));
  p.SetBackgroundColor(0x102030);
  same("the view");
  p.SetChangeSink({});
  p.GotoFrame(4);
  EXPECT_TRUE(changes.empty());  // an ended sink hears nothing
}

}  // namespace
}  // namespace fwtest
