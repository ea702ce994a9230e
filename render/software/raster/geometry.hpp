#pragma once
// Value types shared by the software renderer's drawing layers: single-precision
// paths in pixels (what registered shapes carry), the affine transform paints are
// placed with, and the spread, cap and join settings of fills and strokes.

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "render/matrix.hpp"

namespace vindle::render_software::raster {

// x' = sx·x + kx·y + tx, y' = ky·x + sy·y + ty.
struct Affine {
    float sx = 1, kx = 0, ky = 0, sy = 1, tx = 0, ty = 0;

    static Affine identity() { return {}; }
    // A render-model matrix: sx = a, kx = c, ky = b, sy = d; the translation is
    // taken as it is (the caller decides on its unit).
    static Affine from_matrix(const render::Matrix& m) {
        return {m.a, m.c, m.b, m.d, static_cast<float>(m.tx.get()), static_cast<float>(m.ty.get())};
    }
    std::array<float, 2> apply(float x, float y) const {
        return {sx * x + kx * y + tx, ky * x + sy * y + ty};
    }
    bool operator==(const Affine&) const = default;
    // "Affine(sx: 1.0, kx: 0.0, ky: 0.0, sy: 1.0, tx: 0.0, ty: 0.0)".
    std::string debug_text() const;
};

enum class Spread : uint8_t { Pad = 0, Reflect = 1, Repeat = 2 };
enum class Cap : uint8_t { Butt = 0, Round = 1, Square = 2 };

struct Join {
    enum class Kind : uint8_t { Round, Bevel, Miter };
    Kind kind = Kind::Round;
    float miter_limit = 0;  // read for Miter only

    static Join round() { return {Kind::Round, 0}; }
    static Join bevel() { return {Kind::Bevel, 0}; }
    static Join miter(float limit) { return {Kind::Miter, limit}; }
    bool operator==(const Join&) const = default;
};

// A path of single-precision points: move, line, quadratic (control, end),
// cubic (control, control, end) and close, with the bounds of all its points.
class Path {
public:
    enum class Verb : uint8_t { Move, Line, Quad, Cubic, Close };
    struct Bounds {
        float x0 = 0, y0 = 0, x1 = 0, y1 = 0;
        bool operator==(const Bounds&) const = default;
    };

    // Builds a path; `points` holds 1, 1, 2, 3 and 0 points for the verbs in turn.
    // None when a verb lacks its points, the path has no verbs, or its bounds are
    // not finite.
    static std::optional<Path> make(std::vector<Verb> verbs, std::vector<std::array<float, 2>> points);

    const std::vector<Verb>& verbs() const { return verbs_; }
    const std::vector<std::array<float, 2>>& points() const { return points_; }
    const Bounds& bounds() const { return bounds_; }

    // A copy with every point mapped by `t`; none when the result's bounds are not finite.
    std::optional<Path> transformed(const Affine& t) const;

    bool operator==(const Path&) const = default;
    // "Path(Move(0.0, 0.0) Line(10.0, 0.0) Close)".
    std::string debug_text() const;

private:
    Path() = default;
    std::vector<Verb> verbs_;
    std::vector<std::array<float, 2>> points_;
    Bounds bounds_;
};

}  // namespace vindle::render_software::raster
