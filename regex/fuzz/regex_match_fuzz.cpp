// Compiles an arbitrary pattern with arbitrary flags and runs every match of it over
// an arbitrary subject, both as UTF-8 bytes and as UTF-16 code units; over the units
// the program compiled for them must find what the UTF-8 program finds in their
// UTF-8 form.
//
// Input: one flags byte, then the pattern (UTF-8, possibly invalid), a NUL byte, and
// the subject.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <optional>
#include <span>
#include <string_view>
#include <vector>

#include "regex/regex.hpp"

using namespace vindle::regex;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 1) return 0;
    uint8_t fl = data[0];
    Flags flags;
    flags.icase = fl & 1;
    flags.multiline = fl & 2;
    flags.dot_all = fl & 4;
    flags.extended = fl & 8;
    flags.unicode = fl & 16;
    flags.unicode_sets = fl & 32;
    flags.no_opt = fl & 64;
    std::string_view rest(reinterpret_cast<const char*>(data + 1), size - 1);
    size_t split = rest.find('\0');
    std::string_view pattern = rest.substr(0, split);
    std::string_view subject = split == std::string_view::npos ? std::string_view() : rest.substr(split + 1);
    if (pattern.size() > 4096) return 0;

    auto re = Regex::from_utf8(pattern, flags);
    if (!re) return 0;
    ExecLimits limits;
    limits.step_budget = 200'000;
    limits.max_backtrack_entries = 1 << 16;

    Matches m(*re, subject, 0, limits);
    for (int i = 0; i < 64; ++i) {
        auto r = m.next();
        if (!r || !*r) break;
        const Match& match = **r;
        if (match.range.start > match.range.end || match.range.end > subject.size()) __builtin_trap();
        for (const auto& c : match.captures)
            if (c && (c->start > c->end || c->end > subject.size())) __builtin_trap();
    }

    std::vector<char16_t> units(subject.size() / 2);
    if (!units.empty()) std::memcpy(units.data(), subject.data(), units.size() * 2);
    Utf16Subject subj(units);
    auto re16 = Regex::from_utf8(pattern, flags, TextUnits::Utf16);
    if (!re16) __builtin_trap();  // the same parse as the UTF-8 program's
    BacktrackExecutor exec(
        *re16, std::span<const uint16_t>(reinterpret_cast<const uint16_t*>(units.data()), units.size()),
        limits);
    size_t start = 0;
    for (int i = 0; i < 16 && start <= units.size(); ++i) {
        auto r = search_utf16(*re, subj, start, limits);
        std::optional<size_t> next;
        auto r16 = exec.find_from(start, next);
        // The step budgets of the two forms count back references differently.
        if (r && r16) {
            if (r->has_value() != r16->has_value()) __builtin_trap();
            if (*r && ((*r)->range != (*r16)->range || (*r)->captures != (*r16)->captures)) __builtin_trap();
        }
        if (!r || !*r) break;
        const Match& match = **r;
        if (match.range.end > units.size()) __builtin_trap();
        start = match.range.end > match.range.start ? match.range.end : match.range.end + 1;
    }
    return 0;
}
