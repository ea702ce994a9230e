#pragma once
// The fine stage at high precision: the same steps as Fine with float column
// buffers (16 floats per column) and the F32 kernel, and the gradient and
// image painters writing floats.

#include <array>
#include <cstddef>
#include <cstdint>
#include <new>
#include <optional>
#include <vector>

#include "render/vector-rasterizer/bucketer.hpp"
#include "render/vector-rasterizer/f32_kernel.hpp"
#include "render/vector-rasterizer/fine.hpp"

namespace vindle::tarnstrip_cpu {

// Column buffers start on a cache line: a column's 64 bytes are then one line,
// and no load of the kernels' straddles two (left to the heap, a buffer's
// start moved with whatever was allocated before it, and with it the speed of
// every blend by some 8 %).
template <class T>
struct ColumnAllocator {
    using value_type = T;
    static constexpr std::align_val_t LINE{64};
    ColumnAllocator() = default;
    template <class U>
    ColumnAllocator(const ColumnAllocator<U>&) {}
    T* allocate(size_t n) { return static_cast<T*>(::operator new(n * sizeof(T), LINE)); }
    // (The unsized form: Clang declares the sized one only with -fsized-deallocation.)
    void deallocate(T* p, size_t) { ::operator delete(p, LINE); }
    friend bool operator==(const ColumnAllocator&, const ColumnAllocator&) { return true; }
};
using ColumnFloats = std::vector<float, ColumnAllocator<float>>;

class FineF32 {
public:
    // A base-buffer column whose floats are its own, not a colour of `colours`.
    static constexpr uint16_t WRITTEN = 0xFFFF;

    const F32Ops* ops = nullptr;
    std::vector<ColumnFloats> buffers;  // [0] the base buffer; above `depth` the spare pool
    size_t depth = 0;
    ColumnFloats paint_buffer;
    std::vector<float> t_buffer;
    std::vector<float> mask_scratch;
    uint16_t x = 0, width = 0, origin_x = 0, origin_y = 0, y = 0;
    // Base-buffer columns whose four pixels are one colour are kept as that
    // colour until something needs their floats (which are stale meanwhile):
    // `solid[x]` indexes `colours` (entry 0 is transparent black) or is
    // WRITTEN. Clears, opaque solid fills and solid source-over without
    // coverage work on a run's colour alone, through the kernel on one column
    // of it; the store writes a run's bytes once per row.
    std::vector<uint16_t> solid;
    std::vector<std::array<float, 4>> colours;

    void begin(const F32Ops* k, uint16_t w);
    float* top() { return buffers[depth - 1].data(); }
    // Writes the kept colours of columns [cs, ce) into the base buffer's floats.
    void materialize(uint32_t cs, uint32_t ce);

    void push_buf(std::optional<Span> span);
    void pop_buf();
    void paint_fill(uint16_t px, uint16_t pw, const PaintFillAttrs& attrs, const PaintContext& ctx,
                    const uint8_t* cov, size_t cov_len);
    void layer_fill(uint16_t px, uint16_t pw, const LayerFillAttrs& attrs, const uint8_t* cov,
                    size_t cov_len);
    void indexed_fill(uint16_t px, uint16_t pw, uint32_t index, const PaintFillAttrs& attrs,
                      const PaintContext& ctx, const uint8_t* cov, size_t cov_len);

    // The band's background: zeros, or the target's pixels (columns [cs, ce)).
    void clear_columns(uint32_t cs, uint32_t ce);
    void load_columns(uint32_t cs, uint32_t ce, const Region& region);
    // Stores the top buffer into the band's rows.
    void store(const Region& region);

private:
    // The index of a new colour, or WRITTEN when the table is full.
    uint16_t add_colour(const std::array<float, 4>& c);
    // Source-over of a solid colour into base columns [px, px + pw).
    void composite_solid_base(uint32_t px, uint32_t pw, const float c[4], const uint8_t* cov, size_t cov_len);
    // Drops the colours no column refers to.
    void compact_colours();
    // Past the level's budget of runs walked in the band, gives every column
    // its floats and keeps none until the band is stored.
    void spend_runs();

    bool keeping = true;    // the band's columns are kept (false: every column has its floats)
    bool band_kept = true;  // the band started keeping
    uint32_t runs_walked = 0, run_budget = 0;
    uint32_t band_fills = 0;  // fills in a band that does not keep
};

// The gradient painter: extend, table lookup (NaN takes the last entry), then
// undefined positions cleared when the gradient may have them. 16 floats a column.
void paint_gradient_f32(const EncodedGradient& g, const float* t, float* dst, size_t len);
// The image painters at high precision, chosen by quality and transform.
void paint_image_f32(const EncodedImage& img, const Pixmap& pm, double sx, double sy, float* dst, size_t len);
// The four cubic (Mitchell-Netravali, B = C = 1/3) weights of a fraction.
void cubic_weights(float f, float w[4]);
// The extend rule of one image axis of size n (inv = 1 / n).
float extend_axis_f32(float v, Extend e, float n, float inv);

}  // namespace vindle::tarnstrip_cpu
