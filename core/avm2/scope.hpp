#pragma once
// `ScopeChain`: the scopes captured when a function or class is made: a domain
// and a list of scope entries, outermost first (entry 0 is the global object of
// the script that made the chain). A chain's list never changes; extending a
// chain makes a new list.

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

// The entries of a chain, held in the object itself (one allocation a
// chain, which each closure made makes): the values, then a bit a value for
// its `with` flag (a word for every 64), so that an entry takes 16 bytes
// instead of a padded `Scope`'s 24.
class ScopeList final : public gc::Object {
public:
    // The entries of `outer` (none when null) then `inner`; allocated with
    // room for both.
    ScopeList(const ScopeList* outer, std::span<const Scope> inner)
        : count_((outer ? outer->count_ : 0) + inner.size()) {
        Value* values = this->values();
        uint64_t* withs = this->withs();
        const size_t first = outer ? outer->count_ : 0;
        // The outer flags start at bit 0 as here, and bits past an outer
        // list's end are clear: its words are copied as they are.
        const size_t outer_words = word_count(first);
        for (size_t w = 0; w < word_count(count_); ++w) withs[w] = w < outer_words ? outer->withs()[w] : 0;
        if (outer) copy_values(values, outer->values(), first);
        for (size_t i = 0; i < inner.size(); ++i) {
            ::new (values + first + i) Value(inner[i].value);
            if (inner[i].with) withs[(first + i) / 64] |= uint64_t{1} << ((first + i) % 64);
        }
    }
    static gc::Gc<ScopeList> make(gc::Mutation& mc, const ScopeList* outer, std::span<const Scope> inner) {
        const size_t n = (outer ? outer->count_ : 0) + inner.size();
        return mc.alloc_trailing<ScopeList>(n * sizeof(Value) + word_count(n) * sizeof(uint64_t), outer,
                                            inner);
    }
    void trace(gc::Tracer& t) const override {
        for (size_t i = 0; i < count_; ++i) values()[i].trace(t);
    }
    size_t size() const { return count_; }
    Scope operator[](size_t i) const { return Scope{values()[i], ((withs()[i / 64] >> (i % 64)) & 1) != 0}; }
    const Value& value(size_t i) const { return values()[i]; }

private:
    static size_t word_count(size_t n) { return (n + 63) / 64; }
    Value* values() const { return reinterpret_cast<Value*>(gc::trailing_storage(this)); }
    uint64_t* withs() const { return reinterpret_cast<uint64_t*>(values() + count_); }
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
    const size_t count_;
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
