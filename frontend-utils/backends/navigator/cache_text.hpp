/*
 * Small text helpers and size limits on which the cache's parsing and writing rest. The helpers
 * treat letters as ASCII whatever the locale, and report bad input as false or nullopt. Several
 * return views or pointers into their argument, which must therefore outlive the result. split,
 * parse_u64 and opt_field take index lines apart; first_header and header_tokens do the same for
 * HTTP headers.
 */
#pragma once
// Text helpers and limits shared by the disk cache's files (internal).

#include <algorithm>
#include <cstdint>
#include <limits>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "frontend-utils/backends/navigator/cache.hpp"

namespace vindle::frontend_utils::cache::detail {

// decode drops an index whose first line differs, so changing this text discards the indexes
// already written.
inline constexpr std::string_view INDEX_HEADER = "vindle-http-cache 1";
inline constexpr std::size_t WRITE_BUFFER = 256 * 1024;
inline constexpr uint64_t PENDING_LIMIT = 16ull << 20;
inline constexpr uint64_t SMALL_BODY = 256 * 1024;
inline constexpr std::size_t SEEN_CAPACITY = 8192;
// make_room may only give up entries that have gone unused for longer than this.
inline constexpr uint64_t EVICTION_AGE = 259200;
// Bounds on what an index file may make us hold: its size, the length of a
// line and the number of entries read from it.
inline constexpr uint64_t INDEX_MAX_BYTES = 64ull << 20;
// decode skips a longer line whole instead of cutting it short.
inline constexpr std::size_t INDEX_MAX_LINE = 64 * 1024;
inline constexpr std::size_t INDEX_MAX_ENTRIES = 1u << 20;

inline char lower_ascii(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }

inline std::string lower(std::string_view s) {
    std::string out(s);
    for (char& c : out) c = lower_ascii(c);
    return out;
}

inline bool iequals(std::string_view a, std::string_view b) {
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
               return lower_ascii(x) == lower_ascii(y);
           });
}

// Printable ASCII only: CR, LF and UTF-8 bytes fail, while an empty text passes.
inline bool is_visible(std::string_view s, bool allow_tab) {
    return std::all_of(s.begin(), s.end(), [allow_tab](char ch) {
        auto c = static_cast<unsigned char>(ch);
        return (allow_tab && c == '\t') || (c >= 0x20 && c <= 0x7E);
    });
}

inline std::string_view trim(std::string_view s) {
    auto ws = [](char c) { return c == ' ' || c == '\t'; };
    while (!s.empty() && ws(s.front())) s.remove_prefix(1);
    while (!s.empty() && ws(s.back())) s.remove_suffix(1);
    return s;
}

// An unsigned 64-bit number with an optional leading "+"; hexadecimal keys
// have at most 16 digits.
inline std::optional<uint64_t> parse_u64(std::string_view s, bool hex) {
    if (!s.empty() && s.front() == '+') s.remove_prefix(1);
    if (s.empty() || (hex && s.size() > 16)) return std::nullopt;
    uint64_t v = 0;
    uint64_t base = hex ? 16 : 10;
    for (char c : s) {
        uint64_t d;
        if (c >= '0' && c <= '9') {
            d = static_cast<uint64_t>(c - '0');
        } else if (hex && lower_ascii(c) >= 'a' && lower_ascii(c) <= 'f') {
            d = static_cast<uint64_t>(lower_ascii(c) - 'a' + 10);
        } else {
            return std::nullopt;
        }
        // Tested before multiplying, so v can't wrap: 18446744073709551615 is accepted, and the
        // same number ending in 6 is refused.
        if (v > (std::numeric_limits<uint64_t>::max() - d) / base) return std::nullopt;
        v = v * base + d;
    }
    return v;
}

// Gives one piece more than there are separators, empty ones included: "a,,b" gives three and an
// empty text gives one. Callers rely on this when they count fields.
inline std::vector<std::string_view> split(std::string_view s, char sep) {
    std::vector<std::string_view> out;
    for (;;) {
        auto at = s.find(sep);
        out.push_back(s.substr(0, at));
        if (at == std::string_view::npos) return out;
        s.remove_prefix(at + 1);
    }
}

// Collects the comma-separated parts of each header with this name, lower-cased, so callers
// compare with lower-case words. Empty parts are kept, and a comma inside quotes also splits.
inline std::vector<std::string> header_tokens(const HeaderList& headers, std::string_view name) {
    std::vector<std::string> out;
    for (const auto& [n, v] : headers) {
        if (!iequals(n, name) || !is_visible(v, true)) continue;
        for (auto piece : split(v, ',')) {
            std::string_view t = piece;
            auto ws = [](char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; };
            while (!t.empty() && ws(t.front())) t.remove_prefix(1);
            while (!t.empty() && ws(t.back())) t.remove_suffix(1);
            out.push_back(lower(t));
        }
    }
    return out;
}

inline const std::string* first_header(const HeaderList& headers, std::string_view name) {
    for (const auto& [n, v] : headers) {
        if (iequals(n, name)) return &v;
    }
    return nullptr;
}

inline bool has_header(const HeaderList& headers, std::string_view name) {
    return first_header(headers, name) != nullptr;
}

inline std::optional<uint64_t> http_date_header(const HeaderList& headers, std::string_view name) {
    const std::string* v = first_header(headers, name);
    if (v == nullptr) return std::nullopt;
    return cache::parse_http_date(*v);
}

// Days since 1970-01-01 of a proleptic Gregorian date.
inline int64_t days_from_civil(int64_t y, unsigned m, unsigned d) {
    // Years run from March here, which puts the leap day at the very end; January and February
    // belong to the year before.
    y -= m <= 2;
    const int64_t era = (y >= 0 ? y : y - 399) / 400;
    const auto yoe = static_cast<unsigned>(y - era * 400);
    const unsigned doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
    const unsigned doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
    // For 1970-01-01 era is 4 and doe 135080; 4 * 146097 + 135080 is 719468, so that date becomes
    // day 0.
    return era * 146097 + static_cast<int64_t>(doe) - 719468;
}

inline std::optional<std::string> opt_field(std::string_view s) {
    if (s == "-") return std::nullopt;
    return std::string(s);
}

// The counterpart of opt_field: only a missing value becomes a dash, and an empty string stays
// empty. The view points into s.
inline std::string_view field_or_dash(const std::optional<std::string>& s) {
    return s ? std::string_view(*s) : "-";
}

inline bool is_hex_name(std::string_view name, std::size_t digits) {
    return name.size() == digits && std::all_of(name.begin(), name.end(), [](char c) {
               return (c >= '0' && c <= '9') || (lower_ascii(c) >= 'a' && lower_ascii(c) <= 'f');
           });
}

// Stricter than parse_u64, as it allows no sign, but it sets no bound on the value; overflow is
// still for parse_u64 to catch.
inline bool is_decimal(std::string_view s) {
    return !s.empty() && std::all_of(s.begin(), s.end(), [](char c) { return c >= '0' && c <= '9'; });
}

}  // namespace vindle::frontend_utils::cache::detail
