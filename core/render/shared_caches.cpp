/*
 * Decides whether a bitmap cache must be drawn or can take its picture from a texture that already
 * holds it. `share_or_fill_cache` turns the request into a `CacheKey`, looks for a slot with an
 * equal key and otherwise queues a drawing of the cache's own texture. `SharedCaches` finds slots
 * by hash through weak pointers, so it keeps no slot alive; stale entries are dropped during
 * lookups and sweeps. A hash only narrows the search: `HeldKey::matches` makes the decision. The
 * set of textures drawn in the current render and the share budget start afresh with the first
 * cache drawing of each render.
 */
#include "core/render/shared_caches.hpp"

#include <algorithm>
#include <bit>
#include <cstring>
#include <string>

#include "base/env.hpp"
#include "base/fatal.hpp"
#include "base/log.hpp"
#include "base/utf8.hpp"
#include "core/context.hpp"
#include "core/library.hpp"
#include "core/render/bitmap_cache.hpp"
#include "core/render/render_bounds.hpp"

namespace vindle {

namespace {

// How many times per render a cache that also changed in the previous render may be granted
// sharing.
constexpr uint32_t SHARE_BUDGET = 8;

// FNV-1a: bytes one by one, a 64-bit word at once as (h ^ word) * prime^8.
struct Fnv {
    uint64_t h = render::FNV_OFFSET_BASIS;
    static constexpr uint64_t prime8() {
        uint64_t p = 1;
        for (int i = 0; i < 8; ++i) p *= render::FNV_PRIME;
        return p;
    }
    void byte(uint8_t b) { h = (h ^ b) * render::FNV_PRIME; }
    void word(uint64_t w) { h = (h ^ w) * prime8(); }
    void text(std::string_view s) {
        for (char c : s) byte(static_cast<uint8_t>(c));
    }
};

// Folds the renderer's drawing settings into one number, so that pictures made under different
// settings do not match.
uint64_t fingerprint_of(const render::CacheDrawing& drawing) {
    Fnv f;
    f.word(static_cast<uint64_t>(drawing.quality));
    f.word(drawing.sample_count);
    f.word(drawing.value);
    return f.h;
}

// Filters are compared by kind and value; displacement maps and shaders never
// take part in keys, so they never compare equal here.
bool filter_equal(const render::Filter& x, const render::Filter& y) {
    if (x.kind() != y.kind()) return false;
    using K = render::FilterKind;
    switch (x.kind()) {
        case K::BevelFilter: return *x.get<K::BevelFilter>() == *y.get<K::BevelFilter>();
        case K::BlurFilter: return *x.get<K::BlurFilter>() == *y.get<K::BlurFilter>();
        case K::ColorMatrixFilter: return *x.get<K::ColorMatrixFilter>() == *y.get<K::ColorMatrixFilter>();
        case K::ConvolutionFilter: return *x.get<K::ConvolutionFilter>() == *y.get<K::ConvolutionFilter>();
        case K::DropShadowFilter: return *x.get<K::DropShadowFilter>() == *y.get<K::DropShadowFilter>();
        case K::GlowFilter: return *x.get<K::GlowFilter>() == *y.get<K::GlowFilter>();
        case K::GradientBevelFilter:
            return *x.get<K::GradientBevelFilter>() == *y.get<K::GradientBevelFilter>();
        case K::GradientGlowFilter: return *x.get<K::GradientGlowFilter>() == *y.get<K::GradientGlowFilter>();
        case K::DisplacementMapFilter:
        case K::ShaderFilter: return false;
    }
    return false;
}

// Order counts: the same filters in another sequence are not equal.
bool shared_caches_filters_equal(const std::vector<render::Filter>& x, const std::vector<render::Filter>& y) {
    if (x.size() != y.size()) return false;
    for (size_t i = 0; i < x.size(); ++i)
        if (!filter_equal(x[i], y[i])) return false;
    return true;
}

bool shared_caches_texture_usable(const CacheSlot& slot) {
    return slot.texture && !(*slot.texture)->is_lost();
}

// A side rounded up to a multiple of 64; a side whose rounding overflows keeps its value.
uint32_t shared_caches_round64(uint32_t v) {
    const uint64_t r = (static_cast<uint64_t>(v) + 63) / 64 * 64;
    return r > UINT32_MAX ? v : static_cast<uint32_t>(r);
}

// Identifies a cache for the statistics only and takes no part in sharing. A null object counts as
// id 0, and the matrix values enter by their bits.
uint64_t stats_key_of(DisplayObject object, const BitmapCache& cache,
                      const std::vector<render::Filter>& filters, uint32_t width, uint32_t height) {
    Fnv f;
    const uint16_t id = object ? object->id() : 0;
    f.byte(static_cast<uint8_t>(id));
    f.byte(static_cast<uint8_t>(id >> 8));
    std::string text = "[";
    for (size_t i = 0; i < filters.size(); ++i) {
        if (i) text += ", ";
        text += filters[i].debug_text();
    }
    text += "]";
    f.text(text);
    for (float v : cache.matrix) f.word(std::bit_cast<uint32_t>(v));
    f.word(width);
    f.word(height);
    return f.h;
}

}  // namespace

// ---- CacheKey ----

std::expected<CacheKey, render::CommandList> CacheKey::make(
    render::CommandList commands, const std::vector<render::Filter>& filters, render::Color clear_color,
    CacheRegion region, uint32_t width, uint32_t height, uint32_t texture_width, uint32_t texture_height,
    const render::RenderBackend& renderer, const SharedCaches& shared, uint32_t share_frame,
    uint32_t generation) {
    // When no key can be made, the commands are handed back in the error value, because the caller
    // has given them up and still has to draw them.
    const std::optional<render::CacheDrawing> drawing = renderer.cache_drawing();
    if (!drawing) return std::unexpected(std::move(commands));
    for (const render::Filter& f : filters) {
        const auto k = f.kind();
        if (k == render::FilterKind::DisplacementMapFilter || k == render::FilterKind::ShaderFilter)
            return std::unexpected(std::move(commands));
    }

    CacheKey key;
    // Collects what the picture depends on besides its commands. Bitmaps with a content id are
    // listed by it and fixed ones need no entry. Unknown content, a shape that is not fixed, or a
    // texture already drawn into during this render makes the key volatile.
    commands.for_each_drawn(
        [&](const render::BitmapHandle& bitmap) {
            const render::BitmapContent content = bitmap->content();
            switch (content.state) {
                case render::BitmapContent::State::Id:
                    key.drawn.push_back(content.payload);
                    if (shared.drawn_this_frame.contains(SharedCaches::texture_identity(bitmap)))
                        key.is_volatile = true;
                    break;
                case render::BitmapContent::State::Fixed: break;
                case render::BitmapContent::State::Unknown: key.is_volatile = true; break;
            }
        },
        [&](const render::ShapeHandle& shape) {
            if (!shape->is_fixed()) key.is_volatile = true;
        });

    key.filters = filters;
    // Moved only after the walk above, which still needs the list.
    key.commands = std::move(commands);
    key.frame = share_frame;
    key.region = region;
    key.width = width;
    key.height = height;
    key.texture_width = texture_width;
    key.texture_height = texture_height;
    key.fingerprint = fingerprint_of(*drawing);
    key.clear_color = clear_color;
    key.generation = generation;

    // The filters enter by kind alone and the texture size not at all, so unequal keys can share a
    // hash. `HeldKey::matches` compares both in full.
    Fnv f;
    key.commands.hash_into(f.h);
    for (const render::Filter& filter : key.filters) f.word(static_cast<uint64_t>(filter.kind()));
    f.byte(clear_color.r);
    f.byte(clear_color.g);
    f.byte(clear_color.b);
    f.byte(clear_color.a);
    f.word(region.left);
    f.word(region.top);
    f.word(region.right);
    f.word(region.bottom);
    f.word(width);
    f.word(height);
    f.word(key.fingerprint);
    f.word(key.drawn.size());
    for (uint64_t id : key.drawn) f.word(id);
    f.byte(key.is_volatile ? 1 : 0);
    // A volatile key carries its render's frame number, so it can match only within that render.
    // Other keys leave the frame out and can match a picture from an earlier one.
    if (key.is_volatile) f.word(key.frame);
    f.word(generation);
    key.hash = f.h;
    return key;
}

// ---- HeldKey ----

HeldKey::HeldKey(const CacheKey& key)
    : commands(key.commands.commands),
      filters(key.filters),
      drawn(key.drawn),
      is_volatile(key.is_volatile),
      frame(key.frame),
      region(key.region),
      width(key.width),
      height(key.height),
      texture_width(key.texture_width),
      texture_height(key.texture_height),
      fingerprint(key.fingerprint),
      clear_color(key.clear_color),
      generation(key.generation) {}

bool HeldKey::matches(const CacheKey& key) const {
    // The cheap comparisons come first; the walk through the command lists is left for keys that
    // agree in everything else.
    if (fingerprint != key.fingerprint || generation != key.generation) return false;
    if (!shared_caches_filters_equal(filters, key.filters)) return false;
    if (clear_color != key.clear_color || region != key.region || width != key.width ||
        height != key.height || texture_width != key.texture_width || texture_height != key.texture_height)
        return false;
    if (drawn != key.drawn || is_volatile != key.is_volatile) return false;
    if (is_volatile && frame != key.frame) return false;
    return commands.draws_same_as(key.commands.commands);
}

// ---- SharedCaches ----

uint64_t SharedCaches::texture_identity(const render::BitmapHandle& texture) {
    // The texture's identity pointer as a number: it tells textures apart, not their contents.
    return static_cast<uint64_t>(reinterpret_cast<uintptr_t>(texture.identity()));
}

ShareLookup SharedCaches::find(uint64_t hash, const CacheKey& key) {
    auto it = by_hash.find(hash);
    if (it == by_hash.end()) return {};
    ShareLookup answer;
    bool not_ready = false;
    std::vector<std::weak_ptr<CacheSlot>>& list = it->second;
    size_t kept = 0;
    for (size_t i = 0; i < list.size(); ++i) {
        const std::shared_ptr<CacheSlot> slot = list[i].lock();
        // An entry is stale when its slot is gone, holds no key, or has since been filled under
        // another hash. The loop goes on after a match so that the whole list is compacted.
        if (!slot || !slot->held || slot->held->first != hash) continue;  // removed
        if (!answer.slot && slot->held->second && slot->held->second->matches(key) &&
            shared_caches_texture_usable(*slot)) {
            // A matching picture can be used if it was drawn in this render or is marked
            // shareable. A match from an earlier render without the mark is only reported as not
            // ready.
            if (drawn_this_frame.contains(texture_identity(*slot->texture)) || slot->shareable) {
                answer.slot = slot;
            } else {
                not_ready = true;
            }
        }
        if (kept != i) list[kept] = std::move(list[i]);
        ++kept;
    }
    // Keeps the running count in step with the entries dropped here, without letting it wrap below
    // zero.
    total -= std::min(total, list.size() - kept);
    list.resize(kept);
    // Erased only now, because `list` refers to the vector inside this map entry.
    if (list.empty()) by_hash.erase(it);
    if (answer.slot)
        answer.kind = ShareLookup::Kind::Found;
    else if (not_ready)
        answer.kind = ShareLookup::Kind::MatchNotReady;
    return answer;
}

void SharedCaches::add(const std::shared_ptr<CacheSlot>& slot, uint64_t hash) {
    std::vector<std::weak_ptr<CacheSlot>>& list = by_hash[hash];
    // A slot is listed once per hash. When it is refilled under another hash, its old entry stays
    // behind until a lookup or a sweep removes it.
    for (const std::weak_ptr<CacheSlot>& w : list)
        if (w.lock() == slot) return;
    list.emplace_back(slot);
    ++total;
    // With 100 entries left by the last sweep, the next one comes when the total passes 456. The
    // cost of sweeping is thus spread over many additions. `list` must not be used after this
    // call, since the sweep may erase it.
    if (total > 2 * total_at_sweep + 256) sweep();
}

// Applies the same staleness test as `find`, but to all hashes, and counts the survivors anew.
void SharedCaches::sweep() {
    size_t left = 0;
    for (auto it = by_hash.begin(); it != by_hash.end();) {
        const uint64_t hash = it->first;
        std::erase_if(it->second, [hash](const std::weak_ptr<CacheSlot>& w) {
            const std::shared_ptr<CacheSlot> slot = w.lock();
            return !slot || !slot->held || slot->held->first != hash;
        });
        if (it->second.empty()) {
            it = by_hash.erase(it);
        } else {
            left += it->second.size();
            ++it;
        }
    }
    total = left;
    total_at_sweep = left;
}

// True only for the first call with a given frame counter. The caller relies on this to reset the
// budget once per render.
bool SharedCaches::enter_render(uint32_t frame_counter) {
    if (render_frame == frame_counter) return false;
    render_frame = frame_counter;
    drawn_this_frame.clear();
    return true;
}

// Checks still waiting for `verify` and the current render's number are left alone.
void SharedCaches::forget_all() {
    by_hash.clear();
    drawn_this_frame.clear();
    total = 0;
    total_at_sweep = 0;
}

void SharedCaches::verify(render::RenderBackend& renderer) {
    // Taking the checks out of the member lets their textures be released when this function
    // returns.
    std::vector<PendingCheck> checks = std::move(pending_checks);
    pending_checks.clear();
    for (const PendingCheck& check : checks) {
        const CacheRegion& r = check.region;
        const auto answer = renderer.differing_pixels(check.own, check.shared,
                                                      render::PixelRegion{r.left, r.top, r.right, r.bottom});
        // No answer from the renderer is treated like no difference: nothing is logged.
        if (!answer || answer->first == 0) continue;
        logger("vindle_core::display_object::cache_share")
            ->error(
                "A shared bitmap cache differs from the cache drawn on its own ({}x{}): {} pixels, by up to "
                "{}",
                r.right - r.left, r.bottom - r.top, answer->first, answer->second);
    }
    // The textures go with `checks`.
}

// ---- the share step ----

std::optional<CacheBitmap> share_or_fill_cache(DisplayObject object, BitmapCache& cache,
                                               RenderContext& context, ShareRequest request) {
    // Both are needed: one provides textures, the other is the list that cache drawings are queued
    // on.
    if (context.renderer == nullptr || context.cache_draws == nullptr) return std::nullopt;
    render::RenderBackend& renderer = *context.renderer;
    Library* library = context.library;
    if (library != nullptr && !library->shared_caches)
        library->shared_caches = std::make_shared<SharedCaches>();
    SharedCaches* shared = library != nullptr ? library->shared_caches.get() : nullptr;
    // The first cache drawing of a render starts the render's sharing state.
    if (shared != nullptr && shared->enter_render(library->frame_counter)) {
        library->share_budget = 0;
        library->share_frame = library->frame_counter;
    }

    // Whether the cache was drawn again in the previous render too.
    bool changing = false;
    if (library != nullptr) {
        // Must be read before the next line overwrites the frame. A cache redrawn in two renders
        // running counts as changing, and has to spend budget to be shared.
        changing = cache.redrawn_frame && *cache.redrawn_frame == library->frame_counter - 1u;
        cache.redrawn_frame = library->frame_counter;
    }
    // Spends one unit on success. Callers test `changing` first, so steady caches cost nothing. It
    // uses `library` untested, which holds because it is called only once a key exists, and a key
    // requires a library.
    const auto within_budget = [&]() {
        if (library->share_budget < SHARE_BUDGET) {
            ++library->share_budget;
            return true;
        }
        return false;
    };

    const uint32_t w = request.width;
    const uint32_t h = request.height;
    std::optional<CacheKey> key;
    if (shared != nullptr) {
        // The texture size the key describes.
        std::pair<uint32_t, uint32_t> texture_size{w, h};
        // The texture size is part of the comparison, so it must be settled before the key is
        // made. A texture that can be drawn in place keeps its size; otherwise 100 x 30 counts as
        // 128 x 64, unless an exact size was asked for.
        if (cache.can_draw_in_place(w, h, request.exact))
            texture_size = cache.slot->texture_size;
        else if (!request.exact)
            texture_size = {shared_caches_round64(w), shared_caches_round64(h)};
        auto made = CacheKey::make(std::move(request.commands), request.filters, request.clear_color,
                                   request.region, w, h, texture_size.first, texture_size.second, renderer,
                                   *shared, library->share_frame, library->cache_generation);
        if (made)
            key = std::move(*made);
        else
            request.commands = std::move(made.error());
    }

    // Whether the cache's own drawing, if it comes to one, is marked for sharing.
    bool mark = false;
    std::shared_ptr<CacheSlot> from;  // a shared or kept slot to draw from
    if (key) {
        const std::shared_ptr<CacheSlot>& own = cache.slot;
        // The cache's own slot is tried before the shared ones.
        const bool own_matches = own && own->held && own->held->first == key->hash && own->held->second &&
                                 own->held->second->matches(*key) && shared_caches_texture_usable(*own);
        if (own_matches) {
            if (!library->share_caches) {
                mark = false;
            } else if (own->shareable) {
                // The own picture is unchanged and was kept, so it needs no drawing.
                from = own;
            } else {
                // The own texture matches but was not kept, so it is drawn again, this time
                // marked. A steady cache thus goes from an unmarked drawing to a marked one and is
                // reused from the third request on.
                mark = !changing || within_budget();
            }
        } else {
            ShareLookup found = shared->find(key->hash, *key);
            switch (found.kind) {
                case ShareLookup::Kind::Found: {
                    if (!library->share_caches) break;
                    // Over budget, a changing cache leaves `from` empty and draws its own texture,
                    // unmarked.
                    if (changing && !found.slot->shareable && !within_budget()) break;
                    CacheSlot& s = *found.slot;
                    // The slot's drawing is already queued in this render, so its entry is marked
                    // after the fact. The test matters because `entry_index` refers to the current
                    // list only for slots drawn in this render.
                    if (!s.shareable &&
                        shared->drawn_this_frame.contains(SharedCaches::texture_identity(*s.texture))) {
                        s.shareable = true;
                        if (s.entry_index < context.cache_draws->size())
                            (*context.cache_draws)[s.entry_index].shared = 1;
                    }
                    // The cache adopts the found slot and lets go of its previous one.
                    cache.slot = found.slot;
                    from = std::move(found.slot);
                    break;
                }
                case ShareLookup::Kind::MatchNotReady:
                    // Another cache holds the same picture without the mark. This one draws its
                    // own copy, marked if the budget allows, so that later requests can use it.
                    mark = library->share_caches && (!changing || within_budget());
                    break;
                case ShareLookup::Kind::Nothing: break;
            }
        }
    }

    if (from) {
        // Drawn from a shared or kept slot: nothing is drawn into the texture.
        CacheBitmap bitmap{*from->texture, from->used_size.first, from->used_size.second};
        // For checking, the picture is also drawn into a texture of its own, and `verify` compares
        // the two later. The result returned here is still the shared texture.
        if (library->verify_shares && w >= 1 && h >= 1) {
            if (auto own = renderer.create_empty_texture(w, h)) {
                shared->pending_checks.push_back(PendingCheck{*own, *from->texture, CacheRegion{0, 0, w, h}});
                // Worked out before the entry is built, together with a copy of the filters; only
                // the commands are moved out of the key.
                const auto reach = filter_reach(key->filters, 1.0f, 1.0f);
                context.cache_draws->push_back(render::BitmapCacheEntry{
                    std::move(key->commands), key->filters, *own, reach, request.clear_color, 1});
            }
        }
        note_slot_use(from, *library);
        return bitmap;
    }

    // Drawing the cache's own texture.
    std::optional<CacheBitmap> texture = cache.texture_for(renderer, w, h, request.exact, request.may_create);
    // Leaves before a key is held or a drawing is queued, so no slot is recorded with a picture it
    // was not given.
    if (!texture) return std::nullopt;
    const std::shared_ptr<CacheSlot> slot = cache.slot;
    if (!slot) fatal("A cache that obtained a texture has a slot");
    if (cache_stats_enabled()) slot->stats_key = stats_key_of(object, cache, request.filters, w, h);
    render::CommandList commands;
    if (key) {
        // The held key is built from the complete key, so it must come before the commands are
        // moved out below.
        slot->held.emplace(key->hash, std::make_shared<HeldKey>(*key));
        shared->add(slot, key->hash);
        commands = std::move(key->commands);
    } else {
        // Without a key the old one must go. Otherwise a lookup would still match this slot by its
        // former picture, which is about to be overwritten.
        slot->held.reset();
        commands = std::move(request.commands);
    }
    // From here on, other caches may share this texture within the render, and a key whose
    // commands draw it becomes volatile.
    if (shared != nullptr) shared->drawn_this_frame.insert(SharedCaches::texture_identity(texture->handle));
    slot->shareable = mark;
    // Taken before the entry is appended, so it is that entry's index; a later cache in this
    // render uses it to mark the entry as shared.
    slot->entry_index = context.cache_draws->size();
    // Must precede the next statement, which moves the filters away.
    const auto reach = filter_reach(request.filters, 1.0f, 1.0f);
    context.cache_draws->push_back(render::BitmapCacheEntry{std::move(commands), std::move(request.filters),
                                                            texture->handle, reach, request.clear_color,
                                                            static_cast<uint8_t>(mark ? 1 : 0)});
    if (library != nullptr) note_slot_use(slot, *library);
    return texture;
}

// ---- switches ----

bool cache_share_from(std::optional<std::string_view> text) { return !(text && *text == "0"); }

// Checking has to be asked for: unset, "0" and text that is not valid UTF-8 all leave it off.
// Sharing, by contrast, is on unless the text is "0".
bool verify_cache_share_from(std::optional<std::string_view> text) {
    return text && is_valid_utf8(*text) && *text != "0";
}

bool cache_share_enabled() {
    // The string is kept in a local because the view passed on only points into it.
    const std::optional<std::string> text = env_value("VINDLE_CACHE_SHARE");
    return cache_share_from(text ? std::optional<std::string_view>(*text) : std::nullopt);
}

bool verify_cache_share_enabled() {
    const std::optional<std::string> text = env_value("VINDLE_VERIFY_CACHE_SHARE");
    return verify_cache_share_from(text ? std::optional<std::string_view>(*text) : std::nullopt);
}

}  // namespace vindle
