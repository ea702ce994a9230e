// The strip drawing layer: drawing commands (shapes, bitmaps, rectangles,
// lines), the visibility test and the per-thread set-up.

#include <bit>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <mutex>
#include <string>

#include "base/fatal.hpp"
#include "base/log.hpp"
#include "base/numeric.hpp"
#include "render/software/shapes.hpp"
#include "render/software/stages.hpp"
#include "render/software/strip/internal.hpp"
#include "render/software/strip/tarnstrip.hpp"
#include "render/vector-rasterizer/bucketer.hpp"
#include "render/vector-rasterizer/kernels.hpp"

namespace vindle::render_software::tarnstrip {

using tarnstrip_cpu::Affine;
using tarnstrip_cpu::BezPath;

// The function-local static is set up once, on the first call, and the language makes that step
// thread-safe; later calls hand out another reference to the same logger.
std::shared_ptr<spdlog::logger> log() {
    static auto l = vindle::logger("vindle_render_software::tarnstrip");
    return l;
}

namespace {
// Guards the process-wide BUCKET_WIDTH, which belongs to tarnstrip_cpu and not to one Tarnstrip.
std::once_flag DEPTH_WIDTH;
}

// The chosen level is stored twice, in the object and in the settings that new_part_context passes
// to each new context. BUCKET_WIDTH is a global shared by all instances, so it is written under
// call_once: a second Tarnstrip, perhaps made while another thread draws, leaves it alone.
Tarnstrip::Tarnstrip() : level(tarnstrip_cpu::best_level()) {
    settings.level = level;
    settings.render_mode = 0;
    std::call_once(DEPTH_WIDTH, [] {
        tarnstrip_cpu::BUCKET_WIDTH = 8;
        log()->info("tarnstrip_cpu depth cell width: {} px", tarnstrip_cpu::BUCKET_WIDTH);
    });
}

// Logs a feature once per Warned set: insert reports true in second just for a name that was not
// in the set yet, so a call repeated on each frame stays quiet after the first.
void warn(Warned& warned, std::string_view feature) {
    if (warned.insert(feature).second)
        log()->warn("The software renderer (tarnstrip) doesn't support {}; drawing without", feature);
}

// Copies a path verb by verb, widening its float points to double. k is the next unread point:
// Move and Line take one, Quad two, Cubic three and Close none. So Move, Quad, Close reads point
// 0, then points 1 and 2, then nothing. The path must hold at least as many points as its verbs
// use up, since pt() indexes without a check.
BezPath bez(const raster::Path& path) {
    BezPath out;
    out.els.reserve(path.verbs().size());
    const auto& p = path.points();
    size_t k = 0;
    auto pt = [&](size_t i) { return tarnstrip_cpu::Point{double(p[i][0]), double(p[i][1])}; };
    for (raster::Path::Verb v : path.verbs()) {
        switch (v) {
            case raster::Path::Verb::Move:
                out.els.push_back({tarnstrip_cpu::PathVerb::Move, {pt(k), {}, {}}});
                k += 1;
                break;
            case raster::Path::Verb::Line:
                out.els.push_back({tarnstrip_cpu::PathVerb::Line, {pt(k), {}, {}}});
                k += 1;
                break;
            case raster::Path::Verb::Quad:
                out.els.push_back({tarnstrip_cpu::PathVerb::Quad, {pt(k), pt(k + 1), {}}});
                k += 2;
                break;
            case raster::Path::Verb::Cubic:
                out.els.push_back({tarnstrip_cpu::PathVerb::Cubic, {pt(k), pt(k + 1), pt(k + 2)}});
                k += 3;
                break;
            case raster::Path::Verb::Close: out.els.push_back({tarnstrip_cpu::PathVerb::Close, {}}); break;
        }
    }
    return out;
}

// Appends to out and keeps what is already there. The whole element is copied first and then just
// the n points its verb uses are mapped, so the unused slots of a Line or Close go over untouched.
void append_transformed(BezPath& out, const BezPath& path, const Affine& t) {
    out.els.reserve(out.els.size() + path.els.size());
    for (const auto& el : path.els) {
        tarnstrip_cpu::PathEl e = el;
        const int n = el.verb == tarnstrip_cpu::PathVerb::Close   ? 0
                      : el.verb == tarnstrip_cpu::PathVerb::Quad  ? 2
                      : el.verb == tarnstrip_cpu::PathVerb::Cubic ? 3
                                                                  : 1;
        for (int i = 0; i < n; ++i) e.p[i] = t.apply(el.p[i]);
        out.els.push_back(e);
    }
}

// Searches depth first and stops at the first hit. A blend whose mode is not a builtin can't match
// itself, but its nested commands are still searched, so an Erase two blends deep is found.
bool has_alpha_or_erase(const render::CommandList& commands) {
    for (const auto& c : commands.commands) {
        if (const auto* b = std::get_if<render::Blend>(&c.value)) {
            if (const auto* m = b->mode.as_builtin())
                if (*m == swf::BlendMode::Alpha || *m == swf::BlendMode::Erase) return true;
            if (has_alpha_or_erase(b->commands)) return true;
        }
    }
    return false;
}

// Takes ownership of the context until take_context() hands it on. The origin is the stage pixel
// that lands on pixel (0, 0) of this drawing; the size bounds the visibility test and becomes part
// of the strip cache key.
VDraw::VDraw(std::unique_ptr<RenderContext> context, Warned& warned, Tarnstrip& tarnstrip, int32_t origin_x,
             int32_t origin_y, uint32_t width, uint32_t height, bool high_quality, bool in_layer)
    : context(std::move(context)),
      warned(warned),
      tarnstrip(tarnstrip),
      settings(tarnstrip.settings),
      origin{origin_x, origin_y},
      size{width, height},
      high_quality(high_quality),
      in_layer(in_layer) {}

// Maps a command's matrix to this drawing's pixels: the translation goes from twips (20 to a
// pixel) to pixels and then loses the origin. With tx = 250 and an origin of 10 the result is 250
// / 20 - 10 = 2.5. Working in double keeps each 32-bit twip value exact, which float would not
// above 2^24.
Affine VDraw::command_transform(const render::Matrix& m) const {
    return Affine{double(m.a),
                  double(m.b),
                  double(m.c),
                  double(m.d),
                  double(m.tx.get()) / 20.0 - double(origin[0]),
                  double(m.ty.get()) / 20.0 - double(origin[1])};
}

namespace {

// Starts inside out, with the minimum at +infinity and the maximum at -infinity, so the first
// corner sets both ends. A box that receives no corner stays inverted: visible() then returns
// false and covered() returns 0. y0 and y1 copy x0 and x1, which works because members are
// initialized in declaration order.
struct Box {
    double x0 = std::numeric_limits<double>::infinity(), y0 = x0;
    double x1 = -std::numeric_limits<double>::infinity(), y1 = x1;
};

// Maps all four corners, because under rotation or skew the extremes may come from any of them. A
// quarter turn (x' = -y, y' = x) takes the box 0..10 by 0..4 to -4..0 by 0..10.
Box transformed_box(const Affine& t, double x0, double y0, double x1, double y1) {
    Box b;
    const tarnstrip_cpu::Point corners[4] = {{x0, y0}, {x1, y0}, {x0, y1}, {x1, y1}};
    for (const auto& c : corners) {
        const auto q = t.apply(c);
        // A corner with one NaN coordinate is dropped whole, so its other coordinate can't widen
        // the box either.
        if (std::isnan(q.x) || std::isnan(q.y)) continue;
        b.x0 = std::min(b.x0, q.x);
        b.y0 = std::min(b.y0, q.y);
        b.x1 = std::max(b.x1, q.x);
        b.y1 = std::max(b.y1, q.y);
    }
    return b;
}

// The box's area within (0, 0)-(width, height), in whole pixels.
uint64_t covered(const Box& b, uint32_t width, uint32_t height) {
    // Intersects the box with the area on each axis. A box from -5 to 12.7 in an area 10 wide
    // gives 10 - 0 = 10; one that lies wholly outside gives a negative length and ends at the next
    // test.
    const double w = std::min(b.x1, double(width)) - std::max(b.x0, 0.0);
    const double h = std::min(b.y1, double(height)) - std::max(b.y0, 0.0);
    if (!(w > 0) || !(h > 0)) return 0;
    const uint64_t wi = saturating_cast<uint64_t>(w), hi = saturating_cast<uint64_t>(h);
    // The product saturates instead of wrapping. The test for hi != 0 must come first, as a box
    // less than a pixel high has hi = 0 and would divide by zero.
    if (hi != 0 && wi > std::numeric_limits<uint64_t>::max() / hi)
        return std::numeric_limits<uint64_t>::max();
    return wi * hi;
}

// Maps 0..255 to 0..1, so 51 becomes 0.2. Red, green and blue are not multiplied by alpha here.
tarnstrip_cpu::Color solid(swf::Color c) {
    return {float(c.r) / 255.0f, float(c.g) / 255.0f, float(c.b) / 255.0f, float(c.a) / 255.0f};
}

// Rounds a translation in twips to whole pixels, halves away from zero.
render::Twips snap_twips(render::Twips t) {
    // 30 twips are 1.5 px, which rounds to 2 px or 40 twips; -30 gives -40, and 29 (1.45 px) gives
    // 20.
    const double px = std::round(double(t.get()) / 20.0);
    return render::Twips(saturating_i32(px * 20.0));
}

}  // namespace

// Tells render_shape whether an item may touch the drawing; a false answer drops the item, so the
// test leans towards true. It compares bounding boxes, not outlines, and widens the area by 2 px
// on each side, edges included: in a drawing 100 wide, a box starting at x = 102 still passes and
// one at 103 does not.
bool VDraw::visible(const Affine& transform, const std::array<float, 4>& bounds) const {
    const Box b = transformed_box(transform, bounds[0], bounds[1], bounds[2], bounds[3]);
    double lx = -2, ly = -2, ux = double(size[0]) + 2, uy = double(size[1]) + 2;
    // With clipping active the last clip rectangle, cut to the drawing's own area, replaces the
    // full area. The 2 px margin is added after the cut.
    if (!clip_rects.empty()) {
        const ClipRect& top = clip_rects.back();
        lx = std::max(top.x0, 0.0) - 2;
        ly = std::max(top.y0, 0.0) - 2;
        ux = std::min(top.x1, double(size[0])) + 2;
        uy = std::min(top.y1, double(size[1])) + 2;
    }
    return b.x1 >= lx && b.x0 <= ux && b.y1 >= ly && b.y0 <= uy;
}

// Draws the strips that the preceding kept() left in the scratch lists, so no other kept() may
// come between. The paint is encoded afresh here, which means paint, transform and paint_transform
// must be set before the call. If the paint encodes to nothing, nothing is drawn. The borrowed
// flag stops a nested use from changing the lists while the dispatcher reads them.
void VDraw::replay_scratch() {
    strip_cache::Scratch& s = strip_cache::scratch();
    if (s.borrowed) vindle::fatal("already mutably borrowed: the strip scratch lists");
    s.borrowed = true;
    if (auto paint = context->encode_current_paint())
        context->dispatcher().replay(s.strips, s.alphas, *paint, context->blend_mode.compose,
                                     context->blend_mode.mix, context->mask);
    s.borrowed = false;
}

namespace {

// Fills or strokes with the strips noted and handed to the strip cache.
template <typename Draw>
void draw_and_keep(RenderContext& ctx, const strip_cache::Key& key, Draw&& draw) {
    auto& d = ctx.dispatcher();
    // The marks must be taken before draw() runs: everything the dispatcher gains after them is
    // taken to be this item's strips. Hence draw() should record this one item and nothing else,
    // or the cache would replay the extra strips with it.
    const auto [sm, bm] = d.strip_marks();
    draw();
    const auto [strips, alphas] = d.strips_since(sm, bm);
    strip_cache::keep(key, strips, alphas, bm);
}

}  // namespace

// Draws the shape's items in order, later ones over earlier ones. Each item is first tested for
// visibility, then gets its paint, and then kept() decides between replaying stored strips,
// drawing and storing them, or just drawing. While a mask is in play nothing is painted.
void VDraw::render_shape(render::ShapeHandle handle, const render::Transform& transform) {
    const auto* shape = shape_data_of(handle.impl());
    if (shape == nullptr) vindle::fatal("Shape handle must be a software shape");
    if (stages::skips() == "shapes") return;
    stages::Scope scope;
    const bool profiling = stages::ON.load(std::memory_order_relaxed);
    const Affine T = command_transform(transform.matrix);
    // In the collecting state the shape's outline joins the mask path; in any other state but idle
    // the shape is dropped. Both end the scope with 0 pixels.
    if (!std::holds_alternative<MaskIdle>(mask)) {
        if (auto* c = std::get_if<MaskCollecting>(&mask)) collect_shape(c->path, *shape, T);
        scope.end(stages::Stage::Shapes, 0);
        return;
    }
    uint64_t pixels = 0;
    // Width factors for strokes, worked out at the first stroke that needs them and reused for the
    // rest of the shape, since they depend on the matrix alone.
    std::optional<std::array<float, 4>> F;
    const auto& m = transform.matrix;
    for (size_t i = 0; i < shape->items.size(); ++i) {
        const Item& item = shape->items[i];
        const auto& bounds =
            std::visit([](const auto& it) -> const std::array<float, 4>& { return it.bounds; }, item);
        if (!visible(T, bounds)) continue;
        if (profiling) {
            // Counted just while profiling, as a bounding-box area and not as real coverage; the
            // sum sticks at the maximum instead of wrapping.
            const uint64_t add =
                covered(transformed_box(T, bounds[0], bounds[1], bounds[2], bounds[3]), size[0], size[1]);
            pixels = add > std::numeric_limits<uint64_t>::max() - pixels
                         ? std::numeric_limits<uint64_t>::max()
                         : pixels + add;
        }
        if (const auto* fill = std::get_if<FillItem>(&item)) {
            // set_paint() gives the paint's own transform; without one the item is skipped before
            // any path work is done.
            const auto P = set_paint(fill->source, transform.color_transform);
            if (!P) continue;
            // A fill stays in shape coordinates and the context applies T, so the paint transform
            // is P alone. Strokes below work differently.
            context->transform = T;
            context->paint_transform = *P;
            context->fill_rule =
                fill->non_zero ? tarnstrip_cpu::FillRule::NonZero : tarnstrip_cpu::FillRule::EvenOdd;
            // The converted path is kept with the item, so the conversion runs on the first draw
            // and later draws reuse it.
            const BezPath& path = fill->tarnstrip_path.get_or_init([&] { return bez(fill->path); });
            // i is the index within the whole shape, counting items that were culled, so an item
            // keeps its cache key when its neighbours go out of view.
            const auto verdict = kept(shape->id, i, m);
            if (verdict && verdict->second == strip_cache::Verdict::Replay) {
                replay_scratch();
            } else if (verdict && verdict->second == strip_cache::Verdict::Keep) {
                draw_and_keep(*context, verdict->first, [&] { context->fill_path(path); });
            } else {
                context->fill_path(path);
            }
        } else {
            const auto& stroke = std::get<StrokeItem>(item);
            const auto P = set_paint(stroke.source, transform.color_transform);
            if (!P) continue;
            // Asked before the outline is built, so a replay avoids transforming the path and
            // setting up the stroke style.
            const auto verdict = kept(shape->id, i, m);
            if (verdict && verdict->second == strip_cache::Verdict::Replay) {
                context->transform = Affine{};
                // The stroke's geometry is already in pixels and the context transform is the
                // identity, so T has to be folded into the paint transform; with P alone a
                // gradient or bitmap would stay behind in shape coordinates.
                context->paint_transform = T * *P;
                replay_scratch();
                continue;
            }
            // The factors are indexed by scale mode: 0 no scaling, 1 horizontal, 2 vertical, 3 the
            // root mean square of both. For a = 3, d = 1 and no skew they are 1, 3, 1 and sqrt((9
            // + 1) / 2), about 2.24.
            if (!F) {
                const float ac = m.a + m.c, bd = m.b + m.d;
                F = std::array<float, 4>{1.0f, std::fabs(ac), std::fabs(bd),
                                         std::sqrt((ac * ac + bd * bd) / 2.0f)};
            }
            const BezPath& local = stroke.tarnstrip_path.get_or_init([&] { return bez(stroke.path); });
            BezPath path;
            // The path is mapped to pixels before it is stroked. Stroking first and mapping
            // afterwards would stretch the pen as well, giving uneven widths under an uneven
            // scale.
            append_transformed(path, local, T);
            // The mask by 3 keeps the index inside the four factors whatever the mode holds.
            float w = stroke.width * (*F)[stroke.scale_mode & 3];
            // NaN needs its own test, because std::max(w, 1.0f) returns its first argument when
            // the comparison fails and would pass NaN on. After it, widths under one pixel are
            // raised to 1, so a 0.2 px line still shows.
            if (std::isnan(w)) w = 1.0f;
            tarnstrip_cpu::StrokeStyle style;
            style.width = double(std::max(w, 1.0f));
            switch (stroke.join.kind) {
                case raster::Join::Kind::Round:
                    style.join = tarnstrip_cpu::Join::Round;
                    style.miter_limit = 4.0;
                    break;
                case raster::Join::Kind::Bevel:
                    style.join = tarnstrip_cpu::Join::Bevel;
                    style.miter_limit = 4.0;
                    break;
                case raster::Join::Kind::Miter:
                    style.join = tarnstrip_cpu::Join::Miter;
                    style.miter_limit = double(std::max(stroke.join.miter_limit, 1.0f));
                    break;
            }
            const auto cap = stroke.cap == raster::Cap::Round    ? tarnstrip_cpu::Cap::Round
                             : stroke.cap == raster::Cap::Square ? tarnstrip_cpu::Cap::Square
                                                                 : tarnstrip_cpu::Cap::Butt;
            style.start_cap = cap;
            style.end_cap = cap;
            style.dash_offset = 0;
            context->stroke = std::move(style);
            context->transform = Affine{};
            context->paint_transform = T * *P;
            if (verdict && verdict->second == strip_cache::Verdict::Keep)
                draw_and_keep(*context, verdict->first, [&] { context->stroke_path(path); });
            else
                context->stroke_path(path);
        }
    }
    // Later solid draws such as draw_rect set the transform but not the paint transform, so the
    // last item's must not be left behind.
    context->paint_transform = Affine{};
    scope.end(stages::Stage::Shapes, pixels);
}

// Draws the region as a w by h rectangle at the local origin, filled with the bitmap. Snapping
// changes a copy of the matrix before anything is derived from it, so the mask path, the drawing
// and the statistics all see the snapped position.
void VDraw::render_bitmap(render::BitmapHandle bitmap, const render::Transform& transform, bool smoothing,
                          render::PixelSnapping pixel_snapping, render::PixelRegion region) {
    if (stages::skips() == "bitmaps") return;
    stages::Scope scope;
    render::Matrix m = transform.matrix;
    switch (pixel_snapping) {
        case render::PixelSnapping::Always:
            m.tx = snap_twips(m.tx);
            m.ty = snap_twips(m.ty);
            break;
        case render::PixelSnapping::Auto:
            // Auto snaps just a bitmap that is neither rotated nor skewed and is within 0.001 of
            // its natural size. The scale is then set to exactly 1, so that no drift builds up
            // across a wide bitmap: 0.999 over 1000 pixels would be off by a whole one. A tx of 33
            // twips (1.65 px) becomes 40.
            if (m.a >= 0.999f && m.a <= 1.001f && m.d >= 0.999f && m.d <= 1.001f && m.b == 0.0f &&
                m.c == 0.0f) {
                m.a = 1.0f;
                m.d = 1.0f;
                m.tx = snap_twips(m.tx);
                m.ty = snap_twips(m.ty);
            }
            break;
        case render::PixelSnapping::Never: break;
    }
    const Affine T = command_transform(m);
    // An empty or reversed region gives a length of 0 and not a wrapped or negative difference.
    const double w = region.x_max > region.x_min ? double(region.x_max - region.x_min) : 0.0;
    const double h = region.y_max > region.y_min ? double(region.y_max - region.y_min) : 0.0;
    if (!std::holds_alternative<MaskIdle>(mask)) {
        // The mask takes the whole rectangle; the bitmap's transparent pixels don't cut holes in
        // it.
        if (auto* c = std::get_if<MaskCollecting>(&mask)) collect_rect(c->path, T, w, h);
        return;
    }
    // The shift brings the region's first pixel to the local origin: for x from 16 to 48, bitmap
    // column 16 is drawn at 0 in a rectangle 32 wide.
    BitmapPaint source{bitmap, raster::Affine{1, 0, 0, 1, -float(region.x_min), -float(region.y_min)},
                       smoothing, false};
    if (const auto P = set_paint(source, transform.color_transform)) {
        context->transform = T;
        context->paint_transform = *P;
        context->fill_rule = tarnstrip_cpu::FillRule::NonZero;
        context->fill_rect(0, 0, w, h);
        context->paint_transform = Affine{};
    }
    if (stages::ON.load(std::memory_order_relaxed)) {
        // Used for the statistics alone. It looks at the snapped matrix, so a bitmap that Auto
        // adjusted counts as one to one, provided smoothing is off.
        const bool one_to_one = !smoothing && std::fabs(m.a - 1.0f) < 0.001f &&
                                std::fabs(m.d - 1.0f) < 0.001f && m.b == 0.0f && m.c == 0.0f;
        scope.end(one_to_one ? stages::Stage::Bitmaps1to1 : stages::Stage::BitmapsScaled,
                  covered(transformed_box(T, 0, 0, w, h), size[0], size[1]));
    }
}

void VDraw::render_stage3d(render::BitmapHandle, const render::Transform&) { warn(warned, "Stage3D"); }

// Fills the unit square, so the matrix carries the size as well as the position: a = 100 and d =
// 50 give a rectangle of 100 by 50 px.
void VDraw::draw_rect(render::Color color, const render::Matrix& matrix) {
    const Affine T = command_transform(matrix);
    if (!std::holds_alternative<MaskIdle>(mask)) {
        if (auto* c = std::get_if<MaskCollecting>(&mask)) collect_rect(c->path, T, 1, 1);
        return;
    }
    context->paint = solid(color);
    context->transform = T;
    context->fill_rect(0, 0, 1, 1);
}

void VDraw::draw_line(render::Color color, const render::Matrix& matrix) { hairline(color, matrix, false); }

void VDraw::draw_line_rect(render::Color color, const render::Matrix& matrix) {
    hairline(color, matrix, true);
}

// Strokes the unit segment, or the unit square's outline when closed, after mapping it to pixels,
// so the line is 1 px wide at any scale. Unlike draw_rect it adds nothing to a mask being
// collected.
void VDraw::hairline(render::Color color, const render::Matrix& matrix, bool closed) {
    if (!std::holds_alternative<MaskIdle>(mask)) return;
    render::Matrix m = matrix;
    // 10 twips are half a pixel, which puts the line on pixel centres. A horizontal line at ty =
    // 100 moves to 110, or 5.5 px, and its 1 px width fills the row from 5 to 6 exactly instead of
    // half of two rows. The sum is made in unsigned arithmetic because signed overflow would be
    // undefined.
    m.tx = render::Twips(static_cast<int32_t>(static_cast<uint32_t>(m.tx.get()) + 10u));
    m.ty = render::Twips(static_cast<int32_t>(static_cast<uint32_t>(m.ty.get()) + 10u));
    const Affine T = command_transform(m);
    BezPath local;
    local.move_to(0, 0);
    local.line_to(1, 0);
    if (closed) {
        local.line_to(1, 1);
        local.line_to(0, 1);
        local.close();
    }
    BezPath path;
    append_transformed(path, local, T);
    context->paint = solid(color);
    tarnstrip_cpu::StrokeStyle style;
    style.width = 1.0;
    style.miter_limit = 4.0;
    style.join = tarnstrip_cpu::Join::Round;
    style.start_cap = tarnstrip_cpu::Cap::Round;
    style.end_cap = tarnstrip_cpu::Cap::Round;
    style.dash_offset = 0;
    context->stroke = std::move(style);
    context->transform = Affine{};
    context->stroke_path(path);
}

// Looks an item up in the strip cache, or returns nullopt when its strips can't be cached, in
// which case the caller draws as usual. The key holds geometry but no paint, so a colour change
// can still replay the strips. On a Replay verdict the scratch lists must go to replay_scratch()
// before the next lookup.
std::optional<std::pair<strip_cache::Key, strip_cache::Verdict>> VDraw::kept(uint64_t shape,
                                                                             uint64_t item_index,
                                                                             const render::Matrix& m) {
    // The key's item field holds index × 2 + quality, so the index must fit in 31 bits.
    if (context->filter || !context->dispatcher().strips_keepable() || size[0] >= 65536 || size[1] >= 65536 ||
        item_index > 0x7FFFFFFFu)
        return std::nullopt;
    strip_cache::Key key;
    // The matrix is compared by its bits: the slightest change is a miss, 0.0 and -0.0 differ, and
    // a NaN can equal itself.
    key.matrix = {std::bit_cast<uint32_t>(m.a), std::bit_cast<uint32_t>(m.b), std::bit_cast<uint32_t>(m.c),
                  std::bit_cast<uint32_t>(m.d)};
    key.place = {static_cast<uint32_t>(m.tx.get()), static_cast<uint32_t>(m.ty.get()),
                 static_cast<uint32_t>(origin[0]), static_cast<uint32_t>(origin[1])};
    key.shape = shape;
    key.item = static_cast<uint32_t>(item_index * 2 + (high_quality ? 1 : 0));
    // Width and height share one 32-bit field, 800 by 600 giving 800 × 65536 + 600 = 52429400.
    // This is why sizes of 65536 and up were turned away above; they would run into each other.
    key.area = size[0] * 65536u + size[1];
    strip_cache::Scratch& s = strip_cache::scratch();
    if (s.borrowed) vindle::fatal("already borrowed: the strip scratch lists");
    s.borrowed = true;
    const strip_cache::Verdict v = strip_cache::lookup(key, s);
    s.borrowed = false;
    return std::make_pair(key, v);
}

// ---------------------------------------------------------------------------

std::unique_ptr<RenderContext> new_part_context(const Tarnstrip& tarnstrip, uint16_t width, uint16_t height,
                                                swf::Color clear, bool antialias) {
    // The clear colour is recorded as an ordinary fill, so it must come first to lie beneath the
    // commands. The threshold is set after it, and just when antialiasing is off.
    auto ctx = RenderContext::new_with(width, height, tarnstrip.settings);
    ctx->paint = solid(clear);
    ctx->fill_rect(0, 0, double(width), double(height));
    if (!antialias) ctx->aliasing_threshold = 128;
    return ctx;
}

void rasterize_into(RenderContext& context, Tarnstrip& tarnstrip, std::span<uint8_t> buffer, uint32_t width,
                    uint32_t height) {
    auto& d = context.dispatcher();
    // Recording has to be finished before the strips can be rasterized, and a layer still open at
    // this point means an unbalanced push and pop.
    d.finish_recording();
    if (d.has_layers()) vindle::fatal("some layers haven't been popped yet");
    // Widened to 64 bits before multiplying, as 65535 × 65535 × 4 does not fit in 32. The limits
    // checked next also make the uint16_t casts below exact.
    const uint64_t need = uint64_t(width) * height * 4;
    if (buffer.size() < need || width > 0xFFFF || height > 0xFFFF)
        vindle::fatal("rasterize target smaller than its size");
    // A context with less area than the target would leave some of the buffer's old bytes in
    // place, so the target is zeroed first.
    if (uint64_t(context.width()) * context.height() < uint64_t(width) * height)
        std::memset(buffer.data(), 0, need);
    d.rasterize(tarnstrip_cpu::RasterTarget{buffer.first(need), uint16_t(width), uint16_t(height)},
                context.width(), context.height(), 0, context.encoded_paints(), &tarnstrip.images);
}

// The part's context with `commands` recorded into it, ready to rasterize.
static auto record_part_commands(Tarnstrip& tarnstrip, Warned& warned, render::CommandList commands,
                                 int32_t x, int32_t y, uint32_t width, uint32_t height, swf::Color clear,
                                 bool antialias) {
    // The callers have already limited the size to 0xFFFF, so the casts lose nothing. antialias is
    // passed twice: to the context, where it decides the threshold, and as the layer's quality,
    // which enters the cache key and keeps smooth and aliased strips apart.
    VDraw layer(new_part_context(tarnstrip, uint16_t(width), uint16_t(height), clear, antialias), warned,
                tarnstrip, x, y, width, height, antialias);
    std::move(commands).execute(layer);
    return layer.take_context();
}

// Renders a part into a buffer of its own, 4 bytes per pixel in tightly packed rows. An empty or
// oversized part gives nullopt, and the reuse buffer is then gone too.
std::optional<std::vector<uint8_t>> render_part(Tarnstrip& tarnstrip, Warned& warned,
                                                render::CommandList commands, int32_t x, int32_t y,
                                                uint32_t width, uint32_t height, swf::Color clear,
                                                bool antialias, std::vector<uint8_t> reuse) {
    if (width == 0 || height == 0 || width > 0xFFFF || height > 0xFFFF) return std::nullopt;
    auto ctx =
        record_part_commands(tarnstrip, warned, std::move(commands), x, y, width, height, clear, antialias);
    // The scope starts after recording, so the Rasterize stage doesn't include the time spent on
    // the commands.
    stages::Scope scope;
    std::vector<uint8_t> pixels = std::move(reuse);
    // Shrinking or growing keeps the old bytes of a reused buffer; it is the clear fill, covering
    // the whole part, that replaces them.
    pixels.resize(size_t(width) * height * 4);
    rasterize_into(*ctx, tarnstrip, pixels, width, height);
    scope.end(stages::Stage::Rasterize, uint64_t(width) * height);
    return pixels;
}

// Like render_part but without a buffer in between. All checks run before anything is recorded, so
// false means the frame is untouched. The part's top-left corner must lie inside the frame, while
// its right and bottom edges may reach past it.
bool render_part_into(Tarnstrip& tarnstrip, Warned& warned, render::CommandList commands, int32_t x,
                      int32_t y, uint32_t width, uint32_t height, swf::Color clear, bool antialias,
                      std::span<uint8_t> frame, uint32_t frame_width, uint32_t frame_height) {
    if (width == 0 || height == 0 || width > 0xFFFF || height > 0xFFFF) return false;
    if (frame_width > 0xFFFF || frame_height > 0xFFFF || x < 0 || y < 0 || uint32_t(x) >= frame_width ||
        uint32_t(y) >= frame_height || frame.size() < size_t(frame_width) * frame_height * 4)
        return false;
    auto ctx =
        record_part_commands(tarnstrip, warned, std::move(commands), x, y, width, height, clear, antialias);
    stages::Scope scope;
    auto& d = ctx->dispatcher();
    d.finish_recording();
    if (d.has_layers()) vindle::fatal("some layers haven't been popped yet");
    // The part's rows go into the frame's rows at (x, y): every pixel of the
    // part inside the frame is written (its clear covers it), none outside it.
    const uint64_t at = uint64_t(x) | (uint64_t(y) << 16);
    // The target is the whole frame and `at` places the part in it, with x in the low 16 bits and
    // y above: (3, 2) gives 3 + 2 × 65536 = 131075. The frame limits checked above keep both
    // within 16 bits. Nothing is zeroed here, since the rest of the frame must survive.
    d.rasterize(tarnstrip_cpu::RasterTarget{frame.first(size_t(frame_width) * frame_height * 4),
                                            uint16_t(frame_width), uint16_t(frame_height)},
                ctx->width(), ctx->height(), at, ctx->encoded_paints(), &tarnstrip.images);
    scope.end(stages::Stage::Rasterize, uint64_t(width) * height);
    return true;
}

}  // namespace vindle::render_software::tarnstrip
