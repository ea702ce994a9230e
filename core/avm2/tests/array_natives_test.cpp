// Array's natives called as the call path calls them (declared parameters
// already coerced) on arrays of the test runtime.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <fstream>
#include <limits>
#include <sstream>
#include <string>
#include <vector>

#include "core/avm2/avm2.hpp"
#include "core/avm2/exec.hpp"
#include "core/avm2/globals/array.hpp"
#include "core/avm2/globals/natives.gen.h"
#include "core/avm2/method.hpp"
#include "core/avm2/object/array_object.hpp"
#include "core/avm2/object/class_object.hpp"
#include "core/avm2/object/error_object.hpp"
#include "core/avm2/object/function_object.hpp"
#include "core/avm2/object/script_object.hpp"
#include "core/avm2/property_access.hpp"
#include "core/avm2/scope.hpp"
#include "tests/tools/avm2run/runtime.hpp"

namespace vindle::avm2 {
namespace {

namespace ga = globals::array;
using common::AvmString;

// GoogleTest builds a new fixture for each test, so each one starts with its own Runtime. Several
// tests put index names such as "1" on Array's prototype, and a Runtime shared between tests would
// let those names answer for the holes of later ones.
class ArrayNatives : public ::testing::Test {
protected:
    // A fatal failure in SetUp makes GoogleTest skip the test body, so the tests can use rt
    // without checking it again.
    void SetUp() override { ASSERT_TRUE(rt.ok()) << rt.bootstrap_error(); }
    avm2run::Runtime rt;
};

// The view carries its own length, so a text with NUL units inside passes whole when the caller
// builds the view with a length. A plain char pointer ends at its first NUL.
AvmString str(Activation& act, std::string_view s) { return AvmString::new_utf8(act.gc(), s); }
Value sv(Activation& act, std::string_view s) { return Value::string(str(act, s)); }
// Dereferences the result without a check, so the object handed in must be a class, as the system
// classes are.
ClassObject system_class(Object o) { return *ClassObject::from_object(o); }

TEST_F(ArrayNatives, HolesReadThroughThePrototypeOrAreUndefined) {
    rt.run([&](Activation& act) {
        // Only index 1 gets a value on the prototype while the array has holes at 0 and 1, so one
        // array shows both outcomes: "from the prototype" for 1 and undefined for 0.
        Object array_proto = system_class(act.avm2().system.array)->prototype();
        ASSERT_TRUE(array_proto.set_dynamic_property(str(act, "1"), sv(act, "from the prototype"), act));
        ArrayStorage storage;
        ASSERT_TRUE(storage.push_hole());
        ASSERT_TRUE(storage.push_hole());
        Object array = array_from_storage(act, std::move(storage));
        auto one = ga::resolve_array_hole(act, array, 1);
        ASSERT_TRUE(one);
        EXPECT_EQ(one->as_string().to_utf8(), "from the prototype");
        auto zero = ga::resolve_array_hole(act, array, 0);
        ASSERT_TRUE(zero);
        EXPECT_TRUE(zero->is_undefined());
        // Beyond the length the prototype answers too.
        ASSERT_TRUE(array_proto.set_dynamic_property(str(act, "7"), Value::integer(7), act));
        auto seven = ga::resolve_array_hole(act, array, 7);
        ASSERT_TRUE(seven);
        EXPECT_EQ(seven->as_integer(), 7);

        // Without a prototype every hole is undefined.
        auto parts = script_object::instance_parts(system_class(act.avm2().system.array));
        ArrayStorage holes;
        ASSERT_TRUE(holes.push_hole());
        ASSERT_TRUE(holes.push_hole());
        // The object is allocated by hand with Array's instance class and vtable but an empty
        // Object as its prototype. Array's prototype still holds "1" from above, so an undefined
        // answer for index 1 shows that the lookup follows the object's own prototype and not its
        // class.
        Object bare(act.gc().alloc<ArrayObjectData>(parts.cls, Object(), parts.vtable, std::move(holes)));
        auto r = ga::resolve_array_hole(act, bare, 1);
        ASSERT_TRUE(r);
        EXPECT_TRUE(r->is_undefined());
    });
}

// ---- Sorting against the python3 model ----------------------------------

std::vector<std::string> g_calls;

// Compares two ints by their tens (so that 41 and 47 are equal) and logs the call.
Result<Value> tens_compare(Activation&, Value, std::span<const Value> args) {
    // Both arguments are read as ints with no check of their kind, so the function suits only
    // lists whose defined elements are ints.
    const int32_t a = args[0].as_integer();
    const int32_t b = args[1].as_integer();
    g_calls.push_back("call " + std::to_string(a) + " " + std::to_string(b));
    // The two comparisons give -1, 0 or 1 without a subtraction. For 41 and 47 the tens are 4 and
    // 4, so the result is 0 - 0 = 0; for 12 and 47 they are 1 and 4, so it is 0 - 1 = -1.
    return Value::integer((a / 10 > b / 10) - (a / 10 < b / 10));
}

// A function over a native taking `params` arguments.
Object native_function(Activation& act, NativeMethodImpl fn, size_t params = 2) {
    // The method record is filled in by hand instead of being loaded from a program: it is marked
    // as native and as already bound, and its signature gets `params` default entries. The
    // function made from it has a new scope chain over the current domain and an empty Object as
    // its last argument.
    auto m = act.gc().alloc<MethodData>();
    m->is_native = true;
    m->native = fn;
    m->signature.resize(params);
    m->bound = true;
    m->lenient_arity = true;
    return FunctionObject::from_method(act, Method(m), ScopeChain::new_(act.domain()), std::nullopt,
                                       Object());
}

// Hands the cases to the python3 model through a temporary file and returns what it prints, one
// entry a line. If the process cannot be started the result is empty, and it is empty too if the
// script prints nothing, so callers assert that there are lines before they compare.
std::vector<std::string> run_model(const std::string& cases) {
    // The process id keeps test processes that run at the same time from writing over each other's
    // file.
    std::string path = ::testing::TempDir() + "/vindle_sort_model_" + std::to_string(::getpid()) + ".txt";
    {
        // The stream lives in its own block so that it is flushed and closed before the python
        // process opens the file. Without the block the child could read a file that is still
        // partly in the buffer.
        std::ofstream out(path);
        out << cases;
    }
    std::string cmd = "python3 " + std::string(VINDLE_SOURCE_DIR) + "/core/avm2/tests/sort_model.py " + path;
    std::vector<std::string> lines;
    FILE* p = popen(cmd.c_str(), "r");
    if (!p) return lines;
    // A longer line would arrive in pieces and be stored as several entries. The longest order
    // line, for 513 elements, takes 5 + 10*2 + 90*3 + 413*4 = 1947 characters and fits. A list of
    // 1000 would need 3895 and still fit, one of 1100 would not, so the buffer has to grow with
    // the lists.
    char line[4096];
    while (fgets(line, sizeof line, p)) {
        std::string l(line);
        while (!l.empty() && l.back() == '\n') l.pop_back();
        lines.push_back(l);
    }
    pclose(p);
    std::remove(path.c_str());
    return lines;
}

Value array_of(Activation& act, const std::vector<std::optional<int32_t>>& values) {
    ArrayStorage s;
    // Undefined is a hole: the sort reads it as undefined and writes a hole back.
    for (const auto& v : values) EXPECT_TRUE(v ? s.push(Value::integer(*v)) : s.push_hole());
    return Value::object(array_from_storage(act, std::move(s)));
}

// A hole and a stored undefined both come out as undefined here, since get gives nothing for a
// hole. Tests that must tell them apart ask the storage itself. The value has to be an array: the
// cast is dereferenced without a check.
std::vector<Value> elements(const Value& array) {
    std::vector<Value> out;
    auto s = array.as_object().as<ArrayObjectData>()->storage();
    for (size_t i = 0; i < s->length(); ++i) out.push_back(s->get(i).value_or(Value::undefined()));
    return out;
}

using ModelCases = std::vector<std::pair<uint32_t, std::vector<std::optional<int32_t>>>>;

// Lists of every length from 0 to 40 and a few long ones, values 0 to 99 with
// some undefined, ascending and descending.
ModelCases model_cases() {
    ModelCases cases;
    // The fixed seed gives the same lists on every run, so a failing line number can be
    // reproduced. One sequence runs through all the cases, which means that adding a length
    // changes the values of those after it.
    uint32_t seed = 12345;
    auto next = [&] {
        // The arithmetic is unsigned, so it wraps modulo 2^32 without undefined behavior. The
        // result is taken from bits 16 to 30 because the low bits of such a generator repeat after
        // short periods.
        seed = seed * 1103515245u + 12345u;
        return (seed >> 16) & 0x7FFF;
    };
    // The lengths are 0 to 25, then 31, 32, 33, 40, 97, 200 and 513. Each is made once for options
    // 0 and once for options 2, with different values, which gives 66 cases before the three added
    // at the end.
    for (uint32_t n : {0u,  1u,  2u,  3u,  4u,  5u,  6u,  7u,  8u,  9u,  10u, 11u, 12u, 13u, 14u,  15u, 16u,
                       17u, 18u, 19u, 20u, 21u, 22u, 23u, 24u, 25u, 31u, 32u, 33u, 40u, 97u, 200u, 513u}) {
        for (uint32_t options : {0u, 2u}) {
            std::vector<std::optional<int32_t>> values;
            for (uint32_t i = 0; i < n; ++i) {
                uint32_t r = next();
                // About one value in 13 is undefined. With r = 26 the remainder is 0 and the
                // element is undefined; with r = 127 the remainder is 10 and the element is 127 %
                // 100 = 27. Values under 100 in the long lists make many share their tens, so the
                // order among equals is put to the test.
                values.push_back(r % 13 == 0 ? std::nullopt
                                             : std::optional<int32_t>(static_cast<int32_t>(r % 100)));
            }
            cases.emplace_back(options, values);
        }
    }
    // Already sorted, reversed and all equal: the pivot choice shows.
    std::vector<std::optional<int32_t>> sorted, reversed, equal;
    // The three lists have 60 elements each: 0, 3, up to 177; then 180, 177, down to 3; then 55
    // throughout, where each comparison answers 0.
    for (int32_t i = 0; i < 60; ++i) {
        sorted.push_back(i * 3);
        reversed.push_back(180 - i * 3);
        equal.push_back(55);
    }
    cases.emplace_back(0u, sorted);
    cases.emplace_back(0u, reversed);
    cases.emplace_back(0u, equal);
    return cases;
}

// The model's lines for the cases: each case's calls, then its order.
std::vector<std::string> model_lines(const ModelCases& cases) {
    // Each case becomes one line, the options first and then the values, with u for undefined:
    // options 2 with 41, undefined and 7 is "2 41 u 7", and an empty ascending list is just "0".
    // All cases go to a single python process, which saves starting one for each.
    std::string text;
    for (const auto& [options, values] : cases) {
        text += std::to_string(options);
        for (const auto& v : values) text += v ? " " + std::to_string(*v) : std::string(" u");
        text += "\n";
    }
    return run_model(text);
}

// The comparison function's calls (their order and number) and the order
// among equals equal the model's.
TEST_F(ArrayNatives, SortCallsTheComparisonFunctionInTheModelsSequence) {
    const ModelCases cases = model_cases();
    // The number of call lines differs from case to case, so the lines of all cases form one flat
    // list on both sides. The "order" line closes each case.
    std::vector<std::string> want = model_lines(cases);
    ASSERT_FALSE(want.empty()) << "the python3 model printed nothing";

    rt.run([&](Activation& act) {
        Object f = native_function(act, tens_compare);
        std::vector<std::string> got;
        for (const auto& [options, values] : cases) {
            // The second sort below calls the function too and adds to the log. Its entries are
            // dropped here at the next case, after those of the first sort have been copied.
            g_calls.clear();
            Value array = array_of(act, values);
            // The added 8 is RETURNINDEXEDARRAY: the sort answers with the original indexes in
            // sorted order and leaves the array alone. That is why the same array can be sorted
            // once more below from its unsorted state.
            Value args[] = {Value::object(f), Value::integer(static_cast<int32_t>(options | 8))};
            auto indices = globals::array::sort(act, array, args);
            ASSERT_TRUE(indices);
            got.insert(got.end(), g_calls.begin(), g_calls.end());
            std::string order = "order";
            for (const Value& i : elements(*indices)) order += " " + std::to_string(i.as_integer());
            got.push_back(order);

            // Without RETURNINDEXEDARRAY the same order is written back.
            Value write_args[] = {Value::object(f), Value::integer(static_cast<int32_t>(options))};
            auto sorted_array = globals::array::sort(act, array, write_args);
            ASSERT_TRUE(sorted_array);
            std::vector<Value> after = elements(array);
            std::vector<Value> order_values = elements(*indices);
            ASSERT_EQ(after.size(), values.size());
            for (size_t k = 0; k < after.size(); ++k) {
                // The indexes from the first sort say which original element belongs at each
                // place. With values 41, 12, 47 and indexes 1, 0, 2 the array must now read 12,
                // 41, 47.
                const auto& src = values[static_cast<size_t>(order_values[k].as_integer())];
                if (!src) {
                    EXPECT_TRUE(after[k].is_undefined());
                    // elements() has already turned holes into undefined, so only the storage can
                    // show that nothing was stored at this place.
                    EXPECT_FALSE(array.as_object().as<ArrayObjectData>()->storage()->get(k))
                        << "an undefined element is written back as a hole";
                } else {
                    EXPECT_EQ(after[k].as_integer(), *src);
                }
            }
        }
        // The sizes are compared first so that the loop cannot index past the end of `want`. The
        // loop stops at the first different line, because the lines after it would mostly differ
        // only as a consequence.
        ASSERT_EQ(got.size(), want.size());
        for (size_t i = 0; i < got.size(); ++i) ASSERT_EQ(got[i], want[i]) << "line " << i;
    });
}

// Comparison functions in bytecode, methods of one script (so that each is a
// method closure over the global object): the same body logs its two
// arguments into `calls`, logs "stale" when its scratch register (past every
// parameter) still holds what the last call left there, and gives the
// difference of the arguments' tens. `tens_int` takes ints, `tens_number`
// Numbers (the ints given are converted), `tens_default` a third parameter
// with a default, which it checks; `nested` first calls `sorter` (a native
// that sorts another array with `plain`);
// `thrower` counts its calls in `count` and throws "stop" at the 25th.
std::string comparison_program() {
    // Builds one comparison method around a shared body. The text in `before` goes in after the
    // scope is pushed, so it can use getlex, and ahead of the check for stale registers, so that
    // what it runs, such as a whole nested sort, is covered by that check.
    auto tens_body = [](const std::string& name, const std::string& before) {
        // Register 0 is the receiver, 1 to 3 can hold parameters and 4 is the scratch one. It must
        // read undefined on entry and is then set to true, so a register file reused without
        // clearing shows at the next call. Each value is logged by writing at the array's current
        // length, which appends it. The result is the difference of the truncated tens: 47 / 10 is
        // 4.7 and becomes 4, 12 gives 1, so 47 against 12 answers 3.
        return ".body " + name + R"( locals=5
    getlocal_0
    pushscope
)" + before + R"(
    getlocal 4
    pushundefined
    strictequals
    iftrue fresh
    getlex calls
    dup
    getproperty length
    pushstring "stale"
    setproperty index
fresh:
    pushtrue
    setlocal 4
    getlex calls
    dup
    getproperty length
    getlocal_1
    setproperty index
    getlex calls
    dup
    getproperty length
    getlocal_2
    setproperty index
    getlocal_1
    pushbyte 10
    divide
    convert_i
    getlocal_2
    pushbyte 10
    divide
    convert_i
    subtract
    returnvalue
.end
)";
    };
    // The sort passes two arguments, so the third parameter of tens_default must come from its
    // default, 7; anything else logs "no default" and breaks the match with the model. In
    // `thrower` the dup keeps a copy of the new count on the stack while the other is stored, and
    // ifne then compares that copy with 25. It throws at exactly 25, so calls from the 26th on
    // return the plain difference again.
    return R"(.ns public package ""
.mn calls qname public "calls"
.mn count qname public "count"
.mn length qname public "length"
.mn sorter qname public "sorter"
.nsset pubset (public)
.mn index multinamel pubset
.mn plain qname public "plain"
.mn int qname public "int"
.mn Number qname public "Number"
.mn tens_any qname public "tens_any"
.mn tens_int qname public "tens_int"
.mn tens_number qname public "tens_number"
.mn tens_default qname public "tens_default"
.mn nested qname public "nested"
.mn thrower qname public "thrower"
.int seven 7
.method sinit
.method m_any params=(#0 #0)
.method m_int params=(int int) return=int
.method m_number params=(Number Number)
.method m_default params=(#0 #0 #0) defaults=(int:seven)
.method m_nested params=(#0 #0)
.method m_plain params=(#0 #0)
.method m_thrower params=(#0 #0)
.script init=sinit
    trait slot calls id=0
    trait slot count id=0
    trait slot sorter id=0
    trait method tens_any method=m_any id=0
    trait method tens_int method=m_int id=0
    trait method tens_number method=m_number id=0
    trait method tens_default method=m_default id=0
    trait method nested method=m_nested id=0
    trait method plain method=m_plain id=0
    trait method thrower method=m_thrower id=0
.end
.body sinit
    getlocal_0
    pushscope
    returnvoid
.end
)" + tens_body("m_any", "") +
           tens_body("m_int", "") + tens_body("m_number", "") + tens_body("m_default", R"(
    getlocal_3
    pushbyte 7
    strictequals
    iftrue defaulted
    getlex calls
    dup
    getproperty length
    pushstring "no default"
    setproperty index
defaulted:)") +
           tens_body("m_nested", R"(
    getlex sorter
    getglobalscope
    call 0
    pop)") +
           R"(.body m_plain
    getlocal_1
    getlocal_2
    subtract
    returnvalue
.end
.body m_thrower
    getlocal_0
    pushscope
    getlex count
    increment_i
    dup
    findproperty count
    swap
    setproperty count
    pushbyte 25
    ifne go
    pushstring "stop"
    throw
go:
    getlocal_1
    getlocal_2
    subtract
    returnvalue
.end
)";
}

// The array and the function `sorter` sorts with, set by the test.
Value g_inner_array;
Value g_inner_compare;

Result<Value> sort_inner_array(Activation& act, Value, std::span<const Value>) {
    // Only the comparison function is passed, so the inner sort runs with no options and rewrites
    // g_inner_array in place.
    Value args[] = {g_inner_compare};
    return globals::array::sort(act, g_inner_array, args);
}

// Looks a name up in the public namespace of the root API version, which is where the test
// programs' public names are found from outside.
Multiname public_name(Activation& act, const char* name) {
    return Multiname::new_qname(act.avm2().namespaces.public_for(act.avm2().root_api_version),
                                common::AvmString(act.strings().intern_static(name)));
}

// Comparison functions in bytecode are called in the model's sequence too,
// whatever their parameters' types, each call with its own arguments and
// fresh registers, a sort inside a comparison included.
TEST_F(ArrayNatives, ScriptComparisonFunctionsAreCalledInTheModelsSequence) {
    const ModelCases cases = model_cases();
    std::vector<std::string> want = model_lines(cases);
    ASSERT_FALSE(want.empty()) << "the python3 model printed nothing";
    rt.run([&](Activation& act) {
        auto g = avm2run::Runtime::load_program(act, comparison_program());
        ASSERT_TRUE(g) << g.error();
        const Value global = Value::object(*g);
        auto plain = get_property(act, global, public_name(act, "plain"));
        ASSERT_TRUE(plain);
        g_inner_compare = *plain;
        // The slot `sorter` has to be filled before the loop reaches "nested", whose body fetches
        // and calls it at each comparison.
        ASSERT_TRUE(set_property(act, global, public_name(act, "sorter"),
                                 Value::object(native_function(act, sort_inner_array, 0))));
        for (const char* name : {"tens_any", "tens_int", "tens_number", "tens_default", "nested"}) {
            auto f = get_property(act, global, public_name(act, name));
            ASSERT_TRUE(f && f->is_object()) << name;
            std::vector<std::string> got;
            for (const auto& [options, values] : cases) {
                // A new log array for each case keeps the calls of one sort apart from those of
                // the next. The script finds it through the global slot, while the test keeps its
                // own handle to read it afterwards.
                Value calls = Value::object(array_from_storage(act, ArrayStorage()));
                ASSERT_TRUE(set_property(act, global, public_name(act, "calls"), calls));
                // The inner array is made anew in its unsorted order for each case, so the check
                // below can tell whether the nested sort ran in this case.
                Value inner = array_of(act, {5, 3, 9, 1});
                g_inner_array = inner;
                Value array = array_of(act, values);
                Value args[] = {*f, Value::integer(static_cast<int32_t>(options | 8))};
                auto indices = globals::array::sort(act, array, args);
                ASSERT_TRUE(indices) << name << ": " << indices.error().to_string(act);
                std::vector<Value> logged = elements(calls);
                // The log is flat: each call adds two values, and a marker such as "stale" adds a
                // single string. Values 41, 12, 47, 12 become "call 41 12" and "call 47 12". A
                // marker becomes a line of its own, which the model does not print, so it fails
                // the comparison with the name of the problem in the output.
                for (size_t i = 0; i < logged.size(); ++i) {
                    if (logged[i].is_string()) {
                        got.push_back(logged[i].as_string().to_utf8());
                        continue;
                    }
                    // A last value without a partner cannot form a call, and reading on would go
                    // past the end.
                    if (i + 1 == logged.size()) break;
                    got.push_back("call " + logged[i].to_display() + " " + logged[i + 1].to_display());
                    ++i;
                }
                std::string order = "order";
                for (const Value& i : elements(*indices)) order += " " + std::to_string(i.as_integer());
                got.push_back(order);
                if (std::string(name) == "nested") {
                    std::string inner_now;
                    for (const Value& v : elements(inner)) inner_now += v.to_display() + " ";
                    // A list with fewer than two elements to compare makes no calls, so the inner
                    // array must then still have its first order. One call is enough to leave it
                    // sorted.
                    EXPECT_EQ(inner_now, logged.empty() ? "5 3 9 1 " : "1 3 5 9 ")
                        << "the sort inside the comparison";
                }
            }
            ASSERT_EQ(got.size(), want.size()) << name;
            for (size_t i = 0; i < got.size(); ++i) ASSERT_EQ(got[i], want[i]) << name << ", line " << i;
        }
    });
}

// A comparison function that throws part way ends the sort with its error:
// the array keeps its order, the frames the calls took are all given back,
// and the next sort with the same function runs to its end.
TEST_F(ArrayNatives, AScriptComparisonThatThrowsPartWayEndsTheSortAndGivesBackItsFrames) {
    rt.run([&](Activation& act) {
        auto g = avm2run::Runtime::load_program(act, comparison_program());
        ASSERT_TRUE(g) << g.error();
        const Value global = Value::object(*g);
        auto f = get_property(act, global, public_name(act, "thrower"));
        ASSERT_TRUE(f && f->is_object());
        ASSERT_TRUE(set_property(act, global, public_name(act, "count"), Value::integer(0)));
        std::vector<std::optional<int32_t>> values;
        // 37 and 41 share no factor, so the list 0, 37, 33, 29 and so on holds each number from 0
        // to 40 once. The sorted array must therefore have i at place i, which the last loop
        // checks.
        for (int32_t i = 0; i < 41; ++i) values.push_back((i * 37) % 41);
        Value array = array_of(act, values);
        Avm2& avm2 = act.avm2();
        // The depths of the register stack, the scope stack, the call stack and the call counter
        // are noted before the sort. An error leaves through the sort's early exit, and each of
        // them must be back at its old level afterwards, or later calls would start on top of
        // abandoned frames.
        const uint32_t used = avm2.stack.used();
        const size_t scopes = avm2.scope_stack.size(), frames = avm2.call_stack.len();
        const uint32_t depth = avm2.call_depth;

        Value args[] = {*f};
        auto r = globals::array::sort(act, array, args);
        ASSERT_FALSE(r);
        // The error must be the value the script threw and not a failure of the host, otherwise
        // there would be no script value to read below.
        ASSERT_FALSE(r.error().is_host_error());
        EXPECT_EQ(r.error().script_value().is_string() ? r.error().script_value().as_string().to_utf8() : "",
                  "stop");
        EXPECT_EQ(avm2.stack.used(), used);
        EXPECT_EQ(avm2.scope_stack.size(), scopes);
        EXPECT_EQ(avm2.call_stack.len(), frames);
        EXPECT_EQ(avm2.call_depth, depth);
        std::vector<Value> after = elements(array);
        ASSERT_EQ(after.size(), values.size());
        // No element has moved although 24 comparisons had succeeded, so a sort may store its
        // order only once all comparisons are done.
        for (size_t i = 0; i < after.size(); ++i) EXPECT_EQ(after[i].as_integer(), *values[i]) << i;
        auto count = get_property(act, global, public_name(act, "count"));
        ASSERT_TRUE(count);
        // The count stays at 25, which shows that the sort made no further call after the one that
        // threw.
        EXPECT_EQ(count->as_integer(), 25);

        // The count is past 25 now: the same function sorts the array.
        auto again = globals::array::sort(act, array, args);
        ASSERT_TRUE(again);
        EXPECT_EQ(avm2.stack.used(), used);
        EXPECT_EQ(avm2.call_depth, depth);
        after = elements(array);
        for (size_t i = 0; i < after.size(); ++i)
            EXPECT_EQ(after[i].as_integer(), static_cast<int32_t>(i)) << i;
    });
}

// ---- The natives' cases -------------------------------------------------

// An element of a test array: a value, or a hole.
struct El {
    // One double carries both ints and Numbers, since a double holds each int32 exactly. The kind
    // decides which Value is made from it.
    enum class K { Int, Num, Str, Undef, Null, Hole } k;
    double n = 0;
    const char* s = "";
};
El I(int32_t i) { return {El::K::Int, static_cast<double>(i)}; }
El N(double d) { return {El::K::Num, d}; }
El S(const char* s) { return {El::K::Str, 0, s}; }
// U and H differ in the array although both read as undefined: U is pushed as a stored value and
// shows as "undefined", H is pushed as a hole and shows as "_".
const El U{El::K::Undef};
const El Nl{El::K::Null};
const El H{El::K::Hole};

Value value_of(Activation& act, const El& e) {
    switch (e.k) {
        case El::K::Int: return Value::integer(static_cast<int32_t>(e.n));
        case El::K::Num: return Value::number(e.n);
        case El::K::Str: return sv(act, e.s);
        case El::K::Null: return Value::null();
        // Covers undefined and also H, so a hole used as an argument is passed as undefined. Holes
        // in an array never get here because make_array pushes them itself.
        default: return Value::undefined();
    }
}

Value make_array(Activation& act, std::initializer_list<El> els) {
    ArrayStorage s;
    for (const El& e : els) EXPECT_TRUE(e.k == El::K::Hole ? s.push_hole() : s.push(value_of(act, e)));
    return Value::object(array_from_storage(act, std::move(s)));
}

std::string text_of(const Value& v) {
    switch (v.kind()) {
        case Value::Kind::Undefined: return "undefined";
        case Value::Kind::Null: return "null";
        // The quotes keep the string '3' apart from the number 3 in the expected texts.
        case Value::Kind::String: return "'" + v.as_string().to_utf8() + "'";
        default: return v.to_display();
    }
}

// "[1,'a',_,undefined]" for an array (holes as _), the text of other values,
// "error N" for a thrown error.
std::string show(const Result<Value>& r) {
    if (!r) {
        // Only error objects have an id to show. Any other thrown value or failure becomes "error
        // ?", and an object without error data gives "error 0", so neither can match an expected
        // number.
        if (r.error().record().form != ErrorRecord::Form::ErrorObject) return "error ?";
        auto* e = r.error().record().object.as<ErrorObjectData>();
        return "error " + std::to_string(e ? e->error_id() : 0);
    }
    // The cast gives null for objects that are not arrays, and these are then shown like plain
    // values.
    auto* a = r->is_object() ? r->as_object().as<ArrayObjectData>() : nullptr;
    if (!a) return text_of(*r);
    std::string out = "[";
    auto st = a->storage();
    for (size_t i = 0; i < st->length(); ++i) {
        if (i) out += ",";
        auto e = st->get(i);
        out += e ? text_of(*e) : "_";
    }
    return out + "]";
}

using Native = Result<Value> (*)(Activation&, Value, std::span<const Value>);

struct NativeCase {
    const char* what;
    Native native;
    // An initializer_list only points at its elements. Here the arrays behind the braces live as
    // long as the table they initialize, so the rows may be read throughout the test. A row copied
    // out of the table would not keep them alive.
    std::initializer_list<El> receiver;
    std::initializer_list<El> args;
    const char* want_result;
    const char* want_receiver;  // the array after the call; null: not checked
};

TEST_F(ArrayNatives, CasesOfTheElementNatives) {
    namespace g = globals::array;
    // In the default sort the strings decide: "-3", "1", "10", "2.5", "9", "b", "null", with
    // undefined last, which puts null after 'b' and gives the indexes 7,2,0,6,1,4,3,5. Negative
    // positions count from the end: slice from -2 of three elements starts at 3 - 2 = 1, and the
    // end 4294967295 is cut to the length. lastIndexOf with start 1 looks at places 1 and 0 only,
    // so the 1 at place 2 is passed over.
    const NativeCase cases[] = {
        {"one number sets the length", g::_construct, {}, {I(3)}, "undefined", "[_,_,_]"},
        {"a whole Number sets the length", g::_construct, {}, {N(2)}, "undefined", "[_,_]"},
        {"a fraction is 1005", g::_construct, {}, {N(3.5)}, "error 1005", "[]"},
        {"a negative is 1005", g::_construct, {}, {I(-1)}, "error 1005", "[]"},
        {"a string is one element", g::_construct, {}, {S("3")}, "undefined", "['3']"},
        {"several are the elements", g::_construct, {}, {I(1), U, I(3)}, "undefined", "[1,undefined,3]"},
        {"the default sort compares the strings of primitives",
         g::sort,
         {I(10), I(9), I(1), Nl, S("b"), U, N(2.5), I(-3)},
         {},
         "[-3,1,10,2.5,9,'b',null,undefined]",
         "[-3,1,10,2.5,9,'b',null,undefined]"},
        {"an indexed sort of primitives gives their places",
         g::sort,
         {I(10), I(9), I(1), Nl, S("b"), U, N(2.5), I(-3)},
         {I(8)},
         "[7,2,0,6,1,4,3,5]",
         "[10,9,1,null,'b',undefined,2.5,-3]"},
        {"a descending sort of numbers' strings",
         g::sort,
         {I(1), I(10), I(9)},
         {I(2)},
         "[9,10,1]",
         "[9,10,1]"},
        {"a sort ignoring case",
         g::sort,
         {S("b"), S("C"), I(10), S("a")},
         {I(1)},
         "[10,'a','b','C']",
         "[10,'a','b','C']"},
        {"join by commas", g::join, {I(1), I(2), I(3)}, {}, "'1,2,3'", nullptr},
        {"null and undefined join empty", g::join, {I(1), Nl, U, I(4)}, {S("-")}, "'1---4'", nullptr},
        {"a null separator is null", g::join, {I(1), I(2)}, {Nl}, "'1null2'", nullptr},
        {"holes join empty", g::join, {H, I(1), H, H, I(2), H}, {S(";")}, "';1;;;2;'", nullptr},
        {"slice from the end", g::slice, {I(1), I(2), I(3)}, {I(-2), N(4294967295.0)}, "[2,3]", nullptr},
        {"slice to one from the end", g::slice, {I(1), I(2), I(3)}, {I(1), I(-1)}, "[2]", nullptr},
        {"slice of NaN copies", g::slice, {I(1), I(2), I(3)}, {N(NAN), N(4294967295.0)}, "[1,2,3]", nullptr},
        {"slice reads holes as undefined",
         g::slice,
         {I(1), H, I(3)},
         {I(0), I(3)},
         "[1,undefined,3]",
         nullptr},
        {"splice with one argument removes the rest", g::splice, {I(1), I(2), I(3)}, {I(1)}, "[2,3]", "[1]"},
        {"splice of undefined removes nothing", g::splice, {I(1), I(2), I(3)}, {I(1), U}, "[]", "[1,2,3]"},
        {"splice inserts",
         g::splice,
         {I(1), I(2), I(3)},
         {I(1), I(1), S("a"), S("b")},
         "[2]",
         "[1,'a','b',3]"},
        {"splice fills the tail's holes",
         g::splice,
         {I(1), H, I(3), H},
         {I(0), I(1)},
         "[1]",
         "[undefined,3,undefined]"},
        {"splice without arguments", g::splice, {I(1)}, {}, "undefined", "[1]"},
        {"pop skips trailing holes", g::pop, {S("a"), S("b"), H, H}, {}, "'b'", "['a',_,_]"},
        {"pop of an empty array", g::pop, {}, {}, "undefined", "[]"},
        {"shift", g::shift, {I(1), I(2)}, {}, "1", "[2]"},
        {"unshift keeps the order", g::unshift, {I(3)}, {I(1), I(2)}, "3", "[1,2,3]"},
        {"push", g::push, {I(1)}, {I(2), U}, "3", "[1,2,undefined]"},
        {"removeAt from the end", g::remove_at, {I(1), I(2), I(3)}, {I(-1)}, "3", "[1,2]"},
        {"removeAt beyond the length", g::remove_at, {I(1), I(2), I(3)}, {I(5)}, "undefined", "[1,2,3]"},
        {"removeAt of a hole", g::remove_at, {I(1), H, I(3)}, {I(1)}, "undefined", "[1,3]"},
        {"insertAt", g::insert_at, {I(1), I(3)}, {I(1), I(2)}, "[]", "[1,2,3]"},
        {"indexOf finds a hole as undefined", g::_index_of, {H, I(1)}, {U, I(0)}, "0", nullptr},
        {"indexOf from an index", g::_index_of, {I(1), I(2), I(1)}, {I(1), I(1)}, "2", nullptr},
        {"indexOf from the end", g::_index_of, {I(1), I(2), I(1)}, {I(2), I(-1)}, "-1", nullptr},
        {"indexOf is strict", g::_index_of, {S("1"), I(1)}, {I(1), I(0)}, "1", nullptr},
        {"lastIndexOf", g::_last_index_of, {I(1), I(2), I(1)}, {I(1), I(2147483647)}, "2", nullptr},
        {"lastIndexOf below the start", g::_last_index_of, {I(1), I(2), I(1)}, {I(1), I(1)}, "0", nullptr},
        {"lastIndexOf finds a hole", g::_last_index_of, {I(1), H, H, I(2)}, {U, I(2147483647)}, "2", nullptr},
        {"lastIndexOf from a hole run's middle",
         g::_last_index_of,
         {I(1), H, H, H, I(2)},
         {U, I(2)},
         "2",
         nullptr},
        {"reverse keeps trailing holes", g::reverse, {S("a"), S("b"), H, H}, {}, "['b','a',_,_]", nullptr},
        {"reverse moves inner holes", g::reverse, {S("a"), H, S("b")}, {}, "['b',_,'a']", nullptr},
        {"concat keeps holes", g::concat, {I(1)}, {}, "[1]", nullptr},
        {"every without a callback", g::every, {I(1)}, {Nl, Nl}, "true", nullptr},
        {"some without a callback", g::some, {I(1)}, {Nl, Nl}, "false", nullptr},
        {"map without a callback", g::map, {I(1)}, {Nl, Nl}, "[]", nullptr},
    };
    rt.run([&](Activation& act) {
        for (const NativeCase& c : cases) {
            // The receiver is built anew for each row because many natives change it, and it is
            // shown again after the call to check the change.
            Value receiver = make_array(act, c.receiver);
            std::vector<Value> args;
            for (const El& e : c.args) args.push_back(value_of(act, e));
            // The constructor's native takes its rest array.
            if (c.native == globals::array::_construct) args = {make_array(act, c.args)};
            // The native is called directly, so each row has to list the arguments a caller would
            // otherwise get from declared defaults, such as the start 0 of indexOf or 2147483647
            // of lastIndexOf.
            auto r = c.native(act, receiver, args);
            EXPECT_EQ(show(r), c.want_result) << c.what;
            if (c.want_receiver) EXPECT_EQ(show(receiver), c.want_receiver) << c.what;
        }
    });
}

// The default sort orders strings by their UTF-16 units: strings that share
// their first units, differ only past the eighth, hold NUL units, end early,
// mix Latin-1 with wide text and surrogate pairs (whose units sort below
// U+FF01 though their characters do not), with undefined values among them.
TEST_F(ArrayNatives, TheDefaultSortOrdersStringsByTheirUnits) {
    // The third piece is a NUL unit.
    const char* const pieces[] = {
        "a", "b", "", "\xC3\xA9", "\xE4\xB8\x96", "\xF0\x9F\x98\x80", "\xEF\xBC\x81", "aaaaaaaa"};
    rt.run([&](Activation& act) {
        // The fixed seed makes a failing round repeatable, and the round number in the messages is
        // enough to find it.
        uint32_t seed = 85;
        auto next = [&](uint32_t n) {
            seed = seed * 1103515245u + 12345u;
            return (seed >> 16) % n;
        };
        for (int round = 0; round < 40; ++round) {
            std::vector<std::string> texts;
            size_t undefined = 0;
            const size_t count = 2 + next(60);
            for (size_t i = 0; i < count; ++i) {
                // About one element in ten is undefined and is noted as an empty text. The real
                // strings start with "|" and so are never empty, which keeps the two apart without
                // a second list.
                if (next(10) == 0) {
                    texts.push_back("");
                    ++undefined;
                    continue;
                }
                // Half of them share their first eight units.
                std::string t =
                    next(2) ? "|aaaaaaa" : "|";  // "|": the empty string stays apart from undefined
                const size_t len = next(12);
                for (size_t k = 0; k < len; ++k) {
                    const size_t p = next(std::size(pieces));
                    // The piece at index 2 is written as "" and stands for a NUL unit. Built from
                    // the char pointer it would be an empty string and add nothing, so the unit is
                    // made with an explicit count of one.
                    t += p == 2 ? std::string(1, '\0') : std::string(pieces[p]);
                }
                texts.push_back(t);
            }
            ArrayStorage storage;
            std::vector<std::u16string> expected;
            size_t seen_undefined = 0;
            for (size_t i = 0; i < count; ++i) {
                const bool is_undefined = texts[i].empty();
                seen_undefined += is_undefined;
                Value v = is_undefined ? Value::undefined() : sv(act, texts[i]);
                ASSERT_TRUE(storage.push(v));
                if (is_undefined) continue;
                std::u16string units;
                // The units are read back from the AvmString itself, so the expected order rests
                // on what the sort really sees, whether the string is stored narrow or wide.
                for (uint16_t u : v.as_string().as_wstr()) units.push_back(static_cast<char16_t>(u));
                expected.push_back(units);
            }
            ASSERT_EQ(seen_undefined, undefined);
            // u16string compares unit by unit as unsigned values and puts a string before a longer
            // one that starts with it. That is the order wanted from the native, worked out by the
            // standard library instead of the code under test.
            std::sort(expected.begin(), expected.end());
            const bool has_duplicates =
                std::adjacent_find(expected.begin(), expected.end()) != expected.end();
            for (const uint32_t options : {0u, 2u, 4u}) {
                // Each option sorts a copy of the storage, because the native rewrites the array
                // it is given and the next option needs the first order again.
                Value array = Value::object(array_from_storage(act, ArrayStorage(storage)));
                Value args[] = {Value::integer(static_cast<int32_t>(options))};
                auto r =
                    ga::sort(act, array, options ? std::span<const Value>(args) : std::span<const Value>());
                ASSERT_TRUE(r);
                // Option 4 is UNIQUESORT, which answers 0 when two elements are equal. Two
                // undefined values count as equal as well, while a single one does not, so a round
                // without repeats goes on to the normal checks.
                if (options == 4 && (has_duplicates || undefined > 1)) {
                    EXPECT_EQ(show(r), "0") << "round " << round;
                    continue;
                }
                auto st = array.as_object().as<ArrayObjectData>()->storage();
                ASSERT_EQ(st->length(), count);
                for (size_t i = 0; i < count; ++i) {
                    auto e = st->get(i);
                    ASSERT_TRUE(e);
                    const size_t strings = expected.size();
                    // The undefined elements come after all the strings, in the descending sort
                    // too, so only the strings' part of the order is reversed.
                    if (i >= strings) {
                        EXPECT_TRUE(e->is_undefined()) << "round " << round << " place " << i;
                        continue;
                    }
                    ASSERT_TRUE(e->is_string()) << "round " << round << " place " << i;
                    // Descending mirrors the index inside the strings' part: with five strings,
                    // place 0 must hold expected[4] and place 4 expected[0]. Equal strings look
                    // the same, so their order among themselves does not matter.
                    const std::u16string& want = options == 2 ? expected[strings - 1 - i] : expected[i];
                    std::u16string got;
                    for (uint16_t u : e->as_string().as_wstr()) got.push_back(static_cast<char16_t>(u));
                    EXPECT_TRUE(got == want) << "round " << round << " place " << i << " options " << options;
                }
            }
        }
    });
}

TEST_F(ArrayNatives, ConcatAppendsArraysWithTheirHolesAndEverythingElseAsOneElement) {
    rt.run([&](Activation& act) {
        Value a = make_array(act, {I(1)});
        Value b = make_array(act, {I(2), H});
        Value obj = Value::object(ScriptObject::new_object(act.gc(), system_class(act.avm2().system.object)));
        // The lengths add up to 1 for the receiver, 2 for b with its hole, and 1 each for 3,
        // undefined and the object, which makes 6. Undefined is stored as an element at place 4,
        // unlike the hole at place 2.
        Value args[] = {b, Value::integer(3), Value::undefined(), obj};
        auto r = globals::array::concat(act, a, args);
        ASSERT_TRUE(r);
        auto s = r->as_object().as<ArrayObjectData>()->storage();
        ASSERT_EQ(s->length(), 6u);
        EXPECT_EQ(s->get(1)->as_integer(), 2);
        EXPECT_FALSE(s->get(2)) << "a hole stays a hole";
        EXPECT_EQ(s->get(3)->as_integer(), 3);
        EXPECT_TRUE(s->get(4)->is_undefined());
        EXPECT_EQ(s->get(5)->as_object(), obj.as_object());
        EXPECT_EQ(show(a), "[1]") << "the receiver is unchanged";
    });
}

// Sparse arrays of the greatest length: the walks take runs of holes at once,
// and results that cannot exist are error 1000 instead of a crash.
TEST_F(ArrayNatives, SparseArraysOfTheGreatestLength) {
    namespace g = globals::array;
    rt.run([&](Activation& act) {
        // Only two elements are stored, 5 at index 5 and 7 at index 4000000000, in an array of
        // length 4294967295. A walk that went index by index would take billions of steps, so the
        // test also shows that runs of holes are skipped.
        auto huge = [&] {
            ArrayStorage s;
            EXPECT_TRUE(s.set(5, Value::integer(5)));
            EXPECT_TRUE(s.set(4000000000u, Value::integer(7)));
            EXPECT_TRUE(s.set_length(4294967295u));
            return Value::object(array_from_storage(act, std::move(s)));
        };
        Value a = huge();
        Value seven[] = {Value::integer(7), Value::integer(0)};
        EXPECT_EQ(show(g::_index_of(act, a, seven)), "4000000000");
        Value undef_from[] = {Value::undefined(), Value::integer(6)};
        // The search for undefined starts at 6, which is the first hole after the element at 5, so
        // it has to answer at once.
        EXPECT_EQ(show(g::_index_of(act, a, undef_from)), "6");
        Value five_last[] = {Value::integer(5), Value::integer(2147483647)};
        EXPECT_EQ(show(g::_last_index_of(act, a, five_last)), "5");
        Value empty_sep[] = {sv(act, "")};
        // Holes join as nothing and the separator is empty, so only the two elements are left in
        // the text: "5" and "7".
        EXPECT_EQ(show(g::join(act, a, empty_sep)), "'57'");
        // 4294967294 separators do not fit in a string.
        Value comma[] = {sv(act, ",")};
        EXPECT_EQ(show(g::join(act, a, comma)), "error 1000");
        // Nor do two such arrays in one.
        Value b[] = {huge()};
        EXPECT_EQ(show(g::concat(act, a, b)), "error 1000");
        // slice and splice would make billions of undefined elements.
        Value all[] = {Value::integer(0), Value::number(4294967295.0)};
        EXPECT_EQ(show(g::slice(act, a, all)), "error 1000");
        Value cut[] = {Value::integer(0), Value::integer(1)};
        // The failing splice has already written to `a` by the time it gives up, as the count
        // checked further down shows. Later checks therefore use new arrays from huge().
        EXPECT_EQ(show(g::splice(act, a, cut)), "error 1000");
        // Sorting takes the elements; the holes stay after them.
        Value sorted = huge();
        Value numeric[] = {Value::integer(16)};
        EXPECT_EQ(show(g::sort(act, sorted, numeric)), "error 1034") << "undefined is no number";
        Value none[] = {Value::integer(0)};
        // The numeric sort above failed on the same array. That the default sort still finds 5 and
        // 7 shows that the failure left both elements in place.
        auto sorted_result = g::sort(act, sorted, none);
        ASSERT_TRUE(sorted_result);
        EXPECT_EQ(sorted_result->as_object(), sorted.as_object());
        {
            auto st = sorted.as_object().as<ArrayObjectData>()->storage();
            EXPECT_EQ(st->length(), 4294967295u);
            EXPECT_EQ(st->count(), 2u);
            EXPECT_EQ(st->get(0)->as_integer(), 5);
            EXPECT_EQ(st->get(1)->as_integer(), 7);
            EXPECT_FALSE(st->get(2));
        }
        Value unique[] = {Value::integer(4)};
        EXPECT_EQ(show(g::sort(act, huge(), unique)), "0") << "the holes are equal undefined values";
        Value indexed[] = {Value::integer(8)};
        // The result would need one index for each of the 4294967295 places, holes included, so it
        // is refused in the same way as the other results of that size.
        EXPECT_EQ(show(g::sort(act, huge(), indexed)), "error 1000");
        // The 7 is made up of the two elements and five values written over the first run of
        // holes, places 0 to 4.
        EXPECT_EQ(a.as_object().as<ArrayObjectData>()->storage()->count(), 7u)
            << "splice's tail fill stopped after the first run of holes";
        Value rev = huge();
        auto r = g::reverse(act, rev, {});
        ASSERT_TRUE(r);
        auto s = rev.as_object().as<ArrayObjectData>()->storage();
        EXPECT_EQ(s->length(), 4294967295u);
        EXPECT_EQ(s->count(), 2u);
        EXPECT_EQ(s->get(0)->as_integer(), 7);
        // reverse mirrors the part up to the last element and leaves the holes behind it where
        // they are. The last element is at 4000000000, so it goes to 0 and the 5 goes from 5 to
        // 4000000000 - 5; mirroring over the whole length would put both elsewhere.
        EXPECT_EQ(s->get(4000000000u - 5u)->as_integer(), 5);
    });
}

// With index names on the prototype, holes read them; the prototype's
// getter-free values are enough to show it.
TEST_F(ArrayNatives, HolesReadThePrototypesIndexNamesInEveryWalk) {
    namespace g = globals::array;
    rt.run([&](Activation& act) {
        Object array_proto = system_class(act.avm2().system.array)->prototype();
        ASSERT_TRUE(array_proto.set_dynamic_property(str(act, "1"), sv(act, "P"), act));
        Value a = make_array(act, {S("a"), H, S("c")});
        Value dash[] = {sv(act, "-")};
        EXPECT_EQ(show(g::join(act, a, dash)), "'a-P-c'");
        Value find[] = {sv(act, "P"), Value::integer(0)};
        EXPECT_EQ(show(g::_index_of(act, a, find)), "1");
        Value find_last[] = {sv(act, "P"), Value::integer(2147483647)};
        EXPECT_EQ(show(g::_last_index_of(act, a, find_last)), "1");
        Value whole[] = {Value::integer(0), Value::number(4294967295.0)};
        EXPECT_EQ(show(g::slice(act, a, whole)), "['a','P','c']");
        Value b = make_array(act, {S("c"), H, S("A")});
        // The hole takes part in the sort as "P" and is stored as a real element: 'A' comes before
        // 'P' and 'P' before 'c' by their units. show() reads the storage, so a hole left there
        // would print as "_".
        EXPECT_EQ(show(g::sort(act, b, {})), "['A','P','c']");
        Value json_args[] = {a, Value::null(), Value::null()};
        EXPECT_EQ(show(globals::json::stringify(act, Value::undefined(), json_args)),
                  "'[\"a\",\"P\",\"c\"]'");
        Value tail[] = {Value::integer(0), Value::integer(0)};
        // Nothing is removed or inserted, but the elements from place 0 on are still rewritten,
        // and the hole at 1 is filled on the way. This check changes `a`, so it has to come after
        // those that need the hole.
        EXPECT_TRUE(g::splice(act, a, tail));
        EXPECT_EQ(show(a), "['a','P','c']") << "the tail fill stores the prototype's value";
    });
}

std::vector<std::string> g_walked;

// Logs (value, index, receiver kind) and answers whether the value is odd.
Result<Value> walk_logger(Activation&, Value receiver, std::span<const Value> args) {
    // A call with another number of arguments logs nothing, so it shows up as a missing entry in
    // the comparison of g_walked.
    if (args.size() != 3) return Value::undefined();
    g_walked.push_back(text_of(args[0]) + "@" + text_of(args[1]) + (args[2].is_object() ? " obj" : " ?") +
                       (receiver.is_object() ? "" : " no-this"));
    // True needs an int with its lowest bit set, so undefined counts as false. That lets the walks
    // below meet a false at the missing index.
    return Value::boolean(args[0].kind() == Value::Kind::Integer && (args[0].as_integer() & 1));
}

// The element walks take any object with a length: its index names are read
// as properties, missing ones as undefined; the length is read once.
TEST_F(ArrayNatives, ElementWalksReadArrayLikeObjects) {
    namespace g = globals::array;
    rt.run([&](Activation& act) {
        Object like = ScriptObject::new_object(act.gc(), system_class(act.avm2().system.object));
        // The object has the length 3 but no "1", so its middle element has to be passed on as
        // undefined. With 1 at 0 and 4 at 2 the answers are true, false, false: filter keeps 1,
        // every ends after two calls and some after one.
        ASSERT_TRUE(like.set_dynamic_property(str(act, "length"), Value::integer(3), act));
        ASSERT_TRUE(like.set_dynamic_property(str(act, "0"), Value::integer(1), act));
        ASSERT_TRUE(like.set_dynamic_property(str(act, "2"), Value::integer(4), act));
        Object f = native_function(act, walk_logger, 3);
        Object this_object = ScriptObject::new_object(act.gc(), system_class(act.avm2().system.object));
        Value args[] = {Value::object(f), Value::object(this_object)};
        g_walked.clear();
        EXPECT_EQ(show(g::filter(act, Value::object(like), args)), "[1]");
        EXPECT_EQ(g_walked, (std::vector<std::string>{"1@0 obj", "undefined@1 obj", "4@2 obj"}));
        g_walked.clear();
        EXPECT_EQ(show(g::every(act, Value::object(like), args)), "false");
        EXPECT_EQ(g_walked.size(), 2u) << "every stops at the first false";
        g_walked.clear();
        EXPECT_EQ(show(g::some(act, Value::object(like), args)), "true");
        EXPECT_EQ(g_walked.size(), 1u) << "some stops at the first true";
        // In a real array the hole is passed to the callback as undefined as well, and its answer
        // is stored, so the mapped array has false at place 1 and no hole.
        EXPECT_EQ(show(g::map(act, make_array(act, {I(1), H, I(2)}), args)), "[true,false,false]");
    });
}

// ---- Short comparison functions -----------------------------------------

// Comparison bodies of the kinds sorts are commonly given: a difference of
// ints, three-way compares by `<` and `>`, `<=`/`>=` results, constants and
// jumps, with typed and untyped parameters and results. `drive` calls the
// native `probe`, so that the calls made there are made from script.
std::string short_comparison_program() {
    // The bodies cover several ways to leave a function. ifnlt jumps when "less" does not hold,
    // which includes NaN, so three_way answers 0 for NaN against a number. le_ge gives Booleans:
    // for 1 and 2 it is false, for 2 and 1 or for equal values true. The _i instructions wrap, so
    // sub_int of INT32_MIN and 1 is INT32_MAX. In `constants` two paths meet at `out`, each with
    // one value on the stack.
    return R"(.ns public package ""
.mn probe qname public "probe"
.mn int qname public "int"
.mn Number qname public "Number"
.mn String qname public "String"
.mn Boolean qname public "Boolean"
.mn drive qname public "drive"
.mn sub_int qname public "sub_int"
.mn sub_any qname public "sub_any"
.mn three_way qname public "three_way"
.mn three_way_str qname public "three_way_str"
.mn le_ge qname public "le_ge"
.mn add_number qname public "add_number"
.mn constants qname public "constants"
.method sinit
.method m_drive
.method m_sub_int params=(int int) return=int
.method m_sub_any params=(#0 #0)
.method m_three_way params=(#0 #0) return=int
.method m_three_way_str params=(String String) return=int
.method m_le_ge params=(#0 #0)
.method m_add_number params=(#0 #0) return=Number
.method m_constants params=(#0 #0) return=Boolean
.script init=sinit
    trait slot probe id=0
    trait method drive method=m_drive id=0
    trait method sub_int method=m_sub_int id=0
    trait method sub_any method=m_sub_any id=0
    trait method three_way method=m_three_way id=0
    trait method three_way_str method=m_three_way_str id=0
    trait method le_ge method=m_le_ge id=0
    trait method add_number method=m_add_number id=0
    trait method constants method=m_constants id=0
.end
.body sinit
    getlocal_0
    pushscope
    returnvoid
.end
.body m_drive
    getlocal_0
    pushscope
    getlex probe
    getglobalscope
    call 0
    returnvalue
.end
.body m_sub_int
    getlocal_1
    getlocal_2
    subtract_i
    returnvalue
.end
.body m_sub_any
    getlocal_1
    getlocal_2
    subtract_i
    returnvalue
.end
.body m_three_way
    getlocal_1
    getlocal_2
    ifnlt not_less
    pushbyte -1
    returnvalue
not_less:
    getlocal_1
    getlocal_2
    ifngt not_greater
    pushbyte 1
    returnvalue
not_greater:
    pushbyte 0
    returnvalue
.end
.body m_three_way_str
    getlocal_1
    getlocal_2
    ifnlt not_less
    pushbyte -1
    returnvalue
not_less:
    getlocal_1
    getlocal_2
    ifngt not_greater
    pushbyte 1
    returnvalue
not_greater:
    pushbyte 0
    returnvalue
.end
.body m_le_ge
    getlocal_1
    getlocal_2
    lessequals
    iffalse other
    getlocal_1
    getlocal_2
    greaterequals
    returnvalue
other:
    getlocal_2
    getlocal_1
    lessthan
    returnvalue
.end
.body m_add_number
    getlocal_1
    getlocal_2
    add_i
    returnvalue
.end
.body m_constants
    getlocal_1
    getlocal_2
    greaterthan
    iftrue greater
    pushfalse
    jump out
greater:
    pushtrue
out:
    returnvalue
.end
)";
}

// The order matters: g_short_functions is filled in this order, and the index into one list is
// used for the other when a line is labeled.
const std::vector<std::string> g_short_names = {"sub_int", "sub_any",    "three_way", "three_way_str",
                                                "le_ge",   "add_number", "constants"};
// These globals connect the test with probe_short_functions. The native is reached through script,
// which passes it nothing, so functions and values are laid out here first and the findings are
// read from here afterwards.
std::vector<Value> g_short_functions;
std::vector<Value> g_short_values;
std::vector<std::string> g_short_mismatches;
std::vector<std::string> g_short_sorts;  // made from script
size_t g_short_calls = 0;

std::string shown(Activation& act, const Value& v) {
    if (v.is_string()) return "\"" + v.as_string().to_utf8() + "\"";
    // The kind goes in front so that an int 1 and a Number 1 give different texts.
    std::string kind = std::to_string(static_cast<int>(v.kind()));
    if (v.is_number()) {
        char buf[64];
        // The hexadecimal form writes a double exactly, so two results that differ in the last
        // bit, or only in the sign of zero, do not look the same as they could in a shortened
        // decimal form.
        std::snprintf(buf, sizeof buf, "%a", v.as_f64());
        return kind + ":" + buf;
    }
    (void)act;
    return kind + ":" + v.to_display();
}

// The lists `short_sorts` sorts: repeated values, holes and mixed kinds; ints
// only, whose differences overflow; strings only, sharing heads longer than a
// sort key holds, narrow, Latin-1 and wide ones mixed, a zero unit beside a
// missing one; and two longer lists of each.
std::vector<std::vector<Value>> short_sort_lists(Activation& act) {
    std::vector<std::vector<Value>> lists(7);
    for (int32_t v : {5, 3, 5, 1, 3, 2, 9, 3}) lists[0].push_back(Value::integer(v));
    for (const char* t : {"b", "a", "ab", "b", "", "\xc3\xa9", "a"}) lists[1].push_back(sv(act, t));
    lists[2] = {Value::integer(2),           sv(act, "2"),  Value::number(2.0), Value::boolean(true),
                Value::number(std::nan("")), Value::null(), Value::integer(1),  sv(act, "x")};
    // With subtract_i the difference can wrap: INT32_MIN - 3 becomes 2147483645, so the smaller
    // value claims to be the greater. Such answers form no consistent order, and the result then
    // depends on the exact sequence of comparisons, which must not differ between the two ways of
    // calling.
    for (int32_t v : {5, INT32_MIN, 3, INT32_MAX, -1, 0, 5, INT32_MIN, 1 << 30, -(1 << 30), INT32_MAX, 3})
        lists[3].push_back(Value::integer(v));
    for (std::string_view t :
         {"prefix_long_b", "prefix_long_a", "prefix_long_a", "prefix_l", "prefix_", "prefix_long_\xc3\xa9",
          "prefix_long_\xe4\xb8\x96", "prefix_long_\xc3\xa9x", "prefix_long_\xe4\xb8\x96", "prefix_lo",
          "prefix_longer", "a", "", "\xef\xbf\xbf", "\xc3\xbf", "prefix_long_b"})
        lists[4].push_back(sv(act, t));
    // The explicit lengths 2 and 3 keep the zero unit in the text. Without them both strings would
    // end at the first NUL and be the same as "a".
    lists[4].push_back(sv(act, std::string_view("a\0", 2)));
    lists[4].push_back(sv(act, std::string_view("a\0b", 3)));
    uint32_t x = 12345;
    for (int i = 0; i < 300; ++i) {
        // x stays below 65537, so x * 75 + 74 is at most 4915274 and cannot overflow. The first
        // step gives 8431, which makes the int 8431 % 97 - 48 = 41 and a text that starts with
        // "w69" and ends in 7. The ints have only 97 possible values for 300 places, so repeats
        // are certain.
        x = (x * 75 + 74) % 65537;
        lists[5].push_back(Value::integer(static_cast<int32_t>(x % 97) - 48));
        const std::string t = "w" + std::to_string(x % 113) +
                              (i % 3 == 0   ? "\xc3\xa9"
                               : i % 3 == 1 ? "\xe4\xb8\x96"
                                            : "") +
                              std::to_string(x & 7);
        lists[6].push_back(sv(act, t));
    }
    return lists;
}

// Every function sorting each list under each combination of DESCENDING,
// UNIQUESORT and RETURNINDEXEDARRAY, once from a fresh tick count and once
// from one that reaches the clock read part way: one line a sort, its result,
// the array after it and the tick count after it.
std::vector<std::string> short_sorts(Activation& act) {
    // With 7 functions, 7 lists, 7 option sets and 2 tick counts this gives 686 lines. The order
    // of the loops is the order of the lines, and the test compares two runs of this function
    // index by index.
    std::vector<std::string> lines;
    const std::vector<std::vector<Value>> lists = short_sort_lists(act);
    for (size_t fi = 0; fi < g_short_functions.size(); ++fi) {
        for (size_t list = 0; list < lists.size(); ++list) {
            for (uint32_t options : {0u, 2u, 4u, 8u, 2u | 8u, 4u | 8u, 2u | 4u | 8u}) {
                // The second start value lies 7 ticks short of the clock read, so that the limit
                // is reached in the middle of a sort and not before it or long after.
                for (uint32_t ticks : {0u, TICKS_PER_CLOCK_READ - 7}) {
                    // The storage is filled again for each sort, since a sort without
                    // RETURNINDEXEDARRAY rewrites its array. Only the first list gets a hole, at
                    // its end.
                    ArrayStorage st;
                    for (const Value& v : lists[list]) EXPECT_TRUE(st.push(v));
                    if (list == 0) EXPECT_TRUE(st.push_hole());
                    Value array = Value::object(array_from_storage(act, std::move(st)));
                    Value args[] = {g_short_functions[fi], Value::integer(static_cast<int32_t>(options))};
                    // The counter is set right before the sort, after the allocations and the
                    // setup, so that the count in the line depends on the sort alone.
                    act.avm2().avm2_tick_counter = ticks;
                    auto r = globals::array::sort(act, array, args);
                    std::string line = g_short_names[fi] + " list " + std::to_string(list) + " options " +
                                       std::to_string(options) + ": ";
                    if (!r) {
                        line += "error";
                    } else if (r->is_object()) {
                        for (const Value& v : elements(*r)) line += shown(act, v) + " ";
                    } else {
                        // A result that is not an object is the plain 0 of a UNIQUESORT that met
                        // equal elements.
                        line += shown(act, *r);
                    }
                    line += " |";
                    for (const Value& v : elements(array)) line += " " + shown(act, v);
                    line += " | ticks " + std::to_string(act.avm2().avm2_tick_counter);
                    lines.push_back(line);
                }
            }
        }
    }
    return lines;
}

// Each function called through a `RepeatedCall` for every pair of values,
// against the same call through `call_value`: the same result (kind and
// bits), the same error, and the same count of interpreter ticks.
Result<Value> probe_short_functions(Activation& act, Value, std::span<const Value>) {
    Avm2& avm2 = act.avm2();
    for (size_t fi = 0; fi < g_short_functions.size(); ++fi) {
        const Value& f = g_short_functions[fi];
        // One RepeatedCall serves all the pairs of a function, so anything it carries over from
        // one call to the next, such as a leftover argument or register, would show as a wrong
        // result for a later pair.
        avm2::function::RepeatedCall repeated(f.as_object(), Value::null());
        for (const Value& a : g_short_values) {
            for (const Value& b : g_short_values) {
                Value args[] = {a, b};
                // Both calls start from a count of 0, so the two readings can be compared directly
                // and the clock read is equally far off for each.
                avm2.avm2_tick_counter = 0;
                Result<Value> got = repeated.call(act, args);
                const uint32_t got_ticks = avm2.avm2_tick_counter;
                avm2.avm2_tick_counter = 0;
                Result<Value> want = call_value(act, f, Value::null(), args);
                const uint32_t want_ticks = avm2.avm2_tick_counter;
                ++g_short_calls;
                const std::string where =
                    g_short_names[fi] + "(" + shown(act, a) + ", " + shown(act, b) + ")";
                // Both must succeed or both must fail. When only one did, there are no two values
                // to compare, so the pair is noted and the rest is passed over.
                if (got.has_value() != want.has_value()) {
                    g_short_mismatches.push_back(where + ": one call failed");
                    continue;
                }
                // The values are read only if the call succeeded; by the check above `want` has
                // then succeeded as well. Findings are collected as text instead of ending the
                // native, so that one run lists all the pairs that differ.
                if (got && shown(act, *got) != shown(act, *want))
                    g_short_mismatches.push_back(where + ": " + shown(act, *got) + " instead of " +
                                                 shown(act, *want));
                if (got_ticks != want_ticks)
                    g_short_mismatches.push_back(where + ": " + std::to_string(got_ticks) +
                                                 " ticks instead of " + std::to_string(want_ticks));
            }
        }
    }
    // This run of the sorts happens while `drive` is still on the call stack, so their comparisons
    // are made from script. The test repeats the same sorts later without a script frame.
    g_short_sorts = short_sorts(act);
    return Value::undefined();
}

TEST_F(ArrayNatives, ShortComparisonFunctionsGiveTheInterpretersResults) {
    rt.run([&](Activation& act) {
        auto g = avm2run::Runtime::load_program(act, short_comparison_program());
        ASSERT_TRUE(g) << g.error();
        const Value global = Value::object(*g);
        // `probe` must be in its slot before `drive` is called, because the script fetches it from
        // there.
        ASSERT_TRUE(set_property(act, global, public_name(act, "probe"),
                                 Value::object(native_function(act, probe_short_functions, 0))));
        g_short_functions.clear();
        for (const std::string& name : g_short_names) {
            auto f = get_property(act, global, public_name(act, name.c_str()));
            ASSERT_TRUE(f && f->is_object()) << name;
            g_short_functions.push_back(*f);
        }
        const double nan = std::nan("");
        const double inf = std::numeric_limits<double>::infinity();
        // The 24 values mix the kinds on purpose: ints at both ends of the range, -0.0, NaN, the
        // infinities, a Number beyond int32, numeric and wide strings, null, undefined and an
        // array. Each is paired with each, itself included, which makes 576 pairs a function and
        // 4032 in all.
        g_short_values = {Value::integer(0),
                          Value::integer(1),
                          Value::integer(-1),
                          Value::integer(INT32_MIN),
                          Value::integer(INT32_MAX),
                          Value::number(0.5),
                          Value::number(-0.0),
                          Value::number(nan),
                          Value::number(inf),
                          Value::number(-inf),
                          Value::number(3e9),
                          sv(act, ""),
                          sv(act, "a"),
                          sv(act, "b"),
                          sv(act, "10"),
                          sv(act, "9"),
                          sv(act, "\xc3\xa9"),
                          sv(act, "\xe4\xb8\x96"),
                          sv(act, "ab"),
                          Value::boolean(true),
                          Value::boolean(false),
                          Value::null(),
                          Value::undefined(),
                          array_of(act, {2})};
        g_short_mismatches.clear();
        g_short_calls = 0;
        auto drive = get_property(act, global, public_name(act, "drive"));
        ASSERT_TRUE(drive && drive->is_object());
        auto r = call_value(act, *drive, global, {});
        ASSERT_TRUE(r) << r.error().to_string(act);
        // Without this count a `drive` that returned early, or never reached the native, would
        // leave the list of mismatches empty and the test would pass.
        EXPECT_EQ(g_short_calls, g_short_functions.size() * g_short_values.size() * g_short_values.size());
        for (const std::string& m : g_short_mismatches) ADD_FAILURE() << m;
        // The same sorts made here, with no script running, where every
        // comparison goes through the interpreter.
        ASSERT_TRUE(act.avm2().call_stack.empty());
        // g_short_functions is still filled here, as short_sorts reads it. The sizes are compared
        // before the loop so that both lists can be indexed alike.
        const std::vector<std::string> want = short_sorts(act);
        ASSERT_EQ(g_short_sorts.size(), want.size());
        for (size_t i = 0; i < want.size(); ++i) EXPECT_EQ(g_short_sorts[i], want[i]);
        // The globals outlive the fixture's runtime, whose heap holds the objects these values
        // refer to, so they are emptied while it still exists.
        g_short_functions.clear();
        g_short_values.clear();
    });
}

}  // namespace
}  // namespace vindle::avm2
