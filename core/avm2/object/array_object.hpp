#pragma once
// `ArrayObject`: the object kind of every Array and of its subclasses: the
// script-object data with an `ArrayStorage`, lent out through a borrow cell.
// Property names that are array indices reach the storage; every other name
// behaves as on any dynamic object.
//
// The kind's operations are free functions over the data. Where arrays answer
// like every dynamic object (a name that is not an index, a hole, an index
// beyond the length) they return none and the caller runs the object's
// default behaviour.

#include <cstdint>
#include <optional>
#include <string>

#include "core/avm2/error.hpp"
#include "core/avm2/multiname.hpp"
#include "core/avm2/object/array_storage.hpp"
#include "core/avm2/object/borrow_cell.hpp"
#include "core/avm2/object/script_object.hpp"

namespace vindle::avm2 {

class ArrayObjectData final : public ScriptObjectData {
public:
    static constexpr ObjectKind KIND = ObjectKind::ArrayObject;
    ArrayObjectData(gc::Gc<ClassData> cls, avm2::Object proto, gc::Gc<VTableData> vtable,
                    ArrayStorage storage)
        : ScriptObjectData(KIND, cls, proto, vtable), storage_(std::move(storage)) {}
    void trace(gc::Tracer& t) const override;

    // Shared for reading.
    BorrowCell<ArrayStorage>::Ref storage() const { return storage_.borrow(); }
    // For one read that calls nothing and keeps no reference past itself
    // (the interpreter's element and length reads).
    const ArrayStorage& storage_peek() const { return storage_.peek(); }
    // Exclusive for writing; the write is recorded with the collector first.
    BorrowCell<ArrayStorage>::RefMut storage_mut(gc::Mutation& mc);

    // An `arguments` object whose "callee" is not in its table yet (see
    // `new_arguments_object`).
    bool has_pending_callee() const { return kind_flags_ & PENDING_CALLEE; }

private:
    friend avm2::Object new_arguments_object(Activation& frame, ArrayStorage storage, avm2::Object callee);
    friend Result<void> settle_arguments_callee(Activation& activation, avm2::Object array);
    // The bits of `kind_flags_`.
    static constexpr uint8_t PENDING_CALLEE = 1;
    struct PendingCallee;
    PendingCallee* pending_callee() const;

    BorrowCell<ArrayStorage> storage_;
};

// "ArrayObject { ptr: 0x… }"
std::string debug_string(const ArrayObjectData& a);

// The index a property name addresses: a public, non-attribute name whose local
// name is a canonical decimal index (no sign, no leading 0 unless it is 0
// itself, at most 4294967294).
std::optional<uint32_t> array_index_name(const Multiname& name);
// The text test alone, for tests that take a plain string name.
std::optional<uint32_t> array_index_text(wstr::WStr text);

// The instance allocator of Array, which subclasses inherit.
Result<Object> array_allocator(Activation& activation, ClassObject class_object);
// A new Array of the system class Array (`Avm2::system.array`) holding `storage`.
Object array_from_storage(Activation& activation, ArrayStorage storage);

// The `arguments` object of the running frame `frame`: an Array holding
// `storage` whose dynamic property "callee" (not enumerable) is `callee` or,
// when that is null, a function made from the frame's method, scope, receiver
// and bound superclass, bound to that receiver. "callee" enters the table the
// first time anything reaches the object's dynamic properties (a read or call
// of "callee", a write, a delete, a change of enumerability, a read through a
// prototype chain); until then a read of any other name misses the table as it
// would with "callee" alone in it, `has_own_property` answers for it and
// enumeration (which skips it) is unchanged. Entering first, it takes the
// place in the table it would have taken at creation.
Object new_arguments_object(Activation& frame, ArrayStorage storage, Object callee);
// Puts a pending "callee" of `array` in its table (nothing for any other
// object); out of memory when the table cannot grow.
Result<void> settle_arguments_callee(Activation& activation, Object array);
// Whether `name` would find the pending "callee" of `a` in its table.
bool names_pending_callee(const ArrayObjectData& a, const Multiname& name);
// Whether a property name's local part is "callee".
bool is_callee_text(wstr::WStr text);

// An index name reads its element; none for a hole, an index beyond the length
// and every other name (the default lookup follows: dynamic property, then the
// prototype chain).
std::optional<Value> array_get_property_local(const ArrayObjectData& a, const Multiname& name);
// An index name writes its element (true); false for every other name, which
// the default path stores. An element that cannot be stored is error 1000.
Result<bool> array_set_property_local(Activation& activation, ArrayObjectData& a, const Multiname& name,
                                      Value value);
// An index name deletes its element and reports true; none for other names.
std::optional<bool> array_delete_property_local(gc::Mutation& mc, ArrayObjectData& a, const Multiname& name);
// For an index name, whether its element holds a value; none for other names
// (the class's traits, then the own dynamic properties, decide).
std::optional<bool> array_has_own_property(const ArrayObjectData& a, const Multiname& name);
// An index text below the length is enumerable, holes included; none for other
// names (as for plain objects).
std::optional<bool> array_property_is_enumerable(const ArrayObjectData& a, wstr::WStr name);
// The interpreter's fast path: the element, or none for a hole or an index
// beyond the length.
std::optional<Value> array_get_index_property(const ArrayObjectData& a, uint32_t index);
Result<void> array_set_index_property(Activation& activation, ArrayObjectData& a, uint32_t index,
                                      Value value);

// Enumeration numbers the elements (ascending, skipping holes) from 1, then
// the enumerable dynamic properties after them; 0 is the start and the end.
// `next_dynamic_slot(s)` gives the first slot at or after s of the object's
// dynamic-property table that is in use and enumerable, or none.
std::optional<uint32_t> array_next_element_enumerant(const ArrayObjectData& a, uint32_t last);
template <class NextDynamicSlot>
std::optional<uint32_t> array_get_next_enumerant(const ArrayObjectData& a, uint32_t last,
                                                 NextDynamicSlot&& next_dynamic_slot) {
    if (auto e = array_next_element_enumerant(a, last)) return e;
    const auto length = static_cast<uint32_t>(a.storage()->length());
    const uint32_t from = last > length ? last - length : 0;
    std::optional<uint32_t> slot = next_dynamic_slot(from);
    if (!slot) return std::nullopt;
    return *slot + 1 + length;
}

// The name of enumerant n: null for 0, the index n - 1 for 1 to the length
// (holes have names too), else none: dynamic slot `array_dynamic_slot(a, n)`
// names it.
std::optional<Value> array_element_enumerant_name(const ArrayObjectData& a, uint32_t n);
uint32_t array_dynamic_slot(const ArrayObjectData& a, uint32_t n);
// `dynamic_slot_key(slot)` gives the key of a dynamic slot as a value (null for
// an empty slot).
template <class DynamicSlotKey>
Value array_get_enumerant_name(const ArrayObjectData& a, uint32_t n, DynamicSlotKey&& dynamic_slot_key) {
    if (auto v = array_element_enumerant_name(a, n)) return *v;
    return dynamic_slot_key(array_dynamic_slot(a, n));
}

}  // namespace vindle::avm2
