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

class DomainData final : public gc::Object {
public:
    template <class T>
    using Entries = std::vector<std::pair<Namespace, gc::Gc<T>>>;

    void trace(gc::Tracer& t) const override;

    gc::Gc<DomainData> parent;
    std::unordered_map<common::AvmString, Entries<ScriptData>> definitions;
    std::unordered_map<common::AvmString, Entries<ClassData>> classes;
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
