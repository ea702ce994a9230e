#pragma once
// Helpers of Array's natives that other natives share.

#include <cstdint>

#include "core/avm2/error.hpp"
#include "core/avm2/object.hpp"
#include "core/avm2/value.hpp"

namespace vindle::avm2::globals::array {

// The value an array gives for `index` when the index holds no element (a
// hole, or an index at or beyond the length): the property named by the index
// in decimal read from the array's prototype object, undefined when the array
// has no prototype. The read may run script (a getter) and fail.
Result<Value> resolve_array_hole(Activation& activation, Object array, uint32_t index);

}  // namespace vindle::avm2::globals::array
