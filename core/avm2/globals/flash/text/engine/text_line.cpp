// The natives of flash.text.engine.TextLine: what line creation recorded on the
// line, what its text field measured, its neighbours, and the validity with
// its transition rules.

#include "core/display_object/text_line.hpp"
#include <optional>
#include <string>
#include <utility>

#include "core/avm2/avm2.hpp"
#include "core/avm2/error.hpp"
#include "core/avm2/globals/flash/display/display_natives.hpp"
#include "core/avm2/globals/natives.gen.h"
#include "core/context.hpp"
#include "core/display_object/edit_text.hpp"
#include "core/display_object/text_layout_context.hpp"

namespace vindle::avm2::globals::flash::text::engine::text_line {

namespace {

using Line = gc::Gc<vindle::display_object::TextLine>;
using Kind = TextLineValidity::Kind;

// The cast yields an empty line when the receiver's display object is of another kind, and the
// natives below test for that before they read anything.
Line line_of(const Value& receiver) {
    return flash::display::display_of(receiver).as<vindle::display_object::TextLine>();
}

// A neighbour reaches script only through its AVM2 object. A line that is missing, or that has no
// such object, reads as null, so the ends of a chain of lines need no special case in the callers.
Value line_value(Line line) {
    if (!line || !line->avm2_object()) return Value::null();
    return Value::object(Object::from_gc_object(line->avm2_object()));
}

// An int Value holds at most 2147483647, so a larger count goes out as a double: 7 becomes the
// integer 7, while 2147483648 becomes the number 2147483648.0 instead of wrapping to a negative.
Value whole(uint32_t n) {
    return n <= 0x7fffffffu ? Value::integer(static_cast<int32_t>(n)) : Value::number(static_cast<double>(n));
}

// The text field's measured size in twips; none without a field or a library.
std::optional<std::pair<int32_t, int32_t>> measured(Activation& activation, Line line) {
    // The field is tested before the context is dereferenced to build the layout context, so this
    // order of checks must stay. The callers turn the empty result into a size of 0.
    gc::Gc<vindle::display_object::EditText> field = line->text();
    if (!field || activation.context == nullptr || activation.context->library == nullptr)
        return std::nullopt;
    html::LibraryLayoutContext layout = vindle::display_object::update_layout_context(*activation.context);
    return field->measure_text(layout);
}

// The match is exact and case-sensitive, and it never fails: a word outside the four names becomes
// a Custom state that carries its own text. So "Valid" is not Valid but Custom with the text
// "Valid".
TextLineValidity parse_validity(const std::string& s) {
    if (s == "valid") return {Kind::Valid, {}};
    if (s == "invalid") return {Kind::Invalid, {}};
    if (s == "static") return {Kind::Static, {}};
    if (s == "possiblyInvalid") return {Kind::PossiblyInvalid, {}};
    return {Kind::Custom, s};
}

}  // namespace

// Declares `line` in the calling native's scope and leaves early with `value` when the receiver is
// no text line. It relies on a parameter named `receiver`, and being two statements it must stand
// at the top level of a function body, not under a bare if.
#define VINDLE_LINE_OR(value)      \
    Line line = line_of(receiver); \
    if (!line) return value;

// The count was stored on the line earlier, so it is not measured here and does not follow later
// changes to the line's text field.
Result<Value> get_raw_text_length(Activation&, Value receiver, std::span<const Value>) {
    VINDLE_LINE_OR(Value::undefined())
    return whole(line->raw_text_length);
}

Result<Value> get_text_block_begin_index(Activation&, Value receiver, std::span<const Value>) {
    VINDLE_LINE_OR(Value::undefined())
    return whole(line->begin_index);
}

Result<Value> get_specified_width(Activation&, Value receiver, std::span<const Value>) {
    VINDLE_LINE_OR(Value::undefined())
    return Value::number(line->specified_width);
}

// A static line reports no block even while it still points at one, because is_static is tested
// first. set_validity raises that mark. A block without a script object as its owner also reads as
// null.
Result<Value> get_text_block(Activation&, Value receiver, std::span<const Value>) {
    VINDLE_LINE_OR(Value::null())
    if (line->is_static || !line->text_block() || !line->text_block()->owner) return Value::null();
    return Value::object(Object::from_gc_object(line->text_block()->owner.get()));
}

// The value comes from the first laid-out line of the line's own text field, in twips, and 20
// twips make a pixel: an ascent of 240 reads as 12. Without a field or a laid-out line the answer
// is 0, and front() is never called on an empty list.
Result<Value> get_ascent(Activation&, Value receiver, std::span<const Value>) {
    VINDLE_LINE_OR(Value::undefined())
    gc::Gc<vindle::display_object::EditText> field = line->text();
    if (!field || field->layout().lines.empty()) return Value::number(0);
    return Value::number(field->layout().lines.front().ascent / 20.0);
}

Result<Value> get_descent(Activation&, Value receiver, std::span<const Value>) {
    VINDLE_LINE_OR(Value::undefined())
    gc::Gc<vindle::display_object::EditText> field = line->text();
    if (!field || field->layout().lines.empty()) return Value::number(0);
    return Value::number(field->layout().lines.front().descent / 20.0);
}

// Measures afresh on each read through `measured`, so it needs a running update with a library.
// Without one the width is 0, not an error.
Result<Value> get_text_width(Activation& activation, Value receiver, std::span<const Value>) {
    VINDLE_LINE_OR(Value::undefined())
    auto size = measured(activation, line);
    return Value::number(size ? size->first / 20.0 : 0.0);
}

Result<Value> get_text_height(Activation& activation, Value receiver, std::span<const Value>) {
    VINDLE_LINE_OR(Value::undefined())
    auto size = measured(activation, line);
    return Value::number(size ? size->second / 20.0 : 0.0);
}

Result<Value> get_validity(Activation& activation, Value receiver, std::span<const Value>) {
    VINDLE_LINE_OR(Value::undefined())
    return Value::string(common::AvmString::new_utf8(activation.gc(), line->validity().name()));
}

// Any state may become static; nothing becomes possiblyInvalid; an invalid or
// static line takes no other state. Asking for the current state is accepted.
Result<Value> set_validity(Activation& activation, Value receiver, std::span<const Value> args) {
    VINDLE_LINE_OR(Value::undefined())
    const Value value = flash::display::arg(args, 0);
    // Null, undefined and other non-string values are refused here with error 2007, before any
    // state is compared. A string that is not allowed as the next state gives 2008 instead.
    if (!value.is_string()) return fail(make_error_2007(activation, "validity"));
    TextLineValidity wanted = parse_validity(value.as_string().to_utf8());
    // `now` refers to the line's own state, so the comparisons have to be finished before
    // set_validity replaces it.
    const TextLineValidity& now = line->validity();
    const bool same = wanted == now;
    // From "valid", a custom word is accepted. From "invalid", "valid" is refused but "static"
    // passes. From "static", "static" passes because it is the same state.
    if (!same && wanted.kind != Kind::Static &&
        (wanted.kind == Kind::PossiblyInvalid || now.kind == Kind::Invalid || now.kind == Kind::Static))
        return fail(make_error_2008(activation, "validity"));
    // The mark is set before the move, while `wanted` can still be read. Nothing in these natives
    // clears it, and it is what makes get_text_block answer null from then on.
    if (wanted.kind == Kind::Static) line->is_static = true;
    line->set_validity(std::move(wanted));
    return Value::undefined();
}

Result<Value> get_previous_line(Activation&, Value receiver, std::span<const Value>) {
    VINDLE_LINE_OR(Value::null())
    return line_value(line->previous_line());
}

Result<Value> get_next_line(Activation&, Value receiver, std::span<const Value>) {
    VINDLE_LINE_OR(Value::null())
    return line_value(line->next_line());
}

// Scans the field's current text for code unit 9, the tab, and stops at the first one. A line
// without a field has no tabs.
Result<Value> get_has_tabs(Activation&, Value receiver, std::span<const Value>) {
    VINDLE_LINE_OR(Value::undefined())
    gc::Gc<vindle::display_object::EditText> field = line->text();
    if (!field) return Value::boolean(false);
    const wstr::WStr text = field->text().as_wstr();
    for (size_t i = 0; i < text.len(); ++i)
        if (text.unit(i) == 9) return Value::boolean(true);
    return Value::boolean(false);
}

#undef VINDLE_LINE_OR

}  // namespace vindle::avm2::globals::flash::text::engine::text_line
