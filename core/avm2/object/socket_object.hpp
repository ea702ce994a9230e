#pragma once
// A flash.net.Socket instance: its registration in the player's socket
// registry, its connection time-out, the AMF version of its object reads and
// writes, the bytes received and not read yet (read from the front) and the
// bytes written and not flushed yet. Both buffers carry the socket's byte order.

#include <cstdint>
#include <optional>

#include "core/avm2/object/script_object.hpp"
#include "core/backend/navigator.hpp"
#include "core/bytes/byte_array.hpp"

namespace vindle {
class SocketScriptHooks;
}

namespace vindle::avm2 {

class SocketObjectData final : public ScriptObjectData {
public:
    static constexpr ObjectKind KIND = ObjectKind::SocketObject;
    SocketObjectData(gc::Gc<ClassData> cls, avm2::Object proto, gc::Gc<VTableData> vtable);

    std::optional<SocketHandle> handle;
    uint32_t timeout = 0;
    lso::AMFVersion object_encoding = lso::AMFVersion::AMF3;

    // Received bytes from the read position on are unread; reads advance it.
    common::ByteArrayStorage& read_buffer() { return read_; }
    // Written bytes; writes append.
    common::ByteArrayStorage& write_buffer() { return write_; }
    size_t bytes_available() const { return read_.bytes_available(); }
    common::Endian endian() const { return read_.endian(); }
    void set_endian(common::Endian e) {
        read_.set_endian(e);
        write_.set_endian(e);
    }
    // Appends received bytes, dropping the read ones first when they are most
    // of the buffer.
    void receive(std::span<const uint8_t> bytes);
    void clear_buffers();

private:
    common::ByteArrayStorage read_;
    common::ByteArrayStorage write_;
};

// The instance allocator of Socket: no registration, time-out 0 (the AS3
// constructor sets 20000), big-endian, AMF3.
Result<avm2::Object> socket_allocator(Activation& activation, ClassObject class_object);

// The most received bytes a socket keeps unread; past it the socket is closed
// as if by its peer.
inline constexpr size_t SOCKET_MAX_UNREAD = size_t{64} << 20;

// The AS3 engine's side of the socket registry: the "connect", "ioError",
// "socketData" and "close" events of Socket objects.
SocketScriptHooks& avm2_socket_hooks();

}  // namespace vindle::avm2
