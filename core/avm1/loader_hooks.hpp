#pragma once
// The AVM1 engine's side of movie loads: MovieClipLoader broadcasts, the
// MovieClip prototype of a loaded clip, the execution list, clearing a clip's
// properties and carrying the root's variables over a new root movie. The engine
// puts these hooks into every update that has none of its own; AS3 operations
// answer as with no AS3 engine (`has_avm2` is false).

#include "core/script/loader_hooks.hpp"

namespace vindle::avm1 {

loader::LoaderScriptHooks& loader_script_hooks();

}  // namespace vindle::avm1
