/*
 * Turns script results and failures into plain strings, so that a test can state an expectation as
 * one equality check. describe_error hands thrown values that are not error objects to describe,
 * so both spell primitives alike; objects collapse to a single word.
 */
#pragma once
// Short texts of a script value and of a failed call, for test expectations:
// "int 5", "number -0", "string ab", "error TypeError 1034", "thrown null".

#include <cmath>
#include <string>

#include "core/avm2/avm2.hpp"
#include "core/avm2/error.hpp"
#include "core/avm2/object/error_object.hpp"
#include "core/avm2/value.hpp"

namespace vindle::avm2::testing {

inline std::string describe(const Value& v) {
    switch (v.kind()) {
        case Value::Kind::Undefined: return "undefined";
        case Value::Kind::Null: return "null";
        case Value::Kind::Bool: return v.as_bool() ? "true" : "false";
        case Value::Kind::Integer: return "int " + std::to_string(v.as_integer());
        case Value::Kind::Number: {
            double d = v.as_number();
            // -0 == 0 holds, so only the sign bit tells the two zeros apart.
            if (d == 0 && std::signbit(d)) return "number -0";
            return "number " + number_to_string(d);
        }
        case Value::Kind::String: return "string " + v.as_string().to_utf8();
        default: return "object";
    }
}

inline std::string describe_error(Activation& act, const Error& e) {
    if (e.is_host_error()) return "host " + e.to_string(act);
    Value v = e.script_value();
    // An object without ErrorObjectData falls through and reads "thrown object".
    if (v.is_object())
        if (auto* o = v.as_object().as<ErrorObjectData>())
            return "error " + std::string(qualified_name(o->error_class())) + " " +
                   std::to_string(o->error_id());
    return "thrown " + describe(v);
}

}  // namespace vindle::avm2::testing
