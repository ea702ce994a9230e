#pragma once
// The records of an ABC (AVM2 bytecode) file as the reader decodes them: the
// constant pool, method signatures, metadata, classes, scripts and method
// bodies with their exception tables and traits. Method code stays raw bytes
// (see op.hpp for its instructions).
//
// The reader checks structure only; indices are stored as read. The accessors
// at the end (`ConstantPool::get`, `AbcFile::get`) are how consumers look an
// index up: they report an index that names no entry instead of reading past
// the end of a list.

#include <cstddef>
#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace vindle::swf::avm2 {

struct Namespace;
struct Multiname;
struct Method;
struct Metadata;
struct Class;
struct MethodBody;
struct Exception;
struct Instance;

// A namespace set of the constant pool: indices of namespaces.
template <typename T>
struct Index;
using NamespaceSet = std::vector<Index<Namespace>>;

// The display name of the record kind an `Index` refers to.
template <typename T>
struct IndexTarget;
template <>
struct IndexTarget<int32_t> {
    static constexpr std::string_view NAME = "i32";
};
template <>
struct IndexTarget<uint32_t> {
    static constexpr std::string_view NAME = "u32";
};
template <>
struct IndexTarget<double> {
    static constexpr std::string_view NAME = "f64";
};
template <>
struct IndexTarget<std::string> {
    static constexpr std::string_view NAME = "String";
};
template <>
struct IndexTarget<Namespace> {
    static constexpr std::string_view NAME = "Namespace";
};
template <>
struct IndexTarget<NamespaceSet> {
    static constexpr std::string_view NAME = "NamespaceSet";
};
template <>
struct IndexTarget<Multiname> {
    static constexpr std::string_view NAME = "Multiname";
};
template <>
struct IndexTarget<Method> {
    static constexpr std::string_view NAME = "Method";
};
template <>
struct IndexTarget<Metadata> {
    static constexpr std::string_view NAME = "Metadata";
};
template <>
struct IndexTarget<Class> {
    static constexpr std::string_view NAME = "Class";
};
template <>
struct IndexTarget<MethodBody> {
    static constexpr std::string_view NAME = "MethodBody";
};
template <>
struct IndexTarget<Exception> {
    static constexpr std::string_view NAME = "Exception";
};
template <>
struct IndexTarget<Instance> {
    static constexpr std::string_view NAME = "Class";
};

// An index typed by the record it refers to. In the seven constant-pool
// sections entry 0 is reserved (the wildcard or absent entry) and index i names
// list element i - 1; methods, metadata, classes, bodies and exceptions count
// from 0.
template <typename T>
struct Index {
    uint32_t value = 0;
    friend bool operator==(Index, Index) = default;
};

// "Index<Multiname>(3)"
template <typename T>
std::string debug_string(Index<T> i) {
    return std::string("Index<") + std::string(IndexTarget<T>::NAME) + ">(" + std::to_string(i.value) + ")";
}

// ---------------------------------------------------------------------------
// Constant pool

namespace namespaces {
struct Namespace {
    Index<std::string> name;
    friend bool operator==(const Namespace&, const Namespace&) = default;
};
struct Package {
    Index<std::string> name;
    friend bool operator==(const Package&, const Package&) = default;
};
struct PackageInternal {
    Index<std::string> name;
    friend bool operator==(const PackageInternal&, const PackageInternal&) = default;
};
struct Protected {
    Index<std::string> name;
    friend bool operator==(const Protected&, const Protected&) = default;
};
struct Explicit {
    Index<std::string> name;
    friend bool operator==(const Explicit&, const Explicit&) = default;
};
struct StaticProtected {
    Index<std::string> name;
    friend bool operator==(const StaticProtected&, const StaticProtected&) = default;
};
struct Private {
    Index<std::string> name;
    friend bool operator==(const Private&, const Private&) = default;
};
}  // namespace namespaces

struct Namespace {
    using Value = std::variant<namespaces::Namespace, namespaces::Package, namespaces::PackageInternal,
                               namespaces::Protected, namespaces::Explicit, namespaces::StaticProtected,
                               namespaces::Private>;
    Value value;
    // The name string of whichever kind this is.
    Index<std::string> name() const {
        return std::visit([](const auto& v) { return v.name; }, value);
    }
    friend bool operator==(const Namespace&, const Namespace&) = default;
};

namespace multinames {
struct QName {
    Index<Namespace> ns;
    Index<std::string> name;
    friend bool operator==(const QName&, const QName&) = default;
};
struct QNameA {
    Index<Namespace> ns;
    Index<std::string> name;
    friend bool operator==(const QNameA&, const QNameA&) = default;
};
struct RTQName {
    Index<std::string> name;
    friend bool operator==(const RTQName&, const RTQName&) = default;
};
struct RTQNameA {
    Index<std::string> name;
    friend bool operator==(const RTQNameA&, const RTQNameA&) = default;
};
struct RTQNameL {
    friend bool operator==(const RTQNameL&, const RTQNameL&) = default;
};
struct RTQNameLA {
    friend bool operator==(const RTQNameLA&, const RTQNameLA&) = default;
};
struct Multiname {
    Index<NamespaceSet> namespace_set;
    Index<std::string> name;
    friend bool operator==(const Multiname&, const Multiname&) = default;
};
struct MultinameA {
    Index<NamespaceSet> namespace_set;
    Index<std::string> name;
    friend bool operator==(const MultinameA&, const MultinameA&) = default;
};
struct MultinameL {
    Index<NamespaceSet> namespace_set;
    friend bool operator==(const MultinameL&, const MultinameL&) = default;
};
struct MultinameLA {
    Index<NamespaceSet> namespace_set;
    friend bool operator==(const MultinameLA&, const MultinameLA&) = default;
};
struct TypeName {
    Index<avm2::Multiname> base_type;
    std::vector<Index<avm2::Multiname>> parameters;
    friend bool operator==(const TypeName&, const TypeName&) = default;
};
}  // namespace multinames

struct Multiname {
    using Value = std::variant<multinames::QName, multinames::QNameA, multinames::RTQName,
                               multinames::RTQNameA, multinames::RTQNameL, multinames::RTQNameLA,
                               multinames::Multiname, multinames::MultinameA, multinames::MultinameL,
                               multinames::MultinameLA, multinames::TypeName>;
    Value value;
    friend bool operator==(const Multiname&, const Multiname&) = default;
};

// What looking an index up found wrong.
struct IndexError {
    enum class Kind : uint8_t {
        Reserved,    // index 0 of a constant-pool section, which names no entry
        OutOfRange,  // beyond the end of the list
    };
    Kind kind = Kind::OutOfRange;
    uint32_t index = 0;
    // The number of entries the index could name (for a pool, its count field
    // minus one, as the list holds them).
    size_t len = 0;
    std::string_view target;  // the kind of record, as in the Index debug form
    friend bool operator==(const IndexError&, const IndexError&) = default;
};
// "Multiname index 0 names no entry" / "Method index 7 is out of range (5 entries)"
std::string to_string(const IndexError& e);

template <typename T>
using Lookup = std::expected<const T*, IndexError>;

namespace detail {
// Element `index - base` of `list`, or the error saying why there is none.
template <typename T>
Lookup<T> lookup(const std::vector<T>& list, uint32_t index, uint32_t base) {
    if (index < base)
        return std::unexpected(
            IndexError{IndexError::Kind::Reserved, index, list.size(), IndexTarget<T>::NAME});
    size_t i = index - base;
    if (i >= list.size())
        return std::unexpected(
            IndexError{IndexError::Kind::OutOfRange, index, list.size(), IndexTarget<T>::NAME});
    return &list[i];
}
}  // namespace detail

// Each list without the reserved entry 0.
struct ConstantPool {
    std::vector<int32_t> ints;
    std::vector<uint32_t> uints;
    std::vector<double> doubles;
    std::vector<std::string> strings;  // raw bytes as stored: not validated as UTF-8
    std::vector<Namespace> namespaces;
    std::vector<NamespaceSet> namespace_sets;
    std::vector<Multiname> multinames;

    // The entry an index names. Index 0 fails with `Reserved` (callers that give
    // it a meaning, such as the any-name wildcard, test `value == 0` first), an
    // index past the list with `OutOfRange`; the pointer is never null.
    Lookup<int32_t> get(Index<int32_t> i) const { return detail::lookup(ints, i.value, 1); }
    Lookup<uint32_t> get(Index<uint32_t> i) const { return detail::lookup(uints, i.value, 1); }
    Lookup<double> get(Index<double> i) const { return detail::lookup(doubles, i.value, 1); }
    Lookup<std::string> get(Index<std::string> i) const { return detail::lookup(strings, i.value, 1); }
    Lookup<Namespace> get(Index<Namespace> i) const { return detail::lookup(namespaces, i.value, 1); }
    Lookup<NamespaceSet> get(Index<NamespaceSet> i) const {
        return detail::lookup(namespace_sets, i.value, 1);
    }
    Lookup<Multiname> get(Index<Multiname> i) const { return detail::lookup(multinames, i.value, 1); }

    friend bool operator==(const ConstantPool&, const ConstantPool&) = default;
};

// ---------------------------------------------------------------------------
// Methods and default values

namespace default_values {
struct Int {
    Index<int32_t> index;
    friend bool operator==(const Int&, const Int&) = default;
};
struct Uint {
    Index<uint32_t> index;
    friend bool operator==(const Uint&, const Uint&) = default;
};
struct Double {
    Index<double> index;
    friend bool operator==(const Double&, const Double&) = default;
};
struct String {
    Index<std::string> index;
    friend bool operator==(const String&, const String&) = default;
};
struct True {
    friend bool operator==(const True&, const True&) = default;
};
struct False {
    friend bool operator==(const False&, const False&) = default;
};
struct Null {
    friend bool operator==(const Null&, const Null&) = default;
};
struct Undefined {
    friend bool operator==(const Undefined&, const Undefined&) = default;
};
struct Namespace {
    Index<avm2::Namespace> index;
    friend bool operator==(const Namespace&, const Namespace&) = default;
};
struct Package {
    Index<avm2::Namespace> index;
    friend bool operator==(const Package&, const Package&) = default;
};
struct PackageInternal {
    Index<avm2::Namespace> index;
    friend bool operator==(const PackageInternal&, const PackageInternal&) = default;
};
struct Protected {
    Index<avm2::Namespace> index;
    friend bool operator==(const Protected&, const Protected&) = default;
};
struct Explicit {
    Index<avm2::Namespace> index;
    friend bool operator==(const Explicit&, const Explicit&) = default;
};
struct StaticProtected {
    Index<avm2::Namespace> index;
    friend bool operator==(const StaticProtected&, const StaticProtected&) = default;
};
struct Private {
    Index<avm2::Namespace> index;
    friend bool operator==(const Private&, const Private&) = default;
};
}  // namespace default_values

// A constant named by a pool index and a kind byte.
struct DefaultValue {
    using Value =
        std::variant<default_values::Int, default_values::Uint, default_values::Double,
                     default_values::String, default_values::True, default_values::False,
                     default_values::Null, default_values::Undefined, default_values::Namespace,
                     default_values::Package, default_values::PackageInternal, default_values::Protected,
                     default_values::Explicit, default_values::StaticProtected, default_values::Private>;
    Value value;
    friend bool operator==(const DefaultValue&, const DefaultValue&) = default;
};

// The method flag bits; all eight are kept as read.
struct MethodFlags {
    static constexpr uint8_t NEED_ARGUMENTS = 0x01;
    static constexpr uint8_t NEED_ACTIVATION = 0x02;
    static constexpr uint8_t NEED_REST = 0x04;
    static constexpr uint8_t HAS_OPTIONAL = 0x08;
    static constexpr uint8_t IGNORE_REST = 0x10;
    static constexpr uint8_t NATIVE = 0x20;
    static constexpr uint8_t SET_DXNS = 0x40;
    static constexpr uint8_t HAS_PARAM_NAMES = 0x80;
    uint8_t bits = 0;
    bool contains(uint8_t flag) const { return (bits & flag) == flag; }
    friend bool operator==(MethodFlags, MethodFlags) = default;
};

struct MethodParam {
    Index<Multiname> param_type;
    std::optional<Index<std::string>> name;     // only when the method has parameter names
    std::optional<DefaultValue> default_value;  // only for the trailing optional parameters
    friend bool operator==(const MethodParam&, const MethodParam&) = default;
};

// A method signature.
struct Method {
    std::vector<MethodParam> params;
    Index<Multiname> return_type;
    Index<std::string> name;
    MethodFlags flags;
    std::optional<Index<MethodBody>> body;  // set when the file's bodies are linked
    friend bool operator==(const Method&, const Method&) = default;
};

// ---------------------------------------------------------------------------
// Metadata, traits, classes, scripts

struct MetadataItem {
    Index<std::string> key;
    Index<std::string> value;
    friend bool operator==(const MetadataItem&, const MetadataItem&) = default;
};

struct Metadata {
    Index<std::string> name;
    std::vector<MetadataItem> items;
    friend bool operator==(const Metadata&, const Metadata&) = default;
};

namespace trait_kinds {
struct Slot {
    uint32_t slot_id = 0;
    Index<Multiname> type_name;
    std::optional<DefaultValue> value;
    friend bool operator==(const Slot&, const Slot&) = default;
};
struct Method {
    uint32_t disp_id = 0;
    Index<avm2::Method> method;
    friend bool operator==(const Method&, const Method&) = default;
};
struct Getter {
    uint32_t disp_id = 0;
    Index<avm2::Method> method;
    friend bool operator==(const Getter&, const Getter&) = default;
};
struct Setter {
    uint32_t disp_id = 0;
    Index<avm2::Method> method;
    friend bool operator==(const Setter&, const Setter&) = default;
};
struct Class {
    uint32_t slot_id = 0;
    Index<avm2::Class> class_index;
    friend bool operator==(const Class&, const Class&) = default;
};
struct Function {
    uint32_t slot_id = 0;
    Index<avm2::Method> function;
    friend bool operator==(const Function&, const Function&) = default;
};
struct Const {
    uint32_t slot_id = 0;
    Index<Multiname> type_name;
    std::optional<DefaultValue> value;
    friend bool operator==(const Const&, const Const&) = default;
};
}  // namespace trait_kinds

// By the low four bits of the kind byte: 0 Slot, 1 Method, 2 Getter, 3 Setter,
// 4 Class, 5 Function, 6 Const (the variant index equals those bits).
using TraitKind =
    std::variant<trait_kinds::Slot, trait_kinds::Method, trait_kinds::Getter, trait_kinds::Setter,
                 trait_kinds::Class, trait_kinds::Function, trait_kinds::Const>;

struct Trait {
    Index<Multiname> name;
    TraitKind kind;
    bool is_final = false;
    bool is_override = false;
    std::vector<Index<Metadata>> metadata;
    friend bool operator==(const Trait&, const Trait&) = default;
};

struct Instance {
    Index<Multiname> name;
    Index<Multiname> super_name;
    bool is_sealed = false;
    bool is_final = false;
    bool is_interface = false;
    std::optional<Index<Namespace>> protected_namespace;
    std::vector<Index<Multiname>> interfaces;
    Index<Method> init_method;
    std::vector<Trait> traits;
    friend bool operator==(const Instance&, const Instance&) = default;
};

struct Class {
    Index<Method> init_method;
    std::vector<Trait> traits;
    friend bool operator==(const Class&, const Class&) = default;
};

struct Script {
    Index<Method> init_method;
    std::vector<Trait> traits;
    friend bool operator==(const Script&, const Script&) = default;
};

// ---------------------------------------------------------------------------
// Method bodies

struct Exception {
    uint32_t from_offset = 0;
    uint32_t to_offset = 0;
    uint32_t target_offset = 0;
    Index<Multiname> type_name;
    Index<Multiname> variable_name;
    friend bool operator==(const Exception&, const Exception&) = default;
};

struct MethodBody {
    Index<Method> method;
    uint32_t max_stack = 0;
    uint32_t num_locals = 0;
    uint32_t init_scope_depth = 0;
    uint32_t max_scope_depth = 0;
    std::vector<uint8_t> code;
    std::vector<Exception> exceptions;
    std::vector<Trait> traits;

    // The exception record `newcatch` and the handlers refer to (counted from 0).
    Lookup<Exception> get(Index<Exception> i) const { return detail::lookup(exceptions, i.value, 0); }
    friend bool operator==(const MethodBody&, const MethodBody&) = default;
};

// ---------------------------------------------------------------------------

struct AbcFile {
    uint16_t major_version = 0;
    uint16_t minor_version = 0;
    ConstantPool constant_pool;
    std::vector<Method> methods;
    std::vector<Metadata> metadata;
    std::vector<Instance> instances;  // element i belongs to class i
    std::vector<Class> classes;
    std::vector<Script> scripts;
    std::vector<MethodBody> method_bodies;

    // The record an index names (counted from 0); out of range fails with
    // `OutOfRange` and the pointer is never null. A class index names both
    // `classes[i]` and `instances[i]`; `instance` looks up the latter.
    Lookup<Method> get(Index<Method> i) const { return detail::lookup(methods, i.value, 0); }
    Lookup<Metadata> get(Index<Metadata> i) const { return detail::lookup(metadata, i.value, 0); }
    Lookup<Class> get(Index<Class> i) const { return detail::lookup(classes, i.value, 0); }
    Lookup<MethodBody> get(Index<MethodBody> i) const { return detail::lookup(method_bodies, i.value, 0); }
    Lookup<Instance> instance(Index<Class> i) const;

    friend bool operator==(const AbcFile&, const AbcFile&) = default;
};

}  // namespace vindle::swf::avm2
