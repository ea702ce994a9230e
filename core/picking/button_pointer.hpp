#pragma once
// The primary pointer over buttons: which object it hovers and which it pressed,
// and the clip events each move, press and release gives them (roll over and
// out, press, release, drag out and over, release outside). An AVM1 button takes
// them through its state machine, a clip through its clip-event dispatch.
//
// The player keeps one for its pointer (`Player::handle_event` drives it with
// the left button); objects are reached through `dispatch_pointer_event`.
// The tracker holds its objects weakly, so it may live outside the arena.

#include "core/display_object/display_object.hpp"
#include "core/picking/clip_picking.hpp"

namespace vindle::display_object {

// The object under a stage point that reacts like a button: the AVM1 pick of
// each level from the top down, else the AS3 pick's hit; null for none.
DisplayObject pick_button_at(UpdateContext& context, TwipsPoint point);

// Hands a clip event to an AVM1 button, an AS3 button (its look) or a clip.
// True when a KeyPress was taken.
bool dispatch_pointer_event(UpdateContext& context, DisplayObject target, ClipEvent event);

// Offers a clip event to every object below the stage, the topmost first and a
// container's children before the container. True when one took it (a KeyPress
// that a handler or a button's key condition caught).
bool propagate_clip_event(UpdateContext& context, ClipEvent event);

class ButtonPointer {
public:
    // The pointer is at `point` (stage twips) with its button `down`: the events
    // of the change since the last call go out. Returns how many were sent. A
    // pointer that is not `inside` the movie is over nothing.
    int update(UpdateContext& context, TwipsPoint point, bool down, bool inside = true);

    DisplayObject hovered(gc::Mutation& mc) const { return hovered_.upgrade(mc); }
    DisplayObject pressed(gc::Mutation& mc) const { return pressed_.upgrade(mc); }

private:
    DisplayObjectWeak hovered_;
    DisplayObjectWeak pressed_;
    bool down_ = false;
};

}  // namespace vindle::display_object
