// The Haxe program harness of the AVM2 benchmarks: a program is compiled to an
// AS3 movie, to JavaScript and to neko bytecode, each twice (for its iteration
// count and for zero iterations), and a case's time is the difference of the
// two runs, so that start-up (the player's class library, node's and neko's
// own) is cancelled out. Ours is `vindle-run MOVIE --frames 1` (the path in
// VINDLE_RUN); the anchors are `node --jitless` and `neko`.
//
// Before a program is timed, the trace of our full run must equal node's:
// a movie that stops early on an error would otherwise time nothing.
#pragma once

#include <benchmark/benchmark.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace vindle::bench::haxe {

namespace fs = std::filesystem;

struct Program {
    std::string name;
    int iterations;
    // Members of the class Main, with `static function run(n:Int)` whose
    // result is traced; `n` is the iteration count.
    std::string body;
    // Classes after Main, if any.
    std::string classes = {};
};

enum class Runner { Ours, NodeJitless, Neko };

// The environment every run shares (a fixed time zone for the date
// programs), and the SWF version of the movies (Haxe's exception wrapper
// needs getStackTrace, which gives null below SWF 18).
struct Options {
    std::string folder;
    std::string environment = "TZ=Europe/Berlin";
    int swf_version = 43;
};

inline std::string source_of(const Program& p) {
    return "class Main {\n" + p.body +
           "\n    static function main() {\n"
           "        var n = Std.parseInt(haxe.macro.Compiler.getDefine(\"iterations\"));\n"
           "        trace(run(n));\n    }\n}\n" +
           p.classes;
}

inline bool run_quiet(const std::string& command) {
    return std::system((command + " >/dev/null 2>&1").c_str()) == 0;
}

// The standard output of a command (with its error output, when asked), or
// nothing when it fails.
inline std::optional<std::string> output_of(const std::string& command, bool with_errors = false) {
    FILE* p = popen((command + (with_errors ? " 2>&1" : " 2>/dev/null")).c_str(), "r");
    if (p == nullptr) return std::nullopt;
    std::string out;
    char buf[4096];
    size_t n;
    while ((n = fread(buf, 1, sizeof buf, p)) > 0) out.append(buf, n);
    if (pclose(p) != 0) return std::nullopt;
    return out;
}

class Suite {
public:
    Suite(Options options, std::vector<Program> programs)
        : options_(std::move(options)), programs_(std::move(programs)) {}
    // The built programs are removed with the suite.
    ~Suite() {
        std::error_code ec;
        if (built_) fs::remove_all(built_->dir, ec);
    }
    Suite(const Suite&) = delete;
    Suite& operator=(const Suite&) = delete;

    const std::vector<Program>& programs() const { return programs_; }

    // Registers `haxe_<program>_<anchor>_ours` and `..._anchor` for both
    // anchors, so each ratio is taken against one anchor in the same run.
    void register_pairs() {
        for (size_t i = 0; i < programs_.size(); ++i)
            for (auto [anchor_name, anchor] :
                 {std::pair{"neko", Runner::Neko}, std::pair{"node_jitless", Runner::NodeJitless}})
                for (auto [side, runner] : {std::pair{"ours", Runner::Ours}, std::pair{"anchor", anchor}})
                    benchmark::RegisterBenchmark(
                        ("haxe_" + programs_[i].name + "_" + anchor_name + "_" + side).c_str(),
                        [this, i, runner = runner](benchmark::State& s) { run(s, programs_[i], runner); })
                        ->UseManualTime()
                        ->Iterations(1)
                        ->Unit(benchmark::kMillisecond);
    }

private:
    struct Built {
        std::string error;
        fs::path dir;
        std::map<std::string, std::string> failed;  // program name, haxe's refusal
    };

    std::string file(const Program& p, int n, const char* ext) const {
        return (built().dir / p.name / (p.name + "_" + std::to_string(n) + ext)).string();
    }

    std::string command(const Program& p, int n, Runner runner) const {
        const std::string env = options_.environment.empty() ? "" : options_.environment + " ";
        switch (runner) {
            case Runner::Ours:
#ifdef VINDLE_RUN
                return env + VINDLE_RUN + std::string(" ") + file(p, n, ".swf") + " --frames 1";
#else
                return {};
#endif
            case Runner::NodeJitless: return env + "node --jitless " + file(p, n, ".js");
            case Runner::Neko: return env + "neko " + file(p, n, ".n");
        }
        return {};
    }

    // Compiles every program once; a program haxe refuses gets its error
    // text, the others are still built.
    const Built& built() const {
        if (built_) return *built_;
        Built out;
        out.dir = fs::temp_directory_path() / (options_.folder + "_" + std::to_string(::getpid()));
        fs::create_directories(out.dir);
        for (const char* tool : {"haxe", "node", "neko"})
            if (!run_quiet(std::string("command -v ") + tool))
                out.error = std::string(tool) + " is not installed";
        for (const auto& p : programs_) {
            if (!out.error.empty()) break;
            fs::path dir = out.dir / p.name;
            fs::create_directories(dir);
            std::ofstream(dir / "Main.hx") << source_of(p);
            for (int n : {p.iterations, 0}) {
                std::string stem = (dir / (p.name + "_" + std::to_string(n))).string();
                std::string haxe =
                    "cd " + dir.string() + " && haxe -main Main -D iterations=" + std::to_string(n);
                for (const std::string& target :
                     {" -js " + stem + ".js", " -neko " + stem + ".n",
                      " -swf " + stem + ".swf -swf-version " + std::to_string(options_.swf_version) +
                          " -D dontWaitStage -D native_trace"}) {
                    if (out.failed.contains(p.name)) break;
                    if (!run_quiet(haxe + target))
                        out.failed[p.name] =
                            "haxe does not compile " + p.name + ": " +
                            output_of("(" + haxe + target + ") || true", true).value_or("").substr(0, 200);
                }
            }
        }
        built_ = out;
        return *built_;
    }

    // Empty when our trace of the full run equals node's, else what differs.
    const std::string& agreement(const Program& p) const {
        auto it = agreement_.find(p.name);
        if (it != agreement_.end()) return it->second;
        std::string problem;
        auto ours = output_of(command(p, p.iterations, Runner::Ours));
        auto node = output_of(command(p, p.iterations, Runner::NodeJitless));
        if (!ours)
            problem = "vindle-run fails on " + p.name;
        else if (!node)
            problem = "node fails on " + p.name;
        else if (*ours != *node)
            problem = p.name + ": vindle-run prints \"" + ours->substr(0, 80) + "\", node \"" +
                      node->substr(0, 80) + "\"";
        return agreement_.emplace(p.name, problem).first->second;
    }

    static double seconds(const std::string& command) {
        auto start = std::chrono::steady_clock::now();
        if (!run_quiet(command)) return -1;
        return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    }

    void run(benchmark::State& state, const Program& p, Runner runner) const {
        const Built& b = built();
        if (!b.error.empty()) {
            state.SkipWithError(b.error.c_str());
            return;
        }
        if (auto it = b.failed.find(p.name); it != b.failed.end()) {
            state.SkipWithError(it->second.c_str());
            return;
        }
        if (runner == Runner::Ours && command(p, 0, runner).empty()) {
            state.SkipWithError("built without the path of vindle-run");
            return;
        }
        if (const std::string& problem = agreement(p); !problem.empty()) {
            state.SkipWithError(problem.c_str());
            return;
        }
        for (auto _ : state) {
            double full = seconds(command(p, p.iterations, runner));
            double zero = seconds(command(p, 0, runner));
            if (full < 0 || zero < 0) {
                state.SkipWithError("the program failed");
                return;
            }
            state.SetIterationTime(std::max(full - zero, 1e-6));
        }
    }

    Options options_;
    std::vector<Program> programs_;
    mutable std::optional<Built> built_;
    mutable std::map<std::string, std::string> agreement_;
};

}  // namespace vindle::bench::haxe
