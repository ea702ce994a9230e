// The runtime's event operations for the player: the frame broadcasts, the
// host's dispatch and its simulation, the LoaderInfo searches, and the path of
// an error no script caught (its log lines and its UncaughtErrorEvent).
#include <string>
#include <utility>

#include "base/fatal.hpp"
#include "base/log.hpp"
#include "core/avm2/avm2.hpp"
#include "core/avm2/events.hpp"
#include "core/avm2/globals/layout.gen.h"
#include "core/avm2/object/class_object.hpp"
#include "core/avm2/object/event_object.hpp"
#include "core/avm2/object/loader_info_object.hpp"
#include "core/avm2/object/script_object.hpp"
#include "core/avm2/object/stage_object.hpp"
#include "core/avm2/script.hpp"
#include "core/avm2/system_classes.hpp"
#include "core/context.hpp"
#include "core/display_object/movie_clip.hpp"
#include "core/display_object/stage.hpp"

namespace vindle::avm2 {

namespace {

constexpr std::string_view LOG_TARGET = "vindle_core::avm2";

// The constructor takes no update context, so it is set here. loader_info_or_running and
// report_uncaught_error test that pointer, and without it they skip the stage lookup and the trace
// output.
Activation host_activation(UpdateContext& context) {
    Activation activation(*context.avm2, context.gc(), context.avm2->stage_domain);
    activation.context = &context;
    return activation;
}

LoaderInfoObjectData* loader_info_data(avm2::Object o) { return o ? o.as<LoaderInfoObjectData>() : nullptr; }

// Gives null for a null object, for one that is not a StageObjectData and for one with no display
// object attached. The climb in dispatch_uncaught_error relies on this, since loader_info_of takes
// a null display object and answers null.
vindle::DisplayObject display_object_of(avm2::Object object) {
    auto* stage = object ? object.as<StageObjectData>() : nullptr;
    if (stage == nullptr || !stage->display_object()) return nullptr;
    return vindle::DisplayObject(gc::static_gc_cast<vindle::TDisplayObject>(stage->display_object()));
}

// Only a MovieClip has shared data to take a LoaderInfo from. For any other display object the
// null answer sends loader_info_of on to its search by movie.
avm2::Object clip_loader_info(vindle::DisplayObject o) {
    if (auto clip = o.as<display_object::MovieClip>())
        return avm2::Object::from_gc_object(clip->shared()->loader_info.get());
    return avm2::Object();
}

}  // namespace

// Listeners are compared by address, so adding one twice for a type leaves a single entry and it
// hears each broadcast once. The entry is weak: being listed does not keep the object alive, and
// broadcast_event later erases the dead ones.
void Avm2::register_broadcast_listener(gc::Mutation&, common::AvmString type, avm2::Object object) {
    if (!is_broadcast_type(type)) return;
    std::vector<WeakObject>& list = broadcast_list[type];
    const void* id = object.ptr().get();
    for (const WeakObject& w : list)
        if (w.as_ptr() == id) return;
    list.push_back(WeakObject(object));
}

void Avm2::broadcast_event(UpdateContext& context, avm2::Object event, const ClassObject& on_type) {
    Avm2& avm2 = *context.avm2;
    gc::Mutation& mc = context.gc();
    EventObjectData& data = EventObject::data_of(event);
    const common::AvmString type = data.event()->event_type;
    if (!is_broadcast_type(type)) return;
    gc::Gc<ClassData> cls = on_type.inner_class_definition();
    if (!cls) fatal("A broadcast without a class to filter by");
    // The map's entries are never removed and keep their place when it grows,
    // so the list is found once; listeners may lengthen it meanwhile.
    std::vector<WeakObject>& list = avm2.broadcast_list[type];
    // The length is taken before any listener runs and handed to the delivery. With three entries,
    // a fourth that a listener appends during the broadcast lies past the count and waits for the
    // next one.
    const size_t count = list.size();
    // One host activation serves every delivery: a dispatch leaves it as it was.
    Activation activation = host_activation(context);
    // Every delivery is at the target phase, which nothing a listener does
    // can change.
    mc.write_barrier(event.ptr());
    data.event_mut()->phase = PHASE_AT_TARGET;
    // No collection runs inside the mutation, so an entry seen alive here
    // stays alive, and entries added meanwhile are alive: the dead ones are
    // pruned only when one was met (a nested broadcast prunes its own).
    const bool met_dead = events::broadcast_to_list(activation, list, count, *cls, event, data);
    if (met_dead) std::erase_if(list, [&](const WeakObject& w) { return w.is_dead(mc); });
}

bool Avm2::dispatch_event(UpdateContext& context, avm2::Object event, avm2::Object target) {
    Activation activation = host_activation(context);
    return events::dispatch_event(activation, target, event, false);
}

// Differs from dispatch_event only in the last flag, which asks for the simulation instead of the
// real delivery.
bool Avm2::simulate_event_dispatch(UpdateContext& context, avm2::Object event, avm2::Object target) {
    Activation activation = host_activation(context);
    return events::dispatch_event(activation, target, event, true);
}

// Walks the weak list from its end, so when several LoaderInfos belong to the same movie the last
// one listed wins. Entries whose object has been collected fail to upgrade and are passed over.
// With an empty list the loop body does not run.
avm2::Object Avm2::loader_info_of_movie(Activation& activation, const common::SwfMovie& movie) {
    if (!movie) return avm2::Object();
    gc::Mutation& mc = activation.gc();
    const auto& list = activation.avm2().loader_info_list;
    for (size_t i = list.size(); i-- > 0;) {
        std::optional<avm2::Object> o = list[i].upgrade(mc);
        if (!o) continue;
        if (auto* data = loader_info_data(*o); data && data->belongs_to(movie)) return *o;
    }
    return avm2::Object();
}

// Climbs to the top of the object's own AVM2 content and takes the LoaderInfo found there. When
// that gives nothing usable, the search by movie answers instead, and it can still return null.
avm2::Object Avm2::loader_info_of(Activation& activation, const DisplayObject& object) {
    if (!object) return avm2::Object();
    DisplayObject c = object;
    bool at_top = true;
    while (!c->is_root()) {
        DisplayObject parent = c->parent();
        if (!parent) {
            // A chain that ends without a root is detached from any loaded content, so its top is
            // not asked for a LoaderInfo.
            at_top = false;
            break;
        }
        // This break leaves at_top set: an object whose parent belongs to a movie that is not AVM2
        // counts as the top, just as a root does.
        if (!vindle::is_avm2_movie(parent->movie())) break;
        c = parent;
    }
    if (at_top) {
        avm2::Object info;
        if (c.as<display_object::Stage>()) {
            info = activation.avm2().stage_loader_info;
        } else {
            info = clip_loader_info(c);
        }
        // A LoaderInfo that stands for the stage is accepted only once its state is Loaded; any
        // other is accepted in whatever state it is.
        if (auto* data = loader_info_data(info);
            data && (data->state() == LoaderStream::Loaded || !data->is_stage()))
            return info;
    }
    // The search uses the movie of the object first asked about, not that of the ancestor the
    // climb reached.
    return loader_info_of_movie(activation, object->movie());
}

// Tries three sources in order: the LoaderInfo given, the movies of the methods now running, then
// the stage's root clip. The result may still be null, so callers test it before dispatching.
avm2::Object Avm2::loader_info_or_running(Activation& activation, avm2::Object loader_info) {
    if (loader_info) return loader_info;
    Avm2& avm2 = activation.avm2();
    RunningMethods running(avm2);
    while (const MethodData* m = running.next()) {
        // A method without a unit has no movie to search by, so the walk goes on to the next one.
        if (!m->unit) continue;
        if (avm2::Object info = loader_info_of_movie(activation, m->unit->movie())) return info;
    }
    UpdateContext* context = activation.context;
    if (context == nullptr || !context->stage) return avm2::Object();
    DisplayObject root = context->stage->root_clip();
    if (!root) return avm2::Object();
    if (root.as<display_object::MovieClip>()) return clip_loader_info(root);
    if (root.as<display_object::Stage>()) return avm2.stage_loader_info;
    return avm2::Object();
}

void Avm2::dispatch_uncaught_error(Activation& activation, avm2::Object loader_info, Value error) {
    Avm2& avm2 = activation.avm2();
    // A listener for the uncaught error may itself fail and lead back here. The flag makes that
    // inner call return at once, so dispatches don't nest; report_uncaught_error still logs the
    // inner error. Code added below must reach the reset at the end, or no later error would be
    // dispatched.
    if (avm2.dispatching_uncaught_error) return;
    avm2.dispatching_uncaught_error = true;

    // Collects the event targets from the inside out. If movie A loads movie B and B fails, the
    // path is the events object of B's LoaderInfo, that of the Loader holding B, then that of A's
    // LoaderInfo. Missing ones are left out.
    std::vector<avm2::Object> path;
    avm2::Object current = loader_info;
    while (true) {
        auto* data = loader_info_data(current);
        if (data == nullptr) break;
        if (data->uncaught_error_events()) path.push_back(data->uncaught_error_events());
        avm2::Object loader = data->loader();
        if (!loader) break;
        const Value& slot = loader.get_slot(layout::flash::display::loader::_uncaught_error_events.index());
        if (slot.is_object()) path.push_back(slot.as_object());
        avm2::Object parent = loader_info_of(activation, display_object_of(loader));
        // The climb ends when no outer LoaderInfo is found or when the lookup gives the same one
        // again. The length is tested after up to two additions, so the path can hold at most 257
        // entries.
        if (!parent || parent == current || path.size() >= 256) break;
        current = parent;
    }
    if (!path.empty()) {
        // These are the constructor's arguments in order: type, bubbles, cancelable and the error.
        // Bubbling is on so that the outer entries of the path can hear the event as well.
        const Value args[] = {Value::string(common::AvmString::new_utf8(activation.gc(), "uncaughtError")),
                              Value::boolean(true), Value::boolean(true), error};
        avm2::Object event =
            EventObject::from_class_and_args(activation, avm2.classes().uncaught_error_event, args);
        (void)events::dispatch_with_ancestors(activation, path[0], path[0],
                                              std::span<const avm2::Object>(path).subspan(1), event, false);
    }
    avm2.dispatching_uncaught_error = false;
}

void Avm2::report_uncaught_error(Activation& activation, avm2::Object loader_info, Error error,
                                 std::string_view context) {
    // Only an error that carries a script value can be handed to listeners. Any other kind goes
    // straight to the log lines below.
    if (error.is_avm_error()) {
        avm2::Object info = loader_info_or_running(activation, loader_info);
        if (info) dispatch_uncaught_error(activation, info, error.script_value());
    }
    if (activation.context && activation.context->debug) {
        std::string text = error.to_string(activation);
        // Only this copy has its carriage returns turned into newlines. The log line below asks
        // for the text again and prints it unchanged.
        for (char& c : text)
            if (c == '\r') c = '\n';
        activation.context->avm_trace(text);
    }
    logger(LOG_TARGET)->error("{}: {}", context, error.to_string(activation));
}

void Avm2::uncaught_error(Activation& activation, Error error, std::string_view context) {
    // The null LoaderInfo makes report_uncaught_error look for one among the running methods and
    // then at the stage's root.
    report_uncaught_error(activation, avm2::Object(), std::move(error), context);
}

void Avm2::uncaught_error(Activation& activation, const DisplayObject& object, Error error,
                          std::string_view context) {
    avm2::Object info = object ? loader_info_of(activation, object) : avm2::Object();
    report_uncaught_error(activation, info, std::move(error), context);
}

void Avm2::uncaught_error_in_movie(Activation& activation, const common::SwfMovie& movie, Error error,
                                   std::string_view context) {
    avm2::Object info = movie ? loader_info_of_movie(activation, movie) : avm2::Object();
    report_uncaught_error(activation, info, std::move(error), context);
}

// Here the event takes the place of the error value, so a listener finds the unhandled event
// itself in the UncaughtErrorEvent. The warning is logged whether or not a LoaderInfo was found.
void Avm2::unhandled_error_event(Activation& activation, const DisplayObject& object, avm2::Object event) {
    avm2::Object info = object ? loader_info_of(activation, object) : avm2::Object();
    info = loader_info_or_running(activation, info);
    if (info) dispatch_uncaught_error(activation, info, Value::object(event));
    logger(LOG_TARGET)->warn("Unhandled {} event", EventObject::data_of(event).event()->event_type.to_utf8());
}

}  // namespace vindle::avm2
