#pragma once
// Display objects without a parent that still run frames (script-made clips not yet
// placed, clips removed while scripts hold them). The list holds them weakly: an
// orphan that nothing else references is collected and drops out of the list.
//
// `Handle` is the display-object handle; it needs `gc::HandleTraits<Handle>` with
// a weak form (hashable, compared by identity).

#include <functional>
#include <unordered_set>
#include <utility>
#include <vector>

#include "gc/handle.hpp"

namespace vindle {

template <class Handle>
class BasicOrphanManager {
public:
    using Traits = gc::HandleTraits<Handle>;
    using Weak = typename Traits::Weak;

    // Adds the object once; adding one already listed does nothing.
    void add_orphan_obj(gc::Mutation& mc, const Handle& object) {
        Weak w = Traits::downgrade(object);
        if (!set_.insert(w).second) return;
        Traits::weak_barrier(mc, w);
        list_.push_back(w);
    }
    bool contains(const Handle& object) const { return set_.contains(Traits::downgrade(object)); }

    // Calls f(Handle) for every live orphan, in the order they were added. Orphans
    // added while it runs are not visited.
    template <class F>
    void each_orphan_obj(gc::Mutation& mc, F&& f) const {
        const size_t n = list_.size();
        std::vector<Handle> live;
        live.reserve(n);
        for (size_t i = 0; i < n; ++i)
            if (auto h = Traits::upgrade(mc, list_[i])) live.push_back(std::move(*h));
        for (Handle& h : live) f(h);
    }

    // Drops the dead entries and those for which `still_orphan(Handle)` is false (the
    // object got a parent, or no longer runs frames). Call between frames.
    template <class Pred>
    void cleanup_dead_orphans(gc::Mutation& mc, Pred&& still_orphan) {
        std::erase_if(list_, [&](const Weak& w) {
            auto h = Traits::upgrade(mc, w);
            if (h && still_orphan(*h)) return false;
            set_.erase(w);
            return true;
        });
    }
    void cleanup_dead_orphans(gc::Mutation& mc) {
        cleanup_dead_orphans(mc, [](const Handle&) { return true; });
    }

    size_t size() const { return list_.size(); }  // dead entries not yet dropped included
    void trace(gc::Tracer& t) const {
        for (const Weak& w : list_) Traits::trace_weak(t, w);
    }

private:
    std::vector<Weak> list_;
    std::unordered_set<Weak> set_;
};

}  // namespace vindle
