#pragma once
// How a Blend command is drawn on the GPU: the blend's kind and index, the room
// it takes (plain draws, nothing, a layer-atlas slot or a layer texture of its
// own), the layer's region, the rectangles a blend group covers, and the shelf
// packing of layer atlases.

#include <cstdint>
#include <optional>
#include <string_view>
#include <utility>
#include <vector>

#include "render/commands.hpp"
#include "render/gpu/pipelines/shaders.hpp"

namespace vindle::render::gpu {

// Pixels of a target: left, top, right, bottom (right and bottom exclusive).
struct LayerRegion {
    uint32_t left = 0, top = 0, right = 0, bottom = 0;
    uint32_t width() const { return right - left; }
    uint32_t height() const { return bottom - top; }
    bool empty() const { return right <= left || bottom <= top; }
    friend bool operator==(const LayerRegion&, const LayerRegion&) = default;
};

// The blend a draw or a layer is drawn with.
struct GpuBlend {
    enum class Kind : uint8_t { Trivial, Complex, Shader };
    Kind kind = Kind::Trivial;
    uint8_t index = 0;  // a TrivialBlend or a ComplexBlend
    static GpuBlend normal() { return {}; }
    bool is_normal() const { return kind == Kind::Trivial && index == uint8_t(TrivialBlend::Normal); }
    friend bool operator==(const GpuBlend&, const GpuBlend&) = default;
};
// Multiply is trivial on an opaque target (nothing shows through), complex elsewhere.
GpuBlend gpu_blend(const RenderBlendMode& mode, bool opaque_target);

enum class BlendRoom : uint8_t { Draws = 0, Nothing = 1, Atlas = 2, LayerTexture = 3 };
struct BlendPlace {
    BlendRoom room = BlendRoom::Nothing;
    LayerRegion region;
};

// The layer a blend with these bounds takes in a target at `origin` of `size`:
// sides rounded up to powers of two of at least 64, capped at the target and
// moved inside it. None when the bounds are invalid or cover no pixel.
std::optional<LayerRegion> layer_region(const TwipsRect& bounds, std::pair<uint32_t, uint32_t> origin,
                                        std::pair<uint32_t, uint32_t> size);
// Whether the nested commands (1 to 8 bitmaps, single-fill shapes and
// rectangles) are drawn without touching each other, each grown by a pixel.
bool draws_without_overlap(const CommandList& nested);
BlendPlace blend_room(const RenderBlendMode& mode, const CommandList& nested, const TwipsRect& bounds,
                      bool framebuffer_fetch, bool opaque_target, std::pair<uint32_t, uint32_t> origin,
                      std::pair<uint32_t, uint32_t> size);
// The pixels a blend covers, one pixel around its bounds, clipped to the target;
// the whole target for invalid bounds.
std::optional<LayerRegion> covered_pixels(const TwipsRect& bounds, std::pair<uint32_t, uint32_t> origin,
                                          std::pair<uint32_t, uint32_t> size);

// The rectangles a blend group covers; at most 256, then one union.
struct CoveredRects {
    static constexpr size_t MAX = 256;
    std::vector<LayerRegion> rects;
    bool overlaps(const LayerRegion& r) const;
    void cover(const LayerRegion& r);
};

// VINDLE_LAYER_ATLAS and VINDLE_LAYER_ATLAS_PART: on unless exactly "0" (read once).
bool switch_allows(std::optional<std::string_view> value);
bool layer_atlas_allowed();
bool part_drawing_allowed();

// Exact-height shelves in a square atlas.
struct Shelf {
    uint32_t top = 0, height = 0, used_width = 0;
};
struct ShelfPacker {
    uint32_t side = 512;
    std::vector<Shelf> shelves;
    uint32_t used_height = 0;
    // The slot of a width x height layer, or none when it does not fit.
    std::optional<LayerRegion> place(uint32_t width, uint32_t height);
    // The greatest used width of the shelves, and the used height.
    std::pair<uint32_t, uint32_t> used_area() const;
};
// Side of the n-th atlas of a handler's list (n from 0).
uint32_t atlas_side(size_t existing_atlases, uint32_t max_texture_side);
// The corner of a multisampled atlas drawn alone (resolved and copied), or none
// to draw the whole atlas.
std::optional<std::pair<uint32_t, uint32_t>> atlas_part(uint32_t side, std::pair<uint32_t, uint32_t> used,
                                                        uint32_t sample_count, bool tile_memory,
                                                        bool allowed);

}  // namespace vindle::render::gpu
