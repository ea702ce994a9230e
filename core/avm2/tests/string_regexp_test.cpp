// String's and RegExp's methods as scripts reach them: through the call path
// of the loaded class library (declared parameters coerced, defaults filled,
// the prototype functions in front of the AS3 methods), over 8-bit and 16-bit
// strings; the RegExp record's flags, lastIndex and caches; the limits a
// search runs under. Offsets over astral and lone-surrogate subjects are
// checked against node's UTF-16 indices.

#include <gtest/gtest.h>

#if __has_include("core/avm2/globals/layout.gen.h")
// The whole suite sits between this macro's #if and its #endif, because its tests call into the
// loaded class library. With the value 0 no helper and no test is compiled from here on.
#define VINDLE_GLOBALS_LIBRARY_BUILT 1
#else
#define VINDLE_GLOBALS_LIBRARY_BUILT 0
#endif

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <fstream>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

#include <fmt/format.h>

#include "core/avm2/avm2.hpp"
#include "core/avm2/domain.hpp"
#include "core/avm2/globals/error_builder.hpp"
#include "core/avm2/globals/natives.gen.h"
#include "core/avm2/object/array_object.hpp"
#include "core/avm2/object/class_object.hpp"
#include "core/avm2/object/error_object.hpp"
#include "core/avm2/object/function_object.hpp"
#include "core/avm2/object/regexp_object.hpp"
#include "core/avm2/object/script_object.hpp"
#include "core/avm2/property_access.hpp"
#include "core/avm2/regexp.hpp"
#include "core/avm2/script.hpp"
#include "core/avm2/system_classes.hpp"
#include "core/avm2/tests/stand_in.hpp"

namespace vindle::avm2 {
namespace {

#if VINDLE_GLOBALS_LIBRARY_BUILT

using common::AvmString;

// What `node --jitless script cases` prints, a line each; both files are
// removed. `ran` is false when node could not be run or failed.
struct NodeRun {
    // One entry per line printed, without its newline. The callers compare the count with their
    // number of cases before they index it, so a script has to print exactly one line per case.
    std::vector<std::string> lines;
    // Stays false when popen gives no stream as well as when the command ends with a non-zero
    // status; the callers then skip their test instead of failing it.
    bool ran = false;
};

// Runs the script through a shell and gathers its output. popen succeeds even where node is not
// installed, since the shell itself starts; the shell then ends with a non-zero status, which is
// how a missing node is noticed. The error output is dropped so that it does not clutter the test
// log.
NodeRun run_node(const std::string& script_path, const std::string& cases_path) {
    NodeRun out;
    FILE* p = popen(("node --jitless " + script_path + " " + cases_path + " 2>/dev/null").c_str(), "r");
    if (p) {
        // fgets hands over at most 4095 characters at a time, and what it hands over becomes one
        // entry. An output line has to stay below that, or it would come out as two entries and
        // upset the callers' count of one line per case.
        char line[4096];
        while (fgets(line, sizeof line, p)) {
            std::string l(line);
            if (!l.empty() && l.back() == '\n') l.pop_back();
            out.lines.push_back(l);
        }
        // Comes after the read loop has drained the pipe: pclose waits for the command to end and
        // gives its status. Zero means that it ran to its end without an error, such as an
        // exception thrown in the script.
        out.ran = pclose(p) == 0;
    }
    // Removed only after pclose has returned, since node opens both files while it runs. They go
    // whether the run succeeded or not, so a skipped test leaves nothing behind in the temporary
    // directory.
    std::remove(cases_path.c_str());
    std::remove(script_path.c_str());
    return out;
}

// Gives a test a garbage-collected arena whose root holds the string interner and the runtime.
// Test bodies go through run, which opens a mutation of that arena and hands over an Activation;
// the helpers below take that Activation to make strings and reach the classes. As gtest builds a
// new fixture for each test, limits and natives changed on the runtime do not carry over to the
// next one.
class StringRegExpTest : public ::testing::Test {
protected:
    // Builds the root alone. The class library cannot be loaded at this point because loading
    // takes an Activation, which exists only inside a mutation; run does it on first use.
    StringRegExpTest() : arena_([](gc::Mutation& mc) { return mc.alloc<testing::TestRoot>(mc); }) {}

    // Runs f inside one mutation of the arena. Values made by f belong to that arena, so they
    // should be made, used and compared within the same call.
    template <class F>
    void run(F&& f) {
        arena_.mutate([&](gc::Mutation& mc, testing::TestRoot& root) {
            Activation act = Activation::from_nothing(*root.avm2, mc);
            // A null class_class is taken as the sign that the library has not been loaded yet. A
            // second run in the same test would therefore find the classes in place and keep them,
            // with the state they have gathered.
            if (!root.avm2->class_class) {
                Avm2::load_player_globals(act);
                root.avm2->error_builder = &globals::library_error_builder();
            }
            f(act);
        });
    }

    gc::Arena<testing::TestRoot> arena_;
};

// An 8-bit string from Latin-1 text.
Value s8(Activation& act, std::string_view s) {
    // Takes the bytes as units, one for one, and not as UTF-8: "\xE9" becomes the single unit
    // 0x00E9. Callers write Latin-1 text with hex escapes for this reason.
    return Value::string(AvmString::make(act.gc(), wstr::WStr(s)));
}
// A 16-bit string from UTF-16 units.
Value s16(Activation& act, std::u16string_view s) {
    // char16_t and uint16_t have the same size, so the units are viewed as they stand, lone
    // surrogates included. The string stays 16-bit even if its units would fit in eight bits,
    // which lets a test put the same text through both widths.
    std::span<const uint16_t> units(reinterpret_cast<const uint16_t*>(s.data()), s.size());
    return Value::string(AvmString::make(act.gc(), wstr::WStr::from_units(units)));
}

// Number and Integer are separate kinds of Value, and some natives take another path for ints. The
// two helpers let a test choose the kind; show then prints 2.0 and 2 alike, so one expected text
// serves both.
Value string_regexp_num(double d) { return Value::number(d); }
Value int_(int32_t i) { return Value::integer(i); }

// Gives 0 for a success and for an error that is not held as a native error object, such as one
// thrown by script code. A test that expects a script-made error has to read its errorID property
// instead, as the prototype test does.
uint32_t error_id(const Result<Value>& r) {
    if (r || r.error().record().form != ErrorRecord::Form::ErrorObject) return 0;
    auto* e = r.error().record().object.as<ErrorObjectData>();
    return e ? e->error_id() : 0;
}

// A value as the tests write it: strings as they are (16-bit units above 0x7E
// as \uXXXX), numbers in their shortest form, arrays as [a,b].
std::string show(const Value& v) {
    // Expected texts are compared with this output, so the kind is lost where two kinds print
    // alike: the string "null" and the value null both give null. A test for which the kind
    // matters has to check it separately.
    switch (v.kind()) {
        case Value::Kind::Undefined: return "undefined";
        case Value::Kind::Null: return "null";
        case Value::Kind::Bool: return v.as_bool() ? "true" : "false";
        case Value::Kind::Integer: return std::to_string(v.as_integer());
        case Value::Kind::Number: {
            double d = v.as_number();
            if (std::isnan(d)) return "NaN";
            // The bound keeps the cast to int64_t within range and sends the infinities on to fmt,
            // since they equal their own truncation too. 98.0 prints as 98, and 12.5 falls through
            // and prints as 12.5.
            if (d == std::trunc(d) && std::abs(d) < 1e15) return std::to_string(static_cast<int64_t>(d));
            return fmt::format("{}", d);
        }
        case Value::Kind::String: {
            std::string out;
            for (uint16_t u : v.as_string().as_wstr()) {
                if (u >= 0x20 && u < 0x7F)
                    out += static_cast<char>(u);
                else
                    out += fmt::format("\\u{:04X}", u);
            }
            return out;
        }
        case Value::Kind::Object: {
            // Arrays are opened and their elements shown by recursion; any other object, a RegExp
            // included, is just [object]. A test that wants more of such an object reads its
            // properties.
            auto* a = v.as_object().as<ArrayObjectData>();
            if (!a) return "[object]";
            std::string out = "[";
            size_t n = a->storage()->length();
            for (size_t i = 0; i < n; ++i) {
                if (i) out += ",";
                // An empty result means that the array has no element at this place. It is kept
                // apart from an element holding undefined, which is what exec stores for a group
                // that took no part.
                auto e = a->storage()->get(i);
                out += e ? show(*e) : "hole";
            }
            return out + "]";
        }
    }
    return "?";
}

// An error shows as # and its id, so a table can expect "#1100" in the same column as ordinary
// results. An error without a native id comes out as "#0".
std::string show(const Result<Value>& r) { return r ? show(*r) : "#" + std::to_string(error_id(r)); }

// Names a method in the AS3 namespace, which is where the class's own methods are looked up. The
// public name of the same method leads to the prototype's function instead, so the two helpers
// decide which of the two implementations a test reaches.
Multiname as3_name(Activation& act, std::string_view name) {
    return Multiname::new_qname(act.avm2().namespaces.as3, AvmString::new_utf8(act.gc(), name));
}
// Used for the prototype functions and for public properties: declared ones such as lastIndex, and
// the ones put on a match result, index, input and the named groups.
Multiname public_name(Activation& act, std::string_view name) {
    return Multiname::new_qname(act.avm2().namespaces.public_vm_internal(),
                                AvmString::new_utf8(act.gc(), name));
}

// `method` is an AS3 method name, or "proto:" and the prototype function's name.
Result<Value> call(Activation& act, const Value& receiver, std::string_view method,
                   std::span<const Value> args) {
    // The prefix is six characters long, hence substr(6): "proto:charAt" looks up the public
    // charAt. Both branches go through call_property, so the receiver and arguments are handled as
    // for a call from a script.
    if (method.starts_with("proto:"))
        return call_property(act, receiver, public_name(act, method.substr(6)), args);
    return call_property(act, receiver, as3_name(act, method), args);
}

Result<Value> string_regexp_get(Activation& act, const Value& receiver, std::string_view name) {
    return get_property(act, receiver, public_name(act, name));
}

// Passes exactly the arguments given, so that a test can tell a missing flags argument from
// undefined or null. The Result is handed back for tests that expect the constructor to fail.
Result<Value> new_regexp(Activation& act, std::vector<Value> args) {
    return act.avm2().classes().reg_exp.construct_with_args(act, args);
}
// For patterns whose construction must succeed. The flags argument is passed even when it is
// empty. A pattern that the engine refuses, such as "(", is still constructed without error and
// fails only to match, so it may be made here too. Should construction fail, the test is marked
// failed and goes on with null.
Value regexp(Activation& act, std::string_view pattern, std::string_view flags = "") {
    auto r = new_regexp(act, {s8(act, pattern), s8(act, flags)});
    EXPECT_TRUE(r) << pattern;
    return r ? *r : Value::null();
}

// One row of a table: the call to make and the text that show must give for its outcome.
struct Case {
    Value receiver;
    const char* method;
    std::vector<Value> args;
    std::string want;
};

// The rows are built before the first call is made, and a RegExp named in several rows is one
// object, so what a call leaves in it is there for the later rows. A mismatch is recorded with the
// call written out, and the remaining rows still run.
void check(Activation& act, const std::vector<Case>& cases) {
    for (const auto& c : cases) {
        auto r = call(act, c.receiver, c.method, c.args);
        std::string label = show(c.receiver) + "." + c.method + "(";
        for (size_t i = 0; i < c.args.size(); ++i) label += (i ? ", " : "") + show(c.args[i]);
        EXPECT_EQ(show(r), c.want) << label << ")";
    }
}

const double STRING_REGEXP_NAN = std::nan("");
const double Inf = INFINITY;

// Pins how positions that are missing, fractional, negative, infinite or NaN are turned into
// indices, which differs from method to method.
TEST_F(StringRegExpTest, IndexAndSliceRules) {
    run([&](Activation& act) {
        Value abc = s8(act, "abc");
        Value abcdef = s8(act, "abcdef");
        // charAt(2.9) cuts to 2 and gives c, and NaN counts as 0, yet charAt(-0.5) is empty.
        // indexOf("", 10) stops at the length, 3. For lastIndexOf NaN means the end. slice(1,
        // -1.5) cuts to -1, so it ends at 6 - 1 = 5 and gives bcde. substring(4, 2) swaps its
        // ends. In substr(1, -2) the length becomes 6 - 2 = 4, giving bcde, while substr(2, -1) is
        // empty. An indexOf without arguments looks for the text undefined.
        check(act, {
                       {abc, "charAt", {string_regexp_num(-0.5)}, ""},
                       {abc, "charAt", {int_(3)}, ""},
                       {abc, "charAt", {string_regexp_num(STRING_REGEXP_NAN)}, "a"},
                       {abc, "charAt", {string_regexp_num(2.9)}, "c"},
                       {abc, "charAt", {}, "a"},
                       {abc, "charCodeAt", {int_(5)}, "NaN"},
                       {abc, "charCodeAt", {string_regexp_num(1.5)}, "98"},
                       {abc, "indexOf", {s8(act, ""), int_(10)}, "3"},
                       {abc, "indexOf", {Value::null()}, "-1"},
                       {s8(act, "abcabc"), "indexOf", {s8(act, "c"), int_(-5)}, "2"},
                       {s8(act, "abcabc"), "indexOf", {s8(act, "c"), string_regexp_num(Inf)}, "-1"},
                       {s8(act, "abcabc"), "indexOf", {s8(act, "bc"), string_regexp_num(1.9)}, "1"},
                       {s8(act, "a undefined b"), "indexOf", {}, "2"},
                       {s8(act, "abcabc"), "lastIndexOf", {s8(act, "c"), int_(2)}, "2"},
                       {s8(act, "abcabc"), "lastIndexOf", {s8(act, "c")}, "5"},
                       {s8(act, "abcabc"), "lastIndexOf", {s8(act, "bc"), int_(1)}, "1"},
                       {s8(act, "abcabc"),
                        "lastIndexOf",
                        {s8(act, "bc"), string_regexp_num(STRING_REGEXP_NAN)},
                        "4"},
                       {abc, "lastIndexOf", {s8(act, "a"), int_(-1)}, "-1"},
                       {abc, "lastIndexOf", {s8(act, "a"), string_regexp_num(-Inf)}, "-1"},
                       {abc, "lastIndexOf", {s8(act, "")}, "3"},
                       {abc, "lastIndexOf", {s8(act, ""), int_(1)}, "1"},
                       {abcdef, "slice", {int_(-2)}, "ef"},
                       {abcdef, "slice", {string_regexp_num(-0.5)}, "abcdef"},
                       {abcdef, "slice", {int_(4), int_(2)}, ""},
                       {abcdef, "slice", {string_regexp_num(-Inf), int_(2)}, "ab"},
                       {abcdef, "slice", {int_(1), string_regexp_num(-1.5)}, "bcde"},
                       {abcdef, "substring", {int_(4), int_(2)}, "cd"},
                       {abcdef,
                        "substring",
                        {string_regexp_num(STRING_REGEXP_NAN), string_regexp_num(Inf)},
                        "abcdef"},
                       {abcdef, "substring", {int_(-3), int_(2)}, "ab"},
                       {abcdef, "substr", {int_(1), int_(-2)}, "bcde"},
                       {abcdef, "substr", {int_(2), int_(-1)}, ""},
                       {abcdef, "substr", {int_(-3)}, "def"},
                       {abcdef, "substr", {int_(2), string_regexp_num(STRING_REGEXP_NAN)}, ""},
                       {abcdef, "substr", {int_(2), string_regexp_num(-0.5)}, ""},
                       {abcdef, "substr", {int_(4), int_(10)}, "ef"},
                       {abcdef, "substr", {int_(1), string_regexp_num(-Inf)}, ""},
                   });
    });
}

// substr given two ints takes a path of its own; every pair of positions
// (negative, past either end, the int extremes) gives what the same two
// Numbers give, on 8-bit and 16-bit strings (a one-unit piece below 128, at
// hand on the int path, and one above it) and on a receiver that is no
// string. A one-unit piece below 128 is the common string of that unit, so
// that a switch over it compares by identity.
TEST_F(StringRegExpTest, SubstrOfTwoIntsIsSubstrOfTheSameNumbers) {
    run([&](Activation& act) {
        // With the loop below this makes 25 positions, so 625 pairs for each receiver. The values
        // next to the int limits are there because adding a start and a length such as INT32_MAX
        // and INT32_MAX does not fit in 32 bits.
        std::vector<int32_t> positions = {INT32_MIN, INT32_MIN + 1, -1000, INT32_MAX - 1, INT32_MAX, 1000};
        for (int32_t i = -9; i <= 9; ++i) positions.push_back(i);
        // The empty string and the one-unit string put nearly all positions past the end. The
        // 8-bit text with E9 and FF and the 16-bit one with U+0100 give pieces on both sides of
        // 128. The last receiver is the text -12345, six units long, once converted.
        const Value receivers[] = {s8(act, ""),
                                   s8(act, "a"),
                                   s8(act, "abcdef"),
                                   s8(act,
                                      "a\xE9"
                                      "b\xFF"),
                                   s16(act, u"x\u0100yz"),
                                   int_(-12345)};
        for (const Value& receiver : receivers) {
            for (int32_t a : positions)
                for (int32_t l : positions) {
                    const Value ints[] = {int_(a), int_(l)};
                    const Value numbers[] = {string_regexp_num(a), string_regexp_num(l)};
                    // The native is called directly, not through call(), so that no coercion of
                    // declared parameters comes between the Integer arguments and the path under
                    // test. The Number result serves as the expected value; the test before this
                    // one pins what it must be.
                    EXPECT_EQ(show(globals::string::substr(act, receiver, ints)),
                              show(globals::string::substr(act, receiver, numbers)))
                        << show(receiver) << ".substr(" << a << ", " << l << ")";
                }
        }
        const common::CommonStrings& common = act.strings().common();
        // The rows ask for one unit each and say which common string must come back. 0x7F is the
        // last unit that has one, so E9 and U+0100 expect a piece of their own. The width of the
        // receiver does not matter: the b of a 16-bit string still gives the common b.
        const struct {
            Value receiver;
            int32_t at;
            const common::AvmAtom* common_piece;  // null: a piece of its own
        } one_unit[] = {
            {s8(act, "abc"), 0, &common.ascii_chars['a']},
            {s8(act, "abc"), 2, &common.ascii_chars['c']},
            {s8(act, "abc"), -1, &common.ascii_chars['c']},
            {s8(act, "a\x7F"), 1, &common.ascii_chars[0x7F]},
            {s16(act, u"\u0100b"), 1, &common.ascii_chars['b']},
            {s8(act, "a\xE9"), 1, nullptr},
            {s16(act, u"a\u0100"), 1, nullptr},
        };
        for (const auto& c : one_unit) {
            const Value args[] = {int_(c.at), int_(1)};
            auto r = globals::string::substr(act, c.receiver, args);
            // Asserted rather than expected, because the next line reads the string out of the
            // result.
            ASSERT_TRUE(r && r->is_string()) << show(c.receiver) << ".substr(" << c.at << ", 1)";
            const AvmString piece = r->as_string();
            ASSERT_EQ(piece.len(), 1u);
            // The only negative position in the table is -1, which means the last unit, so the
            // length less one is enough here. A row with another negative position would need the
            // general sum.
            const size_t i = c.at < 0 ? c.receiver.as_string().len() - 1 : static_cast<size_t>(c.at);
            EXPECT_EQ(piece[0], c.receiver.as_string()[i])
                << show(c.receiver) << ".substr(" << c.at << ", 1)";
            if (c.common_piece) {
                // Compares identity and not text: an equal string with a buffer of its own would
                // pass a text comparison but lose the quick comparison that a switch depends on.
                EXPECT_TRUE(piece.ptr_eq(*c.common_piece))
                    << show(c.receiver) << ".substr(" << c.at << ", 1)";
            } else {
                EXPECT_FALSE(piece.is_interned()) << show(c.receiver) << ".substr(" << c.at << ", 1)";
            }
        }
    });
}

// indexOf of one 8-bit unit in an 8-bit string, from the start or an int
// position, takes a path of its own (a walk of the text, or the library's
// search past 32 units); it finds what a plain search of the text finds, as
// do the searches it leaves to the general path: Number positions, 16-bit
// strings, longer and empty needles, a receiver that is no string.
TEST_F(StringRegExpTest, IndexOfFindsWhatASearchOfTheTextFinds) {
    run([&](Activation& act) {
        // An x stands at both ends and on either side of unit 32, where the search changes its
        // method. Starting positions around there then have a match just before, at and just after
        // them.
        std::u16string long_text(40, u'.');
        for (size_t at : {0, 31, 32, 33, 39}) long_text[at] = u'x';
        // Has its single x at 35, so a search from the start must get through more than 32 units
        // before it finds something, and one from 36 finds nothing.
        std::u16string far_text(40, u'.');
        far_text[35] = u'x';
        const std::u16string texts[] = {u"", u"x", u"abcabc", u"a\u00E9b\u00E9", long_text, far_text};
        const std::u16string needles[] = {u"x", u"c", u"\u00E9", u".", u"q", u"bc", u""};
        // Holds the length of the two long texts, 40, and one past it, besides the int limits. An
        // empty needle is found at the length and not beyond it, which makes these the telling
        // positions.
        std::vector<int32_t> positions = {INT32_MIN, -1, INT32_MAX, 31, 32, 33, 34, 36, 39, 40, 41};
        for (int32_t i = 0; i <= 8; ++i) positions.push_back(i);
        // Cuts each unit to one byte, which loses nothing here because no text or needle goes
        // above 0xE9. A text with a larger unit could not be put through this.
        auto narrow = [&](const std::u16string& t) {
            std::string out(t.begin(), t.end());
            return s8(act, out);
        };
        // States the rule independently of the native: NaN is 0, a fraction is cut, and the
        // position is held between 0 and the length. So 1.9 starts at 1 and -0.5 at 0. The clamp
        // comes before the cast because converting a negative or infinite double to size_t is
        // undefined.
        auto expected = [](const std::u16string& text, const std::u16string& needle, double position) {
            const double p =
                std::isnan(position) ? 0 : std::clamp(std::trunc(position), 0.0, double(text.size()));
            // find agrees with the method on an empty needle: in abcabc from INT32_MAX the
            // position is clamped to 6, and the empty needle is found there, at 6.
            const size_t found = text.find(needle, static_cast<size_t>(p));
            return found == std::u16string::npos ? std::string("-1") : std::to_string(found);
        };
        // Every text meets every needle in the four combinations of widths. The expected index is
        // the same for all four, so a result that depends on how the text is stored shows up as a
        // mismatch.
        for (const std::u16string& text : texts)
            for (const std::u16string& needle : needles)
                for (bool wide_text : {false, true})
                    for (bool wide_needle : {false, true}) {
                        const Value receiver = wide_text ? s16(act, text) : narrow(text);
                        const Value what = wide_needle ? s16(act, needle) : narrow(needle);
                        const std::string label = fmt::format("{}.indexOf({}", show(receiver), show(what));
                        const Value one[] = {what};
                        EXPECT_EQ(show(globals::string::index_of(act, receiver, one)),
                                  expected(text, needle, 0))
                            << label << ")";
                        for (int32_t p : positions) {
                            const Value ints[] = {what, int_(p)};
                            EXPECT_EQ(show(globals::string::index_of(act, receiver, ints)),
                                      expected(text, needle, p))
                                << label << ", " << p << ")";
                        }
                        for (double p : {0.5, 1.9, 32.5, -0.5, -Inf, Inf, STRING_REGEXP_NAN}) {
                            const Value numbers[] = {what, string_regexp_num(p)};
                            EXPECT_EQ(show(globals::string::index_of(act, receiver, numbers)),
                                      expected(text, needle, p))
                                << label << ", " << p << ")";
                        }
                    }
        // The native converts its receiver itself: 12321 is searched as text, and 3 stands at
        // index 2.
        const Value digits[] = {s8(act, "3")};
        EXPECT_EQ(show(globals::string::index_of(act, int_(12321), digits)), "2");
        // A needle is not converted by the native when it is called directly. The Integer 2 is
        // therefore not found, although the text 2 stands at index 1; through call() the declared
        // parameter would be coerced first.
        const Value not_a_string[] = {int_(2), int_(0)};
        EXPECT_EQ(show(globals::string::index_of(act, s8(act, "12321"), not_a_string)), "-1");
    });
}

TEST_F(StringRegExpTest, ConversionsCaseAndComparison) {
    run([&](Activation& act) {
        ClassObject string_class = act.avm2().classes().string;
        // Each code is made a number and cut to its low 16 bits: 0x10041 leaves 0x41, A; 66.7
        // leaves 66, B; the string "67" gives C; -1 gives 0xFFFF.
        Value codes[] = {int_(0x10041), string_regexp_num(66.7), s8(act, "67"), int_(-1)};
        auto from =
            call_property(act, Value::object(string_class.as_object()), as3_name(act, "fromCharCode"), codes);
        EXPECT_EQ(show(from), "ABC\\uFFFF");
        auto from_public = call_property(act, Value::object(string_class.as_object()),
                                         public_name(act, "fromCharCode"), codes);
        EXPECT_EQ(show(from_public), "ABC\\uFFFF");
        // Both units lie below 256, so the result can be held in eight bits. The text alone would
        // not show this, hence the check of the width itself.
        Value latin[] = {int_(0xE9), int_(0x41)};
        auto narrow = call_property(act, Value::object(string_class.as_object()),
                                    public_name(act, "fromCharCode"), latin);
        ASSERT_TRUE(narrow && narrow->is_string());
        EXPECT_FALSE(narrow->as_string().is_wide()) << "units below 256 stay 8-bit";

        EXPECT_EQ(show(string_class.call(act, {})), "");
        Value seven[] = {int_(7)};
        EXPECT_EQ(show(string_class.call(act, seven)), "7");
        // Constructing String gives a plain string and not a wrapper: an object would have shown
        // as [object].
        EXPECT_EQ(show(string_class.construct_with_args(act, seven)), "7");

        // Chosen for what has no simple counterpart: sharp s has no upper-case form of a single
        // unit and stays as it is, while U+0101 and U+0100 change into each other.
        Value mixed = s16(act, u"Stra\u00DFe \u00E9t\u00E9 \u0101");
        // localeCompare gives the distance between the first units that differ, not just a sign: a
        // against c is 97 - 99 = -2. When one text begins the other, the shorter comes first: ab
        // against abc is -1. The widths of the two strings play no part, and a missing argument is
        // compared as the text undefined.
        check(act, {
                       {s8(act, "b"), "localeCompare", {s8(act, "a")}, "1"},
                       {s8(act, "a"), "localeCompare", {s8(act, "c")}, "-2"},
                       {s8(act, "ab"), "localeCompare", {s8(act, "abc")}, "-1"},
                       {s8(act, "abc"), "localeCompare", {s8(act, "ab")}, "1"},
                       {s8(act, "abc"), "localeCompare", {s16(act, u"abc")}, "0"},
                       {s8(act, "undefined"), "localeCompare", {}, "0"},
                       {s8(act, "abc"), "toUpperCase", {}, "ABC"},
                       {mixed, "toUpperCase", {}, "STRA\\u00DFE \\u00C9T\\u00C9 \\u0100"},
                       {mixed, "toLowerCase", {}, "stra\\u00DFe \\u00E9t\\u00E9 \\u0101"},
                       {s8(act, "MiXeD"), "toLocaleLowerCase", {}, "mixed"},
                       {s8(act, "MiXeD"), "toLocaleUpperCase", {}, "MIXED"},
                       {s8(act, "a"), "concat", {int_(1), Value::null(), Value::boolean(true)}, "a1nulltrue"},
                       {s8(act, "abc"), "toString", {}, "abc"},
                       {s8(act, "abc"), "valueOf", {}, "abc"},
                   });
        // The length getter and the methods that need a String receiver.
        EXPECT_EQ(show(string_regexp_get(act, s16(act, u"x\U0001F600y"), "length")), "4");
    });
}

TEST_F(StringRegExpTest, PrototypeFunctionsConvertTheirReceiver) {
    run([&](Activation& act) {
        check(act, {
                       {s8(act, "abc"), "proto:charAt", {int_(1)}, "b"},
                       {s8(act, "a-b"), "proto:replace", {s8(act, "-"), s8(act, "+")}, "a+b"},
                       {s8(act, "a"), "proto:concat", {s8(act, "b"), s8(act, "c")}, "abc"},
                       {s8(act, "Ab"), "proto:toLocaleUpperCase", {}, "AB"},
                       {s8(act, "abc"), "proto:toString", {}, "abc"},
                       {s8(act, "abc"), "proto:valueOf", {}, "abc"},
                   });
        // String.prototype's functions called on other values, as call() does.
        Object string_proto = act.avm2().classes().string->prototype();
        // A row for a String.prototype function called with a receiver that is not a string. It is
        // separate from Case because the function is fetched from the prototype first and then
        // called, where check looks the method up on the receiver.
        struct OnOther {
            Value receiver;
            const char* function;
            std::vector<Value> args;
            std::string want;
        };
        // Most of the functions convert their receiver to text first: 12.5 becomes the four units
        // 12.5, so charAt(2) is the point and indexOf("5") is 3. toString and valueOf do not
        // convert; they refuse another type with error 1004.
        const OnOther others[] = {
            {string_regexp_num(12.5), "charAt", {int_(2)}, "."},
            {string_regexp_num(12.5), "indexOf", {s8(act, "5")}, "3"},
            {string_regexp_num(12.5), "split", {s8(act, ".")}, "[12,5]"},
            {Value::boolean(true), "concat", {int_(1), int_(2)}, "true12"},
            {string_regexp_num(12.5), "toString", {}, "#1004"},
            {string_regexp_num(12.5), "valueOf", {}, "#1004"},
        };
        for (const auto& c : others) {
            auto f = string_proto.get_dynamic_property(act.strings().intern_static(c.function));
            ASSERT_TRUE(f) << c.function;
            // Hands the receiver over explicitly. Looking the function up on a Number would find
            // that class's own toString, and String's would not be the one tested.
            auto r = call_value(act, *f, c.receiver, c.args);
            // A script-made error: its errorID.
            std::string got =
                r ? show(*r) : "#" + show(string_regexp_get(act, r.error().script_value(), "errorID"));
            EXPECT_EQ(got, c.want) << "String.prototype." << c.function << " on " << show(c.receiver);
        }
        // The prototype itself is accepted by toString and valueOf, although it is an object and
        // not a string, and it counts as the empty string. This is the exception to the 1004 rule
        // above.
        Value proto = Value::object(act.avm2().classes().string->prototype());
        EXPECT_EQ(show(call(act, proto, "proto:toString", {})), "");
        EXPECT_EQ(show(call(act, proto, "proto:valueOf", {})), "");
        // Enumerable functions would turn up when a script loops over the properties of a string.
        for (const char* name : {"charAt", "split", "replace", "toString", "valueOf", "toLocaleLowerCase"})
            EXPECT_FALSE(act.avm2().classes().string->prototype().property_is_enumerable(
                act.strings().intern_static(name)))
                << name;
    });
}

TEST_F(StringRegExpTest, ReplaceTemplatesAndPatterns) {
    run([&](Activation& act) {
        Value john = s8(act, "John Smith");
        Value names = regexp(act, "(\\w+)\\s(\\w+)");
        // Twelve groups, so that a two-digit reference can name a real group. With names, which
        // has two groups, the same forms have to be read as one digit and a following character.
        Value twelve = regexp(act, "(a)(b)(c)(d)(e)(f)(g)(h)(i)(j)(k)(l)");
        Value letters = s8(act, "abcdefghijkl");
        // A string pattern replaces its first occurrence and copies the replacement as it is, so
        // $& stays; a RegExp expands the $ forms. Two digits are taken when such a group exists,
        // else one: with two groups $10 is group 1 and a 0, John0; with twelve, $12$11$13 gives l,
        // k, then group 1 and a 3, lka3. $010 is group 01 and a 0. References to no group, $3 or
        // $00, stay as written, and a group that took no part is empty.
        check(act, {
                       {s8(act, "aXbX"), "replace", {s8(act, "X"), s8(act, "$&-")}, "a$&-bX"},
                       {s8(act, "abc"), "replace", {s8(act, ""), s8(act, "-")}, "-abc"},
                       {s8(act, "abc"), "replace", {s8(act, "z"), s8(act, "-")}, "abc"},
                       {s8(act, "a.b.c"), "replace", {s8(act, "."), Value::null()}, "anullb.c"},
                       {s8(act, "abc"), "replace", {regexp(act, "x*", "g"), s8(act, "-")}, "-a-b-c-"},
                       {s8(act, "abc"), "replace", {regexp(act, "x*"), s8(act, "-")}, "-abc"},
                       {s8(act, "aaa"), "replace", {regexp(act, "a", "g"), s8(act, "b")}, "bbb"},
                       {s8(act, "aaa"), "replace", {regexp(act, "a"), s8(act, "b")}, "baa"},
                       {john, "replace", {names, s8(act, "$2, $1")}, "Smith, John"},
                       {john, "replace", {names, s8(act, "$3")}, "$3"},
                       {john, "replace", {names, s8(act, "$$")}, "$"},
                       {john, "replace", {names, s8(act, "x$")}, "x$"},
                       {john, "replace", {names, s8(act, "$&!")}, "John Smith!"},
                       {s8(act, "<b>"), "replace", {regexp(act, "b"), s8(act, "[$`|$']")}, "<[<|>]>"},
                       {john, "replace", {names, s8(act, "$02$00$0")}, "Smith$00$0"},
                       {john, "replace", {names, s8(act, "$10")}, "John0"},
                       {john, "replace", {names, s8(act, "$q$")}, "$q$"},
                       {letters, "replace", {twelve, s8(act, "$12$11$13")}, "lka3"},
                       {letters, "replace", {twelve, s8(act, "$010")}, "a0"},
                       {s8(act, "b"), "replace", {regexp(act, "(a)|(b)"), s8(act, "[$1|$2]")}, "[|b]"},
                       {s8(act, "x"),
                        "replace",
                        {regexp(act, "(?:)"), s16(act, u"\U0001F600$&")},
                        "\\uD83D\\uDE00x"},
                       {s8(act, "a(b"), "replace", {regexp(act, "("), s8(act, "-")}, "a(b"},
                   });
    });
}

struct Seen {
    Value receiver;
    std::vector<Value> args;
};
// Kept at file level because recording is a free function with no other place to put what it sees.
// The test clears it before each call. TestRoot's trace does not reach this vector, so its values
// are to be read in the same run that recorded them.
std::vector<Seen> g_seen;

// Its result is the number of arguments, which then stands in the replaced text. A pattern with
// two groups passes the match, both groups, the offset and the subject, so the match is replaced
// by 5.
Result<Value> recording(Activation&, Value receiver, std::span<const Value> args) {
    // Copies the arguments, since a span only refers to the caller's storage and the values are
    // looked at after the call has returned.
    g_seen.push_back({receiver, {args.begin(), args.end()}});
    return Value::integer(static_cast<int32_t>(args.size()));
}

// A function taking any arguments that records them: the library's trace
// (declared with a rest parameter), made to record instead.
Method recording_rest_method(Activation& act) {
    // Finds the script that defines trace, reads trace from that script's global object and takes
    // the method out of the function object. An empty Method comes back as soon as one step fails,
    // and the test asserts on that before it uses the method.
    auto pub = act.avm2().namespaces.public_all();
    AvmString name(act.strings().intern_static("trace"));
    auto script =
        Domain::get_defining_script(act.avm2().playerglobals_domain, Multiname::new_qname(pub, name));
    if (!script) return Method();
    auto globals = Script::globals(act, script->second);
    if (!globals) return Method();
    auto trace = get_property(act, Value::object(*globals), Multiname::new_qname(pub, name));
    if (!trace || !trace->is_object() || !trace->as_object().as<FunctionObjectData>()) return Method();
    Method m = trace->as_object().as<FunctionObjectData>()->method();
    // Only the native body is swapped. The declared signature stays, and its rest parameter is
    // what lets calls with three and with five arguments through.
    m->native = recording;
    return m;
}

TEST_F(StringRegExpTest, ReplaceCallsAFunctionPerMatch) {
    run([&](Activation& act) {
        Method rest = recording_rest_method(act);
        ASSERT_TRUE(rest);
        // Two distinct objects, so that the receiver a call was given can be told by identity: one
        // stands at the bottom of the scope chain, the other is bound to the closure.
        Object global = ScriptObject::new_object(act.gc(), act.avm2().classes().object);
        Object bound_to = ScriptObject::new_object(act.gc(), act.avm2().classes().object);
        Scope global_scope{Value::object(global), false};
        ScopeChain chain = ScopeChain::chain(act.gc(), ScopeChain::new_(act.domain()),
                                             std::span<const Scope>(&global_scope, 1));
        // No receiver is bound to this function, so replace's calls must reach it with the global
        // object of its scope chain as receiver. The closure below carries its own receiver, and
        // that one has to win.
        Value f = Value::object(FunctionObject::from_method(act, rest, chain, std::nullopt, Object()));
        Value closure =
            Value::object(FunctionObject::from_method(act, rest, chain, Value::object(bound_to), Object()));
        // Writes the calls in order, one pair of brackets each, with the arguments separated by
        // commas. An empty argument leaves nothing between two commas, which tells it from one
        // that shows as undefined.
        auto seen = [&] {
            std::string out;
            for (const auto& s : g_seen) {
                out += "(";
                for (size_t i = 0; i < s.args.size(); ++i) out += (i ? "," : "") + show(s.args[i]);
                out += ")";
            }
            return out;
        };
        struct FnCase {
            const char* subject;
            Value pattern;
            Value fn;
            std::string want_result, want_calls;
            Object want_receiver;
        };
        // On a the optional digit group takes no part and is passed as an empty string:
        // (a,a,,0,a). On a1b the global pattern matches a1 at 0 and b at 2, giving two calls and
        // 55; without g the b stays, 5b. A string pattern has no groups, hence three arguments,
        // and one that is not found makes no call. The empty pattern matches ab at 0, 1 and 2, so
        // 3a3b3.
        const FnCase cases[] = {
            {"a", regexp(act, "([a-z])(\\d)?"), f, "5", "(a,a,,0,a)", global},
            {"a1b", regexp(act, "([a-z])(\\d)?", "g"), f, "55", "(a1,a,1,0,a1b)(b,b,,2,a1b)", global},
            {"a1b", regexp(act, "([a-z])(\\d)?"), f, "5b", "(a1,a,1,0,a1b)", global},
            {"xaby", s8(act, "ab"), f, "x3y", "(ab,1,xaby)", global},
            {"xaby", s8(act, "zz"), f, "xaby", "", global},
            {"ab", regexp(act, "(?:)", "g"), closure, "3a3b3", "(,0,ab)(,1,ab)(,2,ab)", bound_to},
        };
        for (const auto& c : cases) {
            // Has to come before the call, as the calls of the row before are still in the list.
            g_seen.clear();
            auto r = call(act, s8(act, c.subject), "replace", std::vector<Value>{c.pattern, c.fn});
            EXPECT_EQ(show(r), c.want_result) << c.subject;
            EXPECT_EQ(seen(), c.want_calls) << c.subject;
            for (const auto& s : g_seen)
                EXPECT_TRUE(s.receiver.is_object() && s.receiver.as_object() == c.want_receiver) << c.subject;
        }
    });
}

TEST_F(StringRegExpTest, SplitForms) {
    run([&](Activation& act) {
        Value emoji = s16(act, u"a\U0001F600b");
        // The limit is read as an unsigned 32-bit number: -1 is no limit in practice and
        // 4294967297 is 1. Captures become elements and count towards the limit, so (\d) with 2
        // gives [a,1]; a group that took no part adds nothing. An empty subject gives an empty
        // array. An empty RegExp splits by characters and keeps a pair whole, an empty string
        // splits by units. A pattern the engine refuses leaves the subject in one piece.
        check(act, {
                       {s8(act, "a,b,,c"), "split", {s8(act, ",")}, "[a,b,,c]"},
                       {s8(act, "a,b,c"), "split", {s8(act, ","), int_(2)}, "[a,b]"},
                       {s8(act, "abc"), "split", {s8(act, "")}, "[a,b,c]"},
                       {s8(act, ""), "split", {s8(act, "")}, "[]"},
                       {s8(act, ""), "split", {s8(act, ",")}, "[]"},
                       {s8(act, "a,b"), "split", {s8(act, ","), int_(0)}, "[]"},
                       {s8(act, "a,b"), "split", {s8(act, ","), int_(-1)}, "[a,b]"},
                       {s8(act, "a,b"), "split", {s8(act, ","), string_regexp_num(4294967296.0 + 1)}, "[a]"},
                       {s8(act, "aundefinedb"), "split", {}, "[a,b]"},
                       {s8(act, "--x--"), "split", {s8(act, "--")}, "[,x,]"},
                       {s8(act, "a1b2c"), "split", {regexp(act, "(\\d)")}, "[a,1,b,2,c]"},
                       {s8(act, "a1b2c"), "split", {regexp(act, "(\\d)"), int_(2)}, "[a,1]"},
                       {s8(act, "a1b2c"), "split", {regexp(act, "\\d", "g"), int_(2)}, "[a,b]"},
                       {s8(act, "abc"), "split", {regexp(act, "x*")}, "[abc]"},
                       {s8(act, "abcdef"), "split", {regexp(act, "(?=d)")}, "[abc,def]"},
                       {s8(act, "a-b_c"), "split", {regexp(act, "(-)|(_)")}, "[a,-,b,_,c]"},
                       {s8(act, "ab"), "split", {regexp(act, "(")}, "[ab]"},
                       {emoji, "split", {regexp(act, "")}, "[a,\\uD83D\\uDE00,b]"},
                       {emoji, "split", {s8(act, "")}, "[a,\\uD83D,\\uDE00,b]"},
                       {emoji, "split", {regexp(act, ""), int_(2)}, "[a,\\uD83D\\uDE00]"},
                       {s16(act, u"ab\xD800xy"), "split", {regexp(act, "")}, "[a,b]"},
                   });
    });
}

TEST_F(StringRegExpTest, MatchAndSearchKeepLastIndex) {
    run([&](Activation& act) {
        // A global match lists the matched texts and leaves empty ones out, so x* on abc gives an
        // empty array and not null. Without g the result is the match followed by its groups, or
        // null. A string argument is taken as a pattern: "." matches the x, not the point.
        check(act, {
                       {s8(act, "aaa"), "match", {regexp(act, "a*", "g")}, "[aaa]"},
                       {s8(act, "abc"), "match", {regexp(act, "x*", "g")}, "[]"},
                       {s8(act, "a1b22"), "match", {regexp(act, "\\d+", "g")}, "[1,22]"},
                       {s8(act, "a1b22"), "match", {regexp(act, "([a-z])(\\d)?")}, "[a1,a,1]"},
                       {s8(act, "abc"), "match", {regexp(act, "x")}, "null"},
                       {s8(act, "xb.c"), "match", {s8(act, ".")}, "[x]"},
                       {s8(act, "abc"), "search", {s8(act, "b")}, "1"},
                       {s8(act, "abc"), "search", {regexp(act, "c", "g")}, "2"},
                       {s8(act, "abc"), "search", {regexp(act, "z")}, "-1"},
                   });
        Value re = regexp(act, "b", "g");
        // A starting point between the two matches, at 1 and 3. Both must still be listed, so a
        // global match starts from the beginning whatever lastIndex holds.
        ASSERT_TRUE(set_property(act, re, public_name(act, "lastIndex"), int_(2)));
        Value abc[] = {s8(act, "abcb")};
        auto m = call(act, abc[0], "match", std::vector<Value>{re});
        EXPECT_EQ(show(m), "[b,b]");
        EXPECT_EQ(show(string_regexp_get(act, re, "lastIndex")), "0")
            << "a global match leaves lastIndex at 0";
        // Index 3 would skip the first b. search gives 1 all the same.
        ASSERT_TRUE(set_property(act, re, public_name(act, "lastIndex"), int_(3)));
        EXPECT_EQ(show(call(act, abc[0], "search", std::vector<Value>{re})), "1");
        EXPECT_EQ(show(string_regexp_get(act, re, "lastIndex")), "3") << "search restores lastIndex";
        Value one = regexp(act, "c");
        // Lies beyond the four units of the subject, where a search that started from it would
        // find nothing; c is found at 2 nevertheless.
        ASSERT_TRUE(set_property(act, one, public_name(act, "lastIndex"), int_(5)));
        auto single = call(act, abc[0], "match", std::vector<Value>{one});
        EXPECT_EQ(show(single), "[c]");
        EXPECT_EQ(show(string_regexp_get(act, one, "lastIndex")), "5")
            << "a non-global match restores lastIndex";
        ASSERT_TRUE(single && single->is_object());
        EXPECT_EQ(show(string_regexp_get(act, *single, "index")), "2");
        EXPECT_EQ(show(string_regexp_get(act, *single, "input")), "abcb");
        // Uses the RegExp with lastIndex still at 3 from above. A replace that began there would
        // leave the first b, giving abc-.
        EXPECT_EQ(show(call(act, abc[0], "replace", std::vector<Value>{re, s8(act, "-")})), "a-c-");
        EXPECT_EQ(show(string_regexp_get(act, re, "lastIndex")), "3")
            << "replace neither reads nor changes lastIndex";
    });
}

TEST_F(StringRegExpTest, ConstructorFlagsAndText) {
    run([&](Activation& act) {
        // Shows a constructed RegExp as /source/flags through its prototype's toString, or the
        // error as # and its id, so that both outcomes fit one expected text.
        auto text = [&](const Result<Value>& r) {
            if (!r) return show(r);
            auto t = call(act, *r, "proto:toString", {});
            return show(t);
        };
        Value g = regexp(act, "a", "g");
        EXPECT_EQ(text(new_regexp(act, {g})), "/a/g");
        EXPECT_EQ(text(new_regexp(act, {g, Value::undefined()})), "/a/g");
        // A RegExp as pattern already has its flags, so flags beside it are an error, even equal
        // ones. undefined counts as not given and copies the RegExp, but null counts as given and
        // fails.
        EXPECT_EQ(text(new_regexp(act, {g, s8(act, "g")})), "#1100");
        EXPECT_EQ(text(new_regexp(act, {g, Value::null()})), "#1100");
        EXPECT_EQ(text(new_regexp(act, {})), "//");
        EXPECT_EQ(text(new_regexp(act, {Value::undefined()})), "//");
        EXPECT_EQ(text(new_regexp(act, {Value::null()})), "/null/");
        // Letters that are not flags are dropped without an error, q here and the capital G below.
        // The text lists the flags in the fixed order gimsx, so xg comes back as gx, and a
        // repeated ii as a single i.
        EXPECT_EQ(text(new_regexp(act, {s8(act, "a"), s8(act, "gimsxq")})), "/a/gimsx");
        EXPECT_EQ(text(new_regexp(act, {s8(act, "a"), s8(act, "G")})), "/a/");
        EXPECT_EQ(text(new_regexp(act, {s8(act, "a/b"), s8(act, "xg")})), "/a/b/gx");
        EXPECT_EQ(text(new_regexp(act, {s8(act, "a"), s8(act, "ii"), s8(act, "extra")})), "/a/i");

        // Sets all flags but g, so the one false among the accessors shows that they do not just
        // report whether there are any flags.
        Value all = regexp(act, "a", "msix");
        for (const auto& [name, want] :
             std::vector<std::pair<const char*, const char*>>{{"global", "false"},
                                                              {"ignoreCase", "true"},
                                                              {"multiline", "true"},
                                                              {"dotall", "true"},
                                                              {"extended", "true"},
                                                              {"source", "a"},
                                                              {"lastIndex", "0"}})
            EXPECT_EQ(show(string_regexp_get(act, all, name)), want) << name;

        // Called as a function: a RegExp alone comes back as it is.
        ClassObject re_class = act.avm2().classes().reg_exp;
        // With one RegExp and no flags the call gives the same object, where the constructor above
        // makes a new one. Adding flags brings back the error 1100.
        Value just[] = {g};
        auto same = re_class.call(act, just);
        ASSERT_TRUE(same && same->is_object());
        EXPECT_TRUE(same->as_object() == g.as_object());
        Value with_flags[] = {g, s8(act, "g")};
        EXPECT_EQ(show(re_class.call(act, with_flags)), "#1100");
        Value text_args[] = {s8(act, "b+"), s8(act, "i")};
        EXPECT_EQ(text(re_class.call(act, text_args)), "/b+/i");

        // The accessors on something that is no RegExp give undefined.
        Value plain[] = {s8(act, "x")};
        (void)plain;
        // Called directly, because a lookup on a string would not lead to RegExp's accessor. The
        // natives have to check their receiver themselves.
        EXPECT_EQ(show(globals::reg_exp::get_global(act, s8(act, "x"), {})), "undefined");
        EXPECT_EQ(show(globals::reg_exp::exec(act, Value::integer(1), plain)), "undefined");
    });
}

TEST_F(StringRegExpTest, ExecAndTestWalkLastIndex) {
    run([&](Activation& act) {
        Value digits = regexp(act, "\\d", "g");
        Value subject[] = {s8(act, "a1b2")};
        struct Step {
            std::string result, index, last_index;
        };
        // In a1b2 the digits stand at 1 and 3, so lastIndex goes to 2 and then to 4, just past
        // each match. The third search starts at the end and fails, and lastIndex stays at 4; it
        // does not go back to 0.
        const Step steps[] = {{"[1]", "1", "2"}, {"[2]", "3", "4"}, {"null", "", "4"}};
        for (const auto& step : steps) {
            auto r = call(act, digits, "exec", subject);
            EXPECT_EQ(show(r), step.result);
            // The last step gives null, which has no properties, so its empty index is not
            // compared.
            if (r && r->is_object()) {
                EXPECT_EQ(show(string_regexp_get(act, *r, "index")), step.index);
                EXPECT_EQ(show(string_regexp_get(act, *r, "input")), "a1b2");
            }
            EXPECT_EQ(show(string_regexp_get(act, digits, "lastIndex")), step.last_index);
        }
        // Not global: lastIndex is neither read nor changed.
        Value once = regexp(act, "\\d");
        // 3 is past the first digit, so finding 1 shows that the search began at the start of the
        // subject.
        ASSERT_TRUE(set_property(act, once, public_name(act, "lastIndex"), int_(3)));
        EXPECT_EQ(show(call(act, once, "exec", subject)), "[1]");
        EXPECT_EQ(show(call(act, once, "proto:test", subject)), "true");
        EXPECT_EQ(show(string_regexp_get(act, once, "lastIndex")), "3");

        // A negative lastIndex reads back and makes a global search fail.
        ASSERT_TRUE(set_property(act, digits, public_name(act, "lastIndex"), int_(-1)));
        // The value is kept as written and not clamped to 0; the failed searches after it leave it
        // alone too.
        EXPECT_EQ(show(string_regexp_get(act, digits, "lastIndex")), "-1");
        EXPECT_EQ(show(call(act, digits, "exec", subject)), "null");
        EXPECT_EQ(show(call(act, digits, "test", subject)), "false");
        EXPECT_EQ(show(string_regexp_get(act, digits, "lastIndex")), "-1");
        ASSERT_TRUE(
            set_property(act, digits, public_name(act, "lastIndex"), string_regexp_num(4294967297.0)));
        // The value set was 2^32 + 1, which is cut to its low 32 bits and leaves 1. The test after
        // it then finds the digit at 1 and moves on to 2.
        EXPECT_EQ(show(string_regexp_get(act, digits, "lastIndex")), "1");
        EXPECT_EQ(show(call(act, digits, "test", subject)), "true");
        EXPECT_EQ(show(string_regexp_get(act, digits, "lastIndex")), "2");
        // Beyond the four units of the subject, where the search finds nothing instead of starting
        // over.
        ASSERT_TRUE(set_property(act, digits, public_name(act, "lastIndex"), int_(9)));
        EXPECT_EQ(show(call(act, digits, "proto:exec", subject)), "null");

        // null is matched as the text "null".
        Value nul[] = {Value::null()};
        EXPECT_EQ(show(call(act, regexp(act, "^nu"), "exec", nul)), "[nu]");

        // Groups that take no part: undefined in the array, empty as named properties.
        Value named = regexp(act, "(?<l>[a-z])(?<d>\\d)?");
        Value a[] = {s8(act, "a")};
        auto r = call(act, named, "exec", a);
        // The array keeps a place for the missing group, so the later groups would not shift. The
        // property d of the same result is an empty string, although both stand for the same
        // group.
        EXPECT_EQ(show(r), "[a,a,undefined]");
        ASSERT_TRUE(r && r->is_object());
        EXPECT_EQ(show(string_regexp_get(act, *r, "l")), "a");
        EXPECT_EQ(show(string_regexp_get(act, *r, "d")), "");

        // A pattern the engine refuses never matches and never throws.
        Value broken = regexp(act, "(a");
        Value text[] = {s8(act, "(a")};
        // Asks twice, so that the second round meets a RegExp whose pattern has already been
        // refused once.
        for (int i = 0; i < 2; ++i) {
            EXPECT_EQ(show(call(act, broken, "exec", text)), "null");
            EXPECT_EQ(show(call(act, broken, "test", text)), "false");
        }
        EXPECT_EQ(show(call(act, text[0], "search", std::vector<Value>{broken})), "-1");
    });
}

// Offsets over subjects with pairs, lone surrogates and Latin-1 units, as
// node reports them in UTF-16 units. The patterns match the same units in
// both dialects (no '.' or class that could take one half of a pair).
TEST_F(StringRegExpTest, OffsetsAgreeWithNodeOverAstralAndLoneSurrogateSubjects) {
    // One question put to both engines. The subject is kept as UTF-16 units because several hold
    // lone surrogates, which UTF-8 cannot express.
    struct Oracle {
        const char* pattern;
        const char* flags;
        std::u16string subject;
    };
    // Some literals are split in two because a hex escape takes in all hex digits that follow:
    // "\xD800ef" would be read as one number, so ef stands in a literal of its own. New subjects
    // with a letter from a to f or a digit after such an escape need the same split.
    const std::vector<Oracle> cases = {
        {"y", "", u"x\U0001F600y"},
        {"\\uD83D\\uDE00", "", u"x\U0001F600y"},
        {"(y)(z)?", "g", u"\U0001F600y\U0001F601yz\U0001F602"},
        {"[a-z]+", "g",
         u"ab\U0001F600cd\xD800"
         u"ef\xDC00gh"},
        {"(\\d+)-(\\d+)", "g", u"\u00E912-3\U0001F6004-56\u00FF7-8"},
        {"\\b\\w", "g", u"\U00010000word \u0100 two\xD800three"},
        {"e", "gi", u"\u00C9E\U0001F600e\u00E9E"},
        {"(?:)", "g",
         u"a\xDBFF"
         u"b\xDC00"},
        {"^|$", "gm", u"\U0001F600\n\u00E9\nz"},
        {"(a)|(b)", "g", u"\U0001F600b\u00E0a"},
    };
    // node's side.
    std::string dir = ::testing::TempDir() + "/vindle_regexp_node_" + std::to_string(::getpid());
    // The process id in the name keeps test processes that run at the same time from overwriting
    // each other's files.
    std::string cases_path = dir + ".json";
    std::string script_path = dir + ".js";
    {
        // Both streams live in this block, so they are flushed and closed at its end, before node
        // is started on the files.
        std::ofstream out(cases_path);
        out << "[";
        for (size_t i = 0; i < cases.size(); ++i) {
            out << (i ? "," : "") << "{\"p\":\"";
            // Only the backslash needs escaping for JSON, as no pattern in the table holds a quote
            // or a control character.
            for (char c : std::string(cases[i].pattern)) out << (c == '\\' ? "\\\\" : std::string(1, c));
            out << "\",\"f\":\"" << cases[i].flags << "\",\"u\":[";
            // Written as numbers and put together again by the script, since a lone surrogate
            // would not survive being encoded in the file.
            for (size_t j = 0; j < cases[i].subject.size(); ++j)
                out << (j ? "," : "") << static_cast<unsigned>(cases[i].subject[j]);
            out << "]}";
        }
        out << "]";
        std::ofstream js(script_path);
        // Prints for each match its range, then its groups' ranges or _, with bars between
        // matches. (y)(z)? over U+1F600 y U+1F601 yz U+1F602 gives "2-3 2-3 _ | 5-7 5-6 6-7". g is
        // added so that exec walks by lastIndex; a case without it stops after one match. Group
        // ranges need the d flag, so a second RegExp repeats the search at the match. After an
        // empty match lastIndex is moved by hand, or the loop would not end.
        js << R"(const cases = JSON.parse(require('fs').readFileSync(process.argv[2], 'utf8'));
for (const c of cases) {
  const s = String.fromCharCode(...c.u);
  const re = new RegExp(c.p, c.f.includes('g') ? c.f : c.f + 'g');
  const parts = [];
  for (let m; (m = re.exec(s)) !== null;) {
    let t = m.index + '-' + (m.index + m[0].length);
    if (m.indices === undefined) {
      const d = new RegExp(c.p, re.flags + 'd');
      d.lastIndex = m.index;
      const md = d.exec(s);
      for (let g = 1; g < md.length; ++g) t += md.indices[g] ? ' ' + md.indices[g][0] + '-' + md.indices[g][1] : ' _';
    }
    parts.push(t);
    if (m[0].length === 0) re.lastIndex++;
    if (!c.f.includes('g')) break;
  }
  console.log(parts.join(' | '));
}
)";
    }
    const NodeRun node_run = run_node(script_path, cases_path);
    // A machine without node skips the comparison rather than failing it.
    if (!node_run.ran)
        GTEST_SKIP() << "node did not run: " << (node_run.lines.empty() ? "" : node_run.lines[0]);
    const std::vector<std::string>& node = node_run.lines;
    ASSERT_EQ(node.size(), cases.size());
    run([&](Activation& act) {
        for (size_t i = 0; i < cases.size(); ++i) {
            const auto& c = cases[i];
            std::string flags = c.flags;
            // Does the same as the script, so that both sides build their RegExp with the same
            // flags. Whether to stop after one match is decided by the flags of the case.
            if (flags.find('g') == std::string::npos) flags += "g";
            Value re = regexp(act, c.pattern, flags);
            Value subject[] = {s16(act, c.subject)};
            auto* data = re.as_object().as<RegExpObjectData>();
            ASSERT_TRUE(data);
            std::vector<std::string> parts;
            for (;;) {
                std::optional<Utf16Match> m;
                {
                    auto r = data->regexp_mut(act.gc());
                    if (r->last_index() < 0) break;
                    auto found = RegExp::find_utf16_match(act, *r, subject[0].as_string(),
                                                          static_cast<size_t>(r->last_index()));
                    ASSERT_TRUE(found);
                    m = *found;
                    // Moves on as the script does: to the end of the match, or one unit past an
                    // empty one so that it is not found again. Once the start lies beyond the
                    // subject the search finds nothing, which ends the loop.
                    if (m)
                        r->set_last_index(static_cast<int32_t>(
                            m->range.end == m->range.start ? m->range.end + 1 : m->range.end));
                }
                if (!m) break;
                // The text has to match the script's to the character, the leading space and the _
                // of a missing group included, because the two lines are compared as strings.
                std::string t = fmt::format("{}-{}", m->range.start, m->range.end);
                for (const auto& g : m->groups) t += g ? fmt::format(" {}-{}", g->start, g->end) : " _";
                parts.push_back(t);
                // exec gives the same offsets through the script path.
                if (std::string(c.flags).find('g') == std::string::npos) break;
            }
            std::string ours;
            for (size_t j = 0; j < parts.size(); ++j) ours += (j ? " | " : "") + parts[j];
            EXPECT_EQ(ours, node[i]) << "/" << c.pattern << "/" << c.flags << " case " << i;
        }
    });
}

// Global replaces over subjects mixing ASCII, two- and three-byte characters
// (in their UTF-8 form) and surrogate pairs, with matches at the start and the
// end, empty matches and the $ forms, as node's String.prototype.replace gives
// them. Subjects of Latin-1 units are replaced both as 8-bit and as 16-bit
// strings (the engine reads the two differently). The patterns stay within
// what both dialects read alike (no '.' or negated class that could take one
// half of a pair). A search steps over a pair as one character, as node does
// only in its unicode mode: the empty-match cases over pairs ask node in that
// mode (elsewhere it would also find the empty string between the halves).
TEST_F(StringRegExpTest, GlobalReplacesOverMixedWidthsAgreeWithNode) {
    struct Replace {
        const char* pattern;  // Latin-1
        const char* flags;
        std::u16string subject;
        std::u16string replacement;
        // Adds the u flag to node's RegExp alone; ours is built with the flags as they stand in
        // the case.
        bool node_by_code_points = false;
    };
    const std::u16string mixed =
        u"Gr\u00FC\u00DFe, \u4E16\u754C! na\u00EFve caf\u00E9 \U0001F600 stra\u00DFe";
    const std::vector<Replace> cases = {
        {"[a-z\xE9\xFC\xDF]+", "g", mixed, u"X"},
        {"[a-z\xE9\xFC\xDF]+", "g", mixed, u"<$&>"},
        {"[a-z\xE9\xFC\xDF]+", "", mixed, u"<$&>"},
        {"(\\w)(\\w*)", "g", mixed, u"$2$1"},
        {"x*", "g", u"\u00E9\U0001F600\u4E16a\U0001F601", u"-", true},
        {"\\w*", "g", u"\u00E9ab\U0001F600cd", u"<$&>", true},
        {"^\\w+|\\w+$", "g", u"ab\u00E9\U0001F600cd", u"<$&>"},
        {"^|$", "g", u"\U0001F600\u00E9\U0001F601", u"|"},
        {"\\uD83D\\uDE00", "g", u"\U0001F600a\U0001F600\U0001F601\U0001F600", u"$&$&"},
        {"\\uD83D\\uDE00|\\u00E9", "g", u"\u00E9\U0001F600\u00E9", u"[$&]"},
        {"(?:)", "g",
         u"a\xDBFF"
         u"b\xDC00\U0001F600",
         u"|", true},
        {"caf\xE9", "gi", u"CAF\u00C9 caf\u00E9 \U0001F600caf\u00C9", u"$&!"},
        {"(?<=\xE9)\\w", "g", u"\u00E9b\U0001F600c\u00E9d", u"[$&]"},
        {"(?<=\\uD83D\\uDE00)\\w|\\w(?=\\u4E16)", "g", u"a\u4E16\U0001F600b\U0001F600", u"<$&>"},
        {"([\xE9"
         "b])\\1",
         "g", u"\u00E9\u00E9bb\U0001F600\u00E9b", u"<$1>"},
        {"\\u754C", "", u"\u4E16\u754C\U0001F600", u"[$`|$']"},
        {"[\\u4E00-\\u9FFF]+", "g", u"\U0001F600\u4E16\u754C\u00E9\u4E16", u"$&$&"},
        {"(\\d+)(\xE9)?", "g", u"12\u00E9\U0001F6003\u00E94", u"($2$1)"},
        {"\\b\\w", "g", u"\u00E9word \u0100two\U0001F600three", u"^$&"},
        {"[\xE0-\xFF]+", "g", u"caf\u00E9 na\u00EFve \u00FCber\u00FF", u"($&)"},
        {"(a)|(\xE9)", "g", u"\u00E9a\u00E0\u00E9", u"[$1|$2]"},
        {"\xE9$", "g", u"ab\u00E9", u"E"},
    };
    std::string dir = ::testing::TempDir() + "/vindle_replace_node_" + std::to_string(::getpid());
    std::string cases_path = dir + ".json";
    std::string script_path = dir + ".js";
    {
        // Writes a text as a list of unit values and serves both the char patterns and the
        // char16_t texts. Going through the unsigned type matters for char, which may be signed:
        // \xE9 would otherwise be written as a huge number and not as 233.
        auto units = [](std::ofstream& out, auto&& text) {
            out << "[";
            bool first = true;
            for (auto c : text) {
                out << (first ? "" : ",")
                    << static_cast<unsigned>(static_cast<std::make_unsigned_t<decltype(c)>>(c));
                first = false;
            }
            out << "]";
        };
        std::ofstream out(cases_path);
        out << "[";
        for (size_t i = 0; i < cases.size(); ++i) {
            out << (i ? "," : "") << "{\"p\":";
            units(out, std::string_view(cases[i].pattern));
            out << ",\"f\":\"" << cases[i].flags << (cases[i].node_by_code_points ? "u" : "") << "\",\"s\":";
            units(out, cases[i].subject);
            out << ",\"r\":";
            units(out, cases[i].replacement);
            out << "}";
        }
        out << "]";
        std::ofstream js(script_path);
        // Builds pattern, subject and replacement from their units, and prints the result with
        // everything outside printable ASCII escaped. This is the form show gives, so results can
        // be compared as text, and a line feed in one could not break the rule of one line per
        // case.
        js << R"(const cases = JSON.parse(require('fs').readFileSync(process.argv[2], 'utf8'));
const text = (u) => String.fromCharCode(...u);
const show = (s) => {
  let o = '';
  for (let i = 0; i < s.length; ++i) {
    const u = s.charCodeAt(i);
    o += u >= 0x20 && u < 0x7f ? s[i] : '\\u' + u.toString(16).toUpperCase().padStart(4, '0');
  }
  return o;
};
for (const c of cases) console.log(show(text(c.s).replace(new RegExp(text(c.p), c.f), text(c.r))));
)";
    }
    const NodeRun node_run = run_node(script_path, cases_path);
    if (!node_run.ran)
        GTEST_SKIP() << "node did not run: " << (node_run.lines.empty() ? "" : node_run.lines[0]);
    const std::vector<std::string>& node = node_run.lines;
    ASSERT_EQ(node.size(), cases.size());
    run([&](Activation& act) {
        for (size_t i = 0; i < cases.size(); ++i) {
            const auto& c = cases[i];
            // The 16-bit subject comes first, and a second one of the same units in eight bits is
            // added where they allow it. show does not tell the widths apart, so both are held to
            // the same line from node.
            std::vector<Value> subjects = {s16(act, c.subject)};
            ASSERT_TRUE(subjects[0].as_string().as_wstr().is_wide());
            if (std::all_of(c.subject.begin(), c.subject.end(), [](char16_t u) { return u <= 0xFF; })) {
                // Narrows each unit to a byte, which the check above has shown to lose nothing.
                // The assertion below makes sure that the string really is 8-bit; otherwise the
                // same path would be tested twice.
                std::string latin1(c.subject.begin(), c.subject.end());
                subjects.push_back(s8(act, latin1));
                ASSERT_FALSE(subjects[1].as_string().as_wstr().is_wide());
            }
            for (const Value& subject : subjects) {
                // A fresh RegExp for each, so that no search state carries over.
                Value re = regexp(act, c.pattern, c.flags);
                auto r = call(act, subject, "replace", std::vector<Value>{re, s16(act, c.replacement)});
                EXPECT_EQ(show(r), node[i])
                    << "/" << c.pattern << "/" << c.flags << " case " << i
                    << (subject.as_string().as_wstr().is_wide() ? " (16-bit)" : " (8-bit)");
            }
        }
    });
}

TEST_F(StringRegExpTest, CachedTextConvertsOncePerSubjectAndKeepsItsCursorForward) {
    run([&](Activation& act) {
        Value ascii = s8(act, "plain ascii");
        CachedText borrowed(ascii.as_string());
        // Compares addresses: the text handed to the engine must be the string's own buffer. This
        // is possible because ASCII reads the same in both encodings.
        EXPECT_EQ(borrowed.text().data(), ascii.as_string().as_wstr().data())
            << "an all-ASCII 8-bit subject is not copied";
        EXPECT_EQ(borrowed.ascii_prefix(), ascii.as_string().len());

        Value latin = s8(act,
                         "ab\xE9"
                         "cd");
        // The letter E9 takes one unit but two bytes, C3 A9. The cursor starts at the end of the
        // ASCII prefix, at 2 in both counts, and one step over the letter takes it to byte 4 and
        // unit 3. From there on the two counts differ.
        CachedText copy(latin.as_string());
        EXPECT_EQ(copy.text(),
                  "ab\xC3\xA9"
                  "cd");
        EXPECT_EQ(copy.ascii_prefix(), 2u);
        EXPECT_EQ(copy.utf8_pos(), 2u);
        ASSERT_TRUE(copy.advance());
        EXPECT_EQ(copy.utf8_pos(), 4u);
        EXPECT_EQ(copy.utf16_pos(), 3u);

        Value wide = s16(act, u"\U0001F600\xD800");
        // One step covers one character: the pair takes two units and four bytes, and the lone
        // surrogate one unit and the three bytes EF BF BD. The replacement character thus still
        // counts as a single unit, which keeps later offsets right. At the end advance gives
        // false.
        CachedText w(wide.as_string());
        EXPECT_EQ(w.ascii_prefix(), 0u);
        EXPECT_EQ(w.text(), "\xF0\x9F\x98\x80\xEF\xBF\xBD") << "a lone surrogate becomes U+FFFD";
        ASSERT_TRUE(w.advance());
        EXPECT_EQ(w.utf16_pos(), 2u);
        ASSERT_TRUE(w.advance());
        EXPECT_EQ(w.utf16_pos(), 3u);
        EXPECT_FALSE(w.advance());

        // Same buffer and length: the same subject; a substring of it is not.
        EXPECT_TRUE(w.is_for(wide.as_string()));
        // Begins at the same unit as the whole string and is one unit shorter, so a check of the
        // start alone would mistake it for the cached subject.
        AvmString part = act.strings().substring(wide.as_string(), 0, 2);
        EXPECT_FALSE(w.is_for(part));

        // A start inside a pair moves to the end of its character.
        Value re = regexp(act, "(?:)");
        auto* data = re.as_object().as<RegExpObjectData>();
        auto r = data->regexp_mut(act.gc());
        Value pair = s16(act, u"\U0001F600z");
        // Unit 1 lies between the halves of the pair. An empty pattern matches wherever the search
        // begins, so the start of the match, 2, tells where that was.
        auto m = RegExp::find_utf16_match(act, *r, pair.as_string(), 1);
        ASSERT_TRUE(m && *m);
        EXPECT_EQ((*m)->range.start, 2u);
        // The subject has three units, so an empty match at 3 would be possible; 4 is the first
        // start that must find nothing.
        auto past = RegExp::find_utf16_match(act, *r, pair.as_string(), 4);
        ASSERT_TRUE(past);
        EXPECT_FALSE(*past) << "a start beyond the subject finds nothing";
    });
}

// The searches of a global walk map every byte offset back to units in one
// forward pass, counting whole words of the UTF-8 text where they can. Runs of
// one- to four-byte characters, long and short, lone surrogates and subjects
// that end within a word's reach: each match is where the units say it is.
TEST_F(StringRegExpTest, GlobalSearchOffsetsOverMixedWidthsAreTheUnits) {
    // Nine two-byte letters in a row and a run of five pairs make stretches longer than eight
    // bytes of one width. The text of ASCII words changes width only near its end, and the last
    // two subjects are a few bytes long in all.
    const std::u16string subjects[] = {
        u"ab \u00E9\u00E9\u00E9\u00E9\u00E9\u00E9\u00E9\u00E9\u00E9 \u4E16\u754C\U0001F600x "
        u"\U0001F600\U0001F600\U0001F600\U0001F600\U0001F600 z",
        u"\xD800 lone\xDC00 x\U0001F600y \xDBFF\xDBFF",
        u"caf\u00E9 na\u00EFve stra\u00DFe Gr\u00FC\u00DF"
        u"e \u4E16\u754C\u4E16\u754C\u4E16\u754C\u4E16\u754C \U0001F600",
        u"plain ascii words long enough to fill whole words first then \u00E9 \u00E9\u00E9",
        u"\U0001F600",
        u"a \u4E16",
    };
    run([&](Activation& act) {
        for (const auto& subject : subjects) {
            // Expected from the units: the runs between spaces, and every
            // character (a surrogate pair is one, a lone surrogate one).
            std::vector<Utf16Range> words, chars;
            for (size_t i = 0; i < subject.size();) {
                if (subject[i] == u' ') {
                    ++i;
                    continue;
                }
                size_t j = i;
                while (j < subject.size() && subject[j] != u' ') ++j;
                words.push_back({i, j});
                i = j;
            }
            for (size_t i = 0; i < subject.size();) {
                // A high surrogate makes a pair only with a low one right after it. In the second
                // subject the two DBFF in a row therefore count as two characters of one unit
                // each.
                const bool pair = subject[i] >= 0xD800 && subject[i] <= 0xDBFF && i + 1 < subject.size() &&
                                  subject[i + 1] >= 0xDC00 && subject[i + 1] <= 0xDFFF;
                chars.push_back({i, i + (pair ? 2 : 1)});
                i += pair ? 2 : 1;
            }
            // The first pattern takes the runs between spaces, the second each character in turn;
            // s lets the point match line ends too. Between them the offsets are asked for in long
            // and in short steps.
            const struct {
                const char* pattern;
                const char* flags;
                const std::vector<Utf16Range>& expected;
            } searches[] = {{"[^ ]+", "g", words}, {".", "gs", chars}};
            Value str = s16(act, subject);
            for (const auto& search : searches) {
                Value re = regexp(act, search.pattern, search.flags);
                auto r = re.as_object().as<RegExpObjectData>()->regexp_mut(act.gc());
                std::vector<Utf16Range> found;
                // The start is kept here and passed in, so lastIndex plays no part. Neither
                // pattern can match an empty text, so the end of a match is beyond its start and
                // the loop comes to its end without a special step.
                size_t from = 0;
                for (;;) {
                    auto m = RegExp::find_utf16_match(act, *r, str.as_string(), from);
                    ASSERT_TRUE(m);
                    if (!*m) break;
                    found.push_back((*m)->range);
                    from = (*m)->range.end;
                }
                // Asserted, as the loop below indexes both lists by the same k.
                ASSERT_EQ(found.size(), search.expected.size())
                    << search.pattern << " case " << &subject - subjects;
                for (size_t k = 0; k < found.size(); ++k) {
                    EXPECT_EQ(found[k].start, search.expected[k].start)
                        << search.pattern << " case " << &subject - subjects << " match " << k;
                    EXPECT_EQ(found[k].end, search.expected[k].end)
                        << search.pattern << " case " << &subject - subjects << " match " << k;
                }
            }
        }
    });
}

TEST_F(StringRegExpTest, RunawaySearchesEndAsTheTimeLimitDoes) {
    run([&](Activation& act) {
        // A global replace reads the script clock between its searches.
        act.avm2().max_execution_duration = std::chrono::steady_clock::duration::zero();
        act.avm2().time_limit_hit = false;
        // With a limit of zero the first reading of the clock already counts as an overrun, so
        // three short matches are enough to raise 1502, and the test needs no waiting.
        auto r =
            call(act, s8(act, "aaa"), "replace", std::vector<Value>{regexp(act, "a", "g"), s8(act, "b")});
        EXPECT_EQ(show(r), "#1502");
        EXPECT_TRUE(act.avm2().time_limit_hit);
        // The limit is still zero: split and a global match must read the clock in their loops as
        // well.
        EXPECT_EQ(show(call(act, s8(act, "a,b"), "split", std::vector<Value>{regexp(act, ",")})), "#1502");
        EXPECT_EQ(show(call(act, s8(act, "abab"), "match", std::vector<Value>{regexp(act, "b", "g")})),
                  "#1502");
        EXPECT_EQ(
            show(call(act, s8(act, "ab"), "replace", std::vector<Value>{regexp(act, "c", "g"), s8(act, "")})),
            "ab")
            << "a search that finds nothing reads no clock";
        // Puts back a limit that will not run out here, and clears the mark of the overrun, so
        // that the next 1502 can come only from the engine's step budget.
        act.avm2().max_execution_duration = std::chrono::seconds(15);
        act.avm2().time_limit_hit = false;

        // A search that exhausts the engine's limits is the same overrun.
        set_regexp_step_budget(10'000);
        // Forty letters can be cut into pieces of one and two in 165,580,141 ways, and with no c
        // in the subject none of them leads to a match. An engine that tries them one after
        // another goes far beyond the 10,000 steps allowed.
        auto runaway =
            call(act, regexp(act, "(a|aa)*c"), "test", std::vector<Value>{s8(act, std::string(40, 'a'))});
        EXPECT_EQ(show(runaway), "#1502");
        // The budget is set by a free function that takes no Activation, so it does not belong to
        // this test's runtime. Left in place it would go on to limit the searches of later tests.
        set_regexp_step_budget(std::nullopt);
        act.avm2().time_limit_hit = false;
        // The same pattern with a subject that does match, to show that it was the number of steps
        // that failed above, not the pattern, and that searches work again after an overrun.
        EXPECT_EQ(show(call(act, regexp(act, "(a|aa)*c"), "test", std::vector<Value>{s8(act, "aaac")})),
                  "true");
    });
}

#endif

}  // namespace
}  // namespace vindle::avm2
