/*
 * Turns pattern and flag strings into a Regex, or into short text that a test can compare. compile
 * and compile_error share the path through flags_of and Regex::from_utf8, but the first throws on
 * a bad pattern while the second hands back the message. first_range runs a single search on a
 * compiled Regex, and no state is kept between calls.
 */
#pragma once
// Helpers shared by the regex tests.

#include <span>
#include <string>
#include <string_view>

#include "regex/regex.hpp"

namespace vindle::regex::test {

inline std::u16string utf16(std::string_view utf8) {
    std::u16string out;
    const auto* s = reinterpret_cast<const unsigned char*>(utf8.data());
    size_t n = utf8.size();
    for (size_t i = 0; i < n;) {
        uint32_t b = s[i];
        // The lead byte alone decides the length, so the input has to be well-formed UTF-8.
        size_t len = b < 0x80 ? 1 : b >= 0xF0 ? 4 : b >= 0xE0 ? 3 : 2;
        uint32_t c = len == 1 ? b : b & (len == 2 ? 0x1F : len == 3 ? 0x0F : 0x07);
        for (size_t k = 1; k < len && i + k < n; ++k) c = (c << 6) | (s[i + k] & 0x3F);
        i += len;
        if (c >= 0x10000) {
            // U+1F600 less 0x10000 is 0xF600; its upper bits give 0xD83D and its low ten bits
            // 0xDE00.
            out += static_cast<char16_t>(0xD800 + ((c - 0x10000) >> 10));
            out += static_cast<char16_t>(0xDC00 + ((c - 0x10000) & 0x3FF));
        } else {
            out += static_cast<char16_t>(c);
        }
    }
    return out;
}

// A UTF-16 string's units as the engine reads them.
inline std::span<const uint16_t> units_of(std::u16string_view s) {
    // The span only views the characters, so the string must outlive it.
    return {reinterpret_cast<const uint16_t*>(s.data()), s.size()};
}

inline Flags flags_of(std::string_view letters) {
    Flags f;
    // Letters not listed here, such as g, change nothing.
    for (char c : letters) {
        if (c == 'i') f.icase = true;
        if (c == 'm') f.multiline = true;
        if (c == 's') f.dot_all = true;
        if (c == 'x') f.extended = true;
        if (c == 'u') f.unicode = true;
        if (c == 'v') f.unicode_sets = true;
        if (c == 'n') f.no_opt = true;
    }
    return f;
}

inline Regex compile(std::string_view pattern, std::string_view flags = "") {
    auto re = Regex::from_utf8(pattern, flags_of(flags));
    if (!re) throw std::runtime_error("compile failed: " + re.error().text);
    return std::move(*re);
}

inline std::string compile_error(std::string_view pattern, std::string_view flags = "") {
    auto re = Regex::from_utf8(pattern, flags_of(flags));
    return re ? std::string("<compiled>") : re.error().text;
}

// The first match over a UTF-8 subject as "start..end" byte offsets, or "none".
inline std::string first_range(const Regex& re, std::string_view text, size_t start = 0) {
    Matches m(re, text, start);
    auto r = m.next();
    if (!r) return "error";
    if (!*r) return "none";
    return std::to_string((*r)->range.start) + ".." + std::to_string((*r)->range.end);
}

inline bool matches(std::string_view pattern, std::string_view flags, std::string_view text) {
    return first_range(compile(pattern, flags), text) != "none";
}

}  // namespace vindle::regex::test
