#pragma once
// The full transform of a drawn object and the stack the display tree keeps while
// it walks a frame.

#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "render/matrix.hpp"
#include "swf/types.hpp"

namespace vindle::render {

struct PerspectiveProjection {
    double field_of_view = 0.0;
    std::pair<double, double> center{0.0, 0.0};

    friend bool operator==(const PerspectiveProjection& x, const PerspectiveProjection& y) {
        return x.field_of_view == y.field_of_view && x.center.first == y.center.first &&
               x.center.second == y.center.second;
    }
    std::string debug_text() const;
};

struct Transform {
    Matrix matrix{};
    double tz = 0.0;
    swf::ColorTransform color_transform{};
    std::optional<PerspectiveProjection> perspective_projection;

    static Transform identity() { return Transform{}; }

    // tz numerically, the matrix by its rule, the colour transform exactly, and
    // the projections both absent or both present and equal.
    friend bool operator==(const Transform& x, const Transform& y) {
        return x.tz == y.tz && x.matrix == y.matrix && x.color_transform == y.color_transform &&
               x.perspective_projection == y.perspective_projection;
    }
    std::string debug_text() const;
};

// The colour transform of `child` drawn inside `parent`, per channel in 32-bit
// integers: multiplier (p.m × c.m) >> 8, addition p.add + ((p.m × c.add) >> 8),
// each kept to its low 16 bits.
swf::ColorTransform combine(const swf::ColorTransform& parent, const swf::ColorTransform& child);

class TransformStack {
public:
    TransformStack() : stack_{Transform::identity()} {}

    // The top becomes `t` combined with the old top (matrices multiplied, tz added,
    // colour transforms combined, no perspective projection).
    void push(const Transform& t);
    // Removes the top; removing the first (identity) entry ends the program.
    void pop();
    const Transform& transform() const { return stack_.back(); }
    size_t depth() const { return stack_.size(); }

private:
    std::vector<Transform> stack_;
};

}  // namespace vindle::render
