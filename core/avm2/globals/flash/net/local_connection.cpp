// The natives of flash.net.LocalConnection: the name rules and refusals of
// connect and send, and the delivery's AS3 side (the client's method, the
// sender's "status", "asyncError" when the method throws).

#include <string>
#include <vector>

#include "base/log.hpp"
#include "core/avm2/amf.hpp"
#include "core/avm2/avm2.hpp"
#include "core/avm2/error.hpp"
#include "core/avm2/globals/natives.gen.h"
#include "core/avm2/object/class_object.hpp"
#include "core/avm2/object/event_object.hpp"
#include "core/avm2/object/net_connection_object.hpp"
#include "core/avm2/player_engine.hpp"
#include "core/avm2/property_access.hpp"
#include "core/avm2/system_classes.hpp"
#include "core/context.hpp"
#include "core/local_connection/local_connection.hpp"
#include "core/movie/tag_utils.hpp"
#include "wstr/wstr.hpp"

namespace vindle::avm2::globals::flash::net::local_connection {

namespace {

// A missing argument reads as undefined, so connect() with nothing passed takes the same nullish
// path as connect(null).
Value arg(std::span<const Value> args, size_t i) { return i < args.size() ? args[i] : Value::undefined(); }

// Gives null both for a receiver that is no object and for an object of another kind. The natives
// below answer undefined in that case instead of throwing.
LocalConnectionObjectData* connection_of(const Value& receiver) {
    return receiver.is_object() ? receiver.as_object().as<LocalConnectionObjectData>() : nullptr;
}

// Names go to the registry as UTF-16 units, so the lookup in connect for u':' and the stored
// connection_name both work on units, not on UTF-8 bytes.
ConnectionName units_of(common::AvmString s) { return connection_name_of(s.as_wstr()); }

common::AvmString string_of(gc::Mutation& mc, const ConnectionName& units) {
    return common::AvmString::make(mc, wstring_of(units));
}

// The domain is taken from the URL of the root movie, not of the movie whose code is calling, so
// connect, send and the domain getter agree within one player. Without a root movie an empty URL
// is passed on.
std::string root_domain(const UpdateContext& context) {
    common::SwfMovie m = context.root_movie();
    return LocalConnections::get_domain(m ? m->url() : std::string());
}

// The array follows the parameter order of the StatusEvent constructor: type, bubbles, cancelable,
// code, level. The code is null, so a listener can tell the outcome from the level alone.
Value status_event(Activation& activation, std::string_view level) {
    Value args[] = {Value::string(common::AvmString(activation.strings().intern_static("status"))),
                    Value::boolean(false), Value::boolean(false), Value::null(),
                    Value::string(common::AvmString::new_utf8(activation.gc(), level))};
    return Value::object(
        EventObject::from_class_and_args(activation, activation.avm2().classes().status_event, args));
}

// Holds no state of its own: what a call needs arrives through the context and the object passed
// in, which is why one shared instance can serve all connections.
class Avm2LocalConnectionHooks final : public LocalConnectionScriptHooks {
public:
    // Delivers one message to the receiving connection. The values are rebuilt in this engine, the
    // method is looked up on the client, and a script error is turned into an event on the
    // connection, so nothing is returned to the registry.
    void run_method(UpdateContext& context, gc::Gc<gc::Object> listener, const ConnectionName& method,
                    const std::vector<lso::ValueRef>& args) override {
        if (context.avm2 == nullptr || !listener) return;
        Activation activation = player_activation(context, context.avm2->stage_domain);
        Object self = Object::from_gc_object(listener);
        auto* lc = self.as<LocalConnectionObjectData>();
        if (lc == nullptr) return;
        // A connection whose client was never set receives the calls on itself, the same fallback
        // that get_client shows to scripts.
        const Value client = Value::object(lc->client ? lc->client : self);
        std::vector<Value> values;
        for (const lso::ValueRef& a : args) {
            // An absent value or one that fails to deserialize becomes undefined instead of being
            // skipped. Later arguments thus keep their positions: if the second of three fails,
            // the method still gets three arguments.
            auto v = a ? amf::deserialize_value(activation, *a) : Result<Value>(Value::undefined());
            values.push_back(v ? *v : Value::undefined());
        }
        const common::AvmString name = string_of(activation.gc(), method);
        // The lookup uses the public namespaces only, so a method the client declares private or
        // internal is not found under its bare name.
        auto called =
            call_property(activation, client,
                          Multiname::new_qname(activation.avm2().namespaces.public_all(), name), values);
        if (called) return;
        // Only an error that carries a script value can be handed to an AS3 listener. Other
        // failures have no such value, so they are logged and no event is sent.
        if (!called.error().is_avm_error()) {
            logger("vindle_core::avm2")
                ->error("Unhandled error dispatching AVM2 LocalConnection method call to '{}': {}",
                        name.to_utf8(), called.error().debug_string());
            return;
        }
        const std::string text =
            "Error #2095: flash.net.LocalConnection was unable to invoke callback " + name.to_utf8() + ".";
        // These follow the AsyncErrorEvent constructor: type, bubbles, cancelable, text, error.
        // The last one is the very value the script threw, so a listener can inspect it.
        Value event_args[] = {
            Value::string(common::AvmString(activation.strings().intern_static("asyncError"))),
            Value::boolean(false), Value::boolean(false),
            Value::string(common::AvmString::new_utf8(activation.gc(), text)), called.error().script_value()};
        Object event = EventObject::from_class_and_args(
            activation, activation.avm2().classes().async_error_event, event_args);
        // The event goes to the connection even when a separate client object ran the method,
        // since listeners are added on the connection.
        Avm2::dispatch_event(context, event, self);
    }

    // Here the source is the sending connection, not the receiver. The level is put into the event
    // unchanged.
    void send_status(UpdateContext& context, gc::Gc<gc::Object> source, std::string_view level) override {
        if (context.avm2 == nullptr || !source) return;
        Activation activation = player_activation(context, context.avm2->stage_domain);
        Value event = status_event(activation, level);
        Avm2::dispatch_event(context, event.as_object(), Object::from_gc_object(source));
    }
};

// kind_of gives out the address of this object, so it has to outlive the entries that hold it; a
// function-local static lasts until the program ends.
Avm2LocalConnectionHooks& hooks() {
    static Avm2LocalConnectionHooks h;
    return h;
}

// Reads the receiver as an object without a check, so call it only after connection_of has
// returned non-null, as connect and send do.
LocalConnectionKind kind_of(Activation& activation, const Value& receiver) {
    return LocalConnectionKind{LocalConnectionKind::Engine::Avm2,
                               activation.gc().stash(receiver.as_object().gc_object()), &hooks()};
}

Error argument_error_by_id(Activation& activation, uint32_t id) {
    return make_error_no_args_runtime(activation, id, static_cast<ErrorBuilderFn>(avm2::argument_error));
}

}  // namespace

// Needs no connection and ignores the receiver. Without a context there is no movie to ask, and
// the answer is "localhost".
Result<Value> get_domain(Activation& activation, Value, std::span<const Value>) {
    const std::string domain = activation.context != nullptr ? root_domain(*activation.context) : "localhost";
    return Value::string(common::AvmString::new_utf8(activation.gc(), domain));
}

// The name is judged before the receiver and the state. Null gives error 2007, an empty name 2085,
// a colon 2004, and only then does an already connected object give 2082.
Result<Value> connect(Activation& activation, Value receiver, std::span<const Value> args) {
    const Value given = arg(args, 0);
    // This test must come before the conversion, which would turn null into the ordinary text
    // "null" and let it through as a name.
    if (given.is_nullish()) return fail(make_error_2007(activation, "connectionName"));
    const ConnectionName name = units_of(VINDLE_TRY(given.coerce_to_string(activation)));
    if (name.empty()) return fail(make_error_2085(activation, "connectionName"));
    // A colon anywhere is refused, so "a:b" fails here. send has no such test and passes a name
    // with a colon on to the registry.
    if (name.find(u':') != ConnectionName::npos) return fail(make_error_2004(activation, 1));
    LocalConnectionObjectData* lc = connection_of(receiver);
    if (lc == nullptr) return Value::undefined();
    // connection_name doubles as the connected flag: it is set only after a successful connect and
    // cleared by close.
    if (lc->connection_name) return fail(argument_error_by_id(activation, 2082));
    UpdateContext* context = activation.context;
    if (context == nullptr || context->local_connections == nullptr) return Value::undefined();
    ConnectionName full = LocalConnections::listen_name(root_domain(*context), name);
    // A refusal by the registry raises the same 2082 as a second connect on one object. The field
    // is still unset at this point, so the script may try again with another name.
    if (!context->local_connections->connect(full, kind_of(activation, receiver)))
        return fail(argument_error_by_id(activation, 2082));
    // The full listening name is kept, not the one the script gave, because close must hand the
    // registry the same name that was registered.
    lc->connection_name = std::move(full);
    return Value::undefined();
}

// The sender need not be connected: connection_name is never looked at. All argument errors are
// raised before the receiver is examined.
Result<Value> send(Activation& activation, Value receiver, std::span<const Value> args) {
    const Value connection = arg(args, 0), method = arg(args, 1);
    if (connection.is_nullish()) return fail(make_error_2007(activation, "connectionName"));
    if (method.is_nullish()) return fail(make_error_2007(activation, "methodName"));
    // Both conversions run before either emptiness test, so a toString on the method name is still
    // called when the connection name turns out to be empty.
    const common::AvmString connection_text = VINDLE_TRY(connection.coerce_to_string(activation));
    const common::AvmString method_text = VINDLE_TRY(method.coerce_to_string(activation));
    if (connection_text.as_wstr().len() == 0) return fail(make_error_2085(activation, "connectionName"));
    if (method_text.as_wstr().len() == 0) return fail(make_error_2085(activation, "methodName"));
    // The comparison is exact and case-sensitive: "close" is refused with error 2004, while
    // "Close" is sent.
    static constexpr std::string_view RESERVED[] = {
        "send", "connect", "close", "allowDomain", "allowInsecureDomain", "domain"};
    const std::string method_utf8 = method_text.to_utf8();
    for (std::string_view r : RESERVED)
        if (method_utf8 == r) return fail(make_error_2004(activation, 1));
    std::vector<lso::ValueRef> values;
    for (size_t i = 2; i < args.size(); ++i) {
        // Each argument gets its own table, so none can refer back to an object met in an earlier
        // one. That matches run_method, which deserializes the values one by one.
        amf::ObjectTable table;
        // A value that cannot be serialized ends the call here, before the registry has seen any
        // part of the message.
        values.push_back(VINDLE_TRY(amf::serialize_value(activation, args[i], lso::AMFVersion::AMF0, table)));
    }
    if (connection_of(receiver) == nullptr) return Value::undefined();
    UpdateContext* context = activation.context;
    if (context == nullptr || context->local_connections == nullptr) return Value::undefined();
    // The script learns nothing about delivery from the return value. The hooks inside kind_of let
    // the registry report back through send_status.
    context->local_connections->send(root_domain(*context), kind_of(activation, receiver),
                                     units_of(connection_text), units_of(method_text), std::move(values));
    return Value::undefined();
}

// Closing an unconnected object is an error, so a second close in a row fails with 2083.
Result<Value> close(Activation& activation, Value receiver, std::span<const Value>) {
    LocalConnectionObjectData* lc = connection_of(receiver);
    if (lc == nullptr) return Value::undefined();
    if (!lc->connection_name) return fail(argument_error_by_id(activation, 2083));
    ConnectionName name = std::move(*lc->connection_name);
    // Moving the name out leaves the optional engaged with a moved-from string, so without this
    // reset the object would still count as connected.
    lc->connection_name.reset();
    if (activation.context != nullptr && activation.context->local_connections != nullptr)
        activation.context->local_connections->close(name);
    return Value::undefined();
}

Result<Value> get_client(Activation&, Value receiver, std::span<const Value>) {
    LocalConnectionObjectData* lc = connection_of(receiver);
    if (lc == nullptr) return Value::undefined();
    return Value::object(lc->client ? lc->client : receiver.as_object());
}

// Stores the object whose methods run_method will call. It may be changed while connected, because
// the client is read anew for each delivery.
Result<Value> set_client(Activation& activation, Value receiver, std::span<const Value> args) {
    LocalConnectionObjectData* lc = connection_of(receiver);
    if (lc == nullptr) return Value::undefined();
    const Value v = arg(args, 0);
    // Null, undefined and primitives are all refused, so the field cannot be emptied again.
    // Assigning the connection itself brings back the default behaviour.
    if (!v.is_object()) return fail(make_error_2004(activation, 2));
    // The reference is written straight into a plain field, so the collector has to be told of the
    // newly referenced object separately.
    activation.gc().barrier(v.as_object().gc_object().get());
    lc->client = v.as_object();
    return Value::undefined();
}

}  // namespace vindle::avm2::globals::flash::net::local_connection
