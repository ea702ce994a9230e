// Start-up of the AS3 player. `hello_first_frame`: a Haxe hello played by
// vindle-run for one frame (the player built, the class library loaded, the
// movie read, its first frame run and the line traced) against the same
// program under `node --jitless`, each a whole process. `do_abc`: the code of
// a large Haxe movie loaded into a fresh movie domain (read, every class
// loaded and exported, every script loaded) against reading the ABC alone.
#include <benchmark/benchmark.h>

#include <fstream>
#include <iterator>

#include "core/avm2/avm2.hpp"
#include "core/avm2/bench/haxe_harness.hpp"
#include "core/avm2/domain.hpp"
#include "core/avm2/globals/error_builder.hpp"
#include "core/avm2/tests/stand_in.hpp"
#include "swf/avm2/read.hpp"

namespace {

using namespace vindle;
using namespace vindle::avm2;
namespace h = vindle::bench::haxe;
namespace fs = std::filesystem;

// An empty `error` means that both command lines can be run. `dir` stays empty until the folder
// has been made.
struct Hello {
    std::string error;
    std::string ours, anchor;
    fs::path dir;
};

// Removes the hello's folder at exit.
struct RemovedAtExit {
    fs::path dir;
    ~RemovedAtExit() {
        // The error_code overload keeps a failed removal from throwing out of a destructor at
        // exit.
        std::error_code ec;
        if (!dir.empty()) fs::remove_all(dir, ec);
    }
};

const Hello& hello() {
    // The compiling and the trial runs happen once, on the first call, and both cases share the
    // result. Each case makes that call before its timed loop.
    static const Hello built = [] {
        Hello out;
        // The tools are looked for before the folder is made, so this early return leaves nothing
        // to remove.
        for (const char* tool : {"haxe", "node"})
            if (!h::run_quiet(std::string("command -v ") + tool)) {
                out.error = std::string(tool) + " is not installed";
                return out;
            }
#ifndef VINDLE_RUN
        out.error = "built without the path of vindle-run";
        return out;
#else
        // The process id keeps two runs at the same time out of each other's folder.
        const fs::path dir =
            fs::temp_directory_path() / ("vindle_toplevel_bench_" + std::to_string(::getpid()));
        fs::create_directories(dir);
        // Set before the compiler runs, so the folder is removed at exit even when compiling
        // fails.
        out.dir = dir;
        // The stream is a temporary, closed at the end of this statement, so the source is fully
        // written before haxe reads it.
        std::ofstream(dir / "Main.hx") << "class Main {\n    static function main() trace(\"hello\");\n}\n";
        // Haxe finds Main.hx through the working directory, and the relative output names land
        // there as well.
        const std::string haxe = "cd " + dir.string() + " && haxe -main Main";
        if (!h::run_quiet(haxe + " -js hello.js") ||
            !h::run_quiet(haxe + " -swf hello.swf -swf-version 11 -D dontWaitStage -D native_trace")) {
            out.error = "haxe does not compile the hello";
            return out;
        }
        out.ours = std::string(VINDLE_RUN) + " " + (dir / "hello.swf").string() + " --frames 1";
        out.anchor = "node --jitless " + (dir / "hello.js").string();
        // Each command is run once and the outputs are compared, so that the timed runs are known
        // to print the same text. A failed run or a difference sets `error`, and both cases are
        // then skipped.
        auto ours = h::output_of(out.ours);
        auto node = h::output_of(out.anchor);
        if (!ours || !node || *ours != *node)
            out.error = "vindle-run does not print node's line: \"" + ours.value_or("(failed)") + "\"";
        return out;
#endif
    }();
    // Made after `built`, so it is destroyed before it. It holds its own copy of the path.
    static const RemovedAtExit removed{built.dir};
    return built;
}

void hello_first_frame(benchmark::State& state, bool ours) {
    const Hello& b = hello();
    if (!b.error.empty()) {
        state.SkipWithError(b.error.c_str());
        return;
    }
    const std::string& command = ours ? b.ours : b.anchor;
    for (auto _ : state) {
        auto start = std::chrono::steady_clock::now();
        if (!h::run_quiet(command)) {
            state.SkipWithError("the hello failed");
            return;
        }
        // With UseManualTime the library takes the time given here, so an iteration is the wall
        // time of the whole command, the shell's start included.
        state.SetIterationTime(
            std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
    }
}

void hello_first_frame_ours(benchmark::State& state) { hello_first_frame(state, true); }
void hello_first_frame_anchor(benchmark::State& state) { hello_first_frame(state, false); }
BENCHMARK(hello_first_frame_ours)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(hello_first_frame_anchor)->UseManualTime()->Unit(benchmark::kMillisecond);

std::vector<uint8_t> big_abc() {
    std::ifstream in(std::string(VINDLE_SOURCE_DIR) + "/swf/tests/fixtures/haxe/big.swf", std::ios::binary);
    std::vector<uint8_t> file{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    auto tags = abcasm::abc_tags_of_swf(file);
    // An empty result stands for a file that is absent, unreadable or without ABC. Otherwise only
    // the first ABC tag is used.
    if (!tags || tags->empty()) return {};
    return (*tags)[0];
}

void do_abc_ours(benchmark::State& state) {
    // The library may call this function several times to settle the iteration count, and the
    // static keeps the file from being read again.
    static const std::vector<uint8_t> bytes = big_abc();
    if (bytes.empty()) {
        state.SkipWithError("big.swf has no ABC");
        return;
    }
    gc::Arena<testing::TestRoot> arena([](gc::Mutation& mc) { return mc.alloc<testing::TestRoot>(mc); });
    // The class library is loaded once, in a mutation of its own before the timed loop, so its
    // cost is not part of the result.
    arena.mutate([&](gc::Mutation& mc, testing::TestRoot& root) {
        Activation act = Activation::from_nothing(*root.avm2, mc);
        Avm2::load_player_globals(act);
        root.avm2->error_builder = &globals::library_error_builder();
    });
    size_t failed = 0;
    for (auto _ : state) {
        arena.mutate([&](gc::Mutation& mc, testing::TestRoot& root) {
            Avm2& avm2 = *root.avm2;
            // Every iteration loads into a new domain under the stage's, so the names exported by
            // the one before are not in the way.
            auto domain = Domain::movie_domain(mc, avm2.stage_domain);
            Activation act(avm2, mc, domain);
            auto loaded =
                Avm2::do_abc(act, bytes, std::string("frame1"), Avm2::DO_ABC_LAZY_INITIALIZE, domain, {});
            failed += loaded ? 0 : 1;
            benchmark::DoNotOptimize(loaded);
        });
        // The full collection clears what the iteration left behind, so garbage does not pile up
        // over the run. It stays outside the timing.
        state.PauseTiming();
        arena.collect_all();
        state.ResumeTiming();
    }
    // Failures are counted in the loop and reported after it, so one failed load marks the whole
    // case as an error.
    if (failed != 0) state.SkipWithError("do_abc failed on big.swf");
}

void do_abc_anchor(benchmark::State& state) {
    static const std::vector<uint8_t> bytes = big_abc();
    for (auto _ : state) {
        auto abc = swf::avm2::read::Reader(bytes).read();
        benchmark::DoNotOptimize(abc);
    }
}

BENCHMARK(do_abc_ours);
BENCHMARK(do_abc_anchor);

}  // namespace
