#pragma once
// The build's check of the embedded class library: after start-up loaded it,
// every method body of the library goes through the verifier, so that a body
// the verifier refuses fails the build instead of a user's movie.

#include <string>
#include <vector>

#include "core/avm2/avm2.hpp"

namespace vindle::avm2 {

// The refusals, one text per refused body ("method 12 (concat): VerifyError:
// ..."); empty when every body verifies. Runs after `load_player_globals`.
std::vector<std::string> verify_library_bodies(Activation& activation);

}  // namespace vindle::avm2
