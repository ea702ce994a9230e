#pragma once
// `ScopeChain`: the scopes captured when a function or class is made: a domain
// and a list of scope entries, outermost first (entry 0 is the global object of
// the script that made the chain). A chain's list never changes; extending a
// chain makes a new list.

#include <span>
#include <vector>

#include "core/avm2/value.hpp"
#include "gc/gc.hpp"

namespace vindle::avm2 {

class DomainData;

struct Scope {
    Value value;
    bool with = false;
    void trace(gc::Tracer& t) const { value.trace(t); }
};

class ScopeList final : public gc::Object {
public:
    explicit ScopeList(std::vector<Scope> entries) : entries(std::move(entries)) {}
    void trace(gc::Tracer& t) const override {
        for (const auto& s : entries) s.trace(t);
    }
    const std::vector<Scope> entries;
};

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
        std::vector<Scope> entries;
        if (outer.list_) entries = outer.list_->entries;
        entries.insert(entries.end(), scopes.begin(), scopes.end());
        ScopeChain c;
        c.domain_ = outer.domain_;
        c.list_ = mc.alloc<ScopeList>(std::move(entries));
        return c;
    }

    gc::Gc<DomainData> domain() const { return domain_; }
    size_t len() const { return list_ ? list_->entries.size() : 0; }
    const Scope& at(size_t i) const { return list_->entries[i]; }
    bool is_empty() const { return len() == 0; }

    void trace(gc::Tracer& t) const;

private:
    gc::Gc<ScopeList> list_;
    gc::Gc<DomainData> domain_;
};

}  // namespace vindle::avm2
