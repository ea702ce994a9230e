/*
 * Sets up frames of AVM1 code and answers the name lookups made in them by walking the scope chain
 * from the innermost link outwards. A function frame may start with its locals only noted in
 * `pending_locals`; code that reads or extends the chain must settle them first, because settling
 * puts a new Local link in front of `scope`. Lookups settle only for names that could be
 * `arguments` or `super`, while definitions settle every time. Registers come from the frame's own
 * slots or, by a version rule, from the four shared through the runtime. Results carry the object
 * a name was found on, which then becomes `this` for a call.
 */
#include "core/avm1/activation.hpp"

#include "base/expected.hpp"
#include "core/avm1/clip_reference.hpp"
#include "core/avm1/runtime.hpp"
#include "core/display_object/stage.hpp"
#include "wstr/ops.hpp"

namespace vindle::avm1 {

// Recurses outwards to the first Target link, replaces it, and rebuilds the links inside it on the
// way back. For With -> Local -> Target -> Global, three links are new and Global is shared. Links
// are never changed in place, so functions that captured the old chain keep their clip.
gc::Gc<Scope> Scope::new_target_scope(gc::Mutation& mc, gc::Gc<Scope> scope, avm1::Object clip_object) {
    if (!scope) return nullptr;
    if (scope->kind == ScopeKind::Target)
        return mc.alloc<Scope>(mc, ScopeKind::Target, clip_object, scope->parent.get());
    gc::Gc<Scope> parent = new_target_scope(mc, scope->parent.get(), clip_object);
    // An unchanged parent means no Target link lies further out, so the link is returned as it is
    // and a chain without one costs no allocation.
    if (parent == scope->parent.get()) return scope;
    return mc.alloc<Scope>(mc, scope->kind, scope->object(), parent);
}

Activation Activation::from_nothing(UpdateContext& context, ActivationId id, uint8_t swf_version) {
    Avm1& avm1 = *context.avm1;
    GlobalEnv& env = avm1.global_env(swf_version);
    return Activation(context, std::move(id), swf_version, env.scope.get(), avm1.constant_pool.get(),
                      DisplayObject(), Value(Object(env.global.get())));
}

Activation Activation::from_stub(UpdateContext& context, ActivationId id) {
    DisplayObject root = context.stage ? context.stage->root_clip() : DisplayObject();
    if (!root) {
        Avm1::log().warn(
            "AVM1: no clip at depth 0 for an activation started outside scripts; using a bare object");
        const uint8_t version = 7;
        Avm1& avm1 = *context.avm1;
        return Activation(context, std::move(id), version, avm1.global_env(version).scope.get(),
                          avm1.constant_pool.get(), DisplayObject(),
                          Value(obj::new_without_proto(context.gc_context)));
    }
    // The root clip's version picks the global environment too, so the scope, the global object
    // and the case rules of the frame agree with each other.
    uint8_t version = root->base().swf_version();
    Avm1& avm1 = *context.avm1;
    GlobalEnv& env = avm1.global_env(version);
    return Activation(context, std::move(id), version, env.scope.get(), avm1.constant_pool.get(), root,
                      Value(Object(env.global.get())));
}

AvmString Activation::str(std::string_view utf8) const { return AvmString::new_utf8(gc(), utf8); }

Object Activation::global_object() const { return Object(avm1().global_env(swf_version).global.get()); }
gc::Gc<Scope> Activation::global_scope() const { return avm1().global_env(swf_version).scope.get(); }

DisplayObject Activation::target_clip_or_root() const {
    // Two tests are needed: the optional may be empty, or it may hold a null clip. Both fall back
    // to the root of the base clip, and without a base clip the result is null.
    if (target_clip && *target_clip) return *target_clip;
    return base_clip ? base_clip->avm1_root() : DisplayObject();
}

// The frame's own slots win. Past them, registers 0 to 3 reach the runtime's only if the frame has
// no slots or the player version is at least 11. With two local slots, register 3 reads as
// undefined at player version 10 and as the runtime's register 3 at version 11.
Value Activation::read_register(uint8_t r) const {
    if (r < local_registers.size()) return local_registers[r];
    if (r <= 3 && (local_registers.empty() || context.player_version >= 11)) return avm1().registers[r];
    return Value();
}

// Uses the same conditions as `read_register`, and the two must stay in step. A store to a
// register that neither set covers is dropped silently.
void Activation::store_register(uint8_t r, Value v) {
    if (r < local_registers.size()) {
        local_registers[r] = v;
        return;
    }
    if (r <= 3 && (local_registers.empty() || context.player_version >= 11)) {
        v.barrier(gc());
        avm1().registers[r] = v;
    }
}

void Activation::stack_push(Value v) {
    // Only objects whose native part is a MovieClip are turned into references. If no reference
    // can be made, the object itself is pushed.
    if (Object o = v.object_or_null(); o && o->native.kind == NativeKind::MovieClip) {
        if (auto r = clip_ref::try_from_stage_object(*this, swf_version, o)) v = Value(*r);
    }
    avm1().push(gc(), v);
}

Value Activation::stack_pop() { return avm1().pop(); }

// The child's id points at the parent's id and its registers are a view of the parent's, so the
// parent must outlive the child. `new_scope` is already built when this body runs: a chain that
// should include the parent's locals has to be made after they are settled.
Activation::Activation(Activation& parent, std::string name, gc::Gc<Scope> new_scope)
    : Activation(parent.context, parent.id.child(std::move(name)), parent.swf_version, new_scope,
                 parent.constant_pool, parent.base_clip, parent.this_value) {
    parent.settle_locals();
    // The delegated constructor set the target to the base clip; this restores a target the parent
    // may have changed since.
    target_clip = parent.target_clip;
    callee = parent.callee;
    // Copies the span, not the slots, so a register written in a with or catch body is seen by the
    // enclosing function.
    local_registers = parent.local_registers;
    stop_on_unload = parent.stop_on_unload;
}

Activation Activation::with_new_scope(std::string name, gc::Gc<Scope> new_scope) {
    return Activation(*this, std::move(name), new_scope);
}

namespace {
// From version 7 on only the exact spelling counts, and version 6 ignores case. Below 6 the exact
// spelling is needed directly inside a function's locals, and case is ignored elsewhere: at
// version 5, "THIS" matches in clip code but not in a function body.
bool is_this_word(const Activation& a, AvmString name) {
    wstr::WStr n = name.as_wstr();
    static const wstr::WStr THIS("this");
    if (n.len() != THIS.len()) return false;  // in any case rule
    if (a.swf_version >= 7) return n == THIS;
    if (a.swf_version == 6) return wstr::str_eq_ignore_case(n, THIS);
    // Pending locals count as the Local link they would become, so the answer is the same before
    // and after they are made.
    if (a.pending_locals || (a.scope && a.scope->kind == ScopeKind::Local)) return n == THIS;
    return wstr::str_eq_ignore_case(n, THIS);
}

// The object a scope link searches: a removed clip's object is replaced by the
// current target's.
Object searched_object(Activation& a, const Scope& link) {
    Object o = link.object();
    const NativeObject& n = o->native;
    if (n.stands_for_display_object() && n.display && n.display->base().has(DisplayObjectFlags::AVM1_REMOVED))
        return script_object_of(a.target_clip_or_root());
    return o;
}
}  // namespace

// Compares by the frame's case rule, so where case is ignored a lookup of "ARGUMENTS" makes the
// locals too.
void Activation::settle_locals_named(AvmString name) {
    const auto& c = strings().common();
    // Most names differ in length from both: no compare is called for them.
    const size_t len = name.as_wstr().len();
    if ((len == c.str_arguments.as_wstr().len() && names_equal(name, c.str_arguments, case_sensitive())) ||
        (len == c.str_super.as_wstr().len() && names_equal(name, c.str_super, case_sensitive())))
        settle_locals();
}

void Activation::settle_locals() {
    PendingLocals* p = pending_locals;
    if (!p) return;
    // Cleared before the work starts, so the locals are made once and any later call returns at
    // once.
    pending_locals = nullptr;
    const auto& c = strings().common();
    Object locals = obj::new_without_proto(gc());
    scope = gc().alloc<Scope>(gc(), ScopeKind::Local, locals, scope);
    if (p->arguments) {
        Object arr = obj::new_impl(strings(), p->array_proto, NativeObject::of(NativeKind::Array));
        for (size_t i = 0; i < p->args.size(); ++i)
            obj::define_value(gc(), arr, obj::index_name(*this, static_cast<int32_t>(i)), p->args[i], 0);
        // `length`, `callee` and `caller` are hidden from enumeration, while the elements above
        // are not, so listing the keys of `arguments` gives just the indices.
        obj::define_value(gc(), arr, c.str_length, Value(static_cast<double>(p->args.size())),
                          Attribute::DONT_ENUM);
        obj::define_value(gc(), arr, c.str_callee, Value(p->callee), Attribute::DONT_ENUM);
        obj::define_value(gc(), arr, c.str_caller, p->caller, Attribute::DONT_ENUM);
        obj::define_value(gc(), locals, c.str_arguments, Value(arr), 0);
    }
    if (p->super_this)
        obj::define_value(gc(), locals, c.str_super,
                          Value(obj::new_super(gc(), p->super_this, p->super_depth)), 0);
}

Result<CallableValue> Activation::resolve(AvmString name) {
    return resolve(name, avm1().name_site(gc(), name));
}

Result<CallableValue> Activation::resolve(AvmString name, NameSite& given) {
    if (pending_locals) {
        // Only "arguments" and "super" make them: other lengths need no compare.
        const auto& c = strings().common();
        const size_t len = name.as_wstr().len();
        if (len == c.str_arguments.as_wstr().len() || len == c.str_super.as_wstr().len())
            settle_locals_named(name);
    }
    if (swf_version >= 5 && is_this_word(*this, name)) return resolve_this();
    // Making the locals may have given the site to another name.
    NameSite& site = given.name.get() == name.repr() ? given : avm1().name_site(gc(), name);
    const PropertyName n(name, site.hash);
    for (gc::Gc<Scope> link = scope; link; link = link->parent.get()) {
        Object o = searched_object(*this, *link);
        if (!o) continue;
        // The name's cache answers for the object it last found the name on
        // while that object (and the prototypes passed) stay as they were.
        if (const Value* v = cached_value(swf_version, o, n, site.cache)) return CallableValue{o, *v};
        // Plain objects answer without the general search (the locals, `with`
        // objects, the global object); clips and the rest take it.
        const obj::PlainAnswer plain = obj::find_plain_value(*this, o, n);
        if (plain.kind == obj::PlainAnswer::Kind::Found) {
            // Copied out first, so the answer does not rest on a pointer into the object staying
            // valid across the read below.
            const Value v = *plain.value;
            (void)obj::get(*this, o, n, site.cache);  // a plain read: fills the cache, calls nothing
            return CallableValue{o, v};
        }
        if (plain.kind == obj::PlainAnswer::Kind::Unknown) {
            auto r = VINDLE_TRY(obj::search_prototype(*this, Value(o), n, o, false));
            if (r) return CallableValue{o, (r)->first};
        }
        // Runs per link, before the next one out is tried: an object that answers for missing
        // names hides a variable of that name further out.
        if (resolve_named()) {
            auto h = obj::resolve_missing(*this, o, name);
            if (!h) return fail(h.error());
            if (*h) return CallableValue{o, **h};
        }
    }
    // Path names (_root, _parent, _global, _levelN) are resolved by the
    // target-path part of the engine.
    return CallableValue{Object(), Value()};
}

// Only the unbroken run of With links at the inner end is searched for a property called `this`;
// the first link of another kind ends the search and the frame's own `this_value` is the answer.
Result<CallableValue> Activation::resolve_this() {
    if (pending_locals) return CallableValue{Object(), this_value};  // the locals link comes first
    AvmString this_name = strings().intern_static("this");
    for (gc::Gc<Scope> link = scope; link && link->kind == ScopeKind::With; link = link->parent.get()) {
        Object o = link->object();
        if (obj::has_property(*this, o, this_name)) {
            auto v = VINDLE_TRY(obj::get(*this, o, this_name));
            return CallableValue{o, v};
        }
        if (resolve_named()) {
            auto h = obj::resolve_missing(*this, o, this_name);
            if (!h) return fail(h.error());
            if (*h) return CallableValue{o, **h};
        }
        if (!link->parent) break;
    }
    return CallableValue{Object(), this_value};
}

namespace {

// Whether the chain from `link` reaches a function's locals before a clip's scope.
bool locals_come_first(gc::Gc<Scope> link) {
    for (; link && link->kind != ScopeKind::Target; link = link->parent.get())
        if (link->kind == ScopeKind::Local) return true;
    return false;
}

// A slash does not count: "a/b" is a plain name here, while "a.b" and "a:b" are paths.
bool names_a_path(AvmString name) {
    wstr::WStr s = name.as_wstr();
    for (size_t i = 0; i < s.len(); ++i)
        if (s.unit(i) == '.' || s.unit(i) == ':') return true;
    return false;
}

}  // namespace

Result<void> Activation::define_local(AvmString name, Value v) {
    // Must come before the test below. With the locals still pending, a function's chain would
    // look like clip code, and "a.b" would be assigned as a path and not kept as a local of that
    // name.
    settle_locals();
    if (!locals_come_first(scope) && names_a_path(name)) return set_variable(name, v);
    return scope_define_local(name, v);
}

Result<void> Activation::declare_local(AvmString name) {
    settle_locals();
    if (locals_come_first(scope) || !names_a_path(name)) {
        // Looks at the innermost link alone, so a variable of the same name further out does not
        // stop the declaration.
        if (obj::has_property(*this, scope->object(), name)) return {};
        return scope_define_local(name, Value());
    }
    auto existing = get_variable(name);
    if (!existing) return fail(existing.error());
    if (!existing->value.is_undefined()) return {};
    return set_variable(name, Value());
}

Result<void> Activation::scope_define_local(AvmString name, Value v) {
    settle_locals();
    gc::Gc<Scope> link = scope;
    // For a definition of x inside a with block on `o`: if `o` has its own x, that one is written;
    // otherwise the search moves out, usually to the function's locals. Inherited properties do
    // not count, and the last link is taken whatever its kind.
    while (link->kind == ScopeKind::With && link->parent) {
        if (obj::has_own_property(link->object(), swf_version, name)) break;
        link = link->parent.get();
    }
    return obj::set(*this, link->object(), name, v);
}

bool Activation::delete_in_scope(AvmString name) {
    settle_locals_for(name);
    for (gc::Gc<Scope> link = scope; link; link = link->parent.get()) {
        Object o = link->object();
        // The first link that has the name decides. If its property cannot be removed, the result
        // is false and links further out are not tried.
        if (obj::has_property(*this, o, name)) return obj::remove(*this, o, name);
    }
    return false;
}

// The object the name was found on takes precedence over `default_this`. Calling something that is
// no function gives undefined and not an error, and `super` takes its own route, which uses
// neither object.
Result<Value> CallableValue::call_with_default_this(Activation& a, Object default_this,
                                                    std::span<const Value> args) const {
    Object callee_obj = value.object_or_null();
    if (!callee_obj) return Value();
    Object this_obj = with_this ? with_this : default_this;
    if (auto f = fn::as_function(callee_obj); f && f->call)
        return fn::exec(a, *f->call, Value(this_obj), 0, args, CallReason::Call, 0, callee_obj);
    if (obj::is_super(callee_obj)) return fn::super_call(a, callee_obj, args);
    return Value();
}

}  // namespace vindle::avm1
