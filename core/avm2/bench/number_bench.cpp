// Number text both ways. ToString of random doubles against bare
// std::to_chars (shortest digits, no layout rules), string_to_f64 on texts of
// 15 digits against glibc strtod on the same texts, and toFixed,
// toExponential and toPrecision of random doubles against glibc snprintf with
// "%.*f" and "%.*e" for the same counts of places.
#include <benchmark/benchmark.h>

#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "core/avm2/number_format.hpp"
#include "core/avm2/number_parse.hpp"

namespace {

using namespace vindle;

// The doubles are drawn as raw 64-bit patterns, so tiny and huge magnitudes come up as often as
// ordinary ones. The fixed seed and the function static give both cases the same 4,096 values,
// built on the first call, which each case makes before its timed loop.
const std::vector<double>& random_doubles() {
    static const std::vector<double> values = [] {
        std::mt19937_64 rng(79);
        std::vector<double> v;
        while (v.size() < 4096) {
            const uint64_t b = rng();
            double d;
            std::memcpy(&d, &b, sizeof d);
            // A pattern with all exponent bits set is an infinity or a NaN and is dropped, so the
            // loop runs on the size reached and not on a count of draws.
            if (std::isfinite(d)) v.push_back(d);
        }
        return v;
    }();
    return values;
}

void number_to_string_ours(benchmark::State& state) {
    const auto& values = random_doubles();
    for (auto _ : state) {
        for (double d : values) {
            auto t = avm2::number_to_text(d);
            benchmark::DoNotOptimize(t);
        }
    }
    // One item is one number converted, so the rates of ours and the anchor compare directly.
    state.SetItemsProcessed(state.iterations() * static_cast<int64_t>(values.size()));
}

void number_to_string_anchor(benchmark::State& state) {
    const auto& values = random_doubles();
    // The longest shortest-digits text of a double has 24 characters, as in
    // -2.2250738585072014e-308, so to_chars does not run out of room. It writes no terminating
    // zero.
    char buf[32];
    for (auto _ : state) {
        for (double d : values) {
            auto r = std::to_chars(buf, buf + sizeof buf, d);
            benchmark::DoNotOptimize(r);
            benchmark::DoNotOptimize(buf);
        }
    }
    state.SetItemsProcessed(state.iterations() * static_cast<int64_t>(values.size()));
}

BENCHMARK(number_to_string_ours);
BENCHMARK(number_to_string_anchor);

// Fifteen digits with the point anywhere, a sign now and then.
const std::vector<std::string>& fifteen_digit_texts() {
    static const std::vector<std::string> texts = [] {
        std::mt19937 rng(15);
        std::vector<std::string> v;
        for (int i = 0; i < 4096; ++i) {
            std::string s = (rng() % 4 == 0) ? "-" : "";
            std::string digits;
            // A first digit of 1 to 9 keeps all fifteen digits significant. As an integer they
            // stay below 10^15, which is less than 2^53, so a double holds them exactly before any
            // scaling by the point.
            digits += static_cast<char>('1' + rng() % 9);
            for (int k = 1; k < 15; ++k) digits += static_cast<char>('0' + rng() % 10);
            // The draw is 0 to 15. 0 puts the point before the first digit (".123..."), 3 gives
            // "123.456789012345", and 15 leaves an integer without a point.
            const size_t point = rng() % 16;
            if (point < 15) digits.insert(point, ".");
            v.push_back(s + digits);
        }
        return v;
    }();
    return texts;
}

void string_to_f64_ours(benchmark::State& state) {
    const auto& texts = fifteen_digit_texts();
    for (auto _ : state) {
        // The view over the text is made inside the timed loop, so its cost counts for ours.
        for (const auto& t : texts) benchmark::DoNotOptimize(avm2::string_to_f64(wstr::WStr(t), 11, true));
    }
    state.SetItemsProcessed(state.iterations() * static_cast<int64_t>(texts.size()));
}

void string_to_f64_anchor(benchmark::State& state) {
    const auto& texts = fifteen_digit_texts();
    for (auto _ : state) {
        for (const auto& t : texts) benchmark::DoNotOptimize(std::strtod(t.c_str(), nullptr));
    }
    state.SetItemsProcessed(state.iterations() * static_cast<int64_t>(texts.size()));
}

BENCHMARK(string_to_f64_ours);
BENCHMARK(string_to_f64_anchor);

// Ordinary magnitudes (1e-10 to 1e15, either sign) with a count of places
// 0 to 20 each.
struct Request {
    double x;
    // From 0 to 20, counted after the point. The Precision form asks for one more, as it counts
    // significant digits.
    int places;
};

const std::vector<Request>& format_requests() {
    static const std::vector<Request> requests = [] {
        std::mt19937_64 rng(84);
        std::uniform_real_distribution<double> exponent(-10, 15);
        std::vector<Request> v;
        for (int i = 0; i < 4096; ++i) {
            // The exponent is uniform, not the value, so each power of ten is about equally
            // likely. An exponent of 3 gives 1000 or -1000.
            const double x = std::pow(10.0, exponent(rng)) * ((rng() & 1) ? -1 : 1);
            v.push_back({x, static_cast<int>(rng() % 21)});
        }
        return v;
    }();
    return requests;
}

template <avm2::NumberForm Form>
void format_ours(benchmark::State& state) {
    const auto& requests = format_requests();
    for (auto _ : state) {
        for (const auto& r : requests) {
            // "%.*e" prints one digit before the point besides its places. For 1234.5 and 2 places
            // it gives 1.23e+03, three significant digits, so Precision is asked for 3. The range
            // 0 to 20 becomes 1 to 21, never zero digits.
            const uint32_t places = Form == avm2::NumberForm::Precision ? static_cast<uint32_t>(r.places) + 1
                                                                        : static_cast<uint32_t>(r.places);
            benchmark::DoNotOptimize(avm2::format_number(r.x, places, Form, 15));
        }
    }
    state.SetItemsProcessed(state.iterations() * static_cast<int64_t>(requests.size()));
}

// The same requests through snprintf into a string, as ours gives one.
void format_anchor(benchmark::State& state, const char* format) {
    const auto& requests = format_requests();
    // The longest text comes from "%.*f": a minus, at most 16 digits, the point and 20 places, 38
    // characters. The count snprintf returns is therefore the length really written, and can be
    // used as the string's length below. Larger magnitudes in the requests would need this checked
    // again.
    char buf[400];
    for (auto _ : state) {
        for (const auto& r : requests) {
            const int n = std::snprintf(buf, sizeof buf, format, r.places, r.x);
            benchmark::DoNotOptimize(std::string(buf, static_cast<size_t>(n)));
        }
    }
    state.SetItemsProcessed(state.iterations() * static_cast<int64_t>(requests.size()));
}

void to_fixed_ours(benchmark::State& state) { format_ours<avm2::NumberForm::Fixed>(state); }
void to_fixed_anchor(benchmark::State& state) { format_anchor(state, "%.*f"); }
void to_exponential_ours(benchmark::State& state) { format_ours<avm2::NumberForm::Exponential>(state); }
void to_exponential_anchor(benchmark::State& state) { format_anchor(state, "%.*e"); }
// toPrecision(p + 1) against "%.*e" with p places: the same significant digits.
void to_precision_ours(benchmark::State& state) { format_ours<avm2::NumberForm::Precision>(state); }
// This runs the same code as to_exponential_anchor. It has a name of its own so that each of ours
// is listed next to its anchor.
void to_precision_anchor(benchmark::State& state) { format_anchor(state, "%.*e"); }

BENCHMARK(to_fixed_ours);
BENCHMARK(to_fixed_anchor);
BENCHMARK(to_exponential_ours);
BENCHMARK(to_exponential_anchor);
BENCHMARK(to_precision_ours);
BENCHMARK(to_precision_anchor);

}  // namespace
