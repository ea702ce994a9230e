#pragma once
// Operations on engine strings: searching with patterns, splitting, trimming,
// replacing, joining, repeating, ordering and equality with and without case,
// the player's own case mapping, hashing, and AVM1's decoding of byte strings.
//
// Every operation works on either width and on mixed widths, always by unit
// value: an 8-bit unit and a 16-bit unit of the same value are the same character.
//
// Patterns (anything `into_searcher(pattern, haystack)` accepts):
//   uint8_t        one unit; a 16-bit unit matches only when below 256 and equal
//   UnitSet        any unit equal to one of a set of 8-bit units
//   UnitPredicate  any unit for which the function holds (e.g. swf_is_whitespace)
//   WStr           an occurrence of the needle's units
// A searcher yields SearchStep values with `next()`; `next_match()` and
// `next_match_back()` skip to the next match from the front or the back. The two
// ends move towards each other, so one searcher never reports a unit twice.

#include <compare>
#include <cstdint>
#include <expected>
#include <functional>
#include <optional>
#include <span>
#include <string_view>
#include <utility>
#include <vector>

#include "wstr/wstr.hpp"

namespace vindle::wstr {
inline namespace ops {

// ---- units ----

// Tab, line feed, carriage return and space; nothing else (not 0x0B, 0x0C or 0xA0).
constexpr bool swf_is_whitespace(uint16_t u) { return u == 0x09 || u == 0x0A || u == 0x0D || u == 0x20; }
uint16_t swf_to_lowercase(uint16_t u);
uint16_t swf_to_uppercase(uint16_t u);

struct CasePair {
    uint16_t from;
    uint16_t to;
};
// The full tables, sorted by `from` (739 and 709 pairs).
std::span<const CasePair> lowercase_table();
std::span<const CasePair> uppercase_table();

// ---- patterns and searchers ----

struct UnitSet {
    std::string_view units;  // 8-bit units
    constexpr UnitSet(std::string_view u) : units(u) {}
    constexpr bool contains(uint16_t u) const {
        if (u >= 0x100) return false;
        for (char c : units)
            if (static_cast<uint8_t>(c) == u) return true;
        return false;
    }
};
using UnitPredicate = bool (*)(uint16_t);

struct SearchStep {
    enum class Kind : uint8_t { Match, Reject, Done };
    Kind kind;
    size_t start = 0;
    size_t end = 0;
};
struct MatchRange {
    size_t start;
    size_t end;
    friend bool operator==(const MatchRange&, const MatchRange&) = default;
};

// Searcher for single-unit patterns.
template <class Matches>
class UnitSearcher {
public:
    UnitSearcher(WStr hay, Matches m) : hay_(hay), m_(m), pos_(0), end_(hay.len()) {}
    SearchStep next() {
        if (pos_ >= end_) return {SearchStep::Kind::Done};
        const size_t i = pos_++;
        return {m_(hay_.unit(i)) ? SearchStep::Kind::Match : SearchStep::Kind::Reject, i, i + 1};
    }
    std::optional<MatchRange> next_match() {
        while (pos_ < end_) {
            const size_t i = pos_++;
            if (m_(hay_.unit(i))) return MatchRange{i, i + 1};
        }
        return std::nullopt;
    }
    std::optional<MatchRange> next_match_back() {
        while (pos_ < end_) {
            const size_t i = --end_;
            if (m_(hay_.unit(i))) return MatchRange{i, i + 1};
        }
        return std::nullopt;
    }
    WStr haystack() const { return hay_; }

private:
    WStr hay_;
    Matches m_;
    size_t pos_;
    size_t end_;
};

struct UnitEq {
    uint8_t unit;
    bool operator()(uint16_t u) const { return u == unit; }
};
struct UnitInSet {
    UnitSet set;
    bool operator()(uint16_t u) const { return set.contains(u); }
};
struct UnitWhere {
    UnitPredicate pred;
    bool operator()(uint16_t u) const { return pred(u); }
};

// Searcher for a `WStr` needle. Its kind is chosen from the widths:
//   Slice8   needle and haystack narrow (byte-block comparison)
//   Slice16  needle and haystack wide
//   Mixed    widths differ and a match is possible (unit-by-unit comparison)
//   Empty    empty needle: matches at every index 0..=len, no rejects
// A wide needle holding a unit of 256 or more, or longer than a narrow haystack,
// gives a Slice8 searcher that is already finished.
class NeedleSearcher {
public:
    enum class Kind : uint8_t { Slice8, Slice16, Mixed, Empty };
    NeedleSearcher(WStr hay, WStr needle);
    Kind kind() const { return kind_; }
    SearchStep next();
    std::optional<MatchRange> next_match();
    std::optional<MatchRange> next_match_back();
    WStr haystack() const { return hay_; }

private:
    bool matches_at(size_t s) const;

    WStr hay_;
    WStr needle_;
    Kind kind_;
    bool finished_ = false;
    size_t pos_ = 0;  // next candidate start
    size_t end_ = 0;  // last candidate start (Empty: one past the last index)
};

inline UnitSearcher<UnitEq> into_searcher(uint8_t unit, WStr hay) { return {hay, UnitEq{unit}}; }
inline UnitSearcher<UnitInSet> into_searcher(UnitSet set, WStr hay) { return {hay, UnitInSet{set}}; }
inline UnitSearcher<UnitWhere> into_searcher(UnitPredicate pred, WStr hay) { return {hay, UnitWhere{pred}}; }
inline NeedleSearcher into_searcher(WStr needle, WStr hay) { return {hay, needle}; }

template <class P>
concept Pattern = requires(P p, WStr h) { into_searcher(p, h).next_match(); };

// ---- searching ----

template <Pattern P>
std::optional<size_t> str_find(WStr hay, P pattern) {
    auto s = into_searcher(pattern, hay);
    if (auto m = s.next_match()) return m->start;
    return std::nullopt;
}
template <Pattern P>
std::optional<size_t> str_rfind(WStr hay, P pattern) {
    auto s = into_searcher(pattern, hay);
    if (auto m = s.next_match_back()) return m->start;
    return std::nullopt;
}
// The parts before and after the last matching unit (the unit in neither).
std::optional<std::pair<WStr, WStr>> str_rsplit_once(WStr hay, UnitSet set);
bool starts_with(WStr hay, WStr needle);
// The view after one leading matching unit.
std::optional<WStr> strip_prefix(WStr hay, uint8_t unit);
std::optional<WStr> strip_prefix(WStr hay, UnitSet set);
WStr str_trim_start_matches(WStr hay, UnitPredicate pred);
WStr str_trim_start_matches(WStr hay, UnitSet set);
WStr str_trim_matches(WStr hay, UnitPredicate pred);

// The views between successive matches, then the rest after the last match.
template <Pattern P>
class Split {
public:
    Split(WStr hay, P pattern) : hay_(hay), searcher_(into_searcher(pattern, hay)) {}
    std::optional<WStr> next() {
        if (finished_) return std::nullopt;
        if (auto m = searcher_.next_match()) {
            WStr piece = hay_.slice(start_, m->start);
            start_ = m->end;
            return piece;
        }
        finished_ = true;
        return hay_.slice_from(start_);
    }
    std::vector<WStr> collect() {
        std::vector<WStr> out;
        while (auto p = next()) out.push_back(*p);
        return out;
    }

private:
    WStr hay_;
    decltype(into_searcher(std::declval<P>(), std::declval<WStr>())) searcher_;
    size_t start_ = 0;
    bool finished_ = false;
};
template <Pattern P>
Split<P> str_split(WStr hay, P pattern) {
    return Split<P>(hay, pattern);
}

// ---- building ----

// Every non-overlapping match replaced by `with`; an empty needle inserts `with`
// before every unit and at the end. A wide haystack always gives a wide result.
std::expected<WString, LengthError> try_str_replace(WStr hay, uint8_t pattern, WStr with);
std::expected<WString, LengthError> try_str_replace(WStr hay, WStr pattern, WStr with);
WString str_replace(WStr hay, uint8_t pattern, WStr with);
WString str_replace(WStr hay, WStr pattern, WStr with);

// `s` repeated `n` times, same width (copied by doubling).
std::expected<WString, LengthError> try_str_repeat(WStr s, uint64_t n);
WString str_repeat(WStr s, uint64_t n);

namespace detail {
std::expected<WString, LengthError> join_views(std::span<const WStr> items, WStr sep);
}
// Items joined by `sep`; narrow when every unit of the separator and items is below 256.
// Items are anything that converts to WStr (WStr, WString, script strings).
template <class Range>
std::expected<WString, LengthError> try_str_join(const Range& items, WStr sep) {
    std::vector<WStr> views;
    for (const auto& item : items) views.push_back(static_cast<WStr>(item));
    return detail::join_views(views, sep);
}
template <class Range>
WString str_join(const Range& items, WStr sep) {
    auto r = try_str_join(items, sep);
    if (!r) fatal_too_long(r.error().len);
    return *std::move(r);
}

// A copy with 0x41..0x5A raised by 0x20, same width.
WString str_to_ascii_lowercase(WStr s);
// The same change in place.
void str_make_ascii_lowercase(WStrMut s);
// swf_to_lowercase applied to every unit; starts narrow, widened only if needed.
WString str_to_lowercase(WStr s);

// ---- comparison and hashing ----

bool str_eq(WStr a, WStr b);
std::strong_ordering str_cmp(WStr a, WStr b);
bool str_eq_ignore_case(WStr a, WStr b);
std::strong_ordering str_cmp_ignore_case(WStr a, WStr b);

// 64-bit FNV-1a.
struct Fnv1a64 {
    uint64_t state = 0xcbf29ce484222325ull;
    void write_u8(uint8_t b) {
        state ^= b;
        state *= 0x100000001b3ull;
    }
    void write(std::span<const uint8_t> bytes) {
        for (uint8_t b : bytes) write_u8(b);
    }
    uint64_t finish() const { return state; }
};

// Feeds the length (32-bit little-endian, without the wide flag) and then each unit:
// below 256 as one byte, else two bytes little-endian. Both widths of a text hash alike.
template <class H>
void str_hash(WStr s, H& h) {
    const uint32_t len = static_cast<uint32_t>(s.len());
    h.write_u8(static_cast<uint8_t>(len));
    h.write_u8(static_cast<uint8_t>(len >> 8));
    h.write_u8(static_cast<uint8_t>(len >> 16));
    h.write_u8(static_cast<uint8_t>(len >> 24));
    if (!s.is_wide()) {
        h.write(s.units8());
        return;
    }
    for (uint16_t u : s.units16()) {
        h.write_u8(static_cast<uint8_t>(u));
        if (u >= 0x100) h.write_u8(static_cast<uint8_t>(u >> 8));
    }
}
uint64_t str_hash_fnv(WStr s);

inline bool operator==(WStr a, WStr b) { return str_eq(a, b); }
inline std::strong_ordering operator<=>(WStr a, WStr b) { return str_cmp(a, b); }
inline bool operator==(const WString& a, const WString& b) { return str_eq(a, b); }
inline std::strong_ordering operator<=>(const WString& a, const WString& b) { return str_cmp(a, b); }
inline bool operator==(const WString& a, WStr b) { return str_eq(a, b); }
inline std::strong_ordering operator<=>(const WString& a, WStr b) { return str_cmp(a, b); }

// Transparent hash and equality for unordered containers keyed by engine strings.
struct WStrHash {
    using is_transparent = void;
    size_t operator()(WStr s) const { return static_cast<size_t>(str_hash_fnv(s)); }
};
struct WStrEqual {
    using is_transparent = void;
    bool operator()(WStr a, WStr b) const { return str_eq(a, b); }
};

}  // namespace ops

inline namespace utils {

// Where a byte string stops being valid UTF-8: the length of its valid prefix and,
// for a bad sequence, its length (none when the input ends inside a sequence).
struct Utf8Error {
    size_t valid_up_to;
    std::optional<uint8_t> error_len;
    friend bool operator==(const Utf8Error&, const Utf8Error&) = default;
};
std::string to_string(const Utf8Error& e);
std::optional<Utf8Error> validate_utf8(std::span<const uint8_t> bytes);
inline std::optional<Utf8Error> validate_utf8(std::string_view text) {
    return validate_utf8(
        std::span<const uint8_t>(reinterpret_cast<const uint8_t*>(text.data()), text.size()));
}

// AVM1's reading of UTF-8: valid UTF-8 without NUL is taken as it is; otherwise the
// bytes before the first NUL are decoded leniently (see ops.cpp), never failing.
Utf8Cow avm1_utf8_to_str(std::span<const uint8_t> bytes);

}  // namespace utils
}  // namespace vindle::wstr

template <>
struct std::hash<vindle::wstr::WStr> {
    size_t operator()(vindle::wstr::WStr s) const {
        return static_cast<size_t>(vindle::wstr::str_hash_fnv(s));
    }
};
template <>
struct std::hash<vindle::wstr::WString> {
    size_t operator()(const vindle::wstr::WString& s) const {
        return static_cast<size_t>(vindle::wstr::str_hash_fnv(s));
    }
};
