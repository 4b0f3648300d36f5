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

#include <QPointF>
#include <QTransform>

namespace fw::swf {

class Player;
struct Instance;
struct Character;
struct EditTextDef;
struct FillStyle;
struct ScriptDrawing;

// The action codes of ActionScript 1/2 bytecode. Codes from 0x80 carry a payload.
enum class ActionCode : uint8_t {
  End = 0x00,
  // SWF 3: timeline control.
  NextFrame = 0x04, PrevFrame = 0x05, Play = 0x06, Stop = 0x07, ToggleQuality = 0x08, StopSounds = 0x09,
  GotoFrame = 0x81, GetURL = 0x83, WaitForFrame = 0x8a, SetTarget = 0x8b, GotoLabel = 0x8c,
  // SWF 4: the stack machine.
  Add = 0x0a, Subtract = 0x0b, Multiply = 0x0c, Divide = 0x0d, Equals = 0x0e, Less = 0x0f, And = 0x10, Or = 0x11,
  Not = 0x12, StringEquals = 0x13, StringLength = 0x14, StringExtract = 0x15, Pop = 0x17, ToInteger = 0x18,
  GetVariable = 0x1c, SetVariable = 0x1d, SetTarget2 = 0x20, StringAdd = 0x21, GetProperty = 0x22,
  SetProperty = 0x23, CloneSprite = 0x24, RemoveSprite = 0x25, Trace = 0x26, StartDrag = 0x27, EndDrag = 0x28,
  StringLess = 0x29, RandomNumber = 0x30, MBStringLength = 0x31, CharToAscii = 0x32, AsciiToChar = 0x33,
  GetTime = 0x34, MBStringExtract = 0x35, MBCharToAscii = 0x36, MBAsciiToChar = 0x37, Push = 0x96, Jump = 0x99,
  GetURL2 = 0x9a, If = 0x9d, Call = 0x9e, GotoFrame2 = 0x9f, WaitForFrame2 = 0x8d,
  // SWF 5: objects and functions.
  Delete = 0x3a, Delete2 = 0x3b, DefineLocal = 0x3c, CallFunction = 0x3d, Return = 0x3e, Modulo = 0x3f,
  NewObject = 0x40, DefineLocal2 = 0x41, InitArray = 0x42, InitObject = 0x43, TypeOf = 0x44, TargetPath = 0x45,
  Enumerate = 0x46, Add2 = 0x47, Less2 = 0x48, Equals2 = 0x49, ToNumber = 0x4a, ToString = 0x4b,
  PushDuplicate = 0x4c, StackSwap = 0x4d, GetMember = 0x4e, SetMember = 0x4f, Increment = 0x50, Decrement = 0x51,
  CallMethod = 0x52, NewMethod = 0x53, BitAnd = 0x60, BitOr = 0x61, BitXor = 0x62, BitLShift = 0x63,
  BitRShift = 0x64, BitURShift = 0x65, StoreRegister = 0x87, ConstantPool = 0x88, DefineFunction = 0x9b,
  With = 0x94,
  // SWF 6 and 7.
  InstanceOf = 0x54, Enumerate2 = 0x55, StrictEquals = 0x66, Greater = 0x67, StringGreater = 0x68,
  Extends = 0x69, CastOp = 0x2b, ImplementsOp = 0x2c, Throw = 0x2a, DefineFunction2 = 0x8e, Try = 0x8f,
};

class ScriptMachine {
 public:
  explicit ScriptMachine(Player& player);
  ~ScriptMachine();
  ScriptMachine(const ScriptMachine&) = delete;
  ScriptMachine& operator=(const ScriptMachine&) = delete;

  // Runs one DoAction block with the timeline at `path` as its target.
  void RunFrameScript(const std::vector<int>& path, const std::vector<uint8_t>& code);
  // Sends a clip event (ClipEvent bits) to the clip at `path`: its onClipEvent
  // handlers, then its handler function (onLoad, onEnterFrame, ...).
  void RunEvent(const std::vector<int>& path, uint32_t event);
  // Calls the setInterval and setTimeout functions that are due on the movie's clock.
  void RunIntervals();
  bool spent() const { return pass_budget_ <= 0; }
  int64_t executed() const { return ScriptLimits::kPassBudget - pass_budget_; }

  // Variables by name or path as a script would read and write them, seen from the
  // timeline at `path` (text fields use these for their bound variables).
  Value GetVariableAt(const std::vector<int>& path, const std::string& name);
  void SetVariableAt(const std::vector<int>& path, const std::string& name, const Value& v);
  std::string ToString(const Value& v);

 private:
  struct Context;
  Player& p_;
  std::vector<std::weak_ptr<ScriptDrawing>> dirty_;  // drawings to remake when the scripts are done
  bool thrown_ = false;  // a Throw looks for its Try
  Value thrown_value_;
  int version_;
  int64_t pass_budget_ = ScriptLimits::kPassBudget;
  int64_t script_budget_ = 0;
  bool abort_ = false;
  int call_depth_ = 0;

  using Op = ActionCode;

  Value Execute(Context& c);
  // Runs one action with its payload `a`; false when the script stops there.
  bool Step(Context& c, Op op, Reader& a);
  // The families of actions, as the format groups them.
  bool StackAction(Context& c, Op op, Reader& a);
  bool TimelineAction(Context& c, Op op, Reader& a);
  bool ArithmeticAction(Context& c, Op op);
  void CompareAction(Context& c, Op op);
  bool StringAction(Context& c, Op op);
  bool FlowAction(Context& c, Op op, Reader& a);
  bool VariableAction(Context& c, Op op);
  void ClipAction(Context& c, Op op);
  void PlayerAction(Context& c, Op op);
  bool ObjectAction(Context& c, Op op);
  bool FunctionAction(Context& c, Op op, Reader& a);

  // The stack of the running script.
  Value Pop(Context& c);
  void Push(Context& c, Value v);
  void PushBool(Context& c, bool b);
  std::vector<Value> PopArgs(Context& c);  // a count, then that many values
  bool Jump(Context& c, int offset);       // relative to the next action
  bool Equal(Value x, Value y, bool strict);

  // Conversions.
  double ToNumber(const Value& v);
  bool ToBoolean(const Value& v);
  Value ToPrimitive(const Value& v);
  std::string Key(const std::string& name) const;
  bool SameName(const std::string& a, const std::string& b) const;
  bool Charge(size_t bytes);

  void BeginScript();
  bool Catch(Context& c);  // a thrown value: true when a Try of this script takes it

  // Clips.
  Instance* ClipAt(const std::vector<int>& path);
  // Places a new object on `parent`'s list at a script depth, as scripts make clips.
  Instance* PlaceClip(const std::vector<int>& parent, int depth, const Character* def, int character,
                      const std::string& name, std::vector<int>& out);
  Instance* PlaceClip(const std::vector<int>& parent, int depth, Instance inst, std::vector<int>& out,
                      bool caller_constructs);
  void StartClip(const std::vector<int>& path, const Value& init);
  Value AttachMovie(const std::vector<int>& parent, std::vector<Value>& args);
  Value ClipMethod(int id, const std::vector<int>& clip, std::vector<Value>& args);
  Value DrawingMethod(int id, const std::vector<int>& clip, std::vector<Value>& args);
  Value ColorMethod(int id, const ObjectPtr& color, std::vector<Value>& args);
  bool GradientArg(std::vector<Value>& args, FillStyle& f);
  EditTextDef* ScriptField(const std::vector<int>& path);  // a field made by createTextField
  Value TimerFunction(int id, std::vector<Value>& args);
  Value LoaderMethod(int id, const Value& loader, std::vector<Value>& args);
  // flash.geom: a clip's colour transform or matrix as an object, and back.
  Value TransformValue(int kind, const std::vector<int>& path);
  void ApplyTransform(const std::vector<int>& path, const Value& v);
  // From the clip's space to the stage's, through every clip above it and the root.
  QTransform WorldMatrix(const std::vector<int>& path);
  ObjectPtr Hidden(const char* name, uint8_t kind);  // the player's own records among the globals
  Value ClipValue(const std::vector<int>& path);
  bool ClipPath(const Value& v, std::vector<int>& out);
  bool ResolveTarget(const std::string& target, const std::vector<int>& base, std::vector<int>& out);
  bool ChildByName(const std::vector<int>& parent, const std::string& name, std::vector<int>& out);
  ObjectPtr VarsOf(const std::vector<int>& path, bool create);
  Value GetProperty(const std::vector<int>& path, int index);
  void SetProperty(const std::vector<int>& path, int index, const Value& v);
  void Goto(const std::vector<int>& path, const Value& frame, bool play, int bias);
  void GotoFrame(const std::vector<int>& path, int frame);
  void RemoveClip(const std::vector<int>& path);
  // A copy of the clip at `path` beside it, at script depth `depth`.
  bool DuplicateClip(const std::vector<int>& path, const std::string& name, int depth, std::vector<int>& out,
                     bool caller_constructs);

  // The movie's clock in milliseconds, and its repeatable random numbers in [0, 1).
  double Timer() const;
  double Random();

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
