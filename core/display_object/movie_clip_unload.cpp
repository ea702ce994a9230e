// Unloading a clip, unloading it in place and replacing the movie behind it.

#include <vector>

#include "base/fatal.hpp"
#include "core/audio/audio_manager.hpp"
#include "core/context.hpp"
#include "core/movie/sandbox.hpp"
#include "core/picking/clip_picking.hpp"
#include "core/player.hpp"
#include "core/script/avm1_clip_hooks.hpp"
#include "core/timeline/unload.hpp"

namespace vindle::display_object {

namespace {

// The AVM1 unload of a child that is not a clip: masks let go, focus dropped, removed.
void unload_leaf(gc::Mutation& mc, DisplayObject o, DisplayObjectHooks& hooks) {
    if (DisplayObject maskee = o->base().maskee()) {
        maskee->set_masker(mc, DisplayObject());
    } else if (DisplayObject masker = o->base().masker()) {
        masker->set_maskee(mc, DisplayObject());
    }
    // Focus is given up before the removed flag goes up on the next line, so the hook still gets
    // an object that this function has not yet marked. An object without an interactive base has
    // no focus to lose.
    if (InteractiveObjectBase* i = o->interactive_base(); i && i->has_focus) hooks.drop_focus(mc, o);
    o->base().set_flag(DisplayObjectFlags::AVM1_REMOVED, true);
}

}  // namespace

// The length field counts the whole file: 3 signature bytes, 1 version, 4 length, 1 rectangle, 2
// frame rate and 2 frame count make 13. A byte added to the array has to be added to that field
// too.
common::SwfMovie empty_movie(gc::Mutation& mc, uint8_t version, std::string url) {
    // Header: signature, version, file length; an empty rectangle (no coordinate
    // bits); frame rate 1.0; no frames. No tags follow.
    const std::vector<uint8_t> file{'F', 'W', 'S', version, 13, 0, 0, 0, 0x00, 0x00, 0x01, 0x00, 0x00};
    // A clip that shows a loaded image has a movie of version 0, which no SWF
    // header carries: its empty movie is the player's data-less placeholder.
    if (version == 0)
        return common::SwfMovie::make(mc, common::SwfMovieData::fake_with_compressed_len(0, std::nullopt, 0));
    auto data = common::SwfMovieData::from_data(file, std::move(url), std::nullopt,
                                                common::sandbox_type_infer("file:///", 0));
    // Only the version varies in the bytes built above, so a failed read is a programming error
    // and not bad input.
    if (!data) fatal("an empty movie header does not read");
    return common::SwfMovie::make(mc, std::move(*data));
}

// Works depth first: the clips below are unloaded, with their own Unload events, before this clip
// lets go of its mask, focus and stream. The clip stays in its parent's list; only flags and links
// change here.
void avm1_unload(MovieClip& clip, UpdateContext& context, DisplayObjectHooks& hooks) {
    gc::Mutation& mc = context.gc();
    auto list = clip.raw_container()->render_list();
    for (const DisplayObject& child : *list) {
        if (auto child_clip = child.as<MovieClip>()) {
            avm1_unload(*child_clip, context, hooks);
        } else {
            // A button's state children are unloaded with it.
            if (child.kind() == DisplayObjectKind::Avm1Button) {
                // The button's own container is walked one level down: clips found there go
                // through the full recursive unload, everything else gets the leaf treatment. The
                // button itself follows afterwards as a leaf.
                auto inner = child->raw_container()->render_list();
                for (const DisplayObject& grandchild : *inner) {
                    if (auto inner_clip = grandchild.as<MovieClip>())
                        avm1_unload(*inner_clip, context, hooks);
                    else
                        unload_leaf(mc, grandchild, hooks);
                }
            }
            unload_leaf(mc, child, hooks);
        }
    }
    if (DisplayObject maskee = clip.base().maskee()) {
        maskee->set_masker(mc, DisplayObject());
    } else if (DisplayObject masker = clip.base().masker()) {
        masker->set_maskee(mc, DisplayObject());
    }
    // Text fields bound to the clip's variables are the AVM1 engine's to release.
    if (clip.interactive_base()->has_focus) hooks.drop_focus(mc, clip.handle());
    // The exchange empties the field before the sound is stopped, so a second unload finds no
    // stream to stop. The field is emptied even when there is no audio manager.
    if (auto stream = std::exchange(clip.audio_stream, std::nullopt);
        stream && context.audio_manager != nullptr)
        context.audio_manager->stop_sound(context, *stream);
    // Event sounds started by the subtree of a root are stopped by the audio manager,
    // which tags each sound with the object that started it.
    if (!clip.base().has(DisplayObjectFlags::PENDING_AVM1_REMOVAL))
        event_dispatch(clip, context, ClipEvent{ClipEventKind::Unload});
    // Set last, after the Unload event has been dispatched. run_avm1_unload_movie tests this flag
    // to leave clips alone that are already removed.
    clip.base().set_flag(DisplayObjectFlags::AVM1_REMOVED, true);
}

// Empties the clip but keeps the object in the tree, ready for replace_with_movie. While the
// actions run, a clip inside another clip is parked at a spare depth, so its real depth is free
// for scripts to use.
void avm1_unload_in_place(MovieClip& clip, UpdateContext& context,
                          const std::function<void(UpdateContext&)>& run_queued_actions,
                          DisplayObjectHooks& hooks) {
    gc::Mutation& mc = context.gc();
    // The order matters: the children's unloads are queued first, the queued actions then run
    // while this clip is still unmarked by avm1_unload, and only then is the subtree torn down.
    auto steps = [&] {
        auto list = clip.raw_container()->render_list();
        for (const DisplayObject& child : *list) queue_unload(mc, clip.handle(), child, hooks);
        if (run_queued_actions) run_queued_actions(context);
        avm1_unload(clip, context, hooks);
        // avm1_unload has just marked the clip as removed, but here the clip lives on, so both
        // marks are taken off again. Left set, they would make the next run_avm1_unload_movie skip
        // it.
        clip.base().set_flag(DisplayObjectFlags::AVM1_REMOVED | DisplayObjectFlags::PENDING_AVM1_REMOVAL,
                             false);
    };

    DisplayObject parent = clip.parent();
    if (parent && parent.as<MovieClip>()) {
        const int32_t depth = clip.depth();
        // Depth 5 becomes -6 and depth 0 becomes -1, so a clip at depth zero or above gets a
        // negative depth of its own that no other clip maps to.
        const int32_t aside = -depth - 1;
        remove_child_from_depth_list(mc, parent, clip.handle());
        insert_child_into_depth_list(mc, parent, aside, clip.handle());
        clip.base().depth = aside;
        steps();
        const ChildContainer& siblings = *parent->raw_container();
        // The actions run by steps() may have moved the clip, taken it out or put something else
        // at its old depth. It goes back only if it is still where it was parked and the old depth
        // is free; otherwise, with the example of depth 5, it stays at -6.
        if (clip.parent() == parent && siblings.child_by_depth(aside) == clip.handle() &&
            !siblings.child_by_depth(depth)) {
            remove_child_from_depth_list(mc, parent, clip.handle());
            insert_child_into_depth_list(mc, parent, depth, clip.handle());
            clip.base().depth = depth;
        }
    } else {
        steps();
    }
    *clip.raw_container() = ChildContainer(clip.is_avm2());
}

// Swaps the movie behind an existing clip object and resets its playback state. Without a movie it
// falls back to an empty one of the clip's own version, or version 0 when the clip has none.
void replace_with_movie(MovieClip& clip, UpdateContext& context, std::optional<common::SwfMovie> movie,
                        bool is_root, gc::Gc<gc::Object> loader_info) {
    gc::Mutation& mc = context.gc();
    mark_construct_pending_up(clip.handle());
    if (!movie) movie = empty_movie(mc, clip.movie() ? clip.movie()->version() : 0, "file:///");
    // LoaderInfo hangs on the shared data that is replaced below, so an existing one would be lost
    // without notice. The new one is attached to the new shared data before the clip receives it.
    if (clip.shared()->loader_info) fatal("Called replace_movie on a clip with LoaderInfo set");

    DisplayObjectBase& b = clip.base();
    // Three flags survive the swap and all others drop. A clip hidden before comes back visible,
    // and IS_ROOT has to be set anew from the argument.
    b.flags &= DisplayObjectFlags::TRANSFORMED_BY_SCRIPT | DisplayObjectFlags::LOCK_ROOT |
               DisplayObjectFlags::PLACED_BY_AVM1_SCRIPT;
    b.flags |= DisplayObjectFlags::VISIBLE | DisplayObjectFlags::CONSTRUCT_PENDING;
    b.set_flag(DisplayObjectFlags::IS_ROOT, is_root);
    clip.interactive_base()->tab_index.reset();
    clip.interactive_base()->focus_rect.reset();

    *clip.raw_container() = ChildContainer(is_avm2_movie(*movie));
    auto shared = mc.alloc<MovieClipShared>(mc, *movie, common::SwfSlice::from_movie(**movie), 0,
                                            (*movie)->num_frames());
    if (loader_info) shared->loader_info.set(mc, loader_info);
    clip.set_shared(mc, shared);
    clip.tag_stream_pos = 0;
    clip.set_current_frame(0);
    // f runs through 1, 2, 4 up to 128; the next shift gives 256, which the cast turns into 0 and
    // so ends the loop. All eight flag bits are cleared before PLAYING is set.
    for (uint8_t f = 1; f != 0; f = static_cast<uint8_t>(f << 1)) clip.set_flag(f, false);
    clip.set_flag(MovieClipFlags::PLAYING, true);
    clip.audio_stream.reset();
}

// The version is read from the movie the clip has now, which after replace_with_movie is the new
// one. The result of each deletion is ignored, so a property that refuses to go does not stop the
// rest.
void avm1_clear_properties(MovieClip& clip, UpdateContext& context) {
    Avm1ClipHooks* hooks = context.avm1_clip_hooks;
    if (hooks == nullptr || !clip.avm1_object()) return;
    const uint8_t version = clip.movie() ? clip.movie()->version() : 0;
    for (const wstr::WString& name : hooks->own_property_names(context, clip))
        (void)hooks->delete_property(context, clip, name, version);
}

void set_avm1movie(MovieClip& clip, UpdateContext& context) {
    gc::Mutation& mc = context.gc();
    if (context.avm1_clip_hooks != nullptr)
        clip.set_avm2_object(mc, context.avm1_clip_hooks->make_avm1movie_object(context, clip));
    if (!clip.parent() && context.orphan_manager != nullptr)
        context.orphan_manager->add_orphan_obj(mc, clip.handle());
}

// A clip already removed, or about to be, is not unloaded again, but the queued actions are run in
// either case.
void run_avm1_unload_movie(MovieClip& clip, UpdateContext& context,
                           const std::function<void(UpdateContext&)>& run_queued_actions,
                           DisplayObjectHooks& hooks) {
    const DisplayObjectBase& b = clip.base();
    if (!b.has(DisplayObjectFlags::AVM1_REMOVED) && !b.has(DisplayObjectFlags::PENDING_AVM1_REMOVAL)) {
        avm1_unload_in_place(clip, context, run_queued_actions, hooks);
        std::optional<common::SwfMovie> movie;
        // Under a parent clip the empty movie takes the parent's version and URL: a version 8
        // movie loaded into a version 6 clip leaves an empty version 6 movie behind. Without a
        // parent clip, movie stays unset and replace_with_movie chooses.
        if (auto parent = clip.parent().as<MovieClip>()) {
            const common::SwfMovie pm = parent->movie();
            movie =
                empty_movie(context.gc(), pm ? pm->version() : 0, pm ? pm->url() : std::string("file:///"));
        }
        // IS_ROOT is read before the call because replace_with_movie clears it along with the
        // other flags.
        replace_with_movie(clip, context, movie, clip.base().has(DisplayObjectFlags::IS_ROOT), {});
        if (clip.movie() && clip.movie()->version() != 0) avm1_clear_properties(clip, context);
    }
    if (run_queued_actions) run_queued_actions(context);
}

namespace {

// The deferred half of unloadMovie.
LoadTask unload_movie_task(SharedPlayerRef player, gc::DynamicRoot<MovieClip> root) {
    {
        auto guard = player->lock();
        Player& p = *guard;
        p.mutate_with_update_context([&](UpdateContext& context) {
            gc::Gc<MovieClip> clip = root.fetch(context.gc());
            run_avm1_unload_movie(*clip, context, [&p](UpdateContext& c) { p.run_actions(c); });
        });
        // As after any change from outside the frame loop.
        p.collect_garbage();
    }
    // The clip stays rooted through the collection above and is let go only here.
    root.reset();
    co_return std::expected<void, loader::Error>{};
}

}  // namespace

// Only schedules the unload. The stash keeps the clip alive until the task runs, and player and
// root are moved into the task because a coroutine that held references to these locals would
// outlive them.
void avm1_unload_movie(MovieClip& clip, UpdateContext& context) {
    SharedPlayerRef player = context.player_handle();
    if (context.navigator == nullptr) fatal("unloadMovie in a player without a navigator");
    gc::DynamicRoot<MovieClip> root = context.gc().stash(gc::Gc<MovieClip>::from_raw(&clip));
    context.navigator->spawn_future(unload_movie_task(std::move(player), std::move(root)));
}

}  // namespace vindle::display_object
