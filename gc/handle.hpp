#pragma once
// How generic containers of the player (action queue, orphan list, end-of-frame
// callbacks) trace, guard and weaken the GC values they hold.
//
// `HandleTraits<H>` tells, for a value type H that holds GC pointers (a `Gc<T>`, a
// display-object handle, a script value), how to
//   * `trace(Tracer&, const H&)`         visit its pointers strongly;
//   * `barrier(Mutation&, const H&)`     run the forward barrier before it is stored
//                                        into a traced container;
// and, for handles that have a weak form,
//   * `Weak`                             the weak handle type (hashable, equality by identity);
//   * `downgrade(const H&)`              the weak handle of a strong one;
//   * `upgrade(Mutation&, const Weak&)`  the strong handle, or nothing once it is dead;
//   * `trace_weak(Tracer&, const Weak&)` and `weak_barrier(Mutation&, const Weak&)`.
// `Gc<T>` is covered here; other handle types specialise the template next to their
// definition. `UntracedHandle` is a base for types that hold no GC pointer.

#include <optional>

#include "gc/gc.hpp"

namespace vindle::gc {

template <class H>
struct HandleTraits;

template <class T>
struct HandleTraits<Gc<T>> {
    using Weak = GcWeak<T>;
    static void trace(Tracer& t, const Gc<T>& h) { t.visit(h); }
    static void barrier(Mutation& mc, const Gc<T>& h) { mc.barrier(h.get()); }
    static Weak downgrade(const Gc<T>& h) { return h.downgrade(); }
    static std::optional<Gc<T>> upgrade(Mutation& mc, const Weak& w) {
        Gc<T> p = w.upgrade(mc);
        if (!p) return std::nullopt;
        return p;
    }
    static void trace_weak(Tracer& t, const Weak& w) { t.visit_weak(w); }
    static void weak_barrier(Mutation& mc, const Weak& w) { mc.weak_barrier(w.as_ptr()); }
};

// For value types that hold no GC pointer.
template <class H>
struct UntracedHandle {
    static void trace(Tracer&, const H&) {}
    static void barrier(Mutation&, const H&) {}
};

}  // namespace vindle::gc
