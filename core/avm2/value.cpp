/*
 * Converts tagged values between the script types, compares them and tests them against classes.
 * The numeric slow paths take over from the inline fast paths in the header and must not be given
 * a kind those already answer. Objects are first reduced through coerce_to_primitive, whose
 * successful result is never an object, so the conversion that follows recurses only once.
 * Coercion to a class builds on these conversions and picks one by the class's built-in type.
 * Errors thrown by script code travel back through the Result of each step.
 */
#include "core/avm2/value.hpp"

#include <charconv>
#include <cmath>

#include <fmt/format.h>

#include "core/avm2/avm2.hpp"
#include "core/avm2/class.hpp"
#include "core/avm2/error.hpp"
#include "core/avm2/number_format.hpp"
#include "core/avm2/number_parse.hpp"
#include "core/avm2/value_seams.hpp"

namespace vindle::avm2 {

bool operator==(const Value& a, const Value& b) {
    // The kinds are compared before the contents, so Integer 1 and Number 1.0 are different values
    // here.
    if (a.kind_ != b.kind_) return false;
    switch (a.kind_) {
        case Value::Kind::Undefined:
        case Value::Kind::Null: return true;
        case Value::Kind::Bool: return a.b_ == b.b_;
        // NaN compares unequal to itself in floating point, so it needs the second test. 0 and -0
        // are equal by the first.
        case Value::Kind::Number: return a.d_ == b.d_ || (std::isnan(a.d_) && std::isnan(b.d_));
        case Value::Kind::Integer: return a.i_ == b.i_;
        case Value::Kind::String: return a.s_ == b.s_;
        case Value::Kind::Object: return a.o_ == b.o_;
    }
    return false;
}

std::string number_to_string(double d) { return std::string(number_to_text(d).view()); }

std::string Value::to_display() const {
    switch (kind_) {
        case Kind::Undefined: return "undefined";
        case Kind::Null: return "null";
        case Kind::Bool: return b_ ? "true" : "false";
        case Kind::Number: return number_to_string(d_);
        case Kind::Integer: return std::to_string(i_);
        case Kind::String: return s_.to_utf8();
        // A value can have the Object kind and yet hold a null handle, which must not be followed.
        case Kind::Object: return o_ ? o_->display_text() : "null";
    }
    return "";
}

std::string Value::debug_string() const {
    switch (kind_) {
        case Kind::Undefined: return "Undefined";
        case Kind::Null: return "Null";
        case Kind::Bool: return b_ ? "Bool(true)" : "Bool(false)";
        case Kind::Number: return "Number(" + number_to_string(d_) + ")";
        case Kind::Integer: return "Integer(" + std::to_string(i_) + ")";
        // The debug format puts the text in quotes and escapes it, so a newline inside the string
        // shows as \n and the output stays on one line.
        case Kind::String: return fmt::format("String({:?})", s_.to_utf8());
        case Kind::Object: return "Object(" + (o_ ? o_->display_text() : std::string("null")) + ")";
    }
    return "";
}

// Runs no script code and cannot fail. Only the length of a string counts, so "0" and "false" are
// both true. An object is true whatever its valueOf would return.
bool Value::coerce_to_boolean() const {
    switch (kind_) {
        case Kind::Undefined:
        case Kind::Null: return false;
        case Kind::Bool: return b_;
        case Kind::Number: return !(d_ == 0 || std::isnan(d_));
        case Kind::Integer: return i_ != 0;
        case Kind::String: return !s_.is_empty();
        case Kind::Object: return true;
    }
    return false;
}

template <>
Result<double> Value::coerce_to_number_slow<Error>(Activation& activation) const {
    switch (kind_) {
        case Kind::Undefined: return std::nan("");
        case Kind::Null: return 0.0;
        case Kind::Bool: return b_ ? 1.0 : 0.0;
        case Kind::String: {
            const wstr::WStr text = s_.as_wstr();
            // The floating-point parser goes first and may decline the text. The integer parser
            // then has the last word, and its result is returned without a further test.
            if (auto v = string_to_f64(text, root_swf_version(activation), true)) return *v;
            return string_to_int(text, 0, true);
        }
        case Kind::Object: {
            // Calls the object's valueOf, then toString if that gave another object. An error from
            // either ends the conversion.
            auto prim = coerce_to_primitive(Hint::Number, activation);
            if (!prim) return fail(std::move(prim.error()));
            return prim->coerce_to_number(activation);
        }
        case Kind::Number:
        case Kind::Integer: break;
    }
    fatal("Handled by fast path");
}

template <>
Result<int32_t> Value::coerce_to_i32_slow<Error>(Activation& activation) const {
    switch (kind_) {
        case Kind::Undefined:
        case Kind::Null: return 0;
        case Kind::Bool: return b_ ? 1 : 0;
        case Kind::Integer: fatal("Handled by fast path");
        default: break;
    }
    // Strings and objects become a double first and are then wrapped. The string "3.7" gives 3,
    // and "4294967301" gives 5, because 2^32 is taken off.
    auto n = coerce_to_number(activation);
    if (!n) return fail(std::move(n.error()));
    return wrapping_i32(*n);
}

template <>
Result<uint32_t> Value::coerce_to_u32_slow<Error>(Activation& activation) const {
    switch (kind_) {
        case Kind::Undefined:
        case Kind::Null: return 0u;
        case Kind::Bool: return b_ ? 1u : 0u;
        case Kind::Integer: fatal("Handled by fast path");
        default: break;
    }
    // The same route as for int, but wrapped into the unsigned range: the string "-1" gives
    // 4294967295.
    auto n = coerce_to_number(activation);
    if (!n) return fail(std::move(n.error()));
    return wrapping_u32(*n);
}

namespace {

// A number's text: one unit, or 10..99, is a common string, any other made
// anew.
common::AvmString text_string(Activation& activation, std::string_view text) {
    if (text.size() == 1) return activation.strings().common().ascii_char(static_cast<uint8_t>(text[0]));
    // The first digit must be 1 to 9, so that a text such as "05" is not swapped for the common
    // string "5". "42" gives 4 * 10 + 2 = 42, while "-5" fails the digit test and is made anew.
    if (text.size() == 2 && text[0] >= '1' && text[0] <= '9' && text[1] >= '0' && text[1] <= '9') {
        const auto n = static_cast<uint32_t>(text[0] - '0') * 10 + static_cast<uint32_t>(text[1] - '0');
        return activation.strings().common().small_number(n);
    }
    return common::AvmString::make(activation.gc(), wstr::WStr(text));
}

}  // namespace

// The string of a Number: the fixed texts are the common strings.
common::AvmString number_string(Activation& activation, double d) {
    // NaN and the infinities are dealt with first. The range test then keeps the cast to an
    // unsigned integer defined. 7.0 casts to 7, compares equal and uses the common string; 7.5
    // also casts to 7, differs and goes on to the general formatting.
    const auto& common = activation.strings().common();
    if (std::isnan(d)) return common.str_NaN;
    if (std::isinf(d)) return d > 0 ? common.str_Infinity : common.str_minus_Infinity;
    // (-0 is "0" as well.)
    if (d >= 0 && d < 100)
        if (const auto n = static_cast<uint32_t>(d); n == d) return common.small_number(n);
    return text_string(activation, number_to_text(d).view());
}

template <>
Result<common::AvmString> Value::coerce_to_string<Error>(Activation& activation) const {
    const auto& common = activation.strings().common();
    switch (kind_) {
        case Kind::Undefined: return common::AvmString(common.str_undefined);
        case Kind::Null: return common::AvmString(common.str_null);
        case Kind::Bool: return common::AvmString(b_ ? common.str_true : common.str_false);
        case Kind::String: return s_;
        case Kind::Integer: {
            // 0..99: the common strings.
            if (static_cast<uint32_t>(i_) < 100)
                return common::AvmString(common.small_number(static_cast<uint32_t>(i_)));
            // Others: the text kept for the int, else a new one kept. (Past
            // 0..99 the text is a new string, which a collection that is
            // marking keeps: nothing older is stored into the slot.)
            Avm2::IntText& kept = activation.avm2().int_texts[static_cast<uint32_t>(i_) % Avm2::INT_TEXTS];
            // Many ints share a slot, since the index is a remainder, so the kept number must
            // match in full before its text is used. Taking the remainder of the unsigned form
            // keeps the index in range for negative ints too.
            if (kept.n == i_) return kept.text;
            // The longest text, "-2147483648", has 11 characters, so the conversion cannot run out
            // of room. No terminator is written; the length comes from the returned pointer.
            char buf[12];
            auto res = std::to_chars(buf, buf + sizeof buf, i_);
            const common::AvmString made =
                text_string(activation, std::string_view(buf, static_cast<size_t>(res.ptr - buf)));
            kept = {i_, made};
            return made;
        }
        case Kind::Number: return number_string(activation, d_);
        case Kind::Object: {
            auto prim = coerce_to_primitive(Hint::String, activation);
            if (!prim) return fail(std::move(prim.error()));
            return prim->coerce_to_string(activation);
        }
    }
    fatal("unknown value kind");
}

template <>
Result<Value> Value::coerce_to_primitive<Error>(std::optional<Hint> hint, Activation& activation) const {
    if (kind_ != Kind::Object) return *this;
    // Without a hint only a Date prefers its string form. This is what makes adding to a Date join
    // texts where other objects offer their valueOf first.
    const Hint effective = hint ? *hint : is_date_object(o_) ? Hint::String : Hint::Number;
    const PrimitiveMethod first =
        effective == Hint::String ? PrimitiveMethod::ToString : PrimitiveMethod::ValueOf;
    const PrimitiveMethod second =
        effective == Hint::String ? PrimitiveMethod::ValueOf : PrimitiveMethod::ToString;
    // The second method is called only if the first returned an object. An error thrown by the
    // first is passed on at once and the second is not tried. If both return objects, the result
    // is TypeError 1050.
    for (PrimitiveMethod m : {first, second}) {
        auto r = call_primitive_method(activation, o_, m);
        if (!r) return r;
        if (r->kind() != Kind::Object) return r;
    }
    return fail(make_error_1050(activation, *this));
}

template <>
Result<Value> Value::coerce_to_type<Error>(Activation& activation, const ClassData& cls) const {
    // For an ordinary class the built-in type is empty and equals none of those tested below, so
    // the value falls through to the instance test at the end.
    const auto type = cls.builtin_type;
    if (type == BuiltinType::Int) {
        if (kind_ == Kind::Integer) return *this;
        auto i = coerce_to_i32(activation);
        if (!i) return fail(std::move(i.error()));
        return Value::integer(*i);
    }
    if (type == BuiltinType::Uint) {
        // A negative Integer is not a uint and has to be wrapped: -1 becomes 4294967295, which
        // from_u32 returns as a Number because it is not below 2^31.
        if (kind_ == Kind::Integer && i_ >= 0) return *this;
        auto u = coerce_to_u32(activation);
        if (!u) return fail(std::move(u.error()));
        return Value::from_u32(*u);
    }
    if (type == BuiltinType::Number) {
        if (kind_ == Kind::Number) return *this;
        auto n = coerce_to_number(activation);
        if (!n) return fail(std::move(n.error()));
        return Value::number(*n);
    }
    if (type == BuiltinType::Boolean) {
        if (kind_ == Kind::Bool) return *this;
        return Value::boolean(coerce_to_boolean());
    }
    // This must stay below the numeric and Boolean cases, which have their own answers for
    // undefined and null: undefined becomes NaN as a Number and false as a Boolean. For String,
    // Object and other classes both become null.
    if (is_nullish()) return type == BuiltinType::Void ? Value::undefined() : Value::null();
    if (type == BuiltinType::Object) return *this;
    if (type == BuiltinType::String) {
        if (kind_ == Kind::String) return *this;
        auto s = coerce_to_string(activation);
        if (!s) return fail(std::move(s.error()));
        return Value::string(*s);
    }
    // Past this point nothing is converted. A primitive, or an object of an unrelated class, fails
    // with TypeError 1034.
    if (kind_ == Kind::Object && o_ && o_.is_of_type(cls)) return *this;
    return fail(make_error_1034(activation, *this, cls));
}

bool Value::is_of_type(Activation&, const ClassData& cls) const {
    // Lets a Number pass as int or uint by its value: 3.0 is an int and 3.5 is not, while
    // 2147483648.0 is a uint but not an int. NaN fails because it does not equal its own
    // truncation, and the infinities fail the bounds.
    const auto integral_in = [&](double lo, double hi) {
        if (kind_ != Kind::Number) return false;
        return std::trunc(d_) == d_ && d_ >= lo && d_ <= hi;
    };
    if (!cls.builtin_type) return kind_ == Kind::Object && o_ && o_.is_of_type(cls);
    switch (*cls.builtin_type) {
        case BuiltinType::Int: return kind_ == Kind::Integer || integral_in(-2147483648.0, 2147483647.0);
        case BuiltinType::Uint: return (kind_ == Kind::Integer && i_ >= 0) || integral_in(0.0, 4294967295.0);
        case BuiltinType::Number: return is_number();
        case BuiltinType::Boolean: return kind_ == Kind::Bool;
        case BuiltinType::Void: return kind_ == Kind::Undefined;
        case BuiltinType::String: return kind_ == Kind::String;
        case BuiltinType::Object: return !is_nullish();
        case BuiltinType::ScriptGlobal: break;
    }
    return kind_ == Kind::Object && o_ && o_.is_of_type(cls);
}

// The caller must rule out undefined and null first, as they end in a fatal error. An Integer
// reports the Number class, so how a number is stored does not show in its class.
gc::Gc<ClassData> Value::instance_class(Activation& activation) const {
    switch (kind_) {
        case Kind::Undefined:
        case Kind::Null: fatal("Should not have Undefined or Null in `instance_class`");
        case Kind::Bool: return primitive_class(activation, BuiltinType::Boolean);
        case Kind::Number:
        case Kind::Integer: return primitive_class(activation, BuiltinType::Number);
        case Kind::String: return primitive_class(activation, BuiltinType::String);
        case Kind::Object: return object_instance_class(o_);
    }
    fatal("unknown value kind");
}

}  // namespace vindle::avm2
