/*
 * Renders namespaces and their kinds as debug text, with the URI quoted and escaped by
 * `debug_quoted`.
 */
#include "core/avm2/namespace.hpp"

#include "base/debug_quote.hpp"

namespace vindle::avm2 {

std::string_view debug_name(NamespaceKind k) {
    switch (k) {
        case NamespaceKind::Namespace: return "Namespace";
        case NamespaceKind::PackageInternal: return "PackageInternal";
        case NamespaceKind::Protected: return "Protected";
        case NamespaceKind::Explicit: return "Explicit";
        case NamespaceKind::StaticProtected: return "StaticProtected";
        case NamespaceKind::Private: return "Private";
    }
    return "?";
}

std::string debug_string(const Namespace& ns) {
    // Has to come first: the any-namespace is a null handle, and `kind()` below reads through it.
    if (ns.is_any()) return "Namespace()";
    std::string s = "Namespace(";
    s += debug_name(ns.kind());
    s += "(";
    s += debug_quoted(ns.uri_wstr().to_utf8());
    // Other kinds carry no meaningful version, so a private one ends after its URI:
    // Namespace(Private("a")).
    if (ns.kind() == NamespaceKind::Namespace) {
        s += ", ";
        s += debug_name(ns.version());
    }
    s += "))";
    return s;
}

}  // namespace vindle::avm2
