// Event dispatch and the listener lists it reads.
#include "core/avm2/events.hpp"

#include <algorithm>
#include <string>
#include <typeinfo>
#include <utility>

#include "base/fatal.hpp"
#include "core/avm2/avm2.hpp"
#include "core/avm2/exec.hpp"
#include "core/avm2/globals/flash/display/display_natives.hpp"
#include "core/avm2/globals/layout.gen.h"
#include "core/avm2/object/class_object.hpp"
#include "core/avm2/object/dispatch_object.hpp"
#include "core/avm2/object/event_object.hpp"
#include "core/avm2/object/function_object.hpp"
#include "core/avm2/object/stage_object.hpp"
#include "core/avm2/property_access.hpp"
#include "core/avm2/script.hpp"
#include "core/avm2/system_classes.hpp"
#include "core/display_object/avm2_button.hpp"
#include "core/display_object/bitmap.hpp"
#include "core/display_object/edit_text.hpp"
#include "core/display_object/graphic.hpp"
#include "core/display_object/loader_display.hpp"
#include "core/display_object/morph_shape.hpp"
#include "core/display_object/movie_clip.hpp"
#include "core/display_object/stage.hpp"
#include "core/display_object/text.hpp"
#include "core/display_object/text_line.hpp"
#include "core/display_object/video.hpp"
#include "wstr/ops.hpp"

namespace vindle::avm2 {

namespace dispatcher_layout = layout::flash::events::event_dispatcher;

void EventRecord::trace(gc::Tracer& t) const {
    t.visit(event_type.repr());
    if (target) target->trace(t);
    if (current_target) current_target->trace(t);
}

DispatchList::Handlers& DispatchList::get_event_mut(common::AvmString type) {
    if (Handlers* found = find_mut(type)) return *found;
    if (!first_.type) {
        first_.type = type;
        return first_.handlers;
    }
    more_.push_back(TypeEntry{type, {}});
    return more_.back().handlers;
}

void HandlerList::insert(size_t at, EventHandler h) {
    if (heap_.empty()) {
        if (!has_one_) {
            one_ = std::move(h);
            has_one_ = true;
            return;
        }
        heap_.reserve(4);
        heap_.push_back(std::move(one_));
        clear_one();
    }
    heap_.insert(heap_.begin() + static_cast<std::ptrdiff_t>(at), std::move(h));
}

void HandlerList::erase(size_t at) {
    if (heap_.empty()) {
        if (has_one_ && at == 0) clear_one();
        return;
    }
    heap_.erase(heap_.begin() + static_cast<std::ptrdiff_t>(at));
}

void DispatchList::add_event_listener(gc::Mutation& mc, common::AvmString type, int32_t priority,
                                      Object function, bool use_capture, bool weak) {
    remove_collected_handlers(mc, type);
    Handlers& list = get_event_mut(type);
    for (const EventHandler& h : list)
        if (h.use_capture == use_capture && h.holds(function)) return;
    EventHandler h;
    if (weak) {
        h.weak = WeakObject(function);
    } else {
        h.strong = function;
    }
    h.priority = priority;
    h.use_capture = use_capture;
    // After every listener of the same or a higher priority.
    const EventHandler* at = std::upper_bound(
        list.begin(), list.end(), priority, [](int32_t p, const EventHandler& e) { return p > e.priority; });
    list.insert(static_cast<size_t>(at - list.begin()), std::move(h));
}

void DispatchList::remove_event_listener(gc::Mutation& mc, common::AvmString type, Object function,
                                         bool use_capture) {
    remove_collected_handlers(mc, type);
    get_event_mut(type).erase_first_of_each_priority(
        [&](const EventHandler& h) { return h.use_capture == use_capture && h.holds(function); });
}

bool DispatchList::has_event_listener(gc::Mutation& mc, common::AvmString type) const {
    const Handlers* found = find(type);
    if (found == nullptr) return false;
    for (const EventHandler& h : *found)
        if (!h.is_weak() || !h.weak.is_dead(mc)) return true;
    return false;
}

void DispatchList::remove_collected_handlers(gc::Mutation& mc, common::AvmString type) {
    Handlers* found = find_mut(type);
    if (found == nullptr) return;
    found->erase_if([&](const EventHandler& h) { return h.is_weak() && h.weak.is_dead(mc); });
}

void DispatchList::remove_event(common::AvmString type) {
    if (!first_.type) return;
    if (first_.type == type) {
        if (more_.empty()) {
            first_ = TypeEntry{};
        } else {
            first_ = std::move(more_.front());
            more_.erase(more_.begin());
        }
        return;
    }
    std::erase_if(more_, [&](const TypeEntry& e) { return e.type == type; });
}

void DispatchList::trace(gc::Tracer& t) const {
    auto visit = [&](const TypeEntry& e) {
        t.visit(e.type.repr());
        for (const EventHandler& h : e.handlers) {
            h.strong.trace(t);
            h.weak.trace(t);
        }
    };
    if (first_.type) visit(first_);
    for (const TypeEntry& e : more_) visit(e);
}

bool is_broadcast_type(common::AvmString type) {
    const wstr::WStr text = type.as_wstr();
    for (std::string_view name : {"enterFrame", "exitFrame", "frameConstructed", "render"})
        if (text == wstr::WStr(name)) return true;
    return false;
}

namespace events {

namespace {

// The display object a stage object stands for; null for other objects.
vindle::DisplayObject display_object_of(Object object) {
    if (!object) return nullptr;
    auto* stage = object.as<StageObjectData>();
    if (stage == nullptr || !stage->display_object()) return nullptr;
    return vindle::DisplayObject(gc::static_gc_cast<vindle::TDisplayObject>(stage->display_object()));
}

// The AS3 object of a display object, null when it has none (an AVM1 button,
// or a text field or video whose script object is an AVM1 one).
Object script_object_of(vindle::DisplayObject o) { return globals::flash::display::script_object_of(o); }

// Slot `index` of a dispatcher, read in place.
const Value& dispatcher_slot(Object dispatcher, uint32_t index) {
    const std::span<const Value> slots = dispatcher.data().slots();
    if (index >= slots.size()) [[unlikely]]
        fatal("Slot index out of bounds");
    return slots[index];
}

// The value a dispatcher's slot holds as an object, null otherwise.
Object object_slot(Object dispatcher, uint32_t index) {
    const Value& v = dispatcher_slot(dispatcher, index);
    return v.is_object() ? v.as_object() : Object();
}

// The holder of a dispatcher's slot that is not a listener list (a movie's
// bytecode can store any object there).
[[gnu::noinline]] DispatchObjectData* replaced_dispatch_list(Activation& activation, Object dispatcher) {
    Result<Object> holder = DispatchObject::of_dispatcher(activation, dispatcher, false);
    if (!holder || !*holder) return nullptr;
    return holder->as<DispatchObjectData>();
}

// The listener list a dispatcher holds; null when it never had a listener.
DispatchObjectData* dispatch_list_of(Activation& activation, Object dispatcher) {
    const Value& held = dispatcher_slot(dispatcher, dispatcher_layout::dispatch_list.index());
    if (!held.is_object()) return nullptr;
    if (auto* list = held.as_object().as<DispatchObjectData>()) [[likely]]
        return list;
    return replaced_dispatch_list(activation, dispatcher);
}

// The display ancestors' AS3 objects of a dispatch, nearest first: most paths
// fit in place.
class AncestorPath {
public:
    void push_back(Object o) {
        if (size_ < INLINE) {
            inline_[size_++] = o;
            return;
        }
        if (spill_.empty()) spill_.assign(inline_.begin(), inline_.end());
        spill_.push_back(o);
        ++size_;
    }
    std::span<const Object> span() const {
        return size_ <= INLINE ? std::span<const Object>(inline_.data(), size_)
                               : std::span<const Object>(spill_);
    }

private:
    static constexpr size_t INLINE = 32;
    std::array<Object, INLINE> inline_{};
    std::vector<Object> spill_;
    size_t size_ = 0;
};

template <class Path>
void collect_ancestors(Object target, Path& path) {
    vindle::DisplayObject d = display_object_of(target);
    if (!d) return;
    for (vindle::DisplayObject p = d->parent(); p; p = p->parent())
        if (Object o = script_object_of(p)) path.push_back(o);
}

// "Error dispatching event \"click\"".
std::string dispatch_error_context(common::AvmString type) {
    return "Error dispatching event \"" + type.to_utf8() + "\"";
}

// Whether `object`'s class is `cls` or extends or implements it.
bool is_broadcast_instance(Object object, const ClassData& cls) {
    gc::Gc<ClassData> own = object.instance_class();
    if (!own) return false;
    if (own->has_class_in_chain(&cls)) return true;
    if (!cls.is_interface()) return false;
    if (!own->full_interfaces) fatal("Interfaces not yet initialized!");
    for (const auto& i : *own->full_interfaces)
        if (i.get() == &cls) return true;
    return false;
}

// A delivery to one registered object follows a chain of memory: the object,
// its slots, the listener list its slot holds, the listener function. The
// broadcast starts fetching each link a few deliveries early, so that the
// links of the coming objects arrive while the listeners of the present one
// run. Only a live object is looked into (a collected one keeps its memory but
// not its slots); a fetch reads nothing it does not check first.
constexpr size_t BROADCAST_AHEAD_OBJECT = 8;
constexpr size_t BROADCAST_AHEAD_SLOTS = 4;
constexpr size_t BROADCAST_AHEAD_LIST = 2;

void fetch_broadcast_lines(const void* at, size_t bytes) {
    for (size_t off = 0; off < bytes; off += 64) __builtin_prefetch(static_cast<const char*>(at) + off);
}

// The slots of a registered object the caller knows to be alive.
std::span<const Value> live_entry_slots(const WeakObject& entry) {
    return static_cast<const ScriptObjectData*>(static_cast<const ObjectBase*>(entry.as_ptr()))->slots();
}

// The listener list in a live registered object's slot, null for anything
// else.
[[gnu::always_inline]] inline const DispatchObjectData* broadcast_holder_ahead(gc::Mutation& mc,
                                                                               const WeakObject& entry) {
    if (entry.is_dead(mc)) return nullptr;
    const std::span<const Value> slots = live_entry_slots(entry);
    const uint32_t index = dispatcher_layout::dispatch_list.index();
    if (index >= slots.size() || !slots[index].is_object()) return nullptr;
    return slots[index].as_object().as<DispatchObjectData>();
}

// The fetches of the coming deliveries. The listener list found for the
// delivery after next serves the next one's function fetch: a listener run in
// between may have changed it, which costs a useless fetch at worst (no
// collection runs inside the mutation, so the old list is still there to read).
class BroadcastAhead {
public:
    explicit BroadcastAhead(common::AvmString type) : type_(type) {}

    [[gnu::always_inline]] void fetch(gc::Mutation& mc, const std::vector<WeakObject>& list, size_t i) {
        const size_t size = list.size();
        if (i + BROADCAST_AHEAD_OBJECT < size)
            if (const void* p = list[i + BROADCAST_AHEAD_OBJECT].as_ptr())
                fetch_broadcast_lines(static_cast<const char*>(p) - sizeof(gc::detail::Header), 128);
        if (i + BROADCAST_AHEAD_SLOTS < size)
            if (const WeakObject& entry = list[i + BROADCAST_AHEAD_SLOTS]; !entry.is_dead(mc)) {
                const std::span<const Value> slots = live_entry_slots(entry);
                if (!slots.empty()) {
                    __builtin_prefetch(slots.data());
                    __builtin_prefetch(reinterpret_cast<const char*>(slots.data() + 2) - 1);
                }
            }
        if (next_ != nullptr) {
            auto listeners = next_->list();
            const DispatchList::Handlers* found = listeners->handlers_of(type_);
            if (found != nullptr && !found->empty()) {
                const EventHandler& h = (*found)[0];
                const char* at = h.strong ? reinterpret_cast<const char*>(h.strong.ptr().get())
                                          : static_cast<const char*>(h.weak.as_ptr());
                if (at != nullptr) fetch_broadcast_lines(at, sizeof(FunctionObjectData));
            }
        }
        next_ = nullptr;
        if (i + BROADCAST_AHEAD_LIST < size)
            if (const DispatchObjectData* holder =
                    broadcast_holder_ahead(mc, list[i + BROADCAST_AHEAD_LIST])) {
                const char* at = reinterpret_cast<const char*>(holder);
                __builtin_prefetch(at);
                fetch_broadcast_lines(at + sizeof(ScriptObjectData), 128);
                next_ = holder;
            }
    }

private:
    common::AvmString type_;
    const DispatchObjectData* next_ = nullptr;  // the list of the delivery after the present one
};

// Reports what a listener threw as an uncaught error of the dispatch; the
// dispatch goes on with the next listener.
[[gnu::noinline]] void report_listener_error(Activation& activation, Object handler, Object target,
                                             common::AvmString type, Error error) {
    const std::string context = dispatch_error_context(type);
    if (vindle::DisplayObject d = display_object_of(target)) {
        Avm2::uncaught_error(activation, d, std::move(error), context);
        return;
    }
    common::SwfMovie movie;
    if (auto* f = handler.as<FunctionObjectData>())
        if (Method m = f->method(); m && m->unit) movie = m->unit->movie();
    Avm2::uncaught_error_in_movie(activation, movie, std::move(error), context);
}

// Calls one listener with the event as its only argument.
Result<Value> call_listener(Activation& activation, Object handler, const Value& receiver, const Value& arg) {
    const std::span<const Value> args(&arg, 1);
    if (handler.kind() == ObjectKind::FunctionObject) [[likely]]
        return FunctionObject::call(activation, handler, receiver, args);
    return call_value(activation, Value::object(handler), receiver, args);
}

// The listeners `holder` keeps for the event's type and current phase, called
// in order after the event records `target` and `current_target` (only when
// there is a listener). Each listener runs unless an earlier one stopped the
// event immediately.
[[gnu::always_inline]] inline void deliver_to_listeners(Activation& activation,
                                                        const DispatchObjectData& holder, Object target,
                                                        Object current_target, Object event,
                                                        EventObjectData& data, bool simulate) {
    gc::Mutation& mc = activation.gc();
    common::AvmString type;
    bool capturing = false;
    {
        auto record = data.event();
        type = record->event_type;
        capturing = record->phase == PHASE_CAPTURING;
    }
    // The functions to call, copied before the first runs. A type has one
    // listener more often than not: that one is held apart from the copy.
    Object only;
    HandlerCopy handlers;
    {
        // Reading the listeners writes nothing into the list: no barrier.
        auto list = holder.list();
        const DispatchList::Handlers* found = list->handlers_of(type);
        if (found == nullptr) return;
        if (found->size() == 1) {
            const EventHandler& h = (*found)[0];
            if (h.use_capture != capturing) return;
            std::optional<Object> f = h.live(mc);
            if (!f) return;
            only = *f;
        } else {
            found->for_each([&](const EventHandler& h) {
                if (h.use_capture != capturing) return;
                if (auto f = h.live(mc)) handlers.push_back(*f);
            });
            if (handlers.empty()) return;
        }
    }
    {
        mc.write_barrier(event.ptr());
        auto record = data.event_mut();
        record->target = target;
        record->current_target = current_target;
    }
    if (simulate) return;

    Avm2& avm2 = activation.avm2();
    const Value receiver =
        avm2.toplevel_global_object ? Value::object(avm2.toplevel_global_object) : Value::null();
    const Value arg = Value::object(event);
    const size_t count = only ? 1 : handlers.size();
    for (size_t i = 0; i < count; ++i) {
        if (data.event()->propagation == PropagationMode::StopImmediate) break;
        const Object handler = only ? only : handlers[i];
        Result<Value> r = call_listener(activation, handler, receiver, arg);
        if (!r) [[unlikely]]
            report_listener_error(activation, handler, target, type, std::move(r).error());
    }
}

// A broadcast's delivery to an object whose type has more than one listener
// (or none alive at the target phase).
[[gnu::noinline]] void deliver_to_several(Activation& activation, const DispatchObjectData& holder,
                                          Object target, Object event, EventObjectData& data) {
    deliver_to_listeners(activation, holder, target, target, event, data, false);
}

// Calls a broadcast's listener: a function object's method runs as its call
// would run it (its bound receiver, if any, wins over `receiver`).
Result<Value> call_only_listener(Activation& activation, Object handler, const Value& receiver,
                                 const Value& arg) {
    const std::span<const Value> args(&arg, 1);
    if (auto* f = handler.as<FunctionObjectData>()) [[likely]]
        return function::exec(activation, f->method(), f->scope(),
                              f->bound_receiver() ? *f->bound_receiver() : receiver, f->bound_superclass(),
                              args, handler);
    return call_value(activation, Value::object(handler), receiver, args);
}

}  // namespace

Object display_script_object(const vindle::DisplayObject& object) { return script_object_of(object); }

std::vector<Object> ancestor_path(Object target) {
    std::vector<Object> path;
    collect_ancestors(target, path);
    return path;
}

Object display_parent_object(Object object) {
    vindle::DisplayObject d = display_object_of(object);
    if (!d || !d->parent()) return Object();
    return script_object_of(d->parent());
}

bool dispatch_event(Activation& activation, Object dispatcher, Object event, bool simulate) {
    Object target = object_slot(dispatcher, dispatcher_layout::target.index());
    if (!target) target = dispatcher;
    AncestorPath path;
    collect_ancestors(target, path);
    const bool found = dispatch_with_ancestors(activation, dispatcher, target, path.span(), event, simulate);
    if (!simulate && !found) {
        Avm2& avm2 = activation.avm2();
        gc::Gc<ClassData> error_event = avm2.classes().error_event.inner_class_definition();
        if (error_event && event.is_of_type(*error_event)) {
            const bool uncaught =
                EventObject::data_of(event).event()->event_type.as_wstr() == wstr::WStr("uncaughtError");
            if (!uncaught) Avm2::unhandled_error_event(activation, display_object_of(target), event);
        }
    }
    return found;
}

bool dispatch_with_ancestors(Activation& activation, Object dispatcher, Object target,
                             std::span<const Object> path, Object event, bool simulate) {
    EventObjectData& data = EventObject::data_of(event);
    gc::Mutation& mc = activation.gc();
    auto set_phase = [&](uint8_t phase) {
        mc.write_barrier(event.ptr());
        data.event_mut()->phase = phase;
    };
    auto stopped = [&] { return data.event()->propagation != PropagationMode::None; };

    set_phase(PHASE_CAPTURING);
    for (size_t i = path.size(); i-- > 0;) {
        if (stopped()) break;
        dispatch_event_to_target(activation, path[i], target, path[i], event, simulate);
    }
    set_phase(PHASE_AT_TARGET);
    if (!stopped()) dispatch_event_to_target(activation, dispatcher, target, target, event, simulate);
    set_phase(PHASE_BUBBLING);
    if (data.event()->bubbles)
        for (const Object& entry : path) {
            if (stopped()) break;
            dispatch_event_to_target(activation, entry, target, entry, event, simulate);
        }
    return data.event()->target.has_value();
}

void dispatch_event_to_target(Activation& activation, Object dispatcher, Object target, Object current_target,
                              Object event, bool simulate) {
    DispatchObjectData* list = dispatch_list_of(activation, dispatcher);
    if (list == nullptr) return;
    deliver_to_listeners(activation, *list, target, current_target, event, EventObject::data_of(event),
                         simulate);
}

bool broadcast_to_list(Activation& activation, const std::vector<WeakObject>& list, size_t count,
                       const ClassData& cls, Object event, EventObjectData& data) {
    gc::Mutation& mc = activation.gc();
    const uint32_t target_slot = dispatcher_layout::target.index();
    const uint32_t list_slot = dispatcher_layout::dispatch_list.index();
    const uint32_t last_slot = std::max(target_slot, list_slot);
    // The type, the phase (the target phase: a listener looks for its
    // non-capture registrations) and the listeners' receiver are the same
    // for every delivery.
    const common::AvmString type = data.event()->event_type;
    Avm2& avm2 = activation.avm2();
    const Value receiver =
        avm2.toplevel_global_object ? Value::object(avm2.toplevel_global_object) : Value::null();
    const Value arg = Value::object(event);
    // Each delivery stores its target into the event. No marking runs inside
    // the mutation, so one pass through the barrier covers all of them.
    mc.write_barrier(event.ptr());
    // Most registered objects share a few classes: the last class found to
    // qualify is not asked again (an object without a class never does).
    const ClassData* qualified = nullptr;
    bool met_dead = false;
    // Listeners may lengthen the list; a nested broadcast of the same type
    // may prune it, and then the entries past its end are gone.
    BroadcastAhead ahead(type);
    for (size_t i = 0; i < count && i < list.size(); ++i) {
        ahead.fetch(mc, list, i);
        std::optional<Object> object = list[i].upgrade(mc);
        if (!object) [[unlikely]] {
            met_dead = true;
            continue;
        }
        const ClassData* own = object->instance_class().get();
        if (own == nullptr || own != qualified) {
            if (!is_broadcast_instance(*object, cls)) continue;
            qualified = own;
        }
        const std::span<const Value> slots = object->data().slots();
        if (last_slot >= slots.size()) [[unlikely]]
            fatal("Slot index out of bounds");
        const Value& held = slots[list_slot];
        if (!held.is_object()) continue;
        const DispatchObjectData* holder = held.as_object().as<DispatchObjectData>();
        const Object target = slots[target_slot].is_object() ? slots[target_slot].as_object() : *object;
        if (holder == nullptr) [[unlikely]] {
            holder = replaced_dispatch_list(activation, *object);
            if (holder == nullptr) continue;
        }
        // A type has one listener more often than not; several are copied
        // before the first runs, out of line.
        Object only;
        {
            auto listeners = holder->list();
            const DispatchList::Handlers* found = listeners->handlers_of(type);
            if (found == nullptr || found->empty()) continue;
            if (found->size() == 1) {
                const EventHandler& h = (*found)[0];
                if (h.use_capture) continue;
                std::optional<Object> f = h.live(mc);
                if (!f) continue;
                only = *f;
            }
        }
        if (!only) {
            deliver_to_several(activation, *holder, target, event, data);
            continue;
        }
        {
            auto record = data.event_mut();
            record->target = target;
            record->current_target = target;
        }
        if (data.event()->propagation == PropagationMode::StopImmediate) continue;
        Result<Value> r = call_only_listener(activation, only, receiver, arg);
        if (!r) [[unlikely]]
            report_listener_error(activation, only, target, type, std::move(r).error());
    }
    return met_dead;
}

}  // namespace events

}  // namespace vindle::avm2
