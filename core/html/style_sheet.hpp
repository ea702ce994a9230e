#pragma once
// Style sheets of text fields: the selector-to-format store and the small CSS
// reader that splits style-sheet text into rules and declarations.

#include <cstddef>
#include <optional>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#include "core/html/text_format.hpp"

namespace vindle::html {

using WStrCow = wstr::Cow<WStr, WString>;

class StyleSheet {
public:
    // A copy of the format stored under exactly this selector (case matters).
    std::optional<TextFormat> get_style(WStr selector) const;
    // Stores `format` under `selector`, replacing the format of an equal selector.
    void set_style(WString selector, TextFormat format);
    size_t size() const { return styles_.size(); }
    // Every selector, in no particular order.
    std::vector<WString> selectors() const;

private:
    std::unordered_map<WString, TextFormat, wstr::WStrHash, wstr::WStrEqual> styles_;
};

enum class CssErrorKind : uint8_t {
    InvalidSelectorList,
    SelectorListNotClosed,
    ExpectedColon,
    BlockNotClosed
};

struct CssError {
    CssErrorKind kind;
    friend bool operator==(CssError, CssError) = default;
};
std::string_view to_string(CssError e);

// Declarations of one rule in the order first seen; a repeated name keeps its place
// and takes the later value.
using CssDeclarations = std::vector<std::pair<WString, WString>>;
using CssRules = std::vector<std::pair<WString, CssDeclarations>>;

class CssStream {
public:
    explicit CssStream(WStr input) : in_(input) {}
    std::expected<CssRules, CssError> parse();

    // Skips SWF whitespace and comments; whether anything was skipped.
    bool skip_whitespace_and_comments();
    // The text up to the first unit of `stops` (or to the end); the position stays on it.
    WStr consume_until_any(std::initializer_list<uint16_t> stops);

    size_t position() const { return pos_; }
    // Rules and declarations past these limits are refused: a style sheet is tiny.
    static constexpr size_t MAX_RULES = 65536;
    static constexpr size_t MAX_DECLARATIONS = 4096;

private:
    bool at_end() const { return pos_ >= in_.len(); }
    uint16_t peek() const { return in_.unit(pos_); }

    WStr in_;
    size_t pos_ = 0;
};

// "font-size" -> "fontSize"; a name without "-" comes back borrowed.
WStrCow transform_dashes_to_camel_case(WStr name);
// "Arial, sans-serif,  mono" -> "Arial,_sans,_typewriter".
WString parse_font_list(WStr list);

}  // namespace vindle::html
