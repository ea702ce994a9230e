// The AVM1 XMLSocket class: zero-terminated UTF-8 text messages over a TCP
// connection of the player's socket registry, and the engine's side of that
// registry's events (onConnect, onData, onClose).
#include <algorithm>
#include <deque>

#include "base/expected.hpp"
#include "base/log.hpp"
#include "base/numeric.hpp"
#include "core/avm1/activation.hpp"
#include "core/avm1/function.hpp"
#include "core/avm1/globals/globals.hpp"
#include "core/avm1/object.hpp"
#include "core/avm1/runtime.hpp"
#include "core/context.hpp"
#include "core/socket/socket.hpp"
#include "url/url.hpp"

namespace vindle::avm1 {

namespace {

// Connects script XMLSocket objects to the player's socket registry in both directions. The
// natives connect, send and close pass requests to the registry with the handle kept in the
// object's XmlSocketData; the registry reports back through Avm1SocketHooks, which updates that
// same data and calls the script's handlers by name. Incoming bytes gather in a buffer until a
// zero byte completes a message, which goes to onData, whose default parses it as XML and calls
// onXML. A handle exists only after connect, so sending before that does nothing.
std::shared_ptr<spdlog::logger> log() {
    static auto l = logger("vindle_core::avm1::xml_socket");
    return l;
}

// The native state behind one script object, attached by construct. It holds no garbage-collected
// references, so trace has nothing to visit.
class XmlSocketData final : public gc::Object {
public:
    void trace(gc::Tracer&) const override {}
    // Empty until connect stores one, and emptied again by the on_close hook.
    std::optional<SocketHandle> handle;
    // Bytes received since the last zero byte, that is, the start of a message still in transit.
    std::deque<uint8_t> read_buffer;
    // In milliseconds. It is read when connect is called, so a change takes effect at the next
    // connect.
    uint32_t timeout = 20000;
};

// The kind is tested before the static cast because the cast itself checks nothing. Other objects
// give null, which lets the natives return undefined when borrowed by an unrelated object.
gc::Gc<XmlSocketData> data_of(Object o) {
    if (!o) return nullptr;
    const NativeObject& n = obj::native(o);
    if (n.kind != NativeKind::XmlSocket || !n.state) return nullptr;
    return gc::static_gc_cast<XmlSocketData>(n.state);
}

Value arg(std::span<const Value> args, size_t i) { return i < args.size() ? args[i] : Value(); }

// Runs a script handler from a socket event, where no script is executing, so a stub activation is
// made for the call. An error has no script caller to go to and ends in the log.
void call_handler(UpdateContext& context, gc::Gc<gc::Object> target, std::string_view method,
                  std::span<const Value> args) {
    if (context.avm1 == nullptr) return;
    ActivationId id;
    id.name = "[XMLSocket]";
    Activation a = Activation::from_stub(context, std::move(id));
    Object self(gc::static_gc_cast<ObjectData>(target));
    if (auto r = fn::call_method(a, self, a.str(method), args, CallReason::Call); !r)
        log()->error("Unhandled error in XMLSocket.{}: {}", method, to_string(r.error()));
}

class Avm1SocketHooks final : public SocketScriptHooks {
public:
    void on_connect(UpdateContext& context, gc::Gc<gc::Object> target, bool connected) override {
        const Value args[] = {Value::boolean(connected)};
        call_handler(context, target, "onConnect", args);
    }

    bool on_data(UpdateContext& context, gc::Gc<gc::Object> target, std::vector<uint8_t> bytes) override {
        auto data = data_of(Object(gc::static_gc_cast<ObjectData>(target)));
        if (!data) return true;
        // With "ab" left over and "c", 0, "de" arriving, the loop delivers "abc" and keeps "de"
        // for the next call.
        data->read_buffer.insert(data->read_buffer.end(), bytes.begin(), bytes.end());
        // Each message up to its zero byte; the zero itself is dropped. A handler may
        // close or reconnect the socket, which empties the buffer.
        while (true) {
            // The search starts from the beginning each time because the handler may have changed
            // the buffer, which would invalidate any iterator kept from before. Two zeros in a row
            // deliver an empty message.
            auto zero = std::find(data->read_buffer.begin(), data->read_buffer.end(), uint8_t{0});
            if (zero == data->read_buffer.end()) break;
            std::vector<uint8_t> message(data->read_buffer.begin(), zero);
            // The message is copied out first, since this erase invalidates `zero`, and removed
            // before the handler runs, so events arriving during the handler cannot deliver it
            // twice.
            data->read_buffer.erase(data->read_buffer.begin(), zero + 1);
            // Without an AVM1 the message is dropped, but it has already left the buffer, so the
            // loop still comes to an end.
            if (context.avm1 == nullptr) continue;
            AvmString text = AvmString::new_utf8_bytes(context.gc(), std::span<const uint8_t>(message));
            const Value args[] = {Value(text)};
            call_handler(context, target, "onData", args);
        }
        // Only the unfinished remainder is measured, so a large burst of complete messages does
        // not reach the limit.
        if (data->read_buffer.size() > xml_socket::MAX_PARTIAL_MESSAGE) {
            log()->warn(
                "XMLSocket: {} bytes arrived without a zero byte to end the message; the connection is "
                "closed",
                data->read_buffer.size());
            return false;
        }
        return true;
    }

    void on_close(UpdateContext& context, gc::Gc<gc::Object> target) override {
        // The state is reset before onClose runs. A handler that reconnects at once then keeps its
        // new handle, and one that calls send finds no connection.
        if (auto data = data_of(Object(gc::static_gc_cast<ObjectData>(target)))) {
            data->read_buffer.clear();
            data->handle.reset();
        }
        call_handler(context, target, "onClose", {});
    }

    // Discards the partial message so it cannot run into the data of a later connection. Unlike
    // on_close, it calls no script handler and leaves the handle alone.
    void close_internal(UpdateContext&, gc::Gc<gc::Object> target) override {
        auto data = data_of(Object(gc::static_gc_cast<ObjectData>(target)));
        if (!data) fatal("target should be XmlSocket");
        data->read_buffer.clear();
    }
};

// One stateless instance serves every socket, with the target telling them apart. Being static, it
// stays valid for as long as the registry holds the pointer.
Avm1SocketHooks& hooks() {
    static Avm1SocketHooks h;
    return h;
}

Result<Value> construct(Activation& a, Object self, std::span<const Value>) {
    NativeObject n = NativeObject::of(NativeKind::XmlSocket);
    n.state = gc::Gc<gc::Object>(a.gc().alloc<XmlSocketData>());
    obj::set_native(a.gc(), self, n);
    return Value(self);
}

// The host of the movie of the calling code: "localhost" for files and hosts
// that are not names; undefined when the URL does not parse.
Value host_of_movie(Activation& a) {
    std::string url;
    // The root movie is consulted only when there is no base clip, not when a base clip has no
    // movie.
    if (a.base_clip) {
        if (common::SwfMovie m = a.base_clip->movie()) url = m->url();
    } else if (common::SwfMovie m = a.context.root_movie()) {
        url = m->url();
    }
    auto parsed = url::Url::parse(url);
    if (!parsed) {
        log()->error("XMLSocket::connect: Unable to parse movie URL");
        return Value();
    }
    if (parsed->scheme() == "file") return Value(a.str("localhost"));
    if (auto host = parsed->host_str(); host && !host->empty())
        return Value(AvmString::new_utf8(a.gc(), *host));
    return Value(a.str("localhost"));
}

Result<Value> connect(Activation& a, Object self, std::span<const Value> args) {
    auto data = data_of(self);
    if (!data) return Value();
    Value host_value = arg(args, 0);
    if (host_value.is_nullish()) host_value = host_of_movie(a);
    auto host = VINDLE_TRY(host_value.coerce_to_string(a));
    auto port = VINDLE_TRY(arg(args, 1).coerce_to_f64(a));
    std::string host_text = host.to_utf8();
    // A script string may contain NUL; the host ends at the first one, so "abc", NUL, "x" becomes
    // "abc".
    if (auto nul = host_text.find('\0'); nul != std::string::npos) host_text.resize(nul);
    if (a.context.sockets == nullptr) return Value::boolean(true);
    // The port wraps to 16 bits: 65616 becomes 80. The previous handle, if any, goes along so the
    // registry knows which connection this object had.
    const SocketHandle h = a.context.sockets->connect(a.context, gc::Gc<gc::Object>(self.gc()), &hooks(),
                                                      std::move(host_text), wrapping_u16(port),
                                                      std::chrono::milliseconds(data->timeout), data->handle);
    data->handle = h;
    // True means only that the request was made; the outcome arrives later through onConnect.
    return Value::boolean(true);
}

Result<Value> send(Activation& a, Object self, std::span<const Value> args) {
    auto data = data_of(self);
    // Tested before the argument is coerced, so without a connection the argument's own toString
    // is not run.
    if (!data || !data->handle) return Value();
    auto text = VINDLE_TRY(arg(args, 0).coerce_to_string(a));
    std::string utf8 = text.to_utf8();
    std::vector<uint8_t> bytes(utf8.begin(), utf8.end());
    // The terminator that marks the end of a message, the same one on_data looks for on the way
    // in.
    bytes.push_back(0);
    if (a.context.sockets != nullptr) a.context.sockets->send(*data->handle, std::move(bytes));
    return Value();
}

Result<Value> close(Activation& a, Object self, std::span<const Value>) {
    auto data = data_of(self);
    if (data && data->handle && a.context.sockets != nullptr)
        a.context.sockets->close(a.context, *data->handle);
    return Value();
}

Result<Value> get_timeout(Activation&, Object self, std::span<const Value>) {
    auto data = data_of(self);
    if (!data) return Value();
    return Value(static_cast<double>(data->timeout));
}

Result<Value> set_timeout(Activation& a, Object self, std::span<const Value> args) {
    auto data = data_of(self);
    if (!data) return Value();
    // Coerced before the store, so an error in the conversion leaves the old timeout in place.
    auto t = VINDLE_TRY(arg(args, 0).coerce_to_f64(a));
    data->timeout = wrapping_u32(t);
    return Value();
}

// The default onData on the prototype. A script that assigns its own onData receives the raw text
// instead, and onXML is then not called unless it does so itself.
Result<Value> on_data(Activation& a, Object self, std::span<const Value> args) {
    Value document;
    Object xml_class(a.context.avm1->global_env(a.swf_version).xml_class.get());
    if (xml_class && fn::as_function(xml_class)) {
        auto made = fn::construct(a, xml_class, args);
        // The message text is passed straight to the XML constructor. If that fails, the error
        // stops here and onXML is not called.
        if (!made) {
            log()->warn("default XMLSocket.onData() received invalid XML; message ignored");
            return Value();
        }
        document = *made;
    }
    const Value call_args[] = {document};
    // An error thrown by onXML is passed up; for a socket event it reaches call_handler, which
    // logs it.
    VINDLE_TRY_VOID(fn::call_method(a, self, a.str("onXML"), call_args, CallReason::Call));
    return Value();
}

Result<Value> empty(Activation&, Object, std::span<const Value>) { return Value(); }
// XMLSocket called without `new` returns undefined and attaches no state.
Result<Value> call_as_function(Activation&, Object, std::span<const Value>) { return Value(); }

}  // namespace

namespace xml_socket {

std::span<const Declaration> proto_declarations() {
    constexpr uint16_t HIDDEN = Attribute::DONT_ENUM | Attribute::DONT_DELETE;
    static const Declaration table[] = {
        Declaration::function_getter("timeout", get_timeout, set_timeout, 0),
        Declaration::method("close", close, 0),
        Declaration::method("connect", connect, 0),
        Declaration::method("send", send, 0),
        Declaration::method("onConnect", empty, HIDDEN),
        Declaration::method("onClose", empty, HIDDEN),
        Declaration::method("onData", on_data, HIDDEN),
        Declaration::method("onXML", empty, HIDDEN),
    };
    return table;
}

gc::Gc<FunctionObject> payload(gc::Mutation& mc) {
    return mc.alloc<FunctionObject>(Executable::of_native(call_as_function), construct);
}

// Nullopt both for an object that is not an XMLSocket and for one with no connection.
std::optional<SocketHandle> handle_of(Object o) {
    auto data = data_of(o);
    if (!data) return std::nullopt;
    return data->handle;
}

size_t buffered_bytes(Object o) {
    auto data = data_of(o);
    return data ? data->read_buffer.size() : 0;
}

}  // namespace xml_socket

}  // namespace vindle::avm1
