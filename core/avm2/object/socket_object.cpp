/*
 * Buffers a socket's traffic and turns the registry's callbacks into AS3 events. Arriving bytes go
 * through `on_data`, which checks the unread limit, appends them with `receive` and then
 * dispatches "socketData", so listeners read from a buffer that is already filled. The hooks
 * object has no state of its own; what belongs to a connection sits in the target's
 * SocketObjectData. Both ways of closing empty the two buffers, but only `on_close` dispatches an
 * event.
 */
#include "core/avm2/object/socket_object.hpp"

#include <algorithm>
#include <array>
#include <string_view>

#include "base/log.hpp"
#include "core/avm2/avm2.hpp"
#include "core/avm2/object/class_object.hpp"
#include "core/avm2/object/event_object.hpp"
#include "core/avm2/player_engine.hpp"
#include "core/avm2/system_classes.hpp"
#include "core/context.hpp"
#include "core/socket/socket.hpp"

namespace vindle::avm2 {

SocketObjectData::SocketObjectData(gc::Gc<ClassData> cls, avm2::Object proto, gc::Gc<VTableData> vtable)
    : ScriptObjectData(KIND, cls, proto, vtable),
      read_(common::ByteArrayStorage::from_vec(common::ByteArrayBytes{}, lso::AMFVersion::AMF3)),
      write_(common::ByteArrayStorage::from_vec(common::ByteArrayBytes{}, lso::AMFVersion::AMF3)) {}

void SocketObjectData::receive(std::span<const uint8_t> bytes) {
    // Read bytes go before new ones come in: all of them by a truncation that
    // keeps the buffer's memory, or the read front once it is most of the buffer.
    const size_t len = read_.len();
    // A position past the end is capped, so it counts as everything read and the subspan below
    // stays in range.
    const size_t read = std::min(read_.position(), len);
    if (read == len) {
        if (len > 0 && !read_.set_length(0)) fatal("truncating a socket's read buffer failed");
        read_.set_position(0);
    } else if (read > 0 && read >= len / 2) {
        // With 100 bytes held and 60 read, the 40 unread ones move to the front. With 30 read, 30
        // is less than 50 and nothing moves, so a copy costs at most one byte more than was
        // already read.
        auto rest = read_.bytes().subspan(read);
        read_.replace_bytes(common::ByteArrayBytes(rest.begin(), rest.end()));
        read_.set_position(0);
    }
    // The position is put back after the append, so reading goes on at the first unread byte
    // wherever `write_at` leaves it.
    const size_t at = read_.position();
    if (!read_.write_at(bytes, read_.len())) fatal("a socket's read buffer could not grow");
    read_.set_position(at);
}

// Unread received bytes and written bytes not yet flushed are both lost here.
void SocketObjectData::clear_buffers() {
    read_.clear();
    write_.clear();
}

Result<avm2::Object> socket_allocator(Activation& activation, ClassObject class_object) {
    auto parts = script_object::instance_parts(class_object);
    return avm2::Object(activation.gc().alloc<SocketObjectData>(parts.cls, parts.proto, parts.vtable));
}

namespace {

// Null when the target is no Socket; each hook tests for that before it touches the buffers.
SocketObjectData* socket_of(gc::Gc<gc::Object> target) {
    return Object::from_gc_object(target).as<SocketObjectData>();
}

Value text(Activation& activation, std::string_view s) {
    return Value::string(common::AvmString::new_utf8(activation.gc(), s));
}

void dispatch(UpdateContext& context, gc::Gc<gc::Object> target, ClassObject cls,
              std::span<const Value> args) {
    Activation activation = player_activation(context, context.avm2->stage_domain);
    Object event = EventObject::from_class_and_args(activation, cls, args);
    Avm2::dispatch_event(context, event, Object::from_gc_object(target));
}

class Avm2SocketHooks final : public SocketScriptHooks {
public:
    void on_connect(UpdateContext& context, gc::Gc<gc::Object> target, bool connected) override {
        if (context.avm2 == nullptr || socket_of(target) == nullptr) return;
        Activation activation = player_activation(context, context.avm2->stage_domain);
        if (connected) {
            // The two booleans are the event's bubbles and cancelable flags, here and in the other
            // argument lists.
            const std::array<Value, 3> args = {text(activation, "connect"), Value::boolean(false),
                                               Value::boolean(false)};
            dispatch(context, target, context.avm2->classes().event, args);
        } else {
            const std::array<Value, 5> args = {
                text(activation, "ioError"), Value::boolean(false), Value::boolean(false),
                text(activation, "Error #2031: Socket Error."), Value::integer(2031)};
            dispatch(context, target, context.avm2->classes().io_error_event, args);
        }
    }

    bool on_data(UpdateContext& context, gc::Gc<gc::Object> target, std::vector<uint8_t> bytes) override {
        SocketObjectData* socket = socket_of(target);
        if (context.avm2 == nullptr || socket == nullptr) return true;
        // The check counts the new bytes and comes before they are stored: a sum of exactly
        // 67108864 still passes, one byte more drops the whole chunk and dispatches no event.
        if (socket->bytes_available() + bytes.size() > SOCKET_MAX_UNREAD) {
            logger("vindle_core::avm2")
                ->warn("Socket: more than {} bytes arrived unread; the connection is closed",
                       SOCKET_MAX_UNREAD);
            return false;
        }
        socket->receive(bytes);
        Activation activation = player_activation(context, context.avm2->stage_domain);
        // The loaded count is the size of this chunk, not all that is unread; the total is given
        // as 0.
        const std::array<Value, 5> args = {
            text(activation, "socketData"), Value::boolean(false), Value::boolean(false),
            Value::number(static_cast<double>(bytes.size())), Value::number(0)};
        dispatch(context, target, context.avm2->classes().progress_event, args);
        return true;
    }

    void on_close(UpdateContext& context, gc::Gc<gc::Object> target) override {
        SocketObjectData* socket = socket_of(target);
        if (context.avm2 == nullptr || socket == nullptr) return;
        // Cleared before the dispatch, so a "close" listener finds no bytes left to read.
        socket->clear_buffers();
        Activation activation = player_activation(context, context.avm2->stage_domain);
        const std::array<Value, 3> args = {text(activation, "close"), Value::boolean(false),
                                           Value::boolean(false)};
        dispatch(context, target, context.avm2->classes().event, args);
    }

    // No script runs on this path, so unlike the other hooks it needs no AS3 engine.
    void close_internal(UpdateContext&, gc::Gc<gc::Object> target) override {
        if (SocketObjectData* socket = socket_of(target)) socket->clear_buffers();
    }
};

}  // namespace

SocketScriptHooks& avm2_socket_hooks() {
    static Avm2SocketHooks hooks;
    return hooks;
}

}  // namespace vindle::avm2
