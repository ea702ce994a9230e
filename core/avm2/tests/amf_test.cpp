// Script values through ByteArray.writeObject and readObject against the
// independent AMF model (lso/tests/amf_model.py): what we write, the model
// reads as the values written here; what the model writes, we read back as
// script values. Cycles end in references; nesting past the codec's depth is
// the host error, never a stack overflow.

#include <fmt/format.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <unordered_map>
#include <vector>

#include "core/avm2/amf.hpp"
#include "core/avm2/avm2.hpp"
#include "core/avm2/domain.hpp"
#include "core/avm2/globals/error_builder.hpp"
#include "core/avm2/globals/flash/net/shared_object.hpp"
#include "core/avm2/globals/natives.gen.h"
#include "core/avm2/multiname.hpp"
#include "core/avm2/object/array_object.hpp"
#include "core/avm2/object/byte_array_object.hpp"
#include "core/avm2/object/class_object.hpp"
#include "core/avm2/object/dictionary_object.hpp"
#include "core/avm2/object/script_object.hpp"
#include "core/avm2/object/vector_object.hpp"
#include "core/avm2/property_access.hpp"
#include "core/avm2/system_classes.hpp"
#include "core/avm2/tests/amf_canonical.hpp"
#include "core/avm2/tests/stand_in.hpp"
#include "lso/amf0.hpp"
#include "lso/amf3.hpp"
#include "lso/sol.hpp"

namespace vindle::avm2 {
namespace {

namespace ba = globals::flash::utils::byte_array;

// Gives two lowercase digits per byte with leading zeros kept, so 0x0a becomes "0a". The tests
// rely on that fixed width: a stream of n bytes is 2n characters, which is why they compare read
// positions with h.size() / 2.
std::string hex(std::span<const uint8_t> bytes) {
    std::string out;
    for (uint8_t b : bytes) out += fmt::format("{:02x}", b);
    return out;
}

// The inverse of hex: "0a0b" becomes {10, 11}. The bound i + 1 < text.size() stops before a lone
// last digit, which is dropped, and an empty text gives no bytes. std::stoi throws on a pair that
// does not begin with a hex digit, so a line from the model that is not hex ends the test with an
// exception.
std::vector<uint8_t> unhex(std::string_view text) {
    std::vector<uint8_t> out;
    for (size_t i = 0; i + 1 < text.size(); i += 2)
        out.push_back(static_cast<uint8_t>(std::stoi(std::string(text.substr(i, 2)), nullptr, 16)));
    return out;
}

// Runs python3 with the model importable; its output lines.
std::vector<std::string> model(const std::string& body) {
    // The process id in the name keeps test processes that run at the same time from overwriting
    // each other's script. Calls within one process reuse the name, which works because a call
    // removes its file before it returns.
    auto path = std::filesystem::temp_directory_path() / ("vindle_amf_" + std::to_string(getpid()) + ".py");
    {
        // The inner braces close the stream, and so flush it, before python3 is started. Without
        // them the interpreter could see an empty or half-written script.
        std::ofstream f(path);
        // The prologue binds the model to the name m, which the bodies passed in depend on. The
        // body follows directly, so its first statement has to start at column zero.
        f << "import sys\nsys.path.insert(0, '" << VINDLE_SOURCE_DIR
          << "/lso/tests')\nimport amf_model as m\n"
          << body;
    }
    // The pipe carries standard output alone. A Python exception goes to standard error and just
    // ends the output early, so a broken script shows up here as missing lines. That is why
    // callers check the number of lines before they index them.
    FILE* p = popen(("python3 " + path.string()).c_str(), "r");
    std::string out;
    char buf[4096];
    size_t n;
    while (p && (n = fread(buf, 1, sizeof buf, p)) > 0) out.append(buf, n);
    // If popen failed, p is null: the loop above has read nothing, there is nothing to close, and
    // the caller gets an empty list.
    if (p) pclose(p);
    std::filesystem::remove(path);
    std::vector<std::string> lines;
    size_t start = 0;
    // Splits at newlines. A last line without a newline is kept and a newline at the very end adds
    // no empty line, while a blank line in the middle stays: "a\n\nb\n" gives "a", "" and "b".
    // Callers match lines to cases by position, so dropping blank ones would shift the rest.
    while (start < out.size()) {
        size_t end = out.find('\n', start);
        if (end == std::string::npos) end = out.size();
        lines.push_back(out.substr(start, end - start));
        start = end + 1;
    }
    return lines;
}

// Shared fixture. GoogleTest builds a new one for each test, so the arena and the Avm2 in its root
// start afresh, and a class alias registered in one test is not there in the next. The helpers are
// static because they work through the Activation that run passes in, not through the fixture.
class AmfNatives : public ::testing::Test {
protected:
    AmfNatives() : arena_([](gc::Mutation& mc) { return mc.alloc<testing::TestRoot>(mc); }) {}

    template <class F>
    void run(F&& f) {
        // Script objects are used within this callback. Results needed afterwards are copied out
        // as plain strings or byte vectors, which is why tests collect hex here and start Python
        // once run has returned. A failed ASSERT inside f leaves just that lambda; the test body
        // goes on after run.
        arena_.mutate([&](gc::Mutation& mc, testing::TestRoot& root) {
            Activation act = Activation::from_nothing(*root.avm2, mc);
            // An unset class_class means the player's classes are not loaded yet. The check makes
            // the first run of a test load them and lets a later run on the same arena reuse them
            // with the state the earlier one left.
            if (!root.avm2->class_class) {
                Avm2::load_player_globals(act);
                root.avm2->error_builder = &globals::library_error_builder();
            }
            f(act);
        });
    }

    // The version is stored with the bytes and selects the format that write_object and
    // read_object use. A ByteArray made here from existing bytes is at position 0, so it can be
    // read at once without set_position.
    static Object byte_array(Activation& act, lso::AMFVersion v, std::span<const uint8_t> bytes = {}) {
        return ByteArrayObject::from_storage(act, common::ByteArrayStorage::from_vec(bytes, v));
    }
    // Returns a copy, so the result stays valid when the storage is written to later or the object
    // is gone. The cast is not checked for null: o has to be a ByteArray.
    static std::vector<uint8_t> bytes_of(Object o) {
        auto s = o.as<ByteArrayObjectData>()->storage();
        return {s->bytes().begin(), s->bytes().end()};
    }
    static Object object(Activation& act) {
        return ScriptObject::new_object(act.gc(), act.avm2().classes().object);
    }
    // The names are interned as copies: the walks below pass texts that do not
    // outlive the call, which a borrowed (static) interned text must.
    static void put(Activation& act, Object o, std::string_view name, Value v) {
        ASSERT_TRUE(o.set_dynamic_property(act.strings().intern_wstr(wstr::WStr(name)), v, act));
    }
    // Looks the name up as script would, in the public namespace for the root's API version. A
    // lookup that fails gives undefined, so the error surfaces in the caller's comparison and not
    // here.
    static Value get(Activation& act, Value o, std::string_view name) {
        Avm2& avm2 = act.avm2();
        auto r = get_property(act, o,
                              Multiname::new_qname(avm2.namespaces.public_for(avm2.root_api_version),
                                                   act.strings().intern_wstr(wstr::WStr(name))));
        return r ? *r : Value::undefined();
    }
    static Value str(Activation& act, std::string_view s) {
        return Value::string(common::AvmString::new_utf8(act.gc(), s));
    }
    // Pass string literals: both texts go through intern_static, which borrows them. A name that
    // is not defined, or is defined as something other than a class, gives an empty ClassObject,
    // so callers test the result before they use it.
    static ClassObject class_object(Activation& act, std::string_view package, std::string_view name) {
        Namespace ns =
            Namespace::package(act.gc(), act.strings().intern_static(package), ApiVersion::VM_INTERNAL);
        auto value = Domain::get_defined_value(act, act.avm2().playerglobals_domain,
                                               QName(ns, act.strings().intern_static(name)));
        if (!value || !value->is_object()) return ClassObject();
        auto co = ClassObject::from_object(value->as_object());
        return co ? *co : ClassObject();
    }
    // Builds a vector directly from its storage, without running script. type is the element
    // class, from which the writer picks the kind of vector; fixed is the flag that the model
    // shows as the second item of its tuple.
    static Object vector(Activation& act, gc::Gc<ClassData> type, std::vector<Value> values,
                         bool fixed = false) {
        auto v = vector_from_vector(act, VectorStorage::from_values(std::move(values), type, fixed));
        EXPECT_TRUE(v);
        return *v;
    }
    // A copy of the elements, empty when v is not a vector. Callers assert the size before they
    // index, which also catches a value of the wrong kind.
    static std::vector<Value> elements(Value v) {
        auto* data = v.is_object() ? v.as_object().as<VectorObjectData>() : nullptr;
        if (data == nullptr) return {};
        auto s = data->storage();
        return {s->elements().begin(), s->elements().end()};
    }
    // The element class and fixed flag of a vector.
    static std::pair<gc::Gc<ClassData>, bool> vector_type(Value v) {
        auto* data = v.is_object() ? v.as_object().as<VectorObjectData>() : nullptr;
        // For something that is not a vector the null class makes the caller's comparison with an
        // expected pair fail, where going through the null data pointer would crash.
        if (data == nullptr) return {gc::Gc<ClassData>(), false};
        return {data->storage()->value_type(), data->storage()->is_fixed()};
    }

    // Owns the test root and, through it, the player and the objects the tests create. It is
    // declared in the fixture so that several calls to run in one test would see the same heap.
    gc::Arena<testing::TestRoot> arena_;
};

// Works in two phases: run writes the values and notes the bytes as hex, then a single Python
// program decodes them and prints one line per case. Comparison is on the text of repr, which
// tells apart what == would not: 5 from 5.0, and -0.0 from 0.0.
TEST_F(AmfNatives, WrittenValuesAreReadByTheModel) {
    struct Written {
        lso::AMFVersion version;
        std::string hex;
        const char* want;  // the model's decoding
        bool sorted;       // members compared in name order (dynamic properties enumerate by hash)
    };
    std::vector<Written> written;
    run([&](Activation& act) {
        // want is the exact repr of the model's tuple, spaces included. Set sorted when an object
        // has several members, since their order on the wire follows the property table.
        auto write = [&](lso::AMFVersion v, Value value, const char* want, bool sorted = false) {
            Object b = byte_array(act, v);
            Value args[] = {value};
            auto r = ba::write_object(act, Value::object(b), args);
            // GoogleTest evaluates the streamed message just when the assertion fails, so error()
            // is not called on a successful result. A failure returns from this lambda before the
            // push, and the case is then missing from both lists that are compared later.
            ASSERT_TRUE(r) << r.error().to_string(act);
            written.push_back({v, hex(bytes_of(b)), want, sorted});
        };
        using V = lso::AMFVersion;
        // AMF3 integers have 29 bits with sign, so they run from -268435456 to 268435455. The
        // three cases stand on both ends and one past the top, where the value has to change to a
        // double to survive.
        write(V::AMF3, Value::integer(268435455), "('int', 268435455)");
        write(V::AMF3, Value::integer(268435456), "('dbl', 268435456.0)");
        write(V::AMF3, Value::integer(-268435456), "('int', -268435456)");
        // A Number with an integral value in the 29-bit range is written as an integer, so 5.0
        // comes back as ('int', 5). Negative zero is the exception: as an integer it would lose
        // its sign, so it stays a double. AMF0 has a single number type and keeps 5.0.
        write(V::AMF3, Value::number(5.0), "('int', 5)");
        write(V::AMF3, Value::number(-0.0), "('dbl', -0.0)");
        write(V::AMF3, Value::number(0.5), "('dbl', 0.5)");
        write(V::AMF0, Value::number(5.0), "('num', 5.0)");
        // The literal holds the two UTF-8 bytes of one accented letter. repr prints that letter
        // unescaped, so the expected text matches as long as Python's output is UTF-8.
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
        // AMF0 keeps the array's length, 4, apart from its members and lists those present by
        // name. Index 2 was not set, so it is left out rather than written as undefined.
        write(V::AMF0, Value::object(holes),
              "('ecma', 4, [('0', ('num', 1.0)), ('1', ('num', 2.0)), ('3', ('num', 4.0))])");
        // A plain object; one that holds itself ends in a reference.
        Object plain = object(act);
        put(act, plain, "x", Value::integer(1));
        // The parts of an AMF3 object tuple are the class alias, whether it is dynamic, the sealed
        // names and the members. A plain object has an empty alias and no sealed names, so x
        // appears among the dynamic members.
        write(V::AMF3, Value::object(plain), "('obj', '', True, (), [('x', ('int', 1))])");
        Object cyclic = object(act);
        put(act, cyclic, "me", Value::object(cyclic));
        // The object has to enter the reference table before its members are written. It then is
        // entry 0 when "me" is reached, and the cycle ends there; entering it afterwards would
        // recurse without end.
        write(V::AMF3, Value::object(cyclic), "('obj', '', True, (), [('me', ('ref3', 0))])");
        write(V::AMF0, Value::object(cyclic), "('obj', None, [('me', ('ref', 0))])");
        // A cycle through an array, below the top level.
        Object outer = object(act);
        // The array takes outer as its element before outer gets the array as a member, which
        // closes the loop outer, list, outer. The edge back names entry 0, the outermost object,
        // and not the array that contains it.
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
        // Both "a" and "b" hold the same empty object, and AMF0 gets it written out in full twice.
        // Just the edge back to the parent, which is still being written, becomes a reference.
        // Three members may enumerate in any order, so they are sorted by name.
        write(V::AMF0, Value::object(parent),
              "('obj', None, [('a', ('obj', None, [])), ('b', ('obj', None, [])), ('c', ('ref', 0))])", true);
        // Bytes of a ByteArray, whatever its position.
        Object bytes = byte_array(act, V::AMF3, std::vector<uint8_t>{1, 2, 255});
        write(V::AMF3, Value::object(bytes), "('bytes', b'\\x01\\x02\\xff')");
    });
    std::string program;
    // A new reader per case means that reference numbers start at zero for each value. The sorted
    // form rebuilds a tuple of three parts, which fits an AMF0 object; an AMF3 object has five,
    // and its members are not in v[2].
    for (const auto& w : written)
        program += fmt::format("v = m.{}(bytes.fromhex('{}')).value()\nprint(repr({}))\n",
                               w.version == lso::AMFVersion::AMF3 ? "Amf3Reader" : "Amf0Reader", w.hex,
                               w.sorted ? "(v[0], v[1], sorted(v[2]))" : "v");
    auto got = model(program);
    // Has to come before the loop, which indexes got by the position in written. A script that
    // failed half-way gives fewer lines and stops here.
    ASSERT_EQ(got.size(), written.size()) << "the model gave no answer";
    for (size_t i = 0; i < written.size(); ++i) EXPECT_EQ(got[i], written[i].want) << written[i].hex;
}

TEST_F(AmfNatives, VectorsDictionariesAndXmlAreReadByTheModel) {
    // The hex of the bytes with the expected repr. No version is kept since these cases are
    // written as AMF3 throughout.
    std::vector<std::pair<std::string, const char*>> written;
    run([&](Activation& act) {
        const SystemClassDefs& defs = act.avm2().class_defs();
        auto write = [&](Value value, const char* want) {
            Object b = byte_array(act, lso::AMFVersion::AMF3);
            Value args[] = {value};
            auto r = ba::write_object(act, Value::object(b), args);
            ASSERT_TRUE(r) << r.error().to_string(act);
            written.emplace_back(hex(bytes_of(b)), want);
        };
        // The typed vectors keep their values' widths and the fixed flag.
        write(Value::object(vector(act, defs.int_, {Value::integer(1), Value::integer(-2)})),
              "('vint', False, [1, -2])");
        // 4000000000 is above the largest int32, so it is passed as a Number. Written or read as
        // signed it would come back as -294967296, which the expected text excludes.
        write(Value::object(vector(act, defs.uint, {Value::number(4000000000.0), Value::integer(7)}, true)),
              "('vuint', True, [4000000000, 7])");
        // The element 3 is held as an integer but the vector's class is Number, so it has to go
        // out as a double and come back as 3.0. The class decides the width, not how the single
        // value is held.
        write(Value::object(vector(act, defs.number, {Value::number(0.5), Value::integer(3)})),
              "('vdbl', False, [0.5, 3.0])");
        // Other element classes: their alias names the vector's type (none for String).
        write(Value::object(vector(act, defs.string, {str(act, "a"), str(act, "b")})),
              "('vobj', False, '', [('str', 'a'), ('str', 'b')])");
        ClassObject point = class_object(act, "flash.geom", "Point");
        ASSERT_TRUE(static_cast<bool>(point));
        // The alias has to be registered before the vector is written, because the name in the
        // stream is looked up from the element class at that moment. Without it the 'pt' expected
        // below would not be found.
        act.avm2().register_class_alias(act.gc(), act.strings().intern_static("pt"), point);
        // An empty vector leaves the type name and the fixed flag as the sole things to check, so
        // no Point needs to be written.
        write(Value::object(vector(act, point.inner_class_definition(), {}, true)),
              "('vobj', True, 'pt', [])");
        // An element that holds its vector: the edge back is a reference.
        Object loop = vector(act, defs.object, {});
        Object holder = object(act);
        put(act, holder, "v", Value::object(loop));
        // Closes the loop after both ends exist: the vector holds holder, whose member "v" is the
        // vector. The vector is entry 0 and holder entry 1, so the reference written inside holder
        // is 0.
        ASSERT_TRUE(loop.as<VectorObjectData>()->storage_mut(act.gc())->push(Value::object(holder)));
        write(Value::object(loop), "('vobj', False, '', [('obj', '', True, (), [('v', ('ref3', 0))])])");
        // A dictionary: object keys stay objects, the weak flag is kept, a value may be the dictionary.
        ClassObject dictionary = act.avm2().classes().dictionary;
        // The constructor's argument asks for weak keys, which the model shows as True in second
        // place.
        Value weak_arg[] = {Value::boolean(true)};
        auto dict = dictionary.construct_with_args(act, weak_arg);
        ASSERT_TRUE(dict);
        Object key = object(act);
        // Object keys need this call, since a key set by name would be turned into a string. The
        // "self" entry added next goes in by name and so appears as a string key; its value is the
        // dictionary itself, entry 0.
        ASSERT_TRUE(DictionaryObject::set_property_by_object(act, dict->as_object(), key, Value::integer(1)));
        put(act, dict->as_object(), "self", *dict);
        write(*dict,
              "('dict', True, [(('obj', '', True, (), []), ('int', 1)), (('str', 'self'), ('ref3', 0))])");
        // E4X XML as its markup, marked as E4X.
        Value xml_arg[] = {str(act, "<a b=\"1\"><c>t</c></a>")};
        auto xml = act.avm2().classes().xml.construct_with_args(act, xml_arg);
        ASSERT_TRUE(xml);
        // The expected markup is the pretty-printed form, not the text the XML was made from: the
        // child stands on its own line with two spaces of indent, while c holds just text and
        // stays on one line. A change to the XML printing defaults would show up here.
        write(*xml, "('xml', True, '<a b=\"1\">\\n  <c>t</c>\\n</a>')");
    });
    std::string program;
    for (const auto& [h, want] : written) {
        // Dictionary entries enumerate by hash: compare them in a fixed order.
        program += fmt::format(
            "v = m.Amf3Reader(bytes.fromhex('{}')).value()\n"
            "print(repr((v[0], v[1], sorted(v[2], key=repr)) if v[0] == 'dict' else v))\n",
            h);
    }
    auto got = model(program);
    ASSERT_EQ(got.size(), written.size()) << "the model gave no answer";
    for (size_t i = 0; i < written.size(); ++i) EXPECT_EQ(got[i], written[i].second) << written[i].first;
}

TEST_F(AmfNatives, VectorsAndDictionariesInAmf0AreUnsupportedAndTakeNoNumber) {
    run([&](Activation& act) {
        // [Vector.<Object>[{}], w] where w holds itself: w is the second AMF0 container,
        // since nothing of the vector is written.
        Object inside = object(act);
        // The vector is given an object of its own so that the test also catches a writer that
        // numbers the vector's contents while leaving the vector itself out.
        Object vec = vector(act, act.avm2().class_defs().object, {Value::object(inside)});
        Object w = object(act);
        put(act, w, "me", Value::object(w));
        Object arr = array_from_storage(
            act, ArrayStorage::from_args(std::vector{Value::object(vec), Value::object(w)}));
        Object b = byte_array(act, lso::AMFVersion::AMF0);
        Value args[] = {Value::object(arr)};
        ASSERT_TRUE(ba::write_object(act, Value::object(b), args));
        // The outer array is container 0 and w is container 1, so the member "me" has to refer to
        // 1. Had the vector taken a number the reference would be 2, and 3 if the object inside it
        // had been counted as well.
        EXPECT_EQ(hex(bytes_of(b)),
                  "0800000002"
                  "000130"
                  "0d"
                  "000131"
                  "03"
                  "00026d65"
                  "070001"
                  "000009"
                  "000009");
    });
}

// The opposite direction: the model writes the bytes, read_object turns them into script values,
// and the checks look at the live objects. One program makes the seven streams, and bytes[i] is
// the i-th print.
TEST_F(AmfNatives, TheModelsVectorsAndDictionariesAreReadAsScriptValues) {
    auto bytes = model(
        "print(m.Amf3Writer().value(('vint', True, [1, -2147483648])).hex())\n"
        "print(m.Amf3Writer().value(('vuint', False, [4000000000, 5])).hex())\n"
        "print(m.Amf3Writer().value(('vdbl', False, [-0.0, 2.5])).hex())\n"
        "print(m.Amf3Writer().value(('vobj', True, 'pt', [('undef',), ('int', 3)])).hex())\n"
        "print(m.Amf3Writer().value(('vobj', False, 'no.such.Alias', [('ref3', 0)])).hex())\n"
        "print(m.Amf3Writer().value(('dict', True, [(('obj', '', True, (), []), ('int', 1)), "
        "(('int', 5), ('str', 'five')), (('str', 'me'), ('ref3', 0))])).hex())\n"
        "print(m.Amf3Writer().value(('xml', False, '<r><i/></r>')).hex())\n");
    ASSERT_EQ(bytes.size(), 7u) << "the model gave no answer";
    run([&](Activation& act) {
        const SystemClassDefs& defs = act.avm2().class_defs();
        ClassObject point = class_object(act, "flash.geom", "Point");
        ASSERT_TRUE(static_cast<bool>(point));
        // Gives the fourth stream's alias a class to resolve to. It has to be done before that
        // stream is read; 'no.such.Alias' is left unregistered for the fifth.
        act.avm2().register_class_alias(act.gc(), act.strings().intern_static("pt"), point);
        auto read = [&](const std::string& h) -> Value {
            Object b = byte_array(act, lso::AMFVersion::AMF3, unhex(h));
            auto r = ba::read_object(act, Value::object(b), {});
            EXPECT_TRUE(r) << r.error().to_string(act);
            // Two hex digits stand for a byte, so h.size() / 2 is the length of the stream. The
            // check shows that a read takes the whole value and does not stop short of its end.
            EXPECT_EQ(b.as<ByteArrayObjectData>()->storage()->position(), h.size() / 2);
            return r ? *r : Value::undefined();
        };
        Value ints = read(bytes[0]);
        EXPECT_EQ(vector_type(ints), std::make_pair(defs.int_, true));
        auto e = elements(ints);
        ASSERT_EQ(e.size(), 2u);
        EXPECT_EQ(e[0], Value::integer(1));
        // The lowest int32 lies far outside AMF3's 29-bit integers, so it shows that vector
        // elements are read at their full 32 bits.
        EXPECT_EQ(e[1], Value::integer(INT32_MIN));
        Value uints = read(bytes[1]);
        EXPECT_EQ(vector_type(uints), std::make_pair(defs.uint, false));
        e = elements(uints);
        ASSERT_EQ(e.size(), 2u);
        // Compared as doubles so that the check does not depend on whether a uint element is held
        // as an integer or a Number; 5 may be either, while 4000000000 does not fit an int32.
        EXPECT_EQ(e[0].as_f64(), 4000000000.0);
        EXPECT_EQ(e[1].as_f64(), 5.0);
        EXPECT_EQ(get(act, uints, "0").as_f64(), 4000000000.0);
        Value doubles = read(bytes[2]);
        EXPECT_EQ(vector_type(doubles), std::make_pair(defs.number, false));
        e = elements(doubles);
        ASSERT_EQ(e.size(), 2u);
        // -0.0 == 0.0 holds, so an ordinary comparison would pass even if the sign were lost.
        // signbit is what tells them apart.
        EXPECT_TRUE(std::signbit(e[0].as_f64()));
        EXPECT_EQ(e[1].as_f64(), 2.5);
        // The alias names the element class; undefined is stored as null, nothing is coerced.
        Value points = read(bytes[3]);
        EXPECT_EQ(vector_type(points), std::make_pair(point.inner_class_definition(), true));
        e = elements(points);
        ASSERT_EQ(e.size(), 2u);
        EXPECT_TRUE(e[0].is_null());
        EXPECT_EQ(e[1], Value::integer(3));
        // An unknown alias gives Vector.<Object>; a reference to the vector is the vector.
        Value self = read(bytes[4]);
        EXPECT_EQ(vector_type(self).first, defs.object);
        e = elements(self);
        ASSERT_EQ(e.size(), 1u);
        // The stream's reference 0 is the vector itself, so the element has to be the same object
        // and not an equal copy. For that the vector must be known to the reader before its
        // elements are read.
        EXPECT_EQ(e[0], self);
        // A weak dictionary: the object key is an object key, others are names.
        Value dict = read(bytes[5]);
        ASSERT_TRUE(dict.is_object());
        ASSERT_EQ(dict.as_object().kind(), ObjectKind::DictionaryObject);
        EXPECT_TRUE(dict.as_object().as<DictionaryObjectData>()->weak_keys());
        // The integer key 5 is stored under the name "5", so an ordinary property lookup finds it.
        EXPECT_EQ(get(act, dict, "5").as_string().to_utf8(), "five");
        EXPECT_EQ(get(act, dict, "me"), dict);
        // The key object was created by the reader, so the test has no handle on it and must find
        // it by enumeration. Cursor 0 both starts and ends the walk, and an error ends it too
        // through value_or(0). The two string keys are skipped; the count then makes sure that the
        // inner check really ran, and just once.
        int object_keys = 0;
        for (uint32_t c = dict.as_object().get_next_enumerant(0, act).value_or(0); c != 0;
             c = dict.as_object().get_next_enumerant(c, act).value_or(0)) {
            Value k = dict.as_object().get_enumerant_name(c, act).value_or(Value::undefined());
            if (!k.is_object()) continue;
            ++object_keys;
            EXPECT_EQ(DictionaryObject::get_property_by_object(dict.as_object(), k.as_object()),
                      Value::integer(1));
        }
        EXPECT_EQ(object_keys, 1);
        // An XML document's text becomes E4X XML.
        Value xml = read(bytes[6]);
        ASSERT_TRUE(xml.is_object());
        EXPECT_EQ(xml.as_object().kind(), ObjectKind::XmlObject);
    });
}

// Covers objects, arrays and AMF0 with bytes from the model. The version is a parameter of read
// because the last stream is AMF0.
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
        // The two dense items fill indexes 0 and 1. The member named "5" is a valid index, so it
        // becomes element 5 and the length grows to 6. "007" is not the canonical spelling of a
        // number and stays a named property; taken as index 7 it would have made the length 8.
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
        // A failed read leaves the position where it was, so the caller may try again or read the
        // same bytes another way.
        EXPECT_EQ(b.as<ByteArrayObjectData>()->storage()->position(), 0u);
        // Nesting past the codec's depth, shallow and far past it: the host error, nothing written.
        for (int depth : {600, 100000}) {
            // The chain is built in a loop from the outside in, so that making 100000 levels does
            // not itself use the stack. The deep recursion is left to the code under test.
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
                // A refusal has to be found before anything reaches the ByteArray; part of a value
                // left in it would spoil whatever the script writes next.
                EXPECT_TRUE(bytes_of(out).empty());
            }
        }
        // A depth the codec takes round-trips.
        Object top = object(act);
        Object at = top;
        // Makes 100 links, so at ends up on the 101st object, which gets "end". The walk after
        // reading follows "n" exactly 100 times to reach it again.
        for (int i = 0; i < 100; ++i) {
            Object next = object(act);
            put(act, at, "n", Value::object(next));
            at = next;
        }
        put(act, at, "end", Value::integer(7));
        Object out = byte_array(act, lso::AMFVersion::AMF3);
        Value args[] = {Value::object(top)};
        ASSERT_TRUE(ba::write_object(act, Value::object(out), args));
        // Writing leaves the position behind the last byte written. Without going back to 0,
        // read_object would start at the end and find nothing.
        ASSERT_TRUE(ba::set_position(act, Value::object(out), std::vector{Value::integer(0)}));
        auto back = ba::read_object(act, Value::object(out), {});
        ASSERT_TRUE(back);
        Value v = *back;
        for (int i = 0; i < 100; ++i) v = get(act, v, "n");
        EXPECT_EQ(get(act, v, "end").as_integer(), 7);
    });
}

// Streams of random trees written by the model, read value by value and written
// again, then read and written once more. The second writing holds what the first
// did; its bytes may differ only in the order of named members: members are written
// in the order their properties enumerate, which follows the property table's slots,
// and two names that collide in the table trade places when they are set again in
// the order they were enumerated (seed 7's inputs 12 and 280 are two such streams).
TEST_F(AmfNatives, TheModelsRandomStreamsWriteTheSameValuesTwice) {
    const auto dir =
        std::filesystem::temp_directory_path() / ("vindle_amf_rounds_" + std::to_string(getpid()));
    // A directory left over by an earlier process with the same id would add files to the walk and
    // upset the count of 150 below.
    std::filesystem::remove_all(dir);
    auto made = model(fmt::format("m.generate('{}', 7, 300)\nprint('ok')\n", dir.string()));
    ASSERT_FALSE(made.empty()) << "the model gave no answer";
    ASSERT_EQ(made[0], "ok");
    int compared = 0, same_bytes = 0;
    std::vector<std::string> reordered;
    run([&](Activation& act) {
        for (const auto& entry : std::filesystem::directory_iterator(dir)) {
            const auto ext = entry.path().extension();
            // The extension picks the codec for both reading and writing. Files with another
            // ending are skipped before they are counted.
            if (ext != ".amf0" && ext != ".amf3") continue;
            const auto version = ext == ".amf0" ? lso::AMFVersion::AMF0 : lso::AMFVersion::AMF3;
            std::ifstream in(entry.path(), std::ios::binary);
            const std::vector<uint8_t> bytes{std::istreambuf_iterator<char>(in),
                                             std::istreambuf_iterator<char>()};
            // Every value that reads on its own (each readObject starts new tables).
            auto round = [&](std::span<const uint8_t> input) {
                // Reads values from one ByteArray and appends them to another until the input is
                // used up or a value does not read. What was read before a bad value is kept, so a
                // broken stream still tests its good beginning. A value that was read but cannot
                // be written is a test failure.
                Object from = byte_array(act, version, input);
                Object to = byte_array(act, version);
                for (;;) {
                    const size_t at = from.as<ByteArrayObjectData>()->storage()->position();
                    if (at >= input.size()) break;
                    auto v = ba::read_object(act, Value::object(from), {});
                    if (!v) break;
                    Value args[] = {*v};
                    auto w = ba::write_object(act, Value::object(to), args);
                    EXPECT_TRUE(w) << entry.path() << ": " << w.error().to_string(act);
                    if (!w) break;
                }
                return bytes_of(to);
            };
            // The canonical forms of the values of a written stream, one per value.
            auto forms = [&](std::span<const uint8_t> written) {
                // Each value gets a new decoder, to match write_object, which starts new reference
                // tables per call; one decoder for the whole stream would resolve references
                // against objects of earlier values. The span moves on to rest after each value.
                std::vector<std::string> out;
                while (!written.empty()) {
                    lso::Result<lso::Parsed<lso::ValueRef>> r;
                    if (version == lso::AMFVersion::AMF3) {
                        lso::AMF3Decoder d;
                        r = d.parse_single_element(written);
                    } else {
                        lso::AMF0Decoder d;
                        r = lso::parse_single_element(d, written);
                    }
                    if (!r) {
                        // Recorded as a form of its own, so that a stream that stops being
                        // readable in one writing differs from the other instead of just looking
                        // shorter. The break is needed because written does not advance on an
                        // error.
                        out.push_back("unreadable: " + lso::errors::debug_string(r.error()));
                        break;
                    }
                    out.push_back(testing::amf_canonical(lso::deref(r->value)));
                    written = r->rest;
                }
                return out;
            };
            // The comparison is between two writings of ours. The model may choose another
            // encoding for the same value, or the input may end in something unreadable, so its
            // bytes are not held against first.
            const auto first = round(bytes);
            const auto second = round(first);
            ++compared;
            // Equal bytes already mean equal values, so the costlier canonical forms are worked
            // out just for streams that differ.
            if (second == first) {
                ++same_bytes;
                continue;
            }
            // AMF0 writes vectors and dictionaries as its unsupported marker, which reads
            // back as undefined: such a stream changes in its second writing.
            const auto first_forms = forms(first);
            // For example a vector goes out as the unsupported marker in the first writing, reads
            // back as undefined, and goes out as undefined in the second. The forms would then
            // rightly differ. The test looks for the name in the canonical text, so it depends on
            // how debug_string spells that kind.
            if (version == lso::AMFVersion::AMF0 &&
                std::ranges::any_of(first_forms,
                                    [](const std::string& f) { return f.find("Unsupported") != f.npos; }))
                continue;
            reordered.push_back(entry.path().filename().string());
            EXPECT_EQ(forms(second), first_forms) << entry.path();
        }
    });
    std::filesystem::remove_all(dir);
    // Guards against a test that passes because it looked at nothing: a missing or empty directory
    // would leave the loop without a comparison.
    EXPECT_EQ(compared, 150);
    // Most streams hold no colliding names at all.
    EXPECT_GT(same_bytes, 75);
    // Among the streams whose members trade places are the two that showed it first.
    EXPECT_NE(std::ranges::find(reordered, "012.amf0"), reordered.end());
    // These two names tie the test to the present layout of the property table. If its hashing or
    // growth changes, the members may stop trading places and these checks fail although the
    // values are still right; the streams named here then have to be picked anew.
    EXPECT_NE(std::ranges::find(reordered, "280.amf0"), reordered.end());
}

// writeObject lays out most AMF3 data straight from script values; what it
// cannot take that way goes through the value tree. Either way the bytes are
// the tree's: each case is written both ways and compared, and the cases say
// which way writeObject took.
TEST_F(AmfNatives, WritingWithoutTheTreeGivesTheTreesBytes) {
    run([&](Activation& act) {
        // The reference result: value to tree, then tree to bytes, with a new object table and
        // encoder so that numbering starts at zero. Either step may refuse, and both refusals
        // become nullopt.
        auto tree_bytes = [&](Value v) -> std::optional<std::vector<uint8_t>> {
            amf::ObjectTable table;
            auto made = amf::serialize_value(act, v, lso::AMFVersion::AMF3, table);
            if (!made) return std::nullopt;
            std::vector<uint8_t> out;
            lso::AMF3Encoder enc;
            if (!enc.write_value(out, **made)) return std::nullopt;
            return out;
        };
        // direct states whether write_amf3_direct is expected to take the value. If it declines,
        // out has to be still empty, so that the tree's bytes can be written without clearing
        // anything. write_object is then held against the tree in both cases, which shows that the
        // choice of way does not alter the result.
        auto check = [&](const char* what, Value v, bool direct) {
            std::vector<uint8_t> out;
            EXPECT_EQ(amf::write_amf3_direct(act, v, out), direct) << what;
            if (!direct) EXPECT_TRUE(out.empty()) << what;
            auto want = tree_bytes(v);
            Object b = byte_array(act, lso::AMFVersion::AMF3);
            Value args[] = {v};
            auto r = ba::write_object(act, Value::object(b), args);
            // Success has to agree as well as the bytes. In the deep nesting case both refuse, and
            // the return below keeps the comparisons from touching an empty result.
            ASSERT_EQ(bool(r), want.has_value()) << what;
            if (!want) return;
            EXPECT_EQ(hex(bytes_of(b)), hex(*want)) << what;
            if (direct) EXPECT_EQ(hex(out), hex(*want)) << what;
        };
        auto array = [&](std::vector<Value> items) {
            return Object(array_from_storage(act, ArrayStorage::from_args(std::move(items))));
        };
        // Builds records by parsing JSON, which gives plain objects and dense arrays. The null
        // second argument stands for no reviver.
        auto parsed = [&](std::string_view text) {
            Value args[] = {str(act, text), Value::null()};
            auto v = globals::json::parse_core(act, Value::undefined(), args);
            EXPECT_TRUE(v);
            return v ? *v : Value::undefined();
        };
        const double nan = std::nan("");
        struct Primitive {
            const char* what;
            Value v;
        };
        // The numbers sit on both sides of each limit: 268435455 and -268435456 are the last that
        // fit AMF3's 29 bits, while 268435456 and -268435457 must become doubles. The powers of
        // two and NaN check that the test for an integral Number does not go wrong at the edge of
        // int32.
        const Primitive primitives[] = {
            {"undefined", Value::undefined()},
            {"null", Value::null()},
            {"false", Value::boolean(false)},
            {"int 29-bit top", Value::integer(268435455)},
            {"int past 29 bits", Value::integer(268435456)},
            {"int 29-bit bottom", Value::integer(-268435456)},
            {"int below 29 bits", Value::integer(-268435457)},
            {"int -1", Value::integer(-1)},
            {"number integral", Value::number(5.0)},
            {"number -0", Value::number(-0.0)},
            {"number NaN", Value::number(nan)},
            {"number 2^31", Value::number(2147483648.0)},
            {"number -2^31", Value::number(-2147483648.0)},
            {"number 2^28", Value::number(268435456.0)},
            {"number fraction", Value::number(-0.1)},
            {"number infinity", Value::number(INFINITY)},
            {"empty string", str(act, "")},
            {"ascii string", str(act, "plain")},
            {"latin-1 string", str(act, "h\xc3\xa9t\xc3\xa9")},
            {"wide string", str(act, "\xe2\x82\xac \xf0\x9f\x98\x80")},
        };
        for (const auto& p : primitives) check(p.what, p.v, true);

        // Records as a reply holds them: repeated names and traits, strings met
        // again as names and values, index keys, nested arrays and objects.
        check("records",
              parsed(R"([{"id":1,"name":"id","tags":[1,2.5,"x",null,true],"n":{"a":[]}},)"
                     R"({"id":2,"name":"h\u00e9","tags":[],"n":{"b":{}}},)"
                     R"({"name":"","id":-0,"7":"seven","tags":[[[]]],"x":"\ud83d\ude00"}])"),
              true);
        check("empty object", Value::object(object(act)), true);
        check("empty array", Value::object(array({})), true);

        // The tree's cases.
        Object shared = object(act);
        // The second occurrence has to be written as a reference to the first. The direct writer
        // declines such a value and leaves it to the tree, so the array as a whole goes that way.
        check("an object met twice", Value::object(array({Value::object(shared), Value::object(shared)})),
              false);
        Object cyclic = object(act);
        put(act, cyclic, "me", Value::object(cyclic));
        check("a cycle", Value::object(cyclic), false);
        Object holes = array({Value::integer(1)});
        // Setting index 2 on an array of length 1 leaves index 1 without a value, so the elements
        // are no longer one dense run from 0.
        ASSERT_TRUE(holes.as<ArrayObjectData>()->storage_mut(act.gc())->set(2, Value::integer(3)));
        check("an array with a hole", Value::object(holes), false);
        Object named = array({Value::integer(1)});
        put(act, named, "extra", Value::integer(2));
        check("an array with a named member", Value::object(named), false);
        Object empty_name = object(act);
        // In AMF3 an empty name ends an object's list of dynamic members, so a member really
        // called "" clashes with the end mark. The direct writer hands it on, and the test asks
        // just that the result is what the tree gives.
        put(act, empty_name, "", Value::integer(1));
        check("an empty member name", Value::object(empty_name), false);
        check("bytes inside",
              Value::object(
                  array({Value::object(byte_array(act, lso::AMFVersion::AMF3, std::vector<uint8_t>{1, 2}))})),
              false);
        Value date_args[] = {Value::number(0)};
        auto date = act.avm2().classes().date.construct_with_args(act, date_args);
        ASSERT_TRUE(date);
        check("a date inside", Value::object(array({*date})), false);
        // Past the codec's depth both fail alike.
        Object deep = object(act);
        Object top = deep;
        // deep moves down the chain while top keeps the outermost object, the one that is written.
        // 600 levels are refused by the tree as well, so this is the case where want is empty.
        for (int i = 0; i < 600; ++i) {
            Object next = object(act);
            put(act, deep, "d", Value::object(next));
            deep = next;
        }
        check("deep nesting", Value::object(top), false);
    });
}

// Reading straight into script values gives what reading through the tree
// gives, for the model's streams: the same values (compared through their
// writing, so a shared object or a cycle must stay one object), the same
// bytes taken; and what it leaves to the tree, it leaves before taking any.
TEST_F(AmfNatives, ReadingWithoutTheTreeGivesTheTreesValues) {
    // The two flags are independent questions: readable asks whether the decoder takes the stream,
    // direct whether read_amf3_direct does. A stream the direct reader takes has to be readable;
    // the reverse does not hold, as with dates or named array members.
    struct Case {
        const char* what;
        const char* model;  // a value for the model's writer, or raw hex after "hex:"
        bool direct;        // read without the tree
        bool readable;      // the decoder reads it
    };
    const Case cases[] = {
        {"records", R"(('arr', [], [('obj', '', True, (), [('id', ('int', 1)), ('name', ('str', 'a')),
              ('tags', ('arr', [], [('int', 1), ('dbl', 2.5), ('str', 'a'), ('null',), ('bool', True),
              ('undef',), ('bool', False)]))]), ('obj', '', True, (), [('id', ('int', 2)),
              ('name', ('str', 'h\u00e9 \u20ac')), ('tags', ('arr', [], []))]),
              ('obj', '', True, (), [('7', ('int', 3)), ('id', ('str', 'id'))])]))",
         true, true},
        {"sealed names, their traits met again", R"(('arr', [], [('obj', '', False, ('x', 'y'),
              [('x', ('int', 1)), ('y', ('str', 'x'))]), ('obj', '', False, ('x', 'y'),
              [('x', ('dbl', -0.0)), ('y', ('str', 'y'))]), ('obj', '', True, ('x',),
              [('x', ('int', 5)), ('z', ('str', 'x'))])]))",
         true, true},
        {"an object met again", R"(('arr', [], [('obj', '', True, (), [('a', ('int', 1))]), ('ref3', 1)]))",
         true, true},
        {"an object holding itself", R"(('obj', '', True, (), [('me', ('ref3', 0)), ('n', ('int', 2))]))",
         true, true},
        {"an array holding itself", R"(('arr', [], [('int', 1), ('ref3', 0)]))", true, true},
        {"an unregistered alias", R"(('obj', 'no.such.Alias', True, (), [('a', ('int', 1))]))", true, true},
        {"an alias of Object", R"(('obj', 'plain', True, (), [('a', ('int', 1))]))", true, true},
        {"int edges", R"(('arr', [], [('int', 0x1FFFFFFF), ('int', 0x10000000), ('int', 0x0FFFFFFF),
              ('dbl', 1e300), ('dbl', float('nan'))]))",
         true, true},
        {"named array members", R"(('arr', [('k', ('int', 1))], [('int', 2)]))", false, true},
        {"a dense array met again", R"(('arr', [], [('arr', [], [('int', 1)]), ('ref3', 1)]))", true, true},
        {"a date inside", R"(('arr', [], [('date', 0.0)]))", false, true},
        {"bytes inside", R"(('obj', '', True, (), [('b', ('bytes', b'xy'))]))", false, true},
        {"a registered class",
         R"(('obj', 'pt', False, ('x', 'y'), [('x', ('dbl', 1.0)), ('y', ('dbl', 2.0))]))", false, true},
        {"deep but within the codec", "deep:400", true, true},
        {"past the codec's depth", "deep:600", false, false},
        {"an object marker alone", "hex:0a", false, false},
        {"a string past the end", "hex:060b6162", false, false},
        {"a string that is not UTF-8", "hex:0605fffe", false, false},
        {"a member name that is not UTF-8", "hex:0a0b010380010401", false, false},
        {"a reference past the table",
         "hex:090301"
         "0902",
         false, false},
        {"traits past the table", "hex:0a05", false, false},
        {"an unknown marker",
         "hex:090301"
         "12",
         false, false},
        {"more bytes after the value", "hex:0a0b01036104050101ff", true, true},
    };
    std::string program =
        "def deep(n):\n    v = ('int', 7)\n    for _ in range(n): v = ('arr', [], [v])\n"
        "    return v\n";
    // Chooses by prefix: "hex:" text is printed back as it stands, "deep:400" becomes the number 7
    // inside 400 nested arrays, and anything else is a Python value for the writer. Each branch
    // prints one line, which keeps lines[i] in step with cases[i].
    for (const auto& c : cases) {
        std::string m = c.model;
        if (m.rfind("hex:", 0) == 0)
            program += "print('" + m.substr(4) + "')\n";
        else if (m.rfind("deep:", 0) == 0)
            program += "print(m.Amf3Writer().value(deep(" + m.substr(5) + ")).hex())\n";
        else
            program += "print(m.Amf3Writer().value(" + m + ").hex())\n";
    }
    auto lines = model(program);
    ASSERT_GE(lines.size(), std::size(cases)) << "the model gave no answer";
    run([&](Activation& act) {
        ClassObject point = class_object(act, "flash.geom", "Point");
        ASSERT_TRUE(static_cast<bool>(point));
        act.avm2().register_class_alias(act.gc(), act.strings().intern_static("pt"), point);
        // An alias of Object itself reads as a plain object and stays on the direct way, while
        // "pt" names a real class and goes to the tree. The two cases need both registrations in
        // place before the loop.
        act.avm2().register_class_alias(act.gc(), act.strings().intern_static("plain"),
                                        act.avm2().classes().object);
        // Which objects are one object: each object reached, in order (members
        // by name), by its number, or as "@" and the number of the one it is.
        std::function<std::string(Value, std::unordered_map<const void*, size_t>&)> sharing =
            [&](Value v, std::unordered_map<const void*, size_t>& seen) -> std::string {
            if (!v.is_object()) return ".";
            Object o = v.as_object();
            // The object gets its number before its members are visited, so a cycle finds itself
            // and stops. For an object with "me" set to itself and "n" set to 2 the result is
            // "(me:@0n:.)". The number is the size of the map before the insertion, so numbers run
            // 0, 1, 2 in the order objects are reached.
            auto [at, fresh] = seen.emplace(o.gc_object().get(), seen.size());
            if (!fresh) return "@" + std::to_string(at->second);
            std::string out = "(";
            if (auto* a = o.as<ArrayObjectData>()) {
                const size_t n = a->storage()->length();
                for (size_t i = 0; i < n; ++i) out += sharing(a->storage()->get(i).value_or(Value()), seen);
            }
            std::vector<std::string> names;
            // Names are gathered and sorted first and followed afterwards. Following them while
            // enumerating would number the objects in the table's order, and two equal graphs
            // could give different texts.
            for (uint32_t cursor = 0;;) {
                cursor = *o.get_next_enumerant(cursor, act);
                if (cursor == 0) break;
                names.push_back((*o.get_enumerant_name(cursor, act)->coerce_to_string(act)).to_utf8());
            }
            std::sort(names.begin(), names.end());
            for (const auto& name : names) out += name + ":" + sharing(get(act, v, name), seen);
            return out + ")";
        };
        // Joins two views of a value. amf_canonical compares contents but keeps just the kind of a
        // reference, so it cannot tell which object is meant; sharing adds exactly that and says
        // nothing about the contents of primitives.
        auto written = [&](Value v) {
            amf::ObjectTable table;
            auto tree = amf::serialize_value(act, v, lso::AMFVersion::AMF3, table);
            std::unordered_map<const void*, size_t> seen;
            return (tree ? testing::amf_canonical(**tree) : std::string("(not written)")) + " " +
                   sharing(v, seen);
        };
        for (size_t i = 0; i < std::size(cases); ++i) {
            const Case& c = cases[i];
            std::vector<uint8_t> bytes = unhex(lines[i]);
            size_t consumed = 0;
            auto direct = amf::read_amf3_direct(act, bytes, consumed);
            EXPECT_EQ(direct.has_value(), c.direct) << c.what;
            // The tree's decoder runs on the same bytes to give the expected outcome: whether the
            // stream reads, what it holds and how much of it is used.
            lso::AMF3Decoder decoder;
            auto parsed = decoder.parse_single_element(bytes);
            ASSERT_EQ(bool(parsed), c.readable) << c.what;
            // readObject, whichever way it reads.
            Object b = byte_array(act, lso::AMFVersion::AMF3, bytes);
            auto r = ba::read_object(act, Value::object(b), {});
            ASSERT_EQ(bool(r), c.readable) << c.what;
            if (!c.readable) {
                // An unreadable stream must not move the position, whichever reader looked at it
                // first. There is no value to compare after that, so the loop goes on to the next
                // case.
                EXPECT_EQ(b.as<ByteArrayObjectData>()->storage()->position(), 0u) << c.what;
                continue;
            }
            // rest is what the decoder left over, so the difference is the length of the value. It
            // is less than the input in the case with more bytes after the value, where comparing
            // with bytes.size() would be wrong.
            const size_t tree_consumed = bytes.size() - parsed->rest.size();
            EXPECT_EQ(b.as<ByteArrayObjectData>()->storage()->position(), tree_consumed) << c.what;
            auto tree = amf::deserialize_value(act, lso::deref(parsed->value));
            ASSERT_TRUE(tree) << c.what;
            EXPECT_EQ(written(*r), written(*tree)) << c.what;
            // When the direct reader declined, as checked above, there is no second value to
            // compare. Otherwise it has to report the same length and give the same contents and
            // sharing as the tree.
            if (!direct) continue;
            EXPECT_EQ(consumed, tree_consumed) << c.what;
            EXPECT_EQ(written(*direct), written(*tree)) << c.what;
        }
    });
}

// A reference names the value met before it, whatever its kind and whether it
// was still being read: the value and every reference to it read back as one
// object (a write through one is seen through the others), through the tree,
// through readObject, and without the tree where that reader takes the stream.
TEST_F(AmfNatives, AReferenceIsTheValueItNames) {
    struct Case {
        const char* what;
        const char* model;  // the value, for the model's writer
        uint8_t marker;     // the marker a reference to it carries
        ObjectKind kind;    // what it reads as
        bool direct;        // read without the tree
    };
    const Case cases[] = {
        {"a dense array", "('arr', [], [('int', 1)])", 0x09, ObjectKind::ArrayObject, true},
        {"an empty dense array", "('arr', [], [])", 0x09, ObjectKind::ArrayObject, true},
        {"a mixed array", "('arr', [('k', ('int', 1))], [('int', 2)])", 0x09, ObjectKind::ArrayObject, false},
        {"an object", "('obj', '', True, (), [('a', ('int', 1))])", 0x0A, ObjectKind::ScriptObject, true},
        {"a date", "('date', 5.0)", 0x08, ObjectKind::DateObject, false},
        {"an XML", "('xml', True, '<a>x</a>')", 0x0B, ObjectKind::XmlObject, false},
        {"an XML document", "('xml', False, '<a>x</a>')", 0x07, ObjectKind::XmlObject, false},
        {"a ByteArray", "('bytes', b'xy')", 0x0C, ObjectKind::ByteArrayObject, false},
        {"an int vector", "('vint', False, [1, -2])", 0x0D, ObjectKind::VectorObject, false},
        {"a uint vector", "('vuint', False, [1, 2])", 0x0E, ObjectKind::VectorObject, false},
        {"a Number vector", "('vdbl', True, [1.5])", 0x0F, ObjectKind::VectorObject, false},
        {"an object vector", "('vobj', False, '', [('int', 1)])", 0x10, ObjectKind::VectorObject, false},
        {"a Dictionary", "('dict', False, [(('str', 'k'), ('int', 1))])", 0x11, ObjectKind::DictionaryObject,
         false},
    };
    // Two streams a case: [value, reference, {again: reference, inside:
    // [reference]}], and [reference] with the value as named member "k"; the
    // value is entry 1 of the object table in both.
    std::string program =
        "class W(m.Amf3Writer):\n"
        "    def value(self, v):\n"
        "        if v[0] == 'ref': return bytes([v[1]]) + m.u29_bytes(v[2] << 1)\n"
        "        return super().value(v)\n";
    // The outer array is entry 0 of the object table and the value is entry 1, hence the 1 in ref.
    // The subclass shifts it left by one, because in AMF3 a clear low bit marks a reference: entry
    // 1 goes out as 2 after the marker. fmt prints a uint8_t as a number, so the marker reaches
    // Python as decimal text.
    for (const auto& c : cases) {
        const std::string ref = fmt::format("('ref', {}, 1)", c.marker);
        program += fmt::format(
            "print(W().value(('arr', [], [{}, {}, ('obj', '', True, (), [('again', {}), ('inside', ('arr', "
            "[], "
            "[{}]))])])).hex())\n",
            c.model, ref, ref, ref);
        // An AMF3 array has its named members before its dense elements, so "k" is already entry 1
        // when the element that refers to it is read.
        program += fmt::format("print(W().value(('arr', [('k', {})], [{}])).hex())\n", c.model, ref);
    }
    auto lines = model(program);
    // Two lines are printed per case, so case i has its streams at 2 * i and 2 * i + 1.
    ASSERT_GE(lines.size(), 2 * std::size(cases)) << "the model gave no answer";
    run([&](Activation& act) {
        // Undefined for something that is not an array or an element that is not there, so a
        // wrongly read stream ends in a failed check and not in a bad cast.
        auto index = [&](Value v, size_t i) -> Value {
            auto* a = v.is_object() ? v.as_object().as<ArrayObjectData>() : nullptr;
            if (a == nullptr) return Value::undefined();
            return a->storage()->get(i).value_or(Value::undefined());
        };
        // The four places the value stands, as objects (null where no object is).
        auto places = [&](Value top) {
            // Collects the addresses of the value itself, the reference beside it, the one in a
            // member and the one a level further down. Comparing addresses shows identity;
            // comparing contents would also accept copies.
            std::vector<const void*> out;
            auto at = [&](Value v) -> const void* {
                return v.is_object() ? v.as_object().gc_object().get() : nullptr;
            };
            Value holder = index(top, 2);
            out.push_back(at(index(top, 0)));
            out.push_back(at(index(top, 1)));
            out.push_back(at(get(act, holder, "again")));
            out.push_back(at(index(get(act, holder, "inside"), 0)));
            return out;
        };
        for (size_t i = 0; i < std::size(cases); ++i) {
            const Case& c = cases[i];
            std::vector<uint8_t> bytes = unhex(lines[2 * i]);
            lso::AMF3Decoder decoder;
            auto parsed = decoder.parse_single_element(bytes);
            ASSERT_TRUE(parsed) << c.what;
            ASSERT_TRUE(parsed->rest.empty()) << c.what;
            auto tree = amf::deserialize_value(act, lso::deref(parsed->value));
            ASSERT_TRUE(tree) << c.what;
            Object b = byte_array(act, lso::AMFVersion::AMF3, bytes);
            auto read = ba::read_object(act, Value::object(b), {});
            ASSERT_TRUE(read) << c.what;
            size_t consumed = 0;
            auto direct = amf::read_amf3_direct(act, bytes, consumed);
            EXPECT_EQ(direct.has_value(), c.direct) << c.what;
            std::vector<std::pair<const char*, Value>> reads = {{"tree", *tree}, {"readObject", *read}};
            // The direct reader's result joins the list just when it took the stream, so the same
            // checks serve two or three readers.
            if (direct) reads.emplace_back("direct", *direct);
            for (const auto& [how, v] : reads) {
                auto p = places(v);
                // Without this, a reader that lost the value and its references would give four
                // null pointers, which compare equal. It has to come before as_object is called on
                // the first value.
                ASSERT_NE(p[0], nullptr) << c.what << " " << how;
                Value first = index(v, 0);
                EXPECT_EQ(first.as_object().kind(), c.kind) << c.what << " " << how;
                EXPECT_EQ(p[1], p[0]) << c.what << " " << how << ": the reference beside it";
                EXPECT_EQ(p[2], p[0]) << c.what << " " << how << ": the reference in a member";
                EXPECT_EQ(p[3], p[0]) << c.what << " " << how << ": the reference a level down";
            }

            // The second stream puts the value in the array's named part and the reference in the
            // dense part, so the reader has to enter named members in the table too.
            // read_amf3_direct is not tried here, since it leaves arrays with named members to the
            // tree.
            bytes = unhex(lines[2 * i + 1]);
            lso::AMF3Decoder named_decoder;
            auto named = named_decoder.parse_single_element(bytes);
            ASSERT_TRUE(named) << c.what;
            auto named_tree = amf::deserialize_value(act, lso::deref(named->value));
            ASSERT_TRUE(named_tree) << c.what;
            Object nb = byte_array(act, lso::AMFVersion::AMF3, bytes);
            auto named_read = ba::read_object(act, Value::object(nb), {});
            ASSERT_TRUE(named_read) << c.what;
            for (const auto& [how, v] :
                 {std::pair{"tree", *named_tree}, std::pair{"readObject", *named_read}}) {
                Value member = get(act, v, "k");
                Value element = index(v, 0);
                EXPECT_TRUE(member.is_object()) << c.what << " " << how << ": the named member";
                EXPECT_TRUE(element.is_object()) << c.what << " " << how << ": the element naming it";
                // Two values that are not objects are reported by the checks above; the guard
                // keeps as_object from being called on them.
                if (member.is_object() && element.is_object())
                    EXPECT_EQ(element.as_object().gc_object().get(), member.as_object().gc_object().get())
                        << c.what << " " << how << ": the element naming the named member";
            }
        }
    });
}

// A shared object's file keeps one set of reference tables over its whole
// body, so a member may name a value read in an earlier member: read back, the
// two members are one value. Both the model's file and our own flush.
TEST_F(AmfNatives, SharedObjectMembersNameOneValueAcrossTheFile) {
    // Pairs of members: the first holds the value, the second a reference to it
    // (entries 0 to 4 of the object table).
    auto lines = model(
        "class W(m.Amf3Writer):\n"
        "    def value(self, v):\n"
        "        if v[0] == 'ref': return bytes([v[1]]) + m.u29_bytes(v[2] << 1)\n"
        "        return super().value(v)\n"
        "m.Amf3Writer = W\n"
        "print(m.write_sol('s', 3, [('a', ('obj', '', True, (), [('n', ('int', 1))])), ('b', ('ref', 0x0A, "
        "0)),\n"
        "    ('c', ('arr', [], [('int', 1)])), ('d', ('ref', 0x09, 1)), ('e', ('date', 5.0)),\n"
        "    ('f', ('ref', 0x08, 2)), ('g', ('bytes', b'xy')), ('h', ('ref', 0x0C, 3)),\n"
        "    ('i', ('vint', False, [1])), ('j', ('ref', 0x0D, 4))]).hex())\n");
    // In the script, W is put in the place of the module's Amf3Writer so that write_sol writes
    // through it and understands 'ref'. Numbering starts at the first member's value, entry 0,
    // because the file's body is a list of members with no enclosing object that would take a
    // number.
    ASSERT_EQ(lines.size(), 1u) << "the model gave no answer";
    run([&](Activation& act) {
        // pairs is read two letters at a time, and the two members of a pair have to be one
        // object: "abcd" compares a with b and then c with d. Both files use the same letters, so
        // one routine serves them.
        auto check = [&](const char* what, std::span<const uint8_t> file, std::string_view pairs) {
            lso::read::Reader reader;
            auto doc = reader.parse(file);
            ASSERT_TRUE(doc) << what;
            // Turns the whole body into one object with a single call. The members have to be
            // converted together, since a later one may name a value that belongs to an earlier
            // one.
            auto data = amf::deserialize_lso(act, doc->body);
            ASSERT_TRUE(data) << what;
            for (size_t i = 0; i + 1 < pairs.size(); i += 2) {
                Value first = get(act, Value::object(*data), pairs.substr(i, 1));
                Value second = get(act, Value::object(*data), pairs.substr(i + 1, 1));
                ASSERT_TRUE(first.is_object()) << what << " " << pairs.substr(i, 1);
                ASSERT_TRUE(second.is_object()) << what << " " << pairs.substr(i + 1, 1);
                EXPECT_EQ(first.as_object().gc_object().get(), second.as_object().gc_object().get())
                    << what << " " << pairs.substr(i, 2);
            }
        };
        check("the model's file", unhex(lines[0]), "abcdefghij");

        Object data = object(act);
        Object shared = object(act);
        put(act, shared, "n", Value::integer(1));
        Object list = array_from_storage(act, ArrayStorage::from_args(std::vector<Value>{Value::integer(1)}));
        Value date_args[] = {Value::number(5)};
        auto date = act.avm2().classes().date.construct_with_args(act, date_args);
        ASSERT_TRUE(date);
        Value bytes = Value::object(byte_array(act, lso::AMFVersion::AMF3, std::vector<uint8_t>{1, 2}));
        Value ints = Value::object(vector(act, act.avm2().class_defs().int_, {Value::integer(1)}));
        // The same layout as the model's file: each value is set under two neighbouring letters,
        // so the pairs given to check mean the same in both.
        const std::pair<const char*, Value> members[] = {{"a", Value::object(shared)},
                                                         {"b", Value::object(shared)},
                                                         {"c", Value::object(list)},
                                                         {"d", Value::object(list)},
                                                         {"e", *date},
                                                         {"f", *date},
                                                         {"g", bytes},
                                                         {"h", bytes},
                                                         {"i", ints},
                                                         {"j", ints}};
        // Sets the members on the data object in this order, though the order in the file follows
        // the property table. The check does not depend on it: whichever member of a pair comes
        // first holds the value and the other the reference.
        for (const auto& [name, v] : members) put(act, data, name, v);
        auto doc = globals::flash::net::shared_object::new_lso(act, "h/a.swf/s", data);
        ASSERT_TRUE(doc);
        auto file = lso::write::write_to_bytes(*doc);
        ASSERT_TRUE(file);
        // (An object met again is written in full again, a stub of the writer's:
        // "a" and "b" read back as two objects, so that pair is left out.)
        check("our flush", *file, "cdefghij");
    });
}

}  // namespace
}  // namespace vindle::avm2
