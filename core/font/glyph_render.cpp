#include "core/font/glyph_render.hpp"

#include <algorithm>

#include "base/fatal.hpp"
#include "base/log.hpp"
#include "core/context.hpp"
#include "core/drawing/drawing.hpp"
#include "core/font/font.hpp"
#include "core/phase_timer.hpp"
#include "render/backend.hpp"
#include "render/backend/null.hpp"
#include "render/shape.hpp"
#include "render/shape_utils.hpp"
#include "render/transform.hpp"

namespace vindle::font {

using render::TwipsRect;
using swf::Twips;

SwfGlyphOrShape SwfGlyphOrShape::compact(common::SwfSlice bytes) {
    SwfGlyphOrShape g;
    g.state_ = State::Compact;
    g.bytes_ = std::move(bytes);
    return g;
}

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
    if (stored && !(stored->x_min == stored->x_max && stored->y_min == stored->y_max)) return *stored;
    return render::calculate_shape_bounds(records);
}

TwipsRect glyph_hull(std::span<const swf::ShapeRecord> records, TwipsRect bounds) {
    if (records.empty()) return bounds;
    TwipsRect hull = bounds;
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
        auto records = phase_timer::depth() == 0 ? phase_timer::time(phase_timer::Phase::GlyphParse, parse) : parse();
        if (records) {
            records_ = std::move(*records);
        } else {
            logger("vindle_core::font")->error("Glyph shape no longer parses: {}", records.error().to_string());
            records_.clear();
        }
        stored_bounds_.reset();
        bytes_ = common::SwfSlice();
        state_ = State::Glyph;
    }
    if (state_ == State::Glyph) {
        const TwipsRect bounds = glyph_bounds(records_, stored_bounds_);
        hull_ = glyph_hull(records_, bounds);
        shape_ = swf::Shape{};
        shape_.version = 2;
        shape_.id = 0;
        shape_.shape_bounds = bounds;
        shape_.edge_bounds = bounds;
        shape_.flags.bits = swf::ShapeFlag::HAS_SCALING_STROKES | swf::ShapeFlag::NON_ZERO_WINDING_RULE;
        shape_.styles.fill_styles.push_back(swf::FillStyle(swf::Color{255, 255, 255, 255}));
        shape_.shape = std::move(records_);
        records_ = {};
        handle_.reset();
        state_ = State::Shape;
    }
    return ShapeAndHull{shape_, handle_, hull_};
}

std::optional<GlyphRenderData> glyph_render_data(const GlyphShape& shape, render::RenderBackend& renderer) {
    switch (shape.kind) {
        case GlyphShape::Kind::Swf: {
            if (!shape.swf) return std::nullopt;
            auto parts = shape.swf->shape_and_hull();
            if (parts.handle && (*parts.handle)->needs_remaking()) parts.handle.reset();
            if (!parts.handle) {
                render::NullBitmapSource none;
                parts.handle = renderer.register_shape(render::DistilledShape::from(parts.shape), none);
            }
            return GlyphRenderData{GlyphRenderData::Kind::Shape, *parts.handle};
        }
        case GlyphShape::Kind::Drawing: {
            if (!shape.drawing) return std::nullopt;
            auto h = shape.drawing->register_or_replace(renderer);
            if (!h) return std::nullopt;
            return GlyphRenderData{GlyphRenderData::Kind::Shape, std::move(*h)};
        }
        case GlyphShape::Kind::AtlasGlyph:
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
            context.commands.render_shape(std::move(data->shape), context.transform());
            return;
        case GlyphRenderData::Kind::Atlas: return;
    }
}

}  // namespace vindle::font
