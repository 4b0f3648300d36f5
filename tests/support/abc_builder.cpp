/*
 * Assembles an ABC byte block in memory. AbcCode appends instruction bytes for one method body and
 * asks its AbcBuilder for constant-pool and multiname indexes to use as operands. AbcBuilder
 * collects pools, methods, bodies, classes and scripts until build() writes them out in format
 * order. Pools are deduplicated and 1-based, because the written counts reserve entry 0. build()
 * registers every name the traits need before it writes anything, since the pools come out before
 * the traits and a name added later would be missing from the output. AddAs3 wraps the result in
 * the tags an ActionScript 3 movie needs.
 */
#include "tests/support/abc_builder.h"

#include <cstring>
#include <stdexcept>

namespace fwtest {

namespace {

// Unsigned variable-length integer, low seven bits first, with the high bit set on every byte but
// the last. For example, 300 gives 0xAC 0x02, and 0 still gives the single byte 0x00.
void U30(Bytes& out, uint32_t v) {
  do {
    uint8_t b = v & 0x7f;
    v >>= 7;
    if (v) b |= 0x80;
    out.push_back(b);
  } while (v);
}

// Signed variable-length integer. It stops once the remaining value is all sign bits and bit 6 of
// the current group already shows that sign. So -1 gives 0x7F, while 64 gives 0xC0 0x00: the extra
// byte keeps 64 from reading back as negative.
void S32(Bytes& out, int32_t v) {
  // Five groups of seven bits at most; the last group carries the sign.
  uint32_t u = static_cast<uint32_t>(v);
  for (int i = 0; i < 5; ++i) {
    uint8_t b = u & 0x7f;
    const int32_t rest = v >> 7;
    const bool done = (rest == 0 && !(b & 0x40)) || (rest == -1 && (b & 0x40));
    v = rest;
    u = static_cast<uint32_t>(v);
    // The fifth byte never gets a continuation bit, which caps the encoding at five bytes.
    if (!done && i < 4) b |= 0x80;
    out.push_back(b);
    if (done) break;
  }
}

void Append(Bytes& out, const Bytes& b) { out.insert(out.end(), b.begin(), b.end()); }

}  // namespace

// --- AbcCode ---------------------------------------------------------------------------

AbcCode& AbcCode::op(uint8_t code) {
  out_.push_back(code);
  return *this;
}
AbcCode& AbcCode::u8(uint8_t v) { return op(v); }
AbcCode& AbcCode::u30(uint32_t v) {
  U30(out_, v);
  return *this;
}
// Three bytes, little-endian, two's complement: -9 gives F7 FF FF.
AbcCode& AbcCode::s24(int32_t v) {
  const uint32_t u = static_cast<uint32_t>(v);
  out_.push_back(u & 0xff);
  out_.push_back((u >> 8) & 0xff);
  out_.push_back((u >> 16) & 0xff);
  return *this;
}
// Records the current byte offset. Reusing a name overwrites it, and branches resolve to whatever
// offset stands when bytes() runs.
AbcCode& AbcCode::label(const std::string& name) {
  labels_[name] = out_.size();
  return *this;
}
// Writes the opcode, remembers where its operand starts, and leaves a zero placeholder. bytes()
// patches that placeholder, so branches may target labels defined later.
AbcCode& AbcCode::branch(uint8_t code, const std::string& to) {
  op(code);
  fixups_.push_back({out_.size(), to});
  return s24(0);
}
// Registers 0 to 3 have one-byte forms at consecutive opcodes; higher registers use the general
// opcode with a u30 operand.
AbcCode& AbcCode::getlocal(uint32_t i) { return i < 4 ? op(static_cast<uint8_t>(0xd0 + i)) : op(0x62).u30(i); }
AbcCode& AbcCode::setlocal(uint32_t i) { return i < 4 ? op(static_cast<uint8_t>(0xd4 + i)) : op(0x63).u30(i); }
AbcCode& AbcCode::pushint(int32_t v) {
  // Values that fit a signed byte are inlined; larger ones go through the integer pool.
  if (v >= -128 && v <= 127) return op(0x24).u8(static_cast<uint8_t>(static_cast<int8_t>(v)));
  return op(0x2d).u30(b_->integer(v));
}
AbcCode& AbcCode::pushdouble(double v) { return op(0x2f).u30(b_->number(v)); }
AbcCode& AbcCode::pushstring(const std::string& s) { return op(0x2c).u30(b_->string(s)); }
AbcCode& AbcCode::findpropstrict(const std::string& n) { return op(0x5d).u30(b_->name(n)); }
AbcCode& AbcCode::findproperty(const std::string& n) { return op(0x5e).u30(b_->name(n)); }
AbcCode& AbcCode::getlex(const std::string& n) { return op(0x60).u30(b_->name(n)); }
AbcCode& AbcCode::getproperty(const std::string& n) { return op(0x66).u30(b_->name(n)); }
AbcCode& AbcCode::setproperty(const std::string& n) { return op(0x61).u30(b_->name(n)); }
AbcCode& AbcCode::initproperty(const std::string& n) { return op(0x68).u30(b_->name(n)); }
// Both _l forms share the one multiname that runtime_name caches.
AbcCode& AbcCode::getproperty_l() { return op(0x66).u30(b_->runtime_name()); }
AbcCode& AbcCode::setproperty_l() { return op(0x61).u30(b_->runtime_name()); }
AbcCode& AbcCode::callproperty(const std::string& n, uint32_t argc) { return op(0x46).u30(b_->name(n)).u30(argc); }
AbcCode& AbcCode::callpropvoid(const std::string& n, uint32_t argc) { return op(0x4f).u30(b_->name(n)).u30(argc); }
AbcCode& AbcCode::constructprop(const std::string& n, uint32_t argc) { return op(0x4a).u30(b_->name(n)).u30(argc); }
AbcCode& AbcCode::callsuper(const std::string& n, uint32_t argc) { return op(0x45).u30(b_->name(n)).u30(argc); }
AbcCode& AbcCode::constructsuper(uint32_t argc) { return op(0x49).u30(argc); }
AbcCode& AbcCode::call(uint32_t argc) { return op(0x41).u30(argc); }
AbcCode& AbcCode::construct(uint32_t argc) { return op(0x42).u30(argc); }
AbcCode& AbcCode::newfunction(uint32_t method) { return op(0x40).u30(method); }
AbcCode& AbcCode::newclass(uint32_t index) { return op(0x58).u30(index); }
AbcCode& AbcCode::newarray(uint32_t n) { return op(0x56).u30(n); }
AbcCode& AbcCode::newobject(uint32_t n) { return op(0x55).u30(n); }
AbcCode& AbcCode::getslot(uint32_t id) { return op(0x6c).u30(id); }
AbcCode& AbcCode::setslot(uint32_t id) { return op(0x6d).u30(id); }
AbcCode& AbcCode::getscopeobject(uint8_t i) { return op(0x65).u8(i); }
AbcCode& AbcCode::call_this(const std::string& n, uint32_t argc) { return callpropvoid(n, argc); }

// Patches a copy, so the code can still grow and bytes() can run again. Offsets count from the end
// of the three operand bytes: an operand at 11 branching to a label at 5 gives 5 - 14 = -9. A
// fixup naming an unknown label throws.
std::vector<uint8_t> AbcCode::bytes() const {
  Bytes out = out_;
  for (const auto& [at, name] : fixups_) {
    auto it = labels_.find(name);
    if (it == labels_.end()) throw std::logic_error("no label " + name);
    const int32_t off = static_cast<int32_t>(it->second) - static_cast<int32_t>(at + 3);
    const uint32_t u = static_cast<uint32_t>(off);
    out[at] = u & 0xff;
    out[at + 1] = (u >> 8) & 0xff;
    out[at + 2] = (u >> 16) & 0xff;
  }
  return out;
}

uint32_t AbcCode::at(const std::string& label) const {
  auto it = labels_.find(label);
  if (it == labels_.end()) throw std::logic_error("no label " + label);
  return static_cast<uint32_t>(it->second);
}

// --- AbcBuilder -------------------------------------------------------------------------

AbcBuilder::AbcBuilder() {
  ns("");  // namespace 1: the public one; namespace set 1 holds it
}

// Linear search keeps each string once and returns its 1-based position, so a repeated string gets
// its first index back.
uint32_t AbcBuilder::string(const std::string& s) {
  for (size_t i = 0; i < strings_.size(); ++i)
    if (strings_[i] == s) return static_cast<uint32_t>(i + 1);
  strings_.push_back(s);
  return static_cast<uint32_t>(strings_.size());
}

uint32_t AbcBuilder::integer(int32_t v) {
  for (size_t i = 0; i < ints_.size(); ++i)
    if (ints_[i] == v) return static_cast<uint32_t>(i + 1);
  ints_.push_back(v);
  return static_cast<uint32_t>(ints_.size());
}

// Compares bit patterns, not values, so 0.0 and -0.0 get separate entries and a NaN only matches
// an identical NaN.
uint32_t AbcBuilder::number(double v) {
  for (size_t i = 0; i < doubles_.size(); ++i)
    if (std::memcmp(&doubles_[i], &v, sizeof v) == 0) return static_cast<uint32_t>(i + 1);
  doubles_.push_back(v);
  return static_cast<uint32_t>(doubles_.size());
}

// Same 1-based scheme. The constructor makes the public package namespace 1, which the namespace
// set written in build() refers to.
uint32_t AbcBuilder::ns(const std::string& package) {
  for (size_t i = 0; i < namespaces_.size(); ++i)
    if (namespaces_[i] == package) return static_cast<uint32_t>(i + 1);
  namespaces_.push_back(package);
  return static_cast<uint32_t>(namespaces_.size());
}

// Keyed by package, colon and local name. The record is kind byte 0x07, then the namespace index,
// then the string index. Registering a name therefore also adds its package and local name to
// their pools.
uint32_t AbcBuilder::name(const std::string& local, const std::string& package) {
  const std::string key = package + ":" + local;
  auto it = name_index_.find(key);
  if (it != name_index_.end()) return it->second;
  Bytes m{0x07};
  U30(m, ns(package));
  U30(m, string(local));
  multinames_.push_back(m);
  const uint32_t index = static_cast<uint32_t>(multinames_.size());
  name_index_[key] = index;
  return index;
}

// The cache key has no colon, so no QName key can collide with it. The record points at namespace
// set 1.
uint32_t AbcBuilder::runtime_name() {
  auto it = name_index_.find("\x01L");
  if (it != name_index_.end()) return it->second;
  Bytes m{0x1B};
  U30(m, 1);  // namespace set 1
  multinames_.push_back(m);
  const uint32_t index = static_cast<uint32_t>(multinames_.size());
  name_index_["\x01L"] = index;
  return index;
}

uint32_t AbcBuilder::method(const AbcCode& code, uint32_t params, uint32_t locals, uint8_t flags,
                            const std::vector<Exception>& exceptions, const std::vector<std::string>& activation_slots,
                            std::vector<std::pair<uint8_t, uint32_t>> optional) {
  // Method indexes are 0-based positions, unlike pool indexes. Each method gets exactly one body,
  // pushed in the same order.
  const uint32_t index = static_cast<uint32_t>(methods_.size());
  // build() checks bit 0x08 before writing the optional list, so the bit is forced on whenever
  // defaults are given.
  if (!optional.empty()) flags |= 0x08;
  methods_.push_back({params, flags, std::move(optional)});
  Body b;
  b.method = index;
  // Stack and scope limits are fixed generously rather than computed from the code.
  b.max_stack = 64;
  // At least this, the parameters and one spare register: 2 params give 4 locals.
  b.locals = std::max(locals, params + 2);
  b.max_scope = 16;
  b.code = code.bytes();
  // Range ends and the handler target are label offsets; an empty type or variable is written as
  // 0.
  for (const Exception& e : exceptions)
    b.exceptions.push_back({{code.at(e.from), code.at(e.to), code.at(e.target), e.type.empty() ? 0 : name(e.type)},
                            e.var.empty() ? 0 : name(e.var)});
  // Activation slots get ids 1, 2, 3 in the order given.
  for (size_t i = 0; i < activation_slots.size(); ++i)
    b.traits.push_back({activation_slots[i], TraitDef::Slot, 0, "", static_cast<uint32_t>(i + 1)});
  bodies_.push_back(std::move(b));
  return index;
}

uint32_t AbcBuilder::add_class(const ClassDef& c) {
  // Returns the 0-based class index that newclass and Class traits take.
  classes_.push_back(c);
  return static_cast<uint32_t>(classes_.size() - 1);
}

void AbcBuilder::add_script(uint32_t init, const std::vector<TraitDef>& traits) { scripts_.push_back({init, traits}); }

void AbcBuilder::add_class_script(const std::vector<uint32_t>& classes) {
  AbcCode c(*this);
  c.enter();
  std::vector<TraitDef> traits;
  for (uint32_t i : classes) {
    const ClassDef& def = classes_.at(i);
    // With the global scope object on the stack, each class is created from its looked-up base and
    // stored under its name. The list order matters, so a base defined here must come earlier.
    c.getscopeobject(0).getlex(def.super).newclass(i).initproperty(def.name);
    traits.push_back({def.name, TraitDef::Class, i});
  }
  c.returnvoid();
  add_script(method(c), traits);
}

void AbcBuilder::write_traits(BitWriter& w, const std::vector<TraitDef>& traits) const {
  // name() may append to the pools. build() has already registered every name it reaches, so here
  // it finds existing entries.
  auto& self = const_cast<AbcBuilder&>(*this);
  Bytes out;
  U30(out, static_cast<uint32_t>(traits.size()));
  for (const TraitDef& t : traits) {
    U30(out, self.name(t.name));
    out.push_back(t.kind);
    switch (t.kind) {
      // Slot and const traits: slot id, type multiname (0 when untyped), then value index 0.
      case TraitDef::Slot:
      case TraitDef::Const:
        U30(out, t.slot_id);
        U30(out, t.type.empty() ? 0 : self.name(t.type));
        U30(out, 0);
        break;
      case TraitDef::Class:
        U30(out, t.slot_id);
        U30(out, t.index);
        break;
      // Method, getter and setter traits: dispatch id 0, then the method index.
      default:
        U30(out, 0);
        U30(out, t.index);
        break;
    }
  }
  // Goes to the writer, not to the caller's output. The caller must flush before writing anything
  // else, or the fields land out of order.
  w.bytes(out);
}

Bytes AbcBuilder::build() const {
  auto& self = const_cast<AbcBuilder&>(*this);
  // Names the traits use must be in the pools before the pools are written.
  for (const ClassDef& c : classes_) {
    self.name(c.name);
    self.name(c.super);
    for (const auto* list : {&c.instance_traits, &c.class_traits})
      for (const TraitDef& t : *list) {
        self.name(t.name);
        if (!t.type.empty()) self.name(t.type);
      }
  }
  for (const Script& s : scripts_)
    for (const TraitDef& t : s.traits) self.name(t.name);
  for (const Body& b : bodies_)
    for (const TraitDef& t : b.traits) self.name(t.name);
  // Namespace names are strings too and must be in the string pool before it is written; the
  // namespace loop below only looks them up.
  for (const std::string& n : std::vector<std::string>(namespaces_)) self.string(n);

  BitWriter w;
  Bytes out;
  auto flush = [&]() { Append(out, w.take()); };
  // Minor, then major version word of the ABC header.
  w.u16(16);
  w.u16(46);
  flush();
  // Pool counts include the reserved entry 0, except that an empty pool is written as 0; three
  // ints give 4.
  auto count = [&](size_t n) { U30(out, n ? static_cast<uint32_t>(n + 1) : 0); };
  count(ints_.size());
  for (int32_t v : ints_) S32(out, v);
  count(0);  // uints
  count(doubles_.size());
  // Each double is written as its eight raw bytes, least significant first.
  for (double d : doubles_) {
    uint64_t bits;
    std::memcpy(&bits, &d, sizeof d);
    for (int i = 0; i < 8; ++i) out.push_back(static_cast<uint8_t>(bits >> (8 * i)));
  }
  count(strings_.size());
  for (const std::string& s : strings_) {
    U30(out, static_cast<uint32_t>(s.size()));
    out.insert(out.end(), s.begin(), s.end());
  }
  count(namespaces_.size());
  for (const std::string& n : namespaces_) {
    out.push_back(0x16);
    U30(out, self.string(n));
  }
  count(1);  // namespace sets: the public namespace
  // One set holding one namespace: namespace 1.
  U30(out, 1);
  U30(out, 1);
  count(multinames_.size());
  for (const Bytes& m : multinames_) Append(out, m);

  // Method records carry only counts and flags; the return type, every parameter type and the name
  // are all 0.
  U30(out, static_cast<uint32_t>(methods_.size()));
  for (const MethodRec& m : methods_) {
    U30(out, m.params);
    U30(out, 0);  // return type
    for (uint32_t i = 0; i < m.params; ++i) U30(out, 0);
    U30(out, 0);  // name
    out.push_back(m.flags);
    if (m.flags & 0x08) {
      U30(out, static_cast<uint32_t>(m.optional.size()));
      // Each default is written as value index, then kind byte.
      for (const auto& [kind, index] : m.optional) {
        U30(out, index);
        out.push_back(kind);
      }
    }
  }
  U30(out, 0);  // metadata
  U30(out, static_cast<uint32_t>(classes_.size()));
  // All instance records come first, then all class records in the same order, matching classes_
  // indexes.
  for (const ClassDef& c : classes_) {
    U30(out, self.name(c.name));
    U30(out, self.name(c.super));
    out.push_back(c.sealed ? 0x01 : 0x00);
    U30(out, 0);  // interfaces
    U30(out, c.iinit);
    // write_traits fills w, and flush moves those bytes into out before the next field.
    write_traits(w, c.instance_traits);
    flush();
  }
  for (const ClassDef& c : classes_) {
    U30(out, c.cinit);
    write_traits(w, c.class_traits);
    flush();
  }
  U30(out, static_cast<uint32_t>(scripts_.size()));
  for (const Script& s : scripts_) {
    U30(out, s.init);
    write_traits(w, s.traits);
    flush();
  }
  U30(out, static_cast<uint32_t>(bodies_.size()));
  for (const Body& b : bodies_) {
    U30(out, b.method);
    U30(out, b.max_stack);
    U30(out, b.locals);
    // Initial scope depth 0.
    U30(out, 0);
    U30(out, b.max_scope);
    U30(out, static_cast<uint32_t>(b.code.size()));
    Append(out, b.code);
    U30(out, static_cast<uint32_t>(b.exceptions.size()));
    for (const auto& [range, var] : b.exceptions) {
      for (uint32_t v : range) U30(out, v);
      U30(out, var);
    }
    write_traits(w, b.traits);
    flush();
  }
  return out;
}

TagStream& AddAs3(TagStream& t, const AbcBuilder& abc, const std::string& document_class,
                  const std::vector<std::pair<uint16_t, std::string>>& symbols) {
  t.tag(69, {0x08, 0, 0, 0});  // FileAttributes: ActionScript 3
  BitWriter w;
  w.u32(1);  // lazy initialisation
  w.str("test");
  w.bytes(abc.build());
  t.tag(82, w.take());
  BitWriter s;
  // The count includes the document class entry, which is written last under character id 0.
  s.u16(static_cast<uint16_t>(symbols.size() + (document_class.empty() ? 0 : 1)));
  for (const auto& [id, name] : symbols) {
    s.u16(id);
    s.str(name);
  }
  if (!document_class.empty()) {
    s.u16(0);
    s.str(document_class);
  }
  t.tag(76, s.take());
  return t;
}

}  // namespace fwtest
