#pragma once
// The E4X node tree under every XML and XMLList value.
//
// `E4XNode` is a handle to an `E4XNodeData` in the arena; handles compare by
// identity. A node is text, CDATA, a comment, a processing instruction, an
// attribute or an element; only elements have attributes, children and
// namespace declarations. Every handle or string stored into a node goes
// through the write barrier. Walks over a tree (copy, compare, normalise,
// parse) keep their own work stacks, so document depth never becomes native
// stack depth.

#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "core/avm2/error.hpp"
#include "core/avm2/object/borrow_cell.hpp"
#include "core/avm2/value.hpp"
#include "core/strings/avm_string/avm_string.hpp"
#include "gc/gc.hpp"

namespace vindle::avm2 {

class Activation;
class E4XNodeData;
class Multiname;

// A namespace of an element or attribute, or a declaration: a URI and an
// optional prefix (the empty prefix is a default-namespace declaration).
class E4XNamespaceData final : public gc::Object {
public:
    E4XNamespaceData(common::AvmString uri, std::optional<common::AvmString> prefix)
        : uri_(uri.repr()), prefix_(prefix ? prefix->repr() : nullptr) {}
    void trace(gc::Tracer& t) const override {
        t.visit(uri_);
        t.visit(prefix_);
    }
    common::AvmString uri() const { return uri_; }
    std::optional<common::AvmString> prefix() const {
        if (!prefix_) return std::nullopt;
        return common::AvmString(prefix_);
    }

private:
    gc::Gc<common::AvmStringRepr> uri_;     // set once at construction
    gc::Gc<common::AvmStringRepr> prefix_;  // null: no prefix
};

class E4XNamespace {
public:
    E4XNamespace() = default;
    explicit E4XNamespace(gc::Gc<E4XNamespaceData> data) : data_(data) {}
    static E4XNamespace make(gc::Mutation& mc, common::AvmString uri,
                             std::optional<common::AvmString> prefix = std::nullopt) {
        return E4XNamespace(mc.alloc<E4XNamespaceData>(uri, prefix));
    }
    explicit operator bool() const { return static_cast<bool>(data_); }
    gc::Gc<E4XNamespaceData> data() const { return data_; }
    common::AvmString uri() const { return data_->uri(); }
    std::optional<common::AvmString> prefix() const { return data_->prefix(); }
    bool has_prefix() const { return static_cast<bool>(data_->prefix()); }

    // Equal URIs, and prefixes both absent or both present and equal.
    friend bool operator==(const E4XNamespace& a, const E4XNamespace& b);

private:
    gc::Gc<E4XNamespaceData> data_;
};

enum class E4XNodeKind : uint8_t { Text, CData, Comment, ProcessingInstruction, Attribute, Element };

// The kind and its payload: the value of every kind but elements; the lists of
// an element.
struct E4XNodeContent {
    E4XNodeKind kind = E4XNodeKind::Text;
    gc::Member<common::AvmStringRepr> value;
    std::vector<gc::Member<E4XNodeData>> attributes;
    std::vector<gc::Member<E4XNodeData>> children;
    std::vector<gc::Member<E4XNamespaceData>> namespaces;
};

class E4XNodeData final : public gc::Object {
public:
    E4XNodeData() = default;
    void trace(gc::Tracer& t) const override;

    gc::Member<E4XNamespaceData> namespace_;
    gc::Member<common::AvmStringRepr> local_name;
    gc::Member<E4XNodeData> parent;
    gc::Member<gc::Object> notification;
    BorrowCell<E4XNodeContent> content;
};

class E4XNode;
using E4XNodeList = std::vector<E4XNode>;

// A value given to `insert` and `replace`, as the XML object kinds hand it
// over: an XML value's node, the nodes of an XMLList value, or any other value.
struct E4XInsertValue {
    enum class Kind : uint8_t { Xml, XmlList, Other };
    Kind kind = Kind::Other;
    std::vector<gc::Gc<E4XNodeData>> nodes;  // Xml: one node; XmlList: the items' nodes
    Value other;                             // Other
};

// The three parse settings of the XML class.
struct E4XParseOptions {
    bool ignore_comments = true;
    bool ignore_processing_instructions = true;
    bool ignore_whitespace = true;
};

class E4XNode {
public:
    E4XNode() = default;
    explicit E4XNode(gc::Gc<E4XNodeData> data) : data_(data) {}

    // Construction. The URIs become namespaces without a prefix.
    static E4XNode text(gc::Mutation& mc, common::AvmString value,
                        std::optional<E4XNode> parent = std::nullopt);
    static E4XNode element(gc::Mutation& mc, std::optional<common::AvmString> uri,
                           common::AvmString local_name, std::optional<E4XNode> parent = std::nullopt);
    static E4XNode attribute(gc::Mutation& mc, std::optional<common::AvmString> uri,
                             common::AvmString local_name, common::AvmString value,
                             std::optional<E4XNode> parent = std::nullopt);
    // A node of any kind but Element with its value; a processing instruction's
    // target is its local name. No namespace, parent or notification.
    static E4XNode leaf(gc::Mutation& mc, E4XNodeKind kind, common::AvmString value,
                        std::optional<common::AvmString> local_name = std::nullopt);
    // An element without name, namespace or parent: the placeholder a new XML
    // object or an insertion holds until the real node takes its place.
    static E4XNode placeholder(gc::Mutation& mc);

    explicit operator bool() const { return static_cast<bool>(data_); }
    gc::Gc<E4XNodeData> data() const { return data_; }
    friend bool operator==(const E4XNode& a, const E4XNode& b) { return a.data_ == b.data_; }

    E4XNodeKind kind() const { return data_->content.borrow()->kind; }
    bool is_element() const { return kind() == E4XNodeKind::Element; }
    bool is_attribute() const { return kind() == E4XNodeKind::Attribute; }
    // Text and CDATA.
    bool is_text_like() const {
        auto k = kind();
        return k == E4XNodeKind::Text || k == E4XNodeKind::CData;
    }

    std::optional<common::AvmString> local_name() const;
    void set_local_name(gc::Mutation& mc, std::optional<common::AvmString> name);
    E4XNamespace namespace_() const { return E4XNamespace(data_->namespace_.get()); }
    void set_namespace(gc::Mutation& mc, E4XNamespace ns);
    std::optional<E4XNode> parent() const;
    void set_parent(gc::Mutation& mc, std::optional<E4XNode> parent);
    gc::Gc<gc::Object> notification() const { return data_->notification.get(); }
    void set_notification(gc::Mutation& mc, gc::Gc<gc::Object> f);

    // The value of a non-element (empty for an element).
    common::AvmString value() const;
    void set_value(gc::Mutation& mc, common::AvmString value);
    // The lists of an element (empty for other kinds), as handles.
    E4XNodeList children() const;
    E4XNodeList attributes() const;
    std::vector<E4XNamespace> namespaces() const;
    size_t child_count() const { return data_->content.borrow()->children.size(); }
    size_t attribute_count() const { return data_->content.borrow()->attributes.size(); }
    E4XNode child(size_t i) const { return E4XNode(data_->content.borrow()->children.at(i).get()); }
    E4XNode attribute(size_t i) const { return E4XNode(data_->content.borrow()->attributes.at(i).get()); }
    size_t namespace_count() const { return data_->content.borrow()->namespaces.size(); }
    // Element only: adds a declaration, an attribute (its parent set).
    void add_namespace(gc::Mutation& mc, E4XNamespace ns);
    void add_attribute(gc::Mutation& mc, E4XNode attribute);

    // Structure. `append_child` on a non-element ends the process; the others do
    // nothing on non-elements.
    void append_child(gc::Mutation& mc, E4XNode child);
    void insert_at(gc::Mutation& mc, size_t index, E4XNode node);
    void delete_by_index(gc::Mutation& mc, size_t index);
    void remove_child(gc::Mutation& mc, E4XNode node);
    void remove_attribute(gc::Mutation& mc, E4XNode node);
    // Position among the parent's children; none without parent, for an
    // attribute, and for a node its parent does not list.
    std::optional<size_t> child_index() const;
    // Whether `node` is this node or one of its ancestors.
    bool has_self_or_ancestor(E4XNode node) const;

    // Names (prepared by handle_input_multiname).
    bool matches_name(const Multiname& name) const;
    bool has_property(const Multiname& name) const;
    // Appends the matching attributes (for an attribute name) of this element
    // and every element below it, or the matching nodes below it in pre-order.
    void descendants(const Multiname& name, E4XNodeList& out) const;
    // Removes from `list` every node matching `name` (all of them when the name
    // has no local name), clearing their parents; the first one removed and its
    // position before removal.
    static std::optional<std::pair<size_t, E4XNode>> remove_matching_nodes(
        std::vector<gc::Member<E4XNodeData>>& list, const Multiname& name);

    // The declarations in scope here, the nearest first, shadowed ones left out.
    std::vector<E4XNamespace> in_scope_namespaces() const;
    // E4X [[AddInScopeNamespace]].
    void add_in_scope_namespace(gc::Mutation& mc, common::AvmString uri,
                                std::optional<common::AvmString> prefix);

    // E4X [[Insert]] and [[Replace]] at a child position (index <= number of
    // children for insert). An XML value that is this element or one of its
    // ancestors, or an XMLList holding one, throws TypeError 1118 and changes
    // nothing; a failed string conversion leaves the children as they were.
    Result<void> insert(Activation& activation, size_t index, const E4XInsertValue& value);
    Result<void> replace(Activation& activation, size_t index, const E4XInsertValue& value);

    E4XNode deep_copy(gc::Mutation& mc) const;
    bool equals(E4XNode other) const;
    void normalize(gc::Mutation& mc);

    // Text to the list of top-level nodes, or a thrown TypeError. XML values and
    // lists are read from their markup (their toXMLString), anything else from
    // its string; undefined and null are the empty text.
    static Result<E4XNodeList> parse(Activation& activation, Value value, E4XParseOptions options);
    static Result<E4XNodeList> parse_text(Activation& activation, common::AvmString text,
                                          E4XParseOptions options);

private:
    gc::Gc<E4XNodeData> data_;
};

}  // namespace vindle::avm2
