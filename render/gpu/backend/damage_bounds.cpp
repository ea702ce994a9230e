// Bounds, versions and work of GPU draws for damage tracking.

#include "render/gpu/backend/damage_bounds.hpp"

#include <algorithm>
#include <cmath>

#include "base/fatal.hpp"
#include "render/gpu/backend/mesh.hpp"
#include "render/gpu/backend/render_backend.hpp"
#include "render/gpu/surface/blend.hpp"

namespace vindle::render::gpu {

namespace {
// Each draw command is reduced to a pixel rectangle, a content version and an amount of work, so
// that frames can be compared without drawing them. DrawnBounds::leaf handles single draws through
// rect_of, and DrawnBounds::blend widens the bounds of a blend's children by the layer they are
// drawn in. The blend keys build on each other through layer_key_, so the results depend on the
// order in which blends are passed in.
constexpr double FAR = double(1 << 30);
constexpr damage::Rect EVERYWHERE{-(1 << 30), -(1 << 30), 1 << 30, 1 << 30};

// The result depends on the order of the values as well as on the values themselves; the product
// wraps around at 64 bits, which is well defined for unsigned numbers.
uint64_t mix(uint64_t h, uint32_t v) { return (h ^ uint64_t(v)) * 0x100000001b3ull; }

// Converting a double outside the range of int32_t is undefined, so it is clamped first. A NaN
// would pass through the clamp; rect_of returns before it could get here.
int32_t clamp_far(double v) { return int32_t(std::clamp(v, -FAR, FAR)); }
}  // namespace

damage::Rect rect_of(const Matrix& m, double x0, double y0, double x1, double y1) {
    // Twips are twentieths of a pixel, so a tx of 200 moves the rectangle by 10 pixels.
    const double tx = double(m.tx.get()) / 20.0, ty = double(m.ty.get()) / 20.0;
    double min_x = INFINITY, min_y = INFINITY, max_x = -INFINITY, max_y = -INFINITY;
    // All four corners are needed, since under rotation, skew or mirroring any of them can be the
    // outermost.
    for (auto [x, y] : {std::pair{x0, y0}, std::pair{x1, y0}, std::pair{x0, y1}, std::pair{x1, y1}}) {
        const double px = double(m.a) * x + double(m.c) * y + tx;
        const double py = double(m.b) * x + double(m.d) * y + ty;
        if (!std::isfinite(px) || !std::isfinite(py)) return EVERYWHERE;
        min_x = std::min(min_x, px);
        min_y = std::min(min_y, py);
        max_x = std::max(max_x, px);
        max_y = std::max(max_y, py);
    }
    // Rounding goes outwards after the margin: 10.3 to 20.6 becomes 8 to 23.
    return {clamp_far(std::floor(min_x - 2)), clamp_far(std::floor(min_y - 2)),
            clamp_far(std::ceil(max_x + 2)), clamp_far(std::ceil(max_y + 2))};
}

damage::Drawn DrawnBounds::leaf(const Command& command) {
    damage::Drawn d;
    // One draw of six indices is the default; only the shape branch replaces it.
    d.work = {1, 6, false};
    if (const auto* rb = std::get_if<RenderBitmap>(&command.value)) {
        auto* texture = dynamic_cast<Texture*>(&rb->bitmap.impl());
        if (texture == nullptr)
            fatal("A bitmap handle of another renderer reached the GPU renderer's damage tracking");
        const Matrix m = snap_matrix(rb->transform.matrix, rb->pixel_snapping);
        // The rectangle starts at 0 and not at x_min, because the region only sets the size while
        // the matrix sets the place. Converting to double first keeps the subtraction from
        // wrapping.
        d.bounds = rect_of(m, 0, 0, double(rb->region.x_max) - rb->region.x_min,
                           double(rb->region.y_max) - rb->region.y_min);
        d.version = texture->version.load();
        d.work.bitmap = true;
    } else if (const auto* rs = std::get_if<RenderShape>(&command.value)) {
        auto* mesh = dynamic_cast<Mesh*>(&rs->shape.impl());
        if (mesh == nullptr) fatal("The shape handle must be the GPU renderer's shape data");
        d.work = {0, 0, false};
        // A mesh without buffers draws nothing, so it reports no work and keeps the default
        // bounds.
        if (!mesh->buffers) return d;
        d.work.draws = uint32_t(mesh->buffers->draws.size());
        for (const auto& draw : mesh->buffers->draws) d.work.indices += draw.num_indices;
        TwipsRect r = mesh->bounds;
        // The vertices may reach past the declared bounds, so both are joined. An invalid
        // rectangle is left out, since its coordinates would spoil the minimum and maximum.
        if (mesh->vertex_bounds && !is_invalid(*mesh->vertex_bounds)) {
            if (is_invalid(r)) {
                r = *mesh->vertex_bounds;
            } else {
                r.x_min = std::min(r.x_min, mesh->vertex_bounds->x_min);
                r.y_min = std::min(r.y_min, mesh->vertex_bounds->y_min);
                r.x_max = std::max(r.x_max, mesh->vertex_bounds->x_max);
                r.y_max = std::max(r.y_max, mesh->vertex_bounds->y_max);
            }
        }
        // The versions of all the shape's textures are summed, so a change in one of them shows in
        // the shape's own version. Versions 3 and 4 give 2 * 7 + 1 = 15, and a shape without
        // bitmaps gets 1; the result is odd and so never zero.
        uint64_t versions = 0;
        for (const auto& b : mesh->bitmaps)
            if (auto* t = dynamic_cast<Texture*>(&b.impl())) versions += t->version.load();
        d.version = 2 * versions + 1;
        if (is_invalid(r)) return d;
        d.bounds = rect_of(rs->transform.matrix, r.x_min.get() / 20.0, r.y_min.get() / 20.0,
                           r.x_max.get() / 20.0, r.y_max.get() / 20.0);
    } else if (const auto* s3 = std::get_if<RenderStage3D>(&command.value)) {
        auto* texture = dynamic_cast<Texture*>(&s3->bitmap.impl());
        if (texture == nullptr)
            fatal("A bitmap handle of another renderer reached the GPU renderer's damage tracking");
        const auto size = texture->texture.size();
        d.bounds = rect_of(s3->transform.matrix, 0, 0, size.width, size.height);
    } else if (const auto* r = std::get_if<DrawRect>(&command.value)) {
        // These commands draw a unit square or line that the matrix stretches to its real size.
        d.bounds = rect_of(r->matrix, 0, 0, 1, 1);
    } else if (const auto* l = std::get_if<DrawLine>(&command.value)) {
        d.bounds = rect_of(l->matrix, 0, 0, 1, 1);
    } else if (const auto* lr = std::get_if<DrawLineRect>(&command.value)) {
        d.bounds = rect_of(lr->matrix, 0, 0, 1, 1);
    }
    return d;
}

damage::BlendDrawn DrawnBounds::blend(const Blend& blend, std::optional<damage::Rect> children) {
    damage::BlendDrawn d;
    d.bounds = children;
    d.without_layer = draws_without_overlap(blend.commands);
    const auto place =
        blend_room(blend.mode, blend.commands, blend.bounds, fetch_, opaque_, {0, 0}, {width_, height_});
    if (place.room == BlendRoom::Atlas || place.room == BlendRoom::LayerTexture) {
        // The layer's region is drawn whole (its pixels outside the content are blended back too).
        const damage::Rect region{int32_t(place.region.left), int32_t(place.region.top),
                                  int32_t(place.region.right), int32_t(place.region.bottom)};
        d.bounds = children ? children->union_with(region) : region;
        // The key chains the room, width and height of this layer onto those of the layers before
        // it, so resizing an earlier layer also changes the keys of later ones. Layers with a
        // texture of their own enter the chain too, though only atlas layers report a key.
        layer_key_ = mix(mix(mix(layer_key_, place.room == BlendRoom::Atlas ? 1 : 2), place.region.width()),
                         place.region.height());
        // Setting the lowest bit keeps the reported key from being zero.
        if (place.room == BlendRoom::Atlas) d.layer = layer_key_ | 1;
    }
    // Shader blends cover their whole target; Alpha and Erase change what lies under their content.
    if (!blend.mode.is_builtin()) d.bounds = EVERYWHERE;
    return d;
}

}  // namespace vindle::render::gpu
