/*
 * Feeds hand-built tag bodies to the SWF readers for buttons, sounds, video streams, assets,
 * labels and bitmaps, then checks the decoded fields or the exact error text. Bodies come from
 * SwfBuilder, which appends fields in wire order until take() hands over the bytes, or from
 * literal byte lists. A Reader walks those bytes under a given SWF version, and the checks on what
 * remains show where it stopped. Short input is a recurring case: some tails may be absent, while
 * other cuts must give an error.
 */
#include <gtest/gtest.h>

#include "swf/assets.hpp"
#include "swf/button.hpp"
#include "swf/sound.hpp"
#include "tests/tools/swf_builder.hpp"

namespace vindle::swf {
namespace {

using tests::Bytes;
using tests::SwfBuilder;

// Appends one button record with character id 3 and depth 1. The caller must add whatever the
// flags announce, such as filters or a blend mode, and the zero byte that ends the record list.
void button_record(SwfBuilder& b, uint8_t flags, bool v2) {
    b.u8(flags).u16(3).u16(1).matrix();
    // 256 is 1.0 in 8.8 fixed point, so these multipliers leave the colours unchanged.
    if (v2) b.cxform(true, {256, 256, 256, 256}, {});
}

TEST(DefineButton, RecordsAndTrailingAction) {
    SwfBuilder b;
    b.u16(1);
    button_record(b, 0x0F, false);
    b.u8(0);
    Bytes d = b.take();
    Reader r(d, 6);
    auto btn = read_define_button_1(r);
    ASSERT_TRUE(btn);
    ASSERT_EQ(btn->records.size(), 1u);
    EXPECT_EQ(btn->records[0].states.bits, 0x0F);
    EXPECT_TRUE(btn->records[0].color_transform.is_identity());
    ASSERT_EQ(btn->actions.size(), 1u);
    // Version 1 stores no conditions, so the reader supplies the value 8 itself. The action entry
    // exists even though no action bytes follow the records.
    EXPECT_EQ(btn->actions[0].conditions.bits, 8);
    EXPECT_TRUE(btn->actions[0].action_data.empty());
    EXPECT_FALSE(btn->is_track_as_menu);
}

TEST(DefineButton, FilterAndBlendFlagsInVersion1) {
    SwfBuilder b;
    b.u16(1);
    // 0x31 is state bit 0x01 plus 0x10 for a filter list and 0x20 for a blend mode. The filter
    // list has to be written before the blend byte.
    button_record(b, 0x31, false);
    b.u8(1).u8(1).u32(0).u32(0).u8(0).u8(3);  // one blur filter, blend Multiply
    b.u8(0).bytes({0x07, 0x00});
    Bytes d = b.take();
    Reader r(d, 6);
    auto btn = read_define_button_1(r);
    ASSERT_TRUE(btn) << btn.error().to_string();
    EXPECT_EQ(btn->records[0].filters.size(), 1u);
    EXPECT_EQ(btn->records[0].blend_mode, BlendMode::Multiply);
    // Everything after the record terminator is action data, including the closing zero byte.
    EXPECT_EQ(btn->actions[0].action_data.size(), 2u);
    SwfBuilder bad;
    bad.u16(1);
    // 0x21 announces a blend mode without filters, so the 15 is read as the blend mode and
    // rejected.
    button_record(bad, 0x21, false);
    bad.u8(15);
    Bytes db = bad.take();
    Reader rb(db, 6);
    EXPECT_EQ(read_define_button_1(rb).error().to_string(), "Invalid data: Invalid blend mode");
}

// Builds a version 2 body: id 2, the menu flag, the action offset, one record, its terminator and
// the action bytes. The tests pass 1 for "has actions", which is not the true distance, so they
// rely on the reader carrying on from the end of the records.
Bytes button2(uint16_t action_offset, const Bytes& actions) {
    SwfBuilder b;
    b.u16(2).u8(0x01).u16(action_offset);
    button_record(b, 0x01, true);
    b.u8(0).bytes(actions);
    return b.take();
}

TEST(DefineButton2, ConditionActions) {
    {
        SwfBuilder a;
        // Each record's size counts its own size field: 2 for the size, 2 for the conditions and 3
        // data bytes make 7. Size 0 marks the last record, whose data runs to the end of the body.
        a.u16(7).u16(0x0001).bytes({1, 2, 3}).u16(0).u16(0x4002).bytes({9, 9});
        Bytes d = button2(1, a.take());
        Reader r(d, 8);
        auto btn = read_define_button_2(r);
        ASSERT_TRUE(btn) << btn.error().to_string();
        EXPECT_TRUE(btn->is_track_as_menu);
        ASSERT_EQ(btn->actions.size(), 2u);
        EXPECT_EQ(btn->actions[0].action_data.size(), 3u);
        // The key code sits above the low nine condition bits: 0x4002 >> 9 is 0x20.
        EXPECT_EQ(btn->actions[1].conditions.key_code(), 0x20);
        EXPECT_EQ(btn->actions[1].action_data.size(), 2u);
        EXPECT_TRUE(r.empty());
    }
    {
        // Offset 0: no actions, the bytes are left over.
        Bytes d = button2(0, {1, 2, 3});
        Reader r(d, 8);
        auto btn = read_define_button_2(r);
        ASSERT_TRUE(btn);
        EXPECT_TRUE(btn->actions.empty());
        EXPECT_EQ(r.remaining(), 3u);
    }
    {
        // Last record of size 10 filling the body: fails (no size-0 record).
        SwfBuilder a;
        // Size 10 is 2 + 2 + 6, exactly the bytes present, so the reader looks for another size
        // field and finds none.
        a.u16(10).u16(1).bytes({1, 2, 3, 4, 5, 6});
        Bytes d = button2(1, a.take());
        Reader r(d, 8);
        EXPECT_EQ(read_define_button_2(r).error().to_string(), "unexpected end of file");
    }
    {
        SwfBuilder a;
        // A size of 2 covers the size field alone and leaves no room for the two bytes of
        // conditions.
        a.u16(2).u16(1);
        Bytes d = button2(1, a.take());
        Reader r(d, 8);
        EXPECT_EQ(read_define_button_2(r).error().to_string(),
                  "Invalid data: Button action length is too short");
    }
}

TEST(DefineButtonCxform, StopsAtFirstFailure) {
    SwfBuilder b;
    b.u16(4).cxform(false, {1, 2, 3}, {}).cxform(false, {}, {4, 5, 6});
    Bytes full = b.take();
    // A truncated transform ends the list without an error, and the transforms already read are
    // kept.
    Bytes d(full.begin(), full.end() - 1);  // the second transform is cut short
    Reader r(d, 8);
    auto c = read_define_button_cxform(r);
    ASSERT_TRUE(c);
    ASSERT_EQ(c->color_transforms.size(), 1u);
    // get() gives the raw stored number, here 2, not a scaled factor.
    EXPECT_EQ(c->color_transforms[0].g_multiply.get(), 2);
    Bytes only{4, 0};
    Reader r2(only, 8);
    EXPECT_TRUE(read_define_button_cxform(r2)->color_transforms.empty());
}

TEST(DefineButtonSound, Slots) {
    // A body that ends after the button id is valid and leaves all four slots empty.
    Bytes only_id{1, 0};
    Reader r1(only_id, 8);
    auto s1 = read_define_button_sound(r1);
    ASSERT_TRUE(s1);
    EXPECT_FALSE(s1->over_to_up_sound || s1->up_to_over_sound || s1->over_to_down_sound ||
                 s1->down_to_over_sound);
    // Sound id 0 means no sound, and no sound info follows it.
    Bytes zero{1, 0, 0, 0};
    Reader r2(zero, 8);
    EXPECT_FALSE(read_define_button_sound(r2)->over_to_up_sound);
    SwfBuilder b;
    // The first slot is 0 and takes two bytes only. The second has sound 5 with info flags 0x04,
    // which announce a loop count of 3. The data then ends, so the later slots stay empty.
    b.u16(1).u16(0).u16(5).u8(0x04).u16(3);
    Bytes d = b.take();
    Reader r3(d, 8);
    auto s3 = read_define_button_sound(r3);
    ASSERT_TRUE(s3);
    EXPECT_FALSE(s3->over_to_up_sound);
    ASSERT_TRUE(s3->up_to_over_sound);
    EXPECT_EQ(s3->up_to_over_sound->sound_id, 5);
    EXPECT_EQ(s3->up_to_over_sound->sound_info.num_loops, 3);
    EXPECT_FALSE(s3->over_to_down_sound);
    // A broken sound info fails the tag.
    SwfBuilder e;
    // Info flags 0x01 promise a start sample that is not there. Unlike a missing slot id, this cut
    // is an error.
    e.u16(1).u16(5).u8(0x01);
    Bytes de = e.take();
    Reader r4(de, 8);
    EXPECT_FALSE(read_define_button_sound(r4));
}

TEST(DefineSound, FormatByte) {
    struct Case {
        uint8_t byte;
        bool ok;
    };
    // The high four bits choose the compression. 9 and 12 are refused, while 2, 10 and 11 are
    // accepted.
    for (auto c :
         {Case{0x90, false}, Case{0xA0, true}, Case{0xB0, true}, Case{0xC0, false}, Case{0x2F, true}}) {
        SwfBuilder b;
        b.u16(1).u8(c.byte).u32(1000).bytes({1, 2});
        Bytes d = b.take();
        Reader r(d, 8);
        auto s = read_define_sound(r);
        ASSERT_EQ(bool(s), c.ok) << int(c.byte);
        if (!c.ok) {
            EXPECT_EQ(s.error().to_string(), "Invalid data: Invalid audio format.");
        }
    }
    SwfBuilder b;
    b.u16(1).u8(0x2F).u32(1000).bytes({1, 2});
    Bytes d = b.take();
    Reader r(d, 8);
    auto s = read_define_sound(r);
    // 0x2F splits into 2 for MP3, rate code 3 for 44100 Hz, and two set bits for 16-bit and
    // stereo.
    EXPECT_EQ(s->format, (SoundFormat{AudioCompression::Mp3, 44100, true, true}));
    // The sample count is taken as written and is not compared with the two data bytes.
    EXPECT_EQ(s->num_samples, 1000u);
    EXPECT_EQ(s->data.size(), 2u);
}

TEST(SoundInfo, FieldsAndEnvelope) {
    SwfBuilder b;
    // The low four bits of 0x3F announce start sample, end sample, loop count and envelope, in
    // that order. Both event bits are set as well, which must read as Stop.
    b.u8(0x3F).u32(10).u32(20).u16(2).u8(1).u32(5).u16(65535).u16(32768);
    Bytes d = b.take();
    Reader r(d, 8);
    auto i = read_sound_info(r);
    ASSERT_TRUE(i);
    EXPECT_EQ(i->event, SoundEvent::Stop);
    EXPECT_EQ(i->in_sample, 10u);
    EXPECT_EQ(i->out_sample, 20u);
    EXPECT_EQ(i->num_loops, 2);
    ASSERT_EQ(i->envelope->size(), 1u);
    // Volumes are divided by 32768, so 65535 gives just under 2.0 and 32768 gives exactly 1.0.
    EXPECT_LT((*i->envelope)[0].left_volume, 2.0f);
    EXPECT_GT((*i->envelope)[0].left_volume, 1.99f);
    EXPECT_EQ((*i->envelope)[0].right_volume, 1.0f);
    Bytes plain{0x10};
    Reader r2(plain, 8);
    auto p = read_sound_info(r2);
    EXPECT_EQ(p->event, SoundEvent::Start);
    // Without a stored loop count the sound plays once, so the default is 1 and not 0.
    EXPECT_EQ(p->num_loops, 1);
}

TEST(SoundStreamHead, LatencySeek) {
    // The stream is MP3 but ends before the latency field, which then defaults to 0.
    Bytes mp3_short{0x2A, 0x2A, 0x40, 0x02};
    Reader r(mp3_short, 8);
    EXPECT_EQ(read_sound_stream_head(r)->latency_seek, 0);
    Bytes mp3{0x2A, 0x2A, 0x40, 0x02, 0xFE, 0xFF};
    Reader r2(mp3, 8);
    auto h = read_sound_stream_head(r2);
    // The field is signed and little-endian: FE FF is -2.
    EXPECT_EQ(h->latency_seek, -2);
    EXPECT_EQ(h->num_samples_per_block, 0x240);
    Bytes adpcm{0x1A, 0x1A, 0x40, 0x02, 0xFE, 0xFF};
    Reader r3(adpcm, 8);
    EXPECT_EQ(read_sound_stream_head(r3)->latency_seek, 0);
    // Only MP3 streams carry the latency field, so for ADPCM the two bytes must stay unread.
    EXPECT_EQ(r3.remaining(), 2u);
    // The second format byte has compression 9, which fails the tag.
    Bytes bad{0x2A, 0x9A, 0, 0};
    Reader r4(bad, 8);
    EXPECT_FALSE(read_sound_stream_head(r4));
}

TEST(DefineVideoStream, CodecCheckedFirst) {
    struct Case {
        uint8_t flags, codec;
        const char* error;
    };
    // Bit 0 is smoothing and bits 1 to 3 are deblocking. 0x0E gives deblocking 7, which is
    // invalid, yet with codec 1 the codec error wins. 0x0B gives deblocking 5 (Level4) with
    // smoothing on.
    for (auto c : {Case{0x0E, 1, "Invalid data: Invalid video codec."},
                   Case{0x0E, 2, "Invalid data: Invalid video deblocking value."},
                   Case{0x0C, 8, "Invalid data: Invalid video codec."}, Case{0x0B, 4, nullptr}}) {
        SwfBuilder b;
        b.u16(1).u16(10).u16(320).u16(240).u8(c.flags).u8(c.codec);
        Bytes d = b.take();
        Reader r(d, 8);
        auto v = read_define_video_stream(r);
        if (c.error) {
            ASSERT_FALSE(v);
            EXPECT_EQ(v.error().to_string(), c.error);
        } else {
            ASSERT_TRUE(v);
            EXPECT_EQ(v->codec, VideoCodec::Vp6);
            EXPECT_EQ(v->deblocking, VideoDeblocking::Level4);
            EXPECT_TRUE(v->is_smoothed);
        }
    }
}

TEST(Assets, ExportImport) {
    SwfBuilder b;
    b.u16(2).u16(1).str("a").u16(2).str("b");
    Bytes d = b.take();
    Reader r(d, 8);
    auto e = read_export_assets(r);
    ASSERT_TRUE(e);
    EXPECT_EQ((*e)[1].name, "b");
    // Removes the terminating zero of the last name, so that string never ends.
    d.pop_back();
    Reader r2(d, 8);
    EXPECT_FALSE(read_export_assets(r2));
    SwfBuilder i;
    // This tag version has two extra bytes between the URL and the import count.
    i.str("lib.swf").u8(1).u8(0).u16(1).u16(9).str("x");
    Bytes di = i.take();
    Reader ri(di, 8);
    auto imp = read_import_assets_2(ri);
    ASSERT_TRUE(imp);
    EXPECT_EQ(imp->url, "lib.swf");
    EXPECT_EQ(imp->imports[0].id, 9);
}

TEST(FrameLabel, AnchorByVersion) {
    Bytes d{'a', 0, 1};
    Reader r5(d, 5);
    auto f5 = read_frame_label(r5);
    EXPECT_FALSE(f5->is_anchor);
    // Before version 6 the anchor byte is not part of the tag and is left unread.
    EXPECT_EQ(r5.remaining(), 1u);
    Reader r6(d, 6);
    EXPECT_TRUE(read_frame_label(r6)->is_anchor);
    Bytes no_anchor{'a', 0};
    Reader r7(no_anchor, 6);
    EXPECT_FALSE(read_frame_label(r7)->is_anchor);
}

TEST(SceneAndFrameLabels, ReadsAndResistsHugeCounts) {
    SwfBuilder b;
    b.encoded_u32(1)
        .encoded_u32(0)
        .str("Scene 1")
        .encoded_u32(2)
        .encoded_u32(0)
        .str("start")
        .encoded_u32(200)
        .str("end");
    Bytes d = b.take();
    Reader r(d, 10);
    auto s = read_define_scene_and_frame_label_data(r);
    ASSERT_TRUE(s);
    EXPECT_EQ(s->scenes[0].label, "Scene 1");
    EXPECT_EQ(s->frame_labels[1].frame_num, 200u);
    SwfBuilder h;
    // Claims a million scenes with no data behind the count, which must end in an error.
    h.encoded_u32(1000000);
    Bytes dh = h.take();
    Reader rh(dh, 10);
    EXPECT_FALSE(read_define_scene_and_frame_label_data(rh));
}

TEST(ProductInfoAndLossless, Reads) {
    SwfBuilder p;
    p.u32(3).u32(2).u8(10).u8(1).u64(12345).u64(0x0102030405060708ull);
    Bytes d = p.take();
    Reader r(d, 8);
    auto info = read_product_info(r);
    ASSERT_TRUE(info);
    // The date is the last eight bytes, so dropping one byte below fails the read.
    EXPECT_EQ(info->compilation_date, 0x0102030405060708ull);
    d.pop_back();
    Reader r2(d, 8);
    EXPECT_FALSE(read_product_info(r2));

    // Format 3 needs a colour count byte after the height, and this body stops just before it.
    Bytes cm{1, 0, 3, 10, 0, 20, 0};
    Reader rc(cm, 8);
    EXPECT_EQ(read_define_bits_lossless(rc, 1).error().to_string(), "unexpected end of file");
    Bytes cm2{1, 0, 3, 10, 0, 20, 0, 255, 0x78};
    Reader rc2(cm2, 8);
    auto l = read_define_bits_lossless(rc2, 2);
    ASSERT_TRUE(l);
    // The colour count is kept as stored, 255, with nothing added.
    EXPECT_EQ(l->format, (BitmapFormat{BitmapFormat::Kind::ColorMap8, 255}));
    EXPECT_EQ(debug_string(l->format), "ColorMap8 { num_colors: 255 }");
    EXPECT_EQ(l->data.size(), 1u);
    Bytes bad{1, 0, 6, 10, 0, 20, 0};
    Reader rb(bad, 8);
    EXPECT_EQ(read_define_bits_lossless(rb, 1).error().to_string(), "Invalid data: Invalid bitmap format.");
}

}  // namespace
}  // namespace vindle::swf
