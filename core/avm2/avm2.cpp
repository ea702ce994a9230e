/*
 * Builds the root state of the AS3 engine and keeps it usable by native code and by the garbage
 * collector. Construction makes the common namespaces first, then the two domains, with the stage
 * domain as a child of the class library's. The system class records come later, so their
 * accessors stop the process until they exist, and a sync step copies them into the short forms.
 * Class aliases live in two maps, one per direction, while symbol links are handed on to the
 * player library's registry. Tracing reaches the collected references held here, and weak-keyed
 * dictionaries are pruned separately.
 */
#include "core/avm2/avm2.hpp"

#include "base/fatal.hpp"
#include "core/avm2/domain.hpp"
#include "core/avm2/object/class_object.hpp"
#include "core/avm2/object/dictionary_object.hpp"
#include "core/avm2/system_classes.hpp"
#include "core/context.hpp"
#include "core/library.hpp"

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
    // The index is the version number, so slot 0 holds AllVersions and slot 70 VM_INTERNAL;
    // `public_all`, `public_vm_internal` and `public_for` rely on this order.
    for (size_t i = 0; i < API_VERSION_COUNT; ++i)
        namespaces.public_namespaces[i] = Namespace::package(mc, empty, static_cast<ApiVersion>(i));
    namespaces.as3 =
        Namespace::package(mc, strings.intern_static(AS3_NAMESPACE_URI), ApiVersion::AllVersions);
    // Shares its URI with `vector_public` below; only the kind tells the two apart.
    namespaces.vector_internal =
        Namespace::make(mc, NamespaceKind::PackageInternal, strings.intern_static(VECTOR_PACKAGE));
    namespaces.vector_public =
        Namespace::package(mc, strings.intern_static(VECTOR_PACKAGE), ApiVersion::AllVersions);
    playerglobals_domain = Domain::uninitialized(mc);
    Domain::init_default_domain_memory(playerglobals_domain);
    stage_domain = Domain::uninitialized(mc);
    stage_domain->parent = playerglobals_domain;
    Domain::init_default_domain_memory(stage_domain);
    // The child entry is weak, so it does not keep the stage domain alive; the `stage_domain`
    // field does, through `trace`. An empty entry is added first because the weak reference is
    // stored through `set`, which takes the mutation.
    playerglobals_domain->children.emplace_back();
    playerglobals_domain->children.back().set(mc, stage_domain.downgrade());
}

// Defined here because the header only forward-declares the system class records, and `unique_ptr`
// needs their complete types to delete them.
Avm2::~Avm2() = default;

// Code that may run before start-up made the records must test `system_classes` itself, as
// `sync_system_views` and `trace` do.
const SystemClasses& Avm2::classes() const {
    if (!system_classes) fatal("System classes should be set");
    return *system_classes;
}

SystemClasses& Avm2::classes_mut() {
    if (!system_classes) fatal("System classes should be set");
    return *system_classes;
}

const SystemClassDefs& Avm2::class_defs() const {
    if (!system_class_defs) fatal("System class definitions should be set");
    return *system_class_defs;
}

SystemClassDefs& Avm2::class_defs_mut() {
    if (!system_class_defs) fatal("System class definitions should be set");
    return *system_class_defs;
}

// Writes the record and the short form together, so Function needs no sync afterwards. The record
// must already exist, or `classes_mut` stops the process.
void Avm2::set_function_class(gc::Mutation& mc, const ClassObject& function) {
    mc.barrier(function.as_object().ptr().get());
    classes_mut().function = function;
    system.function = function.as_object();
}

// Each half is skipped while its record is absent, so this can run at any stage of start-up.
void Avm2::sync_system_views() {
    if (system_class_defs) {
        object_class = system_class_defs->object;
        class_class = system_class_defs->class_;
        generic_vector_class = system_class_defs->generic_vector;
    }
    if (system_classes) {
        // For Function the short form wins when the two differ; without this step the copy below
        // would overwrite it with the record's older object. A new Function class therefore has to
        // be stored in both places, as `set_function_class` does.
        if (system.function && system.function != system_classes->function.as_object())
            if (auto f = ClassObject::from_object(system.function)) system_classes->function = *f;
        const SystemClasses& c = *system_classes;
        system.object = c.object.as_object();
        system.class_ = c.class_.as_object();
        system.function = c.function.as_object();
        system.boolean = c.boolean.as_object();
        system.number = c.number.as_object();
        system.int_ = c.int_.as_object();
        system.uint = c.uint.as_object();
        system.string = c.string.as_object();
        system.qname = c.q_name.as_object();
        system.array = c.array.as_object();
        system.vector = c.vector.as_object();
    }
}

// Neither map removes the other's older entries. Registering "a" for class A and then for class B
// leaves "a" leading to B, while A and B both still give "a" as their alias.
void Avm2::register_class_alias(gc::Mutation& mc, common::AvmString alias, const ClassObject& class_object) {
    gc::Gc<ClassData> cls = class_object.inner_class_definition();
    mc.barrier(alias.repr().get());
    mc.barrier(class_object.as_object().ptr().get());
    alias_to_class_map.insert_or_assign(alias, class_object.as_object());
    // The key is a bare pointer that the collector does not follow; the handle in the value is
    // what `trace` visits, which keeps the class alive and the key valid.
    class_to_alias_map.insert_or_assign(cls.get(), std::pair{cls, alias});
}

std::optional<ClassObject> Avm2::get_class_by_alias(common::AvmString alias) const {
    if (alias_to_class_map.empty()) return std::nullopt;
    auto found = alias_to_class_map.find(alias);
    if (found == alias_to_class_map.end()) return std::nullopt;
    return ClassObject::from_object(found->second);
}

std::optional<common::AvmString> Avm2::get_alias_by_class(const ClassData* cls) const {
    auto found = class_to_alias_map.find(cls);
    if (found == class_to_alias_map.end()) return std::nullopt;
    return found->second.second;
}

void Avm2::link_class_symbol(Activation& activation, gc::Gc<ClassData> cls, const common::SwfMovie& movie,
                             uint16_t id) {
    if (activation.context == nullptr || activation.context->library == nullptr || !cls) return;
    activation.context->library->avm2_class_registry.set_class_symbol(activation.gc(), cls, movie, id);
}

std::optional<Avm2::ClassSymbol> Avm2::class_symbol(Activation& activation, const ClassData* cls) {
    if (activation.context == nullptr || activation.context->library == nullptr || cls == nullptr)
        return std::nullopt;
    gc::Gc<MovieSymbol> symbol =
        activation.context->library->avm2_class_registry.class_symbol(gc::Gc<gc::Object>::from_raw(cls));
    if (!symbol) return std::nullopt;
    return ClassSymbol{symbol->movie(), symbol->id()};
}

// A collected reference added to `Avm2` needs a visit here too, or its target may be freed while
// still in use.
void Avm2::trace(gc::Tracer& t) const {
    t.visit(playerglobals_domain);
    t.visit(stage_domain);
    namespaces.trace(t);
    t.visit(class_class);
    t.visit(object_class);
    t.visit(generic_vector_class);
    system.trace(t);
    toplevel_global_object.trace(t);
    if (system_classes) system_classes->trace(t);
    if (system_class_defs) system_class_defs->trace(t);
    for (const auto& [alias, co] : alias_to_class_map) {
        t.visit(alias.repr());
        co.trace(t);
    }
    for (const auto& [key, entry] : class_to_alias_map) {
        t.visit(entry.first);
        t.visit(entry.second.repr());
    }
    for (const auto& d : weak_dictionaries) d.trace(t);
    for (const auto& [type, list] : broadcast_list) {
        t.visit(type.repr());
        for (const auto& w : list) w.trace(t);
    }
    for (const auto& w : loader_info_list) w.trace(t);
    stage_loader_info.trace(t);
    call_stack.trace(t);
    stack.trace(t);
    for (const auto& s : scope_stack) s.trace(t);
    // A slot whose int is 0 was never filled, so it has no text to visit.
    for (const IntText& kept : int_texts)
        if (kept.n != 0) t.visit(kept.text.repr());
}

void Avm2::SystemClassObjects::trace(gc::Tracer& t) const {
    for (const avm2::Object* o :
         {&object, &class_, &function, &boolean, &number, &int_, &uint, &string, &qname, &array, &vector})
        o->trace(t);
}

// Survivors are gathered in their old order and replace the list at the end: of three dictionaries
// whose second was collected, the first and third remain, each cleared of its dead keys.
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
