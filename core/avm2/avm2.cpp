#include "core/avm2/avm2.hpp"

#include "core/avm2/domain.hpp"
#include "core/avm2/object/dictionary_object.hpp"

namespace vindle::avm2 {

void CommonNamespaces::trace(gc::Tracer& t) const {
    for (const auto& ns : public_namespaces) ns.trace(t);
    as3.trace(t);
    vector_internal.trace(t);
    vector_public.trace(t);
}

Avm2::Avm2(gc::Mutation& mc, common::AvmStringInterner& interner) : interner_(interner) {
    common::StringContext strings(mc, interner);
    common::AvmAtom empty = strings.common().str_empty;
    for (size_t i = 0; i < API_VERSION_COUNT; ++i)
        namespaces.public_namespaces[i] = Namespace::package(mc, empty, static_cast<ApiVersion>(i));
    namespaces.as3 =
        Namespace::package(mc, strings.intern_static(AS3_NAMESPACE_URI), ApiVersion::AllVersions);
    namespaces.vector_internal =
        Namespace::make(mc, NamespaceKind::PackageInternal, strings.intern_static(VECTOR_PACKAGE));
    namespaces.vector_public =
        Namespace::package(mc, strings.intern_static(VECTOR_PACKAGE), ApiVersion::AllVersions);
    playerglobals_domain = Domain::uninitialized(mc);
    Domain::init_default_domain_memory(playerglobals_domain);
    stage_domain = Domain::uninitialized(mc);
    stage_domain->parent = playerglobals_domain;
    Domain::init_default_domain_memory(stage_domain);
    playerglobals_domain->children.emplace_back();
    playerglobals_domain->children.back().set(mc, stage_domain.downgrade());
}

void Avm2::trace(gc::Tracer& t) const {
    t.visit(playerglobals_domain);
    t.visit(stage_domain);
    namespaces.trace(t);
    t.visit(class_class);
    t.visit(object_class);
    t.visit(generic_vector_class);
    system.trace(t);
    for (const auto& d : weak_dictionaries) d.trace(t);
    call_stack.trace(t);
    stack.trace(t);
    for (const auto& s : scope_stack) s.trace(t);
}

void Avm2::SystemClassObjects::trace(gc::Tracer& t) const {
    for (const avm2::Object* o :
         {&object, &class_, &function, &boolean, &number, &int_, &uint, &string, &qname, &array, &vector})
        o->trace(t);
}

void Avm2::prune_weak_dictionaries(gc::Mutation& mc) {
    std::vector<WeakObject> kept;
    for (const auto& w : weak_dictionaries) {
        auto d = w.upgrade(mc);
        if (!d) continue;
        DictionaryObject::remove_dead_keys(mc, *d);
        kept.push_back(w);
    }
    weak_dictionaries = std::move(kept);
}

}  // namespace vindle::avm2
