/*
 * Creates RegExp instances and guards access to the pattern record inside them, which operations
 * borrow through a cell and the collector reads directly.
 */
#include "core/avm2/object/regexp_object.hpp"

#include "core/avm2/avm2.hpp"
#include "core/avm2/object/class_object.hpp"

namespace vindle::avm2 {

RegExpObjectData::RegExpObjectData(ObjectKind kind, gc::Gc<ClassData> cls, avm2::Object proto,
                                   gc::Gc<VTableData> vtable, common::AvmString empty)
    : ScriptObjectData(kind, cls, proto, vtable) {
    // Gives the record a source string from the start, before a script constructor has set a
    // pattern.
    regexp_.borrow_mut()->set_source(empty);
}

void RegExpObjectData::trace(gc::Tracer& t) const {
    ScriptObjectData::trace(t);
    // Read past the borrow check, so tracing does not depend on whether an operation has the
    // record borrowed at that moment.
    regexp_.unguarded().trace(t);
}

BorrowCell<RegExp>::RefMut RegExpObjectData::regexp_mut(gc::Mutation& mc) {
    // `from_raw` needs `this` to live in a collector cell, as objects from `reg_exp_allocator` do.
    mc.write_barrier(gc::Gc<RegExpObjectData>::from_raw(this));
    return regexp_.borrow_mut();
}

Result<avm2::Object> reg_exp_allocator(Activation& activation, ClassObject class_object) {
    auto parts = script_object::instance_parts(class_object);
    return avm2::Object(activation.gc().alloc<RegExpObjectData>(ObjectKind::RegExpObject, parts.cls,
                                                                parts.proto, parts.vtable,
                                                                activation.strings().common().str_empty));
}

}  // namespace vindle::avm2
