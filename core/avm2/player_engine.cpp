// The AS3 engine's side of the player: its state in the arena, the start of
// the class library, the context wiring of every update, and the timeline's
// AS3 steps.
#include "core/avm2/player_engine.hpp"
#include "core/avm2/text_field_script_hooks.hpp"

#include <memory>
#include <string>
#include <utility>

#include "base/fatal.hpp"
#include "base/log.hpp"
#include "core/avm2/class.hpp"
#include "core/avm2/domain.hpp"
#include "core/avm2/error.hpp"
#include "core/avm2/events.hpp"
#include "core/avm2/globals/flash/display/display_natives.hpp"
#include "core/avm2/globals/flash/display/stage3d.hpp"
#include "core/avm2/globals/flash/external/external_interface.hpp"
#include "core/avm2/globals/flash/media/sound_hooks.hpp"
#include "core/avm2/globals/flash/net/shared_object.hpp"
#include "core/avm2/globals/flash/utils/timer_callback.hpp"
#include "core/avm2/input_delivery.hpp"
#include "core/avm2/loader_hooks.hpp"
#include "core/avm2/object.hpp"
#include "core/avm2/object/bitmap_data_object.hpp"
#include "core/avm2/object/class_object.hpp"
#include "core/avm2/object/event_object.hpp"
#include "core/avm2/object/loader_info_object.hpp"
#include "core/avm2/object/shared_object_object.hpp"
#include "core/avm2/object/stage_object.hpp"
#include "core/avm2/property_access.hpp"
#include "core/avm2/script.hpp"
#include "core/avm2/system_classes.hpp"
#include "core/avm2/url_loader_hooks.hpp"
#include "core/display_object/avm2_button.hpp"
#include "core/display_object/bitmap.hpp"
#include "core/display_object/edit_text.hpp"
#include "core/display_object/graphic.hpp"
#include "core/display_object/loader_display.hpp"
#include "core/display_object/movie_clip.hpp"
#include "core/focus_tracker.hpp"
#include "core/library.hpp"
#include "core/player.hpp"
#include "core/script/display_script_hooks.hpp"
#include "core/script/focus_hooks.hpp"

namespace vindle::avm2 {

namespace {

// Ties the AS3 runtime to the player through hook objects and callbacks that sit in front of
// whatever was installed before. The function that installs them wraps the existing callbacks; its
// attach step creates the arena root on first use, points the update context at the runtime and
// puts this layer's hooks at the head of their chains. From then on the timeline reaches AS3
// through the display hooks: bytecode is loaded, symbol classes are bound, and objects are
// allocated, linked and initialized. Code of a movie runs in the domain stored in that movie's
// library, so the domain must be set before any of it loads. Script errors end at the
// uncaught-error report and do not propagate into the timeline.
constexpr std::string_view PLAYER_ENGINE_LOG_TARGET = "vindle_core::avm2";
std::shared_ptr<spdlog::logger> player_engine_log() { return logger(PLAYER_ENGINE_LOG_TARGET); }

// ---- Events of the display tree and of focus ------------------------------

// Sends a plain event of `type` to a display object's AS3 object, if it has one.
bool send_display_event(UpdateContext& context, DisplayObject target, std::string_view type, bool bubbles) {
    Object object = events::display_script_object(target);
    // A missing object or runtime gives the same false that callers may also get from the dispatch
    // itself, so the result cannot tell the two apart. The callers here ignore it.
    if (!object || context.avm2 == nullptr) return false;
    Activation activation = player_activation(context, context.avm2->stage_domain);
    return Avm2::dispatch_event(context, EventObject::bare_event(activation, type, bubbles), object);
}

// `type` to the object and to every descendant, parents first.
void send_to_subtree(UpdateContext& context, DisplayObject object, std::string_view type) {
    // The object's own event goes out before its child list is read, so a child that its listener
    // adds is part of the walk. The result is ignored on purpose: a container without an AS3
    // object still has its descendants visited.
    send_display_event(context, object, type, false);
    if (!object) return;
    if (auto* container = object->raw_container()) {
        // A snapshot: listeners may change the children meanwhile.
        auto children = container->render_list();
        for (const DisplayObject& child : *children) send_to_subtree(context, child, type);
    }
}

// The tree's life-cycle hooks with the AS3 "added" and "removed" events; the
// rest goes to the hooks installed before (AVM1's, or the ones that do nothing).
class EventDisplayHooks final : public DisplayObjectHooks {
public:
    // Borrowed pointers, set again by the attach step. Until the first attach both are null, and
    // the life-cycle calls then only reach the hooks that do nothing.
    UpdateContext* context = nullptr;
    DisplayObjectHooks* inner = nullptr;

    // The fallback lets every forwarding method below call through without testing for null.
    DisplayObjectHooks& next() const { return inner != nullptr ? *inner : DisplayObjectHooks::none(); }

    // The earlier hooks run first, then the bubbling "added" of the child alone, then
    // "addedToStage" for its whole subtree. Placing a clip with two leaf children on the stage
    // sends one "added" and three "addedToStage" events when all three have AS3 objects; off the
    // stage only the "added" goes out.
    void dispatch_added(gc::Mutation& mc, DisplayObject child, bool on_stage) override {
        next().dispatch_added(mc, child, on_stage);
        if (context == nullptr || !child) return;
        send_display_event(*context, child, "added", true);
        if (on_stage) send_to_subtree(*context, child, "addedToStage");
    }
    void dispatch_removed(gc::Mutation& mc, DisplayObject child, bool on_stage) override {
        next().dispatch_removed(mc, child, on_stage);
        if (context == nullptr || !child) return;
        send_display_event(*context, child, "removed", true);
        // The walk starts at the removed child and goes down through its own child list, so the
        // descendants hear of the removal too. They get no "removed" event from this call, since
        // only the child itself left its parent.
        if (on_stage) send_to_subtree(*context, child, "removedFromStage");
    }
    // This and the methods below it add nothing for AS3. They must forward, because this object
    // stands at the head of the chain and the earlier hooks would otherwise no longer be asked.
    bool has_avm1_unload_handler(DisplayObject child) override {
        return next().has_avm1_unload_handler(child);
    }
    void queue_avm1_unload(gc::Mutation& mc, DisplayObject child) override {
        next().queue_avm1_unload(mc, child);
    }
    void avm1_unload(gc::Mutation& mc, DisplayObject child) override { next().avm1_unload(mc, child); }
    void drop_focus(gc::Mutation& mc, DisplayObject object) override { next().drop_focus(mc, object); }
    void clear_named_property(gc::Mutation& mc, DisplayObject parent, DisplayObject child) override {
        next().clear_named_property(mc, parent, child);
    }
    void avm1_post_instantiation(UpdateContext& ctx, display_object::MovieClip& clip, gc::Gc<gc::Object> init,
                                 Instantiator by, bool run_frame) override {
        next().avm1_post_instantiation(ctx, clip, init, by, run_frame);
    }
};

// Focus events at AS3 objects; keyboard events come with the display-list API.
class EventFocusHooks final : public FocusScriptHooks {
public:
    bool has_as3_object(DisplayObject object) override {
        return static_cast<bool>(events::display_script_object(object));
    }
    void dispatch_keyboard(UpdateContext& context, DisplayObject target, std::string_view type,
                           uint32_t char_code, KeyCode key_code, KeyLocation location, bool ctrl, bool alt,
                           bool shift) override {
        input_delivery::dispatch_keyboard(context, target, type, char_code, key_code, location, ctrl, alt,
                                          shift);
    }
    bool dispatch_focus(UpdateContext& context, std::string_view type, DisplayObject target,
                        DisplayObject related, bool /*shift*/, uint32_t key_code) override {
        // A target without an AS3 object counts as not cancelled, so the focus change goes ahead.
        Object object = events::display_script_object(target);
        if (!object || context.avm2 == nullptr) return false;
        Activation activation = player_activation(context, context.avm2->stage_domain);
        // Only the two events sent before a focus change can be cancelled. With "focusIn", for
        // instance, the event is created as not cancelable.
        const bool cancelable = type == "keyFocusChange" || type == "mouseFocusChange";
        Object event = EventObject::focus_event(activation, type, cancelable, related, key_code);
        Avm2::dispatch_event(context, event, object);
        // The answer is read from the event after its listeners ran, not from the dispatch's own
        // result, which this method drops. The event therefore has to be held in a local across
        // the dispatch.
        return EventObject::data_of(event).event()->cancelled;
    }
};

// The hooks hold no state, so one instance can serve all players. It is static because focus
// trackers keep its address.
EventFocusHooks& focus_hooks() {
    static EventFocusHooks hooks;
    return hooks;
}

// The engine's state in the player's arena.
struct Avm2Root final : gc::Object {
    Avm2Root(gc::Mutation& mc, common::AvmStringInterner& interner)
        : avm2(std::make_unique<Avm2>(mc, interner)) {}
    // References the collector has to follow from this root must be reported here; a new member
    // that holds arena objects needs its own line, or they may be collected while still in use.
    // The display hooks need none, as they hold only borrowed plain pointers.
    void trace(gc::Tracer& t) const override {
        avm2->trace(t);
        shared_objects.trace(t);
    }
    std::unique_ptr<Avm2> avm2;
    // The hook objects live in the root so that their addresses stay the same from one update to
    // the next. The attach step relies on that when it compares the context's current hook with
    // its own.
    EventDisplayHooks display_hooks;
    globals::flash::media::Avm2AudioHooks audio_hooks;
    Avm2UrlLoaderHooks loader_hooks;  // with the URLLoader side
    Avm2ClipHooks clip_hooks;
    Avm2SharedObjects shared_objects;
};

// The domain the code of `movie` runs in: its library's. A movie whose code
// runs without one is a broken invariant.
gc::Gc<DomainData> movie_domain_of(UpdateContext& context, const common::SwfMovie& movie) {
    // Both checks in this function stop the player instead of raising a script error, because no
    // script can cause or handle the condition. Callers that may meet a movie without a library
    // test for it before calling.
    if (context.library == nullptr) fatal("AS3 code of a movie without a library");
    gc::Gc<MovieLibrary> library = context.library->library_for_movie_mut(context.gc(), movie);
    gc::Gc<gc::Object> domain = library->avm2_domain();
    // For the root movie, set_root_movie fills this in, so it has to run before the movie's
    // bytecode is loaded or its symbols are bound.
    if (!domain) fatal("AS3 code of a movie without an application domain");
    return gc::static_gc_cast<DomainData>(domain);
}

// A null class or a null base gives false, so callers can pass an unbound class without testing it
// first.
bool extends(ClassObject cls, const gc::Gc<ClassData>& base) {
    return cls && base && cls.inner_class_definition()->has_class_in_chain(base.get());
}

// The class must not be null, which bind_symbol_class checks before it builds an error text from
// the name.
std::string class_name_of(ClassObject cls) {
    return cls.inner_class_definition()->name.to_qualified_name_no_mc();
}

// The class a clip's AS3 object is made of: the one bound to its definition,
// else MovieClip.
ClassObject clip_class(Activation& activation, display_object::MovieClip& clip) {
    // The binding is read from the part that instances of one definition share, so binding the
    // definition once covers its clips. A bound object that is not a class falls through to
    // MovieClip as well.
    if (gc::Gc<gc::Object> bound = clip.shared()->avm2_class.get())
        if (auto c = ClassObject::from_object(Object::from_gc_object(bound))) return *c;
    return activation.avm2().classes().movie_clip;
}

// The AS3 object of a display object, null when it has none.
Object script_object_of(DisplayObject o) {
    if (!o) return Object();
    // Only these four kinds are asked for an object. For other kinds the answer is null, and the
    // named-property steps that use this function then do nothing.
    if (auto c = o.as<display_object::MovieClip>()) return Object::from_gc_object(c->avm2_object());
    if (auto b = o.as<display_object::Avm2Button>()) return Object::from_gc_object(b->avm2_object());
    if (auto f = o.as<display_object::EditText>()) return Object::from_gc_object(f->avm2_object());
    if (auto l = o.as<display_object::LoaderDisplay>()) return Object::from_gc_object(l->avm2_object());
    return Object();
}

class DisplayHooks final : public display_object::Avm2DisplayHooks {
public:
    void set_named_property(UpdateContext& context, DisplayObject parent, DisplayObject child) override {
        if (context.avm2 == nullptr || !parent || !child) return;
        Object parent_object = script_object_of(parent);
        Object child_object = script_object_of(child);
        std::optional<common::AvmString> name = child->name();
        // An unnamed child, or one whose object has not been made yet, is skipped. The object
        // therefore has to be linked before this hook is called for it to have an effect.
        if (!parent_object || !child_object || !name) return;
        Activation activation = player_activation(context, context.avm2->stage_domain);
        // The name is looked up in the public namespace that belongs to the root movie's API
        // version, so set_root_movie must have set that version. clear_named_property builds the
        // same name, which is how it finds the property again.
        Multiname property =
            Multiname::new_qname(context.avm2->namespaces.public_for(context.avm2->root_api_version), *name);
        // Only a property the parent's class declares (or its object already
        // holds) is filled: a child's name adds nothing to a dynamic object.
        auto has = parent_object.has_property_via_in(property, activation);
        // A failed lookup is treated like a missing property and is not reported.
        if (!has || !*has) return;
        // The assignment may run a setter written in script. Its error is reported here, so
        // placing the child carries on.
        if (auto set =
                set_property(activation, Value::object(parent_object), property, Value::object(child_object));
            !set)
            Avm2::uncaught_error(activation, std::move(set).error(), "Error setting AVM2 child property");
    }
    // ---- Events
    void broadcast_frame_event(UpdateContext& context, std::string_view type) override {
        // Without a runtime there is nobody to tell, and controllers are not sampled either.
        if (context.avm2 == nullptr) return;
        // Controllers are sampled once a frame, before it enters.
        if (type == "enterFrame") input_delivery::sample_game_input(context);
        Avm2& avm2 = *context.avm2;
        Activation activation = player_activation(context, avm2.stage_domain);
        Object event = EventObject::bare_event(activation, type, false);
        // One event object serves the whole broadcast, so listeners are handed no fresh event of
        // their own from here.
        Avm2::broadcast_event(context, event, avm2.classes().broadcast_filter);
    }
    void root_clip_placed(UpdateContext& context, display_object::MovieClip& root) override {
        if (context.avm2 == nullptr) return;
        Avm2& avm2 = *context.avm2;
        Activation activation = player_activation(context, avm2.stage_domain);
        const common::SwfMovie movie = root.movie();
        // Two infos are made for the same movie. This one is tied to the root clip and stored with
        // the clip's shared definition; the second is kept by the runtime for the stage and is not
        // given the clip.
        Object info = LoaderInfoObject::not_yet_loaded(activation, movie, nullptr, Object(), false);
        info.as<LoaderInfoObjectData>()->set_loaded(context.gc(), DisplayObject(root.handle()));
        root.shared()->loader_info.set(context.gc(), info.gc_object());
        avm2.stage_loader_info = LoaderInfoObject::not_yet_loaded(activation, movie, nullptr, Object(), true);
        // Both describe the root movie, a SWF whose content may be read.
        for (Object o : {info, avm2.stage_loader_info}) {
            // The loop covers both infos, since scripts can reach the movie's details through the
            // root's as well as through the stage's.
            o.as<LoaderInfoObjectData>()->set_content_type(ContentType::Swf);
            o.as<LoaderInfoObjectData>()->expose_content();
        }
        if (context.stage) input_delivery::ensure_stage_object(context, *context.stage);
    }

    void clear_named_property(UpdateContext& context, DisplayObject parent, DisplayObject child) override {
        // A script removal leaves the parent's property as the script set it.
        if (!parent || !child || child->base().has(DisplayObjectFlags::PLACED_BY_SCRIPT)) return;
        Object parent_object = script_object_of(parent);
        Object child_object = script_object_of(child);
        std::optional<common::AvmString> name = child->name();
        if (!parent_object || !child_object || !name) return;
        Activation activation = player_activation(context, context.avm2->stage_domain);
        Multiname property =
            Multiname::new_qname(context.avm2->namespaces.public_for(context.avm2->root_api_version), *name);
        auto has = parent_object.has_property_via_in(property, activation);
        if (!has || !*has) return;
        auto held = get_property(activation, Value::object(parent_object), property);
        // The property is cleared only while it still holds this very child. If the timeline
        // removes a child named "ball" after a script has assigned another object to that
        // property, the script's object stays. A getter that fails, or a value that is no object,
        // leaves the property alone too.
        if (!held || !held->is_object() || held->as_object() != child_object) return;
        if (auto set = set_property(activation, Value::object(parent_object), property, Value::null()); !set)
            Avm2::uncaught_error(activation, std::move(set).error(), "Error clearing AVM2 child property");
    }

    // The button's own object (of SimpleButton, constructed) and the Shape
    // objects of its drawn states; clip states make theirs in their own
    // construct step.
    void construct_button_objects(UpdateContext& context, display_object::Avm2Button& button) override {
        gc::Mutation& mc = context.gc();
        // These tests come before movie_domain_of, which would stop the player for a button that
        // has no library to look in.
        if (context.library == nullptr || !button.movie()) return;
        Activation activation = player_activation(context, movie_domain_of(context, button.movie()));
        for (uint8_t bit : {display_object::Avm2Button::UP, display_object::Avm2Button::OVER,
                            display_object::Avm2Button::DOWN, display_object::Avm2Button::HIT_TEST}) {
            auto shape = button.state_child(bit).as<display_object::Graphic>();
            // States without a single Graphic are passed over. The test for an existing object
            // also covers one shape that serves several states: the first state makes its object
            // and the later ones find it, and a repeated call makes no second one.
            if (!shape || shape->avm2_object()) continue;
            Object made = StageObject::for_display_object(mc, gc::Gc<gc::Object>(shape),
                                                          activation.avm2().classes().shape);
            // The shape's object is only allocated and linked here; no initializer is called for
            // it, unlike for the button below.
            shape->set_avm2_object(mc, made.gc_object());
        }
        // The button's initializer must run once, so a call for a button that already has its
        // object ends here. The state shapes above are still brought up to date first.
        if (button.avm2_object()) return;
        ClassObject cls = activation.avm2().classes().simple_button;
        if (gc::Gc<gc::Object> bound = button.avm2_class())
            if (auto c = ClassObject::from_object(Object::from_gc_object(bound))) cls = *c;
        Object made = StageObject::for_display_object(mc, gc::Gc<gc::Object>(button.handle().gc()), cls);
        // Linked before the initializer runs, so that a constructor that touches the button
        // reaches the drawn button and not an object without one. If the initializer fails, the
        // error is reported and the link stays.
        button.set_avm2_object(mc, made.gc_object());
        if (auto r = cls.call_init(activation, Value::object(made), {}); !r)
            Avm2::uncaught_error(activation, std::move(r).error(),
                                 "Error running AVM2 construction for button");
    }
    // ---- Input at AS3 objects
    void dispatch_fullscreen_event(UpdateContext& context, bool full_screen) override {
        input_delivery::dispatch_fullscreen(context, full_screen);
    }
    bool event_dispatch_to_avm2(UpdateContext& context, DisplayObject target,
                                const display_object::ClipEvent& event) override {
        return input_delivery::dispatch_clip_event(context, target, event);
    }
    void dispatch_stage_event(UpdateContext& context, std::string_view type) override {
        input_delivery::dispatch_stage_event(context, type);
    }
    void add_context_menu_items(UpdateContext& context, DisplayObject target, ContextMenuState& state,
                                ContextMenuBuiltInItems& builtins) override {
        input_delivery::add_context_menu_items(context, target, state, builtins);
    }
    void run_context_menu_item(UpdateContext& context, DisplayObject target, gc::Gc<gc::Object> item,
                               gc::Gc<gc::Object> owner) override {
        input_delivery::run_context_menu_item(context, target, item, owner);
    }

    // The field's object, of its symbol's class (TextField when none), linked
    // before its initializer runs.
    gc::Gc<gc::Object> construct_text_field(UpdateContext& context,
                                            display_object::EditText& field) override {
        if (context.avm2 == nullptr) return nullptr;
        gc::Mutation& mc = context.gc();
        // The field's own movie decides the domain, so a class in a loaded movie sees the
        // definitions of that movie and not those of the stage's domain.
        Activation activation = player_activation(context, movie_domain_of(context, field.movie()));
        ClassObject cls = activation.avm2().classes().text_field;
        if (gc::Gc<gc::Object> bound = field.avm2_class())
            if (auto c = ClassObject::from_object(Object::from_gc_object(bound))) cls = *c;
        Object made = StageObject::for_display_object(mc, gc::Gc<gc::Object>(field.handle().gc()), cls);
        field.set_avm2_object(mc, made.gc_object());
        if (auto r = cls.call_init(activation, Value::object(made), {}); !r) {
            Avm2::uncaught_error(activation, std::move(r).error(),
                                 "Error running AVM2 construction for dynamic text");
            // The caller gets null after a failed initializer, while the object stays linked to
            // the field.
            return nullptr;
        }
        return made.gc_object();
    }

    // A timeline bitmap's object: of its symbol's class when that extends
    // Bitmap (else Bitmap), showing a BitmapData object of the symbol's class
    // when that extends BitmapData (else BitmapData) over the bitmap's own
    // pixels. Plain Bitmap's constructor gets those pixels with the bitmap's
    // snapping and smoothing, so the object shows what the timeline placed; a
    // linked subclass's constructor runs with no arguments, as `new` runs it.
    static bool construct_timeline_bitmap(Activation& activation, DisplayObject object,
                                          gc::Gc<gc::Object> linked_class) {
        gc::Mutation& mc = activation.gc();
        const SystemClasses& classes = activation.avm2().classes();
        // The object has to be a Bitmap, as this cast is used below without a test;
        // construct_leaf_object calls only from that case of its switch.
        auto shown = object.as<display_object::Bitmap>();
        ClassObject cls = classes.bitmap;
        ClassObject data_cls = classes.bitmap_data;
        std::optional<ClassObject> linked;
        if (linked_class) linked = ClassObject::from_object(Object::from_gc_object(linked_class));
        // The linked class can replace either the displayed class or the data class, since a class
        // has a single base. A symbol class that extends BitmapData leaves this false, so the
        // object is a plain Bitmap that gets the three arguments while its pixels are wrapped in
        // the symbol's class.
        const bool subclass = linked && extends(*linked, activation.avm2().class_defs().bitmap);
        if (subclass) cls = *linked;
        if (linked && extends(*linked, activation.avm2().class_defs().bitmap_data)) data_cls = *linked;

        Value data_value = Value::null();
        // A bitmap without pixels passes null as its data, which leaves the object's other
        // arguments unaffected.
        if (vindle::bitmap::BitmapData data = shown->bitmap_data()) {
            // Pixels that already have an AS3 object keep it, so scripts holding that object go on
            // seeing the same one. The data class chosen above matters only for pixels that have
            // none.
            Object data_object = Object::from_gc_object(data.read()->avm2_object);
            if (!data_object)
                data_object = BitmapDataObject::from_bitmap_data_and_class(activation, data, data_cls);
            data_value = Value::object(data_object);
        }
        Object made = StageObject::for_display_object(mc, gc::Gc<gc::Object>(object.gc()), cls);
        // The link must exist before the initializer below runs, because a Bitmap constructor
        // works on the display object behind it.
        globals::flash::display::set_script_object(mc, object, made);
        std::string_view snapping = "auto";
        if (shown->pixel_snapping() == PixelSnapping::Always) snapping = "always";
        if (shown->pixel_snapping() == PixelSnapping::Never) snapping = "never";
        // The order is that of Bitmap's constructor: data, snapping, smoothing.
        const Value args[] = {data_value,
                              Value::string(common::AvmString(activation.strings().intern_static(snapping))),
                              Value::boolean(shown->smoothing())};
        // The class picks the argument list: a subclass may declare any constructor of its own,
        // and three unexpected arguments could make it fail.
        auto r = subclass ? cls.call_init(activation, Value::object(made), {})
                          : cls.call_init(activation, Value::object(made), args);
        if (!r)
            Avm2::uncaught_error(activation, std::move(r).error(),
                                 "Error running AVM2 construction for bitmap");
        // True means that the object was made and linked; it is returned after a failed
        // initializer as well, whose error has been reported by then.
        return true;
    }

    // The object of a shape, morph shape, static text or bitmap the timeline
    // placed, of its symbol's class (its kind's when none), linked before its
    // initializer runs.
    bool construct_leaf_object(UpdateContext& context, DisplayObject object,
                               gc::Gc<gc::Object> linked_class) override {
        if (context.avm2 == nullptr || !object) return false;
        gc::Mutation& mc = context.gc();
        Activation activation = player_activation(context, movie_domain_of(context, object->movie()));
        const SystemClasses& classes = activation.avm2().classes();
        ClassObject cls;
        // The kind picks the class used when the symbol has none. Bitmaps leave through their own
        // function because they need a data object and arguments, and a kind not listed returns
        // false with nothing made.
        switch (object.kind()) {
            case DisplayObjectKind::Graphic: cls = classes.shape; break;
            case DisplayObjectKind::MorphShape: cls = classes.morph_shape; break;
            case DisplayObjectKind::Text: cls = classes.static_text; break;
            case DisplayObjectKind::Bitmap:
                return construct_timeline_bitmap(activation, object, linked_class);
            default: return false;
        }
        // A linked object that turns out not to be a class is ignored, and the kind's class stays.
        if (linked_class)
            if (auto c = ClassObject::from_object(Object::from_gc_object(linked_class))) cls = *c;
        Object made = StageObject::for_display_object(mc, gc::Gc<gc::Object>(object.gc()), cls);
        globals::flash::display::set_script_object(mc, object, made);
        if (auto r = cls.call_init(activation, Value::object(made), {}); !r)
            Avm2::uncaught_error(activation, std::move(r).error(),
                                 "Error running AVM2 construction for shape");
        return true;
    }

    void set_root_movie(UpdateContext& context, const common::SwfMovie& movie) override {
        Avm2& avm2 = *context.avm2;
        // The version is passed through api_version_for_swf with the runtime's kind, so the attach
        // step must have stored that kind before. Name lookups for named children depend on the
        // result.
        avm2.set_root_api_version(api_version_for_swf(movie->version(), avm2.player_runtime));
        avm2.root_movie_swf_version = movie->version();
        if (context.library == nullptr) return;
        gc::Gc<MovieLibrary> library = context.library->library_for_movie_mut(context.gc(), movie);
        // The root movie's code shares the stage's domain. This is the entry movie_domain_of looks
        // for, and without it the first load of bytecode would be fatal.
        library->set_avm2_domain(context.gc(), gc::Gc<gc::Object>(avm2.stage_domain));
    }

    gc::Gc<gc::Object> load_abc(UpdateContext& context, display_object::MovieClip& clip,
                                std::span<const uint8_t> data, std::optional<std::string> name,
                                uint32_t flags) override {
        const common::SwfMovie movie = clip.movie();
        gc::Gc<DomainData> domain = movie_domain_of(context, movie);
        Activation activation = player_activation(context, domain);
        // The domain is passed twice in effect: the activation runs in it and the new definitions
        // go into it, so later symbol lookups for this movie find them.
        auto script = Avm2::do_abc(activation, data, std::move(name), flags, domain, movie);
        if (!script) {
            Avm2::uncaught_error(activation, std::move(script).error(), "Error loading AVM2 ABC");
            return nullptr;
        }
        // Null has two meanings for the caller: the load failed and was reported, or it succeeded
        // and gave no script to run.
        return *script ? gc::Gc<gc::Object>(**script) : gc::Gc<gc::Object>();
    }

    void run_eager_script(UpdateContext& context, display_object::MovieClip& clip,
                          gc::Gc<gc::Object> script) override {
        Activation activation = player_activation(context, movie_domain_of(context, clip.movie()));
        // The globals are requested only for the effect of running the script; the object itself
        // is dropped. The cast is unchecked, so the script has to be one that load_abc returned.
        if (auto globals = Script::globals(activation, gc::static_gc_cast<ScriptData>(script)); !globals)
            Avm2::uncaught_error(activation, std::move(globals).error(), "Error running AVM2 eager script");
    }

    void bind_symbol_class(UpdateContext& context, display_object::MovieClip& clip, wstr::WStr class_name,
                           uint16_t id) override {
        const common::SwfMovie movie = clip.movie();
        gc::Mutation& mc = context.gc();
        gc::Gc<DomainData> domain = movie_domain_of(context, movie);
        Activation activation = player_activation(context, domain);
        constexpr std::string_view lookup_text = "Error attempting to lookup AVM2 symbol class";
        // The name is resolved before the character is looked up, so an unknown class changes
        // nothing in the library.
        auto value = Domain::get_defined_value_handling_vector(activation, domain, class_name);
        if (!value) {
            Avm2::uncaught_error(activation, std::move(value).error(), lookup_text);
            return;
        }
        std::optional<ClassObject> cls;
        if (value->is_object()) cls = ClassObject::from_object(value->as_object());
        // Covers a name that is defined but holds something other than a class, such as a function
        // or a number. It is reported with the same lookup text as a failed lookup.
        if (!cls || !*cls) {
            Avm2::uncaught_error(activation, make_error_1014(activation, false, class_name.to_utf8()),
                                 lookup_text);
            return;
        }
        const gc::Gc<gc::Object> class_object = cls->as_object().gc_object();
        gc::Gc<MovieLibrary> library = context.library->library_for_movie_mut(mc, movie);
        std::optional<Character> character = library->character_by_id(id);
        // An id without a character is taken for the main timeline. The copy registered below
        // makes the id known, so a later binding of the same id goes through the switch instead.
        if (!character) {
            // The main timeline: the clip's definition takes the class, and a
            // copy of the clip becomes the character, so that `new` on the
            // class makes another one.
            if (!clip.shared()->avm2_class.get()) {
                // The base is checked before anything is stored, so a class that does not extend
                // Sprite leaves the clip, the library and the class links as they were. A clip
                // that already has a class keeps it and skips this check.
                if (!extends(*cls, activation.avm2().class_defs().sprite)) {
                    Avm2::uncaught_error(activation, make_error_2023(activation, class_name_of(*cls)),
                                         lookup_text);
                    return;
                }
                clip.shared()->avm2_class.set(mc, class_object);
            }
            library->register_character(mc, id, Character::from_display_object(clip.instantiate(mc)));
            Avm2::link_class_symbol(activation, cls->inner_class_definition(), movie, id);
            return;
        }
        switch (character->kind()) {
            case Character::Kind::EditText:
            case Character::Kind::Graphic:
            case Character::Kind::MovieClip:
            case Character::Kind::Avm2Button: {
                // Here any display object class will do, where the main timeline asks for a
                // Sprite. The check comes before the link, so a rejected class is not connected to
                // the symbol.
                if (!extends(*cls, activation.avm2().class_defs().display_object)) {
                    Avm2::uncaught_error(activation, make_error_2022(activation, class_name_of(*cls)),
                                         lookup_text);
                    return;
                }
                Avm2::link_class_symbol(activation, cls->inner_class_definition(), movie, id);
                DisplayObject prototype = character->display_object();
                // The link above leads from the class to the symbol; this is the other direction.
                // Each kind stores the class where its construct step reads it: clips in their
                // shared definition, the others on the prototype itself.
                if (auto sprite = prototype.as<display_object::MovieClip>())
                    sprite->shared()->avm2_class.set(mc, class_object);
                else if (auto field = prototype.as<display_object::EditText>())
                    field->set_avm2_class(mc, class_object);
                else if (auto shape = prototype.as<display_object::Graphic>())
                    shape->set_avm2_class(mc, class_object);
                else if (auto button = prototype.as<display_object::Avm2Button>())
                    button->set_avm2_class(mc, class_object);
                return;
            }
            case Character::Kind::Bitmap: {
                // Either base is enough, because construct_timeline_bitmap decides later whether
                // the class stands for the displayed object or for its pixels. A class with
                // neither base is logged and gets no link, and no script error is raised.
                if (!extends(*cls, activation.avm2().class_defs().bitmap) &&
                    !extends(*cls, activation.avm2().class_defs().bitmap_data)) {
                    player_engine_log()->error(
                        "Associated class {} for symbol {} must extend flash.display.Bitmap or BitmapData, "
                        "does "
                        "neither",
                        class_name_of(*cls), id);
                    return;
                }
                if (gc::Gc<BitmapCharacter> bitmap = library->bitmap_character(id))
                    bitmap->avm2_class.set(mc, class_object);
                Avm2::link_class_symbol(activation, cls->inner_class_definition(), movie, id);
                return;
            }
            // For fonts, and for the sounds and binary data below, nothing is stored on the
            // character and no base class is checked. The link from the class is all that their
            // constructors or allocators need.
            case Character::Kind::Font:
                // Font's allocator and registerFont find the font through the link.
                Avm2::link_class_symbol(activation, cls->inner_class_definition(), movie, id);
                return;
            case Character::Kind::Sound:
                // Sound's constructor looks the link up and takes the sound.
                Avm2::link_class_symbol(activation, cls->inner_class_definition(), movie, id);
                return;
            case Character::Kind::BinaryData:
                // ByteArray's allocator copies the data through the link.
                Avm2::link_class_symbol(activation, cls->inner_class_definition(), movie, id);
                return;
            // Other kinds get a warning and no link, so making an object of the class does not
            // lead to the character.
            default:
                player_engine_log()->warn("Symbol class {} cannot be assigned to character id {}",
                                          class_name.to_utf8(), id);
                return;
        }
    }

    gc::Gc<gc::Object> allocate_clip_object(UpdateContext& context,
                                            display_object::MovieClip& clip) override {
        Activation activation = player_activation(context, movie_domain_of(context, clip.movie()));
        ClassObject cls = clip_class(activation, clip);
        if (!cls) return nullptr;
        // This only allocates. The initializer runs later in construct_clip_object, so the clip
        // can carry its object before any of its constructor code runs.
        Object object =
            StageObject::for_display_object(context.gc(), gc::Gc<gc::Object>(clip.handle().gc()), cls);
        return object.gc_object();
    }

    bool construct_clip_object(UpdateContext& context, display_object::MovieClip& clip) override {
        Object object = Object::from_gc_object(clip.avm2_object());
        // A clip without an object has nothing to construct, which counts as success. False is
        // kept for an initializer that failed.
        if (!object) return true;
        Activation activation = player_activation(context, movie_domain_of(context, clip.movie()));
        // The class is worked out again by the same rule as at allocation. The clip's binding must
        // not change between the two steps, or the object would be initialized by a class it was
        // not made of.
        ClassObject cls = clip_class(activation, clip);
        if (!cls) return true;
        if (auto r = cls.call_init(activation, Value::object(object), {}); !r) {
            Avm2::uncaught_error(activation, std::move(r).error(),
                                 "Error running AVM2 construction for movie clip");
            return false;
        }
        return true;
    }

    bool run_frame_script(UpdateContext& context, display_object::MovieClip& clip,
                          gc::Gc<gc::Object> script) override {
        Object receiver = Object::from_gc_object(clip.avm2_object());
        // A missing object or script is no failure. The clip's object is needed because the script
        // is called with it as its "this" value.
        if (!receiver || !script) return true;
        Activation activation = player_activation(context, movie_domain_of(context, clip.movie()));
        if (auto r = call_value(activation, Value::object(Object::from_gc_object(script)),
                                Value::object(receiver), {});
            !r) {
            Avm2::uncaught_error(activation, std::move(r).error(), "Error running AVM2 frame script");
            return false;
        }
        return true;
    }
};

// The display list keeps the address of these hooks, so the instance is static. It has no fields;
// what its methods need comes in through the update context.
DisplayHooks& display_hooks() {
    static DisplayHooks hooks;
    return hooks;
}

}  // namespace

Avm2* runtime_of(PlayerGcRoot& root) {
    // Null until the attach step has created the root. The pointer is borrowed from the root and
    // is valid as long as the root lives.
    if (!root.avm2_root) return nullptr;
    return gc::static_gc_cast<Avm2Root>(root.avm2_root.get())->avm2.get();
}

Activation player_activation(UpdateContext& context, gc::Gc<DomainData> domain) {
    // The context's runtime is dereferenced here, so it must be set before the call. The
    // activation then points back at the context and must not outlive it.
    Activation activation(*context.avm2, context.gc(), domain);
    activation.context = &context;
    return activation;
}

ApiVersion api_version_for_swf(uint8_t swf_version, PlayerRuntime runtime) {
    // Versions below 10 keep this value and take no number from the list.
    ApiVersion v = ApiVersion::AllVersions;
    if (swf_version == 10) {
        v = ApiVersion::FP_10_1;
    } else if (swf_version == 11) {
        v = ApiVersion::FP_10_2;
    } else if (swf_version >= 12) {
        // SWF_12 ... SWF_40 sit every other entry of the list, AIR versions between.
        const uint8_t n = swf_version > 40 ? 40 : swf_version;
        // Two list entries per SWF version skip the AIR one in between: version 15 gives SWF_12
        // plus 6. Versions above 40 are held at 40, which gives SWF_12 plus 56, so a larger number
        // in a file cannot run past the last SWF entry.
        v = api_version_from_number(
            static_cast<uint8_t>(static_cast<uint8_t>(ApiVersion::SWF_12) + 2 * (n - 12)));
    }
    // Applies to all branches, so the result fits the runtime in use whether it came from the list
    // or not.
    return transfer(v, runtime);
}

void install(FrameHooks& hooks) {
    display_object::set_avm2_display_hooks(&display_hooks());
    globals::flash::display::stage3d::install(hooks);
    hooks.touch_hooks = &input_delivery::touch_hooks();
    hooks.game_input_hooks = &input_delivery::game_input_hooks();
    // The earlier callback is moved into the new one before the assignment replaces it. The
    // wrapped callbacks below work the same way, so each call of install adds one more layer and
    // one call per set of hooks is enough.
    hooks.attach_engines = [previous = std::move(hooks.attach_engines)](UpdateContext& context,
                                                                        PlayerGcRoot& root) {
        // Runs first so that the earlier engine has put its hooks into the context by the time
        // this one steps in front of them.
        if (previous) previous(context, root);
        gc::Mutation& mc = context.gc();
        // Taken before the root is made, as the test would always say no afterwards. It decides
        // whether the one-time setup at the end runs.
        const bool created = !root.avm2_root;
        if (created) root.avm2_root.set(mc, gc::Gc<gc::Object>(mc.alloc<Avm2Root>(mc, root.interner)));
        Avm2& avm2 = *runtime_of(root);
        // Has to come before anything that builds an activation, since player_activation reads the
        // runtime from the context.
        context.avm2 = &avm2;
        // The AS3 events of text fields, in front of the AVM1 half.
        attach_text_field_hooks(context);
        // The AS3 events of the display tree and of focus.
        EventDisplayHooks& display = gc::static_gc_cast<Avm2Root>(root.avm2_root.get())->display_hooks;
        display.context = &context;
        // When the context already holds this object, linking it as its own inner would make each
        // forwarded call recurse without end. The inner is then null and the calls end at the
        // hooks that do nothing.
        display.inner = context.display_hooks != &display ? context.display_hooks : nullptr;
        context.display_hooks = &display;
        if (context.focus_tracker != nullptr && context.focus_tracker->script_hooks() == nullptr)
            context.focus_tracker->set_script_hooks(&focus_hooks());
        // AS3 sounds and sound channels; the AVM1 calls go on to the hooks before.
        auto& audio = gc::static_gc_cast<Avm2Root>(root.avm2_root.get())->audio_hooks;
        // The same guard against a chain that leads back to itself as for the display hooks.
        audio.inner = context.audio_hooks != &audio ? context.audio_hooks : nullptr;
        context.audio_hooks = &audio;
        context.avm2_shared_objects = &gc::static_gc_cast<Avm2Root>(root.avm2_root.get())->shared_objects;
        // The loads' AS3 side; the AVM1 calls go on to the hooks set before.
        Avm2LoaderHooks& loader = gc::static_gc_cast<Avm2Root>(root.avm2_root.get())->loader_hooks;
        // When these hooks are already at the head, the step is skipped as a whole and the inner
        // set earlier stays. The clip hooks below follow the same rule.
        if (context.loader_hooks != &loader) {
            loader.inner = context.loader_hooks;
            context.loader_hooks = &loader;
        }
        // AVM1Movie objects for AVM1 content in AS3 movies.
        Avm2ClipHooks& clips = gc::static_gc_cast<Avm2Root>(root.avm2_root.get())->clip_hooks;
        if (context.avm1_clip_hooks != &clips) {
            clips.inner = context.avm1_clip_hooks;
            context.avm1_clip_hooks = &clips;
        }
        // The wiring above is repeated on each attach; what follows would reset settings and load
        // the class library again, so it runs only for a new root.
        if (!created) return;
        // The two enums share a name but are separate types, the player's and this engine's.
        // Whatever is not AIR becomes Flash Player.
        avm2.player_runtime = context.player_runtime == vindle::PlayerRuntime::AIR
                                  ? PlayerRuntime::AIR
                                  : PlayerRuntime::FlashPlayer;
        avm2.optimizer_enabled = context.avm2_optimizer_enabled;
        if (!avm2.optimizer_enabled)
            logger("vindle_core::player")
                ->warn("AVM2 optimizer disabled, some bytecode verification will be missing");
        // The library loads last, when the context and its hooks are in place, because its scripts
        // already run through this activation. They run in the domain of the built-in classes and
        // not in the stage's.
        Activation activation = player_activation(context, avm2.playerglobals_domain);
        Avm2::load_player_globals(activation);
    };
    // AS3 timers (setTimeout, setInterval, Timer); the others go to the engine before.
    hooks.fire_timer = [previous = std::move(hooks.fire_timer)](UpdateContext& context,
                                                                TimerCallback& callback, int32_t id) {
        // The callback's kind decides the owner, so a timer set by the other engine is never run
        // here. Without an earlier callback such a timer gives false.
        if (callback.kind == TimerCallback::Kind::Avm2Closure)
            return globals::flash::utils::fire_timer(context, callback);
        return previous ? previous(context, callback, id) : false;
    };
    hooks.flush_shared_objects = [previous = std::move(hooks.flush_shared_objects)](UpdateContext& context) {
        // Both engines flush, the earlier one first. Neither result is looked at, so one does not
        // hold up the other.
        if (previous) previous(context);
        globals::flash::net::shared_object::flush_all(context);
    };
    // The host's calls of callbacks AS3 addCallback registered; the others go to
    // the engine before.
    hooks.call_external_callback = [previous = std::move(hooks.call_external_callback)](
                                       UpdateContext& context, const vindle::external::Callback& callback,
                                       std::span<const vindle::external::Value> args,
                                       vindle::external::Value& result) {
        // For a callback of another kind, the result is left as the caller passed it when no
        // earlier engine exists, and false tells the caller that nobody took the call.
        if (callback.kind != vindle::external::Callback::Kind::Avm2)
            return previous ? previous(context, callback, args, result) : false;
        // True means only that the call was handled here. What the callback returned is found in
        // the result, which is overwritten in each case.
        result = globals::flash::external::call_callback(context, callback, args);
        return true;
    };
}

}  // namespace vindle::avm2
