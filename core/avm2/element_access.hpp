#pragma once
// Element reads and writes by a number, for the interpreter's runtime-name
// property ops: `a[i]` on a Vector, an Array or a ByteArray, answered from the
// storage without turning the index into its text and looking that up.
//
// Only what the general path would answer the same way is answered here:
//   - Vector elements below the length (a Vector's class is final and has no
//     trait an index names);
//   - Array elements that hold a value, for an array whose class is Array
//     itself (holes and indices past the length read through the prototype;
//     a subclass may declare a trait an index names);
//   - ByteArray bytes below the length, for a byte array whose class is
//     ByteArray itself.
// Everything else (holes, reads past the end and their errors, growth,
// negative and fractional indices, subclasses, proxies) is left to the
// general path.
#include <cstdint>
#include <optional>
#include <span>

#include "core/avm2/avm2.hpp"
#include "core/avm2/object/array_object.hpp"
#include "core/avm2/object/byte_array_object.hpp"
#include "core/avm2/object/class_object.hpp"
#include "core/avm2/object/vector_object.hpp"
#include "core/avm2/system_classes.hpp"

namespace vindle::avm2 {

// The index a runtime name's value addresses when it is a number whose text
// is a canonical index: an int from 0, or a Number that is a whole number from
// 0 to 2^31 - 1 (-0 is 0, whose text is "0"). None for any other value.
inline std::optional<uint32_t> element_index(const Value& key) {
    if (key.kind() == Value::Kind::Integer) {
        const int32_t i = key.as_integer();
        if (i >= 0) return static_cast<uint32_t>(i);
        return std::nullopt;
    }
    if (key.kind() == Value::Kind::Number) {
        const double d = key.as_number();
        if (d >= 0 && d < 2147483648.0) {
            const auto i = static_cast<uint32_t>(d);
            if (static_cast<double>(i) == d) return i;
        }
    }
    return std::nullopt;
}

namespace element_access_detail {

inline bool class_is(const ScriptObjectData& o, const Object& class_object) {
    auto* c = class_object.as<ClassObjectData>();
    return c && o.instance_class() == c->inner_class_definition();
}

}  // namespace element_access_detail

// The interpreter's inline route for the commonest element access, a byte of a
// ByteArray by an int index: the byte at `index` of `obj` into `out` when
// `obj` is exactly a ByteArray and `index` is below its length; false, with
// `out` untouched, otherwise. `out` may be the slot holding `obj`.
[[gnu::always_inline]] inline bool read_byte_element(const Value& obj, int32_t index, Value& out) {
    if (!obj.is_object()) return false;
    const auto* b = obj.as_object().as<ByteArrayObjectData>();
    if (b == nullptr || !b->is_exact_byte_array()) return false;
    std::span<const uint8_t> bytes = b->storage_peek().bytes();
    if (index < 0 || static_cast<uint32_t>(index) >= bytes.size()) return false;
    out = Value::integer(bytes[static_cast<uint32_t>(index)]);
    return true;
}

// The same for a write of an int `value`: its low 8 bits stored at `index`
// of `obj` when `obj` is exactly a ByteArray and `index` is below its length
// (the write then neither converts nor grows); false, with nothing done,
// otherwise.
[[gnu::always_inline]] inline bool write_byte_element(const Value& obj, int32_t index, int32_t value) {
    if (!obj.is_object() || index < 0) return false;
    auto* b = obj.as_object().as<ByteArrayObjectData>();
    if (b == nullptr || !b->is_exact_byte_array()) return false;
    return b->storage_peek_mut().set_within(static_cast<uint32_t>(index), static_cast<uint8_t>(value));
}

// The commonest element read, first in the interpreter's loop: the element
// at an int `index` of an Array whose class is Array itself, where its dense
// storage holds a value. False, with `out` untouched, for anything else
// (`read_element` and the general path decide those). `out` may be the slot
// holding `obj`. (Inline, with the storage looked at without a borrow: the
// read calls nothing.)
[[gnu::always_inline]] inline bool read_dense_array_element(const Avm2& avm2, const Value& obj, int32_t index,
                                                            Value& out) {
    if (!obj.is_object()) return false;
    const auto* a = obj.as_object().as<ArrayObjectData>();
    if (a == nullptr || !element_access_detail::class_is(*a, avm2.system.array)) return false;
    // (A negative index turns into one past every length.)
    const Value* v = a->storage_peek().dense_element(static_cast<uint32_t>(index));
    if (v == nullptr) return false;
    out = *v;
    return true;
}

// The length of the Array in `slot`, written over it, for a call the caller
// found to run Array's own `length` getter; false, with `slot` untouched, when
// `slot` holds no Array. (Inline, as the element read above.)
[[gnu::always_inline]] inline bool read_array_length(Value& slot) {
    const ArrayObjectData* a = slot.is_object() ? slot.as_object().as<ArrayObjectData>() : nullptr;
    if (a == nullptr) return false;
    // (As `Value::from_u32`, spelt out: the interpreter's loop does not take
    // it inline.)
    const auto length = static_cast<uint32_t>(a->storage_peek().length());
    slot = length < 0x80000000u ? Value::integer(static_cast<int32_t>(length))
                                : Value::number(static_cast<double>(length));
    return true;
}

// Reads the element `index` of `obj` into `out` when the storage answers it
// alone (see above) and says so; false, with `out` untouched, when the
// general path must decide. `out` may be the slot holding `obj`.
[[gnu::noinline]] inline bool read_element(const Avm2& avm2, const Value& obj, uint32_t index, Value& out) {
    if (!obj.is_object()) return false;
    const Object o = obj.as_object();
    switch (o.kind()) {
        case ObjectKind::VectorObject: {
            auto storage = o.as<VectorObjectData>()->storage();
            if (index >= storage->length()) return false;
            out = storage->elements()[index];
            return true;
        }
        case ObjectKind::ArrayObject: {
            const auto* a = o.as<ArrayObjectData>();
            if (!element_access_detail::class_is(*a, avm2.system.array)) return false;
            auto storage = a->storage();
            if (const Value* v = storage->dense_element(index)) {
                out = *v;
                return true;
            }
            if (storage->form() != ArrayStorage::Form::Sparse) return false;
            std::optional<Value> e = storage->get(index);
            if (!e) return false;
            out = *e;
            return true;
        }
        case ObjectKind::ByteArrayObject: {
            const auto* b = o.as<ByteArrayObjectData>();
            if (!b->is_exact_byte_array()) return false;
            auto bytes = b->storage()->bytes();
            if (index >= bytes.size()) return false;
            out = Value::integer(bytes[index]);
            return true;
        }
        default: return false;
    }
}

// Writes `value` at `index` of `obj` as the general path's element write
// would (coercion, growth, RangeError 1125, error 1000); false, with nothing
// done, when the general path must write.
[[gnu::noinline]] inline Result<bool> write_element(Activation& activation, const Value& obj, uint32_t index,
                                                    const Value& value) {
    if (!obj.is_object()) return false;
    const Object o = obj.as_object();
    switch (o.kind()) {
        case ObjectKind::VectorObject: {
            auto* v = o.as<VectorObjectData>();
            {
                auto storage = v->storage_mut(activation.gc());
                if (index < storage->length() && storage->holds_as_is(value)) {
                    storage->set(index, value);
                    return true;
                }
            }
            VINDLE_TRY(vector_set_element(activation, *v, index, value));
            return true;
        }
        case ObjectKind::ArrayObject: {
            auto* a = o.as<ArrayObjectData>();
            if (!element_access_detail::class_is(*a, activation.avm2().system.array)) return false;
            if (a->storage()->dense_element(index)) {
                a->storage_mut(activation.gc())->overwrite_dense(index, value);
                return true;
            }
            VINDLE_TRY(array_set_index_property(activation, *a, index, value));
            return true;
        }
        case ObjectKind::ByteArrayObject: {
            auto* b = o.as<ByteArrayObjectData>();
            if (!b->is_exact_byte_array()) return false;
            if (value.kind() == Value::Kind::Integer &&
                b->storage_mut()->set_within(index, static_cast<uint8_t>(value.as_integer())))
                return true;
            VINDLE_TRY(ByteArrayObject::set_element(activation, o, index, value));
            return true;
        }
        default: return false;
    }
}

}  // namespace vindle::avm2
