#pragma once
// What the frame loop asks of the display tree's timeline and of the script
// engines. The player calls these at their places in the frame; each slot may
// be empty (that step does nothing) until the subsystem that fills it is linked in.
//
// A script engine plugs into the player through the seams of this folder: these
// frame hooks, the action queue it drains (action_queue.hpp, through the
// `ActionDispatch` it sets on each update's context), and the hooks the display
// tree, text fields, loads, sounds, focus, touch, game input and NetStreams call
// (display_script_hooks.hpp, avm1_clip_hooks.hpp, text_field_hooks.hpp,
// loader_hooks.hpp, audio_hooks.hpp, focus_hooks.hpp, touch_hooks.hpp,
// game_input_hooks.hpp, net_stream_hooks.hpp). The AVM1 engine installs all of
// its side from core/avm1/player_engine.cpp.

#include <cstdint>
#include <functional>
#include <span>

#include "core/context.hpp"
#include "core/frame_lifecycle.hpp"
#include "core/timeline/tag_utils.hpp"

namespace vindle::render {
class CommandList;
struct Transform;
}  // namespace vindle::render

namespace vindle {

struct PlayerGcRoot;
namespace display_object {
class MovieClip;
class Stage;
}  // namespace display_object
namespace touch {
class TouchScriptHooks;
}
namespace game_input {
class GameInputHooks;
}
namespace external {
struct Value;
struct Callback;
}  // namespace external

struct FrameHooks {
    // The budgeted preload of the root clip within `budget`: true when fully preloaded.
    std::function<bool(UpdateContext&, DisplayObject root, tag_utils::PreloadBudget& budget)> preload_root;
    // The AVM1 frame step of one clip (load or enter-frame clip event, then the
    // clip's own frame when playing).
    std::function<void(UpdateContext&, display_object::MovieClip&)> run_frame_avm1;
    // The AVM1 phase of a frame as the script engine keeps it: the frame step of
    // every clip on its execution list. Without an engine the player walks the
    // stage tree instead, newest clips first, with `run_frame_avm1`.
    std::function<void(UpdateContext&)> run_avm1_phase;
    // The AS3 frame phases over the stage tree: enter, construct, frame scripts, exit.
    std::function<void(UpdateContext&, FramePhase)> run_avm2_phase;
    // Points each update's context at the linked script engines, making their
    // state in `PlayerGcRoot::engine_root` on first use. The queued actions run
    // through the `action_dispatch` it sets.
    std::function<void(UpdateContext&, PlayerGcRoot&)> attach_engines;
    // Fires one timer; true removes it.
    std::function<bool(UpdateContext&, TimerCallback&, int32_t id)> fire_timer;
    // Calls a callback a movie registered for its host (ExternalInterface) with
    // host arguments: true when the engine of the callback's kind ran it, with
    // its answer in `result` (Undefined after a script error, which the engine
    // reports as uncaught).
    std::function<bool(UpdateContext&, const external::Callback&, std::span<const external::Value> args,
                       external::Value& result)>
        call_external_callback;
    // Flushes the shared objects of both engines when the player is dropped.
    std::function<void(UpdateContext&)> flush_shared_objects;
    // Stage3D: every layer of the stage settles its context request, once a
    // frame after the AS3 exit-frame work; and the pictures of the visible
    // layers are drawn, under `view` (the stage's transform), before the
    // display list.
    std::function<void(UpdateContext&)> update_context3d_status;
    std::function<void(const display_object::Stage&, render::CommandList&, const render::Transform& view)>
        render_stage3d;
    // The AS3 engine's answers to touches and game controllers (null: none).
    touch::TouchScriptHooks* touch_hooks = nullptr;
    game_input::GameInputHooks* game_input_hooks = nullptr;

    // The display tree's own steps: the root clip's budgeted preload, the AVM1
    // frame step of each clip, and the AS3 enter, construct and frame-script
    // phases over the stage tree. The builder fills every slot left empty from these.
    static FrameHooks timeline_defaults();
};

}  // namespace vindle
