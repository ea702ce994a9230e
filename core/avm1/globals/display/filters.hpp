#pragma once
// The nine AVM1 filter classes of `flash.filters` (BlurFilter, GlowFilter,
// DropShadowFilter, BevelFilter, GradientBevelFilter, GradientGlowFilter,
// ConvolutionFilter, ColorMatrixFilter, DisplacementMapFilter): their
// constructors, defaults and property coercions over the filter records of
// bitmap_filter.hpp.
//
// Each class has one native dispatcher, `method`, that serves the constructor
// (index 0) and its properties (getter 2k - 1, setter 2k for the k-th property
// of its table). The same dispatchers are the ASnative groups 1101 (drop
// shadow), 1102 (blur), 1103 (glow), 1107 (bevel), 1108 (both gradient kinds:
// 0 makes a gradient glow, 1000 a gradient bevel), 1109 (convolution), 1110
// (colour matrix) and 1111 (displacement map).
//
//     filter_classes::payload(mc, "BlurFilter")              // the class's function
//     filter_classes::proto_declarations("BlurFilter")       // its prototype's table
//
// The integer and number rules are the pure functions of `filter_rules`, which
// the tests compare against a Python model.

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>
#include <span>
#include <string_view>

#include "base/numeric.hpp"
#include "core/avm1/globals/display/bitmap_filter.hpp"

namespace vindle::avm1 {

namespace filter_rules {

// Sizes of the blur, glow, drop shadow and bevel filters: clamped to 0..255;
// NaN stays NaN (the render filter then gets 0).
inline double blur(double n) { return std::isnan(n) ? n : std::clamp(n, 0.0, 255.0); }
// Sizes of the gradient filters: NaN gives 0.
inline double gradient_blur(double n) { return std::isnan(n) ? 0.0 : std::min(std::max(n, 0.0), 255.0); }
// Blur passes (and the convolution matrix sizes): ToInt32, clamped to 0..15.
inline int32_t quality(double n) { return std::clamp(wrapping_i32(n), 0, 15); }
// Strength in 1/256 units: n x 256 saturated to 0..65535 and truncated, at most
// 0xFF00 (255.0); NaN gives 0.
inline uint16_t strength(double n) { return std::min<uint16_t>(saturating_u16(n * 256.0), 0xFF00); }
inline double strength_value(uint16_t s) { return s / 256.0; }
// Alpha of a colour: n x 255 saturated to 0..255 and truncated; NaN gives 0.
inline uint8_t alpha(double n) { return filter_packing::alpha_byte(n); }
// Alpha of the convolution and displacement colours: n limited to 0..1 first.
inline uint8_t unit_alpha(double n) {
    return saturating_u8((std::isnan(n) ? 0.0 : std::clamp(n, 0.0, 1.0)) * 255.0);
}
// A gradient alpha: rounded to nearest (n is finite).
inline uint8_t gradient_alpha(double n) { return saturating_u8(n * 255.0 + 0.5); }
inline double alpha_value(uint8_t a) { return a / 255.0; }
// A gradient ratio: ToInt32, clamped to 0..255.
inline uint8_t ratio(double n) { return static_cast<uint8_t>(std::clamp(wrapping_i32(n), 0, 255)); }
// Degrees to the stored radians: the remainder by 360 keeps the sign; NaN and
// infinities give NaN.
inline double angle(double degrees) { return std::fmod(degrees, 360.0) * 0.017453292519943295; }
inline double angle_degrees(double radians) { return radians * 57.29577951308232; }
// A number rounded to single precision (to nearest, ties to even); past the
// largest float it becomes an infinity, as the hardware conversion gives.
inline float to_f32(double v) { return filter_packing::to_f32(v); }
// Displacement scales: NaN gives -65535, then limited to -65535..65535.
inline float displacement_scale(double n) {
    return static_cast<float>(std::isnan(n) ? -65535.0 : std::min(std::max(n, -65535.0), 65535.0));
}
// A map point coordinate: truncated when within the signed 32-bit range, else
// (NaN, infinities, out of range) the smallest 32-bit value.
inline int32_t map_coordinate(double n) {
    if (!(n >= -2147483648.0 && n <= 2147483647.0)) return std::numeric_limits<int32_t>::min();
    return static_cast<int32_t>(n);
}
// A number read back by a getter: never negative zero.
inline double script_number(double v) { return v == 0.0 ? 0.0 : v; }
// The script form of a colour: 0xRRGGBB.
inline double rgb_value(swf::Color c) {
    return static_cast<double>((uint32_t{c.r} << 16) | (uint32_t{c.g} << 8) | c.b);
}
// The colour rule: the r, g, b of ToUint32; the alpha byte is kept.
inline void set_rgb(swf::Color& c, uint32_t rgb) {
    c.r = static_cast<uint8_t>(rgb >> 16);
    c.g = static_cast<uint8_t>(rgb >> 8);
    c.b = static_cast<uint8_t>(rgb);
}

}  // namespace filter_rules

namespace convolution_filter {
// The most entries a script may give a convolution matrix; a longer one is
// refused like a value that is not a list (with a warning).
inline constexpr int32_t MAX_MATRIX_ENTRIES = 1 << 20;
Result<Value> method(Activation& a, Object self, std::span<const Value> args, uint16_t index);
}  // namespace convolution_filter
namespace blur_filter {
Result<Value> method(Activation& a, Object self, std::span<const Value> args, uint16_t index);
}
namespace glow_filter {
Result<Value> method(Activation& a, Object self, std::span<const Value> args, uint16_t index);
}
namespace drop_shadow_filter {
Result<Value> method(Activation& a, Object self, std::span<const Value> args, uint16_t index);
}
namespace bevel_filter {
Result<Value> method(Activation& a, Object self, std::span<const Value> args, uint16_t index);
}
namespace gradient_filter {
// Index 0 constructs a gradient glow filter, 1000 a gradient bevel filter.
inline constexpr uint16_t BEVEL_CONSTRUCTOR = 1000;
Result<Value> method(Activation& a, Object self, std::span<const Value> args, uint16_t index);
}  // namespace gradient_filter
namespace color_matrix_filter {
Result<Value> method(Activation& a, Object self, std::span<const Value> args, uint16_t index);
}
namespace displacement_map_filter {
Result<Value> method(Activation& a, Object self, std::span<const Value> args, uint16_t index);
}

namespace filter_classes {

// The function of a filter class (an empty call, the class constructor for
// `new`); null for a name that is not one of the nine classes.
gc::Gc<FunctionObject> payload(gc::Mutation& mc, std::string_view class_name);
// The prototype table of a filter class; empty for other names.
std::span<const Declaration> proto_declarations(std::string_view class_name);

}  // namespace filter_classes

}  // namespace vindle::avm1
