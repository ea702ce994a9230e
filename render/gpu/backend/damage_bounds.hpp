#pragma once
// The GPU renderer's bounds of drawn commands for damage tracking
// (`DrawnBounds`): rectangles from its meshes and textures with a two-pixel
// margin, texture versions, mesh draw counts as work, and blend layers as the
// command handler places them.

#include <cstdint>

#include "render/damage/damage.hpp"

namespace vindle::render::gpu {

// The pixels a local rectangle (pixels) covers through a matrix (translation in
// twips), two pixels around; the whole plane for non-finite corners.
damage::Rect rect_of(const Matrix& m, double x0, double y0, double x1, double y1);

class DrawnBounds final : public damage::BoundsSource {
public:
    DrawnBounds(uint32_t width, uint32_t height, bool framebuffer_fetch, bool opaque)
        : width_(width), height_(height), fetch_(framebuffer_fetch), opaque_(opaque) {}
    damage::Drawn leaf(const Command& command) override;
    damage::BlendDrawn blend(const Blend& blend, std::optional<damage::Rect> children) override;

private:
    uint32_t width_, height_;
    bool fetch_;
    bool opaque_;
    uint64_t layer_key_ = 0;
};

}  // namespace vindle::render::gpu
