// Scripts that make and change what is drawn: clips made from the library or empty,
// copied, removed and restacked; the drawing API; colour objects; clip events and
// handlers; classes registered for library clips; timers on the movie's clock; the
// root moved as a camera; try/catch and with. Each case is a small movie with the
// colours it shows after a number of frame periods.
#include <gtest/gtest.h>

#include <functional>
#include <variant>

#include "tests/swf/swf_test_util.h"

namespace fwtest {
namespace {

using fw::swf::Player;
using Arg = std::variant<double, std::string>;

// Colours as 0xRRGGBB, the form the pixel checks compare with.
constexpr uint32_t kRed = 0xff0000, kBlue = 0x0000ff, kGreen = 0x00ff00, kWhite = 0xffffff;
constexpr uint32_t kEnterFrame = 1u << 1, kUnload = 1u << 2;

// Pushes call arguments, last first, then their count.
void PushArgs(ActionWriter& a, const std::vector<Arg>& args) {
  // Walking the vector backwards leaves the first argument on top, nearest the call. For example
  // {"box", "b", 1.0} pushes 1, then "b", then "box", and then the count 3.
  for (auto it = args.rbegin(); it != args.rend(); ++it) {
    // A std::string goes in as a string and anything else as a double, so depths and coordinates
    // are pushed as doubles while counts use push_int.
    if (const auto* s = std::get_if<std::string>(&*it))
      a.push_str(*s);
    else
      a.push_num(std::get<double>(*it));
  }
  // The count goes last so the call finds it on top, above the arguments.
  a.push_int(static_cast<int32_t>(args.size()));
}

// obj.method(args...), its result dropped.
ActionWriter& Method(ActionWriter& a, const std::string& obj, const std::string& method, const std::vector<Arg>& args) {
  PushArgs(a, args);
  // Object and method name go above the arguments; the trailing op drops the call's result so the
  // stack is level after each statement.
  return a.get_var(obj).push_str(method).op(0x52).op(0x17);
}

// obj.name = v
ActionWriter& SetMember(ActionWriter& a, const std::string& obj, const std::string& name, double v) {
  // Stack for a member store, bottom up: object, member name, value.
  return a.get_var(obj).push_str(name).push_num(v).op(0x4f);
}

// this._x += step (in a function or handler)
ActionWriter MoveRight(double step, const std::string& who = "this") {
  ActionWriter a;
  // Object and name are pushed twice: the lower pair is where the store goes, and the upper pair
  // is read for the current _x, to which step is added. With who "b" and step 10 this gives b._x =
  // b._x + 10.
  a.get_var(who).push_str("_x").get_var(who).push_str("_x").op(0x4e).push_num(step).op(0x47).op(0x4f);
  return a;
}

// obj.name = function () { body }
ActionWriter& SetHandler(ActionWriter& a, const std::string& obj, const std::string& name, const ActionWriter& body) {
  // Object and member name go first so the function defined next lands above them as the value of
  // the member store.
  a.get_var(obj).push_str(name);
  // The function gets no name; it serves only as the value stored in obj.name.
  a.define_function("", {}, body);
  return a.op(0x4f);
}

// Attaches the library clip exported as id on the root under name at depth. The default "box" is
// the red square of Library.
ActionWriter Attach(const std::string& name, double depth, const std::string& id = "box") {
  ActionWriter a;
  Method(a, "_root", "attachMovie", {id, name, depth});
  return a;
}

// name = new flash.geom.<cls>(args...)
ActionWriter& NewGeom(ActionWriter& a, const std::string& name, const std::string& cls, const std::vector<Arg>& args) {
  a.push_str(name);
  PushArgs(a, args);
  // flash.geom is fetched, cls is read as the method name and called as a constructor with the
  // pushed arguments. The new object is stored in the variable named first.
  return a.get_var("flash").push_str("geom").op(0x4e).push_str(cls).op(0x53).op(0x1d);
}

// obj.method(arg), arg a variable; its result dropped.
ActionWriter& MethodOf(ActionWriter& a, const std::string& obj, const std::string& method, const std::string& arg) {
  // A single argument, read from a variable, so the count is a plain 1.
  return a.get_var(arg).push_int(1).get_var(obj).push_str(method).op(0x52).op(0x17);
}

// if (obj.method(args...)) then
ActionWriter& IfMethod(ActionWriter& a, const std::string& obj, const std::string& method, const std::vector<Arg>& args,
                       const ActionWriter& then) {
  // The counter is static so each call gets a fresh label such as "skip1", "skip2"; two IfMethod
  // calls in one script would otherwise share a label.
  static int n = 0;
  const std::string skip = "skip" + std::to_string(++n);
  PushArgs(a, args);
  // The result is negated so the branch jumps over then when the call returns false.
  a.get_var(obj).push_str(method).op(0x52).op(0x12).if_true(skip);
  // then sits between the branch and its label and runs only when the call returned true.
  return a.append(then).label(skip);
}

// m: an empty clip above the others with a blue square drawn from (20, 20) to (40, 40).
ActionWriter MaskSquare() {
  ActionWriter a;
  // Depth 2 puts the mask above a clip attached at depth 1.
  Method(a, "_root", "createEmptyMovieClip", {"m", 2.0});
  // Colour 255 is 0x0000ff, blue, at alpha 100.
  Method(a, "m", "beginFill", {255.0, 100.0});
  Method(a, "m", "moveTo", {20.0, 20.0});
  Method(a, "m", "lineTo", {40.0, 20.0});
  Method(a, "m", "lineTo", {40.0, 40.0});
  Method(a, "m", "lineTo", {20.0, 40.0});
  Method(a, "m", "endFill", {});
  return a;
}

// A stage pixel and the colour expected there.
struct Pixel {
  int x, y;
  uint32_t rgb;
};

// One movie under test: name goes to SCOPED_TRACE, build adds frame 0 on top of the library, and
// pixels are checked after ticks frame periods.
struct ClipCase {
  const char* name;
  // Writes root frame 0 (the library is there already); the movie then has 5 frames.
  std::function<void(TagStream&)> build;
  int ticks;  // frame periods played, the first showing frame 0
  std::vector<Pixel> pixels;
  int root_frame = -1;  // where the root then stands, when it matters
};

// The library: a red and a blue 20 px square as sprites 10 ("box") and 11 ("blue").
void Library(TagStream& t) {
  // 400 twips at 20 twips a pixel give the 20 px side the checks rely on; a clip at _x 40 covers
  // 40 to 60.
  t.define_shape(1, SolidSquare(400, {255, 0, 0, 255}));
  t.define_shape(2, SolidSquare(400, {0, 0, 255, 255}));
  // Each sprite has one frame with its shape at depth 1, so an attached clip shows its square at
  // once.
  TagStream red, blue;
  red.place({.depth = 1, .character = 1}).show_frame().end();
  blue.place({.depth = 1, .character = 2}).show_frame().end();
  t.define_sprite(10, red);
  t.define_sprite(11, blue);
  // These names are the linkage ids that attachMovie and registerClass look up.
  t.export_assets({{10, "box"}, {11, "blue"}});
}

// Puts the script into the root frame that build is writing.
void Script(TagStream& t, const ActionWriter& a) { t.do_action(a); }

const ClipCase kCases[] = {
    {"attachMovie places a library clip by its linkage name",
     [](TagStream& t) {
       // b covers 40..60 both ways, so (50,50) is red and (10,10) stays white.
       ActionWriter a = Attach("b", 1);
       SetMember(a, "b", "_x", 40);
       SetMember(a, "b", "_y", 40);
       Script(t, a);
     },
     1, {{50, 50, kRed}, {10, 10, kWhite}}},
    {"attachMovie with an init object; an unknown linkage name places nothing",
     [](TagStream& t) {
       ActionWriter a;
       // Object literal: value above name, then the pair count.
       a.push_str("_y").push_num(60).push_int(1).op(0x43);  // {_y: 60}
       // The init object from the line above stays under these pushes and becomes the fourth
       // argument: attachMovie("box", "b", 1, {_y: 60}). The square then covers y 60..80, hence
       // red at (10,70).
       a.push_num(1).push_str("b").push_str("box").push_int(4).get_var("_root").push_str("attachMovie").op(0x52).op(0x17);
       // (10,10) staying white shows the attach with the linkage name "nothing" drew nothing.
       Script(t, a.append(Attach("c", 2, "nothing")));
     },
     1, {{10, 70, kRed}, {10, 10, kWhite}}},
    {"duplicateMovieClip copies a clip to a new depth",
     [](TagStream& t) {
       // b is placed by the timeline, not by script.
       t.place({.depth = 1, .character = 10, .name = std::string("b")});
       ActionWriter a;
       Method(a, "b", "duplicateMovieClip", {"c", 5.0});
       // The copy moves to 60..80 while b stays at 0..20, so (40,10) between them is white.
       SetMember(a, "c", "_x", 60);
       Script(t, a);
     },
     1, {{10, 10, kRed}, {70, 10, kRed}, {40, 10, kWhite}}},
    {"removeMovieClip takes a script's clip away",
     [](TagStream& t) {
       ActionWriter a = Attach("b", 1);
       // (10,10) is white only if the removal took the attached clip off.
       Method(a, "b", "removeMovieClip", {});
       Script(t, a);
     },
     1, {{10, 10, kWhite}}},
    {"swapDepths restacks: the red clip goes above the blue one",
     [](TagStream& t) {
       ActionWriter a = Attach("r", 1);
       a.append(Attach("u", 2, "blue"));
       // u covers the same 0..20 square above r; moving r to depth 3 puts it over u, so (10,10)
       // turns red.
       Method(a, "r", "swapDepths", {3.0});
       Script(t, a);
     },
     1, {{10, 10, kRed}}},
    {"getNextHighestDepth gives each new clip a depth of its own",
     [](TagStream& t) {
       ActionWriter a;
       for (const char* name : {"a", "b"}) {
         // The depth comes back as the call's result and stays on the stack as the third argument
         // of the attachMovie below.
         a.push_int(0).get_var("_root").push_str("getNextHighestDepth").op(0x52);
         a.push_str(name).push_str("box").push_int(3).get_var("_root").push_str("attachMovie").op(0x52).op(0x17);
       }
       // Had both clips got one depth, b would replace a, and after b moves to 50, (10,10) would
       // be white.
       SetMember(a, "b", "_x", 50);
       Script(t, a);
     },
     1, {{10, 10, kRed}, {60, 10, kRed}}},
    {"createEmptyMovieClip and a filled square of the drawing API",
     [](TagStream& t) {
       ActionWriter a;
       Method(a, "_root", "createEmptyMovieClip", {"d", 1.0});
       Method(a, "d", "beginFill", {255.0, 100.0});
       Method(a, "d", "moveTo", {10.0, 10.0});
       Method(a, "d", "lineTo", {60.0, 10.0});
       Method(a, "d", "lineTo", {60.0, 60.0});
       Method(a, "d", "lineTo", {10.0, 60.0});
       // The fill closes the square from (10,10) to (60,60): (30,30) is blue, while (5,5) and
       // (80,80) are outside it.
       Method(a, "d", "endFill", {});
       Script(t, a);
     },
     1, {{30, 30, kBlue}, {80, 80, kWhite}, {5, 5, kWhite}}},
    {"lineStyle strokes, curveTo bends, clear wipes what was drawn before",
     [](TagStream& t) {
       ActionWriter a;
       Method(a, "_root", "createEmptyMovieClip", {"d", 1.0});
       Method(a, "d", "beginFill", {255.0, 100.0});
       Method(a, "d", "moveTo", {0.0, 0.0});
       Method(a, "d", "lineTo", {100.0, 0.0});
       Method(a, "d", "lineTo", {100.0, 100.0});
       Method(a, "d", "endFill", {});
       // clear drops the filled triangle above, so (80,20), which lies inside it, must stay white.
       Method(a, "d", "clear", {});
       // A 6 px stroke of 0x00ff00 reaches 3 px each side of the path, so y 50 is green and y 40
       // white.
       Method(a, "d", "lineStyle", {6.0, 65280.0, 100.0});
       Method(a, "d", "moveTo", {10.0, 50.0});
       Method(a, "d", "lineTo", {90.0, 50.0});
       Method(a, "d", "moveTo", {10.0, 90.0});
       // Quadratic curve from (10,90) with control point (50,50) to (90,90). At its middle y =
       // 0.25·90 + 0.5·50 + 0.25·90 = 70, so (50,70) is green and (50,85) below it is white.
       Method(a, "d", "curveTo", {50.0, 50.0, 90.0, 90.0});
       Script(t, a);
     },
     1, {{50, 50, kGreen}, {50, 40, kWhite}, {80, 20, kWhite}, {50, 70, kGreen}, {50, 85, kWhite}}},
    {"beginGradientFill with a box matrix runs from red to blue",
     [](TagStream& t) {
       ActionWriter a;
       Method(a, "_root", "createEmptyMovieClip", {"d", 1.0});
       // matrix = {matrixType: "box", x: 0, y: 0, w: 100, h: 100, r: 0}
       for (const auto& [k, v] : std::vector<std::pair<const char*, double>>{{"x", 0}, {"y", 0}, {"w", 100}, {"h", 100}, {"r", 0}})
         a.push_str(k).push_num(v);
       // Five pairs plus matrixType make the pair count 6.
       a.push_str("matrixType").push_str("box").push_int(6).op(0x43);
       // Array elements are pushed last first: 255 then 0 gives [0, 255].
       a.push_num(255).push_num(0).push_int(2).op(0x42);       // ratios [0, 255]
       a.push_num(100).push_num(100).push_int(2).op(0x42);     // alphas
       // 16711680 is 0xff0000 and 255 is 0x0000ff, so pushing 255 first gives [red, blue].
       a.push_num(255).push_num(16711680).push_int(2).op(0x42);  // colours [red, blue]
       // Stack from the bottom: matrix, ratios, alphas, colours, "linear", count 5. This makes
       // "linear" the first argument and the matrix the last.
       a.push_str("linear").push_int(5).get_var("d").push_str("beginGradientFill").op(0x52).op(0x17);
       Method(a, "d", "moveTo", {0.0, 0.0});
       Method(a, "d", "lineTo", {100.0, 0.0});
       Method(a, "d", "lineTo", {100.0, 100.0});
       Method(a, "d", "lineTo", {0.0, 100.0});
       // Expected: almost red near the left edge, almost blue near the right, and about half of
       // each in the middle (0x7f0080).
       Method(a, "d", "endFill", {});
       Script(t, a);
     },
     1, {{2, 50, 0xfc0003}, {97, 50, 0x0500fa}, {50, 50, 0x7f0080}}},
    {"Color.setRGB recolours a clip made by script",
     [](TagStream& t) {
       ActionWriter a = Attach("b", 1);
       // Bottom up: the variable name "c", the constructor argument b, count 1, the class name;
       // the new object is stored in c.
       a.push_str("c").get_var("b").push_int(1).push_str("Color").op(0x40).op(0x1d);  // c = new Color(b)
       // 65280 is 0x00ff00, green.
       Method(a, "c", "setRGB", {65280.0});
       Script(t, a);
     },
     1, {{10, 10, kGreen}}},
    {"onClipEvent(enterFrame) runs every frame after the clip's first",
     [](TagStream& t) {
       ActionWriter step;  // _x += 10 on the clip itself
       // Runs in the clip's own scope, so the bare _x is the clip's. Four ticks show frames 0..3
       // and the event runs on three of them, so _x is 30 and the square covers 30..50.
       step.push_str("_x").get_var("_x").push_num(10).op(0x47).op(0x1d);
       t.place({.depth = 1, .character = 10, .name = std::string("b"), .clip_events = {{kEnterFrame, step.bytes()}}});
     },
     4, {{35, 10, kRed}, {25, 10, kWhite}, {55, 10, kWhite}}},
    {"an onEnterFrame function moves the clip it is set on",
     [](TagStream& t) {
       ActionWriter a = Attach("b", 1);
       // As in the clip event case, _x ends at 30 after four ticks.
       SetHandler(a, "b", "onEnterFrame", MoveRight(10));
       Script(t, a);
     },
     4, {{35, 10, kRed}, {25, 10, kWhite}}},
    {"a preloader on onEnterFrame finds the movie loaded and moves on",
     [](TagStream& t) {
       ActionWriter check;  // if (!(getBytesLoaded() < getBytesTotal())) gotoAndStop(3)
       check.push_int(0).get_var("this").push_str("getBytesLoaded").op(0x52);
       check.push_int(0).get_var("this").push_str("getBytesTotal").op(0x52);
       // If loaded is less than total, it jumps to wait and does nothing. Otherwise gotoAndStop(3)
       // runs, whose 1-based frame 3 is frame 2 counted from 0, the expected root_frame.
       check.op(0x48).if_true("wait").push_num(3).op(0x9f, {0}).label("wait");
       ActionWriter a;
       // The stop holds the root at frame 0 so only the handler can move it on.
       a.op(0x07);
       SetHandler(a, "this", "onEnterFrame", check);
       Script(t, a);
     },
     2, {}, 2},
    {"a handler stuck in a loop is stopped and the movie goes on",
     [](TagStream& t) {
       ActionWriter spin;
       // The handler jumps to itself without end; the frame finishes only because the player stops
       // the handler.
       spin.label("top").jump("top");
       ActionWriter a = Attach("b", 1);
       // After four ticks the root still reaches frame 3 and b keeps its place at 0..20.
       SetHandler(a, "b", "onEnterFrame", spin);
       Script(t, a);
     },
     4, {{10, 10, kRed}}, 3},
    {"the root moved and scaled as a camera",
     [](TagStream& t) {
       t.place({.depth = 1, .character = 10});
       ActionWriter a;
       // Property paths in a string reach the root's properties through a variable store.
       a.push_str("_root._xscale").push_num(200).op(0x1d);
       a.push_str("_root._yscale").push_num(200).op(0x1d);
       // Scaled by 2 and moved 20 right, the 0..20 square covers x 20..60 and y 0..40. So (30,30)
       // and (58,38) are red, and (10,10) and (65,10) are white.
       a.push_str("_root._x").push_num(20).op(0x1d);
       Script(t, a);
     },
     1, {{30, 30, kRed}, {58, 38, kRed}, {10, 10, kWhite}, {65, 10, kWhite}}},
    {"a class registered in DoInitAction starts clips attached and placed",
     [](TagStream& t) {
       ActionWriter ctor;  // function () { this._x += 50 }
       ctor.append(MoveRight(50));
       ActionWriter init;
       // The constructor is stored as _global.Box before registerClass reads it.
       SetHandler(init, "_global", "Box", ctor);
       // registerClass("box", _global.Box), with its arguments pushed last first.
       init.get_var("_global.Box").push_str("box").push_int(2).get_var("Object").push_str("registerClass").op(0x52).op(0x17);
       // The init action belongs to sprite 10 and is written before the placement and the attach
       // below that make its clips.
       t.do_init_action(10, init);
       // 1200 twips is 60 px down, so placed covers y 60..80. Each clip's _x is raised by 50, so
       // both sit at x 50..70: red at x 60, white at x 10.
       t.place({.depth = 1, .character = 10, .matrix = Matrix::translate(0, 1200), .name = std::string("placed")});
       ActionWriter a = Attach("b", 2);
       Script(t, a);
     },
     2, {{60, 10, kRed}, {10, 10, kWhite}, {60, 70, kRed}, {10, 70, kWhite}}},
    {"setInterval calls on the movie's clock; setTimeout once",
     [](TagStream& t) {
       ActionWriter a = Attach("b", 1);
       a.append(Attach("c", 2));
       SetMember(a, "c", "_y", 50);
       // setInterval(function () { b._x += 10 }, 100) at 10 frames a second
       a.push_num(100);
       a.define_function("", {}, MoveRight(10, "b"));
       // The function, pushed last, is the first argument and the delay the second. After count 2
       // comes the global function's name; the returned id is dropped.
       a.push_int(2).push_str("setInterval").op(0x3d).op(0x17);
       a.push_num(100);
       a.define_function("", {}, MoveRight(10, "c"));
       // After four ticks three periods have passed: b._x is 30, giving red at 35 and white at 25.
       // c moves once, to x 10..30 at y 50..70; a second run would have put it at 20..40 and
       // turned (35,60) red.
       a.push_int(2).push_str("setTimeout").op(0x3d).op(0x17);
       Script(t, a);
     },
     4, {{35, 10, kRed}, {25, 10, kWhite}, {15, 60, kRed}, {5, 60, kWhite}, {35, 60, kWhite}}},
    {"an XML load of a file that is not there reports failure on a later frame",
     [](TagStream& t) {
       ActionWriter failed;  // function (ok) { if (!ok) b._x = 50 }
       // A true ok jumps past the store, so b moves only on failure.
       failed.get_var("ok").if_true("done");
       SetMember(failed, "b", "_x", 50);
       failed.label("done");
       ActionWriter a = Attach("b", 1);
       a.push_str("x").push_int(0).push_str("XML").op(0x40).op(0x1d);  // x = new XML()
       a.get_var("x").push_str("onLoad");
       a.define_function("", {"ok"}, failed);
       // onLoad is set before load is called. The two ticks leave room for the report to come on
       // the next frame and put b at 50..70.
       a.op(0x4f);
       Method(a, "x", "load", {"missing.xml"});
       Script(t, a);
     },
     2, {{60, 10, kRed}, {10, 10, kWhite}}},
    {"try/catch takes a value thrown in a called function",
     [](TagStream& t) {
       ActionWriter thrower;
       thrower.push_num(3).op(0x2a);
       ActionWriter body;
       // f is called with no arguments; its throw leaves body before the store below.
       body.push_int(0).push_str("f").op(0x3d).op(0x17);
       SetMember(body, "b", "_x", 90);  // never reached
       ActionWriter handler;  // b._x = e * 10
       // e * 10 = 30, so b covers 30..50: red at 35, white at 25, and white at 95, where _x 90
       // would have put it.
       handler.get_var("b").push_str("_x").get_var("e").push_num(10).op(0x0c).op(0x4f);
       ActionWriter a = Attach("b", 1);
       a.define_function("f", {}, thrower);
       a.try_catch(body, "e", handler);
       Script(t, a);
     },
     1, {{35, 10, kRed}, {25, 10, kWhite}, {95, 10, kWhite}}},
    {"an uncaught throw ends its script; the movie plays on",
     [](TagStream& t) {
       ActionWriter a;
       // The stop after the throw is not reached, so after three ticks the root stands at frame 2.
       a.push_num(1).op(0x2a).op(0x07);
       Script(t, a);
     },
     3, {}, 2},
    {"startDrag by the centre brings a clip to the resting pointer, inside its box",
     [](TagStream& t) {
       ActionWriter a = Attach("b", 1);
       a.append(Attach("c", 2, "blue"));
       SetMember(a, "b", "_x", 50);
       SetMember(a, "c", "_x", 50);
       SetMember(a, "c", "_y", 50);
       // Under the target name: constrain false, then lock centre true. No box numbers are pushed
       // since constrain is false. b leaves x 50, so (60,10) turns white and (10,10) red.
       a.push_bool(false).push_bool(true).push_str("b").op(0x27);  // startDrag("b", true)
       // With constrain true the four numbers give a box from 30 to 90 on both axes. The resting
       // pointer lies outside it, so c stops at the box's corner, covering 30..50: blue at
       // (40,40), white at (60,60).
       a.push_num(30).push_num(30).push_num(90).push_num(90).push_bool(true).push_bool(true).push_str("c").op(0x27);
       Script(t, a);
     },
     1, {{10, 10, kRed}, {60, 10, kWhite}, {40, 40, kBlue}, {60, 60, kWhite}}},
    {"hitTest by bounds: a point on the stage, and two clips that overlap or not",
     [](TagStream& t) {
       ActionWriter a = Attach("b", 1);
       a.append(Attach("c", 2, "blue"));
       a.append(Attach("d", 3));
       SetMember(a, "c", "_x", 10);
       SetMember(a, "d", "_x", 10);
       // c covers x 10..30 by y 0..20, and d covers x 10..30 by y 45..65, while b starts at 0..20.
       SetMember(a, "d", "_y", 45);
       ActionWriter down, never, away;
       SetMember(down, "b", "_y", 40);
       SetMember(never, "c", "_y", 80);
       SetMember(away, "d", "_x", 70);
       IfMethod(a, "b", "hitTest", {15.0, 5.0, 1.0}, down);  // b now overlaps d, no longer c
       IfMethod(a, "b", "hitTest", {90.0, 90.0, 1.0}, never);
       // c.hitTest(b). Once b is at y 40..60 it is apart from c, so the jump to never is not
       // taken: (20,10) stays blue and (20,90) white.
       a.get_var("b").push_int(1).get_var("c").push_str("hitTest").op(0x52).if_true("never");
       // d.hitTest(b), negated. The two overlap, so the jump to end is skipped and away moves d to
       // x 70..90: red at (80,50), white at (25,50).
       a.get_var("b").push_int(1).get_var("d").push_str("hitTest").op(0x52).op(0x12).if_true("end");
       // The jump over never keeps it reachable only by the branch two lines up.
       a.append(away).jump("end").label("never").append(never).label("end");
       Script(t, a);
     },
     1, {{10, 50, kRed}, {25, 50, kWhite}, {80, 50, kRed}, {20, 10, kBlue}, {20, 90, kWhite}}},
    {"Key finds no key down and gives its codes; the pointer rests at the stage's corner",
     [](TagStream& t) {
       ActionWriter a = Attach("b", 1);
       a.append(Attach("c", 2, "blue"));
       ActionWriter down;
       SetMember(down, "b", "_y", 50);
       // Key.isDown(Key.RIGHT): Key.RIGHT, read as a member, is the single argument.
       a.get_var("Key").push_str("RIGHT").op(0x4e).push_int(1).get_var("Key").push_str("isDown").op(0x52);
       // With no key down the negated result jumps to up, so b stays at y 0..20 and (45,60) is
       // white.
       a.op(0x12).if_true("up").append(down).label("up");
       a.get_var("b").push_str("_x").get_var("Key").push_str("RIGHT").op(0x4e).op(0x4f);  // b._x = 39
       // The next line sets c._y to 60 as well, so c covers 60..80 both ways: blue at (65,65),
       // white at (65,10). b at 39..59 gives red at (45,10).
       SetMember(a, "c", "_x", 60);
       // c._y = -c._xmouse: the pointer at the stage's x 0 is at -60 in c
       a.get_var("c").push_str("_y").push_num(0).get_var("c").push_str("_xmouse").op(0x4e).op(0x0b).op(0x4f);
       Method(a, "Mouse", "hide", {});
       Script(t, a);
     },
     1, {{45, 10, kRed}, {45, 60, kWhite}, {65, 65, kBlue}, {65, 10, kWhite}}},
    {"flash.geom: a ColorTransform's rgb recolours a clip, a Matrix places another",
     [](TagStream& t) {
       ActionWriter a = Attach("b", 1);
       a.append(Attach("c", 2, "blue"));
       a.push_str("tf").get_var("b").push_int(1).get_var("flash").push_str("geom").op(0x4e);
       a.push_str("Transform").op(0x53).op(0x1d);  // tf = new flash.geom.Transform(b)
       NewGeom(a, "ct", "ColorTransform", {});
       SetMember(a, "ct", "rgb", 65280);
       // Storing ct through tf recolours b, so (10,10) is green.
       a.get_var("tf").push_str("colorTransform").get_var("ct").op(0x4f);
       // Matrix(2, 0, 0, 2, 40, 50) doubles c and moves it to (40,50), so c covers 40..80 by
       // 50..90: blue at (75,85), white at (35,60) and (85,60).
       NewGeom(a, "m", "Matrix", {2.0, 0.0, 0.0, 2.0, 40.0, 50.0});
       a.get_var("c").push_str("transform").op(0x4e).push_str("matrix").get_var("m").op(0x4f);
       Script(t, a);
     },
     1, {{10, 10, kGreen}, {75, 85, kBlue}, {35, 60, kWhite}, {85, 60, kWhite}}},
    {"beginGradientFill takes a flash.geom.Matrix made by createGradientBox",
     [](TagStream& t) {
       ActionWriter a;
       Method(a, "_root", "createEmptyMovieClip", {"d", 1.0});
       NewGeom(a, "m", "Matrix", {});
       // createGradientBox(100, 100, 0, 0, 0) asks for the same 100 px box as the object matrix
       // case, and the expected colours are the same.
       Method(a, "m", "createGradientBox", {100.0, 100.0, 0.0, 0.0, 0.0});
       // m goes under the arrays and becomes beginGradientFill's last argument.
       a.get_var("m");
       a.push_num(255).push_num(0).push_int(2).op(0x42);
       a.push_num(100).push_num(100).push_int(2).op(0x42);
       a.push_num(255).push_num(16711680).push_int(2).op(0x42);
       a.push_str("linear").push_int(5).get_var("d").push_str("beginGradientFill").op(0x52).op(0x17);
       Method(a, "d", "moveTo", {0.0, 0.0});
       Method(a, "d", "lineTo", {100.0, 0.0});
       Method(a, "d", "lineTo", {100.0, 100.0});
       Method(a, "d", "lineTo", {0.0, 100.0});
       Method(a, "d", "endFill", {});
       Script(t, a);
     },
     1, {{2, 50, 0xfc0003}, {97, 50, 0x0500fa}, {50, 50, 0x7f0080}}},
    {"a MovieClipLoader tells its listeners on a later frame that the file is not there",
     [](TagStream& t) {
       ActionWriter failed;  // function (target, code) { target._x = 50 }
       // target is the clip that was handed to loadClip.
       failed.get_var("target").push_str("_x").push_num(50).op(0x4f);
       ActionWriter a = Attach("b", 1);
       // An object literal with pair count 0.
       a.push_str("l").push_int(0).op(0x43).op(0x1d);  // l = {}
       a.get_var("l").push_str("onLoadError");
       a.define_function("", {"target", "code"}, failed);
       a.op(0x4f);
       // new MovieClipLoader() with no arguments, stored in mcl.
       a.push_str("mcl").push_int(0).push_str("MovieClipLoader").op(0x40).op(0x1d);
       MethodOf(a, "mcl", "addListener", "l");
       // loadClip("missing.swf", b): b is pushed first and becomes the second argument. After two
       // ticks b sits at 50..70.
       a.get_var("b").push_str("missing.swf").push_int(2).get_var("mcl").push_str("loadClip").op(0x52).op(0x17);
       Script(t, a);
     },
     2, {{60, 10, kRed}, {10, 10, kWhite}}},
    {"setMask shows a clip only inside the mask's shapes; the mask itself is not drawn",
     [](TagStream& t) {
       ActionWriter a = Attach("b", 1);
       // At 400 % the 20 px square covers 0..80.
       SetMember(a, "b", "_xscale", 400);
       SetMember(a, "b", "_yscale", 400);
       a.append(MaskSquare());
       // m covers 20..40, so only that part of b shows: red at (30,30). (10,10) and (60,60) lie
       // inside b but outside m and stay white, and the blue of m is not drawn.
       MethodOf(a, "b", "setMask", "m");
       Script(t, a);
     },
     1, {{30, 30, kRed}, {10, 10, kWhite}, {60, 60, kWhite}}},
    {"setMask(null) takes the mask away and draws it again",
     [](TagStream& t) {
       ActionWriter a = Attach("b", 1);
       SetMember(a, "b", "_xscale", 400);
       SetMember(a, "b", "_yscale", 400);
       a.append(MaskSquare());
       MethodOf(a, "b", "setMask", "m");
       // setMask(null), one argument. Unmasked, b fills 0..80 in red and m draws blue above it at
       // depth 2, so (30,30) is blue.
       a.push_null().push_int(1).get_var("b").push_str("setMask").op(0x52).op(0x17);
       Script(t, a);
     },
     1, {{30, 30, kBlue}, {10, 10, kRed}, {60, 60, kRed}}},
    {"removeMovieClip runs the clip's onUnload handler, which still sees the clip",
     [](TagStream& t) {
       ActionWriter bye;  // c._x = this._x + 50
       // this._x is read on b. With b at x 10 this puts c at 60..80, blue at (65,10).
       bye.get_var("c").push_str("_x").get_var("this").push_str("_x").op(0x4e).push_num(50).op(0x47).op(0x4f);
       ActionWriter a = Attach("b", 1);
       a.append(Attach("c", 2, "blue"));
       SetMember(a, "b", "_x", 10);
       // The handler is set before the removal; (15,10) white shows b itself is gone.
       SetHandler(a, "b", "onUnload", bye);
       Method(a, "b", "removeMovieClip", {});
       Script(t, a);
     },
     1, {{15, 10, kWhite}, {65, 10, kBlue}, {35, 10, kWhite}}},
    {"a clip the timeline removes gets its onClipEvent(unload)",
     [](TagStream& t) {
       ActionWriter bye;  // _root.c._y = 50
       // Moves c to y 50..70 (c is at x 50..70): blue at (60,60), white at (60,10).
       bye.get_var("_root").push_str("c").op(0x4e).push_str("_y").push_num(50).op(0x4f);
       t.place({.depth = 1, .character = 10, .name = std::string("b"), .clip_events = {{kUnload, bye.bytes()}}});
       ActionWriter a = Attach("c", 1, "blue");
       SetMember(a, "c", "_x", 50);
       Script(t, a);
       // Ends frame 0, and depth 1 is removed in frame 1. Two ticks reach frame 1, the expected
       // root_frame, where b is gone and (10,10) is white.
       t.show_frame().remove(1);
     },
     2, {{10, 10, kWhite}, {60, 60, kBlue}, {60, 10, kWhite}}, 1},
    {"with looks names up on its object first",
     [](TagStream& t) {
       ActionWriter body;
       // A bare _x stored inside the with block.
       body.push_str("_x").push_num(50).op(0x1d);
       ActionWriter a = Attach("b", 1);
       // b is the with object, so the store lands on b and moves it to 50..70.
       a.get_var("b").with(body);
       Script(t, a);
     },
     1, {{60, 10, kRed}, {10, 10, kWhite}}},
};

TEST(SwfScriptClips, ScriptsChangeWhatIsDrawn) {
  for (const ClipCase& c : kCases) {
    SCOPED_TRACE(c.name);
    MovieBuilder mb;
    // Frame rate 10 makes the 100 ms timer of one case one frame period.
    mb.size_px(100, 100).version(8).frame_rate(10);
    TagStream& t = mb.tags();
    t.background(255, 255, 255);
    // The library goes before build so build's placements, attaches and init action can name
    // sprites 10 and 11.
    Library(t);
    c.build(t);
    // Five more frames follow build's frame 0, so the root can play on in cases that check
    // root_frame.
    for (int f = 0; f < 5; ++f) t.show_frame();
    t.end();
    auto m = LoadMovie(mb.build());
    ASSERT_TRUE(m);
    Player p(m);
    p.BeginPlay();
    // BeginPlay shows frame 0, so ticks 1 calls no Tick and ticks 4 calls three.
    for (int i = 1; i < c.ticks; ++i) p.Tick();
    const QImage img = RenderPlayer(p, 100, 100);
    for (const Pixel& px : c.pixels) EXPECT_PIXEL(img, px.x, px.y, px.rgb, 8);
    // A root_frame of -1 leaves the frame unchecked.
    if (c.root_frame >= 0) {
      EXPECT_EQ(p.CurrentFrame(), c.root_frame);
    }
  }
}

// What scripts made stays when the timeline that holds it goes back to its first
// frame, and a copy of the player's state (a snapshot) keeps its own drawing.
TEST(SwfScriptClips, ClipsMadeByScriptOutliveTimelineJumps) {
  MovieBuilder mb;
  mb.size_px(100, 100).version(8);
  TagStream& t = mb.tags();
  t.background(255, 255, 255);
  Library(t);
  // A sprite whose first frame attaches a box into itself and draws a blue bar,
  // and whose timeline then loops over 3 frames.
  TagStream s;
  ActionWriter make;
  // On the first pass made is unset and the negation sends control to first. Once made is 1 the
  // script jumps to end, so the box and bar are made once although the sprite loops.
  make.push_str("made").get_var("made").op(0x12).if_true("first").jump("end").label("first");
  make.push_str("made").push_num(1).op(0x1d);
  // attachMovie("box", "b", 1) on the sprite itself, so b belongs to the sprite's looping
  // timeline.
  make.push_num(1).push_str("b").push_str("box").push_int(3).get_var("this").push_str("attachMovie").op(0x52).op(0x17);
  Method(make, "this", "beginFill", {255.0, 100.0});
  Method(make, "this", "moveTo", {0.0, 50.0});
  // With the next lines, a blue bar over the full width from y 50 to 60.
  Method(make, "this", "lineTo", {100.0, 50.0});
  Method(make, "this", "lineTo", {100.0, 60.0});
  Method(make, "this", "lineTo", {0.0, 60.0});
  Method(make, "this", "endFill", {});
  make.label("end");
  // The script is in the first of three frames; the sprite comes back to it every third frame.
  s.do_action(make).show_frame().show_frame().show_frame().end();
  t.define_sprite(20, s);
  t.place({.depth = 1, .character = 20});
  for (int f = 0; f < 12; ++f) t.show_frame();
  t.end();
  auto m = LoadMovie(mb.build());
  ASSERT_TRUE(m);
  Player played(m);
  for (int i = 0; i < 7; ++i) played.Tick();
  Player jumped(m);
  // Snapshots every 2 frames. Going to 11 first makes the later GotoFrame(7) go backwards.
  jumped.SetSnapshotInterval(2);
  jumped.GotoFrame(11);
  jumped.GotoFrame(7);
  for (const Player* p : {&played, &jumped}) {
    const QImage img = RenderPlayer(*p, 100, 100);
    // Red box from the attach, blue bar at y 55, white below the bar.
    EXPECT_PIXEL(img, 10, 10, kRed, 8);
    EXPECT_PIXEL(img, 50, 55, kBlue, 8);
    EXPECT_PIXEL(img, 50, 80, kWhite, 8);
  }
}

}  // namespace
}  // namespace fwtest

namespace fwtest {
namespace {

// A text field made by script shows its text in the colour and size a TextFormat
// or its HTML markup gives it.
TEST(SwfScriptClips, TextFieldsMadeByScriptTakeTheirFormat) {
  struct FieldCase {
    const char* name;
    std::function<void(ActionWriter&)> set;
    // Whether red, 40 pt text is expected rather than the default look.
    bool red_40pt;
  };
  const FieldCase cases[] = {
      {"as made", [](ActionWriter& a) { a.get_var("f").push_str("text").push_str("MMMM").op(0x4f); }, false},
      {"red, 40 pt by a TextFormat",
       [](ActionWriter& a) {
         a.get_var("f").push_str("text").push_str("MMMM").op(0x4f);
         a.push_str("fmt").push_int(0).push_str("TextFormat").op(0x40).op(0x1d);
         // 0xff0000 is passed as the double 16711680.
         SetMember(a, "fmt", "color", 0xff0000);
         SetMember(a, "fmt", "size", 40);
         a.get_var("fmt").push_int(1).get_var("f").push_str("setTextFormat").op(0x52).op(0x17);
       },
       true},
      {"red, 40 pt by htmlText",
       [](ActionWriter& a) {
         // html is switched on before htmlText is set, so the markup is read as formatting.
         a.get_var("f").push_str("html").push_bool(true).op(0x4f);
         a.get_var("f").push_str("htmlText").push_str("<font color='#ff0000' size='40'>MMMM</font>").op(0x4f);
       },
       true},
  };
  for (const FieldCase& c : cases) {
    SCOPED_TRACE(c.name);
    MovieBuilder mb;
    mb.size_px(200, 100).version(8);
    TagStream& t = mb.tags();
    t.background(255, 255, 255);
    ActionWriter a;
    // createTextField("f", 1, 0, 0, 200, 100) covers the whole 200 by 100 stage.
    Method(a, "_root", "createTextField", {"f", 1.0, 0.0, 0.0, 200.0, 100.0});
    c.set(a);
    t.do_action(a).show_frame().end();
    auto m = LoadMovie(mb.build());
    ASSERT_TRUE(m);
    Player p(m);
    p.BeginPlay();
    const QImage img = RenderPlayer(p, 200, 100);
    // Counts strongly red pixels, near-black pixels, and any non-white pixel below y 30.
    int red = 0, dark = 0, low = 0;
    for (int y = 0; y < 100; ++y)
      for (int x = 0; x < 200; ++x) {
        const QColor col = img.pixelColor(x, y);
        if (col.red() > 200 && col.green() < 80 && col.blue() < 80) ++red;
        if (col.red() < 80 && col.green() < 80 && col.blue() < 80) ++dark;
        if (col != Qt::white && y > 30) ++low;
      }
    // Red, 40 pt: over 100 red pixels, none dark, and something drawn below y 30.
    if (c.red_40pt) {
      EXPECT_GT(red, 100);
      EXPECT_EQ(dark, 0);
      EXPECT_GT(low, 0);  // 40 pt letters reach below the first 30 px
    } else {
      // As made: no red, over 20 dark pixels, and nothing below y 30.
      EXPECT_EQ(red, 0);
      EXPECT_GT(dark, 20);
      EXPECT_EQ(low, 0);
    }
  }
}

}  // namespace
}  // namespace fwtest
