/*
 * Keeps the list of connected controllers and passes arrivals and departures on to the live
 * GameInput objects through the hooks. A new script object waits in new_inputs until
 * tell_new_inputs moves it to inputs and replays the present devices to it. Arrival and removal
 * both run that step before they touch the device list, so a late object hears events in order and
 * without repeats. Control values overwrite the stored ones and raise no event here.
 */
#include "core/game_input.hpp"

#include <algorithm>

#include "core/context.hpp"

namespace vindle::game_input {

std::vector<gc::Gc<gc::Object>> GameInputState::live_inputs(gc::Mutation& mc) const {
    std::vector<gc::Gc<gc::Object>> out;
    for (const auto& weak : inputs)
        if (gc::Gc<gc::Object> o = weak.upgrade(mc)) out.push_back(o);
    return out;
}

void tell_new_inputs(UpdateContext& context, GameInputState& state) {
    if (state.new_inputs.empty()) return;
    // Taken out first because handlers run during the dispatch below may register further objects:
    // those land in new_inputs and wait for the next call instead of growing the vector being
    // walked.
    std::vector<gc::GcWeak<gc::Object>> taken = std::move(state.new_inputs);
    state.new_inputs.clear();
    state.inputs.insert(state.inputs.end(), taken.begin(), taken.end());
    if (state.hooks == nullptr) return;
    gc::Mutation& mc = context.gc();
    for (const auto& weak : taken) {
        gc::Gc<gc::Object> input = weak.upgrade(mc);
        if (!input) continue;
        for (const Device& d : state.devices)
            state.hooks->dispatch_device_event(context, input, "deviceAdded", mc.fetch(d.object));
    }
}

void device_added(UpdateContext& context, GameInputState& state, const GameInputDeviceInfo& info) {
    tell_new_inputs(context, state);
    const bool known = std::any_of(state.devices.begin(), state.devices.end(),
                                   [&](const Device& d) { return d.index == info.index; });
    if (known) return;
    gc::Mutation& mc = context.gc();
    gc::Gc<gc::Object> object = state.hooks != nullptr ? state.hooks->make_device(context, info) : nullptr;
    Device d;
    if (object) d.object = mc.stash(object);
    for (const GameInputControlInfo& c : info.controls) d.values.push_back(c.value);
    // Both lists start equal, so a new device shows no difference between reported and sampled
    // values.
    d.sampled = d.values;
    d.index = info.index;
    state.devices.push_back(std::move(d));
    if (state.hooks == nullptr || !object) return;
    for (const gc::Gc<gc::Object>& input : state.live_inputs(mc))
        state.hooks->dispatch_device_event(context, input, "deviceAdded", object);
}

void device_removed(UpdateContext& context, GameInputState& state, int32_t index) {
    tell_new_inputs(context, state);
    auto it = std::find_if(state.devices.begin(), state.devices.end(),
                           [&](const Device& d) { return d.index == index; });
    if (it == state.devices.end()) return;
    gc::Mutation& mc = context.gc();
    // Fetched before the erase, which destroys the root held by the device entry.
    gc::Gc<gc::Object> object = mc.fetch(it->object);
    state.devices.erase(it);
    if (state.hooks == nullptr || !object) return;
    state.hooks->mark_removed(context, object);
    for (const gc::Gc<gc::Object>& input : state.live_inputs(mc))
        state.hooks->dispatch_device_event(context, input, "deviceRemoved", object);
}

void control_changed(GameInputState& state, int32_t index, uint32_t control, double value) {
    for (Device& d : state.devices) {
        if (d.index != index) continue;
        if (control < d.values.size()) d.values[control] = value;
        // Indexes are unique, since device_added refuses one that is already connected, so the
        // first match ends the search.
        return;
    }
}

}  // namespace vindle::game_input
