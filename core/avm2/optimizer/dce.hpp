#pragma once
// Code that a forward jump skips and no branch enters becomes `Nop`.

#include <cstdint>
#include <vector>

#include "core/avm2/op.hpp"

namespace vindle::avm2::optimizer {

void remove_dead_code(std::vector<Op>& ops, const std::vector<uint8_t>& jump_target);

// What `remove_dead_code` does for the `Jump` or `PopJump` at `i` of the
// `count` ops (`entered_at` one entry per op).
void remove_code_jumped_over(Op* ops, size_t count, const uint8_t* entered_at, size_t i);

}  // namespace vindle::avm2::optimizer
