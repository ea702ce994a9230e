#include "gc/gc.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <limits>
#include <string>
#include <thread>
#include <vector>

namespace gc = vindle::gc;

namespace {

// Counts constructed-and-not-yet-destroyed nodes.
int g_live_nodes = 0;
int g_finalized = 0;

struct Node final : gc::Object {
    explicit Node(int v = 0) : value(v) { ++g_live_nodes; }
    ~Node() override { --g_live_nodes; }
    void finalize() override { ++g_finalized; }
    void trace(gc::Tracer& t) const override {
        t.visit(next);
        t.visit_weak(weak);
        t.visit_all(edges);
    }
    int value;
    gc::Member<Node> next;
    gc::WeakMember<Node> weak;
    std::vector<gc::Member<Node>> edges;
};

using Table = gc::EphemeronTable<Node, Node>;

struct Root final : gc::Object {
    void trace(gc::Tracer& t) const override {
        t.visit(node);
        t.visit(table);
        t.visit_weak(weak);
    }
    gc::Member<Node> node;
    gc::Member<Table> table;
    gc::WeakMember<Node> weak;
};

int frame_value(Root& root) { return root.node->value + 1; }

gc::ArenaOptions checked() {
    gc::ArenaOptions o;
    o.debug_checks = true;
    return o;
}

class GcTest : public ::testing::Test {
protected:
    void SetUp() override {
        g_live_nodes = 0;
        g_finalized = 0;
    }
    gc::Arena<Root> arena{[](gc::Mutation& mc) { return mc.alloc<Root>(); }, checked()};
};

TEST_F(GcTest, CyclesAreCollectedAndReachableObjectsKept) {
    arena.mutate([](gc::Mutation& mc, Root& root) {
        // An unreachable three-node cycle and a reachable two-node cycle.
        auto a = mc.alloc<Node>(1), b = mc.alloc<Node>(2), c = mc.alloc<Node>(3);
        a->next.set(mc, b);
        b->next.set(mc, c);
        c->next.set(mc, a);
        auto d = mc.alloc<Node>(4), e = mc.alloc<Node>(5);
        d->next.set(mc, e);
        e->next.set(mc, d);
        root.node.set(mc, d);
    });
    EXPECT_EQ(g_live_nodes, 5);
    arena.collect_all();
    EXPECT_EQ(g_live_nodes, 2);
    EXPECT_EQ(g_finalized, 3);
    arena.mutate([](gc::Mutation&, Root& root) {
        EXPECT_EQ(root.node->value, 4);
        EXPECT_EQ(root.node->next->next.get(), root.node.get());
    });
    EXPECT_EQ(arena.metrics().live_objects, 3u);  // root and the kept cycle
    arena.mutate([](gc::Mutation&, Root& root) { root.node.clear(); });
    arena.collect_all();
    EXPECT_EQ(g_live_nodes, 0);
    EXPECT_EQ(arena.metrics().live_objects, 1u);
}

TEST_F(GcTest, WeakPointersClearOnceTheTargetIsUnreachable) {
    arena.mutate([](gc::Mutation& mc, Root& root) {
        auto kept = mc.alloc<Node>(1);
        auto dropped = mc.alloc<Node>(2);
        root.node.set(mc, kept);
        kept->weak.set(mc, dropped.downgrade());
        root.weak.set(mc, kept.downgrade());
    });
    arena.collect_all();
    arena.mutate([](gc::Mutation& mc, Root& root) {
        EXPECT_TRUE(root.node->weak.is_dead(mc));
        EXPECT_FALSE(root.node->weak.upgrade(mc));
        ASSERT_TRUE(root.weak.upgrade(mc));
        EXPECT_EQ(root.weak.upgrade(mc)->value, 1);
    });
    EXPECT_EQ(g_live_nodes, 1);
    // The tombstone of the dead node is held while the weak pointer is traced and
    // freed once nothing points at it.
    const std::size_t with_tombstone = arena.metrics().live_objects;
    arena.mutate([](gc::Mutation&, Root& root) { root.node->weak.clear(); });
    arena.collect_all();
    EXPECT_EQ(arena.metrics().live_objects, with_tombstone - 1);
}

TEST_F(GcTest, WeakPointerReadsDeadBeforeItsTargetIsSwept) {
    arena.mutate([](gc::Mutation& mc, Root& root) {
        // Many live objects so that sweeping takes several steps; the dead one comes
        // last, to be swept last.
        auto head = mc.alloc<Node>(0);
        root.node.set(mc, head);
        for (int i = 0; i < 4000; ++i) head->edges.emplace_back(mc, mc.alloc<Node>(i));
        root.weak.set(mc, mc.alloc<Node>(7).downgrade());
    });
    // Step until marking is over but sweeping has not finished.
    while (arena.heap().phase() != gc::Phase::Sweep) arena.heap().step(64);
    EXPECT_EQ(g_live_nodes, 4002);  // the dead node is not destroyed yet ...
    arena.mutate([](gc::Mutation& mc, Root& root) {
        EXPECT_TRUE(root.weak.is_dead(mc));  // ... but it already reads as dead
        EXPECT_FALSE(root.weak.upgrade(mc));
        // Objects allocated while sweeping are alive, and survive the sweep.
        auto fresh = mc.alloc<Node>(-1);
        root.node->next.set(mc, fresh);
        EXPECT_FALSE(fresh.downgrade().is_dead(mc));
        EXPECT_FALSE(root.node.get().downgrade().is_dead(mc));
    });
    while (arena.heap().phase() != gc::Phase::Sleep) arena.heap().step(64);
    EXPECT_EQ(g_live_nodes, 4002);
    arena.mutate([](gc::Mutation&, Root& root) { EXPECT_EQ(root.node->next->value, -1); });
}

TEST_F(GcTest, UpgradingDuringMarkingKeepsTheTargetAlive) {
    arena.mutate([](gc::Mutation& mc, Root& root) {
        auto head = mc.alloc<Node>(0);
        root.node.set(mc, head);
        for (int i = 0; i < 500; ++i) head->edges.emplace_back(mc, mc.alloc<Node>(i));
        root.weak.set(mc, mc.alloc<Node>(42).downgrade());
    });
    arena.heap().step(64);
    ASSERT_EQ(arena.heap().phase(), gc::Phase::Mark);
    arena.mutate([](gc::Mutation& mc, Root& root) {
        auto revived = root.weak.upgrade(mc);
        ASSERT_TRUE(revived);
        // Stored into an object that may already be traced.
        root.node->edges.front().set(mc, revived);
    });
    arena.collect_all();
    arena.mutate([](gc::Mutation&, Root& root) { EXPECT_EQ(root.node->edges.front()->value, 42); });
}

// Edges copied into an owner the collector has traced, in a way the
// Members' own barriers do not see (a whole list assigned), while it marks:
// the owner's write barrier has it traced again, so that what only it holds
// now is kept. W is first held by X alone, and X loses it in the same change.
TEST_F(GcTest, AWriteBarrierWhileMarkingTracesItsOwnerAgain) {
    const gc::Object *root_object = nullptr, *owner = nullptr, *w = nullptr;
    arena.mutate([&](gc::Mutation& mc, Root& root) {
        auto o = mc.alloc<Node>(0);
        root.node.set(mc, o);
        auto x = mc.alloc<Node>(1);
        o->next.set(mc, x);
        auto wn = mc.alloc<Node>(42);
        x->edges.emplace_back(mc, wn);
        root_object = &root;
        owner = o.get();
        w = wn.get();
    });
    arena.collect_all();
    // Marking until the owner is traced (marked, no longer gray) while W is
    // not marked yet (the root, traced first, has the mark of this cycle).
    for (;;) {
        arena.heap().step(1);
        ASSERT_EQ(arena.heap().phase(), gc::Phase::Mark)
            << "the marking ended before the owner was traced alone";
        const uint8_t strong = gc::detail::header_of(root_object)->mark;
        const gc::detail::Header* h = gc::detail::header_of(owner);
        if (h->mark == strong && !(h->flags & gc::detail::FLAG_GRAY) &&
            gc::detail::header_of(w)->mark != strong)
            break;
    }
    arena.mutate([](gc::Mutation& mc, Root& root) {
        Node& o = *root.node;
        o.edges = o.next->edges;
        o.next->edges.clear();
        mc.write_barrier(root.node.get());
    });
    // (The heap's debug checks stop on a traced object that points to an
    // unmarked one as the marking ends.)
    arena.collect_all();
    arena.mutate([](gc::Mutation&, Root& root) {
        ASSERT_EQ(root.node->edges.size(), 1u);
        EXPECT_EQ(root.node->edges.front()->value, 42);
    });
}

TEST_F(GcTest, EphemeronChainsSettle) {
    // k1 -> v1, v1 holds k2, k2 -> v2, v2 holds k3, k3 -> v3: only k1 is held
    // strongly. Entries are inserted last-link-first so a single pass cannot settle.
    arena.mutate([](gc::Mutation& mc, Root& root) {
        auto table = mc.alloc<Table>();
        root.table.set(mc, table);
        std::vector<gc::Gc<Node>> keys, values;
        for (int i = 0; i < 3; ++i) {
            keys.push_back(mc.alloc<Node>(10 + i));
            values.push_back(mc.alloc<Node>(20 + i));
        }
        for (int i = 0; i < 2; ++i) values[i]->next.set(mc, keys[i + 1]);
        for (int i = 2; i >= 0; --i) table->set(mc, keys[i], values[i]);
        // A value that refers to its own key keeps neither alive.
        auto lone_key = mc.alloc<Node>(30);
        auto lone_value = mc.alloc<Node>(31);
        lone_value->next.set(mc, lone_key);
        table->set(mc, lone_key, lone_value);
        root.node.set(mc, keys[0]);
    });
    arena.collect_all();
    EXPECT_EQ(g_live_nodes, 6);
    arena.mutate([](gc::Mutation&, Root& root) {
        EXPECT_EQ(root.table->size(), 3u);
        auto k = root.node.get();
        for (int i = 0; i < 3; ++i) {
            auto v = root.table->get(k);
            ASSERT_TRUE(v);
            EXPECT_EQ(v->value, 20 + i);
            k = v->next.get();
        }
    });
    arena.mutate([](gc::Mutation&, Root& root) { root.node.clear(); });
    arena.collect_all();
    EXPECT_EQ(g_live_nodes, 0);
    arena.mutate([](gc::Mutation&, Root& root) { EXPECT_EQ(root.table->size(), 0u); });
}

TEST_F(GcTest, EphemeronChainsSettleIncrementally) {
    arena.mutate([](gc::Mutation& mc, Root& root) {
        root.table.set(mc, mc.alloc<Table>());
        root.node.set(mc, mc.alloc<Node>(0));
    });
    arena.heap().step(1);
    ASSERT_EQ(arena.heap().phase(), gc::Phase::Mark);
    // During marking, after the table may have been traced: k -> v with k reachable
    // only through a node stored later.
    arena.mutate([](gc::Mutation& mc, Root& root) {
        auto k = mc.alloc<Node>(1);
        auto v = mc.alloc<Node>(2);
        auto k2 = mc.alloc<Node>(3);
        v->next.set(mc, k2);
        root.table->set(mc, k2, mc.alloc<Node>(4));
        root.table->set(mc, k, v);
        root.node->next.set(mc, k);
    });
    while (arena.heap().phase() != gc::Phase::Sleep) arena.heap().step(16);
    arena.collect_all();
    arena.mutate([](gc::Mutation&, Root& root) {
        auto k = root.node->next.get();
        ASSERT_TRUE(root.table->get(k));
        auto k2 = root.table->get(k)->next.get();
        ASSERT_TRUE(root.table->get(k2));
        EXPECT_EQ(root.table->get(k2)->value, 4);
    });
    EXPECT_EQ(g_live_nodes, 5);
}

TEST_F(GcTest, DynamicRootsKeepObjectsAliveAcrossScopes) {
    auto root = arena.mutate([](gc::Mutation& mc, Root&) {
        auto n = mc.alloc<Node>(5);
        n->next.set(mc, mc.alloc<Node>(6));
        return mc.stash(n);
    });
    auto copy = root;
    arena.collect_all();
    arena.collect_all();
    EXPECT_EQ(g_live_nodes, 2);
    arena.mutate([&](gc::Mutation& mc, Root&) {
        EXPECT_EQ(mc.fetch(root)->value, 5);
        EXPECT_EQ(copy.fetch(mc)->next->value, 6);
    });
    root.reset();
    arena.collect_all();
    EXPECT_EQ(g_live_nodes, 2);  // the copy still holds it
    copy.reset();
    arena.collect_all();
    EXPECT_EQ(g_live_nodes, 0);
}

struct Blob final : gc::Object {
    explicit Blob(std::size_t n) : length(n) {}
    void trace(gc::Tracer&) const override {}
    std::size_t length;
};

TEST_F(GcTest, TrailingStorageAndAccounting) {
    const auto before = arena.metrics();
    arena.mutate([](gc::Mutation& mc, Root& root) {
        auto b = mc.alloc_trailing<Blob>(1000, 1000);
        EXPECT_EQ(gc::trailing_size(b.get()), 1000u);
        std::memset(gc::trailing_storage(b.get()), 0x5a, 1000);
        EXPECT_EQ(reinterpret_cast<std::uintptr_t>(gc::trailing_storage(b.get())) % alignof(std::uint64_t),
                  0u);
        (void)root;
    });
    const auto after = arena.metrics();
    EXPECT_GE(after.total_allocated_bytes - before.total_allocated_bytes, 1000 + sizeof(Blob));
    EXPECT_EQ(after.live_objects, before.live_objects + 1);
    arena.collect_all();
    EXPECT_EQ(arena.metrics().live_bytes, before.live_bytes);
    EXPECT_EQ(arena.metrics().cycles, 1u);
}

// Objects whose type declares its destructor optional skip it when freed,
// unless they asked for it; a subclass does not inherit the declaration, and
// `finalize` runs either way.
int g_optional_destroyed = 0;
int g_optional_finalized = 0;
struct Lean : gc::Object {
    using gc_destructor_optional = Lean;
    explicit Lean(bool needs) {
        if (needs) gc::needs_destructor(this);
    }
    ~Lean() override { ++g_optional_destroyed; }
    void trace(gc::Tracer& t) const override { t.visit(next); }
    gc::Member<Lean> next;
    // (Of a size of its own, so that no root or other object shares its cells' blocks.)
    std::uint64_t room[5] = {};
};
struct LeanFinalized final : Lean {
    using gc_destructor_optional = LeanFinalized;
    using Lean::Lean;
    void finalize() override { ++g_optional_finalized; }
};
struct Heavy final : Lean {
    using Lean::Lean;
    ~Heavy() override { ++g_optional_destroyed; }
};
static_assert(gc::destructor_optional<Lean>() && gc::destructor_optional<LeanFinalized>());
static_assert(!gc::destructor_optional<Heavy>() && !gc::destructor_optional<Node>());

struct LeanRoot final : gc::Object {
    void trace(gc::Tracer& t) const override { t.visit(head); }
    gc::Member<Lean> head;
};

TEST(GcDestructors, AnOptionalDestructorRunsOnlyForObjectsThatAskForIt) {
    struct Case {
        const char* what;
        bool checks;
        bool kept;  // freed when the arena goes, else by a collection
        // Only Lean objects, some asking for their destructor: their blocks
        // hold no object that has a destructor or finalizer from the start.
        bool lean_only = false;
    };
    for (const Case c : {Case{"swept, checked", true, false}, Case{"swept, in line", false, false},
                         Case{"at teardown, checked", true, true}, Case{"at teardown, in line", false, true},
                         Case{"lean only, at teardown, in line", false, true, true},
                         Case{"lean only, at teardown, checked", true, true, true},
                         Case{"lean only, swept, in line", false, false, true}}) {
        SCOPED_TRACE(c.what);
        g_optional_destroyed = 0;
        g_optional_finalized = 0;
        int want_destroyed = 0, want_finalized = 0;
        {
            gc::ArenaOptions o;
            o.debug_checks = c.checks;
            gc::Arena<LeanRoot> arena([](gc::Mutation& mc) { return mc.alloc<LeanRoot>(); }, o);
            arena.mutate([&](gc::Mutation& mc, LeanRoot& root) {
                for (int i = 0; i < 300; ++i) {
                    const bool needs = i % 7 == 0;
                    gc::Gc<Lean> l;
                    switch (c.lean_only ? 0 : i % 3) {
                        case 0: l = mc.alloc<Lean>(needs); break;
                        case 1:
                            l = mc.alloc<LeanFinalized>(needs);
                            ++want_finalized;
                            break;
                        default: l = mc.alloc<Heavy>(needs); break;
                    }
                    // A Heavy runs both its own destructor and Lean's.
                    want_destroyed += !c.lean_only && i % 3 == 2 ? 2 : needs ? 1 : 0;
                    l->next.set(mc, root.head.get());
                    root.head.set(mc, l);
                }
                if (!c.kept) root.head.clear();
            });
            arena.collect_all();
            if (!c.kept) {
                EXPECT_EQ(g_optional_destroyed, want_destroyed);
                EXPECT_EQ(g_optional_finalized, want_finalized);
            } else {
                EXPECT_EQ(g_optional_destroyed, 0);
            }
        }
        EXPECT_EQ(g_optional_destroyed, want_destroyed);
        EXPECT_EQ(g_optional_finalized, want_finalized);
    }
}

// `try_alloc` takes a cell in line or gives null: never while marking, never
// in a checked arena (whose allocations all go through the general path), and
// at the end of a block, after which `alloc` goes on. What it makes is a
// whole object: kept while reachable, with a pointer stored by `set_in_fresh`
// traced, and freed once not.
TEST(GcTryAlloc, GivesCellsInLineOrNullAndItsObjectsAreCollectedAsAnyOther) {
    g_live_nodes = 0;
    gc::ArenaOptions o;
    o.debug_checks = false;
    gc::Arena<Root> arena([](gc::Mutation& mc) { return mc.alloc<Root>(); }, o);
    constexpr int N = 5000;
    int nulls = 0;
    arena.mutate([&](gc::Mutation& mc, Root& root) {
        auto head = mc.alloc<Node>(-1);
        root.node.set(mc, head);
        gc::Gc<Node> last;
        for (int i = 0; i < N; ++i) {
            gc::Gc<Node> n = mc.try_alloc<Node>(i);
            if (n) {
                n->next.set_in_fresh(last);
            } else {
                ++nulls;
                n = mc.alloc<Node>(i);
                n->next.set(mc, last);
            }
            last = n;
        }
        head->next.set(mc, last);
    });
    // The first cell of each new block comes through `alloc`.
    EXPECT_GE(nulls, 1);
    EXPECT_LT(nulls, N / 50);
    arena.collect_all();
    EXPECT_EQ(g_live_nodes, N + 1);
    arena.mutate([&](gc::Mutation&, Root& root) {
        int want = N - 1, count = 0;
        for (gc::Gc<Node> n = root.node->next.get(); n; n = n->next.get(), --want, ++count)
            ASSERT_EQ(n->value, want);
        EXPECT_EQ(count, N);
    });
    // While marking, nothing in line, not even from a block made meanwhile;
    // once the cycle is over, cells in line again.
    arena.heap().step(64);
    ASSERT_EQ(arena.heap().phase(), gc::Phase::Mark);
    arena.mutate([&](gc::Mutation& mc, Root&) {
        EXPECT_FALSE(mc.try_alloc<Node>(1));
        EXPECT_FALSE(mc.try_alloc<Blob>(1));
        mc.alloc<Blob>(1);  // the first of its size: a new block
        EXPECT_FALSE(mc.try_alloc<Blob>(1));
    });
    while (arena.heap().phase() != gc::Phase::Sleep) arena.heap().step(64);
    arena.mutate([&](gc::Mutation& mc, Root&) {
        EXPECT_TRUE(mc.try_alloc<Node>(1));
        EXPECT_TRUE(mc.try_alloc<Blob>(1));
    });
    arena.collect_all();
    arena.mutate([&](gc::Mutation&, Root& root) { root.node.clear(); });
    arena.collect_all();
    EXPECT_EQ(g_live_nodes, 0);
    // A checked arena takes every allocation through the general path.
    gc::Arena<Root> checked_arena([](gc::Mutation& mc) { return mc.alloc<Root>(); }, checked());
    checked_arena.mutate([&](gc::Mutation& mc, Root&) { EXPECT_FALSE(mc.try_alloc<Node>(1)); });
}

// `try_alloc_trailing` is `alloc_trailing` on the in-line way: the storage
// after the object has the size asked for (each size a cell of its own
// class, never a neighbour's bytes), it counts as allocated, and the object
// goes when unreachable. (It takes its cells as `try_alloc` does, whose
// test above covers marking.)
TEST(GcTryAlloc, TrailingStorageHasTheSizeAskedForAndIsFreedWithItsObject) {
    gc::ArenaOptions o;
    o.debug_checks = false;
    gc::Arena<Root> arena([](gc::Mutation& mc) { return mc.alloc<Root>(); }, o);
    const auto before = arena.metrics();
    const std::size_t sizes[] = {8, 16, 24, 40, 200};
    arena.mutate([&](gc::Mutation& mc, Root&) {
        for (std::size_t extra : sizes) {
            // (The first of a size may open its block through the general way.)
            gc::Gc<Blob> b = mc.try_alloc_trailing<Blob>(extra, extra);
            if (!b) b = mc.alloc_trailing<Blob>(extra, extra);
            gc::Gc<Blob> c = mc.try_alloc_trailing<Blob>(extra, extra);
            ASSERT_TRUE(c) << extra;
            for (gc::Gc<Blob> x : {b, c}) {
                EXPECT_EQ(gc::trailing_size(x.get()), extra);
                EXPECT_EQ(reinterpret_cast<std::uintptr_t>(gc::trailing_storage(x.get())) % 8, 0u);
            }
            std::memset(gc::trailing_storage(b.get()), 0x11, extra);
            std::memset(gc::trailing_storage(c.get()), 0x22, extra);
            EXPECT_EQ(b->length, extra);
            EXPECT_EQ(static_cast<int>(gc::trailing_storage(b.get())[extra - 1]), 0x11);
            EXPECT_EQ(c->length, extra);
        }
    });
    const auto after = arena.metrics();
    EXPECT_EQ(after.live_objects, before.live_objects + 2 * std::size(sizes));
    arena.collect_all();
    EXPECT_EQ(arena.metrics().live_objects, before.live_objects);
}

// The spare bits of a header are the object's own: zero in every new object,
// a reused cell's included, whichever path made it, and kept as the object
// wrote them through marking, sweeping and incremental steps.
TEST(GcHeaderSpare, IsZeroInNewObjectsAndKeptByTheCollector) {
    for (const bool checks : {true, false}) {
        SCOPED_TRACE(checks ? "checked" : "in line");
        g_live_nodes = 0;
        gc::ArenaOptions o;
        o.debug_checks = checks;
        gc::Arena<Root> arena([](gc::Mutation& mc) { return mc.alloc<Root>(); }, o);
        constexpr int N = 3000;
        const auto spare_of = [](int i) { return static_cast<uint16_t>(0x8001 + 7 * i); };
        const auto make = [](gc::Mutation& mc, int i) {
            gc::Gc<Node> n = mc.try_alloc<Node>(i);
            return n ? n : mc.alloc<Node>(i);
        };
        arena.mutate([&](gc::Mutation& mc, Root& root) {
            root.node.set(mc, mc.alloc<Node>(-1));
            for (int i = 0; i < N; ++i) {
                gc::Gc<Node> n = make(mc, i);
                EXPECT_EQ(gc::header_spare(n.get()), 0u);
                EXPECT_EQ(gc::object_size(n.get()), sizeof(Node));
                gc::header_spare(n.get()) = spare_of(i);
                // Every other one is kept.
                if (i % 2 == 0) root.node->edges.emplace_back(mc, n);
            }
        });
        const auto check_kept = [&] {
            arena.mutate([&](gc::Mutation&, Root& root) {
                ASSERT_EQ(root.node->edges.size(), size_t{N / 2});
                for (const auto& e : root.node->edges)
                    ASSERT_EQ(gc::header_spare(e.get().get()), spare_of(e->value));
            });
        };
        arena.collect_all();
        check_kept();
        // A cycle in small steps, with cells taken meanwhile (from the freed ones).
        arena.heap().step(64);
        arena.mutate([&](gc::Mutation& mc, Root&) {
            for (int i = 0; i < 100; ++i) EXPECT_EQ(gc::header_spare(make(mc, i).get()), 0u);
        });
        while (arena.heap().phase() != gc::Phase::Sleep) arena.heap().step(256);
        check_kept();
        arena.collect_all();
        check_kept();
        // The cells of the freed half are taken again: their spare bits are zero.
        arena.mutate([&](gc::Mutation& mc, Root&) {
            for (int i = 0; i < N; ++i) ASSERT_EQ(gc::header_spare(make(mc, i).get()), 0u);
        });
        check_kept();
    }
}

TEST(GcPacing, ALateCycleStartsWithOneBoundedStep) {
    // After a big load in one scope, the first collect_debt() starts a cycle but only
    // pays one step of work, not the whole marking of the heap.
    gc::ArenaOptions o;
    o.max_step_work = 4096;
    gc::Arena<Root> arena([](gc::Mutation& mc) { return mc.alloc<Root>(); }, o);
    arena.mutate([](gc::Mutation& mc, Root& root) {
        auto head = mc.alloc<Node>(0);
        root.node.set(mc, head);
        for (int i = 0; i < 100000; ++i) head->edges.emplace_back(mc, mc.alloc<Node>(i));
        for (int i = 0; i < 100000; ++i)
            head->edges[static_cast<std::size_t>(i)]->next.set(mc, mc.alloc<Node>(i));
    });
    arena.collect_debt();
    EXPECT_EQ(arena.metrics().phase, gc::Phase::Mark);
    arena.collect_all();  // finishes that cycle, then runs a whole one
    EXPECT_EQ(arena.metrics().phase, gc::Phase::Sleep);
    EXPECT_EQ(arena.metrics().cycles, 2u);
}

TEST(GcPacing, OneCollectDebtCallDoesBoundedWorkUntilTheLagIsReached) {
    // A heavy frame while marking owes much more than one call's share: the call pays
    // about its share and leaves the rest while the rest is within the allowed lag;
    // past the lag it pays down to the lag.
    for (bool small_lag : {false, true}) {
        gc::ArenaOptions o;
        o.max_step_work = 4096;
        o.max_collect_work = 16384;
        o.max_debt_lag = small_lag ? 65536 : (std::size_t{1} << 40);
        gc::Arena<Root> arena([](gc::Mutation& mc) { return mc.alloc<Root>(); }, o);
        arena.mutate([](gc::Mutation& mc, Root& root) {
            // A long list: every object's share of the marking is small.
            auto head = mc.alloc<Node>(0);
            root.node.set(mc, head);
            for (int i = 0; i < 50000; ++i) {
                auto n = mc.alloc<Node>(i);
                n->next.set(mc, head->next.get());
                head->next.set(mc, n);
            }
        });
        arena.heap().step(1);  // marking has begun
        ASSERT_EQ(arena.metrics().phase, gc::Phase::Mark);
        arena.mutate([](gc::Mutation& mc, Root&) {
            for (int i = 0; i < 2000; ++i) mc.alloc<Node>(i);  // garbage: work owed, less than the marking
        });
        const std::size_t owed = arena.metrics().debt;
        ASSERT_GT(owed, 65536u + 8 * o.max_collect_work);
        const auto t0 = std::chrono::steady_clock::now();
        arena.collect_debt();
        const bool out_of_time = std::chrono::steady_clock::now() - t0 >= std::chrono::microseconds(500);
        const std::size_t left = arena.metrics().debt;
        if (!small_lag) {
            // One step may be under way when the share is reached; a call that ran out
            // of time (a busy machine) stops sooner.
            if (!out_of_time) {
                EXPECT_GE(owed - left, o.max_collect_work);
            }
            EXPECT_LE(owed - left, o.max_collect_work + o.max_step_work + 256);
        } else {
            EXPECT_LE(left, o.max_debt_lag);
            EXPECT_GT(left + o.max_step_work + 256, o.max_debt_lag);
        }
        ASSERT_EQ(arena.metrics().phase, gc::Phase::Mark);
        // What is left is paid by the next calls, a share each.
        int calls = 0;
        while (arena.metrics().debt > 0 && calls < 10000) {
            arena.collect_debt();
            ++calls;
        }
        EXPECT_EQ(arena.metrics().debt, 0u);
        EXPECT_GE(calls, static_cast<int>(left / (o.max_collect_work + o.max_step_work + 256)));
    }
}

// An object whose tracing takes far longer than its size suggests.
struct SlowNode final : gc::Object {
    void trace(gc::Tracer&) const override {
        const auto until = std::chrono::steady_clock::now() + std::chrono::microseconds(100);
        while (std::chrono::steady_clock::now() < until) {
        }
    }
    char payload[4000] = {};
};
struct SlowRoot final : gc::Object {
    void trace(gc::Tracer& t) const override { t.visit_all(nodes); }
    std::vector<gc::Member<SlowNode>> nodes;
};

TEST(GcPacing, OneCollectDebtCallEndsInTimeWhenTheWorkIsPricedTooLow) {
    // The debt and every work limit allow the whole cycle in one call, but tracing
    // costs 100 us per 4 KB object: each call stops after its first slice of work
    // (well over the time a call may take), and the marking spreads over many calls.
    gc::ArenaOptions o;
    o.min_sleep_bytes = 64 * 1024;
    o.max_step_work = std::size_t{1} << 30;
    o.max_collect_work = std::size_t{1} << 30;
    o.max_debt_lag = std::size_t{1} << 40;
    gc::Arena<SlowRoot> arena([](gc::Mutation& mc) { return mc.alloc<SlowRoot>(); }, o);
    arena.mutate([](gc::Mutation& mc, SlowRoot& root) {
        for (int i = 0; i < 400; ++i) root.nodes.emplace_back(mc, mc.alloc<SlowNode>());
    });
    arena.collect_debt();
    EXPECT_EQ(arena.metrics().phase, gc::Phase::Mark);
    EXPECT_GT(arena.metrics().debt, 0u);
    int calls = 1;
    while (arena.metrics().phase == gc::Phase::Mark && calls < 1000) {
        arena.collect_debt();
        ++calls;
    }
    // 1.6 MB of marking in slices of at most 64 K units and one object.
    EXPECT_GE(calls, 20);
    EXPECT_NE(arena.metrics().phase, gc::Phase::Mark);
    arena.collect_all();
    EXPECT_EQ(arena.metrics().live_objects, 401u);
}

TEST(GcPacing, ExternalBytesCountOneSixtyFourthAsAllocation) {
    gc::ArenaOptions o;
    o.min_sleep_bytes = 64 * 1024;
    gc::Arena<Root> arena([](gc::Mutation& mc) { return mc.alloc<Root>(); }, o);
    // 64,000 bytes outside the heap count as 1,000: far below the threshold.
    arena.mutate([](gc::Mutation& mc, Root&) { mc.report_external_bytes(64 * 1000); });
    arena.collect_debt();
    EXPECT_EQ(arena.metrics().phase, gc::Phase::Sleep);
    EXPECT_EQ(arena.metrics().cycles, 0u);
    // 4 MiB count as 64 KiB: with the root's bytes, past the threshold, so a cycle starts.
    arena.mutate([](gc::Mutation& mc, Root&) { mc.report_external_bytes(4u << 20); });
    arena.collect_debt();
    EXPECT_TRUE(arena.metrics().phase != gc::Phase::Sleep || arena.metrics().cycles == 1u);
    EXPECT_EQ(arena.metrics().external_bytes, 64u * 1000 + (4u << 20));
    // While a cycle runs, reports add to the work owed (as allocation does).
    arena.collect_all();
    arena.mutate([](gc::Mutation& mc, Root& root) {
        auto head = mc.alloc<Node>(0);
        root.node.set(mc, head);
        for (int i = 0; i < 20000; ++i) head->edges.emplace_back(mc, mc.alloc<Node>(i));
    });
    arena.heap().step(1);  // starts a cycle and does a little of its marking
    ASSERT_EQ(arena.metrics().phase, gc::Phase::Mark);
    const std::size_t debt = arena.metrics().debt;
    arena.mutate([](gc::Mutation& mc, Root&) { mc.report_external_bytes(64 * 1000); });
    EXPECT_EQ(arena.metrics().debt, debt + static_cast<std::size_t>(1000 * o.work_factor));
}

gc::ArenaOptions paced_in_slices(bool debug_checks) {
    gc::ArenaOptions o;
    o.debug_checks = debug_checks;
    o.min_sleep_bytes = 32 * 1024;
    o.max_step_work = 16 * 1024;
    o.max_collect_work = 1;  // one slice a call, so that no call stops on the clock
    o.max_debt_lag = std::size_t{1} << 40;
    return o;
}

// One frame of a program that makes garbage of several sizes (some large), keeps a
// list of PACED_LIST nodes (long enough for its marking to take many slices) and
// reports external memory now and then.
constexpr int PACED_LIST = 2000;

void paced_frame(gc::Mutation& mc, Root& root, int frame) {
    for (int i = 0; i < 40 + frame % 13; ++i) mc.alloc<Node>(i);
    for (int i = 0; i < 3; ++i) mc.alloc_trailing<Blob>(std::size_t(frame % 5) * 700 + 24, 0);
    auto n = mc.alloc<Node>(frame);
    n->next.set(mc, root.node->next.get());
    root.node->next.set(mc, n);
    int len = 0;
    for (auto p = root.node.get(); p; p = p->next.get())
        if (++len == PACED_LIST) p->next.clear();
    if (frame % 7 == 3) mc.report_external_bytes(64 * 1000);
}

TEST(GcPacing, InLineAndCheckedAllocationKeepTheSameAccounts) {
    // The same program in an arena with the checks (every allocation through the
    // general path) and in one without (cells taken in line): after every frame
    // both show the same counts and debt. While marking, a frame owes its bytes
    // (and a sixty-fourth of the external ones) times the work factor; asleep it
    // owes nothing.
    auto make_root = [](gc::Mutation& mc) { return mc.alloc<Root>(); };
    gc::Arena<Root> checked_arena(make_root, paced_in_slices(true));
    gc::Arena<Root> inline_arena(make_root, paced_in_slices(false));
    for (auto* a : {&checked_arena, &inline_arena})
        a->mutate([](gc::Mutation& mc, Root& root) {
            root.node.set(mc, mc.alloc<Node>(-1));
            for (int i = 1; i < PACED_LIST; ++i) {
                auto n = mc.alloc<Node>(-1);
                n->next.set(mc, root.node->next.get());
                root.node->next.set(mc, n);
            }
        });
    int marking_frames = 0;
    for (int frame = 0; frame < 400; ++frame) {
        SCOPED_TRACE(frame);
        const gc::Metrics before = inline_arena.metrics();
        for (auto* a : {&checked_arena, &inline_arena})
            a->mutate([&](gc::Mutation& mc, Root& root) { paced_frame(mc, root, frame); });
        const gc::Metrics after = inline_arena.metrics();
        const std::size_t paced =
            after.total_allocated_bytes - before.total_allocated_bytes + (frame % 7 == 3 ? 1000 : 0);
        if (before.phase == gc::Phase::Mark) {
            ++marking_frames;
            EXPECT_EQ(after.debt, before.debt + paced * 4);
        } else if (before.phase == gc::Phase::Sleep) {
            EXPECT_EQ(after.debt, 0u);
        }
        for (auto* a : {&checked_arena, &inline_arena}) a->collect_debt();
        const gc::Metrics c = checked_arena.metrics(), i = inline_arena.metrics();
        ASSERT_EQ(c.total_allocated_bytes, i.total_allocated_bytes);
        ASSERT_EQ(c.live_bytes, i.live_bytes);
        ASSERT_EQ(c.live_objects, i.live_objects);
        ASSERT_EQ(c.heap_bytes, i.heap_bytes);
        ASSERT_EQ(c.debt, i.debt);
        ASSERT_EQ(c.cycles, i.cycles);
        ASSERT_EQ(c.phase, i.phase);
    }
    EXPECT_GT(inline_arena.metrics().cycles, 3u);
    EXPECT_GT(marking_frames, 3);
    // What is left: the root, its node and the list, each counted by its cell.
    using gc::detail::class_of;
    using gc::detail::class_size;
    for (auto* a : {&checked_arena, &inline_arena}) {
        a->collect_all();
        EXPECT_EQ(a->metrics().live_objects, 1u + PACED_LIST);
        EXPECT_EQ(a->metrics().live_bytes, class_size(class_of(8 + sizeof(Root))) +
                                               PACED_LIST * class_size(class_of(8 + sizeof(Node))));
    }
}

TEST_F(GcTest, CollectDebtRunsCyclesPacedByAllocation) {
    arena.mutate([](gc::Mutation& mc, Root& root) { root.node.set(mc, mc.alloc<Node>(0)); });
    for (int frame = 0; frame < 200; ++frame) {
        arena.mutate([](gc::Mutation& mc, Root& root) {
            // Garbage, plus a list kept at a bounded length.
            for (int i = 0; i < 500; ++i) mc.alloc<Node>(i);
            auto n = mc.alloc<Node>(frame_value(root));
            n->next.set(mc, root.node->next.get());
            root.node->next.set(mc, n);
            int len = 0;
            for (auto p = root.node.get(); p; p = p->next.get()) {
                if (++len == 50) p->next.clear();
            }
        });
        arena.collect_debt();
    }
    EXPECT_GT(arena.metrics().cycles, 2u);
    // 200 * 501 nodes were made; far fewer remain.
    EXPECT_LT(g_live_nodes, 40000);
    arena.collect_all();
    EXPECT_EQ(g_live_nodes, 50);
}

}  // namespace

// The example of the header comment, as written there.
namespace example {
struct Node final : gc::Object {
    gc::Member<Node> next;
    gc::WeakMember<Node> cache;
    int value;
    explicit Node(int v) : value(v) {}
    void trace(gc::Tracer& t) const override {
        t.visit(next);
        t.visit_weak(cache);
    }
};
struct Root final : gc::Object {
    gc::Member<Node> head;
    void trace(gc::Tracer& t) const override { t.visit(head); }
};
}  // namespace example

TEST(GcExample, HeaderExampleWorks) {
    using example::Node;
    using example::Root;
    gc::Arena<Root> arena([](gc::Mutation& mc) { return mc.alloc<Root>(); });
    gc::DynamicRoot<Node> kept = arena.mutate([](gc::Mutation& mc, Root& root) {
        gc::Gc<Node> a = mc.alloc<Node>(1);
        a->next.set(mc, mc.alloc<Node>(2));
        root.head.set(mc, a);
        return mc.stash(a->next.get());
    });
    arena.collect_debt();
    arena.mutate([&](gc::Mutation& mc, Root& root) {
        root.head.set(mc, nullptr);
        EXPECT_EQ(mc.fetch(kept)->value, 2);
    });
    arena.collect_all();
    EXPECT_EQ(arena.metrics().live_objects, 2u);  // the root and node 2
}

// A grown heap: far more blocks than a small heap holds, with objects that fill
// their cells (each cell's bytes tell which wave wrote it).
struct Holder final : gc::Object {
    void trace(gc::Tracer& t) const override { t.visit_all(items); }
    std::vector<gc::Member<Blob>> items;
};

constexpr std::size_t BLOB_BYTES = 1000;  // a 1 KiB cell with its header: 63 to a 64 KiB block
constexpr std::size_t BLOCK_BYTES = 64 * 1024;

void fill(gc::Arena<Holder>& arena, std::size_t count, unsigned char wave) {
    arena.mutate([&](gc::Mutation& mc, Holder& h) {
        for (std::size_t i = 0; i < count; ++i) {
            auto b = mc.alloc_trailing<Blob>(BLOB_BYTES, wave);
            std::memset(gc::trailing_storage(b.get()), wave, BLOB_BYTES);
            h.items.emplace_back(mc, b);
        }
    });
}

// Every object still holds what its wave wrote: no cell was handed out twice and
// no memory in use went back to the system.
void expect_intact(gc::Arena<Holder>& arena) {
    arena.mutate([](gc::Mutation&, Holder& h) {
        std::size_t bad = 0;
        for (const auto& m : h.items) {
            const std::byte* bytes = gc::trailing_storage(m.get().get());
            for (std::size_t i = 0; i < BLOB_BYTES; ++i)
                if (bytes[i] != static_cast<std::byte>(m->length)) {
                    ++bad;
                    break;
                }
        }
        EXPECT_EQ(bad, 0u);
        std::vector<const Blob*> cells;
        for (const auto& m : h.items) cells.push_back(m.get().get());
        std::sort(cells.begin(), cells.end());
        EXPECT_EQ(std::adjacent_find(cells.begin(), cells.end()), cells.end())
            << "a cell was handed out twice";
    });
}

void grow_shrink_and_regrow(gc::ArenaOptions options) {
    gc::Arena<Holder> arena([](gc::Mutation& mc) { return mc.alloc<Holder>(); }, options);
    fill(arena, 300 * 63, 1);
    EXPECT_GE(arena.metrics().heap_bytes, 300 * BLOCK_BYTES);
    // Free every other object, then fill the holes and more.
    arena.mutate([](gc::Mutation& mc, Holder& h) {
        std::vector<gc::Member<Blob>> kept;
        for (std::size_t i = 0; i < h.items.size(); i += 2) kept.push_back(h.items[i]);
        h.items = std::move(kept);
        mc.write_barrier(&h);
    });
    arena.collect_all();
    fill(arena, 200 * 63, 2);
    expect_intact(arena);
    // Everything dropped: the empty blocks wait as spares, and what is beyond the
    // spares a heap keeps goes back at the next collection.
    const std::size_t grown = arena.metrics().heap_bytes;
    arena.mutate([](gc::Mutation&, Holder& h) { h.items.clear(); });
    arena.collect_all();
    arena.collect_all();
    EXPECT_LE(arena.metrics().heap_bytes, 100 * BLOCK_BYTES);
    EXPECT_LT(arena.metrics().heap_bytes, grown / 2);
    // And the heap grows again over what it gave back.
    fill(arena, 400 * 63, 3);
    expect_intact(arena);
    EXPECT_EQ(arena.metrics().live_objects, 400 * 63 + 1u);
    // Filled again right after the one collection that emptied the blocks: the
    // cells come from the blocks that are still the heap's.
    arena.mutate([](gc::Mutation&, Holder& h) { h.items.clear(); });
    arena.collect_all();
    fill(arena, 400 * 63, 4);
    expect_intact(arena);
    arena.collect_all();
    EXPECT_EQ(arena.metrics().live_objects, 400 * 63 + 1u);
}

TEST(GcGrownHeap, BlocksAreReusedAndGoBackOnceIdle) {
    // With the checks, and as in production, where allocation takes cells in line
    // from the block its class last had room in: that block must never be one
    // that was released or unmapped.
    for (bool debug_checks : {true, false}) {
        SCOPED_TRACE(debug_checks);
        gc::ArenaOptions o;
        o.debug_checks = debug_checks;
        grow_shrink_and_regrow(o);
    }
}

#ifdef VINDLE_GC_ASAN
TEST(GcGrownHeapDeathTest, FreedObjectsOfAGrownHeapArePoisoned) {
    gc::Arena<Holder> arena([](gc::Mutation& mc) { return mc.alloc<Holder>(); }, checked());
    fill(arena, 300 * 63, 1);
    // The last objects lie in blocks taken long after the heap had grown.
    const std::byte* late = arena.mutate([](gc::Mutation&, Holder& h) {
        return static_cast<const std::byte*>(gc::trailing_storage(h.items.back().get().get()));
    });
    arena.mutate([](gc::Mutation&, Holder& h) { h.items.clear(); });
    arena.collect_all();
    EXPECT_DEATH((void)*reinterpret_cast<const volatile std::byte*>(late + 100), "use-after-poison");
}
#endif

using GcDeathTest = GcTest;

TEST_F(GcDeathTest, MisuseIsFatal) {
    EXPECT_DEATH(arena.mutate([&](gc::Mutation&, Root&) { arena.collect_all(); }),
                 "collection inside a mutation scope");
    EXPECT_DEATH(arena.mutate([&](gc::Mutation&, Root&) { arena.mutate([](gc::Mutation&, Root&) {}); }),
                 "already borrowed");
    EXPECT_DEATH(arena.mutate([](gc::Mutation& mc, Root&) {
        mc.alloc_trailing<Blob>(std::numeric_limits<std::size_t>::max() - 4, 0);
    }),
                 "GC allocation");
    EXPECT_DEATH(
        arena.mutate([](gc::Mutation& mc, Root&) { mc.alloc_trailing<Blob>(std::size_t{1} << 33, 0); }),
        "too large");
#ifndef NDEBUG
    EXPECT_DEATH(
        {
            std::thread t([&] { arena.mutate([](gc::Mutation& mc, Root&) { mc.alloc<Node>(); }); });
            t.join();
        },
        "thread");
    // A dynamic root of one arena fetched in another.
    EXPECT_DEATH(
        {
            gc::Arena<Root> other([](gc::Mutation& mc) { return mc.alloc<Root>(); });
            auto r = other.mutate([](gc::Mutation& mc, Root&) { return mc.stash(mc.alloc<Node>()); });
            arena.mutate([&](gc::Mutation& mc, Root&) { (void)mc.fetch(r); });
        },
        "mismatched root set");
    // A mutation handle smuggled to another thread.
    EXPECT_DEATH(arena.mutate([](gc::Mutation& mc, Root& root) {
        auto n = mc.alloc<Node>();
        std::thread t([&] { root.node.set(mc, n); });
        t.join();
    }),
                 "thread");
#endif
}
