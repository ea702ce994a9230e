#pragma once
// `Domain`: an application domain, the table of global definitions and classes
// that code loaded into it has exported, chained to a parent domain.

#include <optional>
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
    // The fast-memory bytes (the ByteArray object that wraps them comes with the
    // class library).
    std::vector<uint8_t> domain_memory;
    bool default_memory_set = false;
    std::vector<gc::WeakMember<DomainData>> children;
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
    static Result<Value> get_defined_value_handling_vector(Activation& activation, gc::Gc<DomainData> d,
                                                           wstr::WStr text);
};

// The parameter text of a "Vector.<...>" or "__AS3__.vec::Vector.<...>" name.
std::optional<wstr::WStr> vector_parameter_from_name(wstr::WStr text);

}  // namespace vindle::avm2
