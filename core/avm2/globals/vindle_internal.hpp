#pragma once
// Stubs met by the class library's natives: recorded in the player's stub
// collection, or, outside a player, in one of the process, so that each is
// logged once either way.

namespace vindle {
struct Stub;
}

namespace vindle::avm2 {
class Activation;
}

namespace vindle::avm2::globals::vindle_internal {

void encounter_stub(Activation& activation, const Stub& stub);

}  // namespace vindle::avm2::globals::vindle_internal
