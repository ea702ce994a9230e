#pragma once
// The AVM1 Button class: `Button.prototype` with its eight members over the
// timeline buttons (`Avm1Button`), and the script object every AVM1 button gets
// when it is placed.

#include <span>

#include "core/avm1/global_env.hpp"
#include "core/avm1/object.hpp"

namespace vindle {
struct UpdateContext;
namespace display_object {
class Avm1Button;
class Avm1ButtonHooks;
}  // namespace display_object
}  // namespace vindle

namespace vindle::avm1::button {

// The declaration table of `Button.prototype`, in its order.
std::span<const Declaration> proto_declarations();

// The script object of a button: made once, with the Button native and the
// `Button.prototype` of the button's SWF version, then kept by the button.
Object script_object(UpdateContext& context, display_object::Avm1Button& button);

// The engine's answers to a button's questions (its object, "enabled" and
// "useHandCursor" read through it).
display_object::Avm1ButtonHooks& hooks();

}  // namespace vindle::avm1::button
