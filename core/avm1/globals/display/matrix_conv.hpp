#pragma once
// Script objects to render-model matrices: the six-number form (`a`, `b`, `c`,
// `d`, `tx`, `ty`) and the gradient box form (`matrixType` "box" with `w`, `h`,
// `r`, `x`, `y`), used by the gradient fills, bitmap drawing and Transform.

#include "core/avm1/activation.hpp"
#include "core/avm1/object.hpp"
#include "render/matrix.hpp"

namespace vindle::avm1::matrix {

// Pixels to twips: v × 20 truncated toward zero, saturated to the signed 32-bit
// range, NaN giving 0.
render::Twips twips_of_pixels(double pixels);

// The nearest 32-bit float (infinities beyond its range, NaN kept).
float f32_of(double v);

// The matrix of a gradient box of w × h pixels at (x, y) rotated by r radians:
// the 1638.4-pixel gradient square scaled onto the box, with the sine and cosine
// and every product in single precision.
render::Matrix gradient_box(double w, double h, double r, double x, double y);

// Reads `a`, `b`, `c`, `d`, `tx`, `ty` in that order (each converted before the
// next is read); missing members read as undefined.
Result<render::Matrix> object_to_matrix(Activation& a, Object o);

// The box form when `matrixType` is exactly "box", else `object_to_matrix`.
Result<render::Matrix> gradient_object_to_matrix(Activation& a, Object o);

}  // namespace vindle::avm1::matrix
