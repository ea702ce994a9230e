// Event dispatch and the listener lists it reads.
#include "core/avm2/events.hpp"

#include <string>
#include <utility>

#include "base/fatal.hpp"
#include "core/avm2/avm2.hpp"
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
#include "wstr/ops.hpp"

namespace vindle::avm2 {

namespace dispatcher_layout = layout::flash::events::event_dispatcher;

void EventRecord::trace(gc::Tracer& t) const {
    t.visit(event_type.repr());
    if (target) target->trace(t);
    if (current_target) current_target->trace(t);
}

bool EventHandler::holds(Object function) const {
    if (strong) return strong == function;
    return weak.as_ptr() == static_cast<const void*>(function.ptr().get());
}

std::optional<Object> EventHandler::live(gc::Mutation& mc) const {
    if (strong) return strong;
    return weak.upgrade(mc);
}

DispatchList::PriorityMap& DispatchList::get_event_mut(common::AvmString type) {
    if (PriorityMap* found = find_mut(type)) return *found;
    handlers_.push_back(TypeEntry{type, {}});
    return handlers_.back().priorities;
}

void DispatchList::iter_event_handlers(gc::Mutation& mc, common::AvmString type, bool use_capture,
                                       HandlerCopy& out) {
    const PriorityMap* map = find(type);
    if (map == nullptr) return;
    for (const auto& [priority, list] : *map)
        for (const EventHandler& h : list) {
            if (h.use_capture != use_capture) continue;
            if (auto f = h.live(mc)) out.push_back(*f);
        }
}

void DispatchList::add_event_listener(gc::Mutation& mc, common::AvmString type, int32_t priority,
                                      Object function, bool use_capture, bool weak) {
    remove_collected_handlers(mc, type);
    PriorityMap& map = get_event_mut(type);
    for (const auto& [p, list] : map)
        for (const EventHandler& h : list)
            if (h.use_capture == use_capture && h.holds(function)) return;
    EventHandler h;
    if (weak) {
        h.weak = WeakObject(function);
    } else {
        h.strong = function;
    }
    h.use_capture = use_capture;
    map[priority].push_back(h);
}

void DispatchList::remove_event_listener(gc::Mutation& mc, common::AvmString type, Object function,
                                         bool use_capture) {
    remove_collected_handlers(mc, type);
    PriorityMap& map = get_event_mut(type);
    for (auto& [p, list] : map)
        for (auto it = list.begin(); it != list.end(); ++it)
            if (it->use_capture == use_capture && it->holds(function)) {
                list.erase(it);
                break;
            }
}

bool DispatchList::has_event_listener(gc::Mutation& mc, common::AvmString type) const {
    const PriorityMap* found = find(type);
    if (found == nullptr) return false;
    for (const auto& [p, list] : *found)
        for (const EventHandler& h : list)
            if (!h.is_weak() || !h.weak.is_dead(mc)) return true;
    return false;
}

void DispatchList::remove_collected_handlers(gc::Mutation& mc, common::AvmString type) {
    PriorityMap* found = find_mut(type);
    if (found == nullptr) return;
    for (auto& [p, list] : *found)
        std::erase_if(list, [&](const EventHandler& h) { return h.is_weak() && h.weak.is_dead(mc); });
}

void DispatchList::trace(gc::Tracer& t) const {
    for (const auto& [type, map] : handlers_) {
        t.visit(type.repr());
        for (const auto& [p, list] : map)
            for (const EventHandler& h : list) {
                h.strong.trace(t);
                h.weak.trace(t);
            }
    }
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
// or a text field whose script object is an AVM1 one).
Object script_object_of(vindle::DisplayObject o) {
    if (!o) return Object();
    gc::Gc<gc::Object> raw;
    if (auto c = o.as<display_object::MovieClip>()) {
        raw = c->avm2_object();
    } else if (auto b = o.as<display_object::Avm2Button>()) {
        raw = b->avm2_object();
    } else if (auto f = o.as<display_object::EditText>()) {
        raw = f->avm2_object();
    } else if (auto l = o.as<display_object::LoaderDisplay>()) {
        raw = l->avm2_object();
    } else if (auto g = o.as<display_object::Graphic>()) {
        raw = g->avm2_object();
    } else if (auto m = o.as<display_object::MorphShape>()) {
        raw = m->avm2_object();
    } else if (auto t = o.as<display_object::Text>()) {
        raw = t->avm2_object();
    } else if (auto bm = o.as<display_object::Bitmap>()) {
        raw = bm->avm2_object();
    } else if (auto st = o.as<display_object::Stage>()) {
        raw = st->avm2_object();
    } else if (auto line = o.as<display_object::TextLine>()) {
        raw = line->avm2_object();
    }
    return Object::from_gc_object(raw);
}

// The value a dispatcher's slot holds as an object, null otherwise.
Object object_slot(Object dispatcher, uint32_t index) {
    const Value& v = dispatcher.get_slot(index);
    return v.is_object() ? v.as_object() : Object();
}

// "Error dispatching event \"click\"".
std::string dispatch_error_context(common::AvmString type) {
    return "Error dispatching event \"" + type.to_utf8() + "\"";
}

}  // namespace

Object display_script_object(const vindle::DisplayObject& object) { return script_object_of(object); }

std::vector<Object> ancestor_path(Object target) {
    std::vector<Object> path;
    vindle::DisplayObject d = display_object_of(target);
    if (!d) return path;
    for (vindle::DisplayObject p = d->parent(); p; p = p->parent())
        if (Object o = script_object_of(p)) path.push_back(o);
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
    std::vector<Object> path = ancestor_path(target);
    const bool found = dispatch_with_ancestors(activation, dispatcher, target, path, event, simulate);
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
    Result<Object> holder = DispatchObject::of_dispatcher(activation, dispatcher, false);
    if (!holder || !*holder) return;
    const Object list_object = *holder;
    auto* list = list_object.as<DispatchObjectData>();

    gc::Mutation& mc = activation.gc();
    EventObjectData& data = EventObject::data_of(event);
    HandlerCopy handlers;
    common::AvmString type;
    {
        bool capturing = false;
        {
            auto record = data.event();
            type = record->event_type;
            capturing = record->phase == PHASE_CAPTURING;
        }
        // Reading the listeners writes nothing into the list: no barrier.
        list->list_mut()->iter_event_handlers(mc, type, capturing, handlers);
        if (handlers.empty()) return;
        mc.write_barrier(event.ptr());
        auto record = data.event_mut();
        record->target = target;
        record->current_target = current_target;
    }
    if (simulate) return;

    Avm2& avm2 = activation.avm2();
    for (size_t i = 0; i < handlers.size(); ++i) {
        const Object handler = handlers[i];
        if (data.event()->propagation == PropagationMode::StopImmediate) break;
        Value receiver =
            avm2.toplevel_global_object ? Value::object(avm2.toplevel_global_object) : Value::null();
        const Value arg = Value::object(event);
        Result<Value> r =
            call_value(activation, Value::object(handler), receiver, std::span<const Value>(&arg, 1));
        if (r) continue;
        const std::string context = dispatch_error_context(type);
        if (vindle::DisplayObject d = display_object_of(target)) {
            Avm2::uncaught_error(activation, d, std::move(r).error(), context);
        } else {
            common::SwfMovie movie;
            if (auto* f = handler.as<FunctionObjectData>())
                if (Method m = f->method(); m && m->unit) movie = m->unit->movie();
            Avm2::uncaught_error_in_movie(activation, movie, std::move(r).error(), context);
        }
    }
}

}  // namespace events

}  // namespace vindle::avm2
