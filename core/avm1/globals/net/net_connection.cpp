// The AVM1 NetConnection class: local connections (connect with null) and AMF
// remoting connections (an http or https URL) whose calls the player's
// NetConnections posts once per tick, and the engine's side of that registry:
// status reports and replies as onStatus and onResult calls.
#include "core/net_connection/net_connection.hpp"
#include "base/expected.hpp"
#include "base/log.hpp"
#include "core/avm1/activation.hpp"
#include "core/avm1/amf.hpp"
#include "core/avm1/function.hpp"
#include "core/avm1/globals/globals.hpp"
#include "core/avm1/object.hpp"
#include "core/avm1/runtime.hpp"
#include "core/context.hpp"
#include "core/display_object/stage.hpp"

namespace vindle::avm1 {

namespace {

// Script methods drive the context's NetConnections registry, and a shared hooks object turns the
// registry's reports into script calls. The native state of an object holds just a handle into the
// registry: connect lets the registry store it through a callback, close clears it, and the
// remaining methods do nothing or return undefined without it. Outgoing arguments and headers are
// serialized to lso values, and a reply is deserialized before it reaches the responder. The hooks
// hand script errors back as text; an empty optional means either success or a callback skipped
// for want of a root movie.
std::shared_ptr<spdlog::logger> net_connection_log() {
    static auto l = logger("vindle_core::avm1::net_connection");
    return l;
}

// Native state of one script object. An empty `handle` means no connection; the connection itself
// lives in the registry and is reached by passing the handle back.
class NetConnectionData final : public gc::Object {
public:
    void trace(gc::Tracer&) const override {}
    std::optional<NetConnectionHandle> handle;
};

// Null unless the object carries state tagged as a NetConnection, so methods borrowed by another
// object must test the result before using it.
gc::Gc<NetConnectionData> net_connection_data_of(Object o) {
    if (!o) return nullptr;
    const NativeObject& n = obj::native(o);
    if (n.kind != NativeKind::NetConnection || !n.state) return nullptr;
    return gc::static_gc_cast<NetConnectionData>(n.state);
}

// A missing argument reads as undefined, which lets connect() take the same path as connect(null).
Value net_connection_arg(std::span<const Value> args, size_t i) {
    return i < args.size() ? args[i] : Value();
}

// `what` names the dropped event in the warning. The hooks treat false as nothing to report, not
// as an error.
bool has_root(UpdateContext& context, std::string_view what) {
    if (context.avm1 != nullptr && context.stage && context.stage->root_clip()) return true;
    net_connection_log()->warn("Ignored NetConnection {} as there's no root movie", what);
    return false;
}

Activation activation_for(UpdateContext& context, std::string name) {
    ActivationId id;
    id.name = std::move(name);
    return Activation::from_stub(context, std::move(id));
}

class Avm1NetConnectionHooks final : public NetConnectionScriptHooks {
public:
    std::optional<std::string> on_status_event(UpdateContext& context, gc::Gc<gc::Object> object,
                                               std::string_view code) override {
        if (!has_root(context, "callback")) return std::nullopt;
        Activation a = activation_for(context, "[NetConnection connect]");
        GlobalEnv& env = a.avm1().global_env(a.swf_version);
        Object info;
        // The constructor runs only if the environment's Object slot holds a function. An error
        // from it ends the report, whereas a missing class or a result that is no object falls
        // through to an object without a prototype.
        if (Object cls(env.object_class.get()); cls && fn::as_function(cls)) {
            auto made = fn::construct(a, cls, {});
            if (!made) return to_string(made.error());
            info = made->object_or_null();
        }
        if (!info) info = obj::new_without_proto(a.gc());
        if (auto r = obj::set(a, info, a.str("code"), Value(a.str(code))); !r) return to_string(r.error());
        // Fixed to "status" whatever the code is, so a handler has to tell outcomes apart by
        // `code`. If either property cannot be set, onStatus is not called.
        if (auto r = obj::set(a, info, a.str("level"), Value(a.str("status"))); !r)
            return to_string(r.error());
        const Value args[] = {Value(info)};
        if (auto r = fn::call_method(a, Object(gc::static_gc_cast<ObjectData>(object)), a.str("onStatus"),
                                     args, CallReason::Call);
            !r)
            return to_string(r.error());
        return std::nullopt;
    }

    // Calls onStatus with no arguments, so a handler that reads its info parameter finds undefined
    // there.
    std::optional<std::string> on_empty_status_event(UpdateContext& context,
                                                     gc::Gc<gc::Object> object) override {
        if (!has_root(context, "callback")) return std::nullopt;
        Activation a = activation_for(context, "[NetConnection connect]");
        if (auto r = fn::call_method(a, Object(gc::static_gc_cast<ObjectData>(object)), a.str("onStatus"), {},
                                     CallReason::Call);
            !r)
            return to_string(r.error());
        return std::nullopt;
    }

    std::optional<std::string> send_callback(UpdateContext& context, gc::Gc<gc::Object> responder,
                                             ResponderCallback callback, const lso::Value& message) override {
        if (!has_root(context, "response")) return std::nullopt;
        Activation a = activation_for(context, "[NetConnection response]");
        static const std::vector<lso::ValueRef> no_table;
        // The map is new for each reply, so references inside a message cannot resolve to objects
        // of an earlier one.
        amf::ReferenceMap refs;
        const Value args[] = {amf::deserialize_value(a, message, no_table, refs)};
        // Any callback other than Status is delivered as onResult. The method is looked up by name
        // when the reply arrives, so script may still assign it after making the call.
        const char* method = callback == ResponderCallback::Status ? "onStatus" : "onResult";
        if (auto r = fn::call_method(a, Object(gc::static_gc_cast<ObjectData>(responder)), a.str(method),
                                     args, CallReason::Call);
            !r)
            return to_string(r.error());
        return std::nullopt;
    }
};

// One static instance, so the raw pointer held in a NetScriptObject stays usable however long the
// registry keeps it.
Avm1NetConnectionHooks& net_connection_hooks() {
    static Avm1NetConnectionHooks h;
    return h;
}

// Used for the connection object and for responders alike. The hooks later cast either one back to
// ObjectData unchecked, so `o` must be an AVM1 object.
NetScriptObject script_object(Activation& a, Object o) {
    return NetScriptObject{a.gc().stash(gc::Gc<gc::Object>(o.gc())), &net_connection_hooks()};
}

// The new state has no handle, so until a connect succeeds call sends nothing, isConnected is
// false and uri is undefined.
Result<Value> net_connection_construct(Activation& a, Object self, std::span<const Value>) {
    NativeObject n = NativeObject::of(NativeKind::NetConnection);
    n.state = gc::Gc<gc::Object>(a.gc().alloc<NetConnectionData>());
    obj::set_native(a.gc(), self, n);
    return Value(self);
}

Result<Value> net_connection_connect(Activation& a, Object self, std::span<const Value> args) {
    NetConnections* registry = a.context.net_connections;
    auto data = net_connection_data_of(self);
    // The old handle is read but not cleared here. The registry receives it along with the request
    // and replaces it through `store`.
    const std::optional<NetConnectionHandle> previous = data ? data->handle : std::nullopt;
    // Captures the local `data` by reference, so the registry has to invoke this before its
    // connect function returns and must not keep it for later. On an object without native state
    // the handle is dropped.
    const NetConnections::StoreHandle store = [&](NetConnectionHandle h) {
        if (data) data->handle = h;
    };
    const Value target = net_connection_arg(args, 0);
    // Null, undefined and a missing argument all ask for a local connection, with no string
    // conversion.
    if (target.is_nullish()) {
        if (registry != nullptr)
            registry->connect_to_local(a.context, script_object(a, self), previous, store);
        return Value();
    }
    // Conversion can run script and fail; the error then leaves connect before the registry has
    // been touched, so an existing connection is kept.
    auto text = VINDLE_TRY(target.coerce_to_string(a));
    std::string url = text.to_utf8();
    if (!NetConnections::is_remoting_command(url)) {
        a.context.encounter_stub(
            Stub::avm1_method("NetConnection", "connect", std::string("with non-null, non-http command")));
        return Value();
    }
    if (registry != nullptr)
        registry->connect_to_remoting(a.context, script_object(a, self), std::move(url), previous, store);
    return Value();
}

Result<Value> net_connection_close(Activation& a, Object self, std::span<const Value>) {
    auto data = net_connection_data_of(self);
    if (!data) return Value();
    std::optional<NetConnectionHandle> h = data->handle;
    // Cleared before the registry is called. Should that call reach script, isConnected is already
    // false there, and a connect made at that point keeps its new handle; a reset afterwards would
    // wipe it.
    data->handle.reset();
    if (h && a.context.net_connections != nullptr) a.context.net_connections->close(a.context, *h, true);
    return Value();
}

// The arguments are the command, the responder and then the values to send: call("svc.op", r, 1,
// "x") sends an array of the two values 1 and "x".
Result<Value> call(Activation& a, Object self, std::span<const Value> args) {
    auto data = net_connection_data_of(self);
    if (!data) return Value();
    auto command = VINDLE_TRY(net_connection_arg(args, 0).coerce_to_string(a));
    std::vector<lso::ValueRef> values;
    for (size_t i = 2; i < args.size(); ++i)
        values.push_back(std::make_shared<lso::Value>(amf::serialize(a, args[i])));
    // Tested only after the command has been converted and the values serialized, so a toString
    // that throws does so on an unconnected object too.
    if (!data->handle || a.context.net_connections == nullptr) return Value();
    // Stays empty when the second argument is missing or gives no object, and the message then
    // goes out with no one to receive the reply.
    std::optional<NetScriptObject> responder;
    if (args.size() >= 2) {
        auto r = VINDLE_TRY(args[1].coerce_to_object_or_bare(a));
        if (r) responder = script_object(a, r);
    }
    // The values always travel inside one strict array, which is empty when the call has no
    // arguments after the responder.
    lso::ValueRef message =
        std::make_shared<lso::Value>(lso::Value::make_strict_array(lso::ObjectId{}, values));
    a.context.net_connections->send(*data->handle, command.to_utf8(), std::move(message),
                                    std::move(responder));
    return Value();
}

// The arguments are the name, the must-understand flag, false when missing, and the value,
// undefined when missing.
Result<Value> add_header(Activation& a, Object self, std::span<const Value> args) {
    auto data = net_connection_data_of(self);
    if (!data) return Value();
    auto name = VINDLE_TRY(net_connection_arg(args, 0).coerce_to_string(a));
    const bool must_understand = args.size() > 1 ? args[1].as_bool(a.swf_version) : false;
    lso::ValueRef value = std::make_shared<lso::Value>(amf::serialize(a, net_connection_arg(args, 2)));
    // A header is stored with the connection behind the handle. On an unconnected object it is
    // dropped and not remembered, so script has to connect before adding headers.
    if (data->handle && a.context.net_connections != nullptr)
        a.context.net_connections->set_header(
            *data->handle, lso::packet::PacketHeader{name.to_utf8(), must_understand, value});
    return Value();
}

// True only for a local connection: an object connected to an http URL has a handle and still
// reports false.
Result<Value> get_is_connected(Activation& a, Object self, std::span<const Value>) {
    auto data = net_connection_data_of(self);
    if (!data) return Value();
    return Value::boolean(data->handle && a.context.net_connections != nullptr &&
                          a.context.net_connections->is_local(*data->handle));
}

// Undefined when there is no connection, no registry, or when the registry has no URI for the
// handle.
Result<Value> get_uri(Activation& a, Object self, std::span<const Value>) {
    auto data = net_connection_data_of(self);
    if (!data || !data->handle || a.context.net_connections == nullptr) return Value();
    auto uri = a.context.net_connections->get_uri(*data->handle);
    if (!uri) return Value();
    return Value(AvmString::new_utf8(a.gc(), *uri));
}

// Only local connections have a protocol here; a remoting connection gives undefined, just like an
// unconnected object.
Result<Value> get_protocol(Activation& a, Object self, std::span<const Value>) {
    auto data = net_connection_data_of(self);
    if (!data || !data->handle || a.context.net_connections == nullptr ||
        !a.context.net_connections->is_local(*data->handle))
        return Value();
    return Value(a.str("rtmp"));
}

Result<Value> net_connection_call_as_function(Activation&, Object, std::span<const Value>) { return Value(); }

}  // namespace

namespace net_connection {

std::span<const Declaration> proto_declarations() {
    constexpr uint16_t HIDDEN = Attribute::DONT_ENUM | Attribute::DONT_DELETE;
    // The getters have no setter and carry no attributes, so they show up in enumeration while the
    // methods stay hidden. The table is static because the returned span merely points into it.
    static const Declaration table[] = {
        Declaration::function_getter("protocol", get_protocol, nullptr, 0),
        Declaration::method("connect", net_connection_connect, HIDDEN),
        Declaration::method("close", net_connection_close, HIDDEN),
        Declaration::method("call", call, HIDDEN),
        Declaration::method("addHeader", add_header, HIDDEN),
        Declaration::function_getter("isConnected", get_is_connected, nullptr, 0),
        Declaration::function_getter("uri", get_uri, nullptr, 0),
    };
    return table;
}

// Only `new` installs native state; calling the class as a plain function returns undefined and
// creates nothing to connect with.
gc::Gc<FunctionObject> payload(gc::Mutation& mc) {
    return mc.alloc<FunctionObject>(Executable::of_native(net_connection_call_as_function),
                                    net_connection_construct);
}

}  // namespace net_connection

}  // namespace vindle::avm1
