/*
 * Tests reading and writing of shared object files: a header with length, name and format version,
 * then a body of named values in AMF0 or AMF3. Two golden documents fix the layout, and hand-made
 * bodies behind a common header probe where a body may end. Other tests check that the AMF3 string
 * table is shared by all elements of a body, including their names, since reader and writer must
 * number strings alike.
 */
#include <gtest/gtest.h>

#include "lso/sol.hpp"
#include "lso/tests/test_util.hpp"

namespace vindle::lso {
namespace {
using namespace test;
using errors::ParseFailure;

// After 00 BF comes the length 0x18 = 24, which counts everything behind itself: 30 bytes in all,
// less two of signature and four of length. The last header byte is the format version, and each
// body element is name, value and a closing 00.
const char* SO_AMF0 =
    "00 BF 00 00 00 18 54 43 53 4F 00 04 00 00 00 00 00 02 73 6F 00 00 00 00 00 01 61 01 01 00";
const char* SO_AMF3 = "00 BF 00 00 00 16 54 43 53 4F 00 04 00 00 00 00 00 02 73 6F 00 00 00 03 03 61 03 00";

Lso so_doc(AMFVersion v) {
    Lso doc;
    doc.header.name = "so";
    doc.header.format_version = v;
    doc.body.push_back({"a", boolean(true)});
    return doc;
}

TEST(Sol, GoldenDocumentsBothWays) {
    for (auto [version, golden] :
         {std::pair{AMFVersion::AMF0, SO_AMF0}, std::pair{AMFVersion::AMF3, SO_AMF3}}) {
        SCOPED_TRACE(golden);
        Lso doc = so_doc(version);
        auto bytes = write::write_to_bytes(doc);
        ASSERT_TRUE(bytes);
        EXPECT_EQ(*bytes, hex(golden));
        // The writer also stores the length it computed in the document it was given.
        EXPECT_EQ(doc.header.length, hex(golden).size() - 6);

        read::Reader reader;
        auto back = reader.parse(hex(golden));
        ASSERT_TRUE(back) << errors::debug_string(back.error());
        EXPECT_EQ(back->header.name, "so");
        EXPECT_EQ(back->header.format_version, version);
        EXPECT_EQ(back->header.length, doc.header.length);
        ASSERT_EQ(back->body.size(), 1u);
        EXPECT_EQ(back->body[0].name, "a");
        EXPECT_EQ(*back->body[0].value, Value::make_bool(true));
    }
}

// Builds a file named "so" from a version byte and a body. The length field stays 0, which is fine
// because the reader does not hold the file to it.
std::vector<uint8_t> with_body(const char* head_version, const char* body) {
    auto b = hex(std::string("00 BF 00 00 00 00 54 43 53 4F 00 04 00 00 00 00 00 02 73 6F 00 00 00 ") +
                 head_version);
    auto rest = hex(body);
    b.insert(b.end(), rest.begin(), rest.end());
    return b;
}

// The two formats differ on an empty body. In AMF0 no bytes at all are an empty list, while a lone
// 00 is half of a name length and runs out of input. In AMF3 it is the other way round: the body
// needs a final 00, so no bytes fail as Tag and a lone 00 is an empty list. Bytes left over after
// a complete body are reported as EndOfInput in both.
TEST(Sol, ReaderEdgeCases) {
    struct Case {
        std::vector<uint8_t> bytes;
        bool ok;
        ParseFailure failure;
        size_t elements;
    } cases[] = {
        // Empty AMF0 body: an empty list. A lone 00 is not an element.
        {with_body("00", ""), true, {}, 0},
        {with_body("00", "00"), false, ParseFailure::EndOfInput, 0},
        // Trailing bytes after a well-formed AMF0 body.
        {with_body("00", "00 01 61 01 01 00 FF"), false, ParseFailure::EndOfInput, 0},
        // An element not followed by 00.
        {with_body("00", "00 01 61 01 01"), false, ParseFailure::EndOfInput, 0},
        // AMF3: empty body is a missing final 00; a lone 00 is an empty list.
        {with_body("03", ""), false, ParseFailure::Tag, 0},
        {with_body("03", "00"), true, {}, 0},
        {with_body("03", "00 00"), false, ParseFailure::EndOfInput, 0},
        {with_body("03", "03 61 03"), false, ParseFailure::Tag, 0},
        {with_body("03", "03 61 03 00 FF"), false, ParseFailure::EndOfInput, 0},
        {with_body("03", "03 61 03 00 03 62 02 00"), true, {}, 2},
        // Format byte 1, bad signature, bad pad bytes, bad magic, short files.
        {with_body("01", ""), false, ParseFailure::Tag, 0},
        {hex("00 BF 00 00 00 00 54 43 53 4F 00 05 00 00 00 00 00 00 00 00 00 00"), false, ParseFailure::Tag,
         0},
        {hex("00 BF 00 00 00 00 54 43 53 4F 00 04 00 00 00 00 00 00 00 01 00 00"), false, ParseFailure::Tag,
         0},
        {hex("00 BE"), false, ParseFailure::Tag, 0},
        {hex("00"), false, ParseFailure::Tag, 0},
        {hex("00 BF 00 00"), false, ParseFailure::EndOfInput, 0},
        {hex("00 BF 00 00 00 00 54 43 53"), false, ParseFailure::Tag, 0},
        {hex("00 BF 00 00 00 00 54 43 53 4F 00 04 00 00 00 00 00 05 73"), false, ParseFailure::EndOfInput, 0},
        {hex("00 BF 00 00 00 00 54 43 53 4F 00 04 00 00 00 00 00 01 FF 00 00 00 00"), false,
         ParseFailure::InvalidUtf8, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::PrintToString(c.bytes));
        read::Reader reader;
        auto r = reader.parse(c.bytes);
        ASSERT_EQ(r.has_value(), c.ok) << (r ? "" : errors::debug_string(r.error()));
        // The element count has meaning only for cases that succeed, the failure only for those
        // that do not.
        if (c.ok) {
            EXPECT_EQ(r->body.size(), c.elements);
        } else {
            EXPECT_TRUE(r.error().is_parse(c.failure)) << errors::debug_string(r.error());
        }
    }
}

TEST(Sol, WrongLengthFieldStillReads) {
    auto bytes = hex(SO_AMF0);
    // Byte 5 is the low byte of the length, changed from 0x18 to 0x99. The reader reports the
    // value as found and still reads the body to its real end.
    bytes[5] = 0x99;
    read::Reader reader;
    auto r = reader.parse(bytes);
    ASSERT_TRUE(r);
    EXPECT_EQ(r->header.length, 0x99u);
}

// "x" is string 0, "shared" 1 and "y" 2. Names and values use the same table, so the name of the
// third element is the reference 02 to a string first written as a value. Names carry no 06
// marker, whereas string values do.
TEST(Sol, Amf3TablesRunAcrossElements) {
    Lso doc;
    doc.header.name = "t";
    doc.header.format_version = AMFVersion::AMF3;
    doc.body.push_back({"x", str("shared")});
    doc.body.push_back({"y", str("shared")});
    doc.body.push_back({"shared", null()});
    auto bytes = write::write_to_bytes(doc);
    ASSERT_TRUE(bytes);
    // Body: "x" "shared" 00, "y" ref(1) 00, ref(1) null 00.
    std::vector<uint8_t> body(bytes->end() - 19, bytes->end());
    EXPECT_EQ(body, hex("03 78 06 0D 73 68 61 72 65 64 00  03 79 06 02 00  02 01 00"));
    read::Reader reader;
    auto back = reader.parse(*bytes);
    ASSERT_TRUE(back);
    ASSERT_EQ(back->body.size(), 3u);
    EXPECT_EQ(back->body[1].value->text, "shared");
    EXPECT_EQ(back->body[2].name, "shared");
}

// With shared tables "x" is string 0 and "y" string 1, so the second "y" must be written as 06 02.
// A fresh encoder would write 06 00.
TEST(Sol, Amf3ValuesInAnAmf0BodyShareOneSetOfTables) {
    // The reader reads every AMF3 value of the body with one decoder; written with a
    // fresh encoder each, the second value's back reference would name "x".
    Lso doc;
    doc.header.name = "m";
    doc.body.push_back({"a", make_ref(Value::make_amf3(str("x")))});
    doc.body.push_back({"b", make_ref(Value::make_amf3(
                                 make_ref(Value::make_strict_array(ObjectId{1}, {str("y"), str("y")}))))});
    auto bytes = write::write_to_bytes(doc);
    ASSERT_TRUE(bytes);
    read::Reader reader;
    auto back = reader.parse(*bytes);
    ASSERT_TRUE(back) << errors::debug_string(back.error());
    ASSERT_EQ(back->body.size(), 2u);
    // The AMF3 wrapper keeps the value it carries as its single entry in values.
    const Value& arr = *back->body[1].value->values[0];
    ASSERT_EQ(arr.values.size(), 2u);
    EXPECT_EQ(arr.values[1]->text, "y");
}

// The file ends with the version byte 03 and nothing behind it, not even the closing 00, so the
// reader answers Tag as it does for any AMF3 body without bytes.
TEST(Sol, EmptyAmf3DocumentIsWrittenWithAnEmptyBody) {
    Lso doc;
    doc.header.name = "e";
    doc.header.format_version = AMFVersion::AMF3;
    auto bytes = write::write_to_bytes(doc);
    ASSERT_TRUE(bytes);
    EXPECT_EQ(bytes->back(), 3);
    read::Reader reader;
    auto r = reader.parse(*bytes);
    ASSERT_FALSE(r);
    EXPECT_TRUE(r.error().is_parse(ParseFailure::Tag));
}

// 0x10000 bytes are one more than the 16-bit length in front of the name can state. The writer
// must report this, since a cut-off length would make the reader take the rest of the name for
// header bytes.
TEST(Sol, NamesTheHeaderCannotHoldAreRefused) {
    Lso doc;
    doc.header.name = std::string(0x10000, 'n');
    auto r = write::write_to_bytes(doc);
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().kind, errors::Error::Kind::OutOfBounds);
}

}  // namespace
}  // namespace vindle::lso
