#pragma once
// `Domain`: an application domain, the table of global definitions and classes
// that code loaded into it has exported, chained to a parent domain.

#include <array>
#include <optional>
#include <span>
#include <unordered_map>
#include <utility>
#include <vector>

#include "core/avm2/class.hpp"
#include "core/avm2/qname.hpp"

namespace vindle::avm2 {

class ScriptData;

// A local name with its script-name hash already known (a pooled multiname's):
// found in a domain's tables without hashing the text again.
struct HashedName {
    common::AvmString name;
    uint64_t hash;
};

struct DomainNameHash {
    using is_transparent = void;
    size_t operator()(const common::AvmString& s) const {
        return static_cast<size_t>(wstr::str_hash_fnv(s.as_wstr()));
    }
    size_t operator()(const HashedName& k) const { return static_cast<size_t>(k.hash); }
};

struct DomainNameEqual {
    using is_transparent = void;
    bool operator()(const common::AvmString& a, const common::AvmString& b) const { return a == b; }
    bool operator()(const HashedName& a, const common::AvmString& b) const { return a.name == b; }
    bool operator()(const common::AvmString& a, const HashedName& b) const { return a == b.name; }
};

// The namespaces a local name is defined under in one domain, with their
// definitions: nearly always one, kept inline (a heap array from the second).
template <class T>
class DomainEntries {
public:
    using value_type = std::pair<Namespace, gc::Gc<T>>;

    size_t size() const { return size_; }
    bool empty() const { return size_ == 0; }
    const value_type* begin() const { return size_ <= 1 ? &first_ : rest_.data(); }
    const value_type* end() const { return begin() + size_; }
    void emplace_back(Namespace ns, gc::Gc<T> value) {
        if (size_ == 0) {
            first_ = value_type(ns, value);
        } else {
            if (size_ == 1) rest_.push_back(first_);
            rest_.emplace_back(ns, value);
        }
        ++size_;
    }

private:
    value_type first_;
    std::vector<value_type> rest_;  // every entry, once there are two or more
    size_t size_ = 0;
};

class DomainData final : public gc::Object {
public:
    template <class T>
    using Entries = DomainEntries<T>;
    template <class T>
    using NameIndex = std::unordered_map<common::AvmString, Entries<T>, DomainNameHash, DomainNameEqual>;

    void trace(gc::Tracer& t) const override;

    gc::Gc<DomainData> parent;
    NameIndex<ScriptData> definitions;
    NameIndex<ClassData> classes;
    // The default fast-memory bytes, made with the domain.
    std::vector<uint8_t> domain_memory;
    bool default_memory_set = false;
    // The ByteArray a script made the domain memory (ApplicationDomain's
    // domainMemory); null while the default bytes above are in use.
    avm2::Object memory_object;
    std::vector<gc::WeakMember<DomainData>> children;
    // The classes the verifier names itself (optimizer::CoreClasses), each
    // kept once this domain defines it; null until then.
    static constexpr size_t VERIFIER_CLASS_COUNT = 10;
    std::array<gc::Gc<ClassData>, VERIFIER_CLASS_COUNT> verifier_classes{};
};

class Domain {
public:
    static constexpr size_t DOMAIN_MEMORY_LEN = 1024;

    // A domain without parent (the class library's).
    static gc::Gc<DomainData> uninitialized(gc::Mutation& mc);
    static gc::Gc<DomainData> movie_domain(gc::Mutation& mc, gc::Gc<DomainData> parent);
    static void init_default_domain_memory(gc::Gc<DomainData> d);

    static std::optional<std::pair<QName, gc::Gc<ScriptData>>> get_defining_script(gc::Gc<DomainData> d,
                                                                                   const Multiname& name);
    static gc::Gc<ClassData> get_class_inner(gc::Gc<DomainData> d, const Multiname& name);
    // Null when no class has the name; a type parameter applied to a class that
    // takes none is TypeError 1127.
    static Result<gc::Gc<ClassData>> get_class(Activation& activation, gc::Gc<DomainData> d,
                                               const Multiname& name);
    static void export_class(gc::Mutation& mc, gc::Gc<DomainData> d, common::AvmString name, Namespace ns,
                             gc::Gc<ClassData> cls);
    static void export_definition(gc::Mutation& mc, gc::Gc<DomainData> d, QName name,
                                  gc::Gc<ScriptData> script);

    static Result<Value> get_defined_value(Activation& activation, gc::Gc<DomainData> d, const QName& name);

    // The domain memory the interpreter's load and store instructions use: the
    // script's ByteArray when one is set, else the default bytes. A read or a
    // write of `out.size()` / `data.size()` bytes at `at` that does not fit is
    // refused (false) and changes nothing.
    static size_t memory_len(const DomainData& d);
    static bool read_memory(const DomainData& d, uint64_t at, std::span<uint8_t> out);
    static bool write_memory(DomainData& d, uint64_t at, std::span<const uint8_t> data);
    static Result<Value> get_defined_value_handling_vector(Activation& activation, gc::Gc<DomainData> d,
                                                           wstr::WStr text);
};

// The parameter text of a "Vector.<...>" or "__AS3__.vec::Vector.<...>" name.
std::optional<wstr::WStr> vector_parameter_from_name(wstr::WStr text);

}  // namespace vindle::avm2
