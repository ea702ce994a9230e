#pragma once
// The pointer's hover and press state between host events, and the update that
// turns each change of it into clip events: the pick under the pointer, roll
// over and out, press and release (inside, outside, and the track-as-menu rules
// of AVM1 buttons and clips), drag over and out, and the cursor to show.
//
//     MouseData data;                    // kept by the player, outside the arena
//     MouseUpdate in{position, true, changed, down, moved, click_index};
//     bool redraw = update_mouse_state(context, data, cursor, in, handled);
//
// The state holds its objects weakly: an object the collector took is simply
// no longer hovered or pressed.

#include <array>
#include <cstdint>
#include <optional>

#include "core/backend/ui.hpp"
#include "core/display_object/display_object.hpp"
#include "core/events.hpp"

namespace vindle {

struct UpdateContext;

// Set around the mouse release made from the end of a touch.
enum class TouchMarker : uint8_t { None, Cancelled, LongPress };

struct MouseData {
    DisplayObjectWeak hovered;
    // The object each button went down on: left, right, middle.
    std::array<DisplayObjectWeak, 3> pressed;
    // True only while the drag update picks a drop target.
    bool picking_drop_target = false;
    // A fixed cursor a script chose; none for automatic.
    std::optional<MouseCursor> cursor_override;
};

// The cursor last handed to the host and whether the next update must look again.
struct CursorState {
    MouseCursor shown = MouseCursor::Arrow;
    bool needs_check = false;
};

// What one update is told.
struct MouseUpdate {
    render::TwipsPoint position;  // stage twips
    bool mouse_in_stage = true;
    MouseButtons changed;  // the buttons whose state changed since the last update
    MouseButtons down;     // the buttons down now
    bool moved = false;
    uint32_t click_index = 0;
    TouchMarker touch = TouchMarker::None;
};

namespace display_object {

// The interactive object under a stage point (twips), levels from the top down;
// null for none. With `require_button_mode` only objects that take the mouse
// like a button are found.
DisplayObject run_mouse_pick_at(UpdateContext& context, render::TwipsPoint point, bool require_button_mode);

// Whether an AVM1 button, clip or AVM1 text field follows the pointer like a
// menu item: its own "trackAsMenu" property when set, else the button record's
// flag (false for the others).
bool tracks_as_menu(UpdateContext& context, DisplayObject object);

// Whether two objects are the same timeline object, one perhaps re-created by
// its timeline: equal depths, character ids and movies, up through the parents.
bool check_display_object_equality(DisplayObject a, DisplayObject b);
// The first object below `container` (render order, depth first) equal to `target`.
DisplayObject find_first_character_instance(DisplayObject container, DisplayObject target);

// The cursor an object wants.
MouseCursor mouse_cursor_of(UpdateContext& context, DisplayObject object);

// One update of the hover and press state; sends the events, runs the queued
// actions and hands a changed cursor to the host. True when a button event
// reached a button or a button-mode clip (the display must be redrawn); sets
// `handled` when a delivered event was handled.
bool update_mouse_state(UpdateContext& context, MouseData& data, CursorState& cursor, const MouseUpdate& in,
                        bool& handled);

}  // namespace display_object
}  // namespace vindle
