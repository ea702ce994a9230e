#pragma once
// A small XML pull reader: it splits a document held in memory into events (start,
// end and empty-element tags, text, CDATA, comments, the XML declaration, other
// processing instructions and DOCTYPE) and leaves every text as written. Entity
// and character references are never expanded here, and a DTD is kept as text,
// so no input makes the reader do more than one pass over its bytes.
//
//     xml::Reader reader(text);
//     while (true) {
//         auto ev = reader.next();
//         if (!ev) { /* ev.error() */ break; }
//         if (ev->kind == xml::EventKind::Eof) break;
//         if (ev->kind == xml::EventKind::Start)
//             for (auto it = ev->attributes(); auto a = it.next();) { /* *a or a->error() */ }
//     }
//
// Close tags are checked against the open elements; a document that ends with
// elements still open is not an error. Attributes are checked (quotes, "=",
// duplicates) only when iterated.

#include <cstddef>
#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace vindle::xml {

enum class SyntaxError : uint8_t {
    InvalidBangMarkup,    // "<!" not followed by "--", "[CDATA[" or "DOCTYPE"
    UnclosedPIOrXmlDecl,  // "<?" without "?>"
    UnclosedComment,      // "<!--" without "-->"
    UnclosedDoctype,      // "<!DOCTYPE" without its ">"
    UnclosedCData,        // "<![CDATA[" without "]]>"
    UnclosedTag,          // "<" without ">"
};

enum class IllFormedError : uint8_t {
    MissingDeclVersion,     // an XML declaration whose first pseudo-attribute is not version
    MissingDoctypeName,     // "<!DOCTYPE>" with nothing after the keyword
    MissingEndTag,          // a start tag not closed before the end of input (strict mode only)
    UnmatchedEndTag,        // a close tag with no element open
    MismatchedEndTag,       // a close tag naming another element than the open one
    DoubleHyphenInComment,  // "--" inside a comment (when comments are checked)
};

enum class AttrError : uint8_t {
    ExpectedEq,     // a key not followed by "=" (after optional white space)
    ExpectedValue,  // "=" at the end of the tag
    UnquotedValue,  // a value that does not start with a quote
    ExpectedQuote,  // the closing quote is missing
    Duplicated,     // the key was given before in the same tag
};

struct Error {
    enum class Kind : uint8_t { Syntax, IllFormed, Attr };
    Kind kind = Kind::Syntax;
    uint8_t code = 0;      // a SyntaxError, IllFormedError or AttrError
    size_t position = 0;   // byte offset in the document where the fault was found
    std::string expected;  // MismatchedEndTag: the open element's name
    std::string found;     // MismatchedEndTag, UnmatchedEndTag: the close tag's name

    static Error syntax(SyntaxError e, size_t pos) {
        return {Kind::Syntax, static_cast<uint8_t>(e), pos, {}, {}};
    }
    static Error ill_formed(IllFormedError e, size_t pos) {
        return {Kind::IllFormed, static_cast<uint8_t>(e), pos, {}, {}};
    }
    static Error attr(AttrError e, size_t pos) { return {Kind::Attr, static_cast<uint8_t>(e), pos, {}, {}}; }

    bool is(SyntaxError e) const { return kind == Kind::Syntax && code == static_cast<uint8_t>(e); }
    bool is(IllFormedError e) const { return kind == Kind::IllFormed && code == static_cast<uint8_t>(e); }
    bool is(AttrError e) const { return kind == Kind::Attr && code == static_cast<uint8_t>(e); }

    // "syntax error: comment not closed (at byte 12)", ...
    std::string to_string() const;
    friend bool operator==(const Error&, const Error&) = default;
};

template <class T>
using Result = std::expected<T, Error>;

// One attribute of a tag: the key and the value between its quotes, both raw.
struct Attribute {
    std::string_view key;
    std::string_view value;
    char quote = '"';
};

// Walks the attributes of one tag, checking each as it goes.
class AttributeIter {
public:
    AttributeIter(std::string_view text, size_t base) : text_(text), base_(base) {}
    // The next attribute, an error (after which the iteration ends), or none at the end.
    std::optional<Result<Attribute>> next();
    // Every attribute, or the first error.
    Result<std::vector<Attribute>> collect();

private:
    std::string_view text_;  // the tag's content after its name
    size_t base_;            // offset of text_ in the document
    size_t pos_ = 0;
    bool done_ = false;
    std::vector<std::string_view> seen_;
};

enum class EventKind : uint8_t { Start, End, Empty, Text, CData, Comment, Decl, PI, DocType, Eof };

struct Event {
    EventKind kind = EventKind::Eof;
    // Start, Empty: the tag between "<" and ">" (without the "/" of an empty tag).
    // End: the name. Text: the text as written. CData: between "<![CDATA[" and "]]>".
    // Comment: between "<!--" and "-->". Decl, PI: between "<?" and "?>".
    // DocType: after the keyword and the white space after it, up to the final ">".
    std::string_view content;
    size_t name_len = 0;  // Start, Empty
    size_t position = 0;  // byte offset of the event's first byte

    std::string_view name() const { return content.substr(0, name_len); }
    AttributeIter attributes() const {
        return AttributeIter(content.substr(name_len), position + 1 + name_len);
    }
};

struct ReaderOptions {
    bool check_end_names = true;  // a close tag must name the open element
    bool check_comments = false;  // "--" inside a comment is an error
    bool require_closed = false;  // elements still open at the end of input are an error
    bool skip_bom = false;        // a UTF-8 byte-order mark at the very start is no text
    // A close tag also closes the open element when its name is the open name
    // followed by a tab, a space or "/" and anything after ("</a b>", "</a/>").
    bool tolerant_end_names = false;
};

class Reader {
public:
    explicit Reader(std::string_view input, ReaderOptions options = {}) : input_(input), options_(options) {
        if (options_.skip_bom && input_.starts_with("\xEF\xBB\xBF")) pos_ = 3;
    }

    // The next event; Eof for good once the input is used up. After an error the
    // reader stays at the error and gives it again.
    Result<Event> next();

    size_t position() const { return pos_; }
    size_t depth() const { return open_.size(); }

private:
    Result<Event> fail(Error e) {
        error_ = e;
        return std::unexpected(std::move(e));
    }
    Result<Event> read_bang(size_t start);
    Result<Event> read_end(size_t start);
    Result<Event> read_pi(size_t start);
    Result<Event> read_start(size_t start);

    std::string_view input_;
    ReaderOptions options_;
    size_t pos_ = 0;
    std::vector<std::string_view> open_;
    std::optional<Error> error_;
};

// The version of an XML declaration's content ("xml version='1.0' ..."), or the
// MissingDeclVersion error when the first pseudo-attribute is not version.
Result<std::string_view> decl_version(std::string_view decl_content, size_t position = 0);

// XML white space: blank, tab, line feed, carriage return.
constexpr bool is_space(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }

}  // namespace vindle::xml
