// Text in its debug form: quoted, with quotes, backslashes and control
// characters escaped ("say \"hi\"\n"), as error debug strings show it.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include <fmt/format.h>

namespace vindle {

inline std::string debug_quoted(std::string_view text) {
    std::string out = "\"";
    for (unsigned char c : text) {
        switch (c) {
            case '"': out += "\\\""; break;
            case '\\': out += "\\\\"; break;
            case '\n': out += "\\n"; break;
            case '\r': out += "\\r"; break;
            case '\t': out += "\\t"; break;
            case '\0': out += "\\0"; break;
            default:
                if (c < 0x20 || c == 0x7F) {
                    out += fmt::format("\\u{{{:x}}}", c);
                } else {
                    out += static_cast<char>(c);
                }
        }
    }
    out += '"';
    return out;
}

// The text back from its debug form; nothing when `quoted` is not a whole quoted
// text of that form (missing quotes, an unknown escape, a quote left bare).
inline std::optional<std::string> debug_unquoted(std::string_view quoted) {
    if (quoted.size() < 2 || quoted.front() != '"' || quoted.back() != '"') return std::nullopt;
    std::string_view body = quoted.substr(1, quoted.size() - 2);
    std::string out;
    for (size_t i = 0; i < body.size(); ++i) {
        char c = body[i];
        if (c == '"') return std::nullopt;
        if (c != '\\') {
            out += c;
            continue;
        }
        if (++i == body.size()) return std::nullopt;
        switch (body[i]) {
            case '"': out += '"'; break;
            case '\\': out += '\\'; break;
            case 'n': out += '\n'; break;
            case 'r': out += '\r'; break;
            case 't': out += '\t'; break;
            case '0': out += '\0'; break;
            case 'u': {
                // \u{hex}: only the control characters are written this way.
                size_t close = body.find('}', i);
                if (i + 1 >= body.size() || body[i + 1] != '{' || close == std::string_view::npos ||
                    close == i + 2 || close > i + 4)
                    return std::nullopt;
                unsigned value = 0;
                for (size_t k = i + 2; k < close; ++k) {
                    char h = body[k];
                    unsigned digit = h >= '0' && h <= '9'   ? unsigned(h - '0')
                                     : h >= 'a' && h <= 'f' ? unsigned(h - 'a' + 10)
                                                            : 16u;
                    if (digit == 16u) return std::nullopt;
                    value = value * 16 + digit;
                }
                if (value > 0x7F) return std::nullopt;
                out += static_cast<char>(value);
                i = close;
                break;
            }
            default: return std::nullopt;
        }
    }
    return out;
}

}  // namespace vindle
