// The AVM1 NetStream class, and the engine's side of the player's net streams:
// status reports as `onStatus` calls and script data as calls of the handler
// named after each variable.
#include <array>
#include <cmath>

#include "base/expected.hpp"
#include "base/log.hpp"
#include "core/avm1/activation.hpp"
#include "core/avm1/clip_reference.hpp"
#include "core/avm1/flv.hpp"
#include "core/avm1/function.hpp"
#include "core/avm1/globals/globals.hpp"
#include "core/avm1/object.hpp"
#include "core/avm1/runtime.hpp"
#include "core/display_object/stage.hpp"
#include "core/streams/net_stream.hpp"

namespace vindle::avm1 {

namespace {

// Calls run in two directions here. Script calls reach the native stream through `stream_of`,
// which unwraps the payload that `construct` stored in the object; on an object without one, the
// members answer undefined. The player calls back through `Avm1NetStreamHooks`, which opens a new
// activation on the stage's root clip and calls a handler on the stream's script object.
// `construct` ties both directions together by giving the stream its script object and the hooks,
// and the object its stream.
std::shared_ptr<spdlog::logger> log() {
    static auto l = logger("vindle_core::avm1::net_stream");
    return l;
}

// The root clip every call of a stream runs on; none: the call is dropped.
DisplayObject root_clip_for(UpdateContext& context, std::string_view what) {
    // Both hooks dereference `context.avm1` as soon as they get a clip back, so the null check for
    // it belongs here with the one for the root.
    DisplayObject root = context.stage ? context.stage->root_clip() : DisplayObject();
    if (!root || context.avm1 == nullptr) {
        log()->warn("NetStream: {} dropped, the stage has no root clip", what);
        return DisplayObject();
    }
    return root;
}

// Holds no state of its own, so one instance can serve all streams. The hooks return nothing to
// the player, so an error from a script handler ends in the log.
class Avm1NetStreamHooks final : public NetStreamScriptHooks {
public:
    // Turns the pairs into one info object and passes it to `onStatus`. The values are stored as
    // strings, and flags of 0 keep them enumerable for scripts that loop over the object.
    void trigger_status_event(UpdateContext& context, NetStream stream, StatusPairs pairs) override {
        DisplayObject root = root_clip_for(context, "a status report");
        if (!root) return;
        Avm1& avm1 = *context.avm1;
        // The version of the root clip picks the environment, and with it the scope and the Object
        // prototype of the info object, whichever clip created the stream.
        const uint8_t version = root->base().swf_version();
        ActivationId id;
        id.name = "[NetStream Status Event]";
        Object this_obj = script_object_of(root);
        Activation a(context, std::move(id), version, avm1.global_env(version).scope.get(),
                     avm1.constant_pool.get(), root, this_obj ? Value(this_obj) : Value());
        Object proto(avm1.global_env(version).object_proto.get());
        Object info = obj::new_impl(a.strings(), Value(proto), NativeObject::none());
        for (const auto& [key, text] : pairs)
            obj::define_value(a.gc(), info, a.str(key), Value(a.str(text)), 0);
        // The unchecked cast relies on `construct`, the one place that hands out these hooks,
        // having passed an AVM1 object as the script object.
        Object target(gc::static_gc_cast<ObjectData>(stream->script_object.get()));
        const Value args[] = {Value(info)};
        if (auto r = fn::call_method(a, target, a.str("onStatus"), args, CallReason::Call); !r)
            log()->error("Got error when dispatching AVM1 onStatus event from NetStream: {}",
                         to_string(r.error()));
    }

    // The variable's name in the data is itself the name of the method called: data named
    // "onMetaData" calls `onMetaData` on the stream object, with the converted value as its single
    // argument.
    void handle_script_data(UpdateContext& context, NetStream stream, std::span<const uint8_t> name,
                            const flv::Value& value) override {
        DisplayObject root = root_clip_for(context, "a script-data call");
        if (!root) return;
        Avm1& avm1 = *context.avm1;
        const uint8_t version = root->base().swf_version();
        AvmString method = AvmString::new_utf8_bytes(context.gc(), name);
        ActivationId id;
        id.name = "[FLV " + method.to_utf8() + "]";
        Object this_obj = script_object_of(root);
        Activation a(context, std::move(id), version, avm1.global_env(version).scope.get(),
                     avm1.constant_pool.get(), root, this_obj ? Value(this_obj) : Value());
        // The conversion needs the activation, so it has to come after the activation is set up.
        const Value args[] = {FlvValueAvm1Ext::to_avm1_value(value, a)};
        Object target(gc::static_gc_cast<ObjectData>(stream->script_object.get()));
        if (auto r = fn::call_method(a, target, method, args, CallReason::Call); !r)
            log()->error("Got error when dispatching AVM1 {} script data handler from NetStream: {}",
                         method.to_utf8(), to_string(r.error()));
    }
};

// Streams keep being called through this pointer after `construct` returns, so the instance has
// static storage.
Avm1NetStreamHooks& hooks() {
    static Avm1NetStreamHooks h;
    return h;
}

// The kind must be checked before the cast, which does no check of its own. A null object, another
// kind of payload and a payload without state all give a null handle.
NetStream stream_of(Object o) {
    if (!o) return NetStream();
    const NativeObject& n = obj::native(o);
    if (n.kind != NativeKind::NetStream || !n.state) return NetStream();
    return NetStream(gc::static_gc_cast<NetStreamData>(n.state));
}

// A missing argument reads as undefined, so `play()` and `play(undefined)` take the same path.
Value net_stream_arg(std::span<const Value> args, size_t i) { return i < args.size() ? args[i] : Value(); }

void stub(Activation& a, std::string_view member) {
    a.context.encounter_stub(Stub::avm1_method("NetStream", std::string(member)));
}

// Links the two objects both ways: the stream receives `self` as its script object, and `self`
// receives the stream as its native payload. Without the payload `stream_of` would not recognise
// the object.
Result<Value> construct(Activation& a, Object self, std::span<const Value>) {
    NetStream s = NetStream::create(a.gc(), gc::Gc<gc::Object>(self.gc()), ScriptObjectKind::Avm1, &hooks());
    NativeObject n = NativeObject::of(NativeKind::NetStream);
    n.state = gc::Gc<gc::Object>(s.gc());
    obj::set_native(a.gc(), self, n);
    return Value(self);
}

Result<Value> play(Activation& a, Object self, std::span<const Value> args) {
    NetStream s = stream_of(self);
    if (!s) return Value();
    const Value name = net_stream_arg(args, 0);
    // Null and undefined mean a call without a name, and are caught before coercion could turn
    // them into text.
    if (name.is_nullish()) {
        s.play(a.context, std::nullopt);
        return Value();
    }
    // A failing conversion returns here, before the stream is touched.
    auto text = VINDLE_TRY(name.coerce_to_string(a));
    s.play(a.context, text.to_utf8());
    return Value();
}

// No argument, or undefined, flips the current state. Any other value is reduced to a yes or no
// that pauses or resumes, so null resumes while undefined toggles.
Result<Value> pause(Activation& a, Object self, std::span<const Value> args) {
    NetStream s = stream_of(self);
    if (!s) return Value();
    const Value flag = net_stream_arg(args, 0);
    if (flag.is_undefined()) {
        s.toggle_paused(a.context);
        return Value();
    }
    bool pause_it = true;
    switch (flag.kind()) {
        case ValueKind::Null: pause_it = false; break;
        case ValueKind::Bool: pause_it = flag.as_bool_raw(); break;
        case ValueKind::Number: {
            const double d = flag.as_number_raw();
            // NaN differs from 0 and would pass the first test, so it is excluded separately and
            // resumes like 0.
            pause_it = d != 0.0 && !std::isnan(d);
            break;
        }
        case ValueKind::String: {
            // Strings follow the version's rule for truth. From SWF 7 on any non-empty text
            // pauses, so "0" pauses; before that the text is read as a number, so "0" gives 0 and
            // "abc" gives NaN, and both resume.
            if (a.swf_version >= 7) {
                auto t = VINDLE_TRY(flag.coerce_to_string(a));
                pause_it = !t.as_wstr().is_empty();
            } else {
                auto d = VINDLE_TRY(flag.coerce_to_f64(a));
                pause_it = d != 0.0 && !std::isnan(d);
            }
            break;
        }
        // Objects and the remaining kinds count as true, without calling any conversion method of
        // theirs.
        default: pause_it = true; break;
    }
    if (pause_it)
        s.pause(a.context, true);
    else
        s.resume(a.context);
    return Value();
}

Result<Value> seek(Activation& a, Object self, std::span<const Value> args) {
    NetStream s = stream_of(self);
    if (!s) return Value();
    auto d = VINDLE_TRY(net_stream_arg(args, 0).coerce_to_f64(a));
    s.seek(a.context, d, false);
    return Value();
}

Result<Value> set_buffer_time(Activation& a, Object self, std::span<const Value> args) {
    NetStream s = stream_of(self);
    if (!s) return Value();
    // Recorded before the coercion, so the use is noted even when the argument's conversion fails.
    // The stored number is what `bufferTime` and `bufferLength` read back.
    stub(a, "setBufferTime");
    auto d = VINDLE_TRY(net_stream_arg(args, 0).coerce_to_f64(a));
    s->buffer_time = d;
    return Value();
}

Result<Value> on_peer_connect(Activation& a, Object self, std::span<const Value>) {
    if (!stream_of(self)) return Value();
    stub(a, "onPeerConnect");
    return Value::boolean(true);
}

// Members that only record themselves.
template <const char* NAME>
Result<Value> stub_member(Activation& a, Object self, std::span<const Value>) {
    // The use is recorded only for a real stream, but the answer is undefined either way. This
    // also serves getters, which then read as undefined.
    if (stream_of(self)) stub(a, NAME);
    return Value();
}

Result<Value> get_buffer_time(Activation&, Object self, std::span<const Value>) {
    NetStream s = stream_of(self);
    return s ? Value(s->buffer_time) : Value();
}
Result<Value> get_buffer_length(Activation& a, Object self, std::span<const Value>) {
    NetStream s = stream_of(self);
    if (!s) return Value();
    // Answers with the set buffer time, not a measured amount, and records the member as a stub
    // for that reason.
    stub(a, "bufferLength");
    return Value(s->buffer_time);
}
Result<Value> get_bytes_loaded(Activation&, Object self, std::span<const Value>) {
    NetStream s = stream_of(self);
    return s ? Value(static_cast<double>(s.bytes_loaded())) : Value();
}
Result<Value> get_bytes_total(Activation&, Object self, std::span<const Value>) {
    NetStream s = stream_of(self);
    if (!s) return Value();
    const uint64_t loaded = s.bytes_loaded();
    const auto& total = s->source->expected_total;
    // The total is never reported below what has arrived. With 400 bytes loaded, an expected total
    // of 1000 gives 1000, while one of 300, or none, gives 400.
    return Value(static_cast<double>(total && *total > loaded ? *total : loaded));
}
Result<Value> get_time(Activation&, Object self, std::span<const Value>) {
    NetStream s = stream_of(self);
    return s ? Value(s.time()) : Value();
}

// Named arrays with static storage, because a string literal cannot be the template argument of
// `stub_member`.
constexpr char PUBLISH[] = "publish", PLAY2[] = "play2", RECEIVE_AUDIO[] = "receiveAudio",
               RECEIVE_VIDEO[] = "receiveVideo", CLOSE[] = "close", ATTACH_AUDIO[] = "attachAudio",
               ATTACH_VIDEO[] = "attachVideo", SEND[] = "send", GET_INFO[] = "getInfo",
               CHECK_POLICY_FILE[] = "checkPolicyFile", MAX_PAUSE_BUFFER_TIME[] = "maxPauseBufferTime",
               BACK_BUFFER_TIME[] = "backBufferTime";

constexpr uint16_t HIDDEN = Attribute::DONT_ENUM | Attribute::DONT_DELETE;

// The last five getters carry no flags, so a `for..in` loop lists them, unlike the hidden members
// above them. Null setters leave the getters without a write path of their own.
const std::array<Declaration, 22>& proto_table() {
    static const std::array<Declaration, 22> t = {
        Declaration::method("publish", stub_member<PUBLISH>, HIDDEN),
        Declaration::method("play", play, HIDDEN),
        Declaration::method("play2", stub_member<PLAY2>, HIDDEN),
        Declaration::method("receiveAudio", stub_member<RECEIVE_AUDIO>, HIDDEN),
        Declaration::method("receiveVideo", stub_member<RECEIVE_VIDEO>, HIDDEN),
        Declaration::method("pause", pause, HIDDEN),
        Declaration::method("seek", seek, HIDDEN),
        Declaration::method("onPeerConnect", on_peer_connect, HIDDEN),
        Declaration::method("close", stub_member<CLOSE>, HIDDEN),
        Declaration::method("attachAudio", stub_member<ATTACH_AUDIO>, HIDDEN),
        Declaration::method("attachVideo", stub_member<ATTACH_VIDEO>, HIDDEN),
        Declaration::method("send", stub_member<SEND>, HIDDEN),
        Declaration::method("setBufferTime", set_buffer_time, HIDDEN),
        Declaration::method("getInfo", stub_member<GET_INFO>, HIDDEN),
        Declaration::function_getter("checkPolicyFile", stub_member<CHECK_POLICY_FILE>, nullptr, HIDDEN),
        Declaration::function_getter("maxPauseBufferTime", stub_member<MAX_PAUSE_BUFFER_TIME>, nullptr,
                                     HIDDEN),
        Declaration::function_getter("backBufferTime", stub_member<BACK_BUFFER_TIME>, nullptr, HIDDEN),
        Declaration::function_getter("bufferLength", get_buffer_length, nullptr, 0),
        Declaration::function_getter("bufferTime", get_buffer_time, nullptr, 0),
        Declaration::function_getter("bytesLoaded", get_bytes_loaded, nullptr, 0),
        Declaration::function_getter("bytesTotal", get_bytes_total, nullptr, 0),
        Declaration::function_getter("time", get_time, nullptr, 0),
    };
    return t;
}

// Runs when script calls `NetStream()` without `new`; no stream is made.
Result<Value> call_as_function(Activation&, Object, std::span<const Value>) { return Value(); }

}  // namespace

namespace net_stream {

std::span<const Declaration> proto_declarations() { return proto_table(); }

// Pairs the two natives of the class: the first runs on a plain call, the second on `new`.
gc::Gc<FunctionObject> payload(gc::Mutation& mc) {
    return mc.alloc<FunctionObject>(Executable::of_native(call_as_function), construct);
}

NetStream of(Object o) { return stream_of(o); }

}  // namespace net_stream

}  // namespace vindle::avm1
