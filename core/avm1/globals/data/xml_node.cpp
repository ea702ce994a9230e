// The XML node tree (insertion, removal, copies, namespaces, the serialiser,
// elements from start tags) and the `XMLNode` class over it.
#include "core/avm1/globals/data/xml_node.hpp"

#include <cmath>
#include <utility>

#include "base/expected.hpp"
#include "base/fatal.hpp"
#include "base/numeric.hpp"
#include "core/avm1/activation.hpp"
#include "core/avm1/globals/globals.hpp"
#include "core/avm1/parameters.hpp"
#include "core/avm1/runtime.hpp"
#include "core/movie/xml.hpp"

namespace vindle::avm1 {

namespace {

// Keeps an XML tree in garbage-collected nodes and exposes it to scripts through natives that
// share one signature. A native first turns its `self` object into a node handle with `node_of`,
// then works on the tree and wraps any resulting node in its script object, which is created on
// first use and reused afterwards. The child vector, the parent link and the two sibling links
// describe the same structure, so they must change together, and insertion and removal do that.
// The `childNodes` array is a separate copy that those two leave alone; natives that move nodes
// must refresh it afterwards on each parent involved. Namespace lookups and the serialiser read
// names and attributes straight from the nodes, so script edits show up in their results at once.
bool starts_with_ascii(wstr::WStr s, std::string_view p) {
    if (s.len() < p.size()) return false;
    for (size_t i = 0; i < p.size(); ++i)
        if (s[i] != static_cast<uint8_t>(p[i])) return false;
    return true;
}

bool units_equal(wstr::WStr a, wstr::WStr b) {
    if (a.len() != b.len()) return false;
    for (size_t i = 0; i < a.len(); ++i)
        if (a[i] != b[i]) return false;
    return true;
}

// Finds the first colon only, so "a:b:c" splits into the prefix "a" and the local name "b:c".
std::optional<size_t> find_colon(wstr::WStr s) {
    for (size_t i = 0; i < s.len(); ++i)
        if (s[i] == ':') return i;
    return std::nullopt;
}

}  // namespace

// ---- the data ----

void XmlNodeData::trace(gc::Tracer& t) const {
    t.visit(attributes);
    t.visit(script_object);
    t.visit(parent);
    t.visit(prev_sibling);
    t.visit(next_sibling);
    t.visit(node_value);
    t.visit(cached_child_nodes);
    for (const auto& c : children) t.visit(c);
}

// `status` is a plain number and needs no visit; the other members keep the tree, the id map and
// the prolog strings alive with the document.
void XmlData::trace(gc::Tracer& t) const {
    t.visit(root);
    t.visit(id_map);
    t.visit(xml_decl);
    t.visit(doctype);
}

// The attribute object has no prototype, so a lookup on it cannot pick up inherited properties as
// if they were attributes. Without a value `node_value` stays null, which the serialiser treats as
// a nameless element when the type is ELEMENT.
XmlNode XmlNode::create(gc::Mutation& mc, uint8_t type, std::optional<AvmString> value) {
    auto d = mc.alloc<XmlNodeData>();
    d->attributes.set(mc, obj::new_without_proto(mc).gc());
    d->node_type = type;
    if (value) d->node_value.set(mc, value->repr());
    return XmlNode(d);
}

// These accessors dereference the handle without a check, so callers must test it first. The
// handle they return may itself be empty, at the root or at either end of a sibling list.
XmlNode XmlNode::parent() const { return XmlNode(ptr_->parent.get()); }
XmlNode XmlNode::prev_sibling() const { return XmlNode(ptr_->prev_sibling.get()); }
XmlNode XmlNode::next_sibling() const { return XmlNode(ptr_->next_sibling.get()); }
uint8_t XmlNode::node_type() const { return ptr_->node_type; }
std::optional<AvmString> XmlNode::node_value() const {
    if (!ptr_->node_value) return std::nullopt;
    return AvmString(ptr_->node_value.get());
}
void XmlNode::set_node_value(gc::Mutation& mc, AvmString v) const { ptr_->node_value.set(mc, v.repr()); }
Object XmlNode::attributes() const { return Object(ptr_->attributes.get()); }
Object XmlNode::cached_child_nodes() const { return Object(ptr_->cached_child_nodes.get()); }
size_t XmlNode::children_len() const { return ptr_->children.size(); }
// `at` checks the index, so a position outside the children throws instead of reading past the
// vector.
XmlNode XmlNode::child(size_t i) const { return XmlNode(ptr_->children.at(i).get()); }
Object XmlNode::existing_script_object() const { return Object(ptr_->script_object.get()); }
void XmlNode::set_cached_child_nodes(gc::Mutation& mc, Object array) const {
    ptr_->cached_child_nodes.set(mc, array.gc());
}

// ---- tree operations ----

void XmlNode::insert_child(gc::Mutation& mc, size_t position, XmlNode c) const {
    // Only a node with children can be an ancestor of another; a leaf can only
    // be this node itself (which keeps building a deep tree linear).
    if (c.children_len() == 0) {
        if (c == *this) return;
    } else {
        // Walks from this node to the root. Meeting `c` on the way means that inserting it would
        // make a cycle, and the parent walks elsewhere would then never end.
        for (XmlNode n = *this; n; n = n.parent())
            if (n == c) return;
    }
    // Detaching has to come before the new parent is stored, because `remove_node` uses the old
    // parent link to find the vector it erases from.
    if (c.parent() && c.parent() != *this) c.remove_node(mc);
    auto& kids = ptr_->children;
    // A position equal to the size is allowed and means append; anything larger would form an
    // invalid iterator for the insert below.
    if (position > kids.size()) fatal("XmlNode::insert_child: position past the end of the children");
    c->parent.set(mc, ptr_);
    kids.insert(kids.begin() + static_cast<std::ptrdiff_t>(position), gc::Member<XmlNodeData>(mc, c.gc()));
    // The vector already contains `c` here, so its neighbours are at `position - 1` and `position
    // + 1`. Inserting at 1 into [a, b] gives [a, c, b]: a at 0 and b at 2 are relinked to c.
    if (position > 0) {
        XmlNode prev(kids[position - 1].get());
        c->prev_sibling.set(mc, prev.gc());
        prev->next_sibling.set(mc, c.gc());
    } else {
        c->prev_sibling.clear();
    }
    if (position + 1 < kids.size()) {
        XmlNode next(kids[position + 1].get());
        c->next_sibling.set(mc, next.gc());
        next->prev_sibling.set(mc, c.gc());
    } else {
        c->next_sibling.clear();
    }
}

// Detaches the node together with its whole subtree; its own children stay attached to it. A node
// without a parent is left as it is.
void XmlNode::remove_node(gc::Mutation& mc) const {
    XmlNode p = parent();
    if (!p) return;
    auto& kids = p->children;
    size_t i = 0;
    while (i < kids.size() && kids[i].get() != ptr_) ++i;
    if (i == kids.size()) fatal("XmlNode::remove_node: the node is not among its parent's children");
    kids.erase(kids.begin() + static_cast<std::ptrdiff_t>(i));
    // Both neighbours are read before the links are cleared. Joining them may hand over a null
    // handle: removing the last child sets the previous node's `next_sibling` to null, making it
    // the new end.
    XmlNode prev = prev_sibling(), next = next_sibling();
    if (prev) prev->next_sibling.set(mc, next.gc());
    if (next) next->prev_sibling.set(mc, prev.gc());
    ptr_->prev_sibling.clear();
    ptr_->next_sibling.clear();
    ptr_->parent.clear();
}

// The copy has no parent or siblings, and gets neither the source's script object nor its
// `childNodes` array; those are made afresh when a script asks. A shallow copy still includes the
// attributes.
XmlNode XmlNode::duplicate(gc::Mutation& mc, bool deep) const {
    auto copy_one = [&mc](XmlNode src) {
        XmlNode n = create(mc, src.node_type(), src.node_value());
        // Properties are defined on the copy's own attribute object, so adding or replacing an
        // attribute on one node does not alter the other.
        for (const auto& [name, value] : obj::own_properties(src.attributes()))
            obj::define_value(mc, n.attributes(), name, value, 0);
        return n;
    };
    XmlNode top = copy_one(*this);
    if (!deep) return top;
    // Copies may be as deep as the document: walk with a stack of our own.
    std::vector<std::pair<XmlNode, XmlNode>> stack{{*this, top}};
    while (!stack.empty()) {
        auto [src, dst] = stack.back();
        stack.pop_back();
        // All children of one source node are appended in a single pass, so sibling order holds
        // although the stack takes the last pushed pair first. Each copy is still a leaf when
        // appended, which keeps the ancestor check in `insert_child` to one comparison.
        for (size_t i = 0; i < src.children_len(); ++i) {
            XmlNode c = src.child(i);
            XmlNode cc = copy_one(c);
            dst.append_child(mc, cc);
            if (c.children_len() > 0) stack.emplace_back(c, cc);
        }
    }
    return top;
}

// ---- script objects ----

void XmlNode::introduce_script_object(gc::Mutation& mc, Object o) const {
    if (ptr_->script_object && Object(ptr_->script_object.get()) != o)
        fatal(
            "An attempt was made to change the already-established link between script object and XML node. "
            "This has been denied and is likely a bug.");
    ptr_->script_object.set(mc, o.gc());
}

// Returns the linked object if there is one, so repeated reads of the same node compare equal in
// script. Otherwise it builds one with the prototype the XMLNode class has at that moment, in the
// environment for the running SWF version; without a class the object gets no prototype.
Object XmlNode::script_object(Activation& a) const {
    if (ptr_->script_object) return Object(ptr_->script_object.get());
    std::optional<Value> proto;
    Object cls(a.avm1().global_env(a.swf_version).xml_node_class.get());
    if (cls)
        if (auto p = obj::get(a, cls, a.strings().common().str_prototype); p) proto = *p;
    NativeObject n = NativeObject::of(NativeKind::XmlNode);
    // The object's native state points at the node, and the link made below points back. `node_of`
    // depends on the first, reuse of the object on the second.
    n.state = gc::Gc<gc::Object>(ptr_);
    Object o = obj::new_impl(a.strings(), proto, n);
    introduce_script_object(a.gc(), o);
    return o;
}

// Does nothing until a script has read `childNodes`, so untouched trees pay no cost. After that
// the same array object is emptied and refilled in place, and references the script already holds
// show the new children. Every child gets a script object in the process.
Result<void> XmlNode::refresh_cached_child_nodes(Activation& a) const {
    Object array = cached_child_nodes();
    if (!array) return {};
    VINDLE_TRY_VOID(obj::set_length(a, array, 0));
    for (size_t i = 0; i < children_len(); ++i) {
        if (auto r = obj::set_element(a, array, static_cast<int32_t>(i), Value(child(i).script_object(a)));
            !r)
            return fail(r.error());
    }
    return {};
}

// ---- names and namespaces ----

std::optional<wstr::WString> XmlNode::prefix() const {
    if (!is_element() || !ptr_->node_value) return std::nullopt;
    wstr::WStr name = AvmString(ptr_->node_value.get()).as_wstr();
    auto c = find_colon(name);
    // A missing colon and a trailing one both give an empty prefix. "a:b" yields "a", while "b"
    // and "a:" yield an empty string, and `local_name` then returns the whole name.
    if (!c || *c + 1 == name.len()) return wstr::WString();
    return wstr::WString(name.slice(0, *c));
}

std::optional<wstr::WString> XmlNode::local_name() const {
    if (!is_element() || !ptr_->node_value) return std::nullopt;
    wstr::WStr name = AvmString(ptr_->node_value.get()).as_wstr();
    auto c = find_colon(name);
    if (!c || *c + 1 == name.len()) return wstr::WString(name);
    return wstr::WString(name.slice(*c + 1, name.len()));
}

// The search starts at the node itself and climbs, so the nearest declaration hides those further
// out. No match up to the root gives nullopt, which callers turn into their own default.
std::optional<Value> XmlNode::lookup_namespace_uri(wstr::WStr q) const {
    for (XmlNode n = *this; n; n = n.parent()) {
        for (const auto& [name, value] : obj::own_properties(n.attributes())) {
            wstr::WStr k = name.as_wstr();
            if (q.is_empty()) {
                // Six is the length of "xmlns:", so for the key "xmlns:a" the slice leaves "a" to
                // compare with the prefix.
                if (starts_with_ascii(k, "xmlns")) return value;
            } else if (starts_with_ascii(k, "xmlns:") && units_equal(k.slice(6, k.len()), q)) {
                return value;
            }
        }
    }
    return std::nullopt;
}

// ---- serialising ----

void escape_xml_text(std::string_view s, std::string& out) {
    size_t start = 0;
    for (size_t i = 0; i < s.size(); ++i) {
        const char* rep = nullptr;
        switch (s[i]) {
            case '&': rep = "&amp;"; break;
            case '<': rep = "&lt;"; break;
            case '>': rep = "&gt;"; break;
            case '"': rep = "&quot;"; break;
            case '\'': rep = "&apos;"; break;
            // This `continue` belongs to the `for` loop, so an ordinary character stays in the
            // pending run and skips the flush below.
            default: continue;
        }
        out.append(s, start, i - start);
        out += rep;
        start = i + 1;
    }
    out.append(s, start, s.size() - start);
}

// Appends to `out` without clearing it, so a caller can write a prolog first. When an attribute
// fails to convert, the error is returned and the text written so far remains in `out`.
Result<void> XmlNode::write_node_to_string(Activation& a, std::string& out) const {
    // One frame per open element: the node and its next child.
    struct Frame {
        XmlNode node;
        size_t next = 0;
    };
    std::vector<Frame> stack;
    // Writes a node's opening (or all of a leaf); true when its children follow.
    auto open = [&](XmlNode n) -> Result<bool> {
        // A non-element writes its escaped value and reports no children to visit, even if some
        // were attached to it.
        if (!n.is_element()) {
            if (auto v = n.node_value()) escape_xml_text(v->as_wstr().to_utf8_lossy().view(), out);
            return false;
        }
        // An element without a name writes no tags of its own, only its children; a document root
        // is such a node.
        if (!n.node_value()) return n.children_len() > 0;
        const AvmString name = *n.node_value();
        out += '<';
        out += name.as_wstr().to_utf8_lossy().view();
        for (const auto& [key, value] : obj::own_properties(n.attributes())) {
            auto s = value.coerce_to_string(a);
            if (!s) return fail(s.error());
            out += ' ';
            out += key.as_wstr().to_utf8_lossy().view();
            out += "=\"";
            escape_xml_text(s->as_wstr().to_utf8_lossy().view(), out);
            out += '"';
        }
        // Childless elements close themselves here and never reach the stack, so the closing tag
        // below is written only for nodes that were opened with ">". An element a holding an empty
        // b comes out as "<a><b /></a>".
        if (n.children_len() == 0) {
            out += " />";
            return false;
        }
        out += '>';
        return true;
    };
    auto r = open(*this);
    if (!r) return fail(r.error());
    if (*r) stack.push_back({*this, 0});
    while (!stack.empty()) {
        Frame& f = stack.back();
        if (f.next < f.node.children_len()) {
            // The counter advances before the child is opened, so this frame resumes at the
            // following sibling. The push below may reallocate the stack and leave `f` dangling,
            // which is why the loop continues at once and fetches the top again.
            XmlNode c = f.node.child(f.next++);
            auto more = open(c);
            if (!more) return fail(more.error());
            if (*more) stack.push_back({c, 0});
            continue;
        }
        if (f.node.node_value()) {
            out += "</";
            out += f.node.node_value()->as_wstr().to_utf8_lossy().view();
            out += '>';
        }
        stack.pop_back();
    }
    return {};
}

Result<AvmString> XmlNode::into_string(Activation& a) const {
    std::string out;
    VINDLE_TRY_VOID(write_node_to_string(a, out));
    return AvmString::new_utf8(a.gc(), out);
}

// ---- elements from start tags ----

std::expected<XmlNode, std::string> XmlNode::from_start_event(Activation& a, const vindle::xml::Event& ev,
                                                              Object id_map) {
    gc::Mutation& mc = a.gc();
    const std::string_view name = ev.name();
    XmlNode node = create(mc, node_type::ELEMENT, AvmString::new_utf8_bytes(mc, name));
    auto attrs = ev.attributes().collect();
    if (!attrs) return std::unexpected(attrs.error().to_string());
    // Runs from the last attribute to the first. Counting from the size and reading `i - 1` lets
    // the unsigned index stop at zero without wrapping.
    for (size_t i = attrs->size(); i > 0; --i) {
        const vindle::xml::Attribute& at = (*attrs)[i - 1];
        AvmString key = AvmString::new_utf8_bytes(mc, at.key);
        AvmString value;
        // Only a value containing "&" can hold an entity, so the others skip decoding and are
        // built directly from the raw bytes.
        if (at.value.find('&') == std::string_view::npos) {
            value = AvmString::new_utf8_bytes(mc, at.value);
        } else {
            auto decoded = common::xml::avm1_unescape(at.value);
            if (!decoded)
                return std::unexpected("invalid UTF-8 in an attribute value: " + to_string(decoded.error()));
            value = AvmString::new_utf8(mc, *decoded);
        }
        obj::define_value(mc, node.attributes(), key, Value(value), 0);
        // The key must be exactly "id". The map stores script objects, so such an element gets its
        // object during parsing, while others wait until a script reaches them.
        if (at.key == "id") obj::define_value(mc, id_map, value, Value(node.script_object(a)), 0);
    }
    return node;
}

// An XML object resolves to its document's root, which lets the XMLNode natives work on both
// classes. An empty object or one of another kind gives an empty handle.
XmlNode node_of(Object o) {
    if (!o) return {};
    const NativeObject& n = obj::native(o);
    // The static cast is only valid because the kind was checked first: code that sets
    // `NativeKind::XmlNode` must store an `XmlNodeData` as the state.
    if (n.kind == NativeKind::XmlNode) return XmlNode(gc::static_gc_cast<XmlNodeData>(n.state));
    if (n.kind == NativeKind::Xml) return XmlNode(gc::static_gc_cast<XmlData>(n.state)->root.get());
    return {};
}

gc::Gc<XmlData> xml_of(Object o) {
    if (!o) return nullptr;
    const NativeObject& n = obj::native(o);
    if (n.kind == NativeKind::Xml) return gc::static_gc_cast<XmlData>(n.state);
    return nullptr;
}

// ---- the XMLNode class ----

namespace xml_node {

namespace {

// Keeps two results apart: natives return undefined when `self` is not a node, but null when the
// node exists and the requested relative does not.
Value node_value_or_null(Activation& a, XmlNode n) {
    (void)a;
    if (!n) return Value::null();
    return Value(n.script_object(a));
}

// With fewer than two arguments the result is an empty text node, whatever the single argument
// was. Otherwise the type is converted before the value, and `new XMLNode(1, "a")` makes an
// element named "a".
Result<Value> constructor(Activation& a, Object self, std::span<const Value> args) {
    XmlNode node;
    if (args.size() < 2) {
        node = XmlNode::create(a.gc(), node_type::TEXT, a.strings().common().str_empty);
    } else {
        auto t = args[0].coerce_to_f64(a);
        if (!t) return fail(t.error());
        auto v = args[1].coerce_to_string(a);
        if (!v) return fail(v.error());
        node = XmlNode::create(a.gc(), wrapping_u8(*t), *v);
    }
    if (!self) return Value(self);
    // The link is needed in both directions: from node to object here, so `script_object` returns
    // `self` rather than a second wrapper, and from object to node through the native state set
    // below.
    node.introduce_script_object(a.gc(), self);
    NativeObject n = NativeObject::of(NativeKind::XmlNode);
    n.state = gc::Gc<gc::Object>(node.gc());
    obj::set_native(a.gc(), self, n);
    return Value(self);
}

Result<Value> clone_node(Activation& a, Object self, std::span<const Value> args) {
    XmlNode n = node_of(self);
    if (!n) return Value();
    const bool deep = ParametersExt{args}.get_bool(a.swf_version, 0);
    return Value(n.duplicate(a.gc(), deep).script_object(a));
}

Result<Value> remove_node(Activation& a, Object self, std::span<const Value>) {
    XmlNode n = node_of(self);
    if (!n) return Value();
    // The parent must be read before the removal, which clears that link; its array could not be
    // refreshed otherwise.
    XmlNode old = n.parent();
    n.remove_node(a.gc());
    if (old) VINDLE_TRY_VOID(old.refresh_cached_child_nodes(a));
    return Value();
}

// Runs after the move, so both arrays are rebuilt from the final child vectors. The old parent is
// skipped when there was none or when it is the receiving node.
Result<void> after_insert(Activation& a, XmlNode self, XmlNode old_parent) {
    if (old_parent && old_parent != self) VINDLE_TRY_VOID(old_parent.refresh_cached_child_nodes(a));
    return self.refresh_cached_child_nodes(a);
}

Result<Value> insert_before(Activation& a, Object self, std::span<const Value> args) {
    XmlNode n = node_of(self);
    if (!n) return Value();
    if (args.size() < 2) return Value();
    XmlNode child = node_of(args[0].object_or_null());
    XmlNode ref = node_of(args[1].object_or_null());
    // A child already under this node is left where it is, so `insertBefore` does not reorder
    // siblings. It also means the detaching inside `insert_child` cannot shift the index found
    // below.
    if (!child || !ref || child.parent() == n) return Value();
    for (size_t i = 0; i < n.children_len(); ++i) {
        // A reference node that is not a direct child never matches, and the call ends with
        // nothing moved.
        if (n.child(i) == ref) {
            // Remembered before the insertion overwrites the parent link, for the refresh in
            // `after_insert`.
            XmlNode old = child.parent();
            n.insert_child(a.gc(), i, child);
            VINDLE_TRY_VOID(after_insert(a, n, old));
            break;
        }
    }
    return Value();
}

Result<Value> append_child(Activation& a, Object self, std::span<const Value> args) {
    XmlNode n = node_of(self);
    if (!n || args.empty()) return Value();
    XmlNode child = node_of(args[0].object_or_null());
    if (!child || child.parent() == n) return Value();
    XmlNode old = child.parent();
    n.append_child(a.gc(), child);
    VINDLE_TRY_VOID(after_insert(a, n, old));
    return Value();
}

Result<Value> has_child_nodes(Activation&, Object self, std::span<const Value>) {
    XmlNode n = node_of(self);
    if (!n) return Value();
    return Value::boolean(n.children_len() > 0);
}

Result<Value> to_string(Activation& a, Object self, std::span<const Value>) {
    XmlNode n = node_of(self);
    if (!n) return Value(a.strings().common().str_empty);
    std::string out;
    // Only an XML object has a prolog; its declaration and doctype are written unescaped, in that
    // order, ahead of the tree.
    if (auto doc = xml_of(self)) {
        if (doc->xml_decl) out += AvmString(doc->xml_decl.get()).as_wstr().to_utf8_lossy().view();
        if (doc->doctype) out += AvmString(doc->doctype.get()).as_wstr().to_utf8_lossy().view();
    }
    VINDLE_TRY_VOID(n.write_node_to_string(a, out));
    return Value(AvmString::new_utf8(a.gc(), out));
}

Result<Value> get_namespace_for_prefix(Activation& a, Object self, std::span<const Value> args) {
    XmlNode n = node_of(self);
    if (!n || args.empty()) return Value();
    auto prefix = args[0].coerce_to_string(a);
    if (!prefix) return fail(prefix.error());
    if (auto v = n.lookup_namespace_uri(prefix->as_wstr())) return *v;
    return Value::null();
}

// The reverse lookup, again from the node upwards. For the URI "u", an attribute xmlns:a="u" gives
// "a" and a plain xmlns="u" gives the empty string; null means that no ancestor declares it.
Result<Value> get_prefix_for_namespace(Activation& a, Object self, std::span<const Value> args) {
    XmlNode n = node_of(self);
    if (!n || args.empty()) return Value();
    auto uri = args[0].coerce_to_string(a);
    if (!uri) return fail(uri.error());
    for (XmlNode m = n; m; m = m.parent()) {
        for (const auto& [name, value] : obj::own_properties(m.attributes())) {
            auto s = value.coerce_to_string(a);
            if (!s) return fail(s.error());
            if (!units_equal(s->as_wstr(), uri->as_wstr())) continue;
            wstr::WStr k = name.as_wstr();
            if (!starts_with_ascii(k, "xmlns")) continue;
            // Index 5 is the character just after "xmlns", and the length test guards that read
            // for the bare name.
            if (k.len() > 5 && k[5] == ':') return Value(AvmString::make(a.gc(), k.slice(6, k.len())));
            return Value(a.strings().common().str_empty);
        }
    }
    return Value::null();
}

Result<Value> attributes(Activation&, Object self, std::span<const Value>) {
    XmlNode n = node_of(self);
    if (!n) return Value();
    // Hands out the live attribute object, so what a script writes to it is seen by later
    // serialising and namespace lookups.
    return Value(n.attributes());
}

Result<Value> child_nodes(Activation& a, Object self, std::span<const Value>) {
    XmlNode n = node_of(self);
    if (!n) return Value();
    if (Object cached = n.cached_child_nodes()) return Value(cached);
    Object array = ArrayBuilder(a).empty();
    // The array has to be stored before the refresh, which fills only a stored array and would
    // otherwise return at once, leaving this one empty.
    n.set_cached_child_nodes(a.gc(), array);
    VINDLE_TRY_VOID(n.refresh_cached_child_nodes(a));
    return Value(array);
}

Result<Value> first_child(Activation& a, Object self, std::span<const Value>) {
    XmlNode n = node_of(self);
    if (!n) return Value();
    return node_value_or_null(a, n.children_len() ? n.child(0) : XmlNode());
}
Result<Value> last_child(Activation& a, Object self, std::span<const Value>) {
    XmlNode n = node_of(self);
    if (!n) return Value();
    return node_value_or_null(a, n.children_len() ? n.child(n.children_len() - 1) : XmlNode());
}
Result<Value> next_sibling(Activation& a, Object self, std::span<const Value>) {
    XmlNode n = node_of(self);
    if (!n) return Value();
    return node_value_or_null(a, n.next_sibling());
}
Result<Value> previous_sibling(Activation& a, Object self, std::span<const Value>) {
    XmlNode n = node_of(self);
    if (!n) return Value();
    return node_value_or_null(a, n.prev_sibling());
}
Result<Value> parent_node(Activation& a, Object self, std::span<const Value>) {
    XmlNode n = node_of(self);
    if (!n) return Value();
    return node_value_or_null(a, n.parent());
}

Result<Value> node_name(Activation&, Object self, std::span<const Value>) {
    XmlNode n = node_of(self);
    // Names and text share one slot, and the node type decides which property shows it: here
    // elements only, in `node_value` everything else.
    if (!n || !n.is_element() || !n.node_value()) return Value::null();
    return Value(*n.node_value());
}

Result<Value> node_value(Activation&, Object self, std::span<const Value>) {
    XmlNode n = node_of(self);
    if (!n || n.is_element() || !n.node_value()) return Value::null();
    return Value(*n.node_value());
}

// Serves as the setter of both `nodeName` and `nodeValue`, since both read the same slot.
// Assigning undefined is ignored rather than stored as text.
Result<Value> set_node_value(Activation& a, Object self, std::span<const Value> args) {
    XmlNode n = node_of(self);
    if (!n || args.empty() || args[0].is_undefined()) return Value();
    auto s = args[0].coerce_to_string(a);
    if (!s) return fail(s.error());
    n.set_node_value(a.gc(), *s);
    return Value();
}

Result<Value> node_type_getter(Activation&, Object self, std::span<const Value>) {
    XmlNode n = node_of(self);
    if (!n) return Value();
    return Value(static_cast<double>(n.node_type()));
}

Result<Value> prefix_getter(Activation& a, Object self, std::span<const Value>) {
    XmlNode n = node_of(self);
    if (!n) return Value::null();
    auto p = n.prefix();
    if (!p) return Value::null();
    return Value(AvmString::make(a.gc(), std::move(*p)));
}

Result<Value> local_name_getter(Activation& a, Object self, std::span<const Value>) {
    XmlNode n = node_of(self);
    if (!n) return Value::null();
    auto p = n.local_name();
    if (!p) return Value::null();
    return Value(AvmString::make(a.gc(), std::move(*p)));
}

Result<Value> namespace_uri_getter(Activation& a, Object self, std::span<const Value>) {
    XmlNode n = node_of(self);
    if (!n) return Value();
    auto p = n.prefix();
    if (!p) return Value::null();
    if (auto v = n.lookup_namespace_uri(p->as_wstr())) return *v;
    // An undeclared prefix gives an empty string here, whereas `getNamespaceForPrefix` answers
    // null. Null from this getter means the node has no element name at all.
    return Value(a.strings().common().str_empty);
}

}  // namespace

std::span<const Declaration> proto_declarations() {
    // Built once, on the first call, and kept for the rest of the program, so the returned span
    // stays valid. Entries with a null second function have no setter.
    static const std::vector<Declaration> table{
        Declaration::method("cloneNode", clone_node, 0),
        Declaration::method("removeNode", remove_node, 0),
        Declaration::method("insertBefore", insert_before, 0),
        Declaration::method("appendChild", append_child, 0),
        Declaration::method("hasChildNodes", has_child_nodes, 0),
        Declaration::method("toString", to_string, 0),
        Declaration::method("getNamespaceForPrefix", get_namespace_for_prefix, 0),
        Declaration::method("getPrefixForNamespace", get_prefix_for_namespace, 0),
        Declaration::function_getter("attributes", attributes, nullptr, 0),
        Declaration::function_getter("childNodes", child_nodes, nullptr, 0),
        Declaration::function_getter("firstChild", first_child, nullptr, 0),
        Declaration::function_getter("lastChild", last_child, nullptr, 0),
        Declaration::function_getter("nextSibling", next_sibling, nullptr, 0),
        Declaration::function_getter("nodeName", node_name, set_node_value, 0),
        Declaration::function_getter("nodeType", node_type_getter, nullptr, 0),
        Declaration::function_getter("nodeValue", node_value, set_node_value, 0),
        Declaration::function_getter("parentNode", parent_node, nullptr, 0),
        Declaration::function_getter("previousSibling", previous_sibling, nullptr, 0),
        Declaration::function_getter("prefix", prefix_getter, nullptr, 0),
        Declaration::function_getter("localName", local_name_getter, nullptr, 0),
        Declaration::function_getter("namespaceURI", namespace_uri_getter, nullptr, 0),
    };
    return table;
}

gc::Gc<FunctionObject> payload(gc::Mutation& mc) {
    return mc.alloc<FunctionObject>(Executable::of_native(constructor), constructor);
}

}  // namespace xml_node

}  // namespace vindle::avm1
