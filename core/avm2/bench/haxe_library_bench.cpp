// Haxe programs over the class library (number text and Math, sorting,
// string splitting and regular expressions, Float vectors, dates, JSON and
// bytes) run by vindle-run against the same programs under `neko` and
// `node --jitless`, in the same run, start-up cancelled by a zero-iteration
// build. Goals: ours/neko below 0.5 and ours/node-jitless at most 1.0.
#include "core/avm2/bench/haxe_harness.hpp"

namespace {

using vindle::bench::haxe::Options;
using vindle::bench::haxe::Program;
using vindle::bench::haxe::Suite;

// 200,000 pseudo-random ints from a generator whose products stay far below
// 2^31, so that every target (32-bit wrapping or not) draws the same numbers.
const char* const INTS = R"(
    static function ints():Array<Int> {
        var a = [];
        var x = 12345;
        for (i in 0...200000) { x = (x * 75 + 74) % 65537; a.push(x * 16 + (i & 15)); }
        return a;
    }
    static function words():Array<String> {
        var a = [];
        for (x in ints()) a.push("w" + (x >> 4) + "\u00e9" + (x & 15));
        return a;
    })";

// About 1 MB of non-ASCII text.
const char* const TEXT = R"(
    static function text():String {
        var b = new StringBuf();
        var piece = "Gr\u00fc\u00dfe, \u4e16\u754c! na\u00efve caf\u00e9 stra\u00dfe ";
        for (i in 0...Std.int((1 << 20) / piece.length)) b.add(piece);
        return b.toString();
    })";

// Each program returns a value that depends on the work done, so the work is observable, and the
// running sums are masked to keep them small. In sort_ints, s is at most 268,435,455 after the
// mask and an element at most 65,536 * 16 + 15 = 1,048,591, so adding three elements reaches
// 271,581,228, well below 2^31. The same bound means the comparator's x - y cannot overflow. In
// the bytes program, the & 127 on set keeps every byte ASCII, so the 64 bytes read by getString
// form one character each.
std::vector<Program> programs() {
    // The number after the name is n, and each body scales it to its own cost: numbers with 10
    // makes 200,000 passes and throws on 12,500 of them, dates with 10 builds 20,000 dates, and
    // vector_float with 2 makes 20 passes over 100,000 elements. Some bodies also index by the
    // pass number, so n must stay within their data: at most 200,000 for the sorts and 20,000 for
    // json. Input built before the loop over n is built for n = 0 too, so its cost cancels out
    // with start-up.
    return {
        {"numbers", 10, R"(
    static function run(n:Int) {
        var len = 0;
        var s = 0.0;
        for (i in 0...n * 20000) {
            var x = i * 1.37 + 0.25;
            var t = Std.string(x);
            len += t.length;
            s += Std.parseFloat(t) + Math.sqrt(x) + Math.floor(x / 3) + Math.abs(-x) + Math.max(x, 7) + Math.pow(x, 2);
            len += Std.string(Std.int(x)).length;
            try {
                if (i % 16 == 0) throw "e" + i;
            } catch (e:String) {
                len += e.length;
            }
        }
        return len + " " + Math.ffloor(s / 1e6);
    })"},
        {"sort_ints", 5, std::string(INTS) + R"(
    static function run(n:Int) {
        var s = 0;
        var base = ints();
        for (k in 0...n) {
            var a = base.copy();
            a.sort(function(x, y) return x - y);
            s = (s + a[k] + a[a.length >> 1] + a[a.length - 1]) & 0xFFFFFFF;
        }
        return s;
    })"},
        {"sort_ints_default", 5, std::string(INTS) + R"(
    static function run(n:Int) {
        var s = 0;
        var base = ints();
        for (k in 0...n) {
            var a = base.copy();
            #if (flash || js) (untyped a).sort(); #else a.sort(Reflect.compare); #end
            s = (s + a[k] + a[a.length >> 1] + a[a.length - 1]) & 0xFFFFFFF;
        }
        return s;
    })"},
        {"sort_strings", 3, std::string(INTS) + R"(
    static function run(n:Int) {
        var s = "";
        var base = words();
        for (k in 0...n) {
            var a = base.copy();
            a.sort(function(x, y) return x < y ? -1 : x > y ? 1 : 0);
            s = a[k] + a[a.length >> 1] + a[a.length - 1];
        }
        return s;
    })"},
        {"sort_strings_default", 3, std::string(INTS) + R"(
    static function run(n:Int) {
        var s = "";
        var base = words();
        for (k in 0...n) {
            var a = base.copy();
            #if (flash || js) (untyped a).sort(); #else a.sort(Reflect.compare); #end
            s = a[k] + a[a.length >> 1] + a[a.length - 1];
        }
        return s;
    })"},
        {"split_join", 10, std::string(TEXT) + R"(
    static function run(n:Int) {
        var t = text();
        var total = 0;
        for (k in 0...n) {
            var parts = t.split(" ");
            var joined = parts.join("_");
            total += parts.length + joined.length + joined.indexOf("\u4e16", k);
        }
        return total;
    })"},
        {"ereg_replace", 5, std::string(TEXT) + R"(
    static function run(n:Int) {
        var t = text();
        var re = ~/[a-zéüß]+/g;
        var total = 0;
        for (k in 0...n) total += re.replace(t, "X").length;
        return total;
    })"},
        {"vector_float", 2, R"(
    static function run(n:Int) {
        var size = 100000;
        var a = new haxe.ds.Vector<Float>(size);
        var b = new haxe.ds.Vector<Float>(size);
        for (i in 0...size) { a[i] = i * 0.5; b[i] = (size - i) * 0.25; }
        var dot = 0.0;
        for (k in 0...n * 10) {
            for (i in 0...size) a[i] = a[i] * 0.999 + b[i] * 0.001;
            var d = 0.0;
            for (i in 0...size) d += a[i] * b[i];
            dot += d;
        }
        return Math.round(dot / 1e6);
    })"},
        {"dates", 10, R"(
    static function run(n:Int) {
        var s = 0.0;
        var len = 0;
        for (i in 0...n * 2000) {
            var d = new Date(1970 + i % 60, i % 12, 1 + i % 28, i % 24, i % 60, i % 59);
            s += d.getHours() + d.getDay() + d.getMonth() + DateTools.delta(d, 3600000.0).getDate();
            len += d.toString().length + DateTools.format(d, "%Y-%m-%d %H:%M:%S").length;
            s += Date.fromTime(d.getTime() + 86400000.0 * (i % 400)).getFullYear();
        }
        return s + len;
    })"},
        {"json", 5, R"(
    static function run(n:Int) {
        var rows = [];
        for (i in 0...20000) rows.push({id: i, name: "player-" + i, alive: i % 3 == 0, tags: [i % 7, i % 11, i % 13]});
        var total = 0;
        for (k in 0...n) {
            var text = haxe.Json.stringify(rows);
            var back:Array<Dynamic> = haxe.Json.parse(text);
            var tag:Int = back[k].tags[1];
            total += text.length + back.length + tag;
        }
        return total;
    })"},
        {"bytes", 2, R"(
    static function run(n:Int) {
        var size = 1 << 20;
        var b = haxe.io.Bytes.alloc(size);
        var total = 0;
        for (k in 0...n) {
            for (i in 0...size) b.set(i, (i * 7 + k) & 127);
            var s = 0;
            var i = 0;
            while (i < size) { s = (s + b.getInt32(i)) & 0xFFFFFF; i += 4; }
            var c = haxe.io.Bytes.alloc(size >> 1);
            c.blit(0, b, size >> 2, size >> 1);
            total = (total + s + c.get(k) + b.getString(0, 64).length) & 0xFFFFFFF;
        }
        return total;
    })"},
    };
}

// The suite is reached through a function so that it exists before its first use, whatever the
// order in which static objects are initialized. The returned reference stays valid until static
// objects are destroyed at exit.
Suite& suite() {
    // The table is built once, on the first call, and handed over as a temporary, so a program
    // added to programs() needs no other change here.
    static Suite s(Options{"vindle_haxe_library_bench"}, programs());
    return s;
}

// Registration happens as a side effect of initializing this constant, before any later code can
// ask for the list of benchmarks. The comma operator drops the result of register_pairs and leaves
// 0 as the value, which nothing reads. Everything here has internal linkage, so no other object
// file refers to it: linked from a static archive, this object could be left out by the linker and
// its benchmarks would vanish without an error.
const int registered = (suite().register_pairs(), 0);

}  // namespace
