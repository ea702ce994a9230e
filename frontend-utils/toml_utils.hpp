#pragma once
// What every settings file of the desktop shares: reading with warnings instead
// of failures (`ParseContext`, `ParseWarning`), typed reads of TOML items
// (`ItemExt`, `ReadExt`, `TableExt`) and values held with the document that they
// were read from (`DocumentHolder`), so that writes change only their own keys.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "toml/toml.hpp"
#include "url/url.hpp"

namespace vindle::frontend_utils {

struct ParseWarning {
    enum class Kind : uint8_t { InvalidToml, UnexpectedType, UnsupportedValue };
    Kind kind = Kind::InvalidToml;
    std::string path;      // key path (UnexpectedType, UnsupportedValue)
    std::string expected;  // expected type name (UnexpectedType)
    std::string found;     // found type name (UnexpectedType)
    std::string value;     // the value's text (UnsupportedValue) or the TOML reader's error (InvalidToml)

    // "Invalid TOML: ...", "Invalid a.b: expected string but found integer",
    // "Invalid a.b: unsupported value \"x\"".
    std::string to_string() const;
    bool operator==(const ParseWarning&) const = default;
};

class ParseContext {
public:
    // The stacked key names joined with "." (empty for an empty stack).
    std::string path() const;
    void push_key(std::string_view key) { stack_.emplace_back(key); }
    void pop_key() { stack_.pop_back(); }

    void unsupported_value(std::string_view value);
    void unexpected_type(std::string_view expected, std::string_view found);
    void invalid_toml(std::string_view error);

    const std::vector<ParseWarning>& warnings() const { return warnings_; }
    std::vector<ParseWarning> take_warnings() { return std::move(warnings_); }

private:
    std::vector<std::string> stack_;
    std::vector<ParseWarning> warnings_;
};

// Pushes a key on a context's path for the life of the guard.
class KeyScope {
public:
    KeyScope(ParseContext& cx, std::string_view key) : cx_(cx) { cx_.push_key(key); }
    ~KeyScope() { cx_.pop_key(); }
    KeyScope(const KeyScope&) = delete;
    KeyScope& operator=(const KeyScope&) = delete;

private:
    ParseContext& cx_;
};

namespace ItemExt {
// The string of a string item; any other kind warns (expected "string") and gives none.
std::optional<std::string> as_str_or_warn(const toml::Item& item, ParseContext& cx);
// The integer of an integer item; any other kind warns (expected "integer").
std::optional<int64_t> as_integer_or_warn(const toml::Item& item, ParseContext& cx);
}  // namespace ItemExt

// Reads of one key of a table or inline table; each pushes the key on the path.
namespace ReadExt {
std::optional<bool> get_bool(const toml::Table& t, ParseContext& cx, std::string_view key);
// A float, or an integer converted to a float; anything else warns
// (expected "float or integer").
std::optional<double> get_float_like(const toml::Table& t, ParseContext& cx, std::string_view key);
// A string read through `parse`; one that does not parse is an unsupported value.
template <class T, class F>
std::optional<T> parse_from_str(const toml::Table& t, ParseContext& cx, std::string_view key, F parse) {
    const toml::Item* item = t.get(key);
    if (!item || item->is_none()) return std::nullopt;
    KeyScope scope(cx, key);
    auto s = ItemExt::as_str_or_warn(*item, cx);
    if (!s) return std::nullopt;
    std::optional<T> v = parse(*s);
    if (!v) cx.unsupported_value(*s);
    return v;
}
// An absolute URL.
std::optional<url::Url> get_url(const toml::Table& t, ParseContext& cx, std::string_view key);
}  // namespace ReadExt

namespace TableExt {
// The array of tables under the key; a missing or different item is replaced by
// an empty array of tables (with a logged warning).
std::vector<toml::Table>& get_or_create_array_of_tables(toml::Table& t, std::string_view key);
}  // namespace TableExt

// A value with the format-preserving document that it was read from. Writers
// change both together.
template <class T>
struct DocumentHolder {
    T value;
    toml::Document document;
};

}  // namespace vindle::frontend_utils
