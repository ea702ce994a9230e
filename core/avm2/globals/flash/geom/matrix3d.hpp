#pragma once
// The arithmetic behind the Matrix3D natives, on the render model's matrix:
// rotation about an axis through a pivot, the inverse, and the split into
// translation, rotation and scale and back.

#include <array>
#include <optional>

#include "render/matrix.hpp"

namespace vindle::avm2 {
class Value;
}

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

// transformVectors over a vector's elements: `to[3k .. 3k+2]` = the point
// `from[3k .. 3k+2]` (Numbers; Integers widened, any other kind read as 0)
// times the 3 x 4 block of `m`, for k below `triples`, each row computed in
// double precision as ((x * m[r] + y * m[4 + r]) + z * m[8 + r]) + m[12 + r].
// A triple is read before its results are written, so `from` may be `to`.
// Every kernel gives the same bytes: Best picks Wide (AVX) where the processor
// has it, else Pairs (two lanes); Wide falls back to Pairs where it is missing.
// Results are stored as whole 16-byte values where a Number's layout allows
// (Best), or kind and double apart (Fields).
enum class TripleKernel { Best, Pairs, Wide };
enum class TripleStores { Best, Fields };
void transform_triples(const render::Matrix3D& m, const Value* from, Value* to, size_t triples,
                       TripleKernel kernel, TripleStores stores);
// Whether TripleKernel::Wide runs as itself here.
bool wide_triples_available();
// Whether TripleStores::Best stores whole values here.
bool numbers_store_whole();

}  // namespace vindle::avm2::globals::flash::geom::matrix3d
