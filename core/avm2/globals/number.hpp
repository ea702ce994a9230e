#pragma once
// What the Number natives share with the other numeric natives and tests.

#include <cstdint>

namespace vindle::avm2 {
class Activation;
}

namespace vindle::avm2::globals::number {

// The SWF version of the calling movie: the movie of the innermost running
// method whose code is not the class library's, else the root movie.
uint8_t calling_swf_version(Activation& activation);

}  // namespace vindle::avm2::globals::number
