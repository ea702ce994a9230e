/*
 * Cuts a document held in memory into events, one for each Reader::next() call, without decoding
 * references or copying the text for the event content. next() looks at the byte at pos_ and the
 * one after it, then hands markup to the read function for its form. Those functions move pos_
 * only after finding the end of the construct. open_ carries the names of elements still open from
 * read_start() to read_end(), and to the check at the end of input. Attributes are left inside the
 * tag text until an AttributeIter walks it.
 */
#include "xml/reader.hpp"

#include <cstring>
#include <unordered_set>

namespace vindle::xml {

namespace {

// The offset of `c` at or after `from`, or npos.
size_t find_byte(std::string_view s, char c, size_t from) {
    // Callers pass the offset after an opening quote or "</", which may equal the size. Without
    // this test the length given to memchr could wrap around for a larger offset.
    if (from >= s.size()) return std::string_view::npos;
    const void* p = std::memchr(s.data() + from, c, s.size() - from);
    return p ? static_cast<size_t>(static_cast<const char*>(p) - s.data()) : std::string_view::npos;
}

// `word` must be in upper case, as only the bytes of `s` are folded. `at` must not exceed
// s.size(), or the subtraction wraps; next() has checked that a byte follows "<", so start + 2
// meets this.
bool starts_with_ci(std::string_view s, size_t at, std::string_view word) {
    if (s.size() - at < word.size()) return false;
    for (size_t i = 0; i < word.size(); ++i) {
        char c = s[at + i];
        if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
        if (c != word[i]) return false;
    }
    return true;
}

// "</a b>" and "</a/>" close an open "a" in the tolerant mode.
bool tolerant_match(std::string_view open, std::string_view found) {
    // With "a" open, "a b" and "a/" pass this test while "ab" goes on to fail on its second byte.
    // An equal name gives false, since the caller compares for equality first.
    if (found.size() <= open.size() || !found.starts_with(open)) return false;
    const char c = found[open.size()];
    return c == '\t' || c == ' ' || c == '/';
}

std::string_view trim_end(std::string_view s) {
    while (!s.empty() && is_space(s.back())) s.remove_suffix(1);
    return s;
}

// Only white space ends the name, so "item id='1'" gives 4 and a tag that begins with a space
// gives 0.
size_t name_length(std::string_view tag) {
    size_t n = 0;
    while (n < tag.size() && !is_space(tag[n])) ++n;
    return n;
}

std::string_view syntax_text(SyntaxError e) {
    switch (e) {
        case SyntaxError::InvalidBangMarkup: return "unknown markup after \"<!\"";
        case SyntaxError::UnclosedPIOrXmlDecl: return "processing instruction or declaration not closed";
        case SyntaxError::UnclosedComment: return "comment not closed";
        case SyntaxError::UnclosedDoctype: return "DOCTYPE not closed";
        case SyntaxError::UnclosedCData: return "CDATA section not closed";
        case SyntaxError::UnclosedTag: return "tag not closed";
    }
    return "syntax error";
}

}  // namespace

// `code` has a meaning only together with `kind`, which decides the enum it is cast back to.
// `found` and `expected` are used just for the end-tag errors, and the byte position is appended
// for every kind.
std::string Error::to_string() const {
    std::string out;
    switch (kind) {
        case Kind::Syntax:
            out = "syntax error: ";
            out += syntax_text(static_cast<SyntaxError>(code));
            break;
        case Kind::IllFormed:
            out = "ill-formed document: ";
            switch (static_cast<IllFormedError>(code)) {
                case IllFormedError::MissingDeclVersion: out += "XML declaration without a version"; break;
                case IllFormedError::MissingDoctypeName: out += "DOCTYPE without a name"; break;
                case IllFormedError::MissingEndTag:
                    out += "start tag not closed before the end of input";
                    break;
                case IllFormedError::UnmatchedEndTag:
                    out += "close tag </" + found + "> with no element open";
                    break;
                case IllFormedError::MismatchedEndTag:
                    out += "close tag </" + found + "> does not match the open element <" + expected + ">";
                    break;
                case IllFormedError::DoubleHyphenInComment: out += "\"--\" inside a comment"; break;
            }
            break;
        case Kind::Attr:
            out = "attribute error: ";
            switch (static_cast<AttrError>(code)) {
                case AttrError::ExpectedEq: out += "key not followed by \"=\""; break;
                case AttrError::ExpectedValue: out += "\"=\" not followed by a value"; break;
                case AttrError::UnquotedValue: out += "value not enclosed in quotes"; break;
                case AttrError::ExpectedQuote: out += "closing quote missing"; break;
                case AttrError::Duplicated: out += "duplicated attribute"; break;
            }
            break;
    }
    out += " (at byte " + std::to_string(position) + ")";
    return out;
}

// ---- attributes ----

std::optional<Result<Attribute>> AttributeIter::next() {
    if (done_) return std::nullopt;
    // Setting done_ makes an error the last result: the next call returns nullopt. Offsets here
    // count from the start of the attribute text, and base_ shifts them.
    auto fail = [&](AttrError e, size_t at) -> std::optional<Result<Attribute>> {
        done_ = true;
        return Result<Attribute>(std::unexpected(Error::attr(e, base_ + at)));
    };
    const std::string_view t = text_;
    while (pos_ < t.size() && is_space(t[pos_])) ++pos_;
    if (pos_ >= t.size()) {
        done_ = true;
        return std::nullopt;
    }
    const size_t key_start = pos_;
    while (pos_ < t.size() && !is_space(t[pos_]) && t[pos_] != '=') ++pos_;
    const std::string_view key = t.substr(key_start, pos_ - key_start);
    while (pos_ < t.size() && is_space(t[pos_])) ++pos_;
    if (pos_ >= t.size() || t[pos_] != '=') return fail(AttrError::ExpectedEq, key_start);
    ++pos_;
    while (pos_ < t.size() && is_space(t[pos_])) ++pos_;
    if (pos_ >= t.size()) return fail(AttrError::ExpectedValue, pos_);
    const char q = t[pos_];
    if (q != '"' && q != '\'') return fail(AttrError::UnquotedValue, pos_);
    // Only the same quote character closes the value, so 'say "hi"' is read whole. The value is
    // kept as written, with references such as &amp; left in place.
    const size_t close = find_byte(t, q, pos_ + 1);
    if (close == std::string_view::npos) return fail(AttrError::ExpectedQuote, pos_);
    Attribute a{key, t.substr(pos_ + 1, close - pos_ - 1), q};
    pos_ = close + 1;
    // A value must be followed by white space or the end of the tag.
    if (pos_ < t.size() && !is_space(t[pos_])) {
        // The next key starts right after the quote: still well delimited enough to
        // read, as long as it is not another "=".
        if (t[pos_] == '=') return fail(AttrError::ExpectedEq, pos_);
    }
    // Keys are compared as written, prefix included, so p:a and q:a count as different here even
    // if both prefixes name one namespace. The error points at the later key.
    for (std::string_view s : seen_)
        if (s == key) return fail(AttrError::Duplicated, key_start);
    seen_.push_back(key);
    return Result<Attribute>(a);
}

// Starts from where the iterator stands, so attributes already taken by next() are not included.
// One bad attribute drops those gathered before it.
Result<std::vector<Attribute>> AttributeIter::collect() {
    std::vector<Attribute> out;
    while (auto a = next()) {
        if (!*a) return std::unexpected(a->error());
        out.push_back(**a);
    }
    return out;
}

// ---- events ----

Result<Event> Reader::next() {
    // Once an error is stored, every later call returns it again, and reading doesn't resume after
    // the bad markup.
    if (error_) return std::unexpected(*error_);
    if (pos_ >= input_.size()) {
        if (options_.require_closed && !open_.empty())
            return fail(Error::ill_formed(IllFormedError::MissingEndTag, pos_));
        // pos_ stays at the end, so further calls give Eof again. Empty input gives Eof on the
        // first call.
        return Event{EventKind::Eof, {}, 0, pos_};
    }
    const size_t start = pos_;
    if (input_[start] != '<') {
        size_t lt = find_byte(input_, '<', start);
        // Text after the last tag has no "<" to stop it and runs to the end of input. The event is
        // never empty, because the byte at start is not "<".
        if (lt == std::string_view::npos) lt = input_.size();
        pos_ = lt;
        return Event{EventKind::Text, input_.substr(start, lt - start), 0, start};
    }
    if (start + 1 >= input_.size()) return fail(Error::syntax(SyntaxError::UnclosedTag, start));
    switch (input_[start + 1]) {
        case '!': return read_bang(start);
        case '/': return read_end(start);
        case '?': return read_pi(start);
        default: return read_start(start);
    }
}

Result<Event> Reader::read_bang(size_t start) {
    const std::string_view in = input_;
    // compare() clamps its count to the bytes left, so a cut-off opening is simply unequal and no
    // length test is needed first.
    if (in.compare(start, 4, "<!--") == 0) {
        const size_t body = start + 4;
        const size_t end = in.find("-->", body);
        if (end == std::string_view::npos) return fail(Error::syntax(SyntaxError::UnclosedComment, start));
        const std::string_view content = in.substr(body, end - body);
        if (options_.check_comments) {
            const size_t dd = content.find("--");
            // For "<!--a--b-->" at byte 0, body is 4 and dd is 1, so the error is placed at byte
            // 5.
            if (dd != std::string_view::npos)
                return fail(Error::ill_formed(IllFormedError::DoubleHyphenInComment, body + dd));
        }
        pos_ = end + 3;
        return Event{EventKind::Comment, content, 0, start};
    }
    if (in.compare(start, 9, "<![CDATA[") == 0) {
        const size_t body = start + 9;
        const size_t end = in.find("]]>", body);
        if (end == std::string_view::npos) return fail(Error::syntax(SyntaxError::UnclosedCData, start));
        pos_ = end + 3;
        return Event{EventKind::CData, in.substr(body, end - body), 0, start};
    }
    if (in.size() - start < 9) {
        // A prefix of one of the three forms cut off by the end of input.
        const std::string_view rest = in.substr(start);
        // Input ending in "<!" or "<!-" is reported as an open comment, and one ending in "<![CD"
        // as an open CDATA section. Without these checks they would fall through to
        // InvalidBangMarkup.
        if (std::string_view("<!--").starts_with(rest.substr(0, 4)) && rest.size() < 4)
            return fail(Error::syntax(SyntaxError::UnclosedComment, start));
        if (std::string_view("<![CDATA[").starts_with(rest))
            return fail(Error::syntax(SyntaxError::UnclosedCData, start));
    }
    if (starts_with_ci(in, start + 2, "DOCTYPE")) {
        // The DTD is kept as text: the declaration ends at the ">" that balances
        // its "<", with quoted text and comments skipped over.
        size_t i = start + 9;
        // Counts the declaration's own "<". In "<!DOCTYPE a [<!ELEMENT a ANY>]>" the depth rises
        // to 2 at the inner "<", returns to 1 at its ">" and reaches 0 at the last one.
        int depth = 1;
        while (i < in.size()) {
            const char c = in[i];
            // A ">" or "<" inside a quoted entity value must not change the depth, so the scan
            // jumps past the closing quote.
            if (c == '"' || c == '\'') {
                const size_t q = find_byte(in, c, i + 1);
                if (q == std::string_view::npos) break;
                i = q + 1;
                continue;
            }
            if (c == '<') {
                if (in.compare(i, 4, "<!--") == 0) {
                    const size_t e = in.find("-->", i + 4);
                    if (e == std::string_view::npos) break;
                    i = e + 3;
                    continue;
                }
                ++depth;
            } else if (c == '>') {
                if (--depth == 0) break;
            }
            ++i;
        }
        // Both tests are needed: an unclosed quote or comment leaves the loop with i still inside
        // the input but depth above 0.
        if (i >= in.size() || depth != 0) return fail(Error::syntax(SyntaxError::UnclosedDoctype, start));
        size_t body = start + 9;
        while (body < i && is_space(in[body])) ++body;
        if (body == i) return fail(Error::ill_formed(IllFormedError::MissingDoctypeName, start));
        pos_ = i + 1;
        return Event{EventKind::DocType, in.substr(body, i - body), 0, start};
    }
    return fail(Error::syntax(SyntaxError::InvalidBangMarkup, start));
}

Result<Event> Reader::read_end(size_t start) {
    const size_t gt = find_byte(input_, '>', start + 2);
    if (gt == std::string_view::npos) return fail(Error::syntax(SyntaxError::UnclosedTag, start));
    // Trimming lets "</a >" match an open "a" exactly, without the tolerant mode.
    const std::string_view name = trim_end(input_.substr(start + 2, gt - start - 2));
    if (options_.check_end_names) {
        if (open_.empty()) {
            Error e = Error::ill_formed(IllFormedError::UnmatchedEndTag, start);
            e.found = std::string(name);
            return fail(std::move(e));
        }
        if (open_.back() != name && !(options_.tolerant_end_names && tolerant_match(open_.back(), name))) {
            Error e = Error::ill_formed(IllFormedError::MismatchedEndTag, start);
            e.expected = std::string(open_.back());
            e.found = std::string(name);
            return fail(std::move(e));
        }
    }
    // With check_end_names off, an end tag may arrive when nothing is open, and pop_back() on an
    // empty container is undefined. In that mode the innermost name is dropped whatever the tag
    // says.
    if (!open_.empty()) open_.pop_back();
    pos_ = gt + 1;
    return Event{EventKind::End, name, 0, start};
}

Result<Event> Reader::read_pi(size_t start) {
    const size_t end = input_.find("?>", start + 2);
    if (end == std::string_view::npos) return fail(Error::syntax(SyntaxError::UnclosedPIOrXmlDecl, start));
    const std::string_view content = input_.substr(start + 2, end - start - 2);
    pos_ = end + 2;
    // The byte after "xml" decides: "xml version=..." is a declaration, while "xml-stylesheet ..."
    // stays a processing instruction. The match is case-sensitive.
    const bool decl = content.starts_with("xml") && (content.size() == 3 || is_space(content[3]));
    return Event{decl ? EventKind::Decl : EventKind::PI, content, 0, start};
}

Result<Event> Reader::read_start(size_t start) {
    // The tag ends at the first ">" outside quoted attribute values.
    const std::string_view in = input_;
    size_t i = start + 1;
    while (true) {
        const char* p = in.data() + i;
        const char* e = in.data() + in.size();
        while (p < e && *p != '>' && *p != '"' && *p != '\'') ++p;
        if (p == e) return fail(Error::syntax(SyntaxError::UnclosedTag, start));
        i = static_cast<size_t>(p - in.data());
        if (*p == '>') break;
        // Jumping from quote to quote keeps the ">" in <a t="x>y"> from ending the tag. An
        // unclosed quote is reported as an unclosed tag at its "<".
        const size_t q = find_byte(in, *p, i + 1);
        if (q == std::string_view::npos) return fail(Error::syntax(SyntaxError::UnclosedTag, start));
        i = q + 1;
    }
    std::string_view content = in.substr(start + 1, i - start - 1);
    pos_ = i + 1;
    // Only a slash directly before ">" counts; in <a b="/"> the last byte is the quote. An empty
    // element is not pushed to open_, since no end tag will come to remove it.
    if (!content.empty() && content.back() == '/') {
        content.remove_suffix(1);
        return Event{EventKind::Empty, content, name_length(content), start};
    }
    const size_t n = name_length(content);
    open_.push_back(content.substr(0, n));
    return Event{EventKind::Start, content, n, start};
}

Result<std::string_view> decl_version(std::string_view decl_content, size_t position) {
    // Skips "xml"; "<?" and "xml" together take 5 bytes, so with `position` at the "<" attribute
    // offsets start at position + 5. Shorter content gives an empty text and so a missing version.
    AttributeIter it(decl_content.size() >= 3 ? decl_content.substr(3) : std::string_view(), position + 5);
    auto first = it.next();
    // The version must come first: encoding before it, or an attribute that can't be parsed, gives
    // the same MissingDeclVersion. The value is returned as written, with no check of the number.
    if (!first || !*first || (*first)->key != "version")
        return std::unexpected(Error::ill_formed(IllFormedError::MissingDeclVersion, position));
    return (*first)->value;
}

}  // namespace vindle::xml
