/*
 * Turns the fill and stroke paths of a distilled shape into pixel-space items and wraps them in a
 * shape handle. register_shape drives the work: for each path it asks paint_source for the paint,
 * then build_path for the geometry, and leaves the path out when either gives nothing. Gradients
 * pass through gradient_data, which keeps two plain stops or bakes a ramp with ramp_of, and
 * gradient and bitmap matrices both go through pixel_affine. The one piece of shared state is the
 * atomic counter behind the shape ids. The debug functions only format finished items as text.
 */
#include "render/software/shapes.hpp"

#include <algorithm>
#include <cmath>
#include <type_traits>
#include <variant>

#include <fmt/format.h>

#include "base/log.hpp"

namespace vindle::render_software {

namespace {
// Atomic, so shapes registered on different threads at once still get different ids.
std::atomic<uint64_t> SHAPE_IDS{1};

auto shape_log() { return vindle::logger("vindle_render_software::shapes"); }

// There are 20 twips to a pixel: 30 twips become 1.5.
float px(swf::Twips t) { return static_cast<float>(t.get()) / 20.0f; }

// The focal field tells the gradient kinds apart in the text: a linear gradient prints None, a
// plain radial one Some with focal 0.
std::string debug_source(const PaintSource& s) {
    if (const auto* c = std::get_if<swf::Color>(&s)) return debug_color(*c);
    if (const auto* g = std::get_if<GradientData>(&s)) {
        std::string stops;
        for (const auto& [pos, c] : g->stops) {
            if (!stops.empty()) stops += ", ";
            stops += fmt::format("({}, {})", render::debug_f32(pos), debug_color(c));
        }
        return fmt::format(
            "Gradient(GradientData {{ focal: {}, linear: {}, stops: [{}], spread: {}, transform: {} }})",
            g->focal ? "Some(" + render::debug_f32(*g->focal) + ")" : std::string("None"), g->linear, stops,
            static_cast<int>(g->spread), g->transform.debug_text());
    }
    // The colour and gradient cases have returned by now, so std::get expects a bitmap; it throws
    // for another kind of paint.
    const auto& b = std::get<BitmapPaint>(s);
    return fmt::format("Bitmap {{ handle: {}, transform: {}, smooth: {}, repeat: {} }}",
                       b.handle.debug_text(), b.transform.debug_text(), b.smooth, b.repeat);
}
}  // namespace

std::string debug_color(swf::Color c) {
    return fmt::format("Color(0x{:02x}{:02x}{:02x}{:02x})", c.r, c.g, c.b, c.a);
}

// Items are printed in drawing order, each with its path, bounds and paint. The Mutex part is
// fixed text and reads no state.
std::string SoftShape::debug_text() const {
    std::string items_text;
    for (const auto& item : items) {
        if (!items_text.empty()) items_text += ", ";
        if (const auto* f = std::get_if<FillItem>(&item)) {
            items_text +=
                fmt::format("Fill {{ path: {}, bounds: [{}, {}, {}, {}], rule: {}, source: {} }}",
                            f->path.debug_text(), f->bounds[0], f->bounds[1], f->bounds[2], f->bounds[3],
                            f->non_zero ? "NonZero" : "EvenOdd", debug_source(f->source));
        } else {
            const auto& s = std::get<StrokeItem>(item);
            items_text += fmt::format(
                "Stroke {{ path: {}, bounds: [{}, {}, {}, {}], source: {}, width: {}, scale_mode: {}, cap: "
                "{}, join: {} }}",
                s.path.debug_text(), s.bounds[0], s.bounds[1], s.bounds[2], s.bounds[3],
                debug_source(s.source), render::debug_f32(s.width), s.scale_mode, static_cast<int>(s.cap),
                static_cast<int>(s.join.kind));
        }
    }
    return fmt::format("([{}], Mutex {{ .. }}, {})", items_text, id);
}

uint64_t next_shape_id() { return SHAPE_IDS.fetch_add(1); }

raster::Affine pixel_affine(const swf::Matrix& m) {
    // The terms are 16.16 fixed point and map to twips, so one division removes both scales: a raw
    // value of 1310720 (20.0) becomes 1.0. The translation is plain twips and goes through px
    // instead. Note the argument order a, c, b, d, which has to match the order of Affine's
    // members.
    const double k = 65536.0 * 20.0;
    return raster::Affine{static_cast<float>(m.a.value / k),
                          static_cast<float>(m.c.value / k),
                          static_cast<float>(m.b.value / k),
                          static_cast<float>(m.d.value / k),
                          px(m.tx),
                          px(m.ty)};
}

std::vector<std::pair<float, swf::Color>> ramp_of(const std::vector<swf::GradientRecord>& records,
                                                  bool linear_rgb) {
    std::vector<std::pair<float, swf::Color>> stops;
    // No records give no stops; this also keeps count - 1 below from wrapping around.
    if (records.empty()) return stops;
    stops.reserve(256);
    const size_t count = records.size();
    size_t i = 0;
    // The sRGB transfer curve, from a byte to linear light in 0 to 1; to_srgb is its inverse. Near
    // black both use the straight segment instead of the power.
    auto to_linear = [](double c) {
        const double v = c / 255.0;
        return v <= 0.04045 ? v / 12.92 : std::pow((v + 0.055) / 1.055, 2.4);
    };
    auto to_srgb = [](double v) {
        v = std::clamp(v, 0.0, 1.0);
        const double s = v <= 0.0031308 ? v * 12.92 : 1.055 * std::pow(v, 1.0 / 2.4) - 0.055;
        // The cast drops the fraction, it does not round.
        return static_cast<uint8_t>(std::clamp(s * 255.0, 0.0, 255.0));
    };
    for (int j = 0; j < 256; ++j) {
        // Moves on by at most one record per step, and only once j has passed the next ratio. With
        // ratios 0 and 128, j = 128 still blends the first pair and gets t = 1, the second colour
        // exactly; j = 129 moves to the second record.
        if (i + 1 < count && records[i + 1].ratio < j) ++i;
        // On the last record n equals i, so ri == rn and t is 0: the last colour fills the rest of
        // the ramp. A single record fills all 256 stops the same way.
        const size_t n = std::min(i + 1, count - 1);
        const double ri = records[i].ratio, rn = records[n].ratio;
        double t;
        // Before the first record's ratio its colour is held, and equal ratios take this branch
        // too, which avoids a division by zero. The rn < j case below arises when repeated ratios
        // leave i behind j, since i moves only one record per step.
        if (j <= ri || ri == rn)
            t = 0.0;
        else if (rn < j)
            t = 1.0;
        else
            t = (j - ri) / (rn - ri);
        const swf::Color a = records[i].color, b = records[n].color;
        // Interpolates in double so that a falling channel (y < x) works, then drops the fraction:
        // 0 to 255 at t = 0.5 gives 127.
        auto lerp8 = [t](uint8_t x, uint8_t y) {
            return static_cast<uint8_t>(std::clamp(x + t * (static_cast<double>(y) - x), 0.0, 255.0));
        };
        swf::Color c;
        // Alpha is blended directly in both modes; the linear-light conversion applies to the
        // colour channels alone.
        c.a = lerp8(a.a, b.a);
        if (linear_rgb) {
            auto ch = [&](uint8_t x, uint8_t y) {
                const double lx = to_linear(x), ly = to_linear(y);
                return to_srgb(lx + t * (ly - lx));
            };
            c.r = ch(a.r, b.r);
            c.g = ch(a.g, b.g);
            c.b = ch(a.b, b.b);
        } else {
            c.r = lerp8(a.r, b.r);
            c.g = lerp8(a.g, b.g);
            c.b = lerp8(a.b, b.b);
        }
        stops.emplace_back((static_cast<float>(j) + 0.5f) / 256.0f, c);
    }
    return stops;
}

GradientData gradient_data(const swf::Gradient& g, std::optional<float> focal, bool linear) {
    GradientData d;
    d.focal = focal;
    d.linear = linear;
    const bool rgb = g.interpolation == swf::GradientInterpolation::Rgb;
    // Two records at the very ends in plain RGB need no ramp, because interpolating between the
    // two stops gives the same gradient. Linear-light interpolation, other ratios or another
    // number of records go through ramp_of, and an empty record list ends up with no stops.
    if (rgb && g.records.size() == 2 && g.records[0].ratio == 0 && g.records[1].ratio == 255) {
        d.stops = {{0.0f, g.records[0].color}, {1.0f, g.records[1].color}};
    } else {
        d.stops = ramp_of(g.records, !rgb);
    }
    d.transform = pixel_affine(g.matrix);
    // A cast by number: the two spread enumerations must keep the same order.
    d.spread = static_cast<raster::Spread>(g.spread);
    return d;
}

std::optional<PaintSource> paint_source(const swf::FillStyle& style, render::BitmapSource& source,
                                        render::RenderBackend& backend) {
    using FS = swf::FillStyle;
    if (const auto* c = style.get_if<swf::Color>()) return PaintSource(*c);
    if (const auto* g = style.get_if<FS::LinearGradient>())
        return PaintSource(gradient_data(g->gradient, std::nullopt, true));
    // A radial gradient is a focal one with its focus at the centre, hence 0.0 and not an empty
    // optional.
    if (const auto* g = style.get_if<FS::RadialGradient>())
        return PaintSource(gradient_data(g->gradient, 0.0f, false));
    if (const auto* g = style.get_if<FS::FocalGradient>()) {
        // The focal point is 8.8 fixed point, so a raw 128 is 0.5. The clamp keeps the focus
        // strictly inside the circle, as the gradient degenerates on its edge: a raw 256 (1.0)
        // becomes 0.98.
        const float f = std::clamp(static_cast<float>(g->focal_point.value) / 256.0f, -0.98f, 0.98f);
        return PaintSource(gradient_data(g->gradient, f, false));
    }
    // The colour and gradient kinds have returned above, so the style must hold a bitmap here. A
    // new kind of fill style needs its own branch before this line.
    const auto& b = *style.get_if<FS::Bitmap>();
    auto handle = source.bitmap_handle(b.id, backend);
    if (!handle) {
        shape_log()->warn("Couldn't fill shape with unknown bitmap {}", b.id);
        return std::nullopt;
    }
    return PaintSource(
        BitmapPaint{std::move(*handle), pixel_affine(b.matrix), b.is_smoothed, b.is_repeating});
}

std::optional<std::pair<raster::Path, std::array<float, 4>>> build_path(
    const std::vector<render::DrawCommand>& commands, bool closed) {
    using V = raster::Path::Verb;
    std::vector<V> verbs;
    std::vector<std::array<float, 2>> points;
    // One verb a command and its points, plus a leading move and a close: the
    // lists are made at their size once instead of growing.
    size_t point_count = 1;
    for (const auto& cmd : commands)
        point_count += std::visit(
            [](const auto& c) -> size_t {
                using T = std::decay_t<decltype(c)>;
                if constexpr (std::is_same_v<T, render::QuadraticCurveTo>)
                    return 2;
                else if constexpr (std::is_same_v<T, render::CubicCurveTo>)
                    return 3;
                else
                    return 1;
            },
            cmd);
    verbs.reserve(commands.size() + 2);
    points.reserve(point_count);
    // A path that begins with a line or curve starts from this origin.
    std::array<float, 2> move_point{0, 0};
    bool after_close = false;
    auto pt = [](render::TwipsPoint p) { return std::array<float, 2>{px(p.x), px(p.y)}; };
    auto ensure_open = [&] {
        if (after_close) {
            verbs.push_back(V::Move);
            points.push_back(move_point);
            after_close = false;
        }
    };
    for (const auto& cmd : commands) {
        if (const auto* m = std::get_if<render::MoveTo>(&cmd)) {
            move_point = pt(m->point);
            after_close = false;
            // A move right after a move replaces its point, so only the last of a run counts and
            // no empty contours are left behind.
            if (!verbs.empty() && verbs.back() == V::Move) {
                points.back() = move_point;
            } else {
                verbs.push_back(V::Move);
                points.push_back(move_point);
            }
        } else if (const auto* l = std::get_if<render::LineTo>(&cmd)) {
            ensure_open();
            if (verbs.empty()) {
                verbs.push_back(V::Move);
                points.push_back(move_point);
            }
            verbs.push_back(V::Line);
            points.push_back(pt(l->point));
        } else if (const auto* q = std::get_if<render::QuadraticCurveTo>(&cmd)) {
            ensure_open();
            if (verbs.empty()) {
                verbs.push_back(V::Move);
                points.push_back(move_point);
            }
            verbs.push_back(V::Quad);
            points.push_back(pt(q->control));
            points.push_back(pt(q->anchor));
        } else if (const auto* c = std::get_if<render::CubicCurveTo>(&cmd)) {
            ensure_open();
            if (verbs.empty()) {
                verbs.push_back(V::Move);
                points.push_back(move_point);
            }
            verbs.push_back(V::Cubic);
            points.push_back(pt(c->control_a));
            points.push_back(pt(c->control_b));
            points.push_back(pt(c->anchor));
        }
    }
    // Only the last contour is closed; earlier ones stay as the commands left them.
    if (closed && !verbs.empty() && verbs.back() != V::Close) {
        verbs.push_back(V::Close);
        after_close = true;
    }
    // A lone move draws nothing, and neither does an empty command list.
    if (verbs.size() < 2) return std::nullopt;
    auto path = raster::Path::make(std::move(verbs), std::move(points));
    if (!path) return std::nullopt;
    const auto& b = path->bounds();
    if (!std::isfinite(b.x0) || !std::isfinite(b.y0) || !std::isfinite(b.x1) || !std::isfinite(b.y1))
        return std::nullopt;
    // The numbers are copied out before the path is moved from, since b may refer into it.
    std::array<float, 4> bounds{b.x0, b.y0, b.x1, b.y1};
    return std::make_pair(std::move(*path), bounds);
}

render::ShapeHandle register_shape(const render::DistilledShape& shape, render::BitmapSource& source,
                                   render::RenderBackend& backend) {
    std::vector<Item> items;
    // Items keep the order of the shape's paths, which is their drawing order; a skipped path
    // leaves no gap.
    for (const auto& dp : shape.paths) {
        if (const auto* fill = std::get_if<render::FillPath>(&dp)) {
            if (fill->style == nullptr) continue;
            // The paint comes before the geometry, so an unknown bitmap is warned about even when
            // the path would turn out empty.
            auto src = paint_source(*fill->style, source, backend);
            if (!src) continue;
            auto built = build_path(fill->commands, false);
            if (!built) continue;
            FillItem item{std::move(built->first),
                          built->second,
                          {},
                          fill->winding_rule == render::FillRule::NonZero,
                          std::move(*src)};
            items.emplace_back(std::move(item));
        } else {
            const auto& stroke = std::get<render::StrokePath>(dp);
            if (stroke.style == nullptr) continue;
            const swf::LineStyle& ls = *stroke.style;
            auto src = paint_source(ls.fill_style, source, backend);
            if (!src) continue;
            auto built = build_path(stroke.commands, stroke.is_closed);
            if (!built) continue;
            // Line widths are in twips as well: 40 become 2 pixels, and the bounds then grow by 1
            // pixel on each side because the stroke is centred on its path.
            const float width = static_cast<float>(ls.width.get()) / 20.0f;
            const float half = width / 2.0f;
            StrokeItem item{std::move(built->first),
                            {built->second[0] - half, built->second[1] - half, built->second[2] + half,
                             built->second[3] + half},
                            {},
                            std::move(*src)};
            item.width = width;
            switch (ls.start_cap()) {
                case swf::LineCapStyle::None: item.cap = raster::Cap::Butt; break;
                case swf::LineCapStyle::Square: item.cap = raster::Cap::Square; break;
                default: item.cap = raster::Cap::Round; break;
            }
            // Masking first leaves only the join bits; whatever is neither bevel nor miter becomes
            // round.
            switch (ls.flags.bits & swf::LineStyleFlag::JOIN_STYLE) {
                case swf::LineStyleFlag::BEVEL: item.join = raster::Join::bevel(); break;
                // The miter limit is 8.8 fixed point: a raw 768 is a limit of 3.
                case swf::LineStyleFlag::MITER:
                    item.join = raster::Join::miter(static_cast<float>(ls.miter_limit.value) / 256.0f);
                    break;
                default: item.join = raster::Join::round(); break;
            }
            // Bit 1 means the stroke scales horizontally, bit 2 vertically. The source flags say
            // the opposite, so a line with neither flag gets 3 and one with only NO_H_SCALE gets
            // 2.
            uint8_t mode = 0;
            if ((ls.flags.bits & swf::LineStyleFlag::NO_H_SCALE) == 0) mode |= 1;
            if ((ls.flags.bits & swf::LineStyleFlag::NO_V_SCALE) == 0) mode |= 2;
            item.scale_mode = mode;
            items.emplace_back(std::move(item));
        }
    }
    // A shape with no drawable path still gets a valid handle and uses up an id.
    return render::ShapeHandle::make<SoftShape>(std::move(items), next_shape_id());
}

}  // namespace vindle::render_software
