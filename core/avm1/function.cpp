// Calling functions: host functions, script functions with their recursion limits,
// registers and preloads, method calls, `new` and `super(...)`.
#include "core/avm1/function.hpp"

#include <sys/resource.h>

#include <algorithm>
#include <array>
#include <cstddef>
#include <memory>
#include <new>

#include "base/expected.hpp"
#include "core/avm1/activation.hpp"
#include "core/avm1/clip_reference.hpp"
#include "core/avm1/runtime.hpp"

namespace vindle::avm1 {

// Each garbage-collected reference the function holds is reported here. A new field of that sort
// must be visited too, or the collector could free what it points to.
void Avm1Function::trace(gc::Tracer& t) const {
    t.visit(name.repr());
    for (const auto& p : params) t.visit(p.name.repr());
    t.visit(scope);
    t.visit(constant_pool);
    t.visit(defining_clip);
}

namespace fn {

gc::Gc<FunctionObject> as_function(Object o) {
    if (!o) return nullptr;
    const NativeObject& n = o->native;
    if (n.kind != NativeKind::Function || !n.state) return nullptr;
    return gc::static_gc_cast<FunctionObject>(n.state);
}

bool is_callable(Object o) {
    auto f = as_function(o);
    return f && f->call.has_value();
}

bool native_stack_exhausted(const Activation& a) {
    // The frame's address, as for the floor (runtime.cpp): a local's may lie on
    // the sanitizer's fake stack.
    auto here = reinterpret_cast<uintptr_t>(__builtin_frame_address(0));
    Avm1& avm1 = a.avm1();
    // The stack is taken to grow downwards, so an address below the limit means exhaustion; a
    // limit of 0 turns the test off. Only the trip that finds the counter at 0 logs, so a runaway
    // script does not flood the log.
    if (avm1.native_stack_limit == 0 || here >= avm1.native_stack_limit) return false;
    if (avm1.native_stack_trips++ == 0)
        Avm1::log().warn("AVM1: native stack exhausted at call depth {}", a.id.depth);
    return true;
}

// Native code gets `this` coerced to an object, and a failed coercion ends the call before the
// function runs. Script functions get the raw value, and only they use depth, reason, property_id
// and callee.
Result<Value> exec(Activation& a, const Executable& e, Value this_value, uint8_t depth,
                   std::span<const Value> args, CallReason reason, uint64_t property_id, Object callee) {
    switch (e.kind) {
        case Executable::Kind::Native:
        case Executable::Kind::IndexedNative: {
            auto t = VINDLE_TRY(this_value.coerce_to_object_or_bare(a));
            if (e.kind == Executable::Kind::Native) return e.native(a, t, args);
            return e.indexed(a, t, args, e.index);
        }
        case Executable::Kind::Action:
            return exec_action(a, e.action, this_value, depth, args, reason, property_id, callee);
    }
    return Value();
}

namespace {

Object clip_object(DisplayObject d) { return script_object_of(d); }

// The prototype arrays get, as the Array class makes them: read as a stored value
// from the version group's `_global.Array`.
// Both reads go through the runtime's caches: a call reads them every time.
[[gnu::always_inline]] inline uint64_t array_hash() {
    static const uint64_t hash = name_hash(wstr::WStr("Array"));
    return hash;
}
[[gnu::always_inline]] inline uint64_t prototype_hash() {
    static const uint64_t hash = name_hash(wstr::WStr("prototype"));
    return hash;
}

std::optional<Value> array_prototype(Activation& a) {
    const auto& c = a.strings().common();
    Avm1& vm = a.avm1();
    std::optional<Value> proto;
    if (auto array_ctor = obj::get_data(a.global_object(), PropertyName(c.str_Array, array_hash()),
                                        a.swf_version, vm.array_ctor_cache);
        array_ctor && array_ctor->kind() == ValueKind::Object)
        proto = obj::get_data(array_ctor->as_object_raw(), PropertyName(c.str_prototype, prototype_hash()),
                              a.swf_version, vm.array_proto_cache);
    return proto;
}

// The same read where both caches still answer: the stored value itself, so a
// call copies it from where it lives (a copy of a value just returned piece by
// piece would wait for the pieces). Null when a cache does not hold.
const Value* cached_array_prototype(Activation& a) {
    const auto& c = a.strings().common();
    Avm1& vm = a.avm1();
    // The constructor's entry must hold first, because the second lookup is made on the object it
    // yields. The result points into storage, so copy it before anything can change that object.
    const Value* ctor = cached_value(a.swf_version, a.global_object(),
                                     PropertyName(c.str_Array, array_hash()), vm.array_ctor_cache);
    if (ctor == nullptr || ctor->kind() != ValueKind::Object) return nullptr;
    return cached_value(a.swf_version, ctor->as_object_raw(), PropertyName(c.str_prototype, prototype_hash()),
                        vm.array_proto_cache);
}

// An array of the values.
Object make_arguments_array(Activation& a, std::span<const Value> values) {
    const auto& c = a.strings().common();
    Object arr = obj::new_impl(a.strings(), array_prototype(a), NativeObject::of(NativeKind::Array));
    for (size_t i = 0; i < values.size(); ++i)
        obj::define_value(a.gc(), arr, obj::index_name(a, static_cast<int32_t>(i)), values[i], 0);
    obj::define_value(a.gc(), arr, c.str_length, Value(static_cast<double>(values.size())),
                      Attribute::DONT_ENUM);
    return arr;
}

}  // namespace

Result<Value> exec_action(Activation& caller, gc::Gc<Avm1Function> f, Value this_value, uint8_t depth,
                          std::span<const Value> args, CallReason reason, uint64_t property_id,
                          Object callee) {
    Avm1& avm1 = caller.avm1();
    const uint16_t limit = avm1.max_recursion_depth;
    // 1. Recursion limits.
    if (reason == CallReason::Accessor) {
        size_t same = 0;
        // Counts the open accessor calls of this same property, stopping short of the root frame.
        // With 65 open, the 66th fails. A getter for another property is counted apart, though the
        // general limit below still covers it.
        for (const ActivationId* id = &caller.id; id != nullptr && id->parent != nullptr; id = id->parent)
            if (id->reason == CallReason::Accessor && id->property_id == property_id) ++same;
        if (same >= 65) return fail(Error::of(ErrorKind::PropertyRecursionLimit));
    }
    uint16_t function_count = caller.id.function_count;
    uint8_t special_count = caller.id.special_count;
    // Special calls leave function_count as it is; the others raise it before the test. With a
    // limit of 256, a caller at 255 cannot make an ordinary call (256 >= 256) but can still make a
    // special one.
    if (reason == CallReason::Special) {
        if (special_count >= 65) return fail(Error::of(ErrorKind::SpecialRecursionLimit));
        if (function_count >= limit) return fail(Error::function_recursion(limit));
        ++special_count;
    } else {
        ++function_count;
        if (function_count >= limit) return fail(Error::function_recursion(limit));
    }
    if (native_stack_exhausted(caller)) return fail(Error::function_recursion(limit));

    // 2. Base clip.
    DisplayObject base = caller.target_clip ? *caller.target_clip
                         : caller.base_clip ? caller.base_clip->avm1_root()
                                            : DisplayObject();
    // Later sources win: the clip taken from the caller gives way to a `this` that stands for a
    // display object, and that in turn to the clip the function was defined in.
    if (Object t = this_value.object_or_null()) {
        // A super object answers for its `this`: only that takes the walk.
        const NativeObject& n = t->native.kind == NativeKind::Super ? obj::native(t) : t->native;
        if (n.stands_for_display_object()) base = n.display;
    }
    // If the defining clip's reference no longer resolves, base keeps the value chosen above.
    if ((caller.swf_version >= 6 || reason == CallReason::Special) && f->defining_clip) {
        if (auto r = clip_ref::resolve_reference(caller, MovieClipReference(f->defining_clip.get())))
            base = r->display;
    }

    // 3. Version and scope.
    uint8_t version = f->swf_version;
    gc::Gc<Scope> parent_scope = f->scope.get();
    // For a caller below version 6 the function's own scope is dropped: names are looked up in the
    // base clip, then in the global scope. The version comes from the clip but is at least 5, so a
    // version 4 clip runs the body as 5 and a version 7 clip as 7.
    if (caller.swf_version < 6 && base) {
        version = std::max<uint8_t>(base->base().swf_version(), 5);
        Object base_obj = clip_object(base);
        if (!base_obj) base_obj = obj::new_without_proto(caller.gc());
        parent_scope = caller.gc().alloc<Scope>(caller.gc(), ScopeKind::Target, base_obj,
                                                caller.avm1().global_env(caller.swf_version).scope.get());
    }
    // 4. Local scope: made now when a parameter is a local, else when the frame
    // first needs it (Activation::PendingLocals).
    const bool lazy_locals = std::none_of(f->params.begin(), f->params.end(),
                                          [](const Avm1Function::Param& p) { return p.register_index == 0; });
    Object locals;
    gc::Gc<Scope> scope = parent_scope;
    // One parameter with register_index 0 is enough to need the locals object now, since step 8
    // writes to it. With no parameters at all, none_of is true and the frame stays lazy.
    if (!lazy_locals) {
        locals = obj::new_without_proto(caller.gc());
        scope = caller.gc().alloc<Scope>(caller.gc(), ScopeKind::Local, locals, parent_scope);
    }

    // 5. `this`.
    const uint16_t flags = f->flags;
    // With `this` preloaded or suppressed, the frame keeps the caller's `this`. PRELOAD_THIS alone
    // puts the call's own one into a register in step 7.
    Value frame_this =
        (flags & (FunctionFlag::PRELOAD_THIS | FunctionFlag::SUPPRESS_THIS)) ? caller.this_value : this_value;
    // The frame's id is filled in place: nameless (no text is made for a call).
    Activation frame(caller.context, ActivationId{}, version, scope, f->constant_pool.get(), base,
                     frame_this);
    ActivationId& id = frame.id;
    id.parent = &caller.id;
    id.depth = static_cast<uint16_t>(caller.id.depth + 1);
    id.function_count = function_count;
    id.special_count = special_count;
    id.reason = reason;
    id.property_id = property_id;
    frame.callee = callee;
    // 6. Registers: small frames keep them here.
    // (Only the slots the function has are made: clearing all sixteen cost more
    // than the rest of a small call's set-up.)
    constexpr size_t REGISTER_SLOTS = 16;
    alignas(Value) std::byte register_slots[REGISTER_SLOTS * sizeof(Value)];
    // A function with 20 registers gets a vector owned by the frame. One with 5 gets the first 5
    // slots of the raw buffer, which must be constructed before the span exposes them.
    if (f->register_count > REGISTER_SLOTS) {
        frame.own_registers.assign(f->register_count, Value());
        frame.local_registers = std::span<Value>(frame.own_registers);
    } else if (f->register_count > 0) {
        std::uninitialized_value_construct_n(reinterpret_cast<Value*>(register_slots), f->register_count);
        frame.local_registers =
            std::span<Value>(std::launder(reinterpret_cast<Value*>(register_slots)), f->register_count);
    }
    const auto& c = caller.strings().common();
    uint8_t next_reg = 1;
    // Preloads fill registers from 1 up in a fixed order: this, arguments, super, root, parent,
    // global. With only `this` and root preloaded, they land in 1 and 2, so the tests below must
    // keep their sequence.
    auto preload = [&](Value v) {
        if (next_reg < f->register_count) frame.local_registers[next_reg] = v;
        ++next_reg;
    };
    Activation::PendingLocals pending;
    // 7. Preloads.
    if (flags & FunctionFlag::PRELOAD_THIS)
        preload((flags & FunctionFlag::SUPPRESS_THIS) ? Value() : this_value);
    if (!(flags & FunctionFlag::SUPPRESS_ARGUMENTS) || (flags & FunctionFlag::PRELOAD_ARGUMENTS)) {
        const Value caller_callee = caller.callee ? Value(caller.callee) : Value::null();
        // The pending record keeps the span, not a copy, so args must stay alive until the body
        // has finished. The array prototype is read here, before the body can replace Array.
        if (lazy_locals && !(flags & FunctionFlag::PRELOAD_ARGUMENTS)) {
            pending.arguments = true;
            pending.args = args;
            pending.callee = callee;
            pending.caller = caller_callee;
            if (const Value* proto = cached_array_prototype(frame))
                pending.array_proto.emplace(*proto);
            else
                pending.array_proto = array_prototype(frame);
        } else {
            Object arr = make_arguments_array(frame, args);
            obj::define_value(caller.gc(), arr, c.str_callee, Value(callee), Attribute::DONT_ENUM);
            obj::define_value(caller.gc(), arr, c.str_caller, caller_callee, Attribute::DONT_ENUM);
            if (flags & FunctionFlag::PRELOAD_ARGUMENTS)
                preload(Value(arr));
            else
                obj::define_value(caller.gc(), locals, c.str_arguments, Value(arr), 0);
        }
    }
    if (!(flags & FunctionFlag::SUPPRESS_SUPER) && this_value.kind() == ValueKind::Object) {
        if (flags & FunctionFlag::PRELOAD_SUPER) {
            preload(Value(obj::new_super(caller.gc(), this_value.as_object_raw(), depth)));
        } else if (lazy_locals) {
            pending.super_this = this_value.as_object_raw();
            pending.super_depth = depth;
        } else {
            Object sup = obj::new_super(caller.gc(), this_value.as_object_raw(), depth);
            obj::define_value(caller.gc(), locals, c.str_super, Value(sup), 0);
        }
    } else if (flags & FunctionFlag::PRELOAD_SUPER) {
        // There is no `super` to give, yet its register is still used up, with undefined, so that
        // root, parent and global keep their places.
        preload(Value());
    }
    // The record is a local of this function, and the body runs inside this call, so the pointer
    // stays valid for as long as the body needs it.
    if (lazy_locals) frame.pending_locals = &pending;
    if (flags & FunctionFlag::PRELOAD_ROOT) {
        Object root = base ? clip_object(base->avm1_root()) : Object();
        preload(root ? Value(root) : Value());
    }
    if (flags & FunctionFlag::PRELOAD_PARENT) {
        Object parent = base && base->parent() ? clip_object(base->parent()) : Object();
        preload(parent ? Value(parent) : Value());
    }
    if (flags & FunctionFlag::PRELOAD_GLOBAL) preload(Value(frame.global_object()));
    // 8. Parameters.
    // (The list and the register count read once: the stores into the
    // registers could otherwise change them as far as the compiler knows.)
    const std::span<const Avm1Function::Param> params(f->params);
    const uint8_t register_count = f->register_count;
    // Parameters come after the preloads, so one that names a preloaded register overwrites it. A
    // missing argument becomes undefined: (a, b) called with (1) leaves b undefined. A register
    // index past the count is ignored.
    for (size_t i = 0; i < params.size(); ++i) {
        Value v = i < args.size() ? args[i] : Value();
        const auto& p = params[i];
        if (p.register_index == 0)
            obj::define_value(caller.gc(), locals, p.name, v, 0);
        else if (p.register_index < register_count)
            frame.local_registers[p.register_index] = v;
    }
    // 9. Body.
    auto r = VINDLE_TRY(frame.run_function_body(*f));
    return r.is_explicit ? r.value : Value();
}

// Shared by `new` and `super(...)`, so a parent class is constructed by the same rule: a native
// constructor comes before the call executable. A function with neither gives undefined, not an
// error.
Result<Value> exec_constructor(Activation& a, gc::Gc<FunctionObject> f, Value this_value, uint8_t depth,
                               std::span<const Value> args, Object callee) {
    if (f->constructor) {
        auto t = VINDLE_TRY(this_value.coerce_to_object_or_bare(a));
        return f->constructor(a, t, args);
    }
    if (!f->call) return Value();
    if (f->call->kind == Executable::Kind::Action)
        return exec_action(a, f->call->action, this_value, depth, args, CallReason::Construct, 0, callee);
    return exec(a, *f->call, this_value, depth, args, CallReason::Construct, 0, callee);
}

namespace {
Object prepare_instance(Activation& a, Object callee) {
    const auto& c = a.strings().common();
    auto proto = obj::get_data(callee, c.str_prototype, a.swf_version);
    return obj::new_impl(a.strings(), proto, NativeObject::none());
}
// super_call reads `__constructor__` to find the parent constructor once this instance serves as
// another class's prototype. Up to version 6 the instance also gets its own `constructor`.
void mark_constructed(Activation& a, Object instance, Object callee) {
    const auto& c = a.strings().common();
    obj::define_value(a.gc(), instance, c.str___constructor__, Value(callee), Attribute::DONT_ENUM);
    if (a.swf_version <= 6)
        obj::define_value(a.gc(), instance, c.str_constructor, Value(callee), Attribute::DONT_ENUM);
}
}  // namespace

// The instance is marked before the constructor runs, so the body already sees those properties. A
// native constructor's result is returned as it is; otherwise the instance is returned and the
// body's own return value is dropped.
Result<Value> construct(Activation& a, Object callee, std::span<const Value> args) {
    auto f = as_function(callee);
    if (!f) return Value();
    Object instance = prepare_instance(a, callee);
    mark_constructed(a, instance, callee);
    auto r = VINDLE_TRY(exec_constructor(a, f, Value(instance), 1, args, callee));
    if (f->constructor) return r;
    return Value(instance);
}

// The object keeps the prototype it has; it is only marked and passed to the constructor, without
// arguments. The constructor's result is dropped, its error is not.
Result<void> construct_on_existing(Activation& a, Object callee, Object existing) {
    auto f = as_function(callee);
    if (!f) return {};
    mark_constructed(a, existing, callee);
    VINDLE_TRY_VOID(exec_constructor(a, f, Value(existing), 1, {}, callee));
    return {};
}

Result<Value> call(Activation& a, Object o, Value this_value, std::span<const Value> args) {
    if (auto f = as_function(o); f && f->call)
        return exec(a, *f->call, this_value, 0, args, CallReason::Call, 0, o);
    if (obj::is_super(o)) return super_call(a, o, args);
    return Value();
}

Result<Value> call_method(Activation& a, Object o, AvmString name, std::span<const Value> args,
                          CallReason reason) {
    const NativeObject& n = obj::native(o);
    if (n.stands_for_display_object() && n.display && n.display->base().has(DisplayObjectFlags::AVM1_REMOVED))
        return Value();
    const bool sup = obj::is_super(o);
    Value start = sup ? obj::super_proto(a, o) : Value(o);
    // On a super object the search starts higher up the chain, but the method still runs with the
    // original `this`.
    Object this_obj = sup ? obj::super_this(o) : o;
    auto found = VINDLE_TRY(
        obj::search_prototype(a, start, PropertyName(name), this_obj, reason != CallReason::Special));
    if (!found || (found)->first.kind() != ValueKind::Object) return Value();
    Object method = (found)->first.as_object_raw();
    size_t depth = (found)->second;
    // The depth records where the method was found, counted from `this`, for a later `super`.
    // Through a super object of depth 1, a method found at 0 gets 0 + 1 + 1 = 2. An object's own
    // method, found at 0, is raised to 1, and 300 is capped at 255 to fit the byte.
    if (sup) depth += static_cast<size_t>(gc::static_gc_cast<SuperData>(o->native.state)->depth) + 1;
    depth = std::max<size_t>(depth, 1);
    if (auto f = as_function(method); f && f->call)
        return exec(a, *f->call, Value(this_obj), static_cast<uint8_t>(std::min<size_t>(depth, 255)), args,
                    reason, 0, method);
    if (obj::is_super(method)) return super_call(a, method, args);
    return Value();
}

// Climbs depth prototypes from `this` and takes the parent constructor from `__constructor__`
// there; a chain that ends early gives undefined. With C.prototype = new B() and B.prototype = new
// A(), `new C` has depth 1, so one step reaches C.prototype, marked with B. B then runs with depth
// 2, and its super reaches B.prototype, marked with A. Without the + 1, B would find itself again
// until a recursion limit.
Result<Value> super_call(Activation& a, Object super_obj, std::span<const Value> args) {
    auto d = gc::static_gc_cast<SuperData>(super_obj->native.state);
    const auto& c = a.strings().common();
    Value cur = Value(d->this_obj);
    for (size_t i = 0; i < d->depth; ++i) {
        Object o = cur.object_or_null();
        if (!o) return Value();
        auto p = obj::get_data(o, c.str___proto__, a.swf_version);
        cur = p ? *p : Value();
    }
    Object target = cur.object_or_null();
    if (!target) return Value();
    auto ctor = VINDLE_TRY(obj::get_opt(a, target, c.str___constructor__, false));
    Object ctor_obj = ctor.value_or(Value()).object_or_null();
    auto f = as_function(ctor_obj);
    if (!f) return Value();
    return exec_constructor(a, f, Value(d->this_obj), static_cast<uint8_t>(d->depth + 1), args, ctor_obj);
}

// The search starts at the object's prototype, not at the object. The interfaces of each prototype
// are searched too, so an object is also an instance of an interface that a parent class
// implements.
bool is_instance_of(Activation& a, Object o, Object prototype) {
    const auto& c = a.strings().common();
    Value cur = obj::is_super(o) ? obj::super_proto(a, o)
                                 : obj::get_data(o, c.str___proto__, a.swf_version).value_or(Value());
    size_t visited = 0;
    while (cur.kind() == ValueKind::Object && visited++ < MAX_PROTOTYPE_WALK) {
        Object p = cur.as_object_raw();
        std::vector<Object> work{p};
        size_t steps = 0;
        // Scripts can make such links circular, so both loops are bounded. Running out of steps
        // here only ends the search at this prototype; the outer walk goes on to the next.
        while (!work.empty() && steps++ < 4096) {
            Object x = work.back();
            work.pop_back();
            if (x == prototype) return true;
            if (const auto* list = x->interfaces())
                for (Object i : *list) work.push_back(i);
        }
        cur = obj::get_data(p, c.str___proto__, a.swf_version).value_or(Value());
    }
    return false;
}

// Unlike is_instance_of, this ignores interfaces, and it steps past a super object met along the
// chain through super_proto.
bool is_prototype_of(Activation& a, Object o, Object other) {
    const auto& c = a.strings().common();
    Value cur = obj::is_super(other) ? obj::super_proto(a, other)
                                     : obj::get_data(other, c.str___proto__, a.swf_version).value_or(Value());
    for (size_t i = 0; i < MAX_PROTOTYPE_WALK && cur.kind() == ValueKind::Object; ++i) {
        Object p = cur.as_object_raw();
        if (p == o) return true;
        cur = obj::is_super(p) ? obj::super_proto(a, p)
                               : obj::get_data(p, c.str___proto__, a.swf_version).value_or(Value());
    }
    return false;
}

// Function and prototype are linked both ways, and the links are hidden from enumeration. With a
// null prototype neither link is made.
Object build(common::StringContext& s, gc::Gc<FunctionObject> payload, std::optional<Value> fn_proto,
             Object prototype) {
    NativeObject n = NativeObject::of(NativeKind::Function);
    n.state = payload;
    Object f = obj::new_impl(s, fn_proto, std::move(n));
    if (prototype) {
        obj::define_value(s.gc(), prototype, s.common().str_constructor, Value(f), Attribute::DONT_ENUM);
        obj::define_value(s.gc(), f, s.common().str_prototype, Value(prototype),
                          Attribute::DONT_ENUM | Attribute::DONT_DELETE);
    }
    return f;
}

// The object is made without a prototype so that def_pp can write `__proto__` at its place in the
// sequence. Both branches define the same four properties; only their order differs. A prototype
// object is required, since def_pc writes to it.
Object build_class_object(common::StringContext& s, gc::Gc<FunctionObject> payload, Value fn_proto,
                          Object prototype, Value constructor, bool order) {
    NativeObject n = NativeObject::of(NativeKind::Function);
    n.state = payload;
    Object f = obj::new_impl(s, std::nullopt, std::move(n));
    const uint16_t attrs = Attribute::DONT_ENUM | Attribute::DONT_DELETE;
    const auto& c = s.common();
    auto def_proto = [&] { obj::define_value(s.gc(), f, c.str_prototype, Value(prototype), attrs); };
    auto def_ctor = [&] { obj::define_value(s.gc(), f, c.str_constructor, constructor, attrs); };
    auto def_pp = [&] { obj::define_value(s.gc(), f, c.str___proto__, fn_proto, attrs); };
    auto def_pc = [&] { obj::define_value(s.gc(), prototype, c.str_constructor, Value(f), attrs); };
    if (order) {
        def_ctor();
        def_pp();
        def_pc();
        def_proto();
    } else {
        def_proto();
        def_ctor();
        def_pp();
        def_pc();
    }
    return f;
}

Object make_native(common::StringContext& s, NativeFunction f, std::optional<Value> fn_proto,
                   Object prototype) {
    auto payload = s.gc().alloc<FunctionObject>(Executable::of_native(f), nullptr);
    return build(s, payload, fn_proto, prototype);
}

}  // namespace fn

}  // namespace vindle::avm1
