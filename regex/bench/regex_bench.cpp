// Our engine against PCRE2 without its JIT, over the same 1 MB UTF-8 text: every
// match of a pattern is found, from the start of the text to its end. Pairs are named
// <case>_ours / <case>_anchor; scripts/bench-ratios prints ours / anchor.
#define PCRE2_CODE_UNIT_WIDTH 8
#include <pcre2.h>

#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <random>
#include <string>
#include <vector>

#include "regex/regex.hpp"

namespace {

using namespace vindle::regex;

// Prose-like text of about 1 MB: words, names, numbers, dates, e-mail addresses,
// repeated words, and some non-ASCII words.
const std::string& text() {
    // Built on the first call and kept until the program ends, so later calls return the same
    // string by reference and both engines scan identical bytes.
    static const std::string t = [] {
        const char* words[] = {"the",
                               "of",
                               "and",
                               "a",
                               "to",
                               "in",
                               "is",
                               "you",
                               "that",
                               "it",
                               "he",
                               "was",
                               "for",
                               "on",
                               "are",
                               "as",
                               "with",
                               "his",
                               "they",
                               "at",
                               "be",
                               "this",
                               "from",
                               "have",
                               "or",
                               "by",
                               "one",
                               "had",
                               "not",
                               "but",
                               "what",
                               "all",
                               "were",
                               "when",
                               "we",
                               "there",
                               "can",
                               "an",
                               "your",
                               "which",
                               "their",
                               "said",
                               "if",
                               "do",
                               "will",
                               "running",
                               "nothing",
                               "something",
                               "evening",
                               "morning",
                               "street",
                               "window",
                               "\xC3\xA9lan",
                               "caf\xC3\xA9",
                               "stra\xC3\x9F\x65",
                               "na\xC3\xAFve",
                               "\xCE\xBB\xCF\x8C\xCE\xB3\xCE\xBF\xCF\x82",
                               "\xD0\xBC\xD0\xB8\xD1\x80"};
        // Seven entries, and the draws below take rng() % 7; the two numbers have to change
        // together, whereas the word list is measured with sizeof.
        const char* names[] = {"Sherlock", "Watson", "Holmes", "Adler", "Lestrade", "Hudson", "Moriarty"};
        // The fixed seed gives the same sequence of draws in each run of a build, so match counts
        // and timings can be compared between runs.
        std::mt19937 rng(12345);
        std::string out;
        out.reserve(1 << 20);
        size_t nwords = sizeof(words) / sizeof(words[0]);
        // The size is tested before a token is added, so the text ends slightly past 1048576
        // bytes, with its last word and separator whole.
        while (out.size() < (1 << 20)) {
            // Out of 1000 draws: 15 give "Mr." with a name, 15 a bare name, 5 a date, 3 an e-mail
            // address, 4 a doubled word, 18 a number and the remaining 940 a plain word. The rare
            // kinds set how often the matching cases below hit.
            unsigned r = rng() % 1000;
            if (r < 15) {
                out += "Mr. ";
                out += names[rng() % 7];
            } else if (r < 30) {
                out += names[rng() % 7];
            } else if (r < 35) {
                char buf[32];
                // Years run from 1880 to 1919, months from 1 to 12 and days from 1 to 28, so each
                // date exists in the calendar and has the 4-2-2 digit shape that the captures case
                // looks for.
                std::snprintf(buf, sizeof buf, "%04u-%02u-%02u", static_cast<unsigned>(1880 + rng() % 40),
                              static_cast<unsigned>(1 + rng() % 12), static_cast<unsigned>(1 + rng() % 28));
                out += buf;
            } else if (r < 38) {
                out += words[rng() % nwords];
                out += ".";
                out += names[rng() % 7];
                out += "@baker-street.example";
            } else if (r < 42) {
                // The word is drawn once and written twice; two separate draws would rarely agree
                // and would leave the backref case little to find.
                const char* w = words[rng() % nwords];
                out += w;
                out += ' ';
                out += w;
            } else if (r < 60) {
                out += std::to_string(rng() % 10000);
            } else {
                out += words[rng() % nwords];
            }
            unsigned p = rng() % 100;
            // 8 in 100 separators are a comma, which the lookahead case needs, 4 end the sentence
            // and the line, which gives ^ and $ places to match inside the text, and 88 are a
            // plain space.
            out += p < 8 ? ", " : p < 12 ? ".\n" : " ";
        }
        return out;
    }();
    return t;
}

struct Case {
    const char* name;
    const char* pattern;
    bool icase;
};

// The benchmarks keep pointers to these elements and use them when they run, so the array needs
// static storage. The bytes written as escapes are UTF-8, as both engines take the pattern in that
// encoding.
const Case CASES[] = {
    {"literal", "Sherlock", false},
    {"literal_long", "baker-street.example", false},
    {"literal_icase", "sherlock", true},
    {"alternation", "Sherlock|Watson|Holmes|Adler", false},
    {"alternation_words", "\\b(?:morning|evening|street|window)\\b", false},
    {"class", "[a-z]+ing", false},
    {"digits", "\\d+", false},
    {"captures", "(\\d{4})-(\\d{2})-(\\d{2})", false},
    {"email", "[\\w.]+@[\\w.-]+", false},
    {"backref", "\\b(\\w+) \\1\\b", false},
    {"lookbehind", "(?<=Mr\\. )[A-Z][a-z]+", false},
    {"lookahead", "\\w+(?=,)", false},
    {"icase_unicode",
     "stra\xC3\x9F"
     "e|\xC3\xA9lan|caf\xC3\x89",
     true},
    {"icase_class", "[\xC3\xA0-\xC3\xBF]\\w*", true},
    {"dot_line", "^M.*Watson$", false},
};

size_t count_ours(const Regex& re, const std::string& t) {
    Matches m(re, std::string_view(t), 0);
    size_t n = 0;
    for (;;) {
        // The result has two layers, and an empty one at either layer ends the count, which then
        // holds the matches found so far.
        auto r = m.next();
        if (!r || !*r) break;
        ++n;
    }
    return n;
}

// Finds successive matches by calling pcre2_match again from the end of the previous one. The
// caller supplies the match data, so the loop itself allocates none. PCRE2_NO_UTF_CHECK leaves out
// the validity scan, which would otherwise go over the remaining text again for each match; it
// requires the subject to be valid UTF-8.
size_t count_pcre2(pcre2_code* code, pcre2_match_data* md, const std::string& t) {
    size_t n = 0;
    PCRE2_SIZE start = 0;
    const auto* subject = reinterpret_cast<PCRE2_SPTR>(t.data());
    while (start <= t.size()) {
        int rc = pcre2_match(code, subject, t.size(), start, PCRE2_NO_UTF_CHECK, md, nullptr);
        // Negative codes cover "no match" as well as errors, and both end the loop.
        if (rc < 0) break;
        PCRE2_SIZE* ov = pcre2_get_ovector_pointer(md);
        ++n;
        // A match over 10..18 continues at 18. An empty match at 18 continues at 19, since
        // starting at 18 again would find the same empty match forever.
        start = ov[1] > ov[0] ? ov[1] : ov[1] + 1;
    }
    return n;
}

void bench_ours(benchmark::State& state, const Case* c) {
    // Multiline is set for each case, as PCRE2_MULTILINE is in bench_anchor; the options of the
    // two have to agree or the ratio compares different work.
    Flags f;
    f.icase = c->icase;
    f.multiline = true;
    auto re = Regex::from_utf8(c->pattern, f);
    if (!re) {
        state.SkipWithError(re.error().text.c_str());
        return;
    }
    size_t n = 0;
    // Compilation is done before this loop and is not timed. DoNotOptimize keeps the count alive,
    // so the search cannot be removed as unused.
    for (auto _ : state) benchmark::DoNotOptimize(n = count_ours(*re, text()));
    // Reported for both halves of a pair, so a difference in what the engines match shows beside
    // the times.
    state.counters["matches"] = static_cast<double>(n);
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * text().size()));
}

void bench_anchor(benchmark::State& state, const Case* c) {
    int err;
    PCRE2_SIZE off;
    uint32_t opts = PCRE2_UTF | PCRE2_MULTILINE | (c->icase ? PCRE2_CASELESS : 0);
    pcre2_code* code = pcre2_compile(reinterpret_cast<PCRE2_SPTR>(c->pattern), PCRE2_ZERO_TERMINATED, opts,
                                     &err, &off, nullptr);
    if (!code) {
        state.SkipWithError("pcre2 compile failed");
        return;
    }
    // Sized from the pattern, with room for the whole match and each group, and reused by all
    // iterations.
    pcre2_match_data* md = pcre2_match_data_create_from_pattern(code, nullptr);
    size_t n = 0;
    for (auto _ : state) benchmark::DoNotOptimize(n = count_pcre2(code, md, text()));
    state.counters["matches"] = static_cast<double>(n);
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * text().size()));
    pcre2_match_data_free(md);
    pcre2_code_free(code);
}

// The initializer runs before main, which is how the benchmarks are registered without a call from
// elsewhere; the value 0 carries no meaning.
const int registered = [] {
    for (const Case& c : CASES) {
        benchmark::RegisterBenchmark((std::string(c.name) + "_ours").c_str(), bench_ours, &c)
            ->Unit(benchmark::kMillisecond);
        benchmark::RegisterBenchmark((std::string(c.name) + "_anchor").c_str(), bench_anchor, &c)
            ->Unit(benchmark::kMillisecond);
    }
    return 0;
}();

}  // namespace
