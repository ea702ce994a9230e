#pragma once
// The player: one movie's arena, backends, stage and frame loop.
//
//     SharedPlayerRef player = PlayerBuilder().with_renderer(...).with_autoplay(true).build();
//     player->lock()->fetch_root_movie("file:///movie.swf", {}, nullptr);
//     executor.run_until_idle();              // the load future runs on the host's executor
//     for (;;) {
//         auto p = player->lock();
//         p->tick(elapsed_ms);                // runs the due frames, timers, queued actions
//         if (p->needs_render()) p->render_at(ms_since_tick);
//     }
//
// Everything that touches the movie runs on the thread that owns the player,
// inside one mutation scope of the arena (`mutate_with_update_context`, or
// `update`, which also does the work that follows a change from outside the frame
// loop). Garbage collection runs between scopes: once per frame and after each
// update.

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/audio/audio_manager.hpp"
#include "core/audio/sound_load.hpp"
#include "core/backend/audio.hpp"
#include "core/backend/fscommand.hpp"
#include "core/backend/log.hpp"
#include "core/backend/navigator.hpp"
#include "core/backend/storage.hpp"
#include "core/backend/ui.hpp"
#include "core/context.hpp"
#include "core/context_menu.hpp"
#include "core/display_object/stage.hpp"
#include "core/drag.hpp"
#include "core/events.hpp"
#include "core/external/external.hpp"
#include "core/focus_tracker.hpp"
#include "core/game_input.hpp"
#include "core/gc_hooks.hpp"
#include "core/input.hpp"
#include "core/library.hpp"
#include "core/loader/load_manager.hpp"
#include "core/local_connection/local_connection.hpp"
#include "core/movie/decompress.hpp"
#include "core/net_connection/net_connection.hpp"
#include "core/picking/button_pointer.hpp"
#include "core/picking/mouse_state.hpp"
#include "core/render/bitmap_cache.hpp"
#include "core/script/audio_hooks.hpp"
#include "core/script/frame_hooks.hpp"
#include "core/socket/socket.hpp"
#include "core/static_callstack.hpp"
#include "core/streams/net_stream.hpp"
#include "core/strings/avm_string/interner.hpp"
#include "core/system_settings.hpp"
#include "core/timeline/tag_utils.hpp"
#include "core/touch.hpp"
#include "gc/gc.hpp"
#include "render/backend.hpp"
#include "render/quality.hpp"
#include "video/software/backend.hpp"

namespace vindle {

namespace display_object {
class EditText;
}
class DebugUiHooks;  // core/debug_ui_hooks.hpp

// The most frames one tick runs while the player is behind.
inline constexpr uint32_t MAX_FRAMES_PER_TICK = 1000;

// The player's state inside the arena: everything that holds collected objects.
struct PlayerGcRoot final : gc::Object {
    // Out of line: made once, in player.cpp (an inline one would make every reader
    // compile the members' constructors and destructors).
    explicit PlayerGcRoot(gc::Mutation& mc);
    void trace(gc::Tracer& t) const override;

    common::AvmStringInterner interner;
    Library library;
    // The script engines' state in the arena (made by `FrameHooks::attach_engines`):
    // AVM1's and the AS3 engine's.
    gc::Member<gc::Object> engine_root;
    gc::Member<gc::Object> avm2_root;
    gc::Member<display_object::Stage> stage;
    common::SwfMovie root_movie;  // null until a root movie is set (stored with a barrier)
    ActionQueue action_queue;
    OrphanManager orphans;
    PlayerEndOfFrameCallbacks end_of_frame_callbacks;
    PlayerFrameScriptQueue frame_script_queue;
    Timers timers;
    LoadManager load_manager;
    AudioManager audio_manager;
    ScriptSounds script_sounds;
    NetStreamList active_streams;
    // The drag that script started, if any.
    std::optional<DragObject> drag_object;
};

class Player {
public:
    // Use PlayerBuilder.
    Player();
    ~Player();
    Player(const Player&) = delete;
    Player& operator=(const Player&) = delete;

    // ---- loading
    // Starts loading the root movie from `url` with the host's movie parameters;
    // `on_metadata` is called once with the movie's header as soon as it is parsed.
    void fetch_root_movie(std::string url, std::vector<std::pair<std::string, std::string>> parameters,
                          std::function<void(const common::HeaderExt&)> on_metadata);
    // A fetch of `request` through the navigator: kind 0 movie loads, 1 URLLoader
    // data, 2 every other transfer.
    Task<FetchResult> fetch(Request request, uint8_t kind);

    // ---- the frame clock
    // Advances the player by `dt` milliseconds: runs the due frames (see the frame
    // accumulator rule in player.cpp), then the timers and the queued actions.
    void tick(double dt);
    // Runs one frame of the movie.
    void run_frame();
    // The milliseconds until the player next needs a tick (never below 0):
    // infinite while the frames are idle and no timer is due.
    double next_frame_delay() const;
    // Whether the frames are idle: the movie stands still in a way that no frame
    // can change (nothing plays, no frame handler, no load, sound, stream,
    // socket, drag, focused or bound text field, Smooth Motion off), so that a
    // tick counts the due frames without running them until something from
    // outside (input, a timer, a load, a host call) changes the movie. Decided at
    // the end of each tick.
    bool frames_idle() const { return frames_idle_; }
    // The display's refresh interval in milliseconds; none when unknown.
    void set_display_interval(std::optional<double> ms) { display_interval_ = ms; }
    // Whether the frame clock is behind: more than one frame is due per display interval.
    bool is_behind() const;
    double frame_rate() const { return frame_rate_; }
    void set_frame_rate(double fps);
    double frame_accumulator() const { return frame_accumulator_; }
    bool frame_skipping() const { return frame_skipping_; }
    void set_frame_skipping(bool on) { frame_skipping_ = on; }
    RunState run_state() const { return run_state_; }
    void set_run_state(RunState s) { run_state_ = s; }
    uint64_t frames_run() const { return frames_run_; }

    // ---- rendering
    // Whether the picture last rendered is out of date: something asked for a
    // render (a resize, a quality or Smooth Motion change, ...), the display tree
    // marked a change since then (the stage's invalidation mark), or what is
    // drawn over the tree changed (the focus rectangle, the focused field's caret
    // blinking). A frame that changed none of these leaves the last picture standing.
    bool needs_render() const;
    void set_needs_render() { needs_render_ = true; }
    // Renders the stage `ms_since_tick` after the last tick and submits it.
    void render_at(double ms_since_tick);
    bool last_frame_rendered() const { return last_frame_rendered_; }
    uint64_t rendered_frames() const { return rendered_frames_; }
    // The clock renders read to release idle bitmap caches (the steady clock unless
    // a test sets its own).
    void set_render_clock(std::function<Instant()> clock) { render_clock_ = std::move(clock); }
    // Whether shares of bitmap caches are checked after each frame (the
    // VINDLE_VERIFY_CACHE_SHARE switch, read when the player is built).
    bool verify_cache_shares() const { return verify_shares_; }
    void set_verify_cache_shares(bool on) { verify_shares_ = on; }
    render::RenderBackend& renderer() { return *renderer_; }

    // ---- window
    void set_viewport_dimensions(uint32_t width, uint32_t height, double scale_factor);
    void begin_resize();
    void end_resize();
    bool is_resizing() const { return resizing_; }
    render::StageQuality quality();
    void set_quality(render::StageQuality quality);
    void set_letterbox(Letterbox letterbox);
    // Whether the stage is in a full-screen display state.
    bool is_fullscreen();
    // Asks the UI backend to enter or leave full screen when that is not the
    // stage's state already and the movie allows full screen; when the host
    // agrees, the stage takes the new state and its scripts hear of it (the
    // stage's full-screen event). A refusal changes nothing.
    void set_fullscreen(bool fullscreen);
    // Smooth Motion: renders between frames blend each object from where it was
    // before the last frame ran. Switching it on takes the current state as the
    // starting point.
    void set_frame_interpolation(bool on);
    bool frame_interpolation() const { return frame_interpolation_; }
    // The host's device-font names for a generic font kind, first preferred.
    void set_default_font(font::DefaultFont kind, std::vector<std::string> names);

    // ---- updates from outside the frame loop
    // Runs `f(UpdateContext&)` inside the mutation scope; afterwards a frame-rate
    // change goes to the audio backend.
    template <class F>
    decltype(auto) mutate_with_update_context(F&& f);
    // The same, followed by the work after an outside change: queued actions, then
    // a collection step.
    template <class F>
    decltype(auto) update(F&& f);
    // Runs the queued actions through the engine's dispatch (inside a mutation
    // scope); without an engine they are dropped.
    void run_actions(UpdateContext& context);
    // One collection step (a full collection when one was asked for).
    void collect_garbage();
    // Asks the next collection step to be a full one.
    void request_full_collection() { full_collection_.request(); }
    // Frees memory the player can do without: a full collection and unused render data.
    void release_memory();
    gc::Metrics gc_metrics() const { return arena_->metrics(); }

    // ---- input
    // Hands one host event to the movie; true when the movie (or the player)
    // took it, so that the host leaves it alone. Never called inside a mutation
    // scope. Pointer positions are in pixels of the viewport.
    bool handle_event(const PlayerEvent& event);
    // One key, pointer, wheel or text event after the input memory has seen it:
    // clip events, listener broadcasts, button keys, then the pointer's objects.
    // True when the movie took it.
    bool handle_input_event(const PlayerEvent& event);
    // A touch: the AS3 touch events and the synthetic mouse (core/touch.cpp).
    bool handle_touch_event(const PlayerEvent& event);
    // The touches, the fling and the movie's Multitouch settings.
    touch::TouchState& touch() { return touch_; }
    // The keyboard and button memory (`Key.isDown` and the click count read it).
    InputManager& input() { return input_; }
    // Replaces the clock multi-clicks are counted with (tests).
    void set_input_clock(InputManager::Clock clock) { input_ = InputManager(std::move(clock)); }
    // Where the pointer was last seen, in stage twips, and where it was before that.
    MousePosition mouse_position() const { return mouse_position_; }
    MousePosition previous_mouse_position() const { return previous_mouse_position_; }
    MouseButtons mouse_buttons() const { return input_.get_mouse_down_buttons(); }

    // ---- context menu
    // Prepares the menu for the object under the pointer: the built-in items the
    // selection keeps (the host's preparation; custom items are the scripts').
    const ContextMenuState& prepare_context_menu(const ContextMenuBuiltInItems& selection = {});
    // The menu last prepared; none while no menu is open.
    const std::optional<ContextMenuState>& context_menu() const { return context_menu_; }
    // Carries out the item at `index` of the menu last prepared; an index beyond
    // it is ignored with a warning.
    void run_context_menu_callback(size_t index);
    // Forgets the menu (the host's menu closed).
    void clear_custom_menu_items() { context_menu_.reset(); }
    // Runs an AVM1 custom item's function for the target of the menu last
    // prepared; nothing without a menu or a target.
    void run_context_menu_custom_callback(UpdateContext& context, gc::Gc<gc::Object> item,
                                          gc::Gc<gc::Object> function);

    // ---- game controllers (the AS3 GameInput API)
    game_input::GameInputState& game_input() { return game_input_; }

    // ---- backends and settings
    AudioBackend& audio() { return *audio_; }
    // The script engines' side of sounds (none until an engine is linked in).
    void set_audio_hooks(std::unique_ptr<audio_manager::AudioScriptHooks> hooks) {
        audio_hooks_ = std::move(hooks);
    }
    UiBackend& ui() { return *ui_; }
    NavigatorBackend& navigator() { return *navigator_; }
    LogBackend& log() { return *log_; }
    video::VideoBackend& video() { return *video_; }
    StorageBackend& storage() { return *storage_; }
    ExternalInterface& external_interface() { return external_interface_; }
    // The host's call of the callback a movie registered under `name`
    // (ExternalInterface addCallback, either engine), as the embedding page's
    // script makes it: the host arguments converted into the engine, the
    // callback run, its result converted back, then the work after an outside
    // change (`update`). Nothing when no callback has that name; Undefined when
    // the callback failed (the error is reported as uncaught) or no engine runs
    // its kind. Not to be called from inside a script's run.
    std::optional<external::Value> call_external_callback(std::string_view name,
                                                          std::span<const external::Value> args);
    // The script call stack this player runs, for the host's crash report.
    std::weak_ptr<const StaticCallstack> callstack() const { return callstack_; }
    Sockets& sockets() { return sockets_; }
    LocalConnections& local_connections() { return local_connections_; }
    NetConnections& net_connections() { return net_connections_; }
    FrameHooks& hooks() { return hooks_; }
    // The script engines' sides of loads and of clips' AVM1 objects (null: no engine).
    loader::LoaderScriptHooks* loader_hooks() const { return loader_hooks_.get(); }
    display_object::Avm1ClipHooks* avm1_clip_hooks() const { return avm1_clip_hooks_.get(); }
    bool async_decompress_wait() const { return async_decompress_wait_; }
    void set_async_decompress_wait(bool on) { async_decompress_wait_ = on; }
    const std::optional<std::string>& spoofed_url() const { return spoofed_url_; }
    LoadBehavior load_behavior() const { return load_behavior_; }
    std::optional<std::pair<uint32_t, uint32_t>> screen_size;  // the host window's screen
    // Whether the pointer is over the movie (pointer events set it, MouseLeave clears it).
    bool mouse_in_stage = true;
    FocusTracker& focus_tracker() { return focus_tracker_; }
    // The cursor last handed to the host.
    MouseCursor shown_cursor() const { return cursor_.shown; }
    // The object under the pointer as the last update saw it (inside a mutation scope).
    DisplayObject hovered_object(gc::Mutation& mc) const { return mouse_data_.hovered.upgrade(mc); }

    // ---- debug windows
    // The debug windows the host gave the player for its whole life (none: the
    // player has no debug windows); the host reaches them through this too.
    void set_debug_ui(std::shared_ptr<DebugUiHooks> ui) { debug_ui_ = std::move(ui); }
    const std::shared_ptr<DebugUiHooks>& debug_ui() const { return debug_ui_; }
    // One GUI frame of the debug windows, inside `mutate_with_update_context`
    // (see DebugUiHooks::show). Never called while the windows or the arena are
    // in use.
    void show_debug_ui(void* gui_context, double movie_offset);

private:
    friend class PlayerBuilder;
    friend class SharedPlayer;

    // What a render draws over the display tree: the focus rectangle (none while
    // it is not shown) and whether the focused text field shows its caret.
    struct Overlay {
        std::optional<render::TwipsRect> focus_rect;
        bool caret = false;
        friend bool operator==(const Overlay&, const Overlay&) = default;
    };
    Overlay overlay(gc::Mutation& mc) const;
    // Whether the display tree or the overlay changed since the last render.
    bool display_changed(gc::Mutation& mc, const PlayerGcRoot& root) const;

    // Fills the slots of a context made in a mutation scope.
    void fill_context(UpdateContext& context, PlayerGcRoot& root);
    void run_frame_in(UpdateContext& context);
    bool preload(UpdateContext& context);
    void run_timers(double dt);
    // Whether no frame run now could change anything (see `frames_idle`).
    bool frames_would_change_nothing(UpdateContext& context, const PlayerGcRoot& root) const;
    // Sends the pointer's hover, press, release and drag events for its
    // position and the buttons that `changed`; true when the display must be
    // redrawn. Sets `handled` when an event was handled.
    bool update_mouse_state(UpdateContext& context, MouseButtons changed, bool moved, bool& handled);
    // Ends a coasting fling; turns a coasting one into wheel lines for this tick.
    void stop_fling();
    void coast_fling();
    // Whether a vertical touch drag scrolls: not over an AS3 root movie, no drag
    // under way, and a scrollable text field under the finger or an AVM1 `Mouse`
    // listener with "onMouseWheel".
    bool may_scroll_by_touch(bool over_scrollable_text);
    // Tab, Enter and space on the focused object, and the arrow keys.
    void move_focus_by_key(UpdateContext& context, const PlayerEvent& event);
    // An input-method composition or commit into the focused field.
    void ime_input(UpdateContext& context, display_object::EditText& field, const PlayerEvent& event);

    std::unique_ptr<gc::Arena<PlayerGcRoot>> arena_;
    SharedPlayerWeak self_;

    std::unique_ptr<render::RenderBackend> renderer_;
    std::unique_ptr<AudioBackend> audio_;
    std::unique_ptr<audio_manager::AudioScriptHooks> audio_hooks_;
    std::unique_ptr<NavigatorBackend> navigator_;
    std::unique_ptr<StorageBackend> storage_;
    std::unique_ptr<UiBackend> ui_;
    std::unique_ptr<LogBackend> log_;
    std::unique_ptr<video::VideoBackend> video_;
    FrameHooks hooks_;
    std::shared_ptr<loader::LoaderScriptHooks> loader_hooks_;
    std::shared_ptr<display_object::Avm1ClipHooks> avm1_clip_hooks_;

    SystemSettings system_;
    SystemProperties system_properties_;
    StubCollection stubs_;
    AvmRng rng_;
    std::optional<NotificationSender> notifications_;
    std::unique_ptr<FsCommandProvider> fs_commands_;
    // The network objects of scripts (declared after the arena: they go first).
    ExternalInterface external_interface_;
    std::shared_ptr<StaticCallstack> callstack_ = std::make_shared<StaticCallstack>();
    Sockets sockets_;
    LocalConnections local_connections_;
    NetConnections net_connections_;
    SoundTransform global_sound_transform_;

    Instant start_time_;
    uint32_t get_time_calls_ = 0;
    uint32_t time_offset_ = 0;
    uint32_t avm2_tick_counter_ = 0;
    int32_t instance_counter_ = 0;
    FramePhase frame_phase_ = FramePhase::Idle;
    MousePosition mouse_position_;
    MousePosition previous_mouse_position_;
    InputManager input_;
    MouseData mouse_data_;
    FocusTracker focus_tracker_;
    std::optional<ContextMenuState> context_menu_;
    bool pointer_seen_ = false;
    // What lies under the pointer may have changed since the last mouse update.
    bool mouse_state_stale_ = false;
    touch::TouchState touch_;
    game_input::GameInputState game_input_;
    TouchMarker touch_marker_ = TouchMarker::None;  // a pointer event has arrived
    CursorState cursor_;

    double frame_rate_ = 0.0;
    double frame_rate_reported_ = 0.0;  // the rate the audio backend last heard
    bool forced_frame_rate_ = false;
    double frame_accumulator_ = 0.0;
    double time_since_frame_ = 0.0;  // ms since the last frame ran
    uint32_t frames_due_last_tick_ = 0;
    std::optional<double> display_interval_;
    bool frame_skipping_ = true;
    bool frames_idle_ = false;
    // Ticks left before a busy movie is looked at again for idle frames.
    uint32_t idle_check_wait_ = 0;
    RunState run_state_ = RunState::Suspended;
    uint64_t frames_run_ = 0;

    bool needs_render_ = true;
    Overlay drawn_overlay_;  // the overlay as the last render drew it
    bool last_frame_rendered_ = false;
    uint64_t rendered_frames_ = 0;
    bool resizing_ = false;
    bool use_bitmap_cache_ = true;
    bool frame_interpolation_ = false;
    Instant last_snap_report_ = std::chrono::steady_clock::now();
    std::function<Instant()> render_clock_;
    // Bitmap cache sharing: on from the switches when the player is built, off for
    // good once the renderer says it cannot share.
    bool share_caches_ = true;
    bool verify_shares_ = false;
    IdleCacheRelease idle_cache_release_;

    FullCollectionRequest full_collection_;
    bool async_decompress_wait_ = true;
    std::optional<std::string> spoofed_url_;
    std::optional<std::vector<std::string>> frame_rate_hosts_;
    LoadBehavior load_behavior_ = LoadBehavior::Streaming;
    bool untimed_preload_ = false;  // `PlayerBuilder::with_untimed_preload`
    uint8_t player_version_ = 32;
    PlayerRuntime player_runtime_ = PlayerRuntime::FlashPlayer;
    bool avm2_optimizer_enabled_ = true;
    std::chrono::nanoseconds max_execution_duration_ = std::chrono::seconds(60);
    std::shared_ptr<DebugUiHooks> debug_ui_;
    bool debug_ui_borrowed_ = false;  // the windows are being shown or outlined
};

// The player behind its mutex. Code that changes the player locks it; code that
// only looks at it may try the lock and skip its work when it is held. A guard is
// never held across a wait of a task.
class SharedPlayer {
public:
    class Guard {
    public:
        Guard(std::unique_lock<std::mutex> lock, Player& player) : lock_(std::move(lock)), player_(&player) {}
        Player* operator->() const { return player_; }
        Player& operator*() const { return *player_; }

    private:
        std::unique_lock<std::mutex> lock_;
        Player* player_;
    };

    explicit SharedPlayer(std::unique_ptr<Player> player) : player_(std::move(player)) {}
    ~SharedPlayer();
    Guard lock() { return Guard(std::unique_lock(mutex_), *player_); }
    std::optional<Guard> try_lock() {
        std::unique_lock l(mutex_, std::try_to_lock);
        if (!l.owns_lock()) return std::nullopt;
        return Guard(std::move(l), *player_);
    }

private:
    std::mutex mutex_;
    std::unique_ptr<Player> player_;
};

// ---- templates ---------------------------------------------------------------

template <class F>
decltype(auto) Player::mutate_with_update_context(F&& f) {
    struct After {
        Player& p;
        ~After() {
            if (p.frame_rate_ != p.frame_rate_reported_) {
                p.frame_rate_reported_ = p.frame_rate_;
                p.audio_->set_frame_rate(p.frame_rate_);
            }
        }
    } after{*this};
    return arena_->mutate([&](gc::Mutation& mc, PlayerGcRoot& root) -> decltype(auto) {
        UpdateContext context(mc, root.interner);
        fill_context(context, root);
        return std::forward<F>(f)(context);
    });
}

template <class F>
decltype(auto) Player::update(F&& f) {
    struct After {
        Player& p;
        ~After() {
            p.arena_->mutate([&](gc::Mutation& mc, PlayerGcRoot& root) {
                UpdateContext context(mc, root.interner);
                p.fill_context(context, root);
                p.run_actions(context);
                update_drag(context);
                // A change from outside the frame loop may have moved something
                // under a still pointer (once the host has shown where it is).
                if (p.mouse_state_stale_ && p.pointer_seen_) {
                    bool handled = false;
                    if (p.update_mouse_state(context, MouseButtons{}, false, handled)) p.needs_render_ = true;
                    p.run_actions(context);
                }
                p.mouse_state_stale_ = false;
            });
            p.collect_garbage();
        }
    } after{*this};
    mouse_state_stale_ = true;
    return mutate_with_update_context(std::forward<F>(f));
}

}  // namespace vindle
