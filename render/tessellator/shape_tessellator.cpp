/*
 * Turns a distilled shape into a Mesh of draws. PreparedShape comes first: it resolves each path's
 * style into a colour, a bitmap or a shared gradient, works out the texture matrices and picks
 * tessellation options for the scale. ShapeTessellator then converts each path's commands to a
 * tessellator path, runs the fill or stroke tessellator into a scratch geometry and appends the
 * result to pending buffers. Solid colours share those buffers until a flush, while bitmap and
 * gradient paths get a draw of their own. Draws keep the order of the paths.
 */
#include "render/tessellator/shape_tessellator.hpp"

#include <cmath>
#include <limits>
#include <unordered_map>

#include "base/log.hpp"
#include "base/numeric.hpp"

namespace vindle::render {

namespace {

constexpr const char* LOG_TARGET = "vindle_render::tessellator";
constexpr size_t INITIAL_VERTICES = 512;
constexpr size_t INITIAL_INDICES = 1024;

tessellator::Point to_pixels(TwipsPoint p) {
    // Divides in double, since a float can't hold every 32-bit twips value exactly.
    return {static_cast<float>(static_cast<double>(p.x.get()) / 20.0),
            static_cast<float>(static_cast<double>(p.y.get()) / 20.0)};
}

struct Inverse {
    float a, b, c, d, tx, ty;
};

// The inverse of a SWF matrix in f32; none when it is singular (or gives
// non-finite terms), so that no infinite or NaN coordinates reach the renderer.
std::optional<Inverse> invert(const swf::Matrix& m) {
    const float a = static_cast<float>(m.a.get()) / 65536.0f, b = static_cast<float>(m.b.get()) / 65536.0f;
    const float c = static_cast<float>(m.c.get()) / 65536.0f, d = static_cast<float>(m.d.get()) / 65536.0f;
    const float tx = static_cast<float>(m.tx.get()), ty = static_cast<float>(m.ty.get());
    const float det = a * d - b * c;
    if (det == 0.0f || !std::isfinite(det)) return std::nullopt;
    // The translation is used as it comes, in twips, while the other four terms are scaled down
    // from 16.16 fixed point. The callers convert units to match.
    Inverse r{d / det, -b / det, -c / det, a / det, (c * ty - d * tx) / det, (b * tx - a * ty) / det};
    for (float v : {r.a, r.b, r.c, r.d, r.tx, r.ty})
        if (!std::isfinite(v)) return std::nullopt;
    return r;
}

Matrix3 columns(float a, float b, float c, float d, float tx, float ty) {
    // Each inner triple is one column of the matrix, with the translation in the last.
    return Matrix3{{{a, b, 0.0f}, {c, d, 0.0f}, {tx, ty, 1.0f}}};
}

std::optional<Matrix3> gradient_matrix(const swf::Matrix& m) {
    auto inv = invert(m);
    if (!inv) return std::nullopt;
    // Vertices are in pixels, so the factor 20 takes them to twips and 32768 is the width of the
    // gradient square. With an identity matrix, x = -819.2 pixels is -16384 twips and maps to 0,
    // and +819.2 maps to 1. The translation is already in twips, so it gets no factor 20.
    constexpr float k = 20.0f / 32768.0f;
    return columns(inv->a * k, inv->b * k, inv->c * k, inv->d * k, inv->tx / 32768.0f + 0.5f,
                   inv->ty / 32768.0f + 0.5f);
}

std::optional<Matrix3> bitmap_matrix(const swf::Matrix& m, uint32_t w, uint32_t h) {
    // Both sizes are divisors below, so an empty bitmap gives no matrix and its path is left out.
    if (w == 0 || h == 0) return std::nullopt;
    auto inv = invert(m);
    if (!inv) return std::nullopt;
    const float fw = static_cast<float>(w), fh = static_cast<float>(h);
    // Maps pixels to 0..1 across the bitmap. A fill matrix with scale 20 has an inverse of 1/20,
    // which leaves 1 / fw: one bitmap pixel per pixel.
    return columns(inv->a * 20.0f / fw, inv->b * 20.0f / fh, inv->c * 20.0f / fw, inv->d * 20.0f / fh,
                   inv->tx / fw, inv->ty / fh);
}

tessellator::LineCap cap_of(swf::LineCapStyle c) {
    switch (c) {
        case swf::LineCapStyle::Round: return tessellator::LineCap::Round;
        case swf::LineCapStyle::None: return tessellator::LineCap::Butt;
        case swf::LineCapStyle::Square: return tessellator::LineCap::Square;
    }
    return tessellator::LineCap::Round;
}

constexpr float SQRT_2 = 1.4142135f;

}  // namespace

// Mixes in each stop, packed into 40 bits, and then the settings. It just picks the bucket;
// whether two gradients are the same is decided by Gradient's own comparison.
size_t GradientHash::operator()(const Gradient& g) const {
    uint64_t h = 0xcbf29ce484222325ull;
    auto mix = [&h](uint64_t v) {
        h ^= v;
        h *= 0x100000001b3ull;
    };
    for (const auto& r : g.records)
        mix(uint64_t{r.ratio} | uint64_t{r.color.r} << 8 | uint64_t{r.color.g} << 16 |
            uint64_t{r.color.b} << 24 | uint64_t{r.color.a} << 32);
    mix(static_cast<uint16_t>(g.focal_point));
    mix(static_cast<uint64_t>(g.spread) << 8 | static_cast<uint64_t>(g.gradient_type) << 16 |
        static_cast<uint64_t>(g.interpolation) << 24);
    return static_cast<size_t>(h);
}

PreparedShape::PreparedShape(DistilledShape shape, const BitmapSource& bitmap_source, float scale) {
    // Tolerance and minimum width are in shape pixels, so both shrink as the scale grows: at scale
    // 2 they are 0.05 and 0.5, which is 0.1 and 1 after scaling.
    const float tolerance = 0.1f / scale;
    const float min_width = std::fabs(scale) > 1e-7f ? 1.0f / scale : 1.0f;
    // Maps a gradient to its position in gradients.
    std::unordered_map<Gradient, size_t, GradientHash> index;
    paths.reserve(shape.paths.size());
    for (DrawPath& dp : shape.paths) {
        const swf::FillStyle* fill = nullptr;
        const swf::LineStyle* line = nullptr;
        if (auto* f = std::get_if<FillPath>(&dp)) {
            fill = f->style;
        } else {
            line = std::get<StrokePath>(dp).style;
            if (line) fill = &line->fill_style;
        }
        // A path without a style paints nothing and is left out.
        if (!fill) continue;
        PreparedPath p;
        const swf::FillStyle::Value& v = fill->value;
        if (const auto* c = std::get_if<swf::Color>(&v)) {
            p.draw_type.value = DrawType::Color{};
            p.color = *c;
            // The colour goes into the vertices, so paths of different colours can share a draw.
            p.needs_flush = false;
        } else if (const auto* bm = std::get_if<swf::FillStyle::Bitmap>(&v)) {
            auto size = bitmap_source.bitmap_size(bm->id);
            if (!size) continue;
            auto m = bitmap_matrix(bm->matrix, size->width, size->height);
            if (!m) {
                vindle::logger(LOG_TARGET)->debug("Bitmap fill with a singular matrix left out");
                continue;
            }
            p.draw_type.value = DrawType::Bitmap{*m, bm->id, bm->is_smoothed, bm->is_repeating};
            // The paint comes from the draw type here, so the vertices carry plain white.
            p.color = swf::Color::white();
            p.needs_flush = true;
        } else {
            const swf::Gradient* g = nullptr;
            Gradient key;
            if (const auto* lg = std::get_if<swf::FillStyle::LinearGradient>(&v)) {
                g = &lg->gradient;
                key.gradient_type = GradientType::Linear;
            } else if (const auto* rg = std::get_if<swf::FillStyle::RadialGradient>(&v)) {
                g = &rg->gradient;
                key.gradient_type = GradientType::Radial;
            } else {
                const auto& fg = std::get<swf::FillStyle::FocalGradient>(v);
                g = &fg.gradient;
                key.gradient_type = GradientType::Focal;
                // Set for focal gradients alone. The other kinds keep the default, so equal ones
                // still compare equal.
                key.focal_point = fg.focal_point.get();
            }
            auto m = gradient_matrix(g->matrix);
            if (!m) {
                vindle::logger(LOG_TARGET)->debug("Gradient fill with a singular matrix left out");
                continue;
            }
            // The matrix stays out of the key: paths that place the same stops differently share
            // one gradient entry and keep their own matrix in the draw type.
            key.records = g->records;
            key.spread = g->spread;
            key.interpolation = g->interpolation;
            // The size before the push is the index a new entry will get. The map stores a copy of
            // the key, which leaves key itself free to be moved on the next line.
            auto [it, inserted] = index.try_emplace(key, gradients.size());
            if (inserted) gradients.push_back(std::move(key));
            p.draw_type.value = DrawType::Gradient{*m, it->second};
            p.color = swf::Color::white();
            p.needs_flush = true;
        }
        if (auto* f = std::get_if<FillPath>(&dp)) {
            p.options = tessellator::FillOptions{tolerance, f->winding_rule == FillRule::NonZero
                                                                ? tessellator::FillRule::NonZero
                                                                : tessellator::FillRule::EvenOdd};
            p.is_closed = true;
            // The shape was taken by value, so its commands can be moved out instead of copied.
            p.commands = std::move(f->commands);
        } else {
            auto& s = std::get<StrokePath>(dp);
            tessellator::StrokeOptions o;
            // Keeps thin lines visible: a width of 1 twip is 0.05 pixels and becomes 1 pixel at
            // scale 1.
            o.line_width = std::fmax(static_cast<float>(line->width.get()) / 20.0f, min_width);
            o.tolerance = tolerance;
            o.start_cap = cap_of(line->start_cap());
            o.end_cap = cap_of(line->end_cap());
            switch (line->join_kind()) {
                case swf::LineJoinKind::Round:
                    o.line_join = tessellator::LineJoin::Round;
                    o.miter_limit = 4.0f;
                    break;
                case swf::LineJoinKind::Bevel:
                    o.line_join = tessellator::LineJoin::Bevel;
                    o.miter_limit = 4.0f;
                    break;
                case swf::LineJoinKind::Miter: {
                    const float limit = line->miter_limit.to_f32();
                    // The ratio of miter length to line width is at least 1, so a smaller limit
                    // rules out every miter and the join becomes a bevel.
                    if (limit >= 1.0f) {
                        o.line_join = tessellator::LineJoin::MiterClip;
                        o.miter_limit = limit;
                    } else {
                        o.line_join = tessellator::LineJoin::Bevel;
                        o.miter_limit = 4.0f;
                    }
                    break;
                }
            }
            p.options = o;
            p.is_closed = s.is_closed;
            p.commands = std::move(s.commands);
        }
        paths.push_back(std::move(p));
    }
}

void commands_to_tessellator_path(std::span<const DrawCommand> commands, bool is_closed,
                                  tessellator::Path& out) {
    out.clear();
    tessellator::Point pen{};
    bool open = false;
    // A subpath begins with its first segment, not with MoveTo, so moves that draw nothing leave
    // no empty subpath that a stroke would turn into a dot. Without any MoveTo the pen starts at
    // (0, 0).
    auto ensure_open = [&] {
        if (!open) {
            out.begin(pen);
            open = true;
        }
    };
    for (const DrawCommand& c : commands) {
        if (const auto* m = std::get_if<MoveTo>(&c)) {
            // Only the last subpath can be closed by is_closed; those before a MoveTo end open.
            if (open) out.end(false);
            open = false;
            pen = to_pixels(m->point);
        } else if (const auto* l = std::get_if<LineTo>(&c)) {
            ensure_open();
            pen = to_pixels(l->point);
            out.line_to(pen);
        } else if (const auto* q = std::get_if<QuadraticCurveTo>(&c)) {
            ensure_open();
            pen = to_pixels(q->anchor);
            out.quadratic_bezier_to(to_pixels(q->control), pen);
        } else {
            const auto& k = std::get<CubicCurveTo>(c);
            ensure_open();
            pen = to_pixels(k.anchor);
            out.cubic_bezier_to(to_pixels(k.control_a), to_pixels(k.control_b), pen);
        }
    }
    if (open) out.end(is_closed);
}

tessellator::Path commands_to_tessellator_path(std::span<const DrawCommand> commands, bool is_closed) {
    tessellator::Path p;
    commands_to_tessellator_path(commands, is_closed, p);
    return p;
}

ShapeTessellator::ShapeTessellator() { fresh_buffers(); }

void ShapeTessellator::fresh_buffers() {
    // New vectors instead of clear(), because flush moves the old ones into a draw.
    vertices_ = std::vector<Vertex>();
    indices_ = std::vector<uint32_t>();
    vertices_.reserve(INITIAL_VERTICES);
    indices_.reserve(INITIAL_INDICES);
}

void ShapeTessellator::flush(const DrawType& type) {
    // Fewer than three indices make no triangle, so such a batch is dropped, vertices included.
    if (!vertices_.empty() && indices_.size() > 2) {
        const uint32_t count = static_cast<uint32_t>(indices_.size());
        // mask_index_count_ holds how many leading indices came before the strokes. If it was not
        // set, the full count is used.
        draws_.push_back(
            Draw{type, std::move(vertices_), std::move(indices_), mask_index_count_.value_or(count)});
    }
    fresh_buffers();
    mask_index_count_.reset();
}

Mesh ShapeTessellator::tessellate(PreparedShape shape) {
    draws_.clear();
    fresh_buffers();
    mask_index_count_.reset();
    is_stroke_ = false;
    static const DrawType COLOR{DrawType::Color{}};
    for (PreparedPath& p : shape.paths) {
        const bool stroke = p.is_stroke();
        // A bitmap or gradient path first pushes out the pending colours, to keep the paint order.
        // A fill after a stroke also starts a new draw, so that in a colour batch the fills come
        // before the strokes.
        if (p.needs_flush || (!stroke && is_stroke_)) {
            flush(COLOR);
        } else if (stroke && !is_stroke_) {
            // Two fills and a stroke, all in solid colours, share one draw, with the indices of
            // both fills as the count. A batch that opens with such a stroke gets 0.
            mask_index_count_ = static_cast<uint32_t>(indices_.size());
        }
        is_stroke_ = stroke;
        commands_to_tessellator_path(p.commands, stroke ? p.is_closed : true, path_);
        scratch_.clear();
        std::expected<void, tessellator::TessellationError> r;
        if (stroke)
            r = stroke_.tessellate(path_, std::get<tessellator::StrokeOptions>(p.options), scratch_);
        else
            r = fill_.tessellate(path_, std::get<tessellator::FillOptions>(p.options), scratch_);
        // Added up in 64 bits, since the check is there to keep base + i below from wrapping.
        if (r && uint64_t{vertices_.size()} + scratch_.vertices.size() > std::numeric_limits<uint32_t>::max())
            r = std::unexpected(tessellator::TessellationError::TooManyVertices);
        if (!r) {
            vindle::logger(LOG_TARGET)
                ->error("Tessellation failure: {}", tessellator::debug_string(r.error()));
            // Skips just this path: its output is still in scratch_, so the pending batch is
            // untouched and the other paths are drawn.
            continue;
        }
        const uint32_t base = static_cast<uint32_t>(vertices_.size());
        const VindleVertexCtor ctor{p.color};
        for (const tessellator::Point& v : scratch_.vertices) vertices_.push_back(ctor(v));
        // Scratch indices start at 0 for each path. With 8 vertices already pending, index 2
        // becomes 10.
        for (uint32_t i : scratch_.indices) indices_.push_back(base + i);
        if (p.needs_flush) flush(p.draw_type);
    }
    // Writes out the colour batch that is still pending after the last path.
    flush(COLOR);
    Mesh mesh{std::move(draws_), std::move(shape.gradients)};
    draws_ = {};
    return mesh;
}

TwipsRect tessellated_bounds(const DistilledShape& shape, float scale) {
    // Must stay the same as the minimum width in PreparedShape, or the bounds no longer fit the
    // lines actually drawn.
    const float min_width = std::fabs(scale) > 1e-7f ? 1.0f / scale : 1.0f;
    float g = 0.0f;
    for (const DrawPath& dp : shape.paths) {
        const auto* s = std::get_if<StrokePath>(&dp);
        if (!s || !s->style) continue;
        // How far a line reaches in half widths: the corner of a square cap is sqrt(2) away from
        // the end point, and a miter join may reach up to its limit.
        const float f = s->style->join_kind() == swf::LineJoinKind::Miter
                            ? std::fmax(s->style->miter_limit.to_f32(), SQRT_2)
                            : SQRT_2;
        const float w = std::fmax(static_cast<float>(s->style->width.get()) / 20.0f, min_width) * 0.5f * f;
        g = std::fmax(g, w);
    }
    // Invalid bounds are returned as they are, since moving their sides outwards could make them
    // look valid.
    if (is_invalid(shape.shape_bounds)) return shape.shape_bounds;
    const swf::Twips grow(saturating_i32(std::trunc(static_cast<double>(g * 20.0f))));
    TwipsRect r = shape.shape_bounds;
    r.x_min -= grow;
    r.y_min -= grow;
    r.x_max += grow;
    r.y_max += grow;
    return r;
}

}  // namespace vindle::render
