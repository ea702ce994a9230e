#pragma once
// A small pull reader of XML-like markup for HTML text: it hands back raw bytes
// (attribute values and text with entities untouched), accepts end tags that
// close nothing, does not check end-tag names against open elements, reports
// "<x/>" as a start followed by an end, trims trailing whitespace of end-tag
// names, keeps text as it is and does not validate comments.

#include <cstddef>
#include <cstdint>
#include <expected>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace vindle::html {

enum class XmlEventKind : uint8_t {
    Start,    // name, attrs (raw bytes between the name and ">")
    End,      // name
    Text,     // text (raw bytes)
    CData,    // text (content)
    Comment,  // text
    Decl,     // text ("<?xml ...?>")
    PI,       // text
    DocType,  // text
    Eof,
};

struct XmlEvent {
    XmlEventKind kind = XmlEventKind::Eof;
    std::string_view name;
    std::string_view attrs;
    std::string_view text;
};

struct XmlError {
    size_t position = 0;
    std::string message;
    std::string to_string() const;
};

class XmlReader {
public:
    explicit XmlReader(std::string_view input) : in_(input) {}
    std::expected<XmlEvent, XmlError> next();
    size_t position() const { return pos_; }

private:
    std::string_view in_;
    size_t pos_ = 0;
    // Set after an empty element: its end event comes next.
    bool pending_end_ = false;
    std::string_view pending_name_;
};

struct XmlAttribute {
    std::string_view name;
    std::string_view value;  // raw, without quotes
};

enum class AttrErrorKind : uint8_t { ExpectedEq, UnquotedValue, ExpectedQuote };

struct AttrError {
    AttrErrorKind kind;
    size_t position;  // within the attribute bytes
    std::string to_string() const;
};

// Reads attributes in the strict form (name="value" or name='value', duplicates
// allowed). At most `max_count` are kept; the rest are still checked.
std::expected<std::vector<XmlAttribute>, AttrError> read_attributes(std::string_view attrs, size_t max_count);

}  // namespace vindle::html
