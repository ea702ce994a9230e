#pragma once
// The AVM1 object window: every property name of the object (hidden ones too),
// sorted and filtered, each with its value read through the object's ordinary
// get (getters and `__resolve` run, each under the engine's time limit).

#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/avm1/activation.hpp"
#include "core/avm1/object.hpp"
#include "core/context.hpp"
#include "core/debug_ui/message.hpp"

namespace vindle::debug_ui {

// One row of the "Object" panel.
struct Avm1Row {
    std::string name;
    common::AvmString key;
    std::optional<vindle::avm1::Value> value;  // none: the read failed
    std::string error;                         // the failure's display text
};

// The kind names of AVM1 values, in the order of the type box.
std::string_view avm1_kind_name(vindle::avm1::ValueKind kind);
// The activation the window reads in: "Debug", with the root movie's version;
// `use_stage_as_base_clip` then makes the stage its base clip.
vindle::avm1::Activation debug_activation(UpdateContext& context);
void use_stage_as_base_clip(UpdateContext& context, vindle::avm1::Activation& activation);
// The rows: names sorted by code unit, kept when their text (ASCII case
// folded) contains `filter`.
std::vector<Avm1Row> avm1_rows(vindle::avm1::Activation& activation, vindle::avm1::Object object,
                               std::string_view filter);
// What a value cell shows as text: numbers in plain decimal, strings as they
// are, "Function" for code, an object's name; empty for Undefined and Null.
std::string avm1_value_text(vindle::avm1::Activation& activation, const vindle::avm1::Value& value);

// The Number editor's reading of its text: an optional sign, digits with an
// optional point (one digit at least) and an optional exponent, or inf,
// infinity or nan in any case; nothing else (no blanks, no hexadecimal). The
// error is the text the disabled "Set" button explains itself with.
std::expected<double, std::string> parse_edit_number(std::string_view text);

struct Avm1ObjectWindow {
    enum class Panel : uint8_t { ObjectView, StyleSheetView };
    std::string key_filter;
    std::string value_edit_buffer;
    // The name whose Number or String value is being edited; one at a time.
    std::optional<wstr::WString> edited_key;
    bool focus_edit_field = false;
    std::optional<DisplayObjectHandle> hovered_debug_rect;
    Panel open_panel = Panel::ObjectView;

    void show(UpdateContext& context, vindle::avm1::Object object, Messages& messages);
    void show_object_panel(UpdateContext& context, vindle::avm1::Activation& activation,
                           vindle::avm1::Object object, Messages& messages);
    // The editors draw the value (or its edit field) and give the committed
    // value.
    std::optional<double> num_edit_ui(const common::AvmString& key, double value);
    std::optional<std::string> string_edit_ui(const common::AvmString& key, const common::AvmString& value);

    // Editing starts on `key` with `text` in the field (the "✏" button).
    void start_edit(const common::AvmString& key, std::string text);
    bool is_edited(const common::AvmString& key) const;
};

// The tabs the window offers: "Object", and "Style Sheet" for a style sheet.
std::vector<Avm1ObjectWindow::Panel> avm1_tabs(vindle::avm1::Object object);

}  // namespace vindle::debug_ui
