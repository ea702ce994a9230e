// flash.globalization's ICU service against bare ICU in the same run:
// Collator.compare's path (narrow script strings ordered by their first
// letters where those decide, else widened to UTF-16 and handed to the
// collator) over 100,000 pairs of German words against ucol_strcoll on the
// same words already in UTF-16, again on words that all start with one
// letter (so ICU orders every pair), and formatNumber's path (the formatter
// found in the cache by its slots, the text made) against unum_formatDouble
// on one formatter set up once.
#include <benchmark/benchmark.h>
#include <unicode/ucol.h>
#include <unicode/unum.h>

#include <random>
#include <string>
#include <vector>

#include "core/avm2/globals/flash/globalization/icu_locale.hpp"
#include "wstr/wstr.hpp"

namespace {

using namespace vindle;
namespace icu = vindle::avm2::icu;

constexpr size_t PAIRS = 100000;

// Latin-1 words (narrow script strings) of German letters, umlauts and ß.
// The tied list starts every word with the same letter, so that no pair is
// ordered by its first letters alone.
const std::vector<std::string>& words(bool tied = false) {
    static const std::vector<std::string> w = [] {
        static const char* letters[] = {"a",    "b",    "e",    "i",    "n", "r", "s", "t", "u",
                                        "\xE4", "\xF6", "\xFC", "\xDF", "A", "M", "S", "Z"};
        std::mt19937 rng(95);
        std::vector<std::string> out;
        for (int i = 0; i < 2000; ++i) {
            std::string s;
            const int n = 3 + static_cast<int>(rng() % 9);
            for (int k = 0; k < n; ++k) s += letters[rng() % std::size(letters)];
            out.push_back(s);
        }
        return out;
    }();
    static const std::vector<std::string> t = [] {
        std::vector<std::string> out;
        for (const std::string& s : w) out.push_back("S" + s);
        return out;
    }();
    return tied ? t : w;
}

std::vector<std::pair<size_t, size_t>> pairs() {
    std::mt19937 rng(96);
    std::vector<std::pair<size_t, size_t>> p(PAIRS);
    for (auto& [a, b] : p) {
        a = rng() % words().size();
        b = rng() % words().size();
    }
    return p;
}

template <bool TIED>
void compare_ours(benchmark::State& state) {
    const auto collator = icu::Collator::open("de-DE");
    collator->set_options(0);
    std::vector<wstr::WStr> texts;
    for (const std::string& w : words(TIED)) texts.push_back(wstr::WStr(std::string_view(w)));
    const auto p = pairs();
    for (auto _ : state) {
        int sum = 0;
        for (const auto& [a, b] : p) {
            sum += collator->compare(texts[a], texts[b]);
        }
        benchmark::DoNotOptimize(sum);
    }
    state.SetItemsProcessed(state.iterations() * static_cast<int64_t>(PAIRS));
}

template <bool TIED>
void compare_anchor(benchmark::State& state) {
    UErrorCode s = U_ZERO_ERROR;
    UCollator* c = ucol_open("de_DE", &s);
    std::vector<std::u16string> texts;
    for (const std::string& w : words(TIED)) {
        std::u16string u;
        for (unsigned char ch : w) u.push_back(ch);
        texts.push_back(u);
    }
    const auto p = pairs();
    for (auto _ : state) {
        int sum = 0;
        for (const auto& [a, b] : p) {
            const std::u16string &x = texts[a], &y = texts[b];
            sum += ucol_strcoll(c, reinterpret_cast<const UChar*>(x.data()), static_cast<int32_t>(x.size()),
                                reinterpret_cast<const UChar*>(y.data()), static_cast<int32_t>(y.size()));
        }
        benchmark::DoNotOptimize(sum);
    }
    ucol_close(c);
    state.SetItemsProcessed(state.iterations() * static_cast<int64_t>(PAIRS));
}

void collator_compare_ours(benchmark::State& state) { compare_ours<false>(state); }
void collator_compare_anchor(benchmark::State& state) { compare_anchor<false>(state); }
void collator_compare_tied_ours(benchmark::State& state) { compare_ours<true>(state); }
void collator_compare_tied_anchor(benchmark::State& state) { compare_anchor<true>(state); }

BENCHMARK(collator_compare_ours);
BENCHMARK(collator_compare_anchor);
BENCHMARK(collator_compare_tied_ours);
BENCHMARK(collator_compare_tied_anchor);

std::vector<double> amounts() {
    std::mt19937_64 rng(97);
    std::uniform_real_distribution<double> d(-1e7, 1e7);
    std::vector<double> v(4096);
    for (double& x : v) x = d(rng);
    return v;
}

void format_number_ours(benchmark::State& state) {
    const icu::NumberLocale nl = icu::number_locale("de-DE", false);
    const icu::NumberDefaults& d = nl.defaults;
    icu::NumberSlots slots;
    slots.decimal_separator = d.decimal_separator;
    slots.grouping_separator = d.grouping_separator;
    slots.negative_symbol = d.negative_symbol;
    slots.grouping_pattern = d.grouping_pattern;
    slots.digits_type = d.digits_type;
    slots.fractional_digits = d.fractional_digits;
    slots.leading_zero = d.leading_zero;
    slots.trailing_zeros = d.trailing_zeros;
    slots.use_grouping = d.use_grouping;
    slots.negative_number_format = d.negative_number_format;
    const auto values = amounts();
    for (auto _ : state) {
        for (double v : values) {
            auto text = icu::format_number(nl.locale.icu_id, slots, v, false);
            benchmark::DoNotOptimize(text);
        }
    }
    state.SetItemsProcessed(state.iterations() * static_cast<int64_t>(values.size()));
}

void format_number_anchor(benchmark::State& state) {
    UErrorCode s = U_ZERO_ERROR;
    UNumberFormat* f = unum_open(UNUM_DECIMAL, nullptr, 0, "de_DE", nullptr, &s);
    const auto values = amounts();
    UChar buf[128];
    for (auto _ : state) {
        for (double v : values) {
            UErrorCode fs = U_ZERO_ERROR;
            const int32_t n = unum_formatDouble(f, v, buf, 128, nullptr, &fs);
            benchmark::DoNotOptimize(n);
            benchmark::DoNotOptimize(buf);
        }
    }
    unum_close(f);
    state.SetItemsProcessed(state.iterations() * static_cast<int64_t>(values.size()));
}

BENCHMARK(format_number_ours);
BENCHMARK(format_number_anchor);

}  // namespace
