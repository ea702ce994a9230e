// The drawing methods of MovieClip: script calls turned into fills, line styles
// and path commands of the clip's `Drawing`, with the gradient records and the
// gradient matrix (box form or plain matrix) they take.
#include <array>
#include <cmath>

#include <fmt/format.h>

#include "base/expected.hpp"
#include "base/log.hpp"
#include "base/numeric.hpp"
#include "core/avm1/activation.hpp"
#include "core/avm1/globals/display/matrix_conv.hpp"
#include "core/avm1/globals/display/movie_clip.hpp"
#include "core/avm1/object.hpp"
#include "core/bitmap/bitmap_data.hpp"
#include "core/context.hpp"
#include "core/display_object/movie_clip.hpp"

namespace vindle::avm1 {

namespace {

using display_object::MovieClip;

// The logger is looked up once and kept; messages from here appear under the movie clip's log
// name.
std::shared_ptr<spdlog::logger> drawing_api_log() {
    static auto l = logger("vindle_core::avm1::movie_clip");
    return l;
}

// A missing argument reads as undefined, so optional flags can go through the same conversion as
// given ones.
Value drawing_api_arg(std::span<const Value> args, size_t i) { return i < args.size() ? args[i] : Value(); }

// Gives null for a missing `this`, another kind of object or a MovieClip with no display object.
// The drawing methods then return undefined and draw nothing.
gc::Gc<MovieClip> drawing_api_clip_of(Object self) {
    if (!self) return nullptr;
    const NativeObject& n = obj::native(self);
    if (n.kind != NativeKind::MovieClip || !n.display) return nullptr;
    return n.display.as<MovieClip>();
}

Twips twips(double px) { return Twips(movie_clip::pixels_to_twips(px)); }

// 16.16 fixed point of a factor: times 65536, saturated, NaN gives 0.
swf::Fixed16 fixed16(double v) { return swf::Fixed16::from_bits(saturating_i32(v * 65536.0)); }

// The four factors become 16.16 fixed point, so 1.5 gives 98304. The translation is in twips
// already and is copied unscaled.
swf::Matrix to_swf_matrix(const render::Matrix& m) {
    swf::Matrix out;
    out.a = fixed16(m.a);
    out.b = fixed16(m.b);
    out.c = fixed16(m.c);
    out.d = fixed16(m.d);
    out.tx = m.tx;
    out.ty = m.ty;
    return out;
}

// Marks the cached bitmaps and gives the clip's drawing (made on first use).
Drawing& open(MovieClip& clip) { return clip.drawing_mut(); }

// ToString of an optional argument whose conversion errors are ignored.
std::optional<AvmString> lenient_string(Activation& a, std::span<const Value> args, size_t i) {
    if (i >= args.size()) return std::nullopt;
    auto s = args[i].coerce_to_string(a);
    if (!s) return std::nullopt;
    return *s;
}

// A missing string matches nothing, so the caller's default stands.
bool text_is(const std::optional<AvmString>& s, std::string_view text) {
    return s && s->as_wstr() == wstr::WStr(text);
}

// ToNumber, without the call for a value that is a Number already.
Result<double> number(Activation& a, const Value& v) {
    if (v.kind() == ValueKind::Number) return v.as_number_raw();
    return v.coerce_to_f64(a);
}

// Shared by moveTo and lineTo. Both coordinates are converted, x first, before the drawing is
// touched, so an error in either adds no command. With fewer than two arguments no conversion
// runs.
Result<Value> point_command(Activation& a, Object self, std::span<const Value> args, bool line) {
    auto clip = drawing_api_clip_of(self);
    if (!clip || args.size() < 2) return Value();
    auto x = VINDLE_TRY(number(a, args[0]));
    auto y = VINDLE_TRY(number(a, args[1]));
    const TwipsPoint p{twips(x), twips(y)};
    if (line) {
        open(*clip).draw_command(render::LineTo{p});
    } else {
        open(*clip).draw_command(render::MoveTo{p});
    }
    return Value();
}

// The gradient fill of beginGradientFill and lineGradientStyle (steps common to
// both); none when the call changes nothing.
Result<std::optional<swf::FillStyle>> gradient_fill(Activation& a, std::span<const Value> args,
                                                    std::string_view method) {
    using R = std::optional<swf::FillStyle>;
    // Both callers have checked that there are at least five arguments, so args[0] to args[4] can
    // be read without a test. The optional ones after them are tested one by one below.
    auto type_text = VINDLE_TRY(args[0].coerce_to_string(a));
    const auto type = drawing_api::parse_gradient_type(type_text.as_wstr());
    if (!type) {
        drawing_api_log()->warn("{} received invalid fill type {}", method, args[0].debug_string());
        return R();
    }
    std::array<Object, 3> arrays;
    // Colours, alphas and ratios are all converted before the first one is read. Conversion can
    // run script, so this order can be observed.
    for (size_t i = 0; i < 3; ++i) {
        auto o = VINDLE_TRY(args[1 + i].coerce_to_object_or_bare(a));
        arrays[i] = o;
    }
    // An error here is passed on to script, while an empty optional means the arrays were refused
    // and the current style must stay.
    auto records = drawing_api::build_gradient_records(a, method, arrays[0], arrays[1], arrays[2]);
    if (!records) return fail(records.error());
    if (!*records) return R();
    // Converted after the arrays have been accepted, so a refused call never looks at the matrix.
    auto matrix_object = VINDLE_TRY(args[4].coerce_to_object_or_bare(a));
    auto matrix = matrix::gradient_object_to_matrix(a, matrix_object);
    if (!matrix) return fail(matrix.error());

    swf::Gradient gradient;
    gradient.matrix = to_swf_matrix(*matrix);
    gradient.records = std::move(**records);
    // Exactly five arguments mean no spread was given. With more, an unknown text or one whose
    // conversion fails also ends as Pad.
    gradient.spread = args.size() == 5 ? swf::GradientSpread::Pad : [&] {
        auto s = lenient_string(a, args, 5);
        return drawing_api::parse_spread_method(s ? std::optional<wstr::WStr>(s->as_wstr()) : std::nullopt);
    }();
    // Needs the exact text "linearRGB"; a missing, failed or different text selects plain RGB.
    gradient.interpolation = text_is(lenient_string(a, args, 6), "linearRGB")
                                 ? swf::GradientInterpolation::LinearRgb
                                 : swf::GradientInterpolation::Rgb;
    double focal = 0.0;
    // The focal point is read when all eight arguments are there, and a failed conversion counts
    // as 0 instead of stopping the call.
    if (args.size() == 8) {
        auto f = args[7].coerce_to_f64(a);
        focal = f ? *f : 0.0;
    }
    // Tested after the focal argument has been converted, so that conversion runs for a linear
    // gradient too, although its result is not used.
    if (*type == drawing_api::GradientType::Linear)
        return R(swf::FillStyle::LinearGradient{std::move(gradient)});
    if (focal != 0.0) {  // NaN counts as not 0
        // Scaled to 8.8 fixed point, so 0.5 gives 128, and clamped to what 16 bits hold, not to
        // the range -1 to 1. NaN also lands here and makes a focal gradient at position 0, not a
        // radial one.
        double f = std::isnan(focal) ? 0.0 : std::clamp(focal * 256.0, -32768.0, 32767.0);
        return R(swf::FillStyle::FocalGradient{std::move(gradient),
                                               swf::Fixed8::from_bits(static_cast<int16_t>(f))});
    }
    return R(swf::FillStyle::RadialGradient{std::move(gradient)});
}

}  // namespace

namespace drawing_api {

// Percent to a 0 to 255 byte, cut down and not rounded: 50 gives 127.5 and so 127. This is single
// precision, while build_gradient_records works in double. Because the fraction is dropped, a tiny
// difference can move the byte by one, so the two should not be merged casually.
uint8_t alpha_percent_to_byte_f32(double percent) {
    if (std::isnan(percent)) return 0;
    const float p = static_cast<float>(std::clamp(percent, 0.0, 100.0));
    const float v = p / 100.0f * 255.0f;
    return static_cast<uint8_t>(std::clamp(v, 0.0f, 255.0f));
}

// An unknown name gives nothing, which makes gradient_fill log a warning and leave the style
// alone. Unlike the spread method, the type has no default.
std::optional<GradientType> parse_gradient_type(wstr::WStr text) {
    if (text == wstr::WStr("linear")) return GradientType::Linear;
    if (text == wstr::WStr("radial")) return GradientType::Radial;
    return std::nullopt;
}

swf::GradientSpread parse_spread_method(std::optional<wstr::WStr> text) {
    if (text && *text == wstr::WStr("reflect")) return swf::GradientSpread::Reflect;
    if (text && *text == wstr::WStr("repeat")) return swf::GradientSpread::Repeat;
    return swf::GradientSpread::Pad;
}

// Three outcomes: an error when a conversion fails, an empty optional when the lengths differ or a
// ratio is out of range, and otherwise the records. Empty arrays count as success and give an
// empty list.
Result<std::optional<std::vector<swf::GradientRecord>>> build_gradient_records(Activation& a,
                                                                               std::string_view method,
                                                                               Object colors, Object alphas,
                                                                               Object ratios) {
    using R = std::optional<std::vector<swf::GradientRecord>>;
    const AvmString length_name = a.strings().common().str_length;
    std::array<int32_t, 3> lengths{};
    const std::array<Object, 3> arrays{colors, alphas, ratios};
    for (size_t i = 0; i < 3; ++i) {
        const Value v = obj::get_local_stored(a, arrays[i], length_name).value_or(Value());
        auto n = VINDLE_TRY(v.coerce_to_f64(a));
        // A missing, NaN or infinite length counts as 0. A negative one survives, but the loop
        // below then runs zero times.
        lengths[i] = std::isfinite(n) ? wrapping_i32(n) : 0;
    }
    // No attempt is made to use the common part: lengths 2, 2 and 3 refuse the whole gradient.
    if (lengths[0] != lengths[1] || lengths[1] != lengths[2]) {
        drawing_api_log()->warn("{} received different sized arrays for colors, alphas and ratios", method);
        return R();
    }
    std::vector<swf::GradientRecord> records;
    // Colour, alpha and ratio of one entry are converted before the next entry is looked at.
    // Records gather in a local list, so a bad entry late in the arrays discards the earlier ones
    // too.
    for (int32_t i = 0; i < lengths[0]; ++i) {
        const AvmString name = obj::index_name(a, i);
        auto rgb = VINDLE_TRY(obj::get_local_stored(a, colors, name).value_or(Value()).coerce_to_u32(a));
        auto alpha = VINDLE_TRY(obj::get_local_stored(a, alphas, name).value_or(Value()).coerce_to_f64(a));
        auto ratio = obj::get_local_stored(a, ratios, name).value_or(Value()).coerce_to_f64(a);
        if (!ratio) return fail(ratio.error());
        // The limits themselves are refused but fractions just inside them pass: -0.5 is later
        // clamped to 0 and 255.5 to 255. NaN fails both comparisons, so it passes as well and
        // becomes 0.
        if (*ratio <= -1.0 || *ratio >= 256.0) {
            drawing_api_log()->warn("{} received an invalid ratio value {}", method, *ratio);
            return R();
        }
        // NaN must be replaced before the clamp, which would let it through to the byte cast. An
        // alpha of 50 gives 127.5, stored as 127.
        const double al = std::isnan(alpha) ? 0.0 : std::clamp(alpha, 0.0, 100.0);
        const double byte = std::clamp(al / 100.0 * 255.0, 0.0, 255.0);
        const double r = std::isnan(*ratio) ? 0.0 : std::clamp(*ratio, 0.0, 255.0);
        records.push_back(swf::GradientRecord{static_cast<uint8_t>(r),
                                              swf::Color::from_rgb(rgb, static_cast<uint8_t>(byte))});
    }
    return R(std::move(records));
}

Result<Value> move_to(Activation& a, Object self, std::span<const Value> args) {
    return point_command(a, self, args, false);
}

Result<Value> line_to(Activation& a, Object self, std::span<const Value> args) {
    return point_command(a, self, args, true);
}

// Takes the control point first, then the end point. All four numbers are converted before the
// drawing is opened, so an error leaves the path as it was.
Result<Value> curve_to(Activation& a, Object self, std::span<const Value> args) {
    auto clip = drawing_api_clip_of(self);
    if (!clip || args.size() < 4) return Value();
    std::array<double, 4> v{};
    for (size_t i = 0; i < 4; ++i) {
        auto n = VINDLE_TRY(args[i].coerce_to_f64(a));
        v[i] = n;
    }
    open(*clip).draw_command(
        render::QuadraticCurveTo{{twips(v[0]), twips(v[1])}, {twips(v[2]), twips(v[3])}});
    return Value();
}

Result<Value> begin_fill(Activation& a, Object self, std::span<const Value> args) {
    auto clip = drawing_api_clip_of(self);
    if (!clip) return Value();
    // No arguments at all ends the current fill, just as endFill does. An explicit undefined does
    // not count as that and goes through the colour conversion, unlike in beginGradientFill.
    if (args.empty()) {
        open(*clip).new_fill(std::nullopt);
        return Value();
    }
    auto rgb = VINDLE_TRY(args[0].coerce_to_u32(a));
    // Alpha is a percentage, and a missing one means fully opaque.
    double alpha = 100.0;
    if (args.size() > 1) {
        auto n = VINDLE_TRY(args[1].coerce_to_f64(a));
        alpha = n;
    }
    open(*clip).new_fill(swf::FillStyle(swf::Color::from_rgb(rgb, alpha_percent_to_byte_f32(alpha))));
    return Value();
}

Result<Value> end_fill(Activation&, Object self, std::span<const Value>) {
    if (auto clip = drawing_api_clip_of(self)) open(*clip).new_fill(std::nullopt);
    return Value();
}

Result<Value> clear(Activation&, Object self, std::span<const Value>) {
    if (auto clip = drawing_api_clip_of(self)) open(*clip).clear();
    return Value();
}

// Everything is gathered in locals and applied by one set_line_style at the end. A conversion
// error on the way therefore leaves the previous line style in force.
Result<Value> line_style(Activation& a, Object self, std::span<const Value> args) {
    auto clip = drawing_api_clip_of(self);
    if (!clip) return Value();
    // Removes the line style, so that what follows is drawn without a stroke.
    if (args.empty()) {
        open(*clip).set_line_style(std::nullopt);
        return Value();
    }
    auto thickness = VINDLE_TRY(args[0].coerce_to_f64(a));
    // Thickness is limited to 0 to 255 and cut to whole pixels before it becomes twips: 2.7 gives
    // 2 pixels and a width of 40. NaN is handled first because a clamp does not remove it.
    const double px = std::isnan(thickness) ? 0.0 : std::trunc(std::clamp(thickness, 0.0, 255.0));
    swf::Color color = swf::Color::black();
    if (args.size() > 1) {
        auto rgb = VINDLE_TRY(args[1].coerce_to_u32(a));
        double alpha = 100.0;
        if (args.size() > 2) {
            auto n = VINDLE_TRY(args[2].coerce_to_f64(a));
            alpha = n;
        }
        color = swf::Color::from_rgb(rgb, alpha_percent_to_byte_f32(alpha));
    }
    // Set whatever the arguments are: a path that returns to its start is not closed there by the
    // stroke.
    uint16_t flags = swf::LineStyleFlag::NO_CLOSE;
    if (drawing_api_arg(args, 3).as_bool(a.swf_version)) flags |= swf::LineStyleFlag::PIXEL_HINTING;
    if (args.size() > 4) {
        // "none" stops scaling on both axes and the other two names on one. Other text, or a
        // failed conversion, sets no flag, so the stroke scales with the clip.
        const auto scale = lenient_string(a, args, 4);
        if (text_is(scale, "none")) flags |= swf::LineStyleFlag::NO_H_SCALE | swf::LineStyleFlag::NO_V_SCALE;
        if (text_is(scale, "vertical")) flags |= swf::LineStyleFlag::NO_V_SCALE;
        if (text_is(scale, "horizontal")) flags |= swf::LineStyleFlag::NO_H_SCALE;
    }
    uint16_t cap = 0;  // round
    if (args.size() > 5) {
        const auto caps = lenient_string(a, args, 5);
        if (text_is(caps, "square")) cap = 2;
        if (text_is(caps, "none")) cap = 1;
    }
    // The same cap goes into two fields of two bits each, one for the start of the line and one
    // for its end. Square, 2, gives 0x80 and 0x200, together 0x280.
    flags |= static_cast<uint16_t>(cap << 6) | static_cast<uint16_t>(cap << 8);
    int16_t miter = 0;
    if (args.size() > 6) {
        const auto join = lenient_string(a, args, 6);
        if (text_is(join, "miter")) {
            flags |= swf::LineStyleFlag::MITER;
            // The default limit of 3 in 8.8 fixed point, since 3 * 256 = 768. It applies when the
            // join is "miter" and no limit follows.
            miter = 768;
            if (args.size() > 7) {
                auto n = VINDLE_TRY(args[7].coerce_to_f64(a));
                const double limit = std::isnan(n) ? 0.0 : std::clamp(n, 0.0, 255.0) * 256.0;
                // A limit of 4 gives 1024. From 128 upward the product no longer fits in 16 signed
                // bits, so it is held at 32767; without the min the cast would turn it negative.
                miter = static_cast<int16_t>(std::min(std::trunc(limit), 32767.0));
            }
        } else if (text_is(join, "bevel")) {
            flags |= swf::LineStyleFlag::BEVEL;
        }
    }
    swf::LineStyle style;
    style.width = Twips(static_cast<int32_t>(px) * 20);
    style.fill_style = swf::FillStyle(color);
    style.flags = swf::LineStyleFlag(flags);
    style.miter_limit = swf::Fixed8::from_bits(miter);
    open(*clip).set_line_style(style);
    return Value();
}

Result<Value> begin_gradient_fill(Activation& a, Object self, std::span<const Value> args) {
    auto clip = drawing_api_clip_of(self);
    if (!clip) return Value();
    // A missing or undefined type ends the current fill. The argument count test below differs: it
    // returns with the current fill untouched.
    if (args.empty() || args[0].is_undefined()) {
        open(*clip).new_fill(std::nullopt);
        return Value();
    }
    // The arguments after the matrix need SWF 8; with an older version, a call that passes them is
    // ignored as a whole, not trimmed to five.
    if (args.size() < 5 || args.size() > 8 || (args.size() > 5 && a.swf_version < 8)) return Value();
    auto fill = gradient_fill(a, args, "beginGradientFill()");
    if (!fill) return fail(fill.error());
    // An empty fill means the arguments were refused, and the fill in progress goes on.
    if (*fill) open(*clip).new_fill(std::move(**fill));
    return Value();
}

// Differs from beginGradientFill in that an undefined type does not clear anything and the SWF
// version is not tested. It hands over a fill alone; width, caps and joins are set through
// line_style.
Result<Value> line_gradient_style(Activation& a, Object self, std::span<const Value> args) {
    auto clip = drawing_api_clip_of(self);
    if (!clip || args.size() < 5 || args.size() > 8) return Value();
    auto fill = gradient_fill(a, args, "lineGradientStyle()");
    if (!fill) return fail(fill.error());
    if (*fill) open(*clip).set_line_fill_style(std::move(**fill));
    return Value();
}

Result<Value> begin_bitmap_fill(Activation& a, Object self, std::span<const Value> args) {
    auto clip = drawing_api_clip_of(self);
    if (!clip) return Value();
    const auto& link = movie_clip::links().bitmap_data_of;
    Object source = drawing_api_arg(args, 0).object_or_null();
    // The lookup goes through a link that may be unset, so it is tested before the call. A missing
    // argument, a non-object or an unset link all give an empty BitmapData.
    bitmap::BitmapData data = source && link ? link(source) : bitmap::BitmapData();
    std::optional<render::BitmapHandle> handle;
    if (data) handle = data.bitmap_handle(a.context.renderer);
    // Without a usable bitmap the current fill is ended, not kept, so the following shapes are not
    // painted with the old one.
    if (!handle) {
        open(*clip).new_fill(std::nullopt);
        return Value();
    }
    // The fill refers to its bitmap by an index into this clip's own drawing, so the entry has to
    // be made before the fill and on the same clip.
    const auto index =
        open(*clip).bitmap_fill_entry(render::BitmapInfo{*handle, data.width(), data.height()});
    if (!index) {
        open(*clip).new_fill(std::nullopt);
        return Value();
    }
    auto matrix_object = VINDLE_TRY(drawing_api_arg(args, 1).coerce_to_object_or_bare(a));
    render::Matrix m;
    std::array<std::optional<Value>, 6> stored;
    static constexpr std::array<std::string_view, 6> NAMES{"a", "b", "c", "d", "tx", "ty"};
    // The matrix object counts only if all six members are found. One missing leaves `m` at its
    // default, and none of the others is then converted.
    bool all = true;
    for (size_t i = 0; i < NAMES.size(); ++i) {
        stored[i] = obj::get_local_stored(a, matrix_object, a.str(NAMES[i]));
        all = all && stored[i].has_value();
    }
    if (all) {
        std::array<double, 6> v{};
        for (size_t i = 0; i < 6; ++i) {
            auto n = VINDLE_TRY(stored[i]->coerce_to_f64(a));
            v[i] = n;
        }
        // The four factors are narrowed to float, while tx and ty are given in pixels and turned
        // into twips here.
        m = render::Matrix{static_cast<float>(v[0]),
                           static_cast<float>(v[1]),
                           static_cast<float>(v[2]),
                           static_cast<float>(v[3]),
                           twips(v[4]),
                           twips(v[5])};
    }
    // Bitmap pixels become twips.
    m = m * render::Matrix::scale(20.0f, 20.0f);
    // The defaults differ: a missing repeat means true, a missing smoothing false. An explicit
    // undefined for repeat is converted and so gives false.
    const bool repeat = args.size() > 2 ? args[2].as_bool(a.swf_version) : true;
    const bool smoothing = drawing_api_arg(args, 3).as_bool(a.swf_version);
    Drawing& d = open(*clip);
    // The fill is set last, after the matrix conversions that can fail, so an error there leaves
    // the current fill in place.
    d.new_fill(swf::FillStyle(swf::FillStyle::Bitmap{*index, to_swf_matrix(m), smoothing, repeat}));
    return Value();
}

}  // namespace drawing_api

}  // namespace vindle::avm1
