// Programs run by our interpreter against the same programs compiled by Haxe
// to JavaScript for `node --jitless` and to neko bytecode for `neko`, in the
// same run: Haxe programs (haxe_*), which ours plays from Haxe's SWF, and
// assembled kernels (kernel_*), which ours plays from the assembled ABC in a
// SWF of one frame, beside the Haxe source of the same kernel for the others.
// Ours is vindle-run playing one frame. Each program is built twice, for its
// iteration count and for zero iterations, and a case's time is the
// difference of the two runs, so that start-up (the player's included) is
// cancelled out; every run must trace neko's value. Goals: on the Haxe
// programs ours/neko below 0.5 and ours/node-jitless at most 1.0; on the
// kernels ours/neko at most 1.0 with the optimizer off.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <optional>
#include <span>
#include <string>

#include "swf/avm2/write.hpp"
#include "tests/tools/abcasm/abcasm.hpp"

namespace {

namespace fs = std::filesystem;
namespace abcasm = vindle::abcasm;
namespace swf = vindle::swf;

struct Program {
    const char* name;
    int iterations;
    const char* body;  // the class Main; `n` is the iteration count
    // For a kernel: the assembled program ours runs, `@N@` standing for the
    // iteration count (the Haxe body is then only for node and neko).
    const char* abcasm = nullptr;
};

// Kernels within what the class library offers: calls, int and Number
// arithmetic, classes with virtual calls and accessors, Array elements by
// index, closures, dynamic objects, string concatenation and dates from local
// fields. Each run stays well inside the 15 seconds a script may run, with the
// optimizer off too.
const Program PROGRAMS[] = {
    {"fib", 20, R"(
    static function fib(k:Int):Int return k < 2 ? k : fib(k - 1) + fib(k - 2);
    static function run(n:Int) { var s = 0; for (i in 0...n) s += fib(22); return s; })"},
    {"int_loop", 20, R"(
    static function run(n:Int) { var s = 0; for (i in 0...n * 1000000) s = (s + i * 7) & 0xFFFF; return s; })"},
    {"number_loop", 20, R"(
    static function run(n:Int) { var s = 0.0; for (i in 0...n * 1000000) s = s * 0.5 + i; return s; })"},
    {"virtual_calls", 5, R"(
    static function run(n:Int) {
        var shapes:Array<Shape> = [new Shape(2), new Square(3), new Shape(4), new Square(5)];
        var s = 0.0;
        for (i in 0...n * 100000) for (x in shapes) { x.size = x.size + 1; s += x.area(); }
        return s;
    })"},
    {"array_index", 20, R"(
    static function run(n:Int) {
        var a = [for (i in 0...1000) i];
        var s = 0;
        for (k in 0...n * 100) for (i in 0...a.length) { a[i] = (a[i] + k) & 0xFFFF; s = (s + a[i]) & 0xFFFFFF; }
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

// The assembled kernels: each script initializer traces its result once.
const char* const KERNEL_HEADER = R"(.ns public package ""
.mn trace qname public "trace"
.mn fib qname public "fib"
)";

const Program KERNELS[] = {
    {"int_loop", 20,
     R"(
    static function run(n:Int) { var s = 0; for (i in 0...n * 1000000) s = (s + i * 7) & 0xFFFF; return s; })",
     R"(.method sinit
.script init=sinit
.end
.body sinit
    getlocal_0
    pushscope
    pushint 0
    setlocal_1
    pushint 0
    setlocal_2
    jump check
loop:
    label
    getlocal_1
    getlocal_2
    pushbyte 7
    multiply_i
    add_i
    pushint 65535
    bitand
    setlocal_1
    inclocal_i 2
check:
    getlocal_2
    pushint @N@000000
    iflt loop
    findpropstrict trace
    getlocal_1
    callpropvoid trace 1
    returnvoid
.end
)"},
    {"fib", 20,
     R"(
    static function fib(k:Int):Int return k < 2 ? k : fib(k - 1) + fib(k - 2);
    static function run(n:Int) { var s = 0; for (i in 0...n) s += fib(22); return s; })",
     R"(.method sinit
.method mfib params=(#0)
.script init=sinit
    trait method fib method=mfib id=0
.end
.body mfib
    getlocal_0
    pushscope
    getlocal_1
    pushbyte 2
    iflt small
    findpropstrict fib
    getlocal_1
    decrement_i
    callproperty fib 1
    findpropstrict fib
    getlocal_1
    pushbyte 2
    subtract_i
    callproperty fib 1
    add_i
    returnvalue
small:
    getlocal_1
    returnvalue
.end
.body sinit
    getlocal_0
    pushscope
    pushint 0
    setlocal_1
    pushint 0
    setlocal_2
    jump check
loop:
    label
    getlocal_1
    findpropstrict fib
    pushbyte 22
    callproperty fib 1
    add_i
    setlocal_1
    inclocal_i 2
check:
    getlocal_2
    pushint @N@
    iflt loop
    findpropstrict trace
    getlocal_1
    callpropvoid trace 1
    returnvoid
.end
)"},
    {"slot_reads", 20,
     R"(
    static function run(n:Int) {
        var o = new Point(3, 4);
        var s = 0;
        for (i in 0...n * 1000000) s = (s + o.x + o.y) & 0xFFFF;
        return s;
    })",
     R"(.mn x qname public "x"
.mn y qname public "y"
.method sinit
.script init=sinit
    trait slot x id=1
    trait slot y id=2
.end
.body sinit
    getlocal_0
    pushscope
    getlocal_0
    pushbyte 3
    setslot 1
    getlocal_0
    pushbyte 4
    setslot 2
    pushint 0
    setlocal_1
    pushint 0
    setlocal_2
    jump check
loop:
    label
    getlocal_1
    getlocal_0
    getslot 1
    add_i
    getlocal_0
    getslot 2
    add_i
    pushint 65535
    bitand
    setlocal_1
    inclocal_i 2
check:
    getlocal_2
    pushint @N@000000
    iflt loop
    findpropstrict trace
    getlocal_1
    callpropvoid trace 1
    returnvoid
.end
)"},
    {"string_building", 20,
     R"(
    static function run(n:Int) {
        var t = "";
        for (i in 0...n * 1000) { t = ""; for (k in 0...50) t += "ab"; }
        return t;
    })",
     R"(.method sinit
.script init=sinit
.end
.body sinit
    getlocal_0
    pushscope
    pushstring ""
    setlocal_1
    pushint 0
    setlocal_2
    jump check
loop:
    label
    pushstring ""
    setlocal_1
    pushint 0
    setlocal_3
    jump inner_check
inner:
    label
    getlocal_1
    pushstring "ab"
    add
    setlocal_1
    inclocal_i 3
inner_check:
    getlocal_3
    pushbyte 50
    iflt inner
    inclocal_i 2
check:
    getlocal_2
    pushint @N@000
    iflt loop
    findpropstrict trace
    getlocal_1
    callpropvoid trace 1
    returnvoid
.end
)"},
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
class Point {
    public var x:Int;
    public var y:Int;
    public function new(x:Int, y:Int) { this.x = x; this.y = y; }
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

// A kernel's assembly for `n` iterations: `@N@000000`, `@N@000` and `@N@`
// stand for n times a million, a thousand and one.
std::string expand(std::string text, int n) {
    for (const auto& [mark, scale] :
         {std::pair<std::string, int>{"@N@000000", 1000000}, {"@N@000", 1000}, {"@N@", 1}})
        for (size_t at; (at = text.find(mark)) != std::string::npos;)
            text.replace(at, mark.size(), std::to_string(static_cast<int64_t>(n) * scale));
    return text;
}

// The folder of a program's files: haxe/<name> or kernel/<name>.
std::string family(const Program& p) { return p.abcasm ? "kernel" : "haxe"; }

// The built programs: for each program, target and count, the file.
struct Built {
    std::string error;
    fs::path dir;
};

std::string build_program(const fs::path& root, const Program& p) {
    fs::path dir = root / family(p) / p.name;
    fs::create_directories(dir);
    std::ofstream(dir / "Main.hx") << source(p);
    for (int n : {p.iterations, 0}) {
        std::string stem = (dir / (std::string(p.name) + "_" + std::to_string(n))).string();
        std::string haxe = "cd " + dir.string() + " && haxe -main Main -D iterations=" + std::to_string(n);
        if (!run_quiet(haxe + " -js " + stem + ".js") || !run_quiet(haxe + " -neko " + stem + ".n"))
            return std::string("haxe does not compile ") + p.name;
        if (!p.abcasm) {
            if (!run_quiet(haxe + " -swf " + stem + ".swf -swf-version 10 -D dontWaitStage -D native_trace"))
                return std::string("haxe does not compile ") + p.name;
            continue;
        }
        auto abc = abcasm::assemble(std::string(KERNEL_HEADER) + expand(p.abcasm, n));
        if (!abc) return std::string("the kernel ") + p.name + " does not assemble: " + abc.error();
        auto bytes = swf::avm2::write::write_abc(*abc);
        auto swf = abcasm::make_swf(bytes, 10, false, "", "");
        std::ofstream(stem + ".swf", std::ios::binary)
            .write(reinterpret_cast<const char*>(swf.data()), static_cast<std::streamsize>(swf.size()));
    }
    return {};
}

const Built& built() {
    static const Built b = [] {
        Built out;
        // A folder of this process's own: benchmark processes run side by side
        // (one per pair), and a shared one had one process compile over the
        // files another was running. It goes when the process ends.
        out.dir = fs::temp_directory_path() / ("vindle_interpreter_bench_" + std::to_string(::getpid()));
        fs::create_directories(out.dir);
        struct RemovedAtExit {
            fs::path path;
            ~RemovedAtExit() {
                std::error_code ignored;
                fs::remove_all(path, ignored);
            }
        };
        static const RemovedAtExit removed{out.dir};
        for (const char* tool : {"haxe", "node", "neko"})
            if (!run_quiet(std::string("command -v ") + tool))
                out.error = std::string(tool) + " is not installed";
        if (!out.error.empty()) return out;
        for (std::span<const Program> table :
             {std::span<const Program>(PROGRAMS), std::span<const Program>(KERNELS)})
            for (const auto& p : table)
                if (out.error = build_program(out.dir, p); !out.error.empty()) return out;
        return out;
    }();
    return b;
}

// A command's wall time and its standard output; a negative time when it failed.
// Every command runs in UTC whatever zone the process was given: the date
// benchmark sets one of its own, and in a zone with summer time neko gives
// the summer offset to local times later on the day summer time ends (Berlin,
// 26 October 2003, 21:33 is 19:33 UTC to neko, 20:33 to node and ours), so
// the dates program would stop at neko's value.
struct Ran {
    double seconds = -1;
    std::string out;
};

Ran run_timed(const std::string& command) {
    Ran r;
    auto start = std::chrono::steady_clock::now();
    FILE* pipe = popen(("TZ=UTC " + command + " 2>/dev/null").c_str(), "r");
    if (pipe == nullptr) return r;
    char buf[4096];
    for (size_t n; (n = std::fread(buf, 1, sizeof buf, pipe)) > 0;) r.out.append(buf, n);
    const int status = pclose(pipe);
    if (status != 0) return r;
    r.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    return r;
}

// What a program traced: its last line without the position Haxe's trace puts
// first ("Main.hx:12: ").
std::optional<std::string> traced_text(std::string out) {
    while (!out.empty() && (out.back() == '\n' || out.back() == '\r')) out.pop_back();
    if (out.empty()) return std::nullopt;
    if (size_t nl = out.rfind('\n'); nl != std::string::npos) out.erase(0, nl + 1);
    if (size_t hx = out.find(".hx:"); hx != std::string::npos)
        if (size_t colon = out.find(": ", hx); colon != std::string::npos) out.erase(0, colon + 2);
    return out;
}

// The same text, or numbers equal to 12 digits (the targets may print the
// last digits of a Number otherwise).
bool same_value(const std::string& a, const std::string& b) {
    if (a == b) return true;
    char* end_a = nullptr;
    char* end_b = nullptr;
    const double x = std::strtod(a.c_str(), &end_a), y = std::strtod(b.c_str(), &end_b);
    if (end_a == a.c_str() || *end_a != '\0' || end_b == b.c_str() || *end_b != '\0') return false;
    return std::fabs(x - y) <= 1e-12 * std::fabs(y);
}

enum class Runner { Ours, OursUnoptimized, NodeJitless, Neko };

// The player's command for a movie: one frame runs the program's main.
std::string ours_command(const std::string& swf, bool optimizer) {
#ifdef VINDLE_RUN
    return std::string(VINDLE_RUN) + " " + swf + " --frames 1" + (optimizer ? "" : " --no-avm2-optimizer");
#else
    (void)swf;
    (void)optimizer;
    return {};
#endif
}

// What neko traced for the full count, taken once per program: every other
// runner must trace the same value.
const std::optional<std::string>& expected_value(const std::string& neko_file) {
    static std::map<std::string, std::optional<std::string>> values;
    auto it = values.find(neko_file);
    if (it == values.end())
        it = values.emplace(neko_file, traced_text(run_timed("neko " + neko_file).out)).first;
    return it->second;
}

void run_program(benchmark::State& state, const Program& p, Runner runner) {
    const Built& b = built();
    if (!b.error.empty()) {
        state.SkipWithError(b.error.c_str());
        return;
    }
    auto file = [&](int n, const char* ext) {
        return (b.dir / family(p) / p.name / (std::string(p.name) + "_" + std::to_string(n) + ext)).string();
    };
    auto command = [&](int n) {
        switch (runner) {
            case Runner::Ours: return ours_command(file(n, ".swf"), true);
            case Runner::OursUnoptimized: return ours_command(file(n, ".swf"), false);
            case Runner::NodeJitless: return "node --jitless " + file(n, ".js");
            case Runner::Neko: break;
        }
        return "neko " + file(n, ".n");
    };
    if (command(0).empty()) {
        state.SkipWithError("vindle-run is not part of this build");
        return;
    }
    const std::optional<std::string>& expected = expected_value(file(p.iterations, ".n"));
    if (!expected) {
        state.SkipWithError("neko traced no value");
        return;
    }
    for (auto _ : state) {
        Ran full = run_timed(command(p.iterations));
        Ran zero = run_timed(command(0));
        if (full.seconds < 0 || zero.seconds < 0) {
            state.SkipWithError("the program failed");
            return;
        }
        auto value = traced_text(full.out);
        if (!value || !same_value(*value, *expected)) {
            state.SkipWithError(("the program traced \"" + full.out + "\", not neko's value").c_str());
            return;
        }
        state.SetIterationTime(std::max(full.seconds - zero.seconds, 0.0));
    }
}

// Each anchor pairs with our run of the same program: haxe_fib_neko_ours
// against haxe_fib_neko_anchor, haxe_fib_node_jitless_ours against
// haxe_fib_node_jitless_anchor, and the optimizer-off run against neko as
// haxe_fib_no_optimizer_neko_ours / _anchor; the kernels likewise as
// kernel_fib_neko_ours and so on.
void register_all() {
    struct Side {
        const char* name;
        Runner runner;
    };
    const std::pair<const char*, std::pair<Runner, Runner>> pairs[] = {
        {"neko", {Runner::Ours, Runner::Neko}},
        {"node_jitless", {Runner::Ours, Runner::NodeJitless}},
        {"no_optimizer_neko", {Runner::OursUnoptimized, Runner::Neko}},
    };
    for (std::span<const Program> table :
         {std::span<const Program>(PROGRAMS), std::span<const Program>(KERNELS)})
        for (const auto& p : table)
            for (const auto& [pair, runners] : pairs)
                for (const Side side : {Side{"ours", runners.first}, Side{"anchor", runners.second}})
                    benchmark::RegisterBenchmark(
                        (family(p) + "_" + p.name + "_" + pair + "_" + side.name).c_str(),
                        [&p, runner = side.runner](benchmark::State& s) { run_program(s, p, runner); })
                        ->UseManualTime()
                        ->Iterations(3)
                        ->Unit(benchmark::kMillisecond);
}

const int registered = (register_all(), 0);

}  // namespace
