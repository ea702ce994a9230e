#pragma once
// The names getQualifiedClassName gives values that are no objects, for the
// native and for the interpreter, which names them in line.

#include <cmath>
#include <cstdint>

#include "core/avm2/avm2.hpp"
#include "core/avm2/system_classes.hpp"
#include "core/avm2/value.hpp"

namespace vindle::avm2::globals::flash::utils {

// The integers that getQualifiedClassName names int: -2^28 to 2^28 - 1.
inline bool is_int_range(double d) {
    constexpr double LOW = -268435456.0;
    constexpr double HIGH = 268435455.0;
    if (!(d >= LOW && d <= HIGH)) return false;
    if (d == 0.0 && std::signbit(d)) return false;
    return static_cast<double>(static_cast<int32_t>(d)) == d;
}

// The qualified class name of `v`, which is no object: the common strings,
// or for int the int class's own name, so that nothing is interned.
inline common::AvmString primitive_class_name(Activation& activation, const Value& v) {
    const common::CommonStrings& names = activation.strings().common();
    switch (v.kind()) {
        case Value::Kind::Undefined: return common::AvmString(names.str_void);
        case Value::Kind::Null: return common::AvmString(names.str_null);
        case Value::Kind::Bool: return common::AvmString(names.str_Boolean);
        case Value::Kind::String: return common::AvmString(names.str_String);
        default: break;
    }
    if (!is_int_range(v.as_f64())) return common::AvmString(names.str_Number);
    const Avm2& avm2 = activation.avm2();
    gc::Gc<ClassData> cls = avm2.system_class_defs ? avm2.system_class_defs->int_ : gc::Gc<ClassData>();
    return cls ? cls->name.local_name() : common::AvmString(activation.strings().intern_static("int"));
}

}  // namespace vindle::avm2::globals::flash::utils
