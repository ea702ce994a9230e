#pragma once
// What the natives of the display classes share: the display object behind a
// receiver and the script object of a display object, the pixel and twips
// conversions, rectangles between the script and the tree, and the errors
// more than one class throws.

#include <optional>
#include <span>
#include <string_view>

#include "core/avm2/error.hpp"
#include "core/avm2/object.hpp"
#include "core/avm2/value.hpp"
#include "core/display_object/display_object.hpp"

namespace vindle::avm2 {
class Activation;
}

namespace vindle::avm2::globals::flash::display {

// The argument at `i`, undefined past the end.
inline Value arg(std::span<const Value> args, size_t i) {
    return i < args.size() ? args[i] : Value::undefined();
}

// The display object a stage object stands for; none for any other value.
vindle::DisplayObject display_of(const Value& receiver);
// The script object of a display object, or null when it has none.
Object script_object_of(vindle::DisplayObject object);
// Links a display object to its script object (the kinds that keep one).
void set_script_object(gc::Mutation& mc, vindle::DisplayObject object, Object made);
// The script object as a value: null when there is none.
Value script_value_of(vindle::DisplayObject object);

// Pixels times 20, truncated toward zero, saturating at the 32-bit range; NaN
// gives 0.
swf::Twips twips_from_pixels(double pixels);

// A new flash.geom.Rectangle of a twips rectangle.
Result<Value> new_rectangle(Activation& activation, const TwipsRect& rect);
// A new flash.geom.Point of two pixel values.
Result<Value> new_point(Activation& activation, double x, double y);
// The twips rectangle of a flash.geom.Rectangle, its edges rounded to whole
// pixels with ties to even.
TwipsRect object_to_rectangle(Object rectangle);
// The number in slot `index` (0-based) of an object: an integer or a Number.
double slot_number(Object object, uint32_t index);

// The errors of the display classes that carry no argument.
Error make_error_2024(Activation& activation);
Error make_error_2025(Activation& activation);
Error make_error_2078(Activation& activation);
Error make_error_2094(Activation& activation);
Error make_error_2150(Activation& activation);
Error make_error_2180(Activation& activation);
Error make_error_3783(Activation& activation);

// The script root of an object: the first object up its parents that is a
// movie's root, or that sits below a parent of an ActionScript 1/2 movie;
// none when the chain ends before.
vindle::DisplayObject script_root(vindle::DisplayObject object);

}  // namespace vindle::avm2::globals::flash::display
