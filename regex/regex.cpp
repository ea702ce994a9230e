/*
 * Compiles a pattern into a Regex and runs it over text. The UTF-8 and UTF-16 entry points decode
 * the pattern to code points and hand over to from_unicode, which parses, optimizes and emits. On
 * the matching side, BacktrackExecutor holds the subject and one attempter, whose group slots and
 * step budget carry over between calls. A search reports through next_start where the following
 * one should begin, and Matches feeds that value back in. Utf16Subject and search_utf16 instead
 * search a UTF-8 copy and translate the offsets back.
 */
#include "regex/regex.hpp"
#include "base/utf8.hpp"

#include "regex/optimizer.hpp"
#include "regex/parse.hpp"
#include "regex/unicode.hpp"

namespace vindle::regex {

std::string_view to_string(MatchError e) {
    switch (e) {
        case MatchError::StepBudgetExceeded: return "Regular expression step budget exceeded";
        case MatchError::BacktrackStackExhausted: return "Regular expression backtracking stack exhausted";
    }
    // Reached only when e holds a value that no case names.
    return "Regular expression error";
}

std::expected<Regex, Error> Regex::from_unicode(std::span<const uint32_t> pattern, const Flags& flags,
                                                TextUnits units) {
    // Values above U+10FFFF are not code points; they stand for U+FFFD, so that every set
    // built from the pattern stays within the code-point range.
    std::vector<uint32_t> clamped;
    for (size_t i = 0; i < pattern.size(); ++i) {
        if (pattern[i] <= CODE_POINT_MAX) continue;
        clamped.assign(pattern.begin(), pattern.end());
        for (uint32_t& c : clamped)
            if (c > CODE_POINT_MAX) c = 0xFFFD;
        // From here pattern views clamped, which is why that vector is declared outside the loop.
        // One pass replaces every bad value, so the scan can stop.
        pattern = clamped;
        break;
    }
    auto parsed = parse(pattern, flags);
    if (!parsed) return std::unexpected(parsed.error());
    IrRegex ir;
    ir.flags = flags;
    ir.utf16_units = units == TextUnits::Utf16;
    std::vector<Node> top;
    top.push_back(std::move(parsed->root));
    // The goal goes last, after the whole parsed disjunction, and is already in the tree when
    // reverse_cats and optimize run.
    top.push_back(Node::goal());
    ir.root = Node::cat(std::move(top));
    if (parsed->saw_lookbehind) ir.root.reverse_cats();
    if (!flags.no_opt) optimize(ir);
    Regex re;
    // emit fills re, including loop_count, so the limit can be tested only afterwards.
    emit(ir, parsed->group_count, re);
    re.units = units;
    // Loop registers are numbered with 16 bits; unrolling can multiply the loops of a
    // long pattern beyond that.
    if (re.loop_count > 65536) return std::unexpected(Error{"Loop count limit exceeded"});
    return re;
}

// Decodes without rejecting malformed input. E2 82 AC gives 0x02, then 0x82, then 0x20AC.
// Four-byte forms can exceed U+10FFFF, and from_unicode replaces those.
std::expected<Regex, Error> Regex::from_utf8(std::string_view pattern, const Flags& flags, TextUnits units) {
    std::vector<uint32_t> cps;
    cps.reserve(pattern.size());
    const auto* s = reinterpret_cast<const uint8_t*>(pattern.data());
    size_t n = pattern.size();
    for (size_t i = 0; i < n;) {
        uint8_t b = s[i];
        size_t len = b < 0x80 ? 1 : b >= 0xF0 ? 4 : b >= 0xE0 ? 3 : 2;
        // A sequence cut off by the end of the pattern is shortened to the bytes left, so the
        // inner loop stays in bounds. A lone final E2 has length 1 and becomes U+00E2.
        if (len > n - i) len = n - i;
        uint32_t c = len == 1 ? b : b & (len == 2 ? 0x1F : len == 3 ? 0x0F : 0x07);
        for (size_t k = 1; k < len; ++k) c = (c << 6) | (s[i + k] & 0x3F);
        cps.push_back(c);
        i += len;
    }
    return from_unicode(cps, flags, units);
}

std::expected<Regex, Error> Regex::from_utf16(std::span<const char16_t> pattern, const Flags& flags,
                                              TextUnits units) {
    std::vector<uint32_t> cps;
    cps.reserve(pattern.size());
    for (size_t i = 0; i < pattern.size(); ++i) {
        uint32_t u = pattern[i];
        if (u >= 0xD800 && u <= 0xDBFF && i + 1 < pattern.size() && pattern[i + 1] >= 0xDC00 &&
            pattern[i + 1] <= 0xDFFF) {
            // Joins a surrogate pair: D83D DE00 gives 0x10000 + 0xF400 + 0x200 = 0x1F600. A
            // surrogate without its partner becomes U+FFFD below.
            cps.push_back(0x10000 + ((u - 0xD800) << 10) + (pattern[i + 1] - 0xDC00u));
            ++i;
        } else if (u >= 0xD800 && u <= 0xDFFF) {
            cps.push_back(0xFFFD);
        } else {
            cps.push_back(u);
        }
    }
    return from_unicode(cps, flags, units);
}

// Keeps a pointer to re and a view of the text, so both must outlive the executor. find_any picks
// the subject by re.units, so the constructor used has to agree with the units the regex was
// compiled for.
BacktrackExecutor::BacktrackExecutor(const Regex& re, std::span<const uint8_t> text, ExecLimits limits)
    : re_(&re), text_(text), attempter_(re, limits) {}

BacktrackExecutor::BacktrackExecutor(const Regex& re, std::span<const uint16_t> units, ExecLimits limits)
    : re_(&re), units_(units), attempter_(re, limits) {}

Match BacktrackExecutor::successful_match(size_t s, size_t e) {
    Match m;
    m.range = {s, e};
    auto& groups = attempter_.groups();
    m.captures.reserve(groups.size());
    for (auto& g : groups) {
        if (g.start != MatchAttempter::NONE && g.end != MatchAttempter::NONE && g.start <= g.end)
            m.captures.push_back(Range{g.start, g.end});
        else
            m.captures.push_back(std::nullopt);
        // Emptied as it is read, so that captures of this match don't show up in a later one.
        g = MatchAttempter::GroupData{};
    }
    m.group_names = re_->group_names;
    return m;
}

namespace {

// The length of the character starting at `c` (c < n), in the text's units.
inline size_t char_len(std::span<const uint8_t> text, size_t c) {
    const uint8_t b = text[c];
    return b < 0x80 ? 1 : b >= 0xF0 ? 4 : b >= 0xE0 ? 3 : 2;
}
inline size_t char_len(std::span<const uint16_t> text, size_t c) {
    const uint16_t u = text[c];
    return is_high_surrogate(u) && c + 1 < text.size() && is_low_surrogate(text[c + 1]) ? 2 : 1;
}

}  // namespace

void BacktrackExecutor::clear_groups() {
    for (auto& g : attempter_.groups()) g = MatchAttempter::GroupData{};
}

// `found` makes the result of a match from its two ends.
template <typename R, typename U, typename F>
[[gnu::always_inline]] inline std::expected<std::optional<R>, MatchError> BacktrackExecutor::find_in(
    std::span<const U> text, size_t start, std::optional<size_t>& next_start, F found) {
    const size_t n = text.size();
    // Reset once per search, not per candidate, so all start positions tried below share one
    // budget.
    attempter_.reset_budget();
    size_t p = start;
    for (;;) {
        auto cand = re_->start_pred.find(text, p);
        if (!cand) return std::optional<R>();
        size_t c = *cand;
        auto end = attempter_.try_at_pos(text, 0, c);
        if (auto err = attempter_.aborted()) {
            // With no next start, a Matches iteration ends after reporting the error.
            next_start.reset();
            return std::unexpected(*err);
        }
        if (!end) {
            if (c >= n) return std::optional<R>();
            // The length comes from the lead byte alone and may overrun a truncated text: E2 as
            // the last of 5 bytes gives 4 + 3 = 7, cut to 5.
            p = std::min(n, c + char_len(text, c));
            continue;
        }
        size_t e = *end;
        // After an empty match the next search starts one whole character later, or it would find
        // the same match again. At the end of the text there is nowhere left to go, so next_start
        // is cleared.
        if (e == c) {
            if (c >= n)
                next_start.reset();
            else
                next_start = std::min(n, c + char_len(text, c));
        } else {
            next_start = e;
        }
        return std::optional<R>(found(c, e));
    }
}

template <typename R, typename F>
[[gnu::always_inline]] inline std::expected<std::optional<R>, MatchError> BacktrackExecutor::find_any(
    size_t start, std::optional<size_t>& next_start, F found) {
    if (re_->units == TextUnits::Utf16) {
        // A start on the second unit of a pair stands inside a character.
        if (start > 0 && start < units_.size() && is_low_surrogate(units_[start]) &&
            is_high_surrogate(units_[start - 1]))
            ++start;
        return find_in<R>(units_, start, next_start, found);
    }
    return find_in<R>(text_, start, next_start, found);
}

SearchResult BacktrackExecutor::find_from(size_t start, std::optional<size_t>& next_start) {
    return find_any<Match>(start, next_start, [this](size_t c, size_t e) { return successful_match(c, e); });
}

std::expected<std::optional<Range>, MatchError> BacktrackExecutor::find_range_from(
    size_t start, std::optional<size_t>& next_start) {
    return find_any<Range>(start, next_start, [](size_t c, size_t e) { return Range{c, e}; });
}

Matches::Matches(const Regex& re, std::span<const uint8_t> text, size_t start, ExecLimits limits)
    : exec_(re, text, limits) {
    // A start equal to the size is accepted, since an empty match can still occur there. Beyond it
    // next_start_ isn't set, and next() yields no match.
    if (start <= text.size()) next_start_ = start;
}

Matches::Matches(const Regex& re, std::string_view text, size_t start, ExecLimits limits)
    : Matches(re, std::span(reinterpret_cast<const uint8_t*>(text.data()), text.size()), start, limits) {}

SearchResult Matches::next() {
    if (!next_start_) return std::optional<Match>();
    // The start is passed by value, so find_in can overwrite next_start_ through the reference
    // while searching.
    return exec_.find_from(*next_start_, next_start_);
}

// Builds the UTF-8 copy with offset maps both ways. For the units a, D83D, DE00, b, unit_to_byte_
// is 0, 1, 5, 5, 6, and byte_to_unit_ holds 0, 1, 3 and 4 at bytes 0, 1, 5 and 6. Bytes inside a
// character keep 0, so only character boundaries may be looked up.
Utf16Subject::Utf16Subject(std::span<const char16_t> units) {
    const size_t n = units.size();
    utf8_.reserve(n);
    unit_to_byte_.resize(n + 1);
    auto put = [&](uint32_t c) { append_utf8(utf8_, c); };
    for (size_t i = 0; i < n; ++i) {
        unit_to_byte_[i] = utf8_.size();
        uint32_t u = units[i];
        if (u >= 0xD800 && u <= 0xDBFF && i + 1 < n && units[i + 1] >= 0xDC00 && units[i + 1] <= 0xDFFF) {
            put(0x10000 + ((u - 0xD800) << 10) + (units[i + 1] - 0xDC00u));
            unit_to_byte_[++i] = utf8_.size();  // inside the pair: the end of the character
        } else {
            put(u >= 0xD800 && u <= 0xDFFF ? 0xFFFD : u);
        }
    }
    unit_to_byte_[n] = utf8_.size();
    // Ascending, so that the byte after a surrogate pair maps to the unit after the
    // pair rather than to its trail unit.
    byte_to_unit_.assign(utf8_.size() + 1, 0);
    for (size_t i = 0; i <= n; ++i) byte_to_unit_[unit_to_byte_[i]] = i;
}

// Offsets go in and come out in UTF-16 units. A start on the trail unit of a pair maps to the byte
// after that character.
SearchResult search_utf16(const Regex& re, const Utf16Subject& subject, size_t start, ExecLimits limits) {
    if (start > subject.unit_count()) return std::optional<Match>();
    BacktrackExecutor exec(re, subject.utf8(), limits);
    std::optional<size_t> next;
    auto r = exec.find_from(subject.byte_of_unit(start), next);
    // Errors and failed searches carry no offsets to translate, and the dereference below needs a
    // match.
    if (!r || !*r) return r;
    Match& m = **r;
    m.range = {subject.unit_of_byte(m.range.start), subject.unit_of_byte(m.range.end)};
    for (auto& c : m.captures)
        if (c) *c = Range{subject.unit_of_byte(c->start), subject.unit_of_byte(c->end)};
    return r;
}

}  // namespace vindle::regex
