#pragma once
// Clip events on their way to one object or to the whole tree: an AVM1 button
// takes them through its state machine, an AS3 button moves its look, a clip
// runs its clip-event dispatch and a text field its clicks and links. The mouse
// state (core/picking/mouse_state.hpp) decides which object hears what; the
// key handling offers key presses to the whole tree.

#include "core/display_object/display_object.hpp"
#include "core/picking/clip_picking.hpp"

namespace vindle::display_object {

// Hands a clip event to an AVM1 button, an AS3 button (its look) or a clip.
// True when a KeyPress was taken.
bool dispatch_pointer_event(UpdateContext& context, DisplayObject target, ClipEvent event);

// Offers a clip event to every object below the stage, the topmost first and a
// container's children before the container. True when one took it (a KeyPress
// that a handler or a button's key condition caught).
bool propagate_clip_event(UpdateContext& context, ClipEvent event);

}  // namespace vindle::display_object
