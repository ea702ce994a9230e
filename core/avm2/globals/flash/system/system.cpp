// The flash.system natives: application domains and their domain memory, the
// capability values, the sandbox and page of the calling movie, System's
// collection, clipboard and exit, the single worker and its companions, and
// fscommand.

#include <cmath>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/log.hpp"
#include "core/avm2/avm2.hpp"
#include "core/avm2/domain.hpp"
#include "core/avm2/error.hpp"
#include "core/avm2/globals/flash/display/display_allocation.hpp"
#include "core/avm2/globals/natives.gen.h"
#include "core/avm2/globals/vindle_internal.hpp"
#include "core/avm2/object/byte_array_object.hpp"
#include "core/avm2/object/class_object.hpp"
#include "core/avm2/object/domain_object.hpp"
#include "core/avm2/object/script_object.hpp"
#include "core/avm2/object/vector_object.hpp"
#include "core/avm2/script.hpp"
#include "core/avm2/system_classes.hpp"
#include "core/backend/fscommand.hpp"
#include "core/backend/ui.hpp"
#include "core/context.hpp"
#include "core/gc_hooks.hpp"
#include "core/movie/sandbox.hpp"
#include "core/stub.hpp"
#include "url/url.hpp"

namespace vindle::avm2::globals::flash::system {

namespace {

// Implements the flash.system natives, which share one signature: an activation, a receiver and
// arguments go in, a Value or an error comes out. The application domain natives work on the
// DomainData behind their receiver, so whatever they store there is seen by each script object
// wrapping the same domain. The capability, security and System natives read the player's
// UpdateContext; its pointers may be null, and the code then gives a fixed answer, does nothing or
// raises an error. Worker, message channel and security domain objects are plain script objects
// built by plain_kind_object from a class that system_class looks up.
auto log() { return logger("vindle_core::avm2"); }

// A missing argument reads as undefined, so the natives can index without checking the length.
// Undefined is neither a string nor an object, so it takes the same branches as null in the
// is_string and is_object tests below.
Value arg(std::span<const Value> args, size_t i) { return i < args.size() ? args[i] : Value::undefined(); }

Value string_value(Activation& activation, std::string_view s) {
    return Value::string(common::AvmString::new_utf8(activation.gc(), s));
}

// A String parameter the native does not refuse: null reads as "null".
std::string text_of(const Value& v) { return v.is_string() ? v.as_string().to_utf8() : std::string("null"); }

// A class of flash.system from the library's domain; one the library lacks is
// a broken invariant.
ClassObject system_class(Activation& activation, std::string_view name) {
    // Both strings are interned as static text, which suits the literals that the callers pass;
    // keep to literals when adding a class.
    Namespace ns = Namespace::package(activation.gc(), activation.strings().intern_static("flash.system"),
                                      ApiVersion::AllVersions);
    QName qname(ns, common::AvmString(activation.strings().intern_static(name)));
    // The lookup starts at the playerglobals domain and not at the caller's, so a movie that
    // defines a class of the same name in its own domain does not change the result.
    auto value = Domain::get_defined_value(activation, activation.avm2().playerglobals_domain, qname);
    // A failed lookup, a value that is not an object and an object that is not a class all leave
    // cls empty, so a single check covers the three. The final dereference relies on fatal not
    // returning.
    std::optional<ClassObject> cls;
    if (value && value->is_object()) cls = ClassObject::from_object(value->as_object());
    if (!cls) fatal("The library has no class flash.system." + std::string(name));
    return *cls;
}

// An object of one of the kinds that carry nothing beyond their script-object
// data, made without running any constructor.
Value plain_kind_object(Activation& activation, ObjectKind kind, ClassObject cls) {
    // The class, prototype and vtable all come from cls, while kind is what native code goes by.
    // The two have to describe the same type, and the caller must see to that because no check is
    // made here.
    auto parts = script_object::instance_parts(cls);
    return Value::object(
        avm2::Object(activation.gc().alloc<ScriptObjectData>(kind, parts.cls, parts.proto, parts.vtable)));
}

void encounter(Activation& activation, const Stub& stub) {
    vindle_internal::encounter_stub(activation, stub);
}

}  // namespace

// ---- fscommand

Result<Value> fscommand(Activation& activation, Value, std::span<const Value> args) {
    // text_of turns anything but a string into the word null. If only "quit" reaches the native,
    // the handler is called with "quit" and "null".
    const std::string command = text_of(arg(args, 0));
    const std::string arguments = text_of(arg(args, 1));
    UpdateContext* context = activation.context;
    // No context, no handler and a handler that returns false all count as unhandled. That is only
    // logged: script gets undefined in each case and cannot tell whether the command was taken.
    const bool handled = context != nullptr && context->fs_commands != nullptr &&
                         context->fs_commands->on_fs_command(command, arguments);
    if (!handled) log()->warn("Unknown FSCommand: {}", command);
    return Value::undefined();
}

}  // namespace vindle::avm2::globals::flash::system

namespace vindle::avm2::globals::flash::system::application_domain {

namespace {

// Gives null for a value that is not an object and for an object of another kind, which leaves
// each native to choose its own answer to a wrong receiver.
DomainObjectData* domain_object(const Value& v) {
    return v.is_object() ? v.as_object().as<DomainObjectData>() : nullptr;
}

// The wrapper refers to the given domain and does not create a child of it. Domain memory set
// through one wrapper is therefore read back through another one for the same domain.
Value wrap(Activation& activation, gc::Gc<DomainData> domain) {
    return Value::object(
        DomainObject::from_domain(activation, activation.avm2().classes().application_domain, domain));
}

}  // namespace

// Fills in the domain of an object that is already allocated. The argument only selects the
// parent: a domain object gives its own domain, anything else leaves the playerglobals domain. The
// receiver then gets a movie domain under that parent, so constructing with domain A yields a
// child of A and not A itself. A receiver of the wrong kind is fatal here, while the getters below
// answer undefined or null.
Result<Value> init(Activation& activation, Value receiver, std::span<const Value> args) {
    DomainObjectData* self = domain_object(receiver);
    if (self == nullptr) fatal("Invalid target domain");
    gc::Gc<DomainData> parent = activation.avm2().playerglobals_domain;
    if (DomainObjectData* given = domain_object(arg(args, 0))) parent = given->domain();
    self->set_domain(activation.gc(), Domain::movie_domain(activation.gc(), parent));
    return Value::undefined();
}

Result<Value> get_current_domain(Activation& activation, Value, std::span<const Value>) {
    // The answer depends on the activation and not on the receiver. An activation without a domain
    // is treated as an engine fault, not as a null result.
    gc::Gc<DomainData> caller = activation.domain();
    if (!caller) fatal("Missing caller domain in ApplicationDomain.currentDomain");
    return wrap(activation, caller);
}

Result<Value> get_domain_memory(Activation&, Value receiver, std::span<const Value>) {
    DomainObjectData* self = domain_object(receiver);
    if (self == nullptr) return Value::undefined();
    const avm2::Object& memory = self->domain()->memory_object;
    // An empty memory_object stands for the default memory. Script sees that state as null, the
    // same value that restores it through the setter.
    return memory ? Value::object(memory) : Value::null();
}

Result<Value> set_domain_memory(Activation& activation, Value receiver, std::span<const Value> args) {
    DomainObjectData* self = domain_object(receiver);
    if (self == nullptr) return Value::undefined();
    gc::Gc<DomainData> domain = self->domain();
    const Value memory = arg(args, 0);
    // Null, undefined and a missing argument all become an empty Object, which has no byte array
    // data and so reaches the reset branch below.
    avm2::Object bytes = memory.is_object() ? memory.as_object() : avm2::Object();
    auto* data = bytes.as<ByteArrayObjectData>();
    if (data == nullptr) {
        // Null (the parameter is typed, so nothing else arrives): the default
        // memory is current again.
        activation.gc().write_barrier(domain);
        domain->memory_object = avm2::Object();
        return Value::undefined();
    }
    // Tested before anything is stored, so a refused byte array leaves the current memory in
    // place. A length of exactly DOMAIN_MEMORY_LEN is accepted; one byte less raises Error #1504.
    if (data->storage()->len() < Domain::DOMAIN_MEMORY_LEN)
        return fail(make_error_no_args_runtime(activation, 1504, avm2::error));
    // The barrier names the domain because that is the heap object gaining the reference; self
    // only points at it. Leaving it out could let the collector miss the byte array.
    activation.gc().write_barrier(domain);
    domain->memory_object = bytes;
    return Value::undefined();
}

Result<Value> get_parent_domain(Activation& activation, Value receiver, std::span<const Value>) {
    DomainObjectData* self = domain_object(receiver);
    if (self == nullptr) return Value::null();
    gc::Gc<DomainData> parent = self->domain()->parent;
    // The playerglobals domain is kept from script. A domain constructed without an argument has
    // it as parent and so reports null, while a child of that domain reports its parent wrapped.
    if (!parent || parent == activation.avm2().playerglobals_domain) return Value::null();
    return wrap(activation, parent);
}

Result<Value> get_definition(Activation& activation, Value receiver, std::span<const Value> args) {
    DomainObjectData* self = domain_object(receiver);
    if (self == nullptr) return Value::undefined();
    const Value name = arg(args, 0);
    // A null name is Error #2007 here, whereas has_definition answers false to the same argument.
    if (!name.is_string()) return fail(make_error_2007(activation, "definitionName"));
    return Domain::get_defined_value_handling_vector(activation, self->domain(), name.as_string().as_wstr());
}

Result<Value> has_definition(Activation& activation, Value receiver, std::span<const Value> args) {
    DomainObjectData* self = domain_object(receiver);
    if (self == nullptr) return Value::undefined();
    const Value name = arg(args, 0);
    if (!name.is_string()) return Value::boolean(false);
    // The loop below strips one Vector layer per round until a plain name is left. A Vector of
    // Vectors of int ends up as int, so the answer says whether the innermost element type is
    // defined.
    wstr::WStr text = name.as_string().as_wstr();
    while (auto parameter = vector_parameter_from_name(text)) text = *parameter;
    QName qname = QName::from_qualified_name(activation, text);
    // Asks which script defines the name and not for its value, as get_definition does.
    return Value::boolean(Domain::get_defining_script(self->domain(), qname.to_multiname()).has_value());
}

Result<Value> get_qualified_definition_names(Activation& activation, Value receiver, std::span<const Value>) {
    DomainObjectData* self = domain_object(receiver);
    if (self == nullptr) return Value::undefined();
    std::vector<Value> names;
    // Only this domain's own table is walked, so names defined in a parent are not listed.
    // Definitions are grouped by local name and then by namespace: the same local name in two
    // public packages gives two entries, and a private one is left out.
    for (const auto& [local, entries] : self->domain()->definitions) {
        for (const auto& [ns, script] : entries) {
            if (ns.is_private()) continue;
            QName qname(ns, local);
            names.push_back(
                Value::string(common::AvmString::make(activation.gc(), qname.to_qualified_name())));
        }
    }
    // The element class makes this a Vector.<String>. A domain with no listed names gives an empty
    // vector, not null.
    auto storage = VectorStorage::from_values(std::move(names), activation.avm2().class_defs().string, false);
    return Value::object(VINDLE_TRY(vector_from_vector(activation, std::move(storage))));
}

}  // namespace vindle::avm2::globals::flash::system::application_domain

namespace vindle::avm2::globals::flash::system::capabilities {

namespace {

// Decides os, playerType and version together so that the three agree: a Mac system, "Desktop" and
// "MAC" under AIR, a Windows system, "StandAlone" and "WIN" otherwise.
bool under_air(const Activation& activation) {
    return activation.avm2().player_runtime == PlayerRuntime::AIR;
}

uint8_t player_version(const Activation& activation) {
    return activation.context != nullptr ? activation.context->player_version : 32;
}

const SystemProperties& properties(const Activation& activation) {
    // The fallback has to be static because a reference to it is returned; a plain local would be
    // gone by the time the caller reads it.
    static const SystemProperties defaults;
    return activation.context != nullptr && activation.context->system_properties != nullptr
               ? *activation.context->system_properties
               : defaults;
}

// The width (X) or height (Y) of the first screen size that is set, else the
// viewport's in logical pixels.
Value screen_resolution(Activation& activation, bool x) {
    const SystemProperties& p = properties(activation);
    for (const auto* size : {&p.screen_size, &p.window_screen_size})
        if (*size) return Value::from_u32(x ? (*size)->first : (*size)->second);
    // With no renderer there is no viewport to measure, and the answer is 0, not an error.
    if (activation.context == nullptr || activation.context->renderer == nullptr) return Value::integer(0);
    const render::ViewportDimensions v = activation.context->renderer->viewport_dimensions();
    const double device = x ? v.width : v.height;
    // Device pixels divided by the scale give logical ones: 1920 at a scale of 1.5 is 1280, and
    // 1001 at a scale of 2 is 500.5, which std::round takes up to 501.
    const double logical = std::round(device / v.scale_factor);
    // Written as a negated test so that NaN, which fails every ordered comparison, is caught along
    // with zero and negative sizes. A width of 0 at a scale of 0 would give NaN.
    if (!(logical > 0)) return Value::integer(0);
    // Converting a double beyond the range of uint32_t is undefined behaviour, so large values
    // stop at the maximum. This also catches infinity, which a positive width at a scale of 0
    // would give.
    if (logical >= 4294967295.0) return Value::from_u32(4294967295u);
    return Value::from_u32(static_cast<uint32_t>(logical));
}

}  // namespace

Result<Value> get_language(Activation& activation, Value, std::span<const Value>) {
    const uint8_t index = properties(activation).capability_language;
    const auto& table = SystemSettings::LANGUAGES;
    // English is the one language whose code depends on the player version: 6 answers "en-US",
    // while 7 and later take the table's entry.
    if (index == SystemSettings::LANGUAGE_EN && player_version(activation) < 7)
        return string_value(activation, "en-US");
    // An index past the end of the table falls back to the first entry, so the table is not read
    // out of bounds.
    return string_value(activation, index < table.size() ? table[index] : table[0]);
}

Result<Value> get_manufacturer(Activation& activation, Value, std::span<const Value>) {
    return string_value(activation, "Adobe Windows");
}

Result<Value> get_os(Activation& activation, Value, std::span<const Value>) {
    return string_value(activation, under_air(activation) ? "Mac OS 10.5.2" : "Windows 8");
}

Result<Value> get_pixel_aspect_ratio(Activation&, Value, std::span<const Value>) { return Value::integer(1); }

Result<Value> get_player_type(Activation& activation, Value, std::span<const Value>) {
    return string_value(activation, under_air(activation) ? "Desktop" : "StandAlone");
}

Result<Value> get_screen_dpi(Activation& activation, Value, std::span<const Value>) {
    return Value::number(properties(activation).dpi);
}

Result<Value> get_screen_resolution_x(Activation& activation, Value, std::span<const Value>) {
    return screen_resolution(activation, true);
}

Result<Value> get_screen_resolution_y(Activation& activation, Value, std::span<const Value>) {
    return screen_resolution(activation, false);
}

Result<Value> get_touchscreen_type(Activation& activation, Value, std::span<const Value>) {
    switch (properties(activation).touchscreen_type) {
        case SystemProperties::TouchscreenType::Finger: return string_value(activation, "finger");
        case SystemProperties::TouchscreenType::Stylus: return string_value(activation, "stylus");
        case SystemProperties::TouchscreenType::None: break;
    }
    // Reached for None and also for a value outside the enumerators, which keeps the function from
    // ending without a result.
    return string_value(activation, "none");
}

Result<Value> get_version(Activation& activation, Value, std::span<const Value>) {
    // Version 32 outside AIR gives "WIN 32,0,0,0". The version is a uint8_t, and std::to_string
    // prints it as a number where a stream would write a character.
    const std::string text = std::string(under_air(activation) ? "MAC " : "WIN ") +
                             std::to_string(player_version(activation)) + ",0,0,0";
    return string_value(activation, text);
}

}  // namespace vindle::avm2::globals::flash::system::capabilities

namespace vindle::avm2::globals::flash::system::security {

namespace {

constexpr const char* CLASS = "flash.system.Security";

// The ASCII serialisation of a URL's origin followed by "/", or none when the
// origin is opaque (every scheme but the tuple-origin ones).
std::optional<std::string> origin_with_slash(const url::Url& u) {
    const std::string& scheme = u.scheme();
    // A blob URL takes its origin from the URL inside its path, so one that wraps an https URL
    // answers with that https origin. Requiring http or https inside also rules out a nested blob,
    // so the recursion goes one level deep at most.
    if (scheme == "blob") {
        auto inner = url::Url::parse(u.path());
        if (inner && (inner->scheme() == "http" || inner->scheme() == "https"))
            return origin_with_slash(*inner);
        return std::nullopt;
    }
    if (scheme != "http" && scheme != "https" && scheme != "ws" && scheme != "wss" && scheme != "ftp")
        return std::nullopt;
    auto host = u.host_str();
    if (!host) return std::nullopt;
    std::string out = scheme + "://" + *host;
    // The port is written only when the URL reports one: port 8443 makes the result end in
    // ":8443/", and without a port the slash follows the host directly.
    if (u.port()) out += ":" + std::to_string(*u.port());
    out += "/";
    return out;
}

}  // namespace

Result<Value> get_page_domain(Activation& activation, Value, std::span<const Value>) {
    const SystemProperties* p =
        activation.context != nullptr ? activation.context->system_properties : nullptr;
    // Stays empty when there is no context, no properties, no page URL or one that does not parse;
    // all four end in the same warning and null. A URL that parses but has an opaque origin gets
    // the second warning instead.
    std::optional<url::Url> page;
    if (p != nullptr && p->page_url) {
        if (auto parsed = url::Url::parse(*p->page_url)) page = std::move(*parsed);
    }
    if (!page) {
        log()->warn("flash.system.Security.pageDomain: No page-url available");
        return Value::null();
    }
    auto origin = origin_with_slash(*page);
    if (!origin) {
        log()->warn("flash.system.Security.pageDomain: Returning null for opaque origin");
        return Value::null();
    }
    return string_value(activation, *origin);
}

Result<Value> get_sandbox_type(Activation& activation, Value, std::span<const Value>) {
    // Code runs only once the player has a root movie; the engine run alone
    // (tools, tests) has none and answers as for a movie from the network.
    common::SwfMovie movie;
    if (activation.context != nullptr) movie = display::caller_movie(*activation.context);
    if (!movie) return string_value(activation, "remote");
    std::string_view name = "remote";
    switch (movie->sandbox_type()) {
        case common::SandboxType::Remote: name = "remote"; break;
        case common::SandboxType::LocalWithFile: name = "localWithFile"; break;
        case common::SandboxType::LocalWithNetwork: name = "localWithNetwork"; break;
        case common::SandboxType::LocalTrusted: name = "localTrusted"; break;
        case common::SandboxType::Application: name = "application"; break;
    }
    return string_value(activation, name);
}

Result<Value> get_exact_settings(Activation& activation, Value, std::span<const Value>) {
    const SystemSettings* settings = activation.context != nullptr ? activation.context->system : nullptr;
    // Without settings, a default-constructed SystemSettings supplies the answer, so the default
    // is defined in one place only.
    return Value::boolean(settings != nullptr ? settings->exact_settings : SystemSettings{}.exact_settings);
}

// Writes to the settings object the context points at, so other readers of that object see the
// change. With no context or no settings the write is dropped and the getter goes on giving the
// default.
Result<Value> set_exact_settings(Activation& activation, Value, std::span<const Value> args) {
    if (activation.context != nullptr && activation.context->system != nullptr)
        activation.context->system->exact_settings = arg(args, 0).as_bool();
    return Value::undefined();
}

Result<Value> allow_domain(Activation& activation, Value, std::span<const Value>) {
    encounter(activation, Stub::avm2_method(CLASS, "allowDomain"));
    return Value::undefined();
}

Result<Value> allow_insecure_domain(Activation& activation, Value, std::span<const Value>) {
    encounter(activation, Stub::avm2_method(CLASS, "allowInsecureDomain"));
    return Value::undefined();
}

Result<Value> load_policy_file(Activation& activation, Value, std::span<const Value>) {
    encounter(activation, Stub::avm2_method(CLASS, "loadPolicyFile"));
    return Value::undefined();
}

Result<Value> show_settings(Activation& activation, Value, std::span<const Value>) {
    encounter(activation, Stub::avm2_method(CLASS, "showSettings"));
    return Value::undefined();
}

}  // namespace vindle::avm2::globals::flash::system::security

namespace vindle::avm2::globals::flash::system::security_domain {

// Allocation through this function always fails with Error #2012. instantiate_internal below still
// obtains an object because plain_kind_object allocates the data directly and does not come
// through here.
Result<Object> security_domain_allocator(Activation& activation, ClassObject) {
    return fail(make_error_2012(activation, "SecurityDomain"));
}

Result<Value> instantiate_internal(Activation& activation, Value, std::span<const Value>) {
    return plain_kind_object(activation, ObjectKind::SecurityDomainObject,
                             system_class(activation, "SecurityDomain"));
}

}  // namespace vindle::avm2::globals::flash::system::security_domain

namespace vindle::avm2::globals::flash::system::system {

// Only AIR acts on the call, and only by filing a request with full_collection; nothing is
// collected in this function itself. Script gets undefined either way.
Result<Value> gc(Activation& activation, Value, std::span<const Value>) {
    UpdateContext* context = activation.context;
    if (activation.avm2().player_runtime == PlayerRuntime::AIR && context != nullptr &&
        context->full_collection != nullptr)
        context->full_collection->request();
    return Value::undefined();
}

// The clipboard takes text only while the player handles a press, a release or
// a key, so a movie cannot replace what the user copied behind their back; at
// any other time Error #2176 and the clipboard keeps its text.
Result<Value> set_clipboard(Activation& activation, Value, std::span<const Value> args) {
    // The text is tested before the input state, so null raises Error #2007 even when no user
    // input is being handled.
    const Value text = arg(args, 0);
    if (!text.is_string()) return fail(make_error_2007(activation, "text"));
    // A missing context counts as no user input and raises Error #2176. When input is active but
    // there is no ui, the text is dropped without an error.
    UpdateContext* context = activation.context;
    if (context == nullptr || !context->user_input_active)
        return fail(make_error_no_args_runtime(activation, 2176, avm2::error));
    if (context->ui != nullptr) context->ui->set_clipboard_content(text.as_string().to_utf8());
    return Value::undefined();
}

Result<Value> exit(Activation& activation, Value, std::span<const Value>) {
    encounter(activation, Stub::avm2_method("flash.system.System", "exit"));
    // Both ways out are errors, so the call never returns normally. A localTrusted caller gets the
    // host error; any other sandbox type, and a call with no movie at all, gets error 2017. The
    // movie has to be tested before its sandbox type is read, since it may be empty.
    common::SwfMovie movie;
    if (activation.context != nullptr) movie = display::caller_movie(*activation.context);
    if (movie && movie->sandbox_type() == common::SandboxType::LocalTrusted)
        return fail(Error::host("Unsupported System.exit() was called"));
    return fail(make_error_no_args_runtime(activation, 2017, security_error));
}

}  // namespace vindle::avm2::globals::flash::system::system

namespace vindle::avm2::globals::flash::system::worker {

Result<Value> instantiate_internal(Activation& activation, Value, std::span<const Value>) {
    return plain_kind_object(activation, ObjectKind::WorkerObject, system_class(activation, "Worker"));
}

Result<Value> create_message_channel(Activation& activation, Value, std::span<const Value> args) {
    // Recorded ahead of the argument test, so a call refused for a null receiver is noted as well.
    encounter(activation, Stub::avm2_method("flash.system.Worker", "createMessageChannel"));
    if (arg(args, 0).is_nullish()) return fail(make_error_2007(activation, "receiver"));
    return plain_kind_object(activation, ObjectKind::MessageChannelObject,
                             system_class(activation, "MessageChannel"));
}

}  // namespace vindle::avm2::globals::flash::system::worker

namespace vindle::avm2::globals::flash::system::worker_domain {

Result<Value> instantiate_internal(Activation& activation, Value, std::span<const Value>) {
    return plain_kind_object(activation, ObjectKind::WorkerDomainObject,
                             system_class(activation, "WorkerDomain"));
}

Result<Value> create_worker(Activation& activation, Value, std::span<const Value> args) {
    encounter(activation, Stub::avm2_method("flash.system.WorkerDomain", "createWorker"));
    // The argument is only tested for null or undefined; its bytes are not read here.
    if (arg(args, 0).is_nullish()) return fail(make_error_2007(activation, "swf"));
    return plain_kind_object(activation, ObjectKind::WorkerObject, system_class(activation, "Worker"));
}

}  // namespace vindle::avm2::globals::flash::system::worker_domain
