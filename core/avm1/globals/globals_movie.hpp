#pragma once
// The globals movie: the classes written in script (AsBroadcaster, ContextMenu,
// ContextMenuItem, Error, AsSetupError, flash.geom Rectangle, Point and Matrix,
// the ExternalInterface XML functions) ship as a small uncompressed SWF 8 built
// from core/avm1/globals/movie/*.js when the player is compiled.

#include <cstdint>
#include <optional>
#include <span>

#include "core/movie/tag_utils.hpp"

namespace vindle {
struct UpdateContext;
}

namespace vindle::avm1 {

class Avm1;

// The movie's bytes as embedded in the program.
std::span<const uint8_t> globals_movie_bytes();

// The action block of the first DoAction tag of a movie's tag stream, if any.
std::optional<common::SwfSlice> find_do_action(const common::SwfSlice& tags);

// Runs the movie's action block into the SWF 6 environment and then into the
// SWF 7 one, each in a root activation whose `this` is that environment's
// `_global`; an error of either run goes to the runtime's error handler.
void run_globals_movie(UpdateContext& context, Avm1& avm1);

}  // namespace vindle::avm1
