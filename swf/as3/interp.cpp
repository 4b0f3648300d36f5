// The instruction loop of the ActionScript 3 machine.
#include <cmath>
#include <string_view>

#include "swf/as3/runtime.h"
#include "swf/player.h"

namespace fw::swf::as3 {

using namespace std::string_view_literals;

namespace {

// Runs one method body's bytecode on the frame's operand stack, scope stack and locals. Code is a
// cursor over the bytes: it reads single bytes, variable-length u30 values and signed 24-bit
// offsets, and on running past the end it sets a shared bad flag and returns 0 instead of
// throwing, so Execute checks that flag after each instruction. Small lambdas guard every stack,
// local, multiname and slot access and raise Abort when a bound is broken, which ends the script
// outright. Script Thrown values are caught around the whole instruction loop, matched against the
// body's exception table by the offset of the instruction that threw, and resumed at the handler;
// values no handler takes propagate to the caller.
class Code {
 public:
  explicit Code(const std::vector<uint8_t>& c) : c_(c) {}
  size_t pc = 0;
  bool more() const { return pc < c_.size(); }
  uint8_t u8(bool& bad) {
    if (pc >= c_.size()) {
      bad = true;
      return 0;
    }
    return c_[pc++];
  }
  // Seven bits per byte, low group first, continuing while the high bit is set, for at most five
  // bytes. For example, 0x96 0x01 gives 0x16 | (1 << 7) = 150.
  uint32_t u30(bool& bad) {
    uint32_t v = 0;
    for (int i = 0; i < 5; ++i) {
      const uint8_t b = u8(bad);
      v |= static_cast<uint32_t>(b & 0x7f) << (7 * i);
      if (!(b & 0x80)) break;
    }
    return v;
  }
  // Three bytes, little-endian, sign-extended from bit 23. For example, ff ff ff gives -1 and 10
  // 00 00 gives 16.
  int32_t s24(bool& bad) {
    uint32_t v = u8(bad);
    v |= static_cast<uint32_t>(u8(bad)) << 8;
    v |= static_cast<uint32_t>(u8(bad)) << 16;
    if (v & 0x800000) v |= 0xff000000u;
    return static_cast<int32_t>(v);
  }
  size_t size() const { return c_.size(); }

 private:
  // A reference, so the method body's code must outlive this cursor.
  const std::vector<uint8_t>& c_;
};

}  // namespace

Value Runtime::Execute(Frame_& f) {
  const AbcFile& abc = *f.abc;
  const MethodBody& body = *f.body;
  Code code(body.code);
  bool bad = false;
  auto& stack = f.stack;
  auto& scopes = f.scopes;
  // The reservation is capped by kMaxStack, the same limit that push enforces.
  stack.reserve(std::min<size_t>(body.max_stack + 1, ScriptLimits::kMaxStack));

  // Abort is not caught by the script's own handlers below, only by the runtime's callers.
  auto fail = [&]() { throw Abort{}; };
  auto pop = [&]() -> Value {
    if (stack.empty()) fail();
    Value v = std::move(stack.back());
    stack.pop_back();
    return v;
  };
  auto push = [&](Value v) {
    if (stack.size() >= ScriptLimits::kMaxStack) fail();
    stack.push_back(std::move(v));
  };
  auto top = [&]() -> Value& {
    if (stack.empty()) fail();
    return stack.back();
  };
  auto local = [&](uint32_t i) -> Value& {
    if (i >= f.locals.size()) fail();
    return f.locals[i];
  };
  // The top n values are taken in push order, so a[0] is the deepest. For example, the stack [fn,
  // self, 1, 2] with n 2 gives a = {1, 2} and leaves [fn, self].
  auto args_of = [&](uint32_t n) {
    if (n > stack.size()) fail();
    std::vector<Value> a(std::make_move_iterator(stack.end() - n), std::make_move_iterator(stack.end()));
    stack.resize(stack.size() - n);
    return a;
  };
  auto mname = [&](uint32_t i) -> const Multiname& {
    // Index 0 has no entry in the multiname table, so it aborts along with indexes past the end.
    if (i == 0 || i >= abc.multinames.size()) fail();
    return abc.multinames[i];
  };
  // The name of a multiname operand, with its run-time parts taken off the stack.
  auto name_of = [&](uint32_t i, Value* key = nullptr) -> std::string {
    const Multiname& m = mname(i);
    std::string n;
    if (m.RuntimeName()) {
      Value v = pop();
      if (key) *key = v;
      n = v.type == Value::Obj && v.o->cls && v.o->cls->name == "QName"sv ? ToString(v) : ToString(v);
    } else {
      n = abc.NameOf(i);
    }
    if (m.RuntimeNs()) pop();
    return n;
  };
  // Outer scopes come first and local scopes after them; new functions and classes capture this
  // copy.
  auto all_scopes = [&]() {
    std::vector<Value> s = *f.outer;
    s.insert(s.end(), scopes.begin(), scopes.end());
    return s;
  };
  // Local scopes are searched innermost first, and a with scope is taken whatever its properties.
  // Outer scopes follow, then the script defining the name, which is run first. The builtins
  // object is the last resort, so the search always yields an object.
  auto find = [&](const std::string& n, bool strict) -> Value {
    for (size_t i = scopes.size(); i-- > 0;)
      if (f.with[i] || HasProperty(scopes[i], n)) return scopes[i];
    for (size_t i = f.outer->size(); i-- > 0;)
      if (HasProperty((*f.outer)[i], n)) return (*f.outer)[i];
    if (ScriptRec* s = ScriptFor(n)) {
      RunScript(*s);
      if (s->global) return Value::Object_(s->global);
    }
    (void)strict;
    return Value::Object_(builtins_);
  };
  // The global is the first outer scope, then the first local scope, then the builtins.
  auto global_scope = [&]() -> Value {
    if (!f.outer->empty()) return (*f.outer)[0];
    if (!scopes.empty()) return scopes[0];
    return Value::Object_(builtins_);
  };
  // Slot ids count from 1, so id 0 and ids past the fixed slots abort.
  auto slot = [&](const Value& obj, uint32_t id) -> Value& {
    if (obj.type != Value::Obj || id == 0 || id > obj.o->fixed.size()) fail();
    return obj.o->fixed[id - 1];
  };
  auto num = [&](const Value& v) { return v.type == Value::Num ? v.n : ToNumber(v); };
  auto i32 = [&](const Value& v) { return ToInt32(num(v)); };
  // The offset is read even when the branch is not taken, so pc always passes the operand. The
  // target is relative to the end of the operand: with the operand at 10 to 12 and off -5, pc goes
  // to 8. A target equal to the code size ends the method with undefined.
  auto branch = [&](bool take) {
    const int32_t off = code.s24(bad);
    if (!take) return;
    const int64_t to = static_cast<int64_t>(code.pc) + off;
    if (to < 0 || to > static_cast<int64_t>(code.size())) fail();
    code.pc = static_cast<size_t>(to);
  };
  auto super_class = [&]() -> Class* { return f.home ? f.home->super : nullptr; };
  // Only a script-defined superclass has traits to find; a builtin superclass gives null, and
  // callers fall back to plain property access.
  auto super_trait = [&](const std::string& n) -> const TraitRef* {
    Class* s = super_class();
    if (!s || s->IsBuiltin()) return nullptr;
    auto it = s->instance.names.find(n);
    return it == s->instance.names.end() ? nullptr : &it->second;
  };

  // The outer loop re-enters the try after a handler takes a throw.
  for (;;) {
    size_t at = code.pc;
    try {
      while (true) {
        // Each instruction costs one unit from both the per-script and the per-pass budget.
        if (--script_budget_ < 0 || --pass_budget_ < 0) fail();
        at = code.pc;
        if (!code.more()) return Value{};
        const uint8_t op = code.u8(bad);
        switch (op) {
          case 0x01:  // bkpt
          case 0x02:  // nop
          case 0x09:  // label
          case 0xf3:  // timestamp
            break;
          case 0x03: throw Thrown{pop()};
          case 0x04: {  // getsuper
            const std::string n = name_of(code.u30(bad));
            Value obj = pop();
            const TraitRef* t = super_trait(n);
            // A getter on the superclass runs with obj as this; anything else is a plain property
            // read.
            if (t && t->kind == Trait::Getter && t->getter >= 0) {
              std::vector<Value> none;
              push(Invoke(t->owner->abc, t->getter, obj, none, t->owner->scope, t->home, nullptr));
            } else {
              push(GetProperty(obj, n));
            }
            break;
          }
          case 0x05: {  // setsuper
            Value v = pop();
            const std::string n = name_of(code.u30(bad));
            Value obj = pop();
            const TraitRef* t = super_trait(n);
            if (t && t->kind == Trait::Getter && t->setter >= 0) {
              std::vector<Value> a{v};
              Invoke(t->owner->abc, t->setter, obj, a, t->owner->scope, t->home, nullptr);
            } else {
              SetProperty(obj, n, v);
            }
            break;
          }
          case 0x06: code.u30(bad); break;  // dxns
          case 0x07: pop(); break;          // dxnslate
          case 0x08: local(code.u30(bad)) = Value{}; break;
          // LessThan gives 1 for true and 0 for false. The "not" branches fire on any other result
          // as well, so a comparison that is neither true nor false branches here, and the plain
          // forms below skip it.
          case 0x0c: {  // ifnlt
            Value b = pop(), a = pop();
            branch(LessThan(a, b) != 1);
            break;
          }
          case 0x0d: {  // ifnle
            Value b = pop(), a = pop();
            branch(LessThan(b, a) != 0);
            break;
          }
          case 0x0e: {  // ifngt
            Value b = pop(), a = pop();
            branch(LessThan(b, a) != 1);
            break;
          }
          case 0x0f: {  // ifnge
            Value b = pop(), a = pop();
            branch(LessThan(a, b) != 0);
            break;
          }
          case 0x10: branch(true); break;
          case 0x11: branch(ToBoolean(pop())); break;
          case 0x12: branch(!ToBoolean(pop())); break;
          case 0x13: {
            Value b = pop(), a = pop();
            branch(LooseEquals(a, b));
            break;
          }
          case 0x14: {
            Value b = pop(), a = pop();
            branch(!LooseEquals(a, b));
            break;
          }
          case 0x15: {
            Value b = pop(), a = pop();
            branch(LessThan(a, b) == 1);
            break;
          }
          case 0x16: {
            Value b = pop(), a = pop();
            branch(LessThan(b, a) == 0);
            break;
          }
          case 0x17: {
            Value b = pop(), a = pop();
            branch(LessThan(b, a) == 1);
            break;
          }
          case 0x18: {
            Value b = pop(), a = pop();
            branch(LessThan(a, b) == 0);
            break;
          }
          case 0x19: {
            Value b = pop(), a = pop();
            branch(StrictEquals(a, b));
            break;
          }
          case 0x1a: {
            Value b = pop(), a = pop();
            branch(!StrictEquals(a, b));
            break;
          }
          // Every case offset is read so that pc passes the whole table. A negative or
          // out-of-range index uses the default. For example, with n 2 there are three cases and
          // index 1 picks the second.
          case 0x1b: {  // lookupswitch: offsets from the instruction itself
            const int32_t def = code.s24(bad);
            const uint32_t n = code.u30(bad);
            if (n > 65535) fail();
            const int32_t index = i32(pop());
            int32_t off = def;
            for (uint32_t i = 0; i <= n; ++i) {
              const int32_t o = code.s24(bad);
              if (index >= 0 && static_cast<uint32_t>(index) == i) off = o;
            }
            const int64_t to = static_cast<int64_t>(at) + off;
            if (bad || to < 0 || to > static_cast<int64_t>(code.size())) fail();
            code.pc = static_cast<size_t>(to);
            break;
          }
          // A with flag is kept alongside each scope, which lets find take with scopes
          // unconditionally; the depth is capped at 1024.
          case 0x1c:  // pushwith
          case 0x30: {  // pushscope
            Value v = pop();
            if (v.nullish()) Throw("TypeError", "Cannot access a property or method of a null object reference.");
            if (scopes.size() >= 1024) fail();
            scopes.push_back(v);
            f.with.push_back(op == 0x1c);
            break;
          }
          case 0x1d:
            if (scopes.empty()) fail();
            scopes.pop_back();
            f.with.pop_back();
            break;
          case 0x1e:    // nextname
          case 0x23: {  // nextvalue
            const int32_t index = i32(pop());
            Value obj = pop();
            Value out;
            // The index counts from 1, with array items first and then properties in map order.
            // For example, an array of two items with one property "k" gives "k" for index 3.
            if (obj.type == Value::Obj && index > 0) {
              Object* o = obj.o;
              size_t i = static_cast<size_t>(index - 1);
              if (o->kind == Object::Array && i < o->items.size()) {
                out = op == 0x1e ? Value::String(NumberToString(static_cast<double>(i))) : o->items[i];
              } else {
                if (o->kind == Object::Array) i -= o->items.size();
                auto it = o->props.begin();
                for (size_t k = 0; k < i && it != o->props.end(); ++k) ++it;
                if (it != o->props.end()) out = op == 0x1e ? Value::String(it->first) : it->second;
              }
            }
            push(out);
            break;
          }
          case 0x1f:    // hasnext
          case 0x32: {  // hasnext2
            Value* objp;
            Value* idxp;
            Value obj_tmp, idx_tmp;
            uint32_t oreg = 0, ireg = 0;
            if (op == 0x32) {
              oreg = code.u30(bad);
              ireg = code.u30(bad);
              objp = &local(oreg);
              idxp = &local(ireg);
            } else {
              idx_tmp = pop();
              obj_tmp = pop();
              objp = &obj_tmp;
              idxp = &idx_tmp;
            }
            int32_t index = i32(*idxp);
            size_t count = 0;
            if (objp->type == Value::Obj) {
              Object* o = objp->o;
              count = o->props.size() + (o->kind == Object::Array ? o->items.size() : 0);
            }
            // The index simply counts up to the number of items plus properties: with a count of
            // 2, index 0 gives 1, 1 gives 2 and 2 gives 0, which ends the loop. hasnext2 writes
            // the index back and nulls the object register at the end.
            const int32_t next = index >= 0 && static_cast<size_t>(index) < count ? index + 1 : 0;
            if (op == 0x32) {
              *idxp = Value::Number(next);
              if (next == 0) *objp = Value::NullValue();
              push(Value::Boolean(next != 0));
            } else {
              push(Value::Number(next));
            }
            break;
          }
          case 0x20: push(Value::NullValue()); break;
          case 0x21: push(Value{}); break;
          // pushbyte sign-extends, so 0xff pushes -1; pushshort keeps the low 16 bits, so 65535
          // pushes -1.
          case 0x24: push(Value::Number(static_cast<int8_t>(code.u8(bad)))); break;
          case 0x25: push(Value::Number(static_cast<int16_t>(code.u30(bad)))); break;
          case 0x26: push(Value::Boolean(true)); break;
          case 0x27: push(Value::Boolean(false)); break;
          case 0x28: push(Value::Number(std::nan(""))); break;
          case 0x29: pop(); break;
          case 0x2a: push(Value(top())); break;
          case 0x2b: {
            Value b = pop(), a = pop();
            push(b);
            push(a);
            break;
          }
          case 0x2c: {
            const uint32_t i = code.u30(bad);
            push(Value::String(abc.String(i)));
            break;
          }
          case 0x2d: {
            const uint32_t i = code.u30(bad);
            // Constant indexes past the pool push 0 instead of aborting.
            push(Value::Number(i < abc.ints.size() ? abc.ints[i] : 0));
            break;
          }
          case 0x2e: {
            const uint32_t i = code.u30(bad);
            push(Value::Number(i < abc.uints.size() ? abc.uints[i] : 0));
            break;
          }
          case 0x2f: {
            const uint32_t i = code.u30(bad);
            push(Value::Number(i < abc.doubles.size() ? abc.doubles[i] : 0));
            break;
          }
          case 0x31: {  // pushnamespace
            const uint32_t i = code.u30(bad);
            push(Value::String(i < abc.namespaces.size() ? abc.String(abc.namespaces[i].name) : std::string()));
            break;
          }
          case 0x40: {  // newfunction
            const uint32_t m = code.u30(bad);
            push(Value::Object_(NewFunction(&abc, static_cast<int>(m), all_scopes(), f.home)));
            break;
          }
          case 0x41: {  // call
            std::vector<Value> a = args_of(code.u30(bad));
            Value self = pop();
            Value fn = pop();
            push(Call(fn, self, a));
            break;
          }
          case 0x42: {  // construct
            std::vector<Value> a = args_of(code.u30(bad));
            Value c = pop();
            push(Construct(c, a));
            break;
          }
          case 0x43:    // callmethod
          case 0x44: {  // callstatic
            // callstatic invokes the method by index with this as given and an empty captured
            // scope chain.
            const uint32_t m = code.u30(bad);
            std::vector<Value> a = args_of(code.u30(bad));
            Value self = pop();
            if (op == 0x44) {
              std::vector<Value> none;
              push(Invoke(&abc, static_cast<int>(m), self, a, none, f.home, nullptr));
            } else {
              push(Value{});
            }
            break;
          }
          case 0x45:    // callsuper
          case 0x4e: {  // callsupervoid
            const uint32_t mi = code.u30(bad);
            std::vector<Value> a = args_of(code.u30(bad));
            const std::string n = name_of(mi);
            Value self = pop();
            Value r;
            const TraitRef* t = super_trait(n);
            // A method trait on the superclass runs directly, bypassing overrides on self. Other
            // super traits go through self's property. Without a trait, the native method named n
            // is tried, and undefined is the last resort.
            if (t && t->kind == Trait::Method) {
              r = Invoke(t->owner->abc, t->method, self, a, t->owner->scope, t->home, nullptr);
            } else if (t) {
              r = Call(GetProperty(self, n), self, a);
            } else if (!NativeCall(self, n, a, r)) {
              r = Value{};
            }
            if (op == 0x45) push(r);
            break;
          }
          case 0x46:    // callproperty
          case 0x4c:    // callproplex
          case 0x4f: {  // callpropvoid
            const uint32_t mi = code.u30(bad);
            std::vector<Value> a = args_of(code.u30(bad));
            const std::string n = name_of(mi);
            Value obj = pop();
            Value r = CallProperty(obj, n, a);
            if (op != 0x4f) push(r);
            break;
          }
          case 0x47: return Value{};
          case 0x48: return pop();
          case 0x49: {  // constructsuper
            std::vector<Value> a = args_of(code.u30(bad));
            Value self = pop();
            // The superclass constructor runs on the same object with the popped arguments.
            if (self.type == Value::Obj) RunInit(super_class(), self.o, a);
            break;
          }
          case 0x4a: {  // constructprop
            const uint32_t mi = code.u30(bad);
            std::vector<Value> a = args_of(code.u30(bad));
            const std::string n = name_of(mi);
            Value obj = pop();
            push(Construct(GetProperty(obj, n), a));
            break;
          }
          case 0x53: {  // applytype: a Vector is an Array here
            // Only the type arguments are popped, leaving the base type on the stack as the
            // result.
            args_of(code.u30(bad));
            break;
          }
          case 0x55: {  // newobject
            const uint32_t n = code.u30(bad);
            // The pair count is checked against the stack before anything is allocated; kv then
            // holds name and value alternately.
            if (n > stack.size() / 2) fail();
            Object* o = New(Object::Plain, BuiltinClass("Object"));
            std::vector<Value> kv = args_of(2 * n);
            for (uint32_t i = 0; i < n; ++i) SetProperty(Value::Object_(o), ToString(kv[2 * i]), kv[2 * i + 1]);
            push(Value::Object_(o));
            break;
          }
          case 0x56: push(Value::Object_(NewArray(args_of(code.u30(bad))))); break;
          case 0x57: {  // newactivation
            // Activation traits are built once per body and cached under index -1; catch scopes
            // use their handler's index.
            auto& t = extra_traits_[{&body, -1}];
            if (!t) {
              t = std::make_unique<Traits>();
              t->Add(abc, body.traits, nullptr);
            }
            Object* o = New(Object::Activation, BuiltinClass("Object"));
            InitSlots(o, *t);
            push(Value::Object_(o));
            break;
          }
          case 0x58: {  // newclass
            const uint32_t i = code.u30(bad);
            Value base = pop();
            // A base that is not a class object falls back to Object.
            Class* super = base.type == Value::Obj && base.o->kind == Object::ClassObj ? base.o->cls : nullptr;
            if (!super) super = BuiltinClass("Object");
            push(Value::Object_(NewClass(abc, i, super, all_scopes())->object));
            break;
          }
          case 0x59: {  // getdescendants: no XML here
            name_of(code.u30(bad));
            pop();
            push(Value{});
            break;
          }
          case 0x5a: {  // newcatch
            // The catch scope has a single slot named after the handler's variable.
            const uint32_t i = code.u30(bad);
            if (i >= body.exceptions.size()) fail();
            auto& t = extra_traits_[{&body, static_cast<int>(i)}];
            if (!t) {
              t = std::make_unique<Traits>();
              t->abc = &abc;
              TraitRef r;
              r.owner = t.get();
              t->names[abc.NameOf(body.exceptions[i].var_name)] = r;
              t->slot_count = 1;
            }
            Object* o = New(Object::Activation, BuiltinClass("Object"));
            InitSlots(o, *t);
            push(Value::Object_(o));
            break;
          }
          case 0x5d:    // findpropstrict
          case 0x5e:    // findproperty
          case 0x5f: {  // finddef
            const std::string n = name_of(code.u30(bad));
            push(find(n, op != 0x5e));
            break;
          }
          case 0x60: {  // getlex
            const std::string n = name_of(code.u30(bad));
            push(GetProperty(find(n, true), n));
            break;
          }
          case 0x61:    // setproperty
          case 0x68: {  // initproperty
            Value v = pop();
            Value key;
            const std::string n = name_of(code.u30(bad), &key);
            Value obj = pop();
            // An integral numeric key within kMaxArray writes straight into an array's items,
            // growing the array and charging memory for the new cells. For example, with 3 items,
            // key 5 charges three cells and leaves items 3 and 4 as default values. Any other key
            // is stored by name.
            if (obj.type == Value::Obj && obj.o->kind == Object::Array && key.type == Value::Num && key.n >= 0 &&
                key.n < static_cast<double>(ScriptLimits::kMaxArray) && key.n == std::trunc(key.n)) {
              const size_t i = static_cast<size_t>(key.n);
              if (i >= obj.o->items.size()) {
                Charge(static_cast<int64_t>((i + 1 - obj.o->items.size()) * sizeof(Value)));
                obj.o->items.resize(i + 1);
              }
              obj.o->items[i] = v;
              break;
            }
            SetProperty(obj, n, v);
            break;
          }
          case 0x62: push(Value(local(code.u30(bad)))); break;
          case 0x63: local(code.u30(bad)) = pop(); break;
          case 0x64: push(global_scope()); break;
          case 0x65: {
            // The index reaches only this frame's local scopes, not outer ones.
            const uint8_t i = code.u8(bad);
            if (i >= scopes.size()) fail();
            push(scopes[i]);
            break;
          }
          case 0x66: {  // getproperty
            Value key;
            const std::string n = name_of(code.u30(bad), &key);
            Value obj = pop();
            // A numeric key on an array reads only items, and a non-integer or out-of-range number
            // gives undefined.
            if (obj.type == Value::Obj && obj.o->kind == Object::Array && key.type == Value::Num) {
              const double d = key.n;
              push(d >= 0 && d < static_cast<double>(obj.o->items.size()) && d == std::trunc(d)
                       ? obj.o->items[static_cast<size_t>(d)]
                       : Value{});
              break;
            }
            push(GetProperty(obj, n));
            break;
          }
          case 0x6a: {  // deleteproperty
            const std::string n = name_of(code.u30(bad));
            Value obj = pop();
            push(Value::Boolean(DeleteProperty(obj, n)));
            break;
          }
          case 0x6c: {
            const uint32_t id = code.u30(bad);
            Value obj = pop();
            push(Value(slot(obj, id)));
            break;
          }
          case 0x6d: {
            Value v = pop();
            const uint32_t id = code.u30(bad);
            Value obj = pop();
            slot(obj, id) = v;
            break;
          }
          case 0x6e: {
            const uint32_t id = code.u30(bad);
            push(Value(slot(global_scope(), id)));
            break;
          }
          case 0x6f: {
            const uint32_t id = code.u30(bad);
            slot(global_scope(), id) = pop();
            break;
          }
          case 0x70:  // convert_s
          case 0x71:  // esc_xelem
          case 0x72:  // esc_xattr
            top() = Str(ToString(top()));
            break;
          case 0x85:  // coerce_s
            // null and undefined both become null instead of a string.
            if (!top().nullish()) top() = Str(ToString(top()));
            else top() = Value::NullValue();
            break;
          case 0x73:
          case 0x83: top() = Value::Number(i32(top())); break;
          case 0x74:
          // ToInt32 and then reinterpreted as unsigned, so -1 becomes 4294967295.
          case 0x88: top() = Value::Number(static_cast<uint32_t>(i32(top()))); break;
          case 0x75:
          case 0x84: top() = Value::Number(num(top())); break;
          case 0x76:
          case 0x81: top() = Value::Boolean(ToBoolean(top())); break;
          case 0x77:  // convert_o
            if (top().nullish()) Throw("TypeError", "Cannot access a property or method of a null object reference.");
            break;
          case 0x78: break;  // checkfilter
          case 0x82: break;  // coerce_a
          case 0x89:         // coerce_o
            if (top().type == Value::Undef) top() = Value::NullValue();
            break;
          case 0x80: {  // coerce
            const std::string n = abc.NameOf(code.u30(bad));
            // A coerce to any type is a no-op. Objects and null are never converted. When no class
            // applies, undefined becomes null and other values stay as they are.
            if (n == "*"sv || n.empty()) break;
            Class* c = top().nullish() || top().type == Value::Obj ? nullptr : FindClass(n);
            top() = c ? Coerce(top(), c) : (top().type == Value::Undef ? Value::NullValue() : top());
            break;
          }
          case 0x86: {  // astype
            Class* c = FindClass(abc.NameOf(code.u30(bad)));
            if (!IsType(top(), c)) top() = Value::NullValue();
            break;
          }
          case 0x87: {  // astypelate
            Value c = pop();
            Class* k = c.type == Value::Obj && c.o->kind == Object::ClassObj ? c.o->cls : nullptr;
            if (!IsType(top(), k)) top() = Value::NullValue();
            break;
          }
          case 0xb2: {  // istype
            Class* c = FindClass(abc.NameOf(code.u30(bad)));
            top() = Value::Boolean(IsType(top(), c));
            break;
          }
          case 0xb1:    // instanceof
          case 0xb3: {  // istypelate
            Value c = pop();
            Class* k = c.type == Value::Obj && c.o->kind == Object::ClassObj ? c.o->cls : nullptr;
            top() = Value::Boolean(IsType(top(), k));
            break;
          }
          case 0xb4: {  // in
            Value obj = pop();
            Value n = pop();
            push(Value::Boolean(HasProperty(obj, ToString(n))));
            break;
          }
          case 0x90: top() = Value::Number(-num(top())); break;
          case 0x91: top() = Value::Number(num(top()) + 1); break;
          case 0x93: top() = Value::Number(num(top()) - 1); break;
          // The integer forms wrap their result through ToInt32.
          case 0xc0: top() = Value::Number(ToInt32(num(top()) + 1)); break;
          case 0xc1: top() = Value::Number(ToInt32(num(top()) - 1)); break;
          case 0xc4: top() = Value::Number(ToInt32(-num(top()))); break;
          case 0x92:
          case 0x94:
          case 0xc2:
          case 0xc3: {
            Value& l = local(code.u30(bad));
            // 0x92 and 0xc2 add one and 0x94 and 0xc3 subtract one; the 0xc2 and above forms wrap
            // the result through ToInt32.
            const double d = num(l) + (op == 0x92 || op == 0xc2 ? 1 : -1);
            l = Value::Number(op >= 0xc2 ? ToInt32(d) : d);
            break;
          }
          case 0x95: top() = Value::String(TypeOf(top())); break;
          case 0x96: top() = Value::Boolean(!ToBoolean(top())); break;
          case 0x97: top() = Value::Number(~i32(top())); break;
          case 0xa0: {
            Value b = pop(), a = pop();
            push(Add(a, b));
            break;
          }
          case 0xc5: {
            Value b = pop(), a = pop();
            push(Value::Number(ToInt32(num(a) + num(b))));
            break;
          }
          case 0xa1:
          case 0xa2:
          case 0xa3:
          case 0xa4:
          case 0xc6:
          case 0xc7: {
            Value b = pop(), a = pop();
            const double x = num(a), y = num(b);
            double r = 0;
            switch (op) {
              case 0xa1: r = x - y; break;
              case 0xa2: r = x * y; break;
              case 0xa3: r = x / y; break;
              case 0xa4: r = std::fmod(x, y); break;
              case 0xc6: r = ToInt32(x - y); break;
              default: r = ToInt32(x * y); break;
            }
            push(Value::Number(r));
            break;
          }
          case 0xa5:
          case 0xa6:
          case 0xa7:
          case 0xa8:
          case 0xa9:
          case 0xaa: {
            Value b = pop(), a = pop();
            const int32_t x = i32(a), y = i32(b);
            double r = 0;
            switch (op) {
              // Shift counts use only their low five bits, so a shift by 33 acts as a shift by 1.
              // The left shift runs on unsigned bits and is then read back as signed.
              case 0xa5: r = static_cast<int32_t>(static_cast<uint32_t>(x) << (y & 31)); break;
              case 0xa6: r = x >> (y & 31); break;
              case 0xa7: r = static_cast<uint32_t>(x) >> (y & 31); break;
              case 0xa8: r = x & y; break;
              case 0xa9: r = x | y; break;
              default: r = x ^ y; break;
            }
            push(Value::Number(r));
            break;
          }
          case 0xab: {
            Value b = pop(), a = pop();
            push(Value::Boolean(LooseEquals(a, b)));
            break;
          }
          case 0xac: {
            Value b = pop(), a = pop();
            push(Value::Boolean(StrictEquals(a, b)));
            break;
          }
          case 0xad: {
            Value b = pop(), a = pop();
            push(Value::Boolean(LessThan(a, b) == 1));
            break;
          }
          case 0xae: {
            Value b = pop(), a = pop();
            push(Value::Boolean(LessThan(b, a) == 0));
            break;
          }
          case 0xaf: {
            Value b = pop(), a = pop();
            push(Value::Boolean(LessThan(b, a) == 1));
            break;
          }
          case 0xb0: {
            Value b = pop(), a = pop();
            push(Value::Boolean(LessThan(a, b) == 0));
            break;
          }
          // sxi1 gives -1 or 0 from the low bit; sxi8 and sxi16 sign-extend the low byte or half.
          case 0x50: top() = Value::Number((i32(top()) & 1) ? -1 : 0); break;
          case 0x51: top() = Value::Number(static_cast<int8_t>(i32(top()))); break;
          case 0x52: top() = Value::Number(static_cast<int16_t>(i32(top()))); break;
          case 0xd0:
          case 0xd1:
          case 0xd2:
          case 0xd3: push(Value(local(op - 0xd0u))); break;
          case 0xd4:
          case 0xd5:
          case 0xd6:
          case 0xd7: local(op - 0xd4u) = pop(); break;
          // The four debug operands are read and dropped.
          case 0xef:  // debug
            code.u8(bad);
            code.u30(bad);
            code.u8(bad);
            code.u30(bad);
            break;
          // Each of these carries one u30 operand, which is skipped.
          case 0xf0:
          case 0xf1:
          case 0xf2: code.u30(bad); break;
          default: fail();  // an instruction this machine does not run: the script stops
        }
        // An operand that ran past the end of the code aborts the script after the instruction.
        if (bad) fail();
      }
    } catch (Thrown& t) {
      // The innermost handler around the instruction that threw takes it.
      const ExceptionInfo* handler = nullptr;
      // Entries are tried in table order, and the first whose range covers the throwing
      // instruction wins. A typed entry is skipped unless the value is of that type. A type that
      // does not resolve, or that resolves to Object, catches anything.
      for (const ExceptionInfo& e : body.exceptions) {
        if (at < e.from || at >= e.to) continue;
        if (e.type != 0) {
          Class* c = FindClass(abc.NameOf(e.type));
          if (c && !(c->IsBuiltin() && c->builtin == Builtin::Object) && !IsType(t.v, c)) continue;
        }
        handler = &e;
        break;
      }
      // A handler target beyond the code rethrows. Otherwise the stack and scopes are emptied, the
      // thrown value is pushed, and execution goes on at the target.
      if (!handler || handler->target > code.size()) throw;
      stack.clear();
      scopes.clear();
      f.with.clear();
      stack.push_back(t.v);
      code.pc = handler->target;
    }
  }
}

}  // namespace fw::swf::as3
