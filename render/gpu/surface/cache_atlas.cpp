// The cache atlas's packing and texture tests.

#include "render/gpu/surface/cache_atlas.hpp"

#include <algorithm>
#include <numeric>

#include "render/gpu/backend/mesh.hpp"

namespace vindle::render::gpu {

// Packs small caches into shared pages and tells which commands depend on them. pack_cache_pages
// works from sizes alone and reports each placement by its index in that list, so the caller can
// map it back to a cache. Dependence is judged by texture identity: CacheAtlas::is_needed_by
// gathers the identities of its queued caches and draws_any_texture searches a command tree for
// them. cache_fits_atlas is the test for entering the queue.
uint32_t atlas_page_side(uint32_t v) {
    uint32_t s = 1;
    while (s < v) s *= 2;
    return s;
}

std::vector<CachePage> pack_cache_pages(const std::vector<std::pair<uint32_t, uint32_t>>& sizes,
                                        uint32_t side) {
    std::vector<size_t> order(sizes.size());
    std::iota(order.begin(), order.end(), 0);
    // Tallest first makes the first cache of a shelf its tallest, so later ones on it never reach
    // below the shelf. The stable sort keeps queue order among equal heights.
    std::stable_sort(order.begin(), order.end(),
                     [&](size_t a, size_t b) { return sizes[a].second > sizes[b].second; });
    std::vector<CachePage> pages;
    size_t next = 0;
    while (next < order.size()) {
        CachePage page;
        uint32_t x = 0, y = 0, shelf = 0, right = 0;
        while (next < order.size()) {
            const auto [w, h] = sizes[order[next]];
            // With a side of 1024, caches of 600x300, 500x200 and 400x100 land at (0, 0), (0, 300)
            // and (500, 300): the second would end at x = 1100, so it opens a shelf. The page uses
            // 900 by 500 and is raised to 1024 by 512.
            if (x + w > side) {
                y += shelf;
                x = 0;
                shelf = 0;
            }
            // Every page takes at least its first cache.
            if (y + h > side && !page.placed.empty()) break;
            page.placed.push_back({order[next], x, y, x + w, y + h});
            x += w;
            shelf = std::max(shelf, h);
            right = std::max(right, x);
            ++next;
        }
        page.width = atlas_page_side(right);
        page.height = atlas_page_side(y + shelf);
        pages.push_back(std::move(page));
    }
    return pages;
}

const void* texture_identity(const BitmapHandle& handle) {
    auto* t = dynamic_cast<Texture*>(&handle.impl());
    return t ? static_cast<const void*>(t->texture.impl.get()) : nullptr;
}

bool draws_any_texture(const CommandList& commands, const std::vector<const void*>& textures) {
    if (textures.empty()) return false;
    for (const auto& c : commands.commands) {
        if (const auto* b = std::get_if<RenderBitmap>(&c.value)) {
            // A bitmap without an identity matches nothing, even if the searched list holds a
            // null.
            const void* id = texture_identity(b->bitmap);
            if (id != nullptr && std::find(textures.begin(), textures.end(), id) != textures.end())
                return true;
        } else if (const auto* blend = std::get_if<Blend>(&c.value)) {
            if (draws_any_texture(blend->commands, textures)) return true;
        } else if (const auto* m = std::get_if<RenderAlphaMask>(&c.value)) {
            if (draws_any_texture(m->maskee_commands, textures) ||
                draws_any_texture(m->mask_commands, textures))
                return true;
        }
    }
    return false;
}

namespace {
// Blends are searched too: a blend drawn from a layer (its layer atlases drawn
// before the page) stays in the page; one that needs a backdrop copy sends its
// cache to be drawn on its own when the atlas is drawn.
bool plain(const CommandList& commands) {
    for (const auto& c : commands.commands) {
        if (std::holds_alternative<RenderAlphaMask>(c.value) ||
            std::holds_alternative<RenderStage3D>(c.value))
            return false;
        if (const auto* b = std::get_if<Blend>(&c.value); b && !plain(b->commands)) return false;
    }
    return true;
}
}  // namespace

// Every page is an Rgba8Unorm target cleared once to transparent for all its caches, so a cache
// with another format or a visible clear colour could not share it.
bool cache_fits_atlas(const vgpu::Texture& texture, const Color& clear, const CommandList& commands) {
    const auto s = texture.size();
    return s.width <= CACHE_ATLAS_MAX_CACHE && s.height <= CACHE_ATLAS_MAX_CACHE && s.width > 0 &&
           s.height > 0 && texture.format() == vgpu::TextureFormat::Rgba8Unorm &&
           texture.sample_count() == 1 && clear.a == 0 && plain(commands);
}

bool CacheAtlas::is_needed_by(const CommandList& commands) const {
    std::vector<const void*> ids;
    for (const auto& c : caches) ids.push_back(texture_identity(c.handle));
    return draws_any_texture(commands, ids);
}

bool CacheAtlas::holds(const BitmapHandle& handle) const {
    const void* id = texture_identity(handle);
    for (const auto& c : caches)
        if (texture_identity(c.handle) == id) return true;
    return false;
}

}  // namespace vindle::render::gpu
