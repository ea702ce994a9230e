#pragma once
// Interning of script strings.
//
// `AvmStringInterner` holds the common strings (strongly) and a weak set of every
// interned string; it lives inside a traced object of the arena (the player's root)
// whose `trace` calls the interner's. `StringContext` pairs the arena's mutation
// handle with the interner; every operation that makes or interns strings takes it.
//
// The weak set never keeps an atom alive: once nothing else references it, a
// collection frees it, and its entry, found dead by the next lookup that passes over
// it (or by the pruning before the set grows), is removed. A dying atom is never
// handed out again.

#include <cstdint>
#include <string_view>
#include <vector>

#include "core/strings/avm_string/avm_string.hpp"
#include "core/strings/avm_string/common.hpp"

namespace vindle::common {

// Open-addressing hash set (linear probing) of weak references to interned strings,
// keyed by the FNV-1a hash of their text (wstr::str_hash_fnv).
class WeakStringSet {
public:
    // The live atom with this text, removing dead entries met on the way.
    gc::Gc<AvmStringRepr> find(gc::Mutation& mc, wstr::WStr text, uint64_t hash);
    // Adds an interned repr whose text is absent (checked by `find` just before, or
    // known to be distinct). Prunes dead entries and grows first when full.
    void insert(gc::Mutation& mc, gc::Gc<AvmStringRepr> repr, uint64_t hash);
    // Removes every dead entry.
    void prune(gc::Mutation& mc);

    size_t len() const { return len_; }  // entries, dead ones not yet removed included
    size_t capacity() const { return slots_.size(); }
    void trace(gc::Tracer& t) const;

private:
    enum class State : uint8_t { Empty, Full, Deleted };
    struct Slot {
        uint64_t hash = 0;
        gc::WeakMember<AvmStringRepr> ptr;
        State state = State::Empty;
    };
    static size_t max_load(size_t cap) { return cap - cap / 8; }
    size_t insert_slot(uint64_t hash) const;
    void rehash(size_t new_cap);

    std::vector<Slot> slots_;
    size_t len_ = 0;   // Full slots
    size_t used_ = 0;  // Full and Deleted slots
};

class AvmStringInterner {
public:
    // Builds the common strings; the first strings interned in the set.
    explicit AvmStringInterner(gc::Mutation& mc);
    AvmStringInterner(const AvmStringInterner&) = delete;
    AvmStringInterner& operator=(const AvmStringInterner&) = delete;

    const CommonStrings& common() const { return common_; }
    WeakStringSet& set() { return set_; }
    const WeakStringSet& set() const { return set_; }
    void trace(gc::Tracer& t) const {
        common_.trace(t);
        set_.trace(t);
    }

private:
    WeakStringSet set_;
    CommonStrings common_;
};

class StringContext {
public:
    StringContext(gc::Mutation& mc, AvmStringInterner& interner) : mc_(mc), interner_(interner) {}

    gc::Mutation& gc() const { return mc_; }
    operator gc::Mutation&() const { return mc_; }
    AvmStringInterner& interner() const { return interner_; }
    const CommonStrings& common() const { return interner_.common(); }

    // The atom of `s`'s text: `s` itself when interned; an existing atom; or `s`
    // interned in place (a dependent string is copied first).
    AvmAtom intern(AvmString s);
    // The atom of a static text (not copied; it must outlive the arena).
    AvmAtom intern_static(std::string_view static_text);
    AvmAtom intern_wstr(wstr::WStr text);
    AvmAtom intern_wstr(wstr::WString&& text);

    // A one-unit string: the common string below 128.
    AvmString make_char(uint16_t unit);
    // Units [start, end) of `s`, sharing its buffer; the common empty and one-character
    // strings where they apply. Fatal ("string indices out of bounds") unless
    // start <= end <= len.
    AvmString substring(AvmString s, size_t start, size_t end);

private:
    gc::Mutation& mc_;
    AvmStringInterner& interner_;
};

}  // namespace vindle::common
