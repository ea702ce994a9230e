#pragma once
// The render model's 2-D matrix (f32 terms, translation in whole twips) and the
// 4x4 matrix of the 3-D API.
//
// Every coordinate that leaves a matrix is a whole number of twips, rounded by
// round_to_twips: nearest, ties to even; NaN and infinities give 0; values at or
// above 2^31 give -2^31; values below -2^31 give -2^31. Adding a translation
// afterwards wraps at 32 bits.

#include <array>
#include <cstdint>
#include <optional>
#include <string>

#include "swf/types.hpp"

namespace vindle::render {

using swf::Twips;
using TwipsPoint = swf::Point<Twips>;
using TwipsRect = swf::Rectangle<Twips>;

// The invalid rectangle's coordinate: a rectangle is invalid when its x_min is this.
inline constexpr int32_t INVALID_RECT_COORD = 0x7FFFFFF;
inline constexpr TwipsRect invalid_rectangle() {
    return {Twips(INVALID_RECT_COORD), Twips(INVALID_RECT_COORD), Twips(INVALID_RECT_COORD),
            Twips(INVALID_RECT_COORD)};
}
inline constexpr bool is_invalid(const TwipsRect& r) { return r.x_min.get() == INVALID_RECT_COORD; }

int32_t round_to_twips(float v);

struct Matrix {
    float a = 1.0f;
    float b = 0.0f;
    float c = 0.0f;
    float d = 1.0f;
    Twips tx{};
    Twips ty{};

    static constexpr Matrix identity() { return Matrix{}; }
    static constexpr Matrix translate(Twips x, Twips y) { return Matrix{1.0f, 0.0f, 0.0f, 1.0f, x, y}; }
    static Matrix rotate(float angle);
    static constexpr Matrix scale(float sx, float sy) { return Matrix{sx, 0.0f, 0.0f, sy, {}, {}}; }
    // The SWF record's 16.16 terms as f32 (value / 65536), the translation as it is.
    static Matrix from_swf(const swf::Matrix& m);

    // (round(a·x + c·y) + tx, round(b·x + d·y) + ty).
    TwipsPoint operator*(TwipsPoint p) const;
    // The bounds of the four transformed corners; the invalid rectangle stays invalid.
    TwipsRect operator*(const TwipsRect& r) const;
    // This matrix applied after `r`.
    Matrix operator*(const Matrix& r) const;
    Matrix& operator*=(const Matrix& r) { return *this = *this * r; }

    // None when |a·d − b·c| is not above the f32 epsilon (or is NaN).
    std::optional<Matrix> inverse() const;

    // The in-between matrix at fraction t, with `pivot` moving on a straight line.
    static Matrix interpolate_about(const Matrix& start, const Matrix& end, TwipsPoint pivot, float t);
    // `pivot` when it moves less between m0 and m1 than the origin does, else (0, 0).
    static TwipsPoint steadier_pivot(const Matrix& m0, const Matrix& m1, TwipsPoint pivot);

    // a, b, c, d numerically (NaN never equal, 0.0 equals −0.0); tx, ty exactly.
    friend bool operator==(const Matrix& x, const Matrix& y) {
        return x.a == y.a && x.b == y.b && x.c == y.c && x.d == y.d && x.tx == y.tx && x.ty == y.ty;
    }

    // "Matrix { a: 1.0, b: 0.0, c: 0.0, d: 1.0, tx: Twips(0), ty: Twips(0) }"
    std::string debug_text() const;
};

// Sixteen f32 values; value 4·j + r is row r of column j.
struct Matrix3D {
    std::array<float, 16> raw{};

    static Matrix3D identity();
    static Matrix3D multiply(const Matrix3D& a, const Matrix3D& b);
    float determinant() const;
    friend bool operator==(const Matrix3D&, const Matrix3D&) = default;
};

// Debug style of floats: shortest form that reads back, with at least one digit
// after the point ("1.0", "0.5").
std::string debug_f32(float v);
std::string debug_f64(double v);

}  // namespace vindle::render
