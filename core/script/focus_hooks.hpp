#pragma once
// What keyboard focus asks of the AS3 engine: whether an object has an AS3
// object, and the keyboard and focus events dispatched to it. The focus tracker
// holds a pointer to it (`FocusTracker::set_script_hooks`); none means no engine.

#include <cstdint>
#include <string_view>

#include "core/display_object/display_object.hpp"
#include "core/events.hpp"

namespace vindle {

struct UpdateContext;

// The AS3 side of keys and focus, answered by the AS3 engine (none without one).
class FocusScriptHooks {
public:
    virtual ~FocusScriptHooks() = default;
    // Whether the object has an AS3 object to dispatch to.
    virtual bool has_as3_object(DisplayObject object) = 0;
    // A KeyboardEvent of `type` ("keyDown", "keyUp") at the object's AS3 object.
    virtual void dispatch_keyboard(UpdateContext& context, DisplayObject target, std::string_view type,
                                   uint32_t char_code, KeyCode key_code, KeyLocation location, bool ctrl,
                                   bool alt, bool shift) = 0;
    // A FocusEvent of `type` at the object's AS3 object: "focusIn" and "focusOut",
    // and the cancelable "keyFocusChange" and "mouseFocusChange" (`key_code` 0
    // when no key made it); true when a listener cancelled it.
    virtual bool dispatch_focus(UpdateContext& context, std::string_view type, DisplayObject target,
                                DisplayObject related, bool shift, uint32_t key_code) = 0;
};

}  // namespace vindle
