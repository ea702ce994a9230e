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

// What `join_local_pairs` (with the same jump targets) and then `remove_nops`
// give, in one pass over the ops.
void join_local_pairs_and_remove_nops(std::vector<Op>& ops, std::vector<VerifiedException>& exceptions,
                                      const std::vector<uint8_t>& jump_target, NopRoom& room);

}  // namespace vindle::avm2::optimizer
