// JSON and AMF of script values. `json_parse` / `json_stringify`: JSON.parse
// of a 10 MB text into script values and JSON.stringify of them back, against
// nlohmann-json parsing the same text into its own tree and dumping it.
// `amf_write_object` / `amf_read_object`: ByteArray.writeObject of the same
// records as script values (AMF3) and readObject of those bytes, against the
// bare AMF3 codec of lso encoding and decoding the same value tree.
#include <benchmark/benchmark.h>

#include <nlohmann/json.hpp>
#include <random>
#include <string>
#include <vector>

#include "core/avm2/avm2.hpp"
#include "core/avm2/globals/error_builder.hpp"
#include "core/avm2/globals/natives.gen.h"
#include "core/avm2/object/byte_array_object.hpp"
#include "core/avm2/tests/stand_in.hpp"
#include "core/bytes/byte_array.hpp"
#include "lso/amf3.hpp"

namespace {

using namespace vindle;
using namespace vindle::avm2;
namespace js = vindle::avm2::globals::json;
namespace ba = vindle::avm2::globals::flash::utils::byte_array;

// Records of mixed members, as a game save or a web service's reply holds them.
const std::string& json_text() {
    // Built once and shared by all the benchmarks here. The fixed seed, with a generator whose
    // sequence the C++ standard defines, draws the same numbers in every run.
    static const std::string text = [] {
        std::mt19937 rng(88);
        nlohmann::ordered_json rows = nlohmann::ordered_json::array();
        size_t approx = 0;
        // The size is estimated at 110 bytes a record instead of being measured, so the text is
        // only roughly 10 MB. The loop stops once 110 * i reaches 10,485,760, which gives 95,326
        // records.
        for (int i = 0; approx < 10u << 20; ++i) {
            nlohmann::ordered_json tags = nlohmann::ordered_json::array();
            for (int k = 0; k < 4; ++k) tags.push_back(static_cast<int>(rng() % 1000));
            nlohmann::ordered_json row;
            row["id"] = i;
            // Every fifth name carries two accented letters as UTF-8. dump() writes them unescaped
            // by default, so parsers meet multi-byte text as well as ASCII.
            row["name"] =
                "player-" + std::to_string(rng() % 100000) + (i % 5 == 0 ? " \xC3\xA9t\xC3\xA9" : "");
            // Dividing by 7 gives most scores a long fraction (1 / 7 is written with some 17
            // digits), which exercises the slow side of number parsing and printing.
            row["score"] = static_cast<double>(rng() % 100000) / 7.0;
            row["alive"] = i % 3 == 0;
            row["note"] = nullptr;
            row["tags"] = tags;
            rows.push_back(row);
            approx += 110;
        }
        return rows.dump();
    }();
    return text;
}

// One arena with the class library loaded; each benchmark iteration runs in
// a mutation scope of its own and the arena is collected between them.
struct Library {
    // The arena must exist with its root before the class library can be loaded into it, so the
    // loading takes a mutation scope of its own in the constructor body. Scripts run later find
    // the library through the same root.
    Library() : arena([](gc::Mutation& mc) { return mc.alloc<testing::TestRoot>(mc); }) {
        arena.mutate([&](gc::Mutation& mc, testing::TestRoot& root) {
            Activation act = Activation::from_nothing(*root.avm2, mc);
            Avm2::load_player_globals(act);
            root.avm2->error_builder = &globals::library_error_builder();
        });
    }
    template <class F>
    void run(F&& f) {
        // The activation lives only for this call, and callers collect the arena after it returns.
        // Script values made in f must therefore not be kept beyond it; results leave as plain C++
        // data, such as a flag or copied bytes.
        arena.mutate([&](gc::Mutation& mc, testing::TestRoot& root) {
            Activation act = Activation::from_nothing(*root.avm2, mc);
            f(act);
        });
    }
    gc::Arena<testing::TestRoot> arena;
};

// Created on first use and kept for the whole process, so the class library is loaded once. The
// timed functions first call it while their timer is paused, which keeps that load out of the
// results.
Library& library() {
    static Library l;
    return l;
}

// Untimed preparation for the stringify and AMF benchmarks. The null second argument means no
// reviver function.
Result<Value> parse(Activation& act, const std::string& text) {
    Value args[] = {Value::string(common::AvmString::new_utf8(act.gc(), text)), Value::null()};
    return js::parse_core(act, Value::undefined(), args);
}

void json_parse_ours(benchmark::State& state) {
    const std::string& text = json_text();
    bool failed = false;
    for (auto _ : state) {
        state.PauseTiming();
        library().run([&](Activation& act) {
            // The text becomes a script string before the timer resumes, so only parse_core is
            // measured. This is why the body of parse() is repeated here instead of being called.
            Value args[] = {Value::string(common::AvmString::new_utf8(act.gc(), text)), Value::null()};
            state.ResumeTiming();
            auto v = js::parse_core(act, Value::undefined(), args);
            state.PauseTiming();
            failed |= !v;
        });
        library().arena.collect_all();
        // The timer has to be running again when the iteration ends, because the benchmark loop
        // stops it itself. Collection comes before this line and so is not timed.
        state.ResumeTiming();
    }
    if (failed) state.SkipWithError("JSON.parse failed");
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * text.size()));
}

void json_parse_anchor(benchmark::State& state) {
    const std::string& text = json_text();
    for (auto _ : state) {
        // The tree is destroyed at the end of each iteration with the timer running, so this time
        // includes freeing it.
        auto j = nlohmann::ordered_json::parse(text);
        benchmark::DoNotOptimize(j);
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * text.size()));
}

void json_stringify_ours(benchmark::State& state) {
    const std::string& text = json_text();
    bool failed = false;
    for (auto _ : state) {
        state.PauseTiming();
        library().run([&](Activation& act) {
            // The values do not outlive the scope, so each iteration parses them again with the
            // timer paused. On failure the early return leaves it paused, and the resume after
            // collection restores the balance.
            auto v = parse(act, text);
            if (!v) {
                failed = true;
                return;
            }
            Value args[] = {*v, Value::null(), Value::null()};
            state.ResumeTiming();
            auto out = js::stringify(act, Value::undefined(), args);
            state.PauseTiming();
            failed |= !out;
        });
        library().arena.collect_all();
        state.ResumeTiming();
    }
    if (failed) state.SkipWithError("JSON.stringify failed");
    // The rate is counted in bytes of the source text, not of the output. The anchor does the
    // same, so the two rates share one scale.
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * text.size()));
}

void json_stringify_anchor(benchmark::State& state) {
    const auto j = nlohmann::ordered_json::parse(json_text());
    for (auto _ : state) {
        std::string s = j.dump();
        benchmark::DoNotOptimize(s);
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * json_text().size()));
}

BENCHMARK(json_parse_ours)->Unit(benchmark::kMillisecond);
BENCHMARK(json_parse_anchor)->Unit(benchmark::kMillisecond);
BENCHMARK(json_stringify_ours)->Unit(benchmark::kMillisecond);
BENCHMARK(json_stringify_anchor)->Unit(benchmark::kMillisecond);

// With no bytes given the array starts empty, ready for writing. The AMF3 version set on the
// storage selects the format for writeObject and readObject.
Object byte_array(Activation& act, std::span<const uint8_t> bytes = {}) {
    return ByteArrayObject::from_storage(act,
                                         common::ByteArrayStorage::from_vec(bytes, lso::AMFVersion::AMF3));
}

// The AMF3 bytes writeObject gives for the records, made once.
const std::vector<uint8_t>& amf_bytes() {
    // If parsing or writing fails the result stays empty, and that is kept for the rest of the
    // process. The read benchmark takes an empty vector as failure.
    static const std::vector<uint8_t> bytes = [] {
        std::vector<uint8_t> out;
        library().run([&](Activation& act) {
            auto v = parse(act, json_text());
            if (!v) return;
            Object b = byte_array(act);
            Value args[] = {*v};
            if (!ba::write_object(act, Value::object(b), args)) return;
            auto s = b.as<ByteArrayObjectData>()->storage();
            // The bytes are copied into a plain vector because the script's byte array may be
            // reclaimed by the collection that follows.
            out.assign(s->bytes().begin(), s->bytes().end());
        });
        library().arena.collect_all();
        return out;
    }();
    return bytes;
}

void amf_write_object_ours(benchmark::State& state) {
    const std::string& text = json_text();
    bool failed = false;
    for (auto _ : state) {
        state.PauseTiming();
        library().run([&](Activation& act) {
            auto v = parse(act, text);
            if (!v) {
                failed = true;
                return;
            }
            // A new array for each iteration makes every write start from empty, so growing the
            // storage is part of the measured time.
            Object b = byte_array(act);
            Value args[] = {*v};
            state.ResumeTiming();
            auto r = ba::write_object(act, Value::object(b), args);
            state.PauseTiming();
            failed |= !r;
        });
        library().arena.collect_all();
        state.ResumeTiming();
    }
    if (failed) state.SkipWithError("writeObject failed");
}

void amf_read_object_ours(benchmark::State& state) {
    const std::vector<uint8_t>& bytes = amf_bytes();
    bool failed = bytes.empty();
    for (auto _ : state) {
        // Leaves before the timer is paused, either at once when there are no bytes or after the
        // first failed read. SkipWithError below then reports it.
        if (failed) break;
        state.PauseTiming();
        library().run([&](Activation& act) {
            // A new array per iteration, so that each read starts from the same state instead of
            // continuing after the previous one.
            Object b = byte_array(act, bytes);
            state.ResumeTiming();
            auto r = ba::read_object(act, Value::object(b), {});
            state.PauseTiming();
            failed |= !r;
        });
        library().arena.collect_all();
        state.ResumeTiming();
    }
    if (failed) state.SkipWithError("readObject failed");
}

// The value tree the codec reads from our bytes: the same records.
const lso::ValueRef& amf_tree() {
    // A failed decode gives a null reference, which the write anchor checks before its loop.
    static const lso::ValueRef tree = [] {
        lso::AMF3Decoder d;
        auto r = d.parse_single_element(amf_bytes());
        return r ? r->value : lso::ValueRef{};
    }();
    return tree;
}

void amf_write_object_anchor(benchmark::State& state) {
    const lso::ValueRef& tree = amf_tree();
    if (!tree) {
        state.SkipWithError("no tree");
        return;
    }
    for (auto _ : state) {
        std::vector<uint8_t> out;
        // Encoder and output are new in each iteration, so nothing from the previous encoding
        // carries over and the growth of the output is timed, as it is for ours.
        lso::AMF3Encoder enc;
        auto r = enc.write_value(out, *tree);
        benchmark::DoNotOptimize(r);
        benchmark::DoNotOptimize(out);
    }
}

void amf_read_object_anchor(benchmark::State& state) {
    const std::vector<uint8_t>& bytes = amf_bytes();
    for (auto _ : state) {
        lso::AMF3Decoder d;
        auto r = d.parse_single_element(bytes);
        benchmark::DoNotOptimize(r);
    }
}

BENCHMARK(amf_write_object_ours)->Unit(benchmark::kMillisecond);
BENCHMARK(amf_write_object_anchor)->Unit(benchmark::kMillisecond);
BENCHMARK(amf_read_object_ours)->Unit(benchmark::kMillisecond);
BENCHMARK(amf_read_object_anchor)->Unit(benchmark::kMillisecond);

}  // namespace
