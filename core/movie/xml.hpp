#pragma once
// From raw movie text to engine text: decoding of SWF strings in the movie's
// encoding, and the unescaping of entity references in XML text by the rules of
// either script engine.

#include <cstdint>
#include <expected>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "swf/read.hpp"
#include "wstr/ops.hpp"
#include "wstr/wstr.hpp"

namespace vindle::regex {
struct Regex;
}  // namespace vindle::regex

namespace vindle::common {

// The text encoding of a movie's strings: UTF-8 from SWF version 6, Windows-1252 before.
enum class TextEncoding : uint8_t { Utf8, Windows1252 };
constexpr TextEncoding encoding_for_swf_version(uint8_t version) {
    return version >= 6 ? TextEncoding::Utf8 : TextEncoding::Windows1252;
}

// Decodes the bytes of a SWF string (no NUL) into engine text. ASCII text valid in
// the encoding comes back as a narrow view of the bytes themselves; anything else is
// an owned string. UTF-8 that is not valid is decoded again as AVM1 decodes it
// (wstr::avm1_utf8_to_str). Never fails.
wstr::WStrCow decode(std::span<const uint8_t> bytes, TextEncoding encoding);
inline wstr::WStrCow decode(swf::SwfStr s, TextEncoding encoding) { return decode(s.bytes(), encoding); }

// Debug form of a SWF string: its bytes quoted, printable ASCII as itself, \t \r \n
// \' \" \\ escaped, every other byte as \xNN.
std::string debug_string(swf::SwfStr s);

namespace xml {

// One of the two fixed entity patterns, compiled once per process by the
// regular-expression engine.
class EntityPattern {
public:
    explicit EntityPattern(std::string_view source);
    ~EntityPattern();
    EntityPattern(const EntityPattern&) = delete;
    EntityPattern& operator=(const EntityPattern&) = delete;

    std::string_view source() const { return source_; }
    // The first match at or after byte `from`: [start, end).
    std::optional<std::pair<size_t, size_t>> find_entity(std::string_view text, size_t from) const;

private:
    std::string_view source_;
    std::unique_ptr<const regex::Regex> regex_;
};

// "&[^;&]*;": a reference may not hold a second "&".
const EntityPattern& avm1_entity_regex();
// "&[^;]*;": the run may hold "&".
const EntityPattern& avm2_entity_regex();

// Resolves one matched reference ("&" to ";" inclusive) to its replacement text.
using EntityResolver = std::optional<std::string> (*)(std::string_view reference);

// Replaces every match of `pattern` in `text`: by the resolver's text, else by the
// predefined XML rules (lt, gt, amp, apos, quot, &#N; and &#xH;), else left as
// written. Fails only when `text` is not valid UTF-8.
std::expected<std::string, wstr::Utf8Error> custom_unescape_with(std::string_view text,
                                                                 const EntityPattern& pattern,
                                                                 EntityResolver resolver);

// The predefined XML entities and character references; none when not one of them.
std::optional<std::string> unescape_predefined(std::string_view reference);

// The AVM1 resolver: "&nbsp;" and numeric references with 16-bit wrap-around.
std::optional<std::string> avm1_entity(std::string_view reference);
// The AVM1 XML parser's unescaping (avm1_entity_regex with avm1_entity).
std::expected<std::string, wstr::Utf8Error> avm1_unescape(std::string_view text);
// The E4X parser's unescaping (avm2_entity_regex, predefined rules only).
std::expected<std::string, wstr::Utf8Error> avm2_unescape(std::string_view text);

}  // namespace xml
}  // namespace vindle::common
