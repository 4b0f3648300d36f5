// ActionScript 3 movies written with the bytecode builder: a document class and
// the frame scripts it registers, and what the picture then shows. Each family is a
// table of small movies with the frame or display state they must reach.
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <map>

#include "swf/as3/abc.h"
#include "tests/support/abc_builder.h"
#include "tests/swf/swf_test_util.h"

namespace fwtest {
namespace {

using fw::swf::Instance;
using fw::swf::Player;
using Body = std::function<void(AbcCode&)>;

// kRed fills the clip's square and kBlue the Box symbol's square; the display-list test tells them
// apart by pixel colour.
constexpr Rgba kRed{255, 0, 0, 255};
constexpr Rgba kBlue{0, 0, 255, 255};

// A movie whose document class Main extends MovieClip.
struct Doc {
  Body ctor;                         // after super(); `this` in local 0, locals 1..7 free
  // Keys are 0-based: Build passes the key to addFrameScript and names the method "frame" plus key
  // + 1, so key 2 becomes method frame3 and runs on the third frame shown.
  std::map<int, Body> frames;        // frame scripts (0-based frame), registered by the constructor first
  // Appended to Main's instance traits after the frame-script methods; the events cases add an int
  // slot "count" here.
  std::vector<AbcBuilder::TraitDef> fields;  // more instance traits of Main
  struct Method {
    std::string name;
    // Build wraps the body in enter/returnvoid and gives the method 8 locals.
    Body body;  // between `enter` and `returnvoid`
    // Parameter count passed to abc.method; event listeners need 1 for the event they receive.
    uint32_t params = 0;
  };
  std::vector<Method> methods;  // more methods of Main
  // Handler table of the constructor; its labels must be ones that the ctor body sets.
  std::vector<AbcBuilder::Exception> ctor_exceptions;
  // Classes defined before Main (in the same script), and methods they use.
  std::function<void(AbcBuilder&, std::vector<uint32_t>&)> classes;
  // Called after AddAs3 and before the first show_frame, so everything it adds belongs to frame 0.
  std::function<void(TagStream&)> stage;  // definitions and placements of frame 0
  // Pairs of character id and class name, handed to AddAs3 with "Main" so those symbols are built
  // as their classes.
  std::vector<std::pair<uint16_t, std::string>> symbols;
  // Number of show_frame tags. The label "five" exists only when there are at least 5 frames.
  int frame_count = 10;
};

// Builds the ABC first and then the movie around it. The order in the script is d.classes'
// classes, then Main. Main's constructor calls super(), then registers every frame script, then
// runs d.ctor.
Bytes Build(const Doc& d) {
  AbcBuilder abc;
  std::vector<uint32_t> classes;
  if (d.classes) d.classes(abc, classes);
  AbcBuilder::ClassDef main{"Main", "MovieClip"};
  AbcCode ctor(abc);
  // super() with no arguments comes before anything else in the constructor, including
  // addFrameScript.
  ctor.enter().getlocal(0).constructsuper(0);
  if (!d.frames.empty()) {
    // `this` is pushed once as the receiver. Each loop pass adds one (frame, method) argument pair
    // on top of it.
    ctor.getlocal(0);
    for (const auto& [f, body] : d.frames) {
      AbcCode c(abc);
      c.enter();
      body(c);
      c.returnvoid();
      const std::string name = "frame" + std::to_string(f + 1);
      // Each frame script is a method trait with no parameters and 8 locals. It is read back by
      // name on the next line.
      main.instance_traits.push_back({name, AbcBuilder::TraitDef::Method, abc.method(c, 0, 8)});
      ctor.pushint(f).getlocal(0).getproperty(name);
    }
    // There are two arguments per script, so two frame scripts make addFrameScript(f1, m1, f2, m2)
    // with a count of 4.
    ctor.callpropvoid("addFrameScript", static_cast<uint32_t>(2 * d.frames.size()));
  }
  // Runs after addFrameScript, so code here already has the frame scripts registered.
  if (d.ctor) d.ctor(ctor);
  ctor.returnvoid();
  for (const auto& f : d.fields) main.instance_traits.push_back(f);
  for (const auto& m : d.methods) {
    AbcCode c(abc);
    c.enter();
    m.body(c);
    c.returnvoid();
    main.instance_traits.push_back({m.name, AbcBuilder::TraitDef::Method, abc.method(c, m.params, 8)});
  }
  // Created only after the whole constructor body is emitted, with 0 parameters, 8 locals and the
  // exception table taken from the Doc.
  main.iinit = abc.method(ctor, 0, 8, 0, d.ctor_exceptions);
  AbcCode cinit(abc);
  // Main's static initializer does nothing.
  cinit.returnvoid();
  main.cinit = abc.method(cinit);
  // Main goes last, so the script lists every class from d.classes before it.
  classes.push_back(abc.add_class(main));
  abc.add_class_script(classes);

  MovieBuilder mb;
  // At 10 frames per second a frame period is 100 ms. The events cases count their 200 ms and 300
  // ms in these periods.
  mb.version(10).size_px(100, 100).frame_rate(10);
  TagStream& t = mb.tags();
  t.background(255, 255, 255);
  // Makes Main the document class and binds d.symbols to their classes.
  AddAs3(t, abc, "Main", d.symbols);
  if (d.stage) d.stage(t);
  for (int f = 0; f < d.frame_count; ++f) {
    // Labels 0-based frame 4, which is frame 5 in ActionScript's 1-based numbering;
    // gotoAndStop("five") is expected to land on frame 4.
    if (f == 4) t.frame_label("five");
    t.show_frame();
  }
  t.end();
  return mb.build();
}

// Plays `ticks` frame periods, the first one showing frame 0.
std::unique_ptr<Player> Play(const Bytes& movie, int ticks) {
  // A movie that does not load yields null, which every test checks with ASSERT_TRUE.
  auto m = LoadMovie(movie);
  if (!m) return nullptr;
  auto p = std::make_unique<Player>(m);
  // BeginPlay shows frame 0 and counts as the first tick. So ticks = 4 means three Tick calls, and
  // a movie without scripts ends on frame 3.
  p->BeginPlay();
  for (int t = 1; t < ticks; ++t) p->Tick();
  return p;
}

// A sprite of 4 frames (id 10) with a red square, placed at depth 1 as "clip".
void AddClip(TagStream& t) {
  // The size is in units of 20 to a pixel, as the display cases show (x = 25 gives dx 500). The
  // square is therefore 20 px wide.
  t.define_shape(1, SolidSquare(400, kRed));
  // The sprite holds the square for 4 frames, so a script can stop it or send it to frames 0 to 3.
  TagStream s;
  s.place({.depth = 1, .character = 1});
  for (int f = 0; f < 4; ++f) s.show_frame();
  s.end();
  t.define_sprite(10, s);
  // translate(200, 200) places the clip at (10, 10) px. Scripts reach it through
  // getproperty("clip") on the root.
  t.place({.depth = 1, .character = 10, .matrix = Matrix::translate(200, 200), .name = std::string("clip")});
}

// Looks only at the root's direct children and returns the first one at that depth, or null when
// there is none.
const Instance* Child(const Player& p, uint16_t depth) {
  for (const Instance& c : p.root().children)
    if (c.depth == depth) return &c;
  return nullptr;
}

// --- Timeline control ---------------------------------------------------------------

struct TimelineCase {
  const char* name;
  Doc doc;
  int ticks;
  // 0-based frame of the root after the given number of ticks.
  int root_frame;
  int clip_frame = -1;  // the sprite "clip" at depth 1, when it matters
};

// Doc with only a constructor body; the remaining fields keep their defaults, including 10 frames.
Doc Ctor(Body b) {
  Doc d;
  d.ctor = std::move(b);
  return d;
}
Doc FrameScripts(std::map<int, Body> frames) {
  Doc d;
  d.frames = std::move(frames);
  return d;
}
// Adds the "clip" sprite at depth 1 to frame 0 of any Doc.
Doc WithClip(Doc d) {
  d.stage = AddClip;
  return d;
}

// Traces: "gotoAndPlay(6)" runs on the third tick (frame 2) and jumps to 1-based 6, which is
// 0-based 5; the fourth tick then shows 6. "Loops back" reaches frame 9 on tick 10, goes to
// 1-based 3, which is 0-based 2, and ticks 11 and 12 show 3 and 4.
const TimelineCase kTimeline[] = {
    {"no script: the root plays", Doc{}, 4, 3},
    {"stop() in the document class holds the first frame", Ctor([](AbcCode& c) { c.getlocal(0).callpropvoid("stop", 0); }), 6, 0},
    {"a frame script's stop() holds its frame",
     FrameScripts({{2, [](AbcCode& c) { c.getlocal(0).callpropvoid("stop", 0); }}}), 8, 2},
    {"gotoAndPlay(6) from frame 3 plays on from frame 6",
     FrameScripts({{2, [](AbcCode& c) { c.getlocal(0).pushint(6).callpropvoid("gotoAndPlay", 1); }}}), 4, 6},
    {"gotoAndStop by label",
     Ctor([](AbcCode& c) { c.getlocal(0).pushstring("five").callpropvoid("gotoAndStop", 1); }), 3, 4},
    {"nextFrame steps once and stops", Ctor([](AbcCode& c) { c.getlocal(0).callpropvoid("nextFrame", 0); }), 5, 1},
    {"the last frame loops back to frame 3",
     FrameScripts({{9, [](AbcCode& c) { c.getlocal(0).pushint(3).callpropvoid("gotoAndPlay", 1); }}}), 12, 4},
    {"a frame gone to runs its own script",
     FrameScripts({{0, [](AbcCode& c) { c.getlocal(0).pushint(7).callpropvoid("gotoAndPlay", 1); }},
                   {6, [](AbcCode& c) { c.getlocal(0).callpropvoid("stop", 0); }}}),
     5, 6},
    {"totalFrames - currentFrame",
     Ctor([](AbcCode& c) {
       // While the constructor runs on the first frame, this leaves totalFrames minus
       // currentFrame, 10 - 1 = 9. gotoAndStop(9) then shows 0-based frame 8.
       c.getlocal(0).getlocal(0).getproperty("totalFrames").getlocal(0).getproperty("currentFrame").op(0xa1);
       c.callpropvoid("gotoAndStop", 1);
     }),
     3, 8},
    {"gotoAndStop(2, \"Two\") counts from the scene's first frame",
     [] {
       // Frame 2 of the scene starting at 0-based frame 5 is 5 + 1 = 6.
       Doc d = Ctor([](AbcCode& c) { c.getlocal(0).pushint(2).pushstring("Two").callpropvoid("gotoAndStop", 2); });
       // DefineSceneAndFrameLabelData: scene "One" at frame 0, "Two" at frame 5.
       d.stage = [](TagStream& t) { t.tag(86, {2, 0, 'O', 'n', 'e', 0, 5, 'T', 'w', 'o', 0, 0}); };
       return d;
     }(),
     3, 6},
    {"a child by its instance name stops",
     WithClip(Ctor([](AbcCode& c) { c.getlocal(0).getproperty("clip").callpropvoid("stop", 0); })), 4, 3, 0},
    {"a child goes to a frame",
     WithClip(Ctor([](AbcCode& c) { c.getlocal(0).getproperty("clip").pushint(3).callpropvoid("gotoAndStop", 1); })),
     4, 3, 2},
    {"a timeline symbol's own class stops it",
     [] {
       // No constructor script on Main, so only the clip's own class can stop it.
       Doc d = WithClip(Doc{});
       // Binds sprite 10, the "clip", to the class Spinner, so the placed instance is built as a
       // Spinner.
       d.symbols = {{10, "Spinner"}};
       d.classes = [](AbcBuilder& abc, std::vector<uint32_t>& out) {
         AbcCode ctor(abc);
         // Spinner's constructor calls super() and then stop(), which holds the clip on its frame
         // 0 while the root plays on to frame 3.
         ctor.enter().getlocal(0).constructsuper(0).getlocal(0).callpropvoid("stop", 0).returnvoid();
         AbcCode cinit(abc);
         cinit.returnvoid();
         out.push_back(abc.add_class({"Spinner", "MovieClip", abc.method(ctor), abc.method(cinit)}));
       };
       return d;
     }(),
     4, 3, 0},
};

// gtest uses this to print a case's name in failure messages, while the test names themselves are
// the indices.
void PrintTo(const TimelineCase& c, std::ostream* os) { *os << c.name; }

class As3Timeline : public ::testing::TestWithParam<TimelineCase> {};

TEST_P(As3Timeline, ReachesItsFrame) {
  const TimelineCase& c = GetParam();
  auto p = Play(Build(c.doc), c.ticks);
  ASSERT_TRUE(p);
  EXPECT_EQ(p->CurrentFrame(), c.root_frame);
  if (c.clip_frame >= 0) {
    const Instance* clip = Child(*p, 1);
    ASSERT_TRUE(clip);
    EXPECT_EQ(clip->frame, c.clip_frame);
  }
}

// Test names are the case's position in the table, because the descriptions contain spaces and
// punctuation.
INSTANTIATE_TEST_SUITE_P(Cases, As3Timeline, ::testing::ValuesIn(kTimeline),
                         [](const auto& info) { return std::to_string(info.index); });

// --- The language -------------------------------------------------------------------------
// Each case leaves a number n on the stack; the constructor then calls
// gotoAndStop(n), so the root's frame shows what the script computed.

struct LanguageCase {
  const char* name;
  Body value;
  // The 1-based value the script must leave. The root then stops on frame expect - 1.
  int expect;
  // Handler ranges whose labels must appear in the value body.
  std::vector<AbcBuilder::Exception> exceptions = {};
  // Installed as Doc::classes, so these methods and classes come before Main's.
  std::function<void(AbcBuilder&, std::vector<uint32_t>&)> classes = nullptr;
  std::vector<AbcBuilder::TraitDef> fields = {};
};

// class A { function v():int { return 3; } }  class B extends A { override function v() { return super.v() * 2; } }
void ClassesAB(AbcBuilder& abc, std::vector<uint32_t>& out) {
  // Each call emits a fresh constructor method that only calls super().
  auto ctor = [&] {
    AbcCode c(abc);
    c.enter().getlocal(0).constructsuper(0).returnvoid();
    return abc.method(c);
  };
  // Each call emits a fresh empty static initializer.
  auto empty = [&] {
    AbcCode c(abc);
    c.returnvoid();
    return abc.method(c);
  };
  AbcCode va(abc);
  va.enter().pushint(3).returnvalue();
  AbcCode vb(abc);
  // B.v returns A's v times two: 3 * 2 = 6.
  vb.enter().getlocal(0).callsuper("v", 0).pushint(2).op(0xa2).returnvalue();
  // A getter and a setter over a slot: twice what was set.
  AbcCode get(abc);
  // The getter returns twice the stored slot, so setting 7 reads back as 14.
  get.enter().getlocal(0).getproperty("store").pushint(2).op(0xa2).returnvalue();
  AbcCode set(abc);
  // The setter writes its single argument (local 1) into the slot "store".
  set.enter().getlocal(0).getlocal(1).setproperty("store").returnvoid();
  // The getter and setter share the name "twice" and act on the int slot "store".
  AbcBuilder::ClassDef a{"A", "Object", ctor(), empty(),
                         {{"v", AbcBuilder::TraitDef::Method, abc.method(va)},
                          {"store", AbcBuilder::TraitDef::Slot, 0, "int"},
                          {"twice", AbcBuilder::TraitDef::Getter, abc.method(get)},
                          {"twice", AbcBuilder::TraitDef::Setter, abc.method(set, 1)}}};
  out.push_back(abc.add_class(a));
  // B extends A and overrides only v; it inherits the slot and the accessors.
  out.push_back(abc.add_class({"B", "A", ctor(), empty(), {{"v", AbcBuilder::TraitDef::Method, abc.method(vb)}}}));
}

// function maker() { var n = 0; return function() { return ++n; }; }
uint32_t Counter(AbcBuilder& abc) {
  // Built first, so the inner function is method 0 and the maker is method 1, as the closure case
  // counts on.
  AbcCode inc(abc);
  // Finds n through the scope chain it captured, adds one, writes the result back and returns the
  // new value.
  inc.getlex("n").op(0x91).dup().findproperty("n").swap().setproperty("n").returnvalue();
  const uint32_t inc_m = abc.method(inc);
  AbcCode maker(abc);
  // Keeps the activation in local 1 and pushes it as a scope, so that newfunction captures it with
  // its slot n.
  maker.enter().newactivation().dup().setlocal(1).pushscope();
  // Slot 1 of the activation (n) starts at 0.
  maker.getscopeobject(1).pushint(0).setslot(1);
  maker.newfunction(inc_m).returnvalue();
  // The maker has 0 parameters and 2 locals; the flags and the name list describe the activation
  // that holds n.
  return abc.method(maker, 0, 2, 0x02, {}, {"n"});
}

// Each value must stay between 1 and the 30 frames that the language test builds, since it becomes
// a gotoAndStop target.
const LanguageCase kLanguage[] = {
    {"2 + 3 * 4", [](AbcCode& c) { c.pushint(2).pushint(3).pushint(4).op(0xa2).add(); }, 14},
    {"int(7 / 2)", [](AbcCode& c) { c.pushint(7).pushint(2).op(0xa3).convert_i(); }, 3},
    {"(\"ab\" + \"cde\").length",
     [](AbcCode& c) { c.pushstring("ab").pushstring("cde").add().getproperty("length"); }, 5},
    {"parseInt(\"12\")", [](AbcCode& c) { c.findpropstrict("parseInt").pushstring("12").callproperty("parseInt", 1); }, 12},
    {"Math.max(3, 9, 4)", [](AbcCode& c) { c.getlex("Math").pushint(3).pushint(9).pushint(4).callproperty("max", 3); }, 9},
    {"Math.floor(9.7)", [](AbcCode& c) { c.getlex("Math").pushdouble(9.7).callproperty("floor", 1); }, 9},
    {"[5, 6, 7] after push(8): length",
     [](AbcCode& c) {
       // dup keeps the array under the push call, so length is read from the same array: 3 + 1 =
       // 4.
       c.pushint(5).pushint(6).pushint(7).newarray(3).dup().pushint(8).callpropvoid("push", 1).getproperty("length");
     },
     4},
    {"[10, 20, 30][1] / 10",
     [](AbcCode& c) { c.pushint(10).pushint(20).pushint(30).newarray(3).pushint(1).getproperty_l().pushint(10).op(0xa3); },
     2},
    {"{a: 6}.a", [](AbcCode& c) { c.pushstring("a").pushint(6).newobject(1).getproperty("a"); }, 6},
    {"\"hello world\".indexOf(\"world\")",
     [](AbcCode& c) { c.pushstring("hello world").pushstring("world").callproperty("indexOf", 1); }, 6},
    {"int(String(12) + \"3\") % 100",
     [](AbcCode& c) {
       // String(12) + "3" is "123", and 123 % 100 = 23.
       c.findpropstrict("String").pushint(12).callproperty("String", 1).pushstring("3").add().convert_i().pushint(100).op(0xa4);
     },
     23},
    {"a loop sums 1..4",
     [](AbcCode& c) {
       // Local 1 holds the sum from 0 and local 2 the counter from 1.
       c.pushint(0).setlocal(1).pushint(1).setlocal(2);
       // Adds the counter to the sum and then steps local 2. The loop runs while the counter is
       // below 5, so the sum is 1 + 2 + 3 + 4 = 10.
       c.label("loop").getlocal(1).getlocal(2).add().setlocal(1).op(0xc2).u30(2);
       c.getlocal(2).pushint(5).branch(0x15, "loop");  // iflt
       c.getlocal(1);
     },
     10},
    {"typeof 5 == \"number\"",
     [](AbcCode& c) {
       // When the type name equals "number" the branch leaves 2. Otherwise 1 is left and the jump
       // skips to "end".
       c.pushint(5).op(0x95).pushstring("number").branch(0x13, "yes").pushint(1).branch(0x10, "end");
       c.label("yes").pushint(2).label("end");
     },
     2},
    {"a closure keeps its counter",
     [](AbcCode& c) {
       // The maker is method 1 (the inner function is method 0).
       c.newfunction(1).getlocal(0).call(0).setlocal(1);
       // Three calls are thrown away, leaving n at 3. The fourth call's result, 4, stays on the
       // stack.
       for (int i = 0; i < 3; ++i) c.getlocal(1).getlocal(0).call(0).pop();
       c.getlocal(1).getlocal(0).call(0);
     },
     4, {},
     [](AbcBuilder& abc, std::vector<uint32_t>&) { Counter(abc); }},
    {"throw 4, caught: e + 1",
     [](AbcCode& c) {
       c.pop();  // the handler clears the stack: `this` is pushed again below
       c.label("from").pushint(4).throw_().label("to").pushint(99).branch(0x10, "end");
       // The handler stores the thrown 4 in local 1 and pushes `this` again with 4 + 1 = 5. The 99
       // path after the throw also jumps to "end" with one value.
       c.label("catch").setlocal(1).getlocal(0).getlocal(1).pushint(1).add().label("end");
     },
     5, {{"from", "to", "catch", "", "e"}}},
    {"a null reference throws a TypeError that is caught",
     [](AbcCode& c) {
       // Drops the `this` that the test pushed, because the handler clears the stack.
       c.pop();
       // Reading x from null throws inside the range. The fallthrough value 1 would mean nothing
       // was thrown.
       c.label("from").pushnull().getproperty("x").pop().label("to").getlocal(0).pushint(1).branch(0x10, "end");
       // Discards the error and leaves `this` and 8 for gotoAndStop.
       c.label("catch").pop().getlocal(0).pushint(8).label("end");
     },
     8, {{"from", "to", "catch", "TypeError", "e"}}},
    {"a method overridden and called through super",
     [](AbcCode& c) { c.findpropstrict("B").constructprop("B", 0).callproperty("v", 0); }, 6, {}, ClassesAB},
    {"a getter and a setter",
     [](AbcCode& c) {
       // dup keeps the instance for the read after the write: the setter stores 7 and the getter
       // returns 14.
       c.findpropstrict("A").constructprop("A", 0).dup().pushint(7).setproperty("twice").getproperty("twice");
     },
     14, {}, ClassesAB},
    {"B is an A", [](AbcCode& c) {
       // A type test of a new B against A. When it is true the branch leaves 3; otherwise 1.
       c.findpropstrict("B").constructprop("B", 0).getlex("A").op(0xb3).branch(0x11, "yes").pushint(1).branch(0x10, "end");
       c.label("yes").pushint(3).label("end");
     },
     3, {}, ClassesAB},
    {"an int field keeps whole numbers",
     [](AbcCode& c) { c.getlocal(0).pushdouble(7.9).setproperty("count").getlocal(0).getproperty("count"); }, 7, {},
     nullptr, {{"count", AbcBuilder::TraitDef::Slot, 0, "int"}}},
    {"\"xAbBbc\".search(/b+/i) + 5",
     [](AbcCode& c) {
       // /b+/i matches "bBb" starting at index 2 of "xAbBbc", and 2 + 5 = 7.
       c.pushstring("xAbBbc").getlex("RegExp").pushstring("b+").pushstring("i").construct(2);
       c.callproperty("search", 1).pushint(5).add();
     },
     7},
    {"\"a1b22c333\".replace(/(\\d+)/g, \"<$1>\").length",
     [](AbcCode& c) {
       // Each of the 3 digit runs gains two brackets, so the 9 characters become 15.
       c.pushstring("a1b22c333").getlex("RegExp").pushstring("(\\d+)").pushstring("g").construct(2);
       c.pushstring("<$1>").callproperty("replace", 2).getproperty("length");
     },
     15},
    {"replace without g changes the first match only, $& and $$ expanded",
     [](AbcCode& c) {
       // The empty flag string makes this pattern non-global.
       c.pushstring("aXbX").getlex("RegExp").pushstring("X").pushstring("").construct(2);
       c.pushstring("[$&$$]").callproperty("replace", 2).getproperty("length");  // a[X$]bX
     },
     7},
    {"\"x1y2z3w4\".match(/\\d/g).length",
     [](AbcCode& c) {
       // One match for each of the four digits.
       c.pushstring("x1y2z3w4").getlex("RegExp").pushstring("\\d").pushstring("g").construct(2);
       c.callproperty("match", 1).getproperty("length");
     },
     4},
    {"\"a , b,c,,d\".split(/\\s*,\\s*/).length",
     [](AbcCode& c) {
       // The pattern splits into "a", "b", "c", "" and "d", which is 5 parts.
       c.pushstring("a , b,c,,d").getlex("RegExp").pushstring("\\s*,\\s*").pushstring("").construct(2);
       c.callproperty("split", 1).getproperty("length");
     },
     5},
    {"a global exec goes on from lastIndex: the second match's index",
     [](AbcCode& c) {
       // The global pattern is kept in local 1 so that its lastIndex carries over between exec
       // calls.
       c.getlex("RegExp").pushstring("(\\w)(\\d)").pushstring("g").construct(2).setlocal(1);
       // The first result is dropped. It matched "a1" and moves lastIndex to 2.
       c.getlocal(1).pushstring("a1 b2").callpropvoid("exec", 1);
       // The search resumes at 2 and finds "b2" at index 3.
       c.getlocal(1).pushstring("a1 b2").callproperty("exec", 1).getproperty("index");
     },
     3},
    {"exec gives the groups: \"k7\" -> group 2 is 7",
     [](AbcCode& c) {
       // In "--k7" the match "k7" starts at 2, and exec's array holds group 2 at index 2.
       c.getlex("RegExp").pushstring("([a-z])(\\d)").pushstring("").construct(2).pushstring("--k7");
       // Reads element 2, the string "7", and converts it to the int 7.
       c.callproperty("exec", 1).pushint(2).getproperty_l().convert_i();
     },
     7},
    {"a pattern that does not compile matches nothing: search gives -1, + 5",
     [](AbcCode& c) {
       // The lone "(" does not compile. search gives -1, and -1 + 5 = 4.
       c.pushstring("a(b").getlex("RegExp").pushstring("(").pushstring("").construct(2);
       c.callproperty("search", 1).pushint(5).add();
     },
     4},
    {"a pattern that backtracks without end stops at the engine's limit: test is false, + 2",
     [](AbcCode& c) {
       c.getlex("RegExp").pushstring("^(a+)+$").pushstring("").construct(2);
       // 5000 'a's followed by "!" never match ^(a+)+$. false converts to 0, and 0 + 2 = 2.
       c.pushstring(std::string(5000, 'a') + "!").callproperty("test", 1).convert_i().pushint(2).add();
     },
     2},
};

void PrintTo(const LanguageCase& c, std::ostream* os) { *os << c.name; }

class As3Language : public ::testing::TestWithParam<LanguageCase> {};

// The constructor pushes `this`, the value and then calls gotoAndStop, so a value n shows up as
// 0-based frame n - 1.
TEST_P(As3Language, ComputesItsValue) {
  const LanguageCase& lc = GetParam();
  Doc d;
  // 30 frames leave room for the largest expected value, 23.
  d.frame_count = 30;
  // Captures the case by reference, which holds because Build uses the body before the test ends.
  d.ctor = [&](AbcCode& c) {
    c.getlocal(0);
    lc.value(c);
    c.callpropvoid("gotoAndStop", 1);
  };
  d.ctor_exceptions = lc.exceptions;
  d.classes = lc.classes;
  d.fields = lc.fields;
  // Three ticks are enough, since gotoAndStop in the constructor holds the root from the first
  // frame.
  auto p = Play(Build(d), 3);
  ASSERT_TRUE(p);
  EXPECT_EQ(p->CurrentFrame(), lc.expect - 1);
}

INSTANTIATE_TEST_SUITE_P(Cases, As3Language, ::testing::ValuesIn(kLanguage),
                         [](const auto& info) { return std::to_string(info.index); });


// --- Display objects ------------------------------------------------------------------------

struct DisplayCase {
  const char* name;
  // Runs with the sprite "clip" already on the stage at depth 1.
  Body ctor;  // with the sprite "clip" (depth 1) on the stage
  // Receives the clip's instance after one tick.
  std::function<void(const Instance&)> check;
};

Body SetClip(const char* prop, double v) {
  // Writes a number to one property of the clip. Values are in pixels, degrees or ratios as the
  // script sees them.
  return [prop, v](AbcCode& c) { c.getlocal(0).getproperty("clip").pushdouble(v).setproperty(prop); };
}

const DisplayCase kDisplay[] = {
    {"x and y in pixels", [](AbcCode& c) { SetClip("x", 25)(c); SetClip("y", -3.5)(c); },
     [](const Instance& i) {
       // At 20 units per pixel, 25 px gives 500 and -3.5 px gives -70.
       EXPECT_DOUBLE_EQ(i.matrix.dx(), 500);
       EXPECT_DOUBLE_EQ(i.matrix.dy(), -70);
     }},
    {"alpha", SetClip("alpha", 0.25), [](const Instance& i) { EXPECT_DOUBLE_EQ(i.cxform.ma, 0.25); }},
    {"visible", [](AbcCode& c) { c.getlocal(0).getproperty("clip").pushfalse().setproperty("visible"); },
     [](const Instance& i) { EXPECT_FALSE(i.visible); }},
    {"rotation 90", SetClip("rotation", 90),
     [](const Instance& i) {
       // cos 90° = 0 and sin 90° = 1 give a matrix with m11 of 0, m12 of 1 and m21 of -1.
       EXPECT_NEAR(i.matrix.m11(), 0, 1e-9);
       EXPECT_NEAR(i.matrix.m12(), 1, 1e-9);
       EXPECT_NEAR(i.matrix.m21(), -1, 1e-9);
     }},
    {"scaleX and scaleY", [](AbcCode& c) { SetClip("scaleX", 2)(c); SetClip("scaleY", 0.5)(c); },
     [](const Instance& i) {
       // Each scale becomes its own diagonal term of the matrix.
       EXPECT_DOUBLE_EQ(i.matrix.m11(), 2);
       EXPECT_DOUBLE_EQ(i.matrix.m22(), 0.5);
     }},
    {"width scales to the drawn size", SetClip("width", 40),
     [](const Instance& i) { EXPECT_NEAR(i.matrix.m11(), 2, 1e-9); }},
    {"x += 10 reads and writes the same property",
     [](AbcCode& c) {
       // dup lets the same clip be read and written. Its x starts at 10 px (200 units), so 10 + 10
       // = 20 px, which is 400 units.
       c.getlocal(0).getproperty("clip").dup().getproperty("x").pushint(10).add().setproperty("x");
     },
     [](const Instance& i) { EXPECT_DOUBLE_EQ(i.matrix.dx(), 400); }},
    {"a colour transform", [](AbcCode& c) {
       c.getlocal(0).getproperty("clip").getproperty("transform");
       // The eight arguments are the four multipliers followed by the four offsets: red multiplier
       // 0 and red offset 255.
       c.findpropstrict("ColorTransform").pushint(0).pushint(0).pushint(0).pushint(1).pushint(255).pushint(0).pushint(0).pushint(0);
       c.constructprop("ColorTransform", 8).setproperty("colorTransform");
     },
     [](const Instance& i) {
       EXPECT_DOUBLE_EQ(i.cxform.mr, 0);
       EXPECT_DOUBLE_EQ(i.cxform.ar, 255);
     }},
    {"filters set by script: a blur with its quality",
     [](AbcCode& c) {
       // blurX 8, blurY 2 and quality 3. The quality comes back as 3 passes.
       c.getlocal(0).getproperty("clip").findpropstrict("BlurFilter").pushint(8).pushint(2).pushint(3);
       c.constructprop("BlurFilter", 3).newarray(1).setproperty("filters");
     },
     [](const Instance& i) {
       const auto f = fw::swf::DecodeFilters(i.filters);
       ASSERT_EQ(f.size(), 1u);
       EXPECT_EQ(f[0].kind, fw::swf::Filter::Blur);
       EXPECT_DOUBLE_EQ(f[0].blur_x, 8);
       EXPECT_DOUBLE_EQ(f[0].blur_y, 2);
       EXPECT_EQ(f[0].passes, 3);
     }},
    {"a glow and a drop shadow with defaults, in order",
     [](AbcCode& c) {
       c.getlocal(0).getproperty("clip");
       // Green with alpha 0.5; the other arguments keep their defaults. 0.5 is stored as alpha
       // 128.
       c.findpropstrict("GlowFilter").pushint(0x00ff00).pushdouble(0.5).constructprop("GlowFilter", 2);
       // Distance 10 and an angle of 90 degrees, which is checked as π/2 radians.
       c.findpropstrict("DropShadowFilter").pushint(10).pushint(90).constructprop("DropShadowFilter", 2);
       c.newarray(2).setproperty("filters");
     },
     [](const Instance& i) {
       const auto f = fw::swf::DecodeFilters(i.filters);
       ASSERT_EQ(f.size(), 2u);
       EXPECT_EQ(f[0].kind, fw::swf::Filter::Glow);
       EXPECT_EQ(f[0].color, (fw::swf::Rgba{0, 255, 0, 128}));
       EXPECT_DOUBLE_EQ(f[0].blur_x, 6);
       EXPECT_DOUBLE_EQ(f[0].strength, 2);
       EXPECT_FALSE(f[0].hide_object);
       EXPECT_EQ(f[1].kind, fw::swf::Filter::DropShadow);
       EXPECT_NEAR(f[1].angle, M_PI / 2, 1e-4);
       EXPECT_DOUBLE_EQ(f[1].distance, 10);
       EXPECT_EQ(f[1].color, (fw::swf::Rgba{0, 0, 0, 255}));
     }},
    {"a filter changed after it was set changes nothing; set again, it does",
     [](AbcCode& c) {
       // Keeps a default BlurFilter in local 1 so that it can be changed after it is assigned.
       c.findpropstrict("BlurFilter").constructprop("BlurFilter", 0).setlocal(1);
       c.getlocal(0).getproperty("clip").getlocal(1).newarray(1).setproperty("filters");
       // Changes only the object in the local, not the filter the clip already holds.
       c.getlocal(1).pushint(40).setproperty("blurY");
       // Reads blurY back from the clip's filters. It is the default 4, stored as x, which gives 4
       // × 20 = 80 units.
       c.getlocal(0).getproperty("clip").dup().getproperty("filters").pushint(0).getproperty_l().getproperty("blurY");
       c.setproperty("x");  // the filter read back: 4
       // Assigning the array again takes the changed blurY of 40.
       c.getlocal(0).getproperty("clip").getlocal(1).newarray(1).setproperty("filters");
     },
     [](const Instance& i) {
       EXPECT_DOUBLE_EQ(i.matrix.dx(), 80);
       const auto f = fw::swf::DecodeFilters(i.filters);
       ASSERT_EQ(f.size(), 1u);
       EXPECT_DOUBLE_EQ(f[0].blur_y, 40);
     }},
    {"a colour matrix and a bevel of type full",
     [](AbcCode& c) {
       c.getlocal(0).getproperty("clip");
       c.findpropstrict("ColorMatrixFilter");
       // 20 matrix entries: 1 at indices 2, 5, 10 and 18, 20 at index 4, and 0 everywhere else.
       for (int k = 0; k < 20; ++k) c.pushint(k == 2 || k == 5 || k == 10 || k == 18 ? 1 : k == 4 ? 20 : 0);
       c.newarray(20).constructprop("ColorMatrixFilter", 1);
       // dup keeps the bevel for the array after its type is set to "full", which is checked as
       // on_top.
       c.findpropstrict("BevelFilter").constructprop("BevelFilter", 0).dup().pushstring("full").setproperty("type");
       c.newarray(2).setproperty("filters");
     },
     [](const Instance& i) {
       const auto f = fw::swf::DecodeFilters(i.filters);
       ASSERT_EQ(f.size(), 2u);
       EXPECT_EQ(f[0].kind, fw::swf::Filter::ColorMatrix);
       EXPECT_FLOAT_EQ(f[0].matrix[2], 1);
       EXPECT_FLOAT_EQ(f[0].matrix[4], 20);
       EXPECT_FLOAT_EQ(f[0].matrix[0], 0);
       EXPECT_EQ(f[1].kind, fw::swf::Filter::Bevel);
       EXPECT_TRUE(f[1].on_top);
       EXPECT_EQ(f[1].highlight, (fw::swf::Rgba{255, 255, 255, 255}));
     }},
    {"filters set to an empty array, or to what holds no filter, are cleared",
     [](AbcCode& c) {
       // First gives the clip a single blur.
       c.getlocal(0).getproperty("clip").findpropstrict("BlurFilter").constructprop("BlurFilter", 0).newarray(1);
       c.setproperty("filters");
       // Then sets an array of 3 and "x", which holds no filter; the check expects no filters at
       // all.
       c.getlocal(0).getproperty("clip").pushint(3).pushstring("x").newarray(2).setproperty("filters");
     },
     [](const Instance& i) { EXPECT_TRUE(fw::swf::DecodeFilters(i.filters).empty()); }},
};

void PrintTo(const DisplayCase& c, std::ostream* os) { *os << c.name; }

class As3Display : public ::testing::TestWithParam<DisplayCase> {};

TEST_P(As3Display, ChangesTheChild) {
  // A single tick runs the constructor and shows frame 0.
  Doc d = WithClip(Ctor(GetParam().ctor));
  auto p = Play(Build(d), 1);
  ASSERT_TRUE(p);
  const Instance* clip = Child(*p, 1);
  ASSERT_TRUE(clip);
  GetParam().check(*clip);
}

INSTANTIATE_TEST_SUITE_P(Cases, As3Display, ::testing::ValuesIn(kDisplay),
                         [](const auto& info) { return std::to_string(info.index); });

TEST(As3DisplayList, AddsALibrarySymbolAndRemovesAChild) {
  // new Box() (sprite 11, a blue square) added at (50, 50); the red clip removed.
  Doc d = WithClip(Ctor([](AbcCode& c) {
    // A new Box goes into local 1, and its position is set to (50, 50) px.
    c.findpropstrict("Box").constructprop("Box", 0).setlocal(1);
    c.getlocal(1).pushint(50).setproperty("x").getlocal(1).pushint(50).setproperty("y");
    c.getlocal(0).getlocal(1).callpropvoid("addChild", 1);
    // removeChild receives the "clip" looked up on the root.
    c.getlocal(0).getlocal(0).getproperty("clip").callpropvoid("removeChild", 1);
  }));
  // Copies the clip-adding stage so that the new one can run it first and then add the Box
  // definitions.
  auto stage = d.stage;
  d.stage = [stage](TagStream& t) {
    stage(t);
    // A blue 20 px square is sprite 11's only content.
    t.define_shape(2, SolidSquare(400, kBlue));
    TagStream s;
    s.place({.depth = 1, .character = 2});
    s.show_frame();
    s.end();
    t.define_sprite(11, s);
  };
  // Binds sprite 11 to the class Box defined below.
  d.symbols = {{11, "Box"}};
  d.classes = [](AbcBuilder& abc, std::vector<uint32_t>& out) {
    AbcCode ctor(abc);
    ctor.enter().getlocal(0).constructsuper(0).returnvoid();
    AbcCode cinit(abc);
    cinit.returnvoid();
    out.push_back(abc.add_class({"Box", "MovieClip", abc.method(ctor), abc.method(cinit)}));
  };
  auto p = Play(Build(d), 2);
  ASSERT_TRUE(p);
  // Once the clip is removed, the Box is the only child.
  ASSERT_EQ(p->root().children.size(), 1u);
  const QImage img = RenderPlayer(*p, 100, 100);
  // The box covers 50 to 70 px, so (60, 60) is inside it. The clip covered 10 to 30 px, so (15,
  // 15) now shows the white background.
  EXPECT_PIXEL(img, 60, 60, 0x0000ffu, 8);  // the box
  EXPECT_PIXEL(img, 15, 15, 0xffffffu, 8);  // where the clip was
}

TEST(As3DisplayList, SetsTheTextOfAField) {
  // Finds the field by its instance name "label" and replaces its text.
  Doc d = Ctor([](AbcCode& c) { c.getlocal(0).getproperty("label").pushstring("hello").setproperty("text"); });
  d.stage = [](TagStream& t) {
    TagStream::EditText e;
    // A field 2000 by 400 units, 100 by 20 px, whose text starts as "before".
    e.bounds = {0, 2000, 0, 400};
    e.text = "before";
    t.define_edit_text(3, e);
    t.place({.depth = 2, .character = 3, .name = std::string("label")});
  };
  auto p = Play(Build(d), 1);
  ASSERT_TRUE(p);
  const Instance* label = Child(*p, 2);
  ASSERT_TRUE(label);
  EXPECT_EQ(label->text, "hello");
}

// --- Events and timers ----------------------------------------------------------------------
// A listener method "tick" of Main, registered by the constructor, stops the root
// when its condition holds; the root's frame tells when that was.

struct EventCase {
  const char* name;
  Body ctor;      // registers the listener
  // The value left on the stack decides it: false skips the stop().
  Body listener;  // leaves a boolean: stop now
  int ticks;
  int root_frame;
};

// Adds Main's method "tick" as a listener for the event type that the named class's constant
// gives.
Body Listen(const char* dispatcher_class, const char* type_const) {
  return [=](AbcCode& c) {
    // Pushes the type, then this.tick as the handler, for a two-argument addEventListener.
    c.getlocal(0).getlex(dispatcher_class).getproperty(type_const).getlocal(0).getproperty("tick");
    c.callpropvoid("addEventListener", 2);
  };
}

// getTimer is compared with 100 × 5 = 500, five frame periods at 10 frames per second.
const EventCase kEvents[] = {
    {"the third enterFrame stops the root", Listen("Event", "ENTER_FRAME"),
     [](AbcCode& c) {
       // Increments the int slot "count" on each call and then compares it with 3.
       c.getlocal(0).getlocal(0).getproperty("count").pushint(1).add().setproperty("count");
       c.getlocal(0).getproperty("count").pushint(3).op(0xab);
     },
     8, 3},
    {"getTimer() reaches 500 ms on the fifth frame period", Listen("Event", "ENTER_FRAME"),
     [](AbcCode& c) { c.findpropstrict("getTimer").callproperty("getTimer", 0).pushint(100).pushint(5).op(0xa2).op(0xb0); },
     9, 5},
    {"a 200 ms timer fires after two frame periods",
     [](AbcCode& c) {
       // A Timer with a delay of 200 ms and a repeat count of 1, kept in local 1 while its
       // listener is added and it is started.
       c.findpropstrict("Timer").pushint(200).pushint(1).constructprop("Timer", 2).setlocal(1);
       c.getlocal(1).getlex("TimerEvent").getproperty("TIMER").getlocal(0).getproperty("tick").callpropvoid("addEventListener", 2);
       c.getlocal(1).callpropvoid("start", 0);
     },
     [](AbcCode& c) { c.pushtrue(); }, 8, 2},
    {"setTimeout calls back after 300 ms",
     [](AbcCode& c) { c.findpropstrict("setTimeout").getlocal(0).getproperty("tick").pushint(300).callpropvoid("setTimeout", 2); },
     [](AbcCode& c) { c.pushtrue(); }, 8, 3},
    {"an enterFrame listener on a clip on no list runs, as tween classes keep one",
     [](AbcCode& c) {
       // The MovieClip is never added to any display list; only the listener registration refers
       // to it.
       c.findpropstrict("MovieClip").constructprop("MovieClip", 0).getlex("Event").getproperty("ENTER_FRAME");
       c.getlocal(0).getproperty("tick").callpropvoid("addEventListener", 2);
     },
     [](AbcCode& c) {
       c.getlocal(0).getlocal(0).getproperty("count").pushint(1).add().setproperty("count");
       c.getlocal(0).getproperty("count").pushint(3).op(0xab);
     },
     8, 3},
    {"a listener removed is not called",
     [](AbcCode& c) {
       Listen("Event", "ENTER_FRAME")(c);
       // Removes the same handler by the literal type "enterFrame", so tick never runs and the
       // root plays to frame 4 in 5 ticks.
       c.getlocal(0).pushstring("enterFrame").getlocal(0).getproperty("tick").callpropvoid("removeEventListener", 2);
     },
     [](AbcCode& c) { c.pushtrue(); }, 5, 4},
};

void PrintTo(const EventCase& c, std::ostream* os) { *os << c.name; }

class As3Events : public ::testing::TestWithParam<EventCase> {};

TEST_P(As3Events, StopWhenTheyShould) {
  const EventCase& ec = GetParam();
  Doc d = Ctor(ec.ctor);
  // Gives every case the int slot "count" that the counting listeners use.
  d.fields = {{"count", AbcBuilder::TraitDef::Slot, 0, "int"}};
  d.methods = {{"tick",
                [&](AbcCode& c) {
                  ec.listener(c);
                  // When the listener leaves false, the branch jumps over stop().
                  c.branch(0x12, "no").getlocal(0).callpropvoid("stop", 0).label("no");
                },
                1}};
  auto p = Play(Build(d), ec.ticks);
  ASSERT_TRUE(p);
  EXPECT_EQ(p->CurrentFrame(), ec.root_frame);
}

INSTANTIATE_TEST_SUITE_P(Cases, As3Events, ::testing::ValuesIn(kEvents),
                         [](const auto& info) { return std::to_string(info.index); });


// --- Limits ----------------------------------------------------------------------------
// Each constructor runs into a limit of the machine: the script stops there (its
// stop() after is never reached), and the movie goes on, its frame script of
// frame 3 included.

struct LimitCase {
  const char* name;
  Body ctor;
  std::vector<Doc::Method> methods = {};
  // With false, the constructor adds no stop() after its body.
  bool in_constructor = true;  // false: the constructor only sets up what hits the limit
};

const LimitCase kLimits[] = {
    {"an endless loop", [](AbcCode& c) { c.label("l").branch(0x10, "l"); }},
    {"endless recursion", [](AbcCode& c) { c.getlocal(0).callpropvoid("deep", 0); },
     {{"deep", [](AbcCode& c) { c.getlocal(0).callpropvoid("deep", 0); }}}},
    {"an array that grows without end",
     [](AbcCode& c) {
       // Pushes "grow" onto the array in local 1 forever.
       c.newarray(0).setlocal(1).label("l").getlocal(1).pushstring("grow").callpropvoid("push", 1).branch(0x10, "l");
     }},
    {"objects made without end",
     [](AbcCode& c) { c.label("l").pushstring("a").pushint(1).newobject(1).setlocal(1).branch(0x10, "l"); }},
    {"a string that doubles without end",
     [](AbcCode& c) { c.pushstring("ab").setlocal(1).label("l").getlocal(1).getlocal(1).add().setlocal(1).branch(0x10, "l"); }},
    {"a stack that grows without end", [](AbcCode& c) { c.label("l").pushint(1).branch(0x10, "l"); }},
    {"an instruction the machine does not know", [](AbcCode& c) { c.op(0xfe); }},
    {"a branch out of the method", [](AbcCode& c) { c.op(0x10).s24(100000); }},
    {"a local out of range", [](AbcCode& c) { c.getlocal(5000); }},
    {"an endless loop in every enterFrame listener",
     [](AbcCode& c) {
       // Registers "spin" for enterFrame, so the limit is hit on each frame after construction.
       c.getlocal(0).pushstring("enterFrame").getlocal(0).getproperty("spin").callpropvoid("addEventListener", 2);
     },
     {{"spin", [](AbcCode& c) { c.label("l").branch(0x10, "l"); }, 1}},
     false},
};

void PrintTo(const LimitCase& c, std::ostream* os) { *os << c.name; }

class As3Limits : public ::testing::TestWithParam<LimitCase> {};

TEST_P(As3Limits, StopTheScriptNotTheMovie) {
  const LimitCase& lc = GetParam();
  // When the constructor body stops at the limit, this stop() is never reached. If it ran, the
  // root would stay on frame 0.
  Doc d = Ctor([&](AbcCode& c) {
    lc.ctor(c);
    if (lc.in_constructor) c.getlocal(0).callpropvoid("stop", 0);
  });
  d.methods = lc.methods;
  // The script on 0-based frame 2 stops the root. Six ticks then show frame 2 only if the movie
  // kept playing past the limit.
  d.frames = {{2, [](AbcCode& c) { c.getlocal(0).callpropvoid("stop", 0); }}};
  auto p = Play(Build(d), 6);
  ASSERT_TRUE(p);
  EXPECT_EQ(p->CurrentFrame(), 2);
}

INSTANTIATE_TEST_SUITE_P(Cases, As3Limits, ::testing::ValuesIn(kLimits),
                         [](const auto& info) { return std::to_string(info.index); });

// --- Damaged bytecode ----------------------------------------------------------------------

Bytes SimpleAbc() {
  AbcBuilder abc;
  AbcCode ctor(abc);
  // gotoAndStop(3) from the constructor holds 0-based frame 2.
  ctor.enter().getlocal(0).constructsuper(0).getlocal(0).pushint(3).callpropvoid("gotoAndStop", 1).returnvoid();
  AbcCode cinit(abc);
  cinit.returnvoid();
  const uint32_t main = abc.add_class({"Main", "MovieClip", abc.method(ctor), abc.method(cinit)});
  abc.add_class_script({main});
  return abc.build();
}

// Wraps raw ABC bytes, intact or damaged, in a movie of five frames whose class Main is bound to
// character 0.
Bytes MovieWithAbc(const Bytes& abc_bytes) {
  MovieBuilder mb;
  mb.version(10).size_px(50, 50);
  TagStream& t = mb.tags();
  BitWriter w;
  // The tag holds a u32, an empty name and then the ABC bytes.
  w.u32(1);
  w.str("");
  w.bytes(abc_bytes);
  t.tag(82, w.take());
  BitWriter s;
  s.u16(1);
  s.u16(0);
  s.str("Main");
  t.tag(76, s.take());
  for (int f = 0; f < 5; ++f) t.show_frame();
  t.end();
  return mb.build();
}

TEST(As3Damaged, TheIntactBytecodeRuns) {
  auto p = Play(MovieWithAbc(SimpleAbc()), 4);
  ASSERT_TRUE(p);
  EXPECT_EQ(p->CurrentFrame(), 2);
}

TEST(As3Damaged, EveryCutAndFlippedByteStillPlays) {
  const Bytes good = SimpleAbc();
  std::vector<Bytes> variants;
  // Every prefix of the bytes, from length 0 to one short of the whole.
  for (size_t n = 0; n < good.size(); ++n) variants.emplace_back(good.begin(), good.begin() + static_cast<std::ptrdiff_t>(n));
  for (size_t i = 0; i < good.size(); ++i) {
    Bytes b = good;
    // Every byte inverted in turn, one byte per variant.
    b[i] ^= 0xff;
    variants.push_back(b);
  }
  for (const Bytes& v : variants) {
    fw::swf::as3::AbcFile f;
    std::string error;
    // Parses the bytes directly as well, apart from the player.
    fw::swf::as3::ParseAbc(v.data(), v.size(), f, &error);
    auto p = Play(MovieWithAbc(v), 4);
    ASSERT_TRUE(p);
    // Whatever the script did, the movie is still on one of its frames.
    EXPECT_GE(p->CurrentFrame(), 0);
    // Five frames, so any frame from 0 to 4 passes.
    EXPECT_LT(p->CurrentFrame(), 5);
  }
}

TEST(As3Damaged, ACountLargerThanTheFileIsRefused) {
  // Version, then an int pool claiming four billion entries.
  const Bytes abc{0x10, 0x00, 0x2e, 0x00, 0xff, 0xff, 0xff, 0xff, 0x0f};
  fw::swf::as3::AbcFile f;
  std::string error;
  // A count larger than the bytes that follow makes ParseAbc return false with a message.
  EXPECT_FALSE(fw::swf::as3::ParseAbc(abc.data(), abc.size(), f, &error));
  EXPECT_FALSE(error.empty());
}

}  // namespace
}  // namespace fwtest
