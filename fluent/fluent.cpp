#include "fluent/fluent.hpp"

#include <algorithm>
#include <limits>
#include <optional>

#include <fmt/format.h>

namespace vindle::fluent {

std::string ParseError::to_string() const { return fmt::format("line {}: {}", line, message); }

std::string AddError::to_string() const {
    return fmt::format("Attempt to override an existing message: \"{}\"", id);
}

std::string FormatError::to_string() const {
    switch (kind) {
        case Kind::UnknownVariable: return fmt::format("Unknown variable: ${}", name);
        case Kind::UnknownMessage: return fmt::format("Unknown message: {}", name);
        case Kind::UnknownAttribute: return fmt::format("Unknown attribute: {}", name);
        case Kind::NoValue: return fmt::format("No value: {}", name);
        case Kind::Cyclic: return "Cyclic reference";
        // For this kind, name holds the count reached, not an identifier.
        case Kind::TooManyPlaceables: return fmt::format("Too many placeables expanded: {}", name);
    }
    return "Unknown error";
}

// Returns a pointer into this message's own list, valid as long as that list is unchanged, or null
// when no attribute has the name. The parser also uses it to find duplicates.
const Pattern* Message::attribute(std::string_view name) const {
    for (const auto& [n, p] : attributes) {
        if (n == name) return &p;
    }
    return nullptr;
}

namespace {

// These tests cover ASCII only and don't depend on the C locale, so a byte of a multi-byte UTF-8
// character is never a letter, digit or blank.
bool is_alpha(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
bool is_digit(char c) { return c >= '0' && c <= '9'; }
bool is_word(char c) { return is_alpha(c) || is_digit(c) || c == '_' || c == '-'; }
bool is_blank(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f'; }
int hex_value(char c) {
    if (is_digit(c)) return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// Encodes one code point in one to four bytes: U+00E9 becomes C3 A9. Surrogates and values past
// U+10FFFF aren't checked here; the caller replaces them first.
void append_utf8(std::string& out, char32_t cp) {
    if (cp < 0x80) {
        out += static_cast<char>(cp);
    } else if (cp < 0x800) {
        out += static_cast<char>(0xC0 | (cp >> 6));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    } else if (cp < 0x10000) {
        out += static_cast<char>(0xE0 | (cp >> 12));
        out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | (cp >> 18));
        out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
        out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    }
}

// A fault inside a pattern, at a byte offset. The line number is counted only when to_error turns
// it into a ParseError.
struct Fault {
    std::size_t pos;
    std::string message;
};

// One pattern piece while a pattern is read: text, a placeable, or the blank
// block before an indented line (kept apart until the common indent is known).
struct Piece {
    enum class Kind : std::uint8_t { Text, Placeable, Indent };
    Kind kind;
    std::string text;
    std::size_t indent = 0;
    Element placeable;
};

// A recursive-descent parser with one cursor, pos_, a byte offset into the source. Names and text
// are copied into strings, so the Resource doesn't need the source afterwards, but the source must
// outlive the Reader.
class Reader {
public:
    explicit Reader(std::string_view src) : src_(src) {}

    std::expected<Resource, ParseError> run() {
        Resource res;
        while (pos_ < src_.size()) {
            char c = src_[pos_];
            if (c == '\n' || c == '\r' || c == ' ' || c == '\t') {
                // A blank line; anything else after leading blanks is out of place.
                std::size_t p = pos_;
                while (p < src_.size() && (src_[p] == ' ' || src_[p] == '\t' || src_[p] == '\r')) ++p;
                if (p < src_.size() && src_[p] != '\n') return fail(p, "indented text outside a message");
                // Steps over the line break, or stays at the end when the last line has none.
                pos_ = p + (p < src_.size() ? 1 : 0);
                continue;
            }
            // Comments are dropped. At most three marks are taken, so a fourth '#' is refused as
            // not being a space.
            if (c == '#') {
                std::size_t p = pos_;
                while (p < src_.size() && src_[p] == '#' && p - pos_ < 3) ++p;
                if (p < src_.size() && src_[p] != ' ' && src_[p] != '\n' && src_[p] != '\r')
                    return fail(p, "a comment's marks must be followed by a space or the end of the line");
                while (p < src_.size() && src_[p] != '\n') ++p;
                pos_ = p + (p < src_.size() ? 1 : 0);
                continue;
            }
            if (c == '-') return fail(pos_, "terms are not supported");
            if (!is_alpha(c)) return fail(pos_, "expected a message, a comment or a blank line");
            auto msg = parse_message();
            if (!msg) return std::unexpected(msg.error());
            res.messages.push_back(std::move(*msg));
            // parse_indent leaves the cursor on the first non-blank character of
            // the line after the message: it must start a line of its own.
            if (pos_ < src_.size() && src_[pos_ - 1] != '\n') {
                char d = src_[pos_];
                if (d == '[' || d == '*') return fail(pos_, "select expressions are not supported");
                return fail(pos_, "text that continues no message");
            }
        }
        return res;
    }

private:
    // Expects the cursor on a letter, which run() has checked. On success the cursor is where the
    // last pattern ended, which may be several blank lines further on.
    std::expected<Message, ParseError> parse_message() {
        Message msg;
        std::size_t start = pos_;
        while (pos_ < src_.size() && is_word(src_[pos_])) ++pos_;
        msg.id = std::string(src_.substr(start, pos_ - start));
        while (pos_ < src_.size() && src_[pos_] == ' ') ++pos_;
        if (pos_ >= src_.size() || src_[pos_] != '=') return fail(pos_, "expected '=' after the message id");
        ++pos_;
        while (pos_ < src_.size() && src_[pos_] == ' ') ++pos_;
        auto value = parse_pattern();
        if (!value) return std::unexpected(to_error(value.error()));
        // An empty optional isn't a fault yet: a message may consist of attributes alone. "id ="
        // with neither is refused at the end.
        if (*value) {
            msg.has_value = true;
            msg.value = std::move(**value);
        }
        // Attributes: ".name = pattern" on indented lines.
        while (pos_ < src_.size() && src_[pos_] == '.') {
            // The name and '=' are scanned with a separate index. If they don't form an attribute,
            // the loop ends with the cursor still on the dot, and run() reports it.
            std::size_t p = pos_ + 1;
            if (p >= src_.size() || !is_alpha(src_[p])) break;
            std::size_t ns = p;
            while (p < src_.size() && is_word(src_[p])) ++p;
            std::string name(src_.substr(ns, p - ns));
            while (p < src_.size() && src_[p] == ' ') ++p;
            if (p >= src_.size() || src_[p] != '=') break;
            ++p;
            while (p < src_.size() && src_[p] == ' ') ++p;
            pos_ = p;
            auto attr = parse_pattern();
            if (!attr) return std::unexpected(to_error(attr.error()));
            if (!*attr) return fail(pos_, "expected an attribute value");
            // Looked up before the new entry is added, so it compares with earlier attributes
            // only.
            if (msg.attribute(name) != nullptr) return fail(ns, "attribute defined twice");
            msg.attributes.emplace_back(std::move(name), std::move(**attr));
        }
        if (!msg.has_value && msg.attributes.empty())
            return fail(start, "expected a message value or attributes");
        return msg;
    }

    // Reads a pattern after "=": nothing (no value), or its elements.
    std::expected<std::optional<Pattern>, Fault> parse_pattern() {
        // Text on the line of the '=' is held back until what follows is known: a brace, an
        // indented line that goes on with it, or the end of the pattern.
        std::optional<std::string> first;
        if (std::size_t n = text_run(); n > 0) {
            first = std::string(src_.substr(pos_, n));
            pos_ += n;
        }
        if (pos_ < src_.size() && (src_[pos_] == '{' || src_[pos_] == '}')) {
            std::vector<Piece> pieces;
            if (first) pieces.push_back({Piece::Kind::Text, *first, 0, {}});
            // No indent has been seen yet, so the common one starts at the largest value and the
            // first continuation line sets it. A '}' is passed on too, since the callee reports it
            // as unbalanced.
            return parse_pattern_elements(std::move(pieces), std::numeric_limits<std::size_t>::max());
        }
        auto indent = parse_indent();
        if (!indent) return std::unexpected(indent.error());
        if (*indent) {
            std::vector<Piece> pieces;
            // The first indented line gives the starting value; later lines can only lower it.
            std::size_t common = (*indent)->indent;
            if (first) {
                pieces.push_back({Piece::Kind::Text, *first, 0, {}});
                pieces.push_back(std::move(**indent));
            } else {
                // A block pattern: its leading line breaks are dropped, its inline
                // indent kept for the dedent below.
                Piece p = std::move(**indent);
                std::size_t k = 0;
                while (k < p.text.size() && p.text[k] == '\n') ++k;
                p.text.erase(0, k);
                pieces.push_back(std::move(p));
            }
            return parse_pattern_elements(std::move(pieces), common);
        }
        if (first) {
            // Only the end of a pattern loses its spaces; those before a placeable or a
            // continuation line are kept.
            std::string t = *first;
            while (!t.empty() && t.back() == ' ') t.pop_back();
            Pattern pat;
            if (!t.empty()) pat.push_back({Element::Kind::Text, std::move(t), {}});
            return pat;
        }
        // No text and no continuation: there is no value, which differs from a pattern without
        // elements.
        return std::optional<Pattern>{};
    }

    // Collects pieces until the pattern ends, then removes the common indent in a second pass,
    // because a later line may be indented less than all before it.
    std::expected<std::optional<Pattern>, Fault> parse_pattern_elements(std::vector<Piece> pieces,
                                                                        std::size_t common) {
        while (true) {
            if (std::size_t n = text_run(); n > 0) {
                pieces.push_back({Piece::Kind::Text, std::string(src_.substr(pos_, n)), 0, {}});
                pos_ += n;
                continue;
            }
            if (pos_ < src_.size() && src_[pos_] == '{') {
                auto el = parse_placeable(0);
                if (!el) return std::unexpected(el.error());
                pieces.push_back({Piece::Kind::Placeable, {}, 0, std::move(*el)});
                continue;
            }
            if (pos_ < src_.size() && src_[pos_] == '}')
                return std::unexpected(Fault{pos_, "unbalanced closing brace"});
            auto indent = parse_indent();
            if (!indent) return std::unexpected(indent.error());
            if (*indent) {
                // Every continuation line counts, including one that starts with a placeable. A
                // '{' in the first column makes the common indent 0, so nothing is cut from the
                // others.
                common = std::min(common, (*indent)->indent);
                pieces.push_back(std::move(**indent));
                continue;
            }
            break;
        }
        // A final placeable is left alone, so spaces from a string literal at the end survive.
        if (!pieces.empty() && pieces.back().kind == Piece::Kind::Text) {
            auto& t = pieces.back().text;
            while (!t.empty() && t.back() == ' ') t.pop_back();
        }
        Pattern pat;
        for (auto& p : pieces) {
            if (p.kind == Piece::Kind::Placeable) {
                pat.push_back(std::move(p.placeable));
                continue;
            }
            std::string t = std::move(p.text);
            // An indent piece ends in its spaces, so shortening it cuts the common part and keeps
            // its line breaks. With lines indented by 4 and 6, the first piece becomes empty and
            // is skipped, and the second keeps a line break and two spaces.
            if (p.kind == Piece::Kind::Indent) t.resize(t.size() - std::min(common, t.size()));
            if (t.empty()) continue;
            // Adjacent text stays as separate elements, as the reference keeps them:
            // only the count of elements matters for isolation, and it counts these.
            pat.push_back({Element::Kind::Text, std::move(t), {}});
        }
        return std::optional<Pattern>(std::move(pat));
    }

    // Length of a run of text characters at the cursor: anything but braces
    // and line breaks.
    std::size_t text_run() const {
        std::size_t p = pos_;
        while (p < src_.size() && src_[p] != '{' && src_[p] != '}' && src_[p] != '\n' && src_[p] != '\r') ++p;
        return p - pos_;
    }

    // Blank space before a possible continuation line: an indent piece when
    // the pattern goes on, nothing when it ends (the cursor then stays past
    // the blanks).
    std::expected<std::optional<Piece>, Fault> parse_indent() {
        std::size_t start = pos_;
        while (pos_ < src_.size() && is_blank(src_[pos_])) ++pos_;
        // The cursor has already passed the blanks here and in the returns below, so run() goes on
        // at the next message and not at the blank lines before it.
        if (pos_ >= src_.size()) return std::optional<Piece>{};
        char c = src_[pos_];
        // These characters can't begin a continuation line: a dot starts an attribute, and a brace
        // after the blanks ends the pattern.
        if (c == '.' || c == '[' || c == '*' || c == '}') return std::optional<Piece>{};
        // Text must have a space right before it to continue the pattern; in the first column it
        // is the next message. A '{' needs no indent, as no message starts with one.
        if (c != '{' && !(pos_ > start && src_[pos_ - 1] == ' ')) return std::optional<Piece>{};
        std::string_view blank = src_.substr(start, pos_ - start);
        // Blank lines become bare line breaks; the spaces after the last line
        // break are the indent.
        std::string value;
        std::size_t i = 0;
        // Goes through the blanks line by line. Spaces before a line break are dropped and CRLF
        // becomes a single line break, so the text is the same for both kinds of line ending.
        while (i < blank.size()) {
            std::size_t j = i;
            while (j < blank.size() && blank[j] == ' ') ++j;
            if (j < blank.size() && blank[j] == '\n') {
                value += '\n';
                i = j + 1;
                continue;
            }
            if (j + 1 < blank.size() && blank[j] == '\r' && blank[j + 1] == '\n') {
                value += '\n';
                i = j + 2;
                continue;
            }
            // Copies the last line's spaces, and keeps other blanks such as a tab as they are.
            value.append(blank.substr(i, j - i + (j < blank.size() ? 1 : 0)));
            i = j + 1;
        }
        // Counts spaces only, from the end backwards, so a tab stops the count and isn't cut as
        // indent.
        std::size_t indent = 0;
        while (indent < blank.size() && blank[blank.size() - 1 - indent] == ' ') ++indent;
        return std::optional<Piece>(Piece{Piece::Kind::Indent, std::move(value), indent, {}});
    }

    void skip_blank() {
        while (pos_ < src_.size() && is_blank(src_[pos_])) ++pos_;
    }

    // Expects the cursor on '{'. A nested placeable gives its inner element unchanged, so {{$x}}
    // is the same as {$x}.
    std::expected<Element, Fault> parse_placeable(int depth) {
        // Nesting recurses, so the depth is bounded to protect the stack. The outermost is depth
        // 0, which allows 33 levels.
        if (depth > 32) return std::unexpected(Fault{pos_, "placeables nested too deeply"});
        ++pos_;  // '{'
        skip_blank();
        auto el = parse_inline_expression(depth);
        if (!el) return el;
        // An unclosed placeable is reported where its expression ends, not after the blanks, which
        // may run on to a later line.
        std::size_t after = pos_;
        skip_blank();
        if (pos_ < src_.size() && src_[pos_] == '}') {
            ++pos_;
            return el;
        }
        if (pos_ + 1 < src_.size() && src_[pos_] == '-' && src_[pos_ + 1] == '>')
            return std::unexpected(Fault{pos_, "select expressions are not supported"});
        return std::unexpected(Fault{after, "unclosed placeable"});
    }

    std::expected<Element, Fault> parse_inline_expression(int depth) {
        if (pos_ >= src_.size()) return std::unexpected(Fault{pos_, "unclosed placeable"});
        char c = src_[pos_];
        if (c == '{') return parse_placeable(depth + 1);
        if (c == '"') return parse_string_literal();
        // Tested before the number case, which also takes a '-', so "-brand" is reported as a term
        // and "-1" as a number.
        if (c == '-' && pos_ + 1 < src_.size() && is_alpha(src_[pos_ + 1]))
            return std::unexpected(Fault{pos_, "terms are not supported"});
        if (c == '-' || is_digit(c)) return std::unexpected(Fault{pos_, "number literals are not supported"});
        // Variables and message references have the same kind of name, so one scan serves both and
        // the '$' decides the kind.
        bool variable = c == '$';
        std::size_t p = pos_ + (variable ? 1 : 0);
        if (p >= src_.size() || !is_alpha(src_[p])) return std::unexpected(Fault{pos_, "invalid expression"});
        std::size_t ns = p;
        while (p < src_.size() && is_word(src_[p])) ++p;
        Element el;
        el.text = std::string(src_.substr(ns, p - ns));
        if (variable) {
            el.kind = Element::Kind::Variable;
            pos_ = p;
            return el;
        }
        el.kind = Element::Kind::MessageReference;
        // A dot without a letter after it is not taken; parse_placeable then finds it in place of
        // '}' and reports an unclosed placeable.
        if (p + 1 < src_.size() && src_[p] == '.' && is_alpha(src_[p + 1])) {
            std::size_t as = ++p;
            while (p < src_.size() && is_word(src_[p])) ++p;
            el.attribute = std::string(src_.substr(as, p - as));
        }
        pos_ = p;
        // Looks past the blanks with another index, leaving the cursor at the end of the name for
        // parse_placeable's error position.
        std::size_t q = p;
        while (q < src_.size() && is_blank(src_[q])) ++q;
        if (q < src_.size() && src_[q] == '(')
            return std::unexpected(Fault{pos_, "function calls are not supported"});
        return el;
    }

    // A literal is how a pattern gets characters that plain text can't hold: {"{"} gives an
    // opening brace, at which text_run would stop. It must close on its own line.
    std::expected<Element, Fault> parse_string_literal() {
        ++pos_;  // '"'
        Element el{Element::Kind::StringLiteral, {}, {}};
        while (true) {
            if (pos_ >= src_.size() || src_[pos_] == '\n' || src_[pos_] == '\r')
                return std::unexpected(Fault{pos_, "unclosed string literal"});
            char c = src_[pos_];
            if (c == '"') {
                ++pos_;
                return el;
            }
            if (c != '\\') {
                el.text += c;
                ++pos_;
                continue;
            }
            if (pos_ + 1 < src_.size() && (src_[pos_ + 1] == '\\' || src_[pos_ + 1] == '"')) {
                el.text += src_[pos_ + 1];
                pos_ += 2;
                continue;
            }
            std::size_t digits = 0;
            if (pos_ + 1 < src_.size() && src_[pos_ + 1] == 'u') digits = 4;
            if (pos_ + 1 < src_.size() && src_[pos_ + 1] == 'U') digits = 6;
            // This length check covers all the digits, so the loop below reads them without
            // testing the end again.
            if (digits == 0 || pos_ + 2 + digits > src_.size())
                return std::unexpected(Fault{pos_, "unknown escape sequence"});
            char32_t cp = 0;
            for (std::size_t k = 0; k < digits; ++k) {
                int h = hex_value(src_[pos_ + 2 + k]);
                if (h < 0) return std::unexpected(Fault{pos_, "unknown escape sequence"});
                cp = cp * 16 + static_cast<char32_t>(h);
            }
            // Lone surrogates and values past the last code point become U+FFFD.
            if ((cp >= 0xD800 && cp <= 0xDFFF) || cp > 0x10FFFF) cp = 0xFFFD;
            append_utf8(el.text, cp);
            pos_ += 2 + digits;
        }
    }

    ParseError to_error(const Fault& f) const {
        // Lines count from 1, by the line feeds before the fault, so CRLF counts once. A fault at
        // the end of the source has an offset equal to its size, which is a valid end for the
        // count.
        std::size_t line =
            1 + static_cast<std::size_t>(std::count(
                    src_.begin(), src_.begin() + static_cast<std::ptrdiff_t>(std::min(f.pos, src_.size())),
                    '\n'));
        return ParseError{line, f.message};
    }
    std::unexpected<ParseError> fail(std::size_t pos, std::string message) const {
        return std::unexpected(to_error(Fault{pos, std::move(message)}));
    }

    std::string_view src_;
    std::size_t pos_ = 0;
};

// The limit for one format_pattern call, including the patterns reached by reference. Messages
// that each refer to the next several times could otherwise grow the text exponentially without
// any cycle.
constexpr int MAX_PLACEABLES = 100;

// The state of one format_pattern call. Errors go straight into the caller's vector, after what it
// already holds. The patterns in dirty are those being expanded right now, outermost first, told
// apart by address.
struct Scope {
    const Args* args;
    std::vector<FormatError>& errors;
    std::vector<const Pattern*> dirty;
    int placeables = 0;
    bool overflow = false;
};

}  // namespace

std::expected<Resource, ParseError> Resource::parse(std::string_view source) { return Reader(source).run(); }

Bundle::Bundle(std::string locale, bool use_isolating)
    : locale_(std::move(locale)), use_isolating_(use_isolating) {}

std::expected<void, AddError> Bundle::add_resource(std::shared_ptr<const Resource> resource) {
    for (const auto& m : resource->messages) {
        if (messages_.contains(m.id)) return std::unexpected(AddError{m.id});
        messages_.emplace(m.id, &m);
    }
    // The index points at messages inside the resource, so the bundle keeps a share of it for as
    // long as those pointers are in use.
    resources_.push_back(std::move(resource));
    return {};
}

// The pointer leads into a resource the bundle holds; null means the id is unknown.
const Message* Bundle::get_message(std::string_view id) const {
    auto it = messages_.find(id);
    return it == messages_.end() ? nullptr : it->second;
}

namespace {

struct BundleResolver {
    const Bundle& bundle;
    bool use_isolating;
    Scope& scope;

    // Appends one pattern to the text. expression() calls back into it for references, so cycle
    // and count checks apply at every depth.
    void pattern(const Pattern& ptn, std::string& out) {
        if (scope.overflow) return;
        if (std::find(scope.dirty.begin(), scope.dirty.end(), &ptn) != scope.dirty.end()) {
            scope.errors.push_back({FormatError::Kind::Cyclic, {}});
            out += "{???}";
            return;
        }
        scope.dirty.push_back(&ptn);
        // Isolation keeps a value's writing direction from disturbing the text around it. A
        // pattern of one element has nothing around it and stays bare.
        bool isolate = use_isolating && ptn.size() > 1;
        for (const auto& el : ptn) {
            if (scope.overflow) break;
            if (el.kind == Element::Kind::Text) {
                out += el.text;
                continue;
            }
            // Text isn't counted, but string literals are. The 101st placeable trips the limit,
            // and the flag then ends the loops of all enclosing patterns, so the error is recorded
            // once.
            if (++scope.placeables > MAX_PLACEABLES) {
                scope.overflow = true;
                scope.errors.push_back(
                    {FormatError::Kind::TooManyPlaceables, std::to_string(scope.placeables)});
                break;
            }
            // References aren't wrapped themselves; variables inside the message they lead to are,
            // by that pattern's own element count.
            bool wrap = isolate && el.kind == Element::Kind::Variable;
            if (wrap) out += FSI;
            expression(el, out);
            if (wrap) out += PDI;
        }
        scope.dirty.pop_back();
    }

    void expression(const Element& el, std::string& out) {
        switch (el.kind) {
            case Element::Kind::Text: out += el.text; return;
            case Element::Kind::StringLiteral: out += el.text; return;
            case Element::Kind::Variable: {
                // With no arguments every variable is unknown. The search is linear and the first
                // entry with the name wins.
                if (scope.args != nullptr) {
                    for (const auto& [name, value] : *scope.args) {
                        if (name == el.text) {
                            out += value;
                            return;
                        }
                    }
                }
                scope.errors.push_back({FormatError::Kind::UnknownVariable, el.text});
                out += "{$" + el.text + "}";
                return;
            }
            case Element::Kind::MessageReference: {
                const Message* m = bundle.get_message(el.text);
                if (m == nullptr) {
                    scope.errors.push_back({FormatError::Kind::UnknownMessage, el.text});
                    out += "{" + el.text + "}";
                    return;
                }
                if (!el.attribute.empty()) {
                    const Pattern* a = m->attribute(el.attribute);
                    if (a == nullptr) {
                        // The error holds the attribute's name alone, while the text shows both
                        // parts, as in {menu.title}.
                        scope.errors.push_back({FormatError::Kind::UnknownAttribute, el.attribute});
                        out += "{" + el.text + "." + el.attribute + "}";
                        return;
                    }
                    pattern(*a, out);
                    return;
                }
                // A message made of attributes alone can't be used without naming one of them.
                if (!m->has_value) {
                    scope.errors.push_back({FormatError::Kind::NoValue, el.text});
                    out += "{" + el.text + "}";
                    return;
                }
                pattern(m->value, out);
                return;
            }
        }
    }
};

}  // namespace

// Errors are added without clearing the vector, so the caller can gather those of several calls.
// With args null, patterns without variables still format normally.
std::string Bundle::format_pattern(const Pattern& pattern, const Args* args,
                                   std::vector<FormatError>& errors) const {
    Scope scope{args, errors, {}, 0, false};
    std::string out;
    BundleResolver{*this, use_isolating_, scope}.pattern(pattern, out);
    if (scope.overflow) return "{???}";
    return out;
}

}  // namespace vindle::fluent
