// The core library of the language: strings, numbers, arrays, Math, errors, events,
// timers and the small geometry and colour classes.
#include <algorithm>
#include <cmath>
#include <string_view>
#include <cstdio>
#include <cstring>

#include "swf/as3/runtime.h"
#include "swf/player.h"

namespace fw::swf::as3 {

using namespace std::string_view_literals;

namespace {

// Linear scan that reports whether s equals any of the names; an empty list gives false. It is the
// membership test used to decide which native method names a receiver exposes.
bool OneOf(const std::string& s, std::initializer_list<std::string_view> names) {
  for (std::string_view n : names)
    if (s == n) return true;
  return false;
}

// Names NativeGet turns into native method values on a string, and the set StringMethod accepts
// before doing any work. Several of them ("slice", "indexOf", "concat", "toString") also appear in
// the array list, so the receiver's type picks the meaning.
const std::initializer_list<std::string_view> kStringMethods = {
    "charAt", "charCodeAt", "indexOf", "lastIndexOf", "substr", "substring", "slice", "split", "toUpperCase",
    "toLowerCase", "toLocaleUpperCase", "toLocaleLowerCase", "concat", "replace", "search", "match", "toString",
    "valueOf", "localeCompare"};
// Method names NativeGet exposes on array objects; ArrayMethod implements each of them.
const std::initializer_list<std::string_view> kArrayMethods = {
    "push", "pop", "shift", "unshift", "splice", "slice", "indexOf", "lastIndexOf", "join", "concat", "reverse",
    "sort", "sortOn", "forEach", "map", "filter", "some", "every", "toString"};
// Math methods exposed as values on the Math class object; MathMethod does the arithmetic and
// returns false for anything outside this set.
const std::initializer_list<std::string_view> kMathMethods = {"abs", "floor", "ceil", "round", "sqrt", "sin", "cos",
                                                        "tan", "asin", "acos", "atan", "atan2", "pow", "exp",
                                                        "log", "min", "max", "random"};
// Shared by NativeGet, which exposes these names on dispatchers and the stage, and by EventMethod,
// which rejects any other name. "willTrigger" is answered exactly like "hasEventListener".
const std::initializer_list<std::string_view> kDispatcherMethods = {"addEventListener", "removeEventListener",
                                                              "dispatchEvent", "hasEventListener", "willTrigger"};

// ENTER_FRAME -> enterFrame: the rule every event type constant follows.
std::string EventTypeName(const std::string& constant) {
  std::string out;
  bool upper = false;
  // Each underscore is dropped and only raises the next letter, so "MOUSE_DOWN" gives "mouseDown",
  // "KEY_UP" gives "keyUp", a doubled underscore acts like one and a trailing one vanishes.
  for (char ch : constant) {
    if (ch == '_') {
      upper = true;
      continue;
    }
    // Every letter is lowered first, so only the character right after an underscore ends up upper
    // case; digits pass through unchanged.
    const char lower = static_cast<char>(std::tolower(static_cast<unsigned char>(ch)));
    out.push_back(upper ? static_cast<char>(std::toupper(static_cast<unsigned char>(lower))) : lower);
    upper = false;
  }
  return out;
}

bool IsConstantName(const std::string& s) {
  // The first character must be an upper-case letter and every later one an upper-case letter,
  // digit or underscore, so "ENTER_FRAME" and "KEY_2" pass while "Event", "_X" and "" fail.
  if (s.empty() || !std::isupper(static_cast<unsigned char>(s[0]))) return false;
  for (char ch : s)
    if (!(std::isupper(static_cast<unsigned char>(ch)) || std::isdigit(static_cast<unsigned char>(ch)) || ch == '_'))
      return false;
  return true;
}

bool SameFunction(const Value& a, const Value& b) {
  // Two values are the same listener only if both are objects: primitives never match, even equal
  // ones.
  if (a.type != Value::Obj || b.type != Value::Obj) return false;
  if (a.o == b.o) return true;
  const Object* x = a.o;
  const Object* y = b.o;
  // A method read twice gives two closures of the same method and receiver.
  return x->kind == Object::Function && y->kind == Object::Function && x->abc == y->abc && x->method == y->method &&
         x->bound == y->bound && x->self.type == y->self.type && x->self.o == y->self.o;
}

std::string Utf8Char(uint32_t c) {
  // Encodes one code point as 1 to 4 UTF-8 bytes chosen by its size; for example 0xE9 becomes 0xC3
  // 0xA9, from 0xC0 | (0xE9 >> 6) and 0x80 | (0xE9 & 0x3F).
  std::string s;
  if (c < 0x80) {
    s.push_back(static_cast<char>(c));
  } else if (c < 0x800) {
    s.push_back(static_cast<char>(0xc0 | (c >> 6)));
    s.push_back(static_cast<char>(0x80 | (c & 0x3f)));
  } else if (c < 0x10000) {
    s.push_back(static_cast<char>(0xe0 | (c >> 12)));
    s.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3f)));
    s.push_back(static_cast<char>(0x80 | (c & 0x3f)));
  } else {
    s.push_back(static_cast<char>(0xf0 | (c >> 18)));
    s.push_back(static_cast<char>(0x80 | ((c >> 12) & 0x3f)));
    s.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3f)));
    s.push_back(static_cast<char>(0x80 | (c & 0x3f)));
  }
  return s;
}

// Strings are kept as UTF-8; the language counts UTF-16 units. Text of timeline
// movies is mostly ASCII, so positions are counted in code points.
std::vector<uint32_t> Decode(const std::string& s) {
  // The lead byte fixes the sequence length and its low bits start the code point; each
  // continuation byte adds six bits. For the bytes C3 A9 this gives (3 << 6) | 0x29 = 0xE9.
  std::vector<uint32_t> out;
  out.reserve(s.size());
  for (size_t i = 0; i < s.size();) {
    const uint8_t b = static_cast<uint8_t>(s[i]);
    int n = b < 0x80 ? 1 : b < 0xe0 ? 2 : b < 0xf0 ? 3 : 4;
    // A stray continuation byte (0x80 to 0xBF) is taken alone as a one-byte code point with its
    // raw value, so malformed text still advances one byte at a time.
    if (b >= 0x80 && b < 0xc0) n = 1;
    uint32_t c = n == 1 ? b : n == 2 ? (b & 0x1f) : n == 3 ? (b & 0x0f) : (b & 0x07);
    // Continuation bytes missing past the end of a truncated sequence count as zero bits; i then
    // jumps past s.size() and the loop ends.
    for (int k = 1; k < n; ++k) c = (c << 6) | (i + k < s.size() ? (static_cast<uint8_t>(s[i + k]) & 0x3f) : 0);
    out.push_back(c);
    i += static_cast<size_t>(n);
  }
  return out;
}

// Encodes the half-open code point range [from, to), clamped to the vector's size; from >= to
// gives the empty string.
std::string Encode(const std::vector<uint32_t>& cps, size_t from, size_t to) {
  std::string s;
  for (size_t i = from; i < to && i < cps.size(); ++i) s += Utf8Char(cps[i]);
  return s;
}


// The filter classes: their properties in the order their constructors take them,
// with the defaults of a missing argument.
struct FilterParam {
  // Property name on the script object, which is also the argument's name in the constructor.
  const char* name;
  // Default for a missing argument when text is null; the names in kFilterBooleans turn it into a
  // Boolean.
  double number;               // numbers and booleans
  const char* text = nullptr;  // strings; "[]" an empty array; "-" null
};
// Links a script class name to the renderer's Filter::Kind and the parameter list its constructor
// takes.
struct FilterClass {
  const char* name;
  Filter::Kind kind;
  std::vector<FilterParam> params;
};
// NativeConstruct maps the i-th constructor argument onto params[i], so each list must keep the
// constructor's argument order. FilterObject looks entries up by kind, so each kind appears once
// here.
const FilterClass kFilterClasses[] = {
    {"BlurFilter", Filter::Blur, {{"blurX", 4}, {"blurY", 4}, {"quality", 1}}},
    {"GlowFilter",
     Filter::Glow,
     {{"color", 0xff0000}, {"alpha", 1}, {"blurX", 6}, {"blurY", 6}, {"strength", 2}, {"quality", 1}, {"inner", 0},
      {"knockout", 0}}},
    {"DropShadowFilter",
     Filter::DropShadow,
     {{"distance", 4}, {"angle", 45}, {"color", 0}, {"alpha", 1}, {"blurX", 4}, {"blurY", 4}, {"strength", 1},
      {"quality", 1}, {"inner", 0}, {"knockout", 0}, {"hideObject", 0}}},
    {"BevelFilter",
     Filter::Bevel,
     {{"distance", 4}, {"angle", 45}, {"highlightColor", 0xffffff}, {"highlightAlpha", 1}, {"shadowColor", 0},
      {"shadowAlpha", 1}, {"blurX", 4}, {"blurY", 4}, {"strength", 1}, {"quality", 1}, {"type", 0, "inner"},
      {"knockout", 0}}},
    {"GradientGlowFilter",
     Filter::GradientGlow,
     {{"distance", 4}, {"angle", 45}, {"colors", 0, "-"}, {"alphas", 0, "-"}, {"ratios", 0, "-"}, {"blurX", 4},
      {"blurY", 4}, {"strength", 1}, {"quality", 1}, {"type", 0, "inner"}, {"knockout", 0}}},
    {"ColorMatrixFilter", Filter::ColorMatrix, {{"matrix", 0, "[]"}}},
};
// Parameters whose numeric default (0 or 1) is stored as a Boolean rather than a Number when the
// constructor is given no value for them.
const char* const kFilterBooleans[] = {"inner", "knockout", "hideObject"};

const FilterClass* FilterClassOf(const Class* c) {
  while (c && !c->IsBuiltin()) c = c->super;
  for (const FilterClass& f : kFilterClasses)
    if (c && c->name == f.name) return &f;
  // Null when no built-in ancestor exists or that ancestor is not one of the listed filter
  // classes.
  return nullptr;
}

}  // namespace

// Resolves a property of a primitive or native object without running script. It returns true when
// it has a value, and a method found this way comes back as a native object made from the name and
// the receiver. False means this function has no value for the name.
bool Runtime::NativeGet(const Value& obj, const std::string& name, Value* out) {
  // out may be null, in which case the call only answers whether the property exists.
  auto give = [&](Value v) {
    if (out) *out = std::move(v);
    return true;
  };
  auto method = [&]() {
    if (out) *out = Value::Object_(NewNative(name, obj));
    return true;
  };
  switch (obj.type) {
    case Value::Str:
      // Length counts code points rather than bytes, so "é", stored as two bytes, has length 1.
      if (name == "length"sv) return give(Value::Number(static_cast<double>(Decode(obj.s).size())));
      return OneOf(name, kStringMethods) ? method() : false;
    case Value::Num:
      return OneOf(name, {"toFixed", "toString", "toPrecision", "toExponential", "valueOf"}) ? method() : false;
    case Value::Bool: return OneOf(name, {"toString", "valueOf"}) ? method() : false;
    case Value::Obj: break;
    default: return false;
  }
  Object* o = obj.o;
  // A class object: these are the static constants and methods of built-in classes.
  if (o->kind == Object::ClassObj) {
    Class* c = o->cls;
    if (!c) return false;
    switch (c->builtin) {
      case Builtin::Math: {
        // Math constants are matched before the generic all-caps rule below, so Math.PI yields a
        // number and not the string "pi".
        static const std::pair<const char*, double> kConst[] = {
            {"PI", M_PI}, {"E", M_E}, {"LN2", M_LN2}, {"LN10", M_LN10}, {"LOG2E", M_LOG2E}, {"LOG10E", M_LOG10E},
            {"SQRT1_2", M_SQRT1_2}, {"SQRT2", M_SQRT2}};
        for (const auto& [n, v] : kConst)
          if (name == n) return give(Value::Number(v));
        return OneOf(name, kMathMethods) ? method() : false;
      }
      case Builtin::Number:
        if (name == "MAX_VALUE"sv) return give(Value::Number(1.7976931348623157e308));
        if (name == "MIN_VALUE"sv) return give(Value::Number(4.9e-324));
        if (name == "NaN"sv) return give(Value::Number(std::nan("")));
        if (name == "POSITIVE_INFINITY"sv) return give(Value::Number(INFINITY));
        if (name == "NEGATIVE_INFINITY"sv) return give(Value::Number(-INFINITY));
        break;
      case Builtin::Int:
        if (name == "MAX_VALUE"sv) return give(Value::Number(2147483647));
        if (name == "MIN_VALUE"sv) return give(Value::Number(-2147483648.0));
        break;
      case Builtin::Uint:
        if (name == "MAX_VALUE"sv) return give(Value::Number(4294967295.0));
        if (name == "MIN_VALUE"sv) return give(Value::Number(0));
        break;
      case Builtin::String:
        if (name == "fromCharCode"sv) return method();
        break;
      case Builtin::Array: {
        // Sort option flags; ArrayMethod's sort reads bits 1 (case-insensitive), 2 (descending)
        // and 16 (numeric).
        static const std::pair<const char*, double> kConst[] = {{"CASEINSENSITIVE", 1}, {"DESCENDING", 2},
                                                                {"UNIQUESORT", 4}, {"RETURNINDEXEDARRAY", 8},
                                                                {"NUMERIC", 16}};
        for (const auto& [n, v] : kConst)
          if (name == n) return give(Value::Number(v));
        break;
      }
      case Builtin::Point:
        if (OneOf(name, {"distance", "interpolate", "polar"})) return method();
        break;
      default: break;
    }
    // Event types and the string constants of the library's classes: ENTER_FRAME
    // is "enterFrame".
    if (c->IsBuiltin() && IsConstantName(name)) return give(Value::String(EventTypeName(name)));
    return false;
  }
  if (o->kind == Object::Array) {
    if (name == "length"sv) return give(Value::Number(static_cast<double>(o->items.size())));
    return OneOf(name, kArrayMethods) ? method() : false;
  }
  if (o->kind == Object::Function || o->kind == Object::Native) {
    // Every function and native reports length 0, whatever its parameter count.
    if (name == "length"sv) return give(Value::Number(0));
    return OneOf(name, {"call", "apply"}) ? method() : false;
  }
  if (o->kind == Object::Display) {
    // When DisplayGet has no value, the lookup goes on to the stage, dispatcher and built-in class
    // checks below.
    if (DisplayGet(o, name, out)) return true;
  }
  if (o == stage_) {
    // The frame rectangle is in twips (twentieths of a pixel), so a frame 11000 wide gives
    // stageWidth 550.
    const QRectF fr = p_.movie_->header.frame;
    if (name == "stageWidth"sv) return give(Value::Number(std::round(fr.width() / 20)));
    if (name == "stageHeight"sv) return give(Value::Number(std::round(fr.height() / 20)));
    if (name == "frameRate"sv) return give(Value::Number(p_.movie_->header.frame_rate));
    if (name == "stage"sv) return give(Value::Object_(stage_));
    if (name == "loaderInfo"sv) return give(Value::Object_(loader_info_));
    if (OneOf(name, {"addChild", "addChildAt", "removeChild"})) return method();
  }
  Class* c = o->cls;
  const Builtin b = c ? c->builtin : Builtin::Object;
  if (c && c->Extends(BuiltinClass("EventDispatcher")) && OneOf(name, kDispatcherMethods)) return method();
  // The stage gets the dispatcher methods even when its class does not extend EventDispatcher.
  if (o == stage_ && OneOf(name, kDispatcherMethods)) return method();
  switch (b) {
    case Builtin::RegExp: return name == "exec"sv || name == "test"sv ? method() : false;
    case Builtin::Event:
      return OneOf(name, {"stopPropagation", "stopImmediatePropagation", "preventDefault", "isDefaultPrevented",
                          "clone", "formatToString"})
                 ? method()
                 : false;
    case Builtin::Timer:
      // Timer state lives in fields of the Object rather than in props, and NativeSet and
      // NativeCall read and write the same fields.
      if (name == "delay"sv) return give(Value::Number(o->delay));
      if (name == "repeatCount"sv) return give(Value::Number(o->repeat));
      if (name == "currentCount"sv) return give(Value::Number(o->count));
      if (name == "running"sv) return give(Value::Boolean(o->running));
      return OneOf(name, {"start", "stop", "reset"}) ? method() : false;
    case Builtin::ColorTransform:
      if (name == "color"sv) {
        // Each offset is truncated to an integer and masked to one byte before packing, so offsets
        // of 255, 128 and 0 give 0xFF8000, which is 16744448.
        auto p = [&](const char* k) { return static_cast<int>(ToNumber(o->props[k])) & 0xff; };
        return give(Value::Number((p("redOffset") << 16) | (p("greenOffset") << 8) | p("blueOffset")));
      }
      return OneOf(name, {"concat"}) ? method() : false;
    case Builtin::Transform:
      // o->self holds the display object this transform belongs to. Each read builds a new
      // ColorTransform, so editing the result changes nothing until it is assigned back through
      // NativeSet.
      if (name == "colorTransform"sv && o->self.type == Value::Obj) {
        if (Instance* inst = InstanceOf(o->self.o)) return give(ColorTransformOf(*inst));
        {
          // A transform whose owner is not an instance reads as a default ColorTransform.
          std::vector<Value> none;
          return give(Value::Object_(ConstructClass(BuiltinClass("ColorTransform"), none)));
        }
      }
      return false;
    case Builtin::Point:
      // Derived from x and y on every read: the point (3, 4) has length 5.
      if (name == "length"sv) return give(Value::Number(std::hypot(ToNumber(o->props["x"]), ToNumber(o->props["y"]))));
      return OneOf(name, {"add", "subtract", "clone", "offset", "normalize", "equals", "toString"}) ? method() : false;
    case Builtin::Rectangle:
      // right and bottom are computed from x + width and y + height, so they follow any later
      // change to those properties.
      if (name == "right"sv) return give(Value::Number(ToNumber(o->props["x"]) + ToNumber(o->props["width"])));
      if (name == "bottom"sv) return give(Value::Number(ToNumber(o->props["y"]) + ToNumber(o->props["height"])));
      return OneOf(name, {"clone", "contains", "containsPoint", "intersects", "isEmpty", "toString"}) ? method()
                                                                                                     : false;
    case Builtin::Matrix:
      return OneOf(name, {"identity", "rotate", "scale", "translate", "createBox", "clone", "concat",
                          "transformPoint", "invert"})
                 ? method()
                 : false;
    case Builtin::Date:
      // Any name starting with "get" or "set" is exposed, but NativeCall answers only getTime and
      // valueOf with the stored time; the rest return 0.
      return name.rfind("get", 0) == 0 || name.rfind("set", 0) == 0 || name == "valueOf"sv ? method() : false;
    case Builtin::Error:
      if (name == "getStackTrace"sv) return method();
      // errorID always reads as 0.
      if (name == "errorID"sv) return give(Value::Number(0));
      return false;
    default: break;
  }
  return false;
}

// Writes a property handled natively and returns true; false lets the write go elsewhere. obj must
// hold an object, since obj.o is read without checking its type.
bool Runtime::NativeSet(const Value& obj, const std::string& name, const Value& v) {
  Object* o = obj.o;
  if (o->kind == Object::Array && name == "length"sv) {
    // The new length must lie in [0, kMaxArray), otherwise the script is aborted. A fraction is
    // truncated, so 3.7 gives 3.
    const double n = ToNumber(v);
    if (!(n >= 0 && n < static_cast<double>(ScriptLimits::kMaxArray))) throw Abort{};
    const size_t len = static_cast<size_t>(n);
    // Only growth is charged; new slots hold default Values and shrinking drops the tail.
    if (len > o->items.size()) Charge(static_cast<int64_t>((len - o->items.size()) * sizeof(Value)));
    o->items.resize(len);
    return true;
  }
  // Display objects are handled entirely by DisplaySet, and its result is returned as is.
  if (o->kind == Object::Display) return DisplaySet(o, name, v);
  const Builtin b = o->cls ? o->cls->builtin : Builtin::Object;
  if (b == Builtin::Timer) {
    if (name == "delay"sv) {
      // A delay below 1 ms becomes 1.
      o->delay = std::max(ToNumber(v), 1.0);
      return true;
    }
    if (name == "repeatCount"sv) {
      o->repeat = ToInt32(ToNumber(v));
      return true;
    }
  }
  if (b == Builtin::ColorTransform && name == "color"sv) {
    const int c = ToInt32(ToNumber(v));
    // Setting color zeroes the three colour multipliers and splits the value into offsets:
    // 0x336699 gives red 51, green 102 and blue 153. The alpha fields are left alone.
    o->props["redMultiplier"] = o->props["greenMultiplier"] = o->props["blueMultiplier"] = Value::Number(0);
    o->props["redOffset"] = Value::Number((c >> 16) & 0xff);
    o->props["greenOffset"] = Value::Number((c >> 8) & 0xff);
    o->props["blueOffset"] = Value::Number(c & 0xff);
    return true;
  }
  if (b == Builtin::Transform && name == "colorTransform"sv && o->self.type == Value::Obj && v.type == Value::Obj) {
    if (Instance* inst = InstanceOf(o->self.o)) {
      // Each field is read from the assigned object, and a property it lacks falls back to the
      // identity default (multipliers 1, offsets 0).
      auto p = [&](const char* k, double d) {
        auto it = v.o->props.find(k);
        return it == v.o->props.end() ? d : ToNumber(it->second);
      };
      // The values are copied into the instance's cxform, so later edits to the script object do
      // not reach the instance.
      CxForm& cx = inst->cxform;
      cx.mr = p("redMultiplier", 1);
      cx.mg = p("greenMultiplier", 1);
      cx.mb = p("blueMultiplier", 1);
      cx.ma = p("alphaMultiplier", 1);
      cx.ar = p("redOffset", 0);
      cx.ag = p("greenOffset", 0);
      cx.ab = p("blueOffset", 0);
      cx.aa = p("alphaOffset", 0);
    }
    // Reports the write as handled even when the owner is not an instance, in which case nothing
    // changes.
    return true;
  }
  return false;
}

// Builds a new script ColorTransform holding a snapshot of the instance's eight cxform fields; the
// snapshot does not track later changes to the instance.
Value Runtime::ColorTransformOf(const Instance& inst) {
  std::vector<Value> none;
  Object* ct = ConstructClass(BuiltinClass("ColorTransform"), none);
  const CxForm& cx = inst.cxform;
  ct->props["redMultiplier"] = Value::Number(cx.mr);
  ct->props["greenMultiplier"] = Value::Number(cx.mg);
  ct->props["blueMultiplier"] = Value::Number(cx.mb);
  ct->props["alphaMultiplier"] = Value::Number(cx.ma);
  ct->props["redOffset"] = Value::Number(cx.ar);
  ct->props["greenOffset"] = Value::Number(cx.ag);
  ct->props["blueOffset"] = Value::Number(cx.ab);
  ct->props["alphaOffset"] = Value::Number(cx.aa);
  return Value::Object_(ct);
}

// Sets the native state of a freshly created self for built-in classes and always returns
// undefined; with no self it does nothing.
Value Runtime::NativeConstruct(Class* c, std::vector<Value>& args, Object* self) {
  if (!self) return Value{};
  // A missing, null or undefined argument takes the default d.
  auto arg = [&](size_t i, double d) { return i < args.size() && !args[i].nullish() ? ToNumber(args[i]) : d; };
  auto set = [&](const char* k, Value v) {
    // Each stored property is charged a fixed 64 bytes.
    Charge(64);
    self->props[k] = std::move(v);
  };
  switch (c->builtin) {
    case Builtin::Array:
      if (self->kind != Object::Array) break;
      // A single numeric argument is a length: Array(3) gives three undefined slots, and
      // Array(2.5) or Array(-1) throws a RangeError. Any other arguments become the elements, so
      // Array("a") is ["a"].
      if (args.size() == 1 && args[0].type == Value::Num) {
        const double n = args[0].n;
        if (!(n >= 0 && n < static_cast<double>(ScriptLimits::kMaxArray) && n == std::trunc(n))) Throw("RangeError", "Array index is not a positive integer");
        Charge(static_cast<int64_t>(n * sizeof(Value)));
        self->items.assign(static_cast<size_t>(n), Value{});
      } else {
        Charge(static_cast<int64_t>(args.size() * sizeof(Value)));
        self->items = args;
      }
      break;
    // message is the first argument as a string ("" when absent), and name is the name of the
    // class being constructed.
    case Builtin::Error:
      set("message", args.empty() ? Value::String("") : Str(ToString(args[0])));
      set("name", Value::String(c->name));
      break;
    // type is null when no argument is given; bubbles and cancelable default to false.
    case Builtin::Event:
      set("type", args.empty() ? Value::NullValue() : Str(ToString(args[0])));
      set("bubbles", Value::Boolean(args.size() > 1 && ToBoolean(args[1])));
      set("cancelable", Value::Boolean(args.size() > 2 && ToBoolean(args[2])));
      break;
    case Builtin::Timer:
      // The delay defaults to 1 ms and is never set below 1; the repeat count defaults to 0.
      self->delay = std::max(arg(0, 1), 1.0);
      self->repeat = ToInt32(arg(1, 0));
      break;
    case Builtin::ColorTransform: {
      static const char* kNames[] = {"redMultiplier", "greenMultiplier", "blueMultiplier", "alphaMultiplier",
                                     "redOffset",     "greenOffset",     "blueOffset",     "alphaOffset"};
      // The first four names are multipliers with default 1 and the last four are offsets with
      // default 0, so new ColorTransform() is the identity.
      for (size_t i = 0; i < 8; ++i) set(kNames[i], Value::Number(arg(i, i < 4 ? 1 : 0)));
      break;
    }
    case Builtin::Point:
      set("x", Value::Number(arg(0, 0)));
      set("y", Value::Number(arg(1, 0)));
      break;
    case Builtin::Rectangle:
      set("x", Value::Number(arg(0, 0)));
      set("y", Value::Number(arg(1, 0)));
      set("width", Value::Number(arg(2, 0)));
      set("height", Value::Number(arg(3, 0)));
      break;
    case Builtin::Matrix: {
      static const char* kNames[] = {"a", "b", "c", "d", "tx", "ty"};
      // Indices 0 and 3 are a and d, which default to 1, so new Matrix() is the identity.
      for (size_t i = 0; i < 6; ++i) set(kNames[i], Value::Number(arg(i, i == 0 || i == 3 ? 1 : 0)));
      break;
    }
    // Constructor arguments are ignored; the date is always the current clock.
    case Builtin::Date: set("time", Value::Number(ClockMs())); break;
    case Builtin::RegExp: InitRegExp(self, args); break;
    case Builtin::Filter: {
      const FilterClass* fc = FilterClassOf(c);
      if (!fc) break;
      for (size_t i = 0; i < fc->params.size(); ++i) {
        const FilterParam& p = fc->params[i];
        // Unlike the arg lambda, only undefined counts as missing here, so an explicit null is
        // stored as given.
        const bool given = i < args.size() && args[i].type != Value::Undef;
        // A ColorMatrixFilter matrix array is copied, so later changes to the caller's array do
        // not alter the filter.
        if (given && fc->kind == Filter::ColorMatrix && args[i].type == Value::Obj && args[i].o->kind == Object::Array) {
          set(p.name, Value::Object_(NewArray(args[i].o->items)));  // a copy: the filter keeps the values of now
        } else if (given) {
          set(p.name, args[i]);
        } else if (!p.text) {
          const bool boolean = std::find_if(std::begin(kFilterBooleans), std::end(kFilterBooleans), [&](const char* b) {
                                 return std::strcmp(b, p.name) == 0;
                               }) != std::end(kFilterBooleans);
          set(p.name, boolean ? Value::Boolean(p.number != 0) : Value::Number(p.number));
        } else if (std::strcmp(p.text, "-") == 0) {
          set(p.name, Value::NullValue());
        } else if (std::strcmp(p.text, "[]") == 0) {
          // The colour matrix is 4 rows of 5 columns; ones at indices 0, 6, 12 and 18 form the
          // diagonal, so every channel passes through unchanged.
          std::vector<Value> identity(20, Value::Number(0));
          for (size_t k : {0, 6, 12, 18}) identity[k] = Value::Number(1);
          set(p.name, Value::Object_(NewArray(std::move(identity))));
        } else {
          set(p.name, Value::String(p.text));
        }
      }
      break;
    }
    default: break;
  }
  return Value{};
}

// Reads a script filter object back into a renderer Filter. Empty when the value is not an object
// of a listed filter class.
std::optional<Filter> Runtime::FilterOf(const Value& v) {
  if (v.type != Value::Obj) return std::nullopt;
  const FilterClass* fc = FilterClassOf(v.o->cls);
  if (!fc) return std::nullopt;
  Object* o = v.o;
  auto prop = [&](const char* k) -> Value {
    auto it = o->props.find(k);
    return it == o->props.end() ? Value{} : it->second;
  };
  // Missing properties read as undefined; any NaN or infinite number becomes 0.
  auto num = [&](const char* k) {
    const double d = ToNumber(prop(k));
    return std::isfinite(d) ? d : 0.0;
  };
  auto rgba = [&](double rgb, double alpha) {
    // The colour is truncated through ToInt32 and split into bytes: 0xFF0000 gives r 255, g 0, b
    // 0. Alpha is clamped to [0, 1] and scaled, so 0.5 gives lround(127.5) = 128.
    const uint32_t c = static_cast<uint32_t>(ToInt32(rgb));
    return Rgba{static_cast<uint8_t>(c >> 16), static_cast<uint8_t>(c >> 8), static_cast<uint8_t>(c),
                static_cast<uint8_t>(std::lround(std::clamp(alpha, 0.0, 1.0) * 255))};
  };
  auto list = [&](const char* k) -> std::vector<Value> {
    const Value a = prop(k);
    return a.type == Value::Obj && a.o->kind == Object::Array ? a.o->items : std::vector<Value>{};
  };
  Filter f;
  f.kind = fc->kind;
  f.blur_x = num("blurX");
  f.blur_y = num("blurY");
  // quality becomes the blur pass count, clamped to [0, 15].
  f.passes = std::clamp(static_cast<int>(num("quality")), 0, 15);
  f.strength = num("strength");
  f.distance = num("distance");
  // Degrees to radians: 45 becomes about 0.785.
  f.angle = num("angle") * M_PI / 180;
  // These are read for every kind; a class without the property reads undefined, which is false.
  f.inner = ToBoolean(prop("inner"));
  f.knockout = ToBoolean(prop("knockout"));
  f.hide_object = ToBoolean(prop("hideObject"));
  switch (f.kind) {
    case Filter::Glow:
    case Filter::DropShadow: f.color = rgba(num("color"), num("alpha")); break;
    case Filter::Bevel:
      f.highlight = rgba(num("highlightColor"), num("highlightAlpha"));
      f.color = rgba(num("shadowColor"), num("shadowAlpha"));
      break;
    case Filter::GradientGlow: {
      const std::vector<Value> colors = list("colors"), alphas = list("alphas"), ratios = list("ratios");
      // Stops pair up only to the shortest of the three arrays and at most 255 of them. A ratio is
      // clamped to [0, 255], and NaN becomes 0.
      for (size_t i = 0; i < colors.size() && i < alphas.size() && i < ratios.size() && i < 255; ++i) {
        f.colors.push_back(rgba(ToNumber(colors[i]), ToNumber(alphas[i])));
        const double r = ToNumber(ratios[i]);
        f.ratios.push_back(static_cast<uint8_t>(std::isfinite(r) ? std::clamp(r, 0.0, 255.0) : 0));
      }
      break;
    }
    case Filter::ColorMatrix: {
      const std::vector<Value> m = list("matrix");
      // Entries past the end of the script array are 0.
      for (size_t i = 0; i < f.matrix.size(); ++i) f.matrix[i] = i < m.size() ? static_cast<float>(ToNumber(m[i])) : 0.f;
      break;
    }
    default: break;
  }
  if (f.kind == Filter::Bevel || f.kind == Filter::GradientGlow) {
    // The type string replaces the inner value read above: "inner" sets inner, "full" sets on_top,
    // and anything else, such as "outer", leaves both false.
    const std::string type = ToString(prop("type"));
    f.inner = type == "inner"sv;
    f.on_top = type == "full"sv;
  }
  return f;
}

// Turns a renderer Filter back into a script object of the matching class, the reverse of
// FilterOf. A kind missing from kFilterClasses gives a plain BitmapFilter object.
Value Runtime::FilterObject(const Filter& f) {
  const FilterClass* fc = nullptr;
  for (const FilterClass& c : kFilterClasses)
    if (c.kind == f.kind) fc = &c;
  if (!fc) return Value::Object_(New(Object::Plain, BuiltinClass("BitmapFilter")));
  std::vector<Value> none;
  // Constructed with no arguments so that every parameter first gets its default; the fields below
  // then overwrite the ones the Filter carries.
  Object* o = ConstructClass(BuiltinClass(fc->name), none);
  auto set = [&](const char* k, Value v) {
    Charge(64);
    o->props[k] = std::move(v);
  };
  auto color = [&](const char* c, const char* a, Rgba v) {
    set(c, Value::Number((v.r << 16) | (v.g << 8) | v.b));
    set(a, Value::Number(v.a / 255.0));
  };
  set("blurX", Value::Number(f.blur_x));
  set("blurY", Value::Number(f.blur_y));
  set("quality", Value::Number(f.passes));
  // A blur has only blurX, blurY and quality.
  if (f.kind == Filter::Blur) return Value::Object_(o);
  set("strength", Value::Number(f.strength));
  set("distance", Value::Number(f.distance));
  set("angle", Value::Number(f.angle * 180 / M_PI));
  set("inner", Value::Boolean(f.inner));
  set("knockout", Value::Boolean(f.knockout));
  set("hideObject", Value::Boolean(f.hide_object));
  if (f.kind == Filter::Glow || f.kind == Filter::DropShadow) color("color", "alpha", f.color);
  if (f.kind == Filter::Bevel) {
    color("highlightColor", "highlightAlpha", f.highlight);
    color("shadowColor", "shadowAlpha", f.color);
  }
  if (f.kind == Filter::Bevel || f.kind == Filter::GradientGlow)
    set("type", Value::String(f.on_top ? "full" : f.inner ? "inner" : "outer"));
  if (f.kind == Filter::ColorMatrix) {
    std::vector<Value> m;
    for (float v : f.matrix) m.push_back(Value::Number(v));
    set("matrix", Value::Object_(NewArray(std::move(m))));
  }
  return Value::Object_(o);
}

// Runs a string method whose positions count in code points. False only for names outside
// kStringMethods; StringRegExp gets the first chance, so what follows handles plain-string
// arguments.
bool Runtime::StringMethod(const std::string& s, const std::string& name, std::vector<Value>& args, Value& out) {
  if (!OneOf(name, kStringMethods)) return false;
  if (StringRegExp(s, name, args, out)) return true;
  const std::vector<uint32_t> cps = Decode(s);
  const double len = static_cast<double>(cps.size());
  // A missing argument reads as the string "undefined", so "xundefined".indexOf() returns 1.
  auto arg_s = [&](size_t i) { return i < args.size() ? ToString(args[i]) : std::string("undefined"); };
  auto arg_n = [&](size_t i, double d) { return i < args.size() && args[i].type != Value::Undef ? ToNumber(args[i]) : d; };
  // Truncates toward zero and clamps to [0, len]; NaN becomes 0.
  auto clampi = [&](double d) { return std::isnan(d) ? 0.0 : std::clamp(std::trunc(d), 0.0, len); };
  // Byte offset of a code point index, for searching in the UTF-8 text.
  auto cp_of_byte = [&](size_t byte) {
    size_t n = 0;
    // Counts the bytes before the given offset that are not continuation bytes. In "héllo" byte 3
    // is the 'l', and the bytes before it include one lead and one continuation byte, giving index
    // 2.
    for (size_t i = 0; i < byte && i < s.size(); ++i)
      if ((static_cast<uint8_t>(s[i]) & 0xc0) != 0x80) ++n;
    return static_cast<double>(n);
  };
  // Re-encodes the first cp code points and measures them to find the matching byte offset.
  auto byte_of_cp = [&](double cp) { return Encode(cps, 0, static_cast<size_t>(cp)).size(); };
  if (name == "charAt"sv) {
    const double i = arg_n(0, 0);
    // The index is truncated by the cast; anything out of range, including negatives, gives "".
    out = Value::String(i >= 0 && i < len ? Encode(cps, static_cast<size_t>(i), static_cast<size_t>(i) + 1) : "");
  } else if (name == "charCodeAt"sv) {
    const double i = arg_n(0, 0);
    // Out of range gives NaN rather than throwing.
    out = Value::Number(i >= 0 && i < len ? cps[static_cast<size_t>(i)] : std::nan(""));
  } else if (name == "indexOf"sv || name == "lastIndexOf"sv || name == "search"sv) {
    const std::string needle = arg_s(0);
    size_t at;
    if (name == "lastIndexOf"sv) {
      // The search starts no later than the byte offset of fromIndex, which defaults to the length
      // so the whole string is searched. The byte hit is converted back to a code point index.
      at = s.rfind(needle, byte_of_cp(clampi(arg_n(1, len))));
    } else {
      // search with a string pattern always starts at 0 and ignores a second argument.
      at = s.find(needle, name == "search"sv ? 0 : byte_of_cp(clampi(arg_n(1, 0))));
    }
    out = Value::Number(at == std::string::npos ? -1 : cp_of_byte(at));
  } else if (name == "substr"sv) {
    double from = arg_n(0, 0);
    // A negative start counts from the end and the count is clamped to [0, len]:
    // "hello".substr(-3, 2) starts at 2 and gives "ll".
    if (from < 0) from = std::max(0.0, len + from);
    from = clampi(from);
    const double n = clampi(arg_n(1, len));
    out = Value::String(Encode(cps, static_cast<size_t>(from), static_cast<size_t>(std::min(len, from + n))));
  } else if (name == "substring"sv) {
    double a = clampi(arg_n(0, 0)), b = clampi(arg_n(1, len));
    // Arguments are clamped first and then ordered, so "hello".substring(4, 1) gives "ell".
    if (a > b) std::swap(a, b);
    out = Value::String(Encode(cps, static_cast<size_t>(a), static_cast<size_t>(b)));
  } else if (name == "slice"sv) {
    double a = arg_n(0, 0), b = arg_n(1, len);
    // Negative bounds count from the end: "hello".slice(-3, -1) is the range [2, 4), which gives
    // "ll". An empty or reversed range gives "".
    if (a < 0) a += len;
    if (b < 0) b += len;
    a = clampi(a);
    b = clampi(b);
    out = Value::String(a < b ? Encode(cps, static_cast<size_t>(a), static_cast<size_t>(b)) : "");
  } else if (name == "split"sv) {
    std::vector<Value> parts;
    // With no separator the result is a one-element array holding the whole string.
    if (args.empty() || args[0].type == Value::Undef) {
      parts.push_back(Value::String(s));
    } else {
      const std::string sep = arg_s(0);
      const double limit = arg_n(1, static_cast<double>(ScriptLimits::kMaxArray));
      if (sep.empty()) {
        // An empty separator splits into single code points, stopping at limit elements.
        for (size_t i = 0; i < cps.size() && parts.size() < limit; ++i) parts.push_back(Value::String(Encode(cps, i, i + 1)));
      } else {
        size_t start = 0;
        while (parts.size() < limit) {
          const size_t at = s.find(sep, start);
          // Matching works on bytes, and adjacent separators give empty parts: "a,,b".split(",")
          // gives ["a", "", "b"], and a trailing separator adds a final "".
          parts.push_back(Value::String(s.substr(start, at == std::string::npos ? std::string::npos : at - start)));
          if (at == std::string::npos) break;
          start = at + sep.size();
        }
      }
    }
    out = Value::Object_(NewArray(std::move(parts)));
  } else if (name == "toUpperCase"sv || name == "toLocaleUpperCase"sv || name == "toLowerCase"sv ||
             name == "toLocaleLowerCase"sv) {
    std::string r = s;
    const bool up = name.find("Upper") != std::string::npos;
    // Converts each byte on its own with the C library's toupper or tolower, so multi-byte
    // characters are not case-mapped as units.
    for (char& ch : r) ch = static_cast<char>(up ? std::toupper(static_cast<unsigned char>(ch)) : std::tolower(static_cast<unsigned char>(ch)));
    out = Value::String(r);
  } else if (name == "concat"sv) {
    std::string r = s;
    for (const Value& a : args) {
      r += ToString(a);
      // Checked after each append, so the script is aborted as soon as the result passes
      // kMaxString.
      if (r.size() > ScriptLimits::kMaxString) throw Abort{};
    }
    out = Value::String(r);
  } else if (name == "replace"sv) {
    // A string pattern: its first occurrence (a RegExp is StringRegExp's).
    const std::string pat = args.empty() || args[0].type != Value::Str ? std::string() : args[0].s;
    // A missing, non-string or empty pattern leaves the string unchanged.
    const size_t at = pat.empty() ? std::string::npos : s.find(pat);
    if (at == std::string::npos) {
      out = Value::String(s);
    } else {
      // A function replacement is not called and inserts nothing, and "$" sequences are not
      // expanded: "aXbX".replace("X", "-") gives "a-bX".
      std::string with = args.size() > 1 && args[1].type != Value::Obj ? ToString(args[1]) : std::string();
      out = Str(s.substr(0, at) + with + s.substr(at + pat.size()));
    }
  } else if (name == "localeCompare"sv) {
    const std::string o = arg_s(0);
    // Plain byte comparison giving -1, 0 or 1; no locale rules are applied.
    out = Value::Number(s < o ? -1 : s > o ? 1 : 0);
  } else if (name == "match"sv) {
    // match with a non-RegExp argument always returns null.
    out = Value::NullValue();
  } else {  // toString, valueOf
    out = Value::String(s);
  }
  return true;
}

// Implements the array methods directly on a->items. False means the name is not an array method.
bool Runtime::ArrayMethod(Object* a, const std::string& name, std::vector<Value>& args, Value& out) {
  auto& items = a->items;
  const double len = static_cast<double>(items.size());
  auto arg_n = [&](size_t i, double d) { return i < args.size() && args[i].type != Value::Undef ? ToNumber(args[i]) : d; };
  // Negative indices count from the end and the result is clamped to [0, len], so -1 on a
  // 4-element array gives 3 and -10 gives 0.
  auto index = [&](double d) {
    if (std::isnan(d)) return 0.0;
    d = std::trunc(d);
    if (d < 0) d += len;
    return std::clamp(d, 0.0, len);
  };
  auto grow = [&](size_t n) {
    // Checks the element limit before growing and charges memory for the new slots.
    if (items.size() + n > ScriptLimits::kMaxArray) throw Abort{};
    Charge(static_cast<int64_t>(n * sizeof(Value)));
  };
  if (name == "push"sv) {
    grow(args.size());
    for (Value& v : args) items.push_back(v);
    // push returns the new length.
    out = Value::Number(static_cast<double>(items.size()));
  } else if (name == "pop"sv) {
    if (items.empty()) {
      out = Value{};
    } else {
      out = items.back();
      items.pop_back();
    }
  } else if (name == "shift"sv) {
    if (items.empty()) {
      out = Value{};
    } else {
      out = items.front();
      items.erase(items.begin());
    }
  } else if (name == "unshift"sv) {
    grow(args.size());
    // Inserted as a block, so [3].unshift(1, 2) gives [1, 2, 3].
    items.insert(items.begin(), args.begin(), args.end());
    out = Value::Number(static_cast<double>(items.size()));
  } else if (name == "splice"sv) {
    const size_t start = static_cast<size_t>(index(arg_n(0, 0)));
    // The count defaults to everything after start and is clamped so it never runs past the end.
    const size_t count = static_cast<size_t>(std::clamp(std::trunc(arg_n(1, len - static_cast<double>(start))), 0.0,
                                                        len - static_cast<double>(start)));
    std::vector<Value> removed(items.begin() + static_cast<std::ptrdiff_t>(start),
                               items.begin() + static_cast<std::ptrdiff_t>(start + count));
    items.erase(items.begin() + static_cast<std::ptrdiff_t>(start), items.begin() + static_cast<std::ptrdiff_t>(start + count));
    // [a, b, c, d].splice(1, 2, "x") removes b and c, inserts "x" to give [a, x, d], and returns
    // [b, c].
    if (args.size() > 2) {
      grow(args.size() - 2);
      items.insert(items.begin() + static_cast<std::ptrdiff_t>(start), args.begin() + 2, args.end());
    }
    out = Value::Object_(NewArray(std::move(removed)));
  } else if (name == "slice"sv) {
    const size_t from = static_cast<size_t>(index(arg_n(0, 0)));
    const size_t to = static_cast<size_t>(index(arg_n(1, len)));
    std::vector<Value> part;
    // A start at or past the end gives an empty array.
    if (from < to) part.assign(items.begin() + static_cast<std::ptrdiff_t>(from), items.begin() + static_cast<std::ptrdiff_t>(to));
    out = Value::Object_(NewArray(std::move(part)));
  } else if (name == "indexOf"sv || name == "lastIndexOf"sv) {
    const Value needle = args.empty() ? Value{} : args[0];
    double r = -1;
    if (name == "indexOf"sv) {
      // indexOf starts at fromIndex, counted from the end when negative, and compares with strict
      // equality.
      for (size_t i = static_cast<size_t>(index(arg_n(1, 0))); i < items.size(); ++i)
        if (StrictEquals(items[i], needle)) {
          r = static_cast<double>(i);
          break;
        }
    } else {
      // lastIndexOf ignores a fromIndex argument and scans from the last element.
      for (size_t i = items.size(); i-- > 0;)
        if (StrictEquals(items[i], needle)) {
          r = static_cast<double>(i);
          break;
        }
    }
    out = Value::Number(r);
  } else if (name == "join"sv || name == "toString"sv) {
    // toString always uses ",", and join without a separator does the same.
    const std::string sep = name == "join"sv && !args.empty() && args[0].type != Value::Undef ? ToString(args[0]) : ",";
    std::string s;
    for (size_t i = 0; i < items.size(); ++i) {
      if (i) s += sep;
      // null and undefined elements become empty text: [1, null, 2].join() gives "1,,2".
      if (!items[i].nullish()) s += ToString(items[i]);
      if (s.size() > ScriptLimits::kMaxString) throw Abort{};
    }
    out = Value::String(s);
  } else if (name == "concat"sv) {
    std::vector<Value> all = items;
    for (const Value& v : args) {
      // Array arguments are flattened one level: [1].concat([2, [3]], 4) gives [1, 2, [3], 4].
      if (v.type == Value::Obj && v.o->kind == Object::Array)
        all.insert(all.end(), v.o->items.begin(), v.o->items.end());
      else
        all.push_back(v);
      if (all.size() > ScriptLimits::kMaxArray) throw Abort{};
    }
    out = Value::Object_(NewArray(std::move(all)));
  } else if (name == "reverse"sv) {
    std::reverse(items.begin(), items.end());
    // Reverses in place and returns the same array.
    out = Value::Object_(a);
  } else if (name == "sort"sv || name == "sortOn"sv) {
    // Numbers or strings by the options; a compare function decides when given.
    Value cmp;
    int options = 0;
    std::string field;
    if (name == "sortOn"sv) {
      // sortOn's key is the named property of each object element; non-object elements compare by
      // their own value.
      field = args.empty() ? std::string() : ToString(args[0]);
      options = static_cast<int>(arg_n(1, 0));
    } else if (!args.empty() && args[0].type == Value::Obj) {
      cmp = args[0];
      options = static_cast<int>(arg_n(1, 0));
    } else {
      options = static_cast<int>(arg_n(0, 0));
    }
    auto key = [&](const Value& v) { return field.empty() || v.type != Value::Obj ? v : GetProperty(v, field); };
    std::vector<Value> sorted = items;
    // More than 4096 elements aborts the script; a compare function makes every comparison a
    // script call.
    if (sorted.size() > 4096) throw Abort{};
    // Sorting a copy leaves items untouched if a compare call throws, and a compare function that
    // changes the array cannot disturb the sort.
    std::stable_sort(sorted.begin(), sorted.end(), [&](const Value& x, const Value& y) {
      if (cmp.type == Value::Obj) {
        std::vector<Value> two{x, y};
        // The compare function orders x before y only when it returns a negative number; NaN and
        // non-numbers count as not less.
        return ToNumber(Call(cmp, Value::NullValue(), two)) < 0;
      }
      const Value kx = key(x), ky = key(y);
      bool less;
      if (options & 16) {
        // Bit 16 compares numerically: [10, 9, 100] sorts to 9, 10, 100, while the default string
        // order gives "10", "100", "9".
        less = ToNumber(kx) < ToNumber(ky);
      } else {
        std::string sx = ToString(kx), sy = ToString(ky);
        if (options & 1) {
          for (char& ch : sx) ch = static_cast<char>(std::tolower(static_cast<unsigned char>(ch)));
          for (char& ch : sy) ch = static_cast<char>(std::tolower(static_cast<unsigned char>(ch)));
        }
        less = sx < sy;
      }
      return less;
    });
    // Descending order reverses the ascending result, so equal elements also come out in reverse
    // of their original order.
    if (options & 2) std::reverse(sorted.begin(), sorted.end());
    items = std::move(sorted);
    out = Value::Object_(a);
  } else if (name == "forEach"sv || name == "map"sv || name == "filter"sv || name == "some"sv || name == "every"sv) {
    const Value fn = args.empty() ? Value{} : args[0];
    // The callback's this is the second argument, null when absent; each call gets the element,
    // its index and the array.
    const Value self = args.size() > 1 ? args[1] : Value::NullValue();
    std::vector<Value> results;
    // On an empty array, every gives true and some gives false.
    bool verdict = name == "every"sv;
    // Iterates a snapshot, so elements added or removed by the callback do not change which
    // elements are visited.
    const std::vector<Value> copy = items;
    for (size_t i = 0; i < copy.size(); ++i) {
      std::vector<Value> three{copy[i], Value::Number(static_cast<double>(i)), Value::Object_(a)};
      const Value r = Call(fn, self, three);
      if (name == "map"sv) results.push_back(r);
      if (name == "filter"sv && ToBoolean(r)) results.push_back(copy[i]);
      if (name == "some"sv && ToBoolean(r)) {
        verdict = true;
        break;
      }
      if (name == "every"sv && !ToBoolean(r)) {
        verdict = false;
        break;
      }
    }
    if (name == "map"sv || name == "filter"sv)
      out = Value::Object_(NewArray(std::move(results)));
    else if (name == "some"sv || name == "every"sv)
      out = Value::Boolean(verdict);
    else
      out = Value{};
  } else {
    return false;
  }
  return true;
}

bool Runtime::MathMethod(const std::string& name, std::vector<Value>& args, Value& out) {
  // A missing argument is NaN, so Math.sqrt() gives NaN.
  auto n = [&](size_t i) { return i < args.size() ? ToNumber(args[i]) : std::nan(""); };
  double r;
  if (name == "abs"sv) r = std::fabs(n(0));
  else if (name == "floor"sv) r = std::floor(n(0));
  else if (name == "ceil"sv) r = std::ceil(n(0));
  else if (name == "round"sv) r = std::floor(n(0) + 0.5);
  else if (name == "sqrt"sv) r = std::sqrt(n(0));
  else if (name == "sin"sv) r = std::sin(n(0));
  else if (name == "cos"sv) r = std::cos(n(0));
  else if (name == "tan"sv) r = std::tan(n(0));
  else if (name == "asin"sv) r = std::asin(n(0));
  else if (name == "acos"sv) r = std::acos(n(0));
  else if (name == "atan"sv) r = std::atan(n(0));
  else if (name == "atan2"sv) r = std::atan2(n(0), n(1));
  else if (name == "pow"sv) r = std::pow(n(0), n(1));
  else if (name == "exp"sv) r = std::exp(n(0));
  else if (name == "log"sv) r = std::log(n(0));
  else if (name == "random"sv) r = Random();
  else if (name == "min"sv || name == "max"sv) {
    const bool mn = name == "min"sv;
    // With no arguments min gives Infinity and max gives -Infinity; any NaN argument makes the
    // result NaN at once.
    r = mn ? INFINITY : -INFINITY;
    for (size_t i = 0; i < args.size(); ++i) {
      const double v = ToNumber(args[i]);
      if (std::isnan(v)) {
        r = v;
        break;
      }
      r = mn ? std::min(r, v) : std::max(r, v);
    }
  } else {
    return false;
  }
  out = Value::Number(r);
  return true;
}

// Builds an event of class cls, or Event when cls is null, with type as its only constructor
// argument.
Object* Runtime::NewEvent(const std::string& type, Class* cls) {
  std::vector<Value> args{Value::String(type)};
  return ConstructClass(cls ? cls : BuiltinClass("Event"), args);
}

// Delivers an event to target's own listeners only; there is no capture or bubbling phase.
void Runtime::Dispatch(Object* target, const std::string& type, Object* event) {
  bool any = false;
  for (const Listener& l : target->listeners) any |= l.type == type;
  // No event object is built when no listener of this type exists.
  if (!any) return;
  if (!event) event = NewEvent(type);
  event->props["target"] = Value::Object_(target);
  event->props["currentTarget"] = Value::Object_(target);
  // A snapshot of the listeners, so listeners added or removed during dispatch do not change this
  // round.
  const std::vector<Listener> copy = target->listeners;
  for (const Listener& l : copy) {
    if (l.type != type) continue;
    std::vector<Value> args{Value::Object_(event)};
    try {
      // Each listener is called with null as this and the event as its only argument.
      Call(l.fn, Value::NullValue(), args);
    } catch (Thrown&) {
      // An error in one listener leaves the others to run.
    }
  }
}

// Handles the dispatcher methods on any object, whatever its class. The type is the first argument
// and the listener the second; any further arguments, such as priority, are ignored.
bool Runtime::EventMethod(Object* o, const std::string& name, std::vector<Value>& args, Value& out) {
  if (!OneOf(name, kDispatcherMethods)) return false;
  const std::string type = args.empty() ? std::string() : ToString(args[0]);
  const Value fn = args.size() > 1 ? args[1] : Value{};
  out = Value{};
  if (name == "addEventListener"sv) {
    // A non-object listener is ignored without error.
    if (fn.type != Value::Obj) return true;
    for (const Listener& l : o->listeners)
      if (l.type == type && SameFunction(l.fn, fn)) return true;
    Charge(static_cast<int64_t>(sizeof(Listener) + type.size()));
    o->listeners.push_back({type, fn});
    // An object goes into frame_listeners_ once, however many enterFrame listeners it gets.
    if (type == "enterFrame"sv && std::find(frame_listeners_.begin(), frame_listeners_.end(), o) == frame_listeners_.end())
      frame_listeners_.push_back(o);
  } else if (name == "removeEventListener"sv) {
    // Removes the matching listener for this type; an unknown pair removes nothing.
    std::erase_if(o->listeners, [&](const Listener& l) { return l.type == type && SameFunction(l.fn, fn); });
  } else if (name == "dispatchEvent"sv) {
    if (args.empty() || args[0].type != Value::Obj) return true;
    Object* e = args[0].o;
    // The event type comes from the event's own type property, and the result is always true.
    Dispatch(o, ToString(GetProperty(args[0], "type")), e);
    out = Value::Boolean(true);
  } else {  // hasEventListener, willTrigger
    bool any = false;
    // Looks only at this object's own listeners, for both hasEventListener and willTrigger.
    for (const Listener& l : o->listeners) any |= l.type == type;
    out = Value::Boolean(any);
  }
  return true;
}

// Runs a global function by name; found is cleared only when the name is not one of these.
Value Runtime::CallGlobalFunction(const std::string& name, std::vector<Value>& args, bool& found) {
  found = true;
  auto n = [&](size_t i) { return i < args.size() ? ToNumber(args[i]) : std::nan(""); };
  auto s = [&](size_t i) { return i < args.size() ? ToString(args[i]) : std::string("undefined"); };
  // These run as no-ops that return undefined.
  if (name == "trace"sv || name == "navigateToURL"sv || name == "sendToURL"sv || name == "fscommand"sv) return Value{};
  if (name == "getTimer"sv) return Value::Number(std::floor(ClockMs()));
  if (name == "isNaN"sv) return Value::Boolean(std::isnan(n(0)));
  if (name == "isFinite"sv) return Value::Boolean(std::isfinite(n(0)));
  if (name == "parseFloat"sv) {
    const std::string t = s(0);
    const char* p = t.c_str();
    char* end = nullptr;
    // strtod skips leading whitespace and stops at the first character it cannot use, so "3.5px"
    // gives 3.5; with no number at all the result is NaN.
    const double d = std::strtod(p, &end);
    return Value::Number(end == p ? std::nan("") : d);
  }
  if (name == "parseInt"sv) {
    std::string t = s(0);
    int radix = args.size() > 1 ? ToInt32(n(1)) : 0;
    size_t i = 0;
    while (i < t.size() && std::isspace(static_cast<unsigned char>(t[i]))) ++i;
    bool neg = false;
    if (i < t.size() && (t[i] == '-' || t[i] == '+')) neg = t[i++] == '-';
    // A radix of 0 or 16 takes a "0x" or "0X" prefix as hexadecimal: parseInt(" -0x1F") gives -31.
    if ((radix == 0 || radix == 16) && i + 1 < t.size() && t[i] == '0' && (t[i + 1] == 'x' || t[i + 1] == 'X')) {
      radix = 16;
      i += 2;
    }
    if (radix == 0) radix = 10;
    if (radix < 2 || radix > 36) return Value::Number(std::nan(""));
    double v = 0;
    bool any = false;
    for (; i < t.size(); ++i) {
      const char ch = static_cast<char>(std::tolower(static_cast<unsigned char>(t[i])));
      // Letters stand for digits 10 to 35 and any other character stops parsing, so
      // parseInt("12abc") gives 12 in base 10. No digits at all gives NaN.
      const int d = ch >= '0' && ch <= '9' ? ch - '0' : ch >= 'a' && ch <= 'z' ? ch - 'a' + 10 : 99;
      if (d >= radix) break;
      v = v * radix + d;
      any = true;
    }
    return Value::Number(any ? (neg ? -v : v) : std::nan(""));
  }
  // All six return their argument as a string without any encoding or decoding.
  if (name == "escape"sv || name == "encodeURI"sv || name == "encodeURIComponent"sv || name == "unescape"sv ||
      name == "decodeURI"sv || name == "decodeURIComponent"sv)
    return Str(s(0));
  if (name == "setTimeout"sv || name == "setInterval"sv) {
    if (args.empty() || args[0].type != Value::Obj) return Value::Number(0);
    // The timer is a plain object holding the callback, delay, repeat count (1 for a timeout, 0
    // for an interval), due time, an id and the extra arguments, which are kept in items.
    Object* t = New(Object::Plain, BuiltinClass("Object"));
    t->callback = args[0];
    t->delay = std::max(n(1), 1.0);
    // std::max passes NaN through, because NaN < 1 is false, so a NaN delay is replaced by 1 ms
    // here.
    if (std::isnan(t->delay)) t->delay = 1;
    t->repeat = name == "setTimeout"sv ? 1 : 0;
    t->running = true;
    t->due = ClockMs() + t->delay;
    t->timeout_id = next_timeout_++;
    for (size_t i = 2; i < args.size(); ++i) t->items.push_back(args[i]);
    timers_.push_back(t);
    return Value::Number(t->timeout_id);
  }
  if (name == "clearTimeout"sv || name == "clearInterval"sv) {
    const int id = ToInt32(n(0));
    // Clearing only marks the timer stopped and leaves it in timers_. Id 0, the value a failed
    // setTimeout returns, never matches.
    for (Object* t : timers_)
      if (t->timeout_id == id && id != 0) t->running = false;
    return Value{};
  }
  if (name == "getDefinitionByName"sv) {
    std::string full = s(0);
    // Only the last dotted segment is looked up, so "flash.display.Sprite" finds the class named
    // "Sprite"; an unknown name throws a ReferenceError.
    const size_t dot = full.rfind('.');
    Class* c = FindClass(dot == std::string::npos ? full : full.substr(dot + 1));
    if (!c) Throw("ReferenceError", "Variable " + full + " is not defined.");
    return Value::Object_(c->object);
  }
  if (name == "getQualifiedClassName"sv || name == "getQualifiedSuperclassName"sv) {
    const Value v = args.empty() ? Value{} : args[0];
    // A class object names its own class, and any other value names the class ClassOf gives. The
    // result is null when there is no class or no superclass.
    Class* c = v.type == Value::Obj && v.o->kind == Object::ClassObj ? v.o->cls : ClassOf(v);
    if (c && name == "getQualifiedSuperclassName"sv) c = c->super;
    return c ? Value::String(c->name) : Value::NullValue();
  }
  if (name == "describeType"sv || name == "isXMLName"sv) return Value{};
  found = false;
  return Value{};
}

// Runs a native method on a primitive or native object, returning false when the name has no
// native meaning for that receiver.
bool Runtime::NativeCall(const Value& obj, const std::string& name, std::vector<Value>& args, Value& out) {
  switch (obj.type) {
    case Value::Str: return StringMethod(obj.s, name, args, out);
    case Value::Num:
      if (name == "toFixed"sv) {
        // Digits are clamped to [0, 20]: (3.14159).toFixed(2) gives "3.14". A magnitude of 1e21 or
        // more falls back to the general number format.
        const int digits = std::clamp(args.empty() ? 0 : ToInt32(ToNumber(args[0])), 0, 20);
        char buf[400];
        std::snprintf(buf, sizeof buf, "%.*f", digits, obj.n);
        out = Value::String(std::fabs(obj.n) >= 1e21 ? NumberToString(obj.n) : buf);
        return true;
      }
      if (name == "toPrecision"sv || name == "toExponential"sv) {
        // Both ignore their arguments and format exactly like toString.
        out = Value::String(NumberToString(obj.n));
        return true;
      }
      if (name == "toString"sv) {
        const int radix = args.empty() ? 10 : ToInt32(ToNumber(args[0]));
        // Other radixes work on the value truncated to an integer: (255).toString(16) gives "ff"
        // and (-10).toString(2) gives "-1010". Radix 10, a radix out of range and non-finite
        // values use the general format.
        if (radix != 10 && radix >= 2 && radix <= 36 && std::isfinite(obj.n)) {
          int64_t v = static_cast<int64_t>(std::trunc(obj.n));
          const bool neg = v < 0;
          uint64_t u = neg ? static_cast<uint64_t>(-v) : static_cast<uint64_t>(v);
          std::string r;
          do {
            r.insert(r.begin(), "0123456789abcdefghijklmnopqrstuvwxyz"[u % static_cast<uint64_t>(radix)]);
            u /= static_cast<uint64_t>(radix);
          } while (u);
          out = Value::String(neg ? "-" + r : r);
        } else {
          out = Value::String(NumberToString(obj.n));
        }
        return true;
      }
      if (name == "valueOf"sv) {
        out = obj;
        return true;
      }
      return false;
    case Value::Bool:
      out = name == "toString"sv ? Value::String(obj.b ? "true" : "false") : obj;
      return name == "toString"sv || name == "valueOf"sv;
    case Value::Obj: break;
    default: return false;
  }
  Object* o = obj.o;
  if (name == "hasOwnProperty"sv) {
    const std::string n = args.empty() ? std::string() : ToString(args[0]);
    // True for a stored property, a declared trait name, or an in-range array index: [a,
    // b].hasOwnProperty("1") is true.
    out = Value::Boolean(o->props.count(n) || (o->traits && o->traits->names.count(n)) ||
                         (o->kind == Object::Array && [&] {
                           size_t i;
                           return IndexOf(n, i) && i < o->items.size();
                         }()));
    return true;
  }
  // Arrays are left to ArrayMethod, which joins their elements, and class objects are handled
  // below.
  if (name == "toString"sv && o->kind != Object::Array && o->kind != Object::ClassObj) {
    out = Str(ToString(obj));
    return true;
  }
  if (o->kind == Object::ClassObj && o->cls) {
    switch (o->cls->builtin) {
      case Builtin::Math: return MathMethod(name, args, out);
      case Builtin::String:
        if (name == "fromCharCode"sv) {
          std::string s;
          // Each argument goes through ToInt32, is masked to 21 bits and is appended as UTF-8:
          // fromCharCode(72, 105) gives "Hi".
          for (const Value& v : args) s += Utf8Char(static_cast<uint32_t>(ToInt32(ToNumber(v))) & 0x1fffff);
          out = Str(s);
          return true;
        }
        return false;
      case Builtin::Point:
        // Point.distance needs two arguments; with fewer the call is left unhandled.
        if (name == "distance"sv && args.size() >= 2) {
          const Value& a = args[0];
          const Value& b = args[1];
          out = Value::Number(std::hypot(ToNumber(GetProperty(a, "x")) - ToNumber(GetProperty(b, "x")),
                                         ToNumber(GetProperty(a, "y")) - ToNumber(GetProperty(b, "y"))));
          return true;
        }
        return false;
      default: return false;
    }
  }
  if (o->kind == Object::Array) return ArrayMethod(o, name, args, out);
  if (o->kind == Object::Function || o->kind == Object::Native) {
    if (name == "call"sv) {
      const Value self = args.empty() ? Value{} : args[0];
      // call takes its first argument as this and passes the rest on.
      std::vector<Value> rest(args.size() > 1 ? args.begin() + 1 : args.end(), args.end());
      out = Call(obj, self, rest);
      return true;
    }
    if (name == "apply"sv) {
      const Value self = args.empty() ? Value{} : args[0];
      std::vector<Value> rest;
      // apply spreads an array second argument; any other second argument means no arguments at
      // all.
      if (args.size() > 1 && args[1].type == Value::Obj && args[1].o->kind == Object::Array) rest = args[1].o->items;
      out = Call(obj, self, rest);
      return true;
    }
    return false;
  }
  // Dispatcher names are tried before display methods, so a display object cannot answer
  // addEventListener and its siblings through DisplayCall.
  if (EventMethod(o, name, args, out)) {
    // Listeners on a display object are what the frame pass calls.
    return true;
  }
  if (o->kind == Object::Display && DisplayCall(o, name, args, out)) return true;
  if (o == stage_ && (name == "addChild"sv || name == "addChildAt"sv)) {
    // The child is added to the root display object when root_.as3 is a valid, non-zero index.
    // addChildAt's index is ignored because -1 is passed, and the child is always returned.
    if (!args.empty() && args[0].type == Value::Obj && p_.root_.as3 < displays_.size() && p_.root_.as3)
      AddChild(displays_[p_.root_.as3], args[0].o, -1);
    out = args.empty() ? Value{} : args[0];
    return true;
  }
  const Builtin b = o->cls ? o->cls->builtin : Builtin::Object;
  auto num = [&](const char* k) { return ToNumber(o->props[k]); };
  switch (b) {
    case Builtin::RegExp: return RegExpMethod(o, name, args, out);
    case Builtin::Timer:
      out = Value{};
      if (name == "start"sv) {
        // Starting a running timer does nothing. Otherwise the due time is now plus delay, and the
        // timer enters timers_ only if it is not already there.
        if (!o->running) {
          o->running = true;
          o->due = ClockMs() + o->delay;
          if (std::find(timers_.begin(), timers_.end(), o) == timers_.end()) timers_.push_back(o);
        }
      } else if (name == "stop"sv) {
        // stop keeps currentCount, while reset sets it back to 0.
        o->running = false;
      } else if (name == "reset"sv) {
        o->running = false;
        o->count = 0;
      } else {
        return false;
      }
      return true;
    case Builtin::Event:
      if (name == "clone"sv) {
        // clone copies only the type; bubbles and cancelable come back as their false defaults
        // from construction.
        std::vector<Value> a{o->props["type"]};
        out = Value::Object_(ConstructClass(o->cls, a));
      } else {
        // The other Event methods do nothing and return undefined.
        out = Value{};
      }
      return true;
    case Builtin::Point:
      if (name == "add"sv || name == "subtract"sv) {
        // add and subtract return a new Point and leave this one unchanged.
        const double k = name == "add"sv ? 1 : -1;
        const Value other = args.empty() ? Value{} : args[0];
        std::vector<Value> xy{Value::Number(num("x") + k * ToNumber(GetProperty(other, "x"))),
                              Value::Number(num("y") + k * ToNumber(GetProperty(other, "y")))};
        out = Value::Object_(ConstructClass(BuiltinClass("Point"), xy));
        return true;
      }
      if (name == "clone"sv) {
        std::vector<Value> xy{Value::Number(num("x")), Value::Number(num("y"))};
        out = Value::Object_(ConstructClass(BuiltinClass("Point"), xy));
        return true;
      }
      if (name == "offset"sv) {
        // offset moves this point in place; a missing argument adds 0.
        o->props["x"] = Value::Number(num("x") + (args.size() > 0 ? ToNumber(args[0]) : 0));
        o->props["y"] = Value::Number(num("y") + (args.size() > 1 ? ToNumber(args[1]) : 0));
        out = Value{};
        return true;
      }
      // normalize and equals do nothing here and return undefined.
      out = Value{};
      return true;
    case Builtin::Matrix:
      out = Value{};
      if (name == "identity"sv) {
        o->props["a"] = o->props["d"] = Value::Number(1);
        o->props["b"] = o->props["c"] = o->props["tx"] = o->props["ty"] = Value::Number(0);
      } else if (name == "translate"sv) {
        o->props["tx"] = Value::Number(num("tx") + (args.size() > 0 ? ToNumber(args[0]) : 0));
        o->props["ty"] = Value::Number(num("ty") + (args.size() > 1 ? ToNumber(args[1]) : 0));
      } else if (name == "scale"sv) {
        const double sx = args.size() > 0 ? ToNumber(args[0]) : 1, sy = args.size() > 1 ? ToNumber(args[1]) : 1;
        // Scaling multiplies a, c and tx by sx and b, d and ty by sy: scale(2, 3) on an identity
        // matrix with tx 5 gives a 2, d 3 and tx 10.
        for (const char* k : {"a", "c", "tx"}) o->props[k] = Value::Number(num(k) * sx);
        for (const char* k : {"b", "d", "ty"}) o->props[k] = Value::Number(num(k) * sy);
      }
      // Other matrix methods, such as rotate or invert, leave the matrix unchanged and return
      // undefined.
      return true;
    case Builtin::Date:
      // Only getTime and valueOf return the stored time; every other getter returns 0, and setters
      // change nothing.
      out = Value::Number(name == "getTime"sv || name == "valueOf"sv ? num("time") : 0);
      return true;
    case Builtin::Error:
      out = name == "getStackTrace"sv ? Value::NullValue() : Value{};
      return true;
    default: break;
  }
  // No native method matched this receiver and name.
  return false;
}

}  // namespace fw::swf::as3
