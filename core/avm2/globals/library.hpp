#pragma once
// The built-in class library as the build embeds it: the SWF that vindle-as3c
// compiled from the sources under core/avm2/globals/ and the native tables
// generated with it in the same run, so that their indices agree. The
// definitions are generated (gen/core/avm2/globals/*.gen.cpp).

#include <cstdint>
#include <span>

#include "core/avm2/class.hpp"
#include "core/avm2/method.hpp"

namespace vindle::avm2::globals {

struct NativeTables {
    // By ABC method index: the native of each NATIVE method, null elsewhere.
    std::span<const NativeMethodImpl> methods;
    // By ABC class index; null where the class has none (it then inherits its
    // superclass's allocator).
    std::span<const AllocatorFn> instance_allocators;
    std::span<const NativeFn> call_handlers;
    std::span<const NativeFn> custom_constructors;
    // ABC method indices of the natives called without an argument array.
    std::span<const uint32_t> fast_calls;
};

struct LibraryImage {
    std::span<const uint8_t> swf;
    NativeTables tables;
};

// The embedded library.
const LibraryImage& player_globals_image();

}  // namespace vindle::avm2::globals
