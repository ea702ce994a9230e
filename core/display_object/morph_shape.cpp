/*
 * Blends the two versions of a morph into one ordinary shape and gives display objects access to
 * the result. Interpolation pairs the start and end records in order and carries the work out in
 * absolute points, then writes relative edges again. The shared definition keeps one frame per
 * ratio, so instances store just their ratio and a pointer to that definition. Bounds and hit
 * tests fetch the frame through the same lookup, which builds it when missing and marks it used. A
 * periodic sweep drops frames that went unfetched since the sweep before. Changing the ratio or
 * the definition invalidates the cached bitmap.
 */
#include "core/display_object/morph_shape.hpp"

#include <cmath>
#include <variant>

#include "base/numeric.hpp"
#include "core/script/display_script_hooks.hpp"
#include "render/shape_geometry.hpp"

namespace vindle {

namespace {

using swf::Point;

// Each blend below ends in `i32`, so positions, colours and fixed-point values share one rounding
// rule, and blending a value with itself returns it unchanged.
struct Lerp {
    double t;

    // The difference is taken in double because `b - a` could overflow int32_t for values of
    // opposite sign. Halves round away from zero: 10 and 21 at t = 0.5 give 15.5, hence 16.
    int32_t i32(int32_t a, int32_t b) const {
        return saturating_i32(std::round(static_cast<double>(a) + (static_cast<double>(b) - a) * t));
    }
    Twips twips(Twips a, Twips b) const { return Twips(i32(a.get(), b.get())); }
    Point<Twips> point(Point<Twips> a, Point<Twips> b) const { return {twips(a.x, b.x), twips(a.y, b.y)}; }
    uint8_t u8(uint8_t a, uint8_t b) const { return static_cast<uint8_t>(std::clamp(i32(a, b), 0, 255)); }
    swf::Color color(swf::Color a, swf::Color b) const {
        return swf::Color{u8(a.r, b.r), u8(a.g, b.g), u8(a.b, b.b), u8(a.a, b.a)};
    }
    // Blends the raw integers, so the result is rounded to the smallest step the format can hold.
    swf::Fixed16 f16(swf::Fixed16 a, swf::Fixed16 b) const { return swf::Fixed16(i32(a.get(), b.get())); }
    swf::Fixed8 f8(swf::Fixed8 a, swf::Fixed8 b) const {
        return swf::Fixed8(saturating_i16(i32(a.get(), b.get())));
    }
    // Blends the six components separately rather than as an angle and a scale. Halfway between
    // the identity and a half turn, `a` and `d` both reach 0, so the content collapses instead of
    // rotating.
    swf::Matrix matrix(const swf::Matrix& a, const swf::Matrix& b) const {
        return swf::Matrix{f16(a.a, b.a), f16(a.b, b.b),     f16(a.c, b.c),
                           f16(a.d, b.d), twips(a.tx, b.tx), twips(a.ty, b.ty)};
    }
    swf::Rectangle<Twips> rect(const swf::Rectangle<Twips>& a, const swf::Rectangle<Twips>& b) const {
        return {twips(a.x_min, b.x_min), twips(a.x_max, b.x_max), twips(a.y_min, b.y_min),
                twips(a.y_max, b.y_max)};
    }
    // Starts as a copy of `a`, so whatever is not blended here stays as in the start version. With
    // three records against two, the third keeps its start ratio and colour.
    swf::Gradient gradient(const swf::Gradient& a, const swf::Gradient& b) const {
        swf::Gradient g = a;
        g.matrix = matrix(a.matrix, b.matrix);
        for (size_t i = 0; i < g.records.size() && i < b.records.size(); ++i) {
            g.records[i].ratio = u8(a.records[i].ratio, b.records[i].ratio);
            g.records[i].color = color(a.records[i].color, b.records[i].color);
        }
        return g;
    }
    swf::FillStyle fill(const swf::FillStyle& a, const swf::FillStyle& b) const {
        // Fills of different kinds cannot be blended, so the start fill is used at every ratio,
        // even 65535. This check also guarantees that the `std::get<T>` below finds the same
        // alternative in `b`.
        if (a.value.index() != b.value.index()) return a;
        return std::visit(
            [&](const auto& x) -> swf::FillStyle {
                using T = std::decay_t<decltype(x)>;
                const T& y = std::get<T>(b.value);
                if constexpr (std::is_same_v<T, swf::Color>) {
                    return color(x, y);
                } else if constexpr (std::is_same_v<T, swf::FillStyle::Bitmap>) {
                    // Only the placement matrix moves; the copy keeps the start version's bitmap
                    // and its other settings.
                    T r = x;
                    r.matrix = matrix(x.matrix, y.matrix);
                    return r;
                } else if constexpr (std::is_same_v<T, swf::FillStyle::FocalGradient>) {
                    return T{gradient(x.gradient, y.gradient), f8(x.focal_point, y.focal_point)};
                } else {
                    return T{gradient(x.gradient, y.gradient)};
                }
            },
            a.value);
    }
    swf::LineStyle line(const swf::LineStyle& a, const swf::LineStyle& b) const {
        swf::LineStyle l = a;
        l.width = twips(a.width, b.width);
        l.fill_style = fill(a.fill_style, b.fill_style);
        return l;
    }
};

// An edge as absolute control and anchor points from `from`.
struct AbsEdge {
    Point<Twips> control;
    Point<Twips> anchor;
    bool curved;
};

// `r` must be an edge: a style change would make `std::get` throw, so the caller filters those out
// on both sides. A curve's anchor delta counts from its control point: from (0, 0), deltas (10, 0)
// and (10, 20) give control (10, 0) and anchor (20, 20).
AbsEdge absolute(const swf::ShapeRecord& r, Point<Twips> from) {
    if (const auto* c = std::get_if<swf::CurvedEdge>(&r)) {
        Point<Twips> control{from.x + c->control_delta.dx, from.y + c->control_delta.dy};
        return {control, {control.x + c->anchor_delta.dx, control.y + c->anchor_delta.dy}, true};
    }
    const auto& s = std::get<swf::StraightEdge>(r);
    const Point<Twips> anchor{from.x + s.delta.dx, from.y + s.delta.dy};
    // Halfway, for pairing with a curve.
    const Point<Twips> control{from.x + Twips(s.delta.dx.get() / 2), from.y + Twips(s.delta.dy.get() / 2)};
    return {control, anchor, false};
}

}  // namespace

swf::Shape interpolate_morph(const swf::DefineMorphShape& morph, uint16_t ratio) {
    const Lerp l{static_cast<double>(ratio) / 65535.0};
    const swf::MorphShape& start = morph.start;
    const swf::MorphShape& end = morph.end;

    swf::Shape out;
    out.version = morph.version >= 2 ? 4 : 3;
    out.id = morph.id;
    out.flags = morph.flags;
    out.shape_bounds = l.rect(start.shape_bounds, end.shape_bounds);
    out.edge_bounds = l.rect(start.edge_bounds, end.edge_bounds);
    // The start version sets the number of styles, since the output records come from it and keep
    // its style indices. A style without an end partner is blended with itself and so stays
    // constant.
    out.styles.fill_styles.reserve(start.fill_styles.size());
    for (size_t i = 0; i < start.fill_styles.size(); ++i)
        out.styles.fill_styles.push_back(l.fill(
            start.fill_styles[i], i < end.fill_styles.size() ? end.fill_styles[i] : start.fill_styles[i]));
    out.styles.line_styles.reserve(start.line_styles.size());
    for (size_t i = 0; i < start.line_styles.size(); ++i)
        out.styles.line_styles.push_back(l.line(
            start.line_styles[i], i < end.line_styles.size() ? end.line_styles[i] : start.line_styles[i]));

    const std::vector<swf::ShapeRecord>& sr = start.shape;
    const std::vector<swf::ShapeRecord>& er = end.shape;
    out.shape.reserve(sr.size());
    size_t j = 0;
    // Current pen positions in the start version, the end version and the output.
    Point<Twips> sp{}, ep{}, op{};
    // Consumes one style-change record of the end version at j, if there is one.
    auto take_end_style = [&]() -> bool {
        // The result tells whether the end pen moved, not whether a record was consumed: a style
        // change without a move still advances `j`.
        if (j >= er.size()) return false;
        const auto* s = std::get_if<swf::StyleChangeData>(&er[j]);
        if (s == nullptr) return false;
        ++j;
        if (!s->move_to) return false;
        ep = *s->move_to;
        return true;
    };

    for (const swf::ShapeRecord& rec : sr) {
        if (const auto* s = std::get_if<swf::StyleChangeData>(&rec)) {
            // The copy keeps the start version's style selection; only the move is replaced.
            swf::StyleChangeData o = *s;
            bool moved = false;
            if (s->move_to) {
                sp = *s->move_to;
                moved = true;
            }
            // The call must run even when the start record already moved, because it also consumes
            // the paired end record. Folding it into a short-circuiting `||` after `moved` would
            // leave that record behind.
            if (take_end_style()) moved = true;
            if (moved) {
                // If only one version moves, the other contributes its current pen. With the start
                // pen at (100, 0) and an end move to (300, 0), the halfway output moves to (200,
                // 0).
                op = l.point(sp, ep);
                o.move_to = op;
            }
            out.shape.push_back(std::move(o));
            continue;
        }
        // An edge: skip stray style changes of the end version first.
        while (j < er.size() && std::holds_alternative<swf::StyleChangeData>(er[j])) take_end_style();
        const AbsEdge se = absolute(rec, sp);
        // When the end version has run out of edges, the start edge is replayed from the end pen.
        // End edges left over after the last start record are not used.
        const AbsEdge ee = j < er.size() ? absolute(er[j++], ep) : absolute(rec, ep);
        const Point<Twips> anchor = l.point(se.anchor, ee.anchor);
        // One curve makes the pair a curve. A straight edge from (0, 0) to (10, 0) has control (5,
        // 0); paired with a control of (5, 10), it gives (5, 5) halfway.
        if (se.curved || ee.curved) {
            const Point<Twips> control = l.point(se.control, ee.control);
            out.shape.push_back(swf::CurvedEdge{{control.x - op.x, control.y - op.y},
                                                {anchor.x - control.x, anchor.y - control.y}});
        } else {
            out.shape.push_back(swf::StraightEdge{{anchor.x - op.x, anchor.y - op.y}});
        }
        // The next delta is measured from this rounded anchor, so rounding errors do not add up
        // along the outline.
        op = anchor;
        sp = se.anchor;
        ep = ee.anchor;
    }
    return out;
}

// The reference survives later insertions because std::map does not move its nodes, but it dies
// when `release_unused_frames` erases the entry.
MorphFrame& MorphShapeShared::get_frame(uint16_t ratio) {
    auto it = frames_.find(ratio);
    if (it == frames_.end()) {
        MorphFrame f;
        f.shape = interpolate_morph(morph_, ratio);
        f.bounds = f.shape.shape_bounds;
        it = frames_.emplace(ratio, std::move(f)).first;
    }
    it->second.used = true;
    return it->second;
}

// Erasing has to come before clearing, or every frame would be dropped. A frame fetched before one
// call and not after it survives that call and goes at the next.
void MorphShapeShared::release_unused_frames() {
    std::erase_if(frames_, [](const auto& kv) { return !kv.second.used; });
    for (auto& [ratio, f] : frames_) f.used = false;
}

namespace display_object {

MorphShape::MorphShape(std::shared_ptr<MorphShapeShared> shared, DisplayObjectBase base)
    : TDisplayObject(KIND, std::move(base)), shared_(std::move(shared)) {}

gc::Gc<MorphShape> MorphShape::from_shared(gc::Mutation& mc, std::shared_ptr<MorphShapeShared> shared) {
    return mc.alloc<MorphShape>(std::move(shared), DisplayObjectBase{});
}

// The new frame is not built here but on the next fetch.
void MorphShape::set_ratio(uint16_t r) {
    if (base_.ratio == r) return;
    base_.ratio = r;
    invalidate_cached_bitmap();
}

// Though const, this may build and cache a frame, and it marks the frame used just as drawing
// does.
TwipsRect MorphShape::self_bounds(BoundsMode mode) const {
    const MorphFrame& f = frame();
    return mode == BoundsMode::ScriptEdges ? f.shape.edge_bounds : f.bounds;
}

bool MorphShape::hit_test_self(TwipsPoint local, const Matrix& to_global) const {
    const MorphFrame& f = frame();
    // The cheap rectangle test spares the outline test for points outside the frame's bounds.
    if (!rect_contains(f.bounds, local)) return false;
    return render::shape_hit_test(f.shape, local, to_global);
}

// The instance shares the definition and thus its cached frames. The AS3 object is not copied; the
// new instance starts without one.
DisplayObject MorphShape::instantiate(gc::Mutation& mc) const {
    gc::Gc<MorphShape> m = mc.alloc<MorphShape>(shared_, base_.copy_for_instance());
    m->set_name(mc, name());
    m->base().copy_movie_from(mc, base_);
    return m;
}

// The shared definition is held by shared_ptr, so only the script object is reported here besides
// the base's references.
void MorphShape::trace(gc::Tracer& t) const {
    TDisplayObject::trace(t);
    t.visit(avm2_object_);
}

void MorphShape::post_instantiation(UpdateContext& context, Instantiator, bool) {
    name_as3_leaf(context, *this);
}

void MorphShape::construct_frame(UpdateContext& context) {
    // Stops a repeated construct phase from making a second object.
    if (avm2_object_.get() || !is_avm2_object()) return;
    construct_leaf_object(context, handle(), nullptr);
}

void MorphShape::apply_place_object(gc::Mutation& mc, const swf::PlaceObject& place) {
    // The base class writes the ratio without going through `set_ratio`, so the change is detected
    // by comparing the values before and after.
    const uint16_t before = base_.ratio;
    TDisplayObject::apply_place_object(mc, place);
    if (base_.ratio != before) invalidate_cached_bitmap();
}

// A definition of another kind is ignored. The current ratio is kept and selects a frame of the
// new definition.
void MorphShape::replace_with(gc::Mutation&, DisplayObject definition) {
    if (auto other = definition.as<MorphShape>()) {
        shared_ = other->shared_;
        invalidate_cached_bitmap();
    }
}

}  // namespace display_object
}  // namespace vindle
