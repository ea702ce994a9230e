// BC1 and BC3 block decoding.

#include "render/block_compression.hpp"

#include <array>

namespace vindle::render {

namespace {

// Rounds up, so 5 texels need 2 blocks and 0 need none. Widening before adding 3 avoids a wrap
// near the 32-bit maximum.
uint64_t blocks_across(uint32_t n) { return (uint64_t(n) + 3) / 4; }

// The top bits are repeated in the low ones so that the full range is reached: a red of 31 becomes
// 248 | 7 = 255, and 16 becomes 128 | 4 = 132. Shifting alone would stop at 248.
std::array<uint8_t, 3> expand565(uint16_t c) {
    const uint8_t r = uint8_t((c >> 11) & 31), g = uint8_t((c >> 5) & 63), b = uint8_t(c & 31);
    return {uint8_t((r << 3) | (r >> 2)), uint8_t((g << 2) | (g >> 4)), uint8_t((b << 3) | (b >> 2))};
}

// The 16 texels of a colour block as RGBA. `four_always`: the order of the two
// end colours does not switch to three colours and transparent black (BC3).
std::array<std::array<uint8_t, 4>, 16> colour_block(const uint8_t* p, bool four_always) {
    const uint16_t c0 = uint16_t(p[0] | (p[1] << 8)), c1 = uint16_t(p[2] | (p[3] << 8));
    const uint32_t bits =
        uint32_t(p[4]) | (uint32_t(p[5]) << 8) | (uint32_t(p[6]) << 16) | (uint32_t(p[7]) << 24);
    const auto e0 = expand565(c0), e1 = expand565(c1);
    std::array<std::array<uint8_t, 4>, 4> palette{};
    palette[0] = {e0[0], e0[1], e0[2], 255};
    palette[1] = {e1[0], e1[1], e1[2], 255};
    // In BC1 the order of the end colours selects the mode. Equal colours take the second branch,
    // where index 3 is transparent black.
    if (four_always || c0 > c1) {
        for (int k = 0; k < 3; ++k) {
            // Adding 1 before dividing by 3 rounds to nearest: ends of 255 and 0 give 170 and 85.
            palette[2][k] = uint8_t((2 * e0[k] + e1[k] + 1) / 3);
            palette[3][k] = uint8_t((e0[k] + 2 * e1[k] + 1) / 3);
        }
        palette[2][3] = palette[3][3] = 255;
    } else {
        for (int k = 0; k < 3; ++k) palette[2][k] = uint8_t((e0[k] + e1[k] + 1) / 2);
        palette[2][3] = 255;
        palette[3] = {0, 0, 0, 0};
    }
    std::array<std::array<uint8_t, 4>, 16> out{};
    // Indices are two bits each, lowest first, row by row. A low byte of 0xE4 gives the first four
    // texels the entries 0, 1, 2 and 3.
    for (int i = 0; i < 16; ++i) out[size_t(i)] = palette[(bits >> (2 * i)) & 3];
    return out;
}

// The order of the two end values selects the table. 255 then 0 gives six steps between them, the
// first being (6 * 255 + 3) / 7 = 219. 0 then 255 gives four steps, the first being 257 / 5 = 51,
// plus fixed entries for 0 and 255.
std::array<uint8_t, 16> alpha_block(const uint8_t* p) {
    const uint32_t a0 = p[0], a1 = p[1];
    std::array<uint8_t, 8> a{uint8_t(a0), uint8_t(a1)};
    if (a0 > a1) {
        for (uint32_t i = 1; i < 7; ++i) a[i + 1] = uint8_t(((7 - i) * a0 + i * a1 + 3) / 7);
    } else {
        for (uint32_t i = 1; i < 5; ++i) a[i + 1] = uint8_t(((5 - i) * a0 + i * a1 + 2) / 5);
        a[6] = 0;
        a[7] = 255;
    }
    uint64_t bits = 0;
    // Six bytes hold sixteen 3-bit indices, 48 bits in all, so they are gathered into one 64-bit
    // value.
    for (int i = 0; i < 6; ++i) bits |= uint64_t(p[2 + i]) << (8 * i);
    std::array<uint8_t, 16> out{};
    for (int i = 0; i < 16; ++i) out[size_t(i)] = a[(bits >> (3 * i)) & 7];
    return out;
}

}  // namespace

uint64_t block_bytes(BlockFormat format, uint32_t width, uint32_t height) {
    return blocks_across(width) * blocks_across(height) * (format == BlockFormat::Bc1 ? 8 : 16);
}

std::optional<std::vector<uint8_t>> decode_blocks(BlockFormat format, std::span<const uint8_t> blocks,
                                                  uint32_t width, uint32_t height) {
    // This check is what lets the loops advance `p` without testing it. Surplus bytes are ignored.
    if (blocks.size() < block_bytes(format, width, height)) return std::nullopt;
    std::vector<uint8_t> out(size_t(width) * height * 4);
    const size_t stride = format == BlockFormat::Bc1 ? 8 : 16;
    const uint8_t* p = blocks.data();
    for (uint64_t by = 0; by < blocks_across(height); ++by) {
        for (uint64_t bx = 0; bx < blocks_across(width); ++bx, p += stride) {
            std::array<std::array<uint8_t, 4>, 16> texels;
            if (format == BlockFormat::Bc1) {
                texels = colour_block(p, false);
            } else {
                // A BC3 block stores 8 bytes of alpha before its 8 bytes of colour; the colour
                // part's alpha of 255 is overwritten below.
                texels = colour_block(p + 8, true);
                const auto alpha = alpha_block(p);
                for (size_t i = 0; i < 16; ++i) texels[i][3] = alpha[i];
            }
            for (uint32_t i = 0; i < 16; ++i) {
                const uint64_t x = bx * 4 + i % 4, y = by * 4 + i / 4;
                // Edge blocks are stored whole, so texels outside the picture are dropped. At
                // width 5 the second block supplies only column 4.
                if (x >= width || y >= height) continue;
                const auto& t = texels[i];
                uint8_t* o = out.data() + (y * width + x) * 4;
                o[0] = t[0];
                o[1] = t[1];
                o[2] = t[2];
                o[3] = t[3];
            }
        }
    }
    return out;
}

std::optional<AtfTexture> parse_atf(std::span<const uint8_t> file, std::string* error) {
    auto fail = [&](const char* why) -> std::optional<AtfTexture> {
        if (error) *error = why;
        return std::nullopt;
    };
    // Reads big-endian without a bounds check, so callers must test the size first. The bytes 1,
    // 2, 3 give 66051.
    auto be = [&](size_t at, int bytes) {
        uint32_t v = 0;
        for (int i = 0; i < bytes; ++i) v = (v << 8) | file[at + size_t(i)];
        return v;
    };
    if (file.size() < 3 || file[0] != 'A' || file[1] != 'T' || file[2] != 'F') return fail("not an ATF file");
    // In the short header byte 6 is the format byte. 0xFF there would mean format 127, which is
    // rejected below, so the marker cannot hide an acceptable short file.
    const bool later = file.size() > 6 && file[6] == 0xFF;
    const size_t header = later ? 12 : 6;
    const int length_bytes = later ? 4 : 3;
    if (file.size() < header + 4) return fail("the ATF header is cut short");
    const uint64_t length = be(later ? 8 : 3, length_bytes);
    // The check above ensures that this subtraction cannot wrap.
    if (length > file.size() - header) return fail("the ATF file is shorter than its length");
    AtfTexture out;
    const uint8_t f = file[header];
    // The top bit is the cube flag and the rest the format, so 0x83 is a cube texture of format 3.
    out.cube = (f & 0x80) != 0;
    out.format = f & 0x7F;
    switch (out.format) {
        case 0: out.kind = AtfTexture::Kind::Rgb; break;
        case 1: out.kind = AtfTexture::Kind::Rgba; break;
        case 2:
        case 3:
        case 12: out.kind = AtfTexture::Kind::Compressed; break;
        case 4:
        case 5:
        case 13: out.kind = AtfTexture::Kind::CompressedAlpha; break;
        default: return fail("the ATF format is unknown");
    }
    const uint8_t log_w = file[header + 1], log_h = file[header + 2];
    // Sizes are stored as powers of two; the limit also keeps the shifts below within range.
    if (log_w > 12 || log_h > 12) return fail("the ATF texture is over 4096 texels across");
    out.width = 1u << log_w;
    out.height = 1u << log_h;
    out.levels = file[header + 3];
    if (out.levels == 0) return fail("the ATF file has no levels");
    if (out.kind == AtfTexture::Kind::Compressed || out.kind == AtfTexture::Kind::CompressedAlpha) {
        const size_t at = header + 4;
        const uint64_t end = header + length;
        // `end` can lie before `at` when the declared length is tiny. Ruling that out first keeps
        // the unsigned subtraction below from wrapping.
        if (end < at + size_t(length_bytes)) return fail("the ATF level is cut short");
        const uint64_t n = be(at, length_bytes);
        if (n > end - at - size_t(length_bytes)) return fail("the ATF level is cut short");
        // Only the first length-prefixed block is taken, as a subspan of `file`.
        out.dxt = file.subspan(at + size_t(length_bytes), size_t(n));
    }
    return out;
}

}  // namespace vindle::render
