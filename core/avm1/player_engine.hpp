#pragma once
// The AVM1 engine inside a player: `install` fills the frame hooks that make the
// runtime in the player's arena, point every update at it (its action dispatch and
// the script hooks the core calls), and run the queued actions through the
// engine's entry points. The engine's whole side of the seams in core/script/ is
// installed from here.

#include "core/script/frame_hooks.hpp"

// `PlayerGcRoot` is only named here (frame_hooks.hpp declares it): code that reaches
// into the player includes core/player.hpp itself.

namespace vindle::avm1 {

class Avm1;

// Adds the engine to `hooks` (the slots it owns: attach_engines, run_avm1_phase,
// fire_timer, flush_shared_objects); the queued actions run through the dispatch
// attach_engines sets on each update's context.
void install(FrameHooks& hooks);

// The hooks of a player with the AVM1 engine and the timeline defaults.
FrameHooks frame_hooks_with_avm1();

// The engine's answers to clips' questions about their AVM1 objects; updates
// of a player built without its own use these.
display_object::Avm1ClipHooks& clip_property_hooks();

// The runtime of a player the engine was installed in (inside an update), or null.
Avm1* runtime_of(PlayerGcRoot& root);

}  // namespace vindle::avm1
