// The natives of the pointer events (MouseEvent, TouchEvent, GestureEvent and
// PressAndTapGestureEvent): the stage coordinates of the stored local point,
// mapped through the event's target, and updateAfterEvent, which KeyboardEvent
// and TimerEvent share.

#include <cmath>
#include <cstdint>
#include <limits>

#include "core/avm2/avm2.hpp"
#include "core/avm2/domain.hpp"
#include "core/avm2/globals/layout.gen.h"
#include "core/avm2/globals/natives.gen.h"
#include "core/avm2/object/class_object.hpp"
#include "core/avm2/object/event_object.hpp"
#include "core/avm2/object/stage_object.hpp"
#include "core/avm2/system_classes.hpp"
#include "core/context.hpp"
#include "core/display_object/display_object.hpp"

namespace vindle::avm2::globals::flash::events {

namespace {

// Computes where a pointer event lies on the stage from the local point in its slots, and lets
// scripts ask for a render. Each stage getter passes its class, its two slot ids and an axis to
// stage_coordinate, which checks the receiver, reads both numbers and maps them through the
// target's matrix in whole twips. Mouse and touch classes come from the table of system classes,
// while the gesture classes are looked up by name. The updateAfterEvent natives ignore their
// receiver and share request_render.
enum class Axis : uint8_t { X, Y };

// A pixel coordinate as whole twips: times 20, truncated toward zero, clamped
// to 32 bits.
swf::Twips whole_twips(double pixels) {
    // For example, 1.26 pixels give 25.2 and so 25 twips, and -0.07 pixels give -1.4 and so -1.
    // The clamps keep the cast within 32 bits, which about 107374182 pixels would exceed. A NaN
    // would pass both tests and reach the cast, so callers must rule it out first, as
    // stage_coordinate does.
    const double t = std::trunc(pixels * 20.0);
    if (t >= 2147483647.0) return swf::Twips(std::numeric_limits<int32_t>::max());
    if (t <= -2147483648.0) return swf::Twips(std::numeric_limits<int32_t>::min());
    return swf::Twips(static_cast<int32_t>(t));
}

// The display object behind an event target; null for any other object.
vindle::DisplayObject display_target(const std::optional<Object>& target) {
    if (!target) return nullptr;
    auto* stage = target->as<StageObjectData>();
    // A stage object may have no display object behind it; that counts as no target. The cast
    // below checks nothing, so it relies on display_object() holding a TDisplayObject.
    if (stage == nullptr || !stage->display_object()) return nullptr;
    return vindle::DisplayObject(gc::static_gc_cast<vindle::TDisplayObject>(stage->display_object()));
}

// Whether the receiver is an event object of `cls` (so the slots are its).
Object event_of_class(const Value& receiver, const ClassObject& cls) {
    // An empty class matches no receiver. This is how a gesture class that library_class could not
    // find leads to undefined instead of an error.
    if (!receiver.is_object() || !cls) return Object();
    Object o = receiver.as_object();
    // Both tests matter. The first allows data_of to be used on the object later; the second ties
    // the slot ids to the right layout, since the same index in another class would name a
    // different field.
    if (!o.as<EventObjectData>() || !o.is_of_type(*cls.inner_class_definition())) return Object();
    return o;
}

ClassObject library_class(Activation& activation, std::string_view name) {
    Namespace ns = Namespace::package(activation.gc(), activation.strings().intern_static("flash.events"),
                                      ApiVersion::VM_INTERNAL);
    // The search starts in the player's own domain, not in the calling movie's. A failed lookup,
    // or a value that is not a class, gives an empty ClassObject.
    auto value = Domain::get_defined_value(activation, activation.avm2().playerglobals_domain,
                                           QName(ns, activation.strings().intern_static(name)));
    if (!value || !value->is_object()) return ClassObject();
    auto cls = ClassObject::from_object(value->as_object());
    return cls ? *cls : ClassObject();
}

// The stage coordinate of the local point held in the slots `lx`, `ly`: the
// point through the target's matrix to the stage when the target is a display
// object; the local value itself when either is NaN; else the local value
// times 0.
Result<Value> stage_coordinate(Activation& activation, const Value& receiver, const ClassObject& cls,
                               layout::SlotId lx, layout::SlotId ly, Axis axis) {
    Object event = event_of_class(receiver, cls);
    if (!event) return Value::undefined();
    // Both coordinates are needed for either axis, because a rotated or skewed target mixes x and
    // y. Coercion can fail, and that error is passed on before anything is computed.
    const double x = VINDLE_TRY(event.get_slot(lx.index()).coerce_to_number(activation));
    const double y = VINDLE_TRY(event.get_slot(ly.index()).coerce_to_number(activation));
    const double local = axis == Axis::X ? x : y;
    // With x = 5 and y NaN, the X getter answers 5 and the Y getter NaN.
    if (std::isnan(x) || std::isnan(y)) return Value::number(local);
    vindle::DisplayObject target = display_target(EventObject::data_of(event).event()->target);
    // Multiplying, rather than answering a plain 0, keeps the sign and the special cases: 5 gives
    // 0, -5 gives negative zero and infinity gives NaN.
    if (!target) return Value::number(local * 0.0);
    const render::Matrix m = target->local_to_global_matrix();
    // The local point is rounded to twips before the matrix is applied. With a scale of 2 and a
    // shift of 10 pixels, a local x of 5 pixels is 100 twips, becomes 200 + 200 = 400 and is
    // answered as 20 pixels.
    const TwipsPoint stage = m * TwipsPoint{whole_twips(x), whole_twips(y)};
    return Value::number((axis == Axis::X ? stage.x : stage.y).to_pixels());
}

Result<Value> request_render(Activation& activation) {
    // An activation without a context has nothing to render, so the request is dropped quietly.
    if (activation.context != nullptr) activation.context->set_needs_render();
    return Value::undefined();
}

}  // namespace

namespace mouse_event {
namespace slots = layout::flash::events::mouse_event;
Result<Value> get_stage_x(Activation& activation, Value receiver, std::span<const Value>) {
    return stage_coordinate(activation, receiver, activation.avm2().classes().mouse_event, slots::_local_x,
                            slots::_local_y, Axis::X);
}
Result<Value> get_stage_y(Activation& activation, Value receiver, std::span<const Value>) {
    return stage_coordinate(activation, receiver, activation.avm2().classes().mouse_event, slots::_local_x,
                            slots::_local_y, Axis::Y);
}
Result<Value> update_after_event(Activation& activation, Value, std::span<const Value>) {
    return request_render(activation);
}
}  // namespace mouse_event

namespace touch_event {
namespace slots = layout::flash::events::touch_event;
Result<Value> get_stage_x(Activation& activation, Value receiver, std::span<const Value>) {
    return stage_coordinate(activation, receiver, activation.avm2().classes().touch_event, slots::_local_x,
                            slots::_local_y, Axis::X);
}
Result<Value> get_stage_y(Activation& activation, Value receiver, std::span<const Value>) {
    return stage_coordinate(activation, receiver, activation.avm2().classes().touch_event, slots::_local_x,
                            slots::_local_y, Axis::Y);
}
Result<Value> update_after_event(Activation& activation, Value, std::span<const Value>) {
    return request_render(activation);
}
}  // namespace touch_event

namespace gesture_event {
namespace slots = layout::flash::events::gesture_event;
Result<Value> get_stage_x(Activation& activation, Value receiver, std::span<const Value>) {
    // The class is looked up again on each read, and the receiver must be of it before its slots
    // are touched.
    return stage_coordinate(activation, receiver, library_class(activation, "GestureEvent"), slots::_local_x,
                            slots::_local_y, Axis::X);
}
Result<Value> get_stage_y(Activation& activation, Value receiver, std::span<const Value>) {
    return stage_coordinate(activation, receiver, library_class(activation, "GestureEvent"), slots::_local_x,
                            slots::_local_y, Axis::Y);
}
Result<Value> update_after_event(Activation& activation, Value, std::span<const Value>) {
    return request_render(activation);
}
}  // namespace gesture_event

namespace press_and_tap_gesture_event {
namespace slots = layout::flash::events::press_and_tap_gesture_event;
// The tap point has slots of its own but is mapped through the same event target as the main
// point. A receiver that is not a PressAndTapGestureEvent answers undefined.
Result<Value> get_tap_stage_x(Activation& activation, Value receiver, std::span<const Value>) {
    return stage_coordinate(activation, receiver, library_class(activation, "PressAndTapGestureEvent"),
                            slots::_tap_local_x, slots::_tap_local_y, Axis::X);
}
Result<Value> get_tap_stage_y(Activation& activation, Value receiver, std::span<const Value>) {
    return stage_coordinate(activation, receiver, library_class(activation, "PressAndTapGestureEvent"),
                            slots::_tap_local_x, slots::_tap_local_y, Axis::Y);
}
}  // namespace press_and_tap_gesture_event

namespace keyboard_event {
Result<Value> update_after_event(Activation& activation, Value, std::span<const Value>) {
    return request_render(activation);
}
}  // namespace keyboard_event

namespace timer_event {
Result<Value> update_after_event(Activation& activation, Value, std::span<const Value>) {
    return request_render(activation);
}
}  // namespace timer_event

}  // namespace vindle::avm2::globals::flash::events
