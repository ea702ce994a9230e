/*
 * Keeps the prefix bindings in one list ordered from outermost to innermost scope: bind() checks a
 * declaration and appends it, and resolve() searches from the end. The two reserved prefixes are
 * answered from constants and never stored.
 */
#include "xml/namespaces.hpp"

namespace vindle::xml {

std::expected<void, BindError> NamespaceResolver::bind(std::string_view prefix, std::string_view uri) {
    if (prefix == "xmlns") return std::unexpected(BindError::XmlnsPrefixDeclared);
    if (prefix == "xml") {
        if (uri != XML_NAMESPACE) return std::unexpected(BindError::XmlPrefixRebound);
        return {};  // the fixed binding, declared again
    }
    // Reached only for other prefixes, the empty one included, so neither reserved name can become
    // the default namespace.
    if (uri == XML_NAMESPACE || uri == XMLNS_NAMESPACE) return std::unexpected(BindError::ReservedUri);
    if (!prefix.empty() && uri.empty()) return std::unexpected(BindError::EmptyPrefixedUri);
    bindings_.push_back(Binding{std::string(prefix), std::string(uri)});
    return {};
}

Resolution NamespaceResolver::resolve(std::optional<std::string_view> prefix, bool use_default) const {
    if (!prefix && !use_default) return {};
    const std::string_view p = prefix.value_or(std::string_view());
    if (prefix) {
        if (p.empty()) return {Resolution::Kind::UnknownPrefix, {}};  // ":name"
        if (p == "xml") return {Resolution::Kind::Bound, XML_NAMESPACE};
        if (p == "xmlns") return {Resolution::Kind::Bound, XMLNS_NAMESPACE};
    }
    for (auto it = bindings_.rbegin(); it != bindings_.rend(); ++it) {
        if (it->prefix != p) continue;
        // An inner xmlns="" ends the search here, hiding any outer default.
        if (!prefix && it->uri.empty()) return {};
        return {Resolution::Kind::Bound, it->uri};
    }
    if (!prefix) return {};
    return {Resolution::Kind::UnknownPrefix, {}};
}

}  // namespace vindle::xml
