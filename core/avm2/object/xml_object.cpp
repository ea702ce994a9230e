// The E4X property operations of XML values: [[Get]], [[Put]], [[Delete]], the
// property tests, method calls with the String fall-back, `..`, equality and
// notifications.

#include "core/avm2/object/xml_object.hpp"

#include "core/avm2/avm2.hpp"
#include "core/avm2/e4x/names.hpp"
#include "core/avm2/e4x/serializer.hpp"
#include "core/avm2/globals/toplevel.hpp"
#include "core/avm2/object/class_object.hpp"
#include "core/avm2/object/function_object.hpp"
#include "core/avm2/object/xml_list_object.hpp"
#include "core/avm2/property_access.hpp"
#include "core/avm2/system_classes.hpp"

namespace vindle::avm2 {

using common::AvmString;

namespace {

// A name qualified by exactly one concrete public-kind namespace with a URI.
bool explicitly_qualified(const Multiname& name) {
    // The set must hold a single namespace before entry 0 can speak for the whole name. An empty
    // URI does not count as qualified.
    const NamespaceSet& set = name.namespace_set();
    return !set.is_multiple() && set.at(0).is_namespace() && !set.at(0).uri_wstr().is_empty();
}

// Gives none for a name without such a qualifier, so `set_property_local` can choose a fallback
// for a new element.
std::optional<AvmString> xml_object_explicit_uri(const Multiname& name) {
    if (!explicitly_qualified(name)) return std::nullopt;
    return name.namespace_set().at(0).uri().as_string();
}

// Tests for `*` first, because that name has no local part to read as an index.
std::optional<uint64_t> index_of(const Multiname& name) {
    if (name.is_any_name()) return std::nullopt;
    return e4x_index_name(name.local_name().as_wstr());
}

// Builds the attribute text when a list is assigned to an attribute: items "a" and "b" give "a b",
// and an empty list gives an empty string.
AvmString join_list_strings(Activation& act, avm2::Object list) {
    wstr::WString out;
    const auto& items = XmlListObject::data(list).children();
    for (size_t i = 0; i < items.size(); ++i) {
        if (i) out.push(' ');
        out.push_str(xml_to_string(act, items[i].node).as_wstr());
    }
    return AvmString::make(act.gc(), std::move(out));
}

bool is_kind(const Value& v, ObjectKind k) { return v.is_object() && v.as_object().kind() == k; }

}  // namespace

// None means that no default namespace is set on this activation, which differs from a namespace
// with an empty URI.
std::optional<AvmString> default_xml_namespace_uri(Activation& activation) {
    if (!activation.default_xml_namespace) return std::nullopt;
    return activation.default_xml_namespace->uri().as_string();
}

// Sorts a value into the three shapes `E4XNode::replace` takes: one node, a list's nodes, or any
// other value kept as it is. The nodes are passed on without copying, so a caller that must not
// share them with their old tree copies them first, as `set_property_local` does.
E4XInsertValue e4x_insert_value(Activation&, const Value& value) {
    E4XInsertValue v;
    if (auto n = XmlObject::node_of(value)) {
        v.kind = E4XInsertValue::Kind::Xml;
        v.nodes.push_back(n->data());
    } else if (is_kind(value, ObjectKind::XmlListObject)) {
        v.kind = E4XInsertValue::Kind::XmlList;
        for (const auto& c : XmlListObject::data(value.as_object()).children())
            v.nodes.push_back(c.node.data());
    } else {
        v.other = value;
    }
    return v;
}

// The placeholder gives a new instance a node from the start, before any real content is set.
Result<avm2::Object> xml_allocator(Activation& activation, ClassObject class_object) {
    auto parts = script_object::instance_parts(class_object);
    return avm2::Object(activation.gc().alloc<XmlObjectData>(parts.cls, parts.proto, parts.vtable,
                                                             E4XNode::placeholder(activation.gc())));
}

// Allocates a new object on each call, so two calls for one node give two distinct objects over
// the same data. Code that needs a stable object must keep the first one, as list items do.
avm2::Object XmlObject::make(Activation& activation, E4XNode node) {
    auto parts = script_object::instance_parts(activation.avm2().classes().xml);
    return avm2::Object(activation.gc().alloc<XmlObjectData>(parts.cls, parts.proto, parts.vtable, node));
}

// An XMLList also gives none here, so callers test for that kind separately.
std::optional<E4XNode> XmlObject::node_of(const Value& value) {
    if (!value.is_object()) return std::nullopt;
    if (auto* x = value.as_object().as<XmlObjectData>()) return x->node();
    return std::nullopt;
}

bool XmlObject::is_text_or_attribute(E4XNode node) { return node.is_text_like() || node.is_attribute(); }

// Looks at direct children only: `<a>x</a>` and an empty `<a/>` are simple, `<a><b/></a>` is not.
// Text, CDATA and attributes take the default case.
bool XmlObject::has_simple_content(E4XNode node) {
    switch (node.kind()) {
        case E4XNodeKind::Comment:
        case E4XNodeKind::ProcessingInstruction: return false;
        case E4XNodeKind::Element:
            for (const auto& c : node.children())
                if (c.is_element()) return false;
            return true;
        default: return true;
    }
}

// Passes `self` and `name` to the list even when nothing matched, since an empty result needs them
// if it is later written to. Only a list that found something is marked stale. A node that is not
// an element gives an empty list.
avm2::Object XmlObject::get_child_list(Activation& activation, avm2::Object self, const Multiname& name) {
    E4XNode node = node_of(self);
    E4XNodeList found;
    if (node.is_element()) {
        for (const auto& c : name.is_attribute() ? node.attributes() : node.children())
            if (c.matches_name(name)) found.push_back(c);
    }
    avm2::Object list = XmlListObject::from_nodes(activation, found, self, name);
    if (!found.empty()) XmlListObject::data(list).set_target_stale(true);
    return list;
}

avm2::Object XmlObject::child(Activation& activation, avm2::Object self, const Multiname& name) {
    // An index picks a child by position and records no target. For `<a><b/><c/></a>`, index 1
    // gives a list holding `c`, and index 2 gives an empty list.
    if (auto index = index_of(name)) {
        E4XNode node = node_of(self);
        E4XNodeList found;
        if (node.is_element() && *index < node.child_count()) found.push_back(node.child(*index));
        avm2::Object list = XmlListObject::from_nodes(activation, found);
        if (!found.empty()) XmlListObject::data(list).set_target_stale(true);
        return list;
    }
    return get_child_list(activation, self, name);
}

// Differs from `get_child_list` in that it skips text, comments and the like even for `*`, and
// hands the list a target object but no target name.
avm2::Object XmlObject::elements(Activation& activation, avm2::Object self, const Multiname& name) {
    E4XNode node = node_of(self);
    E4XNodeList found;
    if (node.is_element())
        for (const auto& c : node.children())
            if (c.is_element() && c.matches_name(name)) found.push_back(c);
    avm2::Object list = XmlListObject::from_nodes(activation, found, self);
    if (!found.empty()) XmlListObject::data(list).set_target_stale(true);
    return list;
}

// The order of the tests matters: text against simple content compares strings, so an attribute
// with value "5" equals `<a>5</a>`. Only after that do identity and then structural comparison
// decide.
Result<bool> XmlObject::abstract_eq(Activation& activation, avm2::Object self, const Value& other) {
    E4XNode node = node_of(self);
    if (auto on = node_of(other)) {
        if ((is_text_or_attribute(node) && has_simple_content(*on)) ||
            (is_text_or_attribute(*on) && has_simple_content(node)))
            return xml_to_string(activation, node) == xml_to_string(activation, *on);
        if (other.as_object() == self) return true;
        return node.equals(*on);
    }
    // The other side is not an XML value here. An element with child elements is unequal at once,
    // without converting `other`, a step that can fail.
    if (!has_simple_content(node)) return false;
    const AvmString s = VINDLE_TRY(other.coerce_to_string<Error>(activation));
    return xml_to_string(activation, node) == s;
}

void XmlObject::trigger_notification(Activation& activation, avm2::Object self, XmlNotification kind,
                                     const Value& value, const Value& detail) {
    // Indexed by the numeric value of `XmlNotification`, so the order here must follow that enum.
    static constexpr const char* KIND_NAMES[] = {"attributeAdded", "attributeChanged", "nameSet"};
    const Value kind_name =
        Value::string(activation.strings().intern_static(KIND_NAMES[static_cast<int>(kind)]));
    // Walks from the changed node up to the root, so a change in `b` of `<a><b/></a>` reaches the
    // function on `b` first, then the one on `a`. The first argument is the node whose function is
    // being called; the third stays the object that changed.
    for (std::optional<E4XNode> n = node_of(self); n; n = n->parent()) {
        const avm2::Object f = avm2::Object::from_gc_object(n->notification());
        if (!f) continue;
        const Value args[5] = {Value::object(make(activation, *n)), kind_name, Value::object(self), value,
                               detail};
        // `this` is the function's bound receiver if it has one, else the outermost object of its
        // scope chain, else null.
        Value receiver = Value::null();
        if (auto* fd = f.as<FunctionObjectData>()) {
            if (fd->bound_receiver())
                receiver = *fd->bound_receiver();
            else if (!fd->scope().is_empty())
                receiver = fd->scope().at(0).value;
        }
        // A failing notification function does not stop the change or the walk.
        (void)call_value(activation, Value::object(f), receiver, args);
    }
}

namespace xml_object {

Result<Value> get_property_local(avm2::Object self, const Multiname& name, Activation& activation) {
    // A single XML value acts as a list of one: `x[0]` is `x` itself and `x[1]` is undefined. A
    // name with an explicit namespace is looked up as a name even if it looks like a number.
    if (auto index = index_of(name); index && !explicitly_qualified(name))
        return *index == 0 ? Value::object(self) : Value::undefined();
    const Multiname m = handle_input_multiname(name, activation, default_xml_namespace_uri(activation));
    return Value::object(XmlObject::get_child_list(activation, self, m));
}

// Converts the value first, then changes the tree. A failed conversion therefore leaves the node
// untouched, and a value taken from this same tree is copied before its source is removed.
Result<void> set_property_local(avm2::Object self, const Multiname& name, const Value& value,
                                Activation& activation) {
    gc::Mutation& mc = activation.gc();
    const Multiname m = handle_input_multiname(name, activation, default_xml_namespace_uri(activation));
    // Tested before the element check, so an index write is an error even on a text node, where
    // writes by name are silently ignored.
    if (index_of(m)) return fail(make_error_no_args_runtime(activation, 1087, type_error));
    E4XNode node = XmlObject::node_of(self);
    if (!node.is_element()) return {};

    // The value: a copy of an XML element (or CDATA, comment, PI), a copy of a
    // list, or a string.
    Value converted;
    if (auto vn = XmlObject::node_of(value)) {
        // Text and attributes turn into strings, so they fill the named child instead of replacing
        // it. CDATA stays a node.
        if (XmlObject::is_text_or_attribute(*vn) && vn->kind() != E4XNodeKind::CData)
            converted = Value::string(VINDLE_TRY(value.coerce_to_string<Error>(activation)));
        else
            converted = Value::object(XmlObject::make(activation, vn->deep_copy(mc)));
    } else if (is_kind(value, ObjectKind::XmlListObject)) {
        const auto& items = XmlListObject::data(value.as_object()).children();
        // A list of one text or attribute item is treated like that item alone. Other lists, the
        // empty one included, are copied as lists.
        if (items.size() == 1 && XmlObject::is_text_or_attribute(items[0].node) &&
            items[0].node.kind() != E4XNodeKind::CData)
            converted = Value::string(VINDLE_TRY(value.coerce_to_string<Error>(activation)));
        else
            converted = Value::object(XmlListObject::deep_copy(activation, value.as_object()));
    } else {
        converted = Value::string(VINDLE_TRY(value.coerce_to_string<Error>(activation)));
    }

    if (m.is_attribute()) {
        AvmString text;
        if (converted.is_string())
            text = converted.as_string();
        else if (is_kind(converted, ObjectKind::XmlListObject))
            text = join_list_strings(activation, converted.as_object());
        else
            text = VINDLE_TRY(converted.coerce_to_string<Error>(activation));
        std::optional<std::pair<size_t, E4XNode>> first;
        {
            // The block ends this borrow before the attribute list is borrowed again for the
            // insertion below.
            auto c = node.data()->content.borrow_mut();
            first = E4XNode::remove_matching_nodes(c->attributes, m);
        }
        if (first) {
            E4XNode attr = first->second;
            // Read before `set_value` overwrites it, because the notification reports the old
            // value.
            const AvmString old = attr.value();
            attr.set_value(mc, text);
            {
                // The first match goes back to its old position with the new text, and further
                // matches stay removed. The index is still right, since nothing before the first
                // match was taken out.
                auto c = node.data()->content.borrow_mut();
                c->attributes.insert(c->attributes.begin() + static_cast<ptrdiff_t>(first->first),
                                     gc::Member<E4XNodeData>(mc, attr.data()));
            }
            attr.set_parent(mc, node);
            if (auto local = attr.local_name())
                XmlObject::trigger_notification(activation, self, XmlNotification::AttributeChanged,
                                                Value::string(*local), Value::string(old));
            return {};
        }
        // `@*` can change an existing attribute, but with none present there is no name to create
        // one under.
        if (m.is_any_name())
            return fail(Error::host("Cannot set attribute " + m.debug_string() + " without a local name"));
        // Unlike a new element further down, a new attribute gets no second fallback to the
        // default namespace when `m` has no explicit one.
        E4XNode attr = E4XNode::attribute(mc, xml_object_explicit_uri(m), m.local_name(), text, node);
        node.add_attribute(mc, attr);
        XmlObject::trigger_notification(activation, self, XmlNotification::AttributeAdded,
                                        Value::string(m.local_name()), Value::string(text));
        return {};
    }

    // A name that is not valid in XML makes the write do nothing, without an error.
    if (!m.is_any_name() && !is_xml_name(m.local_name().as_wstr())) return {};
    std::optional<std::pair<size_t, E4XNode>> first;
    {
        auto c = node.data()->content.borrow_mut();
        first = E4XNode::remove_matching_nodes(c->children, m);
    }
    size_t index;
    // Either way `index` now names one child to overwrite: the first match, put back where it was,
    // or a placeholder at the end. Further matches stay removed.
    if (first) {
        index = first->first;
        node.insert_at(mc, index, first->second);
    } else {
        index = node.child_count();
        node.append_child(mc, E4XNode::placeholder(mc));
    }
    // XML values, and any value written to `*`, replace the child itself; a string under a plain
    // name replaces only its contents. With `<x><a>1</a></x>`, `x.a = <b/>` gives `<x><b/></x>`,
    // while `x.a = "t"` gives `<x><a>t</a></x>`.
    if (!converted.is_string() || m.is_any_name()) {
        auto r = node.replace(activation, index, e4x_insert_value(activation, converted));
        // Takes the placeholder out again, so that a failed replace does not leave it in the tree.
        if (!r && !first) node.delete_by_index(mc, index);
        return r;
    }
    // Nothing matched, so the string needs a new element around it. Its namespace is the explicit
    // one, else the default one, else none.
    if (!first) {
        std::optional<AvmString> uri = xml_object_explicit_uri(m);
        if (!uri) uri = default_xml_namespace_uri(activation);
        E4XNode element = E4XNode::element(mc, uri, m.local_name(), node);
        E4XInsertValue v;
        v.kind = E4XInsertValue::Kind::Xml;
        v.nodes.push_back(element.data());
        VINDLE_TRY(node.replace(activation, index, v));
    }
    // Fetched again by index because the element may just have taken the placeholder's position.
    E4XNode target = node.child(index);
    if (!target.is_element()) return {};
    // Scripts may still hold objects for the old children, so their parent links are cut before
    // the list is emptied. Otherwise they would name a parent that no longer contains them.
    for (auto c : target.children()) c.set_parent(mc, std::nullopt);
    target.data()->content.borrow_mut()->children.clear();
    // An empty string leaves the element without children instead of adding an empty text node.
    if (!converted.as_string().is_empty()) {
        E4XInsertValue v;
        v.other = converted;
        VINDLE_TRY(target.replace(activation, 0, v));
    }
    return {};
}

// Reports true on each path, also when nothing matched, when the name is an index or when the node
// is not an element.
Result<bool> delete_property_local(avm2::Object self, const Multiname& name, Activation& activation) {
    gc::Mutation& mc = activation.gc();
    const Multiname m = handle_input_multiname(name, activation, default_xml_namespace_uri(activation));
    if (index_of(m)) return true;
    E4XNode node = XmlObject::node_of(self);
    if (!node.is_element()) return true;
    if (m.is_attribute()) {
        auto c = node.data()->content.borrow_mut();
        E4XNode::remove_matching_nodes(c->attributes, m);
        return true;
    }
    std::vector<gc::Member<E4XNodeData>> kept;
    auto c = node.data()->content.borrow_mut();
    for (const auto& child : c->children) {
        E4XNode n(child.get());
        // `*` removes children of each kind, but a name removes elements only: deleting `a` from
        // `<x>t<a/><b/></x>` keeps the text and `b`. Removed nodes lose their parent link, since
        // objects may still refer to them.
        if (m.is_any_name() || (n.is_element() && n.matches_name(m)))
            n.data()->parent.clear();
        else
            kept.push_back(child);
    }
    c->children = std::move(kept);
    (void)mc;
    return true;
}

// The node's own content is asked first, then dynamic properties on the object. The name is used
// as given; `has_property_via_in` normalizes it before it gets here.
bool has_own_property(avm2::Object self, const Multiname& name) {
    if (XmlObject::node_of(self).has_property(name)) return true;
    return ScriptObjectWrapper::has_own_dynamic_property(self, name);
}

Result<bool> has_own_property_string(avm2::Object self, AvmString name, Activation& activation) {
    return has_own_property(self, string_to_multiname(activation, name));
}

Result<bool> has_property_via_in(avm2::Object self, const Multiname& name, Activation& activation) {
    const Multiname m = handle_input_multiname(name, activation, default_xml_namespace_uri(activation));
    // Starts at the value itself and then follows the prototype chain, so inherited methods count
    // as present too.
    for (avm2::Object o = self; o; o = o.proto())
        if (o.has_own_property(m)) return true;
    return false;
}

// Looks for methods on the prototype before reading children, so a child element cannot hide a
// method of the same name. An undefined property counts as not found.
Result<Value> call_property_local(avm2::Object self, const Multiname& name, std::span<const Value> args,
                                  Activation& activation) {
    std::optional<Value> found;
    if (avm2::Object proto = self.proto())
        found = VINDLE_TRY(
            script_object::get_dynamic_property(activation, name, nullptr, proto, *self.instance_class()));
    if (found && !found->is_undefined()) return call_value(activation, *found, Value::object(self), args);
    const Value read = VINDLE_TRY(get_property_local(self, name, activation));
    const bool empty_list =
        is_kind(read, ObjectKind::XmlListObject) && XmlListObject::data(read.as_object()).length() == 0;
    E4XNode node = XmlObject::node_of(self);
    // With no such method and no such child, simple content acts as a string:
    // `<a>hi</a>.toUpperCase()` runs on "hi". If a child has that name, the list is not empty and
    // the call fails with error 1006.
    if (empty_list && XmlObject::has_simple_content(node))
        return call_property(activation, Value::string(xml_to_string(activation, node)), name, args);
    return fail(make_error_1006(activation));
}

// Unlike `get_child_list`, this gives the list no target object or name, so an empty result does
// not record where a write should go.
Result<avm2::Object> xml_descendants(avm2::Object self, const Multiname& name, Activation& activation) {
    const Multiname m = handle_input_multiname(name, activation, default_xml_namespace_uri(activation));
    E4XNodeList found;
    XmlObject::node_of(self).descendants(m, found);
    avm2::Object list = XmlListObject::from_nodes(activation, found);
    if (!found.empty()) XmlListObject::data(list).set_target_stale(true);
    return list;
}

// Cursors count from 1 and 0 means the end, so a loop goes 0, 1, 0 and visits one item: name 0,
// with the XML value itself as its value.
uint32_t get_next_enumerant(uint32_t cursor) { return cursor == 0 ? 1 : 0; }
Value get_enumerant_name(uint32_t cursor) { return cursor == 1 ? Value::integer(0) : Value::undefined(); }
Value get_enumerant_value(avm2::Object self, uint32_t cursor) {
    return cursor == 1 ? Value::object(self) : Value::undefined();
}

}  // namespace xml_object
}  // namespace vindle::avm2
