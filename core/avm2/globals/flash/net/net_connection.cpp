// The natives of flash.net.NetConnection and Responder, over the player's
// connection registry: local and remoting connections, headers, queued calls,
// and the registry's reports back as "netStatus" events and responder calls.

#include <string>
#include <vector>

#include "base/fatal.hpp"
#include "core/avm2/amf.hpp"
#include "core/avm2/avm2.hpp"
#include "core/avm2/error.hpp"
#include "core/avm2/globals/natives.gen.h"
#include "core/avm2/globals/stubs.hpp"
#include "core/avm2/object/event_object.hpp"
#include "core/avm2/object/net_connection_object.hpp"
#include "core/avm2/player_engine.hpp"
#include "core/avm2/property_access.hpp"
#include "core/context.hpp"
#include "lso/value.hpp"

namespace vindle::avm2::globals::flash::net {

namespace {

// A missing argument is undefined, not null. For connect this matters: connect(null) opens a local
// connection, while connect() takes the string path below.
Value net_connection_arg(std::span<const Value> args, size_t i) {
    return i < args.size() ? args[i] : Value::undefined();
}

// A wrong receiver stops the player through fatal instead of raising a script error, so callers
// can use the reference without a check.
NetConnectionObjectData& connection_of(const Value& receiver) {
    auto* c = receiver.is_object() ? receiver.as_object().as<NetConnectionObjectData>() : nullptr;
    if (c == nullptr) fatal("a NetConnection native on an object that is no NetConnection");
    return *c;
}

// Shared by both status reports. The result is empty on every path, so the registry never gets an
// error text from this engine.
std::optional<std::string> dispatch_status(
    UpdateContext& context, gc::Gc<gc::Object> object,
    std::span<const std::pair<std::string_view, std::string_view>> info) {
    if (context.avm2 == nullptr || !object) return std::nullopt;
    Activation activation = player_activation(context, context.avm2->stage_domain);
    Object event = EventObject::net_status_event(activation, info);
    Avm2::dispatch_event(context, event, Object::from_gc_object(object));
    return std::nullopt;
}

// The registry calls back through this class. It keeps no state, so the object passed in alone
// decides who hears the report.
class Avm2NetConnectionHooks final : public NetConnectionScriptHooks {
public:
    std::optional<std::string> on_status_event(UpdateContext& context, gc::Gc<gc::Object> object,
                                               std::string_view code) override {
        // The level is "status" for every code, so listeners have to tell success from failure by
        // the code.
        const std::pair<std::string_view, std::string_view> info[] = {{"code", code}, {"level", "status"}};
        return dispatch_status(context, object, info);
    }
    std::optional<std::string> on_empty_status_event(UpdateContext& context,
                                                     gc::Gc<gc::Object> object) override {
        // All four keys are present, three of them with empty text, so a listener that reads one
        // of them finds a string and not undefined.
        const std::pair<std::string_view, std::string_view> info[] = {
            {"code", ""}, {"description", ""}, {"details", ""}, {"level", "status"}};
        return dispatch_status(context, object, info);
    }
    // Hands a server's answer to the Responder given to call. The choice of function, the
    // conversion of the message and the handling of a throw all happen here.
    std::optional<std::string> send_callback(UpdateContext& context, gc::Gc<gc::Object> responder,
                                             ResponderCallback callback, const lso::Value& message) override {
        if (context.avm2 == nullptr || !responder) return std::nullopt;
        Object self = Object::from_gc_object(responder);
        auto* r = self.as<ResponderObjectData>();
        if (r == nullptr) return std::nullopt;
        // Only Status selects the status function. Any other callback kind goes to the result
        // function.
        Object function = callback == ResponderCallback::Status ? r->status : r->result;
        // A Responder made without a function for this outcome swallows the answer quietly.
        if (!function) return std::nullopt;
        Activation activation = player_activation(context, context.avm2->stage_domain);
        auto value = amf::deserialize_value(activation, message);
        // A message that fails to deserialize still triggers the function, with undefined as its
        // argument, so the script learns that an answer came.
        const Value args[] = {value ? *value : Value::undefined()};
        // The Responder is passed as this. No script is waiting on the stack for this call, so a
        // throw is reported as an uncaught error and not returned to the registry.
        if (auto called = call_value(activation, Value::object(function), Value::object(self), args); !called)
            Avm2::uncaught_error(activation, std::move(called.error()),
                                 "Error running AVM2 NetConnection callback");
        return std::nullopt;
    }
};

// script_object stores a pointer to this object in what it passes to the registry, so it has to
// live as long as the program.
Avm2NetConnectionHooks& hooks() {
    static Avm2NetConnectionHooks h;
    return h;
}

// Expects a receiver already known to be an object, since as_object is used unchecked. The callers
// establish that with connection_of or has_responder.
NetScriptObject script_object(Activation& activation, const Value& receiver) {
    return NetScriptObject{activation.gc().stash(receiver.as_object().gc_object()), &hooks()};
}

// Null and a conversion that throws both give "null", so the error from a script's toString is not
// passed on. Undefined is not caught by the first test and is converted like any other value.
std::string text_or_null(Activation& activation, const Value& v) {
    if (v.is_null()) return "null";
    auto s = v.coerce_to_string(activation);
    return s ? s->to_utf8() : std::string("null");
}

// Holding a handle is not enough: only a connection the registry calls local counts. After
// connecting to a remoting URL the handle is set, yet connected reads false.
bool is_connected(Activation& activation, const NetConnectionObjectData& c) {
    return c.handle && activation.context != nullptr && activation.context->net_connections != nullptr &&
           activation.context->net_connections->is_local(*c.handle);
}

Error not_connected(Activation& activation) {
    return make_error_no_args_runtime(activation, 2126, static_cast<ErrorBuilderFn>(avm2::argument_error));
}

// The answer is built by the caller before the test and discarded if the test fails, so pass only
// values that are cheap and free of side effects.
Result<Value> when_connected(Activation& activation, const Value& receiver, Value answer) {
    if (!is_connected(activation, connection_of(receiver))) return fail(not_connected(activation));
    return answer;
}

Value text(Activation& activation, std::string_view t) {
    return Value::string(common::AvmString::new_utf8(activation.gc(), t));
}

}  // namespace

namespace net_connection {

// Null opens a local connection, a remoting URL a remoting one. In both cases the registry creates
// the handle and writes it back through store.
Result<Value> connect(Activation& activation, Value receiver, std::span<const Value> args) {
    NetConnectionObjectData& c = connection_of(receiver);
    UpdateContext* context = activation.context;
    NetConnections* registry = context != nullptr ? context->net_connections : nullptr;
    // Copied before the registry runs, because store overwrites c.handle and the old connection
    // could then no longer be named.
    const std::optional<NetConnectionHandle> previous = c.handle;
    // The handle is stored before anything is reported, so listeners see the
    // new connection.
    const NetConnections::StoreHandle store = [&c](NetConnectionHandle h) { c.handle = h; };
    const Value command = net_connection_arg(args, 0);
    // Only a real null matches. The string "null" is treated as a command like any other text.
    if (command.is_null()) {
        if (registry != nullptr)
            registry->connect_to_local(*context, script_object(activation, receiver), previous, store);
        return Value::undefined();
    }
    const std::string url = VINDLE_TRY(command.coerce_to_string(activation)).to_utf8();
    // When this test fails, neither the registry nor c.handle is touched, so a connection opened
    // earlier stays in place.
    if (!NetConnections::is_remoting_command(url)) {
        record_stub(activation, "flash.net.NetConnection", "connect with non-null, non-http command");
        return Value::undefined();
    }
    if (registry != nullptr)
        registry->connect_to_remoting(*context, script_object(activation, receiver), url, previous, store);
    return Value::undefined();
}

// Attaches a header to the current handle. Without one the header is dropped without an error and
// is not remembered for a later connect, so scripts have to connect first.
Result<Value> add_header(Activation& activation, Value receiver, std::span<const Value> args) {
    NetConnectionObjectData& c = connection_of(receiver);
    const std::string name = text_or_null(activation, net_connection_arg(args, 0));
    const bool must_understand = net_connection_arg(args, 1).coerce_to_boolean();
    amf::ObjectTable table;
    // Serialized before the handle is looked at, so a value that cannot be serialized raises its
    // error even on an unconnected object.
    lso::ValueRef value = VINDLE_TRY(
        amf::serialize_value(activation, net_connection_arg(args, 2), lso::AMFVersion::AMF0, table));
    if (!c.handle || activation.context == nullptr || activation.context->net_connections == nullptr)
        return Value::undefined();
    activation.context->net_connections->set_header(*c.handle,
                                                    lso::packet::PacketHeader{name, must_understand, value});
    return Value::undefined();
}

// The first argument is the command, the second the responder, and the rest are sent as the call's
// parameters. The answer arrives later through send_callback.
Result<Value> call(Activation& activation, Value receiver, std::span<const Value> args) {
    NetConnectionObjectData& c = connection_of(receiver);
    const std::string command = text_or_null(activation, net_connection_arg(args, 0));
    const Value responder = net_connection_arg(args, 1);
    // Any other second argument, null included, counts as no responder. It raises no error and is
    // not sent as a parameter either.
    const bool has_responder =
        responder.is_object() && responder.as_object().as<ResponderObjectData>() != nullptr;
    // One table serves all parameters because they travel in a single array. LocalConnection's
    // send differs, with a table for each argument.
    amf::ObjectTable table;
    std::vector<lso::ValueRef> values;
    for (size_t i = 2; i < args.size(); ++i)
        values.push_back(VINDLE_TRY(amf::serialize_value(activation, args[i], lso::AMFVersion::AMF0, table)));
    // Tests the handle only, not is_connected, so calls work over a remoting connection although
    // its connected property is false.
    if (!c.handle) return fail(not_connected(activation));
    if (activation.context == nullptr || activation.context->net_connections == nullptr)
        return Value::undefined();
    // The parameters are always wrapped in an array, so a call without any sends an empty array
    // and not a missing body.
    lso::ValueRef message =
        std::make_shared<lso::Value>(lso::Value::make_strict_array(lso::ObjectId{}, values));
    // Stays empty without a responder; script_object is called only for a value already known to
    // be a Responder object.
    std::optional<NetScriptObject> kept;
    if (has_responder) kept = script_object(activation, responder);
    activation.context->net_connections->send(*c.handle, command, std::move(message), std::move(kept));
    return Value::undefined();
}

// Unlike LocalConnection's close, closing twice is harmless: the second call finds no handle and
// does nothing.
Result<Value> close(Activation& activation, Value receiver, std::span<const Value>) {
    NetConnectionObjectData& c = connection_of(receiver);
    std::optional<NetConnectionHandle> h = c.handle;
    // Cleared before the registry is told, so script run during the close already sees connected
    // as false and could connect again without its new handle being wiped afterwards.
    c.handle.reset();
    if (h && activation.context != nullptr && activation.context->net_connections != nullptr)
        activation.context->net_connections->close(*activation.context, *h, true);
    return Value::undefined();
}

// The one query on the connection's state that answers false where the getters using
// when_connected throw.
Result<Value> get_connected(Activation& activation, Value receiver, std::span<const Value>) {
    return Value::boolean(is_connected(activation, connection_of(receiver)));
}

// Needs just a handle, so it also works for remoting connections. With no handle, or no URI known
// to the registry, the answer is null and not an error.
Result<Value> get_uri(Activation& activation, Value receiver, std::span<const Value>) {
    NetConnectionObjectData& c = connection_of(receiver);
    if (!c.handle || activation.context == nullptr || activation.context->net_connections == nullptr)
        return Value::null();
    auto uri = activation.context->net_connections->get_uri(*c.handle);
    return uri ? text(activation, *uri) : Value::null();
}

// This getter and those after it give fixed answers, but only on a local connection. On an
// unconnected or a remoting one they fail with error 2126.
Result<Value> get_connected_proxy_type(Activation& activation, Value receiver, std::span<const Value>) {
    return when_connected(activation, receiver, text(activation, "none"));
}
Result<Value> get_far_id(Activation& activation, Value receiver, std::span<const Value>) {
    return when_connected(activation, receiver, text(activation, ""));
}
Result<Value> get_near_id(Activation& activation, Value receiver, std::span<const Value>) {
    return when_connected(activation, receiver, text(activation, ""));
}
Result<Value> get_far_nonce(Activation& activation, Value receiver, std::span<const Value>) {
    return when_connected(activation, receiver, text(activation, std::string(64, '0')));
}
Result<Value> get_near_nonce(Activation& activation, Value receiver, std::span<const Value>) {
    return when_connected(activation, receiver, text(activation, std::string(64, '0')));
}
Result<Value> get_protocol(Activation& activation, Value receiver, std::span<const Value>) {
    return when_connected(activation, receiver, text(activation, "rtmp"));
}
Result<Value> get_using_tls(Activation& activation, Value receiver, std::span<const Value>) {
    return when_connected(activation, receiver, Value::boolean(false));
}

}  // namespace net_connection

namespace responder {

// Fills in the two functions send_callback picks from. A receiver of the wrong kind is fatal, as
// in connection_of.
Result<Value> init(Activation& activation, Value receiver, std::span<const Value> args) {
    auto* r = receiver.is_object() ? receiver.as_object().as<ResponderObjectData>() : nullptr;
    if (r == nullptr) fatal("Responder.init on an object that is no Responder");
    // Anything that is not an object becomes an empty reference, which send_callback reads as no
    // handler. Whether the object can be called is not tested here, so a wrong one fails only when
    // an answer arrives.
    auto function = [&](size_t i) {
        return net_connection_arg(args, i).is_object() ? net_connection_arg(args, i).as_object() : Object();
    };
    r->result = function(0);
    r->status = function(1);
    // The barrier is given the object just stored, so it can run only when there is one; an empty
    // reference has nothing to pass.
    if (r->result) activation.gc().barrier(r->result.gc_object().get());
    if (r->status) activation.gc().barrier(r->status.gc_object().get());
    return Value::undefined();
}

}  // namespace responder

}  // namespace vindle::avm2::globals::flash::net
