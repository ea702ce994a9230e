#include "core/player.hpp"

#include <algorithm>
#include <cmath>
#include <limits>

#include "base/fatal.hpp"
#include "base/log.hpp"
#include "core/debug_ui_hooks.hpp"
#include "core/display_object/edit_text.hpp"
#include "core/display_object/movie_clip.hpp"
#include "core/font/font_cache.hpp"
#include "core/loader/root_movie.hpp"
#include "core/picking/clip_picking.hpp"
#include "core/render/interpolation.hpp"
#include "core/render/masks.hpp"
#include "core/render/render_base.hpp"
#include "core/render/shared_caches.hpp"
#include "core/script/display_script_hooks.hpp"
#include "core/script/loader_hooks.hpp"
#include "core/timeline/tag_utils.hpp"

namespace vindle {

// ---- FrameHooks -------------------------------------------------------------------

namespace {

void collect_clips(DisplayObject o, std::vector<gc::Gc<display_object::MovieClip>>& out) {
    if (auto c = o.as<display_object::MovieClip>()) out.push_back(c);
    if (const ChildContainer* children = o->raw_container())
        for (const DisplayObject& child : children->children()) collect_clips(child, out);
}

}  // namespace

namespace {

// The AS3 frame events go to every object registered for them.
void broadcast_avm2_frame_event(UpdateContext& context, std::string_view type) {
    if (context.avm2 == nullptr) return;
    if (display_object::Avm2DisplayHooks* hooks = display_object::avm2_display_hooks())
        hooks->broadcast_frame_event(context, type);
}

// The clips a goto or addFrameScript queued during the frame-script phase run
// their current frame's script before the phase ends. Scripts that keep
// queueing each other (two frames jumping to one another) end after a bounded
// number of runs instead of holding the frame forever.
void run_queued_frame_scripts(UpdateContext& context) {
    constexpr size_t MAX_QUEUED_RUNS = 100000;
    if (context.frame_script_queue == nullptr) return;
    PlayerFrameScriptQueue& queue = *context.frame_script_queue;
    for (size_t runs = 0; !queue.empty(); ++runs) {
        if (runs == MAX_QUEUED_RUNS) {
            logger("vindle_core::player")
                ->error("Frame scripts kept queueing each other; the rest of the queue is dropped");
            queue.clear();
            return;
        }
        gc::Gc<display_object::MovieClip> clip = queue.pop();
        clip->has_frame_script = clip->frame_script_due();
        clip->run_local_frame_scripts(context);
    }
}

}  // namespace

FrameHooks FrameHooks::timeline_defaults() {
    FrameHooks h;
    h.preload_root = [](UpdateContext& context, DisplayObject root, tag_utils::PreloadBudget& budget) {
        auto clip = root.as<display_object::MovieClip>();
        if (!clip) return true;
        return clip->preload(context, budget);
    };
    h.run_frame_avm1 = [](UpdateContext& context, display_object::MovieClip& clip) {
        clip.run_avm1_frame_step(context);
    };
    h.run_avm2_phase = [](UpdateContext& context, FramePhase phase) {
        if (!context.stage) return;
        DisplayObject stage(context.stage);
        switch (phase) {
            case FramePhase::Enter:
                stage->enter_frame(context);
                broadcast_avm2_frame_event(context, "enterFrame");
                break;
            case FramePhase::Construct:
                stage->construct_frame(context);
                broadcast_avm2_frame_event(context, "frameConstructed");
                break;
            case FramePhase::FrameScripts: {
                std::vector<gc::Gc<display_object::MovieClip>> clips;
                collect_clips(stage, clips);
                for (auto& clip : clips) clip->run_local_frame_scripts(context);
                run_queued_frame_scripts(context);
                break;
            }
            case FramePhase::Exit: broadcast_avm2_frame_event(context, "exitFrame"); break;
            case FramePhase::Idle: break;
        }
    };
    return h;
}

// ---- PlayerGcRoot ---------------------------------------------------------------

PlayerGcRoot::PlayerGcRoot(gc::Mutation& mc) : interner(mc), library(mc) {}

void PlayerGcRoot::trace(gc::Tracer& t) const {
    interner.trace(t);
    library.trace(t);
    t.visit(stage);
    t.visit(root_movie.repr());
    action_queue.trace(t);
    orphans.trace(t);
    end_of_frame_callbacks.trace(t);
    frame_script_queue.trace(t);
    timers.trace(t);
    load_manager.trace(t);
    audio_manager.trace(t);
    if (drag_object) drag_object->trace(t);
    script_sounds.trace(t);
    active_streams.trace(t);
    t.visit(engine_root);
    t.visit(avm2_root);
}

// ---- Player -------------------------------------------------------------------

Player::Player()
    : start_time_(std::chrono::steady_clock::now()),
      share_caches_(cache_share_enabled()),
      verify_shares_(verify_cache_share_enabled()),
      idle_cache_release_(start_time_) {}

Player::~Player() {
    // Shared objects are written out before the player goes.
    if (arena_ && hooks_.flush_shared_objects) {
        arena_->mutate([&](gc::Mutation& mc, PlayerGcRoot& root) {
            UpdateContext context(mc, root.interner);
            fill_context(context, root);
            hooks_.flush_shared_objects(context);
        });
    }
}

SharedPlayer::~SharedPlayer() = default;

void Player::fill_context(UpdateContext& c, PlayerGcRoot& root) {
    c.player = self_;
    c.update_start = std::chrono::steady_clock::now();
    c.player_start = start_time_;
    c.get_time_calls = &get_time_calls_;
    c.time_offset = &time_offset_;
    c.max_execution_duration = max_execution_duration_;
    c.avm2_tick_counter = &avm2_tick_counter_;
    c.rng = &rng_;
    c.player_version = player_version_;
    c.player_runtime = player_runtime_;
    c.avm2_optimizer_enabled = avm2_optimizer_enabled_;
    c.system = &system_;
    c.system_properties = &system_properties_;
    c.frame_rate = &frame_rate_;
    c.forced_frame_rate = forced_frame_rate_;
    if (spoofed_url_) c.spoofed_url = *spoofed_url_;
    if (frame_rate_hosts_) c.frame_rate_hosts = &*frame_rate_hosts_;
    c.screen_size = screen_size;
    c.needs_render = &needs_render_;

    c.library = &root.library;
    c.stage = root.stage.get();
    c.root_swf = &root.root_movie;
    c.orphan_manager = &root.orphans;
    c.instance_counter = &instance_counter_;
    c.frame_phase = &frame_phase_;
    c.frame_script_queue = &root.frame_script_queue;
    c.end_of_frame_callbacks = &root.end_of_frame_callbacks;

    c.fs_commands = fs_commands_.get();
    c.external_interface = &external_interface_;
    c.sockets = &sockets_;
    c.local_connections = &local_connections_;
    c.net_connections = &net_connections_;
    c.loader_hooks = loader_hooks_.get();
    c.avm1_clip_hooks = avm1_clip_hooks_.get();
    c.action_queue = &root.action_queue;
    c.stubs = &stubs_;
    c.timers = &root.timers;
    c.full_collection = &full_collection_;
    c.mouse_position = &mouse_position_;
    c.input = &input_;
    c.mouse_data = &mouse_data_;
    c.focus_tracker = &focus_tracker_;
    c.drag_object = &root.drag_object;
    c.touch = &touch_;
    c.game_input = &game_input_;

    c.renderer = renderer_.get();
    c.audio = audio_.get();
    c.global_sound_transform = &global_sound_transform_;
    c.audio_manager = &root.audio_manager;
    c.script_sounds = &root.script_sounds;
    c.active_streams = &root.active_streams;
    c.audio_hooks = audio_hooks_.get();
    c.navigator = navigator_.get();
    c.load_manager = &root.load_manager;
    c.ui = ui_.get();
    c.storage = storage_.get();
    c.log = log_.get();
    c.video = video_.get();
    c.notifications = notifications_ ? &*notifications_ : nullptr;
    if (hooks_.attach_engines) hooks_.attach_engines(c, root);
}

// ---- loading ------------------------------------------------------------------------

Task<FetchResult> Player::fetch(Request request, uint8_t kind) {
    // No URL compatibility rule rewrites or blocks a local or plain URL yet: the
    // request goes to the navigator as it is, whatever its kind.
    (void)kind;
    return navigator_->fetch(std::move(request));
}

void Player::fetch_root_movie(std::string url, std::vector<std::pair<std::string, std::string>> parameters,
                              std::function<void(const common::HeaderExt&)> on_metadata) {
    SharedPlayerRef self = self_.lock();
    if (!self) fatal("Could not upgrade weak reference to player");
    navigator_->spawn_future(load_root_movie(std::move(self), Request::get(std::move(url)),
                                             std::move(parameters), std::move(on_metadata)));
}

// ---- frame clock --------------------------------------------------------------------

void Player::set_frame_rate(double fps) { frame_rate_ = fps; }

// Ticks between two looks at a busy movie for idle frames.
constexpr uint32_t IDLE_CHECK_SPACING = 15;

// The frame accumulator. Each tick adds its elapsed milliseconds (a negative or
// non-finite time counts as 0) and runs the frames that are due: as many as whole
// frame times fit in the accumulator, at most one without frame skipping and at
// most MAX_FRAMES_PER_TICK with it. A frame takes one frame time off the
// accumulator. When frames are still due after that (the player fell further
// behind than it may catch up in one tick) the whole frames are dropped and the
// fraction of a frame is kept, so a long stall does not make the movie race.
void Player::tick(double dt) {
    if (!std::isfinite(dt) || dt < 0.0) dt = 0.0;
    frames_due_last_tick_ = 0;
    coast_fling();
    if (run_state_ != RunState::Suspended) {
        const double frame_time = frame_rate_ > 0.0 ? 1000.0 / frame_rate_ : 0.0;
        frame_accumulator_ += dt;
        time_since_frame_ += dt;
        if (frame_time > 0.0) {
            const double due = std::floor(frame_accumulator_ / frame_time);
            // Idle frames that piled up during a long sleep do not make the player behind.
            frames_due_last_tick_ = frames_idle_                         ? 0
                                    : due >= double(MAX_FRAMES_PER_TICK) ? MAX_FRAMES_PER_TICK
                                                                         : static_cast<uint32_t>(due);
            const uint32_t limit = frame_skipping_ ? MAX_FRAMES_PER_TICK : 1;
            uint32_t ran = 0;
            while (frame_accumulator_ >= frame_time && ran < limit) {
                frame_accumulator_ -= frame_time;
                // Idle frames are counted, not run: each would change nothing.
                if (frames_idle_) {
                    ++frames_run_;
                    time_since_frame_ = 0.0;
                } else {
                    run_frame();
                }
                ++ran;
                if (run_state_ == RunState::StepOnce) {
                    audio_->pause();
                    run_state_ = RunState::Suspended;
                    break;
                }
                // A script may have changed the frame rate.
                if (frame_rate_ <= 0.0 || std::abs(1000.0 / frame_rate_ - frame_time) > 0.0) break;
            }
            if (frame_accumulator_ >= frame_time)
                frame_accumulator_ = std::fmod(frame_accumulator_, frame_time);
        } else {
            frame_accumulator_ = 0.0;
        }
    }

    // What the host's connection tasks reported, then one remoting request per
    // connection with queued calls, before the timers.
    arena_->mutate([&](gc::Mutation& mc, PlayerGcRoot& root) {
        UpdateContext context(mc, root.interner);
        fill_context(context, root);
        const bool delivered = sockets_.update_sockets(context);
        net_connections_.flush(context);
        if (delivered) run_actions(context);
    });
    run_timers(dt);
    arena_->mutate([&](gc::Mutation& mc, PlayerGcRoot& root) {
        UpdateContext context(mc, root.interner);
        fill_context(context, root);
        NetStream::tick_active(context, dt);
        run_actions(context);
        // What moved under a still pointer is rolled over and out (once the host
        // has shown where the pointer is).
        if (pointer_seen_) {
            bool handled = false;
            if (update_mouse_state(context, MouseButtons{}, false, handled)) needs_render_ = true;
            run_actions(context);
        }
        // A movie found busy is looked at again only every few ticks: the walk
        // is not free, and finding idle frames late only costs wake-ups.
        if (frames_idle_ || idle_check_wait_ == 0) {
            frames_idle_ = frames_would_change_nothing(context, root);
            if (!frames_idle_) idle_check_wait_ = IDLE_CHECK_SPACING;
        } else {
            --idle_check_wait_;
        }
    });
}

void Player::run_timers(double dt) {
    arena_->mutate([&](gc::Mutation& mc, PlayerGcRoot& root) {
        UpdateContext context(mc, root.interner);
        fill_context(context, root);
        root.timers.update(dt, [&](TimerCallback& callback, int32_t id) {
            // Without a script engine nothing can fire a timer; it stays.
            return hooks_.fire_timer ? hooks_.fire_timer(context, callback, id) : false;
        });
    });
}

std::optional<external::Value> Player::call_external_callback(std::string_view name,
                                                              std::span<const external::Value> args) {
    const external::Callback* found = external_interface_.get_callback(name);
    if (found == nullptr) return std::nullopt;
    // A copy: the callback may replace or remove its own entry while it runs.
    const external::Callback callback = *found;
    external::Value result;
    update([&](UpdateContext& context) {
        if (!hooks_.call_external_callback || !hooks_.call_external_callback(context, callback, args, result))
            result = external::Value::undefined();
    });
    return result;
}

double Player::next_frame_delay() const {
    const double frame_time = frame_rate_ > 0.0 ? 1000.0 / frame_rate_ : 0.0;
    double delay;
    // Idle frames need no tick of their own: the next one that finds something
    // to do is counted then, with the phase of the frame clock kept.
    if (frames_idle_ && frame_time > 0.0)
        delay = std::numeric_limits<double>::infinity();
    else if (frame_accumulator_ <= 0.0)
        delay = frame_time;
    else if (frame_accumulator_ >= frame_time)
        delay = 0.0;
    else
        delay = frame_time - frame_accumulator_;
    // The next timer due, on the timer queue's clock.
    const double timer_delay = arena_->mutate([&](gc::Mutation&, PlayerGcRoot& root) -> double {
        return root.timers.time_until_next_timer().value_or(-1.0);
    });
    if (timer_delay >= 0.0) delay = std::min(delay, timer_delay);
    return std::max(0.0, delay);
}

namespace {

// Whether one object, or one below it, would do something in a frame: an AVM1
// clip that plays, has not had its Load event yet, or answers the enter-frame
// event (a clip event handler, or an "onEnterFrame" or "__resolve" its object or
// a prototype has); any AS3 object (its frame events are the AS3 engine's); an
// object waiting for its removal; a text field bound to a variable.
bool acts_in_frames(UpdateContext& context, DisplayObject o, size_t depth) {
    if (depth > MAX_DISPLAY_DEPTH) return true;
    if (o->base().has(DisplayObjectFlags::PENDING_AVM1_REMOVAL)) return true;
    if (o.kind() != DisplayObjectKind::Stage && o->is_avm2_object()) return true;
    if (auto text = o.as<display_object::EditText>(); text && text->variable()) return true;
    if (auto clip = o.as<display_object::MovieClip>()) {
        if (clip->playing() || !clip->has_flag(MovieClipFlags::INITIALIZED)) return true;
        const uint8_t version = clip->shared()->swf_version();
        if (version > 4 && clip->avm1_object()) {
            const uint32_t enter = display_object::clip_event_flag(display_object::ClipEventKind::EnterFrame);
            if (clip->clip_event_handlers())
                for (const ClipEventHandler& h : *clip->clip_event_handlers())
                    if ((h.events & enter) != 0) return true;
            if (version >= 6 && context.avm1_clip_hooks != nullptr) {
                // Asked without regard to case, as the oldest rules read names: a
                // handler any version would find counts.
                for (std::string_view name : {"onEnterFrame", "__resolve"})
                    if (context.avm1_clip_hooks->has_property(context, *clip, wstr::WString::from_utf8(name),
                                                              "[Idle Frames]", 6))
                        return true;
            }
        }
    }
    if (const ChildContainer* c = o->raw_container())
        for (const DisplayObject& child : c->children())
            if (acts_in_frames(context, child, depth + 1)) return true;
    return false;
}

}  // namespace

bool Player::frames_would_change_nothing(UpdateContext& context, const PlayerGcRoot& root) const {
    if (frame_interpolation_ || frame_rate_ <= 0.0) return false;
    if (!root.stage || !root.root_movie) return false;
    const DisplayObject root_clip = root.stage->root_clip();
    if (!root_clip) return false;
    // The root movie loaded whole, and no other load waits for a frame.
    if (auto clip = root_clip.as<display_object::MovieClip>(); !clip || !clip->shared()->preload_finished())
        return false;
    if (root.load_manager.size() != 0) return false;
    // Work a frame does or reports: queued actions, end-of-frame callbacks,
    // orphans, sounds (their completion), streams, drags, messages.
    if (!root.action_queue.empty() || !root.end_of_frame_callbacks.empty() || root.orphans.size() != 0)
        return false;
    if (!root.audio_manager.sounds().empty() || !root.active_streams.streams().empty()) return false;
    if (root.drag_object) return false;
    if (local_connections_.queued() != 0 || local_connections_.has_listeners()) return false;
    // What ticks deliver at the frame rate: socket events, a coasting fling, touches.
    if (sockets_.size() != 0 || touch_.fling.coasting() || !touch_.points.empty() || touch_.mouse)
        return false;
    // A focused text field blinks its caret.
    if (auto focus = focus_tracker_.get(context.gc()); focus && focus.as<display_object::EditText>())
        return false;
    return !acts_in_frames(context, DisplayObject(root.stage.get()), 0);
}

bool Player::is_behind() const {
    const double frame_time = frame_rate_ > 0.0 ? 1000.0 / frame_rate_ : 0.0;
    if (frame_time <= 0.0) return false;
    if (frames_due_last_tick_ > 1) return true;
    return display_interval_ && *display_interval_ > 0.0 && frame_time < *display_interval_;
}

void Player::run_frame() {
    arena_->mutate([&](gc::Mutation& mc, PlayerGcRoot& root) {
        UpdateContext context(mc, root.interner);
        fill_context(context, root);
        run_frame_in(context);
    });
    collect_garbage();
    ++frames_run_;
    time_since_frame_ = 0.0;
    // A frame that changed nothing drawn leaves the last picture standing: it
    // needs no render, and the host may run the next one without showing it.
    if (needs_render()) last_frame_rendered_ = false;
}

bool Player::preload(UpdateContext& context) {
    if (!context.stage) return true;
    DisplayObject root = context.stage->root_clip();
    if (!root) return true;
    const double rate = frame_rate_;
    tag_utils::PreloadBudget budget = load_behavior_ == LoadBehavior::Blocking
                                          ? tag_utils::PreloadBudget::unlimited()
                                          : tag_utils::PreloadBudget::for_frame(context.update_start, rate);
    if (untimed_preload_) budget = tag_utils::PreloadBudget::unlimited();
    if (hooks_.preload_root && !hooks_.preload_root(context, root, budget)) return false;
    // Movies loaded into clips, once the root is done, with what is left of the
    // same budget.
    bool finished = true;
    for (const LoaderHandle& handle : context.load_manager->handles()) {
        const MovieLoader* record = context.load_manager->get(handle);
        if (record == nullptr || record->status != LoadStatus::Preloading) continue;
        std::expected<bool, loader::Error> done = MovieLoader::preload_tick(handle, context, budget, 0);
        if (!done) {
            logger("vindle_core::player")
                ->error("Error encountered while preloading movie: {}", done.error().to_string());
            finished = false;
        } else if (!*done) {
            finished = false;
        }
    }
    return finished;
}

namespace {

// Appends every object below `container` that waits for its AVM1 unload
// handler, in render order, parents before their descendants. Nothing changes
// the lists during the walk, so it reads them in place.
void collect_pending_removals(DisplayObject container, std::vector<DisplayObject>& out, size_t depth = 0) {
    const ChildContainer* c = container ? container->raw_container() : nullptr;
    if (c == nullptr || depth > MAX_DISPLAY_DEPTH) return;
    for (const DisplayObject& child : c->children()) {
        if (child->base().has(DisplayObjectFlags::PENDING_AVM1_REMOVAL)) out.push_back(child);
        collect_pending_removals(child, out, depth + 1);
    }
}

// The AVM1 objects whose removal waited for their Unload handlers (queued and
// run in an earlier action run) now leave their parents and are unloaded.
void run_pending_removals(UpdateContext& context) {
    if (!context.stage) return;
    std::vector<DisplayObject> pending;
    collect_pending_removals(DisplayObject(context.stage), pending);
    gc::Mutation& mc = context.gc();
    DisplayObjectHooks& hooks = context.display_object_hooks();
    for (const DisplayObject& o : pending) {
        const DisplayObject parent = o->parent();
        hooks.avm1_unload(mc, o);
        o->base().set_flag(DisplayObjectFlags::PENDING_AVM1_REMOVAL, false);
        if (!parent) continue;
        if (ChildContainer* c = parent->raw_container()) {
            c->remove_from_render_list(o);
            if (o->parent() == parent) o->base().set_parent(mc, nullptr);
            c->has_pending_removals = false;
            for (const DisplayObject& child : c->children())
                if (child->base().has(DisplayObjectFlags::PENDING_AVM1_REMOVAL))
                    c->has_pending_removals = true;
            mc.write_barrier(parent.gc());
            parent->invalidate_cached_bitmap();
        }
    }
}

}  // namespace

void Player::run_frame_in(UpdateContext& context) {
    // GameInput objects made since the last frame hear of the connected controllers.
    game_input::tell_new_inputs(context, game_input_);
    // 1. The budgeted preload; under the delayed and blocking behaviours nothing
    //    else runs until it is finished.
    const bool preloaded = preload(context);
    if (!preloaded && load_behavior_ != LoadBehavior::Streaming) return;

    // Where every object was before this frame, for the renders between frames.
    if (frame_interpolation_ && context.stage) capture_interpolation_sources(DisplayObject(context.stage));

    // AVM1 objects whose Unload handlers ran in the last action run leave now.
    run_pending_removals(context);

    gc::Mutation& mc = context.gc();
    const bool avm2_root = context.root_movie() && context.stage && context.stage->root_clip() &&
                           context.stage->root_clip()->is_avm2_object();

    // 2-8. The AS3 phases over the stage tree.
    if (avm2_root && hooks_.run_avm2_phase) {
        for (FramePhase phase :
             {FramePhase::Enter, FramePhase::Construct, FramePhase::FrameScripts, FramePhase::Exit}) {
            frame_phase_ = phase;
            hooks_.run_avm2_phase(context, phase);
        }
        frame_phase_ = FramePhase::Idle;
        context.load_manager->run_exit_frame(context);
    }

    // 9. The Stage3D layers settle their context requests.
    if (avm2_root && hooks_.update_context3d_status) hooks_.update_context3d_status(context);

    // 10. Orphans that were collected or have found a parent leave the list.
    context.orphan_manager->cleanup_dead_orphans(mc, [](const DisplayObject& o) { return !o->parent(); });

    // 12. The AVM1 clips: every clip of an AVM1 movie present at the start of the
    //     phase runs its frame step, the most recently made first; a clip removed
    //     meanwhile by another's step is skipped. The script engine keeps that
    //     order in its execution list; without one the tree is walked backwards.
    if (context.stage && hooks_.run_avm1_phase) {
        hooks_.run_avm1_phase(context);
    } else if (context.stage && hooks_.run_frame_avm1) {
        std::vector<gc::Gc<display_object::MovieClip>> clips;
        collect_clips(DisplayObject(context.stage), clips);
        for (auto it = clips.rbegin(); it != clips.rend(); ++it) {
            display_object::MovieClip& clip = **it;
            if (clip.is_avm2()) continue;
            if (!clip.is_root() && !clip.parent()) continue;
            if (clip.base().has(DisplayObjectFlags::AVM1_REMOVED)) continue;
            hooks_.run_frame_avm1(context, clip);
        }
    }

    // The loaders' bookkeeping once the clips have run their frame.
    context.load_manager->movie_clip_on_load(context);

    // The LocalConnection messages of other players on the bus, then this player's own.
    local_connections_.run_frame_step(context);

    // 15. The queued actions, then the drag follows the mouse.
    run_actions(context);
    update_drag(context);

    // Finished sounds are reported and dropped; changed transforms are re-sent.
    context.audio_manager->update_sounds(context);

    // The end-of-frame callbacks (those added meanwhile wait for the next frame).
    context.end_of_frame_callbacks->run(context);
}

void Player::run_actions(UpdateContext& context) {
    if (context.action_queue == nullptr) return;
    if (context.action_dispatch != nullptr) {
        drain_action_queue(context, *context.action_queue, *context.action_dispatch);
        return;
    }
    // Without a script engine the queued actions cannot run: they are dropped, so
    // that the queue does not grow without bound.
    while (context.action_queue->pop_action()) {
    }
}

// ---- garbage collection ------------------------------------------------------------

// Pacing: each step pays the collection work that allocation since the last step
// has owed (the arena's debt: marking is paid at `work_factor` units per byte
// allocated, a new cycle starts once as many bytes as the last cycle kept live have
// been allocated again). One step runs per frame and after each outside update, so
// the heap stays within about twice the live size. A full collection, when asked
// for, settles the ephemeron tables and frees everything unreachable; after any
// finished cycle the library drops the entries of movies that died.
void Player::collect_garbage() {
    vindle::collect_garbage(*arena_, full_collection_, [&](bool) {
        arena_->mutate([](gc::Mutation&, PlayerGcRoot& root) { root.library.remove_dead_entries(); });
    });
}

void Player::release_memory() {
    full_collection_.request();
    collect_garbage();
    arena_->mutate([](gc::Mutation&, PlayerGcRoot& root) { root.library.release_unused_render_data(); });
    renderer_->release_unused(false);
}

// ---- window and quality --------------------------------------------------------------

void Player::set_viewport_dimensions(uint32_t width, uint32_t height, double scale_factor) {
    bool resized = false;
    arena_->mutate([&](gc::Mutation&, PlayerGcRoot& root) {
        if (!root.stage) return;
        // Lay the stage out for the new viewport (view matrix and visible area).
        root.stage->set_viewport(width, height, scale_factor);
        resized = root.stage->build_matrices();
    });
    renderer_->set_viewport_dimensions(render::ViewportDimensions{width, height, scale_factor});
    needs_render_ = true;
    // A stage that follows the viewport (no scaling) tells the AVM1 Stage listeners.
    if (resized) {
        update([&](UpdateContext& context) {
            DisplayObject level0 = context.stage ? context.stage->root_clip() : DisplayObject();
            if (level0 && level0->is_avm2_object()) {
                // An AS3 movie hears "resize" at its stage.
                if (auto* hooks = display_object::avm2_display_hooks())
                    hooks->dispatch_stage_event(context, "resize");
                return;
            }
            if (!level0 || context.action_queue == nullptr) return;
            gc::Mutation& mc = context.gc();
            context.action_queue->queue_action(
                mc, level0,
                ActionTypes<PlayerActionTypes>::NotifyListeners{common::AvmString::new_utf8(mc, "Stage"),
                                                                common::AvmString::new_utf8(mc, "onResize"),
                                                                {}},
                false);
        });
    }
}

void Player::begin_resize() {
    resizing_ = true;
    renderer_->set_resizing(true);
}

void Player::end_resize() {
    resizing_ = false;
    renderer_->set_resizing(false);
    needs_render_ = true;
}

render::StageQuality Player::quality() {
    return arena_->mutate([](gc::Mutation&, PlayerGcRoot& root) {
        return root.stage ? root.stage->quality() : render::StageQuality::High;
    });
}

void Player::set_quality(render::StageQuality quality) {
    arena_->mutate([&](gc::Mutation&, PlayerGcRoot& root) {
        if (!root.stage) return;
        root.stage->set_quality(quality);
        invalidate_bitmap_caches(DisplayObject(root.stage.get()));
    });
    renderer_->set_quality(quality);
    needs_render_ = true;
}

void Player::set_letterbox(Letterbox letterbox) {
    arena_->mutate([&](gc::Mutation&, PlayerGcRoot& root) {
        if (!root.stage) return;
        root.stage->set_letterbox(letterbox);
        root.stage->build_matrices();
    });
    needs_render_ = true;
}

bool Player::is_fullscreen() {
    return arena_->mutate(
        [](gc::Mutation&, PlayerGcRoot& root) { return root.stage && root.stage->is_fullscreen(); });
}

void Player::set_fullscreen(bool fullscreen) {
    update([&](UpdateContext& context) {
        gc::Gc<display_object::Stage> stage = context.stage;
        if (!stage || !stage->allow_fullscreen() || stage->is_fullscreen() == fullscreen) return;
        if (context.ui == nullptr || !context.ui->set_fullscreen(fullscreen)) return;
        stage->set_display_state(fullscreen ? StageDisplayState::FullScreen : StageDisplayState::Normal);
        stage->fire_fullscreen_event(context);
    });
}

// ---- rendering --------------------------------------------------------------------

bool Player::needs_render() const {
    if (needs_render_) return true;
    return arena_->mutate([&](gc::Mutation& mc, PlayerGcRoot& root) { return display_changed(mc, root); });
}

// Every change to what an object draws marks it and its ancestors up to the
// stage (`invalidate_cached_bitmap`, which the bitmap caches rely on too), and a
// render clears the marks of what it drew; so a mark on the stage is a change
// since the last render. The stage marks itself when its view or background changes.
bool Player::display_changed(gc::Mutation& mc, const PlayerGcRoot& root) const {
    if (!root.stage) return false;
    if (root.stage->base().has(DisplayObjectFlags::CACHE_INVALIDATED)) return true;
    return overlay(mc) != drawn_overlay_;
}

Player::Overlay Player::overlay(gc::Mutation& mc) const {
    Overlay o;
    const DisplayObject focus = focus_tracker_.get(mc);
    if (!focus) return o;
    if (focus_tracker_.highlight() == FocusHighlight::Visible) {
        const render::TwipsRect r = FocusTracker::highlight_bounds(focus);
        if (!render::is_invalid(r)) o.focus_rect = r;
    }
    if (auto field = focus.as<display_object::EditText>()) {
        const auto shown = field->visible_selection(std::chrono::system_clock::now());
        o.caret = shown && shown->is_caret();
    }
    return o;
}

void Player::set_frame_interpolation(bool on) {
    if (on && !frame_interpolation_) {
        arena_->mutate([](gc::Mutation&, PlayerGcRoot& root) {
            if (root.stage) capture_interpolation_sources(DisplayObject(root.stage.get()));
        });
    }
    frame_interpolation_ = on;
    needs_render_ = true;
}

void Player::render_at(double ms_since_tick) {
    // The AS3 "render" broadcast comes before the picture is drawn, once after
    // each Stage.invalidate().
    mutate_with_update_context([&](UpdateContext& context) {
        if (!context.stage || !context.stage->invalidated()) return;
        context.stage->set_invalidated(false);
        const DisplayObject root = context.stage->root_clip();
        if (root && root->is_avm2_object()) broadcast_avm2_frame_event(context, "render");
    });
    // Between frames with Smooth Motion on: the fraction of the frame time passed
    // since the last frame was due.
    std::optional<InBetween> in_between;
    if (frame_interpolation_) {
        const double frame_time = frame_rate_ > 0.0 ? 1000.0 / frame_rate_ : 0.0;
        double t = 1.0;
        if (frame_time > 0.0) {
            const double since = (std::isfinite(ms_since_tick) ? ms_since_tick : 0.0) + frame_accumulator_;
            t = std::clamp(since / frame_time, 0.0, 1.0);
        }
        in_between.emplace();
        in_between->t = static_cast<float>(t);
    }
    render::Color clear = render::Color::white();
    render::CommandList commands;
    std::vector<render::BitmapCacheEntry> cache_draws;
    arena_->mutate([&](gc::Mutation& mc, PlayerGcRoot& root) {
        if (!root.stage) return;
        Library& library = root.library;
        library.frame_counter += 1;  // wrapping
        library.text_frame += 1;     // wrapping
        // The sharing state of bitmap caches lasts one render.
        library.share_frame = library.frame_counter;
        library.share_budget = 0;
        if (library.shared_caches) library.shared_caches->drawn_this_frame.clear();
        if (share_caches_ && !renderer_->shares_caches()) share_caches_ = false;
        library.share_caches = share_caches_;
        library.verify_shares = verify_shares_;
        // The renderer lost what it drew: every cache is drawn again, and nothing
        // filed for sharing before may be taken over.
        if (renderer_->take_dropped_frame()) {
            library.cache_generation += 1;  // wrapping
            if (library.shared_caches) library.shared_caches->forget_all();
            invalidate_bitmap_caches(DisplayObject(root.stage.get()));
        }
        release_caches_short_of_memory(library, *renderer_);
        // Bitmap data not drawn for 180 frames give their textures back while the
        // renderer is short of memory (they are made again from the pixels).
        if (renderer_->is_short_of_memory() && library.frame_counter >= 180) {
            const uint64_t freed = library.release_idle_bitmap_textures(mc, library.frame_counter - 180);
            if (freed > 0)
                logger("vindle_core::player")
                    ->debug("Short of GPU memory: let go of {} MB of bitmap data textures", freed >> 20);
        }
        render::TransformStack stack;
        RenderContext context;
        context.renderer = renderer_.get();
        context.video = video_.get();
        context.transform_stack = &stack;
        context.library = &root.library;
        context.stage = root.stage.get();
        context.gc_context = &mc;
        context.ui = ui_.get();
        context.use_bitmap_cache = use_bitmap_cache_;
        context.allow_cache_redraw = true;
        context.is_offscreen = false;
        context.cache_scale = 1.0f;
        context.cache_draws = &cache_draws;
        context.in_between = in_between ? &*in_between : nullptr;
        if (auto bg = root.stage->background_color()) clear = *bg;
        // The stage's view matrix (scale mode, alignment, device scale) places the
        // movie in the viewport; picking maps the pointer back through its inverse.
        render::Transform view;
        view.matrix = root.stage->view_matrix();
        stack.push(view);
        // The Stage3D layers lie under the display list.
        if (hooks_.render_stage3d) hooks_.render_stage3d(*root.stage.get(), context.commands, view);
        render_base(DisplayObject(root.stage.get()), context, RenderOptions::all());
        // The focus rectangle: a yellow outline, 3 pixels thick, around the focused object.
        drawn_overlay_ = overlay(mc);
        if (drawn_overlay_.focus_rect) {
            const render::TwipsRect& r = *drawn_overlay_.focus_rect;
            const float x0 = float(r.x_min.get()), y0 = float(r.y_min.get());
            const float w = float(r.x_max.get()) - x0, h = float(r.y_max.get()) - y0;
            const float t = 60.0f;
            const render::Color yellow{255, 255, 0, 255};
            // A rectangle's unit square is one pixel (20 twips).
            auto bar = [&](float x, float y, float bw, float bh) {
                const render::Matrix box{
                    bw / 20.0f, 0.0f, 0.0f, bh / 20.0f, swf::Twips(int32_t(x)), swf::Twips(int32_t(y))};
                context.commands.draw_rect(yellow, view.matrix * box);
            };
            bar(x0, y0, w, t);
            bar(x0, y0 + h - t, w, t);
            bar(x0, y0, t, h);
            bar(x0 + w - t, y0, t, h);
        }
        // What the debug windows highlight, outlined over the stage in window space.
        if (debug_ui_) {
            if (debug_ui_borrowed_) vindle::fatal("the debug UI is already in use");
            debug_ui_borrowed_ = true;
            stack.pop();
            debug_ui_->draw_debug_rects(context, view.matrix);
            stack.push(view);
            debug_ui_borrowed_ = false;
        }
        // Host-rendered fonts keep only the glyphs and kerning pairs looked up
        // between two frames that added any; then the glyph atlas gives back the
        // room of fitted glyphs if it ran full, and uploads what this frame added.
        for (const font::Font& f : library.device_fonts.device_fonts().all())
            font::sweep_renderer_caches(f, false);
        library.finish_text_atlas(library.text_frame, *renderer_);
        commands = std::move(context.commands);
        // The picture now shows every change marked so far: the marks go, also
        // those of objects the render did not reach (hidden or cached ones), so
        // that the next change of any object marks the stage again.
        root.stage->base().set_flag(DisplayObjectFlags::CACHE_INVALIDATED, false);
        clear_invalidation_below(DisplayObject(root.stage.get()));
    });
    renderer_->submit_frame(clear, std::move(commands), std::move(cache_draws));

    // After the frame: shares checked against the objects' own drawings, and caches
    // not drawn for a while let go.
    const Instant cache_time = render_clock_ ? render_clock_() : std::chrono::steady_clock::now();
    arena_->mutate([&](gc::Mutation&, PlayerGcRoot& root) {
        Library& library = root.library;
        if (library.verify_shares && library.shared_caches) library.shared_caches->verify(*renderer_);
        idle_cache_release_.after_frame(library, cache_time);
    });

    // How often clips snapped their timelines, at most once a minute.
    const Instant now = std::chrono::steady_clock::now();
    const std::chrono::duration<double> since_report = now - last_snap_report_;
    if (since_report >= std::chrono::seconds(60)) {
        last_snap_report_ = now;
        if (const uint32_t snapped = SNAPPED_PARENTS.exchange(0); snapped != 0)
            logger("vindle_core::player")
                ->info(
                    "Smooth Motion: clips snapped their timeline's parts to their frames {} times in the "
                    "last {:.2f} s",
                    snapped, since_report.count());
    }
    needs_render_ = false;
    last_frame_rendered_ = true;
    ++rendered_frames_;
}

void Player::show_debug_ui(void* gui_context, double movie_offset) {
    if (!debug_ui_) return;
    if (debug_ui_borrowed_) vindle::fatal("the debug UI is already in use");
    struct Borrow {
        bool& b;
        ~Borrow() { b = false; }
    } borrow{debug_ui_borrowed_};
    debug_ui_borrowed_ = true;
    const std::shared_ptr<DebugUiHooks> ui = debug_ui_;
    const bool outlines = mutate_with_update_context(
        [&](UpdateContext& context) { return ui->show(gui_context, context, movie_offset); });
    if (outlines) needs_render_ = true;
}

void Player::set_default_font(font::DefaultFont kind, std::vector<std::string> names) {
    arena_->mutate([&](gc::Mutation&, PlayerGcRoot& root) {
        root.library.device_fonts.set_default_font(kind, std::move(names));
    });
}

}  // namespace vindle
