// A global replace over about 1 MB of non-ASCII text: through the RegExp
// adapter on the script string (16-bit units, which the engine reads as they
// are) against the bare engine on the same text as UTF-8. Both compile the
// pattern and build the replaced text in every iteration.
#include <benchmark/benchmark.h>

#include <string>
#include <vector>

#include "core/avm2/avm2.hpp"
#include "core/avm2/regexp.hpp"
#include "core/avm2/tests/stand_in.hpp"
#include "regex/regex.hpp"
#include "wstr/wstr.hpp"

namespace {

using namespace vindle;
using namespace vindle::avm2;

constexpr const char* PATTERN = "[a-z\xC3\xA9\xC3\xBC\xC3\x9F]+";  // [a-zéüß]+
// The literal is split after \x9F because a hex escape takes in every hex digit that follows, and
// the "e" of the text is one. The pattern finds five matches in a piece: the capital G and the
// \xC3\xAF are outside its class, so the first word matches from its "r" and the third gives "na"
// and "ve". The four-byte character becomes a surrogate pair in 16-bit units.
constexpr const char* PIECE =
    "Gr\xC3\xBC\xC3\x9F"
    "e, \xE4\xB8\x96\xE7\x95\x8C! na\xC3\xAFve caf\xC3\xA9 "
    "\xF0\x9F\x98\x80 stra\xC3\x9F"
    "e ";

std::string utf8_text() {
    // Whole pieces are added until 1 MiB is reached, so the text never ends inside a character.
    std::string s;
    while (s.size() < (1u << 20)) s += PIECE;
    return s;
}

template <bool OURS>
void global_replace(benchmark::State& state) {
    const std::string text = utf8_text();
    // The arena's root keeps a bare pointer to this builder, so it has to outlive the arena.
    static testing::PlainErrorBuilder builder;
    gc::Arena<testing::TestRoot> arena([](gc::Mutation& mc) { return mc.alloc<testing::TestRoot>(mc); });
    arena.mutate([&](gc::Mutation& mc, testing::TestRoot& root) {
        root.avm2->error_builder = &builder;
        Activation act = Activation::from_nothing(*root.avm2, mc);
        common::AvmString subject = common::AvmString::new_utf8(mc, text);
        common::AvmString pattern = common::AvmString::new_utf8(mc, PATTERN);
        size_t produced = 0;
        for (auto _ : state) {
            if constexpr (OURS) {
                RegExp re;
                re.set_source(pattern);
                re.set_flags(RegExpFlags::GLOBAL);
                wstr::WStr s = subject.as_wstr();
                wstr::WString out;
                size_t copied = 0;
                size_t from = 0;
                for (;;) {
                    auto m = RegExp::find_utf16_match(act, re, subject, from);
                    // A failed search and a search without a match both end the loop.
                    if (!m || !*m) break;
                    out.push_str(s.slice(copied, (*m)->range.start));
                    out.push_str(wstr::WStr("X"));
                    copied = (*m)->range.end;
                    // After an empty match the search moves on by one unit, or it would find the
                    // same place forever. A match at 5..5 continues from 6 while `copied` stays 5,
                    // so the unit stepped over still reaches the output.
                    from = (*m)->range.end > (*m)->range.start ? (*m)->range.end : (*m)->range.end + 1;
                }
                out.push_str(s.slice(copied, s.len()));
                produced = out.len();
            } else {
                auto re = regex::Regex::from_utf8(PATTERN, regex::Flags{});
                std::string out;
                // The iterator keeps its own position, so this side has no `from` to advance.
                regex::Matches matches(*re, text, 0);
                size_t copied = 0;
                for (;;) {
                    auto m = matches.next();
                    if (!m || !*m) break;
                    out.append(text, copied, (*m)->range.start - copied);
                    out += "X";
                    copied = (*m)->range.end;
                }
                out.append(text, copied, std::string::npos);
                produced = out.size();
            }
            benchmark::DoNotOptimize(produced);
        }
        // Both sides are rated by the UTF-8 size, although ours reads 16-bit units, so that their
        // bytes per second compare.
        state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(text.size()));
    });
}

void regexp_global_replace_ours(benchmark::State& state) { global_replace<true>(state); }
void regexp_global_replace_anchor(benchmark::State& state) { global_replace<false>(state); }

BENCHMARK(regexp_global_replace_ours)->Unit(benchmark::kMillisecond);
BENCHMARK(regexp_global_replace_anchor)->Unit(benchmark::kMillisecond);

}  // namespace
