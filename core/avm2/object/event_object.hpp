#pragma once
// `EventObject`: the object kind of flash.events.Event and every class derived
// from it: the script-object data and the event record dispatch reads and
// writes. The constructors here make the events the player sends; each makes
// its object as `new` would, with the positional arguments of the class's
// constructor.

#include <cstdint>
#include <span>
#include <string_view>
#include <utility>

#include "core/avm2/error.hpp"
#include "core/avm2/events.hpp"
#include "core/avm2/object/borrow_cell.hpp"
#include "core/avm2/object/script_object.hpp"
#include "core/display_object/display_object.hpp"

namespace vindle::avm2 {

class EventObjectData final : public ScriptObjectData {
public:
    static constexpr ObjectKind KIND = ObjectKind::EventObject;
    EventObjectData(gc::Gc<ClassData> cls, avm2::Object proto, gc::Gc<VTableData> vtable, EventRecord record)
        : ScriptObjectData(KIND, cls, proto, vtable), event_(std::move(record)) {}
    void trace(gc::Tracer& t) const override;

    BorrowCell<EventRecord>::Ref event() const { return event_.borrow(); }
    // Callers pass the object through the write barrier first.
    BorrowCell<EventRecord>::RefMut event_mut() { return event_.borrow_mut(); }

    // "EventObject { type: \"click\", class: ..., ptr: 0x... }"
    std::string debug_fields() const;

private:
    BorrowCell<EventRecord> event_;
};

// The mouse buttons a mouse event names (key codes 1, 2 and 4 when held).
enum class MouseButton : uint8_t { Left = 1, Right = 2, Middle = 3 };

class EventObject {
public:
    // An instance of Event itself, without running any script: the record holds
    // `type` and `bubbles`, the rest at their initial values.
    static Object bare_event(Activation& activation, std::string_view type, bool bubbles);
    static Object bare_event(Activation& activation, common::AvmString type, bool bubbles);
    // An event of `class_object` made as `new` makes it: the class's custom
    // constructor when it has one, else its allocator and its constructor. An
    // error, or a result that is not an event object, is a broken invariant.
    static Object from_class_and_args(Activation& activation, ClassObject class_object,
                                      std::span<const Value> args);
    // A MouseEvent at `target`: its local mouse position in pixels, the related
    // object's AS3 object (or null), the modifiers and the button held.
    static Object mouse_event(Activation& activation, common::AvmString type, vindle::DisplayObject target,
                              vindle::DisplayObject related, int32_t delta, bool bubbles, MouseButton button);
    // "click", "rightClick" or "middleClick" for the button.
    static Object mouse_event_click(Activation& activation, vindle::DisplayObject target, MouseButton button);
    // A FocusEvent that bubbles, with direction "none".
    static Object focus_event(Activation& activation, std::string_view type, bool cancelable,
                              vindle::DisplayObject related, uint32_t key_code);
    // The TextEvent "link".
    static Object text_event(Activation& activation, common::AvmString text);
    // The NetStatusEvent "netStatus" with an info object of the pairs as String
    // properties.
    static Object net_status_event(Activation& activation,
                                   std::span<const std::pair<std::string_view, std::string_view>> info);

    // The record of an event object; fatal for any other kind.
    static EventObjectData& data_of(Object event);
};

// The instance allocator of Event, which every event class inherits.
Result<Object> event_allocator(Activation& activation, ClassObject class_object);

}  // namespace vindle::avm2
