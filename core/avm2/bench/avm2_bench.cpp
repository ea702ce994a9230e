// Trait-map lookups through a deep hierarchy against a flat std::unordered_map
// of the same interned names, and loading every class of a large Haxe ABC
// against reading it alone.
#include <benchmark/benchmark.h>

#include <fstream>
#include <iterator>
#include <unordered_map>

#include "core/avm2/object/error_object.hpp"
#include "core/avm2/tests/stand_in.hpp"
#include "swf/avm2/read.hpp"

namespace {

using namespace vindle;
using namespace vindle::avm2;

using Root = testing::TestRoot;
using Builder = testing::PlainErrorBuilder;

// With NAMES_PER_CLASS this gives 12 * 10 = 120 names, all of them looked up in each iteration.
constexpr int DEPTH = 12;
constexpr int NAMES_PER_CLASS = 10;

// Ours: every name of a 12-deep hierarchy looked up in the leaf's trait map.
// Anchor: the same names in one std::unordered_map.
template <bool OURS>
void trait_lookup(benchmark::State& state) {
    gc::Arena<Root> arena([](gc::Mutation& mc) { return mc.alloc<Root>(mc); });
    // Setup and timing share one mutate call because the classes, the trait map and the atoms are
    // held in plain locals here.
    arena.mutate([&](gc::Mutation& mc, Root& root) {
        Avm2& avm2 = *root.avm2;
        Activation act(avm2, mc, avm2.playerglobals_domain);
        testing::install_object_and_class(act);
        Namespace pub = avm2.namespaces.public_all();
        std::vector<Multiname> names;
        std::unordered_map<common::AvmString, Property, NameHash> flat;
        gc::Gc<ClassData> super = avm2.object_class;
        for (int d = 0; d < DEPTH; ++d) {
            std::vector<Trait> traits;
            for (int k = 0; k < NAMES_PER_CLASS; ++k) {
                auto atom = act.strings().intern_wstr(
                    wstr::WString::from_utf8("n" + std::to_string(d) + "_" + std::to_string(k)));
                traits.push_back(Trait::slot(QName(pub, atom), TraitKind::Slot, 0, PropertyClass(), Value()));
                names.push_back(Multiname::new_qname(avm2.namespaces.public_vm_internal(), atom));
                // The names are all distinct, so every emplace inserts and the size before it is
                // the next slot number: n0_0 gets 0 and n11_9 gets 11 * 10 + 9 = 119.
                flat.emplace(AvmString(atom), Property::slot(static_cast<uint32_t>(flat.size())));
            }
            auto c = Class::custom_new(
                mc, QName(pub, act.strings().intern_wstr(wstr::WString::from_utf8("C" + std::to_string(d)))),
                super, Method(), std::move(traits));
            // Has to come before this class becomes the next one's superclass, and before the
            // leaf's vtable is read after the loop.
            Class::init_vtable_with_interfaces(c, act, {});
            super = c;
        }
        // After the loop super is the last class made, C11, the leaf of the hierarchy.
        const TraitMap& map = super->vtable_checked()->resolved_traits;
        for (auto _ : state) {
            for (const auto& n : names) {
                // Decided at compile time, so the timed loop carries no branch for choosing the
                // side.
                if constexpr (OURS) {
                    benchmark::DoNotOptimize(map.get_for_multiname(n));
                } else {
                    auto it = flat.find(n.local_name());
                    benchmark::DoNotOptimize(it == flat.end() ? nullptr : &it->second);
                }
            }
        }
        // Counts single lookups, 120 an iteration, so the reported rate is per name and not per
        // pass.
        state.SetItemsProcessed(state.iterations() * static_cast<int64_t>(names.size()));
    });
}

void trait_lookup_ours(benchmark::State& state) { trait_lookup<true>(state); }
void trait_lookup_anchor(benchmark::State& state) { trait_lookup<false>(state); }
BENCHMARK(trait_lookup_ours);
BENCHMARK(trait_lookup_anchor);

std::vector<uint8_t> big_abc() {
    std::ifstream in(std::string(VINDLE_SOURCE_DIR) + "/swf/tests/fixtures/haxe/big.swf", std::ios::binary);
    // A file that cannot be opened raises no error here and simply reads as no bytes.
    std::vector<uint8_t> file{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    auto tags = abcasm::abc_tags_of_swf(file);
    // The empty result is what load_classes tests for to skip the benchmark.
    if (!tags || tags->empty()) return {};
    return (*tags)[0];
}

// Ours: read the ABC and load every class over the stand-in library.
// Anchor: read the ABC alone.
template <bool OURS>
void load_classes(benchmark::State& state) {
    // Static because the library may call a benchmark function several times while it settles the
    // iteration count; each instantiation reads the files once.
    static const std::vector<uint8_t> bytes = big_abc();
    static const std::string library = testing::read_text(
        std::string(VINDLE_SOURCE_DIR) + "/core/avm2/tests/fixtures/stand_in_library.abcasm");
    if (bytes.empty()) {
        state.SkipWithError("big.swf has no ABC");
        return;
    }
    // Declared before the arena, whose Avm2 keeps a pointer to it: locals are destroyed in reverse
    // order, so the builder outlives the arena.
    Builder builder;
    gc::Arena<Root> arena([](gc::Mutation& mc) { return mc.alloc<Root>(mc); });
    // The order in which the classes can load (superclasses first), found once.
    std::vector<uint32_t> order;
    arena.mutate([&](gc::Mutation& mc, Root& root) {
        root.avm2->error_builder = &builder;
        Activation lib(*root.avm2, mc, root.avm2->playerglobals_domain);
        testing::install_object_and_class(lib);
        testing::load_stand_in_library(lib, library);
        auto domain = Domain::movie_domain(mc, root.avm2->stage_domain);
        Activation act(*root.avm2, mc, domain);
        // This untimed load serves to fill order; its unit and domain are not used by the timed
        // rounds.
        auto unit = TranslationUnit::from_abc(
            mc, std::make_shared<swf::avm2::AbcFile>(*swf::avm2::read::Reader(bytes).read()), domain,
            std::nullopt, {});
        (void)testing::load_in_dependency_order(act, unit, true, &order);
    });
    for (auto _ : state) {
        // Both sides parse the bytes anew each round, so the difference between them is the cost
        // of the domain, the unit and the class loading.
        auto abc = swf::avm2::read::Reader(bytes).read();
        if constexpr (OURS) {
            arena.mutate([&](gc::Mutation& mc, Root& root) {
                // A new domain and unit each round, so that no round finds the classes of the one
                // before already loaded.
                auto domain = Domain::movie_domain(mc, root.avm2->stage_domain);
                Activation act(*root.avm2, mc, domain);
                // The parsed file is moved, which keeps a deep copy out of the timing; it can be
                // given away because the next round parses again.
                auto unit = TranslationUnit::from_abc(
                    mc, std::make_shared<swf::avm2::AbcFile>(std::move(*abc)), domain, std::nullopt, {});
                for (uint32_t i : order) {
                    auto c = unit->load_class(i, act);
                    // Exported before the next class loads, since later entries of order may name
                    // this one as their superclass. A class that fails to load is passed over and
                    // the round goes on.
                    if (c) Domain::export_class(mc, domain, (*c)->name.local_name(), (*c)->name.ns(), *c);
                    benchmark::DoNotOptimize(c);
                }
            });
            // The collection of this round's classes is not loading.
            state.PauseTiming();
            // Runs once mutate has returned and the round's domain and unit are out of scope, so
            // garbage does not build up from round to round.
            arena.collect_all();
            state.ResumeTiming();
        } else {
            benchmark::DoNotOptimize(abc);
        }
    }
    // The anchor reports the same count, because it goes through the same setup even though its
    // loop loads nothing.
    state.counters["classes"] = static_cast<double>(order.size());
}

void load_classes_ours(benchmark::State& state) { load_classes<true>(state); }
void load_classes_anchor(benchmark::State& state) { load_classes<false>(state); }
BENCHMARK(load_classes_ours);
BENCHMARK(load_classes_anchor);

}  // namespace
