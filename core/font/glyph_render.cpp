/*
 * Turns a glyph into draw commands. An embedded outline moves one way, from tag bytes to records
 * to a filled shape, and the renderer handle made from it is kept beside it for later draws;
 * drawings and atlas glyphs bring their own render data. render_glyph records a glyph under the
 * context's current transform. render_glyph_fitted first asks fitted_placement whether the glyph
 * can sit on the device pixel grid, gets a raster for the resulting key and places it with
 * fitted_device_matrix, and goes back to render_glyph when no raster applies.
 */
#include "core/font/glyph_render.hpp"

#include <algorithm>
#include <cmath>

#include "base/fatal.hpp"
#include "base/log.hpp"
#include "base/numeric.hpp"
#include "core/context.hpp"
#include "core/drawing/drawing.hpp"
#include "core/font/font.hpp"
#include "core/library.hpp"
#include "core/phase_timer.hpp"
#include "render/backend.hpp"
#include "render/backend/null.hpp"
#include "render/shape.hpp"
#include "render/shape_geometry.hpp"
#include "render/transform.hpp"

namespace vindle::font {

using render::TwipsRect;
using swf::Twips;

// No bounds are stored for a glyph made this way, so shape_and_hull computes them from the parsed
// records.
SwfGlyphOrShape SwfGlyphOrShape::compact(common::SwfSlice bytes) {
    SwfGlyphOrShape g;
    g.state_ = State::Compact;
    g.bytes_ = std::move(bytes);
    return g;
}

// Starts past the parsing step, so bytes_ stays empty and shape_and_hull goes straight to building
// the shape. The bounds are kept as given; glyph_bounds decides later whether they are usable.
SwfGlyphOrShape SwfGlyphOrShape::from_records(std::vector<swf::ShapeRecord> records,
                                              std::optional<swf::Rectangle<swf::Twips>> bounds) {
    SwfGlyphOrShape g;
    g.state_ = State::Glyph;
    g.records_ = std::move(records);
    g.stored_bounds_ = bounds;
    return g;
}

TwipsRect glyph_bounds(std::span<const swf::ShapeRecord> records,
                       const std::optional<swf::Rectangle<swf::Twips>>& stored) {
    // A stored box is passed over only when both extents are zero: one that is 0 wide and 200 high
    // is still returned as it is.
    if (stored && !(stored->x_min == stored->x_max && stored->y_min == stored->y_max)) return *stored;
    return render::calculate_shape_bounds(records);
}

TwipsRect glyph_hull(std::span<const swf::ShapeRecord> records, TwipsRect bounds) {
    if (records.empty()) return bounds;
    TwipsRect hull = bounds;
    // With an invalid start, the first pen position becomes the whole rectangle, and later
    // positions only grow it. If no record moves the pen, the invalid rectangle is returned
    // unchanged.
    bool valid = !render::is_invalid(hull);
    auto widen = [&](int32_t x, int32_t y) {
        if (!valid) {
            hull = TwipsRect{Twips(x), Twips(x), Twips(y), Twips(y)};
            valid = true;
            return;
        }
        hull.x_min = Twips(std::min(hull.x_min.get(), x));
        hull.x_max = Twips(std::max(hull.x_max.get(), x));
        hull.y_min = Twips(std::min(hull.y_min.get(), y));
        hull.y_max = Twips(std::max(hull.y_max.get(), y));
    };
    // Pen arithmetic wraps like the renderer's: hostile deltas cannot overflow.
    auto add = [](int32_t a, int32_t b) {
        return static_cast<int32_t>(static_cast<uint32_t>(a) + static_cast<uint32_t>(b));
    };
    int32_t x = 0, y = 0;
    for (const swf::ShapeRecord& r : records) {
        if (const auto* change = std::get_if<swf::StyleChangeData>(&r)) {
            // move_to is an absolute position, while the edges below are deltas from the pen. A
            // style change without a move leaves the pen where it is.
            if (change->move_to) {
                x = change->move_to->x.get();
                y = change->move_to->y.get();
                widen(x, y);
            }
        } else if (const auto* line = std::get_if<swf::StraightEdge>(&r)) {
            x = add(x, line->delta.dx.get());
            y = add(y, line->delta.dy.get());
            widen(x, y);
        } else if (const auto* curve = std::get_if<swf::CurvedEdge>(&r)) {
            // The anchor delta counts from the control point, not from the start of the curve, so
            // the two additions must run in this order. From (0, 0), control delta (100, 50) and
            // anchor delta (100, -50) visit (100, 50) and end at (200, 0); the hull reaches y 50
            // although the curve itself peaks at 25.
            x = add(x, curve->control_delta.dx.get());
            y = add(y, curve->control_delta.dy.get());
            widen(x, y);
            x = add(x, curve->anchor_delta.dx.get());
            y = add(y, curve->anchor_delta.dy.get());
            widen(x, y);
        }
    }
    return hull;
}

SwfGlyphOrShape::ShapeAndHull SwfGlyphOrShape::shape_and_hull() {
    if (state_ == State::Compact) {
        auto parse = [&] {
            swf::Reader r(bytes_.data(), bytes_.swf_version);
            return swf::read_glyph_shape(r);
        };
        // The parse is charged to GlyphParse only at timer depth 0; inside another phase it runs
        // untimed.
        auto records =
            phase_timer::depth() == 0 ? phase_timer::time(phase_timer::Phase::GlyphParse, parse) : parse();
        if (records) {
            records_ = std::move(*records);
        } else {
            logger("vindle_core::font")
                ->error("Glyph shape no longer parses: {}", records.error().to_string());
            records_.clear();
        }
        // The state advances even after a failed parse: the records are then empty, and the bytes
        // are not tried again.
        stored_bounds_.reset();
        bytes_ = common::SwfSlice();
        state_ = State::Glyph;
    }
    if (state_ == State::Glyph) {
        // Bounds and hull must be taken before records_ is moved into the shape below; afterwards
        // there would be nothing left to measure.
        const TwipsRect bounds = glyph_bounds(records_, stored_bounds_);
        hull_ = glyph_hull(records_, bounds);
        shape_ = swf::Shape{};
        shape_.version = 2;
        shape_.id = 0;
        shape_.shape_bounds = bounds;
        shape_.edge_bounds = bounds;
        shape_.flags.bits = swf::ShapeFlag::HAS_SCALING_STROKES | swf::ShapeFlag::NON_ZERO_WINDING_RULE;
        // One opaque white fill lets the colour transform of the draw set the text colour, since
        // white multiplied by a tint gives that tint.
        shape_.styles.fill_styles.push_back(swf::FillStyle(swf::Color{255, 255, 255, 255}));
        shape_.shape = std::move(records_);
        records_ = {};
        handle_.reset();
        state_ = State::Shape;
    }
    // The result refers to this object's own members, so a handle assigned through it lands in
    // handle_ and is found by the next call. The references are valid only while this object
    // lives.
    return ShapeAndHull{shape_, handle_, hull_};
}

std::optional<GlyphRenderData> glyph_render_data(const GlyphShape& shape, render::RenderBackend& renderer) {
    switch (shape.kind) {
        case GlyphShape::Kind::Swf: {
            if (!shape.swf) return std::nullopt;
            auto parts = shape.swf->shape_and_hull();
            // A handle the renderer reports as needing remaking is dropped here, so the branch
            // below registers the shape again as if it were the first draw.
            if (parts.handle && (*parts.handle)->needs_remaking()) parts.handle.reset();
            if (!parts.handle) {
                // The shape has only the solid white fill, so registration needs no bitmaps.
                render::NullBitmapSource none;
                parts.handle = renderer.register_shape(render::DistilledShape::from(parts.shape), none);
            }
            // The handle is copied, not moved out, because the original must stay cached in the
            // glyph.
            return GlyphRenderData{GlyphRenderData::Kind::Shape, *parts.handle, {}};
        }
        case GlyphShape::Kind::Drawing: {
            if (!shape.drawing) return std::nullopt;
            auto h = shape.drawing->register_or_replace(renderer);
            if (!h) return std::nullopt;
            return GlyphRenderData{GlyphRenderData::Kind::Shape, std::move(*h), {}};
        }
        case GlyphShape::Kind::AtlasGlyph: {
            if (!shape.atlas) return std::nullopt;
            render::BitmapAtlas page = shape.atlas->atlas.atlas();
            // Without a page handle there is nothing to draw from, so the glyph yields no data and
            // the sync is skipped.
            if (!page.handle_unsynced(renderer)) return std::nullopt;
            page.sync(renderer);
            GlyphRenderData data;
            data.kind = GlyphRenderData::Kind::Atlas;
            data.atlas = shape.atlas;
            return data;
        }
        case GlyphShape::Kind::None: return std::nullopt;
    }
    return std::nullopt;
}

void render_glyph(const GlyphShape& shape, RenderContext& context) {
    if (context.renderer == nullptr) return;
    auto data = glyph_render_data(shape, *context.renderer);
    if (!data) return;
    switch (data->kind) {
        case GlyphRenderData::Kind::Shape:
            // The command list drops what is recorded while two masks are built.
            context.commands.render_shape(std::move(*data->shape), context.transform());
            return;
        case GlyphRenderData::Kind::Atlas: {
            // The render data names the atlas glyph but carries no bitmap handle, so the page is
            // asked again for the one to draw.
            render::BitmapAtlas page = data->atlas->atlas.atlas();
            auto handle = page.handle_unsynced(*context.renderer);
            if (!handle) return;
            page.sync(*context.renderer);
            if (context.transform_stack == nullptr) return;
            render::Transform at;
            at.matrix = render::Matrix::translate(data->atlas->tx, data->atlas->ty);
            // The glyph's offset inside its cell is pushed on top of the caller's transform, so
            // context.transform() below already includes it. The pop afterwards keeps the stack
            // balanced for the next glyph.
            context.transform_stack->push(at);
            context.commands.render_bitmap(std::move(*handle), context.transform(), true,
                                           render::PixelSnapping::Auto, data->atlas->atlas_region);
            context.transform_stack->pop();
            return;
        }
    }
}

namespace {

// Round half to even in f32, saturated to i32.
int32_t round_even_i32(float v) { return saturating_i32(static_cast<double>(std::nearbyint(v))); }

// Channel of a colour transform applied to white, 0 .. 1.
float white_channel(swf::Fixed8 multiply, int16_t add) {
    // With multiply 0.5 and add 51 the channel is 0.5 + 0.2 = 0.7; sums outside 0 to 1 are
    // clamped.
    return std::clamp(multiply.to_f32() + static_cast<float>(add) / 255.0f, 0.0f, 1.0f);
}

// Turns a scale into an integer with 20 fractional bits, so that keys compare exactly: 1.0 gives
// 1048576 and 1.5 gives 1572864. Scales that round to the same integer share a raster.
uint32_t fixed_scale(float v) {
    const double s = std::round(static_cast<double>(v) * 1048576.0);
    return static_cast<uint32_t>(std::clamp(s, 0.0, 4294967295.0));
}

}  // namespace

std::optional<FittedPlacement> fitted_placement(const render::Transform& transform,
                                                std::optional<std::pair<double, double>> stage_scale,
                                                uint8_t grid_fit, float size) {
    render::Matrix m = transform.matrix;
    if (stage_scale) {
        const float sx = static_cast<float>(stage_scale->first), sy = static_cast<float>(stage_scale->second);
        // Stage scaling applies after the glyph's matrix: sx multiplies what feeds x (a, c, tx)
        // and sy what feeds y (b, d, ty).
        m.a *= sx;
        m.b *= sy;
        m.c *= sx;
        m.d *= sy;
        m.tx = Twips(round_even_i32(static_cast<float>(m.tx.get()) * sx));
        m.ty = Twips(round_even_i32(static_cast<float>(m.ty.get()) * sy));
    }
    // Written as a negated conjunction so that a NaN in any of the four terms also fails and the
    // glyph is drawn as a vector.
    if (!(m.b == 0.0f && m.c == 0.0f && m.a > 0.0f && m.d > 0.0f)) return std::nullopt;
    if (!(size > 0.0f)) return std::nullopt;
    // The size times the larger scale is the em in twips, and dividing by 20 gives pixels: scale
    // 0.5 and size 1024 make 25.6, under the limit of 96.
    const float em = std::max(m.a, m.d) * size / 20.0f;
    if (!std::isfinite(em) || em > 96.0f) return std::nullopt;
    FittedPlacement p;
    // A half pixel is added before quantising: an origin on a pixel boundary has phase 2.
    const double q = std::round((static_cast<double>(m.tx.get()) / 20.0 + 0.5) * 4.0);
    // floor, not truncation, keeps the phase in 0 to 3 left of the origin as well. A tx of 5 twips
    // gives q 3, so pixel 0 and phase 3; a tx of -15 gives q -1, so pixel -1 and phase 3.
    const double whole = std::floor(q / 4.0);
    p.key.phase = static_cast<uint8_t>(q - 4.0 * whole);
    p.origin_x = saturating_i32(whole);
    const swf::ColorTransform& ct = transform.color_transform;
    const float r = white_channel(ct.r_multiply, ct.r_add), g = white_channel(ct.g_multiply, ct.g_add),
                b = white_channel(ct.b_multiply, ct.b_add);
    // The outline is white, so the transformed white is the colour drawn. Pure green weighs 0.7152
    // and counts as light, pure red 0.2126 and does not; alpha plays no part.
    p.key.light = 0.2126f * r + 0.7152f * g + 0.0722f * b > 0.5f;
    p.key.scale_x = fixed_scale(m.a);
    p.key.scale_y = fixed_scale(m.d);
    p.key.grid_fit = grid_fit;
    p.device = m;
    return p;
}

render::Matrix fitted_device_matrix(int32_t px, int32_t py,
                                    std::optional<std::pair<double, double>> stage_scale) {
    if (!stage_scale) return render::Matrix::translate(Twips(px), Twips(py));
    const float sx = static_cast<float>(stage_scale->first), sy = static_cast<float>(stage_scale->second);
    // Dividing and rounding gives a first guess in stage twips. For px 20 and scale 1.5 it is 13,
    // which scales to 19.5 and rounds to 20, so no correction is needed.
    int32_t ox = round_even_i32(static_cast<float>(px) / sx),
            oy = round_even_i32(static_cast<float>(py) / sy);
    auto sign = [](int64_t v) { return v > 0 ? 1 : v < 0 ? -1 : 0; };
    // Each round scales the guess forward as the stage will and moves it one twip towards the
    // target. The limit of three ends the search where no whole stage twip scales exactly to it.
    for (int i = 0; i < 3; ++i) {
        const int32_t bx = round_even_i32(static_cast<float>(ox) * sx),
                      by = round_even_i32(static_cast<float>(oy) * sy);
        if (bx == px && by == py) break;
        ox = saturating_i32(static_cast<double>(ox) + sign(int64_t{px} - bx));
        oy = saturating_i32(static_cast<double>(oy) + sign(int64_t{py} - by));
    }
    // The reciprocal diagonal cancels the stage scale, so one raster pixel covers one device
    // pixel.
    return render::Matrix{1.0f / sx, 0.0f, 0.0f, 1.0f / sy, Twips(ox), Twips(oy)};
}

void render_glyph_fitted(const Glyph& glyph, RenderContext& context, uint8_t grid_fit, float size) {
    const GlyphShape& shape = glyph.shape;
    auto vector = [&] { render_glyph(shape, context); };
    if (shape.kind != GlyphShape::Kind::Swf || !shape.swf || context.commands.maskers_in_progress != 0 ||
        !fitted_text_enabled() || context.library == nullptr || context.renderer == nullptr)
        return vector();
    const render::Transform& T = context.transform();
    const std::optional<FittedPlacement> place = fitted_placement(T, context.stage_scale, grid_fit, size);
    if (!place) return vector();
    Library& library = *context.library;
    // Handed over as a callable, so the outline is parsed and distilled only if the lookup asks
    // for it. Only fill paths are collected.
    auto paths = [&] {
        FillPaths out;
        const auto parts = shape.swf->shape_and_hull();
        const render::DistilledShape distilled = render::DistilledShape::from(parts.shape);
        for (const render::DrawPath& p : distilled.paths)
            if (const auto* fill = std::get_if<render::FillPath>(&p)) out.push_back(fill->commands);
        return out;
    };
    const std::optional<fitted::Raster> raster =
        glyph.fitted.get(place->key, library.text_frame, library.font_atlas, size, paths);
    if (!raster) return vector();
    // An empty raster means there is nothing to draw, so even the vector path is skipped; Outline
    // and Full still draw the glyph, as a vector.
    switch (raster->kind) {
        case fitted::Raster::Kind::Empty: return;
        case fitted::Raster::Kind::Outline:
        case fitted::Raster::Kind::Full: return vector();
        case fitted::Raster::Kind::Glyph: break;
    }
    const FontAtlasGlyphData& entry = *raster->glyph;
    render::BitmapAtlas page = entry.atlas.atlas();
    auto handle = page.handle_unsynced(*context.renderer);
    if (!handle) return;
    const int32_t px = saturating_i32(
        static_cast<double>(saturating_i32(static_cast<double>(place->origin_x) * 20.0)) + entry.tx.get());
    // The baseline is rounded to a whole pixel, as the key has a phase for x only: a ty of 25
    // twips becomes 20, and 30 becomes 40.
    const double row = std::round(static_cast<double>(place->device.ty.get()) / 20.0) * 20.0;
    const int32_t py = saturating_i32(static_cast<double>(saturating_i32(row)) + entry.ty.get());
    // Copying the transform keeps its colour part, which tints the raster; only the matrix is
    // replaced.
    render::Transform t = T;
    t.matrix = fitted_device_matrix(px, py, context.stage_scale);
    context.commands.render_bitmap(std::move(*handle), t, false, render::PixelSnapping::Never,
                                   entry.atlas_region);
}

}  // namespace vindle::font
