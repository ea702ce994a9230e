#pragma once
// The AVM1 `flash.display.BitmapData` class: the script face of the player's
// editable bitmaps. Misuse answers with negative numbers, never script errors.

#include <optional>
#include <span>

#include "core/avm1/function.hpp"
#include "core/avm1/global_env.hpp"
#include "core/avm1/object.hpp"
#include "core/bitmap/bitmap_data.hpp"

namespace vindle::avm1::bitmap_data {

// The octave count perlinNoise hands on at most: from octave 1024 the noise sum
// is NaN for good, so the operation computes no more, and offsets past this
// count are not read.
inline constexpr int32_t PERLIN_OCTAVE_CAP = 1025;

// Whether a size passes the constructor's limits at a SWF version.
bool size_is_valid(uint8_t swf_version, uint32_t width, uint32_t height);

// The bitmap of an object with a BitmapData payload (disposed or not), or none.
std::optional<bitmap::BitmapData> of(Object o);

// A new script object for `bitmap` (`__proto__` = `proto` when given).
Object new_bitmap_data(Activation& a, std::optional<Value> proto, bitmap::BitmapData bitmap);

std::span<const Declaration> proto_declarations();
std::span<const Declaration> class_declarations();
gc::Gc<FunctionObject> payload(gc::Mutation& mc);

}  // namespace vindle::avm1::bitmap_data
