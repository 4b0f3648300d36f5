// The script machine: runs ActionScript 1/2 bytecode (DoAction records) against a
// player's display lists. A stack machine with the constant pool, registers,
// variables on timelines and objects, functions, and the timeline control a movie
// uses to decide what plays. Every run is bounded: a script that goes past its
// instruction budget, the stack, the call depth or the memory of its objects stops
// where it is, and the movie goes on.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "swf/reader.h"
#include "swf/script.h"

namespace fw::swf {

class Player;
struct Instance;

class ScriptMachine {
 public:
  // Instructions one script may run, and all scripts of one pass together.
  static constexpr int64_t kScriptBudget = 200'000;
  static constexpr int64_t kPassBudget = 1'000'000;

  explicit ScriptMachine(Player& player);
  ~ScriptMachine();

  // Runs one DoAction block with the timeline at `path` as its target.
  void RunFrameScript(const std::vector<int>& path, const std::vector<uint8_t>& code);
  bool spent() const { return pass_budget_ <= 0; }
  int64_t executed() const { return kPassBudget - pass_budget_; }

  // Variables by name or path as a script would read and write them, seen from the
  // timeline at `path` (text fields use these for their bound variables).
  Value GetVariableAt(const std::vector<int>& path, const std::string& name);
  void SetVariableAt(const std::vector<int>& path, const std::string& name, const Value& v);
  std::string ToString(const Value& v);

 private:
  struct Context;
  Player& p_;
  int version_;
  int64_t pass_budget_ = kPassBudget;
  int64_t script_budget_ = 0;
  bool abort_ = false;
  int call_depth_ = 0;

  Value Execute(Context& c);
  // Returns false when the instruction asks the script to stop.
  bool Step(Context& c, uint8_t op, Reader& a, size_t next, Reader& r, std::vector<Value>& stack);

  // Conversions.
  double ToNumber(const Value& v);
  bool ToBoolean(const Value& v);
  Value ToPrimitive(const Value& v);
  std::string Key(const std::string& name) const;
  bool SameName(const std::string& a, const std::string& b) const;
  bool Charge(size_t bytes);

  // Clips.
  Instance* ClipAt(const std::vector<int>& path);
  Value ClipValue(const std::vector<int>& path);
  bool ClipPath(const Value& v, std::vector<int>& out);
  bool ResolveTarget(const std::string& target, const std::vector<int>& base, std::vector<int>& out);
  bool ChildByName(const std::vector<int>& parent, const std::string& name, std::vector<int>& out);
  ObjectPtr VarsOf(const std::vector<int>& path, bool create);
  Value GetProperty(const std::vector<int>& path, int index);
  void SetProperty(const std::vector<int>& path, int index, const Value& v);
  void Goto(const std::vector<int>& path, const Value& frame, bool play, int bias);
  void GotoFrame(const std::vector<int>& path, int frame);

  // Variables and members.
  Value GetVariable(Context& c, const std::string& name);
  void SetVariable(Context& c, const std::string& name, const Value& v);
  Value LookUp(Context& c, const std::string& name);
  Value GetMember(const Value& obj, const std::string& name);
  void SetMember(const Value& obj, const std::string& name, const Value& v);
  ObjectPtr Globals();
  ObjectPtr NewObject(uint8_t kind);
  Value Native(int id, const ObjectPtr& self = nullptr);

  // Calls.
  Value Call(const Value& fn, const Value& self, std::vector<Value> args);
  Value CallNative(int id, const Value& self, std::vector<Value>& args);
  Value Construct(const Value& fn, std::vector<Value> args);
  void CallFrame(Context& c, const Value& frame);
};

}  // namespace fw::swf
