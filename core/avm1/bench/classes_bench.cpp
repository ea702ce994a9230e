// The built-in classes against other script engines on the same source in the
// same run: Array.sort of 10^5 numbers and strings with and without a
// comparator, String split/indexOf/substring loops and Date getters. Ours runs
// the program compiled by tests/tools/js2avm1; each anchor runs the source in
// duk, mujs or `node --jitless`, which time the body themselves with Date.now()
// so that process start-up is not counted. Figures: <case>_ours against
// <case>_anchor (duk), <case>_anchor_mujs and <case>_anchor_node.
#include <benchmark/benchmark.h>

#include <unistd.h>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "core/avm1/activation.hpp"
#include "core/avm1/runtime.hpp"
#include "core/movie/byte_vec.hpp"

namespace {

using namespace vindle;

// Runs small script programs through the runtime and through external engines, and reports only
// the time spent in the program itself. A case's body is joined to a shared prelude and written to
// a temporary file. Our side compiles that file once to action bytes and runs them in a new arena
// per iteration, while the other side starts a child process that prints its own elapsed
// milliseconds. Both hand the result to the benchmark library as manual time. A static initializer
// registers the whole grid of cases and engines before main starts.
const char* const PRELUDE =
    "var seed = 1;\n"
    "function rnd() { seed = (seed * 16807) % 2147483647; return seed; }\n";

// `name` becomes the stem of the benchmark names, and `body` is top-level script that may call
// `rnd` from the prelude. It has to stay within what js2avm1 and all three engines accept.
struct Case {
    const char* name;
    const char* body;
};

// The inputs are the same in every engine: `rnd` starts from seed 1 and gives 16807, then
// 282475249. Its largest product is about 3.6e13, below 2^53, so doubles hold it exactly. A sort
// without a comparator orders by text, putting 10 before 9, so sort_numbers_default measures
// something other than sort_numbers. In string_ops the text ends with a comma, so split yields 201
// parts, the last one empty.
const Case CASES[] = {
    {"sort_numbers",
     "var a = []; for (var i = 0; i < 100000; i++) a.push(rnd() / 1000);\n"
     "a.sort(function (x, y) { return x - y; });\n"},
    {"sort_numbers_default",
     "var a = []; for (var i = 0; i < 100000; i++) a.push(rnd() % 1000000);\n"
     "a.sort();\n"},
    {"sort_strings",
     "var a = []; for (var i = 0; i < 100000; i++) a.push(\"k\" + rnd());\n"
     "a.sort();\n"},
    {"sort_strings_comparator",
     "var a = []; for (var i = 0; i < 100000; i++) a.push(\"k\" + rnd());\n"
     "a.sort(function (x, y) { return x < y ? -1 : (x > y ? 1 : 0); });\n"},
    {"string_ops",
     "var text = \"\"; for (var i = 0; i < 200; i++) text += \"word\" + i + \",\";\n"
     "var n = 0; for (var r = 0; r < 200; r++) { var parts = text.split(\",\"); n += parts.length;\n"
     "  for (var j = 0; j < 50; j++) { n += text.indexOf(\"word\" + j); n += text.substring(j, j + "
     "10).length; } }\n"},
    {"date_getters",
     "var n = 0; var d = new Date(2021, 5, 15, 13, 45, 30);\n"
     "for (var i = 0; i < 50000; i++) { n += d.getFullYear() + d.getMonth() + d.getDate() + d.getHours() +\n"
     "  d.getMinutes() + d.getUTCDay(); }\n"},
};

// Collects standard output until the child closes it. The exit status is not passed on, and a
// failed popen gives an empty string, so callers judge success by the output or by the file
// produced.
std::string output_of(const std::string& cmd) {
    std::string out;
    if (FILE* p = popen(cmd.c_str(), "r")) {
        char buf[4096];
        size_t n;
        while ((n = fread(buf, 1, sizeof buf, p)) > 0) out.append(buf, n);
        pclose(p);
    }
    return out;
}

// The process id separates concurrent runs and the random number separates files within one run.
// The caller has to delete the file.
std::string write_temp(const std::string& text, const char* suffix) {
    std::string path = std::string("/tmp/vindle-bench-") + std::to_string(::getpid()) + "-" +
                       std::to_string(std::rand()) + suffix;
    // The temporary stream closes at the end of this statement, so the text is on disk before a
    // command reads the path.
    std::ofstream(path) << text;
    return path;
}

struct ClassesBenchRoot final : gc::Object {
    explicit ClassesBenchRoot(gc::Mutation& mc) : interner(mc), avm1(mc, interner) {}
    void trace(gc::Tracer& t) const override {
        interner.trace(t);
        avm1.trace(t);
    }
    common::AvmStringInterner interner;
    avm1::Avm1 avm1;
};

// Compilation happens once, outside the timing loop. If it fails, the .bin file is missing or
// empty, `bytes` stays empty and the benchmark is skipped.
void run_ours(benchmark::State& state, const Case& c) {
    const std::string src = write_temp(std::string(PRELUDE) + c.body, ".js");
    const std::string bin = src + ".bin";
    // The version 8 given here matches the 8 passed to the activation and the slice below.
    output_of("python3 " VINDLE_SOURCE_DIR "/tests/tools/js2avm1 " + src + " --swf 8 --raw -o " + bin);
    std::ifstream in(bin, std::ios::binary);
    std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    // Both files go before the check, so the failure path leaves nothing behind; the actions are
    // already in memory.
    std::remove(src.c_str());
    std::remove(bin.c_str());
    if (bytes.empty()) {
        state.SkipWithError("js2avm1 failed");
        return;
    }
    auto data = std::make_shared<const common::ByteVec>(std::span<const uint8_t>(bytes));
    for (auto _ : state) {
        // A fresh runtime each time, as each anchor starts its engine afresh.
        gc::Arena<ClassesBenchRoot> arena([](gc::Mutation& mc) { return mc.alloc<ClassesBenchRoot>(mc); });
        arena.mutate([&](gc::Mutation& mc, ClassesBenchRoot& root) {
            UpdateContext ctx(mc, root.interner);
            ctx.avm1 = &root.avm1;
            ctx.avm1_run_start = std::chrono::steady_clock::now();
            avm1::ActivationId id;
            id.name = "[Bench]";
            auto a = avm1::Activation::from_nothing(ctx, std::move(id), 8);
            // The clock surrounds run_actions alone, leaving out the building and teardown of the
            // arena, runtime and activation.
            const auto t0 = std::chrono::steady_clock::now();
            auto r = a.run_actions(common::SwfSlice(data, 8, 0, data->size()));
            const auto t1 = std::chrono::steady_clock::now();
            if (!r) state.SkipWithError("script error");
            state.SetIterationTime(std::chrono::duration<double>(t1 - t0).count());
        });
    }
}

void run_anchor(benchmark::State& state, const Case& c, const std::string& engine) {
    // Node prints through console.log, while duk and mujs offer a global `print`; the name is
    // pasted in front of the elapsed-time argument.
    const bool node = engine == "node";
    const std::string print = node ? "console.log" : "print";
    const std::string src =
        write_temp(std::string("var trace = function (x) {};\n") + PRELUDE + "var __t0 = Date.now();\n" +
                       c.body + print + "(Date.now() - __t0);\n",
                   ".js");
    const std::string cmd = (node ? "node --jitless " : engine + " ") + src + " 2>/dev/null";
    for (auto _ : state) {
        const std::string out = output_of(cmd);
        // The shell's complaint about an unknown command goes to /dev/null, so a missing engine
        // shows up as empty output.
        if (out.empty()) {
            state.SkipWithError((engine + " is not installed").c_str());
            // Leaves the loop instead of returning, so that the source file is still removed
            // below.
            break;
        }
        // The script prints whole milliseconds and the library expects seconds: "250" followed by
        // a newline becomes 0.25.
        state.SetIterationTime(std::atof(out.c_str()) / 1000.0);
    }
    std::remove(src.c_str());
}

// The value matters only because initializing it runs the lambda. Capturing `c` by reference is
// sound since it names an element of CASES, which lives as long as the program, whereas `n` lasts
// only for one round of the loop.
const bool registered = [] {
    for (const Case& c : CASES) {
        const std::string n = c.name;
        // Manual time makes the library report what SetIterationTime received, not the wall time
        // of the loop body, which includes set-up. Three iterations are fixed because each one is
        // a complete program run.
        benchmark::RegisterBenchmark((n + "_ours").c_str(), [&c](benchmark::State& s) { run_ours(s, c); })
            ->UseManualTime()
            ->Iterations(3)
            ->Unit(benchmark::kMillisecond);
        benchmark::RegisterBenchmark((n + "_anchor").c_str(),
                                     [&c](benchmark::State& s) { run_anchor(s, c, "duk"); })
            ->UseManualTime()
            ->Iterations(3)
            ->Unit(benchmark::kMillisecond);
        benchmark::RegisterBenchmark((n + "_anchor_mujs").c_str(),
                                     [&c](benchmark::State& s) { run_anchor(s, c, "mujs"); })
            ->UseManualTime()
            ->Iterations(3)
            ->Unit(benchmark::kMillisecond);
        benchmark::RegisterBenchmark((n + "_anchor_node").c_str(),
                                     [&c](benchmark::State& s) { run_anchor(s, c, "node"); })
            ->UseManualTime()
            ->Iterations(3)
            ->Unit(benchmark::kMillisecond);
    }
    return true;
}();

}  // namespace
