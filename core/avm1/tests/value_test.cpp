// Coercions, equality, ordering and identity of AVM1 values across SWF versions.
#include <cmath>
#include <limits>

#include "core/avm1/tests/avm1_test_util.hpp"

namespace vindle::avm1::testing {
namespace {

// Checks how AVM1 values turn into strings, numbers, booleans, integers and objects, and how they
// compare, with the SWF version deciding many of the answers. Most tests walk a table: a small V
// describes an operand, and the row's version opens an activation in which the operand becomes a
// real Value. Conversions that may run script return a Result, so the tests check for success
// before they read the answer. The later tests put native functions behind valueOf and toString,
// take Number away from the global object, and read native arguments through ParametersExt.
constexpr double NaN = std::numeric_limits<double>::quiet_NaN();

using ValueTest = Avm1Fixture;

// A value described for tables: kinds with simple payloads.
struct V {
    // Selects which payload counts: B and D read d, STR reads s, and U and N read neither.
    enum K { U, N, B, D, STR } k;
    double d = 0;
    // Has a non-null default because several tests stream it into their failure messages whatever
    // the kind is.
    const char* s = "";
    // Strings are made through the activation, so a table can't hold finished Values. It holds
    // plain data, and each row is turned into a Value inside its own activation.
    Value make(Activation& a) const {
        switch (k) {
            case U: return Value();
            case N: return Value::null();
            case B: return Value::boolean(d != 0);
            case D: return Value(d);
            case STR: return Value(a.str(s));
        }
        // Every enumerator returns above. This line gives the function a result for a k outside
        // the enum.
        return Value();
    }
};
V u() { return {V::U}; }
V nul() { return {V::N}; }
// Booleans share the double field: true is stored as 1.0, and make turns it back with d != 0.
V b(bool x) { return {V::B, x ? 1.0 : 0.0}; }
V d(double x) { return {V::D, x}; }
V s(const char* x) { return {V::STR, 0, x}; }

// Undefined reads as the word "undefined" in version 7 but not in 6, and booleans read as digits
// in version 4 but as words in 5. Negative zero loses its sign, and 1e21 is written with an
// exponent.
TEST_F(ValueTest, ToStringByVersion) {
    struct Case {
        uint8_t version;
        V v;
        const char* text;
    } cases[] = {
        {6, u(), ""},         {7, u(), "undefined"}, {4, b(true), "1"},  {4, b(false), "0"},
        {5, b(true), "true"}, {7, nul(), "null"},    {7, d(0.5), "0.5"}, {7, d(-0.0), "0"},
        {7, d(NaN), "NaN"},   {7, d(5), "5"},        {7, s("x"), "x"},   {7, d(1e21), "1e+21"},
    };
    for (const auto& c : cases)
        with_activation(c.version, [&](Activation& a) {
            auto r = c.v.make(a).coerce_to_string(a);
            // A failed ASSERT returns from the lambda alone, so the loop still goes on to the
            // remaining rows.
            ASSERT_TRUE(r);
            EXPECT_EQ(r->to_utf8(), c.text) << "version " << int(c.version);
        });
}

// Prefixes depend on the version: "0x10" is 16 in version 6, NaN in 5 and 0 in 4. In version 6
// "-017" is octal, -(1*8 + 7) = -15, while "08" stays decimal because 8 is no octal digit. A hex
// sign belongs after the prefix: "0x-1F" is -31 but "-0x1F" is NaN. Hex values wrap to signed 32
// bits, so "0xFFFFFFFF" gives -1 and "0x100000000", which is 2^32, gives 0.
TEST_F(ValueTest, ToNumberByVersion) {
    struct Case {
        uint8_t version;
        V v;
        double n;
    } cases[] = {
        {6, u(), 0},
        {7, u(), NaN},
        {6, nul(), 0},
        {7, nul(), NaN},
        {7, b(true), 1},
        {6, s("0x10"), 16},
        {5, s("0x10"), NaN},
        {4, s("0x10"), 0},
        {6, s("010"), 8},
        {5, s("010"), 10},
        {6, s("-017"), -15},
        {6, s("08"), 8},
        {6, s("0x-1F"), -31},
        {6, s("-0x1F"), NaN},
        {6, s("0xFFFFFFFF"), -1},
        {5, s(" 5"), 5},
        {5, s("5 "), NaN},
        {4, s("5 "), 5},
        {4, s("abc"), 0},
        {7, s(""), NaN},
        {6, s("1e3"), 1000},
        {6, s("0x100000000"), 0},
    };
    for (const auto& c : cases)
        with_activation(c.version, [&](Activation& a) {
            auto r = c.v.make(a).coerce_to_f64(a);
            ASSERT_TRUE(r);
            // NaN compares unequal even to itself, so an expected NaN can't go through EXPECT_EQ.
            if (std::isnan(c.n))
                EXPECT_TRUE(std::isnan(*r)) << "version " << int(c.version) << " " << c.v.s;
            else
                EXPECT_EQ(*r, c.n) << "version " << int(c.version) << " " << c.v.s;
        });
}

// Strings change meaning at version 7. In the rows for 4 and 6 they count by their numeric value,
// so "abc" and "0" are false and " 2" is true. In version 7 "abc" and "0" are both true.
TEST_F(ValueTest, ToBooleanByVersion) {
    struct Case {
        uint8_t version;
        V v;
        bool b;
    } cases[] = {
        {7, s("abc"), true}, {6, s("abc"), false},   {6, s("0"), false}, {6, s("1"), true},
        {6, s(" 2"), true},  {7, s(""), false},      {7, s("0"), true},  {4, s("x"), false},
        {7, d(NaN), false},  {7, d(-0.0), false},    {7, u(), false},    {7, nul(), false},
        {7, d(2), true},     {6, s("false"), false},
    };
    for (const auto& c : cases)
        with_activation(c.version, [&](Activation& a) {
            EXPECT_EQ(c.v.make(a).as_bool(a.swf_version), c.b) << int(c.version) << " " << c.v.s;
        });
}

// The fraction is cut towards zero and the rest is taken modulo 2^32 as a signed number:
// 4294967295 is 2^32 - 1 and gives -1, and 2147483648 gives the lowest int32. NaN and infinity
// give 0. So does 1e300, because a double that large is a multiple of 2^32.
TEST_F(ValueTest, ToInt32Wraps) {
    with_activation(7, [](Activation& a) {
        EXPECT_EQ(*Value(4294967295.0).coerce_to_i32(a), -1);
        EXPECT_EQ(*Value(-1.9).coerce_to_i32(a), -1);
        EXPECT_EQ(*Value(NaN).coerce_to_i32(a), 0);
        EXPECT_EQ(*Value(std::numeric_limits<double>::infinity()).coerce_to_i32(a), 0);
        EXPECT_EQ(*Value(2147483648.0).coerce_to_i32(a), -2147483648);
        EXPECT_EQ(*Value(1e300).coerce_to_i32(a), 0);
    });
}

// Null equals undefined, but null does not equal 0 and neither does undefined. Two NaN numbers are
// equal here, unlike in C++. A string against a number follows the numeric rules of the version,
// so "0x10" equals 16 in version 6 and not in 5. Booleans compare as 0 or 1, with the operands in
// either order.
TEST_F(ValueTest, LooseEquality) {
    struct Case {
        uint8_t version;
        V l, r;
        bool eq;
    } cases[] = {
        {7, s("abc"), d(0), false},   {7, nul(), u(), true},        {7, nul(), d(0), false},
        {7, d(NaN), d(NaN), true},    {7, s("abc"), d(NaN), false}, {7, s("1"), b(true), true},
        {7, d(0), d(-0.0), true},     {7, u(), d(0), false},        {6, s("0x10"), d(16), true},
        {5, s("0x10"), d(16), false}, {7, s("a"), s("a"), true},    {7, b(false), d(0), true},
        {7, b(true), s("1"), true},
    };
    for (const auto& c : cases)
        with_activation(c.version, [&](Activation& a) {
            auto r = Value::abstract_eq(a, c.l.make(a), c.r.make(a));
            ASSERT_TRUE(r);
            EXPECT_EQ(*r, c.eq) << int(c.version) << " " << c.l.s << " == " << c.r.s;
        });
}

// The comparison has three outcomes, because a NaN operand gives undefined instead of false.
// Undefined counts as 0 in version 6, so undefined < 1 is true there; in version 7 it is NaN and
// the answer is undefined. Two strings compare as text, where "a" comes before "ab".
TEST_F(ValueTest, LessThan) {
    struct Case {
        uint8_t version;
        V l, r;
        int want;  // 0 false, 1 true, -1 undefined
    } cases[] = {
        {7, s(""), s("a"), 0},   {7, s("a"), s(""), 1},     {7, s("a"), s("b"), 1}, {7, s("ab"), s("a"), 0},
        {7, s("a"), s("ab"), 1}, {7, d(1), s("x"), -1},     {6, u(), d(1), 1},      {7, u(), d(1), -1},
        {7, d(1), d(2), 1},      {7, b(false), b(true), 1}, {7, s(""), s(""), 0},
    };
    for (const auto& c : cases)
        with_activation(c.version, [&](Activation& a) {
            auto r = Value::abstract_lt(a, c.l.make(a), c.r.make(a));
            ASSERT_TRUE(r);
            if (c.want < 0)
                EXPECT_TRUE(r->is_undefined());
            else {
                // A wanted 0 means the boolean false, so an undefined result has to fail here
                // before its payload is read as a bool.
                ASSERT_EQ(r->kind(), ValueKind::Bool);
                EXPECT_EQ(r->as_bool_raw(), c.want == 1) << c.l.s << " < " << c.r.s;
            }
        });
}

// Identity converts nothing: 1 and "1" differ, and so do undefined and null. NaN is identical to
// itself, and strings match by their text.
TEST_F(ValueTest, Identity) {
    with_activation(7, [](Activation& a) {
        EXPECT_TRUE(Value::identical(Value(NaN), Value(NaN)));
        EXPECT_TRUE(Value::identical(Value(), Value()));
        EXPECT_FALSE(Value::identical(Value(), Value::null()));
        EXPECT_FALSE(Value::identical(Value(1.0), Value(a.str("1"))));
        EXPECT_TRUE(Value::identical(Value(a.str("ab")), Value(a.str("ab"))));
        // Two different interned strings are never identical.
        Object o1 = obj::new_without_proto(a.gc()), o2 = obj::new_without_proto(a.gc());
        EXPECT_TRUE(Value::identical(Value(o1), Value(o1)));
        // Both objects are empty, so the reference is all that tells them apart.
        EXPECT_FALSE(Value::identical(Value(o1), Value(o2)));
    });
}

// Numbers are reduced to their low byte first: 259 - 256 = 3, which is Multiply. An unknown
// number, a name in the wrong case or a boolean gives nullopt, which a caller can tell apart from
// Normal. NaN and undefined do give Normal.
TEST_F(ValueTest, BlendModes) {
    with_activation(8, [](Activation& a) {
        EXPECT_EQ(Value(259.0).as_blend_mode(), BlendMode::Multiply);
        EXPECT_EQ(Value(0.0).as_blend_mode(), BlendMode::Normal);
        EXPECT_EQ(Value(15.0).as_blend_mode(), std::nullopt);
        EXPECT_EQ(Value(NaN).as_blend_mode(), BlendMode::Normal);
        EXPECT_EQ(Value(a.str("multiply")).as_blend_mode(), BlendMode::Multiply);
        EXPECT_EQ(Value(a.str("Multiply")).as_blend_mode(), std::nullopt);
        EXPECT_EQ(Value(a.str("hardlight")).as_blend_mode(), BlendMode::HardLight);
        EXPECT_EQ(Value::boolean(true).as_blend_mode(), std::nullopt);
        EXPECT_EQ(Value().as_blend_mode(), BlendMode::Normal);
    });
}

// valueOf/toString calls: results, throws, and the special-call limit.
Result<Value> throw_native(Activation& a, Object, std::span<const Value>) {
    // A script throw travels as an error inside the Result, not as a C++ exception, and arrives
    // with the kind ThrownValue.
    return fail(Error::thrown(Value(a.str("boom"))));
}
Result<Value> seven_native(Activation&, Object, std::span<const Value>) { return Value(7.0); }
Result<Value> undefined_native(Activation&, Object, std::span<const Value>) { return Value(); }

TEST_F(ValueTest, ObjectsConvertThroughTheirMethods) {
    with_activation(7, [](Activation& a) {
        const auto& c = a.strings().common();
        // Without a prototype, the methods defined here are the ones a conversion can find on the
        // object.
        Object o = obj::new_without_proto(a.gc());
        obj::define_value(a.gc(), o, c.str_valueOf, Value(fn::make_native(a.strings(), seven_native, {}, {})),
                          0);
        EXPECT_EQ(*Value(o).coerce_to_f64(a), 7.0);
        EXPECT_TRUE(*Value::abstract_eq(a, Value(o), Value(7.0)));
        // No toString: a plain object reads as [type Object].
        EXPECT_EQ(Value(o).coerce_to_string(a)->to_utf8(), "[type Object]");
        Object thrower = obj::new_without_proto(a.gc());
        Object t = fn::make_native(a.strings(), throw_native, {}, {});
        // The same throwing function serves as valueOf and toString, so number and string
        // conversion both run into it.
        obj::define_value(a.gc(), thrower, c.str_valueOf, Value(t), 0);
        obj::define_value(a.gc(), thrower, c.str_toString, Value(t), 0);
        auto n = Value(thrower).coerce_to_f64(a);
        ASSERT_FALSE(n);
        EXPECT_EQ(n.error().kind, ErrorKind::ThrownValue);
        EXPECT_FALSE(Value(thrower).coerce_to_string(a));
        // There is no dereference on purpose: the check is that the Result is an error. With a *,
        // it would test the answer of the comparison.
        EXPECT_FALSE(Value::abstract_eq(a, Value(thrower), Value(1.0)));
        EXPECT_FALSE(Value::abstract_lt(a, Value(thrower), Value(1.0)));
        // valueOf returning undefined: equal to undefined and null.
        Object u = obj::new_without_proto(a.gc());
        obj::define_value(a.gc(), u, c.str_valueOf,
                          Value(fn::make_native(a.strings(), undefined_native, {}, {})), 0);
        EXPECT_TRUE(*Value::abstract_eq(a, Value(u), Value()));
        EXPECT_TRUE(*Value::abstract_eq(a, Value(u), Value::null()));
        // A function object without toString reads as [type Function].
        Object f = fn::make_native(a.strings(), seven_native, {}, {});
        EXPECT_EQ(Value(f).coerce_to_string(a)->to_utf8(), "[type Function]");
    });
}

// The constructor is looked up in the global object at the moment of conversion, so a script that
// removes Number changes what a primitive converts to.
TEST_F(ValueTest, PrimitivesWrapThroughTheGlobalConstructors) {
    with_activation(7, [](Activation& a) {
        // The built-in Number wraps with its payload.
        auto wrapped = Value(1.0).coerce_to_object(a);
        ASSERT_TRUE(wrapped && *wrapped);
        EXPECT_EQ(obj::native(*wrapped).kind, NativeKind::Number);
        EXPECT_EQ(obj::native(*wrapped).primitive.as_number_raw(), 1.0);
        // Without _global.Number nothing wraps: the bare object comes instead.
        ASSERT_TRUE(obj::remove(a, a.global_object(), a.str("Number")));
        auto none = Value(1.0).coerce_to_object(a);
        // A missing constructor is not an error: the Result succeeds and holds a null object,
        // hence one check on the Result and another on its content.
        ASSERT_TRUE(none);
        EXPECT_FALSE(*none);
        auto bare = Value(1.0).coerce_to_object_or_bare(a);
        ASSERT_TRUE(bare && *bare);
        EXPECT_TRUE((*bare)->properties.empty());
    });
}

}  // namespace
}  // namespace vindle::avm1::testing

#include "core/avm1/parameters.hpp"

namespace vindle::avm1::testing {
namespace {

// Narrow integers wrap: 300 becomes 300 - 256 = 44 as a byte and -1 becomes 255. The plain getters
// turn a missing argument into 0 or false, while the try_ forms report it as nullopt.
TEST_F(ValueTest, NativeArgumentAccess) {
    with_activation(6, [](Activation& a) {
        Value raw[] = {Value(4294967295.0),   Value(-1.9), Value(a.str("0x10")), Value(300.0), Value(-1.0),
                       Value(a.str("false")), Value()};
        ParametersExt p{raw};
        EXPECT_EQ(*p.get_i32(a, 0), -1);
        EXPECT_EQ(*p.get_i32(a, 1), -1);
        EXPECT_EQ(*p.get_i32(a, 2), 16);
        EXPECT_EQ(*p.get_i32(a, 99), 0);
        EXPECT_EQ(*p.get_u32(a, 0), 4294967295u);
        // Two layers are unpacked here: the Result stands for a failed conversion, the optional
        // inside it for a missing argument.
        EXPECT_EQ(*p.try_get_u8(a, 3), std::optional<uint8_t>(44));
        EXPECT_EQ(*p.try_get_u8(a, 4), std::optional<uint8_t>(255));
        EXPECT_EQ(*p.try_get_u8(a, 99), std::nullopt);
        EXPECT_EQ(*p.try_get_i32(a, 6), std::optional<int32_t>(0));  // present undefined is not missing
        // get_bool takes the version first and the index second. Argument 5 is the string "false",
        // which is false in version 6 and true in version 7.
        EXPECT_FALSE(p.get_bool(6, 5));
        EXPECT_TRUE(p.get_bool(7, 5));
        EXPECT_FALSE(p.get_bool(7, 99));
    });
}

}  // namespace
}  // namespace vindle::avm1::testing
