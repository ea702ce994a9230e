#pragma once
// `RegExpObject`: a RegExp; its pattern, flags, lastIndex and the matcher's
// caches (core/avm2/regexp), lent out for one operation at a time.

#include "core/avm2/object/borrow_cell.hpp"
#include "core/avm2/object/script_object.hpp"
#include "core/avm2/regexp.hpp"

namespace vindle::avm2 {

class RegExpObjectData final : public ScriptObjectData {
public:
    static constexpr ObjectKind KIND = ObjectKind::RegExpObject;
    RegExpObjectData(ObjectKind kind, gc::Gc<ClassData> cls, avm2::Object proto, gc::Gc<VTableData> vtable,
                     common::AvmString empty);
    void trace(gc::Tracer& t) const override;

    BorrowCell<RegExp>::Ref regexp() const { return regexp_.borrow(); }
    // The record for changing; passes this object through the write barrier
    // first, since a change may store strings.
    BorrowCell<RegExp>::RefMut regexp_mut(gc::Mutation& mc);

private:
    BorrowCell<RegExp> regexp_;
};

Result<avm2::Object> reg_exp_allocator(Activation& activation, ClassObject class_object);

}  // namespace vindle::avm2
