/*
 * Composes the transforms of nested drawn objects and formats them as text. Each push stores the
 * product with the current top, so the top is already the full transform from the root and a pop
 * needs no inverse. Pushes and pops must balance.
 */
#include "render/transform.hpp"

#include <fmt/format.h>

#include "base/fatal.hpp"
#include "swf/debug.hpp"

namespace vindle::render {

namespace {
// Wraps instead of saturating: 32768 becomes -32768.
int16_t low16(int32_t v) { return static_cast<int16_t>(static_cast<uint16_t>(static_cast<uint32_t>(v))); }

void combine_channel(swf::Fixed8 pm, int16_t padd, swf::Fixed8 cm, int16_t cadd, swf::Fixed8& out_m,
                     int16_t& out_add) {
    // With 256 standing for 1.0, multipliers 128 and 128 give 16384 >> 8 = 64; additions 10
    // (parent) and 100 (child) give 10 + 50 = 60.
    const int32_t pmul = pm.get();
    out_m = swf::Fixed8(low16((pmul * int32_t{cm.get()}) >> 8));
    out_add = low16(int32_t{padd} + ((pmul * int32_t{cadd}) >> 8));
}
}  // namespace

swf::ColorTransform combine(const swf::ColorTransform& p, const swf::ColorTransform& c) {
    swf::ColorTransform out;
    combine_channel(p.r_multiply, p.r_add, c.r_multiply, c.r_add, out.r_multiply, out.r_add);
    combine_channel(p.g_multiply, p.g_add, c.g_multiply, c.g_add, out.g_multiply, out.g_add);
    combine_channel(p.b_multiply, p.b_add, c.b_multiply, c.b_add, out.b_multiply, out.b_add);
    combine_channel(p.a_multiply, p.a_add, c.a_multiply, c.a_add, out.a_multiply, out.a_add);
    return out;
}

void TransformStack::push(const Transform& t) {
    const Transform& o = stack_.back();
    Transform next;
    // The parent stands on the left. `o` refers into the vector, so it must not be used after
    // push_back, which may reallocate.
    next.matrix = o.matrix * t.matrix;
    next.tz = o.tz + t.tz;
    next.color_transform = combine(o.color_transform, t.color_transform);
    next.perspective_projection = std::nullopt;
    stack_.push_back(std::move(next));
}

void TransformStack::pop() {
    // The last entry has to stay because transform() reads back() unchecked.
    if (stack_.size() <= 1) fatal("Transform stack underflow");
    stack_.pop_back();
}

std::string PerspectiveProjection::debug_text() const {
    return fmt::format("PerspectiveProjection {{ field_of_view: {}, center: ({}, {}) }}",
                       debug_f64(field_of_view), debug_f64(center.first), debug_f64(center.second));
}

std::string Transform::debug_text() const {
    return fmt::format(
        "Transform {{ matrix: {}, tz: {}, color_transform: {}, perspective_projection: {} }}",
        matrix.debug_text(), debug_f64(tz), swf::debug_string(color_transform),
        perspective_projection ? "Some(" + perspective_projection->debug_text() + ")" : std::string("None"));
}

}  // namespace vindle::render
