// The high-precision fine stage keeps runs of one colour as the colour: random
// sequences of its operations (clears, opaque and translucent solid fills, with
// and without coverage, blend modes, layers, loads and stores of bands) must
// give the bytes and the floats of the same kernel calls on a plain buffer.

#include <gtest/gtest.h>

#include <array>
#include <cstring>
#include <optional>
#include <random>
#include <vector>

#include "render/vector-rasterizer/fine_f32.hpp"
#include "render/vector-rasterizer/kernels.hpp"

namespace vindle::tarnstrip_cpu {
namespace {

// The same operations as the kernel calls FineF32 stood for before it kept runs.
struct PlainFine {
    const F32Ops* ops;
    std::vector<float> base, layer;
    bool in_layer = false;

    float* top() { return in_layer ? layer.data() : base.data(); }
    void fill(uint32_t px, uint32_t pw, const PaintFillAttrs& a, const uint8_t* cov, size_t cov_len,
              uint16_t y) {
        float* dst = top() + 16 * size_t{px};
        const size_t len = 16 * size_t{pw};
        const float* c = a.paint.premul;
        if (a.blend_mode.is_default()) {
            if (cov == nullptr && c[3] == 1.0f)
                ops->copy_solid(dst, len, c);
            else
                ops->composite_solid(dst, len, c, cov, cov_len);
            return;
        }
        float column[16];
        for (int i = 0; i < 4; ++i) std::memcpy(column + 4 * i, c, 16);
        blend_f32(dst, len, static_cast<uint16_t>(px), y, column, 16, true, a.blend_mode, cov, cov_len,
                  nullptr);
    }
};

struct Band {
    std::vector<uint8_t> bytes;
    Region region;
    Band(uint16_t w, uint16_t rw, uint16_t h, std::mt19937& rng) : bytes(size_t{w} * 16) {
        for (auto& b : bytes) b = static_cast<uint8_t>(rng());
        region.width = rw;
        region.height = h;
        for (uint16_t r = 0; r < h; ++r) region.rows[r] = bytes.data() + size_t{r} * w * 4;
    }
};

TEST(FineF32, KeptRunsGiveTheFloatsAndBytesOfPaintingEveryColumn) {
    for (uint8_t level = LEVEL_SCALAR; level <= LEVEL_AVX2; ++level) {
        if (effective_level(level) != level) continue;
        const F32Ops& ops = f32_ops(level);
        for (const uint16_t w : {1, 7, 37, 64, 203}) {
            std::mt19937 rng(1000u * level + w);
            auto below = [&](uint32_t n) { return static_cast<uint32_t>(rng() % n); };
            auto unit = [&] { return static_cast<float>(below(1001)) / 1000.0f; };
            auto span = [&] {
                const uint32_t s = below(w);
                // Mostly long spans (kept runs), some of a few columns.
                const uint32_t n = below(4) == 0 ? 1 + below(4) : 1 + below(w - s);
                return std::array<uint32_t, 2>{s, std::min<uint32_t>(s + n, w)};
            };
            auto attrs_of = [&](bool opaque) {
                PaintFillAttrs a;
                a.paint = Paint::solid(Color{unit(), unit(), unit(), opaque ? 1.0f : unit()});
                return a;
            };
            auto coverage = [&](uint32_t n) {
                std::vector<uint8_t> cov(4 * size_t{n});
                const uint32_t kind = below(3);
                for (auto& c : cov) c = kind == 0 ? 255 : kind == 1 ? 0 : static_cast<uint8_t>(rng());
                return cov;
            };
            FineF32 fine;
            fine.begin(&ops, w);
            PlainFine plain{&ops, std::vector<float>(size_t{w} * 16, 0.0f), {}};
            const PaintContext ctx{};
            for (int step = 0; step < 400; ++step) {
                const uint16_t y = static_cast<uint16_t>(4 * below(8));
                fine.y = y;
                const auto [s, e] = span();
                const uint16_t px = static_cast<uint16_t>(s), pw = static_cast<uint16_t>(e - s);
                switch (below(9)) {
                    case 0:
                        fine.clear_columns(s, e);
                        std::fill(plain.base.begin() + 16 * s, plain.base.begin() + 16 * e, 0.0f);
                        break;
                    case 1:
                    case 2: {
                        const PaintFillAttrs a = attrs_of(below(2) == 0);
                        fine.paint_fill(px, pw, a, ctx, nullptr, 0);
                        plain.fill(s, pw, a, nullptr, 0, y);
                        break;
                    }
                    case 3: {
                        const PaintFillAttrs a = attrs_of(below(2) == 0);
                        // Coverage for all the span or for fewer columns than it.
                        const auto cov = coverage(below(3) == 0 ? below(pw + 1) : pw);
                        fine.paint_fill(px, pw, a, ctx, cov.data(), cov.size());
                        plain.fill(s, pw, a, cov.data(), cov.size(), y);
                        break;
                    }
                    case 4: {
                        PaintFillAttrs a = attrs_of(false);
                        a.blend_mode.mix = static_cast<uint8_t>(1 + below(3));
                        fine.paint_fill(px, pw, a, ctx, nullptr, 0);
                        plain.fill(s, pw, a, nullptr, 0, y);
                        break;
                    }
                    case 5: {
                        // A layer: fills into it, then composited onto the base.
                        std::optional<Span> cleared;
                        if (below(2) == 0) cleared = Span{px, pw};
                        fine.push_buf(cleared);
                        plain.layer.resize(plain.base.size(), 0.0f);
                        if (cleared)
                            std::fill(plain.layer.begin() + 16 * s, plain.layer.begin() + 16 * e, 0.0f);
                        plain.in_layer = true;
                        for (int k = 0; k < 3; ++k) {
                            const auto [ls, le] = span();
                            const PaintFillAttrs a = attrs_of(below(2) == 0);
                            fine.paint_fill(static_cast<uint16_t>(ls), static_cast<uint16_t>(le - ls), a, ctx,
                                            nullptr, 0);
                            plain.fill(ls, le - ls, a, nullptr, 0, y);
                        }
                        plain.in_layer = false;
                        LayerFillAttrs la;
                        la.opacity = below(2) == 0 ? 1.0f : 0.5f;
                        const auto cov = coverage(pw);
                        const bool with_cov = below(2) == 0;
                        fine.layer_fill(px, pw, la, with_cov ? cov.data() : nullptr,
                                        with_cov ? cov.size() : 0);
                        fine.pop_buf();
                        float* src = plain.layer.data() + 16 * s;
                        const size_t len = 16 * size_t{pw};
                        if (la.opacity != 1.0f) {
                            const std::vector<float> f(len, la.opacity);
                            ops.apply_mask(src, len, f.data(), len);
                        }
                        ops.composite_buffer(plain.base.data() + 16 * s, len, src, len,
                                             with_cov ? cov.data() : nullptr, with_cov ? cov.size() : 0);
                        break;
                    }
                    case 6: {
                        const uint16_t h = below(3) == 0 ? static_cast<uint16_t>(1 + below(3)) : 4;
                        Band in(w, w, h, rng);
                        fine.load_columns(s, e, in.region);
                        const uint8_t* rows[4] = {};
                        for (uint16_t r = 0; r < h; ++r) rows[r] = in.region.rows[r] + 4 * s;
                        ops.unpack(rows, h, pw, plain.base.data() + 16 * s);
                        break;
                    }
                    default: {
                        const uint16_t h = below(3) == 0 ? static_cast<uint16_t>(1 + below(3)) : 4;
                        const uint16_t rw = static_cast<uint16_t>(below(3) == 0 ? 1 + below(w) : w);
                        std::mt19937 same(step);
                        Band got(w, rw, h, same);
                        std::mt19937 again(step);
                        Band want(w, rw, h, again);
                        fine.store(got.region);
                        ops.pack(want.region.rows, h, rw, plain.base.data());
                        ASSERT_EQ(got.bytes, want.bytes)
                            << "level " << int(level) << " width " << w << " step " << step;
                        break;
                    }
                }
            }
            fine.materialize(0, w);
            ASSERT_EQ(std::memcmp(fine.buffers[0].data(), plain.base.data(), plain.base.size() * 4), 0)
                << "level " << int(level) << " width " << w;
        }
    }
}

// Far more colours in one band than the table holds (kept columns then get their
// floats), and stores that compact the table between bands.
TEST(FineF32, ManyColoursFillTheTableAndStoresCompactIt) {
    for (uint8_t level = LEVEL_SCALAR; level <= LEVEL_AVX2; ++level) {
        if (effective_level(level) != level) continue;
        const F32Ops& ops = f32_ops(level);
        constexpr uint16_t w = 96;
        FineF32 fine;
        fine.begin(&ops, w);
        PlainFine plain{&ops, std::vector<float>(size_t{w} * 16, 0.0f), {}};
        const PaintContext ctx{};
        std::mt19937 rng(level);
        for (const int steps : {70000, 20000, 3}) {
            for (int i = 0; i < steps; ++i) {
                // Three spans that keep cutting each other's runs; every fill a new colour.
                const uint16_t px = static_cast<uint16_t>(i % 3 == 0 ? 0 : i % 3 == 1 ? 40 : 8);
                const uint16_t pw = static_cast<uint16_t>(i % 3 == 0 ? 96 : i % 3 == 1 ? 56 : 48);
                PaintFillAttrs a;
                const float v = static_cast<float>(rng() % 1000) / 1000.0f;
                a.paint = Paint::solid(Color{v, 1.0f - v, 0.5f, i % 97 == 96 ? 1.0f : 0.25f});
                fine.paint_fill(px, pw, a, ctx, nullptr, 0);
                plain.fill(px, pw, a, nullptr, 0, 0);
            }
            // Runs of distinct colours for the compaction to renumber (the last
            // steps blend over what it made of them).
            for (uint16_t k = 0; k < 3 && steps > 3; ++k) {
                PaintFillAttrs a;
                a.paint = Paint::solid(Color{0.1f * k, 0.2f, 0.3f, 1.0f});
                fine.paint_fill(static_cast<uint16_t>(32 * k), 32, a, ctx, nullptr, 0);
                plain.fill(32 * k, 32, a, nullptr, 0, 0);
            }
            std::mt19937 same(steps), again(steps);
            Band got(w, w, 4, same), want(w, w, 4, again);
            fine.store(got.region);
            ops.pack(want.region.rows, 4, w, plain.base.data());
            ASSERT_EQ(got.bytes, want.bytes) << "level " << int(level) << " after " << steps;
        }
        fine.materialize(0, w);
        ASSERT_EQ(std::memcmp(fine.buffers[0].data(), plain.base.data(), plain.base.size() * 4), 0)
            << "level " << int(level);
    }
}

// A band cut into far more runs than a level walks cheaply (at the SIMD
// levels its columns then get their floats for the rest of the band): the
// fills after that, the store, and the bands after it. There the next band
// does not keep its columns (it is painted and stored from floats); it has few
// fills, so the band after it keeps them again.
TEST(FineF32, ABandCutIntoManyRunsAndTheBandsAfterIt) {
    for (uint8_t level = LEVEL_SCALAR; level <= LEVEL_AVX2; ++level) {
        if (effective_level(level) != level) continue;
        const F32Ops& ops = f32_ops(level);
        constexpr uint16_t w = 400;
        FineF32 fine;
        fine.begin(&ops, w);
        PlainFine plain{&ops, std::vector<float>(size_t{w} * 16, 0.0f), {}};
        const PaintContext ctx{};
        auto fill = [&](uint16_t px, uint16_t pw, float r, float a, const std::vector<uint8_t>* cov) {
            PaintFillAttrs attrs;
            attrs.paint = Paint::solid(Color{r, 0.5f, 1.0f - r, a});
            const uint8_t* c = cov ? cov->data() : nullptr;
            const size_t n = cov ? cov->size() : 0;
            fine.paint_fill(px, pw, attrs, ctx, c, n);
            plain.fill(px, pw, attrs, c, n, 0);
        };
        auto store_and_compare = [&](int band) {
            std::mt19937 same(band), again(band);
            Band got(w, w, 4, same), want(w, w, 4, again);
            fine.store(got.region);
            ops.pack(want.region.rows, 4, w, plain.base.data());
            ASSERT_EQ(got.bytes, want.bytes) << "level " << int(level) << " band " << band;
        };
        for (int band = 0; band < 4; ++band) {
            fine.clear_columns(0, w);
            std::fill(plain.base.begin(), plain.base.end(), 0.0f);
            if (band == 1) {
                // Opaque runs of eight columns, every other one covered by a
                // translucent fill: some hundred runs.
                for (uint16_t x = 0; x + 8 <= w; x += 8) fill(x, 8, x / float(w), 1.0f, nullptr);
                for (uint16_t x = 0; x + 16 <= w; x += 16) fill(x, 8, 0.25f, 0.5f, nullptr);
                const std::vector<uint8_t> cov(4 * 40, 128);
                fill(100, 40, 0.75f, 0.75f, &cov);
            }
            // Then a clear, an opaque fill and translucent fills over all of it.
            fine.clear_columns(10, 30);
            std::fill(plain.base.begin() + 16 * 10, plain.base.begin() + 16 * 30, 0.0f);
            fill(200, 150, 0.125f, 1.0f, nullptr);
            fill(0, w, 0.5f, 0.25f, nullptr);
            fill(150, 100, 0.625f, 0.5f, nullptr);
            if (band >= 2) {
                const bool kept = level == LEVEL_SCALAR || band == 3;
                for (uint16_t x : {uint16_t{0}, uint16_t{200}, uint16_t{399}})
                    EXPECT_EQ(fine.solid[x] != FineF32::WRITTEN, kept)
                        << "level " << int(level) << " band " << band << " column " << x;
            }
            store_and_compare(band);
        }
        fine.materialize(0, w);
        ASSERT_EQ(std::memcmp(fine.buffers[0].data(), plain.base.data(), plain.base.size() * 4), 0)
            << "level " << int(level);
    }
}

// The base buffer, layer buffers and the paint buffer start on a cache line
// whatever the heap held before them (a column is then one line).
TEST(FineF32, ColumnBuffersStartOnACacheLine) {
    std::vector<std::vector<char>> clutter;
    for (size_t n : {1, 17, 40, 333}) clutter.emplace_back(n);
    FineF32 fine;
    fine.begin(&f32_ops(LEVEL_SCALAR), 37);
    fine.push_buf(std::nullopt);
    fine.push_buf(Span{3, 9});
    fine.paint_buffer.resize(16 * 5);
    for (const ColumnFloats* b : {&fine.buffers[0], &fine.buffers[1], &fine.buffers[2], &fine.paint_buffer})
        EXPECT_EQ(reinterpret_cast<uintptr_t>(b->data()) % 64, 0u);
}

}  // namespace
}  // namespace vindle::tarnstrip_cpu
