/*
 * Fills the two records of library classes that native code reads as plain fields. Both records
 * start with every field set to one placeholder, and the row tables then drive the filling and the
 * tracing. `init_builtin_system_classes` must run before `init_native_system_classes`: the first
 * fills the top-level class objects and the vector ones, the second the rows marked `Native`.
 * Lookups go through the activation's domain, and a failed one ends the process, so a return means
 * that the phase is complete. Each phase calls `sync_system_views` after its last store.
 */
#include "core/avm2/system_classes.hpp"

#include <string>

#include "base/fatal.hpp"
#include "core/avm2/avm2.hpp"
#include "core/avm2/domain.hpp"
#include "core/avm2/object/vector_object.hpp"

namespace vindle::avm2 {

// Adding or removing a row in the X-macro tables stops the build until these counts are changed
// too.
static_assert(SYSTEM_CLASS_COUNT == 124);
static_assert(SYSTEM_CLASS_DEF_COUNT == 37);

// The placeholder leaves no field empty, so `trace` can visit every row even before the lookups
// have run.
SystemClasses::SystemClasses(ClassObject object) {
    for (const auto& row : SYSTEM_CLASS_ROWS) this->*row.field = object;
}

void SystemClasses::trace(gc::Tracer& t) const {
    for (const auto& row : SYSTEM_CLASS_ROWS) t.visit((this->*row.field).data());
}

SystemClassDefs::SystemClassDefs(gc::Gc<ClassData> object) {
    for (const auto& row : SYSTEM_CLASS_DEF_ROWS) this->*row.field = object;
}

void SystemClassDefs::trace(gc::Tracer& t) const {
    for (const auto& row : SYSTEM_CLASS_DEF_ROWS) t.visit(this->*row.field);
}

namespace {

// The library's own name for a definition: the package as a public namespace
// of version VM_INTERNAL, which sees every definition of the library.
QName library_name(Activation& activation, std::string_view package, std::string_view name) {
    Namespace ns = Namespace::package(activation.gc(), activation.strings().intern_static(package),
                                      ApiVersion::VM_INTERNAL);
    return QName(ns, common::AvmString(activation.strings().intern_static(name)));
}

ClassObject lookup_class_object(Activation& activation, std::string_view package, std::string_view name) {
    QName qname = library_name(activation, package, name);
    auto value = Domain::get_defined_value(activation, activation.domain(), qname);
    if (!value)
        fatal("Failed to lookup " + qname.to_qualified_name_no_mc() + ": " +
              value.error().to_string(activation));
    // Stays empty both for a primitive value and for an object that is no class object, so one
    // check covers both.
    std::optional<ClassObject> co;
    if (value->is_object()) co = ClassObject::from_object(value->as_object());
    if (!co) fatal("Failed to lookup " + qname.to_qualified_name_no_mc() + ": not a class object");
    return *co;
}

// Finds a row by comparing member pointers: `&SystemClasses::q_name` yields the row with package
// "" and name "QName".
const SystemClassRow& class_row(ClassObject SystemClasses::*field) {
    for (const auto& row : SYSTEM_CLASS_ROWS)
        if (row.field == field) return row;
    fatal("A system class field without a row");
}

}  // namespace

gc::Gc<ClassData> lookup_system_class_def(Activation& activation, std::string_view package,
                                          std::string_view name) {
    QName qname = library_name(activation, package, name);
    Multiname mn = Multiname::new_qname(qname.ns(), qname.local_name());
    auto cls = Domain::get_class(activation, activation.domain(), mn);
    // The lookup can fail, or succeed with a null class; both count as missing.
    if (!cls || !*cls) fatal("Failed to lookup " + mn.to_qualified_name().to_utf8());
    return *cls;
}

void init_builtin_system_classes(Activation& activation) {
    Avm2& avm2 = activation.avm2();
// The order list carries only field names, so package and class name come from the field's table
// row. The field keeps its placeholder while its own lookup runs.
#define VINDLE_AVM2_BUILTIN_LOOKUP(field)                                        \
    {                                                                            \
        const SystemClassRow& row = class_row(&SystemClasses::field);            \
        ClassObject co = lookup_class_object(activation, row.package, row.name); \
        avm2.classes_mut().field = co;                                           \
    }
    VINDLE_AVM2_BUILTIN_LOOKUP_ORDER(VINDLE_AVM2_BUILTIN_LOOKUP)
#undef VINDLE_AVM2_BUILTIN_LOOKUP
    avm2.sync_system_views();

    // The specialized vector class objects enter the generic Vector class
    // object's applications; `Vector.<*>` also gets a field of its own.
    if (auto r = setup_vector_class_object(activation); !r)
        fatal("Vector class should be defined: " + r.error().to_string(activation));
    // Reads the `object_vector` definition, which must be filled by now; before that it is the
    // Object definition, with a different `param`.
    auto any = avm2.classes().vector.parametrize(activation, avm2.class_defs().object_vector->param);
    if (!any) fatal("Vector class should be defined: " + any.error().to_string(activation));
    activation.gc().barrier(any->as_object().ptr().get());
    avm2.classes_mut().object_vector = *any;
    avm2.sync_system_views();
}

void init_native_system_classes(Activation& activation) {
    Avm2& avm2 = activation.avm2();
    for (const auto& row : SYSTEM_CLASS_ROWS) {
        // Skipping the other phases keeps fields that are already set. `broadcast_filter`, a
        // `Start` row, thus keeps its placeholder.
        if (row.phase != SystemClassPhase::Native) continue;
        ClassObject co = lookup_class_object(activation, row.package, row.name);
        activation.gc().barrier(co.as_object().ptr().get());
        avm2.classes_mut().*row.field = co;
    }
    // A class may have a row in both tables: `bitmap` gets its class object above and its
    // definition here.
    for (const auto& row : SYSTEM_CLASS_DEF_ROWS) {
        if (row.phase != SystemClassDefPhase::Native) continue;
        gc::Gc<ClassData> cls = lookup_system_class_def(activation, row.package, row.name);
        activation.gc().barrier(cls.get());
        avm2.class_defs_mut().*row.field = cls;
    }
    avm2.sync_system_views();
}

}  // namespace vindle::avm2
