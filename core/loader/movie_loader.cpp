/*
 * Carries a movie load from its request to installed content as one coroutine. It creates the
 * fetch, binds the target clip and gives it a loading movie, waits for the response and then its
 * body, and hands the bytes either to the root-movie replacement here or to `movie_loader_data`.
 * The player is locked separately for each step and is unlocked while the task waits, so scripts
 * and other loads can change things in between. What must survive a wait is therefore kept in the
 * load manager's record and looked up again by handle; a record that has gone ends the load as
 * cancelled.
 */
#include "core/loader/movie_loader.hpp"

#include <algorithm>

#include "base/debug_quote.hpp"
#include "base/expected.hpp"
#include "base/fatal.hpp"
#include "base/log.hpp"
#include "core/builtin_movies.hpp"
#include "core/context.hpp"
#include "core/display_object/movie_clip.hpp"
#include "core/display_object/stage.hpp"
#include "core/loader/content_type.hpp"
#include "core/loader/load_manager.hpp"
#include "core/player.hpp"
#include "core/script/loader_hooks.hpp"
#include "core/timeline/unload.hpp"

namespace vindle {

Task<std::expected<FullSwfResponse, ChunkFailure>> wait_for_full_swf_response(
    std::unique_ptr<SuccessResponse> response, bool async_decompress_wait, Executor* executor) {
    FullSwfResponse out;
    out.url = response->url();
    out.status = response->status();
    out.redirected = response->redirected();
    // An unreadable, absent or unknown length skips the reservation. A response declaring 200 MiB
    // reserves 64 MiB, and the vector grows by itself if the rest really arrives, so a wrong
    // declaration cannot force a huge allocation.
    if (auto expected = response->expected_length(); expected && *expected)
        out.body.reserve(static_cast<size_t>(std::min<uint64_t>(**expected, MAX_BODY_RESERVATION)));

    // The choice is made once: `Undecided` lasts until 8 bytes are in, and both other states are
    // final, so `start` is called at most once per response.
    enum class Decompression { Undecided, NotUsed, Running };
    Decompression state = Decompression::Undecided;
    std::optional<common::BackgroundDecompress> background;

    for (;;) {
        std::expected<std::optional<std::vector<uint8_t>>, loader::Error> chunk =
            co_await response->next_chunk();
        if (!chunk) co_return std::unexpected(ChunkFailure{out.url, std::move(chunk.error())});
        // An empty optional marks the end of the body, while an error above drops what was
        // collected so far.
        if (!*chunk) break;
        std::vector<uint8_t>& bytes = **chunk;
        // The bytes are copied into the body before the chunk may be moved to the background
        // thread. The body has to stay complete because installation parses it when no
        // decompressed buffer came back.
        out.body.insert(out.body.end(), bytes.begin(), bytes.end());
        // `Running` is tested before the start decision so that no chunk is fed twice. With chunks
        // of 5, 5 and 100 bytes, the first leaves the state undecided, the second brings the body
        // to 10 bytes and `start` receives all 10, and the third is the first to go through the
        // channel.
        if (state == Decompression::Running) {
            (void)background->chunks.send(std::move(bytes));  // a thread that gave up is not an error
        } else if (state == Decompression::Undecided && out.body.size() >= 8) {
            // The decision on the first 8 bytes: signature, declared length and the
            // number already running are checked by `start`, which is handed all
            // of the body so far.
            background = common::BackgroundDecompress::start(out.body);
            state = background ? Decompression::Running : Decompression::NotUsed;
        }
    }

    if (state == Decompression::Running) {
        background->chunks.close();  // the thread sees the end of the input
        // This shared pointer holds the result channel independently of `background`, which is
        // reset further down.
        std::shared_ptr<common::SwfBufChannel> result = background->result;
        if (async_decompress_wait && executor != nullptr) {
            auto [sender, receiver] = oneshot<bool>(*executor);
            // Sharing the sender makes the waker lambda copyable even though the sender itself is
            // moved.
            auto shared_sender = std::make_shared<OneshotSender<bool>>(std::move(sender));
            result->set_waker([shared_sender] { shared_sender->send(true); });
            (void)co_await std::move(receiver);
            // The one-shot value is just a wake-up signal; the buffer itself is taken from the
            // channel. If there is none, `swf_buf` stays empty and the movie is parsed from the
            // body instead.
            if (auto message = result->try_recv()) out.swf_buf = std::move(*message);
        } else {
            out.swf_buf = result->recv();
        }
        background.reset();
    }
    co_return std::move(out);
}

}  // namespace vindle

// ---- the load task -------------------------------------------------------------

namespace vindle {

namespace {

// The result for a load whose record or target has gone. It raises no script event itself, unlike
// the paths that go through `movie_loader_error`.
LoadResult cancelled() { return std::unexpected(loader::Error{loader::Error::Cancelled{}}); }

// An object waiting for its removal can still be found among its parent's children, so both flags
// count as gone when a target is checked or searched for.
bool removed_or_pending(DisplayObject o) {
    return o->base().has(DisplayObjectFlags::AVM1_REMOVED) ||
           o->base().has(DisplayObjectFlags::PENDING_AVM1_REMOVAL);
}

// Roots are compared by identity and names step by step. An unnamed step equals only another
// unnamed step, so a path of "menu" and an unnamed child differs from "menu" and "icon".
bool same_path(const Avm1TargetPath& a, const Avm1TargetPath& b) {
    if (a.root != b.root || a.names.size() != b.names.size()) return false;
    for (size_t i = 0; i < a.names.size(); ++i) {
        if (a.names[i].has_value() != b.names[i].has_value()) return false;
        if (a.names[i] && !(*a.names[i] == *b.names[i])) return false;
    }
    return true;
}

// The object a stored path leads to now; null when it leads nowhere.
DisplayObject resolve_path(const Avm1TargetPath& path) {
    DisplayObject current = path.root;
    if (!current) return {};
    // A root directly on the stage may have been swapped for another movie since the path was
    // stored. Its depth decides here, not the stored object, so the path continues into whatever
    // occupies that level now.
    if (DisplayObject parent = current->parent(); parent && parent.kind() == DisplayObjectKind::Stage) {
        current = parent->raw_container()->child_by_depth(current->depth());  // the level now at that depth
        if (!current) return {};
    }
    for (const auto& name : path.names) {
        if (!is_container_kind(current.kind()) || current->raw_container() == nullptr) return {};
        DisplayObject next;
        for (const DisplayObject& child : current->raw_container()->children()) {
            // Skipping objects on their way out lets a newer child with the same name be found
            // behind them.
            if (removed_or_pending(child)) continue;
            const auto child_name = child->name();
            // A step stored without a name matches an unnamed child. The first match in child
            // order wins, so several unnamed siblings are not told apart.
            const bool match = name ? (child_name && *child_name == *name) : !child_name.has_value();
            if (match) {
                next = child;
                break;
            }
        }
        if (!next) return {};
        current = next;
    }
    return current;
}

// Joins the names for the log, with a question mark for an unnamed step, as in "menu.?.icon". The
// root is not written, so a path to the root itself gives an empty text.
std::string path_text(const Avm1TargetPath& path) {
    std::string out;
    for (size_t i = 0; i < path.names.size(); ++i) {
        if (i != 0) out += '.';
        out += path.names[i] ? path.names[i]->to_utf8() : std::string("?");
    }
    return out;
}

// An AVM1 button that is the target of a load gives its place to an empty clip.
DisplayObject replace_button_with_clip(UpdateContext& context, DisplayObject button) {
    gc::Mutation& mc = context.gc();
    DisplayObject parent = button->parent();
    auto parent_clip = parent ? parent.as<display_object::MovieClip>() : nullptr;
    // Anything other than a named AVM1 button inside a movie clip comes back unchanged, so the
    // caller can pass whatever target it has.
    if (button.kind() != DisplayObjectKind::Avm1Button || !button->name() || !parent_clip) return button;
    auto clip = display_object::MovieClip::create(mc, parent_clip->movie());
    clip->set_name(mc, button->name());
    clip->base().place_frame = button->base().place_frame;
    clip->base().transform.matrix = button->base().transform.matrix;
    clip->base().transform.color_transform = button->base().transform.color_transform;
    // The matrix was assigned directly, so a scale and rotation cached earlier would no longer
    // agree with it.
    clip->base().set_flag(DisplayObjectFlags::SCALE_ROTATION_CACHED, false);
    // The clip takes over the button's depth, and is set up by `post_instantiation` only after it
    // stands in the parent's list.
    replace_at_depth(mc, parent, DisplayObject(clip), button->depth());
    clip->post_instantiation(context, Instantiator::Movie, true);
    return DisplayObject(clip);
}

// Reports a failed load to the scripts.
LoadResult on_error(const SharedPlayerRef& player, LoaderHandle handle, const std::string& url,
                    const loader::Error& error, bool never_completed) {
    logger("vindle_core::loader")
        ->error("Error during movie loading of {}: {}", debug_quoted(url), error.debug_string());
    // Only an HTTP failure carries a status and a redirect flag; for other errors the scripts are
    // told 0 and false.
    uint16_t status = 0;
    bool redirected = false;
    if (const auto* http = error.get<loader::Error::HttpNotOk>()) {
        status = http->status;
        redirected = http->redirected;
    }
    // The scripts get a fixed message here, while the detailed error text goes to the log.
    // `never_completed` is false when the fetch itself failed and true when the response began but
    // its body broke off.
    return player->lock()->update([&](UpdateContext& context) {
        return MovieLoader::movie_loader_error(handle, context, "Movie loader error", status, redirected, url,
                                               never_completed);
    });
}

// A load into the root clip: the new movie becomes the root movie; the old
// root's AVM1 variables carry over.
LoadResult replace_root_movie(const SharedPlayerRef& player, LoaderHandle handle, FullSwfResponse& response,
                              const std::optional<std::string>& loader_url) {
    // The type check and the parse both come before the player is updated, so data that is not a
    // valid SWF returns an error while the current root movie is still in place.
    const ContentType type = sniff_content_type(response.body);
    if (type != ContentType::Swf)
        return std::unexpected(loader::Error{loader::Error::UnexpectedData{ContentType::Swf, type}});
    std::optional<common::SwfMovieData> data;
    // With a background result the body is not decompressed again; its size is still passed on as
    // the compressed length.
    if (response.swf_buf) {
        data.emplace(common::SwfMovieData::from_swf_buf(std::move(*response.swf_buf), response.body.size(),
                                                        response.url, loader_url, std::nullopt));
    } else {
        swf::Result<common::SwfMovieData> parsed =
            common::SwfMovieData::from_data(response.body, response.url, loader_url, std::nullopt);
        if (!parsed)
            return std::unexpected(loader::Error{loader::Error::InvalidSwf{std::move(parsed.error())}});
        data.emplace(std::move(*parsed));
    }
    // This runs before the player lock is taken, so the work does not hold up the player.
    data->parse_ahead();
    const uint64_t length = response.body.size();

    return player->lock()->update([&](UpdateContext& context) -> LoadResult {
        // The record may have been removed while the body was arriving. Checking it first leaves
        // the old root, its variables and its timers untouched for a cancelled load.
        if (context.load_manager->get(handle) == nullptr) return cancelled();
        loader::LoaderScriptHooks* hooks = context.loader_hooks;
        // 1. The old root's variables.
        loader::Avm1Variables variables;
        // The variables have to be read before `set_root_movie` puts another clip in this place.
        // They are saved only if the old root is a clip with an AVM1 object and script hooks
        // exist.
        const DisplayObject old_root = context.stage->root_clip();
        if (auto clip = old_root ? old_root.as<display_object::MovieClip>() : nullptr;
            clip && clip->avm1_object() && hooks != nullptr)
            variables = hooks->avm1_save_root_variables(context, old_root);
        // 2. Timers of the old movie go (open sockets are closed by the socket
        //    registry once it exists).
        if (context.timers != nullptr) context.timers->remove_all();
        // 3-4. The new root becomes the load's target.
        context.set_root_movie(common::SwfMovie::make(context.gc(), std::move(*data)));
        const DisplayObject new_root = context.stage->root_clip();
        // The record is fetched again because installing the root may have changed the list of
        // loads, which would leave an earlier pointer dangling.
        MovieLoader* record = context.load_manager->get(handle);
        if (record == nullptr) return cancelled();
        // The record is about to refer to a new collected object, so the collector is told before
        // the pointer is stored.
        context.gc().barrier(new_root.get());
        record->target_clip = new_root;
        if (auto* avm1 = std::get_if<LoaderScriptContext::Avm1>(&record->script_context.value))
            avm1->calling_clip = new_root;
        // 5. The variables on the new root.
        if (auto clip = new_root.as<display_object::MovieClip>();
            clip && clip->avm1_object() && hooks != nullptr && !variables.empty())
            hooks->avm1_restore_root_variables(context, new_root, variables);
        // 6. Progress twice, then completion.
        VINDLE_TRY_VOID(MovieLoader::movie_loader_progress(handle, context, length, length));
        VINDLE_TRY_VOID(MovieLoader::movie_loader_progress(handle, context, length, length));
        // No content object is passed, since the new root is already both on the stage and the
        // record's target.
        return MovieLoader::movie_loader_complete(handle, context, DisplayObject(), response.status);
    });
}

}  // namespace

// Makes sure the record points at the object its AVM1 path means now, and returns false when the
// load must stop. A record without a path, such as that of an AS3 load, keeps its target. The
// caller must fetch its record again afterwards, because the target may have been replaced.
bool MovieLoader::bind_avm1_target(UpdateContext& context, LoaderHandle handle, const std::string& url) {
    MovieLoader* record = context.load_manager->get(handle);
    if (record == nullptr) return false;
    if (!record->avm1_target_path) return true;
    DisplayObject target = record->target_clip;
    const Avm1TargetPath& stored = *record->avm1_target_path;
    // The remembered object is kept only while it is alive and still has its stored path. If the
    // clip "menu.icon" was renamed and another clip took the name "icon", the load goes to the
    // newcomer.
    if (!target || removed_or_pending(target) || !same_path(Avm1TargetPath::of(target), stored)) {
        target = resolve_path(stored);
        if (!target) {
            logger("vindle_core::loader")
                ->warn(
                    "Load of {} dropped: its target {} was removed or renamed before the load started, and "
                    "Flash "
                    "sends no event for it",
                    url, path_text(stored));
            // The record is removed after the warning is written because `stored` refers into it.
            context.load_manager->remove(handle);
            return false;
        }
    }
    target = replace_button_with_clip(context, target);
    // Replacing a button instantiates a clip, which may touch the loads, so neither the old record
    // pointer nor `stored` is used beyond this point.
    record = context.load_manager->get(handle);
    if (record == nullptr) fatal("Loader vanished while binding its target");
    context.gc().barrier(target.get());
    record->target_clip = target;
    return true;
}

LoadTask MovieLoader::movie_loader(SharedPlayerRef player, LoaderHandle handle, Request request,
                                   std::optional<std::string> loader_url) {
    // 1. Resolve and fetch (each under the lock, released before any wait).
    const std::string url = request.url;
    // The resolved address serves the loading movie put into the target; a parse failure is handed
    // on to it rather than ending the load here.
    const std::expected<url::Url, url::ParseError> resolved = player->lock()->navigator().resolve_url(url);
    Task<FetchResult> fetch = [&] { return player->lock()->fetch(std::move(request), 0); }();

    // 2. Bind the target and put the loading movie into it.
    bool replacing_root_movie = false;
    // The lock guard is a named local because the unload callback below calls back into the player
    // through `p`, which must stay locked for the whole update.
    LoadResult prepared = [&] {
        auto guard = player->lock();
        Player& p = *guard;
        return p.update([&](UpdateContext& context) -> LoadResult {
            if (context.load_manager->get(handle) == nullptr) return cancelled();
            if (!bind_avm1_target(context, handle, url)) return cancelled();
            MovieLoader* record = context.load_manager->get(handle);
            if (record == nullptr) fatal("Loader vanished after binding its target");
            const DisplayObject target = record->target_clip;
            if (target->base().has(DisplayObjectFlags::AVM1_REMOVED)) {
                record->status = LoadStatus::Failed;
                logger("vindle_core::loader")->warn("movie_loader: Target clip was already AVM1 removed");
                return cancelled();
            }
            // A copy, because unloading the target and clearing its properties can affect the
            // record before the open event is sent.
            const LoaderScriptContext script = record->script_context;
            // Decided before the first wait and kept in the coroutine, since it selects the
            // install path once the body is complete.
            replacing_root_movie = context.stage && target == context.stage->root_clip();
            if (auto clip = target.as<display_object::MovieClip>()) {
                const common::SwfMovie current = clip->movie();
                // The clip's present movie decides how it is emptied. An AS3 movie is covered by
                // the loading movie without an unload call here; an AVM1 movie with a nonzero
                // version is unloaded in place, with its pending actions run, and loses its script
                // properties afterwards; a clip with no movie or version 0 gets the plain unload.
                if (current && is_avm2_movie(current)) {
                    builtin_movies::load_initial_loading_swf(*clip, context, url, resolved);
                } else if (current && current->version() != 0) {
                    display_object::avm1_unload_in_place(*clip, context,
                                                         [&p](UpdateContext& c) { p.run_actions(c); });
                    builtin_movies::load_initial_loading_swf(*clip, context, url, resolved);
                    if (context.loader_hooks != nullptr)
                        context.loader_hooks->avm1_clear_properties(context, *clip);
                } else {
                    display_object::avm1_unload(*clip, context);
                    builtin_movies::load_initial_loading_swf(*clip, context, url, resolved);
                }
            }
            if (const auto* avm2 = std::get_if<LoaderScriptContext::Avm2>(&script.value);
                avm2 != nullptr && loader::avm2_hooks(context.loader_hooks) != nullptr)
                context.loader_hooks->avm2_dispatch_open(context, avm2->loader_info);
            return {};
        });
    }();
    // On this path the fetch task is destroyed without having been awaited.
    if (!prepared) co_return std::unexpected(std::move(prepared.error()));

    // 3-4. The fetch.
    FetchResult response = co_await std::move(fetch);
    if (!response) co_return on_error(player, handle, response.error().url, response.error().error, false);

    // 5. The load has started.
    LoadResult started = player->lock()->update([&](UpdateContext& context) -> LoadResult {
        // Time has passed since the target was bound, so both the record and the target's removal
        // flag are checked again. For an AS3 load there is nothing more to do in this step.
        MovieLoader* record = context.load_manager->get(handle);
        if (record == nullptr) return cancelled();
        auto* avm1 = std::get_if<LoaderScriptContext::Avm1>(&record->script_context.value);
        if (avm1 == nullptr) return {};
        const DisplayObject target = record->target_clip;
        if (target->base().has(DisplayObjectFlags::AVM1_REMOVED)) {
            record->status = LoadStatus::Failed;
            return cancelled();
        }
        if (avm1->broadcaster && context.loader_hooks != nullptr) {
            // The event argument stays undefined when the target is not a clip or has no script
            // object yet.
            loader::Avm1Value object = loader::Avm1Undefined{};
            if (auto clip = target.as<display_object::MovieClip>(); clip && clip->avm1_object())
                object = clip->avm1_object();
            // Both values are copied out of the record first, because the listeners run scripts
            // that may change or remove it.
            const auto broadcaster = avm1->broadcaster;
            const DisplayObject calling = avm1->calling_clip;
            context.loader_hooks->avm1_broadcast_message(context, broadcaster, calling,
                                                         {std::string("onLoadStart"), object});
        }
        return {};
    });
    if (!started) co_return std::unexpected(std::move(started.error()));

    // 6-8. The body.
    const bool async_wait = player->lock()->async_decompress_wait();
    // Read before the body wait, during which no player lock is held. A null executor makes that
    // wait block the thread.
    Executor* executor = player->lock()->navigator().task_executor();
    std::expected<FullSwfResponse, ChunkFailure> full =
        co_await wait_for_full_swf_response(std::move(*response), async_wait, executor);
    if (!full) co_return on_error(player, handle, full.error().url, full.error().error, true);

    // 9. Install it.
    if (replacing_root_movie) co_return replace_root_movie(player, handle, *full, loader_url);
    // The body is passed as a view into `full`, which lives in the coroutine and so outlasts the
    // update. The decompressed buffer is moved and is gone from `full` afterwards.
    LoadResult installed = player->lock()->update([&](UpdateContext& context) {
        return MovieLoader::movie_loader_data(handle, context, full->body, std::move(full->swf_buf),
                                              full->url, full->status, full->redirected, loader_url);
    });
    // Content that arrived whole but does not parse fails the load like a broken
    // response: the record ends Failed and the scripts hear of it with the error's
    // text, instead of the load staying pending for ever.
    if (!installed && (installed.error().get<loader::Error::InvalidSwf>() != nullptr ||
                       installed.error().get<loader::Error::InvalidBitmap>() != nullptr)) {
        logger("vindle_core::loader")
            ->error("Error during movie loading of {}: {}", debug_quoted(full->url),
                    installed.error().debug_string());
        // Unlike a transport failure, the scripts get the error's own text here.
        const std::string message = installed.error().to_string();
        const uint16_t status = full->status;
        const bool redirected = full->redirected;
        const std::string final_url = full->url;
        co_return player->lock()->update([&](UpdateContext& context) {
            return MovieLoader::movie_loader_error(handle, context, message, status, redirected, final_url,
                                                   true);
        });
    }
    // Other failures, such as a cancellation, reach the caller without an error event from this
    // function.
    co_return installed;
}

LoadTask LoadManager::load_movie_into_clip(gc::Mutation& mc, SharedPlayerRef player, DisplayObject target,
                                           Request request, std::optional<std::string> loader_url,
                                           LoaderScriptContext script_context) {
    // An AVM1 load into the root of an AS3 movie does nothing.
    if (script_context.is_avm1())
        if (auto clip = target.as<display_object::MovieClip>(); clip && clip->shared()->loader_info)
            return async_return(std::expected<void, loader::Error>{});
    // Storing a path is what makes `bind_avm1_target` look the target up again when the load
    // starts. It is computed before `script_context` is moved into the record.
    std::optional<Avm1TargetPath> path;
    if (script_context.is_avm1()) path = Avm1TargetPath::of(target);
    const LoaderHandle handle =
        add_loader(mc, MovieLoader{target, std::move(path), std::move(script_context), std::nullopt,
                                   common::SwfMovie(), LoadStatus::Pending});
    // `add_loader` must have written the record's own handle into it, and the task relies on that
    // handle for its later lookups.
    const MovieLoader* record = get(handle);
    if (record == nullptr || !record->loader_handle) fatal("Loader not self-introduced");
    return MovieLoader::movie_loader(std::move(player), *record->loader_handle, std::move(request),
                                     std::move(loader_url));
}

}  // namespace vindle
