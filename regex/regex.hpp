#pragma once
// Regular expressions: compilation of a pattern into a program for a backtracking
// matcher, and searches over UTF-8 subjects (byte offsets) or UTF-16 subjects
// (code-unit offsets).
//
//     auto re = Regex::from_unicode(pattern_code_points, Flags{.icase = true});
//     if (!re) report(re.error().text);
//     Matches m(*re, utf8_text, 0);
//     while (auto r = m.next(); r && *r) use((*r)->range);

#include <cstddef>
#include <cstdint>
#include <expected>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "regex/emit.hpp"
#include "regex/ir.hpp"
#include "regex/startpredicate.hpp"

namespace vindle::regex {

// What a program reads: UTF-8 bytes, or UTF-16 code units (where its positions
// are unit offsets).
enum class TextUnits : uint8_t { Utf8, Utf16 };

struct Regex {
    std::vector<Insn> insns;
    std::vector<BracketClass> brackets;
    std::vector<std::string> group_names;
    StartPredicate start_pred;
    uint32_t loop_count = 0;
    uint32_t group_count = 0;
    Flags flags;
    TextUnits units = TextUnits::Utf8;

    // Compiles a pattern given as code points, for subjects of the given units.
    static std::expected<Regex, Error> from_unicode(std::span<const uint32_t> pattern, const Flags& flags,
                                                    TextUnits units = TextUnits::Utf8);
    // Convenience forms: the pattern as UTF-8 (must be valid), or as UTF-16 code units
    // (an unpaired surrogate becomes U+FFFD).
    static std::expected<Regex, Error> from_utf8(std::string_view pattern, const Flags& flags,
                                                 TextUnits units = TextUnits::Utf8);
    static std::expected<Regex, Error> from_utf16(std::span<const char16_t> pattern, const Flags& flags,
                                                  TextUnits units = TextUnits::Utf8);
};

struct Range {
    size_t start = 0;
    size_t end = 0;
    bool operator==(const Range&) const = default;
};

struct Match {
    Range range;
    std::vector<std::optional<Range>> captures;  // group 1 first
    std::vector<std::string> group_names;        // empty when no group has a name
};

// Limits that keep one search from running away. Hitting either ends the search with
// a MatchError instead of a result.
struct ExecLimits {
    uint64_t step_budget = 100'000'000;      // instructions, backtracks and loop characters
    size_t max_backtrack_entries = 1 << 22;  // entries of the backtrack stack
};

enum class MatchError : uint8_t { StepBudgetExceeded, BacktrackStackExhausted };
std::string_view to_string(MatchError e);

using SearchResult = std::expected<std::optional<Match>, MatchError>;

// One entry of the backtrack stack.
struct BacktrackInsn {
    enum Kind : uint8_t {
        Exhausted,
        ResumeAt,
        RestoreLoopData,
        RestoreCaptureGroup,
        EnterNonGreedyLoop,
        GreedyLoop1Char,
        NonGreedyLoop1Char,
    };
    Kind kind = Exhausted;
    uint32_t ip = 0;  // instruction, loop id or group index by kind
    size_t a = 0;     // position / saved entry / group start / loop minimum
    size_t b = 0;     // group end / loop maximum
    uint64_t iters = 0;
};

// Position-level state of the backtracking matcher for one subject (registers, stack).
class MatchAttempter {
public:
    struct GroupData {
        size_t start = NONE;
        size_t end = NONE;
    };
    struct LoopData {
        size_t entry = 0;
        uint64_t iters = 0;
    };
    static constexpr size_t NONE = SIZE_MAX;

    MatchAttempter(const Regex& re, ExecLimits limits);

    // Runs the program from instruction `ip` at byte position `pos`; gives the end of
    // the match, or none. On an exceeded limit gives none and sets `aborted()`.
    std::optional<size_t> try_at_pos(std::span<const uint8_t> text, uint32_t ip, size_t pos);
    // The same over UTF-16 units, for a program compiled for them (positions in units).
    std::optional<size_t> try_at_pos(std::span<const uint16_t> text, uint32_t ip, size_t pos);

    std::vector<GroupData>& groups() { return groups_; }
    std::optional<MatchError> aborted() const { return aborted_; }
    // A fresh step budget for the next search; clears an abort.
    void reset_budget();

private:
    using Bt = BacktrackInsn;
    // U: uint8_t for UTF-8 text, uint16_t for UTF-16 units.
    template <typename U>
    std::optional<size_t> attempt(uint32_t ip, size_t pos);
    template <bool BACK, typename U>
    std::optional<size_t> run(uint32_t ip, size_t pos);
    template <bool BACK, typename U>
    bool run_lookaround(uint32_t ip, size_t pos, uint16_t start_group, uint16_t end_group, bool negate);
    bool push(const Bt& e);
    bool tick(uint64_t n = 1);

    const Regex* re_;
    ExecLimits limits_;
    std::span<const uint8_t> text_;
    std::span<const uint16_t> text16_;
    std::vector<Bt> stack_;
    std::vector<LoopData> loops_;
    std::vector<GroupData> groups_;
    uint64_t steps_left_ = 0;
    std::optional<MatchError> aborted_;
};

// A matcher over one subject (kept by the caller for the executor's lifetime):
// UTF-8 text for a program compiled for UTF-8, UTF-16 units for one compiled
// for UTF-16 (offsets are then in units).
class BacktrackExecutor {
public:
    BacktrackExecutor(const Regex& re, std::span<const uint8_t> text, ExecLimits limits = {});
    BacktrackExecutor(const Regex& re, std::string_view text, ExecLimits limits = {})
        : BacktrackExecutor(re, std::span(reinterpret_cast<const uint8_t*>(text.data()), text.size()),
                            limits) {}
    BacktrackExecutor(const Regex& re, std::span<const uint16_t> units, ExecLimits limits = {});

    // The next match from offset `start` onwards; `next_start` is where the following
    // search begins (none after an empty match at the end of the text). In UTF-16
    // units a start inside a surrogate pair searches from the pair's end.
    SearchResult find_from(size_t start, std::optional<size_t>& next_start);
    // The same giving the match's range alone: its groups stay in the attempter's
    // registers, which the caller reads and must clear (`clear_groups`) before the
    // next search.
    std::expected<std::optional<Range>, MatchError> find_range_from(size_t start,
                                                                    std::optional<size_t>& next_start);
    // The match record of a successful attempt from s to e; clears the group registers.
    Match successful_match(size_t s, size_t e);
    void clear_groups();

    MatchAttempter& attempter() { return attempter_; }
    std::span<const uint8_t> text() const { return text_; }

private:
    template <typename R, typename F>
    std::expected<std::optional<R>, MatchError> find_any(size_t start, std::optional<size_t>& next_start,
                                                         F found);
    template <typename R, typename U, typename F>
    std::expected<std::optional<R>, MatchError> find_in(std::span<const U> text, size_t start,
                                                        std::optional<size_t>& next_start, F found);

    const Regex* re_;
    std::span<const uint8_t> text_;
    std::span<const uint16_t> units_;
    MatchAttempter attempter_;
};

// Successive non-overlapping matches from a byte offset of a UTF-8 subject.
class Matches {
public:
    Matches(const Regex& re, std::string_view text, size_t start, ExecLimits limits = {});
    Matches(const Regex& re, std::span<const uint8_t> text, size_t start, ExecLimits limits = {});
    // The next match, none when there are no more, or a limit error (after which the
    // iteration is finished).
    SearchResult next();

private:
    BacktrackExecutor exec_;
    std::optional<size_t> next_start_;
};

// A UTF-16 subject in the engine's UTF-8 form, with the offset maps between the two.
// An unpaired surrogate is one U+FFFD character (one code unit).
class Utf16Subject {
public:
    explicit Utf16Subject(std::span<const char16_t> units);
    std::span<const uint8_t> utf8() const {
        return {reinterpret_cast<const uint8_t*>(utf8_.data()), utf8_.size()};
    }
    size_t unit_count() const { return unit_to_byte_.size() - 1; }
    // Byte offset of a unit index; a unit inside a surrogate pair maps to the end of the pair.
    size_t byte_of_unit(size_t unit) const { return unit_to_byte_[unit]; }
    size_t unit_of_byte(size_t byte) const { return byte_to_unit_[byte]; }

private:
    std::string utf8_;
    std::vector<size_t> unit_to_byte_;
    std::vector<size_t> byte_to_unit_;
};

// One search over a UTF-16 subject from code-unit index `start`; the result's ranges
// are in code units. A start beyond the subject finds nothing.
SearchResult search_utf16(const Regex& re, const Utf16Subject& subject, size_t start, ExecLimits limits = {});

}  // namespace vindle::regex
