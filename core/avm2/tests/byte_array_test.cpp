// flash.utils.ByteArray with the class library loaded: its natives called as
// the call path calls them, against python3 (struct for numbers in both byte
// orders, zlib with wbits 15 and -15 and lzma FORMAT_ALONE for compression,
// its codecs with xmlcharrefreplace for multibyte text); index access by
// canonical names; the errors and what they leave; the growth cap.

#include <fmt/format.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <string_view>
#include <vector>

#include "core/avm2/avm2.hpp"
#include "core/avm2/domain.hpp"
#include "core/avm2/globals/error_builder.hpp"
#include "core/avm2/globals/flash/utils/byte_array_text.hpp"
#include "core/avm2/globals/natives.gen.h"
#include "core/avm2/multiname.hpp"
#include "core/avm2/object/byte_array_object.hpp"
#include "core/avm2/object/class_object.hpp"
#include "core/avm2/object/script_object.hpp"
#include "core/avm2/system_classes.hpp"
#include "core/avm2/tests/stand_in.hpp"

namespace vindle::avm2 {
namespace {

namespace ba = globals::flash::utils::byte_array;

using Native = Result<Value> (*)(Activation&, Value, std::span<const Value>);

// Writes two lowercase digits per byte, high half first and with no separator, so the result
// compares directly with python3's bytes.hex(). 0x1f gives "1f". Callers also take half the text's
// size as the byte count.
std::string byte_array_hex(std::span<const uint8_t> bytes) {
    static const char* digits = "0123456789abcdef";
    std::string out;
    for (uint8_t b : bytes) {
        out.push_back(digits[b >> 4]);
        out.push_back(digits[b & 15]);
    }
    return out;
}

// The reverse of byte_array_hex. Empty text gives an empty vector, and a last digit without a
// partner is ignored. The pairs must be hex digits, since std::stoi throws on text it cannot
// parse.
std::vector<uint8_t> byte_array_unhex(std::string_view text) {
    std::vector<uint8_t> out;
    // The test is i + 1 < size and not i < size - 1, because the unsigned subtraction would wrap
    // around on empty text.
    for (size_t i = 0; i + 1 < text.size(); i += 2)
        out.push_back(std::stoi(std::string(text.substr(i, 2)), nullptr, 16));
    return out;
}

// Runs a python3 program; its standard output, lines split.
std::vector<std::string> python(const std::string& program) {
    // The process id keeps test processes that run at the same time off each other's scripts.
    // Within one process the name is the same for each call, so calls must not overlap.
    auto path =
        std::filesystem::temp_directory_path() / ("vindle_byte_array_" + std::to_string(getpid()) + ".py");
    {
        // The inner scope closes the stream, and so flushes it, before python3 opens the file.
        // Without it the interpreter could read an empty or cut script.
        std::ofstream f(path);
        f << program;
    }
    std::string cmd = "python3 " + path.string();
    // Only standard output is captured. A python traceback goes to standard error, so it shows in
    // the test log and not among the lines. If popen fails, p is null and the result is an empty
    // vector.
    FILE* p = popen(cmd.c_str(), "r");
    std::string out;
    char buf[4096];
    size_t n;
    while (p && (n = fread(buf, 1, sizeof buf, p)) > 0) out.append(buf, n);
    // pclose waits for the child to end, so the script is removed only when nobody reads it any
    // more. The exit status is not kept; callers notice a failed run by counting the lines.
    if (p) pclose(p);
    std::filesystem::remove(path);
    std::vector<std::string> lines;
    size_t start = 0;
    // The text "a\n\nb\n" gives "a", "" and "b": empty lines inside are kept, the newline at the
    // end adds none, and a last line without a newline still counts.
    while (start < out.size()) {
        size_t end = out.find('\n', start);
        if (end == std::string::npos) end = out.size();
        lines.push_back(out.substr(start, end - start));
        start = end + 1;
    }
    return lines;
}

// Each test gets a fresh fixture, and with it its own arena and its own Avm2, so a limit or
// default set in one test does not reach another. The natives are called directly with a receiver
// and arguments, and failures come back as Result values that outcome and fails_with turn into
// text.
class ByteArrayNatives : public ::testing::Test {
protected:
    ByteArrayNatives() : arena_([](gc::Mutation& mc) { return mc.alloc<testing::TestRoot>(mc); }) {}

    // Runs f inside one arena mutation with an activation made from nothing. An ASSERT in f
    // returns from f alone, not from the test body, and that is why the callbacks return void. The
    // tests make and use their objects within one callback.
    template <class F>
    void run(F&& f) {
        arena_.mutate([&](gc::Mutation& mc, testing::TestRoot& root) {
            Activation act = Activation::from_nothing(*root.avm2, mc);
            // A null class_class marks an Avm2 whose class library is not loaded yet. A second run
            // in the same test then skips the loading and finds the same classes.
            if (!root.avm2->class_class) {
                Avm2::load_player_globals(act);
                root.avm2->error_builder = &globals::library_error_builder();
            }
            f(act);
        });
    }

    // The array starts at position 0, big endian and with object encoding 3. The tests rely on
    // these starting values: they read without setting a position first and call set_endian only
    // for little endian.
    static Object make(Activation& act, std::span<const uint8_t> bytes = {}) {
        Object o = ByteArrayObject::from_storage(
            act, common::ByteArrayStorage::from_vec(bytes, lso::AMFVersion::AMF3));
        return o;
    }

    // Returns a copy, so a vector taken before a native call still holds the old content
    // afterwards. The object must be a byte array, as the cast's result is used without a check.
    static std::vector<uint8_t> bytes_of(Object o) {
        auto s = o.as<ByteArrayObjectData>()->storage();
        return {s->bytes().begin(), s->bytes().end()};
    }

    // Read from the storage and not through a native, so that the check does not depend on the
    // code under test. The position may lie past the end of the bytes.
    static size_t position_of(Object o) { return o.as<ByteArrayObjectData>()->storage()->position(); }

    static Value str(Activation& act, std::string_view s) {
        return Value::string(common::AvmString::new_utf8(act.gc(), s));
    }

    // The arguments are taken by value so that a braced list can be passed. The vector lives until
    // f returns, which keeps the span that f receives valid. Arguments left out are not filled in.
    static Result<Value> call(Activation& act, Native f, Object self, std::vector<Value> args = {}) {
        return f(act, Value::object(self), args);
    }

    // The error's text ("RangeError: Error #2006: ..."), or "ok" and the value.
    static std::string outcome(Activation& act, const Result<Value>& r) {
        // The failure is handled first, since the value may be read only from a successful result.
        // A success with the number 3 gives "ok 3", and one with the string bigEndian gives "ok
        // bigEndian".
        if (!r) return r.error().to_string(act);
        if (r->is_string()) return "ok " + r->as_string().to_utf8();
        return "ok " + r->to_display();
    }

    // False for a success as well as for another error, so one EXPECT_TRUE covers both. The id is
    // searched as a substring: "2030" checks the number alone, while "Error #2007: Parameter
    // endian" also checks which parameter is named.
    static bool fails_with(Activation& act, const Result<Value>& r, std::string_view id) {
        return !r && r.error().to_string(act).find(id) != std::string::npos;
    }

    gc::Arena<testing::TestRoot> arena_;
};

TEST_F(ByteArrayNatives, NumbersInBothByteOrdersMatchPythonStruct) {
    struct Case {
        const char* method;  // the python struct code
        Native write;
        Native read;
        double value;
    };
    // Signed and unsigned readers share a writer: -1 and 255 both store the byte ff, and only the
    // reader tells them apart. The other values sit at or near the ends of their ranges, or, like
    // 0.1, have no exact binary form and so show the rounding.
    const Case cases[] = {
        {"b", ba::write_byte, ba::read_byte, -1},
        {"B", ba::write_byte, ba::read_unsigned_byte, 255},
        {"h", ba::write_short, ba::read_short, -12345},
        {"H", ba::write_short, ba::read_unsigned_short, 65535},
        {"i", ba::write_int, ba::read_int, -2147483648.0},
        {"i", ba::write_int, ba::read_int, 1},
        {"I", ba::write_unsigned_int, ba::read_unsigned_int, 4294967295.0},
        {"f", ba::write_float, ba::read_float, 0.1},
        {"f", ba::write_float, ba::read_float, -3.4e38},
        {"d", ba::write_double, ba::read_double, 0.1},
        {"d", ba::write_double, ba::read_double, -1e308},
        {"?", ba::write_boolean, ba::read_boolean, 1},
    };
    std::string program = "import struct\n";
    // The order of these loops fixes the order of the answers: case by case, big endian before
    // little. The loops in the run below must go the same way, since they take the answers by a
    // running line number.
    for (const auto& c : cases)
        for (const char* order : {">", "<"}) {
            // Seventeen significant digits identify any double. Whole numbers of this size come
            // out without a point or exponent, as in 4294967295, which matters because struct's
            // integer codes refuse floats.
            std::string v = std::string(c.method) == "?" ? "True" : fmt::format("{:.17g}", c.value);
            program += fmt::format("v = struct.pack('{}{}', {})\n", order, c.method, v);
            // The value read back: binary32 values widened, as readFloat gives them.
            program += fmt::format("print(v.hex(), repr(struct.unpack('{}{}', v)[0]))\n", order, c.method);
        }
    auto want = python(program);
    // Stops here if python3 is missing or failed; the loops below index want without checking its
    // size.
    ASSERT_EQ(want.size(), std::size(cases) * 2) << "python3 gave no answer";
    run([&](Activation& act) {
        size_t line = 0;
        for (const auto& c : cases)
            for (bool little : {false, true}) {
                Object b = make(act);
                if (little) ASSERT_TRUE(call(act, ba::set_endian, b, {str(act, "littleEndian")}));
                Value v = std::string(c.method) == "?" ? Value::boolean(true) : Value::number(c.value);
                // These three writers are given an integer value. write_unsigned_int is left out
                // because 4294967295 does not fit in int32_t, so it gets a number, as the float
                // writers do.
                if (c.write == ba::write_byte || c.write == ba::write_short || c.write == ba::write_int)
                    v = Value::integer(static_cast<int32_t>(static_cast<int64_t>(c.value)));
                ASSERT_TRUE(call(act, c.write, b, {v}));
                // An answer is the hex bytes, one space and the value. For -12345 as a short the
                // lines are "cfc7 -12345" and then "c7cf -12345" for little endian.
                std::string expect_hex = want[line].substr(0, want[line].find(' '));
                std::string expect_value = want[line].substr(want[line].find(' ') + 1);
                ++line;
                EXPECT_EQ(byte_array_hex(bytes_of(b)), expect_hex)
                    << c.method << (little ? " little" : " big");
                // A write moves the position by the bytes it wrote, and two hex digits stand for
                // one byte.
                EXPECT_EQ(position_of(b), expect_hex.size() / 2);
                // The write left the position at the end, so without this step the read would find
                // nothing.
                ASSERT_TRUE(call(act, ba::set_position, b, {Value::integer(0)}));
                auto back = call(act, c.read, b);
                ASSERT_TRUE(back) << outcome(act, back);
                // Python's shortest repr reads back to the very double.
                if (back->kind() == Value::Kind::Bool)
                    EXPECT_EQ(back->as_bool() ? "True" : "False", expect_value);
                else
                    EXPECT_EQ(back->as_f64(), std::stod(expect_value)) << c.method;
                // A read with nothing left throws EOFError 2030 and keeps the position.
                size_t at = position_of(b);
                // The array holds just the one value, so the first read has used it up and any
                // reader must now fail.
                EXPECT_TRUE(fails_with(act, call(act, c.read, b), "2030"));
                EXPECT_EQ(position_of(b), at);
            }
    });
}

TEST_F(ByteArrayNatives, CompressionIsReadByPythonAndReadsPythonsOutput) {
    // Every algorithm: our output decoded by python3, python3's output decoded by us.
    std::vector<uint8_t> data;
    // The remainder runs through 13 values while the second term rises by one each hundred bytes,
    // so the data compresses well without being constant. For i = 150 the byte is 10 + 1 = 11. The
    // largest possible sum, 12 + 29, fits in a byte, so the cast loses nothing.
    for (int i = 0; i < 3000; ++i) data.push_back(static_cast<uint8_t>((i * 7) % 13 + (i / 100)));
    run([&](Activation& act) {
        struct Case {
            const char* name;
            const char* decode;  // python decoding `c`
            const char* encode;  // python encoding `data`
        };
        // The python expressions use the names `c` and `data` that the generated script defines.
        // Raw deflate has neither header nor checksum and needs wbits -15, so its encoder goes
        // through compressobj.
        const Case cases[] = {
            {"zlib", "zlib.decompress(c, 15)", "zlib.compress(data, 6)"},
            {"deflate", "zlib.decompress(c, -15)",
             "(lambda o: o.compress(data) + o.flush())(zlib.compressobj(6, zlib.DEFLATED, -15))"},
            {"lzma", "lzma.decompress(c, format=lzma.FORMAT_ALONE)",
             "lzma.compress(data, format=lzma.FORMAT_ALONE)"},
        };
        std::string checks = "import zlib, lzma\ndata = bytes.fromhex('" + byte_array_hex(data) + "')\n";
        for (const auto& c : cases) {
            Object b = make(act, data);
            ASSERT_TRUE(call(act, ba::set_position, b, {Value::integer(17)}));
            auto r = call(act, ba::compress, b, {str(act, c.name)});
            ASSERT_TRUE(r) << outcome(act, r);
            // The whole content was compressed, whatever the position; the position is the end.
            auto out = bytes_of(b);
            EXPECT_EQ(position_of(b), out.size());
            // Beyond the header, compressed bytes are not compared with python3's: two correct
            // encoders may write different streams for the same data. Decoding the other side's
            // output is the test that holds.
            if (std::string(c.name) == "zlib") EXPECT_EQ(byte_array_hex(out).substr(0, 4), "78da");
            // 26 hex digits are 13 bytes, the whole header of a FORMAT_ALONE stream: the
            // properties byte, the dictionary size and an eight-byte length, which is all ones
            // when the length is not stated.
            if (std::string(c.name) == "lzma")
                EXPECT_EQ(byte_array_hex(out).substr(0, 26), "5d00008000ffffffffffffffff");
            // Each case assigns `c` anew and prints two lines: whether python3 decoded our bytes
            // to the same data, then its own encoding in hex. Case i therefore has answers 2 * i
            // and 2 * i + 1.
            checks += "c = bytes.fromhex('" + byte_array_hex(out) + "')\n";
            checks += std::string("print(") + c.decode + " == data)\n";
            checks += std::string("print((") + c.encode + ").hex())\n";
            // Round trip through our own decoder: the bytes it started from, position 0.
            ASSERT_TRUE(call(act, ba::uncompress, b, {str(act, c.name)}));
            // The position stood at the end of the compressed bytes when uncompress ran, so
            // getting all the data back shows that uncompress, like compress, takes the content
            // from the start.
            EXPECT_EQ(bytes_of(b), data) << c.name;
            EXPECT_EQ(position_of(b), 0u);
        }
        // All cases go to a single interpreter run, after the loop has compressed each of them.
        auto answers = python(checks);
        ASSERT_EQ(answers.size(), std::size(cases) * 2) << "python3 gave no answer";
        for (size_t i = 0; i < std::size(cases); ++i) {
            EXPECT_EQ(answers[2 * i], "True") << "python3 could not read our " << cases[i].name;
            Object b = make(act, byte_array_unhex(answers[2 * i + 1]));
            auto r = call(act, ba::uncompress, b, {str(act, cases[i].name)});
            ASSERT_TRUE(r) << cases[i].name << ": " << outcome(act, r);
            EXPECT_EQ(bytes_of(b), data) << "our reading of python3's " << cases[i].name;
        }
    });
}

// Fixes the exact stream for empty content, then checks that a refused call names the right error
// and leaves the bytes alone.
TEST_F(ByteArrayNatives, CompressionGoldenBytesAndRefusals) {
    run([&](Activation& act) {
        Value zlib = str(act, "zlib");
        Object e2 = make(act);
        ASSERT_TRUE(call(act, ba::compress, e2, {zlib}));
        // Empty content does not stay empty: it becomes a complete zlib stream of two header
        // bytes, an empty final block 03 00 and the checksum 00000001.
        EXPECT_EQ(byte_array_hex(bytes_of(e2)), "78da030000000001");
        EXPECT_EQ(position_of(e2), 8u);

        const std::vector<uint8_t> start = {1, 2, 3, 4};
        struct Case {
            Native f;
            Value algorithm;
            const char* want;
        };
        Object zlibbed = make(act, start);
        ASSERT_TRUE(call(act, ba::compress, zlibbed, {zlib}));
        auto zlib_bytes = bytes_of(zlibbed);
        // Algorithm names match in exact case only, so "ZLIB" is as unknown as any other word and
        // gives 2058, the same error as bad data. A null name is told apart as 2007.
        const Case cases[] = {
            {ba::compress, str(act, "ZLIB"), "Error #2058"},
            {ba::uncompress, str(act, "Deflate"), "Error #2058"},
            {ba::compress, Value::null(), "Error #2007: Parameter algorithm must be non-null."},
            {ba::uncompress, Value::null(), "Error #2007: Parameter algorithm must be non-null."},
            // Data not valid for the algorithm.
            {ba::uncompress, str(act, "zlib"), "Error #2058"},
            {ba::uncompress, str(act, "lzma"), "Error #2058"},
        };
        for (const auto& c : cases) {
            Object b = make(act, start);
            auto r = call(act, c.f, b, {c.algorithm});
            // If the call succeeds by mistake, outcome starts with "ok" and the search fails, and
            // the message shows what came back.
            EXPECT_NE(outcome(act, r).find(c.want), std::string::npos) << outcome(act, r);
            EXPECT_EQ(bytes_of(b), start);
        }
        // A zlib stream is no raw deflate data: refused, unchanged.
        Object b = make(act, zlib_bytes);
        EXPECT_TRUE(fails_with(act, call(act, ba::uncompress, b, {str(act, "deflate")}), "2058"));
        EXPECT_EQ(bytes_of(b), zlib_bytes);
    });
}

TEST_F(ByteArrayNatives, GrowthPastThePlayersCapThrows1000AndChangesNothing) {
    // A zlib bomb: a megabyte of zeros in about a kilobyte.
    auto bomb = python("import zlib\nprint(zlib.compress(bytes(1 << 20), 9).hex())\n");
    // The run below reads bomb[0], so a missing answer has to stop the test here.
    ASSERT_EQ(bomb.size(), 1u);
    run([&](Activation& act) {
        // The cap belongs to the Avm2 and not to an array. Setting it here affects all the arrays
        // made below, and changing it later affects those that already exist.
        act.avm2().byte_array_limit = 4096;
        const std::vector<uint8_t> start = {9, 8, 7};
        {
            Object b = make(act, start);
            // 4097 is one byte too many, while 4096 passes below: the cap itself is an allowed
            // length.
            EXPECT_TRUE(fails_with(act, call(act, ba::set_length, b, {Value::integer(4097)}), "Error #1000"));
            EXPECT_EQ(bytes_of(b), start);
            ASSERT_TRUE(call(act, ba::set_length, b, {Value::integer(4096)}));
            EXPECT_EQ(bytes_of(b).size(), 4096u);
        }
        {
            // A write at a far position.
            Object b = make(act, start);
            // Moving the position allocates nothing, so it succeeds even beyond the cap. The write
            // of one byte at 5000 would need 5001 bytes and is what fails.
            ASSERT_TRUE(call(act, ba::set_position, b, {Value::integer(5000)}));
            EXPECT_TRUE(fails_with(act, call(act, ba::write_byte, b, {Value::integer(1)}), "Error #1000"));
            EXPECT_EQ(bytes_of(b), start);
            // The refused write must not advance the position either.
            EXPECT_EQ(position_of(b), 5000u);
        }
        {
            // An index write.
            Object b = make(act, start);
            // The name is a canonical index, so the set becomes a byte write at 100000, which
            // would need 100001 bytes. Only the failure is checked here, not the text of the
            // error.
            Multiname far = Multiname::new_qname(act.avm2().namespaces.public_vm_internal(),
                                                 act.strings().intern_static("100000"));
            auto r = b.set_property_local(far, Value::integer(1), act);
            EXPECT_FALSE(r);
            EXPECT_EQ(bytes_of(b), start);
        }
        {
            // The bomb stops at the cap.
            auto bytes = byte_array_unhex(bomb[0]);
            // The compressed bytes themselves fit under the cap of 4096, so the array is legal and
            // the error can only come from the output.
            Object b = make(act, bytes);
            EXPECT_TRUE(fails_with(act, call(act, ba::uncompress, b, {str(act, "zlib")}), "Error #1000"));
            EXPECT_EQ(bytes_of(b), bytes);
            // Two megabytes leave room for the one that comes out. The same array is used again,
            // which also shows that the refused call left a stream that still decodes.
            act.avm2().byte_array_limit = 2u << 20;
            ASSERT_TRUE(call(act, ba::uncompress, b, {str(act, "zlib")}));
            EXPECT_EQ(bytes_of(b).size(), 1u << 20);
        }
        // Past 2^32 - 1 the range error wins over the cap.
        act.avm2().byte_array_limit = 4096;
        Object b = make(act);
        // Passed as a number because 4294967295 does not fit in a signed 32-bit integer. Writing
        // one byte there would need a length of 2^32, which breaks the cap as well, so the result
        // shows which check comes first.
        ASSERT_TRUE(call(act, ba::set_position, b, {Value::number(4294967295.0)}));
        EXPECT_TRUE(fails_with(act, call(act, ba::write_byte, b, {Value::integer(1)}), "Error #2006"));
        act.avm2().byte_array_limit = 0;
    });
}

TEST_F(ByteArrayNatives, PropertiesAndTheirRefusals) {
    run([&](Activation& act) {
        Object b = make(act);
        // Endian names are case-sensitive; null is TypeError 2007.
        EXPECT_TRUE(fails_with(act, call(act, ba::set_endian, b, {str(act, "BigEndian")}),
                               "Error #2008: Parameter endian"));
        EXPECT_TRUE(
            fails_with(act, call(act, ba::set_endian, b, {Value::null()}), "Error #2007: Parameter endian"));
        // Both refused names above left the default byte order in place.
        EXPECT_EQ(outcome(act, call(act, ba::get_endian, b)), "ok bigEndian");
        ASSERT_TRUE(call(act, ba::set_endian, b, {str(act, "littleEndian")}));
        EXPECT_EQ(outcome(act, call(act, ba::get_endian, b)), "ok littleEndian");
        // The accepted encodings are 0 and 3. The values tried are the two between them and the
        // one just above.
        for (int v : {1, 2, 4}) {
            EXPECT_TRUE(fails_with(act, call(act, ba::set_object_encoding, b, {Value::integer(v)}),
                                   "Error #2008: Parameter objectEncoding"));
        }
        EXPECT_EQ(outcome(act, call(act, ba::get_object_encoding, b)), "ok 3");
        ASSERT_TRUE(call(act, ba::set_object_encoding, b, {Value::integer(0)}));
        EXPECT_EQ(outcome(act, call(act, ba::get_object_encoding, b)), "ok 0");

        // The default encoding: 0 below 3, 3 from 3 up; existing arrays keep theirs.
        ClassObject cls = act.avm2().classes().byte_array;
        // Uses the class's allocator and not make, which passes AMF3 itself and would hide the
        // default encoding.
        auto made_before = byte_array_allocator(act, cls);
        ASSERT_TRUE(made_before);
        // The last pair must set 0: the array allocated after the loop is expected to take that
        // default, while the one made before keeps 3. The natives get undefined as receiver, so
        // they are called directly and not through call, which wraps an object.
        for (auto [set, got] : {std::pair{1, 0}, {2, 0}, {3, 3}, {7, 3}, {0, 0}}) {
            ASSERT_TRUE(
                ba::set_default_object_encoding(act, Value::undefined(), std::vector{Value::integer(set)}));
            EXPECT_EQ(outcome(act, ba::get_default_object_encoding(act, Value::undefined(), {})),
                      "ok " + std::to_string(got));
        }
        auto made_after = byte_array_allocator(act, cls);
        EXPECT_EQ(outcome(act, call(act, ba::get_object_encoding, *made_before)), "ok 3");
        EXPECT_EQ(outcome(act, call(act, ba::get_object_encoding, *made_after)), "ok 0");
        act.avm2().default_object_encoding = 3;

        // Position past the end; length cuts the position and zero-fills.
        Object p = make(act);
        ASSERT_TRUE(call(act, ba::set_position, p, {Value::integer(10)}));
        // With the position 10 past an empty content the difference would be negative; the answer
        // is 0, not a wrapped unsigned number.
        EXPECT_EQ(outcome(act, call(act, ba::get_bytes_available, p)), "ok 0");
        EXPECT_EQ(outcome(act, call(act, ba::get_length, p)), "ok 0");
        Object q = make(act, std::vector<uint8_t>{1, 2, 3, 4, 5, 6});
        // The six bytes are cut to 01 02, which pulls the position from 5 down to 2. Growing to 8
        // leaves the position there and must not bring back the old 03 to 06: the new bytes are
        // zeros.
        ASSERT_TRUE(call(act, ba::set_position, q, {Value::integer(5)}));
        ASSERT_TRUE(call(act, ba::set_length, q, {Value::integer(2)}));
        EXPECT_EQ(position_of(q), 2u);
        ASSERT_TRUE(call(act, ba::set_length, q, {Value::integer(8)}));
        EXPECT_EQ(position_of(q), 2u);
        EXPECT_EQ(byte_array_hex(bytes_of(q)), "0102000000000000");
        ASSERT_TRUE(call(act, ba::clear, q));
        EXPECT_EQ(bytes_of(q).size(), 0u);
        EXPECT_EQ(position_of(q), 0u);

        // A receiver that is no byte array: nothing happens.
        Object plain =
            ScriptObject::new_object(act.gc(), ClassObject::from_object(act.avm2().system.object).value());
        auto r = ba::get_length(act, Value::object(plain), {});
        ASSERT_TRUE(r);
        EXPECT_TRUE(r->is_undefined());
    });
}

TEST_F(ByteArrayNatives, IndexAccessByCanonicalNames) {
    run([&](Activation& act) {
        Object b = make(act);
        auto name = [&](std::string_view n) {
            return Multiname::new_qname(act.avm2().namespaces.public_vm_internal(),
                                        act.strings().intern_static(n));
        };
        // 258 is 0x102, of which the low byte 02 is stored. Index 3 in an empty array makes it
        // four bytes long, with zeros before the new one.
        ASSERT_TRUE(b.set_property_local(name("3"), Value::integer(258), act));
        EXPECT_EQ(byte_array_hex(bytes_of(b)), "00000002");
        EXPECT_TRUE(b.has_own_property(name("3")));
        EXPECT_FALSE(b.has_own_property(name("10")));
        // A canonical index past the end reads as undefined and is no error, unlike the names
        // further down, which fail with 1069.
        auto ten = b.get_property_local(name("10"), act);
        ASSERT_TRUE(ten);
        EXPECT_TRUE(ten->is_undefined());
        auto three = b.get_property_local(name("3"), act);
        ASSERT_TRUE(three);
        EXPECT_EQ(three->as_integer(), 2);
        EXPECT_EQ(b.get_index_property(3)->as_integer(), 2);
        EXPECT_TRUE(b.get_index_property(4)->is_undefined());
        // Not canonical: ordinary names, refused on the sealed class.
        for (std::string_view n : {"03", "-1", "4294967295"}) {
            EXPECT_TRUE(fails_with(
                act,
                [&]() -> Result<Value> {
                    // The macro hands a failure on as the lambda's own result. This gives the set
                    // the Result<Value> type that fails_with takes.
                    VINDLE_TRY(b.set_property_local(name(n), Value::integer(1), act));
                    return Value::undefined();
                }(),
                "1056"))
                << n;
            EXPECT_TRUE(fails_with(act, b.get_property_local(name(n), act), "1069")) << n;
        }
        // None of the refused names may have written a byte.
        EXPECT_EQ(byte_array_hex(bytes_of(b)), "00000002");
    });
}

TEST_F(ByteArrayNatives, TextsOfToStringAndUtf) {
    run([&](Activation& act) {
        struct Case {
            const char* bytes;
            std::vector<uint16_t> units;
        };
        // "fffe410042" is a little-endian mark, the pair 41 00 and an odd last byte, which is
        // dropped. A mark with nothing after it is no mark: "fffe" gives the units FF and FE. Zero
        // bytes do not end the text here, and "ff41", which is not valid UTF-8, is read one byte
        // to a character.
        const Case cases[] = {
            {"fffe410042", {'A'}}, {"fffe41004200", {'A', 'B'}}, {"fffe4100", {'A'}},
            {"fffe41", {}},        {"fffe", {0xFF, 0xFE}},       {"feff0041d800", {'A', 0xD800}},
            {"efbbbf41", {'A'}},   {"410042", {'A', 0, 'B'}},    {"c3a9", {0xE9}},
            {"ff41", {0xFF, 'A'}},
        };
        for (const auto& c : cases) {
            Object b = make(act, byte_array_unhex(c.bytes));
            auto r = call(act, ba::to_string, b);
            ASSERT_TRUE(r && r->is_string());
            wstr::WStr w = r->as_string().as_wstr();
            std::vector<uint16_t> got;
            // Compared as 16-bit units because the lone surrogate D800 has no valid UTF-8 form and
            // could not be checked through to_utf8.
            for (size_t i = 0; i < w.len(); ++i) got.push_back(w.unit(i));
            EXPECT_EQ(got, c.units) << c.bytes;
        }
        // readUTF: a length beyond the bytes leaves the position after the length field.
        Object u = make(act, byte_array_unhex("0005414200"));
        // The length field 00 05 asks for five bytes where only 41 42 00 are left.
        EXPECT_TRUE(fails_with(act, call(act, ba::read_utf, u), "2030"));
        EXPECT_EQ(position_of(u), 2u);
        Object v = make(act, byte_array_unhex("efbbbf41"));
        // The four bytes include the three of the UTF-8 mark, which is not part of the text.
        EXPECT_EQ(outcome(act, call(act, ba::read_utf_bytes, v, {Value::integer(4)})), "ok A");
        Object w = make(act, byte_array_unhex("41004243"));
        // The text ends at the zero byte, but the position still moves past all four bytes that
        // were asked for.
        EXPECT_EQ(outcome(act, call(act, ba::read_utf_bytes, w, {Value::integer(4)})), "ok A");
        EXPECT_EQ(position_of(w), 4u);
        // writeUTF: 65535 bytes of text pass, 65536 are RangeError 2006.
        Object x = make(act);
        ASSERT_TRUE(call(act, ba::write_utf, x, {str(act, std::string(65535, 'a'))}));
        // The text's 65535 bytes plus the two of the length field.
        EXPECT_EQ(bytes_of(x).size(), 65537u);
        Object y = make(act);
        EXPECT_TRUE(
            fails_with(act, call(act, ba::write_utf, y, {str(act, std::string(65536, 'a'))}), "2006"));
        // The length is checked before anything is written, so not even the length field is there.
        EXPECT_EQ(bytes_of(y).size(), 0u);
        EXPECT_TRUE(
            fails_with(act, call(act, ba::write_utf, y, {Value::null()}), "Error #2007: Parameter value"));
    });
}

TEST_F(ByteArrayNatives, MultiByteTextMatchesPythonCodecs) {
    // Labels and the python codec of the encoding they name.
    struct Case {
        const char* label;
        const char* codec;
        const char* text;  // as UTF-8
    };
    // Labels match in any case and with white space around them, and an unknown one means UTF-8.
    // Several labels name a wider set than they say: "us-ascii" and "iso-8859-1" are both checked
    // against cp1252. The UTF-16 rows use the codecs with a fixed byte order, since no mark is
    // written.
    const Case cases[] = {
        {"iso-8859-1", "cp1252", "caf\xc3\xa9 \xe2\x82\xac \xe2\x98\x83"},
        {"  Latin1\t", "cp1252", "\xc5\x92uvre"},
        {"us-ascii", "cp1252", "x\xc2\x80y"},
        {"utf-16", "utf-16-le", "A\xc3\xa9\xf0\x9f\x98\x80"},
        {"UTF-16BE", "utf-16-be", "A\xc3\xa9\xf0\x9f\x98\x80"},
        {"utf-8", "utf-8", "A\xc3\xa9\xf0\x9f\x98\x80"},
        {"no-such-label", "utf-8", "\xc3\xa9"},
        // The multi-byte and other single-byte sets (a snowman none of them holds).
        {"shift_jis", "cp932", "\xe6\x97\xa5\xe6\x9c\xac\xe8\xaa\x9e \xef\xbd\xb1 A"},
        {"Shift-JIS", "cp932", "\xe3\x81\x8b\xe3\x81\xaa \xe2\x98\x83"},
        {"gb2312", "gbk", "\xe4\xb8\xad\xe6\x96\x87"},
        {"gbk", "gbk", "\xe4\xb8\xad \xe2\x98\x83"},
        {"gb18030", "gb18030", "\xe4\xb8\xad \xe2\x98\x83 \xf0\x9f\x98\x80"},
        {"big5", "big5hkscs", "\xe4\xb8\xad\xe6\x96\x87 \xe2\x98\x83"},
        {"euc-kr", "cp949", "\xed\x95\x9c\xea\xb5\xad\xec\x96\xb4 \xe2\x98\x83"},
        {"euc-jp", "euc_jp", "\xe6\x97\xa5\xe6\x9c\xac \xe3\x81\x8b"},
        {"iso-2022-jp", "iso2022_jp",
         "A\xe6\x97\xa5\xe6\x9c\xac"
         "B"},
        {"iso-8859-2", "iso8859_2",
         "\xc5\x81\xc3\xb3"
         "d\xc5\xba \xe2\x98\x83"},
        {"iso-8859-5", "iso8859_5", "\xd0\x9c\xd0\xbe\xd1\x81\xd0\xba\xd0\xb2\xd0\xb0"},
        {"greek", "iso8859_7", "\xce\xb1\xce\xb2\xce\xb3 \xe2\x82\xac"},
        {"l9", "iso8859_15", "\xe2\x82\xac \xc5\x93 \xe2\x98\x83"},
        {"iso-8859-16", "iso8859_16", "\xc8\x98\xc8\x9b \xe2\x82\xac \xe2\x98\x83"},
        {"windows-1250", "cp1250", "\xc5\xbd\xc3\xa1k \xe2\x98\x83"},
        {"cp1251", "cp1251", "\xd0\x9f\xd1\x80\xd0\xb8\xd0\xb2\xd0\xb5\xd1\x82"},
        {"windows-1255", "cp1255", "\xd7\xa9\xd7\x9c\xd7\x95\xd7\x9d"},
        {"koi8-r", "koi8_r", "\xd0\x9f\xd1\x80\xd0\xb8\xd0\xb2\xd0\xb5\xd1\x82"},
        {"koi8-u", "koi8_u", "\xd1\x97\xd0\x87"},
        {"ibm866", "cp866", "\xd0\x9f\xd1\x80\xd0\xb8"},
        {"macintosh", "mac_roman", "caf\xc3\xa9 \xe2\x84\xa2"},
        {"x-mac-cyrillic", "mac_cyrillic", "\xd0\x9f\xd1\x80"},
        {"windows-874", "cp874", "\xe0\xb8\x81\xe0\xb8\x82"},
    };
    // A character the set lacks is written as a decimal reference. The snowman U+2603 is 9731, so
    // both sides must give the bytes of "&#9731;".
    std::string program;
    for (const auto& c : cases)
        program += fmt::format(
            "print(bytes.fromhex('{}').decode('utf-8').encode('{}', 'xmlcharrefreplace').hex())\n",
            byte_array_hex(std::span(reinterpret_cast<const uint8_t*>(c.text), std::strlen(c.text))),
            c.codec);
    auto want = python(program);
    ASSERT_EQ(want.size(), std::size(cases)) << "python3 gave no answer";
    run([&](Activation& act) {
        for (size_t i = 0; i < std::size(cases); ++i) {
            const auto& c = cases[i];
            Object b = make(act);
            ASSERT_TRUE(call(act, ba::write_multi_byte, b, {str(act, c.text), str(act, c.label)}));
            EXPECT_EQ(byte_array_hex(bytes_of(b)), want[i]) << c.label;
            // Read back with the same label: the text again, unless characters became references.
            if (want[i].find("2623") == std::string::npos) {
                ASSERT_TRUE(call(act, ba::set_position, b, {Value::integer(0)}));
                auto r = call(act, ba::read_multi_byte, b,
                              {Value::integer(static_cast<int32_t>(want[i].size() / 2)), str(act, c.label)});
                EXPECT_EQ(outcome(act, r), std::string("ok ") + c.text) << c.label;
            }
        }
        // A mark in the bytes replaces the named encoding; the text stops at U+0000.
        Object m = make(act, byte_array_unhex("fffe41004200000043"));
        // The mark selects little-endian UTF-16 in spite of the label. 41 00 and 42 00 give A and
        // B, then 00 00 ends the text before the last byte.
        EXPECT_EQ(
            outcome(act, call(act, ba::read_multi_byte, m, {Value::integer(9), str(act, "iso-8859-1")})),
            "ok AB");
        Object n = make(act, byte_array_unhex("4100"));
        EXPECT_EQ(outcome(act, call(act, ba::read_multi_byte, n, {Value::integer(2), str(act, "utf-16")})),
                  "ok A");
        // A length of 0 does not excuse a null label: the parameter is still checked.
        EXPECT_TRUE(fails_with(act, call(act, ba::read_multi_byte, n, {Value::integer(0), Value::null()}),
                               "Parameter charSet"));
        // x-user-defined: high bytes are the private-use characters U+F780 to U+F7FF, both ways.
        Object u = make(act, byte_array_unhex("4180ff"));
        auto r = call(act, ba::read_multi_byte, u, {Value::integer(3), str(act, "x-user-defined")});
        EXPECT_EQ(outcome(act, r), "ok A\xef\x9e\x80\xef\x9f\xbf");
        Object v = make(act);
        ASSERT_TRUE(call(act, ba::write_multi_byte, v,
                         {str(act, "A\xef\x9e\x80\xc3\xa9"), str(act, "x-user-defined")}));
        // 41 and 80 are A and U+F780. The letter U+00E9 is outside the set and becomes "&#233;",
        // bytes 26 23 32 33 33 3b.
        EXPECT_EQ(byte_array_hex(bytes_of(v)), "418026233233333b");
        // GBK writes the euro sign as its one byte 80 (python's gbk codec has no such byte).
        Object g = make(act);
        ASSERT_TRUE(call(act, ba::write_multi_byte, g, {str(act, "\xe2\x82\xac"), str(act, "gb2312")}));
        EXPECT_EQ(byte_array_hex(bytes_of(g)), "80");
        // ... and reads it back, as gb18030 does, also next to two- and four-byte forms.
        Object h = make(act, byte_array_unhex("80d6d08130813080"));
        // The eight bytes split into 80, d6 d0, 81 30 81 30 and 80, that is one, two, four and one
        // byte for four characters.
        EXPECT_EQ(outcome(act, call(act, ba::read_multi_byte, h, {Value::integer(8), str(act, "gb18030")})),
                  "ok \xe2\x82\xac\xe4\xb8\xad\xc2\x80\xe2\x82\xac");
        // Malformed Shift_JIS (a lead byte at the end) reads as U+FFFD.
        Object w = make(act, byte_array_unhex("4181"));
        EXPECT_EQ(outcome(act, call(act, ba::read_multi_byte, w, {Value::integer(2), str(act, "sjis")})),
                  "ok A\xef\xbf\xbd");
    });
}

// Every label of our table names, under node's TextDecoder, the encoding we
// take it for (in upper case too: letters match in any case).
TEST_F(ByteArrayNatives, CharSetLabelsMatchNodeTextDecoder) {
    // Without node the test is skipped, whereas the python3 tests fail when they get no answer.
    if (std::system("node -e 0 > /dev/null 2>&1") != 0) GTEST_SKIP() << "node is not installed";
    std::string program = "for (const l of [";
    std::vector<std::string> want;
    for (const auto& [label, encoding] : ba::encoding_labels()) {
        std::string upper(label);
        for (char& c : upper)
            if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
        // Each label is tried as it stands and in a form with upper case and white space. The
        // doubled backslash puts an escape into the script, so that node makes the newline; a real
        // one would break the quoted literal.
        for (const std::string& l : {std::string(label), " " + upper + "\\n"}) {
            program += "'" + l + "',";
            // node has no x-user-defined decoder, refuses the replacement labels
            // and, with the ICU data of Debian, has no iso-8859-16.
            std::string_view name = ba::encoding_name(encoding);
            // Pushed in step with the program text: two expected names per label, in table order.
            want.push_back(name == "x-user-defined" || name == "replacement" || name == "iso-8859-16"
                               ? "refused"
                               : std::string(name));
        }
    }
    // A label the decoder refuses prints a word of its own, so each label gives one line. An
    // exception left uncaught would end the script and lose the answers after it.
    program +=
        "]) { let e; try { e = new TextDecoder(l).encoding } catch (_) { e = 'refused' } console.log(e) }";
    auto path =
        std::filesystem::temp_directory_path() / ("vindle_labels_" + std::to_string(getpid()) + ".js");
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
    std::vector<std::string> got;
    // Splits in the same way as the python helper: no empty line comes from the final newline.
    for (size_t start = 0; start < out.size();) {
        size_t end = out.find('\n', start);
        if (end == std::string::npos) end = out.size();
        got.push_back(out.substr(start, end - start));
        start = end + 1;
    }
    ASSERT_EQ(got.size(), want.size()) << "node gave no answer";
    size_t i = 0;
    // Walks the table again in the order used to build the script. Entry k has its answers at 2 *
    // k and 2 * k + 1, so the index must advance by two.
    for (const auto& [label, encoding] : ba::encoding_labels()) {
        EXPECT_EQ(got[i], want[i]) << label;
        EXPECT_EQ(got[i + 1], want[i + 1]) << label << " in upper case";
        EXPECT_EQ(ba::encoding_for_label(label), encoding);
        i += 2;
    }
    EXPECT_EQ(ba::encoding_for_label("  SHIFT_JIS\t"), ba::TextEncoding::ShiftJis);
    // A label must match as a whole. A known one with a character added is unknown and falls back
    // to UTF-8.
    EXPECT_EQ(ba::encoding_for_label("shift_jis2"), ba::TextEncoding::Utf8);
}

TEST_F(ByteArrayNatives, ReadBytesAndWriteBytes) {
    run([&](Activation& act) {
        Object a = make(act, std::vector<uint8_t>{1, 2, 3, 4});
        // Into the same array: 03 04 copied to 0, position 4.
        ASSERT_TRUE(call(act, ba::set_position, a, {Value::integer(2)}));
        // The arguments are target, offset in the target and length. Source and target share one
        // storage here, so the copy has to cope with reading and writing the same bytes.
        ASSERT_TRUE(call(act, ba::read_bytes, a, {Value::object(a), Value::integer(0), Value::integer(2)}));
        EXPECT_EQ(byte_array_hex(bytes_of(a)), "03040304");
        EXPECT_EQ(position_of(a), 4u);
        // Length 0 copies the rest and leaves the source at its end; the target grows.
        Object src = make(act, std::vector<uint8_t>{5, 6, 7});
        Object dst = make(act, std::vector<uint8_t>{9});
        ASSERT_TRUE(call(act, ba::set_position, src, {Value::integer(1)}));
        ASSERT_TRUE(
            call(act, ba::read_bytes, src, {Value::object(dst), Value::integer(2), Value::integer(0)}));
        // 06 07 go to offset 2 of a target that holds one byte, so the gap at index 1 is filled
        // with a zero.
        EXPECT_EQ(byte_array_hex(bytes_of(dst)), "09000607");
        EXPECT_EQ(position_of(src), 3u);
        // The offset alone decides where the bytes land; the target's own position is neither used
        // nor moved.
        EXPECT_EQ(position_of(dst), 0u);
        EXPECT_TRUE(fails_with(
            act, call(act, ba::read_bytes, src, {Value::object(dst), Value::integer(0), Value::integer(1)}),
            "2030"));
        EXPECT_TRUE(fails_with(
            act, call(act, ba::read_bytes, src, {Value::null(), Value::integer(0), Value::integer(0)}),
            "Parameter bytes"));
        // writeBytes: an offset equal to the source's length writes nothing; one past is EOFError 2030.
        Object out = make(act);
        ASSERT_TRUE(
            call(act, ba::write_bytes, out, {Value::object(src), Value::integer(3), Value::integer(0)}));
        EXPECT_EQ(bytes_of(out).size(), 0u);
        EXPECT_TRUE(fails_with(
            act, call(act, ba::write_bytes, out, {Value::object(src), Value::integer(4), Value::integer(0)}),
            "2030"));
        ASSERT_TRUE(
            call(act, ba::write_bytes, out, {Value::object(src), Value::integer(1), Value::integer(2)}));
        // Offset 1 counts from the start of the source. Its position stands at its end, yet the
        // bytes 06 07 are found, and the position stays where it was.
        EXPECT_EQ(byte_array_hex(bytes_of(out)), "0607");
        EXPECT_EQ(position_of(src), 3u);
        // Into itself, running past the end.
        ASSERT_TRUE(
            call(act, ba::write_bytes, out, {Value::object(out), Value::integer(0), Value::integer(0)}));
        // The position is 2 and length 0 means all the source. The source range has to be fixed
        // before the array grows: the result is the two old bytes once more, not a copy that
        // follows its own output.
        EXPECT_EQ(byte_array_hex(bytes_of(out)), "06070607");
        // writeByte at a far position fills the gap with zeros.
        Object far = make(act);
        ASSERT_TRUE(call(act, ba::set_position, far, {Value::integer(10)}));
        ASSERT_TRUE(call(act, ba::write_byte, far, {Value::integer(0x1FF)}));
        // Ten zeros for indices 0 to 9, then the low byte of 0x1FF.
        EXPECT_EQ(byte_array_hex(bytes_of(far)), "00000000000000000000ff");
    });
}

}  // namespace
}  // namespace vindle::avm2
