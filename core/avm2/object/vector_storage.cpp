/*
 * Builds, grows, cuts and traces the list of values behind a vector. The constructor sorts the
 * element type into a form once, so the check made on later stores is a plain switch. The growing
 * paths test the length cap and the byte size before they allocate, and turn an allocation failure
 * into an error value. The fixed flag is only recorded here: push and resize do not look at it, so
 * callers must.
 */
#include "core/avm2/object/vector_storage.hpp"

#include <new>

#include "core/avm2/class.hpp"

namespace vindle::avm2 {

std::expected<VectorStorage, GrowthError> VectorStorage::with_length(size_t length,
                                                                     gc::Gc<ClassData> value_type,
                                                                     bool is_fixed) {
    VectorStorage s(value_type, is_fixed);
    if (auto r = s.resize(length); !r) return std::unexpected(r.error());
    return s;
}

VectorStorage VectorStorage::from_values(std::vector<Value> values, gc::Gc<ClassData> value_type,
                                         bool is_fixed) {
    VectorStorage s(value_type, is_fixed);
    // Nothing is checked or coerced here; the caller vouches for the form of the values and for
    // their number.
    s.storage_ = std::move(values);
    return s;
}

Value VectorStorage::default_value_for(gc::Gc<ClassData> value_type) {
    if (value_type && value_type->builtin_type) {
        switch (*value_type->builtin_type) {
            case BuiltinType::Int:
            case BuiltinType::Uint:
            case BuiltinType::Number: return Value::integer(0);
            default: break;
        }
    }
    return Value::null();
}

VectorStorage::VectorStorage(gc::Gc<ClassData> value_type, bool is_fixed)
    : value_type_(value_type), is_fixed_(is_fixed), form_(form_of(value_type)) {}

VectorStorage::ElementForm VectorStorage::form_of(gc::Gc<ClassData> value_type) {
    if (!value_type) return ElementForm::Any;
    if (!value_type->builtin_type) return ElementForm::Other;
    switch (*value_type->builtin_type) {
        case BuiltinType::Int: return ElementForm::Int;
        case BuiltinType::Uint: return ElementForm::Uint;
        case BuiltinType::Number: return ElementForm::Number;
        case BuiltinType::String: return ElementForm::String;
        case BuiltinType::Boolean: return ElementForm::Boolean;
        // Object shares the form of the untyped vector: a value that is not null or undefined is
        // stored unchanged.
        case BuiltinType::Object: return ElementForm::Any;
        default: return ElementForm::Other;
    }
}

std::expected<void, GrowthError> VectorStorage::push(Value v) {
    if (storage_.size() >= MAX_STORAGE_LENGTH || !fits_in_memory(storage_.size() + 1, sizeof(Value)))
        return std::unexpected(GrowthError::OutOfMemory);
    try {
        storage_.push_back(v);
    } catch (const std::bad_alloc&) {
        return std::unexpected(GrowthError::OutOfMemory);
    }
    return {};
}

std::expected<void, GrowthError> VectorStorage::resize(size_t length) {
    // Cutting needs no memory, so this branch cannot run out of it; an equal length changes
    // nothing.
    if (length <= storage_.size()) {
        storage_.resize(length);
        return {};
    }
    if (length > MAX_STORAGE_LENGTH || !fits_in_memory(length, sizeof(Value)))
        return std::unexpected(GrowthError::OutOfMemory);
    // A resize or push_back that throws bad_alloc leaves the old elements intact.
    try {
        storage_.resize(length, default_value());
    } catch (const std::bad_alloc&) {
        return std::unexpected(GrowthError::OutOfMemory);
    }
    return {};
}

void VectorStorage::trace(gc::Tracer& t) const {
    for (const auto& v : storage_) v.trace(t);
    t.visit(value_type_);
}

}  // namespace vindle::avm2
