// The natives of Number, int and uint: conversion when the classes are called
// or constructed, toString with a radix, valueOf, and `_convert` behind
// toExponential, toFixed and toPrecision. int and uint values dispatch through
// Number, so the same natives also fill int's and uint's native slots.

#include <algorithm>
#include <cmath>
#include <string>

#include "base/numeric.hpp"
#include "core/avm2/avm2.hpp"
#include "core/avm2/error.hpp"
#include "core/avm2/error_messages.hpp"
#include "core/avm2/globals/natives.gen.h"
#include "core/avm2/method.hpp"
#include "core/avm2/number_format.hpp"
#include "core/avm2/script.hpp"
#include "core/avm2/value_seams.hpp"
#include "core/context.hpp"

namespace vindle::avm2::globals {

namespace {

// Turns script values into Number, int and uint values, and formats numbers as text. In each of
// the three classes the call handler passes its arguments to the constructor, so calling and
// constructing convert alike. `to_exponential`, `to_fixed`, `to_precision` and `_convert` meet in
// `convert`, which asks `format_number` for the text under the calling movie's SWF version and
// turns a refusal into a script error. `to_string` works out other radices itself and leaves radix
// 10 to `number_string`. The rest forwards: Number's statics to `math`, and int's and uint's slots
// to `number` through a macro. No state is kept between calls.
Value first_arg(std::span<const Value> args) { return args.empty() ? Value::undefined() : args[0]; }

// An Integer as it is; a Number as an unsigned 32-bit value (NaN and the
// infinities give 0).
uint32_t as_count(const Value& v) {
    // A negative Integer wraps instead of clamping: -1 becomes 4294967295, so a negative count
    // arrives as a very large one.
    if (v.kind() == Value::Kind::Integer) return static_cast<uint32_t>(v.as_integer());
    return wrapping_u32(v.as_f64());
}

Value text_value(Activation& activation, std::string_view text) {
    return Value::string(common::AvmString::new_utf8(activation.gc(), text));
}

// An empty result from `format_number` is how a refused digit count shows itself. It becomes
// RangeError 1002 here, so the callers pass their counts on without checking them.
Result<Value> convert(Activation& activation, double x, uint32_t digits, NumberForm form) {
    auto text = format_number(x, digits, form, calling_swf_version(activation));
    if (!text) return fail(Error::from_error_object(range_error(activation, error_message<1002>(), 1002)));
    return text_value(activation, *text);
}

}  // namespace

namespace number {

// A missing argument and an explicit undefined differ: no argument gives 0, while undefined goes
// through the conversion. A value already held as a Number is returned as it is.
Result<Value> number_constructor(Activation& activation, Value, std::span<const Value> args) {
    if (args.empty()) return Value::number(0.0);
    if (args[0].kind() == Value::Kind::Number) return args[0];
    return Value::number(VINDLE_TRY(args[0].coerce_to_number<Error>(activation)));
}

Result<Value> call_handler(Activation& activation, Value receiver, std::span<const Value> args) {
    return number_constructor(activation, receiver, args);
}

Result<Value> to_string(Activation& activation, Value receiver, std::span<const Value> args) {
    const Value radix_arg = first_arg(args);
    const int32_t radix = radix_arg.kind() == Value::Kind::Integer
                              ? radix_arg.as_integer()
                              : VINDLE_TRY(radix_arg.coerce_to_i32<Error>(activation));
    const double x = receiver.as_f64();
    // Tested before the radix, so NaN and the infinities give their usual text even with a radix
    // that would otherwise be refused with error 1003.
    if (!std::isfinite(x)) return Value::string(number_string(activation, x));
    if (radix < 2 || radix > 36) return fail(make_error_1003(activation, radix));
    // Radix 10 keeps the fraction through `number_string`; the loop below drops it for the other
    // radices.
    if (radix == 10) return Value::string(number_string(activation, x));
    // Only the integer part, digit by digit in doubles.
    double g = std::floor(std::fabs(x));
    // Without this the loop would add no digit and the text would be empty. It returns before the
    // sign is looked at, so both 0.5 and -0.5 give "0".
    if (g < 1) return text_value(activation, "0");
    std::string text;
    // Digits come out lowest first. For 255 in radix 16, g = 255 gives q = 15 and digit 15 ('f'),
    // then g = 15 gives q = 0 and another 'f'. The radix is at least 2 here, so g shrinks on each
    // pass and the loop ends.
    while (g >= 1) {
        const double q = std::floor(g / radix);
        // Beyond 2^53 the rounded quotient can overshoot: the digit stays a digit.
        const int digit = std::clamp(saturating_i32(g - q * radix), 0, radix - 1);
        text += static_cast<char>(digit < 10 ? '0' + digit : 'a' + digit - 10);
        g = q;
    }
    // The sign goes on last because the text is still reversed: -10 in radix 2 has collected
    // "0101", becomes "0101-" and is returned as "-1010".
    if (x < 0) text += '-';
    return text_value(activation, std::string(text.rbegin(), text.rend()));
}

Result<Value> value_of(Activation&, Value receiver, std::span<const Value>) { return receiver; }

// Takes the number, the digit count and the mode, in that order; a missing count or mode is 0.
Result<Value> _convert(Activation& activation, Value, std::span<const Value> args) {
    const double x = first_arg(args).as_f64();
    const uint32_t digits = args.size() > 1 ? as_count(args[1]) : 0;
    const uint32_t mode = args.size() > 2 ? as_count(args[2]) : 0;
    // The cast below turns the mode straight into a NumberForm, so the enumerators have to keep
    // the numbers the class library passes. A mode outside them stops the program instead of
    // raising a script error.
    if (mode > 2) fatal("Number._convert: the class library passes modes 0 to 2");
    return convert(activation, x, digits, static_cast<NumberForm>(mode));
}

// toExponential, toFixed and toPrecision as Number's AS3 methods do them, for
// int's and uint's native slots.
Result<Value> to_exponential(Activation& activation, Value receiver, std::span<const Value> args) {
    // The count is converted as a signed int and then reinterpreted, so -1 reaches `format_number`
    // as 4294967295 and is judged there with the other counts.
    const uint32_t p = static_cast<uint32_t>(VINDLE_TRY(first_arg(args).coerce_to_i32<Error>(activation)));
    return convert(activation, receiver.as_f64(), p, NumberForm::Exponential);
}

Result<Value> to_fixed(Activation& activation, Value receiver, std::span<const Value> args) {
    const uint32_t p = static_cast<uint32_t>(VINDLE_TRY(first_arg(args).coerce_to_i32<Error>(activation)));
    return convert(activation, receiver.as_f64(), p, NumberForm::Fixed);
}

Result<Value> to_precision(Activation& activation, Value receiver, std::span<const Value> args) {
    const Value p = first_arg(args);
    if (p.is_nullish()) return to_string(activation, receiver, {});
    const uint32_t n = static_cast<uint32_t>(VINDLE_TRY(p.coerce_to_i32<Error>(activation)));
    return convert(activation, receiver.as_f64(), n, NumberForm::Precision);
}

// Number's static functions: Math's.
Result<Value> abs(Activation& a, Value r, std::span<const Value> args) { return math::abs(a, r, args); }
Result<Value> acos(Activation& a, Value r, std::span<const Value> args) { return math::acos(a, r, args); }
Result<Value> asin(Activation& a, Value r, std::span<const Value> args) { return math::asin(a, r, args); }
Result<Value> atan(Activation& a, Value r, std::span<const Value> args) { return math::atan(a, r, args); }
Result<Value> ceil(Activation& a, Value r, std::span<const Value> args) { return math::ceil(a, r, args); }
Result<Value> cos(Activation& a, Value r, std::span<const Value> args) { return math::cos(a, r, args); }
Result<Value> exp(Activation& a, Value r, std::span<const Value> args) { return math::exp(a, r, args); }
Result<Value> floor(Activation& a, Value r, std::span<const Value> args) { return math::floor(a, r, args); }
Result<Value> log(Activation& a, Value r, std::span<const Value> args) { return math::log(a, r, args); }
Result<Value> round(Activation& a, Value r, std::span<const Value> args) { return math::round(a, r, args); }
Result<Value> sin(Activation& a, Value r, std::span<const Value> args) { return math::sin(a, r, args); }
Result<Value> sqrt(Activation& a, Value r, std::span<const Value> args) { return math::sqrt(a, r, args); }
Result<Value> tan(Activation& a, Value r, std::span<const Value> args) { return math::tan(a, r, args); }
Result<Value> atan2(Activation& a, Value r, std::span<const Value> args) { return math::atan2(a, r, args); }
Result<Value> max(Activation& a, Value r, std::span<const Value> args) { return math::max(a, r, args); }
Result<Value> min(Activation& a, Value r, std::span<const Value> args) { return math::min(a, r, args); }
Result<Value> pow(Activation& a, Value r, std::span<const Value> args) { return math::pow(a, r, args); }
Result<Value> random(Activation& a, Value r, std::span<const Value> args) { return math::random(a, r, args); }

}  // namespace number

// int's and uint's native slots: Number's natives (their values never reach
// these, as they dispatch through Number).
#define VINDLE_NUMBER_SLOTS(X) X(to_exponential) X(to_fixed) X(to_precision) X(to_string) X(value_of)
// Passed as X to VINDLE_NUMBER_SLOTS, this defines one forwarding function per listed name in the
// namespace where the list is expanded. A name added to the list therefore needs a function of
// that name in `number`.
#define VINDLE_FORWARD(name)                                                  \
    Result<Value> name(Activation& a, Value r, std::span<const Value> args) { \
        return number::name(a, r, args);                                      \
    }

namespace int_ {
VINDLE_NUMBER_SLOTS(VINDLE_FORWARD)
Result<Value> int_constructor(Activation& activation, Value, std::span<const Value> args) {
    // As with Number, leaving the argument out gives 0 without a conversion, and a value already
    // of the target kind comes back untouched.
    if (args.empty()) return Value::integer(0);
    if (args[0].kind() == Value::Kind::Integer) return args[0];
    return Value::integer(VINDLE_TRY(args[0].coerce_to_i32<Error>(activation)));
}
Result<Value> call_handler(Activation& activation, Value receiver, std::span<const Value> args) {
    return int_constructor(activation, receiver, args);
}
}  // namespace int_

namespace uint {
VINDLE_NUMBER_SLOTS(VINDLE_FORWARD)
Result<Value> uint_constructor(Activation& activation, Value, std::span<const Value> args) {
    if (args.empty()) return Value::integer(0);
    // Integers get no shortcut here, unlike in `int_constructor`, because an Integer may be
    // negative and is then no uint value. The result goes through `from_u32` since the upper half
    // of the range, such as 4294967295, does not fit the int32 that `Value::integer` takes.
    return Value::from_u32(VINDLE_TRY(args[0].coerce_to_u32<Error>(activation)));
}
Result<Value> call_handler(Activation& activation, Value receiver, std::span<const Value> args) {
    return uint_constructor(activation, receiver, args);
}
}  // namespace uint

#undef VINDLE_FORWARD
#undef VINDLE_NUMBER_SLOTS

}  // namespace vindle::avm2::globals
