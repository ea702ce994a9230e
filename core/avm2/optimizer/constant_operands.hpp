#pragma once
// The join of an int constant into the int op that takes it as its right
// operand: `PushInt k` then `AddI`, `SubtractI`, `MultiplyI`, `BitAnd`,
// `BitOr`, `BitXor`, `LShift` or `RShift` becomes one op of the matching
// `...Const` kind holding k, which works on the value on top of the stack.
// The push becomes `Nop`, so op indices stay valid until the nop remover.

#include <cstdint>
#include <vector>

#include "core/avm2/op.hpp"

namespace vindle::avm2::optimizer {

// The kind an int op becomes with a constant right operand, or `Nop` for a
// kind that has none.
OpKind constant_operand_form(OpKind kind);

// Joins each `PushInt` into the int op right after it (looking through the
// ops that do nothing at run time); an op that control can enter at is never
// joined with the push before it.
void join_constant_operands(std::vector<Op>& ops, const std::vector<uint8_t>& jump_target);

}  // namespace vindle::avm2::optimizer
