#pragma once
// Code that a forward jump skips and no branch enters becomes `Nop`.

#include <cstdint>
#include <vector>

#include "core/avm2/op.hpp"

namespace vindle::avm2::optimizer {

void remove_dead_code(std::vector<Op>& ops, const std::vector<uint8_t>& jump_target);

}  // namespace vindle::avm2::optimizer
