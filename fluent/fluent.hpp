// Fluent message resources: the subset the program's texts use.
//
// A resource holds comments and messages; a message has a value and/or
// attributes; a pattern is text (one line or an indented block of several)
// with placeables of variables ({ $name }), string literals ({ "text" }) and
// references to other messages ({ other } or { other.attr }). Terms, select
// expressions, function calls and number literals are refused when reading,
// and so is anything the reader cannot place (junk is an error, not skipped):
// the resources are fixed at build time and must be right.
//
// Formatting follows the reference JavaScript bundle for this subset, except
// that string literals and message references are never wrapped in
// directional isolation marks (only variables are).
#pragma once

#include <cstddef>
#include <cstdint>
#include <expected>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

namespace vindle::fluent {

// Isolation marks put around a formatted variable.
inline constexpr std::string_view FSI = "\u2068";
inline constexpr std::string_view PDI = "\u2069";

struct ParseError {
    std::size_t line = 0;  // 1-based line where the fault was met
    std::string message;
    std::string to_string() const;
};

struct Element {
    enum class Kind : std::uint8_t { Text, Variable, StringLiteral, MessageReference };
    Kind kind = Kind::Text;
    std::string text;       // text, variable name, literal value or message id
    std::string attribute;  // MessageReference only: attribute name, or empty
};

using Pattern = std::vector<Element>;

struct Message {
    std::string id;
    bool has_value = false;
    Pattern value;
    std::vector<std::pair<std::string, Pattern>> attributes;

    const Pattern* attribute(std::string_view name) const;
};

struct Resource {
    std::vector<Message> messages;

    // Reads a whole resource; any fault fails the whole resource.
    static std::expected<Resource, ParseError> parse(std::string_view source);
};

// Arguments of a formatting call: names (without "$") and their values,
// already written as text by the caller.
using Args = std::vector<std::pair<std::string, std::string>>;

struct FormatError {
    enum class Kind : std::uint8_t {
        UnknownVariable,
        UnknownMessage,
        UnknownAttribute,
        NoValue,
        Cyclic,
        TooManyPlaceables
    };
    Kind kind;
    std::string name;
    std::string to_string() const;
};

struct AddError {
    std::string id;  // the message defined twice
    std::string to_string() const;
};

class Bundle {
public:
    explicit Bundle(std::string locale, bool use_isolating = true);
    Bundle(Bundle&&) noexcept = default;
    Bundle& operator=(Bundle&&) noexcept = default;

    const std::string& locale() const { return locale_; }

    // Adds every message of `resource`; a message id already present is an
    // error (the messages before it stay added).
    std::expected<void, AddError> add_resource(std::shared_ptr<const Resource> resource);

    const Message* get_message(std::string_view id) const;
    bool has_message(std::string_view id) const { return get_message(id) != nullptr; }

    // Formats `pattern`; faults are appended to `errors` and the text is
    // salvaged as far as it goes (an unresolved placeable reads "{name}").
    std::string format_pattern(const Pattern& pattern, const Args* args,
                               std::vector<FormatError>& errors) const;

private:
    struct Hash {
        using is_transparent = void;
        std::size_t operator()(std::string_view s) const noexcept { return std::hash<std::string_view>{}(s); }
    };
    std::string locale_;
    bool use_isolating_;
    std::vector<std::shared_ptr<const Resource>> resources_;
    std::unordered_map<std::string, const Message*, Hash, std::equal_to<>> messages_;
};

}  // namespace vindle::fluent
