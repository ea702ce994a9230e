// Randomised stress test: a graph is mutated between small incremental collection
// steps (so most changes land while marking or sweeping is under way) and the objects
// the collector keeps are compared with a reference reachability model.
#include "gc/gc.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <map>
#include <random>
#include <set>
#include <unordered_map>
#include <vector>

namespace gc = vindle::gc;

namespace {

struct SNode;
// The constructor adds an entry and the destructor removes it, so presence here shows whether the
// collector has destroyed a node. The raw pointers keep nothing alive.
std::unordered_map<int, SNode*> g_alive;  // id -> node, for constructed, undestroyed nodes

// Strong edges go to visit_all and weak ones to visit_weak, which mirrors the model: reachable()
// follows edges and ignores weak.
struct SNode final : gc::Object {
    explicit SNode(int i) : id(i) { g_alive[id] = this; }
    ~SNode() override { g_alive.erase(id); }
    void trace(gc::Tracer& t) const override {
        t.visit_all(edges);
        for (const auto& w : weak) t.visit_weak(w);
    }
    int id;
    std::vector<gc::Member<SNode>> edges;
    std::vector<gc::WeakMember<SNode>> weak;
};

using STable = gc::EphemeronTable<SNode, SNode>;

// Everything the collector can reach by tracing from the root starts in slots or in the ephemeron
// table. Stashed dynamic roots are held apart from this object.
struct SRoot final : gc::Object {
    void trace(gc::Tracer& t) const override {
        t.visit_all(slots);
        t.visit(table);
    }
    std::vector<gc::Member<SNode>> slots;
    gc::Member<STable> table;
};

// Shadow copy of the heap graph by id. Each operation must make the same change here and in the
// real objects, with list entries at the same index on both sides, because later operations pick
// one index and use it for both.
struct Model {
    std::map<int, std::vector<int>> edges;
    std::map<int, std::vector<int>> weak;
    std::vector<int> slots;
    // A vector, not a map, because one node may be stashed several times and stays rooted until
    // its last handle is erased.
    std::vector<std::pair<int, gc::DynamicRoot<SNode>>> stashed;
    std::map<int, int> table;

    // Computes the ids that must survive. Slots and stashed handles seed the work list, strong
    // edges extend it, and a table value counts only once its key has been seen.
    std::set<int> reachable() const {
        std::set<int> seen;
        std::vector<int> work;
        auto reach = [&](int id) {
            if (seen.insert(id).second) work.push_back(id);
        };
        for (int s : slots) reach(s);
        for (const auto& [id, r] : stashed) reach(id);
        // Repeats until a table pass adds nothing, because a value can make an earlier key
        // reachable. With slots {5} and table {2:3, 5:2}, the first pass skips key 2 and reaches 2
        // through key 5, the second reaches 3, and the third finds nothing and ends the loop.
        for (;;) {
            while (!work.empty()) {
                int id = work.back();
                work.pop_back();
                // at() throws on an unknown id, so a reachable node must have an edges entry;
                // make() creates one even for a node without edges.
                for (int e : edges.at(id)) reach(e);
            }
            for (const auto& [k, v] : table)
                if (seen.contains(k)) reach(v);
            if (work.empty()) break;
        }
        return seen;
    }
};

class Stress {
public:
    Stress(unsigned seed, bool debug_checks)
        : rng_(seed),
          arena_(
              [](gc::Mutation& mc) {
                  auto r = mc.alloc<SRoot>();
                  r->table.set(mc, mc.alloc<STable>());
                  return r;
              },
              options(debug_checks)) {}

    static gc::ArenaOptions options(bool debug_checks) {
        gc::ArenaOptions o;
        o.debug_checks = debug_checks;
        o.min_sleep_bytes = 8 * 1024;
        return o;
    }

    // Each round applies 1 to 12 operations inside one mutate call, then collects after it
    // returns. Full checks come after rounds 24, 49, 74 and so on, and once more at the end.
    void run(int rounds) {
        for (int round = 0; round < rounds; ++round) {
            arena_.mutate([&](gc::Mutation& mc, SRoot& root) {
                int ops = pick(1, 12);
                for (int i = 0; i < ops; ++i) op(mc, root);
            });
            collect();
            check_alive();
            if (round % 25 == 24) full_check();
        }
        full_check();
        // Dropping the handles and slots leaves only the table. Its entries must not keep their
        // own keys alive, even where a value points back at its key, so a full collection has to
        // destroy every node.
        model_.stashed.clear();
        model_.slots.clear();
        arena_.mutate([](gc::Mutation&, SRoot& root) { root.slots.clear(); });
        arena_.collect_all();
        EXPECT_TRUE(g_alive.empty());
    }

private:
    // Both bounds are inclusive.
    int pick(int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(rng_); }
    template <class C>
    auto& any_of(C& c) {
        // The container must not be empty, since size 0 would ask pick for the invalid range 0 to
        // -1. Callers check this first.
        return c[static_cast<std::size_t>(pick(0, static_cast<int>(c.size()) - 1))];
    }

    // Only for ids the model calls reachable. A missing entry means the collector freed a live
    // node, and the abort follows because there is no pointer to hand back.
    SNode* node(int id) {
        auto it = g_alive.find(id);
        if (it == g_alive.end()) {
            ADD_FAILURE() << "reachable node " << id << " was freed";
            std::abort();
        }
        return it->second;
    }
    gc::Gc<SNode> gcp(int id) { return gc::Gc<SNode>::from_raw(node(id)); }

    // The ids come out of a std::set in ascending order, so a given random index selects the same
    // node for the same graph.
    std::vector<int> reachable_list() {
        auto s = model_.reachable();
        return {s.begin(), s.end()};
    }

    // Nodes carry trailing payloads of assorted sizes (some beyond the small-object
    // limit), filled with a pattern of their id and checked later.
    gc::Gc<SNode> make(gc::Mutation& mc) {
        int id = next_id_++;
        model_.edges[id];
        model_.weak[id];
        std::size_t extra = 0;
        // Seven picks out of ten leave extra at 0, so most nodes have no payload.
        switch (pick(0, 9)) {
            case 0: extra = static_cast<std::size_t>(pick(1, 300)); break;
            case 1: extra = static_cast<std::size_t>(pick(300, 2100)); break;
            case 2: extra = static_cast<std::size_t>(pick(2100, 5000)); break;
            default: break;
        }
        auto n = mc.alloc_trailing<SNode>(extra, id);
        EXPECT_EQ(gc::trailing_size(n.get()), extra);
        // The pattern is the low byte of the id, so node 300 is filled with 44 (300 & 0xff).
        // payload_intact recomputes it from the node's id.
        std::memset(gc::trailing_storage(n.get()), id & 0xff, extra);
        return n;
    }

    static bool payload_intact(const SNode* n) {
        const std::byte* p = gc::trailing_storage(n);
        for (std::size_t i = 0, e = gc::trailing_size(n); i < e; ++i)
            if (p[i] != static_cast<std::byte>(n->id & 0xff)) return false;
        return true;
    }

    void op(gc::Mutation& mc, SRoot& root) {
        // Operands come only from nodes the model can reach, as an unreachable one may be
        // destroyed already. The list is taken before make(), so the new node is not in it.
        auto live = reachable_list();
        const int kind = pick(0, 15);
        // The other operations need existing nodes, so an empty graph always gets a new one.
        if (live.empty() || kind <= 2) {
            // New node, attached to the root or to a reachable node, or dropped.
            auto n = make(mc);
            for (int i = pick(0, 3); i > 0 && !live.empty(); --i) {
                int to = any_of(live);
                n->edges.emplace_back(mc, gcp(to));
                model_.edges[n->id].push_back(to);
            }
            // 0 roots the node in a slot, 1 to 3 hang it on a live node, and 4 leaves it as
            // garbage from the start. With no live nodes it always goes into a slot.
            int where = pick(0, 4);
            if (where == 0 || live.empty()) {
                root.slots.emplace_back(mc, n);
                model_.slots.push_back(n->id);
            } else if (where <= 3) {
                int from = any_of(live);
                node(from)->edges.emplace_back(mc, n);
                model_.edges[from].push_back(n->id);
            }
            return;
        }
        // a and b may be the same node, which gives self-edges and self-keyed table entries.
        const int a = any_of(live), b = any_of(live);
        // This reference stays valid when make() adds nodes below, because inserting into a
        // std::map does not move existing elements.
        auto& ea = model_.edges[a];
        switch (kind) {
            case 3:  // add an edge
                node(a)->edges.emplace_back(mc, gcp(b));
                ea.push_back(b);
                break;
            case 4:  // remove an edge
                if (!ea.empty()) {
                    auto i = static_cast<std::size_t>(pick(0, static_cast<int>(ea.size()) - 1));
                    node(a)->edges.erase(node(a)->edges.begin() + static_cast<long>(i));
                    ea.erase(ea.begin() + static_cast<long>(i));
                }
                break;
            case 5:  // overwrite an edge
                if (!ea.empty()) {
                    auto i = static_cast<std::size_t>(pick(0, static_cast<int>(ea.size()) - 1));
                    node(a)->edges[i].set(mc, gcp(b));
                    ea[i] = b;
                }
                break;
            case 6: {  // move an edge's target elsewhere: it is held only on the stack between
                if (ea.empty()) break;
                auto i = static_cast<std::size_t>(pick(0, static_cast<int>(ea.size()) - 1));
                // The target must be read before the erase, which shifts later edges into index i.
                // If a equals b, the edge simply moves to the end of the same list.
                gc::Gc<SNode> moved = node(a)->edges[i].get();
                int moved_id = ea[i];
                node(a)->edges.erase(node(a)->edges.begin() + static_cast<long>(i));
                ea.erase(ea.begin() + static_cast<long>(i));
                node(b)->edges.emplace_back(mc, moved);
                model_.edges[b].push_back(moved_id);
                break;
            }
            case 7:  // copy another object's edge list, then the owner's barrier
                if (a != b) {
                    node(b)->edges = node(a)->edges;
                    // The vector assignment above receives no Mutation. If b was already traced in
                    // this cycle, the marker could miss the copied targets without this barrier
                    // and free them while b still points at them.
                    mc.write_barrier(gcp(b));
                    model_.edges[b] = ea;
                }
                break;
            case 8:  // root slots
                if (!model_.slots.empty() && pick(0, 1) == 0) {
                    auto i = static_cast<std::size_t>(pick(0, static_cast<int>(model_.slots.size()) - 1));
                    root.slots.erase(root.slots.begin() + static_cast<long>(i));
                    model_.slots.erase(model_.slots.begin() + static_cast<long>(i));
                } else {
                    root.slots.emplace_back(mc, gcp(b));
                    model_.slots.push_back(b);
                }
                break;
            case 9:  // weak edge
                node(a)->weak.emplace_back(mc, gcp(b).downgrade());
                model_.weak[a].push_back(b);
                break;
            case 10: {  // read a weak edge; a live target is put back into the root
                auto& wa = model_.weak[a];
                if (wa.empty()) break;
                auto i = static_cast<std::size_t>(pick(0, static_cast<int>(wa.size()) - 1));
                // The result may be non-null for a target the model calls unreachable, since
                // garbage lingers until it is collected. Only the reverse is an error: a reachable
                // target must never read as dead.
                gc::Gc<SNode> t = node(a)->weak[i].upgrade(mc);
                const bool reachable = model_.reachable().contains(wa[i]);
                if (t) {
                    EXPECT_EQ(t->id, wa[i]);
                    EXPECT_TRUE(g_alive.contains(wa[i]));
                    if (pick(0, 1) == 0) {
                        // This can revive an unreachable node together with everything below it,
                        // which is why the model keeps entries for unreachable nodes until a full
                        // collection.
                        root.slots.emplace_back(mc, t);
                        model_.slots.push_back(wa[i]);
                    }
                } else {
                    EXPECT_FALSE(reachable) << "a reachable weak target reads as dead";
                }
                if (pick(0, 2) == 0) {
                    node(a)->weak.erase(node(a)->weak.begin() + static_cast<long>(i));
                    wa.erase(wa.begin() + static_cast<long>(i));
                }
                break;
            }
            case 11:  // dynamic roots
                if (!model_.stashed.empty() && pick(0, 1) == 0) {
                    auto i = static_cast<std::size_t>(pick(0, static_cast<int>(model_.stashed.size()) - 1));
                    // The handle must still resolve to the node it was made for, however many
                    // collection steps ran in between.
                    EXPECT_EQ(mc.fetch(model_.stashed[i].second)->id, model_.stashed[i].first);
                    model_.stashed.erase(model_.stashed.begin() + static_cast<long>(i));
                } else {
                    model_.stashed.emplace_back(b, mc.stash(gcp(b)));
                }
                break;
            case 12:
            case 13:  // ephemeron entry, sometimes with a fresh value
                if (pick(0, 1) == 0) {
                    // The fresh node is attached nowhere else, so it lives only as long as its key
                    // a, unless a later operation links it.
                    auto v = make(mc);
                    if (pick(0, 1) == 0) {  // value pointing back at a key
                        v->edges.emplace_back(mc, gcp(a));
                        model_.edges[v->id].push_back(a);
                    }
                    root.table->set(mc, gcp(a), v);
                    model_.table[a] = v->id;
                } else {
                    root.table->set(mc, gcp(a), gcp(b));
                    model_.table[a] = b;
                }
                break;
            case 14:  // ephemeron removal
                if (model_.table.erase(a)) {
                    // a is reachable, so the collector may not have dropped its entry, and remove
                    // must find it.
                    EXPECT_TRUE(root.table->remove(gcp(a)));
                }
                break;
            default:  // drop all edges of a node
                node(a)->edges.clear();
                ea.clear();
                break;
        }
    }

    // Varies how far a cycle gets between mutations. Pick 3 usually does nothing and runs a full
    // collection one time in 21; picks 4 and 5 both call collect_debt.
    void collect() {
        switch (pick(0, 5)) {
            case 0: arena_.heap().step(16); break;
            case 1: arena_.heap().step(200); break;
            case 2: arena_.heap().step(3000); break;
            case 3:
                if (pick(0, 20) == 0) arena_.collect_all();
                break;
            default: arena_.collect_debt(); break;
        }
    }

    // Checks one direction only: reachable nodes must exist, but garbage may still be present
    // partway through a cycle.
    void check_alive() {
        for (int id : model_.reachable()) ASSERT_TRUE(g_alive.contains(id)) << "node " << id << " freed";
    }

    // After a full collection the comparison is exact, so retained garbage fails as well as lost
    // nodes.
    void full_check() {
        arena_.collect_all();
        auto reach = model_.reachable();
        std::set<int> alive;
        for (const auto& [id, n] : g_alive) alive.insert(id);
        ASSERT_EQ(alive, reach);
        // Entries whose keys died are gone.
        std::erase_if(model_.table, [&](const auto& kv) { return !reach.contains(kv.first); });
        arena_.mutate([&](gc::Mutation& mc, SRoot& root) {
            std::map<int, int> real;
            root.table->for_each([&](gc::Gc<SNode> k, gc::Gc<SNode> v) { real[k->id] = v->id; });
            EXPECT_EQ(real, model_.table);
            for (int id : reach) {
                EXPECT_TRUE(payload_intact(node(id))) << "payload of node " << id;
                const auto& wm = model_.weak.at(id);
                const auto& wr = node(id)->weak;
                // A weak entry stays in its list after its target dies and merely upgrades to
                // null, so the lengths and indexes still match.
                ASSERT_EQ(wm.size(), wr.size());
                for (std::size_t i = 0; i < wm.size(); ++i) {
                    auto t = wr[i].upgrade(mc);
                    EXPECT_EQ(static_cast<bool>(t), reach.contains(wm[i]));
                    if (t) {
                        EXPECT_EQ(t->id, wm[i]);
                    }
                }
            }
        });
        // Pruning is possible only here: the dead nodes have been destroyed, so no weak upgrade
        // can bring them back and need their entries.
        std::erase_if(model_.edges, [&](const auto& kv) { return !reach.contains(kv.first); });
        std::erase_if(model_.weak, [&](const auto& kv) { return !reach.contains(kv.first); });
        ++full_checks_;
    }

    std::mt19937 rng_;
    gc::Arena<SRoot> arena_;
    // Declared after arena_, so it is destroyed first and the DynamicRoot handles in stashed go
    // before the arena.
    Model model_;
    // Ids are never reused within a run. Weak lists keep the ids of dead targets, and a reused id
    // would make such a target look reachable again.
    int next_id_ = 0;
    int full_checks_ = 0;
};

TEST(GcStress, SurvivorsMatchReachabilityModel) {
    // With the invariant checks, and once as in production (inline allocation path).
    for (unsigned seed : {1u, 2u, 3u}) {
        SCOPED_TRACE(seed);
        // Each Stress numbers its nodes from 0 again, so entries left in the global map would
        // clash with the new ids.
        g_alive.clear();
        // Seeds 1 and 2 run with debug_checks on, seed 3 with it off.
        Stress s(seed, seed != 3);
        s.run(600);
        if (HasFatalFailure()) return;
    }
}

}  // namespace
