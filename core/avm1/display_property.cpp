// The display-object properties of script objects and the path properties
// (`_root`, `_parent`, `_global`, levels) of display objects.
#include "core/avm1/display_property.hpp"

#include <array>
#include <cmath>
#include <limits>

#include "base/expected.hpp"
#include "base/numeric.hpp"
#include "core/avm1/activation.hpp"
#include "core/avm1/clip_reference.hpp"
#include "core/avm1/globals/globals.hpp"
#include "core/avm1/runtime.hpp"
#include "core/display_object/movie_clip.hpp"
#include "core/display_object/stage.hpp"
#include "core/display_object/video.hpp"
#include "render/quality.hpp"
#include "wstr/ops.hpp"

namespace vindle::avm1 {

namespace {

// The comparison holds for both zeros, so -0.0 comes back as +0.0, while NaN fails it and passes
// through unchanged. The getters use it so that a script never reads a negative zero.
double no_negative_zero(double d) { return d == 0.0 ? 0.0 : d; }

// The common setter conversion: undefined and null change nothing, NaN neither.
Result<std::optional<double>> setter_number(Activation& a, Value v) {
    // Three outcomes reach the caller: an error when the conversion fails, an empty optional for
    // "leave the property alone", and a number. The test comes before the conversion so that
    // undefined and null are dropped whatever number they would convert to.
    if (v.is_nullish()) return std::optional<double>();
    auto d = VINDLE_TRY(v.coerce_to_f64(a));
    if (std::isnan(d)) return std::optional<double>();
    // Infinities get this far, so a setter that has no use for one must handle it itself, as
    // set_alpha and set_rotation do.
    return std::optional<double>(d);
}

// Pixels to twips: truncated toward zero, saturated; both infinities give the
// lowest value.
int32_t pixels_to_twips(double px) {
    // 1.99 px gives 39.8 and so 39 twips; -0.07 px gives -1.4 and so -1. The infinity test is on
    // the product, so a finite value too large to multiply by 20 also gives the lowest value.
    const double t = px * 20.0;
    if (std::isinf(t)) return std::numeric_limits<int32_t>::min();
    return saturating_i32(std::trunc(t));
}

bool is_interactive(DisplayObject d) { return is_interactive_kind(d->kind()); }

// An object without a parent answers false.
bool parent_is_stage(DisplayObject d) {
    DisplayObject p = d->parent();
    return p && p->kind() == DisplayObjectKind::Stage;
}

// May be null; callers test it and fall back to a default or do nothing.
gc::Gc<display_object::Stage> stage_of(Activation& a) { return a.context.stage; }

// The Linear variants share the name of their plain form, so a script that reads the quality
// cannot tell them apart.
std::string_view quality_name(render::StageQuality q) {
    using Q = render::StageQuality;
    switch (q) {
        case Q::Low: return "LOW";
        case Q::Medium: return "MEDIUM";
        case Q::High: return "HIGH";
        case Q::Best: return "BEST";
        case Q::High8x8:
        case Q::High8x8Linear: return "8X8";
        case Q::High16x16:
        case Q::High16x16Linear: return "16X16";
    }
    return "HIGH";
}

// Stores a quality on the stage and tells the renderer.
void apply_quality(Activation& a, render::StageQuality q) {
    auto stage = stage_of(a);
    if (!stage) return;
    // Read before the store, and the stage is asked again afterwards instead of trusting `q`: the
    // caches and the renderer follow the quality the stage really holds. Bitmap caches are dropped
    // only when that quality changed, but a new render is requested either way.
    const render::StageQuality before = stage->quality();
    stage->set_quality(q);
    if (stage->quality() != before) invalidate_bitmap_caches(DisplayObject(stage));
    if (a.context.renderer != nullptr) a.context.renderer->set_quality(stage->quality());
    a.context.set_needs_render();
}

// Gives 0 both when there is no mouse position and when the object cannot map it to its own space.
// The result keeps fractions of a pixel: 25 twips read as 1.25.
Value mouse_coordinate(Activation& a, DisplayObject d, bool want_x) {
    if (a.context.mouse_position == nullptr) return Value(0.0);
    const MousePosition m = *a.context.mouse_position;
    auto local = d->local_mouse_position(TwipsPoint{m.x, m.y});
    if (!local) return Value(0.0);
    const swf::Twips t = want_x ? local->x : local->y;
    return Value(no_negative_zero(static_cast<double>(t.get()) / 20.0));
}

}  // namespace

namespace display_property {

Value x(Activation&, DisplayObject d) { return Value(no_negative_zero(d->x().get() / 20.0)); }
Value y(Activation&, DisplayObject d) { return Value(no_negative_zero(d->y().get() / 20.0)); }

// The pattern of the number setters: `!n` is a failed conversion, which is passed on, `*n` tells
// whether there is a number to set, and `**n` is that number. Since positions are whole twips, a
// script may read back a slightly different value: 10.07 becomes 201 twips and reads as 10.05.
Result<void> set_x(Activation& a, DisplayObject d, Value v) {
    auto n = setter_number(a, v);
    if (!n) return fail(n.error());
    if (*n) d->set_x(a.gc(), swf::Twips(pixels_to_twips(**n)));
    return {};
}

Result<void> set_y(Activation& a, DisplayObject d, Value v) {
    auto n = setter_number(a, v);
    if (!n) return fail(n.error());
    if (*n) d->set_y(a.gc(), swf::Twips(pixels_to_twips(**n)));
    return {};
}

Value x_scale(Activation&, DisplayObject d) { return Value(no_negative_zero(d->scale_x())); }
Value y_scale(Activation&, DisplayObject d) { return Value(no_negative_zero(d->scale_y())); }

Result<void> set_x_scale(Activation& a, DisplayObject d, Value v) {
    auto n = setter_number(a, v);
    if (!n) return fail(n.error());
    if (*n) d->set_scale_x(**n);
    return {};
}

Result<void> set_y_scale(Activation& a, DisplayObject d, Value v) {
    auto n = setter_number(a, v);
    if (!n) return fail(n.error());
    if (*n) d->set_scale_y(**n);
    return {};
}

// Only movie clips have frames; other objects give undefined, here and in the two getters below.
Value current_frame(Activation&, DisplayObject d) {
    auto mc = d.as<display_object::MovieClip>();
    return mc ? Value(static_cast<double>(mc->current_frame())) : Value();
}

Value total_frames(Activation&, DisplayObject d) {
    auto mc = d.as<display_object::MovieClip>();
    return mc ? Value(static_cast<double>(mc->total_frames())) : Value();
}

Value frames_loaded(Activation&, DisplayObject d) {
    auto mc = d.as<display_object::MovieClip>();
    if (!mc) return Value();
    // One less than preload_frame, capped at the frame count: with 3 frames in all, a
    // preload_frame of 2 gives 1 and one of 6 gives 3. The cast to signed comes before the
    // subtraction, so 0 gives -1 and does not wrap.
    const int32_t loaded = static_cast<int32_t>(mc->shared()->preload_frame) - 1;
    return Value(static_cast<double>(std::min<int32_t>(loaded, mc->total_frames())));
}

// The multiplier is in 256ths, so 256 reads as 100 and 128 as 50.
Value alpha(Activation&, DisplayObject d) {
    return Value(
        no_negative_zero(static_cast<double>(d->color_transform().a_multiply.get()) * 100.0 / 256.0));
}

Result<void> set_alpha(Activation& a, DisplayObject d, Value v) {
    auto n = setter_number(a, v);
    if (!n) return fail(n.error());
    if (!*n) return {};
    // Truncation makes the round trip inexact: 33 gives 84.48, is stored as 84 and reads back as
    // 32.8125. An infinity of either sign becomes 0 and is not saturated like a large finite
    // number.
    const double m = **n / 100.0 * 256.0;
    const int16_t raw = std::isinf(m) ? int16_t{0} : saturating_i16(std::trunc(m));
    // Works on a copy, so the other parts of the transform go back as they were.
    swf::ColorTransform ct = d->color_transform();
    if (ct.a_multiply.get() != raw) {
        ct.a_multiply = swf::Fixed8(raw);
        d->set_color_transform(ct);  // marks the transform and the ancestors' caches
    } else {
        // The multiplier is already in place, so no cache needs dropping, but the assignment must
        // still mark the object as transformed by script.
        d->base().set_flag(DisplayObjectFlags::TRANSFORMED_BY_SCRIPT, true);
    }
    return {};
}

Value visible(Activation&, DisplayObject d) { return Value::boolean(d->visible()); }

Result<void> set_visible(Activation& a, DisplayObject d, Value v) {
    // Visibility goes through a number, so a value that converts to NaN leaves it as it was and
    // does not count as false.
    auto n = setter_number(a, v);
    if (!n) return fail(n.error());
    // Hiding drops the object's keyboard focus through the engine's hooks.
    if (*n) d->set_visible(a.gc(), **n != 0.0, a.context.display_object_hooks());
    return {};
}

Value width(Activation&, DisplayObject d) { return Value(no_negative_zero(d->width())); }
Value height(Activation&, DisplayObject d) { return Value(no_negative_zero(d->height())); }

Result<void> set_width(Activation& a, DisplayObject d, Value v) {
    auto n = setter_number(a, v);
    if (!n) return fail(n.error());
    // Negative sizes are ignored without an error; zero is accepted. set_height follows the same
    // rule.
    if (*n && **n >= 0.0) d->set_width(**n);
    return {};
}

Result<void> set_height(Activation& a, DisplayObject d, Value v) {
    auto n = setter_number(a, v);
    if (!n) return fail(n.error());
    if (*n && **n >= 0.0) d->set_height(**n);
    return {};
}

Value rotation(Activation&, DisplayObject d) { return Value(no_negative_zero(d->rotation())); }

Result<void> set_rotation(Activation& a, DisplayObject d, Value v) {
    auto n = setter_number(a, v);
    if (!n) return fail(n.error());
    if (!*n) return {};
    // fmod keeps the sign of its first operand and gives a result between -360 and 360, so one
    // correction by a full turn is enough to land in -180 to 180. For example 270 becomes -90,
    // -190 becomes 170, and 540 becomes 180, which stays as it is.
    double r = std::fmod(**n, 360.0);
    if (std::isnan(r)) return {};  // an infinity has no angle
    if (r < -180.0)
        r += 360.0;
    else if (r > 180.0)
        r -= 360.0;
    d->set_rotation(r);
    return {};
}

Value target(Activation& a, DisplayObject d) { return Value(build_slash_path(a, d)); }

// An object without a name reads as the empty string, not as undefined.
Value name(Activation& a, DisplayObject d) {
    auto n = d->name();
    return Value(n ? *n : AvmString(a.strings().common().str_empty));
}

Result<void> set_name(Activation& a, DisplayObject d, Value v) {
    // From version 7 a NaN number names the object "0". The kind is tested first because the raw
    // read is only meant for numbers; an object or string that would convert to NaN is not
    // affected.
    if (a.swf_version >= 7 && v.kind() == ValueKind::Number && std::isnan(v.as_number_raw())) v = Value(0.0);
    auto s = VINDLE_TRY(v.coerce_to_string(a));
    d->set_name(a.gc(), s);
    return {};
}

Value drop_target(Activation& a, DisplayObject d) {
    if (auto mc = d.as<display_object::MovieClip>())
        if (DisplayObject t = mc->drop_target()) return Value(build_slash_path(a, t));
    // Reached for objects that are not movie clips as well as for clips with no drop target.
    if (a.swf_version >= 6) return Value(AvmString(a.strings().common().str_empty));
    return Value();
}

Value url(Activation& a, DisplayObject d) {
    if (d->kind() == DisplayObjectKind::MovieClip) {
        common::SwfMovie m = d->movie();
        if (m) return Value(a.str(m->url()));
    }
    return Value(AvmString(a.strings().common().str_empty));
}

// Only High and Best have numbers of their own; Low, Medium and the 8X8 and 16X16 qualities all
// read as 0. Without a stage the quality counts as High.
Value high_quality(Activation& a, DisplayObject) {
    auto stage = stage_of(a);
    const render::StageQuality q = stage ? stage->quality() : render::StageQuality::High;
    if (q == render::StageQuality::High) return Value(1.0);
    if (q == render::StageQuality::Best) return Value(2.0);
    return Value(0.0);
}

Result<void> set_high_quality(Activation& a, DisplayObject, Value v) {
    auto n = setter_number(a, v);
    if (!n) return fail(n.error());
    if (!*n) return {};
    const double h = **n;
    // Values above 1.5 give Best and exactly 0 gives Low. The rest give High, including 0.5, 1.5
    // and negative numbers.
    apply_quality(a, h > 1.5    ? render::StageQuality::Best
                     : h == 0.0 ? render::StageQuality::Low
                                : render::StageQuality::High);
    return {};
}

// Up to version 5 this is the stage-wide setting as 1 or 0 for any object. Later versions give
// that setting as a boolean for direct children of the stage, undefined for objects that cannot
// take focus, and null for an interactive object with no setting of its own.
Value focus_rect(Activation& a, DisplayObject d) {
    auto stage = stage_of(a);
    const bool stage_wide = stage ? stage->stage_focus_rect() : true;
    if (a.swf_version <= 5) return Value(stage_wide ? 1.0 : 0.0);
    if (parent_is_stage(d)) return Value::boolean(stage_wide);
    if (!is_interactive(d)) return Value();
    InteractiveObjectBase* ib = d->interactive_base();
    if (ib == nullptr || !ib->focus_rect) return Value::null();
    return Value::boolean(*ib->focus_rect);
}

Result<void> set_focus_rect(Activation& a, DisplayObject d, Value v) {
    if (a.swf_version <= 5 || parent_is_stage(d)) {
        auto stage = stage_of(a);
        bool on;
        // Objects and clips turn the stage-wide setting off without being converted, the opposite
        // of the per-object case below, where they turn it on.
        if (v.kind() == ValueKind::Object || v.kind() == ValueKind::MovieClip) {
            on = false;
        } else {
            // This does not use setter_number, so undefined and null are converted too, and the
            // number they give decides.
            auto n = VINDLE_TRY(v.coerce_to_f64(a));
            if (std::isnan(n)) return {};
            on = n != 0.0;
        }
        if (stage) stage->set_stage_focus_rect(on);
        return {};
    }
    if (!is_interactive(d)) return {};
    InteractiveObjectBase* ib = d->interactive_base();
    if (ib == nullptr) return {};
    switch (v.kind()) {
        case ValueKind::Undefined:
        // Clears the object's own setting, so focus_rect reads as null again.
        case ValueKind::Null: ib->focus_rect.reset(); break;
        case ValueKind::Bool: ib->focus_rect = v.as_bool_raw(); break;
        case ValueKind::Number: {
            const double n = v.as_number_raw();
            ib->focus_rect = n != 0.0 && !std::isnan(n);
            break;
        }
        case ValueKind::String: {
            // From version 7 a non-empty string is true, so "0" turns the rectangle on. Earlier
            // versions go by the string's number, so "0" turns it off.
            if (a.swf_version >= 7) {
                ib->focus_rect = !v.as_string_raw().is_empty();
            } else {
                const double n = string_to_f64(v.as_string_raw().as_wstr(), a.swf_version);
                ib->focus_rect = n != 0.0 && !std::isnan(n);
            }
            break;
        }
        case ValueKind::Object:
        case ValueKind::MovieClip: ib->focus_rect = true; break;
    }
    return {};
}

Value sound_buf_time(Activation& a, DisplayObject) {
    return Value(static_cast<double>(a.avm1().stream_buffer_time));
}

Result<void> set_sound_buf_time(Activation& a, DisplayObject, Value v) {
    Avm1::log().warn("_soundbuftime is ignored by this player");
    auto n = setter_number(a, v);
    if (!n) return fail(n.error());
    if (!*n) return {};
    const double t = std::trunc(**n);
    // The range is checked before the cast because converting an out-of-range double to an integer
    // is undefined in C++. Values outside it, infinities included, give the lowest integer on both
    // sides: 3000000000 is stored as -2147483648.
    const bool fits = t >= -2147483648.0 && t <= 2147483647.0;
    a.avm1().stream_buffer_time = fits ? static_cast<int32_t>(t) : std::numeric_limits<int32_t>::min();
    return {};
}

Value quality(Activation& a, DisplayObject) {
    auto stage = stage_of(a);
    return Value(a.str(quality_name(stage ? stage->quality() : render::StageQuality::High)));
}

Result<void> set_quality(Activation& a, DisplayObject, Value v) {
    auto s = VINDLE_TRY(v.coerce_to_string(a));
    auto q = wstr::FromWStr<render::StageQuality>::from_wstr(s.as_wstr());
    // An unknown quality name leaves the quality unchanged and is no error.
    if (!q) return {};
    apply_quality(a, *q);
    return {};
}

Value x_mouse(Activation& a, DisplayObject d) { return mouse_coordinate(a, d, true); }
Value y_mouse(Activation& a, DisplayObject d) { return mouse_coordinate(a, d, false); }

}  // namespace display_property

namespace {
namespace dp = display_property;
// The order of the rows is part of the contract: display_property_at and action_property_coerce
// address them by number, with `_x` as 0, `_name` as 13 and `_ymouse` as 21. Moving or inserting a
// row would give scripts the wrong property or conversion. A null setter marks a read-only
// property. Names must be in lower case, since the lookup folds only the name it is given.
constexpr std::array<DisplayProperty, 22> TABLE{{
    {"_x", dp::x, dp::set_x},
    {"_y", dp::y, dp::set_y},
    {"_xscale", dp::x_scale, dp::set_x_scale},
    {"_yscale", dp::y_scale, dp::set_y_scale},
    {"_currentframe", dp::current_frame, nullptr},
    {"_totalframes", dp::total_frames, nullptr},
    {"_alpha", dp::alpha, dp::set_alpha},
    {"_visible", dp::visible, dp::set_visible},
    {"_width", dp::width, dp::set_width},
    {"_height", dp::height, dp::set_height},
    {"_rotation", dp::rotation, dp::set_rotation},
    {"_target", dp::target, nullptr},
    {"_framesloaded", dp::frames_loaded, nullptr},
    {"_name", dp::name, dp::set_name},
    {"_droptarget", dp::drop_target, nullptr},
    {"_url", dp::url, nullptr},
    {"_highquality", dp::high_quality, dp::set_high_quality},
    {"_focusrect", dp::focus_rect, dp::set_focus_rect},
    {"_soundbuftime", dp::sound_buf_time, dp::set_sound_buf_time},
    {"_quality", dp::quality, dp::set_quality},
    {"_xmouse", dp::x_mouse, nullptr},
    {"_ymouse", dp::y_mouse, nullptr},
}};

// Folds only A to Z of `name`, so `_XScale` matches `_xscale`; `lower` must already be in lower
// case.
bool ascii_eq_ignore_case(wstr::WStr name, std::string_view lower) {
    if (name.len() != lower.size()) return false;
    for (size_t i = 0; i < lower.size(); ++i) {
        uint16_t u = name.unit(i);
        if (u >= 'A' && u <= 'Z') u = static_cast<uint16_t>(u + 32);
        if (u != static_cast<uint8_t>(lower[i])) return false;
    }
    return true;
}
}  // namespace

std::span<const DisplayProperty> display_properties() { return TABLE; }

std::optional<size_t> display_property_index(wstr::WStr name) {
    // Every name in the table starts with an underscore, so most ordinary member names are turned
    // away without a scan.
    if (name.len() < 2 || name.unit(0) != '_') return std::nullopt;
    for (size_t i = 0; i < TABLE.size(); ++i)
        if (ascii_eq_ignore_case(name, TABLE[i].name)) return i;
    return std::nullopt;
}

// The pointer leads into the constant table, so it stays valid for the whole run; null means that
// there is no such property.
const DisplayProperty* find_display_property(wstr::WStr name) {
    auto i = display_property_index(name);
    return i ? &TABLE[*i] : nullptr;
}

const DisplayProperty* display_property_at(size_t index) {
    return index < TABLE.size() ? &TABLE[index] : nullptr;
}

AvmString build_slash_path(Activation& a, DisplayObject d) {
    std::vector<AvmString> names;
    DisplayObject cur = d;
    // Collects names from the object upwards and stops at the topmost one without adding it, so
    // `b` inside `a` on a root gives "b", "a" and then "/a/b". The root itself gives "/". The path
    // therefore does not tell which level the object is on. The depth limit bounds the walk up the
    // parents.
    for (size_t i = 0; cur && i <= MAX_DISPLAY_DEPTH; ++i) {
        DisplayObject parent = cur->parent();
        if (!parent || parent->kind() == DisplayObjectKind::Stage || parent->is_avm2_object()) break;
        // A nameless object still takes its place in the path as an empty piece, as in "/a//b".
        names.push_back(cur->name().value_or(a.strings().common().str_empty));
        cur = parent;
    }
    if (names.empty()) return a.strings().make_char('/');
    wstr::WString text;
    // Counts down from the size and uses `i - 1`, because an unsigned index tested against zero at
    // the end would wrap around.
    for (size_t i = names.size(); i > 0; --i) {
        text.push('/');
        text.push_str(names[i - 1].as_wstr());
    }
    return AvmString::make(a.gc(), std::move(text));
}

namespace stage_object {

namespace {
bool name_is(wstr::WStr name, std::string_view word, bool exact) {
    if (exact) return name == wstr::WStr(word);
    return wstr::str_eq_ignore_case(name, wstr::WStr(word));
}

bool starts_with(wstr::WStr name, std::string_view prefix, bool exact) {
    // Must come before the slice, which needs that many units to exist.
    if (name.len() < prefix.size()) return false;
    wstr::WStr head = name.slice(0, prefix.size());
    return exact ? head == wstr::WStr(prefix) : wstr::str_eq_ignore_case(head, wstr::WStr(prefix));
}
}  // namespace

// None means that the name is not a level name, so the caller can look elsewhere; undefined means
// that it is one but has no script object. Both prefixes are six units long, which is why six is
// the least length and where the digits start.
std::optional<Value> parse_level(Activation& a, wstr::WStr name) {
    if (name.len() < 6) return std::nullopt;
    const bool exact = a.swf_version >= 7;
    if (!starts_with(name, "_level", exact) && !starts_with(name, "_flash", exact)) return std::nullopt;
    size_t i = 6;
    bool negative = false;
    if (i < name.len() && name.unit(i) == '-') {
        negative = true;
        ++i;
    }
    uint32_t n = 0;
    // Reading stops at the first unit that is not a digit, so "_level12ab" is level 12 and a bare
    // "_level" is level 0. The arithmetic is unsigned so that long numbers wrap without undefined
    // behaviour: "_level4294967297" is level 1.
    for (; i < name.len(); ++i) {
        const uint16_t u = name.unit(i);
        if (u < '0' || u > '9') break;
        n = n * 10u + static_cast<uint32_t>(u - '0');
    }
    // Negates by wrapping: "_level-1" makes 4294967295 here, which the cast below turns into -1.
    if (negative) n = 0u - n;
    DisplayObject level = a.get_level(a.base_clip, static_cast<int32_t>(n));
    Object o = script_object_of(level);
    return o ? Value(o) : Value();
}

// None lets the lookup go on to children and other properties, while undefined ends it: the name
// is a path name, but nothing answers to it.
std::optional<Value> resolve_path_property(Activation& a, DisplayObject d, wstr::WStr name) {
    if (a.swf_version < 5) return std::nullopt;
    const bool exact = a.swf_version >= 7;
    if (name_is(name, "_root", exact)) {
        Object o = script_object_of(d->avm1_root());
        return o ? Value(o) : Value();
    }
    if (name_is(name, "_parent", exact)) {
        DisplayObject p = d->parent();
        if (!p || p->kind() == DisplayObjectKind::Stage || p->is_avm2_object()) return Value();
        Object o = script_object_of(p);
        // A parent with no script object of its own is answered by a new empty object without a
        // prototype, so `_parent` is still an object.
        return Value(o ? o : obj::new_without_proto(a.gc()));
    }
    if (name_is(name, "_global", exact)) {
        // Before version 6 `_global` is an ordinary name, which a child may carry.
        if (a.swf_version < 6) return std::nullopt;
        return Value(a.global_object());
    }
    return parse_level(a, name);
}

namespace {
// The script object a named child answers with: its own, or its parent's.
std::optional<Value> named_child(Activation& a, DisplayObject d, wstr::WStr name) {
    if (d->kind() != DisplayObjectKind::MovieClip && d->kind() != DisplayObjectKind::Avm1Button)
        return std::nullopt;
    if (d->raw_container() == nullptr) return std::nullopt;
    // Case matters here as the activation decides, not by the version test that the path names
    // use.
    DisplayObject child = child_by_name(d, name, a.case_sensitive());
    if (!child) return std::nullopt;
    if (auto v = child.as<display_object::Video>(); v && !child->is_avm2_object())
        return Value(video::script_object(a, *v));
    if (Object o = script_object_of(child)) return Value(o);
    // A child without a script object answers with its parent's, so the name still leads to
    // something scripts can use. If that is missing too, the result is undefined and not none,
    // because the child does exist.
    if (Object o = script_object_of(child->parent())) return Value(o);
    return Value();
}
}  // namespace

// The order decides which meaning wins: path names come first, then children, then the property
// table. A child named `_x` therefore hides the `_x` property, but a child named `_parent` cannot
// hide the path name from version 5 on.
std::optional<Value> get_property(Activation& a, DisplayObject d, AvmString name) {
    wstr::WStr n = name.as_wstr();
    const bool underscore = n.len() > 0 && n.unit(0) == '_';
    if (underscore)
        if (auto v = resolve_path_property(a, d, n)) return v;
    if (auto v = named_child(a, d, n)) return v;
    if (underscore)
        if (const DisplayProperty* p = find_display_property(n)) return p->get(a, d);
    return std::nullopt;
}

bool has_display_property(Activation& a, DisplayObject d, AvmString name) {
    wstr::WStr n = name.as_wstr();
    const bool underscore = n.len() > 0 && n.unit(0) == '_';
    // The order differs from get_property, which does no harm since only existence is asked. The
    // table lookup goes first because it needs no search among the children.
    if (underscore && find_display_property(n)) return true;
    if (named_child(a, d, n)) return true;
    if (!underscore) return false;
    auto v = resolve_path_property(a, d, n);
    // A path name with nothing behind it, such as `_parent` on a root clip, does not count as
    // present.
    return v && !v->is_undefined();
}

// `index` is a row of the property table, and the value is brought to the type that row's property
// works with.
Result<Value> action_property_coerce(Activation& a, size_t index, Value v) {
    if (index <= 10 || index == 12) {
        if (v.is_nullish()) return v;
        auto d = VINDLE_TRY(v.coerce_to_f64(a));
        // The original value is kept, not NaN, so a string that is no number goes on as that
        // string. The group at 16, 18, 20 and 21 differs: there NaN itself is returned, and
        // undefined and null are converted too.
        if (std::isnan(d)) return v;
        return Value(no_negative_zero(d));
    }
    // `_name` and `_quality` are text.
    if (index == 13 || index == 19) {
        auto s = VINDLE_TRY(v.coerce_to_string(a));
        return Value(s);
    }
    if (index == 16 || index == 18 || index == 20 || index == 21) {
        auto d = VINDLE_TRY(v.coerce_to_f64(a));
        return Value(std::isnan(d) ? d : no_negative_zero(d));
    }
    // The remaining rows keep their value as it is. `_focusrect` (17) depends on this, because its
    // setter chooses by the kind of the value, which a conversion would lose.
    return v;
}

}  // namespace stage_object

}  // namespace vindle::avm1
