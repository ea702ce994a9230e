#pragma once
// The conversions between the geometry value classes of flash.geom (Matrix,
// ColorTransform) and the render model's matrix and colour transform, and the
// one lookup from a script display object to the display object behind it.

#include <optional>

#include "core/avm2/error.hpp"
#include "core/avm2/object.hpp"
#include "core/display_object/display_object.hpp"
#include "render/matrix.hpp"
#include "swf/types.hpp"

namespace vindle::avm2::globals::flash::geom::transform {

// The display object a script object stands for; none for null and for objects
// that are not display objects.
std::optional<vindle::DisplayObject> display_object_of(Object object);

// A new Matrix constructed with (a, b, c, d, tx / 20, ty / 20).
Result<Value> matrix_to_object(Activation& activation, const render::Matrix& m);
// a to d rounded to the nearest 32-bit float, tx and ty from pixels to twips
// (times 20, truncated toward zero, saturated, NaN gives 0).
Result<render::Matrix> object_to_matrix(Activation& activation, Object matrix);
// A new ColorTransform constructed with the multipliers / 256 and the offsets.
Result<Value> color_transform_to_object(Activation& activation, const swf::ColorTransform& ct);
// Multipliers times 256, offsets as they are, each clamped to the signed 16-bit
// range and truncated toward zero; NaN gives 0.
Result<swf::ColorTransform> object_to_color_transform(Activation& activation, Object color_transform);

}  // namespace vindle::avm2::globals::flash::geom::transform
