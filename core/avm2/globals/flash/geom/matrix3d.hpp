#pragma once
// The arithmetic behind the Matrix3D natives, on the render model's matrix:
// rotation about an axis through a pivot, the inverse, and the split into
// translation, rotation and scale and back.

#include <array>
#include <optional>

#include "render/matrix.hpp"

namespace vindle::avm2::globals::flash::geom::matrix3d {

// The same order as the orientation names "eulerAngles", "axisAngle", "quaternion".
enum class DecomposeStyle { EulerAngles, AxisAngle, Quaternion };

struct Decomposed {
    double x = 0, y = 0, z = 0, w = 0;
};

// The rotation of appendRotation: `degrees` about the axis (ax, ay, az)
// through the pivot (px, py, pz), computed in double precision.
render::Matrix3D rotation(double degrees, double ax, double ay, double az, double px, double py, double pz);
// The inverse, none when the determinant is within 1e-11 of 0 (or NaN).
std::optional<render::Matrix3D> inverse(const render::Matrix3D& m);
// Translation, rotation in `style`, scale.
std::array<Decomposed, 3> decompose_matrix(const render::Matrix3D& m, DecomposeStyle style);
// Translation × rotation × scale.
render::Matrix3D recompose_matrix(const std::array<Decomposed, 3>& components, DecomposeStyle style);

}  // namespace vindle::avm2::globals::flash::geom::matrix3d
