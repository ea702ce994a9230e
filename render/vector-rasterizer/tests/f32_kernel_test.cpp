// The high-precision kernel: against its numpy float32 model (bit for bit at
// the portable and SSE4.2 levels, within the fused multiply-add's last bit at
// AVX2), the shared operations' formulas, and the edge cases.

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <cstring>
#include <fstream>
#include <iterator>
#include <limits>
#include <string>
#include <vector>

#include "render/vector-rasterizer/f32_kernel.hpp"
#include "render/vector-rasterizer/kernels.hpp"

namespace vindle::tarnstrip_cpu {
namespace {

// One call of the kernel with the result the model expects. op is the code that run() switches on.
// src holds the source pixels for the buffer operations and the mask for operation 4; cov holds
// one byte a pixel.
struct Record {
    uint32_t op = 0;
    float colour[4]{};
    std::vector<float> dst, src, out;
    std::vector<uint8_t> cov;
};

// Reads the fixture in order: a 4-byte magic, the record count, then for each record its
// operation, three sizes, the colour and the four arrays. Values are copied as raw bytes, so the
// file must have the byte order of the machine.
std::vector<Record> model_records() {
    std::ifstream in(std::string(VINDLE_TEST_FIXTURES) + "/f32_kernel.bin", std::ios::binary);
    std::vector<char> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    size_t at = 0;
    auto take = [&](void* out, size_t n) {
        // Empty arrays occur, and the data() of an empty vector may be null, which memcpy must not
        // be given even for zero bytes.
        if (n == 0) return;
        // A file that cannot be opened leaves bytes empty, so it too ends here, on the first read.
        if (at + n > bytes.size()) throw std::runtime_error("short fixture");
        std::memcpy(out, bytes.data() + at, n);
        at += n;
    };
    char magic[4];
    take(magic, 4);
    // EXPECT rather than ASSERT, because ASSERT returns without a value and does not compile in a
    // function that returns one.
    EXPECT_EQ(std::string(magic, 4), "F32K");
    uint32_t count = 0;
    take(&count, 4);
    std::vector<Record> out(count);
    for (auto& r : out) {
        // n and ns count floats, so their arrays take four times as many bytes; nc counts bytes.
        uint32_t n, ns, nc;
        take(&r.op, 4);
        take(&n, 4);
        take(&ns, 4);
        take(&nc, 4);
        take(r.colour, 16);
        r.dst.resize(n);
        r.src.resize(ns);
        r.cov.resize(nc);
        r.out.resize(n);
        take(r.dst.data(), n * 4);
        take(r.src.data(), ns * 4);
        take(r.cov.data(), nc);
        take(r.out.data(), n * 4);
    }
    return out;
}

// A column of the row buffer is one pixel wide and four rows high, 4 * 4 channels = 16 floats. A
// buffer of 32 floats thus has width 2, and its rows start at bytes 0, 8, 16 and 24.
std::vector<uint8_t> packed(const std::vector<float>& buf) {
    // The row buffer as 4 rows of width buf.size() / 16.
    const uint16_t w = static_cast<uint16_t>(buf.size() / 16);
    std::vector<uint8_t> rows(size_t{w} * 16);
    uint8_t* r[4] = {rows.data(), rows.data() + 4 * w, rows.data() + 8 * w, rows.data() + 12 * w};
    pack_f32(r, 4, w, buf.data());
    return rows;
}

// Repeats a record's operation on a copy of its destination. A null coverage pointer means full
// coverage, unlike a slice of length 0. Operations 5 and 6 do not go through ops, so they run the
// same code at whatever level is asked for.
std::vector<float> run(const F32Ops& ops, const Record& r) {
    std::vector<float> d = r.dst;
    switch (r.op) {
        case 0: ops.composite_solid(d.data(), d.size(), r.colour, nullptr, 0); break;
        case 1: ops.composite_solid(d.data(), d.size(), r.colour, r.cov.data(), r.cov.size()); break;
        case 2: ops.composite_buffer(d.data(), d.size(), r.src.data(), r.src.size(), nullptr, 0); break;
        case 3:
            ops.composite_buffer(d.data(), d.size(), r.src.data(), r.src.size(), r.cov.data(), r.cov.size());
            break;
        case 4: ops.apply_mask(d.data(), d.size(), r.src.data(), r.src.size()); break;
        case 5:
        case 6: {
            Tint t;
            t.color = {r.colour[0], r.colour[1], r.colour[2], r.colour[3]};
            t.mode = r.op == 5 ? TintMode::Multiply : TintMode::AlphaMask;
            apply_tint_f32(d.data(), d.size(), t);
            break;
        }
    }
    return d;
}

TEST(F32Kernel, MatchesTheNumpyModelAtEveryLevel) {
    const auto records = model_records();
    ASSERT_EQ(records.size(), 28u);
    for (uint8_t level = LEVEL_SCALAR; level <= LEVEL_AVX2; ++level) {
        const F32Ops& ops = f32_ops(level);
        for (const auto& r : records) {
            const auto got = run(ops, r);
            // Looks at the level of the table received, not the one asked for, so the exact
            // comparison still applies if f32_ops hands back a lower level. Mask and tint must
            // match bit for bit even at AVX2.
            const bool fused = ops.level == LEVEL_AVX2 && r.op <= 3;
            if (!fused) {
                // memcmp is stricter than comparing floats: it tells 0 from -0 and accepts a NaN
                // with the same bits.
                ASSERT_EQ(std::memcmp(got.data(), r.out.data(), got.size() * 4), 0)
                    << "level " << int(ops.level) << " op " << r.op << " size " << r.dst.size();
                continue;
            }
            // One rounding fewer: the last bit may differ, the packed bytes by at most 1.
            for (size_t i = 0; i < got.size(); ++i)
                EXPECT_NEAR(got[i], r.out[i], 4e-7f * std::max(1.0f, std::abs(r.out[i])));
            const auto a = packed(got), b = packed(r.out);
            for (size_t i = 0; i < a.size(); ++i) ASSERT_LE(std::abs(int(a[i]) - int(b[i])), 1) << i;
        }
    }
}

TEST(F32Kernel, LengthsAreWholeColumnsAndShortestInputsWin) {
    for (uint8_t level = LEVEL_SCALAR; level <= LEVEL_AVX2; ++level) {
        const F32Ops& ops = f32_ops(level);
        const float red[4] = {1, 0, 0, 1};
        std::vector<float> buf(40, 0.25f);  // 2.5 columns: only 2 are touched
        ops.copy_solid(buf.data(), buf.size(), red);
        // Float 31 is the alpha of the last pixel in the second column, and float 32 starts the
        // half column that must stay as it was.
        EXPECT_EQ(buf[31], 1.0f);
        EXPECT_EQ(buf[32], 0.25f);
        // One column of coverage limits a two-column destination; an empty slice changes nothing.
        std::vector<float> dst(32, 0.0f);
        // One byte for each of the column's four pixels from top to bottom, so cov[1] governs
        // floats 4 to 7.
        const uint8_t cov[4] = {255, 0, 128, 255};
        ops.composite_solid(dst.data(), dst.size(), red, cov, 4);
        EXPECT_EQ(dst[0], 1.0f);   // 255: the unweighted result
        EXPECT_EQ(dst[4], 0.0f);   // 0: unchanged
        EXPECT_EQ(dst[16], 0.0f);  // beyond the coverage
        std::vector<float> same(32, 0.5f);
        // The pointer is valid but the length is 0: this covers no columns, whereas a null pointer
        // would cover them all.
        ops.composite_solid(same.data(), same.size(), red, cov, 0);
        EXPECT_EQ(same, std::vector<float>(32, 0.5f));
    }
}

// composite_solid_over is copy_solid of the pixel below, then composite_solid,
// without reading the destination: the same floats, bit for bit, at every level
// (lengths of a column or of many, with and without coverage, a short slice of
// coverage limiting the columns written), and nothing written past the columns.
TEST(F32Kernel, CompositeOverAPixelIsCopyThenComposite) {
    const float below[][4] = {
        {0.2f, 0.4f, 0.6f, 0.8f}, {0, 0, 0, 0}, {1, 1, 1, 1}, {0.3f, 0.1f, 0.05f, 0.31f}};
    const float colours[][4] = {
        {0.5f, 0.25f, 0.0f, 0.5f}, {0.7f, 0.7f, 0.7f, 0.7f}, {0.01f, 0.9f, 0.3f, 0.93f}};
    std::vector<uint8_t> cov(4 * 21);
    // The cast keeps the low eight bits, which scatters the values. Bytes 5 and 6 are then set to
    // 0 and 255, so the two extremes sit side by side in one column.
    for (size_t i = 0; i < cov.size(); ++i) cov[i] = static_cast<uint8_t>(i * 53 + (i % 3 == 0 ? 255 : 0));
    cov[5] = 0;
    cov[6] = 255;
    // NaN fills one column past the end. NaN never compares equal to itself, which is why the
    // buffers are compared with memcmp further down.
    const float canary = std::numeric_limits<float>::quiet_NaN();
    for (uint8_t level = LEVEL_SCALAR; level <= LEVEL_AVX2; ++level) {
        const F32Ops& ops = f32_ops(level);
        for (const auto& u : below)
            for (const auto& c : colours)
                for (const size_t cols : {1u, 2u, 3u, 8u, 21u})
                    for (const size_t cov_cols : {size_t{0}, cols, cols > 1 ? cols - 1 : cols}) {
                        const uint8_t* k = cov_cols == 0 ? nullptr : cov.data();
                        std::vector<float> want(16 * cols + 16, canary), got(16 * cols + 16, canary);
                        ops.copy_solid(want.data(), 16 * cols, u);
                        ops.composite_solid(want.data(), 16 * cols, c, k, 4 * cov_cols);
                        // The columns past the coverage keep whatever they held.
                        for (size_t i = 16 * (k ? cov_cols : cols); i < 16 * cols; ++i) got[i] = want[i];
                        ops.composite_solid_over(got.data(), 16 * cols, u, c, k, 4 * cov_cols);
                        ASSERT_EQ(std::memcmp(got.data(), want.data(), 4 * got.size()), 0)
                            << "level " << int(ops.level) << ", " << cols << " columns, coverage of "
                            << cov_cols;
                    }
    }
}

// fa and fb are the weights of source and destination, worked out for alphas of 0.5 and 0.8, so 1
// - 0.5 = 0.5 and 1 - 0.8 = 0.2 recur. Operator 3 has weights 1 and 0.5, which gives 0.5 + 0.2 *
// 0.5 = 0.6 in the first channel.
TEST(F32Kernel, ComposeOperatorsAndBlend) {
    const float s[4] = {0.5f, 0.25f, 0.0f, 0.5f}, d[4] = {0.2f, 0.4f, 0.6f, 0.8f};
    struct Case {
        uint8_t op;
        float fa, fb;
    } cases[] = {{0, 0, 0},    {1, 1, 0},       {2, 0, 1},        {3, 1, 0.5f},
                 {4, 0.2f, 1}, {5, 0.8f, 0},    {6, 0, 0.5f},     {7, 0.2f, 0},
                 {8, 0, 0.5f}, {9, 0.8f, 0.5f}, {10, 0.2f, 0.5f}, {11, 0.2f, 0.5f}};
    for (const auto& c : cases) {
        float out[4];
        compose_f32(s, d, c.op, out);
        for (int k = 0; k < 4; ++k) EXPECT_FLOAT_EQ(out[k], s[k] * c.fa + d[k] * c.fb) << int(c.op);
    }
    // Plus of two opaque whites is exactly 1.
    const float white[4] = {1, 1, 1, 1};
    float plus[4];
    compose_f32(white, white, 12, plus);
    for (float v : plus) EXPECT_EQ(v, 1.0f);
    // Coverage 0 leaves the destination under every operator; 255 the unweighted result.
    for (uint8_t op = 0; op <= 13; ++op) {
        std::vector<float> col(16), src(16);
        for (int i = 0; i < 16; ++i) {
            col[i] = d[i % 4];
            src[i] = s[i % 4];
        }
        // Only the first two pixels are checked below: pixel 0 has coverage 0 and pixel 1 has 255.
        const uint8_t cov[4] = {0, 255, 0, 255};
        blend_f32(col.data(), 16, 0, 0, src.data(), 16, true, BlendMode{op, 0}, cov, 4, nullptr);
        float expect[4];
        compose_f32(s, d, op, expect);
        for (int k = 0; k < 4; ++k) {
            EXPECT_EQ(col[k], d[k]) << int(op);
            EXPECT_FLOAT_EQ(col[4 + k], expect[k]) << int(op);
        }
    }
    // Coverage 128 with mask 128: floor(16384 / 255) = 64. A mask narrower
    // than the span gives full coverage beyond it.
    Mask mask{1, 4, {128, 128, 128, 128}};
    // The destination has two columns and the source one. The true flag in the call makes that
    // column serve for both, which is why col[16] is painted as well.
    std::vector<float> col(32, 0.0f), src(16);
    for (int i = 0; i < 16; ++i) src[i] = white[i % 4];
    const uint8_t cov[8] = {128, 128, 128, 128, 128, 128, 128, 128};
    blend_f32(col.data(), 32, 0, 0, src.data(), 16, true, BlendMode{1, 0}, cov, 8, &mask);
    EXPECT_FLOAT_EQ(col[0], 64 * COVERAGE_SCALE);
    EXPECT_FLOAT_EQ(col[16], 128 * COVERAGE_SCALE);
    // Mix of a transparent source gives transparency, which Copy then writes.
    std::vector<float> target(16, 0.7f), clear(16, 0.0f);
    blend_f32(target.data(), 16, 0, 0, clear.data(), 16, false, BlendMode{1, 1}, nullptr, 0, nullptr);
    EXPECT_EQ(target, std::vector<float>(16, 0.0f));
}

TEST(F32Kernel, TintPackAndUnpack) {
    // Tinting a transparent pixel must leave it transparent, whatever the tint colour.
    std::vector<float> px(16, 0.0f);
    apply_tint_f32(px.data(), 16, Tint{Color{1, 0.5f, 0.25f, 1}, TintMode::AlphaMask});
    EXPECT_EQ(px, std::vector<float>(16, 0.0f));
    // unpack then pack returns every byte; pack rounds half up and clamps.
    std::vector<uint8_t> rows(4 * 64 * 4);
    // 7 shares no factor with 256, so the 1024 bytes run through each byte value four times, and
    // the round trip below tests them all.
    for (size_t i = 0; i < rows.size(); ++i) rows[i] = static_cast<uint8_t>(i * 7);
    const uint8_t* in[4] = {rows.data(), rows.data() + 256, rows.data() + 512, rows.data() + 768};
    std::vector<float> buf(64 * 16);
    unpack_f32(in, 4, 64, buf.data());
    // Column 1, row 2, alpha: in the bytes that is row 2 at offset 512, then pixel 1 at 4, then
    // channel 3.
    EXPECT_EQ(buf[16 * 1 + 4 * 2 + 3], static_cast<float>(rows[512 + 7]) / 255.0f);
    std::vector<uint8_t> back(rows.size());
    uint8_t* out[4] = {back.data(), back.data() + 256, back.data() + 512, back.data() + 768};
    pack_f32(out, 4, 64, buf.data());
    EXPECT_EQ(back, rows);
    // 0.5 * 255 = 127.5 shows the rounding, -0.1 and 1.2 the clamping at both ends, and NaN must
    // become 0.
    const float vals[16] = {0.5f, -0.1f, 1.2f, std::nanf(""), 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0};
    uint8_t one[16]{};
    uint8_t* o1[4] = {one, one + 4, one + 8, one + 12};
    pack_f32(o1, 1, 1, vals);
    EXPECT_EQ(one[0], 128);
    EXPECT_EQ(one[1], 0);
    EXPECT_EQ(one[2], 255);
    EXPECT_EQ(one[3], 0);
}

// The SIMD levels pack and unpack the bytes and floats of the portable level,
// with tails of columns and strip rows cut by the target's bottom edge.
TEST(F32Kernel, PackAndUnpackAgreeAtEveryLevel) {
    // Values around the clamping and rounding limits: 0.0019 * 255 = 0.48 packs to 0, and 0.002 *
    // 255 = 0.51 packs to 1.
    const float odd[] = {0.5f,
                         -0.1f,
                         1.2f,
                         std::nanf(""),
                         -0.0f,
                         1e9f,
                         -1e9f,
                         0.998f,
                         0.0019f,
                         0.002f,
                         std::numeric_limits<float>::infinity(),
                         -std::numeric_limits<float>::infinity()};
    for (const uint16_t width : {1, 3, 4, 7, 9, 64}) {
        std::vector<float> buf(size_t{width} * 16);
        // Every fifth float comes from odd. As 5 and its 12 entries share no factor, a width of 4
        // or more meets them all, in changing channels. The rest run from -0.03 to about 1.04,
        // slightly past both ends.
        for (size_t i = 0; i < buf.size(); ++i)
            buf[i] =
                i % 5 == 0 ? odd[i % std::size(odd)] : static_cast<float>((i * 37) % 300) / 280.0f - 0.03f;
        std::vector<uint8_t> bytes(size_t{width} * 16);
        for (size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<uint8_t>(i * 53 + 11);
        for (int nrows = 1; nrows <= 4; ++nrows) {
            auto rows_of = [&](std::vector<uint8_t>& v) {
                std::array<uint8_t*, 4> r{};
                for (int k = 0; k < 4; ++k) r[size_t(k)] = v.data() + size_t(k) * width * 4;
                return r;
            };
            // The filler shows what was written: with fewer than 4 rows, a level that touches the
            // bytes of a row below the cut differs from want. The -7 in the float buffers does the
            // same for unpacking.
            std::vector<uint8_t> want(bytes.size(), 0xAB);
            auto wr = rows_of(want);
            pack_f32(wr.data(), nrows, width, buf.data());
            std::vector<float> want_f(buf.size(), -7.0f);
            auto br = rows_of(bytes);
            const uint8_t* in[4] = {br[0], br[1], br[2], br[3]};
            unpack_f32(in, nrows, width, want_f.data());
            for (uint8_t level = LEVEL_SCALAR; level <= LEVEL_AVX2; ++level) {
                const F32Ops& ops = f32_ops(level);
                std::vector<uint8_t> got(bytes.size(), 0xAB);
                auto gr = rows_of(got);
                ops.pack(gr.data(), nrows, width, buf.data());
                EXPECT_EQ(got, want) << "level " << int(ops.level) << " width " << width << " rows " << nrows;
                std::vector<float> got_f(buf.size(), -7.0f);
                ops.unpack(in, nrows, width, got_f.data());
                EXPECT_EQ(std::memcmp(got_f.data(), want_f.data(), got_f.size() * 4), 0)
                    << "level " << int(ops.level) << " width " << width << " rows " << nrows;
            }
        }
    }
}

}  // namespace
}  // namespace vindle::tarnstrip_cpu

// pixman's float compositing (PIXMAN_rgba_float, premultiplied) as the oracle
// of the compose operators and the mix modes (mixed, then composed source-over).
#include <pixman.h>

namespace vindle::tarnstrip_cpu {
namespace {

TEST(F32Kernel, BlendMatchesPixmanFloatCompositing) {
    constexpr int N = 64;
    std::vector<float> src(N * 4), dst(N * 4);
    uint32_t seed = 7;
    // Its own generator gives the same pixels on each run. The top 24 bits of the state fit a
    // float exactly, so the result is at least 0 and below 1.
    auto rnd = [&] {
        seed = seed * 1664525u + 1013904223u;
        return float(seed >> 8) / float(1u << 24);
    };
    for (int i = 0; i < N; ++i) {
        // Fully opaque and fully transparent pixels are mixed in on purpose, as several mix modes
        // divide by alpha or by a colour. Pixel 15 is opaque in both buffers, pixel 7 has a
        // transparent source.
        const float sa = (i % 5 == 0) ? 1.0f : (i % 7 == 0 ? 0.0f : rnd());
        const float da = (i % 3 == 0) ? 1.0f : (i % 11 == 0 ? 0.0f : rnd());
        for (int c = 0; c < 3; ++c) {
            // Scaling by alpha keeps the colours premultiplied: no channel exceeds its alpha.
            src[4 * i + c] = rnd() * sa;
            dst[4 * i + c] = rnd() * da;
        }
        src[4 * i + 3] = sa;
        dst[4 * i + 3] = da;
    }
    // The position in the table is the compose number passed in BlendMode, so the order must
    // follow that numbering.
    const pixman_op_t compose_ops[13] = {PIXMAN_OP_CLEAR,      PIXMAN_OP_SRC,          PIXMAN_OP_DST,
                                         PIXMAN_OP_OVER,       PIXMAN_OP_OVER_REVERSE, PIXMAN_OP_IN,
                                         PIXMAN_OP_IN_REVERSE, PIXMAN_OP_OUT,          PIXMAN_OP_OUT_REVERSE,
                                         PIXMAN_OP_ATOP,       PIXMAN_OP_ATOP_REVERSE, PIXMAN_OP_XOR,
                                         PIXMAN_OP_ADD};
    // Indexed by the mix number. Entry 0 keeps the numbering aligned and is not used, as the mix
    // loop starts at 1.
    const pixman_op_t mix_ops[16] = {
        PIXMAN_OP_OVER,       PIXMAN_OP_MULTIPLY,       PIXMAN_OP_SCREEN,      PIXMAN_OP_OVERLAY,
        PIXMAN_OP_DARKEN,     PIXMAN_OP_LIGHTEN,        PIXMAN_OP_COLOR_DODGE, PIXMAN_OP_COLOR_BURN,
        PIXMAN_OP_HARD_LIGHT, PIXMAN_OP_SOFT_LIGHT,     PIXMAN_OP_DIFFERENCE,  PIXMAN_OP_EXCLUSION,
        PIXMAN_OP_HSL_HUE,    PIXMAN_OP_HSL_SATURATION, PIXMAN_OP_HSL_COLOR,   PIXMAN_OP_HSL_LUMINOSITY};
    // blend_f32 sees the 256 floats as 16 columns of 4 pixels, pixman as one row of 64. Without
    // coverage or mask a pixel's result does not depend on its position, so the two can be
    // compared float by float. A failed ASSERT leaves just this lambda, and the loops go on to the
    // next mode.
    auto check = [&](BlendMode mode, pixman_op_t op, const char* what) {
        std::vector<float> ours = dst;
        blend_f32(ours.data(), ours.size(), 0, 0, src.data(), src.size(), false, mode, nullptr, 0, nullptr);
        // pixman composites in place and takes pointers that are not const, so it works on copies.
        // They belong to the vectors and must outlive the images; releasing an image does not free
        // them.
        std::vector<float> ref = dst, s = src;
        pixman_image_t* si =
            pixman_image_create_bits(PIXMAN_rgba_float, N, 1, reinterpret_cast<uint32_t*>(s.data()), N * 16);
        pixman_image_t* di = pixman_image_create_bits(PIXMAN_rgba_float, N, 1,
                                                      reinterpret_cast<uint32_t*>(ref.data()), N * 16);
        pixman_image_composite32(op, si, nullptr, di, 0, 0, 0, 0, 0, 0, N, 1);
        pixman_image_unref(si);
        pixman_image_unref(di);
        for (size_t i = 0; i < ours.size(); ++i)
            ASSERT_NEAR(ours[i], ref[i], 2e-5f)
                << what << " compose " << int(mode.compose) << " mix " << int(mode.mix) << " at " << i;
    };
    for (uint8_t c = 0; c < 13; ++c) check(BlendMode{c, 0}, compose_ops[c], "compose");
    // Compose 3 is source-over, which pixman's blend operators include in their result.
    for (uint8_t m = 1; m < 16; ++m) check(BlendMode{3, m}, mix_ops[m], "mix");
}

}  // namespace
}  // namespace vindle::tarnstrip_cpu
