#include "core/avm2/optimizer/nop_remover.hpp"

#include <algorithm>
#include <array>

#include "core/avm2/optimizer/blocks.hpp"
#include "core/avm2/optimizer/constant_operands.hpp"
#include "core/avm2/optimizer/dce.hpp"
#include "core/avm2/optimizer/peephole.hpp"
#include "core/avm2/verify.hpp"

namespace vindle::avm2::optimizer {

namespace {

// Points every branch target, switch case and exception range of the kept
// ops (`branches` lists those that hold targets) at the op `map` gives for
// its old index (the first `mapped` entries of the map are this method's),
// and drops the ops past the `kept` that stay.
void renumber(std::vector<Op>& ops, std::vector<VerifiedException>& exceptions, NopRoom& room, size_t kept,
              size_t mapped) {
    const size_t* map = room.map.data();
    auto to = [&](size_t t) { return t < mapped ? map[t] : t; };
    for (size_t b : room.branches) {
        Op& op = ops[b];
        switch (op.kind()) {
            case OpKind::IfCompareLocalInt:
            case OpKind::IfCompareLocals:
                op.set_word_value(op.low_word() | (uint64_t{to(op.joined_target())} << 32));
                break;
            case OpKind::LookupSwitch: {
                auto sw = op.lookup_switch();
                for (size_t& c : sw->case_targets) c = to(c);
                sw->default_target = to(sw->default_target);
                break;
            }
            default: op.set_word_value(to(op.target())); break;
        }
    }
    ops.resize(kept);
    for (auto& e : exceptions) {
        e.first = to(e.first);
        e.end = to(e.end);
        e.target = to(e.target);
    }
}

constexpr size_t NONE = ~size_t{0};

// What the walk of every join after the pairs asks of each op kind, in one
// table (0 for the kinds that end every join and are kept as they are, most
// of them).
constexpr uint8_t LAST_JOINS_DROPPED = 1, LAST_JOINS_PUSH = 2, LAST_JOINS_LOAD = 4,
                  LAST_JOINS_TAKES_CONSTANT = 8, LAST_JOINS_TAKES_LOCAL = 16, LAST_JOINS_JUMP = 32,
                  LAST_JOINS_HOLDS_TARGET = 64;
constexpr std::array<uint8_t, OP_KIND_COUNT> make_last_joins_flags() {
    std::array<uint8_t, OP_KIND_COUNT> out{};
    for (size_t k = 0; k < OP_KIND_COUNT; ++k) {
        const auto kind = static_cast<OpKind>(k);
        if (peephole_detail::TRANSPARENT[k]) out[k] |= LAST_JOINS_DROPPED;
        if (blocks_detail::HOLDS_TARGET[k]) out[k] |= LAST_JOINS_HOLDS_TARGET;
        if (constant_operands_detail::constant_form(kind) != OpKind::Nop) out[k] |= LAST_JOINS_TAKES_CONSTANT;
        if (constant_operands_detail::takes_local(kind)) out[k] |= LAST_JOINS_TAKES_LOCAL;
    }
    out[static_cast<size_t>(OpKind::PushInt)] |= LAST_JOINS_PUSH;
    out[static_cast<size_t>(OpKind::GetLocal)] |= LAST_JOINS_LOAD;
    for (OpKind k : {OpKind::Jump, OpKind::PopJump}) out[static_cast<size_t>(k)] |= LAST_JOINS_JUMP;
    return out;
}
constexpr std::array<uint8_t, OP_KIND_COUNT> LAST_JOINS_FLAGS = make_last_joins_flags();

}  // namespace

void join_operands_and_remove_nops(std::vector<Op>& ops, std::vector<VerifiedException>& exceptions,
                                   const std::vector<uint8_t>& jump_target, bool dead_code, NopRoom& room) {
    const size_t count = ops.size();
    Op* list = ops.data();
    const uint8_t* entered = jump_target.data();
    // Room only ever grown: every entry up to `count` is written below.
    if (room.map.size() < count + 1) room.map.resize(std::max(count + 1, 2 * room.map.size()));
    size_t* to_index = room.map.data();
    room.branches.clear();
    // The ops are kept (moved down over the dropped ones) as soon as they are
    // read; an operand join then takes back the kept ops it joins, which are
    // the last ones kept. The map sends every old index read so far to the op
    // it is kept as, or for a dropped one to the next kept op.
    //
    // The operand joins, as `join_constant_operands` and
    // `join_local_operands` make them: the last `PushInt`
    // and the last `GetLocal` with nothing but dropped ops after them (their
    // old index and where they are kept). The load is kept either as it is
    // or as the second local of a `GetTwoLocals` (`paired`), whose first
    // local `first_load` was, from old index `first_from`.
    size_t push = NONE, push_from = 0;
    size_t load = NONE, load_from = 0;
    Op load_op;
    bool paired = false;
    Op first_load;
    size_t first_from = 0;
    // The local pairs, as `join_local_pairs` makes them: the last op kept
    // and its old index, while it is a `GetLocal` that a `GetLocal` after it
    // joins (no op between but dropped ones, none of them, nor the second,
    // entered).
    size_t open = NONE, open_from = 0;
    size_t kept = 0;
    // What is open above was set when `kept` was `held`: an op kept since
    // (of the kinds taken first below) ends it.
    size_t held = 0;
    for (size_t i = 0; i < count; ++i) {
        uint8_t flags = LAST_JOINS_FLAGS[static_cast<size_t>(list[i].kind())];
        // Most ops end whatever was open and are kept as they are, or are
        // dropped ops, taken by selects alone: a dropped op is copied too,
        // into the room past the kept ops, which the next kept op fills.
        // (Control entering at a dropped op ends what is open, as a kept op
        // does.)
        if (flags <= LAST_JOINS_DROPPED) [[likely]] {
            to_index[i] = kept;
            list[kept] = list[i];
            held = flags & entered[i] ? NONE : held;
            kept += flags ^ LAST_JOINS_DROPPED;
            continue;
        }
        if (kept != held || entered[i]) push = load = open = NONE;
        do {
            // (Read in place: the op is rewritten there before it is kept.)
            Op& op = list[i];
            if (flags & LAST_JOINS_PUSH) {
                // A push before this one stays, and stands between the load and what follows.
                if (push != NONE) load = NONE;
                push = kept;
                push_from = i;
                open = NONE;
                to_index[i] = kept;
                list[kept++] = op;
                break;
            }
            if (push != NONE) {
                if ((flags & LAST_JOINS_TAKES_CONSTANT) && join_constant(op, list[push])) {
                    // The push goes: this op takes its place.
                    for (size_t j = push_from; j < i; ++j) to_index[j] = push;
                    kept = push;
                    flags = LAST_JOINS_FLAGS[static_cast<size_t>(op.kind())];
                } else {
                    load = NONE;
                }
                push = NONE;
            }
            if (flags & LAST_JOINS_LOAD) {
                to_index[i] = kept;
                if (open != NONE) {
                    // The pair in the first one's place, where every old index
                    // from the first on now leads; the second stays the load.
                    first_load = list[open];
                    first_from = open_from;
                    list[open] = Op::reg_reg(OpKind::GetTwoLocals, first_load.reg(), op.reg());
                    for (size_t j = open_from + 1; j <= i; ++j) to_index[j] = open;
                    load = open;
                    paired = true;
                    open = NONE;
                } else {
                    load = open = kept;
                    paired = false;
                    open_from = i;
                    list[kept++] = op;
                }
                load_from = i;
                load_op = op;
                break;
            }
            if (load != NONE && (flags & LAST_JOINS_TAKES_LOCAL) && join_local(op, load_op)) {
                if (paired) {
                    // The pair parts again: its first local stays.
                    list[load] = first_load;
                    for (size_t j = first_from + 1; j < i; ++j) to_index[j] = load + 1;
                    kept = load + 1;
                } else {
                    for (size_t j = load_from; j < i; ++j) to_index[j] = load;
                    kept = load;
                }
                flags = LAST_JOINS_FLAGS[static_cast<size_t>(op.kind())];
            }
            load = NONE;
            open = NONE;
            to_index[i] = kept;
            if (dead_code && (flags & LAST_JOINS_JUMP)) {
                // The code a jump skips goes once the walk reaches the jump (the
                // jump with it, or for a `PopJump` all but its pop).
                remove_code_jumped_over(list, count, entered, i);
                flags = LAST_JOINS_FLAGS[static_cast<size_t>(op.kind())];
                if (flags & LAST_JOINS_DROPPED) break;
            }
            if (flags & LAST_JOINS_HOLDS_TARGET) room.branches.push_back(kept);
            list[kept++] = op;
        } while (false);
        held = kept;
    }
    to_index[count] = kept;
    renumber(ops, exceptions, room, kept, count + 1);
}

void remove_nops(std::vector<Op>& ops, std::vector<VerifiedException>& exceptions, NopRoom& room) {
    // A removed op maps to the next op that stays; the end maps to the end.
    std::vector<size_t>& map = room.map;
    std::vector<size_t>& branches = room.branches;
    const size_t count = ops.size();
    Op* list = ops.data();
    // The ops before the first removed one stay where they are; with none
    // removed nothing is renumbered.
    size_t first = 0;
    while (first < count && !is_transparent(list[first].kind())) ++first;
    if (first == count) return;
    if (map.size() < count + 1) map.resize(std::max(count + 1, 2 * map.size()));
    size_t* to_index = map.data();
    branches.clear();
    for (size_t i = 0; i < first; ++i) {
        to_index[i] = i;
        if (holds_target(list[i].kind())) branches.push_back(i);
    }
    size_t kept = first;
    for (size_t i = first; i < count; ++i) {
        to_index[i] = kept;
        OpKind k = list[i].kind();
        if (is_transparent(k)) continue;
        if (holds_target(k)) branches.push_back(kept);
        list[kept++] = list[i];
    }
    to_index[count] = kept;
    // Targets renumbered once every op's new place is known.
    renumber(ops, exceptions, room, kept, count + 1);
}

}  // namespace vindle::avm2::optimizer
