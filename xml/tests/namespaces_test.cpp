/*
 * Checks how a NamespaceResolver binds prefixes within nested scopes and what it answers for names
 * with and without a prefix. The tests open scopes with push_scope, add bindings with bind and
 * compare what resolve returns, turned into one string by shown so that kind and URI are checked
 * together. No resolver is shared between tests, so bindings never carry over.
 */
#include "xml/namespaces.hpp"

#include <gtest/gtest.h>

namespace vindle::xml {
namespace {

std::string shown(const Resolution& r) {
    switch (r.kind) {
        case Resolution::Kind::Unbound: return "unbound";
        case Resolution::Kind::Bound: return "bound " + std::string(r.uri);
        case Resolution::Kind::UnknownPrefix: return "unknown";
    }
    return "?";
}

TEST(NamespaceResolver, ScopesShadowAndAreDroppedInOrder) {
    NamespaceResolver ns;
    ns.push_scope();
    ASSERT_TRUE(ns.bind("p", "outer"));
    ASSERT_TRUE(ns.bind("", "default"));
    ns.push_scope();
    ASSERT_TRUE(ns.bind("p", "inner"));
    EXPECT_EQ(shown(ns.resolve("p", false)), "bound inner");
    // An absent prefix takes the default namespace only when the second argument is true; with
    // false the same lookup stays unbound.
    EXPECT_EQ(shown(ns.resolve(std::nullopt, true)), "bound default");
    EXPECT_EQ(shown(ns.resolve(std::nullopt, false)), "unbound");
    EXPECT_EQ(shown(ns.resolve("q", true)), "unknown");
    EXPECT_EQ(shown(ns.resolve("", true)), "unknown");  // ":name" never takes the default
    ns.pop_scope();
    EXPECT_EQ(shown(ns.resolve("p", false)), "bound outer");
    ns.pop_scope();
    EXPECT_EQ(shown(ns.resolve("p", false)), "unknown");
    EXPECT_EQ(shown(ns.resolve(std::nullopt, true)), "unbound");
    ns.pop_scope();  // one pop too many changes nothing
    EXPECT_EQ(ns.depth(), 0u);
}

TEST(NamespaceResolver, EmptyDefaultUnbindsAndFixedPrefixesAreAlwaysThere) {
    NamespaceResolver ns;
    ns.push_scope();
    ASSERT_TRUE(ns.bind("", "u"));
    ns.push_scope();
    // Binding the empty prefix to an empty URI hides the outer "u", so an unprefixed name is
    // unbound again.
    ASSERT_TRUE(ns.bind("", ""));
    EXPECT_EQ(shown(ns.resolve(std::nullopt, true)), "unbound");
    EXPECT_EQ(shown(ns.resolve("xml", false)), "bound " + std::string(XML_NAMESPACE));
    EXPECT_EQ(shown(ns.resolve("xmlns", false)), "bound " + std::string(XMLNS_NAMESPACE));
}

TEST(NamespaceResolver, ReservedBindingsAreRefused) {
    struct Case {
        std::string_view prefix, uri;
        std::optional<BindError> error;
    } cases[] = {
        {"xml", "other", BindError::XmlPrefixRebound},
        {"xml", XML_NAMESPACE, std::nullopt},
        {"xmlns", XMLNS_NAMESPACE, BindError::XmlnsPrefixDeclared},
        {"p", XML_NAMESPACE, BindError::ReservedUri},
        {"", XMLNS_NAMESPACE, BindError::ReservedUri},
        {"p", "", BindError::EmptyPrefixedUri},
        {"", "", std::nullopt},
    };
    // A fresh resolver for each row keeps an accepted binding from affecting later rows. Rows
    // without an error must succeed, such as xml bound to its own URI.
    for (const auto& c : cases) {
        NamespaceResolver ns;
        ns.push_scope();
        auto r = ns.bind(c.prefix, c.uri);
        if (c.error) {
            ASSERT_FALSE(r) << c.prefix << "=" << c.uri;
            EXPECT_EQ(r.error(), *c.error) << c.prefix << "=" << c.uri;
        } else {
            EXPECT_TRUE(r) << c.prefix << "=" << c.uri;
        }
    }
}

}  // namespace
}  // namespace vindle::xml
