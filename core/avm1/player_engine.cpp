// The AVM1 engine's side of the player: its state in the arena, the context
// wiring of every update, and the dispatch of queued actions.
#include "core/avm1/player_engine.hpp"

#include "core/action_queue.hpp"
#include "core/avm1/activation.hpp"
#include "core/avm1/clip_reference.hpp"
#include "core/avm1/function.hpp"
#include "core/avm1/runtime.hpp"
#include "core/avm1/global_env.hpp"
#include "core/avm1/object.hpp"
#include "core/display_object/movie_clip.hpp"
#include "core/display_object/stage.hpp"

namespace vindle::avm1 {

namespace {

Object object_of(const gc::Gc<gc::Object>& o) { return o ? Object(gc::static_gc_cast<ObjectData>(o)) : Object(); }

// Runs each kind of queued entry through the runtime's entry points.
class Dispatch final : public PlayerActionDispatch {
public:
    void run_initialize(UpdateContext& context, DisplayObject clip, Types::Initialize& action,
                        bool stop_on_unload) override {
        context.avm1->run_stack_frame_for_action(context, clip, "[MovieClip initialize]", action.body, stop_on_unload);
    }
    void run_construct(UpdateContext& context, DisplayObject clip, Types::Construct& action,
                       bool stop_on_unload) override {
        for (const auto& body : action.bodies)
            context.avm1->run_stack_frame_for_action(context, clip, "[Construct]", body, stop_on_unload);
        if (!action.constructor || !*action.constructor) return;
        Object target = script_object_of(clip);
        if (!target) return;
        Avm1& avm1 = *context.avm1;
        const uint8_t version = clip ? clip->base().swf_version() : 7;
        ActivationId id;
        id.name = "[Construct]";
        Activation a(context, std::move(id), version, avm1.global_env(version).scope.get(), avm1.constant_pool.get(),
                     clip, Value(target));
        if (auto r = fn::construct_on_existing(a, object_of(*action.constructor), target); !r)
            avm1.handle_error(a, r.error());
    }
    void run_normal(UpdateContext& context, DisplayObject clip, Types::Normal& action, bool stop_on_unload) override {
        context.avm1->run_stack_frame_for_action(context, clip, action.name, action.body, stop_on_unload);
    }
    void run_method(UpdateContext& context, DisplayObject clip, Types::Method& action) override {
        std::vector<Value> args;
        for (const auto& v : action.args) args.push_back(Value(object_of(v)));
        context.avm1->run_stack_frame_for_method(context, clip, object_of(action.object), action.name, args);
    }
    void run_notify_listeners(UpdateContext& context, DisplayObject clip, Types::NotifyListeners& action) override {
        std::vector<Value> args;
        for (const auto& v : action.args) args.push_back(Value(object_of(v)));
        const std::string broadcaster = action.broadcaster.to_utf8();
        const std::string method = action.method.to_utf8();
        context.avm1->notify_system_listeners(context, clip, broadcaster, method, args);
    }
};

// The engine's state in the player's arena.
struct EngineRoot final : gc::Object {
    EngineRoot(gc::Mutation& mc, common::AvmStringInterner& interner) : avm1(mc, interner) {}
    void trace(gc::Tracer& t) const override { avm1.trace(t); }
    Avm1 avm1;
};

// Gives every movie clip of an AVM1 movie below `d` its script object (a
// MovieClip object whose prototype is the version's MovieClip.prototype).
void attach_script_objects(UpdateContext& context, DisplayObject d, size_t depth = 0) {
    if (!d || depth > MAX_DISPLAY_DEPTH) return;
    if (auto mc = d.as<display_object::MovieClip>()) {
        if (mc->is_avm2()) return;
        if (!mc->avm1_object()) {
            Avm1& avm1 = *context.avm1;
            const uint8_t version = d->base().swf_version();
            Object global(avm1.global_env(version).global.get());
            std::optional<Value> proto;
            if (auto ctor = obj::get_data(global, AvmString(context.strings.common().str_MovieClip), version);
                ctor && ctor->kind() == ValueKind::Object)
                proto = obj::get_data(ctor->as_object_raw(), context.strings.common().str_prototype, version);
            NativeObject n = NativeObject::of(NativeKind::MovieClip);
            n.display = d;
            Object o = obj::new_impl(context.strings, proto, n);
            mc->set_avm1_object(context.gc(), gc::Gc<gc::Object>(o.gc()));
        }
    }
    if (const ChildContainer* c = d->raw_container())
        for (const DisplayObject& child : c->children()) attach_script_objects(context, child, depth + 1);
}

Dispatch& dispatch() {
    static Dispatch d;
    return d;
}

}  // namespace

Avm1* runtime_of(PlayerGcRoot& root) {
    if (!root.engine_root) return nullptr;
    return &gc::static_gc_cast<EngineRoot>(root.engine_root.get())->avm1;
}

void install(FrameHooks& hooks) {
    hooks.attach_engines = [](UpdateContext& context, PlayerGcRoot& root) {
        if (!root.engine_root) {
            auto engine = context.gc_context.alloc<EngineRoot>(context.gc_context, root.interner);
            root.engine_root.set(context.gc_context, gc::Gc<gc::Object>(engine));
        }
        Avm1* avm1 = runtime_of(root);
        context.avm1 = avm1;
        context.action_dispatch = &dispatch();
        context.avm1_max_recursion = &avm1->max_recursion_depth;
        // The script time limit counts from the start of this update.
        context.avm1_run_start = context.update_start;
    };
    hooks.run_actions = [](UpdateContext& context) {
        if (context.action_queue == nullptr || context.action_dispatch == nullptr) return;
        if (context.stage != nullptr)
            if (DisplayObject root = context.stage->root_clip()) attach_script_objects(context, root);
        vindle::run_actions(context, *context.action_queue, *context.action_dispatch);
    };
}

FrameHooks frame_hooks_with_avm1() {
    FrameHooks h;
    install(h);
    return h;
}

}  // namespace vindle::avm1
