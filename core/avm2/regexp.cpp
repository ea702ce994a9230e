/*
 * Runs regular expression searches over script strings and reports matches in UTF-16 units.
 * Strings stored in 8-bit units are searched as UTF-8 through `CachedText`, whose cursor converts
 * between byte and unit offsets; wide strings are searched directly in their own units. Each route
 * has its own compiled program, but both share one `executor_`, which refers to the current
 * program and text and must be dropped before either changes. Patterns compile on first use, and
 * changing the source or flags discards both programs. Overrunning the step budget or the script
 * clock ends in `regexp_overrun`.
 */
#include "core/avm2/regexp.hpp"

#include <algorithm>
#include <bit>
#include <chrono>
#include <cstring>

#include "core/avm2/avm2.hpp"
#include "regex/regex.hpp"
#include "wstr/wstr.hpp"

namespace vindle::avm2 {

namespace {

// The number of UTF-8 bytes of the character a lead byte starts.
size_t utf8_char_len(uint8_t b) { return b < 0x80 ? 1 : b >= 0xF0 ? 4 : b >= 0xE0 ? 3 : 2; }

// The same, and the UTF-16 units of that character, by the lead byte's high
// four bits: table reads instead of branches the mixed text cannot predict.
constexpr uint8_t UTF8_LEN[16] = {1, 1, 1, 1, 1, 1, 1, 1, 2, 2, 2, 2, 2, 2, 3, 4};
// Only a lead byte of 0xF0 or above gives two units: U+1F600 is F0 9F 98 80 in UTF-8, four bytes,
// and a surrogate pair in UTF-16.
constexpr uint8_t UTF16_UNITS[16] = {1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 2};

// Read when a matcher is created, so a change does not affect a matcher that already exists.
std::optional<uint64_t> g_step_budget;

// The limits of a search: the step budget a test has set, if any.
regex::ExecLimits exec_limits() {
    regex::ExecLimits limits;
    if (g_step_budget) limits.step_budget = *g_step_budget;
    return limits;
}

// The pattern's characters: a surrogate pair is one, an unpaired surrogate U+FFFD.
std::vector<uint32_t> code_points(wstr::WStr s) {
    std::vector<uint32_t> out;
    out.reserve(s.len());
    for (size_t i = 0; i < s.len(); ++i) {
        uint32_t u = s.unit(i);
        // The bound on `i + 1` makes a high surrogate at the very end count as unpaired.
        if (u >= 0xD800 && u <= 0xDBFF && i + 1 < s.len()) {
            uint32_t lo = s.unit(i + 1);
            if (lo >= 0xDC00 && lo <= 0xDFFF) {
                // For D83D DE00 this is 0x10000 + (0x3D << 10) + 0x200 = 0x1F600.
                out.push_back(0x10000 + ((u - 0xD800) << 10) + (lo - 0xDC00));
                ++i;
                continue;
            }
        }
        if (u >= 0xD800 && u <= 0xDFFF) u = 0xFFFD;
        out.push_back(u);
    }
    return out;
}

}  // namespace

// ---------------------------------------------------------------------------
// CachedText

CachedText::CachedText(common::AvmString subject) : subject_(subject) {
    wstr::WStr s = subject.as_wstr();
    auto utf8 = s.to_utf8_lossy();
    // If the string's own bytes are already valid UTF-8 they are used in place, so the view stays
    // valid only while the subject lives. Otherwise the converted copy is kept here.
    if (utf8.is_borrowed()) {
        borrowed_ = utf8.view();
    } else {
        owned_ = std::move(utf8).into_owned();
    }
    std::string_view t = text();
    // Equal lengths prove the text is pure ASCII, since any other character takes more bytes than
    // units. Within the prefix, byte and unit offsets are the same number and need no walk: an
    // 8-bit "abé" has 3 units and 4 bytes, and a prefix of 2. Other wide text simply gets no
    // prefix.
    if (t.size() == s.len())
        ascii_prefix_ = s.len();
    else if (!s.is_wide())
        ascii_prefix_ = wstr::ascii_prefix_len(s.units8());
    else
        ascii_prefix_ = 0;
    // The cursor starts behind the prefix, the last place where both offsets are known to be
    // equal.
    utf8_pos_ = utf16_pos_ = ascii_prefix_;
}

bool CachedText::advance() {
    std::string_view t = text();
    if (utf8_pos_ >= t.size()) return false;
    size_t n = utf8_char_len(static_cast<uint8_t>(t[utf8_pos_]));
    // Clamped so that the cursor cannot pass the end of the text.
    utf8_pos_ = std::min(t.size(), utf8_pos_ + n);
    utf16_pos_ += n == 4 ? 2 : 1;
    return true;
}

// Moves forward only, so a caller must rewind first for an earlier unit. If `unit` falls between
// the two halves of a surrogate pair, the cursor stops after the whole character, one unit further
// on. False means that the text ended first.
bool CachedText::advance_to_unit(size_t unit) {
    std::string_view t = text();
    const auto* p = reinterpret_cast<const uint8_t*>(t.data());
    const size_t n = t.size();
    size_t u8 = utf8_pos_;
    size_t u16 = utf16_pos_;
    while (u16 < unit && u8 < n) {
        const uint8_t b = p[u8];
        u8 = std::min(n, u8 + UTF8_LEN[b >> 4]);
        u16 += UTF16_UNITS[b >> 4];
    }
    utf8_pos_ = u8;
    utf16_pos_ = u16;
    return u16 >= unit;
}

// Counted by bytes, which do not depend on each other as a walk over
// characters does: each byte that starts a character is one unit and a
// four-byte lead one more.
void CachedText::advance_to_byte(size_t byte) {
    std::string_view t = text();
    const auto* p = reinterpret_cast<const uint8_t*>(t.data());
    const size_t n = std::min(byte, t.size());
    size_t u8 = utf8_pos_;
    size_t u16 = utf16_pos_;
    // The units of the first `k` bytes of a word (the others zero).
    auto units_of = [](uint64_t w, size_t k) {
        constexpr uint64_t HIGH = 0x8080808080808080ull;
        // Shifting left by n brings bit 7 - n of each byte up to bit 7. A continuation byte has
        // bit 7 set and bit 6 clear; a four-byte lead has bits 7 to 4 set. Bits that spill in from
        // a neighbouring byte land in low positions, which HIGH removes.
        const uint64_t continuation = w & ~(w << 1) & HIGH;
        const uint64_t four_byte_lead = w & (w << 1) & (w << 2) & (w << 3) & HIGH;
        // F0 9F 98 80 gives 4 - 3 + 1 = 2 units, and C3 A9 gives 2 - 1 + 0 = 1. Zeroed bytes count
        // as neither kind, which is why `k` and not 8 is the starting number.
        return k - static_cast<size_t>(std::popcount(continuation)) +
               static_cast<size_t>(std::popcount(four_byte_lead));
    };
    // Characters may straddle two words, because each byte is judged by itself.
    for (; u8 + 8 <= n; u8 += 8) {
        uint64_t w;
        std::memcpy(&w, p + u8, 8);
        u16 += units_of(w, 8);
    }
    // Reading eight bytes is allowed only if the text itself extends that far, even though fewer
    // are counted.
    if (u8 < n && u8 + 8 <= t.size()) {
        // The short rest in one word read from the text, the bytes past it masked off.
        const size_t k = n - u8;
        uint64_t w;
        std::memcpy(&w, p + u8, 8);
        // The first `k` bytes in memory are the low bits on a little-endian machine and the high
        // bits otherwise. `k` is between 1 and 7 here, so the shifts stay below 64.
        if constexpr (std::endian::native == std::endian::little)
            w &= (uint64_t{1} << (8 * k)) - 1;
        else
            w &= ~((~uint64_t{0}) >> (8 * k));
        u16 += units_of(w, k);
        u8 = n;
    }
    // Handles the last few bytes when less than a full word remains in the text.
    for (; u8 < n; ++u8) {
        const uint8_t b = p[u8];
        u16 += static_cast<size_t>((b & 0xC0) != 0x80) + static_cast<size_t>(b >= 0xF0);
    }
    // A byte inside a character leaves the cursor at that character's end.
    while (u8 < t.size() && (p[u8] & 0xC0) == 0x80) ++u8;
    utf8_pos_ = u8;
    utf16_pos_ = u16;
}

// Compares buffer identity, not contents. An equal string in another buffer is treated as a new
// subject, which costs a conversion but gives the same matches.
bool CachedText::is_for(common::AvmString s) const {
    wstr::WStr a = subject_.as_wstr();
    wstr::WStr b = s.as_wstr();
    return a.data() == b.data() && a.meta() == b.meta();
}

// ---------------------------------------------------------------------------
// RegExp

RegExp::RegExp() = default;
RegExp::~RegExp() = default;

// The matcher points into the text, which a move may relocate: it is made again.
RegExp::RegExp(RegExp&& other) noexcept
    : state_(other.state_),
      cached_regex_(std::move(other.cached_regex_)),
      cached_units_regex_(std::move(other.cached_units_regex_)),
      cached_text_(std::move(other.cached_text_)),
      units_subject_(other.units_subject_),
      source_(other.source_),
      last_index_(other.last_index_),
      flags_(other.flags_) {
    // The source's matcher refers to a program and text that have just been moved away. `offsets_`
    // is not moved because it is scratch space, cleared before each use.
    other.executor_.reset();
}

RegExp& RegExp::operator=(RegExp&& other) noexcept {
    // Both matchers go first, before the programs and texts they refer to are replaced.
    executor_.reset();
    other.executor_.reset();
    state_ = other.state_;
    cached_regex_ = std::move(other.cached_regex_);
    cached_units_regex_ = std::move(other.cached_units_regex_);
    cached_text_ = std::move(other.cached_text_);
    units_subject_ = other.units_subject_;
    source_ = other.source_;
    last_index_ = other.last_index_;
    flags_ = other.flags_;
    return *this;
}

// The matcher is dropped before the program it runs. The converted subject is kept, as it does not
// depend on the pattern. Resetting the state also clears an earlier failure, so the new pattern is
// tried again.
void RegExp::drop_program() {
    executor_.reset();
    state_ = State::NotCompiled;
    cached_regex_.reset();
    cached_units_regex_.reset();
}

void RegExp::set_source(common::AvmString s) {
    source_ = s;
    drop_program();
}

void RegExp::set_flags(uint8_t f) {
    flags_ = f;
    drop_program();
}

namespace {

// Only the flags that change how a pattern matches are passed on; other bits of `f` are ignored
// here.
regex::Flags engine_flags(uint8_t f) {
    regex::Flags flags;
    flags.icase = (f & RegExpFlags::IGNORE_CASE) != 0;
    flags.multiline = (f & RegExpFlags::MULTILINE) != 0;
    flags.dot_all = (f & RegExpFlags::DOTALL) != 0;
    flags.extended = (f & RegExpFlags::EXTENDED) != 0;
    return flags;
}

}  // namespace

// A pattern compiles for units exactly when it compiles for UTF-8 (the same
// parse): a failure here marks the pattern as failed for both.
bool RegExp::compiles_for_units() {
    // Success leaves `state_` alone, because `Compiled` speaks only for the UTF-8 program. The
    // presence of `cached_units_regex_` is what shows that this one is ready.
    if (cached_units_regex_) return true;
    if (state_ == State::Failed) return false;
    std::vector<uint32_t> pattern = source_ ? code_points(source_.as_wstr()) : std::vector<uint32_t>();
    auto re = regex::Regex::from_unicode(pattern, engine_flags(flags_), regex::TextUnits::Utf16);
    if (!re) {
        state_ = State::Failed;
        cached_regex_.reset();
        return false;
    }
    cached_units_regex_ = std::make_unique<regex::Regex>(std::move(*re));
    return true;
}

// Compiles at most once per source and flags: a failure is remembered and later calls return false
// at once. An unset source compiles as an empty pattern.
bool RegExp::compiles() {
    if (state_ == State::NotCompiled) {
        std::vector<uint32_t> pattern = source_ ? code_points(source_.as_wstr()) : std::vector<uint32_t>();
        auto re = regex::Regex::from_unicode(pattern, engine_flags(flags_));
        if (re) {
            cached_regex_ = std::make_unique<regex::Regex>(std::move(*re));
            state_ = State::Compiled;
        } else {
            state_ = State::Failed;
        }
    }
    return state_ == State::Compiled;
}

Result<std::optional<Utf16Match>> RegExp::find_utf16_match(Activation& activation, RegExp& regexp,
                                                           common::AvmString subject, size_t start) {
    if (subject.as_wstr().is_wide()) return find_in_units(activation, regexp, subject, start);
    // A pattern that does not compile gives no match and raises no error.
    if (regexp.state_ != State::Compiled && !regexp.compiles()) return std::optional<Utf16Match>();
    if (!regexp.cached_text_ || !regexp.cached_text_->is_for(subject)) {
        // The matcher goes before the text it reads is replaced. Clearing `units_subject_` makes
        // the next wide search see a changed subject, so it cannot reuse a matcher built for this
        // route.
        regexp.executor_.reset();
        regexp.units_subject_ = common::AvmString();
        regexp.cached_text_.emplace(subject);
    }
    CachedText& ct = *regexp.cached_text_;
    // A start equal to the length is allowed, since an empty match can still occur at the end.
    if (start > subject.len()) return std::optional<Utf16Match>();

    size_t offset = start;
    if (start > ct.ascii_prefix()) {
        // The searches of a global operation start where the last match ended,
        // where the cursor already stands.
        if (start != ct.utf16_pos()) {
            // The cursor moves forward only, so an earlier start means walking again from the
            // beginning.
            if (start < ct.utf16_pos()) ct.rewind();
            if (!ct.advance_to_unit(start)) return std::optional<Utf16Match>();
        }
        offset = ct.utf8_pos();
    }

    // Kept between searches, so repeated searches of one subject reuse the same matcher.
    if (!regexp.executor_) {
        regexp.executor_ =
            std::make_unique<regex::BacktrackExecutor>(*regexp.cached_regex_, ct.text(), exec_limits());
    }
    std::optional<size_t> next_start;
    auto found = regexp.executor_->find_from(offset, next_start);
    if (!found) return fail(regexp_overrun(activation));
    if (!*found) return std::optional<Utf16Match>();
    const regex::Match& m = **found;

    auto to_unit = [&](size_t byte) {
        // Offsets in the ASCII prefix are returned as they are and leave the cursor in place.
        // Rewinding happens only for a byte behind the cursor, so ascending offsets cost a single
        // walk.
        if (byte <= ct.ascii_prefix()) return byte;
        if (ct.utf8_pos() > byte) ct.rewind();
        ct.advance_to_byte(byte);
        return ct.utf16_pos();
    };
    if (m.captures.empty()) {
        // Made in place from the two offsets, not stored piecewise and copied.
        const size_t s = to_unit(m.range.start);
        const size_t e = to_unit(m.range.end);
        return std::optional<Utf16Match>(std::in_place, Utf16Match{Utf16Range{s, e}, {}, {}});
    }

    // Every offset of the match, converted in one forward walk.
    auto& offsets = regexp.offsets_;  // byte offset, place in `units`
    // Places 0 and 1 are the whole match; group `g` has 2 + 2g for its start and 3 + 2g for its
    // end, so group 1 uses 4 and 5. Groups that took no part are skipped and stay empty in the
    // result.
    offsets.clear();
    offsets.emplace_back(m.range.start, 0);
    offsets.emplace_back(m.range.end, 1);
    for (size_t g = 0; g < m.captures.size(); ++g) {
        if (!m.captures[g]) continue;
        offsets.emplace_back(m.captures[g]->start, 2 + 2 * g);
        offsets.emplace_back(m.captures[g]->end, 3 + 2 * g);
    }
    // Pairs sort by byte and then by place. For an empty group the start therefore still comes
    // before the end, which `store` needs because the start creates the range that the end is
    // written into.
    std::sort(offsets.begin(), offsets.end());
    Utf16Match out;
    out.groups.resize(m.captures.size());
    auto store = [&](size_t place, size_t unit) {
        if (place == 0)
            out.range.start = unit;
        else if (place == 1)
            out.range.end = unit;
        else if (place % 2 == 0)
            out.groups[place / 2 - 1] = Utf16Range{unit, unit};
        else
            out.groups[place / 2 - 1]->end = unit;
    };
    for (const auto& [byte, place] : offsets) store(place, to_unit(byte));
    if (!m.group_names.empty()) {
        // Padded to the number of groups, so a name and its group share an index.
        out.group_names = m.group_names;
        out.group_names.resize(m.captures.size());
    }
    return std::optional<Utf16Match>(std::move(out));
}

// The engine reads the subject's own units and reports unit offsets.
Result<std::optional<Utf16Match>> RegExp::find_in_units(Activation& activation, RegExp& regexp,
                                                        common::AvmString subject, size_t start) {
    // A pattern that fails to compile is reported as no match, as on the UTF-8 route.
    if (!regexp.cached_units_regex_ && !regexp.compiles_for_units()) return std::optional<Utf16Match>();
    const wstr::WStr s = subject.as_wstr();
    // The same identity test as `CachedText::is_for`; with no held subject it is false.
    const bool same = regexp.units_subject_ && [&] {
        const wstr::WStr held = regexp.units_subject_.as_wstr();
        return held.data() == s.data() && held.meta() == s.meta();
    }();
    if (!same) {
        // The counterpart of the reset on the UTF-8 route: dropping `cached_text_` forces the next
        // 8-bit search to build a new matcher, as `executor_` is shared.
        regexp.executor_.reset();
        regexp.cached_text_.reset();
        regexp.units_subject_ = subject;
    }
    if (start > s.len()) return std::optional<Utf16Match>();
    if (!regexp.executor_) {
        regexp.executor_ = std::make_unique<regex::BacktrackExecutor>(*regexp.cached_units_regex_,
                                                                      s.units16(), exec_limits());
    }
    std::optional<size_t> next_start;
    regex::BacktrackExecutor& exec = *regexp.executor_;
    auto found = exec.find_range_from(start, next_start);
    if (!found) return fail(regexp_overrun(activation));
    if (!*found) return std::optional<Utf16Match>();
    // Built in the returned record itself, the groups read straight from the
    // matcher's registers (which are cleared for the next search).
    Result<std::optional<Utf16Match>> result(std::in_place, std::in_place);
    Utf16Match& out = **result;
    out.range = Utf16Range{(*found)->start, (*found)->end};
    auto& registers = exec.attempter().groups();
    if (!registers.empty()) {
        out.groups.reserve(registers.size());
        for (const auto& g : registers) {
            // A group that did not take part still gets an empty entry, so later groups keep their
            // numbers.
            if (g.start != regex::MatchAttempter::NONE && g.end != regex::MatchAttempter::NONE &&
                g.start <= g.end)
                out.groups.emplace_back(Utf16Range{g.start, g.end});
            else
                out.groups.emplace_back(std::nullopt);
        }
        // Must come after the copy above, which reads the registers directly.
        exec.clear_groups();
        const auto& names = regexp.cached_units_regex_->group_names;
        if (!names.empty()) {
            out.group_names = names;
            out.group_names.resize(registers.size());
        }
    }
    return result;
}

// Appends to `pieces`, and `limit` is compared with the whole vector. For "a,b,c" split on a
// comma, the matches 1..2 and 3..4 give "a" and "b" and move `p` to 2 and then 4; the rest, "c",
// is added after the loop.
Result<void> RegExp::split(Activation& activation, RegExp& regexp, common::AvmString subject, uint64_t limit,
                           std::vector<common::AvmString>& pieces) {
    auto& strings = activation.strings();
    size_t p = 0;
    for (;;) {
        auto m = VINDLE_TRY(find_utf16_match(activation, regexp, subject, p));
        // A match that ends at `p` makes no progress: the next search would start at the same
        // place and find it again, so the loop ends and the remainder becomes one piece.
        if (!m || m->range.end == p) break;
        pieces.push_back(strings.substring(subject, p, m->range.start));
        if (pieces.size() >= limit) return {};
        for (const auto& g : m->groups) {
            // Captured text is inserted between the pieces and counts towards the limit; a group
            // that took no part adds nothing.
            if (!g) continue;
            pieces.push_back(strings.substring(subject, g->start, g->end));
            if (pieces.size() >= limit) return {};
        }
        p = m->range.end;
        // Many short searches can each stay within the step budget, so the elapsed time is checked
        // after every match as well.
        VINDLE_TRY_VOID(check_script_clock(activation));
    }
    // Added even when empty: "a," gives "a" and an empty string.
    if (pieces.size() < limit) pieces.push_back(strings.substring(subject, p, subject.len()));
    return {};
}

// The subjects must stay reachable because the converted text may borrow from one and the matcher
// reads the units of the other.
void RegExp::trace(gc::Tracer& t) const {
    if (source_) t.visit(source_.repr());
    if (cached_text_) t.visit(cached_text_->subject().repr());
    if (units_subject_) t.visit(units_subject_.repr());
}

// ---------------------------------------------------------------------------
// Limits

void set_regexp_step_budget(std::optional<uint64_t> steps) { g_step_budget = steps; }

// The first overrun sets the flag, restarts the clock and gives script error 1502, which leaves
// the script time to handle it. An overrun while the flag is still set gives a host error instead.
Error regexp_overrun(Activation& activation) {
    Avm2& avm2 = activation.avm2();
    if (!avm2.time_limit_hit) {
        avm2.time_limit_hit = true;
        avm2.script_start = std::chrono::steady_clock::now();
        return make_error_no_args_runtime(activation, 1502, script_timeout_error);
    }
    return Error::host("A script in this movie has taken too long to execute and has been terminated.");
}

Result<void> check_script_clock(Activation& activation) {
    Avm2& avm2 = activation.avm2();
    auto now = std::chrono::steady_clock::now();
    // A start time later than now counts as no time elapsed. Reaching the maximum exactly already
    // counts as an overrun.
    auto elapsed =
        now > avm2.script_start ? now - avm2.script_start : std::chrono::steady_clock::duration::zero();
    if (elapsed < avm2.max_execution_duration) return {};
    return fail(regexp_overrun(activation));
}

}  // namespace vindle::avm2
