#pragma once
// The cache atlas: small bitmap caches queued during a frame's cache walk and
// drawn together, by shelves, into a few atlas pages (one render pass each),
// each cache's rectangle then copied out into its own texture.

#include <cstdint>
#include <memory>
#include <utility>
#include <vector>

#include "gpu/gpu.hpp"
#include "render/backend.hpp"
#include "render/commands.hpp"

namespace vindle::render::gpu {

namespace vgpu = vindle::gpu;
class Texture;

// Largest side of a queued cache, and the side limit of a page.
inline constexpr uint32_t CACHE_ATLAS_MAX_CACHE = 512;
inline constexpr uint32_t CACHE_ATLAS_PAGE_LIMIT = 1024;

struct CachePlacement {
    size_t index = 0;  // in the queue
    uint32_t x0 = 0, y0 = 0, x1 = 0, y1 = 0;
};
struct CachePage {
    std::vector<CachePlacement> placed;
    uint32_t width = 0, height = 0;  // powers of two
};
// A side raised to the next power of two (below 2: 1).
uint32_t atlas_page_side(uint32_t v);
// The pages of caches of the given sizes (queue order): tallest first (stable),
// placed by shelves within the side limit.
std::vector<CachePage> pack_cache_pages(const std::vector<std::pair<uint32_t, uint32_t>>& sizes,
                                        uint32_t side = CACHE_ATLAS_PAGE_LIMIT);

// Whether a command list draws one of the textures (bitmap draws, searched
// through blends and both lists of alpha masks).
bool draws_any_texture(const CommandList& commands, const std::vector<const void*>& textures);
// The identity the test compares: the GPU texture object behind a handle, or
// null for a bitmap of another renderer.
const void* texture_identity(const BitmapHandle& handle);
// Whether a cache may be queued: at most 512 pixels a side, RGBA 8-bit, one
// sample, a transparent clear, and commands with no alpha masks or Stage3D
// draws (those are drawn on their own).
bool cache_fits_atlas(const vgpu::Texture& texture, const Color& clear, const CommandList& commands);

// A queued cache, waiting for the atlas to be drawn.
struct QueuedCache {
    CommandList commands;
    std::vector<Filter> filters;
    BitmapHandle handle;
};
struct CacheAtlas {
    std::vector<QueuedCache> caches;
    // Whether a command list needs the queued caches drawn first.
    bool is_needed_by(const CommandList& commands) const;
    // Whether a texture is the target of a queued cache.
    bool holds(const BitmapHandle& handle) const;
};

}  // namespace vindle::render::gpu
