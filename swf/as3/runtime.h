// The ActionScript 3 machine of a player: runs the bytecode of a movie's DoABC
// records, makes its classes, constructs the document class and the timeline
// symbols SymbolClass links to classes, and runs the frame scripts they register,
// the listeners of frame and timer events and the timers on the movie's clock.
//
// Names are resolved by their local name: namespaces (packages, private,
// protected) are not told apart. Objects live as long as the machine (a player's
// run from its first frame); what they hold is charged to a heap with a limit.
// Every run is bounded like the ActionScript 1/2 machine's: a script that goes past
// its instruction budget, the stack, the call depth or the heap stops where it is,
// and the movie goes on. What the library does not offer (networking, sound,
// loaders, the drawing API...) answers quietly with nothing.
//
// Three parts: abc.cpp reads the bytecode, runtime.cpp is the machine with the
// core of the language, display.cpp binds the display API to the player's lists.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

#include "swf/as3/abc.h"
#include "swf/filters.h"
#include "swf/script.h"

class QRegularExpression;
class QRegularExpressionMatch;
class QString;

namespace fw::swf {
class Player;
struct Instance;
struct SpriteDef;
}  // namespace fw::swf

namespace fw::swf::as3 {

struct Object;
struct Class;
struct Traits;

struct Value {
  enum Type : uint8_t { Undef, Null, Bool, Num, Str, Obj };
  Type type = Undef;
  bool b = false;
  double n = 0;
  std::string s;
  Object* o = nullptr;

  static Value Number(double v) {
    Value x;
    x.type = Num;
    x.n = v;
    return x;
  }
  static Value Boolean(bool v) {
    Value x;
    x.type = Bool;
    x.b = v;
    return x;
  }
  static Value String(std::string v) {
    Value x;
    x.type = Str;
    x.s = std::move(v);
    return x;
  }
  static Value Object_(Object* v) {
    Value x;
    x.type = v ? Obj : Null;
    x.o = v;
    return x;
  }
  static Value NullValue() {
    Value x;
    x.type = Null;
    return x;
  }
  bool nullish() const { return type == Undef || type == Null; }
};

// One name of a class, a script or an activation: where its value lives.
struct TraitRef {
  uint8_t kind = Trait::Slot;  // Slot (also Const and Class), Method, or Getter/Setter as an accessor
  uint32_t slot = 0;           // Slot: index into Object::fixed
  int method = -1, getter = -1, setter = -1;
  uint8_t coerce = 0;  // Slot of type int 1, uint 2, Number 3, String 4, Boolean 5: what it stores
  const Traits* owner = nullptr;  // whose scope the methods run in
  Class* home = nullptr;          // the class a method belongs to (for super)
};

struct Traits {
  const AbcFile* abc = nullptr;
  std::unordered_map<std::string, TraitRef> names;
  uint32_t slot_count = 0;
  struct Default {
    uint32_t slot;
    uint32_t vindex;
    uint8_t vkind;
    uint32_t type_name;
  };
  std::vector<Default> defaults;
  std::vector<Value> scope;  // the scope chain the methods run with
  // Adds the traits of a trait list; explicit slot ids are kept.
  void Add(const AbcFile& f, const std::vector<Trait>& list, Class* home);
};

enum class Builtin : uint8_t {
  None,  // a class of the movie's own
  Object, Inert, Class, Function, Array, String, Number, Int, Uint, Boolean, Math, Error, Date,
  Dictionary, EventDispatcher, Event, Timer, ColorTransform, Transform, Point, Rectangle, Matrix,
  Filter, DisplayObject, Shape, Bitmap, StaticText, TextField, SimpleButton, Sprite, MovieClip, Stage,
  XML, RegExp,
};

struct Class {
  std::string name;  // local name
  Class* super = nullptr;
  Builtin builtin = Builtin::None;  // user classes: that of their nearest built-in base
  const AbcFile* abc = nullptr;
  int index = -1;  // instance and class info of a user class
  Traits instance;
  Traits statics;
  Object* object = nullptr;  // the class as a value
  bool dynamic = true;
  bool is_interface = false;
  std::vector<Class*> interfaces;
  int symbol = -1;  // the character SymbolClass links to this class
  bool IsBuiltin() const { return index < 0; }
  bool Extends(const Class* other) const;
  bool IsDisplay() const { return builtin >= Builtin::DisplayObject && builtin <= Builtin::Stage; }
};

struct Listener {
  std::string type;
  Value fn;
};

struct Object {
  enum Kind : uint8_t {
    Plain,
    Array,
    Function,    // a method of the bytecode with its scope
    Native,      // a function of the library, by name, with its receiver
    ClassObj,    // a class as a value
    Activation,  // locals of a method that captures them, catch scopes, script globals
    Display,     // a display object of the player's lists
  };
  explicit Object(Kind k) : kind(k) {}
  ~Object();
  Kind kind;
  Class* cls = nullptr;            // the class of an instance; ClassObj: the class it stands for
  const Traits* traits = nullptr;  // names with fixed places (fixed, methods, accessors)
  std::vector<Value> fixed;
  std::map<std::string, Value> props;  // dynamic properties
  std::vector<Value> items;            // Array elements
  // Function: the method, its scope chain, its bound receiver (a method taken as a value).
  const AbcFile* abc = nullptr;
  int method = -1;
  std::vector<Value> scope;
  Value self;
  Class* home = nullptr;
  bool bound = false;
  std::string name;  // Native: which function
  // Display: the player object, by its id (Instance::as3), where it was last seen,
  // and the object itself while it is on no list.
  uint32_t display = 0;
  Object* anchor = nullptr;  // the detached object whose list holds it; null: the stage
  std::vector<int> path;
  std::unique_ptr<Instance> detached;
  std::map<int, Value> frame_scripts;  // 0-based frame -> function
  int script_frame = -1;               // the frame whose script last ran
  bool constructed = false;
  std::vector<Listener> listeners;
  // Timer.
  double delay = 0, due = 0;
  int repeat = 0, count = 0;
  bool running = false;
  // setTimeout / setInterval: what to call, with what, and the id given out.
  Value callback;
  int timeout_id = 0;
};

class Runtime {
 public:
  explicit Runtime(Player& player);
  ~Runtime();
  Runtime(const Runtime&) = delete;
  Runtime& operator=(const Runtime&) = delete;

  // The first frame: loads the bytecode, runs the entry scripts, constructs the
  // document class and the classes of the symbols on the stage, runs frame scripts.
  void Start();
  // One frame period after the timelines moved on: timers, frame listeners, new
  // symbols and the frame scripts of timelines that entered a frame.
  void Frame();

  int64_t executed() const { return ScriptLimits::kPassBudget - pass_budget_; }
  bool loaded() const { return !files_.empty(); }

  // Runs a function as a script of its own (a listener, a frame script): errors it
  // throws stop it alone.
  void RunCallback(const Value& fn, const Value& self, std::vector<Value> args);

 private:
  friend struct Interp;
  struct Frame_ {
    const AbcFile* abc = nullptr;
    const MethodBody* body = nullptr;
    std::vector<Value> locals;
    std::vector<Value> stack;
    std::vector<Value> scopes;
    std::vector<bool> with;
    const std::vector<Value>* outer = nullptr;
    Class* home = nullptr;
  };
  struct Thrown {
    Value v;
  };
  struct Abort {};

  Player& p_;
  std::vector<std::unique_ptr<AbcFile>> files_;
  std::vector<std::unique_ptr<Object>> objects_;
  std::vector<std::unique_ptr<Class>> classes_;
  std::map<std::pair<const void*, int>, std::unique_ptr<Traits>> extra_traits_;  // activations, catch scopes
  std::unique_ptr<SpriteDef> empty_sprite_;
  struct ScriptRec {
    const AbcFile* abc;
    uint32_t index;
    Traits traits;
    Object* global = nullptr;
    int state = 0;  // 0 not run, 1 running, 2 done
  };
  std::vector<std::unique_ptr<ScriptRec>> scripts_;
  std::unordered_map<std::string, ScriptRec*> script_names_;    // global names -> their script
  std::unordered_map<std::string, Class*> user_classes_;       // by local name
  std::unordered_map<std::string, Class*> builtin_classes_;    // made when first used
  std::unordered_map<std::string, Class*> symbol_classes_;     // local name -> class, for linked symbols
  Object* builtins_ = nullptr;  // the global object of the library
  Object* stage_ = nullptr;
  Object* loader_info_ = nullptr;  // the movie's own: loaded from the start
  bool loaded_told_ = false;
  std::vector<Object*> displays_{nullptr};  // by Instance::as3
  std::vector<Object*> timers_;              // running Timer objects and pending timeouts
  std::vector<Object*> frame_listeners_;     // objects with enterFrame listeners
  int64_t heap_ = 0;
  int64_t pass_budget_ = ScriptLimits::kPassBudget;
  int64_t script_budget_ = 0;
  int call_depth_ = 0;
  int64_t ticks_ = 0;
  uint64_t random_ = 0x2545f4914f6cdd1dull;
  int next_timeout_ = 1;

  // Objects and values.
  Object* New(Object::Kind k, Class* cls = nullptr);
  void Charge(int64_t bytes);
  Value Str(std::string s);
  Object* NewArray(std::vector<Value> items = {});
  Object* NewFunction(const AbcFile* abc, int method, std::vector<Value> scope, Class* home);
  Object* NewNative(const std::string& name, const Value& self);
  Value DefaultValue(const AbcFile& f, uint32_t vindex, uint8_t vkind, uint32_t type_name);
  void InitSlots(Object* o, const Traits& t);
  Value Error(const std::string& cls, const std::string& message);
  [[noreturn]] void Throw(const std::string& cls, const std::string& message);

  // Conversions.
  double ToNumber(const Value& v);
  std::string ToString(const Value& v);
  static bool ToBoolean(const Value& v);
  Value ToPrimitive(const Value& v, bool prefer_string);
  static int32_t ToInt32(double d);
  static std::string NumberToString(double d);
  bool LooseEquals(const Value& a, const Value& b);
  static bool StrictEquals(const Value& a, const Value& b);
  // a < b: 1 true, 0 false, -1 undefined (NaN).
  int LessThan(const Value& a, const Value& b);
  Value Add(const Value& a, const Value& b);
  std::string TypeOf(const Value& v);
  Class* ClassOf(const Value& v);
  bool IsType(const Value& v, Class* c);
  Value Coerce(const Value& v, Class* c);

  // Names and properties.
  Class* FindClass(const std::string& name);
  Class* BuiltinClass(const std::string& name);
  Class* MakeBuiltin(const std::string& name, Builtin b, Class* super);
  Value GetGlobal(const std::string& name, bool* found);
  ScriptRec* ScriptFor(const std::string& name);
  void RunScript(ScriptRec& s);
  bool HasProperty(const Value& obj, const std::string& name);
  Value GetProperty(const Value& obj, const std::string& name);
  void SetProperty(const Value& obj, const std::string& name, const Value& v);
  bool DeleteProperty(const Value& obj, const std::string& name);
  Value CallProperty(const Value& obj, const std::string& name, std::vector<Value>& args);
  Value Call(const Value& fn, const Value& self, std::vector<Value>& args);
  Value Construct(const Value& cls, std::vector<Value>& args);
  Object* ConstructClass(Class* c, std::vector<Value>& args, Object* existing = nullptr);
  void RunInit(Class* c, Object* self, std::vector<Value>& args);
  Value Invoke(const AbcFile* abc, int method, const Value& self, std::vector<Value>& args,
               const std::vector<Value>& scope, Class* home, Object* callee);
  Value Execute(Frame_& f);
  Class* NewClass(const AbcFile& f, uint32_t index, Class* super, const std::vector<Value>& scope);
  bool IndexOf(const std::string& name, size_t& index);

  // The library (runtime.cpp: language; display.cpp: the player's objects).
  bool NativeGet(const Value& obj, const std::string& name, Value* out);
  bool NativeSet(const Value& obj, const std::string& name, const Value& v);
  bool NativeCall(const Value& obj, const std::string& name, std::vector<Value>& args, Value& out);
  Value NativeConstruct(Class* c, std::vector<Value>& args, Object* self);
  Value CallGlobalFunction(const std::string& name, std::vector<Value>& args, bool& found);
  bool StringMethod(const std::string& s, const std::string& name, std::vector<Value>& args, Value& out);
  bool ArrayMethod(Object* a, const std::string& name, std::vector<Value>& args, Value& out);
  bool MathMethod(const std::string& name, std::vector<Value>& args, Value& out);
  // Regular expressions (regexp.cpp).
  static bool IsRegExp(const Value& v);
  void InitRegExp(Object* self, std::vector<Value>& args);
  QRegularExpression CompileRegExp(const Value& re, bool* global);
  Value MatchArray(const QRegularExpressionMatch& m, const QString& text);
  void SpendMatch();
  bool RegExpMethod(Object* o, const std::string& name, std::vector<Value>& args, Value& out);
  // match, replace, search and split of `s` when their first argument is a RegExp.
  bool StringRegExp(const std::string& s, const std::string& name, std::vector<Value>& args, Value& out);
  bool EventMethod(Object* o, const std::string& name, std::vector<Value>& args, Value& out);
  void Dispatch(Object* target, const std::string& type, Object* event = nullptr);
  Object* NewEvent(const std::string& type, Class* cls = nullptr);
  double Random();

  // Display objects (display.cpp).
  Instance* InstanceOf(Object* o, int* nest = nullptr);
  Object* ObjectFor(Instance& inst, Object* anchor, const std::vector<int>& path);
  Object* MakeDisplay(Instance& inst, Object* anchor, const std::vector<int>& path, bool run_constructor);
  Class* DisplayClassFor(const Instance& inst);
  bool DisplayGet(Object* o, const std::string& name, Value* out);
  bool DisplaySet(Object* o, const std::string& name, const Value& v);
  bool DisplayCall(Object* o, const std::string& name, std::vector<Value>& args, Value& out);
  Object* ParentOf(Object* o);
  Object* ChildByName(Object* o, const std::string& name);
  Object* ChildAt(Object* o, size_t index);
  void AddChild(Object* parent, Object* child, int index);
  void RemoveChild(Object* parent, Object* child);
  void GotoFrame(Object* o, const Value& frame, bool play);
  void ConstructNew();
  void RunFrameScripts();
  void FireTimers();
  void ClearFresh(Instance& inst, int nest);
  void CollectLinked(Instance& inst, std::vector<int>& path, std::vector<std::vector<int>>& out, int nest);
  Value ColorTransformOf(const Instance& inst);
  // A filter object of the library as the player draws it, and back; nothing for
  // what is no filter.
  std::optional<Filter> FilterOf(const Value& v);
  Value FilterObject(const Filter& f);
  double ClockMs() const;
};

}  // namespace fw::swf::as3
