// The natives of flash.net.NetStream: the script object around the player's
// stream, which fetches, decodes and times the video and reports its status
// as "netStatus" events; script data reaches the client's methods.

#include <cmath>
#include <string>

#include "base/log.hpp"
#include "core/avm2/avm2.hpp"
#include "core/avm2/error.hpp"
#include "core/avm2/flv.hpp"
#include "core/avm2/globals/natives.gen.h"
#include "core/avm2/object/class_object.hpp"
#include "core/avm2/object/event_object.hpp"
#include "core/avm2/object/net_connection_object.hpp"
#include "core/avm2/player_engine.hpp"
#include "core/avm2/property_access.hpp"
#include "core/context.hpp"
#include "core/streams/net_stream.hpp"

namespace vindle::avm2::globals::flash::net::net_stream {

namespace {

Value arg(std::span<const Value> args, size_t i) { return i < args.size() ? args[i] : Value::undefined(); }

// Gives an empty stream when the receiver is not a NetStream. Every native has to test for that
// before using the result, and most then answer undefined.
NetStream stream_of(const Value& receiver) {
    auto* s = receiver.is_object() ? receiver.as_object().as<NetStreamObjectData>() : nullptr;
    return s != nullptr ? NetStream(s->stream) : NetStream();
}

// Sizes that fit a signed 32-bit int stay an int, larger ones become a Number. 2147483647 is
// returned as an int, while 2147483648 would turn negative in the cast and so becomes a double.
Value size_value(uint64_t n) {
    return n < 0x80000000u ? Value::integer(static_cast<int32_t>(n)) : Value::number(static_cast<double>(n));
}

// Carries the player's stream reports into AS3. Events go to the script object, script data to the
// client, and the two may be different objects.
class Avm2NetStreamHooks final : public NetStreamScriptHooks {
public:
    // Called by the player with no script running, so it sets up its own activation. The pairs
    // become the info object's properties unchanged.
    void trigger_status_event(UpdateContext& context, NetStream stream, StatusPairs pairs) override {
        if (context.avm2 == nullptr || !stream->script_object.get()) return;
        Activation activation = player_activation(context, context.avm2->stage_domain);
        Object event = EventObject::net_status_event(activation, pairs);
        Avm2::dispatch_event(context, event, Object::from_gc_object(stream->script_object.get()));
    }

    // Calls the client method that has the same name as the data tag, for example onMetaData, with
    // the decoded value as its one argument.
    void handle_script_data(UpdateContext& context, NetStream stream, std::span<const uint8_t> name,
                            const flv::Value& value) override {
        if (context.avm2 == nullptr || !stream->client.get()) return;
        Activation activation = player_activation(context, context.avm2->stage_domain);
        // The name comes from the media data as raw bytes, so it is turned into a script string
        // here before it can be looked up.
        const common::AvmString method = common::AvmString::new_utf8_bytes(activation.gc(), name);
        const Value args[] = {FlvValueAvm2Ext::to_avm2_value(value, activation)};
        const Value client = Value::object(Object::from_gc_object(stream->client.get()));
        auto called =
            call_property(activation, client,
                          Multiname::new_qname(activation.avm2().namespaces.public_all(), method), args);
        // A failed call is only logged. No event is sent, unlike LocalConnection with its
        // "asyncError", so the script does not notice and the stream's caller is not interrupted.
        if (!called)
            logger("vindle_core::avm2")
                ->error("Got error when dispatching AVM2 {} script data handler from NetStream: {}",
                        method.to_utf8(), called.error().debug_string());
    }
};

// The allocator gives each stream the address of this object, so it must not be destroyed while
// any stream lives.
Avm2NetStreamHooks& hooks() {
    static Avm2NetStreamHooks h;
    return h;
}

}  // namespace

// Builds the script object and the player's stream as a pair. The order is forced: the stream
// needs the object's pointer for its events, and the object can hold the stream only once that
// exists.
Result<Object> netstream_allocator(Activation& activation, ClassObject class_object) {
    auto parts = script_object::instance_parts(class_object);
    gc::Mutation& mc = activation.gc();
    auto data = mc.alloc<NetStreamObjectData>(parts.cls, parts.proto, parts.vtable);
    Object object(data);
    NetStream stream = NetStream::create(mc, object.gc_object(), ScriptObjectKind::Avm2, &hooks());
    // A new stream is its own client, so data handlers defined on a NetStream subclass work before
    // client is ever assigned.
    stream->client.set(mc, object.gc_object());
    data->stream = stream.gc();
    return object;
}

// Both play() and play(null) pass on an empty name. An explicit undefined is not null, so it is
// converted to text and passed on as a name.
Result<Value> play(Activation& activation, Value receiver, std::span<const Value> args) {
    NetStream s = stream_of(receiver);
    if (!s || activation.context == nullptr) return Value::undefined();
    std::optional<std::string> name;
    if (!args.empty() && !args[0].is_null())
        name = VINDLE_TRY(args[0].coerce_to_string(activation)).to_utf8();
    s.play(*activation.context, std::move(name));
    return Value::undefined();
}

// This and the two natives after it do nothing, without an error, when the receiver has no stream
// or there is no context.
Result<Value> pause(Activation& activation, Value receiver, std::span<const Value>) {
    NetStream s = stream_of(receiver);
    if (s && activation.context != nullptr) s.pause(*activation.context, true);
    return Value::undefined();
}

Result<Value> resume(Activation& activation, Value receiver, std::span<const Value>) {
    NetStream s = stream_of(receiver);
    if (s && activation.context != nullptr) s.resume(*activation.context);
    return Value::undefined();
}

Result<Value> toggle_pause(Activation& activation, Value receiver, std::span<const Value>) {
    NetStream s = stream_of(receiver);
    if (s && activation.context != nullptr) s.toggle_paused(*activation.context);
    return Value::undefined();
}

// The offset is passed on exactly as the script gave it. With no argument, undefined converts to
// NaN, and handling that is left to the stream.
Result<Value> seek(Activation& activation, Value receiver, std::span<const Value> args) {
    NetStream s = stream_of(receiver);
    if (!s || activation.context == nullptr) return Value::undefined();
    // The conversion may run a script's valueOf, and a throw there leaves the stream where it was.
    const double offset = VINDLE_TRY(arg(args, 0).coerce_to_number(activation));
    s.seek(*activation.context, offset, true);
    return Value::undefined();
}

// May change from int to Number as the download grows, since size_value chooses the kind anew on
// each read.
Result<Value> get_bytes_loaded(Activation&, Value receiver, std::span<const Value>) {
    NetStream s = stream_of(receiver);
    return s ? size_value(s.bytes_loaded()) : Value::undefined();
}

Result<Value> get_bytes_total(Activation&, Value receiver, std::span<const Value>) {
    NetStream s = stream_of(receiver);
    return s ? size_value(s.bytes_total()) : Value::undefined();
}

Result<Value> get_time(Activation&, Value receiver, std::span<const Value>) {
    NetStream s = stream_of(receiver);
    return s ? Value::number(s.time()) : Value::undefined();
}

// Needs no fallback to the stream object, because the allocator has already stored it as the first
// client.
Result<Value> get_client(Activation&, Value receiver, std::span<const Value>) {
    NetStream s = stream_of(receiver);
    if (!s || !s->client.get()) return Value::undefined();
    return Value::object(Object::from_gc_object(s->client.get()));
}

Result<Value> set_client(Activation& activation, Value receiver, std::span<const Value> args) {
    NetStream s = stream_of(receiver);
    if (!s) return Value::undefined();
    const Value v = arg(args, 0);
    // Null is refused with error 2004, so a script cannot switch the handlers off that way, but it
    // can assign an object without the methods.
    if (!v.is_object()) return fail(make_error_2004(activation, 2));
    // The setter takes the mutation context itself, so no separate barrier call is made here as
    // there is in LocalConnection's set_client.
    s->client.set(activation.gc(), v.as_object().gc_object());
    return Value::undefined();
}

}  // namespace vindle::avm2::globals::flash::net::net_stream
