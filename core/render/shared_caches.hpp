#pragma once
// Shared bitmap caches: when several cached objects would fill their textures
// with the very same pixels (the same shapes and bitmaps under the same linear
// transform at the same sub-pixel phase, with the same filters), the first one
// draws its texture and the others draw from it instead of filling their own.
//
// Every whole redraw of a cache turns the commands recorded for it into a
// `CacheKey`; slots are filed under the key's hash in the library's
// `SharedCaches`, each keeping a `HeldKey` (the key without strong references to
// shapes or bitmaps). A later redraw whose key matches a filed slot takes that
// slot over once its content is confirmed (`shareable`).

#include <cstddef>
#include <cstdint>
#include <expected>
#include <memory>
#include <optional>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "core/display_object/display_object.hpp"
#include "render/backend.hpp"
#include "render/commands.hpp"
#include "render/filters.hpp"
#include "render/handles.hpp"

namespace vindle {

struct CacheSlot;      // core/render/bitmap_cache.hpp
struct RenderContext;  // core/context.hpp
class SharedCaches;

// A part of a texture: left, top, right, bottom in texture pixels.
struct CacheRegion {
    uint32_t left = 0;
    uint32_t top = 0;
    uint32_t right = 0;
    uint32_t bottom = 0;
    friend bool operator==(const CacheRegion&, const CacheRegion&) = default;
};

// The key of one whole redraw of a cache; owns the recorded commands until the
// key is stored on a slot.
struct CacheKey {
    uint64_t hash = 0;
    render::CommandList commands;         // what the cache would draw into its texture
    std::vector<render::Filter> filters;  // applied to the texture, already scaled
    std::vector<uint64_t> drawn;          // content identities of the drawn bitmaps, in drawing order
    bool is_volatile = false;             // some drawn content may change from one moment to the next
    uint32_t frame = 0;                   // the library's share frame (compared only when volatile)
    CacheRegion region;                   // the part of the texture the object's own content covers
    uint32_t width = 0;                   // texture content size (filters included)
    uint32_t height = 0;
    uint32_t texture_width = 0;  // the size of the texture it would get
    uint32_t texture_height = 0;
    uint64_t fingerprint = 0;     // the renderer's answer for how it draws caches
    render::Color clear_color{};  // opaque background, or transparent
    uint32_t generation = 0;      // the library's cache generation

    // Makes the key of a redraw, taking the commands; or hands the commands back
    // unchanged when no key can be made: the renderer gives no fingerprint, or a
    // filter is a displacement map or a shader.
    static std::expected<CacheKey, render::CommandList> make(
        render::CommandList commands, const std::vector<render::Filter>& filters, render::Color clear_color,
        CacheRegion region, uint32_t width, uint32_t height, uint32_t texture_width, uint32_t texture_height,
        const render::RenderBackend& renderer, const SharedCaches& shared, uint32_t share_frame,
        uint32_t generation);
};

// The part of a key kept on a slot: every field but the commands, which are kept
// in their weak form so that a stored key keeps no shape or bitmap alive.
struct HeldKey {
    render::WeakCommandList commands;
    std::vector<render::Filter> filters;
    std::vector<uint64_t> drawn;
    bool is_volatile = false;
    uint32_t frame = 0;
    CacheRegion region;
    uint32_t width = 0;
    uint32_t height = 0;
    uint32_t texture_width = 0;
    uint32_t texture_height = 0;
    uint64_t fingerprint = 0;
    render::Color clear_color{};
    uint32_t generation = 0;

    explicit HeldKey(const CacheKey& key);
    // Whether the key describes the very drawing this held key was made from.
    bool matches(const CacheKey& key) const;
};

// A verification pair: the object's own drawing, the shared texture, the area.
struct PendingCheck {
    render::BitmapHandle own;
    render::BitmapHandle shared;
    CacheRegion region;
};

// What `SharedCaches::find` answers.
struct ShareLookup {
    enum class Kind : uint8_t {
        Nothing,        // no slot with an equal key
        MatchNotReady,  // an equal key whose content is not yet confirmed
        Found,          // `slot` holds this very drawing and may be drawn from
    };
    Kind kind = Kind::Nothing;
    std::shared_ptr<CacheSlot> slot;
};

// The library's pool of cache slots offered to other objects, by key hash.
class SharedCaches {
public:
    // Verification pairs of this frame (see `verify`).
    std::vector<PendingCheck> pending_checks;
    // Slots whose stored key has this hash; weak, so the map keeps nothing alive.
    std::unordered_map<uint64_t, std::vector<std::weak_ptr<CacheSlot>>> by_hash;
    // Textures for which a cache entry was recorded in this frame (by
    // `texture_identity`); cleared by the player before each render.
    std::unordered_set<uint64_t> drawn_this_frame;
    size_t total = 0;           // weak references in all lists
    size_t total_at_sweep = 0;  // `total` after the last sweep
    // The library frame counter of the render `drawn_this_frame` belongs to.
    std::optional<uint32_t> render_frame;

    // Called by every cache drawing: at the first one of a new render (a new frame
    // counter) the set of this frame's textures starts empty; true then. Keeps the
    // set to one render even where the per-render reset was not made.
    bool enter_render(uint32_t frame_counter);

    // The identity under which a texture is kept in `drawn_this_frame`.
    static uint64_t texture_identity(const render::BitmapHandle& texture);

    // The first slot filed under `hash` whose held key matches and whose texture
    // was drawn in this frame or is confirmed; prunes stale references on the way.
    ShareLookup find(uint64_t hash, const CacheKey& key);
    // Files the slot under the hash (once); sweeps when the map has grown enough.
    void add(const std::shared_ptr<CacheSlot>& slot, uint64_t hash);
    // Drops references to gone slots and to slots whose key changed.
    void sweep();
    // After a dropped frame: every filed slot and this frame's textures are forgotten.
    void forget_all();
    // After a frame was submitted: compares each verification pair and logs the
    // ones that differ (target "vindle_core::display_object::cache_share"), then
    // releases the textures.
    void verify(render::RenderBackend& renderer);
};

// The share step of a whole cache redraw: what the content was recorded into and
// how the texture must be made.
struct ShareRequest {
    render::CommandList commands;
    std::vector<render::Filter> filters;  // scaled to the texture
    render::Color clear_color{};
    CacheRegion region;
    uint32_t width = 0;  // texture content size (filters included)
    uint32_t height = 0;
    bool exact = false;       // the texture must have exactly this size
    bool may_create = false;  // a new texture may be made
};

// Runs the share step for the object's cache: draws from a shared or kept slot
// when one holds this drawing, otherwise obtains the cache's own texture and
// records its cache entry into the context's `cache_draws`. None when no texture
// can be had (the object is then drawn without its cache).
std::optional<CacheBitmap> share_or_fill_cache(DisplayObject object, BitmapCache& cache,
                                               RenderContext& context, ShareRequest request);

// `VINDLE_CACHE_SHARE`: sharing is on unless the variable is exactly "0".
bool cache_share_enabled();
// `VINDLE_VERIFY_CACHE_SHARE`: on when set, UTF-8 and not exactly "0".
bool verify_cache_share_enabled();
// The rules above for a given variable text (absent: unset; not UTF-8 counts as
// unset for sharing and as off for verifying).
bool cache_share_from(std::optional<std::string_view> text);
bool verify_cache_share_from(std::optional<std::string_view> text);

}  // namespace vindle
