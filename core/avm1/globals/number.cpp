// `Number` and `Boolean` (class functions, wrappers, valueOf and toString with
// the radix conversion) and the `Math` object with the class-200 dispatcher.
// Numeric results leave these natives as +0, never -0.
#include <cmath>
#include <limits>
#include <numbers>
#include <vector>

#include "base/numeric.hpp"
#include "core/avm1/activation.hpp"
#include "core/avm1/globals/globals.hpp"
#include "core/avm1/runtime.hpp"
#include "core/rng.hpp"

namespace vindle::avm1 {

namespace {

// Implements Number, Boolean and Math for AVM1 scripts. The two wrapper classes keep their value
// as a primitive in the object's native slot: the constructors store it, and valueOf and toString
// check the kind before reading it back. Each class has separate natives for a plain call and for
// `new`. Math sends all its functions through one native, which picks the operation by the index
// given in the declaration table, so the table and the switch must agree.
constexpr uint16_t NUMBER_DE_DD = Attribute::DONT_ENUM | Attribute::DONT_DELETE;
constexpr uint16_t NUMBER_DE_DD_RO = NUMBER_DE_DD | Attribute::READ_ONLY;
constexpr double NumberNaN = std::numeric_limits<double>::quiet_NaN();
constexpr double INF = std::numeric_limits<double>::infinity();

// -0.0 compares equal to 0.0, so both signs of zero come back as +0. NaN fails the comparison and
// passes through unchanged.
double normalised(double d) { return d == 0.0 ? 0.0 : d; }

// ---- Number ----

Result<Value> number_call(Activation& a, Object, std::span<const Value> args) {
    // Number() is 0, whereas Number(undefined) has an argument and goes through coercion.
    if (args.empty()) return Value(0.0);
    auto d = args[0].coerce_to_f64(a);
    if (!d) return fail(d.error());
    return Value(normalised(*d));
}

Result<Value> number_construct(Activation& a, Object self, std::span<const Value> args) {
    double d = 0;
    if (!args.empty()) {
        auto r = args[0].coerce_to_f64(a);
        if (!r) return fail(r.error());
        d = *r;
    }
    NativeObject n = NativeObject::of(NativeKind::Number);
    // Stored as coerced, possibly -0; valueOf and toString deal with the sign on the way out. The
    // coercion comes first, so if it fails the object is left untouched.
    n.primitive = Value(d);
    obj::set_native(a.gc(), self, n);
    return Value(self);
}

Result<Value> number_value_of(Activation&, Object self, std::span<const Value>) {
    const NativeObject& n = obj::native(self);
    if (n.kind != NativeKind::Number) return Value();
    return Value(normalised(n.primitive.as_number_raw()));
}

// Saturation keeps a huge radix out of range. Wrapping would turn 4294967298 into 2; here it
// becomes 2147483647 and toString ignores it.
int32_t radix_of(double d) { return saturating_i32(d); }

Result<Value> number_to_string(Activation& a, Object self, std::span<const Value> args) {
    const NativeObject& n = obj::native(self);
    if (n.kind != NativeKind::Number) return Value();
    // Read before the radix is coerced, because that can run script code which might change this
    // object.
    const double v = n.primitive.as_number_raw();
    if (!args.empty()) {
        auto d = args[0].coerce_to_f64(a);
        if (!d) return fail(d.error());
        int32_t r = radix_of(*d);
        // Radix 10 and anything outside 2 to 36 fall through to the decimal form. That matters for
        // fractions, since to_string_radix works on integers: 2.5 stays "2.5" with radix 10 but
        // gives "10" with radix 2.
        if (r >= 2 && r <= 36 && r != 10)
            return Value(AvmString::make(a.gc(), number::to_string_radix(v, static_cast<uint32_t>(r))));
    }
    return Value(avm1::number_to_string(a.strings(), normalised(v)));
}

// ---- Boolean ----

Result<Value> boolean_call(Activation& a, Object, std::span<const Value> args) {
    // Boolean() without an argument is undefined, while `new Boolean()` below wraps false.
    if (args.empty()) return Value();
    // What counts as true depends on the SWF version, so the caller's version is passed along.
    return Value::boolean(args[0].as_bool(a.swf_version));
}

Result<Value> boolean_construct(Activation& a, Object self, std::span<const Value> args) {
    NativeObject n = NativeObject::of(NativeKind::Bool);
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

// Writes the integer part of `v`, so -255.7 in radix 16 gives "-ff". The radix must be 2 to 36,
// which number_to_string checks: 0 would divide by zero, and with 1 the digit loop would never
// end.
wstr::WString to_string_radix(double v, uint32_t radix) {
    int32_t n;
    // NaN and out-of-range values are sorted out before the cast, which is undefined for them in
    // C++. Values too large either way, infinities included, become INT32_MIN, so 1e10 in radix 16
    // gives "-80000000".
    if (std::isnan(v))
        n = 0;
    else if (v > 2147483647.0 || v < -2147483648.0)
        n = INT32_MIN;
    else
        n = static_cast<int32_t>(std::trunc(v));
    wstr::WString out;
    // The digit loop produces nothing for zero, so it is written here.
    if (n == 0) {
        out.push_byte('0');
        return out;
    }
    // The magnitude is formed in unsigned arithmetic because negating INT32_MIN as a signed value
    // overflows; this way it gives 2147483648.
    uint32_t m = n < 0 ? 0u - static_cast<uint32_t>(n) : static_cast<uint32_t>(n);
    // Radix 2 needs the most room, 32 digits for a 32-bit magnitude. The sign is written
    // separately and takes no place here.
    char digits[33];
    size_t k = 0;
    while (m > 0) {
        uint32_t d = m % radix;
        // Digits come out lowest first and are written in reverse below. A digit of 15 gives 'a' +
        // 15 - 10, which is 'f'.
        digits[k++] = static_cast<char>(d < 10 ? '0' + d : 'a' + d - 10);
        m /= radix;
    }
    if (n < 0) out.push_byte('-');
    while (k > 0) out.push_byte(static_cast<uint8_t>(digits[--k]));
    return out;
}

std::span<const Declaration> proto_declarations() {
    static const std::vector<Declaration> table{
        Declaration::method("valueOf", number_value_of, NUMBER_DE_DD),
        Declaration::method("toString", number_to_string, NUMBER_DE_DD),
    };
    return table;
}

std::span<const Declaration> class_declarations() {
    // MIN_VALUE is the smallest positive double, a denormal, not the most negative number.
    static const std::vector<Declaration> table{
        Declaration::constant("MAX_VALUE", Value(std::numeric_limits<double>::max()), NUMBER_DE_DD_RO),
        Declaration::constant("MIN_VALUE", Value(std::numeric_limits<double>::denorm_min()), NUMBER_DE_DD_RO),
        Declaration::constant("NaN", Value(NumberNaN), NUMBER_DE_DD_RO),
        Declaration::constant("NEGATIVE_INFINITY", Value(-INF), NUMBER_DE_DD_RO),
        Declaration::constant("POSITIVE_INFINITY", Value(INF), NUMBER_DE_DD_RO),
    };
    return table;
}

// The first native answers Number(x) and returns a primitive; the second answers `new Number(x)`
// and fills in the wrapper.
gc::Gc<FunctionObject> payload(gc::Mutation& mc) {
    return mc.alloc<FunctionObject>(Executable::of_native(number_call), number_construct);
}

}  // namespace number

namespace boolean {

std::span<const Declaration> proto_declarations() {
    static const std::vector<Declaration> table{
        Declaration::method("valueOf", boolean_value_of, NUMBER_DE_DD),
        Declaration::method("toString", boolean_to_string, NUMBER_DE_DD),
    };
    return table;
}

gc::Gc<FunctionObject> payload(gc::Mutation& mc) {
    return mc.alloc<FunctionObject>(Executable::of_native(boolean_call), boolean_construct);
}

}  // namespace boolean

namespace math {

// The shared body of the Math functions. Both arguments are coerced in order whatever the index,
// so an object's valueOf runs, and its error is passed on, even where the value goes unused, as in
// random.
Result<Value> method(Activation& a, Object, std::span<const Value> args, uint16_t index) {
    auto xr = (args.size() > 0 ? args[0] : Value()).coerce_to_f64(a);
    if (!xr) return fail(xr.error());
    auto yr = (args.size() > 1 ? args[1] : Value()).coerce_to_f64(a);
    if (!yr) return fail(yr.error());
    const double x = *xr, y = *yr;
    // Up to SWF 6 undefined coerces to 0, so a missing argument would pass for a real zero and
    // Math.min(5) would give 0. These tests return NaN instead. random needs no argument and is
    // exempt.
    if (a.swf_version <= 6 && index != 11) {
        // min and max without arguments go on to the switch, which gives them positive and
        // negative infinity.
        if (args.empty() && index != 1 && index != 2) return Value(NumberNaN);
        if (args.size() == 1) {
            if (index == 1 || index == 2 || index == 5 || index > 17) return Value(NumberNaN);
            // pow with only a base is 1 for base 1, which is 1 to any power, and NaN otherwise.
            if (index == 17) return Value(x == 1.0 ? 1.0 : NumberNaN);
        }
    }
    double r;
    switch (index) {
        case 0: r = std::fabs(x); break;
        // NaN is tested by hand because std::min compares with "<", which is false for NaN, and
        // would return the first argument: min(3, NaN) would be 3. Arguments after the second are
        // ignored.
        case 1: r = args.empty() ? INF : (std::isnan(x) || std::isnan(y)) ? NumberNaN : std::min(x, y); break;
        case 2: r = args.empty() ? -INF : (std::isnan(x) || std::isnan(y)) ? NumberNaN : std::max(x, y); break;
        case 3: r = std::sin(x); break;
        case 4: r = std::cos(x); break;
        // The script's first argument is the y coordinate, as in the C function, so `x` belongs in
        // first place despite its name.
        case 5: r = std::atan2(x, y); break;
        case 6: r = std::tan(x); break;
        case 7: r = std::exp(x); break;
        case 8: r = std::log(x); break;
        case 9: r = std::sqrt(x); break;
        // Halves round upwards: 2.5 gives 3 and -2.5 gives -2, where std::round would give -3.
        case 10: r = std::floor(x + 0.5); break;
        case 11: {
            uint32_t v = a.context.rng != nullptr ? a.context.rng->generate_random_number() : 0;
            // Keeping 31 bits and dividing by 2 to the power 31 gives a result from 0 up to but
            // never reaching 1; the largest is 2147483647 / 2147483648. Without a generator the
            // result is 0.
            r = static_cast<double>(v & 0x7FFFFFFFu) / 2147483648.0;
            break;
        }
        case 12: r = std::floor(x); break;
        case 13: r = std::ceil(x); break;
        case 14: r = std::atan(x); break;
        case 15: r = std::asin(x); break;
        case 16: r = std::acos(x); break;
        case 17: r = std::pow(x, y); break;
        default: return Value(NumberNaN);
    }
    // Needed for cases such as ceil(-0.5), which the C library returns as -0.
    return Value(normalised(r));
}

// The number in each native_method entry is the case that `method` runs. Renumbering one side
// alone would make a name compute another function.
std::span<const Declaration> declarations() {
    static const std::vector<Declaration> table{
        Declaration::constant("SQRT2", Value(std::numbers::sqrt2), NUMBER_DE_DD_RO),
        Declaration::constant("SQRT1_2", Value(std::numbers::sqrt2 / 2), NUMBER_DE_DD_RO),
        Declaration::constant("PI", Value(std::numbers::pi), NUMBER_DE_DD_RO),
        Declaration::constant("LOG2E", Value(std::numbers::log2e), NUMBER_DE_DD_RO),
        Declaration::constant("LOG10E", Value(std::numbers::log10e), NUMBER_DE_DD_RO),
        Declaration::constant("LN2", Value(std::numbers::ln2), NUMBER_DE_DD_RO),
        Declaration::constant("LN10", Value(std::numbers::ln10), NUMBER_DE_DD_RO),
        Declaration::constant("E", Value(std::numbers::e), NUMBER_DE_DD_RO),
        Declaration::native_method("abs", method, 0, NUMBER_DE_DD_RO),
        Declaration::native_method("min", method, 1, NUMBER_DE_DD_RO),
        Declaration::native_method("max", method, 2, NUMBER_DE_DD_RO),
        Declaration::native_method("sin", method, 3, NUMBER_DE_DD_RO),
        Declaration::native_method("cos", method, 4, NUMBER_DE_DD_RO),
        Declaration::native_method("atan2", method, 5, NUMBER_DE_DD_RO),
        Declaration::native_method("tan", method, 6, NUMBER_DE_DD_RO),
        Declaration::native_method("exp", method, 7, NUMBER_DE_DD_RO),
        Declaration::native_method("log", method, 8, NUMBER_DE_DD_RO),
        Declaration::native_method("sqrt", method, 9, NUMBER_DE_DD_RO),
        Declaration::native_method("round", method, 10, NUMBER_DE_DD_RO),
        Declaration::native_method("random", method, 11, NUMBER_DE_DD_RO),
        Declaration::native_method("floor", method, 12, NUMBER_DE_DD_RO),
        Declaration::native_method("ceil", method, 13, NUMBER_DE_DD_RO),
        Declaration::native_method("atan", method, 14, NUMBER_DE_DD_RO),
        Declaration::native_method("asin", method, 15, NUMBER_DE_DD_RO),
        Declaration::native_method("acos", method, 16, NUMBER_DE_DD_RO),
        Declaration::native_method("pow", method, 17, NUMBER_DE_DD_RO),
    };
    return table;
}

}  // namespace math

}  // namespace vindle::avm1
