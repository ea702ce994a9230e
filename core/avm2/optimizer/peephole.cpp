#include "core/avm2/optimizer/peephole.hpp"

#include <algorithm>
#include <array>
#include <cstdint>
#include <initializer_list>
#include <limits>
#include <optional>

#include "core/avm2/frame_entry.hpp"
#include "core/avm2/script.hpp"
#include "core/avm2/value.hpp"

namespace vindle::avm2::optimizer {

namespace {

constexpr size_t PEEPHOLE_NONE = std::numeric_limits<size_t>::max();
constexpr uint64_t U32_LIMIT = uint64_t{1} << 32;

bool is_pure_push(OpKind k) {
    switch (k) {
        case OpKind::Dup:
        case OpKind::GetLocal:
        case OpKind::PushDouble:
        case OpKind::PushFalse:
        case OpKind::PushInt:
        case OpKind::PushNull:
        case OpKind::PushTrue:
        case OpKind::PushUint:
        case OpKind::PushUndefined: return true;
        default: return false;
    }
}

// The pushes of a constant that is neither a string nor an object.
constexpr std::array<bool, OP_KIND_COUNT> make_constant_pushes() {
    std::array<bool, OP_KIND_COUNT> out{};
    for (OpKind k : {OpKind::PushUndefined, OpKind::PushNull, OpKind::PushTrue, OpKind::PushFalse,
                     OpKind::PushInt, OpKind::PushUint, OpKind::PushDouble})
        out[static_cast<size_t>(k)] = true;
    return out;
}
constexpr std::array<bool, OP_KIND_COUNT> CONSTANT_PUSHES = make_constant_pushes();

// `SetLocalConst` of the value `push` (one of `CONSTANT_PUSHES`) pushes,
// stored into `reg`: the value's two words as the loop stores them (its tag
// byte, then its payload).
[[gnu::noinline]] Op constant_stored(const Op& push, uint32_t reg) {
    Value v;
    switch (push.kind()) {
        case OpKind::PushNull: v = Value::null(); break;
        case OpKind::PushTrue: v = Value::boolean(true); break;
        case OpKind::PushFalse: v = Value::boolean(false); break;
        case OpKind::PushInt: v = Value::integer(push.i32()); break;
        case OpKind::PushUint: v = Value::from_u32(push.u32()); break;
        case OpKind::PushDouble: v = Value::number(push.f64()); break;
        default: break;  // PushUndefined
    }
    const frame_entry::ValueWords w = frame_entry::load_words(v);
    return Op::reg_value(OpKind::SetLocalConst, reg, static_cast<uint8_t>(w.kind), w.payload);
}

bool is_memory_op(OpKind k) {
    switch (k) {
        case OpKind::Li8:
        case OpKind::Li16:
        case OpKind::Li32:
        case OpKind::Si8:
        case OpKind::Si16:
        case OpKind::Si32: return true;
        default: return false;
    }
}

bool is_int_arith(const Op& op) {
    return (op.kind() == OpKind::Add || op.kind() == OpKind::Subtract) && op.both_int();
}

OpKind int_form(OpKind k) { return k == OpKind::Add ? OpKind::AddI : OpKind::SubtractI; }

// The kinds that can close a pair `join_pair` joins; any other op leaves the
// pair as it is and becomes the previous op.
constexpr std::array<bool, OP_KIND_COUNT> make_pair_closers() {
    std::array<bool, OP_KIND_COUNT> out{};
    for (OpKind k : {OpKind::Pop, OpKind::PopJump, OpKind::IfFalse, OpKind::IfTrue, OpKind::Not,
                     OpKind::SetLocal, OpKind::GetLocal, OpKind::GetSlot, OpKind::CoerceI, OpKind::Add,
                     OpKind::Li8, OpKind::Li16, OpKind::Li32, OpKind::Si8, OpKind::Si16, OpKind::Si32,
                     OpKind::SetSlotI, OpKind::Equals, OpKind::PushScope})
        out[static_cast<size_t>(k)] = true;
    for (OpKind k : {OpKind::SetSlot, OpKind::SetSlotNoCoerce, OpKind::ReturnValue, OpKind::ConvertSSwapPop})
        out[static_cast<size_t>(k)] = true;
    return out;
}
constexpr std::array<bool, OP_KIND_COUNT> PAIR_CLOSERS = make_pair_closers();

// What `join_pairs` asks of each op kind, in one table: 0 for the kinds it
// only takes as the previous op (most of them).
constexpr uint8_t PAIR_TRANSPARENT = 1, PAIR_CLOSER = 2;
constexpr std::array<uint8_t, OP_KIND_COUNT> make_pair_flags() {
    std::array<uint8_t, OP_KIND_COUNT> out{};
    for (size_t k = 0; k < OP_KIND_COUNT; ++k)
        out[k] =
            (peephole_detail::TRANSPARENT[k] ? PAIR_TRANSPARENT : 0) | (PAIR_CLOSERS[k] ? PAIR_CLOSER : 0);
    return out;
}
constexpr std::array<uint8_t, OP_KIND_COUNT> PAIR_FLAGS = make_pair_flags();

// For each kind of op that closes a pair, the kinds of previous op that
// `join_pair` may join it with (a bit for each kind), read before it is
// called: most closers follow an op that no rule of theirs takes.
constexpr size_t PAIR_RULE_WORDS = (OP_KIND_COUNT + 63) / 64;
using PairRuleRow = std::array<uint64_t, PAIR_RULE_WORDS>;
constexpr std::array<PairRuleRow, OP_KIND_COUNT> make_pair_rules() {
    std::array<PairRuleRow, OP_KIND_COUNT> out{};
    auto rule = [&](std::initializer_list<OpKind> closers, std::initializer_list<OpKind> before) {
        for (OpKind c : closers)
            for (OpKind b : before) {
                const auto k = static_cast<size_t>(b);
                out[static_cast<size_t>(c)][k / 64] |= uint64_t{1} << (k % 64);
            }
    };
    rule({OpKind::Equals, OpKind::Add}, {OpKind::PushString});
    rule({OpKind::SetLocal},
         {OpKind::AddString, OpKind::Dup, OpKind::PushUndefined, OpKind::PushNull, OpKind::PushTrue,
          OpKind::PushFalse, OpKind::PushInt, OpKind::PushUint, OpKind::PushDouble});
    rule({OpKind::GetLocal}, {OpKind::SetLocal});
    rule({OpKind::Pop, OpKind::PopJump},
         {OpKind::Dup, OpKind::GetLocal, OpKind::PushDouble, OpKind::PushFalse, OpKind::PushInt,
          OpKind::PushNull, OpKind::PushTrue, OpKind::PushUint, OpKind::PushUndefined});
    rule({OpKind::IfFalse, OpKind::IfTrue, OpKind::Not},
         {OpKind::CoerceB, OpKind::CompareNumbers, OpKind::LessThan, OpKind::LessEquals, OpKind::GreaterThan,
          OpKind::GreaterEquals});
    rule({OpKind::GetSlot}, {OpKind::GetLocal, OpKind::GetOuterScope});
    rule({OpKind::SetLocal}, {OpKind::TypeOf, OpKind::StoreLocal});
    rule({OpKind::ReturnValue}, {OpKind::GetLocal, OpKind::ConvertS, OpKind::StoreLocal});
    rule({OpKind::PushScope}, {OpKind::GetLocal, OpKind::NewActivation});
    rule({OpKind::CoerceI}, {OpKind::Modulo, OpKind::Add, OpKind::Subtract});
    rule({OpKind::SetSlotI}, {OpKind::Add, OpKind::Subtract, OpKind::GetLocal});
    rule({OpKind::SetSlot, OpKind::SetSlotNoCoerce}, {OpKind::GetLocal});
    rule({OpKind::ConvertSSwapPop}, {OpKind::GetLocal});
    rule({OpKind::Li8, OpKind::Li16, OpKind::Li32, OpKind::Si8, OpKind::Si16, OpKind::Si32},
         {OpKind::Add, OpKind::Subtract});
    return out;
}
constexpr std::array<PairRuleRow, OP_KIND_COUNT> PAIR_RULES = make_pair_rules();

// Every closer has a rule (a closer with none would only cost the call).
constexpr bool every_closer_has_a_rule() {
    for (size_t k = 0; k < OP_KIND_COUNT; ++k) {
        bool any = false;
        for (uint64_t w : PAIR_RULES[k]) any |= w != 0;
        if (PAIR_CLOSERS[k] != any) return false;
    }
    return true;
}
static_assert(every_closer_has_a_rule());

// The rules again as a table of bytes: a row for each closer, numbered from
// 1 by `PAIR_CLOSER_ROW` (0 for every other kind, whose row is all clear),
// so that a look-up is two loads without the bits' shift and mask. A row
// has 256 entries, read by the previous op's kind: those past the kinds are
// all clear, and the walk reads `PAIR_NO_PREVIOUS` where there is no
// previous op, so that one load tells both whether there is one and whether
// a rule may join it.
constexpr size_t count_pair_closers() {
    size_t n = 0;
    for (bool c : PAIR_CLOSERS) n += c ? 1 : 0;
    return n;
}
constexpr size_t PAIR_CLOSER_COUNT = count_pair_closers();
static_assert(PAIR_CLOSER_COUNT < 256);
constexpr std::array<uint8_t, OP_KIND_COUNT> make_pair_closer_rows() {
    std::array<uint8_t, OP_KIND_COUNT> out{};
    uint8_t row = 0;
    for (size_t k = 0; k < OP_KIND_COUNT; ++k)
        if (PAIR_CLOSERS[k]) out[k] = ++row;
    return out;
}
constexpr std::array<uint8_t, OP_KIND_COUNT> PAIR_CLOSER_ROW = make_pair_closer_rows();
constexpr size_t PAIR_NO_PREVIOUS = 255;
static_assert(OP_KIND_COUNT <= PAIR_NO_PREVIOUS);
// (One more row, all clear, for the kinds the walk looks through.)
using PairRuleBytes = std::array<std::array<bool, 256>, PAIR_CLOSER_COUNT + 2>;
constexpr PairRuleBytes make_pair_rule_bytes() {
    PairRuleBytes out{};
    for (size_t c = 0; c < OP_KIND_COUNT; ++c)
        for (size_t p = 0; p < OP_KIND_COUNT; ++p)
            if ((PAIR_RULES[c][p / 64] >> (p % 64)) & 1) out[PAIR_CLOSER_ROW[c]][p] = true;
    return out;
}
constexpr PairRuleBytes PAIR_RULE_BYTES = make_pair_rule_bytes();
// (Every rule's closer has a row of its own, so no rule went to row 0 or to
// the last row.)
static_assert([] {
    for (bool b : PAIR_RULE_BYTES[0])
        if (b) return false;
    for (bool b : PAIR_RULE_BYTES[PAIR_CLOSER_COUNT + 1])
        if (b) return false;
    return true;
}());

// What the one walk of the pairs and triples asks of each op kind, in one
// byte: its row of `PAIR_RULE_BYTES`, which is the closer's row for a closer,
// row 0 (`PAIR_STEP_PLAIN`) for the kinds it only takes as the previous op,
// and the last row (`PAIR_STEP_TRANSPARENT`) for the ones it looks through:
// both of these all clear, so that a pair no rule joins is told in one test
// whatever the op's kind.
constexpr uint8_t PAIR_STEP_PLAIN = 0, PAIR_STEP_TRANSPARENT = PAIR_CLOSER_COUNT + 1;
static_assert(PAIR_STEP_TRANSPARENT + 1 == std::tuple_size_v<PairRuleBytes>);
constexpr std::array<uint8_t, OP_KIND_COUNT> make_pair_steps() {
    std::array<uint8_t, OP_KIND_COUNT> out{};
    for (size_t k = 0; k < OP_KIND_COUNT; ++k) {
        out[k] = PAIR_CLOSER_ROW[k];
        if (peephole_detail::TRANSPARENT[k]) out[k] = PAIR_STEP_TRANSPARENT;
    }
    return out;
}
constexpr std::array<uint8_t, OP_KIND_COUNT> PAIR_STEPS = make_pair_steps();
// (No kind both closes pairs and is looked through.)
static_assert([] {
    for (size_t k = 0; k < OP_KIND_COUNT; ++k)
        if (PAIR_CLOSERS[k] && peephole_detail::TRANSPARENT[k]) return false;
    return true;
}());

// The op a triple ending at `at` takes as the one before it: the nearest op
// before it that is not transparent, unless control can enter after that op
// (at an index up to `at`); none otherwise.
size_t triple_member_before(const Op* ops, const uint8_t* entered, size_t at) {
    if (at == PEEPHOLE_NONE || entered[at]) return PEEPHOLE_NONE;
    for (size_t j = at; j-- > 0;) {
        if (!is_transparent(ops[j].kind())) return j;
        if (entered[j]) return PEEPHOLE_NONE;
    }
    return PEEPHOLE_NONE;
}

// `Dup` or `SetLocal r` at `prev`, then `SetLocal` or `GetLocal r` at `cur`:
// `StoreLocal`, or with a string constant added just before,
// `AddStringStoreLocal` in the add's place. Gives the index that is the
// previous op afterwards.
size_t store_local(Op* ops, const uint8_t* entered, size_t prev, size_t cur) {
    Op& p = ops[prev];
    Op& c = ops[cur];
    uint32_t r = c.reg();
    const size_t add = triple_member_before(ops, entered, prev);
    if (add != PEEPHOLE_NONE && ops[add].kind() == OpKind::AddString) {
        ops[add] = Op::reg_string(OpKind::AddStringStoreLocal, r, ops[add].string());
        p = Op();
        c = Op();
        return add;
    }
    p = Op();
    c = Op::with_reg(OpKind::StoreLocal, r);
    return cur;
}

// The order `kind` compares by, for the general compares; none otherwise.
std::optional<Comparison> ordering_of(OpKind kind) {
    switch (kind) {
        case OpKind::LessThan: return Comparison::LessThan;
        case OpKind::LessEquals: return Comparison::LessEquals;
        case OpKind::GreaterThan: return Comparison::GreaterThan;
        case OpKind::GreaterEquals: return Comparison::GreaterEquals;
        default: return std::nullopt;
    }
}

// getlocal r, pushint k, then a general compare at `prev` by `cmp` and a
// branch on its result at `cur` (an argument of no declared type against a
// bound): `IfCompareLocalInt`, which compares any value as the compare does,
// in the compare's place, so that an error of a `valueOf` or `toString` it
// runs is raised where it was. Gives the index that is the previous op
// afterwards.
size_t join_local_int_compare(Op* ops, const uint8_t* entered, size_t prev, size_t cur, Comparison cmp) {
    Op& c = ops[cur];
    if (c.target() >= U32_LIMIT) return cur;
    const size_t push = triple_member_before(ops, entered, prev);
    const size_t load = triple_member_before(ops, entered, push);
    if (load == PEEPHOLE_NONE || ops[push].kind() != OpKind::PushInt || ops[load].kind() != OpKind::GetLocal)
        return cur;
    ops[prev] = Op::if_compare_local_int(cmp, c.kind() == OpKind::IfTrue, ops[load].reg(), ops[push].i32(),
                                         static_cast<uint32_t>(c.target()), prev);
    ops[load] = Op();
    ops[push] = Op();
    c = Op();
    return prev;
}

// With the optimizer on, the type name of a local stored into a local
// (getlocal r, typeof at `prev`, setlocal s at `cur`: the subject of a switch
// over `typeof`): `TypeOfLocal`, in the store's place.
[[gnu::noinline]] void type_of_local(Op* ops, const uint8_t* entered, size_t prev, size_t cur) {
    const size_t load = triple_member_before(ops, entered, prev);
    if (load == PEEPHOLE_NONE || ops[load].kind() != OpKind::GetLocal) return;
    ops[cur] = Op::reg_reg(OpKind::TypeOfLocal, ops[load].reg(), ops[cur].reg());
    ops[load] = Op();
    ops[prev] = Op();
}

// With the optimizer on, the string of a local returned (getlocal r,
// convert_s at `prev`, then a return that coerces nothing at `cur`: `return
// String(x)`): `ReturnLocalString`, in the conversion's place, so that an
// error of a `toString` it runs is raised where it was. The ops after it up
// to the return (ones that do nothing, which no branch enters) go with the
// return. Gives the index that is the previous op afterwards.
[[gnu::noinline]] size_t return_local_string(Op* ops, const uint8_t* entered, size_t prev, size_t cur) {
    const size_t load = triple_member_before(ops, entered, prev);
    if (load == PEEPHOLE_NONE || ops[load].kind() != OpKind::GetLocal) return cur;
    ops[prev] = Op::with_reg(OpKind::ReturnLocalString, ops[load].reg());
    ops[load] = Op();
    for (size_t j = prev + 1; j <= cur; ++j) ops[j] = Op();
    return prev;
}

// With the optimizer on, a local stored into a slot of a local scope entry
// (getscopeobject, getlocal, then a slot store: a closure's maker keeping a
// parameter in its activation): `SetScopeSlotLocal`, in the store's place,
// so that its error is raised where it was. (The three store kinds run one
// handler.) Gives the index that is the previous op afterwards.
size_t scope_slot_store(Op* ops, const uint8_t* entered, size_t prev, size_t cur) {
    const size_t scope = triple_member_before(ops, entered, prev);
    if (scope == PEEPHOLE_NONE || ops[scope].kind() != OpKind::GetScopeObject ||
        ops[scope].word() > UINT8_MAX)
        return cur;
    ops[cur] = Op::scope_local(static_cast<uint8_t>(ops[scope].word()), ops[prev].reg(), ops[cur].word());
    ops[scope] = Op();
    ops[prev] = Op();
    return cur;
}

// Joins `prev` and `cur`; gives the index that is the previous op
// afterwards. `compare_branch` is set once it makes an `IfCompareNumbers`;
// `stores` counts the `SetLocalConst` it makes and where they are.
// With `general_compares`, a general compare and the branch on it join too.
// (The rules are taken by the kind of `cur`, each kind's in turn.)
[[gnu::always_inline]] inline size_t join_pair(Op* ops, const uint8_t* entered, size_t prev, size_t cur,
                                               bool& compare_branch, ConstantStores& stores,
                                               bool general_compares) {
    Op& p = ops[prev];
    Op& c = ops[cur];
    OpKind pk = p.kind();
    OpKind ck = c.kind();
    switch (ck) {
        case OpKind::Equals:
            // A local compared with a string constant (each case of a switch
            // over a string): `LocalEqualsString`, in the compare's place. A
            // local just stored and kept on the stack for the compare
            // (setlocal r, getlocal r) is only stored, the compare reading it
            // from the local.
            if (pk == OpKind::PushString) {
                const size_t load = triple_member_before(ops, entered, prev);
                if (load == PEEPHOLE_NONE) return cur;
                Op& l = ops[load];
                if (l.kind() != OpKind::GetLocal && l.kind() != OpKind::StoreLocal) return cur;
                const uint32_t r = l.reg();
                l = l.kind() == OpKind::StoreLocal ? Op::with_reg(OpKind::SetLocal, r) : Op();
                c = Op::reg_string(OpKind::LocalEqualsString, r, p.string());
                p = Op();
            }
            return cur;
        case OpKind::Add:
            // A string constant added to the value on top: `AddString` where the
            // `Add` was, so that an error of the add is raised where it was.
            if (pk == OpKind::PushString && !c.both_int()) {
                c = Op::with_string(OpKind::AddString, p.string());
                p = Op();
            }
            return cur;
        case OpKind::SetLocal:
            // ... and stored back into the local it was read from (getlocal r,
            // pushstring, add, setlocal r): `AddStringToLocal`, in the add's place.
            if (pk == OpKind::AddString) {
                const size_t load = triple_member_before(ops, entered, prev);
                if (load != PEEPHOLE_NONE && ops[load].kind() == OpKind::GetLocal &&
                    ops[load].reg() == c.reg()) {
                    p = Op::reg_string(OpKind::AddStringToLocal, c.reg(), p.string());
                    ops[load] = Op();
                    c = Op();
                    return prev;
                }
                return cur;
            }
            // A constant stored into a local (the initial values of a
            // function's locals): `SetLocalConst`, in the store's place.
            if (CONSTANT_PUSHES[static_cast<size_t>(pk)]) {
                c = constant_stored(p, c.reg());
                p = Op();
                if (stores.count++ == 0) stores.first = cur;
                stores.last = cur;
                return cur;
            }
            if (pk == OpKind::Dup) return store_local(ops, entered, prev, cur);
            if (pk == OpKind::TypeOf && general_compares) type_of_local(ops, entered, prev, cur);
            // ... and a value stored into a local and then into another
            // (storelocal r, setlocal s: a compiler's copy of a switch's
            // subject): `SetTwoLocals`, in the second store's place.
            if (pk == OpKind::StoreLocal && general_compares) {
                c = Op::reg_reg(OpKind::SetTwoLocals, p.reg(), c.reg());
                p = Op();
            }
            return cur;
        case OpKind::GetLocal:
            if (pk == OpKind::SetLocal && p.reg() == c.reg()) return store_local(ops, entered, prev, cur);
            return cur;
        case OpKind::Pop:
            if (is_pure_push(pk)) {
                p = Op();
                c = Op();
                return PEEPHOLE_NONE;
            }
            return cur;
        case OpKind::PopJump:
            if (is_pure_push(pk)) {
                p = Op();
                c = Op::with_word(OpKind::Jump, c.target());
            }
            return cur;
        case OpKind::IfFalse:
        case OpKind::IfTrue:
        case OpKind::Not:
            if (pk == OpKind::CoerceB) {
                p = Op();
                return cur;
            }
            if (pk == OpKind::CompareNumbers && ck != OpKind::Not) {
                Op joined = Op::if_compare_numbers(p.comparison(), p.both_int(), ck == OpKind::IfTrue,
                                                   c.target(), cur);
                p = Op();
                c = joined;
                compare_branch = true;
            } else if (general_compares && ck != OpKind::Not) {
                if (const std::optional<Comparison> cmp = ordering_of(pk))
                    return join_local_int_compare(ops, entered, prev, cur, *cmp);
            }
            return cur;
        case OpKind::GetSlot:
            if (pk == OpKind::GetLocal && c.word() < U32_LIMIT) {
                Op joined = Op::reg_slot(p.reg(), c.word());
                p = Op();
                c = joined;
            } else if (pk == OpKind::GetOuterScope && general_compares && p.word() < U32_LIMIT) {
                // With the optimizer on, a slot of an outer scope entry (a
                // variable of a closure's maker): `GetOuterSlot`, in the
                // slot read's place.
                Op joined = Op::scope_slot(static_cast<uint32_t>(p.word()), c.word());
                p = Op();
                c = joined;
            }
            return cur;
        case OpKind::ReturnValue:
            // With the optimizer on, a return with no coercion (which
            // cannot fail, so that no handler of the frame runs after it):
            // a local returned as it is is one op, `ReturnLocal`, in the
            // return's place, and a value stored into a local as it is
            // returned is only returned, as no op reads the locals of a
            // frame that has returned.
            if (!general_compares || c.class_()) return cur;
            if (pk == OpKind::StoreLocal) {
                p = Op();
                return cur;
            }
            if (pk == OpKind::GetLocal) {
                c = Op::with_reg(OpKind::ReturnLocal, p.reg());
                p = Op();
            } else if (pk == OpKind::ConvertS) {
                return return_local_string(ops, entered, prev, cur);
            }
            return cur;
        case OpKind::PushScope:
            // With the optimizer on, a local pushed as a scope (the receiver,
            // as a body starts) or a new activation pushed at once:
            // `PushScopeLocal` or `PushNewActivation`, in the push's place,
            // so that its error is raised where it was.
            if (!general_compares) return cur;
            if (pk == OpKind::GetLocal) {
                c = Op::with_reg(OpKind::PushScopeLocal, p.reg());
                p = Op();
            } else if (pk == OpKind::NewActivation) {
                c = Op::with_class(OpKind::PushNewActivation, p.class_());
                if (p.shares_activation()) c.set_shares_activation();
                p = Op();
            }
            return cur;
        case OpKind::CoerceI:
            if (pk == OpKind::Modulo) {
                p = Op(OpKind::ModuloI);
                c = Op();
                return prev;
            }
            if (is_int_arith(p)) {
                p = Op(int_form(pk));
                c = Op();
                return prev;
            }
            return cur;
        case OpKind::SetSlotI:
            if (is_int_arith(p)) {
                p = Op(int_form(pk));
                c = Op::with_word(OpKind::SetSlotNoCoerce, c.word());
                return cur;
            }
            [[fallthrough]];
        case OpKind::SetSlot:
        case OpKind::SetSlotNoCoerce:
            if (pk == OpKind::GetLocal && general_compares) return scope_slot_store(ops, entered, prev, cur);
            return cur;
        case OpKind::ConvertSSwapPop:
            // The globals of a script already initialized when the body was
            // verified (which it stays), then a local: the string of the
            // local (`String(x)` with x a local) needs no globals below it.
            if (pk == OpKind::GetLocal) {
                const size_t globals = triple_member_before(ops, entered, prev);
                if (globals != PEEPHOLE_NONE && ops[globals].kind() == OpKind::GetScriptGlobals &&
                    ops[globals].script()->initialized) {
                    ops[globals] = Op();
                    c = Op(OpKind::ConvertS);
                }
            }
            return cur;
        default:
            if (is_int_arith(p) && is_memory_op(ck)) p = Op(int_form(pk));
            return cur;
    }
}

// Joins the two ops before the `IfCompareNumbers` at `at` into it by
// `peephole_triples`' rules. (An op a triple made, or an `IfCompareNumbers`,
// may be one of the two: neither joins, as a triple's ops are forgotten.)
void join_triple(Op* ops, const uint8_t* entered, size_t at) {
    Op& op = ops[at];
    if (op.target() >= U32_LIMIT) return;
    const size_t last = triple_member_before(ops, entered, at);
    const size_t second_last = triple_member_before(ops, entered, last);
    if (second_last == PEEPHOLE_NONE) return;
    Op& a = ops[second_last];
    Op& b = ops[last];
    if (a.kind() != OpKind::GetLocal && a.kind() != OpKind::StoreLocal) return;
    auto target = static_cast<uint32_t>(op.target());
    if (b.kind() == OpKind::PushInt)
        op = Op::if_compare_local_int(op.comparison(), op.jump_if_true(), a.reg(), b.i32(), target, at);
    else if (b.kind() == OpKind::GetLocal)
        op = Op::if_compare_locals(op.comparison(), op.both_int(), op.jump_if_true(), a.reg(), b.reg(),
                                   target, at);
    else
        return;
    // A value stored into a local and kept for the compare (`(x = v) < k`)
    // is only stored: the compare reads it from the local.
    a = a.kind() == OpKind::StoreLocal ? Op::with_reg(OpKind::SetLocal, a.reg()) : Op();
    b = Op();
}

// `peephole_pairs`, each triple joined once its `IfCompareNumbers` is made.
PairsSeen join_pairs_and_triples(std::vector<Op>& list, const std::vector<uint8_t>& jump_target,
                                 bool general_compares) {
    // Through plain pointers: an op's kind is a byte, and a store to one
    // could otherwise change the vector for all the compiler knows.
    Op* ops = list.data();
    const size_t count = list.size();
    const uint8_t* entered = jump_target.data();
    // The previous op and its kind (`PAIR_NO_PREVIOUS` while there is none).
    size_t prev = PEEPHOLE_NONE;
    size_t prev_kind = PAIR_NO_PREVIOUS;
    bool compare_branch = false;
    ConstantStores stores;
    for (size_t i = 0; i < count; ++i) {
        const auto kind = static_cast<size_t>(ops[i].kind());
        const uint8_t step = PAIR_STEPS[kind];
        const uint8_t enters = entered[i];
        // A pair no rule joins (or no previous op), or one that control
        // enters between, leaves the op the previous one; an op looked
        // through leaves the previous op as it was, or none where control
        // enters. (A rule's entry is 0 or 1: it joins only where control
        // does not enter.) Most ops are one of these, taken by selects
        // alone.
        if (PAIR_RULE_BYTES[step][prev_kind] <= enters) [[likely]] {
            const bool through = step == PAIR_STEP_TRANSPARENT;
            const size_t kept_prev = enters ? PEEPHOLE_NONE : prev;
            const size_t kept_kind = enters ? PAIR_NO_PREVIOUS : prev_kind;
            prev = through ? kept_prev : i;
            prev_kind = through ? kept_kind : kind;
            continue;
        }
        // The ops before a pair are final (a join changes only its pair),
        // so the two a triple takes are known once it is made.
        const bool before = compare_branch;
        compare_branch = false;
        prev = join_pair(ops, entered, prev, i, compare_branch, stores, general_compares);
        if (compare_branch) join_triple(ops, entered, i);
        compare_branch |= before;
        // (No join leaves the op it gives as the previous one dropped.)
        prev_kind = prev == PEEPHOLE_NONE ? PAIR_NO_PREVIOUS : static_cast<size_t>(ops[prev].kind());
    }
    return PairsSeen{compare_branch, stores};
}

// `peephole_pairs`.
PairsSeen join_pairs(std::vector<Op>& list, const std::vector<uint8_t>& jump_target, bool general_compares) {
    Op* ops = list.data();
    const size_t count = list.size();
    const uint8_t* entered = jump_target.data();
    size_t prev = PEEPHOLE_NONE;
    bool compare_branch = false;
    ConstantStores stores;
    for (size_t i = 0; i < count; ++i) {
        const uint8_t flags = PAIR_FLAGS[static_cast<size_t>(ops[i].kind())];
        if (flags == 0) {
            prev = i;
            continue;
        }
        if (entered[i]) {
            prev = flags & PAIR_TRANSPARENT ? PEEPHOLE_NONE : i;
            continue;
        }
        if (flags & PAIR_TRANSPARENT) continue;
        if (prev == PEEPHOLE_NONE) {
            prev = i;
            continue;
        }
        prev = join_pair(ops, entered, prev, i, compare_branch, stores, general_compares);
        if (prev != PEEPHOLE_NONE && is_transparent(ops[prev].kind())) prev = PEEPHOLE_NONE;
    }
    return PairsSeen{compare_branch, stores};
}

// The kinds of op that read, capture or unwind the local scope stack, and
// `FindPropGuarded`, which may.
constexpr std::array<bool, OP_KIND_COUNT> make_scope_readers() {
    std::array<bool, OP_KIND_COUNT> out{};
    for (OpKind k : {OpKind::FindProperty, OpKind::FindPropStrict, OpKind::GetScopeObject, OpKind::NewClass,
                     OpKind::NewFunction, OpKind::PopScope, OpKind::SetGlobalSlot, OpKind::FindPropGuarded})
        out[static_cast<size_t>(k)] = true;
    return out;
}
constexpr std::array<bool, OP_KIND_COUNT> SCOPE_READERS = make_scope_readers();

}  // namespace

void elide_scope_pushes(std::vector<Op>& list) {
    Op* const begin = list.data();
    Op* const end = begin + list.size();
    for (const Op* o = begin; o != end; ++o) {
        if (!SCOPE_READERS[static_cast<size_t>(o->kind())]) [[likely]]
            continue;
        if (o->kind() != OpKind::FindPropGuarded || o->name_guard()->reads_scopes()) return;
    }
    for (Op* o = begin; o != end; ++o)
        if (o->kind() == OpKind::PushScope && o->not_null()) *o = Op(OpKind::Pop);
}

// An op at a jump target joins nothing before it; a transparent op there
// forgets the op before it too, so that no join spans the place control
// enters.
PairsSeen peephole_pairs(std::vector<Op>& list, const std::vector<uint8_t>& jump_target,
                         bool general_compares) {
    return join_pairs(list, jump_target, general_compares);
}

PairsSeen peephole_pairs_and_triples(std::vector<Op>& list, const std::vector<uint8_t>& jump_target,
                                     bool general_compares) {
    return join_pairs_and_triples(list, jump_target, general_compares);
}

void peephole_triples(std::vector<Op>& list, const std::vector<uint8_t>& jump_target) {
    Op* ops = list.data();
    const size_t count = list.size();
    const uint8_t* entered = jump_target.data();
    size_t second_last = PEEPHOLE_NONE;
    size_t last = PEEPHOLE_NONE;
    for (size_t i = 0; i < count; ++i) {
        if (entered[i]) second_last = last = PEEPHOLE_NONE;
        Op& op = ops[i];
        if (is_transparent(op.kind())) continue;
        if (op.kind() == OpKind::IfCompareNumbers && second_last != PEEPHOLE_NONE && last != PEEPHOLE_NONE &&
            op.target() < U32_LIMIT) {
            Op& a = ops[second_last];
            Op& b = ops[last];
            auto target = static_cast<uint32_t>(op.target());
            // (As `join_triple` joins them.)
            const bool load = a.kind() == OpKind::GetLocal || a.kind() == OpKind::StoreLocal;
            if (load && (b.kind() == OpKind::PushInt || b.kind() == OpKind::GetLocal)) {
                op = b.kind() == OpKind::PushInt
                         ? Op::if_compare_local_int(op.comparison(), op.jump_if_true(), a.reg(), b.i32(),
                                                    target, i)
                         : Op::if_compare_locals(op.comparison(), op.both_int(), op.jump_if_true(), a.reg(),
                                                 b.reg(), target, i);
                a = a.kind() == OpKind::StoreLocal ? Op::with_reg(OpKind::SetLocal, a.reg()) : Op();
                b = Op();
                second_last = last = PEEPHOLE_NONE;
                continue;
            }
        }
        second_last = last;
        last = i;
    }
}

void join_local_pairs(std::vector<Op>& list, const std::vector<uint8_t>& jump_target) {
    Op* ops = list.data();
    const size_t count = list.size();
    const uint8_t* entered = jump_target.data();
    size_t prev = PEEPHOLE_NONE;
    bool may_start = false;
    for (size_t i = 0; i < count; ++i) {
        Op& op = ops[i];
        if (entered[i]) prev = PEEPHOLE_NONE;
        if (is_transparent(op.kind())) continue;
        if (op.kind() == OpKind::GetLocal && prev != PEEPHOLE_NONE && may_start &&
            ops[prev].kind() == OpKind::GetLocal) {
            op = Op::reg_reg(OpKind::GetTwoLocals, ops[prev].reg(), op.reg());
            ops[prev] = Op();
            prev = i;
            may_start = false;
            continue;
        }
        prev = i;
        may_start = true;
    }
}

namespace {

// Whether `op` names register `r` (to read or to write it).
bool activation_register_named(const Op& op, uint32_t r) {
    const NamedRegisters named = named_registers(op);
    return (named.count > 0 && named.first == r) || (named.count > 1 && named.second == r);
}

// The index of the first op after `at` that is not transparent, unless
// control can enter on the way there (that op included); none otherwise.
size_t activation_member_after(const Op* ops, size_t count, const uint8_t* entered, size_t at) {
    for (size_t j = at + 1; j < count; ++j) {
        if (entered[j]) return PEEPHOLE_NONE;
        if (!is_transparent(ops[j].kind())) return j;
    }
    return PEEPHOLE_NONE;
}

}  // namespace

void drop_unseen_activations(std::vector<Op>& list, const std::vector<uint8_t>& jump_target) {
    Op* ops = list.data();
    const size_t count = list.size();
    const uint8_t* entered = jump_target.data();
    for (size_t i = 0; i < count; ++i) {
        if (ops[i].kind() != OpKind::NewActivation || !ops[i].shares_activation()) continue;
        const size_t next = activation_member_after(ops, count, entered, i);
        if (next == PEEPHOLE_NONE) continue;
        const OpKind k = ops[next].kind();
        if (k == OpKind::Pop) {
            ops[i] = ops[next] = Op();
            continue;
        }
        if (k != OpKind::SetLocal && k != OpKind::StoreLocal) continue;
        size_t pop = PEEPHOLE_NONE;
        if (k == OpKind::StoreLocal) {
            pop = activation_member_after(ops, count, entered, next);
            if (pop == PEEPHOLE_NONE || ops[pop].kind() != OpKind::Pop) continue;
        }
        const uint32_t r = ops[next].reg();
        bool named = false;
        for (size_t j = 0; j < count && !named; ++j)
            named = j != next && activation_register_named(ops[j], r);
        if (named) continue;
        ops[i] = ops[next] = Op();
        if (pop != PEEPHOLE_NONE) ops[pop] = Op();
    }
}

void join_constant_store_runs(std::vector<Op>& list, std::vector<std::vector<Value>>& runs, size_t from,
                              size_t to) {
    Op* ops = list.data();
    const size_t count = std::min(list.size(), to);
    // (A run's index and length each fit the op's byte.)
    constexpr size_t MOST_RUNS = 256;
    constexpr size_t LONGEST = 256;
    const Op* const last = ops + count;
    for (size_t i = from; i < count;) {
        // (Most bodies hold no run: the scan for a first store is the cost,
        // taken through a pointer alone.)
        if (ops[i].kind() != OpKind::SetLocalConst) {
            const Op* o = ops + i + 1;
            while (o != last && o->kind() != OpKind::SetLocalConst) ++o;
            if (o == last) break;
            i = static_cast<size_t>(o - ops);
        }
        if (runs.size() >= MOST_RUNS) break;
        size_t end = i + 1;
        while (end < count && end - i < LONGEST && ops[end].kind() == OpKind::SetLocalConst &&
               ops[end].reg() == ops[end - 1].reg() + 1)
            ++end;
        if (end - i >= CONSTANT_RUN_MIN) {
            std::vector<Value>& values = runs.emplace_back();
            values.reserve(end - i);
            // Each value as the op stores it: its tag byte, then its payload.
            for (size_t k = i; k < end; ++k)
                frame_entry::store_words(&values.emplace_back(), {ops[k].value_tag(), ops[k].word()});
            ops[i].set_constant_run(static_cast<uint8_t>(end - i - 1), static_cast<uint8_t>(runs.size() - 1));
        }
        i = end;
    }
}

}  // namespace vindle::avm2::optimizer
