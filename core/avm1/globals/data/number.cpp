// `Number` and `Boolean` (class functions, wrappers, valueOf and toString with
// the radix conversion) and the `Math` object with the class-200 dispatcher.
// Numeric results leave these natives as +0, never -0.
#include <cmath>
#include <limits>
#include <numbers>
#include <vector>

#include "base/expected.hpp"
#include "base/numeric.hpp"
#include "core/avm1/activation.hpp"
#include "core/avm1/globals/globals.hpp"
#include "core/avm1/runtime.hpp"
#include "core/rng.hpp"

namespace vindle::avm1 {

namespace {

// Shared by the methods below: they stay out of for..in and cannot be deleted, yet a script may
// still assign over them.
constexpr uint16_t DE_DD = Attribute::DONT_ENUM | Attribute::DONT_DELETE;
// Adds write protection, used for the numeric constants and also for the Math methods, so scripts
// cannot replace those by plain assignment.
constexpr uint16_t DE_DD_RO = DE_DD | Attribute::READ_ONLY;
constexpr double NaN = std::numeric_limits<double>::quiet_NaN();
constexpr double INF = std::numeric_limits<double>::infinity();

// Turns -0 into +0: -0.0 == 0.0 holds, so the literal positive zero is returned. NaN fails the
// comparison and passes through unchanged, as do the infinities.
double normalised(double d) { return d == 0.0 ? 0.0 : d; }

// ---- Number ----

Result<Value> number_call(Activation& a, Object, std::span<const Value> args) {
    // No argument gives 0, which differs from passing undefined explicitly: that goes through the
    // coercion below.
    if (args.empty()) return Value(0.0);
    auto d = VINDLE_TRY(args[0].coerce_to_f64(a));
    return Value(normalised(d));
}

// Backs `new Number(x)`: the number is stored as the native part of the object that was already
// created, and that same object is returned.
Result<Value> number_construct(Activation& a, Object self, std::span<const Value> args) {
    double d = 0;
    if (!args.empty()) {
        auto r = VINDLE_TRY(args[0].coerce_to_f64(a));
        d = r;
    }
    NativeObject n = NativeObject::of(NativeKind::Number);
    // The value is stored as coerced, so a -0 may sit in the wrapper. valueOf and toString
    // therefore have to remove the sign themselves when they read it.
    n.primitive = Value(d);
    obj::set_native(a.gc(), self, n);
    return Value(self);
}

Result<Value> number_value_of(Activation&, Object self, std::span<const Value>) {
    const NativeObject& n = obj::native(self);
    // A receiver without a Number native part gives undefined rather than an error. The same test
    // must come before each raw read of the primitive, since the raw accessor is meant for a value
    // already known to be a number.
    if (n.kind != NativeKind::Number) return Value();
    return Value(normalised(n.primitive.as_number_raw()));
}

// The conversion is the saturating one, so a huge radix ends at the edge of the int32 range and
// fails the 2 to 36 test instead of wrapping into it.
int32_t radix_of(double d) { return saturating_i32(d); }

Result<Value> number_to_string(Activation& a, Object self, std::span<const Value> args) {
    const NativeObject& n = obj::native(self);
    if (n.kind != NativeKind::Number) return Value();
    // The value is copied out before the argument is coerced. Coercion can run script code, so the
    // native part is not read again after it.
    const double v = n.primitive.as_number_raw();
    if (!args.empty()) {
        auto d = VINDLE_TRY(args[0].coerce_to_f64(a));
        int32_t r = radix_of(d);
        // A radix outside 2 to 36 is ignored without an error and falls through to the ordinary
        // decimal form. Radix 10 goes there too, because the radix routine drops fractions: 2.5
        // stays "2.5" with radix 10 but becomes "10" with radix 2.
        if (r >= 2 && r <= 36 && r != 10)
            return Value(AvmString::make(a.gc(), number::to_string_radix(v, static_cast<uint32_t>(r))));
    }
    return Value(avm1::number_to_string(a.strings(), normalised(v)));
}

// ---- Boolean ----

Result<Value> boolean_call(Activation& a, Object, std::span<const Value> args) {
    // Called as a function without arguments the result is undefined, while `new Boolean()` below
    // wraps false.
    if (args.empty()) return Value();
    // Truthiness depends on the SWF version of the running code, so the version has to be passed
    // along with each conversion.
    return Value::boolean(args[0].as_bool(a.swf_version));
}

Result<Value> boolean_construct(Activation& a, Object self, std::span<const Value> args) {
    NativeObject n = NativeObject::of(NativeKind::Bool);
    // The size test comes first and short-circuits, so args[0] is not touched when the list is
    // empty.
    n.primitive = Value::boolean(!args.empty() && args[0].as_bool(a.swf_version));
    obj::set_native(a.gc(), self, n);
    return Value(self);
}

Result<Value> boolean_value_of(Activation&, Object self, std::span<const Value>) {
    const NativeObject& n = obj::native(self);
    if (n.kind != NativeKind::Bool) return Value();
    return Value::boolean(n.primitive.as_bool_raw());
}

Result<Value> boolean_to_string(Activation& a, Object self, std::span<const Value>) {
    const NativeObject& n = obj::native(self);
    if (n.kind != NativeKind::Bool) return Value();
    return Value(a.str(n.primitive.as_bool_raw() ? "true" : "false"));
}

}  // namespace

namespace number {

// Works on the value cut to a signed 32-bit integer, so fractions vanish: 255.9 in radix 16 gives
// "ff" and -255 gives "-ff". The radix must be 2 to 36, which the caller has checked; 0 would
// divide by zero and 1 would never shrink the number.
wstr::WString to_string_radix(double v, uint32_t radix) {
    int32_t n;
    // Casting NaN or an out-of-range double to int32_t is undefined behaviour, so both are settled
    // before the cast. NaN becomes 0, and anything outside the range, the infinities included,
    // becomes INT32_MIN; Infinity in radix 16 thus reads "-80000000".
    if (std::isnan(v))
        n = 0;
    else if (v > 2147483647.0 || v < -2147483648.0)
        n = INT32_MIN;
    else
        n = static_cast<int32_t>(std::trunc(v));
    wstr::WString out;
    // The digit loop writes nothing for 0, so zero needs its own digit here.
    if (n == 0) {
        out.push_byte('0');
        return out;
    }
    // The magnitude is taken in unsigned arithmetic because -INT32_MIN does not fit an int32_t.
    // For INT32_MIN this gives 2147483648 exactly.
    uint32_t m = n < 0 ? 0u - static_cast<uint32_t>(n) : static_cast<uint32_t>(n);
    // The longest result is 2147483648 in radix 2, which takes 32 digits. The sign is pushed
    // straight to the output and needs no room here.
    char digits[33];
    size_t k = 0;
    // Remainders come out lowest digit first: 255 in radix 16 yields 15, then 15. The closing loop
    // reads the buffer backwards to restore the order.
    while (m > 0) {
        uint32_t d = m % radix;
        digits[k++] = static_cast<char>(d < 10 ? '0' + d : 'a' + d - 10);
        m /= radix;
    }
    if (n < 0) out.push_byte('-');
    while (k > 0) out.push_byte(static_cast<uint8_t>(digits[--k]));
    return out;
}

std::span<const Declaration> proto_declarations() {
    // Built on the first call and kept for the life of the program, so the returned span stays
    // valid. The other declaration tables rely on the same thing.
    static const std::vector<Declaration> table{
        Declaration::method("valueOf", number_value_of, DE_DD),
        Declaration::method("toString", number_to_string, DE_DD),
    };
    return table;
}

std::span<const Declaration> class_declarations() {
    // MIN_VALUE is the smallest positive denormal, about 4.9e-324, and not the most negative
    // number, which is -MAX_VALUE.
    static const std::vector<Declaration> table{
        Declaration::constant("MAX_VALUE", Value(std::numeric_limits<double>::max()), DE_DD_RO),
        Declaration::constant("MIN_VALUE", Value(std::numeric_limits<double>::denorm_min()), DE_DD_RO),
        Declaration::constant("NaN", Value(NaN), DE_DD_RO),
        Declaration::constant("NEGATIVE_INFINITY", Value(-INF), DE_DD_RO),
        Declaration::constant("POSITIVE_INFINITY", Value(INF), DE_DD_RO),
    };
    return table;
}

gc::Gc<FunctionObject> payload(gc::Mutation& mc) {
    // Pairs the two entry points: number_call runs for `Number(x)` and returns a primitive,
    // number_construct runs for `new Number(x)` and fills a wrapper.
    return mc.alloc<FunctionObject>(Executable::of_native(number_call), number_construct);
}

}  // namespace number

namespace boolean {

std::span<const Declaration> proto_declarations() {
    static const std::vector<Declaration> table{
        Declaration::method("valueOf", boolean_value_of, DE_DD),
        Declaration::method("toString", boolean_to_string, DE_DD),
    };
    return table;
}

gc::Gc<FunctionObject> payload(gc::Mutation& mc) {
    // As with Number, a plain call gives a primitive and `new` gives a wrapper.
    return mc.alloc<FunctionObject>(Executable::of_native(boolean_call), boolean_construct);
}

}  // namespace boolean

namespace math {

// The Math methods with their native indices (ASnative 200, n).
#define VINDLE_MATH_METHODS(X) \
    X(Abs, "abs", 0)           \
    X(Min, "min", 1)           \
    X(Max, "max", 2)           \
    X(Sin, "sin", 3)           \
    X(Cos, "cos", 4)           \
    X(Atan2, "atan2", 5)       \
    X(Tan, "tan", 6)           \
    X(Exp, "exp", 7)           \
    X(Log, "log", 8)           \
    X(Sqrt, "sqrt", 9)         \
    X(Round, "round", 10)      \
    X(Random, "random", 11)    \
    X(Floor, "floor", 12)      \
    X(Ceil, "ceil", 13)        \
    X(Atan, "atan", 14)        \
    X(Asin, "asin", 15)        \
    X(Acos, "acos", 16)        \
    X(Pow, "pow", 17)

// Enumerators take the native index itself as their value, so a raw index casts straight to a
// Method. The declarations further down expand the same list, which keeps names, indices and
// switch cases in step. Renumbering an entry changes what ASnative(200, n) reaches.
enum class Method : uint16_t {
#define VINDLE_MATH_ENUMERATOR(name, text, index) name = index,
    VINDLE_MATH_METHODS(VINDLE_MATH_ENUMERATOR)
#undef VINDLE_MATH_ENUMERATOR
};

// One native serves all Math methods; the index, from the declaration or from ASnative, selects
// the operation.
Result<Value> method(Activation& a, Object, std::span<const Value> args, uint16_t index) {
    // Both operands are coerced before the method is looked at, so side effects and errors of a
    // script's valueOf occur even for methods that ignore them, such as random. A missing argument
    // is coerced as undefined.
    auto xr = VINDLE_TRY((args.size() > 0 ? args[0] : Value()).coerce_to_f64(a));
    auto yr = VINDLE_TRY((args.size() > 1 ? args[1] : Value()).coerce_to_f64(a));
    const double x = xr, y = yr;
    // The enum has a fixed uint16_t base, so casting an index beyond 17 is well defined; such a
    // value matches no case and ends in the default, which returns NaN.
    const auto m = static_cast<Method>(index);
    // Random is exempt because it takes no arguments and would otherwise give NaN in old movies.
    if (a.swf_version <= 6 && m != Method::Random) {
        // Old movies: the methods of two arguments give NaN for one, the others
        // for none; pow of one argument is 1 for 1.
        if (args.empty() && m != Method::Min && m != Method::Max) return Value(NaN);
        // With one argument, pow(1) gives 1 and pow(2) gives NaN here. min() and max() without
        // arguments pass both tests and reach the switch, which gives them Infinity and -Infinity.
        if (args.size() == 1) {
            if (m == Method::Min || m == Method::Max || m == Method::Atan2 || index > uint16_t(Method::Pow))
                return Value(NaN);
            if (m == Method::Pow) return Value(x == 1.0 ? 1.0 : NaN);
        }
    }
    double r;
    switch (m) {
        case Method::Abs: r = std::fabs(x); break;
        case Method::Min:
            // NaN is tested explicitly because std::min alone depends on argument order:
            // std::min(1.0, NaN) returns 1. An empty list gives the identity of the operation,
            // Infinity here and -Infinity for max.
            r = args.empty() ? INF : (std::isnan(x) || std::isnan(y)) ? NaN : std::min(x, y);
            break;
        case Method::Max:
            r = args.empty() ? -INF : (std::isnan(x) || std::isnan(y)) ? NaN : std::max(x, y);
            break;
        case Method::Sin: r = std::sin(x); break;
        case Method::Cos: r = std::cos(x); break;
        case Method::Atan2: r = std::atan2(x, y); break;
        case Method::Tan: r = std::tan(x); break;
        case Method::Exp: r = std::exp(x); break;
        case Method::Log: r = std::log(x); break;
        case Method::Sqrt: r = std::sqrt(x); break;
        // Halves go towards positive infinity: 2.5 gives 3 and -2.5 gives -2, whereas std::round
        // would give -3.
        case Method::Round: r = std::floor(x + 0.5); break;
        case Method::Random: {
            uint32_t v = a.context.rng != nullptr ? a.context.rng->generate_random_number() : 0;
            // Keeps 31 bits and divides by 2^31, so the result is at least 0 and strictly below 1;
            // the largest is 2147483647 / 2147483648. Without a generator the result is 0.
            r = static_cast<double>(v & 0x7FFFFFFFu) / 2147483648.0;
            break;
        }
        case Method::Floor: r = std::floor(x); break;
        case Method::Ceil: r = std::ceil(x); break;
        case Method::Atan: r = std::atan(x); break;
        case Method::Asin: r = std::asin(x); break;
        case Method::Acos: r = std::acos(x); break;
        case Method::Pow: r = std::pow(x, y); break;
        default: return Value(NaN);
    }
    // Several cases can produce -0, for example ceil(-0.5), and they all leave through here to
    // become +0.
    return Value(normalised(r));
}

std::span<const Declaration> declarations() {
    // The macro expands to one native_method entry for each listed method, all pointing at the
    // same dispatcher with their own index.
    static const std::vector<Declaration> table{
        Declaration::constant("SQRT2", Value(std::numbers::sqrt2), DE_DD_RO),
        Declaration::constant("SQRT1_2", Value(std::numbers::sqrt2 / 2), DE_DD_RO),
        Declaration::constant("PI", Value(std::numbers::pi), DE_DD_RO),
        Declaration::constant("LOG2E", Value(std::numbers::log2e), DE_DD_RO),
        Declaration::constant("LOG10E", Value(std::numbers::log10e), DE_DD_RO),
        Declaration::constant("LN2", Value(std::numbers::ln2), DE_DD_RO),
        Declaration::constant("LN10", Value(std::numbers::ln10), DE_DD_RO),
        Declaration::constant("E", Value(std::numbers::e), DE_DD_RO),
#define VINDLE_MATH_DECLARATION(name, text, index) Declaration::native_method(text, method, index, DE_DD_RO),
        VINDLE_MATH_METHODS(VINDLE_MATH_DECLARATION)
#undef VINDLE_MATH_DECLARATION
    };
    return table;
}

}  // namespace math

}  // namespace vindle::avm1
