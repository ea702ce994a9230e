/*
 * Runs short documents through the pull reader and compares the events, attributes and errors that
 * come out. Many tests go through events, which drains a Reader into tagged strings and stops at
 * the end or at the first error; the others call next themselves where offsets, attributes or
 * repeated calls matter. Attribute faults need a separate collect call, because next accepts a tag
 * without looking at them. Tables of cases compare an error's kind together with its code.
 */
#include "xml/reader.hpp"

#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace vindle::xml {
namespace {

// "S:a", "E:a", "M:a" (empty), "T:text", "C:cdata", "!:comment", "D:decl", "P:pi", "Y:doctype", or "ERR".
std::vector<std::string> events(std::string_view doc, Error* error = nullptr, ReaderOptions options = {}) {
    // Start and Empty are reduced to their names, so a fault in their attributes does not show up
    // here. The caller's error is written only on failure and otherwise keeps its old value.
    std::vector<std::string> out;
    Reader r(doc, options);
    while (true) {
        auto ev = r.next();
        if (!ev) {
            if (error) *error = ev.error();
            // Returning here is what ends the loop on bad input: the reader gives the same error
            // on each later call and would never reach Eof.
            out.push_back("ERR");
            return out;
        }
        std::string c(ev->content);
        switch (ev->kind) {
            case EventKind::Start: out.push_back("S:" + std::string(ev->name())); break;
            case EventKind::End: out.push_back("E:" + c); break;
            case EventKind::Empty: out.push_back("M:" + std::string(ev->name())); break;
            case EventKind::Text: out.push_back("T:" + c); break;
            case EventKind::CData: out.push_back("C:" + c); break;
            case EventKind::Comment: out.push_back("!:" + c); break;
            case EventKind::Decl: out.push_back("D:" + c); break;
            case EventKind::PI: out.push_back("P:" + c); break;
            case EventKind::DocType: out.push_back("Y:" + c); break;
            case EventKind::Eof: return out;
        }
    }
}

using V = std::vector<std::string>;

TEST(Reader, ByteOrderMarkIsSkippedOnlyWhenAskedAndOnlyAtTheStart) {
    ReaderOptions bom;
    bom.skip_bom = true;
    EXPECT_EQ(events("\xEF\xBB\xBF<a/>", nullptr, bom), (V{"M:a"}));
    EXPECT_EQ(events("\xEF\xBB\xBF<a/>"), (V{"T:\xEF\xBB\xBF", "M:a"}));
    // A mark anywhere but at offset 0 is ordinary text, even with the option set.
    EXPECT_EQ(events("<a/>\xEF\xBB\xBF", nullptr, bom), (V{"M:a", "T:\xEF\xBB\xBF"}));
}

TEST(Reader, TolerantEndNamesCloseOnTabSpaceOrSlashAfterTheOpenName) {
    ReaderOptions tolerant;
    tolerant.tolerant_end_names = true;
    // Tolerance affects only the comparison: the End event still carries the whole text "a b", not
    // the open name.
    EXPECT_EQ(events("<a></a b>", nullptr, tolerant), (V{"S:a", "E:a b"}));
    EXPECT_EQ(events("<a></a/>", nullptr, tolerant), (V{"S:a", "E:a/"}));
    EXPECT_EQ(events("<a></a\tx>", nullptr, tolerant), (V{"S:a", "E:a\tx"}));
    Error e;
    // "ab" begins with the open name, but "b" is not one of the accepted separators. The next case
    // is the reverse: a close name shorter than the open one does not match either.
    EXPECT_EQ(events("<a></ab>", &e, tolerant), (V{"S:a", "ERR"}));
    EXPECT_TRUE(e.is(IllFormedError::MismatchedEndTag));
    EXPECT_EQ(events("<ab></a>", &e, tolerant), (V{"S:ab", "ERR"}));
    EXPECT_EQ(events("<a></a b>", &e), (V{"S:a", "ERR"}));
    EXPECT_EQ(e.expected, "a");
    EXPECT_EQ(e.found, "a b");
}

TEST(Reader, EventsOfEveryKind) {
    EXPECT_EQ(events("<?xml version=\"1.0\"?><!DOCTYPE r SYSTEM \"r.dtd\"><?xml-stylesheet href='s'?>"
                     "<r a='1'>x &amp; y<![CDATA[<raw>&amp;]]><!-- c --><e/><f b=\"2\" /></r>"),
              (V{"D:xml version=\"1.0\"", "Y:r SYSTEM \"r.dtd\"", "P:xml-stylesheet href='s'", "S:r",
                 "T:x &amp; y", "C:<raw>&amp;", "!: c ", "M:e", "M:f", "E:r"}));
}

TEST(Reader, TextIsNotTrimmedAndDeclNeedsSpaceAfterXml) {
    EXPECT_EQ(events("  <a> \n </a>\t"), (V{"T:  ", "S:a", "T: \n ", "E:a", "T:\t"}));
    // Both begin with "<?xml", but the second target runs on into "foo" and is therefore a plain
    // processing instruction.
    EXPECT_EQ(events("<?xml?><?xmlfoo x?>"), (V{"D:xml", "P:xmlfoo x"}));
}

TEST(Reader, QuotedGreaterThanStaysInsideTheTag) {
    // The ">" in t's value must not end the tag. If it did, the content would stop at "t='x" and
    // collect would report a missing quote.
    Reader r("<a t='x>y' u=\"<\">");
    auto ev = r.next();
    ASSERT_TRUE(ev);
    EXPECT_EQ(ev->kind, EventKind::Start);
    auto attrs = ev->attributes().collect();
    ASSERT_TRUE(attrs);
    ASSERT_EQ(attrs->size(), 2u);
    EXPECT_EQ((*attrs)[0].key, "t");
    EXPECT_EQ((*attrs)[0].value, "x>y");
    EXPECT_EQ((*attrs)[1].value, "<");
}

TEST(Reader, OpenElementsAtTheEndAreNotAnError) {
    EXPECT_EQ(events("<a><b>t"), (V{"S:a", "S:b", "T:t"}));
    Reader strict("<a>", ReaderOptions{.require_closed = true});
    // The first call returns the start tag; the second finds the end of input with one element
    // open, which is an error only in strict mode.
    ASSERT_TRUE(strict.next());
    auto e = strict.next();
    ASSERT_FALSE(e);
    EXPECT_TRUE(e.error().is(IllFormedError::MissingEndTag));
}

TEST(Reader, ErrorsByKind) {
    struct Case {
        const char* doc;
        Error::Kind kind;
        uint8_t code;
    };
    // Truncated openers are reported as the construct they begin, so "<!-" is an unclosed comment.
    // In the ENTITY row the ">" closes only the inner declaration, leaving the DOCTYPE open. The
    // lower-case row shows that the keyword is matched without regard to case.
    const Case cases[] = {
        {"<a", Error::Kind::Syntax, uint8_t(SyntaxError::UnclosedTag)},
        {"<a t='>", Error::Kind::Syntax, uint8_t(SyntaxError::UnclosedTag)},
        {"</a", Error::Kind::Syntax, uint8_t(SyntaxError::UnclosedTag)},
        {"<", Error::Kind::Syntax, uint8_t(SyntaxError::UnclosedTag)},
        {"<!-- x", Error::Kind::Syntax, uint8_t(SyntaxError::UnclosedComment)},
        {"<!-", Error::Kind::Syntax, uint8_t(SyntaxError::UnclosedComment)},
        {"<![CDATA[x", Error::Kind::Syntax, uint8_t(SyntaxError::UnclosedCData)},
        {"<![CD", Error::Kind::Syntax, uint8_t(SyntaxError::UnclosedCData)},
        {"<!DOCTYPE r [<!ENTITY a 'b'>", Error::Kind::Syntax, uint8_t(SyntaxError::UnclosedDoctype)},
        {"<?pi", Error::Kind::Syntax, uint8_t(SyntaxError::UnclosedPIOrXmlDecl)},
        {"<!ELEMENT x>", Error::Kind::Syntax, uint8_t(SyntaxError::InvalidBangMarkup)},
        {"<!DOCTYPE>", Error::Kind::IllFormed, uint8_t(IllFormedError::MissingDoctypeName)},
        {"<!doctype   >", Error::Kind::IllFormed, uint8_t(IllFormedError::MissingDoctypeName)},
        {"</a>", Error::Kind::IllFormed, uint8_t(IllFormedError::UnmatchedEndTag)},
        {"<a><b></a>", Error::Kind::IllFormed, uint8_t(IllFormedError::MismatchedEndTag)},
    };
    for (const Case& c : cases) {
        Error e;
        auto ev = events(c.doc, &e);
        ASSERT_EQ(ev.back(), "ERR") << c.doc;
        // The code alone is ambiguous, as each error enum starts again at 0: InvalidBangMarkup and
        // MissingDeclVersion share that number. Only kind tells them apart.
        EXPECT_EQ(e.kind, c.kind) << c.doc << ": " << e.to_string();
        EXPECT_EQ(e.code, c.code) << c.doc << ": " << e.to_string();
    }
}

TEST(Reader, MismatchNamesBothTagsAndTheErrorRepeats) {
    Reader r("<a><b></a><c/>");
    ASSERT_TRUE(r.next());
    ASSERT_TRUE(r.next());
    auto e = r.next();
    ASSERT_FALSE(e);
    EXPECT_EQ(e.error().expected, "b");
    EXPECT_EQ(e.error().found, "a");
    // The offset is that of the close tag's "<": "<a>" takes bytes 0 to 2 and "<b>" bytes 3 to 5.
    EXPECT_EQ(e.error().position, 6u);
    EXPECT_NE(e.error().to_string().find("</a>"), std::string::npos);
    EXPECT_FALSE(r.next());  // stays at the error
}

TEST(Reader, CommentsAreCheckedOnlyWhenAsked) {
    EXPECT_EQ(events("<!-- a -- b -->"), (V{"!: a -- b "}));
    Reader r("<!-- a -- b -->", ReaderOptions{.check_comments = true});
    auto e = r.next();
    ASSERT_FALSE(e);
    EXPECT_TRUE(e.error().is(IllFormedError::DoubleHyphenInComment));
}

TEST(Reader, AttributeErrors) {
    struct Case {
        const char* tag;
        AttrError error;
    };
    // ExpectedEq covers a key at the end of the tag, a key followed by another key, and a stray
    // "=" straight after a value. White space after "=" is skipped, so "b= " still counts as
    // having no value.
    const Case cases[] = {
        {"<a b>", AttrError::ExpectedEq},         {"<a b c='1'>", AttrError::ExpectedEq},
        {"<a b=>", AttrError::ExpectedValue},     {"<a b= >", AttrError::ExpectedValue},
        {"<a b=1>", AttrError::UnquotedValue},    {"<a b='1' b=\"2\">", AttrError::Duplicated},
        {"<a b='1'='2'>", AttrError::ExpectedEq},
    };
    for (const Case& c : cases) {
        Reader r(c.tag);
        auto ev = r.next();
        // The tag itself must read without error; the fault appears only once the attributes are
        // collected.
        ASSERT_TRUE(ev) << c.tag;
        auto attrs = ev->attributes().collect();
        ASSERT_FALSE(attrs) << c.tag;
        EXPECT_TRUE(attrs.error().is(c.error)) << c.tag << ": " << attrs.error().to_string();
    }
    // A missing closing quote is seen as an unclosed tag unless a ">" follows.
    AttributeIter it("  b='1", 0);
    auto a = it.next();
    // The outer optional says that there is a result, the inner one that it is an error. After
    // that error the iterator returns an empty optional, so a loop over it ends.
    ASSERT_TRUE(a && !*a);
    EXPECT_TRUE(a->error().is(AttrError::ExpectedQuote));
    EXPECT_FALSE(it.next());
}

TEST(Reader, AttributesKeepOrderQuotesAndWhiteSpace) {
    // White space around "=" and between attributes, line feed and tab included, belongs to
    // neither key nor value. The double quote inside y is plain text because y is delimited by
    // single quotes.
    Reader r("<e  x = \"1\"\ny='a\"b'\t z=\"\"/>");
    auto ev = r.next();
    ASSERT_TRUE(ev);
    EXPECT_EQ(ev->kind, EventKind::Empty);
    EXPECT_EQ(ev->name(), "e");
    auto attrs = ev->attributes().collect();
    ASSERT_TRUE(attrs);
    ASSERT_EQ(attrs->size(), 3u);
    EXPECT_EQ((*attrs)[0].key, "x");
    EXPECT_EQ((*attrs)[0].value, "1");
    EXPECT_EQ((*attrs)[1].value, "a\"b");
    EXPECT_EQ((*attrs)[1].quote, '\'');
    EXPECT_EQ((*attrs)[2].value, "");
}

TEST(Reader, BillionLaughsDoctypeIsKeptAsTextAndNothingExpands) {
    std::string doc = "<?xml version=\"1.0\"?>\n<!DOCTYPE lolz [\n <!ENTITY lol \"lol\">\n";
    // Each entity refers ten times to the one before it: lol1 holds ten of lol, lol2 ten of lol1.
    // Expanding lol9 would therefore give 10^9 copies of "lol".
    for (int i = 1; i <= 9; ++i) {
        doc += " <!ENTITY lol" + std::to_string(i) + " \"";
        for (int j = 0; j < 10; ++j) doc += "&lol" + (i == 1 ? std::string() : std::to_string(i - 1)) + ";";
        doc += "\">\n";
    }
    // The ">" inside this comment, like those ending the ENTITY declarations, must not be taken
    // for the end of the DOCTYPE.
    doc += " <!-- a > inside a comment -->\n]>\n<lolz>&lol9;</lolz>";
    std::vector<Event> got;
    size_t total = 0;
    Reader r(doc);
    while (true) {
        auto ev = r.next();
        ASSERT_TRUE(ev) << ev.error().to_string();
        if (ev->kind == EventKind::Eof) break;
        total += ev->content.size();
        got.push_back(*ev);
    }
    // The seven are the declaration, a line feed, the DOCTYPE, a line feed, the start tag, its
    // text and the end tag. That puts the DOCTYPE at index 2 and the reference at index 5.
    ASSERT_EQ(got.size(), 7u);
    EXPECT_EQ(got[2].kind, EventKind::DocType);
    EXPECT_TRUE(got[2].content.starts_with("lolz [\n <!ENTITY lol \"lol\">"));
    EXPECT_TRUE(got[2].content.ends_with("-->\n]"));
    EXPECT_EQ(got[5].content, "&lol9;");
    // Every event is a slice of the input: nothing was expanded.
    EXPECT_LE(total, doc.size());
}

TEST(Reader, DeclVersion) {
    EXPECT_EQ(decl_version("xml version='1.0' encoding='UTF-8'").value(), "1.0");
    // A version must come first: another pseudo-attribute in its place gives the same error as a
    // declaration with none.
    EXPECT_TRUE(decl_version("xml encoding='UTF-8'").error().is(IllFormedError::MissingDeclVersion));
    EXPECT_TRUE(decl_version("xml").error().is(IllFormedError::MissingDeclVersion));
}

TEST(Reader, EmptyInputIsJustTheEnd) {
    Reader r("");
    auto ev = r.next();
    ASSERT_TRUE(ev);
    EXPECT_EQ(ev->kind, EventKind::Eof);
    // Asking again after the end is allowed and gives Eof once more.
    EXPECT_EQ(r.next()->kind, EventKind::Eof);
}

}  // namespace
}  // namespace vindle::xml
