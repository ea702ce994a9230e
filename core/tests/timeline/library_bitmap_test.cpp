// Library bitmaps: the stored forms decoded into pixels (lossless layouts with
// their padding and short streams, JPEG with its tables joined in front), the
// renderer's bitmap source, and instantiating characters.

#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "core/display_object/bitmap.hpp"
#include "core/tests/timeline/test_util.hpp"
#include "render/backend/null.hpp"

namespace vindle {
namespace {

using namespace tests;
using namespace timeline_test;

// A zlib stream of one stored block (no compression) holding `data`.
Bytes zlib_stored(const Bytes& data) {
    // The zlib header, then the byte opening a stored block that is also the last one.
    Bytes out{0x78, 0x01, 0x01};
    // The block length has 16 bits, so the data must not exceed 65,535 bytes.
    const uint16_t len = static_cast<uint16_t>(data.size());
    out.push_back(static_cast<uint8_t>(len));
    out.push_back(static_cast<uint8_t>(len >> 8));
    // The length is followed by its complement, both low byte first; an inflater rejects the block
    // if they disagree. Eight bytes of data give 08 00 F7 FF.
    out.push_back(static_cast<uint8_t>(~len));
    out.push_back(static_cast<uint8_t>(~len >> 8));
    out.insert(out.end(), data.begin(), data.end());
    // Adler-32 of the uncompressed data. The first sum starts at 1, so empty data gives 1, and a
    // single byte 1 gives 0x00020002.
    uint32_t a = 1, b = 0;
    for (uint8_t c : data) {
        a = (a + c) % 65521;
        b = (b + a) % 65521;
    }
    const uint32_t adler = (b << 16) | a;
    // The checksum goes out high byte first, the reverse of the block length above.
    for (int i = 3; i >= 0; --i) out.push_back(static_cast<uint8_t>(adler >> (8 * i)));
    return out;
}

// Packs a pixel the way decoded bitmaps hold it, red in the lowest byte and alpha in the highest:
// rgba(50, 60, 70, 80) is 0x50463C32.
uint32_t rgba(uint8_t r, uint8_t g, uint8_t b, uint8_t a) {
    return uint32_t{r} | (uint32_t{g} << 8) | (uint32_t{b} << 16) | (uint32_t{a} << 24);
}

// For a colour map, num_colors is the table size minus one, so 1 means two entries.
CompressedBitmap lossless(uint8_t version, swf::BitmapFormat::Kind kind, uint8_t num_colors, uint16_t w,
                          uint16_t h, const Bytes& raw) {
    return CompressedBitmap{
        CompressedBitmap::Lossless{version, 1, swf::BitmapFormat{kind, num_colors}, w, h, zlib_stored(raw)}};
}

TEST(CompressedBitmap, LosslessLayouts) {
    using K = swf::BitmapFormat::Kind;
    // Five bits per channel, high byte first: (31, 1, 16) becomes 0x7C30. Decoding widens a
    // channel by repeating its top bits below it, so 16 becomes 128 + 4 = 132 and 31 becomes 255.
    auto rgb15 = [](uint32_t r, uint32_t g, uint32_t b) {
        const uint32_t v = (r << 10) | (g << 5) | b;
        return Bytes{static_cast<uint8_t>(v >> 8), static_cast<uint8_t>(v)};
    };
    // Width 3: each row is 6 bytes of pixels and 2 of padding.
    const Bytes rgb15_rows = concat({rgb15(31, 1, 16),
                                     rgb15(0, 0, 0),
                                     rgb15(1, 16, 31),
                                     {0xEE, 0xEE},
                                     rgb15(16, 31, 1),
                                     rgb15(31, 31, 31),
                                     rgb15(0, 0, 1),
                                     {0xEE, 0xEE}});
    // Two table entries; index 5 lies beyond them. Rows of 2 indices padded to 4.
    const Bytes map_v2 = {10, 20, 30, 40, 50, 60, 70, 80, 1, 5, 0xEE, 0xEE};
    // Version 1 entries are three bytes without alpha, against four in version 2. Index 1
    // therefore picks 50, 60, 70 and comes out opaque.
    const Bytes map_v1 = {10, 20, 30, 50, 60, 70, 1, 5, 0xEE, 0xEE};
    struct Case {
        const char* name;
        CompressedBitmap bitmap;
        std::vector<uint32_t> pixels;
    };
    const std::vector<Case> cases = {
        {"15-bit rows padded to 4 bytes",
         lossless(1, K::Rgb15, 0, 3, 2, rgb15_rows),
         {rgba(255, 8, 132, 255), rgba(0, 0, 0, 255), rgba(8, 132, 255, 255), rgba(132, 255, 8, 255),
          rgba(255, 255, 255, 255), rgba(0, 0, 8, 255)}},
        {"colour map, version 2: missing entries are transparent black",
         lossless(2, K::ColorMap8, 1, 2, 1, map_v2),
         {rgba(50, 60, 70, 80), rgba(0, 0, 0, 0)}},
        {"colour map, version 1: missing entries are opaque black",
         lossless(1, K::ColorMap8, 1, 2, 1, map_v1),
         {rgba(50, 60, 70, 255), rgba(0, 0, 0, 255)}},
        {"32-bit, version 2 stores A R G B; a short stream leaves the rest transparent",
         lossless(2, K::Rgb32, 0, 2, 2, {128, 100, 50, 25, 255, 1, 2, 3}),
         {rgba(100, 50, 25, 128), rgba(1, 2, 3, 255), 0, 0}},
        {"32-bit, version 1 stores a pad byte and R G B",
         lossless(1, K::Rgb32, 0, 1, 1, {0, 9, 8, 7}),
         {rgba(9, 8, 7, 255)}},
        {"15-bit with a stream shorter than its rows",
         lossless(1, K::Rgb15, 0, 2, 2, rgb15(31, 0, 0)),
         {rgba(255, 0, 0, 255), 0, 0, 0}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto decoded = c.bitmap.decode_pixels();
        ASSERT_TRUE(decoded) << render::to_string(decoded.error());
        // Expected for version 1 as well, even where every decoded pixel is opaque.
        EXPECT_TRUE(decoded->transparent);
        EXPECT_EQ(decoded->pixels, c.pixels);
    }
}

TEST(CompressedBitmap, LimitsAndBrokenData) {
    using K = swf::BitmapFormat::Kind;
    // 16384 x 8192 is 134,217,728 pixels, or 512 MiB at four bytes each. A stream that is merely
    // short would be padded, so the error kind shows that the size caused the refusal.
    auto huge = lossless(2, K::Rgb32, 0, 16384, 8192, {});
    auto refused = huge.decode_pixels();
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error().kind, render::ErrorKind::TooLarge);
    // A zero width is no error: decoding succeeds with no pixels.
    auto empty = lossless(2, K::Rgb32, 0, 0, 5, {}).decode_pixels();
    ASSERT_TRUE(empty);
    EXPECT_TRUE(empty->pixels.empty());
    // Built by hand because lossless() would wrap the bytes in a valid zlib stream. A stream that
    // cannot be inflated fails, while one that inflates to too few bytes is filled up.
    CompressedBitmap corrupt{
        CompressedBitmap::Lossless{2, 1, swf::BitmapFormat{K::Rgb32, 0}, 2, 2, {1, 2, 3, 4, 5}}};
    EXPECT_FALSE(corrupt.decode_pixels());
}

// A fatal assertion cannot be used in a function that returns a value, so a missing fixture is
// reported and empty bytes come back. Callers have to check the size before using them.
Bytes library_bitmap_read_fixture(const std::string& name) {
    std::ifstream in(std::string(VINDLE_TEST_FIXTURES) + "/timeline/" + name, std::ios::binary);
    EXPECT_TRUE(in) << "missing fixture " << name << "; run core/tests/fixtures/timeline/make-fixtures.sh";
    return Bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

Bytes jpeg_tables(const Bytes& t) { return tag(8, t); }
Bytes define_bits(uint16_t id, const Bytes& stream) {
    SwfBuilder b;
    b.u16(id).bytes(stream);
    return tag(6, b.take());
}

TEST(LibraryBitmaps, DefineBitsJoinsTheMovieJpegTables) {
    const Bytes jpeg = library_bitmap_read_fixture("blue-8x6.jpg");
    // Stops here if the fixture was not read, before the split below works on its bytes.
    ASSERT_GT(jpeg.size(), 100u);
    // Split the picture after its quantisation tables: the tables end with an
    // end-of-image marker, the stream starts with a start-of-image marker.
    size_t split = 2;
    while (split + 1 < jpeg.size() && !(jpeg[split] == 0xFF && jpeg[split + 1] == 0xC0)) ++split;
    // The search starts after the two-byte start marker and stops at the frame header. Without one
    // it would run to the end, and the test would have no second half to join.
    ASSERT_LT(split + 1, jpeg.size());
    // With the picture as start, A, B, the tables are start, A, end and the stream is start, B.
    // Joining must drop the inner end and start markers to give back the original bytes exactly.
    const Bytes tables =
        concat({Bytes(jpeg.begin(), jpeg.begin() + static_cast<ptrdiff_t>(split)), {0xFF, 0xD9}});
    const Bytes stream =
        concat({{0xFF, 0xD8}, Bytes(jpeg.begin() + static_cast<ptrdiff_t>(split), jpeg.end())});
    struct Case {
        const char* name;
        Bytes tags;
        Bytes expected;
    };
    // The last two cases have a tables tag too short to hold an end marker, so the stream has to
    // stay untouched.
    const std::vector<Case> cases = {
        {"tables joined in front", concat({jpeg_tables(tables), define_bits(1, stream)}), jpeg},
        {"no tables: the stream as it is", define_bits(1, jpeg), jpeg},
        {"empty tables: the stream as it is", concat({jpeg_tables({}), define_bits(1, jpeg)}), jpeg},
        {"tables of one byte are not joined", concat({jpeg_tables({0xFF}), define_bits(1, jpeg)}), jpeg},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        with_env([&](Env& env) {
            auto root = env.load(swf_file_frames(8, 1, concat({c.tags, show_frame(), end_tag()})));
            auto bitmap = env.root.library.library_for_movie(root->movie())->bitmap_character(1);
            ASSERT_TRUE(bitmap);
            // Throws if the bitmap was stored in another form, which fails the test.
            const auto& stored = std::get<CompressedBitmap::Jpeg>(bitmap->compressed.value);
            EXPECT_EQ(stored.data, c.expected);
            EXPECT_FALSE(stored.alpha);
            EXPECT_EQ(stored.width, 8u);
            EXPECT_EQ(stored.height, 6u);
            auto pixels = bitmap->compressed.decode_pixels();
            ASSERT_TRUE(pixels);
            EXPECT_FALSE(pixels->transparent);
            // 8 x 6 pixels. Index 20 is column 4 of row 2, away from the picture's edges.
            ASSERT_EQ(pixels->pixels.size(), 48u);
            // Opaque and close to 0x3366CC.
            const uint32_t p = pixels->pixels[20];
            // Red is in the low byte and blue in bits 16 to 23. The colours get a tolerance
            // because JPEG is lossy; alpha must be exact.
            EXPECT_EQ(p >> 24, 255u);
            EXPECT_NEAR(static_cast<int>(p & 0xFF), 0x33, 6);
            EXPECT_NEAR(static_cast<int>((p >> 16) & 0xFF), 0xCC, 6);
        });
    }
}

TEST(LibraryBitmaps, TheBitmapSourceDecodesOnceWhileTheRendererHoldsIt) {
    SwfBuilder b;
    // Id, format, width and height, then the compressed data: one pixel stored as A R G B.
    b.u16(7).u8(5).u16(1).u16(1).bytes(zlib_stored({255, 1, 2, 3}));
    const Bytes tags = concat(
        {tag(tag_codes::DEFINE_BITS_LOSSLESS2, b.take()), define_shape(2, 10, 10), show_frame(), end_tag()});
    with_env([&](Env& env) {
        auto root = env.load(swf_file_frames(8, 1, tags));
        auto lib = env.root.library.library_for_movie(root->movie());
        MovieLibrarySource source(lib);
        render::NullRenderer renderer({100, 100, 1.0});
        // Asked before any handle exists, so the size does not depend on an earlier bitmap_handle
        // call.
        EXPECT_EQ(source.bitmap_size(7), (render::BitmapSize{1, 1}));
        auto first = source.bitmap_handle(7, renderer);
        ASSERT_TRUE(first);
        auto second = source.bitmap_handle(7, renderer);
        ASSERT_TRUE(second);
        // Equal handles show that the second call reused the first registration.
        EXPECT_EQ(*first, *second);
        // An id of another kind of character gives no handle, just like an id that was never
        // defined.
        EXPECT_FALSE(source.bitmap_handle(2, renderer));  // a shape
        EXPECT_FALSE(source.bitmap_handle(99, renderer));
        // Both copies have to go, since either one would still hold the bitmap.
        first.reset();
        second.reset();
        // Dropped by every user: the next use decodes and registers again.
        EXPECT_TRUE(source.bitmap_handle(7, renderer));
    });
}

TEST(LibraryInstantiate, EachKindOfCharacter) {
    SwfBuilder b;
    // 2 x 3 pixels of four bytes each make the 24 bytes.
    b.u16(7).u8(5).u16(2).u16(3).bytes(zlib_stored(Bytes(24, 0x80)));
    SwfBuilder data;
    // The payload of a binary data tag comes after the id and four zero bytes.
    data.u16(9).u32(0).bytes({1, 2, 3});
    const Bytes tags =
        concat({tag(tag_codes::DEFINE_BITS_LOSSLESS2, b.take()), define_shape(2, 10, 10),
                tag(tag_codes::DEFINE_BINARY_DATA, data.take()),
                define_sprite(4, 1, concat({show_frame(), end_tag()})), show_frame(), end_tag()});
    LogCapture log;
    with_env([&](Env& env) {
        auto root = env.load(swf_file_frames(8, 1, tags));
        auto lib = env.root.library.library_for_movie(root->movie());
        DisplayObject a = lib->instantiate_by_id(7, env.mc);
        DisplayObject c = lib->instantiate_by_id(7, env.mc);
        ASSERT_TRUE(a);
        ASSERT_EQ(a.kind(), DisplayObjectKind::Bitmap);
        EXPECT_NE(a, c);  // every instance has its own bitmap
        EXPECT_EQ(a.as<display_object::Bitmap>()->width_px(), 2);
        EXPECT_EQ(a.as<display_object::Bitmap>()->height_px(), 3);
        EXPECT_EQ(a->movie(), root->movie());

        DisplayObject shape = lib->instantiate_by_id(2, env.mc);
        ASSERT_TRUE(shape);
        EXPECT_EQ(shape.kind(), DisplayObjectKind::Graphic);
        // The library keeps a Graphic of its own as the definition. Handing that one out would
        // make every placement share a single object.
        EXPECT_NE(shape, lib->character_by_id(2)->display_object());

        DisplayObject clip = lib->instantiate_by_id(4, env.mc);
        ASSERT_TRUE(clip);
        // The instance is a separate clip, but it refers to the same shared definition data as the
        // library's clip.
        EXPECT_EQ(clip.as<MovieClip>()->shared(), lib->movie_clip(4)->shared());
        EXPECT_TRUE(clip.as<MovieClip>()->playing());

        EXPECT_FALSE(lib->instantiate_by_id(9, env.mc));  // binary data: none, silently
        // An unknown id or export name gives a null object and one log line, checked below.
        EXPECT_FALSE(lib->instantiate_by_id(55, env.mc));
        EXPECT_FALSE(lib->instantiate_by_export_name(wstr::WString::from_utf8("nothing"), env.mc));
    });
    EXPECT_EQ(log.count("Tried to instantiate a non-registered character ID 55"), 1u);
    EXPECT_EQ(log.count("Tried to instantiate a non-registered character nothing"), 1u);
    // Id 9 is registered but has nothing to display, so the message about unregistered ids must
    // not appear for it.
    EXPECT_EQ(log.count("Tried to instantiate a non-registered character ID 9"), 0u);
}

}  // namespace
}  // namespace vindle
