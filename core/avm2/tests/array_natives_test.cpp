// Array's natives called as the call path calls them (declared parameters
// already coerced) on arrays of the test runtime.
#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "core/avm2/avm2.hpp"
#include "core/avm2/globals/array.hpp"
#include "core/avm2/globals/natives.gen.h"
#include "core/avm2/method.hpp"
#include "core/avm2/object/array_object.hpp"
#include "core/avm2/object/class_object.hpp"
#include "core/avm2/object/error_object.hpp"
#include "core/avm2/object/function_object.hpp"
#include "core/avm2/object/script_object.hpp"
#include "core/avm2/scope.hpp"
#include "tests/tools/avm2run/runtime.hpp"

namespace vindle::avm2 {
namespace {

namespace ga = globals::array;
using common::AvmString;

class ArrayNatives : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(rt.ok()) << rt.bootstrap_error(); }
    avm2run::Runtime rt;
};

AvmString str(Activation& act, std::string_view s) { return AvmString::new_utf8(act.gc(), s); }
Value sv(Activation& act, std::string_view s) { return Value::string(str(act, s)); }
ClassObject system_class(Object o) { return *ClassObject::from_object(o); }

TEST_F(ArrayNatives, HolesReadThroughThePrototypeOrAreUndefined) {
    rt.run([&](Activation& act) {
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
    const int32_t a = args[0].as_integer();
    const int32_t b = args[1].as_integer();
    g_calls.push_back("call " + std::to_string(a) + " " + std::to_string(b));
    return Value::integer((a / 10 > b / 10) - (a / 10 < b / 10));
}

Object native_function(Activation& act, NativeMethodImpl fn) {
    auto m = act.gc().alloc<MethodData>();
    m->is_native = true;
    m->native = fn;
    m->signature.resize(2);
    m->bound = true;
    m->lenient_arity = true;
    return FunctionObject::from_method(act, Method(m), ScopeChain::new_(act.domain()), std::nullopt,
                                       Object());
}

std::vector<std::string> run_model(const std::string& cases) {
    std::string path = ::testing::TempDir() + "/vindle_sort_model_" + std::to_string(::getpid()) + ".txt";
    {
        std::ofstream out(path);
        out << cases;
    }
    std::string cmd = "python3 " + std::string(VINDLE_SOURCE_DIR) + "/core/avm2/tests/sort_model.py " + path;
    std::vector<std::string> lines;
    FILE* p = popen(cmd.c_str(), "r");
    if (!p) return lines;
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

std::vector<Value> elements(const Value& array) {
    std::vector<Value> out;
    auto s = array.as_object().as<ArrayObjectData>()->storage();
    for (size_t i = 0; i < s->length(); ++i) out.push_back(s->get(i).value_or(Value::undefined()));
    return out;
}

// Lists of every length from 0 to 40 and a few long ones, values 0 to 99 with
// some undefined, ascending and descending: the comparison function's calls
// (their order and number) and the order among equals equal the model's.
TEST_F(ArrayNatives, SortCallsTheComparisonFunctionInTheModelsSequence) {
    std::vector<std::pair<uint32_t, std::vector<std::optional<int32_t>>>> cases;
    uint32_t seed = 12345;
    auto next = [&] {
        seed = seed * 1103515245u + 12345u;
        return (seed >> 16) & 0x7FFF;
    };
    for (uint32_t n : {0u,  1u,  2u,  3u,  4u,  5u,  6u,  7u,  8u,  9u,  10u, 11u, 12u, 13u, 14u,  15u, 16u,
                       17u, 18u, 19u, 20u, 21u, 22u, 23u, 24u, 25u, 31u, 32u, 33u, 40u, 97u, 200u, 513u}) {
        for (uint32_t options : {0u, 2u}) {
            std::vector<std::optional<int32_t>> values;
            for (uint32_t i = 0; i < n; ++i) {
                uint32_t r = next();
                values.push_back(r % 13 == 0 ? std::nullopt
                                             : std::optional<int32_t>(static_cast<int32_t>(r % 100)));
            }
            cases.emplace_back(options, values);
        }
    }
    // Already sorted, reversed and all equal: the pivot choice shows.
    std::vector<std::optional<int32_t>> sorted, reversed, equal;
    for (int32_t i = 0; i < 60; ++i) {
        sorted.push_back(i * 3);
        reversed.push_back(180 - i * 3);
        equal.push_back(55);
    }
    cases.emplace_back(0u, sorted);
    cases.emplace_back(0u, reversed);
    cases.emplace_back(0u, equal);

    std::string text;
    for (const auto& [options, values] : cases) {
        text += std::to_string(options);
        for (const auto& v : values) text += v ? " " + std::to_string(*v) : std::string(" u");
        text += "\n";
    }
    std::vector<std::string> want = run_model(text);
    ASSERT_FALSE(want.empty()) << "the python3 model printed nothing";

    rt.run([&](Activation& act) {
        Object f = native_function(act, tens_compare);
        std::vector<std::string> got;
        for (const auto& [options, values] : cases) {
            g_calls.clear();
            Value array = array_of(act, values);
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
                const auto& src = values[static_cast<size_t>(order_values[k].as_integer())];
                if (!src) {
                    EXPECT_TRUE(after[k].is_undefined());
                    EXPECT_FALSE(array.as_object().as<ArrayObjectData>()->storage()->get(k))
                        << "an undefined element is written back as a hole";
                } else {
                    EXPECT_EQ(after[k].as_integer(), *src);
                }
            }
        }
        ASSERT_EQ(got.size(), want.size());
        for (size_t i = 0; i < got.size(); ++i) ASSERT_EQ(got[i], want[i]) << "line " << i;
    });
}

}  // namespace
}  // namespace vindle::avm2
