/*
 * The script runtime's core: it allocates objects against a byte-counted heap, converts and
 * compares values by the language's rules, builds built-in and script-defined classes, and
 * dispatches property reads, writes and calls. `objects_` and `classes_` own what they hold, and
 * the rest of the code passes raw pointers. Every allocation goes through Charge, and both
 * `Charge` and the budgets throw Abort to unwind a whole run, while Throw raises a script-level
 * error. Built-in classes are made on first lookup by name, and a script class comes into being
 * when the script defining its name is run. Invoke sets up a frame and hands it to Execute, and
 * RunCallback is an entry point that resets the budgets and swallows both kinds of exception.
 */
#include "swf/as3/runtime.h"

#include <algorithm>
#include <cmath>
#include <string_view>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "swf/player.h"

namespace fw::swf::as3 {

using namespace std::string_view_literals;

namespace {

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

// The built-in classes by name: what they are and what they extend.
struct BuiltinEntry {
  const char* name;
  Builtin kind;
  const char* super;
};
constexpr BuiltinEntry kBuiltins[] = {
    {"Object", Builtin::Object, nullptr},
    {"Class", Builtin::Class, "Object"},
    {"Function", Builtin::Function, "Object"},
    {"Array", Builtin::Array, "Object"},
    {"Vector", Builtin::Array, "Object"},
    {"String", Builtin::String, "Object"},
    {"Number", Builtin::Number, "Object"},
    {"int", Builtin::Int, "Object"},
    {"uint", Builtin::Uint, "Object"},
    {"Boolean", Builtin::Boolean, "Object"},
    {"Math", Builtin::Math, "Object"},
    {"Date", Builtin::Date, "Object"},
    {"Error", Builtin::Error, "Object"},
    {"TypeError", Builtin::Error, "Error"},
    {"RangeError", Builtin::Error, "Error"},
    {"ReferenceError", Builtin::Error, "Error"},
    {"ArgumentError", Builtin::Error, "Error"},
    {"SecurityError", Builtin::Error, "Error"},
    {"VerifyError", Builtin::Error, "Error"},
    {"IOError", Builtin::Error, "Error"},
    {"Dictionary", Builtin::Dictionary, "Object"},
    {"XML", Builtin::XML, "Object"},
    {"XMLList", Builtin::XML, "Object"},
    {"RegExp", Builtin::RegExp, "Object"},
    {"EventDispatcher", Builtin::EventDispatcher, "Object"},
    {"Event", Builtin::Event, "Object"},
    {"TimerEvent", Builtin::Event, "Event"},
    {"MouseEvent", Builtin::Event, "Event"},
    {"KeyboardEvent", Builtin::Event, "Event"},
    {"FocusEvent", Builtin::Event, "Event"},
    {"TextEvent", Builtin::Event, "Event"},
    {"ProgressEvent", Builtin::Event, "Event"},
    {"IOErrorEvent", Builtin::Event, "Event"},
    {"ErrorEvent", Builtin::Event, "Event"},
    {"SecurityErrorEvent", Builtin::Event, "Event"},
    {"HTTPStatusEvent", Builtin::Event, "Event"},
    {"NetStatusEvent", Builtin::Event, "Event"},
    {"FullScreenEvent", Builtin::Event, "Event"},
    {"Timer", Builtin::Timer, "EventDispatcher"},
    {"ColorTransform", Builtin::ColorTransform, "Object"},
    {"Transform", Builtin::Transform, "Object"},
    {"Point", Builtin::Point, "Object"},
    {"Rectangle", Builtin::Rectangle, "Object"},
    {"Matrix", Builtin::Matrix, "Object"},
    {"BitmapFilter", Builtin::Filter, "Object"},
    {"BlurFilter", Builtin::Filter, "BitmapFilter"},
    {"GlowFilter", Builtin::Filter, "BitmapFilter"},
    {"DropShadowFilter", Builtin::Filter, "BitmapFilter"},
    {"BevelFilter", Builtin::Filter, "BitmapFilter"},
    {"ColorMatrixFilter", Builtin::Filter, "BitmapFilter"},
    {"GradientGlowFilter", Builtin::Filter, "BitmapFilter"},
    {"DisplayObject", Builtin::DisplayObject, "EventDispatcher"},
    {"InteractiveObject", Builtin::DisplayObject, "DisplayObject"},
    {"DisplayObjectContainer", Builtin::Sprite, "InteractiveObject"},
    {"Shape", Builtin::Shape, "DisplayObject"},
    {"Bitmap", Builtin::Bitmap, "DisplayObject"},
    {"StaticText", Builtin::StaticText, "DisplayObject"},
    {"MorphShape", Builtin::Shape, "DisplayObject"},
    {"TextField", Builtin::TextField, "InteractiveObject"},
    {"SimpleButton", Builtin::SimpleButton, "InteractiveObject"},
    {"Sprite", Builtin::Sprite, "DisplayObjectContainer"},
    {"MovieClip", Builtin::MovieClip, "Sprite"},
    {"Stage", Builtin::Stage, "DisplayObjectContainer"},
};

// Functions of the top level and of flash.utils / flash.net / flash.system.
constexpr const char* kGlobalFunctions[] = {
    "trace", "getTimer", "isNaN", "isFinite", "parseInt", "parseFloat", "escape", "unescape", "encodeURI",
    "decodeURI", "encodeURIComponent", "decodeURIComponent", "setTimeout", "setInterval", "clearTimeout",
    "clearInterval", "getDefinitionByName", "getQualifiedClassName", "getQualifiedSuperclassName",
    "describeType", "navigateToURL", "sendToURL", "fscommand", "isXMLName",
};

bool IsGlobalFunction(const std::string& name) {
  for (const char* f : kGlobalFunctions)
    if (name == f) return true;
  return false;
}

// The codes are shared with TraitRef::coerce in SetProperty and with DefaultValue: 1 int, 2 uint,
// 3 Number, 4 String, 5 Boolean, and 0 for any other type, which is not coerced.
uint8_t CoercionOf(const std::string& type) {
  if (type == "int"sv) return 1;
  if (type == "uint"sv) return 2;
  if (type == "Number"sv) return 3;
  if (type == "String"sv) return 4;
  if (type == "Boolean"sv) return 5;
  return 0;
}

}  // namespace

Object::~Object() = default;

// Walks the super chain for at most 256 steps and matches each class's directly listed interfaces.
// Interfaces that those interfaces extend are not searched.
bool Class::Extends(const Class* other) const {
  int hops = 0;
  for (const Class* c = this; c && hops < 256; c = c->super, ++hops) {
    if (c == other) return true;
    for (const Class* i : c->interfaces)
      if (i == other) return true;
  }
  return false;
}

// Merges one trait list into this table, and may run on a table copied from the super class. A
// slot_id above the slots already present is taken as 1-based, and otherwise the slot is appended.
// For example, with base 3, slot_id 5 gives slot 4, while slot_id 0 or 2 gives slot 3.
void Traits::Add(const AbcFile& f, const std::vector<Trait>& list, Class* home) {
  abc = &f;
  const uint32_t base = slot_count;
  for (const Trait& t : list) {
    const std::string& n = f.NameOf(t.name);
    TraitRef& r = names[n];
    switch (t.kind) {
      case Trait::Slot:
      case Trait::Const:
      case Trait::Class:
      case Trait::Function: {
        uint32_t slot = t.slot_id > base && t.slot_id <= 65536 ? t.slot_id - 1 : slot_count;
        // A name taken again keeps its place.
        if (r.kind == Trait::Slot && r.owner) slot = r.slot;
        // Slot numbers of 65536 or more are dropped.
        if (slot >= 65536) continue;
        r = TraitRef{};
        r.kind = Trait::Slot;
        r.slot = slot;
        slot_count = std::max(slot_count, slot + 1);
        if (t.kind == Trait::Slot || t.kind == Trait::Const) {
          // InitSlots reads these entries to fill each new object's slots.
          defaults.push_back({slot, t.vindex, t.vkind, t.type_name});
          r.coerce = CoercionOf(f.NameOf(t.type_name));
        }
        // The kind 0xff marks a function trait, and its vindex holds a method index rather than a
        // constant index.
        if (t.kind == Trait::Function) defaults.push_back({slot, t.index, 0xff, 0});
        break;
      }
      case Trait::Method:
        r = TraitRef{};
        r.kind = Trait::Method;
        r.method = static_cast<int>(t.index);
        break;
      case Trait::Getter:
      case Trait::Setter:
        // A getter and a setter of one name share one TraitRef, so the second accessor keeps the
        // index the first one stored.
        if (r.kind != Trait::Getter) {
          r = TraitRef{};
          r.kind = Trait::Getter;
        }
        (t.kind == Trait::Getter ? r.getter : r.setter) = static_cast<int>(t.index);
        break;
      default: continue;
    }
    // When the trait runs, the owner supplies its abc file and scope, and home is the class it
    // belongs to.
    r.owner = this;
    r.home = home;
  }
}

// builtins_ stands for the global scope in the property functions. empty_sprite_, which has one
// empty frame, is the definition given to display objects made by script when no symbol applies.
Runtime::Runtime(Player& player) : p_(player) {
  builtins_ = New(Object::Activation);
  empty_sprite_ = std::make_unique<SpriteDef>();
  empty_sprite_->timeline.frames.emplace_back();
}

Runtime::~Runtime() = default;

// --- Objects --------------------------------------------------------------------

void Runtime::Charge(int64_t bytes) {
  // In this file, heap_ goes down only in Invoke, when a frame's locals are released.
  heap_ += bytes;
  if (heap_ > ScriptLimits::kHeapBytes) throw Abort{};
}

// objects_ owns the new object, and callers keep the raw pointer.
Object* Runtime::New(Object::Kind k, Class* cls) {
  Charge(static_cast<int64_t>(sizeof(Object)));
  objects_.push_back(std::make_unique<Object>(k));
  Object* o = objects_.back().get();
  o->cls = cls;
  return o;
}

// The length cap is checked here, but not where Value::String is built directly.
Value Runtime::Str(std::string s) {
  if (s.size() > ScriptLimits::kMaxString) throw Abort{};
  return Value::String(std::move(s));
}

Object* Runtime::NewArray(std::vector<Value> items) {
  Object* a = New(Object::Array, BuiltinClass("Array"));
  Charge(static_cast<int64_t>(items.size() * sizeof(Value)));
  a->items = std::move(items);
  return a;
}

Object* Runtime::NewFunction(const AbcFile* abc, int method, std::vector<Value> scope, Class* home) {
  Object* f = New(Object::Function, BuiltinClass("Function"));
  Charge(static_cast<int64_t>(scope.size() * sizeof(Value)));
  f->abc = abc;
  f->method = method;
  f->scope = std::move(scope);
  f->home = home;
  return f;
}

// Nothing runs at creation time. Call later passes the stored name and self to NativeCall.
Object* Runtime::NewNative(const std::string& name, const Value& self) {
  Object* f = New(Object::Native, BuiltinClass("Function"));
  f->name = name;
  f->self = self;
  return f;
}

// A vindex of 0 means no default was given, so the declared type decides: int and uint give 0,
// Number gives NaN, and Boolean gives false. Any other named type, including String, gives null,
// and an untyped slot or "*" gives undefined. Otherwise vkind picks the pool, and an out-of-range
// index gives undefined.
Value Runtime::DefaultValue(const AbcFile& f, uint32_t vindex, uint8_t vkind, uint32_t type_name) {
  if (vindex == 0) {
    switch (CoercionOf(f.NameOf(type_name))) {
      case 1:
      case 2: return Value::Number(0);
      case 3: return Value::Number(kNaN);
      case 5: return Value::Boolean(false);
      default: break;
    }
    return type_name && f.NameOf(type_name) != "*"sv ? Value::NullValue() : Value{};
  }
  switch (vkind) {
    case 0x03: return vindex < f.ints.size() ? Value::Number(f.ints[vindex]) : Value{};
    case 0x04: return vindex < f.uints.size() ? Value::Number(f.uints[vindex]) : Value{};
    case 0x06: return vindex < f.doubles.size() ? Value::Number(f.doubles[vindex]) : Value{};
    case 0x01: return Value::String(f.String(vindex));
    case 0x0B: return Value::Boolean(true);
    case 0x0A: return Value::Boolean(false);
    case 0x0C: return Value::NullValue();
    default: return Value{};
  }
}

// The traits' scope must already be set, because function traits become closures over t.scope.
// RunScript and NewClass set it before they call here. Entries whose slot is outside the table are
// skipped.
void Runtime::InitSlots(Object* o, const Traits& t) {
  Charge(static_cast<int64_t>(t.slot_count * sizeof(Value)));
  o->traits = &t;
  o->fixed.assign(t.slot_count, Value{});
  for (const Traits::Default& d : t.defaults) {
    if (d.slot >= o->fixed.size()) continue;
    if (d.vkind == 0xff) {  // a function trait: made in the scope its traits run in
      o->fixed[d.slot] = Value::Object_(NewFunction(t.abc, static_cast<int>(d.vindex), t.scope, nullptr));
      continue;
    }
    o->fixed[d.slot] = DefaultValue(*t.abc, d.vindex, d.vkind, d.type_name);
  }
}

// The class is looked up among built-ins only, so an unknown name gives an object with no class.
// ToPrimitive reads the stored name and message.
Value Runtime::Error(const std::string& cls, const std::string& message) {
  Class* c = BuiltinClass(cls);
  Object* e = New(Object::Plain, c);
  e->props["message"] = Value::String(message);
  e->props["name"] = Value::String(cls);
  return Value::Object_(e);
}

// Thrown carries a script value that script code can catch, whereas Abort ends the run.
void Runtime::Throw(const std::string& cls, const std::string& message) { throw Thrown{Error(cls, message)}; }

// --- Conversions ------------------------------------------------------------------

int32_t Runtime::ToInt32(double d) {
  if (!std::isfinite(d)) return 0;
  double m = std::fmod(std::trunc(d), 4294967296.0);
  if (m < 0) m += 4294967296.0;
  return static_cast<int32_t>(static_cast<uint32_t>(m));
}

// Integers below 1e21 print without an exponent. Other values use the shortest %g precision from 1
// to 17 that parses back to the same double. For example, 0.1 prints as "0.1", 1e-7 prints first
// as "1e-07" and becomes "1e-7", and 1e21 prints as "1e+21".
std::string Runtime::NumberToString(double d) {
  if (std::isnan(d)) return "NaN";
  if (std::isinf(d)) return d > 0 ? "Infinity" : "-Infinity";
  if (d == 0) return "0";
  char buf[64];
  if (d == std::trunc(d) && std::fabs(d) < 1e21) {
    std::snprintf(buf, sizeof buf, "%.0f", d);
    return buf;
  }
  // If no precision reads back equal, buf keeps the 17-digit form.
  for (int prec = 1; prec <= 17; ++prec) {
    std::snprintf(buf, sizeof buf, "%.*g", prec, d);
    if (std::strtod(buf, nullptr) == d) break;
  }
  std::string s = buf;
  // C writes exponents as e-07 / e+21; the language as e-7 / e+21.
  const size_t e = s.find('e');
  if (e != std::string::npos) {
    std::string mant = s.substr(0, e);
    const char sign = s[e + 1];
    std::string digits = s.substr(e + 2);
    while (digits.size() > 1 && digits[0] == '0') digits.erase(0, 1);
    s = mant + "e" + (sign == '-' ? "-" : "+") + digits;
  }
  return s;
}

// Undefined gives NaN, null gives 0, and objects are first reduced with the number hint.
double Runtime::ToNumber(const Value& v) {
  switch (v.type) {
    case Value::Undef: return kNaN;
    case Value::Null: return 0;
    case Value::Bool: return v.b ? 1 : 0;
    case Value::Num: return v.n;
    case Value::Str: {
      const char* s = v.s.c_str();
      while (std::isspace(static_cast<unsigned char>(*s))) ++s;
      if (!*s) return 0;
      // A hex string such as "0x1F" gives 31. A bare "0x", or trailing characters other than
      // whitespace, give NaN.
      if (s[0] == '0' && (s[1] == 'x' || s[1] == 'X')) {
        char* end = nullptr;
        const double d = static_cast<double>(std::strtoull(s + 2, &end, 16));
        while (end && std::isspace(static_cast<unsigned char>(*end))) ++end;
        return end && !*end && end != s + 2 ? d : kNaN;
      }
      // A leading letter gives NaN unless the text begins with "Infinity", so strtod never gets
      // the chance to accept words such as "nan". Trailing garbage also gives NaN, so "12px" is
      // NaN.
      if (std::isalpha(static_cast<unsigned char>(s[0])) && std::strncmp(s, "Infinity", 8) != 0) return kNaN;
      char* end = nullptr;
      const double d = std::strtod(s, &end);
      if (end == s) return kNaN;
      while (std::isspace(static_cast<unsigned char>(*end))) ++end;
      return *end ? kNaN : d;
    }
    case Value::Obj: return ToNumber(ToPrimitive(v, false));
  }
  return kNaN;
}

bool Runtime::ToBoolean(const Value& v) {
  switch (v.type) {
    case Value::Undef:
    case Value::Null: return false;
    case Value::Bool: return v.b;
    case Value::Num: return v.n != 0 && !std::isnan(v.n);
    case Value::Str: return !v.s.empty();
    case Value::Obj: return true;
  }
  return false;
}

// Steps are tried in order, and a step whose result is an object falls through to the next one.
// First comes the script class's valueOf or toString, chosen by the hint with toString as the
// fallback. Next comes an own toString property, and last a default for the object's kind.
Value Runtime::ToPrimitive(const Value& v, bool prefer_string) {
  if (v.type != Value::Obj) return v;
  Object* o = v.o;
  (void)prefer_string;
  // A toString or valueOf of the movie's own class decides.
  if (o->traits && o->kind != Object::ClassObj) {
    auto it = o->traits->names.find(prefer_string ? "toString" : "valueOf");
    if (it == o->traits->names.end()) it = o->traits->names.find("toString");
    if (it != o->traits->names.end() && it->second.kind == Trait::Method) {
      std::vector<Value> none;
      Value r = Invoke(it->second.owner->abc, it->second.method, v, none, it->second.owner->scope, it->second.home,
                       nullptr);
      if (r.type != Value::Obj) return r;
    }
  }
  auto own = o->props.find("toString");
  if (own != o->props.end() && own->second.type == Value::Obj) {
    std::vector<Value> none;
    Value r = Call(own->second, v, none);
    if (r.type != Value::Obj) return r;
  }
  // An array joins its elements with commas and writes null and undefined as empty text. For
  // example, [1, null, "a"] gives "1,,a". The length is checked after each element.
  switch (o->kind) {
    case Object::Array: {
      std::string s;
      for (size_t i = 0; i < o->items.size(); ++i) {
        if (i) s += ",";
        if (!o->items[i].nullish()) s += ToString(o->items[i]);
        if (s.size() > ScriptLimits::kMaxString) throw Abort{};
      }
      return Value::String(s);
    }
    case Object::Function:
    case Object::Native: return Value::String("function Function() {}");
    case Object::ClassObj: return Value::String("[class " + (o->cls ? o->cls->name : std::string("Object")) + "]");
    default: break;
  }
  // An error gives "name: message", or the name alone when the message is empty.
  if (o->cls && o->cls->builtin == Builtin::Error) {
    const std::string name = o->props.count("name") ? ToString(o->props["name"]) : o->cls->name;
    const std::string msg = o->props.count("message") ? ToString(o->props["message"]) : "";
    return Value::String(msg.empty() ? name : name + ": " + msg);
  }
  // A Number or int wrapper gives back its stored value.
  if (o->cls && (o->cls->builtin == Builtin::Number || o->cls->builtin == Builtin::Int)) {
    auto it = o->props.find("value");
    if (it != o->props.end()) return it->second;
  }
  return Value::String("[object " + (o->cls ? o->cls->name : std::string("Object")) + "]");
}

std::string Runtime::ToString(const Value& v) {
  switch (v.type) {
    case Value::Undef: return "undefined";
    case Value::Null: return "null";
    case Value::Bool: return v.b ? "true" : "false";
    case Value::Num: return NumberToString(v.n);
    case Value::Str: return v.s;
    case Value::Obj: return ToString(ToPrimitive(v, true));
  }
  return {};
}

// Numbers compare as doubles, so NaN never equals NaN. Objects compare by identity.
bool Runtime::StrictEquals(const Value& a, const Value& b) {
  if (a.type != b.type) return false;
  switch (a.type) {
    case Value::Undef:
    case Value::Null: return true;
    case Value::Bool: return a.b == b.b;
    case Value::Num: return a.n == b.n;
    case Value::Str: return a.s == b.s;
    case Value::Obj: return a.o == b.o;
  }
  return false;
}

// null and undefined equal each other and nothing else. Objects are reduced with the number hint
// and compared again, and remaining mixed types compare as numbers, so "1" == true holds because 1
// == 1.
bool Runtime::LooseEquals(const Value& a, const Value& b) {
  if (a.type == b.type) return StrictEquals(a, b);
  if (a.nullish() && b.nullish()) return true;
  if (a.nullish() || b.nullish()) return false;
  if (a.type == Value::Obj || b.type == Value::Obj) {
    return LooseEquals(a.type == Value::Obj ? ToPrimitive(a, false) : a, b.type == Value::Obj ? ToPrimitive(b, false) : b);
  }
  return ToNumber(a) == ToNumber(b);
}

// Returns 1 for less, 0 for not less, and -1 when either side is NaN, so callers can tell
// unordered from false. Two strings compare byte by byte.
int Runtime::LessThan(const Value& a0, const Value& b0) {
  const Value a = ToPrimitive(a0, false), b = ToPrimitive(b0, false);
  if (a.type == Value::Str && b.type == Value::Str) return a.s < b.s ? 1 : 0;
  const double x = ToNumber(a), y = ToNumber(b);
  if (std::isnan(x) || std::isnan(y)) return -1;
  return x < y ? 1 : 0;
}

// If either primitive is a string, the result is a concatenation: 1 + "2" gives "12", while true +
// 1 gives 2. The length cap is checked before appending, and the appended bytes are charged.
Value Runtime::Add(const Value& a0, const Value& b0) {
  if (a0.type == Value::Num && b0.type == Value::Num) return Value::Number(a0.n + b0.n);
  const Value a = ToPrimitive(a0, false), b = ToPrimitive(b0, false);
  if (a.type == Value::Str || b.type == Value::Str) {
    std::string s = ToString(a);
    const std::string t = ToString(b);
    if (s.size() + t.size() > ScriptLimits::kMaxString) throw Abort{};
    Charge(static_cast<int64_t>(t.size()));
    s += t;
    return Value::String(std::move(s));
  }
  return Value::Number(ToNumber(a) + ToNumber(b));
}

std::string Runtime::TypeOf(const Value& v) {
  switch (v.type) {
    case Value::Undef: return "undefined";
    case Value::Null: return "object";
    case Value::Bool: return "boolean";
    case Value::Num: return "number";
    case Value::Str: return "string";
    case Value::Obj:
      if (v.o->kind == Object::Function || v.o->kind == Object::Native) return "function";
      // XML objects report "xml".
      if (v.o->cls && v.o->cls->builtin == Builtin::XML) return "xml";
      return "object";
  }
  return "undefined";
}

// An integral number with magnitude below 2^31 reports int, and any other number reports Number.
// So 3 reports int, while 3.5 and -2147483648 report Number. undefined and null have no class.
Class* Runtime::ClassOf(const Value& v) {
  switch (v.type) {
    case Value::Bool: return BuiltinClass("Boolean");
    case Value::Num: return BuiltinClass(v.n == std::trunc(v.n) && std::fabs(v.n) < 2147483648.0 ? "int" : "Number");
    case Value::Str: return BuiltinClass("String");
    case Value::Obj:
      if (v.o->kind == Object::ClassObj) return BuiltinClass("Class");
      return v.o->cls ? v.o->cls : BuiltinClass("Object");
    default: return nullptr;
  }
}

// Built-in primitive classes test the value's type and range, and uint accepts integers from 0 to
// 2^32-1. Other classes need an object with a class that Extends c. A class object never counts as
// an instance of such a class.
bool Runtime::IsType(const Value& v, Class* c) {
  if (!c) return false;
  if (c->IsBuiltin()) {
    switch (c->builtin) {
      case Builtin::Object: return !v.nullish();
      case Builtin::Number: return v.type == Value::Num;
      case Builtin::Int: return v.type == Value::Num && v.n == std::trunc(v.n) && std::fabs(v.n) < 2147483648.0;
      case Builtin::Uint: return v.type == Value::Num && v.n == std::trunc(v.n) && v.n >= 0 && v.n < 4294967296.0;
      case Builtin::String: return v.type == Value::Str;
      case Builtin::Boolean: return v.type == Value::Bool;
      case Builtin::Array: return v.type == Value::Obj && v.o->kind == Object::Array;
      case Builtin::Function: return v.type == Value::Obj && (v.o->kind == Object::Function || v.o->kind == Object::Native);
      case Builtin::Class: return v.type == Value::Obj && v.o->kind == Object::ClassObj;
      default: break;
    }
  }
  if (v.type != Value::Obj || v.o->kind == Object::ClassObj || !v.o->cls) return false;
  return v.o->cls->Extends(c);
}

// A null or script class does no type check: undefined becomes null, and every other value passes
// through unchanged. String also maps null and undefined to null.
Value Runtime::Coerce(const Value& v, Class* c) {
  if (!c || !c->IsBuiltin()) return v.type == Value::Undef ? Value::NullValue() : v;
  switch (c->builtin) {
    case Builtin::Number: return Value::Number(ToNumber(v));
    case Builtin::Int: return Value::Number(ToInt32(ToNumber(v)));
    case Builtin::Uint: return Value::Number(static_cast<uint32_t>(ToInt32(ToNumber(v))));
    case Builtin::Boolean: return Value::Boolean(ToBoolean(v));
    case Builtin::String: return v.nullish() ? Value::NullValue() : Str(ToString(v));
    default: return v.type == Value::Undef && c->builtin != Builtin::Object ? Value::NullValue() : v;
  }
}

// A 64-bit xorshift with shifts 13, 7 and 17. The top 53 bits are divided by 2^53, which gives a
// result in [0, 1).
double Runtime::Random() {
  random_ ^= random_ << 13;
  random_ ^= random_ >> 7;
  random_ ^= random_ << 17;
  return static_cast<double>(random_ >> 11) / 9007199254740992.0;
}

// --- Classes and global names ----------------------------------------------------------

Class* Runtime::MakeBuiltin(const std::string& name, Builtin b, Class* super) {
  auto c = std::make_unique<Class>();
  c->name = name;
  c->builtin = b;
  c->super = super;
  Class* raw = c.get();
  classes_.push_back(std::move(c));
  builtin_classes_[name] = raw;
  raw->object = New(Object::ClassObj, raw);
  return raw;
}

// The class is made on first request, after its super, so the chain is built from the top down. A
// name not in the table gives nullptr.
Class* Runtime::BuiltinClass(const std::string& name) {
  auto it = builtin_classes_.find(name);
  if (it != builtin_classes_.end()) return it->second;
  for (const BuiltinEntry& e : kBuiltins) {
    if (name != e.name) continue;
    Class* super = e.super ? BuiltinClass(e.super) : nullptr;
    return MakeBuiltin(name, e.kind, super);
  }
  return nullptr;
}

// Script classes take precedence, and the script that defines the name is run first if it has not
// run yet.
Class* Runtime::FindClass(const std::string& name) {
  auto it = user_classes_.find(name);
  if (it != user_classes_.end()) return it->second;
  if (ScriptRec* s = ScriptFor(name)) {
    RunScript(*s);
    it = user_classes_.find(name);
    if (it != user_classes_.end()) return it->second;
  }
  return BuiltinClass(name);
}

Runtime::ScriptRec* Runtime::ScriptFor(const std::string& name) {
  auto it = script_names_.find(name);
  return it == script_names_.end() ? nullptr : it->second;
}

// The state is 0 before the run, 1 while running and 2 when done. Setting 1 before init makes a
// lookup of the same name during init return without running the script again. Abort is not caught
// here.
void Runtime::RunScript(ScriptRec& s) {
  if (s.state != 0) return;
  s.state = 1;
  s.global = New(Object::Activation, BuiltinClass("Object"));
  s.traits.scope = {Value::Object_(s.global)};
  InitSlots(s.global, s.traits);
  std::vector<Value> none;
  try {
    Invoke(s.abc, static_cast<int>(s.abc->scripts[s.index].init), Value::Object_(s.global), none, {}, nullptr, nullptr);
  } catch (Thrown&) {
    // A script whose set-up throws leaves what it made so far.
  }
  s.state = 2;
}

// A script-defined name takes precedence over built-ins. Each lookup of a global function makes a
// new native object. *found is false only when nothing matched.
Value Runtime::GetGlobal(const std::string& name, bool* found) {
  if (found) *found = true;
  if (ScriptRec* s = ScriptFor(name)) {
    RunScript(*s);
    if (s->global) return GetProperty(Value::Object_(s->global), name);
  }
  if (Class* c = BuiltinClass(name)) return Value::Object_(c->object);
  if (IsGlobalFunction(name)) return Value::Object_(NewNative(name, Value::Object_(builtins_)));
  if (name == "NaN"sv) return Value::Number(kNaN);
  if (name == "Infinity"sv) return Value::Number(INFINITY);
  if (name == "undefined"sv) return Value{};
  auto it = builtins_->props.find(name);
  if (it != builtins_->props.end()) return it->second;
  if (found) *found = false;
  return Value{};
}

// Accepts only canonical decimal text of 1 to 10 digits. "0" and "12" pass, while "012", "-1",
// "1.0" and "" fail.
bool Runtime::IndexOf(const std::string& name, size_t& index) {
  if (name.empty() || name.size() > 10) return false;
  size_t v = 0;
  for (char ch : name) {
    if (ch < '0' || ch > '9') return false;
    v = v * 10 + static_cast<size_t>(ch - '0');
  }
  if (name.size() > 1 && name[0] == '0') return false;
  index = v;
  return true;
}

// --- Properties --------------------------------------------------------------------

bool Runtime::HasProperty(const Value& obj, const std::string& name) {
  if (obj.type != Value::Obj) return false;
  Object* o = obj.o;
  if (o == builtins_) {
    bool found = false;
    GetGlobal(name, &found);
    return found;
  }
  if (o->traits && o->traits->names.count(name)) return true;
  if (o->props.count(name)) return true;
  if (o->kind == Object::Array) {
    size_t i;
    if (IndexOf(name, i)) return i < o->items.size();
  }
  if (o->kind == Object::Display && ChildByName(o, name)) return true;
  return NativeGet(obj, name, nullptr);
}

// The global object resolves through GetGlobal, and primitives go only to NativeGet. Other objects
// are searched through traits, array indices, NativeGet, own properties and display children.
// Three prototype methods come last.
Value Runtime::GetProperty(const Value& obj, const std::string& name) {
  if (obj.nullish()) Throw("TypeError", "Cannot access a property or method of a null object reference.");
  if (obj.type != Value::Obj) {
    Value out;
    if (NativeGet(obj, name, &out)) return out;
    return Value{};
  }
  Object* o = obj.o;
  if (o == builtins_) {
    bool found = false;
    Value v = GetGlobal(name, &found);
    if (!found) {
      // A class of the library that is not built: it makes inert objects.
      Class* c = MakeBuiltin(name, Builtin::Inert, BuiltinClass("Object"));
      return Value::Object_(c->object);
    }
    return v;
  }
  if (o->traits) {
    auto it = o->traits->names.find(name);
    if (it != o->traits->names.end()) {
      const TraitRef& t = it->second;
      if (t.kind == Trait::Slot) {
        if (t.slot >= o->fixed.size()) return Value{};
        // Stage instances the class declares are its children of that name.
        if (o->kind == Object::Display && o->fixed[t.slot].nullish())
          if (Object* child = ChildByName(o, name)) o->fixed[t.slot] = Value::Object_(child);
        return o->fixed[t.slot];
      }
      // Each read of a method makes a new bound function, so two reads are different objects. The
      // stored self wins over any this passed to Call.
      if (t.kind == Trait::Method)
        return Value::Object_([&] {
          Object* f = NewFunction(t.owner->abc, t.method, t.owner->scope, t.home);
          f->self = obj;
          f->bound = true;
          return f;
        }());
      // An accessor that has only a setter reads as undefined.
      if (t.getter >= 0) {
        std::vector<Value> none;
        return Invoke(t.owner->abc, t.getter, obj, none, t.owner->scope, t.home, nullptr);
      }
      return Value{};
    }
  }
  Value out;
  if (o->kind == Object::Array) {
    size_t i;
    if (IndexOf(name, i)) return i < o->items.size() ? o->items[i] : Value{};
  }
  if (NativeGet(obj, name, &out)) return out;
  auto it = o->props.find(name);
  if (it != o->props.end()) return it->second;
  if (o->kind == Object::Display) {
    if (Object* child = ChildByName(o, name)) return Value::Object_(child);
  }
  // Prototype methods every object has.
  if (name == "toString"sv || name == "hasOwnProperty"sv || name == "valueOf"sv)
    return Value::Object_(NewNative(name, obj));
  return Value{};
}

// A write to a typed slot is coerced, so an int slot set to "3.9" holds 3. A write to an accessor
// without a setter, or to a primitive, is ignored.
void Runtime::SetProperty(const Value& obj, const std::string& name, const Value& v) {
  if (obj.nullish()) Throw("TypeError", "Cannot access a property or method of a null object reference.");
  if (obj.type != Value::Obj) return;
  Object* o = obj.o;
  if (o->traits) {
    auto it = o->traits->names.find(name);
    if (it != o->traits->names.end()) {
      const TraitRef& t = it->second;
      if (t.kind == Trait::Slot) {
        if (t.slot >= o->fixed.size()) return;
        Value& slot = o->fixed[t.slot];
        switch (t.coerce) {
          case 1: slot = Value::Number(ToInt32(ToNumber(v))); break;
          case 2: slot = Value::Number(static_cast<uint32_t>(ToInt32(ToNumber(v)))); break;
          case 3: slot = Value::Number(ToNumber(v)); break;
          case 4: slot = v.nullish() ? Value::NullValue() : Str(ToString(v)); break;
          case 5: slot = Value::Boolean(ToBoolean(v)); break;
          default: slot = v;
        }
        return;
      }
      if (t.kind == Trait::Getter && t.setter >= 0) {
        std::vector<Value> args{v};
        Invoke(t.owner->abc, t.setter, obj, args, t.owner->scope, t.home, nullptr);
      }
      return;
    }
  }
  if (o->kind == Object::Array) {
    size_t i;
    if (IndexOf(name, i)) {
      // Writing past the end fills the gap with undefined and charges the new elements. For
      // example, setting index 5 on a 2-element array grows it to 6 and charges 4 values.
      if (i >= ScriptLimits::kMaxArray) throw Abort{};
      if (i >= o->items.size()) {
        Charge(static_cast<int64_t>((i + 1 - o->items.size()) * sizeof(Value)));
        o->items.resize(i + 1);
      }
      o->items[i] = v;
      return;
    }
  }
  // Native setters get the first chance at the name. A new own property costs 64 bytes plus the
  // length of its name.
  if (NativeSet(obj, name, v)) return;
  auto it = o->props.find(name);
  if (it == o->props.end()) {
    Charge(static_cast<int64_t>(64 + name.size()));
    o->props.emplace(name, v);
  } else {
    it->second = v;
  }
}

// Deleting an array index leaves the length unchanged and returns true even when the index is out
// of range.
bool Runtime::DeleteProperty(const Value& obj, const std::string& name) {
  if (obj.type != Value::Obj) return false;
  Object* o = obj.o;
  if (o->kind == Object::Array) {
    size_t i;
    if (IndexOf(name, i)) {
      if (i < o->items.size()) o->items[i] = Value{};
      return true;
    }
  }
  return o->props.erase(name) > 0;
}

// A trait method is invoked directly, without making a bound function, and any other trait is read
// and then called with obj as this. After that the order is global functions, own properties,
// native handlers and then a general property read. An unmatched call on a primitive returns
// undefined.
Value Runtime::CallProperty(const Value& obj, const std::string& name, std::vector<Value>& args) {
  if (obj.nullish()) Throw("TypeError", "Cannot access a property or method of a null object reference.");
  if (obj.type == Value::Obj) {
    Object* o = obj.o;
    if (o->traits) {
      auto it = o->traits->names.find(name);
      if (it != o->traits->names.end() && it->second.kind == Trait::Method) {
        const TraitRef& t = it->second;
        return Invoke(t.owner->abc, t.method, obj, args, t.owner->scope, t.home, nullptr);
      }
      if (it != o->traits->names.end()) return Call(GetProperty(obj, name), obj, args);
    }
    if (o == builtins_) {
      bool found = false;
      Value r = CallGlobalFunction(name, args, found);
      if (found) return r;
      return Call(GetProperty(obj, name), obj, args);
    }
    auto own = o->props.find(name);
    if (own != o->props.end()) return Call(own->second, obj, args);
  }
  Value out;
  if (NativeCall(obj, name, args, out)) return out;
  if (obj.type == Value::Obj) {
    const Value fn = GetProperty(obj, name);
    if (fn.type == Value::Obj) return Call(fn, obj, args);
    Class* c = obj.o->kind == Object::ClassObj ? obj.o->cls : obj.o->cls;
    // What the library has but this machine does not build answers nothing.
    for (Class* k = c; k; k = k->super)
      if (k->IsBuiltin() && k->builtin != Builtin::Object) return Value{};
  } else {
    return Value{};
  }
  Throw("TypeError", name + " is not a function.");
}

// A bound function ignores self. A native toString on an object formats that object itself.
Value Runtime::Call(const Value& fn, const Value& self, std::vector<Value>& args) {
  if (fn.type != Value::Obj) Throw("TypeError", "value is not a function.");
  Object* f = fn.o;
  switch (f->kind) {
    case Object::Function:
      return Invoke(f->abc, f->method, f->bound ? f->self : self, args, f->scope, f->home, f);
    case Object::Native: {
      Value out;
      if (f->name == "toString"sv && f->self.type == Value::Obj && f->self.o != builtins_)
        return Str(ToString(f->self));
      if (NativeCall(f->self, f->name, args, out)) return out;
      return Value{};
    }
    // Calling a class converts rather than constructs: String() gives "", Number() gives 0, and
    // int(x) wraps. Array and Error construct, and Object(null) makes a plain object. Calling a
    // script class returns its first argument unchanged.
    case Object::ClassObj: {
      Class* c = f->cls;
      const Value a = args.empty() ? Value{} : args[0];
      if (!c || !c->IsBuiltin()) return a;
      switch (c->builtin) {
        case Builtin::String: return Str(args.empty() ? std::string() : ToString(a));
        case Builtin::Number: return Value::Number(args.empty() ? 0 : ToNumber(a));
        case Builtin::Int: return Value::Number(ToInt32(ToNumber(a)));
        case Builtin::Uint: return Value::Number(static_cast<uint32_t>(ToInt32(ToNumber(a))));
        case Builtin::Boolean: return Value::Boolean(ToBoolean(a));
        case Builtin::Array: return Construct(fn, args);
        case Builtin::Object: return a.nullish() ? Value::Object_(New(Object::Plain, c)) : a;
        case Builtin::Error: return Construct(fn, args);
        default: return a;
      }
    }
    default: break;
  }
  Throw("TypeError", "value is not a function.");
}

// The primitive classes construct as conversions. A plain function gets a new object as this, and
// an object it returns replaces that new object.
Value Runtime::Construct(const Value& cls, std::vector<Value>& args) {
  if (cls.type != Value::Obj) Throw("TypeError", "Instantiation attempted on a non-constructor.");
  Object* f = cls.o;
  if (f->kind == Object::ClassObj && f->cls) {
    Class* c = f->cls;
    if (c->IsBuiltin()) {
      switch (c->builtin) {
        case Builtin::String:
        case Builtin::Number:
        case Builtin::Int:
        case Builtin::Uint:
        case Builtin::Boolean: return Call(cls, Value{}, args);
        default: break;
      }
    }
    return Value::Object_(ConstructClass(c, args));
  }
  if (f->kind == Object::Function) {
    Object* o = New(Object::Plain, BuiltinClass("Object"));
    Value r = Call(cls, Value::Object_(o), args);
    return r.type == Value::Obj ? r : Value::Object_(o);
  }
  Throw("TypeError", "Instantiation attempted on a non-constructor.");
}

// When existing is given, the constructor runs on that object and no new one is made. Slots are
// filled only for script classes, and constructed is set before the init runs.
Object* Runtime::ConstructClass(Class* c, std::vector<Value>& args, Object* existing) {
  if (c->is_interface) Throw("TypeError", "An interface cannot be instantiated.");
  Object* o = existing;
  if (!o) {
    if (c->IsDisplay()) {
      o = nullptr;
      // A display object made by script starts on no list.
      auto inst = std::make_unique<Instance>();
      const SpriteDef* blank = empty_sprite_.get();
      inst->def = blank;
      inst->character = -1;
      // The class nearest the bottom that has a symbol chooses the definition. The search stops
      // there even if the movie lacks that symbol.
      for (Class* k = c; k; k = k->super) {
        if (k->symbol < 0) continue;
        if (const Character* def = p_.movie_->Find(k->symbol)) {
          inst->def = def;
          inst->character = k->symbol;
        }
        break;
      }
      o = New(Object::Display, c);
      o->detached = std::move(inst);
      o->display = static_cast<uint32_t>(displays_.size());
      o->detached->as3 = o->display;
      displays_.push_back(o);
      // Its own timeline's first frame is there before its constructor runs.
      std::vector<int> saved_path = p_.path_;
      p_.path_.clear();
      p_.InitInstance(*o->detached, 1);
      p_.pending_.clear();
      p_.path_ = saved_path;
    } else {
      o = New(c->builtin == Builtin::Array ? Object::Array : Object::Plain, c);
    }
  }
  o->cls = c;
  if (!c->IsBuiltin()) InitSlots(o, c->instance);
  o->constructed = true;
  RunInit(c, o, args);
  return o;
}

// Built-in classes go to NativeConstruct. A script class runs its iinit with the instance scope
// and itself as home.
void Runtime::RunInit(Class* c, Object* self, std::vector<Value>& args) {
  if (!c) return;
  if (c->IsBuiltin()) {
    NativeConstruct(c, args, self);
    return;
  }
  const InstanceInfo& ii = c->abc->instances[static_cast<size_t>(c->index)];
  Invoke(c->abc, static_cast<int>(ii.iinit), Value::Object_(self), args, c->instance.scope, c, nullptr);
}

// Flag bit 0x04 marks an interface, and a clear bit 0x01 makes the class dynamic. Instance traits
// start as a copy of a script super's table, so inherited slot numbers hold. The scope is the
// outer scope plus the class object.
Class* Runtime::NewClass(const AbcFile& f, uint32_t index, Class* super, const std::vector<Value>& scope) {
  if (index >= f.instances.size()) throw Abort{};
  const InstanceInfo& ii = f.instances[index];
  auto owned = std::make_unique<Class>();
  Class* c = owned.get();
  classes_.push_back(std::move(owned));
  Charge(static_cast<int64_t>(sizeof(Class)));
  c->name = f.NameOf(ii.name);
  c->super = super;
  c->abc = &f;
  c->index = static_cast<int>(index);
  c->is_interface = (ii.flags & 0x04) != 0;
  c->dynamic = (ii.flags & 0x01) == 0;
  // A script class inherits its super's builtin kind, so a subclass of Sprite is built as a
  // display object. Inert becomes Object.
  c->builtin = super ? super->builtin : Builtin::Object;
  if (c->builtin == Builtin::Inert) c->builtin = Builtin::Object;
  for (uint32_t i : ii.interfaces)
    if (Class* k = FindClass(f.NameOf(i))) c->interfaces.push_back(k);
  if (super && !super->IsBuiltin()) c->instance = super->instance;
  c->instance.scope = scope;
  c->object = New(Object::ClassObj, c);
  c->instance.scope.push_back(Value::Object_(c->object));
  c->instance.Add(f, ii.traits, c);
  // Inherited methods keep the scope of their own class.
  c->statics.abc = &f;
  c->statics.scope = c->instance.scope;
  c->statics.Add(f, f.classes[index].traits, c);
  InitSlots(c->object, c->statics);
  c->object->cls = c;
  // The match uses only the part of the name after the last dot, and a later entry overrides an
  // earlier one.
  for (const auto& [id, name] : p_.movie_->symbol_classes) {
    const size_t dot = name.rfind('.');
    if ((dot == std::string::npos ? name : name.substr(dot + 1)) == c->name) c->symbol = id;
  }
  // The class is registered before cinit, so static init can find it by name. emplace keeps any
  // class already registered under the same name.
  user_classes_.emplace(c->name, c);
  std::vector<Value> none;
  Invoke(&f, static_cast<int>(f.classes[index].cinit), Value::Object_(c->object), none, c->statics.scope, c, nullptr);
  return c;
}

// --- Running --------------------------------------------------------------------


Value Runtime::Invoke(const AbcFile* abc, int method, const Value& self, std::vector<Value>& args,
                      const std::vector<Value>& scope, Class* home, Object* callee) {
  (void)callee;
  // A missing method or body gives undefined. The Depth guard undoes the depth increment even when
  // an exception unwinds.
  if (!abc || method < 0 || static_cast<size_t>(method) >= abc->methods.size()) return Value{};
  const MethodInfo& mi = abc->methods[static_cast<size_t>(method)];
  if (mi.body < 0) return Value{};
  if (call_depth_ >= ScriptLimits::kMaxCallDepth) throw Abort{};
  struct Depth {
    int& d;
    explicit Depth(int& x) : d(x) { ++d; }
    ~Depth() { --d; }
  } depth(call_depth_);
  Frame_ f;
  f.abc = abc;
  f.body = &abc->bodies[static_cast<size_t>(mi.body)];
  f.outer = &scope;
  f.home = home;
  const size_t params = mi.param_count;
  // Local 0 is this, locals 1 to params hold the arguments, and local params+1 holds the rest or
  // arguments array.
  const size_t locals = std::max<size_t>(f.body->local_count, params + 2);
  if (locals > 65536 || f.body->max_stack > ScriptLimits::kMaxStack) throw Abort{};
  // The frame's locals are charged while it runs, whichever way it ends.
  struct Held {
    Runtime& rt;
    int64_t bytes;
    ~Held() { rt.heap_ -= bytes; }
  } held{*this, static_cast<int64_t>(locals * sizeof(Value))};
  Charge(held.bytes);
  f.locals.resize(locals);
  f.locals[0] = self;
  // Options cover the last parameters. With 2 params and 1 option, first_optional is 1. A call
  // with 1 argument fills local 2 with its default, and a call with none leaves local 1 undefined.
  const size_t first_optional = params - std::min(params, mi.options.size());
  for (size_t i = 0; i < params; ++i) {
    if (i < args.size()) {
      f.locals[i + 1] = args[i];
    } else if (i >= first_optional) {
      const MethodInfo::Option& o = mi.options[i - first_optional];
      f.locals[i + 1] = DefaultValue(*abc, o.index, o.kind, 0);
    }
  }
  if (mi.flags & MethodInfo::NeedRest) {
    std::vector<Value> rest;
    for (size_t i = params; i < args.size(); ++i) rest.push_back(args[i]);
    f.locals[params + 1] = Value::Object_(NewArray(std::move(rest)));
  } else if (mi.flags & MethodInfo::NeedArguments) {
    f.locals[params + 1] = Value::Object_(NewArray(args));
  }
  return Execute(f);
}

// Nothing runs once the pass budget is spent. The per-script budget and the call depth are reset,
// and Thrown and Abort are both swallowed, so the caller goes on to its next callback.
void Runtime::RunCallback(const Value& fn, const Value& self, std::vector<Value> args) {
  if (pass_budget_ <= 0) return;
  script_budget_ = ScriptLimits::kScriptBudget;
  call_depth_ = 0;
  try {
    Call(fn, self, args);
  } catch (Thrown&) {
  } catch (Abort&) {
  }
  call_depth_ = 0;
}

}  // namespace fw::swf::as3
