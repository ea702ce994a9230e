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
#include <optional>
#include <span>
#include <string_view>
#include <utility>
#include <vector>

#include "core/avm2/object.hpp"
#include "core/strings/avm_string/avm_string.hpp"

namespace vindle {
class DisplayObject;
}

namespace vindle::avm2 {

class Activation;
class ClassData;
class EventObjectData;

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

// One registered listener: its function, held strongly or weakly, its
// priority and its capture flag.
struct EventHandler {
    Object strong;  // null for a weak hold
    WeakObject weak;
    int32_t priority = 0;
    bool use_capture = false;

    bool is_weak() const { return !strong; }
    // The same function (identity), whether held strongly or weakly.
    bool holds(Object function) const {
        if (strong) return strong == function;
        return weak.as_ptr() == static_cast<const void*>(function.ptr().get());
    }
    // The function unless it was collected (or found unreachable in a sweep).
    std::optional<Object> live(gc::Mutation& mc) const {
        if (strong) return strong;
        return weak.upgrade(mc);
    }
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

// The listeners of one event type of one dispatcher, in dispatch order
// (priorities from the highest down, the order of addition within one
// priority). A type has one listener more often than not: that one is kept in
// place, more go to the heap.
class HandlerList {
public:
    const EventHandler* begin() const { return heap_.empty() ? inline_one() : heap_.data(); }
    const EventHandler* end() const { return begin() + size(); }
    size_t size() const { return heap_.empty() ? (has_one_ ? 1 : 0) : heap_.size(); }
    bool empty() const { return size() == 0; }
    const EventHandler& operator[](size_t i) const { return begin()[i]; }
    // Calls `f` with each listener in dispatch order.
    template <class F>
    void for_each(F&& f) const {
        if (heap_.empty()) {
            if (has_one_) f(one_);
            return;
        }
        for (const EventHandler& h : heap_) f(h);
    }

    void insert(size_t at, EventHandler h);
    void erase(size_t at);
    template <class Pred>
    void erase_if(Pred&& pred) {
        if (heap_.empty()) {
            if (has_one_ && pred(one_)) clear_one();
            return;
        }
        std::erase_if(heap_, pred);
    }
    // Removes, from every run of listeners of one priority, the first one
    // `pred` accepts.
    template <class Pred>
    void erase_first_of_each_priority(Pred&& pred) {
        for (size_t i = 0; i < size();) {
            const int32_t priority = (*this)[i].priority;
            size_t end = i;
            while (end < size() && (*this)[end].priority == priority) ++end;
            for (size_t j = i; j < end; ++j)
                if (pred((*this)[j])) {
                    erase(j);
                    --end;
                    break;
                }
            i = end;
        }
    }

private:
    const EventHandler* inline_one() const { return &one_; }
    void clear_one() {
        one_ = EventHandler{};
        has_one_ = false;
    }

    EventHandler one_;  // the only listener while `heap_` is empty
    bool has_one_ = false;
    std::vector<EventHandler> heap_;
};

// The listeners of one dispatcher: per event type (compared by text), the
// listeners ordered by priority, highest first, in the order of addition within
// one priority.
class DispatchList {
public:
    // The listeners of one type in dispatch order (priorities from the highest
    // down, the order of addition within one priority).
    using Handlers = HandlerList;

    // The listeners of `type`, made empty when the type has none. The
    // reference lasts until another type is added or a type is removed.
    Handlers& get_event_mut(common::AvmString type);
    // The live functions of `type` with the given capture flag, in dispatch
    // order.
    void iter_event_handlers(gc::Mutation& mc, common::AvmString type, bool use_capture,
                             HandlerCopy& out) const {
        const Handlers* handlers = find(type);
        if (handlers == nullptr) return;
        handlers->for_each([&](const EventHandler& h) {
            if (h.use_capture != use_capture) return;
            if (auto f = h.live(mc)) out.push_back(*f);
        });
    }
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
    void remove_event(common::AvmString type);
    // Removes, from every type, each live listener whose function `pred`
    // accepts; weak listeners whose function was collected stay.
    template <class Pred>
    void remove_live_handlers_if(gc::Mutation& mc, Pred&& pred) {
        auto drop = [&](Handlers& list) {
            list.erase_if([&](const EventHandler& h) {
                std::optional<Object> f = h.live(mc);
                return f && pred(*f);
            });
        };
        if (first_.type) drop(first_.handlers);
        for (TypeEntry& e : more_) drop(e.handlers);
    }
    bool has_type(common::AvmString type) const { return find(type) != nullptr; }
    // The listeners of `type`, null when the type has no entry. The pointer
    // lasts until the list changes.
    const Handlers* handlers_of(common::AvmString type) const { return find(type); }

    void trace(gc::Tracer& t) const;

private:
    // A dispatcher listens to few types, most often one: the first is kept in
    // place and the others in a list, compared by identity first (the same
    // string object, or two interned ones) and then by text, which costs less
    // than hashing the type on every dispatch. The listener functions of a
    // dispatch are one array away from the dispatcher's list.
    struct TypeEntry {
        common::AvmString type;  // null while the first entry is unused
        Handlers handlers;
    };
    const Handlers* find(common::AvmString type) const {
        if (!first_.type) return nullptr;
        if (first_.type.ptr_eq(type) || first_.type == type) return &first_.handlers;
        for (const TypeEntry& e : more_)
            if (e.type.ptr_eq(type) || e.type == type) return &e.handlers;
        return nullptr;
    }
    Handlers* find_mut(common::AvmString type) {
        return const_cast<Handlers*>(std::as_const(*this).find(type));
    }

    TypeEntry first_;
    std::vector<TypeEntry> more_;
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

// A broadcast's deliveries to the first `count` objects of `list` (the
// objects registered for the event's type) that are instances of `cls`: each
// object's listeners at the target phase, with its `target` slot (or the
// object) as the event's target. `data` is the event's record, whose phase is
// the target phase already. Listeners may lengthen the list meanwhile. Gives
// whether an entry whose object was collected was met.
bool broadcast_to_list(Activation& activation, const std::vector<WeakObject>& list, size_t count,
                       const ClassData& cls, Object event, EventObjectData& data);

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
