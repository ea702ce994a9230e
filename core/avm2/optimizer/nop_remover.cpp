#include "core/avm2/optimizer/nop_remover.hpp"

#include "core/avm2/optimizer/blocks.hpp"
#include "core/avm2/optimizer/peephole.hpp"
#include "core/avm2/verify.hpp"

namespace vindle::avm2::optimizer {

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
    map.resize(count + 1);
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
    auto to = [&](size_t t) { return t < map.size() ? map[t] : t; };

    // Targets renumbered once every op's new place is known.
    for (size_t b : branches) {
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

}  // namespace vindle::avm2::optimizer
