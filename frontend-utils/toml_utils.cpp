/*
 * Reads typed values out of TOML tables and turns bad ones into recorded warnings, so one wrong
 * setting doesn't stop the rest from loading. A read looks up its key, keeps it on the context's
 * path while it inspects the item, and returns nullopt on a mismatch. Missing and invalid keys
 * give the same result; only the warnings tell them apart. The array helper differs: it changes
 * the table and logs directly.
 */
#include "frontend-utils/toml_utils.hpp"

#include <fmt/format.h>

#include "base/debug_quote.hpp"
#include "base/log.hpp"

namespace vindle::frontend_utils {

std::string ParseWarning::to_string() const {
    switch (kind) {
        case Kind::InvalidToml: return "Invalid TOML: " + value;
        case Kind::UnexpectedType:
            return fmt::format("Invalid {}: expected {} but found {}", path, expected, found);
        case Kind::UnsupportedValue:
            return fmt::format("Invalid {}: unsupported value {}", path, debug_quoted(value));
    }
    // Reached only by a kind outside the enum, as each named kind returns above.
    return {};
}

// Keys "a" and "b" give "a.b". A dot inside a key isn't quoted.
std::string ParseContext::path() const {
    std::string out;
    for (size_t i = 0; i < stack_.size(); ++i) {
        if (i) out += '.';
        out += stack_[i];
    }
    return out;
}

// The path is stored as text right away, since the keys are popped once the read ends.
void ParseContext::unsupported_value(std::string_view value) {
    warnings_.push_back({ParseWarning::Kind::UnsupportedValue, path(), "", "", std::string(value)});
}

void ParseContext::unexpected_type(std::string_view expected, std::string_view found) {
    warnings_.push_back(
        {ParseWarning::Kind::UnexpectedType, path(), std::string(expected), std::string(found), ""});
}

void ParseContext::invalid_toml(std::string_view error) {
    warnings_.push_back({ParseWarning::Kind::InvalidToml, "", "", "", std::string(error)});
}

namespace ItemExt {

// Pushes no key itself: the caller must have done so for the warning to name the right place.
std::optional<std::string> as_str_or_warn(const toml::Item& item, ParseContext& cx) {
    if (const std::string* s = item.as_string()) return *s;
    cx.unexpected_type("string", item.type_name());
    return std::nullopt;
}

std::optional<int64_t> as_integer_or_warn(const toml::Item& item, ParseContext& cx) {
    if (auto i = item.as_integer()) return i;
    cx.unexpected_type("integer", item.type_name());
    return std::nullopt;
}

}  // namespace ItemExt

namespace ReadExt {

std::optional<bool> get_bool(const toml::Table& t, ParseContext& cx, std::string_view key) {
    const toml::Item* item = t.get(key);
    // An absent key is normal and gives no warning.
    if (!item || item->is_none()) return std::nullopt;
    KeyScope scope(cx, key);
    if (auto b = item->as_bool()) return b;
    cx.unexpected_type("boolean", item->type_name());
    return std::nullopt;
}

std::optional<double> get_float_like(const toml::Table& t, ParseContext& cx, std::string_view key) {
    const toml::Item* item = t.get(key);
    if (!item || item->is_none()) return std::nullopt;
    KeyScope scope(cx, key);
    if (auto f = item->as_float()) return f;
    // Lets a whole number such as 1 stand for 1.0. Integers beyond 2^53 may be rounded.
    if (auto i = item->as_integer()) return static_cast<double>(*i);
    cx.unexpected_type("float or integer", item->type_name());
    return std::nullopt;
}

std::optional<url::Url> get_url(const toml::Table& t, ParseContext& cx, std::string_view key) {
    return parse_from_str<url::Url>(t, cx, key, [](const std::string& s) -> std::optional<url::Url> {
        auto u = url::Url::parse(s);
        // The parser's own error is dropped; parse_from_str warns with the text that was rejected.
        if (!u) return std::nullopt;
        return *u;
    });
}

}  // namespace ReadExt

namespace TableExt {

std::vector<toml::Table>& get_or_create_array_of_tables(toml::Table& t, std::string_view key) {
    toml::Item* item = t.get_mut(key);
    if (!item || item->kind() != toml::Kind::ArrayOfTables) {
        logger("vindle_frontend_utils::settings")->warn("missing or invalid '{}' array, recreating..", key);
        // An item of another kind under this key is lost here. Pointing item at the new array lets
        // both cases share the return.
        item = &t.insert(key, toml::Item::array_of_tables());
    }
    return *item->as_array_of_tables_mut();
}

}  // namespace TableExt

}  // namespace vindle::frontend_utils
