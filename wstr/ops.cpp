/*
 * Implements the operations on strings whose units are 8 or 16 bits wide: case mapping, searching,
 * building, comparing and UTF-8 handling. Replacement and prefix tests run on NeedleSearcher,
 * which picks a comparison by the widths of both sides. Case-insensitive comparison maps units
 * through swf_to_lowercase and so depends on the sorted tables built at compile time. The try_
 * builders return a LengthError, while their plain counterparts pass it to fatal_too_long.
 */
#include "wstr/ops.hpp"
#include "base/utf8.hpp"

#include <algorithm>
#include <array>
#include <cstring>

#include <fmt/format.h>

#include "base/expected.hpp"

namespace vindle::wstr {
inline namespace ops {

namespace {

// ---- case tables ----

struct CaseRange {
    // A row covers first, first + step and so on up to last, which is included. With first 0x100,
    // last 0x104, step 2 and delta 1, the units 0x100, 0x102 and 0x104 map to the unit after them,
    // and count_pairs counts 4 / 2 + 1 = 3.
    uint16_t first;
    uint16_t last;
    uint8_t step;
    // Signed and wider than a unit, so a mapping can go down as well as up across the whole 16-bit
    // range.
    int32_t delta;
};
#include "wstr/case_ranges.inc"

template <size_t R>
constexpr size_t count_pairs(const CaseRange (&rows)[R]) {
    size_t n = 0;
    for (const CaseRange& r : rows) n += (r.last - r.first) / r.step + 1;
    return n;
}

template <size_t N, size_t R>
constexpr std::array<CasePair, N> expand(const CaseRange (&rows)[R]) {
    std::array<CasePair, N> out{};
    size_t n = 0;
    // The counter is 32 bits wide so that a row ending at 0xFFFF still terminates; a 16-bit one
    // would wrap to 0.
    for (const CaseRange& r : rows)
        for (uint32_t u = r.first; u <= r.last; u += r.step)
            out[n++] = {static_cast<uint16_t>(u), static_cast<uint16_t>(static_cast<int32_t>(u) + r.delta)};
    return out;
}

// table_lookup does a binary search, which needs ascending keys; a duplicate key would hide one of
// its two mappings.
template <size_t N>
constexpr bool strictly_sorted(const std::array<CasePair, N>& t) {
    for (size_t i = 1; i < N; ++i)
        if (t[i - 1].from >= t[i].from) return false;
    return true;
}

// count_pairs sets the array size that expand then fills exactly, so no zero pair is left at the
// end to break the order.
constexpr auto LOWER = expand<count_pairs(LOWER_CASE_RANGES)>(LOWER_CASE_RANGES);
constexpr auto UPPER = expand<count_pairs(UPPER_CASE_RANGES)>(UPPER_CASE_RANGES);
static_assert(LOWER.size() == 739, "lower-case table has 739 pairs");
static_assert(UPPER.size() == 709, "upper-case table has 709 pairs");
static_assert(strictly_sorted(LOWER) && strictly_sorted(UPPER), "case tables are sorted without duplicates");

template <size_t N>
uint16_t table_lookup(const std::array<CasePair, N>& t, uint16_t u) {
    // Finds the first key not below u. That key may be a larger one, so it must be compared before
    // use; a unit without a mapping comes back unchanged.
    auto it =
        std::lower_bound(t.begin(), t.end(), u, [](const CasePair& p, uint16_t v) { return p.from < v; });
    if (it != t.end() && it->from == u) return it->to;
    return u;
}

// ---- needle comparison ----

template <class A, class B>
bool units_equal(const A* a, const B* b, size_t n) {
    // Compares values rather than bytes, because the two sides may have different unit widths and
    // memcmp would not line them up.
    for (size_t i = 0; i < n; ++i)
        if (a[i] != b[i]) return false;
    return true;
}

// A wide string may still hold only small units, so the width flag alone can't rule out a match
// with narrow text.
bool all_below_256(WStr s) {
    if (!s.is_wide()) return true;
    for (uint16_t u : s.units16())
        if (u >= 0x100) return false;
    return true;
}

}  // namespace

// ASCII is mapped by arithmetic, 0x41 to 0x61, and skips the table search.
uint16_t swf_to_lowercase(uint16_t u) {
    if (u < 0x80) return (u >= 0x41 && u <= 0x5A) ? u + 0x20 : u;
    return table_lookup(LOWER, u);
}

uint16_t swf_to_uppercase(uint16_t u) {
    if (u < 0x80) return (u >= 0x61 && u <= 0x7A) ? u - 0x20 : u;
    return table_lookup(UPPER, u);
}

std::span<const CasePair> lowercase_table() { return LOWER; }
std::span<const CasePair> uppercase_table() { return UPPER; }

// ---- NeedleSearcher ----

NeedleSearcher::NeedleSearcher(WStr hay, WStr needle) : hay_(hay), needle_(needle) {
    const size_t hl = hay.len(), nl = needle.len();
    if (nl == 0) {
        kind_ = Kind::Empty;
        pos_ = 0;
        // Here end_ is exclusive, unlike in the other kinds. An empty needle matches before each
        // unit and at the end, so a haystack of 3 units gives 4 matches.
        end_ = hl + 1;
        return;
    }
    if (!hay.is_wide() && !needle.is_wide()) {
        kind_ = Kind::Slice8;
    } else if (hay.is_wide() && needle.is_wide()) {
        kind_ = Kind::Slice16;
    } else if (hay.is_wide()) {
        kind_ = Kind::Mixed;
    } else if (nl <= hl && all_below_256(needle)) {
        // The length is tested first, which spares scanning a needle that can't fit.
        kind_ = Kind::Mixed;
    } else {
        // A wide needle that is too long, or has a unit of 0x100 or above, can't occur in narrow
        // text, so the search is over before it starts.
        kind_ = Kind::Slice8;
        finished_ = true;
        return;
    }
    // Must come before the subtraction below, which would wrap for a needle longer than the
    // haystack.
    if (hl < nl) {
        finished_ = true;
        return;
    }
    pos_ = 0;
    // The last possible start, inclusive: 10 units and a needle of 3 give 7.
    end_ = hl - nl;
}

bool NeedleSearcher::matches_at(size_t s) const {
    const size_t nl = needle_.len();
    switch (kind_) {
        case Kind::Slice8: return std::memcmp(hay_.units8().data() + s, needle_.units8().data(), nl) == 0;
        case Kind::Slice16:
            return std::memcmp(hay_.units16().data() + s, needle_.units16().data(), nl * 2) == 0;
        case Kind::Mixed:
            if (hay_.is_wide()) return units_equal(hay_.units16().data() + s, needle_.units8().data(), nl);
            return units_equal(hay_.units8().data() + s, needle_.units16().data(), nl);
        case Kind::Empty: return true;
    }
    return false;
}

// Tests a single position per call and reports a miss as a one-unit Reject. A match moves pos_
// past the needle, so matches don't overlap: "aa" in "aaaa" is found at 0 and 2.
SearchStep NeedleSearcher::next() {
    if (kind_ == Kind::Empty) {
        if (pos_ < end_) {
            const size_t p = pos_++;
            return {SearchStep::Kind::Match, p, p};
        }
        return {SearchStep::Kind::Done};
    }
    if (finished_ || pos_ > end_) return {SearchStep::Kind::Done};
    const size_t s = pos_;
    if (matches_at(s)) {
        pos_ = s + needle_.len();
        return {SearchStep::Kind::Match, s, pos_};
    }
    pos_ = s + 1;
    return {SearchStep::Kind::Reject, s, s + 1};
}

std::optional<MatchRange> NeedleSearcher::next_match() {
    if (kind_ == Kind::Empty) {
        if (pos_ < end_) {
            const size_t p = pos_++;
            return MatchRange{p, p};
        }
        return std::nullopt;
    }
    if (finished_) return std::nullopt;
    const size_t nl = needle_.len();
    if (kind_ == Kind::Slice8) {
        // Skip to candidates that start with the needle's first unit.
        const uint8_t* h = hay_.units8().data();
        const uint8_t first = needle_.units8()[0];
        while (pos_ <= end_) {
            // The count covers valid starts only, pos_ to end_ inclusive, so the memcmp of nl
            // units after a hit stays inside the haystack.
            const void* hit = std::memchr(h + pos_, first, end_ - pos_ + 1);
            if (!hit) {
                pos_ = end_ + 1;
                return std::nullopt;
            }
            const size_t s = static_cast<const uint8_t*>(hit) - h;
            if (std::memcmp(h + s, needle_.units8().data(), nl) == 0) {
                pos_ = s + nl;
                return MatchRange{s, s + nl};
            }
            pos_ = s + 1;
        }
        return std::nullopt;
    }
    while (pos_ <= end_) {
        const size_t s = pos_;
        if (matches_at(s)) {
            pos_ = s + nl;
            return MatchRange{s, s + nl};
        }
        pos_ = s + 1;
    }
    return std::nullopt;
}

// Walks end_ down as the next candidate start. It shares pos_ and end_ with the forward search, so
// matches taken from both ends don't overlap. From the back, "aa" in "aaaaa" is found at 3 and
// then at 1, whereas forward it is found at 0 and 2.
std::optional<MatchRange> NeedleSearcher::next_match_back() {
    if (kind_ == Kind::Empty) {
        if (pos_ < end_) {
            --end_;
            return MatchRange{end_, end_};
        }
        return std::nullopt;
    }
    const size_t nl = needle_.len();
    while (!finished_ && end_ >= pos_) {
        const size_t s = end_;
        if (matches_at(s)) {
            // No further match fits in front of one that starts below nl, and s - nl would wrap.
            if (s < nl)
                finished_ = true;
            else
                end_ = s - nl;
            return MatchRange{s, s + nl};
        }
        // Position 0 was the last candidate; end_ is unsigned and can't step below it.
        if (s == 0)
            finished_ = true;
        else
            end_ = s - 1;
    }
    return std::nullopt;
}

// ---- searching helpers ----

std::optional<std::pair<WStr, WStr>> str_rsplit_once(WStr hay, UnitSet set) {
    auto i = str_rfind(hay, set);
    if (!i) return std::nullopt;
    // The separator is one unit long and belongs to neither half.
    return std::pair{hay.slice(0, *i), hay.slice_from(*i + 1)};
}

bool starts_with(WStr hay, WStr needle) {
    NeedleSearcher s(hay, needle);
    // One step is enough, as the first call to next looks only at position 0 and the rest of the
    // text is not searched. An empty needle matches there, and one longer than the text gives
    // Done.
    const SearchStep step = s.next();
    return step.kind == SearchStep::Kind::Match && step.start == 0;
}

std::optional<WStr> strip_prefix(WStr hay, uint8_t unit) {
    if (hay.is_empty() || hay.unit(0) != unit) return std::nullopt;
    return hay.slice_from(1);
}

std::optional<WStr> strip_prefix(WStr hay, UnitSet set) {
    if (hay.is_empty() || !set.contains(hay.unit(0))) return std::nullopt;
    return hay.slice_from(1);
}

WStr str_trim_start_matches(WStr hay, UnitPredicate pred) {
    size_t i = 0;
    while (i < hay.len() && pred(hay.unit(i))) ++i;
    return hay.slice_from(i);
}

WStr str_trim_start_matches(WStr hay, UnitSet set) {
    size_t i = 0;
    while (i < hay.len() && set.contains(hay.unit(i))) ++i;
    return hay.slice_from(i);
}

WStr str_trim_matches(WStr hay, UnitPredicate pred) {
    size_t i = 0, j = hay.len();
    while (i < j && pred(hay.unit(i))) ++i;
    while (j > i && pred(hay.unit(j - 1))) --j;
    return hay.slice(i, j);
}

// ---- building ----

namespace {

// Copies the gap before each match, then the replacement, and finally the tail after the last
// match. An empty pattern inserts at every position: "ab" with "-" becomes "-a-b-". Each append
// can fail on length, and the partial result is then dropped.
template <class Searcher>
std::expected<WString, LengthError> replace_with(WStr hay, Searcher searcher, WStr with) {
    WString out;
    size_t last = 0;
    while (auto m = searcher.next_match()) {
        VINDLE_TRY_VOID(out.try_push_str(hay.slice(last, m->start)));
        VINDLE_TRY_VOID(out.try_push_str(with));
        last = m->end;
    }
    VINDLE_TRY_VOID(out.try_push_str(hay.slice_from(last)));
    return out;
}

template <class T>
T or_fatal(std::expected<T, LengthError> r) {
    // fatal_too_long must not return, since the next statement reads the value.
    if (!r) fatal_too_long(r.error().len);
    return *std::move(r);
}

}  // namespace

std::expected<WString, LengthError> try_str_replace(WStr hay, uint8_t pattern, WStr with) {
    return replace_with(hay, into_searcher(pattern, hay), with);
}
std::expected<WString, LengthError> try_str_replace(WStr hay, WStr pattern, WStr with) {
    return replace_with(hay, NeedleSearcher(hay, pattern), with);
}
WString str_replace(WStr hay, uint8_t pattern, WStr with) {
    return or_fatal(try_str_replace(hay, pattern, with));
}
WString str_replace(WStr hay, WStr pattern, WStr with) {
    return or_fatal(try_str_replace(hay, pattern, with));
}

std::expected<WString, LengthError> try_str_repeat(WStr s, uint64_t n) {
    // Handled apart because the path below always appends s once. The empty result keeps the width
    // of s.
    if (n == 0) return WString::with_capacity(0, s.is_wide());
    uint64_t total;
    // The true length doesn't fit in 64 bits here, so the error carries the largest value in its
    // place.
    if (__builtin_mul_overflow(uint64_t{s.len()}, n, &total)) return std::unexpected(LengthError{UINT64_MAX});
    if (total > MAX_LEN) return std::unexpected(LengthError{total});
    WString out = WString::with_capacity(total, s.is_wide());
    out.push_str(s);
    // Doubling: copy the filled part after itself while it fits.
    while (out.len() * 2 <= total) out.push_str(out.as_wstr());
    // Fills what is left with a prefix of the text so far: with 12 of 15 units written, the first
    // 3 are copied.
    if (out.len() < total) out.push_str(out.as_wstr().slice(0, total - out.len()));
    return out;
}
WString str_repeat(WStr s, uint64_t n) { return or_fatal(try_str_repeat(s, n)); }

namespace detail {

std::expected<WString, LengthError> join_views(std::span<const WStr> items, WStr sep) {
    // Also keeps size() - 1 below from wrapping.
    if (items.empty()) return WString();
    // The result is wide only if some unit needs it, not merely because a piece is stored wide.
    // The separator counts even when a single item means it is never written.
    bool wide = !all_below_256(sep);
    uint64_t total = uint64_t{sep.len()} * (items.size() - 1);
    for (WStr item : items) {
        total += item.len();
        if (!wide && !all_below_256(item)) wide = true;
    }
    if (total > MAX_LEN) return std::unexpected(LengthError{total});
    WString out = WString::with_capacity(total, wide);
    auto append = [&](WStr piece) {
        if (wide || !piece.is_wide()) {
            out.push_str(piece);
        } else {
            // The scan above found all units below 0x100 when the result is narrow, so the cast
            // loses nothing.
            for (uint16_t u : piece.units16()) out.push_byte(static_cast<uint8_t>(u));
        }
    };
    for (size_t i = 0; i < items.size(); ++i) {
        if (i) append(sep);
        append(items[i]);
    }
    return out;
}

}  // namespace detail

WString str_to_ascii_lowercase(WStr s) {
    WString out = WString::from_wstr(s);
    str_make_ascii_lowercase(out.as_mut());
    return out;
}

// Runs both loops without a width test, so it needs the span of the width not in use to be empty.
// Units outside A to Z, including accented letters, stay as they are.
void str_make_ascii_lowercase(WStrMut s) {
    for (uint8_t& u : s.units8()) u = (u >= 0x41 && u <= 0x5A) ? u + 0x20 : u;
    for (uint16_t& u : s.units16()) u = (u >= 0x41 && u <= 0x5A) ? u + 0x20 : u;
}

WString str_to_lowercase(WStr s) {
    // Starts narrow even for a wide s and leaves units of 0x100 and above to push.
    WString out = WString::with_capacity(s.len(), false);
    for (uint16_t u : s) out.push(swf_to_lowercase(u));
    return out;
}

// ---- comparison ----

bool str_eq(WStr a, WStr b) {
    // The same data and meta describe the same view, so the units need not be read.
    if (a.data() == b.data() && a.meta() == b.meta()) return true;
    const size_t n = a.len();
    if (n != b.len()) return false;
    // The n == 0 test keeps memcmp away from the pointers of empty strings. Wide units count as
    // two bytes each.
    if (a.is_wide() == b.is_wide())
        return n == 0 || std::memcmp(a.data(), b.data(), n * (a.is_wide() ? 2 : 1)) == 0;
    // Text of different widths is equal when the unit values are.
    if (a.is_wide()) return units_equal(a.units16().data(), b.units8().data(), n);
    return units_equal(a.units8().data(), b.units16().data(), n);
}

namespace {

// The first pair that differs after mapping decides; if there is none, the shorter string sorts
// first.
template <class A, class B, class Map>
std::strong_ordering cmp_units(const A* a, size_t an, const B* b, size_t bn, Map map) {
    const size_t n = std::min(an, bn);
    for (size_t i = 0; i < n; ++i) {
        const uint16_t x = map(a[i]), y = map(b[i]);
        if (x != y) return x <=> y;
    }
    return an <=> bn;
}

// Picks the pointer types for the four width combinations, so that cmp_units reads units of either
// width by value.
template <class Map>
std::strong_ordering cmp_mapped(WStr a, WStr b, Map map) {
    if (a.is_wide()) {
        if (b.is_wide()) return cmp_units(a.units16().data(), a.len(), b.units16().data(), b.len(), map);
        return cmp_units(a.units16().data(), a.len(), b.units8().data(), b.len(), map);
    }
    if (b.is_wide()) return cmp_units(a.units8().data(), a.len(), b.units16().data(), b.len(), map);
    return cmp_units(a.units8().data(), a.len(), b.units8().data(), b.len(), map);
}

}  // namespace

std::strong_ordering str_cmp(WStr a, WStr b) {
    if (!a.is_wide() && !b.is_wide()) {
        const size_t n = std::min(a.len(), b.len());
        // memcmp orders bytes as unsigned values, which is unit order for narrow text.
        const int c = n ? std::memcmp(a.data(), b.data(), n) : 0;
        if (c != 0) return c < 0 ? std::strong_ordering::less : std::strong_ordering::greater;
        return a.len() <=> b.len();
    }
    // Wide units must be compared by value: on a little-endian machine memcmp would see the low
    // byte first and put 0x0100 before 0x00FF.
    return cmp_mapped(a, b, [](uint16_t u) { return u; });
}

bool str_eq_ignore_case(WStr a, WStr b) {
    // The mapping is one unit to one unit, so strings of different lengths can't be equal.
    if (a.len() != b.len()) return false;
    return cmp_mapped(a, b, swf_to_lowercase) == std::strong_ordering::equal;
}

std::strong_ordering str_cmp_ignore_case(WStr a, WStr b) { return cmp_mapped(a, b, swf_to_lowercase); }

uint64_t str_hash_fnv(WStr s) {
    Fnv1a64 h;
    str_hash(s, h);
    return h.finish();
}

}  // namespace ops

// ---- utils ----

inline namespace utils {

std::string to_string(const Utf8Error& e) {
    if (e.error_len)
        return fmt::format("invalid utf-8 sequence of {} bytes from index {}", *e.error_len, e.valid_up_to);
    return fmt::format("incomplete utf-8 byte sequence from index {}", e.valid_up_to);
}

// Returns nothing for valid input, otherwise the index where the first bad sequence starts. The
// length is left out when the input merely ends too early: E2 82 gives index 0 without a length,
// while E2 82 41 gives index 0 and length 2.
std::optional<Utf8Error> validate_utf8(std::span<const uint8_t> bytes) {
    const size_t n = bytes.size();
    size_t i = ascii_prefix_len(bytes);
    while (i < n) {
        const uint8_t b = bytes[i];
        if (b < 0x80) {
            ++i;
            continue;
        }
        size_t len;
        // The narrowed bounds shut out overlong forms after E0 and F0, surrogates after ED, and
        // values above 0x10FFFF after F4.
        uint8_t lo = 0x80, hi = 0xBF;  // bounds of the second byte
        if (b >= 0xC2 && b <= 0xDF) {
            len = 2;
        } else if (b >= 0xE0 && b <= 0xEF) {
            len = 3;
            if (b == 0xE0) lo = 0xA0;
            if (b == 0xED) hi = 0x9F;
        } else if (b >= 0xF0 && b <= 0xF4) {
            len = 4;
            if (b == 0xF0) lo = 0x90;
            if (b == 0xF4) hi = 0x8F;
        } else {
            // Stray continuation bytes, C0, C1 and F5 upwards can't start a sequence.
            return Utf8Error{i, 1};
        }
        // Check the following bytes; the error length is the maximal valid prefix.
        for (size_t k = 1; k < len; ++k) {
            if (i + k >= n) return Utf8Error{i, std::nullopt};
            const uint8_t c = bytes[i + k];
            const bool ok = k == 1 ? (c >= lo && c <= hi) : (c >= 0x80 && c <= 0xBF);
            if (!ok) return Utf8Error{i, static_cast<uint8_t>(k)};
        }
        i += len;
    }
    return std::nullopt;
}

Utf8Cow avm1_utf8_to_str(std::span<const uint8_t> bytes) {
    const void* nul = bytes.empty() ? nullptr : std::memchr(bytes.data(), 0, bytes.size());
    // Valid input without a NUL is handed on as a view of the caller's bytes, which must then
    // outlive the result. Anything else is decoded leniently into a new string, up to the first
    // NUL.
    if (!nul && !validate_utf8(bytes))
        return Utf8Cow(std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()));
    const size_t end = nul ? static_cast<const uint8_t*>(nul) - bytes.data() : bytes.size();
    // Subtracting one constant per length removes the marker bits of the lead and continuation
    // bytes together. For two bytes it is 0xC0 * 64 + 0x80 = 0x3080, so C3 A9 gives 0x3169 -
    // 0x3080 = 0xE9. Longer forms rely on unsigned 32-bit wrap-around.
    static constexpr uint32_t OFFSETS[6] = {0, 0x3080, 0xE2080, 0x3C82080, 0xFA082080, 0x82082080};
    std::string out;
    size_t i = 0;
    while (i < end) {
        const uint8_t b = bytes[i];
        // Only the lead byte sets the length, and the bytes after it are not checked. A stray
        // continuation byte counts as a character of its own: A9 becomes U+00A9.
        const size_t len = b < 0xC0 ? 1 : b < 0xE0 ? 2 : b < 0xF0 ? 3 : b < 0xF8 ? 4 : b < 0xFC ? 5 : 6;
        // A sequence cut off by the end is dropped, which also keeps the reads below within
        // bounds.
        if (i + len - 1 >= end) break;
        uint32_t v = b;
        for (size_t k = 1; k < len; ++k) v = v * 64 + bytes[i + k];
        v -= OFFSETS[len - 1];
        // An overlong zero such as C0 80 ends the text just as a real NUL does.
        if (v == 0) break;
        // Keeps the output valid UTF-8. It also catches values that wrapped below zero in the
        // subtraction, as C0 01 does.
        if ((v >= 0xD800 && v <= 0xDFFF) || v >= 0x110000) v = 0xFFFD;
        append_utf8(out, v);
        i += len;
    }
    return Utf8Cow(std::move(out));
}

}  // namespace utils
}  // namespace vindle::wstr
