// XML: the settings, construction and the call handler, and one native per
// instance method. `this` is always an XML object.

#include <memory>

#include "core/avm2/avm2.hpp"
#include "core/avm2/e4x/names.hpp"
#include "core/avm2/e4x/serializer.hpp"
#include "core/avm2/globals/natives.gen.h"
#include "core/avm2/globals/stubs.hpp"
#include "core/avm2/globals/toplevel.hpp"
#include "core/avm2/globals/xml_natives.hpp"
#include "core/avm2/object/array_object.hpp"
#include "core/avm2/object/array_storage.hpp"
#include "core/avm2/object/class_object.hpp"
#include "core/avm2/object/namespace_object.hpp"
#include "core/avm2/object/qname_object.hpp"
#include "core/avm2/object/xml_list_object.hpp"
#include "core/avm2/object/xml_object.hpp"
#include "core/avm2/property_access.hpp"
#include "core/avm2/system_classes.hpp"
#include "core/avm2/value_seams.hpp"
#include "core/context.hpp"

namespace vindle::avm2::globals {

using common::AvmString;

namespace {

bool is_list(const Value& v) { return v.is_object() && v.as_object().kind() == ObjectKind::XmlListObject; }

AvmString empty(Activation& act) { return act.strings().common().str_empty.as_string(); }

}  // namespace

// A null context is allowed: outside a player, or while the context has no root movie, the version
// stored in the Avm2 object answers instead. maybe_escape_child() and replace() branch on this
// number.
uint8_t root_movie_version(Activation& act) {
    if (act.context != nullptr)
        if (common::SwfMovie root = act.context->root_movie()) return root->version();
    return act.avm2().root_movie_swf_version;
}

// A QName object hands over its full name, namespace included, without passing through a string.
// Null and undefined fail with TypeError 1010 before any conversion; other values are converted to
// a string, and a failing conversion is passed on to the caller.
Result<Multiname> name_argument_to_multiname(Activation& act, const Value& name) {
    if (name.is_object())
        if (auto* q = name.as_object().as<QNameObjectData>()) return q->name();
    if (name.is_nullish()) return fail(make_error_no_args_runtime(act, 1010, type_error));
    const AvmString s = VINDLE_TRY(name.coerce_to_string<Error>(act));
    return string_to_multiname(act, s);
}

// The three flags fill the options by position, so their order here has to stay that of the option
// fields. init() passes its second, third and fourth arguments in this same order.
Result<E4XNodeList> parse_xml_value(Activation& act, const Value& value, bool ignore_comments,
                                    bool ignore_processing_instructions, bool ignore_whitespace) {
    return E4XNode::parse(act, value, {ignore_comments, ignore_processing_instructions, ignore_whitespace});
}

// Prepares a value that is about to become a child, in one of two ways chosen by the root movie's
// version. Up to version 9, anything that is not XML is turned into a string and then called
// through the XML class, so the caller gets an XML value back. From 10 on the value keeps its
// type, and the insertion code deals with it.
Result<Value> maybe_escape_child(Activation& act, const Value& value) {
    const bool is_xml = value.is_object() && xml_kind(value.as_object()) != XmlKind::None;
    if (root_movie_version(act) <= 9) {
        if (is_xml) return value;
        const AvmString s = VINDLE_TRY(value.coerce_to_string<Error>(act));
        const Value arg[1] = {Value::string(s)};
        return act.avm2().classes().xml.call(act, arg);
    }
    // This test looks at the version of the calling code, not of the root movie as above. From 21
    // on, a node that still hangs in a tree is taken out of its old parent first, so adding it
    // moves it. A node without a parent or without a child index is left as it is.
    if (calling_swf_version(act) >= 21)
        if (auto n = XmlObject::node_of(value))
            if (auto parent = n->parent())
                if (auto i = n->child_index()) parent->delete_by_index(act.gc(), *i);
    return value;
}

}  // namespace vindle::avm2::globals

namespace vindle::avm2::globals::xml {

using common::AvmString;

namespace {

// Assumes an XML object and makes no check. The calls of node_of on a plain Value, as in
// contains(), are the ones that can come back empty and are tested.
E4XNode node(const Value& receiver) { return XmlObject::node_of(receiver.as_object()); }
avm2::Object self(const Value& receiver) { return receiver.as_object(); }
bool is_list(const Value& v) { return v.is_object() && v.as_object().kind() == ObjectKind::XmlListObject; }
Value arg(std::span<const Value> args, size_t i) { return i < args.size() ? args[i] : Value::undefined(); }

Error error_1088(Activation& act) { return make_error_no_args_runtime(act, 1088, type_error); }

// Accepts tab, line feed, carriage return and space; other Unicode spaces count as content. An
// empty string passes, so init() skips empty text nodes between others.
bool only_space(wstr::WStr s) {
    for (size_t i = 0; i < s.len(); ++i) {
        const uint16_t u = s[i];
        if (u != 0x09 && u != 0x0A && u != 0x0D && u != 0x20) return false;
    }
    return true;
}

// A result list of the children of kind `pick` (matching `name` for PIs).
Value children_of_kind(Activation& act, const Value& receiver, std::initializer_list<E4XNodeKind> kinds,
                       const Multiname* name) {
    E4XNode n = node(receiver);
    E4XNodeList found;
    // A node that is not an element yields an empty list, not an error.
    if (n.is_element())
        for (auto c : n.children())
            for (auto k : kinds)
                if (c.kind() == k && (!name || c.matches_name(*name))) {
                    found.push_back(c);
                    // One matching kind is enough; leaving the inner loop keeps a child from being
                    // added twice.
                    break;
                }
    avm2::Object list = XmlListObject::from_nodes(act, found, self(receiver));
    if (!found.empty()) XmlListObject::data(list).set_target_stale(true);
    return Value::object(list);
}

// An empty namespace set with a null local name stands for every name, as `*` does; the flag alone
// decides between attributes and children. Code that reads the local name of such a name has to
// expect null, which is why replace() tests is_any_name() first.
Multiname any_name(bool attribute) {
    return Multiname(NamespaceSet(), AvmString(), attribute ? MultinameFlags::ATTRIBUTE : 0);
}

// Runs the Namespace class's own constructor on the value, so strings, QNames and Namespace
// objects are accepted or refused just as in `new Namespace(v)`. The prefix comes back through the
// reference and may be null, meaning that there is none; callers turn that into nullopt. On
// failure the prefix is not written.
Result<Namespace> namespace_argument(Activation& act, const Value& v, AvmString& prefix) {
    const Value a[1] = {v};
    const Value made = VINDLE_TRY(act.avm2().classes().namespace_.construct_with_args(act, a));
    const auto* ns = made.as_object().as<NamespaceObjectData>();
    prefix = ns->prefix();
    return ns->ns();
}

// The any namespace is answered first with the empty string, so its URI is not asked for.
AvmString uri_of(Activation& act, const Namespace& ns) {
    return ns.is_any() ? empty(act) : ns.uri().as_string();
}

}  // namespace

// -- Settings --------------------------------------------------------------

Result<Value> get_ignore_comments(Activation& act, Value, std::span<const Value>) {
    // The settings belong to the Avm2 object, so a change made by one script is seen by all code
    // running in it. init() does not read them: its ignore flags arrive as arguments.
    return Value::boolean(act.avm2().xml_settings.ignore_comments);
}
Result<Value> set_ignore_comments(Activation& act, Value, std::span<const Value> args) {
    // A missing argument reads as undefined and so turns the setting off.
    act.avm2().xml_settings.ignore_comments = arg(args, 0).coerce_to_boolean();
    return Value::undefined();
}
Result<Value> get_ignore_processing_instructions(Activation& act, Value, std::span<const Value>) {
    return Value::boolean(act.avm2().xml_settings.ignore_processing_instructions);
}
Result<Value> set_ignore_processing_instructions(Activation& act, Value, std::span<const Value> args) {
    act.avm2().xml_settings.ignore_processing_instructions = arg(args, 0).coerce_to_boolean();
    return Value::undefined();
}
Result<Value> get_ignore_whitespace(Activation& act, Value, std::span<const Value>) {
    return Value::boolean(act.avm2().xml_settings.ignore_whitespace);
}
Result<Value> set_ignore_whitespace(Activation& act, Value, std::span<const Value> args) {
    act.avm2().xml_settings.ignore_whitespace = arg(args, 0).coerce_to_boolean();
    return Value::undefined();
}
Result<Value> get_pretty_printing(Activation& act, Value, std::span<const Value>) {
    return Value::boolean(act.avm2().xml_settings.pretty_printing);
}
Result<Value> set_pretty_printing(Activation& act, Value, std::span<const Value> args) {
    act.avm2().xml_settings.pretty_printing = arg(args, 0).coerce_to_boolean();
    return Value::undefined();
}
Result<Value> get_pretty_indent(Activation& act, Value, std::span<const Value>) {
    return Value::integer(act.avm2().xml_settings.pretty_indent);
}
Result<Value> set_pretty_indent(Activation& act, Value, std::span<const Value> args) {
    // The conversion can fail, and then the old indent stays in place.
    act.avm2().xml_settings.pretty_indent = VINDLE_TRY(arg(args, 0).coerce_to_i32<Error>(act));
    return Value::undefined();
}

// -- Construction ------------------------------------------------------------

Result<Value> init(Activation& act, Value receiver, std::span<const Value> args) {
    const Value value = arg(args, 0);
    // Checked before parsing: a list stands for one XML value only when it has exactly one item,
    // so an empty list fails as well as one with two.
    if (is_list(value) && XmlListObject::data(value.as_object()).length() != 1) return fail(error_1088(act));
    const E4XNodeList nodes =
        VINDLE_TRY(parse_xml_value(act, value, arg(args, 1).coerce_to_boolean(),
                                   arg(args, 2).coerce_to_boolean(), arg(args, 3).coerce_to_boolean()));
    E4XNode chosen;
    if (nodes.empty()) {
        // Without any parsed node the object still needs one, since the other methods use its node
        // unchecked; an empty text node takes that place.
        chosen = E4XNode::text(act.gc(), empty(act));
    } else if (nodes.size() == 1) {
        chosen = nodes[0];
    } else {
        // With several nodes, exactly one element has to be among them, and it becomes the root.
        // For example a comment, a line break and `<a/>` give `a`; `<a/><b/>` fails at the second
        // element, and `x<a/>` fails at the text. Comments and processing instructions beside the
        // element are dropped.
        for (const auto& n : nodes) {
            switch (n.kind()) {
                case E4XNodeKind::Text:
                    if (!only_space(n.value().as_wstr())) return fail(error_1088(act));
                    break;
                case E4XNodeKind::Element:
                    if (chosen) return fail(error_1088(act));
                    chosen = n;
                    break;
                default: break;
            }
        }
        // Reached for several nodes without an element, such as two comments. A single comment
        // does not come here: it was taken as it is above.
        if (!chosen) return fail(error_1088(act));
    }
    // The chosen node becomes a root of its own; with a parent left in place, parent() and the
    // namespace lookups would climb out of this object.
    chosen.set_parent(act.gc(), std::nullopt);
    receiver.as_object().as<XmlObjectData>()->set_node(act.gc(), chosen);
    return Value::undefined();
}

// `XML(x)` converts where `new XML(x)` builds: a single XML argument comes back as the very same
// object, not a copy, and a list of one gives its item. Other lists fail with 1088. No argument,
// several arguments, or any other value go on to the constructor.
Result<Value> call_handler(Activation& act, Value, std::span<const Value> args) {
    if (args.size() == 1 && XmlObject::node_of(args[0])) return args[0];
    if (args.size() == 1 && is_list(args[0])) {
        avm2::Object list = args[0].as_object();
        if (XmlListObject::data(list).length() != 1) return fail(error_1088(act));
        // The length test above guarantees that item 0 exists, so the result is dereferenced
        // directly.
        return Value::object(*XmlListObject::xml_object_child(act, list, 0));
    }
    return act.avm2().classes().xml.construct_with_args(act, args);
}

// -- Queries -----------------------------------------------------------------

Result<Value> has_complex_content(Activation&, Value receiver, std::span<const Value>) {
    E4XNode n = node(receiver);
    if (!n.is_element()) return Value::boolean(false);
    // One child element is enough; text, comments and processing instructions do not make the
    // content complex.
    for (auto c : n.children())
        if (c.is_element()) return Value::boolean(true);
    return Value::boolean(false);
}

Result<Value> has_simple_content(Activation&, Value receiver, std::span<const Value>) {
    return Value::boolean(XmlObject::has_simple_content(node(receiver)));
}

// A single XML object answers like a list with one item, so scripts can loop over either in the
// same way.
Result<Value> length(Activation&, Value, std::span<const Value>) { return Value::integer(1); }

Result<Value> local_name(Activation&, Value receiver, std::span<const Value>) {
    auto l = node(receiver).local_name();
    return l ? Value::string(*l) : Value::null();
}

Result<Value> name(Activation& act, Value receiver, std::span<const Value>) {
    E4XNode n = node(receiver);
    auto l = n.local_name();
    // Nodes that have no local name answer null rather than a QName with an empty name.
    if (!l) return Value::null();
    const E4XNamespace ens = n.namespace_();
    const AvmString uri = ens ? ens.uri() : empty(act);
    const Namespace ns = Namespace::package(act.gc(), act.strings().intern(uri), act.avm2().root_api_version);
    // The attribute flag travels with the QName, so using it for a later lookup finds the
    // attribute and not a child element of the same name.
    const uint8_t flags = MultinameFlags::IS_QNAME | (n.is_attribute() ? MultinameFlags::ATTRIBUTE : 0);
    return Value::object(QNameObject::from_name(act, Multiname(NamespaceSet::single(ns), *l, flags)));
}

// CDATA sections report "text", the same as plain text, so a script cannot tell them apart by this
// call.
Result<Value> node_kind(Activation& act, Value receiver, std::span<const Value>) {
    const char* k = "element";
    switch (node(receiver).kind()) {
        case E4XNodeKind::Text:
        case E4XNodeKind::CData: k = "text"; break;
        case E4XNodeKind::Comment: k = "comment"; break;
        case E4XNodeKind::ProcessingInstruction: k = "processing-instruction"; break;
        case E4XNodeKind::Attribute: k = "attribute"; break;
        case E4XNodeKind::Element: break;
    }
    return Value::string(AvmString::new_utf8(act.gc(), k));
}

// A node without a position among a parent's children, such as a root, gives -1.
Result<Value> child_index(Activation&, Value receiver, std::span<const Value>) {
    auto i = node(receiver).child_index();
    return Value::integer(i ? static_cast<int32_t>(*i) : -1);
}

// A root gives undefined here, not null.
Result<Value> parent(Activation& act, Value receiver, std::span<const Value>) {
    auto p = node(receiver).parent();
    return p ? Value::object(XmlObject::make(act, *p)) : Value::undefined();
}

// Compares the receiver itself with the argument and does not search its descendants. An argument
// that is not XML gives false.
Result<Value> contains(Activation&, Value receiver, std::span<const Value> args) {
    auto other = XmlObject::node_of(arg(args, 0));
    return Value::boolean(other && node(receiver).equals(*other));
}

Result<Value> copy(Activation& act, Value receiver, std::span<const Value>) {
    return Value::object(XmlObject::make(act, node(receiver).deep_copy(act.gc())));
}

Result<Value> to_string(Activation& act, Value receiver, std::span<const Value>) {
    return Value::string(xml_to_string(act, node(receiver)));
}

Result<Value> to_xml_string(Activation& act, Value receiver, std::span<const Value>) {
    return Value::string(avm2::to_xml_string(act, node(receiver)));
}

Result<Value> notification(Activation&, Value receiver, std::span<const Value>) {
    const avm2::Object f = avm2::Object::from_gc_object(node(receiver).notification());
    return f ? Value::object(f) : Value::null();
}

// Anything that is not an object, null and undefined included, clears the stored function;
// notification() then answers null.
Result<Value> set_notification(Activation& act, Value receiver, std::span<const Value> args) {
    record_stub(act, "XML", "setNotification");
    const Value f = arg(args, 0);
    node(receiver).set_notification(act.gc(),
                                    f.is_object() ? f.as_object().gc_object() : gc::Gc<gc::Object>());
    return Value::undefined();
}

// -- Lists -------------------------------------------------------------------

Result<Value> attribute(Activation& act, Value receiver, std::span<const Value> args) {
    Multiname m = VINDLE_TRY(name_argument_to_multiname(act, arg(args, 0)));
    // The flag is added whatever the argument was, so a plain string and a QName both look among
    // the attributes. Namespaces and local name are kept.
    m = Multiname(m.namespace_set(), m.local_name(), m.flags() | MultinameFlags::ATTRIBUTE);
    return xml_object::get_property_local(self(receiver), m, act);
}

Result<Value> attributes(Activation& act, Value receiver, std::span<const Value>) {
    return xml_object::get_property_local(self(receiver), any_name(true), act);
}

Result<Value> child(Activation& act, Value receiver, std::span<const Value> args) {
    const Multiname m = VINDLE_TRY(name_argument_to_multiname(act, arg(args, 0)));
    return Value::object(XmlObject::child(act, self(receiver), m));
}

Result<Value> children(Activation& act, Value receiver, std::span<const Value>) {
    return xml_object::get_property_local(self(receiver), any_name(false), act);
}

Result<Value> descendants(Activation& act, Value receiver, std::span<const Value> args) {
    const Multiname m = VINDLE_TRY(name_argument_to_multiname(act, arg(args, 0)));
    return Value::object(VINDLE_TRY(xml_object::xml_descendants(self(receiver), m, act)));
}

Result<Value> elements(Activation& act, Value receiver, std::span<const Value> args) {
    const Multiname m = VINDLE_TRY(name_argument_to_multiname(act, arg(args, 0)));
    return Value::object(XmlObject::elements(act, self(receiver), m));
}

Result<Value> text(Activation& act, Value receiver, std::span<const Value>) {
    return children_of_kind(act, receiver, {E4XNodeKind::Text, E4XNodeKind::CData}, nullptr);
}

Result<Value> comments(Activation& act, Value receiver, std::span<const Value>) {
    return children_of_kind(act, receiver, {E4XNodeKind::Comment}, nullptr);
}

Result<Value> processing_instructions(Activation& act, Value receiver, std::span<const Value> args) {
    // The name is converted before the receiver is looked at, so null fails with 1010 even where
    // the list would be empty. Both the kind and the name of a child have to match.
    const Multiname m = VINDLE_TRY(name_argument_to_multiname(act, arg(args, 0)));
    return children_of_kind(act, receiver, {E4XNodeKind::ProcessingInstruction}, &m);
}

Result<Value> normalize(Activation& act, Value receiver, std::span<const Value>) {
    // Works on the receiver's own tree and returns the same object, not a normalized copy.
    node(receiver).normalize(act.gc());
    return receiver;
}

// -- Namespaces --------------------------------------------------------------

Result<Value> namespace_internal_impl(Activation& act, Value receiver, std::span<const Value> args) {
    E4XNode n = node(receiver);
    const auto scope = n.in_scope_namespaces();
    // The first argument tells whether the script gave a prefix. If so, the second is looked up
    // among the prefixes in scope, and undefined means not found; if not, the node's own namespace
    // is wanted.
    if (arg(args, 0).coerce_to_boolean()) {
        const Value p = arg(args, 1);
        // A prefix that was given as null or undefined is searched for as the text "null"; the
        // flag above already covers the case of no prefix at all.
        const AvmString text = p.is_nullish() ? AvmString::new_utf8(act.gc(), "null")
                                              : VINDLE_TRY(p.coerce_to_string<Error>(act));
        for (const auto& ns : scope)
            if (auto pre = ns.prefix(); pre && *pre == text)
                return Value::object(VINDLE_TRY(as_namespace_object(act, ns.uri(), pre)));
        return Value::undefined();
    }
    // Text, comments and processing instructions have no namespace of their own to report.
    if (!n.is_element() && !n.is_attribute()) return Value::null();
    const E4XNamespace own = n.namespace_();
    if (!own) return Value::object(VINDLE_TRY(as_namespace_object(act, empty(act), std::nullopt)));
    // The match is by URI, so the prefix returned is that of the first declaration in scope. With
    // `p` and then `q` both bound to "u", an element in "u" reports `p`. If the URI is not
    // declared in scope, it is returned without a prefix.
    for (const auto& ns : scope)
        if (ns.uri() == own.uri())
            return Value::object(VINDLE_TRY(as_namespace_object(act, ns.uri(), ns.prefix())));
    return Value::object(VINDLE_TRY(as_namespace_object(act, own.uri(), std::nullopt)));
}

Result<Value> in_scope_namespaces(Activation& act, Value receiver, std::span<const Value>) {
    std::vector<Value> out;
    for (const auto& ns : node(receiver).in_scope_namespaces())
        out.push_back(Value::object(VINDLE_TRY(as_namespace_object(act, ns.uri(), ns.prefix()))));
    // The array is never empty: with nothing in scope it holds the namespace with the empty URI
    // and no prefix.
    if (out.empty())
        out.push_back(Value::object(VINDLE_TRY(as_namespace_object(act, empty(act), std::nullopt))));
    return Value::object(array_from_storage(act, ArrayStorage::from_args(out)));
}

// Finds the element's own declarations by taking what is in scope here and leaving out what its
// parent already has in scope. For a root everything in scope counts as its own. Nodes other than
// elements give an empty array.
Result<Value> namespace_declarations(Activation& act, Value receiver, std::span<const Value>) {
    E4XNode n = node(receiver);
    std::vector<Value> out;
    if (n.is_element()) {
        std::vector<E4XNamespace> parent_scope;
        if (auto p = n.parent()) parent_scope = p->in_scope_namespaces();
        for (const auto& ns : n.in_scope_namespaces()) {
            bool inherited = false;
            for (const auto& q : parent_scope)
                if (q == ns) inherited = true;
            if (!inherited)
                out.push_back(Value::object(VINDLE_TRY(as_namespace_object(act, ns.uri(), ns.prefix()))));
        }
    }
    return Value::object(array_from_storage(act, ArrayStorage::from_args(out)));
}

// Changes the receiver in place and returns it, so calls can be chained. The argument is converted
// first; when that fails the node is untouched.
Result<Value> add_namespace(Activation& act, Value receiver, std::span<const Value> args) {
    AvmString prefix;
    const Namespace ns = VINDLE_TRY(namespace_argument(act, arg(args, 0), prefix));
    node(receiver).add_in_scope_namespace(act.gc(), uri_of(act, ns),
                                          prefix ? std::optional<AvmString>(prefix) : std::nullopt);
    return receiver;
}

Result<Value> set_namespace(Activation& act, Value receiver, std::span<const Value> args) {
    E4XNode n = node(receiver);
    // Other kinds are passed over before the argument is converted, so even a bad argument raises
    // no error on them.
    if (!n.is_element() && !n.is_attribute()) return Value::undefined();
    AvmString prefix;
    const Namespace ns = VINDLE_TRY(namespace_argument(act, arg(args, 0), prefix));
    const std::optional<AvmString> p = prefix ? std::optional<AvmString>(prefix) : std::nullopt;
    const AvmString uri = uri_of(act, ns);
    n.set_namespace(act.gc(), E4XNamespace::make(act.gc(), uri, p));
    // Declarations are kept on elements, so the one for an attribute goes to the element that
    // carries it. An attribute without a parent just gets its namespace.
    if (n.is_attribute()) {
        if (auto parent = n.parent()) parent->add_in_scope_namespace(act.gc(), uri, p);
    } else {
        n.add_in_scope_namespace(act.gc(), uri, p);
    }
    return Value::undefined();
}

// Walks the subtree from the receiver down and drops matching declarations, unless an element or
// one of its attributes uses the namespace; then that element and everything below it stay as they
// are. An explicit stack replaces recursion, so deep trees do not use up the native stack.
Result<Value> remove_namespace(Activation& act, Value receiver, std::span<const Value> args) {
    gc::Mutation& mc = act.gc();
    AvmString prefix_s;
    const Namespace ns = VINDLE_TRY(namespace_argument(act, arg(args, 0), prefix_s));
    const AvmString u = uri_of(act, ns);
    const std::optional<AvmString> p = prefix_s ? std::optional<AvmString>(prefix_s) : std::nullopt;
    // The elements to visit, each with the declarations of its ancestors as
    // they are when it is reached (only ancestors that declare something), so
    // that the namespaces in scope cost the declarations, not the depth.
    struct Chain {
        std::vector<E4XNamespace> decls;
        std::shared_ptr<const Chain> next;
    };
    struct Item {
        E4XNode node;
        std::shared_ptr<const Chain> outer;
    };
    std::shared_ptr<const Chain> start;
    {
        // Collected from the parent outwards, then linked in reverse so that the nearest ancestor
        // becomes the head. With parent P and grandparent G, levels is [P, G], G is linked first,
        // and start is P followed by G.
        std::vector<std::vector<E4XNamespace>> levels;
        for (auto a = node(receiver).parent(); a; a = a->parent())
            if (auto d = a->namespaces(); !d.empty()) levels.push_back(std::move(d));
        for (size_t i = levels.size(); i-- > 0;)
            start = std::make_shared<const Chain>(Chain{std::move(levels[i]), start});
    }
    std::vector<Item> work{{node(receiver), start}};
    while (!work.empty()) {
        Item item = std::move(work.back());
        work.pop_back();
        E4XNode n = item.node;
        if (!n.is_element()) continue;
        // The namespaces in scope: the nearest declaration of each prefix (of
        // each URI for declarations without prefix), as in_scope_namespaces.
        std::vector<E4XNamespace> scope;
        // The first declaration seen wins, so add() has to be called from the inside out. A
        // prefixed one is dropped if its prefix is taken. One without prefix is dropped if its URI
        // is present under any prefix: after `p` for "u", a bare "u" adds nothing, but in the
        // opposite order both are kept.
        auto add = [&](const E4XNamespace& decl) {
            const auto prefix = decl.prefix();
            for (const auto& e : scope) {
                if (prefix) {
                    const auto ep = e.prefix();
                    if (ep && *ep == *prefix) return;
                } else if (e.uri() == decl.uri()) {
                    return;
                }
            }
            scope.push_back(decl);
        };
        // The element's own declarations come before those of its ancestors, as an inner
        // declaration hides an outer one.
        for (const auto& d : n.namespaces()) add(d);
        for (const Chain* c = item.outer.get(); c; c = c->next.get())
            for (const auto& d : c->decls) add(d);
        // Tells whether a node uses the namespace to be removed. Its prefix is resolved through
        // the scope, not read from the node. A node without a namespace counts as the empty URI
        // without prefix. URI and prefix both have to agree: if `p` is given, a node in the same
        // URI whose scope prefix is `q` does not agree.
        auto agrees = [&](E4XNode x) {
            AvmString uri = empty(act);
            std::optional<AvmString> pre;
            if (const E4XNamespace own = x.namespace_()) {
                uri = own.uri();
                for (const auto& sc : scope)
                    if (sc.uri() == own.uri()) {
                        pre = sc.prefix();
                        break;
                    }
            }
            if (!(uri == u)) return false;
            if (pre.has_value() != p.has_value()) return false;
            return !p || *pre == *p;
        };
        bool kept = agrees(n);
        for (const auto& a : n.attributes())
            if (!kept && agrees(a)) kept = true;
        // Skips the children as well, because they are pushed at the end of the loop body.
        if (kept) continue;
        {
            // The block ends the mutable borrow before namespaces() and children() read the same
            // node again below.
            auto c = n.data()->content.borrow_mut();
            std::vector<gc::Member<E4XNamespaceData>> rest;
            for (const auto& d : c->namespaces) {
                const E4XNamespace decl(d.get());
                // Without a prefix every declaration of the URI goes; with one, just that pair.
                // For `p` and `q` both bound to "u", removing "u" alone drops both, while removing
                // `p` with "u" leaves `q`.
                bool remove = decl.uri() == u;
                if (remove && p) remove = decl.prefix() && *decl.prefix() == *p;
                if (!remove) rest.push_back(d);
            }
            c->namespaces = std::move(rest);
        }
        (void)mc;
        // Read after the removal, so the children see what is left. An element that declares
        // nothing passes its outer chain on unchanged; shared ownership keeps a chain alive while
        // siblings still wait on the stack.
        std::shared_ptr<const Chain> inner = item.outer;
        if (auto d = n.namespaces(); !d.empty())
            inner = std::make_shared<const Chain>(Chain{std::move(d), item.outer});
        const auto kids = n.children();
        // Pushed last to first, so the stack hands them out in document order.
        for (size_t i = kids.size(); i-- > 0;)
            if (kids[i].is_element()) work.push_back({kids[i], inner});
    }
    return receiver;
}

// -- Editing -----------------------------------------------------------------

Result<Value> append_child(Activation& act, Value receiver, std::span<const Value> args) {
    // This has to come before the children are counted, as it may take the child out of this very
    // node. Appending x to an element with [x, y] first leaves [y]; the count is then 1 and x is
    // written at index 1.
    const Value child = VINDLE_TRY(maybe_escape_child(act, arg(args, 0)));
    const Value all = VINDLE_TRY(xml_object::get_property_local(self(receiver), any_name(false), act));
    // The count is the index one past the last child, so assigning there through the list appends
    // instead of overwriting.
    const size_t n = XmlListObject::data(all.as_object()).length();
    const Multiname index(NamespaceSet::single(act.avm2().namespaces.public_all()),
                          AvmString::new_utf8(act.gc(), std::to_string(n)), 0);
    VINDLE_TRY(xml_list_object::set_property_local(all.as_object(), index, child, act));
    return receiver;
}

Result<Value> prepend_child(Activation& act, Value receiver, std::span<const Value> args) {
    const Value child = VINDLE_TRY(maybe_escape_child(act, arg(args, 0)));
    VINDLE_TRY(node(receiver).insert(act, 0, e4x_insert_value(act, child)));
    return receiver;
}

namespace {

// Shared by insertChildAfter and insertChildBefore; the first argument is the reference child, the
// second the new one. It returns the receiver when something was inserted, and undefined when the
// receiver is no element or the reference cannot be found.
Result<Value> insert_child(Activation& act, Value receiver, std::span<const Value> args, bool after) {
    // Done before the children are read: if the new child is taken out of this element, the
    // positions computed below already allow for it.
    const Value child = VINDLE_TRY(maybe_escape_child(act, arg(args, 1)));
    E4XNode n = node(receiver);
    if (!n.is_element()) return Value::undefined();
    const Value ref = arg(args, 0);
    // Null means an end of the list: "after null" inserts at the front, "before null" at the back.
    // Undefined is not treated this way; it names no node and ends in the undefined result below.
    if (ref.is_null()) {
        VINDLE_TRY(n.insert(act, after ? 0 : n.child_count(), e4x_insert_value(act, child)));
        return receiver;
    }
    std::optional<E4XNode> r;
    if (is_list(ref)) {
        const auto& items = XmlListObject::data(ref.as_object()).children();
        if (items.size() != 1) return Value::undefined();
        r = items[0].node;
    } else {
        r = XmlObject::node_of(ref);
    }
    if (!r) return Value::undefined();
    const auto kids = n.children();
    // With children [a, b, c] and reference b, i is 1: "after" inserts at 2, "before" at 1. A node
    // that is not a direct child matches nothing.
    for (size_t i = 0; i < kids.size(); ++i)
        if (kids[i] == *r) {
            VINDLE_TRY(n.insert(act, after ? i + 1 : i, e4x_insert_value(act, child)));
            return receiver;
        }
    return Value::undefined();
}

}  // namespace

Result<Value> insert_child_after(Activation& act, Value receiver, std::span<const Value> args) {
    return insert_child(act, receiver, args, true);
}

Result<Value> insert_child_before(Activation& act, Value receiver, std::span<const Value> args) {
    return insert_child(act, receiver, args, false);
}

// Works like the assignment `x.* = value`: the any name selects the children, and the setter does
// the replacing.
Result<Value> set_children(Activation& act, Value receiver, std::span<const Value> args) {
    VINDLE_TRY(xml_object::set_property_local(self(receiver), any_name(false), arg(args, 0), act));
    return receiver;
}

Result<Value> replace(Activation& act, Value receiver, std::span<const Value> args) {
    gc::Mutation& mc = act.gc();
    const Multiname m = VINDLE_TRY(name_argument_to_multiname(act, arg(args, 0)));
    E4XNode n = node(receiver);
    if (!n.is_element()) return receiver;
    Value value = arg(args, 1);
    // XML and lists are copied, so the original stays where it is, and a value taken from inside
    // this element is not lost when the matching children are removed below.
    if (auto vn = XmlObject::node_of(value))
        value = Value::object(XmlObject::make(act, vn->deep_copy(mc)));
    else if (is_list(value))
        value = Value::object(XmlListObject::deep_copy(act, value.as_object()));
    else if (root_movie_version(act) <= 9) {
        const Value a[1] = {value};
        value = VINDLE_TRY(act.avm2().classes().xml.construct_with_args(act, a));
    }
    if (!m.is_any_name())
        if (auto index = e4x_index_name(m.local_name().as_wstr())) {
            // The index is held to the child count: with 3 children, 7 becomes 3, the position
            // just past the last child.
            VINDLE_TRY(n.replace(act, static_cast<size_t>(std::min<uint64_t>(*index, n.child_count())),
                                 e4x_insert_value(act, value)));
            return receiver;
        }
    // By name, the matching children are removed first and a position is kept for the new value.
    // The inner block releases the borrow before the tree is changed again.
    std::optional<std::pair<size_t, E4XNode>> first;
    {
        auto c = n.data()->content.borrow_mut();
        first = E4XNode::remove_matching_nodes(c->children, m);
    }
    if (!first) return receiver;
    // Holds the place so that replace() has a child to exchange. Replacing b in [a, b, c]: removal
    // leaves [a, c] with position 1, the placeholder makes it [a, placeholder, c], and the value
    // then takes its place.
    n.insert_at(mc, first->first, E4XNode::placeholder(mc));
    if (auto r = n.replace(act, first->first, e4x_insert_value(act, value)); !r) {
        // A failed replacement must not leave the placeholder in the tree.
        n.delete_by_index(mc, first->first);
        return fail(std::move(r.error()));
    }
    return receiver;
}

Result<Value> set_local_name(Activation& act, Value receiver, std::span<const Value> args) {
    E4XNode n = node(receiver);
    const auto k = n.kind();
    // These kinds carry no name, so the call does nothing and does not convert the argument.
    if (k == E4XNodeKind::Text || k == E4XNodeKind::CData || k == E4XNodeKind::Comment)
        return Value::undefined();
    const Value v = arg(args, 0);
    AvmString local;
    if (auto* q = v.is_object() ? v.as_object().as<QNameObjectData>() : nullptr)
        local = q->local_name() ? q->local_name() : act.strings().intern_static("*").as_string();
    else
        local = VINDLE_TRY(v.coerce_to_string<Error>(act));
    // Tested before the node is touched, so an invalid name leaves the old one in place.
    if (!is_xml_name(local.as_wstr())) return fail(make_error_1117(act, local.to_utf8()));
    // Has to be read before the new name is written, as the notification reports both. A node that
    // had no name gets the new one without a notification.
    const auto old = n.local_name();
    n.set_local_name(act.gc(), local);
    if (old)
        XmlObject::trigger_notification(act, self(receiver), XmlNotification::NameSet, Value::string(local),
                                        Value::string(*old));
    return Value::undefined();
}

Result<Value> set_name(Activation& act, Value receiver, std::span<const Value> args) {
    E4XNode n = node(receiver);
    const auto k = n.kind();
    if (k == E4XNodeKind::Text || k == E4XNodeKind::CData || k == E4XNodeKind::Comment)
        return Value::undefined();
    Value v = arg(args, 0);
    // A QName in the any namespace is reduced to its local name, so the constructor below builds
    // the name from a string and not from that namespace.
    if (auto* q = v.is_object() ? v.as_object().as<QNameObjectData>() : nullptr)
        if (q->name().is_any_namespace())
            v = Value::string(q->local_name() ? q->local_name()
                                              : act.strings().intern_static("*").as_string());
    const Value a[1] = {v};
    const Value made = VINDLE_TRY(act.avm2().classes().q_name.construct_with_args(act, a));
    const auto* q = made.as_object().as<QNameObjectData>();
    const AvmString local = q->local_name() ? q->local_name() : act.strings().intern_static("*").as_string();
    if (!is_xml_name(local.as_wstr())) return fail(make_error_1117(act, local.to_utf8()));
    // A processing instruction has a target but no namespace, so whatever URI the QName holds is
    // discarded.
    if (k == E4XNodeKind::ProcessingInstruction) {
        n.set_namespace(act.gc(), E4XNamespace());
    } else {
        auto uri = q->uri(act.gc());
        // An empty URI is stored as no namespace at all, the state that name() turns back into an
        // empty URI.
        n.set_namespace(act.gc(),
                        uri && !uri->is_empty() ? E4XNamespace::make(act.gc(), *uri) : E4XNamespace());
    }
    n.set_local_name(act.gc(), local);
    XmlObject::trigger_notification(act, self(receiver), XmlNotification::NameSet, made,
                                    Value::string(local));
    return Value::undefined();
}

}  // namespace vindle::avm2::globals::xml
