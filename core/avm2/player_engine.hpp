#pragma once
// The AS3 engine inside a player: `install` adds to the frame hooks the step
// that makes the runtime in the player's arena (loading the class library
// once) and points every update at it, and installs the engine's answers to
// the timeline's AS3 steps (bytecode tags, symbol classes, the construction of
// clips' script objects).
//
//     FrameHooks hooks = avm1::frame_hooks_with_avm1();
//     avm2::install(hooks);
//     PlayerBuilder().with_hooks(std::move(hooks)).with_avm2_optimizer(true).build();

#include "core/avm2/avm2.hpp"
#include "core/script/frame_hooks.hpp"

// `PlayerGcRoot` is only named here (frame_hooks.hpp declares it): code that reaches
// into the player includes core/player.hpp itself.

namespace vindle::avm2 {

// Chains the engine's attach step after the one `hooks` holds (AVM1's, when
// installed first) and sets the engine's display hooks.
void install(FrameHooks& hooks);

// The runtime of a player the engine was installed in (inside an update), or null.
Avm2* runtime_of(PlayerGcRoot& root);

// An activation the player runs AS3 code in: in `domain`, with the update's
// context.
Activation player_activation(UpdateContext& context, gc::Gc<DomainData> domain);

// The API version a root movie of `swf_version` gives loaded code under
// `runtime`: every version up to 9 is AllVersions.
ApiVersion api_version_for_swf(uint8_t swf_version, PlayerRuntime runtime);

}  // namespace vindle::avm2
