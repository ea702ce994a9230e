// Verifying every method body of a large Haxe ABC (the checks, the typed
// pass with its rewrites and the passes after it) against reading the ABC
// alone.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <fstream>
#include <iterator>

#include "core/avm2/tests/stand_in.hpp"
#include "core/avm2/verify.hpp"
#include "swf/avm2/read.hpp"

namespace {

using namespace vindle;
using namespace vindle::avm2;

using Root = testing::TestRoot;
using Builder = testing::PlainErrorBuilder;

std::vector<uint8_t> big_abc() {
    std::ifstream in(std::string(VINDLE_SOURCE_DIR) + "/swf/tests/fixtures/haxe/big.swf", std::ios::binary);
    std::vector<uint8_t> file{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    auto tags = abcasm::abc_tags_of_swf(file);
    // The caller takes an empty result as the sign that there is nothing to verify.
    if (!tags || tags->empty()) return {};
    return (*tags)[0];
}

// The frame a method is verified in: script initializers with no outer
// scope, every other method under its script's global object.
FrameShape frame_of(const swf::avm2::AbcFile& abc, uint32_t method) {
    // This scans all scripts for each method, which is acceptable because it is called only while
    // the timing is paused.
    for (const auto& s : abc.scripts)
        if (s.init_method.value == method) return FrameShape{0, true};
    return FrameShape{1, false};
}

// Ours: read the ABC, then verify every method body (its classes loaded
// beforehand, outside the timing). Anchor: read the ABC alone. `OPTIMIZE`
// switches the rewriting pass.
template <bool OURS, bool OPTIMIZE>
void verify_methods(benchmark::State& state) {
    static const std::vector<uint8_t> bytes = big_abc();
    static const std::string library = testing::read_text(
        std::string(VINDLE_SOURCE_DIR) + "/core/avm2/tests/fixtures/stand_in_library.abcasm");
    static const std::string declarations = testing::read_text(
        std::string(VINDLE_SOURCE_DIR) + "/core/avm2/tests/fixtures/verify_library.abcasm");
    if (bytes.empty()) {
        state.SkipWithError("big.swf has no ABC");
        return;
    }
    // Declared before the arena because the root points to it: locals are destroyed in reverse
    // order, so the arena goes first.
    Builder builder;
    gc::Arena<Root> arena([](gc::Mutation& mc) { return mc.alloc<Root>(mc); });
    size_t verified = 0;
    for (auto _ : state) {
        if constexpr (OURS) {
            // The setup from here to ResumeTiming is not measured: the library, the movie's
            // classes and the list of methods.
            state.PauseTiming();
            arena.mutate([&](gc::Mutation& mc, Root& root) {
                Avm2& avm2 = *root.avm2;
                avm2.error_builder = &builder;
                avm2.optimizer_enabled = OPTIMIZE;
                Activation lib(avm2, mc, avm2.playerglobals_domain);
                if (!avm2.object_class) {
                    testing::install_object_and_class(lib);
                    testing::load_stand_in_library(lib, library);
                    auto abc = abcasm::assemble(declarations);
                    if (abc) {
                        // The three tables get at least one slot for each class of the ABC, the
                        // new ones null. The maximum keeps them from shrinking: 40 classes with a
                        // table of 25 give 40, with a table of 60 they leave 60.
                        size_t n = std::max(abc->classes.size(), avm2.native_instance_allocator_table.size());
                        avm2.native_instance_allocator_table.resize(n, nullptr);
                        avm2.native_call_handler_table.resize(n, nullptr);
                        avm2.native_custom_constructor_table.resize(n, nullptr);
                        auto unit = TranslationUnit::from_abc(
                            mc, std::make_shared<swf::avm2::AbcFile>(std::move(*abc)),
                            avm2.playerglobals_domain, std::nullopt, {});
                        auto classes = testing::load_in_dependency_order(lib, unit, true);
                        // An int is known by its class's builtin type, as with the class library.
                        if (classes) testing::mark_builtin_types(*classes);
                    }
                }
                // A new domain and unit in each iteration mean that the methods verified are
                // freshly loaded ones, not those an earlier iteration went through.
                auto domain = Domain::movie_domain(mc, avm2.stage_domain);
                Activation act(avm2, mc, domain);
                auto read = swf::avm2::read::Reader(bytes).read();
                // This leaves with the timing paused, and the ResumeTiming after the collection
                // restores it.
                if (!read) return;
                auto unit = TranslationUnit::from_abc(
                    mc, std::make_shared<swf::avm2::AbcFile>(std::move(*read)), domain, std::nullopt, {});
                (void)testing::load_in_dependency_order(act, unit, true);
                const auto& abc = unit->abc();
                std::vector<std::pair<Method, FrameShape>> methods;
                for (uint32_t i = 0; i < abc.methods.size(); ++i) {
                    // Methods without a body have nothing to verify. Those that fail to load or to
                    // resolve below are left out too, so `verified` can be lower than the count of
                    // bodies.
                    if (!abc.methods[i].body) continue;
                    auto m = unit->load_method(i, false, act);
                    if (!m) continue;
                    if (!(*m)->bound) {
                        // The method is a collected object, so the barrier comes before the write
                        // to it.
                        mc.write_barrier(m->data());
                        (*m)->bound = true;
                    }
                    // The method's info is resolved here so that this work stays out of the timed
                    // loop.
                    if (!Method::resolve_info(act, *m)) continue;
                    methods.emplace_back(*m, frame_of(abc, i));
                }
                state.ResumeTiming();
                // The ABC is read a second time, now timed, so ours is the anchor's work plus the
                // verifying. Without it the ratio of the two would not mean that.
                auto again = swf::avm2::read::Reader(bytes).read();
                benchmark::DoNotOptimize(again);
                // Reset in each iteration, so the counter gives the methods that passed in the
                // last one and not a sum over all.
                verified = 0;
                for (const auto& [m, frame] : methods) {
                    // A method that fails does not stop the loop. Its time counts, and only
                    // `verified` shows the failure.
                    auto r = verify_method(act, m, frame);
                    verified += r ? 1 : 0;
                    benchmark::DoNotOptimize(r);
                }
                // The timing stops before the lambda ends, so the release of the method list and
                // the activation is not measured.
                state.PauseTiming();
            });
            // The collection runs between mutations and frees what the iteration's domain and unit
            // held, so the heap does not grow with the iteration count.
            arena.collect_all();
            state.ResumeTiming();
        } else {
            auto abc = swf::avm2::read::Reader(bytes).read();
            benchmark::DoNotOptimize(abc);
        }
    }
    if (OURS) state.counters["verified"] = static_cast<double>(verified);
}

void verify_methods_ours(benchmark::State& state) { verify_methods<true, true>(state); }
void verify_methods_anchor(benchmark::State& state) { verify_methods<false, true>(state); }
BENCHMARK(verify_methods_ours);
BENCHMARK(verify_methods_anchor);
// The same with the rewriting pass off, against its own read of the ABC.
void verify_methods_no_optimizer_ours(benchmark::State& state) { verify_methods<true, false>(state); }
// The anchor's branch does not use OPTIMIZE, so this does the same work as verify_methods_anchor.
// It gives the case without the optimizer an anchor measured beside it.
void verify_methods_no_optimizer_anchor(benchmark::State& state) { verify_methods<false, false>(state); }
BENCHMARK(verify_methods_no_optimizer_ours);
BENCHMARK(verify_methods_no_optimizer_anchor);

}  // namespace
