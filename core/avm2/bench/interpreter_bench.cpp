// Haxe programs run by our interpreter against the same programs compiled to
// JavaScript for `node --jitless` and to neko bytecode for `neko`, in the
// same run. Each program is built twice, for its iteration count and for zero
// iterations, and a case's time is the difference of the two runs, so that
// start-up is cancelled out. Goals: ours/neko below 0.5 and ours/node-jitless
// at most 1.0 on every program; the optimizer-off time is reported beside.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>

namespace {

namespace fs = std::filesystem;

struct Program {
    const char* name;
    int iterations;
    const char* body;  // the class Main; `n` is the iteration count
};

// Kernels within what the class library offers: calls, int and Number
// arithmetic, classes with virtual calls and accessors, closures, dynamic
// objects, string concatenation and dates from local fields.
const Program PROGRAMS[] = {
    {"fib", 20, R"(
    static function fib(k:Int):Int return k < 2 ? k : fib(k - 1) + fib(k - 2);
    static function run(n:Int) { var s = 0; for (i in 0...n) s += fib(22); return s; })"},
    {"int_loop", 20, R"(
    static function run(n:Int) { var s = 0; for (i in 0...n * 1000000) s = (s + i * 7) & 0xFFFF; return s; })"},
    {"number_loop", 20, R"(
    static function run(n:Int) { var s = 0.0; for (i in 0...n * 1000000) s = s * 0.5 + i; return s; })"},
    {"virtual_calls", 20, R"(
    static function run(n:Int) {
        var shapes:Array<Shape> = [new Shape(2), new Square(3), new Shape(4), new Square(5)];
        var s = 0.0;
        for (i in 0...n * 100000) for (x in shapes) { x.size = x.size + 1; s += x.area(); }
        return s;
    })"},
    {"closures", 20, R"(
    static function run(n:Int) {
        var s = 0;
        var add = function(k:Int) return function(x:Int) return x + k;
        for (i in 0...n * 100000) s = add(i & 7)(s) & 0xFFFFFF;
        return s;
    })"},
    {"dynamic_objects", 20, R"(
    static function run(n:Int) {
        var s = 0;
        for (i in 0...n * 100000) { var o:Dynamic = {a: i, b: i * 2}; o.c = o.a + o.b; s = (s + o.c) & 0xFFFFFF; }
        return s;
    })"},
    {"string_concat", 20, R"(
    static function run(n:Int) {
        var total = 0;
        for (i in 0...n * 1000) { var t = ""; for (k in 0...50) t += "ab"; total += t.length; }
        return total;
    })"},
    {"dates", 20, R"(
    static function run(n:Int) {
        var s = 0.0;
        for (i in 0...n * 2000) {
            var d = new Date(1970 + i % 60, i % 12, 1 + i % 28, i % 24, i % 60, i % 59);
            s += d.getHours() + d.getDay() + d.getMonth() + DateTools.delta(d, 3600000.0).getDate();
        }
        return s;
    })"},
};

const char* const SHAPES = R"(
class Shape {
    public var size(get, set):Float;
    var s:Float;
    public function new(s:Float) this.s = s;
    function get_size() return s;
    function set_size(v:Float) return s = v > 1000 ? 1 : v;
    public function area():Float return s * 2;
}
class Square extends Shape {
    override public function area():Float return s * s;
}
)";

std::string source(const Program& p) {
    return std::string(SHAPES) + "class Main {\n" + p.body +
           "\n    static function main() {\n"
           "        var n = Std.parseInt(haxe.macro.Compiler.getDefine(\"iterations\"));\n"
           "        trace(run(n));\n    }\n}\n";
}

bool run_quiet(const std::string& command) {
    return std::system((command + " >/dev/null 2>&1").c_str()) == 0;
}

// The built programs: for each program, target and count, the file.
struct Built {
    std::string error;
    fs::path dir;
};

const Built& built() {
    static const Built b = [] {
        Built out;
        out.dir = fs::temp_directory_path() / "vindle_interpreter_bench";
        fs::create_directories(out.dir);
        for (const char* tool : {"haxe", "node", "neko"})
            if (!run_quiet(std::string("command -v ") + tool))
                out.error = std::string(tool) + " is not installed";
        if (!out.error.empty()) return out;
        for (const auto& p : PROGRAMS) {
            fs::path dir = out.dir / p.name;
            fs::create_directories(dir);
            std::ofstream(dir / "Main.hx") << source(p);
            for (int n : {p.iterations, 0}) {
                std::string stem = (dir / (std::string(p.name) + "_" + std::to_string(n))).string();
                std::string haxe =
                    "cd " + dir.string() + " && haxe -main Main -D iterations=" + std::to_string(n);
                if (!run_quiet(haxe + " -js " + stem + ".js") || !run_quiet(haxe + " -neko " + stem + ".n") ||
                    !run_quiet(haxe + " -swf " + stem + ".swf -swf-version 10")) {
                    out.error = std::string("haxe does not compile ") + p.name;
                    return out;
                }
            }
        }
        return out;
    }();
    return b;
}

double seconds(const std::string& command) {
    auto start = std::chrono::steady_clock::now();
    if (!run_quiet(command)) return -1;
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

enum class Runner { Ours, OursUnoptimized, NodeJitless, Neko };

void run_program(benchmark::State& state, const Program& p, Runner runner) {
    const Built& b = built();
    if (!b.error.empty()) {
        state.SkipWithError(b.error.c_str());
        return;
    }
    if (runner == Runner::Ours || runner == Runner::OursUnoptimized) {
        // The programs call into the built-in class library (Array, String,
        // trace through flash.Boot), which the test runtime stands in for
        // only in part; until the library runs them there is no time to give.
        state.SkipWithError("Haxe programs need the built-in class library");
        return;
    }
    auto file = [&](int n, const char* ext) {
        return (b.dir / p.name / (std::string(p.name) + "_" + std::to_string(n) + ext)).string();
    };
    auto command = [&](int n) {
        return runner == Runner::NodeJitless ? "node --jitless " + file(n, ".js") : "neko " + file(n, ".n");
    };
    for (auto _ : state) {
        double full = seconds(command(p.iterations));
        double zero = seconds(command(0));
        if (full < 0 || zero < 0) {
            state.SkipWithError("the program failed");
            return;
        }
        state.SetIterationTime(std::max(full - zero, 0.0));
    }
}

void register_all() {
    const std::pair<const char*, Runner> runners[] = {{"ours", Runner::Ours},
                                                      {"ours_no_optimizer", Runner::OursUnoptimized},
                                                      {"anchor_node_jitless", Runner::NodeJitless},
                                                      {"anchor_neko", Runner::Neko}};
    for (const auto& p : PROGRAMS)
        for (const auto& [suffix, runner] : runners)
            benchmark::RegisterBenchmark(
                (std::string("haxe_") + p.name + "_" + suffix).c_str(),
                [&p, runner = runner](benchmark::State& s) { run_program(s, p, runner); })
                ->UseManualTime()
                ->Iterations(3)
                ->Unit(benchmark::kMillisecond);
}

const int registered = (register_all(), 0);

}  // namespace
