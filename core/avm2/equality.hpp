#pragma once
// The value comparisons of scripts: strict equality (===), abstract equality
// (==) and the abstract relational comparison behind <, <=, > and >=, with
// numbers compared across the Number and Integer variants and the E4X rules
// for XML, XMLList, QName and Namespace objects.

#include <optional>

#include "core/avm2/error.hpp"
#include "core/avm2/value.hpp"

namespace vindle::avm2 {

// The same string; two distinct interned strings are unequal; otherwise the
// units compared by value.
bool string_eq(common::AvmString a, common::AvmString b);

// ===. Runs no script code.
bool strict_eq(const Value& x, const Value& y);

// ==. valueOf and toString may run, and their errors are returned.
Result<bool> abstract_eq(const Value& x, const Value& y, Activation& activation);

// x < y: true, false, or none when a NaN took part (which every relational
// operator reads as false).
Result<std::optional<bool>> abstract_lt_slow(const Value& x, const Value& y, Activation& activation);

inline Result<std::optional<bool>> abstract_lt(const Value& x, const Value& y, Activation& activation) {
    using K = Value::Kind;
    if (x.kind() == K::Integer && y.kind() == K::Integer)
        return std::optional<bool>(x.as_integer() < y.as_integer());
    if (x.is_number() && y.is_number()) {
        const double a = x.as_f64(), b = y.as_f64();
        if (a != a || b != b) return std::optional<bool>();
        return std::optional<bool>(a < b);
    }
    return abstract_lt_slow(x, y, activation);
}

}  // namespace vindle::avm2
