// Loaded text and URL-encoded forms.
#include "core/avm1/globals/net/loaded_text.hpp"

#include "wstr/ops.hpp"

namespace vindle::avm1 {

namespace {

// The characters of bytes 0x80..0x9F in Windows-1252.
constexpr uint16_t LOADED_TEXT_WINDOWS_1252_HIGH[32] = {
    0x20AC, 0x0081, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, 0x02C6, 0x2030, 0x0160,
    0x2039, 0x0152, 0x008D, 0x017D, 0x008F, 0x0090, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022,
    0x2013, 0x2014, 0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x009D, 0x017E, 0x0178,
};

constexpr char32_t REPLACEMENT = 0xFFFD;

void push_utf8(std::string& out, char32_t c) {
    if (c < 0x80) {
        out.push_back(static_cast<char>(c));
    } else if (c < 0x800) {
        out.push_back(static_cast<char>(0xC0 | (c >> 6)));
        out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
    } else if (c < 0x10000) {
        out.push_back(static_cast<char>(0xE0 | (c >> 12)));
        out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
    } else {
        // Needed for characters beyond the Basic Multilingual Plane, which UTF-16 pairs and UTF-8
        // text can yield: U+1F600 becomes F0 9F 98 80.
        out.push_back(static_cast<char>(0xF0 | (c >> 18)));
        out.push_back(static_cast<char>(0x80 | ((c >> 12) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
    }
}

// Returns an owned string because join_unescaped passes a local buffer that is gone once it
// returns.
std::string avm1_utf8(std::span<const uint8_t> bytes) {
    return std::move(wstr::avm1_utf8_to_str(bytes)).into_owned();
}

std::string windows_1252(std::span<const uint8_t> bytes) {
    std::string out;
    out.reserve(bytes.size());
    for (uint8_t b : bytes) push_utf8(out, windows_1252_char(b));
    return out;
}

// UTF-16 after its byte-order mark: stops at the first 0 unit; a trailing odd
// byte is a unit whose other byte is 0; unpaired surrogates give U+FFFD.
std::string utf16(std::span<const uint8_t> bytes, bool little_endian) {
    std::vector<uint16_t> units;
    // The extra place is for the unit made from a trailing odd byte.
    units.reserve(bytes.size() / 2 + 1);
    for (size_t i = 0; i < bytes.size(); i += 2) {
        const uint16_t first = bytes[i];
        // A lone last byte 41 becomes 0x0041 in little-endian text and 0x4100 in big-endian text.
        const uint16_t second = i + 1 < bytes.size() ? bytes[i + 1] : 0;
        units.push_back(little_endian ? static_cast<uint16_t>(first | (second << 8))
                                      : static_cast<uint16_t>((first << 8) | second));
    }
    std::string out;
    out.reserve(units.size());
    for (size_t i = 0; i < units.size(); ++i) {
        const uint16_t u = units[i];
        if (u == 0) break;
        if (u >= 0xD800 && u <= 0xDBFF) {
            if (i + 1 >= units.size()) {
                push_utf8(out, REPLACEMENT);
                break;
            }
            const uint16_t next = units[i + 1];
            if (next >= 0xDC00 && next <= 0xDFFF) {
                // Each half carries ten bits above an offset of 0x10000: D83D DE00 gives 0x10000 +
                // (0x3D << 10 | 0x200) = 0x1F600. The extra step of `i` then skips the second
                // half.
                push_utf8(out, 0x10000 + ((static_cast<char32_t>(u - 0xD800) << 10) | (next - 0xDC00)));
                ++i;
                continue;
            }
            // The next unit is read again on its own (a 0 unit then ends the text).
            push_utf8(out, REPLACEMENT);
            continue;
        }
        // A pair's second half was skipped above, so a low surrogate met here has no partner.
        if (u >= 0xDC00 && u <= 0xDFFF) {
            push_utf8(out, REPLACEMENT);
            continue;
        }
        push_utf8(out, u);
    }
    return out;
}

// Returns -1 for a character that is not a hex digit; 0 can't serve as that sign because it is a
// digit's value.
int hex_digit(char32_t c) {
    if (c >= '0' && c <= '9') return static_cast<int>(c - '0');
    if (c >= 'a' && c <= 'f') return static_cast<int>(c - 'a' + 10);
    if (c >= 'A' && c <= 'F') return static_cast<int>(c - 'A' + 10);
    return -1;
}

// The characters of UTF-8 text; a malformed sequence gives U+FFFD for its
// first byte.
std::vector<char32_t> characters(std::string_view text) {
    std::vector<char32_t> out;
    out.reserve(text.size());
    size_t i = 0;
    while (i < text.size()) {
        const auto b = static_cast<uint8_t>(text[i]);
        // The sequence length comes from the lead byte; 0 marks a byte that can't start one, such
        // as a stray continuation byte.
        size_t n = b < 0x80             ? 1
                   : (b & 0xE0) == 0xC0 ? 2
                   : (b & 0xF0) == 0xE0 ? 3
                   : (b & 0xF8) == 0xF0 ? 4
                                        : 0;
        // A sequence cut off by the end of the text is given up byte by byte: a final E2 82 yields
        // two U+FFFD. This test also keeps the loop below inside the text.
        if (n == 0 || i + n > text.size()) {
            out.push_back(n == 1 ? b : REPLACEMENT);
            ++i;
            continue;
        }
        char32_t c = n == 1 ? b : n == 2 ? (b & 0x1F) : n == 3 ? (b & 0x0F) : (b & 0x07);
        bool ok = true;
        for (size_t k = 1; k < n; ++k) {
            const auto cont = static_cast<uint8_t>(text[i + k]);
            if ((cont & 0xC0) != 0x80) ok = false;
            c = (c << 6) | (cont & 0x3F);
        }
        // Only the lead byte is consumed, so E2 41 42 gives U+FFFD, 'A', 'B' and the two letters
        // are not lost.
        if (!ok) {
            out.push_back(REPLACEMENT);
            ++i;
            continue;
        }
        out.push_back(c);
        i += n;
    }
    return out;
}

std::string decode_form_part(std::span<const char32_t> chars, bool use_codepage) {
    std::vector<Unescaped> items;
    items.reserve(chars.size());
    for (size_t i = 0; i < chars.size(); ++i) {
        const char32_t c = chars[i];
        // Two more characters are required, so "%41" is an escape, while the '%' in "100%" or "%4"
        // is kept as it stands.
        if (c == '%' && i + 2 < chars.size()) {
            const int hi = hex_digit(chars[i + 1]);
            const int lo = hex_digit(chars[i + 2]);
            if (hi >= 0 && lo >= 0) {
                // Kept as a byte, not a character, because its meaning depends on its neighbours
                // and on the codepage setting; join_unescaped settles that.
                items.push_back(Unescaped::byte(static_cast<uint8_t>(hi * 16 + lo)));
                i += 2;
                continue;
            }
        }
        // Only a literal '+' becomes a space; the escape %2B stays a plus sign.
        items.push_back(Unescaped::character(c == '+' ? U' ' : c));
    }
    return join_unescaped(items, use_codepage);
}

}  // namespace

// Only 80 to 9F differ from their own code point: 0x80 gives U+20AC, 0xE9 stays U+00E9.
char32_t windows_1252_char(uint8_t b) {
    return (b >= 0x80 && b < 0xA0) ? LOADED_TEXT_WINDOWS_1252_HIGH[b - 0x80] : b;
}

// The order of the tests is the rule: a UTF-8 mark beats the codepage setting, and that setting
// beats the UTF-16 marks, so with it on FF FE reads as two ordinary characters.
wstr::Utf8Cow decode_loaded_text(std::span<const uint8_t> bytes, bool use_codepage) {
    if (bytes.size() >= 3 && bytes[0] == 0xEF && bytes[1] == 0xBB && bytes[2] == 0xBF)
        return wstr::avm1_utf8_to_str(bytes.subspan(3));
    if (use_codepage) return windows_1252(bytes);
    // Guards the two-byte mark tests below and takes care of the empty body.
    if (bytes.size() < 2) return wstr::avm1_utf8_to_str(bytes);
    if (bytes[0] == 0xFF && bytes[1] == 0xFE) return utf16(bytes.subspan(2), true);
    if (bytes[0] == 0xFE && bytes[1] == 0xFF) return utf16(bytes.subspan(2), false);
    return wstr::avm1_utf8_to_str(bytes);
}

std::string join_unescaped(std::span<const Unescaped> items, bool use_codepage) {
    std::string out;
    if (use_codepage) {
        // Each byte is a character by itself here, so %C3%A9 gives two characters, U+00C3 and
        // U+00A9.
        for (const Unescaped& i : items)
            push_utf8(out, i.kind == Unescaped::Kind::Byte ? windows_1252_char(static_cast<uint8_t>(i.value))
                                                           : i.value);
        return out;
    }
    // Escaped bytes and the UTF-8 of plain characters go into one buffer and are decoded together,
    // so that the neighbours %C3%A9 join into the single character U+00E9.
    std::string bytes;
    for (const Unescaped& i : items) {
        if (i.kind == Unescaped::Kind::Byte)
            bytes.push_back(static_cast<char>(static_cast<uint8_t>(i.value)));
        else
            push_utf8(bytes, i.value);
    }
    return avm1_utf8(std::span<const uint8_t>(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size()));
}

// Splits first and decodes after, so an escaped %26 or %3D ends up inside a name or value and
// never separates. Repeated names are all returned, in text order.
std::vector<std::pair<std::string, std::string>> parse_form(std::string_view text, bool use_codepage) {
    std::vector<std::pair<std::string, std::string>> pairs;
    const std::vector<char32_t> chars = characters(text);
    const std::span<const char32_t> all(chars);
    size_t start = 0;
    // With `<=` a last pass may start at the very end, where the piece is empty and is skipped;
    // empty text thus gives no pairs.
    while (start <= all.size()) {
        size_t end = start;
        while (end < all.size() && all[end] != '&') ++end;
        const std::span<const char32_t> piece = all.subspan(start, end - start);
        // Drops the gaps in "a=1&&b=2" and a trailing '&'.
        if (!piece.empty()) {
            // Only the first '=' separates: "a=b=c" is "a" with "b=c". A piece without one is a
            // name with an empty value, and "=x" has an empty name.
            size_t eq = 0;
            while (eq < piece.size() && piece[eq] != '=') ++eq;
            const std::span<const char32_t> name = piece.subspan(0, eq);
            const std::span<const char32_t> value =
                eq < piece.size() ? piece.subspan(eq + 1) : std::span<const char32_t>();
            pairs.emplace_back(decode_form_part(name, use_codepage), decode_form_part(value, use_codepage));
        }
        start = end + 1;
    }
    return pairs;
}

}  // namespace vindle::avm1
