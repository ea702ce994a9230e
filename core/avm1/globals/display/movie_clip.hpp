#pragma once
// The AVM1 MovieClip class: the 54 members of `MovieClip.prototype` (properties,
// methods and the drawing API), the reading of rectangle objects, and the links
// through which other classes (filters, Transform, BitmapData) lend the clip
// their conversions.

#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "base/numeric.hpp"
#include "core/avm1/global_env.hpp"
#include "core/avm1/value.hpp"
#include "render/filters.hpp"
#include "render/matrix.hpp"
#include "swf/shape.hpp"

namespace vindle::bitmap {
class BitmapData;
}

namespace vindle {
class TDisplayObject;
}

namespace vindle::avm1 {

namespace movie_clip {

// The declaration table of `MovieClip.prototype`, in its order.
std::span<const Declaration> proto_declarations();

// Conversions served by other classes. Each is optional: without it the clip
// treats the value as one that does not convert (no filter, no Transform, no
// BitmapData).
struct ClassLinks {
    // A script filter object to a render filter.
    std::optional<render::Filter> (*avm1_to_filter)(Activation& a, Object o) = nullptr;
    // A render filter to a new script filter object (null: none).
    Object (*filter_to_avm1)(Activation& a, const render::Filter& f) = nullptr;
    // The clip a Transform object stands for (null: not a Transform, or its clip is gone).
    DisplayObject (*transform_clip)(Activation& a, Object o) = nullptr;
    // The pixels of a BitmapData object (an empty handle: not a BitmapData).
    bitmap::BitmapData (*bitmap_data_of)(Object o) = nullptr;
};
ClassLinks& links();

// Reads the own stored "x", "y", "width" and "height" of `o` (no getters, no
// prototype chain) as whole pixels; none when one is missing. Edges are in
// twips, the additions and the scaling wrapping in 32 bits.
Result<std::optional<render::TwipsRect>> object_to_rectangle(Activation& a, Object o);

// A new flash.geom.Rectangle of a twips rectangle (whatever the class lookup gives).
Result<Value> rectangle_from_twips(Activation& a, const render::TwipsRect& r);

// The `blendMode` property of clips and buttons: the script name of the object's
// mode ("normal" for a shader), and the setter, which logs an unknown mode and
// changes nothing.
Value blend_mode_name(Activation& a, const TDisplayObject& d);
void set_blend_mode(TDisplayObject& d, const Value& v);

// Pixels to twips: times 20, truncated toward zero, saturated; NaN gives 0.
inline int32_t pixels_to_twips(double px) {
    const double v = px * 20.0;
    if (v > -2147483649.0 && v < 2147483648.0) return static_cast<int32_t>(v);
    return saturating_i32(v);
}

}  // namespace movie_clip

namespace drawing_api {

enum class GradientType : uint8_t { Linear, Radial };

std::optional<GradientType> parse_gradient_type(wstr::WStr text);
swf::GradientSpread parse_spread_method(std::optional<wstr::WStr> text);

// The gradient records of the colors, alphas and ratios arrays; none (logged at
// warning level under `method`'s name) when their lengths differ or a ratio is
// out of range.
Result<std::optional<std::vector<swf::GradientRecord>>> build_gradient_records(Activation& a,
                                                                               std::string_view method,
                                                                               Object colors, Object alphas,
                                                                               Object ratios);

// An alpha percentage as a byte: clamped to 0..100, scaled to 0..255 in single
// precision; NaN gives 0.
uint8_t alpha_percent_to_byte_f32(double percent);

// The drawing methods, as the declaration table names them.
Result<Value> move_to(Activation& a, Object self, std::span<const Value> args);
Result<Value> line_to(Activation& a, Object self, std::span<const Value> args);
Result<Value> curve_to(Activation& a, Object self, std::span<const Value> args);
Result<Value> begin_fill(Activation& a, Object self, std::span<const Value> args);
Result<Value> begin_gradient_fill(Activation& a, Object self, std::span<const Value> args);
Result<Value> begin_bitmap_fill(Activation& a, Object self, std::span<const Value> args);
Result<Value> end_fill(Activation& a, Object self, std::span<const Value> args);
Result<Value> clear(Activation& a, Object self, std::span<const Value> args);
Result<Value> line_style(Activation& a, Object self, std::span<const Value> args);
Result<Value> line_gradient_style(Activation& a, Object self, std::span<const Value> args);

}  // namespace drawing_api

}  // namespace vindle::avm1
