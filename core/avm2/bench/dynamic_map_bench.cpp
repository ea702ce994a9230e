// The dynamic-property table against std::unordered_map (same keys, same
// hash) at 1 to 64 string keys: inserting into a fresh table, looking every
// key up, and walking the entries in table order.
#include <benchmark/benchmark.h>

#include <string>
#include <unordered_map>
#include <vector>

#include "core/avm2/dynamic_map.hpp"
#include "core/avm2/value.hpp"

namespace {

using namespace vindle;
using namespace vindle::avm2;

// An arena needs a root object, but this one has no fields to trace. The key strings are held by
// the local vector in with_keys, so they must not be used after its mutation scope ends.
struct Root final : gc::Object {
    void trace(gc::Tracer&) const override {}
};

// Adapts slot_hash to the functor std::unordered_map expects, so the anchor's timings do not
// include a different string hash.
struct KeyHash {
    size_t operator()(const DynamicKey& k) const { return static_cast<size_t>(slot_hash(k)); }
};
using Anchor = std::unordered_map<DynamicKey, Value, KeyHash>;
using Map = DynamicMap<DynamicKey, Value>;

// Runs `f(keys)` in a mutation scope with `n` distinct string keys.
template <class F>
void with_keys(int64_t n, F&& f) {
    gc::Arena<Root> arena([](gc::Mutation& mc) { return mc.alloc<Root>(); });
    arena.mutate([&](gc::Mutation& mc, Root&) {
        std::vector<DynamicKey> keys;
        // Gives "prop0", "prop7919", "prop15838" and so on, distinct because i differs each time.
        for (int64_t i = 0; i < n; ++i)
            keys.push_back(
                DynamicKey::string(common::AvmString::new_utf8(mc, "prop" + std::to_string(i * 7919))));
        // The whole timed loop runs inside f, so the keys stay valid for it, and making them comes
        // before the timer starts.
        f(keys);
    });
}

// OURS picks the table at compile time, so the timed loop has no branch for it.
template <bool OURS>
void insert(benchmark::State& state) {
    with_keys(state.range(0), [&](const std::vector<DynamicKey>& keys) {
        for (auto _ : state) {
            if constexpr (OURS) {
                // A new table for each iteration, so the timing covers growth from empty and
                // destruction as well as the inserts.
                Map m;
                for (const auto& k : keys) benchmark::DoNotOptimize(m.insert(k, Value::integer(1)));
                benchmark::DoNotOptimize(m.len());
            } else {
                Anchor m;
                for (const auto& k : keys) m.emplace(k, Value::integer(1));
                benchmark::DoNotOptimize(m.size());
            }
        }
        // Counts keys rather than tables: with 16 keys, each iteration adds 16 items, which makes
        // rates comparable across sizes.
        state.SetItemsProcessed(state.iterations() * state.range(0));
    });
}

template <bool OURS>
void lookup(benchmark::State& state) {
    with_keys(state.range(0), [&](const std::vector<DynamicKey>& keys) {
        // Both tables are filled whichever one is timed, so the setup is the same for the two
        // instantiations.
        Map ours;
        Anchor anchor;
        for (const auto& k : keys) {
            (void)ours.insert(k, Value::integer(1));
            anchor.emplace(k, Value::integer(1));
        }
        for (auto _ : state) {
            // Looks up the very keys that were inserted, in insertion order, so each lookup is a
            // hit and misses are not measured.
            for (const auto& k : keys) {
                if constexpr (OURS)
                    benchmark::DoNotOptimize(ours.get(k));
                else
                    benchmark::DoNotOptimize(anchor.find(k));
            }
        }
        state.SetItemsProcessed(state.iterations() * state.range(0));
    });
}

template <bool OURS>
void enumerate(benchmark::State& state) {
    with_keys(state.range(0), [&](const std::vector<DynamicKey>& keys) {
        Map ours;
        Anchor anchor;
        for (const auto& k : keys) {
            (void)ours.insert(k, Value::integer(1));
            anchor.emplace(k, Value::integer(1));
        }
        for (auto _ : state) {
            // Each value is the integer 1, so a full walk sums to the number of keys, 64 for 64
            // keys. Reading the value makes the walk touch each entry's payload, not just its key.
            int64_t sum = 0;
            if constexpr (OURS) {
                ours.for_each([&](const Map::Slot& e) { sum += e.value.as_integer(); });
            } else {
                for (const auto& [k, v] : anchor) sum += v.as_integer();
            }
            benchmark::DoNotOptimize(sum);
        }
        state.SetItemsProcessed(state.iterations() * state.range(0));
    });
}

// Plain functions around the templates, so that each result is reported under its own name.
void dynamic_map_insert_ours(benchmark::State& s) { insert<true>(s); }
void dynamic_map_insert_anchor(benchmark::State& s) { insert<false>(s); }
void dynamic_map_lookup_ours(benchmark::State& s) { lookup<true>(s); }
void dynamic_map_lookup_anchor(benchmark::State& s) { lookup<false>(s); }
void dynamic_map_enumerate_ours(benchmark::State& s) { enumerate<true>(s); }
void dynamic_map_enumerate_anchor(benchmark::State& s) { enumerate<false>(s); }

// The argument is the key count read through state.range(0). Ours and anchor need the same list to
// be compared size by size.
BENCHMARK(dynamic_map_insert_ours)->Arg(1)->Arg(4)->Arg(16)->Arg(64);
BENCHMARK(dynamic_map_insert_anchor)->Arg(1)->Arg(4)->Arg(16)->Arg(64);
BENCHMARK(dynamic_map_lookup_ours)->Arg(1)->Arg(4)->Arg(16)->Arg(64);
BENCHMARK(dynamic_map_lookup_anchor)->Arg(1)->Arg(4)->Arg(16)->Arg(64);
BENCHMARK(dynamic_map_enumerate_ours)->Arg(1)->Arg(4)->Arg(16)->Arg(64);
BENCHMARK(dynamic_map_enumerate_anchor)->Arg(1)->Arg(4)->Arg(16)->Arg(64);

}  // namespace
