#pragma once
// The player's use of the collector between mutation scopes: once per frame and
// after each update from outside the frame loop it pays the collection work that
// allocation owed; when a full collection was asked for (System.gc on AIR, the
// host's release of memory) it runs one instead, which settles the ephemeron
// tables until no value becomes newly reachable and frees everything unreachable.
// Once a collection cycle has ended, tables that hold weak keys drop the entries
// whose keys died (the library's class-to-symbol tables, AVM2 weak dictionaries).

#include <cstddef>
#include <functional>

#include "gc/gc.hpp"

namespace vindle {

struct CollectionStep {
    bool full = false;            // a full collection ran
    bool cycle_finished = false;  // at least one collection cycle ended in this step
};

// A full collection asked for by the VM or the host; read and cleared by the next step.
struct FullCollectionRequest {
    bool requested = false;
    void request() { requested = true; }
    bool take() {
        const bool r = requested;
        requested = false;
        return r;
    }
};

// One collection step. `after_cycle(full)` runs (outside any mutation scope; it
// opens its own) when a cycle ended, so that weak-keyed tables can be pruned.
template <class Root>
CollectionStep collect_garbage(gc::Arena<Root>& arena, FullCollectionRequest& request,
                               const std::function<void(bool full)>& after_cycle = {}) {
    CollectionStep step;
    const std::size_t cycles_before = arena.metrics().cycles;
    if (request.take()) {
        arena.collect_all();
        step.full = true;
    } else {
        arena.collect_debt();
    }
    step.cycle_finished = arena.metrics().cycles != cycles_before;
    if (step.cycle_finished && after_cycle) after_cycle(step.full);
    return step;
}

}  // namespace vindle
