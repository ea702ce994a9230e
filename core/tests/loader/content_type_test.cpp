// Sniffing loaded data and taking movies out of signed-data envelopes.

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "core/loader/content_type.hpp"
#include "core/loader/der.hpp"

namespace vindle {
namespace {

using Bytes = std::vector<uint8_t>;

// Tests three layers of the content reader on fixtures and on envelopes built by hand: sniffing a
// type from leading bytes, reading DER elements, and digging the payload out of a signed envelope.
// The small builders below nest into each other, each wrapping finished bytes in one more element,
// so a test can vary a single layer and leave the lengths around it correct. Reading a fixture
// that cannot be opened gives empty bytes instead of an error, so a test that compares against one
// should first check that it isn't empty.
Bytes loader_content_type_read_fixture(const std::string& name) {
    std::ifstream in(std::filesystem::path(VINDLE_TEST_FIXTURES) / "loader" / name, std::ios::binary);
    return Bytes(std::istreambuf_iterator<char>(in), {});
}

// Takes ints so that hex values above 0x7F and character literals can share one list without a
// narrowing error; each is cut to a byte here.
Bytes bytes(std::initializer_list<int> list) {
    Bytes out;
    for (int b : list) out.push_back(static_cast<uint8_t>(b));
    return out;
}

Bytes text(const std::string& s) { return Bytes(s.begin(), s.end()); }

// DER encoding of one element (identifier byte, definite length, contents).
Bytes tlv(uint8_t id, const Bytes& content) {
    Bytes out{id};
    const size_t n = content.size();
    // Lengths up to 127 fit in the length byte itself. Longer ones get a byte with the top bit set
    // that counts the length bytes after it, so 300 (0x12C) is written as 82 01 2C.
    if (n < 0x80) {
        out.push_back(static_cast<uint8_t>(n));
    } else {
        Bytes len;
        // Takes the low byte first but inserts at the front, which leaves the most significant
        // byte first as DER needs. No leading zero byte appears, because the loop ends once v is
        // 0.
        for (size_t v = n; v != 0; v >>= 8) len.insert(len.begin(), static_cast<uint8_t>(v & 0xFF));
        out.push_back(static_cast<uint8_t>(0x80 | len.size()));
        out.insert(out.end(), len.begin(), len.end());
    }
    out.insert(out.end(), content.begin(), content.end());
    return out;
}
Bytes cat(std::initializer_list<Bytes> parts) {
    Bytes out;
    for (const Bytes& p : parts) out.insert(out.end(), p.begin(), p.end());
    return out;
}
Bytes seq(std::initializer_list<Bytes> parts) { return tlv(0x30, cat(parts)); }
Bytes ctx0(const Bytes& inner) { return tlv(0xA0, inner); }  // [0] EXPLICIT
Bytes octets(const Bytes& b) { return tlv(0x04, b); }
Bytes integer1() { return tlv(0x02, bytes({1})); }
Bytes oid() { return tlv(0x06, bytes({0x2A, 0x86, 0x48})); }

// The shape of a SignedData content info around `payload`.
Bytes envelope(const Bytes& payload) {
    // From outside in: a sequence of an identifier and an explicit element, which holds a sequence
    // of version, empty set and content info. The content info is again an identifier and an
    // explicit element, this time around the octet string with the payload. The EnvelopeShapes
    // cases each bend one of these layers.
    return seq({oid(), ctx0(seq({integer1(), tlv(0x31, {}), seq({oid(), ctx0(octets(payload))})}))});
}

TEST(LoaderContentTypeTest, Sniff) {
    struct Case {
        Bytes data;
        ContentType type;
    };
    const Bytes png = bytes({0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A});
    // Many cases sit next to their limit: all eight PNG signature bytes match but seven do not,
    // and GIF needs the full "87a" or "89a" ending. JPEG data may also start with FF D9 before the
    // usual FF D8, but only when both pairs are complete.
    const Case cases[] = {
        {text("FWS"), ContentType::Swf},
        {text("CWS\x0a"), ContentType::Swf},
        {text("ZWS"), ContentType::Swf},
        {text("GFX"), ContentType::Swf},
        {text("CFX"), ContentType::Swf},
        {text("FW"), ContentType::Unknown},
        {bytes({0xFF, 0xD8}), ContentType::Jpeg},
        {bytes({0xFF, 0xD9, 0xFF, 0xD8}), ContentType::Jpeg},
        {bytes({0xFF, 0xD9, 0xFF}), ContentType::Unknown},
        {bytes({0xFF}), ContentType::Unknown},
        {bytes({0x49, 0x49, 0xBC, 0x01, 0x00}), ContentType::JpegXr},
        {bytes({0x49, 0x49, 0xBC}), ContentType::Unknown},
        {png, ContentType::Png},
        {Bytes(png.begin(), png.end() - 1), ContentType::Unknown},
        {text("GIF89a"), ContentType::Gif},
        {text("GIF87a..."), ContentType::Gif},
        {text("GIF89b"), ContentType::Unknown},
        {text("GIF8"), ContentType::Unknown},
        {{}, ContentType::Unknown},
        {loader_content_type_read_fixture("tiny.png"), ContentType::Png},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::PrintToString(c.data));
        EXPECT_EQ(sniff_content_type(c.data), c.type);
    }
}

TEST(LoaderContentTypeTest, DerHeaders) {
    struct Case {
        const char* name;
        Bytes data;
        bool ok;
        uint64_t tag;
        size_t content;
    };
    // In the high tag case the low five bits of 0x9F are all set, so the number follows in base
    // 128: 0x81 0x00 gives 1 * 128 + 0 = 128, and the last 0x00 is the length. The huge length is
    // the largest 64-bit value, which would wrap around if a bounds check added it to an offset.
    const Case cases[] = {
        {"short length", bytes({0x04, 0x02, 1, 2}), true, 4, 2},
        {"long length", cat({bytes({0x04, 0x81, 0x80}), Bytes(0x80, 7)}), true, 4, 0x80},
        {"high tag number", bytes({0x9F, 0x81, 0x00, 0x00}), true, 128, 0},
        {"empty", {}, false, 0, 0},
        {"no length", bytes({0x30}), false, 0, 0},
        {"indefinite length", bytes({0x30, 0x80, 0, 0}), false, 0, 0},
        {"content past the end", bytes({0x04, 0x05, 1, 2}), false, 0, 0},
        {"length of nine bytes", bytes({0x04, 0x89, 0, 0, 0, 0, 0, 0, 0, 0, 1}), false, 0, 0},
        {"huge length", bytes({0x04, 0x88, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF}), false, 0, 0},
        {"cut high tag number", bytes({0x9F, 0x81}), false, 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // read_element moves this span past the element it read, so the span must be a named
        // variable. Ending up empty shows that header and content were both consumed.
        std::span<const uint8_t> in(c.data);
        std::optional<der::Element> e = der::read_element(in);
        ASSERT_EQ(e.has_value(), c.ok);
        // A rejected input has no element to look at, and dereferencing the empty optional below
        // would be undefined.
        if (!c.ok) continue;
        EXPECT_EQ(e->tag, c.tag);
        EXPECT_EQ(e->content.size(), c.content);
        EXPECT_TRUE(in.empty());
    }
}

TEST(LoaderContentTypeTest, RealEnvelopesGiveTheirContent) {
    const Bytes png = loader_content_type_read_fixture("tiny.png");
    const Bytes signed_png = loader_content_type_read_fixture("signed_png.der");
    ASSERT_FALSE(png.empty());
    // The envelope itself must not sniff as a picture; otherwise the Png result further down could
    // come from the outer bytes and prove nothing about unwrapping.
    ASSERT_EQ(sniff_content_type(signed_png), ContentType::Unknown);
    auto payload = unwrap_signed_data(signed_png);
    ASSERT_TRUE(payload.has_value());
    EXPECT_EQ(Bytes(payload->begin(), payload->end()), png);

    SniffedData d = sniff_unwrapped(signed_png);
    EXPECT_EQ(d.type, ContentType::Png);
    EXPECT_EQ(d.data.size(), png.size());

    const Bytes signed_swf = loader_content_type_read_fixture("signed_swf.der");
    SniffedData swf = sniff_unwrapped(signed_swf);
    EXPECT_EQ(swf.type, ContentType::Swf);
    // The data must start at the payload's signature, not at the 0x30 that opens the envelope's
    // outer sequence.
    EXPECT_EQ(swf.data[0], 'F');
}

TEST(LoaderContentTypeTest, EnvelopeShapes) {
    const Bytes png = loader_content_type_read_fixture("tiny.png");
    const Bytes good = envelope(png);
    // Bodies that are not the envelope's shape, or not whole DER.
    Bytes cut = loader_content_type_read_fixture("signed_png.der");
    // Dropping bytes from the end leaves the outer length pointing past the data, while the added
    // zero byte below does the opposite and leaves data after a complete element. Both must be
    // refused, since the input has to be exactly one whole element.
    cut.resize(cut.size() - 10);
    Bytes trailing = good;
    trailing.push_back(0x00);
    struct Case {
        const char* name;
        Bytes data;
        bool found;
    };
    // The accepted variants show what is not checked: elements before the explicit one are
    // skipped, and its tag number and class are free. What counts is the constructed bit 0x20,
    // which 0xE5 and 0xBE have and 0x80 lacks. The refused ones show the fixed parts: three
    // elements in the inner sequence, two in the content info, and an octet string at the core.
    const Case cases[] = {
        {"built envelope", good, true},
        {"first element not explicit, second is",
         seq({oid(), octets(png), ctx0(seq({integer1(), integer1(), seq({oid(), ctx0(octets(png))})}))}),
         true},
        {"any tag number and class",
         seq({tlv(0xE5, seq({integer1(), integer1(), seq({oid(), tlv(0xBE, octets(png))})}))}), true},
        {"inner sequence of two elements", seq({ctx0(seq({integer1(), seq({oid(), ctx0(octets(png))})}))}),
         false},
        {"content info of one element", seq({ctx0(seq({integer1(), integer1(), seq({ctx0(octets(png))})}))}),
         false},
        {"content not explicit", seq({ctx0(seq({integer1(), integer1(), seq({oid(), octets(png)})}))}),
         false},
        {"primitive context tag",
         seq({ctx0(seq({integer1(), integer1(), seq({oid(), tlv(0x80, octets(png))})}))}), false},
        {"payload not an octet string",
         seq({ctx0(seq({integer1(), integer1(), seq({oid(), ctx0(seq({}))})}))}), false},
        {"top element not a sequence",
         tlv(0x31, cat({oid(), ctx0(seq({integer1(), integer1(), seq({oid(), ctx0(octets(png))})}))})),
         false},
        {"cut envelope", cut, false},
        {"trailing byte", trailing, false},
        {"not DER at all", text("hello, world"), false},
        {"empty", {}, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto payload = unwrap_signed_data(c.data);
        ASSERT_EQ(payload.has_value(), c.found);
        if (c.found) {
            EXPECT_EQ(Bytes(payload->begin(), payload->end()), png);
        }
    }
}

TEST(LoaderContentTypeTest, NestedEnvelopesAndLimits) {
    const Bytes png = loader_content_type_read_fixture("tiny.png");
    // An envelope inside an envelope is opened too.
    const Bytes two = envelope(envelope(png));
    SniffedData twice = sniff_unwrapped(two);
    EXPECT_EQ(twice.type, ContentType::Png);
    EXPECT_EQ(twice.data.size(), png.size());

    // An envelope of unknown data gives that data, still unknown.
    const Bytes junk = text("not a known kind");
    const Bytes wrapped_junk = envelope(junk);
    SniffedData unknown = sniff_unwrapped(wrapped_junk);
    EXPECT_EQ(unknown.type, ContentType::Unknown);
    EXPECT_EQ(Bytes(unknown.data.begin(), unknown.data.end()), junk);

    // Envelopes nested beyond the limit stay unknown.
    Bytes deep = png;
    // Builds one layer more than may be opened, so unwrapping stops before it reaches the PNG and
    // the type stays Unknown.
    for (uint32_t i = 0; i < MAX_UNWRAP_DEPTH + 1; ++i) deep = envelope(deep);
    EXPECT_EQ(sniff_unwrapped(deep).type, ContentType::Unknown);

    // Nesting deeper than the reader's limit fails cleanly.
    Bytes nested = octets(png);
    // Every layer has a correct length, so the bytes are well formed and only the depth of 200
    // sequences can make validate refuse them.
    for (int i = 0; i < 200; ++i) nested = seq({nested});
    EXPECT_FALSE(der::validate(nested));
    EXPECT_FALSE(unwrap_signed_data(nested).has_value());
}

}  // namespace
}  // namespace vindle
