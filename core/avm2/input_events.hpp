#pragma once
// The event objects the player makes for input: mouse, keyboard, focus, touch,
// gesture, context-menu, full-screen, text and game-input events. Each is made
// as `new` makes it (the class's constructor runs with the fields as its
// positional arguments), so a listener sees the same object a script would
// have built; the caller dispatches it.
//
//     input_events::MouseFields f = input_events::pointer_fields(activation, "mouseDown", target);
//     Object event = input_events::mouse_event(activation, f);
//     Avm2::dispatch_event(context, event, events::display_script_object(target));
//
// Display objects stand for their AS3 objects: a related object without one
// (or none at all) is null in the event.

#include <cmath>
#include <cstdint>
#include <limits>
#include <optional>
#include <string_view>

#include "core/avm2/object.hpp"
#include "core/display_object/display_object.hpp"
#include "core/events.hpp"
#include "core/strings/avm_string/avm_string.hpp"

namespace vindle::avm2 {

class Activation;

namespace input_events {

inline constexpr double NOT_A_NUMBER = std::numeric_limits<double>::quiet_NaN();

// The modifier keys an input event carries: `ctrl` is ctrlKey (Control, or
// Command on a Mac), `control` and `command` the two keys apart.
struct Modifiers {
    bool ctrl = false;
    bool alt = false;
    bool shift = false;
    bool control = false;
    bool command = false;
};

// The modifiers held now by the player's input state; none without one.
Modifiers held_modifiers(const Activation& activation);

// A point in a display object's own coordinates, in pixels.
struct LocalPoint {
    double x = NOT_A_NUMBER;
    double y = NOT_A_NUMBER;
};

// `stage` (stage twips) in `target`'s coordinates; (0, 0) without a target or
// when the target's matrix has no inverse.
LocalPoint local_point(vindle::DisplayObject target, TwipsPoint stage);
// The mouse position of the player's input state in `target`'s coordinates.
LocalPoint local_mouse_point(const Activation& activation, vindle::DisplayObject target);

// The AS3 object of a display object, or null.
Value related_value(vindle::DisplayObject object);

// ---- flash.events.MouseEvent
struct MouseFields {
    std::string_view type;
    bool bubbles = true;
    bool cancelable = false;
    LocalPoint local;
    vindle::DisplayObject related;
    Modifiers modifiers;
    bool button_down = false;
    int32_t delta = 0;
};
Object mouse_event(Activation& activation, const MouseFields& fields);
// The fields of a pointer event at `target` as input makes it: the mouse
// position in the target's coordinates, the modifiers held and whether the
// `button` is down. Mouse events bubble except "rollOver" and "rollOut".
MouseFields pointer_fields(const Activation& activation, std::string_view type, vindle::DisplayObject target,
                           vindle::MouseButton button = vindle::MouseButton::Left);
// "click", "rightClick" or "middleClick"; "mouseDown", "rightMouseDown",
// "middleMouseDown"; "mouseUp", "rightMouseUp", "middleMouseUp".
std::string_view click_type(vindle::MouseButton button);
std::string_view down_type(vindle::MouseButton button);
std::string_view up_type(vindle::MouseButton button);

// ---- flash.events.KeyboardEvent
struct KeyboardFields {
    std::string_view type;  // "keyDown" or "keyUp"
    bool bubbles = true;
    bool cancelable = false;
    uint32_t char_code = 0;
    uint32_t key_code = 0;
    vindle::KeyLocation location = vindle::KeyLocation::Standard;
    Modifiers modifiers;
};
Object keyboard_event(Activation& activation, const KeyboardFields& fields);

// ---- flash.events.FocusEvent
struct FocusFields {
    std::string_view type;  // "focusIn", "focusOut", "keyFocusChange", "mouseFocusChange"
    bool bubbles = true;
    bool cancelable = false;
    vindle::DisplayObject related;
    bool shift = false;
    uint32_t key_code = 0;
    std::string_view direction = "none";
};
Object focus_event(Activation& activation, const FocusFields& fields);

// ---- flash.events.TouchEvent
struct TouchFields {
    std::string_view type;
    bool bubbles = true;
    bool cancelable = false;
    int32_t touch_point_id = 0;
    bool primary = false;
    LocalPoint local;
    double size_x = NOT_A_NUMBER;
    double size_y = NOT_A_NUMBER;
    double pressure = NOT_A_NUMBER;
    vindle::DisplayObject related;
    Modifiers modifiers;
};
Object touch_event(Activation& activation, const TouchFields& fields);

// ---- flash.events.GestureEvent, TransformGestureEvent, PressAndTapGestureEvent
enum class GestureClass : uint8_t { Gesture, TransformGesture, PressAndTapGesture };
struct GestureFields {
    GestureClass cls = GestureClass::Gesture;
    std::string_view type;
    bool bubbles = true;
    bool cancelable = false;
    std::optional<std::string_view> phase;  // none: null
    LocalPoint local{0.0, 0.0};
    Modifiers modifiers;
    // TransformGestureEvent only (its fourth modifier and PressAndTapGestureEvent's
    // are `command`).
    double scale_x = 1.0;
    double scale_y = 1.0;
    double rotation = 0.0;
    double offset_x = 0.0;
    double offset_y = 0.0;
    double velocity = 0.0;
    // PressAndTapGestureEvent only.
    LocalPoint tap_local{0.0, 0.0};
};
Object gesture_event(Activation& activation, const GestureFields& fields);

// ---- flash.events.ContextMenuEvent ("menuSelect", "menuItemSelect")
struct ContextMenuFields {
    std::string_view type;
    bool bubbles = false;
    bool cancelable = false;
    vindle::DisplayObject mouse_target;
    vindle::DisplayObject owner;
};
Object context_menu_event(Activation& activation, const ContextMenuFields& fields);

// ---- flash.events.FullScreenEvent: "fullScreen" (or
// "fullScreenInteractiveAccepted"), not bubbling, not cancelable.
Object full_screen_event(Activation& activation, std::string_view type, bool full_screen, bool interactive);

// ---- flash.events.TextEvent ("textInput", "link", ...)
struct TextFields {
    std::string_view type;
    bool bubbles = false;
    bool cancelable = false;
    common::AvmString text;
};
Object text_event(Activation& activation, const TextFields& fields);

// ---- flash.events.GameInputEvent ("deviceAdded", "deviceRemoved",
// "deviceUnusable"), not bubbling, not cancelable; `device` a
// GameInputDevice object or null.
Object game_input_event(Activation& activation, std::string_view type, Object device);

}  // namespace input_events
}  // namespace vindle::avm2
