#pragma once
// A Namespace object: the script face of one `Namespace` with its prefix.

#include <optional>

#include "core/avm2/namespace.hpp"
#include "core/avm2/object/script_object.hpp"

namespace vindle::avm2 {

class NamespaceObjectData final : public ScriptObjectData {
public:
    static constexpr ObjectKind KIND = ObjectKind::NamespaceObject;
    // Without a class (made before the class library has its Namespace class).
    explicit NamespaceObjectData(Namespace ns) : ScriptObjectData(KIND, {}, avm2::Object(), {}), ns_(ns) {}
    NamespaceObjectData(gc::Gc<ClassData> cls, avm2::Object proto, gc::Gc<VTableData> vtable, Namespace ns,
                        common::AvmString prefix)
        : ScriptObjectData(KIND, cls, proto, vtable), ns_(ns), prefix_(prefix) {}
    void trace(gc::Tracer& t) const override {
        ScriptObjectData::trace(t);
        ns_.trace(t);
        t.visit(prefix_.repr());
    }
    Namespace ns() const { return ns_; }
    // Null when the namespace has no prefix.
    common::AvmString prefix() const { return prefix_; }

private:
    Namespace ns_;
    common::AvmString prefix_;
};

class NamespaceObject {
public:
    // A Namespace of the class Namespace holding `ns`; its prefix is the empty
    // string for the any-namespace and an empty URI, absent otherwise.
    static avm2::Object from_namespace(Activation& activation, Namespace ns);
    // Exactly the given namespace and prefix (null: absent).
    static avm2::Object from_ns_and_prefix(Activation& activation, Namespace ns, common::AvmString prefix);
};

namespace namespace_object {
// Cursors 1 "uri" and 2 "prefix".
uint32_t get_next_enumerant(uint32_t cursor);
Value get_enumerant_name(avm2::Object self, uint32_t cursor, Activation& activation);
Value get_enumerant_value(avm2::Object self, uint32_t cursor);
bool property_is_enumerable(common::AvmString name);
}  // namespace namespace_object

}  // namespace vindle::avm2
