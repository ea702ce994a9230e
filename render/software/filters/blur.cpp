// The CPU blur: a separable box blur repeated for a number of passes, at full
// resolution or on a grid reduced by a power of two for wide boxes.

#include <algorithm>
#include <cmath>
#include <cstring>
#include <functional>
#include <memory>

#include "base/fatal.hpp"
#include "render/software/filters/scalar.hpp"
#include "render/software/filters/steps.hpp"

namespace vindle::render_software::filters {

namespace sc = scalar;

Reduction reduction(float b, uint32_t passes) {
    if (passes == 0 || !(b > 8.0f)) return Reduction{1, b};
    const float t = passes == 1 ? 8.0f : 6.0f;
    uint32_t f = 1;
    while (b / (2.0f * static_cast<float>(f)) >= t) f *= 2;
    if (f == 1 || (passes == 1 && f == 2)) return Reduction{1, b};
    const float p = static_cast<float>(passes);
    const float ff = static_cast<float>(f) * static_cast<float>(f);
    float v = (b * b - 1.0f) * p;
    v = v - 3.0f * ff;
    v = v + 1.0f;
    v = v / (p * ff);
    v = v + 1.0f;
    return Reduction{f, std::sqrt(std::max(v, 1.0f))};
}

template <unsigned L>
void box_row_lanes(std::span<float> row, std::vector<float>& scratch, float b) {
    const size_t n = row.size() / L;
    if (n == 0) return;
    const sc::BoxShape shape = sc::box_shape(b);
    const size_t c = shape.c;
    // c + 1 zero pixels at each end around a copy of the row.
    if (scratch.size() < (n + 2 * c + 2) * L) scratch.resize((n + 2 * c + 2) * L);
    std::fill(scratch.begin(), scratch.begin() + (c + 1) * L, 0.0f);
    std::fill(scratch.begin() + (c + 1 + n) * L, scratch.begin() + (n + 2 * c + 2) * L, 0.0f);
    std::memcpy(scratch.data() + (c + 1) * L, row.data(), n * L * sizeof(float));
    const float* s = scratch.data();
    float sum[L] = {};
    for (size_t j = 1; j <= 2 * c + 1; ++j)
        for (unsigned k = 0; k < L; ++k) sum[k] = sum[k] + s[j * L + k];
    // Every lane's inputs are read before its output is stored, so that the
    // compiler may do the lanes of a pixel side by side; each lane still takes
    // exactly the steps of `box_out` and the running sum.
    for (size_t i = 0; i < n; ++i) {
        float low[L], high[L], leaving[L], out[L];
        std::memcpy(low, s + i * L, sizeof low);
        std::memcpy(high, s + (i + 2 * c + 2) * L, sizeof high);
        std::memcpy(leaving, s + (i + 1) * L, sizeof leaving);
        for (unsigned k = 0; k < L; ++k) {
            out[k] = sc::box_out(low[k], high[k], sum[k], shape.e, shape.r);
            sum[k] = (high[k] - leaving[k]) + sum[k];
        }
        std::memcpy(row.data() + i * L, out, sizeof out);
    }
}

template void box_row_lanes<1>(std::span<float>, std::vector<float>&, float);
template void box_row_lanes<4>(std::span<float>, std::vector<float>&, float);

void box_columns_fused(std::span<const float> band, std::span<float> out, size_t band_width, size_t height,
                       float b, size_t first) {
    const sc::BoxShape shape = sc::box_shape(b);
    blur_simd::columns(SimdLevel::None, band, band_width, out, band_width, height, first, b, shape.c,
                       shape.e);
}

namespace {

// A plain call of the library's copy: inlined, a copy of a band's row (at most
// 1 KiB) became a string move, slower than the column step itself.
[[gnu::noinline]] void copy_floats(float* dst, const float* src, size_t n) {
    std::memcpy(dst, src, n * sizeof(float));
}

size_t column_rows_per_chunk(size_t h, uint64_t workers, float by) {
    if (workers < 2) return std::max<size_t>(h, 1);
    const uint64_t per = 4 * workers;
    const size_t c = by > 1.0f ? sc::box_shape(by).c : 0;
    return std::max({static_cast<size_t>((h + per - 1) / per), 4 * c + 4, size_t{16}});
}

blur_simd::RowRoutine row_routine(unsigned lanes) {
    return lanes == 4 ? &box_row_lanes<4> : &box_row_lanes<1>;
}

// Row phase over whole rows of `row_len` floats, in place.
void row_phase(SimdLevel level, unsigned lanes, std::span<float> buffer, size_t row_len, size_t height,
               float bx, uint64_t workers) {
    for_row_chunks(height, workers, [&](size_t, size_t first, size_t count) {
        std::vector<float> line;
        auto chunk = buffer.subspan(first * row_len, count * row_len);
        blur_simd::rows(level, lanes, chunk, row_len, bx, line, row_routine(lanes));
    });
}

// Column phase of one band: source rows `stride` floats apart starting at
// `src`, into `out` (band_width * height floats).
void column_phase(SimdLevel level, std::span<const float> src, size_t stride, std::span<float> out,
                  size_t band_width, size_t height, float by, size_t rows_per, uint64_t workers) {
    const sc::BoxShape shape = sc::box_shape(by);
    const size_t chunks = (height + rows_per - 1) / rows_per;
    each_in_parallel(chunks, workers, [&](size_t k) {
        const size_t first = k * rows_per;
        const size_t count = std::min(rows_per, height - first);
        blur_simd::columns(level, src, stride, out.subspan(first * band_width, count * band_width),
                           band_width, height, first, by, shape.c, shape.e);
    });
}

}  // namespace

namespace {

// Rows converted and blurred together by the fused first row phase: a
// multiple of the rows every vector form takes in one step.
constexpr size_t FUSED_ROWS = 8;

// The vertical box pass over whole rows of `row_len` floats, in place, on one
// thread: row after row from the running sums of its window, the rows the
// window still needs kept in a ring as they were. Each group of FUSED_ROWS
// finished rows (fewer at the end) goes to `done(first, count)` at once, while
// it is in cache. The same steps as `columns` over one chunk of all rows.
void column_pass_in_place(SimdLevel level, std::span<float> buffer, size_t row_len, size_t height, float by,
                          const std::function<void(size_t, size_t)>& done) {
    const sc::BoxShape shape = sc::box_shape(by);
    const size_t C = shape.c, slots = C + 2;
    std::vector<float> sums(row_len, 0.0f), zero(row_len, 0.0f), ring(slots * row_len);
    const int64_t H = static_cast<int64_t>(height);
    float* data = buffer.data();
    for (int64_t l = 0; l <= std::min<int64_t>(H - 1, static_cast<int64_t>(C)); ++l) {
        const float* row = data + static_cast<size_t>(l) * row_len;
        for (size_t x = 0; x < row_len; ++x) sums[x] = row[x] + sums[x];
    }
    // Row m as it was before the pass, while rows up to `y` are rewritten.
    auto before = [&](int64_t m, int64_t y) -> const float* {
        if (m < 0 || m >= H) return zero.data();
        if (m <= y) return ring.data() + static_cast<size_t>(m) % slots * row_len;
        return data + static_cast<size_t>(m) * row_len;
    };
    size_t group = 0;
    for (int64_t y = 0; y < H; ++y) {
        float* row = data + static_cast<size_t>(y) * row_len;
        copy_floats(ring.data() + static_cast<size_t>(y) % slots * row_len, row, row_len);
        const int64_t c = static_cast<int64_t>(C);
        blur_simd::column_row(level, before(y - c - 1, y), before(y + c + 1, y), before(y - c, y),
                              sums.data(), row, row_len, by, shape.e);
        if (static_cast<size_t>(y + 1) - group == FUSED_ROWS || y + 1 == H) {
            done(group, static_cast<size_t>(y + 1) - group);
            group = static_cast<size_t>(y + 1);
        }
    }
}

// The passes over a buffer that may already hold its first row phase
// (`rows_done`). With `last_out`, the last column phase hands each finished
// chunk of band rows (x0, band width, first row, rows, the floats) to it
// instead of copying them back into the buffer, which then keeps the previous
// values; it answers whether it did.
bool lanes_passes(SimdLevel level, unsigned lanes, std::span<float> buffer, size_t width, size_t height,
                  uint8_t passes, float blur_x, float blur_y, uint64_t workers, bool rows_done,
                  const std::function<void(size_t, size_t, size_t, size_t, const float*)>* last_out) {
    const size_t row_len = width * lanes;
    VINDLE_ASSERT(buffer.size() >= row_len * height);
    const size_t rc = column_rows_per_chunk(height, workers, blur_y);
    const size_t band_max = std::min<size_t>(row_len, 256);
    const size_t bands = (row_len + 255) / 256;
    bool handed = false;
    if (workers < 2 && blur_y > 1.0f) {
        // On one thread each column pass streams through the rows in place, and
        // the next pass's row phase (or the hand-off) takes each few rows it
        // finishes while they are in cache.
        bool rows_ready = rows_done;
        std::vector<float> line;
        for (unsigned pass = 0; pass < passes; ++pass) {
            if (blur_x > 1.0f && !rows_ready)
                row_phase(level, lanes, buffer, row_len, height, blur_x, workers);
            const bool hand = last_out != nullptr && pass + 1 == passes;
            const bool next_rows = pass + 1 < passes && blur_x > 1.0f;
            column_pass_in_place(level, buffer, row_len, height, blur_y, [&](size_t first, size_t count) {
                float* rows = buffer.data() + first * row_len;
                if (next_rows)
                    blur_simd::rows(level, lanes, std::span<float>(rows, count * row_len), row_len, blur_x,
                                    line, row_routine(lanes));
                if (hand) (*last_out)(0, row_len, first, count, rows);
            });
            rows_ready = next_rows;
            handed = hand;
        }
        return handed;
    }
    std::vector<float> band_out;
    if (blur_y > 1.0f) band_out.resize(band_max * height);
    for (unsigned pass = 0; pass < passes; ++pass) {
        if (blur_x > 1.0f && !(pass == 0 && rows_done))
            row_phase(level, lanes, buffer, row_len, height, blur_x, workers);
        if (blur_y > 1.0f) {
            const bool hand = last_out != nullptr && pass + 1 == passes;
            const sc::BoxShape shape = sc::box_shape(blur_y);
            const size_t chunks = (height + rc - 1) / rc;
            for (size_t band = 0; band < bands; ++band) {
                const size_t x0 = band * 256;
                const size_t bw = std::min<size_t>(256, row_len - x0);
                // Every element of the band output is written by the column step.
                // Both forms read the band in place: nothing writes the buffer during the phase.
                std::span<float> out(band_out.data(), bw * height);
                each_in_parallel(chunks, workers, [&](size_t k) {
                    const size_t first = k * rc;
                    const size_t count = std::min(rc, height - first);
                    blur_simd::columns(level, buffer.subspan(x0), row_len,
                                       out.subspan(first * bw, count * bw), bw, height, first, blur_y,
                                       shape.c, shape.e);
                    if (hand) (*last_out)(x0, bw, first, count, out.data() + first * bw);
                });
                if (!hand)
                    for (size_t y = 0; y < height; ++y)
                        copy_floats(buffer.data() + y * row_len + x0, out.data() + y * bw, bw);
            }
            handed = hand;
        }
    }
    return handed;
}

}  // namespace

void blur_lanes_at(SimdLevel level, unsigned lanes, std::span<float> buffer, size_t width, size_t height,
                   uint8_t passes, float blur_x, float blur_y, uint64_t workers) {
    if (width == 0 || height == 0) return;
    lanes_passes(level, lanes, buffer, width, height, passes, blur_x, blur_y, workers, false, nullptr);
}

void blur_interleaved(SimdLevel level, Target target, const Rect& region, uint8_t passes, float blur_x,
                      float blur_y, uint64_t workers) {
    const size_t w = region.width(), h = region.height(), B = target.width;
    if (w == 0 || h == 0) return;
    const size_t row_len = w * 4;
    auto bytes_of = [&](size_t r) {
        return target.pixels.subspan(((region.y0 + r) * B + region.x0) * 4, w * 4);
    };
    // Every float is written from the bitmap's bytes before it is read: no
    // zero-filling pass over the buffer first. The first row phase runs on
    // each few rows as soon as they are converted, while they are in cache.
    const std::unique_ptr<float[]> quad_floats(new float[w * h * 4]);
    const std::span<float> quads(quad_floats.get(), w * h * 4);
    const bool rows_first = passes > 0 && blur_x > 1.0f;
    for_row_chunks(h, workers, [&](size_t, size_t first, size_t count) {
        std::vector<float> line;
        for (size_t r0 = first; r0 < first + count; r0 += FUSED_ROWS) {
            const size_t n = std::min(FUSED_ROWS, first + count - r0);
            for (size_t r = r0; r < r0 + n; ++r)
                blur_simd::quads_in(level, bytes_of(r), quads.subspan(r * row_len, row_len));
            if (rows_first)
                blur_simd::rows(level, 4, quads.subspan(r0 * row_len, n * row_len), row_len, blur_x, line,
                                row_routine(4));
        }
    });
    // The last column phase writes the bytes straight from its band rows.
    const std::function<void(size_t, size_t, size_t, size_t, const float*)> to_bytes =
        [&](size_t x0, size_t bw, size_t first, size_t count, const float* floats) {
            for (size_t r = first; r < first + count; ++r)
                blur_simd::quads_out(level, std::span<const float>(floats + (r - first) * bw, bw),
                                     bytes_of(r).subspan(x0, bw));
        };
    if (lanes_passes(level, 4, quads, w, h, passes, blur_x, blur_y, workers, rows_first, &to_bytes)) return;
    for_row_chunks(h, workers, [&](size_t, size_t first, size_t count) {
        for (size_t r = first; r < first + count; ++r)
            blur_simd::quads_out(level, quads.subspan(r * row_len, row_len), bytes_of(r));
    });
}

namespace {
void blur_reduced_bytes(SimdLevel level, Target target, const Rect& region, uint8_t passes,
                        const Reduction& rx, const Reduction& ry, uint64_t workers);
}  // namespace

void blur_with_at(SimdLevel level, Target target, const Rect& region, uint8_t passes, float blur_x,
                  float blur_y, uint64_t workers) {
    const size_t w = region.width(), h = region.height(), B = target.width;
    if (w == 0 || h == 0) return;
    if (const Reduction rx = reduction(blur_x, passes), ry = reduction(blur_y, passes);
        rx.factor > 1 || ry.factor > 1) {
        blur_reduced_bytes(level, target, region, passes, rx, ry, workers);
        return;
    }
    std::vector<float> planes[4];
    for (auto& p : planes) p.assign(w * h, 0.0f);
    for_row_chunks(h, workers, [&](size_t, size_t first, size_t count) {
        for (size_t r = first; r < first + count; ++r) {
            auto bytes = target.pixels.subspan(((region.y0 + r) * B + region.x0) * 4, w * 4);
            blur_simd::planes_in(level, bytes, std::span<float>(planes[0]).subspan(r * w, w),
                                 std::span<float>(planes[1]).subspan(r * w, w),
                                 std::span<float>(planes[2]).subspan(r * w, w),
                                 std::span<float>(planes[3]).subspan(r * w, w));
        }
    });
    blur_planes_on_at(level, planes, w, h, passes, blur_x, blur_y, workers);
    for_row_chunks(h, workers, [&](size_t, size_t first, size_t count) {
        for (size_t r = first; r < first + count; ++r) {
            auto bytes = target.pixels.subspan(((region.y0 + r) * B + region.x0) * 4, w * 4);
            blur_simd::planes_out(level, std::span<const float>(planes[0]).subspan(r * w, w),
                                  std::span<const float>(planes[1]).subspan(r * w, w),
                                  std::span<const float>(planes[2]).subspan(r * w, w),
                                  std::span<const float>(planes[3]).subspan(r * w, w), bytes);
        }
    });
}

void blur_planes_full_at(SimdLevel level, std::span<std::vector<float>> planes, size_t w, size_t h,
                         uint8_t passes, float blur_x, float blur_y, uint64_t workers) {
    if (w == 0 || h == 0) return;
    std::vector<float> scratch(w * h, 0.0f);
    const size_t rc = column_rows_per_chunk(h, workers, blur_y);
    for (unsigned pass = 0; pass < passes; ++pass) {
        for (auto& plane : planes) {
            if (blur_x > 1.0f) {
                if (level == SimdLevel::None) {
                    for_row_chunks(h, workers, [&](size_t, size_t first, size_t count) {
                        std::vector<float> line;
                        for (size_t y = first; y < first + count; ++y) {
                            float* dst = scratch.data() + y * w;
                            std::memcpy(dst, plane.data() + y * w, w * sizeof(float));
                            box_row_lanes<1>(std::span<float>(dst, w), line, blur_x);
                        }
                    });
                    std::swap(plane, scratch);
                } else {
                    row_phase(level, 1, plane, w, h, blur_x, workers);
                }
            }
            if (blur_y > 1.0f) {
                column_phase(level, plane, w, scratch, w, h, blur_y, rc, workers);
                std::swap(plane, scratch);
            }
        }
    }
}

namespace {

struct Tap {
    size_t index;
    float fraction;
};

std::vector<Tap> upscale_table(size_t full, uint32_t factor) {
    std::vector<Tap> table(full);
    const float f = static_cast<float>(factor);
    for (size_t k = 0; k < full; ++k) {
        const float q = (static_cast<float>(k) + 0.5f) / f - 0.5f;
        const float fl = std::floor(q);
        table[k] = Tap{static_cast<size_t>(static_cast<int64_t>(fl) + 1), q - fl};
    }
    return table;
}

float to_whole(float v) {
    // Conversion to an unsigned 32-bit integer (saturating; negative and NaN
    // give 0) and back.
    if (!(v > 0.0f)) return 0.0f;
    if (v >= 4294967296.0f) return 4294967295.0f;
    return static_cast<float>(static_cast<uint32_t>(v));
}

void blur_reduced_at(SimdLevel level, std::span<std::vector<float>> planes, size_t w, size_t h,
                     uint8_t passes, const Reduction& rx, const Reduction& ry, uint64_t workers) {
    const size_t mx = rx.factor, my = ry.factor;
    const size_t rw = (w + mx - 1) / mx, rh = (h + my - 1) / my;
    const float s = 1.0f / static_cast<float>(mx * my);
    std::vector<std::vector<float>> small(planes.size());
    for (size_t p = 0; p < planes.size(); ++p) {
        small[p].assign(rw * rh, 0.0f);
        const float* full = planes[p].data();
        float* dst = small[p].data();
        for_row_chunks(rh, workers, [&](size_t, size_t first, size_t count) {
            for (size_t R = first; R < first + count; ++R) {
                float* srow = dst + R * rw;
                const size_t y_end = std::min((R + 1) * my, h);
                for (size_t y = R * my; y < y_end; ++y) {
                    const float* frow = full + y * w;
                    for (size_t k = 0; k < rw; ++k) {
                        const size_t x_end = std::min((k + 1) * mx, w);
                        float sum = srow[k];
                        for (size_t x = k * mx; x < x_end; ++x) sum = sum + frow[x];
                        srow[k] = sum;
                    }
                }
                for (size_t k = 0; k < rw; ++k) srow[k] = to_whole(srow[k] * s + 0.5f);
            }
        });
    }
    blur_planes_full_at(level, small, rw, rh, passes, rx.width, ry.width, workers);

    const std::vector<Tap> xt = upscale_table(w, rx.factor);
    const std::vector<Tap> yt = upscale_table(h, ry.factor);
    std::vector<float> fractions(w);
    for (size_t x = 0; x < w; ++x) fractions[x] = xt[x].fraction;

    for (size_t p = 0; p < planes.size(); ++p) {
        std::vector<float> widened((rh + 2) * w, 0.0f);
        const float* sm = small[p].data();
        for_row_chunks(rh, workers, [&](size_t, size_t first, size_t count) {
            std::vector<float> line(rw + 2, 0.0f), u(w), v(w);
            for (size_t g = first; g < first + count; ++g) {
                std::memcpy(line.data() + 1, sm + g * rw, rw * sizeof(float));
                for (size_t x = 0; x < w; ++x) {
                    u[x] = line[xt[x].index];
                    v[x] = line[xt[x].index + 1];
                }
                blur_simd::lerp(level, u, v, fractions, std::span<float>(widened).subspan((g + 1) * w, w));
            }
        });
        float* out = planes[p].data();
        for_row_chunks(h, workers, [&](size_t, size_t first, size_t count) {
            for (size_t y = first; y < first + count; ++y) {
                const size_t i = yt[y].index;
                blur_simd::lerp_whole(level, std::span<const float>(widened).subspan(i * w, w),
                                      std::span<const float>(widened).subspan((i + 1) * w, w), yt[y].fraction,
                                      std::span<float>(out + y * w, w));
            }
        });
    }
}

// The reduced blur of a region's four channels straight from and to its bytes:
// the same steps as converting the region into planes, `blur_reduced_at` on
// them and converting back, without the full-size planes. The grid is made from
// the bytes (each converts exactly), and each widened row pair is interpolated
// into one row of the four planes and written out at once.
void blur_reduced_bytes(SimdLevel level, Target target, const Rect& region, uint8_t passes,
                        const Reduction& rx, const Reduction& ry, uint64_t workers) {
    const size_t w = region.width(), h = region.height(), B = target.width;
    const size_t mx = rx.factor, my = ry.factor;
    const size_t rw = (w + mx - 1) / mx, rh = (h + my - 1) / my;
    const float s = 1.0f / static_cast<float>(mx * my);
    auto bytes_of = [&](size_t y) {
        return target.pixels.subspan(((region.y0 + y) * B + region.x0) * 4, w * 4);
    };
    std::vector<std::vector<float>> small(4, std::vector<float>(rw * rh));
    for_row_chunks(rh, workers, [&](size_t, size_t first, size_t count) {
        // The four channels' sums of a cell side by side, each taking its
        // bytes in the order of the planes' form: row after row, left to right.
        std::vector<float> sums(rw * 4);
        for (size_t R = first; R < first + count; ++R) {
            std::fill(sums.begin(), sums.end(), 0.0f);
            const size_t y_end = std::min((R + 1) * my, h);
            for (size_t y = R * my; y < y_end; ++y) {
                const uint8_t* frow = bytes_of(y).data();
                for (size_t k = 0; k < rw; ++k) {
                    const size_t x_end = std::min((k + 1) * mx, w);
                    float sum[4];
                    std::memcpy(sum, sums.data() + 4 * k, sizeof sum);
                    for (size_t x = k * mx; x < x_end; ++x)
                        for (size_t p = 0; p < 4; ++p) sum[p] = sum[p] + static_cast<float>(frow[4 * x + p]);
                    std::memcpy(sums.data() + 4 * k, sum, sizeof sum);
                }
            }
            for (size_t p = 0; p < 4; ++p) {
                float* srow = small[p].data() + R * rw;
                for (size_t k = 0; k < rw; ++k) srow[k] = to_whole(sums[4 * k + p] * s + 0.5f);
            }
        }
    });
    blur_planes_full_at(level, small, rw, rh, passes, rx.width, ry.width, workers);

    const std::vector<Tap> xt = upscale_table(w, rx.factor);
    const std::vector<Tap> yt = upscale_table(h, ry.factor);
    std::vector<float> fractions(w);
    for (size_t x = 0; x < w; ++x) fractions[x] = xt[x].fraction;
    // Every row but the first and last is written before it is read.
    const size_t plane_len = (rh + 2) * w;
    const std::unique_ptr<float[]> widened(new float[4 * plane_len]);
    for (size_t p = 0; p < 4; ++p) {
        std::fill_n(widened.get() + p * plane_len, w, 0.0f);
        std::fill_n(widened.get() + p * plane_len + (rh + 1) * w, w, 0.0f);
    }
    for_row_chunks(rh, workers, [&](size_t, size_t first, size_t count) {
        std::vector<float> line(rw + 2, 0.0f), u(w), v(w);
        for (size_t p = 0; p < 4; ++p) {
            const float* sm = small[p].data();
            for (size_t g = first; g < first + count; ++g) {
                std::memcpy(line.data() + 1, sm + g * rw, rw * sizeof(float));
                for (size_t x = 0; x < w; ++x) {
                    u[x] = line[xt[x].index];
                    v[x] = line[xt[x].index + 1];
                }
                blur_simd::lerp(level, u, v, fractions,
                                std::span<float>(widened.get() + p * plane_len + (g + 1) * w, w));
            }
        }
    });
    for_row_chunks(h, workers, [&](size_t, size_t first, size_t count) {
        std::vector<float> rows(4 * w);
        for (size_t y = first; y < first + count; ++y) {
            const size_t i = yt[y].index;
            for (size_t p = 0; p < 4; ++p) {
                const float* plane = widened.get() + p * plane_len;
                blur_simd::lerp_whole(level, std::span<const float>(plane + i * w, w),
                                      std::span<const float>(plane + (i + 1) * w, w), yt[y].fraction,
                                      std::span<float>(rows).subspan(p * w, w));
            }
            const std::span<const float> r(rows);
            blur_simd::planes_out(level, r.subspan(0, w), r.subspan(w, w), r.subspan(2 * w, w),
                                  r.subspan(3 * w, w), bytes_of(y));
        }
    });
}

}  // namespace

void blur_planes_on_at(SimdLevel level, std::span<std::vector<float>> planes, size_t width, size_t height,
                       uint8_t passes, float blur_x, float blur_y, uint64_t workers) {
    if (width == 0 || height == 0) return;
    const Reduction rx = reduction(blur_x, passes);
    const Reduction ry = reduction(blur_y, passes);
    if (rx.factor == 1 && ry.factor == 1) {
        blur_planes_full_at(level, planes, width, height, passes, blur_x, blur_y, workers);
        return;
    }
    blur_reduced_at(level, planes, width, height, passes, rx, ry, workers);
}

void blur_planes_at(SimdLevel level, std::vector<float>& plane, size_t width, size_t height, uint8_t passes,
                    float blur_x, float blur_y) {
    if (width == 0 || height == 0) return;
    Workers workers(static_cast<uint64_t>(width) * height);
    const bool reduced = reduction(blur_x, passes).factor > 1 || reduction(blur_y, passes).factor > 1;
    if (passes > 0 && reduced)
        blur_planes_on_at(level, std::span<std::vector<float>>(&plane, 1), width, height, passes, blur_x,
                          blur_y, workers.count());
    else
        blur_lanes_at(level, 1, plane, width, height, passes, blur_x, blur_y, workers.count());
}

void blur_step(SimdLevel level, Target target, const swf::BlurFilter& f) {
    const float bx = blur_width(f.blur_x.get()), by = blur_width(f.blur_y.get());
    const uint8_t passes = f.flags.bits >> 3;
    if (passes == 0 || (!(bx > 1.0f) && !(by > 1.0f))) return;
    const auto box = content_box(target);
    if (!box) return;
    const Rect region =
        grow_region(*box, margin(passes, bx), margin(passes, by), target.width, target.height);
    Workers workers(static_cast<uint64_t>(region.width()) * region.height());
    if (reduction(bx, passes).factor > 1 || reduction(by, passes).factor > 1)
        blur_with_at(level, target, region, passes, bx, by, workers.count());
    else
        blur_interleaved(level, target, region, passes, bx, by, workers.count());
}

}  // namespace vindle::render_software::filters
