#pragma once
// Script-facing gotos of a clip (gotoAndPlay, gotoAndStop, nextFrame, prevFrame
// of both engines). They decide the play state and hand the jump itself to
// `MovieClip::run_goto`; a goto asked for while an AS3 frame script runs is kept
// in the clip and carried out after the script.

#include <cstdint>

#include "core/display_object/movie_clip.hpp"

namespace vindle::display_object {

// Goes to `frame` (0 and 1 both mean frame 1), then plays from there or stops.
void goto_frame(MovieClip& clip, UpdateContext& context, uint16_t frame, bool play);
// One frame on, stopping there; on the last frame of an AVM1 clip it only stops.
void next_frame(MovieClip& clip, UpdateContext& context);
// One frame back, stopping there; on frame 1 an AVM1 clip only stops.
void prev_frame(MovieClip& clip, UpdateContext& context);

}  // namespace vindle::display_object
