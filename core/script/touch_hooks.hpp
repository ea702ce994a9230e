#pragma once
// What touches ask of the AS3 engine: whether an object has an AS3 object, the
// TouchEvents dispatched to it, and whether its listeners hold one of a set of
// names. The touch state holds a pointer to it (`TouchState::hooks`); none means
// no engine.

#include <cstdint>
#include <span>
#include <string_view>

#include "core/display_object/display_object.hpp"
#include "core/strings/avm_string/avm_string.hpp"

namespace vindle {

struct UpdateContext;

namespace touch {

// One touch as the touch events carry it: position in stage twips.
struct TouchPoint {
    int32_t id = 0;
    bool primary = false;
    int32_t x = 0;
    int32_t y = 0;
};

// The AS3 engine's side of touch events; absent while no engine is linked in
// (then no touch event is dispatched and no AS3 listener is found).
class TouchScriptHooks {
public:
    virtual ~TouchScriptHooks() = default;
    // Whether the object has an AS3 object to dispatch to.
    virtual bool has_as3_object(DisplayObject object) = 0;
    // Dispatches one TouchEvent of `type` to the object's AS3 object.
    virtual void dispatch(UpdateContext& context, std::string_view type, DisplayObject target,
                          const TouchPoint& point, DisplayObject related, bool bubbles) = 0;
    // Whether the object's listeners hold one for any of `names`.
    virtual bool has_event_listener(UpdateContext& context, DisplayObject object,
                                    std::span<const common::AvmString> names) = 0;
};

}  // namespace touch
}  // namespace vindle
