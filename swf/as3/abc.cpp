/*
 * Reads an ABC bytecode block into an AbcFile, checking sizes as it goes. AbcReader wraps Reader
 * and adds a sticky failure flag, which bad() combines with the Reader's own error. Its count()
 * caps every declared count by the bytes that remain. ParseAbc must read the sections in file
 * order: the seven constant pools, method signatures, metadata (skipped), instance and class
 * records, scripts, then bodies. It links each method to the first body that names it. NameOf and
 * PackageOf turn indexes back into strings, and fall back to entry 0 when an index or kind does
 * not fit.
 */
#include "swf/as3/abc.h"

#include <cstring>

#include "swf/reader.h"

namespace fw::swf::as3 {

namespace {

class AbcReader {
 public:
  AbcReader(const uint8_t* d, size_t n) : r_(d, n) {}
  bool bad() const { return r_.error() || bad_; }
  void fail() { bad_ = true; }
  uint8_t u8() { return r_.u8(); }
  uint16_t u16() { return r_.u16(); }
  uint32_t u30() { return r_.encoded_u32(); }
  // Worked example: one byte 0x7f gives v=0x7f and shift=7. Bit 6 is set, so the upper bits are
  // filled and the result is -1. After five bytes shift is 35, so no fill is done; only the low 4
  // bits of the fifth byte survive the 28-bit shift.
  int32_t s32() {
    // Up to five bytes; the sign is the top bit of the last one read.
    uint32_t v = 0;
    int shift = 0;
    for (int i = 0; i < 5; ++i) {
      uint8_t b = r_.u8();
      v |= static_cast<uint32_t>(b & 0x7f) << shift;
      shift += 7;
      if (!(b & 0x80)) break;
    }
    if (shift < 32 && (v & (1u << (shift - 1)))) v |= ~0u << shift;
    return static_cast<int32_t>(v);
  }
  // Two 32-bit halves, low word first, reassembled and reinterpreted bit for bit as an IEEE
  // double.
  double d64() {
    uint64_t bits = r_.u32();
    bits |= static_cast<uint64_t>(r_.u32()) << 32;
    double d;
    std::memcpy(&d, &bits, sizeof d);
    return d;
  }
  // A count of entries of at least `min_bytes` each: bounded by what remains, so a
  // hostile count cannot make a large allocation.
  uint32_t count(size_t min_bytes = 1) {
    uint32_t n = u30();
    if (static_cast<uint64_t>(n) * min_bytes > r_.remaining()) {
      fail();
      return 0;
    }
    return n;
  }
  // On a length past the end it fails and yields an empty string without moving the cursor.
  std::string bytes(uint32_t n) {
    if (n > r_.remaining()) {
      fail();
      return {};
    }
    std::string s(reinterpret_cast<const char*>(r_.here()), n);
    r_.skip(n);
    return s;
  }
  void raw(uint32_t n, std::vector<uint8_t>& out) {
    if (n > r_.remaining()) {
      fail();
      return;
    }
    out.assign(r_.here(), r_.here() + n);
    r_.skip(n);
  }

 private:
  Reader r_;
  bool bad_ = false;
};

// Each trait takes at least two bytes (name and kind), hence count(2). The kind byte carries the
// trait kind in its low nibble and attribute flags in its high nibble.
void ReadTraits(AbcReader& r, std::vector<Trait>& out) {
  const uint32_t n = r.count(2);
  out.reserve(n);
  for (uint32_t i = 0; i < n && !r.bad(); ++i) {
    Trait t;
    t.name = r.u30();
    const uint8_t kind = r.u8();
    t.kind = kind & 0x0f;
    const uint8_t attrs = kind >> 4;
    switch (t.kind) {
      case Trait::Slot:
      case Trait::Const:
        t.slot_id = r.u30();
        t.type_name = r.u30();
        t.vindex = r.u30();
        // The value kind byte is present only when a default value index is given.
        if (t.vindex) t.vkind = r.u8();
        break;
      case Trait::Method:
      case Trait::Getter:
      case Trait::Setter:
      case Trait::Function:
      case Trait::Class:
        t.slot_id = r.u30();  // disp_id for methods
        t.index = r.u30();
        break;
      // An unknown kind leaves the layout of what follows unknown, so reading stops and the reader
      // is marked bad.
      default: r.fail(); return;
    }
    if (attrs & 0x04) {  // metadata
      // Attribute 0x04 means a list of metadata indexes follows; they are read only to pass over
      // them.
      const uint32_t m = r.count();
      for (uint32_t j = 0; j < m; ++j) r.u30();
    }
    out.push_back(t);
  }
}

}  // namespace

const std::string& AbcFile::NameOf(uint32_t multiname) const {
  // A generic type names its base type; a damaged file may chain them in a loop.
  for (int hops = 0; hops < 8; ++hops) {
    if (multiname >= multinames.size()) return strings[0];
    const Multiname& m = multinames[multiname];
    if (m.kind != Multiname::TypeName) return String(m.name);
    multiname = m.base;
  }
  return strings[0];
}

const std::string& AbcFile::PackageOf(uint32_t multiname) const {
  if (multiname >= multinames.size()) return strings[0];
  const Multiname& m = multinames[multiname];
  // Only qualified names carry a single namespace; other kinds, or a namespace index past the
  // pool, fall back to strings[0].
  if ((m.kind != Multiname::QName && m.kind != Multiname::QNameA) || m.ns >= namespaces.size()) return strings[0];
  return String(namespaces[m.ns].name);
}

bool ParseAbc(const uint8_t* data, size_t size, AbcFile& f, std::string* error) {
  auto failed = [&](const char* why) {
    if (error) *error = why;
    return false;
  };
  AbcReader r(data, size);
  r.u16();  // minor version
  r.u16();  // major version
  if (r.bad()) return failed("the bytecode is shorter than its header");

  // Pools: entry 0 of each is implied, the count includes it.
  auto pool_count = [&](size_t min_bytes) -> uint32_t {
    uint32_t n = r.count(min_bytes);
    return n > 0 ? n - 1 : 0;
  };
  for (uint32_t i = pool_count(1); i > 0 && !r.bad(); --i) f.ints.push_back(r.s32());
  for (uint32_t i = pool_count(1); i > 0 && !r.bad(); --i) f.uints.push_back(r.u30());
  for (uint32_t i = pool_count(8); i > 0 && !r.bad(); --i) f.doubles.push_back(r.d64());
  // Each string is a u30 byte length followed by that many bytes.
  for (uint32_t i = pool_count(1); i > 0 && !r.bad(); --i) f.strings.push_back(r.bytes(r.u30()));
  for (uint32_t i = pool_count(2); i > 0 && !r.bad(); --i) {
    AbcNamespace ns;
    ns.kind = r.u8();
    ns.name = r.u30();
    f.namespaces.push_back(ns);
  }
  for (uint32_t i = pool_count(1); i > 0 && !r.bad(); --i) {
    std::vector<uint32_t> set(r.count());
    for (uint32_t& ns : set) ns = r.u30();
    f.ns_sets.push_back(std::move(set));
  }
  for (uint32_t i = pool_count(1); i > 0 && !r.bad(); --i) {
    Multiname m;
    m.kind = r.u8();
    switch (m.kind) {
      case Multiname::QName:
      case Multiname::QNameA:
        m.ns = r.u30();
        m.name = r.u30();
        break;
      case Multiname::RTQName:
      case Multiname::RTQNameA: m.name = r.u30(); break;
      case Multiname::RTQNameL:
      case Multiname::RTQNameLA: break;
      case Multiname::Multi:
      case Multiname::MultiA:
        m.name = r.u30();
        m.ns_set = r.u30();
        break;
      case Multiname::MultiL:
      case Multiname::MultiLA: m.ns_set = r.u30(); break;
      case Multiname::TypeName: {
        m.base = r.u30();
        const uint32_t n = r.count();
        for (uint32_t j = 0; j < n; ++j) m.params.push_back(r.u30());
        break;
      }
      // The fields after an unknown kind cannot be located, so parsing ends here.
      default: return failed("the bytecode has a name of an unknown kind");
    }
    f.multinames.push_back(std::move(m));
  }
  if (r.bad()) return failed("the bytecode's constant pools are cut short");

  // A signature needs at least 4 bytes (parameter count, return type, name, flags). Parameter
  // types are read and discarded.
  const uint32_t methods = r.count(4);
  f.methods.reserve(methods);
  for (uint32_t i = 0; i < methods && !r.bad(); ++i) {
    MethodInfo m;
    m.param_count = r.count();
    r.u30();  // return type
    for (uint32_t j = 0; j < m.param_count; ++j) r.u30();
    m.name = r.u30();
    m.flags = r.u8();
    if (m.flags & MethodInfo::HasOptional) {
      const uint32_t n = r.count(2);
      for (uint32_t j = 0; j < n; ++j) {
        MethodInfo::Option o;
        o.index = r.u30();
        o.kind = r.u8();
        m.options.push_back(o);
      }
    }
    if (m.flags & MethodInfo::HasParamNames)
      for (uint32_t j = 0; j < m.param_count; ++j) r.u30();
    f.methods.push_back(std::move(m));
  }

  // Metadata is skipped: each entry has n key indexes and n value indexes, hence 2 * n reads.
  const uint32_t metadata = r.count(2);
  for (uint32_t i = 0; i < metadata && !r.bad(); ++i) {
    r.u30();  // name
    const uint32_t n = r.count(2);
    for (uint32_t j = 0; j < 2 * n; ++j) r.u30();
  }

  // Instance and class records share one count, so classes[i] belongs with instances[i].
  const uint32_t classes = r.count(4);
  f.instances.resize(classes);
  for (uint32_t i = 0; i < classes && !r.bad(); ++i) {
    InstanceInfo& c = f.instances[i];
    c.name = r.u30();
    c.super_name = r.u30();
    c.flags = r.u8();
    // Flag 0x08 means a protected-namespace index follows; it is skipped.
    if (c.flags & 0x08) r.u30();  // protected namespace
    const uint32_t n = r.count();
    for (uint32_t j = 0; j < n; ++j) c.interfaces.push_back(r.u30());
    c.iinit = r.u30();
    ReadTraits(r, c.traits);
  }
  f.classes.resize(classes);
  for (uint32_t i = 0; i < classes && !r.bad(); ++i) {
    f.classes[i].cinit = r.u30();
    ReadTraits(r, f.classes[i].traits);
  }
  const uint32_t scripts = r.count(2);
  f.scripts.resize(scripts);
  for (uint32_t i = 0; i < scripts && !r.bad(); ++i) {
    f.scripts[i].init = r.u30();
    ReadTraits(r, f.scripts[i].traits);
  }
  const uint32_t bodies = r.count(6);
  f.bodies.reserve(bodies);
  for (uint32_t i = 0; i < bodies && !r.bad(); ++i) {
    MethodBody b;
    b.method = r.u30();
    b.max_stack = r.u30();
    b.local_count = r.u30();
    b.init_scope_depth = r.u30();
    b.max_scope_depth = r.u30();
    r.raw(r.u30(), b.code);
    const uint32_t n = r.count(5);
    for (uint32_t j = 0; j < n; ++j) {
      ExceptionInfo e;
      e.from = r.u30();
      e.to = r.u30();
      e.target = r.u30();
      e.type = r.u30();
      e.var_name = r.u30();
      b.exceptions.push_back(e);
    }
    ReadTraits(r, b.traits);
    // A body cut short is dropped before it is stored, so every entry in bodies was read whole.
    if (r.bad()) break;
    // Only the first body naming a method is linked. Bodies naming a method index past the table
    // are kept but linked to nothing.
    if (b.method < f.methods.size() && f.methods[b.method].body < 0)
      f.methods[b.method].body = static_cast<int>(f.bodies.size());
    f.bodies.push_back(std::move(b));
  }
  if (r.bad()) return failed("the bytecode is cut short or damaged");
  // A file that parses but has no script entry point is refused.
  if (f.scripts.empty()) return failed("the bytecode has no script");
  return true;
}

}  // namespace fw::swf::as3
