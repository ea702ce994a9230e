#pragma once
// CPU bitmap filters: blur, glow and drop shadow, bevel, gradient glow and
// gradient bevel, colour matrix, convolution and displacement map, applied in
// place to premultiplied RGBA8 pixels.
//
// Every filter works in 32-bit floats in a fixed operation order without fused
// multiply-add, so the scalar, SSE4.2 and AVX2 forms give identical bytes, and
// so do one or many threads.

#include <cstddef>
#include <cstdint>
#include <functional>
#include <span>
#include <string_view>
#include <vector>

#include "render/filters.hpp"
#include "render/software/filters/blur_simd.hpp"

namespace vindle::render_software::raster {
class Surface;
}

namespace vindle::render_software::filters {

using blur_simd::SimdLevel;
using render::Filter;
using render::FilterKind;

// What a displacement map filter's map bitmap offers the filter: its
// premultiplied RGBA pixels, copied out under the bitmap's own lock. The
// software renderer's bitmaps implement it next to `render::BitmapHandleImpl`;
// a map whose handle does not is treated as missing.
class MapBitmap {
public:
    virtual ~MapBitmap() = default;
    // Copies the pixels (width * height * 4 bytes) and the size; false when the
    // bitmap holds no pixels.
    virtual bool copy_pixels(std::vector<uint8_t>& pixels, uint32_t& width, uint32_t& height) const = 0;
};

// A pixel buffer borrowed for one call: width * height * 4 bytes, rows top to
// bottom without padding, R, G, B, A premultiplied (each colour byte at most
// the alpha byte).
struct Target {
    std::span<uint8_t> pixels;
    uint32_t width = 0;
    uint32_t height = 0;
};

// Applies `filters` in order, in place. Returns one entry per filter that could
// not be applied, in list order: "Shader" for each shader filter. Call it as
// `filters::apply`: with a std::vector argument an unqualified call also finds
// std::apply through argument-dependent lookup.
std::vector<std::string_view> apply(Target target, std::span<const Filter> filters);
std::vector<std::string_view> apply(raster::Surface& surface, std::span<const Filter> filters);

// As `apply`, with the SIMD level and the worker budget given (tests and
// benchmarks force levels through here).
std::vector<std::string_view> apply_at(SimdLevel level, Target target, std::span<const Filter> filters);

// Bilinear lookup in a plane of width * height floats at (x, y), pixel centres
// at +0.5; outside the plane counts as 0.
float sample(std::span<const float> plane, size_t width, size_t height, float x, float y);

// The number of threads the filters may use (VINDLE_FILTER_THREADS, read on
// every call, else the raster thread count); at least 1.
uint64_t filter_threads();

class FilterPool;
// The process-wide filter pool, made on first use; null when its threads could
// not be started.
FilterPool* filter_pool();

// Runs `step(i)` for every chunk index i < chunks: on the filter pool, at most
// `workers` threads at once, when workers >= 2, chunks >= 2 and the pool
// exists; otherwise in order on the calling thread. Returns when all are done.
void each_in_parallel(size_t chunks, uint64_t workers, const std::function<void(size_t)>& step);

// A worker reservation for one piece of work of `pixels` pixels: 1 plus the
// extra workers granted by the CPU budget; the grant is returned on
// destruction.
class Workers {
public:
    explicit Workers(uint64_t pixels);
    ~Workers();
    Workers(const Workers&) = delete;
    Workers& operator=(const Workers&) = delete;
    uint64_t count() const { return 1 + granted_; }

private:
    uint64_t granted_ = 0;
    bool reserved_ = false;
};

// Rows per chunk for h rows and a worker count: ceil(h / (4T)) but at least 16
// with two workers or more, else all rows (at least 1).
size_t rows_per_chunk(size_t h, uint64_t workers);

// Cuts h rows into chunks of rows_per_chunk and runs step(index, first_row,
// row_count) on each through each_in_parallel.
void for_row_chunks(size_t h, uint64_t workers, const std::function<void(size_t, size_t, size_t)>& step);

}  // namespace vindle::render_software::filters
