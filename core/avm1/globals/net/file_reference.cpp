// The AVM1 `FileReference` and `FileReferenceList` classes.

#include "core/avm1/globals/net/file_reference.hpp"

#include <chrono>
#include <utility>

#include "base/expected.hpp"
#include "base/log.hpp"
#include "core/avm1/activation.hpp"
#include "core/avm1/function.hpp"
#include "core/avm1/globals/globals.hpp"
#include "core/avm1/runtime.hpp"
#include "core/loader/file_dialog.hpp"
#include "core/stub.hpp"
#include "url/url.hpp"

namespace vindle::avm1 {

// The collector learns what the state holds from this method, so a `gc::Member` added to the class
// must be visited here too, or its target could be freed while the FileReference still points at
// it. `data`, `size` and `init` hold nothing the collector manages and are left out.
void FileReferenceData::trace(gc::Tracer& t) const {
    t.visit(creation_date);
    t.visit(modification_date);
    t.visit(creator);
    t.visit(name);
    t.visit(post_data);
    t.visit(file_type);
}

// The kind test is what makes the cast below valid. A null object, another native kind and a
// missing state all give the same null handle, so callers need a single test.
FileReferenceObject FileReferenceObject::of(Object o) {
    if (!o) return {};
    const NativeObject& n = obj::native(o);
    if (n.kind != NativeKind::FileReference || !n.state) return {};
    return FileReferenceObject(gc::static_gc_cast<FileReferenceData>(n.state));
}

// On an object that already has a payload this swaps in an empty state: the script no longer sees
// the old name, bytes or `init`, while handles taken earlier still point at the old state.
FileReferenceObject FileReferenceObject::attach(gc::Mutation& mc, Object o) {
    auto data = mc.alloc<FileReferenceData>();
    NativeObject n = NativeObject::of(NativeKind::FileReference);
    n.state = gc::Gc<gc::Object>(data);
    obj::set_native(mc, o, n);
    return FileReferenceObject(data);
}

namespace {

// A Date of the activation's version for a host time, or null when the time
// is absent or the constructor fails.
Object date_of(Activation& a, const std::optional<UtcDateTime>& time) {
    if (!time) return Object();
    // A time 1.5 seconds after the epoch becomes 1500, the millisecond count that a Date
    // constructor takes as its single argument.
    const double ms = static_cast<double>(
        std::chrono::duration_cast<std::chrono::milliseconds>(time->time_since_epoch()).count());
    Object date_class(a.avm1().global_env(a.swf_version).date_class.get());
    if (!date_class) return Object();
    Value arg(ms);
    auto made = fn::construct(a, date_class, std::span(&arg, 1));
    // A failing constructor is swallowed, so the selection still goes through and the script reads
    // that date as undefined.
    if (!made) return Object();
    return made->object_or_null();
}

// Absent text stays a null member and does not become an empty string; `string_or_undefined` later
// shows both to the script as undefined.
gc::Member<common::AvmStringRepr> string_member(gc::Mutation& mc, const std::optional<std::string>& text) {
    if (!text) return nullptr;
    return gc::Member<common::AvmStringRepr>(mc, AvmString::new_utf8(mc, *text).repr());
}

}  // namespace

// Each fact taken from the selection overwrites the old one, with null where the host gave
// nothing, so nothing of an earlier file survives a second browse. `post_data` is set by the
// script and stays as it is. The bytes go into a new vector because a running upload may still
// share the old one.
void FileReferenceObject::init_from_file_selection(Activation& a, FileDialogSelection& selection) const {
    gc::Mutation& mc = a.gc();
    FileReferenceData& d = *ptr_;
    d.init = true;
    Object created = date_of(a, selection.creation_time());
    d.creation_date = created ? gc::Member<ObjectData>(mc, created.gc()) : nullptr;
    Object modified = date_of(a, selection.modification_time());
    d.modification_date = modified ? gc::Member<ObjectData>(mc, modified.gc()) : nullptr;
    d.file_type = string_member(mc, selection.file_type());
    d.name = string_member(mc, selection.file_name());
    d.creator = string_member(mc, selection.creator());
    d.size = selection.size();
    // The selection is not read again for its bytes: they are taken, not copied.
    d.data = std::make_shared<std::vector<uint8_t>>(selection.take_contents());
}

namespace {

constexpr uint16_t DE = Attribute::DONT_ENUM;

// A missing argument reads as undefined, so `set_post_data` can convert argument 0 without looking
// at the count.
Value arg(std::span<const Value> args, size_t i) { return i < args.size() ? args[i] : Value(); }

// A stored but empty string reads as undefined, just like one that was not set.
Value string_or_undefined(const gc::Member<common::AvmStringRepr>& s) {
    if (!s) return Value();
    AvmString text(s.get());
    if (text.is_empty()) return Value();
    return Value(text);
}

Result<Value> get_name(Activation&, Object self, std::span<const Value>) {
    auto f = FileReferenceObject::of(self);
    return f ? string_or_undefined(f->name) : Value();
}

Result<Value> get_type(Activation&, Object self, std::span<const Value>) {
    auto f = FileReferenceObject::of(self);
    return f ? string_or_undefined(f->file_type) : Value();
}

Result<Value> get_creator(Activation&, Object self, std::span<const Value>) {
    auto f = FileReferenceObject::of(self);
    return f ? string_or_undefined(f->creator) : Value();
}

// An empty file gives 0, while undefined means that no size is known. The double holds sizes
// exactly up to 2^53 bytes.
Result<Value> get_size(Activation&, Object self, std::span<const Value>) {
    auto f = FileReferenceObject::of(self);
    if (!f || !f->size) return Value();
    return Value(static_cast<double>(*f->size));
}

// The script gets the stored Date itself, not a copy, so changes it makes to that object show up
// in later reads until another selection replaces it.
Result<Value> get_creation_date(Activation&, Object self, std::span<const Value>) {
    auto f = FileReferenceObject::of(self);
    if (!f || !f->creation_date) return Value();
    return Value(Object(f->creation_date.get()));
}

Result<Value> get_modification_date(Activation&, Object self, std::span<const Value>) {
    auto f = FileReferenceObject::of(self);
    if (!f || !f->modification_date) return Value();
    return Value(Object(f->modification_date.get()));
}

// Unlike the other text getters, this one gives an empty string before anything was set; undefined
// is left for objects without FileReference state.
Result<Value> get_post_data(Activation& a, Object self, std::span<const Value>) {
    auto f = FileReferenceObject::of(self);
    if (!f) return Value();
    if (!f->post_data) return Value(a.str(""));
    return Value(AvmString(f->post_data.get()));
}

// The conversion comes before the check of `self`, so a script's own `toString` runs, and its
// error is passed on, even when there is no state to store the text in.
Result<Value> set_post_data(Activation& a, Object self, std::span<const Value> args) {
    auto text = VINDLE_TRY(arg(args, 0).coerce_to_string(a));
    if (auto f = FileReferenceObject::of(self))
        f->post_data = gc::Member<common::AvmStringRepr>(a.gc(), text.repr());
    return Value();
}

// The player and the navigator a native hands its task to; nothing outside a player.
std::optional<std::pair<SharedPlayerRef, NavigatorBackend*>> task_host(Activation& a) {
    SharedPlayerRef player = a.context.player.lock();
    if (!player || a.context.navigator == nullptr) return std::nullopt;
    return std::pair{std::move(player), a.context.navigator};
}

// True means that the dialog was opened, not that a file was chosen: the choice arrives later
// through the task as onSelect or onCancel. An object without FileReference state gives undefined,
// and each refusal after that gives false.
Result<Value> browse(Activation& a, Object self, std::span<const Value> args) {
    if (!FileReferenceObject::of(self)) return Value();
    auto filters = file_reference::parse_file_filters(a, args);
    if (!filters) return fail(filters.error());
    if (!*filters) return Value::boolean(false);
    auto host = task_host(a);
    if (!host || a.context.ui == nullptr) return Value::boolean(false);
    auto dialog = a.context.ui->display_file_open_dialog(**filters);
    if (!dialog) return Value::boolean(false);
    // The dialog outlives this call, so the object is stashed as a root; without that the
    // collector could free it while the user is still choosing.
    host->second->spawn_future(
        loader::select_file_dialog_avm1(std::move(host->first), a.gc().stash(self.gc()), std::move(*dialog)));
    return Value::boolean(true);
}

// There is no payload check as in `browse`: a list object carries no native state, and
// `handle_select_multiple` only defines `fileList` on it. The other steps and results are the
// same.
Result<Value> list_browse(Activation& a, Object self, std::span<const Value> args) {
    auto filters = file_reference::parse_file_filters(a, args);
    if (!filters) return fail(filters.error());
    if (!*filters) return Value::boolean(false);
    auto host = task_host(a);
    if (!host || a.context.ui == nullptr) return Value::boolean(false);
    auto dialog = a.context.ui->display_file_open_dialog_multiple(**filters);
    if (!dialog) return Value::boolean(false);
    host->second->spawn_future(loader::select_multi_file_dialog_avm1(
        std::move(host->first), a.gc().stash(self.gc()), std::move(*dialog)));
    return Value::boolean(true);
}

Result<Value> upload(Activation& a, Object self, std::span<const Value> args) {
    auto f = FileReferenceObject::of(self);
    if (!f) return Value();
    // `init` is tested before the URL is converted, so without a chosen file no script code runs
    // here.
    if (!f->init || args.empty()) return Value::boolean(false);
    auto text = VINDLE_TRY(args[0].coerce_to_string(a));
    const std::string url_text = text.to_utf8();
    auto parsed = url::Url::parse(url_text);
    if (!parsed || (parsed->scheme() != "http" && parsed->scheme() != "https")) return Value::boolean(false);
    // `upload_file` locks the player again and calls `fatal` when it is gone, so the check has to
    // come first, although the reference itself is not passed on.
    auto host = task_host(a);
    if (!host) return Value::boolean(false);
    // The fallback name is used when the host gave no name at all; a name that is present but
    // empty is sent as it is.
    std::string file_name = f->name ? AvmString(f->name.get()).to_utf8() : std::string("file");
    // Passing `f->data` adds a holder to the shared bytes. `handle_download` looks at that count
    // before it reuses their storage, so a download into the same FileReference leaves the
    // upload's bytes alone.
    host->second->spawn_future(loader::upload_file(a.context, self, url_text, f->data, file_name));
    return Value::boolean(true);
}

// The payload is not tested here: `payload_of` does that when the task reports, and without
// FileReference state no events are sent. True means that the save dialog was opened.
Result<Value> download(Activation& a, Object self, std::span<const Value> args) {
    if (args.empty()) return Value::boolean(false);
    auto text = VINDLE_TRY(args[0].coerce_to_string(a));
    const std::string url_text = text.to_utf8();
    auto parsed = url::Url::parse(url_text);
    // Any URL that parses is accepted, whereas `upload` insists on http or https.
    if (!parsed) return Value::boolean(false);
    std::string file_name;
    // The argument count decides, not the value: an explicit undefined is converted to a string
    // and used as the suggested name.
    if (args.size() >= 2) {
        auto given = VINDLE_TRY(args[1].coerce_to_string(a));
        file_name = given.to_utf8();
    } else {
        file_name = loader::download_file_name(*parsed);
    }
    auto host = task_host(a);
    if (!host || a.context.ui == nullptr) return Value::boolean(false);
    auto dialog = a.context.ui->display_file_save_dialog(file_name, loader::download_dialog_title(*parsed));
    if (!dialog) return Value::boolean(false);
    host->second->spawn_future(loader::download_file_dialog(std::move(host->first), a.gc().stash(self.gc()),
                                                            url_text, std::move(*dialog)));
    return Value::boolean(true);
}

Result<Value> cancel(Activation& a, Object, std::span<const Value>) {
    a.context.encounter_stub(Stub::avm1_method("FileReference", "cancel"));
    return Value();
}

// `new` gives what a native constructor returns: the object itself.
Result<Value> construct(Activation& a, Object self, std::span<const Value>) {
    if (!self) return Value();
    FileReferenceObject::attach(a.gc(), self);
    return Value(self);
}

// `FileReference()` without `new` gives undefined and attaches no state; `construct` handles
// `new`.
Result<Value> call_as_function(Activation&, Object, std::span<const Value>) { return Value(); }

Result<Value> gives_undefined(Activation&, Object, std::span<const Value>) { return Value(); }

}  // namespace

namespace file_reference {

// The table is a static local because the returned span points into it. Properties with a null
// setter can be read but have no setter; `postData` is the one with both.
std::span<const Declaration> proto_declarations() {
    static const std::vector<Declaration> table{
        Declaration::function_getter("name", get_name, nullptr, DE),
        Declaration::function_getter("type", get_type, nullptr, DE),
        Declaration::function_getter("size", get_size, nullptr, DE),
        Declaration::function_getter("modificationDate", get_modification_date, nullptr, DE),
        Declaration::function_getter("creationDate", get_creation_date, nullptr, DE),
        Declaration::function_getter("creator", get_creator, nullptr, DE),
        Declaration::function_getter("postData", get_post_data, set_post_data, DE),
        Declaration::method("browse", browse, DE),
        Declaration::method("upload", upload, DE),
        Declaration::method("download", download, DE),
        Declaration::method("cancel", cancel, DE),
    };
    return table;
}

std::span<const Declaration> list_proto_declarations() {
    static const std::vector<Declaration> table{
        Declaration::method("browse", list_browse, DE),
    };
    return table;
}

gc::Gc<FunctionObject> payload(gc::Mutation& mc) {
    return mc.alloc<FunctionObject>(Executable::of_native(call_as_function), construct);
}

gc::Gc<FunctionObject> list_payload(gc::Mutation& mc) {
    // No native constructor: `new` gives the fresh instance.
    return mc.alloc<FunctionObject>(Executable::of_native(gives_undefined), nullptr);
}

// The result has three outcomes: an error when a getter threw, an empty optional when the object
// lacks the field, and a value otherwise. A field that is present but undefined counts as a value,
// so the caller goes on to convert it.
Result<std::optional<Value>> get_own_filter_field(Activation& a, Object filter, AvmString name) {
    if (!obj::has_own_property(filter, a.swf_version, name)) return std::optional<Value>();
    auto v = VINDLE_TRY(obj::get(a, filter, name));
    return std::optional<Value>(v);
}

// The list is taken whole or not at all: with one good filter followed by one that lacks
// `extension`, the result is nothing, and the good filter is dropped too.
Result<std::optional<std::vector<FileFilter>>> parse_file_filters(Activation& a,
                                                                  std::span<const Value> args) {
    using Out = std::optional<std::vector<FileFilter>>;
    if (args.empty()) return Out(std::vector<FileFilter>());
    Object list = args[0].object_or_null();
    if (!list) return Out();
    auto length = VINDLE_TRY(obj::get_stored(a, list, a.strings().common().str_length));
    auto count = VINDLE_TRY(length.coerce_to_u32(a));
    // An empty list is refused, unlike a missing argument: `browse([])` returns false, while
    // `browse()` gets an empty filter list and goes on to the dialog.
    if (count == 0) return Out();
    std::vector<FileFilter> filters;
    const AvmString description_key = a.str("description");
    const AvmString extension_key = a.str("extension");
    const AvmString mac_type_key = a.str("macType");
    for (uint32_t i = 0; i < count; ++i) {
        Object item = obj::get_element(a, list, static_cast<int32_t>(i)).object_or_null();
        // A hole or a primitive ends the parse, so an object that claims a huge `length` stops at
        // the first index that holds no object.
        if (!item) return Out();
        auto description = VINDLE_TRY(get_own_filter_field(a, item, description_key));
        auto extension = VINDLE_TRY(get_own_filter_field(a, item, extension_key));
        // All three fields are read before any is judged, so a `macType` getter runs, and can
        // throw, even when `description` is missing. The result stays wrapped here, which is why
        // `*mac_type` below is the optional and not the value.
        auto mac_type = get_own_filter_field(a, item, mac_type_key);
        if (!mac_type) return fail(mac_type.error());
        if (!description || !extension) return Out();
        auto description_text = VINDLE_TRY((description)->coerce_to_string(a));
        auto extension_text = VINDLE_TRY((extension)->coerce_to_string(a));
        // Empty text is as bad as a missing field for these two. `macType` may be absent or empty
        // without spoiling the filter.
        if (description_text.is_empty() || extension_text.is_empty()) return Out();
        FileFilter filter{description_text.to_utf8(), extension_text.to_utf8(), std::nullopt};
        if (*mac_type) {
            auto mac_text = VINDLE_TRY((*mac_type)->coerce_to_string(a));
            filter.mac_type = mac_text.to_utf8();
        }
        filters.push_back(std::move(filter));
    }
    return Out(std::move(filters));
}

}  // namespace file_reference

}  // namespace vindle::avm1
