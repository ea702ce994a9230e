// The E4X serialiser: golden pretty-printing and namespace cases, the escapes,
// string values, and python3's parsers reading back what we print.

#include <cstdio>
#include <fstream>
#include <sstream>

#include "core/avm2/e4x/serializer.hpp"
#include "core/avm2/tests/avm2_test_util.hpp"
#include "core/avm2/tests/e4x_test_util.hpp"

namespace vindle::avm2 {
namespace {

using common::AvmString;
using testing::dump;

// Keeps comments and processing instructions but drops white-space-only text. It suits reading
// back pretty-printed output, whose indentation would otherwise return as extra text nodes.
constexpr E4XParseOptions KEEP_MARKUP{false, false, true};
constexpr E4XParseOptions SERIALIZER_KEEP_ALL{false, false, false};

// print() fills in its own XmlSettings, so its results don't depend on the settings stored in the
// runtime. TheRuntimeSettingsApply covers those through the overloads that take an activation.
class E4XSerializer : public testing::Avm2Test {
protected:
    static AvmString s(Activation& act, std::string_view t) { return AvmString::new_utf8(act.gc(), t); }
    static E4XNode one(Activation& act, std::string_view text, E4XParseOptions o = KEEP_MARKUP) {
        auto r = E4XNode::parse_text(act, s(act, text), o);
        if (!r || r->size() != 1) {
            ADD_FAILURE() << text << " did not parse to one node";
            return E4XNode::placeholder(act.gc());
        }
        return (*r)[0];
    }
    static std::string print(Activation& act, E4XNode n, bool pretty = true, int32_t indent = 2) {
        XmlSettings settings;
        settings.pretty_printing = pretty;
        settings.pretty_indent = indent;
        return to_xml_string(act.gc(), n, settings).to_utf8();
    }
};

TEST_F(E4XSerializer, GoldenCases) {
    std::ifstream in(std::string(VINDLE_SOURCE_DIR) + "/core/avm2/tests/fixtures/e4x/serialize.golden");
    ASSERT_TRUE(in);
    struct Case {
        std::string header, expected;
    };
    std::vector<Case> cases;
    for (std::string line; std::getline(in, line);) {
        // Lines starting with '#' are skipped everywhere, also between the lines of an expected
        // output, so no expected line can begin with that character.
        if (line.starts_with("#")) continue;
        // A "@@ " line opens a case, and the lines up to the next one are its expected output.
        if (line.starts_with("@@ ")) {
            cases.push_back({line.substr(3), {}});
            continue;
        }
        // Text before the first header belongs to no case, and back() on an empty vector would be
        // undefined behaviour.
        ASSERT_FALSE(cases.empty());
        std::string& e = cases.back().expected;
        // Newlines are put between lines and not after them, so the expected text has no trailing
        // newline. Blank lines at the very start of an output leave no trace.
        if (!e.empty()) e += '\n';
        e += line;
    }
    // Guards against a truncated or misread file passing with next to nothing tested.
    ASSERT_GT(cases.size(), 10u);
    run([&](Activation& act) {
        for (const auto& c : cases) {
            std::istringstream h(c.header);
            std::string pretty, path;
            int32_t indent = 0;
            // The header reads as the pretty flag, the indent, the path and the input. In "on 2
            // 0.1 <a>...</a>" the node printed is child 1 of child 0 of the root, while "-" as the
            // path prints the root itself.
            h >> pretty >> indent >> path;
            std::string input;
            // The rest of the line is the input, so it may contain spaces. Skipping white space
            // first means that it can't start with any.
            std::getline(h >> std::ws, input);
            E4XNode n = one(act, input);
            if (path != "-") {
                std::istringstream p(path);
                for (std::string i; std::getline(p, i, '.');) n = n.child(std::stoul(i));
            }
            EXPECT_EQ(print(act, n, pretty == "on", indent), c.expected) << c.header;
        }
    });
}

TEST_F(E4XSerializer, NamespacesMadeThroughTheApiAreDeclaredAfterTheAttributes) {
    run([&](Activation& act) {
        auto a = one(act, "<a x=\"1\"/>");
        auto x = a.attributes()[0];
        // This changes the attribute's own namespace without adding a declaration to the element.
        // The serialiser has to notice that p is bound nowhere and write the xmlns:p itself.
        x.set_namespace(act.gc(), E4XNamespace::make(act.gc(), s(act, "u"), s(act, "p")));
        EXPECT_EQ(print(act, a), "<a p:x=\"1\" xmlns:p=\"u\"/>");
        // A namespace without prefix, declared nowhere, becomes the default one.
        auto b = E4XNode::element(act.gc(), s(act, "v"), s(act, "b"));
        // The empty text node is a child all the same, so the element prints as a start and end
        // tag instead of <b xmlns="v"/>.
        b.append_child(act.gc(), E4XNode::text(act.gc(), s(act, "")));
        EXPECT_EQ(print(act, b), "<b xmlns=\"v\"></b>");
    });
}

TEST_F(E4XSerializer, TheRuntimeSettingsApply) {
    run([&](Activation& act) {
        auto a = one(act, "<a><b/></a>");
        // The overload that takes the activation uses the runtime's settings, which start out as
        // pretty printing with an indent of 2.
        EXPECT_EQ(to_xml_string(act, a).to_utf8(), "<a>\n  <b/>\n</a>");
        // The change must show in the very next call, so the settings have to be read on each
        // print.
        act.avm2().xml_settings.pretty_indent = 1;
        EXPECT_EQ(to_xml_string(act, a).to_utf8(), "<a>\n <b/>\n</a>");
        act.avm2().xml_settings.pretty_printing = false;
        EXPECT_EQ(xml_to_string(act, a).to_utf8(), "<a><b/></a>");
    });
}

TEST_F(E4XSerializer, Escapes) {
    run([&](Activation& act) {
        // In element text just &, < and > are replaced. In attributes > stays, but the double
        // quote, tab, newline and carriage return become references, because an XML parser turns
        // literal white space in an attribute value into spaces.
        const std::string all = "&<>\"'\t\n\r x";
        EXPECT_EQ(escape_element_value(act.gc(), s(act, all)).to_utf8(), "&amp;&lt;&gt;\"'\t\n\r x");
        EXPECT_EQ(escape_attribute_value(act.gc(), s(act, all)).to_utf8(),
                  "&amp;&lt;>&quot;'&#x9;&#xA;&#xD; x");
        // Wide strings keep their units.
        EXPECT_EQ(escape_element_value(act.gc(), s(act, "\xE2\x82\xAC<")).to_utf8(), "\xE2\x82\xAC&lt;");
    });
}

// An element without element children gives its text alone: "a", a comment and CDATA "b" make
// "ab". Once there is an element child, as in t<b/>, the string is the full markup, laid out by
// the settings.
TEST_F(E4XSerializer, StringValues) {
    struct Case {
        std::string_view input;
        std::string_view value;
    } cases[] = {
        {"<a>a<!--c--><![CDATA[b]]></a>", "ab"},
        {"<a><!--c--></a>", ""},
        {"<a/>", ""},
        {"<a>&lt;x</a>", "<x"},
        {"<a>t<b/></a>", "<a>\n  t\n  <b/>\n</a>"},
    };
    run([&](Activation& act) {
        XmlSettings settings;
        for (const auto& c : cases)
            EXPECT_EQ(xml_to_string(act.gc(), one(act, c.input), settings).to_utf8(), c.value) << c.input;
        // Single nodes follow their kind. An attribute gives its plain value, so "&lt;" comes back
        // as "<", and text gives its content, while comments and processing instructions give
        // their markup.
        auto a = one(act, "<a x=\"&lt;\"><!--c--><?p d?>t</a>");
        EXPECT_EQ(xml_to_string(act.gc(), a.attributes()[0], settings).to_utf8(), "<");
        EXPECT_EQ(xml_to_string(act.gc(), a.child(0), settings).to_utf8(), "<!--c-->");
        EXPECT_EQ(xml_to_string(act.gc(), a.child(1), settings).to_utf8(), "<?p d?>");
        EXPECT_EQ(xml_to_string(act.gc(), a.child(2), settings).to_utf8(), "t");
    });
}

// Documents for the round trips: names, namespaces, attributes, references,
// comments, processing instructions, CDATA and mixed content.
const char* const DOCUMENTS[] = {
    "<a/>",
    "<a>text</a>",
    "<a x=\"1\" y='two'><b>t</b><c/>tail</a>",
    "<p:a xmlns:p=\"urn:p\" xmlns=\"urn:d\"><b p:x=\"1\"/><p:c>x</p:c><d xmlns=\"\"/></p:a>",
    "<a xmlns:p=\"u\"><p:b xmlns:p=\"v\"><p:c/></p:b><p:d/></a>",
    "<a>&lt;&gt;&amp;&quot;&apos;&#65;&#x20AC;</a>",
    "<a x=\"&lt;&amp;&quot;&#9;&#10;&#13;'\"/>",
    "<a><!-- comment --><?pi data?><![CDATA[<raw & text>]]></a>",
    "<a>one<b>two</b>three<c>four<d/>five</c>six</a>",
    "<a>\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80</a>",
    "<a xml:lang=\"en\"><b xml:space=\"preserve\">  </b></a>",
    "<a><b><c><d><e>deep</e></d></c></b></a>",
};

TEST_F(E4XSerializer, ParsePrintParseRoundTripsAreEqual) {
    run([&](Activation& act) {
        for (const char* doc : DOCUMENTS)
            for (bool pretty : {false, true}) {
                auto a = one(act, doc, SERIALIZER_KEEP_ALL);
                const std::string text = print(act, a, pretty);
                // The options have to match the way the text was printed. Flat output is read back
                // with everything kept, pretty output without its indentation.
                auto b = one(act, text, pretty ? KEEP_MARKUP : SERIALIZER_KEEP_ALL);
                // Pretty printing drops white-space-only text on the way back.
                if (pretty) a.normalize(act.gc());
                EXPECT_TRUE(a.equals(b)) << doc << " printed as " << text;
                // Printing the reparsed tree must give the same text again, which also catches
                // differences that equals() ignores, such as prefixes.
                EXPECT_EQ(print(act, b, pretty), print(act, a, pretty)) << doc;
            }
    });
}

// The fuzz target's property over the documents above under every setting.
TEST_F(E4XSerializer, EveryParseSettingPrintsToAnEqualTree) {
    run([&](Activation& act) {
        for (const char* doc : DOCUMENTS)
            for (int bits = 0; bits < 8; ++bits) {
                // Each bit switches one flag off, so 0 has all three on and 7 equals
                // SERIALIZER_KEEP_ALL.
                const E4XParseOptions o{(bits & 1) == 0, (bits & 2) == 0, (bits & 4) == 0};
                auto a = one(act, doc, o);
                const std::string text = print(act, a, false);
                auto b = one(act, text, o);
                // Neighbouring text nodes print as one run and are read back as one node, so both
                // trees are normalized before they are compared.
                a.normalize(act.gc());
                b.normalize(act.gc());
                EXPECT_TRUE(a.equals(b)) << doc << " with settings " << bits << " printed as " << text;
            }
    });
}

std::string json_string(const std::string& s) {
    std::string o = "\"";
    // The unsigned type matters: with a signed char, UTF-8 bytes would be negative, fall under the
    // c < 0x20 test and be written as escapes.
    for (unsigned char c : s) {
        if (c == '"' || c == '\\') {
            o += '\\';
            o += static_cast<char>(c);
        } else if (c < 0x20) {
            // The escape takes 6 characters and the terminator one, so 8 bytes are enough.
            char buf[8];
            std::snprintf(buf, sizeof buf, "\\u%04x", c);
            o += buf;
        } else {
            o += static_cast<char>(c);
        }
    }
    return o + "\"";
}

TEST_F(E4XSerializer, Python3ParsersReadBackTheSameNamesAttributesAndText) {
    const std::string path = ::testing::TempDir() + "/e4x_oracle_cases.jsonl";
    {
        // The enclosing block closes the stream, and so flushes it, before the script opens the
        // file.
        std::ofstream out(path);
        run([&](Activation& act) {
            for (const char* doc : DOCUMENTS)
                for (bool pretty : {false, true}) {
                    auto a = one(act, doc, pretty ? KEEP_MARKUP : SERIALIZER_KEEP_ALL);
                    out << "{\"input\": " << json_string(doc)
                        << ", \"output\": " << json_string(print(act, a, pretty))
                        << ", \"pretty\": " << (pretty ? "true" : "false") << "}\n";
                }
        });
    }
    const std::string cmd =
        "python3 " + std::string(VINDLE_SOURCE_DIR) + "/core/avm2/tests/e4x_oracle.py " + path;
    // The pipe carries the script's standard output. If python3 can't be found the shell still
    // starts, so that case shows up as a nonzero status and not as a null pipe.
    FILE* p = popen(cmd.c_str(), "r");
    ASSERT_NE(p, nullptr);
    std::string report;
    char buf[4096];
    while (size_t n = fread(buf, 1, sizeof buf, p)) report.append(buf, n);
    // pclose() comes after the output has been read to its end; it waits for the script and
    // returns its status.
    const int status = pclose(p);
    EXPECT_EQ(status, 0) << report;
    // An exit status of 0 alone could come from a script that read nothing. With 12 documents
    // printed in two ways, the report has to say "checked 24".
    EXPECT_NE(report.find("checked " + std::to_string(2 * std::size(DOCUMENTS))), std::string::npos)
        << report;
}

TEST_F(E4XSerializer, DeepDocumentsPrintWithoutRecursion) {
    constexpr size_t depth = 1'000'000;
    std::string text;
    text.reserve(depth * 7 + 1);
    for (size_t i = 0; i < depth; ++i) text += "<a>";
    for (size_t i = 0; i < depth; ++i) text += "</a>";
    run([&](Activation& act) {
        auto root = one(act, text);
        // Printed flat, since indentation that grows with each of a million levels would make the
        // output quadratic in size.
        const std::string out = print(act, root, false);
        std::string want;
        want.reserve(depth * 7);
        // One level fewer than the depth, because the innermost element is empty and prints as
        // <a/>.
        for (size_t i = 0; i + 1 < depth; ++i) want += "<a>";
        want += "<a/>";
        for (size_t i = 0; i + 1 < depth; ++i) want += "</a>";
        // A plain comparison, as EXPECT_EQ would print both strings of about seven million
        // characters on failure.
        EXPECT_TRUE(out == want);
    });
}

}  // namespace
}  // namespace vindle::avm2
