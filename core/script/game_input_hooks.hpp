#pragma once
// What game controllers ask of the AS3 engine: the GameInputDevice objects of
// new devices, their removal, and the GameInputEvents to GameInput objects. The
// game-input state holds a pointer to it (`GameInputState::hooks`); none means
// no engine, and devices are still kept.

#include <string_view>

#include "core/events.hpp"
#include "gc/gc.hpp"

namespace vindle {

struct UpdateContext;

namespace game_input {

// The AS3 engine's side.
class GameInputHooks {
public:
    virtual ~GameInputHooks() = default;
    // The GameInputDevice object of a new device, with its GameInputControl objects.
    virtual gc::Gc<gc::Object> make_device(UpdateContext& context, const GameInputDeviceInfo& info) = 0;
    // Marks a device object as gone (its connection slots).
    virtual void mark_removed(UpdateContext& context, gc::Gc<gc::Object> device) = 0;
    // Dispatches a GameInputEvent ("deviceAdded", "deviceRemoved") to a GameInput object.
    virtual void dispatch_device_event(UpdateContext& context, gc::Gc<gc::Object> input,
                                       std::string_view type, gc::Gc<gc::Object> device) = 0;
};

}  // namespace game_input
}  // namespace vindle
