#pragma once
// `ScopeChain`: the scopes captured when a function or class is made: a domain
// and a list of scope entries, outermost first (entry 0 is the global object of
// the script that made the chain). A chain's entries never change; extending
// a chain makes new entries on the old ones (a list, or a closure's own).
// `ScopeStack`: the scopes running frames pushed.

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <new>
#include <span>
#include <type_traits>

#include "core/avm2/value.hpp"
#include "gc/gc.hpp"

namespace vindle::avm2 {

class DomainData;

struct Scope {
    Value value;
    bool with = false;
    void trace(gc::Tracer& t) const { value.trace(t); }
};

// The scopes the running frames pushed, innermost last: a push and a pop
// are in line (the interpreter loop makes them on every `pushscope` and
// every return), and only growth is a call. The slots past the size keep
// whatever was there; they are never read nor traced.
class ScopeStack {
public:
    size_t size() const { return size_; }
    bool empty() const { return size_ == 0; }
    const Scope* data() const { return slots_.get(); }
    Scope* data() { return slots_.get(); }
    const Scope& operator[](size_t i) const { return slots_[i]; }
    Scope& operator[](size_t i) { return slots_[i]; }
    const Scope* begin() const { return slots_.get(); }
    const Scope* end() const { return slots_.get() + size_; }
    void push_back(const Scope& s) {
        if (size_ == capacity_) [[unlikely]]
            grow();
        slots_[size_++] = s;
    }
    void pop_back() { --size_; }
    // Drops the entries from `n` up (none when there are no more than `n`).
    void truncate(size_t n) {
        if (n < size_) size_ = n;
    }

private:
    [[gnu::noinline]] void grow() {
        const size_t capacity = capacity_ == 0 ? 64 : capacity_ * 2;
        auto slots = std::make_unique<Scope[]>(capacity);
        std::copy(slots_.get(), slots_.get() + size_, slots.get());
        slots_ = std::move(slots);
        capacity_ = capacity;
    }
    std::unique_ptr<Scope[]> slots_;
    size_t size_ = 0;
    size_t capacity_ = 0;
};

// The entries of a chain: those of the entries it extends (its outer ones,
// none for entries made on a chain without entries), then its own, held
// right after this record. The outer entries are shared, not copied: a
// closure made on every call of its maker costs its maker's own scopes only.
// A read walks outwards to the record that holds the entry; records nest as
// deep as function literals do in the source, so the walk is short. The
// outermost record holds the chain's domain where the others hold their
// outer entries. Own entries are the values, then a bit a value for its
// `with` flag, so that an entry takes 16 bytes instead of a padded `Scope`'s
// 24; a record whose own entries are all objects (nearly every one:
// receivers, activations, global objects) keeps their records alone, 8 bytes
// an entry. The flags of the first 31 own entries sit in the word the count
// shares, with the bit that tells the two forms apart; those of further
// entries follow the entries, a word for every 64.
//
// The record is no collected object of its own: it is the last field of its
// owner, a `ScopeList`, or a closure's function object, which keeps the
// entries its function literal captured itself, with no list of their own.
// A word that names entries (a chain, the outer link of other entries) is
// their address, with `IN_FUNCTION` set when a function object owns them.
class ScopeEntries {
public:
    // The tags of a word that names what comes before `inner`: with `ROOT`
    // set, the domain (null or not) of a chain without entries; else the
    // outer entries, owned by a function object when `IN_FUNCTION` is set,
    // by a `ScopeList` otherwise.
    static constexpr uintptr_t ROOT = 1;
    static constexpr uintptr_t IN_FUNCTION = 2;
    static constexpr uintptr_t TAGS = ROOT | IN_FUNCTION;
    // The owner has room for `inner` in the form `objects` names after this
    // record (`own_bytes` of it; `all_objects` picks the form).
    ScopeEntries(uintptr_t up, std::span<const Scope> inner, bool objects)
        : count_(static_cast<uint32_t>((up & ROOT ? 0 : outer_of(up)->count_) + inner.size())), up_(up) {
        if (inner.size() > LOW_FLAGS) [[unlikely]] {
            fill_long(inner, objects);
            return;
        }
        uint32_t low = 0;
        if (objects) {
            ObjectBase** records = own_records();
            for (size_t i = 0; i < inner.size(); ++i) {
                records[i] = inner[i].value.as_object().ptr().get();
                low |= uint32_t{inner[i].with} << i;
            }
            low |= OBJECTS;
        } else {
            Value* values = own_values();
            for (size_t i = 0; i < inner.size(); ++i) {
                ::new (values + i) Value(inner[i].value);
                low |= uint32_t{inner[i].with} << i;
            }
        }
        low_withs_ = low;
    }
    ScopeEntries(const ScopeEntries&) = delete;
    ScopeEntries& operator=(const ScopeEntries&) = delete;

    static bool all_objects(std::span<const Scope> inner) {
        bool objects = true;
        for (const Scope& s : inner) objects &= s.value.is_object();
        return objects;
    }
    // The bytes `n` own entries of the form take after the record; fatal
    // when the chain would be too long to count.
    static size_t own_bytes(uintptr_t up, size_t n, bool objects) {
        if ((up & ROOT ? 0 : outer_of(up)->count_) + n > UINT32_MAX)
            vindle::fatal("A scope chain too long to hold");
        return n * entry_bytes(objects) + high_word_count(n) * sizeof(uint64_t);
    }
    // Visits the owner of what comes before, and the own entries.
    void trace(gc::Tracer& t) const;
    // Visits the owner of the entries or domain `up` names.
    static void visit(gc::Tracer& t, uintptr_t up);

    size_t size() const { return count_; }
    size_t own_count() const { return count_ - (up_ & ROOT ? 0 : outer_of(up_)->count_); }
    uintptr_t up() const { return up_; }
    Scope operator[](size_t i) const {
        const ScopeEntries* l = holder(i);
        return Scope{l->own_value(i), l->own_with(i)};
    }
    Value value(size_t i) const {
        const ScopeEntries* l = holder(i);
        return l->own_value(i);
    }
    // The domain the outermost record holds.
    DomainData* domain() const {
        const ScopeEntries* l = this;
        while (!(l->up_ & ROOT)) l = outer_of(l->up_);
        return reinterpret_cast<DomainData*>(l->up_ & ~ROOT);
    }
    static const ScopeEntries* outer_of(uintptr_t up) {
        return reinterpret_cast<const ScopeEntries*>(up & ~IN_FUNCTION);
    }

private:
    static constexpr size_t LOW_FLAGS = 31;
    // In `low_withs_`: the own entries are object records.
    static constexpr uint32_t OBJECTS = uint32_t{1} << LOW_FLAGS;
    static size_t entry_bytes(bool objects) { return objects ? sizeof(ObjectBase*) : sizeof(Value); }
    static size_t high_word_count(size_t n) { return n > LOW_FLAGS ? (n - LOW_FLAGS + 63) / 64 : 0; }
    bool holds_objects() const { return (low_withs_ & OBJECTS) != 0; }
    // The record whose own entries hold entry `i`; `i` becomes the index among them.
    const ScopeEntries* holder(size_t& i) const {
        const ScopeEntries* l = this;
        while (!(l->up_ & ROOT)) {
            const ScopeEntries* o = outer_of(l->up_);
            if (i >= o->count_) {
                i -= o->count_;
                break;
            }
            l = o;
        }
        return l;
    }
    Value own_value(size_t i) const {
        // (Nearly every record holds objects alone.)
        if (holds_objects()) [[likely]]
            return Value::object(avm2::Object(gc::Gc<ObjectBase>::from_raw(own_records()[i])));
        return own_values()[i];
    }
    bool own_with(size_t i) const {
        if (i < LOW_FLAGS) return ((low_withs_ >> i) & 1) != 0;
        return ((high_withs()[(i - LOW_FLAGS) / 64] >> ((i - LOW_FLAGS) % 64)) & 1) != 0;
    }
    // The own entries follow the record in its owner.
    std::byte* after() const { return reinterpret_cast<std::byte*>(const_cast<ScopeEntries*>(this + 1)); }
    Value* own_values() const { return reinterpret_cast<Value*>(after()); }
    ObjectBase** own_records() const { return reinterpret_cast<ObjectBase**>(after()); }
    uint64_t* high_withs() const {
        return reinterpret_cast<uint64_t*>(after() + own_count() * entry_bytes(holds_objects()));
    }
    // More own entries than the flags of the count's word (rare): kept out
    // of line, so that the common constructor needs few registers.
    [[gnu::noinline]] void fill_long(std::span<const Scope> inner, bool objects) {
        low_withs_ = objects ? OBJECTS : 0;
        uint32_t low = 0;
        uint64_t* high = high_withs();
        for (size_t w = 0; w < high_word_count(inner.size()); ++w) high[w] = 0;
        for (size_t i = 0; i < inner.size(); ++i) {
            if (objects)
                own_records()[i] = inner[i].value.as_object().ptr().get();
            else
                ::new (own_values() + i) Value(inner[i].value);
            if (!inner[i].with) continue;
            if (i < LOW_FLAGS)
                low |= uint32_t{1} << i;
            else
                high[(i - LOW_FLAGS) / 64] |= uint64_t{1} << ((i - LOW_FLAGS) % 64);
        }
        low_withs_ |= low;
    }
    const uint32_t count_;  // every entry, the outer records' included
    uint32_t low_withs_ = 0;
    const uintptr_t up_;
};
static_assert(std::is_trivially_destructible_v<Value>, "own values are never destroyed");
static_assert(alignof(Value) <= 8 && alignof(ScopeEntries) == 8 && sizeof(ScopeEntries) % 8 == 0,
              "own entries follow their record at 8-byte alignment");

// The entries a chain adds to the chain it extends, in a cell of their own
// (those of a closure are kept in its function object instead).
class ScopeList final : public gc::Object {
public:
    using gc_destructor_optional = ScopeList;
    ScopeList(uintptr_t up, std::span<const Scope> inner, bool objects) : entries_(up, inner, objects) {}
    static gc::Gc<ScopeList> make(gc::Mutation& mc, uintptr_t up, std::span<const Scope> inner) {
        const bool objects = ScopeEntries::all_objects(inner);
        return mc.alloc_trailing<ScopeList>(ScopeEntries::own_bytes(up, inner.size(), objects), up, inner,
                                            objects);
    }
    void trace(gc::Tracer& t) const override { entries_.trace(t); }
    const ScopeEntries& entries() const { return entries_; }
    // The list whose entries these are.
    static const ScopeList* owner_of(const ScopeEntries* e);

private:
    // Last: the own entries follow it, in the trailing storage.
    ScopeEntries entries_;
};

// A chain is one word: its innermost entries (see `ScopeEntries` for the
// tags), or with `ScopeEntries::ROOT` set, the domain (null or not) of a
// chain without entries. Frames, function objects and classes each hold one.
class ScopeChain {
public:
    ScopeChain() = default;
    static ScopeChain new_(gc::Gc<DomainData> domain) {
        ScopeChain c;
        c.bits_ = reinterpret_cast<uintptr_t>(domain.get()) | ScopeEntries::ROOT;
        return c;
    }
    // The same chain without new scopes, else a new list: the old entries
    // (shared with the old chain), then copies of the new ones.
    static ScopeChain chain(gc::Mutation& mc, const ScopeChain& outer, std::span<const Scope> scopes) {
        if (scopes.empty()) return outer;
        ScopeChain c;
        c.bits_ = reinterpret_cast<uintptr_t>(&ScopeList::make(mc, outer.bits_, scopes)->entries());
        return c;
    }
    // The chain a word names (`bits`), or the chain whose innermost entries
    // a function object owns.
    static ScopeChain from_bits(uintptr_t bits) {
        ScopeChain c;
        c.bits_ = bits;
        return c;
    }
    static ScopeChain in_function(const ScopeEntries* entries) {
        return from_bits(reinterpret_cast<uintptr_t>(entries) | ScopeEntries::IN_FUNCTION);
    }
    uintptr_t bits() const { return bits_; }

    gc::Gc<DomainData> domain() const {
        if (bits_ & ScopeEntries::ROOT)
            return gc::Gc<DomainData>::from_raw(reinterpret_cast<DomainData*>(bits_ & ~ScopeEntries::ROOT));
        return gc::Gc<DomainData>::from_raw(list()->domain());
    }
    size_t len() const { return bits_ & ScopeEntries::ROOT ? 0 : list()->size(); }
    Scope at(size_t i) const { return (*list())[i]; }
    // The value of entry `i`.
    Value value_at(size_t i) const { return list()->value(i); }
    bool is_empty() const { return len() == 0; }

    void trace(gc::Tracer& t) const { ScopeEntries::visit(t, bits_); }

private:
    const ScopeEntries* list() const { return ScopeEntries::outer_of(bits_); }
    uintptr_t bits_ = ScopeEntries::ROOT;  // no entries, no domain
};

}  // namespace vindle::avm2
