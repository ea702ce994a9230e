#include "core/render/interpolation.hpp"

#include <algorithm>
#include <cmath>

namespace vindle {

namespace {

int16_t clamp_i16(double v) {
    if (std::isnan(v)) return 0;
    return static_cast<int16_t>(std::clamp(v, -32768.0, 32767.0));
}

Matrix scroll_shift(const TDisplayObject& o) {
    if (auto s = o.scroll_rect()) return Matrix::translate(-s->x_min, -s->y_min);
    return Matrix::identity();
}

}  // namespace

swf::ColorTransform interpolate_color_transform(const swf::ColorTransform& from, const swf::ColorTransform& to,
                                                float t) {
    if (t <= 0.0f || from == to) return from;
    if (t >= 1.0f) return to;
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

// Objects carry no recorded interpolation source yet, so every object is drawn
// at its current state: the rules below reduce to the current matrix.
Matrix drawn_matrix(DisplayObject object, const InBetween* /*in_between*/) { return object->matrix(); }

Matrix drawn_local_to_global_matrix(DisplayObject object, const InBetween* in_between) {
    if (in_between == nullptr) return object->local_to_global_matrix();
    Matrix m = drawn_matrix(object, in_between) * scroll_shift(*object);
    for (DisplayObject p = object->parent(); p && p.kind() != DisplayObjectKind::Stage; p = p->parent()) {
        m = scroll_shift(*p) * m;
        m = drawn_matrix(p, in_between) * m;
    }
    return m;
}

render::Transform drawn_transform(DisplayObject object, InBetween& /*in_between*/, bool use_own_matrix) {
    render::Transform t = object->base().transform;
    if (!use_own_matrix) t.matrix = Matrix::identity();
    return t;
}

}  // namespace vindle
