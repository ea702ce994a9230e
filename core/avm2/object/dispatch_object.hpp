#pragma once
// `DispatchObject`: the internal object an event dispatcher keeps in its
// private `dispatchList` slot, carrying the dispatcher's listeners. It is a
// plain instance of Object otherwise.

#include <string>

#include "core/avm2/error.hpp"
#include "core/avm2/events.hpp"
#include "core/avm2/object/borrow_cell.hpp"
#include "core/avm2/object/script_object.hpp"

namespace vindle::avm2 {

class DispatchObjectData final : public ScriptObjectData {
public:
    static constexpr ObjectKind KIND = ObjectKind::DispatchObject;
    DispatchObjectData(gc::Gc<ClassData> cls, avm2::Object proto, gc::Gc<VTableData> vtable)
        : ScriptObjectData(KIND, cls, proto, vtable) {}
    void trace(gc::Tracer& t) const override;

    BorrowCell<DispatchList>::Ref list() const { return list_.borrow(); }
    // Callers pass the object through the write barrier first.
    BorrowCell<DispatchList>::RefMut list_mut() { return list_.borrow_mut(); }

private:
    BorrowCell<DispatchList> list_;
};

class DispatchObject {
public:
    // A new holder with no listeners, an instance of Object.
    static Object empty_list(Activation& activation);
    // The holder in `dispatcher`'s `dispatchList` slot. An empty slot gets a
    // new holder when `create`, else gives null. Any other object there (a
    // movie's bytecode can store one into the slot) is replaced by a new
    // holder, with a warning: the dispatcher's listeners are then gone.
    static Result<Object> of_dispatcher(Activation& activation, Object dispatcher, bool create);
};

}  // namespace vindle::avm2
