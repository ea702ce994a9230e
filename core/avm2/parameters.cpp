/*
 * Reads a native method's arguments by position and unpacks each into a C++ type, without coercing
 * between unlike kinds. A null where a value is required comes back as a failed Result that
 * carries error 2007, so the caller must pass it on. The try_ readers turn null into an empty
 * optional instead. A value of an unexpected kind ends in fatal, which must not return, since no
 * value follows it.
 */
#include "core/avm2/parameters.hpp"

#include "core/avm2/object.hpp"

namespace vindle::avm2 {

// An index equal to the size is already out of range, so with no arguments even index 0 is fatal.
const Value& FunctionArgs::operator[](size_t index) const {
    if (index >= view_.size()) fatal("Native argument index out of bounds");
    return view_[index];
}

Result<Object> ParametersExt::get_object(Activation& activation, size_t index, std::string_view name) const {
    const Value& v = args_[index];
    if (v.is_object()) return v.as_object();
    if (v.is_null()) return fail(make_error_2007(activation, name));
    fatal("Expected Object or null as parameter");
}

std::optional<Object> ParametersExt::try_get_object(size_t index) const {
    const Value& v = args_[index];
    if (v.is_object()) return v.as_object();
    if (v.is_null()) return std::nullopt;
    fatal("Expected Object or null as parameter");
}

Result<common::AvmString> ParametersExt::get_string_non_null(Activation& activation, size_t index,
                                                             std::string_view name) const {
    const Value& v = args_[index];
    if (v.is_string()) return v.as_string();
    if (v.is_null()) return fail(make_error_2007(activation, name));
    fatal("Expected String-typed parameter");
}

// Integer 0 or null is fatal here, not false.
bool ParametersExt::get_bool(size_t index) const {
    const Value& v = args_[index];
    if (v.kind() != Value::Kind::Bool) fatal("Expected Boolean-typed parameter");
    return v.as_bool();
}

int32_t ParametersExt::get_i32(size_t index) const {
    const Value& v = args_[index];
    if (v.kind() == Value::Kind::Integer) return v.as_integer();
    if (v.kind() == Value::Kind::Number) return wrapping_i32(v.as_number());
    fatal("Expected Number or Integer");
}

uint32_t ParametersExt::get_u32(size_t index) const {
    const Value& v = args_[index];
    // The cast keeps the bits of a negative integer: -1 reads as 4294967295.
    if (v.kind() == Value::Kind::Integer) return static_cast<uint32_t>(v.as_integer());
    if (v.kind() == Value::Kind::Number) return wrapping_u32(v.as_number());
    fatal("Expected Number or Integer");
}

std::optional<Object> ParametersExt::try_get_function(size_t index) const {
    const Value& v = args_[index];
    if (v.is_null()) return std::nullopt;
    // The kind is read only once the value is known to be an object; an object of another kind is
    // fatal, not an empty optional.
    if (v.is_object() && v.as_object().kind() == ObjectKind::FunctionObject) return v.as_object();
    fatal("Expected FunctionObject or null as parameter");
}

}  // namespace vindle::avm2
