// The natives of flash.net.SharedObject: the storage key of getLocal, the
// cached objects, reading them from and writing them to the player's storage
// as SOL files (always AMF3), and the player's flush when it is dropped.

#include "core/avm2/globals/flash/net/shared_object.hpp"

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/log.hpp"
#include "core/avm2/amf.hpp"
#include "core/avm2/avm2.hpp"
#include "core/avm2/error.hpp"
#include "core/avm2/globals/natives.gen.h"
#include "core/avm2/object/class_object.hpp"
#include "core/avm2/object/script_object.hpp"
#include "core/avm2/object/shared_object_object.hpp"
#include "core/backend/storage.hpp"
#include "core/context.hpp"
#include "lso/sol.hpp"
#include "url/url.hpp"

namespace vindle::avm2::globals::flash::net::shared_object {

namespace {

auto log() { return logger("vindle_core::avm2"); }

// Checks that the receiver is an object before `as_object` reads it, then that it holds shared
// object data. A mismatch is fatal instead of a script error, so callers use the reference without
// a further test.
SharedObjectObjectData& self_of(Value receiver) {
    if (!receiver.is_object()) fatal("SharedObject native called on a non-object");
    auto* so = receiver.as_object().as<SharedObjectObjectData>();
    if (so == nullptr) fatal("SharedObject native called on another kind of object");
    return *so;
}

// '/' is not in this list: a name may hold slashes, and storage_key marks such a name with '#'.
bool invalid_name_char(char c) {
    switch (c) {
        case '~':
        case '%':
        case '&':
        case '\\':
        case ';':
        case ':':
        case '"':
        case '\'':
        case ',':
        case '<':
        case '>':
        case '?':
        case '#':
        case ' ': return true;
        default: return false;
    }
}

// Removes one slash at most, so "//a" keeps its second one.
std::string strip_leading_slash(std::string s) {
    if (!s.empty() && s.front() == '/') s.erase(0, 1);
    return s;
}
std::string strip_trailing_slash(std::string s) {
    if (!s.empty() && s.back() == '/') s.pop_back();
    return s;
}

// Gives an empty script object of the player's Object class. It is the data of a shared object
// with nothing stored, and the fresh data after `clear`.
Object new_plain_object(Activation& activation) {
    return ScriptObject::new_object(activation.gc(),
                                    *ClassObject::from_object(activation.avm2().system.object));
}

}  // namespace

std::optional<std::string> storage_key(std::string_view movie_url, std::string_view name,
                                       std::optional<std::string_view> local_path, bool secure,
                                       KeyRefusal* refusal) {
    using Level = KeyRefusal::Level;
    // A caller that does not want the reason may pass a null `refusal`.
    auto refuse = [&](Level level, std::string_view why) -> std::optional<std::string> {
        if (refusal != nullptr) *refusal = KeyRefusal{level, std::string(why)};
        return std::nullopt;
    };
    for (char c : name)
        if (invalid_name_char(c))
            return refuse(Level::Error, "SharedObject::get_local: Invalid character in name");
    auto url = url::Url::parse(movie_url);
    if (!url) return refuse(Level::Error, "SharedObject::get_local: Unable to parse movie URL");
    // Query and fragment are dropped, so the same movie loaded with other parameters is not told
    // apart by them.
    url->set_query(std::nullopt);
    url->set_fragment(std::nullopt);
    // `secure` decides here whether a key is given at all; it does not become part of the key.
    if (secure && url->scheme() != "https")
        return refuse(Level::Warning,
                      "SharedObject.get_local: Tried to load a secure shared object from non-HTTPS origin");
    std::string movie_path = strip_trailing_slash(strip_leading_slash(url->path()));
    std::string host;
    if (url->scheme() == "file") {
        host = "localhost";
        // Drops a drive prefix: "/C:/movies/a.swf" has become "C:/movies/a.swf" by now, and
        // erasing three characters leaves "movies/a.swf".
        if (movie_path.size() > 2 && movie_path[1] == ':' && movie_path[2] == '/') movie_path.erase(0, 3);
    } else {
        host = url->host_str().value_or("");
    }
    // Without a local path the whole movie path, file name included, is the scope, so two movies
    // in one folder get separate keys.
    std::string path = movie_path;
    if (local_path) {
        // An empty local path is refused without a message.
        if (local_path->empty()) return refuse(Level::Silent, "");
        // "/" becomes empty here and matches every movie path, which makes the scope the whole
        // host. It differs from the empty string refused above.
        std::string lp = strip_leading_slash(strip_trailing_slash(std::string(*local_path)));
        // The prefix has to end at a segment border. With the movie path "games/a.swf", "/games/"
        // is cut to "games" and matches because '/' follows it; "/game" fails because 's' follows.
        const bool matches = movie_path.starts_with(lp) &&
                             (lp.empty() || movie_path.size() == lp.size() || movie_path[lp.size()] == '/');
        if (!matches)
            return refuse(Level::Warning,
                          "SharedObject.get_local: localPath parameter does not match SWF path");
        path = lp;
    }
    // The '#' keeps a name with slashes apart from a longer path: the name "b/c" under path "a"
    // gives "host/a/#b/c", while the name "c" under path "a/b" gives "host/a/b/c".
    std::string key = host + "/" + path + "/" + (name.find('/') != std::string_view::npos ? "#" : "");
    key += name;
    // Walks the finished key segment by segment, so host, path and name are covered alike. A
    // segment that starts with '.' is refused, which takes in "..", "." and ".hidden". Empty
    // segments, as in "host//name", are skipped by `slash > start`.
    size_t start = 0;
    // `<=` lets the walk end cleanly on a key that ends in '/': the last, empty segment starts at
    // `key.size()`, and the next start lies past it.
    while (start <= key.size()) {
        size_t slash = key.find('/', start);
        if (slash == std::string::npos) slash = key.size();
        if (slash > start && key[start] == '.')
            return refuse(Level::Error, "SharedObject.get_local: Invalid path with .. segments");
        start = slash + 1;
    }
    return key;
}

// Serializes the properties of `data` into the body. This can run script getters, so a caller has
// to expect a script error and changed state afterwards.
Result<lso::Lso> new_lso(Activation& activation, std::string_view key, Object data) {
    lso::Lso doc;
    const size_t slash = key.rfind('/');
    // The header carries just the part after the last slash: "example.com/a.swf/score" gives
    // "score", and "host/p/#b/c" gives "c".
    doc.header.name = std::string(slash == std::string_view::npos ? key : key.substr(slash + 1));
    doc.header.length = 0;
    doc.header.format_version = lso::AMFVersion::AMF3;
    amf::ObjectTable table;
    VINDLE_TRY_VOID(
        amf::recursive_serialize(activation, data, doc.body, nullptr, lso::AMFVersion::AMF3, table));
    return doc;
}

Result<Value> flush_impl(Activation& activation, Object shared_object) {
    auto* so = shared_object.as<SharedObjectObjectData>();
    if (so == nullptr) fatal("flush_impl of an object that is no SharedObject");
    // The object's name is its full storage key, used both for the document header and for `put`
    // below.
    lso::Lso doc = VINDLE_TRY(new_lso(activation, so->name(), so->data()));
    auto flushed = [&] {
        return Value::string(common::AvmString(activation.strings().intern_static("flushed")));
    };
    // With no properties serialized, the storage is not called and the result is still "flushed";
    // an entry stored earlier under this key stays.
    if (doc.body.empty()) return flushed();
    std::vector<uint8_t> bytes;
    if (auto written = lso::write::write_to_bytes(doc)) bytes = std::move(*written);
    UpdateContext* ctx = activation.context;
    // A missing context or storage counts as a refused write and ends in the same error 2130.
    const bool stored =
        ctx != nullptr && ctx->storage != nullptr && ctx->storage->put(so->name(), std::move(bytes));
    if (!stored) return fail(make_error_no_args_runtime(activation, 2130, avm2::error));
    return flushed();
}

void flush_all(UpdateContext& context) {
    if (context.avm2 == nullptr || context.avm2_shared_objects == nullptr) return;
    // No script is calling at this point, so an activation is made on the stage's domain and given
    // the context that flush_impl reads its storage from.
    Activation activation(*context.avm2, context.gc(), context.avm2->stage_domain);
    activation.context = &context;
    // Copied first: a flush runs script getters, which may open more objects.
    std::vector<Object> objects;
    for (const auto& [key, object] : context.avm2_shared_objects->entries()) objects.push_back(object);
    for (Object object : objects) {
        // An error is logged and the loop goes on, so one failing getter does not keep the
        // remaining objects from being written.
        auto r = flush_impl(activation, object);
        if (!r) log()->error("Error flushing AVM2 shared object: {}", r.error().to_string(activation));
    }
}

// Finds the object by its key in three steps: the player's cache, then the storage, then a new
// empty one. A refused key gives null to the script and a log line unless the refusal is silent.
Result<Value> get_local(Activation& activation, Value, std::span<const Value> args) {
    Value name_value = args.size() > 0 ? args[0] : Value::null();
    if (name_value.kind() != Value::Kind::String) return fail(make_error_2007(activation, "name"));
    const std::string name = name_value.as_string().to_utf8();
    std::optional<std::string> local_path;
    // A null or missing local path leaves the optional unset, which storage_key treats differently
    // from an empty string.
    if (args.size() > 1 && args[1].kind() == Value::Kind::String) local_path = args[1].as_string().to_utf8();
    const bool secure = args.size() > 2 && args[2].coerce_to_boolean();
    UpdateContext* ctx = activation.context;
    if (ctx == nullptr || ctx->avm2_shared_objects == nullptr) return Value::null();
    common::SwfMovie root = ctx->root_movie();
    const std::string movie_url = root ? root->url() : std::string();
    KeyRefusal refusal;
    auto key = storage_key(movie_url, name, local_path, secure, &refusal);
    if (!key) {
        if (refusal.level == KeyRefusal::Level::Error) log()->error("{}", refusal.text);
        if (refusal.level == KeyRefusal::Level::Warning) log()->warn("{}", refusal.text);
        return Value::null();
    }
    // The cache comes first so that repeated calls share one object, with changes not yet flushed;
    // reading the storage again would give a second object with older data.
    if (Object cached = ctx->avm2_shared_objects->get(*key)) return Value::object(cached);
    Object data;
    if (ctx->storage != nullptr)
        if (auto bytes = ctx->storage->get(*key)) {
            lso::read::Reader reader;
            // Bytes that do not parse leave `data` null, and the object starts empty. An error
            // from the conversion is returned instead, before anything enters the cache.
            if (auto doc = reader.parse(*bytes))
                data = VINDLE_TRY(amf::deserialize_lso(activation, doc->body));
        }
    if (!data) data = new_plain_object(activation);
    Object made = SharedObjectObject::from_data_and_name(activation, data, *key);
    ctx->avm2_shared_objects->insert(activation.gc(), *key, made);
    return Value::object(made);
}

Result<Value> get_data(Activation&, Value receiver, std::span<const Value>) {
    return Value::object(self_of(receiver).data());
}

// Serializes the current data afresh, so unflushed changes count and getters may run. The result
// is the size of the whole SOL file, header included, or 0 when there are no properties.
Result<Value> get_size(Activation& activation, Value receiver, std::span<const Value>) {
    SharedObjectObjectData& so = self_of(receiver);
    lso::Lso doc = VINDLE_TRY(new_lso(activation, so.name(), so.data()));
    if (doc.body.empty()) return Value::integer(0);
    auto bytes = lso::write::write_to_bytes(doc);
    if (!bytes) return Value::integer(0);
    return Value::from_u32(static_cast<uint32_t>(bytes->size()));
}

Result<Value> flush(Activation& activation, Value receiver, std::span<const Value>) {
    // Called for its checks alone; after it `as_object` is valid.
    self_of(receiver);
    return flush_impl(activation, receiver.as_object());
}

Result<Value> clear(Activation& activation, Value receiver, std::span<const Value>) {
    SharedObjectObjectData& so = self_of(receiver);
    // The object is replaced, not emptied: a script that kept the old `data` still holds the old
    // properties, but they no longer belong to this shared object. The shared object itself stays
    // cached under its key.
    so.set_data(activation.gc(), new_plain_object(activation));
    if (UpdateContext* ctx = activation.context; ctx != nullptr && ctx->storage != nullptr)
        ctx->storage->remove_key(so.name());
    return Value::undefined();
}

}  // namespace vindle::avm2::globals::flash::net::shared_object
