#pragma once
// Game controllers as ActionScript 3 movies see them: the connected devices
// with their control values, and the `GameInput` objects that hear about
// devices arriving and leaving. The script objects are the AS3 engine's, made
// and told through `GameInputHooks`; without an engine devices are still kept.
//
//     game_input::device_added(context, state, info);   // a controller appeared
//     game_input::tell_new_inputs(context, state);       // once a frame
//
// Controllers also reach every movie as keys through the input manager's
// button mapping; that path does not pass here.

#include <cstdint>
#include <string_view>
#include <vector>

#include "core/events.hpp"
#include "core/script/game_input_hooks.hpp"
#include "gc/gc.hpp"

namespace vindle {

struct UpdateContext;

namespace game_input {

struct Device {
    gc::DynamicRoot<gc::Object> object;
    std::vector<double> values;   // one per control, the latest the host reported
    std::vector<double> sampled;  // the values the frame's sampling last took
    int32_t index = 0;
};

struct GameInputState {
    // GameInput objects made since they were last told about the devices, and
    // every one ever made (held weakly: a collected object hears nothing more).
    std::vector<gc::GcWeak<gc::Object>> new_inputs;
    std::vector<gc::GcWeak<gc::Object>> inputs;
    std::vector<Device> devices;
    GameInputHooks* hooks = nullptr;

    // A GameInput object a script made.
    void register_input(gc::Gc<gc::Object> input) { new_inputs.push_back(input.downgrade()); }
    // The live objects of `inputs`, in order.
    std::vector<gc::Gc<gc::Object>> live_inputs(gc::Mutation& mc) const;
};

// Tells the objects made since the last call about every connected device.
void tell_new_inputs(UpdateContext& context, GameInputState& state);
// A controller appeared: a device (unless one with its index is connected),
// and "deviceAdded" to every GameInput object.
void device_added(UpdateContext& context, GameInputState& state, const GameInputDeviceInfo& info);
// A controller went away: "deviceRemoved" to every GameInput object.
void device_removed(UpdateContext& context, GameInputState& state, int32_t index);
// A control's new value; an unknown device or control is ignored.
void control_changed(GameInputState& state, int32_t index, uint32_t control, double value);

}  // namespace game_input

}  // namespace vindle
