#pragma once
// `ScopeChain`: the scopes captured when a function or class is made: a domain
// and a list of scope entries, outermost first (entry 0 is the global object of
// the script that made the chain). A chain's list never changes; extending a
// chain makes a new list. `ScopeStack`: the scopes running frames pushed.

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

// The entries of a chain, held in the object itself (one allocation a
// chain, which each closure made makes): the values, then a bit a value for
// its `with` flag, so that an entry takes 16 bytes instead of a padded
// `Scope`'s 24. The flags of the first 32 entries sit in the word the count
// shares; those of further entries follow the values, a word for every 64.
class ScopeList final : public gc::Object {
public:
    // The entries of `outer` (none when null) then `inner`; allocated with
    // room for both.
    ScopeList(const ScopeList* outer, std::span<const Scope> inner)
        : count_(static_cast<uint32_t>((outer ? outer->count_ : 0) + inner.size())) {
        if (count_ > LOW_FLAGS) [[unlikely]] {
            fill_long(outer, inner);
            return;
        }
        // The outer flags start at the same bits as here, and bits past an
        // outer list's end are clear: its word is copied as it is.
        Value* values = this->values();
        size_t first = 0;
        uint32_t low = 0;
        if (outer) {
            first = outer->count_;
            copy_values(values, outer->values(), first);
            low = outer->low_withs_;
        }
        for (size_t i = 0; i < inner.size(); ++i) {
            ::new (values + first + i) Value(inner[i].value);
            low |= uint32_t{inner[i].with} << (first + i);
        }
        low_withs_ = low;
    }
    static gc::Gc<ScopeList> make(gc::Mutation& mc, const ScopeList* outer, std::span<const Scope> inner) {
        const size_t n = (outer ? outer->count_ : 0) + inner.size();
        if (n > UINT32_MAX) vindle::fatal("A scope chain too long to hold");
        return mc.alloc_trailing<ScopeList>(n * sizeof(Value) + high_word_count(n) * sizeof(uint64_t), outer,
                                            inner);
    }
    void trace(gc::Tracer& t) const override {
        for (size_t i = 0; i < count_; ++i) values()[i].trace(t);
    }
    size_t size() const { return count_; }
    Scope operator[](size_t i) const { return Scope{values()[i], with_at(i)}; }
    const Value& value(size_t i) const { return values()[i]; }

private:
    static constexpr size_t LOW_FLAGS = 32;
    static size_t high_word_count(size_t n) { return n > LOW_FLAGS ? (n - LOW_FLAGS + 63) / 64 : 0; }
    bool with_at(size_t i) const {
        if (i < LOW_FLAGS) return ((low_withs_ >> i) & 1) != 0;
        return ((high_withs()[(i - LOW_FLAGS) / 64] >> ((i - LOW_FLAGS) % 64)) & 1) != 0;
    }
    Value* values() const { return reinterpret_cast<Value*>(gc::trailing_storage(this)); }
    uint64_t* high_withs() const { return reinterpret_cast<uint64_t*>(values() + count_); }
    // A list past the flags of the count's word (rare): kept out of line, so
    // that the common constructor needs few registers.
    [[gnu::noinline]] void fill_long(const ScopeList* outer, std::span<const Scope> inner) {
        Value* values = this->values();
        const size_t first = outer ? outer->count_ : 0;
        if (first != 0) copy_values(values, outer->values(), first);
        uint32_t low = first != 0 ? outer->low_withs_ : 0;
        uint64_t* high = high_withs();
        const size_t outer_words = first != 0 ? high_word_count(first) : 0;
        for (size_t w = 0; w < high_word_count(count_); ++w)
            high[w] = w < outer_words ? outer->high_withs()[w] : 0;
        for (size_t i = 0; i < inner.size(); ++i) {
            const size_t at = first + i;
            ::new (values + at) Value(inner[i].value);
            if (!inner[i].with) continue;
            if (at < LOW_FLAGS)
                low |= uint32_t{1} << at;
            else
                high[(at - LOW_FLAGS) / 64] |= uint64_t{1} << ((at - LOW_FLAGS) % 64);
        }
        low_withs_ = low;
    }
    // Most chains hold a few entries: those are copied one by one in line,
    // which costs less than the library copy a loop would become.
    static void copy_values(Value* to, const Value* from, size_t n) {
        switch (n) {
            case 3: ::new (to + 2) Value(from[2]); [[fallthrough]];
            case 2: ::new (to + 1) Value(from[1]); [[fallthrough]];
            case 1: ::new (to) Value(from[0]); [[fallthrough]];
            case 0: return;
            default: std::uninitialized_copy_n(from, n, to);
        }
    }
    const uint32_t count_;
    uint32_t low_withs_ = 0;
};
static_assert(std::is_trivially_destructible_v<Value>, "a list's values are never destroyed");
static_assert(alignof(Value) <= 8, "a list's values follow it at 8-byte alignment");

class ScopeChain {
public:
    ScopeChain() = default;
    static ScopeChain new_(gc::Gc<DomainData> domain) {
        ScopeChain c;
        c.domain_ = domain;
        return c;
    }
    // The same chain without new scopes, else a new list: the old entries, then
    // copies of the new ones.
    static ScopeChain chain(gc::Mutation& mc, const ScopeChain& outer, std::span<const Scope> scopes) {
        if (scopes.empty()) return outer;
        ScopeChain c;
        c.domain_ = outer.domain_;
        c.list_ = ScopeList::make(mc, outer.list_.get(), scopes);
        return c;
    }

    gc::Gc<DomainData> domain() const { return domain_; }
    size_t len() const { return list_ ? list_->size() : 0; }
    Scope at(size_t i) const { return (*list_)[i]; }
    // The value of entry `i`, read in place.
    const Value& value_at(size_t i) const { return list_->value(i); }
    bool is_empty() const { return len() == 0; }

    void trace(gc::Tracer& t) const;

private:
    gc::Gc<ScopeList> list_;
    gc::Gc<DomainData> domain_;
};

}  // namespace vindle::avm2
