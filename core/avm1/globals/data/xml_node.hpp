#pragma once
// The node tree behind the AVM1 `XML` and `XMLNode` classes. A node lives in the
// arena on its own; its script object is made only when a script first reaches
// it. Tree walks that input can make deep (copying, serialising) keep their own
// stack instead of recursing.

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "core/avm1/error.hpp"
#include "core/avm1/global_env.hpp"
#include "core/avm1/object.hpp"
#include "core/avm1/value.hpp"
#include "xml/reader.hpp"

namespace vindle::avm1 {

class Activation;
class XmlNodeData;

namespace node_type {
inline constexpr uint8_t ELEMENT = 1;
inline constexpr uint8_t TEXT = 3;
}  // namespace node_type

// A handle to one node; equality is identity.
class XmlNode {
public:
    XmlNode() = default;
    explicit XmlNode(gc::Gc<XmlNodeData> p) : ptr_(p) {}
    gc::Gc<XmlNodeData> gc() const { return ptr_; }
    XmlNodeData* operator->() const { return ptr_.get(); }
    explicit operator bool() const { return static_cast<bool>(ptr_); }
    friend bool operator==(XmlNode a, XmlNode b) { return a.ptr_ == b.ptr_; }

    static XmlNode create(gc::Mutation& mc, uint8_t type, std::optional<AvmString> value);

    // Accessors (no side effects).
    XmlNode parent() const;
    XmlNode prev_sibling() const;
    XmlNode next_sibling() const;
    uint8_t node_type() const;
    std::optional<AvmString> node_value() const;
    void set_node_value(gc::Mutation& mc, AvmString v) const;
    Object attributes() const;
    Object cached_child_nodes() const;
    size_t children_len() const;
    XmlNode child(size_t i) const;
    bool is_element() const { return node_type() == node_type::ELEMENT; }

    // Inserts `child` at `position` (taken from its old parent); refuses this node's
    // ancestors and the node itself. Does not refresh any `childNodes` array.
    void insert_child(gc::Mutation& mc, size_t position, XmlNode child) const;
    void append_child(gc::Mutation& mc, XmlNode child) const { insert_child(mc, children_len(), child); }
    void remove_node(gc::Mutation& mc) const;
    XmlNode duplicate(gc::Mutation& mc, bool deep) const;

    Object script_object(Activation& a) const;
    // Links a script object made elsewhere (the XMLNode and XML constructors).
    void introduce_script_object(gc::Mutation& mc, Object o) const;
    Object existing_script_object() const;
    Result<void> refresh_cached_child_nodes(Activation& a) const;
    void set_cached_child_nodes(gc::Mutation& mc, Object array) const;

    // The prefix of an element's name (empty without ":"), none for other nodes.
    std::optional<wstr::WString> prefix() const;
    std::optional<wstr::WString> local_name() const;
    std::optional<Value> lookup_namespace_uri(wstr::WStr prefix) const;

    Result<void> write_node_to_string(Activation& a, std::string& out) const;
    Result<AvmString> into_string(Activation& a) const;

    // An element from a start tag, its attributes defined (and "id" entries put in
    // `id_map`), or the reader's attribute error / an entity error.
    static std::expected<XmlNode, std::string> from_start_event(Activation& a, const vindle::xml::Event& ev,
                                                                Object id_map);

private:
    gc::Gc<XmlNodeData> ptr_;
};

class XmlNodeData final : public gc::Object {
public:
    void trace(gc::Tracer& t) const override;

    gc::Member<ObjectData> attributes;
    gc::Member<ObjectData> script_object;
    gc::Member<XmlNodeData> parent;
    gc::Member<XmlNodeData> prev_sibling;
    gc::Member<XmlNodeData> next_sibling;
    uint8_t node_type = node_type::ELEMENT;
    gc::Member<common::AvmStringRepr> node_value;  // null: none
    gc::Member<ObjectData> cached_child_nodes;
    std::vector<gc::Member<XmlNodeData>> children;
};

// The document state of an `XML` object.
class XmlData final : public gc::Object {
public:
    void trace(gc::Tracer& t) const override;

    gc::Member<XmlNodeData> root;
    gc::Member<ObjectData> id_map;
    gc::Member<common::AvmStringRepr> xml_decl;  // null: none
    gc::Member<common::AvmStringRepr> doctype;   // null: none
    int8_t status = 0;
};

// The five characters escaped in attribute values and text.
void escape_xml_text(std::string_view utf8, std::string& out);

// The node of a node object: an XMLNode's node, an XML document's root.
XmlNode node_of(Object o);
// The document of an XML object, or null.
gc::Gc<XmlData> xml_of(Object o);

namespace xml_doc {
// A new document (root without name, empty id map) linked to `self`.
gc::Gc<XmlData> create(Activation& a, Object self);
// Parses `text` under the document's root; the error text of the reader or of
// entity decoding. Sets the status from reader errors.
std::expected<void, std::string> parse(Activation& a, gc::Gc<XmlData> doc, wstr::WStr text,
                                       bool ignore_white);
// The status a reader error maps to.
int8_t status_of(const vindle::xml::Error& e);
}  // namespace xml_doc

// ---- the classes (xml_node.cpp, xml.cpp) ----
namespace xml_node {
std::span<const Declaration> proto_declarations();
gc::Gc<FunctionObject> payload(gc::Mutation& mc);
}  // namespace xml_node
namespace xml {
std::span<const Declaration> proto_declarations();
gc::Gc<FunctionObject> payload(gc::Mutation& mc);
// The natives shared with LoadVars.
Result<Value> get_bytes_loaded(Activation& a, Object this_obj, std::span<const Value> args);
Result<Value> get_bytes_total(Activation& a, Object this_obj, std::span<const Value> args);
// Sets `_bytesLoaded` = 0, `_bytesTotal` = undefined and `loaded` = false on `o`:
// assigned when present, else defined hidden.
Result<void> reset_load_state(Activation& a, Object o);
}  // namespace xml

}  // namespace vindle::avm1
