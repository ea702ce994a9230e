// The backtracking matcher: runs a compiled program over a UTF-8 subject, forwards
// for the pattern and lookaheads, backwards for lookbehinds.
#include <cstring>
#include <type_traits>

#include "regex/regex.hpp"
#include "regex/unicode.hpp"

namespace vindle::regex {

namespace {

// Continuation bytes have the form 10xxxxxx, 0x80 to 0xBF.
inline bool is_cont(uint8_t b) { return (b & 0xC0) == 0x80; }

// The length is taken from the lead byte alone: 0x41 gives 1, 0xC3 gives 2, 0xE2 gives 3, 0xF0
// gives 4. The byte is not validated: a continuation byte would give 2.
inline size_t lead_len(uint8_t b) { return b < 0x80 ? 1 : b >= 0xF0 ? 4 : b >= 0xE0 ? 3 : 2; }

// The character starting at pos (pos < n); `len` gets its length in bytes.
inline uint32_t read_fwd(const uint8_t* s, size_t n, size_t pos, size_t& len) {
    uint8_t b = s[pos];
    if (b < 0x80) {
        len = 1;
        return b;
    }
    size_t l = lead_len(b);
    // A sequence cut off by the end of the text is shortened to the bytes present, so nothing past
    // n is read and len is still at least 1, which keeps callers moving.
    if (l > n - pos) l = n - pos;
    // The mask strips the length bits of the lead byte, and each further byte adds six bits. E2 80
    // A8 gives 2, then 0x80, then 0x2028.
    uint32_t c = b & (l == 2 ? 0x1F : l == 3 ? 0x0F : 0x07);
    for (size_t k = 1; k < l; ++k) c = (c << 6) | (s[pos + k] & 0x3F);
    len = l;
    return c;
}

// The character ending at pos (pos > 0).
inline uint32_t read_bwd(const uint8_t* s, size_t n, size_t pos, size_t& len) {
    uint8_t b = s[pos - 1];
    if (b < 0x80) {
        len = 1;
        return b;
    }
    size_t l;
    // Steps back over continuation bytes, at most three bytes before the last one, to find the
    // lead. For C3 A9 the byte before the last is C3, not a continuation, so the length is 2. The
    // value is then decoded by read_fwd.
    if (pos < 2 || !is_cont(s[pos - 2]))
        l = 2;
    else if (pos < 3 || !is_cont(s[pos - 3]))
        l = 3;
    else
        l = 4;
    if (l > pos) l = pos;
    size_t got;
    uint32_t c = read_fwd(s, n, pos - l, got);
    len = l;
    return c;
}

// The same over UTF-16 code units: a surrogate pair is one character of two
// units, an unpaired surrogate the character U+FFFD of one.
inline uint32_t pair_value(uint32_t hi, uint32_t lo) {
    // Each half carries ten bits above 0x10000: D83D DE00 gives 0x10000 + 0xF400 + 0x200 =
    // 0x1F600.
    return 0x10000 + ((hi - 0xD800) << 10) + (lo - 0xDC00);
}

inline uint32_t read_fwd(const uint16_t* s, size_t n, size_t pos, size_t& len) {
    const uint32_t u = s[pos];
    len = 1;
    if (u < 0xD800 || u > 0xDFFF) return u;
    // The low half must lie before n. A caller that passes the end of a range as n therefore gets
    // a pair cut by that end as an unpaired surrogate.
    if (is_high_surrogate(u) && pos + 1 < n && is_low_surrogate(s[pos + 1])) {
        len = 2;
        return pair_value(u, s[pos + 1]);
    }
    return 0xFFFD;
}

inline uint32_t read_bwd(const uint16_t* s, size_t, size_t pos, size_t& len) {
    const uint32_t u = s[pos - 1];
    len = 1;
    if (u < 0xD800 || u > 0xDFFF) return u;
    if (is_low_surrogate(u) && pos >= 2 && is_high_surrogate(s[pos - 2])) {
        len = 2;
        return pair_value(s[pos - 2], u);
    }
    return 0xFFFD;
}

inline bool is_line_terminator(uint32_t c) { return c == 0x0A || c == 0x0D || c == 0x2028 || c == 0x2029; }
inline bool is_word_byte(uint32_t b) {
    return (b >= '0' && b <= '9') || (b >= 'A' && b <= 'Z') || (b >= 'a' && b <= 'z') || b == '_';
}
// Two 64-bit words cover the 128 ASCII values: 'a' is 97, so word 1, bit 33. The test against 0x80
// comes first, since a larger unit would index past the words.
inline bool ascii_bit(const Insn& in, uint32_t b) { return b < 0x80 && ((in.bits[b >> 6] >> (b & 63)) & 1); }
// Whether a unit is one of the first `k` bytes of a (pure ASCII) byte set.
inline bool in_byte_set(const uint8_t* bytes, uint32_t u, size_t k) {
    // memchr compares its argument as an unsigned char, so without the range test the UTF-16 unit
    // 0x0141 would be taken for 0x41.
    return u < 0x80 && std::memchr(bytes, static_cast<int>(u), k) != nullptr;
}
// Whether the `k` units at `p` are the bytes `b`. A program over UTF-16 units
// holds byte sequences of ASCII characters only.
inline bool seq_equal(const uint8_t* p, const uint8_t* b, size_t k) { return std::memcmp(p, b, k) == 0; }
inline bool seq_equal(const uint16_t* p, const uint8_t* b, size_t k) {
    for (size_t i = 0; i < k; ++i)
        if (p[i] != b[i]) return false;
    return true;
}

// Whether the `len` units of the text at `a` hold the same characters as the
// group's `len` units at `b` (whole characters): in UTF-8 only when the bytes
// are equal; in UTF-16 also when unpaired surrogates, each read as U+FFFD,
// stand against each other or against U+FFFD. The text's units must not
// begin or end inside a pair.
inline bool same_characters(const uint8_t*, size_t, size_t, size_t, size_t) { return false; }
inline bool same_characters(const uint16_t* s, size_t n, size_t a, size_t b, size_t len) {
    if (len == 0) return true;
    // These two tests refuse a range of the text that starts on the low half of a pair or stops
    // after its high half; such a range would split a character.
    if (a > 0 && is_low_surrogate(s[a]) && is_high_surrogate(s[a - 1])) return false;
    if (a + len < n && is_high_surrogate(s[a + len - 1]) && is_low_surrogate(s[a + len])) return false;
    size_t i = 0;
    while (i < len) {
        size_t la, lb;
        // Each read is bounded by the end of its own range, so a surrogate at the end is not
        // joined to a unit outside. The lengths are compared too, which keeps i at a character
        // start on both sides.
        if (read_fwd(s, a + len, a + i, la) != read_fwd(s, b + len, b + i, lb) || la != lb) return false;
        i += la;
    }
    return true;
}

// Reads the next character in the direction of travel: after pos going forwards, before pos going
// backwards. At the edge of the text it returns false and leaves c and len unset, so the result
// has to be tested before they are used.
template <bool BACK, typename U>
inline bool read_char(const U* s, size_t n, size_t pos, uint32_t& c, size_t& len) {
    if constexpr (BACK) {
        if (pos == 0) return false;
        c = read_bwd(s, n, pos, len);
    } else {
        if (pos >= n) return false;
        c = read_fwd(s, n, pos, len);
    }
    return true;
}

template <bool BACK>
inline void advance(size_t& pos, size_t len) {
    if constexpr (BACK)
        pos -= len;
    else
        pos += len;
}

}  // namespace

// Sizes the loop and group registers from the compiled program, which is held by pointer and must
// outlive the matcher. The entry pushed here is the floor of the backtrack stack: run takes the
// top entry as its base, so the stack must not be empty when it starts.
MatchAttempter::MatchAttempter(const Regex& re, ExecLimits limits)
    : re_(&re), limits_(limits), loops_(re.loop_count), groups_(re.group_count) {
    stack_.push_back(Bt{});
    steps_left_ = limits_.step_budget;
}

// The budget is shared by all attempts since the last reset, and an abort is sticky: until this is
// called, further attempts return nothing at once.
void MatchAttempter::reset_budget() {
    steps_left_ = limits_.step_budget;
    aborted_.reset();
}

// Charges n steps. When fewer remain, the budget drops to 0 and the abort is recorded: with 5
// left, a charge of 8 fails and the next charge of 1 fails too. An abort reason already set is
// kept.
inline bool MatchAttempter::tick(uint64_t n) {
    if (steps_left_ < n) {
        steps_left_ = 0;
        if (!aborted_) aborted_ = MatchError::StepBudgetExceeded;
        return false;
    }
    steps_left_ -= n;
    return true;
}

// The limit counts the floor entries as well. A false result means the attempt is aborted, not
// that a path failed, so callers must stop and not try another alternative.
inline bool MatchAttempter::push(const Bt& e) {
    if (stack_.size() >= limits_.max_backtrack_entries) {
        if (!aborted_) aborted_ = MatchError::BacktrackStackExhausted;
        return false;
    }
    stack_.push_back(e);
    return true;
}

template <typename U>
[[gnu::always_inline]] inline std::optional<size_t> MatchAttempter::attempt(uint32_t ip, size_t pos) {
    if (aborted_) return std::nullopt;
    auto r = run<false, U>(ip, pos);
    if (aborted_) {
        // Leave the registers as a failed attempt would: all groups empty.
        stack_.resize(1);
        for (GroupData& g : groups_) g = GroupData{};
        return std::nullopt;
    }
    return r;
}

// Stores the span, not a copy of the text, and positions count bytes. The overload below does the
// same with 16-bit units; run picks the span that belongs to its unit type.
std::optional<size_t> MatchAttempter::try_at_pos(std::span<const uint8_t> text, uint32_t ip, size_t pos) {
    text_ = text;
    return attempt<uint8_t>(ip, pos);
}

std::optional<size_t> MatchAttempter::try_at_pos(std::span<const uint16_t> text, uint32_t ip, size_t pos) {
    text16_ = text;
    return attempt<uint16_t>(ip, pos);
}

namespace {

// One single-character matcher at pos; moves pos past what it matched.
template <bool BACK, typename U>
inline bool step_one(const Insn& in, const Regex& re, const U* s, size_t n, size_t& pos) {
    uint32_t c;
    size_t len;
    // On failure each case returns before pos is changed, which repeat_one relies on to stop right
    // after the last character matched.
    switch (in.kind) {
        case InsnKind::Char:
            if (!read_char<BACK>(s, n, pos, c, len) || c != in.value) return false;
            advance<BACK>(pos, len);
            return true;
        case InsnKind::CharICase:
            if (!read_char<BACK>(s, n, pos, c, len)) return false;
            // Just the subject's character is folded here, so the program must hold its value
            // already folded. Comparing the raw character first saves the fold for text that
            // already has that form.
            if (c != in.value && UTF8CharProperties::fold(c, re.flags.unicode) != in.value) return false;
            advance<BACK>(pos, len);
            return true;
        case InsnKind::MatchAny:
            if (!read_char<BACK>(s, n, pos, c, len)) return false;
            advance<BACK>(pos, len);
            return true;
        case InsnKind::MatchAnyExceptLineTerminator:
            if (!read_char<BACK>(s, n, pos, c, len) || is_line_terminator(c)) return false;
            advance<BACK>(pos, len);
            return true;
        case InsnKind::Bracket: {
            if (!read_char<BACK>(s, n, pos, c, len)) return false;
            const BracketClass& bc = re.brackets[in.value];
            // Membership equal to the invert flag means failure. For [^a] and the character 'a'
            // both are true, so it fails; for 'b' membership is false and it succeeds.
            if (intervals_contain(bc.cps.intervals(), c) == bc.invert) return false;
            advance<BACK>(pos, len);
            return true;
        }
        // Tests a single unit without decoding. In UTF-8 the bytes of non-ASCII characters are
        // 0x80 or above and ascii_bit refuses them, so pos never stops inside a character.
        case InsnKind::AsciiBracket: {
            if constexpr (BACK) {
                if (pos == 0 || !ascii_bit(in, s[pos - 1])) return false;
                --pos;
            } else {
                if (pos >= n || !ascii_bit(in, s[pos])) return false;
                ++pos;
            }
            return true;
        }
        case InsnKind::CharSet:
            if (!read_char<BACK>(s, n, pos, c, len)) return false;
            // All four slots are compared, so a slot that a smaller set does not need must repeat
            // one of its members.
            if (c != in.cps[0] && c != in.cps[1] && c != in.cps[2] && c != in.cps[3]) return false;
            advance<BACK>(pos, len);
            return true;
        case InsnKind::ByteSet2:
        case InsnKind::ByteSet3:
        case InsnKind::ByteSet4: {
            // Derives the set size from the enum order: ByteSet3 is one past ByteSet2, giving 1 +
            // 2 = 3. The three kinds must stay consecutive, here and in the two helpers further
            // down that repeat this.
            size_t k = static_cast<size_t>(in.kind) - static_cast<size_t>(InsnKind::ByteSet2) + 2;
            uint32_t b;
            if constexpr (BACK) {
                if (pos == 0) return false;
                b = s[pos - 1];
            } else {
                if (pos >= n) return false;
                b = s[pos];
            }
            if (!in_byte_set(in.bytes, b, k)) return false;
            advance<BACK>(pos, 1);
            return true;
        }
        // What remains are byte sequences. They are stored in text order for both directions, so
        // going backwards compares the k units that end at pos. The room is tested before the
        // comparison, to keep it inside the text.
        default: {
            size_t k = byte_seq_len(in.kind);
            if constexpr (BACK) {
                if (pos < k || !seq_equal(s + pos - k, in.bytes, k)) return false;
                pos -= k;
            } else {
                if (n - pos < k || !seq_equal(s + pos, in.bytes, k)) return false;
                pos += k;
            }
            return true;
        }
    }
}

// Repeats a single-character matcher at most `limit` times from p; the number done.
// Forward loops over byte-level matchers get tight loops of their own.
template <bool BACK, typename U>
[[gnu::always_inline]] inline uint64_t repeat_one(const Insn& m, const Regex& re, const U* s, size_t n,
                                                  size_t& p, uint64_t limit) {
    uint64_t k = 0;
    if constexpr (!BACK) {
        // These matchers take one unit per repetition, so the units left also bound the count, and
        // the distance moved is the number of repetitions. The cap is applied before converting
        // the 64-bit limit to size_t.
        size_t room = n - p;
        size_t cap = limit < room ? static_cast<size_t>(limit) : room;
        switch (m.kind) {
            case InsnKind::AsciiBracket: {
                size_t q = p, end = p + cap;
                while (q < end && ascii_bit(m, s[q])) ++q;
                k = q - p;
                p = q;
                return k;
            }
            case InsnKind::ByteSeq1: {
                size_t q = p, end = p + cap;
                const U b = m.bytes[0];
                while (q < end && s[q] == b) ++q;
                k = q - p;
                p = q;
                return k;
            }
            case InsnKind::MatchAnyExceptLineTerminator:
                while (k < limit && p < n) {
                    // ASCII units are decided here without a call. Others go through step_one,
                    // which decodes them and so stops at U+2028 and U+2029 as well.
                    const uint32_t b = s[p];
                    if (b < 0x80) {
                        if (b == '\n' || b == '\r') break;
                        ++p;
                    } else if (!step_one<false>(m, re, s, n, p)) {
                        break;
                    }
                    ++k;
                }
                return k;
            default: break;
        }
    }
    while (k < limit && step_one<BACK>(m, re, s, n, p)) ++k;
    return k;
}

// Whether the instruction could succeed at position q judging by the byte at q alone
// (forward); true when it cannot tell.
template <typename U>
inline bool may_start_at(const Insn& in, const U* s, size_t n, size_t q) {
    // For a sequence the first byte is enough to rule a position out. A true result is no promise
    // of a match; the instruction itself still runs.
    if (is_byte_seq(in.kind)) return q < n && s[q] == in.bytes[0];
    switch (in.kind) {
        case InsnKind::AsciiBracket: return q < n && ascii_bit(in, s[q]);
        case InsnKind::ByteSet2:
        case InsnKind::ByteSet3:
        case InsnKind::ByteSet4: {
            size_t k = static_cast<size_t>(in.kind) - static_cast<size_t>(InsnKind::ByteSet2) + 2;
            return q < n && in_byte_set(in.bytes, s[q], k);
        }
        default: return true;
    }
}

// Whether a single-byte loop matcher (AsciiBracket, ByteSet2..4, ByteSeq1) accepts byte b;
// true for other matchers, about which nothing is known here.
inline bool byte_loop_may_hold(const Insn& m, uint8_t b) {
    switch (m.kind) {
        case InsnKind::AsciiBracket: return ascii_bit(m, b);
        case InsnKind::ByteSeq1: return m.bytes[0] == b;
        case InsnKind::ByteSet2:
        case InsnKind::ByteSet3:
        case InsnKind::ByteSet4: {
            size_t k = static_cast<size_t>(m.kind) - static_cast<size_t>(InsnKind::ByteSet2) + 2;
            return std::memchr(m.bytes, b, k) != nullptr;
        }
        default: return true;
    }
}

// The kinds that step_one can run on their own, without registers or stack entries. Byte sequences
// count too, even when they hold several bytes. The lookaround shortcut in run depends on this
// list: a kind that step_one cannot handle must not be added.
inline bool is_single_matcher(InsnKind k) {
    switch (k) {
        case InsnKind::Char:
        case InsnKind::CharICase:
        case InsnKind::MatchAny:
        case InsnKind::MatchAnyExceptLineTerminator:
        case InsnKind::Bracket:
        case InsnKind::AsciiBracket:
        case InsnKind::CharSet:
        case InsnKind::ByteSet2:
        case InsnKind::ByteSet3:
        case InsnKind::ByteSet4: return true;
        default: return is_byte_seq(k);
    }
}

}  // namespace

// Runs the body as a nested run on the same stack, above a floor entry of its own, so a failing
// body cannot backtrack into the surrounding pattern's entries. The groups in [start_group,
// end_group) are copied first, because their values must come back if the body fails, if the
// lookaround is negative, or if matching later backtracks past it.
template <bool BACK, typename U>
bool MatchAttempter::run_lookaround(uint32_t ip, size_t pos, uint16_t start_group, uint16_t end_group,
                                    bool negate) {
    GroupData small[4];
    std::vector<GroupData> big;
    size_t count = end_group > start_group ? static_cast<size_t>(end_group - start_group) : 0;
    GroupData* saved = small;
    if (!tick(count)) return false;  // copying many registers is work too
    // Up to four registers fit in the local array, which avoids a heap allocation for the common
    // small body.
    if (count > 4) {
        big.assign(groups_.begin() + start_group, groups_.begin() + end_group);
        saved = big.data();
    } else {
        for (size_t i = 0; i < count; ++i) small[i] = groups_[start_group + i];
    }
    size_t base = stack_.size();
    if (!push(Bt{})) return false;
    std::optional<size_t> r = run<BACK, U>(ip, pos);
    // Removes the body's floor entry, which run leaves on the stack both on a match and on a
    // failure.
    stack_.resize(base);
    if (aborted_) return false;
    bool matched = r.has_value();
    // A negative lookaround sets no captures, so the registers are put back even when its body
    // matched. It succeeds exactly when the body did not match.
    if (negate || !matched) {
        for (size_t i = 0; i < count; ++i) groups_[start_group + i] = saved[i];
        return negate && !matched;
    }
    // The body's own restore entries were dropped when it reached Goal. These take their place, so
    // that backtracking to a point before the lookaround also undoes the captures it made.
    for (size_t i = 0; i < count; ++i) {
        Bt e;
        e.kind = Bt::RestoreCaptureGroup;
        e.ip = static_cast<uint32_t>(start_group + i);
        e.a = saved[i].start;
        e.b = saved[i].end;
        if (!push(e)) return false;
    }
    return true;
}

// Interprets the program from ip. An instruction that succeeds sets ip and continues; one that
// fails jumps to the backtrack label, which pops entries, undoing register changes, until one
// supplies a new ip and pos. Returns the position at Goal, which for BACK is the left edge of the
// match. BACK sets the direction of travel, not the order in which instructions run.
template <bool BACK, typename U>
std::optional<size_t> MatchAttempter::run(uint32_t ip, size_t pos) {
    // The index of the floor entry that the caller has put on top of the stack.
    const size_t base = stack_.size() - 1;
    const Regex& re = *re_;
    const Insn* insns = re.insns.data();
    const U* s;
    size_t n;
    if constexpr (std::is_same_v<U, uint16_t>) {
        s = text16_.data();
        n = text16_.size();
    } else {
        s = text_.data();
        n = text_.size();
    }
    const bool multiline = re.flags.multiline;
    const bool icase = re.flags.icase;
    const bool unicode = re.flags.unicode;

    // The loop decision of a counted loop whose EnterLoop is at `eip`.
    auto run_loop = [&](uint32_t eip) -> bool {
        const Insn& e = insns[eip];
        LoopData& r = loops_[e.group];
        // Once the minimum is met, an iteration that consumed nothing is refused. For (a*)* at the
        // end of the text, the second pass would start and end at the same position and the loop
        // would never finish.
        if (r.iters > e.min && pos == r.entry) return false;
        if (r.iters >= e.max) {
            if (r.iters < e.min) return false;
            ip = e.target;
            return true;
        }
        // Iterations up to the minimum are not a choice, so no way to leave is recorded, just the
        // register to put back. For {2,3}, counts 0 and 1 pass here and count 2 reaches the choice
        // below.
        if (r.iters < e.min) {
            Bt b;
            b.kind = Bt::RestoreLoopData;
            b.ip = e.group;
            b.a = r.entry;
            b.iters = r.iters;
            if (!push(b)) return false;
            r.iters += 1;
            r.entry = pos;
            ip = eip + 1;
            return true;
        }
        if (!e.flag) {
            // The register is left as it is: the entry pushed here carries the new entry
            // position, and a resume point pushed before this decision must still find
            // the register as it was (writing it here without a save would hide an empty
            // iteration from the check above after backtracking).
            Bt b;
            b.kind = Bt::EnterNonGreedyLoop;
            b.ip = eip;
            b.a = pos;
            b.iters = r.iters;
            if (!push(b)) return false;
            ip = e.target;
            return true;
        }
        Bt resume;
        resume.kind = Bt::ResumeAt;
        resume.ip = e.target;
        resume.a = pos;
        Bt restore;
        restore.kind = Bt::RestoreLoopData;
        restore.ip = e.group;
        restore.a = r.entry;
        restore.iters = r.iters;
        // The order matters: the restore entry lies on top, so backtracking first puts the old
        // count and entry back and then resumes after the loop. Pushed the other way round, the
        // code after the loop would run with the register of the abandoned iteration.
        if (!push(resume) || !push(restore)) return false;
        r.iters += 1;
        r.entry = pos;
        ip = eip + 1;
        return true;
    };

    for (;;) {
        // Each instruction costs a step, which bounds the time of patterns that backtrack
        // exponentially.
        if (!tick()) return std::nullopt;
        const Insn& in = insns[ip];
        switch (in.kind) {
            // Drops the choices made in this run but keeps its floor entry. The captures stay in
            // groups_, as the entries that would undo them are discarded unread.
            case InsnKind::Goal: stack_.resize(base + 1); return pos;
            case InsnKind::Char:
            case InsnKind::CharICase:
                // A value that is not a Unicode scalar, such as 0xD800, matches no character.
                if (!is_scalar_value(in.value)) goto backtrack;
                [[fallthrough]];
            case InsnKind::MatchAny:
            case InsnKind::MatchAnyExceptLineTerminator:
            case InsnKind::Bracket:
            case InsnKind::AsciiBracket:
            case InsnKind::CharSet:
            case InsnKind::ByteSet2:
            case InsnKind::ByteSet3:
            case InsnKind::ByteSet4:
                if (!step_one<BACK>(in, re, s, n, pos)) goto backtrack;
                ++ip;
                continue;
            // Looks at the character before pos whatever the direction of the run, since the
            // assertion concerns the text and not the travel; EndOfLine likewise looks at the one
            // after.
            case InsnKind::StartOfLine: {
                bool ok = pos == 0;
                if (!ok && multiline) {
                    uint32_t c;
                    size_t len;
                    ok = read_char<true>(s, n, pos, c, len) && is_line_terminator(c);
                }
                if (!ok) goto backtrack;
                ++ip;
                continue;
            }
            case InsnKind::EndOfLine: {
                bool ok = pos >= n;
                if (!ok && multiline) {
                    uint32_t c;
                    size_t len;
                    ok = read_char<false>(s, n, pos, c, len) && is_line_terminator(c);
                }
                if (!ok) goto backtrack;
                ++ip;
                continue;
            }
            case InsnKind::EnterLoop: {
                // The register is saved before the reset: backtracking from a later entry
                // of this loop (a new iteration of an enclosing loop) into an earlier one
                // must find that entry's count again.
                LoopData& r = loops_[in.group];
                Bt b;
                b.kind = Bt::RestoreLoopData;
                b.ip = in.group;
                b.a = r.entry;
                b.iters = r.iters;
                if (!push(b)) return std::nullopt;
                // The entry position can keep its old value: run_loop reads it when the count is
                // above the minimum, and by then an iteration has begun and set it. Control goes
                // on to the call below, which decides on the first iteration.
                r.iters = 0;
            }
                if (!run_loop(ip)) goto backtrack;
                continue;
            case InsnKind::LoopAgain:
                // The target is the loop's EnterLoop. Calling run_loop directly passes by the
                // reset there, so the count goes on from the last iteration.
                if (!run_loop(in.target)) goto backtrack;
                continue;
            case InsnKind::Loop1CharBody: {
                // The body is the single instruction at ip + 1 and the code after the loop starts
                // at ip + 2. For a{2,4} on "aaaaa" the first repeat reaches 2 and the second 4, so
                // one stack entry holding 2 and 4 stands for all lengths still to try, in place of
                // one entry for each iteration.
                const Insn& m = insns[ip + 1];
                if ((m.kind == InsnKind::Char || m.kind == InsnKind::CharICase) && !is_scalar_value(m.value))
                    goto backtrack;
                size_t p = pos;
                uint64_t k = repeat_one<BACK>(m, re, s, n, p, in.min);
                // The repetitions ran outside the main loop, so their steps are charged here.
                if (!tick(k)) return std::nullopt;
                if (k < in.min) goto backtrack;
                size_t min_pos = p;
                k = repeat_one<BACK>(m, re, s, n, p, in.max - in.min);
                if (!tick(k)) return std::nullopt;
                size_t max_pos = p;
                ip += 2;
                // Just one length is possible, so there is nothing to come back to and no entry is
                // needed.
                if (min_pos == max_pos) {
                    pos = min_pos;
                    continue;
                }
                Bt b;
                b.kind = in.flag ? Bt::GreedyLoop1Char : Bt::NonGreedyLoop1Char;
                b.ip = ip;
                b.a = min_pos;
                b.b = max_pos;
                if (!push(b)) return std::nullopt;
                // Greedy starts from the longest run and shrinks, lazy from the shortest and
                // grows. The length tried here is not tried again: the backtrack code moves the
                // entry before it resumes.
                pos = in.flag ? max_pos : min_pos;
                continue;
            }
            case InsnKind::Jump: ip = in.target; continue;
            // The first alternative follows directly and the second is at the target. Pushing the
            // second keeps the order of preference: it is tried after all paths through the first
            // have failed.
            case InsnKind::Alt: {
                Bt b;
                b.kind = Bt::ResumeAt;
                b.ip = in.target;
                b.a = pos;
                if (!push(b)) return std::nullopt;
                ++ip;
                continue;
            }
            case InsnKind::BeginCaptureGroup: {
                GroupData& g = groups_[in.group];
                Bt b;
                b.kind = Bt::RestoreCaptureGroup;
                b.ip = in.group;
                b.a = g.start;
                b.b = g.end;
                if (!push(b)) return std::nullopt;
                // Going backwards, the right edge of a group is met first, so the opening
                // instruction writes the end and the closing one writes the start.
                if constexpr (BACK)
                    g.end = pos;
                else
                    g.start = pos;
                ++ip;
                continue;
            }
            case InsnKind::EndCaptureGroup: {
                // Saved as well, so that a path backtracked into the group's body again
                // does not see the end written by the path it left.
                GroupData& g = groups_[in.group];
                Bt b;
                b.kind = Bt::RestoreCaptureGroup;
                b.ip = in.group;
                b.a = g.start;
                b.b = g.end;
                if (!push(b)) return std::nullopt;
            }
                if constexpr (BACK)
                    groups_[in.group].start = pos;
                else
                    groups_[in.group].end = pos;
                ++ip;
                continue;
            case InsnKind::ResetCaptureGroup: {
                GroupData& g = groups_[in.group];
                Bt b;
                b.kind = Bt::RestoreCaptureGroup;
                b.ip = in.group;
                b.a = g.start;
                b.b = g.end;
                if (!push(b)) return std::nullopt;
                g = GroupData{};
                ++ip;
                continue;
            }
            case InsnKind::BackRef: {
                const GroupData& g = groups_[in.value];
                // A group that is unset or half set matches the empty string, so the reference
                // succeeds without moving. An end before the start occurs while a repeated group
                // is open again: an earlier pass left 2..3, the new one has written start 5.
                if (g.start == NONE || g.end == NONE || g.end < g.start || g.end > n) {
                    ++ip;
                    continue;
                }
                size_t len = g.end - g.start;
                // Comparing a long group is work as well: 160 units cost 10 further steps, fewer
                // than 16 cost none.
                if (!tick(len / 16)) return std::nullopt;
                if (!icase) {
                    if constexpr (BACK) {
                        // The length test must come first, as pos - len would wrap below zero. The
                        // plain memory comparison settles most cases, and same_characters is asked
                        // after it has found a difference.
                        if (pos < len || (std::memcmp(s + pos - len, s + g.start, len * sizeof(U)) != 0 &&
                                          !same_characters(s, n, pos - len, g.start, len)))
                            goto backtrack;
                        pos -= len;
                    } else {
                        if (n - pos < len || (std::memcmp(s + pos, s + g.start, len * sizeof(U)) != 0 &&
                                              !same_characters(s, n, pos, g.start, len)))
                            goto backtrack;
                        pos += len;
                    }
                    ++ip;
                    continue;
                }
                if constexpr (BACK) {
                    size_t cp = g.end;
                    while (cp > g.start) {
                        // Both sides advance by their own length, since characters that fold alike
                        // can differ in size: 'k' is one byte in UTF-8 and the Kelvin sign U+212A
                        // is three. A mismatch may leave pos partly moved, which does no harm,
                        // because backtracking sets it again.
                        size_t xl, yl;
                        uint32_t x = read_bwd(s, n, cp, xl);
                        // Keeps the walk inside the group, so cp cannot drop below its start.
                        if (xl > cp - g.start) xl = cp - g.start;
                        uint32_t y;
                        if (!read_char<true>(s, n, pos, y, yl)) goto backtrack;
                        if (x != y &&
                            UTF8CharProperties::fold(x, unicode) != UTF8CharProperties::fold(y, unicode))
                            goto backtrack;
                        cp -= xl;
                        pos -= yl;
                    }
                } else {
                    size_t cp = g.start;
                    while (cp < g.end) {
                        size_t xl, yl;
                        // The end of the group serves as the end of the text here, so no character
                        // is read beyond it.
                        uint32_t x = read_fwd(s, g.end, cp, xl);
                        uint32_t y;
                        if (!read_char<false>(s, n, pos, y, yl)) goto backtrack;
                        if (x != y &&
                            UTF8CharProperties::fold(x, unicode) != UTF8CharProperties::fold(y, unicode))
                            goto backtrack;
                        cp += xl;
                        pos += yl;
                    }
                }
                ++ip;
                continue;
            }
            case InsnKind::Lookahead:
            case InsnKind::Lookbehind: {
                // A body of one single-character matcher and no groups needs no frame.
                if (in.target == ip + 3 && in.group == in.group2 && insns[ip + 2].kind == InsnKind::Goal &&
                    is_single_matcher(insns[ip + 1].kind)) {
                    const Insn& m = insns[ip + 1];
                    // The matcher moves a copy, since a lookaround must leave pos where it was.
                    size_t q = pos;
                    bool body = (m.kind != InsnKind::Char && m.kind != InsnKind::CharICase) ||
                                is_scalar_value(m.value);
                    if (body)
                        body = in.kind == InsnKind::Lookahead ? step_one<false>(m, re, s, n, q)
                                                              : step_one<true>(m, re, s, n, q);
                    // The flag marks a negative lookaround: a positive one fails when the body did
                    // not match, a negative one when it did.
                    if (body == in.flag) goto backtrack;
                    ip = in.target;
                    continue;
                }
                // The direction comes from the kind of lookaround and not from the current run, so
                // a lookahead inside a lookbehind still reads forwards.
                bool ok = in.kind == InsnKind::Lookahead
                              ? run_lookaround<false, U>(ip + 1, pos, in.group, in.group2, in.flag)
                              : run_lookaround<true, U>(ip + 1, pos, in.group, in.group2, in.flag);
                // Tested before the result, because an aborted body also returns false and must
                // not be treated as an ordinary failure.
                if (aborted_) return std::nullopt;
                if (!ok) goto backtrack;
                ip = in.target;
                continue;
            }
            case InsnKind::WordBoundary: {
                // Beyond either end of the text counts as no word character. In "ab cd" at 2, a is
                // true and b is false, so there is a boundary; the flag reverses the test, and a
                // non-ASCII letter is not a word character here.
                bool a = pos > 0 && pos <= n && is_word_byte(s[pos - 1]);
                bool b = pos < n && is_word_byte(s[pos]);
                if ((a != b) == in.flag) goto backtrack;
                ++ip;
                continue;
            }
            case InsnKind::JustFail: goto backtrack;
            default:
                if (!step_one<BACK>(in, re, s, n, pos)) goto backtrack;
                ++ip;
                continue;
        }

    backtrack:
        // A failed push inside run_loop arrives here as an ordinary false, and this is where it
        // ends the run.
        if (aborted_) return std::nullopt;
        for (;;) {
            if (!tick()) return std::nullopt;
            // A reference into the stack, which a pop or push can invalidate, so each case takes
            // what it needs from the entry before changing the stack.
            Bt& t = stack_.back();
            switch (t.kind) {
                // The floor entry is left in place: run_lookaround removes its own, and the bottom
                // one serves the next attempt.
                case Bt::Exhausted: return std::nullopt;
                case Bt::ResumeAt:
                    ip = t.ip;
                    pos = t.a;
                    stack_.pop_back();
                    goto resumed;
                case Bt::RestoreLoopData:
                    loops_[t.ip] = LoopData{t.a, t.iters};
                    stack_.pop_back();
                    continue;
                case Bt::RestoreCaptureGroup:
                    groups_[t.ip] = GroupData{t.a, t.b};
                    stack_.pop_back();
                    continue;
                case Bt::EnterNonGreedyLoop: {
                    uint32_t eip = t.ip;
                    LoopData d{t.a, t.iters};
                    stack_.pop_back();
                    const Insn& e = insns[eip];
                    // Save the register as it is now (as it was at the lazy decision),
                    // not the pushed data: backtracking past this iteration must give
                    // earlier resume points their own loop state back.
                    Bt restore;
                    restore.kind = Bt::RestoreLoopData;
                    restore.ip = e.group;
                    restore.a = loops_[e.group].entry;
                    restore.iters = loops_[e.group].iters;
                    if (!push(restore)) return std::nullopt;
                    // Begins the iteration that the lazy decision put off, from the position and
                    // count recorded then. With 2 iterations recorded, the body now runs as the
                    // third.
                    loops_[e.group] = LoopData{d.entry, d.iters + 1};
                    ip = eip + 1;
                    pos = d.entry;
                    goto resumed;
                }
                case Bt::GreedyLoop1Char: {
                    // The shortest length has been tried as well. The entry stays on the stack
                    // while shorter lengths remain and is shrunk in place.
                    if (t.a == t.b) {
                        stack_.pop_back();
                        continue;
                    }
                    size_t len;
                    if constexpr (BACK) {
                        // A backward loop ran towards lower positions, so b lies below a, and
                        // giving a character back means stepping forwards, no further than a.
                        read_fwd(s, n, t.b, len);
                        t.b = std::min(t.a, t.b + len);
                    } else {
                        // The entry stores the instruction after the loop, so the matcher that was
                        // repeated is the one just before it.
                        const Insn& cont = insns[t.ip];
                        // Every byte a single-byte loop took is in its set: when the
                        // continuation needs a first byte outside that set, no shorter
                        // run can be followed by it.
                        if (is_byte_seq(cont.kind) && !byte_loop_may_hold(insns[t.ip - 1], cont.bytes[0])) {
                            stack_.pop_back();
                            continue;
                        }
                        // Give back characters until the continuation could start; the
                        // positions skipped would fail at its first instruction anyway.
                        do {
                            read_bwd(s, n, t.b, len);
                            t.b = t.b - len < t.a ? t.a : t.b - len;
                        } while (t.b > t.a && !may_start_at(cont, s, n, t.b));
                    }
                    ip = t.ip;
                    pos = t.b;
                    goto resumed;
                }
                case Bt::NonGreedyLoop1Char: {
                    if (t.a == t.b) {
                        stack_.pop_back();
                        continue;
                    }
                    size_t len;
                    if constexpr (BACK) {
                        // Takes one more character to the left, no further than the longest run
                        // found earlier. That run already matched, so the body is not tested
                        // again.
                        read_bwd(s, n, t.a, len);
                        t.a = t.a - len < t.b ? t.b : t.a - len;
                    } else {
                        const Insn& cont = insns[t.ip];
                        // Lengthens the run to the next place where the following instruction
                        // could start, or to its full length. For .*?x this passes over the
                        // characters that are not 'x' without a trip through the main loop for
                        // each.
                        do {
                            read_fwd(s, n, t.a, len);
                            t.a = std::min(t.b, t.a + len);
                        } while (t.a < t.b && !may_start_at(cont, s, n, t.a));
                    }
                    ip = t.ip;
                    pos = t.a;
                    goto resumed;
                }
            }
        }
    resumed:;
    }
}

// Both directions for both unit types: a lookbehind in a forward run needs the backward one, and a
// lookahead inside a lookbehind the forward one.
template std::optional<size_t> MatchAttempter::run<false, uint8_t>(uint32_t, size_t);
template std::optional<size_t> MatchAttempter::run<true, uint8_t>(uint32_t, size_t);
template std::optional<size_t> MatchAttempter::run<false, uint16_t>(uint32_t, size_t);
template std::optional<size_t> MatchAttempter::run<true, uint16_t>(uint32_t, size_t);

}  // namespace vindle::regex
