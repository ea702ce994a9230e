#pragma once
// The filter atlas: bitmap caches whose filter chains have an atlas form are
// queued during the cache walk and filtered together, packed into a few atlas
// textures. Computed: one compute pass per blur-step index and one composite
// per chain step for all caches of an atlas. Drawn (single blurs, glows and
// drop shadows): one render pass per blur-step index and one glow pass.

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <utility>
#include <vector>

#include "gpu/gpu.hpp"
#include "render/backend.hpp"
#include "render/gpu/filters/filters.hpp"

namespace vindle::render::gpu {

class Descriptors;
class UploadBuffers;
class TexturePool;

// One filter in the form the atlas applies.
struct AtlasFilter {
    enum class Kind : uint8_t { Blur, Glow, ColorMatrix };
    Kind kind = Kind::Blur;
    int32_t blur_x = 0, blur_y = 0;  // 16.16
    uint8_t flags = 0;               // a blur's (passes in bits 3 to 7) or a glow's (passes in bits 0 to 4)
    std::pair<float, float> offset{0, 0};
    std::array<uint8_t, 4> color{};
    int16_t strength = 0;  // 8.8
    std::array<float, 20> matrix{};

    // The chain of a filter list, or none when some filter has no atlas form
    // (and, without the computed blur, for colour matrices and chains of more
    // than one filter).
    static std::optional<std::vector<AtlasFilter>> chain(std::span<const Filter> filters, bool computed);
    // The blur parameters of a blur, glow or drop shadow (passes in bits 3 to 7).
    BlurParams blur() const;
};

// Whether a cache of this texture with this chain goes to the filter atlas,
// whose side limit is `atlas_side` (a cache larger than that takes the
// single-filter road).
bool filter_atlas_admits(const vgpu::Texture& texture, const std::vector<AtlasFilter>& chain,
                         const BlurFilter& blur, uint32_t atlas_side = 2048);
// The atlas side limit of a device: its largest 2D texture side, at most 2048.
uint32_t filter_atlas_side(uint32_t max_texture_dimension_2d);

// The bytes padded with zeros to the next power of two (empty: one zero byte).
std::vector<uint8_t> padded_upload_bytes(std::span<const uint8_t> bytes);
vgpu::Buffer upload_padded(Descriptors& d, UploadBuffers& uploads, vgpu::BufferUsages usage,
                           std::span<const uint8_t> bytes);

// A rectangle in pixels, max exclusive.
struct URect {
    uint32_t left = 0, top = 0, right = 0, bottom = 0;
    friend bool operator==(const URect&, const URect&) = default;
};
// The region a blur step of `size` writes, from the rectangle before it.
URect widen_for_step(const URect& r, const BlurStep& step, uint32_t width, uint32_t height);
// The active rectangle after a glow or drop shadow.
URect after_glow(const URect& active, const URect& last_step, std::pair<float, float> offset, uint32_t width,
                 uint32_t height);

struct AtlasCache {
    std::vector<AtlasFilter> chain;
    BitmapHandle handle;
    vgpu::Texture texture;
    URect area;
};

struct CachePage;

struct FilterAtlas {
    std::vector<AtlasCache> caches;
    uint64_t atlases_applied = 0;  // for tests

    bool is_needed_by(const CommandList& commands) const;
    bool holds(const BitmapHandle& handle) const;
    // Applies and empties the queue, the computed way when the filter set computes blurs.
    void apply(Descriptors& d, vgpu::CommandEncoder& encoder, TexturePool& pool, UploadBuffers& uploads);

private:
    void apply_computed(Descriptors& d, vgpu::CommandEncoder& encoder, TexturePool& pool,
                        UploadBuffers& uploads, const std::vector<AtlasCache>& queue, const CachePage& page);
    void apply_drawn(Descriptors& d, vgpu::CommandEncoder& encoder, TexturePool& pool, UploadBuffers& uploads,
                     const std::vector<AtlasCache>& queue, const CachePage& page);
};

}  // namespace vindle::render::gpu
