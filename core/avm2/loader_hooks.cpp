// The AS3 engine's side of movie loads (see loader_hooks.hpp).
#include "core/avm2/loader_hooks.hpp"

#include <array>
#include <utility>

#include "base/fatal.hpp"
#include "core/avm2/avm2.hpp"
#include "core/avm2/domain.hpp"
#include "core/avm2/globals/layout.gen.h"
#include "core/avm2/object/bitmap_data_object.hpp"
#include "core/avm2/object/class_object.hpp"
#include "core/avm2/object/domain_object.hpp"
#include "core/avm2/object/event_object.hpp"
#include "core/avm2/object/loader_info_object.hpp"
#include "core/avm2/object/stage_object.hpp"
#include "core/avm2/player_engine.hpp"
#include "core/avm2/system_classes.hpp"
#include "core/bitmap/bitmap_data.hpp"
#include "core/context.hpp"
#include "core/display_object/movie_clip.hpp"

namespace vindle::avm2 {

namespace {

// Sets up an activation in the stage's domain, for work that the player starts rather than a
// script. It reads `context.avm2` without a test, so callers must have ruled out a missing engine
// first.
Activation host_activation(UpdateContext& context) {
    return player_activation(context, context.avm2->stage_domain);
}

// Finds the LoaderInfo state behind a handle the loader holds only as a plain collected object.
// The result can be null, and the setters below then leave everything as it is.
LoaderInfoObjectData* info_data(gc::Gc<gc::Object> o) {
    return LoaderInfoObject::data_of(Value::object(Object::from_gc_object(o)));
}

// Makes a new string in the collected heap, since event arguments have to be AS3 values.
Value text(Activation& activation, std::string_view s) {
    return Value::string(common::AvmString::new_utf8(activation.gc(), s));
}

// Byte counts that fit a signed 32-bit integer stay integers and larger ones become Numbers:
// 2147483647 is passed as an integer, 2147483648 as the double 2147483648.0. Without the test the
// cast to `int32_t` would turn the second one negative.
Value count(uint64_t n) {
    if (n < (uint64_t{1} << 31)) return Value::integer(static_cast<int32_t>(n));
    return Value::number(static_cast<double>(n));
}

// Builds the event from its class and sends it to the target. `args` must follow the parameter
// order of the event class's constructor: type, bubbles, cancelable, then the fields of that
// class. Neither the engine nor the target is tested here; the public methods return early when
// one of them is missing.
void dispatch(UpdateContext& context, gc::Gc<gc::Object> target, ClassObject cls,
              std::span<const Value> args) {
    Activation activation = host_activation(context);
    Object event = EventObject::from_class_and_args(activation, cls, args);
    Avm2::dispatch_event(context, event, Object::from_gc_object(target));
}

}  // namespace

// ---- AVM1: to the hooks installed before

void Avm2LoaderHooks::avm1_broadcast_message(UpdateContext& context, gc::Gc<gc::Object> broadcaster,
                                             DisplayObject active_clip, std::vector<loader::Avm1Value> args) {
    // The arguments came by value and are moved on, so the list is not copied again. With no inner
    // hooks the message is dropped.
    if (inner != nullptr) inner->avm1_broadcast_message(context, broadcaster, active_clip, std::move(args));
}
void Avm2LoaderHooks::avm1_set_movie_clip_prototype(UpdateContext& context, gc::Gc<gc::Object> object,
                                                    uint8_t swf_version) {
    if (inner != nullptr) inner->avm1_set_movie_clip_prototype(context, object, swf_version);
}
void Avm2LoaderHooks::avm1_move_to_front_of_exec_list(UpdateContext& context,
                                                      display_object::MovieClip& clip) {
    if (inner != nullptr) inner->avm1_move_to_front_of_exec_list(context, clip);
}
void Avm2LoaderHooks::avm1_clear_properties(UpdateContext& context, display_object::MovieClip& clip) {
    if (inner != nullptr) inner->avm1_clear_properties(context, clip);
}
void Avm2LoaderHooks::avm1_define_string_property(UpdateContext& context, gc::Gc<gc::Object> object,
                                                  std::string_view name, std::string_view value) {
    if (inner != nullptr) inner->avm1_define_string_property(context, object, name, value);
}
loader::Avm1Variables Avm2LoaderHooks::avm1_save_root_variables(UpdateContext& context, DisplayObject root) {
    // Without inner hooks the caller gets an empty set of variables, which it can hand back to
    // `avm1_restore_root_variables` like a real one.
    return inner != nullptr ? inner->avm1_save_root_variables(context, root) : loader::Avm1Variables{};
}
void Avm2LoaderHooks::avm1_restore_root_variables(UpdateContext& context, DisplayObject root,
                                                  const loader::Avm1Variables& variables) {
    if (inner != nullptr) inner->avm1_restore_root_variables(context, root, variables);
}

// ---- AS3 events

void Avm2LoaderHooks::avm2_dispatch_open(UpdateContext& context, gc::Gc<gc::Object> loader_info) {
    // An open event carries no fields of its own, so the plain path is enough; that path also
    // tests the engine and the target.
    avm2_dispatch_plain_event(context, loader_info, "open");
}

void Avm2LoaderHooks::avm2_dispatch_progress(UpdateContext& context, gc::Gc<gc::Object> loader_info,
                                             uint64_t loaded, uint64_t total) {
    // This test has to come before the activation is made, because `host_activation` dereferences
    // the engine.
    if (context.avm2 == nullptr || !loader_info) return;
    Activation activation = host_activation(context);
    // For 500 bytes of 2000 the constructor receives "progress", false, false, 500, 2000. Both
    // counts go through `count`, so each picks integer or Number for itself.
    const std::array<Value, 5> args = {text(activation, "progress"), Value::boolean(false),
                                       Value::boolean(false), count(loaded), count(total)};
    dispatch(context, loader_info, context.avm2->classes().progress_event, args);
}

void Avm2LoaderHooks::avm2_dispatch_http_status(UpdateContext& context, gc::Gc<gc::Object> loader_info,
                                                uint16_t status, bool redirected) {
    if (context.avm2 == nullptr || !loader_info) return;
    Activation activation = host_activation(context);
    // The status is 16 bits wide and fits an integer value at any size, so it needs no `count`.
    // The redirect flag comes last, as in the constructor of HTTPStatusEvent.
    const std::array<Value, 5> args = {text(activation, "httpStatus"), Value::boolean(false),
                                       Value::boolean(false), Value::integer(status),
                                       Value::boolean(redirected)};
    dispatch(context, loader_info, context.avm2->classes().http_status_event, args);
}

void Avm2LoaderHooks::avm2_dispatch_io_error(UpdateContext& context, gc::Gc<gc::Object> loader_info,
                                             std::string_view message) {
    // Errors reported without a number of their own get the id 0.
    avm2_dispatch_io_error_with_id(context, loader_info, message, 0);
}

// The target need not be a LoaderInfo: it is only wrapped as an object and never asked for loader
// state. The message becomes the event's text and `error_id` its last argument.
void Avm2LoaderHooks::avm2_dispatch_io_error_with_id(UpdateContext& context, gc::Gc<gc::Object> target,
                                                     std::string_view message, int32_t error_id) {
    if (context.avm2 == nullptr || !target) return;
    Activation activation = host_activation(context);
    const std::array<Value, 5> args = {text(activation, "ioError"), Value::boolean(false),
                                       Value::boolean(false), text(activation, message),
                                       Value::integer(error_id)};
    dispatch(context, target, context.avm2->classes().io_error_event, args);
}

// Serves events that consist of a type alone. The event comes from `bare_event` instead of one of
// the event classes with an argument list, so nothing but the type name is turned into an AS3
// value.
void Avm2LoaderHooks::avm2_dispatch_plain_event(UpdateContext& context, gc::Gc<gc::Object> target,
                                                std::string_view type) {
    if (context.avm2 == nullptr || !target) return;
    Activation activation = host_activation(context);
    Avm2::dispatch_event(context, EventObject::bare_event(activation, type, false),
                         Object::from_gc_object(target));
}

// The decision whether the events can fire yet lies with LoaderInfoObject, and its answer is
// returned unchanged. The handle is passed on untested, unlike in the dispatches above.
bool Avm2LoaderHooks::avm2_fire_init_and_complete_events(UpdateContext& context,
                                                         gc::Gc<gc::Object> loader_info) {
    return LoaderInfoObject::fire_init_and_complete_events(context, Object::from_gc_object(loader_info));
}

// ---- AS3 LoaderInfo state

void Avm2LoaderHooks::avm2_set_http_status(UpdateContext&, gc::Gc<gc::Object> loader_info, uint16_t status,
                                           bool redirected) {
    // Only records the status in the LoaderInfo; no event is sent from here. Telling scripts about
    // it is the separate call `avm2_dispatch_http_status`.
    if (auto* d = info_data(loader_info)) d->set_http_status(status, redirected);
}

void Avm2LoaderHooks::avm2_set_content_type(UpdateContext&, gc::Gc<gc::Object> loader_info,
                                            ContentType type) {
    if (auto* d = info_data(loader_info)) d->set_content_type(type);
}

void Avm2LoaderHooks::avm2_set_errored(UpdateContext&, gc::Gc<gc::Object> loader_info) {
    // This hook can only raise the errored mark; it offers no way to clear it.
    if (auto* d = info_data(loader_info)) d->set_errored(true);
}

// Takes the movie and content while the load is still under way; `avm2_set_loaded` later takes
// them without the flag. Both pass the collector's mutation handle along, which the plain setters
// above do without.
void Avm2LoaderHooks::avm2_set_not_yet_loaded(UpdateContext& context, gc::Gc<gc::Object> loader_info,
                                              common::SwfMovie movie, DisplayObject content, bool flag) {
    if (auto* d = info_data(loader_info)) d->set_not_yet_loaded(context.gc(), movie, content, flag);
}

void Avm2LoaderHooks::avm2_set_loaded(UpdateContext& context, gc::Gc<gc::Object> loader_info,
                                      common::SwfMovie movie, DisplayObject content) {
    if (auto* d = info_data(loader_info)) d->set_loaded(context.gc(), movie, content);
}

void Avm2LoaderHooks::avm2_expose_content(UpdateContext&, gc::Gc<gc::Object> loader_info) {
    if (auto* d = info_data(loader_info)) d->expose_content();
}

// Follows the chain from the LoaderInfo to its Loader object and on to the display object of that
// Loader. Where a link is missing, the result is an empty handle, so callers must test it.
DisplayObject Avm2LoaderHooks::avm2_loader_display_object(UpdateContext&, gc::Gc<gc::Object> loader_info) {
    auto* d = info_data(loader_info);
    if (d == nullptr || !d->loader()) return {};
    auto* stage = d->loader().as<StageObjectData>();
    if (stage == nullptr || !stage->display_object()) return {};
    // The stage object keeps its display object under a general type. The cast is unchecked and
    // relies on that field holding nothing but display objects.
    return DisplayObject(gc::static_gc_cast<TDisplayObject>(stage->display_object()));
}

// ---- AS3 domains and content

gc::Gc<gc::Object> Avm2LoaderHooks::avm2_stage_domain(UpdateContext& context) {
    // The domain leaves as a plain collected object, so the loader can carry it without knowing
    // its type. `avm2_movie_domain` casts such a handle back.
    if (context.avm2 == nullptr) return nullptr;
    return gc::Gc<gc::Object>(context.avm2->stage_domain);
}

// Null covers several cases alike: no object, no engine, an object of another class, or a
// LoaderContext whose domain is unset. The caller cannot tell them apart.
gc::Gc<gc::Object> Avm2LoaderHooks::avm2_application_domain_of(UpdateContext& context,
                                                               gc::Gc<gc::Object> loader_context) {
    const Object object = Object::from_gc_object(loader_context);
    if (!object || context.avm2 == nullptr) return nullptr;
    // Only a LoaderContext names a domain.
    gc::Gc<ClassData> cls = object.instance_class();
    // The whole class chain is searched, so an instance of a subclass of LoaderContext counts too.
    // The test must precede the slot read below: the slot index belongs to the layout of
    // LoaderContext and would name some unrelated slot in another object.
    if (!cls ||
        !cls->has_class_in_chain(context.avm2->classes().loader_context.inner_class_definition().get()))
        return nullptr;
    const Value& slot = object.get_slot(layout::flash::system::loader_context::application_domain.index());
    // A script may have left the property null, in which case the slot holds no object and the
    // result is null.
    auto* domain = slot.is_object() ? slot.as_object().as<DomainObjectData>() : nullptr;
    if (domain == nullptr || !domain->domain()) return nullptr;
    return gc::Gc<gc::Object>(domain->domain());
}

gc::Gc<gc::Object> Avm2LoaderHooks::avm2_movie_domain(UpdateContext& context, gc::Gc<gc::Object> parent) {
    if (!parent) return nullptr;
    // The cast is unchecked, so `parent` must be a domain handle, such as one returned by
    // `avm2_stage_domain` or `avm2_application_domain_of`.
    return gc::Gc<gc::Object>(Domain::movie_domain(context.gc(), gc::static_gc_cast<DomainData>(parent)));
}

// Turns decoded pixels into a display object in three layers: the pixel store, an AS3 BitmapData
// object around it, and a Bitmap constructed with that object as its argument. An empty handle
// means that there is no engine or that the construction failed.
DisplayObject Avm2LoaderHooks::avm2_construct_bitmap(UpdateContext& context, uint32_t width, uint32_t height,
                                                     bool transparent, std::vector<uint32_t> colors) {
    if (context.avm2 == nullptr) return {};
    Activation activation = host_activation(context);
    gc::Mutation& mc = context.gc();
    std::vector<bitmap::Color> pixels = bitmap::colors_from_words(colors);
    auto data = bitmap::BitmapData::new_with_pixels(mc, width, height, transparent, std::move(pixels));
    Object data_object = BitmapDataObject::from_bitmap_data_and_class(
        activation, data, activation.avm2().classes().bitmap_data);
    const std::array<Value, 1> args = {Value::object(data_object)};
    auto made = activation.avm2().classes().bitmap.construct_with_args(activation, args);
    // Only a thrown error is reported, as an uncaught one, since no script is waiting to catch it.
    // Either way the loader gets an empty handle and can go on.
    if (!made || !made->is_object()) {
        if (!made)
            Avm2::uncaught_error(activation, std::move(made).error(), "Error constructing a loaded Bitmap");
        return {};
    }
    auto* stage = made->as_object().as<StageObjectData>();
    // Once the constructor has succeeded, a Bitmap without a display object means the engine's own
    // state is broken, so this stops the player instead of counting as a failed load.
    if (stage == nullptr || !stage->display_object()) fatal("A Bitmap without a display object");
    return DisplayObject(gc::static_gc_cast<TDisplayObject>(stage->display_object()));
}

void Avm2LoaderHooks::avm2_set_avm1movie(UpdateContext& context, display_object::MovieClip& clip) {
    gc::Mutation& mc = context.gc();
    // Without an engine nothing is made, and the clip keeps the object it had.
    if (gc::Gc<gc::Object> made = make_avm1movie_object(context, clip)) clip.set_avm2_object(mc, made);
    // A clip without a parent is registered with the orphan manager, whether or not an object was
    // made above. A clip that has a parent is left out.
    if (!clip.parent() && context.orphan_manager != nullptr)
        context.orphan_manager->add_orphan_obj(mc, clip.handle());
}

gc::Gc<gc::Object> make_avm1movie_object(UpdateContext& context, display_object::MovieClip& clip) {
    if (context.avm2 == nullptr) return nullptr;
    // The class is named outright, so the wrapper is an AVM1Movie and not a MovieClip object. The
    // new object is not attached to the clip here; `avm2_set_avm1movie` does that.
    Object made = StageObject::for_display_object(context.gc(), gc::Gc<gc::Object>(clip.handle().gc()),
                                                  context.avm2->classes().avm1_movie);
    return made.gc_object();
}

}  // namespace vindle::avm2
