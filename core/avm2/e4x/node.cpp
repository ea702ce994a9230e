/*
 * Builds, links, copies, compares and edits the nodes of an XML tree. An E4XNode is a thin handle
 * on collected E4XNodeData, so copies of a handle see the same node. Each link has two halves, the
 * entry in the parent's list and the child's parent field, and the editing methods update both.
 * Lists sit behind a borrow, which is why many methods use a short inner block and finish the link
 * after it closes. insert and replace are the script-facing edits: they refuse cycles, then rely
 * on the simpler list methods.
 */
#include "core/avm2/e4x/node.hpp"

#include <utility>

#include "base/fatal.hpp"
#include "core/avm2/avm2.hpp"

namespace vindle::avm2 {

using common::AvmString;

// Two null handles are equal, and a null one differs from any other. An absent prefix is not the
// same as an empty one.
bool operator==(const E4XNamespace& a, const E4XNamespace& b) {
    if (a.data_ == b.data_) return true;
    if (!a.data_ || !b.data_) return false;
    if (!(a.uri() == b.uri())) return false;
    auto pa = a.prefix(), pb = b.prefix();
    if (pa.has_value() != pb.has_value()) return false;
    return !pa || *pa == *pb;
}

// A collected reference added to the node or its content has to be visited here too, or the
// collector may free an object the node still uses.
void E4XNodeData::trace(gc::Tracer& t) const {
    t.visit(namespace_);
    t.visit(local_name);
    t.visit(parent);
    t.visit(notification);
    const E4XNodeContent& c = content.unguarded();
    t.visit(c.value);
    t.visit_all(c.attributes);
    t.visit_all(c.children);
    t.visit_all(c.namespaces);
}

namespace {

gc::Gc<E4XNodeData> new_node(gc::Mutation& mc, E4XNodeKind kind) {
    auto d = mc.alloc<E4XNodeData>();
    d->content.borrow_mut()->kind = kind;
    return d;
}

bool is_xml_space(uint16_t u) { return u == 0x09 || u == 0x0A || u == 0x0D || u == 0x20; }

// True for an empty string as well, so normalize also removes empty text nodes.
bool all_space(wstr::WStr s) {
    for (size_t i = 0; i < s.len(); ++i)
        if (!is_xml_space(s[i])) return false;
    return true;
}

bool same_optional_string(const gc::Member<common::AvmStringRepr>& a,
                          const gc::Member<common::AvmStringRepr>& b) {
    // Two absent strings are equal, but an absent string differs from an empty one.
    if (!a || !b) return !a && !b;
    return AvmString(a.get()) == AvmString(b.get());
}

}  // namespace

// Passing a parent sets only the upward link; the node does not enter the parent's list. The same
// holds for element and attribute, so the caller still has to add the node there.
E4XNode E4XNode::text(gc::Mutation& mc, AvmString value, std::optional<E4XNode> parent) {
    E4XNode n(new_node(mc, E4XNodeKind::Text));
    n.data_->content.borrow_mut()->value.set(mc, value.repr());
    if (parent) n.data_->parent.set(mc, parent->data_);
    return n;
}

E4XNode E4XNode::element(gc::Mutation& mc, std::optional<AvmString> uri, AvmString local_name,
                         std::optional<E4XNode> parent) {
    E4XNode n(new_node(mc, E4XNodeKind::Element));
    if (uri) n.data_->namespace_.set(mc, E4XNamespace::make(mc, *uri).data());
    n.data_->local_name.set(mc, local_name.repr());
    if (parent) n.data_->parent.set(mc, parent->data_);
    return n;
}

E4XNode E4XNode::attribute(gc::Mutation& mc, std::optional<AvmString> uri, AvmString local_name,
                           AvmString value, std::optional<E4XNode> parent) {
    E4XNode n(new_node(mc, E4XNodeKind::Attribute));
    if (uri) n.data_->namespace_.set(mc, E4XNamespace::make(mc, *uri).data());
    n.data_->local_name.set(mc, local_name.repr());
    n.data_->content.borrow_mut()->value.set(mc, value.repr());
    if (parent) n.data_->parent.set(mc, parent->data_);
    return n;
}

E4XNode E4XNode::leaf(gc::Mutation& mc, E4XNodeKind kind, AvmString value,
                      std::optional<AvmString> local_name) {
    if (kind == E4XNodeKind::Element) vindle::fatal("E4XNode::leaf makes no elements");
    E4XNode n(new_node(mc, kind));
    n.data_->content.borrow_mut()->value.set(mc, value.repr());
    if (local_name) n.data_->local_name.set(mc, local_name->repr());
    return n;
}

// An element with no local name, used by insert to hold a slot until replace fills it.
E4XNode E4XNode::placeholder(gc::Mutation& mc) { return E4XNode(new_node(mc, E4XNodeKind::Element)); }

std::optional<AvmString> E4XNode::local_name() const {
    if (!data_->local_name) return std::nullopt;
    return AvmString(data_->local_name.get());
}
void E4XNode::set_local_name(gc::Mutation& mc, std::optional<AvmString> name) {
    if (name)
        data_->local_name.set(mc, name->repr());
    else
        data_->local_name.clear();
}
void E4XNode::set_namespace(gc::Mutation& mc, E4XNamespace ns) { data_->namespace_.set(mc, ns.data()); }
std::optional<E4XNode> E4XNode::parent() const {
    if (!data_->parent) return std::nullopt;
    return E4XNode(data_->parent.get());
}
void E4XNode::set_parent(gc::Mutation& mc, std::optional<E4XNode> parent) {
    if (parent)
        data_->parent.set(mc, parent->data_);
    else
        data_->parent.clear();
}
void E4XNode::set_notification(gc::Mutation& mc, gc::Gc<gc::Object> f) { data_->notification.set(mc, f); }

AvmString E4XNode::value() const {
    auto c = data_->content.borrow();
    return AvmString(c->value.get());
}
void E4XNode::set_value(gc::Mutation& mc, AvmString value) {
    auto c = data_->content.borrow_mut();
    // Elements ignore the call, as their text lives in child nodes.
    if (c->kind != E4XNodeKind::Element) c->value.set(mc, value.repr());
}

// Returns a copy of the list, so a caller can add or remove children while walking it without
// upsetting the walk or holding the borrow.
E4XNodeList E4XNode::children() const {
    auto c = data_->content.borrow();
    E4XNodeList out;
    out.reserve(c->children.size());
    for (const auto& m : c->children) out.emplace_back(m.get());
    return out;
}
E4XNodeList E4XNode::attributes() const {
    auto c = data_->content.borrow();
    E4XNodeList out;
    out.reserve(c->attributes.size());
    for (const auto& m : c->attributes) out.emplace_back(m.get());
    return out;
}
std::vector<E4XNamespace> E4XNode::namespaces() const {
    auto c = data_->content.borrow();
    std::vector<E4XNamespace> out;
    out.reserve(c->namespaces.size());
    for (const auto& m : c->namespaces) out.emplace_back(m.get());
    return out;
}

// Appends without looking for the same prefix in the list; add_in_scope_namespace is the one that
// replaces an earlier declaration.
void E4XNode::add_namespace(gc::Mutation& mc, E4XNamespace ns) {
    auto c = data_->content.borrow_mut();
    if (c->kind != E4XNodeKind::Element) vindle::fatal("namespace declaration on a non-element");
    c->namespaces.emplace_back(mc, ns.data());
}
void E4XNode::add_attribute(gc::Mutation& mc, E4XNode attribute) {
    {
        auto c = data_->content.borrow_mut();
        if (c->kind != E4XNodeKind::Element) vindle::fatal("attribute on a non-element");
        c->attributes.emplace_back(mc, attribute.data_);
    }
    attribute.set_parent(mc, *this);
}

// Makes no cycle test. Appending a node below itself would turn the parent links into a loop, and
// walks such as has_self_or_ancestor would not end, so callers must rule that out first.
void E4XNode::append_child(gc::Mutation& mc, E4XNode child) {
    {
        auto c = data_->content.borrow_mut();
        if (c->kind != E4XNodeKind::Element) vindle::fatal("append_child on a non-element");
        c->children.emplace_back(mc, child.data_);
    }
    child.set_parent(mc, *this);
}

void E4XNode::insert_at(gc::Mutation& mc, size_t index, E4XNode node) {
    {
        auto c = data_->content.borrow_mut();
        if (c->kind != E4XNodeKind::Element) return;
        // An index equal to the child count is allowed and appends. Beyond it the iterator would
        // be out of range, so the caller must clamp the index first, as replace does.
        if (index > c->children.size()) vindle::fatal("insert_at past the end of the children");
        c->children.insert(c->children.begin() + static_cast<std::ptrdiff_t>(index),
                           gc::Member<E4XNodeData>(mc, node.data_));
    }
    node.set_parent(mc, *this);
}

void E4XNode::delete_by_index(gc::Mutation& mc, size_t index) {
    gc::Gc<E4XNodeData> removed;
    {
        auto c = data_->content.borrow_mut();
        // An index past the end is ignored, which lets replace call this without checking that an
        // old child exists.
        if (c->kind != E4XNodeKind::Element || index >= c->children.size()) return;
        removed = c->children[index].get();
        c->children.erase(c->children.begin() + static_cast<std::ptrdiff_t>(index));
    }
    (void)mc;
    removed->parent.clear();
}

// Compares by identity, not by content, so an equal-looking sibling stays. The parent link is
// cleared whether or not an entry was found, so pass only a child of this node.
void E4XNode::remove_child(gc::Mutation& mc, E4XNode node) {
    (void)mc;
    {
        auto c = data_->content.borrow_mut();
        if (c->kind == E4XNodeKind::Element)
            std::erase_if(c->children,
                          [&](const gc::Member<E4XNodeData>& m) { return m.get() == node.data_; });
    }
    node.data_->parent.clear();
}

void E4XNode::remove_attribute(gc::Mutation& mc, E4XNode node) {
    (void)mc;
    {
        auto c = data_->content.borrow_mut();
        if (c->kind == E4XNodeKind::Element)
            std::erase_if(c->attributes,
                          [&](const gc::Member<E4XNodeData>& m) { return m.get() == node.data_; });
    }
    node.data_->parent.clear();
}

// Gives nothing for a root, for an attribute, or for a node whose parent link is set but which is
// not in that parent's list.
std::optional<size_t> E4XNode::child_index() const {
    auto p = parent();
    if (!p || is_attribute()) return std::nullopt;
    auto c = p->data_->content.borrow();
    for (size_t i = 0; i < c->children.size(); ++i)
        if (c->children[i].get() == data_) return i;
    return std::nullopt;
}

// Answers whether placing the given node under this one would close a loop. For a tree a > b > c,
// asking c about a is true, while asking a about c is false.
bool E4XNode::has_self_or_ancestor(E4XNode node) const {
    for (gc::Gc<E4XNodeData> d = data_; d; d = d->parent.get())
        if (d == node.data_) return true;
    return false;
}

// The copy's root has no parent, and the notification function is not carried over. Namespace
// records are shared with the original rather than copied. shallow copies one node and queues it
// if it is an element, so depth costs list space instead of recursion.
E4XNode E4XNode::deep_copy(gc::Mutation& mc) const {
    // Pairs of (original, copy) whose lists are still to be copied.
    std::vector<std::pair<gc::Gc<E4XNodeData>, gc::Gc<E4XNodeData>>> work;
    auto shallow = [&](gc::Gc<E4XNodeData> src) {
        auto s = src->content.borrow();
        auto d = new_node(mc, s->kind);
        if (src->namespace_) d->namespace_.set(mc, src->namespace_.get());
        if (src->local_name) d->local_name.set(mc, src->local_name.get());
        if (s->kind == E4XNodeKind::Element) {
            work.emplace_back(src, d);
        } else {
            d->content.borrow_mut()->value.set(mc, s->value.get());
        }
        return d;
    };
    auto root = shallow(data_);
    while (!work.empty()) {
        // The pair is taken by value because shallow may grow work and move its storage.
        auto [src, dst] = work.back();
        work.pop_back();
        std::vector<gc::Gc<E4XNodeData>> attrs, kids;
        {
            auto s = src->content.borrow();
            for (const auto& a : s->attributes) attrs.push_back(a.get());
            for (const auto& k : s->children) kids.push_back(k.get());
            auto d = dst->content.borrow_mut();
            for (const auto& n : s->namespaces) d->namespaces.emplace_back(mc, n.get());
        }
        // Each list is filled in source order right here, so the order in which queued elements
        // are later popped does not affect the result.
        for (auto a : attrs) {
            auto c = shallow(a);
            c->parent.set(mc, dst);
            dst->content.borrow_mut()->attributes.emplace_back(mc, c);
        }
        for (auto k : kids) {
            auto c = shallow(k);
            c->parent.set(mc, dst);
            dst->content.borrow_mut()->children.emplace_back(mc, c);
        }
    }
    return E4XNode(root);
}

namespace {

// Names, namespaces, kind and value; for elements the list lengths and the
// attributes. Children are left to the caller.
bool equal_shallow(const E4XNodeData& a, const E4XNodeData& b) {
    if (!same_optional_string(a.local_name, b.local_name)) return false;
    // A node with no namespace differs from one whose namespace has an empty URI, although
    // matches_name treats the two alike. When both have one, only the URI counts, so p:x and q:x
    // bound to the same URI are equal.
    if (static_cast<bool>(a.namespace_) != static_cast<bool>(b.namespace_)) return false;
    if (a.namespace_ && !(a.namespace_->uri() == b.namespace_->uri())) return false;
    auto ca = a.content.borrow();
    auto cb = b.content.borrow();
    switch (ca->kind) {
        case E4XNodeKind::Text:
        case E4XNodeKind::CData:
            // Text and CDATA count as the same kind here, so only their characters decide.
            if (cb->kind != E4XNodeKind::Text && cb->kind != E4XNodeKind::CData) return false;
            return AvmString(ca->value.get()) == AvmString(cb->value.get());
        case E4XNodeKind::Comment:
        case E4XNodeKind::ProcessingInstruction:
        case E4XNodeKind::Attribute:
            return ca->kind == cb->kind && AvmString(ca->value.get()) == AvmString(cb->value.get());
        case E4XNodeKind::Element: break;
    }
    if (cb->kind != E4XNodeKind::Element) return false;
    // Equal child counts matter beyond the comparison itself: equals indexes both child lists with
    // one counter and relies on this test to stay in range.
    if (ca->attributes.size() != cb->attributes.size() || ca->children.size() != cb->children.size())
        return false;
    // Attributes may be in any order, so each is searched for in the other list. The recursion
    // stops after one level, as an attribute's own comparison ends in the switch.
    for (const auto& x : ca->attributes) {
        bool found = false;
        for (const auto& y : cb->attributes)
            if (equal_shallow(*x, *y)) {
                found = true;
                break;
            }
        if (!found) return false;
    }
    return true;
}

}  // namespace

bool E4XNode::equals(E4XNode other) const {
    std::vector<std::pair<gc::Gc<E4XNodeData>, gc::Gc<E4XNodeData>>> work{{data_, other.data_}};
    while (!work.empty()) {
        auto [a, b] = work.back();
        work.pop_back();
        if (!equal_shallow(*a, *b)) return false;
        auto ca = a->content.borrow();
        if (ca->kind != E4XNodeKind::Element) continue;
        auto cb = b->content.borrow();
        // Pushed last to first, so that children are compared in order.
        for (size_t i = ca->children.size(); i-- > 0;)
            work.emplace_back(ca->children[i].get(), cb->children[i].get());
    }
    return true;
}

// Joins each run of neighbouring text and CDATA into its first node, which keeps its kind, and
// drops runs that are only whitespace. Children "a", CDATA "b", x, " " become "ab", x. A comment
// or processing instruction ends a run, so text on either side of it stays separate.
void E4XNode::normalize(gc::Mutation& mc) {
    // Each element's own children are merged independently of its siblings', so
    // a list of elements still to do gives the same tree as the nested walk.
    std::vector<gc::Gc<E4XNodeData>> work{data_};
    while (!work.empty()) {
        auto el = work.back();
        work.pop_back();
        if (el->content.borrow()->kind != E4XNodeKind::Element) continue;
        std::vector<gc::Gc<E4XNodeData>> elements;
        size_t i = 0;
        while (true) {
            gc::Gc<E4XNodeData> child;
            {
                auto c = el->content.borrow();
                if (i >= c->children.size()) break;
                child = c->children[i].get();
            }
            const E4XNodeKind k = child->content.borrow()->kind;
            if (k == E4XNodeKind::Element) {
                elements.push_back(child);
                ++i;
                continue;
            }
            if (k != E4XNodeKind::Text && k != E4XNodeKind::CData) {
                ++i;
                continue;
            }
            AvmString merged(child->content.borrow()->value.get());
            while (true) {
                gc::Gc<E4XNodeData> next;
                {
                    auto c = el->content.borrow();
                    if (i + 1 >= c->children.size()) break;
                    next = c->children[i + 1].get();
                }
                {
                    auto nc = next->content.borrow();
                    if (nc->kind != E4XNodeKind::Text && nc->kind != E4XNodeKind::CData) break;
                    merged = AvmString::concat(mc, merged, AvmString(nc->value.get()));
                }
                auto c = el->content.borrow_mut();
                // Erasing at i + 1 brings the following sibling into that slot, so the loop looks
                // at the same index again. The read borrows above are closed by now, as this step
                // needs a mutable one.
                c->children.erase(c->children.begin() + static_cast<std::ptrdiff_t>(i + 1));
                next->parent.clear();
            }
            child->content.borrow_mut()->value.set(mc, merged.repr());
            // Whitespace is judged on the joined run, not on its pieces: " " followed by "b" stays
            // as " b". After an erase, i is left alone because the next child has moved into its
            // place.
            if (all_space(merged.as_wstr())) {
                auto c = el->content.borrow_mut();
                c->children.erase(c->children.begin() + static_cast<std::ptrdiff_t>(i));
                child->parent.clear();
            } else {
                ++i;
            }
        }
        for (auto it = elements.rbegin(); it != elements.rend(); ++it) work.push_back(*it);
    }
}

namespace {

Error cycle_error(Activation& act) { return make_error_no_args_runtime(act, 1118, type_error); }

}  // namespace

// On a non-element this succeeds and does nothing. List items go in one after another from index,
// in list order. The index must not exceed the child count, since insert_at treats that as fatal.
Result<void> E4XNode::insert(Activation& act, size_t index, const E4XInsertValue& value) {
    if (!is_element()) return {};
    gc::Mutation& mc = act.gc();
    if (value.kind == E4XInsertValue::Kind::Xml && has_self_or_ancestor(E4XNode(value.nodes.at(0))))
        return fail(cycle_error(act));
    if (value.kind == E4XInsertValue::Kind::XmlList) {
        // Every item is tested before any goes in, so a refused list changes nothing.
        for (auto n : value.nodes)
            if (has_self_or_ancestor(E4XNode(n))) return fail(cycle_error(act));
        for (size_t i = 0; i < value.nodes.size(); ++i) insert_at(mc, index + i, E4XNode(value.nodes[i]));
        return {};
    }
    // Opens a slot and lets replace fill it, so the conversion of attributes and other values to
    // text is written once. Inserting b at 1 into a, c gives a, placeholder, c and then a, b, c.
    insert_at(mc, index, placeholder(mc));
    if (auto r = replace(act, index, value); !r) {
        // The nameless placeholder never stays in a tree.
        delete_by_index(mc, index);
        return r;
    }
    return {};
}

// Puts a value in the place of one child. An XML node goes in as itself, an attribute as a text
// node with its value, a list as all its items, and any other value as text made from its string
// form.
Result<void> E4XNode::replace(Activation& act, size_t index, const E4XInsertValue& value) {
    if (!is_element()) return {};
    gc::Mutation& mc = act.gc();
    // An index at or past the end appends, without filling any gap: index 5 with two children puts
    // the node third.
    auto place = [&](E4XNode n) {
        gc::Gc<E4XNodeData> old;
        {
            auto c = data_->content.borrow_mut();
            if (index < c->children.size()) {
                old = c->children[index].get();
                c->children[index].set(mc, n.data_);
            } else {
                c->children.emplace_back(mc, n.data_);
            }
        }
        // The old child's parent is cleared before the new one's is set, so a
        // node replacing itself keeps its parent.
        if (old) old->parent.clear();
        n.set_parent(mc, *this);
    };
    switch (value.kind) {
        case E4XInsertValue::Kind::Xml: {
            const E4XNode n(value.nodes.at(0));
            if (n.is_attribute()) {
                place(text(mc, n.value()));
                return {};
            }
            // Only an element can hold this node below it, so other kinds skip the walk up the
            // tree.
            if (n.is_element() && has_self_or_ancestor(n)) return fail(cycle_error(act));
            place(n);
            return {};
        }
        case E4XInsertValue::Kind::XmlList:
            // Refused before the old child goes, so that a cycle changes nothing.
            for (auto n : value.nodes)
                if (has_self_or_ancestor(E4XNode(n))) return fail(cycle_error(act));
            delete_by_index(mc, index);
            // The child count is read after the deletion, and the clamp keeps insert_at in range.
            // Replacing index 1 of a, b, c with x, y leaves a, c and then gives a, x, y, c; with
            // two children, index 5 becomes 2. An empty list just removes the old child.
            return insert(act, std::min(index, child_count()), value);
        case E4XInsertValue::Kind::Other: {
            // Coercion can fail, so it comes before place and a failure returns with the old child
            // not yet replaced.
            auto s = value.other.coerce_to_string<Error>(act);
            if (!s) return fail(std::move(s.error()));
            place(text(mc, *s));
            return {};
        }
    }
    return {};
}

}  // namespace vindle::avm2
