// JSON.parse and JSON.stringify with the class library loaded: texts whose
// numbers are small integers against node's JSON (the same text back, and the
// same refusals), and the engine's own rules where they differ from node's
// (numbers outside the 29-bit range written with a point, 127 levels of
// nesting, the reviver, replacers and indents); the depth cap of stringify.

#include <fmt/format.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "core/avm2/avm2.hpp"
#include "core/avm2/globals/error_builder.hpp"
#include "core/avm2/globals/natives.gen.h"
#include "core/avm2/multiname.hpp"
#include "core/avm2/object/array_object.hpp"
#include "core/avm2/object/class_object.hpp"
#include "core/avm2/object/script_object.hpp"
#include "core/avm2/system_classes.hpp"
#include "core/avm2/tests/stand_in.hpp"

namespace vindle::avm2 {
namespace {

namespace js = globals::json;

std::vector<std::string> node(const std::string& program) {
    auto path = std::filesystem::temp_directory_path() / ("vindle_json_" + std::to_string(getpid()) + ".js");
    {
        std::ofstream f(path);
        f << program;
    }
    FILE* p = popen(("node " + path.string()).c_str(), "r");
    std::string out;
    char buf[4096];
    size_t n;
    while (p && (n = fread(buf, 1, sizeof buf, p)) > 0) out.append(buf, n);
    if (p) pclose(p);
    std::filesystem::remove(path);
    std::vector<std::string> lines;
    size_t start = 0;
    while (start < out.size()) {
        size_t end = out.find('\n', start);
        if (end == std::string::npos) end = out.size();
        lines.push_back(out.substr(start, end - start));
        start = end + 1;
    }
    return lines;
}

std::string hex(std::string_view s) {
    std::string out;
    for (unsigned char c : s) out += fmt::format("{:02x}", c);
    return out;
}

class JsonNatives : public ::testing::Test {
protected:
    JsonNatives() : arena_([](gc::Mutation& mc) { return mc.alloc<testing::TestRoot>(mc); }) {}

    template <class F>
    void run(F&& f) {
        arena_.mutate([&](gc::Mutation& mc, testing::TestRoot& root) {
            Activation act = Activation::from_nothing(*root.avm2, mc);
            if (!root.avm2->class_class) {
                Avm2::load_player_globals(act);
                root.avm2->error_builder = &globals::library_error_builder();
            }
            f(act);
        });
    }

    static Value str(Activation& act, std::string_view s) {
        return Value::string(common::AvmString::new_utf8(act.gc(), s));
    }

    // stringify(parse(text)), or the error's text.
    static std::string round_trip(Activation& act, std::string_view text, Value space = Value::null()) {
        Value parse_args[] = {str(act, text), Value::null()};
        auto parsed = js::parse_core(act, Value::undefined(), parse_args);
        if (!parsed) return parsed.error().to_string(act);
        Value args[] = {*parsed, Value::null(), space};
        auto out = js::stringify(act, Value::undefined(), args);
        if (!out) return out.error().to_string(act);
        return out->as_string().to_utf8();
    }

    static std::string stringify(Activation& act, Value v, Value replacer = Value::null(),
                                 Value space = Value::null()) {
        Value args[] = {v, replacer, space};
        auto out = js::stringify(act, Value::undefined(), args);
        if (!out) return out.error().to_string(act);
        return out->as_string().to_utf8();
    }

    gc::Arena<testing::TestRoot> arena_;
};

TEST_F(JsonNatives, TextsRoundTripAsNodeDoes) {
    const std::vector<std::string> texts = {
        "5",
        "[1,true,false,null,\"a\\\"b\\\\c\\n\\u0001\\u00e9/\"]",
        "{\"b\":{\"a\":[]}}",
        " \t\r\n[ 1 , 2 ]\n",
        "{\"a\":1,\"a\":2}",
        "\"\\ud83d\\ude00\"",
        "[[[[[[]]]]]]",
        // Refused by both.
        "",
        "01",
        "[1,]",
        "{'a':1}",
        "NaN",
        "[1] x",
        "/* c */ 1",
        "\"\\x41\"",
        "{\"a\" 1}",
    };
    std::string program;
    for (const auto& t : texts)
        program += "try { console.log(JSON.stringify(JSON.parse(Buffer.from('" + hex(t) +
                   "', 'hex').toString('utf8')))); } catch (e) { console.log('refused'); }\n";
    auto want = node(program);
    ASSERT_EQ(want.size(), texts.size()) << "node gave no answer";
    run([&](Activation& act) {
        for (size_t i = 0; i < texts.size(); ++i) {
            std::string got = round_trip(act, texts[i]);
            if (want[i] == "refused")
                EXPECT_NE(got.find("SyntaxError: Error #1132: Invalid JSON parse input."), std::string::npos)
                    << texts[i] << " gave " << got;
            else
                EXPECT_EQ(got, want[i]) << texts[i];
        }
    });
}

TEST_F(JsonNatives, TheEnginesOwnRules) {
    run([&](Activation& act) {
        struct Case {
            std::string text;
            std::string want;
        };
        const Case cases[] = {
            {"268435456", "268435456.0"},
            {"268435455", "268435455"},
            {"-268435456", "-268435456"},
            {"5.0", "5"},
            {"-1", "-1"},
            {"3e8", "300000000.0"},
            {"3e9", "3000000000.0"},
            {"0.1", "0.1"},
            {"1e21", "1e21"},
            {"1.5e-7", "1.5e-7"},
            {"1e-7", "1e-7"},
            {"0.001", "0.001"},
            {"1.5", "1.5"},
            {"1e300", "1e300"},
            {"12345678901234567", "1.2345678901234568e16"},
            {"1234567890123456", "1234567890123456.0"},
            {"-1.25e20", "-1.25e20"},
            {"[[1]]", "[[1]]"},
        };
        for (const auto& c : cases) EXPECT_EQ(round_trip(act, c.text), c.want) << c.text;
        // 127 levels of nesting are read; the 128th is refused.
        std::string deep127 = std::string(127, '[') + std::string(127, ']');
        std::string deep128 = std::string(128, '[') + std::string(128, ']');
        EXPECT_EQ(round_trip(act, deep127), deep127);
        EXPECT_NE(round_trip(act, deep128).find("Error #1132"), std::string::npos);
        // Far deeper input is refused without exhausting the stack.
        std::string deep = std::string(200000, '[') + std::string(200000, ']');
        EXPECT_NE(round_trip(act, deep).find("Error #1132"), std::string::npos);
        // A byte-order mark is no whitespace.
        EXPECT_NE(round_trip(act,
                             "\xef\xbb\xbf"
                             "1")
                      .find("Error #1132"),
                  std::string::npos);
        // Indents: a number clamped and truncated, a string cut at ten units.
        EXPECT_EQ(round_trip(act, "{\"a\":[1,{},[]]}", Value::number(3.9)),
                  "{\n   \"a\": [\n      1,\n      {},\n      []\n   ]\n}");
        EXPECT_EQ(round_trip(act, "[1]", str(act, std::string(12, 'x'))),
                  "[\n" + std::string(10, 'x') + "1\n]");
        EXPECT_EQ(round_trip(act, "[1]", Value::integer(0)), "[1]");
        EXPECT_EQ(round_trip(act, "[1]", Value::number(20)), "[\n          1\n]");
        // Replacers: an Array is a property list, in its order; anything else is TypeError 1131.
        Value parse_args[] = {str(act, "{\"a\":1,\"b\":2,\"c\":3}"), Value::null()};
        Value obj = *js::parse_core(act, Value::undefined(), parse_args);
        Object list =
            array_from_storage(act, ArrayStorage::from_args(std::vector{str(act, "b"), str(act, "a")}));
        EXPECT_EQ(stringify(act, obj, Value::object(list)), "{\"b\":2,\"a\":1}");
        EXPECT_NE(stringify(act, obj, Value::integer(1)).find("TypeError: Error #1131"), std::string::npos);
        EXPECT_NE(stringify(act, obj, Value::undefined()).find("TypeError: Error #1131"), std::string::npos);
        // Values JSON cannot carry.
        EXPECT_EQ(stringify(act, Value::undefined()), "null");
        EXPECT_EQ(stringify(act, Value::number(std::nan(""))), "null");
        Object arr = array_from_storage(
            act, ArrayStorage::from_args(std::vector{Value::integer(1), Value::undefined()}));
        EXPECT_EQ(stringify(act, Value::object(arr)), "[1,null]");
        // A container that holds itself is TypeError 1129; the same object twice is written twice.
        Object parent = ScriptObject::new_object(act.gc(), act.avm2().classes().object);
        Object child = ScriptObject::new_object(act.gc(), act.avm2().classes().object);
        ASSERT_TRUE(parent.set_dynamic_property(act.strings().intern_static("x"), Value::object(child), act));
        ASSERT_TRUE(parent.set_dynamic_property(act.strings().intern_static("y"), Value::object(child), act));
        EXPECT_EQ(stringify(act, Value::object(parent)).size(), std::string("{\"x\":{},\"y\":{}}").size());
        ASSERT_TRUE(
            child.set_dynamic_property(act.strings().intern_static("up"), Value::object(parent), act));
        EXPECT_NE(stringify(act, Value::object(parent)).find("TypeError: Error #1129"), std::string::npos);
    });
}

TEST_F(JsonNatives, DeepAcyclicDataStopsAtTheDepthCap) {
    run([&](Activation& act) {
        for (int depth : {1000, 5000}) {
            Object top = array_from_storage(act, ArrayStorage());
            Object at = top;
            for (int i = 0; i < depth; ++i) {
                Object next = array_from_storage(act, ArrayStorage());
                ASSERT_TRUE(at.as<ArrayObjectData>()->storage_mut(act.gc())->set(0, Value::object(next)));
                at = next;
            }
            std::string got = stringify(act, Value::object(top));
            if (depth == 1000)
                EXPECT_EQ(got, std::string(1001, '[') + std::string(1001, ']'));
            else
                EXPECT_NE(got.find("Error #1023"), std::string::npos) << got.substr(0, 80);
        }
    });
}

}  // namespace
}  // namespace vindle::avm2
