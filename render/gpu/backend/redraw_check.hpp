#pragma once
// Checks of what the GPU renderer drew: a frame drawn partly (or not at all)
// against the same frame drawn whole (`RedrawCheck`), and two textures compared
// pixel by pixel.

#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "gpu/gpu.hpp"
#include "render/backend.hpp"
#include "render/gpu/backend/sync.hpp"

namespace vindle::render::gpu {

class GpuBackendCore;
struct TargetFrame;

// The pixels that differ between two read-backs with padded rows: their count
// and the first one (x, y, drawn value, whole value), over the top-left area
// both sizes share.
struct PixelDifference {
    uint64_t count = 0;
    uint32_t x = 0, y = 0;
    std::array<uint8_t, 4> drawn{}, whole{};
};
PixelDifference compare_rows(std::span<const uint8_t> drawn, std::span<const uint8_t> whole,
                             uint32_t padded_row, uint32_t width, uint32_t height);

class RedrawCheck {
public:
    // Draws `commands` whole into a texture of the target's size and records
    // copies of both pictures into read-back buffers on the frame's encoder.
    static RedrawCheck record(GpuBackendCore& core, const CommandList& commands, Color clear,
                              const TargetFrame& target, std::vector<PixelRegion> regions);
    // After the frame's submission: true when both pictures are equal over the
    // area the recorded and the current size share, or when a read-back failed.
    bool passes(GpuBackendCore& core, uint32_t width, uint32_t height);

    const std::vector<PixelRegion>& regions() const { return regions_; }

private:
    std::vector<PixelRegion> regions_;
    vgpu::Buffer drawn_;
    vgpu::Buffer whole_;
    BufferDimensions dimensions_;
};

// Test hook: the next read-backs of redraw checks fail as if they could not be mapped.
extern std::atomic<uint32_t> FAIL_NEXT_CHECK_READBACKS;

// The pixels of a region of a texture, rows packed; none when the read-back failed.
std::optional<std::vector<uint8_t>> read_region(GpuBackendCore& core, const vgpu::Texture& texture,
                                                PixelRegion region);

}  // namespace vindle::render::gpu
