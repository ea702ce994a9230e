// The AVM1 engine's side of movie loads (see loader_hooks.hpp).
#include "core/avm1/loader_hooks.hpp"

#include <string_view>
#include <vector>

#include "base/log.hpp"
#include "core/avm1/activation.hpp"
#include "core/avm1/clip_reference.hpp"
#include "core/avm1/function.hpp"
#include "core/avm1/global_env.hpp"
#include "core/avm1/object.hpp"
#include "core/avm1/runtime.hpp"
#include "core/context.hpp"
#include "core/display_object/movie_clip.hpp"

namespace vindle::avm1 {

namespace {

// A null handle becomes an empty Object. The cast does no check of its own, so callers must pass
// only handles that refer to an ObjectData. A BoxedValue must not come this way, which is why
// restoring variables uses a dynamic_cast instead.
Object loader_hooks_object_of(const gc::Gc<gc::Object>& o) {
    return o ? Object(gc::static_gc_cast<ObjectData>(o)) : Object();
}

// A value of the root's variables while the root movie is replaced: the core
// keeps them as GC objects, so every stored value travels boxed.
struct BoxedValue final : gc::Object {
    explicit BoxedValue(Value v) : value(v) {}
    // The box is the only holder of the saved value that the collector can reach through the
    // loader's list, so it must pass the trace on to whatever object or string the value refers
    // to.
    void trace(gc::Tracer& t) const override { value.trace(t); }
    Value value;
};

// Strings are allocated in the activation's GC heap, so an activation must exist before arguments
// are converted. An alternative that is not an object, a number or a string ends up as undefined.
Value to_value(Activation& a, const loader::Avm1Value& v) {
    if (const auto* o = std::get_if<gc::Gc<gc::Object>>(&v)) return Value(loader_hooks_object_of(*o));
    if (const auto* d = std::get_if<double>(&v)) return Value(*d);
    if (const auto* s = std::get_if<std::string>(&v)) return Value(AvmString::new_utf8(a.gc(), *s));
    return Value();
}

// Builds the activation that the hooks run script operations in. One version picks both the global
// environment and the activation's own rules, so the two agree: a clip of version 5 gets
// global_env(5) and runs as 5.
Activation loader_hooks_activation_for(UpdateContext& context, Avm1& avm1, std::string name,
                                       DisplayObject clip) {
    // Without a clip there is no movie to take a version from, and 7 is used.
    const uint8_t version = clip ? clip->base().swf_version() : 7;
    GlobalEnv& env = avm1.global_env(version);
    ActivationId id;
    id.name = std::move(name);
    return Activation(context, std::move(id), version, env.scope.get(), avm1.constant_pool.get(), clip,
                      Value(Object(env.global.get())));
}

// Holds no fields: each call gets its state from the context it is given, so one instance can
// serve them all. Hooks that need the engine test context.avm1 first and do nothing, or return an
// empty list, when it is null.
class Avm1LoaderHooks final : public loader::LoaderScriptHooks {
public:
    bool has_avm2() const override { return false; }

    void avm1_broadcast_message(UpdateContext& context, gc::Gc<gc::Object> broadcaster,
                                DisplayObject active_clip, std::vector<loader::Avm1Value> args) override {
        // The null test must come before halted(), which is called through the same pointer. Once
        // the engine has halted, the message is dropped without running a handler.
        if (context.avm1 == nullptr || !broadcaster || context.avm1->halted()) return;
        Avm1& avm1 = *context.avm1;
        Activation a = loader_hooks_activation_for(context, avm1, "broadcastMessage", active_clip);
        std::vector<Value> values;
        values.reserve(args.size());
        for (const loader::Avm1Value& v : args) values.push_back(to_value(a, v));
        // A handler's error is the engine's to report; the load goes on.
        auto r = fn::call_method(a, loader_hooks_object_of(broadcaster), a.str("broadcastMessage"), values,
                                 CallReason::Special);
        if (!r) avm1.handle_error(a, r.error());
    }

    void avm1_set_movie_clip_prototype(UpdateContext& context, gc::Gc<gc::Object> object,
                                       uint8_t swf_version) override {
        if (context.avm1 == nullptr || !object) return;
        Avm1& avm1 = *context.avm1;
        // The class is looked up in the environment of the version passed in, not in that of a
        // clip, and no activation is needed for it.
        GlobalEnv& env = avm1.global_env(swf_version);
        const auto& common = context.strings.common();
        auto cls = obj::get_data(Object(env.global.get()), AvmString(common.str_MovieClip), swf_version);
        // Scripts can replace or delete MovieClip and its prototype. If either is missing or not
        // an object, the target keeps the prototype link it already has.
        if (!cls || cls->kind() != ValueKind::Object) return;
        auto proto = obj::get_data(cls->as_object_raw(), AvmString(common.str_prototype), swf_version);
        if (!proto || proto->kind() != ValueKind::Object) return;
        // These attributes keep the link out of for..in listings and protect it from deletion.
        obj::define_value(context.gc(), loader_hooks_object_of(object), AvmString(common.str___proto__),
                          *proto, Attribute::DONT_ENUM | Attribute::DONT_DELETE);
    }

    void avm1_move_to_front_of_exec_list(UpdateContext& context, display_object::MovieClip& clip) override {
        if (context.avm1 == nullptr) return;
        context.avm1->move_to_front_of_exec_list(context.gc(), clip.handle().as<display_object::MovieClip>());
    }

    void avm1_clear_properties(UpdateContext& context, display_object::MovieClip& clip) override {
        if (context.avm1 == nullptr) return;
        Object object = loader_hooks_object_of(clip.avm1_object());
        if (!object) return;
        const common::SwfMovie movie = clip.movie();
        Activation a = loader_hooks_activation_for(context, *context.avm1, "[Unload]", clip.handle());
        // Only the activation's version changes here. The scope and globals stay those chosen from
        // the clip when the activation was built.
        if (movie) a.swf_version = movie->version();
        // Properties that refuse deletion stay.
        for (const AvmString& name : obj::get_keys(a, object, true)) (void)obj::remove(a, object, name);
    }

    void avm1_define_string_property(UpdateContext& context, gc::Gc<gc::Object> object, std::string_view name,
                                     std::string_view value) override {
        // The engine pointer is not tested because only the GC heap and the object are used. The
        // attributes are 0, so unlike the prototype link above, the property can be listed and
        // deleted.
        if (!object) return;
        gc::Mutation& mc = context.gc();
        obj::define_value(mc, loader_hooks_object_of(object), AvmString::new_utf8(mc, name),
                          Value(AvmString::new_utf8(mc, value)), 0);
    }

    // Run this before the root is replaced and hand the result to avm1_restore_root_variables
    // afterwards. Names keep the order in which get_keys gives them.
    loader::Avm1Variables avm1_save_root_variables(UpdateContext& context, DisplayObject root) override {
        loader::Avm1Variables out;
        if (context.avm1 == nullptr) return out;
        Object object = script_object_of(root);
        if (!object) return out;
        Activation a = loader_hooks_activation_for(context, *context.avm1, "unknown", root);
        for (const AvmString& name : obj::get_keys(a, object, true)) {
            auto v = obj::get_stored(a, object, name);
            // A variable that cannot be read is reported and left out of the list, so restoring
            // will not touch that name. The others are still saved.
            if (!v) {
                context.avm1->handle_error(a, v.error());
                continue;
            }
            gc::Gc<gc::Object> boxed;
            // Undefined is stored as a null box, while its name is still recorded. A variable x
            // holding 3 gives {x, box of 3}; one holding undefined gives {x, null}.
            if (!v->is_undefined()) boxed = gc::Gc<gc::Object>(context.gc().alloc<BoxedValue>(*v));
            out.emplace_back(name, boxed);
        }
        return out;
    }

    void avm1_restore_root_variables(UpdateContext& context, DisplayObject root,
                                     const loader::Avm1Variables& variables) override {
        if (context.avm1 == nullptr) return;
        Object object = script_object_of(root);
        if (!object) return;
        // The activation is built anew from the root as it is now, so its version may differ from
        // the one used when saving.
        Activation a = loader_hooks_activation_for(context, *context.avm1, "unknown", root);
        for (const auto& [name, boxed] : variables) {
            Value v;
            // The cast gives null for a null box, so v stays undefined and the name is set to
            // undefined, matching what was saved.
            if (const auto* b = dynamic_cast<const BoxedValue*>(boxed.get())) v = b->value;
            // A failed assignment is reported and the loop goes on, so one bad variable does not
            // cost the rest.
            if (auto r = obj::set(a, object, name, v); !r) context.avm1->handle_error(a, r.error());
        }
    }

    // ---- AS3: not this engine's; the loaders do not call these while
    // `has_avm2` is false.
    void avm2_dispatch_open(UpdateContext&, gc::Gc<gc::Object>) override {}
    void avm2_dispatch_progress(UpdateContext&, gc::Gc<gc::Object>, uint64_t, uint64_t) override {}
    void avm2_dispatch_http_status(UpdateContext&, gc::Gc<gc::Object>, uint16_t, bool) override {}
    void avm2_dispatch_io_error(UpdateContext&, gc::Gc<gc::Object>, std::string_view) override {}
    bool avm2_fire_init_and_complete_events(UpdateContext&, gc::Gc<gc::Object>) override { return false; }
    void avm2_set_http_status(UpdateContext&, gc::Gc<gc::Object>, uint16_t, bool) override {}
    void avm2_set_content_type(UpdateContext&, gc::Gc<gc::Object>, ContentType) override {}
    void avm2_set_errored(UpdateContext&, gc::Gc<gc::Object>) override {}
    void avm2_set_not_yet_loaded(UpdateContext&, gc::Gc<gc::Object>, common::SwfMovie, DisplayObject,
                                 bool) override {}
    void avm2_set_loaded(UpdateContext&, gc::Gc<gc::Object>, common::SwfMovie, DisplayObject) override {}
    void avm2_expose_content(UpdateContext&, gc::Gc<gc::Object>) override {}
    // The AS3 stubs that return an object or a clip give an empty handle, which a caller must test
    // before using.
    DisplayObject avm2_loader_display_object(UpdateContext&, gc::Gc<gc::Object>) override { return {}; }
    gc::Gc<gc::Object> avm2_stage_domain(UpdateContext&) override { return nullptr; }
    gc::Gc<gc::Object> avm2_application_domain_of(UpdateContext&, gc::Gc<gc::Object>) override {
        return nullptr;
    }
    gc::Gc<gc::Object> avm2_movie_domain(UpdateContext&, gc::Gc<gc::Object>) override { return nullptr; }
    DisplayObject avm2_construct_bitmap(UpdateContext&, uint32_t, uint32_t, bool,
                                        std::vector<uint32_t>) override {
        return {};
    }
    void avm2_set_avm1movie(UpdateContext&, display_object::MovieClip&) override {}
};

}  // namespace

// The instance is built on the first call and lives until the program ends. Callers share it by
// reference and must not delete it.
loader::LoaderScriptHooks& loader_script_hooks() {
    static Avm1LoaderHooks hooks;
    return hooks;
}

}  // namespace vindle::avm1
