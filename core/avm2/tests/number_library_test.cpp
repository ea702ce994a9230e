// Boolean, int, uint and Number as the class library holds them (their AS3
// methods and prototype functions over the natives), and the global functions
// against node's results (number_format_oracle.py) with the player's
// divergences, on the loaded class library.
#include <gtest/gtest.h>

#if __has_include("core/avm2/globals/layout.gen.h")
// The generated layout header is only probed for here. Where the include path has it, everything
// between the later #if and its #endif is compiled.
#define VINDLE_GLOBALS_LIBRARY_BUILT 1
#else
// With 0 the NaN constant, the fixture and all the tests drop out together, so a build without the
// generated library still compiles this source and simply registers none of these tests.
#define VINDLE_GLOBALS_LIBRARY_BUILT 0
#endif

#include <cmath>
#include <cstring>
#include <fstream>
#include <limits>
#include <sstream>
#include <string>
#include <vector>

#include "core/avm2/avm2.hpp"
#include "core/avm2/domain.hpp"
#include "core/avm2/globals/error_builder.hpp"
#include "core/avm2/globals/natives.gen.h"
#include "core/avm2/globals/toplevel.hpp"
#include "core/avm2/method.hpp"
#include "core/avm2/object/class_object.hpp"
#include "core/avm2/object/error_object.hpp"
#include "core/avm2/property_access.hpp"
#include "core/avm2/script.hpp"
#include "core/avm2/tests/stand_in.hpp"
#include "core/avm2/value_seams.hpp"
#include "core/context.hpp"

namespace vindle::avm2 {
namespace {

#if VINDLE_GLOBALS_LIBRARY_BUILT

namespace g = globals;
// NaN is unequal to itself, so no expectation compares it with ==: the tests go through its
// printed form or std::isnan.
constexpr double NUMBER_LIBRARY_NAN = std::numeric_limits<double>::quiet_NaN();

// "\e" is the empty text; "\uXXXX", "\\" and "\"" as in JSON.
std::vector<uint16_t> units_of(const std::string& s) {
    std::vector<uint16_t> out;
    // The empty marker counts only as the whole field. Inside longer text "\e" falls to the
    // general escape branch below and gives a plain "e".
    if (s == "\\e") return out;
    for (size_t i = 0; i < s.size(); ++i) {
        if (s[i] == '\\' && i + 1 < s.size() && s[i + 1] == 'u') {
            out.push_back(static_cast<uint16_t>(std::stoul(s.substr(i + 2, 4), nullptr, 16)));
            i += 5;
        } else if (s[i] == '\\' && i + 1 < s.size()) {
            // The pre-increment steps over the backslash and takes the next character literally. A
            // backslash at the very end has nothing to escape, so it falls to the last branch and
            // stands for itself.
            out.push_back(static_cast<uint8_t>(s[++i]));
        } else {
            out.push_back(static_cast<uint8_t>(s[i]));
        }
    }
    return out;
}

// Brings stored text of either width to the same vector form, so that a result can be compared
// with an expected field unit by unit, whatever width the string was stored in.
std::vector<uint16_t> units_of(wstr::WStr s) {
    std::vector<uint16_t> out;
    for (size_t i = 0; i < s.len(); ++i) out.push_back(s.unit(i));
    return out;
}

// Fixture that owns a garbage-collected arena and hands each test an Activation with the class
// library loaded. Test bodies run as callbacks inside run, and the static helpers build argument
// strings, look up library classes and turn results into comparable text.
class NumberLibrary : public ::testing::Test {
protected:
    NumberLibrary() : arena_([](gc::Mutation& mc) { return mc.alloc<testing::TestRoot>(mc); }) {}

    // Enters the arena for the length of one callback and gives it a fresh Activation. Values made
    // in the callback belong to this arena, so a test keeps all its work on them inside the
    // callback.
    template <class F>
    void run(F&& f) {
        arena_.mutate([&](gc::Mutation& mc, testing::TestRoot& root) {
            Activation act = Activation::from_nothing(*root.avm2, mc);
            // An unset class_class is the sign that the library is not loaded yet, so a second run
            // in the same test would reuse the first load. The error builder is installed along
            // with the load, and the tests that expect "#1003" and the like read the errorID of
            // the objects thrown.
            if (!root.avm2->class_class) {
                Avm2::load_player_globals(act);
                root.avm2->error_builder = &globals::library_error_builder();
            }
            f(act);
        });
    }

    // Builds a script string from raw units, choosing the storage width by content: {'a', 0xE9} is
    // stored as 8-bit text, while a single unit such as 0x100 makes the whole string 16-bit. Both
    // kinds of storage are thus fed to the natives, and lone surrogates can be passed in, which a
    // UTF-8 source could not carry.
    static Value text(Activation& act, const std::vector<uint16_t>& units) {
        bool wide = false;
        for (uint16_t u : units) wide |= u > 0xFF;
        wstr::WString s;
        if (wide) {
            s = wstr::WString::from_wstr(wstr::WStr::from_units(std::span<const uint16_t>(units)));
        } else {
            // Copying into bytes loses nothing here, since the loop above found no unit over 0xFF.
            std::vector<uint8_t> narrow(units.begin(), units.end());
            s = wstr::WString::from_wstr(wstr::WStr::from_units(std::span<const uint8_t>(narrow)));
        }
        return Value::string(common::AvmString::make(act.gc(), std::move(s)));
    }
    static Value str(Activation& act, std::string_view s) {
        return Value::string(common::AvmString::new_utf8(act.gc(), s));
    }

    // Finds a class by its public name in the domain of the player globals. A failed lookup or a
    // value that is no class gives an empty handle, and the callers use the result directly, so
    // they must pass names that the library defines.
    static ClassObject class_object(Activation& act, std::string_view name) {
        Namespace ns = Namespace::package(act.gc(), act.strings().intern_static(""), ApiVersion::VM_INTERNAL);
        auto value = Domain::get_defined_value(act, act.avm2().playerglobals_domain,
                                               QName(ns, act.strings().intern_static(name)));
        if (!value || !value->is_object()) return ClassObject();
        auto co = ClassObject::from_object(value->as_object());
        return co ? *co : ClassObject();
    }

    // The text of a string result, the debug form of another, or "#id" of a
    // thrown error.
    // (The id is read as scripts read it, through `errorID`.)
    static std::string outcome(Activation& act, const Result<Value>& r) {
        if (!r) {
            // Only errors that carry a script error object have an errorID to read. Other forms
            // become "#host", which no expected text equals.
            if (r.error().record().form != ErrorRecord::Form::ErrorObject) return "#host";
            Multiname id = Multiname::new_qname(act.avm2().namespaces.public_vm_internal(),
                                                act.strings().intern_static("errorID"));
            auto v = get_property(act, Value::object(r.error().record().object), id);
            // An error whose id does not read as an integer is printed with a "#? " prefix, so it
            // fails the comparison and its text shows in the message.
            if (v && v->kind() == Value::Kind::Integer) return "#" + std::to_string(v->as_integer());
            return "#? " + r.error().to_string(act);
        }
        // Strings come back bare and other values in debug form, so an expected "5" accepts the
        // string and not the integer, which prints as "Integer(5)".
        return r->is_string() ? r->as_string().to_utf8() : r->debug_string();
    }

    // Owns the root that run works on. GoogleTest builds a new fixture object for each test, so no
    // state of the library carries over from one test to the next.
    gc::Arena<testing::TestRoot> arena_;
};

// Calls methods on primitive receivers through ordinary property lookup. The rows also fix the
// order of checks: NaN.toString(99) gives "NaN" without complaining about the radix, but
// NaN.toFixed(21) still throws 1002, so there the digit count is checked before the value. For the
// prototype's toPrecision a missing argument throws, while an explicit undefined gives the plain
// text.
TEST_F(NumberLibrary, MethodsOfTheValues) {
    run([&](Activation& act) {
        const Value undef = Value::undefined();
        struct Case {
            Value receiver;
            bool as3;  // the AS3 method, else the prototype function
            const char* name;
            std::vector<Value> args;
            std::string want;
        };
        // -255.9 loses its fraction before conversion: 255 is 15 * 16 + 15, hence "-ff", while
        // -0.5 becomes 0 and keeps no sign. Radix 1 and 37 lie just outside the accepted 2 to 36.
        // The double nearest 1.005 is slightly below it, so two digits give "1.00". 1.26 is cut to
        // "1.2" and not rounded up, and 99 at one digit carries over to "1e+2".
        const Case cases[] = {
            {Value::integer(255), true, "toString", {Value::integer(16)}, "ff"},
            {Value::number(-255.9), true, "toString", {Value::integer(16)}, "-ff"},
            {Value::number(0.9), true, "toString", {Value::integer(2)}, "0"},
            {Value::number(-0.5), true, "toString", {Value::integer(3)}, "0"},
            {Value::number(NUMBER_LIBRARY_NAN), true, "toString", {Value::integer(99)}, "NaN"},
            {Value::integer(5), true, "toString", {Value::integer(1)}, "#1003"},
            {Value::integer(5), true, "toString", {Value::integer(37)}, "#1003"},
            {Value::number(1.5), true, "toString", {}, "1.5"},
            {Value::number(1e21), true, "toString", {str(act, "36")}, "5v1j4f4ds7c000"},
            {Value::number(2.5), false, "toFixed", {Value::integer(0)}, "3"},
            {Value::number(1.005), true, "toFixed", {Value::integer(2)}, "1.00"},
            {Value::number(1.26), false, "toExponential", {Value::integer(1)}, "1.2"},
            {Value::integer(12345), false, "toExponential", {Value::integer(2)}, "1.23e+4"},
            {Value::integer(99), false, "toPrecision", {Value::integer(1)}, "1e+2"},
            {Value::number(999.9), true, "toPrecision", {Value::integer(2)}, "0.e+3"},
            {Value::integer(5), false, "toPrecision", {}, "#1002"},
            {Value::integer(5), false, "toPrecision", {undef}, "5"},
            {Value::integer(5), true, "toPrecision", {Value::null()}, "5"},
            {Value::number(NUMBER_LIBRARY_NAN), false, "toFixed", {Value::integer(21)}, "#1002"},
            {Value::number(NUMBER_LIBRARY_NAN), false, "toFixed", {Value::integer(2)}, "NaN"},
            {Value::number(1.5), false, "toFixed", {Value::integer(-1)}, "#1002"},
            {Value::number(1.5), false, "toFixed", {str(act, "3")}, "1.500"},
            {Value::number(7.25), true, "valueOf", {}, Value::number(7.25).debug_string()},
            {Value::number(7.25), false, "toLocaleString", {}, "7.25"},
            {Value::boolean(true), false, "toString", {}, "true"},
            {Value::boolean(false), true, "toString", {}, "false"},
            {Value::boolean(true), false, "valueOf", {}, Value::boolean(true).debug_string()},
        };
        for (const auto& c : cases) {
            // The namespace alone decides which function is reached: the AS3 namespace finds the
            // class's own method, the public one finds the function on the prototype. Both can
            // bear the same name, such as toString.
            Namespace ns = c.as3 ? act.avm2().namespaces.as3 : act.avm2().namespaces.public_vm_internal();
            Multiname name = Multiname::new_qname(ns, act.strings().intern_static(c.name));
            auto r = call_property(act, c.receiver, name, c.args);
            EXPECT_EQ(outcome(act, r), c.want)
                << c.receiver.debug_string() << (c.as3 ? " AS3::" : " ") << c.name;
        }
    });
}

// Takes each function off its prototype and invokes it through the function's own "call" method,
// which lets a row choose any receiver, including ones that property lookup would never pair with
// that function.
TEST_F(NumberLibrary, PrototypeFunctionsOnOtherReceivers) {
    run([&](Activation& act) {
        auto proto_of = [&](const char* cls) { return class_object(act, cls)->prototype(); };
        struct Case {
            const char* cls;
            const char* function;
            Value receiver;
            std::vector<Value> args;
            std::string want;
        };
        // A prototype object used as the receiver counts as the default value: 0 for Number and
        // int, false for Boolean. Receivers of the wrong type throw 1004, but the classes differ
        // in strictness: uint's toString accepts 1.5 and its valueOf does not, while int refuses
        // 1.5 in both. Number's toFixed converts its receiver, so the string "2.5" with no digits
        // gives "3".
        const Case cases[] = {
            {"Number", "toString", Value::object(proto_of("Number")), {}, "0"},
            {"Number", "valueOf", Value::object(proto_of("Number")), {}, Value::integer(0).debug_string()},
            {"Number", "toString", str(act, "x"), {}, "#1004"},
            {"Number", "valueOf", Value::boolean(true), {}, "#1004"},
            {"Number", "toString", Value::integer(10), {Value::integer(2)}, "1010"},
            {"Number", "toFixed", str(act, "2.5"), {Value::integer(0)}, "3"},
            {"int", "toString", Value::number(1.5), {}, "#1004"},
            {"int", "toString", Value::integer(-3), {}, "-3"},
            {"int", "toString", Value::object(proto_of("int")), {}, "0"},
            {"int", "valueOf", Value::number(1.5), {}, "#1004"},
            {"uint", "toString", Value::number(1.5), {}, "1.5"},
            {"uint", "valueOf", Value::number(1.5), {}, "#1004"},
            {"uint", "valueOf", Value::integer(7), {}, Value::integer(7).debug_string()},
            {"uint", "toPrecision", Value::integer(7), {Value::integer(3)}, "7.00"},
            {"Boolean", "toString", Value::object(proto_of("Boolean")), {}, "false"},
            {"Boolean",
             "valueOf",
             Value::object(proto_of("Boolean")),
             {},
             Value::boolean(false).debug_string()},
            {"Boolean", "toString", Value::integer(5), {}, "#1004"},
            {"Boolean", "valueOf", str(act, "true"), {}, "#1004"},
            {"Boolean", "toString", Value::boolean(true), {}, "true"},
        };
        Multiname call = Multiname::new_qname(act.avm2().namespaces.as3, act.strings().intern_static("call"));
        for (const auto& c : cases) {
            Object proto = proto_of(c.cls);
            // The library keeps these functions as dynamic properties of the prototype object, so
            // they are read directly by name. The assertion below must hold before f is
            // dereferenced for the call.
            auto f = proto.get_dynamic_property(act.strings().intern_static(c.function));
            ASSERT_TRUE(f && f->is_object()) << c.cls << "." << c.function;
            // "call" takes the receiver as its first argument and passes on the rest. The row with
            // receiver 10 and argument 2 thus becomes toString.call(10, 2), which gives "1010",
            // that is 8 + 2.
            std::vector<Value> args{c.receiver};
            args.insert(args.end(), c.args.begin(), c.args.end());
            EXPECT_EQ(outcome(act, call_property(act, *f, call, args)), c.want)
                << c.cls << ".prototype." << c.function << ".call(" << c.receiver.debug_string() << ")";
        }
        // The prototype functions are hidden from enumeration, and
        // toLocaleString is toString.
        for (const char* cls : {"Number", "int", "uint"}) {
            Object proto = proto_of(cls);
            for (const char* name :
                 {"toExponential", "toFixed", "toPrecision", "toString", "toLocaleString", "valueOf"}) {
                // Presence is asserted first, so that a missing name cannot pass for a hidden one.
                // It also makes the two dereferences after the loop valid.
                ASSERT_TRUE(proto.get_dynamic_property(act.strings().intern_static(name))) << cls << name;
                EXPECT_FALSE(proto.property_is_enumerable(act.strings().intern_static(name))) << cls << name;
            }
            EXPECT_TRUE(*proto.get_dynamic_property(act.strings().intern_static("toLocaleString")) ==
                        *proto.get_dynamic_property(act.strings().intern_static("toString")));
        }
    });
}

// Compares calling a class as a function with constructing it. For these classes both give a
// converted primitive, and the rows cover missing arguments and values out of range.
TEST_F(NumberLibrary, CallingAndConstructingConvert) {
    run([&](Activation& act) {
        struct Case {
            const char* cls;
            bool construct;
            std::vector<Value> args;
            Value want;
        };
        // int truncates toward zero, so 3.9 gives 3 and -3.9 gives -3. 4294967297 is 2^32 + 1 and
        // wraps to 1. uint(-1) wraps to 4294967295, which does not fit a signed 32-bit integer and
        // so is expected as a Number. The text "false" converts to true, because a string is
        // judged by having characters and not by what they spell.
        const Case cases[] = {
            {"Number", true, {str(act, "12")}, Value::number(12)},
            {"Number", false, {str(act, "12")}, Value::number(12)},
            {"Number", false, {}, Value::number(0)},
            {"Number", false, {Value::integer(3)}, Value::number(3)},
            {"int", false, {Value::number(3.9)}, Value::integer(3)},
            {"int", true, {Value::number(-3.9)}, Value::integer(-3)},
            {"int", false, {Value::number(4294967297.0)}, Value::integer(1)},
            {"uint", false, {Value::integer(-1)}, Value::number(4294967295.0)},
            {"uint", true, {}, Value::integer(0)},
            {"Boolean", false, {str(act, "")}, Value::boolean(false)},
            {"Boolean", true, {str(act, "false")}, Value::boolean(true)},
            {"Boolean", false, {Value::number(NUMBER_LIBRARY_NAN)}, Value::boolean(false)},
            {"Boolean", false, {}, Value::boolean(false)},
        };
        for (const auto& c : cases) {
            ClassObject co = class_object(act, c.cls);
            auto r = c.construct ? co.construct_with_args(act, c.args) : co.call(act, c.args);
            ASSERT_TRUE(r) << c.cls;
            // The debug form names the kind as well as the value, so Number(3) and Integer(3)
            // count as different results. Comparing plain numbers would miss a conversion that
            // ends in the wrong kind.
            EXPECT_EQ(r->debug_string(), c.want.debug_string()) << (c.construct ? "new " : "") << c.cls;
        }
        // Number's static functions run Math's natives.
        struct Static {
            const char* name;
            std::vector<Value> args;
            Value want;
        };
        // max of no arguments is negative infinity, the start value that any number exceeds. round
        // sends halves toward positive infinity, so -2.5 gives -2 and not -3.
        const Static statics[] = {
            {"abs", {Value::integer(-2)}, Value::number(2)},
            {"max", {}, Value::number(-std::numeric_limits<double>::infinity())},
            {"pow", {Value::integer(2), Value::integer(10)}, Value::number(1024)},
            {"round", {Value::number(-2.5)}, Value::number(-2)},
        };
        for (const auto& c : statics) {
            Multiname name = Multiname::new_qname(act.avm2().namespaces.public_vm_internal(),
                                                  act.strings().intern_static(c.name));
            // The class object itself is the receiver, since static functions are looked up on the
            // class and not on an instance.
            auto r = call_property(act, Value::object(class_object(act, "Number").as_object()), name, c.args);
            EXPECT_EQ(outcome(act, r), c.want.debug_string()) << "Number." << c.name;
        }
    });
}

// Turns an expected field into a double. The special values are spelled as scripts print them, and
// the rest goes to strtod, which answers 0 for text that holds no number, so a damaged field would
// read as 0.
double number_of(const std::string& s) {
    if (s == "NaN") return NUMBER_LIBRARY_NAN;
    if (s == "Infinity") return std::numeric_limits<double>::infinity();
    if (s == "-Infinity") return -std::numeric_limits<double>::infinity();
    if (s == "-0") return -0.0;
    return std::strtod(s.c_str(), nullptr);
}

// Replays rows of the fixture against the natives. The tab-separated fields of a row are the tag
// "global", the function name, the input text, a second argument or "-", and the expected result.
// Input and text results both use the escapes that units_of reads.
TEST_F(NumberLibrary, GlobalFunctionsAgreeWithNode) {
    std::ifstream in(std::string(VINDLE_TEST_FIXTURES) + "/number_format_oracle.txt");
    std::vector<std::vector<std::string>> rows;
    std::string line;
    while (std::getline(in, line)) {
        if (!line.starts_with("global\t")) continue;
        std::vector<std::string> fields;
        std::stringstream ss(line);
        std::string f;
        while (std::getline(ss, f, '\t')) fields.push_back(f);
        // std::getline yields no field after a trailing tab, so a row that ends in an empty result
        // splits into four fields. Adding the fifth keeps r[4] valid below.
        if (fields.size() == 4) fields.push_back("");  // a result that is the empty text
        rows.push_back(fields);
    }
    // A file that cannot be opened yields no rows, and the loop below would then pass without
    // checking anything. The lower bound turns that, or a badly truncated file, into a failure.
    ASSERT_GT(rows.size(), 300u);
    using Fn = Result<Value> (*)(Activation&, Value, std::span<const Value>);
    // The natives are called directly through this table, without looking up the global functions
    // by name, so a failure here concerns the native itself. The names must match the second field
    // of the rows.
    const std::pair<const char*, Fn> functions[] = {
        {"parseInt", g::toplevel::parse_int},   {"parseFloat", g::toplevel::parse_float},
        {"escape", g::toplevel::escape},        {"unescape", g::toplevel::unescape},
        {"encodeURI", g::toplevel::encode_uri}, {"encodeURIComponent", g::toplevel::encode_uri_component},
        {"decodeURI", g::toplevel::decode_uri}, {"decodeURIComponent", g::toplevel::decode_uri_component},
    };
    run([&](Activation& act) {
        for (const auto& r : rows) {
            Fn fn = nullptr;
            for (const auto& [name, f] : functions)
                if (r[1] == name) fn = f;
            // A row naming a function that is not in the table ends the callback here, because a
            // fatal assertion returns from the lambda it stands in. Rows after it are not checked.
            ASSERT_NE(fn, nullptr) << r[1];
            std::vector<Value> args{text(act, units_of(r[2]))};
            if (r[3] != "-") args.push_back(Value::integer(std::stoi(r[3])));
            auto got = fn(act, Value::undefined(), args);
            const std::string what = r[1] + "(" + r[2] + (r[3] != "-" ? ", " + r[3] : "") + ")";
            // This marker has to be tested before the text branch, which would otherwise compare
            // the word itself with a decoded string. The error is recognised by its id, 1052.
            if (r[4] == "URIError") {
                EXPECT_EQ(outcome(act, got), "#1052") << what;
            } else if (r[1].starts_with("parse")) {
                // The parse functions must answer with the Number kind even for whole values, so
                // an Integer result counts as a failure. The check also guards as_number below.
                if (!got || got->kind() != Value::Kind::Number) {
                    ADD_FAILURE() << what << ": " << outcome(act, got);
                    continue;
                }
                const double want = number_of(r[4]);
                const double v = got->as_number();
                // Plain equality is wrong in two cases: NaN never equals itself, and -0 equals 0.
                // Two NaNs are therefore accepted outright, and otherwise the signs must agree
                // too, so an expected "-0" does not accept 0.
                EXPECT_TRUE((std::isnan(v) && std::isnan(want)) ||
                            (v == want && std::signbit(v) == std::signbit(want)))
                    << what << ": got " << v << ", want " << r[4];
            } else {
                if (!got || !got->is_string()) {
                    ADD_FAILURE() << what << ": " << outcome(act, got);
                    continue;
                }
                EXPECT_EQ(units_of(got->as_string().as_wstr()), units_of(r[4])) << what;
            }
        }
    });
}

// Pins how these functions treat missing, undefined and null arguments. An empty span stands for a
// call without arguments and behaves like undefined: isNaN gives true, isFinite false, and escape
// gives the text "undefined".
TEST_F(NumberLibrary, GlobalFunctionsByHand) {
    run([&](Activation& act) {
        const Value none[] = {Value::undefined()};
        EXPECT_EQ(outcome(act, g::toplevel::is_nan(act, Value::undefined(), {})),
                  Value::boolean(true).debug_string());
        EXPECT_EQ(outcome(act, g::toplevel::is_finite(act, Value::undefined(), {})),
                  Value::boolean(false).debug_string());
        Value one[] = {Value::integer(1)};
        EXPECT_EQ(outcome(act, g::toplevel::is_finite(act, Value::undefined(), one)),
                  Value::boolean(true).debug_string());
        EXPECT_EQ(outcome(act, g::toplevel::parse_int(act, Value::undefined(), {})),
                  Value::number(NUMBER_LIBRARY_NAN).debug_string());
        Value null_arg[] = {Value::null()};
        EXPECT_EQ(outcome(act, g::toplevel::escape(act, Value::undefined(), null_arg)), "null");
        EXPECT_EQ(outcome(act, g::toplevel::escape(act, Value::undefined(), {})), "undefined");
        // Null and undefined are refused before any conversion to text. The words "null" and
        // "undefined" consist of letters and would pass as names.
        EXPECT_EQ(outcome(act, g::toplevel::is_xml_name(act, Value::undefined(), null_arg)),
                  Value::boolean(false).debug_string());
        EXPECT_EQ(outcome(act, g::toplevel::is_xml_name(act, Value::undefined(), none)),
                  Value::boolean(false).debug_string());
        Value name[] = {str(act, "a-b.c")};
        EXPECT_EQ(outcome(act, g::toplevel::is_xml_name(act, Value::undefined(), name)),
                  Value::boolean(true).debug_string());
        // parseFloat reads on past a second point for a root movie of SWF 10.
        for (auto [version, want] : {std::pair{10, 12.3}, {11, 1.2}}) {
            common::SwfMovie movie = common::SwfMovie::make(
                act.gc(),
                common::SwfMovieData::fake_with_compressed_len(static_cast<uint8_t>(version), {}, 0));
            // The context and the movie it points to are locals of this loop pass, while act
            // outlives them. Nothing may use act.context after the pass ends.
            UpdateContext ctx(act.gc(), act.strings().interner());
            ctx.root_swf = &movie;
            act.context = &ctx;
            Value t[] = {str(act, "1.2.3")};
            auto r = g::toplevel::parse_float(act, Value::undefined(), t);
            // Cleared straight after the call and before the assertion, which may leave the
            // callback and would otherwise leave act pointing at a dead local.
            act.context = nullptr;
            ASSERT_TRUE(r);
            EXPECT_EQ(r->as_number(), want) << "SWF " << version;
        }
    });
}

// Runs toFixed with no movie code on the call stack, so the version in force is that of the root
// movie in the context. The same number is then formatted under different versions.
TEST_F(NumberLibrary, ToFixedFollowsTheRootMovieOutsideMovieCode) {
    run([&](Activation& act) {
        struct Case {
            uint8_t version;
            double x;
            int32_t digits;
            const char* want;
        };
        // The behaviour changes between versions 14 and 15: with no digits, 0.5 gives "1." in the
        // older form and "0" in the newer, and 0 keeps its point only in the older one. With one
        // digit, version 9 turns 0.04 into "0.0" and version 14 turns 0.06 into "0.1".
        const Case cases[] = {
            {14, 0.5, 0, "1."}, {15, 0.5, 0, "0"},   {14, 0.0, 0, "0."},
            {15, 0.0, 0, "0"},  {9, 0.04, 1, "0.0"}, {14, 0.06, 1, "0.1"},
        };
        Multiname to_fixed =
            Multiname::new_qname(act.avm2().namespaces.as3, act.strings().intern_static("toFixed"));
        for (const auto& c : cases) {
            common::SwfMovie movie = common::SwfMovie::make(
                act.gc(), common::SwfMovieData::fake_with_compressed_len(c.version, {}, 0));
            UpdateContext ctx(act.gc(), act.strings().interner());
            ctx.root_swf = &movie;
            act.context = &ctx;
            // Checked apart from the formatted text, so that a failure shows whether the version
            // lookup or the formatting went wrong.
            EXPECT_EQ(calling_swf_version(act), c.version);
            Value digits[] = {Value::integer(c.digits)};
            auto r = call_property(act, Value::number(c.x), to_fixed, digits);
            act.context = nullptr;
            EXPECT_EQ(outcome(act, r), c.want)
                << "SWF " << int(c.version) << ": (" << c.x << ").toFixed(" << c.digits << ")";
        }
    });
}

// Movie code on the stack takes precedence over the root movie, and the innermost such frame
// decides. 0.5 with no digits is the probe: "0" means version 15 and "1." means version 14.
TEST_F(NumberLibrary, ToFixedFollowsTheInnermostMovieCodeOnTheStack) {
    run([&](Activation& act) {
        // A root movie of SWF 15, and movie code of SWF 14 (then of SWF 15
        // inside it) running when the library's toFixed is called.
        auto movie_of = [&](uint8_t version) {
            return common::SwfMovie::make(act.gc(),
                                          common::SwfMovieData::fake_with_compressed_len(version, {}, 0));
        };
        common::SwfMovie root = movie_of(15);
        UpdateContext ctx(act.gc(), act.strings().interner());
        ctx.root_swf = &root;
        act.context = &ctx;
        // Makes the least a frame needs for the version lookup: a method whose translation unit
        // carries a movie. The AbcFile can stay empty, because the method is only pushed and never
        // run.
        auto frame_of = [&](uint8_t version) {
            auto unit = TranslationUnit::from_abc(act.gc(), std::make_shared<swf::avm2::AbcFile>(),
                                                  act.avm2().stage_domain, std::nullopt, movie_of(version));
            auto m = act.gc().alloc<MethodData>();
            m->unit = unit;
            return m;
        };
        Multiname to_fixed =
            Multiname::new_qname(act.avm2().namespaces.as3, act.strings().intern_static("toFixed"));
        Value zero[] = {Value::integer(0)};
        CallStack& stack = act.avm2().call_stack;
        // Remembered so that the loop at the end pops just the frames pushed here, whatever the
        // stack held before.
        const size_t depth = stack.len();
        EXPECT_EQ(outcome(act, call_property(act, Value::number(0.5), to_fixed, zero)), "0");
        stack.push(frame_of(14));
        EXPECT_EQ(calling_swf_version(act), 14);
        // The root movie still has version 15, so "1." can come only from the pushed frame. It
        // also shows that the library's own running toFixed does not count as the innermost movie
        // code.
        EXPECT_EQ(outcome(act, call_property(act, Value::number(0.5), to_fixed, zero)), "1.");
        stack.push(frame_of(15));
        EXPECT_EQ(outcome(act, call_property(act, Value::number(0.5), to_fixed, zero)), "0");
        while (stack.len() > depth) stack.pop();
        act.context = nullptr;
    });
}

// Needs no arena or class library, since the predicate works on bare units; hence a plain TEST
// without the fixture.
TEST(XmlName, Cases) {
    struct Case {
        std::u16string text;
        bool want;
    };
    // Several rows come in pairs that differ only in position: digits, the hyphen, the point and
    // the combining mark U+0300 are accepted after the first unit and refused as the first. The
    // colon is refused anywhere in the name. Characters beyond U+FFFF are refused even as a proper
    // surrogate pair, in either position.
    const Case cases[] = {
        {u"a", true},        {u"_a", true},          {u"a-b.c", true},
        {u"\u00e9", true},   {u"", false},           {u"1a", false},
        {u"-a", false},      {u"a:b", false},        {u"a b", false},
        {u".a", false},      {u"a1", true},          {u"a\u0300", true},
        {u"\u0300a", false}, {u"a\u00b7", true},     {u"\u4e00", true},
        {u"\u3007x", true},  {u"\uac00", true},      {u"a\u0660", true},
        {u"\u0660", false},  {u"\U00010000", false}, {u"a\U00010000", false},
    };
    for (const auto& c : cases) {
        std::vector<uint16_t> units(c.text.begin(), c.text.end());
        EXPECT_EQ(is_xml_name(wstr::WStr::from_units(std::span<const uint16_t>(units))), c.want)
            << std::string(c.text.begin(), c.text.end());
    }
    const uint16_t lone[] = {'a', 0xD800};
    EXPECT_FALSE(is_xml_name(wstr::WStr::from_units(std::span<const uint16_t>(lone))));
    // The same rule holds for an unpaired low surrogate, here with a valid letter after it, so a
    // surrogate in the middle is caught as well as one at the end.
    const uint16_t lone_low[] = {'a', 0xDC00, 'b'};
    EXPECT_FALSE(is_xml_name(wstr::WStr::from_units(std::span<const uint16_t>(lone_low))));
    // 8-bit text: a letter of Latin-1 and a digit after the first unit.
    EXPECT_TRUE(
        is_xml_name(wstr::WStr("\xe9t\xe9"
                               "2")));
    // 0xD7 sits in the middle of the Latin-1 letters, so a check by one unbroken range of letters
    // would wrongly accept it.
    EXPECT_FALSE(is_xml_name(wstr::WStr("\xd7")));  // the multiplication sign
}

#endif

}  // namespace
}  // namespace vindle::avm2
