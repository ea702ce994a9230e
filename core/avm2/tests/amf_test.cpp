// Script values through ByteArray.writeObject and readObject against the
// independent AMF model (lso/tests/amf_model.py): what we write, the model
// reads as the values written here; what the model writes, we read back as
// script values. Cycles end in references; nesting past the codec's depth is
// the host error, never a stack overflow.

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
#include "core/avm2/object/byte_array_object.hpp"
#include "core/avm2/object/class_object.hpp"
#include "core/avm2/object/script_object.hpp"
#include "core/avm2/property_access.hpp"
#include "core/avm2/system_classes.hpp"
#include "core/avm2/tests/stand_in.hpp"

namespace vindle::avm2 {
namespace {

namespace ba = globals::flash::utils::byte_array;

std::string hex(std::span<const uint8_t> bytes) {
    std::string out;
    for (uint8_t b : bytes) out += fmt::format("{:02x}", b);
    return out;
}

std::vector<uint8_t> unhex(std::string_view text) {
    std::vector<uint8_t> out;
    for (size_t i = 0; i + 1 < text.size(); i += 2)
        out.push_back(static_cast<uint8_t>(std::stoi(std::string(text.substr(i, 2)), nullptr, 16)));
    return out;
}

// Runs python3 with the model importable; its output lines.
std::vector<std::string> model(const std::string& body) {
    auto path = std::filesystem::temp_directory_path() / ("vindle_amf_" + std::to_string(getpid()) + ".py");
    {
        std::ofstream f(path);
        f << "import sys\nsys.path.insert(0, '" << VINDLE_SOURCE_DIR
          << "/lso/tests')\nimport amf_model as m\n"
          << body;
    }
    FILE* p = popen(("python3 " + path.string()).c_str(), "r");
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

class AmfNatives : public ::testing::Test {
protected:
    AmfNatives() : arena_([](gc::Mutation& mc) { return mc.alloc<testing::TestRoot>(mc); }) {}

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

    static Object byte_array(Activation& act, lso::AMFVersion v, std::span<const uint8_t> bytes = {}) {
        return ByteArrayObject::from_storage(act, common::ByteArrayStorage::from_vec(bytes, v));
    }
    static std::vector<uint8_t> bytes_of(Object o) {
        auto s = o.as<ByteArrayObjectData>()->storage();
        return {s->bytes().begin(), s->bytes().end()};
    }
    static Object object(Activation& act) {
        return ScriptObject::new_object(act.gc(), act.avm2().classes().object);
    }
    static void put(Activation& act, Object o, std::string_view name, Value v) {
        ASSERT_TRUE(o.set_dynamic_property(act.strings().intern_static(name), v, act));
    }
    static Value get(Activation& act, Value o, std::string_view name) {
        Avm2& avm2 = act.avm2();
        auto r = get_property(act, o,
                              Multiname::new_qname(avm2.namespaces.public_for(avm2.root_api_version),
                                                   act.strings().intern_static(name)));
        return r ? *r : Value::undefined();
    }
    static Value str(Activation& act, std::string_view s) {
        return Value::string(common::AvmString::new_utf8(act.gc(), s));
    }

    gc::Arena<testing::TestRoot> arena_;
};

TEST_F(AmfNatives, WrittenValuesAreReadByTheModel) {
    struct Written {
        lso::AMFVersion version;
        std::string hex;
        const char* want;  // the model's decoding
        bool sorted;       // members compared in name order (dynamic properties enumerate by hash)
    };
    std::vector<Written> written;
    run([&](Activation& act) {
        auto write = [&](lso::AMFVersion v, Value value, const char* want, bool sorted = false) {
            Object b = byte_array(act, v);
            Value args[] = {value};
            auto r = ba::write_object(act, Value::object(b), args);
            ASSERT_TRUE(r) << r.error().to_string(act);
            written.push_back({v, hex(bytes_of(b)), want, sorted});
        };
        using V = lso::AMFVersion;
        write(V::AMF3, Value::integer(268435455), "('int', 268435455)");
        write(V::AMF3, Value::integer(268435456), "('dbl', 268435456.0)");
        write(V::AMF3, Value::integer(-268435456), "('int', -268435456)");
        write(V::AMF3, Value::number(5.0), "('int', 5)");
        write(V::AMF3, Value::number(-0.0), "('dbl', -0.0)");
        write(V::AMF3, Value::number(0.5), "('dbl', 0.5)");
        write(V::AMF0, Value::number(5.0), "('num', 5.0)");
        write(V::AMF3, str(act, "h\xc3\xa9"), "('str', 'h\xc3\xa9')");
        write(V::AMF3, Value::null(), "('null',)");
        write(V::AMF3, Value::boolean(true), "('bool', True)");
        // An array with a hole: the leading run is dense, the rest associative.
        Object holes = array_from_storage(act, ArrayStorage());
        {
            auto* a = holes.as<ArrayObjectData>();
            ASSERT_TRUE(a->storage_mut(act.gc())->set(0, Value::integer(1)));
            ASSERT_TRUE(a->storage_mut(act.gc())->set(1, Value::integer(2)));
            ASSERT_TRUE(a->storage_mut(act.gc())->set(3, Value::integer(4)));
        }
        write(V::AMF3, Value::object(holes), "('arr', [('3', ('int', 4))], [('int', 1), ('int', 2)])");
        write(V::AMF0, Value::object(holes),
              "('ecma', 4, [('0', ('num', 1.0)), ('1', ('num', 2.0)), ('3', ('num', 4.0))])");
        // A plain object; one that holds itself ends in a reference.
        Object plain = object(act);
        put(act, plain, "x", Value::integer(1));
        write(V::AMF3, Value::object(plain), "('obj', '', True, (), [('x', ('int', 1))])");
        Object cyclic = object(act);
        put(act, cyclic, "me", Value::object(cyclic));
        write(V::AMF3, Value::object(cyclic), "('obj', '', True, (), [('me', ('ref3', 0))])");
        write(V::AMF0, Value::object(cyclic), "('obj', None, [('me', ('ref', 0))])");
        // A cycle through an array, below the top level.
        Object outer = object(act);
        Object inner = array_from_storage(act, ArrayStorage::from_args(std::vector{Value::object(outer)}));
        put(act, outer, "list", Value::object(inner));
        write(V::AMF3, Value::object(outer), "('obj', '', True, (), [('list', ('arr', [], [('ref3', 0)]))])");
        write(V::AMF0, Value::object(outer), "('obj', None, [('list', ('ecma', 1, [('0', ('ref', 0))]))])");
        // The same object twice, and a cycle after it: the AMF0 numbering counts the copy.
        Object shared = object(act);
        Object parent = object(act);
        put(act, parent, "a", Value::object(shared));
        put(act, parent, "b", Value::object(shared));
        put(act, parent, "c", Value::object(parent));
        write(V::AMF0, Value::object(parent),
              "('obj', None, [('a', ('obj', None, [])), ('b', ('obj', None, [])), ('c', ('ref', 0))])", true);
        // Bytes of a ByteArray, whatever its position.
        Object bytes = byte_array(act, V::AMF3, std::vector<uint8_t>{1, 2, 255});
        write(V::AMF3, Value::object(bytes), "('bytes', b'\\x01\\x02\\xff')");
    });
    std::string program;
    for (const auto& w : written)
        program += fmt::format("v = m.{}(bytes.fromhex('{}')).value()\nprint(repr({}))\n",
                               w.version == lso::AMFVersion::AMF3 ? "Amf3Reader" : "Amf0Reader", w.hex,
                               w.sorted ? "(v[0], v[1], sorted(v[2]))" : "v");
    auto got = model(program);
    ASSERT_EQ(got.size(), written.size()) << "the model gave no answer";
    for (size_t i = 0; i < written.size(); ++i) EXPECT_EQ(got[i], written[i].want) << written[i].hex;
}

TEST_F(AmfNatives, TheModelsBytesAreReadAsScriptValues) {
    auto bytes = model(
        "print(m.Amf3Writer().value(('obj', '', True, (), [('a', ('int', 1)), ('b', ('str', 'x'))])).hex())\n"
        "print(m.Amf3Writer().value(('obj', 'no.such.Alias', True, (), [('me', ('ref3', 0))])).hex())\n"
        "print(m.Amf3Writer().value(('arr', [('5', ('int', 6)), ('x', ('int', 7)), ('007', ('int', 8))], "
        "[('int', 1), ('int', 2)])).hex())\n"
        "print(m.Amf0Writer().value(('obj', None, [('n', ('num', 2.5))])).hex())\n");
    ASSERT_EQ(bytes.size(), 4u) << "the model gave no answer";
    run([&](Activation& act) {
        auto read = [&](lso::AMFVersion v, const std::string& h) -> Value {
            Object b = byte_array(act, v, unhex(h));
            auto r = ba::read_object(act, Value::object(b), {});
            EXPECT_TRUE(r) << r.error().to_string(act);
            // The position moved past exactly the bytes read.
            EXPECT_EQ(b.as<ByteArrayObjectData>()->storage()->position(), h.size() / 2);
            return r ? *r : Value::undefined();
        };
        Value a = read(lso::AMFVersion::AMF3, bytes[0]);
        EXPECT_EQ(get(act, a, "a").as_integer(), 1);
        EXPECT_EQ(get(act, a, "b").as_string().to_utf8(), "x");
        // An unregistered alias gives a plain object; its reference to itself is itself.
        Value self = read(lso::AMFVersion::AMF3, bytes[1]);
        ASSERT_TRUE(self.is_object());
        EXPECT_EQ(get(act, self, "me"), self);
        Value arr = read(lso::AMFVersion::AMF3, bytes[2]);
        ASSERT_TRUE(arr.is_object());
        auto* storage = arr.as_object().as<ArrayObjectData>();
        ASSERT_NE(storage, nullptr);
        EXPECT_EQ(storage->storage()->length(), 6u);
        EXPECT_EQ(get(act, arr, "5").as_integer(), 6);
        EXPECT_EQ(get(act, arr, "x").as_integer(), 7);
        EXPECT_EQ(get(act, arr, "007").as_integer(), 8);
        Value n = read(lso::AMFVersion::AMF0, bytes[3]);
        EXPECT_EQ(get(act, n, "n").as_f64(), 2.5);
    });
}

TEST_F(AmfNatives, RefusalsAreHostErrorsAndChangeNothing) {
    run([&](Activation& act) {
        // The AMF3 object marker with nothing after it.
        Object b = byte_array(act, lso::AMFVersion::AMF3, std::vector<uint8_t>{0x0A});
        auto r = ba::read_object(act, Value::object(b), {});
        ASSERT_FALSE(r);
        EXPECT_TRUE(r.error().is_host_error());
        EXPECT_EQ(r.error().debug_string(), "HostError(\"Error: Invalid object\")");
        EXPECT_EQ(b.as<ByteArrayObjectData>()->storage()->position(), 0u);
        // Nesting past the codec's depth, shallow and far past it: the host error, nothing written.
        for (int depth : {600, 100000}) {
            Object top = object(act);
            Object at = top;
            for (int i = 0; i < depth; ++i) {
                Object next = object(act);
                put(act, at, "n", Value::object(next));
                at = next;
            }
            for (auto v : {lso::AMFVersion::AMF3, lso::AMFVersion::AMF0}) {
                Object out = byte_array(act, v);
                Value args[] = {Value::object(top)};
                auto w = ba::write_object(act, Value::object(out), args);
                ASSERT_FALSE(w) << depth;
                EXPECT_EQ(w.error().debug_string(), "HostError(\"Failed to serialize object\")");
                EXPECT_TRUE(bytes_of(out).empty());
            }
        }
        // A depth the codec takes round-trips.
        Object top = object(act);
        Object at = top;
        for (int i = 0; i < 100; ++i) {
            Object next = object(act);
            put(act, at, "n", Value::object(next));
            at = next;
        }
        put(act, at, "end", Value::integer(7));
        Object out = byte_array(act, lso::AMFVersion::AMF3);
        Value args[] = {Value::object(top)};
        ASSERT_TRUE(ba::write_object(act, Value::object(out), args));
        ASSERT_TRUE(ba::set_position(act, Value::object(out), std::vector{Value::integer(0)}));
        auto back = ba::read_object(act, Value::object(out), {});
        ASSERT_TRUE(back);
        Value v = *back;
        for (int i = 0; i < 100; ++i) v = get(act, v, "n");
        EXPECT_EQ(get(act, v, "end").as_integer(), 7);
    });
}

}  // namespace
}  // namespace vindle::avm2
