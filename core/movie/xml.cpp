/*
 * Decodes SWF string bytes into narrow or wide strings and replaces XML references the way each
 * ActionScript engine does. Both unescape functions run custom_unescape_with, which walks the
 * matches of an EntityPattern from left to right, asks the engine's resolver first and
 * unescape_predefined second, and copies a reference unchanged when neither knows it. The engines
 * differ only in their pattern and in the resolver, which AVM2 does without.
 */
#include "core/movie/xml.hpp"

#include "base/fatal.hpp"
#include "base/utf8.hpp"
#include "regex/regex.hpp"

#include <cstring>

#include <fmt/format.h>

namespace vindle::common {

namespace {

// The units of bytes 0x80..0x9F in Windows-1252 (the web's decoding, which gives
// the five undefined bytes the C1 controls of the same value).
constexpr uint16_t WINDOWS_1252_HIGH[32] = {
    0x20AC, 0x0081, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, 0x02C6, 0x2030, 0x0160,
    0x2039, 0x0152, 0x008D, 0x017D, 0x008F, 0x0090, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022,
    0x2013, 0x2014, 0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x009D, 0x017E, 0x0178,
};

inline uint16_t windows_1252_unit(uint8_t b) {
    // 0x80 becomes 0x20AC through the table, while 0xE9 lies outside its range and stays 0xE9.
    return (b >= 0x80 && b < 0xA0) ? WINDOWS_1252_HIGH[b - 0x80] : b;
}

std::span<const uint8_t> as_bytes(std::string_view s) {
    return {reinterpret_cast<const uint8_t*>(s.data()), s.size()};
}

wstr::WString from_utf8_text(std::string_view text) {
    // from_utf8_inner takes the leading ASCII run and the rest as two parts, so the text is split
    // at the first other byte.
    const size_t a = wstr::ascii_prefix_len(text);
    return wstr::WString::from_utf8_inner(text.substr(0, a), text.substr(a));
}

void put_utf8(std::string& out, uint32_t c) { append_utf8(out, c); }

}  // namespace

wstr::WStrCow decode(std::span<const uint8_t> bytes, TextEncoding encoding) {
    const size_t ascii = wstr::ascii_prefix_len(bytes);
    // Pure ASCII reads the same in both encodings, so the result borrows `bytes`, which must then
    // outlive it. Empty input ends here too.
    if (ascii == bytes.size()) return wstr::WStrCow(wstr::WStr::from_units(bytes));

    if (encoding == TextEncoding::Utf8) {
        if (!wstr::validate_utf8(bytes))
            return wstr::WStrCow(
                wstr::WString::from_utf8_bytes_inner(bytes.first(ascii), bytes.subspan(ascii)));
        // Not valid UTF-8: read it the way AVM1 reads byte strings.
        const wstr::Utf8Cow text = wstr::avm1_utf8_to_str(bytes);
        return wstr::WStrCow(from_utf8_text(text.view()));
    }

    // Windows-1252: Latin-1 except 0x80..0x9F; wide only when one of those maps above 0xFF.
    bool wide = false;
    // The width is settled before the string is made: 0xE9 keeps it narrow, 0x80 makes it wide.
    // The ASCII prefix cannot change that, so the scan starts after it.
    for (size_t i = ascii; i < bytes.size() && !wide; ++i) wide = windows_1252_unit(bytes[i]) > 0xFF;
    wstr::WString out = wstr::WString::with_capacity(bytes.size(), wide);
    out.push_str(wstr::WStr::from_units(bytes.first(ascii)));
    for (size_t i = ascii; i < bytes.size(); ++i) out.push(windows_1252_unit(bytes[i]));
    return wstr::WStrCow(std::move(out));
}

std::string debug_string(swf::SwfStr s) {
    std::string out = "\"";
    for (uint8_t b : s.bytes()) {
        switch (b) {
            case '\t': out += "\\t"; break;
            case '\r': out += "\\r"; break;
            case '\n': out += "\\n"; break;
            case '\'': out += "\\'"; break;
            case '"': out += "\\\""; break;
            case '\\': out += "\\\\"; break;
            default:
                // Escaping goes byte by byte, so a two-byte UTF-8 character comes out as two
                // escapes, such as \xc3\xa9.
                if (b >= 0x20 && b < 0x7F)
                    out.push_back(static_cast<char>(b));
                else
                    fmt::format_to(std::back_inserter(out), "\\x{:02x}", b);
        }
    }
    out.push_back('"');
    return out;
}

namespace xml {

EntityPattern::EntityPattern(std::string_view source) : source_(source) {
    auto compiled = regex::Regex::from_utf8(source, regex::Flags{});
    if (!compiled) vindle::fatal("the entity pattern does not compile");
    regex_ = std::make_unique<const regex::Regex>(std::move(*compiled));
}

// Defined where regex::Regex is a complete type, which the unique_ptr needs to delete it.
EntityPattern::~EntityPattern() = default;

std::optional<std::pair<size_t, size_t>> EntityPattern::find_entity(std::string_view text,
                                                                    size_t from) const {
    // `from` equal to the size is allowed: the unescape loop passes it after a reference that ends
    // the text.
    if (from > text.size()) return std::nullopt;
    regex::Matches matches(*regex_, text, from);
    auto found = matches.next();
    // Neither pattern can run long: "&" then a run of other bytes then ";".
    if (!found || !*found) return std::nullopt;
    return std::pair{(*found)->range.start, (*found)->range.end};
}

// The pattern is compiled on the first call and then shared; C++ runs the initialisation of a
// local static once, even with several threads.
const EntityPattern& avm1_entity_regex() {
    // A reference may not hold a second "&".
    static const EntityPattern pattern("&[^;&]*;");
    return pattern;
}

const EntityPattern& avm2_entity_regex() {
    // This one takes in a second "&": in "&a&lt;" the whole text is one match, which
    // unescape_predefined refuses, so the "&lt;" inside stays as written.
    static const EntityPattern pattern("&[^;]*;");
    return pattern;
}

// Knows the five named XML entities and numeric references; nullopt tells the caller to keep the
// text. Case matters for the prefix: "&#X41;" fails because "X" is not a decimal digit.
std::optional<std::string> unescape_predefined(std::string_view ref) {
    if (ref.size() < 3 || ref.front() != '&' || ref.back() != ';') return std::nullopt;
    const std::string_view name = ref.substr(1, ref.size() - 2);
    if (name.find('&') != std::string_view::npos) return std::nullopt;
    if (name == "lt") return "<";
    if (name == "gt") return ">";
    if (name == "amp") return "&";
    if (name == "apos") return "'";
    if (name == "quot") return "\"";
    if (name.size() < 2 || name[0] != '#') return std::nullopt;
    // The size check above leaves at least one character here, so digits[0] can be read.
    std::string_view digits = name.substr(1);
    uint32_t radix = 10;
    if (digits[0] == 'x') {
        radix = 16;
        digits.remove_prefix(1);
    }
    // Reached by "&#x;", which has nothing left after its prefix.
    if (digits.empty()) return std::nullopt;
    uint32_t value = 0;
    for (char c : digits) {
        uint32_t d;
        if (c >= '0' && c <= '9')
            d = c - '0';
        else if (radix == 16 && c >= 'a' && c <= 'f')
            d = c - 'a' + 10;
        else if (radix == 16 && c >= 'A' && c <= 'F')
            d = c - 'A' + 10;
        else
            return std::nullopt;
        value = value * radix + d;
        // Checked after each digit, so `value` is below 0x110000 before the next step and 32 bits
        // cannot overflow, however many digits follow.
        if (value >= 0x110000) return std::nullopt;
    }
    if (value == 0 || (value >= 0xD800 && value <= 0xDFFF)) return std::nullopt;
    std::string out;
    put_utf8(out, value);
    return out;
}

// nullopt passes the reference on to unescape_predefined, while an empty string replaces it with
// nothing, as for "&#0;".
std::optional<std::string> avm1_entity(std::string_view ref) {
    if (ref == "&nbsp;") return "\xC2\xA0";
    if (ref.size() < 4 || ref.substr(0, 2) != "&#" || ref.back() != ';') return std::nullopt;
    // Sizes below 4 were turned away, so `body` has at least one character. It can become empty
    // after the prefix or the sign, hence the later checks.
    std::string_view body = ref.substr(2, ref.size() - 3);
    uint32_t radix = 10;
    if (body[0] == 'x' || body[0] == 'X') {
        radix = 16;
        body.remove_prefix(1);
    }
    bool neg = false;
    if (!body.empty() && body[0] == '-') {
        neg = true;
        body.remove_prefix(1);
    }
    if (body.empty()) return std::nullopt;
    uint16_t value = 0;
    for (char c : body) {
        uint32_t d;
        if (c >= '0' && c <= '9')
            d = c - '0';
        else if (radix == 16 && c >= 'a' && c <= 'f')
            d = c - 'a' + 10;
        else if (radix == 16 && c >= 'A' && c <= 'F')
            d = c - 'A' + 10;
        else
            return std::nullopt;
        // Keeping the low 16 bits at each digit gives the whole number modulo 65536, for any count
        // of digits: 65601 ends as 65, "A".
        value = static_cast<uint16_t>(value * radix + d);
    }
    // The sign is applied after the wrap, again in 16 bits: 65471 becomes 65.
    if (neg) value = static_cast<uint16_t>(0u - value);
    if (value == 0) return std::string();
    if (value >= 0xD800 && value <= 0xDFFF) return std::nullopt;
    std::string out;
    put_utf8(out, value);
    return out;
}

std::expected<std::string, wstr::Utf8Error> custom_unescape_with(std::string_view text,
                                                                 const EntityPattern& pattern,
                                                                 EntityResolver resolver) {
    // Validation comes first, so one bad byte means no text at all. After it, cuts at "&" and ";"
    // cannot split a character, since both are ASCII.
    if (auto err = wstr::validate_utf8(as_bytes(text))) return std::unexpected(*err);
    std::string out;
    out.reserve(text.size());
    size_t last = 0;
    // A match has at least two bytes, "&;", so `last` moves forward each time and the loop ends.
    while (auto m = pattern.find_entity(text, last)) {
        auto [start, end] = *m;
        out.append(text.substr(last, start - last));
        const std::string_view ref = text.substr(start, end - start);
        std::optional<std::string> replacement = resolver ? resolver(ref) : std::nullopt;
        if (!replacement) replacement = unescape_predefined(ref);
        if (replacement)
            out.append(*replacement);
        else
            out.append(ref);
        // The search goes on after the reference in the input, so a replacement is not read again:
        // "&amp;lt;" gives "&lt;", not "<".
        last = end;
    }
    out.append(text.substr(last));
    return out;
}

std::expected<std::string, wstr::Utf8Error> avm1_unescape(std::string_view text) {
    return custom_unescape_with(text, avm1_entity_regex(), avm1_entity);
}

std::expected<std::string, wstr::Utf8Error> avm2_unescape(std::string_view text) {
    // With no resolver, "&nbsp;" stays as written here, while AVM1 turns it into a no-break space.
    return custom_unescape_with(text, avm2_entity_regex(), nullptr);
}

}  // namespace xml
}  // namespace vindle::common
