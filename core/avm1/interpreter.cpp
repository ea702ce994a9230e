// The AVM1 interpreter loop: walks a code block action by action, with the
// execution-time check, in-place Push parsing, and the control-flow actions (stack
// shuffles, constant pools, registers, Jump, If, Return, End, Throw, With, Try).
//
// Every action is dispatched in `run_action`, by the action's kind, from the
// reader's compact tagged record; that function is the one place that reads
// actions' operands.
#include <algorithm>
#include <array>
#include <bit>
#include <chrono>
#include <cmath>
#include <cstddef>
#include <cstring>
#include <iterator>
#include <limits>
#include <memory>
#include <type_traits>
#include <utility>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "base/expected.hpp"
#include "base/numeric.hpp"
#include "core/avm1/activation.hpp"
#include "core/avm1/clip_reference.hpp"
#include "core/avm1/decoded.hpp"
#include "core/avm1/function.hpp"
#include "core/avm1/interpreter_internal.hpp"
#include "core/avm1/runtime.hpp"
#include "core/display_object/movie_clip.hpp"
#include "core/movie/xml.hpp"
#include "swf/avm1/read.hpp"

namespace vindle::avm1 {

namespace detail {

Error eof_error(uint8_t opcode) { return Error::invalid_bytecode(swf::avm1::Avm1ParseError{opcode, {}}); }

AvmString decode_str(Activation& a, std::span<const uint8_t> bytes) {
    return AvmString::make(a.gc(), common::decode(bytes, common::encoding_for_swf_version(a.swf_version)));
}

common::SwfSlice sub_block(const Block& b, std::span<const uint8_t> body) {
    if (body.empty()) return common::SwfSlice(b.slice.entire_data, b.slice.swf_version, 0, 0);
    auto off = static_cast<size_t>(body.data() - b.data.data());
    return common::SwfSlice(b.slice.entire_data, b.slice.swf_version, off, off + body.size());
}

// Pushes a value: objects through the activation (a clip's object becomes a
// reference), other values straight onto the stack after their barrier (the
// push of `Avm1` inlined).
[[gnu::always_inline]] inline void push_value(Activation& a, Value v) {
    if (v.kind() == ValueKind::Object && v.as_object_raw()->native.kind == NativeKind::MovieClip) {
        a.stack_push(v);
    } else {
        v.barrier(a.gc());
        a.avm1().stack_for_interpreter().push_back(v);
    }
}

// The string a value converts to, without a call for a string.
[[gnu::always_inline]] inline Result<AvmString> string_of(Activation& a, Value v) {
    if (v.kind() == ValueKind::String) return v.as_string_raw();
    return v.coerce_to_string(a);
}

// The object GetMember and SetMember work on: a bound text field for the names
// it answers, else the value as an object (a bare one for none), without a call
// for an object.
[[gnu::always_inline]] inline Result<Object> member_target(Activation& a, Value target, AvmString name) {
    if (target.kind() == ValueKind::Object) return target.as_object_raw();
    if (auto field = a.bound_text_field_object(target, name)) return *field;
    return target.coerce_to_object_or_bare(a);
}

void push_constant(Activation& a, uint16_t index) {
    const auto& pool = a.constant_pool->values;
    if (index >= pool.size()) {
        Avm1::log().warn("ActionPush: Constant pool index {} out of range (len = {})", index, pool.size());
        push_value(a, Value());
        return;
    }
    push_value(a, pool[index]);
}

[[gnu::always_inline]] inline double zero_to_positive(double d) { return d == 0.0 ? 0.0 : d; }

// `zero_to_positive` of a sum, difference or product just computed, in one
// addition: adding +0 makes -0 into +0 and leaves every other result as it is
// (a NaN an operation made is quiet, and stays the same NaN). Not for values
// read from elsewhere: a signalling NaN would come back quiet.
[[gnu::always_inline]] inline double zero_to_positive_result(double d) { return d + 0.0; }

// Writes a number or boolean into a stack slot or register as one 16-byte store.
// Values are copied whole, 16 bytes at a time; a copy that reads a slot written
// as a kind byte and a separate number cannot take it from the store buffer and
// waits for the stores to land, which in a loop of small actions costs more
// than the actions.
[[gnu::always_inline]] inline void put_scalar(Value& slot, ValueKind kind, double d) {
    static_assert(sizeof(Value) == 16);
#if defined(__SSE2__)
    _mm_storeu_si128(reinterpret_cast<__m128i*>(&slot),
                     _mm_set_epi64x(std::bit_cast<int64_t>(d), static_cast<int64_t>(kind)));
#else
    slot = kind == ValueKind::Bool ? Value::boolean(d != 0.0) : Value(d);
#endif
}
[[gnu::always_inline]] inline void put_number(Value& slot, double d) {
    put_scalar(slot, ValueKind::Number, d);
}
[[gnu::always_inline]] inline void put_bool(Value& slot, bool b) {
    put_scalar(slot, ValueKind::Bool, b ? 1.0 : 0.0);
}

// `push_value` for the loop, on the stack it holds: a barrier only for a value
// holding a pointer, and no copy of the value through memory on the way.
[[gnu::always_inline]] inline void push_on(Activation& a, OperandStack& stack, const Value& v) {
    if (v.kind() == ValueKind::Object && v.as_object_raw()->native.kind == NativeKind::MovieClip) {
        a.stack_push(v);
        return;
    }
    if (v.holds_pointer()) a.gc().barrier(v.gc_ptr());
    stack.push_back(v);
}

// Fmod on two numbers, by integer division when both are integers of 32 bits
// (exact, and the same result: the remainder takes the dividend's sign, and a
// zero result becomes +0 as the loop's results do: an integer 0 converts to +0).
[[gnu::always_inline]] inline double modulo(double l, double r) {
#if defined(__SSE2__)
    // The truncating conversion gives INT32_MIN for a number outside the range
    // (and NaN), which converts back equal only for -2^31 itself.
    const int32_t li = _mm_cvttsd_si32(_mm_set_sd(l)), ri = _mm_cvttsd_si32(_mm_set_sd(r));
    if (static_cast<double>(li) == l && static_cast<double>(ri) == r && ri >= 1)
        return static_cast<double>(li % ri);
#else
    if (l >= -2147483648.0 && l <= 2147483647.0 && r >= 1.0 && r <= 2147483647.0) {
        const auto li = static_cast<int32_t>(l), ri = static_cast<int32_t>(r);
        if (static_cast<double>(li) == l && static_cast<double>(ri) == r) return static_cast<double>(li % ri);
    }
#endif
    return zero_to_positive(std::fmod(l, r));
}

// Push parsed in place from the bytes at `pos`.
[[gnu::noinline]] Result<size_t> push_in_place(Activation& a, const Block& b, size_t pos) {
    const auto data = b.data;
    const size_t depth = a.avm1().stack_len();
    if (pos + 3 > data.size()) return fail(eof_error(0));
    const size_t length = data[pos + 1] | (size_t{data[pos + 2]} << 8);
    const size_t body_end = pos + 3 + length;
    size_t c = pos + 3;
    auto truncated = [&]() {
        a.avm1().truncate_stack(depth);
        return fail(eof_error(swf::avm1::opcode_byte(OpCode::Push)));
    };
    namespace sv = swf::avm1::values;
    while (c < body_end) {
        if (c >= data.size()) return truncated();
        const uint8_t type = data[c++];
        if (type > 9) {
            Avm1::log().warn("Invalid value type in ActionPush: {}", type);
            continue;
        }
        auto read = swf::avm1::read_push_value(data, c, type);
        if (!read) return truncated();
        switch (type) {
            case 0: push_value(a, Value(decode_str(a, std::get<sv::Str>(*read).value.bytes()))); break;
            case 1:
                push_value(a, Value(zero_to_positive(static_cast<double>(std::get<sv::Float>(*read).value))));
                break;
            case 2: push_value(a, Value::null()); break;
            case 3: push_value(a, Value()); break;
            case 4: push_value(a, a.read_register(std::get<sv::Register>(*read).index)); break;
            case 5: push_value(a, Value::boolean(std::get<sv::Bool>(*read).value)); break;
            case 6: push_value(a, Value(zero_to_positive(std::get<sv::Double>(*read).value))); break;
            case 7: push_value(a, Value(static_cast<double>(std::get<sv::Int>(*read).value))); break;
            default: push_constant(a, std::get<sv::ConstantPool>(*read).index); break;
        }
    }
    if (c > body_end)
        Avm1::log().warn("Length mismatch in AVM1 action: {}",
                         swf::avm1::opcode_display(swf::avm1::opcode_byte(OpCode::Push)));
    return body_end;
}

Result<CallableValue> get_variable(Activation& a, AvmString name) { return a.get_variable(name); }

Result<void> set_variable(Activation& a, AvmString name, Value v) { return a.set_variable(name, v); }

std::vector<Value> pop_call_args(Activation& a, size_t n) {
    if (n > a.avm1().stack_len()) {
        Avm1::log().warn("Argument count {} is above the stack depth {}", n, a.avm1().stack_len());
        n = a.avm1().stack_len();
    }
    std::vector<Value> args;
    args.reserve(n);
    for (size_t i = 0; i < n; ++i) {
        Value v = a.stack_pop();
        if (v.kind() == ValueKind::MovieClip)
            if (auto r = clip_ref::resolve_reference(a, v.as_clip_raw())) v = Value(r->object);
        args.push_back(v);
    }
    return args;
}

// In line: only the two call actions make them, once a call.
[[gnu::always_inline]] inline CallArgs::CallArgs(Activation& a, size_t n) {
    if (n > SLOTS) {
        heap_ = pop_call_args(a, n);
        return;
    }
    OperandStack& stack = a.avm1().stack_for_interpreter();
    if (n > stack.size()) {
        Avm1::log().warn("Argument count {} is above the stack depth {}", n, stack.size());
        n = stack.size();
    }
    for (size_t i = 0; i < n; ++i) {
        Value v = stack.back();
        stack.pop_back();
        if (v.kind() == ValueKind::MovieClip)
            if (auto r = clip_ref::resolve_reference(a, v.as_clip_raw())) v = Value(r->object);
        std::construct_at(reinterpret_cast<Value*>(raw_) + i, v);
    }
    count_ = n;
}

// Whether a clip has a clip-event handler for Unload (flag bit 4).
bool has_unload_handler(DisplayObject d) {
    auto mc = d.as<display_object::MovieClip>();
    if (!mc || !mc->clip_event_handlers()) return false;
    for (const auto& h : *mc->clip_event_handlers())
        if (h.events & 4u) return true;
    return false;
}

Result<Step> after_call(Activation& a, size_t next) {
    // The call may have removed the clip whose code runs.
    DisplayObject base = a.base_clip;
    if (base && base->base().has(DisplayObjectFlags::AVM1_REMOVED))
        return Step{true, ReturnType::explicit_(Value()), next};
    if (a.stop_on_unload && base && base->kind() == DisplayObjectKind::MovieClip &&
        base->base().has(DisplayObjectFlags::PENDING_AVM1_REMOVAL) && has_unload_handler(base))
        return Step{true, ReturnType::explicit_(Value()), next};
    return cont(next);
}

Result<Step> define_function(Activation& a, const Block& b, size_t next, std::span<const uint8_t> name_bytes,
                             std::vector<Avm1Function::Param> params, std::span<const uint8_t> body,
                             uint16_t flags, uint8_t register_count) {
    const auto& c = a.strings().common();
    a.settle_locals();  // the function keeps the scope
    auto f = a.gc().alloc<Avm1Function>();
    f->name = decode_str(a, name_bytes);
    f->params = std::move(params);
    f->code = sub_block(b, body);
    f->scope.set(a.gc(), a.scope);
    f->constant_pool.set(a.gc(), a.constant_pool);
    std::optional<MovieClipReference> base_ref;
    if (Object base_obj = script_object_of(a.base_clip))
        base_ref = clip_ref::try_from_stage_object(a, a.swf_version, base_obj);
    if (base_ref) {
        f->defining_clip.set(a.gc(), base_ref->gc());
    } else {
        // No reference to the base clip can be made (code run without a clip, or
        // a clip without a script object): the function belongs to _root.
        auto data = a.gc().alloc<MovieClipReferenceData>();
        data->path = MovieClipPath::new_from_path(a.strings(), a.str("_root"));
        f->defining_clip.set(a.gc(), data);
    }
    f->flags = flags;
    f->swf_version = a.swf_version;
    f->register_count = register_count;
    Object global = a.global_object();
    std::optional<Value> object_proto;
    if (auto oc = obj::get_data(global, c.str_Object, a.swf_version); oc && oc->kind() == ValueKind::Object)
        object_proto = obj::get_data(oc->as_object_raw(), c.str_prototype, a.swf_version);
    std::optional<Value> fn_proto;
    if (auto fc = obj::get_data(global, c.str_Function, a.swf_version); fc && fc->kind() == ValueKind::Object)
        fn_proto = obj::get_data(fc->as_object_raw(), c.str_prototype, a.swf_version);
    Object prototype = obj::new_impl(a.strings(), object_proto.value_or(Value()), NativeObject::none());
    if (!object_proto) prototype = obj::new_without_proto(a.gc());
    auto payload = a.gc().alloc<FunctionObject>(Executable::of_action(f), nullptr);
    Object fo = fn::build(a.strings(), payload, fn_proto, prototype);
    if (f->name.is_empty()) {
        a.stack_push(Value(fo));
        return cont(next);
    }
    VINDLE_TRY_VOID(a.define_local(f->name, Value(fo)));
    return cont(next);
}

Result<Step> run_with(Activation& a, const Block& b, const act::With& w, size_t next);

// GetVariable
[[gnu::noinline]] Result<Step> act_get_variable(Activation& a, [[maybe_unused]] const Block& b,
                                                [[maybe_unused]] const Action& action, size_t, size_t next) {
    auto name = VINDLE_TRY(a.stack_pop().coerce_to_string(a));
    auto r = VINDLE_TRY(get_variable(a, name));
    a.stack_push(a.swf_version <= 4 ? as_swf4_variable(r.value) : r.value);
    return cont(next);
}

// SetVariable
[[gnu::noinline]] Result<Step> act_set_variable(Activation& a, [[maybe_unused]] const Block& b,
                                                [[maybe_unused]] const Action& action, size_t, size_t next) {
    Value v = a.stack_pop();
    auto name = VINDLE_TRY(a.stack_pop().coerce_to_string(a));
    a.bound_text_reads.clear();
    VINDLE_TRY_VOID(set_variable(a, name, v));
    return cont(next);
}

// DefineLocal
[[gnu::noinline]] Result<Step> act_define_local(Activation& a, [[maybe_unused]] const Block& b,
                                                [[maybe_unused]] const Action& action, size_t, size_t next) {
    Value v = a.stack_pop();
    auto name = VINDLE_TRY(a.stack_pop().coerce_to_string(a));
    a.bound_text_reads.clear();
    VINDLE_TRY_VOID(a.define_local(name, v));
    return cont(next);
}

// DefineLocal2
[[gnu::noinline]] Result<Step> act_define_local2(Activation& a, [[maybe_unused]] const Block& b,
                                                 [[maybe_unused]] const Action& action, size_t, size_t next) {
    auto name = VINDLE_TRY(a.stack_pop().coerce_to_string(a));
    VINDLE_TRY_VOID(a.declare_local(name));
    return cont(next);
}

// DefineFunction
[[gnu::noinline]] Result<Step> act_define_function(Activation& a, const Block& b, const Action& action,
                                                   size_t, size_t next) {
    const auto& d = action.get<act::DefineFunction>();
    std::vector<Avm1Function::Param> params;
    for (const auto& p : d.params) params.push_back({decode_str(a, p.bytes()), 0});
    return define_function(a, b, next, d.name.bytes(), std::move(params), d.actions, 0, 0);
}

// DefineFunction2
[[gnu::noinline]] Result<Step> act_define_function2(Activation& a, const Block& b, const Action& action,
                                                    size_t, size_t next) {
    const auto& d = action.get<act::DefineFunction2>();
    std::vector<Avm1Function::Param> params;
    for (const auto& p : d.params) params.push_back({decode_str(a, p.name.bytes()), p.register_index});
    return define_function(a, b, next, d.name.bytes(), std::move(params), d.actions, d.flags.bits,
                           d.register_count);
}

// CallFunction (the decoded loop calls it straight: it reads nothing of the action).
[[gnu::noinline]] Result<Step> call_function(Activation& a, size_t next) {
    Avm1& avm1 = a.avm1();
    auto name = VINDLE_TRY(string_of(a, avm1.pop()));
    const Value count_value = avm1.pop();
    const int32_t count = count_value.kind() == ValueKind::Number ? wrapping_i32(count_value.as_number_raw())
                                                                  : VINDLE_TRY(count_value.coerce_to_i32(a));
    const CallArgs args(a, static_cast<uint32_t>(count));
    // A name without a path separator, the common case, is looked up here as
    // `get_variable` looks it up (the site may be given to another name during
    // the lookup, so whether it is plain is read first).
    NameSite& site = avm1.name_site(a.gc(), name);
    const bool plain = site.separators == 0;
    auto callee = VINDLE_TRY(plain ? a.resolve(name, site) : get_variable(a, name));
    if (plain && callee.with_this) a.note_bound_text_read(callee.with_this, name, callee.value);
    // A script function found on a scope object is called straight, the object
    // as its `this`; everything else as any callable value.
    if (Object f_obj = callee.value.object_or_null(); f_obj && callee.with_this)
        if (auto f = fn::as_function(f_obj); f && f->call && f->call->kind == Executable::Kind::Action) {
            auto r = VINDLE_TRY(fn::exec_action(a, f->call->action, Value(callee.with_this), 0, args.span(),
                                                CallReason::Call, 0, f_obj));
            push_value(a, r);
            return after_call(a, next);
        }
    auto r =
        VINDLE_TRY(callee.call_with_default_this(a, script_object_of(a.target_clip_or_root()), args.span()));
    a.stack_push(r);
    return after_call(a, next);
}

Result<Step> act_call_function(Activation& a, const Block&, const Action&, size_t, size_t next) {
    return call_function(a, next);
}

// CallMethod
[[gnu::noinline]] Result<Step> act_call_method(Activation& a, [[maybe_unused]] const Block& b,
                                               [[maybe_unused]] const Action& action, size_t, size_t next) {
    const auto& c = a.strings().common();
    Value name_v = a.stack_pop();
    Value obj_v = a.stack_pop();
    auto count = VINDLE_TRY(a.stack_pop().coerce_to_f64(a));
    const CallArgs call_args(a, wrapping_u32(count));
    const std::span<const Value> args = call_args.span();
    if (obj_v.is_nullish()) {
        a.stack_push(Value());
        return cont(next);
    }
    AvmString name = c.str_empty;
    if (!name_v.is_undefined()) {
        auto s = VINDLE_TRY(name_v.coerce_to_string(a));
        name = s;
    }
    if (obj_v.kind() == ValueKind::String && !name.is_empty()) {
        auto direct = a.call_string_method(obj_v.as_string_raw(), name, args);
        if (!direct) return fail(direct.error());
        if (*direct) {
            a.stack_push(**direct);
            return after_call(a, next);
        }
    }
    auto o = VINDLE_TRY(obj_v.coerce_to_object_or_bare(a));
    auto r =
        name.is_empty() ? fn::call(a, o, Value(), args) : fn::call_method(a, o, name, args, CallReason::Call);
    if (!r) return fail(r.error());
    a.stack_push(*r);
    return after_call(a, next);
}

// GetMember, with the name's hash and the site's cache (if any) from `named`.
template <class Named>
Result<Step> get_member(Activation& a, size_t next, Named named) {
    Avm1& avm1 = a.avm1();
    auto name = VINDLE_TRY(string_of(a, avm1.pop()));
    Value target = avm1.pop();
    if (target.kind() == ValueKind::String)
        if (auto len = a.string_length(target.as_string_raw(), name)) {
            a.stack_push(*len);
            return cont(next);
        }
    auto o = VINDLE_TRY(member_target(a, target, name));
    auto [pname, cache] = named(name);
    auto v = VINDLE_TRY(cache ? obj::get(a, o, pname, *cache) : obj::get(a, o, pname));
    if (v.kind() == ValueKind::String) a.note_bound_text_read(o, name, v);
    push_value(a, v);
    return cont(next);
}

// SetMember, with the name's hash and the site's cache (if any) from `named`.
template <class Named>
Result<Step> set_member(Activation& a, size_t next, Named named) {
    Avm1& avm1 = a.avm1();
    Value v = avm1.pop();
    auto name = VINDLE_TRY(string_of(a, avm1.pop()));
    Value target = avm1.pop();
    auto o = VINDLE_TRY(member_target(a, target, name));
    a.bound_text_reads.clear();
    auto [pname, cache] = named(name);
    VINDLE_TRY_VOID(cache ? obj::set(a, o, pname, v, *cache) : obj::set(a, o, pname, v));
    return cont(next);
}

// The name's hash made afresh, and no cache.
std::pair<PropertyName, PropertyCache*> fresh_name(AvmString name) { return {PropertyName(name), nullptr}; }

[[gnu::noinline]] Result<Step> act_get_member(Activation& a, const Block&, const Action&, size_t,
                                              size_t next) {
    return get_member(a, next, fresh_name);
}

[[gnu::noinline]] Result<Step> act_set_member(Activation& a, const Block&, const Action&, size_t,
                                              size_t next) {
    return set_member(a, next, fresh_name);
}

// Trace
[[gnu::noinline]] Result<Step> act_trace(Activation& a, [[maybe_unused]] const Block& b,
                                         [[maybe_unused]] const Action& action, size_t, size_t next) {
    Value v = a.stack_pop();
    std::string text;
    if (v.is_undefined()) {
        text = "undefined";
    } else {
        auto s = v.coerce_to_string(a);
        if (!s) {
            a.context.avm_trace("[type Object]");
            return fail(s.error());
        }
        text = s->to_utf8();
    }
    std::replace(text.begin(), text.end(), '\r', '\n');
    a.context.avm_trace(text);
    return cont(next);
}

Result<Step> run_try(Activation& a, const Block& b, const act::Try& t, size_t next);

Result<Step> jump_to(const Block& b, size_t next, int16_t offset) {
    int64_t target = static_cast<int64_t>(next) + offset;
    if (target < 0 || target > static_cast<int64_t>(b.data.size()))
        target = static_cast<int64_t>(b.data.size());
    return cont(static_cast<size_t>(target));
}

[[gnu::noinline]] void set_constant_pool(Activation& a, const act::ConstantPool& cp) {
    auto pool = a.gc().alloc<ConstantPool>();
    for (const auto& s : cp.strings)
        pool->values.push_back(Value(a.strings().intern(decode_str(a, s.bytes())).as_string()));
    a.avm1().constant_pool.set(a.gc(), pool);
    a.constant_pool = pool;
}

// ---- the handlers of the actions without one above ----

Result<Step> act_end(Activation&, const Block&, const Action&, size_t, size_t next) {
    return Step{true, ReturnType::implicit(), next};
}

Result<Step> act_pop(Activation& a, const Block&, const Action&, size_t, size_t next) {
    a.stack_pop();
    return cont(next);
}

Result<Step> act_push_duplicate(Activation& a, const Block&, const Action&, size_t, size_t next) {
    Value v = a.stack_pop();
    a.stack_push(v);
    a.stack_push(v);
    return cont(next);
}

Result<Step> act_stack_swap(Activation& a, const Block&, const Action&, size_t, size_t next) {
    Value x = a.stack_pop();
    Value y = a.stack_pop();
    a.stack_push(x);
    a.stack_push(y);
    return cont(next);
}

Result<Step> act_push(Activation& a, const Block& b, const Action&, size_t pos, size_t next) {
    // Only reached for pushes read by the reader (never: Push is parsed in place).
    VINDLE_TRY_VOID(push_in_place(a, b, pos));
    return cont(next);
}

Result<Step> act_constant_pool(Activation& a, const Block&, const Action& action, size_t, size_t next) {
    set_constant_pool(a, action.get<act::ConstantPool>());
    return cont(next);
}

Result<Step> act_store_register(Activation& a, const Block&, const Action& action, size_t, size_t next) {
    Value v = a.stack_pop();
    a.stack_push(v);
    a.store_register(action.get<act::StoreRegister>().register_index, v);
    return cont(next);
}

Result<Step> act_jump(Activation&, const Block& b, const Action& action, size_t, size_t next) {
    return jump_to(b, next, action.get<act::Jump>().offset);
}

Result<Step> act_if(Activation& a, const Block& b, const Action& action, size_t, size_t next) {
    Value v = a.stack_pop();
    if (v.as_bool(a.swf_version)) return jump_to(b, next, action.get<act::If>().offset);
    return cont(next);
}

Result<Step> act_return(Activation& a, const Block&, const Action&, size_t, size_t next) {
    // Filled where it is returned: a step built aside and copied whole would load
    // words just stored in pieces.
    Result<Step> r;
    r->ret = true;
    r->rt.is_explicit = true;
    r->rt.value = a.stack_pop();
    r->next = next;
    return r;
}

Result<Step> act_throw(Activation& a, const Block&, const Action&, size_t, size_t) {
    return fail(Error::thrown(a.stack_pop()));
}

Result<Step> act_with(Activation& a, const Block& b, const Action& action, size_t, size_t next) {
    return run_with(a, b, action.get<act::With>(), next);
}

Result<Step> act_try(Activation& a, const Block& b, const Action& action, size_t, size_t next) {
    return run_try(a, b, action.get<act::Try>(), next);
}

Result<Step> act_set_target(Activation& a, const Block&, const Action& action, size_t, size_t next) {
    VINDLE_TRY_VOID(a.set_target(decode_str(a, action.get<act::SetTarget>().target.bytes())));
    return cont(next);
}

Result<Step> act_set_target2(Activation& a, const Block&, const Action&, size_t, size_t next) {
    Value t = a.stack_pop();
    if (a.base_clip && a.base_clip->base().has(DisplayObjectFlags::AVM1_REMOVED)) {
        a.target_clip = DisplayObject();
        return cont(next);
    }
    if (t.is_undefined()) {
        a.target_clip = a.swf_version < 7 ? a.base_clip : DisplayObject();
        Object o = script_object_of(a.base_clip);  // the target, or the base clip when empty
        if (!o) o = obj::new_without_proto(a.gc());
        a.scope = Scope::new_target_scope(a.gc(), a.scope, o);
        return cont(next);
    }
    auto s = VINDLE_TRY(t.coerce_to_string(a));
    VINDLE_TRY_VOID(a.set_target(s));
    return cont(next);
}

// The actions of the value, object and timeline families, by opcode.
template <OpCode Op>
Result<Step> value_family(Activation& a, const Block&, const Action&, size_t, size_t next) {
    Result<Step> out;
    run_value_action(a, Op, next, out);
    return out;
}

template <OpCode Op>
Result<Step> object_family(Activation& a, const Block&, const Action&, size_t, size_t next) {
    Result<Step> out;
    run_object_action(a, Op, next, out);
    return out;
}

Result<Step> timeline_family(Activation& a, const Block& b, const Action& action, size_t, size_t next) {
    Result<Step> out;
    if (run_timeline_action(a, b, action, next, out)) return out;
    Avm1::log().error("AVM1 action not supported yet: {}", swf::avm1::action_name(action));
    return cont(next);
}

using Handler = Result<Step> (*)(Activation& a, const Block& b, const Action& action, size_t pos,
                                 size_t next);

// The handler of each action of the opcode table.
constexpr Handler handler_of(OpCode op) {
    switch (op) {
        case OpCode::End: return act_end;
        case OpCode::Pop: return act_pop;
        case OpCode::PushDuplicate: return act_push_duplicate;
        case OpCode::StackSwap: return act_stack_swap;
        case OpCode::Push: return act_push;
        case OpCode::ConstantPool: return act_constant_pool;
        case OpCode::StoreRegister: return act_store_register;
        case OpCode::Jump: return act_jump;
        case OpCode::If: return act_if;
        case OpCode::Return: return act_return;
        case OpCode::Throw: return act_throw;
        case OpCode::With: return act_with;
        case OpCode::Try: return act_try;
        case OpCode::GetVariable: return act_get_variable;
        case OpCode::SetVariable: return act_set_variable;
        case OpCode::DefineLocal: return act_define_local;
        case OpCode::DefineLocal2: return act_define_local2;
        case OpCode::DefineFunction: return act_define_function;
        case OpCode::DefineFunction2: return act_define_function2;
        case OpCode::CallFunction: return act_call_function;
        case OpCode::CallMethod: return act_call_method;
        case OpCode::GetMember: return act_get_member;
        case OpCode::SetMember: return act_set_member;
        case OpCode::Trace: return act_trace;
        case OpCode::SetTarget: return act_set_target;
        case OpCode::SetTarget2:
            return act_set_target2;
            // clang-format off
#define VINDLE_VALUE_FAMILY(name) \
    case OpCode::name: return value_family<OpCode::name>;
        VINDLE_VALUE_FAMILY(Add) VINDLE_VALUE_FAMILY(Subtract) VINDLE_VALUE_FAMILY(Multiply)
        VINDLE_VALUE_FAMILY(Divide) VINDLE_VALUE_FAMILY(Modulo) VINDLE_VALUE_FAMILY(Equals) VINDLE_VALUE_FAMILY(Less)
        VINDLE_VALUE_FAMILY(BitAnd) VINDLE_VALUE_FAMILY(BitOr) VINDLE_VALUE_FAMILY(BitXor)
        VINDLE_VALUE_FAMILY(BitLShift) VINDLE_VALUE_FAMILY(BitRShift) VINDLE_VALUE_FAMILY(BitURShift)
        VINDLE_VALUE_FAMILY(Add2) VINDLE_VALUE_FAMILY(StringAdd) VINDLE_VALUE_FAMILY(StringEquals)
        VINDLE_VALUE_FAMILY(StringLess) VINDLE_VALUE_FAMILY(StringGreater) VINDLE_VALUE_FAMILY(Less2)
        VINDLE_VALUE_FAMILY(Greater) VINDLE_VALUE_FAMILY(Equals2) VINDLE_VALUE_FAMILY(StrictEquals)
        VINDLE_VALUE_FAMILY(And) VINDLE_VALUE_FAMILY(Or) VINDLE_VALUE_FAMILY(StringExtract)
        VINDLE_VALUE_FAMILY(MBStringExtract) VINDLE_VALUE_FAMILY(Increment) VINDLE_VALUE_FAMILY(Decrement)
        VINDLE_VALUE_FAMILY(ToInteger) VINDLE_VALUE_FAMILY(ToNumber) VINDLE_VALUE_FAMILY(ToString)
        VINDLE_VALUE_FAMILY(Not) VINDLE_VALUE_FAMILY(StringLength) VINDLE_VALUE_FAMILY(MBStringLength)
        VINDLE_VALUE_FAMILY(CharToAscii) VINDLE_VALUE_FAMILY(MBCharToAscii) VINDLE_VALUE_FAMILY(AsciiToChar)
        VINDLE_VALUE_FAMILY(MBAsciiToChar) VINDLE_VALUE_FAMILY(TypeOf)
#undef VINDLE_VALUE_FAMILY
            // clang-format on
#define VINDLE_OBJECT_FAMILY(name) \
    case OpCode::name: return object_family<OpCode::name>;
                                                    VINDLE_OBJECT_FAMILY(Delete) VINDLE_OBJECT_FAMILY(Delete2)
                                                        VINDLE_OBJECT_FAMILY(InitArray) VINDLE_OBJECT_FAMILY(
                                                            InitObject) VINDLE_OBJECT_FAMILY(NewObject)
                                                            VINDLE_OBJECT_FAMILY(NewMethod)
                                                                VINDLE_OBJECT_FAMILY(Enumerate)
                                                                    VINDLE_OBJECT_FAMILY(Enumerate2)
                                                                        VINDLE_OBJECT_FAMILY(InstanceOf)
                                                                            VINDLE_OBJECT_FAMILY(CastOp)
                                                                                VINDLE_OBJECT_FAMILY(Extends)
                                                                                    VINDLE_OBJECT_FAMILY(
                                                                                        ImplementsOp)
                                                                                        VINDLE_OBJECT_FAMILY(
                                                                                            TargetPath)
#undef VINDLE_OBJECT_FAMILY
                                                                                            default
                : return timeline_family;
    }
}

// One handler per opcode byte, from the opcode table (bytes that are no action
// never reach it: they read as unknown actions).
constexpr std::array<Handler, 256> HANDLERS = [] {
    std::array<Handler, 256> t{};
    for (Handler& h : t) h = timeline_family;
#define VINDLE_AVM1_HANDLER(name, byte, operands, pops, pushes) t[byte] = handler_of(OpCode::name);
    VINDLE_AVM1_ACTIONS(VINDLE_AVM1_HANDLER)
#undef VINDLE_AVM1_HANDLER
    return t;
}();

// Runs one decoded action. `pos` is its position, `next` the position after it.
Result<Step> run_action(Activation& a, const Block& b, const Action& action, size_t pos, size_t next) {
    if (!action.known()) {
        Avm1::log().error("Unknown AVM1 opcode: {}", swf::avm1::debug_string(action.get<act::Unknown>()));
        return cont(next);
    }
    return HANDLERS[static_cast<uint8_t>(action.kind())](a, b, action, pos, next);
}

[[gnu::noinline]] Result<Step> run_with(Activation& a, const Block& b, const act::With& w, size_t next) {
    Value v = a.stack_pop();
    if (v.is_nullish()) return cont(next);
    auto o = VINDLE_TRY(v.coerce_to_object_or_bare(a));
    a.settle_locals();  // the with's frame and what outlives it see the scope
    auto with_scope = a.gc().alloc<Scope>(a.gc(), ScopeKind::With, o, a.scope);
    {
        Activation child = a.with_new_scope("[With]", with_scope);
        auto r = VINDLE_TRY(child.run_block(sub_block(b, w.actions)));
        if (r.is_explicit) return Step{true, r, next};
    }
    // After the with: the scope of an inner with that ended here, else this one.
    Avm1& avm1 = a.avm1();
    gc::Gc<Scope> chosen = with_scope;
    if (avm1.after_with_end == next && avm1.after_with_data == b.data.data() && avm1.after_with_scope)
        chosen = avm1.after_with_scope.get();
    avm1.after_with_scope.clear();
    avm1.after_with_end.reset();
    if (next >= b.end) {
        avm1.after_with_end = next;
        avm1.after_with_data = b.data.data();
        avm1.after_with_scope.set(a.gc(), chosen);
        return cont(next);
    }
    const uint8_t op = b.data[next];
    static constexpr OpCode SCOPED[] = {OpCode::GetVariable,     OpCode::SetVariable,   OpCode::Delete,
                                        OpCode::Delete2,         OpCode::DefineLocal,   OpCode::CallFunction,
                                        OpCode::NewObject,       OpCode::DefineLocal2,  OpCode::Enumerate,
                                        OpCode::DefineFunction2, OpCode::DefineFunction};
    if (std::none_of(std::begin(SCOPED), std::end(SCOPED),
                     [op](OpCode s) { return swf::avm1::opcode_byte(s) == op; }))
        return cont(next);
    swf::Reader reader(b.data.subspan(next), a.swf_version);
    auto action = swf::avm1::read_action(reader);
    if (!action) return fail(Error::invalid_bytecode(action.error()));
    const size_t after = b.data.size() - reader.remaining();
    gc::Gc<Scope> saved = a.scope;
    a.scope = chosen;
    auto r = run_action(a, b, *action, next, after);
    a.scope = saved;
    if (!r) return fail(r.error());
    return cont(after);
}

[[gnu::noinline]] Result<Step> run_try(Activation& a, const Block& b, const act::Try& t, size_t next) {
    // Each try block runs in frames of its own: blocks nested past the native
    // stack's floor end the run as too deep a recursion of calls does.
    if (fn::native_stack_exhausted(a)) [[unlikely]]
        return fail(Error::function_recursion(a.avm1().max_recursion_depth));
    const size_t depth = a.avm1().stack_len();
    auto result = a.run_actions(sub_block(b, t.try_body()));
    const auto catch_body = t.catch_body();
    const auto finally_body = t.finally_body();
    if (catch_body && !result && result.error().is(ErrorKind::ThrownValue)) {
        Value thrown = result.error().value;
        a.avm1().truncate_stack(depth);
        a.settle_locals();  // the catch frame shares the scope
        Activation catcher(a.context, a.id.child("[Catch]"), a.swf_version, a.scope, a.constant_pool,
                           a.base_clip, a.this_value);
        catcher.target_clip = a.target_clip;
        catcher.callee = a.callee;
        catcher.local_registers = a.local_registers;
        const auto& var = catch_body->first;
        if (const auto* name = std::get_if<swf::avm1::catch_var::Var>(&var)) {
            VINDLE_TRY_VOID(set_variable(catcher, decode_str(a, name->name.bytes()), thrown));
        } else {
            catcher.store_register(std::get<swf::avm1::catch_var::Register>(var).register_index, thrown);
        }
        result = catcher.run_actions(sub_block(b, catch_body->second));
    }
    if (finally_body) {
        auto f = VINDLE_TRY(a.run_actions(sub_block(b, *finally_body)));
        if (f.is_explicit) return Step{true, f, next};
    }
    if (!result) return fail(result.error());
    if (result->is_explicit) return Step{true, *result, next};
    return cont(next);
}

[[gnu::noinline]] bool time_is_up_now(UpdateContext& ctx) {
    ctx.avm1_action_counter = 0;
    const Instant now = std::chrono::steady_clock::now();
    const auto elapsed = now > ctx.avm1_run_start ? now - ctx.avm1_run_start : Instant::duration::zero();
    return elapsed >= ctx.max_execution_duration;
}

// The clock is read every CLOCK_EVERY actions.
constexpr uint32_t CLOCK_EVERY = 2000;
inline bool time_is_up(UpdateContext& ctx) {
    return ++ctx.avm1_action_counter >= CLOCK_EVERY && time_is_up_now(ctx);
}

// Pushes one pre-decoded Push operand.
[[gnu::always_inline]] inline void push_swf_value(Activation& a, OperandStack& stack, const Block& b,
                                                  const DecodedBlock& block, const PushValue& v) {
    auto scalar = [&](ValueKind kind, double d) {
        stack.push_back(Value());
        put_scalar(stack.back(), kind, d);
    };
    switch (v.kind) {
        case PushKind::Undefined: scalar(ValueKind::Undefined, 0.0); break;
        case PushKind::Null: scalar(ValueKind::Null, 0.0); break;
        case PushKind::Bool: scalar(ValueKind::Bool, v.byte != 0 ? 1.0 : 0.0); break;
        case PushKind::Int: scalar(ValueKind::Number, static_cast<double>(v.integer)); break;
        case PushKind::Float:
            scalar(ValueKind::Number, zero_to_positive(static_cast<double>(v.single)));
            break;
        case PushKind::Double: scalar(ValueKind::Number, zero_to_positive(v.number)); break;
        case PushKind::String: {
            // The block's string when it is made for this encoding, else made now.
            const auto encoding = common::encoding_for_swf_version(a.swf_version);
            if (block.strings_encoding == encoding) {
                const Value& made = block.strings[v.string_index];
                if (made.kind() == ValueKind::String) {
                    push_on(a, stack, made);
                    break;
                }
            }
            push_on(a, stack, Value(block.push_string(a.strings(), b.data, v, encoding)));
            break;
        }
        case PushKind::Register:
            if (v.byte < a.local_registers.size())
                push_on(a, stack, a.local_registers[v.byte]);
            else
                push_on(a, stack, a.read_register(v.byte));
            break;
        case PushKind::Constant: push_constant(a, v.constant); break;
    }
}

// The ready single-byte actions whose common operands need no conversion (two
// numbers for arithmetic and comparisons, a number for Increment and Decrement,
// any value for Not, a non-empty stack for Pop, values that are no objects for
// PushDuplicate and StackSwap), done on the stack in place with the results the
// general actions give for such operands. False when the operands are of
// another kind: the general action runs then.
[[gnu::always_inline]] inline bool run_simple_in_place(Activation& a, OperandStack& stack, OpCode opcode) {
    const size_t n = stack.size();
    switch (opcode) {
        case OpCode::Pop:
            if (n == 0) return false;
            stack.pop_back();
            return true;
        case OpCode::PushDuplicate:
            if (n == 0 || stack[n - 1].kind() == ValueKind::Object) return false;
            stack.push_back(stack[n - 1]);
            return true;
        case OpCode::StackSwap:
            if (n < 2 || stack[n - 1].kind() == ValueKind::Object || stack[n - 2].kind() == ValueKind::Object)
                return false;
            std::swap(stack[n - 1], stack[n - 2]);
            return true;
        case OpCode::Not:
            if (n == 0) return false;
            stack[n - 1] = Value::boolean(!stack[n - 1].as_bool(a.swf_version));
            return true;
        case OpCode::Increment:
        case OpCode::Decrement:
            if (n == 0 || stack[n - 1].kind() != ValueKind::Number) return false;
            stack[n - 1] = Value(
                zero_to_positive(stack[n - 1].as_number_raw() + (opcode == OpCode::Increment ? 1.0 : -1.0)));
            return true;
        default: break;
    }
    if (n < 2 || stack[n - 1].kind() != ValueKind::Number || stack[n - 2].kind() != ValueKind::Number)
        return false;
    const double l = stack[n - 2].as_number_raw(), r = stack[n - 1].as_number_raw();
    Value out;
    switch (opcode) {
        case OpCode::Add:
        case OpCode::Add2: out = Value(zero_to_positive(l + r)); break;
        case OpCode::Subtract: out = Value(zero_to_positive(l - r)); break;
        case OpCode::Multiply: out = Value(zero_to_positive(l * r)); break;
        case OpCode::Divide:
            if (r == 0.0 && a.swf_version < 5) return false;
            out = Value(zero_to_positive(l / r));
            break;
        case OpCode::Modulo: out = Value(modulo(l, r)); break;
        case OpCode::Equals: out = Value::boolean(l == r); break;
        case OpCode::Less: out = Value::boolean(l < r); break;
        case OpCode::Less2: out = std::isnan(l) || std::isnan(r) ? Value() : Value::boolean(l < r); break;
        case OpCode::Greater: out = std::isnan(l) || std::isnan(r) ? Value() : Value::boolean(r < l); break;
        case OpCode::Equals2:
        case OpCode::StrictEquals: out = Value::boolean(l == r || (std::isnan(l) && std::isnan(r))); break;
        default: return false;
    }
    stack.pop_back();
    stack[n - 2] = out;
    return true;
}

// The result of comparison `code` on two numbers, as If reads it (NaN makes
// Less2 and Greater undefined, which is false).
[[gnu::always_inline]] inline bool compare_numbers(OpCode code, double l, double r) {
    switch (code) {
        case OpCode::Less2: return l < r;
        case OpCode::Greater: return r < l;
        default: return l == r || (std::isnan(l) && std::isnan(r));  // Equals2, StrictEquals
    }
}

// Add2, Subtract, Multiply or Modulo on two numbers.
[[gnu::always_inline]] inline double arithmetic(OpCode code, double l, double r) {
    switch (code) {
        case OpCode::Add2: return zero_to_positive_result(l + r);
        case OpCode::Subtract: return zero_to_positive_result(l - r);
        case OpCode::Multiply: return zero_to_positive_result(l * r);
        default: return modulo(l, r);
    }
}

// `arithmetic` with a pushed number on the right: a remainder by a whole
// number the decoder prepared is taken by two multiplications (exact for every
// 32-bit dividend) instead of a division, with the result `modulo` gives.
[[gnu::always_inline]] inline double arithmetic_by(OpCode code, double l, const PushValue& right) {
    if (code != OpCode::Modulo || right.divisor == 0) return arithmetic(code, l, right.number);
#if defined(__SSE2__)
    const int32_t li = _mm_cvttsd_si32(_mm_set_sd(l));
#else
    const int32_t li = l >= -2147483648.0 && l <= 2147483647.0 ? static_cast<int32_t>(l) : INT32_MIN;
#endif
    if (static_cast<double>(li) != l) return modulo(l, right.number);
    const uint32_t magnitude = li < 0 ? 0u - static_cast<uint32_t>(li) : static_cast<uint32_t>(li);
    const uint64_t low = right.reciprocal * magnitude;
    const auto remainder = static_cast<int64_t>((static_cast<unsigned __int128>(low) * right.divisor) >> 64);
    return static_cast<double>(li < 0 ? -remainder : remainder);  // an integer 0 is +0
}

// Add2 of two strings, or of a string and a number, on top of `stack`: their
// concatenation in their place, the number written as its text (neither
// converts through a script). False (nothing done) for other operands and for
// a result past the length limit, which the general action reports.
[[gnu::always_inline]] inline bool add_texts(Activation& a, OperandStack& stack) {
    const size_t n = stack.size();
    if (n < 2) return false;
    const Value& l = stack[n - 2];
    const Value& r = stack[n - 1];
    const bool l_text = l.kind() == ValueKind::String || l.kind() == ValueKind::Number;
    const bool r_text = r.kind() == ValueKind::String || r.kind() == ValueKind::Number;
    if (!l_text || !r_text) return false;
    const AvmString ls =
        l.kind() == ValueKind::String ? l.as_string_raw() : number_to_string(a.strings(), l.as_number_raw());
    const AvmString rs =
        r.kind() == ValueKind::String ? r.as_string_raw() : number_to_string(a.strings(), r.as_number_raw());
    const auto joined = AvmString::try_concat(a.gc(), ls, rs);
    if (!joined) return false;
    const Value v(*joined);
    v.barrier(a.gc());
    stack.pop_back();
    stack.back() = v;
    return true;
}

// A run of the fast loop shorter than this many actions did not pay for its
// entry; the general loop then keeps the next FAST_REST jumps back.
constexpr uint32_t FAST_RUN_WORTH = 16;
constexpr uint32_t FAST_REST = 16;

// What the fast loop reads of a run, gathered each time it is entered (the
// block's strings may have been made meanwhile).
struct FastRun {
    const Op* ops;
    const PushValue* values;
    // The block's made strings when they are made for the run's encoding, else null.
    const Value* strings;
    Value* registers;
    size_t register_count;
    gc::Mutation* mc;
    size_t max_stack;
};

// The op kinds the fast loop runs (for operands of their common kinds).
constexpr uint64_t fast_kind_bit(OpKind k) { return uint64_t{1} << static_cast<unsigned>(k); }
constexpr uint64_t FAST_KINDS =
    fast_kind_bit(OpKind::StoreRegister) | fast_kind_bit(OpKind::Push) | fast_kind_bit(OpKind::Jump) |
    fast_kind_bit(OpKind::If) | fast_kind_bit(OpKind::Add2) | fast_kind_bit(OpKind::Subtract) |
    fast_kind_bit(OpKind::Multiply) | fast_kind_bit(OpKind::Modulo) | fast_kind_bit(OpKind::Less2) |
    fast_kind_bit(OpKind::Greater) | fast_kind_bit(OpKind::Equals2) | fast_kind_bit(OpKind::StrictEquals) |
    fast_kind_bit(OpKind::Not) | fast_kind_bit(OpKind::Increment) | fast_kind_bit(OpKind::Decrement) |
    fast_kind_bit(OpKind::Pop) | fast_kind_bit(OpKind::PushDuplicate) | fast_kind_bit(OpKind::CompareIf) |
    fast_kind_bit(OpKind::PushRegister) | fast_kind_bit(OpKind::PushNumber) |
    fast_kind_bit(OpKind::PushString) | fast_kind_bit(OpKind::PushNumberThenArithmetic) |
    fast_kind_bit(OpKind::PushRegisterThenArithmetic) | fast_kind_bit(OpKind::PushTwoRegisters) |
    fast_kind_bit(OpKind::StepRegister) | fast_kind_bit(OpKind::TwoRegistersCompareIf) |
    fast_kind_bit(OpKind::PushNumberThenTwoArithmetic) |
    fast_kind_bit(OpKind::PushNumberThenArithmeticThenStore);
[[gnu::always_inline]] inline bool is_fast_kind(OpKind k) {
    return (FAST_KINDS >> static_cast<unsigned>(k)) & 1;
}

// Runs decoded ops from the one at `index` (counted already) for as long as
// each finds operands of its common kinds (numbers, booleans, local registers
// and the block's made strings), doing for them what the general loop does. It
// is a loop of its own, with no call on its way, so that its state (the
// stack's top, the op, the count of actions) stays in registers: the general
// loop, with its calls and slow paths, keeps them in memory.
// True when the loop's head is to take the op at `index` (not counted: the
// clock is due or the stack reached its cap); false when the op at `index`
// (counted) is left to the general loop as it stands. The stack's top and
// `counter` are written back either way.
[[gnu::noinline]] bool run_fast(const FastRun& f, OperandStack& stack, uint32_t& index, uint32_t& counter) {
    const Op* const ops = f.ops;
    const PushValue* const values = f.values;
    Value* const regs = f.registers;
    const size_t reg_count = f.register_count;
    const size_t max_stack = f.max_stack;
    Value* const base = stack.begin();
    Value* const room = stack.room_end();
    Value* sp = stack.end();
    uint32_t n = counter;
    const Op* op = ops + index;
    // Where a Push for arithmetic, and two one-register Pushes, go on when run
    // as such: `after` for their own kinds, the ops after them for the kinds
    // that stand for more and come to them when they cannot run whole. Set on
    // the way in (a branch, not a select, keeps the longer way out of the path
    // to the next op).
    uint32_t arithmetic_after;
    uint32_t pair_after;
    auto height = [&] __attribute__((always_inline)) { return static_cast<size_t>(sp - base); };
    // The address the stack's top reaches at its cap (saturated), so that a
    // test of the height against the cap is one comparison.
    const auto base_at = reinterpret_cast<uintptr_t>(base);
    const uintptr_t cap_at = max_stack > (UINTPTR_MAX - base_at) / sizeof(Value)
                                 ? UINTPTR_MAX
                                 : base_at + max_stack * sizeof(Value);
    // Whether the stack stays under its cap with `more` values pushed.
    auto under_cap = [&](size_t more) __attribute__((always_inline)) {
        return reinterpret_cast<uintptr_t>(sp) + more * sizeof(Value) < cap_at;
    };
    auto two_numbers = [&] __attribute__((always_inline)) {
        return height() >= 2 && sp[-1].kind() == ValueKind::Number && sp[-2].kind() == ValueKind::Number;
    };
    // Whether local register `r` pushes as it is (with its barrier): a clip's
    // object pushes through the activation.
    auto pushable = [&](uint8_t r) __attribute__((always_inline)) {
        return r < reg_count && (!regs[r].holds_pointer() || regs[r].kind() != ValueKind::Object ||
                                 regs[r].as_object_raw()->native.kind != NativeKind::MovieClip);
    };
    auto push_register = [&](uint8_t r) __attribute__((always_inline)) {
        if (regs[r].holds_pointer()) [[unlikely]]
            f.mc->barrier(regs[r].gc_ptr());
        *sp++ = regs[r];
    };
    // Replaces the two numbers on top by a number or boolean.
    auto scalar_result = [&](ValueKind kind, double d) __attribute__((always_inline)) {
        --sp;
        put_scalar(sp[-1], kind, d);
    };
    static void* const labels[] = {
        &&slow,  // Simple
        &&l_StoreRegister,
        &&l_Push,
        &&l_Jump,
        &&l_If,
        &&slow,  // Other
        &&l_Add2,
        &&l_Subtract,
        &&l_Multiply,
        &&l_Modulo,
        &&l_Compare,  // Less2
        &&l_Compare,  // Greater
        &&l_Compare,  // Equals2
        &&l_Compare,  // StrictEquals
        &&l_Not,
        &&l_Step,  // Increment
        &&l_Step,  // Decrement
        &&l_Pop,
        &&l_PushDuplicate,
        &&slow,  // GetMember
        &&slow,  // SetMember
        &&l_CompareIf,
        &&l_PushRegister,
        &&l_PushNumber,
        &&l_PushString,
        &&l_PushNumberThenArithmetic,
        &&l_PushRegisterThenArithmetic,
        &&l_PushTwoRegisters,
        &&slow,  // PushRegisterStringThenGetMember
        &&slow,  // TwoValuePushThenGetMember
        &&l_StepRegister,
        &&l_TwoRegistersCompareIf,
        &&slow,  // InitArray
        &&slow,  // InitObject
        &&slow,  // CallFunction
        &&slow,  // Return
        &&l_PushNumberThenTwoArithmetic,
        &&l_PushNumberThenArithmeticThenStore,
    };
    static_assert(std::size(labels) == static_cast<size_t>(OpKind::PushNumberThenArithmeticThenStore) + 1);
// As the general loop goes on: to the loop's head when the clock falls due
// (and, after an op that pushed, when the stack reached its cap), else to the
// op itself; GO_ON when the op knows the clock is not due there and it left
// the stack no higher than it found it.
#define VINDLE_AVM1_FAST_NEXT(to)                     \
    do {                                              \
        op = ops + (to);                              \
        goto* labels[static_cast<uint8_t>(op->kind)]; \
    } while (0)
#define VINDLE_AVM1_FAST_GO_IF(to, more)              \
    do {                                              \
        const uint32_t to_ = (to);                    \
        if (n + 1 >= CLOCK_EVERY more) [[unlikely]] { \
            index = to_;                              \
            goto head;                                \
        }                                             \
        ++n;                                          \
        VINDLE_AVM1_FAST_NEXT(to_);                   \
    } while (0)
#define VINDLE_AVM1_FAST_GO(to) VINDLE_AVM1_FAST_GO_IF(to, )
#define VINDLE_AVM1_FAST_GO_AFTER_PUSH(to) VINDLE_AVM1_FAST_GO_IF(to, || !under_cap(0))
#define VINDLE_AVM1_FAST_GO_ON(to) \
    do {                           \
        ++n;                       \
        VINDLE_AVM1_FAST_NEXT(to); \
    } while (0)
    goto* labels[static_cast<uint8_t>(op->kind)];
l_Add2:
    if (!two_numbers()) goto slow;
    put_number(sp[-2], zero_to_positive_result(sp[-2].as_number_raw() + sp[-1].as_number_raw()));
    --sp;
    VINDLE_AVM1_FAST_GO(op->next_index);
l_Subtract:
    if (!two_numbers()) goto slow;
    put_number(sp[-2], zero_to_positive_result(sp[-2].as_number_raw() - sp[-1].as_number_raw()));
    --sp;
    VINDLE_AVM1_FAST_GO(op->next_index);
l_Multiply:
    if (!two_numbers()) goto slow;
    put_number(sp[-2], zero_to_positive_result(sp[-2].as_number_raw() * sp[-1].as_number_raw()));
    --sp;
    VINDLE_AVM1_FAST_GO(op->next_index);
l_Modulo:
    if (!two_numbers()) goto slow;
    put_number(sp[-2], modulo(sp[-2].as_number_raw(), sp[-1].as_number_raw()));
    --sp;
    VINDLE_AVM1_FAST_GO(op->next_index);
l_Compare : {
    if (!two_numbers()) goto slow;
    const double l = sp[-2].as_number_raw(), r = sp[-1].as_number_raw();
    const auto c = static_cast<OpCode>(op->small);
    if ((c == OpCode::Less2 || c == OpCode::Greater) && (std::isnan(l) || std::isnan(r)))
        scalar_result(ValueKind::Undefined, 0.0);
    else
        scalar_result(ValueKind::Bool, compare_numbers(c, l, r) ? 1.0 : 0.0);
    VINDLE_AVM1_FAST_GO(op->next_index);
}
l_CompareIf : {
    const uint32_t extra = op->second == COMPARE_NOT ? 2 : 1;
    if (!two_numbers() || n + extra + 1 >= CLOCK_EVERY) goto slow;
    n += extra;
    const double l = sp[-2].as_number_raw(), r = sp[-1].as_number_raw();
    sp -= 2;
    const bool taken = compare_numbers(static_cast<OpCode>(op->small), l, r) != (extra == 2);
    VINDLE_AVM1_FAST_GO_ON(taken ? op->branch : op->after);
}
l_Not : {
    if (sp == base) goto slow;
    const Value& t = sp[-1];
    bool truth;
    if (t.kind() == ValueKind::Bool)
        truth = t.as_bool_raw();
    else if (t.kind() == ValueKind::Number)
        truth = !std::isnan(t.as_number_raw()) && t.as_number_raw() != 0.0;
    else
        goto slow;
    put_bool(sp[-1], !truth);
    VINDLE_AVM1_FAST_GO(op->next_index);
}
l_Step:
    if (sp == base || sp[-1].kind() != ValueKind::Number) goto slow;
    // A number plus or minus 1 is never -0: no zero to turn.
    put_number(sp[-1], sp[-1].as_number_raw() + (op->kind == OpKind::Increment ? 1.0 : -1.0));
    VINDLE_AVM1_FAST_GO(op->next_index);
l_Pop:
    if (sp == base) goto slow;
    --sp;
    VINDLE_AVM1_FAST_GO(op->next_index);
l_PushDuplicate:
    if (sp == base || sp == room || sp[-1].kind() == ValueKind::Object) goto slow;
    *sp = sp[-1];
    ++sp;
    VINDLE_AVM1_FAST_GO_AFTER_PUSH(op->next_index);
l_PushRegister:
    if (sp == room || !pushable(op->small)) goto slow;
    push_register(op->small);
    VINDLE_AVM1_FAST_GO_AFTER_PUSH(op->next_index);
l_PushNumber:
    if (sp == room) goto slow;
    put_number(*sp++, values[op->first].number);
    VINDLE_AVM1_FAST_GO_AFTER_PUSH(op->next_index);
l_PushString : {
    const Value* made = f.strings != nullptr ? f.strings + values[op->first].string_index : nullptr;
    if (sp == room || made == nullptr || made->kind() != ValueKind::String) goto slow;
    made->barrier(*f.mc);
    *sp++ = *made;
    VINDLE_AVM1_FAST_GO_AFTER_PUSH(op->next_index);
}
l_Push : {
    // Every value is checked before the first is pushed.
    const PushValue* const first = values + op->first;
    const uint32_t count = op->second;
    if (static_cast<size_t>(room - sp) < count) goto slow;
    for (uint32_t i = 0; i < count; ++i) {
        const PushValue& v = first[i];
        if (v.kind == PushKind::Register) {
            if (!pushable(v.byte)) goto slow;
        } else if (v.kind == PushKind::String) {
            if (f.strings == nullptr || f.strings[v.string_index].kind() != ValueKind::String) goto slow;
        } else if (v.kind == PushKind::Constant) {
            goto slow;
        }
    }
    for (uint32_t i = 0; i < count; ++i) {
        const PushValue& v = first[i];
        switch (v.kind) {
            case PushKind::Undefined: put_scalar(*sp++, ValueKind::Undefined, 0.0); break;
            case PushKind::Null: put_scalar(*sp++, ValueKind::Null, 0.0); break;
            case PushKind::Bool: put_scalar(*sp++, ValueKind::Bool, v.byte != 0 ? 1.0 : 0.0); break;
            case PushKind::Int: put_number(*sp++, static_cast<double>(v.integer)); break;
            case PushKind::Float: put_number(*sp++, zero_to_positive(static_cast<double>(v.single))); break;
            case PushKind::Double: put_number(*sp++, zero_to_positive(v.number)); break;
            case PushKind::String:
                f.strings[v.string_index].barrier(*f.mc);
                *sp++ = f.strings[v.string_index];
                break;
            case PushKind::Register: push_register(v.byte); break;
            case PushKind::Constant: std::unreachable();  // left to the general loop above
        }
    }
    VINDLE_AVM1_FAST_GO_AFTER_PUSH(op->next_index);
}
l_PushNumberThenArithmetic:
    arithmetic_after = op->after;
push_number_then_arithmetic : {
    // With the arithmetic after it when the top is a number and neither the
    // clock nor the stack cap falls due between them.
    if (sp != base && sp[-1].kind() == ValueKind::Number && n + 2 < CLOCK_EVERY && under_cap(1)) {
        ++n;
        put_number(sp[-1],
                   arithmetic_by(static_cast<OpCode>(op->second), sp[-1].as_number_raw(), values[op->first]));
        VINDLE_AVM1_FAST_GO_ON(arithmetic_after);
    }
    goto l_PushNumber;
}
l_PushNumberThenTwoArithmetic : {
    // Both arithmetic ops with it when the two values on top are numbers and
    // neither the clock nor the stack cap falls due before the second.
    if (two_numbers() && n + 3 < CLOCK_EVERY && under_cap(1)) {
        n += 2;
        const double first =
            arithmetic_by(static_cast<OpCode>(op->second), sp[-1].as_number_raw(), values[op->first]);
        put_number(sp[-2], arithmetic(static_cast<OpCode>(op->small), sp[-2].as_number_raw(), first));
        --sp;
        VINDLE_AVM1_FAST_GO_ON(op->after);
    }
    arithmetic_after = ops[op->next_index].next_index;
    goto push_number_then_arithmetic;
}
l_PushNumberThenArithmeticThenStore : {
    // The arithmetic, the store and its Pop with it when the top is a number, the
    // register is local and neither the clock nor the stack cap falls due before
    // the Pop.
    const uint8_t r = op->small;
    if (sp != base && sp[-1].kind() == ValueKind::Number && r < reg_count && n + 4 < CLOCK_EVERY &&
        under_cap(1)) {
        n += 3;
        put_number(regs[r],
                   arithmetic_by(static_cast<OpCode>(op->second), sp[-1].as_number_raw(), values[op->first]));
        --sp;
        VINDLE_AVM1_FAST_GO_ON(op->after);
    }
    arithmetic_after = ops[op->next_index].next_index;
    goto push_number_then_arithmetic;
}
l_PushRegisterThenArithmetic : {
    const uint8_t r = op->small;
    if (r < reg_count && regs[r].kind() == ValueKind::Number && sp != base &&
        sp[-1].kind() == ValueKind::Number && n + 2 < CLOCK_EVERY && under_cap(1)) {
        ++n;
        put_number(sp[-1], arithmetic(static_cast<OpCode>(op->second), sp[-1].as_number_raw(),
                                      regs[r].as_number_raw()));
        VINDLE_AVM1_FAST_GO_ON(op->after);
    }
    goto l_PushRegister;
}
l_StepRegister : {
    const uint32_t later = op->second >> 8;
    const uint8_t r = op->small;
    if (r < reg_count && regs[r].kind() == ValueKind::Number && n + later + 1 < CLOCK_EVERY &&
        under_cap(later > 3 ? 2 : 1)) {
        n += later;
        const bool up = static_cast<OpCode>(op->second & 0xFF) == OpCode::Increment;
        put_number(regs[r], regs[r].as_number_raw() + (up ? 1.0 : -1.0));  // never -0
        // A loop's step goes back to its test by a Jump: with the Jump, and
        // straight into a test of two registers, unless the clock falls due at
        // the Jump or at its target.
        if (op->branch != NO_INDEX && n + 2 < CLOCK_EVERY) {
            n += 2;
            op = ops + op->branch;
            if (op->kind == OpKind::TwoRegistersCompareIf) goto l_TwoRegistersCompareIf;
            goto* labels[static_cast<uint8_t>(op->kind)];
        }
        VINDLE_AVM1_FAST_GO_ON(op->after);
    }
    goto l_PushRegister;
}
l_TwoRegistersCompareIf : {
    const Op& compare = ops[op->first];
    const uint32_t later = op->second >> 8;
    const auto second = static_cast<uint8_t>(op->second);
    if (op->small < reg_count && second < reg_count && regs[op->small].kind() == ValueKind::Number &&
        regs[second].kind() == ValueKind::Number && n + later + 1 < CLOCK_EVERY && under_cap(2)) {
        n += later;
        const bool taken =
            compare_numbers(static_cast<OpCode>(compare.small), regs[op->small].as_number_raw(),
                            regs[second].as_number_raw()) != (later == 4);
        VINDLE_AVM1_FAST_GO_ON(taken ? op->branch : op->after);
    }
    pair_after = ops[op->next_index].next_index;
    goto push_two_registers;
}
l_PushTwoRegisters:
    pair_after = op->after;
push_two_registers : {
    const auto second = static_cast<uint8_t>(op->second);
    // Two registers' numbers whose next op is a number pushed for two arithmetic
    // ops (`a + b * 3`): the result is made from the registers, and pushed alone
    // or, when a number pushed for arithmetic stored into a register follows
    // (`x = (a + b * 3) % 7;`), stored with it, without the stack on the way.
    // Neither the clock nor the stack cap may fall due inside.
    if (const Op& number = ops[pair_after];
        number.kind == OpKind::PushNumberThenTwoArithmetic && op->small < reg_count && second < reg_count &&
        regs[op->small].kind() == ValueKind::Number && regs[second].kind() == ValueKind::Number &&
        n + 5 < CLOCK_EVERY && under_cap(3) && sp != room) {
        n += 4;
        const double v = arithmetic(static_cast<OpCode>(number.small), regs[op->small].as_number_raw(),
                                    arithmetic_by(static_cast<OpCode>(number.second),
                                                  regs[second].as_number_raw(), values[number.first]));
        const uint32_t to = number.after;
        if (const Op& store = ops[to]; store.kind == OpKind::PushNumberThenArithmeticThenStore &&
                                       store.small < reg_count && n + 5 < CLOCK_EVERY) {
            n += 4;
            put_number(regs[store.small],
                       arithmetic_by(static_cast<OpCode>(store.second), v, values[store.first]));
            VINDLE_AVM1_FAST_GO_ON(store.after);
        }
        put_number(*sp++, v);
        VINDLE_AVM1_FAST_GO_ON(to);
    }
    if (room - sp < 2 || !pushable(op->small) || !pushable(second)) goto slow;
    push_register(op->small);
    if (n + 1 < CLOCK_EVERY && under_cap(0)) {
        ++n;
        push_register(second);
        VINDLE_AVM1_FAST_GO_AFTER_PUSH(pair_after);
    }
    VINDLE_AVM1_FAST_GO_AFTER_PUSH(op->next_index);
}
l_StoreRegister : {
    // A value that is no object goes into a local register without a barrier;
    // an object that stands for no clip with the barrier the general store
    // gives it.
    const uint8_t r = op->small;
    if (sp == base || r >= reg_count) goto slow;
    if (sp[-1].kind() == ValueKind::Object) {
        if (sp[-1].as_object_raw()->native.kind == NativeKind::MovieClip) goto slow;
        sp[-1].barrier(*f.mc);
    }
    regs[r] = sp[-1];
    // With the Pop after it, unless the clock is due before that Pop or the op
    // after it.
    if (op->second == STORE_THEN_POP && n + 2 < CLOCK_EVERY) {
        ++n;
        --sp;
        VINDLE_AVM1_FAST_GO_ON(op->after);
    }
    index = op->next_index;
    goto head;
}
l_Jump:
    VINDLE_AVM1_FAST_GO(op->second);
l_If : {
    if (sp == base || sp[-1].kind() != ValueKind::Bool) goto slow;
    const bool taken = sp[-1].as_bool_raw();
    --sp;
    VINDLE_AVM1_FAST_GO(taken ? op->second : op->next_index);
}
#undef VINDLE_AVM1_FAST_GO_ON
#undef VINDLE_AVM1_FAST_GO_AFTER_PUSH
#undef VINDLE_AVM1_FAST_GO
#undef VINDLE_AVM1_FAST_GO_IF
#undef VINDLE_AVM1_FAST_NEXT
slow:
    index = static_cast<uint32_t>(op - ops);
    stack.set_end(sp);
    counter = n;
    return false;
head:
    stack.set_end(sp);
    counter = n;
    return true;
}

// `block` (none: not decoded) is kept alive by the caller for the whole run; a
// block decoded here when the code loops is kept by `decoded_here`.
Result<ReturnType> run_code(Activation& a, const common::SwfSlice& code,
                            std::shared_ptr<const DecodedBlock> block) {
    if (!code.entire_data) return ReturnType::implicit();
    const std::span<const uint8_t> data = code.entire_data->view();
    const Block b{code, data, std::min(code.end, data.size())};
    // What every op reads, loaded once: the runtime, its stack and its limit stay
    // the same for the whole run.
    Avm1& avm1 = a.avm1();
    UpdateContext& ctx = a.context;
    OperandStack& stack = avm1.stack_for_interpreter();
    const size_t max_stack = avm1.max_stack;
    auto stack_overflowed = [&] { return stack.size() >= max_stack; };
    // The shared action counter, kept here while decoded ops run one into
    // another and written back before anything else can count (a handler, a
    // call, the loop's head): the loop's head reads it afresh.
    uint32_t counter = ctx.avm1_action_counter;
    auto counter_back = [&] __attribute__((always_inline)) { ctx.avm1_action_counter = counter; };
    // The stack's height and cap in bytes, which spares the loop a division
    // per test (the cap saturates: a height never reaches it then).
    const size_t max_stack_bytes =
        max_stack > SIZE_MAX / sizeof(Value) ? SIZE_MAX : max_stack * sizeof(Value);
    auto stack_bytes = [&] __attribute__((always_inline)) {
        return static_cast<size_t>(reinterpret_cast<const char*>(stack.end()) -
                                   reinterpret_cast<const char*>(stack.begin()));
    };
    // A fused op runs as one only when the actions it stands for after its first
    // would not reach the clock read, and the values it pushes on the way would
    // stay under the stack cap; otherwise it runs as its first op alone.
    auto fused_fits = [&](uint32_t later_actions, size_t pushes) __attribute__((always_inline)) {
        return counter + later_actions < CLOCK_EVERY &&
               stack_bytes() + pushes * sizeof(Value) < max_stack_bytes;
    };
    // The same for a fused op that goes on to the next op without the clock
    // test (VINDLE_AVM1_GO_ON): the next op's action is counted in.
    auto fused_fits_on = [&](uint32_t later_actions, size_t pushes) __attribute__((always_inline)) {
        return fused_fits(later_actions + 1, pushes);
    };
    const bool may_decode = avm1.decode_mode != Avm1::DecodeMode::Never;
    const Op* ops = block ? block->ops.data() : nullptr;
    // The block's Push operands, beside its ops.
    const PushValue* values = block ? block->values.data() : nullptr;
    uint32_t op_count = block ? static_cast<uint32_t>(block->ops.size()) : 0;
    size_t pos = code.start;
    auto index_of = [&](size_t p) {
        return block && p < NO_INDEX ? block->index_at(static_cast<uint32_t>(p)) : NO_INDEX;
    };
    // A run from the block's start (every function body's) finds its first op
    // without the search.
    uint32_t index = op_count != 0 && ops[0].position == pos ? 0 : index_of(pos);
    // Whether the two values on top of the stack are numbers.
    auto two_numbers = [&] {
        const size_t n = stack.size();
        return n >= 2 && stack[n - 1].kind() == ValueKind::Number && stack[n - 2].kind() == ValueKind::Number;
    };
    // Replaces the two numbers on top by `v`.
    auto binary_result = [&](Value v) {
        stack.pop_back();
        stack.back() = v;
    };
    // The same for a number or boolean result, written whole.
    auto scalar_result = [&](ValueKind kind, double d) {
        stack.pop_back();
        put_scalar(stack.back(), kind, d);
    };
    auto number_result = [&](double d) { scalar_result(ValueKind::Number, d); };
    // Pushes a number written whole.
    auto push_number = [&](double d) {
        stack.push_back(Value());
        put_number(stack.back(), d);
    };
    // Pushes local register `r` (any register through the activation).
    auto push_register = [&](uint8_t r) __attribute__((always_inline)) {
        if (r < a.local_registers.size())
            push_on(a, stack, a.local_registers[r]);
        else
            push_on(a, stack, a.read_register(r));
    };
    const auto encoding = common::encoding_for_swf_version(a.swf_version);
    // The attribute bits that hide a property at the activation's version, found
    // on first need (a run that never needs them does not pay for the call).
    int32_t hidden_mask = -1;
    // The read of string member `str` of the object in local register `reg` by
    // the GetMember op at `get`, pushed when the register holds an object that
    // is no clip's, the string is made for the block and the site's cache
    // answers with a value that is no clip's object; false otherwise (nothing
    // done).
    auto read_register_member = [&](uint8_t reg, const PushValue& str, uint32_t get) {
        if (reg >= a.local_registers.size() || a.local_registers[reg].kind() != ValueKind::Object ||
            block->sites.empty() || block->strings_encoding != encoding)
            return false;
        const Object o = a.local_registers[reg].as_object_raw();
        const Value& made = block->strings[str.string_index];
        const auto& site = block->sites[get];
        if (o->native.kind == NativeKind::MovieClip || made.kind() != ValueKind::String ||
            site.name.kind() != ValueKind::String || !site.name.as_string_raw().ptr_eq(made.as_string_raw()))
            return false;
        const AvmString name = made.as_string_raw();
        const Value* found = cached_value(a.swf_version, o, PropertyName(name, site.hash), site.cache);
        if (found == nullptr) return false;
        const Value v = *found;
        if (v.kind() == ValueKind::Object && v.as_object_raw()->native.kind == NativeKind::MovieClip)
            return false;
        if (v.kind() == ValueKind::String) a.note_bound_text_read(o, name, v);
        v.barrier(a.gc());
        stack.push_back(v);
        return true;
    };
    // A whole-number member name of an object as the name it converts to, taken
    // from the runtime's table of element names: one string for every read of
    // the same element, which a site's cache then knows again.
    auto index_key = [&](Value& key) {
        if (key.kind() != ValueKind::Number) return;
        const double d = key.as_number_raw();
        if (!(d >= 0.0 && d < 1024.0)) return;
        const auto i = static_cast<int32_t>(d);
        if (static_cast<double>(i) != d) return;
        key = Value(obj::index_name(a, i));
    };
    // The decoded ops that run here go on to the next op by its own jump (one
    // per op, which the processor predicts far better than one shared jump),
    // unless the clock is due or the stack may have reached its cap: those take
    // the loop's head. The next op is always one of the list's (the decoder
    // gives places that are no op's a stand-in). An op that pushes nothing
    // leaves the stack no higher than it found it, under the cap, so only ops
    // that push test it. The jump runs no destructors: the ops' locals are
    // plain values.
    static_assert(std::is_trivially_destructible_v<Value> && std::is_trivially_destructible_v<Object> &&
                  std::is_trivially_destructible_v<AvmString> &&
                  std::is_trivially_destructible_v<PropertyName>);
    // By kind, in the order of `OpKind`.
    // The decoded ops go on in the fast loop after a jump back (a loop's
    // round), unless the last run there was short: the jumps back after it
    // stay here, FAST_REST of them.
    uint32_t fast_rest = 0;
    auto fast_wanted = [&] {
        if (fast_rest == 0) return true;
        --fast_rest;
        return false;
    };
    // By kind, in the order of `OpKind`.
    static void* const op_labels[] = {
        &&simple_op,
        &&l_StoreRegister,
        &&l_Push,
        &&l_Jump,
        &&l_If,
        &&l_Other,
        &&l_Add2,
        &&l_Subtract,
        &&l_Multiply,
        &&l_Modulo,
        &&l_Compare,
        &&l_Compare,
        &&l_Compare,
        &&l_Compare,
        &&l_Not,
        &&l_Step,
        &&l_Step,
        &&l_Pop,
        &&l_PushDuplicate,
        &&l_GetMember,
        &&l_SetMember,
        &&l_CompareIf,
        &&l_PushRegister,
        &&l_PushNumber,
        &&l_PushString,
        &&l_PushNumberThenArithmetic,
        &&l_PushRegisterThenArithmetic,
        &&l_PushTwoRegisters,
        &&l_PushRegisterStringThenGetMember,
        &&l_TwoValuePushThenGetMember,
        &&l_StepRegister,
        &&l_TwoRegistersCompareIf,
        &&l_Init,
        &&l_Init,
        &&l_CallFunction,
        &&l_Return,
        &&l_PushNumberThenArithmetic,  // PushNumberThenTwoArithmetic
        &&l_PushNumberThenArithmetic,  // PushNumberThenArithmeticThenStore
    };
    static_assert(std::size(op_labels) == static_cast<size_t>(OpKind::PushNumberThenArithmeticThenStore) + 1);
    static_assert(static_cast<int>(OpKind::Other) == 5 && static_cast<int>(OpKind::Add2) == 6 &&
                  static_cast<int>(OpKind::GetMember) == 19 && static_cast<int>(OpKind::CompareIf) == 21 &&
                  static_cast<int>(OpKind::PushTwoRegisters) == 27 &&
                  static_cast<int>(OpKind::StepRegister) == 30 && static_cast<int>(OpKind::InitArray) == 32 &&
                  static_cast<int>(OpKind::CallFunction) == 34);
    const Op* running = nullptr;
    // The running op's index (the loop keeps `index` up to date only for its head).
    auto running_index = [&] { return static_cast<uint32_t>(running - ops); };
#define op (*running)
// Goes on with the op at `to_index`, at position `to_pos`. The position and
// index are written only when the loop's head takes over: the running op is
// known by its pointer, its position read from the list when needed.
#define VINDLE_AVM1_DISPATCH(to_pos, to_index, more)          \
    do {                                                      \
        const uint32_t next_op = (to_index);                  \
        if (counter + 1 >= CLOCK_EVERY more) [[unlikely]] {   \
            counter_back();                                   \
            index = next_op;                                  \
            pos = (to_pos);                                   \
            goto next_action;                                 \
        }                                                     \
        ++counter;                                            \
        running = ops + next_op;                              \
        goto* op_labels[static_cast<uint8_t>(running->kind)]; \
    } while (0)
#define VINDLE_AVM1_GO(to_pos, to_index) VINDLE_AVM1_DISPATCH(to_pos, to_index, )
#define VINDLE_AVM1_GO_AFTER_PUSH(to_pos, to_index) \
    VINDLE_AVM1_DISPATCH(to_pos, to_index, || stack_bytes() >= max_stack_bytes)
// Goes on with the op at `to_index` when the caller knows the clock is not due
// there and the op left the stack no higher than it found it.
#define VINDLE_AVM1_GO_ON(to_index)                           \
    do {                                                      \
        ++counter;                                            \
        running = ops + (to_index);                           \
        goto* op_labels[static_cast<uint8_t>(running->kind)]; \
    } while (0)
// Goes on with the op at `to_index` as VINDLE_AVM1_GO does, in the fast loop.
#define VINDLE_AVM1_GO_FAST(to_pos, to_index)          \
    do {                                               \
        const uint32_t next_op = (to_index);           \
        if (counter + 1 >= CLOCK_EVERY) [[unlikely]] { \
            counter_back();                            \
            index = next_op;                           \
            pos = (to_pos);                            \
            goto next_action;                          \
        }                                              \
        ++counter;                                     \
        running = ops + next_op;                       \
        goto fast_entry;                               \
    } while (0)
    for (;;) {
    next_action:
        if (time_is_up(ctx)) return fail(Error::of(ErrorKind::ExecutionTimeout));
        counter = ctx.avm1_action_counter;
        // A decoded op lies before the block's end, so only the byte walk tests it.
        if (index < op_count) {
            if (stack_overflowed()) return fail(Error::of(ErrorKind::StackOverflow));
            running = ops + index;
            goto run_op;
        fast_entry : {
            // The block's strings are read afresh: an op run here may have
            // made them since the last entry.
            const FastRun fast{ops,
                               values,
                               block->strings_encoding == encoding ? block->strings.data() : nullptr,
                               a.local_registers.data(),
                               a.local_registers.size(),
                               &a.gc(),
                               max_stack};
            uint32_t at = running_index();
            const uint32_t before = counter;
            const bool to_head = run_fast(fast, stack, at, counter);
            // A short run did not pay for its entry: the next jumps back
            // stay here for a while.
            if (counter - before < FAST_RUN_WORTH) fast_rest = FAST_REST;
            if (to_head) {
                counter_back();
                index = at;
                pos = ops[at].position != NO_INDEX ? ops[at].position : ops[at].first;
                continue;
            }
            running = ops + at;
        }
        run_op:
            switch (op.kind) {
                // The single-byte actions with operands of their common kinds run
                // here, with the results the general actions give for them.
                case OpKind::Add2:
                l_Add2:
                    if (!two_numbers()) {
                        if (!add_texts(a, stack)) goto simple_op;
                        VINDLE_AVM1_GO(op.next_position, op.next_index);
                    }
                    number_result(zero_to_positive_result(stack[stack.size() - 2].as_number_raw() +
                                                          stack.back().as_number_raw()));
                    VINDLE_AVM1_GO(op.next_position, op.next_index);
                case OpKind::Subtract:
                l_Subtract:
                    if (!two_numbers()) goto simple_op;
                    number_result(zero_to_positive_result(stack[stack.size() - 2].as_number_raw() -
                                                          stack.back().as_number_raw()));
                    VINDLE_AVM1_GO(op.next_position, op.next_index);
                case OpKind::Multiply:
                l_Multiply:
                    if (!two_numbers()) goto simple_op;
                    number_result(zero_to_positive_result(stack[stack.size() - 2].as_number_raw() *
                                                          stack.back().as_number_raw()));
                    VINDLE_AVM1_GO(op.next_position, op.next_index);
                case OpKind::Modulo:
                l_Modulo:
                    if (!two_numbers()) goto simple_op;
                    number_result(
                        modulo(stack[stack.size() - 2].as_number_raw(), stack.back().as_number_raw()));
                    VINDLE_AVM1_GO(op.next_position, op.next_index);
                case OpKind::Less2:
                case OpKind::Greater:
                case OpKind::Equals2:
                case OpKind::StrictEquals:
                l_Compare : {
                    if (!two_numbers()) goto simple_op;
                    const double l = stack[stack.size() - 2].as_number_raw(),
                                 r = stack.back().as_number_raw();
                    const auto c = static_cast<OpCode>(op.small);
                    const bool unordered =
                        (c == OpCode::Less2 || c == OpCode::Greater) && (std::isnan(l) || std::isnan(r));
                    if (unordered)
                        scalar_result(ValueKind::Undefined, 0.0);
                    else
                        scalar_result(ValueKind::Bool, compare_numbers(c, l, r) ? 1.0 : 0.0);
                    VINDLE_AVM1_GO(op.next_position, op.next_index);
                }
                case OpKind::CompareIf:
                l_CompareIf : {
                    // As one op when the clock is not due before the op after the If.
                    const uint32_t extra = op.second == COMPARE_NOT ? 2 : 1;
                    if (!two_numbers() || counter + extra + 1 >= CLOCK_EVERY) goto simple_op;
                    counter += extra;
                    const double l = stack[stack.size() - 2].as_number_raw(),
                                 r = stack.back().as_number_raw();
                    stack.pop_back();
                    stack.pop_back();
                    const bool taken = compare_numbers(static_cast<OpCode>(op.small), l, r) != (extra == 2);
                    if (taken) VINDLE_AVM1_GO_ON(op.branch);
                    VINDLE_AVM1_GO_ON(op.after);
                }
                case OpKind::Not:
                l_Not : {
                    if (stack.empty()) goto simple_op;
                    const Value& t = stack.back();
                    const bool truth = t.kind() == ValueKind::Bool ? t.as_bool_raw()
                                       : t.kind() == ValueKind::Number
                                           ? !std::isnan(t.as_number_raw()) && t.as_number_raw() != 0.0
                                           : t.as_bool(a.swf_version);
                    put_bool(stack.back(), !truth);
                    VINDLE_AVM1_GO(op.next_position, op.next_index);
                }
                case OpKind::Increment:
                case OpKind::Decrement:
                l_Step:
                    if (stack.empty() || stack.back().kind() != ValueKind::Number) goto simple_op;
                    // A number plus or minus 1 is never -0: no zero to turn.
                    put_number(stack.back(),
                               stack.back().as_number_raw() + (op.kind == OpKind::Increment ? 1.0 : -1.0));
                    VINDLE_AVM1_GO(op.next_position, op.next_index);
                case OpKind::Pop:
                l_Pop:
                    if (stack.empty()) goto simple_op;
                    stack.pop_back();
                    VINDLE_AVM1_GO(op.next_position, op.next_index);
                case OpKind::PushDuplicate:
                l_PushDuplicate:
                    if (stack.empty() || stack.back().kind() == ValueKind::Object) goto simple_op;
                    stack.push_back(stack.back());
                    VINDLE_AVM1_GO_AFTER_PUSH(op.next_position, op.next_index);
                case OpKind::GetMember:
                l_GetMember : {
                    // A string name read from an object through the site's cache.
                    const size_t n = stack.size();
                    if (n >= 2 && stack[n - 2].kind() == ValueKind::Object) index_key(stack[n - 1]);
                    if (n < 2 || stack[n - 1].kind() != ValueKind::String ||
                        stack[n - 2].kind() != ValueKind::Object || block->sites.empty())
                        goto simple_op;
                    auto& site = block->sites[running_index()];
                    const AvmString name = stack[n - 1].as_string_raw();
                    if (site.name.kind() != ValueKind::String || !site.name.as_string_raw().ptr_eq(name))
                        goto simple_op;
                    const Object o = stack[n - 2].as_object_raw();
                    const Value* found =
                        cached_value(a.swf_version, o, PropertyName(name, site.hash), site.cache);
                    if (found == nullptr) {
                        // Missed: an own visible stored value of an object that is
                        // no super object, Stage or clip's object is the general
                        // read's answer, taken here with the site's cache filled as
                        // that read fills it; anything else is that read, through
                        // the site's cache.
                        counter_back();
                        stack.pop_back();
                        stack.pop_back();
                        const PropertyName key(name, site.hash);
                        ObjectData* const d = o.get();
                        const NativeKind k = d->native.kind;
                        Value read_value;
                        bool own = false;
                        if (k != NativeKind::Super && k != NativeKind::Stage &&
                            !d->native.stands_for_display_object())
                            if (const auto i = d->properties.find(key, a.case_sensitive())) {
                                const Property& p = d->properties.entries()[*i].value;
                                if (hidden_mask < 0) hidden_mask = version_mask(a.swf_version);
                                if ((p.attributes & hidden_mask) == 0 && !p.is_virtual()) {
                                    site.cache = PropertyCache{d->properties.stamp(),
                                                               0,
                                                               d,
                                                               name.repr().get(),
                                                               static_cast<uint32_t>(*i),
                                                               a.swf_version};
                                    read_value = p.data;
                                    own = true;
                                }
                            }
                        if (!own) {
                            const auto read = obj::get(a, o, key, site.cache);
                            if (!read) return fail(read.error());
                            read_value = *read;
                        }
                        if (read_value.kind() == ValueKind::String)
                            a.note_bound_text_read(o, name, read_value);
                        push_value(a, read_value);
                        pos = op.next_position;
                        index = op.next_index;
                        continue;
                    }
                    const Value v = *found;
                    if (v.kind() == ValueKind::Object &&
                        v.as_object_raw()->native.kind == NativeKind::MovieClip)
                        goto simple_op;
                    if (v.kind() == ValueKind::String) a.note_bound_text_read(o, name, v);
                    v.barrier(a.gc());
                    binary_result(v);
                    VINDLE_AVM1_GO(op.next_position, op.next_index);
                }
                case OpKind::SetMember:
                l_SetMember : {
                    // A string name written on an object through the site's cache: an
                    // own stored value of a plain object replaced in place.
                    const size_t n = stack.size();
                    if (n >= 3 && stack[n - 3].kind() == ValueKind::Object) index_key(stack[n - 2]);
                    if (n < 3 || stack[n - 2].kind() != ValueKind::String ||
                        stack[n - 3].kind() != ValueKind::Object || block->sites.empty())
                        goto simple_op;
                    const auto& site = block->sites[running_index()];
                    const AvmString name = stack[n - 2].as_string_raw();
                    if (site.name.kind() != ValueKind::String || !site.name.as_string_raw().ptr_eq(name))
                        goto simple_op;
                    const Object o = stack[n - 3].as_object_raw();
                    const PropertyCache& c = site.cache;
                    ObjectData* d = o.get();
                    if (c.stamp == 0 || c.stamp != d->properties.current_stamp() ||
                        c.name != name.repr().get() || c.version != a.swf_version || !d->watchers.empty())
                        goto simple_op;
                    a.bound_text_reads.clear();
                    d->properties.value_at_for_value_write(c.index).data = stack[n - 1];
                    a.gc().write_barrier(o.gc());
                    stack.resize(n - 3);
                    VINDLE_AVM1_GO(op.next_position, op.next_index);
                }
                case OpKind::InitArray:
                case OpKind::InitObject:
                l_Init : {
                    counter_back();
                    // A count of 1 to 16 elements or members that the stack holds,
                    // and for an object names that are all strings (no conversion
                    // can run a script between the pops): the values are taken off
                    // the stack at once, in the order the action pops them.
                    const size_t n = stack.size();
                    if (n == 0 || stack.back().kind() != ValueKind::Number) goto simple_op;
                    const double d = stack.back().as_number_raw();
                    if (!(d >= 1.0 && d < 17.0)) goto simple_op;
                    const size_t per = op.kind == OpKind::InitObject ? 2 : 1;
                    const size_t taken = static_cast<size_t>(d) * per;
                    if (taken > n - 1) goto simple_op;
                    // Room for the values, not cleared first (only `taken` are made).
                    alignas(Value) std::byte room[32 * sizeof(Value)];
                    Value* const popped = reinterpret_cast<Value*>(room);
                    for (size_t i = 0; i < taken; ++i) std::construct_at(popped + i, stack[n - 2 - i]);
                    if (per == 2)
                        for (size_t i = 1; i < taken; i += 2)
                            if (popped[i].kind() != ValueKind::String) goto simple_op;
                    stack.resize(n - 1 - taken);
                    const std::span<const Value> values(popped, taken);
                    if (block->sites.empty()) block->sites.resize(op_count);
                    LiteralSite& site = block->sites[running_index()];
                    Object made;
                    if (per == 1) {
                        made = array_literal(a, values, site);
                    } else {
                        auto r = object_literal(a, values, site);
                        if (!r) return fail(r.error());
                        made = *r;
                    }
                    push_on(a, stack, Value(made));
                    pos = op.next_position;
                    index = op.next_index;
                    continue;
                }
                case OpKind::Simple:
                simple_op : {
                    counter_back();
                    const OpCode code = static_cast<OpCode>(op.small);
                    if (run_simple_in_place(a, stack, code)) {
                        pos = op.next_position;
                        index = op.next_index;
                        continue;
                    }
                    // The handler's answer is made in place: a copy of it would load
                    // whole words of a result just stored in pieces.
                    auto run_op = [&]() -> Result<Step> {
                        if (code != OpCode::GetMember && code != OpCode::SetMember)
                            return HANDLERS[op.small](a, b, *simple_actions()[op.small], op.position,
                                                      op.next_position);
                        auto named = [&, at = running_index()](AvmString name) {
                            // The site's record when the same string comes again.
                            if (!block->sites.empty()) {
                                auto& site = block->sites[at];
                                if (site.name.kind() == ValueKind::String &&
                                    site.name.as_string_raw().ptr_eq(name))
                                    return std::pair{PropertyName(name, site.hash), &site.cache};
                            }
                            auto& site = block->site(a.gc(), at, name);
                            return std::pair{PropertyName(name, site.hash), &site.cache};
                        };
                        return code == OpCode::GetMember ? get_member(a, op.next_position, named)
                                                         : set_member(a, op.next_position, named);
                    };
                    const Result<Step> step = run_op();
                    if (!step) return fail(step.error());
                    if (step->ret) return step->rt;
                    if (step->next == op.next_position) {
                        pos = op.next_position;
                        index = op.next_index;
                    } else {
                        pos = step->next;
                        index = index_of(pos);
                    }
                    continue;
                }
                case OpKind::StoreRegister:
                l_StoreRegister : {
                    // A value that is no object stays on the stack as it is; a local
                    // register takes it without a barrier. An object that stands for
                    // no clip stays too, with the barrier the general store gives it.
                    bool in_place = !stack.empty() && op.small < a.local_registers.size();
                    if (in_place && stack.back().kind() == ValueKind::Object) {
                        if (stack.back().as_object_raw()->native.kind == NativeKind::MovieClip)
                            in_place = false;
                        else
                            stack.back().barrier(a.gc());
                    }
                    if (in_place) [[likely]] {
                        a.local_registers[op.small] = stack.back();
                        // With the Pop after it, unless the clock is due before that
                        // Pop or the op after it.
                        if (op.second == STORE_THEN_POP && counter + 2 < CLOCK_EVERY) {
                            ++counter;
                            stack.pop_back();
                            VINDLE_AVM1_GO_ON(op.after);
                        }
                    } else {
                        Value v = avm1.pop();
                        push_value(a, v);
                        a.store_register(op.small, v);
                    }
                    counter_back();
                    pos = op.next_position;
                    index = op.next_index;
                    continue;
                }
                case OpKind::PushRegister:
                l_PushRegister:
                    push_register(op.small);
                    VINDLE_AVM1_GO_AFTER_PUSH(op.next_position, op.next_index);
                case OpKind::PushNumber:
                l_PushNumber:
                    push_number(values[op.first].number);
                    VINDLE_AVM1_GO_AFTER_PUSH(op.next_position, op.next_index);
                case OpKind::PushNumberThenArithmetic:
                case OpKind::PushNumberThenTwoArithmetic:
                case OpKind::PushNumberThenArithmeticThenStore:
                l_PushNumberThenArithmetic : {
                    // With the arithmetic after it when the top is a number and
                    // neither the clock nor the stack cap falls due between them.
                    const double number = values[op.first].number;
                    if (!stack.empty() && stack.back().kind() == ValueKind::Number && fused_fits_on(1, 1)) {
                        ++counter;
                        put_number(stack.back(), arithmetic(static_cast<OpCode>(op.second),
                                                            stack.back().as_number_raw(), number));
                        // `after` is the arithmetic's next op for this kind alone.
                        VINDLE_AVM1_GO_ON(op.kind == OpKind::PushNumberThenArithmetic
                                              ? op.after
                                              : ops[op.next_index].next_index);
                    }
                    push_number(number);
                    VINDLE_AVM1_GO_AFTER_PUSH(op.next_position, op.next_index);
                }
                case OpKind::PushRegisterThenArithmetic:
                l_PushRegisterThenArithmetic : {
                    if (op.small < a.local_registers.size() &&
                        a.local_registers[op.small].kind() == ValueKind::Number && !stack.empty() &&
                        stack.back().kind() == ValueKind::Number && fused_fits_on(1, 1)) {
                        ++counter;
                        put_number(stack.back(),
                                   arithmetic(static_cast<OpCode>(op.second), stack.back().as_number_raw(),
                                              a.local_registers[op.small].as_number_raw()));
                        VINDLE_AVM1_GO_ON(op.after);
                    }
                    push_register(op.small);
                    VINDLE_AVM1_GO_AFTER_PUSH(op.next_position, op.next_index);
                }
                case OpKind::StepRegister:
                l_StepRegister : {
                    // As one op when the register holds a number and neither the
                    // clock nor the stack cap falls due before the last Pop.
                    const uint32_t later = op.second >> 8;
                    if (op.small < a.local_registers.size() &&
                        a.local_registers[op.small].kind() == ValueKind::Number &&
                        fused_fits_on(later, later > 3 ? 2 : 1)) {
                        counter += later;
                        Value& r = a.local_registers[op.small];
                        const bool up = static_cast<OpCode>(op.second & 0xFF) == OpCode::Increment;
                        put_number(r, r.as_number_raw() + (up ? 1.0 : -1.0));  // never -0
                        VINDLE_AVM1_GO_ON(op.after);
                    }
                    push_register(op.small);
                    VINDLE_AVM1_GO_AFTER_PUSH(op.next_position, op.next_index);
                }
                case OpKind::TwoRegistersCompareIf:
                l_TwoRegistersCompareIf : {
                    // As one op when both registers hold numbers and neither the
                    // clock nor the stack cap falls due before the If; otherwise as
                    // the two Pushes.
                    const Op& compare = ops[op.first];
                    const uint32_t later = op.second >> 8;
                    const size_t count = a.local_registers.size();
                    const auto second = static_cast<uint8_t>(op.second);
                    if (op.small < count && second < count &&
                        a.local_registers[op.small].kind() == ValueKind::Number &&
                        a.local_registers[second].kind() == ValueKind::Number && fused_fits_on(later, 2)) {
                        counter += later;
                        const bool taken =
                            compare_numbers(static_cast<OpCode>(compare.small),
                                            a.local_registers[op.small].as_number_raw(),
                                            a.local_registers[second].as_number_raw()) != (later == 4);
                        if (taken) VINDLE_AVM1_GO_ON(op.branch);
                        VINDLE_AVM1_GO_ON(op.after);
                    }
                    [[fallthrough]];
                }
                case OpKind::PushTwoRegisters:
                l_PushTwoRegisters : {
                    push_register(op.small);
                    if (fused_fits(1, 0)) {
                        ++counter;
                        const auto second = static_cast<uint8_t>(op.second);
                        push_register(second);
                        const Op& next = ops[op.next_index];
                        VINDLE_AVM1_GO_AFTER_PUSH(next.next_position, next.next_index);
                    }
                    VINDLE_AVM1_GO_AFTER_PUSH(op.next_position, op.next_index);
                }
                case OpKind::PushRegisterStringThenGetMember:
                l_PushRegisterStringThenGetMember:
                    // As one op when neither the clock nor the stack cap falls due
                    // before the GetMember; otherwise as the register's push alone.
                    if (fused_fits(2, 2) && read_register_member(op.small, values[op.first], op.second)) {
                        counter += 2;
                        const Op& get = ops[op.second];
                        VINDLE_AVM1_GO_AFTER_PUSH(get.next_position, get.next_index);
                    }
                    push_register(op.small);
                    VINDLE_AVM1_GO_AFTER_PUSH(op.next_position, op.next_index);
                case OpKind::TwoValuePushThenGetMember:
                l_TwoValuePushThenGetMember:
                    if (fused_fits(1, 2) && read_register_member(op.small, values[op.first], op.next_index)) {
                        counter += 1;
                        const Op& get = ops[op.next_index];
                        VINDLE_AVM1_GO_AFTER_PUSH(get.next_position, get.next_index);
                    }
                    push_swf_value(a, stack, b, *block, values[op.first - 1]);
                    push_swf_value(a, stack, b, *block, values[op.first]);
                    VINDLE_AVM1_GO_AFTER_PUSH(op.next_position, op.next_index);
                case OpKind::PushString:
                l_PushString:
                    push_swf_value(a, stack, b, *block, values[op.first]);
                    VINDLE_AVM1_GO_AFTER_PUSH(op.next_position, op.next_index);
                case OpKind::Push:
                l_Push:
                    for (uint32_t i = 0; i < op.second; ++i)
                        push_swf_value(a, stack, b, *block, values[op.first + i]);
                    VINDLE_AVM1_GO_AFTER_PUSH(op.next_position, op.next_index);
                case OpKind::Jump:
                l_Jump:
                    // A jump back (a loop's) goes on in the fast loop.
                    if (op.second <= running_index() && is_fast_kind(ops[op.second].kind) && fast_wanted())
                        VINDLE_AVM1_GO_FAST(op.first, op.second);
                    VINDLE_AVM1_GO(op.first, op.second);
                case OpKind::If:
                l_If : {
                    bool taken;
                    if (!stack.empty() && stack.back().kind() == ValueKind::Bool) [[likely]] {
                        taken = stack.back().as_bool_raw();
                        stack.pop_back();
                    } else {
                        taken = avm1.pop().as_bool(a.swf_version);
                    }
                    if (taken) {
                        if (op.second <= running_index() && is_fast_kind(ops[op.second].kind) &&
                            fast_wanted())
                            VINDLE_AVM1_GO_FAST(op.first, op.second);
                        VINDLE_AVM1_GO(op.first, op.second);
                    }
                    VINDLE_AVM1_GO(op.next_position, op.next_index);
                }
                case OpKind::CallFunction:
                l_CallFunction : {
                    counter_back();
                    const Result<Step> step = call_function(a, op.next_position);
                    if (!step) return fail(step.error());
                    if (step->ret) return step->rt;
                    pos = op.next_position;
                    index = op.next_index;
                    continue;
                }
                case OpKind::Return:
                l_Return:
                    counter_back();
                    return ReturnType::explicit_(avm1.pop());
                case OpKind::Other:
                l_Other:
                    counter_back();
                    // The byte walk runs it, from its position; a stand-in for a
                    // place that is no op's goes on from that place, as the walk
                    // does (the code's end returns).
                    if (op.position != NO_INDEX) {
                        pos = op.position;
                    } else {
                        pos = op.first;
                        if (pos >= b.end) return ReturnType::implicit();
                    }
                    break;
                default: std::unreachable();  // the decoder makes no other kind
            }
        } else {
            if (pos >= b.end) return ReturnType::implicit();
            if (stack_overflowed()) return fail(Error::of(ErrorKind::StackOverflow));
        }
        Result<Step> step;
        if (data[pos] == swf::avm1::opcode_byte(OpCode::Push)) {
            auto r = VINDLE_TRY(push_in_place(a, b, pos));
            step = cont(r);
        } else {
            swf::Reader reader(data.subspan(pos), a.swf_version);
            auto action = swf::avm1::read_action(reader);
            if (!action) return fail(Error::invalid_bytecode(action.error()));
            step = run_action(a, b, *action, pos, data.size() - reader.remaining());
        }
        if (!step) return fail(step.error());
        if (step->ret) return step->rt;
        if (!block && may_decode && step->next < pos) {
            block = avm1.decoded_cache.get(code.entire_data, code.start, code.end, true);
            ops = block ? block->ops.data() : nullptr;
            values = block ? block->values.data() : nullptr;
            op_count = block ? static_cast<uint32_t>(block->ops.size()) : 0;
        }
        pos = step->next;
        index = index_of(pos);
    }
}

#undef VINDLE_AVM1_GO_FAST
#undef VINDLE_AVM1_GO_ON
#undef VINDLE_AVM1_GO_AFTER_PUSH
#undef VINDLE_AVM1_GO
#undef VINDLE_AVM1_DISPATCH
#undef op

// The block's decoded form when the cache has (or now makes) one.
std::shared_ptr<const DecodedBlock> lookup_block(Activation& a, const common::SwfSlice& code) {
    if (!code.entire_data) return nullptr;
    switch (a.avm1().decode_mode) {
        case Avm1::DecodeMode::Never: return nullptr;
        case Avm1::DecodeMode::Always:
            return a.avm1().decoded_cache.get(code.entire_data, code.start, code.end, true);
        case Avm1::DecodeMode::Lazy: break;
    }
    return a.avm1().decoded_cache.get(code.entire_data, code.start, code.end, false);
}

}  // namespace detail

using detail::run_code;

Result<ReturnType> Activation::run_actions(const common::SwfSlice& code) {
    const auto block = detail::lookup_block(*this, code);
    auto r = run_code(*this, code, block);
    avm1().after_with_scope.clear();
    avm1().after_with_end.reset();
    return r;
}

Result<ReturnType> Activation::run_function_body(Avm1Function& f) {
    // The function keeps its block (set once, never replaced) while it runs: no
    // count of owners is taken for the call.
    std::shared_ptr<const DecodedBlock> block;
    if (avm1().decode_mode != Avm1::DecodeMode::Never) {
        if (!f.decoded) f.decoded = detail::lookup_block(*this, f.code);
        block = f.decoded;
    }
    auto r = run_code(*this, f.code, std::move(block));
    avm1().after_with_scope.clear();
    avm1().after_with_end.reset();
    return r;
}

Result<ReturnType> Activation::run_block(const common::SwfSlice& code) {
    const auto block = detail::lookup_block(*this, code);
    return run_code(*this, code, block);
}

}  // namespace vindle::avm1
