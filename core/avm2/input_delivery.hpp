#pragma once
// Input reaching AS3 display objects: the mouse events a clip event stands for
// (with the roll events along the display path), keyboard events, touch events,
// the full-screen and "resize" notices at the stage, and the stage's own AS3
// object. The player engine's hooks call these; each does nothing for an
// object without an AS3 object.
//
//     input_delivery::dispatch_clip_event(context, target, ClipEvent{ClipEventKind::Press});
//     input_delivery::dispatch_keyboard(context, target, "keyDown", 'a', KeyCode{65}, ...);

#include <cstdint>
#include <string_view>

#include "core/display_object/display_object.hpp"
#include "core/events.hpp"
#include "core/script/game_input_hooks.hpp"
#include "core/script/touch_hooks.hpp"

namespace vindle {
struct UpdateContext;
struct ContextMenuState;
struct ContextMenuBuiltInItems;
}  // namespace vindle

namespace vindle::display_object {
struct ClipEvent;
class Stage;
}  // namespace vindle::display_object

namespace vindle::avm2::input_delivery {

// The AS3 mouse events of one clip event at `target`: "mouseMove", "mouseDown",
// "mouseUp", "click" (or "doubleClick" for the second click of a run on an
// object with doubleClickEnabled), "releaseOutside", "mouseWheel" and the right
// and middle variants bubble from the target; a roll over sends "mouseOver"
// and then "rollOver" to every object on the path the pointer entered, the
// outermost first, and a roll out "mouseOut" and then "rollOut" to every object
// it left, the target first. True when a listener heard one.
bool dispatch_clip_event(UpdateContext& context, DisplayObject target,
                         const display_object::ClipEvent& event);

// A KeyboardEvent of `type` at the target's AS3 object, bubbling.
void dispatch_keyboard(UpdateContext& context, DisplayObject target, std::string_view type,
                       uint32_t char_code, KeyCode key_code, KeyLocation location, bool ctrl, bool alt,
                       bool shift);

// A FullScreenEvent "fullScreen" at the AS3 stage with the new state.
void dispatch_fullscreen(UpdateContext& context, bool full_screen);

// A plain Event of `type` at the AS3 stage, not bubbling.
void dispatch_stage_event(UpdateContext& context, std::string_view type);

// Makes the stage's AS3 object once, constructed, when it has none.
void ensure_stage_object(UpdateContext& context, display_object::Stage& stage);

// The custom items of the context menu over `target`: the AS3 contextMenu of
// the target or its nearest parent with one, told "menuSelect" first. Each
// visible item becomes an entry whose selection `run_context_menu_item` turns
// into "menuItemSelect" at the item.
void add_context_menu_items(UpdateContext& context, DisplayObject target, ContextMenuState& state,
                            ContextMenuBuiltInItems& builtins);
void run_context_menu_item(UpdateContext& context, DisplayObject target, gc::Gc<gc::Object> item,
                           gc::Gc<gc::Object> owner);

// The AS3 engine's answers to touches.
touch::TouchScriptHooks& touch_hooks();

// The AS3 engine's answers to game controllers: GameInputDevice objects with
// their GameInputControl objects, the removed mark, and GameInputEvents.
game_input::GameInputHooks& game_input_hooks();

// The frame's sampling of the connected controllers: each GameInputControl
// whose device reported a new value takes it, and then hears "change".
void sample_game_input(UpdateContext& context);

}  // namespace vindle::avm2::input_delivery
