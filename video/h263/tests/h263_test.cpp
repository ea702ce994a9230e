/*
 * Builds small H.263 and Sorenson Spark bitstreams by hand and checks what each stage makes of
 * them, from single codes through picture and macroblock headers to whole decoded frames and the
 * deblocking filter. BitWriter and the picture and macroblock helpers produce the bytes, and
 * decode() runs them through an H263Decoder and keeps a copy of the frame. Decoder tests often
 * feed several pictures to one decoder, because the reference picture it holds between calls is
 * part of what they check, so the order of those calls matters. The fixture tests compare real FLV
 * streams with stored planes and hashes. The deblocking tests compare the library with a plain
 * scalar filter defined near the end.
 */
#include <gtest/gtest.h>
#include <hwy/targets.h>

#include <algorithm>
#include <cmath>
#include <random>
#include <string>

#include "video/h263/deblock.hpp"
#include "video/h263/h263_decoder.hpp"
#include "video/h263/h263_state.hpp"
#include "video/h263/parser.hpp"
#include "video/tests/support/flv_tags.hpp"

using namespace vindle;
using namespace vindle::video;
using vindle::video::testing::flv_video_tags;
using vindle::video::testing::read_file;

namespace {

// Bits written most significant first.
struct BitWriter {
    // Holds bits rounded up to whole bytes. A new byte starts as zero, so unwritten bits at the
    // end read as 0.
    std::vector<uint8_t> bytes;
    size_t bits = 0;
    void put(uint32_t value, unsigned n) {
        // Only the low n bits of value are written, so an argument too wide for its field loses
        // its top bits without notice.
        for (unsigned i = n; i-- > 0;) bit((value >> i) & 1);
    }
    void put(const char* s) {
        // Characters other than 0 and 1 are skipped, which lets the tests put spaces between
        // fields.
        for (; *s; ++s)
            if (*s == '0' || *s == '1') bit(*s == '1');
    }
    void bit(bool b) {
        if (bits % 8 == 0) bytes.push_back(0);
        // The first bit of a byte lands in 0x80 and the eighth in 0x01, the order in which
        // H263Reader takes them out.
        if (b) bytes.back() |= static_cast<uint8_t>(0x80 >> (bits % 8));
        ++bits;
    }
};

// A Sorenson picture header with an 8-bit custom size.
BitWriter sorenson_header(int type, int w, int h, int quant, int version = 0, bool deblock = false) {
    // The fields add up to 58 bits, so the macroblocks a caller appends to the returned writer
    // start in the middle of a byte. Width and height have 8 bits each and must stay below 256.
    BitWriter b;
    b.put(1, 17);
    b.put(version, 5);
    b.put(0, 8);  // TR
    b.put(0, 3);  // size code 0
    b.put(w, 8);
    b.put(h, 8);
    // 0 is an I-picture, 1 a P-picture, 2 a disposable P-picture and 3 a reserved type.
    b.put(type, 2);
    b.put(deblock, 1);
    b.put(quant, 5);
    b.put(0, 1);  // PEI
    return b;
}

// An intra macroblock of an I-picture, no AC coefficients, the given INTRADC for all six blocks.
void intra_mb(BitWriter& b, uint8_t dc) {
    b.put("1");     // MCBPC intra, CBPC 00
    b.put("0011");  // CBPY 0000
    // The DC of an intra block is sent even when its pattern bit is 0. The value must not be 0 or
    // 128, which read_block refuses.
    for (int i = 0; i < 6; ++i) b.put(dc, 8);
}

// An inter macroblock of a P-picture, zero vector, Y1 coded with one coefficient
// (LAST 1, RUN 0, LEVEL +1).
void inter_mb_y1_dc(BitWriter& b) {
    b.put("0");     // COD
    b.put("1");     // MCBPC inter, CBPC 00
    b.put("1011");  // CBPY intra form 0111: inverted, only Y1 coded
    b.put("1");     // MVD x 0
    b.put("1");     // MVD y 0
    // Four code bits 0111 and a sign bit 0. At quantizer 8 the level 1 becomes 8 * (2 * 1 + 1) - 1
    // = 23, which adds about 23 / 8, rounded to 3, to each Y1 sample.
    b.put("01110");
}

// What one decode call gave. When the callback does not run, bytes stays empty and the size stays
// 0 x 0.
struct Output {
    std::expected<void, Error> status;
    std::vector<uint8_t> bytes;
    uint32_t w = 0, h = 0;
};

// Copies the samples inside the callback, so a test can still compare them after it has decoded
// further pictures with the same decoder.
Output decode(H263Decoder& d, const std::vector<uint8_t>& data) {
    Output o;
    o.status = d.decode_frame_dyn(EncodedFrame{data, 0, VideoCodec::H263}, [&](const DecodedFrame& f) {
        EXPECT_EQ(f.format, PictureFormat::Yuv420p);
        o.bytes.assign(f.data.begin(), f.data.end());
        o.w = f.width;
        o.h = f.height;
    });
    return o;
}

// Reaches the H.263 error that a general decoder error wraps. The tests dereference the pointer at
// once and keep the outer error in a variable while they use it.
const H263Error* h263_error(const Error& e) { return e.source_as<H263Error>(); }

// Peak signal-to-noise ratio in decibels over n samples. Equal planes have no error to divide by,
// so they get 99, well above the limit of 45 used below.
double psnr(const uint8_t* a, const uint8_t* b, size_t n) {
    double se = 0;
    for (size_t i = 0; i < n; ++i) se += (double(a[i]) - b[i]) * (double(a[i]) - b[i]);
    if (se == 0) return 99.0;
    return 10 * std::log10(255.0 * 255.0 / (se / n));
}

// Decodes a whole FLV fixture in order and compares each frame with the matching part of a raw
// planar file. The ASSERT on each size comes before the pointer arithmetic that depends on it, and
// a failed one leaves this helper at once.
void check_fixture(const std::string& name, uint32_t w, uint32_t h, size_t frames) {
    const std::string dir = VINDLE_TEST_FIXTURES;
    auto tags = flv_video_tags(read_file(dir + "/" + name + ".flv"));
    auto expected = read_file(dir + "/" + name + ".yuv");
    ASSERT_EQ(tags.size(), frames);
    // Chroma sizes round up for odd pictures. For 100 x 60 this gives 6000 luma and 1500 samples
    // per chroma plane, 9000 bytes per frame.
    const size_t luma = size_t{w} * h, chroma = size_t{(w + 1) / 2} * ((h + 1) / 2);
    const size_t frame_bytes = luma + 2 * chroma;
    ASSERT_EQ(expected.size(), frame_bytes * frames);
    // One decoder serves all frames, since a predicted frame needs the pictures decoded before it.
    H263Decoder d(VideoDeblocking::UseVideoPacketValue);
    for (size_t i = 0; i < frames; ++i) {
        // The FLV tag's first byte is the frame type and codec id.
        std::vector<uint8_t> data(tags[i].begin() + 1, tags[i].end());
        auto dep = d.preload_frame(EncodedFrame{data});
        ASSERT_TRUE(dep.has_value());
        // The upper four bits of the tag byte are the frame type, where 1 marks a key frame. Other
        // types are expected to depend on earlier frames.
        EXPECT_EQ(*dep, (tags[i][0] >> 4) == 1 ? FrameDependency::None : FrameDependency::Past) << i;
        auto o = decode(d, data);
        ASSERT_TRUE(o.status.has_value()) << name << " frame " << i << ": " << to_string(o.status.error());
        ASSERT_EQ(o.w, w);
        ASSERT_EQ(o.h, h);
        ASSERT_EQ(o.bytes.size(), frame_bytes);
        const uint8_t* ref = expected.data() + i * frame_bytes;
        // 45 dB allows a mean squared error of about 2 (65025 / 10^4.5), so small rounding
        // differences pass. Each plane is measured alone, so that errors in the small chroma
        // planes are not hidden by luma.
        EXPECT_GE(psnr(o.bytes.data(), ref, luma), 45.0) << name << " frame " << i << " Y";
        EXPECT_GE(psnr(o.bytes.data() + luma, ref + luma, chroma), 45.0) << name << " frame " << i << " Cb";
        EXPECT_GE(psnr(o.bytes.data() + luma + chroma, ref + luma + chroma, chroma), 45.0)
            << name << " frame " << i << " Cr";
    }
}

// Neither side is a multiple of 16, so the last macroblock column and row reach past the picture
// and must be cropped.
TEST(H263Oracle, CustomSizeMatchesFfmpeg) { check_fixture("spark_100x60", 100, 60, 12); }
TEST(H263Oracle, QcifMatchesFfmpeg) { check_fixture("spark_qcif", 176, 144, 4); }

// Every SIMD level the transform can run at gives the bytes this decoder has
// always given for the fixtures (FNV-1a of all frames' planes).
TEST(H263Oracle, SameBytesOnEveryTarget) {
    const std::string dir = VINDLE_TEST_FIXTURES;
    const std::pair<const char*, uint64_t> cases[] = {{"spark_100x60", 0xa5a005bb953faa2aull},
                                                      {"spark_qcif", 0x8156f4aa837edfe6ull}};
    // The list is built once, before the first override below, so narrowing the targets inside the
    // loop does not shorten it.
    for (int64_t target : hwy::SupportedAndGeneratedTargets()) {
        hwy::SetSupportedTargetsForTest(target);
        for (const auto& [name, expected] : cases) {
            auto tags = flv_video_tags(read_file(dir + "/" + name + ".flv"));
            // A new decoder for each fixture and target, so no reference picture carries over from
            // the run before.
            H263Decoder d(VideoDeblocking::UseVideoPacketValue);
            uint64_t x = 0xcbf29ce484222325ull;
            for (const auto& t : tags) {
                std::vector<uint8_t> data(t.begin() + 1, t.end());
                auto o = decode(d, data);
                ASSERT_TRUE(o.status.has_value());
                // The hash runs on through all frames of a fixture, so a single changed sample in
                // any frame alters the final value. A deliberate change to the output needs new
                // constants.
                for (uint8_t b : o.bytes) x = (x ^ b) * 0x100000001b3ull;
            }
            EXPECT_EQ(x, expected) << name << " " << hwy::TargetName(target);
        }
    }
    // A mask of 0 ends the override and gives later tests the normal target choice.
    hwy::SetSupportedTargetsForTest(0);
}

TEST(H263Reader, StartCodeSearchStopsAtTheByteBoundary) {
    // One bit late: found after skipping 1 bit.
    BitWriter b;
    b.put(0, 1);
    b.put(1, 17);
    b.put(0, 14);
    // The reader keeps a span of b.bytes and not a copy. The writer must therefore be complete
    // before this point and outlive the reader, because a further put could move the buffer.
    h263::H263Reader r(b.bytes);
    auto sc = r.recognize_start_code();
    // Two layers are tested: the expected holds no error, and the optional inside holds a
    // distance.
    ASSERT_TRUE(sc && sc->has_value());
    EXPECT_EQ(**sc, 1u);
    // From a byte-aligned position only a start code up to one bit late counts.
    BitWriter c;
    c.put(0, 2);
    c.put(1, 17);
    c.put(0, 13);
    h263::H263Reader r2(c.bytes);
    auto sc2 = r2.recognize_start_code();
    // Finding no start code is a successful call with an empty optional, not an error.
    ASSERT_TRUE(sc2.has_value());
    EXPECT_FALSE(sc2->has_value());
    EXPECT_EQ(r2.position(), 0u);
}

TEST(H263Reader, UmvCodes) {
    struct Case {
        const char* bits;
        int16_t value;
    };
    // A lone 1 is zero. Otherwise a 0 opens the code, and pairs follow until a 0 stands where a 1
    // would announce more. In 01110 the data bit 1 extends an implied leading 1 to binary 11,
    // which is 3, then 1 announces the sign, the next 1 makes it negative, and 0 ends it: -3.
    const Case cases[] = {{"1", 0}, {"000", 1}, {"00100", 2}, {"01110", -3}};
    for (const auto& c : cases) {
        BitWriter b;
        b.put(c.bits);
        b.put(0, 16);
        h263::H263Reader r(b.bytes);
        auto v = r.read_umv();
        ASSERT_TRUE(v.has_value()) << c.bits;
        EXPECT_EQ(*v, c.value) << c.bits;
    }
    BitWriter b;
    b.put("0");
    // Twelve pairs that each announce another one make a vector too long to accept. The call must
    // report InvalidMvd and leave the position where it began.
    for (int i = 0; i < 12; ++i) b.put("11");
    h263::H263Reader r(b.bytes);
    EXPECT_EQ(r.read_umv().error(), h263::Error::InvalidMvd);
    EXPECT_EQ(r.position(), 0u);
}

TEST(H263Header, SorensonFields) {
    BitWriter b;
    b.put(1, 17);
    b.put(1, 5);   // version 1
    b.put(7, 8);   // TR
    b.put(1, 3);   // 16-bit size
    b.put(0, 16);  // width 0
    b.put(48, 16);
    b.put(3, 2);  // Reserved(3)
    b.put(1, 1);  // deblocking
    b.put(9, 5);
    // Each 1 announces one extra byte and the 0 ends the chain, so these bits yield AA, 01 and FF.
    b.put("1 10101010 1 00000001 1 11111111 0");
    h263::H263Reader r(b.bytes);
    auto p = h263::decode_picture(r, h263::DecoderOption::SORENSON_SPARK_BITSTREAM, nullptr);
    ASSERT_TRUE(p && p->has_value());
    const auto& pic = **p;
    EXPECT_EQ(pic.version, uint8_t{1});
    EXPECT_EQ(pic.temporal_reference, 7);
    EXPECT_EQ(pic.format->kind, h263::SourceFormatKind::Extended);
    // Parsing the header accepts a width of 0. Refusing such a size is left to the decoding step,
    // as RefusedSizes checks.
    EXPECT_EQ(pic.format->custom.width, 0);
    EXPECT_EQ(pic.format->custom.height, 48);
    EXPECT_EQ(h263::debug_name(pic.picture_type), "Reserved(3)");
    EXPECT_EQ(pic.options, h263::PictureOption::USE_DEBLOCKER);
    EXPECT_EQ(pic.effective_options(), h263::PictureOption::USE_DEBLOCKER);
    EXPECT_EQ(pic.quantizer, 9);
    EXPECT_EQ(pic.extra, (std::vector<uint8_t>{0xAA, 0x01, 0xFF}));
}

TEST(H263Header, H263FlavourErrors) {
    struct Case {
        const char* bits;  // after the 17-bit start code and 5 zero bits and TR
        h263::Error error;
    };
    // In order: the second fixed bit is 1, the first fixed bit is 0, source format 000, an
    // extended type (111) whose next field is 010, and an extended type whose 18 bits end in 0111
    // where 1000 is required.
    const Case cases[] = {
        {"11 000 010 00000", h263::Error::InvalidPType},
        {"00 000 010 00000", h263::Error::InvalidPType},
        {"10 000 000 00000", h263::Error::InvalidPType},
        {"10 000 111 010", h263::Error::InvalidPlusPType},
        {"10 000 111 001 001000000000000111", h263::Error::InvalidPlusPType},
    };
    for (const auto& c : cases) {
        BitWriter b;
        b.put(1, 17);
        b.put(0, 5);
        b.put(0, 8);
        b.put(c.bits);
        // Real zero bits follow each case, so the failure comes from the bad field and not from
        // running out of data.
        b.put(0, 32);
        h263::H263Reader r(b.bytes);
        auto p = h263::decode_picture(r, 0, nullptr);
        ASSERT_FALSE(p.has_value()) << c.bits;
        EXPECT_EQ(p.error(), c.error) << c.bits;
        EXPECT_EQ(r.position(), 0u);
    }
    // A QCIF P-picture header of the H.263 flavour.
    BitWriter b;
    b.put(1, 17);
    b.put(0, 5);
    b.put(3, 8);
    // The two fixed bits, three flags, source format 010 for QCIF, 1 for a predicted picture, then
    // four optional modes switched off.
    b.put("10 000 010 1 0 0 0 0");
    b.put(12, 5);
    b.put("0 0");
    h263::H263Reader r(b.bytes);
    auto p = h263::decode_picture(r, 0, nullptr);
    ASSERT_TRUE(p && p->has_value());
    EXPECT_EQ((*p)->picture_type.kind, h263::PictureTypeKind::PFrame);
    EXPECT_EQ((*p)->format->kind, h263::SourceFormatKind::QuarterCif);
    EXPECT_EQ((*p)->quantizer, 12);
    // The version field belongs to the Sorenson flavour. Without that decoder option it must stay
    // empty, which differs from version 0.
    EXPECT_FALSE((*p)->version.has_value());
}

TEST(H263Block, EscapesAndInvalidCodes) {
    h263::Picture v1;
    v1.version = 1;
    h263::Picture v0;
    v0.version = 0;
    const uint32_t spark = h263::DecoderOption::SORENSON_SPARK_BITSTREAM;
    struct Case {
        const h263::Picture* picture;
        const char* bits;
        int level;  // 0: expect error
        h263::Error error;
    };
    // After the escape 0000011, version 1 reads a format bit that picks 11 or 7 level bits, while
    // version 0 goes straight to LAST and RUN and then 8 level bits. In the second case format 0
    // gives seven bits 1000000, which sign-extend to -64. LAST is 1 in the valid cases, so one
    // coefficient ends the block.
    const Case cases[] = {
        {&v1, "0000011 1 1 000000 11111111111", -1, {}},
        {&v1, "0000011 0 1 000000 1000000", -64, {}},
        {&v0, "0000011 1 000000 10000000", -128, {}},
        {&v0, "0000011 1 000000 00000000", 0, h263::Error::InvalidLongCoefficient},
        {&v0, "000000000", 0, h263::Error::InvalidShortCoefficient},
    };
    for (const auto& c : cases) {
        BitWriter b;
        b.put(c.bits);
        b.put(0, 16);
        h263::H263Reader r(b.bytes);
        h263::Block block;
        auto res = h263::decode_block(r, spark, *c.picture, 0, h263::MacroblockType::Inter, true, block);
        if (c.level == 0) {
            ASSERT_FALSE(res.has_value()) << c.bits;
            EXPECT_EQ(res.error(), c.error);
            // A failed block puts the reader back to its start, even after the escape and its
            // fields were consumed.
            EXPECT_EQ(r.position(), 0u);
        } else {
            ASSERT_TRUE(res.has_value()) << c.bits;
            ASSERT_EQ(block.tcoef.size(), 1u);
            EXPECT_EQ(block.tcoef[0].level, c.level);
            EXPECT_FALSE(block.tcoef[0].is_short);
        }
    }
    // INTRADC 0 and 128 are refused, 255 kept.
    for (uint32_t dc : {0u, 128u, 255u}) {
        BitWriter b;
        b.put(dc, 8);
        h263::H263Reader r(b.bytes);
        h263::Block block;
        // With coded false an intra block is just its 8-bit DC, so one byte of data is enough.
        auto res = h263::decode_block(r, spark, v0, 0, h263::MacroblockType::Intra, false, block);
        EXPECT_EQ(res.has_value(), dc == 255u) << dc;
    }
}

TEST(H263Macroblock, HeaderCases) {
    h263::Picture p;
    p.picture_type = {h263::PictureTypeKind::PFrame, 0};
    {
        // COD 0, MCBPC 1 (Inter, CBPC 00), CBPY 11: no luma block coded.
        BitWriter b;
        // After COD and MCBPC, CBPY 11 stands for 1111 in the intra form and is inverted to 0000
        // for an inter macroblock. The last two bits are the zero vector.
        b.put("0 1 11 1 1");
        h263::H263Reader r(b.bytes);
        auto mb = h263::decode_macroblock(r, p, 0);
        ASSERT_TRUE(mb.has_value());
        EXPECT_EQ(mb->kind, h263::MacroblockKind::Coded);
        EXPECT_EQ(mb->header.mb_type, h263::MacroblockType::Inter);
        for (bool c : mb->header.coded_block_pattern.codes_luma) EXPECT_FALSE(c);
    }
    {
        BitWriter b;
        // The header up to CBPY is valid and the run of zeros in the vector code is not. The
        // position must still return to 0, before the COD bit.
        b.put("0 1 11 00000000000 1");
        b.put(0, 8);
        h263::H263Reader r(b.bytes);
        EXPECT_EQ(h263::decode_macroblock(r, p, 0).error(), h263::Error::InvalidMvd);
        EXPECT_EQ(r.position(), 0u);
    }
    {
        BitWriter b;
        // COD 0 is followed by bits that match no MCBPC code of a P-picture.
        b.put("0 0000000001101");
        b.put(0, 8);
        h263::H263Reader r(b.bytes);
        EXPECT_EQ(h263::decode_macroblock(r, p, 0).error(), h263::Error::InvalidMacroblockHeader);
    }
    {
        // A default Picture is read as an I-picture, so no COD bit comes before the MCBPC.
        // Stuffing is returned as a kind of macroblock, not as an error.
        h263::Picture i;
        BitWriter b;
        b.put("000000001");
        b.put(0, 8);
        h263::H263Reader r(b.bytes);
        auto mb = h263::decode_macroblock(r, i, 0);
        ASSERT_TRUE(mb.has_value());
        EXPECT_EQ(mb->kind, h263::MacroblockKind::Stuffing);
    }
}

TEST(H263Reconstruction, DequantizeAndChromaVectors) {
    // The magnitude is q * (2 * |level| + 1), less 1 when q is even: 4 * 3 - 1 = 11, and 5 * 3 =
    // 15 with the sign put back. Results are limited to -2048..2047, so 31 * 2047 = 63457 becomes
    // 2047.
    EXPECT_EQ(h263::dequantize(1, 4), 11);
    EXPECT_EQ(h263::dequantize(-1, 5), -15);
    EXPECT_EQ(h263::dequantize(1023, 31), 2047);
    EXPECT_EQ(h263::dequantize(-2047, 31), -2048);
    // The argument is the sum of four luma vector components and the result is in half samples. A
    // sum of 16 is one whole chroma sample, thus 2, while 3 rounds up to 1 and 14 up to 2.
    EXPECT_EQ(h263::chroma_vector_component(3), 1);
    EXPECT_EQ(h263::chroma_vector_component(-1), 0);
    EXPECT_EQ(h263::chroma_vector_component(16), 2);
    EXPECT_EQ(h263::chroma_vector_component(14), 2);
}

TEST(H263Decode, FlatIntraPictureAndReferences) {
    H263Decoder d(VideoDeblocking::Disabled);
    auto i = sorenson_header(0, 16, 16, 8);
    intra_mb(i, 255);  // 1024 / 8 = 128
    auto o = decode(d, i.bytes);
    ASSERT_TRUE(o.status.has_value()) << to_string(o.status.error());
    ASSERT_EQ(o.bytes.size(), 256u + 2 * 64);
    for (uint8_t v : o.bytes) ASSERT_EQ(v, 128);

    // A disposable P-picture decoded twice predicts from the I-picture both times.
    auto dp = sorenson_header(2, 16, 16, 8);
    inter_mb_y1_dc(dp);
    auto o1 = decode(d, dp.bytes);
    auto o2 = decode(d, dp.bytes);
    ASSERT_TRUE(o1.status.has_value());
    EXPECT_EQ(o1.bytes[0], 131);  // 128 + round(23 / 8)
    EXPECT_EQ(o1.bytes[8], 128);  // Y2 not coded
    // Had the first decode replaced the reference, the second would start from 131 and give 134.
    EXPECT_EQ(o1.bytes, o2.bytes);

    // A P-picture decoded twice predicts the second time from the first result.
    auto pp = sorenson_header(1, 16, 16, 8);
    inter_mb_y1_dc(pp);
    // 131 here also shows that the disposable pictures above left the I-picture as reference. The
    // next decode adds 3 to this result.
    EXPECT_EQ(decode(d, pp.bytes).bytes[0], 131);
    EXPECT_EQ(decode(d, pp.bytes).bytes[0], 134);
}

TEST(H263Decode, ShortPicturesCopyOrFail) {
    H263Decoder d(VideoDeblocking::Disabled);
    auto i = sorenson_header(0, 32, 16, 8);
    intra_mb(i, 255);
    intra_mb(i, 100);
    ASSERT_TRUE(decode(d, i.bytes).status.has_value());
    // P-picture ending after its first macroblock: the second copies the reference.
    auto p = sorenson_header(1, 32, 16, 8);
    inter_mb_y1_dc(p);
    auto o = decode(d, p.bytes);
    ASSERT_TRUE(o.status.has_value());
    EXPECT_EQ(o.bytes[0], 131);
    // Sample 16 of the first row is the first one of the second macroblock, which has no data and
    // takes the 100 of the I-picture.
    EXPECT_EQ(o.bytes[16], 100);

    // An I-picture cut short as the first frame: nothing to predict from.
    H263Decoder fresh(VideoDeblocking::Disabled);
    auto cut = sorenson_header(0, 32, 16, 8);
    intra_mb(cut, 255);
    // The same kind of gap that a P-picture fills from its reference is an error here, because
    // this decoder has not yet decoded a picture.
    auto f = decode(fresh, cut.bytes);
    ASSERT_FALSE(f.status.has_value());
    EXPECT_EQ(h263_error(f.status.error())->decoder_error, h263::Error::UncodedIFrameBlocks);
    EXPECT_EQ(to_string(f.status.error()), "Decoder error");
}

TEST(H263Decode, RunPastTheBlockEndContributesNothing) {
    H263Decoder d(VideoDeblocking::Disabled);
    auto i = sorenson_header(0, 16, 16, 8);
    i.put("1");     // MCBPC intra CBPC 00
    i.put("1001");  // CBPY 0011: Y3, Y4 coded
    for (int b = 0; b < 6; ++b) {
        i.put(255, 8);
        // The DC takes position 0, so a run of 63 puts the coefficient at 1 + 63 = 64, one past
        // the last position. The bits are still consumed, and Y4 after it must decode normally.
        if (b == 2) i.put("0000011 1 111111 00000001");  // escape: LAST 1, RUN 63 -> past 63
        if (b == 3) i.put("01110");                      // LAST 1 RUN 0 LEVEL 1
    }
    auto o = decode(d, i.bytes);
    ASSERT_TRUE(o.status.has_value()) << to_string(o.status.error());
    // Y3 is the lower left luma block, so its first sample is at row 8, column 0. Y4 starts eight
    // columns further on.
    EXPECT_EQ(o.bytes[8 * 16], 0);      // Y3: nothing, not even its DC
    EXPECT_NE(o.bytes[8 * 16 + 8], 0);  // Y4: decoded
    EXPECT_EQ(o.bytes[0], 128);
}

TEST(H263Decode, RefusedSizes) {
    for (auto [w, h] : {std::pair{0, 16}, std::pair{16, 0}, std::pair{65535, 65535}}) {
        H263Decoder d(VideoDeblocking::Disabled);
        BitWriter b;
        b.put(1, 17);
        b.put(0, 5);
        b.put(0, 8);
        // Size code 1 selects 16-bit dimensions, which sorenson_header cannot write, so this
        // header is built by hand.
        b.put(1, 3);
        b.put(w, 16);
        b.put(h, 16);
        b.put(0, 2);
        b.put(0, 1);
        b.put(8, 5);
        b.put(0, 1);
        // A complete macroblock follows the header, so the expected error is about the size and
        // not about missing data.
        intra_mb(b, 255);
        auto o = decode(d, b.bytes);
        ASSERT_FALSE(o.status.has_value());
        EXPECT_EQ(h263_error(o.status.error())->decoder_error, h263::Error::PictureFormatInvalid);
    }
}

TEST(H263Adapter, PreloadAnswers) {
    H263Decoder d(VideoDeblocking::UseVideoPacketValue);
    auto r3 = sorenson_header(3, 16, 16, 8);
    auto e = d.preload_frame(EncodedFrame{r3.bytes});
    ASSERT_FALSE(e.has_value());
    EXPECT_EQ(to_string(e.error()), "Invalid picture type code: Reserved(3)");
    auto dp = sorenson_header(2, 16, 16, 8);
    // A disposable picture is not used as a reference, but it still needs an earlier one itself.
    EXPECT_EQ(*d.preload_frame(EncodedFrame{dp.bytes}), FrameDependency::Past);
    const std::vector<uint8_t> junk = {0xFF, 0xFF, 0xFF, 0xFF};
    EXPECT_EQ(to_string(d.preload_frame(EncodedFrame{junk}).error()),
              "Picture wasn't found in the video stream");
    auto empty = d.preload_frame(EncodedFrame{});
    EXPECT_EQ(debug_text(*h263_error(empty.error())), "DecoderError(UnhandledIoError)");
    EXPECT_EQ(to_string(h263_error(empty.error())->decoder_error),
              "an I/O error occured: failed to fill whole buffer");
    // Decoding junk is MiddleOfBitstream.
    auto o = decode(d, junk);
    // The same bytes get different answers: preloading reports that no picture was found, decoding
    // reports MiddleOfBitstream.
    EXPECT_EQ(h263_error(o.status.error())->decoder_error, h263::Error::MiddleOfBitstream);
}

TEST(H263Adapter, DeblockingModes) {
    // A 32 x 32 picture with an edge at column 16: intra DC 100 then 110 per macroblock column.
    auto make = [](bool flag) {
        auto i = sorenson_header(0, 32, 32, 8, 0, flag);
        for (int mb = 0; mb < 4; ++mb) intra_mb(i, mb % 2 ? 110 : 100);
        return i.bytes;
    };
    auto run = [&](VideoDeblocking mode, bool flag) {
        H263Decoder d(mode);
        return decode(d, make(flag)).bytes;
    };
    // Made with the header flag set, so the baseline also shows that Disabled overrides the
    // stream's wish.
    const auto plain = run(VideoDeblocking::Disabled, true);
    EXPECT_EQ(plain[15], 100);
    EXPECT_EQ(plain[16], 110);
    EXPECT_EQ(run(VideoDeblocking::UseVideoPacketValue, false), plain);
    EXPECT_NE(run(VideoDeblocking::UseVideoPacketValue, true), plain);
    // A fixed level filters even though the picture's flag is off.
    EXPECT_NE(run(VideoDeblocking::Level1, false), plain);
    // A mode value outside the named levels behaves like Disabled, even with the flag set.
    EXPECT_EQ(run(static_cast<VideoDeblocking>(7), true), plain);
}

TEST(H263Deblock, Cases) {
    std::vector<uint8_t> plane(16 * 16);
    for (size_t y = 0; y < 16; ++y)
        for (size_t x = 0; x < 16; ++x) plane[y * 16 + x] = x < 8 ? 100 : 110;
    // At the edge A = B = 100 and C = D = 110, so d = (100 - 400 + 440 - 110) / 8 = 3, below
    // strength 4 and used in full: 103 and 107. The outer samples move by at most 3 / 2 = 1,
    // giving 101 and 109.
    auto out = h263_deblock::deblock(plane, 16, 4);
    for (size_t y = 0; y < 16; ++y) {
        EXPECT_EQ(out[y * 16 + 6], 101);
        EXPECT_EQ(out[y * 16 + 7], 103);
        EXPECT_EQ(out[y * 16 + 8], 107);
        EXPECT_EQ(out[y * 16 + 9], 109);
    }
    // Strong edges are kept: |d| >= 2 x strength.
    for (auto& v : plane) v = v == 100 ? 0 : 200;
    // Here d = (0 - 0 + 800 - 200) / 8 = 75, far beyond 2 x 4, so the correction falls to 0.
    EXPECT_EQ(h263_deblock::deblock(plane, 16, 4), plane);
    // Narrow and short planes are left alone.
    std::vector<uint8_t> narrow(9 * 20);
    for (size_t i = 0; i < narrow.size(); ++i) narrow[i] = (i % 9) < 8 ? 0 : 50;
    // The edge at column 8 needs column 9 as its fourth sample, and a width of 9 ends at column 8.
    EXPECT_EQ(h263_deblock::deblock(narrow, 9, 12), narrow);
    std::vector<uint8_t> short_plane(16 * 9);
    for (size_t i = 0; i < short_plane.size(); ++i) short_plane[i] = i / 16 < 8 ? 10 : 14;
    // Likewise the edge at row 8 needs row 9, which a height of 9 lacks.
    EXPECT_EQ(h263_deblock::deblock(short_plane, 16, 12), short_plane);
    // Height 20: vertical edges only in rows 0..15.
    std::vector<uint8_t> tall(16 * 20);
    for (size_t i = 0; i < tall.size(); ++i) tall[i] = (i % 16) < 8 ? 100 : 110;
    auto t = h263_deblock::deblock(tall, 16, 4);
    EXPECT_EQ(t[15 * 16 + 7], 103);
    EXPECT_EQ(t[16 * 16 + 7], 100);
    // A = 0, B = 0, C = 1, D = 11: A - 4B + 4C - D = -7 gives d = 0, no change.
    std::vector<uint8_t> line(16 * 16, 0);
    for (size_t y = 0; y < 16; ++y) {
        line[y * 16 + 8] = 1;
        line[y * 16 + 9] = 11;
    }
    // The division must round toward zero. Rounding down would turn -7 / 8 into -1 and change the
    // samples.
    EXPECT_EQ(h263_deblock::deblock(line, 16, 12), line);
    // Quantizer 0 gives strength 0.
    EXPECT_EQ(h263_deblock::strength_for_quantizer(0), 0);
    EXPECT_EQ(h263_deblock::strength_for_quantizer(31), 12);
    EXPECT_EQ(h263_deblock::strength_for_quantizer(7), 4);
}

// The filter of one edge position, sample by sample, as written down.
void reference_filter(uint8_t& a, uint8_t& b, uint8_t& c, uint8_t& d, int strength) {
    // All four inputs are copied first, so the outer samples are computed from the unfiltered
    // values and not from the new b and c.
    const int A = a, B = b, C = c, D = d;
    const int dd = (A - 4 * B + 4 * C - D) / 8;
    const int mag = dd < 0 ? -dd : dd;
    // The correction grows with the step up to strength, then falls to 0 at twice the strength.
    // With strength 4, magnitudes 3, 4, 6 and 8 give 3, 4, 2 and 0, so real picture edges stay
    // sharp.
    const int m1 = std::max(0, mag - std::max(0, 2 * (mag - strength)));
    const int d1 = dd < 0 ? -m1 : m1;
    b = static_cast<uint8_t>(std::clamp(B + d1, 0, 255));
    c = static_cast<uint8_t>(std::clamp(C - d1, 0, 255));
    const int lim = d1 / 2 < 0 ? -(d1 / 2) : d1 / 2;
    const int d2 = std::clamp((A - D) / 4, -lim, lim);
    // No clamp is needed: d2 is at most a quarter of A - D and has its sign, so both outer samples
    // stay between A and D.
    a = static_cast<uint8_t>(A - d2);
    d = static_cast<uint8_t>(D + d2);
}

// Filters horizontal edges over the whole plane first, then vertical edges on the result. Samples
// near block corners are changed by both passes, so swapping them would change the output. The
// plane is passed by value and serves as the working copy.
std::vector<uint8_t> reference_deblock(std::vector<uint8_t> p, size_t width, int strength) {
    const size_t height = p.size() / width;
    for (size_t y = 8; y + 1 < height; y += 8)
        for (size_t x = 0; x < width; ++x)
            reference_filter(p[(y - 2) * width + x], p[(y - 1) * width + x], p[y * width + x],
                             p[(y + 1) * width + x], strength);
    if (width < 10) return p;
    // Vertical edges are filtered only in whole bands of 8 rows: height 20 gives rows 0..15, and
    // height 7 gives none. The horizontal pass has no such limit on columns.
    for (size_t y = 0; y < (height / 8) * 8; ++y)
        for (size_t x = 8; x + 2 <= width; x += 8) {
            uint8_t* row = &p[y * width];
            reference_filter(row[x - 2], row[x - 1], row[x], row[x + 1], strength);
        }
    return p;
}

TEST(H263Deblock, EqualsTheSampleBySampleFilterOnEveryTarget) {
    // Planes of blocks with small steps between them and noise inside (and a few
    // samples at 0 and 255, where the sums clamp), in sizes that leave partial
    // blocks and bands at the right and bottom and columns beyond whole vectors.
    for (int64_t target : hwy::SupportedAndGeneratedTargets()) {
        hwy::SetSupportedTargetsForTest(target);
        // Seeded anew for each target, so all of them filter the same planes.
        std::mt19937 rng(5);
        for (size_t width : {8u, 9u, 10u, 17u, 24u, 33u, 161u}) {
            for (size_t height : {7u, 8u, 9u, 16u, 20u, 41u}) {
                for (int strength : {1, 4, 12}) {
                    std::vector<uint8_t> plane(width * height);
                    for (size_t y = 0; y < height; ++y)
                        for (size_t x = 0; x < width; ++x) {
                            // The block's base step depends on its column and row and stays within
                            // 0..39, so neighbouring blocks differ in both directions.
                            const int block = static_cast<int>((x / 8 * 13 + y / 8 * 7) % 40);
                            const int v =
                                110 + block * (rng() % 3 == 0 ? 4 : 1) + static_cast<int>(rng() % 9) - 4;
                            // About one sample in 50 becomes 0 or 255. Other sums can reach 110 +
                            // 39 * 4 + 4 = 270 and wrap in the cast, which adds a few large steps.
                            plane[y * width + x] = static_cast<uint8_t>(rng() % 50 == 0 ? (v & 1) * 255 : v);
                        }
                    EXPECT_EQ(h263_deblock::deblock(plane, width, static_cast<uint8_t>(strength)),
                              reference_deblock(plane, width, strength))
                        << width << " x " << height << ", strength " << strength << ", "
                        << hwy::TargetName(target);
                }
            }
        }
    }
    hwy::SetSupportedTargetsForTest(0);
}

}  // namespace
