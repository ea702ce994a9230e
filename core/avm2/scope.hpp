#pragma once
// `ScopeChain`: the scopes captured when a function or class is made: a domain
// and a list of scope entries, outermost first (entry 0 is the global object of
// the script that made the chain). A chain's list never changes; extending a
// chain makes a new list.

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
// chain, which each closure made makes).
class ScopeList final : public gc::Object {
public:
    // The entries `outer` then `inner`; allocated with room for both.
    ScopeList(std::span<const Scope> outer, std::span<const Scope> inner)
        : count_(outer.size() + inner.size()) {
        copy_entries(copy_entries(entries(), outer), inner);
    }
    static gc::Gc<ScopeList> make(gc::Mutation& mc, std::span<const Scope> outer,
                                  std::span<const Scope> inner) {
        return mc.alloc_trailing<ScopeList>((outer.size() + inner.size()) * sizeof(Scope), outer, inner);
    }
    void trace(gc::Tracer& t) const override {
        for (const Scope& s : view()) s.trace(t);
    }
    size_t size() const { return count_; }
    const Scope& operator[](size_t i) const { return entries()[i]; }
    std::span<const Scope> view() const { return {entries(), count_}; }

private:
    Scope* entries() const { return reinterpret_cast<Scope*>(gc::trailing_storage(this)); }
    // Copies `from` to `to` onward, giving the end of the copy. Most chains
    // hold a few entries: those are copied one by one in line, which costs
    // less than the library copy a loop would become.
    static Scope* copy_entries(Scope* to, std::span<const Scope> from) {
        const Scope* s = from.data();
        switch (from.size()) {
            case 3: ::new (to + 2) Scope(s[2]); [[fallthrough]];
            case 2: ::new (to + 1) Scope(s[1]); [[fallthrough]];
            case 1: ::new (to) Scope(s[0]); [[fallthrough]];
            case 0: return to + from.size();
            default: break;
        }
        for (const Scope& e : from) ::new (to++) Scope(e);
        return to;
    }
    const size_t count_;
};
static_assert(std::is_trivially_destructible_v<Scope>, "a list's entries are never destroyed");
static_assert(alignof(Scope) <= 8, "a list's entries follow it at 8-byte alignment");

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
        c.list_ = ScopeList::make(mc, outer.list_ ? outer.list_->view() : std::span<const Scope>(), scopes);
        return c;
    }

    gc::Gc<DomainData> domain() const { return domain_; }
    size_t len() const { return list_ ? list_->size() : 0; }
    const Scope& at(size_t i) const { return (*list_)[i]; }
    bool is_empty() const { return len() == 0; }

    void trace(gc::Tracer& t) const;

private:
    gc::Gc<ScopeList> list_;
    gc::Gc<DomainData> domain_;
};

}  // namespace vindle::avm2
