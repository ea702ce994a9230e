#include "core/avm2/exec.hpp"

#include <algorithm>
#include <optional>
#include <string>
#include <utility>

#include "core/avm2/avm2.hpp"
#include "core/avm2/domain.hpp"
#include "core/avm2/equality.hpp"
#include "core/avm2/frame_entry.hpp"
#include "core/avm2/object/array_object.hpp"
#include "core/avm2/object/array_storage.hpp"
#include "core/avm2/object/function_object.hpp"
#include "core/avm2/object/growth.hpp"
#include "core/avm2/object/script_object.hpp"
#include "core/avm2/property_access.hpp"
#include "core/avm2/script.hpp"
#include "core/avm2/verify.hpp"
#include "core/context.hpp"
#include "wstr/ops.hpp"

namespace vindle::avm2 {

namespace sa = swf::avm2;

uint8_t method_flags(Method m) {
    if (m->call_flags != MethodData::FLAGS_UNREAD) return static_cast<uint8_t>(m->call_flags);
    if (!m->unit) return 0;
    const auto& abc = m->unit->abc();
    if (m->abc_method >= abc.methods.size()) return 0;
    uint8_t out = 0;
    for (uint8_t bit : {sa::MethodFlags::NEED_ARGUMENTS, sa::MethodFlags::NEED_ACTIVATION,
                        sa::MethodFlags::NEED_REST, sa::MethodFlags::SET_DXNS})
        if (abc.methods[m->abc_method].flags.contains(bit)) out |= bit;
    // The unit and the method's index never change once set.
    m->call_flags = out;
    return out;
}

bool method_needs_arguments(Method m) { return method_flags(m) & sa::MethodFlags::NEED_ARGUMENTS; }

namespace {

// `Method::resolve_info` without the call once the signature is resolved.
inline Result<void> resolved_info(Activation& act, Method m) {
    if (m->resolved) [[likely]]
        return {};
    return Method::resolve_info(act, m);
}

// Gives back what a frame took, on every exit: its scopes, its window, its
// call stack entry and its count in the call depth.
struct FrameRelease {
    Avm2& avm2;
    size_t scope_base;
    Value* window = nullptr;
    bool pushed = false;
    FrameRelease(Avm2& a, size_t base) : avm2(a), scope_base(base) { ++avm2.call_depth; }
    FrameRelease(const FrameRelease&) = delete;
    FrameRelease& operator=(const FrameRelease&) = delete;
    ~FrameRelease() {
        avm2.scope_stack.truncate(scope_base);
        if (window) avm2.stack.give_back(window);
        if (pushed) avm2.call_stack.pop_pushed();
        --avm2.call_depth;
    }
    [[gnu::always_inline]] void push_call(Method m) {
        if (avm2.call_stack.empty()) [[unlikely]]
            restart_clock(avm2);
        avm2.call_stack.push(m.data(), avm2.in_place_top);
        pushed = true;
    }
    [[gnu::noinline]] static void restart_clock(Avm2& a) { a.restart_execution_clock(); }
};

// Whether a bytecode method runs on behalf of its own movie: its translation
// unit is a movie's. The class library's own methods keep their caller's
// movie, as natives do: they run on behalf of the movie that called them.
inline bool runs_own_movie(const Avm2& avm2, const Method& method) {
    return method->unit && method->unit->domain() != avm2.playerglobals_domain;
}

// The movie whose code runs, for the length of one bytecode method that
// `runs_own_movie`: the movie of the method's translation unit.
struct CallerMovieScope {
    UpdateContext* context = nullptr;
    common::SwfMovie saved;
    CallerMovieScope(UpdateContext* c, const Method& method, bool own_movie) {
        if (c == nullptr || !own_movie) return;
        common::SwfMovie movie = method->unit->movie();
        // Already the caller movie (a call within one movie): nothing to
        // change, nor to give back.
        if (!movie || movie == c->caller_movie) return;
        context = c;
        saved = std::exchange(c->caller_movie, std::move(movie));
    }
    CallerMovieScope(const CallerMovieScope&) = delete;
    CallerMovieScope& operator=(const CallerMovieScope&) = delete;
    ~CallerMovieScope() {
        if (context != nullptr) context->caller_movie = std::move(saved);
    }
};

// What a parameter takes as it is: any value (untyped), a value of one kind
// (a Boolean, int, Number or String parameter), or nothing without coercion.
CallShape::Param param_of(const ResolvedParam& prm) {
    using Param = CallShape::Param;
    const auto& t = prm.param_type;
    if (!t) return Param::Any;
    if (t->builtin_type) switch (*t->builtin_type) {
            case BuiltinType::Int: return Param::Int;
            case BuiltinType::Number: return Param::Number;
            case BuiltinType::String: return Param::String;
            case BuiltinType::Boolean: return Param::Boolean;
            default: break;
        }
    return Param::Coerced;
}

// The first register of the run up to `locals` whose registers the body's
// first ops each write before any op reads it (`locals` when there is none):
// those ops, from the first, of kinds that go on to the next op and touch a
// register only as they say here, while no handler covers one (a throw from
// them leaves the frame). A frame starts at the first op, so that every path
// into the rest of the body runs all of them first (a branch back into them
// comes after that), and a value such a register held before the frame was
// set up is never read. The search stops at any other kind.
uint32_t first_register_written_first(const std::vector<Op>& ops,
                                      const std::vector<VerifiedException>& exceptions, uint32_t first,
                                      uint32_t locals) {
    if (first >= locals) return locals;
    // Per register: 1 written first, 2 read first.
    std::vector<uint8_t> seen(locals, 0);
    size_t n = 0;
    for (; n < ops.size(); ++n) {
        const Op& op = ops[n];
        bool write = false;
        switch (op.kind()) {
            case OpKind::SetLocal:
            case OpKind::StoreLocal:
            case OpKind::SetLocalConst:
            case OpKind::Kill: write = true; [[fallthrough]];
            case OpKind::GetLocal:
                if (op.reg() < locals && seen[op.reg()] == 0) seen[op.reg()] = write ? 1 : 2;
                continue;
            case OpKind::PushNull:
            case OpKind::PushUndefined:
            case OpKind::PushTrue:
            case OpKind::PushFalse:
            case OpKind::PushInt:
            case OpKind::PushUint:
            case OpKind::PushDouble:
            case OpKind::PushString:
            case OpKind::Dup:
            case OpKind::Pop:
            case OpKind::Swap:
            case OpKind::PushScope:
            case OpKind::NewActivation:
            case OpKind::Nop:
            case OpKind::DebugLine:
            case OpKind::DebugFile: continue;
            default: break;
        }
        break;
    }
    uint32_t end = locals;
    while (end > first && seen[end - 1] == 1) --end;
    if (end == locals) return locals;
    for (const VerifiedException& e : exceptions)
        if (e.first < n && e.end > e.first) return locals;
    return end;
}

// The call shape of a verified method, from the same facts each call read
// before: its body's registers and stack, its flags, whether it is a class
// or script initializer, its unit, and its resolved parameters. Left unready
// when the body has too few registers for its arguments (each call then ends
// in the same fatal error).
void fill_call_shape(const Avm2& avm2, Method method, const sa::MethodBody& body, bool static_init,
                     const VerifiedMethodInfo& verified, CallShape& shape) {
    const std::vector<Op>& ops = verified.ops;
    shape.flags = call_flags_of(method);
    shape.static_init = static_init;
    shape.own_movie = runs_own_movie(avm2, method);
    shape.locals = body.num_locals + verified.added_registers;
    shape.frame_len = static_cast<uint32_t>(uint64_t{shape.locals} + body.max_stack);
    shape.frame_bytes = uint64_t{shape.frame_len} * sizeof(Value);
    shape.locals_bytes = uint64_t{shape.locals} * sizeof(Value);
    shape.counts = FrameCounts(shape.locals, shape.frame_len);
    shape.params.clear();
    for (const ResolvedParam& prm : method->resolved_params) shape.params.push_back(param_of(prm));
    shape.param_count = static_cast<uint32_t>(shape.params.size());
    shape.defaults_fit_from = shape.param_count;
    while (shape.defaults_fit_from > 0) {
        const uint32_t i = shape.defaults_fit_from - 1;
        const std::optional<Value>& d = method->resolved_params[i].default_value;
        if (!d || !frame_entry::argument_fits(shape.params[i], *d)) break;
        shape.defaults_fit_from = i;
    }
    const size_t needed = 1 + shape.params.size() + ((shape.flags & frame_entry::VARARGS) ? 1 : 0);
    shape.ready = body.num_locals >= needed;
    const bool ends = !ops.empty() && [&] {
        const OpFlow f = ops.back().info().flow;
        return f == OpFlow::Jump || f == OpFlow::Switch || f == OpFlow::End;
    }();
    shape.in_place = shape.ready && !static_init && !(shape.flags & frame_entry::VARARGS) && ends;
    shape.cleared_end =
        first_register_written_first(ops, verified.exceptions, shape.param_count + 1, shape.locals);
    shape.entry_fill.clear();
    shape.fill_skips_ops = 0;
    if (shape.defaults_fit_from < shape.param_count && shape.cleared_end > shape.param_count) {
        for (uint32_t i = shape.defaults_fit_from; i < shape.param_count; ++i)
            shape.entry_fill.push_back(*method->resolved_params[i].default_value);
        shape.entry_fill.resize(shape.cleared_end - 1 - shape.defaults_fit_from, Value::undefined());
        // A run of constant stores right after the cleared registers goes
        // with them: such a call's frame starts past the run.
        if (const Op* first = ops.empty() ? nullptr : &ops.front();
            first && first->kind() == OpKind::SetLocalConst && first->constants_after() != 0 &&
            first->reg() == shape.cleared_end) {
            const std::vector<Value>& run = verified.constant_runs[first->constant_run()];
            shape.entry_fill.insert(shape.entry_fill.end(), run.begin(), run.end());
            shape.fill_skips_ops = static_cast<uint32_t>(run.size());
        }
    }
}

// A native's parameters set up without the general set-up while each needs
// nothing the coercion could run script for: the argument, or past the
// arguments the parameter's default, as it is when it already is what its
// parameter takes (an untyped parameter, or a Boolean, int, Number or String
// one given a value of that kind), and an int given to a Number parameter
// widened as the coercion widens it (`frame_entry::store_fitting_value`).
// False at the first that needs more (or when arguments are past the
// parameters); the general set-up then starts over, and what was stored
// before is overwritten. Natives keep no call shape.
inline bool set_up_fitting_native_arguments(Activation& act, Method method, std::span<const Value> args) {
    const auto& params = method->resolved_params;
    const size_t p = params.size();
    if (args.size() > p || p > act.frame_len) return false;
    for (size_t i = 0; i < p; ++i) {
        const Value* v = frame_entry::argument_or_default(params, args, i);
        if (v == nullptr) return false;
        if (!frame_entry::store_fitting_value(param_of(params[i]), *v, act.frame + i)) return false;
    }
    act.stack_top = static_cast<uint32_t>(p);
    return true;
}

// A verified method's parameters set up from its call shape without the
// general set-up while each needs nothing the coercion could change or run
// script for (`frame_entry::store_fitting_parameters`). False at the first
// that needs more (or when arguments are past the parameters), with
// `act.stack_top` as it was: the general set-up then starts over, and what
// was stored before is overwritten.
inline bool set_up_fitting_arguments(Activation& act, Method method, const CallShape& shape,
                                     std::span<const Value> args) {
    const size_t p = shape.param_count;
    if (act.stack_top + p > act.frame_len) return false;
    if (!frame_entry::store_fitting_parameters(method, shape, args, act.frame + act.stack_top)) return false;
    act.stack_top += static_cast<uint32_t>(p);
    return true;
}

}  // namespace

Result<void> coerce_and_setup_arguments(Activation& act, Method method, std::span<const Value> args) {
    if (const VerifiedMethodInfo* info = method->verified.get(); info && info->call.ready)
        if (set_up_fitting_arguments(act, method, info->call, args)) return {};
    const auto& params = method->resolved_params;
    size_t p = params.size(), a = args.size();
    uint8_t flags = call_flags_of(method);
    auto mismatch = [&] {
        uint32_t required = 0;
        for (const auto& prm : params)
            if (!prm.default_value) ++required;
        return make_error_1063(act, method, required, static_cast<uint32_t>(a));
    };
    if (a > p && !(flags & frame_entry::VARARGS) && !method->lenient_arity) return fail(mismatch());
    for (size_t i = 0; i < p; ++i) {
        Value v;
        if (i < a) {
            v = args[i];
        } else if (params[i].default_value) {
            v = *params[i].default_value;
        } else if (method->lenient_arity) {
            v = Value::undefined();
        } else {
            return fail(mismatch());
        }
        if (const auto& t = params[i].param_type) {
            bool matches = false;
            if (t->builtin_type) switch (*t->builtin_type) {
                    case BuiltinType::Boolean: matches = v.kind() == Value::Kind::Bool; break;
                    case BuiltinType::Int: matches = v.kind() == Value::Kind::Integer; break;
                    case BuiltinType::String: matches = v.kind() == Value::Kind::String; break;
                    default: break;
                }
            if (!matches) v = VINDLE_TRY(v.coerce_to_type<Error>(act, *t));
        }
        if (act.stack_top >= act.frame_len) fatal("Argument set-up past the frame");
        act.frame[act.stack_top++] = v;
    }
    return {};
}

std::vector<Value> collect_all_arguments(Activation& act, size_t declared, std::span<const Value> args) {
    std::vector<Value> out;
    out.reserve(std::max(declared, args.size()));
    const Value* params = act.frame + act.stack_top - declared;
    out.assign(params, params + declared);
    for (size_t i = declared; i < args.size(); ++i) out.push_back(args[i]);
    return out;
}

Result<Value> create_varargs_object(Activation& act, Method method, size_t declared,
                                    std::span<const Value> args, Object callee) {
    uint8_t flags = method_flags(method);
    if (!(flags & frame_entry::VARARGS))
        fatal("Varargs object for a method without NEED_ARGUMENTS or NEED_REST");
    // A rest array holds the arguments past the parameters; an `arguments`
    // object the parameters given, as they were set up, then the arguments
    // past them (copied together only when there are both).
    std::vector<Value> all;
    std::span<const Value> held;
    if (flags & sa::MethodFlags::NEED_REST) {
        if (args.size() > declared) held = args.subspan(declared);
    } else if (args.size() <= declared) {
        held = std::span<const Value>(act.frame + act.stack_top - declared, args.size());
    } else {
        all = collect_all_arguments(act, declared, args);
        held = all;
    }
    if (flags & sa::MethodFlags::NEED_REST)
        return Value::object(array_from_storage(act, ArrayStorage::from_args(held)));
    // "callee" enters the object's table when a script first reaches it; a
    // caller that made no function object for the call (a constructor, a
    // super call) leaves it to be made from this frame then.
    return Value::object(new_arguments_object(act, ArrayStorage::from_args(held), callee));
}

Result<void> Avm2::run_script_initializer(Activation& activation, gc::Gc<ScriptData> script) {
    Avm2& avm2 = activation.avm2();
    if (!avm2.system.object) fatal("The Object class object should exist before a script runs");
    if (!script->globals) fatal("A script's global object should exist before its initializer runs");
    ScopeChain scope = ScopeChain::new_(script->domain);
    Value receiver = Value::object(script->globals);
    Object callee;
    if (method_needs_arguments(script->init))
        callee = FunctionObject::from_method(activation, script->init, scope, receiver, avm2.system.object);
    Activation top(avm2, activation.gc(), avm2.stage_domain);
    top.context = activation.context;
    VINDLE_TRY(function::exec(top, script->init, scope, receiver, avm2.system.object, {}, callee));
    return {};
}

namespace {

// The first use of a script's globals runs its initializer.
[[gnu::noinline]] Result<Object> initialize_globals(Activation& activation, gc::Gc<ScriptData> script) {
    activation.gc().write_barrier(script);
    script->initialized = true;
    VINDLE_TRY(Avm2::run_script_initializer(activation, script));
    return script->globals;
}

}  // namespace

Result<Object> Script::globals(Activation& activation, gc::Gc<ScriptData> script) {
    if (!script->initialized) [[unlikely]]
        return initialize_globals(activation, script);
    return script->globals;
}

}  // namespace vindle::avm2

namespace vindle::avm2::function {

namespace {

// What every frame of a call starts with: the player's context, the scopes it
// closes over, its window, the class its super operations start from, the
// scope stack's depth on entry (as the frame's release noted it) and its method.
inline void enter_call_frame(Activation& act, const Activation& caller, const ScopeChain& scope,
                             Value* window, uint32_t len, Object bound_superclass, Method method,
                             const FrameRelease& release) {
    act.context = caller.context;
    act.outer = scope;
    act.frame = window;
    act.frame_len = len;
    act.bound_superclass = bound_superclass;
    act.scope_base = release.scope_base;
    act.method = method;
}

// The rest of a native's call when it has parameters or is given
// arguments: its window holds the coerced parameters, and a native taking a
// varargs object is given the arguments past them too.
[[gnu::always_inline]] inline Result<Value> run_native_with_arguments(Activation& act, FrameRelease& release,
                                                                      Method method, const Value& receiver,
                                                                      std::span<const Value> args) {
    const uint8_t flags = call_flags_of(method);
    const uint32_t p = static_cast<uint32_t>(method->resolved_params.size());
    if (!set_up_fitting_native_arguments(act, method, args))
        VINDLE_TRY(coerce_and_setup_arguments(act, method, args));
    // The parameters, then the arguments past them: the window alone
    // when there are none past them, the arguments alone when there are
    // no parameters.
    std::vector<Value> owned;
    std::span<const Value> native_args(act.frame, act.stack_top);
    if ((flags & frame_entry::VARARGS) && args.size() > p) {
        if (p == 0) {
            native_args = args;
        } else {
            owned = collect_all_arguments(act, p, args);
            native_args = owned;
        }
    }
    release.push_call(method);
    return method->native(act, receiver, native_args);
}

// A native's call: a window for its parameters, its activation, and its
// run (at once when it takes nothing and is given nothing).
[[gnu::always_inline]] inline Result<Value> exec_native(Activation& caller, FrameRelease& release,
                                                        Method method, const ScopeChain& scope,
                                                        const Value& receiver, Object bound_superclass,
                                                        std::span<const Value> args) {
    Avm2& avm2 = caller.avm2();
    if (!method->native) fatal("Native method without an implementation");
    const uint32_t declared = static_cast<uint32_t>(method->signature.size());
    Value* window = avm2.stack.take(declared);
    if (!window) return fail(make_error_1023(caller));
    release.window = window;
    Activation act(avm2, caller.gc(), caller.domain() ? caller.domain() : scope.domain());
    enter_call_frame(act, caller, scope, window, declared, bound_superclass, method, release);
    act.default_xml_namespace = caller.default_xml_namespace;
    VINDLE_TRY(resolved_info(act, method));
    if (!args.empty() || !method->resolved_params.empty())
        return run_native_with_arguments(act, release, method, receiver, args);
    release.push_call(method);
    return method->native(act, receiver, std::span<const Value>(window, 0));
}

// A bytecode method's call before its call shape is known (verifying it on
// the first), and every call while a method runner is installed.
[[gnu::noinline]] Result<Value> exec_unprepared(Activation& caller, FrameRelease& release, Method method,
                                                const ScopeChain& scope, const Value& receiver,
                                                Object bound_superclass, std::span<const Value> args,
                                                Object callee) {
    Avm2& avm2 = caller.avm2();
    CallerMovieScope running_movie(caller.context, method, runs_own_movie(avm2, method));
    if (MethodRunner* runner = avm2.method_runner)
        return runner->run(caller, method, scope, receiver, bound_superclass, args, callee);

    const sa::AbcFile* abc = method->unit ? &method->unit->abc() : nullptr;
    if (!method->body || !abc || *method->body >= abc->method_bodies.size())
        return fail(make_error_1001(caller, method));
    const sa::MethodBody& body = abc->method_bodies[*method->body];
    uint64_t len = uint64_t{body.num_locals} + body.max_stack;
    Value* window = len <= StackData::SIZE ? avm2.stack.take(static_cast<uint32_t>(len)) : nullptr;
    if (!window) return fail(make_error_1023(caller));
    release.window = window;
    if (!method->bound) fatal("Association should be initialized");

    Activation act(avm2, caller.gc(), scope.domain() ? scope.domain() : caller.domain());
    enter_call_frame(act, caller, scope, window, static_cast<uint32_t>(len), bound_superclass, method,
                     release);
    act.stack_base = body.num_locals;
    // A class or script initializer: the initializer of the class-side
    // class, or of a script's global class, it is bound to.
    if (const auto& c = method->bound_class)
        act.static_init =
            c->initializer == method && (c->is_c_class() || c->builtin_type == BuiltinType::ScriptGlobal);
    VINDLE_TRY(resolved_info(act, method));
    if (!method->verified) {
        FrameShape shape{static_cast<uint32_t>(scope.len()), act.static_init};
        auto info = VINDLE_TRY(verify_method(act, method, shape));
        caller.gc().write_barrier(method.data());
        method->verified = std::make_unique<VerifiedMethodInfo>(std::move(info));
        number_call_sites(*method->verified);
        method->verified->forwarding =
            find_forwarding(*method.data(), method->verified->ops, method->verified->exceptions.size());
    }
    CallShape& shape = method->verified->call;
    if (!shape.ready) {
        fill_call_shape(avm2, method, body, act.static_init, *method->verified, shape);
        const Forwarding& fw = method->verified->forwarding;
        if (fw.native && shape.in_place && !method->is_native)
            method->no_argument_forwarding = {fw.native, fw.receiver_class, fw.return_class,
                                              shape.frame_bytes};
    }
    // The verifier guarantees registers for the receiver, the parameters and
    // the varargs object.
    if (!shape.ready) fatal("Method registers too few for its arguments");
    if (shape.frame_len != len) {
        // The verified ops use registers past the body's
        // (`VerifiedMethodInfo::added_registers`): the window taken for the
        // body, the topmost, is taken again at the frame's length.
        avm2.stack.give_back(window);
        window = avm2.stack.take(shape.frame_len);
        if (!window) return fail(make_error_1023(caller));
        release.window = window;
        act.frame = window;
        act.frame_len = shape.frame_len;
        act.stack_base = shape.locals;
    }
    VINDLE_TRY(frame_entry::set_up_frame(act, caller, method, shape, receiver, args, callee));
    release.push_call(method);
    return run_actions(act, *method->verified);
}

}  // namespace

}  // namespace vindle::avm2::function

namespace vindle::avm2::frame_entry {

Result<Value> call_native(Activation& caller, Method method, const ScopeChain& scope, const Value& receiver,
                          Object bound_superclass, std::span<const Value> args) {
    Avm2& avm2 = caller.avm2();
    FrameRelease release(avm2, avm2.scope_stack.size());
    return function::exec_native(caller, release, method, scope, receiver, bound_superclass, args);
}

}  // namespace vindle::avm2::frame_entry

namespace vindle::avm2::function {

Result<Value> exec(Activation& caller, Method method, const ScopeChain& scope, Value receiver,
                   Object bound_superclass, std::span<const Value> args, Object callee) {
    if (!method) fatal("Method should exist");
    Avm2& avm2 = caller.avm2();
    if (!frame_entry::room_for_a_call(avm2)) return fail(make_error_1023(caller));
    if (method->is_native)
        return frame_entry::call_native(caller, method, scope, receiver, bound_superclass, args);
    FrameRelease release(avm2, avm2.scope_stack.size());

    // A verified method whose call shape is known: each call only takes its
    // window and fills its registers.
    const VerifiedMethodInfo* verified = method->verified.get();
    if (!verified || !verified->call.ready || avm2.method_runner) [[unlikely]]
        return exec_unprepared(caller, release, method, scope, receiver, bound_superclass, args, callee);
    const CallShape& shape = verified->call;
    CallerMovieScope running_movie(caller.context, method, shape.own_movie);
    Value* window = avm2.stack.take(shape.frame_len);
    if (!window) return fail(make_error_1023(caller));
    release.window = window;
    Activation act(avm2, caller.gc(), scope.domain() ? scope.domain() : caller.domain());
    enter_call_frame(act, caller, scope, window, shape.frame_len, bound_superclass, method, release);
    act.stack_base = shape.locals;
    act.static_init = shape.static_init;
    VINDLE_TRY(frame_entry::set_up_frame(act, caller, method, shape, receiver, args, callee));
    release.push_call(method);
    return run_actions(act, *verified);
}

}  // namespace vindle::avm2::function

namespace vindle::avm2::function {

namespace {

// The most ops and operand-stack entries of a leaf body.
constexpr size_t LEAF_MAX_OPS = 32;
constexpr int LEAF_MAX_STACK = 4;

enum LeafCode : uint8_t {
    LEAF_NOP,
    LEAF_PARAM,       // push parameter a
    LEAF_TWO_PARAMS,  // push parameters a and b
    LEAF_INT,         // push the int n
    LEAF_BOOL,        // push the Boolean a
    LEAF_SUB_I,
    LEAF_ADD_I,
    LEAF_LESS,  // the relational operators: a, compare the top first; b, negate
    LEAF_JUMP,  // to op n
    LEAF_IF_TRUE,
    LEAF_IF_FALSE,
    LEAF_RETURN,  // a: the value kind the declared type keeps as it is, or LEAF_ANY_KIND
    // Joined from the ops above, each in the place of the first of its ops
    // (the others are passed over; no branch goes to them):
    LEAF_PARAMS_SUB_I,    // two params and SUB_I
    LEAF_PARAMS_ADD_I,    // two params and ADD_I
    LEAF_IF_PARAMS_LESS,  // two params, LESS (c: bit 0 and 1 its a and b) and an if (c: bit 2, IF_TRUE) to n
    LEAF_RETURN_INT,      // INT and a RETURN that keeps an int
    LEAF_RETURN_PARAM,    // parameter a returned as it is
};
constexpr uint8_t LEAF_ANY_KIND = 0xFF;

// Two strings by their units: narrow ones byte by byte in line (most
// comparison keys are short and differ early), anything else by `str_cmp`.
inline bool leaf_string_less(wstr::WStr a, wstr::WStr b) {
    if (a.is_wide() || b.is_wide()) return wstr::str_cmp(a, b) < 0;
    const auto* x = static_cast<const uint8_t*>(a.data());
    const auto* y = static_cast<const uint8_t*>(b.data());
    const size_t n = std::min(a.len(), b.len());
    for (size_t i = 0; i < n; ++i)
        if (x[i] != y[i]) return x[i] < y[i];
    return a.len() < b.len();
}

// The relational operators over primitives (which run no script): a < b,
// compared the other way round with `swap`, negated with `negate`, NaN
// giving false either way; none when a comparison fails.
[[gnu::always_inline]] inline std::optional<bool> leaf_less(Activation& caller, const Value& a,
                                                            const Value& b, bool swap, bool negate) {
    using K = Value::Kind;
    const Value& x = swap ? b : a;
    const Value& y = swap ? a : b;
    bool lt;
    if (x.kind() == K::Integer && y.kind() == K::Integer) {
        lt = x.as_integer() < y.as_integer();
    } else if (x.kind() == K::String && y.kind() == K::String) {
        lt = leaf_string_less(x.as_string().as_wstr(), y.as_string().as_wstr());
    } else {
        auto r = abstract_lt(x, y, caller);
        if (!r) return std::nullopt;
        if (!r->has_value()) return false;
        lt = **r;
    }
    return negate ? !lt : lt;
}

constexpr uint8_t kind_bit(Value::Kind k) { return static_cast<uint8_t>(1u << static_cast<unsigned>(k)); }
constexpr uint8_t LEAF_PRIMITIVES = kind_bit(Value::Kind::Bool) | kind_bit(Value::Kind::Number) |
                                    kind_bit(Value::Kind::Integer) | kind_bit(Value::Kind::String);

}  // namespace

RepeatedCall::RepeatedCall(Object function, Value receiver) : function_(function), receiver_(receiver) {}

RepeatedCall::~RepeatedCall() {
    if (frame_) frame_->avm2().stack.give_back(frame_->frame);
}

bool RepeatedCall::prepare(Activation& caller) {
    prepared_ = true;
    Avm2& avm2 = caller.avm2();
    auto* f = function_.as<FunctionObjectData>();
    if (!f || avm2.method_runner) return false;
    Method m = f->method();
    if (!m || m->is_native || !m->bound || !m->verified || !m->resolved || !m->unit) return false;
    // The first call, through `exec`, read the call shape.
    const CallShape& shape = m->verified->call;
    if (!shape.ready || (shape.flags & frame_entry::VARARGS)) return false;
    Value* window = avm2.stack.take(shape.frame_len);
    if (!window) return false;
    method_ = m;
    info_ = m->verified.get();
    self_ = f->bound_receiver() ? *f->bound_receiver() : receiver_;
    const ScopeChain& scope = f->scope();
    frame_ =
        std::make_unique<Activation>(avm2, caller.gc(), scope.domain() ? scope.domain() : caller.domain());
    Activation& act = *frame_;
    act.outer = scope;
    act.frame = window;
    act.frame_len = shape.frame_len;
    act.stack_base = shape.locals;
    act.bound_superclass = f->bound_superclass();
    act.method = m;
    act.static_init = shape.static_init;
    compile_leaf(*info_);
    return true;
}

void RepeatedCall::compile_leaf(const VerifiedMethodInfo& info) {
    leaf_.clear();
    const CallShape& shape = info.call;
    const size_t p = shape.params.size();
    const size_t n = info.ops.size();
    if (p > LEAF_MAX_PARAMS || !info.exceptions.empty() || n == 0 || n > LEAF_MAX_OPS) return;
    using Param = CallShape::Param;
    for (size_t i = 0; i < p; ++i) {
        const Param want = shape.params[i];
        if (want == Param::Coerced) return;
        leaf_kinds_[i] = want == Param::Any ? LEAF_PRIMITIVES : kind_bit(static_cast<Value::Kind>(want));
    }
    // The operand depth before each op (-1: not reached yet); branches go
    // forward only, so every way into an op is seen before the op.
    int depth[LEAF_MAX_OPS];
    std::fill(depth, depth + n, -1);
    depth[0] = 0;
    std::vector<LeafOp> out(n);
    auto reach = [&](size_t to, int d) {
        if (to >= n) return false;
        if (depth[to] < 0) depth[to] = d;
        return depth[to] == d;
    };
    auto param = [&](uint32_t r, uint8_t& into) {
        if (r < 1 || r > p) return false;
        into = static_cast<uint8_t>(r - 1);
        return true;
    };
    for (size_t pc = 0; pc < n; ++pc) {
        const Op& op = info.ops[pc];
        LeafOp& l = out[pc];
        const int d = depth[pc];
        if (d < 0) continue;  // never runs
        int pops = 0, pushes = 0;
        bool falls_through = true;
        switch (op.kind()) {
            case OpKind::GetLocal:
                if (!param(op.reg(), l.a)) return;
                l.code = LEAF_PARAM;
                pushes = 1;
                break;
            case OpKind::GetTwoLocals:
                if (!param(op.reg(), l.a) || !param(op.low_word(), l.b)) return;
                l.code = LEAF_TWO_PARAMS;
                pushes = 2;
                break;
            case OpKind::PushInt:
                l.code = LEAF_INT;
                l.n = op.i32();
                pushes = 1;
                break;
            case OpKind::PushTrue:
            case OpKind::PushFalse:
                l.code = LEAF_BOOL;
                l.a = op.kind() == OpKind::PushTrue;
                pushes = 1;
                break;
            case OpKind::SubtractI:
            case OpKind::AddI:
                l.code = op.kind() == OpKind::AddI ? LEAF_ADD_I : LEAF_SUB_I;
                pops = 2;
                pushes = 1;
                break;
            case OpKind::LessThan:
            case OpKind::LessEquals:
            case OpKind::GreaterThan:
            case OpKind::GreaterEquals: {
                // a < b; a > b is b < a; a <= b is !(b < a) and a >= b is
                // !(a < b), NaN giving false in all four.
                const bool swap = op.kind() == OpKind::GreaterThan || op.kind() == OpKind::GreaterEquals;
                const bool or_equal = op.kind() == OpKind::LessEquals || op.kind() == OpKind::GreaterEquals;
                l.code = LEAF_LESS;
                l.a = swap != or_equal;
                l.b = or_equal;
                pops = 2;
                pushes = 1;
                break;
            }
            case OpKind::Jump:
            case OpKind::IfTrue:
            case OpKind::IfFalse: {
                const size_t to = op.target();
                if (to <= pc) return;
                l.code = op.kind() == OpKind::Jump     ? LEAF_JUMP
                         : op.kind() == OpKind::IfTrue ? LEAF_IF_TRUE
                                                       : LEAF_IF_FALSE;
                l.n = static_cast<int32_t>(to);
                pops = op.kind() == OpKind::Jump ? 0 : 1;
                if (d < pops || !reach(to, d - pops)) return;
                falls_through = op.kind() != OpKind::Jump;
                break;
            }
            case OpKind::ReturnLocal:
                if (!param(op.reg(), l.a)) return;
                l.code = LEAF_RETURN_PARAM;
                falls_through = false;
                break;
            case OpKind::ReturnValue: {
                l.code = LEAF_RETURN;
                l.a = LEAF_ANY_KIND;
                // A declared type keeps values of its own kind as they are;
                // anything else is the interpreter's to coerce.
                if (auto t = op.class_()) {
                    if (!t->builtin_type) return;
                    switch (*t->builtin_type) {
                        case BuiltinType::Int: l.a = static_cast<uint8_t>(Value::Kind::Integer); break;
                        case BuiltinType::Number: l.a = static_cast<uint8_t>(Value::Kind::Number); break;
                        case BuiltinType::String: l.a = static_cast<uint8_t>(Value::Kind::String); break;
                        case BuiltinType::Boolean: l.a = static_cast<uint8_t>(Value::Kind::Bool); break;
                        default: return;
                    }
                }
                if (d < 1) return;
                falls_through = false;
                break;
            }
            default:
                if (op.info().flow != OpFlow::Nop) return;
                l.code = LEAF_NOP;
                break;
        }
        if (d < pops || d - pops + pushes > LEAF_MAX_STACK) return;
        if (falls_through && !reach(pc + 1, d - pops + pushes)) return;
    }
    // Ops a branch goes to start a sequence, never end one.
    bool target[LEAF_MAX_OPS] = {};
    for (size_t pc = 0; pc < n; ++pc)
        if (depth[pc] >= 0 &&
            (out[pc].code == LEAF_JUMP || out[pc].code == LEAF_IF_TRUE || out[pc].code == LEAF_IF_FALSE))
            target[out[pc].n] = true;
    auto joinable = [&](size_t pc, size_t len) {
        if (pc + len > n) return false;
        for (size_t i = pc + 1; i < pc + len; ++i)
            if (target[i]) return false;
        return true;
    };
    for (size_t pc = 0; pc < n; ++pc) {
        if (depth[pc] < 0) continue;
        LeafOp& l = out[pc];
        if (l.code == LEAF_TWO_PARAMS && joinable(pc, 2) &&
            (out[pc + 1].code == LEAF_SUB_I || out[pc + 1].code == LEAF_ADD_I)) {
            l.code = out[pc + 1].code == LEAF_SUB_I ? LEAF_PARAMS_SUB_I : LEAF_PARAMS_ADD_I;
        } else if (l.code == LEAF_TWO_PARAMS && joinable(pc, 3) && out[pc + 1].code == LEAF_LESS &&
                   (out[pc + 2].code == LEAF_IF_TRUE || out[pc + 2].code == LEAF_IF_FALSE)) {
            l.code = LEAF_IF_PARAMS_LESS;
            l.c = static_cast<uint8_t>(out[pc + 1].a | (out[pc + 1].b << 1) |
                                       ((out[pc + 2].code == LEAF_IF_TRUE) << 2));
            l.n = out[pc + 2].n;
        } else if (l.code == LEAF_INT && joinable(pc, 2) && out[pc + 1].code == LEAF_RETURN &&
                   (out[pc + 1].a == LEAF_ANY_KIND ||
                    out[pc + 1].a == static_cast<uint8_t>(Value::Kind::Integer))) {
            l.code = LEAF_RETURN_INT;
        }
    }
    leaf_ = std::move(out);
    leaf_params_ = static_cast<uint8_t>(p);
    find_kernel();
}

std::optional<Value> RepeatedCall::leaf_result_for_order(int order) const {
    // Only constants reach the operand stack: any op that reads a parameter
    // other than through a compare of the two is not a function of the order.
    Value stack[LEAF_MAX_STACK];
    size_t top = 0;
    const LeafOp* const ops = leaf_.data();
    const LeafOp* op = ops;
    // Branches go forward only: at most one step an op.
    for (size_t steps = 0; steps <= leaf_.size(); ++steps) {
        switch (op->code) {
            case LEAF_NOP: ++op; break;
            case LEAF_INT:
                stack[top++] = Value::integer(op->n);
                ++op;
                break;
            case LEAF_BOOL:
                stack[top++] = Value::boolean(op->a != 0);
                ++op;
                break;
            case LEAF_JUMP: op = ops + op->n; break;
            case LEAF_IF_TRUE:
            case LEAF_IF_FALSE: {
                const bool v = stack[--top].coerce_to_boolean();
                op = v == (op->code == LEAF_IF_TRUE) ? ops + op->n : op + 1;
                break;
            }
            case LEAF_IF_PARAMS_LESS: {
                // x < y over the parameters as `leaf_less` takes them.
                const bool swap = (op->c & 1) != 0;
                const uint8_t x = swap ? op->b : op->a;
                const uint8_t y = swap ? op->a : op->b;
                const int rel = x == y ? 0 : x == 0 ? order : -order;
                bool lt = rel < 0;
                if (op->c & 2) lt = !lt;
                op = lt == ((op->c & 4) != 0) ? ops + op->n : op + 3;
                break;
            }
            case LEAF_RETURN_INT: return Value::integer(op->n);
            case LEAF_RETURN: {
                const Value& v = stack[top - 1];
                if (op->a != LEAF_ANY_KIND && static_cast<uint8_t>(v.kind()) != op->a) return std::nullopt;
                return v;
            }
            default: return std::nullopt;
        }
    }
    return std::nullopt;
}

void RepeatedCall::find_kernel() {
    kernel_ = Kernel();
    if (leaf_.empty() || leaf_params_ != 2) return;
    constexpr uint8_t ORDERED = kind_bit(Value::Kind::Integer) | kind_bit(Value::Kind::String);
    const uint8_t kinds = leaf_kinds_[0] & leaf_kinds_[1] & ORDERED;
    if (!kinds) return;
    const LeafOp& first = leaf_[0];
    if (first.code == LEAF_PARAMS_SUB_I) {
        // The joined subtraction, then only ops that do nothing up to a
        // return that keeps an int.
        size_t pc = 2;
        while (pc < leaf_.size() && leaf_[pc].code == LEAF_NOP) ++pc;
        if (first.a == first.b || pc >= leaf_.size() || leaf_[pc].code != LEAF_RETURN) return;
        if (leaf_[pc].a != LEAF_ANY_KIND && leaf_[pc].a != static_cast<uint8_t>(Value::Kind::Integer)) return;
        if (!(kinds & kind_bit(Value::Kind::Integer))) return;
        kernel_.form = Kernel::Form::Difference;
        kernel_.swapped = first.a == 1;
        kernel_.kinds = kind_bit(Value::Kind::Integer);
        return;
    }
    Kernel k;
    for (int order = -1; order <= 1; ++order) {
        std::optional<Value> r = leaf_result_for_order(order);
        if (!r) return;
        k.by_order[order + 1] = *r;
    }
    k.form = Kernel::Form::ByOrder;
    k.kinds = kinds;
    kernel_ = k;
}

uint32_t RepeatedCall::kernel_budget(Activation& caller) {
    if (kernel_.form == Kernel::Form::None || !frame_) return 0;
    Avm2& avm2 = caller.avm2();
    if (avm2.method_runner || avm2.call_stack.empty()) return 0;
    // Well inside the plain limits, so that the caller's own frames between
    // here and its later calls (a sort's recursion) cannot reach them.
    constexpr uintptr_t STACK_MARGIN = 64 * 1024;
    const auto here = reinterpret_cast<uintptr_t>(__builtin_frame_address(0));
    if (avm2.call_depth == 0 || avm2.call_depth + 1 >= Avm2::MAX_CALL_DEPTH) return 0;
    if (avm2.native_stack_base > here &&
        avm2.native_stack_base - here > Avm2::NATIVE_STACK_BUDGET - STACK_MARGIN)
        return 0;
    const uint32_t t = avm2.avm2_tick_counter;
    return t + 1 < TICKS_PER_CLOCK_READ ? TICKS_PER_CLOCK_READ - 1 - t : 0;
}

[[gnu::always_inline]] inline bool RepeatedCall::run_leaf(Activation& caller, std::span<const Value> args,
                                                          Value& out) {
    Avm2& avm2 = caller.avm2();
    // The first call of a run restarts the clock, and a tick may read it:
    // both are the interpreter's.
    if (args.size() != leaf_params_ || avm2.call_stack.empty() ||
        avm2.avm2_tick_counter + 1 >= TICKS_PER_CLOCK_READ)
        return false;
    for (size_t i = 0; i < leaf_params_; ++i)
        if (!(leaf_kinds_[i] & kind_bit(args[i].kind()))) return false;
    using K = Value::Kind;
    // Entries are written before they are read: no need to clear them. The
    // translation proved the depths.
    union Stack {
        Stack() {}
        Value v[LEAF_MAX_STACK];
    } slots;
    Value* const stack = slots.v;
    size_t top = 0;
    const LeafOp* const ops = leaf_.data();
    const LeafOp* op = ops;
    for (;;) {
        switch (op->code) {
            case LEAF_NOP: ++op; break;
            case LEAF_PARAM:
                stack[top++] = args[op->a];
                ++op;
                break;
            case LEAF_TWO_PARAMS:
                stack[top] = args[op->a];
                stack[top + 1] = args[op->b];
                top += 2;
                ++op;
                break;
            case LEAF_INT:
                stack[top++] = Value::integer(op->n);
                ++op;
                break;
            case LEAF_BOOL:
                stack[top++] = Value::boolean(op->a != 0);
                ++op;
                break;
            case LEAF_SUB_I:
            case LEAF_ADD_I: {
                const Value& a = stack[top - 2];
                const Value& b = stack[top - 1];
                if (a.kind() != K::Integer || b.kind() != K::Integer) return false;
                const auto x = static_cast<uint32_t>(a.as_integer());
                const auto y = static_cast<uint32_t>(b.as_integer());
                stack[top - 2] = Value::integer(static_cast<int32_t>(op->code == LEAF_ADD_I ? x + y : x - y));
                --top;
                ++op;
                break;
            }
            case LEAF_LESS: {
                const std::optional<bool> v =
                    leaf_less(caller, stack[top - 2], stack[top - 1], op->a != 0, op->b != 0);
                if (!v) return false;
                stack[top - 2] = Value::boolean(*v);
                --top;
                ++op;
                break;
            }
            case LEAF_PARAMS_SUB_I:
            case LEAF_PARAMS_ADD_I: {
                const Value& a = args[op->a];
                const Value& b = args[op->b];
                if (a.kind() != K::Integer || b.kind() != K::Integer) return false;
                const auto x = static_cast<uint32_t>(a.as_integer());
                const auto y = static_cast<uint32_t>(b.as_integer());
                stack[top++] =
                    Value::integer(static_cast<int32_t>(op->code == LEAF_PARAMS_ADD_I ? x + y : x - y));
                op += 2;
                break;
            }
            case LEAF_IF_PARAMS_LESS: {
                const std::optional<bool> v =
                    leaf_less(caller, args[op->a], args[op->b], (op->c & 1) != 0, (op->c & 2) != 0);
                if (!v) return false;
                op = *v == ((op->c & 4) != 0) ? ops + op->n : op + 3;
                break;
            }
            case LEAF_RETURN_INT:
                ++avm2.avm2_tick_counter;
                out = Value::integer(op->n);
                return true;
            case LEAF_RETURN_PARAM:
                ++avm2.avm2_tick_counter;
                out = args[op->a];
                return true;
            case LEAF_JUMP: op = ops + op->n; break;
            case LEAF_IF_TRUE:
            case LEAF_IF_FALSE: {
                const bool v = stack[--top].coerce_to_boolean();
                op = v == (op->code == LEAF_IF_TRUE) ? ops + op->n : op + 1;
                break;
            }
            case LEAF_RETURN: {
                const Value& v = stack[top - 1];
                if (op->a != LEAF_ANY_KIND && static_cast<uint8_t>(v.kind()) != op->a) return false;
                ++avm2.avm2_tick_counter;
                out = v;
                return true;
            }
            default: return false;
        }
    }
}

Result<Value> RepeatedCall::call(Activation& caller, std::span<const Value> args) {
    if (frame_ && !caller.avm2().method_runner) {
        // A leaf answers without the frame; the depth and stack limits are
        // checked as for any call.
        if (!leaf_.empty() && frame_entry::room_for_a_call(caller.avm2())) {
            Value r;
            if (run_leaf(caller, args, r)) return r;
        }
        return call_prepared(caller, args);
    }
    Result<Value> r = call_value(caller, Value::object(function_), receiver_, args);
    if (!prepared_) prepare(caller);
    return r;
}

// `exec`'s bytecode path over the kept frame.
Result<Value> RepeatedCall::call_prepared(Activation& caller, std::span<const Value> args) {
    Avm2& avm2 = caller.avm2();
    if (!frame_entry::room_for_a_call(avm2)) return fail(make_error_1023(caller));
    // The window stays; the scopes, the call stack entry and the depth are
    // given back as `exec` gives them.
    FrameRelease release(avm2, avm2.scope_stack.size());
    const CallShape& shape = info_->call;
    CallerMovieScope running_movie(caller.context, method_, shape.own_movie);

    Activation& act = *frame_;
    act.context = caller.context;
    act.scope_base = avm2.scope_stack.size();
    Value* const frame = act.frame;
    // Registers past the parameters start undefined, as in a fresh window.
    for (uint32_t i = static_cast<uint32_t>(1 + shape.params.size()); i < act.stack_base; ++i)
        frame[i] = Value::undefined();
    act.default_xml_namespace.reset();
    VINDLE_TRY(frame_entry::set_up_frame(act, caller, method_, shape, self_, args, Object()));
    release.push_call(method_);
    return run_actions(act, *info_);
}

}  // namespace vindle::avm2::function
