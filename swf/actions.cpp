/*
 * Runs the movie's action bytecode against the player's tree of clips. Execute reads one action at
 * a time from a byte range. Step sends each action to a handler for its family, and the handlers
 * work on the value stack of a per-run Context. Clip values hold only a path of depths, which is
 * resolved through the player on each use, so a removed clip simply stops resolving. Built-in
 * functions are small objects that carry a native id: they are found by name in the tables below
 * and run by CallNative. Instructions, allocations and frame jumps all draw down pass_budget_ and
 * script_budget_, and abort_ ends the run once a budget, a size limit or the heap runs out.
 */
#include "swf/actions.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <limits>

#include "swf/player.h"

namespace fw::swf {

namespace {

// Bounds the __proto__ hops that GetMember and InstanceOf follow, so a cycle of prototypes ends
// the lookup instead of looping forever.
constexpr int kMaxProtoChain = 32;
// DrawingMethod adds nothing once a drawing holds this many records, but clear() is still accepted
// so a script can start over.
constexpr size_t kMaxDrawingRecords = 200'000;  // outline records one clip's drawing may hold
// Caps both the hidden timer list and the listener list of one MovieClipLoader.
constexpr size_t kMaxTimers = 1000;
// At 12 frames a second a frame is about 83 ms, so a 1 ms interval that is due 83 times is called
// only 16 times in that frame.
constexpr int kMaxTimerCalls = 16;                // calls of one timer in one frame period
// createTextField gives up once this many script-made field definitions exist.
constexpr size_t kMaxScriptFields = 10'000;

// The position of a name here is the property index used by GetProperty, SetProperty and the
// GetProperty/SetProperty actions: "_x" is 0, "_rotation" 10, "_name" 13, "_ymouse" 21.
const char* const kPropertyNames[] = {
    "_x",       "_y",        "_xscale",  "_yscale",     "_currentframe", "_totalframes", "_alpha",    "_visible",
    "_width",   "_height",   "_rotation", "_target",    "_framesloaded", "_name",        "_droptarget", "_url",
    "_highquality", "_focusrect", "_soundbuftime", "_quality", "_xmouse", "_ymouse"};
// Here 22; the property actions accept only indices below it.
constexpr int kPropertyCount = static_cast<int>(sizeof(kPropertyNames) / sizeof(kPropertyNames[0]));

// Ids are stored in ScriptObject::native and picked by CallNative's switch. kNone is 0, so
// FindNative's "not found" reads as false in an if.
enum NativeId : int {
  kNone = 0,
  // Global functions and constructors.
  kNumberFn, kStringFn, kBooleanFn, kParseInt, kParseFloat, kIsNaN, kIsFinite, kGetTimer, kTrace, kArrayFn,
  kObjectFn, kIntFn,
  // Math and its functions.
  kMath, kFloor, kCeil, kRound, kAbs, kMin, kMax, kRandom, kSqrt, kPow, kSin, kCos, kTan, kAtan, kAtan2, kExp, kLog,
  // Clip methods.
  kClipPlay, kClipStop, kClipGotoAndPlay, kClipGotoAndStop, kClipNextFrame, kClipPrevFrame, kClipBytesLoaded,
  kClipBytesTotal, kClipGetDepth,
  // Array methods.
  kArrPush, kArrPop, kArrShift, kArrUnshift, kArrJoin, kArrReverse, kArrSlice, kArrConcat,
  // String methods.
  kStrCharAt, kStrCharCodeAt, kStrIndexOf, kStrLastIndexOf, kStrSubstr, kStrSubstring, kStrSlice, kStrUpper,
  kStrLower, kStrSplit, kStrConcat, kToString,
  // Clips made, moved and removed by script.
  kClipAttachMovie, kClipCreateEmpty, kClipDuplicate, kClipRemove, kClipSwapDepths, kClipNextDepth,
  kClipInstanceAtDepth, kClipCreateTextField, kClipLoadMovie, kClipUnloadMovie, kClipHitTest, kClipSetMask,
  // The drawing API.
  kDrawBeginFill, kDrawBeginGradientFill, kDrawLineStyle, kDrawMoveTo, kDrawLineTo, kDrawCurveTo, kDrawEndFill,
  kDrawClear,
  // Timers, classes, Color.
  kSetInterval, kClearInterval, kSetTimeout, kRegisterClass, kColorFn, kColorSetRGB, kColorGetRGB,
  kColorSetTransform, kColorGetTransform, kStage,
  // XML and LoadVars: no file is fetched, every load fails.
  kXmlFn, kXmlLoad,
  // Text fields made by script.
  kFieldSetTextFormat, kTextFormatFn,
  // Keyboard and mouse: a still picture has no input, so no key is down and the
  // pointer rests at the stage's top-left corner.
  kKey, kKeyIsDown, kKeyGetCode, kMouse, kNoInput,
  // flash.geom: transforms of clips as objects.
  kFlash, kGeom, kTransformFn, kColorTransformFn, kMatrixFn, kMatrixCreateBox, kMatrixCreateGradientBox,
  // MovieClipLoader: no file is fetched, every load fails.
  kLoaderFn, kLoaderAddListener, kLoaderRemoveListener, kLoaderLoadClip, kLoaderFail, kLoaderProgress,
};

// Pairs the name a script uses with the NativeId it resolves to.
struct NativeName {
  const char* name;
  int id;
};
// LookUp falls back to these names after every scope, the target clip and the globals.
// clearTimeout shares kClearInterval, and LoadVars shares the XML constructor.
const NativeName kGlobalNatives[] = {
    {"Number", kNumberFn}, {"String", kStringFn}, {"Boolean", kBooleanFn}, {"parseInt", kParseInt},
    {"parseFloat", kParseFloat}, {"isNaN", kIsNaN}, {"isFinite", kIsFinite}, {"getTimer", kGetTimer},
    {"trace", kTrace}, {"Array", kArrayFn}, {"Object", kObjectFn}, {"int", kIntFn}, {"Math", kMath},
    {"setInterval", kSetInterval}, {"clearInterval", kClearInterval}, {"setTimeout", kSetTimeout},
    {"clearTimeout", kClearInterval}, {"Color", kColorFn}, {"Stage", kStage},
    {"XML", kXmlFn}, {"LoadVars", kXmlFn}, {"TextFormat", kTextFormatFn},
    {"Key", kKey}, {"Mouse", kMouse}, {"flash", kFlash}, {"MovieClipLoader", kLoaderFn},
};
// Reached only as members of the object that "flash.geom" yields.
const NativeName kGeomNatives[] = {
    {"Transform", kTransformFn}, {"ColorTransform", kColorTransformFn}, {"Matrix", kMatrixFn},
};
// Methods of a loader object, bound to it through Native(id, o); unloadClip maps to kNoInput,
// which does nothing and returns undefined.
const NativeName kLoaderNatives[] = {
    {"addListener", kLoaderAddListener}, {"removeListener", kLoaderRemoveListener}, {"loadClip", kLoaderLoadClip},
    {"unloadClip", kNoInput}, {"getProgress", kLoaderProgress},
};
// A loader's listeners, and the method its failed loads call on a later frame: names
// no script reaches (they start with a control character).
const char kLoaderListeners[] = "\x01listeners";
// GetMember compares this name exactly (==), not through SameName, so only this machine's own
// timer call reaches the fail method.
const char kLoaderFailName[] = "\x01" "fail";
// The key codes scripts compare against.
const std::pair<const char*, int> kKeyCodes[] = {
    {"BACKSPACE", 8}, {"TAB", 9},    {"ENTER", 13}, {"SHIFT", 16}, {"CONTROL", 17}, {"CAPSLOCK", 20},
    {"ESCAPE", 27},   {"SPACE", 32}, {"PGUP", 33},  {"PGDN", 34},  {"END", 35},     {"HOME", 36},
    {"LEFT", 37},     {"UP", 38},    {"RIGHT", 39}, {"DOWN", 40},  {"INSERT", 45},  {"DELETEKEY", 46},
};
// The fields of a flash.geom.ColorTransform and of a flash.geom.Matrix, in the order
// their constructors take them.
const char* const kColorTransformFields[] = {"redMultiplier", "greenMultiplier", "blueMultiplier", "alphaMultiplier",
                                             "redOffset",     "greenOffset",     "blueOffset",     "alphaOffset"};
// Taken from a clip matrix in this order: a, b, c, d are m11, m12, m21, m22, and tx, ty are the
// translation in pixels, not twips.
const char* const kMatrixFields[] = {"a", "b", "c", "d", "tx", "ty"};
// Found only on the Math object, after its PI and E constants.
const NativeName kMathNatives[] = {
    {"floor", kFloor}, {"ceil", kCeil}, {"round", kRound}, {"abs", kAbs}, {"min", kMin}, {"max", kMax},
    {"random", kRandom}, {"sqrt", kSqrt}, {"pow", kPow}, {"sin", kSin}, {"cos", kCos}, {"tan", kTan},
    {"atan", kAtan}, {"atan2", kAtan2}, {"exp", kExp}, {"log", kLog},
};
// Checked last on a clip, after its variables, named children and class prototype, so a variable
// named "play" hides the method.
const NativeName kClipNatives[] = {
    {"play", kClipPlay}, {"stop", kClipStop}, {"gotoAndPlay", kClipGotoAndPlay}, {"gotoAndStop", kClipGotoAndStop},
    {"nextFrame", kClipNextFrame}, {"prevFrame", kClipPrevFrame}, {"getBytesLoaded", kClipBytesLoaded},
    {"getBytesTotal", kClipBytesTotal}, {"getDepth", kClipGetDepth}, {"toString", kToString},
    {"attachMovie", kClipAttachMovie}, {"createEmptyMovieClip", kClipCreateEmpty},
    {"duplicateMovieClip", kClipDuplicate}, {"removeMovieClip", kClipRemove}, {"swapDepths", kClipSwapDepths},
    {"getNextHighestDepth", kClipNextDepth}, {"getInstanceAtDepth", kClipInstanceAtDepth},
    {"createTextField", kClipCreateTextField}, {"loadMovie", kClipLoadMovie}, {"unloadMovie", kClipUnloadMovie},
    {"hitTest", kClipHitTest}, {"setMask", kClipSetMask}, {"beginFill", kDrawBeginFill},
    {"beginGradientFill", kDrawBeginGradientFill}, {"lineStyle", kDrawLineStyle}, {"moveTo", kDrawMoveTo},
    {"lineTo", kDrawLineTo}, {"curveTo", kDrawCurveTo}, {"endFill", kDrawEndFill}, {"clear", kDrawClear},
    {"setTextFormat", kFieldSetTextFormat}, {"setNewTextFormat", kFieldSetTextFormat},
};
// Bound with self set to the Color object, which holds the target clip these methods change.
const NativeName kColorNatives[] = {
    {"setRGB", kColorSetRGB}, {"getRGB", kColorGetRGB}, {"setTransform", kColorSetTransform},
    {"getTransform", kColorGetTransform},
};
// Checked after numeric indices and the array's own properties.
const NativeName kArrayNatives[] = {
    {"push", kArrPush}, {"pop", kArrPop}, {"shift", kArrShift}, {"unshift", kArrUnshift}, {"join", kArrJoin},
    {"reverse", kArrReverse}, {"slice", kArrSlice}, {"concat", kArrConcat}, {"toString", kToString},
};
// Looked up for string primitives; they work on the string passed as this.
const NativeName kStringNatives[] = {
    {"charAt", kStrCharAt}, {"charCodeAt", kStrCharCodeAt}, {"indexOf", kStrIndexOf},
    {"lastIndexOf", kStrLastIndexOf}, {"substr", kStrSubstr}, {"substring", kStrSubstring}, {"slice", kStrSlice},
    {"toUpperCase", kStrUpper}, {"toLowerCase", kStrLower}, {"split", kStrSplit}, {"concat", kStrConcat},
    {"toString", kToString},
};

// Linear scan that returns the first match. Callers pass version_ >= 7 as case_sensitive, so older
// movies match "GOTOANDPLAY" as well.
template <size_t N>
int FindNative(const NativeName (&table)[N], const std::string& name, bool case_sensitive) {
  for (const NativeName& n : table) {
    if (case_sensitive ? name == n.name
                       : name.size() == std::strlen(n.name) &&
                             std::equal(name.begin(), name.end(), n.name, [](char a, char b) {
                               // Lengths are checked first, then the bytes are compared through
                               // tolower one by one, without building lowered copies.
                               return std::tolower(static_cast<unsigned char>(a)) ==
                                      std::tolower(static_cast<unsigned char>(b));
                             }))
      return n.id;
  }
  // kNone is 0, so callers can write `if (int id = FindNative(...))`.
  return kNone;
}

// Lowercases byte by byte; used for names in movies before version 7 and for the case-insensitive
// fallbacks on labels and export names.
std::string Lower(std::string s) {
  for (char& ch : s) ch = static_cast<char>(std::tolower(static_cast<unsigned char>(ch)));
  return s;
}

// Number to text: %.15g keeps 15 significant digits, so 0.1 + 0.2 prints "0.3", 100 prints "100"
// and 1e21 prints "1e+21".
std::string FormatNumber(double n) {
  if (std::isnan(n)) return "NaN";
  if (std::isinf(n)) return n > 0 ? "Infinity" : "-Infinity";
  // Also catches -0, which would otherwise print as "-0".
  if (n == 0) return "0";
  char buf[40];
  std::snprintf(buf, sizeof buf, "%.15g", n);
  return buf;
}

// Truncates, then wraps into the signed 32-bit range by fmod over 2^32 and a narrowing that keeps
// the low 32 bits: 4294967297 gives 1, 2147483648 gives -2147483648, -1.5 gives -1, and NaN or
// infinity give 0.
double Clamp32(double n) {
  if (!std::isfinite(n)) return 0;
  return static_cast<double>(static_cast<int32_t>(static_cast<int64_t>(std::fmod(std::trunc(n), 4294967296.0))));
}
int32_t ToInt32(double n) { return static_cast<int32_t>(Clamp32(n)); }

// Accepts only plain decimal digits, at most nine of them, so v cannot overflow. "01" is index 1,
// while "", "-1" and "1.5" are not indices and fall through to named properties.
bool IsIndex(const std::string& s, size_t& out) {
  if (s.empty() || s.size() > 9) return false;
  size_t v = 0;
  for (char ch : s) {
    if (ch < '0' || ch > '9') return false;
    v = v * 10 + static_cast<size_t>(ch - '0');
  }
  out = v;
  return true;
}

// A colour given as 0xRRGGBB and an alpha in percent.
Rgba ColorArg(double rgb, double alpha_percent) {
  // The colour wraps to 32 bits and the uint8 casts keep only the low three bytes, so -1 gives
  // white. Alpha is clamped to 0..100 and NaN means opaque; 50 gives lround(127.5) = 128.
  const auto n = static_cast<uint32_t>(std::isfinite(rgb) ? static_cast<int64_t>(std::fmod(rgb, 4294967296.0)) : 0);
  const double a = std::isnan(alpha_percent) ? 100 : std::clamp(alpha_percent, 0.0, 100.0);
  return {static_cast<uint8_t>(n >> 16), static_cast<uint8_t>(n >> 8), static_cast<uint8_t>(n),
          static_cast<uint8_t>(std::lround(a * 2.55))};
}

// Byte offset of character `index` of a UTF-8 string (its end when past it).
size_t Utf8Offset(const std::string& s, size_t index) {
  // Steps over one lead byte and then over any continuation bytes (10xxxxxx) per character:
  // "héllo" with index 2 gives byte 3, because é takes two bytes.
  size_t pos = 0;
  while (index > 0 && pos < s.size()) {
    ++pos;
    while (pos < s.size() && (static_cast<unsigned char>(s[pos]) & 0xc0) == 0x80) ++pos;
    --index;
  }
  return pos;
}
// Counts every byte that is not a continuation byte: "héllo" has 6 bytes and 5 characters.
size_t Utf8Length(const std::string& s) {
  size_t n = 0;
  for (unsigned char ch : s)
    if ((ch & 0xc0) != 0x80) ++n;
  return n;
}
// Encodes in at most three bytes; anything above U+FFFF becomes U+FFFD. 0xE9 gives C3 A9.
std::string Utf8Char(uint32_t code) {
  std::string out;
  if (code < 0x80) {
    out.push_back(static_cast<char>(code));
  } else if (code < 0x800) {
    out.push_back(static_cast<char>(0xc0 | (code >> 6)));
    out.push_back(static_cast<char>(0x80 | (code & 0x3f)));
  } else {
    if (code > 0xffff) code = 0xfffd;
    out.push_back(static_cast<char>(0xe0 | (code >> 12)));
    out.push_back(static_cast<char>(0x80 | ((code >> 6) & 0x3f)));
    out.push_back(static_cast<char>(0x80 | (code & 0x3f)));
  }
  return out;
}
// Decodes a one- to three-byte sequence at pos. A continuation byte cut off by the end reads as 0,
// four-byte leads and stray continuation bytes give U+FFFD, and a pos past the end gives 0.
uint32_t Utf8CodeAt(const std::string& s, size_t pos) {
  if (pos >= s.size()) return 0;
  const auto c0 = static_cast<unsigned char>(s[pos]);
  auto cont = [&](size_t i) { return i < s.size() ? static_cast<unsigned char>(s[i]) & 0x3fu : 0u; };
  if (c0 < 0x80) return c0;
  if ((c0 & 0xe0) == 0xc0) return ((c0 & 0x1fu) << 6) | cont(pos + 1);
  if ((c0 & 0xf0) == 0xe0) return ((c0 & 0x0fu) << 12) | (cont(pos + 1) << 6) | cont(pos + 2);
  return 0xfffd;
}

}  // namespace

// --- Objects ----------------------------------------------------------------------

ObjectPtr ObjectCloner::Clone(const ObjectPtr& root) {
  // A null root copies to null.
  if (!root) return nullptr;
  // done_ maps each source object already copied to its copy and keeps that across calls, so an
  // object reached from several roots, or through a cycle, is copied once and stays shared in the
  // result.
  if (auto it = done_.find(root.get()); it != done_.end()) return it->second;
  // Iterative, so a long chain of objects cannot exhaust the stack.
  std::vector<std::pair<const ScriptObject*, ScriptObject*>> work;
  // Records the empty copy in done_ before queuing it, so a later reference back to src, even from
  // inside src itself, gets this copy instead of a second one.
  auto copy_of = [&](const ObjectPtr& src) -> ObjectPtr {
    if (!src) return nullptr;
    if (auto it = done_.find(src.get()); it != done_.end()) return it->second;
    auto dst = std::make_shared<ScriptObject>(src->kind, src->heap);
    done_.emplace(src.get(), dst);
    work.emplace_back(src.get(), dst.get());
    return dst;
  };
  // Only the root's copy is returned; everything reachable from it is filled in by the loop below.
  ObjectPtr out = copy_of(root);
  // Each pair taken off the work list has its fields filled in; any object reference found along
  // the way goes through copy_of, which queues new objects, so depth never grows the native stack.
  while (!work.empty()) {
    auto [src, dst] = work.back();
    work.pop_back();
    // The copy is charged what the source had been charged.
    dst->Charge(src->charged);
    dst->code = src->code;
    dst->begin = src->begin;
    dst->end = src->end;
    dst->params = src->params;
    dst->registers = src->registers;
    dst->flags = src->flags;
    dst->v2 = src->v2;
    dst->pool = src->pool;
    dst->scope_clip = src->scope_clip;
    dst->path = src->path;
    dst->native = src->native;
    // Closures and bound selves follow the same sharing rule as property values.
    dst->closure = copy_of(src->closure);
    dst->self = copy_of(src->self);
    for (const auto& [k, v] : src->props) {
      // Only the object part of a value is remapped; its other fields are copied as they are.
      Value c = v;
      c.o = copy_of(v.o);
      dst->props.emplace(k, std::move(c));
    }
    dst->items.reserve(src->items.size());
    for (const Value& v : src->items) {
      Value c = v;
      c.o = copy_of(v.o);
      dst->items.push_back(std::move(c));
    }
  }
  return out;
}

// --- The machine ------------------------------------------------------------------

struct ScriptMachine::Context {
  // Not owned: points at a frame's action block or at a function's shared code, which must outlive
  // the run.
  const std::vector<uint8_t>* code = nullptr;
  // Bounds of the running code; Jump refuses any target outside [begin, end].
  size_t begin = 0, end = 0;
  std::vector<int> target;  // where timeline actions and plain variables go
  std::vector<int> origin;  // the timeline of the script, or where a function was defined
  bool target_ok = true;    // false after a SetTarget to a clip that is not there
  std::shared_ptr<const std::vector<std::string>> pool;
  // Four registers for plain code; a DefineFunction2 function replaces them with its own count in
  // Call.
  std::vector<Value> regs = std::vector<Value>(4);
  // Null in frame scripts and event blocks, which makes DefineLocal and DefineFunction fall back
  // to timeline variables.
  ObjectPtr activation;  // a function's local variables
  Value self;            // this
  // Set by a Return action, which also ends the Execute loop; undefined when the code runs off its
  // end.
  Value ret;
  bool returned = false;
  // The try body runs over [start, try_end) and the catch body over [try_end, catch_end).
  struct TryBlock {
    size_t start = 0, try_end = 0, catch_end = 0;
    bool has_catch = false;
    int reg = -1;  // where the caught value goes: a register, or the variable `name`
    std::string name;
  };
  std::vector<TryBlock> tries;                      // innermost last
  std::vector<std::pair<size_t, Value>> withs;      // With blocks: (end, object), innermost last
  std::vector<Value> stack;
  size_t at = 0;                  // where the running action starts
  // Jump and Catch move it; it is null outside Execute.
  Reader* code_reader = nullptr;  // where the running action sits; jumps move it
  size_t next = 0;                // the action after the running one
};

// The movie's version decides case sensitivity (7 and up), conversions of undefined, and whether
// comparisons push booleans (5 and up).
ScriptMachine::ScriptMachine(Player& player) : p_(player), version_(player.movie().header.version) {}

// Every drawing changed while this machine lived gets its geometry rebuilt here, once. Weak
// pointers skip drawings that were dropped meanwhile, for instance with their clip.
ScriptMachine::~ScriptMachine() {
  // Drawings are remade once, when the scripts that drew them are done.
  for (const auto& weak : dirty_) {
    if (const auto d = weak.lock()) {
      d->dirty = false;
      d->geometry = BuildGeometry(d->outline, d->fills, d->lines, false, d->bounds);
    }
  }
}

// Resets what belongs to one script. pass_budget_ is left alone, so it keeps counting across every
// script of the pass.
void ScriptMachine::BeginScript() {
  abort_ = false;
  thrown_ = false;
  call_depth_ = 0;
  // Each script, timer call and event handler starts with a fresh budget of its own.
  script_budget_ = ScriptLimits::kScriptBudget;
}

// Runs a whole action buffer with target, origin and this all set to the clip at path; does
// nothing once the machine is spent().
void ScriptMachine::RunFrameScript(const std::vector<int>& path, const std::vector<uint8_t>& code) {
  if (spent() || code.empty()) return;
  Context c;
  c.code = &code;
  c.begin = 0;
  c.end = code.size();
  c.target = path;
  c.origin = path;
  c.self = ClipValue(path);
  BeginScript();
  Execute(c);
}

// Order: a class constructor first on construct events, then each clip event block whose mask
// includes the event, then a handler method of that name. The clip is looked up again after every
// step because scripts may remove it.
void ScriptMachine::RunEvent(const std::vector<int>& path, uint32_t event) {
  const Instance* inst = ClipAt(path);
  if (!inst || spent()) return;
  if ((event & kEventConstruct) && p_.classes_) {
    BeginScript();
    StartClip(path, Value{});  // a library clip of a registered class becomes one of it
    inst = ClipAt(path);
    if (!inst) return;
  }
  if (const auto events = inst->events) {
    for (const ClipEventBlock& block : *events)
      if (block.events & event) RunFrameScript(path, block.code);
  }
  // One handler per call, picked by the first matching bit: enterFrame over load over unload.
  // Other events run only clip event blocks.
  const char* handler = event & kEventEnterFrame ? "onEnterFrame"
                        : event & kEventLoad     ? "onLoad"
                        : event & kEventUnload   ? "onUnload"
                                                 : nullptr;
  if (!handler || !ClipAt(path)) return;
  const Value clip = ClipValue(path);
  const Value fn = GetMember(clip, handler);
  // Only script functions are called here; a built-in stored under the handler's name is ignored.
  if (fn.type != Value::Object || fn.o->kind != ScriptObject::Function) return;
  BeginScript();
  Call(fn, clip, {});
}

// Returns the hidden global of that name if it already has the requested kind; otherwise a new
// object of that kind replaces it.
ObjectPtr ScriptMachine::Hidden(const char* name, uint8_t kind) {
  // Kept among the globals so that snapshots copy them with the rest; no script
  // name reaches a key that starts with a control character.
  ObjectPtr g = Globals();
  auto it = g->props.find(name);
  if (it != g->props.end() && it->second.type == Value::Object && it->second.o->kind == kind) return it->second.o;
  ObjectPtr o = NewObject(kind);
  g->props[name] = Value::Obj(o);
  return o;
}

// setInterval / setTimeout: (function, ms, args...) or (object, "method", ms, args...).
Value ScriptMachine::TimerFunction(int id, std::vector<Value>& args) {
  // One plain object per timer, holding id, period, due, once, args, and either fn or self plus
  // method.
  ObjectPtr timers = Hidden("\x01" "timers", ScriptObject::Array);
  // clearInterval and clearTimeout remove the first timer with that id; ids only grow, so at most
  // one matches.
  if (id == kClearInterval) {
    // A missing id is NaN, which equals nothing, so nothing is removed.
    const double n = args.empty() ? NAN : ToNumber(args[0]);
    auto& items = timers->items;
    for (auto it = items.begin(); it != items.end(); ++it)
      if (it->type == Value::Object && GetMember(*it, "id").n == n) {
        items.erase(it);
        break;
      }
    return {};
  }
  // Without arguments, or with the list full, nothing is scheduled and undefined is returned.
  if (args.empty() || timers->items.size() >= kMaxTimers) return {};
  ObjectPtr t = NewObject(ScriptObject::Plain);
  size_t at = 1;
  // The object-and-method form is chosen when the first argument is an object that is not a
  // function and the second is a string: setInterval(obj, "tick", 100) stores self and method and
  // reads the delay from index 2.
  if (args[0].type == Value::Object && args[0].o->kind != ScriptObject::Function && args.size() > 1 &&
      args[1].type == Value::String) {
    t->props["self"] = args[0];
    t->props["method"] = args[1];
    at = 2;
  } else {
    t->props["fn"] = args[0];
  }
  const double ms = at < args.size() ? ToNumber(args[at]) : 0;
  // The period is at least 1 ms: a missing, NaN, negative or 0.5 ms delay becomes 1.
  const double period = std::isfinite(ms) && ms > 1 ? ms : 1;
  ObjectPtr rest = NewObject(ScriptObject::Array);
  // Arguments after the delay are kept and passed to each call.
  if (at + 1 < args.size()) rest->items.assign(args.begin() + static_cast<std::ptrdiff_t>(at + 1), args.end());
  // The id counter lives in a hidden global, so the first timer gets 1 and snapshots keep the
  // count.
  Value& next = Globals()->props["\x01" "timer_id"];
  const double tid = (next.type == Value::Number ? next.n : 0) + 1;
  next = Value::Num(tid);
  t->props["id"] = Value::Num(tid);
  t->props["period"] = Value::Num(period);
  // due is counted in Timer()'s milliseconds, which follow frame ticks and not the wall clock.
  t->props["due"] = Value::Num(Timer() + period);
  t->props["once"] = Value::Boolean(id == kSetTimeout);
  t->props["args"] = Value::Obj(rest);
  // If the charge fails, the timer is not stored and undefined is returned.
  if (!t->Charge(256) || abort_) return {};
  timers->items.push_back(Value::Obj(t));
  return Value::Num(tid);
}

// Ids are collected first so that timers added by calls wait for the next frame. A late timer
// catches up: with period 30 ms and due 30, a frame at now = 83 calls it at due 30 and 60 and
// stops at 90.
void ScriptMachine::RunIntervals() {
  ObjectPtr timers = Hidden("\x01" "timers", ScriptObject::Array);
  const double now = Timer();
  std::vector<double> ids;
  for (const Value& v : timers->items)
    if (v.type == Value::Object) ids.push_back(GetMember(v, "id").n);
  for (double id : ids) {
    for (int calls = 0; calls < kMaxTimerCalls && !spent(); ++calls) {
      // Calls may clear or add timers: find this one again each time.
      ObjectPtr t;
      for (const Value& v : timers->items)
        if (v.type == Value::Object && GetMember(v, "id").n == id) t = v.o;
      // Stops when the timer was cleared by an earlier call or is not yet due.
      if (!t || t->props["due"].n > now) break;
      // due moves on before the call, so the callback already sees the next due time.
      t->props["due"] = Value::Num(t->props["due"].n + t->props["period"].n);
      const bool once = t->props["once"].b;
      // A timeout is cleared before its call, so the callback can schedule a new one without this
      // loop finding it; it then runs only once.
      if (once) {
        std::vector<Value> clear{Value::Num(id)};
        TimerFunction(kClearInterval, clear);
      }
      // The arguments are copied because the call may clear the timer and drop its args array.
      std::vector<Value> args = t->props["args"].type == Value::Object ? t->props["args"].o->items : std::vector<Value>{};
      // Each timer call gets its own script budget, while pass_budget_ keeps counting.
      BeginScript();
      if (t->props.count("method"))
        Call(GetMember(t->props["self"], ToString(t->props["method"])), t->props["self"], std::move(args));
      else
        Call(t->props["fn"], Value{}, std::move(args));
      if (once) break;
    }
  }
}

// Counts one instruction for each 64 bytes, so a 64 KB string costs 1024. Budgets may go below
// zero here; Execute notices before the next action. A string over kMaxString or a full heap sets
// abort_ and returns false.
bool ScriptMachine::Charge(size_t bytes) {
  // Strings and objects made by scripts count against the instructions too, so a
  // loop that doubles a string stops long before memory runs out.
  const int64_t cost = static_cast<int64_t>(bytes / 64);
  pass_budget_ -= cost;
  script_budget_ -= cost;
  if (bytes > ScriptLimits::kMaxString || p_.heap_->full()) {
    abort_ = true;
    return false;
  }
  return true;
}

// Before version 7 names are stored lowercased, so "Foo" and "foo" are one property.
std::string ScriptMachine::Key(const std::string& name) const { return version_ >= 7 ? name : Lower(name); }

// Same rule as Key, but compares without building lowered copies.
bool ScriptMachine::SameName(const std::string& a, const std::string& b) const {
  if (version_ >= 7) return a == b;
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
           return std::tolower(static_cast<unsigned char>(x)) == std::tolower(static_cast<unsigned char>(y));
         });
}

// Every object costs 64. If the charge fails, abort_ is set but the object is still returned, so
// callers never get null.
ObjectPtr ScriptMachine::NewObject(uint8_t kind) {
  auto o = std::make_shared<ScriptObject>(static_cast<ScriptObject::Kind>(kind), p_.heap_);
  if (!o->Charge(64)) abort_ = true;
  return o;
}

// self binds the built-in: Call passes it as this instead of the caller's value, which is how
// color.setRGB reaches its Color object.
Value ScriptMachine::Native(int id, const ObjectPtr& self) {
  ObjectPtr o = NewObject(ScriptObject::Native);
  o->native = id;
  o->self = self;
  return Value::Obj(o);
}

// The globals object is made the first time anything needs it.
ObjectPtr ScriptMachine::Globals() {
  if (!p_.globals_) p_.globals_ = NewObject(ScriptObject::Plain);
  return p_.globals_;
}

// --- Conversions ------------------------------------------------------------------

double ScriptMachine::ToNumber(const Value& v) {
  // Objects, and strings that are not entirely a number, give NaN.
  const double nan = std::numeric_limits<double>::quiet_NaN();
  switch (v.type) {
    case Value::Undefined:
    // Undefined and null are NaN from version 7 and 0 before.
    case Value::Null: return version_ >= 7 ? nan : 0;
    case Value::Bool: return v.b ? 1 : 0;
    case Value::Number: return v.n;
    case Value::String: {
      const char* s = v.s.c_str();
      while (*s == ' ' || *s == '\t' || *s == '\n' || *s == '\r') ++s;
      // An empty or all-blank string is NaN from version 7 and 0 before.
      if (!*s) return version_ >= 7 ? nan : 0;
      char* end = nullptr;
      double n;
      // A "0x" prefix reads a hexadecimal integer: "0x1F" gives 31.
      if (s[0] == '0' && (s[1] == 'x' || s[1] == 'X'))
        n = static_cast<double>(std::strtoll(s + 2, &end, 16));
      else
        n = std::strtod(s, &end);
      while (end && (*end == ' ' || *end == '\t' || *end == '\n' || *end == '\r')) ++end;
      // Only whitespace may follow the number: " 12 " gives 12, "12px" gives NaN.
      if (!end || *end) return nan;
      return n;
    }
    case Value::Object: return nan;
  }
  return nan;
}

// Strings differ by version: from 7 any non-empty string is true; before that the string goes
// through ToNumber, so "abc" and "0" are false and "1" is true.
bool ScriptMachine::ToBoolean(const Value& v) {
  switch (v.type) {
    case Value::Undefined:
    case Value::Null: return false;
    case Value::Bool: return v.b;
    case Value::Number: return v.n != 0 && !std::isnan(v.n);
    case Value::String: {
      if (version_ >= 7) return !v.s.empty();
      const double n = ToNumber(v);
      return n != 0 && !std::isnan(n);
    }
    case Value::Object: return true;
  }
  return false;
}

// Undefined prints as "" before version 7; objects are handled by kind below.
std::string ScriptMachine::ToString(const Value& v) {
  switch (v.type) {
    case Value::Undefined: return version_ >= 7 ? "undefined" : "";
    case Value::Null: return "null";
    case Value::Bool: return v.b ? "true" : "false";
    case Value::Number: return FormatNumber(v.n);
    case Value::String: return v.s;
    case Value::Object: break;
  }
  const ScriptObject& o = *v.o;
  switch (o.kind) {
    // A clip prints as _level0 followed by the name of each instance down its path, e.g.
    // "_level0.a.b", stopping at the first depth that no longer resolves.
    case ScriptObject::Clip: {
      std::string s = "_level0";
      std::vector<int> path;
      for (int d : o.path) {
        path.push_back(d);
        const Instance* inst = ClipAt(path);
        if (!inst) break;
        s += "." + inst->name;
      }
      return s;
    }
    case ScriptObject::Array: {
      std::string s;
      for (size_t i = 0; i < o.items.size(); ++i) {
        if (i) s += ",";
        // An item that is the array itself adds nothing, so a = [1, a] prints "1,".
        if (o.items[i].type != Value::Object || o.items[i].o.get() != &o) s += ToString(o.items[i]);
        // Joining stops early, keeping what was built so far, once the text passes kMaxString or
        // its charge fails.
        if (s.size() > ScriptLimits::kMaxString || !Charge(s.size())) break;
      }
      return s;
    }
    case ScriptObject::Function:
    case ScriptObject::Native: return "[type Function]";
    case ScriptObject::Plain: return "[object Object]";
  }
  return "";
}

// Objects become their ToString text; there is no valueOf step.
Value ScriptMachine::ToPrimitive(const Value& v) {
  if (v.type != Value::Object) return v;
  return Value::Str(ToString(v));
}

// --- Clips ------------------------------------------------------------------------

Instance* ScriptMachine::ClipAt(const std::vector<int>& path) { return p_.Resolve(path); }

// A clip value holds only its path, so holding it keeps no clip alive.
Value ScriptMachine::ClipValue(const std::vector<int>& path) {
  ObjectPtr o = NewObject(ScriptObject::Clip);
  o->path = path;
  return Value::Obj(o);
}

// True only for a clip value whose path still resolves; out gets the path either way.
bool ScriptMachine::ClipPath(const Value& v, std::vector<int>& out) {
  if (v.type == Value::Object && v.o->kind == ScriptObject::Clip) {
    out = v.o->path;
    return ClipAt(out) != nullptr;
  }
  return false;
}

// Returns the first child in the children list whose name matches under the version's case rule;
// unnamed children never match. out is the parent path plus that child's depth.
bool ScriptMachine::ChildByName(const std::vector<int>& parent, const std::string& name, std::vector<int>& out) {
  const Instance* inst = ClipAt(parent);
  if (!inst || name.empty()) return false;
  for (const Instance& c : inst->children) {
    if (!c.name.empty() && SameName(c.name, name)) {
      out = parent;
      out.push_back(c.depth);
      return true;
    }
  }
  return false;
}

// Targets in slash form ("/a/b", "../c") or dot form ("_root.a.b", "_parent.c").
bool ScriptMachine::ResolveTarget(const std::string& target, const std::vector<int>& base, std::vector<int>& out) {
  // Parts are applied one by one to a copy of base; an empty target means base itself.
  out = base;
  if (target.empty()) return ClipAt(out) != nullptr;
  size_t pos = 0;
  // A leading slash starts from the root, which is the empty path.
  if (target[0] == '/') {
    out.clear();
    pos = 1;
  }
  while (pos <= target.size()) {
    // Each part runs up to the next '/' or '.'.
    size_t stop = target.find_first_of("/.", pos);
    // ".." is one part in slash form.
    if (stop == pos && target.compare(pos, 2, "..") == 0) stop = pos + 2;
    if (stop == std::string::npos) stop = target.size();
    const std::string part = target.substr(pos, stop - pos);
    // Empty parts, as in "a//b" or a trailing '/', and "this" stay where they are.
    if (part.empty() || part == "this") {
    } else if (part == ".." || SameName(part, "_parent")) {
      // The root has no parent, so this fails.
      if (out.empty()) return false;
      out.pop_back();
    } else if (SameName(part, "_root") || SameName(part, "_level0")) {
      out.clear();
    } else {
      std::vector<int> next;
      if (!ChildByName(out, part, next)) return false;
      out = std::move(next);
    }
    // The loop ends after the last part; any failing part has already returned false.
    if (stop >= target.size()) break;
    pos = stop + 1;
  }
  // The path must still name a clip at the end.
  return ClipAt(out) != nullptr;
}

// The variables object is made on demand only when create is set, so reads never allocate it.
ObjectPtr ScriptMachine::VarsOf(const std::vector<int>& path, bool create) {
  Instance* inst = ClipAt(path);
  if (!inst) return nullptr;
  if (!inst->vars && create) inst->vars = NewObject(ScriptObject::Plain);
  return inst->vars;
}

namespace {

// Bounds in twips under m, chosen by character kind; sprites unite their children's bounds,
// skipping empty ones, and give up past kMaxNesting levels.
QRectF BoundsIn(const Movie& movie, const Instance& inst, const QTransform& m, int nest) {
  if (!inst.def || nest > kMaxNesting) return {};
  switch (inst.def->kind) {
    case CharKind::Shape: return m.mapRect(static_cast<const ShapeDef*>(inst.def)->geometry.bounds);
    case CharKind::Morph: return m.mapRect(static_cast<const MorphDef*>(inst.def)->bounds_start);
    case CharKind::Text: {
      const auto* t = static_cast<const TextDef*>(inst.def);
      // Static text carries its own matrix, applied before m.
      return (t->matrix * m).mapRect(t->bounds);
    }
    case CharKind::EditText: return m.mapRect(static_cast<const EditTextDef*>(inst.def)->bounds);
    case CharKind::Bitmap: {
      const QImage& img = static_cast<const BitmapDef*>(inst.def)->image;
      // Bitmap pixels are 20 twips each.
      return m.mapRect(QRectF(0, 0, img.width() * 20.0, img.height() * 20.0));
    }
    default: {
      QRectF r;
      for (const Instance& c : inst.children) {
        QRectF b = BoundsIn(movie, c, c.matrix * m, nest + 1);
        if (!b.isEmpty()) r = r.isEmpty() ? b : r.united(b);
      }
      return r;
    }
  }
}

}  // namespace

// Multiplies each instance's matrix in front of the product so far, which in Qt's row-vector order
// applies the innermost clip first and the root's matrix last; depths that no longer resolve are
// skipped.
QTransform ScriptMachine::WorldMatrix(const std::vector<int>& path) {
  QTransform world = p_.root_.matrix;
  std::vector<int> walk;
  for (int d : path) {
    walk.push_back(d);
    if (const Instance* inst = ClipAt(walk)) world = inst->matrix * world;
  }
  return world;
}

// MovieClipLoader: listeners hear of every load, and every load fails on a later
// frame as a missing file does (onLoadError(target, "URLNotFound")).
Value ScriptMachine::LoaderMethod(int id, const Value& loader, std::vector<Value>& args) {
  // Every method needs the hidden listener array set up by the MovieClipLoader constructor;
  // without it undefined is returned.
  const Value list = GetMember(loader, kLoaderListeners);
  if (list.type != Value::Object || list.o->kind != ScriptObject::Array) return {};
  auto& items = list.o->items;
  auto same = [](const Value& a, const Value& b) {
    return a.type == Value::Object && b.type == Value::Object && a.o == b.o;
  };
  switch (id) {
    case kLoaderAddListener:
      // Refuses non-objects, a full list or a failed charge; adding a listener already present
      // changes nothing but still returns true.
      if (args.empty() || args[0].type != Value::Object || items.size() >= kMaxTimers || !list.o->Charge(48))
        return Value::Boolean(false);
      if (std::none_of(items.begin(), items.end(), [&](const Value& v) { return same(v, args[0]); }))
        items.push_back(args[0]);
      return Value::Boolean(true);
    case kLoaderRemoveListener: {
      // Removes the first entry that is the very same object.
      const auto at =
          std::find_if(items.begin(), items.end(), [&](const Value& v) { return !args.empty() && same(v, args[0]); });
      if (at == items.end()) return Value::Boolean(false);
      items.erase(at);
      return Value::Boolean(true);
    }
    case kLoaderLoadClip: {
      // loadClip(url, target) starts nothing: it schedules the hidden fail method 1 ms later and
      // reports success.
      if (args.size() < 2) return Value::Boolean(false);
      // The object-and-method form of setTimeout: (loader, method name, delay, target), so the
      // target is passed on to the fail call.
      std::vector<Value> later{loader, Value::Str(kLoaderFailName), Value::Num(1), args[1]};
      TimerFunction(kSetTimeout, later);
      return Value::Boolean(true);
    }
    case kLoaderFail: {
      // The target as the script named it: a clip, or a path to one.
      Value target = args.empty() ? Value{} : args[0];
      std::vector<int> path;
      // A string target is resolved from the root into a clip value; one that does not resolve
      // stays a string.
      if (target.type != Value::Object && ResolveTarget(ToString(target), {}, path)) target = ClipValue(path);
      std::vector<Value> hearers = items;
      // The loader hears first, then its listeners. The list is copied because a callback may add
      // or remove listeners.
      hearers.insert(hearers.begin(), loader);
      for (const Value& h : hearers) {
        const Value fn = GetMember(h, "onLoadError");
        // Calls stop once the machine is spent(), leaving later listeners unheard.
        if (fn.type == Value::Object && !spent()) Call(fn, h, {target, Value::Str("URLNotFound")});
      }
      return {};
    }
    // Progress is always zero bytes of zero.
    default: {  // getProgress
      ObjectPtr o = NewObject(ScriptObject::Plain);
      o->props[Key("bytesLoaded")] = Value::Num(0);
      o->props[Key("bytesTotal")] = Value::Num(0);
      return Value::Obj(o);
    }
  }
}

Value ScriptMachine::GetProperty(const std::vector<int>& path, int index) {
  const Instance* inst = ClipAt(path);
  if (!inst) return {};
  const QTransform& m = inst->matrix;
  const Timeline* tl = p_.TimelineOf(*inst);
  // A clip without a timeline reports one frame.
  const int frames = tl ? tl->frame_count() : 1;
  switch (index) {
    // Translation is in twips; dividing by 20 gives pixels.
    case 0: return Value::Num(m.dx() / 20.0);
    case 1: return Value::Num(m.dy() / 20.0);
    // Scale is the length of the matrix's first column, times 100: a clip at half size gives 50.
    case 2: return Value::Num(std::hypot(m.m11(), m.m12()) * 100);
    case 3: return Value::Num(std::hypot(m.m21(), m.m22()) * 100);
    // _currentframe is 1-based.
    case 4: return Value::Num(tl ? inst->frame + 1 : 1);
    case 5: return Value::Num(frames);
    case 6: return Value::Num(inst->cxform.ma * 100);
    // A boolean from version 5, a number before.
    case 7: return version_ >= 5 ? Value::Boolean(inst->visible) : Value::Num(inst->visible ? 1 : 0);
    case 8:
    case 9: {
      // The root's bounds ignore its own matrix; any other clip is measured in its parent's space,
      // its own matrix included.
      const QRectF b = BoundsIn(p_.movie(), *inst, path.empty() ? QTransform() : m, 0);
      return Value::Num((index == 8 ? b.width() : b.height()) / 20.0);
    }
    // The angle of the first column in degrees: m11 = m12 gives 45.
    case 10: return Value::Num(std::atan2(m.m12(), m.m11()) * 180 / M_PI);
    // _target is the slash path of instance names, such as "/a/b"; the root gives "/".
    case 11: {
      std::string s;
      std::vector<int> walk;
      for (int d : path) {
        walk.push_back(d);
        const Instance* i = ClipAt(walk);
        s += "/" + (i ? i->name : std::string());
      }
      return Value::Str(s.empty() ? "/" : s);
    }
    case 12: return Value::Num(frames);  // the whole movie is there
    case 13: return Value::Str(inst->name);
    // _droptarget and _url are empty, and the four properties after them are fixed values.
    case 14:
    case 15: return Value::Str("");
    case 16: return Value::Num(1);
    case 17: return Value::Num(1);
    case 18: return Value::Num(5);
    case 19: return Value::Str("HIGH");
    case 20:
    case 21: {
      // The pointer rests at the stage's top-left corner.
      bool invertible = false;
      // Maps the stage's top-left corner into the clip's own space; a clip whose matrix cannot be
      // inverted, such as one scaled to zero, reports 0.
      const QPointF at = WorldMatrix(path).inverted(&invertible).map(p_.movie().header.frame.topLeft());
      return Value::Num(invertible ? (index == 20 ? at.x() : at.y()) / 20 : 0);
    }
    default: return Value::Num(0);
  }
}

void ScriptMachine::SetProperty(const std::vector<int>& path, int index, const Value& v) {
  Instance* inst = ClipAt(path);
  if (!inst) return;
  const double n = ToNumber(v);
  QTransform& m = inst->matrix;
  // The current scales and rotation are read out first so that one can change while the other two
  // stay.
  const double sx = std::hypot(m.m11(), m.m12()), sy = std::hypot(m.m21(), m.m22());
  const double rot = std::atan2(m.m12(), m.m11());
  // Rebuilds the linear part from x scale, y scale and angle, keeping the translation; any skew is
  // lost. _rotation = 90 at scale 1 gives m11 = 0, m12 = 1, m21 = -1, m22 = 0.
  auto compose = [&](double xs, double ys, double r) {
    m = QTransform(xs * std::cos(r), xs * std::sin(r), -ys * std::sin(r), ys * std::cos(r), m.dx(), m.dy());
  };
  // NaN leaves every numeric property alone; _visible and _name convert the value their own way.
  if (std::isnan(n) && index != 7 && index != 13) return;
  switch (index) {
    // Pixels to twips: _x = 10 sets dx to 200.
    case 0: m = QTransform(m.m11(), m.m12(), m.m21(), m.m22(), n * 20, m.dy()); break;
    case 1: m = QTransform(m.m11(), m.m12(), m.m21(), m.m22(), m.dx(), n * 20); break;
    case 2: compose(n / 100, sy, rot); break;
    case 3: compose(sx, n / 100, rot); break;
    // The alpha percentage becomes the alpha multiplier: 50 gives 0.5.
    case 6: inst->cxform.ma = n / 100; break;
    case 7: inst->visible = ToBoolean(v); break;
    case 10: compose(sx, sy, n * M_PI / 180); break;
    case 13: inst->name = ToString(v); break;
    default: break;  // read-only, or nothing a picture shows
  }
}

void ScriptMachine::GotoFrame(const std::vector<int>& path, int frame) {
  // A jump rebuilds display lists: it costs what many instructions do, so scripts
  // that jump back and forth in a loop meet their budget soon.
  constexpr int64_t kGotoCost = 256;
  pass_budget_ -= kGotoCost;
  script_budget_ -= kGotoCost;
  p_.ScriptGoto(path, frame);
}

// gotoAndPlay / gotoAndStop with a frame number (1-based), a label or "target:frame".
void ScriptMachine::Goto(const std::vector<int>& base, const Value& frame, bool play, int bias) {
  // path can move to another clip when a "target:frame" string names one.
  std::vector<int> path = base;
  Instance* inst = ClipAt(path);
  if (!inst) return;
  int target = -1;
  if (frame.type == Value::String) {
    std::string s = frame.s;
    // The split is at the last colon, and the target part is resolved from base.
    if (const size_t colon = s.rfind(':'); colon != std::string::npos) {
      if (!ResolveTarget(s.substr(0, colon), base, path)) return;
      s = s.substr(colon + 1);
    }
    inst = ClipAt(path);
    const Timeline* tl = inst ? p_.TimelineOf(*inst) : nullptr;
    if (!tl) return;
    const double n = ToNumber(Value::Str(s));
    // A numeric string is a 1-based frame: "3" gives index 2. Anything else is a label.
    if (!std::isnan(n) && !s.empty()) {
      target = static_cast<int>(n) - 1;
    } else {
      auto it = tl->labels.find(s);
      // An exact label match comes first; failing that, a case-insensitive scan where the last
      // match wins.
      if (it == tl->labels.end())
        for (auto l = tl->labels.begin(); l != tl->labels.end(); ++l)
          if (Lower(l->first) == Lower(s)) it = l;
      if (it == tl->labels.end()) return;
      target = it->second;
    }
  } else {
    const double n = ToNumber(frame);
    if (std::isnan(n)) return;
    // Numbers are clamped, then made 0-based: 1 gives 0, and 0 gives -1, which is dropped below.
    target = static_cast<int>(std::clamp(n, -1.0, 1e9)) - 1;
  }
  inst = ClipAt(path);
  if (!inst || !p_.TimelineOf(*inst)) return;
  // The play state is set before the range check, so a goto to a negative frame still starts or
  // stops the clip.
  inst->playing = play;
  // bias comes from GotoFrame2 and is added to the resolved index.
  target += bias;
  // Negative targets are dropped; there is no upper bound check here.
  if (target < 0) return;
  GotoFrame(path, target);
}

// Milliseconds derived from frame ticks: at 12 fps tick 5 gives floor(5000 / 12) = 416. A rate of
// 0 counts as 12.
double ScriptMachine::Timer() const {
  const double rate = p_.movie().header.frame_rate > 0 ? p_.movie().header.frame_rate : 12;
  return std::floor(static_cast<double>(p_.ticks_) * 1000 / rate);
}

// The state lives on the player, so the sequence continues across machines. It advances by a
// 64-bit multiply-add that wraps modulo 2^64, and its top 53 bits divided by 2^53 give a value in
// [0, 1).
double ScriptMachine::Random() {
  p_.random_ = p_.random_ * 6364136223846793005ull + 1442695040888963407ull;
  return static_cast<double>(p_.random_ >> 11) / 9007199254740992.0;
}

// Only clips at script depths (kScriptDepths and above) can be removed; clips placed by the
// timeline stay.
void ScriptMachine::RemoveClip(const std::vector<int>& path) {
  if (path.empty()) return;
  const std::vector<int> parent_path(path.begin(), path.end() - 1);
  Instance* parent = ClipAt(parent_path);
  if (!parent) return;
  auto& list = parent->children;
  for (auto it = list.begin(); it != list.end(); ++it)
    if (it->depth == path.back() && it->depth >= kScriptDepths) {
      // Its unload handlers run after the current script.
      std::vector<Player::PendingAction> later;
      p_.RemoveObject(list, it, parent_path, later);
      // The pending unload actions are appended to the queue of the pass that is running.
      if (p_.script_queue_)
        p_.script_queue_->insert(p_.script_queue_->end(), later.begin(), later.end());
      else if (!later.empty())
        p_.unloading_.pop_back();  // no pass to run them in (a timer's call)
      break;
    }
}

// Returns the definition only when createTextField made it (it is in script_fields_), so script
// changes never reach a definition the movie shares.
EditTextDef* ScriptMachine::ScriptField(const std::vector<int>& path) {
  const Instance* inst = ClipAt(path);
  if (!inst || !inst->def || inst->def->kind != CharKind::EditText) return nullptr;
  for (const auto& f : p_.script_fields_)
    if (f.get() == inst->def) return f.get();
  return nullptr;  // a field of the movie: its definition is shared and stays as it is
}

// depth is in script numbering and is stored as depth + kScriptDepths, which must fit the uint16
// range 0..65535.
Instance* ScriptMachine::PlaceClip(const std::vector<int>& parent, int depth, Instance inst, std::vector<int>& out,
                                   bool caller_constructs) {
  const int d = depth + kScriptDepths;
  if (d < 0 || d > 65535) return nullptr;
  inst.depth = static_cast<uint16_t>(d);
  // The player may refuse the placement, in which case null is returned and out is left as it was.
  if (!p_.PlaceByScript(parent, std::move(inst), caller_constructs)) return nullptr;
  out = parent;
  out.push_back(d);
  return ClipAt(out);
}

// Builds a fresh instance of a library or script-made definition. caller_constructs is true
// because the caller runs StartClip itself.
Instance* ScriptMachine::PlaceClip(const std::vector<int>& parent, int depth, const Character* def, int character,
                                   const std::string& name, std::vector<int>& out) {
  Instance inst;
  inst.character = character;
  inst.def = def;
  inst.name = name;
  // Its class, if any, the caller starts at once.
  return PlaceClip(parent, depth, std::move(inst), out, true);
}

// The init object's properties go through SetMember, so "_x" or "_alpha" in it take effect as
// properties.
void ScriptMachine::StartClip(const std::vector<int>& path, const Value& init) {
  if (init.type == Value::Object)
    for (const auto& [k, v] : init.o->props)
      if (k != "__proto__") SetMember(ClipValue(path), k, v);
  const Instance* inst = ClipAt(path);
  // Without registered classes, or for a clip with no library character (character < 0), nothing
  // more happens.
  if (!inst || !p_.classes_ || inst->character < 0) return;
  ObjectPtr classes = Hidden("\x01" "classes", ScriptObject::Plain);
  // The first export of this character that has a registered class wins: the clip's vars get that
  // class's prototype as __proto__, and the constructor runs with the clip as this.
  for (const auto& [name, id] : p_.movie().exports) {
    if (id != inst->character) continue;
    auto it = classes->props.find(Key(name));
    if (it == classes->props.end() || it->second.type != Value::Object) continue;
    const Value ctor = it->second;
    ObjectPtr vars = VarsOf(path, true);
    if (!vars) return;
    vars->props["__proto__"] = GetMember(ctor, "prototype");
    Call(ctor, ClipValue(path), {});
    return;
  }
}

// attachMovie(id, name, depth[, init]) needs at least three arguments.
Value ScriptMachine::AttachMovie(const std::vector<int>& parent, std::vector<Value>& args) {
  if (args.size() < 3) return {};
  const std::string id = ToString(args[0]);
  const auto& exports = p_.movie().exports;
  auto it = exports.find(id);
  // The export name is matched exactly first, then case-insensitively, with the last match
  // winning.
  if (it == exports.end())
    for (auto e = exports.begin(); e != exports.end(); ++e)
      if (Lower(e->first) == Lower(id)) it = e;
  if (it == exports.end()) return {};
  const Character* def = p_.movie().Find(it->second);
  const double depth = ToNumber(args[2]);
  if (!def || std::isnan(depth)) return {};
  std::vector<int> out;
  // The depth is clamped to ±1e6 before PlaceClip checks the real range.
  if (!PlaceClip(parent, static_cast<int>(std::clamp(depth, -1e6, 1e6)), def, it->second, ToString(args[1]), out))
    return {};
  StartClip(out, args.size() > 3 ? args[3] : Value{});
  return ClipValue(out);
}

Value ScriptMachine::ClipMethod(int id, const std::vector<int>& clip, std::vector<Value>& args) {
  auto arg = [&](size_t i) { return i < args.size() ? args[i] : Value{}; };
  // A missing or NaN depth becomes -2 * kScriptDepths; other depths are clamped to ±1e6.
  auto depth_arg = [&](size_t i) {
    const double n = ToNumber(arg(i));
    return std::isnan(n) ? -2 * kScriptDepths : static_cast<int>(std::clamp(n, -1e6, 1e6));
  };
  // The parent path; the root's is empty.
  std::vector<int> parent = clip.empty() ? clip : std::vector<int>(clip.begin(), clip.end() - 1);
  switch (id) {
    case kClipAttachMovie: return AttachMovie(clip, args);
    case kClipCreateEmpty: {
      // Every createEmptyMovieClip shares one empty sprite definition with a single empty frame,
      // made on first use.
      if (!p_.empty_sprite_) {
        p_.empty_sprite_ = std::make_unique<SpriteDef>();
        p_.empty_sprite_->timeline.frames.emplace_back();
      }
      std::vector<int> out;
      if (!PlaceClip(clip, depth_arg(1), p_.empty_sprite_.get(), -1, ToString(arg(0)), out)) return {};
      return ClipValue(out);
    }
    case kClipDuplicate: {
      std::vector<int> out;
      // The duplicate is placed with caller_constructs set, so its init object and class
      // constructor run here.
      if (!DuplicateClip(clip, ToString(arg(0)), depth_arg(1), out, true)) return {};
      StartClip(out, arg(2));
      return ClipValue(out);
    }
    case kClipRemove: RemoveClip(clip); return {};
    // The other clip must be a sibling; otherwise the argument is a depth in script numbering. The
    // clips at the two depths trade places (or this clip simply moves to a free depth) and the
    // list is sorted by depth again.
    case kClipSwapDepths: {
      Instance* p = clip.empty() ? nullptr : ClipAt(parent);
      if (!p) return {};
      int to;
      std::vector<int> other;
      if (ClipPath(arg(0), other)) {
        // A sibling has a path of the same length and the same parent prefix.
        if (other.size() != clip.size() || !std::equal(parent.begin(), parent.end(), other.begin())) return {};
        to = other.back();
      } else {
        to = depth_arg(0) + kScriptDepths;
      }
      // Out of range, or the same depth: nothing changes.
      if (to < 0 || to > 65535 || to == clip.back()) return {};
      for (Instance& i : p->children) {
        // Both depths are rewritten in one pass: whatever sits at `to` takes the clip's old depth.
        if (i.depth == to)
          i.depth = static_cast<uint16_t>(clip.back());
        else if (i.depth == clip.back())
          i.depth = static_cast<uint16_t>(to);
      }
      std::stable_sort(p->children.begin(), p->children.end(),
                       [](const Instance& a, const Instance& b) { return a.depth < b.depth; });
      return {};
    }
    // One above the highest child, in script numbering; children placed by the timeline count too.
    // With no children the result is 0.
    case kClipNextDepth: {
      const Instance* i = ClipAt(clip);
      int top = -1;
      // top starts at -1 so that an empty clip yields 0.
      if (i)
        for (const Instance& c : i->children) top = std::max(top, c.depth - kScriptDepths);
      return Value::Num(top + 1);
    }
    case kClipInstanceAtDepth: {
      // The depth is turned back from script numbering into a child depth.
      std::vector<int> at = clip;
      at.push_back(depth_arg(0) + kScriptDepths);
      return ClipAt(at) ? ClipValue(at) : Value{};
    }
    // createTextField(name, depth, x, y, width, height): the size comes in pixels clamped to
    // 0..1e5 and is stored in twips.
    case kClipCreateTextField: {
      if (p_.script_fields_.size() >= kMaxScriptFields) return {};
      auto def = std::make_unique<EditTextDef>();
      const double w = ToNumber(arg(4)), h = ToNumber(arg(5));
      def->bounds = QRectF(0, 0, std::isfinite(w) ? std::clamp(w, 0.0, 1e5) * 20 : 0,
                           std::isfinite(h) ? std::clamp(h, 0.0, 1e5) * 20 : 0);
      std::vector<int> out;
      Instance* field = PlaceClip(clip, depth_arg(1), def.get(), -1, ToString(arg(0)), out);
      // The definition is kept even when placement fails; script_fields_ owns it, and the instance
      // only points at it.
      p_.script_fields_.push_back(std::move(def));
      if (!field) return {};
      const double x = ToNumber(arg(2)), y = ToNumber(arg(3));
      // x and y are pixels; non-finite values mean 0.
      field->matrix = QTransform::fromTranslate(std::isfinite(x) ? x * 20 : 0, std::isfinite(y) ? y * 20 : 0);
      return ClipValue(out);
    }
    // unloadMovie empties the clip's children and drawing but keeps the clip itself in place.
    case kClipUnloadMovie:
      if (Instance* i = ClipAt(clip)) {
        i->children.clear();
        i->drawing.reset();
      }
      return {};
    case kClipHitTest: {
      // By bounds, on the stage: a point (x, y, shapeFlag) or another clip.
      const Instance* inst = ClipAt(clip);
      if (!inst) return Value::Boolean(false);
      // Both boxes are world-space twips; a point argument is in stage pixels and is multiplied by
      // 20 to compare.
      const QRectF box = BoundsIn(p_.movie(), *inst, WorldMatrix(clip), 0);
      std::vector<int> other;
      if (ClipPath(arg(0), other)) {
        const Instance* o = ClipAt(other);
        return Value::Boolean(o && box.intersects(BoundsIn(p_.movie(), *o, WorldMatrix(other), 0)));
      }
      const double x = ToNumber(arg(0)), y = ToNumber(arg(1));
      return Value::Boolean(std::isfinite(x) && std::isfinite(y) && box.contains(QPointF(x * 20, y * 20)));
    }
    case kClipSetMask: {
      // The clip shows only inside the mask's shapes, and the mask is not drawn
      // itself; a clip that is no clip (null) takes the mask away.
      Instance* inst = ClipAt(clip);
      if (!inst || clip.empty()) return {};
      // The clip that masked this one before loses its flag first.
      if (inst->script_mask)
        if (Instance* old = ClipAt(*inst->script_mask)) old->masks_by_script = false;
      // Looked up again after touching the old mask.
      inst = ClipAt(clip);
      inst->script_mask.reset();
      std::vector<int> mask;
      // A missing argument, the root or the clip itself removes the mask and returns false.
      if (!ClipPath(arg(0), mask) || mask.empty() || mask == clip) return Value::Boolean(false);
      inst->script_mask = std::make_shared<const std::vector<int>>(mask);
      // The mask clip is flagged as masking by script.
      ClipAt(mask)->masks_by_script = true;
      return Value::Boolean(true);
    }
    default: return {};  // loadMovie: no file is fetched
  }
}

// The drawing API: pen moves and edges in pixels, kept as a shape's outline records.
Value ScriptMachine::DrawingMethod(int id, const std::vector<int>& clip, std::vector<Value>& args) {
  // Only clips with a timeline (sprites and the root) can draw.
  Instance* inst = ClipAt(clip);
  if (!inst || !p_.TimelineOf(*inst)) return {};
  auto num = [&](size_t i) { return i < args.size() ? ToNumber(args[i]) : NAN; };
  // Pixels clamped to ±1e6, in twips; non-finite values mean 0.
  auto px = [&](size_t i) {
    const double n = num(i);
    return std::isfinite(n) ? std::clamp(n, -1e6, 1e6) * 20 : 0.0;
  };
  // A drawing shared with a snapshot is copied before it changes.
  if (!inst->drawing)
    inst->drawing = std::make_shared<ScriptDrawing>();
  else if (inst->drawing.use_count() > 1)
    inst->drawing = std::make_shared<ScriptDrawing>(*inst->drawing);
  // Every lambda below works on this drawing through d.
  ScriptDrawing& d = *inst->drawing;
  // The first change registers the drawing in dirty_ so that the destructor rebuilds its geometry
  // once.
  if (!d.dirty) {
    d.dirty = true;
    dirty_.push_back(inst->drawing);
  }
  // Past the record cap only clear() is still taken.
  if (d.outline.records.size() >= kMaxDrawingRecords && id != kDrawClear) return {};
  // Each call is charged as one record, which counts as one instruction.
  if (!Charge(sizeof(ShapeRecord) * 64)) return {};  // counts one instruction per record
  // Appends a style-change record at the pen; the record points at its change by index in
  // outline.changes.
  auto style = [&](ShapeStyleChange change, bool move) {
    ShapeRecord r;
    r.kind = ShapeRecord::Style;
    r.has_move = move;
    r.x = d.pen.x();
    r.y = d.pen.y();
    r.change = static_cast<uint32_t>(d.outline.changes.size());
    d.outline.changes.push_back(std::move(change));
    d.outline.records.push_back(r);
  };
  // The line styles of the current layer: d.lines until a new-styles change opens a layer, then
  // that change's own lines.
  auto layer_lines = [&]() -> std::vector<LineStyle>& {
    return d.layer_change < 0 ? d.lines : d.outline.changes[static_cast<size_t>(d.layer_change)].lines;
  };
  // Appends the edge, grows the bounds by half the current line width, and moves the pen. A lineTo
  // from (0, 0) to (100, 0) px with a 4 px line gives x -40..2040 and y -40..40 in twips.
  auto edge = [&](ShapeRecord::Kind kind, QPointF control, QPointF to) {
    ShapeRecord r;
    r.kind = kind;
    r.cx = control.x();
    r.cy = control.y();
    r.x = to.x();
    r.y = to.y();
    d.outline.records.push_back(r);
    double margin = 0;
    // d.line is 1-based into the current layer's lines; 0 means no line.
    if (d.line > 0 && static_cast<size_t>(d.line) <= layer_lines().size())
      margin = layer_lines()[static_cast<size_t>(d.line - 1)].width / 2;
    QRectF box = QRectF(d.pen, to).normalized().united(QRectF(control, control));
    box.adjust(-margin, -margin, margin, margin);
    d.bounds = d.bounds.isNull() ? box : d.bounds.united(box);
    d.pen = to;
  };
  // Closing a fill draws no line along the closing edge.
  auto close_fill = [&]() {
    // With no fill open, or the pen already back at the fill's start, nothing is added.
    if (!d.filling || d.pen == d.fill_start) return;
    const int line = d.line;
    ShapeStyleChange off;
    off.line = 0;
    style(off, false);
    edge(ShapeRecord::Line, d.pen, d.fill_start);
    ShapeStyleChange on;
    on.line = line;
    style(on, false);
  };
  // Opens a layer with its own fill list and selects fill 1; the current line style is copied into
  // the new layer so the stroke goes on.
  auto new_layer = [&](std::vector<FillStyle> fills) {
    ShapeStyleChange change;
    change.new_styles = true;
    change.fills = std::move(fills);
    // The line style goes on into the new layer.
    if (d.line > 0 && static_cast<size_t>(d.line) <= layer_lines().size())
      change.lines.push_back(layer_lines()[static_cast<size_t>(d.line - 1)]);
    // fill1 and line are 1-based indices into this layer's lists; 0 means none.
    change.fill1 = change.fills.empty() ? 0 : 1;
    change.line = change.lines.empty() ? 0 : 1;
    d.line = change.line;
    d.layer_change = static_cast<int>(d.outline.changes.size());
    style(std::move(change), true);
  };
  switch (id) {
    case kDrawClear:
      // Clearing starts an empty drawing but keeps it dirty so that its geometry is rebuilt empty.
      d = ScriptDrawing{};
      d.dirty = true;
      return {};
    // A move closes any open fill first, then starts the next fill's outline at the new pen
    // position.
    case kDrawMoveTo:
      close_fill();
      d.pen = QPointF(px(0), px(1));
      d.fill_start = d.pen;
      style({}, true);
      return {};
    case kDrawLineTo: edge(ShapeRecord::Line, d.pen, QPointF(px(0), px(1))); return {};
    case kDrawCurveTo: edge(ShapeRecord::Curve, QPointF(px(0), px(1)), QPointF(px(2), px(3))); return {};
    // Thickness is in pixels, clamped to 0..255 and stored in twips; colour and alpha go through
    // ColorArg.
    case kDrawLineStyle: {
      LineStyle ls;
      const double w = num(0);
      // lineStyle() with no arguments, or with a NaN thickness, turns lines off.
      const bool none = args.empty() || std::isnan(w);
      ls.width = std::isfinite(w) ? std::clamp(w, 0.0, 255.0) * 20 : 0;
      ls.color = ColorArg(num(1), num(2));
      if (none) {
        ShapeStyleChange off;
        off.line = 0;
        d.line = 0;
        style(off, false);
        return {};
      }
      // While filling, the line style joins the current layer so the fill is kept. Otherwise a new
      // layer is opened that holds only this line.
      if (d.filling) {
        layer_lines().push_back(ls);
        ShapeStyleChange on;
        on.line = static_cast<int>(layer_lines().size());
        d.line = on.line;
        style(on, false);
      } else {
        ShapeStyleChange change;
        change.new_styles = true;
        change.lines.push_back(ls);
        change.line = 1;
        d.line = 1;
        d.layer_change = static_cast<int>(d.outline.changes.size());
        style(std::move(change), true);
      }
      return {};
    }
    // Any open fill is closed before a new fill starts.
    case kDrawBeginFill:
    case kDrawBeginGradientFill: {
      close_fill();
      FillStyle f;
      if (id == kDrawBeginFill) {
        // beginFill() with no colour only stops filling.
        if (args.empty() || args[0].type == Value::Undefined) {
          d.filling = false;
          return {};
        }
        f.color = ColorArg(num(0), num(1));
      } else if (!GradientArg(args, f)) {
        return {};
      }
      // Each fill gets a layer of its own; its outline starts at the current pen position.
      new_layer({f});
      d.filling = true;
      d.fill_start = d.pen;
      return {};
    }
    // endFill closes the outline, stops filling, and turns fill 1 off.
    default: {  // endFill
      close_fill();
      d.filling = false;
      ShapeStyleChange off;
      off.fill1 = 0;
      style(off, false);
      return {};
    }
  }
}

// beginGradientFill(type, colors, alphas, ratios, matrix): the matrix as a box
// {matrixType: "box", x, y, w, h, r} or as {a, b, d, e, g, h}, in pixels.
bool ScriptMachine::GradientArg(std::vector<Value>& args, FillStyle& f) {
  // Needs type, colours, alphas and ratios. Any type other than "radial" is linear.
  if (args.size() < 4) return false;
  const std::string type = ToString(args[0]);
  f.type = type == "radial" ? FillStyle::Radial : FillStyle::Linear;
  // Reads entry i of argument array arr as a number; an entry that is missing or not in an array
  // is NaN.
  auto item = [&](size_t arr, size_t i) {
    const Value& a = args[arr];
    return a.type == Value::Object && i < a.o->items.size() ? ToNumber(a.o->items[i]) : NAN;
  };
  // The colours array sets the count of stops, at most 15. Alphas and ratios are read at the same
  // index.
  const size_t n = args[1].type == Value::Object ? std::min<size_t>(args[1].o->items.size(), 15) : 0;
  for (size_t i = 0; i < n; ++i) {
    Gradient::Stop stop;
    stop.color = ColorArg(item(1, i), item(2, i));
    const double ratio = item(3, i);
    // Ratios 0..255 map to positions 0..1: 128 gives about 0.502.
    stop.pos = std::isfinite(ratio) ? std::clamp(ratio, 0.0, 255.0) / 255.0 : 0;
    f.gradient.stops.push_back(stop);
  }
  // Without colours there is no fill and beginGradientFill does nothing.
  if (f.gradient.stops.empty()) return false;
  QTransform m;
  if (args.size() > 4 && args[4].type == Value::Object) {
    const Value& mv = args[4];
    auto get = [&](const char* k) {
      const double v = ToNumber(GetMember(mv, k));
      return std::isfinite(v) ? v : 0.0;
    };
    // Example box: w = 100 px gives a scale of 2000 / 32768 ≈ 0.061, and x = 0 puts the centre at
    // 50 px, i.e. 1000 twips.
    if (ToString(GetMember(mv, "matrixType")) == "box") {
      const double w = get("w"), h = get("h"), r = get("r");
      // The gradient square is 32768 twips wide, centred on its origin.
      m = QTransform::fromScale(w * 20 / 32768, h * 20 / 32768) * QTransform().rotateRadians(r) *
          QTransform::fromTranslate((get("x") + w / 2) * 20, (get("y") + h / 2) * 20);
    } else if (mv.o->native == kMatrixFn) {
      // A flash.geom Matrix object: a, b, c, d as they are, tx and ty in pixels.
      m = QTransform(get("a"), get("b"), get("c"), get("d"), get("tx") * 20, get("ty") * 20);
    } else {
      // Any other object is read as the a, b, d, e, g, h form, with g and h in pixels.
      m = QTransform(get("a"), get("b"), get("d"), get("e"), get("g") * 20, get("h") * 20);
    }
  }
  f.matrix = m;
  return true;
}

Value ScriptMachine::ColorMethod(int id, const ObjectPtr& color, std::vector<Value>& args) {
  // The target is a clip value or a path string, resolved from the root.
  const Value target = color->props["target"];
  std::vector<int> path;
  if (!ClipPath(target, path) && !ResolveTarget(ToString(target), {}, path)) return {};
  Instance* inst = ClipAt(path);
  if (!inst) return {};
  CxForm& cx = inst->cxform;
  switch (id) {
    // setRGB zeroes the colour multipliers and puts the colour in the offsets, so the clip becomes
    // one flat colour; alpha is untouched.
    case kColorSetRGB: {
      const Rgba c = ColorArg(args.empty() ? 0 : ToNumber(args[0]), 100);
      cx.mr = cx.mg = cx.mb = 0;
      cx.ar = c.r;
      cx.ag = c.g;
      cx.ab = c.b;
      return {};
    }
    case kColorGetRGB:
      // Each offset is clamped to a byte by CxForm::clamp before being packed as 0xRRGGBB.
      return Value::Num((CxForm::clamp(cx.ar) << 16) | (CxForm::clamp(cx.ag) << 8) | CxForm::clamp(cx.ab));
    case kColorSetTransform: {
      if (args.empty() || args[0].type != Value::Object) return {};
      // Only fields present and finite are set. ra/ga/ba/aa are percentages and become
      // multipliers; rb/gb/bb/ab are offsets as given.
      auto set = [&](const char* k, double& field, double scale) {
        const Value v = GetMember(args[0], k);
        const double n = ToNumber(v);
        if (v.type != Value::Undefined && std::isfinite(n)) field = std::clamp(n, -1e5, 1e5) * scale;
      };
      set("ra", cx.mr, 0.01);
      set("ga", cx.mg, 0.01);
      set("ba", cx.mb, 0.01);
      set("aa", cx.ma, 0.01);
      set("rb", cx.ar, 1);
      set("gb", cx.ag, 1);
      set("bb", cx.ab, 1);
      set("ab", cx.aa, 1);
      return {};
    }
    // Percentages and offsets, the reverse of setTransform.
    default: {  // getTransform
      ObjectPtr o = NewObject(ScriptObject::Plain);
      o->props["ra"] = Value::Num(cx.mr * 100);
      o->props["ga"] = Value::Num(cx.mg * 100);
      o->props["ba"] = Value::Num(cx.mb * 100);
      o->props["aa"] = Value::Num(cx.ma * 100);
      o->props["rb"] = Value::Num(cx.ar);
      o->props["gb"] = Value::Num(cx.ag);
      o->props["bb"] = Value::Num(cx.ab);
      o->props["ab"] = Value::Num(cx.aa);
      return Value::Obj(o);
    }
  }
}

// The copy takes the definition, matrix, colour transform, visibility, event blocks and drawing.
// The drawing stays shared until DrawingMethod copies it on the next change. Children, variables
// and field text are not copied.
bool ScriptMachine::DuplicateClip(const std::vector<int>& path, const std::string& name, int depth,
                                  std::vector<int>& out, bool caller_constructs) {
  const Instance* src = path.empty() ? nullptr : ClipAt(path);
  if (!src) return false;
  Instance copy;
  copy.character = src->character;
  copy.def = src->def;
  copy.matrix = src->matrix;
  copy.cxform = src->cxform;
  copy.visible = src->visible;
  copy.events = src->events;
  copy.drawing = src->drawing;
  copy.name = name;
  // The copy goes into the same parent at the given script depth.
  return PlaceClip(std::vector<int>(path.begin(), path.end() - 1), depth, std::move(copy), out, caller_constructs);
}

// --- Variables ----------------------------------------------------------------------

Value ScriptMachine::GetMember(const Value& obj, const std::string& name) {
  // Strings have only length and the string methods.
  if (obj.type == Value::String) {
    // length counts characters from version 6 and bytes before.
    if (name == "length") return Value::Num(static_cast<double>(version_ >= 6 ? Utf8Length(obj.s) : obj.s.size()));
    if (int id = FindNative(kStringNatives, name, version_ >= 7)) return Native(id);
    return {};
  }
  if (obj.type != Value::Object) return {};
  const ObjectPtr& o = obj.o;
  switch (o->kind) {
    case ScriptObject::Clip: {
      Instance* inst = ClipAt(o->path);
      if (!inst) return {};
      // Names starting with '_' try the built-in properties first, then _parent and _root.
      if (!name.empty() && name[0] == '_') {
        // Same names as GetProperty's indices; a match reads the live value.
        for (int i = 0; i < kPropertyCount; ++i)
          if (SameName(name, kPropertyNames[i])) return GetProperty(o->path, i);
        if (SameName(name, "_parent")) {
          if (o->path.empty()) return {};
          return ClipValue(std::vector<int>(o->path.begin(), o->path.end() - 1));
        }
        if (SameName(name, "_root")) return ClipValue({});
      }
      // text and htmlText both read the same stored text.
      if (inst->def && inst->def->kind == CharKind::EditText && (name == "text" || SameName(name, "htmlText")))
        return Value::Str(inst->text);
      // A new transform object is made on each read unless the clip has a variable called
      // "transform".
      if (SameName(name, "transform") && !(inst->vars && inst->vars->props.count(Key(name)))) {
        ObjectPtr t = NewObject(ScriptObject::Plain);
        t->native = kTransformFn;
        t->props["target"] = obj;
        return Value::Obj(t);
      }
      // Lookup order for clips after that: variables, then named children, then the class
      // prototype, then the clip methods.
      if (inst->vars)
        if (auto it = inst->vars->props.find(Key(name)); it != inst->vars->props.end()) return it->second;
      std::vector<int> child;
      if (ChildByName(o->path, name, child)) return ClipValue(child);
      // A clip of a registered class finds its methods on the class's prototype.
      if (inst->vars)
        if (auto it = inst->vars->props.find("__proto__"); it != inst->vars->props.end()) {
          const Value v = GetMember(it->second, name);
          if (v.type != Value::Undefined) return v;
        }
      if (int id = FindNative(kClipNatives, name, version_ >= 7)) return Native(id);
      return {};
    }
    case ScriptObject::Array: {
      if (name == "length") return Value::Num(static_cast<double>(o->items.size()));
      size_t i;
      // Numeric names read items; an index past the end reads undefined.
      if (IsIndex(name, i)) return i < o->items.size() ? o->items[i] : Value{};
      if (auto it = o->props.find(Key(name)); it != o->props.end()) return it->second;
      if (int id = FindNative(kArrayNatives, name, version_ >= 7)) return Native(id);
      return {};
    }
    case ScriptObject::Native:
      // Members of the built-in objects: Math, Object.registerClass, Stage, Key, Mouse, flash and
      // flash.geom.
      if (o->native == kMath) {
        if (name == "PI") return Value::Num(M_PI);
        if (name == "E") return Value::Num(M_E);
        if (int id = FindNative(kMathNatives, name, version_ >= 7)) return Native(id);
      }
      if (o->native == kObjectFn && SameName(name, "registerClass")) return Native(kRegisterClass);
      if (o->native == kStage) {
        // The stage is the movie's own size: pictures are drawn with the movie fitted to them.
        const QRectF& stage = p_.movie().header.frame;
        // Stage size is the movie frame in whole pixels.
        if (SameName(name, "width")) return Value::Num(std::round(stage.width() / 20));
        if (SameName(name, "height")) return Value::Num(std::round(stage.height() / 20));
        if (SameName(name, "scaleMode")) return Value::Str("showAll");
      }
      if (o->native == kKey) {
        if (SameName(name, "isDown") || SameName(name, "isToggled")) return Native(kKeyIsDown);
        if (SameName(name, "getCode") || SameName(name, "getAscii")) return Native(kKeyGetCode);
        if (SameName(name, "addListener") || SameName(name, "removeListener")) return Native(kNoInput);
        // Key.LEFT gives 37.
        for (const auto& [key, code] : kKeyCodes)
          if (SameName(name, key)) return Value::Num(code);
      }
      if (o->native == kMouse) return Native(kNoInput);  // hide, show, addListener, removeListener
      if (o->native == kFlash && SameName(name, "geom")) return Native(kGeom);
      if (o->native == kGeom)
        if (int id = FindNative(kGeomNatives, name, version_ >= 7)) return Native(id);
      return {};
    default: {
      // Plain objects and functions: own properties first, then up the __proto__ chain.
      const ScriptObject* cur = o.get();
      const std::string key = Key(name);
      for (int hops = 0; cur && hops < kMaxProtoChain; ++hops) {
        if (auto it = cur->props.find(key); it != cur->props.end()) return it->second;
        auto proto = cur->props.find("__proto__");
        cur = proto != cur->props.end() && proto->second.type == Value::Object ? proto->second.o.get() : nullptr;
      }
      // A function's prototype is made on its first read and stored, so later reads return the
      // same object.
      if (o->kind == ScriptObject::Function && name == "prototype") {
        ObjectPtr proto = NewObject(ScriptObject::Plain);
        SetMember(obj, name, Value::Obj(proto));
        return Value::Obj(proto);
      }
      // Built-in methods come only after own properties and prototypes, so a script can replace
      // them.
      if (o->native == kColorFn)
        if (int id = FindNative(kColorNatives, name, version_ >= 7)) return Native(id, o);
      if (o->native == kXmlFn && (SameName(name, "load") || SameName(name, "sendAndLoad")))
        return Native(kXmlLoad, o);
      if (o->native == kLoaderFn) {
        if (int id = FindNative(kLoaderNatives, name, version_ >= 7)) return Native(id, o);
        if (name == kLoaderFailName) return Native(kLoaderFail, o);
      }
      if (o->native == kMatrixFn) {
        if (SameName(name, "createBox")) return Native(kMatrixCreateBox, o);
        if (SameName(name, "createGradientBox")) return Native(kMatrixCreateGradientBox, o);
      }
      // rgb is read from the offsets: redOffset 255 with the other offsets at 0 gives 0xFF0000.
      if (o->native == kColorTransformFn && SameName(name, "rgb")) {
        auto field = [&](int i) {
          const double v = ToNumber(GetMember(obj, kColorTransformFields[i]));
          return std::isfinite(v) ? CxForm::clamp(v) : 0;
        };
        return Value::Num((field(4) << 16) | (field(5) << 8) | field(6));
      }
      // colorTransform and matrix are fresh copies; changing them does nothing to the clip until
      // they are assigned back.
      if (o->native == kTransformFn) {
        std::vector<int> path;
        if (!ClipPath(o->props["target"], path)) return {};
        if (SameName(name, "colorTransform")) return TransformValue(kColorTransformFn, path);
        if (SameName(name, "matrix")) return TransformValue(kMatrixFn, path);
      }
      // Any object without its own toString gets the built-in one.
      if (name == "toString") return Native(kToString);
      return {};
    }
  }
}

void ScriptMachine::SetMember(const Value& obj, const std::string& name, const Value& v) {
  // After an abort nothing is stored. Any name over two characters that starts with "on" in either
  // case counts as a handler, so "onEnterFrame", and also "once", sets clip_events_.
  if (obj.type != Value::Object || abort_) return;
  const ObjectPtr& o = obj.o;
  // An event handler set anywhere (a clip, a prototype) makes events worth sending.
  if (name.size() > 2 && (name[0] == 'o' || name[0] == 'O') && (name[1] == 'n' || name[1] == 'N'))
    p_.clip_events_ = true;
  if (o->kind == ScriptObject::Clip) {
    Instance* inst = ClipAt(o->path);
    if (!inst) return;
    // Property names go to SetProperty and never become variables.
    if (!name.empty() && name[0] == '_') {
      for (int i = 0; i < kPropertyCount; ++i) {
        if (SameName(name, kPropertyNames[i])) {
          SetProperty(o->path, i, v);
          return;
        }
      }
    }
    // A field without html shows markup set as htmlText as it is, as text.
    if (inst->def && inst->def->kind == CharKind::EditText && (name == "text" || SameName(name, "htmlText"))) {
      inst->text = ToString(v);
      return;
    }
    // html and textColor change only fields made by createTextField; on other clips they become
    // ordinary variables.
    if (EditTextDef* field = ScriptField(o->path); field && SameName(name, "html")) {
      field->html = ToBoolean(v);
      return;
    }
    if (EditTextDef* field = ScriptField(o->path); field && SameName(name, "textColor")) {
      field->color = ColorArg(ToNumber(v), 100);
      return;
    }
    // Clip variables are charged name length, string length and 48; a failed charge aborts the
    // script.
    ObjectPtr vars = VarsOf(o->path, true);
    if (!vars || !vars->Charge(static_cast<int64_t>(name.size() + (v.type == Value::String ? v.s.size() : 0) + 48))) {
      abort_ = true;
      return;
    }
    vars->props[Key(name)] = v;
    return;
  }
  if (o->kind == ScriptObject::Array) {
    size_t i;
    // Index writes grow the array and pay 48 for each new slot: a[9] = x on an empty array charges
    // 480. An index at kMaxArray or above aborts.
    if (IsIndex(name, i)) {
      if (i >= ScriptLimits::kMaxArray || !o->Charge(static_cast<int64_t>((i >= o->items.size() ? i + 1 - o->items.size() : 0) * 48 +
                                                            (v.type == Value::String ? v.s.size() : 0)))) {
        abort_ = true;
        return;
      }
      if (i >= o->items.size()) o->items.resize(i + 1);
      o->items[i] = v;
      return;
    }
    // Setting length pads with undefined or cuts off; a negative, NaN or too large length is
    // ignored.
    if (name == "length") {
      const double n = ToNumber(v);
      if (n >= 0 && n < static_cast<double>(ScriptLimits::kMaxArray) && o->Charge(static_cast<int64_t>(n) * 48))
        o->items.resize(static_cast<size_t>(n));
      return;
    }
  }
  // Assigning transform.colorTransform or transform.matrix changes the target clip right away.
  if (o->native == kTransformFn && (SameName(name, "colorTransform") || SameName(name, "matrix"))) {
    std::vector<int> path;
    if (ClipPath(o->props["target"], path)) ApplyTransform(path, v);
    return;
  }
  // Setting rgb stores the colour in the three colour offsets and zeroes the three colour
  // multipliers, keeping alphaMultiplier and alphaOffset: 0x336699 gives offsets 51, 102 and 153.
  if (o->native == kColorTransformFn && SameName(name, "rgb")) {
    const double rgb = ToNumber(v);
    const uint32_t c = std::isfinite(rgb) ? static_cast<uint32_t>(ToInt32(rgb)) : 0;
    const double fields[] = {0,
                             0,
                             0,
                             ToNumber(GetMember(obj, "alphaMultiplier")),
                             double((c >> 16) & 255),
                             double((c >> 8) & 255),
                             double(c & 255),
                             ToNumber(GetMember(obj, "alphaOffset"))};
    // Each field is stored through this same function, which reaches the plain case below.
    for (size_t i = 0; i < std::size(fields); ++i) SetMember(obj, kColorTransformFields[i], Value::Num(fields[i]));
    return;
  }
  // Other objects: charged the same way as clip variables, then stored under the version's key.
  if (!o->Charge(static_cast<int64_t>(name.size() + (v.type == Value::String ? v.s.size() : 0) + 48))) {
    abort_ = true;
    return;
  }
  o->props[Key(name)] = v;
}

// A flash.geom ColorTransform or Matrix with the clip's colour transform or matrix.
Value ScriptMachine::TransformValue(int kind, const std::vector<int>& path) {
  // A snapshot object; its native field gives it the ColorTransform or Matrix members in
  // GetMember.
  const Instance* inst = ClipAt(path);
  if (!inst) return {};
  ObjectPtr o = NewObject(ScriptObject::Plain);
  o->native = kind;
  if (kind == kColorTransformFn) {
    const CxForm& cx = inst->cxform;
    const double fields[] = {cx.mr, cx.mg, cx.mb, cx.ma, cx.ar, cx.ag, cx.ab, cx.aa};
    for (size_t i = 0; i < std::size(fields); ++i) o->props[Key(kColorTransformFields[i])] = Value::Num(fields[i]);
  } else {
    const QTransform& m = inst->matrix;
    // Translation is given in pixels.
    const double fields[] = {m.m11(), m.m12(), m.m21(), m.m22(), m.dx() / 20, m.dy() / 20};
    for (size_t i = 0; i < std::size(fields); ++i) o->props[Key(kMatrixFields[i])] = Value::Num(fields[i]);
  }
  return Value::Obj(o);
}

// Sets a clip's colour transform from a ColorTransform, or its matrix from a Matrix.
void ScriptMachine::ApplyTransform(const std::vector<int>& path, const Value& v) {
  // Fields that are missing or not finite fall back to the identity (multipliers and a, d at 1,
  // everything else 0); others are clamped to ±1e6.
  Instance* inst = ClipAt(path);
  if (!inst || v.type != Value::Object) return;
  auto field = [&](const char* name, double fallback) {
    const double n = ToNumber(GetMember(v, name));
    return std::isfinite(n) ? std::clamp(n, -1e6, 1e6) : fallback;
  };
  if (v.o->native == kColorTransformFn) {
    double f[8];
    for (int i = 0; i < 8; ++i) f[i] = field(kColorTransformFields[i], i < 4 ? 1 : 0);
    inst->cxform = CxForm{f[0], f[1], f[2], f[3], f[4], f[5], f[6], f[7]};
  } else if (v.o->native == kMatrixFn) {
    inst->matrix = QTransform(field("a", 1), field("b", 0), field("c", 0), field("d", 1), field("tx", 0) * 20,
                              field("ty", 0) * 20);
  }
}

// Order: with-objects from the innermost out, then locals along the closure chain, this,
// _root/_level0, _global, _parent, the target clip's members, globals, and last the built-in
// names.
Value ScriptMachine::LookUp(Context& c, const std::string& name) {
  for (auto it = c.withs.rbegin(); it != c.withs.rend(); ++it) {
    Value v = GetMember(it->second, name);
    if (v.type != Value::Undefined) return v;
  }
  // The activation chain is searched from the innermost function out, so a local called "this"
  // hides the real this.
  const std::string key = Key(name);
  for (ScriptObject* a = c.activation.get(); a; a = a->closure.get())
    if (auto it = a->props.find(key); it != a->props.end()) return it->second;
  if (SameName(name, "this")) return c.self;
  if (SameName(name, "_root") || SameName(name, "_level0")) return ClipValue({});
  if (SameName(name, "_global")) return Value::Obj(Globals());
  if (SameName(name, "_parent")) {
    if (c.target.empty()) return {};
    return ClipValue(std::vector<int>(c.target.begin(), c.target.end() - 1));
  }
  // The target clip is searched only while the last SetTarget succeeded.
  if (c.target_ok && ClipAt(c.target)) {
    Value v = GetMember(ClipValue(c.target), name);
    if (v.type != Value::Undefined) return v;
  }
  if (p_.globals_)
    if (auto it = p_.globals_->props.find(key); it != p_.globals_->props.end()) return it->second;
  if (int id = FindNative(kGlobalNatives, name, version_ >= 7)) return Native(id);
  return {};
}

// Three forms: "path:name" reads a member of the clip at path, a slash path gives the clip itself,
// and "a.b.c" walks members from a.
Value ScriptMachine::GetVariable(Context& c, const std::string& name) {
  if (const size_t colon = name.rfind(':'); colon != std::string::npos) {
    std::vector<int> path;
    if (!ResolveTarget(name.substr(0, colon), c.target, path)) return {};
    return GetMember(ClipValue(path), name.substr(colon + 1));
  }
  if (name.find('/') != std::string::npos) {
    std::vector<int> path;
    if (!ResolveTarget(name, c.target, path)) return {};
    return ClipValue(path);
  }
  const size_t dot = name.find('.');
  // No dot, or a leading dot, means a plain lookup of the whole name.
  if (dot == std::string::npos || dot == 0) return LookUp(c, name);
  Value v = LookUp(c, name.substr(0, dot));
  size_t pos = dot + 1;
  // Each further part is a GetMember, so an undefined value along the way gives undefined at the
  // end.
  while (pos <= name.size()) {
    const size_t stop = std::min(name.find('.', pos), name.size());
    v = GetMember(v, name.substr(pos, stop - pos));
    pos = stop + 1;
  }
  return v;
}

void ScriptMachine::SetVariable(Context& c, const std::string& name, const Value& v) {
  if (const size_t colon = name.rfind(':'); colon != std::string::npos) {
    std::vector<int> path;
    if (ResolveTarget(name.substr(0, colon), c.target, path)) SetMember(ClipValue(path), name.substr(colon + 1), v);
    return;
  }
  // "a.b.c = v" sets member c on whatever "a.b" gives.
  if (const size_t dot = name.rfind('.'); dot != std::string::npos && dot > 0) {
    Value owner = GetVariable(c, name.substr(0, dot));
    SetMember(owner, name.substr(dot + 1), v);
    return;
  }
  // A slash path without a colon names a clip, not a variable, and is not set.
  if (name.find('/') != std::string::npos) return;
  // A with-object takes the assignment only if it already has the member.
  for (auto it = c.withs.rbegin(); it != c.withs.rend(); ++it) {
    if (GetMember(it->second, name).type != Value::Undefined) {
      SetMember(it->second, name, v);
      return;
    }
  }
  const std::string key = Key(name);
  // An existing local is updated in place; a new name never becomes a local here.
  for (ScriptObject* a = c.activation.get(); a; a = a->closure.get()) {
    if (auto it = a->props.find(key); it != a->props.end()) {
      if (!a->Charge(v.type == Value::String ? static_cast<int64_t>(v.s.size()) : 0)) abort_ = true;
      it->second = v;
      return;
    }
  }
  // Otherwise the target clip gets the variable, or the script's own timeline when the target is
  // gone.
  if (c.target_ok && ClipAt(c.target))
    SetMember(ClipValue(c.target), name, v);
  else if (ClipAt(c.origin))
    SetMember(ClipValue(c.origin), name, v);
}

// Reads a name as a script on that clip's timeline would, with no locals.
Value ScriptMachine::GetVariableAt(const std::vector<int>& path, const std::string& name) {
  Context c;
  c.target = c.origin = path;
  c.self = ClipValue(path);
  return GetVariable(c, name);
}

void ScriptMachine::SetVariableAt(const std::vector<int>& path, const std::string& name, const Value& v) {
  Context c;
  c.target = c.origin = path;
  c.self = ClipValue(path);
  SetVariable(c, name, v);
}

// --- Calls --------------------------------------------------------------------------

Value ScriptMachine::Call(const Value& fn, const Value& self, std::vector<Value> args) {
  if (fn.type != Value::Object || abort_) return {};
  const ObjectPtr f = fn.o;
  if (f->kind == ScriptObject::Native) {
    // A built-in bound to an object uses that object as this, whatever the caller passed.
    Value this_value = f->self ? Value::Obj(f->self) : self;
    return CallNative(f->native, this_value, args);
  }
  // Objects that are not functions, or have no code, give undefined.
  if (f->kind != ScriptObject::Function || !f->code) return {};
  // Going past the call-depth limit aborts the whole script, not only this call.
  if (call_depth_ >= ScriptLimits::kMaxCallDepth) {
    abort_ = true;
    return {};
  }
  Context c;
  c.code = f->code;
  c.begin = f->begin;
  c.end = f->end;
  c.pool = f->pool;
  // A function runs in the timeline where it was defined, whoever calls it.
  c.origin = f->scope_clip;
  c.target = f->scope_clip;
  c.self = self;
  c.activation = NewObject(ScriptObject::Plain);
  // Locals of enclosing functions are reached through the closure chain in LookUp.
  c.activation->closure = f->closure;
  if (abort_) return {};
  ObjectPtr arguments = NewObject(ScriptObject::Array);
  arguments->items = args;
  auto local = [&](const std::string& name, const Value& v) {
    if (!name.empty()) c.activation->props[Key(name)] = v;
  };
  // DefineFunction2 functions get their own register count, at least 1. Register 0 stays free; the
  // preloads fill registers from 1 in fixed order for each flag set, so flags 0x0001 | 0x0040 put
  // this in r1 and _root in r2.
  if (f->v2) {
    c.regs.assign(static_cast<size_t>(std::max(f->registers, 1)), Value{});
    size_t reg = 1;
    auto preload = [&](uint16_t flag, const Value& v) {
      if ((f->flags & flag) && reg < c.regs.size()) c.regs[reg++] = v;
    };
    preload(0x0001, self);
    preload(0x0004, Value::Obj(arguments));
    preload(0x0010, Value{});  // super: no classes here
    preload(0x0040, ClipValue({}));
    preload(0x0080, f->scope_clip.empty()
                        ? Value{}
                        : ClipValue(std::vector<int>(f->scope_clip.begin(), f->scope_clip.end() - 1)));
    preload(0x0100, Value::Obj(Globals()));
    // The arguments local exists unless flag 0x0008 is set.
    if (!(f->flags & 0x0008)) local("arguments", Value::Obj(arguments));
    for (size_t i = 0; i < f->params.size(); ++i) {
      const Value arg = i < args.size() ? args[i] : Value{};
      // A parameter with a register number in range goes to that register; any other becomes a
      // named local.
      const int r = f->params[i].first;
      if (r > 0 && static_cast<size_t>(r) < c.regs.size())
        c.regs[static_cast<size_t>(r)] = arg;
      else
        local(f->params[i].second, arg);
    }
  } else {
    // Plain functions keep everything as locals.
    local("arguments", Value::Obj(arguments));
    for (size_t i = 0; i < f->params.size(); ++i) local(f->params[i].second, i < args.size() ? args[i] : Value{});
  }
  // Counts nesting for the depth limit, which CallFrame shares.
  ++call_depth_;
  Value out = Execute(c);
  --call_depth_;
  return out;
}

Value ScriptMachine::Construct(const Value& fn, std::vector<Value> args) {
  if (fn.type != Value::Object) return {};
  if (fn.o->kind == ScriptObject::Native) {
    switch (fn.o->native) {
      // new Array behaves like Array().
      case kArrayFn: return CallNative(kArrayFn, Value{}, args);
      case kObjectFn: return Value::Obj(NewObject(ScriptObject::Plain));
      case kNumberFn:
      case kStringFn:
      case kBooleanFn: return CallNative(fn.o->native, Value{}, args);
      // TextFormat's arguments are positional; undefined ones are left out.
      case kTextFormatFn: {
        ObjectPtr fmt = NewObject(ScriptObject::Plain);
        static const char* const kFields[] = {"font", "size", "color", "bold", "italic", "underline", "url",
                                              "target", "align", "leftMargin", "rightMargin", "indent", "leading"};
        for (size_t i = 0; i < args.size() && i < std::size(kFields); ++i)
          if (args[i].type != Value::Undefined) fmt->props[Key(kFields[i])] = args[i];
        return Value::Obj(fmt);
      }
      case kXmlFn: {
        ObjectPtr xml = NewObject(ScriptObject::Plain);
        xml->native = kXmlFn;
        return Value::Obj(xml);
      }
      // Color and Transform objects remember their target clip.
      case kColorFn:
      case kTransformFn: {
        ObjectPtr color = NewObject(ScriptObject::Plain);
        color->native = fn.o->native;  // its methods
        color->props["target"] = args.empty() ? Value{} : args[0];
        return Value::Obj(color);
      }
      case kColorTransformFn:
      case kMatrixFn: {
        const bool cx = fn.o->native == kColorTransformFn;
        ObjectPtr o = NewObject(ScriptObject::Plain);
        o->native = fn.o->native;
        const size_t n = cx ? std::size(kColorTransformFields) : std::size(kMatrixFields);
        for (size_t i = 0; i < n; ++i) {
          // Without arguments: the identity.
          const bool one = cx ? i < 4 : i == 0 || i == 3;
          // Arguments replace the identity in order: new Matrix(2) gives a = 2, b = 0, c = 0, d =
          // 1, tx = 0, ty = 0.
          const double v = i < args.size() ? ToNumber(args[i]) : (one ? 1 : 0);
          o->props[Key(cx ? kColorTransformFields[i] : kMatrixFields[i])] = Value::Num(v);
        }
        return Value::Obj(o);
      }
      // A loader starts with an empty hidden listener array, which LoaderMethod requires.
      case kLoaderFn: {
        ObjectPtr loader = NewObject(ScriptObject::Plain);
        loader->native = kLoaderFn;
        loader->props[kLoaderListeners] = Value::Obj(NewObject(ScriptObject::Array));
        return Value::Obj(loader);
      }
      default: return Value::Obj(NewObject(ScriptObject::Plain));
    }
  }
  if (fn.o->kind != ScriptObject::Function) return {};
  // The new object inherits from the constructor's prototype; the constructor's result replaces it
  // only if that result is an object.
  ObjectPtr obj = NewObject(ScriptObject::Plain);
  obj->props["__proto__"] = GetMember(fn, "prototype");
  Value made = Value::Obj(obj);
  Value r = Call(fn, made, std::move(args));
  return r.type == Value::Object ? r : made;
}

Value ScriptMachine::CallNative(int id, const Value& self, std::vector<Value>& args) {
  auto arg = [&](size_t i) { return i < args.size() ? args[i] : Value{}; };
  auto num = [&](size_t i) { return ToNumber(arg(i)); };
  std::vector<int> clip;
  // Clip methods act only when this is a live clip.
  const bool on_clip = ClipPath(self, clip);
  const ObjectPtr arr = self.type == Value::Object && self.o->kind == ScriptObject::Array ? self.o : nullptr;
  const std::string str = self.type == Value::String ? self.s : std::string();
  // Turns a number into a character or item index: NaN and negatives give 0, and anything past len
  // gives len.
  auto str_index = [&](double n, size_t len) {
    if (std::isnan(n) || n < 0) return size_t{0};
    return std::min(static_cast<size_t>(std::min(n, 1e9)), len);
  };
  switch (id) {
    case kNumberFn: return Value::Num(args.empty() ? 0 : num(0));
    case kStringFn: return Value::Str(ToString(arg(0)));
    case kBooleanFn: return Value::Boolean(ToBoolean(arg(0)));
    // int() truncates toward zero; NaN and infinities give 0.
    case kIntFn: return Value::Num(std::isfinite(num(0)) ? std::trunc(num(0)) : 0);
    // strtoll skips leading whitespace and reads digits until the first invalid one: "12px" gives
    // 12, "px" gives NaN. Radixes outside 2..36 mean 10.
    case kParseInt: {
      const std::string s = ToString(arg(0));
      const int radix = args.size() > 1 ? static_cast<int>(num(1)) : 10;
      char* end = nullptr;
      const long long v = std::strtoll(s.c_str(), &end, radix >= 2 && radix <= 36 ? radix : 10);
      if (end == s.c_str()) return Value::Num(std::numeric_limits<double>::quiet_NaN());
      return Value::Num(static_cast<double>(v));
    }
    case kParseFloat: {
      const std::string s = ToString(arg(0));
      char* end = nullptr;
      const double v = std::strtod(s.c_str(), &end);
      return Value::Num(end == s.c_str() ? std::numeric_limits<double>::quiet_NaN() : v);
    }
    case kIsNaN: return Value::Boolean(std::isnan(num(0)));
    case kIsFinite: return Value::Boolean(std::isfinite(num(0)));
    case kGetTimer: return Value::Num(Timer());
    case kTrace: return {};
    // Array(n) with a single number makes n undefined items; with any other arguments they become
    // the items.
    case kArrayFn: {
      ObjectPtr a = NewObject(ScriptObject::Array);
      if (args.size() == 1 && args[0].type == Value::Number) {
        const double n = args[0].n;
        if (n >= 0 && n < static_cast<double>(ScriptLimits::kMaxArray) && a->Charge(static_cast<int64_t>(n) * 48))
          a->items.resize(static_cast<size_t>(n));
      } else if (a->Charge(static_cast<int64_t>(args.size()) * 48)) {
        a->items = args;
      }
      return Value::Obj(a);
    }
    case kObjectFn: return Value::Obj(NewObject(ScriptObject::Plain));
    case kMath: return {};
    case kFloor: return Value::Num(std::floor(num(0)));
    case kCeil: return Value::Num(std::ceil(num(0)));
    // Rounds half up: 2.5 gives 3, -2.5 gives -2.
    case kRound: return Value::Num(std::floor(num(0) + 0.5));
    case kAbs: return Value::Num(std::abs(num(0)));
    // Only the first two arguments count, and fmin/fmax pass over one NaN: min(NaN, 1) gives 1. No
    // arguments give +Infinity for min and -Infinity for max.
    case kMin: return Value::Num(args.empty() ? INFINITY : std::fmin(num(0), args.size() > 1 ? num(1) : num(0)));
    case kMax: return Value::Num(args.empty() ? -INFINITY : std::fmax(num(0), args.size() > 1 ? num(1) : num(0)));
    case kRandom: return Value::Num(Random());
    case kSqrt: return Value::Num(std::sqrt(num(0)));
    case kPow: return Value::Num(std::pow(num(0), num(1)));
    case kSin: return Value::Num(std::sin(num(0)));
    case kCos: return Value::Num(std::cos(num(0)));
    case kTan: return Value::Num(std::tan(num(0)));
    case kAtan: return Value::Num(std::atan(num(0)));
    case kAtan2: return Value::Num(std::atan2(num(0), num(1)));
    case kExp: return Value::Num(std::exp(num(0)));
    case kLog: return Value::Num(std::log(num(0)));
    case kClipPlay:
    case kClipStop:
      if (on_clip)
        if (Instance* i = ClipAt(clip)) i->playing = id == kClipPlay;
      return {};
    case kClipGotoAndPlay:
    case kClipGotoAndStop:
      if (on_clip) Goto(clip, arg(0), id == kClipGotoAndPlay, 0);
      return {};
    case kClipNextFrame:
    case kClipPrevFrame:
      // Stops the clip and steps one frame if that frame exists.
      if (Instance* i = on_clip ? ClipAt(clip) : nullptr) {
        i->playing = false;
        const int to = i->frame + (id == kClipNextFrame ? 1 : -1);
        const Timeline* tl = p_.TimelineOf(*i);
        if (tl && to >= 0 && to < tl->frame_count()) GotoFrame(clip, to);
      }
      return {};
    case kClipBytesLoaded:
    // Both report the movie's whole file length, as if it were fully loaded.
    case kClipBytesTotal: return Value::Num(p_.movie().header.file_length);
    case kClipGetDepth: {
      Instance* i = on_clip ? ClipAt(clip) : nullptr;
      // Depth in script numbering, the reverse of PlaceClip.
      return i ? Value::Num(static_cast<double>(i->depth) - kScriptDepths) : Value{};
    }
    case kToString: return Value::Str(ToString(self));
    case kClipAttachMovie:
    case kClipCreateEmpty:
    case kClipDuplicate:
    case kClipRemove:
    case kClipSwapDepths:
    case kClipNextDepth:
    case kClipInstanceAtDepth:
    case kClipCreateTextField:
    case kClipLoadMovie:
    case kClipUnloadMovie:
    case kClipHitTest:
    case kClipSetMask: return on_clip ? ClipMethod(id, clip, args) : Value{};
    case kFieldSetTextFormat:
      // The last argument is the format and applies to the whole field. Only fields made by
      // createTextField change; size is in pixels, clamped to 1..1000 and stored in twips.
      if (EditTextDef* field = on_clip ? ScriptField(clip) : nullptr; field && !args.empty()) {
        const Value& fmt = args.back();  // (format) or (begin, end, format): one format for the field
        const Value color = GetMember(fmt, "color"), size = GetMember(fmt, "size");
        if (color.type != Value::Undefined) field->color = ColorArg(ToNumber(color), 100);
        if (size.type != Value::Undefined && std::isfinite(ToNumber(size)))
          field->height = std::clamp(ToNumber(size), 1.0, 1000.0) * 20;
        const std::string align = ToString(GetMember(fmt, "align"));
        // Alignment codes: left 0, right 1, center 2, justify 3; any other value leaves it as it
        // was.
        if (align == "left" || align == "right" || align == "center" || align == "justify")
          field->align = align == "left" ? 0 : align == "right" ? 1 : align == "center" ? 2 : 3;
      }
      return {};
    case kDrawBeginFill:
    case kDrawBeginGradientFill:
    case kDrawLineStyle:
    case kDrawMoveTo:
    case kDrawLineTo:
    case kDrawCurveTo:
    case kDrawEndFill:
    case kDrawClear: return on_clip ? DrawingMethod(id, clip, args) : Value{};
    case kSetInterval:
    case kSetTimeout:
    case kClearInterval: return TimerFunction(id, args);
    case kColorFn:
    case kTextFormatFn:
    case kXmlFn:
    case kStage:
    case kKey:
    case kMouse:
    case kFlash:
    case kGeom:
    case kTransformFn:
    case kColorTransformFn:
    case kMatrixFn:
    case kLoaderFn:
    // Constructors and objects called as plain functions give undefined.
    case kNoInput: return {};
    case kKeyIsDown: return Value::Boolean(false);
    case kKeyGetCode: return Value::Num(0);
    case kMatrixCreateBox:
    case kMatrixCreateGradientBox: {
      // (scaleX, scaleY, rotation, tx, ty); a gradient box maps the 32768-twip
      // gradient square onto a box of that size whose corner is at (tx, ty).
      if (self.type != Value::Object) return {};
      auto n = [&](size_t i, double fallback) {
        const double v = num(i);
        return i < args.size() && std::isfinite(v) ? std::clamp(v, -1e6, 1e6) : fallback;
      };
      const bool box = id == kMatrixCreateGradientBox;
      // createGradientBox divides by 1638.4 (= 32768 / 20), so the 32768-twip square becomes w
      // pixels wide. createGradientBox(100, 50) gives a ≈ 0.061 and puts the centre at tx = 50, ty
      // = 25.
      const double sx = box ? n(0, 0) / 1638.4 : n(0, 1), sy = box ? n(1, 0) / 1638.4 : n(1, 1);
      const double r = n(2, 0), tx = n(3, 0) + (box ? n(0, 0) / 2 : 0), ty = n(4, 0) + (box ? n(1, 0) / 2 : 0);
      const double fields[] = {sx * std::cos(r), sx * std::sin(r), -sy * std::sin(r), sy * std::cos(r), tx, ty};
      for (size_t i = 0; i < std::size(fields); ++i) SetMember(self, kMatrixFields[i], Value::Num(fields[i]));
      return {};
    }
    case kLoaderAddListener:
    case kLoaderRemoveListener:
    case kLoaderLoadClip:
    case kLoaderFail:
    case kLoaderProgress: return self.type == Value::Object ? LoaderMethod(id, self, args) : Value{};
    case kXmlLoad: {
      // The file is not there: onLoad(false) comes on a later frame, as a failed
      // download reports it.
      if (self.type != Value::Object) return {};
      // The object-and-method form of setTimeout: (xml, "onLoad", 1 ms, false).
      std::vector<Value> later{self, Value::Str("onLoad"), Value::Num(1), Value::Boolean(false)};
      TimerFunction(kSetTimeout, later);
      return Value::Boolean(true);
    }
    case kColorSetRGB:
    case kColorGetRGB:
    case kColorSetTransform:
    case kColorGetTransform:
      return self.type == Value::Object ? ColorMethod(id, self.o, args) : Value{};
    // registerClass(name, constructor) stores the constructor under the export name's key and
    // turns on p_.classes_, so later construct events run StartClip.
    case kRegisterClass: {
      if (args.size() < 2) return Value::Boolean(false);
      ObjectPtr classes = Hidden("\x01" "classes", ScriptObject::Plain);
      if (!classes->Charge(64)) return {};
      classes->props[Key(ToString(args[0]))] = args[1];
      p_.classes_ = true;
      return Value::Boolean(true);
    }
    // Returns the new length. A list that would grow past kMaxArray, or a failed charge, adds
    // nothing and gives undefined.
    case kArrPush:
    case kArrUnshift:
      if (!arr || arr->items.size() + args.size() > ScriptLimits::kMaxArray || !arr->Charge(static_cast<int64_t>(args.size()) * 48))
        return {};
      arr->items.insert(id == kArrPush ? arr->items.end() : arr->items.begin(), args.begin(), args.end());
      return Value::Num(static_cast<double>(arr->items.size()));
    case kArrPop:
    case kArrShift: {
      // An empty array gives undefined.
      if (!arr || arr->items.empty()) return {};
      Value v;
      if (id == kArrPop) {
        v = arr->items.back();
        arr->items.pop_back();
      } else {
        v = arr->items.front();
        arr->items.erase(arr->items.begin());
      }
      return v;
    }
    case kArrJoin: {
      if (!arr) return {};
      // join() with no argument uses ","; the charge is checked after each item.
      const std::string sep = args.empty() ? "," : ToString(arg(0));
      std::string s;
      for (size_t i = 0; i < arr->items.size(); ++i) {
        if (i) s += sep;
        s += ToString(arr->items[i]);
        if (!Charge(s.size())) break;
      }
      return Value::Str(s);
    }
    case kArrReverse:
      if (arr) std::reverse(arr->items.begin(), arr->items.end());
      return self;
    // Negative bounds count from the end: [a, b, c, d].slice(-2) gives [c, d].
    case kArrSlice: {
      if (!arr) return {};
      const auto n = static_cast<double>(arr->items.size());
      double a = args.empty() ? 0 : num(0), b = args.size() > 1 ? num(1) : n;
      if (a < 0) a += n;
      if (b < 0) b += n;
      const size_t from = str_index(a, arr->items.size()), to = str_index(b, arr->items.size());
      ObjectPtr out = NewObject(ScriptObject::Array);
      if (from < to && out->Charge(static_cast<int64_t>(to - from) * 48))
        out->items.assign(arr->items.begin() + static_cast<std::ptrdiff_t>(from),
                          arr->items.begin() + static_cast<std::ptrdiff_t>(to));
      return Value::Obj(out);
    }
    case kArrConcat: {
      if (!arr) return {};
      ObjectPtr out = NewObject(ScriptObject::Array);
      std::vector<Value> items = arr->items;
      for (const Value& a : args) {
        // Arrays among the arguments are flattened one level; anything else is added as one item.
        if (a.type == Value::Object && a.o->kind == ScriptObject::Array)
          items.insert(items.end(), a.o->items.begin(), a.o->items.end());
        else
          items.push_back(a);
        // Growing past kMaxArray gives back an empty array.
        if (items.size() > ScriptLimits::kMaxArray) return Value::Obj(out);
      }
      if (out->Charge(static_cast<int64_t>(items.size()) * 48)) out->items = std::move(items);
      return Value::Obj(out);
    }
    default: break;
  }
  // String methods, by characters (UTF-8 text).
  if (self.type != Value::String) return {};
  // The string methods below count characters, not bytes.
  const size_t len = Utf8Length(str);
  auto sub = [&](size_t from, size_t to) {
    if (to <= from) return std::string();
    const size_t a = Utf8Offset(str, from);
    return str.substr(a, Utf8Offset(str, to) - a);
  };
  switch (id) {
    // An index past the end gives "".
    case kStrCharAt: return Value::Str(sub(str_index(num(0), len), str_index(num(0), len) + 1));
    case kStrCharCodeAt: {
      const double n = num(0);
      // An index out of range gives NaN.
      if (std::isnan(n) || n < 0 || n >= static_cast<double>(len)) return Value::Num(NAN);
      return Value::Num(Utf8CodeAt(str, Utf8Offset(str, static_cast<size_t>(n))));
    }
    case kStrIndexOf:
    case kStrLastIndexOf: {
      const std::string needle = ToString(arg(0));
      const size_t at = id == kStrIndexOf ? str.find(needle) : str.rfind(needle);
      // Searched by bytes; the byte position is then turned into a character index.
      return Value::Num(at == std::string::npos ? -1 : static_cast<double>(Utf8Length(str.substr(0, at))));
    }
    case kStrSubstr: {
      double a = num(0);
      if (std::isnan(a)) a = 0;
      // A negative start counts from the end: "hello".substr(-3, 2) gives "ll".
      if (a < 0) a = std::max(0.0, a + static_cast<double>(len));
      const size_t from = str_index(a, len);
      const size_t count = args.size() > 1 ? str_index(num(1), len) : len;
      return Value::Str(sub(from, std::min(len, from + count)));
    }
    case kStrSubstring: {
      size_t a = str_index(num(0), len), b = args.size() > 1 ? str_index(num(1), len) : len;
      // Bounds in the wrong order are swapped: "hello".substring(3, 1) gives "el".
      if (a > b) std::swap(a, b);
      return Value::Str(sub(a, b));
    }
    case kStrSlice: {
      const auto n = static_cast<double>(len);
      double a = num(0), b = args.size() > 1 ? num(1) : n;
      // Both bounds may count from the end: "hello".slice(1, -1) gives "ell".
      if (a < 0) a += n;
      if (b < 0) b += n;
      return Value::Str(sub(str_index(a, len), str_index(b, len)));
    }
    case kStrUpper:
    case kStrLower: {
      std::string s = str;
      // Changes case byte by byte.
      for (char& ch : s)
        ch = static_cast<char>(id == kStrUpper ? std::toupper(static_cast<unsigned char>(ch))
                                               : std::tolower(static_cast<unsigned char>(ch)));
      return Value::Str(s);
    }
    case kStrSplit: {
      ObjectPtr out = NewObject(ScriptObject::Array);
      const std::string sep = ToString(arg(0));
      // With no separator the whole string is the only item.
      if (args.empty() || arg(0).type == Value::Undefined) {
        out->items.push_back(Value::Str(str));
      } else if (sep.empty()) {
        // An empty separator splits into single characters.
        for (size_t i = 0; i < len && out->items.size() < ScriptLimits::kMaxArray; ++i) out->items.push_back(Value::Str(sub(i, i + 1)));
      } else {
        size_t pos = 0;
        // "a,,b" split on "," gives "a", "", "b"; a trailing separator adds a final "".
        while (out->items.size() < ScriptLimits::kMaxArray) {
          const size_t at = str.find(sep, pos);
          out->items.push_back(Value::Str(str.substr(pos, at == std::string::npos ? std::string::npos : at - pos)));
          if (at == std::string::npos) break;
          pos = at + sep.size();
        }
      }
      // The charge covers every piece plus the text; if it fails, undefined is returned.
      if (!out->Charge(static_cast<int64_t>(out->items.size()) * 48 + static_cast<int64_t>(str.size()))) return {};
      return Value::Obj(out);
    }
    case kStrConcat: {
      std::string s = str;
      for (const Value& a : args) {
        s += ToString(a);
        if (!Charge(s.size())) return {};
      }
      return Value::Str(s);
    }
    default: return {};
  }
}

// Runs the script of a frame of the target's timeline now, then goes on.
void ScriptMachine::CallFrame(Context& c, const Value& frame) {
  // The frame runs on the target's timeline unless a "target:frame" string names another clip.
  std::vector<int> path = c.target;
  std::string s = frame.type == Value::String ? frame.s : std::string();
  if (const size_t colon = s.rfind(':'); colon != std::string::npos) {
    if (!ResolveTarget(s.substr(0, colon), c.target, path)) return;
    s = s.substr(colon + 1);
  }
  Instance* inst = ClipAt(path);
  const Timeline* tl = inst ? p_.TimelineOf(*inst) : nullptr;
  if (!tl) return;
  int index = -1;
  const double n = frame.type == Value::String ? ToNumber(Value::Str(s)) : ToNumber(frame);
  // Numbers and numeric strings are 1-based frames; any other string must match a label exactly.
  if (!std::isnan(n) && !(frame.type == Value::String && s.empty())) {
    index = static_cast<int>(std::clamp(n, 0.0, 1e9)) - 1;
  } else if (auto it = tl->labels.find(s); it != tl->labels.end()) {
    index = it->second;
  }
  // Frames out of range, and calls past the depth limit, do nothing; this nesting counts toward
  // the same limit as function calls.
  if (index < 0 || index >= tl->frame_count() || call_depth_ >= ScriptLimits::kMaxCallDepth) return;
  ++call_depth_;
  // Each action block of that frame runs as its own script in that clip's scope, with its own
  // stack, while sharing the running budgets.
  for (const ActionBlock& block : tl->frames[static_cast<size_t>(index)].actions) {
    Context sub;
    sub.code = &block.code;
    sub.end = block.code.size();
    sub.target = sub.origin = path;
    sub.self = ClipValue(path);
    Execute(sub);
    if (abort_) break;
  }
  --call_depth_;
}

// --- The interpreter ------------------------------------------------------------------

Value ScriptMachine::Execute(Context& c) {
  // The reader ends at c.end, so no action can read past this code range.
  Reader r(c.code->data(), c.end);
  r.seek(c.begin);
  c.code_reader = &r;
  // The run ends on abort, a Return, the end of the range, a zero action, a read error, a handler
  // that returns false, or a throw that no try here catches.
  while (!abort_ && !c.returned && r.pos() < c.end) {
    if (--pass_budget_ < 0 || --script_budget_ < 0) {
      abort_ = true;  // a runaway script stops here; the movie goes on
      break;
    }
    while (!c.withs.empty() && r.pos() >= c.withs.back().first) c.withs.pop_back();
    // With-blocks whose end was reached have just been dropped. Next, the innermost try is
    // checked: a position inside its body keeps it, reaching its end skips the catch body, and any
    // other position, such as inside its catch body, drops it so the next try out is checked.
    bool left_try = false;
    while (!c.tries.empty()) {
      const Context::TryBlock& t = c.tries.back();
      if (r.pos() == t.try_end) {
        r.seek(t.catch_end);  // the try block ran through: its catch block is stepped over
        left_try = true;
      } else if (r.pos() >= t.start && r.pos() < t.try_end) {
        break;
      }
      c.tries.pop_back();
    }
    // After skipping a catch body the loop starts over, so the new position is checked again.
    if (left_try) continue;
    c.at = r.pos();
    const uint8_t op = r.u8();
    // A zero action ends the code.
    if (op == 0) break;
    // Actions from 0x80 up carry a 16-bit payload length; lower ones have none.
    const size_t len = op >= 0x80 ? r.u16() : 0;
    if (r.error() || len > r.remaining()) break;
    // The handler gets a reader limited to the payload, so a short payload cannot make it read
    // into the next action.
    Reader a = r.sub(len);
    // Jumps count from the action after this one.
    c.next = r.pos();
    if (!Step(c, static_cast<Op>(op), a)) break;
    // A throw that is not caught here ends this run with thrown_ still set, so the caller's
    // Execute tries its own try blocks once the call returns.
    if (thrown_ && !Catch(c)) break;
  }
  c.code_reader = nullptr;
  return c.ret;
}

// One action: which family of the format it belongs to.
bool ScriptMachine::Step(Context& c, Op op, Reader& a) {
  // Handlers that return false stop the run; the ones called without go_on never stop it
  // themselves.
  bool go_on = true;
  switch (op) {
    case Op::NextFrame:
    case Op::PrevFrame:
    case Op::Play:
    case Op::Stop:
    case Op::ToggleQuality:
    case Op::StopSounds:
    case Op::GotoFrame:
    case Op::GotoLabel:
    case Op::GotoFrame2:
    case Op::WaitForFrame:
    case Op::WaitForFrame2:
    case Op::SetTarget:
    case Op::SetTarget2:
    case Op::Call:
    case Op::GetURL:
    case Op::GetURL2: go_on = TimelineAction(c, op, a); break;

    case Op::Push:
    case Op::Pop:
    case Op::PushDuplicate:
    case Op::StackSwap:
    case Op::ConstantPool:
    case Op::StoreRegister: go_on = StackAction(c, op, a); break;

    case Op::Add:
    case Op::Subtract:
    case Op::Multiply:
    case Op::Divide:
    case Op::Modulo:
    case Op::Add2:
    case Op::Increment:
    case Op::Decrement:
    case Op::ToInteger:
    case Op::ToNumber:
    case Op::ToString:
    case Op::BitAnd:
    case Op::BitOr:
    case Op::BitXor:
    case Op::BitLShift:
    case Op::BitRShift:
    case Op::BitURShift: go_on = ArithmeticAction(c, op); break;

    case Op::Equals:
    case Op::Less:
    case Op::And:
    case Op::Or:
    case Op::Not:
    case Op::Equals2:
    case Op::StrictEquals:
    case Op::Less2:
    case Op::Greater:
    case Op::StringEquals:
    case Op::StringLess:
    case Op::StringGreater: CompareAction(c, op); break;

    case Op::StringLength:
    case Op::MBStringLength:
    case Op::StringAdd:
    case Op::StringExtract:
    case Op::MBStringExtract:
    case Op::CharToAscii:
    case Op::MBCharToAscii:
    case Op::AsciiToChar:
    case Op::MBAsciiToChar: go_on = StringAction(c, op); break;

    case Op::Jump:
    case Op::If:
    case Op::Return:
    case Op::Throw:
    case Op::Try:
    case Op::With: return FlowAction(c, op, a);

    case Op::GetVariable:
    case Op::SetVariable:
    case Op::DefineLocal:
    case Op::DefineLocal2:
    case Op::Delete:
    case Op::Delete2: go_on = VariableAction(c, op); break;

    case Op::GetProperty:
    case Op::SetProperty:
    case Op::TargetPath:
    case Op::RemoveSprite:
    case Op::CloneSprite:
    case Op::StartDrag:
    case Op::EndDrag: ClipAction(c, op); break;

    case Op::Trace:
    case Op::GetTime:
    case Op::RandomNumber: PlayerAction(c, op); break;

    case Op::InitObject:
    case Op::InitArray:
    case Op::GetMember:
    case Op::SetMember:
    case Op::Enumerate:
    case Op::Enumerate2:
    case Op::TypeOf:
    case Op::InstanceOf:
    case Op::Extends:
    case Op::CastOp:
    case Op::ImplementsOp: go_on = ObjectAction(c, op); break;

    case Op::DefineFunction:
    case Op::DefineFunction2:
    case Op::CallFunction:
    case Op::CallMethod:
    case Op::NewObject:
    case Op::NewMethod: go_on = FunctionAction(c, op, a); break;

    default: break;  // not needed to decide what plays
  }
  return go_on && !abort_;
}

// --- The stack ----------------------------------------------------------------------

Value ScriptMachine::Pop(Context& c) {
  // Popping an empty stack gives undefined.
  if (c.stack.empty()) return Value{};
  Value v = std::move(c.stack.back());
  c.stack.pop_back();
  return v;
}

void ScriptMachine::Push(Context& c, Value v) {
  // Overflowing the stack aborts the script.
  if (c.stack.size() >= ScriptLimits::kMaxStack) {
    abort_ = true;
    return;
  }
  // Strings pushed are charged by length.
  if (v.type == Value::String && !Charge(v.s.size())) return;
  c.stack.push_back(std::move(v));
}

// Before version 5 truth values are the numbers 1 and 0.
void ScriptMachine::PushBool(Context& c, bool b) { Push(c, version_ >= 5 ? Value::Boolean(b) : Value::Num(b ? 1 : 0)); }

// Reads a count, then that many values, capped at the stack's size. The first value popped becomes
// the first argument.
std::vector<Value> ScriptMachine::PopArgs(Context& c) {
  const double n = ToNumber(Pop(c));
  std::vector<Value> args;
  const size_t count = std::isnan(n) || n < 0 ? 0 : std::min(static_cast<size_t>(std::min(n, 1e9)), c.stack.size());
  for (size_t i = 0; i < count; ++i) args.push_back(Pop(c));
  return args;
}

bool ScriptMachine::StackAction(Context& c, Op op, Reader& a) {
  switch (op) {
    case Op::Push:
      // One Push action can carry many values, each tagged with a type byte, until its payload
      // ends.
      while (!a.at_end() && !abort_) {
        const uint8_t type = a.u8();
        switch (type) {
          case 0: Push(c, Value::Str(a.str())); break;
          case 1: {
            // Type 1 is a 32-bit float.
            const uint32_t bits = a.u32();
            float f;
            std::memcpy(&f, &bits, 4);
            Push(c, Value::Num(f));
            break;
          }
          case 2: Push(c, Value::NullValue()); break;
          case 3: Push(c, Value{}); break;
          case 4: {
            const size_t i = a.u8();
            // Type 4 reads a register; a register number out of range pushes undefined.
            Push(c, i < c.regs.size() ? c.regs[i] : Value{});
            break;
          }
          case 5: Push(c, Value::Boolean(a.u8() != 0)); break;
          case 6: {
            // Type 6 is a double whose first 32-bit word read is the high half.
            const uint64_t hi = a.u32(), lo = a.u32();
            const uint64_t bits = (hi << 32) | lo;
            double d;
            std::memcpy(&d, &bits, 8);
            Push(c, Value::Num(d));
            break;
          }
          // Type 7 is a signed 32-bit integer.
          case 7: Push(c, Value::Num(static_cast<int32_t>(a.u32()))); break;
          case 8:
          case 9: {
            // Types 8 and 9 index the constant pool with one and two bytes; a missing pool or
            // index pushes undefined.
            const size_t i = type == 8 ? a.u8() : a.u16();
            Push(c, c.pool && i < c.pool->size() ? Value::Str((*c.pool)[i]) : Value{});
            break;
          }
          default: return false;  // unknown type: the rest cannot be read
        }
        if (a.error()) break;
      }
      return true;
    case Op::Pop: Pop(c); return true;
    case Op::PushDuplicate: Push(c, c.stack.empty() ? Value{} : c.stack.back()); return true;
    case Op::StackSwap:
      if (c.stack.size() >= 2) std::swap(c.stack[c.stack.size() - 1], c.stack[c.stack.size() - 2]);
      return true;
    // Replaces the pool for the rest of this code; functions defined afterwards keep this pool.
    case Op::ConstantPool: {
      auto pool = std::make_shared<std::vector<std::string>>();
      const int n = a.u16();
      for (int i = 0; i < n && !a.error(); ++i) pool->push_back(a.str());
      if (!Charge(a.size())) return false;
      c.pool = std::move(pool);
      return true;
    }
    case Op::StoreRegister: {
      const size_t i = a.u8();
      // Copies the top of the stack into the register without popping it.
      if (i < c.regs.size()) c.regs[i] = c.stack.empty() ? Value{} : c.stack.back();
      return true;
    }
    default: return true;
  }
}

// --- Timeline control ---------------------------------------------------------------

bool ScriptMachine::TimelineAction(Context& c, Op op, Reader& a) {
  // A failed SetTarget leaves t null, and timeline actions then do nothing.
  Instance* t = c.target_ok ? ClipAt(c.target) : nullptr;
  switch (op) {
    case Op::NextFrame:
    case Op::PrevFrame:
      if (t) {
        t->playing = false;
        const Timeline* tl = p_.TimelineOf(*t);
        const int to = t->frame + (op == Op::NextFrame ? 1 : -1);
        if (tl && to >= 0 && to < tl->frame_count()) GotoFrame(c.target, to);
      }
      break;
    case Op::Play:
    case Op::Stop:
      if (t) t->playing = op == Op::Play;
      break;
    case Op::ToggleQuality:
    case Op::StopSounds: break;
    case Op::GotoFrame: {
      const int frame = a.u16();
      // The frame number is 0-based and is capped at the last frame.
      if (const Timeline* tl = t ? p_.TimelineOf(*t) : nullptr)
        GotoFrame(c.target, std::min(frame, tl->frame_count() - 1));
      break;
    }
    case Op::GotoLabel: {
      const std::string label = a.str();
      if (const Timeline* tl = t ? p_.TimelineOf(*t) : nullptr)
        if (auto it = tl->labels.find(label); it != tl->labels.end()) GotoFrame(c.target, it->second);
      break;
    }
    case Op::GotoFrame2: {
      const uint8_t flags = a.u8();
      // Flag 0x02 adds a 16-bit frame bias; flag 0x01 makes the clip play after the jump.
      const int bias = (flags & 0x02) ? a.u16() : 0;
      const Value frame = Pop(c);
      if (c.target_ok) Goto(c.target, frame, flags & 0x01, bias);
      break;
    }
    case Op::WaitForFrame: break;  // every frame of a loaded movie is there
    case Op::WaitForFrame2: Pop(c); break;
    // A new target is resolved from the script's own timeline, not from the current target; an
    // empty one goes back to it.
    case Op::SetTarget: {
      const std::string target = a.str();
      if (target.empty()) {
        c.target = c.origin;
        c.target_ok = true;
      } else {
        c.target_ok = ResolveTarget(target, c.origin, c.target);
      }
      break;
    }
    // Accepts a clip value, an empty string (back to the origin) or a path string.
    case Op::SetTarget2: {
      const Value v = Pop(c);
      std::vector<int> path;
      if (ClipPath(v, path)) {
        c.target = path;
        c.target_ok = true;
      } else if (const std::string s = ToString(v); s.empty()) {
        c.target = c.origin;
        c.target_ok = true;
      } else {
        c.target_ok = ResolveTarget(s, c.origin, c.target);
      }
      break;
    }
    case Op::Call: CallFrame(c, Pop(c)); break;
    case Op::GetURL: break;  // no networking
    // GetURL2 pops its two operands and does nothing else.
    case Op::GetURL2:
      Pop(c);
      Pop(c);
      break;
    default: break;
  }
  return true;
}

// --- Arithmetic, comparison, strings ------------------------------------------------

bool ScriptMachine::ArithmeticAction(Context& c, Op op) {
  switch (op) {
    case Op::Add:
    case Op::Subtract:
    case Op::Multiply:
    case Op::Divide:
    case Op::Modulo: {
      // The right operand is on top, so y is popped first.
      const double y = ToNumber(Pop(c)), x = ToNumber(Pop(c));
      double v = 0;
      switch (op) {
        case Op::Add: v = x + y; break;
        case Op::Subtract: v = x - y; break;
        case Op::Multiply: v = x * y; break;
        case Op::Divide:
          // Before version 5, division by zero pushes "#ERROR#".
          if (y == 0 && version_ < 5) {
            Push(c, Value::Str("#ERROR#"));
            return true;
          }
          v = x / y;
          break;
        // fmod keeps the sign of x: -7 % 3 gives -1.
        default: v = std::fmod(x, y); break;
      }
      Push(c, Value::Num(v));
      return true;
    }
    case Op::Add2: {
      // After ToPrimitive a string on either side means concatenation, so an object plus 1 gives
      // "[object Object]1".
      const Value y = ToPrimitive(Pop(c)), x = ToPrimitive(Pop(c));
      if (x.type == Value::String || y.type == Value::String) {
        std::string s = ToString(x);
        const std::string t = ToString(y);
        if (!Charge(s.size() + t.size())) return false;
        Push(c, Value::Str(s + t));
      } else {
        Push(c, Value::Num(ToNumber(x) + ToNumber(y)));
      }
      return true;
    }
    case Op::Increment:
    case Op::Decrement: Push(c, Value::Num(ToNumber(Pop(c)) + (op == Op::Increment ? 1 : -1))); return true;
    case Op::ToInteger: {
      const double n = ToNumber(Pop(c));
      Push(c, Value::Num(std::isfinite(n) ? std::trunc(n) : 0));
      return true;
    }
    case Op::ToNumber: Push(c, Value::Num(ToNumber(Pop(c)))); return true;
    case Op::ToString: Push(c, Value::Str(ToString(Pop(c)))); return true;
    default: {  // the bit operations
      // Operands wrap to 32 bits through ToInt32, and shift counts use their low 5 bits: 1 << 33
      // gives 2.
      const int32_t y = ToInt32(ToNumber(Pop(c))), x = ToInt32(ToNumber(Pop(c)));
      double v = 0;
      switch (op) {
        case Op::BitAnd: v = x & y; break;
        case Op::BitOr: v = x | y; break;
        case Op::BitXor: v = x ^ y; break;
        case Op::BitLShift: v = static_cast<int32_t>(static_cast<uint32_t>(x) << (y & 31)); break;
        case Op::BitRShift: v = x >> (y & 31); break;
        // The unsigned shift gives -1 >>> 0 = 4294967295.
        default: v = static_cast<uint32_t>(x) >> (y & 31); break;
      }
      Push(c, Value::Num(v));
      return true;
    }
  }
}

// Values of the same type compare directly; two clip values are equal when their paths match, even
// if they are different objects.
bool ScriptMachine::Equal(Value x, Value y, bool strict) {
  if (x.type == y.type) {
    switch (x.type) {
      case Value::Undefined:
      case Value::Null: return true;
      case Value::Bool: return x.b == y.b;
      case Value::Number: return x.n == y.n;
      case Value::String: return x.s == y.s;
      default:
        return x.o == y.o ||
               (x.o->kind == ScriptObject::Clip && y.o->kind == ScriptObject::Clip && x.o->path == y.o->path);
    }
  }
  // Loosely, undefined and null equal only each other, so null == 0 is false.
  if (strict) return false;
  const bool x_none = x.type == Value::Undefined || x.type == Value::Null;
  const bool y_none = y.type == Value::Undefined || y.type == Value::Null;
  if (x_none || y_none) return x_none && y_none;
  // An object on either side compares as text when both sides end up strings, and as numbers
  // otherwise.
  if (x.type == Value::Object || y.type == Value::Object) {
    x = ToPrimitive(x);
    y = ToPrimitive(y);
    return x.type == Value::String && y.type == Value::String ? x.s == y.s : ToNumber(x) == ToNumber(y);
  }
  // Everything else compares as numbers: "1" == true is true, and NaN never equals anything.
  return ToNumber(x) == ToNumber(y);
}

void ScriptMachine::CompareAction(Context& c, Op op) {
  switch (op) {
    // The version 4 comparisons are always numeric.
    case Op::Equals:
    case Op::Less: {
      const double y = ToNumber(Pop(c)), x = ToNumber(Pop(c));
      PushBool(c, op == Op::Equals ? x == y : x < y);
      break;
    }
    case Op::And:
    case Op::Or: {
      // Both operands were already evaluated; these only combine them.
      const bool y = ToBoolean(Pop(c)), x = ToBoolean(Pop(c));
      PushBool(c, op == Op::And ? x && y : x || y);
      break;
    }
    case Op::Not: PushBool(c, !ToBoolean(Pop(c))); break;
    case Op::Equals2:
    case Op::StrictEquals: {
      Value y = Pop(c), x = Pop(c);
      Push(c, Value::Boolean(Equal(std::move(x), std::move(y), op == Op::StrictEquals)));
      break;
    }
    case Op::Less2:
    case Op::Greater: {
      Value y = ToPrimitive(Pop(c)), x = ToPrimitive(Pop(c));
      if (op == Op::Greater) std::swap(x, y);
      // Two strings compare by bytes, so "10" < "9" is true. Otherwise the comparison is numeric,
      // and a NaN on either side pushes undefined.
      if (x.type == Value::String && y.type == Value::String) {
        Push(c, Value::Boolean(x.s < y.s));
      } else {
        const double nx = ToNumber(x), ny = ToNumber(y);
        Push(c, std::isnan(nx) || std::isnan(ny) ? Value{} : Value::Boolean(nx < ny));
      }
      break;
    }
    default: {  // StringEquals, StringLess, StringGreater
      // The string comparisons always compare by bytes.
      const std::string y = ToString(Pop(c)), x = ToString(Pop(c));
      PushBool(c, op == Op::StringEquals ? x == y : op == Op::StringLess ? x < y : x > y);
      break;
    }
  }
}

bool ScriptMachine::StringAction(Context& c, Op op) {
  switch (op) {
    case Op::StringLength:
    case Op::MBStringLength: {
      const std::string s = ToString(Pop(c));
      // The MB forms count characters; the plain ones count bytes.
      Push(c, Value::Num(static_cast<double>(op == Op::MBStringLength ? Utf8Length(s) : s.size())));
      return true;
    }
    case Op::StringAdd: {
      const std::string y = ToString(Pop(c));
      std::string x = ToString(Pop(c));
      if (!Charge(x.size() + y.size())) return false;
      Push(c, Value::Str(x + y));
      return true;
    }
    case Op::StringExtract:
    case Op::MBStringExtract: {
      // StringExtract(s, index, count): index is 1-based and a negative count means to the end.
      // ("hello", 2, 3) gives "ell".
      const double count = ToNumber(Pop(c)), index = ToNumber(Pop(c));
      const std::string s = ToString(Pop(c));
      const bool mb = op == Op::MBStringExtract;
      const size_t len = mb ? Utf8Length(s) : s.size();
      const size_t from =
          std::isnan(index) || index < 1 ? 0 : std::min(static_cast<size_t>(std::min(index, 1e9)) - 1, len);
      const size_t n = std::isnan(count) || count < 0 ? len : std::min(static_cast<size_t>(std::min(count, 1e9)), len);
      const size_t to = std::min(len, from + n);
      if (mb) {
        const size_t b = Utf8Offset(s, from);
        Push(c, Value::Str(s.substr(b, Utf8Offset(s, to) - b)));
      } else {
        Push(c, Value::Str(s.substr(from, to - from)));
      }
      return true;
    }
    case Op::CharToAscii:
    case Op::MBCharToAscii: {
      const std::string s = ToString(Pop(c));
      // An empty string gives 0. The MB form decodes one UTF-8 character; the plain form returns
      // the first byte.
      Push(c, Value::Num(s.empty()                   ? 0
                         : op == Op::MBCharToAscii ? Utf8CodeAt(s, 0)
                                                   : static_cast<unsigned char>(s[0])));
      return true;
    }
    default: {  // AsciiToChar, MBAsciiToChar
      const double n = ToNumber(Pop(c));
      const auto code = static_cast<uint32_t>(std::isfinite(n) ? std::clamp(n, 0.0, 65535.0) : 0);
      // Codes are clamped to 0..65535. The plain form turns a code below 256 into one raw byte
      // (233 gives the byte 0xE9); any other code is UTF-8 encoded (233 gives C3 A9).
      Push(c, Value::Str(op == Op::AsciiToChar && code < 256 ? std::string(1, static_cast<char>(code))
                                                             : Utf8Char(code)));
      return true;
    }
  }
}

// --- Control flow -------------------------------------------------------------------

bool ScriptMachine::Jump(Context& c, int offset) {
  // Offsets count from the next action. A target outside [begin, end] stops the run; landing
  // exactly on end finishes it.
  const int64_t to = static_cast<int64_t>(c.next) + offset;
  if (to < static_cast<int64_t>(c.begin) || to > static_cast<int64_t>(c.end)) return false;
  c.code_reader->seek(static_cast<size_t>(to));
  return true;
}

bool ScriptMachine::FlowAction(Context& c, Op op, Reader& a) {
  switch (op) {
    case Op::Jump: return Jump(c, a.s16());
    case Op::If: {
      const int offset = a.s16();
      // A false condition just moves on to the next action.
      return ToBoolean(Pop(c)) ? Jump(c, offset) : !abort_;
    }
    case Op::Return:
      // Return stores the value and ends this Execute.
      c.ret = Pop(c);
      c.returned = true;
      return false;
    case Op::Throw:  // the innermost Try around it takes the value, in this script or a caller
      thrown_value_ = Pop(c);
      thrown_ = true;
      return true;
    case Op::Try: {
      const uint8_t flags = a.u8();
      Context::TryBlock t;
      const size_t try_size = a.u16(), catch_size = a.u16();
      a.u16();  // the finally block follows the catch block in line
      // Flag 0x04 puts the caught value in a register; otherwise it goes to a named variable. Flag
      // 0x01 says a catch body follows.
      if (flags & 0x04)
        t.reg = a.u8();
      else
        t.name = a.str();
      t.start = c.next;
      t.try_end = c.next + try_size;
      t.catch_end = (flags & 0x01) ? t.try_end + catch_size : t.try_end;
      t.has_catch = flags & 0x01;
      // A catch body that would run past the code, or too many tries open at once, stops the run.
      if (a.error() || t.catch_end > c.end || c.tries.size() >= ScriptLimits::kMaxCallDepth) return false;
      c.tries.push_back(std::move(t));
      return !abort_;
    }
    default: {  // With: names are looked up on the object first until the block ends
      const size_t size = a.u16();
      const Value obj = Pop(c);
      // The With body ends size bytes after this action; a value that is not an object opens no
      // scope.
      if (obj.type == Value::Object && c.withs.size() < ScriptLimits::kMaxCallDepth) c.withs.emplace_back(c.next + size, obj);
      return !abort_;
    }
  }
}

// Drops try blocks from the innermost out until one with a catch body covers the throwing action;
// blocks without a catch are dropped without running anything.
bool ScriptMachine::Catch(Context& c) {
  while (!c.tries.empty()) {
    const Context::TryBlock t = c.tries.back();
    c.tries.pop_back();
    // c.at is where the throwing action started.
    if (!t.has_catch || c.at < t.start || c.at >= t.try_end) continue;
    thrown_ = false;
    // The value goes to a register, to a local in a function, or to a timeline variable in a frame
    // script.
    if (t.reg >= 0) {
      if (static_cast<size_t>(t.reg) < c.regs.size()) c.regs[static_cast<size_t>(t.reg)] = thrown_value_;
    } else if (c.activation) {
      c.activation->props[Key(t.name)] = thrown_value_;
    } else {
      SetVariable(c, t.name, thrown_value_);
    }
    // Running continues at try_end, which is where the catch body starts.
    c.code_reader->seek(t.try_end);
    return true;
  }
  return false;
}

// --- Variables ----------------------------------------------------------------------

bool ScriptMachine::VariableAction(Context& c, Op op) {
  switch (op) {
    case Op::GetVariable: {
      // The name may be a path; GetVariable handles the colon, slash and dot forms.
      const std::string name = ToString(Pop(c));
      Push(c, GetVariable(c, name));
      return true;
    }
    case Op::SetVariable: {
      Value v = Pop(c);
      SetVariable(c, ToString(Pop(c)), v);
      return true;
    }
    case Op::DefineLocal:
    case Op::DefineLocal2: {
      // DefineLocal2 only declares: an existing local keeps its value.
      Value v = op == Op::DefineLocal ? Pop(c) : Value{};
      const std::string name = ToString(Pop(c));
      if (c.activation) {
        if (op == Op::DefineLocal || !c.activation->props.count(Key(name))) {
          if (!c.activation->Charge(static_cast<int64_t>(name.size()) + 48)) return false;
          c.activation->props[Key(name)] = v;
        }
      } else if (op == Op::DefineLocal) {
        // Outside a function DefineLocal is a plain assignment, and DefineLocal2 does nothing.
        SetVariable(c, name, v);
      }
      return true;
    }
    // Delete(object, name): on a clip only its variables can be deleted. Pushes whether anything
    // was removed.
    case Op::Delete: {
      const std::string name = ToString(Pop(c));
      const Value o = Pop(c);
      bool done = false;
      if (o.type == Value::Object) {
        ObjectPtr target = o.o->kind == ScriptObject::Clip ? VarsOf(o.o->path, false) : o.o;
        done = target && target->props.erase(Key(name)) > 0;
      }
      Push(c, Value::Boolean(done));
      return true;
    }
    // Delete2 removes the name from the innermost local scope that has it, or else from the target
    // clip's variables.
    default: {  // Delete2
      const std::string key = Key(ToString(Pop(c)));
      bool done = false;
      for (ScriptObject* act = c.activation.get(); act && !done; act = act->closure.get())
        done = act->props.erase(key) > 0;
      if (!done)
        if (ObjectPtr vars = VarsOf(c.target, false)) done = vars->props.erase(key) > 0;
      Push(c, Value::Boolean(done));
      return true;
    }
  }
}

// --- Clips and the player -------------------------------------------------------------

void ScriptMachine::ClipAction(Context& c, Op op) {
  // A clip value, or a path string resolved from the current target.
  auto clip_of = [&](const Value& v, std::vector<int>& path) {
    return ClipPath(v, path) || ResolveTarget(ToString(v), c.target, path);
  };
  switch (op) {
    case Op::GetProperty: {
      const double index = ToNumber(Pop(c));
      const Value target = Pop(c);
      std::vector<int> path;
      const bool ok = clip_of(target, path);
      // The property index is truncated by the cast: 0.5 reads _x.
      Push(c, ok && index >= 0 && index < kPropertyCount ? GetProperty(path, static_cast<int>(index)) : Value{});
      break;
    }
    case Op::SetProperty: {
      Value v = Pop(c);
      const double index = ToNumber(Pop(c));
      const Value target = Pop(c);
      std::vector<int> path;
      if (clip_of(target, path) && index >= 0 && index < kPropertyCount)
        SetProperty(path, static_cast<int>(index), v);
      break;
    }
    case Op::TargetPath: {
      const Value v = Pop(c);
      std::vector<int> path;
      // Pushes the clip's dotted path text, such as "_level0.a", or undefined for anything that is
      // not a live clip.
      Push(c, ClipPath(v, path) ? Value::Str(ToString(v)) : Value{});
      break;
    }
    case Op::RemoveSprite: {
      const Value t = Pop(c);
      std::vector<int> path;
      if (clip_of(t, path)) RemoveClip(path);
      break;
    }
    case Op::CloneSprite: {
      const double depth = ToNumber(Pop(c));
      const std::string name = ToString(Pop(c));
      const Value source = Pop(c);
      std::vector<int> path;
      std::vector<int> out;
      // The depth must fit the script range. The duplicate's init object and class constructor are
      // not run here.
      if (clip_of(source, path) && depth >= 0 && depth <= 65535 - kScriptDepths)
        DuplicateClip(path, name, static_cast<int>(depth), out, false);
      break;
    }
    case Op::StartDrag: {
      const Value target = Pop(c);
      const bool lock_center = ToBoolean(Pop(c));
      double box[4] = {0, 0, 0, 0};  // x1, y1, x2, y2
      // When constrained, the four box values lie below the flag, y2 on top, so they are read back
      // into x1, y1, x2, y2.
      const bool constrain = ToBoolean(Pop(c));
      if (constrain)
        for (int i = 3; i >= 0; --i) box[i] = ToNumber(Pop(c));
      std::vector<int> path;
      // Without lock-centre the clip stays put, since the pointer never moves.
      if (!lock_center || !clip_of(target, path) || path.empty()) break;
      // The pointer rests at the stage's top-left corner: a clip dragged by its
      // centre goes there, in its parent's space, kept inside its bounds.
      bool invertible = false;
      const QTransform to_parent =
          WorldMatrix(std::vector<int>(path.begin(), path.end() - 1)).inverted(&invertible);
      if (!invertible) break;
      QPointF at = to_parent.map(p_.movie().header.frame.topLeft());
      // The clamp works in pixels, and box corners may be given in either order.
      if (constrain)
        at = QPointF(std::clamp(at.x() / 20, std::min(box[0], box[2]), std::max(box[0], box[2])) * 20,
                     std::clamp(at.y() / 20, std::min(box[1], box[3]), std::max(box[1], box[3])) * 20);
      if (Instance* inst = ClipAt(path)) {
        const QTransform& m = inst->matrix;
        // Only the translation changes; scale and rotation stay.
        inst->matrix = QTransform(m.m11(), m.m12(), m.m21(), m.m22(), at.x(), at.y());
      }
      break;
    }
    default: break;  // EndDrag
  }
}

void ScriptMachine::PlayerAction(Context& c, Op op) {
  switch (op) {
    // trace output is discarded.
    case Op::Trace: Pop(c); break;
    case Op::GetTime: Push(c, Value::Num(Timer())); break;
    default: {  // RandomNumber
      const double n = ToNumber(Pop(c));
      // random(n) gives an integer from 0 to n - 1; a value below 1 or NaN gives 0. random(10)
      // gives 0..9.
      const double max = std::isfinite(n) && n >= 1 ? std::floor(std::min(n, 4294967295.0)) : 1;
      Push(c, Value::Num(std::floor(Random() * max)));
      break;
    }
  }
}

// --- Objects ------------------------------------------------------------------------

bool ScriptMachine::ObjectAction(Context& c, Op op) {
  switch (op) {
    case Op::InitObject: {
      ObjectPtr o = NewObject(ScriptObject::Plain);
      const double n = ToNumber(Pop(c));
      // Each pair is a value on top of its name; the count is capped at half the stack.
      const size_t count =
          std::isnan(n) || n < 0 ? 0 : std::min(static_cast<size_t>(std::min(n, 1e9)), c.stack.size() / 2);
      for (size_t i = 0; i < count && !abort_; ++i) {
        Value v = Pop(c);
        // Names go through SetMember, so the version's key rules apply.
        SetMember(Value::Obj(o), ToString(Pop(c)), v);
      }
      Push(c, Value::Obj(o));
      return true;
    }
    case Op::InitArray: {
      ObjectPtr o = NewObject(ScriptObject::Array);
      // The first value popped becomes element 0.
      std::vector<Value> items = PopArgs(c);
      if (!o->Charge(static_cast<int64_t>(items.size()) * 48)) return false;
      o->items = std::move(items);
      Push(c, Value::Obj(o));
      return true;
    }
    case Op::GetMember: {
      const std::string name = ToString(Pop(c));
      Push(c, GetMember(Pop(c), name));
      return true;
    }
    case Op::SetMember: {
      Value v = Pop(c);
      const std::string name = ToString(Pop(c));
      SetMember(Pop(c), name, v);
      return true;
    }
    case Op::Enumerate:
    // Pushes a null end marker and then the names, which a for-in loop pops until it meets the
    // null. Enumerate takes a variable name, Enumerate2 the object itself. A clip lists only its
    // variables.
    case Op::Enumerate2: {
      Value o = Pop(c);
      if (op == Op::Enumerate) o = GetVariable(c, ToString(o));
      Push(c, Value::NullValue());
      if (o.type != Value::Object) return true;
      const ScriptObject* src = o.o.get();
      if (src->kind == ScriptObject::Clip) src = VarsOf(src->path, false).get();
      if (!src) return true;
      // Array indices come first, then property names, without __proto__.
      for (size_t i = 0; i < src->items.size() && !abort_; ++i) Push(c, Value::Str(std::to_string(i)));
      for (const auto& kv : src->props)
        if (kv.first != "__proto__" && !abort_) Push(c, Value::Str(kv.first));
      return true;
    }
    case Op::TypeOf: {
      const Value v = Pop(c);
      const char* t = "undefined";
      switch (v.type) {
        case Value::Undefined: break;
        case Value::Null: t = "null"; break;
        case Value::Bool: t = "boolean"; break;
        case Value::Number: t = "number"; break;
        case Value::String: t = "string"; break;
        case Value::Object:
          // Clips report "movieclip", and both script functions and built-ins report "function".
          t = v.o->kind == ScriptObject::Clip                                              ? "movieclip"
              : v.o->kind == ScriptObject::Function || v.o->kind == ScriptObject::Native ? "function"
                                                                                         : "object";
          break;
      }
      Push(c, Value::Str(t));
      return true;
    }
    case Op::InstanceOf: {
      const Value ctor = Pop(c), obj = Pop(c);
      bool is = false;
      if (obj.type == Value::Object && ctor.type == Value::Object) {
        const Value proto = GetMember(ctor, "prototype");
        const ScriptObject* cur = obj.o.get();
        // Walks __proto__ from the object, not including the object itself, looking for the
        // constructor's prototype, for at most kMaxProtoChain hops.
        for (int hops = 0; cur && hops < kMaxProtoChain && !is; ++hops) {
          auto it = cur->props.find("__proto__");
          if (it == cur->props.end() || it->second.type != Value::Object) break;
          is = proto.type == Value::Object && it->second.o == proto.o;
          cur = it->second.o.get();
        }
      }
      Push(c, Value::Boolean(is));
      return true;
    }
    case Op::Extends: {
      // sub.prototype becomes a new object that inherits from super.prototype.
      const Value super = Pop(c), sub = Pop(c);
      ObjectPtr proto = NewObject(ScriptObject::Plain);
      proto->props["__proto__"] = GetMember(super, "prototype");
      SetMember(sub, "prototype", Value::Obj(proto));
      return true;
    }
    case Op::CastOp: {
      // A cast passes the object through unchecked and drops the type.
      const Value obj = Pop(c);
      Pop(c);
      Push(c, obj);
      return true;
    }
    default:  // ImplementsOp
      // The interface list is popped and ignored.
      Pop(c);
      PopArgs(c);
      return true;
  }
}

// --- Functions ----------------------------------------------------------------------

bool ScriptMachine::FunctionAction(Context& c, Op op, Reader& a) {
  switch (op) {
    case Op::DefineFunction:
    // The body follows inline, size bytes long. The function shares this code buffer and constant
    // pool, keeps the defining timeline and the current locals as its closure, and the reader
    // jumps past the body.
    case Op::DefineFunction2: {
      ObjectPtr f = NewObject(ScriptObject::Function);
      const std::string name = a.str();
      const int params = a.u16();
      if (op == Op::DefineFunction2) {
        f->v2 = true;
        f->registers = a.u8();
        f->flags = a.u16();
        for (int i = 0; i < params && !a.error(); ++i) {
          const int reg = a.u8();
          f->params.emplace_back(reg, a.str());
        }
      } else {
        for (int i = 0; i < params && !a.error(); ++i) f->params.emplace_back(0, a.str());
      }
      const size_t size = a.u16();
      // A body that would run past the end of the code stops the run.
      if (a.error() || c.next + size > c.end) return false;
      f->code = c.code;
      f->begin = c.next;
      f->end = c.next + size;
      f->pool = c.pool;
      f->scope_clip = c.origin;
      f->closure = c.activation;
      c.code_reader->seek(c.next + size);
      if (!f->Charge(static_cast<int64_t>(f->params.size()) * 32)) return false;
      // An anonymous function is pushed. A named one becomes a local inside a function, or a
      // timeline variable in a frame script.
      if (name.empty()) {
        Push(c, Value::Obj(f));
      } else if (c.activation) {
        c.activation->props[Key(name)] = Value::Obj(f);
      } else {
        SetVariable(c, name, Value::Obj(f));
      }
      return true;
    }
    case Op::CallFunction: {
      const std::string name = ToString(Pop(c));
      std::vector<Value> args = PopArgs(c);
      // The callee gets the caller's this.
      Push(c, Call(GetVariable(c, name), c.self, std::move(args)));
      return true;
    }
    case Op::CallMethod: {
      const Value name = Pop(c);
      const Value obj = Pop(c);
      std::vector<Value> args = PopArgs(c);
      const std::string method = ToString(name);
      // An undefined or empty method name calls the object itself as a function, with this
      // undefined.
      if (name.type == Value::Undefined || method.empty())
        Push(c, Call(obj, Value{}, std::move(args)));
      else
        Push(c, Call(GetMember(obj, method), obj, std::move(args)));
      return true;
    }
    case Op::NewObject: {
      const std::string name = ToString(Pop(c));
      std::vector<Value> args = PopArgs(c);
      // new by name: the name is looked up like a variable, then constructed.
      Push(c, Construct(GetVariable(c, name), std::move(args)));
      return true;
    }
    default: {  // NewMethod
      const Value name = Pop(c);
      const Value obj = Pop(c);
      std::vector<Value> args = PopArgs(c);
      const std::string method = ToString(name);
      // An empty method name constructs the object itself.
      Push(c, Construct(method.empty() ? obj : GetMember(obj, method), std::move(args)));
      return true;
    }
  }
}

}  // namespace fw::swf
