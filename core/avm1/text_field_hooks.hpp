#pragma once
// The AVM1 engine's answers to text fields (variables, "asfunction:" links), and
// the update of bound fields after a script set a display object's property.

#include "core/avm1/value.hpp"
#include "core/display_object/edit_text.hpp"

namespace vindle::avm1 {

class Activation;

display_object::TextFieldScriptHooks& text_field_hooks();

// After `name` of `object` was set to `value`: when `object` is a display
// object's, the text fields bound to that name show the value as a string.
void update_text_bindings_after_set(Activation& a, Object object, AvmString name, Value value);

}  // namespace vindle::avm1
