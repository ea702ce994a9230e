// The natives of flash.display.Graphics: fill and line styles, path commands,
// the shapes, paths and triangles given as vectors, Graphics data objects and
// copying a whole drawing. A Graphics object stands for a Shape or a Sprite;
// every native edits that display object's `Drawing`.
//
// Script values are read and converted (which can run script code: valueOf,
// toString) before the drawing is fetched, so no drawing is held while script
// code runs and a failing argument never changes the drawing.

#include "core/avm2/globals/flash/display/graphics.hpp"

#include <cmath>
#include <optional>
#include <span>
#include <string_view>
#include <vector>

#include "base/log.hpp"
#include "base/numeric.hpp"
#include "core/avm2/avm2.hpp"
#include "core/avm2/error.hpp"
#include "core/avm2/globals/flash/display/display_natives.hpp"
#include "core/avm2/globals/flash/geom/transform.hpp"
#include "core/avm2/globals/layout.gen.h"
#include "core/avm2/globals/natives.gen.h"
#include "core/avm2/globals/vindle_internal.hpp"
#include "core/avm2/object/array_object.hpp"
#include "core/avm2/object/bitmap_data_object.hpp"
#include "core/avm2/object/class_object.hpp"
#include "core/avm2/object/vector_object.hpp"
#include "core/avm2/system_classes.hpp"
#include "core/context.hpp"
#include "core/drawing/drawing.hpp"
#include "core/script/display_script_hooks.hpp"
#include "core/stub.hpp"

namespace vindle::avm2::globals::flash::display::graphics {

using render::DrawCommand;
using render::TwipsPoint;
using swf::Twips;

namespace {

// Script arguments become swf styles and twips points here, and these go as commands to the
// drawing behind the receiver. Drawing calls and Graphics data objects meet in shared helpers such
// as gradient_style, bitmap_fill and process_commands. A bitmap style travels as a PendingFill,
// because its id is an entry in the list of one particular drawing and can be settled only once
// that drawing is at hand. Rounded rectangles, circles and ellipses are one routine with different
// radii. A receiver without a drawing makes the edits do nothing.
constexpr std::string_view OWNER = "flash.display.Graphics";

double number_arg(std::span<const Value> args, size_t i) { return arg(args, i).as_f64(); }

// A conversion that fails is not passed on: the value becomes 0, which for a colour means black.
uint32_t uint_arg(Activation& activation, std::span<const Value> args, size_t i) {
    return arg(args, i).coerce_to_u32(activation).value_or(0);
}

bool bool_arg(std::span<const Value> args, size_t i) { return arg(args, i).coerce_to_boolean(); }

// Whether a String value is exactly `text` (null is the string "null", which
// none of the accepted values is).
bool text_is(const Value& v, std::string_view text) {
    // The comparison is exact and case-sensitive, and a value that is not a string matches
    // nothing.
    return v.is_string() && v.as_string().as_wstr() == wstr::WStr(text);
}

void encounter(Activation& activation, std::string_view member, std::optional<std::string> note) {
    vindle_internal::encounter_stub(
        activation, Stub::avm2_method(std::string(OWNER), std::string(member), std::move(note)));
}

// Null both for a value with no display object and for a display object that has no drawing, so
// callers must test it. Fetch it after conversions that can run script code instead of keeping it
// across them.
Drawing* drawing_of(const Value& receiver) {
    vindle::DisplayObject o = display_of(receiver);
    return o ? vindle::display_object::as_drawing(o) : nullptr;
}

// 16.16 fixed point of a single-precision term: times 65536 in single
// precision, truncated, saturated; NaN gives 0.
swf::Fixed16 fixed16(float f) { return swf::Fixed16(saturating_i32(static_cast<double>(f * 65536.0f))); }

// 8.8 fixed point of a ratio: times 256, truncated, saturated to 16 bits.
swf::Fixed8 fixed8(double v) { return swf::Fixed8(saturating_i16(v * 256.0)); }

// An alpha between 0 and 1 as a byte, in double precision.
uint8_t alpha_byte(double alpha) { return saturating_u8(alpha * 255.0); }

// A fill matrix from a script Matrix (null gives the identity).
Result<swf::Matrix> fill_matrix(Activation& activation, Object matrix) {
    // The identity is returned in 16.16 form, so bitmap_matrix can scale it like any other matrix.
    if (!matrix) return swf::Matrix::identity();
    const render::Matrix m = VINDLE_TRY(geom::transform::object_to_matrix(activation, matrix));
    // The four terms are converted to fixed point, 0.5 becoming 32768, while the translation is
    // copied as object_to_matrix gives it.
    return swf::Matrix{fixed16(m.a), fixed16(m.b), fixed16(m.c), fixed16(m.d), m.tx, m.ty};
}

// A bitmap-fill matrix: the fill matrix with its four terms times 20
// (saturated), so that bitmap pixels land on the drawing's twips.
Result<swf::Matrix> bitmap_matrix(Activation& activation, Object matrix) {
    swf::Matrix m = VINDLE_TRY(fill_matrix(activation, matrix));
    auto times20 = [](swf::Fixed16 f) {
        // The product is formed in 64 bits and then saturated, since a large term times 20 does
        // not fit 32. A term of 1.0 goes from 65536 to 1310720, so one bitmap pixel covers 20
        // twips. The translation is left out of this scaling.
        return swf::Fixed16(saturating_cast<int32_t>(static_cast<int64_t>(f.get()) * 20));
    };
    m.a = times20(m.a);
    m.b = times20(m.b);
    m.c = times20(m.c);
    m.d = times20(m.d);
    return m;
}

// The element values of an Array, holes as 0; copied so that no storage is
// borrowed while the values are converted.
std::vector<Value> array_values(Object array) {
    std::vector<Value> out;
    if (!array) return out;
    const auto* a = array.as<ArrayObjectData>();
    // An object that is not an Array gives an empty list, just as null does.
    // build_gradient_records tells the two apart by testing the object itself: a null list is
    // absent, an empty one leaves no records.
    if (a == nullptr) return out;
    auto storage = a->storage();
    out.reserve(storage->length());
    for (size_t i = 0; i < storage->length(); ++i) out.push_back(storage->get(i).value_or(Value::integer(0)));
    return out;
}

// The element values of a Vector as numbers.
std::vector<double> vector_numbers(Object vector) {
    std::vector<double> out;
    const auto* v = vector ? vector.as<VectorObjectData>() : nullptr;
    if (v == nullptr) return out;
    auto storage = v->storage();
    out.reserve(storage->length());
    for (const Value& e : storage->elements()) out.push_back(e.as_f64());
    return out;
}

// `f` over the elements of a Vector (none for any other object), read in
// place: `f` must run no script code, since the storage stays borrowed.
template <class F>
auto with_vector_elements(Object vector, F&& f) {
    const auto* v = vector ? vector.as<VectorObjectData>() : nullptr;
    // `f` is run with an empty span here, so it must cope with that and give the same return type
    // in both cases.
    if (v == nullptr) return f(std::span<const Value>());
    auto storage = v->storage();
    return f(storage->elements());
}

// Elements wrap to unsigned, so an index of -1 becomes 4294967295 and is caught by the upper-bound
// test in draw_triangles_internal.
std::vector<uint32_t> vector_codes(Object vector) {
    std::vector<uint32_t> out;
    const auto* v = vector ? vector.as<VectorObjectData>() : nullptr;
    if (v == nullptr) return out;
    auto storage = v->storage();
    out.reserve(storage->length());
    for (const Value& e : storage->elements()) out.push_back(wrapping_u32(e.as_f64()));
    return out;
}

// An unknown string gives none, and the callers differ in what they make of it: draw_path reports
// error 2008, while draw_graphics_data falls back to the even-odd rule.
std::optional<FillRule> winding_rule(const Value& winding) {
    if (text_is(winding, "evenOdd")) return FillRule::EvenOdd;
    if (text_is(winding, "nonZero")) return FillRule::NonZero;
    return std::nullopt;
}

// None for an unknown string. Both callers fail on it, draw_triangles with error 2004 and
// draw_graphics_data with error 2008.
std::optional<TriangleCulling> culling_of(const Value& culling) {
    if (text_is(culling, "none")) return TriangleCulling::None;
    if (text_is(culling, "positive")) return TriangleCulling::Positive;
    if (text_is(culling, "negative")) return TriangleCulling::Negative;
    return std::nullopt;
}

// Gradient spread, interpolation and fill style from already read values.
swf::FillStyle gradient_style(bool radial, std::vector<swf::GradientRecord> records, swf::Matrix matrix,
                              const Value& spread, const Value& interpolation, double focal) {
    swf::Gradient g;
    g.matrix = matrix;
    g.records = std::move(records);
    // Unknown spread and interpolation strings are not errors: they fall back to pad and to plain
    // RGB.
    g.spread = text_is(spread, "repeat")    ? swf::GradientSpread::Repeat
               : text_is(spread, "reflect") ? swf::GradientSpread::Reflect
                                            : swf::GradientSpread::Pad;
    g.interpolation = text_is(interpolation, "linearRGB") ? swf::GradientInterpolation::LinearRgb
                                                          : swf::GradientInterpolation::Rgb;
    // A linear gradient ignores the focal ratio. For a radial one, a ratio of exactly 0 gives the
    // plain radial style; 0.5 gives a focal style with a ratio of 128 in 8.8 form. NaN also takes
    // the focal branch.
    if (!radial) return swf::FillStyle::LinearGradient{std::move(g)};
    if (focal != 0.0 || std::isnan(focal)) return swf::FillStyle::FocalGradient{std::move(g), fixed8(focal)};
    return swf::FillStyle::RadialGradient{std::move(g)};
}

// The cap, join, scale and hinting part of a line style.
struct StrokeShape {
    uint16_t flags = swf::LineStyleFlag::NO_CLOSE;
    swf::Fixed8 miter_limit{};
};

uint16_t cap_bits(const Value& caps) {
    if (text_is(caps, "none")) return 0x140;
    if (text_is(caps, "square")) return 0x280;
    return 0;
}

// The join bits and miter limit of a joints string.
std::pair<uint16_t, swf::Fixed8> join_of(const Value& joints, double miter_limit) {
    // The miter limit matters just for miter joints, where 3.0 becomes 768 in 8.8 form; the others
    // carry a zero limit. A null or unknown string gives round joints.
    if (text_is(joints, "miter")) return {swf::LineStyleFlag::MITER, fixed8(miter_limit)};
    if (text_is(joints, "bevel")) return {swf::LineStyleFlag::BEVEL, swf::Fixed8()};
    return {swf::LineStyleFlag::ROUND, swf::Fixed8()};
}

// The flags name the axis that must not scale, while the strings name the one that may. So
// "vertical" sets NO_H_SCALE and "horizontal" sets NO_V_SCALE. Null or an unknown string gives 0,
// which restricts neither axis.
uint16_t scale_bits(const Value& scale_mode) {
    if (text_is(scale_mode, "none")) return swf::LineStyleFlag::NO_H_SCALE | swf::LineStyleFlag::NO_V_SCALE;
    if (text_is(scale_mode, "vertical")) return swf::LineStyleFlag::NO_H_SCALE;
    if (text_is(scale_mode, "horizontal")) return swf::LineStyleFlag::NO_V_SCALE;
    return 0;
}

// Whole pixels of 0 to 255, in twips.
Twips line_width(double thickness) {
    // Clamping comes before rounding: 300 becomes 255 and then 5100 twips, and 2.6 becomes 3 and
    // then 60. Widths under half a pixel round to 0. Both callers have dealt with NaN thickness
    // before they get here.
    const double clamped = std::isnan(thickness) ? thickness : std::clamp(thickness, 0.0, 255.0);
    return Twips(saturating_i32(std::nearbyint(clamped) * 20.0));
}

// A fill that may still need a bitmap-list entry of the drawing it goes to.
struct PendingFill {
    // For a bitmap fill this holds an id of 0 until resolve() puts in the real one; do not hand it
    // to a drawing before that.
    swf::FillStyle style;
    std::optional<render::BitmapInfo> bitmap;  // the style is a bitmap fill of this entry
};

// The style for `drawing`: a bitmap fill takes its entry now; none when the
// list is full.
std::optional<swf::FillStyle> resolve(Drawing& drawing, PendingFill fill) {
    // Fills that are not bitmaps pass through unchanged, so resolve() can be called for fills of
    // every kind.
    if (!fill.bitmap) return std::move(fill.style);
    auto id = drawing.bitmap_fill_entry(std::move(*fill.bitmap));
    if (!id) return std::nullopt;
    // The dereference relies on `bitmap` being set together with a bitmap style, as bitmap_fill
    // does. Code that fills in one must fill in the other.
    auto bitmap = *fill.style.get_if<swf::FillStyle::Bitmap>();
    bitmap.id = *id;
    return swf::FillStyle(bitmap);
}

// A bitmap fill of `bitmap`; none when it has no renderer bitmap.
std::optional<PendingFill> bitmap_fill(Activation& activation, Object bitmap, swf::Matrix matrix, bool repeat,
                                       bool smooth) {
    // There are three ways to get none: the object is not a BitmapData, it has no data, or no
    // renderer handle could be made. None of them is a script error.
    const auto* object = bitmap.as<BitmapDataObjectData>();
    if (object == nullptr) return std::nullopt;
    const vindle::bitmap::BitmapData data = object->bitmap_data();
    if (!data) return std::nullopt;
    render::RenderBackend* renderer = activation.context ? activation.context->renderer : nullptr;
    auto handle = data.bitmap_handle(renderer);
    if (!handle) return std::nullopt;
    // The id is 0 for now. The handle and the size go along so that the drawing can make its own
    // list entry later.
    return PendingFill{swf::FillStyle::Bitmap{0, matrix, smooth, repeat},
                       render::BitmapInfo{std::move(*handle), data.width(), data.height()}};
}

// Gradient arguments in the order of beginGradientFill.
Result<swf::FillStyle> gradient_args(Activation& activation, std::span<const Value> args) {
    const Value type = arg(args, 0);
    const bool linear = text_is(type, "linear");
    // The type is judged before the colours, so a call with both wrong reports error 2008 for the
    // type.
    if (!linear && !text_is(type, "radial")) return fail(make_error_2008(activation, "type"));
    Object colors = arg(args, 1).as_object();
    if (!colors) return fail(make_error_2007(activation, "colors"));
    // Reading the arrays and the matrix can run script code and can fail. Both are finished before
    // the style is built, and this function does not touch a drawing at all.
    auto records = VINDLE_TRY(
        build_gradient_records(activation, colors, arg(args, 2).as_object(), arg(args, 3).as_object()));
    const swf::Matrix matrix = VINDLE_TRY(fill_matrix(activation, arg(args, 4).as_object()));
    return gradient_style(!linear, std::move(records), matrix, arg(args, 5), arg(args, 6),
                          number_arg(args, 7));
}

// Bitmap arguments in the order of beginBitmapFill; none without a renderer
// bitmap.
Result<std::optional<PendingFill>> bitmap_args(Activation& activation, std::span<const Value> args) {
    Object bitmap = arg(args, 0).as_object();
    if (!bitmap) return fail(make_error_2007(activation, "bitmap"));
    const swf::Matrix matrix = VINDLE_TRY(bitmap_matrix(activation, arg(args, 1).as_object()));
    // An omitted repeat argument means true, so its presence is tested first; the value of a
    // missing argument is not used.
    const bool repeat = args.size() > 2 ? bool_arg(args, 2) : true;
    return bitmap_fill(activation, bitmap, matrix, repeat, bool_arg(args, 3));
}

void draw(const Value& receiver, const DrawCommand& command) {
    if (Drawing* d = drawing_of(receiver)) d->draw_command(command);
}

TwipsPoint point(double x, double y) { return TwipsPoint{pixels_to_twips(x), pixels_to_twips(y)}; }

// ---- Graphics data objects ----

namespace lsolid = layout::flash::display::graphics_solid_fill;
namespace lgradient = layout::flash::display::graphics_gradient_fill;
namespace lbitmap = layout::flash::display::graphics_bitmap_fill;
namespace lpath = layout::flash::display::graphics_path;
namespace ltriangles = layout::flash::display::graphics_triangle_path;
namespace lstroke = layout::flash::display::graphics_stroke;

// The class must match exactly. An instance of a subclass does not count and ends up in the
// callers' fallback branch.
bool is_class(Object o, gc::Gc<ClassData> cls) { return o && cls && o.instance_class() == cls; }

std::string class_debug(Object o) {
    const gc::Gc<ClassData> cls = o.instance_class();
    return cls ? debug_string(*cls) : std::string("Object");
}

PendingFill solid_object(Activation& activation, Object o) {
    // Conversions that fail do not stop the fill: alpha falls back to fully opaque and the colour
    // to black. This is why the function returns a plain PendingFill, unlike its gradient and
    // bitmap counterparts.
    const auto alpha = o.get_slot(lsolid::alpha.index()).coerce_to_number(activation);
    const uint8_t a = alpha ? alpha_byte(*alpha) : 255;
    const uint32_t rgb = o.get_slot(lsolid::color.index()).coerce_to_u32(activation).value_or(0);
    return PendingFill{swf::Color::from_rgb(rgb & 0xFFFFFF, a), std::nullopt};
}

Result<PendingFill> gradient_object(Activation& activation, Object o) {
    Object colors = o.get_slot(lgradient::colors.index()).as_object();
    if (!colors) return fail(make_error_2007(activation, "colors"));
    const Value type =
        Value::string(VINDLE_TRY(o.get_slot(lgradient::_type.index()).coerce_to_string(activation)));
    const bool linear = text_is(type, "linear");
    if (!linear && !text_is(type, "radial")) return fail(make_error_2008(activation, "type"));
    // Something other than an Array is turned into null, so build_gradient_records treats alphas
    // or ratios of the wrong kind as absent and uses its defaults. Passed on as they are, they
    // would count as empty lists and remove every record.
    auto array_or_none = [](const Value& v) {
        Object a = v.as_object();
        return a && a.as<ArrayObjectData>() ? a : Object();
    };
    auto records = VINDLE_TRY(build_gradient_records(activation, array_or_none(Value::object(colors)),
                                                     array_or_none(o.get_slot(lgradient::alphas.index())),
                                                     array_or_none(o.get_slot(lgradient::ratios.index()))));
    const swf::Matrix matrix =
        VINDLE_TRY(fill_matrix(activation, o.get_slot(lgradient::matrix.index()).as_object()));
    const Value spread =
        Value::string(VINDLE_TRY(o.get_slot(lgradient::_spread_method.index()).coerce_to_string(activation)));
    const Value interpolation = Value::string(
        VINDLE_TRY(o.get_slot(lgradient::_interpolation_method.index()).coerce_to_string(activation)));
    const double focal =
        VINDLE_TRY(o.get_slot(lgradient::focal_point_ratio.index()).coerce_to_number(activation));
    // By now every slot has been converted, and the first failing conversion has already returned
    // its error, so no half-read gradient gets out.
    return PendingFill{gradient_style(!linear, std::move(records), matrix, spread, interpolation, focal),
                       std::nullopt};
}

// None when the bitmap has no renderer bitmap.
Result<std::optional<PendingFill>> bitmap_object(Activation& activation, Object o) {
    Object bitmap = o.get_slot(lbitmap::bitmap_data.index()).as_object();
    if (!bitmap) return fail(make_error_2007(activation, "bitmap"));
    const swf::Matrix matrix =
        VINDLE_TRY(bitmap_matrix(activation, o.get_slot(lbitmap::matrix.index()).as_object()));
    const bool repeat = o.get_slot(lbitmap::repeat.index()).coerce_to_boolean();
    const bool smooth = o.get_slot(lbitmap::smooth.index()).coerce_to_boolean();
    return bitmap_fill(activation, bitmap, matrix, repeat, smooth);
}

void warn_shader(Object o) {
    logger("vindle_core::avm2")->warn("Graphics shader fill unimplemented {}", class_debug(o));
}

// The fill of a stroke object: none for an end fill, a shader fill or an
// object of any other class.
Result<std::optional<PendingFill>> igraphics_fill(Activation& activation, Object o) {
    const SystemClassDefs& defs = activation.avm2().class_defs();
    // Two kinds of failure are kept apart: an error in the Result ends the whole call, while an
    // empty optional means no usable fill, which stroke_object replaces with black.
    if (is_class(o, defs.graphics_bitmap_fill)) return bitmap_object(activation, o);
    if (is_class(o, defs.graphics_gradient_fill))
        return std::optional<PendingFill>(VINDLE_TRY(gradient_object(activation, o)));
    if (is_class(o, defs.graphics_solid_fill)) return std::optional<PendingFill>(solid_object(activation, o));
    if (is_class(o, defs.graphics_end_fill)) return std::optional<PendingFill>();
    if (is_class(o, defs.graphics_shader_fill)) {
        warn_shader(o);
        return std::optional<PendingFill>();
    }
    logger("vindle_core::avm2")->warn("Unknown graphics fill class {}", class_debug(o));
    return std::optional<PendingFill>();
}

// A bitmap here goes with a bitmap fill inside the line style whose id is still open.
// draw_graphics_data settles it once it has the drawing.
struct PendingStroke {
    std::optional<swf::LineStyle> style;  // none removes the line style
    std::optional<render::BitmapInfo> bitmap;
};

Result<PendingStroke> stroke_object(Activation& activation, Object o) {
    const double thickness = VINDLE_TRY(o.get_slot(lstroke::thickness.index()).coerce_to_number(activation));
    // A NaN thickness returns an empty stroke, and draw_graphics_data then removes the current
    // line style, as line_style does for the same value.
    if (std::isnan(thickness)) return PendingStroke{};
    // A failing caps or joints conversion is tolerated and gives the default form. Failures for
    // thickness, miter limit and scale mode are passed on as errors.
    const auto caps = o.get_slot(lstroke::_caps.index()).coerce_to_string(activation);
    const uint16_t caps_bits = caps ? cap_bits(Value::string(*caps)) : 0;
    std::optional<PendingFill> fill;
    if (Object f = o.get_slot(lstroke::fill.index()).as_object())
        fill = VINDLE_TRY(igraphics_fill(activation, f));
    const auto joints = o.get_slot(lstroke::_joints.index()).coerce_to_string(activation);
    const double miter = VINDLE_TRY(o.get_slot(lstroke::miter_limit.index()).coerce_to_number(activation));
    const bool hinting = o.get_slot(lstroke::pixel_hinting.index()).coerce_to_boolean();
    const Value scale =
        Value::string(VINDLE_TRY(o.get_slot(lstroke::_scale_mode.index()).coerce_to_string(activation)));
    auto [join_bits, miter_limit] = join_of(joints ? Value::string(*joints) : Value::null(), miter);
    swf::LineStyle style;
    style.width = line_width(thickness);
    uint16_t flags = join_bits | caps_bits | scale_bits(scale) | swf::LineStyleFlag::NO_CLOSE;
    if (hinting) flags |= swf::LineStyleFlag::PIXEL_HINTING;
    PendingStroke out;
    if (fill) {
        // A plain colour sits in fill_style without the flag; gradients and bitmaps need HAS_FILL
        // set as well. The two must stay in step when the fill is replaced later.
        if (fill->style.color() == nullptr) flags |= swf::LineStyleFlag::HAS_FILL;
        style.fill_style = fill->style;
        out.bitmap = fill->bitmap;
    } else {
        // A stroke whose fill is missing or cannot be used is drawn in black and is not dropped.
        style.fill_style = swf::Color::black();
    }
    style.flags.bits = flags;
    style.miter_limit = miter_limit;
    out.style = std::move(style);
    return out;
}

}  // namespace

Twips pixels_to_twips(double pixels) {
    // Rounding goes to the nearest twip, and in the default rounding mode a tie goes to the even
    // one: 0.125 pixels is 2.5 twips and becomes 2, while 0.375 is 7.5 and becomes 8. Values
    // beyond 32 bits are saturated.
    const double v = std::nearbyint(pixels * 20.0);
    return Twips(saturating_i32(v));
}

Result<std::vector<swf::GradientRecord>> build_gradient_records(Activation& activation, Object colors,
                                                                Object alphas, Object ratios) {
    // The lists are copied out before the first element is converted, because a conversion can run
    // script code that changes the arrays.
    const std::vector<Value> colour_values = array_values(colors);
    const std::vector<Value> alpha_values = array_values(alphas);
    const std::vector<Value> ratio_values = array_values(ratios);
    // The shortest list that is present sets the number of records: 3 colours with 2 alphas give 2
    // records. A null list has no say in this.
    size_t n = colour_values.size();
    if (alphas) n = std::min(n, alpha_values.size());
    if (ratios) n = std::min(n, ratio_values.size());
    std::vector<swf::GradientRecord> out;
    out.reserve(n);
    for (size_t i = 0; i < n; ++i) {
        const uint32_t rgb = VINDLE_TRY(colour_values[i].coerce_to_u32(activation));
        uint8_t alpha = 255;
        if (alphas) {
            const double a = VINDLE_TRY(alpha_values[i].coerce_to_number(activation));
            // The product is formed in single precision, unlike alpha_byte, which works in double.
            // The two can differ in the last step, so one should not be swapped for the other.
            alpha = saturating_u8(static_cast<double>(static_cast<float>(a) * 255.0f));
        }
        uint8_t ratio = 0;
        if (ratios) {
            const uint32_t r = VINDLE_TRY(ratio_values[i].coerce_to_u32(activation));
            // Ratios above 255 are held at 255. A negative one wraps to a large unsigned number
            // first and so ends at 255 as well, not at 0.
            ratio = static_cast<uint8_t>(std::min<uint32_t>(r, 255));
        } else if (n > 1) {
            // Without ratios the colours are spread evenly: 3 of them get 0, 127 and 255. The test
            // for n > 1 avoids dividing by zero, and a single colour keeps ratio 0.
            ratio = static_cast<uint8_t>(i * 255 / (n - 1));
        }
        out.push_back(swf::GradientRecord{ratio, swf::Color::from_rgb(rgb & 0xFFFFFF, alpha)});
    }
    return out;
}

Result<void> process_commands(Activation& activation, Drawing& drawing, Object commands, Object data,
                              FillRule rule) {
    // The codes and coordinates are read from the vectors as the walk goes
    // (converting a Number or int element runs no script code).
    enum class Outcome { Drawn, NoCommands, OddData };
    // The result is handed out as a plain code and not as an error, so both borrowed storages are
    // released before make_error_2004 runs.
    const Outcome outcome = with_vector_elements(commands, [&](std::span<const Value> codes) {
        // Tested before the data length, so an empty command list succeeds even when the data has
        // an odd count.
        if (codes.empty()) return Outcome::NoCommands;
        return with_vector_elements(data, [&](std::span<const Value> numbers) {
            if (numbers.size() % 2 != 0) return Outcome::OddData;
            // The current fill is started again with the same style so that the path gets its own
            // winding rule. The matching call after the loop starts it once more without one,
            // which keeps the rule from reaching later drawing.
            drawing.new_fill(drawing.current_fill_style(), rule);
            size_t cursor = 0;
            auto read_point = [&]() -> std::optional<TwipsPoint> {
                // Too few numbers gives none and leaves the cursor alone. The walk then ends
                // without an error, and what was drawn up to that point stays.
                if (cursor + 1 >= numbers.size()) return std::nullopt;
                const TwipsPoint p = point(numbers[cursor].as_f64(), numbers[cursor + 1].as_f64());
                cursor += 2;
                return p;
            };
            for (const Value& element : codes) {
                const uint32_t code = wrapping_u32(element.as_f64());
                // An unknown code ends the path, while code 0 is skipped and uses up no
                // coordinates.
                if (code > 6) break;
                if (code == 0) continue;
                // Codes 4 and 5 have an extra pair in front of their point. With the data 0, 0,
                // 10, 20, code 4 skips the zeros and moves to (10, 20).
                if (code == 4 || code == 5) cursor += 2;
                auto a = read_point();
                if (!a) break;
                if (code == 1 || code == 4) {
                    drawing.draw_command(render::MoveTo{*a});
                } else if (code == 2 || code == 5) {
                    drawing.draw_command(render::LineTo{*a});
                } else if (code == 3) {
                    // A curve is issued when its points are complete. For codes 1, 2, 3 with 6
                    // numbers, the curve gets its control point but no end point, so the path
                    // stops after the line.
                    auto b = read_point();
                    if (!b) break;
                    drawing.draw_command(render::QuadraticCurveTo{*a, *b});
                } else {
                    // Code 6 is the one left at this point: two control points and an end point, 6
                    // numbers in total.
                    auto b = read_point();
                    if (!b) break;
                    auto c = read_point();
                    if (!c) break;
                    drawing.draw_command(render::CubicCurveTo{*a, *b, *c});
                }
            }
            drawing.new_fill(drawing.current_fill_style());
            return Outcome::Drawn;
        });
    });
    // The error is made once no storage is borrowed.
    if (outcome == Outcome::OddData) return fail(make_error_2004(activation, 1));
    return {};
}

Result<void> draw_triangles_internal(Activation& activation, Drawing& drawing, Object vertices,
                                     Object indices, TriangleCulling culling) {
    const std::vector<double> numbers = vector_numbers(vertices);
    if (numbers.size() % 2 != 0) return fail(make_error_2004(activation, 1));
    // With no vertices the call succeeds before the indices are looked at, so a bad index list is
    // not reported in that case.
    if (numbers.size() < 2) return {};
    std::vector<TwipsPoint> points;
    points.reserve(numbers.size() / 2);
    for (size_t i = 0; i + 1 < numbers.size(); i += 2) points.push_back(point(numbers[i], numbers[i + 1]));
    std::vector<std::array<size_t, 3>> triangles;
    if (indices) {
        const std::vector<uint32_t> list = vector_codes(indices);
        if (list.size() % 3 != 0) return fail(make_error_2004(activation, 1));
        for (size_t i = 0; i < list.size(); i += 3) {
            // An index past the last point ends the list quietly. The triangles before it are
            // still drawn, and those after it are dropped even if they are valid.
            if (list[i] >= points.size() || list[i + 1] >= points.size() || list[i + 2] >= points.size())
                break;
            triangles.push_back({list[i], list[i + 1], list[i + 2]});
        }
    } else {
        // Without indices, consecutive points form the triangles, so 12 numbers give 6 points and
        // 2 triangles, while 8 numbers give 4 points and an error.
        if (points.size() % 3 != 0) return fail(make_error_2004(activation, 1));
        for (size_t i = 0; i < points.size(); i += 3) triangles.push_back({i, i + 1, i + 2});
    }
    for (const auto& t : triangles) {
        const TwipsPoint p0 = points[t[0]], p1 = points[t[1]], p2 = points[t[2]];
        // The sign of this cross product tells the direction in which the points run. For (0,0),
        // (200,0), (0,200) it is 200 * 200 - 0 = 40000. Coordinates are widened to 64 bits before
        // subtracting, so the differences cannot overflow.
        const int64_t c = (int64_t{p1.x.get()} - p0.x.get()) * (int64_t{p2.y.get()} - p0.y.get()) -
                          (int64_t{p2.x.get()} - p0.x.get()) * (int64_t{p1.y.get()} - p0.y.get());
        // The mode names the direction that is left out: Positive keeps triangles with c < 0, and
        // Negative those with c > 0. A triangle without area has c = 0 and is skipped by both, yet
        // drawn when culling is None.
        if (culling == TriangleCulling::Positive && !(c < 0)) continue;
        if (culling == TriangleCulling::Negative && !(c > 0)) continue;
        // Each triangle is an outline of its own, closed by a line back to its first point, and
        // uses whatever fill and line style the drawing has at the time.
        drawing.draw_command(render::MoveTo{p0});
        drawing.draw_command(render::LineTo{p1});
        drawing.draw_command(render::LineTo{p2});
        drawing.draw_command(render::LineTo{p0});
    }
    return {};
}

// The outline is eight quadratic curves, two for each corner, joined by four straight edges. A
// corner is described by its centre and two radii, and points on it are given as multiples of
// these radii, so the same list of commands serves every size and ellipse.
void draw_round_rect_internal(Drawing& drawing, double x, double y, double w, double h, CornerRadii corners) {
    constexpr double S = 0.7071067811865476;
    constexpr double T = 0.4142135623730951;
    constexpr double T2 = 0.41421356237309503;
    constexpr double Z = 6.123233995736766e-17;
    // NaN needs its own branches because std::min gives a result that depends on the argument
    // order. A NaN radius takes the largest value possible, and a NaN limit leaves the radius
    // alone.
    auto limit = [](double r, double most) {
        if (std::isnan(r)) return most;
        if (std::isnan(most)) return r;
        return std::min(r, most);
    };
    struct Corner {
        double cx, cy, rx, ry;
        // Factors of (1, 0) mean the rightmost point of the corner's ellipse and (0, 1) the
        // lowest, as y grows downwards. The sum is made in pixels and rounded to twips once.
        TwipsPoint at(double kx, double ky) const { return point(cx + rx * kx, cy + ry * ky); }
    };
    auto corner = [&](std::pair<double, double> r, bool right, bool bottom) {
        // A radius is held to half the side, so two corners on one side cannot overlap: for a
        // width of 100, a radius of 80 becomes 50.
        const double rx = limit(r.first, w * 0.5);
        const double ry = limit(r.second, h * 0.5);
        // The centre lies one radius inside the edges. With x = 10, a width of 100 and a radius of
        // 20, the left centres are at 30 and the right ones at 90.
        return Corner{right ? (x + w) - rx : x + rx, bottom ? (y + h) - ry : y + ry, rx, ry};
    };
    const Corner tl = corner(corners.top_left, false, false);
    const Corner tr = corner(corners.top_right, true, false);
    const Corner bl = corner(corners.bottom_left, false, true);
    const Corner br = corner(corners.bottom_right, true, true);
    // The path begins in the middle of the bottom right corner and runs along the bottom, up the
    // left side, along the top and down the right side. The last curve ends at this same stored
    // point, so the outline closes exactly.
    const TwipsPoint start = br.at(S, S);
    drawing.draw_command(render::MoveTo{start});
    drawing.draw_command(render::QuadraticCurveTo{br.at(T, 1), br.at(Z, 1)});
    drawing.draw_command(render::LineTo{bl.at(Z, 1)});
    drawing.draw_command(render::QuadraticCurveTo{bl.at(-T, 1), bl.at(-S, S)});
    drawing.draw_command(render::QuadraticCurveTo{bl.at(-1, T2), bl.at(-1, 0)});
    drawing.draw_command(render::LineTo{tl.at(-1, -0.0)});
    drawing.draw_command(render::QuadraticCurveTo{tl.at(-1, -T2), tl.at(-S, -S)});
    drawing.draw_command(render::QuadraticCurveTo{tl.at(-T, -1), tl.at(-Z, -1)});
    drawing.draw_command(render::LineTo{tr.at(Z, -1)});
    drawing.draw_command(render::QuadraticCurveTo{tr.at(T, -1), tr.at(S, -S)});
    drawing.draw_command(render::QuadraticCurveTo{tr.at(1, -T2), tr.at(1, -0.0)});
    drawing.draw_command(render::LineTo{br.at(1, 0)});
    drawing.draw_command(render::QuadraticCurveTo{br.at(1, T2), start});
}

// ---- natives ----

Result<Value> begin_fill(Activation& activation, Value receiver, std::span<const Value> args) {
    const uint32_t rgb = uint_arg(activation, args, 0);
    // An omitted alpha means opaque, so it must be told apart from an argument that was passed.
    const double alpha = args.size() > 1 ? number_arg(args, 1) : 1.0;
    if (Drawing* d = drawing_of(receiver))
        d->new_fill(swf::FillStyle(swf::Color::from_rgb(rgb & 0xFFFFFF, alpha_byte(alpha))));
    return Value::undefined();
}

Result<Value> begin_gradient_fill(Activation& activation, Value receiver, std::span<const Value> args) {
    // The style is complete before the drawing is fetched, so a failing argument leaves the
    // current fill in place.
    swf::FillStyle style = VINDLE_TRY(gradient_args(activation, args));
    if (Drawing* d = drawing_of(receiver)) d->new_fill(std::move(style));
    return Value::undefined();
}

Result<Value> begin_bitmap_fill(Activation& activation, Value receiver, std::span<const Value> args) {
    auto fill = VINDLE_TRY(bitmap_args(activation, args));
    // A bitmap without a renderer bitmap leaves the current fill running.
    if (!fill) return Value::undefined();
    Drawing* d = drawing_of(receiver);
    if (d == nullptr) return Value::undefined();
    // When the drawing's bitmap list is full, resolve() gives none, and passing that on ends the
    // current fill.
    d->new_fill(resolve(*d, std::move(*fill)));
    return Value::undefined();
}

Result<Value> end_fill(Activation&, Value receiver, std::span<const Value>) {
    if (Drawing* d = drawing_of(receiver)) d->new_fill(std::nullopt);
    return Value::undefined();
}

Result<Value> line_style(Activation& activation, Value receiver, std::span<const Value> args) {
    // Calling without arguments is the same as a NaN thickness: both remove the line style. A
    // thickness of 0 is different and sets a style of width 0.
    const double thickness = args.empty() ? NAN : number_arg(args, 0);
    if (std::isnan(thickness)) {
        if (Drawing* d = drawing_of(receiver)) d->set_line_style(std::nullopt);
        return Value::undefined();
    }
    const uint32_t rgb = uint_arg(activation, args, 1);
    const double alpha = args.size() > 2 ? number_arg(args, 2) : 1.0;
    const bool hinting = bool_arg(args, 3);
    const Value scale = args.size() > 4 ? args[4] : Value::null();
    const double miter = args.size() > 7 ? number_arg(args, 7) : 3.0;
    auto [join_bits, miter_limit] = join_of(arg(args, 6), miter);
    swf::LineStyle style;
    style.width = line_width(thickness);
    style.fill_style = swf::Color::from_rgb(rgb & 0xFFFFFF, alpha_byte(alpha));
    // The three groups of bits are combined with NO_CLOSE, which is set on every line made here.
    // There is no HAS_FILL, since this style carries a plain colour.
    uint16_t flags = join_bits | cap_bits(arg(args, 5)) | scale_bits(scale) | swf::LineStyleFlag::NO_CLOSE;
    if (hinting) flags |= swf::LineStyleFlag::PIXEL_HINTING;
    style.flags.bits = flags;
    style.miter_limit = miter_limit;
    if (Drawing* d = drawing_of(receiver)) d->set_line_style(std::move(style));
    return Value::undefined();
}

Result<Value> line_gradient_style(Activation& activation, Value receiver, std::span<const Value> args) {
    swf::FillStyle style = VINDLE_TRY(gradient_args(activation, args));
    // Just the fill is handed over; width, caps and joints are not part of this call.
    if (Drawing* d = drawing_of(receiver)) d->set_line_fill_style(std::move(style));
    return Value::undefined();
}

Result<Value> line_bitmap_style(Activation& activation, Value receiver, std::span<const Value> args) {
    auto fill = VINDLE_TRY(bitmap_args(activation, args));
    if (!fill) return Value::undefined();
    Drawing* d = drawing_of(receiver);
    if (d == nullptr) return Value::undefined();
    // When no list entry can be had the call changes nothing, whereas begin_bitmap_fill ends the
    // fill in the same situation.
    if (auto style = resolve(*d, std::move(*fill))) d->set_line_fill_style(std::move(*style));
    return Value::undefined();
}

Result<Value> move_to(Activation&, Value receiver, std::span<const Value> args) {
    draw(receiver, render::MoveTo{point(number_arg(args, 0), number_arg(args, 1))});
    return Value::undefined();
}

Result<Value> line_to(Activation&, Value receiver, std::span<const Value> args) {
    draw(receiver, render::LineTo{point(number_arg(args, 0), number_arg(args, 1))});
    return Value::undefined();
}

Result<Value> curve_to(Activation&, Value receiver, std::span<const Value> args) {
    // The control point comes first in the arguments and the end point second.
    draw(receiver, render::QuadraticCurveTo{point(number_arg(args, 0), number_arg(args, 1)),
                                            point(number_arg(args, 2), number_arg(args, 3))});
    return Value::undefined();
}

Result<Value> cubic_curve_to(Activation&, Value receiver, std::span<const Value> args) {
    draw(receiver, render::CubicCurveTo{point(number_arg(args, 0), number_arg(args, 1)),
                                        point(number_arg(args, 2), number_arg(args, 3)),
                                        point(number_arg(args, 4), number_arg(args, 5))});
    return Value::undefined();
}

Result<Value> clear(Activation&, Value receiver, std::span<const Value>) {
    if (Drawing* d = drawing_of(receiver)) d->clear();
    return Value::undefined();
}

Result<Value> copy_from(Activation& activation, Value receiver, std::span<const Value> args) {
    const Value source = arg(args, 0);
    if (!source.is_object()) return fail(make_error_2007(activation, "sourceGraphics"));
    Drawing* from = drawing_of(source);
    Drawing* to = drawing_of(receiver);
    // Copying a drawing onto itself returns early, as there is nothing to do. A source or receiver
    // without a drawing is ignored without an error; just a source that is no object fails.
    if (from == nullptr || to == nullptr || from == to) return Value::undefined();
    *to = from->clone();
    return Value::undefined();
}

Result<Value> draw_rect(Activation&, Value receiver, std::span<const Value> args) {
    Drawing* d = drawing_of(receiver);
    if (d == nullptr) return Value::undefined();
    const double x = number_arg(args, 0), y = number_arg(args, 1);
    const double w = number_arg(args, 2), h = number_arg(args, 3);
    const TwipsPoint start = point(x, y);
    d->draw_command(render::MoveTo{start});
    // Edges are added up in pixels and rounded afterwards, so the rounding errors do not add up: x
    // = 0.375 and w = 0.375 give 0.75 and 15 twips, where two separately rounded values would give
    // 8 + 8 = 16.
    d->draw_command(render::LineTo{point(x + w, y)});
    d->draw_command(render::LineTo{point(x + w, y + h)});
    d->draw_command(render::LineTo{point(x, y + h)});
    // The stored start point is used again, so the outline closes on the same twip.
    d->draw_command(render::LineTo{start});
    return Value::undefined();
}

Result<Value> draw_round_rect(Activation&, Value receiver, std::span<const Value> args) {
    Drawing* d = drawing_of(receiver);
    if (d == nullptr) return Value::undefined();
    const double ew = number_arg(args, 4);
    const double eh = args.size() > 5 ? number_arg(args, 5) : NAN;
    // The arguments are the full width and height of the corner ellipse, so they are halved: 20
    // gives a radius of 10. A height that is missing or NaN takes the width.
    const std::pair<double, double> r{ew * 0.5, (std::isnan(eh) ? ew : eh) * 0.5};
    draw_round_rect_internal(*d, number_arg(args, 0), number_arg(args, 1), number_arg(args, 2),
                             number_arg(args, 3), CornerRadii{r, r, r, r});
    return Value::undefined();
}

Result<Value> draw_round_rect_complex(Activation&, Value receiver, std::span<const Value> args) {
    Drawing* d = drawing_of(receiver);
    if (d == nullptr) return Value::undefined();
    // These arguments are radii already and are not halved as in draw_round_rect. Each one serves
    // both directions, so the corners are circular.
    auto r = [&](size_t i) { return std::pair<double, double>{number_arg(args, i), number_arg(args, i)}; };
    draw_round_rect_internal(*d, number_arg(args, 0), number_arg(args, 1), number_arg(args, 2),
                             number_arg(args, 3), CornerRadii{r(4), r(5), r(6), r(7)});
    return Value::undefined();
}

Result<Value> draw_circle(Activation&, Value receiver, std::span<const Value> args) {
    Drawing* d = drawing_of(receiver);
    if (d == nullptr) return Value::undefined();
    const double x = number_arg(args, 0), y = number_arg(args, 1), radius = number_arg(args, 2);
    const std::pair<double, double> r{radius, radius};
    // A circle is a square with fully rounded corners. Centre 50 and radius 10 give a square from
    // 40 with side 20, whose half side equals the radius, so the straight edges shrink to nothing.
    draw_round_rect_internal(*d, x - radius, y - radius, radius + radius, radius + radius,
                             CornerRadii{r, r, r, r});
    return Value::undefined();
}

Result<Value> draw_ellipse(Activation&, Value receiver, std::span<const Value> args) {
    Drawing* d = drawing_of(receiver);
    if (d == nullptr) return Value::undefined();
    const double w = number_arg(args, 2), h = number_arg(args, 3);
    // As with the circle, the radii are half the sides. The position is the top left of the
    // enclosing box and not the centre.
    const std::pair<double, double> r{w * 0.5, h * 0.5};
    draw_round_rect_internal(*d, number_arg(args, 0), number_arg(args, 1), w, h, CornerRadii{r, r, r, r});
    return Value::undefined();
}

Result<Value> draw_path(Activation& activation, Value receiver, std::span<const Value> args) {
    Drawing* d = drawing_of(receiver);
    Object commands = arg(args, 0).as_object();
    if (!commands) return fail(make_error_2007(activation, "commands"));
    Object data = arg(args, 1).as_object();
    if (!data) return fail(make_error_2007(activation, "data"));
    // An omitted winding means even-odd, but a string that is passed and not recognised is an
    // error.
    const auto rule = args.size() > 2 ? winding_rule(args[2]) : std::optional<FillRule>(FillRule::EvenOdd);
    if (!rule) return fail(make_error_2008(activation, "winding"));
    encounter(activation, "drawPath", "fill behavior");
    // The drawing is tested last, so wrong arguments are reported even when the receiver has
    // nothing to draw on. draw_triangles tests it first and stays silent in that case.
    if (d == nullptr) return Value::undefined();
    VINDLE_TRY_VOID(process_commands(activation, *d, commands, data, *rule));
    return Value::undefined();
}

Result<Value> draw_triangles(Activation& activation, Value receiver, std::span<const Value> args) {
    Drawing* d = drawing_of(receiver);
    if (d == nullptr) return Value::undefined();
    Object vertices = arg(args, 0).as_object();
    if (!vertices) return fail(make_error_2007(activation, "vertices"));
    Object indices = arg(args, 1).as_object();
    const bool has_uvt = arg(args, 2).is_object();
    auto culling =
        args.size() > 3 ? culling_of(args[3]) : std::optional<TriangleCulling>(TriangleCulling::None);
    if (!culling) return fail(make_error_2004(activation, 1));
    encounter(activation, "drawTriangles", "winding behavior");
    if (has_uvt) encounter(activation, "drawTriangles", "with uvt data");
    VINDLE_TRY_VOID(draw_triangles_internal(activation, *d, vertices, indices, *culling));
    return Value::undefined();
}

// The elements are converted and applied one by one, so an error in the third leaves the effects
// of the first two in the drawing.
Result<Value> draw_graphics_data(Activation& activation, Value receiver, std::span<const Value> args) {
    Object list = arg(args, 0).as_object();
    if (!list) return fail(make_error_2007(activation, "graphicsData"));
    if (drawing_of(receiver) == nullptr) return Value::undefined();
    std::vector<Value> elements;
    if (const auto* v = list.as<VectorObjectData>()) {
        auto storage = v->storage();
        // The elements are copied because converting them can run script code, which might change
        // the vector while it is being read. A list that is not a Vector leaves the copy empty,
        // and nothing is drawn.
        elements.assign(storage->elements().begin(), storage->elements().end());
    }
    const SystemClassDefs& defs = activation.avm2().class_defs();
    for (const Value& element : elements) {
        Object o = element.as_object();
        if (!o) continue;
        // Each element is converted first; the drawing is fetched again for
        // every change, after any script code the conversion ran.
        if (is_class(o, defs.graphics_solid_fill)) {
            PendingFill fill = solid_object(activation, o);
            if (Drawing* d = drawing_of(receiver)) d->new_fill(std::move(fill.style));
        } else if (is_class(o, defs.graphics_gradient_fill)) {
            PendingFill fill = VINDLE_TRY(gradient_object(activation, o));
            if (Drawing* d = drawing_of(receiver)) d->new_fill(std::move(fill.style));
        } else if (is_class(o, defs.graphics_bitmap_fill)) {
            // Without a usable bitmap, or with a full list, the current fill is ended.
            // begin_bitmap_fill differs in the first case, where it keeps the old fill.
            auto fill = VINDLE_TRY(bitmap_object(activation, o));
            if (Drawing* d = drawing_of(receiver))
                d->new_fill(fill ? resolve(*d, std::move(*fill)) : std::nullopt);
        } else if (is_class(o, defs.graphics_end_fill)) {
            if (Drawing* d = drawing_of(receiver)) d->new_fill(std::nullopt);
        } else if (is_class(o, defs.graphics_shader_fill)) {
            warn_shader(o);
            // The shader itself is not drawn, but the fill before it is ended, so the shapes that
            // follow do not take on the previous style.
            if (Drawing* d = drawing_of(receiver)) d->new_fill(std::nullopt);
        } else if (is_class(o, defs.graphics_path)) {
            Object commands = o.get_slot(lpath::commands.index()).as_object();
            Object data = o.get_slot(lpath::data.index()).as_object();
            // A path without commands or data is passed over without an error, unlike the same
            // arguments in draw_path.
            if (!commands || !data) continue;
            const auto rule = winding_rule(o.get_slot(lpath::_winding.index()));
            if (Drawing* d = drawing_of(receiver))
                VINDLE_TRY_VOID(
                    process_commands(activation, *d, commands, data, rule.value_or(FillRule::EvenOdd)));
        } else if (is_class(o, defs.graphics_triangle_path)) {
            auto culling = culling_of(o.get_slot(ltriangles::_culling.index()));
            // The culling string is checked before the vertices, so an object with a bad string
            // fails even when it has nothing to draw.
            if (!culling) return fail(make_error_2008(activation, "culling"));
            Object vertices = o.get_slot(ltriangles::vertices.index()).as_object();
            if (!vertices) continue;
            encounter(activation, "drawGraphicsData", "GraphicsTrianglePath winding behavior");
            if (o.get_slot(ltriangles::uvt_data.index()).is_object())
                encounter(activation, "drawGraphicsData", "GraphicsTrianglePath with uvt data");
            Object indices = o.get_slot(ltriangles::indices.index()).as_object();
            if (Drawing* d = drawing_of(receiver))
                VINDLE_TRY_VOID(draw_triangles_internal(activation, *d, vertices, indices, *culling));
        } else if (is_class(o, defs.graphics_stroke)) {
            PendingStroke stroke = VINDLE_TRY(stroke_object(activation, o));
            Drawing* d = drawing_of(receiver);
            if (d == nullptr) continue;
            if (stroke.style && stroke.bitmap) {
                // The entry is made in the drawing the stroke goes to, and its id then replaces
                // the open one in the line fill.
                if (auto id = d->bitmap_fill_entry(std::move(*stroke.bitmap))) {
                    auto bitmap = *stroke.style->fill_style.get_if<swf::FillStyle::Bitmap>();
                    bitmap.id = *id;
                    stroke.style->fill_style = bitmap;
                } else {
                    stroke.style->fill_style = swf::Color::black();
                    // Black is a plain colour, so the flag that stroke_object set for the bitmap
                    // fill has to go with it; otherwise flags and fill would disagree.
                    stroke.style->flags.bits &= static_cast<uint16_t>(~swf::LineStyleFlag::HAS_FILL);
                }
            }
            // An empty style reaches this line too, for a NaN thickness, and removes the current
            // line style.
            d->set_line_style(std::move(stroke.style));
        } else {
            // A script class of its own implementing IGraphicsData: nothing to draw.
            logger("vindle_core::avm2")->warn("Graphics data of class {} skipped", class_debug(o));
        }
    }
    return Value::undefined();
}

Result<Value> read_graphics_data(Activation& activation, Value, std::span<const Value>) {
    encounter(activation, "readGraphicsData", std::nullopt);
    // Nothing is read from the receiver: each call makes a new, empty vector with igraphics_data
    // as its element class.
    VectorStorage storage(activation.avm2().class_defs().igraphics_data, false);
    return Value::object(VINDLE_TRY(vector_from_vector(activation, std::move(storage))));
}

}  // namespace vindle::avm2::globals::flash::display::graphics
