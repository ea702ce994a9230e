// Blend rooms, layer regions, covered rectangles and shelf packing.

#include "render/gpu/surface/blend.hpp"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <limits>

#include "render/gpu/backend/mesh.hpp"

namespace vindle::render::gpu {

namespace {
// Decides how a blend reaches its target and does the rectangle arithmetic for it. gpu_blend picks
// the blend's kind, and blend_room, given the same mode and opacity, picks where the nested
// commands go, with layer_region supplying the rectangle and draws_without_overlap finding the
// case that needs no layer. Bounds arrive in twips, 20 to a pixel, and are rounded outwards to
// pixels relative to the target's origin. ShelfPacker, atlas_side and atlas_part manage the space
// of layer atlases, while covered_pixels and CoveredRects tell whether later work touches earlier
// blends.
int64_t floor_px(Twips t) { return int64_t(std::floor(double(t.get()) / 20.0)); }
int64_t ceil_px(Twips t) { return int64_t(std::ceil(double(t.get()) / 20.0)); }
uint32_t clamp_u32(int64_t v, int64_t hi) {
    return uint32_t(std::clamp<int64_t>(v, 0, std::max<int64_t>(hi, 0)));
}
uint32_t saturating_add(uint32_t a, uint32_t b) {
    return a > std::numeric_limits<uint32_t>::max() - b ? std::numeric_limits<uint32_t>::max() : a + b;
}
// The doubling runs in 64 bits, so it also ends for lengths above 2^31, where a 32-bit power would
// wrap to 0. The cap comes last and need not be a power of two: length 100 gives 128, but 120 when
// the limit is 120.
uint32_t layer_side(uint32_t length, uint32_t limit) {
    uint32_t side = std::max<uint32_t>(length, 64);
    uint64_t p = 1;
    while (p < side) p <<= 1;
    return uint32_t(std::min<uint64_t>(p, limit));
}
}  // namespace

// The index is a TrivialBlend or ComplexBlend cast to a byte, so a reader must look at the kind
// before casting it back. A mode that is not built in becomes a shader blend.
GpuBlend gpu_blend(const RenderBlendMode& mode, bool opaque_target) {
    const auto* m = mode.as_builtin();
    if (m == nullptr) return {GpuBlend::Kind::Shader, 0};
    auto trivial = [](TrivialBlend t) { return GpuBlend{GpuBlend::Kind::Trivial, uint8_t(t)}; };
    auto complex = [](ComplexBlend c) { return GpuBlend{GpuBlend::Kind::Complex, uint8_t(c)}; };
    using B = swf::BlendMode;
    switch (*m) {
        case B::Normal:
        case B::Layer: return trivial(TrivialBlend::Normal);
        case B::Multiply:
            return opaque_target ? trivial(TrivialBlend::Multiply) : complex(ComplexBlend::Multiply);
        case B::Screen: return trivial(TrivialBlend::Screen);
        case B::Lighten: return complex(ComplexBlend::Lighten);
        case B::Darken: return complex(ComplexBlend::Darken);
        case B::Difference: return complex(ComplexBlend::Difference);
        case B::Add: return trivial(TrivialBlend::Add);
        case B::Subtract: return trivial(TrivialBlend::Subtract);
        case B::Invert: return complex(ComplexBlend::Invert);
        case B::Alpha: return complex(ComplexBlend::Alpha);
        case B::Erase: return complex(ComplexBlend::Erase);
        case B::Overlay: return complex(ComplexBlend::Overlay);
        case B::HardLight: return complex(ComplexBlend::HardLight);
    }
    return trivial(TrivialBlend::Normal);
}

std::optional<LayerRegion> layer_region(const TwipsRect& bounds, std::pair<uint32_t, uint32_t> origin,
                                        std::pair<uint32_t, uint32_t> size) {
    if (is_invalid(bounds)) return std::nullopt;
    const auto [w, h] = size;
    // Near edges round down and far edges up, so a partly touched pixel counts: with origin 0, x
    // from 30 to 50 twips becomes pixels 1 to 3. The subtraction is signed, so bounds that start
    // before the origin go negative and are cut to 0.
    const int64_t left = std::max<int64_t>(floor_px(bounds.x_min) - origin.first, 0);
    const int64_t top = std::max<int64_t>(floor_px(bounds.y_min) - origin.second, 0);
    const int64_t right = std::min<int64_t>(ceil_px(bounds.x_max) - origin.first, w);
    const int64_t bottom = std::min<int64_t>(ceil_px(bounds.y_max) - origin.second, h);
    if (right <= left || bottom <= top) return std::nullopt;
    const uint32_t side_x = layer_side(uint32_t(right - left), w);
    const uint32_t side_y = layer_side(uint32_t(bottom - top), h);
    LayerRegion r;
    // Shifts the enlarged layer back inside the target. In a target 300 wide, pixels 250 to 290
    // take a side of 64, so left becomes min(250, 236) = 236 and right 300. layer_side never
    // exceeds its limit, so the subtraction cannot wrap.
    r.left = std::min(uint32_t(left), w - side_x);
    r.top = std::min(uint32_t(top), h - side_y);
    r.right = saturating_add(r.left, side_x);
    r.bottom = saturating_add(r.top, side_y);
    return r;
}

// Lets blend_room do without a layer: when no two draws touch, blending each one straight onto the
// target gives the same picture as blending their combined layer. An empty list or any other kind
// of command answers no.
bool draws_without_overlap(const CommandList& nested) {
    if (nested.commands.empty() || nested.commands.size() > 8) return false;
    std::vector<TwipsRect> rects;
    for (const auto& c : nested.commands) {
        TwipsRect r;
        if (const auto* b = std::get_if<RenderBitmap>(&c.value)) {
            const TwipsRect own{Twips(0), Twips(int32_t((b->region.x_max - b->region.x_min) * 20)), Twips(0),
                                Twips(int32_t((b->region.y_max - b->region.y_min) * 20))};
            r = b->transform.matrix * own;
        } else if (const auto* s = std::get_if<RenderShape>(&c.value)) {
            const auto* mesh = dynamic_cast<const Mesh*>(&s->shape.impl());
            if (mesh == nullptr || !mesh->single_fill) return false;
            r = s->transform.matrix * mesh->bounds;
        } else if (const auto* d = std::get_if<DrawRect>(&c.value)) {
            r = d->matrix * TwipsRect{Twips(0), Twips(20), Twips(0), Twips(20)};
        } else {
            return false;
        }
        if (is_invalid(r)) continue;
        // One pixel (20 twips) is added on each side and the test below counts shared edges as
        // touching, so two draws need a gap of more than 40 twips.
        r.x_min = Twips(r.x_min.get() - 20);
        r.y_min = Twips(r.y_min.get() - 20);
        r.x_max = Twips(r.x_max.get() + 20);
        r.y_max = Twips(r.y_max.get() + 20);
        rects.push_back(r);
    }
    for (size_t i = 0; i < rects.size(); ++i)
        for (size_t j = i + 1; j < rects.size(); ++j) {
            const auto& a = rects[i];
            const auto& b = rects[j];
            if (a.x_min <= b.x_max && b.x_min <= a.x_max && a.y_min <= b.y_max && b.y_min <= a.y_max)
                return false;
        }
    return true;
}

// Has to agree with gpu_blend: only modes marked simple may end as Draws or Atlas, because the
// command handler treats a non-trivial kind there as fatal. A shader blend takes the whole target,
// whatever its bounds.
BlendPlace blend_room(const RenderBlendMode& mode, const CommandList& nested, const TwipsRect& bounds,
                      bool framebuffer_fetch, bool opaque_target, std::pair<uint32_t, uint32_t> origin,
                      std::pair<uint32_t, uint32_t> size) {
    const auto* m = mode.as_builtin();
    if (m == nullptr) return {BlendRoom::LayerTexture, {0, 0, size.first, size.second}};
    using B = swf::BlendMode;
    bool simple = false;
    switch (*m) {
        case B::Normal:
        case B::Layer:
        case B::Screen:
        case B::Add:
        case B::Subtract: simple = true; break;
        case B::Multiply: simple = framebuffer_fetch || opaque_target; break;
        case B::Lighten:
        case B::Darken:
        case B::Difference:
        case B::Invert:
        case B::Overlay:
        case B::HardLight: simple = framebuffer_fetch; break;
        default: break;
    }
    const auto region = layer_region(bounds, origin, size);
    if (!simple) return region ? BlendPlace{BlendRoom::LayerTexture, *region} : BlendPlace{};
    // Tried before the region is looked at, so draws that don't overlap go straight to the target
    // even when the blend's bounds give no region.
    if (draws_without_overlap(nested)) return {BlendRoom::Draws, {}};
    if (!region) return {};
    bool plain = true;
    for (const auto& c : nested.commands) {
        const auto k = c.value.index();
        plain = plain &&
                (std::holds_alternative<RenderBitmap>(c.value) ||
                 std::holds_alternative<RenderShape>(c.value) || std::holds_alternative<DrawRect>(c.value) ||
                 std::holds_alternative<DrawLine>(c.value) || std::holds_alternative<DrawLineRect>(c.value));
        (void)k;
    }
    // Layers of at most 256 pixels a side fit the first, 512-pixel atlas. Only plain draws are
    // admitted, since an atlas is drawn in one pass without a stencil.
    if (layer_atlas_allowed() && region->width() < 257 && region->height() < 257 && plain)
        return {BlendRoom::Atlas, *region};
    return {BlendRoom::LayerTexture, *region};
}

std::optional<LayerRegion> covered_pixels(const TwipsRect& bounds, std::pair<uint32_t, uint32_t> origin,
                                          std::pair<uint32_t, uint32_t> size) {
    if (is_invalid(bounds)) return LayerRegion{0, 0, size.first, size.second};
    LayerRegion r;
    r.left = clamp_u32(floor_px(bounds.x_min) - 1 - origin.first, size.first);
    r.top = clamp_u32(floor_px(bounds.y_min) - 1 - origin.second, size.second);
    r.right = clamp_u32(ceil_px(bounds.x_max) + 1 - origin.first, size.first);
    r.bottom = clamp_u32(ceil_px(bounds.y_max) + 1 - origin.second, size.second);
    if (r.empty()) return std::nullopt;
    return r;
}

bool CoveredRects::overlaps(const LayerRegion& r) const {
    if (r.empty()) return false;
    for (const auto& c : rects)
        if (!c.empty() && c.left < r.right && r.left < c.right && c.top < r.bottom && r.top < c.bottom)
            return true;
    return false;
}

// When the list is full, its 256 rectangles and the new one collapse into their bounding box,
// which starts a new list. The box may include pixels that nothing covers, so overlaps can then
// report a false hit but not miss a real one.
void CoveredRects::cover(const LayerRegion& r) {
    if (rects.size() < MAX) {
        rects.push_back(r);
        return;
    }
    LayerRegion u = r;
    for (const auto& c : rects) {
        u.left = std::min(u.left, c.left);
        u.top = std::min(u.top, c.top);
        u.right = std::max(u.right, c.right);
        u.bottom = std::max(u.bottom, c.bottom);
    }
    rects.assign(1, u);
}

bool switch_allows(std::optional<std::string_view> value) { return !value || *value != "0"; }

namespace {
std::optional<std::string_view> env_value(const char* name) {
    const char* v = std::getenv(name);
    if (v == nullptr) return std::nullopt;
    return std::string_view(v);
}
}  // namespace

bool layer_atlas_allowed() {
    static const bool allowed = switch_allows(env_value("VINDLE_LAYER_ATLAS"));
    return allowed;
}

bool part_drawing_allowed() {
    static const bool allowed = switch_allows(env_value("VINDLE_LAYER_ATLAS_PART"));
    return allowed;
}

// A layer goes only on a shelf of exactly its own height. In a 512 atlas, layers of 256x64, 256x64
// and 64x64 land at (0, 0), (256, 0) and (0, 64), the third because the first shelf is full. The
// sums are 64-bit, so they cannot wrap past the test.
std::optional<LayerRegion> ShelfPacker::place(uint32_t width, uint32_t height) {
    for (auto& s : shelves) {
        if (s.height == height && uint64_t(s.used_width) + width <= side) {
            LayerRegion r{s.used_width, s.top, saturating_add(s.used_width, width),
                          saturating_add(s.top, height)};
            s.used_width += width;
            return r;
        }
    }
    if (uint64_t(used_height) + height <= side && width <= side) {
        shelves.push_back({used_height, height, width});
        LayerRegion r{0, used_height, width, saturating_add(used_height, height)};
        used_height += height;
        return r;
    }
    return std::nullopt;
}

std::pair<uint32_t, uint32_t> ShelfPacker::used_area() const {
    uint32_t w = 0;
    for (const auto& s : shelves) w = std::max(w, s.used_width);
    return {w, used_height};
}

uint32_t atlas_side(size_t existing_atlases, uint32_t max_texture_side) {
    return existing_atlases == 0 ? 512 : std::min<uint32_t>(max_texture_side, 2048);
}

// Used sides are rounded up to eighths of the atlas, and the result may cover at most half of it.
// For side 512 the step is 64: 200x100 becomes 256x128 and is accepted, while 512x300 becomes
// 512x320, more than half, and is refused.
std::optional<std::pair<uint32_t, uint32_t>> atlas_part(uint32_t side, std::pair<uint32_t, uint32_t> used,
                                                        uint32_t sample_count, bool tile_memory,
                                                        bool allowed) {
    if (sample_count < 2 || tile_memory || !allowed) return std::nullopt;
    const uint32_t grain = std::max<uint32_t>(side / 8, 1);
    auto round_up = [&](uint32_t v) {
        return uint32_t(std::min<uint64_t>((uint64_t(v) + grain - 1) / grain * grain, side));
    };
    const uint32_t w = round_up(used.first), h = round_up(used.second);
    if (w == 0 || h == 0) return std::nullopt;
    if (uint64_t(w) * h * 2 > uint64_t(side) * side) return std::nullopt;
    return std::pair{w, h};
}

}  // namespace vindle::render::gpu
