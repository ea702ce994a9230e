#pragma once
// Routines that the interpreter's clip actions share with the MovieClip class:
// the script goto, duplication, dragging, and removal of a script-placed object.

#include <array>
#include <optional>
#include <span>

#include "core/avm1/activation.hpp"
#include "core/avm1/value.hpp"
#include "core/display_object/display_object.hpp"

namespace vindle::display_object {
class MovieClip;
}

namespace vindle::avm1 {

namespace movie_clip {

// gotoAndPlay/gotoAndStop: the first argument is a frame number or a label (or
// a "path:frame" variable path); `scene_offset` is added, then the clip (or the
// one the path names) goes to the frame and plays or stops. Errors of the
// conversions and of the path walk end the routine.
Result<void> goto_frame(Activation& a, display_object::MovieClip& clip, std::span<const Value> args,
                        bool play, uint16_t scene_offset);

// duplicateMovieClip: a copy of `source` named `name` at the internal `depth` of
// the source's AVM1 parent, with its matrix, colour transform, clip events and
// drawing, post-instantiated by script with `init_object`. None when the parent
// is not a clip, the depth is outside 0..0x7EFFFFFC, or the source cannot be
// made again.
DisplayObject clone_sprite(Activation& a, DisplayObject source, AvmString name, int32_t depth,
                           std::optional<Object> init_object);

// startDrag: the player's drag becomes `object` grabbed at the current mouse
// position, with `bounds` (left, top, right, bottom in pixels) as its
// constraint, or none.
void start_drag_impl(UpdateContext& context, DisplayObject object, bool lock_center,
                     std::optional<std::array<double, 4>> bounds);

// stopDrag: one last drag update, then no drag.
void stop_drag(UpdateContext& context);

}  // namespace movie_clip

namespace globals {

// removeMovieClip, removeTextField and RemoveSprite: removes an object placed at
// a script depth (internal 16384..2130706415) from its parent clip of an AVM1
// movie, unless it is already removed or waiting for its unload handler.
void remove_display_object(UpdateContext& context, DisplayObject object);

}  // namespace globals

}  // namespace vindle::avm1
