/*
 * Transforms points, rectangles and matrices in f32 and brings computed coordinates back to whole
 * twips through round_to_twips. Products add the left matrix's translation after that rounding, as
 * an integer. Interpolation splits two matrices into angle, scales and shear, blends those, then
 * solves the translation from the pivot's path; steadier_pivot chooses between a candidate pivot
 * and the origin. The 4x4 functions work on column-major arrays. The functions share no mutable
 * state.
 */
#include "render/matrix.hpp"

#include <cfloat>
#include <cmath>
#include <limits>

#include <fmt/format.h>

#include "swf/debug.hpp"

namespace vindle::render {

int32_t round_to_twips(float v) {
    if (!std::isfinite(v)) return 0;
    // The range tests come before the cast because converting an out-of-range float to int32_t is
    // undefined. 2^31 is exact in f32 and the next lower float is 2147483520, so whatever passes
    // fits.
    if (v >= 2147483648.0f) return std::numeric_limits<int32_t>::min();
    const float r = std::nearbyint(v);  // default rounding: nearest, ties to even
    if (r < -2147483648.0f) return std::numeric_limits<int32_t>::min();
    return static_cast<int32_t>(r);
}

namespace {
// Rounding before adding keeps the translation exact; a float sum would lose its low bits beyond
// 24 bits of precision.
Twips rounded_plus(float v, Twips add) { return Twips(round_to_twips(v)) + add; }
float f32(Twips t) { return static_cast<float>(t.get()); }
}  // namespace

// The angle is in radians, and a positive one turns +x towards +y: a quarter turn takes (20, 0) to
// (0, 20).
Matrix Matrix::rotate(float angle) {
    const float s = std::sin(angle);
    const float co = std::cos(angle);
    return Matrix{co, s, -s, co, {}, {}};
}

Matrix Matrix::from_swf(const swf::Matrix& m) {
    return Matrix{m.a.to_f32(), m.b.to_f32(), m.c.to_f32(), m.d.to_f32(), m.tx, m.ty};
}

TwipsPoint Matrix::operator*(TwipsPoint p) const {
    const float x = f32(p.x);
    const float y = f32(p.y);
    const float ox = a * x + c * y;
    const float oy = b * x + d * y;
    return {rounded_plus(ox, tx), rounded_plus(oy, ty)};
}

TwipsRect Matrix::operator*(const TwipsRect& r) const {
    // Tested first, because the marker coordinate would otherwise be transformed like an ordinary
    // corner and no longer be recognised.
    if (is_invalid(r)) return invalid_rectangle();
    // All four corners are needed, since a turn or flip changes which one is extreme: scale(-1, 1)
    // takes x 0..100 to -100..0.
    const TwipsPoint corners[4] = {
        *this * TwipsPoint{r.x_min, r.y_min},
        *this * TwipsPoint{r.x_min, r.y_max},
        *this * TwipsPoint{r.x_max, r.y_min},
        *this * TwipsPoint{r.x_max, r.y_max},
    };
    // The field order is x_min, x_max, y_min, y_max. Starting from a real corner instead of zero
    // keeps the origin out of the bounds.
    TwipsRect out{corners[0].x, corners[0].x, corners[0].y, corners[0].y};
    for (const auto& p : corners) {
        out.x_min = std::min(out.x_min, p.x);
        out.x_max = std::max(out.x_max, p.x);
        out.y_min = std::min(out.y_min, p.y);
        out.y_max = std::max(out.y_max, p.y);
    }
    return out;
}

Matrix Matrix::operator*(const Matrix& r) const {
    const Matrix& l = *this;
    Matrix out;
    out.a = l.a * r.a + l.c * r.b;
    out.b = l.b * r.a + l.d * r.b;
    out.c = l.a * r.c + l.c * r.d;
    out.d = l.b * r.c + l.d * r.d;
    const float rtx = f32(r.tx);
    const float rty = f32(r.ty);
    // Only r's translation passes through l's terms. scale(2, 2) * translate(10, 0) has tx 20,
    // while the reverse order has tx 10.
    out.tx = rounded_plus(l.a * rtx + l.c * rty, l.tx);
    out.ty = rounded_plus(l.b * rtx + l.d * rty, l.ty);
    return out;
}

std::optional<Matrix> Matrix::inverse() const {
    const float det = a * d - b * c;
    // The limit is absolute, so a small uniform scale also has no inverse: 0.0003 on both axes
    // gives a determinant of 9e-8, below about 1.19e-7. The negated test catches NaN too.
    if (!(std::fabs(det) > FLT_EPSILON)) return std::nullopt;
    const float ftx = f32(tx);
    const float fty = f32(ty);
    Matrix out;
    out.a = d / det;
    out.b = -b / det;
    out.c = -c / det;
    out.d = a / det;
    // This is the negated translation taken through the inverse terms: scale 2 with tx 10 gives (0
    // - 2 * 10) / 4 = -5. Rounding means that inverting twice may not restore tx exactly.
    out.tx = Twips(round_to_twips((c * fty - d * ftx) / det));
    out.ty = Twips(round_to_twips((b * ftx - a * fty) / det));
    return out;
}

namespace {
constexpr float PI_F32 = 3.1415927f;
constexpr float TAU_F32 = 6.2831855f;

// Stands for a = s·cos θ, b = s·sin θ, with the second column (p, q) turned by θ. A negative s or
// q carries a reflection.
struct Decomposed {
    float theta;
    float s;
    float p;
    float q;
};

Decomposed decompose(const Matrix& m) {
    // True when the determinant is negative.
    const bool reflection = m.b * m.c > m.a * m.d;
    float x = m.a;
    float y = m.b;
    float s = std::sqrt(m.a * m.a + m.b * m.b);
    // Puts the flip into s instead of a half turn. scale(-1, 1) gives angle 0, s -1 and q 1;
    // scale(1, -1) skips this branch and carries the flip in q.
    if (reflection && m.d > m.a) {
        x = -m.a;
        y = -m.b;
        s = -s;
    }
    const float theta = std::atan2(y, x);
    const float ct = std::cos(theta);
    const float st = std::sin(theta);
    // Turns the second column back by theta, leaving shear in p and the y scale in q.
    return {theta, s, ct * m.c + st * m.d, ct * m.d - st * m.c};
}

float lerp(float from, float to, float t) { return from + (to - from) * t; }
}  // namespace

Matrix Matrix::interpolate_about(const Matrix& start, const Matrix& end, TwipsPoint pivot, float t) {
    // The early returns give the end matrices exactly, without the rounding of a split and
    // rebuild.
    if (t <= 0.0f) return start;
    if (start == end) return start;
    if (t >= 1.0f) return end;

    Decomposed d0 = decompose(start);
    Decomposed d1 = decompose(end);
    // One matrix is flipped in x and the other in y. Adding a half turn and negating s, p and q
    // describes the same start matrix, but now the signs agree, so the scales do not blend through
    // zero and flatten the shape.
    if ((d0.s < 0.0f && d1.q < 0.0f) || (d0.q < 0.0f && d1.s < 0.0f)) {
        d0.theta = d0.theta < 0.0f ? d0.theta + PI_F32 : d0.theta - PI_F32;
        d0.s = -d0.s;
        d0.p = -d0.p;
        d0.q = -d0.q;
    }
    // Takes the shorter way round. From 170 to -170 degrees, the start becomes -190 and the turn
    // is 20 degrees instead of 340.
    if (std::fabs(d0.theta - d1.theta) > PI_F32) {
        if (d0.theta > d1.theta)
            d0.theta -= TAU_F32;
        else
            d1.theta -= TAU_F32;
    }
    const float theta = lerp(d0.theta, d1.theta, t);
    const float s = lerp(d0.s, d1.s, t);
    const float p = lerp(d0.p, d1.p, t);
    const float q = lerp(d0.q, d1.q, t);
    const float ct = std::cos(theta);
    const float st = std::sin(theta);

    Matrix out;
    out.a = s * ct;
    out.b = s * st;
    out.c = ct * p - st * q;
    out.d = st * p + ct * q;

    const float px = f32(pivot.x);
    const float py = f32(pivot.y);
    // The pivot's positions under both matrices stay unrounded here, so rounding happens just
    // once, in the final translation.
    const float sx = start.a * px + start.c * py + f32(start.tx);
    const float sy = start.b * px + start.d * py + f32(start.ty);
    const float ex = end.a * px + end.c * py + f32(end.tx);
    const float ey = end.b * px + end.d * py + f32(end.ty);
    const float ix = lerp(sx, ex, t);
    const float iy = lerp(sy, ey, t);
    // Solves for the translation that puts the pivot at (ix, iy) under the blended terms. It must
    // follow out.a to out.d, which it uses.
    out.tx = Twips(round_to_twips(ix - (out.c * py + out.a * px)));
    out.ty = Twips(round_to_twips(iy - (out.d * py + out.b * px)));
    return out;
}

TwipsPoint Matrix::steadier_pivot(const Matrix& m0, const Matrix& m1, TwipsPoint pivot) {
    const double da = static_cast<double>(m1.a) - static_cast<double>(m0.a);
    const double db = static_cast<double>(m1.b) - static_cast<double>(m0.b);
    const double dc = static_cast<double>(m1.c) - static_cast<double>(m0.c);
    const double dd = static_cast<double>(m1.d) - static_cast<double>(m0.d);
    const double dtx = static_cast<double>((m1.tx - m0.tx).get());
    const double dty = static_cast<double>((m1.ty - m0.ty).get());
    const double px = pivot.x.get();
    const double py = pivot.y.get();
    // The pivot's displacement is the difference matrix applied to it; the origin's is the
    // translation difference alone. From identity to scale 2 with tx -100, pivot (100, 0) moves
    // 100 - 100 = 0 while the origin moves 100, so the pivot wins.
    const double pdx = da * px + dc * py + dtx;
    const double pdy = db * px + dd * py + dty;
    const double origin_sq = dtx * dtx + dty * dty;
    const double pivot_sq = pdx * pdx + pdy * pdy;
    // Squared lengths order the same way as lengths. A tie gives the origin, so equal matrices
    // yield (0, 0).
    if (origin_sq > pivot_sq) return pivot;
    return {Twips(0), Twips(0)};
}

std::string debug_f32(float v) { return swf::debug_float(v); }
std::string debug_f64(double v) { return swf::debug_float(v); }

std::string Matrix::debug_text() const {
    // Doubled braces are fmt's escape for literal ones.
    return fmt::format("Matrix {{ a: {}, b: {}, c: {}, d: {}, tx: Twips({}), ty: Twips({}) }}", debug_f32(a),
                       debug_f32(b), debug_f32(c), debug_f32(d), tx.get(), ty.get());
}

Matrix3D Matrix3D::identity() {
    Matrix3D m;
    // The other entries are already zero from the member initialiser.
    m.raw[0] = m.raw[5] = m.raw[10] = m.raw[15] = 1.0f;
    return m;
}

Matrix3D Matrix3D::multiply(const Matrix3D& a, const Matrix3D& b) {
    Matrix3D out;
    for (int j = 0; j < 4; ++j)
        for (int r = 0; r < 4; ++r) {
            float sum = 0.0f;
            // Row r of a times column j of b, so b acts first on a column vector. Writing to a
            // separate matrix lets a and b be the same object.
            for (int k = 0; k < 4; ++k) sum = sum + a.raw[4 * k + r] * b.raw[4 * j + k];
            out.raw[4 * j + r] = sum;
        }
    return out;
}

namespace {
// Element at row r, column c.
float at(const Matrix3D& m, int r, int c) { return m.raw[4 * c + r]; }

// The arguments are the 3x3 block row by row.
float det3(float a, float b, float c, float d, float e, float f, float g, float h, float i) {
    return a * (e * i - f * h) - b * (d * i - f * g) + c * (d * h - e * g);
}
}  // namespace

float Matrix3D::determinant() const {
    const auto& m = *this;
    // These three values are the bottom row before its last entry.
    if (raw[3] == 0.0f && raw[7] == 0.0f && raw[11] == 0.0f) {
        // Affine: the 3x3 block of values 0-2, 4-6, 8-10 times value 15.
        return raw[15] * det3(at(m, 0, 0), at(m, 0, 1), at(m, 0, 2), at(m, 1, 0), at(m, 1, 1), at(m, 1, 2),
                              at(m, 2, 0), at(m, 2, 1), at(m, 2, 2));
    }
    // Cofactor expansion along the first row.
    float det = 0.0f;
    // Each minor leaves out row 0 and column col, keeping the rest in row order as det3 expects;
    // the signs alternate from plus.
    for (int col = 0; col < 4; ++col) {
        float minor[9];
        int k = 0;
        for (int r = 1; r < 4; ++r)
            for (int c = 0; c < 4; ++c)
                if (c != col) minor[k++] = at(m, r, c);
        const float cof =
            det3(minor[0], minor[1], minor[2], minor[3], minor[4], minor[5], minor[6], minor[7], minor[8]);
        const float term = at(m, 0, col) * cof;
        det = (col % 2 == 0) ? det + term : det - term;
    }
    return det;
}

}  // namespace vindle::render
