/*
 * Draws an object through a texture kept from earlier frames, and decides when that texture can be
 * reused, scrolled or must be drawn again. render_through_bitmap_cache works out bounds, clipping,
 * scale and filter growth, compares them with the state in the object's BitmapCache, then draws
 * the texture in place of the content. The texture lives in a CacheSlot that several caches may
 * share, so a cache detaches from a shared slot before changing it. Slots are stamped with the
 * library's frame counter at use, and the release functions let go of those not stamped lately.
 * Two switches, read once per process, set how much turn and how much off-screen margin a cache
 * tolerates.
 */
#include "core/render/bitmap_cache.hpp"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdlib>
#include <limits>
#include <system_error>

#include <fmt/format.h>

#include "base/env.hpp"
#include "base/log.hpp"
#include "base/numeric.hpp"
#include "core/display_object/stage.hpp"
#include "core/library.hpp"
#include "core/render/cache_scroll.hpp"
#include "core/render/masks.hpp"
#include "core/render/render_bounds.hpp"
#include "core/render/shared_caches.hpp"
#include "render/backend.hpp"

namespace vindle {

namespace {

// Rounds up to a multiple of 64: 65 gives 128, 64 stays 64 and 0 stays 0.
uint64_t round64(uint64_t v) { return (v + 63) / 64 * 64; }

// A texture can be present and still be lost on the renderer's side, so tests for reuse go through
// here and not through the pointer alone.
bool texture_usable(const CacheSlot& slot) { return slot.texture && !(*slot.texture)->is_lost(); }

// A decimal number as the switches take it: an optional sign, digits with an
// optional fraction and exponent, or inf / infinity / nan in any case.
std::optional<double> parse_decimal(std::string_view text) {
    // std::from_chars takes a minus sign but no plus sign, so a leading plus is removed first.
    if (!text.empty() && text.front() == '+') text.remove_prefix(1);
    if (text.empty()) return std::nullopt;
    double value = 0;
    const char* end = text.data() + text.size();
    auto [p, ec] = std::from_chars(text.data(), end, value);
    // Trailing text makes the whole value unreadable: "0.5px" is refused and not read as 0.5.
    if (p != end) return std::nullopt;
    // from_chars leaves the value untouched when it is out of range. strtod gives infinity or a
    // value near zero instead, which the caller can clamp, so 1e999 ends up as the upper bound.
    if (ec == std::errc::result_out_of_range) return std::strtod(std::string(text).c_str(), nullptr);
    if (ec != std::errc()) return std::nullopt;
    return value;
}

// Missing and unreadable text both give the unset value; numbers are clamped to 0..high. With
// unset 0.25 and high 1, "abc" gives 0.25, "2" gives 1 and "-1" gives 0. NaN needs its own case
// because std::clamp would pass it through.
double parse_clamped(const std::optional<std::string>& text, double unset, double high) {
    if (!text) return unset;
    const auto v = parse_decimal(*text);
    if (!v) return unset;
    if (std::isnan(*v)) return 0.0;
    return std::clamp(*v, 0.0, high);
}

std::string debug_name(const std::optional<std::string>& name) {
    return name ? fmt::format("\"{}\"", *name) : std::string("None");
}

// With one of these filters the texture must have exactly the size asked for: texture_for doesn't
// round it up, the content size gets no spare pixel, and the cache is not scrolled.
bool needs_exact_size(const std::vector<render::Filter>& filters) {
    for (const render::Filter& f : filters) {
        const auto k = f.kind();
        if (k == render::FilterKind::ConvolutionFilter || k == render::FilterKind::DisplacementMapFilter ||
            k == render::FilterKind::ShaderFilter)
            return true;
    }
    return false;
}

// Objects whose cache changes nothing of how they look when drawn directly.
bool draws_same_uncached(DisplayObject object) {
    return !is_container_kind(object.kind()) || blends_normally(object);
}

std::optional<std::string> object_name(DisplayObject object) {
    if (auto n = object->name()) return n->to_utf8();
    return std::nullopt;
}

// Only the diagonal of the view matrix is used. Without a stage the scale is 1, so filters keep
// their own size.
std::pair<float, float> stage_scale(const RenderContext& context) {
    if (!context.stage) return {1.0f, 1.0f};
    const Matrix& v = context.stage->view_matrix();
    return {v.a, v.d};
}

uint32_t frame_counter_of(const RenderContext& context) {
    return context.library != nullptr ? context.library->frame_counter : 0;
}

// std::fmin ignores a single NaN and returns the other operand, so nan_value is returned only when
// both are NaN.
double fmin_or(double a, double b, double nan_value) {
    const double m = std::fmin(a, b);
    return std::isnan(m) ? nan_value : m;
}

// Updates the motion estimate once per library frame.
void sample_motion(BitmapCache& cache, uint32_t frame, double tx, double ty) {
    // Drawing the same object twice in a frame must not decay or add to the estimate twice.
    if (frame == cache.motion_frame) return;
    const double px = tx / 20.0, py = ty / 20.0;
    // The unsigned difference stays right when the frame counter wraps. The cap hardly matters to
    // the result, as 0.98 to the power 1000 is already close to zero.
    const uint32_t n = std::min<uint32_t>(frame - cache.motion_frame, 1000);
    const double decay = std::pow(0.98, static_cast<double>(n));
    cache.motion.first *= decay;
    cache.motion.second *= decay;
    // The first sample only records the position, as there is nothing to measure from. Distances
    // are absolute, so swinging back and forth adds up too. At a steady 4 px a frame the sum
    // settles at 4 / (1 - 0.98) = 200 px.
    if (cache.last_position) {
        cache.motion.first += std::abs(px - cache.last_position->first);
        cache.motion.second += std::abs(py - cache.last_position->second);
    }
    cache.last_position = std::make_pair(px, py);
    cache.motion_frame = frame;
}

std::string filter_list_text(const std::vector<render::Filter>& filters) {
    std::string out = "[";
    for (size_t i = 0; i < filters.size(); ++i) {
        if (i > 0) out += ", ";
        out += fmt::format("\"{}\"", cache_filter_description(filters[i]));
    }
    return out + "]";
}

}  // namespace

// ---- slots and the cache state ----

std::pair<bool, uint64_t> CacheSlot::release_idle(uint32_t first_kept_frame) {
    // Returns whether the slot was let go and how many bytes that freed, at 4 bytes a pixel. A
    // slot used in first_kept_frame itself is kept. Clearing the registered flag lets
    // note_slot_use enter the slot again if a cache goes on using it.
    if (last_used >= first_kept_frame) return {false, 0};
    registered = false;
    held.reset();
    if (!texture) return {true, 0};
    texture.reset();
    return {true, uint64_t{texture_size.first} * texture_size.second * 4};
}

// A cache starts with an empty slot of its own; the methods here dereference the slot without a
// null test, so it must be replaced and never reset.
BitmapCache::BitmapCache() : slot(std::make_shared<CacheSlot>()) {}
BitmapCache::~BitmapCache() = default;

// Counts owning pointers only; weak references to the slot don't make it shared.
bool slot_is_shared(const BitmapCache& cache) { return cache.slot.use_count() > 1; }

// Must be called when a slot's texture is used, or the idle release takes it for unused. The flag
// keeps a slot from being entered in the library's list again at each use.
void note_slot_use(const std::shared_ptr<CacheSlot>& slot, Library& library) {
    slot->last_used = library.frame_counter;
    if (!slot->registered) {
        library.cache_slots.push_back(slot);
        slot->registered = true;
    }
}

// NaN in the first matrix term is the mark of an invalidated cache; callers pass matrix[0].
bool BitmapCache::is_invalidated(float a) const { return std::isnan(a) || !texture_usable(*slot); }

// The negated equality makes NaN count as a change, so an invalidated cache is dirty without a
// separate test.
bool BitmapCache::is_dirty(const std::array<float, 4>& m, uint32_t w, uint32_t h) const {
    for (size_t i = 0; i < 4; ++i)
        if (!(matrix[i] == m[i])) return true;
    return w != width || h != height || !texture_usable(*slot);
}

bool BitmapCache::kept_within_slack(const std::array<float, 4>& m, uint32_t w, uint32_t h, double reach_x,
                                    double reach_y) const {
    if (std::isnan(matrix[0]) || !texture_usable(*slot)) return false;
    // A slight turn can move the rounded size by a pixel, so a difference of 1 is accepted on each
    // axis. Taking the larger minus the smaller keeps the unsigned subtraction from wrapping.
    if (std::max(w, width) - std::min(w, width) > 1 || std::max(h, height) - std::min(h, height) > 1)
        return false;
    return turn_within_slack(matrix, m, reach_x, reach_y, cache_slack());
}

std::optional<CacheBitmap> BitmapCache::bitmap() const {
    if (!slot->texture) return std::nullopt;
    // Gives the used size and not the texture's own, which may be larger after rounding up to 64.
    return CacheBitmap{*slot->texture, slot->used_size.first, slot->used_size.second};
}

// Tells whether the present texture can be overwritten: it must belong to this cache alone, be
// large enough and not waste too much. For a need of 100 the limit is max(128, 200) + 64, so sides
// from 100 to 263 fit. The texture_for rounding stays within this limit, so a new texture fits the
// same need next time.
bool BitmapCache::can_draw_in_place(uint32_t w, uint32_t h, bool exact) const {
    if (slot_is_shared(*this) || !texture_usable(*slot)) return false;
    const uint64_t tw = slot->texture_size.first, th = slot->texture_size.second;
    if (exact) return tw == w && th == h;
    const auto fits = [](uint64_t need, uint64_t have) {
        return need <= have && have < std::max(round64(need), 2 * need) + 64;
    };
    return fits(w, tw) && fits(h, th);
}

// Gives a texture with room for w x h, drawing over the present one if can_draw_in_place allows it
// and making a new one otherwise. An empty result means the cache has no texture left and the
// object can't be drawn through it.
std::optional<CacheBitmap> BitmapCache::texture_for(render::RenderBackend& renderer, uint32_t w, uint32_t h,
                                                    bool exact, bool may_create) {
    if (can_draw_in_place(w, h, exact)) {
        slot->used_size = {w, h};
        return CacheBitmap{*slot->texture, w, h};
    }
    // The other caches on a shared slot still show its pixels, so this cache moves to a new slot
    // before anything is changed.
    if (slot_is_shared(*this)) slot = std::make_shared<CacheSlot>();
    slot->held.reset();
    if (w == 0 || h == 0 || !may_create) {
        clear();
        return std::nullopt;
    }
    const auto rounded = [](uint32_t v) {
        const uint64_t r = round64(v);
        // Near the top of the 32-bit range rounding up would overflow, so the size is then used as
        // it is.
        return r > std::numeric_limits<uint32_t>::max() ? v : static_cast<uint32_t>(r);
    };
    const uint32_t aw = exact ? w : rounded(w);
    const uint32_t ah = exact ? h : rounded(h);
    auto made = renderer.create_empty_texture(aw, ah);
    std::pair<uint32_t, uint32_t> size{aw, ah};
    // The rounded size may be refused where the plain one is not: 100x30 is tried as 128x64, then
    // as 100x30. When rounding changed nothing, a second try would be the same request.
    if (!made && (aw != w || ah != h)) {
        made = renderer.create_empty_texture(w, h);
        size = {w, h};
    }
    if (!made) {
        slot->texture.reset();
        return std::nullopt;
    }
    slot->texture_size = size;
    slot->texture = *made;
    slot->used_size = {w, h};
    return CacheBitmap{*made, w, h};
}

// On a shared slot only this cache lets go, and the others keep the texture. The matrix and size
// stay as they were; the missing texture alone is enough to force a redraw.
void BitmapCache::clear() {
    if (slot_is_shared(*this)) {
        slot = std::make_shared<CacheSlot>();
        return;
    }
    slot->texture.reset();
    slot->held.reset();
}

// ---- idle release ----

uint64_t release_caches_short_of_memory(Library& library, render::RenderBackend& renderer) {
    // Under memory pressure, slots not used in the last 60 frames are let go: at frame 200 the
    // first kept frame is 140. Before frame 60 the bound is 0, which release_idle treats as
    // keeping every slot.
    if (!renderer.is_short_of_memory()) return 0;
    const uint32_t frame = library.frame_counter;
    const uint64_t freed = library.release_idle_caches(frame >= 60 ? frame - 60 : 0);
    if (freed > 0)
        logger("vindle_core::player")
            ->debug("Short of GPU memory: let go of {} MB of caches not drawn lately", freed >> 20);
    return freed;
}

bool IdleCacheRelease::after_frame(Library& library, Clock::time_point now) {
    // Runs at most once in 10 seconds. The bound is the frame of the previous run, so a cache goes
    // only after a whole interval without use. last_frame_ must be updated after the release, or
    // the bound would be the current frame.
    if (now - last_time_ < std::chrono::seconds(10)) return false;
    library.release_unused_render_data();
    library.release_idle_caches(last_frame_);
    last_frame_ = library.frame_counter;
    last_time_ = now;
    return true;
}

// ---- switches ----

double parse_cache_slack(const std::optional<std::string>& text) { return parse_clamped(text, 0.25, 1.0); }
// The result is a fraction of the viewport kept around the screen on each side: the default 0.1 is
// 55 px left and right of a 550 px wide view.
double parse_cache_clip(const std::optional<std::string>& text) { return parse_clamped(text, 0.1, 4.0); }

std::string cache_slack_line(double slack) {
    if (slack > 0)
        return fmt::format(
            "Caches are kept through turn and scale changes that move their contents by less than {} px "
            "(VINDLE_CACHE_SLACK=0 draws them again at any change)",
            slack);
    return "Caches are drawn again at any turn or scale change (VINDLE_CACHE_SLACK=0)";
}

std::string cache_clip_line(double clip) {
    if (clip > 0)
        return fmt::format(
            "Caches of objects reaching well past the screen cover what's on it and {}% around "
            "(VINDLE_CACHE_CLIP=0 draws them whole)",
            100.0 * clip);
    return "Caches are drawn whole up to what Flash Player 10 draws (VINDLE_CACHE_CLIP=0)";
}

// Read and logged at the first call; changing the environment afterwards has no effect in this
// process.
double cache_slack() {
    static const double value = [] {
        const double v = parse_cache_slack(env_value("VINDLE_CACHE_SLACK"));
        logger("vindle_core::display_object")->info("{}", cache_slack_line(v));
        return v;
    }();
    return value;
}

double cache_clip() {
    static const double value = [] {
        const double v = parse_cache_clip(env_value("VINDLE_CACHE_CLIP"));
        logger("vindle_core::display_object")->info("{}", cache_clip_line(v));
        return v;
    }();
    return value;
}

// Only the presence of the variable counts; its text is not looked at.
bool cache_stats_enabled() {
    static const bool value = env_value("VINDLE_CACHE_STATS").has_value();
    return value;
}

// ---- tests on cached content ----

bool turn_within_slack(const std::array<float, 4>& m0, const std::array<float, 4>& m1, double reach_x,
                       double reach_y, double slack) {
    // Tests whether replacing m0 by m1 moves any cached point by at most slack pixels on each
    // axis. Points lie within reach_x and reach_y of the object's origin, so the largest shift is
    // the reach times the absolute terms of K. Growing from scale 1 to 1.001 with a reach of 200
    // px shifts by 0.2 px and passes a slack of 0.25; a reach of 300 px gives 0.3 and fails.
    if (!(slack > 0)) return false;
    const double a = m0[0], b = m0[1], c = m0[2], d = m0[3];
    const double det = a * d - b * c;
    // A matrix that flattens the content has no inverse, so the shift can't be computed and the
    // cache counts as changed.
    if (!std::isfinite(det) || std::abs(det) < 1e-9) return false;
    // K = (M1 - M0) M0^-1, with x' = a x + c y and y' = b x + d y.
    const double da = double(m1[0]) - a, db = double(m1[1]) - b, dc = double(m1[2]) - c,
                 dd = double(m1[3]) - d;
    const double k11 = (da * d - dc * b) / det;
    const double k12 = (dc * a - da * c) / det;
    const double k21 = (db * d - dd * b) / det;
    const double k22 = (dd * a - db * c) / det;
    const double dx = reach_x * std::abs(k11) + reach_y * std::abs(k12);
    const double dy = reach_x * std::abs(k21) + reach_y * std::abs(k22);
    return std::isfinite(dx) && std::isfinite(dy) && dx <= slack && dy <= slack;
}

// True when each filter may be applied to a scrolled texture; an empty list qualifies. One
// unsuitable filter refuses the whole list.
bool filters_scroll(const std::vector<render::Filter>& filters) {
    const auto blur_scrolls = [](double x, double y, uint8_t q) {
        if (q == 0) return true;
        for (double v : {x, y}) {
            v = std::min(v, 255.0);
            if (v <= 8) continue;
            // The loop doubles f while the halved size still reaches t. With one pass, 31 ends at
            // f = 2 and is accepted, while 32 ends at 4 and is refused. With more passes only f =
            // 1 is accepted, so 11 passes and 12 doesn't.
            const double t = q == 1 ? 8.0 : 6.0;
            double f = 1;
            while (v / (2 * f) >= t) f *= 2;
            if (f == 1 || (f == 2 && q == 1)) continue;
            return false;
        }
        return true;
    };
    for (const render::Filter& filter : filters) {
        bool ok = false;
        if (const auto* b = filter.get<render::FilterKind::BlurFilter>())
            ok = blur_scrolls(b->blur_x.to_f64(), b->blur_y.to_f64(), b->flags.num_passes());
        else if (const auto* s = filter.get<render::FilterKind::DropShadowFilter>())
            ok = blur_scrolls(s->blur_x.to_f64(), s->blur_y.to_f64(), s->flags.num_passes());
        else if (const auto* g = filter.get<render::FilterKind::GlowFilter>())
            ok = blur_scrolls(g->blur_x.to_f64(), g->blur_y.to_f64(), g->flags.num_passes());
        else
            ok = filter.kind() == render::FilterKind::ColorMatrixFilter;
        if (!ok) return false;
    }
    return true;
}

// ---- the redraw log ----

std::string_view cache_redraw_reason(const BitmapCache& cache, uint32_t new_width, uint32_t new_height,
                                     const std::optional<std::pair<int32_t, int32_t>>& new_clip) {
    // The first difference found is the one reported, and turn/scale is what remains when no other
    // test hits. It compares the cache's old state with the new values, so it must run before that
    // state is overwritten.
    if (!texture_usable(*cache.slot)) return "no texture";
    if (std::isnan(cache.matrix[0])) return "invalidated";
    if (new_width != cache.width || new_height != cache.height) return "size";
    if (cache.clip != new_clip) return "clip";
    return "turn/scale";
}

std::string cache_filter_description(const render::Filter& filter) {
    using K = render::FilterKind;
    switch (filter.kind()) {
        case K::BevelFilter: return "bevel";
        case K::BlurFilter: {
            const auto* b = filter.get<K::BlurFilter>();
            return fmt::format("blur {}x{} q{}", b->blur_x.to_f64(), b->blur_y.to_f64(),
                               b->flags.num_passes());
        }
        case K::ColorMatrixFilter: return "color matrix";
        case K::ConvolutionFilter: return "convolution";
        case K::DisplacementMapFilter: return "displacement map";
        case K::DropShadowFilter: {
            const auto* s = filter.get<K::DropShadowFilter>();
            return fmt::format("shadow {}x{} q{}", s->blur_x.to_f64(), s->blur_y.to_f64(),
                               s->flags.num_passes());
        }
        case K::GlowFilter: {
            const auto* g = filter.get<K::GlowFilter>();
            return fmt::format("glow {}x{} q{}", g->blur_x.to_f64(), g->blur_y.to_f64(),
                               g->flags.num_passes());
        }
        case K::GradientBevelFilter: return "gradient bevel";
        case K::GradientGlowFilter: return "gradient glow";
        case K::ShaderFilter: return "shader";
    }
    return "filter";
}

// Lets the caller skip building the object's name and the filter texts when nobody reads the log.
bool cache_redraw_logged() { return logger("cache_redraw")->should_log(spdlog::level::debug); }

void log_cache_redraw(const BitmapCache& cache, const std::optional<std::string>& name,
                      uint32_t texture_width, uint32_t texture_height, uint32_t new_width,
                      uint32_t new_height, const std::optional<std::pair<int32_t, int32_t>>& new_clip,
                      const render::Transform& transform, const std::vector<render::Filter>& filters) {
    const Matrix& m = transform.matrix;
    logger("cache_redraw")
        ->debug("Cache drawn again ({}): {} {}x{} px, turn/scale {} {} {} {}, alpha {}, filters {}",
                cache_redraw_reason(cache, new_width, new_height, new_clip), debug_name(name), texture_width,
                texture_height, m.a, m.b, m.c, m.d, transform.color_transform.a_multiply.to_f64(),
                filter_list_text(filters));
}

// ---- drawing through a cache ----

bool render_through_bitmap_cache(DisplayObject object, RenderContext& context, const RenderOptions& options,
                                 const std::optional<Matrix>& nine_slice) {
    // Returns true when the object was drawn from its texture. False means nothing was drawn here,
    // and the caller has to draw the object directly.
    DisplayObjectBase& base = object->base();
    // Without a list to fill textures through, a new texture would stay empty.
    if (!base.bitmap_cache || context.renderer == nullptr || context.transform_stack == nullptr ||
        context.cache_draws == nullptr)
        return false;
    BitmapCache& cache = *base.bitmap_cache;
    render::RenderBackend& renderer = *context.renderer;
    // A copy, to which m refers, so the position used at the end is the one measured here.
    const render::Transform top = context.transform();
    const Matrix& m = top.matrix;
    const auto [sx, sy] = stage_scale(context);
    const uint32_t frame = frame_counter_of(context);

    // Render bounds, memoised for an unchanged matrix, translation and stage scale.
    TwipsRect b;
    CacheBoundsMemo& memo = cache.bounds_memo;
    if (memo.valid && memo.a == m.a && memo.b == m.b && memo.c == m.c && memo.d == m.d &&
        memo.tx == m.tx.get() && memo.ty == m.ty.get() && memo.stage_x == sx && memo.stage_y == sy) {
        b = memo.rect;
    } else {
        b = render_bounds_with_transform(object, m, false, sx, sy);
        memo = CacheBoundsMemo{true, b, m.a, m.b, m.c, m.d, m.tx.get(), m.ty.get(), sx, sy};
    }

    // Filters without effect are dropped, so they don't cost a filter pass or grow the texture.
    // These are copies because they are scaled below, which must not change the object's own list.
    std::vector<render::Filter> filters;
    for (const render::Filter& f : base.filters)
        if (!f.impotent()) filters.push_back(f);

    // Screen clipping of large objects in newer movies.
    const uint8_t version = base.swf_version();
    const double tx = m.tx.get(), ty = m.ty.get();
    bool clipped = false;
    TwipsRect covered{}, screen{};
    std::pair<double, double> reach{0.0, 0.0};  // the filters' reach at the stage scale, pixels
    // Content recorded into another cache's texture is offscreen and is never clipped to the
    // screen here.
    if (version >= 13 && !context.is_offscreen && !render::is_invalid(b)) {
        reach = filter_reach(filters, sx, sy);
        const auto [rx, ry] = reach;
        const double W = std::ceil(b.x_max.get() / 20.0) - std::floor(b.x_min.get() / 20.0) + 2 * rx;
        const double H = std::ceil(b.y_max.get() / 20.0) - std::floor(b.y_min.get() / 20.0) + 2 * ry;
        const render::ViewportDimensions view = renderer.viewport_dimensions();
        const double vw = view.width, vh = view.height;
        const bool fits = W <= 8191 && H <= 8191 && W * H <= 16777215;
        const double c = cache_clip();
        double mx, my;
        if (c > 0) {
            sample_motion(cache, frame, tx, ty);
            // The margin is half the motion estimate, at most half the view and at least c of it.
            // In a 550 px view with c = 0.1, a steady 4 px a frame gives 100 px, and an object at
            // rest gets 55 px.
            mx = std::fmax(fmin_or(cache.motion.first / 2, vw / 2, cache.motion.first / 2), c * vw);
            my = std::fmax(fmin_or(cache.motion.second / 2, vh / 2, cache.motion.second / 2), c * vh);
        } else {
            mx = c * vw;
            my = c * vh;
        }
        // Too large to be drawn whole, so it is clipped even with the switch at 0, and to the bare
        // screen plus the filters' reach.
        if (!fits) {
            clipped = true;
            mx = my = 0;
        } else if (mx > 0) {
            const double cw = fmin_or(W, 2 * (rx + mx) + vw, W);
            const double ch = fmin_or(H, 2 * (ry + my) + vh, H);
            // Clipping must save a good part of the pixels to be worth it. In a 550x400 view with
            // margins of 55 and 40 the clipped size is 660x480, and 1.25 times that is 396000
            // pixels: an 800x600 object is clipped, a 700x500 one is drawn whole.
            clipped = W * H > 1.25 * cw * ch;
        }
        if (clipped) {
            // The drawn area includes the filters' reach and is rounded outwards. The covered area
            // leaves the reach out and is rounded inwards, so it doesn't claim pixels whose
            // filtered value lacks some of its input.
            const double kx = std::ceil(rx + mx), ky = std::ceil(ry + my);
            b.x_min = Twips(std::max(b.x_min.get(), saturating_i32(-20 * kx)));
            b.x_max = Twips(std::min(b.x_max.get(), saturating_i32(20 * (kx + vw))));
            b.y_min = Twips(std::max(b.y_min.get(), saturating_i32(-20 * ky)));
            b.y_max = Twips(std::min(b.y_max.get(), saturating_i32(20 * (ky + vh))));
            const double fx = std::floor(mx), fy = std::floor(my);
            // Covered area and screen are both relative to the object's origin, so they can be
            // compared after it moved. With tx at -2000 twips, a 550 px view and a 55 px margin,
            // covered spans 900 to 14100 and the screen 2000 to 13000. Moving 50 px left puts the
            // screen at 3000 to 14000, still inside; 60 px leaves it.
            covered =
                TwipsRect{Twips(saturating_i32(-20 * fx - tx)), Twips(saturating_i32(20 * (fx + vw) - tx)),
                          Twips(saturating_i32(-20 * fy - ty)), Twips(saturating_i32(20 * (fy + vh) - ty))};
            screen = TwipsRect{Twips(saturating_i32(-tx)), Twips(saturating_i32(20 * vw - tx)),
                               Twips(saturating_i32(-ty)), Twips(saturating_i32(20 * vh - ty))};
        }
    }
    const std::optional<std::pair<int32_t, int32_t>> new_clip =
        clipped ? std::optional(std::make_pair(m.tx.get(), m.ty.get())) : std::nullopt;

    // Memory saving: large unclipped caches are drawn at the renderer's reduced scale.
    render::Transform drawing = top;
    float f_scale = context.cache_scale;
    bool memory_scaled = false;
    {
        const float s = renderer.memory_saving().second;
        const double area =
            (double(b.x_max.get()) - b.x_min.get()) / 20.0 * ((double(b.y_max.get()) - b.y_min.get()) / 20.0);
        if (!render::is_invalid(b) && !context.is_offscreen && !clipped && s < 1.0f && area > 65536) {
            // Scaling is about the stage origin, so the translation shrinks with the bounds and
            // both stay in one space. The filters shrink through f_scale. The texture is enlarged
            // again at the end by way of source_matrix.
            b = Matrix{s, 0.0f, 0.0f, s, Twips(0), Twips(0)} * b;
            Matrix& dm = drawing.matrix;
            dm.a *= s;
            dm.b *= s;
            dm.c *= s;
            dm.d *= s;
            dm.tx = Twips(saturating_i32(std::nearbyint(s * static_cast<float>(m.tx.get()))));
            dm.ty = Twips(saturating_i32(std::nearbyint(s * static_cast<float>(m.ty.get()))));
            f_scale = context.cache_scale * s;
            memory_scaled = true;
        }
    }
    const Matrix& dm = drawing.matrix;
    const double dtx = dm.tx.get(), dty = dm.ty.get();
    const std::array<float, 4> new_matrix{dm.a, dm.b, dm.c, dm.d};

    // Content origin and size in pixels.
    const bool exact = needs_exact_size(filters);
    double ox = 0, oy = 0, w = 0, h = 0;
    if (!render::is_invalid(b)) {
        ox = std::floor(b.x_min.get() / 20.0);
        oy = std::floor(b.y_min.get() / 20.0);
        if (exact || base.opaque_background) {
            w = std::ceil(b.x_max.get() / 20.0) - ox;
            h = std::ceil(b.y_max.get() / 20.0) - oy;
        } else {
            // The size depends only on the extent, with a spare pixel for any fraction in the
            // position. A 10 px wide object would need 10 px at x = 0 but 11 at x = 0.5; here it
            // is 11 in both places, so moving it doesn't make the cache dirty.
            w = std::ceil((double(b.x_max.get()) - b.x_min.get()) / 20.0) + 1;
            h = std::ceil((double(b.y_max.get()) - b.y_min.get()) / 20.0) + 1;
        }
        // A clipped object lying wholly outside the screen's band has nothing to draw.
        w = std::max(w, 0.0);
        h = std::max(h, 0.0);
    }

    // Short of memory: plain content that draws the same uncached gives its cache up.
    const swf::ColorTransform& ct = top.color_transform;
    // Beyond 262144 pixels (512x512), content that needs no filter, alpha change or colour offset
    // is drawn directly and its texture is freed.
    if (filters.empty() && w * h > 262144 && renderer.is_short_of_memory() && ct.a_multiply.get() == 256 &&
        ct.r_add == 0 && ct.g_add == 0 && ct.b_add == 0 && ct.a_add == 0 && draws_same_uncached(object)) {
        cache.clear();
        return false;
    }
    if (w > 65535 || h > 65535) {
        // Warns once per cache, as the test is repeated at each draw.
        if (!cache.warned_too_large) {
            cache.warned_too_large = true;
            logger("vindle_core::display_object")
                ->warn("Skipping cacheAsBitmap for incredibly large object {} ({} x {})",
                       debug_name(object_name(object)), w, h);
        }
        cache.clear();
        return false;
    }
    const uint32_t wu = static_cast<uint32_t>(w);
    const uint32_t hu = static_cast<uint32_t>(h);

    // Filter geometry, in the texture's pixels.
    std::pair<int32_t, int32_t> filter_offset{0, 0};
    uint32_t tw = wu, th = hu;
    if (!filters.empty()) {
        // Starts from the bare content and lets each filter grow the result of the one before. If
        // they add 5 px on each side of 100x50 content, the offset is -5, -5 and the texture
        // 110x60.
        TwipsRect r{Twips(0), Twips(saturating_i32(w * 20.0)), Twips(0), Twips(saturating_i32(h * 20.0))};
        for (render::Filter& f : filters) {
            f.scale(sx * f_scale, sy * f_scale);
            r = f.calculate_dest_rect(r);
        }
        filter_offset = {saturating_i32(std::floor(r.x_min.get() / 20.0)),
                         saturating_i32(std::floor(r.y_min.get() / 20.0))};
        tw = saturating_u32(std::ceil(r.x_max.get() / 20.0) - filter_offset.first);
        th = saturating_u32(std::ceil(r.y_max.get() / 20.0) - filter_offset.second);
    }

    // Size limits of older movies, on the unscaled size with the filters' growth.
    bool limit_met = true;
    if (!clipped && !render::is_invalid(b)) {
        // Dividing by f_scale undoes the reduced drawing scale, so saving memory doesn't let an
        // object pass a limit that it fails at full size.
        const double uw = ((std::ceil(b.x_max.get() / 20.0) - ox) + (double(tw) - w)) / f_scale;
        const double uh = ((std::ceil(b.y_max.get() / 20.0) - oy) + (double(th) - h)) / f_scale;
        if (version <= 9)
            limit_met = uw <= 2880 && uh <= 2880;
        else if (version <= 12)
            limit_met = uw <= 8191 && uh <= 8191 && uw * uh <= 16777215;
    }

    // The way from the object's origin to the texture's corner, in twips. With the origin at 1010
    // and the content's left edge at 804, ox is 40 px and the position 800 - 1010 = -210. Adding
    // the current translation later puts the corner on a whole pixel, and it follows the object
    // when that moves.
    std::pair<int32_t, int32_t> position{saturating_i32(20.0 * ox + 20.0 * filter_offset.first - dtx),
                                         saturating_i32(20.0 * oy + 20.0 * filter_offset.second - dty)};

    // Reuse, scroll or redraw.
    enum class Outcome { Reuse, Redraw } outcome = Outcome::Redraw;
    bool may_scroll = false;
    std::optional<std::array<float, 4>> source_matrix;
    const bool validating = context.allow_cache_redraw &&
                            (context.in_between == nullptr || context.in_between->redraw_in_between);
    // The farthest distance of the bounds from the object's origin, in pixels, as
    // turn_within_slack needs it.
    const double reach_x = std::max(std::abs(b.x_min.get() - dtx), std::abs(b.x_max.get() - dtx)) / 20.0;
    const double reach_y = std::max(std::abs(b.y_min.get() - dty), std::abs(b.y_max.get() - dty)) / 20.0;
    if (!validating) {
        if (!cache.is_invalidated(cache.matrix[0])) {
            outcome = Outcome::Reuse;
            // When caches may not be redrawn, a texture made at another turn or scale is still
            // used and is mapped from its old matrix to the current one.
            source_matrix = cache.matrix;
        }
    } else if (clipped && cache.clip && cache.covered) {
        // The size is not compared for clipped caches, since the clipped part changes size as the
        // object moves. What counts is whether the screen still lies inside the area drawn last
        // time.
        const TwipsRect& cov = *cache.covered;
        const bool inside = screen.x_min >= cov.x_min && screen.x_max <= cov.x_max &&
                            screen.y_min >= cov.y_min && screen.y_max <= cov.y_max;
        const bool invalidated = cache.is_invalidated(cache.matrix[0]);
        if (cache.matrix == new_matrix) {
            if (inside && !invalidated)
                outcome = Outcome::Reuse;
            else if (!inside)
                may_scroll = !invalidated;
        } else if (inside && !invalidated &&
                   turn_within_slack(cache.matrix, new_matrix, reach_x, reach_y, cache_slack())) {
            outcome = Outcome::Reuse;
        }
    } else {
        const bool keep = !cache.is_dirty(new_matrix, wu, hu) ||
                          cache.kept_within_slack(new_matrix, wu, hu, reach_x, reach_y);
        // A texture made for a clipped object holds only part of it, so it can't serve an
        // unclipped draw, nor the other way round.
        if (keep && !cache.clip && !clipped) outcome = Outcome::Reuse;
    }

    DrawCacheInfo info;
    info.transform = drawing;
    info.filter_scale = f_scale;
    if (outcome == Outcome::Reuse) {
        // A texture drawn at the reduced scale has to be enlarged. A reuse within the slack at
        // full scale leaves this unset and shows the old turn as it is.
        if (validating && memory_scaled) source_matrix = cache.matrix;
        info.bitmap = cache.bitmap();
        if (!info.bitmap) return false;
        if (context.library != nullptr) note_slot_use(cache.slot, *context.library);
        info.position = cache.position;
        info.source_matrix = source_matrix;
    } else {
        // Logged before the fields below are overwritten, because the reason is found by comparing
        // them with the new values.
        if (cache_redraw_logged())
            log_cache_redraw(cache, object_name(object), tw, th, wu, hu, new_clip, drawing, filters);
        // A clipped cache whose screen left its covered area is scrolled when it can.
        std::optional<ScrollPlan> plan;
        if (may_scroll && !exact && !base.opaque_background && filters_scroll(filters) &&
            renderer.scrolls_caches() && cache.covered) {
            if (const auto old = cache.bitmap())
                plan = scroll_cache_texture(
                    ScrollInputs{tw, th, wu, hu, position, cache.position, covered, *cache.covered, reach},
                    *old);
        }
        uint32_t region_w = wu, region_h = hu;
        // The plan has its own texture size, region and position, which must replace the computed
        // ones before they are stored and drawn with. wu and hu stay, as later size tests compare
        // the content and not the texture.
        if (plan) {
            tw = plan->texture_width;
            th = plan->texture_height;
            region_w = plan->region_width;
            region_h = plan->region_height;
            position = plan->position;
        }
        // Stored before the drawing is known to succeed. If it fails and leaves no usable texture,
        // the tests above force another redraw next time, whatever is stored here.
        cache.clip = new_clip;
        cache.covered = clipped ? std::optional(covered) : std::nullopt;
        cache.matrix = new_matrix;
        cache.width = wu;
        cache.height = hu;
        cache.filter_offset = filter_offset;
        cache.position = position;
        const bool may_create = limit_met && tw != 0 && th != 0 && renderer.is_offscreen_supported();
        // A failed size limit prevents a new texture, but one that this cache already owns and
        // that fits may still be drawn over.
        if (!may_create && !cache.can_draw_in_place(tw, th, exact)) {
            cache.clear();
            return false;
        }
        if (memory_scaled) info.source_matrix = new_matrix;
        info.position = position;
        // A copy, because the list itself is moved into the share request further down.
        info.filters = filters;
        // The part of the texture the object's own content covers.
        const auto edge = [](int64_t v) {
            return static_cast<uint32_t>(std::clamp<int64_t>(v, 0, UINT32_MAX));
        };
        // Filters that grow to the left and top push the content inwards: an offset of -5 starts
        // it at pixel 5.
        const int64_t px = -int64_t{filter_offset.first}, py = -int64_t{filter_offset.second};
        const CacheRegion region{edge(px), edge(py), edge(px + region_w), edge(py + region_h)};

        if (plan) {
            info.redraw = CacheRedraw(ScrollRedraw{std::make_shared<CacheScroll>(plan->scroll)});
            info.bitmap = draw_cache_scroll(
                plan->scroll, object, cache, context,
                ScrollDrawing{tw, th, position, drawing, filters, region, f_scale, nine_slice, may_create});
        }
        if (!info.bitmap) {
            // Whole redraw (also when a scroll was abandoned): the content is
            // recorded for the texture, then the share step fills it or finds it.
            info.redraw = CacheRedraw(WholeRedraw{});
            render::TransformStack stack;
            render::Transform inner;
            inner.perspective_projection = drawing.perspective_projection;
            // The negated translation puts the texture's corner at 0: with a position of -210 the
            // object's origin lands at 210 twips, 10.5 px into the texture. The colour transform
            // is left at its default here and applied when the bitmap is drawn.
            inner.matrix = Matrix{dm.a, dm.b, dm.c, dm.d, Twips(-position.first), Twips(-position.second)};
            stack.push(inner);
            RenderContext nested = context.nested(stack);
            // Being offscreen keeps caches inside this content from being clipped to the screen or
            // reduced a second time. Clearing in_between and allowing redraws makes them validate,
            // so that outdated content isn't baked into this texture.
            nested.is_offscreen = true;
            nested.use_bitmap_cache = true;
            nested.in_between = nullptr;
            nested.allow_cache_redraw = true;
            nested.draw_target_size.reset();
            nested.cache_scale = f_scale;
            nested.nine_slice_matrix = nine_slice;
            object->render_self(nested);

            render::Color clear{0, 0, 0, 0};
            if (base.opaque_background) {
                // An opaque background fills the whole texture, and its alpha is forced to 255
                // whatever the stored colour says.
                clear = *base.opaque_background;
                clear.a = 255;
            }
            // The recorded commands and the filters are moved out here and must not be used
            // afterwards.
            info.bitmap = share_or_fill_cache(object, cache, context,
                                              ShareRequest{std::move(nested.commands), std::move(filters),
                                                           clear, region, tw, th, exact, may_create});
            if (!info.bitmap) return false;
        }
    }

    // The texture in place of the content.
    const CacheBitmap bitmap = *info.bitmap;
    const std::pair<int32_t, int32_t> at = info.position;
    const std::optional<std::array<float, 4>> src = info.source_matrix;
    apply_standard_mask_and_scroll(
        object, context,
        [&](RenderContext& ctx) {
            // Starts from the full current transform, so the object's colour changes still apply;
            // only the matrix is replaced.
            render::Transform t = top;
            const Matrix& cur = top.matrix;
            bool mapped = false;
            if (src) {
                const auto [sa, sb, sc, sd] = *src;
                const double det = double(sa) * sd - double(sb) * sc;
                const bool differs = !(sa == cur.a && sb == cur.b && sc == cur.c && sd == cur.d);
                // A source matrix too close to singular can't be inverted, and an unchanged one
                // needs no mapping; both fall through to the plain placement below.
                if (std::abs(det) > 1.1920929e-7 && differs) {
                    // K = current linear part x source linear part^-1.
                    const double ia = sd / det, ib = -sb / det, ic = -sc / det, id = sa / det;
                    const double ka = cur.a * ia + cur.c * ib, kb = cur.b * ia + cur.d * ib;
                    const double kc = cur.a * ic + cur.c * id, kd = cur.b * ic + cur.d * id;
                    // The offset was measured in the source's space and has to be mapped too. For
                    // a texture made at half scale and drawn at full, K is 2 and an offset of -105
                    // twips becomes -210.
                    const double px = ka * at.first + kc * at.second;
                    const double py = kb * at.first + kd * at.second;
                    t.matrix = Matrix{float(ka),
                                      float(kb),
                                      float(kc),
                                      float(kd),
                                      Twips(saturating_i32(cur.tx.get() + std::nearbyint(px))),
                                      Twips(saturating_i32(cur.ty.get() + std::nearbyint(py)))};
                    mapped = true;
                }
            }
            if (!mapped)
                t.matrix = Matrix{1.0f,
                                  0.0f,
                                  0.0f,
                                  1.0f,
                                  Twips(saturating_i32(double(cur.tx.get()) + at.first)),
                                  Twips(saturating_i32(double(cur.ty.get()) + at.second))};
            // Only the used part is drawn, as a texture may be larger than its content. Snapping
            // to whole pixels suits an unturned copy; a mapped one keeps its exact place.
            ctx.commands.render_bitmap(bitmap.handle, t, true,
                                       mapped ? render::PixelSnapping::Never : render::PixelSnapping::Always,
                                       render::PixelRegion::for_whole_size(bitmap.width, bitmap.height));
        },
        options.push_transform);
    return true;
}

}  // namespace vindle
