// E4X names: string names, the input-name rule, matching, property tests,
// descendants, removal by name and the namespaces in scope.

#include "core/avm2/e4x/names.hpp"
#include "core/avm2/e4x/node.hpp"
#include "core/avm2/tests/avm2_test_util.hpp"
#include "core/avm2/tests/e4x_test_util.hpp"

namespace vindle::avm2 {
namespace {

using common::AvmString;
using testing::dump;

// Most tests parse a small document, build a Multiname by hand or from a string, run a search and
// compare the found nodes as one line of text. The helpers keep those steps short; run and the
// Activation come from the base fixture.
class E4XNames : public testing::Avm2Test {
protected:
    static AvmString s(Activation& act, std::string_view t) { return AvmString::new_utf8(act.gc(), t); }
    // Expects the text to hold exactly one top-level node. ADD_FAILURE is used because ASSERT
    // cannot return from a function that yields a value, so the test is marked as failed and goes
    // on with a placeholder node.
    static E4XNode one(Activation& act, std::string_view text) {
        auto r = E4XNode::parse_text(act, s(act, text), E4XParseOptions{});
        if (!r || r->size() != 1) {
            ADD_FAILURE() << text;
            return E4XNode::placeholder(act.gc());
        }
        return (*r)[0];
    }
    static Namespace ns(Activation& act, std::string_view uri,
                        NamespaceKind kind = NamespaceKind::Namespace) {
        return Namespace::make(act.gc(), kind, act.strings().intern_wstr(wstr::WString::from_utf8(uri)));
    }
    // Joins local names with commas, writes "#" for a node without a name, such as text, and adds
    // the value to an attribute, as in "x=1". Namespaces are not printed: a and p:a both read "a",
    // so a test that must tell them apart has to check the namespace itself.
    static std::string names(const E4XNodeList& l) {
        std::string o;
        for (const auto& n : l) {
            if (!o.empty()) o += ",";
            o += n.local_name() ? n.local_name()->to_utf8() : "#";
            if (n.is_attribute()) o += "=" + n.value().to_utf8();
        }
        return o;
    }
};

TEST_F(E4XNames, StringNames) {
    run([&](Activation& act) {
        struct Case {
            // A leading "@" sets the attribute flag and is cut off the name. Only a "*" that is
            // the whole remaining name is a wildcard, and it frees name and namespace together. So
            // "**" is an ordinary name, and "@" alone is an attribute with an empty name.
            std::string_view in;
            bool attribute, any_name, any_ns;
            std::string_view local;
        } cases[] = {
            {"@*", true, true, true, ""},      {"@", true, false, false, ""},
            {"@x", true, false, false, "x"},   {"*", false, true, true, ""},
            {"**", false, false, false, "**"}, {"", false, false, false, ""},
            {"x", false, false, false, "x"},
        };
        for (const auto& c : cases) {
            auto m = string_to_multiname(act, s(act, c.in));
            EXPECT_EQ(m.is_attribute(), c.attribute) << c.in;
            EXPECT_EQ(m.is_any_name(), c.any_name) << c.in;
            EXPECT_EQ(m.is_any_namespace(), c.any_ns) << c.in;
            // The local column is left empty and unused for wildcard rows, since a wildcard has no
            // local name to compare.
            if (!c.any_name) {
                EXPECT_EQ(m.local_name().to_utf8(), c.local) << c.in;
                EXPECT_TRUE(m.namespace_set().at(0) == act.avm2().namespaces.public_all()) << c.in;
            }
        }
    });
}

TEST_F(E4XNames, InputNamesUnderADefaultNamespace) {
    run([&](Activation& act) {
        auto doc = one(act, "<r xmlns:p=\"u\"><a x=\"plain\" p:x=\"in-u\"/><p:a/><a/></r>");
        const Namespace pub = act.avm2().namespaces.public_all();
        auto plain = Multiname(NamespaceSet::single(pub), s(act, "a"));
        // The default namespace takes the place of the public one: the set still has one entry,
        // now with uri "u". The unprefixed a elements therefore no longer match.
        auto in_u = handle_input_multiname(plain, act, s(act, "u"));
        ASSERT_FALSE(in_u.namespace_set().is_multiple());
        EXPECT_EQ(in_u.namespace_set().at(0).uri_wstr().to_utf8(), "u");
        E4XNodeList out;
        doc.descendants(in_u, out);
        EXPECT_EQ(names(out), "a");  // only p:a
        EXPECT_EQ(out[0].namespace_().uri().to_utf8(), "u");
        // The "@" is still inside the name here, so the call has to split it off as well as apply
        // the default. The default reaches attributes too: p:x is found and the plain x is not.
        auto attr =
            handle_input_multiname(Multiname(NamespaceSet::single(pub), s(act, "@x")), act, s(act, "u"));
        EXPECT_TRUE(attr.is_attribute());
        // The list is reused for several searches and emptied before each, so the names compared
        // below come from one search only.
        out.clear();
        doc.descendants(attr, out);
        EXPECT_EQ(names(out), "x=in-u");
        // Without a default namespace a plain string name keeps its namespaces and
        // gains the public one.
        auto internal =
            Multiname(NamespaceSet::single(ns(act, "", NamespaceKind::PackageInternal)), s(act, "@x"));
        auto both = handle_input_multiname(internal, act, std::nullopt);
        EXPECT_TRUE(both.is_attribute());
        // Checked before the length and the search, because two entries are the point here: the
        // package-internal namespace that was passed in and the public one that was added.
        ASSERT_TRUE(both.namespace_set().is_multiple());
        EXPECT_EQ(both.namespace_set().len(), 2u);
        out.clear();
        doc.descendants(both, out);
        EXPECT_EQ(names(out), "x=plain");
        // A qualified name passes unchanged, whatever the default.
        auto qualified = Multiname(NamespaceSet::single(ns(act, "v")), s(act, "a"));
        auto same = handle_input_multiname(qualified, act, s(act, "u"));
        EXPECT_EQ(same.namespace_set().at(0).uri_wstr().to_utf8(), "v");
        // "*" as a string becomes the wildcard.
        auto star =
            handle_input_multiname(Multiname(NamespaceSet::single(pub), s(act, "*")), act, s(act, "u"));
        // The default "u" does not narrow the wildcard, which still covers every namespace.
        EXPECT_TRUE(star.is_any_name());
        EXPECT_TRUE(star.is_any_namespace());
    });
}

TEST_F(E4XNames, MatchingByNamespaceKinds) {
    run([&](Activation& act) {
        // Two elements named a and two named b, one of each in "u" and one in no namespace,
        // followed by a text node. The xmlns="" on b leaves it in no namespace.
        auto doc = one(act, "<r xmlns:p=\"u\"><a/><p:a/><b xmlns=\"\"/><p:b/>t</r>");
        struct Case {
            Multiname name;
            std::string_view found;
        };
        auto set2 = NamespaceSet::multiple(act.gc().alloc<NamespaceList>(
            std::vector<Namespace>{ns(act, "u", NamespaceKind::Private), ns(act, "w")}));
        // The expected text tells how many nodes matched but not which of two equal names. An
        // empty set with an empty name matches everything, the text node included. The last row
        // also leaves the name open but is bound to "u", so it finds p:a and p:b and leaves the
        // text out.
        std::vector<Case> cases = {
            {Multiname(NamespaceSet(), AvmString()), "a,a,b,b,#"},
            {Multiname(NamespaceSet::single(ns(act, "u")), s(act, "a")), "a"},
            {Multiname(NamespaceSet::single(ns(act, "")), s(act, "b")), "b"},
            {Multiname(NamespaceSet::single(ns(act, "", NamespaceKind::Private)), s(act, "a")), "a"},
            {Multiname(NamespaceSet::single(ns(act, "u", NamespaceKind::Private)), s(act, "a")), "a"},
            {Multiname(set2, s(act, "b")), "b"},  // the private "u" counts once a public one is there
            {Multiname(NamespaceSet(), s(act, "b")), "b,b"},
            {Multiname(NamespaceSet::single(ns(act, "u")), AvmString(), MultinameFlags::IS_QNAME), "a,b"},
        };
        for (size_t i = 0; i < cases.size(); ++i) {
            // Declared inside the loop so that each case starts from an empty list.
            E4XNodeList out;
            doc.descendants(cases[i].name, out);
            EXPECT_EQ(names(out), cases[i].found) << "case " << i;
        }
    });
}

TEST_F(E4XNames, HasPropertyAndIndexNames) {
    run([&](Activation& act) {
        auto doc = one(act, "<r x=\"1\"><a/><p:b xmlns:p=\"u\"/></r>");
        const Namespace pub = act.avm2().namespaces.public_all();
        auto name = [&](std::string_view n) { return Multiname(NamespaceSet::single(pub), s(act, n)); };
        // A node answers to index names as if it were a list of one. "0", "+0" and "00" all read
        // as index 0 and are found; "1" is past the end, and "-0" is not taken as that index.
        EXPECT_TRUE(doc.has_property(name("0")));
        EXPECT_TRUE(doc.has_property(name("+0")));
        EXPECT_TRUE(doc.has_property(name("00")));
        EXPECT_FALSE(doc.has_property(name("1")));
        EXPECT_FALSE(doc.has_property(name("-0")));
        // The number is about 10^20, while 64 bits end near 1.8 * 10^19. It must not wrap round to
        // a small index that might exist.
        EXPECT_FALSE(doc.has_property(name("99999999999999999999")));  // past 64 bits: an ordinary name
        EXPECT_TRUE(doc.has_property(name("a")));
        EXPECT_FALSE(doc.has_property(name("b")));
        // The b element lives in "u", so the public name above misses it and a name open to any
        // namespace finds it. A name bound to "u" alone is expected to answer false below, unlike
        // a descendants search.
        EXPECT_TRUE(doc.has_property(Multiname(NamespaceSet(), s(act, "b"))));
        EXPECT_FALSE(doc.has_property(Multiname(NamespaceSet::single(ns(act, "u")), s(act, "b"))));
        EXPECT_TRUE(
            doc.has_property(Multiname(NamespaceSet::single(pub), s(act, "x"), MultinameFlags::ATTRIBUTE)));
        // Without the attribute flag the name is looked up among the children, and r has no child
        // called x.
        EXPECT_FALSE(doc.has_property(name("x")));
        EXPECT_TRUE(doc.child(0).has_property(name("0")));  // a value is a list of one
        EXPECT_FALSE(doc.child(0).has_property(name("a")));
    });
}

TEST_F(E4XNames, DescendantsInDocumentOrder) {
    run([&](Activation& act) {
        auto doc = one(act, "<r x=\"r\"><a x=\"1\"><b x=\"2\"><a x=\"3\"/></b></a><a x=\"4\"/></r>");
        const Namespace pub = act.avm2().namespaces.public_all();
        E4XNodeList out;
        doc.descendants(Multiname(NamespaceSet::single(pub), s(act, "a")), out);
        EXPECT_EQ(names(out), "a,a,a");
        // The order is depth first: the a nested in b, with x="3", comes before its parent's
        // sibling with x="4". The names alone could not show this, as all three are "a".
        EXPECT_EQ(out[1].attributes()[0].value().to_utf8(), "3");
        out.clear();
        doc.descendants(Multiname(NamespaceSet::single(pub), s(act, "x"), MultinameFlags::ATTRIBUTE), out);
        // The starting node's own attribute counts and comes first, then each element's attribute
        // in document order.
        EXPECT_EQ(names(out), "x=r,x=1,x=2,x=3,x=4");
    });
}

TEST_F(E4XNames, RemovingMatchingNodes) {
    run([&](Activation& act) {
        auto doc = one(act, "<r><a/><b/><a/></r>");
        const Namespace pub = act.avm2().namespaces.public_all();
        // Fetched before the removal so that the test can still reach the removed nodes and look
        // at their parents.
        auto kids = doc.children();
        // A reference to the node's own child list, not a copy, so the removals change the
        // document itself.
        auto& list = doc.data()->content.borrow_mut()->children;
        auto r = E4XNode::remove_matching_nodes(list, Multiname(NamespaceSet::single(pub), s(act, "a")));
        ASSERT_TRUE(r);
        // Both a elements go, from positions 0 and 2, but the result names only the first: its
        // index and the node that stood there.
        EXPECT_EQ(r->first, 0u);
        EXPECT_TRUE(r->second == kids[0]);
        EXPECT_EQ(list.size(), 1u);
        // A removed node loses its parent link, while the b that stays keeps it.
        EXPECT_FALSE(kids[2].parent());
        EXPECT_TRUE(kids[1].parent());
        // No match gives an empty result, which keeps it distinct from a removal at index 0.
        EXPECT_FALSE(E4XNode::remove_matching_nodes(list, Multiname(NamespaceSet::single(pub), s(act, "z"))));
        // The wildcard takes the one remaining child, b, and leaves the list empty.
        auto all = E4XNode::remove_matching_nodes(list, Multiname(NamespaceSet(), AvmString()));
        ASSERT_TRUE(all);
        EXPECT_EQ(all->first, 0u);
        EXPECT_TRUE(list.empty());
    });
}

TEST_F(E4XNames, ScopeAndAddedDeclarations) {
    run([&](Activation& act) {
        auto doc = one(act, "<r xmlns:p=\"u1\" xmlns=\"d\"><c xmlns:p=\"u2\"/></r>");
        auto scope = doc.child(0).in_scope_namespaces();
        // Two entries, not three: the p declared on c hides the p of r, so "u1" is not listed. The
        // node's own declarations come before those of its parent.
        ASSERT_EQ(scope.size(), 2u);
        EXPECT_EQ(scope[0].uri().to_utf8(), "u2");
        EXPECT_EQ(scope[0].prefix()->to_utf8(), "p");
        EXPECT_EQ(scope[1].uri().to_utf8(), "d");

        auto& mc = act.gc();
        auto a = one(act, "<q:a xmlns:q=\"u\" q:x=\"1\"/>");
        a.add_in_scope_namespace(mc, s(act, "v"), std::nullopt);  // no prefix: nothing
        a.add_in_scope_namespace(mc, s(act, "w"), s(act, "z"));
        // Repeating a declaration adds nothing; the dump below shows z once.
        a.add_in_scope_namespace(mc, s(act, "w"), s(act, "z"));
        EXPECT_EQ(dump(a), "<{u}q:a @{u}q:x=\"1\" xmlns:q=\"u\" xmlns:z=\"w\"></>");
        a.add_in_scope_namespace(mc, s(act, "u2"), s(act, "q"));  // replaces q and unprefixes its users
        // Only the prefix is lost: the element and its attribute stay in "u", shown as {u}. The
        // new q stands after z, so the old declaration was taken out and the new one added at the
        // end.
        EXPECT_EQ(dump(a), "<{u}a @{u}x=\"1\" xmlns:z=\"w\" xmlns:q=\"u2\"></>");
        auto plain = one(act, "<a/>");
        plain.add_in_scope_namespace(mc, s(act, "d"), s(act, ""));  // default on an element without namespace
        EXPECT_EQ(dump(plain), "<a></>");
    });
}

}  // namespace
}  // namespace vindle::avm2
