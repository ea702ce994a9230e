#pragma once
// `XmlListObject`: an XMLList value, an ordered list of E4X nodes. Each item is
// a raw node or the XML object made for it the first time one was needed (then
// kept, so later reads give the same object). A list remembers the object and
// the name it was read from, so that a write through a list that matched
// nothing can create the missing node.

#include <optional>
#include <span>
#include <vector>

#include "core/avm2/e4x/node.hpp"
#include "core/avm2/multiname.hpp"
#include "core/avm2/object/script_object.hpp"

namespace vindle::avm2 {

// One item: the node, and its XML object once made.
struct E4XOrXml {
    E4XNode node;
    avm2::Object xml;
    void trace(gc::Tracer& t) const {
        t.visit(node.data());
        xml.trace(t);
    }
};

class XmlListObjectData final : public ScriptObjectData {
public:
    static constexpr ObjectKind KIND = ObjectKind::XmlListObject;
    using ScriptObjectData::ScriptObjectData;
    void trace(gc::Tracer& t) const override {
        ScriptObjectData::trace(t);
        for (const auto& c : children_) c.trace(t);
        target_object_.trace(t);
        if (target_property_) target_property_->trace(t);
    }
    const std::vector<E4XOrXml>& children() const { return children_; }
    // Write access; the caller runs `mc.write_barrier(this)` after storing handles.
    std::vector<E4XOrXml>& children_mut() { return children_; }
    size_t length() const { return children_.size(); }
    avm2::Object target_object() const { return target_object_; }
    const std::optional<Multiname>& target_property() const { return target_property_; }
    bool target_stale() const { return target_stale_; }
    void set_target(gc::Mutation& mc, avm2::Object object, std::optional<Multiname> property) {
        target_object_ = object;
        target_property_ = std::move(property);
        mc.write_barrier(this);
    }
    void set_target_stale(bool stale) { target_stale_ = stale; }

private:
    std::vector<E4XOrXml> children_;
    avm2::Object target_object_;  // an XML value or an XMLList, or null
    std::optional<Multiname> target_property_;
    bool target_stale_ = false;
};

Result<avm2::Object> xml_list_allocator(Activation& activation, ClassObject class_object);

class XmlListObject {
public:
    static avm2::Object make(Activation& activation, std::vector<E4XOrXml> items,
                             avm2::Object target_object = avm2::Object(),
                             std::optional<Multiname> target_property = std::nullopt);
    static avm2::Object from_nodes(Activation& activation, const E4XNodeList& nodes,
                                   avm2::Object target_object = avm2::Object(),
                                   std::optional<Multiname> target_property = std::nullopt);
    static XmlListObjectData& data(avm2::Object list) { return *list.as<XmlListObjectData>(); }
    // E4X [[Append]]: an XML value adds itself, a list its items and its targets.
    static void append(Activation& activation, avm2::Object list, const Value& value);
    // The XML object of item `index` (made and kept on first use), none past the end.
    static std::optional<avm2::Object> xml_object_child(Activation& activation, avm2::Object list,
                                                        size_t index);
    static void reevaluate_target_object(Activation& activation, avm2::Object list);
    // E4X [[ResolveValue]]: an XML value or XMLList, or none.
    static Result<std::optional<avm2::Object>> resolve_value(Activation& activation, avm2::Object list);
    static avm2::Object deep_copy(Activation& activation, avm2::Object list);
    // The items' markup joined by line feeds.
    static common::AvmString as_xml_string(Activation& activation, avm2::Object list);
    // The list's string value (simple content: the texts, else the markup).
    static common::AvmString to_string(Activation& activation, avm2::Object list);
    static bool has_simple_content(avm2::Object list);
    static Result<bool> equals(Activation& activation, avm2::Object list, const Value& other);
};

// The length of an XML value (its children, none for a non-element) or of a list.
std::optional<size_t> xml_or_list_length(avm2::Object object);

namespace xml_list_object {
Result<Value> get_property_local(avm2::Object self, const Multiname& name, Activation& activation);
Result<void> set_property_local(avm2::Object self, const Multiname& name, const Value& value,
                                Activation& activation);
Result<bool> delete_property_local(avm2::Object self, const Multiname& name, Activation& activation);
bool has_own_property(avm2::Object self, const Multiname& name);
Result<bool> has_own_property_string(avm2::Object self, common::AvmString name, Activation& activation);
Result<Value> call_property_local(avm2::Object self, const Multiname& name, std::span<const Value> args,
                                  Activation& activation);
Result<avm2::Object> xml_descendants(avm2::Object self, const Multiname& name, Activation& activation);
uint32_t get_next_enumerant(avm2::Object self, uint32_t cursor);
Value get_enumerant_name(avm2::Object self, uint32_t cursor);
Value get_enumerant_value(avm2::Object self, uint32_t cursor, Activation& activation);
}  // namespace xml_list_object

}  // namespace vindle::avm2
