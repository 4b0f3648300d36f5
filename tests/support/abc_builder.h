// Writes ActionScript 3 bytecode (ABC) from code, so tests describe their classes
// and scripts instead of carrying compiled movies: constant pools filled on demand,
// methods assembled instruction by instruction with named branch targets, classes
// with traits, and scripts. The result goes into a DoABC tag (TagStream::do_abc).
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "tests/support/swf_builder.h"

namespace fwtest {

class AbcBuilder;

// One method body's instructions. Operands that name things are multiname indexes
// of the builder the code belongs to (AbcBuilder::name).
class AbcCode {
 public:
  explicit AbcCode(AbcBuilder& b) : b_(&b) {}
  AbcCode& op(uint8_t code);
  AbcCode& u8(uint8_t v);
  AbcCode& u30(uint32_t v);
  AbcCode& s24(int32_t v);
  // Where `label` stands: the next instruction written.
  AbcCode& label(const std::string& name);
  // A branch instruction (jump, iftrue, ifeq ...) to a label.
  AbcCode& branch(uint8_t code, const std::string& to);

  // Common instructions.
  AbcCode& getlocal(uint32_t i);
  AbcCode& setlocal(uint32_t i);
  AbcCode& pushscope() { return op(0x30); }
  AbcCode& popscope() { return op(0x1d); }
  AbcCode& pushint(int32_t v);
  AbcCode& pushdouble(double v);
  AbcCode& pushstring(const std::string& s);
  AbcCode& pushtrue() { return op(0x26); }
  AbcCode& pushfalse() { return op(0x27); }
  AbcCode& pushnull() { return op(0x20); }
  AbcCode& pushundefined() { return op(0x21); }
  AbcCode& pop() { return op(0x29); }
  AbcCode& dup() { return op(0x2a); }
  AbcCode& swap() { return op(0x2b); }
  AbcCode& add() { return op(0xa0); }
  AbcCode& returnvalue() { return op(0x48); }
  AbcCode& returnvoid() { return op(0x47); }
  AbcCode& throw_() { return op(0x03); }
  AbcCode& findpropstrict(const std::string& n);
  AbcCode& findproperty(const std::string& n);
  AbcCode& getlex(const std::string& n);
  AbcCode& getproperty(const std::string& n);
  AbcCode& setproperty(const std::string& n);
  AbcCode& initproperty(const std::string& n);
  AbcCode& getproperty_l();  // MultinameL: the name is on the stack
  AbcCode& setproperty_l();
  AbcCode& callproperty(const std::string& n, uint32_t argc);
  AbcCode& callpropvoid(const std::string& n, uint32_t argc);
  AbcCode& constructprop(const std::string& n, uint32_t argc);
  AbcCode& callsuper(const std::string& n, uint32_t argc);
  AbcCode& constructsuper(uint32_t argc);
  AbcCode& call(uint32_t argc);
  AbcCode& construct(uint32_t argc);
  AbcCode& newfunction(uint32_t method);
  AbcCode& newclass(uint32_t index);
  AbcCode& newarray(uint32_t n);
  AbcCode& newobject(uint32_t n);
  AbcCode& newactivation() { return op(0x57); }
  AbcCode& getslot(uint32_t id);
  AbcCode& setslot(uint32_t id);
  AbcCode& getscopeobject(uint8_t i);
  AbcCode& convert_i() { return op(0x73); }
  AbcCode& coerce_s() { return op(0x85); }
  // this: the usual start of a method (getlocal0, pushscope).
  AbcCode& enter() { return getlocal(0).pushscope(); }
  // this.name(args...) with the arguments already pushed after `this`.
  AbcCode& call_this(const std::string& n, uint32_t argc);

  std::vector<uint8_t> bytes() const;
  size_t size() const { return out_.size(); }
  // Offsets of labels, for exception ranges.
  uint32_t at(const std::string& label) const;

 private:
  AbcBuilder* b_;
  std::vector<uint8_t> out_;
  std::map<std::string, size_t> labels_;
  std::vector<std::pair<size_t, std::string>> fixups_;  // s24 at offset -> label
};

class AbcBuilder {
 public:
  AbcBuilder();
  uint32_t string(const std::string& s);
  uint32_t integer(int32_t v);
  uint32_t number(double v);
  // A public QName (package "" unless given).
  uint32_t name(const std::string& local, const std::string& package = "");
  uint32_t runtime_name();  // MultinameL over the public namespace

  struct Exception {
    std::string from, to, target;  // labels of the body's code
    std::string type;              // class name; "" catches everything
    std::string var;               // the catch variable's name
  };
  // A method with its body; returns its index. `flags`: MethodInfo flags (need
  // activation 0x02, need rest 0x04...).
  uint32_t method(const AbcCode& code, uint32_t params = 0, uint32_t locals = 0, uint8_t flags = 0,
                  const std::vector<Exception>& exceptions = {}, const std::vector<std::string>& activation_slots = {},
                  std::vector<std::pair<uint8_t, uint32_t>> optional = {});

  struct TraitDef {
    enum Kind : uint8_t { Slot = 0, Method = 1, Getter = 2, Setter = 3, Class = 4, Const = 6 };
    std::string name;
    Kind kind = Slot;
    uint32_t index = 0;    // method or class index
    std::string type;      // Slot: its type ("int", "Number", ...; "" untyped)
    uint32_t slot_id = 0;  // 0: given in order
  };
  struct ClassDef {
    std::string name;
    std::string super = "Object";
    uint32_t iinit = 0, cinit = 0;
    std::vector<TraitDef> instance_traits, class_traits;
    bool sealed = false;
  };
  uint32_t add_class(const ClassDef& c);
  void add_script(uint32_t init, const std::vector<TraitDef>& traits);

  // A script that defines each class in order (each extending the named base,
  // which must be a library class or one defined before it).
  void add_class_script(const std::vector<uint32_t>& classes);

  Bytes build() const;

 private:
  friend class AbcCode;
  std::vector<int32_t> ints_;
  std::vector<double> doubles_;
  std::vector<std::string> strings_;
  std::vector<std::string> namespaces_;  // package names, kind PackageNamespace
  std::vector<Bytes> multinames_;
  std::map<std::string, uint32_t> name_index_;
  struct Body {
    uint32_t method, max_stack, locals, max_scope;
    Bytes code;
    std::vector<std::pair<std::vector<uint32_t>, uint32_t>> exceptions;  // (from, to, target, type), var
    std::vector<TraitDef> traits;
  };
  struct MethodRec {
    uint32_t params;
    uint8_t flags;
    std::vector<std::pair<uint8_t, uint32_t>> optional;  // kind, index
  };
  std::vector<MethodRec> methods_;
  std::vector<Body> bodies_;
  std::vector<ClassDef> classes_;
  struct Script {
    uint32_t init;
    std::vector<TraitDef> traits;
  };
  std::vector<Script> scripts_;
  uint32_t ns(const std::string& package);
  void write_traits(BitWriter& w, const std::vector<TraitDef>& traits) const;
};

// A movie whose root has a document class: what most ActionScript 3 tests need.
// `abc` is the bytecode, `symbols` the classes of other characters (id, name).
TagStream& AddAs3(TagStream& t, const AbcBuilder& abc, const std::string& document_class,
                  const std::vector<std::pair<uint16_t, std::string>>& symbols = {});

}  // namespace fwtest
