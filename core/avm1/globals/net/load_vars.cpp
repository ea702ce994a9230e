// The AVM1 `LoadVars` class, and the form load that LoadVars and XML loads run:
// the fetch, the byte counts and the `onHTTPStatus` / `onData` calls.
#include "core/avm1/globals/net/load_vars.hpp"
#include "base/expected.hpp"
#include "core/avm1/globals/net/loaded_text.hpp"

#include <algorithm>
#include <map>
#include <string>

#include "base/debug_quote.hpp"
#include "base/fatal.hpp"
#include "base/log.hpp"
#include "core/avm1/activation.hpp"
#include "core/avm1/globals/data/xml_node.hpp"
#include "core/avm1/globals/globals.hpp"
#include "core/avm1/parameters.hpp"
#include "core/avm1/runtime.hpp"
#include "core/loader/asset_load.hpp"
#include "core/player.hpp"
#include "core/stub.hpp"

namespace vindle::avm1 {

namespace load_vars {

namespace {

// Without a system object the setting counts as off, which selects the UTF-8 reading.
bool use_codepage(const Activation& a) {
    return a.context.system != nullptr && a.context.system->use_codepage;
}

// Serves twice: as the default `onLoad`, so that on_data has something to call when the script
// sets no handler, and as the native behind the class's constructor.
Result<Value> empty_native(Activation&, Object, std::span<const Value>) { return Value(); }

// Folds ASCII letters only, so the result doesn't depend on the locale. An unknown word gives
// nullopt, leaving the default to the caller.
std::optional<NavigationMethod> method_from(std::string_view s) {
    std::string l(s);
    for (char& c : l)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    if (l == "get") return NavigationMethod::Get;
    if (l == "post") return NavigationMethod::Post;
    return std::nullopt;
}

// The method argument: "get" / "post" in any case; anything else is POST.
Result<NavigationMethod> method_arg(Activation& a, std::span<const Value> args, size_t i) {
    // An error from the coercion is passed on; only a string that names neither method falls back
    // to POST, so "PUT" is sent as POST.
    auto s = VINDLE_TRY(ParametersExt{args}.get_value(i).coerce_to_string(a));
    return method_from(s.to_utf8()).value_or(NavigationMethod::Post);
}

// Shared by load and send_and_load. With a method, the variables of `send` go into the request;
// without one, `send` is not read and may be null, and the request is a plain GET of `url`.
Result<Value> spawn_load_var_fetch(Activation& a, Object target, AvmString url, Object send,
                                   std::optional<NavigationMethod> method) {
    Request request =
        method ? a.object_into_request(send, url, method) : Request::get(url.as_wstr().to_utf8());
    // Whether the load could be started is not looked at, so the script gets true even with no
    // navigator. The load state is reset on `target`, the object that receives the data, which
    // need not be the one sent.
    spawn_form_load(a, target, std::move(request));
    VINDLE_TRY_VOID(xml::reset_load_state(a, target));
    return Value::boolean(true);
}

Result<Value> load(Activation& a, Object self, std::span<const Value> args) {
    if (args.empty()) return Value::boolean(false);
    auto url = VINDLE_TRY(args[0].coerce_to_string(a));
    // The null object is fine here because the missing method keeps it from being read.
    return spawn_load_var_fetch(a, self, url, Object(), std::nullopt);
}

// The coercions run in argument order, and the first error ends the call before any variable is
// read or any navigation happens.
Result<Value> send(Activation& a, Object self, std::span<const Value> args) {
    if (args.empty()) return Value::boolean(false);
    auto url = VINDLE_TRY(args[0].coerce_to_string(a));
    std::string window;
    if (args.size() > 1) {
        auto w = VINDLE_TRY(args[1].coerce_to_string(a));
        window = w.to_utf8();
    }
    auto method = VINDLE_TRY(method_arg(a, args, 2));
    // Names in the order for-in gives them; a name met again keeps its place
    // and takes the later value.
    FormVariables vars;
    for (AvmString name : obj::get_keys(a, self, false)) {
        // Errors are absorbed here, unlike in to_string: a property that can't be read keeps the
        // default Value, and one that can't be turned into a string is sent as "undefined".
        Value v;
        if (auto r = obj::get(a, self, name); r) v = *r;
        auto s = v.coerce_to_string(a);
        std::string key = name.to_utf8();
        std::string value = s ? s->to_utf8() : std::string("undefined");
        // A linear search, because FormVariables has to keep its order: a=1, b=2, then a=3 gives
        // a=3, b=2.
        auto same = std::find_if(vars.begin(), vars.end(), [&](const auto& p) { return p.first == key; });
        if (same != vars.end())
            same->second = std::move(value);
        else
            vars.emplace_back(std::move(key), std::move(value));
    }
    // Without a navigator nothing is sent, yet the call still returns true.
    if (a.context.navigator)
        a.context.navigator->navigate_to_url(url.to_utf8(), window, std::make_pair(method, std::move(vars)));
    return Value::boolean(true);
}

Result<Value> send_and_load(Activation& a, Object self, std::span<const Value> args) {
    // The URL is coerced before the argument count is checked, so an error from it is passed on
    // even when the target is missing.
    auto url = VINDLE_TRY(ParametersExt{args}.get_value(0).coerce_to_string(a));
    if (args.size() < 2) return Value::boolean(false);
    // A primitive as target gives null and so false; nothing is fetched for it.
    Object target = args[1].object_or_null();
    if (!target) return Value::boolean(false);
    auto method = VINDLE_TRY(method_arg(a, args, 2));
    // `self` supplies the variables and `target` receives the reply, so the load state and the
    // handlers used are those of `target`.
    return spawn_load_var_fetch(a, target, url, self, method);
}

Result<Value> decode(Activation& a, Object self, std::span<const Value> args) {
    if (args.empty()) return Value::boolean(false);
    auto text = VINDLE_TRY(args[0].coerce_to_string(a));
    // Stops at the first failed assignment and passes its error on; earlier pairs stay set. Names
    // already on the object that the text doesn't mention are left alone.
    for (const auto& [name, value] : parse_form(text.to_utf8(), use_codepage(a))) {
        if (auto r = obj::set(a, self, AvmString::new_utf8(a.gc(), name),
                              Value(AvmString::new_utf8(a.gc(), value)));
            !r)
            return fail(r.error());
    }
    return Value();
}

Result<Value> to_string(Activation& a, Object self, std::span<const Value>) {
    std::vector<std::pair<AvmString, AvmString>> entries;
    for (AvmString name : obj::get_keys(a, self, false)) {
        auto v = VINDLE_TRY(obj::get(a, self, name));
        auto s = VINDLE_TRY(v.coerce_to_string(a));
        bool found = false;
        // A repeated name keeps its first place and takes the later value, as in send.
        for (auto& e : entries)
            if (e.first == name) {
                e.second = s;
                found = true;
            }
        if (!found) entries.emplace_back(name, s);
    }
    const bool cp = use_codepage(a);
    wstr::WString out;
    for (size_t i = 0; i < entries.size(); ++i) {
        if (i) out.push('&');
        // Name and value are escaped one by one, before the raw '=' and '&' go in between them.
        // With no entries the result is the empty string.
        out.push_str(globals::escape_text(entries[i].first.as_wstr(), cp));
        out.push('=');
        out.push_str(globals::escape_text(entries[i].second.as_wstr(), cp));
    }
    return Value(AvmString::make(a.gc(), std::move(out)));
}

// The default `onData`. run_form_load finds it by name, so a script that puts its own `onData` on
// the object gets the undecoded text, and neither `decode` nor `onLoad` is called from here.
Result<Value> on_data(Activation& a, Object self, std::span<const Value> args) {
    const Value src = ParametersExt{args}.get_value(0);
    // Both a failed load and an empty body arrive as an undefined argument, and both end in
    // `onLoad(false)` without touching `loaded`.
    if (src.is_nullish()) {
        Value f = Value::boolean(false);
        if (auto r = fn::call_method(a, self, a.str("onLoad"), std::span(&f, 1), CallReason::Call); !r)
            return fail(r.error());
        return Value();
    }
    // `decode` is called by name, so a script's replacement is used. The order matters: the
    // variables and then `loaded` are set first, so that `onLoad` sees both. An error at any step
    // skips the later ones.
    if (auto r = fn::call_method(a, self, a.str("decode"), std::span(&src, 1), CallReason::Call); !r)
        return fail(r.error());
    VINDLE_TRY_VOID(obj::set(a, self, a.str("loaded"), Value::boolean(true)));
    Value t = Value::boolean(true);
    if (auto r = fn::call_method(a, self, a.str("onLoad"), std::span(&t, 1), CallReason::Call); !r)
        return fail(r.error());
    return Value();
}

Result<Value> add_request_header(Activation& a, Object, std::span<const Value>) {
    if (a.context.stubs) a.context.stubs->encounter(Stub::avm1_method("LoadVars", "addRequestHeader"));
    return Value();
}

}  // namespace

bool spawn_form_load(Activation& a, Object target, Request request) {
    UpdateContext& ctx = a.context;
    // The player is tested here because load_form_into_load_vars treats a missing one as fatal.
    if (ctx.navigator == nullptr || !ctx.player.lock()) return false;
    ctx.navigator->spawn_future(loader::load_form_into_load_vars(ctx, target, std::move(request)));
    return true;
}

std::span<const Declaration> proto_declarations() {
    constexpr uint16_t DD = Attribute::DONT_ENUM | Attribute::DONT_DELETE;
    // Built on the first call and kept for the life of the program, which keeps the returned span
    // valid.
    static const std::vector<Declaration> table{
        Declaration::method("load", load, DD),
        Declaration::method("send", send, DD),
        Declaration::method("sendAndLoad", send_and_load, DD),
        Declaration::method("decode", decode, DD),
        Declaration::method("getBytesLoaded", xml::get_bytes_loaded, DD),
        Declaration::method("getBytesTotal", xml::get_bytes_total, DD),
        Declaration::method("toString", to_string, DD),
        Declaration::string("contentType", "application/x-www-form-urlencoded", DD),
        Declaration::method("onLoad", empty_native, DD),
        Declaration::method("onData", on_data, DD),
        Declaration::method("addRequestHeader", add_request_header, DD),
    };
    return table;
}

gc::Gc<FunctionObject> payload(gc::Mutation& mc) {
    // No native constructor: `new` gives the fresh instance.
    return mc.alloc<FunctionObject>(Executable::of_native(empty_native), nullptr);
}

}  // namespace load_vars

}  // namespace vindle::avm1

namespace vindle::loader {

namespace {

using avm1::Activation;
using avm1::ActivationId;
using avm1::Object;
using avm1::Value;

// Looks the handler up by name on the target at the time of the call, so script replacements
// count. `arg` is a by-value parameter, so the one-element span over it lives through the call.
void call_handler(Activation& a, Object target, std::string_view name, Value arg) {
    // The handlers' results, errors included, are not looked at.
    (void)avm1::fn::call_method(a, target, a.str(name), std::span(&arg, 1), avm1::CallReason::Call);
}

LoadTask run_form_load(SharedPlayerRef player, gc::DynamicRoot<avm1::ObjectData> root, Request request) {
    // Copied first because the request is moved into the fetch, while the error message below
    // still needs the URL.
    const std::string url = request.url;
    // The lock ends with this statement; holding it over the wait would block the player until the
    // body is in.
    Task<FetchResult> fetch = [&] { return player->lock()->fetch(std::move(request), 2); }();
    std::expected<FullResponse, FullResponseError> response =
        co_await wait_for_full_response(std::move(fetch));
    std::expected<void, loader::Error> result;
    player->lock()->update([&](UpdateContext& context) {
        if (context.avm1 == nullptr) return;
        Object target(root.fetch(context.gc()));
        ActivationId id;
        id.name = "[Loader]";
        Activation a = Activation::from_stub(context, std::move(id));
        // Unlike a load into a clip, a failed fetch is told to the script and leaves `result` a
        // success; only a failed write of the byte counts ends the load with an error.
        if (!response) {
            logger("vindle_core::loader")
                ->error("Error during LoadVars load of {}: {}", debug_quoted(url),
                        response.error().error.debug_string());
            // A 404 reply calls `onHTTPStatus(404)`; a failure that is not an HTTP status gives 0.
            double status = 0;
            if (const auto* h = response.error().error.get<loader::Error::HttpNotOk>()) status = h->status;
            call_handler(a, target, "onHTTPStatus", Value(status));
            // The undefined argument is what makes the default on_data call `onLoad(false)`.
            call_handler(a, target, "onData", Value());
            return;
        }
        const double n = static_cast<double>(response->body.size());
        // Both counts are written before either handler runs, so scripts can read them there. For
        // an empty body only the total is written, as 0. If a write fails, neither handler is
        // called.
        auto r = avm1::obj::set(a, target, a.strings().common().str__bytesTotal, Value(n));
        if (r && n != 0) r = avm1::obj::set(a, target, a.strings().common().str__bytesLoaded, Value(n));
        if (!r) {
            result = std::unexpected(loader::Error(loader::Error::Avm1Error{avm1::to_string(r.error())}));
            return;
        }
        call_handler(a, target, "onHTTPStatus", Value(static_cast<double>(response->status)));
        // Stays undefined for an empty body, so the default on_data reports it as failed instead
        // of decoding an empty string.
        Value data;
        if (n != 0) {
            const bool cp = context.system != nullptr && context.system->use_codepage;
            data = Value(avm1::AvmString::new_utf8(
                context.gc(), std::string(avm1::decode_loaded_text(response->body, cp).view())));
        }
        call_handler(a, target, "onData", data);
    });
    co_return result;
}

}  // namespace

// Takes what the future needs out of the borrowed context before the coroutine starts: an owned
// player reference, and a root that keeps `target` alive until the load ends.
LoadTask load_form_into_load_vars(UpdateContext& context, avm1::Object target, Request request) {
    SharedPlayerRef player = context.player.lock();
    if (!player) fatal("Could not upgrade weak reference to player");
    return run_form_load(std::move(player), context.gc().stash(target.gc()), std::move(request));
}

}  // namespace vindle::loader
