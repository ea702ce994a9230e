#pragma once
// `XmlObject`: an XML value, one node of an E4X tree. Property names read,
// write and delete the node's children and attributes; several objects may
// wrap the same node and all see the same tree. `XmlListObject` (xml_list_object)
// is the list of nodes that most of these operations give.

#include <optional>
#include <span>

#include "core/avm2/e4x/node.hpp"
#include "core/avm2/multiname.hpp"
#include "core/avm2/object/script_object.hpp"

namespace vindle::avm2 {

class XmlObjectData final : public ScriptObjectData {
public:
    static constexpr ObjectKind KIND = ObjectKind::XmlObject;
    XmlObjectData(gc::Gc<ClassData> cls, avm2::Object proto, gc::Gc<VTableData> vtable, E4XNode node)
        : ScriptObjectData(KIND, cls, proto, vtable), node_(node.data()) {}
    void trace(gc::Tracer& t) const override {
        ScriptObjectData::trace(t);
        t.visit(node_);
    }
    E4XNode node() const { return E4XNode(node_); }
    // Only the constructor replaces the allocator's placeholder.
    void set_node(gc::Mutation& mc, E4XNode node) {
        node_ = node.data();
        mc.write_barrier(this);
    }

private:
    gc::Gc<E4XNodeData> node_;
};

Result<avm2::Object> xml_allocator(Activation& activation, ClassObject class_object);

// The notification kinds handed to a node's notification function.
enum class XmlNotification : uint8_t { AttributeAdded, AttributeChanged, NameSet };

class XmlObject {
public:
    // A new XML object of the VM's XML class around `node` (no copy).
    static avm2::Object make(Activation& activation, E4XNode node);
    // The node of an XML object; none for any other value.
    static std::optional<E4XNode> node_of(const Value& value);
    static E4XNode node_of(avm2::Object xml) { return xml.as<XmlObjectData>()->node(); }

    // The matching children (attributes for an attribute name) as a list
    // targeting this XML under `name`; the name is taken as it is.
    static avm2::Object get_child_list(Activation& activation, avm2::Object self, const Multiname& name);
    // An index name gives the child at that position; any other name as above.
    static avm2::Object child(Activation& activation, avm2::Object self, const Multiname& name);
    // The element children matching `name`.
    static avm2::Object elements(Activation& activation, avm2::Object self, const Multiname& name);
    // `==` with the XML value on the left.
    static Result<bool> abstract_eq(Activation& activation, avm2::Object self, const Value& other);
    // Calls the notification function of this node and of each ancestor.
    static void trigger_notification(Activation& activation, avm2::Object self, XmlNotification kind,
                                     const Value& value, const Value& detail);
    // Simple content: text, CDATA and attributes; an element without element children.
    static bool has_simple_content(E4XNode node);
    // Text, CDATA and attributes.
    static bool is_text_or_attribute(E4XNode node);
};

// The default XML namespace of the running code as a URI.
std::optional<common::AvmString> default_xml_namespace_uri(Activation& activation);
// A value as `insert`/`replace` take it.
E4XInsertValue e4x_insert_value(Activation& activation, const Value& value);

namespace xml_object {
Result<Value> get_property_local(avm2::Object self, const Multiname& name, Activation& activation);
Result<void> set_property_local(avm2::Object self, const Multiname& name, const Value& value,
                                Activation& activation);
Result<bool> delete_property_local(avm2::Object self, const Multiname& name, Activation& activation);
bool has_own_property(avm2::Object self, const Multiname& name);
Result<bool> has_own_property_string(avm2::Object self, common::AvmString name, Activation& activation);
Result<bool> has_property_via_in(avm2::Object self, const Multiname& name, Activation& activation);
Result<Value> call_property_local(avm2::Object self, const Multiname& name, std::span<const Value> args,
                                  Activation& activation);
// The `..` operator.
Result<avm2::Object> xml_descendants(avm2::Object self, const Multiname& name, Activation& activation);
uint32_t get_next_enumerant(uint32_t cursor);
Value get_enumerant_name(uint32_t cursor);
Value get_enumerant_value(avm2::Object self, uint32_t cursor);
}  // namespace xml_object

}  // namespace vindle::avm2
