/*
 * Checks the decoding of SWF bitmap tags: JPEG, PNG and GIF data, the lossless formats, and the
 * zlib inflation beneath them. Input comes from three sources: images that a script makes with
 * ImageMagick on first use of fixtures(), byte arrays written out by hand, and good images patched
 * or cut short to provoke a particular error. Decoded pixels are compared with ImageMagick's raw
 * output after it has been premultiplied in the decoders' way, or with bytes worked out by hand.
 * Log output is captured where a decoder is meant to warn and carry on.
 */
#include <gtest/gtest.h>

#include <zlib.h>

#include <unistd.h>
#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>

#include "log_capture.hpp"
#include "render/utils.hpp"

using namespace vindle::render;
using Bytes = std::vector<uint8_t>;
namespace fs = std::filesystem;

namespace {

// A file that cannot be opened gives an empty vector rather than an error, so a missing fixture
// shows up later as a failed decode or size check.
Bytes read_file(const fs::path& p) {
    std::ifstream f(p, std::ios::binary);
    return Bytes(std::istreambuf_iterator<char>(f), {});
}

// compressBound gives the worst-case size for the buffer; compress then stores the real length in
// n, and the rest is cut off.
Bytes zlib(const Bytes& raw) {
    uLongf n = compressBound(raw.size());
    Bytes out(n);
    EXPECT_EQ(compress(out.data(), &n, raw.data(), raw.size()), Z_OK);
    out.resize(n);
    return out;
}

// The fixtures made by ImageMagick, once per test run.
const fs::path& fixtures() {
    // A local static is initialised once, so the script runs on the first call and later calls
    // just return the path. A run that needs no fixture never starts it.
    static const fs::path dir = [] {
        // The process id keeps test processes that run at the same time out of each other's
        // directory.
        fs::path d = fs::temp_directory_path() / ("vindle-render-images-" + std::to_string(::getpid()));
        const std::string cmd =
            std::string("sh '") + VINDLE_TEST_FIXTURES + "/make_images.sh' '" + d.string() + "'";
        EXPECT_EQ(std::system(cmd.c_str()), 0);
        std::atexit([] {
            std::error_code ec;
            fs::remove_all(fixtures(), ec);
        });
        return d;
    }();
    return dir;
}

// Premultiplication as the decoders do it (f32, truncated).
Bytes premultiplied(Bytes rgba) {
    for (size_t i = 0; i + 4 <= rgba.size(); i += 4) {
        // Colour 200 with alpha 128 gives 200 * 0.50196 = 100.39, which is stored as 100.
        const float f = static_cast<float>(rgba[i + 3]) / 255.0f;
        for (int c = 0; c < 3; ++c) rgba[i + c] = static_cast<uint8_t>(std::min(255.0f, rgba[i + c] * f));
    }
    return rgba;
}

// Brings both formats to four bytes per pixel so that they can be compared with the .rgba files.
// Anything other than Rgba is read as three bytes per pixel and given alpha 255.
Bytes as_rgba(const Bitmap& b) {
    if (b.format() == BitmapFormat::Rgba) return Bytes(b.data().begin(), b.data().end());
    Bytes out;
    for (size_t i = 0; i + 3 <= b.data().size(); i += 3) {
        out.insert(out.end(), b.data().begin() + static_cast<ptrdiff_t>(i),
                   b.data().begin() + static_cast<ptrdiff_t>(i + 3));
        out.push_back(255);
    }
    return out;
}

// A small baseline JPEG from ImageMagick.
Bytes plain_jpeg() { return read_file(fixtures() / "plain.jpg"); }

// The offset of the SOF0 segment's marker.
size_t find_marker(const Bytes& j, uint8_t m) {
    // A plain byte scan for the first match that does not follow segment lengths. Offset 0 doubles
    // as "not found", which is unambiguous for a frame header because a JPEG starts with FF D8.
    for (size_t i = 0; i + 1 < j.size(); ++i)
        if (j[i] == 0xFF && j[i + 1] == m) return i;
    return 0;
}

}  // namespace

TEST(ImageDecode, TagFormat) {
    struct Case {
        Bytes b;
        JpegTagFormat f;
    };
    // A signature has to be present in full: seven of the eight PNG bytes are Unknown, and so is
    // "GIF8". The stray FF D9 FF D8 prefix already counts as JPEG, which lets such data reach the
    // marker repair.
    const Case cases[] = {
        {{0xFF}, JpegTagFormat::Unknown},
        {{0xFF, 0xD8}, JpegTagFormat::Jpeg},
        {{'G', 'I', 'F', '8'}, JpegTagFormat::Unknown},
        {{'G', 'I', 'F', '8', '7', 'a'}, JpegTagFormat::Gif},
        {{'G', 'I', 'F', '8', '9', 'a'}, JpegTagFormat::Gif},
        {{'G', 'I', 'F', '8', '8', 'a'}, JpegTagFormat::Unknown},
        {{0x89, 0x50, 0x4E, 0x47, 0x0D, 0x0A, 0x1A}, JpegTagFormat::Unknown},
        {{0x89, 0x50, 0x4E, 0x47, 0x0D, 0x0A, 0x1A, 0x0A}, JpegTagFormat::Png},
        {{0x49, 0x49, 0xBC, 0x01}, JpegTagFormat::JpegXr},
        {{0xFF, 0xD9, 0xFF, 0xD8}, JpegTagFormat::Jpeg},
        {{}, JpegTagFormat::Unknown},
    };
    for (const auto& c : cases) EXPECT_EQ(determine_jpeg_tag_format(c.b), c.f) << debug_name(c.f);
    EXPECT_EQ(decode_define_bits_jpeg(Bytes{1, 2, 3, 4, 5}, std::nullopt).error().kind,
              ErrorKind::UnknownType);
    // JPEG-XR is recognised by its signature and then refused as unimplemented, so it stays
    // distinct from an unknown format.
    auto xr = decode_define_bits_jpeg(Bytes{0x49, 0x49, 0xBC, 0x01, 0}, std::nullopt);
    EXPECT_EQ(xr.error().kind, ErrorKind::Unimplemented);
    EXPECT_EQ(to_string(xr.error()), "Not yet implemented: JPEG-XR decoding not compiled");
}

TEST(ImageDecode, JpegMarkerRepair) {
    // Leading FF D9 FF D8: a view without those bytes.
    Bytes a{0xFF, 0xD9, 0xFF, 0xD8, 0xFF, 0xD8, 0x00, 0xFF, 0xD9};
    JpegBytes ra = remove_invalid_jpeg_data(a);
    // Dropping bytes at the front leaves one unbroken range of the input, so a view is enough.
    // Cutting a pair out of the middle, as for rb below, leaves two ranges that have to be joined
    // in new storage.
    EXPECT_TRUE(ra.is_view());
    EXPECT_EQ(Bytes(ra.bytes().begin(), ra.bytes().end()), Bytes(a.begin() + 4, a.end()));

    // FF D8, a 67-byte table segment, FF D9 FF D8, FF C0 ...: the pair is removed.
    Bytes b{0xFF, 0xD8, 0xFF, 0xDB, 0x00, 0x43};
    // The segment length 0x0043 is 67 and counts its own two bytes, so 65 bytes of payload follow.
    // With any other count the walk would miss the pair behind the table.
    b.resize(b.size() + 65, 1);
    const size_t pair_at = b.size();
    b.insert(b.end(), {0xFF, 0xD9, 0xFF, 0xD8, 0xFF, 0xC0, 0x00, 0x02, 0xFF, 0xD9});
    JpegBytes rb = remove_invalid_jpeg_data(b);
    EXPECT_FALSE(rb.is_view());
    Bytes expect_b(b.begin(), b.begin() + static_cast<ptrdiff_t>(pair_at));
    expect_b.insert(expect_b.end(), {0xFF, 0xC0, 0x00, 0x02, 0xFF, 0xD9});
    EXPECT_EQ(Bytes(rb.bytes().begin(), rb.bytes().end()), expect_b);

    // FF D8, FF C0 ...: unchanged.
    Bytes c{0xFF, 0xD8, 0xFF, 0xC0, 0xFF, 0xD9, 0xFF, 0xD8, 0xFF, 0xD9};
    // Here FF D9 directly follows the FF C0 marker, in the place of that segment's length, so it
    // is not a marker and must not be cut. The data also ends in FF D9, so nothing is appended.
    EXPECT_TRUE(remove_invalid_jpeg_data(c).is_view());

    // A missing EOI is appended, with a warning; none for a complete one.
    {
        rtest::LogCapture logs("vindle_render::utils");
        Bytes d{0xFF, 0xD8, 0xFF, 0xC0, 0x00, 0x02, 0x01};
        JpegBytes rd = remove_invalid_jpeg_data(d);
        // The seven bytes have no end marker, and the two added ones, FF D9, make nine.
        EXPECT_EQ(rd.bytes().size(), d.size() + 2);
        EXPECT_EQ(rd.bytes().back(), 0xD9);
        EXPECT_NE(logs.text().find("warning JPEG is missing EOI marker and may not decode properly"),
                  std::string::npos);
    }
    {
        rtest::LogCapture logs("vindle_render::utils");
        remove_invalid_jpeg_data(c);
        EXPECT_EQ(logs.text(), "");
    }
    // Segment lengths running past the end end the walk.
    Bytes e{0xFF, 0xD8, 0xFF, 0xE0, 0xFF, 0xFF, 0xFF, 0xD9};
    // The length FF FF points far beyond these eight bytes. The walk has to stop instead of
    // reading on, and the closing FF D9 still counts as the end marker.
    EXPECT_TRUE(remove_invalid_jpeg_data(e).is_view());
}

TEST(ImageDecode, JpegWithStrayMarkersDecodesLikeTheOriginal) {
    const Bytes j = plain_jpeg();
    // The untouched image is the reference: stray markers must not change a single decoded byte.
    auto ref = decode_define_bits_jpeg(j, std::nullopt);
    ASSERT_TRUE(ref.has_value());
    EXPECT_EQ(ref->format(), BitmapFormat::Rgb);
    EXPECT_EQ(ref->width(), 32u);
    EXPECT_EQ(ref->height(), 24u);

    Bytes lead{0xFF, 0xD9, 0xFF, 0xD8};
    lead.insert(lead.end(), j.begin(), j.end());
    auto a = decode_define_bits_jpeg(lead, std::nullopt);
    ASSERT_TRUE(a.has_value());
    EXPECT_TRUE(std::ranges::equal(a->data(), ref->data()));

    // The pair between the tables (before the frame) and the image.
    const size_t sof = find_marker(j, 0xC0);
    // Guards against find_marker's "not found" value; with 0 the pair would be inserted before the
    // start marker and test the leading case again.
    ASSERT_GT(sof, 0u);
    Bytes mid(j.begin(), j.begin() + static_cast<ptrdiff_t>(sof));
    mid.insert(mid.end(), {0xFF, 0xD9, 0xFF, 0xD8});
    mid.insert(mid.end(), j.begin() + static_cast<ptrdiff_t>(sof), j.end());
    auto b = decode_define_bits_jpeg(mid, std::nullopt);
    ASSERT_TRUE(b.has_value());
    EXPECT_TRUE(std::ranges::equal(b->data(), ref->data()));

    // The dimension reader has to cope with the same stray pair as the full decoder.
    auto dims = decode_define_bits_jpeg_dimensions(mid);
    ASSERT_TRUE(dims.has_value());
    EXPECT_EQ(*dims, (std::pair<uint32_t, uint32_t>{32, 24}));
}

TEST(ImageDecode, JpegAlphaPlane) {
    const Bytes j = plain_jpeg();
    auto rgb = decode_define_bits_jpeg(j, std::nullopt);
    ASSERT_TRUE(rgb.has_value());
    const size_t n = 32 * 24;
    Bytes alpha(n);
    // The cast wraps at 256. Since 7 is odd and there are 768 pixels, each alpha value from 0 to
    // 255 occurs three times.
    for (size_t i = 0; i < n; ++i) alpha[i] = static_cast<uint8_t>(i * 7);
    auto with = decode_define_bits_jpeg(j, std::span<const uint8_t>(zlib(alpha)));
    ASSERT_TRUE(with.has_value());
    ASSERT_EQ(with->format(), BitmapFormat::Rgba);
    // With a separate alpha plane the colours are capped at alpha, not multiplied by it: a colour
    // of 200 under alpha 7 becomes 7, and one of 5 stays 5. This keeps the pixels valid as
    // premultiplied values.
    for (size_t i = 0; i < n; ++i) {
        for (int c = 0; c < 3; ++c)
            ASSERT_EQ(with->data()[i * 4 + c], std::min(rgb->data()[i * 3 + c], alpha[i]));
        ASSERT_EQ(with->data()[i * 4 + 3], alpha[i]);
    }
    // One byte short: opaque Rgb and an error log.
    {
        rtest::LogCapture logs("vindle_render::utils");
        // 767 alpha bytes for 768 pixels: the stream inflates well but has the wrong length, so
        // the picture is kept without alpha.
        Bytes shorter(alpha.begin(), alpha.end() - 1);
        auto r = decode_define_bits_jpeg(j, std::span<const uint8_t>(zlib(shorter)));
        ASSERT_TRUE(r.has_value());
        EXPECT_EQ(r->format(), BitmapFormat::Rgb);
        EXPECT_NE(logs.text().find("error Size mismatch in DefineBitsJPEG3 alpha data"), std::string::npos);
    }
    Bytes bad{1, 2, 3, 4};
    // Alpha that cannot be inflated fails the whole decode, unlike alpha of the wrong length.
    EXPECT_EQ(decode_define_bits_jpeg(j, std::span<const uint8_t>(bad)).error().kind,
              ErrorKind::InvalidZlibCompression);
    // Non-JPEG data with alpha: warning, alpha ignored.
    {
        rtest::LogCapture logs("vindle_render::utils");
        // The very bytes that failed the JPEG above do no harm here, since a PNG does not use the
        // separate alpha plane.
        auto png = decode_define_bits_jpeg(read_file(fixtures() / "pal.png"), std::span<const uint8_t>(bad));
        EXPECT_TRUE(png.has_value());
        EXPECT_NE(logs.text().find("DefineBitsJPEG contains non-JPEG data with alpha; probably incorrect"),
                  std::string::npos);
    }
}

TEST(ImageDecode, JpegSizeLimits) {
    // The frame header patched to other sizes: read from the headers alone.
    const Bytes j = plain_jpeg();
    const size_t sof = find_marker(j, 0xC0);
    // In the frame header the marker, the length and the precision take five bytes; height follows
    // at +5 and width at +7, both with the high byte first. Height comes before width.
    auto patched = [&](uint16_t w, uint16_t h) {
        Bytes p = j;
        p[sof + 5] = static_cast<uint8_t>(h >> 8);
        p[sof + 6] = static_cast<uint8_t>(h);
        p[sof + 7] = static_cast<uint8_t>(w >> 8);
        p[sof + 8] = static_cast<uint8_t>(w);
        return p;
    };
    // The limit is on the pixel count: 65535 * 2049 = 134281215 is refused and 8192 * 16383 =
    // 134209536 is accepted. A long side alone is no obstacle, as 65535 x 3 shows below.
    EXPECT_EQ(decode_define_bits_jpeg_dimensions(patched(65535, 2049)).error().kind, ErrorKind::TooLarge);
    EXPECT_EQ(decode_define_bits_jpeg(patched(65535, 2049), std::nullopt).error().kind, ErrorKind::TooLarge);
    EXPECT_EQ(decode_define_bits_jpeg_dimensions(patched(8192, 16383)).value(),
              (std::pair<uint32_t, uint32_t>{8192, 16383}));
    // Beyond the decoder's own cap of 65500 but within 16 bits: the size is still known,
    // and decoding fails cleanly.
    EXPECT_EQ(decode_define_bits_jpeg_dimensions(patched(65535, 3)).value(),
              (std::pair<uint32_t, uint32_t>{65535, 3}));
    auto big = decode_define_bits_jpeg(patched(65535, 3), std::nullopt);
    ASSERT_FALSE(big.has_value());
    EXPECT_EQ(big.error().kind, ErrorKind::InvalidJpeg);
    // Garbage after the SOI.
    Bytes junk{0xFF, 0xD8, 0x00, 0x01, 0x02, 0xFF, 0xD9};
    // The first two bytes are enough for the data to be taken as JPEG, so the error is InvalidJpeg
    // and not UnknownType.
    EXPECT_EQ(decode_define_bits_jpeg(junk, std::nullopt).error().kind, ErrorKind::InvalidJpeg);
    EXPECT_EQ(decode_define_bits_jpeg_dimensions(junk).error().kind, ErrorKind::InvalidJpeg);
    // Truncated scan data still gives a picture of the header's size.
    Bytes cut(j.begin(), j.begin() + static_cast<ptrdiff_t>(j.size() - 40));
    auto t = decode_define_bits_jpeg(cut, std::nullopt);
    ASSERT_TRUE(t.has_value());
    // The buffer keeps its full 32 * 24 * 3 = 2304 bytes even though the last 40 bytes of the file
    // are gone.
    EXPECT_EQ(t->data().size(), 32u * 24 * 3);
}

TEST(ImageDecode, AgreesWithImageMagick) {
    struct Case {
        const char* file;
        BitmapFormat format;
        int tolerance;
    };
    // The tolerance is the largest difference allowed for a single byte. The palette PNG and the
    // GIFs have to match exactly, while 16-bit samples and JPEG data leave room for rounding.
    const Case cases[] = {
        {"pal.png", BitmapFormat::Rgba, 0},    {"ga.png", BitmapFormat::Rgba, 1},
        {"rgba16.png", BitmapFormat::Rgba, 1}, {"gray16.png", BitmapFormat::Rgb, 1},
        {"ilace.gif", BitmapFormat::Rgba, 0},  {"off.gif", BitmapFormat::Rgba, 0},
        {"gray.jpg", BitmapFormat::Rgb, 1},    {"cmyk.jpg", BitmapFormat::Rgb, 2},
        {"prog.jpg", BitmapFormat::Rgb, 1},    {"plain.jpg", BitmapFormat::Rgb, 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.file);
        const Bytes data = read_file(fixtures() / c.file);
        auto b = decode_define_bits_jpeg(data, std::nullopt);
        ASSERT_TRUE(b.has_value()) << debug_string(b.error());
        EXPECT_EQ(b->format(), c.format);
        Bytes expected = read_file(fixtures() / (std::string(c.file) + ".rgba"));
        // The reference files hold straight alpha, whereas the decoders return premultiplied
        // colours, so the references are converted before comparing.
        expected = premultiplied(std::move(expected));
        if (std::string(c.file) == "ga.png") {
            // Gray with alpha premultiplies in integers: g · a / 255.
            Bytes raw = read_file(fixtures() / "ga.png.rgba");
            // Starts again from the file because expected has already been premultiplied. For gray
            // 200 and alpha 128 the integer form is 25600 / 255 = 100.
            for (size_t i = 0; i + 4 <= raw.size(); i += 4)
                for (int k = 0; k < 3; ++k)
                    expected[i + k] = static_cast<uint8_t>(raw[i + k] * raw[i + 3] / 255);
        }
        const Bytes got = as_rgba(*b);
        // Has to be an ASSERT, because the loop below indexes both buffers with the same i.
        ASSERT_EQ(got.size(), expected.size());
        int worst = 0;
        for (size_t i = 0; i < got.size(); ++i)
            worst = std::max(worst, std::abs(int(got[i]) - int(expected[i])));
        EXPECT_LE(worst, c.tolerance);
    }
    // An offset frame decodes at its own size; its dimensions are the screen's.
    const Bytes off = read_file(fixtures() / "off.gif");
    EXPECT_EQ(decode_define_bits_jpeg(off, std::nullopt)->width(), 10u);
    EXPECT_EQ(decode_define_bits_jpeg_dimensions(off).value(), (std::pair<uint32_t, uint32_t>{20, 20}));
    EXPECT_EQ(decode_define_bits_jpeg_dimensions(read_file(fixtures() / "pal.png")).value(),
              (std::pair<uint32_t, uint32_t>{16, 12}));
}

TEST(ImageDecode, PngPixelsAndErrors) {
    // RGBA (255, 255, 255, 128) becomes (128, 128, 128, 128) and gray+alpha (200, 128)
    // becomes (100, 100, 100, 128): made by ImageMagick from raw samples.
    const fs::path d = fixtures();
    {
        // Each stream is a temporary that closes at the end of its statement, so the file is
        // complete on disk before convert reads it.
        std::ofstream(d / "px.rgba", std::ios::binary).write("\xff\xff\xff\x80", 4);
        std::ofstream(d / "px.ga", std::ios::binary).write("\xc8\x80", 2);
        // The color-type settings keep convert from choosing another PNG layout: 6 is RGBA and 4
        // is gray with alpha, and the two take different premultiplication paths.
        ASSERT_EQ(
            std::system(("cd '" + d.string() +
                         "' && convert -size 1x1 -depth 8 rgba:px.rgba -define png:color-type=6 px.png && "
                         "convert -size 1x1 -depth 8 graya:px.ga -define png:color-type=4 pxga.png")
                            .c_str()),
            0);
        auto a = decode_define_bits_jpeg(read_file(d / "px.png"), std::nullopt);
        ASSERT_TRUE(a.has_value());
        EXPECT_EQ(Bytes(a->data().begin(), a->data().end()), (Bytes{128, 128, 128, 128}));
        auto g = decode_define_bits_jpeg(read_file(d / "pxga.png"), std::nullopt);
        ASSERT_TRUE(g.has_value());
        EXPECT_EQ(Bytes(g->data().begin(), g->data().end()), (Bytes{100, 100, 100, 128}));
    }
    // Corrupt image data: a transparent picture of the header's size, with a warning.
    Bytes png = read_file(d / "rgba16.png");
    // Ends up as the offset of the last "IDAT" chunk type. The chunk's data begins four bytes
    // after it.
    size_t idat = 0;
    for (size_t i = 0; i + 4 <= png.size(); ++i)
        if (std::memcmp(png.data() + i, "IDAT", 4) == 0) idat = i;
    ASSERT_GT(idat, 0u);
    Bytes corrupt = png;
    // Starting at +6 skips the four type bytes and two more, the size of a zlib header, so the
    // damage lies in the compressed data and the image header stays readable.
    for (size_t i = idat + 6; i < idat + 30 && i < corrupt.size(); ++i) corrupt[i] ^= 0x5A;
    {
        rtest::LogCapture logs("vindle_render::utils");
        auto r = decode_define_bits_jpeg(corrupt, std::nullopt);
        ASSERT_TRUE(r.has_value());
        EXPECT_EQ(r->format(), BitmapFormat::Rgba);
        EXPECT_EQ(r->width(), 16u);
        // No partly decoded rows are handed out: the picture has its full size, and each byte is
        // zero.
        EXPECT_TRUE(std::ranges::all_of(r->data(), [](uint8_t v) { return v == 0; }));
        EXPECT_NE(logs.text().find("warning Malformed PNG: "), std::string::npos);
    }
    // A header cut short is refused.
    Bytes head(png.begin(), png.begin() + 20);
    // Twenty bytes hold the 8-byte signature, the chunk length, the chunk type and the width, but
    // not the height, so no size can be given.
    EXPECT_EQ(decode_define_bits_jpeg(head, std::nullopt).error().kind, ErrorKind::InvalidPng);
    EXPECT_EQ(decode_define_bits_jpeg_dimensions(head).error().kind, ErrorKind::InvalidPng);
    // A huge declared size is refused before allocation.
    Bytes huge = png;
    // The width is stored big-endian at 16..19 and the height at 20..23.
    huge[16] = 0x00;
    huge[17] = 0x01;
    huge[18] = 0x00;
    huge[19] = 0x00;  // width 65536
    huge[20] = 0x00;
    huge[21] = 0x01;
    huge[22] = 0x00;
    huge[23] = 0x00;  // height 65536
    // The checksum covers the 4 type bytes and 13 data bytes from offset 12, 17 in all, and is
    // stored big-endian at 29. It has to match, so that the size is the reason for the refusal and
    // not a damaged header.
    const uint32_t crc = static_cast<uint32_t>(crc32(0, huge.data() + 12, 17));
    huge[29] = static_cast<uint8_t>(crc >> 24);
    huge[30] = static_cast<uint8_t>(crc >> 16);
    huge[31] = static_cast<uint8_t>(crc >> 8);
    huge[32] = static_cast<uint8_t>(crc);
    EXPECT_EQ(decode_define_bits_jpeg(huge, std::nullopt).error().kind, ErrorKind::TooLarge);
}

TEST(ImageDecode, GifErrors) {
    // Header and screen descriptor without a colour table or frame.
    Bytes empty{'G', 'I', 'F', '8', '9', 'a', 4, 0, 4, 0, 0, 0, 0, 0x3B};
    EXPECT_EQ(decode_define_bits_jpeg(empty, std::nullopt).error().kind, ErrorKind::EmptyGif);
    // The size comes from the screen descriptor, so it is known even when there is no frame to
    // decode.
    EXPECT_EQ(decode_define_bits_jpeg_dimensions(empty).value(), (std::pair<uint32_t, uint32_t>{4, 4}));
    // A frame without any colour table.
    Bytes nocolors{'G', 'I', 'F', '8', '9', 'a', 1, 0, 1, 0, 0,    0,    0, 0x2C, 0,
                   0,   0,   0,   1,   0,   1,   0, 0, 2, 2, 0x4C, 0x01, 0, 0x3B};
    // The flag byte of the screen descriptor and that of the frame are both 0, so there is neither
    // a global nor a local table to look the pixel up in.
    auto r = decode_define_bits_jpeg(nocolors, std::nullopt);
    ASSERT_FALSE(r.has_value());
    EXPECT_EQ(r.error().kind, ErrorKind::InvalidGif);
    // The decoder's message is kept in detail, although the display text is just "Invalid GIF".
    EXPECT_EQ(r.error().detail, "no color table available for current frame");
    // Truncated frame data.
    const Bytes g = read_file(fixtures() / "ilace.gif");
    Bytes cut(g.begin(), g.begin() + static_cast<ptrdiff_t>(g.size() - 30));
    // A truncated GIF is an error, unlike a truncated JPEG, which still gives a picture.
    EXPECT_EQ(decode_define_bits_jpeg(cut, std::nullopt).error().kind, ErrorKind::InvalidGif);
    // Here the data ends inside the screen descriptor, after the first byte of the width.
    EXPECT_EQ(decode_define_bits_jpeg(Bytes{'G', 'I', 'F', '8', '9', 'a', 1}, std::nullopt).error().kind,
              ErrorKind::InvalidGif);
}

TEST(ImageDecode, Lossless) {
    vindle::swf::DefineBitsLossless b;
    // 0 x 5: empty, even with data that is not zlib.
    Bytes junk{1, 2, 3};
    b.width = 0;
    b.height = 5;
    b.data = junk;
    auto e = decode_define_bits_lossless(b);
    ASSERT_TRUE(e.has_value());
    EXPECT_EQ(e->data().size(), 0u);
    b.width = 65535;
    b.height = 2049;
    // The data is still not zlib, yet the error is TooLarge: the size is checked before anything
    // is inflated. The 2 x 2 case below gets past that check and fails on the data instead.
    EXPECT_EQ(decode_define_bits_lossless(b).error().kind, ErrorKind::TooLarge);
    b.width = 2;
    b.height = 2;
    EXPECT_EQ(decode_define_bits_lossless(b).error().kind, ErrorKind::InvalidZlibCompression);

    // Rgb32 in both versions; missing pixels stay transparent black.
    b.format.kind = vindle::swf::BitmapFormat::Kind::Rgb32;
    b.width = 2;
    b.height = 1;
    Bytes rgb32 = zlib({0x00, 0x11, 0x22, 0x33, 0x80, 0x40, 0x20, 0x10});
    b.data = rgb32;
    // Captures b by reference, so each call decodes with the version set just before it.
    auto pixels = [&b] {
        auto r = decode_define_bits_lossless(b);
        EXPECT_TRUE(r.has_value());
        return r ? Bytes(r->data().begin(), r->data().end()) : Bytes{};
    };
    // Input pixels are stored as alpha, red, green, blue and come out as RGBA. Version 1 ignores
    // the first byte and makes the pixels opaque.
    b.version = 1;
    EXPECT_EQ(pixels(), (Bytes{0x11, 0x22, 0x33, 0xFF, 0x40, 0x20, 0x10, 0xFF}));
    // Version 2 takes the first byte as alpha and leaves the colours alone: 11 22 33 survives even
    // with alpha 0.
    b.version = 2;
    EXPECT_EQ(pixels(), (Bytes{0x11, 0x22, 0x33, 0x00, 0x40, 0x20, 0x10, 0x80}));
    // One whole pixel and a single byte for a width of 3. The whole pixel is reordered, but the
    // leftover 1 stays in the first place of the second pixel instead of moving to its alpha, and
    // the rest is zero.
    Bytes short32 = zlib({0x80, 0x40, 0x20, 0x10, 0x01});
    b.data = short32;
    b.width = 3;
    auto s = decode_define_bits_lossless(b);
    ASSERT_TRUE(s.has_value());
    EXPECT_EQ(Bytes(s->data().begin(), s->data().end()),
              (Bytes{0x40, 0x20, 0x10, 0x80, 1, 0, 0, 0, 0, 0, 0, 0}));

    // Rgb15: rows of 4 pixels for a width of 3.
    b.format.kind = vindle::swf::BitmapFormat::Kind::Rgb15;
    // Rows are padded to a multiple of four bytes: 3 pixels take 6 bytes and are stored in 8. The
    // AA AA closing the first row is padding and must not appear in the output.
    b.width = 3;
    b.height = 2;
    Bytes rgb15 =
        zlib({0x7C, 0x00, 0x03, 0xE0, 0x00, 0x1F, 0xAA, 0xAA, 0x00, 0x00, 0x3D, 0xEF, 0x42, 0x10, 0, 0});
    b.data = rgb15;
    b.version = 1;
    // Pixels are big-endian with five bits per channel, stretched from 0..31 to 0..255. 0x3DEF
    // holds 15 three times, which becomes 123, and 0x4210 holds 16 three times, which becomes 132.
    auto r15 = decode_define_bits_lossless(b);
    ASSERT_TRUE(r15.has_value());
    EXPECT_EQ(Bytes(r15->data().begin(), r15->data().end()),
              (Bytes{255, 0, 0, 255, 0,   255, 0,   255, 0,   0,   255, 255,
                     0,   0, 0, 255, 123, 123, 123, 255, 132, 132, 132, 255}));

    // ColorMap8: index rows of 8 bytes for a width of 5; index 7 beyond a 2-entry palette.
    b.format.kind = vindle::swf::BitmapFormat::Kind::ColorMap8;
    // The field holds the number of colours less one, so 1 means two palette entries.
    b.format.num_colors = 1;
    b.width = 5;
    b.height = 2;
    for (uint8_t version : {1, 2}) {
        b.version = version;
        // The palette comes before the indices, with three bytes per entry in version 1 and four
        // in version 2, where alpha is last and not first as in Rgb32.
        Bytes raw = version == 1 ? Bytes{10, 20, 30, 40, 50, 60} : Bytes{10, 20, 30, 40, 50, 60, 70, 80};
        // Two rows of five indices, each filled up to eight bytes. The 9s at the row ends are
        // padding, while the 7 is a real index that the palette does not have.
        raw.insert(raw.end(), {0, 1, 7, 0, 1, 9, 9, 9, 1, 1, 1, 1, 0, 9, 9, 9});
        Bytes z = zlib(raw);
        b.data = z;
        auto cm = decode_define_bits_lossless(b);
        ASSERT_TRUE(cm.has_value());
        const auto px = cm->data();
        const Bytes e0 = version == 1 ? Bytes{10, 20, 30, 255} : Bytes{10, 20, 30, 40};
        const Bytes e1 = version == 1 ? Bytes{40, 50, 60, 255} : Bytes{50, 60, 70, 80};
        // An index outside the palette gives black, opaque in version 1 and fully transparent in
        // version 2.
        const Bytes def = version == 1 ? Bytes{0, 0, 0, 255} : Bytes{0, 0, 0, 0};
        EXPECT_EQ(Bytes(px.begin(), px.begin() + 4), e0);
        EXPECT_EQ(Bytes(px.begin() + 4, px.begin() + 8), e1);
        EXPECT_EQ(Bytes(px.begin() + 8, px.begin() + 12), def);
        // Pixel (1 * 5 + 4) * 4 = 36. Its index is 0 only if the row's padding was skipped;
        // reading the rows without gaps would land on a 1 and give e1.
        EXPECT_EQ(Bytes(px.begin() + 36, px.begin() + 40), e0);  // row 1, x 4
    }
}

TEST(ImageDecode, Inflate) {
    Bytes raw(100000);
    for (size_t i = 0; i < raw.size(); ++i) raw[i] = static_cast<uint8_t>(i * 31 / 7);
    const Bytes z = zlib(raw);
    // The second argument does not limit the output: with 10 the full 100000 bytes still come
    // back.
    auto all = inflate(z, 10);
    ASSERT_TRUE(all.has_value());
    EXPECT_EQ(*all, raw);
    // The third argument is a real limit, and output beyond 5000 bytes is an error rather than a
    // shortened result.
    EXPECT_EQ(inflate(z, 10, 5000).error().kind, ErrorKind::InvalidZlibCompression);
    Bytes out(50, 0xEE);
    // inflate_into stops when the destination is full and reports success with the 50 bytes
    // written, unlike the limit above.
    EXPECT_EQ(inflate_into(z, out).value(), 50u);
    EXPECT_TRUE(std::equal(out.begin(), out.end(), raw.begin()));
    Bytes big(200000, 0xEE);
    // When the stream ends first, the return value is its real length, and the bytes behind it
    // keep their old 0xEE.
    EXPECT_EQ(inflate_into(z, big).value(), raw.size());
    EXPECT_EQ(big[raw.size()], 0xEE);
    // 78 9C is a valid zlib header. The FF after it announces a reserved deflate block type, so
    // the failure comes from the stream and not from its header.
    Bytes bad{0x78, 0x9C, 0xFF, 0xFF, 0xFF};
    auto err = inflate(bad, 10);
    ASSERT_FALSE(err.has_value());
    EXPECT_EQ(err.error().kind, ErrorKind::InvalidZlibCompression);
    // Only the prefix is compared, because the words after it are the detail of the particular
    // failure.
    EXPECT_TRUE(to_string(err.error()).starts_with("Invalid ZLIB compression: "));
}
