// AVM1 speed against anchors in the same run: number formatting against
// snprintf("%.15g"), number parsing against strtod, and a name found through a
// 4-deep prototype chain against std::unordered_map lookups of the same names.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <random>
#include <string>
#include <unordered_map>
#include <vector>

#include "core/avm1/activation.hpp"
#include "core/avm1/object.hpp"
#include "core/avm1/runtime.hpp"
#include "core/movie/byte_vec.hpp"
#include "core/strings/number_text.hpp"

namespace {

using namespace vindle;

// Pairs runtime operations with a baseline doing equal work, so that the two figures of a pair can
// be read against one another. Sample data, source strings and script objects are built ahead of
// the timing loops, which then hold little but the measured call. Number pairs share one seeded
// sample, and lookup pairs share one table of names split over four levels. The bytecode pair has
// no outside baseline: it runs the same bytes twice and changes only the decode mode. Script
// benchmarks work inside a garbage-collected arena whose root owns the string interner and the
// runtime.
std::vector<double> sample_doubles() {
    // The fixed seed makes repeated calls return the same 1024 values, so the benchmarks of a pair
    // work on equal input.
    std::mt19937_64 rng(5);
    std::uniform_real_distribution<double> mant(1.0, 10.0);
    // Magnitudes run from 1e-8 to just under 1e21. "%.15g" turns to exponent form below 1e-4 and
    // from 1e15 up, so the sample exercises both notations: 2.5e3 prints as 2500, 2.5e-8 as
    // 2.5e-08.
    std::uniform_int_distribution<int> exp(-8, 20);
    std::vector<double> v(1024);
    for (double& d : v) d = mant(rng) * std::pow(10.0, exp(rng)) * (rng() % 2 ? 1 : -1);
    return v;
}

void format_ours(benchmark::State& state) {
    auto v = sample_doubles();
    for (auto _ : state)
        for (double d : v) benchmark::DoNotOptimize(common::format_number_15(d));
    // Counts numbers, not passes: one iteration is 1024 items, which makes the items-per-second
    // rates of a pair comparable.
    state.SetItemsProcessed(state.iterations() * static_cast<int64_t>(v.size()));
}
BENCHMARK(format_ours);

void format_anchor(benchmark::State& state) {
    auto v = sample_doubles();
    // The longest text for this sample has 21 characters, such as a sign, 15 digits, a point and
    // "e-08", plus the terminator, so 32 bytes hold it uncut.
    char buf[32];
    for (auto _ : state)
        for (double d : v) benchmark::DoNotOptimize(std::snprintf(buf, sizeof buf, "%.15g", d));
    state.SetItemsProcessed(state.iterations() * static_cast<int64_t>(v.size()));
}
BENCHMARK(format_anchor);

// Printing with "%.15g" gives both parsers the same texts, with at most 15 significant digits and
// a mix of plain and exponent forms.
std::vector<std::string> sample_texts() {
    std::vector<std::string> out;
    char buf[32];
    for (double d : sample_doubles()) {
        std::snprintf(buf, sizeof buf, "%.15g", d);
        out.emplace_back(buf);
    }
    return out;
}

// The WStr view over the text is made inside the timed loop, so its cost is part of the figure.
void parse_ours(benchmark::State& state) {
    auto t = sample_texts();
    for (auto _ : state)
        for (const auto& s : t) benchmark::DoNotOptimize(common::parse_float_impl(wstr::WStr(s), true));
    state.SetItemsProcessed(state.iterations() * static_cast<int64_t>(t.size()));
}
BENCHMARK(parse_ours);

void parse_anchor(benchmark::State& state) {
    auto t = sample_texts();
    for (auto _ : state)
        for (const auto& s : t) benchmark::DoNotOptimize(std::strtod(s.c_str(), nullptr));
    state.SetItemsProcessed(state.iterations() * static_cast<int64_t>(t.size()));
}
BENCHMARK(parse_anchor);

// Members are built in declaration order, so `interner` has to stay above `avm1`, whose
// constructor takes it. `trace` has to pass on both, since the collector learns what they hold
// through this root.
struct Root final : gc::Object {
    explicit Root(gc::Mutation& mc) : interner(mc), avm1(mc, interner) {}
    void trace(gc::Tracer& t) const override {
        interner.trace(t);
        avm1.trace(t);
    }
    common::AvmStringInterner interner;
    avm1::Avm1 avm1;
};

// Position decides depth: entry l * 3 + k belongs to level l, so "x" sits on the top level and
// "valueOf" on the deepest. Four levels of three need exactly these twelve entries.
const char* const NAMES[] = {"x",        "y",     "width", "height", "onEnterFrame", "gotoAndPlay",
                             "_visible", "count", "items", "length", "toString",     "valueOf"};

// Each of four levels holds three of the names; every lookup goes from the top.
void lookup_ours(benchmark::State& state) {
    gc::Arena<Root> arena([](gc::Mutation& mc) { return mc.alloc<Root>(mc); });
    arena.mutate([&](gc::Mutation& mc, Root& root) {
        UpdateContext ctx(mc, root.interner);
        ctx.avm1 = &root.avm1;
        avm1::ActivationId id;
        id.name = "[Bench]";
        auto a = avm1::Activation::from_nothing(ctx, std::move(id), 8);
        std::vector<avm1::AvmString> names;
        // Interning happens here, before the timing, so the loop below measures property lookup
        // alone.
        for (const char* n : NAMES) names.push_back(ctx.strings.intern_static(n));
        avm1::Object level = avm1::obj::new_without_proto(mc);
        // Builds from the far end of the chain upwards, because an object needs its prototype at
        // creation. Round l = 3 fills the object without a prototype; rounds 2, 1 and 0 put a new
        // object in front of the previous one. Afterwards `level` is the top object, holding the
        // first three names.
        for (int l = 3; l >= 0; --l) {
            avm1::Object o = l == 3 ? level : avm1::obj::new_impl(ctx.strings, avm1::Value(level), {});
            for (int k = 0; k < 3; ++k)
                avm1::obj::set_data(mc, o, names[static_cast<size_t>(l * 3 + k)], avm1::Value(1.0), 8);
            level = o;
        }
        for (auto _ : state)
            for (const auto& n : names) benchmark::DoNotOptimize(avm1::obj::get(a, level, n));
        state.SetItemsProcessed(state.iterations() * static_cast<int64_t>(names.size()));
    });
}
BENCHMARK(lookup_ours);

// Searches the maps in chain order. A pass over the twelve names makes 3*1 + 3*2 + 3*3 + 3*4 = 30
// finds, of which 12 hit.
void lookup_anchor(benchmark::State& state) {
    std::vector<std::unordered_map<std::string, double>> levels(4);
    for (int l = 0; l < 4; ++l)
        for (int k = 0; k < 3; ++k) levels[static_cast<size_t>(l)][NAMES[l * 3 + k]] = 1.0;
    std::vector<std::string> names(std::begin(NAMES), std::end(NAMES));
    for (auto _ : state)
        for (const auto& n : names)
            for (const auto& m : levels) {
                auto it = m.find(n);
                if (it != m.end()) {
                    benchmark::DoNotOptimize(it->second);
                    // Leaves only the loop over levels, as a prototype walk stops at the first
                    // holder; the next name starts from the top map again.
                    break;
                }
            }
    state.SetItemsProcessed(state.iterations() * static_cast<int64_t>(names.size()));
}
BENCHMARK(lookup_anchor);

// A register loop of 10000 rounds (compare, branch, increment, add, jump):
//     push 0; store 1; pop
//   top: push r:1, 10000; less2; not; if done
//     push r:1; increment; store 1; pop; push r:2, r:1; add2; store 2; pop; jump top
//   done:
// run on the decoded path (ours) and on the generic path (anchor).
const uint8_t LOOP[] = {0x96, 0x05, 0x00, 0x07, 0x00, 0x00, 0x00, 0x00, 0x87, 0x01, 0x00, 0x01,
                        0x17, 0x96, 0x07, 0x00, 0x04, 0x01, 0x07, 0x10, 0x27, 0x00, 0x00, 0x48,
                        0x12, 0x9D, 0x02, 0x00, 0x1D, 0x00, 0x96, 0x02, 0x00, 0x04, 0x01, 0x50,
                        0x87, 0x01, 0x00, 0x01, 0x17, 0x96, 0x04, 0x00, 0x04, 0x02, 0x04, 0x01,
                        0x47, 0x87, 0x01, 0x00, 0x02, 0x17, 0x99, 0x02, 0x00, 0xD2, 0xFF};

// One runtime and one activation serve all iterations, so what the first run sets up can be reused
// by later ones. The mode is set before any action runs.
void run_loop(benchmark::State& state, avm1::Avm1::DecodeMode mode) {
    auto bytes = std::make_shared<const common::ByteVec>(std::span<const uint8_t>(LOOP, sizeof LOOP));
    gc::Arena<Root> arena([](gc::Mutation& mc) { return mc.alloc<Root>(mc); });
    arena.mutate([&](gc::Mutation& mc, Root& root) {
        UpdateContext ctx(mc, root.interner);
        ctx.avm1 = &root.avm1;
        ctx.avm1_run_start = std::chrono::steady_clock::now();
        root.avm1.decode_mode = mode;
        avm1::ActivationId id;
        id.name = "[Bench]";
        auto a = avm1::Activation::from_nothing(ctx, std::move(id), 8);
        const common::SwfSlice code(bytes, 8, 0, bytes->size());
        for (auto _ : state) {
            // Renewed before every run, so the start time belongs to this run and not to the whole
            // benchmark.
            ctx.avm1_run_start = std::chrono::steady_clock::now();
            benchmark::DoNotOptimize(a.run_actions(code));
        }
        // The 10000 is the round count written into LOOP; the two have to change together or the
        // rate is wrong.
        state.SetItemsProcessed(state.iterations() * 10000);
    });
}
void decoded_loop_ours(benchmark::State& state) { run_loop(state, avm1::Avm1::DecodeMode::Always); }
void decoded_loop_anchor(benchmark::State& state) { run_loop(state, avm1::Avm1::DecodeMode::Never); }
BENCHMARK(decoded_loop_ours);
BENCHMARK(decoded_loop_anchor);

}  // namespace
