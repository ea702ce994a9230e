// The natives of flash.text.engine.ElementFormat, FontDescription and TabStop:
// one getter and one setter per property of the records, each setter
// refusing a value before anything is stored.

#include <algorithm>
#include <cmath>
#include <span>

#include "base/numeric.hpp"
#include "core/avm2/avm2.hpp"
#include "core/avm2/error.hpp"
#include "core/avm2/globals/natives.gen.h"
#include "core/avm2/object/text_engine_objects.hpp"

namespace vindle::avm2::globals::flash::text::engine {

namespace {

// Script-facing accessors over records held by three kinds of object. Each native first finds its
// record from the receiver and returns undefined when the receiver is of another kind, then reads
// the record or parses the argument and stores the result. A missing argument reads as null, so it
// takes the same path as an explicit null. Named settings are kept as table indexes or booleans
// and turned back into strings on reading, while text and objects pass a GC barrier before they
// are stored. A failed parse returns its error with the old value still in place.
Value arg0(std::span<const Value> args) { return args.empty() ? Value::null() : args[0]; }

// Null both for a receiver that is no object and for an object whose data is of another type, so
// callers need one null test before they touch the record.
template <class Data>
Data* data_of(const Value& receiver) {
    return receiver.is_object() ? receiver.as_object().as<Data>() : nullptr;
}

// Allocates a new string on the GC heap at each call, so a getter built on it costs one allocation
// per read.
Value ascii(Activation& activation, std::string_view s) {
    return Value::string(common::AvmString::new_utf8(activation.gc(), s));
}

// The index of `v` among `names`: TypeError 2007 for null, ArgumentError 2008
// for any other string; `refused` names an accepted string refused here too.
template <size_t N>
Result<uint8_t> parse_enum(Activation& activation, const Value& v,
                           const std::array<std::string_view, N>& names, std::string_view param,
                           std::string_view refused = {}) {
    // The test is for a string, not for null: a number or an object gets 2007 as well, and so does
    // a missing argument, which arrives as null.
    if (!v.is_string()) return fail(make_error_2007(activation, param));
    const std::string s = v.as_string().to_utf8();
    // The index found here is what the record stores and what the getter later looks up in the
    // same table, so a table must stay within the 256 values of uint8_t. A refused name fails the
    // second test even where it matches, the loop runs out and the caller gets 2008:
    // "useDominantBaseline" ends that way for dominantBaseline, though the table is shared with
    // alignmentBaseline.
    for (size_t i = 0; i < N; ++i)
        if (names[i] == s && s != refused) return static_cast<uint8_t>(i);
    return fail(make_error_2008(activation, param));
}

// A two-valued property: `on` or `off` exactly.
Result<bool> parse_flag(Activation& activation, const Value& v, std::string_view on, std::string_view off,
                        std::string_view param) {
    // Same split as in parse_enum: anything but a string is 2007, a string that matches neither
    // name is 2008. Case counts, so "Bold" is refused where "bold" is accepted.
    if (!v.is_string()) return fail(make_error_2007(activation, param));
    const std::string s = v.as_string().to_utf8();
    if (s == on) return true;
    if (s == off) return false;
    return fail(make_error_2008(activation, param));
}

// Takes any string, the empty one included; only a value of another type is refused.
Result<common::AvmString> parse_text(Activation& activation, const Value& v, std::string_view param) {
    if (!v.is_string()) return fail(make_error_2007(activation, param));
    // The setters store the returned string straight into the record with no barrier of their own,
    // so it has to be run here, before the string is handed back.
    activation.gc().barrier(v.as_string().repr().get());
    return v.as_string();
}

}  // namespace

}  // namespace vindle::avm2::globals::flash::text::engine

// ---- ElementFormat ----

namespace vindle::avm2::globals::flash::text::engine::element_format {

namespace te = vindle::avm2::text_engine;

#define VINDLE_EF(receiver) data_of<ElementFormatObjectData>(receiver)

// Makes the getter and setter of a setting stored as an index into `names`. The getter indexes the
// table without a bounds check, which relies on the field holding only valid indexes; the setter
// keeps to that by storing nothing but what parse_enum returned. Both must be given the same
// table, or a stored index would read back as a different name.
#define VINDLE_EF_ENUM(getter, setter, field, names, param, refused)                            \
    Result<Value> getter(Activation& activation, Value receiver, std::span<const Value>) {      \
        auto* d = VINDLE_EF(receiver);                                                          \
        if (d == nullptr) return Value::undefined();                                            \
        return ascii(activation, names[d->record().field]);                                     \
    }                                                                                           \
    Result<Value> setter(Activation& activation, Value receiver, std::span<const Value> args) { \
        auto* d = VINDLE_EF(receiver);                                                          \
        if (d == nullptr) return Value::undefined();                                            \
        auto v = parse_enum(activation, arg0(args), names, param, refused);                     \
        if (!v) return fail(std::move(v).error());                                              \
        d->record().field = *v;                                                                 \
        return Value::undefined();                                                              \
    }

// clang-format off
VINDLE_EF_ENUM(get_alignment_baseline, set_alignment_baseline, alignment_baseline, te::TEXT_BASELINE, "alignmentBaseline", "")
VINDLE_EF_ENUM(get_break_opportunity, set_break_opportunity, break_opportunity, te::BREAK_OPPORTUNITY, "breakOpportunity", "")
VINDLE_EF_ENUM(get_digit_case, set_digit_case, digit_case, te::DIGIT_CASE, "digitCase", "")
VINDLE_EF_ENUM(get_digit_width, set_digit_width, digit_width, te::DIGIT_WIDTH, "digitWidth", "")
VINDLE_EF_ENUM(get_dominant_baseline, set_dominant_baseline, dominant_baseline, te::TEXT_BASELINE, "dominantBaseline", "useDominantBaseline")
VINDLE_EF_ENUM(get_kerning, set_kerning, kerning, te::KERNING, "kerning", "")
VINDLE_EF_ENUM(get_ligature_level, set_ligature_level, ligature_level, te::LIGATURE_LEVEL, "ligatureLevel", "")
VINDLE_EF_ENUM(get_text_rotation, set_text_rotation, text_rotation, te::TEXT_ROTATION, "textRotation", "")
VINDLE_EF_ENUM(get_typographic_case, set_typographic_case, typographic_case, te::TYPOGRAPHIC_CASE, "typographicCase", "")
// clang-format on
#undef VINDLE_EF_ENUM

#define VINDLE_EF_NUMBER(getter, setter, field, rule)                                \
    Result<Value> getter(Activation&, Value receiver, std::span<const Value>) {      \
        auto* d = VINDLE_EF(receiver);                                               \
        if (d == nullptr) return Value::undefined();                                 \
        return Value::number(d->record().field);                                     \
    }                                                                                \
    Result<Value> setter(Activation&, Value receiver, std::span<const Value> args) { \
        auto* d = VINDLE_EF(receiver);                                               \
        if (d == nullptr) return Value::undefined();                                 \
        const double v = arg0(args).as_f64();                                        \
        d->record().field = rule;                                                    \
        return Value::undefined();                                                   \
    }

VINDLE_EF_NUMBER(get_alpha, set_alpha, alpha, std::isnan(v) ? 0.0 : std::clamp(v, 0.0, 1.0))
VINDLE_EF_NUMBER(get_baseline_shift, set_baseline_shift, baseline_shift, v)
VINDLE_EF_NUMBER(get_tracking_left, set_tracking_left, tracking_left, std::isnan(v) ? 0.0 : v)
VINDLE_EF_NUMBER(get_tracking_right, set_tracking_right, tracking_right, std::isnan(v) ? 0.0 : v)
#undef VINDLE_EF_NUMBER

Result<Value> get_font_size(Activation&, Value receiver, std::span<const Value>) {
    auto* d = VINDLE_EF(receiver);
    if (d == nullptr) return Value::undefined();
    return Value::number(d->record().font_size);
}

Result<Value> set_font_size(Activation& activation, Value receiver, std::span<const Value> args) {
    auto* d = VINDLE_EF(receiver);
    if (d == nullptr) return Value::undefined();
    const double v = arg0(args).as_f64();
    // Refused before the store, so a size of -1 leaves the old one in place. NaN compares false
    // here and goes on to the next line.
    if (v < 0) return fail(make_error_2004(activation, 1));
    // NaN becomes 0, so the record never takes a NaN size from this setter. Zero and positive
    // infinity are stored as they are.
    d->record().font_size = std::isnan(v) ? 0.0 : v;
    return Value::undefined();
}

Result<Value> get_color(Activation&, Value receiver, std::span<const Value>) {
    auto* d = VINDLE_EF(receiver);
    if (d == nullptr) return Value::undefined();
    const swf::Color c = d->record().color;
    // Packs the channels as ARGB: a 0x80, r 0x12, g 0x34, b 0x56 give 0x80123456. The channels are
    // widened to uint32_t before the shift because a narrower one would be promoted to signed int,
    // where an alpha of 128 or more shifted by 24 does not fit.
    return Value::from_u32(uint32_t{c.a} << 24 | uint32_t{c.r} << 16 | uint32_t{c.g} << 8 | c.b);
}

Result<Value> set_color(Activation&, Value receiver, std::span<const Value> args) {
    auto* d = VINDLE_EF(receiver);
    if (d == nullptr) return Value::undefined();
    const Value v = arg0(args);
    // An integer keeps its bit pattern, so -1 becomes 0xFFFFFFFF. Other values go through a
    // double, which a colour such as 4278190080 (0xFF000000) needs, being too large for a signed
    // 32-bit integer.
    const uint32_t word = v.kind() == Value::Kind::Integer ? static_cast<uint32_t>(v.as_integer())
                                                           : static_cast<uint32_t>(wrapping_u32(v.as_f64()));
    // The top byte of the word is the alpha, passed apart from the RGB part: 0x80123456 stores
    // alpha 0x80. A plain 0x123456 therefore stores alpha 0, not an opaque colour.
    d->record().color = swf::Color::from_rgb(word, static_cast<uint8_t>(word >> 24));
    return Value::undefined();
}

Result<Value> get_font_description(Activation&, Value receiver, std::span<const Value>) {
    auto* d = VINDLE_EF(receiver);
    if (d == nullptr) return Value::undefined();
    const Object fd = d->record().font_description;
    // An empty handle means that no description has been stored, and script sees it as null.
    return fd ? Value::object(fd) : Value::null();
}

Result<Value> set_font_description(Activation& activation, Value receiver, std::span<const Value> args) {
    auto* d = VINDLE_EF(receiver);
    if (d == nullptr) return Value::undefined();
    const Value v = arg0(args);
    // Null is refused, so this setter cannot clear a description once it is set. The class of the
    // object is not tested here; the line builder looks for FontDescription data itself and
    // reports error 2175 when a text's format has none.
    if (!v.is_object()) return fail(make_error_2007(activation, "fontDescription"));
    // Run ahead of the store for the same reason as in parse_text: the assignment below is a plain
    // write into the record.
    activation.gc().barrier(v.as_object().ptr().get());
    d->record().font_description = v.as_object();
    return Value::undefined();
}

Result<Value> get_locale(Activation&, Value receiver, std::span<const Value>) {
    auto* d = VINDLE_EF(receiver);
    if (d == nullptr) return Value::undefined();
    // The stored string itself is wrapped, with no new allocation, unlike the named settings,
    // which are rebuilt by ascii.
    return Value::string(d->record().locale);
}

Result<Value> set_locale(Activation& activation, Value receiver, std::span<const Value> args) {
    auto* d = VINDLE_EF(receiver);
    if (d == nullptr) return Value::undefined();
    auto s = parse_text(activation, arg0(args), "locale");
    // The error has to be moved out and wrapped again, since parse_text returns a Result of a
    // string and this native a Result of a Value.
    if (!s) return fail(std::move(s).error());
    d->record().locale = *s;
    return Value::undefined();
}

Result<Value> get_locked(Activation&, Value receiver, std::span<const Value>) {
    auto* d = VINDLE_EF(receiver);
    if (d == nullptr) return Value::undefined();
    return Value::boolean(d->record().locked);
}

Result<Value> set_locked(Activation&, Value receiver, std::span<const Value> args) {
    // Any value is coerced to a boolean, so this setter has no error path. The other setters in
    // this namespace do not read the flag.
    if (auto* d = VINDLE_EF(receiver)) d->record().locked = arg0(args).coerce_to_boolean();
    return Value::undefined();
}

#undef VINDLE_EF

}  // namespace vindle::avm2::globals::flash::text::engine::element_format

// ---- FontDescription ----

namespace vindle::avm2::globals::flash::text::engine::font_description {

#define VINDLE_FD(receiver) data_of<FontDescriptionObjectData>(receiver)

// The boolean counterpart of the enum macro: `on` is stored as true, `off` as false, and the
// getter picks the name back from the same pair. For fontWeight, "bold" stores true and reads back
// as "bold"; "normal" stores false.
#define VINDLE_FD_FLAG(getter, setter, field, on, off, param)                                   \
    Result<Value> getter(Activation& activation, Value receiver, std::span<const Value>) {      \
        auto* d = VINDLE_FD(receiver);                                                          \
        if (d == nullptr) return Value::undefined();                                            \
        return ascii(activation, d->record().field ? on : off);                                 \
    }                                                                                           \
    Result<Value> setter(Activation& activation, Value receiver, std::span<const Value> args) { \
        auto* d = VINDLE_FD(receiver);                                                          \
        if (d == nullptr) return Value::undefined();                                            \
        auto v = parse_flag(activation, arg0(args), on, off, param);                            \
        if (!v) return fail(std::move(v).error());                                              \
        d->record().field = *v;                                                                 \
        return Value::undefined();                                                              \
    }

// The line builder copies `bold` and `italic` into the format of a new line, so a change shows in
// lines created afterwards.
VINDLE_FD_FLAG(get_font_weight, set_font_weight, bold, "bold", "normal", "fontWeight")
VINDLE_FD_FLAG(get_font_posture, set_font_posture, italic, "italic", "normal", "fontPosture")
VINDLE_FD_FLAG(get_rendering_mode, set_rendering_mode, cff_rendering, "cff", "normal", "renderingMode")
VINDLE_FD_FLAG(get_cff_hinting, set_cff_hinting, stem_hinting, "horizontalStem", "none", "cffHinting")
#undef VINDLE_FD_FLAG

Result<Value> get_font_lookup(Activation& activation, Value receiver, std::span<const Value>) {
    auto* d = VINDLE_FD(receiver);
    if (d == nullptr) return Value::undefined();
    // Unchecked lookup that relies on the setter below storing only indexes found in this same
    // table.
    return ascii(activation, text_engine::FONT_LOOKUP[d->record().font_lookup]);
}

Result<Value> set_font_lookup(Activation& activation, Value receiver, std::span<const Value> args) {
    auto* d = VINDLE_FD(receiver);
    if (d == nullptr) return Value::undefined();
    auto v = parse_enum(activation, arg0(args), text_engine::FONT_LOOKUP, "fontLookup");
    if (!v) return fail(std::move(v).error());
    d->record().font_lookup = *v;
    return Value::undefined();
}

Result<Value> get_font_name(Activation&, Value receiver, std::span<const Value>) {
    auto* d = VINDLE_FD(receiver);
    if (d == nullptr) return Value::undefined();
    return Value::string(d->record().font_name);
}

Result<Value> set_font_name(Activation& activation, Value receiver, std::span<const Value> args) {
    auto* d = VINDLE_FD(receiver);
    if (d == nullptr) return Value::undefined();
    // The name is not matched against any font, and an empty one is accepted. The line builder
    // tests for an empty name and then applies the format in a separate step after setting the
    // text.
    auto s = parse_text(activation, arg0(args), "fontName");
    if (!s) return fail(std::move(s).error());
    d->record().font_name = *s;
    return Value::undefined();
}

Result<Value> get_locked(Activation&, Value receiver, std::span<const Value>) {
    auto* d = VINDLE_FD(receiver);
    if (d == nullptr) return Value::undefined();
    return Value::boolean(d->record().locked);
}

Result<Value> set_locked(Activation&, Value receiver, std::span<const Value> args) {
    if (auto* d = VINDLE_FD(receiver)) d->record().locked = arg0(args).coerce_to_boolean();
    return Value::undefined();
}

#undef VINDLE_FD

}  // namespace vindle::avm2::globals::flash::text::engine::font_description

// ---- TabStop ----

namespace vindle::avm2::globals::flash::text::engine::tab_stop {

#define VINDLE_TS(receiver) data_of<TabStopObjectData>(receiver)

Result<Value> get_alignment(Activation& activation, Value receiver, std::span<const Value>) {
    auto* d = VINDLE_TS(receiver);
    if (d == nullptr) return Value::undefined();
    // The index comes from parse_enum over this same table, which keeps the unchecked lookup in
    // range.
    return ascii(activation, text_engine::TAB_ALIGNMENT[d->record().alignment]);
}

Result<Value> set_alignment(Activation& activation, Value receiver, std::span<const Value> args) {
    auto* d = VINDLE_TS(receiver);
    if (d == nullptr) return Value::undefined();
    auto v = parse_enum(activation, arg0(args), text_engine::TAB_ALIGNMENT, "alignment");
    if (!v) return fail(std::move(v).error());
    d->record().alignment = *v;
    return Value::undefined();
}

Result<Value> get_position(Activation&, Value receiver, std::span<const Value>) {
    auto* d = VINDLE_TS(receiver);
    if (d == nullptr) return Value::undefined();
    return Value::number(d->record().position);
}

Result<Value> set_position(Activation& activation, Value receiver, std::span<const Value> args) {
    auto* d = VINDLE_TS(receiver);
    if (d == nullptr) return Value::undefined();
    const double v = arg0(args).as_f64();
    // Zero is allowed and -0.5 is refused with the old position kept. NaN compares false and is
    // stored unchanged, whereas the font size setter turns it into 0.
    if (v < 0) return fail(make_error_2004(activation, 1));
    d->record().position = v;
    return Value::undefined();
}

Result<Value> get_decimal_alignment_token(Activation&, Value receiver, std::span<const Value>) {
    auto* d = VINDLE_TS(receiver);
    if (d == nullptr) return Value::undefined();
    return Value::string(d->record().decimal_alignment_token);
}

Result<Value> set_decimal_alignment_token(Activation& activation, Value receiver,
                                          std::span<const Value> args) {
    auto* d = VINDLE_TS(receiver);
    if (d == nullptr) return Value::undefined();
    // The token is kept whole, with no limit on its length; parse_text has run the barrier by the
    // time it is stored below.
    auto s = parse_text(activation, arg0(args), "decimalAlignmentToken");
    if (!s) return fail(std::move(s).error());
    d->record().decimal_alignment_token = *s;
    return Value::undefined();
}

#undef VINDLE_TS

}  // namespace vindle::avm2::globals::flash::text::engine::tab_stop
