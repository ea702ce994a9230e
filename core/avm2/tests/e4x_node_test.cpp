// The E4X node tree and parser: structure operations, the parse results of the
// parse settings, names and namespaces, and the parser's error table.

#include <fstream>
#include <sstream>

#include "core/avm2/e4x/node.hpp"
#include "core/avm2/tests/avm2_test_util.hpp"
#include "core/avm2/tests/e4x_test_util.hpp"

namespace vindle::avm2 {
namespace {

using common::AvmString;
using testing::dump;

// The helpers report a bad parse with ADD_FAILURE and then hand back something usable, an empty
// list or a placeholder node, because a function that returns a value can't use ASSERT. The test
// goes on after such a failure, so later mismatches in it may just follow from the first one.
class E4X : public testing::Avm2Test {
protected:
    static AvmString s(Activation& act, std::string_view t) { return AvmString::new_utf8(act.gc(), t); }
    static E4XNodeList parse(Activation& act, std::string_view text, E4XParseOptions o = {}) {
        auto r = E4XNode::parse_text(act, s(act, text), o);
        if (!r) {
            ADD_FAILURE() << text << ": " << r.error().debug_string();
            return {};
        }
        return *r;
    }
    // Wants exactly one top-level node. Text with several roots such as "<a/><b/>", or with none,
    // is a test failure, and the placeholder spares callers from indexing an empty list.
    static E4XNode one(Activation& act, std::string_view text, E4XParseOptions o = {}) {
        auto l = parse(act, text, o);
        if (l.size() != 1) {
            ADD_FAILURE() << text << " gave " << l.size() << " nodes";
            return E4XNode::placeholder(act.gc());
        }
        return l[0];
    }
};

// All three flags off keeps what the default options drop: white-space-only text, the spaces
// around text, comments and processing instructions. Under {} "<a> <b/> </a>" has one child, under
// KEEP_ALL it has three.
constexpr E4XParseOptions KEEP_ALL{false, false, false};

// The rows also fix the white-space rules. By default text is trimmed, form feeds included, so
// "<a>  x  </a>" gives "x". Text made of spaces between tags vanishes, yet a lone form feed leaves
// an empty text node. CDATA is exempt: its two spaces stay, and an empty section still makes a
// node.
TEST_F(E4X, ParseResultsUnderEachSetting) {
    // The tree column is written in the notation of dump() and compared as a string, so a change
    // to dump() means a change to these rows. An empty tree stands for an empty node list, as for
    // the input "".
    struct Case {
        std::string_view text;
        E4XParseOptions options;
        std::string_view tree;
    } cases[] = {
        {"", {}, ""},
        {"<a/><b/>", {}, "<a></> | <b></>"},
        {"text<a/>", {}, "T\"text\" | <a></>"},
        {"<a> <b/> </a>", {}, "<a><b></></>"},
        {"<a> <b/> </a>", KEEP_ALL, "<a>T\" \"<b></>T\" \"</>"},
        {"<a>  x  </a>", {}, "<a>T\"x\"</>"},
        {"<a>\f x \f</a>", {}, "<a>T\"x\"</>"},
        {"<a>\f</a>", {}, "<a>T\"\"</>"},
        {"<a><![CDATA[  ]]></a>", {}, "<a>C\"  \"</>"},
        {"<a><![CDATA[]]></a>", {}, "<a>C\"\"</>"},
        {"<a>&lt;&amp;&#65;&#x42;&unknown;</a>", {}, "<a>T\"<&AB&unknown;\"</>"},
        {"<a>a & b</a>", {}, "<a>T\"a & b\"</>"},
        {"<a><![CDATA[&lt;]]></a>", {}, "<a>C\"&lt;\"</>"},
        {"<?target  some data ?>", KEEP_ALL, "?target\"some data \""},
        {"<?target?>", KEEP_ALL, "?target\"\""},
        {"<?t\tx y?>", KEEP_ALL, "?t\tx\"y\""},
        {"<?t &lt; x?>", KEEP_ALL, "?t\"< x\""},
        {"<?target data?><a/>", {}, "<a></>"},
        {"<?xml version=\"1.0\"?><a/>", KEEP_ALL, "<a></>"},
        {"<!DOCTYPE a><a/>", KEEP_ALL, "<a></>"},
        {"<a><!-- c &amp; -- d --></a>", KEEP_ALL, "<a>!\" c & -- d \"</>"},
        {"<a><!-- c --></a>", {}, "<a></>"},
        {"\xEF\xBB\xBF<a/>", {}, "<a></>"},
        {"<a x=\"1\t\n2\" y='&quot;'/>", {}, "<a @x=\"1\t\n2\" @y=\"\"\"></>"},
        {"<a><b></b c></a>", {}, "<a><b></></>"},
        {"<a></a/>", {}, "<a></>"},
        {"<p:a xmlns:p=\"u\"/>", {}, "<{u}p:a xmlns:p=\"u\"></>"},
        {"<a xmlns=\"u\"/>", {}, "<{u}a xmlns=\"u\"></>"},
        {"<a xmlns=\"u\"><b/></a>", {}, "<{u}a xmlns=\"u\"><{u}b></></>"},
        {"<a xmlns=\"u\"><b xmlns=\"\"/></a>", {}, "<{u}a xmlns=\"u\"><{}b xmlns=\"\"></></>"},
        {"<a xmlns:p=\"u\" p:x=\"1\" y=\"2\"><p:b/></a>",
         {},
         "<a @{u}p:x=\"1\" @y=\"2\" xmlns:p=\"u\"><{u}p:b></></>"},
        {"<a xml:lang=\"en\"/>", {}, "<a @{http://www.w3.org/XML/1998/namespace}xml:lang=\"en\"></>"},
        {"<a xmlns:p=\"&amp;u\"><p:b/></a>", {}, "<a xmlns:p=\"&u\"><{&u}p:b></></>"},
        {"<p:a xmlns:p=\"u\"><p:b xmlns:p=\"v\"/><p:c/></p:a>",
         {},
         "<{u}p:a xmlns:p=\"u\"><{v}p:b xmlns:p=\"v\"></><{u}p:c></></>"},
        {"<a>\xC3\xA9\xE2\x82\xAC</a>", {}, "<a>T\"\xC3\xA9\xE2\x82\xAC\"</>"},
    };
    // On references, the rows show that named and numeric ones are decoded in text, attributes,
    // namespace URIs, comments and processing instructions, while "&unknown;" and a bare "&" stay
    // as typed. CDATA is left alone, so "&lt;" inside it remains four characters.
    run([&](Activation& act) {
        for (const auto& c : cases) EXPECT_EQ(dump(parse(act, c.text, c.options)), c.tree) << c.text;
    });
}

// An element without a prefix takes the caller's default, here "d". The attribute x beside it gets
// no namespace, since defaults don't reach attributes.
TEST_F(E4X, DefaultXmlNamespaceOfTheCallerAppliesToUnboundElementsOnly) {
    run([&](Activation& act) {
        // Has to be set before the parse calls below, because the parser picks the default up from
        // the activation it is given.
        act.default_xml_namespace =
            Namespace::package(act.gc(), act.strings().intern_static("d"), ApiVersion::AllVersions);
        // The inner xmlns="" overrides the caller's default. It gives b a namespace with an empty
        // URI, dumped as {}b, which differs from having no namespace at all.
        EXPECT_EQ(dump(parse(act, "<a x=\"1\"><b xmlns=\"\"/></a>")),
                  "<{d}a @x=\"1\"><{}b xmlns=\"\"></></>");
        // A default declared in the document wins over the caller's.
        EXPECT_EQ(dump(parse(act, "<a xmlns=\"u\"/>")), "<{u}a xmlns=\"u\"></>");
    });
}

TEST_F(E4X, NullishParsesToNothingAndOtherValuesByTheirString) {
    run([&](Activation& act) {
        // Undefined and null succeed with an empty list; they are neither errors nor the texts
        // "undefined" and "null".
        for (Value v : {Value::undefined(), Value::null()}) {
            auto r = E4XNode::parse(act, v, {});
            // Inside the lambda an ASSERT leaves just the lambda, not the whole test, so code
            // placed after run() still executes.
            ASSERT_TRUE(r);
            EXPECT_TRUE(r->empty());
        }
        // The number is turned into "3.5" first, and that string parses as one top-level text
        // node.
        auto r = E4XNode::parse(act, Value::number(3.5), {});
        ASSERT_TRUE(r);
        EXPECT_EQ(dump(*r), "T\"3.5\"");
    });
}

// The golden file holds one case per pair of lines: the input (with \n, \t
// and \\ escapes), then the thrown error's class, id and message.
TEST_F(E4X, ParserErrorTable) {
    // The path starts at the source tree, so the test doesn't depend on the directory it is run
    // from.
    std::ifstream in(std::string(VINDLE_SOURCE_DIR) + "/core/avm2/tests/fixtures/e4x/parse_errors.golden");
    ASSERT_TRUE(in) << "golden file";
    // A backslash consumes the next character: n and t become newline and tab, and any other
    // character stands for itself. An input that must begin with '#' can therefore be written
    // "\#". A lone backslash at the end of a line is kept.
    auto unescape = [](const std::string& l) {
        std::string o;
        for (size_t i = 0; i < l.size(); ++i) {
            if (l[i] == '\\' && i + 1 < l.size()) {
                const char c = l[++i];
                o += c == 'n' ? '\n' : c == 't' ? '\t' : c;
            } else {
                o += l[i];
            }
        }
        return o;
    };
    std::string input, expected;
    int cases = 0;
    run([&](Activation& act) {
        while (std::getline(in, input)) {
            // Blank lines and '#' lines are skipped just where an input is due. The line after an
            // input is taken as the expected message whatever it holds, so a comment between the
            // two would break the pairing.
            if (input.empty() || input[0] == '#') continue;
            // An input without a second line at the end of the file fails here instead of being
            // checked against the message of the case before it.
            ASSERT_TRUE(std::getline(in, expected));
            const std::string text = unescape(input);
            // With KEEP_ALL nothing is dropped by the options, so malformed comments and
            // processing instructions are parsed under the same settings as the rest.
            auto r = E4XNode::parse_text(act, s(act, text), KEEP_ALL);
            ASSERT_FALSE(r) << text << " parsed as " << dump(*r);
            auto f = testing::facts(r.error());
            ASSERT_TRUE(f) << text;
            // The class is the same for every case. What varies is the message, and the second
            // line of the pair must match it in full.
            EXPECT_EQ(f->cls, ErrorClass::TypeError) << text;
            EXPECT_EQ(f->message, expected) << text;
            ++cases;
        }
    });
    // Without this count, a file that is empty or holds nothing but comments would pass with no
    // case run.
    EXPECT_GT(cases, 0);
}

// At a million levels, one native stack frame per level would overflow the stack, so each
// operation called here has to walk the tree iteratively.
TEST_F(E4X, DeepDocumentsParseCopyCompareAndNormalizeWithoutRecursion) {
    constexpr size_t depth = 1'000'000;
    std::string text;
    // "<a>" and "</a>" take 7 characters per level, and the "x" in the middle takes one more.
    text.reserve(depth * 7 + 1);
    for (size_t i = 0; i < depth; ++i) text += "<a>";
    text += "x";
    for (size_t i = 0; i < depth; ++i) text += "</a>";
    run([&](Activation& act) {
        auto root = one(act, text);
        auto copy = root.deep_copy(act.gc());
        // equals() compares structure, while == asks whether two handles refer to the same node. A
        // deep copy must pass the first and fail the second.
        EXPECT_TRUE(root.equals(copy));
        EXPECT_FALSE(root == copy);
        copy.normalize(act.gc());
        E4XNode n = copy;
        size_t levels = 0;
        // The loop ends at the text node, so levels counts elements and must come out as the full
        // depth. The child count check makes sure that normalize() neither dropped nor added a
        // level on the way.
        while (n.is_element()) {
            ASSERT_EQ(n.child_count(), 1u);
            n = n.child(0);
            ++levels;
        }
        EXPECT_EQ(levels, depth);
        EXPECT_EQ(n.value().to_utf8(), "x");
    });
}

TEST_F(E4X, CopiesShareNothingButNamesValuesAndDeclarations) {
    run([&](Activation& act) {
        auto a = one(act, "<p:a xmlns:p=\"u\" x=\"1\"><b>t</b><!--c--></p:a>", KEEP_ALL);
        // Any value that is set will do here, and the node's own data is at hand. It exists so
        // that the notification check on the copy below proves something.
        a.set_notification(act.gc(), a.data());
        auto c = a.deep_copy(act.gc());
        EXPECT_EQ(dump(c), dump(a));
        EXPECT_FALSE(c.parent());
        EXPECT_FALSE(c.notification());
        // Children and attributes of the copy must point at the copy. A stale pointer to the
        // original would not show in the dump comparison above.
        for (const auto& k : c.children()) EXPECT_TRUE(*k.parent() == c);
        for (const auto& k : c.attributes()) EXPECT_TRUE(*k.parent() == c);
        EXPECT_FALSE(c.child(0) == a.child(0));
        // An attribute copied by itself comes out detached, although the original still belongs to
        // its element.
        auto attr = a.attributes()[0].deep_copy(act.gc());
        EXPECT_FALSE(attr.parent());
        EXPECT_EQ(dump(attr), "@x=\"1\"");
    });
}

TEST_F(E4X, Equality) {
    // Attribute order doesn't count but child order does, and text equals CDATA with the same
    // content. A comment differs from text of the same content, and processing instructions
    // compare by target as well as value.
    struct Case {
        std::string_view a, b;
        bool equal;
    } cases[] = {
        {"<a x=\"1\" y=\"2\"/>", "<a y=\"2\" x=\"1\"/>", true},
        {"<a>t</a>", "<a><![CDATA[t]]></a>", true},
        {"<a><b/><c/></a>", "<a><c/><b/></a>", false},
        {"<p:a xmlns:p=\"u\"/>", "<q:a xmlns:q=\"u\"/>", true},  // prefixes are not compared
        {"<p:a xmlns:p=\"u\"/>", "<a/>", false},
        {"<a x=\"1\"/>", "<a x=\"2\"/>", false},
        {"<a x=\"1\"/>", "<a x=\"1\" y=\"1\"/>", false},
        {"<a><!--x--></a>", "<a>x</a>", false},
        {"<a><?x y?></a>", "<a><?x y?></a>", true},
        {"<a><?x y?></a>", "<a><?z y?></a>", false},
        {"<a><b>1</b></a>", "<a><b>2</b></a>", false},
    };
    run([&](Activation& act) {
        for (const auto& c : cases) {
            // KEEP_ALL is needed because the default options would drop the comments and
            // processing instructions that some rows compare.
            auto a = one(act, c.a, KEEP_ALL), b = one(act, c.b, KEEP_ALL);
            EXPECT_EQ(a.equals(b), c.equal) << c.a << " vs " << c.b;
            // Checked both ways round. For x="1" against x="1" y="1", a comparison that just
            // looked up the left side's attributes on the right would say equal in one direction.
            EXPECT_EQ(b.equals(a), c.equal) << c.b << " vs " << c.a;
        }
    });
}

TEST_F(E4X, NormalizeMergesTextRunsAndDropsBlankOnes) {
    run([&](Activation& act) {
        auto& mc = act.gc();
        // Built by hand, because adjacent text nodes such as "a" and "b" would come out of the
        // parser as a single run.
        auto a = E4XNode::element(mc, std::nullopt, s(act, "a"));
        auto t2 = E4XNode::text(mc, s(act, "b"));
        auto sp = E4XNode::text(mc, s(act, "  "));
        a.append_child(mc, E4XNode::text(mc, s(act, "a")));
        a.append_child(mc, t2);
        a.append_child(mc, E4XNode::leaf(mc, E4XNodeKind::Comment, s(act, "c")));
        a.append_child(mc, sp);
        a.append_child(mc, E4XNode::text(mc, s(act, "")));
        // KEEP_ALL keeps the " \n" after <c/>, so that normalize() is what has to drop it and not
        // the parser.
        auto inner = one(act, "<b><![CDATA[x]]>y<c/> \n</b>", KEEP_ALL);
        a.append_child(mc, inner);
        a.normalize(mc);
        // "a" and "b" merge into the first node. The comment ends that run, and the blank run
        // after it ("  " and "") goes altogether. Inside <b>, CDATA "x" followed by text "y"
        // becomes one CDATA node, so a run keeps the kind of its first node, and nested elements
        // are normalized too.
        EXPECT_EQ(dump(a), "<a>T\"ab\"!\"c\"<b>C\"xy\"<c></></></>");
        // A node absorbed by a merge and a node dropped as blank both lose their parent, so
        // handles still held to them don't claim a place in the tree.
        EXPECT_FALSE(t2.parent());
        EXPECT_FALSE(sp.parent());
    });
}

TEST_F(E4X, ChildListOperations) {
    run([&](Activation& act) {
        auto& mc = act.gc();
        auto a = one(act, "<a x=\"1\"><b/><c/><d/></a>");
        auto b = a.child(0), c = a.child(1), d = a.child(2);
        auto attr = a.attributes()[0];
        EXPECT_EQ(c.child_index(), 1u);
        EXPECT_EQ(attr.child_index(), std::nullopt);  // it has a parent, but no position
        EXPECT_EQ(a.child_index(), std::nullopt);
        // An index past the end is ignored; the tree must be unchanged.
        a.delete_by_index(mc, 7);
        EXPECT_EQ(dump(a), "<a @x=\"1\"><b></><c></><d></></>");
        a.delete_by_index(mc, 1);
        EXPECT_EQ(dump(a), "<a @x=\"1\"><b></><d></></>");
        EXPECT_FALSE(c.parent());
        // Inserting at the child count appends: [b, d] becomes [b, d, c]. The next call puts the
        // same node in front as well, giving [c, b, d, c], so insert_at() doesn't look for
        // duplicates.
        a.insert_at(mc, 2, c);
        a.insert_at(mc, 0, c);
        EXPECT_EQ(dump(a), "<a @x=\"1\"><c></><b></><d></><c></></>");
        a.remove_child(mc, c);  // every occurrence
        EXPECT_EQ(dump(a), "<a @x=\"1\"><b></><d></></>");
        EXPECT_FALSE(c.parent());
        a.remove_attribute(mc, attr);
        EXPECT_EQ(dump(a), "<a><b></><d></></>");
        EXPECT_FALSE(attr.parent());
        EXPECT_TRUE(d.has_self_or_ancestor(a));
        EXPECT_FALSE(a.has_self_or_ancestor(d));
        (void)b;
        // Non-elements ignore the list operations.
        auto t = E4XNode::text(mc, s(act, "t"));
        t.insert_at(mc, 0, d);
        t.delete_by_index(mc, 0);
        EXPECT_EQ(t.child_count(), 0u);
        // The ignored insert must not have touched d either, which still belongs to a.
        EXPECT_TRUE(*d.parent() == a);
    });
}

// Shorthands for the three kinds of value that insert() and replace() take. The first two carry
// node data, the third a plain value that ends up as a text node.
E4XInsertValue xml(E4XNode n) { return {E4XInsertValue::Kind::Xml, {n.data()}, {}}; }
E4XInsertValue list(std::initializer_list<E4XNode> ns) {
    E4XInsertValue v{E4XInsertValue::Kind::XmlList, {}, {}};
    for (const auto& n : ns) v.nodes.push_back(n.data());
    return v;
}
E4XInsertValue other(Value x) { return {E4XInsertValue::Kind::Other, {}, x}; }

TEST_F(E4X, InsertAndReplace) {
    run([&](Activation& act) {
        auto a = one(act, "<a><c0/><c1/></a>");
        auto i0 = one(act, "<i0/>"), i1 = one(act, "<i1/>"), i2 = one(act, "<i2/>");
        // The list goes in as a block in its own order, and c1 moves from index 1 to 4.
        ASSERT_TRUE(a.insert(act, 1, list({i0, i1, i2})));
        EXPECT_EQ(dump(a), "<a><c0></><i0></><i1></><i2></><c1></></>");
        for (const auto& k : a.children()) EXPECT_TRUE(*k.parent() == a);

        auto b = one(act, "<b><x/></b>");
        // Traced from [x]: index 5 is past the end, so y is appended. Index 2 then equals the
        // child count, so the text "3" is appended too. Replacing index 0 afterwards swaps x for
        // the attribute's value, giving ["v", y, "3"].
        ASSERT_TRUE(b.replace(act, 5, xml(one(act, "<y/>"))));  // past the end: appended
        ASSERT_TRUE(b.replace(act, 2, other(Value::number(3))));
        // An attribute can't be a child, so its value is put in as a new text node.
        auto attr = one(act, "<z q=\"v\"/>").attributes()[0];
        ASSERT_TRUE(b.replace(act, 0, xml(attr)));
        EXPECT_EQ(dump(b), "<b>T\"v\"<y></>T\"3\"</>");
        EXPECT_TRUE(attr.parent());  // the attribute itself stays where it was
        auto y = b.child(1);
        // Replacing detaches the old child and attaches the new one. When both are the same node,
        // the attachment must be what remains.
        ASSERT_TRUE(b.replace(act, 1, xml(y)));  // a node replacing itself keeps its parent
        EXPECT_TRUE(y.parent() && *y.parent() == b);
        // One child is replaced by two, so y and "3" each move up by one, and "3" is found at
        // index 3 below.
        ASSERT_TRUE(b.replace(act, 0, list({one(act, "<l0/>"), one(act, "<l1/>")})));
        EXPECT_EQ(dump(b), "<b><l0></><l1></><y></>T\"3\"</>");

        // Text nodes take nothing.
        auto t = b.child(3);
        // Success with no effect: a text node takes no children, but the call isn't an error.
        ASSERT_TRUE(t.insert(act, 0, xml(one(act, "<n/>"))));
        ASSERT_TRUE(t.replace(act, 0, other(Value::number(1))));
        EXPECT_EQ(dump(t), "T\"3\"");
    });
}

// In <r><a><b><c/></b></a></r>, putting a node below itself or below one of its descendants would
// make a loop that tree walks could not leave.
TEST_F(E4X, CyclesAreRefusedBeforeAnythingChanges) {
    run([&](Activation& act) {
        auto doc = one(act, "<r><a><b><c/></b></a></r>");
        auto a = doc.child(0), b = a.child(0);
        const std::string before = dump(doc);
        // The operation has already run when check() is entered, so comparing the dump with the
        // one taken beforehand shows that the refusal left no partial change.
        auto check = [&](Result<void> r, const char* what) {
            EXPECT_AVM2_ERROR(r, TypeError, 1118, "Error #1118: Illegal cyclical loop between nodes.");
            EXPECT_EQ(dump(doc), before) << what;
        };
        check(a.insert(act, 0, xml(a)), "itself");
        check(b.insert(act, 0, xml(doc)), "an ancestor");
        check(b.replace(act, 0, xml(a)), "replace by the parent");
        // A list holding an ancestor is refused whole, even after a harmless item.
        check(b.insert(act, 0, list({one(act, "<ok/>"), doc})), "a list with an ancestor");
        check(b.replace(act, 0, list({one(act, "<ok/>"), a})), "a list replacing with an ancestor");
        EXPECT_EQ(b.child_count(), 1u);
        // Moving a child up into its grandparent is no cycle.
        ASSERT_TRUE(doc.insert(act, 0, xml(b)));
        EXPECT_TRUE(*b.parent() == doc);
    });
}

}  // namespace
}  // namespace vindle::avm2
