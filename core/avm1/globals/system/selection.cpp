// The `Selection` object: keyboard focus and the selection of the focused text
// field, over the player's focus tracker.

#include <algorithm>
#include <cstdint>
#include <vector>

#include "core/avm1/activation.hpp"
#include "core/avm1/clip_reference.hpp"
#include "core/avm1/globals/globals.hpp"
#include "core/context.hpp"
#include "core/display_object/avm1_button.hpp"
#include "core/display_object/edit_text.hpp"
#include "core/display_object/movie_clip.hpp"
#include "core/focus_tracker.hpp"
#include "core/picking/clip_picking.hpp"

namespace vindle::avm1 {

namespace {

constexpr uint16_t SELECTION_DE_DD_RO = Attribute::DONT_ENUM | Attribute::DONT_DELETE | Attribute::READ_ONLY;

DisplayObject focused(Activation& a) {
    return a.context.focus_tracker != nullptr ? a.context.focus_tracker->get(a.gc()) : DisplayObject();
}

// The selection of the focused text field, if any.
std::optional<TextSelection> focused_selection(Activation& a) {
    if (auto field = focused(a).as<display_object::EditText>()) return field->selection();
    return std::nullopt;
}

Result<Value> get_begin_index(Activation& a, Object, std::span<const Value>) {
    auto s = focused_selection(a);
    return Value(s ? static_cast<double>(s->start()) : -1.0);
}

Result<Value> get_end_index(Activation& a, Object, std::span<const Value>) {
    auto s = focused_selection(a);
    return Value(s ? static_cast<double>(s->end()) : -1.0);
}

Result<Value> get_caret_index(Activation& a, Object, std::span<const Value>) {
    auto s = focused_selection(a);
    return Value(s ? static_cast<double>(s->to) : -1.0);
}

// The AVM1 object of a focused button or clip (null for the others).
Object focus_object(DisplayObject d) {
    if (auto b = d.as<display_object::Avm1Button>())
        if (gc::Gc<gc::Object> o = b->avm1_object()) return Object(gc::static_gc_cast<ObjectData>(o));
    return script_object_of(d);
}

Result<Value> get_focus(Activation& a, Object, std::span<const Value>) {
    DisplayObject d = focused(a);
    if (!d) return Value::null();
    Object o = focus_object(d);
    const Value v = o ? Value(o) : Value();
    auto s = v.coerce_to_string(a);
    if (!s) return Value(a.str(""));
    return Value(*s);
}

// Whether script may give `d` focus.
bool takes_script_focus(Activation& a, DisplayObject d) {
    switch (d.kind()) {
        case DisplayObjectKind::Stage:
        case DisplayObjectKind::EditText:
        case DisplayObjectKind::TextLine:
        case DisplayObjectKind::LoaderDisplay:
        case DisplayObjectKind::Avm1Button:
        case DisplayObjectKind::Avm2Button: return true;
        case DisplayObjectKind::MovieClip:
            return display_object::is_focusable(*d.as<display_object::MovieClip>(), a.context);
        default: return false;
    }
}

Result<Value> set_focus(Activation& a, Object, std::span<const Value> args) {
    if (args.empty()) return Value::boolean(false);
    if (a.context.focus_tracker == nullptr) return Value::boolean(false);
    FocusTracker& tracker = *a.context.focus_tracker;
    if (args[0].is_nullish()) {
        tracker.set_internal(a.context, DisplayObject(), false);
        return Value::boolean(true);
    }
    auto target = a.resolve_target_display_object(a.target_clip_or_root(), args[0], false);
    if (!target) return std::unexpected(target.error());
    if (!*target || !**target) return Value::boolean(false);
    DisplayObject d = **target;
    if (!takes_script_focus(a, d)) return Value::boolean(false);
    tracker.set_internal(a.context, d, false);
    DisplayObject now = tracker.get(a.gc());
    if (auto field = now.as<display_object::EditText>(); field && !now->is_avm2_object())
        field->set_selection(TextSelection{0, field->text().len(), {}});
    return Value::boolean(true);
}

Result<Value> set_selection(Activation& a, Object, std::span<const Value> args) {
    if (args.empty()) return Value();
    auto begin = args[0].coerce_to_i32(a);
    if (!begin) return std::unexpected(begin.error());
    int32_t end = INT32_MAX;
    if (args.size() > 1) {
        auto e = args[1].coerce_to_i32(a);
        if (!e) return std::unexpected(e.error());
        end = *e;
    }
    if (auto field = focused(a).as<display_object::EditText>()) {
        const auto from = static_cast<size_t>(std::max(*begin, 0));
        const auto to = static_cast<size_t>(std::max(end, 0));
        field->set_selection(TextSelection{from, to, {}});
    }
    return Value();
}

}  // namespace

namespace selection {

std::span<const Declaration> declarations() {
    static const std::vector<Declaration> table = [] {
        std::vector<Declaration> t{
            Declaration::method("getBeginIndex", get_begin_index, SELECTION_DE_DD_RO),
            Declaration::method("getEndIndex", get_end_index, SELECTION_DE_DD_RO),
            Declaration::method("getCaretIndex", get_caret_index, SELECTION_DE_DD_RO),
            Declaration::method("getFocus", get_focus, SELECTION_DE_DD_RO),
            Declaration::method("setFocus", set_focus, SELECTION_DE_DD_RO),
            Declaration::method("setSelection", set_selection, SELECTION_DE_DD_RO),
        };
        for (const Declaration& d : key::listener_declarations()) t.push_back(d);
        return t;
    }();
    return table;
}

}  // namespace selection

}  // namespace vindle::avm1
