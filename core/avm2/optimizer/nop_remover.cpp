#include "core/avm2/optimizer/nop_remover.hpp"

#include <algorithm>
#include <array>

#include "core/avm2/optimizer/blocks.hpp"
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

// What the fused pass asks of each op kind, in one table.
constexpr uint8_t DROPPED = 1, HOLDS_TARGET = 2, LOCAL = 4;
constexpr std::array<uint8_t, OP_KIND_COUNT> make_kind_flags() {
    std::array<uint8_t, OP_KIND_COUNT> out{};
    for (size_t k = 0; k < OP_KIND_COUNT; ++k) {
        if (peephole_detail::TRANSPARENT[k]) out[k] |= DROPPED;
        if (blocks_detail::HOLDS_TARGET[k]) out[k] |= HOLDS_TARGET;
    }
    out[static_cast<size_t>(OpKind::GetLocal)] |= LOCAL;
    return out;
}
constexpr std::array<uint8_t, OP_KIND_COUNT> KIND_FLAGS = make_kind_flags();

}  // namespace

void join_local_pairs_and_remove_nops(std::vector<Op>& ops, std::vector<VerifiedException>& exceptions,
                                      const std::vector<uint8_t>& jump_target, NopRoom& room) {
    const size_t count = ops.size();
    Op* list = ops.data();
    const uint8_t* entered = jump_target.data();
    // Room only ever grown: every entry up to `count` is written below.
    if (room.map.size() < count + 1) room.map.resize(std::max(count + 1, 2 * room.map.size()));
    size_t* to_index = room.map.data();
    room.branches.clear();
    // The last op kept and its old index, while it is a `GetLocal` that a
    // `GetLocal` after it joins (no op between but dropped ones, none of
    // them, nor the second, entered).
    size_t open = NONE, open_from = 0;
    // The ops before the first that goes stay where they are.
    size_t i = 0;
    for (; i < count; ++i) {
        // (A pair's second op, entered or not, ends it: the loop below
        // tells whether they join.)
        uint8_t flags = KIND_FLAGS[static_cast<size_t>(list[i].kind())];
        if ((flags & DROPPED) || ((flags & LOCAL) && open != NONE)) break;
        to_index[i] = i;
        if (flags & HOLDS_TARGET) room.branches.push_back(i);
        open = flags & LOCAL ? i : NONE;
        open_from = i;
    }
    size_t kept = i;
    for (; i < count; ++i) {
        to_index[i] = kept;
        if (entered[i]) open = NONE;
        const uint8_t flags = KIND_FLAGS[static_cast<size_t>(list[i].kind())];
        // Most ops are kept as they are, and join no pair.
        if (flags == 0) {
            open = NONE;
            open_from = i;
            list[kept++] = list[i];
            continue;
        }
        if (flags & DROPPED) continue;
        if ((flags & LOCAL) && open != NONE) {
            // The pair in the first one's place, where every old index from
            // the first on now leads.
            list[open] = Op::reg_reg(OpKind::GetTwoLocals, list[open].reg(), list[i].reg());
            for (size_t j = open_from + 1; j <= i; ++j) to_index[j] = open;
            open = NONE;
            continue;
        }
        if (flags & HOLDS_TARGET) room.branches.push_back(kept);
        open = flags & LOCAL ? kept : NONE;
        open_from = i;
        list[kept++] = list[i];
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
