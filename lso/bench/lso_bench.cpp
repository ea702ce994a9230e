// AMF0 and AMF3 decoding and encoding of a ~10 MB value tree, against
// nlohmann-json parsing and dumping the same tree as JSON text (the anchor).
#include <random>
#include <string>

#include <benchmark/benchmark.h>
#include <nlohmann/json.hpp>

#include "lso/amf0.hpp"
#include "lso/amf3.hpp"

namespace {
using namespace vindle::lso;

// Records of mixed members, as a game save or a remoting reply holds them.
struct Tree {
    // Both roots hold the same records; they differ in the object ids given to the containers.
    ValueRef amf0_root, amf3_root;
    nlohmann::json json;
    std::vector<uint8_t> amf0, amf3;
    std::string json_text;
};

// Built once, on the first call. Each benchmark calls this before its timing loop, so building the
// tree is never measured.
const Tree& tree() {
    static const Tree t = [] {
        Tree t;
        // The fixed seed yields the same records on every run, which keeps results comparable.
        std::mt19937 rng(7);
        std::vector<ValueRef> rows0, rows3;
        t.json = nlohmann::json::array();
        size_t approx = 0;
        // The shift binds before the comparison, so the limit is 10 * 1048576 = 10485760. At 120
        // per record the loop stops after 87382 records.
        for (int i = 0; approx < 10u << 20; ++i) {
            const double score = static_cast<double>(rng() % 100000) / 7.0;
            const std::string name = "player-" + std::to_string(rng() % 100000);
            std::vector<ValueRef> tags;
            nlohmann::json jtags = nlohmann::json::array();
            for (int k = 0; k < 4; ++k) {
                const double v = static_cast<double>(rng() % 1000);
                tags.push_back(make_ref(Value::make_number(v)));
                jtags.push_back(v);
            }
            std::vector<Element> members{
                {"id", make_ref(Value::make_number(i))},
                {"name", make_ref(Value::make_string(name))},
                {"score", make_ref(Value::make_number(score))},
                {"alive", make_ref(Value::make_bool(i % 3 == 0))},
                {"note", make_ref(Value::make_null())},
                {"tags", make_ref(Value::make_strict_array(ObjectId{}, tags))},
            };
            rows0.push_back(make_ref(Value::make_object(ObjectId{}, members, std::nullopt)));
            // The AMF0 row has to be built before this loop, which replaces the tags handle in
            // members. Ids follow the order of writing: the root is 0, record 0 takes 1 and its
            // tags 2, record 1 takes 3 and 4, so no two containers share an id.
            for (auto& m : members)
                if (m.name == "tags") m.value = make_ref(Value::make_strict_array(ObjectId{2 * i + 2}, tags));
            rows3.push_back(make_ref(Value::make_object(ObjectId{2 * i + 1}, members, std::nullopt)));
            t.json.push_back({{"id", i},
                              {"name", name},
                              {"score", score},
                              {"alive", i % 3 == 0},
                              {"note", nullptr},
                              {"tags", jtags}});
            // A flat estimate per record, not a measured size; the encoded forms each have their
            // own length.
            approx += 120;
        }
        t.amf0_root = make_ref(Value::make_strict_array(ObjectId{}, rows0));
        t.amf3_root = make_ref(Value::make_strict_array(ObjectId{0}, rows3));
        (void)write_value(t.amf0, *t.amf0_root);
        AMF3Encoder enc;
        (void)enc.write_value(t.amf3, *t.amf3_root);
        t.json_text = t.json.dump();
        return t;
    }();
    return t;
}

void amf0_decode_ours(benchmark::State& st) {
    const auto& t = tree();
    for (auto _ : st) {
        AMF0Decoder d;
        auto r = parse_single_element(d, t.amf0);
        // The result dies at the end of each pass, so freeing the decoded tree is timed along with
        // building it.
        benchmark::DoNotOptimize(r);
    }
    // Throughput counts the bytes of this format's own encoding, so compare formats by time per
    // pass rather than by bytes per second.
    st.SetBytesProcessed(static_cast<int64_t>(st.iterations() * t.amf0.size()));
}
void amf3_decode_ours(benchmark::State& st) {
    const auto& t = tree();
    for (auto _ : st) {
        // A new decoder for each pass, because its tables last for a whole stream and back
        // references must count from this stream's start.
        AMF3Decoder d;
        auto r = d.parse_single_element(t.amf3);
        benchmark::DoNotOptimize(r);
    }
    st.SetBytesProcessed(static_cast<int64_t>(st.iterations() * t.amf3.size()));
}
void decode_anchor(benchmark::State& st) {
    const auto& t = tree();
    for (auto _ : st) {
        auto j = nlohmann::json::parse(t.json_text);
        benchmark::DoNotOptimize(j);
    }
    st.SetBytesProcessed(static_cast<int64_t>(st.iterations() * t.json_text.size()));
}
void amf0_encode_ours(benchmark::State& st) {
    const auto& t = tree();
    for (auto _ : st) {
        std::vector<uint8_t> out;
        // Reserving the known final size keeps regrowth of the buffer out of the measurement.
        out.reserve(t.amf0.size());
        (void)write_value(out, *t.amf0_root);
        benchmark::DoNotOptimize(out);
    }
}
void amf3_encode_ours(benchmark::State& st) {
    const auto& t = tree();
    for (auto _ : st) {
        std::vector<uint8_t> out;
        out.reserve(t.amf3.size());
        // An encoder kept from the last pass would write strings it already knows as short
        // references, and the work would shrink.
        AMF3Encoder enc;
        (void)enc.write_value(out, *t.amf3_root);
        benchmark::DoNotOptimize(out);
    }
}
void encode_anchor(benchmark::State& st) {
    const auto& t = tree();
    for (auto _ : st) {
        std::string s = t.json.dump();
        benchmark::DoNotOptimize(s);
    }
}

BENCHMARK(amf0_decode_ours)->Name("amf0_decode_ours")->Unit(benchmark::kMillisecond);
// The JSON baseline is registered once per codec under a matching name, so each result has its
// anchor beside it; both entries run the same function.
BENCHMARK(decode_anchor)->Name("amf0_decode_anchor")->Unit(benchmark::kMillisecond);
BENCHMARK(amf3_decode_ours)->Name("amf3_decode_ours")->Unit(benchmark::kMillisecond);
BENCHMARK(decode_anchor)->Name("amf3_decode_anchor")->Unit(benchmark::kMillisecond);
BENCHMARK(amf0_encode_ours)->Name("amf0_encode_ours")->Unit(benchmark::kMillisecond);
BENCHMARK(encode_anchor)->Name("amf0_encode_anchor")->Unit(benchmark::kMillisecond);
BENCHMARK(amf3_encode_ours)->Name("amf3_encode_ours")->Unit(benchmark::kMillisecond);
BENCHMARK(encode_anchor)->Name("amf3_encode_anchor")->Unit(benchmark::kMillisecond);

}  // namespace
