// The natives of flash.display.InteractiveObject: the input settings of the
// interactive display objects.

#include "base/numeric.hpp"
#include "core/avm2/avm2.hpp"
#include "core/avm2/error.hpp"
#include "core/avm2/globals/flash/display/display_natives.hpp"
#include "core/avm2/globals/natives.gen.h"
#include "core/context.hpp"
#include "core/display_object/avm1_button.hpp"
#include "core/display_object/movie_clip.hpp"

namespace vindle::avm2::globals::flash::display::interactive_object {

using vindle::DisplayObject;
using vindle::DisplayObjectKind;

namespace {

// The input settings of the receiver's object when it is interactive.
InteractiveObjectBase* interactive_of(const Value& receiver) {
    // A receiver without a display object, or one of a kind that takes no input, gives null. The
    // natives below test for that first, so on such a receiver a getter answers undefined or null
    // and a setter changes nothing.
    DisplayObject o = display_of(receiver);
    if (!o || !is_interactive_kind(o.kind())) return nullptr;
    return o->interactive_base();
}

// What an object of an AS3 movie answers for tabEnabled until a script sets it.
bool default_tab_enabled(DisplayObject o) {
    // The movie clip's button_mode is read at each call, so until a script sets tabEnabled the
    // answer follows buttonMode: false at first for a plain clip, true once button_mode is on.
    switch (o.kind()) {
        case DisplayObjectKind::Avm2Button: return true;
        case DisplayObjectKind::MovieClip: return o.as<vindle::display_object::MovieClip>()->button_mode;
        default: return false;
    }
}

}  // namespace

Result<Value> get_mouse_enabled(Activation&, Value receiver, std::span<const Value>) {
    InteractiveObjectBase* io = interactive_of(receiver);
    if (io == nullptr) return Value::undefined();
    return Value::boolean(io->mouse_enabled);
}

Result<Value> set_mouse_enabled(Activation&, Value receiver, std::span<const Value> args) {
    // A receiver that is not interactive is passed over without an error, and its argument is not
    // even looked at.
    if (InteractiveObjectBase* io = interactive_of(receiver))
        io->mouse_enabled = arg(args, 0).coerce_to_boolean();
    return Value::undefined();
}

Result<Value> get_double_click_enabled(Activation&, Value receiver, std::span<const Value>) {
    InteractiveObjectBase* io = interactive_of(receiver);
    if (io == nullptr) return Value::undefined();
    return Value::boolean(io->double_click_enabled);
}

Result<Value> set_double_click_enabled(Activation&, Value receiver, std::span<const Value> args) {
    if (InteractiveObjectBase* io = interactive_of(receiver))
        io->double_click_enabled = arg(args, 0).coerce_to_boolean();
    return Value::undefined();
}

// The menu whose custom items the player's right-click menu shows over the object.
Result<Value> get_context_menu(Activation&, Value receiver, std::span<const Value>) {
    InteractiveObjectBase* io = interactive_of(receiver);
    if (io == nullptr) return Value::undefined();
    // The link holds a plain collected object, which has to be wrapped again for the script. An
    // empty link must become null here, not an object value around nothing.
    Object menu = Object::from_gc_object(io->context_menu.get());
    return menu ? Value::object(menu) : Value::null();
}

Result<Value> set_context_menu(Activation& activation, Value receiver, std::span<const Value> args) {
    InteractiveObjectBase* io = interactive_of(receiver);
    if (io == nullptr) return Value::undefined();
    const Value v = arg(args, 0);
    // A value that is not an object empties the link, so assigning null removes the menu and the
    // getter then answers null.
    io->context_menu.set(activation.gc(), v.is_object() ? v.as_object().gc_object() : gc::Gc<gc::Object>());
    return Value::undefined();
}

Result<Value> get_tab_enabled(Activation& activation, Value receiver, std::span<const Value>) {
    InteractiveObjectBase* io = interactive_of(receiver);
    if (io == nullptr) return Value::undefined();
    DisplayObject o = display_of(receiver);
    // An AVM1 button is asked first, because its setting is kept on its AVM1 object and not in
    // `io`; the setter below makes the same split. The two must stay in step, or a value written
    // would not be read back.
    if (auto button = o.as<vindle::display_object::Avm1Button>(); button && activation.context != nullptr)
        return Value::boolean(button->tab_enabled(*activation.context));
    // The optional tells "never set" from a stored false. An Avm2Button answers true while it is
    // empty and false once a script has stored false.
    return Value::boolean(io->tab_enabled.value_or(default_tab_enabled(o)));
}

Result<Value> set_tab_enabled(Activation& activation, Value receiver, std::span<const Value> args) {
    InteractiveObjectBase* io = interactive_of(receiver);
    if (io == nullptr) return Value::undefined();
    DisplayObject o = display_of(receiver);
    const bool value = arg(args, 0).coerce_to_boolean();
    // Storing any value, even one equal to the default, fills the optional, and
    // default_tab_enabled is no longer asked for this object.
    if (o->is_avm2_object()) {
        io->tab_enabled = value;
    } else if (auto button = o.as<vindle::display_object::Avm1Button>();
               button && activation.context != nullptr) {
        // An ActionScript 1/2 object keeps the setting on its AVM1 object.
        button->set_tab_enabled(*activation.context, value);
    }
    return Value::undefined();
}

Result<Value> get_tab_index(Activation&, Value receiver, std::span<const Value>) {
    InteractiveObjectBase* io = interactive_of(receiver);
    if (io == nullptr) return Value::undefined();
    // An index that was never set reads as -1, while a stored 3 reads as 3.
    return Value::number(io->tab_index ? static_cast<double>(*io->tab_index) : -1.0);
}

Result<Value> set_tab_index(Activation& activation, Value receiver, std::span<const Value> args) {
    InteractiveObjectBase* io = interactive_of(receiver);
    if (io == nullptr) return Value::undefined();
    const Value v = arg(args, 0);
    // An Integer is taken as it stands. Another number goes through an unsigned 32-bit value that
    // is then read as signed, so 4294967295.0 becomes -1.
    const int32_t index =
        v.kind() == Value::Kind::Integer ? v.as_integer() : static_cast<int32_t>(wrapping_u32(v.as_f64()));
    // The range test comes before the store, so a refused value such as -2 leaves the earlier
    // index in place. -1 passes.
    if (index < -1) return fail(make_error_2027(activation, "tabIndex", index));
    io->set_tab_index(index);
    return Value::undefined();
}

Result<Value> get_focus_rect(Activation&, Value receiver, std::span<const Value>) {
    InteractiveObjectBase* io = interactive_of(receiver);
    if (io == nullptr) return Value::null();
    // The setting has three states: empty reads as null, the others as true or false. A script can
    // thus tell an unset rectangle from one switched off.
    if (!io->focus_rect) return Value::null();
    return Value::boolean(*io->focus_rect);
}

Result<Value> set_focus_rect(Activation&, Value receiver, std::span<const Value> args) {
    InteractiveObjectBase* io = interactive_of(receiver);
    if (io == nullptr) return Value::undefined();
    const Value v = arg(args, 0);
    // No general coercion takes place here. Null empties the setting and a Boolean is stored, but
    // anything else, such as the number 1 or the string "true", stores false.
    if (v.is_null())
        io->focus_rect = std::nullopt;
    else if (v.kind() == Value::Kind::Bool)
        io->focus_rect = v.coerce_to_boolean();
    else
        io->focus_rect = false;
    return Value::undefined();
}

}  // namespace vindle::avm2::globals::flash::display::interactive_object
