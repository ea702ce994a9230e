#pragma once
// The AVM1 object window: every property name of the object (hidden ones too),
// sorted and filtered, each with its value read through the object's ordinary
// get (getters and `__resolve` run, each under the engine's time limit).

#include <cstdint>
#include <optional>
#include <string>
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

struct Avm1ObjectWindow {
    std::string key_filter;
    std::optional<DisplayObjectHandle> hovered_debug_rect;

    void show(UpdateContext& context, vindle::avm1::Object object, Messages& messages);
};

}  // namespace vindle::debug_ui
