// The AVM1 LocalConnection class, and the engine's side of the player's
// LocalConnections: calls delivered to listening objects and the outcome of a
// send reported to the sender's onStatus.
#include "core/local_connection/local_connection.hpp"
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

// Script methods check their arguments and hand the work to the context's LocalConnections
// registry, and a shared hooks object carries the registry's calls back into script. The native
// state installed by the constructor holds the name an object listens under: connect sets it once
// the registry has accepted the name, and close clears it. kind_of pairs a stashed reference to
// the script object with the hooks, and the registry receives that pair on both connect and send.
// Arguments leave as serialized lso values, and run_method turns such values back into AVM1 values
// inside a fresh stub activation.
std::shared_ptr<spdlog::logger> local_connection_log() {
    static auto l = logger("vindle_core::avm1::local_connection");
    return l;
}

// Native state of one script object. An empty `name` means not connected; a set one is the full
// name built by listen_name, which close has to hand back to the registry unchanged.
class LocalConnectionData final : public gc::Object {
public:
    void trace(gc::Tracer&) const override {}
    std::optional<ConnectionName> name;
};

// Null for a null object, another native kind or missing state, so the static cast is reached only
// with state tagged as a LocalConnection. Callers must test the result, because script can run
// these methods on a foreign `this`.
gc::Gc<LocalConnectionData> local_connection_data_of(Object o) {
    if (!o) return nullptr;
    const NativeObject& n = obj::native(o);
    if (n.kind != NativeKind::LocalConnection || !n.state) return nullptr;
    return gc::static_gc_cast<LocalConnectionData>(n.state);
}

ConnectionName local_connection_units_of(AvmString s) { return connection_name_of(s.as_wstr()); }

AvmString string_of(gc::Mutation& mc, const ConnectionName& units) {
    return AvmString::make(mc, wstring_of(units));
}

// Both hooks ask this before creating an activation: without an AVM1 runtime, a stage or a root
// clip, the callback is dropped with a warning.
bool has_root(UpdateContext& context) {
    if (context.avm1 != nullptr && context.stage && context.stage->root_clip()) return true;
    local_connection_log()->warn("Ignored LocalConnection callback as there's no root movie");
    return false;
}

class Avm1LocalConnectionHooks final : public LocalConnectionScriptHooks {
public:
    void run_method(UpdateContext& context, gc::Gc<gc::Object> listener, const ConnectionName& method,
                    const std::vector<lso::ValueRef>& args) override {
        if (!has_root(context)) return;
        ActivationId id;
        id.name = "[LocalConnection call]";
        Activation a = Activation::from_stub(context, std::move(id));
        std::vector<Value> values;
        values.reserve(args.size());
        static const std::vector<lso::ValueRef> no_table;
        // Each argument gets a new reference map, matching send, which serializes the arguments
        // one by one; references therefore resolve within one argument and not across two. A null
        // entry becomes a default Value, which keeps the later arguments in position.
        for (const lso::ValueRef& v : args) {
            amf::ReferenceMap refs;
            values.push_back(v ? amf::deserialize_value(a, *v, no_table, refs) : Value());
        }
        Object target(gc::static_gc_cast<ObjectData>(listener));
        // A script error ends here as a log line, since the hook has no result to pass it on, and
        // the method's return value is dropped.
        if (auto r = fn::call_method(a, target, string_of(a.gc(), method), values, CallReason::Call); !r)
            local_connection_log()->error("Unhandled AVM1 error during LocalConnection call: {}",
                                          to_string(r.error()));
    }

    void send_status(UpdateContext& context, gc::Gc<gc::Object> source, std::string_view level) override {
        if (!has_root(context)) return;
        ActivationId id;
        id.name = "[LocalConnection onStatus]";
        Activation a = Activation::from_stub(context, std::move(id));
        Object object_class(a.avm1().global_env(a.swf_version).object_class.get());
        auto made = fn::construct(a, object_class, {});
        Object info = made ? made->object_or_null() : Object();
        // When the constructor throws or yields no object, its error is dropped and a plain object
        // with Object's prototype takes its place, so onStatus still receives an info object.
        if (!info)
            info = obj::new_impl(a.strings(),
                                 Value(Object(a.avm1().global_env(a.swf_version).object_proto.get())),
                                 NativeObject::none());
        Object target(gc::static_gc_cast<ObjectData>(source));
        // `level` has to be in place before the handler runs. If setting it fails, the report is
        // abandoned and onStatus is not called.
        auto set = obj::set(a, info, a.str("level"), Value(a.str(level)));
        if (!set) {
            local_connection_log()->error("Unhandled AVM1 error during LocalConnection onStatus: {}",
                                          to_string(set.error()));
            return;
        }
        const Value args[] = {Value(info)};
        if (auto r = fn::call_method(a, target, a.str("onStatus"), args, CallReason::Call); !r)
            local_connection_log()->error("Unhandled AVM1 error during LocalConnection onStatus: {}",
                                          to_string(r.error()));
    }
};

// One static instance, so the raw pointer stored by kind_of does not dangle when a connection
// outlives the call that made it.
Avm1LocalConnectionHooks& local_connection_hooks() {
    static Avm1LocalConnectionHooks h;
    return h;
}

// connect and send both take their domain from the root movie, whichever clip runs the script.
// Without a root movie the domain is derived from an empty URL.
std::string root_domain(UpdateContext& context) {
    common::SwfMovie m = context.root_movie();
    return LocalConnections::get_domain(m ? m->url() : std::string());
}

// run_method and send_status cast the object they are given back to ObjectData without a check, so
// what is stashed here must be an AVM1 object.
LocalConnectionKind kind_of(Activation& a, Object self) {
    LocalConnectionKind k;
    k.engine = LocalConnectionKind::Engine::Avm1;
    k.object = a.gc().stash(gc::Gc<gc::Object>(self.gc()));
    k.hooks = &local_connection_hooks();
    return k;
}

Result<Value> local_connection_construct(Activation& a, Object self, std::span<const Value>) {
    NativeObject n = NativeObject::of(NativeKind::LocalConnection);
    n.state = gc::Gc<gc::Object>(a.gc().alloc<LocalConnectionData>());
    obj::set_native(a.gc(), self, n);
    return Value(self);
}

// The name is checked before the object: on a foreign `this`, connect("a:b") gives false because
// of the colon, while connect("a") gets as far as the state lookup and gives undefined. Numbers
// and other non-strings are refused, not converted.
Result<Value> local_connection_connect(Activation& a, Object self, std::span<const Value> args) {
    if (args.empty() || args[0].kind() != ValueKind::String) return Value::boolean(false);
    ConnectionName given = local_connection_units_of(args[0].as_string_raw());
    if (given.empty() || given.find(u':') != ConnectionName::npos) return Value::boolean(false);
    auto data = local_connection_data_of(self);
    if (!data) return Value();
    // A connected object refuses a second name until close has cleared the first.
    if (data->name) return Value::boolean(false);
    if (a.context.local_connections == nullptr) return Value::boolean(false);
    ConnectionName name = LocalConnections::listen_name(root_domain(a.context), given);
    if (!a.context.local_connections->connect(name, kind_of(a, self))) return Value::boolean(false);
    // Stored only after the registry has accepted the name, so a refused connect leaves the object
    // free to try another.
    data->name = std::move(name);
    return Value::boolean(true);
}

// False means the call itself was malformed. True says nothing about delivery, whose outcome
// reaches the sender through send_status.
Result<Value> local_connection_send(Activation& a, Object self, std::span<const Value> args) {
    if (args.size() < 2 || args[0].kind() != ValueKind::String || args[1].kind() != ValueKind::String)
        return Value::boolean(false);
    AvmString connection = args[0].as_string_raw();
    AvmString method = args[1].as_string_raw();
    if (connection.as_wstr().len() == 0 || method.as_wstr().len() == 0) return Value::boolean(false);
    const std::string method_text = method.to_utf8();
    // The match is exact and case-sensitive: "close" is refused, "Close" passes.
    for (const char* reserved : {"send", "connect", "close", "allowDomain", "allowInsecureDomain", "domain"})
        if (method_text == reserved) return Value::boolean(false);
    std::vector<lso::ValueRef> values;
    // The first two arguments are the connection and the method, so send("c", "m", 5, "x")
    // serializes two values, 5 and "x".
    for (size_t i = 2; i < args.size(); ++i)
        values.push_back(std::make_shared<lso::Value>(amf::serialize(a, args[i])));
    if (a.context.local_connections == nullptr) return Value::boolean(true);
    a.context.local_connections->send(root_domain(a.context), kind_of(a, self),
                                      local_connection_units_of(connection),
                                      local_connection_units_of(method), std::move(values));
    return Value::boolean(true);
}

Result<Value> local_connection_close(Activation& a, Object self, std::span<const Value>) {
    auto data = local_connection_data_of(self);
    if (data && data->name) {
        ConnectionName name = std::move(*data->name);
        // Moving the string out leaves the optional engaged, so without this reset a later connect
        // would still be refused as already connected.
        data->name.reset();
        if (a.context.local_connections != nullptr) a.context.local_connections->close(name);
    }
    return Value();
}

// The running clip's movie comes first. When there is a base clip without a movie, the URL stays
// empty; the root movie is consulted only if there is no base clip.
Result<Value> domain(Activation& a, Object, std::span<const Value>) {
    std::string url;
    if (a.base_clip) {
        if (common::SwfMovie m = a.base_clip->movie()) url = m->url();
    } else if (common::SwfMovie m = a.context.root_movie()) {
        url = m->url();
    }
    return Value(AvmString::new_utf8(a.gc(), LocalConnections::get_domain(url)));
}

Result<Value> is_per_user(Activation& a, Object, std::span<const Value>) {
    a.context.encounter_stub(Stub::avm1_method("LocalConnection", "isPerUser"));
    return Value();
}

Result<Value> local_connection_call_as_function(Activation&, Object, std::span<const Value>) {
    return Value();
}

}  // namespace

namespace local_connection {

std::span<const Declaration> proto_declarations() {
    constexpr uint16_t HIDDEN = Attribute::DONT_ENUM | Attribute::DONT_DELETE;
    static const Declaration table[] = {
        Declaration::method("connect", local_connection_connect, HIDDEN),
        Declaration::method("send", local_connection_send, HIDDEN),
        Declaration::method("close", local_connection_close, HIDDEN),
        Declaration::method("domain", domain, HIDDEN),
        Declaration::function_getter("isPerUser", is_per_user, nullptr, HIDDEN),
    };
    return table;
}

// `new` runs the constructor and installs the native state; a plain call runs the other function,
// which returns undefined and leaves its `this` untouched.
gc::Gc<FunctionObject> payload(gc::Mutation& mc) {
    return mc.alloc<FunctionObject>(Executable::of_native(local_connection_call_as_function),
                                    local_connection_construct);
}

}  // namespace local_connection

}  // namespace vindle::avm1
