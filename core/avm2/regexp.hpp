#pragma once
// The bridge between script strings and the regular-expression engine.
//
// Scripts count positions in UTF-16 units. A subject held as UTF-16 units is
// searched as it is, by a program compiled for units, whose offsets are the
// script's own. Any other subject is matched as UTF-8 text: a `RegExp` keeps
// the UTF-8 form of the last such subject it searched, with a forward cursor
// that converts offsets between the two forms, so that the many searches of
// one global replace convert the subject once and walk it once. Both programs
// are made on the first search that needs them after the pattern or flags
// change.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/avm2/error.hpp"
#include "core/strings/avm_string/avm_string.hpp"
#include "gc/gc.hpp"

namespace vindle::regex {
struct Regex;
class BacktrackExecutor;
}  // namespace vindle::regex

namespace vindle::avm2 {

class Activation;

// The flag bits of a RegExp, with their letters g, i, m, s, x.
namespace RegExpFlags {
inline constexpr uint8_t GLOBAL = 1u << 0;
inline constexpr uint8_t IGNORE_CASE = 1u << 1;
inline constexpr uint8_t MULTILINE = 1u << 2;
inline constexpr uint8_t DOTALL = 1u << 3;
inline constexpr uint8_t EXTENDED = 1u << 4;
}  // namespace RegExpFlags

// A subject in the engine's UTF-8 form with a cursor that stands on one
// character boundary as a byte offset and as a UTF-16 unit offset.
class CachedText {
public:
    explicit CachedText(common::AvmString subject);
    CachedText(CachedText&&) noexcept = default;
    CachedText& operator=(CachedText&&) noexcept = default;

    std::string_view text() const { return borrowed_ ? *borrowed_ : std::string_view(owned_); }
    common::AvmString subject() const { return subject_; }
    size_t ascii_prefix() const { return ascii_prefix_; }
    size_t utf8_pos() const { return utf8_pos_; }
    size_t utf16_pos() const { return utf16_pos_; }

    // Moves the cursor over one character; false when it already stands at the end.
    bool advance();
    // Moves the cursor forward over whole characters until it reaches UTF-16
    // unit `unit` (or the end of the character that holds it); false when the
    // text ends first.
    bool advance_to_unit(size_t unit);
    // Moves the cursor forward until it reaches byte `byte` (a character boundary).
    void advance_to_byte(size_t byte);
    // Puts the cursor back to the end of the ASCII prefix.
    void rewind() { utf8_pos_ = utf16_pos_ = ascii_prefix_; }
    // Whether this text was made from `s` (same buffer, same length and width).
    bool is_for(common::AvmString s) const;

private:
    std::optional<std::string_view> borrowed_;  // the subject's own bytes, when they serve
    std::string owned_;                         // else the UTF-8 copy
    common::AvmString subject_;
    size_t ascii_prefix_ = 0;
    size_t utf8_pos_ = 0;
    size_t utf16_pos_ = 0;
};

// One match in UTF-16 units.
struct Utf16Range {
    size_t start = 0;
    size_t end = 0;
    bool operator==(const Utf16Range&) const = default;
};
struct Utf16Match {
    Utf16Range range;
    std::vector<std::optional<Utf16Range>> groups;  // group 1 first
    // One per group (empty for an unnamed one), or none at all when no group has a name.
    std::vector<std::string> group_names;
};

// The state behind a RegExp object.
class RegExp {
public:
    RegExp();
    ~RegExp();
    RegExp(RegExp&&) noexcept;
    RegExp& operator=(RegExp&&) noexcept;

    common::AvmString source() const { return source_; }
    uint8_t flags() const { return flags_; }
    bool global() const { return (flags_ & RegExpFlags::GLOBAL) != 0; }
    int32_t last_index() const { return last_index_; }
    void set_last_index(int32_t i) { last_index_ = i; }
    // Both drop the compiled program. The owner has passed the write barrier.
    void set_source(common::AvmString s);
    void set_flags(uint8_t f);

    // The first match at or after UTF-16 unit `start` (none beyond the end, or
    // when the pattern does not compile). A search that runs past the engine's
    // limits ends as the execution-time limit does. The owner of this record
    // has passed the write barrier (the subject may be cached).
    static Result<std::optional<Utf16Match>> find_utf16_match(Activation& activation, RegExp& regexp,
                                                              common::AvmString subject, size_t start);

    // The pieces of `subject` between the matches, with the groups that took
    // part in each match, at most `limit` in all (the RegExp form of String's
    // split; lastIndex and the global flag play no part).
    static Result<void> split(Activation& activation, RegExp& regexp, common::AvmString subject,
                              uint64_t limit, std::vector<common::AvmString>& pieces);

    // Whether the pattern compiles (compiling it if needed).
    bool compiles();

    void trace(gc::Tracer& t) const;

private:
    enum class State : uint8_t { NotCompiled, Failed, Compiled };
    State state_ = State::NotCompiled;
    void drop_program();

    // Whether the program over UTF-16 units is made (compiling it if needed).
    bool compiles_for_units();
    static Result<std::optional<Utf16Match>> find_in_units(Activation& activation, RegExp& regexp,
                                                           common::AvmString subject, size_t start);

    std::unique_ptr<regex::Regex> cached_regex_;
    std::unique_ptr<regex::Regex> cached_units_regex_;
    std::optional<CachedText> cached_text_;
    // The UTF-16 subject the matcher reads, when it reads units.
    common::AvmString units_subject_;
    // The matcher over the cached program and text (or units subject), kept
    // across the searches of one subject; dropped whenever either changes.
    std::unique_ptr<regex::BacktrackExecutor> executor_;
    std::vector<std::pair<size_t, size_t>> offsets_;  // scratch of the offset conversion
    common::AvmString source_;
    int32_t last_index_ = 0;
    uint8_t flags_ = 0;
};

// What a search that runs past the engine's limits ends with: what running
// past the execution-time limit gives (the catchable timeout first, then the
// end of the run's scripts).
Error regexp_overrun(Activation& activation);
// Replaces the step budget of the engine's searches (none: the default), so
// that tests can reach it with small subjects.
void set_regexp_step_budget(std::optional<uint64_t> steps);

// The script clock read between the searches of one global operation: past
// the execution-time limit, the overrun error.
Result<void> check_script_clock(Activation& activation);

}  // namespace vindle::avm2
