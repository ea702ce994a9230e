#pragma once
// The AVM1 TextField class: `TextField.prototype` with its 43 members over the
// text fields (`EditText`), and the script object every AVM1 field gets when
// it is instantiated.

#include <span>

#include "core/avm1/global_env.hpp"
#include "core/avm1/object.hpp"

namespace vindle {
struct UpdateContext;
namespace display_object {
class EditText;
}
}  // namespace vindle

namespace vindle::avm1::text_field {

// The declaration table of `TextField.prototype`, in its order.
std::span<const Declaration> proto_declarations();

// The script object of a field: made once, with the TextField native and the
// prototype that `TextField.prototype` of the field's SWF version holds now;
// when `TextField` is a function it then runs as constructor on the object.
Object script_object(UpdateContext& context, display_object::EditText& field);

}  // namespace vindle::avm1::text_field
