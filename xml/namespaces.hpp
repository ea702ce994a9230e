#pragma once
// The namespace scopes of an XML document being read: each element's `xmlns`
// and `xmlns:` declarations bind prefixes for that element and its content.
//
//     xml::NamespaceResolver ns;
//     ns.push_scope();                       // at a start or empty-element tag
//     if (!ns.bind("p", "urn:x")) { ... }    // each declaration of the tag
//     auto r = ns.resolve("p", false);       // Bound "urn:x"
//     ns.pop_scope();                        // after the element ends
//
// The `xml` prefix is always bound to the XML namespace and `xmlns` to the xmlns
// namespace; re-binding either, or binding another prefix to one of their two
// names, is refused, as is a prefix bound to the empty URI. A default namespace
// with the empty URI leaves names without a prefix unbound.

#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace vindle::xml {

inline constexpr std::string_view XML_NAMESPACE = "http://www.w3.org/XML/1998/namespace";
inline constexpr std::string_view XMLNS_NAMESPACE = "http://www.w3.org/2000/xmlns/";

enum class BindError : uint8_t {
    XmlPrefixRebound,     // "xml" bound to another URI than the XML namespace
    XmlnsPrefixDeclared,  // "xmlns" declared at all
    ReservedUri,          // another prefix bound to the XML or the xmlns namespace
    EmptyPrefixedUri,     // xmlns:p=""
};

struct Resolution {
    enum class Kind : uint8_t { Unbound, Bound, UnknownPrefix };
    Kind kind = Kind::Unbound;
    std::string_view uri;  // Bound: valid until the binding's scope is popped
};

class NamespaceResolver {
public:
    void push_scope() { scopes_.push_back(bindings_.size()); }
    void pop_scope() {
        if (scopes_.empty()) return;
        bindings_.resize(scopes_.back());
        scopes_.pop_back();
    }
    size_t depth() const { return scopes_.size(); }

    // Binds `prefix` (empty: the default namespace) in the innermost scope.
    std::expected<void, BindError> bind(std::string_view prefix, std::string_view uri);

    // Looks a name's prefix up: none (no ":" in the name) takes the default
    // namespace when `use_default`, else is unbound.
    Resolution resolve(std::optional<std::string_view> prefix, bool use_default) const;

private:
    struct Binding {
        std::string prefix;
        std::string uri;
    };
    std::vector<Binding> bindings_;
    std::vector<size_t> scopes_;  // bindings_.size() when each scope began
};

}  // namespace vindle::xml
