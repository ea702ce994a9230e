// Instruction decoding: the tagged-record decoders against the std::variant
// decoders they replaced (kept in variant_decoders.hpp), in the same run.
//
//   abc_ops_ours / abc_ops_anchor: decoding every op of every method body of
//     tests/fixtures/haxe/big.swf (the bodies read beforehand).
//   abc_read_decode_ours / abc_read_decode_anchor: reading the ABC files and
//     decoding every body, as a movie load does.
//   avm1_actions_ours / avm1_actions_anchor: reading AVM1 actions from a
//     generated 64 KiB action stream shaped like compiled ActionScript 2
//     (constant pools, pushes of pool entries, numbers and registers, member
//     calls, branches, functions), walking every list an interpreter walks
//     (pushed values, pool strings, parameters).
// All report bytes per second of input; scripts/bench-ratios prints ours/anchor
// (below 1: the tagged records decode faster).
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <filesystem>
#include <vector>

#include "swf/avm1/read.hpp"
#include "swf/avm2/read.hpp"
#include "swf/bench/variant_decoders.hpp"
#include "swf/tests/abc_movie.hpp"

namespace {

using namespace vindle::swf;

// The static's initialiser runs on the first call and the vectors live until exit, so later calls
// return the same bytes with no file access.
const std::vector<std::vector<uint8_t>>& abcs() {
    static const std::vector<std::vector<uint8_t>> files = [] {
        std::filesystem::path swf =
            std::filesystem::path(VINDLE_SOURCE_DIR) / "swf/tests/fixtures/haxe/big.swf";
        auto movie = testing::load_abc_tags(swf.string());
        if (!movie.error.empty() || movie.abcs.empty()) {
            // A missing fixture stops the whole program, because timings over an empty list would
            // look like valid results.
            std::fprintf(stderr, "cannot read %s: %s\n", swf.c_str(), movie.error.c_str());
            std::abort();
        }
        std::vector<std::vector<uint8_t>> out;
        // Copies each tag's bytes into a vector of its own, since `movie` ends with this lambda
        // while the result stays for the whole run.
        for (auto a : movie.abcs) out.emplace_back(a.begin(), a.end());
        return out;
    }();
    return files;
}

// The code of every method body of every file, flattened into one list and parsed once, so that
// `abc_ops` can loop over instruction bytes without the file reader in between.
const std::vector<std::vector<uint8_t>>& bodies() {
    static const std::vector<std::vector<uint8_t>> codes = [] {
        std::vector<std::vector<uint8_t>> out;
        for (const auto& a : abcs()) {
            auto f = avm2::read::Reader(a).read();
            if (!f) std::abort();
            for (const auto& b : f->method_bodies) out.push_back(b.code);
        }
        return out;
    }();
    return codes;
}

// Sums the inner sizes for one pass over the data, as 64 bits because `SetBytesProcessed` takes an
// `int64_t`. Bodies of 3 and 5 bytes give 8.
template <typename Bytes>
int64_t size_of(const Bytes& all) {
    int64_t n = 0;
    for (const auto& a : all) n += static_cast<int64_t>(a.size());
    return n;
}

// Decodes one body with the given decoder; false on a decoding failure.
template <typename ReadOp>
bool decode_all(std::span<const uint8_t> code, ReadOp read_op, size_t& ops) {
    // The decoder moves `r` forward by one instruction a call, so the loop ends when the code is
    // used up exactly. A body cut off inside an instruction comes back as a failed op.
    avm2::read::Reader r(code);
    while (!r.empty()) {
        auto op = read_op(r);
        if (!op) return false;
        // Makes the op count as used, or the compiler could drop the construction of operands that
        // nothing reads.
        benchmark::DoNotOptimize(op);
        ++ops;
    }
    return true;
}

// The decoder is a template parameter, so both sides run this same loop and the call can be
// inlined. The bodies come parsed from `bodies()`, and `ops` adds up over all iterations.
template <typename ReadOp>
void abc_ops(benchmark::State& state, ReadOp read_op) {
    size_t ops = 0;
    for (auto _ : state) {
        for (const auto& code : bodies()) {
            if (!decode_all(code, read_op, ops)) {
                state.SkipWithError("decode failed");
                // `SkipWithError` only marks the run as failed and does not leave the function,
                // hence the explicit return.
                return;
            }
        }
    }
    state.SetBytesProcessed(state.iterations() * size_of(bodies()));
    // `kIsRate` divides the total by the elapsed time, so the report shows ops per second.
    state.counters["ops"] = benchmark::Counter(static_cast<double>(ops), benchmark::Counter::kIsRate);
}

// Parses each file again in every iteration. That part is the same for both decoders, so the ratio
// here lies closer to 1 than their difference in decoding alone would put it.
template <typename ReadOp>
void abc_read_decode(benchmark::State& state, ReadOp read_op) {
    size_t ops = 0;
    for (auto _ : state) {
        for (const auto& a : abcs()) {
            auto f = avm2::read::Reader(a).read();
            if (!f) {
                state.SkipWithError("read failed");
                return;
            }
            for (const auto& body : f->method_bodies) {
                if (!decode_all(body.code, read_op, ops)) {
                    state.SkipWithError("decode failed");
                    return;
                }
            }
        }
    }
    // Counts whole files, unlike `abc_ops`, which counts code bytes only; the throughputs of the
    // two pairs are therefore not comparable with each other.
    state.SetBytesProcessed(state.iterations() * size_of(abcs()));
}

// Each lambda has a type of its own, so the template is instantiated once per decoder with a
// direct call instead of one through a function pointer.
void abc_ops_ours(benchmark::State& state) {
    abc_ops(state, [](auto& r) { return avm2::read::read_op(r); });
}
void abc_ops_anchor(benchmark::State& state) {
    abc_ops(state, [](auto& r) { return avm2::legacy::read_op(r); });
}
void abc_read_decode_ours(benchmark::State& state) {
    abc_read_decode(state, [](auto& r) { return avm2::read::read_op(r); });
}
void abc_read_decode_anchor(benchmark::State& state) {
    abc_read_decode(state, [](auto& r) { return avm2::legacy::read_op(r); });
}
BENCHMARK(abc_ops_ours);
BENCHMARK(abc_ops_anchor);
BENCHMARK(abc_read_decode_ours);
BENCHMARK(abc_read_decode_anchor);

// --- AVM1 ----------------------------------------------------------------------

// A deterministic action stream in the shape compilers give ActionScript 2.
class ActionWriter {
public:
    // An action without a body is the bare opcode; the decoder expects no length field below 0x80.
    void op(uint8_t code) { out_.push_back(code); }
    // An action with a body: the opcode, the body size as two little-endian bytes, then the body.
    // The size must fit 16 bits, and the opcode must be 0x80 or above for the decoder to read the
    // length.
    void op(uint8_t code, const std::vector<uint8_t>& body) {
        out_.push_back(code);
        out_.push_back(static_cast<uint8_t>(body.size()));
        out_.push_back(static_cast<uint8_t>(body.size() >> 8));
        out_.insert(out_.end(), body.begin(), body.end());
    }
    size_t size() const { return out_.size(); }
    std::vector<uint8_t> take() { return std::move(out_); }

private:
    std::vector<uint8_t> out_;
};

// Builds an action body by chained calls; each returns the same object, so `.b` can be taken at
// the end of the chain.
struct Body {
    std::vector<uint8_t> b;
    Body& u8(uint8_t v) {
        b.push_back(v);
        return *this;
    }
    // Low byte first: 0x002A becomes 2A 00.
    Body& u16(uint16_t v) { return u8(static_cast<uint8_t>(v)).u8(static_cast<uint8_t>(v >> 8)); }
    Body& u32(uint32_t v) { return u16(static_cast<uint16_t>(v)).u16(static_cast<uint16_t>(v >> 16)); }
    // Ends the string with a NUL, which is how the decoder finds its end.
    Body& str(std::string_view s) {
        b.insert(b.end(), s.begin(), s.end());
        return u8(0);
    }
};

const std::vector<uint8_t>& avm1_stream() {
    static const std::vector<uint8_t> bytes = [] {
        static const char* const NAMES[] = {"_root",        "this",   "gotoAndPlay", "x",     "y",
                                            "onEnterFrame", "length", "push",        "Math",  "random",
                                            "floor",        "score",  "text",        "_x",    "_y",
                                            "hitTest",      "player", "enemies",     "speed", "trace"};
        // A fixed seed gives the same stream in every run, and both benchmarks share the one
        // static copy.
        uint32_t seed = 12345;
        auto next = [&seed](uint32_t n) {
            // A linear congruential generator that relies on unsigned wrap-around. The result
            // comes from the upper half because the low bits of such a generator repeat after
            // short periods.
            seed = seed * 1103515245u + 12345u;
            return (seed >> 16) % n;
        };
        ActionWriter w;
        // Tested only between rounds of one pool and 40 statements, so the stream ends somewhat
        // above 64 KiB and never inside an action.
        while (w.size() < 64 * 1024) {
            Body pool;
            // Must equal the number of entries in `NAMES`; the `next(20)` pool indices below
            // depend on it too.
            pool.u16(20);
            for (const char* n : NAMES) pool.str(n);
            w.op(0x88, pool.b);
            for (int stmt = 0; stmt < 40; ++stmt) {
                // Values 0 to 4 have their own case and 5 goes to the default.
                switch (next(6)) {
                    case 0: {  // x = y + 1
                        w.op(0x96, Body().u8(8).u8(static_cast<uint8_t>(next(20))).b);
                        w.op(0x96, Body().u8(8).u8(static_cast<uint8_t>(next(20))).b);
                        w.op(0x1C);
                        w.op(0x96, Body().u8(7).u32(1).b);
                        w.op(0x47);
                        w.op(0x1D);
                        break;
                    }
                    case 1: {  // obj.method(a, 2.5, true)
                        // Four values in one push: true, the double 2.5 with its high word first
                        // (0x40040000, then 0), register 1 and the integer 3, the argument count.
                        // The body is 2 + 9 + 2 + 5 = 18 bytes.
                        w.op(0x96,
                             Body().u8(5).u8(1).u8(6).u32(0x40040000).u32(0).u8(4).u8(1).u8(7).u32(3).b);
                        w.op(0x96, Body().u8(8).u8(static_cast<uint8_t>(next(20))).u8(8).u8(2).b);
                        w.op(0x4E);
                        w.op(0x96, Body().u8(8).u8(static_cast<uint8_t>(next(20))).b);
                        w.op(0x52);
                        w.op(0x17);
                        break;
                    }
                    case 2: {  // if (a < b) ...
                        w.op(0x96, Body().u8(4).u8(1).u8(4).u8(2).b);
                        w.op(0x48);
                        w.op(0x12);
                        // Any offset will do, as the benchmark decodes the stream in a straight
                        // line and follows no branch.
                        w.op(0x9D, Body().u16(static_cast<uint16_t>(next(64))).b);
                        break;
                    }
                    case 3: {  // trace("...")
                        w.op(0x96, Body().u8(0).str("frame reached").b);
                        w.op(0x26);
                        break;
                    }
                    case 4: {  // function (a, b) { return a + b; }
                        Body f;
                        f.str("").u16(2).u8(3).u16(0x002A).u8(1).str("a").u8(2).str("b");
                        Body code;
                        code.u8(0x96).u16(4).u8(4).u8(1).u8(4).u8(2);
                        code.u8(0x47).u8(0x3E);
                        // The code size is the last header field. The code is 3 + 4 + 2 = 9 bytes
                        // and is not part of the action's declared length, so the decoder has to
                        // add it.
                        f.u16(static_cast<uint16_t>(code.b.size()));
                        w.op(0x8E, f.b);
                        for (uint8_t c : code.b) w.op(c);  // the body follows inline
                        break;
                    }
                    default: {  // register work and a jump back
                        w.op(0x87, Body().u8(static_cast<uint8_t>(next(4))).b);
                        w.op(0x17);
                        // The offset is zero or negative, stored as two's complement: -5 becomes
                        // 0xFFFB, bytes FB FF.
                        w.op(0x99, Body().u16(static_cast<uint16_t>(-static_cast<int>(next(32)))).b);
                        break;
                    }
                }
            }
        }
        return w.take();
    }();
    return bytes;
}

// What an interpreter looks at in a decoded action, so that both decoders do
// the work they would do in one.
size_t touch(const avm1::Action& a) {
    // The sum starts at the opcode here and at the variant index in the other overload, so the
    // totals differ between decoders; they serve only to keep the walks alive.
    size_t n = a.opcode();
    if (const auto* p = a.get_if<avm1::actions::Push>())
        for (const avm1::Value& v : p->values) n += v.index();
    if (const auto* c = a.get_if<avm1::actions::ConstantPool>())
        for (const SwfStr& s : c->strings) n += s.size();
    if (const auto* f = a.get_if<avm1::actions::DefineFunction2>())
        for (const avm1::FunctionParam& p : f->params) n += p.register_index;
    return n;
}

size_t touch(const avm1::legacy::Action& a) {
    size_t n = 0;
    if (const auto* p = std::get_if<avm1::legacy::actions::Push>(&a))
        for (const avm1::Value& v : p->values) n += v.index();
    if (const auto* c = std::get_if<avm1::legacy::actions::ConstantPool>(&a))
        for (const SwfStr& s : c->strings) n += s.size();
    if (const auto* f = std::get_if<avm1::legacy::actions::DefineFunction2>(&a))
        for (const avm1::FunctionParam& p : f->params) n += p.register_index;
    return n + a.index();
}

template <typename ReadAction>
void avm1_actions(benchmark::State& state, ReadAction read_action) {
    // Fetched before the timed loop, so that building the stream is not measured.
    const auto& bytes = avm1_stream();
    size_t actions = 0;
    for (auto _ : state) {
        // A new reader in each iteration starts again at the first byte.
        avm1::Reader r(bytes, 8);
        size_t sum = 0;
        while (!r.empty()) {
            auto a = read_action(r);
            if (!a) {
                state.SkipWithError("decode failed");
                return;
            }
            sum += touch(*a);
            ++actions;
        }
        benchmark::DoNotOptimize(sum);
    }
    state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(bytes.size()));
    state.counters["actions"] = benchmark::Counter(static_cast<double>(actions), benchmark::Counter::kIsRate);
}

void avm1_actions_ours(benchmark::State& state) {
    avm1_actions(state, [](avm1::Reader& r) { return avm1::read_action(r); });
}
void avm1_actions_anchor(benchmark::State& state) {
    avm1_actions(state, [](avm1::Reader& r) { return avm1::legacy::read_action(r); });
}
BENCHMARK(avm1_actions_ours);
BENCHMARK(avm1_actions_anchor);

}  // namespace
