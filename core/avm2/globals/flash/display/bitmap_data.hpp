#pragma once
// BitmapData made from a movie's image symbols.

#include <optional>

#include "core/avm2/error.hpp"
#include "core/avm2/object.hpp"
#include "core/bitmap/bitmap_data.hpp"

namespace vindle {
struct UpdateContext;
class BitmapCharacter;
}  // namespace vindle

namespace vindle::avm2 {
class Activation;
class ClassObject;
}  // namespace vindle::avm2

namespace vindle::avm2::globals::flash::display::bitmap_data {

// The object of BitmapData and its subclasses, made before the constructor
// runs; it holds no pixels until its initializer gives it some.
Result<Object> bitmap_data_allocator(Activation& activation, ClassObject class_object);

// New pixels holding the decoded image of a bitmap character; none (with a
// warning) when the image cannot be decoded.
std::optional<vindle::bitmap::BitmapData> fill_bitmap_data_from_symbol(UpdateContext& context,
                                                                       const BitmapCharacter& character);

}  // namespace vindle::avm2::globals::flash::display::bitmap_data
