// The natives of flash.text.engine.TextBlock's properties: each setter checks
// its value before anything is stored; the settings the line builder does not
// use record their stub.

#include <algorithm>
#include <array>
#include <optional>
#include <vector>

#include "base/numeric.hpp"
#include "core/avm2/avm2.hpp"
#include "core/avm2/error.hpp"
#include "core/avm2/globals/flash/display/display_allocation.hpp"
#include "core/avm2/globals/flash/display/display_natives.hpp"
#include "core/avm2/globals/natives.gen.h"
#include "core/avm2/globals/stubs.hpp"
#include "core/avm2/object/content_element_object.hpp"
#include "core/avm2/object/stage_object.hpp"
#include "core/avm2/object/text_engine_objects.hpp"
#include "core/avm2/object/vector_object.hpp"
#include "core/avm2/system_classes.hpp"
#include "core/context.hpp"
#include "core/display_object/edit_text.hpp"
#include "core/display_object/text_layout_context.hpp"
#include "core/display_object/text_line.hpp"
#include "core/html/text_format.hpp"
#include "core/script/display_script_hooks.hpp"

namespace vindle::avm2::globals::flash::text::engine::text_block {

namespace {

constexpr std::string_view OWNER = "flash.text.engine.TextBlock";
constexpr std::array<std::string_view, 4> CREATION_RESULT{"complete", "emergency", "insufficientWidth",
                                                          "success"};

TextBlockObjectData* block_of(const Value& v) {
    return v.is_object() ? v.as_object().as<TextBlockObjectData>() : nullptr;
}

Value argn(std::span<const Value> args, size_t i) { return i < args.size() ? args[i] : Value::null(); }

Value ascii(Activation& activation, std::string_view s) {
    return Value::string(common::AvmString::new_utf8(activation.gc(), s));
}

Value object_or_null(const Object& o) { return o ? Value::object(o) : Value::null(); }

// An enumerated setting: TypeError 2007 for null, ArgumentError 2008 for a
// string that is not one of `names` or is `refused`.
template <size_t N>
Result<uint8_t> parse_enum(Activation& activation, const Value& v,
                           const std::array<std::string_view, N>& names, std::string_view param,
                           std::string_view refused) {
    if (!v.is_string()) return fail(make_error_2007(activation, param));
    const std::string s = v.as_string().to_utf8();
    for (size_t i = 0; i < N; ++i)
        if (names[i] == s && s != refused) return static_cast<uint8_t>(i);
    return fail(make_error_2008(activation, param));
}

// A new Vector holding a copy of `vector`'s elements, element class and fixed flag.
Result<Value> copy_vector(Activation& activation, const Object& vector) {
    auto* data = vector.as<VectorObjectData>();
    if (data == nullptr) return Value::null();
    VectorStorage copy = [&] {
        auto storage = data->storage();
        return VectorStorage(*storage);
    }();
    auto made = vector_from_vector(activation, std::move(copy));
    if (!made) return fail(std::move(made).error());
    return Value::object(*made);
}

using Line = gc::Gc<vindle::display_object::TextLine>;

Line line_of(const Value& v) { return flash::display::display_of(v).as<vindle::display_object::TextLine>(); }

Value line_value(Line line) {
    if (!line || !line->avm2_object()) return Value::null();
    return Value::object(Object::from_gc_object(line->avm2_object()));
}

gc::Gc<TextBlockLines> lines_of(const TextBlockRecord& r) {
    return r.lines ? gc::static_gc_cast<TextBlockLines>(r.lines) : gc::Gc<TextBlockLines>();
}

Line first_line_of(const TextBlockRecord& r) {
    gc::Gc<TextBlockLines> lines = lines_of(r);
    return lines ? lines->first_line.get() : Line();
}

// The flattened content of a block: its texts in order, each a view of the
// element's string, and its runs' formats. Views rather than one joined
// string: a line needs only its own units, and joining the whole content
// again for each of a block's lines made line creation quadratic.
struct ContentText {
    struct Piece {
        wstr::WStr text;
        const ElementFormatObjectData* format;
        const FontDescriptionObjectData* description;
    };
    std::vector<Piece> pieces;
    size_t length = 0;
    // Whether the joined text would be 16-bit (any piece is, even an empty one).
    bool wide = false;

    // The text format of the first run that is not empty (the first run of the
    // normalized formatted text); every property set.
    html::TextFormat first_format() const {
        for (const Piece& piece : pieces) {
            if (piece.text.len() == 0) continue;
            html::TextFormat tf;
            tf.font = wstr::WString(piece.description->record().font_name.as_wstr());
            tf.size = piece.format->record().font_size;
            tf.color = piece.format->record().color;
            tf.bold = piece.description->record().bold;
            tf.italic = piece.description->record().italic;
            tf.display = html::TextDisplay::Block;
            html::TextSpan run;
            run.set_text_format(tf);
            return run.get_text_format();
        }
        return html::TextFormat{};
    }

    // The unit at `index` of the joined text (index < length).
    uint16_t unit(size_t& piece, size_t& offset) const {
        while (offset >= pieces[piece].text.len()) {
            offset -= pieces[piece].text.len();
            ++piece;
        }
        return pieces[piece].text.unit(offset);
    }

    // The units start ..< end of the joined text, in its width.
    wstr::WString slice(size_t start, size_t end) const {
        wstr::WString out = wstr::WString::with_capacity(end - start, wide);
        size_t at = 0;
        for (const Piece& piece : pieces) {
            const size_t len = piece.text.len();
            const size_t from = std::max(start, at), to = std::min(end, at + len);
            if (from < to) out.push_str(piece.text.slice(from - at, to - at));
            at += len;
            if (at >= end) break;
        }
        return out;
    }
};

// Flattens `element`'s subtree into `out`: its texts with their formats.
// False when a text with a string has no usable format (none, or one whose
// constructor never gave it a font description).
bool handle_content_element(const ContentElementObjectData& element, ContentText& out, size_t depth = 0) {
    if (depth >= MAX_ELEMENT_DEPTH) return true;
    auto content = element.content.borrow();
    switch (content->kind) {
        case ElementContent::Kind::Group:
            for (const Object& child : content->children) {
                const auto* data = child.as<ContentElementObjectData>();
                if (data != nullptr && !handle_content_element(*data, out, depth + 1)) return false;
            }
            return true;
        case ElementContent::Kind::Graphic:
        case ElementContent::Kind::Uninitialized: return true;
        case ElementContent::Kind::Text: break;
    }
    if (!content->text) return true;
    // The string outlives the borrow: the element holds it, and no script runs
    // while the line is made.
    const wstr::WStr s = content->text->as_wstr();
    out.length += s.len();
    out.wide = out.wide || s.is_wide();
    const auto* format = element.element_format.as<ElementFormatObjectData>();
    if (format == nullptr) return false;
    const auto* description = format->record().font_description.as<FontDescriptionObjectData>();
    if (description == nullptr) return false;
    out.pieces.push_back({s, format, description});
    return true;
}

// The end of the line that starts at `start`: just past the first line break
// (CR LF counts as one), or the end of the text.
size_t line_end(const ContentText& text, size_t start) {
    const size_t len = text.length;
    size_t piece = 0, offset = start;
    for (size_t p = start; p < len; ++p, ++offset) {
        const uint16_t u = text.unit(piece, offset);
        // An 8-bit text holds no unit past 255, so the two separators only
        // ever stop a 16-bit one.
        const bool stop = u == 10 || u == 13 || u == 0x2028 || u == 0x2029;
        if (!stop) continue;
        if (u == 13 && p + 1 < len) {
            size_t next_piece = piece, next_offset = offset + 1;
            if (text.unit(next_piece, next_offset) == 10) return p + 2;
        }
        return p + 1;
    }
    return len;
}

// A new line for the root movie: its text field (read-only, unselectable,
// drawing with the movie's CFF fonts), the line wrapping it, and its AS3 object.
Line make_line(Activation& activation, UpdateContext& context, html::LayoutContext& layout, double width) {
    gc::Mutation& mc = activation.gc();
    const common::SwfMovie movie = flash::display::root_movie(context);
    auto field = vindle::display_object::EditText::make(context, layout, movie, 0.0, 0.0, width, 15.0);
    field->set_flag(vindle::EditTextFlag::NO_SELECT, true);
    field->set_fte(true);
    Line line = vindle::display_object::TextLine::make(mc, field);
    if (movie) line->base().set_movie(mc, movie);
    vindle::DisplayObject object(line);
    Object made =
        StageObject::for_display_object(mc, gc::Gc<gc::Object>(line), activation.avm2().classes().text_line);
    line->set_avm2_object(mc, made.gc_object());
    flash::display::name_if_unnamed(context, object);
    vindle::display_object::on_construction_complete(context, object);
    return line;
}

}  // namespace

#define VINDLE_TB_OR(value)                          \
    TextBlockObjectData* block = block_of(receiver); \
    if (block == nullptr) return value;              \
    TextBlockRecord& r = block->record();

Result<Value> get_apply_non_linear_font_scaling(Activation&, Value receiver, std::span<const Value>) {
    VINDLE_TB_OR(Value::undefined())
    return Value::boolean(r.apply_non_linear_font_scaling);
}

Result<Value> set_apply_non_linear_font_scaling(Activation& activation, Value receiver,
                                                std::span<const Value> args) {
    VINDLE_TB_OR(Value::undefined())
    record_stub(activation, OWNER, "applyNonLinearFontScaling (setter)");
    r.apply_non_linear_font_scaling = argn(args, 0).coerce_to_boolean();
    return Value::undefined();
}

Result<Value> get_baseline_font_description(Activation&, Value receiver, std::span<const Value>) {
    VINDLE_TB_OR(Value::undefined())
    return object_or_null(r.baseline_font_description);
}

Result<Value> set_baseline_font_description(Activation& activation, Value receiver,
                                            std::span<const Value> args) {
    VINDLE_TB_OR(Value::undefined())
    record_stub(activation, OWNER, "baselineFontDescription (setter)");
    const Value v = argn(args, 0);
    r.baseline_font_description = v.is_object() ? v.as_object() : Object();
    activation.gc().write_barrier(block);
    return Value::undefined();
}

Result<Value> get_baseline_font_size(Activation&, Value receiver, std::span<const Value>) {
    VINDLE_TB_OR(Value::undefined())
    return Value::number(r.baseline_font_size);
}

Result<Value> set_baseline_font_size(Activation& activation, Value receiver, std::span<const Value> args) {
    VINDLE_TB_OR(Value::undefined())
    const double v = argn(args, 0).as_f64();
    if (v < 0) return fail(make_error_2004(activation, 1));
    record_stub(activation, OWNER, "baselineFontSize (setter)");
    r.baseline_font_size = v;
    return Value::undefined();
}

Result<Value> get_baseline_zero(Activation& activation, Value receiver, std::span<const Value>) {
    VINDLE_TB_OR(Value::undefined())
    return ascii(activation, text_engine::TEXT_BASELINE[r.baseline_zero]);
}

Result<Value> set_baseline_zero(Activation& activation, Value receiver, std::span<const Value> args) {
    VINDLE_TB_OR(Value::undefined())
    auto v = parse_enum(activation, argn(args, 0), text_engine::TEXT_BASELINE, "baselineZero",
                        "useDominantBaseline");
    if (!v) return fail(std::move(v).error());
    record_stub(activation, OWNER, "baselineZero (setter)");
    r.baseline_zero = *v;
    return Value::undefined();
}

Result<Value> get_bidi_level(Activation&, Value receiver, std::span<const Value>) {
    VINDLE_TB_OR(Value::undefined())
    return Value::integer(r.bidi_level);
}

Result<Value> set_bidi_level(Activation& activation, Value receiver, std::span<const Value> args) {
    VINDLE_TB_OR(Value::undefined())
    const Value v = argn(args, 0);
    const int32_t level =
        v.kind() == Value::Kind::Integer ? v.as_integer() : static_cast<int32_t>(v.as_f64());
    if (level < 0) return fail(make_error_2004(activation, 1));
    record_stub(activation, OWNER, "bidiLevel (setter)");
    r.bidi_level = level;
    return Value::undefined();
}

Result<Value> get_line_rotation(Activation& activation, Value receiver, std::span<const Value>) {
    VINDLE_TB_OR(Value::undefined())
    return ascii(activation, text_engine::TEXT_ROTATION[r.line_rotation]);
}

Result<Value> set_line_rotation(Activation& activation, Value receiver, std::span<const Value> args) {
    VINDLE_TB_OR(Value::undefined())
    auto v = parse_enum(activation, argn(args, 0), text_engine::TEXT_ROTATION, "lineRotation", "auto");
    if (!v) return fail(std::move(v).error());
    record_stub(activation, OWNER, "lineRotation (setter)");
    r.line_rotation = *v;
    return Value::undefined();
}

Result<Value> get_tab_stops(Activation& activation, Value receiver, std::span<const Value>) {
    VINDLE_TB_OR(Value::undefined())
    if (!r.tab_stops) return Value::null();
    return copy_vector(activation, r.tab_stops);
}

Result<Value> set_tab_stops(Activation& activation, Value receiver, std::span<const Value> args) {
    VINDLE_TB_OR(Value::undefined())
    record_stub(activation, OWNER, "tabStops (setter)");
    const Value v = argn(args, 0);
    Object stored;
    if (v.is_object()) {
        auto copy = copy_vector(activation, v.as_object());
        if (!copy) return fail(std::move(copy).error());
        if (copy->is_object()) stored = copy->as_object();
    }
    if ((block = block_of(receiver)) == nullptr) return Value::undefined();
    block->record().tab_stops = stored;
    activation.gc().write_barrier(block);
    return Value::undefined();
}

Result<Value> get_text_justifier(Activation&, Value receiver, std::span<const Value>) {
    VINDLE_TB_OR(Value::undefined())
    return object_or_null(r.text_justifier);
}

Result<Value> set_text_justifier(Activation& activation, Value receiver, std::span<const Value> args) {
    VINDLE_TB_OR(Value::undefined())
    const Value v = argn(args, 0);
    if (!v.is_object()) return fail(make_error_2007(activation, "textJustifier"));
    record_stub(activation, OWNER, "textJustifier (setter)");
    r.text_justifier = v.as_object();
    activation.gc().write_barrier(block);
    return Value::undefined();
}

Result<Value> get_content(Activation&, Value receiver, std::span<const Value>) {
    VINDLE_TB_OR(Value::undefined())
    return object_or_null(r.content);
}

Result<Value> set_content(Activation& activation, Value receiver, std::span<const Value> args) {
    VINDLE_TB_OR(Value::undefined())
    const Value v = argn(args, 0);
    if (v.is_nullish()) {
        r.content = Object();
        return Value::undefined();
    }
    auto* element = v.is_object() ? v.as_object().as<ContentElementObjectData>() : nullptr;
    if (element == nullptr || element->content.borrow()->kind == ElementContent::Kind::Uninitialized)
        return fail(make_error_2004(activation, 1));
    for (Line line = first_line_of(r); line; line = line->next_line())
        line->set_validity(TextLineValidity{TextLineValidity::Kind::Invalid, {}});
    r.content = v.as_object();
    activation.gc().write_barrier(block);
    return Value::undefined();
}

Result<Value> get_text_line_creation_result(Activation& activation, Value receiver, std::span<const Value>) {
    VINDLE_TB_OR(Value::undefined())
    if (!r.creation_result) return Value::null();
    return ascii(activation, CREATION_RESULT[*r.creation_result]);
}

Result<Value> get_first_invalid_line(Activation& activation, Value, std::span<const Value>) {
    record_stub(activation, OWNER, "firstInvalidLine (getter)");
    return Value::null();
}

Result<Value> get_first_line(Activation&, Value receiver, std::span<const Value>) {
    VINDLE_TB_OR(Value::undefined())
    return line_value(first_line_of(r));
}

Result<Value> get_last_line(Activation& activation, Value receiver, std::span<const Value>) {
    VINDLE_TB_OR(Value::undefined())
    record_stub(activation, OWNER, "lastLine (getter)");
    Line line = first_line_of(r);
    if (!line) return Value::null();
    while (line->next_line()) line = line->next_line();
    return line_value(line);
}

// DoCreateTextLine(textLine, previousLine, width, lineOffset, fitSomething):
// the next line of the block's text after `previousLine` (the first without
// one), in `textLine` when given, else in a new line.
Result<Value> do_create_text_line(Activation& activation, Value receiver, std::span<const Value> args) {
    VINDLE_TB_OR(Value::undefined())
    UpdateContext* context = activation.context;
    if (context == nullptr || context->library == nullptr) return Value::null();
    gc::Mutation& mc = activation.gc();
    Line reused = line_of(argn(args, 0));
    Line previous = line_of(argn(args, 1));
    const double width = argn(args, 2).as_f64();

    const uint32_t start = previous ? previous->end_index : 0;
    const int32_t index = previous ? previous->line_index + 1 : 0;

    ContentText text;
    const auto* content = r.content.as<ContentElementObjectData>();
    if (content != nullptr && !handle_content_element(*content, text)) {
        Avm2::uncaught_error(activation, make_error_no_args_runtime(activation, 2175, avm2::error),
                             "Error creating TextLine");
        return Value::null();
    }
    if (start >= text.length) {
        r.creation_result = 0;  // complete
        return Value::null();
    }
    const size_t end = line_end(text, start);

    html::LibraryLayoutContext layout = vindle::display_object::update_layout_context(*context);
    Line line = reused;
    if (line) {
        // Out of its former chain first, so that no block or neighbour keeps a
        // link to a line that now starts another.
        line->release(mc);
        line->set_x(mc, swf::Twips(0));
        line->set_y(mc, swf::Twips(0));
        line->set_validity(TextLineValidity{});
        line->clear_links();
        line->is_static = false;
        line->specified_width = 0;
        line->raw_text_length = 0;
        line->begin_index = 0;
        line->end_index = 0;
        line->line_index = 0;
    } else {
        line = make_line(activation, *context, layout, width);
    }

    if (gc::Gc<vindle::display_object::EditText> field = line->text()) {
        // The text, the embedded-fonts and word-wrap flags, the format over
        // the whole text and as the default. The flags go in first, so that
        // no layout is made that a later step would replace.
        field->set_flag(vindle::EditTextFlag::USE_OUTLINES, true);
        field->set_flag(vindle::EditTextFlag::WORD_WRAP, true);
        const wstr::WString line_text = text.slice(start, end);
        html::TextFormat format = text.first_format();
        if (field->text().as_wstr() != line_text.as_wstr() && format.font && !format.font->is_empty()) {
            // The format sets every property and a font name, so the new
            // text's one run made from the new default equals the old default's
            // run with the format applied: one layout instead of two.
            field->set_new_text_format(std::move(format));
            field->set_text(layout, line_text.as_wstr());
        } else {
            field->set_text(layout, line_text.as_wstr());
            field->set_text_format(layout, 0, field->text().len(), format);
            field->set_new_text_format(std::move(format));
        }
        const int32_t height = field->measure_text(layout).second;
        field->set_size(layout, std::nullopt, height);
        field->set_y(mc, swf::Twips(saturating_i32(static_cast<double>(height) * index)));
    }

    if (!r.lines) {
        gc::Gc<TextBlockLines> made = mc.alloc<TextBlockLines>();
        made->owner.set(mc, receiver.as_object().gc_object());
        r.lines = gc::Gc<gc::Object>(made);
        activation.gc().write_barrier(block);
    }
    gc::Gc<TextBlockLines> lines = lines_of(r);
    line->specified_width = width;
    line->raw_text_length = static_cast<uint32_t>(end - start);
    line->begin_index = start;
    line->end_index = static_cast<uint32_t>(end);
    line->line_index = index;
    if (previous && previous != line) {
        // The line takes the place after `previous`, replacing what followed it.
        previous->set_next_line(mc, Line());
        line->link(mc, lines, previous);
    } else {
        if (Line old_first = lines->first_line.get(); old_first && old_first != line)
            lines->first_line.clear();
        line->link(mc, lines, nullptr);
    }
    r.creation_result = 3;  // success
    return line_value(line);
}

// releaseLines(firstLine, lastLine): every line of the chain from one to the
// other (given in either order), both included.
Result<Value> release_lines(Activation& activation, Value receiver, std::span<const Value> args) {
    VINDLE_TB_OR(Value::undefined())
    const Value first_value = argn(args, 0);
    const Value last_value = argn(args, 1);
    if (first_value.is_nullish()) return fail(make_error_2007(activation, "firstLine"));
    if (last_value.is_nullish()) return fail(make_error_2007(activation, "lastLine"));
    Line first = line_of(first_value);
    Line last = line_of(last_value);
    Line at = first_line_of(r);
    while (at && at != first && at != last) at = at->next_line();
    if (!at) return fail(make_error_2004(activation, 1));
    gc::Mutation& mc = activation.gc();
    if (first == last) {
        at->release(mc);
        return Value::undefined();
    }
    const Line other = at == first ? last : first;
    std::vector<Line> chosen{at};
    Line walk = at->next_line();
    while (walk && walk != other) {
        chosen.push_back(walk);
        walk = walk->next_line();
    }
    if (!walk) return fail(make_error_2004(activation, 1));
    chosen.push_back(walk);
    // Releasing the first line marks it and every line after it invalid, the
    // other chosen lines among them; no script runs between the releases, so
    // the later ones need not walk the rest of the chain again.
    bool following_marked = false;
    for (const Line& line : chosen) following_marked |= line->release(mc, !following_marked);
    return Value::undefined();
}

#undef VINDLE_TB_OR

}  // namespace vindle::avm2::globals::flash::text::engine::text_block
