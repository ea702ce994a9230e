/*
 * Feeds hand-made tag bodies to the PlaceObject readers for versions 1 to 4 and to
 * read_clip_actions. From version 2 on, a flags field, one byte wide in version 2 and two bytes in
 * 3 and 4, decides which optional fields follow, and their order in the data is fixed. Absent
 * fields must come back as empty optionals, not defaults. The width of clip event flags follows
 * the SWF version held by the Reader, not the tag version. Results can point into the input
 * buffer, so the buffer outlives them.
 */
#include "swf/place_object.hpp"

#include <gtest/gtest.h>

#include "swf/debug.hpp"
#include "tests/tools/swf_builder.hpp"

namespace vindle::swf {
namespace {

using tests::Bytes;
using tests::SwfBuilder;

// Version 1 has no flags: the colour transform is recognised by bytes remaining after the matrix.
// The first body ends right there and yields no transform.
TEST(PlaceObject1, ColourTransformOnlyWhenBytesRemain) {
    SwfBuilder b;
    b.u16(3).u16(1).matrix(65536, 0, 0, 65536, 20, 40);
    Bytes d = b.take();
    Reader r(d, 5);
    auto p = read_place_object(r);
    ASSERT_TRUE(p);
    EXPECT_EQ(p->action, PlaceObjectAction::place(3));
    EXPECT_EQ(p->matrix->tx.get(), 20);
    EXPECT_FALSE(p->color_transform);
    // One zero byte is a complete transform with neither add nor multiply terms, hence the
    // identity. Growing d can move its storage, so a new Reader is made instead of going on with
    // r.
    d.push_back(0x00);
    Reader r2(d, 5);
    auto p2 = read_place_object(r2);
    ASSERT_TRUE(p2);
    ASSERT_TRUE(p2->color_transform);
    EXPECT_TRUE(p2->color_transform->is_identity());
}

// Bit 0x01 means move and 0x02 means a character id follows. Both together replace, the id alone
// places, move alone modifies, and neither is an error.
TEST(PlaceObject2, Actions) {
    struct Case {
        uint8_t flags;
        std::optional<PlaceObjectAction> action;
    };
    for (auto c :
         {Case{0x00, std::nullopt}, Case{0x01, PlaceObjectAction::modify()},
          Case{0x03, PlaceObjectAction::replace(0x0605)}, Case{0x02, PlaceObjectAction::place(0x0605)}}) {
        // After the flags come depth 1 and the id bytes 05 06, which read as 0x0605. With flags
        // 0x01 these last two bytes are left unread.
        Bytes d{c.flags, 1, 0, 0x05, 0x06};
        Reader r(d, 8);
        auto p = read_place_object_2_or_3(r, 2);
        if (!c.action) {
            ASSERT_FALSE(p);
            EXPECT_EQ(p.error().to_string(), "Invalid data: Invalid PlaceObject type");
        } else {
            ASSERT_TRUE(p);
            EXPECT_EQ(p->action, *c.action) << int(c.flags);
            EXPECT_EQ(p->depth, 1);
            EXPECT_FALSE(p->amf_data);
        }
    }
}

// A class name is read when HasImage is set without HasCharacter, or when the class name bit
// 0x0800 is set, as in AllFields. A wrong choice here shifts every later field.
TEST(PlaceObject3, ClassNameRule) {
    {
        // HasImage alone: reads the class name, then fails on the type.
        SwfBuilder b;
        b.u16(0x1000).u16(1).str("Cls");
        Bytes d = b.take();
        Reader r(d, 10);
        auto p = read_place_object_2_or_3(r, 3);
        ASSERT_FALSE(p);
        EXPECT_EQ(p.error().to_string(), "Invalid data: Invalid PlaceObject type");
        // The empty reader shows that the name was consumed before the action was rejected.
        EXPECT_TRUE(r.empty());
    }
    {
        SwfBuilder b;
        b.u16(0x1001).u16(1).str("Cls");
        Bytes d = b.take();
        Reader r(d, 10);
        auto p = read_place_object_2_or_3(r, 3);
        ASSERT_TRUE(p);
        EXPECT_EQ(*p->class_name, "Cls");
        EXPECT_EQ(p->action, PlaceObjectAction::modify());
        EXPECT_TRUE(p->has_image);
    }
    {
        // HasImage with HasCharacter: no class name.
        SwfBuilder b;
        // The id 77 is stored as 4D 00, which would also parse as the string "M". A reader that
        // took a class name here would find no bytes left for the id and fail.
        b.u16(0x1003).u16(1).u16(77);
        Bytes d = b.take();
        Reader r(d, 10);
        auto p = read_place_object_2_or_3(r, 3);
        ASSERT_TRUE(p);
        EXPECT_FALSE(p->class_name);
        EXPECT_EQ(p->action, PlaceObjectAction::replace(77));
    }
    {
        // Bit 15 is ignored.
        Bytes d{0x01, 0x80, 1, 0};
        Reader r(d, 10);
        auto p = read_place_object_2_or_3(r, 3);
        ASSERT_TRUE(p);
        EXPECT_EQ(p->action, PlaceObjectAction::modify());
    }
}

// The flags add up to 0x6F7D: everything but HasCharacter (0x0002), clip actions (0x0080) and
// HasImage (0x1000). The writes below follow the order in which the reader takes the fields, not
// the order of the bits, so the class name (0x0800) comes right after the depth.
TEST(PlaceObject3, AllFields) {
    SwfBuilder b;
    b.u16(0x0001 | 0x0004 | 0x0008 | 0x0010 | 0x0020 | 0x0040 | 0x0100 | 0x0200 | 0x0400 | 0x0800 | 0x2000 |
          0x4000);
    b.u16(5)
        .str("Klass")
        .matrix(65536, 0, 0, 65536, -20, 20)
        .cxform(true, {256, 256, 256, 128}, {1, 2, 3, 4});
    b.u16(9).str("inst").u16(12);
    b.u8(1).u8(1).u32(0).u32(0).u8(0x08);  // one blur filter
    // One byte each for blend mode 14, bitmap cache on and visibility off, then the RGBA
    // background.
    b.u8(14).u8(1).u8(0).rgba(9, 8, 7, 6);
    Bytes d = b.take();
    Reader r(d, 10);
    auto p = read_place_object_2_or_3(r, 3);
    ASSERT_TRUE(p) << p.error().to_string();
    EXPECT_EQ(p->depth, 5);
    EXPECT_EQ(*p->class_name, "Klass");
    EXPECT_EQ(p->matrix->tx.get(), -20);
    EXPECT_EQ(p->color_transform->a_multiply.get(), 128);
    EXPECT_EQ(p->color_transform->a_add, 4);
    EXPECT_EQ(p->ratio, 9);
    EXPECT_EQ(*p->name, "inst");
    EXPECT_EQ(p->clip_depth, 12);
    ASSERT_EQ(p->filters->size(), 1u);
    EXPECT_EQ((*p->filters)[0].kind(), FilterKind::BlurFilter);
    EXPECT_EQ(p->blend_mode, BlendMode::HardLight);
    EXPECT_EQ(p->is_bitmap_cached, true);
    EXPECT_EQ(p->is_visible, false);
    EXPECT_EQ(p->background_color, (Color{9, 8, 7, 6}));
    // Clip actions had no flag, so the optional has to stay empty.
    EXPECT_FALSE(p->clip_actions);
    EXPECT_TRUE(r.empty());
    // The name is a view into the tag data.
    EXPECT_GE(p->name->data(), d.data());
    // Consequently d must neither be freed nor resized while the name is in use.
    EXPECT_LT(p->name->data(), d.data() + d.size());
}

// Covers both ends of the accepted range and the first value past it: 14 is the last valid mode
// and 15 fails. The bytes 01 02 form the flags 0x0201, move plus blend mode.
TEST(PlaceObject3, BlendModesAndBitmapCache) {
    for (auto [byte, ok] : {std::pair{1, true}, {14, true}, {15, false}}) {
        Bytes d{0x01, 0x02, 1, 0, static_cast<uint8_t>(byte)};
        Reader r(d, 10);
        auto p = read_place_object_2_or_3(r, 3);
        EXPECT_EQ(bool(p), ok) << byte;
        if (!ok) {
            EXPECT_EQ(p.error().to_string(), "Invalid data: Invalid blend mode");
        }
    }
    // A set cache flag without its value byte counts as true; an explicit 0 turns it off, as the
    // second body shows.
    Bytes d{0x01, 0x04, 1, 0};  // HasCacheAsBitmap, no byte left
    Reader r(d, 10);
    auto p = read_place_object_2_or_3(r, 3);
    ASSERT_TRUE(p);
    EXPECT_EQ(p->is_bitmap_cached, true);
    Bytes d0{0x01, 0x04, 1, 0, 0};
    Reader r0(d0, 10);
    EXPECT_EQ(read_place_object_2_or_3(r0, 3)->is_bitmap_cached, false);
}

// Version 4 takes whatever remains as AMF data. With nothing left the optional is present but
// empty, which keeps it distinct from version 2, where it is not set at all.
TEST(PlaceObject4, AmfData) {
    Bytes d{0x01, 0x00, 1, 0};
    Reader r(d, 10);
    auto p = read_place_object_2_or_3(r, 4);
    ASSERT_TRUE(p);
    ASSERT_TRUE(p->amf_data);
    EXPECT_TRUE(p->amf_data->empty());
    Bytes d2{0x01, 0x00, 1, 0, 0xAA, 0xBB};
    Reader r2(d2, 10);
    auto p2 = read_place_object_2_or_3(r2, 4);
    EXPECT_EQ(p2->amf_data->size(), 2u);
    EXPECT_TRUE(r2.empty());
}

TEST(PlaceObject2, TruncatedNameFails) {
    // 0x21 is move plus name. The name has no terminating zero, so the read runs into the end of
    // the body.
    Bytes d{0x21, 1, 0, 'a', 'b'};
    Reader r(d, 8);
    auto p = read_place_object_2_or_3(r, 2);
    ASSERT_FALSE(p);
    EXPECT_EQ(p.error().to_string(), "unexpected end of file");
}

// Puts clip action bytes into a minimal version 2 body: 0x81 is move plus clip actions, then depth
// 1.
Bytes clip_actions_place(uint8_t swf_version, const Bytes& actions) {
    SwfBuilder b;
    b.u8(0x81).u16(1).bytes(actions);
    (void)swf_version;
    return b.take();
}

TEST(ClipActions, Swf6FlagsAre32Bits) {
    SwfBuilder a;
    // Layout is a 16-bit zero, the combined flags, then records of flags, size and data, closed by
    // zero flags. The second record has the key press bit 0x20000, and its size of 1 includes the
    // key code 65, leaving 0 bytes of actions.
    a.u16(0).u32(0x00003).u32(0x00001).u32(2).bytes({0x07, 0x00}).u32(0x20000).u32(1).u8(65).u32(0);
    Bytes d = clip_actions_place(6, a.take());
    Reader r(d, 6);
    auto p = read_place_object_2_or_3(r, 2);
    ASSERT_TRUE(p) << p.error().to_string();
    const auto& ca = *p->clip_actions;
    EXPECT_EQ(ca.all_event_flags.bits, 0x3u);
    ASSERT_EQ(ca.records.size(), 2u);
    EXPECT_EQ(ca.records[0].events.bits, ClipEventFlag::LOAD);
    EXPECT_EQ(ca.records[0].action_data.size(), 2u);
    EXPECT_FALSE(ca.records[0].key_code);
    EXPECT_EQ(ca.records[1].key_code, 65);
    EXPECT_TRUE(ca.records[1].action_data.empty());
    EXPECT_EQ(debug_string(ca.all_event_flags), "ClipEventFlag(LOAD | ENTER_FRAME)");
    EXPECT_TRUE(r.empty());
}

TEST(ClipActions, Swf5FlagsAre16Bits) {
    SwfBuilder a;
    // Up to SWF 5 the flags and the closing zero take 16 bits, but the size field stays 32 bits
    // wide. Reading 32-bit flags here would merge the combined flags with those of the first
    // record.
    a.u16(0).u16(0x0002).u16(0x0002).u32(1).u8(0x07).u16(0);
    Bytes d = clip_actions_place(5, a.take());
    Reader r(d, 5);
    auto p = read_place_object_2_or_3(r, 2);
    ASSERT_TRUE(p) << p.error().to_string();
    ASSERT_EQ(p->clip_actions->records.size(), 1u);
    EXPECT_EQ(p->clip_actions->records[0].events.bits, ClipEventFlag::ENTER_FRAME);
}

TEST(ClipActions, LenientEndsAndErrors) {
    {
        // KEY_PRESS with size 0.
        SwfBuilder a;
        // The key code is counted in the record size, so a key press record of size 0 has no room
        // for it.
        a.u16(0).u32(0x20000).u32(0x20000).u32(0);
        Bytes d = a.take();
        Reader r(d, 6);
        auto c = read_clip_actions(r);
        ASSERT_FALSE(c);
        EXPECT_EQ(c.error().to_string(), "Invalid data: keyPress clip action without key code");
    }
    {
        // Ends at the end of the tag without the zero end flags.
        SwfBuilder a;
        a.u16(0).u32(1).u32(1).u32(0);
        Bytes d = a.take();
        Reader r(d, 6);
        auto c = read_clip_actions(r);
        ASSERT_TRUE(c);
        EXPECT_EQ(c->records.size(), 1u);
    }
    {
        // Missing AllEventFlags: 0, no error.
        Bytes d{0, 0};
        Reader r(d, 6);
        auto c = read_clip_actions(r);
        ASSERT_TRUE(c);
        EXPECT_EQ(c->all_event_flags.bits, 0u);
    }
    {
        // Flags with only bits above 18 end the list; stored flags are masked.
        SwfBuilder a;
        // Known events occupy bits 0 to 18, mask 0x7FFFF. The record flags 0xFFF80000 become 0
        // under that mask and end the list, so the 5 after them is never taken as a size.
        a.u16(0).u32(0xFFFFFFFF).u32(0xFFF80000).u32(5);
        Bytes d = a.take();
        Reader r(d, 6);
        auto c = read_clip_actions(r);
        ASSERT_TRUE(c);
        EXPECT_EQ(c->all_event_flags.bits, 0x7FFFFu);
        EXPECT_TRUE(c->records.empty());
    }
    {
        // Action size beyond the tag fails.
        SwfBuilder a;
        // The record promises 100 bytes and none follow. The lenient end applies between records,
        // not inside one.
        a.u16(0).u32(1).u32(1).u32(100);
        Bytes d = a.take();
        Reader r(d, 6);
        EXPECT_EQ(read_clip_actions(r).error().to_string(), "unexpected end of file");
    }
    // The two leading bytes are required: an empty body fails, while the two-byte body above
    // succeeds.
    Reader empty({}, 6);
    EXPECT_FALSE(read_clip_actions(empty));
}

// Pins the exact debug text, including field order and None for each unset optional, so adding or
// renaming a field means updating this string.
TEST(PlaceObject, DebugForm) {
    EXPECT_EQ(debug_string(PlaceObjectAction::place(5)), "Place(5)");
    EXPECT_EQ(debug_string(PlaceObjectAction::modify()), "Modify");
    EXPECT_EQ(debug_string(PlaceObjectAction::replace(5)), "Replace(5)");
    Bytes d{0x01, 1, 0};
    Reader r(d, 8);
    auto p = read_place_object_2_or_3(r, 2);
    ASSERT_TRUE(p);
    EXPECT_EQ(
        debug_string(*p),
        "PlaceObject { version: 2, action: Modify, depth: 1, matrix: None, color_transform: None, ratio: "
        "None, "
        "name: None, clip_depth: None, class_name: None, filters: None, background_color: None, blend_mode: "
        "None, clip_actions: None, has_image: false, is_bitmap_cached: None, is_visible: None, amf_data: "
        "None }");
}

}  // namespace
}  // namespace vindle::swf
