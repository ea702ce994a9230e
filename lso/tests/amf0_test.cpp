/*
 * Checks the AMF0 reader and writer against byte sequences written out by hand, then their
 * reference tables, the lifetime of decoded nodes, the errors for bad input and the depth and size
 * limits. `write0` and `read0` carry the simple cases. `read0` makes a new decoder for each call,
 * so tests about state kept between values hold a decoder of their own.
 */
#include <thread>

#include <gtest/gtest.h>

#include "lso/amf0.hpp"
#include "lso/tests/test_util.hpp"

namespace vindle::lso {
namespace {
using namespace test;
using errors::ParseFailure;

// A failed write is recorded but does not stop the test; the buffer is returned as it stands.
std::vector<uint8_t> write0(const Value& v) {
    std::vector<uint8_t> out;
    auto r = write_value(out, v);
    EXPECT_TRUE(r.has_value());
    return out;
}

// The decoder is gone when this returns, so the value has to live without it. `rest` still points
// into the caller's bytes: a test that passes a temporary may look at its size but not at its
// contents.
Result<Parsed<ValueRef>> read0(const std::vector<uint8_t>& bytes) {
    AMF0Decoder d;
    return parse_single_element(d, bytes);
}

// After the object marker 03 come "a" (00 01 61) with the number 1, "b" (00 01 62) with null (05),
// and the end: an empty name and 09.
TEST(Amf0, ObjectGoldenBothWays) {
    const auto golden = hex("03 00 01 61 00 3F F0 00 00 00 00 00 00 00 01 62 05 00 00 09");
    Value obj = Value::make_object(ObjectId{}, {{"a", num(1)}, {"b", null()}}, std::nullopt);
    EXPECT_EQ(write0(obj), golden);
    auto r = read0(golden);
    ASSERT_TRUE(r);
    EXPECT_TRUE(r->rest.empty());
    EXPECT_EQ(*r->value, obj);
}

// Each row is checked in both directions. Reference 258 is 01 02, which pins the byte order; the
// date's time zone of 60 is 00 3C; the ECMA array writes its length of 5 although it has one
// member.
TEST(Amf0, ScalarGoldenVectors) {
    struct Case {
        Value value;
        const char* bytes;
    } cases[] = {
        {Value::make_number(-2.5), "00 C0 04 00 00 00 00 00 00"},
        {Value::make_bool(true), "01 01"},
        {Value::make_string("hi"), "02 00 02 68 69"},
        {Value::make_null(), "05"},
        {Value::make_undefined(), "06"},
        {Value::make_reference(Reference{258}), "07 01 02"},
        {Value::make_date(1.0, 60), "0B 3F F0 00 00 00 00 00 00 00 3C"},
        {Value::make_xml("<a/>", true), "0F 00 00 00 04 3C 61 2F 3E"},
        {Value::make_strict_array(ObjectId{}, {num(1)}), "0A 00 00 00 01 00 3F F0 00 00 00 00 00 00"},
        {Value::make_object(ObjectId{}, {}, ClassDefinition{"C", {}, {}}), "10 00 01 43 00 00 09"},
        {Value::make_ecma_array(ObjectId{}, {}, {{"k", boolean(false)}}, 5),
         "08 00 00 00 05 00 01 6B 01 00 00 00 09"},
        {Value::make_amf3(integer(5)), "11 04 05"},
        {Value::make_unsupported(), "0D"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(debug_string(c.value));
        EXPECT_EQ(write0(c.value), hex(c.bytes));
        auto r = read0(hex(c.bytes));
        ASSERT_TRUE(r);
        EXPECT_TRUE(r->rest.empty());
        EXPECT_EQ(*r->value, c.value);
    }
}

// These kinds have no AMF0 form. The writer succeeds with the single byte 0D, so the content is
// lost and reading gives back Unsupported.
TEST(Amf0, KindsAmf0CannotCarryAreWrittenUnsupported) {
    for (const Value& v :
         {Value::make_integer(3), Value::make_byte_array({1}), Value::make_vector_int({1}, false),
          Value::make_dictionary(ObjectId{1}, {}, false), Value::make_amf3_object_reference(ObjectId{1})}) {
        EXPECT_EQ(write0(v), hex("0D"));
    }
    auto r = read0(hex("0D"));
    ASSERT_TRUE(r);
    EXPECT_EQ(r->value->kind, Kind::Unsupported);
}

// The dense value comes first, under the name "0" (00 01 30), followed by the named member. The
// header carries the given length, 9, and not the two members written.
TEST(Amf0, EcmaArrayWritesDenseValuesAsNumberedMembers) {
    Value arr = Value::make_ecma_array(ObjectId{}, {num(1)}, {{"x", null()}}, 9);
    EXPECT_EQ(write0(arr), hex("08 00 00 00 09 00 01 30 00 3F F0 00 00 00 00 00 00 00 01 78 05 00 00 09"));
}

// The header says 7 and one member follows; the reader accepts this and keeps both facts.
TEST(Amf0, EcmaArrayKeepsItsHeaderCount) {
    auto r = read0(hex("08 00 00 00 07 00 01 61 05 00 00 09"));
    ASSERT_TRUE(r);
    EXPECT_EQ(r->value->kind, Kind::ECMAArray);
    EXPECT_EQ(r->value->length, 7u);
    EXPECT_EQ(r->value->elements.size(), 1u);
}

// 70,000 bytes do not fit a 16-bit length, so the writer changes to marker 0C with a four-byte
// length: 1 + 4 + 70,000 bytes. Reading gives an ordinary String, with no trace of the longer
// form.
TEST(Amf0, LongStringsBothWays) {
    std::string text(70000, 'x');
    auto bytes = write0(Value::make_string(text));
    EXPECT_EQ(bytes[0], 0x0C);
    EXPECT_EQ(bytes.size(), 5u + 70000u);
    auto r = read0(bytes);
    ASSERT_TRUE(r);
    EXPECT_EQ(r->value->kind, Kind::String);
    EXPECT_EQ(r->value->text, text);
}

// Here the name before the end marker is "zz" (00 02 7A 7A), not the usual empty one. The list
// still ends at 09, the name is discarded and the final 06 stays unread.
TEST(Amf0, PropertyListEndsAtAnyNameFollowedByEndMarker) {
    auto r = read0(hex("03 00 01 61 05 00 02 7A 7A 09 06"));
    ASSERT_TRUE(r);
    EXPECT_EQ(r->value->elements.size(), 1u);
    EXPECT_EQ(r->rest.size(), 1u);
}

// The input is an empty object, the number 1, another empty object and a reference to position 0.
// Each takes one table position, and those that are not containers leave an Undefined entry to
// keep later positions right. The last check compares addresses, since two empty objects would be
// equal by value.
TEST(Amf0, TablePositionsCountEveryValue) {
    AMF0Decoder d;
    auto bytes = hex("03 00 00 09  00 3F F0 00 00 00 00 00 00  03 00 00 09  07 00 00");
    std::span<const uint8_t> in(bytes);
    for (int i = 0; i < 4; ++i) {
        auto r = parse_single_element(d, in);
        ASSERT_TRUE(r);
        in = r->rest;
    }
    const auto& t = d.object_table();
    ASSERT_EQ(t.size(), 4u);
    EXPECT_EQ(t[0]->kind, Kind::Object);
    EXPECT_EQ(t[1]->kind, Kind::Undefined);
    EXPECT_EQ(t[2]->kind, Kind::Object);
    EXPECT_EQ(t[3]->kind, Kind::Undefined);
    EXPECT_NE(t[0].get(), t[2].get());
}

// The outer object must hold position 0 and the inner one 1, the order in which `ObjWriter::open`
// gives numbers. The table entries are the very nodes of the returned tree, not copies.
TEST(Amf0, EnclosingObjectTakesItsPositionBeforeItsMembers) {
    AMF0Decoder d;
    auto r = parse_single_element(d, hex("03 00 01 61 03 00 00 09 00 00 09"));
    ASSERT_TRUE(r);
    ASSERT_EQ(d.object_table().size(), 2u);
    EXPECT_EQ(d.object_table()[0].get(), r->value.get());
    EXPECT_EQ(d.object_table()[1].get(), r->value->elements[0].value.get());
}

// Decoded nodes share blocks of memory; each must stay whole for as long as anything
// holds it, whatever goes first: the decoder, the rest of the tree, other nodes let go
// on another thread, later trees read by a new decoder into memory given back.
TEST(Amf0, DecodedValuesLiveOnAfterTheirDecoderAndNeighbours) {
    // Each row decodes to six nodes: the object, its id, name and tags, and the two tag values.
    // That is 18,000 nodes for the rows, whose 16-byte headers alone overflow four blocks, so kept
    // and dropped nodes share many blocks.
    std::vector<ValueRef> rows;
    for (int i = 0; i < 3000; ++i) {
        rows.push_back(make_ref(Value::make_object(
            ObjectId{},
            {{"id", num(i)},
             {"name", make_ref(Value::make_string("row " + std::to_string(i)))},
             {"tags", make_ref(Value::make_strict_array(ObjectId{}, {num(i % 7), null()}))}},
            std::nullopt)));
    }
    const auto bytes = write0(Value::make_strict_array(ObjectId{}, rows));
    auto expect_row = [&](const ValueRef& row, int i) { EXPECT_EQ(write0(*row), write0(*rows[i])) << i; };

    // Each round keeps different rows and decodes anew after earlier trees were let go, so that
    // memory given back can be used again.
    for (int round = 0; round < 3; ++round) {
        // The index tells what was kept: `i` for a whole row, `-1 - i` for its tags array alone.
        // Row 1 kept by its tags is stored as -2, and -1 - (-2) gives 1 again; plain negation
        // could not mark row 0.
        std::vector<std::pair<int, ValueRef>> kept;
        std::vector<ValueRef> others;
        {
            // The decoder and the root array go at the end of this scope, before the other rows
            // are dropped.
            AMF0Decoder d;
            auto r = parse_single_element(d, bytes);
            ASSERT_TRUE(r);
            ASSERT_EQ(r->value->values.size(), rows.size());
            for (int i = 0; i < static_cast<int>(rows.size()); ++i) {
                const ValueRef& row = r->value->values[i];
                if (i % 97 == round)
                    kept.emplace_back(i, row);
                else if (i % 97 == round + 1)
                    kept.emplace_back(-1 - i, row->elements[2].value);
                else
                    others.push_back(row);
            }
        }
        // The last handles to the unkept rows are released on a second thread, and the join makes
        // sure this is done before the kept nodes are compared.
        std::thread([list = std::move(others)]() mutable { list.clear(); }).join();
        for (const auto& [i, v] : kept) {
            if (i >= 0)
                expect_row(v, i);
            else
                EXPECT_EQ(write0(*v), write0(*rows[-1 - i]->elements[2].value)) << -1 - i;
        }
    }
}

// Rows differ in where the input breaks. "0A 00 00 00" cuts the count itself and is end of input,
// while "0A 00 00 00 05 05 05" claims five values with two bytes left and is too large. C0 80 is
// an overlong form of zero, which is not valid UTF-8. An unsupported marker inside an object fails
// the whole read.
TEST(Amf0, ReadFailures) {
    struct Case {
        const char* bytes;
        errors::Error::Kind kind;
        ParseFailure failure;
        uint8_t marker;
    } cases[] = {
        {"", errors::Error::Kind::Parse, ParseFailure::EndOfInput, 0},
        {"00 3F F0", errors::Error::Kind::Parse, ParseFailure::EndOfInput, 0},
        {"01", errors::Error::Kind::Parse, ParseFailure::EndOfInput, 0},
        {"07 00", errors::Error::Kind::Parse, ParseFailure::EndOfInput, 0},
        {"0B 00 00 00 00 00 00 00 00 00", errors::Error::Kind::Parse, ParseFailure::EndOfInput, 0},
        {"02 00 05 61", errors::Error::Kind::Parse, ParseFailure::EndOfInput, 0},
        {"02 00 01 FF", errors::Error::Kind::Parse, ParseFailure::InvalidUtf8, 0},
        {"02 00 02 C0 80", errors::Error::Kind::Parse, ParseFailure::InvalidUtf8, 0},
        {"03 00 01 61", errors::Error::Kind::Parse, ParseFailure::EndOfInput, 0},
        {"03 00 00", errors::Error::Kind::Parse, ParseFailure::EndOfInput, 0},
        {"0A 00 00 00 05 05 05", errors::Error::Kind::Parse, ParseFailure::TooLarge, 0},
        {"0A FF FF FF FF", errors::Error::Kind::Parse, ParseFailure::TooLarge, 0},
        {"0A 00 00 00", errors::Error::Kind::Parse, ParseFailure::EndOfInput, 0},
        {"04", errors::Error::Kind::UnsupportedType, ParseFailure::Tag, 4},
        {"09", errors::Error::Kind::UnsupportedType, ParseFailure::Tag, 9},
        {"0E", errors::Error::Kind::UnsupportedType, ParseFailure::Tag, 14},
        {"03 00 01 61 04 00 00 09", errors::Error::Kind::UnsupportedType, ParseFailure::Tag, 4},
        {"11 12", errors::Error::Kind::UnsupportedType, ParseFailure::Tag, 0x12},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.bytes);
        auto r = read0(hex(c.bytes));
        ASSERT_FALSE(r);
        EXPECT_EQ(r.error().kind, c.kind);
        // Each error kind fills a different field, so the column that does not apply to a row is
        // ignored.
        if (c.kind == errors::Error::Kind::Parse) {
            EXPECT_EQ(r.error().failure, c.failure);
        }
        if (c.kind == errors::Error::Kind::UnsupportedType) {
            EXPECT_EQ(r.error().marker, c.marker);
        }
    }
}

// Marker 20 is accepted as Unsupported, unlike 04, 09 and 0E, which fail. Its payload length is
// unknown, so just the marker is consumed and the 05 remains.
TEST(Amf0, HighMarkersReadAsUnsupportedConsumingOneByte) {
    auto r = read0(hex("20 05"));
    ASSERT_TRUE(r);
    EXPECT_EQ(r->value->kind, Kind::Unsupported);
    EXPECT_EQ(r->rest.size(), 1u);
}

// The first value is the AMF3 string "ab": 05 is length 2 shifted left once, plus 1 for inline
// text. The second, 06 00, refers to string 0, which exists only if the table survived from the
// first value. The AMF3 wrapper holds its inner value in `values[0]`.
TEST(Amf0, Amf3TablesRunOnAcrossSwitchMarkers) {
    AMF0Decoder d;
    auto bytes = hex("11 06 05 61 62  11 06 00");
    auto a = parse_single_element(d, bytes);
    ASSERT_TRUE(a);
    auto b = parse_single_element(d, a->rest);
    ASSERT_TRUE(b);
    EXPECT_EQ(b->value->values[0]->text, "ab");
}

// The input is 100,000 arrays of one value each, around a null. The reader must return an error
// before recursion can use up the stack.
TEST(Amf0, NestingBeyondTheLimitFailsCleanly) {
    std::vector<uint8_t> deep;
    for (int i = 0; i < 100000; ++i) deep.push_back(0x0A), deep.insert(deep.end(), {0, 0, 0, 1});
    deep.push_back(0x05);
    auto r = read0(deep);
    ASSERT_FALSE(r);
    EXPECT_TRUE(r.error().is_parse(ParseFailure::TooLarge));

    // Within the limit both ways.
    ValueRef v = null();
    // Runs MAX_DEPTH - 1 times, so together with the innermost null the tree has exactly MAX_DEPTH
    // levels, the deepest that must pass.
    for (unsigned i = 0; i + 1 < MAX_DEPTH; ++i) v = make_ref(Value::make_strict_array(ObjectId{}, {v}));
    auto bytes = write0(*v);
    auto back = read0(bytes);
    ASSERT_TRUE(back);
    EXPECT_EQ(*back->value, *v);

    // Deeper trees are refused by the writer.
    for (int i = 0; i < 10; ++i) v = make_ref(Value::make_strict_array(ObjectId{}, {v}));
    // Ten more levels are past the limit. The writer reports this as OutOfBounds, where the reader
    // says TooLarge.
    std::vector<uint8_t> out;
    auto w = write_value(out, *v);
    ASSERT_FALSE(w);
    EXPECT_EQ(w.error().kind, errors::Error::Kind::OutOfBounds);
}

// 0x10000 is one more than a 16-bit length can hold, and is refused for member names and class
// names alike. The last case, 0xFFFF, is the longest name that fits and must still be written.
TEST(Amf0, NamesTheFieldCannotHoldAreRefused) {
    std::string long_name(0x10000, 'n');
    std::vector<uint8_t> out;
    auto w = write_value(out, Value::make_object(ObjectId{}, {{long_name, null()}}, std::nullopt));
    ASSERT_FALSE(w);
    EXPECT_EQ(w.error().kind, errors::Error::Kind::OutOfBounds);
    out.clear();
    EXPECT_FALSE(write_value(out, Value::make_object(ObjectId{}, {}, ClassDefinition{long_name, {}, {}})));
    out.clear();
    EXPECT_TRUE(
        write_value(out, Value::make_object(ObjectId{}, {{std::string(0xFFFF, 'n'), null()}}, std::nullopt)));
}

}  // namespace
}  // namespace vindle::lso
