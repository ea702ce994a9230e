/*
 * Checks the Screen Video decoder on a recorded stream and on small frames assembled byte by byte.
 * The helpers turn blue, green, red pixels into zlib blocks behind a five-byte header, run them
 * through the decoder and copy out what the callback receives, so expected colours read in reverse
 * order. Blocks are listed as the decoder walks them: left to right, starting with the bottom row.
 * Several tests feed one decoder more than once, because its picture and its block buffer outlive
 * a frame and decide what skipped or short blocks show.
 */
#include "video/software/screen_video.hpp"

#include <gtest/gtest.h>
#include <zlib.h>

#include "video/tests/support/flv_tags.hpp"

using namespace vindle::video;
using vindle::video::testing::flv_video_tags;
using vindle::video::testing::read_file;

namespace {

// compress replaces the worst-case size in `n` with the real one, and the resize drops the unused
// tail; left in place, it would count towards the block's length.
std::vector<uint8_t> zlib_bytes(const std::vector<uint8_t>& raw) {
    uLongf n = compressBound(raw.size());
    std::vector<uint8_t> out(n);
    compress(out.data(), &n, raw.data(), raw.size());
    out.resize(n);
    return out;
}

// A frame: header, then blocks (an empty vector is a block left out).
std::vector<uint8_t> frame(int type, int bw, int w, int bh, int h,
                           const std::vector<std::vector<uint8_t>>& blocks) {
    // Shifts bind tighter than `|`, so each pair is a block size nibble over a 12-bit dimension:
    // `bw` 32 and `w` 40 give 0x10, 0x28. Block sizes must be multiples of 16 from 16 to 256,
    // dimensions at most 4095.
    std::vector<uint8_t> f = {static_cast<uint8_t>(type << 4 | 3),
                              static_cast<uint8_t>((bw / 16 - 1) << 4 | w >> 8), static_cast<uint8_t>(w),
                              static_cast<uint8_t>((bh / 16 - 1) << 4 | h >> 8), static_cast<uint8_t>(h)};
    for (const auto& b : blocks) {
        // Zlib makes a non-empty stream even of empty input, so a block left out must bypass it to
        // get the length 0 that marks a skip.
        std::vector<uint8_t> z = b.empty() ? b : zlib_bytes(b);
        f.push_back(static_cast<uint8_t>(z.size() >> 8));
        f.push_back(static_cast<uint8_t>(z.size()));
        f.insert(f.end(), z.begin(), z.end());
    }
    return f;
}

std::vector<uint8_t> solid(size_t pixels, uint8_t b, uint8_t g, uint8_t r) {
    std::vector<uint8_t> v;
    for (size_t i = 0; i < pixels; ++i) v.insert(v.end(), {b, g, r});
    return v;
}

// `calls` stays 0 and `rgb` empty when the decoder fails, since it calls the sink after a
// successful decode.
struct Result {
    std::expected<void, Error> status;
    std::vector<uint8_t> rgb;
    uint32_t w = 0, h = 0;
    int calls = 0;
};

Result decode(ScreenVideoDecoder& d, const std::vector<uint8_t>& f) {
    Result r;
    r.status = d.decode_frame_dyn(EncodedFrame{f, 0, VideoCodec::ScreenVideo}, [&](const DecodedFrame& p) {
        ++r.calls;
        EXPECT_EQ(p.format, PictureFormat::Rgb);
        // The picture belongs to the decoder and the next frame overwrites it, so it is copied
        // here.
        r.rgb.assign(p.data.begin(), p.data.end());
        r.w = p.width;
        r.h = p.height;
    });
    return r;
}

// For errors that carry a ScreenError; source_as gives null for another type.
ScreenErrorKind kind_of(const Error& e) { return e.source_as<ScreenError>()->kind; }

TEST(ScreenVideo, MatchesFfmpegDecodeExactly) {
    const std::string dir = VINDLE_TEST_FIXTURES;
    auto tags = flv_video_tags(read_file(dir + "/screen.flv"));
    auto expected = read_file(dir + "/screen.rgb");
    ASSERT_EQ(tags.size(), 8u);
    const size_t frame_bytes = 72 * 40 * 3;
    ASSERT_EQ(expected.size(), frame_bytes * tags.size());
    // One decoder for all the tags, so the inter frames have a reference.
    ScreenVideoDecoder d;
    for (size_t i = 0; i < tags.size(); ++i) {
        // Later frames also decode as inter frames (they send every block).
        auto tag = tags[i];
        // Replaces the frame type and keeps the codec nibble: 0x13 becomes 0x23. Tag 0 stays a
        // keyframe, as a first inter frame would lack its reference.
        if (i % 2 == 1) tag[0] = static_cast<uint8_t>(0x20 | (tag[0] & 0x0F));
        auto r = decode(d, tag);
        ASSERT_TRUE(r.status.has_value()) << i;
        ASSERT_EQ(r.w, 72u);
        ASSERT_EQ(r.h, 40u);
        EXPECT_TRUE(std::equal(r.rgb.begin(), r.rgb.end(), expected.begin() + i * frame_bytes))
            << "frame " << i;
    }
}

TEST(ScreenVideo, ClippedBlocksAndBottomUpOrder) {
    // 40 x 20 with 32 x 16 blocks: bottom row 32x16, 8x16; top row 32x4, 8x4.
    ScreenVideoDecoder d;
    auto f = frame(
        1, 32, 40, 16, 20,
        {solid(32 * 16, 1, 2, 3), solid(8 * 16, 4, 5, 6), solid(32 * 4, 7, 8, 9), solid(8 * 4, 10, 11, 12)});
    auto r = decode(d, f);
    ASSERT_TRUE(r.status.has_value());
    ASSERT_EQ(r.rgb.size(), 40u * 20 * 3);
    // Coordinates are upright, with row 0 at the top.
    auto at = [&](int x, int y) {
        return std::vector<uint8_t>(&r.rgb[(y * 40 + x) * 3], &r.rgb[(y * 40 + x) * 3 + 3]);
    };
    EXPECT_EQ(at(0, 0), (std::vector<uint8_t>{9, 8, 7}));      // top-left: top row, first block
    EXPECT_EQ(at(39, 3), (std::vector<uint8_t>{12, 11, 10}));  // top-right 8x4 block
    // Row 4 is the top row of the first block: 20 - 1 - 0 - 15 = 4.
    EXPECT_EQ(at(0, 4), (std::vector<uint8_t>{3, 2, 1}));      // bottom-left block
    EXPECT_EQ(at(35, 19), (std::vector<uint8_t>{6, 5, 4}));
    EXPECT_EQ(r.calls, 1);
}

TEST(ScreenVideo, InterFrameKeepsSkippedBlocks) {
    ScreenVideoDecoder d;
    ASSERT_TRUE(decode(d, frame(1, 16, 32, 16, 16, {solid(256, 1, 1, 1), solid(256, 2, 2, 2)})).status);
    // The left block has length 0 and keeps its ones; the right one is replaced.
    auto r = decode(d, frame(2, 16, 32, 16, 16, {{}, solid(256, 9, 9, 9)}));
    ASSERT_TRUE(r.status.has_value());
    EXPECT_EQ(r.rgb[0], 1);
    EXPECT_EQ(r.rgb[16 * 3], 9);
    // Frame type 3 decodes as an inter frame but preload refuses it.
    auto t3 = frame(3, 16, 32, 16, 16, {{}, {}});
    // Decoding compares the type with 1 alone, so type 3 may skip blocks and needs a reference,
    // which the frames above provide.
    EXPECT_TRUE(decode(d, t3).status.has_value());
    auto p = d.preload_frame(EncodedFrame{t3});
    ASSERT_FALSE(p);
    EXPECT_EQ(to_string(p.error()), "Invalid frame type: 3");
}

TEST(ScreenVideo, ErrorsInOrder) {
    struct Case {
        std::vector<uint8_t> data;
        ScreenErrorKind kind;
    };
    // The second and third rows are equally short, yet the inter frame reports the missing
    // reference, because that is checked before the header length. The later rows describe one 16
    // x 16 block: half a length field, a length of 5 with two bytes left, three bytes that are no
    // zlib header, and a skip, which a keyframe may not contain.
    const Case cases[] = {
        {{}, ScreenErrorKind::UnexpectedEOF},
        {{0x13, 0x10, 0x28, 0x00}, ScreenErrorKind::UnexpectedEOF},
        {{0x23, 0x10, 0x28, 0x00}, ScreenErrorKind::MissingReferenceFrame},
        {{0x23, 0x00, 0x10, 0x00, 0x10, 0, 0}, ScreenErrorKind::MissingReferenceFrame},
        {{0x13, 0x00, 0x10, 0x00, 0x10, 0}, ScreenErrorKind::UnexpectedEOF},
        {{0x13, 0x00, 0x10, 0x00, 0x10, 0, 5, 1, 2}, ScreenErrorKind::UnexpectedEOF},
        {{0x13, 0x00, 0x10, 0x00, 0x10, 0, 3, 1, 2, 3}, ScreenErrorKind::DecompressionError},
        {{0x13, 0x00, 0x10, 0x00, 0x10, 0, 0}, ScreenErrorKind::KeyframeInvalid},
    };
    for (const auto& c : cases) {
        // A fresh decoder for each case, so that no picture from an earlier one serves as
        // reference.
        ScreenVideoDecoder d;
        auto r = decode(d, c.data);
        ASSERT_FALSE(r.status.has_value());
        EXPECT_EQ(kind_of(r.status.error()), c.kind) << to_string(r.status.error());
        EXPECT_EQ(r.calls, 0);
    }
    ScreenVideoDecoder d;
    auto p = d.preload_frame(EncodedFrame{});
    EXPECT_EQ(to_string(p.error()), "Unexpected end of file");
}

TEST(ScreenVideo, FailedKeyframeStillWritesItsBlocks) {
    ScreenVideoDecoder d;
    // The check for skipped blocks runs after the last block, when the left one is already in the
    // picture.
    auto r = decode(d, frame(1, 16, 32, 16, 16, {solid(256, 7, 7, 7), {}}));
    EXPECT_EQ(to_string(r.status.error()), "Not all blocks were updated by a supposed keyframe");
    // Skipping both blocks shows the picture as the failed frame left it.
    auto r2 = decode(d, frame(2, 16, 32, 16, 16, {{}, {}}));
    ASSERT_TRUE(r2.status.has_value());
    EXPECT_EQ(r2.rgb[0], 7);
    // Pixel 20 lies in the right block, which still holds the zeros set when the size was first
    // seen.
    EXPECT_EQ(r2.rgb[20 * 3], 0);
}

TEST(ScreenVideo, SizeChangeResetsToBlack) {
    ScreenVideoDecoder d;
    ASSERT_TRUE(decode(d, frame(1, 16, 16, 16, 16, {solid(256, 5, 5, 5)})).status);
    // Block size alone changes: the inter frame builds on black.
    auto r = decode(d, frame(2, 32, 16, 16, 16, {{}}));
    // The reference check runs before the header is read and sees the old picture, so the frame is
    // accepted; the new block width then clears that picture.
    ASSERT_TRUE(r.status.has_value());
    EXPECT_EQ(r.rgb, std::vector<uint8_t>(16 * 16 * 3, 0));
}

TEST(ScreenVideo, ZeroSizedPictures) {
    ScreenVideoDecoder d;
    // With no rows there are no blocks and so none skipped, which lets the keyframe pass. The
    // picture is empty, though, and the inter frame below finds no reference in it.
    auto r = decode(d, frame(1, 16, 40, 16, 0, {}));
    ASSERT_TRUE(r.status.has_value());
    EXPECT_EQ(r.calls, 1);
    EXPECT_TRUE(r.rgb.empty());
    EXPECT_EQ(kind_of(decode(d, frame(2, 16, 40, 16, 0, {})).status.error()),
              ScreenErrorKind::MissingReferenceFrame);
    ScreenVideoDecoder d2;
    auto r2 = decode(d2, frame(1, 16, 0, 16, 40, {}));
    ASSERT_TRUE(r2.status.has_value());
    EXPECT_EQ(r2.w, 0u);
}

TEST(ScreenVideo, ShortOrLongBlockStreamsAreNotErrors) {
    ScreenVideoDecoder d;
    // 900 bytes for a block of 768: the one-call inflate refuses them, and the streaming one fills
    // the block and drops the rest.
    auto r = decode(d, frame(1, 16, 16, 16, 16, {solid(300, 3, 3, 3)}));
    ASSERT_TRUE(r.status.has_value());
    // Only 30 bytes arrive, which count as a whole stream; the rest of the block keeps the threes.
    auto r2 = decode(d, frame(1, 16, 16, 16, 16, {solid(10, 4, 4, 4)}));
    ASSERT_TRUE(r2.status.has_value());
    EXPECT_EQ(r2.rgb[15 * 16 * 3], 4);  // bottom row, first pixel: from the short stream
}

// A block's stream may stop short (the rest of the block keeps the bytes the
// previous block inflated), be cut off, carry trailing bytes, or fail its
// checksum; whole streams inflate in one call, the others stream through zlib,
// and either way the picture is the same.
TEST(ScreenVideo, BlocksThatDoNotInflateWhole) {
    // Takes bytes already compressed, since frame() would compress a damaged stream once more and
    // so make it valid.
    auto block = [](const std::vector<uint8_t>& z) {
        std::vector<uint8_t> f = {static_cast<uint8_t>(z.size() >> 8), static_cast<uint8_t>(z.size())};
        f.insert(f.end(), z.begin(), z.end());
        return f;
    };
    // A picture of 32 x 16 with two 16 x 16 blocks, side by side.
    auto header = [](int type) {
        return std::vector<uint8_t>{static_cast<uint8_t>(type << 4 | 3), 0x00, 32, 0x00, 16};
    };
    const std::vector<uint8_t> whole = zlib_bytes(solid(256, 1, 2, 3));
    std::vector<uint8_t> trailing = zlib_bytes(solid(256, 6, 6, 6));
    trailing.insert(trailing.end(), {0xDE, 0xAD, 0xBE, 0xEF});
    std::vector<uint8_t> cut = zlib_bytes(solid(256, 8, 7, 6));
    cut.resize(cut.size() - 6);  // checksum and the last code gone
    std::vector<uint8_t> bad_sum = zlib_bytes(solid(256, 5, 5, 5));
    // Spoils the last checksum byte alone; the compressed pixels stay intact.
    bad_sum.back() ^= 0x01;

    // What zlib's streaming inflate leaves of `z` over `prior` (the block's bytes before).
    auto inflated = [](const std::vector<uint8_t>& z, std::vector<uint8_t> prior) {
        // The same call as the decoder's fallback, writing over `prior` from its front, so bytes
        // the stream does not reach survive.
        z_stream zs{};
        inflateInit(&zs);
        zs.next_in = const_cast<Bytef*>(z.data());
        zs.avail_in = static_cast<uInt>(z.size());
        zs.next_out = prior.data();
        zs.avail_out = static_cast<uInt>(prior.size());
        inflate(&zs, Z_FINISH);
        inflateEnd(&zs);
        return prior;
    };
    auto left_block = [](const Result& r, int px, int row) {  // pixel px of block row `row` of the left block
        // Block row 0 is the lowest picture row, 15.
        const size_t at = (size_t(15 - row) * 32 + px) * 3;
        return std::vector<uint8_t>(r.rgb.begin() + at, r.rgb.begin() + at + 3);
    };
    auto right_block = [](const Result& r, int px, int row) {
        const size_t at = (size_t(15 - row) * 32 + 16 + px) * 3;
        return std::vector<uint8_t>(r.rgb.begin() + at, r.rgb.begin() + at + 3);
    };

    ScreenVideoDecoder d;
    // Left whole, right short: past its five pixels the right block shows the left one's bytes.
    std::vector<uint8_t> f = header(1);
    for (const auto& b : {block(whole), block(zlib_bytes(solid(5, 9, 9, 9)))})
        f.insert(f.end(), b.begin(), b.end());
    auto r = decode(d, f);
    ASSERT_TRUE(r.status.has_value());
    // Pixel 4 is the last of the five sent; from pixel 5 on the buffer still holds the left
    // block's 1, 2, 3, shown reversed.
    EXPECT_EQ(right_block(r, 4, 0), (std::vector<uint8_t>{9, 9, 9}));
    EXPECT_EQ(right_block(r, 5, 0), (std::vector<uint8_t>{3, 2, 1}));
    EXPECT_EQ(right_block(r, 15, 15), (std::vector<uint8_t>{3, 2, 1}));

    // Trailing bytes after a whole stream, and a stream cut off inside it.
    f = header(2);
    // The decoder steps on by the block's stated length, so the four trailing bytes do not shift
    // the start of the right block.
    for (const auto& b : {block(trailing), block(cut)}) f.insert(f.end(), b.begin(), b.end());
    r = decode(d, f);
    ASSERT_TRUE(r.status.has_value());
    EXPECT_EQ(left_block(r, 0, 0), (std::vector<uint8_t>{6, 6, 6}));
    EXPECT_EQ(left_block(r, 15, 15), (std::vector<uint8_t>{6, 6, 6}));
    // The left block filled the buffer with sixes, so those are the bytes below the cut stream.
    // The failed one-call attempt must not show, as it writes to a separate buffer.
    const std::vector<uint8_t> expect = inflated(cut, solid(256, 6, 6, 6));
    for (int row = 0; row < 16; ++row)
        for (int px = 0; px < 16; ++px) {
            const uint8_t* e = &expect[(size_t(row) * 16 + px) * 3];
            ASSERT_EQ(right_block(r, px, row), (std::vector<uint8_t>{e[2], e[1], e[0]})) << row << " " << px;
        }
    // Shows that the cut stream did yield pixels; had it given none, the loop above would have
    // compared sixes with sixes.
    EXPECT_EQ(right_block(r, 0, 0), (std::vector<uint8_t>{6, 7, 8}));

    // A checksum that does not match fails the frame.
    f = header(2);
    // The bad block comes first, so the frame fails before the valid one is read.
    for (const auto& b : {block(bad_sum), block(whole)}) f.insert(f.end(), b.begin(), b.end());
    r = decode(d, f);
    ASSERT_FALSE(r.status.has_value());
    EXPECT_EQ(kind_of(r.status.error()), ScreenErrorKind::DecompressionError);
}

TEST(ScreenVideo, Preload) {
    ScreenVideoDecoder d;
    // Preloading reads just the first byte, so a single byte will do.
    EXPECT_EQ(*d.preload_frame(EncodedFrame{std::vector<uint8_t>{0x13}}), FrameDependency::None);
    std::vector<uint8_t> inter = {0x23};
    // No picture has been decoded yet: preloading reports the dependency without checking that it
    // is met.
    EXPECT_EQ(*d.preload_frame(EncodedFrame{inter}), FrameDependency::Past);
}

}  // namespace
