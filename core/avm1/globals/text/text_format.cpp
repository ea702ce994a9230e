// The AVM1 TextFormat class: the constructor, the nineteen accessors over the
// engine record and getTextExtent, which measures through a temporary field.
#include "core/avm1/globals/text/text_format.hpp"

#include <array>
#include <cmath>
#include <limits>
#include <vector>

#include "base/expected.hpp"
#include "base/numeric.hpp"
#include "core/avm1/activation.hpp"
#include "core/avm1/globals/globals.hpp"
#include "core/avm1/runtime.hpp"
#include "core/backend/ui.hpp"
#include "core/context.hpp"
#include "core/display_object/edit_text.hpp"
#include "core/display_object/text_layout_context.hpp"
#include "core/html/layout.hpp"
#include "core/library.hpp"

namespace vindle::avm1::text_format {

namespace {

using html::TextFormat;
using wstr::WString;

// Accessor numbers, in table order; setters are the same plus SETTER.
enum Prop : uint16_t {
    // These values index NAMES and are registered in table() as accessor numbers, so a new
    // property needs the same position in both lists and must come before PROP_COUNT.
    FONT,
    SIZE,
    COLOR,
    URL,
    TARGET,
    BOLD,
    ITALIC,
    UNDERLINE,
    ALIGN,
    LEFT_MARGIN,
    RIGHT_MARGIN,
    INDENT,
    LEADING,
    BLOCK_INDENT,
    TAB_STOPS,
    BULLET,
    DISPLAY,
    KERNING,
    LETTER_SPACING,
    PROP_COUNT
};
// The offset has to stay above every Prop value so that dispatch can tell a setter from a getter:
// ALIGN is 8, so its getter is called with 8 and its setter with 108.
constexpr uint16_t SETTER = 100;
// Lies outside the setter range 100 to 118, yet it is also at least SETTER, which is why dispatch
// tests for it first.
constexpr uint16_t GET_TEXT_EXTENT = 200;

// Indexed by Prop. A name left out here would still compile and leave an empty name at the end.
constexpr std::array<std::string_view, PROP_COUNT> NAMES{
    "font",      "size",   "color",      "url",         "target",       "bold",    "italic",
    "underline", "align",  "leftMargin", "rightMargin", "indent",       "leading", "blockIndent",
    "tabStops",  "bullet", "display",    "kerning",     "letterSpacing"};

// Counted in string units, not bytes, and applied to `font` alone; `url` and `target` keep their
// full length.
constexpr size_t MAX_FONT_UNITS = 64;

// A number handed to script: a negative zero is 0.
Value number(double v) { return Value(v == 0.0 ? 0.0 : v); }

// An unset field reads as null. Undefined is what dispatch gives when the receiver holds no
// TextFormat record.
Value opt_number(const std::optional<double>& v) { return v ? number(*v) : Value::null(); }
Value opt_bool(const std::optional<bool>& v) { return v ? Value::boolean(*v) : Value::null(); }
Value opt_string(Activation& a, const std::optional<WString>& v) {
    return v ? Value(AvmString::make(a.gc(), v->as_wstr())) : Value::null();
}

// The top byte is alpha, then red, green and blue: 0x80FF0010 gives a = 0x80, r = 0xFF, g = 0, b =
// 0x10. A plain 0xFF0000 therefore has alpha 0, and the getter packs it back to the same number.
swf::Color color_split(uint32_t v) {
    return swf::Color{static_cast<uint8_t>(v >> 16), static_cast<uint8_t>(v >> 8), static_cast<uint8_t>(v),
                      static_cast<uint8_t>(v >> 24)};
}

// ---- the conversions: each finishes before the record is touched ----

Result<std::optional<WString>> font_of(Activation& a, const Value& v) {
    // Null and undefined both mean "not set", so assigning either one clears the field instead of
    // storing the text "null" or "undefined".
    if (v.is_nullish()) return std::optional<WString>();
    auto s = VINDLE_TRY(v.coerce_to_string(a));
    wstr::WStr w = s.as_wstr();
    if (w.len() > MAX_FONT_UNITS) w = w.slice(0, MAX_FONT_UNITS);
    return std::optional<WString>(WString::from_wstr(w));
}

Result<std::optional<WString>> string_of(Activation& a, const Value& v) {
    if (v.is_nullish()) return std::optional<WString>();
    auto s = VINDLE_TRY(v.coerce_to_string(a));
    return std::optional<WString>(WString::from_wstr(s.as_wstr()));
}

// Returns a plain optional because this conversion has no error path here; what counts as true
// depends on the SWF version.
std::optional<bool> bool_of(Activation& a, const Value& v) {
    if (v.is_nullish()) return std::nullopt;
    return v.as_bool(a.swf_version);
}

Result<std::optional<swf::Color>> color_of(Activation& a, const Value& v) {
    if (v.is_nullish()) return std::optional<swf::Color>();
    auto n = VINDLE_TRY(v.coerce_to_u32(a));
    return std::optional<swf::Color>(color_split(n));
}

// Used by the constructor for size, margins, indent and leading. It has neither the version rule
// nor the clamp of the setters: a left margin of -5 passed to the constructor stays -5, while
// assigning -5 to `leftMargin` stores 0.
Result<std::optional<double>> i32_of(Activation& a, const Value& v) {
    if (v.is_nullish()) return std::optional<double>();
    auto n = VINDLE_TRY(v.coerce_to_i32(a));
    return std::optional<double>(static_cast<double>(n));
}

// `size`, `indent`, `blockIndent`, `leading`: SWF 8 rounds ties to even,
// older versions wrap (and clamp negative indents and leading to 0).
Result<std::optional<double>> version_integer(Activation& a, const Value& v, bool clamp_negative) {
    if (v.is_nullish()) return std::optional<double>();
    auto n = VINDLE_TRY(v.coerce_to_f64(a));
    // From SWF 8 on, clamp_negative has no effect and negative values are kept: 2.5 becomes 2, 3.5
    // becomes 4 and -3.5 becomes -4.
    if (a.swf_version >= 8) return std::optional<double>(rounded_i32(n));
    int32_t i = wrapping_i32(n);
    if (clamp_negative && i < 0) i = 0;
    return std::optional<double>(static_cast<double>(i));
}

// `leftMargin`, `rightMargin`.
Result<std::optional<double>> margin_of(Activation& a, const Value& v) {
    if (v.is_nullish()) return std::optional<double>();
    auto n = VINDLE_TRY(v.coerce_to_f64(a));
    if (a.swf_version >= 8) {
        double d = n;
        // NaN must be caught before rounding, since rounded_i32 would turn it into -2147483648
        // instead of 0.
        if (std::isnan(d) || d < 0.0) d = 0.0;
        return std::optional<double>(rounded_i32(d));
    }
    const int32_t i = wrapping_i32(n);
    return std::optional<double>(static_cast<double>(std::max(i, 0)));
}

// None leaves the alignment as it is.
Result<std::optional<swf::TextAlign>> align_of(Activation& a, const Value& v) {
    if (v.is_nullish()) return std::optional<swf::TextAlign>();
    auto s = VINDLE_TRY(v.coerce_to_string(a));
    constexpr std::pair<std::string_view, swf::TextAlign> ALIGNS[] = {{"left", swf::TextAlign::Left},
                                                                      {"center", swf::TextAlign::Center},
                                                                      {"right", swf::TextAlign::Right},
                                                                      {"justify", swf::TextAlign::Justify}};
    // Names match in any letter case, so "CENTER" works. An unknown name ends up as none, the same
    // result as null.
    for (const auto& [name, align] : ALIGNS)
        if (wstr::str_eq_ignore_case(s.as_wstr(), wstr::WStr(name)))
            return std::optional<swf::TextAlign>(align);
    return std::optional<swf::TextAlign>();
}

// Unlike align_of, this always yields a value: null, undefined and unknown strings become Block.
// The comparison is also case-sensitive, so "INLINE" gives Block too.
Result<html::TextDisplay> display_of(Activation& a, const Value& v) {
    if (v.is_nullish()) return html::TextDisplay::Block;
    auto s = VINDLE_TRY(v.coerce_to_string(a));
    if (s.as_wstr() == wstr::WStr("inline")) return html::TextDisplay::Inline;
    if (s.as_wstr() == wstr::WStr("none")) return html::TextDisplay::None;
    return html::TextDisplay::Block;
}

// Own stored `length` and elements only; the list replaces the old one once
// every element converted.
Result<std::optional<std::vector<double>>> tab_stops_of(Activation& a, const Value& v) {
    // A value that is no object gives none, which clears the stored tab stops.
    Object o = v.object_or_null();
    if (!o) return std::optional<std::vector<double>>();
    // Reads the object's own property table directly, so no getter runs and the prototype chain is
    // not searched; a missing or virtual property counts as undefined.
    auto own = [&](AvmString name) -> Value {
        const Property* p = o->properties.get(PropertyName(name), a.case_sensitive());
        return p && !p->is_virtual() ? p->data : Value();
    };
    // An object without a stored `length` counts as length 0 and gives an empty list, which is not
    // the same as none: the getter then returns an empty array instead of null. A negative length
    // also gives an empty list.
    auto len = VINDLE_TRY(own(a.strings().common().str_length).coerce_to_i32(a));
    std::vector<double> stops;
    for (int32_t i = 0; i < len; ++i) {
        // Converting an element can run script, so each element is looked up only when its turn
        // comes. A failure leaves here with the partial list dropped and the record unchanged.
        auto n = VINDLE_TRY(own(obj::index_name(a, i)).coerce_to_f64(a));
        stops.push_back(rounded_i32(n));
    }
    return std::optional<std::vector<double>>(std::move(stops));
}

// ---- accessors ----

Value get(Activation& a, const TextFormat& f, uint16_t p) {
    switch (p) {
        case FONT: return opt_string(a, f.font);
        case SIZE: return opt_number(f.size);
        case COLOR:
            if (!f.color) return Value::null();
            // The channels are widened to unsigned 32 bits before shifting, so an alpha of 0x80 or
            // more does not turn the result negative: opaque black reads as 4278190080.
            return Value(static_cast<double>((uint32_t{f.color->a} << 24) | (uint32_t{f.color->r} << 16) |
                                             (uint32_t{f.color->g} << 8) | f.color->b));
        case URL: return opt_string(a, f.url);
        case TARGET: return opt_string(a, f.target);
        case BOLD: return opt_bool(f.bold);
        case ITALIC: return opt_bool(f.italic);
        case UNDERLINE: return opt_bool(f.underline);
        case KERNING: return opt_bool(f.kerning);
        case BULLET: return opt_bool(f.bullet);
        case ALIGN:
            if (!f.align) return Value::null();
            switch (*f.align) {
                case swf::TextAlign::Left: return Value(a.str("left"));
                case swf::TextAlign::Right: return Value(a.str("right"));
                case swf::TextAlign::Center: return Value(a.str("center"));
                case swf::TextAlign::Justify: return Value(a.str("justify"));
            }
            return Value::null();
        case LEFT_MARGIN: return opt_number(f.left_margin);
        case RIGHT_MARGIN: return opt_number(f.right_margin);
        case INDENT: return opt_number(f.indent);
        case BLOCK_INDENT: return opt_number(f.block_indent);
        case LEADING: return opt_number(f.leading);
        case LETTER_SPACING: return opt_number(f.letter_spacing);
        case TAB_STOPS: {
            if (!f.tab_stops) return Value::null();
            // A new array is built on each read, so a script that changes the returned array has
            // to assign it back to `tabStops` for the record to change.
            std::vector<Value> values;
            for (double d : *f.tab_stops) values.push_back(number(d));
            return Value(ArrayBuilder(a).with(values));
        }
        case DISPLAY:
            if (!f.display) return Value::null();
            switch (*f.display) {
                case html::TextDisplay::Block: return Value(a.str("block"));
                case html::TextDisplay::Inline: return Value(a.str("inline"));
                case html::TextDisplay::None: return Value(a.str("none"));
            }
            return Value::null();
        default: return Value();
    }
}

// Converts `v` for property `p`, then (with the record looked up again: the
// conversion may have run script) stores it.
Result<void> set(Activation& a, Object self, uint16_t p, const Value& v) {
    // If the object no longer holds a TextFormat record after the conversion, the value is
    // silently dropped. A conversion that fails returns before this is called, so the old value
    // stays.
    auto store = [&](auto&& apply) {
        if (TextFormatObject* t = of(self)) apply(t->format);
    };
    switch (p) {
        case FONT: {
            auto r = VINDLE_TRY(font_of(a, v));
            store([&](TextFormat& f) { f.font = std::move(r); });
            return {};
        }
        case URL:
        case TARGET: {
            auto r = VINDLE_TRY(string_of(a, v));
            store([&](TextFormat& f) { (p == URL ? f.url : f.target) = std::move(r); });
            return {};
        }
        case SIZE:
        case INDENT:
        case BLOCK_INDENT:
        case LEADING: {
            // The flag is false for SIZE only: in SWF 7 an indent of -3 is stored as 0, but a size
            // of -3 stays -3.
            auto r = VINDLE_TRY(version_integer(a, v, p != SIZE));
            store([&](TextFormat& f) {
                (p == SIZE           ? f.size
                 : p == INDENT       ? f.indent
                 : p == BLOCK_INDENT ? f.block_indent
                                     : f.leading) = r;
            });
            return {};
        }
        case COLOR: {
            auto r = VINDLE_TRY(color_of(a, v));
            store([&](TextFormat& f) { f.color = r; });
            return {};
        }
        case BOLD:
        case ITALIC:
        case UNDERLINE:
        case KERNING:
        case BULLET: {
            const std::optional<bool> b = bool_of(a, v);
            store([&](TextFormat& f) {
                (p == BOLD        ? f.bold
                 : p == ITALIC    ? f.italic
                 : p == UNDERLINE ? f.underline
                 : p == KERNING   ? f.kerning
                                  : f.bullet) = b;
            });
            return {};
        }
        case ALIGN: {
            auto r = VINDLE_TRY(align_of(a, v));
            // Storing only on a match is what keeps the old alignment for null or an unknown name;
            // for most other properties null clears the field.
            if (r) store([&](TextFormat& f) { f.align = r; });
            return {};
        }
        case LEFT_MARGIN:
        case RIGHT_MARGIN: {
            auto r = VINDLE_TRY(margin_of(a, v));
            store([&](TextFormat& f) { (p == LEFT_MARGIN ? f.left_margin : f.right_margin) = r; });
            return {};
        }
        case LETTER_SPACING: {
            std::optional<double> d;
            if (!v.is_nullish()) {
                auto n = VINDLE_TRY(v.coerce_to_f64(a));
                // Kept as converted, with no rounding or clamping in any version, so 1.5 stays
                // 1.5.
                d = n;
            }
            store([&](TextFormat& f) { f.letter_spacing = d; });
            return {};
        }
        case TAB_STOPS: {
            auto r = VINDLE_TRY(tab_stops_of(a, v));
            store([&](TextFormat& f) { f.tab_stops = std::move(r); });
            return {};
        }
        case DISPLAY: {
            auto r = VINDLE_TRY(display_of(a, v));
            store([&](TextFormat& f) { f.display = r; });
            return {};
        }
        default: return {};
    }
}

// ---- getTextExtent ----

Result<Value> get_text_extent(Activation& a, Object self, std::span<const Value> args) {
    if (!of(self)) return Value();
    const Value text_arg = args.empty() ? Value() : args[0];
    auto text = VINDLE_TRY(text_arg.coerce_to_string(a));
    int32_t width = 0;
    bool wrap = false;
    // Only a missing or undefined width turns wrapping off; null goes through the number
    // conversion and still wraps.
    if (args.size() >= 2 && args[1].kind() != ValueKind::Undefined) {
        auto w = VINDLE_TRY(args[1].coerce_to_f64(a));
        // Twips are twentieths of a pixel, so a width of 100 becomes 2000. Saturating keeps a huge
        // width at the integer limit instead of overflowing.
        width = saturating_i32(w * 20.0);
        wrap = true;
    }
    // Looked up again because converting the text and the width can run script that replaces the
    // object's record.
    TextFormatObject* t = of(self);
    if (!t) return Value();
    // The temporary field takes its format by move, so it gets a clone and the script's record
    // stays intact.
    TextFormat format = t->format.clone();
    UpdateContext& context = a.context;
    DisplayObject base = a.base_clip;
    const common::SwfMovie movie = base ? base->movie() : common::SwfMovie();
    // The temporary field is created for the movie of the base clip, so without a movie or a
    // library there is nothing to measure with and the result is undefined.
    if (!movie || context.library == nullptr) return Value();
    html::LibraryLayoutContext layout = display_object::update_layout_context(context);
    auto field = display_object::EditText::make(context, layout, movie, 0.0, 0.0, width / 20.0, 0.0);
    field->set_autosize(layout, AutoSizeMode::Left);
    field->relayout_from(layout, false, 0);
    field->set_flag_relayout(layout, EditTextFlag::WORD_WRAP, wrap);
    // Has to come before set_text, so that the measured text is laid out with this format and not
    // with the field's default one.
    field->set_new_text_format(std::move(format));
    // An empty text equals the field's and would not lay out again.
    field->relayout_from(layout, false, 0);
    field->set_text(layout, text.as_wstr());

    // The first box that is not a drawing supplies the font, size and leading for the metrics,
    // even if later boxes differ. The pointer leads into the field's layout, so nothing may lay
    // the field out again until the metrics have been read.
    const html::LayoutBox* box = nullptr;
    for (const html::LayoutLine& line : field->layout().lines) {
        for (const html::LayoutBox& b : line.boxes) {
            if (b.content.kind != html::LayoutContent::Kind::Drawing) {
                box = &b;
                break;
            }
        }
        if (box) break;
    }
    // Without a suitable box, or with a box that has no size, 12 is used; leading then defaults to
    // 0 in the same way. Ascent and descent stay 0 when no font was found.
    const double size = box && box->content.text_format.size ? *box->content.text_format.size : 12.0;
    const double leading = box && box->content.text_format.leading ? *box->content.text_format.leading : 0.0;
    int32_t ascent = 0;
    int32_t descent = 0;
    if (box && box->content.font)
        std::tie(ascent, descent) = box->content.font.ascent_descent(saturating_i32(size * 20.0));
    const html::TwipsBounds& tb = field->layout().bounds;
    // The sum is formed in double, so large bounds do not overflow an int. With bounds from 0 to
    // 240, a leading of 2 and a descent of 60 it is 240 + 40 + 60 = 340 twips, reported as a
    // height of 17 pixels.
    const double height_twips =
        static_cast<double>(tb.y_max) - tb.y_min + saturating_i32(leading * 20.0) + descent;

    Object result = obj::new_without_proto(a.gc());
    auto put = [&](std::string_view name, double v) {
        // Attribute value 0 sets no flags, so the entries are ordinary properties that script can
        // enumerate, change and delete.
        obj::define_value(a.gc(), result, a.str(name), number(v), 0);
    };
    put("ascent", ascent / 20.0);
    put("descent", descent / 20.0);
    put("width", (static_cast<double>(tb.x_max) - tb.x_min) / 20.0);
    put("height", height_twips / 20.0);
    // These two are the size of the temporary field itself, while `width` and `height` above come
    // from the bounds of the laid-out text.
    put("textFieldHeight", field->height_px());
    put("textFieldWidth", field->width_px());
    return Value(result);
}

// The single native entry for every prototype member; the index registered in table() selects the
// operation.
Result<Value> dispatch(Activation& a, Object self, std::span<const Value> args, uint16_t index) {
    if (index == GET_TEXT_EXTENT) return get_text_extent(a, self, args);
    if (index >= SETTER) {
        // Checked before the argument is converted, so calling a setter on an object without a
        // record runs no conversion and has no side effects. set() looks the record up again
        // afterwards.
        if (!of(self)) return Value();
        VINDLE_TRY_VOID(
            set(a, self, static_cast<uint16_t>(index - SETTER), args.empty() ? Value() : args[0]));
        return Value();
    }
    TextFormatObject* t = of(self);
    if (!t) return Value();
    return get(a, t->format, index);
}

Result<Value> constructor(Activation& a, Object self, std::span<const Value> args) {
    auto arg = [&](size_t i) { return i < args.size() ? args[i] : Value(); };
    // Collected in a local record and attached only at the end, so a conversion that fails leaves
    // the object as it was. The arguments are converted from left to right, an order that script
    // can observe through its own conversion methods.
    TextFormat f;
    auto font = font_of(a, arg(0));
    if (!font) return fail(font.error());
    f.font = std::move(*font);
    auto size = i32_of(a, arg(1));
    if (!size) return fail(size.error());
    f.size = *size;
    auto color = color_of(a, arg(2));
    if (!color) return fail(color.error());
    f.color = *color;
    f.bold = bool_of(a, arg(3));
    f.italic = bool_of(a, arg(4));
    f.underline = bool_of(a, arg(5));
    auto url = string_of(a, arg(6));
    if (!url) return fail(url.error());
    f.url = std::move(*url);
    auto target = string_of(a, arg(7));
    if (!target) return fail(target.error());
    f.target = std::move(*target);
    auto align = align_of(a, arg(8));
    if (!align) return fail(align.error());
    f.align = *align;
    // The order matches arguments 9 to 12: left margin, right margin, indent, leading.
    std::optional<double>* ints[] = {&f.left_margin, &f.right_margin, &f.indent, &f.leading};
    for (size_t i = 0; i < 4; ++i) {
        auto n = VINDLE_TRY(i32_of(a, arg(9 + i)));
        *ints[i] = n;
    }
    // With no object to attach to, the arguments have still been converted, but the record is
    // discarded.
    if (!self) return Value();
    attach(a, self, std::move(f));
    return Value(self);
}

// Used when TextFormat is called as a plain function; payload() pairs it with the constructor that
// handles `new`.
Result<Value> call_does_nothing(Activation&, Object, std::span<const Value>) { return Value(); }

const std::vector<Declaration>& table() {
    // Built on first use and kept for the life of the program, so the span returned by
    // proto_declarations stays valid.
    static const std::vector<Declaration> t = [] {
        std::vector<Declaration> d;
        d.push_back(Declaration::native_method("getTextExtent", dispatch, GET_TEXT_EXTENT,
                                               Attribute::DONT_ENUM | Attribute::DONT_DELETE));
        // Each accessor registers its getter as i and its setter as i + 100. Attribute value 0
        // leaves the accessors enumerable and deletable, unlike getTextExtent.
        for (uint16_t i = 0; i < PROP_COUNT; ++i)
            d.push_back(
                Declaration::native_getter(NAMES[i], dispatch, i, static_cast<uint16_t>(i + SETTER), 0));
        return d;
    }();
    return t;
}

}  // namespace

// Rounds to the nearest integer with ties to even, and maps whatever does not fit an int32 to
// -2147483648, including NaN and both infinities.
double rounded_i32(double v) {
    constexpr double MIN = -2147483648.0;
    if (!std::isfinite(v)) return MIN;
    double r = std::floor(v);
    const double frac = v - r;
    // Since r is the floor, frac is never negative, for negative input too: -2.5 gives r = -3 and
    // frac = 0.5, and because -3 is odd the result is -2. For 2.5 the floor 2 is even and stays.
    if (frac > 0.5 || (frac == 0.5 && std::fmod(r, 2.0) != 0.0)) r += 1.0;
    // Tested after rounding, because rounding up can itself leave the range: 2147483647.5 becomes
    // 2147483648 and so ends as -2147483648.
    if (r > 2147483647.0 || r < MIN) return MIN;
    return r;
}

// Returns null for a null object, for another native kind and for missing state. The kind test is
// what makes the cast below valid. Callers should fetch the pointer again after anything that can
// run script, since attach() can swap the record.
TextFormatObject* of(Object o) {
    if (!o) return nullptr;
    const NativeObject& n = obj::native(o);
    if (n.kind != NativeKind::TextFormat || !n.state) return nullptr;
    return static_cast<TextFormatObject*>(n.state.get());
}

// Allocates a new record each time and replaces the object's native with it, so a pointer obtained
// earlier from of() no longer refers to the object's current record.
void attach(Activation& a, Object o, html::TextFormat format) {
    auto p = a.gc().alloc<TextFormatObject>();
    p->format = std::move(format);
    NativeObject n = NativeObject::of(NativeKind::TextFormat);
    n.state = p;
    obj::set_native(a.gc(), o, n);
}

// Makes the object directly, without running the TextFormat constructor. The prototype is whatever
// the global `TextFormat` holds at this moment, so a script that replaces the class or its
// prototype affects objects made later.
Object new_text_format(Activation& a, html::TextFormat format) {
    std::optional<Value> proto;
    Object global = a.global_object();
    auto own = [&](Object o, AvmString name) -> std::optional<Value> {
        const Property* p = o->properties.get(PropertyName(name), a.case_sensitive());
        if (!p || p->is_virtual()) return std::nullopt;
        return p->data;
    };
    // Only own stored properties count, so no getter runs here. If `TextFormat` is missing or no
    // object, proto stays empty and the object still gets its record.
    if (auto cls = own(global, a.str("TextFormat")); cls && cls->kind() == ValueKind::Object)
        proto = own(cls->as_object_raw(), a.strings().common().str_prototype);
    Object o = obj::new_impl(a.strings(), proto, NativeObject::none());
    attach(a, o, std::move(format));
    return o;
}

std::span<const Declaration> proto_declarations() { return table(); }

// The first executable serves plain calls and the second serves construction, so calling
// TextFormat without `new` returns undefined and creates no record.
gc::Gc<FunctionObject> payload(gc::Mutation& mc) {
    return mc.alloc<FunctionObject>(Executable::of_native(call_does_nothing), constructor);
}

}  // namespace vindle::avm1::text_format
