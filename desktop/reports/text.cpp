/*
 * Walks UTF-8 text by characters, to count, trim and cut it without splitting one. lossy_utf8 is
 * the way in for bytes that may not be UTF-8; the functions after it expect valid text and don't
 * check it. Going forwards, trimming and cutting decode with next_char; going backwards, the code
 * steps over continuation bytes (10xxxxxx) to a character's first byte.
 */
#include "desktop/reports/text.hpp"

#include "base/utf8.hpp"

namespace vindle::reports {

bool is_white_space(uint32_t c) {
    // U+200B, the zero width space, isn't in the set, and neither is NUL, which
    // cpu::brand_from_bytes tests for itself.
    return (c >= 0x09 && c <= 0x0D) || c == 0x20 || c == 0x85 || c == 0xA0 || c == 0x1680 ||
           (c >= 0x2000 && c <= 0x200A) || c == 0x2028 || c == 0x2029 || c == 0x202F || c == 0x205F ||
           c == 0x3000;
}

std::string lossy_utf8(std::string_view bytes) {
    std::string out;
    out.reserve(bytes.size());
    size_t i = 0;
    while (i < bytes.size()) {
        const size_t bad = invalid_utf8_at(bytes.substr(i));
        if (bad == std::string_view::npos) {
            out.append(bytes.substr(i));
            break;
        }
        out.append(bytes.substr(i, bad));
        out += "\xEF\xBF\xBD";
        i += bad;
        // One replacement for the longest start of a sequence that could
        // have been well-formed (its maximal subpart), at least one byte.
        const auto c = static_cast<unsigned char>(bytes[i]);
        size_t len = 1;
        unsigned lo = 0x80, hi = 0xBF;
        if (c >= 0xC2 && c <= 0xDF) {
            len = 2;
        } else if (c >= 0xE0 && c <= 0xEF) {
            len = 3;
            // The second byte has a tighter range after some first bytes: E0 and F0 shut out
            // overlong forms, ED the surrogates and F4 values above U+10FFFF. So ED A0 80 gives
            // three replacements, while E2 82 followed by "A" gives one and keeps the "A".
            if (c == 0xE0) lo = 0xA0;
            if (c == 0xED) hi = 0x9F;
        } else if (c >= 0xF0 && c <= 0xF4) {
            len = 4;
            if (c == 0xF0) lo = 0x90;
            if (c == 0xF4) hi = 0x8F;
        }
        size_t k = 1;
        while (k < len && i + k < bytes.size()) {
            const auto d = static_cast<unsigned char>(bytes[i + k]);
            if (d < (k == 1 ? lo : 0x80u) || d > (k == 1 ? hi : 0xBFu)) break;
            ++k;
        }
        i += k;
    }
    return out;
}

uint32_t next_char(std::string_view s, size_t& i) {
    const auto c = static_cast<unsigned char>(s[i]);
    if (c < 0x80) {
        ++i;
        return c;
    }
    size_t len = (c & 0xE0) == 0xC0 ? 2 : (c & 0xF0) == 0xE0 ? 3 : 4;
    uint32_t cp = len == 2 ? (c & 0x1F) : len == 3 ? (c & 0x0F) : (c & 0x07);
    size_t k = 1;
    // The size check keeps a sequence cut short at the end of the text from being read past it.
    for (; k < len && i + k < s.size(); ++k) cp = (cp << 6) | (static_cast<unsigned char>(s[i + k]) & 0x3F);
    i += k;
    return cp;
}

size_t char_count(std::string_view s) {
    size_t n = 0;
    for (unsigned char c : s)
        if ((c & 0xC0) != 0x80) ++n;
    return n;
}

std::string_view trim_end(std::string_view s) {
    size_t end = s.size();
    while (end > 0) {
        size_t start = end - 1;
        while (start > 0 && (static_cast<unsigned char>(s[start]) & 0xC0) == 0x80) --start;
        size_t at = start;
        if (!is_white_space(next_char(s, at))) break;
        end = start;
    }
    return s.substr(0, end);
}

std::string_view trim(std::string_view s) {
    size_t i = 0;
    while (i < s.size()) {
        size_t at = i;
        if (!is_white_space(next_char(s, at))) break;
        i = at;
    }
    return trim_end(s.substr(i));
}

bool only_white_space(std::string_view s) { return trim(s).empty(); }

size_t last_chars_at(std::string_view s, size_t n) {
    size_t at = s.size();
    size_t seen = 0;
    // Ends at 0 when the text has n characters or fewer. In "aéb", which is 4 bytes, the last 2
    // characters begin at offset 1.
    while (at > 0 && seen < n) {
        --at;
        while (at > 0 && (static_cast<unsigned char>(s[at]) & 0xC0) == 0x80) --at;
        ++seen;
    }
    return at;
}

namespace reportnow {

std::string cap(std::string_view s, size_t n) {
    size_t i = 0, count = 0;
    while (i < s.size() && count < n) {
        next_char(s, i);
        ++count;
    }
    return std::string(s.substr(0, i));
}

}  // namespace reportnow
}  // namespace vindle::reports
