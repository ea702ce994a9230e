#pragma once
// The views of the player handed to everything that runs inside it.
//
// `UpdateContext` is made at the top of each mutation scope and passed by
// reference down every call that may change the player: timeline, scripts,
// loaders, input. It owns nothing: each slot points at state the player owns (its
// GC root, its fields, its backends). Nothing stores a context. Slots of
// subsystems that are not linked into a build stay null.
//
// `RenderContext` is the same for drawing one frame, one bitmap draw or one cached
// bitmap.

#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/backend/audio.hpp"
#include "core/display_object/display_object.hpp"
#include "core/frame_lifecycle.hpp"
#include "core/movie/tag_utils.hpp"
#include "core/notification.hpp"
#include "core/orphans.hpp"
#include "core/rng.hpp"
#include "core/script/action_queue.hpp"
#include "core/strings/avm_string/interner.hpp"
#include "core/stub.hpp"
#include "core/system_settings.hpp"
#include "core/timer.hpp"
#include "gc/gc.hpp"
#include "render/backend.hpp"
#include "render/commands.hpp"
#include "render/matrix.hpp"
#include "render/transform.hpp"
#include "swf/types.hpp"

namespace vindle {

// --- Defined elsewhere -------------------------------------------------------
// The display tree (core/display_object/): its kinds.
namespace display_object {
class Stage;
class MovieClip;
class EditText;
class Avm1ClipHooks;  // answers about a clip's AVM1 object (core/script/avm1_clip_hooks.hpp)
}  // namespace display_object
namespace loader {
class LoaderScriptHooks;  // the engines' side of movie loads (core/script/loader_hooks.hpp)
}
class Library;  // core/library.hpp
namespace avm1 {
class Avm1;
}
namespace avm2 {
class Avm2;
}
// The player and its shared handle (the next layer of the core).
class Player;
class SharedPlayer;  // the player behind its mutex, reference counted
// Services plugged in by later subsystems.
class AudioManager;
namespace audio_manager {
class AudioScriptHooks;  // core/script/audio_hooks.hpp
}
class LoadManager;
class NavigatorBackend;
namespace video {
class VideoBackend;
}  // namespace video
class UiBackend;
class StorageBackend;
class LogBackend;
class FsCommandProvider;
struct FullCollectionRequest;  // core/gc_hooks.hpp
class ExternalInterface;
class FocusTracker;
class InputManager;
struct MouseData;
struct DragObject;  // core/drag.hpp
class Sockets;
class NetConnections;
class LocalConnections;
class NetStreamList;           // the NetStreams to tick (`active_streams`)
class Avm1SharedObjects;       // loaded AVM1 shared objects by full name
class Avm2SharedObjects;       // loaded AVM2 shared objects by storage key
class ScriptSounds;            // sounds registered for script Sound objects
struct Avm1UnboundTextFields;  // AVM1 text fields whose variable is not bound yet
namespace touch {
struct TouchState;  // core/touch.hpp
}  // namespace touch
namespace game_input {
struct GameInputState;  // core/game_input.hpp
}  // namespace game_input

// --- Script-side types the player stores for the engines ----------------------

// The action queue's types: entries are keyed by display object; bodies are
// slices of action bytecode; objects and values are the AVM1 engine's, held as
// collected objects (a value that is not an object is boxed by the engine).
struct PlayerActionTypes {
    using Clip = DisplayObject;
    using ActionBody = common::SwfSlice;
    using Object = gc::Gc<gc::Object>;
    using Value = gc::Gc<gc::Object>;
    static bool removed(const Clip& c) { return c && c->base().has(DisplayObjectFlags::AVM1_REMOVED); }
    static bool pending_removal(const Clip& c) {
        return c && c->base().has(DisplayObjectFlags::PENDING_AVM1_REMOVAL);
    }
};

// A script timer's callback, in one of the engines' three forms. The engine that
// added it fires it; the player only stores and traces it.
struct TimerCallback {
    enum class Kind : uint8_t {
        Avm1Function,  // `function` called with `args`
        Avm1Method,    // `object`.`method` called with `args`
        Avm2Closure,   // `function` (a closure, absent when missing) called with `args`
    };
    Kind kind = Kind::Avm1Function;
    gc::Gc<gc::Object> function;
    gc::Gc<gc::Object> object;
    std::optional<common::AvmString> method;
    std::vector<gc::Gc<gc::Object>> args;
    // The AS3 Timer object and the movie that started it, when an AS3 timer.
    gc::Gc<gc::Object> owner;
    // The movie whose code added an AS3 timer (its SwfMovie's record), if known.
    gc::Gc<gc::Object> movie;

    void trace(gc::Tracer& t) const {
        t.visit(function);
        t.visit(object);
        if (method) t.visit(method->repr());
        for (const auto& a : args) t.visit(a);
        t.visit(owner);
        t.visit(movie);
    }
};

}  // namespace vindle

template <>
struct vindle::gc::HandleTraits<vindle::common::SwfSlice>
    : vindle::gc::UntracedHandle<vindle::common::SwfSlice> {};
template <>
struct vindle::gc::HandleTraits<vindle::TimerCallback> {
    static void trace(Tracer& t, const vindle::TimerCallback& c) { c.trace(t); }
    static void barrier(Mutation& mc, const vindle::TimerCallback& c) {
        mc.barrier(c.function.get());
        mc.barrier(c.object.get());
        if (c.method) mc.barrier(c.method->repr().get());
        for (const auto& a : c.args) mc.barrier(a.get());
        mc.barrier(c.owner.get());
        mc.barrier(c.movie.get());
    }
};

namespace vindle {

// --- Player-wide aliases -----------------------------------------------------
using ActionQueue = BasicActionQueue<PlayerActionTypes>;
using PlayerActionDispatch = ActionDispatch<PlayerActionTypes>;
using OrphanManager = BasicOrphanManager<DisplayObject>;
using Timers = TimerQueue<TimerCallback>;
using PlayerEndOfFrameCallbacks = EndOfFrameCallbacks<DisplayObject>;
using PlayerFrameScriptQueue = FrameScriptQueue<gc::Gc<display_object::MovieClip>>;
using SharedPlayerRef = std::shared_ptr<SharedPlayer>;
using SharedPlayerWeak = std::weak_ptr<SharedPlayer>;
using Instant = std::chrono::steady_clock::time_point;

// A position in stage twips.
struct MousePosition {
    swf::Twips x{};
    swf::Twips y{};
    bool operator==(const MousePosition&) const = default;
};

// The most display objects the timelines place in one update; later placements
// of the update are skipped with the warning "too many objects placed in one frame".
inline constexpr uint32_t MAX_TIMELINE_PLACEMENTS_PER_UPDATE = 65536;

struct UpdateContext {
    UpdateContext(gc::Mutation& mc, common::AvmStringInterner& interner)
        : gc_context(mc), strings(mc, interner) {}
    UpdateContext(const UpdateContext&) = delete;
    UpdateContext& operator=(const UpdateContext&) = delete;

    // --- GC and strings
    gc::Mutation& gc_context;       // allocation, barriers, dynamic roots (`gc_context.stash`)
    common::StringContext strings;  // interning and the common strings
    gc::Mutation& gc() const { return gc_context; }

    // --- The player and time
    SharedPlayerWeak player;             // see player_handle()
    Instant update_start{};              // read before the update's work started
    Instant player_start{};              // when the player was made (getTimer)
    uint32_t* get_time_calls = nullptr;  // AVM1 GetTime call counter
    uint32_t* time_offset = nullptr;     // AVM1 GetTime offset, ms
    // Script time limits: the longest a script run may take, the AVM1 run's start
    // and its action counter (shared by the run's activations), and the AVM2 tick
    // counter (shared by every AVM2 activation; reset by the AVM2 clock checks).
    std::chrono::nanoseconds max_execution_duration = std::chrono::seconds(60);
    Instant avm1_run_start{};
    uint32_t avm1_action_counter = 0;
    uint32_t* avm2_tick_counter = nullptr;
    // The display objects timelines may still place during this update. With the
    // nesting bound this bounds the tree a movie can grow per update: a sprite that
    // places itself twice would otherwise double its instances on every level.
    uint32_t timeline_placements_left = MAX_TIMELINE_PLACEMENTS_PER_UPDATE;
    AvmRng* rng = nullptr;
    // The AVM1 recursion limit, which a movie's ScriptLimits tag sets (null: no engine).
    uint16_t* avm1_max_recursion = nullptr;

    // --- Settings
    uint8_t player_version = 32;
    bool debug = false;  // the player's debugger switch
    PlayerRuntime player_runtime = PlayerRuntime::FlashPlayer;
    // Whether AS3 methods are optimized after verification (the AS3 engine takes
    // it when it starts).
    bool avm2_optimizer_enabled = true;
    SystemSettings* system = nullptr;
    const SystemProperties* system_properties = nullptr;
    double* frame_rate = nullptr;    // frames per second, shared with the frame clock
    bool forced_frame_rate = false;  // the host fixed the rate; scripts cannot change it
    std::optional<std::string_view> spoofed_url;
    // The hosts whose movies may set `Stage.frameRate` (null: the built-in list).
    const std::vector<std::string>* frame_rate_hosts = nullptr;
    std::optional<std::pair<uint32_t, uint32_t>> screen_size;  // the host window's screen
    bool* needs_render = nullptr;                              // render again once this work ends

    // --- Timeline
    Library* library = nullptr;
    gc::Gc<display_object::Stage> stage;
    common::SwfMovie* root_swf = nullptr;  // the player's root movie (null handle before one is set)
    common::SwfMovie caller_movie;         // of the running activation, if any
    OrphanManager* orphan_manager = nullptr;
    Avm1UnboundTextFields* unbound_text_fields = nullptr;
    int32_t* instance_counter = nullptr;  // for the default names "instanceN"
    FramePhase* frame_phase = nullptr;
    PlayerFrameScriptQueue* frame_script_queue = nullptr;
    PlayerEndOfFrameCallbacks* end_of_frame_callbacks = nullptr;

    // --- Scripts
    avm1::Avm1* avm1 = nullptr;
    avm2::Avm2* avm2 = nullptr;
    ActionQueue* action_queue = nullptr;
    PlayerActionDispatch* action_dispatch = nullptr;  // the engine's side of Player::run_actions
    StubCollection* stubs = nullptr;
    Timers* timers = nullptr;
    // The player's request for a full collection at its next collection step.
    FullCollectionRequest* full_collection = nullptr;
    // The script engines' sides of movie loads and of a clip's AVM1 object. Absent
    // while no engine is linked in: loads then report to no script, and questions
    // about a clip's AVM1 object answer as for a clip without one.
    loader::LoaderScriptHooks* loader_hooks = nullptr;
    display_object::Avm1ClipHooks* avm1_clip_hooks = nullptr;
    // The engines' side of the display tree's life cycle (post-instantiation,
    // unload handlers, removal events); null: the hooks that do nothing.
    DisplayObjectHooks* display_hooks = nullptr;
    DisplayObjectHooks& display_object_hooks() const {
        return display_hooks != nullptr ? *display_hooks : DisplayObjectHooks::none();
    }

    // --- Input
    MousePosition* mouse_position = nullptr;
    MouseData* mouse_data = nullptr;
    InputManager* input = nullptr;
    FocusTracker* focus_tracker = nullptr;
    std::optional<DragObject>* drag_object = nullptr;
    // The touches and game controllers, for the AS3 Multitouch and GameInput classes.
    touch::TouchState* touch = nullptr;
    game_input::GameInputState* game_input = nullptr;
    DisplayObject* mouse_down_object = nullptr;  // the object the primary button went down on
    // Set while a mouse press or release or a key is handled: only then may a
    // script enter full screen or write the clipboard.
    bool user_input_active = false;

    // --- Backends and services
    render::RenderBackend* renderer = nullptr;
    AudioBackend* audio = nullptr;
    AudioManager* audio_manager = nullptr;
    audio_manager::AudioScriptHooks* audio_hooks = nullptr;  // the engines' side of sounds; may be null
    SoundTransform* global_sound_transform = nullptr;        // the player's global sound transform
    NavigatorBackend* navigator = nullptr;
    LoadManager* load_manager = nullptr;
    UiBackend* ui = nullptr;
    StorageBackend* storage = nullptr;
    LogBackend* log = nullptr;
    video::VideoBackend* video = nullptr;
    FsCommandProvider* fs_commands = nullptr;
    ExternalInterface* external_interface = nullptr;
    Sockets* sockets = nullptr;
    NetConnections* net_connections = nullptr;
    LocalConnections* local_connections = nullptr;
    NetStreamList* active_streams = nullptr;
    Avm1SharedObjects* avm1_shared_objects = nullptr;
    Avm2SharedObjects* avm2_shared_objects = nullptr;
    ScriptSounds* script_sounds = nullptr;
    const NotificationSender* notifications = nullptr;

    // --- Operations
    // The strong handle of the player. A player already gone is a broken invariant
    // ("Could not upgrade weak reference to player").
    SharedPlayerRef player_handle() const;
    // Trace output: every carriage return becomes a line feed, then the log
    // backend's avm_trace. Nothing without a log backend.
    void avm_trace(std::string_view text) const;
    // Sends to the host without waiting; a closed channel is logged ("Failed to send
    // player notification: {}") and otherwise ignored.
    void send_notification(PlayerNotification notification) const;
    // Records a stub once (nothing without a stub collection).
    void encounter_stub(const Stub& stub) const {
        if (stubs != nullptr) stubs->encounter(stub);
    }
    // Reports memory a script object newly holds outside the collector.
    void report_external_bytes(size_t bytes) const { gc_context.report_external_bytes(bytes); }
    void set_needs_render() const {
        if (needs_render != nullptr) *needs_render = true;
    }
    // The root movie, or a null handle before one is set.
    common::SwfMovie root_movie() const;

    // Installs a movie as the root: the stage's movie size and, unless the host
    // forced the rate, its frame rate; the root clip at depth 0 with its default
    // root name. AS3 roots get their LoaderInfo objects from the AVM2 engine.
    void set_root_movie(common::SwfMovie movie);
    // Stops a sound instance; unknown handles are ignored.
    void stop_sound(SoundInstanceHandle instance);
    // Stores the player's global sound transform.
    void set_global_sound_transform(const SoundTransform& transform);
};

// --- Rendering ---------------------------------------------------------------

// The fraction between two frames a render shows, when frame interpolation applies.
struct InBetween {
    float t = 1.0f;             // 0..1
    bool interpolated = false;  // set by drawing code that drew something blended
    bool redraw_in_between = false;
};

struct RenderContext {
    render::RenderBackend* renderer = nullptr;
    video::VideoBackend* video = nullptr;  // decodes embedded video as it is drawn; may be null
    render::CommandList commands;
    render::TransformStack* transform_stack = nullptr;
    Library* library = nullptr;
    gc::Gc<display_object::Stage> stage;
    gc::Mutation* gc_context = nullptr;
    UiBackend* ui = nullptr;                          // device fonts for text laid out while drawing
    InBetween* in_between = nullptr;                  // none when interpolation does not apply
    std::optional<render::Matrix> nine_slice_matrix;  // set around render_self
    bool is_offscreen = false;                        // drawing into a bitmap rather than the stage
    bool use_bitmap_cache = true;
    bool allow_cache_redraw = true;
    std::optional<std::pair<uint32_t, uint32_t>> draw_target_size;
    float cache_scale = 1.0f;
    std::vector<render::BitmapCacheEntry>* cache_draws = nullptr;
    std::optional<std::pair<double, double>> stage_scale;  // stage units to device pixels

    // A context for nested drawing: everything copied, then its own (empty) command
    // list and the given transform stack; the caller sets the flags it needs.
    RenderContext nested(render::TransformStack& stack) const;

    // The current transform (identity without a stack).
    const render::Transform& transform() const;

    // Draws the outline of `rect` (twips) under the current transform as up to four
    // filled bars of `thickness` twips lying inside it: top, bottom, left, right. An
    // invalid rectangle or a thickness of 0 or less draws nothing; a side narrower
    // than two thicknesses gets one bar over its whole extent.
    void draw_rect_outline(render::Color color, const render::TwipsRect& rect, swf::Twips thickness);
};

}  // namespace vindle
