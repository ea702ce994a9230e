// The natives of flash.text.TextField: its instance allocator, every property
// and the editing, format, selection and line queries over the text layer's
// field. A native holds no reference into the field's text or layout while
// script code runs.

#include <algorithm>
#include <cmath>
#include <cstdlib>

#include "base/numeric.hpp"
#include "core/avm2/avm2.hpp"
#include "core/avm2/error.hpp"
#include "core/avm2/globals/flash/display/display_allocation.hpp"
#include "core/avm2/globals/flash/display/display_natives.hpp"
#include "core/avm2/globals/flash/text/text_natives.hpp"
#include "core/avm2/globals/natives.gen.h"
#include "core/avm2/globals/stubs.hpp"
#include "core/avm2/object/array_object.hpp"
#include "core/avm2/object/class_object.hpp"
#include "core/avm2/object/style_sheet_object.hpp"
#include "core/avm2/object/text_format_object.hpp"
#include "core/avm2/system_classes.hpp"
#include "core/context.hpp"
#include "core/display_object/edit_text.hpp"
#include "core/display_object/text_layout_context.hpp"
#include "core/script/display_script_hooks.hpp"

namespace vindle::avm2::globals::flash::text {

std::string_view align_name(swf::TextAlign align) {
    switch (align) {
        case swf::TextAlign::Left: return "left";
        case swf::TextAlign::Right: return "right";
        case swf::TextAlign::Center: return "center";
        case swf::TextAlign::Justify: return "justify";
    }
    return "left";
}

// The inverse of align_name. The match is case-sensitive, and an unknown word such as "Left" gives
// none, which leaves the reaction to the caller.
std::optional<swf::TextAlign> align_from_name(wstr::WStr name) {
    const std::string s = name.to_utf8();
    if (s == "left") return swf::TextAlign::Left;
    if (s == "right") return swf::TextAlign::Right;
    if (s == "center") return swf::TextAlign::Center;
    if (s == "justify") return swf::TextAlign::Justify;
    return std::nullopt;
}

// Gives a borrowed pointer, or null when the receiver has no display object or one that is no text
// field. The natives below start from this test.
display_object::EditText* text_field_of(const Value& receiver) {
    vindle::DisplayObject o = flash::display::display_of(receiver);
    if (!o) return nullptr;
    auto field = o.as<display_object::EditText>();
    return field ? &*field : nullptr;
}

}  // namespace vindle::avm2::globals::flash::text

namespace vindle::avm2::globals::flash::text::text_field {

using display_object::EditText;
using flash::display::arg;
using flash::display::caller_movie;
using flash::display::make_stage_object;
using vindle::AutoSizeMode;
using vindle::DisplayObject;
using vindle::EditTextFlag;
using vindle::Instantiator;

// A dynamic, single-line, selectable plain-text field of 100 x 100 pixels at
// the origin, of the running code's movie, 12-pixel black text, no border or
// background.
Result<Object> text_field_allocator(Activation& activation, ClassObject class_object) {
    UpdateContext* context = activation.context;
    // Without a library no layout context can be built, so the instance is a plain script object
    // with no field behind it.
    if (context == nullptr || context->library == nullptr)
        return scriptobject_allocator(activation, class_object);
    gc::Mutation& mc = activation.gc();

    html::LibraryLayoutContext layout = vindle::display_object::update_layout_context(*context);
    // The box is given in pixels: x, y, width and height. The movie of the calling code becomes
    // the field's movie.
    auto field = vindle::display_object::EditText::make(*context, layout, caller_movie(*context), 0.0, 0.0,
                                                        100.0, 100.0);
    DisplayObject object(field);
    Object made = make_stage_object(activation, object, class_object);
    // The link from field to script object is made before the lifecycle steps below, so that code
    // they reach can already find the object.
    field->set_avm2_object(mc, made.gc_object());

    // The steps run in a fixed order: the instantiation hook, then the frame's construction, then
    // the notice that construction is complete.
    object->post_instantiation(*context, Instantiator::Avm2, false);
    object->construct_frame(*context);
    vindle::display_object::on_construction_complete(*context, object);
    return made;
}

namespace {

// Two pixels in twips, the distance between the box's left edge and the start of the text that
// get_char_index_at_point takes off.
constexpr int32_t GUTTER = 40;

// Runs `f` with a layout context of the running update; nothing without one.
template <class F>
void with_layout(Activation& activation, F&& f) {
    // The callback is silently skipped here, so a setter whose whole effect lies in its callback
    // changes nothing and reports no error. Values that a caller prepared before the call keep
    // their defaults.
    if (activation.context == nullptr || activation.context->library == nullptr) return;
    html::LibraryLayoutContext layout = vindle::display_object::update_layout_context(*activation.context);
    f(layout);
}

// Lays the field out again from the start of its text.
void relayout(Activation& activation, EditText& field) {
    with_layout(activation, [&](html::LayoutContext& l) { field.relayout_from(l, false, 0); });
}

Value string_value(Activation& activation, wstr::WStr s) {
    return Value::string(common::AvmString::make(activation.gc(), s));
}

Value ascii_value(Activation& activation, std::string_view s) {
    return Value::string(common::AvmString::new_utf8(activation.gc(), s));
}

// A field's text colours are opaque: a script's format gives its red, green
// and blue, and a format read from a field reports them with alpha 0, as a
// script would have set them.
html::TextFormat into_field(html::TextFormat format) {
    // A format without a colour is left without one, so applying it does not touch the colour of
    // the text.
    if (format.color) format.color->a = 255;
    return format;
}

// The counterpart of into_field for formats on their way out. The format is taken by value, so
// clearing the alpha changes this copy and not the field's own.
Value format_object(Activation& activation, html::TextFormat format) {
    if (format.color) format.color->a = 0;
    return Value::object(TextFormatObject::from_text_format(activation, std::move(format)));
}

// Drops the alpha: red 0x12, green 0x34 and blue 0x56 give 0x123456.
uint32_t rgb_of(swf::Color c) { return uint32_t{c.r} << 16 | uint32_t{c.g} << 8 | c.b; }

// The value of an int argument as the call path coerced it.
int32_t int_arg(std::span<const Value> args, size_t i) {
    const Value v = arg(args, i);
    // An integer is taken as it is; a value of another kind goes through its double and wraps to
    // 32 bits.
    return v.kind() == Value::Kind::Integer ? v.as_integer() : wrapping_i32(v.as_f64());
}

// A negative index counts as the largest position.
size_t position_arg(std::span<const Value> args, size_t i) {
    const int32_t v = int_arg(args, i);
    // So -1 becomes SIZE_MAX, which lies past the end of any text. Users of the result have to
    // clamp it before they index with it.
    return v < 0 ? SIZE_MAX : static_cast<size_t>(v);
}

// Pixels to twips, saturated to 32 bits, NaN 0.
int32_t twips_saturated(double pixels) {
    // 1.5 pixels are 30 twips. NaN is tested by itself, so that it gives a defined 0.
    const double t = pixels * 20.0;
    return std::isnan(t) ? 0 : saturating_i32(t);
}

// Half away from zero, saturated to 32 bits, NaN 0.
int32_t round_away(double v) {
    if (std::isnan(v)) return 0;
    // std::round takes halves away from zero: 2.5 becomes 3 and -2.5 becomes -3.
    return saturating_i32(std::round(v));
}

// The ratio of the field's vertical to its horizontal unit on screen.
double display_ratio(Activation& activation, EditText& field) {
    // The lengths of the matrix's two axes, each scaled by the stage, are divided: a field
    // stretched to twice its height and not its width gives 2. A field with no horizontal extent
    // divides by zero and gives infinity or NaN, so callers must test the result before they use
    // it.
    std::pair<float, float> scale{1.0f, 1.0f};
    if (activation.context != nullptr) scale = vindle::display_object::text_stage_scale(*activation.context);
    const Matrix m = field.local_to_global_matrix_without_own_scroll_rect();
    const float v = std::hypot(m.c * scale.first, m.d * scale.second);
    const float h = std::hypot(m.a * scale.first, m.b * scale.second);
    return static_cast<double>(v) / static_cast<double>(h);
}

// Declares `field` in the calling native's scope and returns `value` when the receiver is no text
// field. It needs a parameter named `receiver` and must stand at the top level of the function
// body, as it expands to two statements.
#define VINDLE_FIELD_OR(value)                 \
    EditText* field = text_field_of(receiver); \
    if (field == nullptr) return value;

// The flag properties: the getter reads the bit; the setter writes it and then
// redraws or lays out again.
enum class After { Nothing, Redraw, Relayout };

// `inverted` serves properties whose bit means the opposite. With `selectable` the bit is
// NO_SELECT: a clear bit gives false != true, so the property reads true.
Result<Value> get_bit(const Value& receiver, uint16_t bit, bool inverted) {
    VINDLE_FIELD_OR(Value::undefined())
    return Value::boolean(field->has_flag(bit) != inverted);
}

// Writes one flag and then does the follow-up work that the table below names for it. The
// inversion mirrors get_bit: selectable = true gives true != true, so NO_SELECT is cleared.
Result<Value> set_bit(Activation& activation, const Value& receiver, std::span<const Value> args,
                      uint16_t bit, bool inverted, After after) {
    VINDLE_FIELD_OR(Value::undefined())
    const bool on = arg(args, 0).coerce_to_boolean() != inverted;
    switch (after) {
        case After::Nothing: field->set_flag(bit, on); break;
        case After::Redraw:
            // The bit is written before the cached bitmap is dropped, so the next drawing is made
            // with the new state.
            field->set_flag(bit, on);
            field->invalidate_cached_bitmap();
            break;
        case After::Relayout:
            // The fallback keeps the property from being lost: with_layout skips its callback when
            // there is no context or library, so in that case the bit is written without a layout.
            if (activation.context != nullptr && activation.context->library != nullptr)
                with_layout(activation,
                            [&](html::LayoutContext& l) { field->set_flag_relayout(l, bit, on); });
            else
                field->set_flag(bit, on);
            break;
    }
    return Value::undefined();
}

// The range rule of getTextFormat and setTextFormat: [begin, end), or a
// RangeError.
Result<std::pair<size_t, size_t>> format_range(Activation& activation, size_t len,
                                               std::span<const Value> args) {
    // The value -1 means "not given". Both -1 select the whole text, which is the empty range [0,
    // 0) for an empty field and not an error.
    const int32_t b = int_arg(args, 0);
    const int32_t e = int_arg(args, 1);
    if (b == -1 && e == -1) return std::pair<size_t, size_t>(0, len);
    // Other negatives become huge as unsigned numbers, so -5 turns into 4294967291 and fails the
    // length test that follows.
    const uint64_t begin = b == -1 ? 0 : static_cast<uint32_t>(b);
    if (begin >= len) return fail(make_error_2006(activation, true));
    // A begin without an end selects one character: 4 and -1 give [4, 5). An end without a begin
    // counts from 0: -1 and 5 give [0, 5). The 64-bit sum keeps begin + 1 from overflowing.
    const int64_t end = e == -1 ? static_cast<int64_t>(begin) + 1 : e;
    // The end is tested against the text but not against the begin. With ten characters, 5 and 3
    // pass as the range (5, 3), so callers must compare the two before they treat the pair as a
    // span.
    if (end <= 0 || end > static_cast<int64_t>(len)) return fail(make_error_2006(activation, true));
    return std::pair<size_t, size_t>(static_cast<size_t>(begin), static_cast<size_t>(end));
}

// The line holding `position` (start <= position < end); none when no line does.
std::optional<size_t> line_of_position(const html::LayoutResult& layout, size_t position) {
    const auto& lines = layout.lines;
    auto it = std::upper_bound(lines.begin(), lines.end(), position,
                               [](size_t p, const html::LayoutLine& l) { return p < l.start; });
    // The position lies before the first line, or there are no lines. Stepping back from begin()
    // would be undefined.
    if (it == lines.begin()) return std::nullopt;
    --it;
    // The candidate only starts early enough, so its end is checked too. In the example above,
    // position 9 belongs to no line.
    if (position >= it->end) return std::nullopt;
    return static_cast<size_t>(it - lines.begin());
}

}  // namespace

// clang-format off
#define VINDLE_TEXT_FIELD_BITS(X)                                                                   \
    X(always_show_selection, EditTextFlag::ALWAYS_SHOW_SELECTION, false, After::Nothing)             \
    X(background, EditTextFlag::HAS_BACKGROUND, false, After::Redraw)                                \
    X(border, EditTextFlag::BORDER, false, After::Redraw)                                            \
    X(condense_white, EditTextFlag::CONDENSE_WHITE, false, After::Nothing)                           \
    X(display_as_password, EditTextFlag::PASSWORD, false, After::Relayout)                           \
    X(embed_fonts, EditTextFlag::USE_OUTLINES, false, After::Relayout)                               \
    X(multiline, EditTextFlag::MULTILINE, false, After::Relayout)                                    \
    X(selectable, EditTextFlag::NO_SELECT, true, After::Nothing)                                     \
    X(word_wrap, EditTextFlag::WORD_WRAP, false, After::Relayout)
// clang-format on

#define VINDLE_TEXT_FIELD_BIT(name, bit, inverted, after)                                           \
    Result<Value> get_##name(Activation&, Value receiver, std::span<const Value>) {                 \
        return get_bit(receiver, bit, inverted);                                                    \
    }                                                                                               \
    Result<Value> set_##name(Activation& activation, Value receiver, std::span<const Value> args) { \
        return set_bit(activation, receiver, args, bit, inverted, after);                           \
    }
// Expands each row of the table into a getter and a setter, for example get_border and set_border.
// A new flag property needs only a row: its name, its bit, whether the bit is inverted, and the
// work to do after a change.
VINDLE_TEXT_FIELD_BITS(VINDLE_TEXT_FIELD_BIT)
#undef VINDLE_TEXT_FIELD_BIT

Result<Value> get_auto_size(Activation& activation, Value receiver, std::span<const Value>) {
    VINDLE_FIELD_OR(Value::undefined())
    switch (field->autosize()) {
        case AutoSizeMode::None: return ascii_value(activation, "none");
        case AutoSizeMode::Left: return ascii_value(activation, "left");
        case AutoSizeMode::Center: return ascii_value(activation, "center");
        case AutoSizeMode::Right: return ascii_value(activation, "right");
    }
    return ascii_value(activation, "none");
}

Result<Value> set_auto_size(Activation& activation, Value receiver, std::span<const Value> args) {
    VINDLE_FIELD_OR(Value::undefined())
    const Value v = arg(args, 0);
    // Null and undefined give error 2007. A value that is neither null nor a string matches none
    // of the names and ends in 2008, as an unknown word does.
    if (v.is_nullish()) return fail(make_error_2007(activation, "autoSize"));
    const std::string name = v.is_string() ? v.as_string().to_utf8() : std::string();
    AutoSizeMode mode;
    if (name == "none")
        mode = AutoSizeMode::None;
    else if (name == "left")
        mode = AutoSizeMode::Left;
    else if (name == "center")
        mode = AutoSizeMode::Center;
    else if (name == "right")
        mode = AutoSizeMode::Right;
    else
        return fail(make_error_2008(activation, "autoSize"));
    // The mode is stored inside the callback, so without a layout context the old mode stays.
    with_layout(activation, [&](html::LayoutContext& l) { field->set_autosize(l, mode); });
    return Value::undefined();
}

Result<Value> get_background_color(Activation&, Value receiver, std::span<const Value>) {
    VINDLE_FIELD_OR(Value::undefined())
    return Value::from_u32(rgb_of(field->background_color()));
}

Result<Value> set_background_color(Activation&, Value receiver, std::span<const Value> args) {
    // The colour is always stored opaque, and the getter reports only its red, green and blue.
    VINDLE_FIELD_OR(Value::undefined())
    field->set_background_color(swf::Color::from_rgb(static_cast<uint32_t>(int_arg(args, 0)), 255));
    return Value::undefined();
}

Result<Value> get_border_color(Activation&, Value receiver, std::span<const Value>) {
    VINDLE_FIELD_OR(Value::undefined())
    return Value::from_u32(rgb_of(field->border_color()));
}

Result<Value> set_border_color(Activation&, Value receiver, std::span<const Value> args) {
    VINDLE_FIELD_OR(Value::undefined())
    field->set_border_color(swf::Color::from_rgb(static_cast<uint32_t>(int_arg(args, 0)), 255));
    return Value::undefined();
}

Result<Value> get_bottom_scroll_v(Activation&, Value receiver, std::span<const Value>) {
    VINDLE_FIELD_OR(Value::undefined())
    return Value::integer(static_cast<int32_t>(field->bottom_scroll()));
}

Result<Value> get_default_text_format(Activation& activation, Value receiver, std::span<const Value>) {
    VINDLE_FIELD_OR(Value::undefined())
    return format_object(activation, field->text_spans().default_format());
}

Result<Value> set_default_text_format(Activation& activation, Value receiver, std::span<const Value> args) {
    VINDLE_FIELD_OR(Value::undefined())
    const Value v = arg(args, 0);
    // The argument must be a real TextFormat object; null and objects of other kinds give error
    // 2007.
    auto* format = v.is_object() ? v.as_object().as<TextFormatObjectData>() : nullptr;
    if (format == nullptr) return fail(make_error_2007(activation, "format"));
    // This sets the format for new text and leaves the text already in the field alone;
    // set_text_format is the way to change that. The clone keeps the script's object apart from
    // the field's format.
    field->set_new_text_format(into_field(format->format().clone()));
    return Value::undefined();
}

Result<Value> get_html_text(Activation& activation, Value receiver, std::span<const Value>) {
    VINDLE_FIELD_OR(Value::undefined())
    // The written HTML is moved into the string, not copied.
    return Value::string(common::AvmString::make(activation.gc(), field->html_text()));
}

Result<Value> set_html_text(Activation& activation, Value receiver, std::span<const Value> args) {
    VINDLE_FIELD_OR(Value::undefined())
    const Value v = arg(args, 0);
    // Null is shown as the text "null" here, unlike set_text, which refuses it with an error.
    common::AvmString text =
        v.is_string() ? v.as_string() : common::AvmString(activation.strings().intern_static("null"));
    // The HTML mark is set before the markup is handed over, and outside the callback, so it stays
    // set even when no layout context is available.
    field->set_flag(EditTextFlag::HTML, true);
    with_layout(activation, [&](html::LayoutContext& l) { field->set_html_text(l, text.as_wstr()); });
    return Value::undefined();
}

Result<Value> get_length(Activation&, Value receiver, std::span<const Value>) {
    VINDLE_FIELD_OR(Value::undefined())
    return Value::integer(static_cast<int32_t>(field->text().len()));
}

Result<Value> get_max_chars(Activation&, Value receiver, std::span<const Value>) {
    VINDLE_FIELD_OR(Value::undefined())
    return Value::integer(field->max_chars());
}

Result<Value> set_max_chars(Activation&, Value receiver, std::span<const Value> args) {
    VINDLE_FIELD_OR(Value::undefined())
    field->set_max_chars(int_arg(args, 0));
    return Value::undefined();
}

Result<Value> get_max_scroll_h(Activation&, Value receiver, std::span<const Value>) {
    VINDLE_FIELD_OR(Value::undefined())
    return Value::integer(saturating_i32(field->maxhscroll()));
}

Result<Value> get_max_scroll_v(Activation&, Value receiver, std::span<const Value>) {
    VINDLE_FIELD_OR(Value::undefined())
    return Value::integer(static_cast<int32_t>(field->maxscroll()));
}

Result<Value> get_mouse_wheel_enabled(Activation& activation, Value receiver, std::span<const Value>) {
    VINDLE_FIELD_OR(Value::undefined())
    record_stub(activation, "flash.text.TextField", "mouseWheelEnabled");
    return Value::boolean(true);
}

Result<Value> set_mouse_wheel_enabled(Activation& activation, Value receiver, std::span<const Value>) {
    VINDLE_FIELD_OR(Value::undefined())
    record_stub(activation, "flash.text.TextField", "mouseWheelEnabled");
    return Value::undefined();
}

Result<Value> get_restrict(Activation& activation, Value receiver, std::span<const Value>) {
    VINDLE_FIELD_OR(Value::undefined())
    const auto& r = field->restrict().value();
    return r ? string_value(activation, r->as_wstr()) : Value::null();
}

Result<Value> set_restrict(Activation&, Value receiver, std::span<const Value> args) {
    VINDLE_FIELD_OR(Value::undefined())
    const Value v = arg(args, 0);
    // Null removes the rule instead of being turned into the text "null".
    if (v.is_string())
        field->set_restrict(v.as_string().as_wstr());
    else
        field->set_restrict(std::nullopt);
    return Value::undefined();
}

Result<Value> get_scroll_h(Activation&, Value receiver, std::span<const Value>) {
    VINDLE_FIELD_OR(Value::undefined())
    return Value::number(field->hscroll());
}

Result<Value> set_scroll_h(Activation&, Value receiver, std::span<const Value> args) {
    VINDLE_FIELD_OR(Value::undefined())
    const int64_t value = std::abs(static_cast<int64_t>(int_arg(args, 0)));
    const double max = field->maxhscroll();
    // The largest scroll is a double and may be NaN, which counts as 0 here. With a maximum of 50,
    // a request for 80 ends at 50.
    const int64_t limit = std::isnan(max) ? 0 : saturating_i32(max);
    field->set_hscroll(static_cast<double>(std::min(value, limit)));
    return Value::undefined();
}

Result<Value> get_scroll_v(Activation&, Value receiver, std::span<const Value>) {
    VINDLE_FIELD_OR(Value::undefined())
    return Value::integer(static_cast<int32_t>(field->scroll()));
}

Result<Value> set_scroll_v(Activation& activation, Value receiver, std::span<const Value> args) {
    VINDLE_FIELD_OR(Value::undefined())
    const uint32_t before = field->scroll();
    field->set_scroll(static_cast<double>(int_arg(args, 0)));
    if (field->scroll() != before && activation.context != nullptr)
        field->on_scroller(*activation.context, true);
    return Value::undefined();
}

Result<Value> get_style_sheet(Activation&, Value receiver, std::span<const Value>) {
    VINDLE_FIELD_OR(Value::undefined())
    Object sheet = Object::from_gc_object(field->avm1_style_sheet());
    return sheet ? Value::object(sheet) : Value::null();
}

Result<Value> set_style_sheet(Activation& activation, Value receiver, std::span<const Value> args) {
    VINDLE_FIELD_OR(Value::undefined())
    const Value v = arg(args, 0);
    // Null or an object that is no style sheet leaves `data` null, which takes the sheet off the
    // field below instead of raising an error.
    auto* data = v.is_object() ? v.as_object().as<StyleSheetObjectData>() : nullptr;
    field->set_flag(EditTextFlag::HTML, true);
    with_layout(activation, [&](html::LayoutContext& l) {
        // The script object and its native sheet are always passed together or cleared together,
        // so the two cannot disagree.
        if (data != nullptr)
            field->set_style_sheet(l, activation.gc(), v.as_object().gc_object(), data->sheet());
        else
            field->set_style_sheet(l, activation.gc(), nullptr, nullptr);
    });
    return Value::undefined();
}

Result<Value> get_text(Activation& activation, Value receiver, std::span<const Value>) {
    VINDLE_FIELD_OR(Value::undefined())
    return string_value(activation, field->text().as_wstr());
}

Result<Value> set_text(Activation& activation, Value receiver, std::span<const Value> args) {
    VINDLE_FIELD_OR(Value::undefined())
    const Value v = arg(args, 0);
    // Null is refused with error 2007, and the field keeps its text.
    if (!v.is_string()) return fail(make_error_2007(activation, "text"));
    // The string is held in a local while its view is in use, so the view cannot outlive it inside
    // the callback.
    const common::AvmString text = v.as_string();
    with_layout(activation, [&](html::LayoutContext& l) { field->set_text(l, text.as_wstr()); });
    return Value::undefined();
}

Result<Value> get_text_color(Activation&, Value receiver, std::span<const Value>) {
    VINDLE_FIELD_OR(Value::undefined())
    const auto& color = field->text_spans().default_format().color;
    return Value::from_u32(color ? rgb_of(*color) : 0);
}

Result<Value> set_text_color(Activation& activation, Value receiver, std::span<const Value> args) {
    VINDLE_FIELD_OR(Value::undefined())
    html::TextFormat format = fresh_text_format();
    format.color = swf::Color::from_rgb(static_cast<uint32_t>(int_arg(args, 0)), 255);
    const size_t len = field->text().len();
    // The existing text is recoloured first, then the same format is set for new text. The second
    // call moves the format away, so the order cannot be swapped.
    with_layout(activation, [&](html::LayoutContext& l) { field->set_text_format(l, 0, len, format); });
    field->set_new_text_format(std::move(format));
    return Value::undefined();
}

Result<Value> get_text_height(Activation& activation, Value receiver, std::span<const Value>) {
    VINDLE_FIELD_OR(Value::undefined())
    std::pair<int32_t, int32_t> size{0, 0};
    with_layout(activation, [&](html::LayoutContext& l) { size = field->measure_text(l); });
    double height = size.second / 20.0;
    // Only fields without embedded fonts are corrected for an uneven scale on screen. The result
    // is rounded to whole twips: 241 twips are 12.05 pixels, and a ratio of 1.25 gives 301.25
    // twips, so 301, which is 15.05 pixels.
    if (!field->has_flag(EditTextFlag::USE_OUTLINES)) {
        const double d = display_ratio(activation, *field);
        // The tests keep out the infinite, NaN and zero ratios of collapsed fields. A ratio of 1
        // skips the rounding and leaves the measured height as it is.
        if (std::isfinite(d) && d > 0.0 && d != 1.0) height = std::round(height * d * 20.0) / 20.0;
    }
    return Value::number(height);
}

Result<Value> get_text_width(Activation& activation, Value receiver, std::span<const Value>) {
    VINDLE_FIELD_OR(Value::undefined())
    std::pair<int32_t, int32_t> size{0, 0};
    with_layout(activation, [&](html::LayoutContext& l) { size = field->measure_text(l); });
    // The width is taken as measured; unlike the height it is not corrected by the display ratio.
    return Value::number(size.first / 20.0);
}

Result<Value> get_type(Activation& activation, Value receiver, std::span<const Value>) {
    VINDLE_FIELD_OR(Value::undefined())
    return ascii_value(activation, field->has_flag(EditTextFlag::READ_ONLY) ? "dynamic" : "input");
}

Result<Value> set_type(Activation& activation, Value receiver, std::span<const Value> args) {
    VINDLE_FIELD_OR(Value::undefined())
    const Value v = arg(args, 0);
    if (!v.is_string()) return fail(make_error_2007(activation, "type"));
    const std::string name = v.as_string().to_utf8();
    if (name == "input")
        field->set_flag(EditTextFlag::READ_ONLY, false);
    else if (name == "dynamic")
        field->set_flag(EditTextFlag::READ_ONLY, true);
    else
        return fail(make_error_2008(activation, "type"));
    return Value::undefined();
}

Result<Value> get_anti_alias_type(Activation& activation, Value receiver, std::span<const Value>) {
    VINDLE_FIELD_OR(Value::undefined())
    return ascii_value(activation, field->render_settings().anti_alias_type == AntiAliasType::Advanced
                                       ? "advanced"
                                       : "normal");
}

Result<Value> set_anti_alias_type(Activation& activation, Value receiver, std::span<const Value> args) {
    VINDLE_FIELD_OR(Value::undefined())
    const Value v = arg(args, 0);
    if (!v.is_string()) return fail(make_error_2007(activation, "antiAliasType"));
    const std::string name = v.as_string().to_utf8();
    // The settings are copied, changed in one member and handed back whole, so the other rendering
    // settings survive. The setters for grid fit, thickness and sharpness work the same way.
    EditTextRenderSettings s = field->render_settings();
    if (name == "advanced")
        s.anti_alias_type = AntiAliasType::Advanced;
    else if (name == "normal")
        s.anti_alias_type = AntiAliasType::Normal;
    else
        return Value::undefined();
    with_layout(activation, [&](html::LayoutContext& l) { field->set_render_settings(l, s); });
    return Value::undefined();
}

Result<Value> get_grid_fit_type(Activation& activation, Value receiver, std::span<const Value>) {
    VINDLE_FIELD_OR(Value::undefined())
    switch (field->render_settings().grid_fit_type) {
        case GridFitType::None: return ascii_value(activation, "none");
        case GridFitType::Pixel: return ascii_value(activation, "pixel");
        case GridFitType::SubPixel: return ascii_value(activation, "subpixel");
    }
    return ascii_value(activation, "none");
}

Result<Value> set_grid_fit_type(Activation& activation, Value receiver, std::span<const Value> args) {
    VINDLE_FIELD_OR(Value::undefined())
    const Value v = arg(args, 0);
    if (!v.is_string()) return fail(make_error_2007(activation, "gridFitType"));
    const std::string name = v.as_string().to_utf8();
    EditTextRenderSettings s = field->render_settings();
    // Names other than "pixel" and "subpixel" select None without an error, "none" among them.
    s.grid_fit_type = name == "pixel"      ? GridFitType::Pixel
                      : name == "subpixel" ? GridFitType::SubPixel
                                           : GridFitType::None;
    with_layout(activation, [&](html::LayoutContext& l) { field->set_render_settings(l, s); });
    return Value::undefined();
}

Result<Value> get_thickness(Activation&, Value receiver, std::span<const Value>) {
    VINDLE_FIELD_OR(Value::integer(0))
    return Value::number(field->render_settings().thickness);
}

Result<Value> set_thickness(Activation& activation, Value receiver, std::span<const Value> args) {
    VINDLE_FIELD_OR(Value::undefined())
    const double v = arg(args, 0).as_f64();
    EditTextRenderSettings s = field->render_settings();
    // Values are limited to -200 through 200, so 250 is stored as 200. NaN skips the clamp, whose
    // comparisons need ordered values, and is stored as NaN.
    s.thickness = static_cast<float>(std::isnan(v) ? v : std::clamp(v, -200.0, 200.0));
    with_layout(activation, [&](html::LayoutContext& l) { field->set_render_settings(l, s); });
    return Value::undefined();
}

Result<Value> get_sharpness(Activation&, Value receiver, std::span<const Value>) {
    VINDLE_FIELD_OR(Value::integer(0))
    return Value::number(field->render_settings().sharpness);
}

Result<Value> set_sharpness(Activation& activation, Value receiver, std::span<const Value> args) {
    VINDLE_FIELD_OR(Value::undefined())
    const double v = arg(args, 0).as_f64();
    EditTextRenderSettings s = field->render_settings();
    // Same rule as for the thickness, with the wider range of -400 through 400.
    s.sharpness = static_cast<float>(std::isnan(v) ? v : std::clamp(v, -400.0, 400.0));
    with_layout(activation, [&](html::LayoutContext& l) { field->set_render_settings(l, s); });
    return Value::undefined();
}

// A field's width and height are its box's: the text keeps its size.
Result<Value> set_width(Activation& activation, Value receiver, std::span<const Value> args) {
    VINDLE_FIELD_OR(Value::undefined())
    const double v = arg(args, 0).as_f64();
    // Written as a negation so that NaN is caught too: NaN >= 0 is false, so NaN and negative
    // widths both leave the field unchanged.
    if (!(v >= 0)) return Value::undefined();
    // Marks the object as moved or sized by script. The mark is set even when no layout context is
    // there to apply the size.
    field->base().set_flag(DisplayObjectFlags::TRANSFORMED_BY_SCRIPT, true);
    with_layout(activation,
                [&](html::LayoutContext& l) { field->set_size(l, twips_saturated(v), std::nullopt); });
    return Value::undefined();
}

Result<Value> set_height(Activation& activation, Value receiver, std::span<const Value> args) {
    VINDLE_FIELD_OR(Value::undefined())
    const double v = arg(args, 0).as_f64();
    if (!(v >= 0)) return Value::undefined();
    field->base().set_flag(DisplayObjectFlags::TRANSFORMED_BY_SCRIPT, true);
    with_layout(activation,
                [&](html::LayoutContext& l) { field->set_size(l, std::nullopt, twips_saturated(v)); });
    return Value::undefined();
}

// ---- selection ----

Result<Value> get_caret_index(Activation&, Value receiver, std::span<const Value>) {
    VINDLE_FIELD_OR(Value::undefined())
    const auto& s = field->selection();
    // The caret is the `to` end of the selection, which need not be the larger one. A selection
    // made from 5 to 2 has `to` at 2. Without a selection the answer is 0.
    return Value::integer(s ? static_cast<int32_t>(s->to) : 0);
}

Result<Value> get_selection_begin_index(Activation&, Value receiver, std::span<const Value>) {
    VINDLE_FIELD_OR(Value::undefined())
    const auto& s = field->selection();
    return Value::integer(s ? static_cast<int32_t>(s->start()) : 0);
}

Result<Value> get_selection_end_index(Activation&, Value receiver, std::span<const Value>) {
    VINDLE_FIELD_OR(Value::undefined())
    const auto& s = field->selection();
    return Value::integer(s ? static_cast<int32_t>(s->end()) : 0);
}

Result<Value> get_selected_text(Activation& activation, Value receiver, std::span<const Value>) {
    EditText* field = text_field_of(receiver);
    // No field and no selection both give an empty string, never null.
    if (field == nullptr || !field->selection()) return ascii_value(activation, "");
    const size_t len = field->text().len();
    // Both ends are clamped to the text's length, so the slice stays in range even if the
    // selection reaches beyond the text.
    const size_t from = std::min(field->selection()->start(), len);
    const size_t to = std::min(field->selection()->end(), len);
    return string_value(activation, field->text().as_wstr().slice(from, to));
}

Result<Value> set_selection(Activation&, Value receiver, std::span<const Value> args) {
    VINDLE_FIELD_OR(Value::undefined())
    TextSelection s;
    // The ends are passed on in the order given, not sorted, so the caret end stays the second
    // argument. A negative index arrives as SIZE_MAX.
    s.from = position_arg(args, 0);
    s.to = position_arg(args, 1);
    field->set_selection(s);
    return Value::undefined();
}

// ---- editing ----

Result<Value> append_text(Activation& activation, Value receiver, std::span<const Value> args) {
    VINDLE_FIELD_OR(Value::undefined())
    const Value v = arg(args, 0);
    if (!v.is_string()) return fail(make_error_2007(activation, "text"));
    const common::AvmString text = v.as_string();
    // Replacing the empty range at the end of the text inserts there and removes nothing.
    const size_t end = field->text().len();
    with_layout(activation,
                [&](html::LayoutContext& l) { field->replace_text_with(l, end, end, text.as_wstr()); });
    return Value::undefined();
}

Result<Value> replace_selected_text(Activation& activation, Value receiver, std::span<const Value> args) {
    VINDLE_FIELD_OR(Value::undefined())
    const Value v = arg(args, 0);
    if (!v.is_string()) return fail(make_error_2007(activation, "text"));
    const common::AvmString text = v.as_string();
    const auto& s = field->selection();
    // Both ends are copied out before the edit, as `s` refers to the field's own selection.
    // Without a selection the range is [0, 0), so the text is inserted at the very start.
    const size_t from = s ? s->start() : 0, to = s ? s->end() : 0;
    with_layout(activation,
                [&](html::LayoutContext& l) { field->replace_text_with(l, from, to, text.as_wstr()); });
    return Value::undefined();
}

Result<Value> replace_text(Activation& activation, Value receiver, std::span<const Value> args) {
    VINDLE_FIELD_OR(Value::undefined())
    const Value v = arg(args, 2);
    if (!v.is_string()) return fail(make_error_2007(activation, "text"));
    const common::AvmString text = v.as_string();
    const size_t len = field->text().len();
    // Only this copy of the begin is clamped. On a text of five characters, 10 and 12 both end up
    // at 5, so the new text is appended.
    const size_t from = std::min(position_arg(args, 0), len);
    const size_t to = position_arg(args, 1);
    // The raw arguments are compared, not the clamped ones: on five characters, 10 and 8 change
    // nothing, though both would clamp to 5. A negative end is SIZE_MAX, so 2 and -1 replace
    // everything from 2 on.
    if (to < position_arg(args, 0)) return Value::undefined();
    with_layout(activation, [&](html::LayoutContext& l) {
        field->replace_text_with(l, from, std::min(to, len), text.as_wstr());
    });
    return Value::undefined();
}

// ---- formats ----

Result<Value> get_text_format(Activation& activation, Value receiver, std::span<const Value> args) {
    VINDLE_FIELD_OR(Value::undefined())
    auto range = format_range(activation, field->text().len(), args);
    if (!range) return fail(std::move(range).error());
    // The range is empty for an empty field and can be reversed, because format_range does not
    // compare its ends. Both cases skip the span lookup and answer with a fresh format.
    html::TextFormat format = range->first < range->second
                                  ? field->text_spans().get_text_format(range->first, range->second)
                                  : fresh_text_format();
    return format_object(activation, std::move(format));
}

Result<Value> set_text_format(Activation& activation, Value receiver, std::span<const Value> args) {
    VINDLE_FIELD_OR(Value::undefined())
    const Value v = arg(args, 0);
    auto* data = v.is_object() ? v.as_object().as<TextFormatObjectData>() : nullptr;
    // The format is checked before the range, so a call with both wrong reports 2007 and not the
    // RangeError.
    if (data == nullptr) return fail(make_error_2007(activation, "format"));
    // The format is argument 0 here, so the span is shifted by one to put begin and end where
    // format_range looks for them.
    auto range = format_range(activation, field->text().len(), args.subspan(1));
    if (!range) return fail(std::move(range).error());
    const html::TextFormat format = into_field(data->format().clone());
    with_layout(activation, [&](html::LayoutContext& l) {
        // An empty or reversed range applies no format, but the field is still laid out again.
        if (range->first < range->second)
            field->set_text_format(l, range->first, range->second, format);
        else
            field->relayout_from(l, false, 0);
    });
    return Value::undefined();
}

Result<Value> get_text_runs(Activation& activation, Value receiver, std::span<const Value>) {
    VINDLE_FIELD_OR(Value::undefined())
    // The runs are copied first: constructing a TextRun runs script code.
    struct Run {
        size_t begin, end;
        html::TextFormat format;
    };
    std::vector<Run> runs;
    {
        const size_t len = field->text().len();
        size_t at = 0;
        for (const html::TextSpan& span : field->text_spans().spans()) {
            // Spans are cut to the text's length, and `at` moves on by the full span length. On
            // five characters, spans of 3 and 4 give the runs [0, 3) and [3, 5). Spans that end up
            // empty are left out.
            const size_t begin = std::min(at, len), end = std::min(at + span.length, len);
            at += span.length;
            if (begin < end) runs.push_back(Run{begin, end, span.get_text_format()});
        }
    }
    std::vector<Value> made;
    for (Run& run : runs) {
        const Value args[] = {Value::integer(static_cast<int32_t>(run.begin)),
                              Value::integer(static_cast<int32_t>(run.end)),
                              format_object(activation, std::move(run.format))};
        // The constructor is looked up through the class, and an error thrown in it ends the call,
        // dropping the runs already made.
        auto object = activation.avm2().classes().text_run.construct_with_args(activation, args);
        if (!object) return fail(std::move(object).error());
        made.push_back(*object);
    }
    return Value::object(array_from_storage(activation, ArrayStorage::from_args(made)));
}

// ---- lines and positions ----

Result<Value> get_num_lines(Activation&, Value receiver, std::span<const Value>) {
    VINDLE_FIELD_OR(Value::undefined())
    return Value::integer(static_cast<int32_t>(field->layout().lines.size()));
}

Result<Value> get_line_length(Activation& activation, Value receiver, std::span<const Value> args) {
    VINDLE_FIELD_OR(Value::undefined())
    const int32_t line = int_arg(args, 0);
    const auto& lines = field->layout().lines;
    // The sign is tested before the cast, which would turn a negative index into a huge one. An
    // index out of range is a RangeError, not -1.
    if (line < 0 || static_cast<size_t>(line) >= lines.size()) return fail(make_error_2006(activation, true));
    const auto& l = lines[static_cast<size_t>(line)];
    // The length is that of the range the layout assigned to the line, in code units.
    return Value::integer(static_cast<int32_t>(l.end - l.start));
}

Result<Value> get_line_text(Activation& activation, Value receiver, std::span<const Value> args) {
    VINDLE_FIELD_OR(Value::undefined())
    const auto line = static_cast<uint32_t>(int_arg(args, 0));
    const auto& lines = field->layout().lines;
    if (line >= lines.size()) return fail(make_error_2006(activation, true));
    const auto& l = lines[line];
    const wstr::WStr text = field->text().as_wstr();
    // The line's range comes from the layout and the characters from the text, so the two are
    // checked against each other before slicing.
    if (l.start > l.end || l.end > text.len()) return fail(make_error_2006(activation, true));
    return string_value(activation, text.slice(l.start, l.end));
}

Result<Value> get_line_offset(Activation& activation, Value receiver, std::span<const Value> args) {
    VINDLE_FIELD_OR(Value::undefined())
    const int32_t line = int_arg(args, 0);
    const auto& lines = field->layout().lines;
    // A line without boxes has nothing to read an offset from and is reported as out of range. The
    // tests run left to right, so the line is indexed only once the index is known to be good.
    if (line < 0 || static_cast<size_t>(line) >= lines.size() ||
        lines[static_cast<size_t>(line)].boxes.empty())
        return fail(make_error_2006(activation, true));
    const html::LayoutBox& box = lines[static_cast<size_t>(line)].boxes.front();
    // Text boxes know the start of their range; a box of another kind has just a single position,
    // which serves as the offset.
    const size_t start =
        box.content.kind == html::LayoutContent::Kind::Text ? box.content.start : box.content.position;
    return Value::integer(static_cast<int32_t>(start));
}

Result<Value> get_line_index_of_char(Activation&, Value receiver, std::span<const Value> args) {
    VINDLE_FIELD_OR(Value::undefined())
    const int32_t position = int_arg(args, 0);
    // Here a bad position is not an error: a negative one, or one that no line holds, gives -1.
    if (position < 0) return Value::integer(-1);
    auto line = line_of_position(field->layout(), static_cast<size_t>(position));
    return Value::integer(line ? static_cast<int32_t>(*line) : -1);
}

Result<Value> get_line_index_at_point(Activation&, Value receiver, std::span<const Value> args) {
    // The x coordinate is moved one pixel to the right before the conversion; y is used as given.
    // get_char_index_at_point does the same, so both pick the same line for a point.
    VINDLE_FIELD_OR(Value::undefined())
    const TwipsPoint p{Twips(twips_saturated(arg(args, 0).as_f64() + 1.0)),
                       Twips(twips_saturated(arg(args, 1).as_f64()))};
    auto line = field->line_index_at_point(p);
    return Value::integer(line ? static_cast<int32_t>(*line) : -1);
}

Result<Value> get_char_index_at_point(Activation&, Value receiver, std::span<const Value> args) {
    VINDLE_FIELD_OR(Value::undefined())
    const int32_t xt = twips_saturated(arg(args, 0).as_f64() + 1.0);
    const int32_t yt = twips_saturated(arg(args, 1).as_f64());
    auto index = field->line_index_at_point(TwipsPoint{Twips(xt), Twips(yt)});
    if (!index) return Value::integer(-1);
    const html::LayoutLine& line = field->layout().lines[*index];
    // Takes off the gutter to get from the field's x to the line's. The shift of one pixel above
    // is part of this: x = 1 gives 40 twips and so 0 here. The subtraction is done in 64 bits so
    // that a saturated coordinate cannot overflow.
    const int64_t xl = int64_t{xt} - GUTTER;
    // The bounds below exclude their left edge, so a point exactly at 0 would miss a character
    // that starts there. It is given the line's first position instead.
    if (xl == 0) return Value::integer(static_cast<int32_t>(line.start));
    for (size_t i = line.start; i < line.end; ++i) {
        auto x = line.char_x_bounds(i);
        // With the left edge excluded and the right one included, a point on the border of two
        // characters belongs to the left one: bounds of 0 to 120 and 120 to 200 put 120 in the
        // first. Characters without bounds are passed over.
        if (x && x->first < xl && xl <= x->second) return Value::integer(static_cast<int32_t>(i));
    }
    return Value::integer(-1);
}

Result<Value> get_char_boundaries(Activation& activation, Value receiver, std::span<const Value> args) {
    VINDLE_FIELD_OR(Value::undefined())
    const int32_t position = int_arg(args, 0);
    if (position < 0) return Value::null();
    // A negative position, one outside all lines, or a character without bounds gives null, not an
    // error.
    auto index = line_of_position(field->layout(), static_cast<size_t>(position));
    if (!index) return Value::null();
    if (*index + 1 < field->scroll()) return Value::null();
    const html::LayoutLine& line = field->layout().lines[*index];
    auto x = line.char_x_bounds(static_cast<size_t>(position));
    if (!x) return Value::null();
    // The character gives the horizontal extent and its line the vertical one, so all characters
    // of a line get the same top and height.
    const TwipsRect r{Twips(x->first), Twips(x->second), Twips(line.bounds.y_min), Twips(line.bounds.y_max)};
    TwipsRect m = field->layout_to_local_matrix() * r;
    const int32_t shift = twips_saturated(field->hscroll());
    // The horizontal scroll, converted from pixels to twips, is added to both edges, so the width
    // stays the same. The sum is made in double and saturated, since two int32_t values could
    // overflow.
    m.x_min = Twips(saturating_i32(double(m.x_min.get()) + shift));
    m.x_max = Twips(saturating_i32(double(m.x_max.get()) + shift));
    // A character without any width has no rectangle to report.
    if (m.x_max.get() == m.x_min.get()) return Value::null();
    return flash::display::new_rectangle(activation, m);
}

Result<Value> get_line_metrics(Activation& activation, Value receiver, std::span<const Value> args) {
    VINDLE_FIELD_OR(Value::undefined())
    const int32_t index = int_arg(args, 0);
    const auto& lines = field->layout().lines;
    if (index < 0 || static_cast<size_t>(index) >= lines.size())
        return fail(make_error_2006(activation, true));
    const html::LayoutLine& line = lines[static_cast<size_t>(index)];
    const TwipsRect r{Twips(line.bounds.x_min), Twips(line.bounds.x_max), Twips(line.bounds.y_min),
                      Twips(line.bounds.y_max)};
    // The layout's own coordinates are brought into the field's before x, width and height are
    // read off.
    const TwipsRect m = field->layout_to_local_matrix() * r;
    const double a = line.ascent, d = line.descent, l = line.leading;
    // The ratio stays 1 for embedded fonts and for a ratio that is not finite or not positive, so
    // the metrics are then the layout's own.
    double ratio = 1.0;
    if (!field->has_flag(EditTextFlag::USE_OUTLINES)) {
        const double dr = display_ratio(activation, *field);
        if (std::isfinite(dr) && dr > 0.0) ratio = dr;
    }
    // The scaled values are rounded to whole twips, halves away from zero, before they are used in
    // the height.
    const double ascent = round_away(a * ratio), descent = round_away(d * ratio);
    const double x0 = m.x_min.get(), x1 = m.x_max.get(), y0 = m.y_min.get(), y1 = m.y_max.get();
    const Value metrics[] = {Value::number(x0 / 20.0),
                             Value::number((x1 - x0) / 20.0),
                             Value::number((y1 - y0 + l + (ascent - a) + (descent - d)) / 20.0),
                             Value::number(ascent / 20.0),
                             Value::number(descent / 20.0),
                             Value::number(l / 20.0)};
    // The six values are passed in the order x, width, height, ascent, descent, leading. An error
    // from the constructor is returned as it is.
    return activation.avm2().classes().text_line_metrics.construct_with_args(activation, metrics);
}

Result<Value> get_first_char_in_paragraph(Activation&, Value receiver, std::span<const Value> args) {
    VINDLE_FIELD_OR(Value::undefined())
    const int32_t position = int_arg(args, 0);
    // Tested before the cast to size_t, which would turn a negative position into a huge one. As
    // in the other position queries, -1 stands for "no such place".
    if (position < 0) return Value::integer(-1);
    auto start = field->paragraph_start_index_at(static_cast<size_t>(position));
    return Value::integer(start ? static_cast<int32_t>(*start) : -1);
}

// Counts from the start of the paragraph that holds the position to just after its line break. In
// "ab\ncd", position 1 has its paragraph start at 0 and the break at 2, so the length is 3, the
// break included.
Result<Value> get_paragraph_length(Activation&, Value receiver, std::span<const Value> args) {
    VINDLE_FIELD_OR(Value::undefined())
    const int32_t p = int_arg(args, 0);
    if (p < 0) return Value::integer(-1);
    const auto position = static_cast<size_t>(p);
    auto start = field->paragraph_start_index_at(position);
    if (!start) return Value::integer(-1);
    const wstr::WStr text = field->text().as_wstr();
    // The position just past the last character counts as one more place: with a paragraph
    // starting at 3 and a text of length 5, position 5 gives 5 + 1 - 3 = 3.
    if (position == text.len()) return Value::integer(static_cast<int32_t>(position + 1 - *start));
    // The last paragraph has no break after it, so it ends where the text ends.
    size_t end = text.len();
    // The search can begin at the position itself, as the paragraph's start is already known. If
    // the position is on the break, that break closes the paragraph.
    for (size_t i = position; i < text.len(); ++i) {
        if (text[i] == '\n' || text[i] == '\r') {
            end = i + 1;
            break;
        }
    }
    return Value::integer(static_cast<int32_t>(end - *start));
}

}  // namespace vindle::avm2::globals::flash::text::text_field
