// The 8-bit kernels: every compose operator and mix mode against pixman's
// operators on random pixels, and every SIMD level against the scalar one.

#include <gtest/gtest.h>
#include <pixman.h>

#include <cstring>
#include <random>

#include "render/vector-rasterizer/kernels.hpp"

namespace vindle::tarnstrip_cpu {
namespace {

// Builds premultiplied test pixels: each colour byte is drawn from 0 to alpha inclusive. With
// extremes set, every seventh pixel is forced, alternating alpha 0 (pixel 0, 14, ...) and 255
// (pixel 7, 21, ...), because plain random alpha would seldom hit these two ends of the range.
std::vector<uint8_t> random_premul(size_t pixels, std::mt19937& rng, bool extremes = true) {
    std::vector<uint8_t> v(pixels * 4);
    for (size_t i = 0; i < pixels; ++i) {
        uint32_t a = rng() % 256;
        if (extremes && i % 7 == 0) a = (i / 7) % 2 ? 255 : 0;
        // The modulus is a + 1 so that a colour may equal its alpha. A larger colour would break
        // the premultiplied form that both pixman and the kernels are fed here.
        for (int c = 0; c < 3; ++c) v[i * 4 + c] = static_cast<uint8_t>(a == 0 ? 0 : rng() % (a + 1));
        v[i * 4 + 3] = static_cast<uint8_t>(a);
    }
    return v;
}

// pixman with a8b8g8r8 (bytes R, G, B, A), `width` pixels in one row.
std::vector<uint8_t> pixman_apply(pixman_op_t op, const std::vector<uint8_t>& src,
                                  const std::vector<uint8_t>& dst, const std::vector<uint8_t>* mask) {
    int w = static_cast<int>(src.size() / 4);
    // Work on copies: pixman keeps the pointers it is given and writes its result into the
    // destination, while the caller's buffers are reused for the next operator. The copies must
    // outlive the images created over them.
    std::vector<uint8_t> s = src, d = dst, m;
    auto* si = pixman_image_create_bits(PIXMAN_a8b8g8r8, w, 1, reinterpret_cast<uint32_t*>(s.data()), w * 4);
    auto* di = pixman_image_create_bits(PIXMAN_a8b8g8r8, w, 1, reinterpret_cast<uint32_t*>(d.data()), w * 4);
    pixman_image_t* mi = nullptr;
    if (mask) {
        // A pixman stride has to be a multiple of four bytes, so the one-byte-per-pixel mask is
        // padded with zeros at the end: a width of 5 gets a row of 8 bytes.
        m.assign(((w + 3) / 4) * 4, 0);
        std::copy(mask->begin(), mask->end(), m.begin());
        mi =
            pixman_image_create_bits(PIXMAN_a8, w, 1, reinterpret_cast<uint32_t*>(m.data()), (w + 3) / 4 * 4);
    }
    // With no mask image the operator applies at full strength; otherwise the source is scaled by
    // the mask value of its pixel before it is combined.
    pixman_image_composite32(op, si, mi, di, 0, 0, 0, 0, 0, 0, w, 1);
    // Dropping the images does not free the pixel storage, which belongs to the vectors, so d
    // still holds the finished row when it is returned.
    pixman_image_unref(si);
    pixman_image_unref(di);
    if (mi) pixman_image_unref(mi);
    return d;
}

// Largest absolute difference of any single byte, so one bad channel is not averaged away. The
// loop runs over the length of a, so b must be at least as long.
int max_diff(const std::vector<uint8_t>& a, const std::vector<uint8_t>& b) {
    int m = 0;
    for (size_t i = 0; i < a.size(); ++i) m = std::max(m, std::abs(int(a[i]) - int(b[i])));
    return m;
}

constexpr size_t PX = 4096;  // 512 chunks of 8 pixels

TEST(Kernels, Mul255) {
    EXPECT_EQ(mul255(0, 77), 0);
    EXPECT_EQ(mul255(255, 77), 77);
    // The rounding direction shows here: 1/255 rounded to nearest would be 0, but (1·1 + 255) >> 8
    // is 1, so a product of two nonzero factors does not vanish.
    EXPECT_EQ(mul255(1, 1), 1);
    // 128 · 128 = 16384, and (16384 + 255) >> 8 = 64; rounding 64.25 to nearest gives the same.
    EXPECT_EQ(mul255(128, 128), 64);
}

TEST(Kernels, ComposeOperatorsMatchPixman) {
    struct Op {
        uint8_t ours;
        pixman_op_t theirs;
    };
    // Both PLUS and PLUS_LIGHTER are held to pixman's ADD, which sums the premultiplied channels
    // and clamps at 255.
    const Op ops[] = {{compose::CLEAR, PIXMAN_OP_CLEAR},
                      {compose::COPY, PIXMAN_OP_SRC},
                      {compose::DEST, PIXMAN_OP_DST},
                      {compose::SRC_OVER, PIXMAN_OP_OVER},
                      {compose::DEST_OVER, PIXMAN_OP_OVER_REVERSE},
                      {compose::SRC_IN, PIXMAN_OP_IN},
                      {compose::DEST_IN, PIXMAN_OP_IN_REVERSE},
                      {compose::SRC_OUT, PIXMAN_OP_OUT},
                      {compose::DEST_OUT, PIXMAN_OP_OUT_REVERSE},
                      {compose::SRC_ATOP, PIXMAN_OP_ATOP},
                      {compose::DEST_ATOP, PIXMAN_OP_ATOP_REVERSE},
                      {compose::XOR, PIXMAN_OP_XOR},
                      {compose::PLUS, PIXMAN_OP_ADD},
                      {compose::PLUS_LIGHTER, PIXMAN_OP_ADD}};
    // A fixed seed makes a failure repeatable. Source and destination are drawn one after the
    // other from the same generator, so swapping the two calls changes the data.
    std::mt19937 rng(7);
    auto src = random_premul(PX, rng), dst = random_premul(PX, rng);
    for (const Op& op : ops) {
        SCOPED_TRACE(testing::Message() << "compose " << int(op.ours));
        // The kernel blends in place, so each operator starts from a fresh copy of the destination
        // and cannot inherit the result of the one before.
        auto ours = dst;
        blend_u8(ours.data(), ours.size(), 0, 0, src.data(), src.size(), false, {op.ours, mix::NORMAL},
                 nullptr, 0, nullptr);
        // pixman rounds x/255 to nearest, we round (x·y + 255) >> 8 up: one level
        // apart per product, two for the two-product operators.
        EXPECT_LE(max_diff(ours, pixman_apply(op.theirs, src, dst, nullptr)), 2);
    }
}

TEST(Kernels, MixModesMatchPixman) {
    // The tolerance sits in each entry so that one mode can be adjusted without loosening the
    // check on the others.
    struct Mix {
        uint8_t ours;
        pixman_op_t theirs;
        int tolerance;
    };
    // Integer modes differ from pixman by rounding only; the float modes go
    // through unpremultiplied floats (pixman rounds its own way there).
    const Mix mixes[] = {
        {mix::MULTIPLY, PIXMAN_OP_MULTIPLY, 3},         {mix::SCREEN, PIXMAN_OP_SCREEN, 3},
        {mix::OVERLAY, PIXMAN_OP_OVERLAY, 3},           {mix::DARKEN, PIXMAN_OP_DARKEN, 3},
        {mix::LIGHTEN, PIXMAN_OP_LIGHTEN, 3},           {mix::COLOR_DODGE, PIXMAN_OP_COLOR_DODGE, 3},
        {mix::COLOR_BURN, PIXMAN_OP_COLOR_BURN, 3},     {mix::HARD_LIGHT, PIXMAN_OP_HARD_LIGHT, 3},
        {mix::SOFT_LIGHT, PIXMAN_OP_SOFT_LIGHT, 3},     {mix::DIFFERENCE, PIXMAN_OP_DIFFERENCE, 3},
        {mix::EXCLUSION, PIXMAN_OP_EXCLUSION, 3},       {mix::HUE, PIXMAN_OP_HSL_HUE, 3},
        {mix::SATURATION, PIXMAN_OP_HSL_SATURATION, 3}, {mix::COLOR, PIXMAN_OP_HSL_COLOR, 3},
        {mix::LUMINOSITY, PIXMAN_OP_HSL_LUMINOSITY, 3}};
    std::mt19937 rng(11);
    auto src = random_premul(PX, rng), dst = random_premul(PX, rng);
    for (const Mix& m : mixes) {
        SCOPED_TRACE(testing::Message() << "mix " << int(m.ours));
        auto ours = dst;
        // Mixing is tested under source-over, because pixman's blend operators include that
        // composition: where only one of the two layers covers a pixel, its colour has to come
        // through unmixed.
        blend_u8(ours.data(), ours.size(), 0, 0, src.data(), src.size(), false, {compose::SRC_OVER, m.ours},
                 nullptr, 0, nullptr);
        auto theirs = pixman_apply(m.theirs, src, dst, nullptr);
        EXPECT_LE(max_diff(ours, theirs), m.tolerance);
    }
}

TEST(Kernels, SourceOverWithCoverageMatchesPixmanWithMask) {
    std::mt19937 rng(3);
    auto src = random_premul(PX, rng), dst = random_premul(PX, rng);
    // Coverage holds one byte per pixel, not per channel, which is also the layout of pixman's a8
    // mask, so the same vector serves both sides.
    std::vector<uint8_t> cov(PX);
    for (auto& c : cov) c = static_cast<uint8_t>(rng() % 256);
    auto theirs = pixman_apply(PIXMAN_OP_OVER, src, dst, &cov);
    // No skip is needed for a level the processor lacks: u8_ops then returns the best table
    // present, and the comparison with pixman still holds.
    for (uint8_t level : {LEVEL_SCALAR, LEVEL_SSE42, LEVEL_AVX2}) {
        auto ours = dst;
        u8_ops(level).composite_buffer(ours.data(), ours.size(), src.data(), src.size(), cov.data(),
                                       cov.size());
        EXPECT_LE(max_diff(ours, theirs), 2);
        auto viablend = dst;
        // The default mode {} has to act as normal source-over, since it is compared with the same
        // pixman result as composite_buffer.
        blend_u8(viablend.data(), viablend.size(), 0, 0, src.data(), src.size(), false, {}, cov.data(),
                 cov.size(), nullptr);
        EXPECT_LE(max_diff(viablend, theirs), 2);
    }
}

TEST(Kernels, EdgeCasesOfTheSpecifiedFormulas) {
    std::vector<uint8_t> d(64, 0);
    for (size_t i = 0; i < 64; i += 4) d[i] = 10, d[i + 1] = 20, d[i + 2] = 30, d[i + 3] = 40;
    for (uint8_t level : {LEVEL_SCALAR, LEVEL_SSE42, LEVEL_AVX2}) {
        const U8Ops& k = u8_ops(level);
        auto x = d;
        // Packed colours carry red in the lowest byte, so 0xFF332211 is stored as 0x11, 0x22,
        // 0x33, 0xFF. A null coverage pointer stands for full coverage.
        k.composite_solid(x.data(), x.size(), 0xFF332211u, nullptr, 0);  // opaque: exact colour
        // The alpha byte is widened to uint32_t before the shift, because 255 << 24 does not fit
        // in a signed int.
        for (size_t i = 0; i < 64; i += 4)
            EXPECT_EQ(x[i] | x[i + 1] << 8 | x[i + 2] << 16 | uint32_t(x[i + 3]) << 24, 0xFF332211u);
        x = d;
        k.composite_solid(x.data(), x.size(), 0, nullptr, 0);  // transparent: destination unchanged
        EXPECT_EQ(x, d);
        // Sixteen coverage bytes match the sixteen pixels of the 64-byte buffer. With coverage 0
        // even an opaque colour must leave every byte as it was, with no drift from rounding.
        std::vector<uint8_t> zero(16, 0);
        x = d;
        k.composite_solid(x.data(), x.size(), 0xFF332211u, zero.data(), zero.size());
        EXPECT_EQ(x, d);
    }
    // Darken over a transparent destination returns the source.
    std::vector<uint8_t> s(32), z(32, 0);
    for (int i = 0; i < 32; i += 4) s[i] = 50, s[i + 1] = 60, s[i + 2] = 70, s[i + 3] = 80;
    auto out = z;
    blend_u8(out.data(), 32, 0, 0, s.data(), 32, false, {compose::SRC_OVER, mix::DARKEN}, nullptr, 0,
             nullptr);
    EXPECT_EQ(out, s);
    // Plus saturates every channel, alpha included.
    std::vector<uint8_t> full(32, 200);
    // 200 + 200 = 400 does not fit in a byte; without saturation it would wrap to 144.
    out = full;
    blend_u8(out.data(), 32, 0, 0, full.data(), 32, false, {compose::PLUS, mix::NORMAL}, nullptr, 0, nullptr);
    EXPECT_EQ(out, std::vector<uint8_t>(32, 255));
    // A tail shorter than a chunk is not blended.
    std::vector<uint8_t> tail(40, 7);
    // Forty bytes are one 32-byte chunk and two spare pixels. Bytes 0 to 31 are cleared and 32 to
    // 39 keep their 7, so a caller that wants every pixel blended must pass a multiple of 32
    // bytes.
    blend_u8(tail.data(), 40, 0, 0, full.data(), 32, true, {compose::CLEAR, mix::NORMAL}, nullptr, 0,
             nullptr);
    EXPECT_EQ(tail[31], 0);
    EXPECT_EQ(tail[32], 7);
}

TEST(Kernels, FillMaskOutsideItsSizeReadsFull) {
    Mask m{1, 2, {100, 200}};
    std::vector<uint8_t> dst(64, 0), src(32, 255);
    // Copying over a zeroed destination leaves just the masked share of the source, so each result
    // can be read directly as a mask value. The source is one 32-byte chunk, half the length of
    // the destination.
    blend_u8(dst.data(), 64, 0, 0, src.data(), 32, true, {compose::COPY, mix::NORMAL}, nullptr, 0, &m);
    // Column 0 rows 0-1 use the mask; rows 2-3 and column 1 on are outside it.
    EXPECT_EQ(dst[3], (255 * 100 + 255) >> 8);
    // Pixels run down a column of four rows before moving right, so byte 7 is the alpha of row 1,
    // byte 11 that of row 2, and byte 19 that of column 1, row 0.
    EXPECT_EQ(dst[7], (255 * 200 + 255) >> 8);
    EXPECT_EQ(dst[11], 255);
    EXPECT_EQ(dst[19], 255);
}

TEST(Kernels, TintModes) {
    std::vector<uint8_t> px(32);
    for (int i = 0; i < 32; i += 4) px[i] = 100, px[i + 1] = 50, px[i + 2] = 0, px[i + 3] = 200;
    auto m = px;
    // Multiply scales each channel by its own tint channel. The tint's 0.5 becomes 128, so green
    // is (50 · 128 + 255) >> 8 = 25.
    apply_tint_u8(m.data(), 32, {{1.0f, 0.5f, 0.0f, 1.0f}, TintMode::Multiply});
    EXPECT_EQ(m[0], 100);
    EXPECT_EQ(m[1], mul255(50, 128));
    EXPECT_EQ(m[2], 0);
    EXPECT_EQ(m[3], 200);
    auto a = px;
    // AlphaMask ignores the pixel's colour and scales the tint by its alpha: green is (200 · 128 +
    // 255) >> 8 = 100, where Multiply gave 25.
    apply_tint_u8(a.data(), 32, {{1.0f, 0.5f, 0.0f, 1.0f}, TintMode::AlphaMask});
    EXPECT_EQ(a[0], 200);
    EXPECT_EQ(a[1], mul255(200, 128));
    EXPECT_EQ(a[3], 200);
}

TEST(Kernels, EveryLevelGivesTheSameBytes) {
    std::mt19937 rng(5);
    const size_t bytes = 16 * 36;  // 36 columns
    auto d0 = random_premul(bytes / 4, rng), src = random_premul(bytes / 4, rng);
    // Coverage has one byte per pixel, whereas the mask given to apply_mask has one per channel,
    // hence the two sizes.
    std::vector<uint8_t> cov(bytes / 4), mask(bytes);
    for (auto& c : cov) c = static_cast<uint8_t>(rng() % 256);
    for (auto& c : mask) c = static_cast<uint8_t>(rng() % 256);
    std::vector<float> t(bytes / 4);
    // Every seventeenth position is NaN, as for an undefined gradient position. The rest span
    // about -2.86 to 2.86, so the extend modes must handle values well outside 0 to 1 on both
    // sides.
    for (size_t i = 0; i < t.size(); ++i)
        t[i] = (i % 17 == 0) ? std::nanf("") : float(int(rng() % 4000) - 2000) / 700.0f;
    std::vector<uint32_t> lut(512);
    for (auto& e : lut) e = rng();
    std::vector<std::vector<uint8_t>> results;
    for (uint8_t level : {LEVEL_SCALAR, LEVEL_SSE42, LEVEL_AVX2}) {
        // A missing level would fall back to another table and be compared with itself, which
        // proves nothing, so it is left out of the results.
        if (effective_level(level) != level) {
            std::printf("level %d is not available on this processor\n", level);
            continue;
        }
        const U8Ops& k = u8_ops(level);
        EXPECT_EQ(k.level, level);
        std::vector<uint8_t> all;
        // Every operation starts from the same d0 and appends its output to one long vector. A
        // wrong byte in one kernel therefore does not spread into the results of the next.
        auto run = [&](auto&& fn) {
            auto d = d0;
            fn(d);
            all.insert(all.end(), d.begin(), d.end());
        };
        run([&](auto& d) { k.copy_solid(d.data(), d.size(), 0x80402010u); });
        run([&](auto& d) { k.composite_solid(d.data(), d.size(), 0x80402010u, nullptr, 0); });
        run([&](auto& d) { k.composite_solid(d.data(), d.size(), 0x80402010u, cov.data(), cov.size()); });
        run([&](auto& d) { k.composite_buffer(d.data(), d.size(), src.data(), src.size(), nullptr, 0); });
        run([&](auto& d) {
            k.composite_buffer(d.data(), d.size(), src.data(), src.size(), cov.data(), cov.size());
        });
        run([&](auto& d) { k.apply_mask(d.data(), d.size(), mask.data()); });
        run([&](auto& d) { k.apply_opacity(d.data(), d.size(), 128); });
        for (const TintMode mode : {TintMode::Multiply, TintMode::AlphaMask})
            run([&](auto& d) { k.apply_tint(d.data(), d.size(), {{0.9f, 0.25f, 0.6f, 0.7f}, mode}); });
        for (uint8_t ext = 0; ext < 3; ++ext)
            run([&](auto& d) {
                // The scale 511 is the last index of the 512-entry table; a larger value would let
                // position 1 read past its end.
                k.gradient_lookup_u8(d.data(), d.size(), t.data(), lut.data(), 511.0f, ext);
            });
        run([&](auto& d) {
            // Bilinear sampling of a 9 × 7 pixmap at random columns and rows.
            std::vector<uint32_t> pm(9 * 7);
            for (size_t i = 0; i < pm.size(); ++i) std::memcpy(&pm[i], &src[4 * i], 4);
            // Some row pointers repeat and others jump, and the last row of the pixmap (&pm[54])
            // is included, so a kernel may not assume that the rows are distinct or adjacent.
            const uint32_t* ra[4] = {&pm[0], &pm[9], &pm[9], &pm[27]};
            const uint32_t* rb[4] = {&pm[9], &pm[18], &pm[54], &pm[36]};
            std::vector<uint32_t> xa(36), xb(36), fx(36);
            for (size_t c = 0; c < 36; ++c) xa[c] = c % 9, xb[c] = (c * 5) % 9, fx[c] = (c * 37) % 256;
            const uint32_t fy[4] = {0, 77, 128, 255};
            k.bilinear_rows4(reinterpret_cast<uint32_t*>(d.data()), 36, ra, rb, xa.data(), xb.data(),
                             fx.data(), fy);
        });
        results.push_back(all);
    }
    // The levels run with scalar first, so results[0] is the scalar output and every other level
    // must equal it exactly, with no tolerance.
    for (size_t i = 1; i < results.size(); ++i) EXPECT_EQ(results[i], results[0]) << "level index " << i;
}

// Bilinear rows over more columns than one batch, a count that is no multiple
// of any lane count, and eight different source rows (a reduced image), or a
// single one shared by every tap.
TEST(Kernels, BilinearRowsAtEveryLevelAcrossBatches) {
    std::vector<uint32_t> pm(13 * 9);
    // Alpha is forced to 255 so that whatever the scrambled colour bytes are, the pixel stays
    // validly premultiplied.
    for (size_t i = 0; i < pm.size(); ++i) pm[i] = static_cast<uint32_t>(i * 2654435761u) | 0xFF000000u;
    std::vector<uint32_t> xa(151), xb(151), fx(151);
    for (size_t c = 0; c < xa.size(); ++c) xa[c] = c % 13, xb[c] = (c * 7 + 3) % 13, fx[c] = (c * 53) % 256;
    const uint32_t fy[4] = {255, 1, 200, 64};
    for (bool shared : {false, true}) {
        const uint32_t* ra[4] = {&pm[0], &pm[13], &pm[26], &pm[39]};
        const uint32_t* rb[4] = {&pm[52], &pm[65], &pm[78], &pm[104]};
        if (shared)
            for (int r = 0; r < 4; ++r) ra[r] = rb[r] = &pm[65];
        std::vector<std::vector<uint32_t>> results;
        for (uint8_t level : {LEVEL_SCALAR, LEVEL_SSE42, LEVEL_AVX2}) {
            if (effective_level(level) != level) continue;
            // The counts cover a single column, both sides of the 64 boundary, and 151 = 2 · 64 +
            // 23, which leaves an uneven remainder.
            for (size_t cols : {size_t{1}, size_t{63}, size_t{64}, size_t{151}}) {
                // Each column takes four output pixels. One extra column of filler follows, and as
                // whole vectors are compared, a stray write by a vector level shows up there too.
                std::vector<uint32_t> out(4 * cols + 4, 0xABABABABu);
                u8_ops(level).bilinear_rows4(out.data(), cols, ra, rb, xa.data(), xb.data(), fx.data(), fy);
                EXPECT_EQ(out.back(), 0xABABABABu);  // nothing written past the columns
                if (level == LEVEL_SCALAR) {
                    results.push_back(out);
                } else {
                    // The scalar pass stored its outputs in the order of the column list, so this
                    // mapping must change together with that list, and scalar must stay the first
                    // level.
                    const size_t i = cols == 1 ? 0 : cols == 63 ? 1 : cols == 64 ? 2 : 3;
                    EXPECT_EQ(out, results[i]) << int(level) << " " << cols << " " << shared;
                }
            }
        }
    }
}

TEST(Kernels, AMissingLevelFallsBackToTheBestPresent) {
    const uint8_t best = best_level();
    for (uint8_t level : {LEVEL_SCALAR, LEVEL_SSE42, LEVEL_AVX2}) {
        // Taking the minimum relies on the level constants rising with capability: a request above
        // the best level is lowered to it, and one below it is kept.
        EXPECT_EQ(effective_level(level), std::min(level, best));
        EXPECT_EQ(u8_ops(level).level, std::min(level, best));
    }
}

TEST(Kernels, PackAndUnpackTranspose) {
    std::vector<uint8_t> rows(4 * 4 * 6);
    // The 96 bytes are all different, so a swapped row, column or channel cannot go unnoticed.
    for (size_t i = 0; i < rows.size(); ++i) rows[i] = static_cast<uint8_t>(i);
    uint8_t* r[4] = {rows.data(), rows.data() + 24, rows.data() + 48, rows.data() + 72};
    std::vector<uint8_t> buf(16 * 6, 0);
    unpack_u8(r, 4, 6, buf.data());
    // The buffer is stored by column: 16 bytes per column, 4 per row inside it. Column 2, row 3,
    // channel 1 is byte 45 there and byte 81 in the row layout.
    EXPECT_EQ(buf[16 * 2 + 4 * 3 + 1], rows[3 * 24 + 2 * 4 + 1]);
    std::vector<uint8_t> back(rows.size(), 0);
    uint8_t* b[4] = {back.data(), back.data() + 24, back.data() + 48, back.data() + 72};
    pack_u8(b, 4, 6, buf.data());
    EXPECT_EQ(back, rows);
    for (uint8_t level : {LEVEL_SCALAR, LEVEL_SSE42, LEVEL_AVX2}) {
        // Clear the previous round's output first, or a kernel that writes nothing would still
        // pass.
        std::fill(back.begin(), back.end(), 0);
        u8_ops(level).pack_rows4(b, 6, buf.data());
        EXPECT_EQ(back, rows) << int(level);
    }
    std::vector<uint8_t> two(rows.size(), 0);
    // Only two rows are packed, so the null pointers for rows 2 and 3 must not be written through,
    // as at the bottom of an image whose height is no multiple of four.
    uint8_t* t2[4] = {two.data(), two.data() + 24, nullptr, nullptr};
    pack_u8(t2, 2, 6, buf.data());
    EXPECT_TRUE(std::equal(two.begin(), two.begin() + 48, rows.begin()));
}

}  // namespace
}  // namespace vindle::tarnstrip_cpu
