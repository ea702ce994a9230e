// The interpreter against other small JavaScript engines on the same programs
// (bench/programs/*.js): Duktape (`duk`), MuJS (`mujs`) and Node without its
// JIT (`node --jitless`), each an anchor of its own pair:
//     <program>_duk_ours / <program>_duk_anchor, ..._mujs_..., ..._node_...
// Every program reads its round count from a global `N`. A measurement is the
// time of a run with N rounds less the time of a run with N = 0, so that the
// start-up of the other engines' processes (and our compilation) cancels out.
// Ours runs the program's actions (compiled by tests/tools/js2avm1) in a fresh
// runtime; the anchors run the source in a child process. An engine that is not
// installed skips its pairs.
#include <benchmark/benchmark.h>

#include <unistd.h>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "core/avm1/activation.hpp"
#include "core/avm1/runtime.hpp"
#include "core/movie/byte_vec.hpp"

namespace {

using namespace vindle;
using Clock = std::chrono::steady_clock;

constexpr int ROUNDS = 200000;
const char* const PROGRAMS[] = {"numeric_loop", "member_access", "calls", "string_concat", "object_array"};

struct Engine {
    const char* name;
    const char* command;  // the source file's path follows
    const char* prelude;
};
const Engine ENGINES[] = {
    {"duk", "duk", "var trace = function (x) { print(String(x)); };\n"},
    {"mujs", "mujs", "var trace = function (x) { print(String(x)); };\n"},
    {"node", "node --jitless", "var trace = function (x) { console.log(String(x)); };\n"},
};

std::string read_file(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

std::string program_source(const char* program) {
    return read_file(std::string(VINDLE_SOURCE_DIR) + "/core/avm1/bench/programs/" + program + ".js");
}

std::string temp_path(const std::string& name) {
    return "/tmp/vindle-engines-" + std::to_string(::getpid()) + "-" + name;
}

void write_file(const std::string& path, const std::string& text) {
    std::ofstream(path, std::ios::binary) << text;
}

bool run_quietly(const std::string& command) {
    return std::system((command + " >/dev/null 2>&1").c_str()) == 0;
}

bool engine_present(const Engine& e) {
    return run_quietly(std::string("command -v ") +
                       std::string(e.command).substr(0, std::string(e.command).find(' ')));
}

// The program's actions with `rounds` rounds, through js2avm1 and avm1asm.
std::shared_ptr<const common::ByteVec> compile(const char* program, int rounds) {
    const std::string tools = std::string(VINDLE_SOURCE_DIR) + "/tests/tools/";
    const std::string js = temp_path(std::string(program) + ".js");
    const std::string asm_path = temp_path(std::string(program) + ".asm");
    const std::string bin = temp_path(std::string(program) + ".bin");
    write_file(js, "var N = " + std::to_string(rounds) + ";\n" + program_source(program));
    if (!run_quietly("python3 " + tools + "js2avm1 " + js + " --asm -o " + asm_path)) return nullptr;
    // The movie directives have no place in a bare action block.
    std::string text = read_file(asm_path), body;
    std::istringstream lines(text);
    for (std::string line; std::getline(lines, line);)
        if (line.rfind(".swf", 0) != 0) body += line + "\n";
    write_file(asm_path, body);
    if (!run_quietly("python3 " + tools + "avm1asm " + asm_path + " --raw -o " + bin)) return nullptr;
    const std::string bytes = read_file(bin);
    std::remove(js.c_str());
    std::remove(asm_path.c_str());
    std::remove(bin.c_str());
    return std::make_shared<const common::ByteVec>(
        std::span<const uint8_t>(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size()));
}

struct EnginesBenchRoot final : gc::Object {
    explicit EnginesBenchRoot(gc::Mutation& mc) : interner(mc), avm1(mc, interner) {}
    void trace(gc::Tracer& t) const override {
        interner.trace(t);
        avm1.trace(t);
    }
    common::AvmStringInterner interner;
    avm1::Avm1 avm1;
};

// Seconds for one run of the actions in a fresh runtime (its making not counted).
double engines_bench_run_ours(const std::shared_ptr<const common::ByteVec>& bytes) {
    gc::Arena<EnginesBenchRoot> arena([](gc::Mutation& mc) { return mc.alloc<EnginesBenchRoot>(mc); });
    double seconds = 0.0;
    arena.mutate([&](gc::Mutation& mc, EnginesBenchRoot& root) {
        UpdateContext ctx(mc, root.interner);
        ctx.avm1 = &root.avm1;
        avm1::ActivationId id;
        id.name = "[Bench]";
        auto a = avm1::Activation::from_nothing(ctx, std::move(id), 8);
        const common::SwfSlice code(bytes, 8, 0, bytes->size());
        const auto start = Clock::now();
        ctx.avm1_run_start = start;
        benchmark::DoNotOptimize(a.run_actions(code));
        seconds = std::chrono::duration<double>(Clock::now() - start).count();
    });
    return seconds;
}

double run_engine(const Engine& e, const std::string& path) {
    const auto start = Clock::now();
    run_quietly(std::string(e.command) + " " + path);
    return std::chrono::duration<double>(Clock::now() - start).count();
}

void ours(benchmark::State& state, const char* program) {
    auto full = compile(program, ROUNDS);
    auto zero = compile(program, 0);
    if (!full || !zero) {
        state.SkipWithError("js2avm1 or avm1asm failed");
        return;
    }
    for (auto _ : state)
        state.SetIterationTime(std::max(engines_bench_run_ours(full) - engines_bench_run_ours(zero), 1e-9));
    state.SetItemsProcessed(state.iterations() * ROUNDS);
}

void anchor(benchmark::State& state, const char* program, const Engine* e) {
    if (!engine_present(*e)) {
        state.SkipWithError("engine not installed");
        return;
    }
    const std::string full = temp_path(std::string(program) + "-" + e->name + "-full.js");
    const std::string zero = temp_path(std::string(program) + "-" + e->name + "-zero.js");
    const std::string source = program_source(program);
    write_file(full, e->prelude + ("var N = " + std::to_string(ROUNDS) + ";\n") + source);
    write_file(zero, e->prelude + std::string("var N = 0;\n") + source);
    for (auto _ : state) state.SetIterationTime(std::max(run_engine(*e, full) - run_engine(*e, zero), 1e-9));
    state.SetItemsProcessed(state.iterations() * ROUNDS);
    std::remove(full.c_str());
    std::remove(zero.c_str());
}

int register_all() {
    for (const char* program : PROGRAMS)
        for (const Engine& e : ENGINES) {
            const std::string base = std::string(program) + "_" + e.name;
            benchmark::RegisterBenchmark((base + "_ours").c_str(), ours, program)
                ->UseManualTime()
                ->Iterations(3)
                ->Unit(benchmark::kMillisecond);
            benchmark::RegisterBenchmark((base + "_anchor").c_str(), anchor, program, &e)
                ->UseManualTime()
                ->Iterations(3)
                ->Unit(benchmark::kMillisecond);
        }
    return 0;
}
const int engines_bench_registered = register_all();

}  // namespace
