// The natives of flash.display.Loader: its instance allocator, load,
// loadBytes, unload, unloadAndStop and close, and the conversion of a
// URLRequest into the core request.

#include "core/avm2/globals/flash/display/loader.hpp"

#include <string>
#include <utility>
#include <vector>

#include "base/log.hpp"
#include "core/avm2/avm2.hpp"
#include "core/avm2/domain.hpp"
#include "core/avm2/globals/flash/display/display_allocation.hpp"
#include "core/avm2/globals/flash/display/display_natives.hpp"
#include "core/avm2/globals/layout.gen.h"
#include "core/avm2/globals/natives.gen.h"
#include "core/avm2/object/array_object.hpp"
#include "core/avm2/object/byte_array_object.hpp"
#include "core/avm2/object/class_object.hpp"
#include "core/avm2/object/event_object.hpp"
#include "core/avm2/object/loader_info_object.hpp"
#include "core/avm2/object/stage_object.hpp"
#include "core/avm2/player_engine.hpp"
#include "core/avm2/system_classes.hpp"
#include "core/context.hpp"
#include "core/display_object/loader_display.hpp"
#include "core/display_object/movie_clip.hpp"
#include "core/frame_lifecycle.hpp"
#include "core/loader/content_type.hpp"
#include "core/loader/load_manager.hpp"
#include "core/script/display_script_hooks.hpp"
#include "core/timeline/unload.hpp"

namespace vindle::avm2::globals::flash::display::loader {

using vindle::DisplayObject;
using vindle::DisplayObjectFlags;
namespace url_request = layout::flash::net::url_request;

namespace {

// The content LoaderInfo of a Loader object; a receiver without one is a
// broken invariant of the allocator.
Result<Object> content_loader_info(const Value& receiver) {
    const Object loader = receiver.as_object();
    if (!loader) return fail(Error::host("Loader native without a Loader receiver"));
    const Value& slot = loader.get_slot(layout::flash::display::loader::_content_loader_info.index());
    // This test lets the callers use the result without one of their own: load dereferences
    // data_of(info) directly and relies on it being a LoaderInfo.
    if (LoaderInfoObject::data_of(slot) == nullptr)
        return fail(Error::host("Loader without a content LoaderInfo"));
    return slot.as_object();
}

// Removes the loads of this LoaderInfo that have not delivered yet: their
// later results find no record and are dropped.
void cancel_pending_loads(UpdateContext& context, Object loader_info) {
    LoadManager* manager = context.load_manager;
    if (manager == nullptr) return;
    // The manager holds the loads of the whole player, so each record has to pass three tests
    // before it goes: still undelivered, started from AVM2, and tied to this very LoaderInfo.
    for (const LoaderHandle& handle : manager->handles()) {
        const MovieLoader* record = manager->get(handle);
        if (record == nullptr) continue;
        // A load in another state, such as a failed one, keeps its record.
        if (record->status != LoadStatus::Pending && record->status != LoadStatus::Preloading) continue;
        const auto* avm2 = std::get_if<LoaderScriptContext::Avm2>(&record->script_context.value);
        // The objects are compared by identity, so loads of other Loaders go on undisturbed.
        if (avm2 == nullptr || avm2->loader_info.get() != loader_info.gc_object().get()) continue;
        manager->remove(handle);
    }
}

// The result can be empty; both users test it before they read its URL.
common::SwfMovie running_movie(const UpdateContext& context) { return caller_movie(context); }

Result<std::string> string_of(Activation& activation, const Value& value) {
    // The coercion can run a script's toString, which may throw or change other objects. Callers
    // therefore pass the error on, and must not count on script-visible state staying the same
    // across the call.
    auto text = value.coerce_to_string(activation);
    if (!text) return fail(std::move(text).error());
    return text->to_utf8();
}

// The context object a load keeps: a LoaderContext, else none.
gc::Gc<gc::Object> context_object(const Value& value) {
    return value.is_object() ? value.as_object().gc_object() : gc::Gc<gc::Object>();
}

// The ioError of a loadBytes whose bytes could not be installed, sent at the
// end of the frame to the LoaderInfo of the Loader shown by `loader_display`.
void report_bytes_error(UpdateContext& context, DisplayObject loader_display) {
    // This runs later than the loadBytes call that queued it, so every link from the display
    // object to its LoaderInfo is tested again. If one is gone the event is dropped without a
    // sound.
    auto display = loader_display.as<vindle::display_object::LoaderDisplay>();
    if (!display || context.avm2 == nullptr) return;
    const Object loader = Object::from_gc_object(display->avm2_object());
    if (!loader) return;
    const Value& info = loader.get_slot(layout::flash::display::loader::_content_loader_info.index());
    if (LoaderInfoObject::data_of(info) == nullptr) return;
    // No script is calling at the end of the frame, so the event is built in an activation of the
    // player's own, in the domain of the stage.
    Activation activation = player_activation(context, context.avm2->stage_domain);
    // The order is that of the IOErrorEvent constructor: type, bubbles, cancelable, text and error
    // id.
    const Value args[] = {
        Value::string(common::AvmString::new_utf8(activation.gc(), "ioError")), Value::boolean(false),
        Value::boolean(false),
        Value::string(common::AvmString::new_utf8(activation.gc(), "Error #2036: Load Never Completed.")),
        Value::integer(2036)};
    Object event =
        EventObject::from_class_and_args(activation, activation.avm2().classes().io_error_event, args);
    Avm2::dispatch_event(context, event, info.as_object());
}

}  // namespace

Result<Request> request_from_url_request(Activation& activation, Object request) {
    // Both a null request and a null URL raise error 2007; the name passed along tells the script
    // which of the two was missing.
    if (!request) return fail(make_error_2007(activation, "request"));
    const Value url_value = request.get_slot(url_request::_url.index());
    if (url_value.is_nullish()) return fail(make_error_2007(activation, "url"));
    // The conversions run in a fixed order: URL, method, headers, then content type and data. Each
    // may call script code, and the first one that fails ends the function with its error.
    std::string url = VINDLE_TRY(string_of(activation, url_value));
    const std::string method_text =
        VINDLE_TRY(string_of(activation, request.get_slot(url_request::_method.index())));

    HeaderList headers;
    const Value headers_value = request.get_slot(url_request::_request_headers.index());
    // A requestHeaders value that is not an Array counts as no headers and raises no error.
    if (auto* array = headers_value.is_object() ? headers_value.as_object().as<ArrayObjectData>() : nullptr) {
        const ClassObject& header_class = activation.avm2().classes().url_request_header;
        // The length is read once, but converting a name or value below can run script code that
        // alters the array. The storage is therefore fetched anew for each index, and an element
        // that has vanished is skipped. Elements added meanwhile are not visited.
        const size_t length = array->storage()->length();
        for (size_t i = 0; i < length; ++i) {
            std::optional<Value> element;
            if (auto* again = headers_value.as_object().as<ArrayObjectData>())
                element = again->storage()->get(i);
            if (!element || !element->is_object()) continue;
            const Object header = element->as_object();
            gc::Gc<ClassData> cls = header.instance_class();
            // The whole class chain is searched, so instances of subclasses count as headers. An
            // unrelated object is skipped even if it has a name and a value; this test also has to
            // come before the slot reads, whose indices belong to URLRequestHeader.
            if (!cls || !cls->has_class_in_chain(header_class.inner_class_definition().get())) continue;
            std::string name = VINDLE_TRY(
                string_of(activation, header.get_slot(layout::flash::net::url_request_header::name.index())));
            std::string value = VINDLE_TRY(string_of(
                activation, header.get_slot(layout::flash::net::url_request_header::value.index())));
            bool replaced = false;
            // Names are compared exactly, so "Accept" and "accept" stay two headers. The list A:1,
            // B:2, A:3 ends as A:3, B:2.
            for (auto& [n, v] : headers)
                if (n == name) {
                    v = value;
                    replaced = true;
                    break;
                }
            if (!replaced) headers.emplace_back(std::move(name), std::move(value));
        }
    }

    // Only the letters A to Z are lowered, without regard to the locale, so "POST" and "Post" both
    // pass as post.
    std::string lowered = method_text;
    for (char& c : lowered)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    // This comes before the data is looked at, so with another method such as "PUT" no toString of
    // the data runs.
    if (lowered != "get" && lowered != "post")
        return fail(Error::host("URLRequest should have a valid method"));
    const bool post = lowered == "post";

    std::optional<std::pair<std::vector<uint8_t>, std::string>> body;
    const Value data = request.get_slot(url_request::_data.index());
    if (!data.is_nullish()) {
        if (post) {
            std::string content_type =
                VINDLE_TRY(string_of(activation, request.get_slot(url_request::_content_type.index())));
            std::vector<uint8_t> bytes;
            if (auto* byte_array = data.is_object() ? data.as_object().as<ByteArrayObjectData>() : nullptr) {
                // The bytes are copied from the start of the array, whatever its position, so a
                // script that writes to the ByteArray afterwards does not change the request.
                auto storage = byte_array->storage();
                bytes.assign(storage->bytes().begin(), storage->bytes().end());
            } else {
                const std::string text = VINDLE_TRY(string_of(activation, data));
                bytes.assign(text.begin(), text.end());
            }
            // Empty data leaves `body` unset, and that in turn decides the method below.
            if (!bytes.empty()) body.emplace(std::move(bytes), std::move(content_type));
        } else {
            const std::string text = VINDLE_TRY(string_of(activation, data));
            // "a.swf" with the data "x=1" becomes "a.swf?x=1". The text is appended as it is, with
            // no escaping.
            if (url.find('?') == std::string::npos) url += '?';
            url += text;
        }
    }
    Request out;
    out.url = std::move(url);
    // The method follows from the body and not from the method text: a request marked POST whose
    // data is null or empty goes out as GET.
    out.method = body ? NavigationMethod::Post : NavigationMethod::Get;
    out.body = std::move(body);
    out.headers = std::move(headers);
    return out;
}

// The loader's display object, a container of the root movie kept on the
// orphan list while it has no parent and named "instanceN", and its content
// LoaderInfo, not yet loaded with a placeholder movie.
Result<Object> loader_allocator(Activation& activation, ClassObject class_object) {
    UpdateContext* context = activation.context;
    // Without a player context there is nothing to attach a display object to, so a plain script
    // object is made, with no LoaderInfo in its slot.
    if (context == nullptr) return scriptobject_allocator(activation, class_object);
    gc::Mutation& mc = activation.gc();

    auto display = vindle::display_object::LoaderDisplay::create(mc, root_movie(*context));
    DisplayObject object(display);
    object->base().set_flag(DisplayObjectFlags::PLACED_BY_SCRIPT, true);
    if (context->orphan_manager != nullptr) context->orphan_manager->add_orphan_obj(mc, object);
    Object made = make_stage_object(activation, object, class_object);
    // The two objects now point at each other. The stage object leads natives to the display
    // object, and this back link lets report_bytes_error get from the display object to the
    // Loader.
    display->set_avm2_object(mc, made.gc_object());
    name_if_unnamed(*context, object);

    // The display object is taken through its frame steps here and now, so it is complete when the
    // constructor goes on. The skip flag is raised only after this enter_frame call, so that it
    // applies to the next one and not to this.
    object->enter_frame(*context);
    object->construct_frame(*context);
    object->base().set_flag(DisplayObjectFlags::SKIP_NEXT_ENTER_FRAME, true);
    vindle::display_object::on_construction_complete(*context, object);

    // The LoaderInfo comes after the Loader because it takes the Loader as an argument. It starts
    // with an empty movie and no root object.
    Object info = VINDLE_TRY(LoaderInfoObject::make(activation, LoaderInfoObject::empty_movie(*context),
                                                    DisplayObject(), made, false));
    // The other natives depend on this slot being filled: content_loader_info fails for a Loader
    // without it.
    VINDLE_TRY(made.set_slot(layout::flash::display::loader::_content_loader_info.index(),
                             Value::object(info), activation));
    return made;
}

Result<Value> load(Activation& activation, Value receiver, std::span<const Value> args) {
    const Value request = arg(args, 0);
    // A null request is refused before anything is touched, so the earlier content and any running
    // load survive it.
    if (request.is_nullish()) return fail(make_error_2007(activation, "request"));
    UpdateContext* context = activation.context;
    if (context == nullptr) return Value::undefined();
    gc::Mutation& mc = activation.gc();
    const Object info = VINDLE_TRY(content_loader_info(receiver));

    // Running loads are cancelled before the content goes, so that none of them can deliver into
    // the Loader once it has been cleared.
    cancel_pending_loads(*context, info);
    LoaderInfoObject::unload(*context, info);
    // One clip serves two ends: it becomes the root of the LoaderInfo and the target of the load.
    // That is how bytesLoaded can follow the progress while the movie is still arriving.
    auto clip = vindle::display_object::MovieClip::create(mc, LoaderInfoObject::empty_movie(*context));
    LoaderInfoObject::data_of(Value::object(info))
        ->set_not_yet_loaded(mc, LoaderInfoObject::empty_movie(*context), DisplayObject(clip), false);

    // The request is converted only after the earlier content has been unloaded, so a null URL or
    // a throwing toString ends the call with the Loader already emptied.
    Request converted = VINDLE_TRY(request_from_url_request(activation, request.as_object()));
    const common::SwfMovie movie = running_movie(*context);
    std::optional<std::string> loader_url;
    if (movie) loader_url = movie->url();
    gc::Gc<DomainData> domain = activation.domain();
    if (!domain) return fail(Error::host("Missing caller domain in Loader.load"));

    // The player is held weakly and may be on its way out. In that case, or without a load manager
    // or navigator, no load is started and the script sees no error.
    SharedPlayerRef player = context->player.lock();
    if (!player || context->load_manager == nullptr || context->navigator == nullptr)
        return Value::undefined();
    // The LoaderInfo stored here is what cancel_pending_loads later compares to find this load.
    // The last field stays empty, whereas load_bytes passes the caller's sandbox type there.
    LoaderScriptContext script{LoaderScriptContext::Avm2{context_object(arg(args, 1)), info.gc_object(),
                                                         gc::Gc<gc::Object>(domain), std::nullopt}};
    // The load is only started here and load returns at once. The converted request, the URL and
    // the script context are moved into it and must not be used after this statement.
    context->navigator->spawn_future(context->load_manager->load_movie_into_clip(
        mc, std::move(player), DisplayObject(clip), std::move(converted), std::move(loader_url),
        std::move(script)));
    return Value::undefined();
}

Result<Value> load_bytes(Activation& activation, Value receiver, std::span<const Value> args) {
    const Value bytes_value = arg(args, 0);
    if (bytes_value.is_nullish()) return fail(make_error_2007(activation, "data"));
    UpdateContext* context = activation.context;
    if (context == nullptr) return Value::undefined();
    gc::Mutation& mc = activation.gc();
    // The bytes are copied whole, from index 0 and not from the array's position, so nothing a
    // script does to the ByteArray during the load reaches them. An object that is not a ByteArray
    // gives no bytes.
    std::vector<uint8_t> bytes;
    if (auto* byte_array = bytes_value.as_object().as<ByteArrayObjectData>()) {
        auto storage = byte_array->storage();
        bytes.assign(storage->bytes().begin(), storage->bytes().end());
    }
    // The test stands before the cancelling and unloading below, so a refused call leaves the
    // Loader as it was. The type is checked before the slot is read, because the slot index has
    // meaning only for a LoaderContext. Image bytes such as a PNG pass even when allowCodeImport
    // is false.
    const Value context_value = arg(args, 1);
    // Code from bytes runs only where the context allows it.
    if (context_value.is_object() &&
        context_value.is_of_type(activation,
                                 *activation.avm2().classes().loader_context.inner_class_definition()) &&
        !context_value.as_object()
             .get_slot(layout::flash::system::loader_context::allow_code_import.index())
             .coerce_to_boolean() &&
        sniff_unwrapped(bytes).type == ContentType::Swf)
        return fail(Error::from_error_object(avm2::security_error(
            activation, "Error #3226: Cannot import a SWF file when LoaderContext.allowCodeImport is false.",
            3226)));

    const Object info = VINDLE_TRY(content_loader_info(receiver));
    // As in load, undelivered loads go first and the shown content second, so a late result cannot
    // replace what these bytes install.
    cancel_pending_loads(*context, info);
    LoaderInfoObject::unload(*context, info);
    auto clip = vindle::display_object::MovieClip::create(mc, LoaderInfoObject::empty_movie(*context));

    gc::Gc<DomainData> domain = activation.domain();
    if (!domain) return fail(Error::host("Missing caller domain in Loader.loadBytes"));
    const common::SwfMovie movie = running_movie(*context);
    const std::string loader_url = movie ? movie->url() : std::string();
    const common::SandboxType sandbox = movie ? movie->sandbox_type() : common::SandboxType::LocalTrusted;
    if (context->load_manager == nullptr) return Value::undefined();

    LoaderScriptContext script{LoaderScriptContext::Avm2{context_object(context_value), info.gc_object(),
                                                         gc::Gc<gc::Object>(domain), sandbox}};
    // The record has to exist before the bytes are handed over, because movie_loader_data is given
    // only its handle. While it is Pending, cancel_pending_loads can find it too.
    const LoaderHandle handle = context->load_manager->add_loader(
        mc, MovieLoader{DisplayObject(clip), std::nullopt, std::move(script), std::nullopt,
                        common::SwfMovie(), LoadStatus::Pending});
    // The AVM1 side is unloaded while the clip still holds its old movie, since that movie decides
    // whether there is an AVM1 side at all. The next call then empties the clip for the new
    // content.
    if (clip->movie() && !is_avm2_movie(clip->movie())) vindle::display_object::avm1_unload(*clip, *context);
    vindle::display_object::replace_with_movie(*clip, *context, std::nullopt, false, nullptr);

    // Bytes have no address of their own, so one is derived from the caller's: for a caller at
    // "main.swf" it is "main.swf/[[DYNAMIC]]/1".
    const std::string url = loader_url + "/[[DYNAMIC]]/1";
    // Unlike load, this spawns no future: the bytes are handed over within the call, and a failure
    // is known as soon as it returns.
    LoadResult installed =
        MovieLoader::movie_loader_data(handle, *context, bytes, std::nullopt, url, 0, false, loader_url);
    if (!installed) {
        // The load is over: the record goes and the script hears of it at the
        // end of the frame.
        logger("vindle_core::avm2")->warn("Error in Loader.loadBytes: {}", installed.error().debug_string());
        // The record is looked up again by its handle, because it may have been removed while the
        // bytes were being installed. Failed also takes it out of reach of cancel_pending_loads.
        if (MovieLoader* record = context->load_manager->get(handle)) record->status = LoadStatus::Failed;
        const StageObjectData* stage = receiver.as_object().as<StageObjectData>();
        if (stage != nullptr && stage->display_object()) {
            DisplayObject loader_display(gc::static_gc_cast<vindle::TDisplayObject>(stage->display_object()));
            // The callback captures nothing. The display object travels as an argument of the
            // queue and reaches report_bytes_error that way, so no collected reference hides
            // inside the lambda.
            context->end_of_frame_callbacks->push(
                mc, loader_display, [](UpdateContext& c, DisplayObject o) { report_bytes_error(c, o); });
        }
    }
    // A failed installation is not thrown: the caller gets undefined either way and learns of the
    // failure from the ioError event.
    return Value::undefined();
}

Result<Value> unload(Activation& activation, Value receiver, std::span<const Value>) {
    if (activation.context == nullptr) return Value::undefined();
    const Object info = VINDLE_TRY(content_loader_info(receiver));
    // Only the content goes. A load that has not delivered yet is left running, since cancelling
    // is done by load, loadBytes and close.
    LoaderInfoObject::unload(*activation.context, info);
    return Value::undefined();
}

Result<Value> unload_and_stop(Activation& activation, Value receiver, std::span<const Value>) {
    if (activation.context == nullptr) return Value::undefined();
    const Object info = VINDLE_TRY(content_loader_info(receiver));
    LoaderInfoObject::unload_and_stop(*activation.context, info);
    return Value::undefined();
}

Result<Value> close(Activation& activation, Value receiver, std::span<const Value>) {
    if (activation.context == nullptr) return Value::undefined();
    const Object info = VINDLE_TRY(content_loader_info(receiver));
    // The reverse of unload: undelivered loads are dropped and content already shown stays. With
    // nothing pending the call does nothing.
    cancel_pending_loads(*activation.context, info);
    return Value::undefined();
}

}  // namespace vindle::avm2::globals::flash::display::loader
