// The AVM1 `SharedObject` class.
#include "core/avm1/globals/net/shared_object.hpp"

#include "base/expected.hpp"
#include "core/avm1/activation.hpp"
#include "core/avm1/amf.hpp"
#include "core/avm1/globals/globals.hpp"
#include "core/avm1/parameters.hpp"
#include "core/avm1/runtime.hpp"
#include "core/backend/storage.hpp"
#include "core/stub.hpp"
#include "lso/sol.hpp"
#include "url/url.hpp"

namespace vindle::avm1::shared_object {

namespace {

// Gives scripts the SharedObject class, whose local objects live under one full name. getLocal
// builds that name from the movie URL, the script's name and an optional localPath through
// full_name; the same string then keys the player's cache and the storage backend and is kept as
// the object's native payload. flush, getSize and clear start from that payload and from the
// object's current `data` property, which image_of turns into SOL bytes. flush_all runs flush over
// the cache outside any script. Methods with no behaviour of their own go through placeholder,
// which reports a stub and returns undefined.
constexpr uint16_t DD = Attribute::DONT_ENUM | Attribute::DONT_DELETE;

// Characters a name may not hold: the 14 of the naming rules, and every control
// character (NUL included), which no file system takes kindly in a key.
bool invalid_name_char(unsigned char c) {
    // The parameter is unsigned, so the bytes of multi-byte UTF-8 characters (0x80 and up) compare
    // as large values and pass. "/" and "." pass too: full_name deals with them by segment.
    if (c < 0x20 || c == 0x7F) return true;
    switch (c) {
        case ' ':
        case '"':
        case '#':
        case '%':
        case '&':
        case '\'':
        case ',':
        case ':':
        case ';':
        case '<':
        case '>':
        case '?':
        case '\\':
        case '~': return true;
        default: return false;
    }
}

// Takes at most one "/" from each end, so "//a/" becomes "/a". The trailing one goes first; for
// "/" alone that leaves an empty string, which the second test must then guard against.
std::string strip_one(std::string s, bool leading, bool trailing) {
    if (trailing && !s.empty() && s.back() == '/') s.pop_back();
    if (leading && !s.empty() && s.front() == '/') s.erase(0, 1);
    return s;
}

// The full name stored in an object's payload, if any.
std::optional<std::string> name_of(Object o) {
    const NativeObject& n = obj::native(o);
    if (n.kind != NativeKind::SharedObject) return std::nullopt;
    // The right kind without a string payload gives an empty name, while an object of another kind
    // gives nullopt, on which flush and getSize return undefined.
    if (n.primitive.kind() != ValueKind::String) return std::string();
    return n.primitive.as_string_raw().to_utf8();
}

// The SOL image of `data` (header name: the text after the last "/").
lso::Lso new_lso(Activation& a, const std::string& name, Object data) {
    lso::Lso doc;
    // For "localhost/m.swf/#a/b" the header name is "b". The "#" marker is put only before names
    // that contain a "/", so it never ends up in the header.
    const size_t slash = name.rfind('/');
    doc.header.name = slash == std::string::npos ? name : name.substr(slash + 1);
    doc.header.format_version = lso::AMFVersion::AMF0;
    doc.body = amf::serialize_object_properties(a, data);
    return doc;
}

// Reads the property afresh on each call, so if a script has assigned a new object to `data`, that
// one is serialised or cleared.
Result<Object> data_of(Activation& a, Object self) {
    auto v = VINDLE_TRY(obj::get(a, self, a.str("data")));
    return v.coerce_to_object_or_bare(a);
}

Result<Value> constructor(Activation& a, Object self, std::span<const Value>) {
    if (self) obj::set_native(a.gc(), self, NativeObject::of(NativeKind::SharedObject));
    return Value(self);
}

Result<Value> get_local(Activation& a, Object, std::span<const Value> args) {
    ParametersExt p{args};
    auto name_v = VINDLE_TRY(p.get_value(0).coerce_to_string(a));
    const std::string name = name_v.to_utf8();
    std::string movie_url;
    if (a.base_clip)
        if (const common::SwfMovie m = a.base_clip->movie()) movie_url = m->url();
    std::optional<std::string> local_path;
    // A localPath that is not a string is ignored, as if it had not been passed; it is not
    // coerced.
    if (args.size() > 1 && args[1].kind() == ValueKind::String)
        local_path = args[1].as_string_raw().to_utf8();
    const bool secure = p.get_bool(a.swf_version, 2);
    auto full = full_name(movie_url, name, local_path, secure);
    if (!full) {
        Avm1::log().warn("{}", full.error());
        return Value::null();
    }
    Avm1SharedObjects* cache = a.context.avm1_shared_objects;
    // A hit returns before storage is read, so two getLocal calls with the same full name share
    // one object and see each other's unsaved changes.
    if (cache)
        if (Object cached = cache->get(*full)) return Value(cached);
    Object cls(a.avm1().global_env(a.swf_version).shared_object_class.get());
    auto made = VINDLE_TRY(fn::construct(a, cls, {}));
    Object so = made.object_or_null();
    if (!so) return Value::null();
    // The construct call above runs whatever class object the environment holds, so the kind is
    // checked before the payload is written.
    if (obj::native(so).kind == NativeKind::SharedObject) {
        // The payload is named once, here.
        Value name(AvmString::new_utf8(a.gc(), *full));
        name.barrier(a.gc());
        so->native.primitive = name;
    }
    Object data;
    if (a.context.storage)
        if (auto bytes = a.context.storage->get(*full)) {
            // The reader has to outlive the deserialize_lso call, which is handed its object
            // table. A record that does not parse leaves `data` null and the script gets a fresh,
            // empty object.
            lso::read::Reader reader;
            if (auto doc = reader.parse(*bytes))
                data = amf::deserialize_lso(a, doc->body, reader.amf0().object_table());
        }
    if (!data) {
        Object proto(a.avm1().global_env(a.swf_version).object_proto.get());
        data = obj::new_impl(a.strings(), Value(proto), NativeObject::none());
    }
    // The property cannot be deleted but can be overwritten, since READ_ONLY is not set. Caching
    // comes after this step, so an object found in the cache has already been given its `data`.
    obj::define_value(a.gc(), so, a.str("data"), Value(data), Attribute::DONT_DELETE);
    if (cache) cache->insert(a.gc(), *full, so);
    return Value(so);
}

// The serialised image of `self`'s data: none when there is nothing to write.
Result<std::optional<std::vector<uint8_t>>> image_of(Activation& a, Object self, const std::string& name) {
    auto data = VINDLE_TRY(data_of(a, self));
    lso::Lso doc = new_lso(a, name, data);
    if (doc.body.empty()) return std::optional<std::vector<uint8_t>>();
    auto bytes = lso::write::write_to_bytes(doc);
    if (!bytes) return std::optional<std::vector<uint8_t>>(std::vector<uint8_t>());
    return std::optional<std::vector<uint8_t>>(std::move(*bytes));
}

Result<Value> flush(Activation& a, Object self, std::span<const Value>) {
    auto name = name_of(self);
    if (!name) return Value();
    auto image = image_of(a, self, *name);
    if (!image) return fail(image.error());
    // Nothing to save counts as success, and storage is not touched.
    if (!*image) return Value::boolean(true);
    // An image that could not be written is not stored.
    if ((*image)->empty() || !a.context.storage) return Value::boolean(false);
    return Value::boolean(a.context.storage->put(*name, std::move(**image)));
}

Result<Value> get_size(Activation& a, Object self, std::span<const Value>) {
    auto name = name_of(self);
    if (!name) return Value();
    auto image = VINDLE_TRY(image_of(a, self, *name));
    // Both cases without bytes give 0: nullopt here, and the empty vector of a failed write
    // through its size below.
    if (!image) return Value(0.0);
    return Value(static_cast<double>((image)->size()));
}

Result<Value> clear(Activation& a, Object self, std::span<const Value>) {
    auto data = VINDLE_TRY(data_of(a, self));
    for (AvmString key : obj::get_keys(a, data, false)) obj::remove(a, data, key);
    // flush writes nothing for an empty body, so the stored record has to be removed here or the
    // old data would load again in a later run. The cache entry stays, and a later getLocal
    // returns this same emptied object.
    if (auto name = name_of(self); name && a.context.storage) a.context.storage->remove_key(*name);
    return Value();
}

template <const char* Member>
Result<Value> placeholder(Activation& a, Object, std::span<const Value>) {
    if (a.context.stubs) a.context.stubs->encounter(Stub::avm1_method("SharedObject", Member));
    return Value();
}
// Named arrays are needed because a string literal cannot be a template argument; at namespace
// scope they have the static storage that placeholder's pointer parameter requires.
constexpr char CONNECT[] = "connect", SEND[] = "send", CLOSE[] = "close", SET_FPS[] = "setFps",
               ON_STATUS[] = "onStatus", ON_SYNC[] = "onSync", DELETE_ALL[] = "deleteAll",
               GET_DISK_USAGE[] = "getDiskUsage", GET_REMOTE[] = "getRemote";

}  // namespace

// Builds host, path and name joined by "/". A movie at /games/play.swf on host H with the name
// "save" gives H/games/play.swf/save; with localPath "/games" it gives H/games/save, which other
// movies below that folder can share.
std::expected<std::string, std::string> full_name(std::string_view movie_url, std::string_view name,
                                                  std::optional<std::string_view> local_path, bool secure) {
    for (unsigned char c : name)
        if (invalid_name_char(c))
            return std::unexpected("SharedObject::get_local: Invalid character in name");
    auto url = url::Url::parse(movie_url);
    if (!url) return std::unexpected("SharedObject::get_local: Unable to parse movie URL");
    url->set_fragment(std::nullopt);
    url->set_query(std::nullopt);
    if (secure && url->scheme() != "https")
        return std::unexpected(
            "SharedObject.get_local: Tried to load a secure shared object from non-HTTPS origin");
    std::string movie_path = strip_one(url->path(), true, true);
    std::string host;
    if (url->scheme() == "file") {
        host = "localhost";
        // Drops a Windows drive: "C:/dir/m.swf" becomes "dir/m.swf". This comes before the
        // localPath test, so localPath is compared with the path without its drive.
        if (movie_path.size() >= 3 && movie_path[1] == ':' && movie_path[2] == '/') movie_path.erase(0, 3);
    } else {
        host = url->host_str().value_or("");
    }
    std::string path = movie_path;
    if (local_path) {
        // Only a truly empty string is refused. "/" is stripped to nothing further down and
        // matches every movie, giving H//save.
        if (local_path->empty())
            return std::unexpected("SharedObject.get_local: localPath parameter is empty");
        std::string lp = strip_one(std::string(*local_path), true, true);
        // A prefix must end at a segment boundary. For "games/play.swf", "games" matches because a
        // "/" follows it, but "ga" does not.
        const bool matches =
            lp.empty() || movie_path == lp ||
            (movie_path.starts_with(lp) && movie_path.size() > lp.size() && movie_path[lp.size()] == '/');
        if (!matches)
            return std::unexpected("SharedObject.get_local: localPath parameter does not match SWF path");
        path = lp;
    }
    // Every segment is checked as the movie wrote it: the marker before a name
    // with "/" must not hide a leading "./" or "../" of the name.
    const std::string unmarked = host + "/" + path + "/" + std::string(name);
    size_t start = 0;
    while (start <= unmarked.size()) {
        size_t slash = unmarked.find('/', start);
        if (slash == std::string::npos) slash = unmarked.size();
        // Refuses any segment that starts with a dot, so ".", ".." and ".hidden" alike. Empty
        // segments, as in "H//save", are skipped by the first condition.
        if (slash > start && unmarked[start] == '.')
            return std::unexpected("SharedObject.get_local: Invalid path with .. segments");
        // Moves past the slash. On the last segment this sets start to size + 1, which ends the
        // loop.
        start = slash + 1;
    }
    std::string full =
        host + "/" + path + "/" + (name.find('/') != std::string_view::npos ? "#" : "") + std::string(name);
    // A movie without a host would give a name starting with "/": the key stays
    // relative to the storage folder.
    while (!full.empty() && full.front() == '/') full.erase(0, 1);
    // The first loop saw only `name`; this one also covers the host and path parts.
    for (unsigned char c : full)
        if (c < 0x20 || c == 0x7F)
            return std::unexpected("SharedObject::get_local: Invalid character in name");
    return full;
}

void flush_all(UpdateContext& context) {
    if (context.avm1_shared_objects == nullptr || context.avm1 == nullptr) return;
    ActivationId id;
    id.name = "[Flush]";
    Activation a = Activation::from_stub(context, std::move(id));
    for (const auto& [name, so] : context.avm1_shared_objects->entries()) {
        // A failed flush is logged and the loop goes on, so one object's error does not keep the
        // rest from being saved.
        auto r = flush(a, Object(so.get()), {});
        if (!r) Avm1::log().warn("SharedObject flush of {} failed: {}", name, avm1::to_string(r.error()));
    }
}

std::span<const Declaration> proto_declarations() {
    static const std::vector<Declaration> table{
        Declaration::method("connect", placeholder<CONNECT>, DD),
        Declaration::method("send", placeholder<SEND>, DD),
        Declaration::method("flush", flush, DD),
        Declaration::method("close", placeholder<CLOSE>, DD),
        Declaration::method("getSize", get_size, DD),
        Declaration::method("setFps", placeholder<SET_FPS>, DD),
        Declaration::method("clear", clear, DD),
        Declaration::method("onStatus", placeholder<ON_STATUS>, DD),
        Declaration::method("onSync", placeholder<ON_SYNC>, DD),
    };
    return table;
}

std::span<const Declaration> class_declarations() {
    static const std::vector<Declaration> table{
        Declaration::method("deleteAll", placeholder<DELETE_ALL>, Attribute::DONT_ENUM),
        Declaration::method("getDiskUsage", placeholder<GET_DISK_USAGE>, Attribute::DONT_ENUM),
        Declaration::method("getLocal", get_local, 0),
        Declaration::method("getRemote", placeholder<GET_REMOTE>, 0),
    };
    return table;
}

// The same native serves a plain call and `new`, hence its test for a null self.
gc::Gc<FunctionObject> payload(gc::Mutation& mc) {
    return mc.alloc<FunctionObject>(Executable::of_native(constructor), constructor);
}

}  // namespace vindle::avm1::shared_object
