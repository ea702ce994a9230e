/*
 * Implements the filter value of the render model: conversion from SWF records, the area a
 * filter's output covers, rescaling for another drawing scale, the test for filters that change
 * nothing, and debug text. The operations on a filter switch on its kind, which is the index of
 * the active variant alternative, so the `get` inside a matching case never returns null. Sizes,
 * angles and distances are 16.16 fixed point, while rectangles are in twips, 20 to a pixel.
 * Scaling rewrites the filter in place, so a reach computed afterwards reflects the new sizes.
 */
#include "render/filters.hpp"

#include <cmath>

#include <fmt/format.h>

#include "base/numeric.hpp"
#include "swf/debug.hpp"

namespace vindle::render {

// The copies keep the exception guarantees they had when defined implicitly.
static_assert(std::is_nothrow_move_constructible_v<Filter::Value> &&
              std::is_nothrow_move_assignable_v<Filter::Value>);

Filter::Filter(Value v) : value(std::move(v)) {}
Filter::Filter(const Filter&) = default;
Filter::Filter(Filter&&) noexcept = default;
Filter& Filter::operator=(const Filter&) = default;
Filter& Filter::operator=(Filter&&) noexcept = default;
Filter::~Filter() = default;

std::string_view debug_name(DisplacementMapFilterMode m) {
    switch (m) {
        case DisplacementMapFilterMode::Clamp: return "Clamp";
        case DisplacementMapFilterMode::Color: return "Color";
        case DisplacementMapFilterMode::Ignore: return "Ignore";
        case DisplacementMapFilterMode::Wrap: return "Wrap";
    }
    return "Unknown";
}

std::string_view kind_name(FilterKind k) {
    switch (k) {
        case FilterKind::BevelFilter: return "BevelFilter";
        case FilterKind::BlurFilter: return "BlurFilter";
        case FilterKind::ColorMatrixFilter: return "ColorMatrixFilter";
        case FilterKind::ConvolutionFilter: return "ConvolutionFilter";
        case FilterKind::DisplacementMapFilter: return "DisplacementMapFilter";
        case FilterKind::DropShadowFilter: return "DropShadowFilter";
        case FilterKind::GlowFilter: return "GlowFilter";
        case FilterKind::GradientBevelFilter: return "GradientBevelFilter";
        case FilterKind::GradientGlowFilter: return "GradientGlowFilter";
        case FilterKind::ShaderFilter: return "ShaderFilter";
    }
    return "Unknown";
}

// ---- ShaderFilter ----

ShaderFilter::ShaderFilter(int32_t bottom, int32_t left, int32_t right, int32_t top,
                           std::unique_ptr<ShaderObject> object, PixelBenderShaderHandle shader_handle,
                           std::vector<PixelBenderShaderArgument> args)
    : bottom_extension(bottom),
      left_extension(left),
      right_extension(right),
      top_extension(top),
      shader_object(std::move(object)),
      shader(std::move(shader_handle)),
      shader_args(std::move(args)) {}
// A move takes over the script object and leaves the source's pointer null, one reason why
// copying, comparing and printing all accept a null `shader_object`.
ShaderFilter::ShaderFilter(ShaderFilter&&) noexcept = default;
ShaderFilter& ShaderFilter::operator=(ShaderFilter&&) noexcept = default;
ShaderFilter::~ShaderFilter() = default;

// The script object is held by unique_ptr and its concrete class is unknown here, so the copy is
// made through `clone_box`; a null object stays null.
ShaderFilter::ShaderFilter(const ShaderFilter& o)
    : bottom_extension(o.bottom_extension),
      left_extension(o.left_extension),
      right_extension(o.right_extension),
      top_extension(o.top_extension),
      shader_object(o.shader_object ? o.shader_object->clone_box() : nullptr),
      shader(o.shader),
      shader_args(o.shader_args) {}

ShaderFilter& ShaderFilter::operator=(const ShaderFilter& o) {
    if (this != &o) {
        // Everything that can throw happens while building the temporary. The noexcept move then
        // commits it, so a failed copy leaves this filter as it was.
        ShaderFilter copy(o);
        *this = std::move(copy);
    }
    return *this;
}

bool operator==(const ShaderFilter& x, const ShaderFilter& y) {
    if (x.bottom_extension != y.bottom_extension || x.left_extension != y.left_extension ||
        x.right_extension != y.right_extension || x.top_extension != y.top_extension)
        return false;
    if (!x.shader_object || !y.shader_object) {
        // At least one side is null here, so the pointers are equal only when both are: two
        // filters without an object match, one with and one without do not.
        if (x.shader_object != y.shader_object) return false;
    } else if (!x.shader_object->equals(*y.shader_object)) {
        return false;
    }
    return x.shader == y.shader && x.shader_args == y.shader_args;
}

// Arguments are shown only as a count, so two filters that differ just in argument values can
// print the same text.
std::string ShaderFilter::debug_text() const {
    return fmt::format(
        "ShaderFilter {{ bottom_extension: {}, left_extension: {}, right_extension: {}, top_extension: {}, "
        "shader_object: {}, shader: {}, shader_args: [{} arguments] }}",
        bottom_extension, left_extension, right_extension, top_extension,
        shader_object ? shader_object->debug_text() : std::string("None"), shader.debug_text(),
        shader_args.size());
}

std::string DisplacementMapFilter::debug_text() const {
    return fmt::format(
        "DisplacementMapFilter {{ color: {}, component_x: {}, component_y: {}, map_bitmap: {}, map_point: "
        "({}, "
        "{}), mode: {}, scale_x: {}, scale_y: {}, viewscale_x: {}, viewscale_y: {} }}",
        swf::debug_string(color), component_x, component_y,
        map_bitmap ? "Some(" + map_bitmap->debug_text() + ")" : std::string("None"), map_point.first,
        map_point.second, debug_name(mode), swf::debug_float(scale_x), swf::debug_float(scale_y),
        swf::debug_float(viewscale_x), swf::debug_float(viewscale_y));
}

// ---- Conversion ----

Filter Filter::from(const swf::Filter& f) {
    // Each accessor is dereferenced unchecked, which relies on it matching the kind just tested.
    // `make` picks the alternative by index rather than by type, because gradient glow and
    // gradient bevel share one record type and a type alone would be ambiguous.
    switch (f.kind()) {
        case swf::FilterKind::DropShadowFilter: return make<FilterKind::DropShadowFilter>(*f.drop_shadow());
        case swf::FilterKind::BlurFilter: return make<FilterKind::BlurFilter>(*f.blur());
        case swf::FilterKind::GlowFilter: return make<FilterKind::GlowFilter>(*f.glow());
        case swf::FilterKind::BevelFilter: return make<FilterKind::BevelFilter>(*f.bevel());
        case swf::FilterKind::GradientGlowFilter:
            return make<FilterKind::GradientGlowFilter>(*f.gradient_glow());
        case swf::FilterKind::ConvolutionFilter: return make<FilterKind::ConvolutionFilter>(*f.convolution());
        case swf::FilterKind::ColorMatrixFilter:
            return make<FilterKind::ColorMatrixFilter>(*f.color_matrix());
        case swf::FilterKind::GradientBevelFilter:
            return make<FilterKind::GradientBevelFilter>(*f.gradient_bevel());
    }
    // The SWF variant has exactly the kinds above.
    return make<FilterKind::BlurFilter>(swf::BlurFilter{});
}

// ---- Reach ----

uint8_t reach_passes(uint8_t passes) {
    if (passes == 0) return 1;
    if (passes > 15) return 15;
    return passes;
}

double blur_reach_factor(uint8_t passes) {
    static constexpr double R[16] = {1.0, 1.0, 2.1, 2.7, 3.1, 3.5, 3.8, 4.0,
                                     4.2, 4.4, 4.6, 5.0, 6.0, 6.0, 7.0, 7.0};
    // The clamped count keeps the index within 1 to 15, so entry 0 is never read; it only lets the
    // table be indexed by the pass count directly. Five passes give 3.5, and 200 passes give 7.0,
    // the same as 15.
    return R[reach_passes(passes)];
}

namespace {
// v twips of pixels: v × 20, truncated toward zero, saturated, NaN 0.
int32_t to_twips_trunc(double v) { return saturating_cast<int32_t>(v * 20.0); }

struct Extension {
    Twips x, y;
};

// Reach of a blur on each side, per axis. A size of 4.0 with 5 passes gives 3.5 × 4 = 14 pixels,
// or 280 twips. A negative size counts as zero, so it cannot shrink the rectangle.
Extension blur_extension(swf::Fixed16 bx, swf::Fixed16 by, uint8_t passes) {
    const double r = blur_reach_factor(passes);
    return {Twips(to_twips_trunc(std::max(r * bx.to_f64(), 0.0))),
            Twips(to_twips_trunc(std::max(r * by.to_f64(), 0.0)))};
}

// Turns the polar offset into x and y; the angle is in radians, the distance in pixels. Angle 0
// with distance 4.0 gives 80 twips in x and 0 in y. A negative component means left or up.
Extension offset(swf::Fixed16 angle, swf::Fixed16 distance) {
    const double a = angle.to_f64();
    const double d = distance.to_f64();
    return {Twips(to_twips_trunc(std::cos(a) * d)), Twips(to_twips_trunc(std::sin(a) * d))};
}

Twips wrapping_abs(Twips t) { return t.get() < 0 ? -t : t; }

TwipsRect grow(const TwipsRect& r, Extension e) {
    return {r.x_min - e.x, r.x_max + e.x, r.y_min - e.y, r.y_max + e.y};
}
}  // namespace

TwipsRect Filter::calculate_dest_rect(const TwipsRect& source) const {
    // An invalid rectangle goes back untouched, before any edge arithmetic is done on it.
    if (is_invalid(source)) return source;
    switch (kind()) {
        case FilterKind::BlurFilter: {
            const auto& f = *get<FilterKind::BlurFilter>();
            return grow(source, blur_extension(f.blur_x, f.blur_y, f.flags.num_passes()));
        }
        case FilterKind::GlowFilter: {
            const auto& f = *get<FilterKind::GlowFilter>();
            return grow(source, blur_extension(f.blur_x, f.blur_y, f.flags.num_passes()));
        }
        case FilterKind::DropShadowFilter: {
            const auto& f = *get<FilterKind::DropShadowFilter>();
            TwipsRect r = grow(source, blur_extension(f.blur_x, f.blur_y, f.flags.num_passes()));
            const Extension o = offset(f.angle, f.distance);
            // The shadow moves one way, so only the edge it moves towards is pushed out and the
            // source area stays covered. With no blur, angle 0 and distance 4.0, an x range of 0
            // to 200 becomes 0 to 280. A negative component is added to the minimum, which lowers
            // it.
            if (o.x.get() < 0)
                r.x_min += o.x;
            else
                r.x_max += o.x;
            if (o.y.get() < 0)
                r.y_min += o.y;
            else
                r.y_max += o.y;
            return r;
        }
        case FilterKind::BevelFilter: {
            const auto& f = *get<FilterKind::BevelFilter>();
            const Extension e = blur_extension(f.blur_x, f.blur_y, f.flags.num_passes());
            const Extension o = offset(f.angle, f.distance);
            // Unlike the drop shadow, the offset widens both sides of each axis, hence its
            // absolute value: 80 twips to the right and 80 to the left both add 80 at either edge.
            return grow(source, {e.x + wrapping_abs(o.x), e.y + wrapping_abs(o.y)});
        }
        default: return source;
    }
}

namespace {
// Converts a factor to 16.16, so 1.5 becomes 98304. A factor too large for 32 bits saturates.
int32_t scale_factor_fixed(float f) { return saturating_cast<int32_t>(static_cast<double>(f * 65536.0f)); }

// Scales only the part of the size above 1.0, since a blur of 1.0 has no effect and must stay so
// at every scale. Size 3.0 at factor 2.0 gives (3 − 1) × 2 + 1 = 5.0, not 6.0.
void scale_blur(swf::Fixed16& size, int32_t factor) {
    const int64_t above_one = int64_t{size.get()} - 65536;
    // The product of two 16.16 numbers has 32 fraction bits, so it is formed in 64 bits and
    // shifted back by 16.
    const int64_t scaled = ((int64_t{factor} * above_one) >> 16) + 65536;
    // Keeps the low 32 bits: an oversized result wraps instead of saturating, unlike the factor
    // conversion above. Going through unsigned types makes the wrap explicit.
    size = swf::Fixed16(static_cast<int32_t>(static_cast<uint32_t>(static_cast<uint64_t>(scaled))));
}

// A distance has no neutral 1.0 and scales as a whole: 4.0 at factor 0.5 becomes 2.0, and 0 stays
// 0.
void scale_distance(swf::Fixed16& distance, int32_t factor) {
    const int64_t scaled = (int64_t{factor} * int64_t{distance.get()}) >> 16;
    distance = swf::Fixed16(static_cast<int32_t>(static_cast<uint32_t>(static_cast<uint64_t>(scaled))));
}

template <typename F>
void scale_blur_and_distance(F& f, int32_t sx, int32_t sy) {
    scale_blur(f.blur_x, sx);
    scale_blur(f.blur_y, sy);
    // There is one distance for both axes, and it follows the y factor; with unequal factors, x
    // has no influence on it.
    scale_distance(f.distance, sy);
}
}  // namespace

// Changes the filter in place, and repeated calls compound: scaling by 2 twice has the effect of
// scaling by 4. Keep a copy if the unscaled filter is still needed.
void Filter::scale(float x, float y) {
    const int32_t sx = scale_factor_fixed(x);
    const int32_t sy = scale_factor_fixed(y);
    switch (kind()) {
        case FilterKind::BlurFilter: {
            auto& f = *get<FilterKind::BlurFilter>();
            scale_blur(f.blur_x, sx);
            scale_blur(f.blur_y, sy);
            break;
        }
        case FilterKind::GlowFilter: {
            auto& f = *get<FilterKind::GlowFilter>();
            scale_blur(f.blur_x, sx);
            scale_blur(f.blur_y, sy);
            break;
        }
        case FilterKind::BevelFilter: scale_blur_and_distance(*get<FilterKind::BevelFilter>(), sx, sy); break;
        case FilterKind::DropShadowFilter:
            scale_blur_and_distance(*get<FilterKind::DropShadowFilter>(), sx, sy);
            break;
        case FilterKind::GradientBevelFilter:
            scale_blur_and_distance(*get<FilterKind::GradientBevelFilter>(), sx, sy);
            break;
        case FilterKind::GradientGlowFilter:
            scale_blur_and_distance(*get<FilterKind::GradientGlowFilter>(), sx, sy);
            break;
        case FilterKind::DisplacementMapFilter: {
            auto& f = *get<FilterKind::DisplacementMapFilter>();
            // The filter's own `scale_x` and `scale_y` stay as set; the drawing scale accumulates
            // separately, and as plain floats rather than through the 16.16 factors.
            f.viewscale_x *= x;
            f.viewscale_y *= y;
            break;
        }
        default: break;
    }
}

bool Filter::impotent() const {
    switch (kind()) {
        case FilterKind::ColorMatrixFilter: {
            const auto& m = get<FilterKind::ColorMatrixFilter>()->matrix;
            for (size_t i = 0; i < m.size(); ++i) {
                // Indexes 0, 6, 12 and 18 are the diagonal of a matrix stored in rows of five;
                // everything else, including the last column of each row, must be 0.
                const float identity = (i == 0 || i == 6 || i == 12 || i == 18) ? 1.0f : 0.0f;
                // The match is exact, and a NaN entry equals nothing, so a matrix holding one
                // counts as changing the image.
                if (!(m[i] == identity)) return false;
            }
            return true;
        }
        case FilterKind::BlurFilter: {
            const auto& f = *get<FilterKind::BlurFilter>();
            // 65536 is 1.0 in 16.16. Both axes must be at or below it: 1.0 by 4.0 still blurs.
            // Zero passes counts as no effect here, although `calculate_dest_rect` computes the
            // reach as for one pass, so test this first if the area should not grow.
            return f.flags.num_passes() == 0 || (f.blur_x.get() <= 65536 && f.blur_y.get() <= 65536);
        }
        // Other kinds are not examined, so false does not prove that the filter has a visible
        // effect.
        default: return false;
    }
}

std::string Filter::debug_text() const {
    // Copies the record into a SWF filter to reuse that type's formatter. The index tags below are
    // positions in the SWF variant, not FilterKind values: bevel is 3 there but 0 here. For the
    // two gradient kinds a swapped tag would still compile and print the wrong kind, as their
    // record type is the same.
    auto via_swf = [](auto index_tag, const auto& record) {
        swf::Filter f{swf::Filter::Value(index_tag, record)};
        return swf::debug_string(f);
    };
    switch (kind()) {
        case FilterKind::BevelFilter: return via_swf(std::in_place_index<3>, *get<FilterKind::BevelFilter>());
        case FilterKind::BlurFilter: return via_swf(std::in_place_index<1>, *get<FilterKind::BlurFilter>());
        case FilterKind::ColorMatrixFilter:
            return via_swf(std::in_place_index<6>, *get<FilterKind::ColorMatrixFilter>());
        case FilterKind::ConvolutionFilter:
            return via_swf(std::in_place_index<5>, *get<FilterKind::ConvolutionFilter>());
        case FilterKind::DropShadowFilter:
            return via_swf(std::in_place_index<0>, *get<FilterKind::DropShadowFilter>());
        case FilterKind::GlowFilter: return via_swf(std::in_place_index<2>, *get<FilterKind::GlowFilter>());
        case FilterKind::GradientBevelFilter:
            return via_swf(std::in_place_index<7>, *get<FilterKind::GradientBevelFilter>());
        case FilterKind::GradientGlowFilter:
            return via_swf(std::in_place_index<4>, *get<FilterKind::GradientGlowFilter>());
        // The last two kinds have no SWF record, so they are wrapped in their variant name here.
        case FilterKind::DisplacementMapFilter:
            return "DisplacementMapFilter(" + get<FilterKind::DisplacementMapFilter>()->debug_text() + ")";
        case FilterKind::ShaderFilter:
            return "ShaderFilter(" + get<FilterKind::ShaderFilter>()->debug_text() + ")";
    }
    return {};
}

}  // namespace vindle::render
