// The AVM1 engine's side of the player: its state in the arena, the context
// wiring of every update, and the dispatch of queued actions.
#include "core/avm1/player_engine.hpp"

#include "core/avm1/activation.hpp"
#include "core/avm1/clip_reference.hpp"
#include "core/avm1/function.hpp"
#include "core/avm1/global_env.hpp"
#include "core/avm1/globals/display/button.hpp"
#include "core/avm1/globals/globals.hpp"
#include "core/avm1/globals/globals_movie.hpp"
#include "core/avm1/globals/media/sound.hpp"
#include "core/avm1/globals/net/shared_object.hpp"
#include "core/avm1/loader_hooks.hpp"
#include "core/avm1/object.hpp"
#include "core/avm1/runtime.hpp"
#include "core/avm1/text_field_hooks.hpp"
#include "core/display_object/avm1_button.hpp"
#include "core/display_object/movie_clip.hpp"
#include "core/display_object/stage.hpp"
#include "core/external/external.hpp"
#include "core/focus_tracker.hpp"
#include "core/picking/clip_picking.hpp"
#include "core/player.hpp"
#include "core/script/action_queue.hpp"
#include "core/script/display_script_hooks.hpp"
#include "core/timeline/unload.hpp"

namespace vindle::avm1 {

namespace {

// The downcast is unchecked: a non-null argument must be an ObjectData, and null gives the empty
// handle. A string record must not come here, so queued_value tests for one first.
Object player_engine_object_of(const gc::Gc<gc::Object>& o) {
    return o ? Object(gc::static_gc_cast<ObjectData>(o)) : Object();
}

// An argument of a queued call: the core queues strings (event names) as their
// string records beside script objects.
Value queued_value(const gc::Gc<gc::Object>& o) {
    // Strings and script objects share the base gc::Object, so the runtime type decides. A null
    // reference fails the test too and goes on as an empty object handle.
    if (auto* s = dynamic_cast<common::AvmStringRepr*>(o.get()))
        return Value(AvmString(gc::Gc<common::AvmStringRepr>::from_raw(s)));
    return Value(player_engine_object_of(o));
}

// Runs each kind of queued entry through the runtime's entry points.
class Dispatch final : public PlayerActionDispatch {
public:
    void run_initialize(UpdateContext& context, DisplayObject clip, Types::Initialize& action,
                        bool stop_on_unload) override {
        context.avm1->run_stack_frame_for_action(context, clip, "[MovieClip initialize]", action.body,
                                                 stop_on_unload);
    }
    // Runs the clip's construct handlers in their stored order, each in a stack frame of its own,
    // and only then the registered class's constructor on the object the clip already has.
    void run_construct(UpdateContext& context, DisplayObject clip, Types::Construct& action,
                       bool stop_on_unload) override {
        for (const auto& body : action.bodies)
            context.avm1->run_stack_frame_for_action(context, clip, "[Construct]", body, stop_on_unload);
        // An absent constructor and a null one mean the same: no class is registered for the clip,
        // and the handler bodies were all there was to run.
        if (!action.constructor || !*action.constructor) return;
        Object target = script_object_of(clip);
        if (!target) return;
        Avm1& avm1 = *context.avm1;
        // The version picks the global scope the constructor runs in. Without a clip it is 7, the
        // lowest at which name lookups are case-sensitive.
        const uint8_t version = clip ? clip->base().swf_version() : 7;
        ActivationId id;
        id.name = "[Construct]";
        // Built by hand so that `this` is the clip's existing object. The constructor then works
        // on that object and no new one is made.
        Activation a(context, std::move(id), version, avm1.global_env(version).scope.get(),
                     avm1.constant_pool.get(), clip, Value(target));
        // A script error ends here, at the runtime's handler; the queue that called this learns
        // nothing of it.
        if (auto r = fn::construct_on_existing(a, player_engine_object_of(*action.constructor), target); !r)
            avm1.handle_error(a, r.error());
    }
    void run_normal(UpdateContext& context, DisplayObject clip, Types::Normal& action,
                    bool stop_on_unload) override {
        context.avm1->run_stack_frame_for_action(context, clip, action.name, action.body, stop_on_unload);
    }
    void run_method(UpdateContext& context, DisplayObject clip, Types::Method& action) override {
        std::vector<Value> args;
        for (const auto& v : action.args) args.push_back(queued_value(v));
        context.avm1->run_stack_frame_for_method(context, clip, player_engine_object_of(action.object),
                                                 action.name, args);
    }
    void run_notify_listeners(UpdateContext& context, DisplayObject clip,
                              Types::NotifyListeners& action) override {
        std::vector<Value> args;
        for (const auto& v : action.args) args.push_back(queued_value(v));
        // The number goes after the queued arguments, so listeners get it last: one queued string
        // "x" with the number 3 arrives as ("x", 3).
        if (action.number) args.push_back(Value(*action.number));
        const std::string broadcaster = action.broadcaster.to_utf8();
        const std::string method = action.method.to_utf8();
        context.avm1->notify_system_listeners(context, clip, broadcaster, method, args);
    }
};

// The engine's answers to the display tree's life cycle. One per player; each
// update points it at its context before the tree can call it.
class ClipHooks final : public DisplayObjectHooks {
public:
    // Borrowed, not owned. Several hooks below get no context as a parameter and read it here; it
    // is null until attach_engines first runs, which is why they test it.
    UpdateContext* context = nullptr;

    // Only a movie clip of an AVM1 movie can answer yes; buttons, text fields and null give false.
    // The flags are a bit set, so the other events a clip handles do not matter.
    bool has_avm1_unload_handler(DisplayObject child) override {
        auto clip = child.as<display_object::MovieClip>();
        return clip && !clip->is_avm2() && (clip->clip_event_flags & swf::ClipEventFlag::UNLOAD) != 0;
    }
    void queue_avm1_unload(gc::Mutation&, DisplayObject child) override {
        if (context == nullptr) return;
        if (auto clip = child.as<display_object::MovieClip>())
            display_object::event_dispatch(*clip, *context, {display_object::ClipEventKind::Unload});
    }
    void avm1_unload(gc::Mutation& mc, DisplayObject child) override {
        // The flag makes a repeated call harmless: a child that already carries it is left alone.
        if (!child || child->base().has(DisplayObjectFlags::AVM1_REMOVED)) return;
        // A clip has an unload of its own, which gets these hooks to call back into. All else, and
        // a clip met while there is no context, takes the short path below: release what refers to
        // the child, then flag it.
        if (auto clip = child.as<display_object::MovieClip>(); clip && context != nullptr) {
            display_object::avm1_unload(*clip, *context, *this);
        } else {
            if (auto field = child.as<display_object::EditText>(); field && context != nullptr)
                display_object::unbind_text_field(*context, *field);
            // Focus goes before the flag is set, so that the focus tracker does not keep pointing
            // at an object that has left. Without a context drop_focus does nothing and the child
            // is still flagged.
            if (InteractiveObjectBase* i = child->interactive_base(); i && i->has_focus)
                drop_focus(mc, child);
            child->base().set_flag(DisplayObjectFlags::AVM1_REMOVED, true);
        }
    }
    void drop_focus(gc::Mutation&, DisplayObject object) override {
        if (context != nullptr && context->focus_tracker != nullptr)
            context->focus_tracker->drop_focus(*context, object);
    }
    void avm1_post_instantiation(UpdateContext& context, display_object::MovieClip& clip,
                                 gc::Gc<gc::Object> init_object, Instantiator by, bool run_frame) override;
    // An AVM1 clip keeps no property filled with its named children: a child's
    // name is looked up in the display list on every access, so a removed child
    // stops resolving at once and a property a script stored under the same
    // name is the script's own. An AS3 parent's property is the AS3 engine's.
    void clear_named_property(gc::Mutation&, DisplayObject parent, DisplayObject child) override {
        // Without an AS3 engine no parent can hold such a property, so there is nothing to clear.
        if (context == nullptr || context->avm2 == nullptr) return;
        if (display_object::Avm2DisplayHooks* avm2 = display_object::avm2_display_hooks())
            avm2->clear_named_property(*context, parent, child);
    }
};

// The engine's state in the player's arena.
struct EngineRoot final : gc::Object {
    EngineRoot(gc::Mutation& mc, common::AvmStringInterner& interner) : avm1(mc, interner) {}
    // Visits the members that refer to collected objects. `hooks` is left out because it holds
    // only a plain pointer to the update's context, which is not in the arena. A new member with
    // collected references must be added here, or they could be freed while in use.
    void trace(gc::Tracer& t) const override {
        avm1.trace(t);
        shared_objects.trace(t);
        text_fields.trace(t);
    }
    // Held by value, as are the members below: attach_engines hands out pointers into this cell,
    // so it must stay reachable from the player's root as long as they are used.
    Avm1 avm1;
    ClipHooks hooks;
    Avm1SharedObjects shared_objects;
    Avm1UnboundTextFields text_fields;
};

// The prototype of a new clip object: the registered class's (by the clip's
// export name), else the version's MovieClip.prototype.
std::optional<Value> clip_prototype(Activation& a, display_object::MovieClip& clip,
                                    std::optional<Object>& ctor) {
    Avm1& avm1 = a.avm1();
    // A registered class settles the answer. `ctor` is set, and if the class stores no "prototype"
    // the result is none, without falling back to MovieClip. The caller reads `ctor` to know
    // whether a constructor has to run.
    if (auto name = clip.shared()->export_name())
        if (auto c = avm1.registered_constructor(a.swf_version, *name); c && *c) {
            ctor = *c;
            return obj::get_data(*c, a.strings().common().str_prototype, a.swf_version);
        }
    // Both steps read stored data only, so no getter runs. The constructor is looked up anew for
    // each clip, so a MovieClip value replaced in the globals counts for later clips; one that is
    // not an object gives no prototype.
    Object global(avm1.global_env(a.swf_version).global.get());
    if (auto mc_ctor = obj::get_data(global, AvmString(a.strings().common().str_MovieClip), a.swf_version);
        mc_ctor && mc_ctor->kind() == ValueKind::Object)
        return obj::get_data(mc_ctor->as_object_raw(), a.strings().common().str_prototype, a.swf_version);
    return std::nullopt;
}

// Gives a new clip its script object and starts its life in script. The order is fixed: object,
// waiting text fields, first frame step, construct handlers, initial properties, class
// constructor. A clip made by script goes through all of it before this returns; for one placed by
// a movie, the handlers and the constructor are queued instead.
void ClipHooks::avm1_post_instantiation(UpdateContext& context, display_object::MovieClip& clip,
                                        gc::Gc<gc::Object> init_object, Instantiator by, bool run_frame) {
    if (context.avm1 == nullptr) return;
    // Every AVM1 clip runs its frames from the execution list, newest first.
    context.avm1->join_exec_list(context.gc(), clip.handle().as<display_object::MovieClip>());
    // A clip that already has its object is not set up again: a second object would lose the
    // properties scripts stored on the first. Only the requested frame step is taken.
    if (clip.avm1_object()) {
        if (run_frame) clip.run_avm1_frame_step(context);
        return;
    }
    Avm1& avm1 = *context.avm1;
    const DisplayObject self = clip.handle();
    const uint8_t version = self->base().swf_version();
    ActivationId id;
    id.name = "[Construct]";
    // `this` starts as undefined because the object does not exist yet, and finding its prototype
    // already needs an activation. It is filled in once the object is made.
    Activation a(context, std::move(id), version, avm1.global_env(version).scope.get(),
                 avm1.constant_pool.get(), self, Value());
    std::optional<Object> ctor;
    std::optional<Value> proto = clip_prototype(a, clip, ctor);
    NativeObject n = NativeObject::of(NativeKind::MovieClip);
    n.display = self;
    Object object = obj::new_impl(context.strings, proto, n);
    // Attached before any handler or constructor below runs, so script that reaches the clip finds
    // this object, and a nested call for the same clip takes the early return above.
    clip.set_avm1_object(context.gc(), gc::Gc<gc::Object>(object.gc()));
    a.this_value = Value(object);
    // Fields waiting for a variable of this clip may bind now.
    display_object::retry_unbound_text_fields(context);

    if (run_frame) clip.run_avm1_frame_step(context);
    // Every instantiator other than the movie's own timeline counts as script here.
    const bool by_script = by != Instantiator::Movie;
    const auto& handlers = clip.clip_event_handlers();
    if (by_script && handlers) {
        // Script expects a finished clip back from its call, so these bodies run now and not from
        // the queue. An error in one abandons the rest of the set-up: no initial properties are
        // copied and no constructor runs.
        for (const auto& h : *handlers) {
            if ((h.events & swf::ClipEventFlag::CONSTRUCT) == 0) continue;
            if (auto r = a.run_child_frame_for_action("[Construct]", self, h.action_data); !r) {
                avm1.handle_error(a, r.error());
                return;
            }
        }
    }
    if (init_object) {
        Object init(gc::static_gc_cast<ObjectData>(init_object));
        // The names are collected first, so script run by the copying cannot disturb the loop.
        // Passing false leaves out hidden properties.
        const std::vector<AvmString> keys = obj::get_keys(a, init, false);
        // Copied from the last name to the first: if get_keys gives a, b, c, then c is set first
        // and a last. Setters and watchers on the new object can observe this order.
        for (auto it = keys.rbegin(); it != keys.rend(); ++it) {
            // An ordinary read: a getter on the initial object runs, and its result is copied
            // rather than the getter itself. The write below is ordinary too, so either side may
            // run script and fail, which ends the set-up.
            auto v = obj::get(a, init, *it);
            if (!v) {
                avm1.handle_error(a, v.error());
                return;
            }
            if (auto r = obj::set(a, object, *it, *v); !r) {
                avm1.handle_error(a, r.error());
                return;
            }
        }
    }
    // Runs after the copying, so the constructor can already read the initial properties. The
    // script-made clip of a registered class is done here; what follows is for clips without a
    // class and those placed by a movie.
    if (ctor && by_script) {
        if (auto r = fn::construct_on_existing(a, *ctor, object); !r) avm1.handle_error(a, r.error());
        return;
    }
    std::vector<common::SwfSlice> construct_bodies;
    // Gives both arms of the conditional below the same kind of operand, so the loop walks the
    // clip's own list by reference without copying it, and a clip with no handlers walks nothing.
    static const std::vector<ClipEventHandler> no_handlers;
    for (const auto& h : handlers ? *handlers : no_handlers) {
        if ((h.events & swf::ClipEventFlag::INITIALIZE) != 0 && context.action_queue != nullptr)
            context.action_queue->queue_action(
                context.gc(), self, ActionTypes<PlayerActionTypes>::Initialize{h.action_data}, false);
        // Not an else: one handler may be registered for both events and then counts for both. The
        // gathered bodies are queued only for a clip placed by a movie, since a script-made one
        // ran them above.
        if ((h.events & swf::ClipEventFlag::CONSTRUCT) != 0) construct_bodies.push_back(h.action_data);
    }
    // The entry goes in even with no class and no bodies; run_construct then finds nothing to do.
    // With a class, it carries the constructor and the bodies together, which keeps the handlers
    // ahead of the constructor.
    if (!by_script && context.action_queue != nullptr) {
        std::optional<gc::Gc<gc::Object>> c;
        if (ctor) c = gc::Gc<gc::Object>(ctor->gc());
        context.action_queue->queue_action(
            context.gc(), self, ActionTypes<PlayerActionTypes>::Construct{c, std::move(construct_bodies)},
            false);
    }
}

// One instance serves all players. That works because it has no fields and takes everything from
// the context of each call, unlike ClipHooks, which holds a context and so belongs to one player.
Dispatch& dispatch() {
    static Dispatch d;
    return d;
}

// The display stage's full-screen notice reaches the Stage listeners.
class StageHooks final : public display_object::Avm1StageHooks {
public:
    void fire_fullscreen_event(UpdateContext& context) override { stage::fire_fullscreen_event(context); }
};

StageHooks& stage_hooks() {
    static StageHooks h;
    return h;
}

}  // namespace

// Null until attach_engines has first run for this root. The cast is unchecked and relies on
// `engine_root` holding nothing but the EngineRoot stored there.
Avm1* runtime_of(PlayerGcRoot& root) {
    if (!root.engine_root) return nullptr;
    return &gc::static_gc_cast<EngineRoot>(root.engine_root.get())->avm1;
}

// The button and stage hooks are set for the display code as a whole; the rest are slots of
// `hooks`. Slots are overwritten, except for the external callback, which keeps its earlier filler
// and passes on what is not AVM1's. An engine sharing that slot must therefore have filled it
// before this call.
void install(FrameHooks& hooks) {
    display_object::set_avm1_button_hooks(&button::hooks());
    display_object::set_avm1_stage_hooks(&stage_hooks());
    hooks.attach_engines = [](UpdateContext& context, PlayerGcRoot& root) {
        // Noted before the root is filled, since afterwards a new runtime could no longer be told
        // from an old one. The last step depends on it.
        const bool created = !root.engine_root;
        if (created) {
            auto engine = context.gc_context.alloc<EngineRoot>(context.gc_context, root.interner);
            root.engine_root.set(context.gc_context, gc::Gc<gc::Object>(engine));
        }
        Avm1* avm1 = runtime_of(root);
        context.avm1 = avm1;
        context.action_dispatch = &dispatch();
        ClipHooks& clip_hooks = gc::static_gc_cast<EngineRoot>(root.engine_root.get())->hooks;
        clip_hooks.context = &context;
        context.display_hooks = &clip_hooks;
        // These three slots are filled only when empty, so a context that arrives with its own
        // hooks keeps them. The runtime, the dispatch and the display hooks above are replaced
        // each time.
        if (context.avm1_clip_hooks == nullptr) context.avm1_clip_hooks = &clip_property_hooks();
        if (context.audio_hooks == nullptr) context.audio_hooks = &sound::hooks();
        if (context.loader_hooks == nullptr) context.loader_hooks = &loader_script_hooks();
        // A pointer, not a copy, so a change of the limit is seen on both sides at once.
        context.avm1_max_recursion = &avm1->max_recursion_depth;
        context.avm1_shared_objects = &gc::static_gc_cast<EngineRoot>(root.engine_root.get())->shared_objects;
        context.unbound_text_fields = &gc::static_gc_cast<EngineRoot>(root.engine_root.get())->text_fields;
        if (context.unbound_text_fields->hooks == nullptr)
            context.unbound_text_fields->hooks = &text_field_hooks();
        // The script time limit counts from the start of this update.
        context.avm1_run_start = context.update_start;
        // A new runtime gets the classes of the built-in globals movie before any
        // movie's code runs.
        if (created) run_globals_movie(context, *avm1);
    };
    hooks.run_avm1_phase = [](UpdateContext& context) {
        if (context.avm1 == nullptr) return;
        // Clips enter this list in avm1_post_instantiation.
        context.avm1->walk_exec_list(context.gc(), [&](display_object::MovieClip& clip) {
            // Only clips of AVM1 movies that are still in the tree take their step.
            if (clip.is_avm2()) return;
            // A root clip has no parent though it is in the tree, so it is tested first. Any other
            // clip without a parent has been taken out and must not advance.
            if (!clip.is_root() && !clip.parent()) return;
            clip.run_avm1_frame_step(context);
        });
    };
    hooks.flush_shared_objects = [](UpdateContext& context) { shared_object::flush_all(context); };
    hooks.fire_timer = [](UpdateContext& context, TimerCallback& callback, int32_t) {
        return globals::fire_timer(context, callback);
    };
    // The host's calls of callbacks AVM1 addCallback registered; the other
    // engine's go to the slot's earlier filler.
    hooks.call_external_callback = [previous = std::move(hooks.call_external_callback)](
                                       UpdateContext& context, const external::Callback& callback,
                                       std::span<const external::Value> args, external::Value& result) {
        if (callback.kind != external::Callback::Kind::Avm1)
            return previous ? previous(context, callback, args, result) : false;
        // Set before anything can fail, so that each early return below leaves the host with
        // undefined and not with an old value.
        result = external::Value::undefined();
        if (context.avm1 == nullptr) return true;
        ActivationId id;
        id.name = "[ExternalInterface callback]";
        Activation a = Activation::from_stub(context, std::move(id));
        std::vector<Value> converted;
        converted.reserve(args.size());
        for (const external::Value& arg : args) converted.push_back(external_interface::into_avm1(arg, a));
        Result<Value> r = external_interface::run_callback(a, callback, converted);
        // A script error stays with the runtime: the host gets true and undefined, the same as
        // from a callback that returns nothing.
        if (!r) {
            a.avm1().handle_error(a, r.error());
            return true;
        }
        // Turning the answer into a host value can fail as well, and is handled like an error of
        // the callback itself.
        Result<external::Value> answer = external_interface::from_avm1(a, *r);
        if (!answer) {
            a.avm1().handle_error(a, answer.error());
            return true;
        }
        result = std::move(*answer);
        return true;
    };
}

// Starts from empty slots, so there is no earlier filler and external callbacks of another kind
// are answered with false. To run beside another engine, use install on hooks that engine has
// already filled.
FrameHooks frame_hooks_with_avm1() {
    FrameHooks h;
    install(h);
    return h;
}

}  // namespace vindle::avm1
