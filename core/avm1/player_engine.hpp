#pragma once
// The AVM1 engine inside a player: `install` fills the frame hooks that make the
// runtime in the player's arena, point every update at it, and run the queued
// actions through the engine's entry points.

#include "core/player.hpp"

namespace vindle::avm1 {

class Avm1;

// Adds the engine to `hooks` (the slots it owns: attach_engines, run_actions).
void install(FrameHooks& hooks);

// The hooks of a player with the AVM1 engine and the timeline defaults.
FrameHooks frame_hooks_with_avm1();

// The engine's answers to clips' questions about their AVM1 objects; updates
// of a player built without its own use these.
display_object::Avm1ClipHooks& clip_property_hooks();

// The runtime of a player the engine was installed in (inside an update), or null.
Avm1* runtime_of(PlayerGcRoot& root);

}  // namespace vindle::avm1
