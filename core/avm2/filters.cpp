// Filter objects of flash.filters to render filters and back.

#include "core/avm2/filters.hpp"

#include <algorithm>
#include <array>
#include <cstdint>
#include <vector>

#include <fmt/format.h>

#include "base/expected.hpp"
#include "base/fatal.hpp"
#include "base/log.hpp"
#include "base/numeric.hpp"
#include "core/avm2/avm2.hpp"
#include "core/avm2/globals/flash/display/shader.hpp"
#include "core/avm2/globals/layout.gen.h"
#include "core/avm2/object/array_object.hpp"
#include "core/avm2/object/class_object.hpp"
#include "core/avm2/system_classes.hpp"
#include "core/script/filter_packing.hpp"

namespace vindle::avm2 {

namespace {

namespace pack = vindle::filter_packing;
namespace fl = layout::flash::filters;

// Turns ActionScript filter objects into the renderer's filters and back.
// `FilterAvm2Ext::from_avm2_object` tests the object's class and calls the converter for that
// kind, which reads the slots with coercion and then packs the values into fixed-point fields and
// flag bits through `filter_packing`. `as_avm2_object` goes the other way: it switches on the
// filter's kind, unpacks the fields into script values and runs the class's constructor on them.
// Coercions and constructors may run script and fail, so errors travel up through `VINDLE_TRY`. An
// object that gives no usable filter is instead logged and comes back as an empty optional, which
// is not an error.
constexpr std::string_view LOG_TARGET = "vindle_core::avm2";

// ---- slot reads with the coercion of the slot's declared type ----

Result<double> number_slot(Activation& activation, Object o, layout::SlotId id) {
    return o.get_slot(id.index()).coerce_to_number(activation);
}
Result<int32_t> int_slot(Activation& activation, Object o, layout::SlotId id) {
    return o.get_slot(id.index()).coerce_to_i32(activation);
}
Result<uint32_t> uint_slot(Activation& activation, Object o, layout::SlotId id) {
    return o.get_slot(id.index()).coerce_to_u32(activation);
}
// Needs no activation and cannot fail: conversion to Boolean calls no script code in ECMAScript,
// unlike the number and string conversions above, which may reach an object's `valueOf` or
// `toString`.
bool bool_slot(Object o, layout::SlotId id) { return o.get_slot(id.index()).coerce_to_boolean(); }
Result<common::AvmString> string_slot(Activation& activation, Object o, layout::SlotId id) {
    return o.get_slot(id.index()).coerce_to_string(activation);
}
// The Array a slot holds, or none.
Object array_slot(Object o, layout::SlotId id) {
    Object a = o.get_slot(id.index()).as_object();
    // Testing the array kind here is what lets `array_length` and `array_element` use the cast's
    // result unchecked. A null slot and an object of another kind both come out as a null Object,
    // which the converters treat as "no array".
    return a && a.as<ArrayObjectData>() ? a : Object();
}

// Takes only an object that `array_slot` returned as non-null. The length is read afresh on each
// call, so a caller that coerces elements in between sees a resize made by script.
size_t array_length(Object array) { return array.as<ArrayObjectData>()->storage()->length(); }
// An element, read without holding the storage while script code may run; none
// for a hole or an index past the end.
std::optional<Value> array_element(Object array, size_t i) {
    return array.as<ArrayObjectData>()->storage()->get(i);
}

// Any name other than the two tested, a misspelt one included, selects Full without an error. The
// displacement map's mode is stricter and raises one.
pack::BevelType bevel_type_of(Activation& activation, common::AvmString type) {
    const auto& common = activation.strings().common();
    if (type == common.str_inner.as_string()) return pack::BevelType::Inner;
    if (type == common.str_outer.as_string()) return pack::BevelType::Outer;
    return pack::BevelType::Full;
}

// The way back from packed flags to the script's name. Outer leaves the switch for the final
// return, so that every path returns a string.
common::AvmString bevel_type_name(Activation& activation, uint8_t flags) {
    const auto& common = activation.strings().common();
    switch (pack::bevel_type(flags)) {
        case pack::BevelType::Full: return common.str_full.as_string();
        case pack::BevelType::Inner: return common.str_inner.as_string();
        case pack::BevelType::Outer: break;
    }
    return common.str_outer.as_string();
}

// ---- object to filter, by kind ----

Result<render::Filter> to_bevel(Activation& activation, Object o) {
    namespace s = fl::bevel_filter;
    // Every slot is read into a local before the filter is built, and the first failing coercion
    // ends the conversion with no filter made. The order of the reads can be seen by script
    // wherever a coercion calls into it, so keep it when adding a slot.
    double angle = VINDLE_TRY(number_slot(activation, o, s::angle));
    double blur_x = VINDLE_TRY(number_slot(activation, o, s::blur_x));
    double blur_y = VINDLE_TRY(number_slot(activation, o, s::blur_y));
    double distance = VINDLE_TRY(number_slot(activation, o, s::distance));
    double highlight_alpha = VINDLE_TRY(number_slot(activation, o, s::highlight_alpha));
    uint32_t highlight_color = VINDLE_TRY(uint_slot(activation, o, s::highlight_color));
    bool knockout = bool_slot(o, s::knockout);
    int32_t quality = VINDLE_TRY(int_slot(activation, o, s::quality));
    double shadow_alpha = VINDLE_TRY(number_slot(activation, o, s::shadow_alpha));
    uint32_t shadow_color = VINDLE_TRY(uint_slot(activation, o, s::shadow_color));
    double strength = VINDLE_TRY(number_slot(activation, o, s::strength));
    common::AvmString type = VINDLE_TRY(string_slot(activation, o, s::type));

    swf::BevelFilter f;
    // Script keeps colour and opacity as two properties while the render filter has one colour
    // with an alpha byte. `color_word` and `alpha_value` split them again on the way back.
    f.shadow_color = pack::color(shadow_color, pack::alpha_byte(shadow_alpha));
    f.highlight_color = pack::color(highlight_color, pack::alpha_byte(highlight_alpha));
    f.blur_x = pack::blur_fixed16(blur_x);
    f.blur_y = pack::blur_fixed16(blur_y);
    // The packed angle is in radians although script works in degrees; `angle_value` multiplies by
    // `RADIANS_TO_DEGREES` to undo this. Distance has no unit to change and takes the plain
    // `fixed16`, and strength is the one value here stored as a Fixed8.
    f.angle = pack::angle_fixed16(angle);
    f.distance = pack::fixed16(distance);
    f.strength = pack::strength_fixed8(strength);
    // Pass count, bevel type and knockout share one flags value. The reverse conversion takes the
    // count out with the `PASSES` mask and the type with `pack::bevel_type`.
    f.flags = swf::BevelFilterFlags(
        pack::bevel_flags(pack::passes(quality), bevel_type_of(activation, type), knockout));
    return render::Filter::make<render::FilterKind::BevelFilter>(f);
}

Result<render::Filter> to_blur(Activation& activation, Object o) {
    namespace s = fl::blur_filter;
    double blur_x = VINDLE_TRY(number_slot(activation, o, s::blur_x));
    double blur_y = VINDLE_TRY(number_slot(activation, o, s::blur_y));
    int32_t quality = VINDLE_TRY(int_slot(activation, o, s::quality));
    swf::BlurFilter f;
    f.blur_x = pack::blur_fixed16(blur_x);
    f.blur_y = pack::blur_fixed16(blur_y);
    // The pass count is the only thing stored in a blur's flags, and `num_passes()` reads it back
    // as the quality.
    f.flags = swf::BlurFilterFlags(pack::blur_flags(pack::passes(quality)));
    return render::Filter::make<render::FilterKind::BlurFilter>(f);
}

Result<render::Filter> to_color_matrix(Activation& activation, Object o) {
    swf::ColorMatrixFilter f;  // all 0
    // Without an array the matrix stays all zero; it does not become an identity matrix.
    if (Object array = array_slot(o, fl::color_matrix_filter::_matrix)) {
        // Bounded by the fixed size of the filter's matrix: further elements are ignored and a
        // shorter array leaves the tail at 0. The bound is taken once, which holds even if a
        // coercion shrinks the array, because a read past the end gives no value and is skipped.
        const size_t n = std::min<size_t>(array_length(array), f.matrix.size());
        for (size_t i = 0; i < n; ++i) {
            std::optional<Value> v = array_element(array, i);
            if (!v) continue;  // a hole gives 0
            f.matrix[i] = pack::to_f32(VINDLE_TRY(v->coerce_to_number(activation)));
        }
    }
    return render::Filter::make<render::FilterKind::ColorMatrixFilter>(std::move(f));
}

Result<render::Filter> to_convolution(Activation& activation, Object o) {
    namespace s = fl::convolution_filter;
    // The renderer reads at most 255 columns and rows: the matrix never grows
    // past that product, whatever the sizes ask.
    constexpr uint32_t MAX_DIMENSION = 255;
    // Entries past that product are dropped below, so they are not read
    // (a sparse array may claim billions).
    constexpr size_t MAX_ENTRIES = size_t{MAX_DIMENSION} * MAX_DIMENSION;
    // The elements are collected before the other slots are read, and only later fitted to the
    // column and row counts, which are not known yet at this point.
    std::vector<float> matrix;
    if (Object array = array_slot(o, s::matrix)) {
        const size_t length = std::min(array_length(array), MAX_ENTRIES);
        for (size_t i = 0; i < length; ++i) {
            // A hole is read as undefined here, which converts to NaN, whereas the colour matrix
            // above leaves 0 for a hole. The two loops are therefore not interchangeable.
            Value v = array_element(array, i).value_or(Value::undefined());
            matrix.push_back(pack::to_f32(VINDLE_TRY(v.coerce_to_number(activation))));
        }
    }
    double alpha = VINDLE_TRY(number_slot(activation, o, s::alpha));
    double bias = VINDLE_TRY(number_slot(activation, o, s::bias));
    bool clamp = bool_slot(o, s::clamp);
    uint32_t color = VINDLE_TRY(uint_slot(activation, o, s::color));
    double divisor = VINDLE_TRY(number_slot(activation, o, s::divisor));
    uint32_t matrix_x = VINDLE_TRY(uint_slot(activation, o, s::matrix_x));
    uint32_t matrix_y = VINDLE_TRY(uint_slot(activation, o, s::matrix_y));
    bool preserve_alpha = bool_slot(o, s::preserve_alpha);

    swf::ConvolutionFilter f;
    // The minimum has to be taken before the narrowing. A width of 300 becomes 255 this way; the
    // cast alone would wrap it to 44.
    f.num_matrix_cols = static_cast<uint8_t>(std::min(matrix_x, MAX_DIMENSION));
    f.num_matrix_rows = static_cast<uint8_t>(std::min(matrix_y, MAX_DIMENSION));
    // Makes the matrix hold exactly columns times rows entries, using the limited sizes just
    // stored. For a 3 by 3 filter, an array of 5 numbers gains four zeros and an array of 12 loses
    // its last three.
    matrix.resize(size_t{f.num_matrix_cols} * f.num_matrix_rows, 0.0f);
    f.matrix = std::move(matrix);
    f.divisor = pack::to_f32(divisor);
    f.bias = pack::to_f32(bias);
    f.default_color = pack::color(color, pack::alpha_byte(alpha));
    f.flags = swf::ConvolutionFilterFlags(pack::convolution_flags(clamp, preserve_alpha));
    return render::Filter::make<render::FilterKind::ConvolutionFilter>(std::move(f));
}

Result<render::Filter> to_displacement_map(Activation& activation, Object o) {
    namespace s = fl::displacement_map_filter;
    double alpha = VINDLE_TRY(number_slot(activation, o, s::alpha));
    uint32_t color = VINDLE_TRY(uint_slot(activation, o, s::color));
    uint32_t component_x = VINDLE_TRY(uint_slot(activation, o, s::component_x));
    uint32_t component_y = VINDLE_TRY(uint_slot(activation, o, s::component_y));

    render::DisplacementMapFilter f;
    // A null point leaves the filter's default `map_point`. Otherwise the object is read by
    // Point's slot indices, so this relies on the slot holding a Point.
    if (Object point = o.get_slot(s::map_point.index()).as_object()) {
        namespace p = layout::flash::geom::point;
        // The offset is kept in whole pixels: conversion to int cuts the fraction towards zero, so
        // 2.9 gives 2 and -2.9 gives -2.
        int32_t x = VINDLE_TRY(point.get_slot(p::x.index()).coerce_to_i32(activation));
        int32_t y = VINDLE_TRY(point.get_slot(p::y.index()).coerce_to_i32(activation));
        f.map_point = {x, y};
    }
    const Value& mode = o.get_slot(s::mode.index());
    // A mode that is not a string, such as null, is not an error and leaves the filter's default
    // mode. Only a string that matches none of the four names raises error 2008.
    if (mode.is_string()) {
        const auto& common = activation.strings().common();
        common::AvmString m = mode.as_string();
        if (m == common.str_clamp.as_string())
            f.mode = render::DisplacementMapFilterMode::Clamp;
        else if (m == common.str_ignore.as_string())
            f.mode = render::DisplacementMapFilterMode::Ignore;
        else if (m == common.str_color.as_string())
            f.mode = render::DisplacementMapFilterMode::Color;
        else if (m == common.str_wrap.as_string())
            f.mode = render::DisplacementMapFilterMode::Wrap;
        else
            return fail(make_error_2008(activation, "mode"));
    }
    // Read after the mode was checked, so a bad mode is reported before any error from coercing
    // the scales.
    double scale_x = VINDLE_TRY(number_slot(activation, o, s::scale_x));
    double scale_y = VINDLE_TRY(number_slot(activation, o, s::scale_y));
    // The map bitmap's render handle comes with the BitmapData object kind;
    // until then the filter has none and draws as without a map.

    f.color = pack::color(color, pack::alpha_byte(alpha));
    // Only the low byte of each component is kept, so 0x104 is stored as 4.
    f.component_x = static_cast<uint8_t>(component_x);
    f.component_y = static_cast<uint8_t>(component_y);
    f.scale_x = pack::to_f32(scale_x);
    f.scale_y = pack::to_f32(scale_y);
    // No slot supplies a view scale, so both axes start at the neutral factor 1, and
    // `as_avm2_object` does not hand them back to script.
    f.viewscale_x = 1.0f;
    f.viewscale_y = 1.0f;
    return render::Filter::make<render::FilterKind::DisplacementMapFilter>(std::move(f));
}

// ---- filter to object ----

Result<Object> construct(Activation& activation, ClassObject cls, std::span<const Value> args) {
    // Runs the class's own constructor instead of writing slots, so an error it raises reaches the
    // caller. Arguments are matched by position alone: each array built below must follow the
    // parameter order of its ActionScript constructor, and a swap of two numbers would go
    // unnoticed.
    Value v = VINDLE_TRY(cls.construct_with_args(activation, args));
    return v.as_object();
}

// Carries no opacity; pair it with `alpha_value` of the same colour, as the constructors take the
// two as separate arguments.
Value color_word(swf::Color c) { return Value::integer(static_cast<int32_t>(pack::rgb_word(c))); }
// Dividing by a floating-point 255 keeps the fraction: a byte of 51 gives 0.2 and 255 gives 1.
// Integer division would give 0 for everything below 255.
Value alpha_value(swf::Color c) { return Value::number(c.a / 255.0); }
Value fixed16_value(swf::Fixed16 v) { return Value::number(pack::from_fixed16(v)); }
// The fixed-point radians were already rounded when packed, so an angle that script set to 90 may
// come back very slightly off.
Value angle_value(swf::Fixed16 v) { return Value::number(pack::from_fixed16(v) * pack::RADIANS_TO_DEGREES); }
Value strength_value(swf::Fixed8 v) { return Value::number(v.to_f64()); }
Value numbers_array(Activation& activation, std::span<const float> values) {
    std::vector<Value> items;
    items.reserve(values.size());
    // The floats are widened to double, which exposes their single precision: an element script
    // set to 0.1 comes back as about 0.10000000149.
    for (float v : values) items.push_back(Value::number(v));
    return Value::object(array_from_storage(activation, ArrayStorage::from_args(items)));
}

}  // namespace

// ---- ObjectWrapper ----

std::string ObjectWrapper::debug_text() const {
    // Tells only whether a root is held, so two wrappers around different shaders print the same
    // text.
    return fmt::format("ObjectWrapper {{ root: {} }}", root_ ? "DynamicRoot" : "None");
}

std::unique_ptr<render::ShaderObject> ObjectWrapper::clone_box() const {
    // The copy is made from the same root, so it stands for the same script object; the Shader
    // itself is not duplicated.
    return std::make_unique<ObjectWrapper>(root_);
}

bool ObjectWrapper::equals(const render::ShaderObject& other) const {
    // The pointer form of the cast gives null for another kind of ShaderObject, which then
    // compares as unequal instead of throwing. Between wrappers the roots decide, and the shaders'
    // contents are not looked at.
    const auto* o = dynamic_cast<const ObjectWrapper*>(&other);
    return o != nullptr && o->root_ == root_;
}

// ---- per-kind conversions ----

Result<render::Filter> avm2_to_drop_shadow_filter(Activation& activation, Object o) {
    namespace s = fl::drop_shadow_filter;
    // Like the other converters, this reads by slot id without testing the object's class. The
    // caller must pass an object of the matching class, as `from_avm2_object` does by testing the
    // type first.
    double alpha = VINDLE_TRY(number_slot(activation, o, s::alpha));
    double angle = VINDLE_TRY(number_slot(activation, o, s::angle));
    double blur_x = VINDLE_TRY(number_slot(activation, o, s::blur_x));
    double blur_y = VINDLE_TRY(number_slot(activation, o, s::blur_y));
    uint32_t color = VINDLE_TRY(uint_slot(activation, o, s::color));
    double distance = VINDLE_TRY(number_slot(activation, o, s::distance));
    bool hide_object = bool_slot(o, s::hide_object);
    bool inner = bool_slot(o, s::inner);
    bool knockout = bool_slot(o, s::knockout);
    int32_t quality = VINDLE_TRY(int_slot(activation, o, s::quality));
    double strength = VINDLE_TRY(number_slot(activation, o, s::strength));

    swf::DropShadowFilter f;
    f.color = pack::color(color, pack::alpha_byte(alpha));
    f.blur_x = pack::blur_fixed16(blur_x);
    f.blur_y = pack::blur_fixed16(blur_y);
    f.angle = pack::angle_fixed16(angle);
    f.distance = pack::fixed16(distance);
    f.strength = pack::strength_fixed8(strength);
    // `hide_object` is stored with the opposite sense: the way back reports it as true when
    // `COMPOSITE_SOURCE` is clear.
    f.flags = swf::DropShadowFilterFlags(
        pack::drop_shadow_flags(pack::passes(quality), inner, knockout, hide_object));
    return render::Filter::make<render::FilterKind::DropShadowFilter>(f);
}

Result<render::Filter> avm2_to_glow_filter(Activation& activation, Object o) {
    namespace s = fl::glow_filter;
    // The alias `s` decides which class's slot ids are used. When copying reads between
    // converters, change the alias too, since a slot of the same name may sit at another id in
    // another class.
    double alpha = VINDLE_TRY(number_slot(activation, o, s::alpha));
    double blur_x = VINDLE_TRY(number_slot(activation, o, s::blur_x));
    double blur_y = VINDLE_TRY(number_slot(activation, o, s::blur_y));
    uint32_t color = VINDLE_TRY(uint_slot(activation, o, s::color));
    bool inner = bool_slot(o, s::inner);
    bool knockout = bool_slot(o, s::knockout);
    int32_t quality = VINDLE_TRY(int_slot(activation, o, s::quality));
    double strength = VINDLE_TRY(number_slot(activation, o, s::strength));

    swf::GlowFilter f;
    f.color = pack::color(color, pack::alpha_byte(alpha));
    f.blur_x = pack::blur_fixed16(blur_x);
    f.blur_y = pack::blur_fixed16(blur_y);
    f.strength = pack::strength_fixed8(strength);
    f.flags = swf::GlowFilterFlags(pack::glow_flags(pack::passes(quality), inner, knockout));
    return render::Filter::make<render::FilterKind::GlowFilter>(f);
}

Result<render::Filter> avm2_to_gradient_filter(Activation& activation, Object o, bool bevel) {
    // Both gradient classes share one slot layout.
    namespace s = fl::gradient_bevel_filter;
    // Stops the build if the generated layouts of the two classes come to differ at these two
    // slots. Everything below uses the bevel class's ids for both, and `bevel` matters only at the
    // end, where the render kind is chosen.
    static_assert(s::_type.id == fl::gradient_glow_filter::_type.id &&
                  s::_alphas.id == fl::gradient_glow_filter::_alphas.id);
    double angle = VINDLE_TRY(number_slot(activation, o, s::_angle));
    double blur_x = VINDLE_TRY(number_slot(activation, o, s::_blur_x));
    double blur_y = VINDLE_TRY(number_slot(activation, o, s::_blur_y));
    double distance = VINDLE_TRY(number_slot(activation, o, s::_distance));
    bool knockout = bool_slot(o, s::_knockout);
    int32_t quality = VINDLE_TRY(int_slot(activation, o, s::_quality));
    double strength = VINDLE_TRY(number_slot(activation, o, s::_strength));
    common::AvmString type = VINDLE_TRY(string_slot(activation, o, s::_type));

    swf::GradientFilter f;
    Object colors = array_slot(o, s::_colors);
    Object alphas = array_slot(o, s::_alphas);
    Object ratios = array_slot(o, s::_ratios);
    // All three arrays are needed. If one is missing the filter is still made, with no gradient
    // records.
    if (colors && alphas && ratios) {
        // A sparse array may claim billions of elements; ratios run 0 to 255,
        // so no drawing needs more than a few hundred records.
        constexpr size_t MAX_RECORDS = size_t{1} << 16;
        // Colours and ratios limit the number of records, but alphas do not. With 3 colours, 2
        // ratios and 1 alpha, two records are made and the second is opaque.
        const size_t count = std::min({array_length(colors), array_length(ratios), MAX_RECORDS});
        for (size_t i = 0; i < count; ++i) {
            // A hole in the colours gives black.
            uint32_t rgb = 0;
            if (auto v = array_element(colors, i)) rgb = VINDLE_TRY(v->coerce_to_u32(activation));
            // An index past the end of the alphas means opaque, while a hole within them means
            // fully transparent, hence the change to 0 once the index is known to be inside. The
            // length is asked for on every turn because the coercions in this loop may run script
            // that resizes the array.
            uint8_t alpha = 255;
            if (i < array_length(alphas)) {
                alpha = 0;
                if (auto v = array_element(alphas, i)) {
                    // In single precision, product included.
                    float a = pack::to_f32(VINDLE_TRY(v->coerce_to_number(activation)));
                    float scaled = a * 255.0f;
                    // Opacities are not limited to 0 to 1 beforehand: 2 scales to 510, past what a
                    // byte holds, so the narrowing must saturate and not wrap.
                    alpha = saturating_u8(static_cast<double>(scaled));
                }
            }
            // A hole gives ratio 0. Other values are clamped before the cast, so 300 becomes 255
            // and -5 becomes 0; without the clamp 300 would wrap to 44.
            uint8_t ratio = 0;
            if (auto v = array_element(ratios, i))
                ratio = static_cast<uint8_t>(std::clamp(VINDLE_TRY(v->coerce_to_i32(activation)), 0, 255));
            // Records keep the order of the script's arrays; they are not sorted by ratio.
            f.colors.push_back(swf::GradientRecord{ratio, pack::color(rgb, alpha)});
        }
    }
    f.blur_x = pack::blur_fixed16(blur_x);
    f.blur_y = pack::blur_fixed16(blur_y);
    f.angle = pack::angle_fixed16(angle);
    f.distance = pack::fixed16(distance);
    f.strength = pack::strength_fixed8(strength);
    f.flags = swf::GradientFilterFlags(
        pack::bevel_flags(pack::passes(quality), bevel_type_of(activation, type), knockout));
    // Both kinds carry the same `GradientFilter` data, so the kind given to `make` is all that
    // tells them apart afterwards.
    if (bevel) return render::Filter::make<render::FilterKind::GradientBevelFilter>(std::move(f));
    return render::Filter::make<render::FilterKind::GradientGlowFilter>(std::move(f));
}

Result<std::optional<render::Filter>> avm2_to_shader_filter(Activation& activation, Object o) {
    namespace s = fl::shader_filter;
    // The four extensions are coerced before the shader is looked at, so an error in one of them
    // is raised even when the filter would have been skipped.
    const int32_t bottom = VINDLE_TRY(int_slot(activation, o, s::_bottom_extension));
    const int32_t left = VINDLE_TRY(int_slot(activation, o, s::_left_extension));
    const int32_t right = VINDLE_TRY(int_slot(activation, o, s::_right_extension));
    const int32_t top = VINDLE_TRY(int_slot(activation, o, s::_top_extension));
    Object shader = o.get_slot(s::_shader.index()).as_object();
    if (!shader) {
        logger(LOG_TARGET)->warn("A ShaderFilter without a shader is skipped");
        return std::optional<render::Filter>();
    }
    // The compiled kernel and its arguments come from the Shader's ShaderData.
    if (!globals::flash::display::shader::holds_kernel(shader)) {
        logger(LOG_TARGET)->warn("A ShaderFilter whose shader holds no kernel is skipped");
        return std::optional<render::Filter>();
    }
    // Reached only with a shader that holds a kernel. From here on a problem is an error for the
    // caller and no longer a skipped filter.
    auto args = VINDLE_TRY(globals::flash::display::shader::get_shader_args(activation, shader));
    // The render filter is kept outside the collected heap, so it refers to the Shader through a
    // stashed root, which `as_avm2_object` later fetches to give script the same object back. The
    // extensions go in as bottom, left, right, top; all are ints, so the compiler would not notice
    // a swap.
    render::ShaderFilter f(bottom, left, right, top,
                           std::make_unique<ObjectWrapper>(activation.gc().stash(shader.gc_object())),
                           std::move(args.shader), std::move(args.arguments));
    return std::optional<render::Filter>(
        render::Filter::make<render::FilterKind::ShaderFilter>(std::move(f)));
}

// ---- FilterAvm2Ext ----

Result<std::optional<render::Filter>> FilterAvm2Ext::from_avm2_object(Activation& activation, Object object) {
    using Opt = std::optional<render::Filter>;
    // Callers can tell three outcomes apart: a filter, an empty optional for an object to skip,
    // and an error raised during the conversion.
    if (!object) {
        logger(LOG_TARGET)->warn("A missing filter object is skipped");
        return Opt();
    }
    const SystemClasses& c = activation.avm2().classes();
    // The definition is dereferenced for every class tested, so the system classes must be set up
    // before a filter is converted.
    auto is = [&](ClassObject cls) { return object.is_of_type(*cls->inner_class_definition()); };
    if (is(c.bevel_filter)) return Opt(VINDLE_TRY(to_bevel(activation, object)));
    if (is(c.blur_filter)) return Opt(VINDLE_TRY(to_blur(activation, object)));
    if (is(c.color_matrix_filter)) return Opt(VINDLE_TRY(to_color_matrix(activation, object)));
    if (is(c.convolution_filter)) return Opt(VINDLE_TRY(to_convolution(activation, object)));
    if (is(c.displacement_map_filter)) return Opt(VINDLE_TRY(to_displacement_map(activation, object)));
    if (is(c.drop_shadow_filter)) return Opt(VINDLE_TRY(avm2_to_drop_shadow_filter(activation, object)));
    if (is(c.glow_filter)) return Opt(VINDLE_TRY(avm2_to_glow_filter(activation, object)));
    if (is(c.gradient_bevel_filter))
        return Opt(VINDLE_TRY(avm2_to_gradient_filter(activation, object, true)));
    if (is(c.gradient_glow_filter))
        return Opt(VINDLE_TRY(avm2_to_gradient_filter(activation, object, false)));
    // Returned as it is, because the shader converter already gives an optional: it can skip a
    // filter, which the other converters cannot.
    if (is(c.shader_filter)) return avm2_to_shader_filter(activation, object);
    // The BitmapFilter allocator lets scripts make no other filter objects.
    logger(LOG_TARGET)->warn("Unexpected BitmapFilter type {} is skipped", object.debug_string());
    return Opt();
}

Result<Object> gradient_filter_to_avm2(Activation& activation, const swf::GradientFilter& f,
                                       ClassObject class_object) {
    // One pass splits each record over three arrays of equal length, so index i in each of them
    // describes the same record. Opacities missing from the original arrays therefore come back
    // filled in.
    std::vector<Value> colors, alphas, ratios;
    for (const swf::GradientRecord& r : f.colors) {
        colors.push_back(color_word(r.color));
        alphas.push_back(alpha_value(r.color));
        ratios.push_back(Value::integer(r.ratio));
    }
    // One argument order serves both gradient classes, so the caller passes only the class to
    // construct.
    const std::array<Value, 11> args = {
        fixed16_value(f.distance),
        angle_value(f.angle),
        Value::object(array_from_storage(activation, ArrayStorage::from_args(colors))),
        Value::object(array_from_storage(activation, ArrayStorage::from_args(alphas))),
        Value::object(array_from_storage(activation, ArrayStorage::from_args(ratios))),
        fixed16_value(f.blur_x),
        fixed16_value(f.blur_y),
        strength_value(f.strength),
        Value::integer(f.flags.bits & swf::GradientFilterFlags::PASSES),
        Value::string(bevel_type_name(activation, f.flags.bits)),
        Value::boolean(f.flags.intersects(swf::GradientFilterFlags::KNOCKOUT)),
    };
    return construct(activation, class_object, args);
}

Result<Object> FilterAvm2Ext::as_avm2_object(Activation& activation, const render::Filter& filter) {
    using render::FilterKind;
    const SystemClasses& c = activation.avm2().classes();
    // Each case reads the filter with `get` for the kind just matched, which is why its result is
    // dereferenced without a check. A new kind needs a case here as well as a test in
    // `from_avm2_object`.
    switch (filter.kind()) {
        case FilterKind::BevelFilter: {
            const auto& f = *filter.get<FilterKind::BevelFilter>();
            // The highlight's colour and opacity come before the shadow's, which is the reverse of
            // the order in which `to_bevel` packs them.
            const std::array<Value, 12> args = {
                fixed16_value(f.distance),
                angle_value(f.angle),
                color_word(f.highlight_color),
                alpha_value(f.highlight_color),
                color_word(f.shadow_color),
                alpha_value(f.shadow_color),
                fixed16_value(f.blur_x),
                fixed16_value(f.blur_y),
                strength_value(f.strength),
                Value::integer(f.flags.bits & swf::BevelFilterFlags::PASSES),
                Value::string(bevel_type_name(activation, f.flags.bits)),
                Value::boolean(f.flags.intersects(swf::BevelFilterFlags::KNOCKOUT)),
            };
            return construct(activation, c.bevel_filter, args);
        }
        case FilterKind::BlurFilter: {
            const auto& f = *filter.get<FilterKind::BlurFilter>();
            const std::array<Value, 3> args = {fixed16_value(f.blur_x), fixed16_value(f.blur_y),
                                               Value::integer(f.flags.num_passes())};
            return construct(activation, c.blur_filter, args);
        }
        case FilterKind::ColorMatrixFilter: {
            const auto& f = *filter.get<FilterKind::ColorMatrixFilter>();
            const std::array<Value, 1> args = {numbers_array(activation, f.matrix)};
            return construct(activation, c.color_matrix_filter, args);
        }
        case FilterKind::ConvolutionFilter: {
            const auto& f = *filter.get<FilterKind::ConvolutionFilter>();
            // Columns come before rows, and preserve-alpha comes before clamp, although
            // `convolution_flags` takes clamp first. Both are Booleans, so a mix-up would still
            // compile.
            const std::array<Value, 9> args = {
                Value::integer(f.num_matrix_cols),
                Value::integer(f.num_matrix_rows),
                numbers_array(activation, f.matrix),
                Value::number(f.divisor),
                Value::number(f.bias),
                Value::boolean(f.flags.intersects(swf::ConvolutionFilterFlags::PRESERVE_ALPHA)),
                Value::boolean(f.flags.intersects(swf::ConvolutionFilterFlags::CLAMP)),
                color_word(f.default_color),
                alpha_value(f.default_color),
            };
            return construct(activation, c.convolution_filter, args);
        }
        case FilterKind::DisplacementMapFilter: {
            const auto& f = *filter.get<FilterKind::DisplacementMapFilter>();
            const std::array<Value, 2> point_args = {Value::integer(f.map_point.first),
                                                     Value::integer(f.map_point.second)};
            // Built ahead of the argument list because constructing the Point can itself fail, and
            // the error must leave before the filter is constructed.
            Object point = VINDLE_TRY(construct(activation, c.point, point_args));
            const auto& common = activation.strings().common();
            // Starting from wrap gives the string a value on every path, so the Wrap case has
            // nothing left to do.
            common::AvmString mode = common.str_wrap.as_string();
            switch (f.mode) {
                case render::DisplacementMapFilterMode::Clamp: mode = common.str_clamp.as_string(); break;
                case render::DisplacementMapFilterMode::Color: mode = common.str_color.as_string(); break;
                case render::DisplacementMapFilterMode::Ignore: mode = common.str_ignore.as_string(); break;
                case render::DisplacementMapFilterMode::Wrap: break;
            }
            // The map bitmap is passed as null, matching `to_displacement_map`, which sets none on
            // the filter.
            const std::array<Value, 9> args = {
                Value::null(),
                Value::object(point),
                Value::integer(f.component_x),
                Value::integer(f.component_y),
                Value::number(f.scale_x),
                Value::number(f.scale_y),
                Value::string(mode),
                color_word(f.color),
                alpha_value(f.color),
            };
            return construct(activation, c.displacement_map_filter, args);
        }
        case FilterKind::DropShadowFilter: {
            const auto& f = *filter.get<FilterKind::DropShadowFilter>();
            const std::array<Value, 11> args = {
                fixed16_value(f.distance),
                angle_value(f.angle),
                color_word(f.color),
                alpha_value(f.color),
                fixed16_value(f.blur_x),
                fixed16_value(f.blur_y),
                strength_value(f.strength),
                Value::integer(f.flags.num_passes()),
                Value::boolean(f.flags.intersects(swf::DropShadowFilterFlags::INNER_SHADOW)),
                Value::boolean(f.flags.intersects(swf::DropShadowFilterFlags::KNOCKOUT)),
                Value::boolean(!f.flags.intersects(swf::DropShadowFilterFlags::COMPOSITE_SOURCE)),
            };
            return construct(activation, c.drop_shadow_filter, args);
        }
        case FilterKind::GlowFilter: {
            const auto& f = *filter.get<FilterKind::GlowFilter>();
            // A glow has neither distance nor angle, so its list starts with the colour; the drop
            // shadow's list cannot be reused by cutting its end.
            const std::array<Value, 8> args = {
                color_word(f.color),
                alpha_value(f.color),
                fixed16_value(f.blur_x),
                fixed16_value(f.blur_y),
                strength_value(f.strength),
                Value::integer(f.flags.num_passes()),
                Value::boolean(f.flags.intersects(swf::GlowFilterFlags::INNER_GLOW)),
                Value::boolean(f.flags.intersects(swf::GlowFilterFlags::KNOCKOUT)),
            };
            return construct(activation, c.glow_filter, args);
        }
        case FilterKind::GradientBevelFilter:
            return gradient_filter_to_avm2(activation, *filter.get<FilterKind::GradientBevelFilter>(),
                                           c.gradient_bevel_filter);
        case FilterKind::GradientGlowFilter:
            return gradient_filter_to_avm2(activation, *filter.get<FilterKind::GradientGlowFilter>(),
                                           c.gradient_glow_filter);
        case FilterKind::ShaderFilter: {
            const auto& f = *filter.get<FilterKind::ShaderFilter>();
            const auto* wrapper = dynamic_cast<const ObjectWrapper*>(f.shader_object.get());
            // Only a wrapper made by this runtime can lead back to a script object. Any other
            // ShaderObject ends the program here, since no Shader could be handed to the
            // constructor.
            if (wrapper == nullptr) fatal("ShaderObject was not an ObjectWrapper");
            // Fetching the stashed root gives the very Shader that script had set, not a copy, so
            // changes to it and comparisons with it keep working.
            Object shader = Object::from_gc_object(activation.gc().fetch(wrapper->root()));
            const std::array<Value, 1> args = {shader ? Value::object(shader) : Value::null()};
            return construct(activation, c.shader_filter, args);
        }
    }
    // Every case above returns, so this is reached only when the kind's value matches none of
    // them.
    fatal("Unknown render filter kind");
}

}  // namespace vindle::avm2
