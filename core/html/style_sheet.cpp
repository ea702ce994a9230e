/*
 * Keeps text formats by selector and turns CSS text into rules made of plain strings. CssStream
 * moves forward through the input by one position, pos_, which its skipping and consuming helpers
 * advance; parse() drives them through a selector list and then a declaration block, over and
 * over. The helpers stop quietly at the end of input, so parse() tests for the end before it looks
 * at the next unit. The first error ends parsing and drops the rules collected so far.
 */
#include "core/html/style_sheet.hpp"

#include <algorithm>

namespace vindle::html {

std::vector<WString> StyleSheet::selectors() const {
    std::vector<WString> out;
    out.reserve(styles_.size());
    for (const auto& [selector, format] : styles_) out.push_back(selector);
    return out;
}

std::optional<TextFormat> StyleSheet::get_style(WStr selector) const {
    const auto it = styles_.find(selector);
    if (it == styles_.end()) return std::nullopt;
    return it->second;
}

void StyleSheet::set_style(WString selector, TextFormat format) {
    const auto it = styles_.find(WStr(selector));
    if (it != styles_.end()) {
        it->second = std::move(format);
    } else {
        styles_.emplace(std::move(selector), std::move(format));
    }
}

std::string_view to_string(CssError e) {
    switch (e.kind) {
        case CssErrorKind::InvalidSelectorList: return "invalid selector list";
        case CssErrorKind::SelectorListNotClosed: return "selector list not closed";
        case CssErrorKind::ExpectedColon: return "expected ':'";
        case CssErrorKind::BlockNotClosed: return "block not closed";
    }
    return "css error";
}

bool CssStream::skip_whitespace_and_comments() {
    bool any = false;
    while (!at_end()) {
        const uint16_t u = peek();
        if (wstr::swf_is_whitespace(u)) {
            ++pos_;
            any = true;
            continue;
        }
        if (u == '/' && pos_ + 1 < in_.len() && in_.unit(pos_ + 1) == '*') {
            // The closing "*/" starts after the opener's "*", so "/*/" stays open.
            size_t i = pos_ + 2;
            pos_ = in_.len();
            for (; i + 1 < in_.len(); ++i) {
                if (in_.unit(i) == '*' && in_.unit(i + 1) == '/') {
                    pos_ = i + 2;
                    break;
                }
            }
            any = true;
            continue;
        }
        break;
    }
    return any;
}

WStr CssStream::consume_until_any(std::initializer_list<uint16_t> stops) {
    const size_t start = pos_;
    while (!at_end() && std::find(stops.begin(), stops.end(), peek()) == stops.end()) ++pos_;
    return in_.slice(start, pos_);
}

namespace {

// Used for a last declaration closed by "}" without ";": when a line break stands between "red"
// and the brace, the value is stored as "red" alone.
WString cut_at_line_break(WStr v) {
    for (size_t i = 0; i < v.len(); ++i) {
        if (v.unit(i) == '\n' || v.unit(i) == '\r') return WString(v.slice(0, i));
    }
    return WString(v);
}

void store(CssDeclarations& decls, WStr name, WString value) {
    for (auto& [n, v] : decls) {
        if (wstr::str_eq(n, name)) {
            v = std::move(value);
            return;
        }
    }
    decls.emplace_back(WString(name), std::move(value));
}

}  // namespace

std::expected<CssRules, CssError> CssStream::parse() {
    using enum CssErrorKind;
    CssRules rules;
    while (true) {
        skip_whitespace_and_comments();
        if (at_end()) return rules;
        std::vector<WStr> selectors;
        while (true) {
            skip_whitespace_and_comments();
            const WStr name = consume_until_any({'\t', '\n', '\r', ' ', ',', '{'});
            // Empty names are dropped, so "a,,b {" yields a and b, while a block with no selector
            // at all is still parsed but produces no rule.
            if (!name.is_empty()) selectors.push_back(name);
            skip_whitespace_and_comments();
            if (at_end()) return std::unexpected(CssError{SelectorListNotClosed});
            if (peek() == ',') {
                ++pos_;
                continue;
            }
            if (peek() == '{') {
                ++pos_;
                break;
            }
            // Whitespace ends a name, so a second word lands here: "a b {" is refused, not read as
            // one selector.
            return std::unexpected(CssError{InvalidSelectorList});
        }
        CssDeclarations decls;
        while (true) {
            skip_whitespace_and_comments();
            if (at_end()) return std::unexpected(CssError{BlockNotClosed});
            if (peek() == '}') {
                ++pos_;
                break;
            }
            const size_t name_start = pos_;
            WStr name = consume_until_any({':', ' ', '\n', '\r', '\t'});
            if (skip_whitespace_and_comments()) {
                if (at_end()) return std::unexpected(CssError{BlockNotClosed});
                if (peek() != ':') return std::unexpected(CssError{ExpectedColon});
                // The name is taken again up to the colon, so the skipped gap belongs to it: "size
                // : 4" gives "size " with its trailing space.
                name = in_.slice(name_start, pos_);
            } else if (at_end()) {
                return std::unexpected(CssError{BlockNotClosed});
            }
            ++pos_;
            skip_whitespace_and_comments();
            const size_t value_start = pos_;
            WStr value = consume_until_any({';', ':', '}'});
            if (at_end()) return std::unexpected(CssError{BlockNotClosed});
            bool stored = false;
            // The value holds another colon. Reading restarts at its first unit and takes
            // everything up to the next line break, ";" included: "x:b:c;y:d" followed by a line
            // break stores x as "b:c;y:d".
            while (!at_end() && peek() == ':') {
                pos_ = value_start;
                const WStr line = consume_until_any({'\n', '\r'});
                if (!at_end()) {
                    ++pos_;
                    store(decls, name, WString(line));
                    stored = true;
                    break;
                }
                // With no line break left in the input, the value ends at ";" or "}" instead, so
                // "x:b:c;}" stores "b:c". The stop cannot be a colon now, which ends the loop
                // after one pass.
                pos_ = value_start;
                value = consume_until_any({';', '}'});
                if (at_end()) return std::unexpected(CssError{BlockNotClosed});
            }
            // Counts distinct names, as a repeated one replaces its value. The limits have no
            // error kind of their own and report BlockNotClosed.
            if (decls.size() > MAX_DECLARATIONS) return std::unexpected(CssError{BlockNotClosed});
            if (stored) continue;
            if (peek() == ';') {
                ++pos_;
                store(decls, name, WString(value));
                continue;
            }
            ++pos_;  // "}"
            store(decls, name, cut_at_line_break(value));
            break;
        }
        // Each selector gets its own copy of the declarations. A selector used in two blocks
        // yields two rules, which are not merged here.
        for (const WStr sel : selectors) {
            if (rules.size() >= MAX_RULES) return std::unexpected(CssError{BlockNotClosed});
            rules.emplace_back(WString(sel), decls);
        }
    }
}

WStrCow transform_dashes_to_camel_case(WStr name) {
    if (!wstr::str_find(name, uint8_t('-'))) return WStrCow(name);
    WString out = WString::with_capacity(name.len(), name.is_wide());
    bool after_removed = false;
    bool upper_next = false;
    for (const uint16_t u : name) {
        // The unit after a removed dash is never removed itself, so in a run of dashes every
        // second one stays: "a--b" gives "a-b" and "a---b" gives "a-B".
        if (u == '-' && !after_removed) {
            after_removed = true;
            upper_next = true;
            continue;
        }
        after_removed = false;
        // Only ASCII a to z is raised, and upper_next lasts for one kept unit: "a-1b" becomes
        // "a1b".
        if (upper_next && u >= 'a' && u <= 'z') {
            out.push(static_cast<uint16_t>(u - 'a' + 'A'));
        } else {
            out.push(u);
        }
        upper_next = false;
    }
    return WStrCow(std::move(out));
}

WString parse_font_list(WStr list) {
    WString out = WString::with_capacity(list.len(), list.is_wide());
    bool first = true;
    for (WStr entry : wstr::str_split(list, uint8_t(',')).collect()) {
        size_t i = 0;
        while (i < entry.len() && entry.unit(i) == ' ') ++i;
        // Only leading spaces go; "mono " with a trailing space matches no generic name and is
        // copied as it stands.
        entry = entry.slice_from(i);
        if (entry.is_empty()) continue;
        if (!first) out.push(',');
        first = false;
        if (entry == WStr("mono"))
            out.push_str(WStr("_typewriter"));
        else if (entry == WStr("sans-serif"))
            out.push_str(WStr("_sans"));
        else if (entry == WStr("serif"))
            out.push_str(WStr("_serif"));
        else
            out.push_str(entry);
    }
    return out;
}

}  // namespace vindle::html
