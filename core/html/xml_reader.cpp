/*
 * Reads markup in one forward pass, one event per call of next(), with names and text cut straight
 * from the input: entities stay undecoded and end tags are not matched against start tags. The
 * position and, for self-closing tags, a pending end event carry over between calls. A start tag
 * hands over its attribute part as raw text, the form that read_attributes splits into names and
 * values. A failed next() moves to the end of the input, so reading does not resume behind the
 * error.
 */
#include "core/html/xml_reader.hpp"

#include <fmt/format.h>

namespace vindle::html {

namespace {

bool xml_reader_is_space(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }

std::string_view trim_end(std::string_view s) {
    while (!s.empty() && xml_reader_is_space(s.back())) s.remove_suffix(1);
    return s;
}

}  // namespace

std::string XmlError::to_string() const { return fmt::format("{} at position {}", message, position); }

std::string AttrError::to_string() const {
    switch (kind) {
        case AttrErrorKind::ExpectedEq:
            return fmt::format("position {}: attribute without '=' and value", position);
        case AttrErrorKind::UnquotedValue:
            return fmt::format("position {}: attribute value must be enclosed in quotes", position);
        case AttrErrorKind::ExpectedQuote:
            return fmt::format("position {}: attribute value has no closing quote", position);
    }
    return "attribute error";
}

std::expected<XmlEvent, XmlError> XmlReader::next() {
    // Has to come before the end-of-input test: when the input ends in "<br/>", the End event is
    // still owed although the position is already at the end.
    if (pending_end_) {
        pending_end_ = false;
        return XmlEvent{XmlEventKind::End, pending_name_, {}, {}};
    }
    if (pos_ >= in_.size()) return XmlEvent{};
    const size_t start = pos_;
    if (in_[pos_] != '<') {
        const size_t lt = in_.find('<', pos_);
        pos_ = lt == std::string_view::npos ? in_.size() : lt;
        return XmlEvent{XmlEventKind::Text, {}, {}, in_.substr(start, pos_ - start)};
    }
    auto unclosed = [&](std::string_view what) {
        pos_ = in_.size();
        return std::unexpected(XmlError{start, fmt::format("unclosed {}", what)});
    };
    auto rest = in_.substr(pos_ + 1);
    if (rest.starts_with("!--")) {
        // The search starts behind the opener's four characters, so the dashes of "<!-->" do not
        // close it.
        const size_t end = in_.find("-->", pos_ + 4);
        if (end == std::string_view::npos) return unclosed("comment");
        pos_ = end + 3;
        return XmlEvent{XmlEventKind::Comment, {}, {}, in_.substr(start + 4, end - start - 4)};
    }
    if (rest.starts_with("![CDATA[")) {
        const size_t end = in_.find("]]>", pos_ + 9);
        if (end == std::string_view::npos) return unclosed("CDATA section");
        pos_ = end + 3;
        return XmlEvent{XmlEventKind::CData, {}, {}, in_.substr(start + 9, end - start - 9)};
    }
    // Comments and CDATA sections also begin with "!", so they have to be ruled out above.
    if (rest.starts_with("!")) {
        // A document type may hold an internal subset in brackets.
        size_t i = pos_ + 2;
        int depth = 0;
        for (; i < in_.size(); ++i) {
            if (in_[i] == '[')
                ++depth;
            else if (in_[i] == ']' && depth > 0)
                --depth;
            else if (in_[i] == '>' && depth == 0)
                break;
        }
        if (i >= in_.size()) return unclosed("declaration");
        pos_ = i + 1;
        return XmlEvent{XmlEventKind::DocType, {}, {}, in_.substr(start + 2, i - start - 2)};
    }
    if (rest.starts_with("?")) {
        const size_t end = in_.find("?>", pos_ + 2);
        if (end == std::string_view::npos) return unclosed("processing instruction");
        pos_ = end + 2;
        const auto body = in_.substr(start + 2, end - start - 2);
        // The character after "xml" decides: a target such as "xml-stylesheet" gives a PI event,
        // not a Decl.
        const bool decl = body.starts_with("xml") && (body.size() == 3 || xml_reader_is_space(body[3]));
        return XmlEvent{decl ? XmlEventKind::Decl : XmlEventKind::PI, {}, {}, body};
    }
    if (rest.starts_with("/")) {
        const size_t end = in_.find('>', pos_ + 2);
        if (end == std::string_view::npos) return unclosed("end tag");
        pos_ = end + 1;
        // Trimming lets "</b >" come out as "b".
        return XmlEvent{XmlEventKind::End, trim_end(in_.substr(start + 2, end - start - 2)), {}, {}};
    }
    // A start tag runs to the first ">" outside a quoted value.
    size_t i = pos_ + 1;
    // Holds the open quote character, so the other kind is plain text inside it. A quote left open
    // runs to the end of the input and ends in the "unclosed start tag" error.
    char quote = 0;
    for (; i < in_.size(); ++i) {
        const char c = in_[i];
        if (quote) {
            if (c == quote) quote = 0;
        } else if (c == '"' || c == '\'') {
            quote = c;
        } else if (c == '>') {
            break;
        }
    }
    if (i >= in_.size()) return unclosed("start tag");
    pos_ = i + 1;
    std::string_view body = in_.substr(start + 1, i - start - 1);
    bool empty = false;
    // Only a "/" directly before ">" makes the tag self-closing. "<br/>" gives a Start named "br"
    // now and its End on the following call.
    if (body.ends_with('/')) {
        empty = true;
        body.remove_suffix(1);
    }
    size_t n = 0;
    while (n < body.size() && !xml_reader_is_space(body[n])) ++n;
    const auto name = body.substr(0, n);
    if (empty) {
        pending_end_ = true;
        pending_name_ = name;
    }
    return XmlEvent{XmlEventKind::Start, name, body.substr(n), {}};
}

// Error positions are offsets into `s`, not into the whole document. A repeated name is kept as a
// further entry.
std::expected<std::vector<XmlAttribute>, AttrError> read_attributes(std::string_view s, size_t max_count) {
    std::vector<XmlAttribute> out;
    size_t i = 0;
    while (true) {
        while (i < s.size() && xml_reader_is_space(s[i])) ++i;
        if (i >= s.size()) return out;
        const size_t name_start = i;
        while (i < s.size() && s[i] != '=' && !xml_reader_is_space(s[i])) ++i;
        const auto name = s.substr(name_start, i - name_start);
        while (i < s.size() && xml_reader_is_space(s[i])) ++i;
        if (i >= s.size() || s[i] != '=')
            return std::unexpected(AttrError{AttrErrorKind::ExpectedEq, name_start});
        ++i;
        while (i < s.size() && xml_reader_is_space(s[i])) ++i;
        if (i >= s.size() || (s[i] != '"' && s[i] != '\''))
            return std::unexpected(AttrError{AttrErrorKind::UnquotedValue, i});
        const char q = s[i];
        const size_t vstart = i + 1;
        const size_t vend = s.find(q, vstart);
        if (vend == std::string_view::npos)
            return std::unexpected(AttrError{AttrErrorKind::ExpectedQuote, i});
        // Attributes past max_count are dropped but still parsed, so a malformed one behind the
        // limit fails the whole list.
        if (out.size() < max_count) out.push_back({name, s.substr(vstart, vend - vstart)});
        // No whitespace is needed before the next name: a="1"b="2" reads as two attributes.
        i = vend + 1;
    }
}

}  // namespace vindle::html
