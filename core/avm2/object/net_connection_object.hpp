#pragma once
// `NetConnectionObject` (a NetConnection: its key in the player's connection
// registry, absent while unconnected), `ResponderObject` (the result and
// status functions of a remoting call) and `NetStreamObject` (the player's
// stream behind a NetStream), `LocalConnectionObject`.

#include <optional>

#include "core/avm2/object/script_object.hpp"
#include "core/net_connection/net_connection.hpp"

namespace vindle {
class NetStreamData;
}

namespace vindle::avm2 {

class NetConnectionObjectData final : public ScriptObjectData {
public:
    static constexpr ObjectKind KIND = ObjectKind::NetConnectionObject;
    NetConnectionObjectData(gc::Gc<ClassData> cls, avm2::Object proto, gc::Gc<VTableData> vtable)
        : ScriptObjectData(KIND, cls, proto, vtable) {}
    std::optional<NetConnectionHandle> handle;
};

class ResponderObjectData final : public ScriptObjectData {
public:
    static constexpr ObjectKind KIND = ObjectKind::ResponderObject;
    ResponderObjectData(gc::Gc<ClassData> cls, avm2::Object proto, gc::Gc<VTableData> vtable)
        : ScriptObjectData(KIND, cls, proto, vtable) {}
    void trace(gc::Tracer& t) const override;
    avm2::Object result;  // null: none
    avm2::Object status;
};

class NetStreamObjectData final : public ScriptObjectData {
public:
    static constexpr ObjectKind KIND = ObjectKind::NetStreamObject;
    NetStreamObjectData(gc::Gc<ClassData> cls, avm2::Object proto, gc::Gc<VTableData> vtable)
        : ScriptObjectData(KIND, cls, proto, vtable) {}
    void trace(gc::Tracer& t) const override;
    gc::Gc<NetStreamData> stream;  // set by the allocator, never null afterwards
};

// A LocalConnection: the full name it listens under (none while idle) and
// the client its incoming calls go to.
class LocalConnectionObjectData final : public ScriptObjectData {
public:
    static constexpr ObjectKind KIND = ObjectKind::LocalConnectionObject;
    LocalConnectionObjectData(gc::Gc<ClassData> cls, avm2::Object proto, gc::Gc<VTableData> vtable)
        : ScriptObjectData(KIND, cls, proto, vtable) {}
    void trace(gc::Tracer& t) const override;
    std::optional<std::u16string> connection_name;
    avm2::Object client;  // null: the object itself
};

Result<avm2::Object> local_connection_allocator(Activation& activation, ClassObject class_object);
Result<avm2::Object> net_connection_allocator(Activation& activation, ClassObject class_object);
Result<avm2::Object> responder_allocator(Activation& activation, ClassObject class_object);

}  // namespace vindle::avm2
