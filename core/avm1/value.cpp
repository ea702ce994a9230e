/*
 * Converts AVM1 values from one kind to another and compares them, by rules that depend on the SWF
 * version. The conversions that return a Result may call script (toString, valueOf or a
 * constructor), so they can have side effects and pass on a thrown error. Number conversion runs
 * through coerce_to_f64, which reduces an object to a primitive and leaves the rest to
 * primitive_number and string_to_f64. Objects standing for display objects are mostly kept away
 * from these script calls and give a path or a fixed number instead. A null Object means that
 * there is no object, and callers have to test for it.
 */
#include "core/avm1/value.hpp"

#include <cmath>
#include <limits>

#include <fmt/format.h>

#include "base/expected.hpp"
#include "base/numeric.hpp"
#include "core/avm1/activation.hpp"
#include "core/avm1/clip_reference.hpp"
#include "core/avm1/error.hpp"
#include "core/avm1/function.hpp"
#include "core/avm1/object.hpp"
#include "core/avm1/runtime.hpp"
#include "core/strings/number_text.hpp"

namespace vindle::avm1 {

namespace {

constexpr double ValueNaN = std::numeric_limits<double>::quiet_NaN();

bool stands_for_display_object(Object o) { return obj::native(o).stands_for_display_object(); }

}  // namespace

// From SWF 6 on, a leading zero selects hexadecimal or octal before the decimal parser is tried.
// "0x1F" gives 31 and "010" gives 8, while in SWF 5 "010" is decimal 10. Text that is no number
// gives NaN, or 0 before SWF 5.
double string_to_f64(wstr::WStr units, uint8_t swf_version) {
    if (swf_version >= 6 && units.len() > 0) {
        size_t first = 0;
        if (units.unit(0) == '+' || units.unit(0) == '-') first = 1;
        // At least one unit must follow the zero, so a plain "0" goes to the decimal parser.
        if (first < units.len() && units.unit(first) == '0' && first + 1 < units.len()) {
            uint16_t next = units.unit(first + 1);
            if (next == 'x' || next == 'X') {
                // The units from the whole string's third on.
                auto v = common::parse_wrapping_int(units.slice(2, units.len()), 16);
                return v ? static_cast<double>(*v) : ValueNaN;
            }
            // One unit outside 0 to 7 sends the whole string to the decimal parser: "017" is 15 in
            // octal, but "018" is 18 and "0.5" stays a fraction.
            bool octal = true;
            for (size_t i = first + 1; i < units.len(); ++i) {
                uint16_t u = units.unit(i);
                if (u < '0' || u > '7') {
                    octal = false;
                    break;
                }
            }
            if (octal) {
                auto v = common::parse_wrapping_int(units, 8);
                return v ? static_cast<double>(*v) : ValueNaN;
            }
        }
    }
    double v = common::parse_float_impl(units, swf_version >= 5);
    if (swf_version < 5 && std::isnan(v)) return 0.0;
    return v;
}

// NaN, the infinities and the whole numbers 0 to 9 come from the shared common strings without
// formatting. Everything else is formatted by format_number_15.
AvmString number_to_string(common::StringContext& strings, double v) {
    if (std::isnan(v)) return strings.common().str_NaN;
    if (std::isinf(v)) return v > 0 ? strings.common().str_Infinity : strings.common().str_minus_Infinity;
    // Negative zero passes this test too, since it compares equal to 0, and prints as "0" without
    // a sign.
    if (v >= 0 && v <= 9 && std::trunc(v) == v)
        return strings.common().ascii_char(static_cast<uint8_t>('0' + static_cast<int>(v)));
    if (v == 0) return strings.common().ascii_char('0');
    common::NumberText t = common::format_number_15(v);
    return AvmString::make(strings.gc(), wstr::WStr(t.view()));
}

Result<AvmString> Value::coerce_to_string(Activation& a) const {
    const auto& c = a.strings().common();
    switch (kind_) {
        case ValueKind::Undefined:
            return a.swf_version >= 7 ? AvmString(c.str_undefined) : AvmString(c.str_empty);
        case ValueKind::Null: return AvmString(c.str_null);
        case ValueKind::Bool:
            if (a.swf_version >= 5) return as_bool_raw() ? AvmString(c.str_true) : AvmString(c.str_false);
            return AvmString(c.ascii_char(as_bool_raw() ? '1' : '0'));
        case ValueKind::Number: return number_to_string(a.strings(), number_);
        case ValueKind::String: return as_string_raw();
        case ValueKind::Object: {
            Object o = as_object_raw();
            const NativeObject& n = obj::native(o);
            // A String object holding a string answers with it directly, so a toString that script
            // put on the object is not called here.
            if (n.kind == NativeKind::String && n.primitive.kind() == ValueKind::String)
                return n.primitive.as_string_raw();
            if (n.stands_for_display_object()) return display_path(a, n.display);
            auto r = VINDLE_TRY(fn::call_method(a, o, c.str_toString, {}, CallReason::Special));
            // A toString that returns something other than a string is not converted further; a
            // fixed type text, one for callables and one for other objects, takes its place.
            if (r.kind() == ValueKind::String) return r.as_string_raw();
            return fn::is_callable(o) ? AvmString(c.str_type_Function) : AvmString(c.str_type_Object);
        }
        case ValueKind::MovieClip: return clip_ref::coerce_to_string(a, as_clip_raw());
    }
    return AvmString(c.str_empty);
}

namespace {

// The number of a primitive (no script call); objects as `object_number`.
double primitive_number(const Value& v, uint8_t version, double object_number) {
    // The caller chooses the number for objects because it depends on the version and on whether
    // valueOf has already been tried. Undefined and null are 0 up to SWF 6 and NaN from SWF 7 on.
    switch (v.kind()) {
        case ValueKind::Undefined:
        case ValueKind::Null: return version >= 7 ? ValueNaN : 0.0;
        case ValueKind::Bool: return v.as_bool_raw() ? 1.0 : 0.0;
        case ValueKind::Number: return v.as_number_raw();
        case ValueKind::String: return string_to_f64(v.as_string_raw().as_wstr(), version);
        case ValueKind::Object: return object_number;
        case ValueKind::MovieClip: return ValueNaN;
    }
    return ValueNaN;
}

}  // namespace

// Calls valueOf at most once. When that returns another object, the result is NaN from SWF 5 on
// and 0 before, and the second object is not asked in turn.
Result<double> Value::coerce_to_f64(Activation& a) const {
    Value v = *this;
    // A clip reference is first turned into its object, or into a bare one when it no longer
    // resolves, so that the object rules below cover it.
    if (v.kind_ == ValueKind::MovieClip) {
        auto o = VINDLE_TRY(v.coerce_to_object_or_bare(a));
        v = Value(o);
    }
    if (v.kind_ != ValueKind::Object) return primitive_number(v, a.swf_version, ValueNaN);
    Object o = v.as_object_raw();
    const double obj_num = a.swf_version >= 5 ? ValueNaN : 0.0;
    // A display object gets its fixed number without a call to valueOf.
    if (stands_for_display_object(o)) return obj_num;
    auto r = VINDLE_TRY(fn::call_method(a, o, a.strings().common().str_valueOf, {}, CallReason::Special));
    return primitive_number(r, a.swf_version, obj_num);
}

// The only script call and the only source of errors is coerce_to_f64; the narrowing to 32 bits
// then works on a plain double.
Result<int32_t> Value::coerce_to_i32(Activation& a) const {
    auto d = VINDLE_TRY(coerce_to_f64(a));
    return wrapping_i32(d);
}

Result<uint32_t> Value::coerce_to_u32(Activation& a) const {
    auto d = VINDLE_TRY(coerce_to_f64(a));
    return wrapping_u32(d);
}

// Takes no Activation and so cannot run script: objects and clip references are true without being
// looked at.
bool Value::as_bool(uint8_t swf_version) const {
    switch (kind_) {
        case ValueKind::Undefined:
        case ValueKind::Null: return false;
        case ValueKind::Bool: return as_bool_raw();
        case ValueKind::Number: return !std::isnan(number_) && number_ != 0.0;
        case ValueKind::String: {
            AvmString s = as_string_raw();
            // From SWF 7 on only the length counts, so "0" and "false" are true. Before that the
            // string is read as a number, which makes both false and "1" true.
            if (swf_version >= 7) return !s.is_empty();
            double d = string_to_f64(s.as_wstr(), swf_version);
            return !std::isnan(d) && d != 0.0;
        }
        case ValueKind::Object:
        case ValueKind::MovieClip: return true;
    }
    return false;
}

// Despite the name the result can still be an object: when valueOf returns a non-primitive, the
// original value comes back, so callers have to check the kind again.
Result<Value> Value::to_primitive(Activation& a) const {
    const auto& c = a.strings().common();
    if (is_primitive()) return *this;
    if (kind_ == ValueKind::Object) {
        Object o = as_object_raw();
        // Dates are asked for their text rather than their number from SWF 6 on, so adding a
        // string to one can give readable text.
        bool date = obj::native(o).kind == NativeKind::Date && a.swf_version >= 6;
        auto r =
            VINDLE_TRY(fn::call_method(a, o, date ? c.str_toString : c.str_valueOf, {}, CallReason::Special));
        if (r.is_primitive()) return r;
        return *this;
    }
    auto o = VINDLE_TRY(coerce_to_object_or_bare(a));
    auto r = VINDLE_TRY(fn::call_method(a, o, c.str_valueOf, {}, CallReason::Special));
    // Only clip references get this far. An undefined answer from valueOf is replaced by the
    // reference's string form.
    if (r.is_undefined()) return Value(clip_ref::coerce_to_string(a, as_clip_raw()));
    return *this;
}

// Undefined, null and a clip reference that no longer resolves give a null Object without an
// error. Booleans, numbers and strings are wrapped by running a constructor.
Result<Object> Value::coerce_to_object(Activation& a) const {
    const auto& c = a.strings().common();
    switch (kind_) {
        case ValueKind::Object: return as_object_raw();
        case ValueKind::MovieClip: {
            auto r = clip_ref::resolve_reference(a, as_clip_raw());
            return r ? r->object : Object();
        }
        case ValueKind::Undefined:
        case ValueKind::Null: return Object();
        default: break;
    }
    AvmString ctor_name = kind_ == ValueKind::Bool     ? AvmString(c.str_Boolean)
                          : kind_ == ValueKind::Number ? AvmString(c.str_Number)
                                                       : AvmString(c.str_String);
    // The constructor is looked up by name on the global object at each call, so a script that
    // replaces Number or String changes the wrapping. If the name holds no function, the result is
    // a null Object.
    auto ctor = VINDLE_TRY(obj::get_opt(a, a.global_object(), ctor_name, false));
    if (!ctor || (ctor)->kind() != ValueKind::Object) return Object();
    Object ctor_obj = (ctor)->as_object_raw();
    if (!fn::as_function(ctor_obj)) return Object();
    Value arg = *this;
    auto made = VINDLE_TRY(fn::construct(a, ctor_obj, std::span<const Value>(&arg, 1)));
    return made.object_or_null();
}

// For callers that need some object to call methods on: a null result becomes a new object without
// a prototype, while an error is still passed on.
Result<Object> Value::coerce_to_object_or_bare(Activation& a) const {
    auto o = coerce_to_object(a);
    if (!o) return o;
    if (*o) return o;
    return obj::new_without_proto(a.gc());
}

// Unlike coerce_to_object this wraps nothing and calls no constructor; a primitive gives a null
// Object.
Object Value::as_object(Activation& a) const {
    if (kind_ == ValueKind::Object) return as_object_raw();
    if (kind_ == ValueKind::MovieClip) {
        auto r = clip_ref::resolve_reference(a, as_clip_raw());
        return r ? r->object : Object();
    }
    return Object();
}

// Loosens the two sides step by step until their kinds can be compared. For true == "1", the first
// round turns true into 1, and the second reads "1" as a number and finds them equal.
Result<bool> Value::abstract_eq(Activation& a, Value left, Value right) {
    const auto& c = a.strings().common();
    auto value_of = [&](Value& v) -> Result<void> {
        if (v.kind() == ValueKind::Object && !stands_for_display_object(v.as_object_raw())) {
            auto r =
                VINDLE_TRY(fn::call_method(a, v.as_object_raw(), c.str_valueOf, {}, CallReason::Special));
            v = r;
        }
        return {};
    };
    // Up to SWF 5 both sides are reduced before any comparison, right one first, and script can
    // observe that order. Two different objects whose valueOf gives 3 are therefore equal there,
    // while from SWF 6 on they are compared by identity.
    if (a.swf_version <= 5) {
        VINDLE_TRY_VOID(value_of(right));
        VINDLE_TRY_VOID(value_of(left));
    }
    // A round that continues has turned an object into a primitive or a boolean into a number.
    // Each side can do this at most twice, so the loop decides before the limit is reached.
    for (int guard = 0; guard < 8; ++guard) {
        const ValueKind lk = left.kind(), rk = right.kind();
        if (left.is_nullish() && right.is_nullish()) return true;
        if (lk == rk) {
            switch (lk) {
                case ValueKind::Bool: return left.as_bool_raw() == right.as_bool_raw();
                case ValueKind::Number: {
                    double x = left.as_number_raw(), y = right.as_number_raw();
                    // NaN equals NaN here, unlike in plain C++ comparison.
                    return x == y || (std::isnan(x) && std::isnan(y));
                }
                case ValueKind::String:
                    return left.as_string_raw().as_wstr() == right.as_string_raw().as_wstr();
                case ValueKind::Object: return left.as_object_raw() == right.as_object_raw();
                case ValueKind::MovieClip:
                    // Clip references are equal when their string forms are, even if they are
                    // separate references.
                    return clip_ref::coerce_to_string(a, left.as_clip_raw()).as_wstr() ==
                           clip_ref::coerce_to_string(a, right.as_clip_raw()).as_wstr();
                default: return false;
            }
        }
        if (lk == ValueKind::Bool) {
            left = Value(left.as_bool_raw() ? 1.0 : 0.0);
            continue;
        }
        if (rk == ValueKind::Bool) {
            right = Value(right.as_bool_raw() ? 1.0 : 0.0);
            continue;
        }
        if (lk == ValueKind::Number && rk == ValueKind::String)
            return left.as_number_raw() == string_to_f64(right.as_string_raw().as_wstr(), a.swf_version);
        if (lk == ValueKind::String && rk == ValueKind::Number)
            return string_to_f64(left.as_string_raw().as_wstr(), a.swf_version) == right.as_number_raw();
        // Returns a value when the comparison is decided. Otherwise nullopt means either that
        // `side` now holds the primitive from valueOf, and another round is needed, or that the
        // pair does not qualify; the callers tell these apart by the kind of `side`.
        auto object_side = [&](Value& side, const Value& other) -> std::optional<Result<bool>> {
            if (side.kind() != ValueKind::Object) return std::nullopt;
            ValueKind ok = other.kind();
            if (!(ok == ValueKind::Undefined || ok == ValueKind::Null || ok == ValueKind::Number ||
                  ok == ValueKind::String))
                return std::nullopt;
            Object o = side.as_object_raw();
            if (stands_for_display_object(o)) return Result<bool>(false);
            auto r = fn::call_method(a, o, c.str_valueOf, {}, CallReason::Special);
            if (!r) return Result<bool>(fail(r.error()));
            if (r->kind() == ValueKind::Object || r->kind() == ValueKind::MovieClip)
                return Result<bool>(false);
            side = *r;
            return std::nullopt;
        };
        if (lk == ValueKind::Object) {
            if (auto done = object_side(left, right)) return *done;
            if (left.kind() != ValueKind::Object) continue;
        } else if (rk == ValueKind::Object) {
            if (auto done = object_side(right, left)) return *done;
            if (right.kind() != ValueKind::Object) continue;
        }
        return false;
    }
    return false;
}

// Returns undefined rather than false when either number is NaN, so callers can tell "not less"
// from "not comparable".
Result<Value> Value::abstract_lt(Activation& a, Value left, Value right) {
    const auto& c = a.strings().common();
    // The left side is converted before the right, and an error or a plain object from the left
    // valueOf ends the comparison before the right one is called.
    for (Value* side : {&left, &right}) {
        if (side->kind() == ValueKind::Object && !stands_for_display_object(side->as_object_raw())) {
            auto r =
                VINDLE_TRY(fn::call_method(a, side->as_object_raw(), c.str_valueOf, {}, CallReason::Special));
            if (r.kind() == ValueKind::Object && !stands_for_display_object(r.as_object_raw()))
                return Value::boolean(false);
            *side = r;
        }
    }
    if (left.kind() == ValueKind::String && right.kind() == ValueKind::String) {
        wstr::WStr l = left.as_string_raw().as_wstr(), r = right.as_string_raw().as_wstr();
        // An empty string sorts after any other: "" < "a" is false and "a" < "" is true. The order
        // of these two tests also makes "" < "" false.
        if (l.is_empty()) return Value::boolean(false);
        if (r.is_empty()) return Value::boolean(true);
        // Compares by code unit, not by alphabet, so "Z" (90) comes before "a" (97). When one
        // string starts with the other, the shorter is less.
        size_t n = std::min(l.len(), r.len());
        for (size_t i = 0; i < n; ++i)
            if (l.unit(i) != r.unit(i)) return Value::boolean(l.unit(i) < r.unit(i));
        return Value::boolean(l.len() < r.len());
    }
    const double obj_num = a.swf_version >= 5 ? ValueNaN : 0.0;
    double x = primitive_number(left, a.swf_version, obj_num);
    double y = primitive_number(right, a.swf_version, obj_num);
    if (std::isnan(x) || std::isnan(y)) return Value();
    return Value::boolean(x < y);
}

// Compares without conversion or script calls, so 1 and "1" differ. NaN is identical to NaN, and 0
// to negative zero.
bool Value::identical(Value a, Value b) {
    if (a.kind_ != b.kind_) return false;
    switch (a.kind_) {
        case ValueKind::Undefined:
        case ValueKind::Null: return true;
        case ValueKind::Bool: return a.as_bool_raw() == b.as_bool_raw();
        case ValueKind::Number:
            return a.number_ == b.number_ || (std::isnan(a.number_) && std::isnan(b.number_));
        case ValueKind::String: {
            AvmString x = a.as_string_raw(), y = b.as_string_raw();
            if (x.ptr_eq(y)) return true;
            // Two interned strings with the same text share one pointer, so different pointers
            // already prove different text and the unit comparison can be skipped.
            if (x.is_interned() && y.is_interned()) return false;
            return x.as_wstr() == y.as_wstr();
        }
        case ValueKind::Object: return a.ptr_ == b.ptr_;
        case ValueKind::MovieClip: {
            AvmString x = a.as_clip_raw()->path.full_path, y = b.as_clip_raw()->path.full_path;
            if (x.ptr_eq(y)) return true;
            if (x.is_interned() && y.is_interned()) return false;
            return x.as_wstr() == y.as_wstr();
        }
    }
    return false;
}

// Anything that leaves no object to test gives false instead of an error: a primitive value, a
// constructor without a prototype, or a clip reference that no longer resolves.
Result<bool> Value::instance_of(Activation& a, Value value, Value constructor) {
    if (value.is_primitive()) return false;
    auto ctor = VINDLE_TRY(constructor.coerce_to_object(a));
    if (!ctor) return false;
    auto proto = obj::get_data(ctor, a.strings().common().str_prototype, a.swf_version);
    if (!proto) return false;
    auto proto_obj = VINDLE_TRY(proto->coerce_to_object(a));
    if (!proto_obj) return false;
    Object target = value.as_object(a);
    if (!target) return false;
    return fn::is_instance_of(a, target, proto_obj);
}

// Nullopt means the value names no mode, which is distinct from Normal, the answer for undefined,
// null and non-finite numbers.
std::optional<BlendMode> Value::as_blend_mode() const {
    switch (kind_) {
        case ValueKind::Undefined:
        case ValueKind::Null: return BlendMode::Normal;
        case ValueKind::Number: {
            if (!std::isfinite(number_)) return BlendMode::Normal;
            uint8_t n = wrapping_u8(number_);
            if (n <= 1) return BlendMode::Normal;
            // Script numbers start at 1 and the enum at 0, so 2 becomes enum value 1 and 14
            // becomes 13. Both 0 and 1 were taken as Normal above.
            if (n <= 14) return static_cast<BlendMode>(n - 1);
            return std::nullopt;
        }
        case ValueKind::String: {
            // The position in this list is cast straight to BlendMode, so the order must follow
            // the enum: "layer" at index 1 is the same mode as the number 2.
            static constexpr std::string_view NAMES[] = {
                "normal", "layer",    "multiply", "screen", "lighten", "darken",  "difference",
                "add",    "subtract", "invert",   "alpha",  "erase",   "overlay", "hardlight"};
            wstr::WStr s = as_string_raw().as_wstr();
            for (size_t i = 0; i < std::size(NAMES); ++i)
                if (s == wstr::WStr(NAMES[i])) return static_cast<BlendMode>(i);
            return std::nullopt;
        }
        default: return std::nullopt;
    }
}

// Calls no script, so it can describe a value without changing anything. Objects show only their
// address, which differs between runs.
std::string Value::debug_string() const {
    switch (kind_) {
        case ValueKind::Undefined: return "Undefined";
        case ValueKind::Null: return "Null";
        case ValueKind::Bool: return as_bool_raw() ? "Bool(true)" : "Bool(false)";
        case ValueKind::Number: return fmt::format("Number({})", number_);
        case ValueKind::String: return fmt::format("String(\"{}\")", as_string_raw().to_utf8());
        case ValueKind::Object:
            return fmt::format("Object(Object {{ ptr: {} }})", static_cast<const void*>(ptr_));
        case ValueKind::MovieClip:
            return fmt::format("MovieClip(MovieClipReference({}))", as_clip_raw()->path.full_path.to_utf8());
    }
    return "Undefined";
}

}  // namespace vindle::avm1
