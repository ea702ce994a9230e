// The namespaces in scope at a node and the addition of a declaration.

#include "core/avm2/e4x/names.hpp"
#include "core/avm2/globals/toplevel.hpp"

#include "core/avm2/avm2.hpp"
#include "core/avm2/e4x/node.hpp"
#include "core/avm2/object/namespace_object.hpp"

namespace vindle::avm2 {

using common::AvmString;

// Collects the namespace declarations that apply at a node, adds new ones, turns script property
// names into E4X names and tests nodes against them. string_to_multiname reads the "@" and "*"
// signs, handle_input_multiname builds on it to settle the namespaces, and matches_name compares a
// name with one node. has_property, descendants and remove_matching_nodes apply that test to child
// or attribute lists. Upward walks follow parent links, while downward walks keep their own stack,
// so a deep tree does not deepen the call stack.
std::vector<E4XNamespace> E4XNode::in_scope_namespaces() const {
    std::vector<E4XNamespace> out;
    for (gc::Gc<E4XNodeData> d = data_; d; d = d->parent.get()) {
        auto c = d->content.borrow();
        if (c->kind != E4XNodeKind::Element) continue;
        for (const auto& m : c->namespaces) {
            const E4XNamespace decl(m.get());
            const auto prefix = decl.prefix();
            bool shadowed = false;
            // The walk goes outward, so entries already in out are nearer to the node and win.
            // With xmlns:p="a" on the parent and xmlns:p="b" on the node, only "b" is kept for p.
            // A declaration without a prefix has nothing to shadow by, so it is dropped only when
            // its URI is already listed.
            for (const auto& e : out) {
                if (prefix) {
                    const auto ep = e.prefix();
                    shadowed = ep && *ep == *prefix;
                } else {
                    shadowed = e.uri() == decl.uri();
                }
                if (shadowed) break;
            }
            if (!shadowed) out.push_back(decl);
        }
    }
    return out;
}

// Keeps at most one change per prefix: the same prefix with the same URI returns early, and with
// another URI the old declaration is erased and the new one appended. An absent prefix declares
// nothing, and an empty one is refused on an element that has no namespace URI, since it would
// pull that element into a namespace.
void E4XNode::add_in_scope_namespace(gc::Mutation& mc, AvmString uri, std::optional<AvmString> prefix) {
    if (!is_element() || !prefix) return;
    if (prefix->is_empty() && (!namespace_() || namespace_().uri().is_empty())) return;
    {
        auto c = data_->content.borrow_mut();
        auto& list = c->namespaces;
        auto it = list.begin();
        for (; it != list.end(); ++it) {
            const auto p = E4XNamespace(it->get()).prefix();
            if (p && *p == *prefix) break;
        }
        if (it != list.end()) {
            if (E4XNamespace(it->get()).uri() == uri) return;
            list.erase(it);
        }
        list.emplace_back(mc, E4XNamespace::make(mc, uri, prefix).data());
    }
    // A name that used this prefix keeps its URI but loses the prefix, which now belongs to the
    // new declaration. This runs after the block above because attributes() borrows the content
    // that was mutably borrowed there.
    auto drop_prefix = [&](E4XNode n) {
        const auto ns = n.namespace_();
        if (!ns) return;
        const auto p = ns.prefix();
        if (p && *p == *prefix) n.set_namespace(mc, E4XNamespace::make(mc, ns.uri()));
    };
    drop_prefix(*this);
    for (const auto& a : attributes()) drop_prefix(a);
}

Multiname string_to_multiname(Activation& activation, AvmString name) {
    const wstr::WStr w = name.as_wstr();
    const Namespace pub = activation.avm2().namespaces.public_all();
    if (w.len() >= 1 && w[0] == '@') {
        // The length is tested before w[1] is read, so a bare "@" falls through and becomes an
        // attribute name with an empty local part.
        if (w.len() == 2 && w[1] == '*')
            return Multiname(NamespaceSet(), AvmString(), MultinameFlags::ATTRIBUTE);
        return Multiname(NamespaceSet::single(pub), activation.strings().substring(name, 1, w.len()),
                         MultinameFlags::ATTRIBUTE);
    }
    if (w.len() == 1 && w[0] == '*') return Multiname(NamespaceSet(), AvmString(), 0);
    return Multiname(NamespaceSet::single(pub), name, 0);
}

namespace {

bool is_concrete_public(const Namespace& ns) { return ns.is_namespace(); }

}  // namespace

// Attribute names, wildcards and names with one concrete, non-empty namespace pass through
// unchanged. Any other name is parsed again from its local part, which is how a computed string
// such as "@id" becomes an attribute name. A default XML namespace then replaces the name's own
// set; without one the set is kept and widened.
Multiname handle_input_multiname(const Multiname& name, Activation& activation,
                                 std::optional<AvmString> default_xml_namespace) {
    const NamespaceSet& set = name.namespace_set();
    const bool explicit_qualified =
        !set.is_multiple() && is_concrete_public(set.at(0)) && !set.at(0).uri_wstr().is_empty();
    if (name.is_attribute() || explicit_qualified || name.is_any_name() || name.is_any_namespace())
        return name;
    Multiname r = string_to_multiname(activation, name.local_name());
    if (r.is_any_namespace()) return r;
    const uint8_t flags = r.flags() & MultinameFlags::ATTRIBUTE;
    if (default_xml_namespace) {
        const Namespace ns =
            Namespace::package(activation.gc(), activation.strings().intern(*default_xml_namespace),
                               activation.avm2().root_api_version);
        return Multiname(NamespaceSet::single(ns), r.local_name(), flags);
    }
    std::vector<Namespace> list;
    bool has_public = false;
    for (size_t i = 0; i < set.len(); ++i) {
        const Namespace ns = set.at(i);
        list.push_back(ns);
        if (is_concrete_public(ns) && ns.uri_wstr().is_empty()) has_public = true;
    }
    // matches_name compares URIs, so without a public entry a set made up of other namespaces
    // could miss nodes that have no namespace.
    if (!has_public) list.push_back(activation.avm2().namespaces.public_all());
    if (list.size() == 1) return Multiname(NamespaceSet::single(list[0]), r.local_name(), flags);
    return Multiname(NamespaceSet::multiple(activation.gc().alloc<NamespaceList>(std::move(list))),
                     r.local_name(), flags);
}

Result<Object> as_namespace_object(Activation& activation, AvmString uri, std::optional<AvmString> prefix) {
    const Namespace ns = Namespace::package(activation.gc(), activation.strings().intern(uri),
                                            activation.avm2().root_api_version);
    // A null result means the prefix is unknown: this happens for a non-empty URI with no prefix,
    // or with one that is not an XML name, which is dropped without an error. An empty prefix is
    // kept with any URI.
    AvmString kept;  // null: no prefix
    if (!prefix) {
        if (uri.is_empty()) kept = activation.strings().common().str_empty.as_string();
    } else if (prefix->is_empty()) {
        kept = *prefix;
    } else if (uri.is_empty()) {
        return fail(make_error_1098(activation, prefix->to_utf8()));
    } else if (is_xml_name(prefix->as_wstr())) {
        kept = *prefix;
    }
    return NamespaceObject::from_ns_and_prefix(activation, ns, kept);
}

std::optional<uint64_t> e4x_index_name(wstr::WStr w) {
    size_t i = 0;
    if (w.len() > 0 && w[0] == '+') i = 1;
    if (i >= w.len()) return std::nullopt;
    uint64_t v = 0;
    for (; i < w.len(); ++i) {
        const uint16_t u = w[i];
        if (u < '0' || u > '9') return std::nullopt;
        const uint64_t d = u - '0';
        // Tests v * 10 + d against the limit without computing it. With v at 1844674407370955161,
        // a digit 5 still gives UINT64_MAX, while a digit 6 lowers the bound to
        // 1844674407370955160 and is refused.
        if (v > (UINT64_MAX - d) / 10) return std::nullopt;
        v = v * 10 + d;
    }
    return v;
}

bool E4XNode::matches_name(const Multiname& name) const {
    if (name.is_attribute() != is_attribute()) return false;
    // A plain "*" accepts nodes without a local name, such as text. A wildcard that is a QName
    // goes on to the namespace test and so needs a local name.
    if (name.is_any_name() && !name.is_qname()) return true;
    const auto local = local_name();
    if (!local) return false;
    if (!name.is_any_name() && !(name.local_name() == *local)) return false;
    if (name.is_any_namespace()) return true;
    const NamespaceSet& set = name.namespace_set();
    bool any_public = false;
    for (size_t i = 0; i < set.len(); ++i)
        if (set.at(i).is_namespace()) any_public = true;
    const E4XNamespace ns = namespace_();
    // With no public namespace in the set, only nodes outside any namespace can match. Prefixes
    // play no part here.
    if (!any_public) return !ns || ns.uri().is_empty();
    for (size_t i = 0; i < set.len(); ++i) {
        const Namespace n = set.at(i);
        if (n.is_any()) continue;
        if (!ns) {
            if (n.uri_wstr().is_empty()) return true;
        } else if (n.uri_wstr() == ns.uri().as_wstr()) {
            return true;
        }
    }
    return false;
}

bool E4XNode::has_property(const Multiname& name) const {
    const NamespaceSet& set = name.namespace_set();
    if (!set.is_multiple() && set.at(0).is_namespace() && !set.at(0).uri_wstr().is_empty()) return false;
    // A single node answers to indices like a list of one: "0" is present and "1" is not, whatever
    // its children are called.
    if (!name.is_any_name())
        if (auto index = e4x_index_name(name.local_name().as_wstr())) return *index == 0;
    if (!is_element()) return false;
    auto c = data_->content.borrow();
    const auto& list = name.is_attribute() ? c->attributes : c->children;
    for (const auto& m : list)
        if (E4XNode(m.get()).matches_name(name)) return true;
    return false;
}

void E4XNode::descendants(const Multiname& name, E4XNodeList& out) const {
    if (!is_element()) return;
    if (name.is_attribute()) {
        // Attributes of this element and of every element below, in document order.
        std::vector<gc::Gc<E4XNodeData>> work{data_};
        while (!work.empty()) {
            auto d = work.back();
            work.pop_back();
            auto c = d->content.borrow();
            if (c->kind != E4XNodeKind::Element) continue;
            for (const auto& a : c->attributes)
                if (E4XNode(a.get()).matches_name(name)) out.emplace_back(a.get());
            // Pushing last to first makes the first child pop first, with its whole subtree before
            // its next sibling.
            for (size_t i = c->children.size(); i-- > 0;) work.push_back(c->children[i].get());
        }
        return;
    }
    // Pre-order over the subtree, this node left out.
    std::vector<gc::Gc<E4XNodeData>> work;
    {
        auto c = data_->content.borrow();
        for (size_t i = c->children.size(); i-- > 0;) work.push_back(c->children[i].get());
    }
    while (!work.empty()) {
        auto d = work.back();
        work.pop_back();
        const E4XNode n(d);
        if (n.matches_name(name)) out.push_back(n);
        auto c = d->content.borrow();
        if (c->kind != E4XNodeKind::Element) continue;
        for (size_t i = c->children.size(); i-- > 0;) work.push_back(c->children[i].get());
    }
}

// Unlinks the matches from their parent and returns the first one with its index. Everything
// before that index was kept, so it is still a valid insertion point afterwards: removing "a" from
// b, a, a returns 1 and leaves b. An any-name removes all entries, even those matches_name would
// reject on namespace.
std::optional<std::pair<size_t, E4XNode>> E4XNode::remove_matching_nodes(
    std::vector<gc::Member<E4XNodeData>>& list, const Multiname& name) {
    std::optional<std::pair<size_t, E4XNode>> first;
    std::vector<gc::Member<E4XNodeData>> kept;
    kept.reserve(list.size());
    for (size_t i = 0; i < list.size(); ++i) {
        const E4XNode n(list[i].get());
        if (name.is_any_name() || n.matches_name(name)) {
            if (!first) first.emplace(i, n);
            n.data_->parent.clear();
        } else {
            kept.push_back(list[i]);
        }
    }
    list = std::move(kept);
    return first;
}

}  // namespace vindle::avm2
