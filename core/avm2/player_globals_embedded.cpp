// The start-up entry over the library the build embeds. Kept apart from the
// loader so that programs which load a library of their own (the tests) link
// without the generated one.

#include "core/avm2/avm2.hpp"
#include "core/avm2/globals/library.hpp"

namespace vindle::avm2 {

void Avm2::load_player_globals(Activation& activation) {
    load_player_globals_from(activation, globals::player_globals_image());
}

}  // namespace vindle::avm2
