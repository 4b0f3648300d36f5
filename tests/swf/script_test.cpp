// Frame scripts (ActionScript 1/2) deciding what plays: small scripts with the
// frame the movie shows after a number of frame periods.
#include <gtest/gtest.h>

#include <functional>

#include "tests/swf/swf_test_util.h"

namespace fwtest {
namespace {

using fw::swf::Player;

// Property indexes of GetProperty.
constexpr int kCurrentFrame = 4, kTotalFrames = 5, kFramesLoaded = 12;

struct ScriptCase {
  const char* name;
  // Writes the movie's root frames (5 of them) and whatever they need.
  std::function<void(TagStream&)> build;
  int ticks;           // frame periods played, the first showing frame 0
  int root_frame;      // where the root then stands (0-based)
  int clip_frame = -1; // where the sprite at depth 1 stands, when it matters
  uint8_t version = 10;
};

// A sprite of 4 frames (id 10), placed at depth 1 as "clip".
void AddClip(TagStream& t) {
  TagStream s;
  for (int f = 0; f < 4; ++f) s.show_frame();
  s.end();
  t.define_sprite(10, s);
  t.place({.depth = 1, .character = 10, .name = std::string("clip")});
}

// Root frames 0..4; `scripts[i]` is the script of frame i (when given).
void Frames(TagStream& t, const std::vector<std::optional<ActionWriter>>& scripts) {
  for (size_t f = 0; f < 5; ++f) {
    if (f < scripts.size() && scripts[f]) t.do_action(*scripts[f]);
    t.show_frame();
  }
}

ActionWriter StopIf(const std::function<void(ActionWriter&)>& condition) {
  ActionWriter a;
  condition(a);
  a.op(0x12).if_true("skip").op(0x07).label("skip");  // Not, If skip, Stop
  return a;
}

const ScriptCase kCases[] = {
    {"stop() under a false if plays on",
     [](TagStream& t) { Frames(t, {StopIf([](ActionWriter& a) { a.set_var("x", 0).get_var("x"); })}); }, 3, 2},
    {"stop() under a true if stops",
     [](TagStream& t) { Frames(t, {StopIf([](ActionWriter& a) { a.set_var("x", 1).get_var("x"); })}); }, 3, 0},
    {"comparison and arithmetic decide",
     [](TagStream& t) {
       // if (3 * 4 - 2 > 9) stop();
       Frames(t, {StopIf([](ActionWriter& a) { a.push_num(3).push_num(4).op(0x0c).push_num(2).op(0x0b).push_num(9).op(0x67); })});
     },
     3, 0},
    {"string concatenation and equality",
     [](TagStream& t) {
       // if ("ab" + "c" == "abc") stop();
       Frames(t, {StopIf([](ActionWriter& a) { a.push_str("ab").push_str("c").op(0x47).push_str("abc").op(0x49); })});
     },
     3, 0},
    {"constant pool strings",
     [](TagStream& t) {
       Frames(t, {StopIf([](ActionWriter& a) {
         a.constant_pool({"v", "yes"}).push_constant(0).push_constant(1).op(0x1d);
         a.push_constant(0).op(0x1c).push_str("yes").op(0x13);
       })});
     },
     3, 0},
    {"preloader: frames loaded equals total, so it goes on",
     [](TagStream& t) {
       // Frame 1: if (_framesloaded < _totalframes) gotoAndPlay(1); else gotoAndStop(4);
       ActionWriter a;
       a.push_str("").push_int(kFramesLoaded).op(0x22).push_str("").push_int(kTotalFrames).op(0x22).op(0x0f);
       a.if_true("wait").goto_frame(3).op(0x07).jump("end");
       a.label("wait").goto_frame(0).op(0x06).label("end");
       Frames(t, {std::nullopt, a});
     },
     3, 3},
    {"a preloader loop on frames loaded does not hang",
     [](TagStream& t) {
       // while (_root._framesloaded < 5) {} ; gotoAndStop(3)
       ActionWriter a;
       a.label("top").get_var("_root._framesloaded").push_num(5).op(0x0f).if_true("top").goto_frame(2).op(0x07);
       Frames(t, {a});
     },
     4, 2},
    {"tellTarget moves the named clip",
     [](TagStream& t) {
       AddClip(t);
       ActionWriter a;
       a.set_target("clip").goto_frame(2).op(0x07).set_target("").op(0x07);
       Frames(t, {a});
     },
     3, 0, 2},
    {"tellTarget with a slash path and SetTarget2",
     [](TagStream& t) {
       AddClip(t);
       ActionWriter a;
       a.push_str("/clip").op(0x20).goto_frame(3).op(0x07).set_target("");
       Frames(t, {a});
     },
     2, 1, 3},
    {"variables by path: _root.clip.x and /clip:x are one variable",
     [](TagStream& t) {
       AddClip(t);
       Frames(t, {StopIf([](ActionWriter& a) {
         a.push_str("_root.clip.x").push_num(7).op(0x1d);
         a.get_var("/clip:x").push_num(7).op(0x0e);
       })});
     },
     3, 0},
    {"clip methods through CallMethod: clip.gotoAndStop(4)",
     [](TagStream& t) {
       AddClip(t);
       ActionWriter a;
       a.push_int(4).push_int(1).get_var("clip").push_str("gotoAndStop").op(0x52).op(0x17).op(0x07);
       Frames(t, {a});
     },
     2, 0, 3},
    {"a function call decides the frame",
     [](TagStream& t) {
       // function twice(n) { return n * 2; }  gotoAndStop(twice(2));
       ActionWriter body;
       body.get_var("n").push_num(2).op(0x0c).op(0x3e);
       ActionWriter a;
       a.define_function("twice", {"n"}, body);
       a.push_num(2).push_int(1).push_str("twice").op(0x3d).op(0x9f, {0});
       Frames(t, {a});
     },
     3, 3},
    {"DefineFunction2 with its parameters in registers",
     [](TagStream& t) {
       ActionWriter body;
       body.push_register(1).push_register(2).op(0x47).op(0x3e);
       ActionWriter a;
       a.define_function("add", {"a", "b"}, body, 2, 3);
       a.push_num(2).push_num(3).push_int(2).push_str("add").op(0x3d).op(0x9f, {0});  // gotoAndStop(add(3, 2))
       Frames(t, {a});
     },
     3, 4},
    {"an array and an object",
     [](TagStream& t) {
       // a = [10, 20, 30]; o = {k: a.length}; if (o.k == 3 && a[1] == 20) stop();
       Frames(t, {StopIf([](ActionWriter& a) {
         a.push_str("a").push_num(30).push_num(20).push_num(10).push_int(3).op(0x42).op(0x1d);
         a.push_str("o").push_str("k").get_var("a").push_str("length").op(0x4e).push_int(1).op(0x43).op(0x1d);
         a.get_var("o").push_str("k").op(0x4e).push_num(3).op(0x49);
         a.get_var("a").push_num(1).op(0x4e).push_num(20).op(0x49).op(0x10);
       })});
     },
     3, 0},
    {"CallFrame runs another frame's script",
     [](TagStream& t) {
       ActionWriter a;
       a.push_str("stopper").op(0x9e);
       ActionWriter stop_script;
       stop_script.op(0x07);
       t.do_action(a).show_frame();
       t.show_frame();
       t.frame_label("stopper");
       t.do_action(stop_script).show_frame();
       t.show_frame().show_frame();
     },
     3, 0},
    {"GotoFrame2 with a label string and play",
     [](TagStream& t) {
       ActionWriter a;
       a.push_str("end").op(0x9f, {0});  // gotoAndStop("end")
       t.do_action(a).show_frame();
       t.show_frame().show_frame();
       t.frame_label("end");
       t.show_frame().show_frame();
     },
     2, 3},
    {"_currentframe counts from 1",
     [](TagStream& t) {
       // frame 2: if (_currentframe == 3) stop();
       Frames(t, {std::nullopt, std::nullopt,
                  StopIf([](ActionWriter& a) { a.push_str("").push_int(kCurrentFrame).op(0x22).push_num(3).op(0x0e); })});
     },
     5, 2},
    {"a runaway loop is stopped by the budget and the movie goes on",
     [](TagStream& t) {
       ActionWriter a;
       a.label("top").jump("top").op(0x07);  // the stop() is never reached
       ActionWriter later;
       later.op(0x07);
       Frames(t, {a, std::nullopt, std::nullopt, later});
     },
     5, 3},
    {"a function calling itself forever is stopped",
     [](TagStream& t) {
       ActionWriter body;
       body.push_int(0).push_str("f").op(0x3d).op(0x3e);
       ActionWriter a;
       a.define_function("f", {}, body).push_int(0).push_str("f").op(0x3d).op(0x17).op(0x07);
       Frames(t, {a});
     },
     3, 2},
    {"a string doubled in a loop is stopped before memory runs out",
     [](TagStream& t) {
       ActionWriter a;
       a.set_var("s", 1);
       a.label("top").push_str("s").get_var("s").get_var("s").op(0x21).op(0x1d).jump("top");
       Frames(t, {a});
     },
     3, 2},
    {"version 4 movies compare with numbers, names without case",
     [](TagStream& t) {
       Frames(t, {StopIf([](ActionWriter& a) { a.set_var("Flag", 1).get_var("FLAG").push_num(1).op(0x0e); })});
     },
     3, 0, -1, 4},
};

TEST(SwfScript, SmallScriptsDecideTheFrame) {
  for (const ScriptCase& c : kCases) {
    SCOPED_TRACE(c.name);
    MovieBuilder mb;
    mb.size_px(100, 100).version(c.version);
    c.build(mb.tags());
    mb.tags().end();
    auto m = LoadMovie(mb.build());
    ASSERT_TRUE(m);
    Player p(m);
    p.BeginPlay();
    for (int t = 1; t < c.ticks; ++t) p.Tick();
    EXPECT_EQ(p.CurrentFrame(), c.root_frame);
    if (c.clip_frame >= 0) {
      ASSERT_FALSE(p.root().children.empty());
      EXPECT_EQ(p.root().children.front().frame, c.clip_frame);
    }
  }
}

// Going to a frame replays the sprites' scripts with their variables, and comes to
// the same picture as playing there, also from a snapshot taken on the way.
TEST(SwfScript, GoingToAFrameKeepsScriptVariablesOfItsOwn) {
  MovieBuilder mb;
  mb.size_px(100, 100).version(6);  // undefined counts as 0 in version 6
  TagStream& t = mb.tags();
  t.define_shape(1, SolidSquare(100 * 20, {255, 0, 0, 255}));
  // Sprite: counts its loops in n; from the third loop on it hides its square.
  TagStream s;
  s.place({.depth = 1, .character = 1});
  ActionWriter count;
  count.push_str("n").get_var("n").op(0x50).op(0x1d);
  count.get_var("n").push_num(3).op(0x0f).if_true("end");
  count.push_str("").push_int(7).push_bool(false).op(0x23);  // _visible = false
  count.label("end");
  s.do_action(count).show_frame();
  s.show_frame();
  s.end();
  t.define_sprite(10, s);
  t.place({.depth = 1, .character = 10, .name = std::string("counter")});
  for (int f = 0; f < 40; ++f) t.show_frame();
  t.end();
  auto m = LoadMovie(mb.build());
  ASSERT_TRUE(m);
  Player played(m);
  played.SetSnapshotInterval(4);
  Player jumped(m);
  jumped.SetSnapshotInterval(4);
  jumped.GotoFrame(39);  // leaves snapshots behind
  for (int n : {1, 3, 4, 5, 9, 20, 6, 2, 0}) {
    jumped.GotoFrame(n);
    played.Rewind();
    played.GotoFrame(0);
    for (int f = 1; f <= n; ++f) played.GotoFrame(f);
    EXPECT_EQ(RenderPlayer(jumped, 20, 20), RenderPlayer(played, 20, 20)) << "frame " << n;
    const uint32_t want = n >= 4 ? 0xffffffu : 0xff0000u;  // loops begin at frames 0, 2, 4, ...
    EXPECT_PIXEL(RenderPlayer(jumped, 20, 20), 10, 10, want, 0) << "frame " << n;
  }
}

}  // namespace
}  // namespace fwtest
