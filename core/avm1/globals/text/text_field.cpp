// The AVM1 TextField class over `EditText`: the prototype's properties and
// methods, and the making of a field's script object.
#include "core/avm1/globals/text/text_field.hpp"

#include <array>
#include <cmath>
#include <limits>
#include <optional>
#include <string_view>

#include "base/expected.hpp"
#include "base/log.hpp"
#include "base/numeric.hpp"
#include "core/avm1/activation.hpp"
#include "core/avm1/function.hpp"
#include "core/avm1/globals/display/bitmap_filter.hpp"
#include "core/avm1/globals/globals.hpp"
#include "core/avm1/globals/text/style_sheet.hpp"
#include "core/avm1/globals/text/text_format.hpp"
#include "core/avm1/runtime.hpp"
#include "core/backend/ui.hpp"
#include "core/context.hpp"
#include "core/display_object/edit_text.hpp"
#include "core/display_object/text_layout_context.hpp"
#include "core/html/layout.hpp"
#include "core/library.hpp"

namespace vindle::avm1::text_field {

namespace {

using display_object::EditText;
using html::TextFormat;

// The table's attribute words.
constexpr uint16_t A_V6 = 0x83;
// A_V6 with bit 0x04 added; `getDepth` is the one entry that uses it.
constexpr uint16_t A_V6_RO = 0x87;
constexpr uint16_t A_V7 = 0x503;
constexpr uint16_t A_V8 = Attribute::VISIBLE_FROM_8;

// The field `this` wraps; null for any other object.
gc::Gc<EditText> field_of(Object self) {
    if (!self) return nullptr;
    const NativeObject& n = obj::native(obj::super_this(self));
    if (n.kind != NativeKind::TextField || !n.display) return nullptr;
    // The cast is unchecked. It holds because `script_object` pairs the TextField kind with an
    // EditText handle, so other code must not give this kind to another display object.
    return n.display.as<EditText>();
}

// Lets setters and methods treat a missing argument as undefined.
Value arg(std::span<const Value> args, size_t i) { return i < args.size() ? args[i] : Value(); }

// A number handed to script: a negative zero is 0.
Value number(double v) { return Value(v == 0.0 ? 0.0 : v); }

// Runs `f` with the layout context edits from script lay out with; nothing
// without a library.
template <class F>
void with_layout(Activation& a, F&& f) {
    // The callback is skipped without any sign to the caller. Code that must take effect
    // regardless has to notice this itself, as `set_flag_relayout` does.
    if (a.context.library == nullptr) return;
    html::LibraryLayoutContext layout = display_object::update_layout_context(a.context);
    f(layout);
}

// ---- properties ----

enum Prop : uint16_t {
    // The value of each enumerator is its position in PROPS and its getter index in `dispatch`, so
    // both lists must keep the same order.
    GRID_FIT_TYPE,
    ANTI_ALIAS_TYPE,
    THICKNESS,
    SHARPNESS,
    FILTERS,
    SCROLL,
    MAXSCROLL,
    BORDER_COLOR,
    BACKGROUND_COLOR,
    TEXT_COLOR,
    TAB_INDEX,
    AUTO_SIZE,
    TEXT,
    TYPE,
    HTML_TEXT,
    VARIABLE,
    HSCROLL,
    MAXHSCROLL,
    MAX_CHARS,
    EMBED_FONTS,
    HTML,
    BORDER,
    BACKGROUND,
    WORD_WRAP,
    PASSWORD,
    MULTILINE,
    SELECTABLE,
    LENGTH,
    BOTTOM_SCROLL,
    TEXT_WIDTH,
    TEXT_HEIGHT,
    RESTRICT,
    CONDENSE_WHITE,
    MOUSE_WHEEL_ENABLED,
    STYLE_SHEET,
    // Must stay last: it sizes PROPS and ends the loop in `table`.
    PROP_COUNT
};
// Added to a property's number to form its setter index: `text` is 12, so it is read through 12
// and written through 112. PROP_COUNT must not exceed this value, or getter and setter indices
// would overlap.
constexpr uint16_t SETTER = 100;

// One row of the property table. `getter_only` makes `table` leave out the setter index, and
// `attributes` is passed to the declaration as it is.
struct PropSpec {
    std::string_view name;
    bool getter_only = false;
    uint16_t attributes = 0;
};

// Rows are matched to Prop by position. Too many rows fail to compile, but too few compile and
// leave the last properties with empty names.
constexpr std::array<PropSpec, PROP_COUNT> PROPS{{
    {"gridFitType", false, A_V8},
    {"antiAliasType", false, A_V8},
    {"thickness", false, A_V8},
    {"sharpness", false, A_V8},
    {"filters", false, A_V8 | Attribute::DONT_DELETE},
    {"scroll"},
    {"maxscroll", true},
    {"borderColor"},
    {"backgroundColor"},
    {"textColor"},
    {"tabIndex"},
    {"autoSize"},
    {"text"},
    {"type"},
    {"htmlText"},
    {"variable"},
    {"hscroll"},
    {"maxhscroll", true},
    {"maxChars"},
    {"embedFonts"},
    {"html"},
    {"border"},
    {"background"},
    {"wordWrap"},
    {"password"},
    {"multiline"},
    {"selectable"},
    {"length", true},
    {"bottomScroll", true},
    {"textWidth", true},
    {"textHeight", true},
    {"restrict"},
    {"condenseWhite"},
    {"mouseWheelEnabled"},
    {"styleSheet"},
}};

// Packs the colour into one number without alpha: red 255, green 128, blue 0 gives 0xFF8000, or
// 16744448.
Value rgb_of(swf::Color c) {
    return Value(static_cast<double>((uint32_t{c.r} << 16) | (uint32_t{c.g} << 8) | c.b));
}

// Reads one property as a script value. The caller has already resolved the field. Optional
// settings that are unset come back as undefined or null, depending on the property.
Result<Value> get_prop(Activation& a, EditText& f, uint16_t p) {
    switch (p) {
        case GRID_FIT_TYPE:
            switch (f.render_settings().grid_fit_type) {
                case GridFitType::None: return Value(a.str("none"));
                case GridFitType::Pixel: return Value(a.str("pixel"));
                case GridFitType::SubPixel: return Value(a.str("subpixel"));
            }
            return Value(a.str("none"));
        case ANTI_ALIAS_TYPE:
            return Value(a.str(f.render_settings().anti_alias_type == AntiAliasType::Advanced ? "advanced"
                                                                                              : "normal"));
        case THICKNESS: return number(f.render_settings().thickness);
        case SHARPNESS: return number(f.render_settings().sharpness);
        case FILTERS: return bitmap_filter::filters_to_avm1(a, f.base().filters);
        case SCROLL: return Value(static_cast<double>(f.scroll()));
        case MAXSCROLL: return Value(static_cast<double>(f.maxscroll()));
        case BORDER_COLOR: return rgb_of(f.border_color());
        case BACKGROUND_COLOR: return rgb_of(f.background_color());
        case TEXT_COLOR: {
            // Taken from the default format, not from the text's own spans, so a colour put on a
            // range with `setTextFormat` does not show here.
            const auto& c = f.text_spans().default_format().color;
            return c ? rgb_of(*c) : Value();
        }
        case TAB_INDEX: {
            const auto& i = f.interactive_base()->tab_index;
            // Goes through an unsigned type, so a stored -1 reads as 4294967295.
            return i ? Value(static_cast<double>(static_cast<uint32_t>(*i))) : Value();
        }
        case AUTO_SIZE:
            switch (f.autosize()) {
                case AutoSizeMode::None: return Value(a.str("none"));
                case AutoSizeMode::Left: return Value(a.str("left"));
                case AutoSizeMode::Center: return Value(a.str("center"));
                case AutoSizeMode::Right: return Value(a.str("right"));
            }
            return Value(a.str("none"));
        case TEXT: return Value(AvmString::make(a.gc(), f.text().as_wstr()));
        // There is no separate type field: the read-only flag is the type, and the setter below
        // writes the same flag.
        case TYPE: return Value(a.str(f.has_flag(EditTextFlag::READ_ONLY) ? "dynamic" : "input"));
        case HTML_TEXT: return Value(AvmString::make(a.gc(), f.html_text()));
        case VARIABLE: {
            auto v = f.variable();
            return v ? Value(*v) : Value::null();
        }
        case HSCROLL: return number(f.hscroll());
        case MAXHSCROLL: return number(f.maxhscroll());
        // A stored 0 means no limit and reads as null.
        case MAX_CHARS: return f.max_chars() == 0 ? Value::null() : Value(static_cast<double>(f.max_chars()));
        case EMBED_FONTS: return Value::boolean(f.has_flag(EditTextFlag::USE_OUTLINES));
        case HTML: return Value::boolean(f.has_flag(EditTextFlag::HTML));
        case BORDER: return Value::boolean(f.has_flag(EditTextFlag::BORDER));
        case BACKGROUND: return Value::boolean(f.has_flag(EditTextFlag::HAS_BACKGROUND));
        case WORD_WRAP: return Value::boolean(f.has_flag(EditTextFlag::WORD_WRAP));
        case PASSWORD: return Value::boolean(f.has_flag(EditTextFlag::PASSWORD));
        case MULTILINE: return Value::boolean(f.has_flag(EditTextFlag::MULTILINE));
        // The flag has the opposite sense of the property, here and in the setter.
        case SELECTABLE: return Value::boolean(!f.has_flag(EditTextFlag::NO_SELECT));
        case LENGTH: return Value(static_cast<double>(f.text().len()));
        case BOTTOM_SCROLL: return Value(static_cast<double>(f.bottom_scroll()));
        case TEXT_WIDTH:
        case TEXT_HEIGHT: {
            // Stays at zero when there is no library to lay out with.
            std::pair<int32_t, int32_t> size{0, 0};
            with_layout(a, [&](html::LayoutContext& l) { size = f.measure_text(l); });
            // Converts twips to pixels with an integer division that drops the remainder: 1999
            // twips give 99.
            return Value(static_cast<double>((p == TEXT_WIDTH ? size.first : size.second) / 20));
        }
        case RESTRICT: {
            const auto& r = f.restrict().value();
            return r ? Value(AvmString::make(a.gc(), r->as_wstr())) : Value::null();
        }
        case CONDENSE_WHITE: return Value::boolean(f.has_flag(EditTextFlag::CONDENSE_WHITE));
        case MOUSE_WHEEL_ENABLED: return Value::boolean(f.mouse_wheel_enabled());
        case STYLE_SHEET: {
            // Hands back the script object that was attached, not the engine table behind it.
            gc::Gc<gc::Object> s = f.avm1_style_sheet();
            return s ? Value(Object(gc::static_gc_cast<ObjectData>(s))) : Value();
        }
        default: return Value();
    }
}

// A switch that layout depends on.
void set_flag_relayout(Activation& a, EditText& f, uint16_t flag, bool on) {
    // Shows whether the callback ran. Without a library the flag is still stored, just without a
    // new layout.
    bool done = false;
    with_layout(a, [&](html::LayoutContext& l) {
        f.set_flag_relayout(l, flag, on);
        done = true;
    });
    if (!done) f.set_flag(flag, on);
}

// Writes one property. Setting on an object that is no field does nothing. Values are coerced
// before the field is changed, so an error thrown by a script's valueOf or toString leaves the
// property as it was.
Result<void> set_prop(Activation& a, Object self, uint16_t p, const Value& v) {
    auto f = field_of(self);
    if (!f) return {};
    const uint8_t version = a.swf_version;
    switch (p) {
        case GRID_FIT_TYPE:
        case ANTI_ALIAS_TYPE: {
            auto s = VINDLE_TRY(v.coerce_to_string(a));
            // The settings are copied, changed and set as a whole, so changing one keeps the other
            // three.
            EditTextRenderSettings r = f->render_settings();
            const wstr::WStr w = s.as_wstr();
            if (p == GRID_FIT_TYPE) {
                // These keywords are matched with exact case, and an unknown one returns before
                // anything is set: "Pixel" has no effect.
                if (w == wstr::WStr("pixel"))
                    r.grid_fit_type = GridFitType::Pixel;
                else if (w == wstr::WStr("subpixel"))
                    r.grid_fit_type = GridFitType::SubPixel;
                else if (w == wstr::WStr("none"))
                    r.grid_fit_type = GridFitType::None;
                else
                    return {};
            } else {
                if (w == wstr::WStr("advanced"))
                    r.anti_alias_type = AntiAliasType::Advanced;
                else if (w == wstr::WStr("normal"))
                    r.anti_alias_type = AntiAliasType::Normal;
                else
                    return {};
            }
            with_layout(a, [&](html::LayoutContext& l) { f->set_render_settings(l, r); });
            return {};
        }
        case THICKNESS:
        case SHARPNESS: {
            auto n = VINDLE_TRY(v.coerce_to_f64(a));
            EditTextRenderSettings r = f->render_settings();
            (p == THICKNESS ? r.thickness : r.sharpness) = static_cast<float>(n);
            with_layout(a, [&](html::LayoutContext& l) { f->set_render_settings(l, r); });
            return {};
        }
        case FILTERS: {
            std::vector<render::Filter> list;
            // A value that is not an object leaves the list empty, which removes the filters.
            if (Object o = v.object_or_null()) {
                const std::vector<AvmString> keys = obj::get_keys(a, o, false);
                // Walks the keys from last to first, so the filters end up in the reverse of
                // enumeration order. Every enumerable key is visited, not just numeric ones.
                for (auto it = keys.rbegin(); it != keys.rend(); ++it) {
                    auto e = VINDLE_TRY(obj::get(a, o, *it));
                    auto fo = VINDLE_TRY(e.coerce_to_object_or_bare(a));
                    // Elements that do not convert to a filter are skipped, and the rest move up.
                    if (auto filter = bitmap_filter::avm1_to_filter(fo, a.context))
                        list.push_back(std::move(*filter));
                }
            }
            // Script run above may have removed the field's object: look it up again.
            if (auto again = field_of(self); again && again->base().set_filters(std::move(list)))
                again->invalidate_cached_bitmap();
            return {};
        }
        case SCROLL: {
            auto n = VINDLE_TRY(v.coerce_to_f64(a));
            f->set_scroll(n);
            f->invalidate_cached_bitmap();
            return {};
        }
        case BORDER_COLOR:
        case BACKGROUND_COLOR: {
            auto n = VINDLE_TRY(v.coerce_to_u32(a));
            // Border and background are given 255 as the second argument, whereas the text colour
            // below passes 0.
            const swf::Color c = swf::Color::from_rgb(n, 255);
            if (p == BORDER_COLOR)
                f->set_border_color(c);
            else
                f->set_background_color(c);
            return {};
        }
        case TEXT_COLOR: {
            auto n = VINDLE_TRY(v.coerce_to_u32(a));
            // A format with just the colour set, so the font, size and other attributes of the
            // text are left alone.
            TextFormat tf;
            tf.color = swf::Color::from_rgb(n, 0);
            with_layout(a, [&](html::LayoutContext& l) { f->set_text_format(l, 0, f->text().len(), tf); });
            // Sets the colour for text added later as well; it is also what the getter reads. This
            // step runs even when there is no layout.
            f->set_new_text_format(tf);
            return {};
        }
        case TAB_INDEX: {
            std::optional<int32_t> index;
            // Undefined and null remove the index, which is different from setting 0.
            if (!v.is_nullish()) {
                auto n = VINDLE_TRY(v.coerce_to_f64(a));
                // NaN and the infinities become 0. Other numbers wrap to 32 bits, so 4294967295 is
                // stored as -1.
                index = std::isfinite(n) ? static_cast<int32_t>(wrapping_u32(n)) : 0;
            }
            f->interactive_base()->set_tab_index(index);
            return {};
        }
        case AUTO_SIZE: {
            AutoSizeMode mode = AutoSizeMode::None;
            // A boolean is tested before the string coercion: true means left and false means
            // none.
            if (v.kind() == ValueKind::Bool) {
                mode = v.as_bool_raw() ? AutoSizeMode::Left : AutoSizeMode::None;
            } else {
                auto s = VINDLE_TRY(v.coerce_to_string(a));
                const wstr::WStr w = s.as_wstr();
                // Matching ignores case. Any other text, including "true" or a number's digits,
                // leaves the mode at none.
                if (wstr::str_eq_ignore_case(w, wstr::WStr("left")))
                    mode = AutoSizeMode::Left;
                else if (wstr::str_eq_ignore_case(w, wstr::WStr("center")))
                    mode = AutoSizeMode::Center;
                else if (wstr::str_eq_ignore_case(w, wstr::WStr("right")))
                    mode = AutoSizeMode::Right;
            }
            with_layout(a, [&](html::LayoutContext& l) { f->set_autosize(l, mode); });
            return {};
        }
        case TEXT: {
            auto s = VINDLE_TRY(v.coerce_to_string(a));
            with_layout(a, [&](html::LayoutContext& l) { f->set_text(l, s.as_wstr()); });
            // Must follow `set_text`, because it passes the field's text on to the variable bound
            // to it.
            f->propagate_text_binding(a.context);
            return {};
        }
        case TYPE: {
            auto s = VINDLE_TRY(v.coerce_to_string(a));
            const wstr::WStr w = s.as_wstr();
            // Matching ignores case, so "INPUT" works. An unknown type is logged and the current
            // one stays.
            if (wstr::str_eq_ignore_case(w, wstr::WStr("input"))) {
                f->set_flag(EditTextFlag::READ_ONLY, false);
            } else if (wstr::str_eq_ignore_case(w, wstr::WStr("dynamic"))) {
                f->set_flag(EditTextFlag::READ_ONLY, true);
            } else {
                Avm1::log().warn("Invalid TextField.type: {}", w.to_utf8());
            }
            return {};
        }
        case HTML_TEXT: {
            auto s = VINDLE_TRY(v.coerce_to_string(a));
            // Unlike the `text` setter, this one does not pass the new text on to the bound
            // variable.
            with_layout(a, [&](html::LayoutContext& l) { f->set_html_text(l, s.as_wstr()); });
            return {};
        }
        case VARIABLE: {
            std::optional<AvmString> name;
            // Undefined and null give no name, so the field ends up without a variable. The name
            // is coerced before the text is reset, so an error there changes nothing.
            if (!v.is_nullish()) {
                auto s = VINDLE_TRY(v.coerce_to_string(a));
                name = s;
            }
            // The text goes back to the definition's initial text before the new binding.
            const auto& initial = f->shared().initial_text;
            with_layout(a, [&](html::LayoutContext& l) {
                f->set_text(l, initial ? initial->as_wstr() : wstr::WStr());
            });
            f->set_variable(a.context, name ? std::optional<wstr::WStr>(name->as_wstr()) : std::nullopt);
            return {};
        }
        case HSCROLL: {
            auto n = VINDLE_TRY(v.coerce_to_i32(a));
            // Limited to the range from 0 to the maximum: with a maximum of 120, 500 becomes 120
            // and -3 becomes 0. The inner max keeps the upper bound from falling below the lower
            // one, which `std::clamp` does not allow.
            f->set_hscroll(std::clamp(static_cast<double>(n), 0.0, std::max(0.0, f->maxhscroll())));
            return {};
        }
        case MAX_CHARS: {
            auto n = VINDLE_TRY(v.coerce_to_i32(a));
            f->set_max_chars(n);
            return {};
        }
        // These four switches change how lines are formed or measured, so they go through the
        // relayout helper. The three after them just store a flag.
        case EMBED_FONTS: set_flag_relayout(a, *f, EditTextFlag::USE_OUTLINES, v.as_bool(version)); return {};
        case WORD_WRAP: set_flag_relayout(a, *f, EditTextFlag::WORD_WRAP, v.as_bool(version)); return {};
        case PASSWORD: set_flag_relayout(a, *f, EditTextFlag::PASSWORD, v.as_bool(version)); return {};
        case MULTILINE: set_flag_relayout(a, *f, EditTextFlag::MULTILINE, v.as_bool(version)); return {};
        case HTML: f->set_flag(EditTextFlag::HTML, v.as_bool(version)); return {};
        case CONDENSE_WHITE: f->set_flag(EditTextFlag::CONDENSE_WHITE, v.as_bool(version)); return {};
        case SELECTABLE: f->set_flag(EditTextFlag::NO_SELECT, !v.as_bool(version)); return {};
        case BORDER:
        case BACKGROUND:
            f->set_flag(p == BORDER ? EditTextFlag::BORDER : EditTextFlag::HAS_BACKGROUND,
                        v.as_bool(version));
            // Border and background alter the drawing but not the layout, so dropping the cached
            // bitmap is enough.
            f->invalidate_cached_bitmap();
            return {};
        case RESTRICT: {
            // Undefined, null and the empty string all clear the restriction, which then reads
            // back as null.
            if (v.is_nullish()) {
                f->set_restrict(std::nullopt);
                return {};
            }
            auto s = VINDLE_TRY(v.coerce_to_string(a));
            if (s.as_wstr().is_empty())
                f->set_restrict(std::nullopt);
            else
                f->set_restrict(s.as_wstr());
            return {};
        }
        case MOUSE_WHEEL_ENABLED: f->set_mouse_wheel_enabled(v.as_bool(version)); return {};
        case STYLE_SHEET: {
            Object o = v.object_or_null();
            // An object that is not a StyleSheet is still passed on, with no engine table; a value
            // that is not an object passes null for both.
            std::shared_ptr<html::StyleSheet> sheet;
            if (o) sheet = style_sheet::engine_sheet(o);
            with_layout(a, [&](html::LayoutContext& l) {
                f->set_style_sheet(l, a.gc(), o ? gc::Gc<gc::Object>(o.gc()) : gc::Gc<gc::Object>(), sheet);
            });
            return {};
        }
        default: return {};  // getter-only properties
    }
}

// The one native function behind all the properties; the index says which one and whether to read
// or write. 112 with a value sets `text`, 12 returns it. Reading on an object that is no field
// gives undefined.
Result<Value> dispatch(Activation& a, Object self, std::span<const Value> args, uint16_t index) {
    if (index >= SETTER) {
        VINDLE_TRY_VOID(set_prop(a, self, static_cast<uint16_t>(index - SETTER), arg(args, 0)));
        return Value();
    }
    auto f = field_of(self);
    if (!f) return Value();
    return get_prop(a, *f, index);
}

// ---- methods ----

Result<Value> replace_sel(Activation& a, Object self, std::span<const Value> args) {
    auto f = field_of(self);
    if (!f) return Value();
    auto s = VINDLE_TRY(arg(args, 0).coerce_to_string(a));
    // The coercion can run a script's toString, which may remove the field, so the field is looked
    // up again before use.
    f = field_of(self);
    if (!f) return Value();
    // Without a selection both ends stay 0 and the text is inserted at the start.
    size_t from = 0;
    size_t to = 0;
    if (const auto& sel = f->selection()) {
        from = sel->start();
        to = sel->end();
    }
    with_layout(a, [&](html::LayoutContext& l) { f->replace_text_with(l, from, to, s.as_wstr()); });
    // Places the caret after the inserted text. Replacing characters 2 to 4 of "abcdef" with "XYZ"
    // gives "abXYZef" and a caret at 5. The min guards against a selection that lies beyond the
    // end of the text.
    const size_t caret = std::min(from, f->text().len()) + s.as_wstr().len();
    f->set_selection(TextSelection{caret, caret, {}});
    f->propagate_text_binding(a.context);
    return Value();
}

// No argument covers the whole text, one argument a single character, and two arguments the range
// from the first up to but not including the second.
Result<Value> get_text_format(Activation& a, Object self, std::span<const Value> args) {
    auto f = field_of(self);
    if (!f) return Value();
    int32_t begin = 0;
    int32_t end = std::numeric_limits<int32_t>::max();
    if (!args.empty()) {
        auto b = VINDLE_TRY(args[0].coerce_to_i32(a));
        begin = b;
        if (args.size() == 1) {
            // The addition is unsigned because the largest int32 plus 1 would be undefined in
            // signed arithmetic. Here it wraps to a negative end, which the clamping below turns
            // into an empty range.
            end = static_cast<int32_t>(static_cast<uint32_t>(begin) + 1u);
        } else {
            auto e = VINDLE_TRY(args[1].coerce_to_i32(a));
            end = e;
        }
    }
    f = field_of(self);
    if (!f) return Value();
    const size_t len = f->text().len();
    const size_t b = static_cast<size_t>(std::max(begin, 0));
    // The end is cut to the length of the text and negative positions count as 0, so a single
    // index of -1 becomes the range 0 to 0.
    const size_t e = std::min(static_cast<size_t>(std::max(end, 0)), len);
    // An empty range, or a start beyond the end, gives a format with nothing set.
    TextFormat format = b < e ? f->text_spans().get_text_format(b, e) : TextFormat{};
    return Value(text_format::new_text_format(a, std::move(format)));
}

// The format is the last of up to three arguments: alone it applies to the whole text, after one
// index to that character, and after two to the range between them.
Result<Value> set_text_format(Activation& a, Object self, std::span<const Value> args) {
    auto f = field_of(self);
    if (!f || args.empty()) return Value();
    int32_t begin = 0;
    std::optional<int32_t> end;
    Value format_value;
    if (args.size() == 1) {
        format_value = args[0];
    } else {
        auto b = VINDLE_TRY(args[0].coerce_to_i32(a));
        begin = b;
        if (args.size() == 2) {
            // One character, with the same wrapping addition as in `get_text_format`.
            end = static_cast<int32_t>(static_cast<uint32_t>(begin) + 1u);
            format_value = args[1];
        } else {
            auto e = VINDLE_TRY(args[1].coerce_to_i32(a));
            end = e;
            format_value = args[2];
        }
    }
    f = field_of(self);
    if (!f) return Value();
    // An argument that is not a TextFormat object makes the call do nothing, without an error.
    const text_format::TextFormatObject* tf = text_format::of(format_value.object_or_null());
    if (!tf) return Value();
    const size_t from = static_cast<size_t>(std::max(begin, 0));
    // With no end given, the length is read after the coercions, since a script run by them may
    // have changed the text.
    const size_t to = end ? static_cast<size_t>(std::max(*end, 0)) : f->text().len();
    // The field works from a clone, so later changes to the script object do not reach the text.
    const TextFormat format = tf->format.clone();
    with_layout(a, [&](html::LayoutContext& l) { f->set_text_format(l, from, to, format); });
    return Value();
}

// Hands the field to the removal helper in `globals`, wrapped as a general display object.
Result<Value> remove_text_field(Activation& a, Object self, std::span<const Value>) {
    auto f = field_of(self);
    if (!f) return Value();
    globals::remove_display_object(a, DisplayObject(f));
    return Value();
}

Result<Value> get_new_text_format(Activation& a, Object self, std::span<const Value>) {
    auto f = field_of(self);
    if (!f) return Value();
    // The clone keeps the returned object apart from the field: changing it has no effect until it
    // is passed to `setNewTextFormat`.
    return Value(text_format::new_text_format(a, f->text_spans().default_format().clone()));
}

// Affects text added later. The existing text is left as it is, so no layout context is needed.
Result<Value> set_new_text_format(Activation&, Object self, std::span<const Value> args) {
    auto f = field_of(self);
    if (!f || args.empty()) return Value();
    if (const text_format::TextFormatObject* tf = text_format::of(args[0].object_or_null()))
        f->set_new_text_format(tf->format.clone());
    return Value();
}

Result<Value> replace_text(Activation& a, Object self, std::span<const Value> args) {
    auto f = field_of(self);
    if (!f) return Value();
    // All three arguments are coerced, in order, before the field is fetched again, because each
    // coercion can run script.
    auto b = VINDLE_TRY(arg(args, 0).coerce_to_f64(a));
    auto e = VINDLE_TRY(arg(args, 1).coerce_to_f64(a));
    auto s = VINDLE_TRY(arg(args, 2).coerce_to_string(a));
    f = field_of(self);
    if (!f) return Value();
    // The conversion saturates instead of wrapping, so a negative position does not turn into a
    // huge one.
    const size_t from = saturating_cast<size_t>(b);
    const size_t to = saturating_cast<size_t>(e);
    // A reversed range does nothing, while an equal start and end insert without removing. Unlike
    // `replaceSel`, the selection is not set afterwards.
    if (to < from) return Value();
    with_layout(a, [&](html::LayoutContext& l) { f->replace_text_with(l, from, to, s.as_wstr()); });
    return Value();
}

const std::vector<Declaration>& table() {
    // Built once, on first use, and then kept for the life of the program, which the span returned
    // by `proto_declarations` depends on.
    static const std::vector<Declaration> t = [] {
        using D = Declaration;
        std::vector<D> d;
        d.push_back(D::method("replaceSel", replace_sel, A_V6));
        d.push_back(D::method("getTextFormat", get_text_format, A_V6));
        d.push_back(D::method("setTextFormat", set_text_format, A_V6));
        d.push_back(D::method("removeTextField", remove_text_field, A_V6));
        d.push_back(D::method("getNewTextFormat", get_new_text_format, A_V6));
        d.push_back(D::method("setNewTextFormat", set_new_text_format, A_V6));
        d.push_back(D::method("getDepth", globals::get_depth, A_V6_RO));
        d.push_back(D::method("replaceText", replace_text, A_V7));
        // Declares each property with its getter index `i` and setter index `i + SETTER`. For
        // getter-only rows the setter is left out: `length` has getter 27 and no 127.
        for (uint16_t i = 0; i < PROP_COUNT; ++i) {
            const PropSpec& p = PROPS[i];
            d.push_back(D::native_getter(
                p.name, dispatch, i,
                p.getter_only ? std::nullopt : std::optional<uint16_t>(static_cast<uint16_t>(i + SETTER)),
                p.attributes));
        }
        return d;
    }();
    return t;
}

}  // namespace

std::span<const Declaration> proto_declarations() { return table(); }

// Returns the field's script object, making it on the first call and reusing it afterwards. The
// result is null when there is no AVM1, so callers must test it.
Object script_object(UpdateContext& context, EditText& field) {
    if (gc::Gc<gc::Object> o = field.avm1_object()) return Object(gc::static_gc_cast<ObjectData>(o));
    if (context.avm1 == nullptr) return Object();
    // The version is that of the movie the field belongs to, and it selects the global environment
    // whose `TextField` class is used.
    const uint8_t version = field.base().swf_version();
    Avm1& avm1 = *context.avm1;
    GlobalEnv& env = avm1.global_env(version);
    Object global(env.global.get());
    std::optional<Value> proto;
    Object cls;
    // The class is looked up when the object is made, so a movie's replacement for `TextField`
    // applies to fields made after it. If the name does not hold an object, the field's object
    // gets no prototype and no constructor runs.
    if (auto c = obj::get_data(global, AvmString(context.strings.intern_static("TextField")), version);
        c && c->kind() == ValueKind::Object) {
        cls = c->as_object_raw();
        proto = obj::get_data(cls, context.strings.common().str_prototype, version);
    }
    NativeObject n = NativeObject::of(NativeKind::TextField);
    // This handle is what `field_of` later reads to get from the script object back to the field.
    n.display = DisplayObject(field.handle());
    Object object = obj::new_impl(context.strings, proto, n);
    // Must come before the constructor runs: script in it may ask for this field's object again
    // and has to receive this one, not start a second construction.
    field.set_avm1_object(context.gc(), gc::Gc<gc::Object>(object.gc()));
    if (cls && fn::as_function(cls)) {
        ActivationId id;
        id.name = "[Construct TextField]";
        Activation a(context, std::move(id), version, env.scope.get(), avm1.constant_pool.get(),
                     field.handle(), Value(object));
        // The constructor runs on the existing object, with the field as the activation's clip. If
        // it throws, the error is logged and the object is kept, already attached to the field.
        if (auto r = fn::construct_on_existing(a, cls, object); !r)
            Avm1::log().warn("TextField constructor failed: {}", debug_string(r.error()));
    }
    return object;
}

}  // namespace vindle::avm1::text_field
