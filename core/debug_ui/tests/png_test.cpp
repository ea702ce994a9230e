// The PNG writer against independent readers: python3-pil decodes the written
// file back to the exact straight-alpha pixels, and ImageMagick's `compare`
// finds no pixel apart from PIL's own file of the same pixels.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "core/bitmap/bitmap_data.hpp"
#include "core/debug_ui/png.hpp"
#include "core/debug_ui/tests/test_files.hpp"

namespace vindle::debug_ui {
namespace {

using test_files::read_file;
using test_files::run_command;
using test_files::TempDir;
using test_files::write_file;

namespace fs = std::filesystem;
using Bytes = std::vector<uint8_t>;

// Many channel values, with alpha 0, 1, 128 and 255 among them, so a writer
// that premultiplies, swaps channels or drops alpha cannot pass.
Bytes pattern(uint32_t w, uint32_t h) {
    Bytes px(size_t(w) * h * 4);
    for (size_t i = 0; i < px.size(); ++i) px[i] = uint8_t(i * 37 + i / 7);
    const uint8_t alphas[] = {0, 1, 128, 255};
    for (size_t k = 0; k < 4 && k * 4 + 3 < px.size(); ++k) px[k * 4 + 3] = alphas[k];
    return px;
}

// PIL's reading of a PNG: "mode width height" then the raw RGBA bytes.
struct PilView {
    std::string header;
    Bytes rgba;
};

PilView pil_read(const fs::path& png, const fs::path& raw_out) {
    const std::string header = run_command(
        "/usr/bin/python3 -c \"import sys; from PIL import Image; im = Image.open(sys.argv[1]); "
        "open(sys.argv[2], 'wb').write(im.tobytes()); print(im.mode, im.size[0], im.size[1])\" " +
        png.string() + " " + raw_out.string() + " 2>&1");
    return PilView{header, read_file(raw_out)};
}

TEST(PngWriter, PilReadsBackTheExactStraightAlphaPixels) {
    struct Case {
        uint32_t w, h;
        size_t stride;
    };
    // A single pixel, a wide row, a tall column and rows with padding between them.
    for (const Case c : {Case{1, 1, 0}, Case{37, 3, 0}, Case{2, 29, 0}, Case{5, 4, 5 * 4 + 12}}) {
        SCOPED_TRACE(testing::Message() << c.w << "x" << c.h << " stride " << c.stride);
        TempDir dir;
        const size_t stride = c.stride == 0 ? size_t(c.w) * 4 : c.stride;
        Bytes padded = pattern(uint32_t(stride / 4), c.h);
        padded.resize(stride * c.h);
        auto written = write_png_file(dir.path / "out.png", PngPixels{c.w, c.h, padded, c.stride});
        ASSERT_TRUE(written) << written.error();
        Bytes tight;
        for (uint32_t y = 0; y < c.h; ++y)
            tight.insert(tight.end(), padded.begin() + ptrdiff_t(y * stride),
                         padded.begin() + ptrdiff_t(y * stride + size_t(c.w) * 4));
        const PilView view = pil_read(dir.path / "out.png", dir.path / "out.raw");
        EXPECT_EQ(view.header, "RGBA " + std::to_string(c.w) + " " + std::to_string(c.h) + "\n");
        EXPECT_EQ(view.rgba, tight);
    }
}

TEST(PngWriter, CompareFindsNoPixelApartFromPilsOwnFile) {
    TempDir dir;
    const Bytes px = pattern(16, 9);
    write_file(dir.path / "px.raw", px);
    run_command(
        "/usr/bin/python3 -c \"import sys; from PIL import Image; "
        "Image.frombytes('RGBA', (16, 9), open(sys.argv[1], 'rb').read()).save(sys.argv[2])\" " +
        (dir.path / "px.raw").string() + " " + (dir.path / "pil.png").string());
    ASSERT_TRUE(fs::exists(dir.path / "pil.png"));
    auto bytes = encode_png(PngPixels{16, 9, px});
    ASSERT_TRUE(bytes) << bytes.error();
    write_file(dir.path / "ours.png", *bytes);
    // AE counts the pixels that differ at all (no fuzz); it prints to stderr.
    const std::string ae = run_command("compare -metric AE " + (dir.path / "ours.png").string() + " " +
                                       (dir.path / "pil.png").string() + " null: 2>&1");
    EXPECT_EQ(ae, "0");
}

TEST(PngWriter, BadInputIsAnErrorNotAFile) {
    const Bytes px = pattern(4, 4);
    struct Case {
        const char* what;
        PngPixels pixels;
        const char* error;
    };
    const Case cases[] = {
        {"no width", PngPixels{0, 4, px}, "the image is empty"},
        {"no height", PngPixels{4, 0, px}, "the image is empty"},
        {"a row short", PngPixels{4, 5, px}, "64 bytes are too few for a 4x5 image"},
        {"stride under a row", PngPixels{4, 4, px, 12}, "a row of 12 bytes is shorter than 4 pixels"},
        {"side over PNG's limit", PngPixels{0x80000000u, 1, px}, "2147483648x1 is too large for a PNG"},
        {"stride past the pixels", PngPixels{2, 4, px, 20}, "64 bytes are too few for a 2x4 image"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        TempDir dir;
        auto r = write_png_file(dir.path / "x.png", c.pixels);
        ASSERT_FALSE(r);
        EXPECT_EQ(r.error(), c.error);
        EXPECT_FALSE(fs::exists(dir.path / "x.png"));
    }
    // The last row needs only its own pixels: 2 pixels a row, stride 20, 3 rows = 48 bytes.
    EXPECT_TRUE(encode_png(PngPixels{2, 3, std::span(px).first(48), 20}));
}

TEST(PngWriter, AnUnwritablePathSaysWhy) {
    TempDir dir;
    const Bytes px = pattern(2, 2);
    auto r = write_png_file(dir.path / "missing" / "x.png", PngPixels{2, 2, px});
    ASSERT_FALSE(r);
    EXPECT_NE(r.error().find("No such file or directory"), std::string::npos) << r.error();
}

TEST(PngWriter, UnpremultiplyGivesBackTheStraightColourAtEveryAlpha) {
    // Full red, half green and no blue stored under each alpha come back
    // within the level that storing under alpha (and truncating) can lose.
    for (uint32_t a = 1; a <= 255; ++a) {
        const Bytes stored{bitmap::premultiply_channel(255, a), bitmap::premultiply_channel(128, a), 0,
                           uint8_t(a)};
        const Bytes back = unpremultiply_rgba(stored);
        EXPECT_GE(back[0], 254) << "alpha " << a;
        if (a >= 64) {
            EXPECT_NEAR(back[1], 128, 2) << "alpha " << a;
        }
        EXPECT_EQ(back[2], 0) << "alpha " << a;
        EXPECT_EQ(back[3], a);
    }
    struct Case {
        Bytes in, out;
    };
    const Case cases[] = {
        {{10, 20, 30, 255}, {10, 20, 30, 255}},
        {{0, 0, 0, 0}, {0, 0, 0, 0}},
        {{200, 0, 0, 100}, {255, 0, 0, 100}},  // over-bright input clamps
        {{1, 2, 3}, {1, 2, 3}},                // a partial pixel is left alone
    };
    for (const Case& c : cases) EXPECT_EQ(unpremultiply_rgba(c.in), c.out);
}

}  // namespace
}  // namespace vindle::debug_ui
