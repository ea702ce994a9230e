/*
 * Answers property, index and enumeration requests on arrays by first testing whether the name is
 * an index, then reading or writing the element storage through its borrow cell. An empty optional
 * or a false result hands the request back to the caller's default path. Writers take the storage
 * through one accessor that informs the collector first. An arguments object also carries a record
 * behind its fixed fields, from which its "callee" property is built on first need; a flag bit
 * says whether that record still counts.
 */
#include "core/avm2/object/array_object.hpp"

#include "core/avm2/avm2.hpp"
#include "core/avm2/object/class_object.hpp"
#include "core/avm2/object/function_object.hpp"
#include "core/avm2/scope.hpp"

namespace vindle::avm2 {

// What a pending "callee" is: the function itself, or (when none was made
// for the call) what `FunctionObject::from_method` makes it from.
struct ArrayObjectData::PendingCallee {
    // When null, settling makes the function from the four fields below; when set, settling
    // ignores them.
    avm2::Object function;
    Method method;
    ScopeChain scope;
    Value receiver;
    avm2::Object superclass;
};

// Only objects made by `new_arguments_object` have these bytes, so readers test
// `has_pending_callee` first.
ArrayObjectData::PendingCallee* ArrayObjectData::pending_callee() const {
    return reinterpret_cast<PendingCallee*>(gc::trailing_storage(this));
}

void ArrayObjectData::trace(gc::Tracer& t) const {
    ScriptObjectData::trace(t);
    storage_.unguarded().trace(t);
    // Once the flag is cleared the record's references are no longer traced, so nothing may read
    // them afterwards; the dynamic table then keeps the function alive.
    if (has_pending_callee()) {
        const PendingCallee& p = *pending_callee();
        p.function.trace(t);
        p.method.trace(t);
        p.scope.trace(t);
        p.receiver.trace(t);
        p.superclass.trace(t);
    }
}

BorrowCell<ArrayStorage>::RefMut ArrayObjectData::storage_mut(gc::Mutation& mc) {
    mc.write_barrier(this);
    return storage_.borrow_mut();
}

std::string debug_string(const ArrayObjectData& a) { return a.debug_fields(false); }

std::optional<uint32_t> array_index_text(wstr::WStr text) {
    auto i = parse_canonical_index(text);
    // 4294967295 fits in 32 bits but is refused: its enumerant number, index + 1, would wrap to 0,
    // which means start and end.
    if (!i || *i == 0xFFFFFFFFu) return std::nullopt;
    return i;
}

std::optional<uint32_t> array_index_name(const Multiname& name) {
    if (!name.valid_dynamic_name() || name.is_any_name()) return std::nullopt;
    return array_index_text(name.local_name().as_wstr());
}

Result<Object> array_allocator(Activation& activation, ClassObject class_object) {
    // Taken from the class passed in, so an instance of a subclass gets that subclass's prototype
    // and vtable.
    auto parts = script_object::instance_parts(class_object);
    return Object(
        activation.gc().alloc<ArrayObjectData>(parts.cls, parts.proto, parts.vtable, ArrayStorage()));
}

Object array_from_storage(Activation& activation, ArrayStorage storage) {
    auto array_class = ClassObject::from_object(activation.avm2().system.array);
    if (!array_class) fatal("The Array class object is not made yet");
    auto parts = script_object::instance_parts(*array_class);
    return Object(
        activation.gc().alloc<ArrayObjectData>(parts.cls, parts.proto, parts.vtable, std::move(storage)));
}

Object new_arguments_object(Activation& frame, ArrayStorage storage, Object callee) {
    auto array_class = ClassObject::from_object(frame.avm2().system.array);
    if (!array_class) fatal("The Array class object is not made yet");
    auto parts = script_object::instance_parts(*array_class);
    using PendingCallee = ArrayObjectData::PendingCallee;
    static_assert(std::is_trivially_destructible_v<PendingCallee>, "a pending callee is never destroyed");
    auto a = frame.gc().alloc_trailing<ArrayObjectData>(sizeof(PendingCallee), parts.cls, parts.proto,
                                                        parts.vtable, std::move(storage));
    // The receiver as the frame was given it, before its code can change
    // register 0.
    if (callee)
        ::new (a->pending_callee()) PendingCallee{callee, Method(), ScopeChain(), Value(), Object()};
    else
        ::new (a->pending_callee())
            PendingCallee{Object(), frame.method, frame.outer, frame.frame[0], frame.bound_superclass};
    // Set only after the record is constructed, because `trace` reads those bytes as soon as the
    // flag is on.
    a->kind_flags_ |= ArrayObjectData::PENDING_CALLEE;
    return Object(a);
}

Result<void> settle_arguments_callee(Activation& activation, Object array) {
    auto* a = array.as<ArrayObjectData>();
    // Makes repeated calls harmless: a settled object, or one of another kind, returns at once.
    if (!a || !a->has_pending_callee()) return {};
    const ArrayObjectData::PendingCallee p = *a->pending_callee();
    Object callee = p.function;
    if (!callee)
        callee = FunctionObject::from_method(activation, p.method, p.scope, p.receiver, p.superclass);
    // Cleared first: nothing below reaches the table through this object.
    a->kind_flags_ &= static_cast<uint8_t>(~ArrayObjectData::PENDING_CALLEE);
    const DynamicKey key = name_to_key(common::AvmString(activation.strings().common().str_callee));
    // The dynamic table is separate from the element storage, so the barrier in `storage_mut` does
    // not cover this write.
    activation.gc().write_barrier(array.gc_object());
    auto& values = a->values_mut();
    if (!values.insert(key, Value::object(callee))) return fail(make_out_of_memory_error(activation));
    values.get_mut(key)->set_enumerable(false);
    return {};
}

bool is_callee_text(wstr::WStr text) {
    static constexpr char CALLEE[] = "callee";
    // `sizeof` counts the closing zero, so the length wanted is 7 - 1 = 6. Equal lengths also keep
    // both reads in the loop within range.
    if (text.len() != sizeof CALLEE - 1) return false;
    for (size_t i = 0; i < text.len(); ++i)
        if (text.unit(i) != static_cast<uint16_t>(CALLEE[i])) return false;
    return true;
}

bool names_pending_callee(const ArrayObjectData& a, const Multiname& name) {
    return a.has_pending_callee() && name.valid_dynamic_name() && !name.is_any_name() &&
           is_callee_text(name.local_name().as_wstr());
}

std::optional<Value> array_get_property_local(const ArrayObjectData& a, const Multiname& name) {
    auto index = array_index_name(name);
    if (!index) return std::nullopt;
    return a.storage()->get(*index);
}

Result<void> array_set_index_property(Activation& activation, ArrayObjectData& a, uint32_t index,
                                      Value value) {
    // The exclusive borrow is a temporary that ends with this statement, before the error is
    // built.
    auto stored = a.storage_mut(activation.gc())->set(index, value);
    if (!stored) return fail(make_out_of_memory_error(activation));
    return {};
}

Result<bool> array_set_property_local(Activation& activation, ArrayObjectData& a, const Multiname& name,
                                      Value value) {
    auto index = array_index_name(name);
    if (!index) return false;
    if (auto r = array_set_index_property(activation, a, *index, value); !r)
        return fail(std::move(r).error());
    return true;
}

std::optional<bool> array_delete_property_local(gc::Mutation& mc, ArrayObjectData& a, const Multiname& name) {
    auto index = array_index_name(name);
    if (!index) return std::nullopt;
    // The outcome is not consulted, so deleting a hole also reports true.
    a.storage_mut(mc)->delete_(*index);
    return true;
}

std::optional<bool> array_has_own_property(const ArrayObjectData& a, const Multiname& name) {
    auto index = array_index_name(name);
    if (!index) return std::nullopt;
    // A hole gives false rather than none, so unlike a read it does not fall back to the default
    // lookup.
    return a.storage()->get(*index).has_value();
}

std::optional<bool> array_property_is_enumerable(const ArrayObjectData& a, wstr::WStr name) {
    auto index = array_index_text(name);
    // With length 3, "2" is enumerable even as a hole, while "3" gives none.
    if (!index || *index >= a.storage()->length()) return std::nullopt;
    return true;
}

std::optional<Value> array_get_index_property(const ArrayObjectData& a, uint32_t index) {
    return a.storage()->get(index);
}

std::optional<uint32_t> array_next_element_enumerant(const ArrayObjectData& a, uint32_t last) {
    // Number n stands for index n - 1, so `last` is itself the next index to try. With elements at
    // 0 and 2, the numbers run 1, 3, then none.
    auto i = a.storage()->next_filled(last);
    if (!i) return std::nullopt;
    return static_cast<uint32_t>(*i + 1);
}

std::optional<Value> array_element_enumerant_name(const ArrayObjectData& a, uint32_t n) {
    // Handled first, since n - 1 would wrap for 0.
    if (n == 0) return Value::null();
    if (n <= a.storage()->length()) return Value::from_u32(n - 1);
    return std::nullopt;
}

uint32_t array_dynamic_slot(const ArrayObjectData& a, uint32_t n) {
    // Undoes the `slot + 1 + length` of `array_get_next_enumerant`: with length 3, slot 0 has
    // number 4, and 4 - 3 - 1 = 0. Needs n above the length, or the subtraction wraps; a length
    // changed since the number was given out shifts the slot.
    return n - static_cast<uint32_t>(a.storage()->length()) - 1;
}

}  // namespace vindle::avm2
