// JSON.parse and JSON.stringify with the class library loaded: texts whose
// numbers are small integers against node's JSON (the same text back, and the
// same refusals), and the engine's own rules where they differ from node's
// (numbers outside the 29-bit range written with a point, 127 levels of
// nesting, the reviver, replacers and indents); the depth cap of stringify.

#include <fmt/format.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <bit>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "core/avm2/avm2.hpp"
#include "core/avm2/globals/error_builder.hpp"
#include "core/avm2/globals/natives.gen.h"
#include "core/avm2/multiname.hpp"
#include "core/avm2/object/array_object.hpp"
#include "core/avm2/object/class_object.hpp"
#include "core/avm2/object/function_object.hpp"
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

// Texts long enough that the writer's buffer grows many times, turns to
// UTF-16 after a long Latin-1 start, and writes members apart (a property
// list) before joining them; nested arrays between objects, read into
// arrays made when they end. Node reads each text and writes it back.
TEST_F(JsonNatives, LongAndNestedTextsRoundTripAsNodeDoes) {
    std::string numbers = "[";
    for (int i = 0; i < 3000; ++i) numbers += (i ? "," : "") + std::to_string(i * 7 - 900);
    numbers += "]";
    const std::vector<std::string> texts = {
        numbers,
        "[\"" + std::string(5000, 'a') + "\",\"\u0100" + std::string(3000, 'b') + "\",\"\u00e9\"]",
        "[\"\u00e9" + std::string(700, 'c') + "\",[\"" + std::string(900, 'd') + "\\n\"],\"\u4e2d\"]",
        "[[1,[2,3],[]],[[[4]],5],6,[]]",
        "[{\"a\":[1,{\"b\":[2,[],[3,[4]]]},5]},[6,{\"c\":[]}],7]",
        "{\"k\":[[],[[]],[[],[1]]]}",
        "[" + std::string(100, '[') + "1" + std::string(100, ']') + ",2]",
    };
    std::string program;
    for (const auto& t : texts)
        program += "console.log(JSON.stringify(JSON.parse(Buffer.from('" + hex(t) +
                   "', 'hex').toString('utf8'))));\n";
    auto want = node(program);
    ASSERT_EQ(want.size(), texts.size()) << "node gave no answer";
    run([&](Activation& act) {
        for (size_t i = 0; i < texts.size(); ++i) EXPECT_EQ(round_trip(act, texts[i]), want[i]) << i;
        // The same long member written apart, through a property list.
        Value parse_args[] = {
            str(act, "{\"k\":\"" + std::string(4000, 'x') + "\\u0101\",\"j\":[" + numbers + "]}"),
            Value::null()};
        Value obj = *js::parse_core(act, Value::undefined(), parse_args);
        Object list =
            array_from_storage(act, ArrayStorage::from_args(std::vector{str(act, "j"), str(act, "k")}));
        EXPECT_EQ(stringify(act, obj, Value::object(list)),
                  "{\"j\":[" + numbers + "],\"k\":\"" + std::string(4000, 'x') + "\xc4\x81\"}");
        // Arrays read from a text are dense, with their lengths.
        Value nested_args[] = {str(act, "[[1,[2,3],[]],[],[[[4]]]]"), Value::null()};
        Object outer = js::parse_core(act, Value::undefined(), nested_args)->as_object();
        auto length = [](Object a) { return a.as<ArrayObjectData>()->storage()->length(); };
        auto at = [](Object a, size_t i) { return a.as<ArrayObjectData>()->storage()->get(i)->as_object(); };
        EXPECT_EQ(length(outer), 3u);
        EXPECT_EQ(length(at(outer, 0)), 3u);
        EXPECT_EQ(length(at(at(outer, 0), 1)), 2u);
        EXPECT_EQ(length(at(at(outer, 0), 2)), 0u);
        EXPECT_EQ(length(at(outer, 1)), 0u);
        EXPECT_EQ(length(at(at(at(outer, 2), 0), 0)), 1u);
    });
}

// Records repeat their member names, whose written form is kept once met:
// the same text after the first time, compact and indented, for names that
// need escapes, names of Latin-1 units, and after the text turns to UTF-16.
TEST_F(JsonNatives, RepeatedMemberNamesAreWrittenAsTheFirstTime) {
    const std::string text =
        "[{\"k\":1},{\"k\":[{\"k\":2}]},{\"q\\\"\\\\\":3},{\"q\\\"\\\\\":4},{\"\u00e9t\u00e9\":5},"
        "{\"\u00e9t\u00e9\":6},{\"" +
        std::string(37, 'n') + "\":7},{\"" + std::string(37, 'n') + "\":8},{\"k\":\"\u0100\"},{\"k\":9},{\"" +
        std::string(37, 'n') + "\":10},{\"\u00e9t\u00e9\":11}]";
    const std::string program = "const v = JSON.parse(Buffer.from('" + hex(text) +
                                "', 'hex').toString('utf8'));\n"
                                "console.log(JSON.stringify(v));\nconsole.log(JSON.stringify(v, null, 2));\n";
    auto want = node(program);
    ASSERT_GE(want.size(), 2u) << "node gave no answer";
    std::string indented;
    for (size_t i = 1; i < want.size(); ++i) indented += (i > 1 ? "\n" : "") + want[i];
    run([&](Activation& act) {
        EXPECT_EQ(round_trip(act, text), want[0]);
        EXPECT_EQ(round_trip(act, text, Value::integer(2)), indented);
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

// Texts are written as their UTF-8 reading gives them back: an unpaired
// surrogate is U+FFFD, in values, names and indents, and two names that read
// the same are one member (its first place, its last value), as are the names
// a property list gives twice.
TEST_F(JsonNatives, StringifyWritesTextsAsTheirUtf8Reading) {
    run([&](Activation& act) {
        auto units = [&](std::initializer_list<uint16_t> us) {
            wstr::WString w;
            for (uint16_t u : us) w.push(u);
            return common::AvmString::make(act.gc(), std::move(w));
        };
        auto object = [&] { return ScriptObject::new_object(act.gc(), act.avm2().classes().object); };
        auto put = [&](Object o, common::AvmString name, Value v) {
            ASSERT_TRUE(o.set_dynamic_property(name, v, act));
        };
        struct Case {
            const char* what;
            common::AvmString s;
            std::string want;
        };
        const Case cases[] = {
            {"a pair", units({'a', 0xD83D, 0xDE00}), "\"a\xf0\x9f\x98\x80\""},
            {"a lone high surrogate", units({'a', 0xD800, 'b'}),
             "\"a\xef\xbf\xbd"
             "b\""},
            {"a lone low surrogate", units({0xDC00}), "\"\xef\xbf\xbd\""},
            {"a high surrogate at the end", units({'x', 0xDBFF}), "\"x\xef\xbf\xbd\""},
            {"two highs then a low", units({0xD800, 0xD800, 0xDC00}), "\"\xef\xbf\xbd\xf0\x90\x80\x80\""},
            {"escapes", units({'"', '\\', 8, 12, 10, 13, 9, 0x1F, 0x7F, 0x2028}),
             "\"\\\"\\\\\\b\\f\\n\\r\\t\\u001f\x7f\xe2\x80\xa8\""},
            {"latin-1", units({0xE9, 'x'}), "\"\xc3\xa9x\""},
            {"escapes in latin-1", units({'q', '"', '\\', 1, 0xE9, 9, 'z'}),
             "\"q\\\"\\\\\\u0001\xc3\xa9\\tz\""},
        };
        for (const auto& c : cases) EXPECT_EQ(stringify(act, Value::string(c.s)), c.want) << c.what;

        // Latin-1 texts written after a wider one.
        Object mixed = array_from_storage(
            act, ArrayStorage::from_args(std::vector{Value::string(units({0x2028})), str(act, "plain"),
                                                     Value::string(units({'a', '"', 0xE9}))}));
        EXPECT_EQ(stringify(act, Value::object(mixed)), "[\"\xe2\x80\xa8\",\"plain\",\"a\\\"\xc3\xa9\"]");

        // Names that read the same are one member.
        Object twins = object();
        put(twins, units({'a', 0xD800}), Value::integer(1));
        put(twins, act.strings().intern_static("b"), Value::integer(2));
        put(twins, units({'a', 0xDBFF}), Value::integer(3));
        EXPECT_EQ(stringify(act, Value::object(twins)), "{\"a\xef\xbf\xbd\":3,\"b\":2}");

        // A property list naming a member twice, indented: the nested value
        // keeps its own level.
        Value parse_args[] = {str(act, R"({"a":1,"o":{"x":[1]},"5":"five"})"), Value::null()};
        Value obj = *js::parse_core(act, Value::undefined(), parse_args);
        Object list = array_from_storage(
            act, ArrayStorage::from_args(std::vector{str(act, "o"), str(act, "a"), str(act, "o")}));
        EXPECT_EQ(stringify(act, obj, Value::object(list), Value::integer(2)),
                  "{\n  \"o\": {},\n  \"a\": 1\n}");
        Object names = array_from_storage(
            act, ArrayStorage::from_args(std::vector{str(act, "o"), str(act, "x"), str(act, "5")}));
        EXPECT_EQ(stringify(act, obj, Value::object(names), Value::integer(2)),
                  "{\n  \"o\": {\n    \"x\": [\n      1\n    ]\n  },\n  \"5\": \"five\"\n}");
        // An indent cut inside a pair (members of a plain object enumerate in
        // their table's order: one member here).
        Value one_args[] = {str(act, R"({"a":[1,{}]})"), Value::null()};
        Value one = *js::parse_core(act, Value::undefined(), one_args);
        wstr::WString w;
        for (int i = 0; i < 9; ++i) w.push('x');
        w.push(0xD83D);
        w.push(0xDE00);
        const std::string in = "xxxxxxxxx\xef\xbf\xbd";
        EXPECT_EQ(stringify(act, one, Value::null(),
                            Value::string(common::AvmString::make(act.gc(), std::move(w)))),
                  "{\n" + in + "\"a\": [\n" + in + in + "1,\n" + in + in + "{}\n" + in + "]\n}");
    });
}

// Natives standing in for script functions: each toJSON gives a text naming
// where it was found; the replacer adds a toJSON to Object.prototype when it
// is given the key "0".
Object g_object_prototype;
Object g_to_json_proto;

Result<Value> proto_to_json(Activation& act, Value, std::span<const Value>) {
    return Value::string(act.strings().intern_static("from the prototype"));
}

Result<Value> own_to_json(Activation& act, Value, std::span<const Value>) {
    return Value::string(act.strings().intern_static("its own"));
}

Result<Value> replacer_adding_to_json(Activation& act, Value, std::span<const Value> args) {
    if (args[0].is_string() && args[0].as_string().to_utf8() == "0")
        VINDLE_TRY(g_object_prototype.set_dynamic_property(act.strings().intern_static("toJSON"),
                                                           Value::object(g_to_json_proto), act));
    return args[1];
}

// A toJSON of its own that adds one to Object.prototype.
Result<Value> to_json_adding_to_prototype(Activation& act, Value, std::span<const Value>) {
    VINDLE_TRY(g_object_prototype.set_dynamic_property(act.strings().intern_static("toJSON"),
                                                       Value::object(g_to_json_proto), act));
    return Value::string(act.strings().intern_static("its own"));
}

Object native_function(Activation& act, NativeMethodImpl fn, size_t params) {
    auto m = act.gc().alloc<MethodData>();
    m->is_native = true;
    m->native = fn;
    m->signature.resize(params);
    m->bound = true;
    m->lenient_arity = true;
    return FunctionObject::from_method(act, Method(m), ScopeChain::new_(act.domain()), std::nullopt,
                                       Object());
}

Result<Value> json_identity_reviver(Activation&, Value, std::span<const Value> args) {
    return args.size() > 1 ? args[1] : Value::undefined();
}

// The value read, written out with every kind, bit and unit width: Integer
// or Number (its bits), each string's width and units, arrays by storage,
// objects' members in table order with the kind of their keys, and whether
// each is found by its key.
void describe_json_value(const Value& v, std::string& out) {
    auto units = [&](wstr::WStr s) {
        out += s.is_wide() ? "w\"" : "n\"";
        for (size_t i = 0; i < s.len(); ++i) out += fmt::format("{:x},", s.unit(i));
        out += '"';
    };
    switch (v.kind()) {
        case Value::Kind::Integer: out += fmt::format("i{}", v.as_integer()); return;
        case Value::Kind::Number:
            out += fmt::format("d{:016x}", std::bit_cast<uint64_t>(v.as_number()));
            return;
        case Value::Kind::String: units(v.as_string().as_wstr()); return;
        case Value::Kind::Object: break;
        default: out += v.debug_string(); return;
    }
    Object o = v.as_object();
    if (o.kind() == ObjectKind::ArrayObject) {
        auto storage = o.as<ArrayObjectData>()->storage();
        out += fmt::format("[{}:", storage->length());
        for (size_t i = 0; i < storage->length(); ++i) {
            auto e = storage->get(i);
            if (e)
                describe_json_value(*e, out);
            else
                out += "hole";
            out += ',';
        }
        out += ']';
        return;
    }
    out += '{';
    o.data().values().for_each([&](const PropertyMap::Slot& s) {
        if (s.key().kind() == DynamicKeyKind::Index)
            out += fmt::format("#{}", s.key().as_index());
        else
            units(s.key().as_string().as_wstr());
        out += s.enumerable() ? ':' : '=';
        // Each member is found where a lookup of its key looks.
        if (o.data().values().get(s.key()) != &s) out += "(not found)";
        describe_json_value(s.value, out);
        out += ',';
    });
    out += '}';
}

// A small xorshift generator: the same cases on every run.
struct CaseRandom {
    uint64_t state;
    // A number below `n`.
    uint64_t below(uint64_t n) {
        state ^= state << 13;
        state ^= state >> 7;
        state ^= state << 17;
        return state % n;
    }
};

// Texts without a reviver are read by a reader of their own; with one, by the
// strict reader the reviving path keeps (an identity reviver changes nothing).
// Both must take and refuse the same texts and give the same values, over a
// table of edge cases and many random changes of valid texts, in narrow and
// wide strings.
TEST_F(JsonNatives, TheDirectReaderAgreesWithTheRevivingReader) {
    run([&](Activation& act) {
        Value reviver = Value::object(native_function(act, json_identity_reviver, 2));
        auto read = [&](const std::u16string& text, bool revived) {
            Value t = Value::string(common::AvmString::make(
                act.gc(), wstr::WStr::from_units(std::span<const uint16_t>(
                              reinterpret_cast<const uint16_t*>(text.data()), text.size()))));
            Value args[] = {t, revived ? reviver : Value::null()};
            auto r = js::parse_core(act, Value::undefined(), args);
            if (!r) return "error " + r.error().to_string(act);
            std::string out;
            describe_json_value(*r, out);
            return out;
        };
        size_t accepted = 0;
        auto check = [&](const std::u16string& text) {
            const std::string direct = read(text, false);
            const std::string revived = read(text, true);
            std::string shown;
            for (char16_t c : text)
                shown += c < 0x80 && c >= 0x20 ? std::string(1, char(c)) : fmt::format("<{:x}>", int(c));
            EXPECT_EQ(direct, revived) << shown;
            if (direct.rfind("error", 0) != 0) ++accepted;
        };
        const std::u16string cases[] = {
            u"",
            u" ",
            u"0",
            u"-0",
            u"-0.0",
            u"-0e0",
            u"0e-0",
            u"01",
            u"-01",
            u"-",
            u"+1",
            u"1.",
            u".5",
            u"1.e5",
            u"1e",
            u"1e+",
            u"1E-2",
            u"1e400",
            u"-1e400",
            u"1e-400",
            u"4.9e-324",
            u"2.5e-324",
            u"1797693134862315708145274237317043567981e269",
            u"18446744073709551615",
            u"18446744073709551616",
            u"-9223372036854775808",
            u"-9223372036854775809",
            u"9999999999999999999",
            u"-9999999999999999999",
            u"99999999999999999999",
            u"268435455",
            u"268435456",
            u"-268435456",
            u"-268435457",
            u"1" + std::u16string(400, u'0'),
            u"0x1",
            u"1x",
            u"Infinity",
            u"NaN",
            u"true",
            u"tru",
            u"truee",
            u"false",
            u"null",
            u"nul",
            u"TRUE",
            u" \t\r\n1\n",
            u"\f1",
            u"\v1",
            u"\u00a01",
            u"\ufeff1",
            u"1\ufeff",
            u"\"\"",
            u"\"a",
            u"\"\\\"",
            u"\"\\u0041\\u00e9\\u4e16\"",
            u"\"\\u0000\"",
            u"\"\\uD83D\\uDE00\"",
            u"\"\\uD83D\"",
            u"\"\\uDE00\"",
            u"\"\\uD83Dx\"",
            u"\"\\uD83D\\u0041\"",
            u"\"\\uD83D\\\\\"",
            u"\"\\ud83d\\ude00\"",
            u"\"\\u12\"",
            u"\"\\u12g4\"",
            u"\"\\x41\"",
            u"\"\\a\"",
            u"\"\\/\\b\\f\\n\\r\\t\\\\\"",
            u"\"\t\"",
            u"\"\x1f\"",
            u"\"\x7f\"",
            u"\"\u00ff\u0100\"",
            u"\"\xd83d\xde00\"",
            u"\"\xd83d\"",
            u"\"\xde00\"",
            u"\"\xde00\xd83d\"",
            u"\"\xd83d\\uDE00\"",
            u"\"\\uD83D\xde00\"",
            u"\"caf\u00e9\"",
            u"[]",
            u"[",
            u"]",
            u"[1,]",
            u"[,1]",
            u"[1 2]",
            u"[1,,2]",
            u"[[]]",
            u"[{}]",
            u"{}",
            u"{",
            u"{\"a\"}",
            u"{\"a\":}",
            u"{\"a\":1,}",
            u"{,}",
            u"{1:1}",
            u"{a:1}",
            u"{\"a\":1 \"b\":2}",
            u"{\"a\":1,\"a\":2,\"b\":3,\"a\":4}",
            u"{\"0\":1,\"1\":2,\"01\":3,\"4294967295\":4}",
            u"{\"\":1}",
            u"{\"\xd83d\":1,\"\ufffd\":2}",
            u"{\"\u00e9\":1,\"\\u00e9\":2}",
            u"{\"a\" : [1, {\"b\" : null}] }",
            u"[1]x",
            u"[1] [2]",
            u"{}}",
            u"[]]",
            u"1 2",
            u"\"a\"\"b\"",
            u"[\"\\u0100\", \"\u0100\", \"\u00e9\"]",
            u"[0,-0,0.0,-0.0,1e0,1.5,-1.5e-7,123456789012345678]",
        };
        for (const auto& c : cases) check(c);
        // 127 levels are read, the 128th refused, both ways.
        check(std::u16string(127, u'[') + std::u16string(127, u']'));
        check(std::u16string(128, u'[') + std::u16string(128, u']'));
        check(u"{\"a\":" + std::u16string(126, u'[') + std::u16string(126, u']') + u"}");
        check(u"{\"a\":" + std::u16string(127, u'[') + std::u16string(127, u']') + u"}");
        // Random edits of valid texts, from units that matter to the grammar.
        const std::u16string seeds[] = {
            u"{\"id\":12,\"name\":\"player-12\",\"alive\":true,\"tags\":[5,1,12]}",
            u"[{\"a\":[1.5e3,-0,\"x\\n\\u00e9\"]},null,false,{\"0\":{},\"b\":[]}]",
            u"{\"k\\uD83D\\uDE00\":\"\xd83d\xde00\u4e16\",\"e\":-12.5E+2,\"z\":0.0001}",
        };
        const char16_t alphabet[] = {u'{', u'}',    u'[',    u']',      u',',      u':',      u'"', u'\\',
                                     u'u', u'0',    u'1',    u'9',      u'-',      u'+',      u'.', u'e',
                                     u'E', u' ',    u'\n',   u'\t',     u'a',      u'D',      u'8', u't',
                                     u'n', u'\x01', u'\xe9', u'\u4e16', u'\xd83d', u'\xde00', u'/'};
        CaseRandom random{0x9e3779b97f4a7c15ull};
        auto next = [&](uint64_t n) { return random.below(n); };
        for (int round = 0; round < 6000; ++round) {
            std::u16string t = seeds[next(std::size(seeds))];
            for (uint64_t edits = 1 + next(3); edits > 0; --edits) {
                const size_t at = next(t.size() + 1);
                const char16_t c = alphabet[next(std::size(alphabet))];
                switch (next(3)) {
                    case 0: t.insert(t.begin() + at, c); break;
                    case 1:
                        if (at < t.size()) t.erase(t.begin() + at);
                        break;
                    default:
                        if (at < t.size()) t[at] = c;
                }
            }
            check(t);
        }
        // Enough of the edited texts are still read to test the values too.
        EXPECT_GT(accepted, 600u);
    });
}

// The tables of objects read, down to their slots: each object's capacity,
// used count and, slot by slot, the key and value it holds.
void describe_json_tables(const Value& v, std::string& out) {
    if (!v.is_object()) {
        describe_json_value(v, out);
        return;
    }
    Object o = v.as_object();
    if (o.kind() == ObjectKind::ArrayObject) {
        auto storage = o.as<ArrayObjectData>()->storage();
        out += '[';
        for (size_t i = 0; i < storage->length(); ++i) {
            if (auto e = storage->get(i)) describe_json_tables(*e, out);
            out += ',';
        }
        out += ']';
        return;
    }
    const PropertyMap& m = o.data().values();
    out += fmt::format("{{cap {} used {} len {}:", m.capacity(), m.used_count(), m.len());
    for (uint32_t i = 0; i < m.capacity(); ++i) {
        const auto* slot = m.entry_at(i);
        if (!slot) continue;
        out += fmt::format(" {}=", i);
        if (slot->key().kind() == DynamicKeyKind::Index)
            out += fmt::format("#{}", slot->key().as_index());
        else
            out += slot->key().as_string().to_utf8();
        out += ':';
        // (A slot keeps its hash's low bits with its key: a lookup by the
        // key finds it only when they are the key's.)
        if (m.get(slot->key()) != slot) out += "(not found)";
        describe_json_tables(slot->value, out);
    }
    out += '}';
}

// Records that repeat their member names in the same order, and others that
// start alike and then part (fewer names, more, another at any place, a name
// met twice, index names, records nested in records that start with the same
// name, more names than a record's layout is kept for): every table read
// without a reviver is slot for slot the one the reviving reader builds by
// inserting the members in order.
TEST_F(JsonNatives, RecordsOfRepeatedNamesAreLaidOutAsByInsertion) {
    run([&](Activation& act) {
        Value reviver = Value::object(native_function(act, json_identity_reviver, 2));
        auto read = [&](const std::string& text, bool revived) {
            Value args[] = {str(act, text), revived ? reviver : Value::null()};
            auto r = js::parse_core(act, Value::undefined(), args);
            if (!r) return "error " + r.error().to_string(act);
            std::string out;
            describe_json_tables(*r, out);
            return out;
        };
        const std::vector<std::string> names = {
            "id", "name", "alive", "tags", "x",  "y",   "0",   "7",   "score", "n1",  "n2",  "n3",  "n4",
            "n5", "n6",   "n7",    "n8",   "n9", "n10", "n11", "n12", "n13",   "n14", "n15", "n16", "n17"};
        const std::vector<std::vector<int>> shapes = {
            {0, 1, 2, 3},                                                              // a record
            {0, 1, 2},                                                                 // fewer names
            {0, 1, 2, 3, 4},                                                           // more
            {0, 1, 4, 3},                                                              // another third
            {0, 4, 2, 3},                                                              // another second
            {0, 1, 2, 0},                                                              // a name twice
            {0, 6, 7},                                                                 // index names
            {6, 0, 7},                                                                 // an index first
            {0},                                                                       // one name
            {0, 1, 2, 3, 4, 5, 8, 9, 10, 11, 12, 13, 14, 15, 16, 17},                  // sixteen
            {0, 1, 2, 3, 4, 5, 8, 9, 10, 11, 12, 13, 14, 15, 16, 17, 18},              // seventeen
            {0, 1, 2, 3, 4, 5, 8, 9, 10, 11, 12, 13, 14, 15, 16, 17, 18, 19, 20, 21},  // twenty
        };
        CaseRandom random{0x2545f4914f6cdd1dull};
        auto next = [&](uint64_t n) { return random.below(n); };
        // An object of a shape drawn at random; a member may hold a record
        // of its own (up to `depth` levels).
        std::function<void(std::string&, int)> object = [&](std::string& out, int depth) {
            // Mostly the first shape, so that records follow one another.
            const auto& shape = next(3) == 0 ? shapes[next(shapes.size())] : shapes[0];
            out += '{';
            for (size_t i = 0; i < shape.size(); ++i) {
                if (i) out += ',';
                out += '"' + names[shape[i]] + "\":";
                if (depth > 0 && next(4) == 0)
                    object(out, depth - 1);
                else
                    out += std::to_string(next(100));
            }
            out += '}';
        };
        for (int round = 0; round < 60; ++round) {
            std::string text = "[";
            for (int k = 0, n = 1 + static_cast<int>(next(40)); k < n; ++k) {
                if (k) text += ',';
                object(text, 2);
            }
            text += ']';
            const std::string direct = read(text, false);
            EXPECT_EQ(direct, read(text, true)) << text;
            EXPECT_EQ(direct.rfind("error", 0), std::string::npos) << text;
        }
        // Each shape after each other one, side by side and one inside the other.
        auto write = [&](const std::vector<int>& shape, const std::string& second) {
            std::string out = "{";
            for (size_t i = 0; i < shape.size(); ++i)
                out += (i ? ",\"" : "\"") + names[shape[i]] + "\":" + (i == 1 ? second : "1");
            return out + '}';
        };
        for (const auto& a : shapes)
            for (const auto& b : shapes) {
                const std::string text = "[" + write(a, "2") + "," + write(b, "3") + "," +
                                         write(a, write(b, write(a, "4"))) + "," + write(b, write(a, "5")) +
                                         "]";
                EXPECT_EQ(read(text, false), read(text, true)) << text;
            }
    });
}

// Records whose names are written otherwise than the record before wrote
// them: with escapes that read as the same name, as a name's start, as a
// name and more, cut off, with a quote or a backslash in the name, in
// Latin-1 and in wide units; as narrow texts and as wide ones, whole and
// randomly edited. The reader expects a record's names to come again and
// matches them against the text first: every text is read as the reviving
// reader reads it, down to the tables' slots.
TEST_F(JsonNatives, RecordNamesWrittenOtherwiseAreReadAsTheyAreWritten) {
    run([&](Activation& act) {
        Value reviver = Value::object(native_function(act, json_identity_reviver, 2));
        auto read = [&](const std::u16string& text, bool wide, bool revived) {
            const std::span<const uint16_t> units(reinterpret_cast<const uint16_t*>(text.data()),
                                                  text.size());
            const std::vector<uint8_t> narrow(text.begin(), text.end());
            const wstr::WStr w = wide ? wstr::WStr::from_units(units)
                                      : wstr::WStr::from_units(std::span<const uint8_t>(narrow));
            Value args[] = {Value::string(common::AvmString::make(act.gc(), w)),
                            revived ? reviver : Value::null()};
            auto r = js::parse_core(act, Value::undefined(), args);
            if (!r) return "error " + r.error().to_string(act);
            std::string out;
            describe_json_tables(*r, out);
            return out;
        };
        size_t accepted = 0;
        auto check = [&](const std::u16string& text) {
            std::string shown;
            for (char16_t c : text)
                shown += c < 0x80 && c >= 0x20 ? std::string(1, char(c)) : fmt::format("<{:x}>", int(c));
            const bool narrow = std::ranges::all_of(text, [](char16_t c) { return c <= 0xFF; });
            const std::string direct = read(text, true, false);
            EXPECT_EQ(direct, read(text, true, true)) << "wide " << shown;
            if (narrow) EXPECT_EQ(read(text, false, false), direct) << "narrow " << shown;
            if (direct.rfind("error", 0) != 0) ++accepted;
        };
        const std::u16string record = u"{\"id\":1,\"name\":\"a\",\"alive\":true,\"tags\":[1]}";
        const std::u16string seconds[] = {
            u"{\"id\":2,\"name\":\"b\",\"alive\":false,\"tags\":[2]}",
            u"{\"\\u0069d\":2,\"n\\u0061me\":\"b\",\"alive\":false,\"tags\":[2]}",
            u"{\"id\":2,\"nam\":\"b\",\"alive\":false,\"tags\":[2]}",
            u"{\"i\":2,\"name\":\"b\",\"alive\":false,\"tags\":[2]}",
            u"{\"idx\":2,\"names\":\"b\",\"alive\":false,\"tags\":[2]}",
            u"{\"id\\\"\":2,\"name\":\"b\"}",
            u"{\"id\\\\\":2,\"name\":\"b\"}",
            u"{\"id\":2,\"name\\n\":\"b\"}",
            u"{\"id\":2,\"name\":\"b\",\"alive\":false,\"tags\":[2],\"x\":0}",
            u"{\"id\":2,\"alive\":false,\"name\":\"b\",\"tags\":[2]}",
            u"{\"id\":2,\"id\":3,\"name\":\"b\"}",
            u"{\"id\":2,\"na",
            u"{\"id\":2,\"name",
            u"{\"id\":2,\"name\"",
            u"{\"id\"",
            u"{\"id",
            u"{\"i\u00e9\":2,\"name\":\"b\"}",
            u"{\"id\u0100\":2,\"name\":\"b\"}",
            u"{\"id\xd83d\":2,\"name\":\"b\"}",
            u"{ \"id\" : 2 , \"name\" : \"b\" }",
            u"{}",
        };
        for (const auto& second : seconds) {
            check(u"[" + record + u"," + second + u"]");
            check(u"[" + record + u"," + second + u"," + record + u"]");
            check(u"[{\"r\":" + record + u"},{\"r\":" + second + u"}]");
        }
        // Names holding a quote, a backslash, a control unit, Latin-1 and
        // wide units, each met again written as before and otherwise.
        const std::u16string names[] = {u"q\\\"", u"q\\\\", u"q\\\\\\\"", u"q\\u0001", u"\u00e9t\u00e9",
                                        u"\u4e16", u"\\u00e9", u"0", u"12", u"",
                                        // Long names, alike but for their last unit.
                                        u"abcdefghijklmnop", u"abcdefghijklmnopq", u"abcdefghijklmnopr",
                                        u"abcdefghijklmnop\u00e9"};
        for (const auto& a : names)
            for (const auto& b : names)
                check(u"[{\"" + a + u"\":1,\"k\":2},{\"" + b + u"\":3,\"k\":4},{\"" + a + u"\":5,\"k\":6}]");
        // Random edits of records that follow one another.
        const std::u16string seed = u"[" + record + u"," + record +
                                    u",{\"id\":3,\"name\":\"\u00e9\",\"alive\":null," +
                                    u"\"tags\":[{\"id\":4,\"name\":\"c\"},{\"id\":5,\"name\":\"d\"}]}]";
        const char16_t alphabet[] = {u'{', u'}', u'[', u']', u',',    u':',    u'"',      u'\\',    u'u',
                                     u'0', u'1', u'i', u'd', u'n',    u'a',    u'm',      u'e',     u' ',
                                     u'x', u'/', u't', u'6', u'\xe9', u'\x01', u'\u4e16', u'\xd83d'};
        CaseRandom random{0x243f6a8885a308d3ull};
        auto next = [&](uint64_t n) { return random.below(n); };
        for (int round = 0; round < 3000; ++round) {
            std::u16string t = seed;
            for (uint64_t edits = 1 + next(3); edits > 0; --edits) {
                const size_t at = next(t.size() + 1);
                const char16_t c = alphabet[next(std::size(alphabet))];
                switch (next(3)) {
                    case 0: t.insert(t.begin() + at, c); break;
                    case 1:
                        if (at < t.size()) t.erase(t.begin() + at);
                        break;
                    default:
                        if (at < t.size()) t[at] = c;
                }
            }
            check(t);
        }
        EXPECT_GT(accepted, 300u);
    });
}

// Ints and Numbers are written by the one number form whatever the kind of
// value that holds them, in narrow and in wide output, at every place in
// the output buffer.
TEST_F(JsonNatives, NumbersAreWrittenAlikeWhateverTheirKind) {
    run([&](Activation& act) {
        struct Case {
            double value;
            const char* want;
        };
        const Case cases[] = {
            {0, "0"},
            {7, "7"},
            {10, "10"},
            {99, "99"},
            {100, "100"},
            {-1, "-1"},
            {-10, "-10"},
            {-99, "-99"},
            {-100, "-100"},
            {268435455, "268435455"},
            {268435456, "268435456.0"},
            {-268435456, "-268435456"},
            {-268435457, "-268435457.0"},
            {2147483647, "2147483647.0"},
            {-2147483648.0, "-2147483648.0"},
        };
        for (const auto& c : cases) {
            EXPECT_EQ(stringify(act, Value::number(c.value)), c.want) << c.value;
            EXPECT_EQ(stringify(act, Value::integer(static_cast<int32_t>(c.value))), c.want) << c.value;
            // After a wide unit the output is UTF-16.
            Object arr = array_from_storage(
                act, ArrayStorage::from_args(
                         std::vector{str(act, "\u0100"), Value::integer(static_cast<int32_t>(c.value))}));
            EXPECT_EQ(stringify(act, Value::object(arr)), std::string("[\"\u0100\",") + c.want + "]")
                << c.value;
        }
        // A long run of small ints fills the buffer to its end again and again.
        std::vector<Value> many;
        std::string want = "[";
        for (int i = 0; i < 5000; ++i) {
            const int v = (i * 37) % 211 - 50;
            many.push_back(Value::integer(v));
            want += (i ? "," : "") + std::to_string(v);
        }
        want += "]";
        EXPECT_EQ(stringify(act, Value::object(array_from_storage(act, ArrayStorage::from_args(many)))),
                  want);
    });
}

// A toJSON added to a prototype or to an object is found by the next
// stringify, and by the rest of a stringify during which a toJSON or the
// replacer added it, whatever was looked up before.
TEST_F(JsonNatives, ToJsonAddedByScriptIsFoundAtOnce) {
    run([&](Activation& act) {
        g_object_prototype = act.avm2().classes().object->prototype();
        Object array_prototype = act.avm2().classes().array->prototype();
        g_to_json_proto = native_function(act, proto_to_json, 1);
        Value own = Value::object(native_function(act, own_to_json, 1));
        common::AvmString to_json = act.strings().intern_static("toJSON");
        Multiname to_json_name =
            Multiname::new_qname(act.avm2().namespaces.public_for(act.avm2().root_api_version), to_json);
        auto parse = [&](std::string_view text) {
            Value args[] = {str(act, text), Value::null()};
            return *js::parse_core(act, Value::undefined(), args);
        };
        const std::string records = R"([{"a":1},{"b":[3]},{"a":4}])";

        struct Case {
            const char* what;
            Object where;  // the object given a toJSON after a first stringify
            bool own;      // its own toJSON, not the prototype's
            std::string want;
        };
        Value data = parse(records);
        Object second = data.as_object().as<ArrayObjectData>()->storage()->get(1)->as_object();
        const Case cases[] = {
            {"Object.prototype", g_object_prototype, false, "\"from the prototype\""},
            {"Array.prototype (the outer Array)", array_prototype, false, "\"from the prototype\""},
            {"one record", second, true, R"([{"a":1},"its own",{"a":4}])"},
        };
        for (const auto& c : cases) {
            EXPECT_EQ(stringify(act, data), records) << c.what;
            ASSERT_TRUE(
                c.where.set_dynamic_property(to_json, c.own ? own : Value::object(g_to_json_proto), act));
            EXPECT_EQ(stringify(act, data), c.want) << c.what;
            ASSERT_TRUE(c.where.delete_property_local(to_json_name, act));
            EXPECT_EQ(stringify(act, data), records) << c.what << ", removed";
        }
        // Arrays within objects.
        Value nested = parse(R"({"y":{"z":[1,[2]]}})");
        EXPECT_EQ(stringify(act, nested), R"({"y":{"z":[1,[2]]}})");
        ASSERT_TRUE(array_prototype.set_dynamic_property(to_json, Value::object(g_to_json_proto), act));
        EXPECT_EQ(stringify(act, nested), R"({"y":{"z":"from the prototype"}})");
        ASSERT_TRUE(array_prototype.delete_property_local(to_json_name, act));

        // Added during the stringify, by the replacer given the first record:
        // the records after it take the prototype's.
        Value replacer = Value::object(native_function(act, replacer_adding_to_json, 2));
        EXPECT_EQ(stringify(act, data, replacer), R"([{"a":1},"from the prototype","from the prototype"])");
        ASSERT_TRUE(g_object_prototype.delete_property_local(to_json_name, act));
        // By the second record's own toJSON, after the first was written.
        ASSERT_TRUE(second.set_dynamic_property(
            to_json, Value::object(native_function(act, to_json_adding_to_prototype, 1)), act));
        EXPECT_EQ(stringify(act, data), R"([{"a":1},"its own","from the prototype"])");
        ASSERT_TRUE(g_object_prototype.delete_property_local(to_json_name, act));
        g_object_prototype = Object();
        g_to_json_proto = Object();
    });
}

}  // namespace
}  // namespace vindle::avm2
