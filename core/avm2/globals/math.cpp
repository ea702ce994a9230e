// Math's natives (Number's static functions run the same ones): the C
// library's functions on doubles, round, max and min in the total order of
// doubles, pow with its quick integral path, and random from the player's
// script random generator. Math can be neither called nor constructed.

#include "core/avm2/globals/math.hpp"

#include <cmath>
#include <limits>

#include "base/numeric.hpp"
#include "core/avm2/avm2.hpp"
#include "core/avm2/error.hpp"
#include "core/avm2/error_messages.hpp"
#include "core/avm2/globals/natives.gen.h"
#include "core/avm2/object/class_object.hpp"
#include "core/context.hpp"
#include "core/rng.hpp"

namespace vindle::avm2::globals::math {

namespace {

constexpr double INF = std::numeric_limits<double>::infinity();
constexpr double NaN = std::numeric_limits<double>::quiet_NaN();

// A missing argument reads as NaN, so Math.sin() with no argument yields NaN. The value is read as
// a double with no conversion step, unlike in extreme.
double arg(std::span<const Value> args, size_t i) { return i < args.size() ? args[i].as_f64() : NaN; }

// The type of f makes the compiler pick the double overload of an overloaded function such as
// std::fabs, so it must stay double to double.
Result<Value> unary(std::span<const Value> args, double (*f)(double)) {
    return Value::number(f(arg(args, 0)));
}

// y is an integer that fits in 32 signed bits.
bool is_i32_integer(double y) { return y == static_cast<double>(saturating_i32(std::trunc(y))); }

// Whether a running value is replaced by `v` (max: v above it, min: below
// it), with -0 below +0.
bool above(double v, double current) {
    // Only zeros of opposite sign pass here: above(0, -0) is true, above(-0, 0) and above(3, 3)
    // are false.
    if (v == current) return !std::signbit(v) && std::signbit(current);
    return v > current;
}

Result<Value> extreme(Activation& activation, std::span<const Value> args, bool max) {
    // The start value loses to any number, so it survives only when there are no arguments: max()
    // is -Infinity and min() is Infinity.
    double result = max ? -INF : INF;
    for (const Value& a : args) {
        double v;
        if (a.is_number()) {
            v = a.as_f64();
        } else {
            // The conversion can fail, and that error ends the call at once.
            v = VINDLE_TRY(a.coerce_to_number<Error>(activation));
        }
        // NaN must be caught here because every comparison with it is false and above would skip
        // it. The arguments after it are not converted.
        if (std::isnan(v)) return Value::number(NaN);
        // min reuses above with its operands swapped: from 0, the value -0 replaces it since
        // above(0, -0) holds.
        if (max ? above(v, result) : above(result, v)) result = v;
    }
    return Value::number(result);
}

// The player's generator, or one of the process for engine tools and tests.
AvmRng& rng_of(Activation& activation) {
    // Static, so successive calls continue one sequence instead of restarting it.
    static AvmRng fallback;
    if (activation.context != nullptr && activation.context->rng != nullptr) return *activation.context->rng;
    return fallback;
}

}  // namespace

double power(double x, double y) {
    // False for NaN, infinities, fractions and values such as 2^31, which no int32_t equals; this
    // makes the cast below exact.
    if (is_i32_integer(y)) {
        const int32_t n = static_cast<int32_t>(y);
        if (n >= 0) {
            uint32_t bits = static_cast<uint32_t>(n);
            // Each bit of the exponent stands for one squaring of x. For 3 to the 5th (binary
            // 101), result starts at 3, square goes 9, 81, and the last bit gives 3 * 81 = 243. An
            // exponent of 0 gives 1 for every x, NaN included.
            double result = (bits & 1) ? x : 1.0;
            double square = x;
            for (bits >>= 1; bits != 0; bits >>= 1) {
                square *= square;
                if (bits & 1) result *= square;
            }
            return result;
        }
        // Widened before negating, because -(-2^31) does not fit in 32 bits.
        uint32_t bits = static_cast<uint32_t>(-static_cast<int64_t>(n));
        // Divides step by step instead of inverting at the end: 2 to the -3rd is 0.5, then 0.5 / 4
        // = 0.125.
        double result = (bits & 1) ? 1.0 / x : 1.0;
        double square = x;
        for (bits >>= 1; bits != 0; bits >>= 1) {
            square *= square;
            if (bits & 1) result /= square;
        }
        // A zero or infinite result may come from an intermediate square leaving the range of
        // double, so it is worked out again below. NaN passes this test and is returned.
        if (result != 0 && !std::isinf(result)) return result;
    }
    if (std::isnan(y)) return NaN;
    if (std::isinf(y)) {
        const double ax = std::fabs(x);
        // Differs from std::pow, which gives 1 for a base of 1 or -1 with an infinite exponent.
        if (ax == 1) return NaN;
        // The result is infinite when exactly one side holds: 2 to Infinity and 0.5 to -Infinity
        // give Infinity, 2 to -Infinity gives 0.
        return (y < 0) != (ax >= 1 || std::isnan(x)) ? INF : 0.0;
    }
    if (std::isnan(x)) return NaN;
    if (is_i32_integer(y)) {
        // Only a negative power whose quick result over- or underflowed.
        if (x == -INF) return -0.0;
        if (x == 0) {
            const bool even = (static_cast<int64_t>(y) & 1) == 0;
            // An odd power keeps the sign of zero: -0 to the -3rd is -Infinity, to the -2nd
            // Infinity.
            return even ? INF : std::copysign(INF, x);
        }
        return std::pow(x, y);
    }
    if (x == -INF) {
        if (y <= 0) return 0.0;
        return y < 1 ? INF : -INF;
    }
    if (x == 0) return y <= 0 ? INF : 0.0;
    // Integers beyond 32 bits pass this test and go on to std::pow.
    if (x < 0 && y != std::trunc(y)) return NaN;
    return std::pow(x, y);
}

// Ties go towards positive infinity: 2.5 gives 3 and -2.5 gives -2, where std::round would give
// -3.
double round_half_up(double x) { return std::floor(x + 0.5); }

// Fails on every call, so no instance is ever created. The error number is written twice, for the
// message and for the error object, and the two must agree.
Result<Object> math_allocator(Activation& activation, ClassObject) {
    return fail(Error::from_error_object(type_error(activation, error_message<1076>(), 1076)));
}

Result<Value> call_handler(Activation& activation, Value, std::span<const Value>) {
    return fail(Error::from_error_object(type_error(activation, error_message<1075>(), 1075)));
}

// The std:: prefix is needed here and below, since the natives in this namespace bear the same
// names as the library functions.
Result<Value> abs(Activation&, Value, std::span<const Value> args) { return unary(args, std::fabs); }
Result<Value> acos(Activation&, Value, std::span<const Value> args) { return unary(args, std::acos); }
Result<Value> asin(Activation&, Value, std::span<const Value> args) { return unary(args, std::asin); }
Result<Value> atan(Activation&, Value, std::span<const Value> args) { return unary(args, std::atan); }
Result<Value> cos(Activation&, Value, std::span<const Value> args) { return unary(args, std::cos); }
Result<Value> sin(Activation&, Value, std::span<const Value> args) { return unary(args, std::sin); }
Result<Value> tan(Activation&, Value, std::span<const Value> args) { return unary(args, std::tan); }
Result<Value> exp(Activation&, Value, std::span<const Value> args) { return unary(args, std::exp); }
Result<Value> log(Activation&, Value, std::span<const Value> args) { return unary(args, std::log); }
Result<Value> ceil(Activation&, Value, std::span<const Value> args) { return unary(args, std::ceil); }
Result<Value> floor(Activation&, Value, std::span<const Value> args) { return unary(args, std::floor); }
Result<Value> sqrt(Activation&, Value, std::span<const Value> args) { return unary(args, std::sqrt); }
Result<Value> round(Activation&, Value, std::span<const Value> args) { return unary(args, round_half_up); }

Result<Value> atan2(Activation&, Value, std::span<const Value> args) {
    return Value::number(std::atan2(arg(args, 0), arg(args, 1)));
}

Result<Value> max(Activation& activation, Value, std::span<const Value> args) {
    return extreme(activation, args, true);
}

Result<Value> min(Activation& activation, Value, std::span<const Value> args) {
    return extreme(activation, args, false);
}

Result<Value> pow(Activation&, Value, std::span<const Value> args) {
    return Value::number(power(arg(args, 0), arg(args, 1)));
}

Result<Value> random(Activation& activation, Value, std::span<const Value>) {
    // Scales by 2^-31, which is exact: a draw of 2^30 becomes 0.5. The result stays below 1 as
    // long as the draw is below 2^31.
    return Value::number(std::ldexp(static_cast<double>(rng_of(activation).generate_random_number()), -31));
}

}  // namespace vindle::avm2::globals::math
