// The E4X list operations: [[Append]], the target re-derivation and
// [[ResolveValue]], [[Get]], [[Put]] (index writes create nodes under the list's
// target), [[Delete]], the property tests, enumeration, method calls, `..` and
// equality.

#include "core/avm2/object/xml_list_object.hpp"

#include "core/avm2/avm2.hpp"
#include "core/avm2/e4x/names.hpp"
#include "core/avm2/e4x/serializer.hpp"
#include "core/avm2/object/class_object.hpp"
#include "core/avm2/object/xml_object.hpp"
#include "core/avm2/property_access.hpp"
#include "core/avm2/system_classes.hpp"

namespace vindle::avm2 {

using common::AvmString;

namespace {

bool is_list(const Value& v) { return v.is_object() && v.as_object().kind() == ObjectKind::XmlListObject; }
bool is_list(avm2::Object o) { return o && o.kind() == ObjectKind::XmlListObject; }

// The URI of a name that carries a single namespace with a non-empty URI. Several namespaces, a
// lone entry that is not a plain namespace, and the empty URI give none. Callers read none as "no
// namespace named": a read may then be an index, and a new element takes the default XML
// namespace.
std::optional<AvmString> explicit_uri(const Multiname& name) {
    const NamespaceSet& set = name.namespace_set();
    if (set.is_multiple() || !set.at(0).is_namespace() || set.at(0).uri_wstr().is_empty())
        return std::nullopt;
    return set.at(0).uri().as_string();
}

// The index a name stands for in reads (`for_write` false) or writes and deletes.
std::optional<uint64_t> list_index(const Multiname& name, bool for_write) {
    if (name.is_any_name()) return std::nullopt;
    // The two directions refuse different names: writes and deletes refuse attributes, reads
    // refuse an explicit URI. The flag therefore has to match the operation. The index returned is
    // not yet compared with the length.
    if (for_write) {
        if (name.is_attribute()) return std::nullopt;
    } else if (explicit_uri(name)) {
        return std::nullopt;
    }
    return e4x_index_name(name.local_name().as_wstr());
}

// [[Get]] on an XML value or a list.
Result<Value> get_on(Activation& act, avm2::Object o, const Multiname& name) {
    if (is_list(o)) return xml_list_object::get_property_local(o, name, act);
    return xml_object::get_property_local(o, name, act);
}

// The write counterpart of `get_on`. `resolve_value` needs the pair because its base may be a list
// or a single XML value.
Result<void> put_on(Activation& act, avm2::Object o, const Multiname& name, const Value& v) {
    if (is_list(o)) return xml_list_object::set_property_local(o, name, v, act);
    return xml_object::set_property_local(o, name, v, act);
}

}  // namespace

Result<avm2::Object> xml_list_allocator(Activation& activation, ClassObject class_object) {
    // The parts come from the class being instantiated, while `make` takes them from the built-in
    // XMLList class.
    auto parts = script_object::instance_parts(class_object);
    return avm2::Object(activation.gc().alloc<XmlListObjectData>(ObjectKind::XmlListObject, parts.cls,
                                                                 parts.proto, parts.vtable));
}

avm2::Object XmlListObject::make(Activation& activation, std::vector<E4XOrXml> items,
                                 avm2::Object target_object, std::optional<Multiname> target_property) {
    gc::Mutation& mc = activation.gc();
    auto parts = script_object::instance_parts(activation.avm2().classes().xml_list);
    auto d = mc.alloc<XmlListObjectData>(ObjectKind::XmlListObject, parts.cls, parts.proto, parts.vtable);
    d->children_mut() = std::move(items);
    d->set_target(mc, target_object, std::move(target_property));
    return avm2::Object(d);
}

// The items start without an XML object; `xml_object_child` makes one when an item is first asked
// for, so a long result costs no wrappers until it is used.
avm2::Object XmlListObject::from_nodes(Activation& activation, const E4XNodeList& nodes,
                                       avm2::Object target_object, std::optional<Multiname> target_property) {
    std::vector<E4XOrXml> items;
    items.reserve(nodes.size());
    for (const auto& n : nodes) items.push_back({n, avm2::Object()});
    return make(activation, std::move(items), target_object, std::move(target_property));
}

// The item count of a list, or the child count of an element: `<a><b/><c/></a>` gives 2. Other
// nodes give none. The argument must be a list or an XML object, since whatever is not a list is
// read as XML.
std::optional<size_t> xml_or_list_length(avm2::Object object) {
    if (is_list(object)) return XmlListObject::data(object).length();
    E4XNode n = XmlObject::node_of(object);
    if (!n.is_element()) return std::nullopt;
    return n.child_count();
}

// An XML value adds one item and leaves the target to be derived later; a list adds its items and
// hands over its own target as current. Other values are ignored without an error, so a caller
// that needs an item must check the length afterwards.
void XmlListObject::append(Activation& activation, avm2::Object list, const Value& value) {
    gc::Mutation& mc = activation.gc();
    XmlListObjectData& d = data(list);
    if (auto n = XmlObject::node_of(value)) {
        d.children_mut().push_back({*n, value.as_object()});
        // Only the last item decides the target, so a run of appends needs a single derivation,
        // made by `reevaluate_target_object`.
        d.set_target_stale(true);
        mc.write_barrier(list.ptr());
    } else if (is_list(value)) {
        const XmlListObjectData& other = data(value.as_object());
        // Copied first, because a list may be appended to itself and `push_back` would then
        // invalidate the sequence being walked.
        const auto items = other.children();
        for (const auto& c : items) d.children_mut().push_back(c);
        d.set_target(mc, other.target_object(), other.target_property());
        d.set_target_stale(false);
        mc.write_barrier(list.ptr());
    }
}

// Makes the item's XML object on first request and stores it in the item, so that later reads
// return the same object. An index at or beyond the length gives none; callers that dereference
// the result directly must have checked the index.
std::optional<avm2::Object> XmlListObject::xml_object_child(Activation& activation, avm2::Object list,
                                                            size_t index) {
    XmlListObjectData& d = data(list);
    if (index >= d.length()) return std::nullopt;
    E4XOrXml& item = d.children_mut()[index];
    if (!item.xml) {
        item.xml = XmlObject::make(activation, item.node);
        activation.gc().write_barrier(list.ptr());
    }
    return item.xml;
}

// Derives from the last item the object and the name under which an index write past the end
// creates its node. It does nothing while the target is current or the list is empty, and must run
// before the target is read for such a write.
void XmlListObject::reevaluate_target_object(Activation& activation, avm2::Object list) {
    gc::Mutation& mc = activation.gc();
    XmlListObjectData& d = data(list);
    if (!d.target_stale() || d.length() == 0) return;
    E4XNode last = d.children().back().node;
    avm2::Object target = d.target_object();
    auto parent = last.parent();
    // A last item without a parent clears the target, so later nodes are created free-standing.
    // Otherwise an XML target that is not the parent is replaced by the parent; a null target and
    // a list target stay as they are.
    if (!parent)
        target = avm2::Object();
    else if (target && !is_list(target) && !(XmlObject::node_of(target) == *parent))
        target = XmlObject::make(activation, *parent);
    std::optional<Multiname> property = d.target_property();
    // A processing instruction, or a node without a local name, leaves the earlier property in
    // place. Otherwise the last name counts: after `<a/>` and `<b/>` the property is `b`.
    if (last.kind() != E4XNodeKind::ProcessingInstruction)
        if (auto local = last.local_name()) {
            Namespace ns = activation.avm2().namespaces.public_all();
            if (auto e = last.namespace_())
                ns = Namespace::package(mc, activation.strings().intern(e.uri()), ApiVersion::AllVersions);
            property = Multiname(NamespaceSet::single(ns), *local, 0);
        }
    d.set_target(mc, target, std::move(property));
    d.set_target_stale(false);
}

// A list with items resolves to itself. An empty one reads its target property from its target
// and, if nothing with content is there, creates it by writing an empty string and reading again.
// None means that nothing can be resolved, and callers then drop their write.
Result<std::optional<avm2::Object>> XmlListObject::resolve_value(Activation& activation, avm2::Object list) {
    XmlListObjectData& d = data(list);
    if (d.length() > 0) return list;
    const auto& prop = d.target_property();
    // Without a target, or with a missing, wildcard or attribute property, there is no definite
    // element to create.
    if (!d.target_object() || !prop || prop->is_any_name() || prop->is_attribute()) return std::nullopt;
    avm2::Object base = d.target_object();
    // A list target is resolved first, so creation runs from the outside in: for `x.a.b` with
    // neither present, `a` is made before `b`.
    if (is_list(base)) {
        auto r = VINDLE_TRY(resolve_value(activation, base));
        if (!r) return std::nullopt;
        base = *r;
    }
    // A copy, so the name does not depend on the list's stored target while the calls below run.
    const Multiname name = *prop;
    Value target = VINDLE_TRY(get_on(activation, base, name));
    if (target.is_object()) {
        auto len = xml_or_list_length(target.as_object());
        if (len && *len > 0) return target.as_object();
    }
    // With several items in the base it is undecided which of them should receive the new
    // property, hence TypeError 1089 instead of a write.
    if (is_list(base) && data(base).length() > 1)
        return fail(make_error_no_args_runtime(activation, 1089, type_error));
    VINDLE_TRY(
        put_on(activation, base, name, Value::string(activation.strings().common().str_empty.as_string())));
    target = VINDLE_TRY(get_on(activation, base, name));
    if (!target.is_object()) return std::nullopt;
    return target.as_object();
}

avm2::Object XmlListObject::deep_copy(Activation& activation, avm2::Object list) {
    // The copies are given the source's target, so it has to be derived from the original nodes
    // before they are copied.
    reevaluate_target_object(activation, list);
    const XmlListObjectData& d = data(list);
    E4XNodeList nodes;
    for (const auto& c : d.children()) nodes.push_back(c.node.deep_copy(activation.gc()));
    return from_nodes(activation, nodes, d.target_object(), d.target_property());
}

AvmString XmlListObject::as_xml_string(Activation& activation, avm2::Object list) {
    wstr::WString out;
    const auto& items = data(list).children();
    for (size_t i = 0; i < items.size(); ++i) {
        // The line break goes between items only; an empty list gives an empty string.
        if (i) out.push('\n');
        out.push_str(to_xml_string(activation, items[i].node).as_wstr());
    }
    return AvmString::make(activation.gc(), std::move(out));
}

// An empty list is simple, and a single item is judged by its own content. With more items one
// element is enough to make the list complex, so two `<a>1</a>` items are complex whatever each of
// them holds.
bool XmlListObject::has_simple_content(avm2::Object list) {
    const auto& items = data(list).children();
    if (items.empty()) return true;
    if (items.size() == 1) return XmlObject::has_simple_content(items[0].node);
    for (const auto& c : items)
        if (c.node.is_element()) return false;
    return true;
}

// Complex content is written as markup, one item per line. Simple content is joined without a
// separator, leaving out comments and processing instructions: the text nodes "a" and "b" give
// "ab".
AvmString XmlListObject::to_string(Activation& activation, avm2::Object list) {
    if (!has_simple_content(list)) return as_xml_string(activation, list);
    wstr::WString out;
    for (const auto& c : data(list).children()) {
        const auto k = c.node.kind();
        if (k == E4XNodeKind::Comment || k == E4XNodeKind::ProcessingInstruction) continue;
        out.push_str(xml_to_string(activation, c.node).as_wstr());
    }
    return AvmString::make(activation.gc(), std::move(out));
}

// An empty list equals undefined but not null. Lists are compared item by item in order, after
// their lengths; a list of one item compares as that item. Other combinations are unequal.
Result<bool> XmlListObject::equals(Activation& activation, avm2::Object list, const Value& other) {
    const size_t n = data(list).length();
    if (other.is_undefined() && n == 0) return true;
    if (is_list(other)) {
        avm2::Object o = other.as_object();
        if (data(o).length() != n) return false;
        for (size_t i = 0; i < n; ++i) {
            avm2::Object a = *xml_object_child(activation, list, i);
            avm2::Object b = *xml_object_child(activation, o, i);
            if (!VINDLE_TRY(XmlObject::abstract_eq(activation, a, Value::object(b)))) return false;
        }
        return true;
    }
    if (n == 1) return XmlObject::abstract_eq(activation, *xml_object_child(activation, list, 0), other);
    return false;
}

namespace xml_list_object {

Result<Value> get_property_local(avm2::Object self, const Multiname& name, Activation& activation) {
    if (auto index = list_index(name, false)) {
        // An index past the end reads as undefined, whereas a name without a match gives an empty
        // list.
        if (*index >= XmlListObject::data(self).length()) return Value::undefined();
        return Value::object(*XmlListObject::xml_object_child(activation, self, *index));
    }
    // The result remembers this list and the name, so that a later write to an empty result can
    // create the property through `resolve_value`. Once a child's list is appended, that list's
    // target takes its place.
    avm2::Object out = XmlListObject::make(activation, {}, self, name);
    for (size_t i = 0; i < XmlListObject::data(self).length(); ++i) {
        if (!XmlListObject::data(self).children()[i].node.is_element()) continue;
        avm2::Object x = *XmlListObject::xml_object_child(activation, self, i);
        const Value r = VINDLE_TRY(xml_object::get_property_local(x, name, activation));
        if (is_list(r)) {
            // An empty list must not be appended: it would add no item but still overwrite the
            // target of the result.
            if (XmlListObject::data(r.as_object()).length() > 0) XmlListObject::append(activation, out, r);
        } else if (auto n = XmlObject::node_of(r); n && n->is_element() && n->child_count() > 0) {
            XmlListObject::append(activation, out, r);
        }
    }
    return Value::object(out);
}

// A name that is not an index is written to the list's sole item. An index replaces the item
// there, or first adds a node when it lies at or past the length. The index path finds the target,
// creates the node if needed, converts the value, then stores it according to the kind of the node
// being replaced.
Result<void> set_property_local(avm2::Object self, const Multiname& name, const Value& value,
                                Activation& activation) {
    gc::Mutation& mc = activation.gc();
    XmlListObjectData& d = XmlListObject::data(self);
    auto index = list_index(name, true);
    if (!index) {
        if (d.length() > 1) return fail(make_error_no_args_runtime(activation, 1089, type_error));
        // An empty list first obtains its element through `resolve_value`, which may create it in
        // the tree. When that does not yield a single one, the write ends without an error.
        if (d.length() == 0) {
            auto r = VINDLE_TRY(XmlListObject::resolve_value(activation, self));
            if (!r) return {};
            auto len = xml_or_list_length(*r);
            if (is_list(*r)) {
                if (XmlListObject::data(*r).length() != 1) return {};
            } else if (!len || *len != 1) {
                return {};
            }
            XmlListObject::append(activation, self, Value::object(*r));
            if (d.length() == 0) return {};
        }
        avm2::Object x = *XmlListObject::xml_object_child(activation, self, 0);
        return xml_object::set_property_local(x, name, value, activation);
    }

    // The target read below may be stale after appends, and new nodes would then go under the
    // wrong parent.
    XmlListObject::reevaluate_target_object(activation, self);
    std::optional<avm2::Object> r;
    if (avm2::Object t = d.target_object()) {
        if (is_list(t)) {
            r = VINDLE_TRY(XmlListObject::resolve_value(activation, t));
            if (!r) return {};
        } else {
            r = t;
        }
    }
    // An index past the end is clamped to the length, so no holes arise: writing at 7 in a list of
    // 2 adds item 2.
    size_t i = *index < d.length() ? static_cast<size_t>(*index) : d.length();
    if (*index >= d.length()) {
        std::optional<E4XNode> parent;
        // The parent must be one element; otherwise the write is dropped. With no target the
        // parent stays empty and the new node belongs to no tree.
        if (r) {
            if (is_list(*r)) {
                if (XmlListObject::data(*r).length() != 1) return {};
                parent = XmlListObject::data(*r).children()[0].node;
            } else {
                parent = XmlObject::node_of(*r);
            }
            if (!parent->is_element()) return {};
        }
        const auto& prop = d.target_property();
        // The new node starts empty and its kind follows the target property: an attribute for an
        // attribute name, text for no name or the wildcard, else an element. A text or attribute
        // value also makes it text. The value itself is stored further down.
        E4XNode y;
        if (!prop) {
            y = E4XNode::text(mc, activation.strings().common().str_empty.as_string(), parent);
        } else if (prop->is_attribute()) {
            // With no element to hold it, or the attribute wildcard, nothing changes.
            if (!parent || prop->is_any_name()) return {};
            const Value existing = VINDLE_TRY(
                xml_object::get_property_local(XmlObject::make(activation, *parent), *prop, activation));
            // An attribute the parent already has is not overwritten by a write past the end of
            // the list.
            if (is_list(existing) && XmlListObject::data(existing.as_object()).length() > 0) return {};
            y = E4XNode::attribute(mc, explicit_uri(*prop), prop->local_name(),
                                   activation.strings().common().str_empty.as_string(), parent);
        } else if (prop->is_any_name()) {
            y = E4XNode::text(mc, activation.strings().common().str_empty.as_string(), parent);
        } else if (auto vn = XmlObject::node_of(value); vn && XmlObject::is_text_or_attribute(*vn)) {
            y = E4XNode::text(mc, activation.strings().common().str_empty.as_string(), parent);
        } else {
            std::optional<AvmString> uri = explicit_uri(*prop);
            if (!uri) uri = default_xml_namespace_uri(activation);
            y = E4XNode::element(mc, uri, prop->local_name(), parent);
        }
        i = d.length();
        // An attribute does not belong among the parent's children; it reaches the parent through
        // the property write further down.
        if (!y.is_attribute()) {
            if (parent) {
                // Right after the node of the list's last item (looked for
                // among all children but the last), else at the end.
                size_t at = parent->child_count();
                if (d.length() > 0) {
                    E4XNode last = d.children().back().node;
                    const auto kids = parent->children();
                    for (size_t k = 0; k + 1 < kids.size(); ++k)
                        if (kids[k] == last) {
                            at = k + 1;
                            break;
                        }
                }
                E4XInsertValue v;
                v.kind = E4XInsertValue::Kind::Xml;
                v.nodes.push_back(y.data());
                VINDLE_TRY(parent->insert(activation, at, v));
            }
            if (auto vn = XmlObject::node_of(value)) {
                // The value's own name wins over the target property: `<c/>` written past the end
                // of a list of `b` elements makes the new node a `c`.
                if (auto l = vn->local_name()) y.set_local_name(mc, *l);
                y.set_namespace(mc, vn->namespace_());
            } else if (is_list(value)) {
                // A list has no name of its own, so the property it was read from lends one; a
                // wildcard lends none.
                if (const auto& vp = XmlListObject::data(value.as_object()).target_property()) {
                    if (!vp->is_any_name()) y.set_local_name(mc, vp->local_name());
                    std::optional<AvmString> uri = explicit_uri(*vp);
                    if (!uri) uri = default_xml_namespace_uri(activation);
                    if (uri) y.set_namespace(mc, E4XNamespace::make(mc, *uri));
                }
            }
        }
        // The new node lands at `i`, set to the old length above, so the steps below treat new and
        // existing items alike.
        XmlListObject::append(activation, self, Value::object(XmlObject::make(activation, y)));
    }

    // Text and attribute nodes become strings, also as the single item of a list, and so do values
    // that are not XML, such as numbers. Other nodes and other lists are kept, because they
    // replace the old node as nodes.
    Value converted;
    if (auto vn = XmlObject::node_of(value); vn && !(vn->kind() == E4XNodeKind::Text || vn->is_attribute())) {
        converted = value;
    } else if (is_list(value)) {
        const auto& items = XmlListObject::data(value.as_object()).children();
        if (items.size() == 1 && (items[0].node.kind() == E4XNodeKind::Text || items[0].node.is_attribute()))
            converted = Value::string(VINDLE_TRY(value.coerce_to_string<Error>(activation)));
        else
            converted = value;
    } else {
        converted = Value::string(VINDLE_TRY(value.coerce_to_string<Error>(activation)));
    }

    E4XNode t = d.children()[i].node;
    if (t.is_attribute()) {
        auto parent = t.parent();
        if (!parent) return {};
        const Multiname an(NamespaceSet::single(activation.avm2().namespaces.public_all()), *t.local_name(),
                           MultinameFlags::ATTRIBUTE);
        // The write goes through the parent, and the attribute is read back afterwards so that the
        // item refers to the one the parent now holds. An attribute without a parent was left
        // unchanged above.
        avm2::Object px = XmlObject::make(activation, *parent);
        VINDLE_TRY(xml_object::set_property_local(px, an, converted, activation));
        const Value got = VINDLE_TRY(xml_object::get_property_local(px, an, activation));
        if (is_list(got) && XmlListObject::data(got.as_object()).length() > 0) {
            d.children_mut()[i] = XmlListObject::data(got.as_object()).children()[0];
            mc.write_barrier(self.ptr());
        }
        return {};
    }
    if (is_list(converted)) {
        // A copy, because its entries are rewritten below and the value may be this very list,
        // whose items are about to be erased.
        std::vector<E4XOrXml> c = XmlListObject::data(converted.as_object()).children();
        if (auto parent = t.parent()) {
            const auto kids = parent->children();
            for (size_t q = 0; q < kids.size(); ++q) {
                if (!(kids[q] == t)) continue;
                VINDLE_TRY(parent->replace(activation, q, e4x_insert_value(activation, converted)));
                // The items are pointed at the nodes now standing in the parent, and their old XML
                // objects are dropped. The child count bounds the loop in case fewer nodes are
                // there than the list has items.
                for (size_t k = 0; k < c.size() && q + k < parent->child_count(); ++k)
                    c[k] = {parent->child(q + k), avm2::Object()};
                break;
            }
        }
        auto& items = d.children_mut();
        // One item gives way to the whole value: a list of two written at 1 in a list of three
        // leaves four items, and an empty list removes the item. This happens even when the old
        // node has no parent.
        items.erase(items.begin() + static_cast<ptrdiff_t>(i));
        items.insert(items.begin() + static_cast<ptrdiff_t>(i), c.begin(), c.end());
        mc.write_barrier(self.ptr());
        return {};
    }
    // A node value replaces whatever stood here, and an old node that is not an element is
    // replaced by a string too. Only a string written to an element passes this branch.
    if (XmlObject::node_of(converted) || !t.is_element()) {
        if (auto parent = t.parent()) {
            const auto kids = parent->children();
            for (size_t q = 0; q < kids.size(); ++q) {
                if (!(kids[q] == t)) continue;
                VINDLE_TRY(parent->replace(activation, q, e4x_insert_value(activation, converted)));
                // The parent turned the string into a child node, so the new node is fetched from
                // position `q` and becomes the item.
                if (!XmlObject::node_of(converted))
                    converted = Value::object(XmlObject::make(activation, parent->child(q)));
                break;
            }
        }
        if (auto n = XmlObject::node_of(converted)) {
            d.children_mut()[i] = {*n, converted.as_object()};
        } else {
            // Still a string here means that no parent took it in, so the XML class builds a node
            // from it.
            const Value arg[1] = {converted};
            const Value made =
                VINDLE_TRY(activation.avm2().classes().xml.construct_with_args(activation, arg));
            d.children_mut()[i] = {XmlObject::node_of(made.as_object()), made.as_object()};
        }
        mc.write_barrier(self.ptr());
        return {};
    }
    // The element stays in the list and in its tree; the string is handed to it as a property
    // write.
    avm2::Object x = *XmlListObject::xml_object_child(activation, self, i);
    return xml_object::set_property_local(x, Multiname(NamespaceSet(), AvmString(), 0), converted,
                                          activation);
}

// An index removes that item from the list and also its node from the tree. Another name is
// deleted inside the element items, which themselves stay in the list. The result is true even if
// nothing matched; only errors from the items are passed on.
Result<bool> delete_property_local(avm2::Object self, const Multiname& name, Activation& activation) {
    gc::Mutation& mc = activation.gc();
    XmlListObjectData& d = XmlListObject::data(self);
    if (auto index = list_index(name, true)) {
        if (*index < d.length()) {
            E4XNode n = d.children()[*index].node;
            if (auto parent = n.parent()) {
                // Attributes are kept apart from children, so the parent has a separate removal
                // for them.
                if (n.is_attribute())
                    parent->remove_attribute(mc, n);
                else
                    parent->remove_child(mc, n);
            }
            d.children_mut().erase(d.children_mut().begin() + static_cast<ptrdiff_t>(*index));
        }
        return true;
    }
    for (size_t i = 0; i < d.length(); ++i) {
        if (!d.children()[i].node.is_element()) continue;
        avm2::Object x = *XmlListObject::xml_object_child(activation, self, i);
        VINDLE_TRY(xml_object::delete_property_local(x, name, activation));
    }
    return true;
}

bool has_own_property(avm2::Object self, const Multiname& name) {
    const XmlListObjectData& d = XmlListObject::data(self);
    // A number is answered by the length alone, without asking the items.
    if (!name.is_any_name())
        if (auto index = e4x_index_name(name.local_name().as_wstr())) return *index < d.length();
    for (const auto& c : d.children())
        if (c.node.is_element() && c.node.has_property(name)) return true;
    return false;
}

Result<bool> has_own_property_string(avm2::Object self, AvmString name, Activation& activation) {
    return has_own_property(self, string_to_multiname(activation, name));
}

// Methods on the prototype come first, called with the list as receiver. Failing that, a list of
// one item passes the call on to that item, so it can be used like the XML value it holds.
Result<Value> call_property_local(avm2::Object self, const Multiname& name, std::span<const Value> args,
                                  Activation& activation) {
    std::optional<Value> found;
    if (avm2::Object proto = self.proto())
        found = VINDLE_TRY(
            script_object::get_dynamic_property(activation, name, nullptr, proto, *self.instance_class()));
    if (found && !found->is_undefined()) return call_value(activation, *found, Value::object(self), args);
    const Value read = VINDLE_TRY(get_property_local(self, name, activation));
    // Only a name that also reads as an empty list is passed on. With no item, several items or a
    // property of that name the call fails with error 1006.
    if (is_list(read) && XmlListObject::data(read.as_object()).length() == 0 &&
        XmlListObject::data(self).length() == 1)
        return call_property(activation, Value::object(*XmlListObject::xml_object_child(activation, self, 0)),
                             name, args);
    return fail(make_error_1006(activation));
}

// The matches are gathered item by item in list order. The result gets no target, so an empty one
// cannot create anything when written to by name.
Result<avm2::Object> xml_descendants(avm2::Object self, const Multiname& name, Activation& activation) {
    const Multiname m = handle_input_multiname(name, activation, default_xml_namespace_uri(activation));
    E4XNodeList found;
    for (const auto& c : XmlListObject::data(self).children()) c.node.descendants(m, found);
    return XmlListObject::from_nodes(activation, found);
}

// Cursors are one-based so that 0 can mean both start and end: a list of two runs 0, 1, 2, 0. The
// name and value functions subtract the one again.
uint32_t get_next_enumerant(avm2::Object self, uint32_t cursor) {
    return cursor < XmlListObject::data(self).length() ? cursor + 1 : 0;
}

Value get_enumerant_name(avm2::Object self, uint32_t cursor) {
    if (cursor == 0 || cursor > XmlListObject::data(self).length()) return Value::undefined();
    return Value::integer(static_cast<int32_t>(cursor - 1));
}

Value get_enumerant_value(avm2::Object self, uint32_t cursor, Activation& activation) {
    if (cursor == 0 || cursor > XmlListObject::data(self).length()) return Value::undefined();
    return Value::object(*XmlListObject::xml_object_child(activation, self, cursor - 1));
}

}  // namespace xml_list_object
}  // namespace vindle::avm2
