#include "core/avm2/optimizer/literal_registers.hpp"

#include <algorithm>
#include <cstddef>
#include <span>
#include <utility>

#include "core/avm2/multiname.hpp"
#include "core/avm2/object/script_object.hpp"
#include "core/avm2/optimizer/peephole.hpp"
#include "core/avm2/trait_map.hpp"
#include "core/avm2/vtable.hpp"

namespace vindle::avm2::optimizer {

namespace literal_registers_detail {

using common::AvmString;

// What the analysis knows of a register or an operand-stack slot, in one
// word: the tag in the top two bits, a literal site or an op index below.
//   OTHER   a value of its own (never a literal that may be rewritten);
//   LIT     the latest object of a literal site;
//   MAYBE   (registers only) that object on some paths, another value or an
//           older object of the site on others: a read of it keeps the site;
//   STR     (stack only) the string a `PushString` pushed, untouched.
constexpr uint32_t OTHER = 0;
constexpr uint32_t TAG_SHIFT = 30;
constexpr uint32_t LIT = 1u << TAG_SHIFT;
constexpr uint32_t MAYBE = 2u << TAG_SHIFT;
constexpr uint32_t STR = 3u << TAG_SHIFT;
constexpr uint32_t TAG_MASK = 3u << TAG_SHIFT;
constexpr uint32_t ID_MASK = ~TAG_MASK;

constexpr uint32_t tag(uint32_t v) { return v & TAG_MASK; }
constexpr uint32_t id(uint32_t v) { return v & ID_MASK; }

// The most properties one literal's object may have here (one bit each in
// the set of those known to be set).
constexpr size_t MAX_NAMES = 64;
// Runs of the analysis before it gives up (each run after the first follows a
// literal kept as an object or a change of the name pushes a literal takes).
constexpr size_t MAX_RUNS = 16;

struct State {
    bool reached = false;
    // The registers literals may be stored into (`Pass::slot_`), in order.
    std::vector<uint32_t> regs;
    std::vector<uint32_t> stack;
    // Per site: the properties set on its latest object on every path here.
    std::vector<uint64_t> set;
};

struct Site {
    bool alive = true;
    // The register its object is stored into (none yet: -1).
    int64_t reg = -1;
    // Its properties, in the order first seen; bit k of a set is names[k].
    std::vector<AvmString> names;
    // The values under the `NewObject`'s names, as its last walk saw them.
    std::vector<uint32_t> name_values;
    bool reached = false;
    uint32_t first_register = 0;
};

// Which literal a name push belongs to, and which of its names it is.
struct Claim {
    int64_t site = -1;
    uint32_t k = 0;
    friend bool operator==(const Claim&, const Claim&) = default;
};

// A name a literal's object may keep in a register: a string key (no index)
// that no trait of Object has, in any namespace.
bool plain_name(const VTableData* vt, AvmString name) {
    if (!name) return false;
    if (name_to_key(name).kind() != DynamicKeyKind::String) return false;
    if (vt == nullptr) return true;
    const Bucket* b = vt->resolved_traits.bucket_of(NameKey(name));
    return b == nullptr || b->size() == 0;
}

// The name of a get or set that reaches such a property: a static name in
// a set holding the public namespace, no attribute, no type parameter.
bool plain_multiname(const VTableData* vt, const Multiname& m) {
    if (m.has_lazy_component() || m.is_any_name() || m.has_param() || m.is_any_namespace()) return false;
    if (!m.valid_dynamic_name()) return false;
    return plain_name(vt, m.local_name());
}

size_t runtime_parts(const Op& op) {
    const Multiname& m = op.multiname()->m;
    return size_t{m.has_lazy_name()} + size_t{m.has_lazy_ns()};
}

class Pass {
public:
    Pass(std::vector<Op>& ops, uint32_t locals, const VTableData* vt)
        : ops_(ops), n_(ops.size()), locals_(locals), vt_(vt) {}

    uint32_t run(std::span<const uint32_t> looked, uint32_t room) {
        // Only a literal stored into a register at once is looked at (one
        // handed to a call or a store as it is made never can be kept);
        // which register holds it the walk finds out.
        auto candidate = [&](uint32_t i) {
            return i < n_ && ops_[i].kind() == OpKind::NewObject && stored_into(i) > 0;
        };
        if (std::none_of(looked.begin(), looked.end(), candidate)) return 0;
        site_at_.assign(n_, -1);
        slot_.assign(locals_, -1);
        for (const uint32_t i : looked) {
            if (!candidate(i)) continue;
            const int64_t r = stored_into(i);
            if (slot_[static_cast<size_t>(r)] < 0) {
                slot_[static_cast<size_t>(r)] = static_cast<int32_t>(tracked_);
                ++tracked_;
            }
            site_at_[i] = static_cast<int64_t>(sites_.size());
            sites_.emplace_back();
        }
        if (sites_.empty()) return 0;
        if (!find_blocks()) return 0;
        claims_.assign(n_, Claim{});
        for (size_t round = 0;; ++round) {
            if (round == MAX_RUNS) return 0;
            if (!any_alive()) return 0;
            restart_ = false;
            if (!analyse()) return 0;
            if (restart_) continue;
            if (!settle()) break;
        }
        if (!any_alive()) return 0;
        // Registers for the sites kept in them, past the body's own.
        uint32_t next = locals_;
        for (Site& s : sites_) {
            if (!s.alive) continue;
            s.first_register = next;
            next += static_cast<uint32_t>(s.names.size());
        }
        if (next - locals_ > room) return 0;
        // The rewrite, from each block's final entry state; it must find
        // exactly what the last run found.
        std::vector<size_t> names_before;
        for (const Site& s : sites_) names_before.push_back(s.names.size());
        std::vector<std::pair<uint32_t, Op>> planned;
        plan_ = &planned;
        for (size_t b = 0; b < starts_.size(); ++b) {
            if (!entry_[b].reached) continue;
            State s = entry_[b];
            for (uint32_t i = starts_[b]; i < end_of(b); ++i) step(i, s);
            if (restart_ || broken_) return 0;
        }
        plan_ = nullptr;
        for (size_t c = 0; c < sites_.size(); ++c)
            if (sites_[c].alive && sites_[c].names.size() != names_before[c]) return 0;
        for (auto& [i, op] : planned) ops_[i] = op;
        return next - locals_;
    }

private:
    // The register the ops right after the `NewObject` at `i` store its
    // object into (through `CoerceA`, and after a `Dup`); -1 for none.
    int64_t stored_into(uint32_t i) const {
        uint32_t j = i + 1;
        auto skip = [&] {
            while (j < n_ && (ops_[j].kind() == OpKind::CoerceA || ops_[j].kind() == OpKind::Nop)) ++j;
        };
        skip();
        if (j < n_ && ops_[j].kind() == OpKind::Dup) {
            ++j;
            skip();
        }
        if (j < n_ && ops_[j].kind() == OpKind::SetLocal && ops_[j].reg() < locals_) return ops_[j].reg();
        return -1;
    }
    // The slot of register `r` in a state's registers; -1 when untracked.
    int32_t slot(uint32_t r) const { return r < locals_ ? slot_[r] : -1; }

    bool any_alive() const {
        return std::any_of(sites_.begin(), sites_.end(), [](const Site& s) { return s.alive; });
    }

    // The blocks: op 0, every branch and case target and the op after every
    // op that branches or ends the method. False for a body with an op whose
    // branches this pass does not read.
    bool find_blocks() {
        block_at_.assign(n_ + 1, -1);
        std::vector<uint8_t> start(n_ + 1, 0);
        start[0] = 1;
        for (uint32_t i = 0; i < n_; ++i) {
            const Op& op = ops_[i];
            const OpFlow f = op.info().flow;
            if (f == OpFlow::Nop || f == OpFlow::Next) continue;
            start[i + 1] = 1;
            if (f == OpFlow::End) continue;
            if (op.layout() == OpLayout::TARGET) {
                if (op.target() >= n_) return false;
                start[op.target()] = 1;
            } else if (op.layout() == OpLayout::SWITCH) {
                const auto sw = op.lookup_switch();
                for (size_t t : sw->case_targets) {
                    if (t >= n_) return false;
                    start[t] = 1;
                }
                if (sw->default_target >= n_) return false;
                start[sw->default_target] = 1;
            } else {
                return false;
            }
        }
        for (uint32_t i = 0; i < n_; ++i) {
            if (!start[i]) continue;
            block_at_[i] = static_cast<int64_t>(starts_.size());
            starts_.push_back(i);
        }
        return true;
    }
    uint32_t end_of(size_t b) const {
        return b + 1 < starts_.size() ? starts_[b + 1] : static_cast<uint32_t>(n_);
    }

    void decline(uint32_t site) {
        if (!sites_[site].alive) return;
        sites_[site].alive = false;
        restart_ = true;
    }
    // A value taken by an op that is not rewritten.
    void consumed(uint32_t v) {
        if (tag(v) == LIT || tag(v) == MAYBE) decline(id(v));
        if (tag(v) == STR) spoiled_[id(v)] = 1;
    }
    // The site's values are being overwritten: its older object is gone.
    void invalidate(State& s, uint32_t site) {
        for (uint32_t& r : s.regs)
            if (r == (LIT | site)) r = MAYBE | site;
        for (uint32_t v : s.stack)
            if (v == (LIT | site)) decline(site);
    }
    bool alive_site(uint32_t v) const { return sites_[id(v)].alive; }
    // The index of `name` among the site's names, added when new; MAX_NAMES
    // when there is no room.
    size_t name_index(Site& s, AvmString name) {
        for (size_t k = 0; k < s.names.size(); ++k)
            if (s.names[k] == name) return k;
        if (s.names.size() == MAX_NAMES) return MAX_NAMES;
        s.names.push_back(name);
        return s.names.size() - 1;
    }
    void replace(uint32_t i, Op op) {
        if (plan_) plan_->emplace_back(i, op);
    }
    uint32_t property_register(const Site& s, AvmString name) const {
        for (size_t k = 0; k < s.names.size(); ++k)
            if (s.names[k] == name) return s.first_register + static_cast<uint32_t>(k);
        return s.first_register;  // (never: every name is added on the walk)
    }

    uint32_t merge_register(uint32_t a, uint32_t b) {
        if (a == b) return a;
        const bool sa = tag(a) == LIT || tag(a) == MAYBE;
        const bool sb = tag(b) == LIT || tag(b) == MAYBE;
        if (sa && sb && id(a) != id(b)) {
            decline(id(a));
            decline(id(b));
            return OTHER;
        }
        return MAYBE | (sa ? id(a) : id(b));
    }
    uint32_t merge_stack(uint32_t a, uint32_t b) {
        if (a == b) return a;
        consumed(a);
        consumed(b);
        return OTHER;
    }
    // Merges `from` into block `b`'s entry; gives whether it changed.
    bool merge_into(size_t b, const State& from) {
        State& to = entry_[b];
        if (!to.reached) {
            to = from;
            return true;
        }
        if (to.stack.size() != from.stack.size()) {
            broken_ = true;
            return false;
        }
        bool changed = false;
        for (size_t r = 0; r < to.regs.size(); ++r) {
            const uint32_t m = merge_register(to.regs[r], from.regs[r]);
            changed |= m != to.regs[r];
            to.regs[r] = m;
        }
        for (size_t k = 0; k < to.stack.size(); ++k) {
            const uint32_t m = merge_stack(to.stack[k], from.stack[k]);
            changed |= m != to.stack[k];
            to.stack[k] = m;
        }
        for (size_t k = 0; k < to.set.size(); ++k) {
            const uint64_t m = to.set[k] & from.set[k];
            changed |= m != to.set[k];
            to.set[k] = m;
        }
        return changed;
    }

    // One walk of the body to a fixed point from the current claims; false
    // when the body cannot be analysed.
    bool analyse() {
        entry_.assign(starts_.size(), State{});
        spoiled_.assign(n_, 0);
        for (Site& s : sites_) s.reached = false;
        State& first = entry_[0];
        first.reached = true;
        first.regs.assign(tracked_, OTHER);
        first.set.assign(sites_.size(), 0);
        std::vector<uint32_t> work{0};
        std::vector<uint8_t> queued(starts_.size(), 0);
        queued[0] = 1;
        while (!work.empty()) {
            const size_t b = work.back();
            work.pop_back();
            queued[b] = 0;
            State s = entry_[b];
            const uint32_t end = end_of(b);
            uint32_t i = starts_[b];
            for (; i < end; ++i) {
                step(i, s);
                if (restart_ || broken_) return !broken_;
            }
            const Op& last = ops_[end - 1];
            const OpFlow f = last.info().flow;
            auto deliver = [&](size_t target) {
                const int64_t to = block_at_[target];
                if (to < 0) {
                    broken_ = true;
                    return;
                }
                if (merge_into(static_cast<size_t>(to), s) && !queued[static_cast<size_t>(to)]) {
                    queued[static_cast<size_t>(to)] = 1;
                    work.push_back(static_cast<size_t>(to));
                }
            };
            if (f == OpFlow::Nop || f == OpFlow::Next || f == OpFlow::Branch) {
                if (end < n_) deliver(end);
            }
            if (f == OpFlow::Branch || f == OpFlow::Jump) deliver(last.target());
            if (f == OpFlow::Switch) {
                const auto sw = last.lookup_switch();
                for (size_t t : sw->case_targets) deliver(t);
                deliver(sw->default_target);
            }
            if (restart_ || broken_) return !broken_;
        }
        return true;
    }

    // After a run: the name pushes each kept literal takes, and the literals
    // that cannot be kept in registers. Gives whether anything changed (the
    // analysis then runs again).
    bool settle() {
        bool changed = false;
        std::vector<Claim> next(n_, Claim{});
        for (size_t c = 0; c < sites_.size(); ++c) {
            Site& s = sites_[c];
            if (!s.alive) continue;
            bool keep = s.reached;
            std::vector<AvmString> seen;
            for (uint32_t k = 0; keep && k < s.name_values.size(); ++k) {
                const uint32_t v = s.name_values[k];
                if (tag(v) != STR || spoiled_[id(v)]) {
                    keep = false;
                    break;
                }
                const AvmString name(ops_[id(v)].string());
                // (A name given twice keeps its first value, which the
                // stores in push order would not.)
                if (!plain_name(vt_, name) || std::find(seen.begin(), seen.end(), name) != seen.end()) {
                    keep = false;
                    break;
                }
                seen.push_back(name);
                // (A push that is the name of two literals, on two paths,
                // stays for both.)
                if (next[id(v)].site >= 0) {
                    sites_[static_cast<size_t>(next[id(v)].site)].alive = false;
                    keep = false;
                    break;
                }
                next[id(v)] = Claim{static_cast<int64_t>(c), k};
            }
            // A debug op that names its register (as that register or the
            // one before, as compilers number them).
            for (uint32_t i = 0; keep && s.reg >= 0 && i < n_; ++i) {
                const Op& op = ops_[i];
                if (op.kind() != OpKind::Debug) continue;
                const int64_t r = op.debug_register();
                keep = r != s.reg && r + 1 != s.reg;
            }
            if (!keep) {
                s.alive = false;
                changed = true;
            }
        }
        for (uint32_t i = 0; i < n_; ++i)
            if (next[i].site >= 0 && !sites_[static_cast<size_t>(next[i].site)].alive) next[i] = Claim{};
        if (next != claims_) {
            claims_ = std::move(next);
            changed = true;
        }
        return changed;
    }

    // One op's effect on `s`; with a plan, its rewrite too.
    void step(uint32_t i, State& s) {
        const Op& op = ops_[i];
        std::vector<uint32_t>& st = s.stack;
        switch (op.kind()) {
            case OpKind::PushString: {
                const Claim& c = claims_[i];
                if (c.site >= 0 && sites_[static_cast<size_t>(c.site)].alive) {
                    Site& site = sites_[static_cast<size_t>(c.site)];
                    if (c.k == 0) {
                        replace(i, Op());
                    } else {
                        // The value before this name is stored here.
                        if (st.empty()) {
                            broken_ = true;
                            return;
                        }
                        consumed(st.back());
                        invalidate(s, static_cast<uint32_t>(c.site));
                        if (plan_) {
                            const AvmString before(ops_[id(site.name_values[c.k - 1])].string());
                            replace(i, Op::with_n(OpKind::SetLocal, property_register(site, before)));
                        }
                    }
                }
                st.push_back(STR | i);
                return;
            }
            case OpKind::GetLocal: {
                const int32_t k = slot(op.reg());
                const uint32_t v = k >= 0 ? s.regs[static_cast<size_t>(k)] : OTHER;
                if (tag(v) == MAYBE) decline(id(v));
                if (tag(v) == LIT) replace(i, Op());
                st.push_back(tag(v) == LIT ? v : OTHER);
                return;
            }
            case OpKind::SetLocal: {
                const uint32_t v = pop(st);
                const int32_t k = slot(op.reg());
                if (tag(v) == LIT) {
                    Site& site = sites_[id(v)];
                    if (k < 0 || (site.reg >= 0 && site.reg != op.reg())) {
                        decline(id(v));
                        return;
                    }
                    site.reg = op.reg();
                    replace(i, Op());
                    s.regs[static_cast<size_t>(k)] = v;
                    return;
                }
                consumed(v);
                if (k >= 0) s.regs[static_cast<size_t>(k)] = OTHER;
                return;
            }
            case OpKind::Kill:
                if (const int32_t k = slot(op.reg()); k >= 0) s.regs[static_cast<size_t>(k)] = OTHER;
                return;
            case OpKind::Dup: {
                const uint32_t v = pop(st);
                if (tag(v) == LIT) {
                    replace(i, Op());
                    st.push_back(v);
                    st.push_back(v);
                    return;
                }
                consumed(v);
                st.push_back(OTHER);
                st.push_back(OTHER);
                return;
            }
            case OpKind::Pop:
            case OpKind::CoerceA: {
                const uint32_t v = pop(st);
                if (tag(v) == LIT) {
                    replace(i, Op());
                    if (op.kind() == OpKind::CoerceA) st.push_back(v);
                    return;
                }
                consumed(v);
                if (op.kind() == OpKind::CoerceA) st.push_back(OTHER);
                return;
            }
            case OpKind::GetProperty: {
                if (runtime_parts(op) == 0 && !st.empty() && tag(st.back()) == LIT) {
                    const uint32_t v = pop(st);
                    Site& site = sites_[id(v)];
                    const Multiname& m = op.multiname()->m;
                    size_t k = MAX_NAMES;
                    if (plain_multiname(vt_, m)) k = name_index(site, m.local_name());
                    if (k == MAX_NAMES || !((s.set[id(v)] >> k) & 1)) {
                        decline(id(v));
                    } else if (plan_) {
                        replace(i, Op::with_n(OpKind::GetLocal, property_register(site, m.local_name())));
                    }
                    st.push_back(OTHER);
                    return;
                }
                break;
            }
            case OpKind::SetProperty:
            case OpKind::InitProperty: {
                if (runtime_parts(op) == 0 && st.size() >= 2 && tag(st[st.size() - 2]) == LIT) {
                    const uint32_t value = pop(st);
                    const uint32_t v = pop(st);
                    consumed(value);
                    Site& site = sites_[id(v)];
                    const Multiname& m = op.multiname()->m;
                    size_t k = MAX_NAMES;
                    if (plain_multiname(vt_, m)) k = name_index(site, m.local_name());
                    if (k == MAX_NAMES) {
                        decline(id(v));
                    } else {
                        s.set[id(v)] |= uint64_t{1} << k;
                        if (plan_)
                            replace(i, Op::with_n(OpKind::SetLocal, property_register(site, m.local_name())));
                    }
                    return;
                }
                break;
            }
            case OpKind::NewObject: {
                const int64_t c = site_at_[i];
                if (c < 0 || !sites_[static_cast<size_t>(c)].alive) break;
                Site& site = sites_[static_cast<size_t>(c)];
                const uint32_t pairs = op.args();
                if (st.size() < size_t{pairs} * 2) {
                    broken_ = true;
                    return;
                }
                const size_t base = st.size() - size_t{pairs} * 2;
                site.reached = true;
                site.name_values.assign(pairs, OTHER);
                uint64_t set = 0;
                for (uint32_t k = 0; k < pairs; ++k) {
                    const uint32_t name = st[base + 2 * k];
                    site.name_values[k] = name;
                    consumed(st[base + 2 * k + 1]);
                    if (tag(name) != STR) continue;
                    const size_t at = name_index(site, AvmString(ops_[id(name)].string()));
                    if (at == MAX_NAMES) {
                        decline(static_cast<uint32_t>(c));
                        continue;
                    }
                    set |= uint64_t{1} << at;
                }
                st.resize(base);
                invalidate(s, static_cast<uint32_t>(c));
                s.set[static_cast<size_t>(c)] = set;
                st.push_back(LIT | static_cast<uint32_t>(c));
                if (plan_) {
                    if (pairs == 0) {
                        replace(i, Op());
                    } else {
                        const AvmString last(ops_[id(site.name_values[pairs - 1])].string());
                        replace(i, Op::with_n(OpKind::SetLocal, property_register(site, last)));
                    }
                }
                return;
            }
            default: break;
        }
        general(op, s);
    }

    uint32_t pop(std::vector<uint32_t>& st) {
        if (st.empty()) {
            broken_ = true;
            return OTHER;
        }
        const uint32_t v = st.back();
        st.pop_back();
        return v;
    }

    // An op that is never rewritten: whatever it takes is consumed, and the
    // registers it names hold values of their own after it.
    void general(const Op& op, State& s) {
        const OpInfo& info = op.info();
        size_t pops = info.pops;
        switch (info.pops_more) {
            case PopsMore::None: break;
            case PopsMore::Args: pops += op.args(); break;
            case PopsMore::Pairs: pops += size_t{op.args()} * 2; break;
            case PopsMore::Multiname: pops += runtime_parts(op); break;
            case PopsMore::ArgsMultiname: pops += op.args() + runtime_parts(op); break;
        }
        const size_t pushes = info.pushes == PUSH_RESULT ? (op.push_result() ? 1 : 0) : size_t(info.pushes);
        const NamedRegisters named = named_registers(op);
        for (unsigned k = 0; k < named.count; ++k) {
            const int32_t at = slot(k == 0 ? named.first : named.second);
            if (at < 0) continue;
            const uint32_t v = s.regs[static_cast<size_t>(at)];
            if (tag(v) == LIT || tag(v) == MAYBE) decline(id(v));
            s.regs[static_cast<size_t>(at)] = OTHER;
        }
        for (size_t k = 0; k < pops; ++k) consumed(pop(s.stack));
        for (size_t k = 0; k < pushes; ++k) s.stack.push_back(OTHER);
    }

    std::vector<Op>& ops_;
    const size_t n_;
    const uint32_t locals_;
    const VTableData* const vt_;
    std::vector<uint32_t> starts_;
    std::vector<int64_t> block_at_;
    std::vector<int64_t> site_at_;
    // Per register, its slot in a state's registers (-1: never given a
    // literal by the ops right after it is made).
    std::vector<int32_t> slot_;
    size_t tracked_ = 0;
    std::vector<Site> sites_;
    std::vector<Claim> claims_;
    std::vector<uint8_t> spoiled_;
    std::vector<State> entry_;
    std::vector<std::pair<uint32_t, Op>>* plan_ = nullptr;
    bool restart_ = false;
    bool broken_ = false;
};

}  // namespace literal_registers_detail

uint32_t literals_to_registers(std::vector<Op>& ops, std::span<const uint32_t> looked, uint32_t locals,
                               uint32_t room, const VTableData* object_vtable) {
    return literal_registers_detail::Pass(ops, locals, object_vtable).run(looked, room);
}

}  // namespace vindle::avm2::optimizer
