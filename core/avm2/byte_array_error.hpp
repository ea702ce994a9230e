#pragma once
// The script error of a failed byte-array operation: an end of file is
// EOFError 2030, an index out of bounds RangeError 2006.

#include "core/avm2/error.hpp"
#include "core/bytes/byte_array.hpp"

namespace vindle::avm2 {

Error to_avm(Activation& activation, common::ByteArrayError error);

}  // namespace vindle::avm2
