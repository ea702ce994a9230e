/*
 * Tests reading and writing of whole AMF packets: a version, a counted list of headers and a
 * counted list of messages, whose values are preceded by their length in bytes. Golden bytes pin
 * the layout in both directions, and the failure cases cover counts and lengths that do not fit
 * the data.
 */
#include <gtest/gtest.h>

#include "lso/packet.hpp"
#include "lso/tests/test_util.hpp"

namespace vindle::lso::packet {
namespace {
using namespace test;
using errors::ParseFailure;

// Version 0, no headers, one message with target "abc" and response "/1". The length 0E is 14: one
// marker byte, four bytes of count and nine for the number.
const char* GOLDEN =
    "00 00 00 00 00 01  00 03 61 62 63  00 02 2F 31  00 00 00 0E  0A 00 00 00 01 00 3F F0 00 00 00 00 00 00";

TEST(Packet, GoldenBothWays) {
    Packet p;
    p.messages.push_back({"abc", "/1", make_ref(Value::make_strict_array(ObjectId{}, {num(1)}))});
    auto bytes = write::write_to_bytes(p);
    ASSERT_TRUE(bytes);
    EXPECT_EQ(*bytes, hex(GOLDEN));

    auto back = read::parse(hex(GOLDEN));
    ASSERT_TRUE(back) << errors::debug_string(back.error());
    EXPECT_EQ(back->version, AMFVersion::AMF0);
    ASSERT_EQ(back->messages.size(), 1u);
    EXPECT_EQ(back->messages[0].target_uri, "abc");
    EXPECT_EQ(back->messages[0].response_uri, "/1");
    EXPECT_EQ(*back->messages[0].contents, *p.messages[0].contents);
}

// Even in a version 3 packet values start out as AMF0, so the null is 05. Only the wrapped string
// switches over, with marker 11 followed by its AMF3 form 06 03 78; the length 4 includes the
// marker.
TEST(Packet, HeadersAndAmf3Version) {
    Packet p;
    p.version = AMFVersion::AMF3;
    p.headers.push_back({"Credentials", true, make_ref(Value::make_amf3(str("x")))});
    p.messages.push_back({"svc.m", "/2", null()});
    auto bytes = write::write_to_bytes(p);
    ASSERT_TRUE(bytes);
    EXPECT_EQ(*bytes, hex("00 03 00 01 00 0B 43 72 65 64 65 6E 74 69 61 6C 73 01 00 00 00 04 11 06 03 78"
                          " 00 01 00 05 73 76 63 2E 6D 00 02 2F 32 00 00 00 01 05"));
    auto back = read::parse(*bytes);
    ASSERT_TRUE(back);
    EXPECT_EQ(back->version, AMFVersion::AMF3);
    ASSERT_EQ(back->headers.size(), 1u);
    EXPECT_TRUE(back->headers[0].must_understand);
    EXPECT_EQ(*back->headers[0].value, *p.headers[0].value);
}

TEST(Packet, TooManyMessagesFail) {
    Packet p;
    p.messages.resize(65536, Message{"", "", null()});
    auto r = write::write_to_bytes(p);
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().kind, errors::Error::Kind::PacketTooLarge);
    // Back to one message, so that the second refusal can only come from the target, which is one
    // byte longer than a 16-bit length can state.
    p.messages.resize(1);
    p.messages[0].target_uri.assign(65536, 'a');
    EXPECT_FALSE(write::write_to_bytes(p));
}

// A count of 65535 with two bytes left is TooLarge. In the last two cases the value length is at
// odds with the data: first it claims five bytes where one follows, then it is right but a stray
// FF comes after the last message.
TEST(Packet, ReaderFailures) {
    struct Case {
        const char* bytes;
        ParseFailure failure;
    } cases[] = {
        {"", ParseFailure::EndOfInput},
        {"00 01 00 00 00 00", ParseFailure::Tag},
        {"00 00 00 00", ParseFailure::EndOfInput},
        {"00 00 00 00 00 01 00 03 61 62 63 00 00 00", ParseFailure::EndOfInput},
        {"00 00 FF FF 00 00", ParseFailure::TooLarge},
        {"00 00 00 00 FF FF 00 00", ParseFailure::TooLarge},
        {"00 00 00 00 00 01 00 00 00 00 00 00 00 05 05", ParseFailure::EndOfInput},
        {"00 00 00 00 00 01 00 00 00 00 00 00 00 01 05 FF", ParseFailure::EndOfInput},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.bytes);
        auto r = read::parse(hex(c.bytes));
        ASSERT_FALSE(r);
        EXPECT_TRUE(r.error().is_parse(c.failure)) << errors::debug_string(r.error());
    }
}

// The length FF FF FF FF means "not known". The reader must not take it as a size and instead lets
// the value, the string "a", determine its own end.
TEST(Packet, UncountedValueLengthReadsAsFarAsTheValue) {
    auto r = read::parse(hex("00 00 00 00 00 01 00 00 00 00 FF FF FF FF 02 00 01 61"));
    ASSERT_TRUE(r);
    EXPECT_EQ(r->messages[0].contents->text, "a");
}

}  // namespace
}  // namespace vindle::lso::packet
