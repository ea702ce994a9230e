// The XML and XMLNode classes as movies see them: parsing with its status
// numbers, the node tree operations, namespaces and the serialiser's golden text.
#include "core/avm1/globals/data/xml_node.hpp"
#include "core/avm1/tests/classes_test_util.hpp"

namespace vindle::avm1::testing {
namespace {

class XmlTest : public ClassesFixture, public ::testing::WithParamInterface<ProgramCase> {};

TEST_P(XmlTest, ProgramPrints) {
    const ProgramCase& c = GetParam();
    EXPECT_EQ(joined(run_js(c.swf, c.source)), c.expected) << c.source;
}

const ProgramCase PARSE_CASES[] = {
    // Status numbers of malformed text; nodes made before the error stay.
    {8, "var x = new XML('<a><b></a>'); trace(x.status); trace(x.toString());", "-10|<a><b /></a>"},
    {8, "var x = new XML('<a><b>'); trace(x.status); trace(x.firstChild.firstChild.nodeName);", "0|b"},
    {8, "var x = new XML('<!DOCTYPE><a/>'); trace(x.status);", "-7"},
    {8, "var x = new XML('<a><!-- x'); trace(x.status);", "-6"},
    {8, "var x = new XML('</a>'); trace(x.status);", "-10"},
    {8, "var x = new XML('<a'); trace(x.status);", "-6"},
    {8, "var x = new XML('<a><![CDATA[x'); trace(x.status);", "-6"},
    {8, "var x = new XML('<?pi'); trace(x.status);", "-6"},
    {8, "var x = new XML('<!FOO>'); trace(x.status);", "-6"},
    // Attribute errors end the parse but leave the status at 0; the element is not added.
    {8, "var x = new XML('<r><a b=\"1\" b=\"2\"/></r>'); trace(x.status); trace(x.toString());", "0|<r />"},
    {8, "var x = new XML('<a b=1/>'); trace(x.status); trace(x.childNodes.length);", "0|0"},
    {8, "var x = new XML(''); trace(x.status); trace(x.childNodes.length); trace(x.toString());", "0|0|"},
    // References are decoded once; nbsp gives U+00A0; CDATA stays raw.
    {8, "var x = new XML('<a>&amp;lt; &#65;&#x42;</a>'); trace(x.firstChild.firstChild.nodeValue);",
     "&lt; AB"},
    {8, "var x = new XML('<a>&nbsp;</a>'); trace(x.firstChild.firstChild.nodeValue.charCodeAt(0));", "160"},
    {8, "var x = new XML('<a><![CDATA[<b>&amp;]]></a>'); trace(x.firstChild.firstChild.nodeValue);",
     "<b>&amp;"},
    {8, "var x = new XML('<a t=\"&lt;&quot;\"/>'); trace(x.firstChild.attributes.t);", "<\""},
    // ignoreWhite.
    {8,
     "var x = new XML(); x.ignoreWhite = true; x.parseXML('<a>\\n  <b/> x <![CDATA[  ]]><![CDATA[y]]></a>');"
     "var a = x.firstChild; trace(a.childNodes.length); trace('[' + a.childNodes[1].nodeValue + ']');"
     "trace(a.childNodes[2].nodeValue);",
     "3|[ x ]|y"},
    {8, "var x = new XML('<a>\\n <b/></a>'); trace(x.firstChild.childNodes.length);", "2"},
    // Declarations and DOCTYPE: kept across parses, written before the root.
    {8,
     "var x = new XML('<?xml version=\"1.0\"?><!DOCTYPE r SYSTEM \"r.dtd\"><?xml-stylesheet a?><r/>');"
     "trace(x.xmlDecl); trace(x.docTypeDecl); trace(x.toString());",
     "<?xml version=\"1.0\"?>|<!DOCTYPE r SYSTEM \"r.dtd\">|<?xml version=\"1.0\"?><!DOCTYPE r SYSTEM "
     "\"r.dtd\"><r />"},
    {8,
     "var x = new XML('<?xml version=\"1.0\"?><?xml version=\"1.1\"?><a/>'); trace(x.xmlDecl);"
     "x.parseXML('<b/>'); trace(x.toString()); x.xmlDecl = null; trace(x.toString());",
     "<?xml version=\"1.1\"?>|<?xml version=\"1.1\"?><b />|<b />"},
    // A billion-laughs DOCTYPE is kept as text; its references stay as written.
    {8,
     "var d = '<!DOCTYPE l [<!ENTITY a \"aa\"><!ENTITY b \"&a;&a;&a;&a;\"><!ENTITY c \"&b;&b;&b;&b;\">]>';"
     "var x = new XML(d + '<l>&c;</l>'); trace(x.status); trace(x.firstChild.firstChild.nodeValue);"
     "trace(x.docTypeDecl.length == d.length);",
     "0|&c;|true"},
    // Constructors.
    {8, "var x = new XML(undefined); trace(x.firstChild.nodeType); trace(x.toString());", "3|undefined"},
    {8, "var x = new XML(); trace(x.firstChild); trace(x.nodeType); trace(x.nodeName);", "null|1|null"},
    {8, "var n = new XMLNode(); trace(n.nodeType); trace('[' + n.nodeValue + ']');", "3|[]"},
    {8, "trace(new XMLNode(257, 'e').nodeType); trace(new XMLNode(-1, 'e').nodeType);", "1|255"},
    {8, "trace(XML('<a/>'));", "undefined"},
    // parseXML() empties the document; an earlier childNodes array still lists the old nodes.
    {8,
     "var x = new XML('<a/><b/>'); var c = x.childNodes; x.parseXML(); trace(x.firstChild); trace(c.length);",
     "null|2"},
    {8,
     "var x = new XML('<a id=\"p\"/><b id=\"p\"/><c id=\"q\"/>'); trace(x.idMap.p.nodeName);"
     "trace(x.idMap.q.nodeName);",
     "b|c"},
};
INSTANTIATE_TEST_SUITE_P(Parse, XmlTest, ::testing::ValuesIn(PARSE_CASES));

const ProgramCase TREE_CASES[] = {
    // Moving a child keeps the old parent's siblings linked and both childNodes arrays right.
    {8,
     "var x = new XML('<A><x/><y/><z/></A><B/>'); var A = x.firstChild; var B = A.nextSibling;"
     "var ca = A.childNodes; var cb = B.childNodes; B.appendChild(A.childNodes[1]);"
     "trace(A.firstChild.nextSibling.nodeName); trace(A.lastChild.previousSibling.nodeName);"
     "trace(ca.length + ',' + cb.length + ',' + cb[0].nodeName); trace(x.toString());",
     "z|x|2,1,y|<A><x /><z /></A><B><y /></B>"},
    // Appending an ancestor, the node itself or a child it already has changes nothing.
    {8,
     "var x = new XML('<a><b><c/></b></a>'); var a = x.firstChild; var b = a.firstChild; var c = "
     "b.firstChild;"
     "c.appendChild(a); c.appendChild(c); b.appendChild(c); trace(x.toString());",
     "<a><b><c /></b></a>"},
    {8,
     "var x = new XML('<a><b/><c/></a>'); var a = x.firstChild; var n = x.createElement('n');"
     "a.insertBefore(n, a.lastChild); trace(x.toString()); a.lastChild.removeNode(); "
     "trace(a.childNodes.length);"
     "trace(a.hasChildNodes()); trace(n.parentNode.nodeName);",
     "<a><b /><n /><c /></a>|2|true|a"},
    // nodeName and nodeValue setters.
    {8,
     "var t = new XMLNode(3, 'v'); t.nodeName = 'w'; trace(t.nodeValue); var e = new XMLNode(1, 'e');"
     "e.nodeValue = 'f'; trace(e.nodeName); e.nodeName = undefined; trace(e.nodeName); e.nodeName = null;"
     "trace(e.nodeName);",
     "w|f|f|null"},
    // Copies: a shallow copy writes the attributes in reverse; a script attribute comes first.
    {8,
     "var x = new XML('<e x=\"1\" y=\"2\"><c/></e>'); var e = x.firstChild; trace(e.toString());"
     "trace(e.cloneNode(false).toString()); trace(e.cloneNode(true).toString()); e.attributes.z = 3;"
     "trace(e.toString());",
     "<e x=\"1\" y=\"2\"><c /></e>|<e y=\"2\" x=\"1\" />|<e y=\"2\" x=\"1\"><c /></e>|<e z=\"3\" x=\"1\" "
     "y=\"2\"><c /></e>"},
    // Prefixes, local names and namespaces.
    {8,
     "var ns = ['a:b', 'ab', 'ab:', ':b']; for (var i = 0; i < 4; i++) { var n = new XMLNode(1, ns[i]);"
     "trace('[' + n.prefix + '][' + n.localName + ']'); }",
     "[a][b]|[][ab]|[][ab:]|[][b]"},
    {8,
     "var x = new XML('<p xmlns:p=\"u1\"><c xmlns=\"u2\"><p:d/></c></p>'); var c = x.firstChild.firstChild;"
     "trace(c.getNamespaceForPrefix('p')); trace(c.getNamespaceForPrefix('')); trace(c.namespaceURI);"
     "trace(c.firstChild.namespaceURI); trace(c.getPrefixForNamespace('u1')); "
     "trace(c.getPrefixForNamespace('u2'));"
     "trace(c.getPrefixForNamespace('zz')); trace(c.getNamespaceForPrefix('q'));",
     "u1|u2|u2|u1|p||null|null"},
    {8,
     "var x = new XML('<p xmlns:p=\"u1\"><c/></p>'); "
     "trace(x.firstChild.firstChild.getNamespaceForPrefix(''));"
     "var y = new XML('<a/>'); trace('[' + y.firstChild.namespaceURI + ']'); trace(new XMLNode(3, "
     "'t').prefix);",
     "u1|[]|null"},
    // Methods on the wrong object.
    {8,
     "var o = {}; o.f = XML.prototype.createElement; trace(o.f('a')); o.t = XMLNode.prototype.toString;"
     "trace('[' + o.t() + ']'); o.l = XML.prototype.load; trace(o.l('x'));",
     "undefined|[]|false"},
};
INSTANTIATE_TEST_SUITE_P(Tree, XmlTest, ::testing::ValuesIn(TREE_CASES));

// The serialiser's golden text.
const ProgramCase SERIALISE_CASES[] = {
    {8,
     "var e = new XMLNode(1, 'e'); trace(e.toString()); e.appendChild(new XMLNode(3, '')); "
     "trace(e.toString());",
     "<e />|<e></e>"},
    {8, "var e = new XMLNode(1, 'e'); e.attributes.v = '&<\"\\'\\t>'; trace(e.toString());",
     "<e v=\"&amp;&lt;&quot;&apos;\t&gt;\" />"},
    {8, "var t = new XMLNode(3, 'a<b>&\"c\"'); trace(t.toString());", "a&lt;b&gt;&amp;&quot;c&quot;"},
    // A nameless element writes just its children.
    {8,
     "var e = new XMLNode(1, 'x'); var r = new XML(); r.appendChild(e); r.appendChild(new XMLNode(3, 't'));"
     "trace(r.toString()); var n = new XML().createElement('a'); n.nodeName = undefined; "
     "trace(n.toString());",
     "<x />t|<a />"},
    // Attribute values go through the string conversion, which may throw.
    {8,
     "var e = new XMLNode(1, 'e'); e.attributes.a = {toString: function() { return 'T'; }}; "
     "trace(e.toString());"
     "e.attributes.b = {toString: function() { throw 'boom'; }};"
     "try { e.toString(); } catch (err) { trace('caught ' + err); }",
     "<e a=\"T\" />|caught boom"},
    // Element and attribute names are not escaped; a DOCTYPE and declaration come first.
    {8, "var x = new XML('<a:b c:d=\"1\">t</a:b>'); trace(x.toString());", "<a:b c:d=\"1\">t</a:b>"},
};
INSTANTIATE_TEST_SUITE_P(Serialise, XmlTest, ::testing::ValuesIn(SERIALISE_CASES));

// A tree deeper than any native stack would take: parsing, copying and
// serialising it keep their own stacks.
TEST_F(ClassesFixture, DeepDocumentsParseCopyAndSerialise) {
    const int depth = 100000;
    std::string doc;
    for (int i = 0; i < depth; ++i) doc += "<a>";
    doc += "x";
    for (int i = 0; i < depth; ++i) doc += "</a>";
    with_context(8, [&](Activation& a) {
        Object self = obj::new_without_proto(a.gc());
        auto xml = xml_doc::create(a, self);
        ASSERT_TRUE(xml_doc::parse(a, xml, wstr::WStr(doc), false));
        XmlNode root(xml->root.get());
        XmlNode copy = root.duplicate(a.gc(), true);
        auto text = copy.into_string(a);
        ASSERT_TRUE(text);
        EXPECT_EQ(text->to_utf8(), doc);
    });
}

TEST(XmlStatus, ReaderErrorsMapToStatusNumbers) {
    using vindle::xml::AttrError;
    using vindle::xml::Error;
    using vindle::xml::IllFormedError;
    using vindle::xml::SyntaxError;
    EXPECT_EQ(xml_doc::status_of(Error::syntax(SyntaxError::UnclosedComment, 0)), -6);
    EXPECT_EQ(xml_doc::status_of(Error::ill_formed(IllFormedError::MissingDeclVersion, 0)), -3);
    EXPECT_EQ(xml_doc::status_of(Error::ill_formed(IllFormedError::MissingDoctypeName, 0)), -7);
    EXPECT_EQ(xml_doc::status_of(Error::ill_formed(IllFormedError::MissingEndTag, 0)), -7);
    EXPECT_EQ(xml_doc::status_of(Error::ill_formed(IllFormedError::UnmatchedEndTag, 0)), -10);
    EXPECT_EQ(xml_doc::status_of(Error::ill_formed(IllFormedError::MismatchedEndTag, 0)), -10);
    EXPECT_EQ(xml_doc::status_of(Error::ill_formed(IllFormedError::DoubleHyphenInComment, 0)), -7);
    EXPECT_EQ(xml_doc::status_of(Error::attr(AttrError::ExpectedEq, 0)), -6);
    EXPECT_EQ(xml_doc::status_of(Error::attr(AttrError::ExpectedValue, 0)), -7);
    EXPECT_EQ(xml_doc::status_of(Error::attr(AttrError::UnquotedValue, 0)), -8);
    EXPECT_EQ(xml_doc::status_of(Error::attr(AttrError::ExpectedQuote, 0)), -7);
    EXPECT_EQ(xml_doc::status_of(Error::attr(AttrError::Duplicated, 0)), -6);
}

}  // namespace
}  // namespace vindle::avm1::testing
