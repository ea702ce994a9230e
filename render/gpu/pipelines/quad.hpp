#pragma once
// Fixed per-device vertex and index buffers for unit quads, full-target
// triangles and lines, and two per-device switches of how draws are recorded.

#include <optional>
#include <string>

#include "gpu/gpu.hpp"

namespace vindle::render::gpu {

namespace vgpu = vindle::gpu;

struct Quad {
    vgpu::Buffer quad_positions;      // plain: (0,0) (1,0) (1,1) (0,1)
    vgpu::Buffer quad_textured;       // textured: the same corners, uv = position, divisor 1
    vgpu::Buffer triangle_textured;   // textured: (0,0) (2,0) (0,2), uv = position, divisor 1
    vgpu::Buffer triangle_positions;  // plain: (0,0) (2,0) (0,2)
    vgpu::Buffer quad_coloured;       // coloured: the quad's corners in white
    vgpu::Buffer triangle_filter;     // filter layout: (0,0) (2,0) (0,2), uv = position
    vgpu::Buffer quad_indices;        // 0 1 2 0 2 3
    vgpu::Buffer line_indices;        // 0 1
    vgpu::Buffer line_rect_indices;   // 0 1 2 3 0

    static Quad create(vgpu::Device& device);
};

// Whether each indexed draw binds only its own index range: the unverified
// whole-index-buffer rule (GL on Arm, Intel or Imagination unless
// VINDLE_UNVERIFIED is exactly "off").
bool index_per_draw(vgpu::Backend backend, uint32_t vendor,
                    const std::optional<std::string>& unverified_switch);
// Whether per-frame buffer writes are batched: GL only, unless
// VINDLE_GL_BATCHED_WRITES is exactly "0".
bool batches_writes(vgpu::Backend backend, const std::optional<std::string>& batched_writes_switch);

}  // namespace vindle::render::gpu
