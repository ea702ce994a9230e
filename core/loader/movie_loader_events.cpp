// The reports of a movie load: progress, completion, failure, and the budgeted
// preload step that leads to completion.

#include <algorithm>

#include "base/expected.hpp"
#include "base/fatal.hpp"
#include "base/log.hpp"
#include "core/builtin_movies.hpp"
#include "core/context.hpp"
#include "core/display_object/loader_display.hpp"
#include "core/display_object/movie_clip.hpp"
#include "core/loader/load_manager.hpp"
#include "core/script/loader_hooks.hpp"
#include "core/timeline/unload.hpp"

namespace vindle {

namespace {

using loader::Avm1Value;

// Every reporter here returns this when the handle no longer finds a record, so a load that was
// dropped ends as cancelled.
LoadResult movie_loader_events_cancelled() {
    return std::unexpected(loader::Error{loader::Error::Cancelled{}});
}

// The AVM1 object of a load's target, undefined when it has none.
Avm1Value target_object(DisplayObject target) {
    // A target that is not a movie clip, or a clip whose AVM1 object is null, falls through to
    // undefined, so the listener still gets its full argument list.
    if (auto clip = target.as<display_object::MovieClip>())
        if (gc::Gc<gc::Object> o = clip->avm1_object()) return o;
    return loader::Avm1Undefined{};
}

// broadcastMessage(event, target, args...) on the record's MovieClipLoader, when
// it has one and an engine is there to run it.
void broadcast(UpdateContext& context, const LoaderScriptContext::Avm1& avm1, DisplayObject target,
               const char* event, std::vector<Avm1Value> rest) {
    // A missing broadcaster or engine is no failure: nothing is sent and the load goes on.
    if (!avm1.broadcaster || context.loader_hooks == nullptr) return;
    std::vector<Avm1Value> args;
    // Two extra slots hold the event name and the target, so onLoadProgress with its two numbers
    // makes four arguments.
    args.reserve(rest.size() + 2);
    args.emplace_back(std::string(event));
    args.push_back(target_object(target));
    for (Avm1Value& v : rest) args.push_back(std::move(v));
    context.loader_hooks->avm1_broadcast_message(context, avm1.broadcaster, avm1.calling_clip,
                                                 std::move(args));
}

}  // namespace

// Chooses the report by the script context: a broadcast for AVM1, a progress event for AVM2. The
// only error is a record missing on entry. Success does not mean the record still exists, because
// a handler may have removed the load, so callers must look the handle up again before using it.
LoadResult MovieLoader::movie_loader_progress(LoaderHandle handle, UpdateContext& context, uint64_t loaded,
                                              uint64_t total) {
    const MovieLoader* record = context.load_manager->get(handle);
    if (record == nullptr) return movie_loader_events_cancelled();
    // Copies: a script that runs may add records and move the one we looked at.
    const DisplayObject target = record->target_clip;
    const LoaderScriptContext script = record->script_context;
    if (const auto* avm1 = std::get_if<LoaderScriptContext::Avm1>(&script.value)) {
        broadcast(context, *avm1, target, "onLoadProgress",
                  {static_cast<double>(loaded), static_cast<double>(total)});
    } else if (loader::LoaderScriptHooks* as3 = loader::avm2_hooks(context.loader_hooks)) {
        const auto& avm2 = std::get<LoaderScriptContext::Avm2>(script.value);
        as3->avm2_dispatch_progress(context, avm2.loader_info, loaded, total);
    }
    return {};
}

// Installs the loaded content, marks the record Succeeded, then tells the script. An AVM1 load may
// come without content, but an AVM2 load must have both movie and content. The HTTP status is only
// passed on to AVM1's onLoadComplete.
LoadResult MovieLoader::movie_loader_complete(LoaderHandle handle, UpdateContext& context,
                                              DisplayObject content, uint16_t status) {
    gc::Mutation& mc = context.gc();
    loader::LoaderScriptHooks* hooks = context.loader_hooks;
    loader::LoaderScriptHooks* as3 = loader::avm2_hooks(hooks);
    const MovieLoader* record = context.load_manager->get(handle);
    if (record == nullptr) return movie_loader_events_cancelled();
    // Everything needed later is copied now. The steps below can run scripts that move or remove
    // the record, so `record` is not used after these lines.
    const DisplayObject target = record->target_clip;
    const LoaderScriptContext script = record->script_context;
    const common::SwfMovie movie = record->movie;
    const auto* avm2 = std::get_if<LoaderScriptContext::Avm2>(&script.value);

    if (avm2 != nullptr) {
        if (!movie) fatal("Load complete without a movie");
        if (!content) fatal("Load complete without content");
        // bytesTotal reads the real movie while the clip has not run its first frame.
        if (as3 != nullptr) as3->avm2_set_not_yet_loaded(context, avm2->loader_info, movie, content, false);
    }

    // Stays null for an image and for absent content; the branches below tell these two apart by
    // testing `content` as well.
    auto content_clip = content ? content.as<display_object::MovieClip>() : nullptr;
    // An image in an AVM2 load takes neither this branch nor the next one; it is attached to the
    // Loader further down.
    if (avm2 == nullptr && content && !content_clip) {
        // An image loaded into an AVM1 clip: the clip becomes a one-frame movie
        // holding the image at depth 1.
        auto clip = target.as<display_object::MovieClip>();
        if (!clip) fatal("Loaded an image into a target that is not a movie clip");
        if (!movie) fatal("Loaded an image without a movie");
        display_object::replace_with_movie(*clip, context, movie, true, nullptr);
        replace_at_depth(mc, target, content, 1);
        clip->set_current_frame(1);
        // The new movie has one frame, so 2 is already past its end.
        clip->shared()->preload_frame = 2;
    } else if (content_clip) {
        content_clip->post_instantiation(context, Instantiator::Movie, false);
        if (content_clip->movie() && is_avm2_movie(content_clip->movie())) {
            // Catch up with the frame the rest of the tree is in.
            content_clip->enter_frame(context);
            content_clip->construct_frame(context);
        }
        // An AVM2 clip has just been through enter_frame above, and without the flag it would go
        // through it a second time. The flag is set on AVM1 clips too.
        content_clip->base().set_flag(DisplayObjectFlags::SKIP_NEXT_ENTER_FRAME, true);
        if (!movie) fatal("Loaded a clip without a movie");
        // The movie's parameters become string properties of the clip's AVM1 object: a pair a, 1
        // defines `a` as the string "1", not a number.
        if (gc::Gc<gc::Object> object = content_clip->avm1_object(); object && hooks != nullptr)
            for (const auto& [name, value] : movie->parameters())
                hooks->avm1_define_string_property(context, object, name, value);
    }

    if (avm2 != nullptr) {
        // With no AS3 engine the content is attached to nothing, yet the record is still marked
        // Succeeded below.
        if (as3 != nullptr) {
            const DisplayObject loader_object = as3->avm2_loader_display_object(context, avm2->loader_info);
            if (!loader_object) fatal("Loader should be Some");
            if (loader_object->raw_container() == nullptr) fatal("Loader display object is not a container");
            // Images are always attached. A clip whose construction failed is left out of the
            // Loader, but its load still ends as Succeeded.
            if (!content_clip || !content_clip->has_flag(MovieClipFlags::CONSTRUCTION_FAILED)) {
                context.encounter_stub(Stub{Stub::Form::Avm2Method, "flash.display.Loader", "load",
                                            "addChild at the correct time"});
                // Must come before the attach, which can raise "added" events: their handlers then
                // run with the content already exposed.
                as3->avm2_expose_content(context, avm2->loader_info);
                // A Loader's display object takes the content as its one child,
                // with the "added" events of the engine.
                if (auto loader_display = loader_object.as<display_object::LoaderDisplay>())
                    loader_display->set_content(mc, content, context.display_object_hooks());
                else
                    insert_at_index(mc, loader_object, content, 0, context.display_object_hooks());
                const common::SwfMovie content_movie =
                    content_clip ? content_clip->movie() : content->movie();
                if (!is_avm2_movie(content_movie)) {
                    insert_child_into_depth_list(mc, loader_object, AVM1_IN_LOADER_DEPTH, content);
                }
            }
        }
        // Attaching may have run scripts, so the record is found afresh. If it is gone the load
        // ends as cancelled, and the content attached above stays where it is.
        MovieLoader* again = context.load_manager->get(handle);
        if (again == nullptr) return movie_loader_events_cancelled();
        // Set before the calls below, so a handler they run finds the load already marked as
        // finished.
        again->status = LoadStatus::Succeeded;
        if (as3 != nullptr) {
            as3->avm2_set_loaded(context, avm2->loader_info, movie, content);
            // A clip's "init" and "complete" come at an exit-frame phase.
            if (!content_clip) (void)as3->avm2_fire_init_and_complete_events(context, avm2->loader_info);
        }
        return {};
    }

    MovieLoader* again = context.load_manager->get(handle);
    if (again == nullptr) return movie_loader_events_cancelled();
    again->status = LoadStatus::Succeeded;
    // Works on the copied context and target, so the listener may remove this load while it runs.
    broadcast(context, std::get<LoaderScriptContext::Avm1>(script.value), target, "onLoadComplete",
              {static_cast<double>(status)});
    return {};
}

// Marks the record Failed before any script can run and does not touch it after the copies, so no
// second lookup is needed. `message` and `redirected` only reach AVM2, `never_completed` only
// AVM1. Once the failure is reported the result is success.
LoadResult MovieLoader::movie_loader_error(LoaderHandle handle, UpdateContext& context,
                                           std::string_view message, uint16_t status, bool redirected,
                                           const std::string& url, bool never_completed) {
    MovieLoader* record = context.load_manager->get(handle);
    if (record == nullptr) return movie_loader_events_cancelled();
    record->status = LoadStatus::Failed;
    const DisplayObject target = record->target_clip;
    const LoaderScriptContext script = record->script_context;

    // Done for both script contexts, and before the events, so handlers see the clip in its failed
    // state.
    if (auto clip = target.as<display_object::MovieClip>()) {
        // The clip reports -1 frames loaded and the failed URL.
        builtin_movies::load_error_swf(*clip, context, url);
    }
    if (const auto* avm2 = std::get_if<LoaderScriptContext::Avm2>(&script.value)) {
        if (loader::LoaderScriptHooks* as3 = loader::avm2_hooks(context.loader_hooks)) {
            // The status goes out before the error, so a handler of the error can rely on having
            // had the status.
            as3->avm2_dispatch_http_status(context, avm2->loader_info, status, redirected);
            as3->avm2_dispatch_io_error(context, avm2->loader_info, message);
        }
    } else {
        // A 404 with `never_completed` false gives the arguments "URLNotFound" and 404 after the
        // event name and target.
        broadcast(context, std::get<LoaderScriptContext::Avm1>(script.value), target, "onLoadError",
                  {std::string(never_completed ? "LoadNeverCompleted" : "URLNotFound"),
                   static_cast<double>(status)});
    }
    return {};
}

// Does one budgeted slice of preloading and reports it. True means this load needs no more ticks,
// false that it has not completed, and an error that the record is gone.
std::expected<bool, loader::Error> MovieLoader::preload_tick(LoaderHandle handle, UpdateContext& context,
                                                             tag_utils::PreloadBudget& budget,
                                                             uint16_t status) {
    const MovieLoader* record = context.load_manager->get(handle);
    if (record == nullptr) return std::unexpected(loader::Error{loader::Error::Cancelled{}});
    // Until a movie has been set there is nothing to preload, and no progress is reported.
    if (!record->movie) return false;
    const auto* avm2 = std::get_if<LoaderScriptContext::Avm2>(&record->script_context.value);
    // Byte loads complete from the installer's end-of-frame callback.
    if (avm2 != nullptr && avm2->sandbox) return true;
    auto clip = record->target_clip.as<display_object::MovieClip>();
    if (!clip) {
        logger("vindle_core::loader")->error("Cannot preload non-movie-clip loader");
        return false;
    }

    // Runs before the figures are read, so they include this tick's work and the last progress
    // report comes just before completion.
    const bool finished = clip->preload(context, budget);

    uint64_t loaded = 0;
    uint64_t total = 0;
    // Only whether `avm2` is null is asked here. It points into the record, which may have moved
    // since, so reading through it would need a new lookup.
    if (avm2 == nullptr) {
        // Uncompressed figures: a root counts the whole file, a nested clip its
        // tag data.
        const uint32_t tag_length = static_cast<uint32_t>(clip->shared()->swf().len());
        const common::SwfMovie movie = clip->movie();
        const int32_t length =
            clip->is_root() && movie ? movie->header().uncompressed_length : static_cast<int32_t>(tag_length);
        // A negative length from the header counts as 0 instead of turning into a huge unsigned
        // total.
        const uint32_t declared = static_cast<uint32_t>(std::max(length, 0));
        total = declared;
        // PRELOAD_DONE is a marker, not a position, so it is tested before any arithmetic.
        // Otherwise a root's position is shifted by the bytes outside its tag data: with 1000
        // declared, 980 of tags and position 100, 120 are loaded. For a nested clip both lengths
        // are equal and the position stands as it is.
        const uint64_t pos = clip->shared()->preload_pos;
        loaded = pos == MovieClipShared::PRELOAD_DONE
                     ? total
                     : uint32_t(static_cast<uint32_t>(pos) + declared - tag_length);
    } else {
        loaded = clip->compressed_loaded_bytes();
        total = clip->compressed_total_bytes();
    }
    VINDLE_TRY_VOID(movie_loader_progress(handle, context, loaded, total));
    if (!finished) return false;
    // The clip is both target and content here. Completion looks the handle up again, so a load
    // removed by a progress handler ends as cancelled.
    VINDLE_TRY_VOID(movie_loader_complete(handle, context, DisplayObject(clip), status));
    return true;
}

}  // namespace vindle
