#pragma once
// The joins of an operand into the op that takes it. An int constant into
// the int op that takes it as its right operand: `PushInt k` then `AddI`, `SubtractI`, `MultiplyI`, `BitAnd`,
// `BitOr`, `BitXor`, `LShift` or `RShift` becomes one op of the matching
// `...Const` kind holding k, which works on the value on top of the stack;
// so does `ModuloI` for a k of 1 or more (whose remainder needs no test of
// the divisor).
// A local into an int add (`join_local_operands`). The push becomes `Nop`,
// so op indices stay valid until the nop remover.

#include <array>
#include <cstddef>
#include <cstdint>
#include <vector>

#include "core/avm2/op.hpp"

namespace vindle::avm2::optimizer {

namespace constant_operands_detail {
constexpr OpKind constant_form(OpKind kind) {
    switch (kind) {
        case OpKind::AddI: return OpKind::AddIConst;
        case OpKind::SubtractI: return OpKind::SubtractIConst;
        case OpKind::MultiplyI: return OpKind::MultiplyIConst;
        case OpKind::BitAnd: return OpKind::BitAndConst;
        case OpKind::BitOr: return OpKind::BitOrConst;
        case OpKind::BitXor: return OpKind::BitXorConst;
        case OpKind::LShift: return OpKind::LShiftConst;
        case OpKind::RShift: return OpKind::RShiftConst;
        case OpKind::ModuloI: return OpKind::ModuloIConst;
        default: return OpKind::Nop;
    }
}

// The kinds a local joins into (`join_local_operands`).
constexpr bool takes_local(OpKind kind) {
    return kind == OpKind::AddIConst || kind == OpKind::SubtractIConst || kind == OpKind::IncrementI ||
           kind == OpKind::DecrementI || kind == OpKind::AddI || kind == OpKind::ModuloIConst ||
           kind == OpKind::StringLength;
}

}  // namespace constant_operands_detail

// The kind an int op becomes with a constant right operand, or `Nop` for a
// kind that has none.
constexpr OpKind constant_operand_form(OpKind kind) { return constant_operands_detail::constant_form(kind); }

// `op` with the pushed constant `push` as its right operand; gives whether
// it takes one (else `op` is left as it is).
bool join_constant(Op& op, const Op& push);

// `op` with the local that `load` pushes as its operand; gives whether it
// takes one (else `op` is left as it is).
bool join_local(Op& op, const Op& load);

// Joins each `PushInt` into the int op right after it (looking through the
// ops that do nothing at run time); an op that control can enter at is never
// joined with the push before it.
void join_constant_operands(std::vector<Op>& ops, const std::vector<uint8_t>& jump_target);

// Joins a `GetLocal` into the op right after it that takes the local as its
// operand: `AddIConst k` or `SubtractIConst k` becomes `GetLocalAddIConst`
// (the local plus k, or minus k as plus -k, which wraps alike), as does
// `IncrementI` or `DecrementI` (k being 1 or -1), `AddI` becomes
// `AddILocal` (the value on top plus the local), and `ModuloIConst k`
// becomes `GetLocalModuloIConst` (the local's remainder by k), and
// `StringLength` becomes `LocalStringLength` (the length of the local). Runs after
// `join_constant_operands`, before the local pairs are joined.
void join_local_operands(std::vector<Op>& ops, const std::vector<uint8_t>& jump_target);

}  // namespace vindle::avm2::optimizer
