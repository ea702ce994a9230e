/*
 * A capture walk records each object's matrix, colour transform and visibility, plus how far it
 * moved since the previous capture, and the drawing functions later compare that record with the
 * live state. The matrix path asks first whether the parent's timeline jumps, then whether the
 * record belongs to the current parent, then whether the object's own change is a jump, and blends
 * if nothing stopped it. Drawing lazily fills a pivot and a jump memo on the objects, and the next
 * capture clears both. An object without a record is drawn at its current state.
 */
#include "core/render/interpolation.hpp"

#include <algorithm>
#include <cmath>
#include <vector>

namespace vindle {

std::atomic<uint32_t> SNAPPED_PARENTS{0};

namespace {

constexpr float PI = 3.1415927f;

// NaN is handled first because clamping lets it through and converting it to an integer is
// undefined.
int16_t clamp_i16(double v) {
    if (std::isnan(v)) return 0;
    return static_cast<int16_t>(std::clamp(v, -32768.0, 32767.0));
}

Matrix scroll_shift(const TDisplayObject& o) {
    if (auto s = o.scroll_rect()) return Matrix::translate(-s->x_min, -s->y_min);
    return Matrix::identity();
}

bool timeline_rule_applies(const TDisplayObject& o) {
    return o.base().has(DisplayObjectFlags::PLACED_BY_TIMELINE) &&
           !o.base().has(DisplayObjectFlags::TRANSFORMED_BY_SCRIPT);
}

// The address serves purely as an identity to compare. Two null parents compare equal, so a root
// object still matches its own record.
const void* parent_id(const TDisplayObject& o) { return o.parent().get(); }

// The source when it was recorded under the object's current parent.
const InterpolationSource* matching_source(const TDisplayObject& o) {
    const auto& s = o.base().interpolation_source;
    // After a change of parent the recorded matrix is relative to another coordinate space, so
    // blending from it would be meaningless.
    if (!s || s->parent != parent_id(o)) return nullptr;
    return &*s;
}

// An object moved by script does not follow its parent's snap and is judged by its own change
// alone.
bool parent_timeline_jumps(const TDisplayObject& o) {
    const DisplayObject p = o.parent();
    return timeline_rule_applies(o) && p && timeline_jumps(p);
}

// Halves go away from zero, so 2.5 gives 3 and -2.5 gives -3. The clamp works in double because
// float cannot hold 2147483647 exactly.
int32_t round_away_twips(float v) {
    if (std::isnan(v)) return 0;
    const double r = std::round(static_cast<double>(v));
    return static_cast<int32_t>(std::clamp(r, -2147483648.0, 2147483647.0));
}

// Signed angle from the first column to the second. Wrapping picks the short way round: from 170
// to -170 degrees is a turn of 20, not -340.
float column_turn(float a0, float b0, float a1, float b1) {
    return wrap_angle(std::atan2(b1, a1) - std::atan2(b0, a0));
}

// Steps 6 and 7 of the drawn matrix: the blend itself.
Matrix blend_matrix(const TDisplayObject& o, const InterpolationSource& s, float t) {
    const Matrix& cur = o.base().transform.matrix;
    const Matrix& src = s.matrix;
    if (timeline_rule_applies(o)) {
        const float turn = std::max(std::abs(column_turn(src.a, src.b, cur.a, cur.b)),
                                    std::abs(column_turn(src.c, src.d, cur.c, cur.d)));
        // Blending element by element shortens a turning column. At the 45 degree limit, halfway
        // through, a unit column shrinks to cos(22.5 degrees), about 0.92.
        if (turn <= 0.7853982f) {
            // The end points return exact copies, since float arithmetic could lose low bits of
            // large translations.
            if (t <= 0.0f) return src;
            if (t >= 1.0f) return cur;
            auto lerp = [t](float x, float y) { return x + t * (y - x); };
            const float tx = lerp(static_cast<float>(src.tx.get()), static_cast<float>(cur.tx.get()));
            const float ty = lerp(static_cast<float>(src.ty.get()), static_cast<float>(cur.ty.get()));
            return Matrix{lerp(src.a, cur.a), lerp(src.b, cur.b),          lerp(src.c, cur.c),
                          lerp(src.d, cur.d), Twips(round_away_twips(tx)), Twips(round_away_twips(ty))};
        }
    }
    TwipsPoint pivot{};
    // When the scale and rotation parts are equal the move is a pure translation, so the cost of
    // computing bounds is avoided.
    if (!(src.a == cur.a && src.b == cur.b && src.c == cur.c && src.d == cur.d)) {
        // The pivot is a cache on an otherwise const object. Keeping it until the next capture
        // lets all in-between frames of one interval turn about the same point.
        DisplayObjectBase& b = const_cast<TDisplayObject&>(o).base();
        if (!b.drawn_pivot) {
            const TwipsRect r = o.bounds_with_transform(Matrix::identity());
            // Invalid bounds have no centre, so the default point is stored. Otherwise the
            // midpoint is summed in 64 bits, because two large 32-bit edges could overflow.
            if (render::is_invalid(r))
                b.drawn_pivot = TwipsPoint{};
            else
                b.drawn_pivot =
                    TwipsPoint{Twips(static_cast<int32_t>((int64_t{r.x_min.get()} + r.x_max.get()) / 2)),
                               Twips(static_cast<int32_t>((int64_t{r.y_min.get()} + r.y_max.get()) / 2))};
        }
        pivot = Matrix::steadier_pivot(src, cur, *b.drawn_pivot);
    }
    return Matrix::interpolate_about(src, cur, pivot, t);
}

}  // namespace

// fmod keeps the sign of its input, so a negative remainder needs one more full turn. For x = -4
// the remainder is -0.858, which becomes 5.425 and finally 2.283.
float wrap_angle(float x) {
    float r = std::fmod(x + PI, 2.0f * PI);
    if (r < 0.0f) r += 2.0f * PI;
    return r - PI;
}

// Each call overwrites the records, so a second call with no movement in between would store a
// velocity of zero. Visiting order does not matter, as a record depends on its own object and
// parent identity alone.
void capture_interpolation_sources(DisplayObject root) {
    std::vector<DisplayObject> pending{root};
    while (!pending.empty()) {
        DisplayObject o = pending.back();
        pending.pop_back();
        DisplayObjectBase& b = o->base();
        const Matrix& m = b.transform.matrix;
        const void* pid = parent_id(*o);
        InterpolationSource next;
        next.parent = pid;
        next.matrix = m;
        next.color_transform = b.transform.color_transform;
        next.visible = o->visible();
        const auto& old = b.interpolation_source;
        // Motion is measured only against a record from the same parent. New and reparented
        // objects therefore start again without a velocity.
        if (old && old->parent == pid) {
            const float dx = static_cast<float>(m.tx.get()) - static_cast<float>(old->matrix.tx.get());
            const float dy = static_cast<float>(m.ty.get()) - static_cast<float>(old->matrix.ty.get());
            const float dist = std::hypot(dx, dy);
            // The limit is four times the previous speed, with that speed raised to at least 80
            // twips. A previous move of (30, 40) gives 320, and one of (120, 160) gives 800.
            const float threshold = old->has_velocity
                                        ? 4.0f * std::max(std::hypot(old->velocity_x, old->velocity_y), 80.0f)
                                        : 320.0f;
            next.has_turn = next.has_velocity = true;
            next.turn = column_turn(old->matrix.a, old->matrix.b, m.a, m.b);
            next.velocity_x = dx;
            next.velocity_y = dy;
            // The older displacement is kept as well, so `jumps_to` can recognise an object
            // returning from a jump.
            next.previous_velocity_x = old->has_velocity ? old->velocity_x : 0.0f;
            next.previous_velocity_y = old->has_velocity ? old->velocity_y : 0.0f;
            next.jumped = dist > threshold && dist > 20.0f;
        }
        b.interpolation_source = next;
        // The pivot and memo were derived from the record just replaced, so keeping them would mix
        // two intervals.
        b.drawn_pivot.reset();
        b.timeline_jump_memo = TimelineJumpMemo::Unknown;
        b.timeline_rewritten = false;
        if (is_container_kind(o.kind())) {
            if (const ChildContainer* c = o->raw_container()) {
                auto list = c->render_list();
                for (const DisplayObject& child : *list) pending.push_back(child);
            }
        }
    }
}

bool jumps_to(const InterpolationSource& s, const Matrix& n, bool timeline_rule) {
    // A hidden object had no drawn position to move from, so it appears directly at its new place.
    if (!s.visible) return true;
    // This compares the sign of the determinant. Blending across a mirror flip would squash the
    // object flat midway: a going from 1 to -1 passes through 0.
    const bool flipped_before = s.matrix.b * s.matrix.c > s.matrix.a * s.matrix.d;
    const bool flipped_now = n.b * n.c > n.a * n.d;
    if (flipped_before != flipped_now) return true;
    const float turn = column_turn(s.matrix.a, s.matrix.b, n.a, n.b);
    const float dx = static_cast<float>(n.tx.get()) - static_cast<float>(s.matrix.tx.get());
    const float dy = static_cast<float>(n.ty.get()) - static_cast<float>(s.matrix.ty.get());
    const float dist = std::hypot(dx, dy);
    if (timeline_rule) {
        // Timeline placement uses fixed limits, 45 degrees on either column or 2000 twips (100
        // pixels), and ignores earlier motion.
        const float t2 = column_turn(s.matrix.c, s.matrix.d, n.c, n.d);
        if (std::max(std::abs(turn), std::abs(t2)) > 0.7853982f) return true;
        return dist > 2000.0f;
    }
    const float at = std::abs(turn);
    if (at > 2.0943952f) return true;
    const float p = s.has_turn ? s.turn : 0.0f;
    // The allowed turn is four times the last one and at least 10 degrees, so a last turn of 5
    // degrees allows 20.
    const float limit = 4.0f * std::max(std::abs(p), 0.043633234f);
    // Turning back is judged more strictly. After a turn of 15 degrees, 12 degrees back is a jump,
    // while 12 degrees onward stays below the limit of 60.
    if (turn * p < 0.0f) {
        if (at > 0.017453292f && (at > 0.17453294f || at > limit)) return true;
    } else if (at > 0.017453292f && at > limit) {
        return true;
    }
    // A jump leaves a large velocity that would raise the distance limit and hide the way back.
    // After a jump of (1000, 0) from rest the limit is 4000, yet a return of (-1000, 0) is caught
    // here.
    if (s.has_velocity && s.jumped) {
        const float pvx = s.previous_velocity_x, pvy = s.previous_velocity_y;
        const float against = dx * s.velocity_x + dy * s.velocity_y;
        const float change = std::hypot(dx - pvx, dy - pvy);
        if (dist > 320.0f && against < 0.0f && change > std::max(std::hypot(pvx, pvy), 80.0f)) return true;
    }
    const float threshold =
        s.has_velocity ? 4.0f * std::max(std::hypot(s.velocity_x, s.velocity_y), 80.0f) : 320.0f;
    return dist > threshold && dist > 20.0f;
}

// Each child asks this about its parent, so the memo saves repeating the scan and keeps the
// counter to one increment per container and capture.
bool timeline_jumps(DisplayObject container) {
    DisplayObjectBase& cb = container->base();
    if (cb.timeline_jump_memo != TimelineJumpMemo::Unknown)
        return cb.timeline_jump_memo == TimelineJumpMemo::Yes;
    bool jumps = false;
    if (is_container_kind(container.kind())) {
        auto list = container->raw_container()->render_list();
        for (const DisplayObject& child : *list) {
            if (!child->visible() || !timeline_rule_applies(*child)) continue;
            const auto& s = child->base().interpolation_source;
            // A child without a record from this container has nothing to compare. It counts as a
            // jump only if it is a movie clip and the timeline was rewritten.
            if (!s || s->parent != container.get()) {
                if (child.kind() == DisplayObjectKind::MovieClip && cb.timeline_rewritten) jumps = true;
            } else if (s->matrix == child->matrix()) {
                continue;
            } else {
                jumps = jumps_to(*s, child->matrix(), true);
            }
            // One jumping child settles the answer, and its timeline-ruled siblings then snap with
            // it.
            if (jumps) break;
        }
    }
    if (jumps) SNAPPED_PARENTS.fetch_add(1);
    cb.timeline_jump_memo = jumps ? TimelineJumpMemo::Yes : TimelineJumpMemo::No;
    return jumps;
}

Matrix drawn_matrix(DisplayObject object, const InBetween* in_between) {
    const Matrix& cur = object->matrix();
    if (in_between == nullptr) return cur;
    if (parent_timeline_jumps(*object)) return cur;
    const InterpolationSource* s = matching_source(*object);
    if (s == nullptr || s->matrix == cur) return cur;
    if (jumps_to(*s, cur, timeline_rule_applies(*object))) return cur;
    return blend_matrix(*object, *s, in_between->t);
}

Matrix drawn_local_to_global_matrix(DisplayObject object, const InBetween* in_between) {
    if (in_between == nullptr) return object->local_to_global_matrix();
    Matrix m = drawn_matrix(object, in_between) * scroll_shift(*object);
    for (DisplayObject p = object->parent(); p && p.kind() != DisplayObjectKind::Stage; p = p->parent()) {
        // The scroll shift lies inside the ancestor's own matrix, so it must be applied first. In
        // the other order the shift would miss that ancestor's scale and rotation.
        m = scroll_shift(*p) * m;
        m = drawn_matrix(p, in_between) * m;
    }
    return m;
}

swf::ColorTransform interpolate_color_transform(const swf::ColorTransform& from,
                                                const swf::ColorTransform& to, float t) {
    if (t <= 0.0f || from == to) return from;
    if (t >= 1.0f) return to;
    // Multipliers are truncated while additions are rounded. From 256 to 0 at t = 0.3 the value
    // 179.2 becomes 179; an addition from 0 to 255 at t = 0.5 becomes 128.
    auto mul = [t](swf::Fixed8 a, swf::Fixed8 b) {
        const float fa = static_cast<float>(a.get()) / 256.0f;
        const float fb = static_cast<float>(b.get()) / 256.0f;
        const float m = (fa + t * (fb - fa)) * 256.0f;
        return swf::Fixed8(clamp_i16(std::trunc(static_cast<double>(m))));
    };
    auto add = [t](int16_t a, int16_t b) {
        const float o = static_cast<float>(a) + t * (static_cast<float>(b) - static_cast<float>(a));
        return clamp_i16(std::round(static_cast<double>(o)));
    };
    swf::ColorTransform r;
    r.r_multiply = mul(from.r_multiply, to.r_multiply);
    r.g_multiply = mul(from.g_multiply, to.g_multiply);
    r.b_multiply = mul(from.b_multiply, to.b_multiply);
    r.a_multiply = mul(from.a_multiply, to.a_multiply);
    r.r_add = add(from.r_add, to.r_add);
    r.g_add = add(from.g_add, to.g_add);
    r.b_add = add(from.b_add, to.b_add);
    r.a_add = add(from.a_add, to.a_add);
    return r;
}

render::Transform drawn_transform(DisplayObject object, InBetween& in_between, bool use_own_matrix) {
    render::Transform t = object->base().transform;
    if (!use_own_matrix) t.matrix = Matrix::identity();
    if (parent_timeline_jumps(*object)) return t;
    const InterpolationSource* s = matching_source(*object);
    // The visibility test is needed here for the colour, which would otherwise fade from a state
    // that was not shown.
    if (s == nullptr || !s->visible) return t;
    bool blended = false;
    if (use_own_matrix) {
        const Matrix& cur = object->matrix();
        if (!(s->matrix == cur)) {
            // A jump also keeps the current colour, because `t` is returned before the colour
            // blend.
            if (jumps_to(*s, cur, timeline_rule_applies(*object))) return t;
            t.matrix = blend_matrix(*object, *s, in_between.t);
            blended = true;
        }
    }
    if (!(s->color_transform == t.color_transform)) {
        t.color_transform = interpolate_color_transform(s->color_transform, t.color_transform, in_between.t);
        blended = true;
    }
    // The mark is set but not cleared here, so one blended object is enough to mark the whole
    // in-between state.
    if (blended) in_between.interpolated = true;
    return t;
}

swf::ColorTransform interpolated_color(DisplayObject object, InBetween* in_between) {
    const swf::ColorTransform& cur = object->base().transform.color_transform;
    if (in_between == nullptr) return cur;
    const InterpolationSource* s = matching_source(*object);
    if (s == nullptr || !s->visible || s->color_transform == cur) return cur;
    in_between->interpolated = true;
    return interpolate_color_transform(s->color_transform, cur, in_between->t);
}

}  // namespace vindle
