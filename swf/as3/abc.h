// The ActionScript 3 bytecode file (ABC) as DoABC records carry it: constant pools,
// names, method signatures, metadata, classes, scripts and method bodies. Reading
// checks every count against the bytes that remain and every index against its pool
// when it is used, so a damaged file yields a shorter file or an error, never a read
// outside the buffer.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace fw::swf::as3 {

struct AbcNamespace {
  uint8_t kind = 0;
  uint32_t name = 0;  // string index
};

struct Multiname {
  enum Kind : uint8_t {
    QName = 0x07,
    QNameA = 0x0D,
    RTQName = 0x0F,
    RTQNameA = 0x10,
    RTQNameL = 0x11,
    RTQNameLA = 0x12,
    Multi = 0x09,
    MultiA = 0x0E,
    MultiL = 0x1B,
    MultiLA = 0x1C,
    TypeName = 0x1D,
  };
  uint8_t kind = QName;
  uint32_t ns = 0;      // QName
  uint32_t name = 0;    // string index; 0: given at run time
  uint32_t ns_set = 0;  // Multi, MultiL
  uint32_t base = 0;    // TypeName: the generic type's multiname
  std::vector<uint32_t> params;
  // The name comes from the stack (the namespace or the name is given at run time).
  bool RuntimeName() const { return kind == MultiL || kind == MultiLA || kind == RTQNameL || kind == RTQNameLA; }
  bool RuntimeNs() const { return kind == RTQName || kind == RTQNameA || kind == RTQNameL || kind == RTQNameLA; }
};

struct MethodInfo {
  enum Flags : uint8_t { NeedArguments = 0x01, NeedActivation = 0x02, NeedRest = 0x04, HasOptional = 0x08,
                         SetDxns = 0x40, HasParamNames = 0x80 };
  uint32_t param_count = 0;
  uint32_t name = 0;
  uint8_t flags = 0;
  struct Option {
    uint32_t index = 0;
    uint8_t kind = 0;
  };
  std::vector<Option> options;  // defaults of the last parameters
  int body = -1;                // index into AbcFile::bodies
};

struct Trait {
  enum Kind : uint8_t { Slot = 0, Method = 1, Getter = 2, Setter = 3, Class = 4, Function = 5, Const = 6 };
  uint32_t name = 0;  // multiname index
  uint8_t kind = Slot;
  uint32_t slot_id = 0;
  uint32_t type_name = 0;
  uint32_t vindex = 0;  // Slot/Const default value
  uint8_t vkind = 0;
  uint32_t index = 0;  // method, class or function index
};

struct InstanceInfo {
  uint32_t name = 0, super_name = 0;
  uint8_t flags = 0;
  std::vector<uint32_t> interfaces;
  uint32_t iinit = 0;
  std::vector<Trait> traits;
};

struct ClassInfo {
  uint32_t cinit = 0;
  std::vector<Trait> traits;
};

struct ScriptInfo {
  uint32_t init = 0;
  std::vector<Trait> traits;
};

struct ExceptionInfo {
  uint32_t from = 0, to = 0, target = 0;
  uint32_t type = 0;  // multiname; 0: any
  uint32_t var_name = 0;
};

struct MethodBody {
  uint32_t method = 0;
  uint32_t max_stack = 0, local_count = 0, init_scope_depth = 0, max_scope_depth = 0;
  std::vector<uint8_t> code;
  std::vector<ExceptionInfo> exceptions;
  std::vector<Trait> traits;  // of the activation object
};

struct AbcFile {
  std::vector<int32_t> ints{0};
  std::vector<uint32_t> uints{0};
  std::vector<double> doubles{0};
  std::vector<std::string> strings{""};
  std::vector<AbcNamespace> namespaces{AbcNamespace{}};
  std::vector<std::vector<uint32_t>> ns_sets{{}};
  std::vector<Multiname> multinames{Multiname{}};
  std::vector<MethodInfo> methods;
  std::vector<InstanceInfo> instances;
  std::vector<ClassInfo> classes;  // one per instance
  std::vector<ScriptInfo> scripts;
  std::vector<MethodBody> bodies;

  const std::string& String(uint32_t i) const { return i < strings.size() ? strings[i] : strings[0]; }
  // The local name a multiname stands for ("" when it is given at run time or bad).
  const std::string& NameOf(uint32_t multiname) const;
  // The namespace's name (the package) of a QName, "" otherwise.
  const std::string& PackageOf(uint32_t multiname) const;
};

// Reads an ABC file. Returns false with *error set when it cannot be used at all.
bool ParseAbc(const uint8_t* data, size_t size, AbcFile& out, std::string* error);

}  // namespace fw::swf::as3
