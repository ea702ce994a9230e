#pragma once
// Colour and geometry of display objects from script: `Color` (a tint through a
// target's colour transform), `flash.geom.ColorTransform` (eight doubles held by
// the script object) and `flash.geom.Transform` (a view on a clip's matrix,
// colour transform and bounds, ASnative group 1106).

#include <array>
#include <span>

#include "core/avm1/function.hpp"
#include "core/avm1/global_env.hpp"
#include "core/avm1/object.hpp"
#include "swf/types.hpp"

namespace vindle::avm1 {

namespace color_transform {

// The payload: red, green, blue and alpha multipliers, then the four offsets.
class ColorTransformObject final : public gc::Object {
public:
    void trace(gc::Tracer&) const override {}
    std::array<double, 8> values{1.0, 1.0, 1.0, 1.0, 0.0, 0.0, 0.0, 0.0};
};

std::span<const Declaration> proto_declarations();
gc::Gc<FunctionObject> payload(gc::Mutation& mc);
// The payload of an object, or null.
ColorTransformObject* of(Object o);
// The eight values as a display object's transform: multipliers × 256 and
// offsets, each truncated and clamped to the signed 16-bit range (NaN gives 0).
swf::ColorTransform to_fixed(const std::array<double, 8>& v);
// The eight values of a display object's transform (multipliers / 256).
std::array<double, 8> from_fixed(const swf::ColorTransform& ct);
// A number handed to script with a negative zero made 0.
inline double script_number(double v) { return v == 0.0 ? 0.0 : v; }

}  // namespace color_transform

namespace color {
std::span<const Declaration> proto_declarations();
gc::Gc<FunctionObject> payload(gc::Mutation& mc);
}  // namespace color

namespace transform {
std::span<const Declaration> proto_declarations();
gc::Gc<FunctionObject> payload(gc::Mutation& mc);
// The ASnative 1106 dispatcher: 0 the constructor, 101 to 109 the accessors.
Result<Value> method(Activation& a, Object this_obj, std::span<const Value> args, uint16_t index);
// The live movie clip a Transform object stands for (empty: not a Transform, or
// its clip is gone).
DisplayObject clip_of_object(Activation& a, Object o);
// Folds the ancestors' colour transforms into `ct` (8.8 and 16-bit arithmetic).
swf::ColorTransform concatenate(const swf::ColorTransform& ancestor, const swf::ColorTransform& ct);
}  // namespace transform

}  // namespace vindle::avm1
