// The natives of flash.text.TextFormat: one getter and one setter per
// property of the format record. Every argument is converted completely before
// the record changes, so a valueOf or toString that reads or writes the same
// object sees it whole.

#include <cmath>
#include <optional>

#include "core/avm2/avm2.hpp"
#include "core/avm2/error.hpp"
#include "core/avm2/globals/flash/text/text_natives.hpp"
#include "core/avm2/globals/natives.gen.h"
#include "core/avm2/object/array_object.hpp"
#include "core/avm2/object/text_format_object.hpp"

namespace vindle::avm2::globals::flash::text::text_format {

namespace {

// Reads and writes the optional fields of the html::TextFormat held by a script object; an empty
// field reads back as null. Each native resolves its receiver through format_of and gives
// undefined when no record is behind it. A nullish or absent argument clears the field, except for
// display, which refuses it. Setters whose conversion can fail or run script resolve the receiver
// a second time before they store. Six numeric, five boolean and three string properties are
// stamped by macros from shared templates; letter spacing, color, align, display and tab stops
// have their own code.
Value arg0(std::span<const Value> args) { return args.empty() ? Value::null() : args[0]; }

// Null for a primitive and for an object of another kind, so callers test the result before using
// it. The pointer leads into the receiver's own data; a setter that may run script fetches it
// again rather than keep using the first one.
html::TextFormat* format_of(const Value& receiver) {
    if (!receiver.is_object()) return nullptr;
    auto* data = receiver.as_object().as<TextFormatObjectData>();
    return data == nullptr ? nullptr : &data->format_mut();
}

// A whole-number property: the setter rounds with ties to even and keeps the
// result inside the signed 32-bit range, else -2147483648.
template <std::optional<double> html::TextFormat::*Field>
Result<Value> get_whole(const Value& receiver) {
    html::TextFormat* f = format_of(receiver);
    if (f == nullptr) return Value::undefined();
    // A stored 0 and an unset field stay distinct: a size of 0 reads as 0, an empty size as null.
    const auto& v = f->*Field;
    return v ? Value::number(*v) : Value::null();
}

// The field is a member pointer fixed at compile time, so each property gets its own instance and
// the conversion rule is written once, in whole_number.
template <std::optional<double> html::TextFormat::*Field>
Result<Value> set_whole(Activation& activation, const Value& receiver, std::span<const Value> args) {
    html::TextFormat* f = format_of(receiver);
    if (f == nullptr) return Value::undefined();
    const Value v = arg0(args);
    // This test must come before the conversion: ToNumber turns null into 0 and undefined into
    // NaN, so without it clearing a size would store 0 or -2147483648.
    if (v.is_nullish()) {
        f->*Field = std::nullopt;
        return Value::undefined();
    }
    auto n = whole_number(activation, v);
    // A failed conversion, such as a valueOf that throws, returns before the store and leaves the
    // old value in place.
    if (!n) return fail(std::move(n).error());
    // The conversion may have run script code: look the record up again.
    if ((f = format_of(receiver)) != nullptr) f->*Field = *n;
    return Value::undefined();
}

// A flag has three states: true, false and unset, the last given to the script as null.
template <std::optional<bool> html::TextFormat::*Field>
Result<Value> get_flag(const Value& receiver) {
    html::TextFormat* f = format_of(receiver);
    if (f == nullptr) return Value::undefined();
    const auto& v = f->*Field;
    return v ? Value::boolean(*v) : Value::null();
}

// The boolean conversion takes no activation and returns no error, so unlike set_whole this setter
// needs neither a failure path nor a second lookup of the record.
template <std::optional<bool> html::TextFormat::*Field>
Result<Value> set_flag(const Value& receiver, std::span<const Value> args) {
    html::TextFormat* f = format_of(receiver);
    if (f == nullptr) return Value::undefined();
    const Value v = arg0(args);
    if (v.is_nullish())
        f->*Field = std::nullopt;
    else
        f->*Field = v.coerce_to_boolean();
    return Value::undefined();
}

// The record keeps its own wide string, so each read makes a new script string from it in the
// collector's heap.
template <std::optional<wstr::WString> html::TextFormat::*Field>
Result<Value> get_text(Activation& activation, const Value& receiver) {
    html::TextFormat* f = format_of(receiver);
    if (f == nullptr) return Value::undefined();
    const auto& v = f->*Field;
    return v ? Value::string(common::AvmString::make(activation.gc(), v->as_wstr())) : Value::null();
}

// `limit` is the greatest number of string units kept; a longer text is cut, not refused.
template <std::optional<wstr::WString> html::TextFormat::*Field>
Result<Value> set_text(Activation& activation, const Value& receiver, std::span<const Value> args,
                       size_t limit) {
    html::TextFormat* f = format_of(receiver);
    if (f == nullptr) return Value::undefined();
    const Value v = arg0(args);
    if (v.is_nullish()) {
        f->*Field = std::nullopt;
        return Value::undefined();
    }
    auto s = v.coerce_to_string(activation);
    if (!s) return fail(std::move(s).error());
    // `text` is only a view into the converted string `s`, which therefore has to stay in scope
    // until from_wstr has copied the units into the record.
    wstr::WStr text = s->as_wstr();
    // With a limit of 64, a text of 70 units keeps units 0 to 63; with SIZE_MAX the test is never
    // true and the text stays whole.
    if (text.len() > limit) text = text.slice(0, limit);
    if ((f = format_of(receiver)) != nullptr) f->*Field = wstr::WString::from_wstr(text);
    return Value::undefined();
}

}  // namespace

// The optional in a successful result is always filled. It has the type of the record's fields, so
// set_whole can assign it directly, while set_tab_stops unwraps it a second time to get the plain
// double.
Result<std::optional<double>> whole_number(Activation& activation, const Value& v) {
    double d = 0.0;
    // An integer needs no rounding and cannot fail, so it skips the general conversion.
    if (v.kind() == Value::Kind::Integer) {
        d = v.as_integer();
    } else {
        auto n = v.coerce_to_number(activation);
        if (!n) return fail(std::move(n).error());
        // 2.5 gives 2, 3.5 gives 4 and 12.7 gives 13. Rounding comes before the range test, so
        // 2147483647.5 becomes 2147483648 and then falls outside the range.
        d = std::nearbyint(*n);  // the default rounding mode: ties to even
    }
    // The condition is written as a negated "inside" test because every comparison with NaN is
    // false: NaN fails it and takes the replacement, while a plain "outside" test would let it
    // through.
    if (!(d >= -2147483648.0 && d <= 2147483647.0)) d = -2147483648.0;
    return std::optional<double>(d);
}

// Each use defines one getter and one setter as ordinary functions. `field` is pasted into a
// member pointer, so it must name an optional double of html::TextFormat.
#define VINDLE_TEXT_FORMAT_WHOLE(getter, setter, field)                                         \
    Result<Value> getter(Activation&, Value receiver, std::span<const Value>) {                 \
        return get_whole<&html::TextFormat::field>(receiver);                                   \
    }                                                                                           \
    Result<Value> setter(Activation& activation, Value receiver, std::span<const Value> args) { \
        return set_whole<&html::TextFormat::field>(activation, receiver, args);                 \
    }
// The same pairing for optional booleans; the activation goes unnamed since neither template needs
// it.
#define VINDLE_TEXT_FORMAT_FLAG(getter, setter, field)                               \
    Result<Value> getter(Activation&, Value receiver, std::span<const Value>) {      \
        return get_flag<&html::TextFormat::field>(receiver);                         \
    }                                                                                \
    Result<Value> setter(Activation&, Value receiver, std::span<const Value> args) { \
        return set_flag<&html::TextFormat::field>(receiver, args);                   \
    }
// The same pairing for optional strings, with the unit limit handed to the setter alone. In the
// list below, only font has a real limit.
#define VINDLE_TEXT_FORMAT_TEXT(getter, setter, field, limit)                                   \
    Result<Value> getter(Activation& activation, Value receiver, std::span<const Value>) {      \
        return get_text<&html::TextFormat::field>(activation, receiver);                        \
    }                                                                                           \
    Result<Value> setter(Activation& activation, Value receiver, std::span<const Value> args) { \
        return set_text<&html::TextFormat::field>(activation, receiver, args, limit);           \
    }

// clang-format off
VINDLE_TEXT_FORMAT_WHOLE(get_size, set_size, size)
VINDLE_TEXT_FORMAT_WHOLE(get_left_margin, set_left_margin, left_margin)
VINDLE_TEXT_FORMAT_WHOLE(get_right_margin, set_right_margin, right_margin)
VINDLE_TEXT_FORMAT_WHOLE(get_indent, set_indent, indent)
VINDLE_TEXT_FORMAT_WHOLE(get_block_indent, set_block_indent, block_indent)
VINDLE_TEXT_FORMAT_WHOLE(get_leading, set_leading, leading)
VINDLE_TEXT_FORMAT_FLAG(get_bold, set_bold, bold)
VINDLE_TEXT_FORMAT_FLAG(get_italic, set_italic, italic)
VINDLE_TEXT_FORMAT_FLAG(get_underline, set_underline, underline)
VINDLE_TEXT_FORMAT_FLAG(get_kerning, set_kerning, kerning)
VINDLE_TEXT_FORMAT_FLAG(get_bullet, set_bullet, bullet)
VINDLE_TEXT_FORMAT_TEXT(get_font, set_font, font, 64)
VINDLE_TEXT_FORMAT_TEXT(get_url, set_url, url, SIZE_MAX)
VINDLE_TEXT_FORMAT_TEXT(get_target, set_target, target, SIZE_MAX)
// clang-format on

#undef VINDLE_TEXT_FORMAT_WHOLE
#undef VINDLE_TEXT_FORMAT_FLAG
#undef VINDLE_TEXT_FORMAT_TEXT

Result<Value> get_letter_spacing(Activation&, Value receiver, std::span<const Value>) {
    html::TextFormat* f = format_of(receiver);
    if (f == nullptr) return Value::undefined();
    return f->letter_spacing ? Value::number(*f->letter_spacing) : Value::null();
}

// Differs from set_whole in keeping the number as converted: 1.5 stays 1.5, and no range is
// applied.
Result<Value> set_letter_spacing(Activation& activation, Value receiver, std::span<const Value> args) {
    html::TextFormat* f = format_of(receiver);
    if (f == nullptr) return Value::undefined();
    const Value v = arg0(args);
    if (v.is_nullish()) {
        f->letter_spacing = std::nullopt;
        return Value::undefined();
    }
    auto n = v.coerce_to_number(activation);
    if (!n) return fail(std::move(n).error());
    // The conversion may have run script, hence the fresh lookup before the store.
    if ((f = format_of(receiver)) != nullptr) f->letter_spacing = *n;
    return Value::undefined();
}

Result<Value> get_color(Activation&, Value receiver, std::span<const Value>) {
    html::TextFormat* f = format_of(receiver);
    if (f == nullptr) return Value::undefined();
    if (!f->color) return Value::null();
    const swf::Color c = *f->color;
    // Packs alpha, red, green and blue from the highest byte down. The channels are widened to 32
    // bits before shifting, so an alpha of 128 or more does not shift into the sign bit of an int.
    const uint32_t word = uint32_t{c.a} << 24 | uint32_t{c.r} << 16 | uint32_t{c.g} << 8 | c.b;
    // The word is handed out as a signed integer, so a high alpha gives a negative number: opaque
    // blue, 0xFF0000FF, reads as -16776961.
    return Value::integer(static_cast<int32_t>(word));
}

// The argument is converted to an unsigned 32-bit word, and its top byte becomes the alpha.
// 0xFF0000 therefore stores red with alpha 0, and 0xFFFF0000 stores red with alpha 255.
Result<Value> set_color(Activation& activation, Value receiver, std::span<const Value> args) {
    html::TextFormat* f = format_of(receiver);
    if (f == nullptr) return Value::undefined();
    const Value v = arg0(args);
    if (v.is_nullish()) {
        f->color = std::nullopt;
        return Value::undefined();
    }
    auto word = v.coerce_to_u32(activation);
    if (!word) return fail(std::move(word).error());
    if ((f = format_of(receiver)) != nullptr)
        f->color = swf::Color::from_rgb(*word, static_cast<uint8_t>(*word >> 24));
    return Value::undefined();
}

Result<Value> get_align(Activation& activation, Value receiver, std::span<const Value>) {
    html::TextFormat* f = format_of(receiver);
    if (f == nullptr) return Value::undefined();
    if (!f->align) return Value::null();
    return Value::string(common::AvmString::new_utf8(activation.gc(), align_name(*f->align)));
}

// The name is checked before the record is looked up again, so an unknown one raises error 2008
// and the old alignment stays.
Result<Value> set_align(Activation& activation, Value receiver, std::span<const Value> args) {
    html::TextFormat* f = format_of(receiver);
    if (f == nullptr) return Value::undefined();
    const Value v = arg0(args);
    if (v.is_nullish()) {
        f->align = std::nullopt;
        return Value::undefined();
    }
    auto s = v.coerce_to_string(activation);
    if (!s) return fail(std::move(s).error());
    std::optional<swf::TextAlign> align = align_from_name(s->as_wstr());
    if (!align) return fail(make_error_2008(activation, "align"));
    if ((f = format_of(receiver)) != nullptr) f->align = *align;
    return Value::undefined();
}

Result<Value> get_display(Activation& activation, Value receiver, std::span<const Value>) {
    html::TextFormat* f = format_of(receiver);
    if (f == nullptr) return Value::undefined();
    if (!f->display) return Value::null();
    // "block" is the starting name, and the two tests replace it for the other kinds.
    std::string_view name = "block";
    if (*f->display == html::TextDisplay::Inline) name = "inline";
    if (*f->display == html::TextDisplay::None) name = "none";
    return Value::string(common::AvmString::new_utf8(activation.gc(), name));
}

// Unlike the other setters here, a null, undefined or absent argument raises error 2007 instead of
// clearing the field.
Result<Value> set_display(Activation& activation, Value receiver, std::span<const Value> args) {
    html::TextFormat* f = format_of(receiver);
    if (f == nullptr) return Value::undefined();
    const Value v = arg0(args);
    if (v.is_nullish()) return fail(make_error_2007(activation, "display"));
    auto s = v.coerce_to_string(activation);
    if (!s) return fail(std::move(s).error());
    const std::string name = s->to_utf8();
    // Stays empty when the name is none of the three. That empty value is then stored, so the
    // getter gives null afterwards; no error is raised, in contrast to set_align.
    std::optional<html::TextDisplay> display;
    if (name == "block") display = html::TextDisplay::Block;
    if (name == "inline") display = html::TextDisplay::Inline;
    if (name == "none") display = html::TextDisplay::None;
    if ((f = format_of(receiver)) != nullptr) f->display = display;
    return Value::undefined();
}

// Builds a new array on each call, so a script that changes the returned array does not change the
// format; it has to assign the array back.
Result<Value> get_tab_stops(Activation& activation, Value receiver, std::span<const Value>) {
    html::TextFormat* f = format_of(receiver);
    if (f == nullptr) return Value::undefined();
    if (!f->tab_stops) return Value::null();
    std::vector<Value> stops;
    for (double d : *f->tab_stops) stops.push_back(Value::number(d));
    return Value::object(array_from_storage(activation, ArrayStorage::from_args(stops)));
}

Result<Value> set_tab_stops(Activation& activation, Value receiver, std::span<const Value> args) {
    html::TextFormat* f = format_of(receiver);
    if (f == nullptr) return Value::undefined();
    const Value v = arg0(args);
    // Only a real array sets stops. Null, a number or an object of another kind ends in the branch
    // below and clears them.
    auto* array = v.is_object() ? v.as_object().as<ArrayObjectData>() : nullptr;
    if (array == nullptr) {
        f->tab_stops = std::nullopt;
        return Value::undefined();
    }
    std::vector<double> stops;
    // The length is read anew on every pass, because converting an element can run script that
    // shortens or extends the same array. The inner block ends the storage handle before that
    // conversion starts.
    for (size_t i = 0;; ++i) {
        std::optional<Value> element;
        {
            auto storage = array->storage();
            if (i >= storage->length()) break;
            element = storage->get(i);
        }
        // A missing element counts as 0, so an array holding 10.5, a hole and 30 gives the stops
        // 10, 0 and 30.
        auto n = whole_number(activation, element.value_or(Value::integer(0)));
        if (!n) return fail(std::move(n).error());
        stops.push_back(**n);
    }
    // The stops are gathered in a local vector and moved in at the end, so a failure at a later
    // element leaves the old list untouched.
    if ((f = format_of(receiver)) != nullptr) f->tab_stops = std::move(stops);
    return Value::undefined();
}

}  // namespace vindle::avm2::globals::flash::text::text_format
