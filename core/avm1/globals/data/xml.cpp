// The AVM1 `XML` class: documents over the node tree, their parsing with status
// numbers, and their loads through the form load shared with LoadVars.
#include <string>

#include "base/expected.hpp"
#include "core/avm1/activation.hpp"
#include "core/avm1/globals/data/xml_node.hpp"
#include "core/avm1/globals/globals.hpp"
#include "core/avm1/globals/net/load_vars.hpp"
#include "core/avm1/parameters.hpp"
#include "core/avm1/runtime.hpp"
#include "core/movie/xml.hpp"

namespace vindle::avm1 {

// ---- documents and parsing ----

namespace xml_doc {

// Builds an empty document. Its root is a nameless element that holds the top-level nodes, and the
// id map is an object without a prototype, so inherited names cannot be mistaken for ids.
gc::Gc<XmlData> create(Activation& a, Object self) {
    gc::Mutation& mc = a.gc();
    auto doc = mc.alloc<XmlData>();
    XmlNode root = XmlNode::create(mc, node_type::ELEMENT, std::nullopt);
    doc->root.set(mc, root.gc());
    doc->id_map.set(mc, obj::new_without_proto(mc).gc());
    // The script object is tied to both sides: it stands for the root node and carries the
    // document as its native state. With a null self the document is still complete but belongs to
    // no script object.
    if (self) {
        root.introduce_script_object(mc, self);
        NativeObject n = NativeObject::of(NativeKind::Xml);
        n.state = gc::Gc<gc::Object>(doc);
        obj::set_native(mc, self, n);
    }
    return doc;
}

// Maps reader errors to the negative numbers that scripts read from `status`. The meaning of
// e.code depends on e.kind, so the kind must be examined before the code is cast.
int8_t status_of(const vindle::xml::Error& e) {
    using vindle::xml::AttrError;
    using vindle::xml::Error;
    using vindle::xml::IllFormedError;
    switch (e.kind) {
        case Error::Kind::Syntax: return -6;
        case Error::Kind::IllFormed:
            switch (static_cast<IllFormedError>(e.code)) {
                case IllFormedError::MissingDeclVersion: return -3;
                case IllFormedError::MissingDoctypeName: return -7;
                case IllFormedError::MissingEndTag: return -7;
                case IllFormedError::UnmatchedEndTag: return -10;
                case IllFormedError::MismatchedEndTag: return -10;
                case IllFormedError::DoubleHyphenInComment: return -7;
            }
            // Reached for a code that matches none of the enumerators above; the -7 after the Attr
            // switch and the final one serve the same purpose.
            return -7;
        case Error::Kind::Attr:
            switch (static_cast<AttrError>(e.code)) {
                case AttrError::ExpectedEq: return -6;
                case AttrError::ExpectedValue: return -7;
                case AttrError::UnquotedValue: return -8;
                case AttrError::ExpectedQuote: return -7;
                case AttrError::Duplicated: return -6;
            }
            return -7;
    }
    return -7;
}

namespace {

// Appends at most one text node for a text or CDATA run.
void handle_text_cdata(Activation& a, std::string_view s, bool ignore_white, XmlNode top) {
    // An empty run creates no node, so `<a></a>` leaves the element without children.
    if (s.empty()) return;
    if (ignore_white) {
        bool all_white = true;
        for (char c : s)
            if (!vindle::xml::is_space(c)) {
                all_white = false;
                break;
            }
        // ignoreWhite drops only runs made up entirely of white space. Mixed text keeps its outer
        // blanks: " x " is stored unchanged.
        if (all_white) return;
    }
    top.append_child(a.gc(), XmlNode::create(a.gc(), node_type::TEXT, AvmString::new_utf8(a.gc(), s)));
}

}  // namespace

// Appends the parsed nodes below the document's existing root; it does not clear old children,
// which parse_xml does beforehand. On failure, the nodes added so far remain in the tree.
std::expected<void, std::string> parse(Activation& a, gc::Gc<XmlData> doc, wstr::WStr text,
                                       bool ignore_white) {
    gc::Mutation& mc = a.gc();
    // The reader runs over this UTF-8 copy, so the copy has to outlive the loop.
    const std::string utf8(text.to_utf8_lossy().view());
    // Clears the number left by an earlier parse, so a successful run ends with 0.
    doc->status = 0;
    XmlNode root(doc->root.get());
    Object id_map(doc->id_map.get());
    // The stack of open elements, with the root at the bottom; new nodes go under its last entry.
    // For `<a><b/>x</a>`, a is added to the root and pushed, b and the text x are added to a, and
    // the end tag pops a.
    std::vector<XmlNode> open{root};
    vindle::xml::Reader reader(utf8);
    while (true) {
        auto ev = reader.next();
        if (!ev) {
            // Only errors from the reader set a status number. The other two failure returns below
            // carry a message but leave the status at 0.
            doc->status = status_of(ev.error());
            return std::unexpected(ev.error().to_string());
        }
        using vindle::xml::EventKind;
        switch (ev->kind) {
            case EventKind::Start:
            case EventKind::Empty: {
                auto node = XmlNode::from_start_event(a, *ev, id_map);
                if (!node) return std::unexpected(node.error());
                open.back().append_child(mc, *node);
                // An empty element has no end event, so it must not be pushed; otherwise the
                // following siblings would become its children.
                if (ev->kind == EventKind::Start) open.push_back(*node);
                break;
            }
            case EventKind::End:
                // The root is never popped, because the other branches call open.back() and need
                // at least one entry.
                if (open.size() > 1) open.pop_back();
                break;
            case EventKind::Text: {
                // Text without an ampersand holds no entities, so it is used directly and the
                // decoding step is skipped.
                if (ev->content.find('&') == std::string_view::npos) {
                    handle_text_cdata(a, ev->content, ignore_white, open.back());
                    break;
                }
                auto decoded = common::xml::avm1_unescape(ev->content);
                if (!decoded) return std::unexpected("invalid UTF-8 in text: " + to_string(decoded.error()));
                handle_text_cdata(a, *decoded, ignore_white, open.back());
                break;
            }
            // CDATA content is literal by definition, so it bypasses entity decoding: `&amp;`
            // inside it stays as five characters. The white-space rule still applies.
            case EventKind::CData: handle_text_cdata(a, ev->content, ignore_white, open.back()); break;
            case EventKind::Decl:
                // The event content comes without its delimiters, so they are put back before
                // storing. A second declaration replaces the first. It goes into a field of the
                // document and not into the tree, as does the doctype.
                doc->xml_decl.set(mc, AvmString::new_utf8(mc, "<?" + std::string(ev->content) + "?>").repr());
                break;
            case EventKind::DocType:
                doc->doctype.set(
                    mc, AvmString::new_utf8(mc, "<!DOCTYPE " + std::string(ev->content) + ">").repr());
                break;
            // Comments and processing instructions leave no trace in the tree.
            case EventKind::Comment:
            case EventKind::PI: break;
            case EventKind::Eof: {
                if (auto r = root.refresh_cached_child_nodes(a); !r) {
                    // A script error while refilling the array (a watcher on it):
                    // the parse itself succeeded.
                    Avm1::log().warn("XML: error refreshing childNodes: {}", avm1::to_string(r.error()));
                }
                // The only successful exit. The childNodes array was refreshed just before, once
                // for the whole document.
                return {};
            }
        }
    }
}

}  // namespace xml_doc

// ---- the XML class ----

namespace xml {

namespace {

// `XML()` without `new` does nothing and gives undefined; the work is in the constructor.
Result<Value> xml_call(Activation&, Object, std::span<const Value>) { return Value(); }

// Reads `ignoreWhite` of `self` and parses `text` into the document, logging a failure.
Result<void> parse_into(Activation& a, Object self, gc::Gc<XmlData> doc, AvmString text) {
    // ignoreWhite is looked up as an ordinary property at each parse, so a value set on the
    // instance or the prototype takes effect. A script error during the lookup is passed on.
    auto iw = obj::get(a, self, a.str("ignoreWhite"));
    if (!iw) return fail(iw.error());
    const bool ignore_white = iw->as_bool(a.swf_version);
    // A malformed document is not a script error: it is logged, and the caller continues as after
    // success. Scripts learn of reader errors through `status`.
    if (auto r = xml_doc::parse(a, doc, text.as_wstr(), ignore_white); !r)
        Avm1::log().warn("XML parsing error: {}", r.error());
    return {};
}

Result<Value> constructor(Activation& a, Object self, std::span<const Value> args) {
    if (!self) return Value();
    // The native part is attached before the text is coerced, so the object is already a working,
    // empty document if the coercion runs script or fails.
    auto doc = xml_doc::create(a, self);
    if (!args.empty()) {
        auto text = args[0].coerce_to_string(a);
        if (!text) return fail(text.error());
        VINDLE_TRY_VOID(parse_into(a, self, doc, *text));
    }
    return Value(self);
}

Result<Value> create_node(Activation& a, Object self, std::span<const Value> args, uint8_t type) {
    // The receiver must be an XML document, but the new node is not attached to it; the script has
    // to append it. The one string argument is handed to XmlNode::create together with the type.
    if (!xml_of(self) || args.empty()) return Value();
    auto s = args[0].coerce_to_string(a);
    if (!s) return fail(s.error());
    return Value(XmlNode::create(a.gc(), type, *s).script_object(a));
}
Result<Value> create_element(Activation& a, Object self, std::span<const Value> args) {
    return create_node(a, self, args, node_type::ELEMENT);
}
Result<Value> create_text_node(Activation& a, Object self, std::span<const Value> args) {
    return create_node(a, self, args, node_type::TEXT);
}

Result<Value> parse_xml(Activation& a, Object self, std::span<const Value> args) {
    auto doc = xml_of(self);
    if (!doc) return Value();
    XmlNode root(doc->root.get());
    // Runs before the argument check, so parseXML() without arguments empties the document. Going
    // from the last child to the first keeps the remaining indices valid while nodes are removed.
    for (size_t i = root.children_len(); i > 0; --i) root.child(i - 1).remove_node(a.gc());
    if (args.empty()) return Value();
    auto text = args[0].coerce_to_string(a);
    if (!text) return fail(text.error());
    VINDLE_TRY_VOID(parse_into(a, self, doc, *text));
    return Value();
}

// Starts the fetch of `url` into `target`, posting `send` when given.
Result<Value> spawn_xml_fetch(Activation& a, Object self, Object target, AvmString url, XmlNode send) {
    const std::string url8 = url.as_wstr().to_utf8();
    Request request = Request::get(url8);
    // A null node means a plain GET, as load uses it. Otherwise the node is turned into text and
    // sent as the POST body. This happens before the load state is touched, so a failure here
    // leaves that state as it was.
    if (send) {
        auto text = send.into_string(a);
        if (!text) return fail(text.error());
        const std::string body = text->as_wstr().to_utf8();
        request = Request::post(url8, std::make_pair(std::vector<uint8_t>(body.begin(), body.end()),
                                                     std::string("application/x-www-form-urlencoded")));
    }
    // Must precede the start of the fetch, so the reset cannot overwrite progress of the new load.
    // It acts on self, the object whose method was called, while the response goes to target; the
    // two differ for sendAndLoad.
    VINDLE_TRY_VOID(reset_load_state(a, self));
    load_vars::spawn_form_load(a, target, std::move(request));
    // True means that the fetch was started, not that the data has arrived.
    return Value::boolean(true);
}

Result<Value> load(Activation& a, Object self, std::span<const Value> args) {
    // Only an explicit null is refused here. A missing argument is taken from the parameter helper
    // and converted to a string like any other value.
    if (!args.empty() && args[0].is_null()) return Value::boolean(false);
    if (!xml_of(self)) return Value::boolean(false);
    auto url = ParametersExt{args}.get_value(0).coerce_to_string(a);
    if (!url) return fail(url.error());
    return spawn_xml_fetch(a, self, self, *url, XmlNode());
}

Result<Value> send_and_load(Activation& a, Object self, std::span<const Value> args) {
    if (args.size() < 2 || args[0].is_null()) return Value();
    // The target can be any object and need not be an XML document; a primitive ends the call
    // without a request.
    Object target = args[1].object_or_null();
    if (!target) return Value();
    auto doc = xml_of(self);
    if (!doc) return Value();
    auto url = args[0].coerce_to_string(a);
    if (!url) return fail(url.error());
    // The root is passed, so the whole document is serialised. The true from the fetch is
    // discarded, and this method returns undefined even on success, unlike load.
    VINDLE_TRY_VOID(spawn_xml_fetch(a, self, target, *url, XmlNode(doc->root.get())));
    return Value();
}

// Default handler for arrived data. Undefined stands for a failed load and leads to onLoad(false)
// with no parsing; any text, even an empty one, counts as success.
Result<Value> on_data(Activation& a, Object self, std::span<const Value> args) {
    if (args.empty() || args[0].is_undefined()) {
        Value f = Value::boolean(false);
        if (auto r = fn::call_method(a, self, a.str("onLoad"), std::span(&f, 1), CallReason::Call); !r)
            return fail(r.error());
        return Value();
    }
    auto text = args[0].coerce_to_string(a);
    if (!text) return fail(text.error());
    Value tv(*text);
    // parseXML and onLoad are called by name on self, so versions defined by the script take
    // precedence over the natives.
    if (auto r = fn::call_method(a, self, a.str("parseXML"), std::span(&tv, 1), CallReason::Call); !r)
        return fail(r.error());
    // Set before onLoad so that the handler already sees `loaded` as true. A document that failed
    // to parse gets here too, because parse errors are only logged; `status` tells the two apart.
    VINDLE_TRY_VOID(obj::set(a, self, a.str("loaded"), Value::boolean(true)));
    Value t = Value::boolean(true);
    if (auto r = fn::call_method(a, self, a.str("onLoad"), std::span(&t, 1), CallReason::Call); !r)
        return fail(r.error());
    return Value();
}

Result<Value> doc_type_decl(Activation&, Object self, std::span<const Value>) {
    auto doc = xml_of(self);
    // Undefined both for a receiver that is not an XML document and for a document in which no
    // doctype has been parsed.
    if (!doc || !doc->doctype) return Value();
    return Value(AvmString(doc->doctype.get()));
}

Result<Value> status(Activation&, Object self, std::span<const Value>) {
    auto doc = xml_of(self);
    if (!doc) return Value();
    // Holds the result of the latest parse: 0, or the negative number from status_of.
    return Value(static_cast<double>(doc->status));
}

Result<Value> xml_decl(Activation&, Object self, std::span<const Value>) {
    auto doc = xml_of(self);
    if (!doc || !doc->xml_decl) return Value();
    return Value(AvmString(doc->xml_decl.get()));
}

Result<Value> set_xml_decl(Activation& a, Object self, std::span<const Value> args) {
    auto doc = xml_of(self);
    if (!doc) return Value();
    // Null and undefined remove the declaration, after which the getter returns undefined. Any
    // other value is stored as its string form, without checks and without adding `<?` and `?>`.
    if (args.empty() || args[0].is_nullish()) {
        doc->xml_decl.clear();
        return Value();
    }
    auto s = args[0].coerce_to_string(a);
    if (!s) return fail(s.error());
    doc->xml_decl.set(a.gc(), s->repr());
    return Value();
}

Result<Value> id_map(Activation&, Object self, std::span<const Value>) {
    auto doc = xml_of(self);
    if (!doc) return Value();
    // Returns the live map, not a copy, so changes a script makes to it are seen by later parses
    // of the same document.
    return Value(Object(doc->id_map.get()));
}

}  // namespace

Result<Value> get_bytes_loaded(Activation& a, Object self, std::span<const Value>) {
    return obj::get(a, self, a.strings().common().str__bytesLoaded);
}
Result<Value> get_bytes_total(Activation& a, Object self, std::span<const Value>) {
    return obj::get(a, self, a.strings().common().str__bytesTotal);
}

// Prepares the three progress properties for a new load: 0 bytes loaded, total undefined and
// `loaded` false.
Result<void> reset_load_state(Activation& a, Object o) {
    const uint16_t hidden = Attribute::DONT_ENUM | Attribute::DONT_DELETE;
    const std::pair<AvmString, Value> props[] = {
        {a.strings().common().str__bytesLoaded, Value(0.0)},
        {a.strings().common().str__bytesTotal, Value()},
        {a.str("loaded"), Value::boolean(false)},
    };
    for (const auto& [name, v] : props) {
        // A property that is already visible on the object is assigned normally, which keeps its
        // attributes and can raise a script error. A missing one is created hidden from
        // enumeration and undeletable.
        if (obj::has_property(a, o, name)) {
            VINDLE_TRY_VOID(obj::set(a, o, name, v));
        } else {
            obj::define_value(a.gc(), o, name, v, hidden);
        }
    }
    return {};
}

std::span<const Declaration> proto_declarations() {
    // Entries with a null setter are getters only. ignoreWhite is a plain value on the prototype,
    // so it is the default for all documents until an instance sets its own.
    static const std::vector<Declaration> table{
        Declaration::method("createElement", create_element, 0),
        Declaration::method("createTextNode", create_text_node, 0),
        Declaration::method("parseXML", parse_xml, 0),
        Declaration::method("load", load, 0),
        Declaration::method("sendAndLoad", send_and_load, 0),
        Declaration::method("onData", on_data, 0),
        Declaration::method("getBytesLoaded", get_bytes_loaded, 0),
        Declaration::method("getBytesTotal", get_bytes_total, 0),
        Declaration::string("contentType", "application/x-www-form-urlencoded", Attribute::READ_ONLY),
        Declaration::function_getter("docTypeDecl", doc_type_decl, nullptr, Attribute::READ_ONLY),
        Declaration::constant("ignoreWhite", Value::boolean(false), 0),
        Declaration::function_getter("status", status, nullptr, 0),
        Declaration::function_getter("xmlDecl", xml_decl, set_xml_decl, 0),
        Declaration::function_getter("idMap", id_map, nullptr, 0),
    };
    return table;
}

gc::Gc<FunctionObject> payload(gc::Mutation& mc) {
    // Only `new XML(...)` reaches the constructor; a plain call goes to xml_call and creates no
    // document.
    return mc.alloc<FunctionObject>(Executable::of_native(xml_call), constructor);
}

}  // namespace xml

}  // namespace vindle::avm1
