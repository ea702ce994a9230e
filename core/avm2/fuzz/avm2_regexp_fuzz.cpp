// Random patterns and subjects through the RegExp adapter. The first byte
// gives the flags (bits 0 to 4: g, i, m, s, x), whether the pattern (bit 5)
// and the subject (bit 6) are 16-bit and whether the walk restarts at 0 after
// each match (bit 7, which resets the cursor backwards); the second the
// pattern's length in units; then the pattern's units and the subject's.
// Every search of a global walk is held against the engine's own search over
// UTF-16 units, and every offset must lie on a character boundary of the
// subject.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <vector>

#include "base/fatal.hpp"
#include "core/avm2/avm2.hpp"
#include "core/avm2/object/regexp_object.hpp"
#include "core/avm2/regexp.hpp"
#include "core/avm2/tests/stand_in.hpp"
#include "regex/regex.hpp"

namespace {

using namespace vindle;
using namespace vindle::avm2;

// Units from bytes: one per byte, or one per two bytes (little-endian).
std::vector<uint16_t> units(const uint8_t* data, size_t size, bool wide) {
    std::vector<uint16_t> out;
    if (!wide) {
        out.assign(data, data + size);
        return out;
    }
    for (size_t i = 0; i + 1 < size; i += 2)
        out.push_back(static_cast<uint16_t>(data[i] | (data[i + 1] << 8)));
    return out;
}

common::AvmString make(gc::Mutation& mc, const std::vector<uint16_t>& u, bool wide) {
    if (u.empty()) return common::AvmString::make(mc, wstr::WStr());
    if (!wide) {
        std::vector<uint8_t> bytes(u.begin(), u.end());
        return common::AvmString::make(mc, wstr::WStr::from_units(std::span<const uint8_t>(bytes)));
    }
    return common::AvmString::make(mc, wstr::WStr::from_units(std::span<const uint16_t>(u)));
}

bool inside_pair(const std::vector<uint16_t>& s, size_t i) {
    return i > 0 && i < s.size() && s[i - 1] >= 0xD800 && s[i - 1] <= 0xDBFF && s[i] >= 0xDC00 &&
           s[i] <= 0xDFFF;
}

constexpr uint64_t STEPS = 20'000;

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 2) return 0;
    const uint8_t mode = data[0];
    const bool wide_pattern = (mode & 0x20) != 0;
    const bool wide_subject = (mode & 0x40) != 0;
    const bool restart = (mode & 0x80) != 0;
    size_t pattern_bytes = static_cast<size_t>(data[1]) * (wide_pattern ? 2 : 1);
    if (pattern_bytes > size - 2) pattern_bytes = size - 2;
    std::vector<uint16_t> pattern = units(data + 2, pattern_bytes, wide_pattern);
    std::vector<uint16_t> subject = units(data + 2 + pattern_bytes, size - 2 - pattern_bytes, wide_subject);

    regex::Flags flags;
    flags.icase = (mode & 0x02) != 0;
    flags.multiline = (mode & 0x04) != 0;
    flags.dot_all = (mode & 0x08) != 0;
    flags.extended = (mode & 0x10) != 0;
    std::vector<char16_t> pattern16(pattern.begin(), pattern.end());
    auto oracle_re = regex::Regex::from_utf16(pattern16, flags);
    std::vector<char16_t> subject16(subject.begin(), subject.end());
    regex::Utf16Subject oracle_subject(subject16);
    regex::ExecLimits limits;
    limits.step_budget = STEPS;
    set_regexp_step_budget(STEPS);

    static testing::PlainErrorBuilder builder;
    gc::Arena<testing::TestRoot> arena([](gc::Mutation& mc) { return mc.alloc<testing::TestRoot>(mc); });
    arena.mutate([&](gc::Mutation& mc, testing::TestRoot& root) {
        Avm2& avm2 = *root.avm2;
        avm2.error_builder = &builder;
        Activation act = Activation::from_nothing(avm2, mc);
        RegExp re;
        re.set_source(make(mc, pattern, wide_pattern));
        re.set_flags(mode & 0x1F);
        common::AvmString s = make(mc, subject, wide_subject);
        if (re.compiles() != oracle_re.has_value()) fatal("the adapter and the engine disagree on compiling");

        size_t start = 0;
        for (int round = 0; round < 64 && start <= subject.size(); ++round) {
            avm2.time_limit_hit = true;  // an overrun is a host error: no error class is needed
            auto ours = RegExp::find_utf16_match(act, re, s, start);
            if (!oracle_re) {
                if (!ours || *ours) fatal("a pattern that does not compile matched");
                break;
            }
            auto theirs = regex::search_utf16(*oracle_re, oracle_subject, start, limits);
            if (!ours || !theirs) {
                if (static_cast<bool>(ours) != static_cast<bool>(theirs))
                    fatal("the limits were hit on one side");
                break;
            }
            if (static_cast<bool>(*ours) != static_cast<bool>(*theirs)) fatal("one side found no match");
            if (!*ours) break;
            const Utf16Match& m = **ours;
            const regex::Match& o = **theirs;
            if (m.range.start != o.range.start || m.range.end != o.range.end)
                fatal("the match ranges differ");
            if (m.range.start < start) fatal("a match before the start");
            if (m.groups.size() != o.captures.size()) fatal("the group counts differ");
            for (size_t g = 0; g < m.groups.size(); ++g) {
                if (static_cast<bool>(m.groups[g]) != static_cast<bool>(o.captures[g]))
                    fatal("a group differs");
                if (!m.groups[g]) continue;
                if (m.groups[g]->start != o.captures[g]->start || m.groups[g]->end != o.captures[g]->end)
                    fatal("a group's range differs");
            }
            for (size_t off : {m.range.start, m.range.end})
                if (off > subject.size() || inside_pair(subject, off)) fatal("an offset splits a character");
            if (m.range.start > m.range.end) fatal("a match ends before it starts");
            size_t next = m.range.end > m.range.start ? m.range.end : m.range.end + 1;
            if (restart && round % 2 == 0) {
                // Back to the start and on again: the cursor is put back.
                (void)RegExp::find_utf16_match(act, re, s, 0);
            }
            start = next;
        }
    });
    set_regexp_step_budget(std::nullopt);
    return 0;
}
