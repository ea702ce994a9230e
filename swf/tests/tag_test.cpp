/*
 * Feeds hand-built bytes to read_tag and checks the tag type chosen, the decoded fields and the
 * exact error text. Most tests wrap a body with tag(), read it through a Reader, then look at both
 * the result and what the Reader has left. A rule behind many checks is that once the header and
 * length fit the data, the whole tag is consumed, even if its body fails to parse. Tag data can be
 * a view into the input, so the Bytes object must outlive the tag read from it.
 */
#include "swf/tag.hpp"

#include <gtest/gtest.h>

#include "swf/tests/log_capture.hpp"
#include "tests/tools/swf_builder.hpp"

namespace vindle::swf {
namespace {

using tests::Bytes;
using tests::concat;
using tests::SwfBuilder;
using tests::tag;

// A tag header is a little-endian 16-bit word with the code in the upper ten bits and the length
// in the lower six; length 63 means that a 32-bit length follows. The blocks fail at successive
// stages of reading it, and each stage leaves the reader at its own position.
TEST(ReadTag, HeaderErrors) {
    {
        Reader r;
        auto t = read_tag(r);
        ASSERT_FALSE(t);
        EXPECT_EQ(t.error().kind(), Error::Kind::IoError);
    }
    {
        Bytes d{0x40};
        Reader r(d, 8);
        EXPECT_EQ(read_tag(r).error().kind(), Error::Kind::IoError);
        EXPECT_EQ(r.remaining(), 1u);  // nothing consumed
    }
    {
        // Long form with fewer than 4 length bytes: unwrapped, the header consumed.
        Bytes d{0xBF, 0x00, 1, 2, 3};
        // 0x00BF is 191 = 2 * 64 + 63, so the length field asks for four more bytes and only three
        // are there. Those three stay unread.
        Reader r(d, 8);
        auto t = read_tag(r);
        EXPECT_EQ(t.error().kind(), Error::Kind::IoError);
        EXPECT_EQ(r.remaining(), 3u);
    }
    {
        // Length beyond the data: wrapped with the number, reader just after the header.
        Bytes d{0x85, 0x00, 1, 2};  // DefineShape, length 5
        // 0x0085 is 133 = 2 * 64 + 5: code 2 with five body bytes announced and two present.
        Reader r(d, 8);
        auto t = read_tag(r);
        EXPECT_EQ(t.error().to_string(), "Error parsing SWF tag DefineShape: unexpected end of file");
        EXPECT_EQ(r.remaining(), 2u);
        Bytes u{0xC5, 0x00, 1};  // number 3, length 5
        Reader ru(u, 8);
        // Code 3 has no tag name, so the message falls back to the number.
        EXPECT_EQ(read_tag(ru).error().to_string(),
                  "Error parsing SWF tag Unknown(3): unexpected end of file");
    }
}

TEST(ReadTag, UnknownAndLongForm) {
    testing::LogCapture log;
    // Passing true forces the long header on a 3-byte body, which must decode the same way as a
    // short one.
    Bytes d = concat({tag(3, {1, 2, 3}), tag(9, {1, 2, 3}, true)});
    Reader r(d, 8);
    auto u = read_tag(r);
    ASSERT_TRUE(u);
    const auto* unk = u->get_if<tags::Unknown>();
    ASSERT_NE(unk, nullptr);
    EXPECT_EQ(unk->tag_code, 3);
    EXPECT_EQ(unk->data.size(), 3u);
    // The short header takes two bytes, so the body starts at offset 2.
    EXPECT_EQ(unk->data.data(), d.data() + 2);  // a view, not a copy
    auto bg = read_tag(r);
    ASSERT_TRUE(bg);
    EXPECT_EQ(bg->get_if<tags::SetBackgroundColor>()->color, (Color{1, 2, 3, 255}));
    EXPECT_TRUE(r.empty());
    // An unknown tag keeps its whole body as data, so nothing counts as left over and no warning
    // is due.
    EXPECT_TRUE(log.messages().empty());
}

// ShowFrame has no fields, so its two body bytes stay unread. That is tolerated with a warning
// instead of an error.
TEST(ReadTag, LeftoverBytesWarn) {
    testing::LogCapture log;
    Bytes d = tag(1, {0, 0});
    Reader r(d, 8);
    auto t = read_tag(r);
    ASSERT_TRUE(t);
    EXPECT_TRUE(t->is<tags::ShowFrame>());
    EXPECT_TRUE(log.contains("Data remaining in buffer when parsing ShowFrame"));
}

TEST(ReadTag, ErrorsInBodyLeaveReaderAtNextTag) {
    // The bitmap body holds id 1, format 6, width 1 and height 1, and fails on the format. The
    // ShowFrame behind it shows that a caller can carry on after a bad tag.
    Bytes d = concat({tag(20, {1, 0, 6, 1, 0, 1, 0}), tag(1, {})});
    Reader r(d, 8);
    auto t = read_tag(r);
    ASSERT_FALSE(t);
    EXPECT_EQ(t.error().to_string(),
              "Error parsing SWF tag DefineBitsLossless: Invalid data: Invalid bitmap format.");
    auto next = read_tag(r);
    ASSERT_TRUE(next);
    EXPECT_TRUE(next->is<tags::ShowFrame>());
}

TEST(ReadTag, SmallTags) {
    struct Case {
        uint16_t code;
        Bytes body;
        // Whether the body should parse. The reader must end up empty in both cases.
        bool ok;
    };
    // Rows come mostly in pairs around a size limit. Code 24 accepts an empty body or two bytes
    // plus a terminated string, but not one or two bytes alone; code 63 needs 16 bytes, so 15
    // fail; code 87 needs 6, so 5 fail.
    std::vector<Case> cases{
        {24, {}, true},
        {24, {0}, false},
        {24, {0, 0}, false},
        {24, {0, 0, 'p', 0}, true},
        {93, {0, 0}, true},
        {93, Bytes(10), false},
        {63, Bytes(15), false},
        {63, Bytes(16), true},
        {77, {}, false},
        {77, {'m', 0}, true},
        {87, Bytes(5), false},
        {87, Bytes(6), true},
        {6, {1}, false},
        {6, {1, 0}, true},
        {21, {1, 0, 9}, true},
        {40, {1, 0, 'n', 0}, true},
        {58, {'h', 0}, true},
        {64, {0, 0, 'h', 0}, true},
        {64, {'h', 0}, false},
        {65, {1, 0, 2, 0}, true},
        {66, {1, 0}, false},
        {59, {1, 0, 7}, true},
        {61, {1, 0, 2, 0, 3}, true},
        {28, {1, 0}, true},
        {5, {1, 0, 2, 0}, true},
        {5, {1, 0}, false},
        {12, {}, true},
        {19, {}, true},
        {8, {}, true},
        {72, {}, true},
    };
    // Two leading zero bytes and a 32-byte hash make 34. A body with only the two bytes is also
    // valid and gives an empty hash, while 10 bytes are too few for a hash.
    Bytes telemetry(34, 0xAB);
    telemetry[0] = telemetry[1] = 0;
    cases.push_back({93, telemetry, true});
    for (const auto& c : cases) {
        Bytes d = tag(c.code, c.body);
        Reader r(d, 10);
        auto t = read_tag(r);
        // The code and size are streamed into the message because the loop would otherwise not
        // show which row failed.
        EXPECT_EQ(bool(t), c.ok) << c.code << " size " << c.body.size();
        EXPECT_TRUE(r.empty());
    }
    {
        Bytes d = tag(93, telemetry);
        Reader r(d, 10);
        EXPECT_EQ(read_tag(r)->get_if<tags::EnableTelemetry>()->password_hash.size(), 32u);
        Bytes e = tag(93, {0, 0});
        Reader re(e, 10);
        EXPECT_TRUE(read_tag(re)->get_if<tags::EnableTelemetry>()->password_hash.empty());
    }
    {
        Bytes d = tag(63, Bytes(15));
        Reader r(d, 10);
        EXPECT_EQ(read_tag(r).error().to_string(),
                  "Error parsing SWF tag DebugId: failed to fill whole buffer");
    }
    {
        Bytes d = tag(69, {0xFF, 0xFF, 0xFF, 0xFF});
        Reader r(d, 10);
        // All 32 bits are set on input and only those in 0x79 come back, so unknown flag bits are
        // dropped.
        EXPECT_EQ(read_tag(r)->get_if<tags::FileAttributes>()->flags.bits, 0x79u);
    }
    {
        Bytes d = tag(5, {7, 0, 2, 0});
        Reader r(d, 10);
        auto t = read_tag(r);
        EXPECT_EQ(t->get_if<tags::RemoveObject>()->character_id, 7);
        EXPECT_EQ(t->get_if<tags::RemoveObject>()->depth, 2);
        // Code 28 carries a depth but no character id, so the optional id must stay unset. Code 5
        // above has both and shares the same result type.
        Bytes d2 = tag(28, {2, 0});
        Reader r2(d2, 10);
        EXPECT_FALSE(read_tag(r2)->get_if<tags::RemoveObject>()->character_id);
    }
}

TEST(ReadTag, JpegAndAbcTags) {
    SwfBuilder j3;
    // After the id comes the size of the JPEG data, 3, which splits the rest into three image
    // bytes and two alpha bytes.
    j3.u16(5).u32(3).bytes({0xFF, 0xD8, 0xFF}).bytes({1, 2});
    Bytes d3 = tag(35, j3.take());
    Reader r3(d3, 10);
    auto t3 = read_tag(r3);
    ASSERT_TRUE(t3);
    const auto* j = t3->get_if<tags::DefineBitsJpeg3>();
    EXPECT_EQ(j->version, 3);
    EXPECT_EQ(j->data.size(), 3u);
    EXPECT_EQ(j->alpha_data.size(), 2u);
    SwfBuilder j4;
    // Code 90 has an extra 16-bit deblocking value between the size and the data; the version
    // field tells the two forms apart.
    j4.u16(5).u32(3).i16(256).bytes({0xFF, 0xD8, 0xFF});
    Bytes d4 = tag(90, j4.take());
    Reader r4(d4, 10);
    auto t4 = read_tag(r4);
    ASSERT_TRUE(t4);
    EXPECT_EQ(t4->get_if<tags::DefineBitsJpeg3>()->version, 4);
    EXPECT_EQ(t4->get_if<tags::DefineBitsJpeg3>()->deblocking.get(), 256);
    SwfBuilder bad;
    // The size claims 10 image bytes where two remain, so the split must fail.
    bad.u16(5).u32(10).bytes({1, 2});
    Bytes db = tag(35, bad.take());
    Reader rb(db, 10);
    EXPECT_FALSE(read_tag(rb));
    SwfBuilder abc;
    // The flags word 0xFF comes back as 1, again with unknown bits dropped. The data has no length
    // of its own and runs from the end of the name to the end of the body.
    abc.u32(0xFF).str("frame1").bytes({0x10, 0x00, 0x2E, 0x00});
    Bytes da = tag(82, abc.take());
    Reader ra(da, 10);
    auto ta = read_tag(ra);
    ASSERT_TRUE(ta);
    EXPECT_EQ(ta->get_if<tags::DoAbc2>()->flags, 1u);
    EXPECT_EQ(ta->get_if<tags::DoAbc2>()->name, "frame1");
    EXPECT_EQ(ta->get_if<tags::DoAbc2>()->data.size(), 4u);
    SwfBuilder sc;
    sc.u16(2).u16(0).str("Main").u16(1).str("Other");
    Bytes ds = tag(76, sc.take());
    Reader rs(ds, 10);
    auto ts = read_tag(rs);
    ASSERT_TRUE(ts);
    ASSERT_EQ(ts->get_if<tags::SymbolClass>()->links.size(), 2u);
    EXPECT_EQ(ts->get_if<tags::SymbolClass>()->links[1].class_name, "Other");
}

TEST(DefineSprite, NestedTagsAndErrors) {
    SwfBuilder place;
    // Flags 0x02 announce a character id: depth 1, then character 7.
    place.u8(0x02).u16(1).u16(7);
    Bytes nested = concat({tag(26, place.take()), tag(1, {}), tag(0, {})});
    SwfBuilder body;
    body.u16(10).u16(1).bytes(nested);
    Bytes d = tag(39, body.take());
    Reader r(d, 8);
    auto t = read_tag(r);
    ASSERT_TRUE(t) << t.error().to_string();
    const auto* s = t->get_if<tags::DefineSprite>();
    ASSERT_NE(s, nullptr);
    EXPECT_EQ(s->id, 10);
    // Three tags went in, but End only closes the list and isn't stored.
    ASSERT_EQ(s->tags.size(), 2u);
    EXPECT_EQ(s->tags[0].get_if<tags::PlaceObject>()->place_object->action, PlaceObjectAction::place(7));
    EXPECT_TRUE(s->tags[1].is<tags::ShowFrame>());

    // Without End: fails.
    SwfBuilder no_end;
    no_end.u16(10).u16(1).bytes(tag(1, {}));
    Bytes dn = tag(39, no_end.take());
    Reader rn(dn, 8);
    EXPECT_FALSE(read_tag(rn));

    // A short PlaceObject2 inside: both prefixes.
    SwfBuilder bad;
    // The flags byte is followed by one byte where the depth needs two. The inner error is wrapped
    // once by each tag around it, outermost first.
    bad.u16(10).u16(1).bytes(tag(26, {0x02, 1})).bytes(tag(0, {}));
    Bytes db = tag(39, bad.take());
    Reader rb(db, 8);
    EXPECT_EQ(
        read_tag(rb).error().to_string(),
        "Error parsing SWF tag DefineSprite: Error parsing SWF tag PlaceObject2: unexpected end of file");

    // Bytes after End: left over, with a warning.
    testing::LogCapture log;
    SwfBuilder extra;
    extra.u16(10).u16(1).bytes(tag(0, {})).u8(0xAA);
    Bytes de = tag(39, extra.take());
    Reader re(de, 8);
    ASSERT_TRUE(read_tag(re));
    EXPECT_TRUE(log.contains("Data remaining in buffer when parsing DefineSprite"));
}

// Builds a chain of sprites, each the first child of the one around it, starting from a lone End
// tag. The innermost sprite therefore holds two End tags; the second is left over, which doesn't
// make the read fail. Ids run from 1 on the inside to levels on the outside.
Bytes nested_sprites(unsigned levels) {
    Bytes inner = tag(0, {});
    for (unsigned i = 0; i < levels; ++i) {
        SwfBuilder b;
        b.u16(static_cast<uint16_t>(i + 1)).u16(1).bytes(inner).bytes(tag(0, {}));
        // The long header is forced because each level adds 12 bytes, which soon passes what the
        // 6-bit length can hold.
        inner = tag(39, b.take(), true);
    }
    return inner;
}

// Tests both sides of the limit: exactly MAX_SPRITE_DEPTH levels parse, one more fails.
TEST(DefineSprite, DepthLimit) {
    Bytes ok = nested_sprites(MAX_SPRITE_DEPTH);
    Reader r(ok, 8);
    EXPECT_TRUE(read_tag(r));
    Bytes deep = nested_sprites(MAX_SPRITE_DEPTH + 1);
    Reader rd(deep, 8);
    auto t = read_tag(rd);
    ASSERT_FALSE(t);
    // Searches for the message instead of comparing it whole, since enclosing sprites put their
    // prefixes in front. The outermost body is still consumed.
    EXPECT_NE(t.error().to_string().find("Invalid data: DefineSprite nested too deeply"), std::string::npos);
    EXPECT_TRUE(rd.empty());
}

TEST(Tag, VariantNames) {
    // Code 2 is a known tag whose body may not be empty.
    Bytes d = tag(2, {});
    Reader r(d, 8);
    EXPECT_FALSE(read_tag(r));
    Tag t{tags::ShowFrame{}};
    EXPECT_EQ(t.variant_name(), "ShowFrame");
    Tag u{tags::Unknown{}};
    EXPECT_EQ(u.variant_name(), "Unknown");
    // Keeps Tag small; a larger alternative would grow every element of a sprite's tag list.
    EXPECT_LE(sizeof(Tag), 64u);
}

}  // namespace
}  // namespace vindle::swf
