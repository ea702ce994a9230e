#pragma once
// Movie-driven growth of element storage (array and vector lengths): a length
// past 4294967295, or a size the machine could never hold, is refused before
// anything is allocated, and an allocation that fails all the same is caught,
// so that the script sees error 1000 "The system is out of memory." instead of
// the process ending.

#include <cstddef>
#include <cstdint>
#include <expected>
#include <string_view>

namespace vindle::avm2 {

class Activation;
class Error;

enum class GrowthError : uint8_t { OutOfMemory };

// "out of memory"
std::string_view to_string(GrowthError e);

// The greatest length of an array or a vector.
inline constexpr uint64_t MAX_STORAGE_LENGTH = 0xFFFFFFFF;

// The bytes of memory and swap of the machine, read once.
uint64_t machine_memory_bytes();

// Whether `count` items of `size` bytes each could be held at all: no more
// bytes than the machine has.
bool fits_in_memory(uint64_t count, size_t size);

// Error 1000 "The system is out of memory.", what scripts see of a `GrowthError`.
Error make_out_of_memory_error(Activation& activation);

}  // namespace vindle::avm2
