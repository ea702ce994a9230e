#pragma once
// `VectorStorage`: the elements of a `Vector.<T>`: a dense list of values that
// all have the element type's form (no holes), the element type T (none for
// `Vector.<*>`) and the fixed-length flag.
//
// Growth that cannot be allocated, or that would take the length past
// 4294967295, fails with `GrowthError::OutOfMemory` and changes nothing.

#include <cstddef>
#include <expected>
#include <optional>
#include <span>
#include <vector>

#include "base/fatal.hpp"
#include "core/avm2/object/growth.hpp"
#include "core/avm2/value.hpp"

namespace vindle::avm2 {

class ClassData;

class VectorStorage {
public:
    // An empty storage.
    VectorStorage(gc::Gc<ClassData> value_type, bool is_fixed);
    // `length` slots of the default value.
    static std::expected<VectorStorage, GrowthError> with_length(size_t length, gc::Gc<ClassData> value_type,
                                                                 bool is_fixed);
    // Values already in the element type's form.
    static VectorStorage from_values(std::vector<Value> values, gc::Gc<ClassData> value_type, bool is_fixed);

    size_t length() const { return storage_.size(); }
    gc::Gc<ClassData> value_type() const { return value_type_; }
    bool is_fixed() const { return is_fixed_; }
    void set_is_fixed(bool fixed) { is_fixed_ = fixed; }
    // The Integer 0 for int, uint and Number elements, else null.
    Value default_value() const { return default_value_for(value_type_); }
    static Value default_value_for(gc::Gc<ClassData> value_type);
    // What stored values are coerced to: the element type, or Object for
    // `Vector.<*>` (`object_class`).
    gc::Gc<ClassData> coercion_type(gc::Gc<ClassData> object_class) const {
        return value_type_ ? value_type_ : object_class;
    }

    std::optional<Value> get(size_t i) const {
        return i < storage_.size() ? std::optional<Value>(storage_[i]) : std::nullopt;
    }
    // Whether the coercion to the element type gives `v` itself (an int for
    // Vector.<int>, a Number for Vector.<Number>, ...), so it can be stored as
    // it is. False when it may not: the coercion then decides.
    bool holds_as_is(const Value& v) const {
        switch (form_) {
            case ElementForm::Int: return v.kind() == Value::Kind::Integer;
            case ElementForm::Uint: return v.kind() == Value::Kind::Integer && v.as_integer() >= 0;
            case ElementForm::Number: return v.kind() == Value::Kind::Number;
            case ElementForm::String: return v.kind() == Value::Kind::String;
            case ElementForm::Boolean: return v.kind() == Value::Kind::Bool;
            case ElementForm::Any: return !v.is_nullish();
            case ElementForm::Other: return false;
        }
        return false;
    }
    // i below the length; `v` already in the element type's form.
    void set(size_t i, Value v) {
        if (i >= storage_.size()) fatal("VectorStorage::set beyond the length");
        storage_[i] = v;
    }
    std::expected<void, GrowthError> push(Value v);
    // A longer storage is filled with the default value, a shorter one cut.
    std::expected<void, GrowthError> resize(size_t length);
    std::span<const Value> elements() const { return storage_; }
    // For writing in place: every value stored keeps the element type's form.
    std::span<Value> elements_mut() { return storage_; }

    void trace(gc::Tracer& t) const;

private:
    // The element type as `holds_as_is` reads it.
    enum class ElementForm : uint8_t { Any, Int, Uint, Number, String, Boolean, Other };
    static ElementForm form_of(gc::Gc<ClassData> value_type);

    std::vector<Value> storage_;
    gc::Gc<ClassData> value_type_;
    bool is_fixed_ = false;
    ElementForm form_ = ElementForm::Any;
};

}  // namespace vindle::avm2
