#pragma once
// Object literals kept in registers: a `NewObject` whose object never leaves
// its method and is only read and written as a bag of named values is not
// made at all. Each of its properties lives in a register of its own past the
// method's registers, its gets and sets become loads and stores of that
// register, and the ops that only moved the object around (its register's
// loads and store, `Dup`, `Pop`, `CoerceA`) and the pushes of its names do
// nothing.
//
// The object must go only into one register and through the operand stack to
// gets and sets by one fixed public name that no trait of Object has (and
// that is no index); a get must come where every path into it set the
// property (by the literal or a set before), since a missing one would be
// looked up on the prototype. Anything else the object meets keeps that
// literal an object: a call, a return, a store anywhere else, any other op
// that takes it, a read of its register where another value may be there, a
// debug op that names its register. A body with a handler, an activation or
// an `arguments` object keeps every literal (its caller does not run the
// pass for it).
//
// The rewrite keeps the op list's length and its branches: each op is
// replaced by one op (removed ones become `Nop`). The values of a literal of
// n pairs are stored as its names are pushed: the push of name k (k > 0)
// stores value k - 1, which is on top of the stack there, and the
// `NewObject` stores the last value; the push of the first name does
// nothing.

#include <cstdint>
#include <span>
#include <vector>

#include "core/avm2/op.hpp"

namespace vindle::avm2 {
class VTableData;
}

namespace vindle::avm2::optimizer {

// Rewrites the literals of `ops` (the typed pass's output, before the
// peephole passes) that can live in registers, for a body of `locals`
// registers whose objects made by `NewObject` have the vtable `object_vtable`
// (Object's instances; none when the library lacks Object). Only the
// `NewObject` ops among the ops at `looked` are taken, and only those whose
// object the ops right after store into a register. Gives how many
// registers past `locals` the rewritten ops use (at most `room`; nothing is
// rewritten when they would be more); 0 when nothing changed.
uint32_t literals_to_registers(std::vector<Op>& ops, std::span<const uint32_t> looked, uint32_t locals,
                               uint32_t room, const VTableData* object_vtable);

}  // namespace vindle::avm2::optimizer
