// The full-buffer filters: colour matrix, convolution and displacement map.

#include <algorithm>
#include <atomic>
#include <cmath>

#include "base/log.hpp"
#include "base/numeric.hpp"
#include "render/software/filters/scalar.hpp"
#include "render/software/filters/steps.hpp"

namespace vindle::render_software::filters {

namespace sc = scalar;

// Recolours the target in place. No copy of the source is needed, because each output pixel
// depends on its own input alone. Workers receive separate runs of whole rows. An empty target
// returns before any worker is set up.
void color_matrix_at(SimdLevel level, const std::array<float, 20>& matrix, Target target) {
    const size_t W = target.width, H = target.height;
    if (W == 0 || H == 0) return;
    float offsets[4];
    sc::color_matrix_offsets(matrix, offsets);
    Workers workers(static_cast<uint64_t>(W) * H);
    for_row_chunks(H, workers.count(), [&](size_t, size_t first, size_t count) {
        auto px = target.pixels.subspan(first * W * 4, count * W * 4);
        // The kernel covers whole steps and the scalar loop finishes from there. With 8 lanes and
        // a chunk of 21 pixels, `done` is 16 and five pixels remain. At the None level `done` is
        // 0, so the loop takes the entire chunk.
        const size_t done = blur_simd::color_matrix(level, matrix, px);
        for (size_t i = done; i < count * W; ++i) sc::color_matrix_px(matrix, offsets, px.data() + 4 * i);
    });
}

namespace {

// Limits a value to 0..255. NaN fails the first comparison and becomes 0, so later steps never see
// it.
float clamp255(float x) {
    float v = x > 0.0f ? x : 0.0f;
    return v < 255.0f ? v : 255.0f;
}

}  // namespace

// Taps times pixels above which a convolution is not run: a 255 x 255 matrix
// over a large bitmap would otherwise keep its thread busy for minutes.
inline constexpr uint64_t MAX_CONVOLUTION_WORK = uint64_t{1} << 31;

// Each output pixel is the weighted sum of its neighbours, divided by the divisor and shifted by
// the bias. An empty matrix, one with fewer than R * C weights, or an empty target leaves the
// pixels as they were.
void convolution(Target target, const swf::ConvolutionFilter& record) {
    const size_t C = record.num_matrix_cols, R = record.num_matrix_rows;
    const size_t W = target.width, H = target.height;
    if (C == 0 || R == 0 || record.matrix.size() < R * C || W == 0 || H == 0) return;
    const float d = record.divisor == 0.0f ? 1.0f : record.divisor;
    // Integer division puts the centre of an even-sized matrix right of and below the middle: C =
    // 4 gives cx = 2, hence a reach of 2 columns left and 1 right.
    const int64_t cx = static_cast<int64_t>(C / 2), cy = static_cast<int64_t>(R / 2);

    // The taps in their order of summation; zero weights add nothing to the sums
    // (the source values are finite), so they are left out.
    struct Tap {
        // Offset from the output pixel to the source pixel that this weight applies to.
        int64_t dx, dy;
        float w;
    };
    std::vector<Tap> taps;
    for (size_t i = 0; i < R; ++i)
        for (size_t j = 0; j < C; ++j) {
            // Weights are read from last to first, which turns the matrix by 180 degrees. In a 3 x
            // 3 matrix, i = j = 0 takes matrix[8] with offset (-1, -1), so matrix[0] weighs the
            // pixel at (+1, +1).
            const float w = record.matrix[R * C - 1 - (i * C + j)];
            if (w != 0.0f) taps.push_back(Tap{static_cast<int64_t>(j) - cx, static_cast<int64_t>(i) - cy, w});
        }
    // An all-zero matrix has no taps but still writes every pixel, so it counts as one. A full 255
    // x 255 matrix has 65025 taps and passes the limit up to 33025 pixels.
    const uint64_t work = static_cast<uint64_t>(std::max<size_t>(taps.size(), 1)) * W * H;
    if (work > MAX_CONVOLUTION_WORK) {
        static std::atomic<bool> warned{false};
        // The exchange lets one caller per process log this, even when several threads get here
        // together.
        if (!warned.exchange(true))
            vindle::logger("vindle_render_software::filters")
                ->warn("Convolution of {}x{} over {}x{} pixels is too costly; left unfiltered", C, R, W, H);
        return;
    }

    // Rows are overwritten while other rows, perhaps on other workers, still need their original
    // values, so all taps read this copy.
    std::vector<float> src(W * H * 4);
    for (size_t k = 0; k < src.size(); ++k) src[k] = target.pixels[k];
    const float def[4] = {
        static_cast<float>(record.default_color.r), static_cast<float>(record.default_color.g),
        static_cast<float>(record.default_color.b), static_cast<float>(record.default_color.a)};
    const bool clamp = record.flags.intersects(swf::ConvolutionFilterFlags::CLAMP);
    const bool preserve = record.flags.intersects(swf::ConvolutionFilterFlags::PRESERVE_ALPHA);
    const int64_t Wi = static_cast<int64_t>(W), Hi = static_cast<int64_t>(H);
    const int64_t left = cx, right = static_cast<int64_t>(C) - 1 - cx;
    const int64_t up = cy, down = static_cast<int64_t>(R) - 1 - cy;

    Workers workers(static_cast<uint64_t>(W) * H);
    for_row_chunks(H, workers.count(), [&](size_t, size_t first, size_t count) {
        for (int64_t y = static_cast<int64_t>(first); y < static_cast<int64_t>(first + count); ++y) {
            // When the whole window lies within the bitmap, the taps can skip their bounds checks.
            // Both branches sum in the same tap order, so the choice does not alter rounding.
            const bool rows_inside = y - up >= 0 && y + down < Hi;
            for (int64_t x = 0; x < Wi; ++x) {
                float s[4] = {0.0f, 0.0f, 0.0f, 0.0f};
                if (rows_inside && x - left >= 0 && x + right < Wi) {
                    for (const Tap& t : taps) {
                        const float* p = src.data() + ((y + t.dy) * Wi + (x + t.dx)) * 4;
                        for (int c = 0; c < 4; ++c) s[c] = s[c] + t.w * p[c];
                    }
                } else {
                    for (const Tap& t : taps) {
                        int64_t sx = x + t.dx, sy = y + t.dy;
                        const float* p;
                        if (sx >= 0 && sx < Wi && sy >= 0 && sy < Hi) {
                            p = src.data() + (sy * Wi + sx) * 4;
                        } else if (clamp) {
                            sx = std::clamp<int64_t>(sx, 0, Wi - 1);
                            sy = std::clamp<int64_t>(sy, 0, Hi - 1);
                            p = src.data() + (sy * Wi + sx) * 4;
                        } else {
                            p = def;
                        }
                        for (int c = 0; c < 4; ++c) s[c] = s[c] + t.w * p[c];
                    }
                }
                uint8_t* out = target.pixels.data() + (y * Wi + x) * 4;
                // Alpha comes first because it caps the colours below, keeping each channel no
                // larger than alpha as premultiplied pixels require. A colour sum of 300 with
                // divisor 1, bias 0 and alpha 128 is clamped to 255, then to 128.
                const float alpha = preserve ? src[static_cast<size_t>((y * Wi + x) * 4 + 3)]
                                             : clamp255(s[3] / d + record.bias);
                for (int c = 0; c < 3; ++c) {
                    float v = clamp255(s[c] / d + record.bias);
                    v = std::min(v, alpha);
                    out[c] = sc::byte255(v + 0.5f);
                }
                out[3] = sc::byte255(alpha + 0.5f);
            }
        }
    });
}

// Moves each pixel's sampling position by amounts read from the map bitmap, then samples a copy of
// the source there. Without a map bitmap the target stays unchanged.
void displacement_map(Target target, const render::DisplacementMapFilter& f) {
    if (!f.map_bitmap) return;
    std::vector<uint8_t> map;
    uint32_t MW = 0, MH = 0;
    const auto* source = dynamic_cast<const MapBitmap*>(&f.map_bitmap->impl());
    if (source == nullptr || !source->copy_pixels(map, MW, MH)) {
        map.clear();
        MW = MH = 0;
    }
    // A buffer too short for its stated size is treated as an empty map, so the lookups below
    // cannot read past its end.
    if (map.size() < static_cast<size_t>(MW) * MH * 4) MW = MH = 0;
    const size_t W = target.width, H = target.height;
    if (W < 1 || H < 1) return;
    const std::vector<uint8_t> src(target.pixels.begin(), target.pixels.begin() + W * H * 4);

    const float fa = static_cast<float>(f.color.a) / 255.0f;
    // The fill colour is premultiplied here, once, since Color mode copies it straight into the
    // target.
    const uint8_t fill[4] = {sc::byte255(static_cast<float>(f.color.r) * fa + 0.5f),
                             sc::byte255(static_cast<float>(f.color.g) * fa + 0.5f),
                             sc::byte255(static_cast<float>(f.color.b) * fa + 0.5f),
                             sc::byte255(fa * 255.0f + 0.5f)};
    // Maps a component bit to its byte index in a pixel. Any other value gives -1, which means no
    // displacement along that axis.
    auto channel_of = [](uint8_t component) -> int {
        switch (component) {
            case 1: return 0;
            case 2: return 1;
            case 4: return 2;
            case 8: return 3;
            default: return -1;
        }
    };
    const int chx = channel_of(f.component_x), chy = channel_of(f.component_y);
    const float Wf = static_cast<float>(W), Hf = static_cast<float>(H);
    const float MWf = static_cast<float>(MW), MHf = static_cast<float>(MH);
    const int64_t Wi = static_cast<int64_t>(W), Hi = static_cast<int64_t>(H);

    // Bilinear sampling at a normalised position. Subtracting 0.5 puts pixel centres on whole
    // numbers: with W = 4, nx = 0.625 gives X = 2 and reads column 2 alone, while nx = 0.5 gives X
    // = 1.5 and mixes columns 1 and 2 equally.
    auto sample_at = [&](float nx, float ny, uint8_t* out) {
        const float X = nx * Wf - 0.5f, Y = ny * Hf - 0.5f;
        const float flx = std::floor(X), fly = std::floor(Y);
        // The saturated 32-bit value is held in 64 bits, so x0 + 1 cannot overflow.
        const int64_t x0 = saturating_cast<int32_t>(static_cast<double>(flx));
        const int64_t y0 = saturating_cast<int32_t>(static_cast<double>(fly));
        const float fx = X - flx, fy = Y - fly;
        auto wrap = [](int64_t v, int64_t n) {
            // The remainder keeps the sign of `v`, so negatives need the correction: -1 with n = 4
            // becomes 3.
            int64_t m = v % n;
            return m < 0 ? m + n : m;
        };
        const int64_t xa = wrap(x0, Wi), xb = wrap(x0 + 1, Wi);
        const int64_t ya = wrap(y0, Hi), yb = wrap(y0 + 1, Hi);
        for (int c = 0; c < 4; ++c) {
            auto p = [&](int64_t xx, int64_t yy) {
                return static_cast<float>(src[static_cast<size_t>((yy * Wi + xx) * 4 + c)]);
            };
            const float p00 = p(xa, ya), p10 = p(xb, ya), p01 = p(xa, yb), p11 = p(xb, yb);
            const float top = p00 + fx * (p10 - p00);
            const float bottom = p01 + fx * (p11 - p01);
            const float value = top + fy * (bottom - top);
            out[c] = sc::byte255(value + 0.5f);
        }
    };
    // False for NaN as well, so an undefined coordinate counts as outside.
    auto in01 = [](float v) { return v >= 0.0f && v <= 1.0f; };

    for (size_t y = 0; y < H; ++y) {
        for (size_t x = 0; x < W; ++x) {
            const float px = static_cast<float>(x) + 0.5f, py = static_cast<float>(y) + 0.5f;
            const float u = ((px - static_cast<float>(f.map_point.first)) / f.viewscale_x) / MWf;
            const float v = ((py - static_cast<float>(f.map_point.second)) / f.viewscale_y) / MHf;
            // Pixels outside the map keep this value, which is half a step below the neutral 128
            // and so still gives a slight shift when the scale is not zero.
            float m[4] = {127.5f, 127.5f, 127.5f, 127.5f};
            if (MW > 0 && MH > 0 && in01(u) && in01(v)) {
                // u = 1 is accepted and floors to MW, one past the last column, hence the clamp.
                const int64_t mc = std::clamp<int64_t>(
                    saturating_cast<int32_t>(static_cast<double>(std::floor(u * MWf))), 0, MW - 1);
                const int64_t mr = std::clamp<int64_t>(
                    saturating_cast<int32_t>(static_cast<double>(std::floor(v * MHf))), 0, MH - 1);
                const uint8_t* mp = map.data() + (static_cast<size_t>(mr) * MW + static_cast<size_t>(mc)) * 4;
                for (int c = 0; c < 4; ++c) m[c] = mp[c];
            }
            const float cxv = chx >= 0 ? m[chx] : 128.0f;
            const float cyv = chy >= 0 ? m[chy] : 128.0f;
            // A map value of 128 means no shift. With 192, a scale of 40 and a view scale of 1,
            // the sample is taken 64 * 40 / 256 = 10 pixels further right.
            const float nxp = ((((cxv - 128.0f) * f.scale_x) * f.viewscale_x) / 256.0f) + px;
            const float nyp = ((((cyv - 128.0f) * f.scale_y) * f.viewscale_y) / 256.0f) + py;
            float nx = nxp / Wf, ny = nyp / Hf;
            uint8_t* out = target.pixels.data() + (y * W + x) * 4;
            if (!(in01(nx) && in01(ny))) {
                switch (f.mode) {
                    case render::DisplacementMapFilterMode::Clamp:
                        nx = std::clamp(nx, 0.0f, 1.0f);
                        ny = std::clamp(ny, 0.0f, 1.0f);
                        // std::clamp passes NaN through, so it is replaced separately.
                        if (std::isnan(nx)) nx = 0.0f;
                        if (std::isnan(ny)) ny = 0.0f;
                        break;
                    // The `continue` belongs to the pixel loop and skips the sampling below.
                    case render::DisplacementMapFilterMode::Color: std::copy(fill, fill + 4, out); continue;
                    case render::DisplacementMapFilterMode::Ignore:
                        // Both axes return to the undisplaced position, even if only one left the
                        // range.
                        nx = px / Wf;
                        ny = py / Hf;
                        break;
                    // Nothing to adjust: sample_at wraps the column and row indices itself.
                    case render::DisplacementMapFilterMode::Wrap: break;
                }
            }
            sample_at(nx, ny, out);
        }
    }
}

}  // namespace vindle::render_software::filters
