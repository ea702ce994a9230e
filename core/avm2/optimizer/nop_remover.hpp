#pragma once
// The last pass: every op that does nothing at run time (`Nop`, `CoerceA` and
// the debug ops) is removed, and every branch target, switch case and
// exception range is renumbered to the ops that stay.

#include <cstdint>
#include <vector>

#include "core/avm2/op.hpp"

namespace vindle::avm2 {
struct VerifiedException;
}

namespace vindle::avm2::optimizer {

// Working room, kept by the caller from method to method.
struct NopRoom {
    std::vector<size_t> map;       // old op index to new
    std::vector<size_t> branches;  // the kept ops that hold targets
};

void remove_nops(std::vector<Op>& ops, std::vector<VerifiedException>& exceptions, NopRoom& room);

// What `join_constant_operands`, `join_local_operands`, `join_local_pairs`,
// with `dead_code` `remove_dead_code`, and then `remove_nops` give, with
// the same jump targets, in one walk over the ops (`jump_target` marking the
// target of every `Jump` and `PopJump`, as the verifier's does: no join
// spans a jump, nor the target that ends the code it skips).
void join_operands_and_remove_nops(std::vector<Op>& ops, std::vector<VerifiedException>& exceptions,
                                   const std::vector<uint8_t>& jump_target, bool dead_code, NopRoom& room);

}  // namespace vindle::avm2::optimizer
