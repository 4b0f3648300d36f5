// The values and objects of ActionScript 1/2 as the player's script machine keeps
// them. Objects are shared by reference, as in the language; a player deep-copies
// them (ObjectCloner) where it keeps a snapshot of its state.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace fw::swf {

// Scripts place their clips above the timeline's: script depth d is display depth
// d + kScriptDepths, and script depths run from -kScriptDepths.
constexpr int kScriptDepths = 16384;

struct ScriptObject;
using ObjectPtr = std::shared_ptr<ScriptObject>;

struct Value {
  enum Type : uint8_t { Undefined, Null, Bool, Number, String, Object };
  Type type = Undefined;
  bool b = false;
  double n = 0;
  std::string s;
  ObjectPtr o;

  static Value Num(double v) {
    Value x;
    x.type = Number;
    x.n = v;
    return x;
  }
  static Value Boolean(bool v) {
    Value x;
    x.type = Bool;
    x.b = v;
    return x;
  }
  static Value Str(std::string v) {
    Value x;
    x.type = String;
    x.s = std::move(v);
    return x;
  }
  static Value Obj(ObjectPtr v) {
    Value x;
    x.type = v ? Object : Null;
    x.o = std::move(v);
    return x;
  }
  static Value NullValue() {
    Value x;
    x.type = Null;
    return x;
  }
};

// What scripts may use, the same for the ActionScript 1/2 and the ActionScript 3
// machine: a script that reaches one of these stops where it is, and the movie goes on.
struct ScriptLimits {
  static constexpr int64_t kScriptBudget = 200'000;  // instructions of one script
  static constexpr int64_t kPassBudget = 1'000'000;  // instructions of all scripts of one frame
  static constexpr size_t kMaxStack = 10'000;        // values on one script's stack
  static constexpr int kMaxCallDepth = 64;           // nested calls
  static constexpr size_t kMaxString = size_t{1} << 20;
  static constexpr size_t kMaxArray = size_t{1} << 20;
  static constexpr int64_t kHeapBytes = int64_t{64} << 20;  // all objects of one player
};

// What all objects of one player may hold at once. Objects charge their properties
// here and give the charge back when they go; past the limit nothing more is stored
// and the script that asked stops.
struct ScriptHeap {
  int64_t bytes = 0;
  int64_t limit = ScriptLimits::kHeapBytes;
  bool full() const { return bytes > limit; }
};

struct ScriptObject {
  enum Kind : uint8_t {
    Plain,
    Array,
    Function,  // a DefineFunction / DefineFunction2 body
    Clip,      // a display object, by its path of depths from the root
    Native,    // a function of the player (Math.floor, Array.push, ...)
  };
  ScriptObject(Kind k, std::shared_ptr<ScriptHeap> h) : kind(k), heap(std::move(h)) {}
  ~ScriptObject() {
    if (heap) heap->bytes -= charged;
  }
  ScriptObject(const ScriptObject&) = delete;
  ScriptObject& operator=(const ScriptObject&) = delete;

  Kind kind;
  std::shared_ptr<ScriptHeap> heap;
  int64_t charged = 0;
  std::map<std::string, Value> props;  // keys as the movie's version compares them
  std::vector<Value> items;            // Array elements

  // Function.
  const std::vector<uint8_t>* code = nullptr;  // the movie's bytecode; the movie outlives the player
  size_t begin = 0, end = 0;
  std::vector<std::pair<int, std::string>> params;  // register (0: none) and name
  int registers = 0;
  uint16_t flags = 0;  // DefineFunction2 preload and suppress flags
  bool v2 = false;
  std::shared_ptr<const std::vector<std::string>> pool;
  std::vector<int> scope_clip;  // the timeline the function was defined on
  ObjectPtr closure;            // the activation it was defined in, if any

  // Clip.
  std::vector<int> path;

  // Native: which function, and the object it is a method of.
  int native = 0;
  ObjectPtr self;

  // Charges `n` bytes; false when the heap is full.
  bool Charge(int64_t n) {
    if (!heap) return true;
    heap->bytes += n;
    charged += n;
    return !heap->full();
  }
};

// Deep copies of objects with their sharing kept: an object reached twice through
// one cloner is copied once.
class ObjectCloner {
 public:
  ObjectPtr Clone(const ObjectPtr& o);

 private:
  std::map<const ScriptObject*, ObjectPtr> done_;
};

}  // namespace fw::swf
