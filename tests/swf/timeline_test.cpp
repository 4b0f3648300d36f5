// Display lists, timelines, frame actions and the deterministic frame rule: frame n
// reached by going to it equals frame n reached by playing, nested sprites included.
#include <gtest/gtest.h>

#include "tests/swf/swf_test_util.h"

namespace fwtest {
namespace {

using fw::swf::Player;

constexpr int kPx = 20;  // twips per pixel

// A 100x100 movie; shape 1 red, 2 green, 3 blue squares of 20 px.
MovieBuilder Base(int frames_hint = 0) {
  (void)frames_hint;
  MovieBuilder mb;
  mb.size_px(100, 100);
  mb.tags().background(255, 255, 255);
  mb.tags().define_shape(1, SolidSquare(20 * kPx, {255, 0, 0, 255}));
  mb.tags().define_shape(2, SolidSquare(20 * kPx, {0, 255, 0, 255}));
  mb.tags().define_shape(3, SolidSquare(20 * kPx, {0, 0, 255, 255}));
  return mb;
}

Matrix At(int x_px, int y_px) { return Matrix::translate(x_px * kPx, y_px * kPx); }

TEST(SwfTimeline, PlaceMoveReplaceAndRemove) {
  MovieBuilder mb = Base();
  TagStream& t = mb.tags();
  t.place({.depth = 1, .character = 1, .matrix = At(0, 0)});
  t.place({.depth = 2, .character = 2, .matrix = At(50, 50)});
  t.show_frame();  // 0: red at 0,0; green at 50,50
  t.place({.depth = 1, .move = true, .matrix = At(50, 0)});
  t.show_frame();  // 1: red moved to 50,0
  t.place({.depth = 1, .character = 3, .move = true});
  t.show_frame();  // 2: blue replaces red, keeping its place
  t.remove(2);
  t.show_frame();  // 3: green gone
  t.end();
  auto m = LoadMovie(mb.build());
  ASSERT_TRUE(m);
  Player p(m);
  struct Expect {
    int frame, x, y;
    uint32_t rgb;
  } cases[] = {
      {0, 5, 5, 0xff0000}, {0, 55, 55, 0x00ff00}, {0, 55, 5, 0xffffff}, {1, 5, 5, 0xffffff},
      {1, 55, 5, 0xff0000}, {2, 55, 5, 0x0000ff}, {2, 55, 55, 0x00ff00}, {3, 55, 55, 0xffffff},
      {3, 55, 5, 0x0000ff},
  };
  for (const Expect& e : cases) {
    p.GotoFrame(e.frame);
    EXPECT_EQ(p.CurrentFrame(), e.frame);
    QImage img = RenderPlayer(p, 100, 100);
    SCOPED_TRACE("frame " + std::to_string(e.frame));
    EXPECT_PIXEL(img, e.x, e.y, e.rgb, 0);
  }
}

TEST(SwfTimeline, DepthOrderDecidesWhatIsOnTop) {
  MovieBuilder mb = Base();
  mb.tags().place({.depth = 5, .character = 1, .matrix = At(10, 10)});
  mb.tags().place({.depth = 2, .character = 2, .matrix = At(20, 20)});
  mb.tags().show_frame().end();
  auto m = LoadMovie(mb.build());
  Player p(m);
  QImage img = RenderPlayer(p, 100, 100);
  EXPECT_PIXEL(img, 25, 25, 0xff0000u, 0);  // depth 5 over depth 2
  EXPECT_PIXEL(img, 35, 35, 0x00ff00u, 0);
}

// Sprite 10: 4 frames, moving a blue square one step right each frame, stop in its
// frame 2 (0-based) when `stops`.
TagStream WalkingSprite(bool stops) {
  TagStream s;
  for (int f = 0; f < 4; ++f) {
    if (f == 0)
      s.place({.depth = 1, .character = 3, .matrix = At(0, 0)});
    else
      s.place({.depth = 1, .move = true, .matrix = At(20 * f, 0)});
    if (stops && f == 2) s.do_action({act_stop()});
    s.show_frame();
  }
  s.end();
  return s;
}

int BlueColumn(const QImage& img, int y) {
  for (int x = 0; x < img.width(); x += 20)
    if (Rgb(img, x + 5, y) == 0x0000ffu) return x / 20;
  return -1;
}

TEST(SwfTimeline, NestedSpriteGoingToAFrameEqualsPlayingToIt) {
  for (bool stops : {false, true}) {
    SCOPED_TRACE(stops ? "sprite stops at its frame 2" : "sprite loops");
    MovieBuilder mb = Base();
    mb.tags().define_sprite(10, WalkingSprite(stops));
    mb.tags().show_frame();                                          // 0
    mb.tags().place({.depth = 1, .character = 10, .matrix = At(0, 40)});
    for (int i = 1; i < 9; ++i) mb.tags().show_frame();               // 1..8
    mb.tags().end();
    auto m = LoadMovie(mb.build());
    ASSERT_TRUE(m);
    Player played(m);
    played.BeginPlay();
    for (int n = 0; n < 9; ++n) {
      if (n > 0) played.Tick();
      ASSERT_EQ(played.CurrentFrame(), n);
      QImage a = RenderPlayer(played, 100, 100);
      Player jumped(m);
      jumped.GotoFrame(n);
      QImage b = RenderPlayer(jumped, 100, 100);
      EXPECT_EQ(a, b) << "root frame " << n;
      // Placed in root frame 1, the sprite is at its frame n - 1 (looping, or held).
      int expect = n == 0 ? -1 : stops ? std::min(n - 1, 2) : (n - 1) % 4;
      EXPECT_EQ(BlueColumn(b, 45), expect) << "root frame " << n;
    }
    // Jumping about in any order gives the same pictures.
    Player p(m);
    for (int n : {8, 3, 7, 0, 5, 5, 2, 8}) {
      p.GotoFrame(n);
      Player fresh(m);
      fresh.GotoFrame(n);
      EXPECT_EQ(RenderPlayer(p, 100, 100), RenderPlayer(fresh, 100, 100)) << "frame " << n;
    }
  }
}

TEST(SwfTimeline, SpritesKeepPlayingWhileTheRootIsStopped) {
  MovieBuilder mb = Base();
  mb.tags().define_sprite(10, WalkingSprite(false));
  mb.tags().place({.depth = 1, .character = 10, .matrix = At(0, 40)});
  mb.tags().do_action({act_stop()});
  mb.tags().show_frame().show_frame().end();
  auto m = LoadMovie(mb.build());
  Player p(m);
  p.BeginPlay();
  for (int i = 0; i < 6; ++i) p.Tick();
  EXPECT_EQ(p.CurrentFrame(), 0);
  EXPECT_FALSE(p.RootPlaying());
  EXPECT_EQ(BlueColumn(RenderPlayer(p, 100, 100), 45), 6 % 4);
}

// Root: frame 0 plays on; each later frame holds one action; labels on frames.
TEST(SwfTimeline, FrameActionsActWhilePlayingOnly) {
  struct Case {
    const char* name;
    TagStream::Action action;
    int ticks;           // frame periods played (the first shows frame 0)
    int frame_after;     // root frame then
    bool still_playing;
  };
  // Frame 2 carries the action; the movie has 6 frames labelled "f0".."f5".
  const Case cases[] = {
      {"stop", act_stop(), 5, 2, false},
      {"play", act_play(), 4, 3, true},
      {"goto frame 4", act_goto_frame(4), 3, 4, true},
      {"goto frame 0 loops", act_goto_frame(0), 4, 1, true},
      {"goto label", act_goto_label("f5"), 3, 5, true},
      {"goto unknown label", act_goto_label("nope"), 4, 3, true},
      {"next frame", act_next_frame(), 5, 3, false},
      {"previous frame", act_prev_frame(), 5, 1, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    MovieBuilder mb = Base();
    for (int f = 0; f < 6; ++f) {
      mb.tags().frame_label("f" + std::to_string(f));
      if (f == 2) mb.tags().do_action({c.action});
      mb.tags().show_frame();
    }
    mb.tags().end();
    auto m = LoadMovie(mb.build());
    ASSERT_TRUE(m);
    Player p(m);
    p.BeginPlay();
    for (int i = 1; i < c.ticks; ++i) p.Tick();
    EXPECT_EQ(p.CurrentFrame(), c.frame_after);
    EXPECT_EQ(p.RootPlaying(), c.still_playing);
    // Going to the frame does not follow the action.
    p.GotoFrame(2);
    EXPECT_EQ(p.CurrentFrame(), 2);
    p.GotoFrame(3);
    EXPECT_EQ(p.CurrentFrame(), 3);
  }
}

TEST(SwfTimeline, TheRootLoopsAtItsEndWhilePlaying) {
  MovieBuilder mb = Base();
  mb.tags().place({.depth = 1, .character = 1, .matrix = At(0, 0)});
  mb.tags().show_frame();
  mb.tags().place({.depth = 1, .move = true, .matrix = At(40, 0)});
  mb.tags().show_frame().show_frame().end();
  auto m = LoadMovie(mb.build());
  Player p(m);
  p.BeginPlay();
  std::vector<int> seen;
  for (int i = 0; i < 7; ++i) {
    if (i) p.Tick();
    seen.push_back(p.CurrentFrame());
  }
  EXPECT_EQ(seen, (std::vector<int>{0, 1, 2, 0, 1, 2, 0}));
  QImage img = RenderPlayer(p, 100, 100);
  EXPECT_PIXEL(img, 5, 5, 0xff0000u, 0);  // back at its first place after the loop
}

TEST(SwfTimeline, GotoFrameClampsAndSnapshotsKeepItExact) {
  MovieBuilder mb = Base();
  mb.tags().define_sprite(10, WalkingSprite(false));
  mb.tags().place({.depth = 1, .character = 10, .matrix = At(0, 40)});
  for (int i = 0; i < 200; ++i) {
    mb.tags().place({.depth = 2, .character = 1, .move = i > 0, .matrix = At(i % 80, 0)});
    mb.tags().show_frame();
  }
  mb.tags().end();
  auto m = LoadMovie(mb.build());
  Player with(m), without(m);
  with.SetSnapshotInterval(8);
  without.SetSnapshotInterval(0);
  with.GotoFrame(199);
  EXPECT_GT(with.SnapshotCount(), 10u);
  for (int n : {150, 17, 199, 64, 63, 0, 120}) {
    with.GotoFrame(n);
    without.GotoFrame(n);
    EXPECT_EQ(RenderPlayer(with, 100, 100), RenderPlayer(without, 100, 100)) << n;
  }
  with.GotoFrame(100000);
  EXPECT_EQ(with.CurrentFrame(), 199);
  with.GotoFrame(-5);
  EXPECT_EQ(with.CurrentFrame(), 0);
}

// PlaceObject3 with a filter list, a blend mode, the cache flag and the visible flag.
Bytes PlaceObject3(uint16_t depth, uint16_t character, bool visible) {
  BitWriter w;
  w.u8(0x02);                       // has character
  w.u8(0x01 | 0x02 | 0x04 | 0x20);  // filters, blend mode, cache, visible
  w.u16(depth);
  w.u16(character);
  w.u8(1);  // one filter: blur
  w.u8(1);
  for (int i = 0; i < 9; ++i) w.u8(static_cast<uint8_t>(i + 1));
  w.u8(3);  // blend mode
  w.u8(1);  // cache as bitmap
  w.u8(visible ? 1 : 0);
  return w.take();
}

TEST(SwfTimeline, PlaceObject3ExtrasAreKept) {
  MovieBuilder mb = Base();
  mb.tags().tag(70, PlaceObject3(1, 1, true));
  mb.tags().tag(70, PlaceObject3(2, 2, false));
  mb.tags().show_frame().end();
  auto m = LoadMovie(mb.build());
  ASSERT_TRUE(m);
  const auto cmds = m->root.frames[0].cmds.All();
  ASSERT_EQ(cmds.size(), 2u);
  EXPECT_EQ(cmds[0].blend_mode, 3);
  EXPECT_EQ(cmds[0].cache_as_bitmap, true);
  EXPECT_EQ(cmds[0].filters, (std::vector<uint8_t>{1, 1, 1, 2, 3, 4, 5, 6, 7, 8, 9}));
  EXPECT_EQ(cmds[1].visible, false);
  Player p(m);
  ASSERT_EQ(p.root().children.size(), 2u);
  EXPECT_EQ(p.root().children[0].blend_mode, 3);
  EXPECT_TRUE(p.root().children[0].cache_as_bitmap);
  EXPECT_EQ(p.root().children[0].filters.size(), 11u);
  QImage img = RenderPlayer(p, 100, 100);
  // Depth 1 shows, multiplied onto white and blurred far (its filter list asks for a
  // blur of 255 px): faintly red. Depth 2 (green) is hidden.
  const QRgb px = img.pixel(5, 5);
  EXPECT_EQ(qRed(px), 255);
  EXPECT_LT(qGreen(px), 255);
  EXPECT_EQ(qGreen(px), qBlue(px));
}

TEST(SwfTimeline, PlayersAreIndependent) {
  MovieBuilder mb = Base();
  mb.tags().place({.depth = 1, .character = 1, .matrix = At(0, 0)});
  mb.tags().show_frame();
  mb.tags().remove(1);
  mb.tags().show_frame().end();
  auto m = LoadMovie(mb.build());
  Player a(m), b(m);
  a.GotoFrame(1);
  EXPECT_EQ(b.CurrentFrame(), 0);
  EXPECT_PIXEL(RenderPlayer(b, 100, 100), 5, 5, 0xff0000u, 0);
  EXPECT_PIXEL(RenderPlayer(a, 100, 100), 5, 5, 0xffffffu, 0);
}

}  // namespace
}  // namespace fwtest
