// BC1 and BC3 blocks decoded on the CPU: both colour modes of BC1, BC3's
// colour block always of four colours, both alpha modes, partial edge blocks
// and short input.

#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <vector>

#include "render/block_compression.hpp"

namespace {

using namespace vindle::render;
using Texel = std::array<uint8_t, 4>;

Texel at(const std::vector<uint8_t>& px, uint32_t width, uint32_t x, uint32_t y) {
    const uint8_t* p = px.data() + (size_t(y) * width + x) * 4;
    return {p[0], p[1], p[2], p[3]};
}

// Pure red (0xF800) and pure blue (0x001F) as the end colours, with texels
// 0, 1, 2, 3 of the first row taking indices 0, 1, 2, 3 (0b11100100).
constexpr uint8_t RED_LO = 0x00, RED_HI = 0xF8, BLUE_LO = 0x1F, BLUE_HI = 0x00;

TEST(BlockCompression, Bc1ColourModes) {
    struct Case {
        const char* name;
        std::array<uint8_t, 8> block;
        std::array<Texel, 4> first_row;
    };
    const Case cases[] = {
        {"red over blue: four colours, thirds between them",
         {RED_LO, RED_HI, BLUE_LO, BLUE_HI, 0xE4, 0, 0, 0},
         {Texel{255, 0, 0, 255}, Texel{0, 0, 255, 255}, Texel{170, 0, 85, 255}, Texel{85, 0, 170, 255}}},
        {"blue under red: three colours and transparent black",
         {BLUE_LO, BLUE_HI, RED_LO, RED_HI, 0xE4, 0, 0, 0},
         {Texel{0, 0, 255, 255}, Texel{255, 0, 0, 255}, Texel{128, 0, 128, 255}, Texel{0, 0, 0, 0}}},
        {"equal colours: three-colour mode",
         {0xE0, 0x07, 0xE0, 0x07, 0xE4, 0, 0, 0},  // pure green 0x07E0
         {Texel{0, 255, 0, 255}, Texel{0, 255, 0, 255}, Texel{0, 255, 0, 255}, Texel{0, 0, 0, 0}}},
    };
    for (const auto& c : cases) {
        auto px = decode_blocks(BlockFormat::Bc1, c.block, 4, 4);
        ASSERT_TRUE(px) << c.name;
        for (uint32_t x = 0; x < 4; ++x)
            EXPECT_EQ(at(*px, 4, x, 0), c.first_row[x]) << c.name << " texel " << x;
        // The other rows have index 0: the first end colour.
        EXPECT_EQ(at(*px, 4, 2, 3), c.first_row[0]) << c.name;
    }
}

TEST(BlockCompression, Bc3AlphaModesAndFourColoursAlways) {
    // Alpha indices of the first row 0..3 and of the second 4..7 (3 bits each,
    // little-endian): 0b111'110'101'100'011'010'001'000 in 24 bits.
    const uint8_t alpha_bits[6] = {0x88, 0xC6, 0xFA, 0, 0, 0};
    struct Case {
        const char* name;
        uint8_t a0, a1;
        std::array<uint8_t, 8> alphas;  // of indices 0..7
    };
    const Case cases[] = {
        {"a0 > a1: eight steps", 255, 0, {255, 0, 219, 182, 146, 109, 73, 36}},
        {"a0 <= a1: six steps, then 0 and 255", 0, 255, {0, 255, 51, 102, 153, 204, 0, 255}},
    };
    for (const auto& c : cases) {
        std::vector<uint8_t> block = {c.a0, c.a1};
        block.insert(block.end(), alpha_bits, alpha_bits + 6);
        // Blue under red, which BC1 would read as three colours.
        block.insert(block.end(), {BLUE_LO, BLUE_HI, RED_LO, RED_HI, 0xE4, 0, 0, 0});
        auto px = decode_blocks(BlockFormat::Bc3, block, 4, 4);
        ASSERT_TRUE(px) << c.name;
        for (uint32_t i = 0; i < 8; ++i)
            EXPECT_EQ(at(*px, 4, i % 4, i / 4)[3], c.alphas[i]) << c.name << " " << i;
        EXPECT_EQ(at(*px, 4, 3, 0), (Texel{170, 0, 85, c.alphas[3]})) << c.name << ": a third of the way";
    }
}

TEST(BlockCompression, EdgeBlocksAndShortInput) {
    // A 5 x 3 image needs 2 x 1 blocks; texels outside the image are not written.
    EXPECT_EQ(block_bytes(BlockFormat::Bc1, 5, 3), 16u);
    EXPECT_EQ(block_bytes(BlockFormat::Bc3, 5, 3), 32u);
    EXPECT_EQ(block_bytes(BlockFormat::Bc3, 1, 1), 16u);
    std::vector<uint8_t> two = {RED_LO,  RED_HI,  RED_LO,  RED_HI,  0, 0, 0, 0,
                                BLUE_LO, BLUE_HI, BLUE_LO, BLUE_HI, 0, 0, 0, 0};
    auto px = decode_blocks(BlockFormat::Bc1, two, 5, 3);
    ASSERT_TRUE(px);
    ASSERT_EQ(px->size(), 5u * 3 * 4);
    EXPECT_EQ(at(*px, 5, 3, 2), (Texel{255, 0, 0, 255}));
    EXPECT_EQ(at(*px, 5, 4, 2), (Texel{0, 0, 255, 255})) << "the second block's first column";
    two.pop_back();
    EXPECT_FALSE(decode_blocks(BlockFormat::Bc1, two, 5, 3)) << "one byte short";
    EXPECT_FALSE(decode_blocks(BlockFormat::Bc3, std::vector<uint8_t>(16), 8, 4));
}

}  // namespace

namespace {

// An ATF file of one level: the later layout (0xFF, version, 32-bit lengths)
// or the first one (24-bit lengths).
std::vector<uint8_t> atf(bool later, uint8_t format, uint8_t log_w, uint8_t log_h, std::vector<uint8_t> dxt,
                         std::vector<uint8_t> rest = {}) {
    std::vector<uint8_t> body = {format, log_w, log_h, 1};
    const uint32_t n = uint32_t(dxt.size());
    if (later) body.push_back(uint8_t(n >> 24));
    body.insert(body.end(), {uint8_t(n >> 16), uint8_t(n >> 8), uint8_t(n)});
    body.insert(body.end(), dxt.begin(), dxt.end());
    body.insert(body.end(), rest.begin(), rest.end());
    const uint32_t len = uint32_t(body.size());
    std::vector<uint8_t> out = {'A', 'T', 'F'};
    if (later)
        out.insert(out.end(), {0, 0, 0, 0xFF, 3, uint8_t(len >> 24), uint8_t(len >> 16), uint8_t(len >> 8),
                               uint8_t(len)});
    else
        out.insert(out.end(), {uint8_t(len >> 16), uint8_t(len >> 8), uint8_t(len)});
    out.insert(out.end(), body.begin(), body.end());
    return out;
}

TEST(Atf, HeadersAndTheFirstLevel) {
    const std::vector<uint8_t> dxt5(32, 7), dxt1(8, 9);
    // The other platforms' forms after the DXT one are not read.
    auto later = atf(true, 0x05, 3, 2, dxt5, {0, 0, 0, 4, 1, 2, 3, 4});
    auto t = parse_atf(later);
    ASSERT_TRUE(t);
    EXPECT_EQ(t->kind, AtfTexture::Kind::CompressedAlpha);
    EXPECT_EQ(t->width, 8u);
    EXPECT_EQ(t->height, 4u);
    EXPECT_FALSE(t->cube);
    EXPECT_EQ(std::vector<uint8_t>(t->dxt.begin(), t->dxt.end()), dxt5);
    auto first = atf(false, 0x82, 2, 2, dxt1);
    t = parse_atf(first);
    ASSERT_TRUE(t);
    EXPECT_EQ(t->kind, AtfTexture::Kind::Compressed);
    EXPECT_TRUE(t->cube);
    EXPECT_EQ(t->width, 4u);
    EXPECT_EQ(std::vector<uint8_t>(t->dxt.begin(), t->dxt.end()), dxt1);
    t = parse_atf(atf(true, 0x01, 1, 1, {}));
    ASSERT_TRUE(t);
    EXPECT_EQ(t->kind, AtfTexture::Kind::Rgba);
    EXPECT_TRUE(t->dxt.empty());
}

TEST(Atf, MalformedFilesAreRefused) {
    auto good = atf(true, 0x04, 2, 2, std::vector<uint8_t>(16));
    auto bad_level = good;
    bad_level[19] = 17;  // one byte more than the file holds
    auto long_length = good;
    long_length[11] += 1;
    auto unknown = good;
    unknown[12] = 0x09;
    auto huge = good;
    huge[13] = 13;
    auto no_levels = good;
    no_levels[15] = 0;
    const std::pair<const char*, std::vector<uint8_t>> cases[] = {
        {"not an ATF file", {'A', 'T', 'G', 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}},
        {"the ATF header is cut short", std::vector<uint8_t>(good.begin(), good.begin() + 14)},
        {"the ATF file is shorter than its length", long_length},
        {"the ATF format is unknown", unknown},
        {"the ATF texture is over 4096 texels across", huge},
        {"the ATF file has no levels", no_levels},
        {"the ATF level is cut short", bad_level},
    };
    for (const auto& [why, file] : cases) {
        std::string error;
        EXPECT_FALSE(parse_atf(file, &error)) << why;
        EXPECT_EQ(error, why);
    }
}

}  // namespace
