#pragma once
// Event dispatch: the listeners of one dispatcher (`DispatchList`, carried by a
// `DispatchObject` in the dispatcher's private `dispatchList` slot), the record
// every event object keeps (`EventRecord`), and the three entry points that
// deliver an event: the whole dispatch for one target, the three phases over a
// given path, and one dispatcher's listeners for one phase.
//
//     events::dispatch_event(activation, dispatcher, event, false);
//
// No borrow of an event record or a dispatch list is held while a listener
// runs: listeners may add and remove listeners, change the event and dispatch
// other events.

#include <algorithm>
#include <array>
#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <span>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#include "core/avm2/object.hpp"
#include "core/strings/avm_string/avm_string.hpp"

namespace vindle {
class DisplayObject;
}

namespace vindle::avm2 {

class Activation;

// How far a dispatch goes on after stopPropagation / stopImmediatePropagation.
enum class PropagationMode : uint8_t { None = 0, Stop = 1, StopImmediate = 2 };

// The phase numbers scripts see (EventPhase.CAPTURING_PHASE ...).
inline constexpr uint8_t PHASE_CAPTURING = 1;
inline constexpr uint8_t PHASE_AT_TARGET = 2;
inline constexpr uint8_t PHASE_BUBBLING = 3;

// The native state of an event object.
struct EventRecord {
    common::AvmString event_type;
    bool bubbles = false;
    bool cancelable = false;
    bool cancelled = false;
    PropagationMode propagation = PropagationMode::None;
    uint8_t phase = PHASE_AT_TARGET;
    std::optional<Object> target;
    std::optional<Object> current_target;

    // preventDefault: only a cancelable event is cancelled.
    void cancel() {
        if (cancelable) cancelled = true;
    }
    // stopPropagation never weakens an immediate stop.
    void stop_propagation() {
        if (propagation != PropagationMode::StopImmediate) propagation = PropagationMode::Stop;
    }
    void stop_immediate_propagation() { propagation = PropagationMode::StopImmediate; }
    void trace(gc::Tracer& t) const;
};

// One registered listener: its function, held strongly or weakly, and its
// capture flag.
struct EventHandler {
    Object strong;  // null for a weak hold
    WeakObject weak;
    bool use_capture = false;

    bool is_weak() const { return !strong; }
    // The same function (identity), whether held strongly or weakly.
    bool holds(Object function) const;
    // The function unless it was collected (or found unreachable in a sweep).
    std::optional<Object> live(gc::Mutation& mc) const;
};

// The functions one dispatch step calls, copied before the first runs: four
// in place, the rest on the heap.
class HandlerCopy {
public:
    void push_back(Object f) {
        if (size_ < INLINE) {
            inline_[size_] = f;
        } else {
            spill_.push_back(f);
        }
        ++size_;
    }
    size_t size() const { return size_; }
    bool empty() const { return size_ == 0; }
    Object operator[](size_t i) const { return i < INLINE ? inline_[i] : spill_[i - INLINE]; }

private:
    static constexpr size_t INLINE = 4;
    std::array<Object, INLINE> inline_{};
    std::vector<Object> spill_;
    size_t size_ = 0;
};

// The listeners of one dispatcher: per event type (compared by text), the
// listeners ordered by priority, highest first, in the order of addition within
// one priority.
class DispatchList {
public:
    using PriorityMap = std::map<int32_t, std::vector<EventHandler>, std::greater<int32_t>>;

    // The priority map of `type`, made empty when the type has none. The
    // reference lasts until another type is added.
    PriorityMap& get_event_mut(common::AvmString type);
    // The live functions of `type` with the given capture flag, in dispatch
    // order.
    void iter_event_handlers(gc::Mutation& mc, common::AvmString type, bool use_capture, HandlerCopy& out);
    // Registers a listener; a function already registered for the type with
    // the same capture flag (at any priority) keeps its registration.
    void add_event_listener(gc::Mutation& mc, common::AvmString type, int32_t priority, Object function,
                            bool use_capture, bool weak);
    // Removes the first registration of the function with the capture flag
    // from every priority; the type keeps its entry.
    void remove_event_listener(gc::Mutation& mc, common::AvmString type, Object function, bool use_capture);
    // Whether a live listener of the type is registered (either capture flag).
    bool has_event_listener(gc::Mutation& mc, common::AvmString type) const;
    // Drops the weak listeners of the type whose function was collected.
    void remove_collected_handlers(gc::Mutation& mc, common::AvmString type);
    // Drops the type with all its listeners.
    void remove_event(common::AvmString type) {
        std::erase_if(handlers_, [&](const TypeEntry& e) { return e.type == type; });
    }
    // Removes, from every type, each live listener whose function `pred`
    // accepts; weak listeners whose function was collected stay.
    template <class Pred>
    void remove_live_handlers_if(gc::Mutation& mc, Pred&& pred) {
        for (auto& [type, priorities] : handlers_)
            for (auto& [priority, list] : priorities)
                std::erase_if(list, [&](const EventHandler& h) {
                    std::optional<Object> f = h.live(mc);
                    return f && pred(*f);
                });
    }
    bool has_type(common::AvmString type) const { return find(type) != nullptr; }

    void trace(gc::Tracer& t) const;

private:
    // A dispatcher listens to few types: they are kept in a list, compared by
    // identity first (the same string object, or two interned ones) and then by
    // text, which costs less than hashing the type on every dispatch.
    struct TypeEntry {
        common::AvmString type;
        PriorityMap priorities;
    };
    const PriorityMap* find(common::AvmString type) const {
        for (const TypeEntry& e : handlers_)
            if (e.type == type) return &e.priorities;
        return nullptr;
    }
    PriorityMap* find_mut(common::AvmString type) {
        return const_cast<PriorityMap*>(std::as_const(*this).find(type));
    }

    std::vector<TypeEntry> handlers_;
};

// The four types the runtime broadcasts to every registered object.
bool is_broadcast_type(common::AvmString type);

namespace events {

// The whole dispatch of `event` on `dispatcher`: the effective target is the
// dispatcher's `target` slot when it holds an object, else the dispatcher; a
// display object's target dispatches through its ancestors. Gives whether the
// event has a target afterwards (a listener was found). An ErrorEvent that no
// listener received is reported as unhandled (not when simulating).
bool dispatch_event(Activation& activation, Object dispatcher, Object event, bool simulate);

// The capture, target and bubble phases over `path` (nearest ancestor first);
// `dispatcher`'s own listeners run at the target phase with `target` as the
// event's target.
bool dispatch_with_ancestors(Activation& activation, Object dispatcher, Object target,
                             std::span<const Object> path, Object event, bool simulate);

// The listeners of `dispatcher` for the event's type and current phase. A
// listener that throws is reported as an uncaught error and the next one runs.
void dispatch_event_to_target(Activation& activation, Object dispatcher, Object target, Object current_target,
                              Object event, bool simulate);

// The AS3 object of a display object; null when it has none (an AVM1 button,
// or a text field or video whose script object is an AVM1 one).
Object display_script_object(const vindle::DisplayObject& object);

// The AS3 objects of the display ancestors of a stage object, nearest first;
// empty for any other object.
std::vector<Object> ancestor_path(Object target);

// The AS3 object of the display parent of a stage object; null when the object
// is no stage object, has no parent, or the parent has no AS3 object.
Object display_parent_object(Object object);

}  // namespace events

}  // namespace vindle::avm2
