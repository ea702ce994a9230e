// XMLList: construction, the call handler, the whole-list methods, and the
// one-item methods that call the XML method of the same name on the only item.

#include "core/avm2/avm2.hpp"
#include "core/avm2/e4x/names.hpp"
#include "core/avm2/e4x/serializer.hpp"
#include "core/avm2/globals/layout.gen.h"
#include "core/avm2/globals/natives.gen.h"
#include "core/avm2/globals/xml_natives.hpp"
#include "core/avm2/object/class_object.hpp"
#include "core/avm2/object/xml_list_object.hpp"
#include "core/avm2/object/xml_object.hpp"
#include "core/avm2/property_access.hpp"
#include "core/avm2/system_classes.hpp"

namespace vindle::avm2::globals::xml_list {

using common::AvmString;

namespace {

namespace xl = layout::xml;

// Every native below reaches its receiver through this or list(). Both call as_object() with no
// kind check of their own, so a receiver must already be an XMLList object when it gets here.
avm2::Object self(const Value& receiver) { return receiver.as_object(); }
XmlListObjectData& list(const Value& receiver) { return XmlListObject::data(receiver.as_object()); }
// Tests the object's kind, so one XML value is not taken for a list. call_handler relies on this
// to tell the two apart.
bool is_list(const Value& v) { return v.is_object() && v.as_object().kind() == ObjectKind::XmlListObject; }
// A missing argument reads as undefined, so a native can ask for any index without checking how
// many were passed.
Value arg(std::span<const Value> args, size_t i) { return i < args.size() ? args[i] : Value::undefined(); }

// Shared by attributes() and children(). The ATTRIBUTE flag is the only thing that differs between
// the two lookups.
Multiname any_name(bool attribute) {
    return Multiname(NamespaceSet(), AvmString(), attribute ? MultinameFlags::ATTRIBUTE : 0);
}

// Backs all the one-item methods at the end of the file. It calls the method found at `disp_id` on
// the only item and passes the arguments on unchanged; `method` serves only to name the call in
// the error.
Result<Value> delegate(Activation& act, const Value& receiver, std::span<const Value> args, uint32_t disp_id,
                       std::string_view method) {
    // An empty list and a list of two or more both fail with error 1086. Past this check index 0
    // exists, which is what allows the unchecked dereference on the next line.
    if (list(receiver).length() != 1) return fail(make_error_1086(act, method));
    const avm2::Object item = *XmlListObject::xml_object_child(act, self(receiver), 0);
    return call_method_with_args(act, Value::object(item), disp_id, args);
}

// A new list targeting this list of the children of each element item picked by `keep`.
template <class Keep>
Value gather_children(Activation& act, const Value& receiver, Keep keep) {
    // Matches keep the order of the items and, within an item, the order of its children. Only
    // direct children are looked at: for an item <a>x<b>y</b></a>, text() finds "x" but not "y".
    // Items that are not elements add nothing.
    E4XNodeList found;
    for (const auto& c : list(receiver).children())
        if (c.node.is_element())
            for (const auto& k : c.node.children())
                if (keep(k)) found.push_back(k);
    return Value::object(XmlListObject::from_nodes(act, found, self(receiver)));
}

}  // namespace

// Fills the list from the constructor's first argument. The other three are the flags to ignore
// comments, processing instructions and whitespace, and they matter only when the value has to be
// parsed.
Result<Value> init(Activation& act, Value receiver, std::span<const Value> args) {
    const Value value = arg(args, 0);
    XmlListObjectData& d = list(receiver);
    if (auto n = XmlObject::node_of(value)) {
        // An XML object becomes the only item without any parsing. The entry holds both its node
        // and the object itself, so the list refers to that XML rather than to a copy of its
        // markup.
        d.children_mut() = {{*n, value.as_object()}};
        // The list object now refers to other collected objects, so the collector must be told
        // after the change. The parsing path below does the same.
        act.gc().write_barrier(receiver.as_object().ptr());
        return Value::undefined();
    }
    // Parsing comes before the clear. If it fails, VINDLE_TRY returns here and the list keeps its
    // old items.
    const E4XNodeList nodes =
        VINDLE_TRY(parse_xml_value(act, value, arg(args, 1).coerce_to_boolean(),
                                   arg(args, 2).coerce_to_boolean(), arg(args, 3).coerce_to_boolean()));
    d.children_mut().clear();
    // Parsed nodes have no script object yet, so each entry starts with an empty one.
    for (const auto& n : nodes) d.children_mut().push_back({n, avm2::Object()});
    act.gc().write_barrier(receiver.as_object().ptr());
    return Value::undefined();
}

// Handles XMLList(x) called as a function. One argument that is already a list comes back as the
// same object; any other call, including one with no arguments, goes through construction and
// init.
Result<Value> call_handler(Activation& act, Value, std::span<const Value> args) {
    if (args.size() == 1 && is_list(args[0])) return args[0];
    return act.avm2().classes().xml_list.construct_with_args(act, args);
}

Result<Value> length(Activation&, Value receiver, std::span<const Value>) {
    const size_t n = list(receiver).length();
    // Script integers are signed 32-bit. 2147483647 items still give an integer, while 2147483648
    // gives a Number, where the cast would otherwise change the value.
    if (n < (size_t{1} << 31)) return Value::integer(static_cast<int32_t>(n));
    return Value::number(static_cast<double>(n));
}

// The answer depends on how many items there are. An empty list gives false. One item is judged by
// its own children: <a><b/></a> gives true and <a>hi</a> gives false. With several items, one
// element among them is enough, so two empty <a/> items give true.
Result<Value> has_complex_content(Activation&, Value receiver, std::span<const Value>) {
    const auto& items = list(receiver).children();
    if (items.empty()) return Value::boolean(false);
    if (items.size() == 1) {
        // A lone text, comment or attribute item has no element children to look for.
        if (!items[0].node.is_element()) return Value::boolean(false);
        for (const auto& c : items[0].node.children())
            if (c.is_element()) return Value::boolean(true);
        return Value::boolean(false);
    }
    for (const auto& c : items)
        if (c.node.is_element()) return Value::boolean(true);
    return Value::boolean(false);
}

Result<Value> has_simple_content(Activation&, Value receiver, std::span<const Value>) {
    return Value::boolean(XmlListObject::has_simple_content(self(receiver)));
}

Result<Value> to_string(Activation& act, Value receiver, std::span<const Value>) {
    return Value::string(XmlListObject::to_string(act, self(receiver)));
}

Result<Value> to_xml_string(Activation& act, Value receiver, std::span<const Value>) {
    return Value::string(XmlListObject::as_xml_string(act, self(receiver)));
}

Result<Value> copy(Activation& act, Value receiver, std::span<const Value>) {
    return Value::object(XmlListObject::deep_copy(act, self(receiver)));
}

// Compares each item with the first argument by abstract_eq and stops at the first match. An error
// raised by a comparison ends the search and is passed on.
Result<Value> contains(Activation& act, Value receiver, std::span<const Value> args) {
    for (size_t i = 0; i < list(receiver).length(); ++i) {
        const avm2::Object x = *XmlListObject::xml_object_child(act, self(receiver), i);
        if (VINDLE_TRY(XmlObject::abstract_eq(act, x, arg(args, 0)))) return Value::boolean(true);
    }
    return Value::boolean(false);
}

Result<Value> attribute(Activation& act, Value receiver, std::span<const Value> args) {
    Multiname m = VINDLE_TRY(name_argument_to_multiname(act, arg(args, 0)));
    // The flag is added whatever the argument looked like, so attribute("id") and attribute("@id")
    // both look up an attribute. Without it a plain name would select child elements.
    m = Multiname(m.namespace_set(), m.local_name(), m.flags() | MultinameFlags::ATTRIBUTE);
    return xml_list_object::get_property_local(self(receiver), m, act);
}

Result<Value> attributes(Activation& act, Value receiver, std::span<const Value>) {
    return xml_list_object::get_property_local(self(receiver), any_name(true), act);
}

Result<Value> children(Activation& act, Value receiver, std::span<const Value>) {
    return xml_list_object::get_property_local(self(receiver), any_name(false), act);
}

Result<Value> descendants(Activation& act, Value receiver, std::span<const Value> args) {
    const Multiname m = VINDLE_TRY(name_argument_to_multiname(act, arg(args, 0)));
    return Value::object(VINDLE_TRY(xml_list_object::xml_descendants(self(receiver), m, act)));
}

// Asks each item in turn for its matching children and joins the results in item order. Unlike
// elements(), it does not skip items that are not elements.
Result<Value> child(Activation& act, Value receiver, std::span<const Value> args) {
    const Multiname m = VINDLE_TRY(name_argument_to_multiname(act, arg(args, 0)));
    avm2::Object out = XmlListObject::make(act, {}, self(receiver));
    for (size_t i = 0; i < list(receiver).length(); ++i) {
        const avm2::Object x = *XmlListObject::xml_object_child(act, self(receiver), i);
        const avm2::Object c = XmlObject::child(act, x, m);
        // Only results with something in them are appended, so items without a match leave `out`
        // as it was.
        if (XmlListObject::data(c).length() > 0) XmlListObject::append(act, out, Value::object(c));
    }
    return Value::object(out);
}

Result<Value> elements(Activation& act, Value receiver, std::span<const Value> args) {
    const Multiname m = VINDLE_TRY(name_argument_to_multiname(act, arg(args, 0)));
    // The result records the name as well as this list as its target; child() above records only
    // the target.
    avm2::Object out = XmlListObject::make(act, {}, self(receiver), m);
    for (size_t i = 0; i < list(receiver).length(); ++i) {
        // This check reads the stored node, so xml_object_child is not called for items that will
        // be skipped.
        if (!list(receiver).children()[i].node.is_element()) continue;
        const avm2::Object x = *XmlListObject::xml_object_child(act, self(receiver), i);
        const avm2::Object c = XmlObject::elements(act, x, m);
        if (XmlListObject::data(c).length() > 0) XmlListObject::append(act, out, Value::object(c));
    }
    return Value::object(out);
}

Result<Value> text(Activation& act, Value receiver, std::span<const Value>) {
    return gather_children(act, receiver, [](const E4XNode& n) { return n.is_text_like(); });
}

Result<Value> comments(Activation& act, Value receiver, std::span<const Value>) {
    return gather_children(act, receiver, [](const E4XNode& n) { return n.kind() == E4XNodeKind::Comment; });
}

Result<Value> processing_instructions(Activation& act, Value receiver, std::span<const Value> args) {
    const Multiname m = VINDLE_TRY(name_argument_to_multiname(act, arg(args, 0)));
    // The lambda holds `m` by reference, which works because gather_children finishes using it
    // before this function returns.
    return gather_children(act, receiver, [&](const E4XNode& n) {
        return n.kind() == E4XNodeKind::ProcessingInstruction && n.matches_name(m);
    });
}

// Gives a parent only when all items share one. An empty list, an item without a parent, or two
// items under different parents all give undefined.
Result<Value> parent(Activation& act, Value receiver, std::span<const Value>) {
    const auto& items = list(receiver).children();
    if (items.empty()) return Value::undefined();
    const auto p = items[0].node.parent();
    if (!p) return Value::undefined();
    for (const auto& c : items)
        if (auto q = c.node.parent(); !q || !(*q == *p)) return Value::undefined();
    return Value::object(XmlObject::make(act, *p));
}

// Elements normalize their own subtree. Runs of neighbouring text items in the list are merged
// into the first of the run, and text that ends up empty is removed. Items "a", "b", <c/>, ""
// become "ab", <c/>.
Result<Value> normalize(Activation& act, Value receiver, std::span<const Value>) {
    gc::Mutation& mc = act.gc();
    // Deletion goes through the property path, which takes a name, so the index is turned into its
    // decimal string in the public namespace.
    auto index_name = [&](size_t i) {
        return Multiname(NamespaceSet::single(act.avm2().namespaces.public_all()),
                         AvmString::new_utf8(mc, std::to_string(i)), 0);
    };
    size_t i = 0;
    // The length is read again on each pass because the deletions below shorten the list.
    while (i < list(receiver).length()) {
        E4XNode n = list(receiver).children()[i].node;
        if (n.is_element()) {
            n.normalize(mc);
            ++i;
            continue;
        }
        if (!n.is_text_like()) {
            ++i;
            continue;
        }
        // `i` stays put while the text after it is folded in. Each delete moves the next item to i
        // + 1, and the loop depends on that to end.
        while (i + 1 < list(receiver).length() && list(receiver).children()[i + 1].node.is_text_like()) {
            E4XNode next = list(receiver).children()[i + 1].node;
            n.set_value(mc, AvmString::concat(mc, n.value(), next.value()));
            VINDLE_TRY(xml_list_object::delete_property_local(self(receiver), index_name(i + 1), act));
        }
        // After a removal the next item sits at `i`, so `i` moves on only when the text is kept.
        // Advancing in both cases would skip an item.
        if (n.value().is_empty())
            VINDLE_TRY(xml_list_object::delete_property_local(self(receiver), index_name(i), act));
        else
            ++i;
    }
    return receiver;
}

// -- One-item methods ----------------------------------------------------------

#define VINDLE_XMLLIST_DELEGATE(native, disp, text)                                      \
    Result<Value> native(Activation& act, Value receiver, std::span<const Value> args) { \
        return delegate(act, receiver, args, xl::disp, text);                            \
    }
// Each line defines one native from its name, the dispatch id of the XML method and the script
// name used in error 1086. A new one-item method needs the three to agree.
VINDLE_XMLLIST_DELEGATE(add_namespace, disp_add_namespace, "addNamespace")
VINDLE_XMLLIST_DELEGATE(append_child, disp_append_child, "appendChild")
VINDLE_XMLLIST_DELEGATE(child_index, disp_child_index, "childIndex")
VINDLE_XMLLIST_DELEGATE(in_scope_namespaces, disp_in_scope_namespaces, "inScopeNamespaces")
VINDLE_XMLLIST_DELEGATE(insert_child_after, disp_insert_child_after, "insertChildAfter")
VINDLE_XMLLIST_DELEGATE(insert_child_before, disp_insert_child_before, "insertChildBefore")
VINDLE_XMLLIST_DELEGATE(local_name, disp_local_name, "localName")
VINDLE_XMLLIST_DELEGATE(name, disp_name, "name")
VINDLE_XMLLIST_DELEGATE(namespace_declarations, disp_namespace_declarations, "namespaceDeclarations")
VINDLE_XMLLIST_DELEGATE(node_kind, disp_node_kind, "nodeKind")
VINDLE_XMLLIST_DELEGATE(prepend_child, disp_prepend_child, "prependChild")
VINDLE_XMLLIST_DELEGATE(remove_namespace, disp_remove_namespace, "removeNamespace")
VINDLE_XMLLIST_DELEGATE(replace, disp_replace, "replace")
VINDLE_XMLLIST_DELEGATE(set_children, disp_set_children, "setChildren")
VINDLE_XMLLIST_DELEGATE(set_local_name, disp_set_local_name, "setLocalName")
VINDLE_XMLLIST_DELEGATE(set_name, disp_set_name, "setName")
VINDLE_XMLLIST_DELEGATE(set_namespace, disp_set_namespace, "setNamespace")
#undef VINDLE_XMLLIST_DELEGATE

Result<Value> namespace_internal_impl(Activation& act, Value receiver, std::span<const Value> args) {
    // The first argument says whether a prefix was given and the second is that prefix. The XML
    // method receives either one argument or none, so a missing prefix stays distinct from one
    // passed as undefined.
    if (arg(args, 0).coerce_to_boolean()) {
        const Value a[1] = {arg(args, 1)};
        return delegate(act, receiver, a, xl::disp_namespace_, "namespace");
    }
    return delegate(act, receiver, {}, xl::disp_namespace_, "namespace");
}

}  // namespace vindle::avm2::globals::xml_list
