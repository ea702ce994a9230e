/*
 * Tests the VP6 decoder from its parts up to whole streams. The entropy, header and model tests
 * write bits with vt::BoolEncoder and read them back through the decoder's own functions, so the
 * probabilities on both sides must agree. The reconstruction and buffer tests use worked numbers
 * or a scalar reference. The decoder tests feed frames made by StreamWriter to Vp6Decoder through
 * decode(), and the last ones compare its pictures with stored output of ffmpeg. Frames of a
 * stream go to one decoder in order, as later frames build on earlier ones.
 */
#include <gtest/gtest.h>
#include <hwy/targets.h>

#include <array>
#include <random>

#include "video/tests/support/flv_tags.hpp"
#include "video/vp6/tests/stream_writer.hpp"
#include "video/vp6/vp56_decoder.hpp"
#include "video/vp6/vp6_decoder.hpp"

using namespace vindle;
using namespace vindle::vp6;
namespace vt = vindle::vp6::testing;
using vindle::video::to_string;

namespace {

TEST(Vp6Entropy, BoolCoderBasics) {
    // The coder needs four bytes to fill its value, so lengths 0 to 3 must fail.
    for (size_t n = 0; n < 4; ++n) {
        std::vector<uint8_t> d(n, 0xFF);
        EXPECT_EQ(BoolCoder::create(d).error(), DecoderError::ShortData);
    }
    const std::vector<uint8_t> four = {0x7F, 0xFF, 0xFF, 0xFF};
    auto bc = BoolCoder::create(four);
    ASSERT_TRUE(bc.has_value());
    EXPECT_FALSE(bc->read_prob(128));                  // split 128: value below 128 << 24
    for (int i = 0; i < 100; ++i) bc->read_prob(200);  // runs on zeros past the end
    const std::vector<uint8_t> six = {1, 2, 3, 4, 5, 6};
    auto s = BoolCoder::create(six);
    // skip_bytes restarts the coder two bytes on: bytes 3 to 6 fill the value, and the range is
    // back at 255.
    s->skip_bytes(2);
    EXPECT_EQ(s->value(), 0x03040506u);
    EXPECT_EQ(s->range(), 255u);
    EXPECT_EQ(s->bits(), 8);
    // Just 05 and 06 are left, so the low half is filled with zeros.
    s->skip_bytes(2);
    EXPECT_EQ(s->value(), 0x05060000u);
}

TEST(Vp6Entropy, ReadProbabilityThroughTheEncoder) {
    vt::BoolEncoder e;
    // A probability travels as seven bits and comes back doubled, with 0 turned into 1: 5 gives 10
    // and 127 gives 254.
    e.put_bits(0, 7);
    e.put_bits(127, 7);
    e.put_bits(5, 7);
    auto bytes = e.finish();
    auto bc = BoolCoder::create(bytes);
    EXPECT_EQ(bc->read_probability(), 1);
    EXPECT_EQ(bc->read_probability(), 254);
    EXPECT_EQ(bc->read_probability(), 10);
}

TEST(Vp6Entropy, HuffmanTables) {
    const uint8_t equal[12] = {9, 9, 9, 9, 9, 9, 9, 9, 9, 9, 9, 9};
    VP6Huff h;
    h.build(equal, 12);
    // With equal weights build() first pairs (11,10), (9,8) down to (1,0), each new sum of 18
    // going ahead of the older ones. The pair (1,0) is therefore joined next and ends up under
    // prefix 00, beside (3,2) under 01.
    EXPECT_EQ(h.bits[1], 3);
    EXPECT_EQ(h.codes[1], 0b000);
    EXPECT_EQ(h.codes[0], 0b001);
    EXPECT_EQ(h.codes[3], 0b010);
    EXPECT_EQ(h.codes[2], 0b011);
    for (int s = 4; s < 12; ++s) EXPECT_EQ(h.bits[s], 4) << s;
    // The eleven ones add up to 11, far below 255, so symbol 5 is joined last and gets a one-bit
    // code.
    const uint8_t dominant[12] = {1, 1, 1, 1, 1, 255, 1, 1, 1, 1, 1, 1};
    VP6Huff d;
    d.build(dominant, 12);
    EXPECT_EQ(d.bits[5], 1);
    // Data ending inside a code: ShortData; 16 bits matching nothing cannot
    // happen with a complete code, so a 2-symbol table stands in.
    const std::vector<uint8_t> one = {0x00};
    BitReader br(one);
    EXPECT_EQ(br.read_huff(h).value(), 1);  // 000
    const std::vector<uint8_t> none;
    BitReader br2(none);
    EXPECT_EQ(br2.read_huff(h).error(), DecoderError::ShortData);
    // The one code in this table is a single 1 bit, so sixteen zero bits match nothing.
    VP6Huff partial;
    partial.count = 1;
    partial.codes[0] = 1;
    partial.bits[0] = 1;
    const std::vector<uint8_t> zeros = {0, 0};
    BitReader br3(zeros);
    EXPECT_EQ(br3.read_huff(partial).error(), DecoderError::InvalidData);
}

TEST(Vp6Header, Cases) {
    {
        // 0x2A 0x46: quantiser 21, version 8, advanced profile, no second partition.
        vt::BoolEncoder e;
        e.put_bits(3, 8);  // mb_h
        e.put_bits(4, 8);  // mb_w
        e.put_bits(3, 8);
        e.put_bits(4, 8);
        e.put_bits(0, 2);
        e.put_bits(1, 1);  // automatic filter choice
        e.put_bits(19, 5);
        e.put_bits(5, 3);
        e.put_bits(7, 4);  // filter set
        e.put_bits(0, 1);  // no Huffman
        // 0x2A is 0 010101 0: key frame, quantiser 21, no second partition. 0x46 is 01000 11 0:
        // version 8, profile 3, not interlaced.
        std::vector<uint8_t> d = {0x2A, 0x46};
        auto coded = e.finish();
        d.insert(d.end(), coded.begin(), coded.end());
        VP6BR p;
        auto bc = BoolCoder::create(d);
        auto h = p.parse_header(d, *bc);
        ASSERT_TRUE(h.has_value());
        EXPECT_EQ(h->quant, 21);
        EXPECT_EQ(h->mb_w, 4);
        EXPECT_EQ(h->mb_h, 3);
        EXPECT_FALSE(h->multistream);
        EXPECT_TRUE(h->is_golden);
        EXPECT_EQ(p.variance_threshold, 19);
        EXPECT_EQ(p.mv_threshold, 5);
        EXPECT_EQ(p.filter_set, 7u);
        EXPECT_EQ(p.version, 8);
        EXPECT_EQ(p.profile, 3);
    }
    {
        // Version 6, advanced profile, automatic choice: threshold << 5, set 16.
        vt::BoolEncoder e;
        e.put_bits(1, 8);
        e.put_bits(1, 8);
        e.put_bits(1, 8);
        e.put_bits(1, 8);
        e.put_bits(0, 2);
        e.put_bits(1, 1);
        e.put_bits(19, 5);
        e.put_bits(0, 3);
        // The next bit is already the Huffman flag, since versions below 8 carry no filter set; 19
        // << 5 is 608.
        e.put_bits(0, 1);
        std::vector<uint8_t> d = {0x2A, 6 << 3 | 3 << 1};
        auto coded = e.finish();
        d.insert(d.end(), coded.begin(), coded.end());
        VP6BR p;
        auto bc = BoolCoder::create(d);
        ASSERT_TRUE(p.parse_header(d, *bc).has_value());
        EXPECT_EQ(p.variance_threshold, 608);
        EXPECT_EQ(p.filter_set, 16u);
    }
    for (uint16_t off : {6, 7}) {
        // Simple profile key frame: the second partition offset must exceed 6.
        std::vector<uint8_t> d = {0x2A,
                                  8 << 3 | 0 << 1,
                                  static_cast<uint8_t>(off >> 8),
                                  static_cast<uint8_t>(off),
                                  0x10,
                                  0x20,
                                  0x30,
                                  0x40,
                                  0,
                                  0,
                                  0,
                                  0};
        // With profile 0 the offset is read although the multi-partition bit of 0x2A is clear.
        VP6BR p;
        auto bc = BoolCoder::create(d);
        auto h = p.parse_header(d, *bc);
        if (off == 6) {
            EXPECT_EQ(h.error(), DecoderError::InvalidData);
            // parse_header stores the version after its last check, so a refused header leaves it
            // at 0.
            EXPECT_EQ(p.version, 0);
        } else {
            ASSERT_TRUE(h.has_value());
            EXPECT_TRUE(h->multistream);
        }
    }
    {
        // Advanced-profile version-8 inter frame with zero bytes after the first.
        VP6BR p;
        // An inter header has no version or profile of its own and takes those of the last key
        // frame, set by hand here.
        p.version = 8;
        p.profile = 3;
        // Zero bytes keep the coder's value below any split, so the flags read as false.
        std::vector<uint8_t> d = {0x80 | 10 << 1, 0, 0, 0, 0, 0};
        auto bc = BoolCoder::create(d);
        auto h = p.parse_header(d, *bc);
        ASSERT_TRUE(h.has_value());
        EXPECT_FALSE(h->is_golden);
        EXPECT_FALSE(p.filter_info);
        EXPECT_FALSE(h->use_huffman);
        EXPECT_EQ(h->mb_w, 0);
    }
}

TEST(Vp6Models, VectorsAndModeProbabilities) {
    // Long form with bits 0-2 and 4-7 all 0: bit 3 is set without reading.
    vt::BoolEncoder e;
    MvComponentModel m{};
    m.long_prob = 100;
    m.sign_prob = 128;
    for (auto& p : m.raw_probs) p = 128;
    e.put(true, 100);
    // The seven bits go in the order 0, 1, 2, 7, 6, 5, 4. With the upper four clear decode_mv adds
    // 8 itself, so the vector is 8.
    for (int i = 0; i < 7; ++i) e.put(false, 128);
    e.put(false, 128);  // sign
    e.put(false, 100);  // short form
    for (auto& p : m.tree_probs) p = 128;
    for (int i = 0; i < 3; ++i) e.put(false, 128);  // value 0: no sign
    e.put(true, 100);
    auto bytes = e.finish();
    auto bc = BoolCoder::create(bytes);
    EXPECT_EQ(decode_mv(*bc, m), 8);
    EXPECT_EQ(decode_mv(*bc, m), 0);
    EXPECT_TRUE(bc->read_prob(100));  // the short zero read no sign

    ModelSet set;
    reset_mode_models(set);
    derive_mode_probs(set);
    EXPECT_EQ(set.mode_probs[1][0][0], 157);
    EXPECT_EQ(set.mode_probs[1][0][9], 10);
    EXPECT_EQ(set.mode_probs[0][9][9], 255);  // same weight 0
}

TEST(Vp6Models, ModeStatisticOverflowIsInvalid) {
    ModelSet set;
    reset_mode_models(set);
    // Raised by 4 * 2 this entry would reach 258, past the byte limit of 255.
    set.mode_stats[0][0][0] = 250;
    vt::BoolEncoder e;
    // These calls mirror the reads of decode_mode_models: no predefined table, then adjustments
    // follow.
    e.put(false, 174);
    e.put(true, 254);
    e.put(true, 205);   // first entry updated
    e.put(false, 128);  // raise
    e.put(false, 171);
    e.put(false, 83);  // value 2: magnitude 8
    auto bytes = e.finish();
    auto bc = BoolCoder::create(bytes);
    EXPECT_EQ(decode_mode_models(set, *bc).error(), DecoderError::InvalidData);
}

// The SIMD transform (coefficients column-major) against the scalar reference
// (row-major) on every target Highway can run here: sparse and dense blocks,
// and extremes whose sums and products wrap.
TEST(Vp6Reconstruction, SimdIdctMatchesTheScalarOnEveryTarget) {
    std::mt19937 rng(7);
    std::vector<std::array<int16_t, 64>> blocks;
    for (int i = 0; i < 400; ++i) {
        std::array<int16_t, 64> b{};
        const int kind = i % 4;
        for (int k = 0; k < 64; ++k) {
            if (kind == 0 && k > 0) break;                   // DC only
            if (kind == 1 && rng() % 6 != 0) continue;       // sparse
            const int32_t range = kind == 3 ? 65536 : 4096;  // 3: any 16-bit value
            // The offset centres the values: 4096 gives -2048 to 2047, 65536 the full 16-bit
            // range.
            b[k] = static_cast<int16_t>(static_cast<int32_t>(rng() % range) - range / 2);
        }
        blocks.push_back(b);
    }
    std::array<int16_t, 64> extreme;
    extreme.fill(32767);
    blocks.push_back(extreme);
    extreme.fill(-32768);
    blocks.push_back(extreme);
    for (int64_t target : hwy::SupportedAndGeneratedTargets()) {
        // Forces dispatch to this one target; the 0 after the loop lifts the limit for later
        // tests.
        hwy::SetSupportedTargetsForTest(target);
        for (const auto& b : blocks) {
            std::array<int16_t, 64> simd, scalar = b;
            // vp_idct takes its input column-major but gives row-major output, so the input alone
            // is transposed before the comparison.
            for (int v = 0; v < 8; ++v)
                for (int u = 0; u < 8; ++u) simd[u * 8 + v] = b[v * 8 + u];
            vp_idct(simd.data());
            vp_idct_scalar(scalar.data());
            ASSERT_EQ(simd, scalar) << hwy::TargetName(target);
        }
    }
    hwy::SetSupportedTargetsForTest(0);
}

TEST(Vp6Reconstruction, IdctAndLoopFilter) {
    for (int16_t dc : {-300, -1, 0, 5, 188, 2047}) {
        int16_t block[64] = {};
        block[0] = dc;
        vp_idct(block);
        const int32_t c4 = 46341;
        // The value a lone DC gives in all 64 places: 188 becomes 132 after the row pass, 93 after
        // the column pass, and (93 + 8) >> 4 is 6.
        const int16_t v = static_cast<int16_t>((((c4 * ((c4 * dc) >> 16)) >> 16) + 8) >> 4);
        for (int i = 0; i < 64; ++i) ASSERT_EQ(block[i], v) << dc;
    }
    // Strength 10: a step giving f = 15 is corrected by 5, 25 left alone, -12 by -8.
    struct Case {
        int a, b, c, d, b_after, c_after;
    };
    const Case cases[] = {{0, 0, 39, 0, 5, 34}, {0, 0, 66, 0, 0, 66}, {0, 40, 8, 4, 32, 16}};
    for (const auto& k : cases) {
        // Twelve lines of 16 bytes; p starts at offset 2 to leave room for the pixel at p[-2].
        uint8_t data[4 + 12 * 16] = {};
        uint8_t* p = data + 2;
        for (int i = 0; i < 12; ++i) {
            p[16 * i - 2] = static_cast<uint8_t>(k.a);
            p[16 * i - 1] = static_cast<uint8_t>(k.b);
            p[16 * i] = static_cast<uint8_t>(k.c);
            p[16 * i + 1] = static_cast<uint8_t>(k.d);
        }
        vp31_loop_filter(p, 1, 16, 10);
        EXPECT_EQ(p[-1], k.b_after);
        EXPECT_EQ(p[0], k.c_after);
        // The last of the twelve lines must be filtered too.
        EXPECT_EQ(p[16 * 11 - 1], k.b_after);
    }
}

TEST(Vp6Buffers, PoolAndLayout) {
    auto b = alloc_video_buffer(VideoInfo{24, 24, true});
    ASSERT_TRUE(b.has_value());
    // 24 x 24 is stored as whole macroblocks, 32 x 32: 1024 luma bytes, two chroma planes of 256,
    // then 1024 of alpha, 2560 in all.
    EXPECT_EQ((*b)->offsets[1], 1024u);
    EXPECT_EQ((*b)->offsets[2], 1280u);
    EXPECT_EQ((*b)->offsets[3], 1536u);
    EXPECT_EQ((*b)->data.size(), 2560u);
    VideoBufferPool pool;
    pool.set_total(3);
    ASSERT_TRUE(pool.prealloc_video(VideoInfo{16, 16, false}));
    BufferRef held1 = pool.get_free();
    BufferRef held2 = pool.get_free();
    ASSERT_TRUE(held1 && held2);
    EXPECT_NE(held1, held2);
    BufferRef third = pool.get_free();
    ASSERT_TRUE(third);
    EXPECT_NE(third, held1);
    EXPECT_NE(third, held2);
    // A second reference to the same buffer: the three buffers are now held, and the pool has none
    // to give.
    BufferRef held3 = third;
    EXPECT_EQ(pool.get_free(), nullptr);
    EXPECT_TRUE(pool.prealloc_video(VideoInfo{16, 16, false}));  // already full: nothing added
    EXPECT_EQ(pool.get_free(), nullptr);
    held1->data[0] = 42;
    third.reset();
    held3.reset();
    auto copy = pool.get_copy(*held1);
    ASSERT_TRUE(copy);
    EXPECT_EQ(copy->data, held1->data);
    // One reference is the pool's own, the other is copy.
    EXPECT_EQ(copy.use_count(), 2);
}

using video::DecodedFrame;
using video::EncodedFrame;
using video::Vp6Decoder;
using video::Vp6Error;

const Vp6Error* vp6_error(const video::Error& e) { return e.source_as<Vp6Error>(); }

struct Out {
    std::expected<void, video::Error> status;
    std::vector<uint8_t> bytes;
    uint32_t w = 0, h = 0;
};
Out decode(Vp6Decoder& d, const std::vector<uint8_t>& f) {
    Out o;
    // If the decoder reports an error without calling back, bytes stays empty and the sizes 0.
    o.status = d.decode_frame_dyn(EncodedFrame{f}, [&](const DecodedFrame& p) {
        o.bytes.assign(p.data.begin(), p.data.end());
        o.w = p.width;
        o.h = p.height;
    });
    return o;
}

TEST(Vp6Decoder, WrittenStreamsDecodeAgain) {
    for (bool alpha : {false, true}) {
        vt::StreamWriter w(alpha, 64, 48, 7);
        vt::FrameOptions key;
        key.mb_w = 4;
        key.mb_h = 3;
        ASSERT_TRUE(w.frame(key));
        vt::FrameOptions inter = key;
        inter.key = false;
        for (int i = 0; i < 3; ++i) {
            // The second inter frame refreshes the golden colour picture and the third the golden
            // alpha picture, so both update paths are written and read.
            inter.golden = i == 1;
            inter.alpha_golden = i == 2;
            ASSERT_TRUE(w.frame(inter)) << i;
        }
        Vp6Decoder d(alpha, 64, 48);
        std::vector<uint8_t> previous;
        for (const auto& f : w.frames()) {
            // The top bit of the frame's first byte marks an inter frame; in alpha streams three
            // length bytes come before it.
            EXPECT_EQ(*d.preload_frame(EncodedFrame{f}), (f[alpha ? 3 : 0] & 0x80)
                                                             ? video::FrameDependency::Past
                                                             : video::FrameDependency::None);
            auto o = decode(d, f);
            ASSERT_TRUE(o.status.has_value()) << to_string(o.status.error());
            // Luma 3072 and two chroma planes of 768 make 4608 bytes; alpha adds another 3072.
            EXPECT_EQ(o.bytes.size(), alpha ? 64u * 48 * 2 + 2 * 32 * 24 : 64u * 48 + 2 * 32 * 24);
            EXPECT_NE(o.bytes, previous);
            previous = o.bytes;
        }
    }
}

TEST(Vp6Decoder, EmptyAndShortFrames) {
    Vp6Decoder d(false, 64, 48);
    auto first = decode(d, {});
    EXPECT_EQ(to_string(first.status.error()), "Decoder error: ShortData");
    EXPECT_EQ(video::debug_text(*vp6_error(first.status.error())), "DecoderError(ShortData)");

    vt::StreamWriter w(false, 64, 48, 3);
    vt::FrameOptions key;
    key.mb_w = 4;
    key.mb_h = 3;
    auto k = w.frame(key);
    ASSERT_TRUE(k);
    // An inter frame before any picture: MissingReference.
    vt::StreamWriter w2(false, 64, 48, 3);
    ASSERT_TRUE(w2.frame(key));
    vt::FrameOptions inter = key;
    inter.key = false;
    auto i = w2.frame(inter);
    ASSERT_TRUE(i);
    Vp6Decoder fresh(false, 64, 48);
    // A first frame that is an inter frame decodes nothing (its header already
    // fails: a fresh parser knows no profile).
    EXPECT_FALSE(decode(fresh, *i).status.has_value());
    // No picture has been decoded yet, so there is nothing for an empty frame to repeat.
    EXPECT_EQ(to_string(decode(fresh, {}).status.error()), "Unexpected skip frame");
    auto good = decode(fresh, *k);
    ASSERT_TRUE(good.status.has_value());
    // After a good frame an empty one shows the same picture again.
    auto again = decode(fresh, {});
    ASSERT_TRUE(again.status.has_value());
    EXPECT_EQ(again.bytes, good.bytes);
    EXPECT_EQ(decode(fresh, {1, 2, 3}).status.error().source_as<Vp6Error>()->error,
              DecoderError::InvalidData);
}

TEST(Vp6Decoder, AlphaFrameLimits) {
    vt::StreamWriter w(true, 64, 48, 11);
    vt::FrameOptions key;
    key.mb_w = 4;
    key.mb_h = 3;
    auto k = w.frame(key);
    ASSERT_TRUE(k);
    Vp6Decoder d(true, 64, 48);
    auto first = decode(d, *k);
    ASSERT_TRUE(first.status.has_value());
    // An alpha frame holding just its three length bytes counts as empty and repeats the picture.
    auto three = decode(d, {0, 0, 5});
    ASSERT_TRUE(three.status.has_value());
    EXPECT_EQ(three.bytes, first.bytes);
    EXPECT_EQ(vp6_error(decode(d, {0, 0, 1, 0, 0}).status.error())->error, DecoderError::InvalidData);
    auto bad_offset = *k;
    // The colour length is now at least 0xFF0000, far more than the frame holds.
    bad_offset[0] = 0xFF;
    EXPECT_EQ(vp6_error(decode(d, bad_offset).status.error())->error, DecoderError::InvalidData);
    // Preload looks at byte 3.
    EXPECT_EQ(*d.preload_frame(EncodedFrame{std::vector<uint8_t>{0x80, 0, 0, 0x00}}),
              video::FrameDependency::None);
    EXPECT_EQ(*d.preload_frame(EncodedFrame{std::vector<uint8_t>{0x00, 0, 0, 0x80}}),
              video::FrameDependency::Past);
    // Too short to have a byte 3, the frame is taken to depend on the past.
    EXPECT_EQ(*d.preload_frame(EncodedFrame{std::vector<uint8_t>{0, 0}}), video::FrameDependency::Past);
}

TEST(Vp6Decoder, CropsToTheDeclaredBounds) {
    vt::StreamWriter w(false, 320, 240, 5);
    vt::FrameOptions key;
    // 20 x 15 macroblocks of 16 pixels are exactly 320 x 240.
    key.mb_w = 20;
    key.mb_h = 15;
    auto k = w.frame(key);
    ASSERT_TRUE(k);
    struct Case {
        uint16_t w, h;
        size_t bytes;
    };
    // The declared size decides the output size, whether it is smaller or larger than the coded
    // picture.
    const Case cases[] = {{320, 240, 76800 + 2 * 19200},
                          {318, 238, 318 * 238 + 2 * 159 * 119},
                          {336, 240, 336 * 240 + 2 * 168 * 120}};
    for (const auto& c : cases) {
        Vp6Decoder d(false, c.w, c.h);
        auto o = decode(d, *k);
        ASSERT_TRUE(o.status.has_value());
        EXPECT_EQ(o.w, c.w);
        EXPECT_EQ(o.bytes.size(), c.bytes);
    }
    Vp6Decoder full(false, 320, 240), cropped(false, 318, 238);
    auto a = decode(full, *k), b = decode(cropped, *k);
    EXPECT_EQ(b.bytes[318], a.bytes[320]);  // row 1 starts after 318 bytes
}

}  // namespace

namespace {

// Byte-exact against ffmpeg's decode of streams made by the stream writer.
void check_fixture(const std::string& name, bool alpha, uint16_t w, uint16_t h) {
    const std::string dir = VINDLE_TEST_FIXTURES;
    auto tags = video::testing::flv_video_tags(video::testing::read_file(dir + "/" + name + ".flv"));
    auto expected = video::testing::read_file(dir + "/" + name + ".yuv");
    const size_t frame_bytes =
        video::picture_size(alpha ? video::PictureFormat::Yuva420p : video::PictureFormat::Yuv420p, w, h);
    ASSERT_FALSE(tags.empty());
    // The .yuv file holds one picture for each video tag, one after another.
    ASSERT_EQ(expected.size(), frame_bytes * tags.size());
    Vp6Decoder d(alpha, w, h);
    for (size_t i = 0; i < tags.size(); ++i) {
        // Tag body: frame type and codec, then the adjustment byte, then the frame.
        std::vector<uint8_t> frame(tags[i].begin() + 2, tags[i].end());
        auto o = decode(d, frame);
        ASSERT_TRUE(o.status.has_value()) << name << " frame " << i << ": " << to_string(o.status.error());
        ASSERT_EQ(o.bytes.size(), frame_bytes);
        size_t diffs = 0, first = 0;
        // Goes through the whole picture before judging, so the message can give both the first
        // differing place and, through diffs, how many there are.
        for (size_t k = 0; k < frame_bytes; ++k)
            if (o.bytes[k] != expected[i * frame_bytes + k]) {
                if (diffs++ == 0) first = k;
                // Setting VP6_DIFFS to a frame number prints each differing byte of that frame.
                if (getenv("VP6_DIFFS") && i == size_t(atoi(getenv("VP6_DIFFS"))))
                    printf("  %zu: ours %d ffmpeg %d\n", k, o.bytes[k], expected[i * frame_bytes + k]);
            }
        EXPECT_EQ(diffs, 0u) << name << " frame " << i << " first difference at byte " << first;
    }
}

TEST(Vp6Oracle, BilinearMatchesFfmpeg) { check_fixture("vp6_bilinear", false, 80, 64); }
TEST(Vp6Oracle, AutoselectMatchesFfmpeg) { check_fixture("vp6_autoselect", false, 64, 48); }
TEST(Vp6Oracle, BicubicMatchesFfmpeg) { check_fixture("vp6_bicubic", false, 48, 48); }
TEST(Vp6Oracle, AlphaMatchesFfmpeg) { check_fixture("vp6a", true, 64, 48); }

}  // namespace

namespace {

TEST(Vp6Oracle, LargeStreamMatchesFfmpegHashes) {
    const std::string dir = VINDLE_TEST_FIXTURES;
    auto tags = video::testing::flv_video_tags(video::testing::read_file(dir + "/vp6_large.flv"));
    auto hashes = video::testing::read_file(dir + "/vp6_large.fnv");
    std::string text(hashes.begin(), hashes.end());
    // Each frame has 16 hexadecimal digits and one more character.
    ASSERT_EQ(text.size(), 17 * tags.size());
    Vp6Decoder d(false, 256, 192);
    for (size_t i = 0; i < tags.size(); ++i) {
        std::vector<uint8_t> frame(tags[i].begin() + 2, tags[i].end());
        auto o = decode(d, frame);
        ASSERT_TRUE(o.status.has_value()) << i;
        // 64-bit FNV-1a over the picture bytes; the exclusive-or must come before the
        // multiplication to match the stored hashes.
        uint64_t x = 0xcbf29ce484222325ull;
        for (uint8_t b : o.bytes) x = (x ^ b) * 0x100000001b3ull;
        char hex[17];
        std::snprintf(hex, sizeof hex, "%016llx", static_cast<unsigned long long>(x));
        EXPECT_EQ(std::string(hex), text.substr(17 * i, 16)) << "frame " << i;
    }
}

}  // namespace
