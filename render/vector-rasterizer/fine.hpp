#pragma once
// The fine stage: paints one row band of commands into column buffers.

#include <cstdint>
#include <span>
#include <vector>

#include "render/vector-rasterizer/bucketer.hpp"
#include "render/vector-rasterizer/kernels.hpp"

namespace vindle::tarnstrip_cpu {

struct PaintContext {
    std::span<const uint8_t> alphas;  // coverage bytes of thread 0
    std::span<const EncodedPaint> encoded;
    std::span<const EncodedPaint> filter_paints;
    const ImageResolver* resolver = nullptr;
};

class Fine {
public:
    const U8Ops* ops = nullptr;
    // layer_buffers[0] is the base buffer; buffers above `depth` are the spare pool.
    std::vector<std::vector<uint8_t>> buffers;
    size_t depth = 0;  // number of buffers in use (at least 1)
    std::vector<uint8_t> paint_buffer;
    std::vector<float> t_buffer;
    std::vector<uint8_t> mask_scratch;
    uint16_t x = 0, width = 0, origin_x = 0, origin_y = 0, y = 0;

    void begin(const U8Ops* k, uint16_t w);
    uint8_t* top() { return buffers[depth - 1].data(); }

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
};

// Gradient positions: 4·W floats (whole groups of 8) from the pixel centre (sx, sy).
void calculate_t_vals(const EncodedGradient& g, float* t, size_t n, double sx, double sy);
// The common painter: float table, clears undefined positions.
void paint_gradient_with_undefined(const EncodedGradient& g, const float* t, uint8_t* dst, size_t len);
// The image painters: 16 bytes (one column) per step.
void paint_image_u8(const EncodedImage& img, const Pixmap& pm, double sx, double sy, uint8_t* dst, size_t len,
                    const U8Ops& ops = u8_ops(LEVEL_SCALAR));

}  // namespace vindle::tarnstrip_cpu
