#include "core/strings/avm_string/interner.hpp"

#include <bit>

#include "base/fatal.hpp"

namespace vindle::common {

using wstr::WStr;
using wstr::WString;

// ---- WeakStringSet ----

namespace {

// Full and deleted slots allowed before the set is pruned or grown: five
// eighths. Most lookups miss (a new pool string), and a miss walks the whole
// run of occupied slots from its start, deleted ones and dead atoms included:
// about 4 slots on average at five eighths, 8 at three quarters and dozens at
// seven eighths, each run reaching into further cache lines.
size_t load_limit(size_t cap) { return cap - cap / 4 - cap / 8; }

}  // namespace

gc::Gc<AvmStringRepr> WeakStringSet::find(gc::Mutation& mc, WStr text, uint64_t hash) {
    if (slots_.empty()) return nullptr;
    const size_t mask = slots_.size() - 1;
    for (size_t i = hash & mask;; i = (i + 1) & mask) {
        Slot& s = slots_[i];
        if (s.state == State::Empty) return nullptr;
        if (s.state != State::Full || s.hash != hash) continue;
        if (s.ptr.is_dead(mc)) {
            // Dead: its text must not be read. Drop it and go on probing.
            s.ptr.clear();
            s.state = State::Deleted;
            --len_;
            continue;
        }
        const AvmStringRepr* r = s.ptr.as_ptr();
        const WStr t = r->as_wstr();
        if ((t.data() == text.data() && t.meta() == text.meta()) || wstr::str_eq(t, text))
            return s.ptr.upgrade(mc);
    }
}

size_t WeakStringSet::insert_slot(uint64_t hash) const {
    const size_t mask = slots_.size() - 1;
    for (size_t i = hash & mask;; i = (i + 1) & mask)
        if (slots_[i].state != State::Full) return i;
}

void WeakStringSet::insert(gc::Mutation& mc, gc::Gc<AvmStringRepr> repr, uint64_t hash) {
    VINDLE_ASSERT(repr->is_interned());
    size_t i = slots_.empty() ? 0 : insert_slot(hash);
    if (slots_.empty() || (slots_[i].state == State::Empty && used_ + 1 > load_limit(slots_.size()))) {
        // No room without growing: drop the dead entries first. Grow only when at
        // most half of the entries were dead; otherwise the freed room is reused.
        const size_t n = len_;
        prune(mc);
        const size_t m = len_;
        size_t cap = std::max<size_t>(slots_.size(), 16);
        if (m >= n / 2)
            while (load_limit(cap) < n + 1) cap *= 2;
        rehash(cap);
        i = insert_slot(hash);
    }
    Slot& s = slots_[i];
    if (s.state == State::Empty) ++used_;
    s.hash = hash;
    s.ptr.set(mc, repr.downgrade());
    s.state = State::Full;
    ++len_;
}

void WeakStringSet::prune(gc::Mutation& mc) {
    for (Slot& s : slots_) {
        if (s.state == State::Full && s.ptr.is_dead(mc)) {
            s.ptr.clear();
            s.state = State::Deleted;
            --len_;
        }
    }
}

void WeakStringSet::rehash(size_t new_cap) {
    VINDLE_ASSERT(std::has_single_bit(new_cap) && load_limit(new_cap) > len_);
    std::vector<Slot> old = std::move(slots_);
    slots_.assign(new_cap, Slot{});
    used_ = 0;
    const size_t mask = new_cap - 1;
    for (const Slot& s : old) {
        if (s.state != State::Full) continue;
        size_t i = s.hash & mask;
        while (slots_[i].state == State::Full) i = (i + 1) & mask;
        slots_[i] = s;  // a move among the slots of one owner: no barrier needed
        ++used_;
    }
}

void WeakStringSet::trace(gc::Tracer& t) const {
    for (const Slot& s : slots_)
        if (s.state == State::Full) t.visit_weak(s.ptr);
}

// ---- AvmStringInterner ----

AvmStringInterner::AvmStringInterner(gc::Mutation& mc) : common_(CommonStrings::create(mc, set_)) {}

// ---- StringContext ----

AvmAtom StringContext::intern(AvmString s) {
    if (s.is_interned()) return AvmAtom::from_interned(s.repr());
    const WStr text = s.as_wstr();
    const uint64_t hash = wstr::str_hash_fnv(text);
    WeakStringSet& set = interner_.set();
    if (gc::Gc<AvmStringRepr> found = set.find(mc_, text, hash)) return AvmAtom::from_interned(found);
    gc::Gc<AvmStringRepr> repr =
        s.is_dependent() ? AvmStringRepr::new_copy(mc_, text, static_cast<uint32_t>(text.len()), true)
                         : s.repr();
    repr->mark_interned();
    set.insert(mc_, repr, hash);
    return AvmAtom::from_interned(repr);
}

AvmAtom StringContext::intern_static(std::string_view static_text) {
    const WStr text(static_text);
    const uint64_t hash = wstr::str_hash_fnv(text);
    WeakStringSet& set = interner_.set();
    if (gc::Gc<AvmStringRepr> found = set.find(mc_, text, hash)) return AvmAtom::from_interned(found);
    gc::Gc<AvmStringRepr> repr = AvmStringRepr::new_static(mc_, text, true);
    set.insert(mc_, repr, hash);
    return AvmAtom::from_interned(repr);
}

AvmAtom StringContext::intern_wstr(WStr text) {
    const uint64_t hash = wstr::str_hash_fnv(text);
    WeakStringSet& set = interner_.set();
    if (gc::Gc<AvmStringRepr> found = set.find(mc_, text, hash)) return AvmAtom::from_interned(found);
    gc::Gc<AvmStringRepr> repr = AvmStringRepr::new_copy(mc_, text, static_cast<uint32_t>(text.len()), true);
    set.insert(mc_, repr, hash);
    return AvmAtom::from_interned(repr);
}

AvmAtom StringContext::intern_wstr(WString&& text) {
    const uint64_t hash = wstr::str_hash_fnv(text);
    WeakStringSet& set = interner_.set();
    if (gc::Gc<AvmStringRepr> found = set.find(mc_, text, hash)) return AvmAtom::from_interned(found);
    gc::Gc<AvmStringRepr> repr = AvmStringRepr::new_taken(mc_, std::move(text), true);
    set.insert(mc_, repr, hash);
    return AvmAtom::from_interned(repr);
}

AvmString StringContext::make_char(uint16_t unit) {
    if (unit < 0x80) return common().ascii_chars[unit];
    if (unit < 0x100) {
        const uint8_t u8 = static_cast<uint8_t>(unit);
        return AvmString::make(mc_, WStr::from_units(std::span<const uint8_t>(&u8, 1)));
    }
    return AvmString::make(mc_, WStr::from_units(std::span<const uint16_t>(&unit, 1)));
}

AvmString StringContext::substring(AvmString s, size_t start, size_t end) {
    if (start == end) return common().str_empty;
    const WStr text = s.as_wstr();
    if (end == start + 1 && start < text.len() && text.unit(start) < 0x80)
        return common().ascii_chars[text.unit(start)];
    const WStr part = text.slice(start, end);  // fatal outside the string
    gc::Gc<AvmStringRepr> owner = s.is_dependent() ? s.repr()->owner() : s.repr();
    return AvmStringRepr::new_dependent(mc_, owner, part.data(), part.meta());
}

}  // namespace vindle::common
