/*
 * Carries a LoaderInfo from placeholder to loaded content and back, and sends its load events on
 * the way. The setters only change the record; `fire_init_and_complete_events` reads that state
 * and sends what is due, so it can be called again while content is still arriving. `unload` puts
 * the same object back to a placeholder, keeping its Loader and dispatchers. `unload_and_stop`
 * silences the content first, and calls itself through `stop_content` for nested Loaders. Event
 * dispatch can run script that changes the record, so state is read after it, not before.
 */
#include "core/avm2/object/loader_info_object.hpp"

#include <array>
#include <string_view>

#include "base/fatal.hpp"
#include "core/audio/audio_manager.hpp"
#include "core/avm2/avm2.hpp"
#include "core/avm2/events.hpp"
#include "core/avm2/globals/flash/utils/timer_callback.hpp"
#include "core/avm2/globals/layout.gen.h"
#include "core/avm2/method.hpp"
#include "core/avm2/object/class_object.hpp"
#include "core/avm2/object/dispatch_object.hpp"
#include "core/avm2/object/event_object.hpp"
#include "core/avm2/object/function_object.hpp"
#include "core/avm2/object/sound_object.hpp"
#include "core/avm2/object/stage_object.hpp"
#include "core/avm2/player_engine.hpp"
#include "core/avm2/script.hpp"
#include "core/avm2/system_classes.hpp"
#include "core/context.hpp"
#include "core/display_object/avm1_button.hpp"
#include "core/display_object/display_object.hpp"
#include "core/display_object/loader_display.hpp"
#include "core/display_object/movie_clip.hpp"
#include "core/display_object/stage.hpp"

namespace vindle::avm2 {

namespace {

// The weak list is not pruned while it is short.
constexpr size_t PRUNE_FLOOR = 64;

Activation host_activation(UpdateContext& context) {
    return player_activation(context, context.avm2->stage_domain);
}

void dispatch_plain(UpdateContext& context, avm2::Object target, std::string_view type) {
    Activation activation = host_activation(context);
    Avm2::dispatch_event(context, EventObject::bare_event(activation, type, false), target);
}

// The display object a Loader object stands for.
vindle::DisplayObject loader_display_of(avm2::Object loader) {
    // Null for no Loader, for an object of another kind, and for a stage object that has no
    // display object yet.
    auto* stage = loader ? loader.as<StageObjectData>() : nullptr;
    if (stage == nullptr || !stage->display_object()) return nullptr;
    return vindle::DisplayObject(gc::static_gc_cast<vindle::TDisplayObject>(stage->display_object()));
}

// The Loader's display object of a LoaderInfo that must have one.
vindle::DisplayObject required_loader_display(LoaderInfoObjectData& data) {
    // The LoaderInfo of the root movie and of the stage have no Loader, so unloading either of
    // them ends here.
    if (!data.loader()) fatal("LoaderInfo must have been created by Loader");
    vindle::DisplayObject display = loader_display_of(data.loader());
    if (!display || display->raw_container() == nullptr) fatal("Loader display object is not a container");
    return display;
}

// The listener store of a dispatcher, or null when its `dispatchList` holds none.
DispatchObjectData* dispatch_list_of(avm2::Object object) {
    if (!object) return nullptr;
    // Reads the slot by its index in EventDispatcher's layout, so `object` must be an
    // EventDispatcher or of a class derived from it.
    const Value& slot = object.get_slot(layout::flash::events::event_dispatcher::dispatch_list.index());
    if (!slot.is_object()) return nullptr;
    return slot.as_object().as<DispatchObjectData>();
}

// The movie whose code defined a function (its SwfMovie's record), or null.
const void* function_movie(Object function) {
    // The result is only an identity to compare with another movie's record. A function without a
    // method or a unit gives null, which matches no real movie.
    auto* f = function.as<FunctionObjectData>();
    if (f == nullptr || !f->method() || !f->method()->unit) return nullptr;
    common::SwfMovie movie = f->method()->unit->movie();
    return movie ? movie.repr().get() : nullptr;
}

}  // namespace

// A new field that refers to collected memory has to be visited here too, or the collector may
// free what it points to.
void LoaderInfoObjectData::trace(gc::Tracer& t) const {
    ScriptObjectData::trace(t);
    t.visit(movie_.repr());
    t.visit(display_object_.gc());
    loader_.trace(t);
    shared_events_.trace(t);
    uncaught_error_events_.trace(t);
}

// Movies are compared by record, so two loads of the same bytes are different movies. The stage
// mark counts only before loading: a marked object is passed over while not yet loaded and matches
// once it is loaded.
bool LoaderInfoObjectData::belongs_to(const common::SwfMovie& movie) const {
    if (!movie || movie_.repr() != movie.repr()) return false;
    return state_ == LoaderStream::Loaded || !is_stage_;
}

// Keeps the movie and the stage mark as they were; the overload below replaces the movie and
// clears the mark. Neither sends events or touches the event flags.
void LoaderInfoObjectData::set_loaded(gc::Mutation& mc, vindle::DisplayObject root) {
    mc.write_barrier(this);
    state_ = LoaderStream::Loaded;
    display_object_ = root;
}

void LoaderInfoObjectData::set_loaded(gc::Mutation& mc, common::SwfMovie movie, vindle::DisplayObject root) {
    mc.write_barrier(this);
    state_ = LoaderStream::Loaded;
    movie_ = movie;
    display_object_ = root;
    is_stage_ = false;
}

// Leaves the event flags alone; `unload` clears them itself after this call.
void LoaderInfoObjectData::set_not_yet_loaded(gc::Mutation& mc, common::SwfMovie movie,
                                              vindle::DisplayObject root, bool is_stage) {
    mc.write_barrier(this);
    state_ = LoaderStream::NotYetLoaded;
    movie_ = movie;
    display_object_ = root;
    is_stage_ = is_stage;
}

void LoaderInfoObjectData::set_loader(gc::Mutation& mc, avm2::Object loader) {
    mc.write_barrier(this);
    loader_ = loader;
}

Result<avm2::Object> LoaderInfoObject::make(Activation& activation, common::SwfMovie movie,
                                            vindle::DisplayObject root, avm2::Object loader, bool is_stage) {
    Avm2& avm2 = activation.avm2();
    // Both dispatchers are built before the record, so an error returns without a half-made
    // LoaderInfo in the runtime's list.
    auto shared = avm2.classes().event_dispatcher.construct_with_args(activation, {});
    if (!shared) return fail(std::move(shared).error());
    auto events = avm2.classes().uncaught_error_events.construct_with_args(activation, {});
    if (!events) return fail(std::move(events).error());
    if (!shared->is_object() || !events->is_object()) fatal("A LoaderInfo's dispatchers are not objects");

    const ClassObject& cls = avm2.classes().loader_info;
    if (!cls->prototype()) fatal("The LoaderInfo class without a prototype");
    auto parts = script_object::instance_parts(cls);
    gc::Mutation& mc = activation.gc();
    auto data = mc.alloc<LoaderInfoObjectData>(parts.cls, parts.proto, parts.vtable, movie);
    data->display_object_ = root;
    data->is_stage_ = is_stage;
    data->loader_ = loader;
    data->shared_events_ = shared->as_object();
    data->uncaught_error_events_ = events->as_object();
    avm2::Object made(data);

    // Dead entries are dropped once the list has doubled since the last sweep.
    std::vector<WeakObject>& list = avm2.loader_info_list;
    // Sweeping on doubling keeps the cost per new entry small: a sweep that leaves 100 entries is
    // followed by the next at 200, while one that leaves 10 is followed by the next at the floor
    // of 64.
    if (list.size() >= PRUNE_FLOOR && list.size() >= 2 * avm2.loader_info_list_pruned_len) {
        std::erase_if(list, [&](const WeakObject& w) { return w.is_dead(mc); });
        avm2.loader_info_list_pruned_len = list.size();
    }
    list.push_back(WeakObject(made));
    return made;
}

avm2::Object LoaderInfoObject::not_yet_loaded(Activation& activation, common::SwfMovie movie,
                                              vindle::DisplayObject root, avm2::Object loader,
                                              bool is_stage) {
    auto made = make(activation, movie, root, loader, is_stage);
    if (!made) fatal("The dispatchers of a LoaderInfo could not be made");
    return *made;
}

LoaderInfoObjectData* LoaderInfoObject::data_of(const Value& value) {
    if (!value.is_object()) return nullptr;
    return value.as_object().as<LoaderInfoObjectData>();
}

common::SwfMovie LoaderInfoObject::empty_movie(UpdateContext& context) {
    // Without a root movie the placeholder gets version 0.
    const common::SwfMovie root = context.root_movie();
    const uint8_t version = root ? root->version() : 0;
    return common::SwfMovie::make(context.gc(),
                                  common::SwfMovieData::fake_with_compressed_len(version, std::nullopt, 0));
}

bool LoaderInfoObject::fire_init_and_complete_events(UpdateContext& context, avm2::Object loader_info) {
    LoaderInfoObjectData* data = data_of(Value::object(loader_info));
    if (data == nullptr || context.avm2 == nullptr) return false;
    data->content_exposed_ = true;
    if (!data->init_event_fired_) {
        // Set before the dispatch, so that a listener which leads back here does not get a second
        // "init".
        data->init_event_fired_ = true;
        dispatch_plain(context, loader_info, "init");
    }
    if (data->complete_event_fired_) return true;
    // Checked after "init" went out: a listener that unloaded the content has put the state back,
    // and then nothing more is sent.
    if (data->state_ != LoaderStream::Loaded) return false;
    // A clip can be the root while its file is still arriving: with 500 of 1000 bytes loaded this
    // returns false and a later call sends the rest. A root that isn't a clip, such as a bitmap,
    // counts as whole.
    if (auto clip = data->display_object_.as<display_object::MovieClip>())
        if (clip->compressed_loaded_bytes() < clip->compressed_total_bytes()) return false;
    const common::SwfMovie movie = data->movie_;
    if (!movie || !movie->sandbox_given()) {
        Activation activation = host_activation(context);
        // In the order of the HTTPStatusEvent constructor: type, bubbles, cancelable, status,
        // redirected. The status is 0 if none was recorded.
        const std::array<Value, 5> args = {
            Value::string(common::AvmString::new_utf8(activation.gc(), "httpStatus")), Value::boolean(false),
            Value::boolean(false), Value::integer(data->http_status_), Value::boolean(data->redirected_)};
        Object event =
            EventObject::from_class_and_args(activation, activation.avm2().classes().http_status_event, args);
        Avm2::dispatch_event(context, event, loader_info);
    }
    // A listener may have unloaded meanwhile; the flag belongs to this content.
    data = data_of(Value::object(loader_info));
    data->complete_event_fired_ = true;
    dispatch_plain(context, loader_info, "complete");
    return true;
}

void LoaderInfoObject::unload(UpdateContext& context, avm2::Object loader_info) {
    LoaderInfoObjectData* data = data_of(Value::object(loader_info));
    if (data == nullptr) return;
    const vindle::DisplayObject display = required_loader_display(*data);
    // The Loader's content is its first child. With none, no "unload" is sent and nothing is
    // removed, but the state is still reset.
    const vindle::DisplayObject content = display->raw_container()->child_at_index(0);
    // Sent before the reset, while the record still holds the old movie and root, so that
    // listeners can read them.
    if (content && context.avm2 != nullptr) dispatch_plain(context, loader_info, "unload");

    gc::Mutation& mc = context.gc();
    data = data_of(Value::object(loader_info));
    data->set_not_yet_loaded(mc, empty_movie(context), vindle::DisplayObject(), false);
    data->errored_ = false;
    data->init_event_fired_ = false;
    data->complete_event_fired_ = false;
    // Removed last, so that whatever the removal hooks set off finds the LoaderInfo already back
    // to a placeholder.
    if (content) remove_child(mc, display, content, context.display_object_hooks());
}

void LoaderInfoObject::stop_content(UpdateContext& context, vindle::DisplayObject object) {
    if (!object) return;
    gc::Mutation& mc = context.gc();
    if (auto clip = object.as<display_object::MovieClip>()) clip->stop(context);
    if (DispatchObjectData* list = dispatch_list_of(events::display_script_object(object))) {
        mc.write_barrier(list);
        auto handlers = list->list_mut();
        // These types are dropped from the object whoever added the handlers, unlike the stage's
        // listeners in `unload_and_stop`, which are chosen by movie. Listeners of other types
        // stay.
        for (std::string_view type :
             {"enterFrame", "frameConstructed", "exitFrame", "activate", "deactivate"})
            handlers->remove_event(common::AvmString::new_utf8(mc, type));
    }
    switch (object.kind()) {
        case DisplayObjectKind::Stage:
        case DisplayObjectKind::Avm1Button:
        case DisplayObjectKind::MovieClip: {
            ChildContainer* children = object->raw_container();
            if (children == nullptr) return;
            // The walk goes over a snapshot because stopping a child can unload a nested Loader,
            // whose "unload" listeners may change this container's children.
            auto snapshot = children->render_list();
            for (const vindle::DisplayObject& child : *snapshot) stop_content(context, child);
            return;
        }
        // A nested Loader goes through its own LoaderInfo instead of a walk over its children, so
        // the innermost content is unloaded first. If content A holds a Loader with content B, B
        // is stopped and unloaded, then the walk of A goes on, and A is unloaded last.
        case DisplayObjectKind::LoaderDisplay: {
            auto loader = object.as<display_object::LoaderDisplay>();
            avm2::Object loader_object = Object::from_gc_object(loader->avm2_object());
            if (!loader_object) return;
            const Value& info =
                loader_object.get_slot(layout::flash::display::loader::_content_loader_info.index());
            if (data_of(info) != nullptr) unload_and_stop(context, info.as_object());
            return;
        }
        default: return;
    }
}

void LoaderInfoObject::unload_and_stop(UpdateContext& context, avm2::Object loader_info) {
    LoaderInfoObjectData* data = data_of(Value::object(loader_info));
    if (data == nullptr) return;
    const vindle::DisplayObject display = required_loader_display(*data);
    const vindle::DisplayObject content = display->raw_container()->child_at_index(0);
    if (content) {
        stop_content(context, content);
        const common::SwfMovie movie = content->movie();
        // Sounds of the content: every instance whose display object lies
        // inside it, and every one whose channel the content's code made.
        if (AudioManager* audio = context.audio_manager) {
            // Handles are gathered first and stopped afterwards, so that the list of sounds isn't
            // changed while it is being walked.
            std::vector<SoundInstanceHandle> doomed;
            for (const SoundInstance& sound : audio->sounds()) {
                bool inside = false;
                // Climbs from the sound's display object to the top: for a sound on a clip two
                // levels below the content, the third step finds it. A sound without a display
                // object is left to the channel test.
                for (vindle::DisplayObject o = sound.display_object; o && !inside; o = o->parent())
                    inside = o == content;
                // Without the test of `movie`, a channel with no creator movie would compare equal
                // to a missing one.
                if (!inside && movie)
                    if (Object channel = Object::from_gc_object(sound.avm2_object))
                        if (const auto* d = channel.as<SoundChannelObjectData>())
                            inside = d->creator_movie.get() == movie.repr().get();
                if (inside) doomed.push_back(sound.instance);
            }
            for (const SoundInstanceHandle& h : doomed) audio->stop_sound(context, h);
        }
        // Timers and stage listeners that code of the content's movie added.
        if (movie && context.avm2 != nullptr) {
            Activation activation = host_activation(context);
            globals::flash::utils::stop_movie_timers(activation, movie);
            if (context.stage)
                if (DispatchObjectData* list = dispatch_list_of(
                        events::display_script_object(vindle::DisplayObject(context.stage)))) {
                    gc::Mutation& mc = context.gc();
                    mc.write_barrier(list);
                    // The stage outlives the content, so its handlers would go on running the
                    // content's code. Only functions defined by this very movie go; those of other
                    // movies stay.
                    list->list_mut()->remove_live_handlers_if(
                        mc, [&](Object f) { return function_movie(f) == movie.repr().get(); });
                }
        }
    }
    // Runs even when there was no content. The "unload" event therefore reaches its listeners
    // after clips, sounds and timers have stopped.
    unload(context, loader_info);
}

}  // namespace vindle::avm2
