// The AVM1 `flash.display.BitmapData` class. Each native checks its argument
// count and `this`, converts its arguments in a fixed order and calls the
// bitmap operations of core/bitmap.
#include "core/avm1/globals/display/bitmap_data.hpp"
#include "base/expected.hpp"
#include "core/avm1/globals/display/movie_clip.hpp"

#include <algorithm>
#include <array>
#include <cmath>

#include "base/numeric.hpp"
#include "core/avm1/activation.hpp"
#include "core/avm1/globals/display/bitmap_filter.hpp"
#include "core/avm1/globals/display/color_transform.hpp"
#include "core/avm1/globals/display/matrix_conv.hpp"
#include "core/avm1/parameters.hpp"
#include "core/avm1/runtime.hpp"
#include "core/bitmap/draw.hpp"
#include "core/bitmap/operations.hpp"
#include "core/bitmap/turbulence.hpp"
#include "core/context.hpp"
#include "core/display_object/stage.hpp"
#include "core/library.hpp"

namespace vindle::avm1::bitmap_data {

namespace {

using bitmap::BitmapData;

// Natives in this namespace report failure in two ways. A refused argument or an unusable `this`
// comes back as an ordinary script number built here, such as -1, while an error raised during a
// conversion travels through the Result and VINDLE_TRY leaves the native at once. The meaning of a
// code differs from member to member, so keep each one where it is returned.
Value code(int c) { return Value(static_cast<double>(c)); }

// The bitmap of `this` when it is usable (a BitmapData payload, not disposed).
std::optional<BitmapData> usable(Object self) {
    if (!self) return std::nullopt;
    auto b = of(self);
    // A missing payload and a disposed bitmap are merged into one empty result, because members
    // answer both with -1 for `this`. Arguments go through source_bitmap instead, which keeps the
    // two cases apart.
    if (!b || b->disposed()) return std::nullopt;
    return b;
}

render::RenderBackend* renderer(Activation& a) { return a.context.renderer; }

Result<Object> to_object(Activation& a, Value v) { return v.coerce_to_object_or_bare(a); }

Result<double> number(Activation& a, Value v) { return v.coerce_to_f64(a); }

// A source bitmap argument: the bitmap, or the code -2 (not a bitmap) / -3 (disposed).
struct Source {
    // Meaningful only while `code` is 0; on the two failure paths it is a default-constructed
    // handle, so test the code before using it.
    BitmapData bitmap;
    int code = 0;
};
Result<Source> source_bitmap(Activation& a, Value v) {
    auto o = VINDLE_TRY(to_object(a, v));
    auto b = of(o);
    if (!b) return Source{{}, -2};
    if (b->disposed()) return Source{{}, -3};
    return Source{*b, 0};
}

// Plain 32-bit figures as the script gave them: width and height may be negative, and nothing is
// clipped to a bitmap here.
struct Rect {
    int32_t x = 0, y = 0, width = 0, height = 0;
};

// The object's x, y, width and height (own or inherited), each read by a getter
// and wrapped to 32 bits; none when one is missing.
Result<std::optional<Rect>> try_get_rect(Activation& a, Object o) {
    constexpr std::string_view NAMES[] = {"x", "y", "width", "height"};
    // All four names are checked before the first value is fetched, so an object with x, y and
    // width but no height yields no rectangle without any of its getters having run.
    for (std::string_view n : NAMES)
        if (!obj::has_property(a, o, a.str(n))) return std::optional<Rect>();
    std::array<int32_t, 4> v{};
    for (size_t i = 0; i < 4; ++i) {
        // Each get can run script code and each conversion can fail, so the fixed order x, y,
        // width, height is visible to scripts. Fetch and conversion alternate per name rather than
        // running as two separate passes.
        auto r = VINDLE_TRY(obj::get(a, o, a.str(NAMES[i])));
        auto n = VINDLE_TRY(r.coerce_to_i32(a));
        v[i] = n;
    }
    return std::optional<Rect>(Rect{v[0], v[1], v[2], v[3]});
}

// The result has two layers that callers must test in turn: the Result holds a raised error, the
// optional inside it tells whether the object had all four properties. That is why callers write
// `!r` first and `!*r` second.
Result<std::optional<Rect>> rect_argument(Activation& a, Value v) {
    auto o = VINDLE_TRY(to_object(a, v));
    return try_get_rect(a, o);
}

// A destination point: getter reads of x and y, each clamped to 32 bits.
Result<std::pair<int32_t, int32_t>> point_argument(Activation& a, Value v) {
    auto o = VINDLE_TRY(to_object(a, v));
    std::array<int32_t, 2> xy{};
    const std::string_view names[] = {"x", "y"};
    for (size_t i = 0; i < 2; ++i) {
        auto r = VINDLE_TRY(obj::get(a, o, a.str(names[i])));
        auto n = VINDLE_TRY(number(a, r));
        // Clamping differs from the wrapping used for rectangles: an x of 3000000000 becomes
        // 2147483647 here, whereas wrapping would turn it into -1294967296. Unlike in
        // try_get_rect, there is no check that the properties exist.
        xy[i] = saturating_i32(n);
    }
    return std::pair{xy[0], xy[1]};
}

// The three common arguments of the copying members: source bitmap, source
// rectangle and destination point; `code` non-zero when one fails.
struct Copy {
    BitmapData source;
    Rect rect;
    int32_t dest_x = 0, dest_y = 0;
    // Either 0, with the fields above filled in, or the negative number the member hands straight
    // back to the script.
    int code = 0;
};
// Reads arguments 0, 1 and 2 in that order and stops at the first refusal, so a disposed source
// returns -3 before any getter of the rectangle or the point runs. With `read_point` false the
// destination stays 0, 0 and the caller reads argument 2 itself, as copy_channel does.
Result<Copy> copy_arguments(Activation& a, ParametersExt p, bool read_point = true) {
    Copy c;
    auto s = VINDLE_TRY(source_bitmap(a, p.get_value(0)));
    if (s.code) {
        c.code = s.code;
        return c;
    }
    c.source = s.bitmap;
    auto r = rect_argument(a, p.get_value(1));
    if (!r) return fail(r.error());
    if (!*r) {
        // -4 marks a rectangle lacking one of its four properties; -2 and -3 are already taken by
        // the source bitmap.
        c.code = -4;
        return c;
    }
    c.rect = **r;
    if (read_point) {
        auto pt = VINDLE_TRY(point_argument(a, p.get_value(2)));
        c.dest_x = pt.first;
        c.dest_y = pt.second;
    }
    return c;
}

// Builds the result through the script class flash.geom.Rectangle, so the constructor arguments
// must come as x, y, width, height. When no object results, the script receives -1 instead of a
// rectangle.
Result<Value> rectangle_of(Activation& a, std::span<const Value> args) {
    const std::array<std::string_view, 3> path{"flash", "geom", "Rectangle"};
    auto r = a.instantiate_class_fast(path, args);
    if (!r) return fail(r.error());
    if (!*r) return code(-1);
    return **r;
}

// Gathers what the operations that take a whole context need, here apply_filter and draw. It
// stores the address of the activation's collector handle, so use it within the native call and do
// not keep it.
RenderContext render_context(Activation& a) {
    RenderContext rc;
    rc.renderer = a.context.renderer;
    rc.library = a.context.library;
    rc.stage = a.context.stage;
    rc.gc_context = &a.gc();
    return rc;
}

// Turns an absent slot into undefined. This pairs with new_bitmap_data, which treats an undefined
// prototype as none given, so clone, compare and load_bitmap need no check of their own.
Value own_stored(Activation& a, Object o, std::string_view name) {
    auto v = obj::get_local_stored(a, o, a.str(name));
    return v ? *v : Value();
}

// ---- members ----

Result<Value> width(Activation&, Object self, std::span<const Value>) {
    auto b = usable(self);
    return b ? Value(static_cast<double>(b->width())) : code(-1);
}

Result<Value> height(Activation&, Object self, std::span<const Value>) {
    auto b = usable(self);
    return b ? Value(static_cast<double>(b->height())) : code(-1);
}

Result<Value> get_rectangle(Activation& a, Object self, std::span<const Value>) {
    auto b = usable(self);
    if (!b) return code(-1);
    const Value args[] = {Value(0.0), Value(0.0), Value(double(b->width())), Value(double(b->height()))};
    return rectangle_of(a, args);
}

Result<Value> get_transparent(Activation&, Object self, std::span<const Value>) {
    auto b = usable(self);
    return b ? Value::boolean(b->transparency()) : code(-1);
}

// Shared body of both pixel readers. The argument count is tested before `this`, and both tests
// come before the conversions, so a refused call never runs script code through a coercion.
Result<Value> get_pixel_common(Activation& a, Object self, std::span<const Value> args, bool with_alpha) {
    if (args.size() < 2) return code(-1);
    auto b = usable(self);
    if (!b) return code(-1);
    ParametersExt p{args};
    auto x = VINDLE_TRY(p.get_u32(a, 0));
    auto y = VINDLE_TRY(p.get_u32(a, 1));
    // The 32-bit form goes through a signed cast, so a pixel with its top bit set reads as a
    // negative number: 0xFF000000 gives -16777216 and 0xFFFFFFFF gives -1. The other form is
    // returned without that cast.
    if (with_alpha)
        return Value(static_cast<double>(static_cast<int32_t>(bitmap::get_pixel32(renderer(a), *b, x, y))));
    return Value(static_cast<double>(bitmap::get_pixel(renderer(a), *b, x, y)));
}
Result<Value> get_pixel(Activation& a, Object self, std::span<const Value> args) {
    return get_pixel_common(a, self, args, false);
}
Result<Value> get_pixel32(Activation& a, Object self, std::span<const Value> args) {
    return get_pixel_common(a, self, args, true);
}

// Shared body of both pixel writers. All three arguments are converted before anything is written,
// so an error in the colour leaves the pixel as it was.
Result<Value> set_pixel_common(Activation& a, Object self, std::span<const Value> args, bool with_alpha) {
    if (args.size() < 3) return code(-1);
    auto b = usable(self);
    if (!b) return code(-1);
    ParametersExt p{args};
    std::array<uint32_t, 3> v{};
    for (size_t i = 0; i < 3; ++i) {
        auto n = VINDLE_TRY(p.get_u32(a, i));
        v[i] = n;
    }
    if (with_alpha) {
        bitmap::set_pixel32(a.gc(), renderer(a), *b, v[0], v[1], v[2]);
    } else {
        // The top byte of the argument is dropped and alpha is fixed at 255. For example,
        // 0x80112233 is passed on as red 0x11, green 0x22, blue 0x33, fully opaque.
        const uint32_t c = v[2];
        bitmap::set_pixel(a.gc(), renderer(a), *b, v[0], v[1],
                          bitmap::Color::rgba(uint8_t(c >> 16), uint8_t(c >> 8), uint8_t(c), 255));
    }
    return Value(0.0);
}
Result<Value> set_pixel(Activation& a, Object self, std::span<const Value> args) {
    return set_pixel_common(a, self, args, false);
}
Result<Value> set_pixel32(Activation& a, Object self, std::span<const Value> args) {
    return set_pixel_common(a, self, args, true);
}

Result<Value> fill_rect(Activation& a, Object self, std::span<const Value> args) {
    if (args.size() < 2) return code(-1);
    auto b = usable(self);
    if (!b) return code(-1);
    ParametersExt p{args};
    auto r = rect_argument(a, p.get_value(0));
    if (!r) return fail(r.error());
    // An incomplete rectangle gives -1 here, not the -4 of the members that use copy_arguments,
    // and it is refused before the colour is converted.
    if (!*r) return code(-1);
    auto color = VINDLE_TRY(p.get_u32(a, 1));
    const Rect& rc = **r;
    bitmap::fill_rect(a.gc(), renderer(a), *b, rc.x, rc.y, rc.width, rc.height, color);
    return Value(0.0);
}

Result<Value> copy_pixels(Activation& a, Object self, std::span<const Value> args) {
    if (args.size() < 3) return code(-1);
    auto b = usable(self);
    if (!b) return code(-1);
    ParametersExt p{args};
    auto c = VINDLE_TRY(copy_arguments(a, p));
    if (c.code) return code(c.code);
    // Left empty unless a sixth argument was passed, because the default depends on the branch
    // taken below: true with an alpha bitmap, false without one.
    std::optional<bool> merge_alpha;
    if (args.size() >= 6) merge_alpha = p.get_bool(a.swf_version, 5);
    auto alpha_obj = VINDLE_TRY(to_object(a, p.get_value(3)));
    const Rect& r = c.rect;
    // An alpha argument that is not a bitmap, or is a disposed one, is no error: the call falls
    // back to the plain copy. The alpha point in argument 4 is read only inside this branch, so
    // its getters do not run otherwise.
    if (auto alpha = of(alpha_obj); alpha && !alpha->disposed()) {
        auto pt = VINDLE_TRY(point_argument(a, p.get_value(4)));
        bitmap::copy_pixels_with_alpha_source(a.gc(), renderer(a), *b, c.source, r.x, r.y, r.width, r.height,
                                              c.dest_x, c.dest_y, *alpha, pt.first, pt.second,
                                              merge_alpha.value_or(true));
    } else {
        bitmap::copy_pixels(a.gc(), renderer(a), *b, c.source, r.x, r.y, r.width, r.height, c.dest_x,
                            c.dest_y, merge_alpha.value_or(false));
    }
    return Value(0.0);
}

Result<Value> apply_filter(Activation& a, Object self, std::span<const Value> args) {
    auto b = usable(self);
    if (!b) return code(-1);
    ParametersExt p{args};
    // There is no argument count test in this member; a call without arguments is judged by what
    // source_bitmap makes of the missing value.
    auto s = VINDLE_TRY(source_bitmap(a, p.get_value(0)));
    if (s.code) return code(s.code);
    auto ro = VINDLE_TRY(to_object(a, p.get_value(1)));
    std::array<int32_t, 4> rect{};
    constexpr std::string_view NAMES[] = {"x", "y", "width", "height"};
    for (size_t i = 0; i < 4; ++i) {
        // The four values are fetched without a presence check, so this member has no -4 result.
        // They are also limited rather than wrapped: -5 becomes 0, and 3000000000 becomes
        // 2147483647, which keeps the later signed cast from turning negative.
        auto v = VINDLE_TRY(obj::get(a, ro, a.str(NAMES[i])));
        auto n = VINDLE_TRY(number(a, v));
        // Unsigned with saturation; the operation takes the figure as a signed size.
        const uint32_t u = saturating_u32(std::max(n, 0.0));
        rect[i] = static_cast<int32_t>(std::min<uint32_t>(u, INT32_MAX));
    }
    auto pt = VINDLE_TRY(point_argument(a, p.get_value(2)));
    auto fo = VINDLE_TRY(to_object(a, p.get_value(3)));
    auto filter = bitmap_filter::avm1_to_filter(fo, a.context);
    // The filter is the last argument converted, so by now the getters of the rectangle and of the
    // point have already run even though the call ends in -1.
    if (!filter) return code(-1);
    RenderContext rc = render_context(a);
    bitmap::apply_filter(rc, *b, s.bitmap, rect[0], rect[1], rect[2], rect[3], pt.first, pt.second, *filter);
    return Value(0.0);
}

Result<Value> scroll(Activation& a, Object self, std::span<const Value> args) {
    if (args.size() < 2) return code(-1);
    auto b = usable(self);
    if (!b) return code(-1);
    ParametersExt p{args};
    auto x = VINDLE_TRY(p.get_u32(a, 0));
    auto y = VINDLE_TRY(p.get_u32(a, 1));
    // The casts restore the sign of offsets that were read as unsigned: 0xFFFFFFFB becomes -5, so
    // a scroll can go in either direction.
    bitmap::scroll(a.gc(), renderer(a), *b, static_cast<int32_t>(x), static_cast<int32_t>(y));
    return Value(0.0);
}

Result<Value> threshold(Activation& a, Object self, std::span<const Value> args) {
    if (args.size() < 5) return code(-1);
    auto b = usable(self);
    if (!b) return code(-1);
    ParametersExt p{args};
    auto c = VINDLE_TRY(copy_arguments(a, p));
    if (c.code) return code(c.code);
    // An operator text that is not recognised is not refused; it selects LessThan.
    auto op_text = VINDLE_TRY(p.get_value(3).coerce_to_string(a));
    const bitmap::ThresholdOperation op = bitmap::threshold_operation_from_wstr(op_text.as_wstr())
                                              .value_or(bitmap::ThresholdOperation::LessThan);
    auto value = VINDLE_TRY(p.get_u32(a, 4));
    auto colour = VINDLE_TRY(p.get_u32(a, 5));
    // An absent mask must stay distinguishable from a mask of 0, hence the optional. Absent means
    // all 32 bits take part in the comparison, while an explicit 0 is passed on as 0.
    auto mask = VINDLE_TRY(p.try_get_u32(a, 6));
    const bool copy_source = p.get_bool(a.swf_version, 7);
    const Rect& r = c.rect;
    // The operation's count is the member's result, so a 0 here means that nothing changed and not
    // that the call was refused.
    const uint32_t changed =
        bitmap::threshold(a.gc(), renderer(a), *b, c.source, r.x, r.y, r.width, r.height, c.dest_x, c.dest_y,
                          op, value, colour, mask.value_or(0xFFFFFFFFu), copy_source);
    return Value(static_cast<double>(changed));
}

// The optional arguments 1 to 5 are handled before the source in argument 0. Their conversions may
// therefore run script code even when the source is then refused with -2 or -3.
Result<Value> draw(Activation& a, Object self, std::span<const Value> args) {
    auto b = usable(self);
    if (!b) return code(-1);
    ParametersExt p{args};
    render::Transform transform;
    if (args.size() >= 2) {
        // A matrix argument that fails to convert is ignored and the default transform stays in
        // place. This differs from the VINDLE_TRY pattern, where an error would end the call.
        if (auto o = to_object(a, args[1]))
            if (auto m = matrix::object_to_matrix(a, *o)) transform.matrix = *m;
    }
    // The colour transform has to be an object that already carries that payload; other values are
    // skipped and leave the default colours.
    if (args.size() >= 3)
        if (Object o = args[2].object_or_null())
            if (auto* ct = color_transform::of(o))
                transform.color_transform = color_transform::to_fixed(ct->values);
    // Stays Normal when the argument is left out, and also when it is given but not recognised;
    // the second case is logged and drawing goes on.
    swf::BlendMode blend = swf::BlendMode::Normal;
    if (args.size() > 3) {
        if (auto m = args[3].as_blend_mode()) {
            blend = blend_mode_to_swf(*m);
        } else {
            Avm1::log().error("Unknown blend mode {}", args[3].debug_string());
        }
    }
    std::optional<render::TwipsRect> clip;
    // The clip stays empty unless conversion to an object and then to a rectangle both succeed. An
    // unusable clip thus means drawing without one, not a refused call.
    if (args.size() >= 5)
        if (auto o = to_object(a, args[4]))
            if (auto r = movie_clip::object_to_rectangle(a, *o); r && *r) clip = **r;
    const bool smoothing = args.size() >= 6 && p.get_bool(a.swf_version, 5);
    bitmap::DrawSource source;
    auto so = VINDLE_TRY(to_object(a, p.get_value(0)));
    // The order of the source cases matters. A bitmap payload is tried first, then an object
    // standing for a display object, and last a string, which is resolved as a target path from
    // the current clip or root. Only a disposed bitmap gives -3; a path that finds nothing, or
    // another kind of value, gives -2.
    if (auto sb = of(so)) {
        if (sb->disposed()) return code(-3);
        source.bitmap = *sb;
    } else if (obj::native(so).stands_for_display_object() && obj::native(so).display) {
        source.object = obj::native(so).display;
    } else if (p.get_value(0).kind() == ValueKind::String && a.target_clip_or_root()) {
        auto d = a.resolve_target_display_object(a.target_clip_or_root(), p.get_value(0), false);
        if (!d) return fail(d.error());
        if (!*d) return code(-2);
        source.object = **d;
    } else {
        return code(-2);
    }
    // The stage decides the drawing quality; without a stage High is used.
    const render::StageQuality quality =
        a.context.stage ? a.context.stage->quality() : render::StageQuality::High;
    RenderContext rc = render_context(a);
    // A false result is only logged. The script still receives 0, so it cannot tell this case from
    // a completed draw.
    if (!bitmap::draw(rc, *b, source, transform, smoothing, blend, clip, quality))
        Avm1::log().error("Render backend does not support BitmapData.draw");
    return Value(0.0);
}

Result<Value> pixel_dissolve(Activation& a, Object self, std::span<const Value> args) {
    if (args.size() < 4) return code(-1);
    auto b = usable(self);
    if (!b) return code(-1);
    ParametersExt p{args};
    auto c = VINDLE_TRY(copy_arguments(a, p));
    if (c.code) return code(c.code);
    auto seed = VINDLE_TRY(p.get_i32(a, 3));
    // With exactly four arguments the call ends with 0 and dissolves nothing. The seed is
    // converted before this test, so an error raised by that conversion still surfaces.
    if (args.size() == 4) return Value(0.0);
    auto count = VINDLE_TRY(p.get_i32(a, 4));
    int32_t fill = 0;
    if (args.size() >= 6) {
        auto f = VINDLE_TRY(p.get_i32(a, 5));
        fill = f;
    }
    const Rect& r = c.rect;
    // The returned number comes from the operation itself, so a script can pass it back as the
    // seed of its next call.
    const int32_t next =
        bitmap::pixel_dissolve(a.gc(), renderer(a), *b, c.source, r.x, r.y, r.width, r.height, c.dest_x,
                               c.dest_y, seed, count, static_cast<uint32_t>(fill));
    return Value(static_cast<double>(next));
}

Result<Value> flood_fill(Activation& a, Object self, std::span<const Value> args) {
    if (args.size() < 3) return code(-1);
    auto b = usable(self);
    if (!b) return code(-1);
    ParametersExt p{args};
    std::array<uint32_t, 3> v{};
    for (size_t i = 0; i < 3; ++i) {
        auto n = VINDLE_TRY(p.get_u32(a, i));
        v[i] = n;
    }
    return Value(bitmap::flood_fill(a.gc(), renderer(a), *b, v[0], v[1], v[2]) ? 1.0 : 0.0);
}

Result<Value> get_color_bounds_rect(Activation& a, Object self, std::span<const Value> args) {
    if (args.size() < 2) return code(-1);
    auto b = usable(self);
    if (!b) return code(-1);
    ParametersExt p{args};
    auto mask = VINDLE_TRY(p.get_u32(a, 0));
    auto colour = VINDLE_TRY(p.get_u32(a, 1));
    // The flag defaults to true when omitted, so its presence is tested by count rather than left
    // to the boolean conversion of a missing value.
    const bool find = args.size() >= 3 ? p.get_bool(a.swf_version, 2) : true;
    const bitmap::IntRect r = bitmap::color_bounds_rect(renderer(a), *b, find, mask, colour);
    // Each figure passes through uint32_t first, so a negative one would reach the script as a
    // large positive number: -1 would read 4294967295.
    const Value out[] = {Value(double(static_cast<uint32_t>(r.x))), Value(double(static_cast<uint32_t>(r.y))),
                         Value(double(static_cast<uint32_t>(r.width))),
                         Value(double(static_cast<uint32_t>(r.height)))};
    return rectangle_of(a, out);
}

Result<Value> perlin_noise(Activation& a, Object self, std::span<const Value> args) {
    if (args.size() < 6) return code(-1);
    auto b = usable(self);
    if (!b) return code(-1);
    ParametersExt p{args};
    auto base_x = VINDLE_TRY(number(a, p.get_value(0)));
    auto base_y = VINDLE_TRY(number(a, p.get_value(1)));
    auto octaves = VINDLE_TRY(p.get_i32(a, 2));
    auto seed = VINDLE_TRY(p.get_i32(a, 3));
    const bool stitch = p.get_bool(a.swf_version, 4);
    const bool fractal = p.get_bool(a.swf_version, 5);
    auto channels = p.try_get_u8(a, 6);
    if (!channels) return fail(channels.error());
    // Only the low four bits count, one per channel constant of the class table. The default 7 is
    // 1 + 2 + 4, that is red, green and blue without alpha; a passed 0x1F is cut to 15. Noise uses
    // the same rule.
    const uint8_t channel_bits = channels->has_value() ? (**channels & 0x0F) : 7;
    const bool grayscale = p.get_bool(a.swf_version, 7);
    Object offsets_obj;
    if (args.size() > 8) {
        auto o = VINDLE_TRY(to_object(a, args[8]));
        offsets_obj = o;
    }
    // Clamping comes before the vector is sized and the loop is bounded. A negative octave count
    // gives 0, and a huge one is held at the cap, so the script's number alone cannot force a huge
    // allocation.
    const int32_t count = std::min(std::max(octaves, 0), PERLIN_OCTAVE_CAP);
    std::vector<std::pair<double, double>> offsets(static_cast<size_t>(count), {0.0, 0.0});
    if (offsets_obj) {
        for (int32_t i = 0; i < count; ++i) {
            // An element that is not an object keeps the offset 0, 0 set up above, so a short or
            // sparse list is accepted. An error from reading or converting a coordinate still ends
            // the call before any noise is written.
            Object pt = obj::get_element(a, offsets_obj, i).object_or_null();
            if (!pt) continue;
            auto x = VINDLE_TRY(obj::get(a, pt, a.str("x")));
            auto xn = VINDLE_TRY(number(a, x));
            auto y = VINDLE_TRY(obj::get(a, pt, a.str("y")));
            auto yn = VINDLE_TRY(number(a, y));
            offsets[static_cast<size_t>(i)] = {xn, yn};
        }
    }
    bitmap::perlin_noise(a.gc(), *b, static_cast<uint32_t>(count), seed, stitch, fractal, base_x, base_y,
                         channel_bits, grayscale, offsets);
    return Value(0.0);
}

Result<Value> color_transform_member(Activation& a, Object self, std::span<const Value> args) {
    if (args.size() < 2) return code(-1);
    auto b = usable(self);
    if (!b) return code(-1);
    auto r = rect_argument(a, args[0]);
    if (!r) return fail(r.error());
    // The codes are this member's own: -2 is an incomplete rectangle and -3 a second argument
    // without a colour transform payload.
    if (!*r) return code(-2);
    Object cto = args[1].object_or_null();
    auto* ct = cto ? color_transform::of(cto) : nullptr;
    if (!ct) return code(-3);
    const Rect& rc = **r;
    // The operation takes edges, not a size. The sum is done unsigned because signed overflow is
    // undefined in C++. With x -10 and width 30 the far edge is 20 and the near edge is raised to
    // 0, so columns 0 to 20 are passed on.
    const int32_t x_max = static_cast<int32_t>(static_cast<uint32_t>(rc.x) + static_cast<uint32_t>(rc.width));
    const int32_t y_max =
        static_cast<int32_t>(static_cast<uint32_t>(rc.y) + static_cast<uint32_t>(rc.height));
    // A negative far edge covers no pixel (not, read as unsigned, every pixel).
    bitmap::color_transform(a.gc(), renderer(a), *b, static_cast<uint32_t>(std::max(rc.x, 0)),
                            static_cast<uint32_t>(std::max(rc.y, 0)),
                            static_cast<uint32_t>(std::max(x_max, 0)),
                            static_cast<uint32_t>(std::max(y_max, 0)), color_transform::to_fixed(ct->values));
    // The finished call returns -1 too, the same number as for an unusable `this`, so the result
    // says nothing about success.
    return code(-1);
}

Result<Value> hit_test(Activation& a, Object self, std::span<const Value> args) {
    if (args.size() < 3) return code(-1);
    auto b = usable(self);
    if (!b) return code(-1);
    ParametersExt p{args};
    auto first = VINDLE_TRY(to_object(a, args[0]));
    // The first point is read from stored values only, and both must be present before either is
    // converted; otherwise the answer is -2.
    auto fx_v = obj::get_local_stored(a, first, a.str("x"));
    auto fy_v = obj::get_local_stored(a, first, a.str("y"));
    if (!fx_v || !fy_v) return code(-2);
    auto fx = VINDLE_TRY(fx_v->coerce_to_i32(a));
    auto fy = VINDLE_TRY(fy_v->coerce_to_i32(a));
    auto t1 = VINDLE_TRY(p.get_i32(a, 1));
    // Clamped before narrowing to a byte: 300 becomes 255 and -1 becomes 0, where a bare cast
    // would give 44 and 255.
    const uint8_t threshold1 = static_cast<uint8_t>(std::clamp(t1, 0, 255));
    auto second = VINDLE_TRY(to_object(a, args[2]));
    // The second argument selects the kind of test: a bitmap is compared with this one, x and y
    // alone make a point, and x, y, width and height make a rectangle. The bitmap case must come
    // first, since it is recognised by payload and not by its properties.
    if (auto other = of(second)) {
        if (other->disposed()) return code(-3);
        auto pt = VINDLE_TRY(to_object(a, p.get_value(3)));
        auto sx_v = obj::get_local_stored(a, pt, a.str("x"));
        auto sy_v = obj::get_local_stored(a, pt, a.str("y"));
        int32_t sx = 0, sy = 0;
        uint8_t threshold2 = 1;
        if (!sx_v || !sy_v) {
            // A missing second point is accepted only when the call had exactly three arguments;
            // then 0, 0 and a threshold of 1 apply. An unusable point that was actually passed
            // gives -4.
            if (args.size() != 3) return code(-4);
        } else {
            auto x = VINDLE_TRY(sx_v->coerce_to_i32(a));
            auto y = VINDLE_TRY(sy_v->coerce_to_i32(a));
            sx = x;
            sy = y;
            auto t2 = p.try_get_i32(a, 4);
            if (!t2) return fail(t2.error());
            if (*t2) threshold2 = static_cast<uint8_t>(std::clamp(**t2, 0, 255));
        }
        return Value::boolean(
            bitmap::hit_test_bitmapdata(renderer(a), *b, fx, fy, threshold1, *other, sx, sy, threshold2));
    }
    auto x_v = obj::get_local_stored(a, second, a.str("x"));
    auto y_v = obj::get_local_stored(a, second, a.str("y"));
    auto w_v = obj::get_local_stored(a, second, a.str("width"));
    auto h_v = obj::get_local_stored(a, second, a.str("height"));
    // Width and height must be both present or both absent. An object with only one of them is
    // neither a point nor a rectangle and gives -3.
    if (!x_v || !y_v || w_v.has_value() != h_v.has_value()) return code(-3);
    auto x = VINDLE_TRY(x_v->coerce_to_i32(a));
    auto y = VINDLE_TRY(y_v->coerce_to_i32(a));
    // The target is made relative to the first point: with fx 10 and x 25, dx is 15. Unsigned
    // subtraction wraps where signed overflow would be undefined.
    const int32_t dx = static_cast<int32_t>(static_cast<uint32_t>(x) - static_cast<uint32_t>(fx));
    const int32_t dy = static_cast<int32_t>(static_cast<uint32_t>(y) - static_cast<uint32_t>(fy));
    if (!w_v) return Value::boolean(bitmap::hit_test_point(renderer(a), *b, threshold1, dx, dy));
    auto w = VINDLE_TRY(w_v->coerce_to_i32(a));
    auto h = VINDLE_TRY(h_v->coerce_to_i32(a));
    return Value::boolean(bitmap::hit_test_rectangle(renderer(a), *b, threshold1, dx, dy, w, h));
}

Result<Value> palette_map(Activation& a, Object self, std::span<const Value> args) {
    if (args.size() < 4) return code(-1);
    auto b = usable(self);
    if (!b) return code(-1);
    ParametersExt p{args};
    auto c = VINDLE_TRY(copy_arguments(a, p));
    if (c.code) return code(c.code);
    std::array<std::array<uint32_t, 256>, 4> tables{};
    // The tables are in argument order red, green, blue, alpha, and each shift is that channel's
    // place in a 32-bit colour.
    constexpr uint32_t SHIFTS[] = {16, 8, 0, 24};
    for (size_t t = 0; t < 4; ++t) {
        Object list = p.get_value(3 + t).object_or_null();
        for (uint32_t i = 0; i < 256; ++i) {
            if (!list) {
                // Without a list the channel maps to itself: entry 5 of the red table is 5 << 16,
                // or 0x050000. Entries from a script list are not shifted; they are used as whole
                // 32-bit values, so such a list must already hold its numbers in position.
                tables[t][i] = i << SHIFTS[t];
                continue;
            }
            auto n = VINDLE_TRY(obj::get_element(a, list, static_cast<int32_t>(i)).coerce_to_f64(a));
            tables[t][i] = wrapping_u32(n);
        }
    }
    const Rect& r = c.rect;
    bitmap::palette_map(a.gc(), renderer(a), *b, c.source, r.x, r.y, r.width, r.height, c.dest_x, c.dest_y,
                        tables[0], tables[1], tables[2], tables[3]);
    // -1 is also the result of a completed mapping, as it is in merge and copy_channel.
    return code(-1);
}

Result<Value> merge(Activation& a, Object self, std::span<const Value> args) {
    if (args.size() < 6) return code(-1);
    auto b = usable(self);
    if (!b) return code(-1);
    ParametersExt p{args};
    auto c = VINDLE_TRY(copy_arguments(a, p));
    if (c.code) return code(c.code);
    std::array<int32_t, 3> m{};
    for (size_t i = 0; i < 3; ++i) {
        auto n = VINDLE_TRY(p.get_i32(a, 3 + i));
        m[i] = n;
    }
    auto alpha = VINDLE_TRY(p.try_get_i32(a, 6));
    const Rect& r = c.rect;
    bitmap::merge(a.gc(), renderer(a), *b, c.source, r.x, r.y, r.width, r.height, c.dest_x, c.dest_y, m[0],
                  m[1], m[2], alpha.value_or(255));
    // The call has done its work when it gets here, though the number equals the one for a refused
    // call.
    return code(-1);
}

Result<Value> noise(Activation& a, Object self, std::span<const Value> args) {
    if (args.empty()) return code(-1);
    auto b = usable(self);
    if (!b) return code(-1);
    ParametersExt p{args};
    auto seed = VINDLE_TRY(p.get_u32(a, 0));
    auto low_n = VINDLE_TRY(number(a, p.get_value(1)));
    // Wraps to 32 bits first and clamps second, and the order shows: 300 gives 255 and -5 gives 0,
    // but 4294967297 wraps to 1 and stays 1.
    const auto byte_of = [](double v) { return static_cast<uint8_t>(std::clamp(wrapping_i32(v), 0, 255)); };
    const uint8_t low = std::isfinite(low_n) ? byte_of(low_n) : 0;
    uint8_t high = 255;
    if (args.size() >= 3) {
        auto h = VINDLE_TRY(number(a, args[2]));
        // The upper bound is never below the lower one: low 100 with high 50 gives 100 for both. A
        // high value that is infinite or not a number also collapses to low, whereas an omitted
        // one stays 255.
        high = std::isfinite(h) ? std::max(byte_of(h), low) : low;
    }
    auto channels = p.try_get_u8(a, 3);
    if (!channels) return fail(channels.error());
    const uint8_t channel_bits = channels->has_value() ? (**channels & 0x0F) : 7;
    const bool grayscale = p.get_bool(a.swf_version, 4);
    bitmap::noise(a.gc(), *b, static_cast<int32_t>(seed), low, high, channel_bits, grayscale);
    return Value(0.0);
}

Result<Value> copy_channel(Activation& a, Object self, std::span<const Value> args) {
    if (args.size() < 5) return code(-1);
    auto b = usable(self);
    if (!b) return code(-1);
    ParametersExt p{args};
    // The point is left out of the shared reading because both channel numbers must be converted
    // before its x and y are fetched. Its coordinates are also wrapped here, not clamped as in
    // point_argument.
    auto c = VINDLE_TRY(copy_arguments(a, p, false));
    if (c.code) return code(c.code);
    auto point = VINDLE_TRY(to_object(a, p.get_value(2)));
    auto source_channel = VINDLE_TRY(p.get_i32(a, 3));
    auto dest_channel = VINDLE_TRY(p.get_i32(a, 4));
    std::array<int32_t, 2> xy{};
    const std::string_view names[] = {"x", "y"};
    for (size_t i = 0; i < 2; ++i) {
        auto v = VINDLE_TRY(obj::get(a, point, a.str(names[i])));
        auto n = VINDLE_TRY(v.coerce_to_i32(a));
        xy[i] = n;
    }
    const Rect& r = c.rect;
    bitmap::copy_channel(a.gc(), renderer(a), *b, xy[0], xy[1], r.x, r.y, r.width, r.height, c.source,
                         static_cast<uint32_t>(source_channel), static_cast<uint32_t>(dest_channel));
    return code(-1);
}

Result<Value> clone(Activation& a, Object self, std::span<const Value>) {
    auto b = usable(self);
    if (!b) return code(-1);
    BitmapData copy = b->clone_data(a.gc(), renderer(a));
    // The new object takes the prototype stored on `this`, so a clone made from an object with a
    // custom prototype keeps that prototype.
    return Value(new_bitmap_data(a, own_stored(a, self, "__proto__"), copy));
}

Result<Value> dispose(Activation&, Object self, std::span<const Value>) {
    auto b = usable(self);
    if (!b) return code(-1);
    // Disposal acts on the bitmap behind the handle and leaves the script object with its payload.
    // Later calls find the payload, see it disposed and answer -1.
    b->write()->dispose();
    return Value();
}

Result<Value> generate_filter_rect(Activation& a, Object self, std::span<const Value>) {
    if (!usable(self)) return code(-1);
    a.context.encounter_stub(Stub::avm1_method("BitmapData", "generateFilterRect"));
    return Value();
}

Result<Value> compare(Activation& a, Object self, std::span<const Value> args) {
    if (args.empty()) return code(-1);
    auto b = usable(self);
    if (!b) return code(-1);
    auto o = VINDLE_TRY(to_object(a, args[0]));
    auto other = of(o);
    // The checks run from general to specific: -2 for something that is not a live bitmap, -3 for
    // a different width, -4 for a different height. Past them both bitmaps have equal dimensions,
    // which the comparison can rely on.
    if (!other || other->disposed()) return code(-2);
    if (other->width() != b->width()) return code(-3);
    if (other->height() != b->height()) return code(-4);
    auto diff = bitmap::compare(a.gc(), renderer(a), *b, *other);
    // An empty result from the comparison becomes the number 0; otherwise the script gets a new
    // bitmap object, so the result type depends on the contents.
    if (!diff) return Value(0.0);
    return Value(new_bitmap_data(a, own_stored(a, self, "__proto__"), *diff));
}

// A class-level member, so `this` is not required to hold a bitmap. The name is looked up in the
// library of the movie that owns the current target clip or root; each step that finds nothing
// ends in undefined rather than a code.
Result<Value> load_bitmap(Activation& a, Object self, std::span<const Value> args) {
    auto name = VINDLE_TRY(ParametersExt{args}.get_value(0).coerce_to_string(a));
    DisplayObject clip = a.target_clip_or_root();
    if (!clip || !a.context.library) return Value();
    const common::SwfMovie movie = clip->movie();
    if (!movie) return Value();
    gc::Gc<MovieLibrary> library = a.context.library->library_for_movie(movie);
    if (!library) return Value();
    auto found = library->character_by_export_name(name.as_wstr());
    // The kind must be checked before the cast below, which is unchecked: another kind of
    // character would be read as a bitmap.
    if (!found || found->second.kind() != Character::Kind::Bitmap || !found->second.object()) return Value();
    const auto& character = static_cast<const BitmapCharacter&>(*found->second.object());
    // A bitmap that does not decode is as good as a missing one.
    auto decoded = character.compressed.decode_pixels();
    if (!decoded) {
        Avm1::log().warn("BitmapData.loadBitmap: the bitmap {} does not decode", name.to_utf8());
        return Value();
    }
    // Four bytes per pixel, computed in 64 bits; a 1000 by 500 bitmap needs 2000000. The inner min
    // keeps the unsigned subtraction from wrapping to a huge allowance when live bytes already
    // exceed the budget.
    const uint64_t bytes = uint64_t{decoded->width} * decoded->height * 4;
    if (bytes > bitmap::pixel_budget() - std::min(bitmap::pixel_budget(), bitmap::PixelCharge::live_bytes()))
        return Value();
    BitmapData bd = BitmapData::new_with_pixels(a.gc(), decoded->width, decoded->height, true,
                                                bitmap::colors_from_words(decoded->pixels));
    // Here `this` is normally the class, so the new object's prototype comes from its `prototype`
    // slot, not from `__proto__` as in clone and compare.
    return Value(
        new_bitmap_data(a, self ? std::optional<Value>(own_stored(a, self, "prototype")) : std::nullopt, bd));
}

Result<Value> constructor(Activation& a, Object self, std::span<const Value> args) {
    // With fewer than two arguments no payload is attached, so an object that had none stays
    // without a bitmap and its members answer -1.
    if (args.size() < 2 || !self) return Value();
    ParametersExt p{args};
    auto w = VINDLE_TRY(p.get_u32(a, 0));
    auto h = VINDLE_TRY(p.get_u32(a, 1));
    const bool transparent = args.size() >= 3 ? p.get_bool(a.swf_version, 2) : true;
    // Opaque white is used when the fourth argument is omitted.
    uint32_t fill = 0xFFFFFFFFu;
    if (args.size() >= 4) {
        auto f = VINDLE_TRY(p.get_u32(a, 3));
        fill = f;
    }
    std::optional<BitmapData> made;
    // The size limits are checked before creation is attempted, and creation may itself yield
    // nothing. Both cases share the path below, which leaves the object untouched.
    if (size_is_valid(a.swf_version, w, h)) made = BitmapData::try_create(a.gc(), w, h, transparent, fill);
    if (!made) {
        Avm1::log().warn("Invalid BitmapData size: {}x{}", w, h);
        return Value();
    }
    NativeObject n = NativeObject::of(NativeKind::BitmapData);
    // `of` later casts this state without a check, so the BitmapData kind must be set only
    // together with a bitmap cell, as here and in new_bitmap_data.
    n.state = made->gc();
    obj::set_native(a.gc(), self, n);
    return Value(self);
}

Result<Value> does_nothing(Activation&, Object, std::span<const Value>) { return Value(); }

// Ties script names to the natives above; a new native needs an entry here, or in the class table,
// to be found by scripts.
const Declaration PROTO[] = {
    Declaration::function_getter("width", width, nullptr, 0),
    Declaration::function_getter("height", height, nullptr, 0),
    Declaration::function_getter("rectangle", get_rectangle, nullptr, 0),
    Declaration::function_getter("transparent", get_transparent, nullptr, 0),
    Declaration::method("getPixel", get_pixel, 0),
    Declaration::method("setPixel", set_pixel, 0),
    Declaration::method("fillRect", fill_rect, 0),
    Declaration::method("copyPixels", copy_pixels, 0),
    Declaration::method("applyFilter", apply_filter, 0),
    Declaration::method("scroll", scroll, 0),
    Declaration::method("threshold", threshold, 0),
    Declaration::method("draw", draw, 0),
    Declaration::method("pixelDissolve", pixel_dissolve, 0),
    Declaration::method("getPixel32", get_pixel32, 0),
    Declaration::method("setPixel32", set_pixel32, 0),
    Declaration::method("floodFill", flood_fill, 0),
    Declaration::method("getColorBoundsRect", get_color_bounds_rect, 0),
    Declaration::method("perlinNoise", perlin_noise, 0),
    Declaration::method("colorTransform", color_transform_member, 0),
    Declaration::method("hitTest", hit_test, 0),
    Declaration::method("paletteMap", palette_map, 0),
    Declaration::method("merge", merge, 0),
    Declaration::method("noise", noise, 0),
    Declaration::method("copyChannel", copy_channel, 0),
    Declaration::method("clone", clone, 0),
    Declaration::method("dispose", dispose, 0),
    Declaration::method("generateFilterRect", generate_filter_rect, 0),
    Declaration::method("compare", compare, 0),
};

// The channel constants are single bits, so scripts can combine them, for example 1 | 8 for red
// and alpha.
const Declaration CLASS[] = {
    Declaration::constant("RED_CHANNEL", Value(1.0), 0),
    Declaration::constant("GREEN_CHANNEL", Value(2.0), 0),
    Declaration::constant("BLUE_CHANNEL", Value(4.0), 0),
    Declaration::constant("ALPHA_CHANNEL", Value(8.0), 0),
    Declaration::method("loadBitmap", load_bitmap, 0),
};

}  // namespace

// The limits depend on the SWF version. Below 10 only each side counts; from 10 to 12 a side and
// the area are both bounded, so 8191 by 2048 (16775168 pixels) passes while 8191 by 2049
// (16783359) fails. From 13 on the same two tests use larger numbers.
bool size_is_valid(uint8_t swf_version, uint32_t width, uint32_t height) {
    if (width == 0 || height == 0) return false;
    // Widened before multiplying, since 65536 by 65536 would come out as 0 in 32 bits and slip
    // under the area limit.
    const uint64_t area = uint64_t{width} * height;
    if (swf_version < 10) return width <= 2880 && height <= 2880;
    if (swf_version <= 12) return width <= 8191 && height <= 8191 && area <= 16777215;
    return width <= 107374182 && height <= 107374182 && area <= 536870911;
}

// Recognises a bitmap by its native payload, not by class or prototype. A disposed bitmap is still
// returned, so callers must test disposed() themselves or go through `usable`.
std::optional<bitmap::BitmapData> of(Object o) {
    if (!o) return std::nullopt;
    const NativeObject& n = obj::native(o);
    if (n.kind != NativeKind::BitmapData || !n.state) return std::nullopt;
    return BitmapData(gc::static_gc_cast<bitmap::BitmapDataCell>(n.state));
}

Object new_bitmap_data(Activation& a, std::optional<Value> proto, bitmap::BitmapData bitmap) {
    NativeObject n = NativeObject::of(NativeKind::BitmapData);
    n.state = bitmap.gc();
    // Undefined is changed to no prototype at all, so that a missing slot reported by own_stored
    // is not installed as the prototype value.
    if (proto && proto->is_undefined()) proto.reset();
    return obj::new_impl(a.strings(), proto, n);
}

// The span points into a table with static storage, so it stays valid after the call.
std::span<const Declaration> proto_declarations() { return PROTO; }
std::span<const Declaration> class_declarations() { return CLASS; }

gc::Gc<FunctionObject> payload(gc::Mutation& mc) {
    // Pairs a native that just returns undefined with the real constructor, so the work of making
    // a bitmap lies in `constructor` alone.
    return mc.alloc<FunctionObject>(Executable::of_native(does_nothing), constructor);
}

}  // namespace vindle::avm1::bitmap_data
