#pragma once
// Bitmap caches: the texture slot an object's cache draws into (`CacheSlot`), the
// tests that decide whether a texture still shows the object, how textures are
// obtained, reused and given back, the switches of the caches, and the per-render
// procedure that draws an object through its cache.
//
// `BitmapCache` itself is declared with the display object
// (core/display_object/display_object.hpp); its functions are defined here.

#include <array>
#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <variant>
#include <vector>

#include "core/context.hpp"
#include "core/display_object/display_object.hpp"
#include "core/render/render_base.hpp"
#include "render/filters.hpp"
#include "render/handles.hpp"
#include "render/transform.hpp"

namespace vindle {

class Library;
struct HeldKey;      // core/render/shared_caches.hpp
struct CacheScroll;  // core/render/cache_scroll.hpp

// One cache texture, held by every cache that draws from it; the library keeps a
// weak list of the slots in use so that idle ones can give their texture back.
// A slot is shared while more than one cache holds it.
struct CacheSlot {
    std::optional<render::BitmapHandle> texture;
    std::pair<uint32_t, uint32_t> used_size{0, 0};     // the part holding the content, filters included
    std::pair<uint32_t, uint32_t> texture_size{0, 0};  // allocated size
    // The key under which the content is offered to other objects, with its hash.
    // Held behind a shared pointer so that this header needs no key type.
    std::optional<std::pair<uint64_t, std::shared_ptr<HeldKey>>> held;
    size_t entry_index = 0;   // this slot's entry in the frame's cache draws (valid in its redraw frame)
    uint64_t stats_key = 0;   // statistics fingerprint (VINDLE_CACHE_STATS)
    uint32_t last_used = 0;   // frame counter of the last drawing from or into it
    bool registered = false;  // in the library's list of slots
    bool shareable = false;   // other objects may draw from this texture

    // Gives the texture back when the slot was last used before
    // `first_kept_frame`: (released, bytes of the allocated texture).
    std::pair<bool, uint64_t> release_idle(uint32_t first_kept_frame);
};

// Whether the cache's slot is held by more than this cache.
bool slot_is_shared(const BitmapCache& cache);

// Records a drawing from or into the slot: its last use becomes the library's
// frame counter, and a slot not yet listed joins the library's list.
void note_slot_use(const std::shared_ptr<CacheSlot>& slot, Library& library);

// ---- idle release, driven by the player's render step ----

// Before drawing a frame: while the renderer is short of memory, the caches not
// drawn in the last 60 frames give their textures back (logged at debug level,
// "Short of GPU memory: let go of {} MB of caches not drawn lately"). Returns the
// bytes freed.
uint64_t release_caches_short_of_memory(Library& library, render::RenderBackend& renderer);

// After drawing a frame: once at least 10 seconds passed since the last release,
// the library's unused render data and the caches not drawn since that release
// are let go. The player keeps one of these.
class IdleCacheRelease {
public:
    using Clock = std::chrono::steady_clock;
    explicit IdleCacheRelease(Clock::time_point start) : last_time_(start) {}
    // Returns whether a release ran.
    bool after_frame(Library& library, Clock::time_point now);

private:
    Clock::time_point last_time_;
    uint32_t last_frame_ = 0;
};

// ---- switches ----

// VINDLE_CACHE_SLACK: pixels a turn or scale may move a cached content before it
// is drawn again (0.25 unless set; clamped to 0..1; NaN gives 0).
double cache_slack();
// VINDLE_CACHE_CLIP: the margin around the screen that clipped caches cover, as a
// fraction of the view (0.1 unless set; clamped to 0..4; NaN gives 0).
double cache_clip();
// VINDLE_CACHE_STATS: on whenever the variable is present.
bool cache_stats_enabled();
// The values the switches take for a variable's text (none: unset); used by the
// functions above and by tests.
double parse_cache_slack(const std::optional<std::string>& text);
double parse_cache_clip(const std::optional<std::string>& text);
// The lines logged when the values are first read.
std::string cache_slack_line(double slack);
std::string cache_clip_line(double clip);

// ---- tests on cached content ----

// Whether drawing the texture made under `m0` in place of content under `m1`
// moves no point within (reach_x, reach_y) pixels of the translation by more
// than `slack` pixels on either axis. Matrices are a, b, c, d.
bool turn_within_slack(const std::array<float, 4>& m0, const std::array<float, 4>& m1, double reach_x,
                       double reach_y, double slack);

// Whether a cache with these filters may be scrolled.
bool filters_scroll(const std::vector<render::Filter>& filters);

// The reason a cache is drawn again ("no texture", "invalidated", "size", "clip",
// "turn/scale"), from its state before the redraw.
std::string_view cache_redraw_reason(const BitmapCache& cache, uint32_t new_width, uint32_t new_height,
                                     const std::optional<std::pair<int32_t, int32_t>>& new_clip);
// A filter as the redraw log names it ("blur 4x4 q1", "bevel", ...).
std::string cache_filter_description(const render::Filter& filter);
// The redraw line, logged at debug level with target `cache_redraw` (callers check
// that the target logs debug lines first).
void log_cache_redraw(const BitmapCache& cache, const std::optional<std::string>& name,
                      uint32_t texture_width, uint32_t texture_height, uint32_t new_width,
                      uint32_t new_height, const std::optional<std::pair<int32_t, int32_t>>& new_clip,
                      const render::Transform& transform, const std::vector<render::Filter>& filters);
// Whether the `cache_redraw` target logs debug lines.
bool cache_redraw_logged();

// ---- drawing through a cache ----

// What the drawing of a cache texture needs.
struct WholeRedraw {};
struct ScrollRedraw {
    std::shared_ptr<CacheScroll> plan;
};
using CacheRedraw = std::variant<WholeRedraw, ScrollRedraw>;

struct DrawCacheInfo {
    std::optional<CacheBitmap> bitmap;                  // the texture and its used size (set once known)
    render::Transform transform;                        // the content is drawn into the texture with this
    std::pair<int32_t, int32_t> position{0, 0};         // twips from the drawing translation to the texture
    std::optional<std::array<float, 4>> source_matrix;  // present: the texture is mapped onto the top matrix
    std::vector<render::Filter> filters;                // scaled to the texture
    float filter_scale = 1.0f;
    std::optional<CacheRedraw> redraw;  // absent: the texture is drawn as it is
};

// Draws the object through its bitmap cache: works out the cache's geometry,
// screen clipping, memory saving and size limits, reuses, scrolls or redraws the
// texture, and records the texture in place of the object. False when the object
// is to be drawn without its cache this time (the caller then draws it plainly).
// `nine_slice` is the matrix a sliced object is cut for.
bool render_through_bitmap_cache(DisplayObject object, RenderContext& context, const RenderOptions& options,
                                 const std::optional<Matrix>& nine_slice);

}  // namespace vindle
